// The test server's side of client-kept blobs: it opens each blob the client
// opens (so the client can name it by the server's handle), sends the stored
// contents, and takes the changed contents with the record before writing it.
#include "support/TarnTestServerBlobs.h"

#include "isam/base/EngineErrors.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "support/TarnTestServerCursors.h"

#include <cstring>
#include <stdexcept>

namespace tavix::test {

namespace {

using tarn::TDataCursor;
using tarn::TFieldDescriptor;

// Keeps the engine's open blobs in step with a client that edits blob contents on its own side.
// ServeClientBlobRequest answers the open and the clone request, both of which append stored
// contents through Contents. The changed bytes come back later: TakeBlobItems finds the field by
// the handle in the record and overwrites the engine's open blob, which has to happen before the
// record is written. Items are read strictly in sequence, so the order of the reads is part of the
// protocol.
constexpr int64_t ClientKeepsBlobsFrom = 31100;
constexpr int16_t RequestCloneCurRecord = 25;
constexpr int16_t RequestOpenBlob = 62;

bool IsStoredBlob(const TFieldDescriptor& field)
{
    return field.DataType == tarn::TEngineDataType::edtBlob && !field.Computed;
}

// Reads the four bytes behind the field's leading flag byte: with ValueOffset 10, bytes 11 to 14.
// Zero counts as no stored blob, a negative value as the handle of an open one. The copy by memcpy
// allows for a value that is not aligned.
int32_t Reference(const std::vector<uint8_t>& record, const TFieldDescriptor& field)
{
    int32_t reference;
    std::memcpy(&reference, record.data() + field.ValueOffset + 1, 4);
    return reference;
}

std::vector<uint8_t> Record(TDataCursor& cursor, TarnItemReader& in)
{
    std::vector<uint8_t> record = in.Next();
    // The engine gets only a pointer to the record, so its width has to be settled here.
    if (record.size() != cursor.RecordBufferSize)
        throw std::runtime_error("record of another width");
    return record;
}

// The open blob's whole contents: its size, then its bytes unless empty.
void Contents(TDataCursor& cursor, uint16_t fieldNo, std::vector<uint8_t>& record, bool tableField,
              TarnFrameItems& out)
{
    int32_t size = 0, count = 0;
    // A failure here leaves as an exception, unlike the result of the open itself, which travels
    // in the reply.
    if (const int16_t result = cursor.GetBlobSize(fieldNo, record.data(), tableField, size))
        tarn::RaiseEngineError(static_cast<uint16_t>(result), tarn::EngineErrorContext{});
    out.Value<int32_t>(size);
    if (size == 0)
        return;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (const int16_t result = cursor.GetBlob(fieldNo, record.data(), 0, bytes.data(), size, count, tableField))
        tarn::RaiseEngineError(static_cast<uint16_t>(result), tarn::EngineErrorContext{});
    out.Add(bytes.data(), bytes.size());
}

void OpenBlob(TDataCursor& cursor, TarnItemReader& in, TarnFrameItems& out)
{
    FollowPositionPrefix(cursor, in);
    const auto fieldNo = static_cast<uint16_t>(in.Value<int16_t>());
    std::vector<uint8_t> record = Record(cursor, in);
    const uint8_t mode = in.Value<uint8_t>();
    const bool tableField = in.Value<uint8_t>() != 0;
    const bool freeWithRecord = in.Value<uint8_t>() != 0;
    bool stored = false;
    // Field numbers start at 1 and count either the data file's fields or the cursor's
    // descriptors. A number outside the range only leaves stored false; the engine's own result
    // still answers the request.
    const bool inRange = tableField ? fieldNo >= 1 && fieldNo <= cursor.Table->DataFile().GetFieldCount()
                                    : fieldNo >= 1 && fieldNo <= cursor.Descriptors.size();
    if (inRange) {
        const TFieldDescriptor field =
            tableField ? cursor.Table->DataFile().GetDescriptor(fieldNo) : cursor.Descriptors[fieldNo - 1u];
        // Taken before the open, which gets the record as a writable buffer: afterwards the
        // reference can be the new handle and no longer tells whether the blob had stored
        // contents.
        stored = field.DataType == tarn::TEngineDataType::edtBlob && Reference(record, field) != 0;
    }
    int32_t size = 0;
    const int16_t result = cursor.OpenBlob(fieldNo, record.data(), size, freeWithRecord, tableField, mode);
    out.Value<int16_t>(result);
    // A failed open is answered by its result alone, with neither record nor contents.
    if (result != 0)
        return;
    out.Add(record.data(), record.size());
    if (stored)
        Contents(cursor, fieldNo, record, tableField, out);
}

void CloneCurRecord(TDataCursor& cursor, TarnItemReader& in, TarnFrameItems& out)
{
    FollowPositionPrefix(cursor, in);
    std::vector<uint8_t> record(cursor.RecordBufferSize, 0);
    out.Value<int16_t>(cursor.CloneCurRecord(record.data()));
    PositionItemsOf(cursor, out);
    out.Add(record.data(), record.size());
    for (uint16_t n = 1; n <= cursor.Descriptors.size(); ++n) {
        const TFieldDescriptor& field = cursor.Descriptors[n - 1u];
        // Contents follow in field order without a field number, so the reader has to apply the
        // same test to the record to match them.
        if (IsStoredBlob(field) && record[field.ValueOffset] != 0)
            Contents(cursor, n, record, false, out);
    }
}

} // namespace

bool ServeClientBlobRequest(TDataCursor& cursor, int16_t code, TarnItemReader& in, TarnFrameItems& out,
                            int64_t version)
{
    // Refuses before any item is read, so the caller can still serve the request in the older
    // form.
    if (version < ClientKeepsBlobsFrom)
        return false;
    if (code == RequestOpenBlob)
        OpenBlob(cursor, in, out);
    else if (code == RequestCloneCurRecord)
        CloneCurRecord(cursor, in, out);
    else
        return false;
    return true;
}

void TakeBlobItems(TDataCursor& cursor, std::vector<uint8_t>& record, TarnItemReader& in, int64_t version)
{
    if (version < ClientKeepsBlobsFrom)
        return;
    const int32_t count = in.Value<int32_t>();
    if (count < 0 || static_cast<size_t>(count) > tarn::MaxOpenBlobs)
        throw std::runtime_error("blob count out of range");
    for (int32_t i = 0; i < count; ++i) {
        const int32_t handle = in.Value<int32_t>();
        const int32_t size = in.Value<int32_t>();
        // An empty blob has no data item; reading one for size 0 would swallow the next blob's
        // handle.
        const std::vector<uint8_t> data = size > 0 ? in.Next() : std::vector<uint8_t>();
        if (size < 0 || static_cast<size_t>(size) != data.size())
            throw std::runtime_error("blob contents of another length");
        uint16_t fieldNo = 0;
        // Stops at the first stored blob field whose reference equals the handle, and leaves 0 if
        // there is none.
        for (uint16_t n = 1; n <= cursor.Descriptors.size() && fieldNo == 0; ++n)
            if (IsStoredBlob(cursor.Descriptors[n - 1u]) && Reference(record, cursor.Descriptors[n - 1u]) == handle)
                fieldNo = n;
        if (fieldNo == 0 || handle >= 0)
            throw std::runtime_error("a blob item names no open blob of the record");
        // Cutting to nothing first keeps no old tail: 4 new bytes over 10 old ones leave 4. For
        // size 0 the cut is the whole change.
        int16_t result = cursor.TruncateBlob(fieldNo, record.data(), false, 0);
        if (result == 0 && size > 0)
            result = cursor.PutBlob(fieldNo, record.data(), 0, size, data.data(), false);
        if (result != 0)
            tarn::RaiseEngineError(static_cast<uint16_t>(result), tarn::EngineErrorContext{});
    }
}

} // namespace tavix::test
