// The test server's cursor requests: each is carried out on the session's
// local engine cursor, which first goes where the client's position prefix
// says (unless it already stands there), and answered with the items the
// client reads: the table description, the position items, results, records.
#include "support/TarnTestServerCursors.h"

#include "isam/base/ETarnEngineError.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/ExpStream.h"
#include "isam/engine/BlobFile.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexFile.h"
#include "support/TarnTestServerBlobs.h"

#include <algorithm>

namespace tavix::test {

namespace {

using tarn::TDataCursor;

// Translates numbered cursor requests into calls on a local engine cursor. ServeCursorRequest
// reads the items of a request in order, usually brings the cursor to the client's position first,
// makes the engine call and writes the reply. PositionItems is the common part of replies that
// report where the cursor stands, while Description carries the table's layout when
// SendsDescription says the client needs it. The version decides which items exist on either side,
// so a read or write moved out of order shifts the meaning of what follows it.
constexpr double LastUpdatedDays = 693594.0;

// Sized by the cursor's current key size, the same size FollowPositionPrefix demands of the
// client's key.
std::vector<uint8_t> Bookmark(TDataCursor& cursor)
{
    std::vector<uint8_t> key(cursor.GetKeySize(), 0);
    cursor.GetBookmark(key.data());
    return key;
}

// Order and types are fixed by what the client reads: record number and id, the counts with the
// last autoincrement value and update time among them, then the bookmark and the two end flags.
// FollowPositionPrefix takes those last three back.
void PositionItems(TDataCursor& cursor, TarnFrameItems& out)
{
    out.Value<int32_t>(cursor.GetRecordNumber());
    out.Value<int32_t>(cursor.GetCurrentRecordId());
    out.Value<int32_t>(cursor.GetRecordCount());
    const tarn::TDataFileHeader header = cursor.Table->DataFile().GetHeader();
    out.Value<int32_t>(cursor.GetPhysicalRecordCount());
    out.Value<int32_t>(header.LastAutoInc);
    // The stored day value is shifted by the constant on its way out: 10 is sent as 693604.
    out.Value<double>(header.LastUpdated + LastUpdatedDays);
    out.Value<int32_t>(cursor.Table->IndexFile().GetRecordCount());
    const std::vector<uint8_t> key = Bookmark(cursor);
    out.Add(key.data(), key.size());
    out.Value<uint8_t>(cursor.Bof ? 1 : 0);
    out.Value<uint8_t>(cursor.Eof ? 1 : 0);
}

// Headers and descriptors go out as raw structures, so their memory layout is the wire format.
// Field items are not counted separately; the reader takes their number from FieldCount in the
// header before them.
void Description(TDataCursor& cursor, int64_t version, TarnFrameItems& out)
{
    tarn::TDataTable& table = *cursor.Table;
    // Servers below 30800 start with the ReadOnlyFiles byte, so this one must stay conditional.
    if (version >= 30800)
        out.Value<uint8_t>(table.ReadOnly() ? 1 : 0);
    out.Value<uint8_t>(table.ReadOnlyFiles() ? 1 : 0);
    const tarn::TDataFileHeader header = table.DataFile().GetHeader();
    out.Add(&header, sizeof header);
    for (uint16_t n = 1; n <= header.FieldCount; ++n) {
        tarn::TFieldDescriptor field = table.DataFile().GetDescriptor(n);
        // The expression is a handle into this side's own expressions, so it is cleared, in the
        // copy only.
        field.Expression = 0;
        out.Add(&field, sizeof field);
    }
    const tarn::TIndexHeader& index = table.IndexFile().Header();
    out.Add(&index, sizeof index);
    const tarn::TBlobFileHeader blob = table.BlobFile().GetHeader();
    out.Add(&blob, sizeof blob);
}

// Needs an open cursor, as it looks at the table. From 30600 the description is left out only if
// ResultCursor equals QuerySource and the table has more than one user cursor; from 30500 to 30599
// it goes out only while the table's open count is 1; older servers send it each time.
bool SendsDescription(TDataCursor& cursor, int64_t version)
{
    if (version >= 30600)
        return cursor.ResultCursor != cursor.QuerySource || cursor.Table->UserCursorCount() <= 1;
    if (version >= 30500)
        return cursor.Table->OpenCount() == 1;
    return true;
}

} // namespace

// Goes where the client stands, unless the cursor stands there already (a
// client reading ahead stands behind it).
void FollowPositionPrefix(TDataCursor& cursor, TarnItemReader& in)
{
    const std::vector<uint8_t> key = in.Next();
    const bool bof = in.Value<uint8_t>() != 0, eof = in.Value<uint8_t>() != 0;
    // Checked before the comparison and before SetToBookmark, which receives a bare pointer.
    if (key.size() != cursor.GetKeySize())
        throw std::runtime_error("position key of another width");
    if (key == Bookmark(cursor) && bof == cursor.Bof && eof == cursor.Eof)
        return;
    // The start flag wins if both are set, and the key is then ignored. Otherwise the key is
    // sought with the nearest flag on, so a record that has gone meanwhile need not match exactly.
    if (bof)
        cursor.SetToBegin();
    else if (eof)
        cursor.SetToEnd();
    else
        cursor.SetToBookmark(key.data(), true);
}

namespace {

std::vector<uint8_t> RecordItem(TDataCursor& cursor, TarnItemReader& in)
{
    std::vector<uint8_t> record = in.Next();
    if (record.size() != cursor.RecordBufferSize)
        throw std::runtime_error("record of another width");
    return record;
}

// Checks the key against the active index, so the position prefix and any index change must come
// first. The buffer is then widened with zeros to KeyBufferSize + 8, because the engine calls take
// a pointer without a length.
std::vector<uint8_t> KeyItem(TDataCursor& cursor, TarnItemReader& in)
{
    std::vector<uint8_t> key = in.Next();
    if (key.size() != cursor.Table->IndexFile().GetDescriptor(cursor.IndexNumber).KeyLength)
        throw std::runtime_error("key of another width");
    key.resize(tarn::KeyBufferSize + 8, 0);
    return key;
}

} // namespace

void PositionItemsOf(TDataCursor& cursor, TarnFrameItems& out) { PositionItems(cursor, out); }

void CloneReplyItems(TDataCursor& source, TDataCursor& clone, TarnFrameItems& out, int64_t version)
{
    // Filters are paired by their place in the two lists, up to the shorter one. With the handles
    // copied, a later drop or activate request on the clone finds the matching filter.
    for (size_t i = 0; i < source.Filters.size() && i < clone.Filters.size(); ++i)
        clone.Filters[i]->RemoteHandle = source.Filters[i]->RemoteHandle;
    if (SendsDescription(clone, version))
        Description(clone, version, out);
    PositionItems(clone, out);
    out.Value<uint8_t>(clone.IndexNumber);
}

// Ends like the reply to the open request, but here the caller decides about the description.
void OpenedReplyItems(TDataCursor& cursor, TarnFrameItems& out, int64_t version, bool description)
{
    if (description)
        Description(cursor, version, out);
    PositionItems(cursor, out);
    out.Value<uint8_t>(cursor.IndexNumber);
}

// Returns true once a request is handled, even if the reply has no items, and false for an unknown
// code. Open and close come before the check for an open cursor because they must work on a closed
// one.
bool ServeCursorRequest(TDataCursor& cursor, int16_t code, TarnItemReader& in, TarnFrameItems& out, int64_t version)
{
    if (code == 15) {
        // The four settings are read in wire order and must be in place before OpenCursor runs.
        cursor.SetTableName(in.Text());
        cursor.SetExclusive(in.Value<uint8_t>() != 0);
        cursor.SetReadOnly(in.Value<uint8_t>() != 0);
        cursor.SetInMemory(in.Value<uint8_t>() != 0);
        cursor.OpenCursor();
        if (SendsDescription(cursor, version))
            Description(cursor, version, out);
        PositionItems(cursor, out);
        out.Value<uint8_t>(cursor.IndexNumber);
        return true;
    }
    if (code == 16) {
        cursor.CloseCursor();
        return true;
    }
    if (!cursor.Opened)
        tarn::RaiseEngineError(tarn::TARN_NOCURRREC, tarn::EngineErrorContext{});
    // From 31100 on this takes codes 25 and 62, so the cases for them below serve older versions
    // only.
    if (ServeClientBlobRequest(cursor, code, in, out, version))
        return true;
    switch (code) {
    case 19: {
        // The client's key belongs to the index in use so far, so the cursor follows it before the
        // index changes.
        FollowPositionPrefix(cursor, in);
        cursor.SetIndexName(in.Text());
        // Here the index number precedes the position items; in the open reply it comes after
        // them.
        out.Value<uint8_t>(cursor.IndexNumber);
        PositionItems(cursor, out);
        return true;
    }
    // Moves to an absolute place need no position prefix, and none is read.
    case 20:
    case 21:
        code == 20 ? cursor.SetToBegin() : cursor.SetToEnd();
        PositionItems(cursor, out);
        return true;
    case 22:
        cursor.SetToRecNo(in.Value<int32_t>());
        PositionItems(cursor, out);
        return true;
    case 24: {
        FollowPositionPrefix(cursor, in);
        std::vector<uint8_t> record = RecordItem(cursor, in);
        const bool lock = in.Value<uint8_t>() != 0;
        // The engine's result goes into the reply as a value, and position and record follow
        // whatever it is.
        const int16_t result = cursor.GetCurRecord(record.data(), lock);
        out.Value<int16_t>(result);
        PositionItems(cursor, out);
        out.Add(record.data(), record.size());
        return true;
    }
    // The older form of the clone reply: the record without blob contents behind it.
    case 25: {
        FollowPositionPrefix(cursor, in);
        std::vector<uint8_t> record(cursor.RecordBufferSize, 0);
        out.Value<int16_t>(cursor.CloneCurRecord(record.data()));
        PositionItems(cursor, out);
        out.Add(record.data(), record.size());
        return true;
    }
    case 123: {
        FollowPositionPrefix(cursor, in);
        // The count sizes the buffer, so it is limited first: 5000 becomes 1000, a negative one 0.
        int32_t count = std::clamp(in.Value<int32_t>(), 0, 1000);
        std::vector<uint8_t> records(static_cast<size_t>(count) * cursor.RecordBufferSize, 0);
        const int16_t result = cursor.ReadRecordBlock(count, records.data());
        out.Value<int16_t>(result);
        PositionItems(cursor, out);
        out.Value<int32_t>(count);
        // Uses the count as it stands after the read: 3 records of 100 bytes make one item of 300.
        out.Add(records.data(), static_cast<size_t>(count) * cursor.RecordBufferSize);
        return true;
    }
    case 26:
    case 27: {
        FollowPositionPrefix(cursor, in);
        const int32_t count = std::clamp(in.Value<int32_t>(), 1, 1000);
        std::vector<uint8_t> record(cursor.RecordBufferSize, 0);
        // Each step sends its own result, position and record. The first nonzero result is sent
        // too and ends the loop: if the third of 5 moves fails, the reply holds three sets. The
        // lower limit of 1 ensures at least one.
        for (int32_t i = 0; i < count; ++i) {
            const int16_t result =
                code == 26 ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data());
            out.Value<int16_t>(result);
            PositionItems(cursor, out);
            out.Add(record.data(), record.size());
            if (result != 0)
                break;
        }
        return true;
    }
    case 28:
    case 29: {
        FollowPositionPrefix(cursor, in);
        std::vector<uint8_t> record = RecordItem(cursor, in);
        // Only a modify request carries the unlock byte; the short circuit keeps an append from
        // reading its moveTo byte here.
        const bool unlock = code == 29 && in.Value<uint8_t>() != 0;
        const bool moveTo = in.Value<uint8_t>() != 0;
        // The blob items end the request, and their contents must be in the open blobs before the
        // record that refers to them is written.
        TakeBlobItems(cursor, record, in, version);
        if (code == 28)
            cursor.AppendRecord(record.data(), moveTo);
        else
            cursor.ModifyRecord(record.data(), unlock, moveTo);
        PositionItems(cursor, out);
        return true;
    }
    case 30: {
        FollowPositionPrefix(cursor, in);
        const std::vector<uint8_t> record = RecordItem(cursor, in);
        const bool moveTo = in.Value<uint8_t>() != 0;
        cursor.DeleteRecord(record.data(), moveTo);
        PositionItems(cursor, out);
        return true;
    }
    // No position prefix: the bookmark is itself the target, and the reply tells whether it was
    // reached.
    case 34: {
        const std::vector<uint8_t> bookmark = in.Next();
        if (bookmark.size() != cursor.GetKeySize())
            throw std::runtime_error("bookmark of another width");
        const bool nearest = in.Value<uint8_t>() != 0;
        // Read and dropped; this flag has no effect here.
        in.Value<uint8_t>();
        out.Value<uint8_t>(cursor.SetToBookmark(bookmark.data(), nearest) ? 1 : 0);
        PositionItems(cursor, out);
        return true;
    }
    case 35: {
        FollowPositionPrefix(cursor, in);
        const std::vector<uint8_t> key = KeyItem(cursor, in);
        const auto fieldCount = static_cast<uint16_t>(in.Value<int32_t>());
        const bool nearest = in.Value<uint8_t>() != 0;
        const uint8_t partialLength = in.Value<uint8_t>();
        // The record is fetched and sent only on request. When wanted, it follows even if nothing
        // was found, so the client can rely on the item being there.
        const bool wanted = in.Value<uint8_t>() != 0;
        std::vector<uint8_t> record(cursor.RecordBufferSize, 0);
        const bool found =
            cursor.FindKey(true, key.data(), wanted ? record.data() : nullptr, fieldCount, nearest, partialLength);
        out.Value<uint8_t>(found ? 1 : 0);
        PositionItems(cursor, out);
        if (wanted)
            out.Add(record.data(), record.size());
        return true;
    }
    case 36: {
        FollowPositionPrefix(cursor, in);
        const std::vector<uint8_t> start = KeyItem(cursor, in);
        const auto startCount = static_cast<uint16_t>(in.Value<int32_t>());
        const std::vector<uint8_t> end = KeyItem(cursor, in);
        const auto endCount = static_cast<uint16_t>(in.Value<int32_t>());
        // Zero bytes stand for a bound the client did not give.
        const auto given = [](const std::vector<uint8_t>& key) {
            return std::any_of(key.begin(), key.end(), [](uint8_t b) { return b != 0; });
        };
        // The padding KeyItem adds is zero as well, so it cannot make an absent bound look given.
        // The field counts are passed on in either case.
        cursor.SetRange(true, given(start) ? start.data() : nullptr, startCount, given(end) ? end.data() : nullptr,
                        endCount);
        PositionItems(cursor, out);
        return true;
    }
    case 37:
        FollowPositionPrefix(cursor, in);
        cursor.ResetRange();
        PositionItems(cursor, out);
        return true;
    // Works by the number in the request alone, so no position is followed or reported.
    case 42:
        cursor.UnlockRecord(in.Value<int32_t>());
        return true;
    // The older form of the open reply: record and position items follow the result even when the
    // open failed, and no contents are sent.
    case 62: {
        FollowPositionPrefix(cursor, in);
        const auto field = static_cast<uint16_t>(in.Value<int16_t>());
        std::vector<uint8_t> record = RecordItem(cursor, in);
        const uint8_t mode = in.Value<uint8_t>();
        const bool tableField = in.Value<uint8_t>() != 0;
        const bool freeWithRecord = in.Value<uint8_t>() != 0;
        int32_t size = 0;
        out.Value<int16_t>(cursor.OpenBlob(field, record.data(), size, freeWithRecord, tableField, mode));
        out.Add(record.data(), record.size());
        PositionItems(cursor, out);
        return true;
    }
    // These three name the blob by field and record, without a position prefix. The record goes
    // back after the call because the engine works on it through a writable pointer.
    case 63:
    case 66:
    case 67: {
        const auto field = static_cast<uint16_t>(in.Value<int16_t>());
        std::vector<uint8_t> record = RecordItem(cursor, in);
        int16_t result = 0;
        if (code == 63) {
            const bool tableField = in.Value<uint8_t>() != 0;
            // This byte is consumed without effect.
            in.Value<uint8_t>();
            result = cursor.FreeBlob(field, record.data(), tableField);
        } else if (code == 66) {
            const int32_t offset = in.Value<int32_t>(), length = in.Value<int32_t>();
            const std::vector<uint8_t> data = in.Next();
            if (length < 0 || static_cast<size_t>(length) != data.size())
                throw std::runtime_error("blob data of another length");
            // The table field flag follows the data on the wire, so it is read last, inside the
            // call.
            result = cursor.PutBlob(field, record.data(), offset, length, data.data(), in.Value<uint8_t>() != 0);
        } else {
            const int32_t length = in.Value<int32_t>();
            result = cursor.TruncateBlob(field, record.data(), in.Value<uint8_t>() != 0, length);
        }
        out.Value<int16_t>(result);
        out.Add(record.data(), record.size());
        return true;
    }
    case 64:
        cursor.FreeAllBlobs(in.Value<uint8_t>() != 0);
        return true;
    case 65: {
        const auto field = static_cast<uint16_t>(in.Value<int16_t>());
        const std::vector<uint8_t> record = RecordItem(cursor, in);
        const int32_t offset = in.Value<int32_t>();
        // Limits the buffer allocated for one read to 16777216 bytes; a longer blob takes several
        // requests with rising offsets.
        const int32_t length = std::clamp(in.Value<int32_t>(), 0, 1 << 24);
        const bool tableField = in.Value<uint8_t>() != 0;
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        int32_t count = 0;
        out.Value<int16_t>(cursor.GetBlob(field, record.data(), offset, bytes.data(), length, count, tableField));
        out.Value<int32_t>(count);
        // Sends only what was read: if 100 bytes are asked for and 30 remain, count is 30 and so
        // is the item's length.
        out.Add(bytes.data(), static_cast<size_t>(count));
        return true;
    }
    case 68: {
        const auto field = static_cast<uint16_t>(in.Value<int16_t>());
        const std::vector<uint8_t> record = RecordItem(cursor, in);
        int32_t size = 0;
        out.Value<int16_t>(cursor.GetBlobSize(field, record.data(), in.Value<uint8_t>() != 0, size));
        out.Value<int32_t>(size);
        return true;
    }
    case 69: {
        const int32_t length = in.Value<int32_t>();
        const std::vector<uint8_t> stream = in.Next();
        if (length < 0 || static_cast<size_t>(length) != stream.size())
            throw std::runtime_error("filter stream of another length");
        if (version < 30400)
            throw std::runtime_error("this server reads only the current filter stream");
        tarn::TExpToken* tree = nullptr;
        const int32_t used = tarn::DeserializeExpressionTree(stream.data(), stream.size(), tree);
        // Takes hold of the tree before the checks, so that the throw below frees it.
        tarn::TExpTreePtr owned(tree);
        if (used != length || !tree)
            throw std::runtime_error("filter stream with bytes left over");
        in.Value<uint8_t>();
        const bool afterPrevious = in.Value<uint8_t>() != 0;
        const bool countOptimized = in.Value<uint8_t>() != 0;
        // Only clients of servers from 31100 on send this byte; the version test keeps it unread
        // for older ones.
        const bool estimateCounts = version >= 31100 && in.Value<uint8_t>() != 0;
        tarn::TFilter* filter = cursor.AddFilter(false, {}, owned.get(), true, nullptr, nullptr, afterPrevious,
                                                 estimateCounts, countOptimized, false, false);
        // Let go only after AddFilter has returned; until then an exception still frees the tree
        // here.
        owned.release();
        int32_t handle = 0;
        // The new handle is one above the highest in the list: beside 1 and 3 it is 4. It is never
        // 0, which the requests below accept as naming no filter.
        for (const auto& each : cursor.Filters)
            handle = std::max(handle, each->RemoteHandle);
        filter->RemoteHandle = handle + 1;
        out.Value<int32_t>(filter->RemoteHandle);
        out.Value<uint8_t>(static_cast<uint8_t>(filter->OptimizeLevel));
        return true;
    }
    case 71:
    case 72:
    case 73: {
        FollowPositionPrefix(cursor, in);
        const int32_t handle = in.Value<int32_t>();
        tarn::TFilter* filter = nullptr;
        for (const auto& each : cursor.Filters)
            if (each->RemoteHandle == handle)
                filter = each.get();
        // Handle 0 goes on to the engine as a null filter; any other handle must match one in the
        // list.
        if (handle != 0 && !filter)
            tarn::RaiseEngineError(tarn::TARN_NOSUCHFILTER, tarn::EngineErrorContext{});
        if (code == 71)
            cursor.DropFilter(filter);
        else if (code == 72)
            cursor.ActivateFilter(filter);
        else
            cursor.DeactivateFilter(filter);
        PositionItems(cursor, out);
        return true;
    }
    case 124:
        cursor.CancelRecord();
        return true;
    default:
        return false;
    }
}

} // namespace tavix::test
