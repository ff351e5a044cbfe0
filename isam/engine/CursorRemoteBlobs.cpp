// The remote branches of blob fields. Servers before 31100 keep open blobs
// themselves: every blob operation is one request and the record buffer
// carries the server's blob handle. Later servers leave open blobs to the
// client: opening and freeing still reach them, the stored contents come with
// the open (or with a copied record) and the changed ones go with the record.
// Every reply's record, count, size and bytes are checked before any of it is
// taken.
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {

constexpr int16_t RequestOpenBlob = 62;
constexpr int16_t RequestFreeBlob = 63;
constexpr int16_t RequestFreeAllBlobs = 64;
constexpr int16_t RequestGetBlob = 65;
constexpr int16_t RequestPutBlob = 66;
constexpr int16_t RequestTruncateBlob = 67;
constexpr int16_t RequestGetBlobSize = 68;
constexpr int64_t ClientKeepsBlobsFrom = 31100;

int32_t FieldReference(const uint8_t* record, const TFieldDescriptor& field)
{
    int32_t reference;
    std::memcpy(&reference, record + field.ValueOffset + 1, 4);
    return reference;
}

// A blob's size and, when not 0, its bytes: a size below 0, past the frame
// cap or past what arrived, or bytes of another length, are no blob.
std::vector<uint8_t> ReadBlobContents(TDataSession& session)
{
    const int32_t size = session.ReadReplyValue<int32_t>();
    if (size < 0 || size > MaxRemoteFrame || size > session.ReplyLength())
        session.RaiseDamagedReply();
    std::vector<uint8_t> contents(static_cast<size_t>(size));
    if (size > 0 && session.ReadReplyItem(contents.data(), size) != size)
        session.RaiseDamagedReply();
    return contents;
}

bool IsStoredBlobField(const TFieldDescriptor& field)
{
    return field.DataType == TEngineDataType::edtBlob && !field.Computed;
}

} // namespace

bool TDataCursor::ClientKeepsBlobs() const
{
    return IsRemote() && Directory.Session().ServerVersion() >= ClientKeepsBlobsFrom;
}

void TDataCursor::BeginBlobRequest(int16_t code, uint16_t fieldNo, const uint8_t* record)
{
    TDataSession& session = Directory.Session();
    session.BeginHandleRequest(code, RemoteHandle);
    if (code == RequestOpenBlob) {
        const size_t keySize = GetKeySize();
        std::vector<uint8_t> key(keySize, 0);
        std::memcpy(key.data(), CurrentKey.data(), std::min(keySize, CurrentKey.size()));
        session.AddRequestItem(key.data(), static_cast<int32_t>(key.size()));
        session.AddRequestValue<uint8_t>(Bof ? 1 : 0);
        session.AddRequestValue<uint8_t>(Eof ? 1 : 0);
    }
    session.AddRequestValue<int16_t>(static_cast<int16_t>(fieldNo));
    session.AddRequestItem(record, static_cast<int32_t>(RecordBufferSize));
}

int16_t TDataCursor::FinishBlobRequest(uint8_t* record)
{
    TDataSession& session = Directory.Session();
    FinishRequest();
    SendRequest();
    CheckReplyError();
    const int16_t result = session.ReadReplyValue<int16_t>();
    if (record) {
        // Taken whole or not at all: the caller's record stays as it was
        // when the reply's is not of its width.
        std::vector<uint8_t> replied(RecordBufferSize, 0);
        if (session.ReadReplyItem(replied.data(), static_cast<int32_t>(replied.size())) !=
            static_cast<int32_t>(replied.size()))
            session.RaiseDamagedReply();
        std::memcpy(record, replied.data(), replied.size());
    }
    return result;
}

int16_t TDataCursor::RemoteOpenBlob(uint16_t fieldNo, uint8_t* record, bool freeWithRecord, bool tableField,
                                    uint8_t mode)
{
    BeginBlobRequest(RequestOpenBlob, fieldNo, record);
    TDataSession& session = Directory.Session();
    session.AddRequestValue<uint8_t>(mode);
    session.AddRequestValue<uint8_t>(tableField ? 1 : 0);
    session.AddRequestValue<uint8_t>(freeWithRecord ? 1 : 0);
    const int16_t result = FinishBlobRequest(record);
    ReadPositionReply();
    return result;
}

int16_t TDataCursor::RemoteFreeBlob(uint16_t fieldNo, uint8_t* record, bool tableField)
{
    BeginBlobRequest(RequestFreeBlob, fieldNo, record);
    TDataSession& session = Directory.Session();
    session.AddRequestValue<uint8_t>(tableField ? 1 : 0);
    session.AddRequestValue<uint8_t>(1);
    return FinishBlobRequest(record);
}

int16_t TDataCursor::RemoteGetBlob(uint16_t fieldNo, const uint8_t* record, int32_t offset, void* destination,
                                   int32_t length, int32_t& count, bool tableField)
{
    count = 0;
    BeginBlobRequest(RequestGetBlob, fieldNo, record);
    TDataSession& session = Directory.Session();
    session.AddRequestValue<int32_t>(offset);
    session.AddRequestValue<int32_t>(length);
    session.AddRequestValue<uint8_t>(tableField ? 1 : 0);
    const int16_t result = FinishBlobRequest(nullptr);
    const int32_t announced = session.ReadReplyValue<int32_t>();
    // Never more than the caller's buffer holds, and as many as announced.
    const int32_t received = session.ReadReplyItem(destination, std::max(length, 0));
    if (announced != received)
        session.RaiseDamagedReply();
    count = received;
    return result;
}

int16_t TDataCursor::RemotePutBlob(uint16_t fieldNo, uint8_t* record, int32_t offset, int32_t length,
                                   const void* data, bool tableField)
{
    BeginBlobRequest(RequestPutBlob, fieldNo, record);
    TDataSession& session = Directory.Session();
    session.AddRequestValue<int32_t>(offset);
    session.AddRequestValue<int32_t>(length);
    session.AddRequestItem(data, length);
    session.AddRequestValue<uint8_t>(tableField ? 1 : 0);
    return FinishBlobRequest(record);
}

int16_t TDataCursor::RemoteTruncateBlob(uint16_t fieldNo, uint8_t* record, bool tableField, int32_t length)
{
    BeginBlobRequest(RequestTruncateBlob, fieldNo, record);
    TDataSession& session = Directory.Session();
    session.AddRequestValue<int32_t>(length);
    session.AddRequestValue<uint8_t>(tableField ? 1 : 0);
    return FinishBlobRequest(record);
}

int16_t TDataCursor::RemoteGetBlobSize(uint16_t fieldNo, const uint8_t* record, bool tableField, int32_t& size)
{
    size = 0;
    BeginBlobRequest(RequestGetBlobSize, fieldNo, record);
    TDataSession& session = Directory.Session();
    session.AddRequestValue<uint8_t>(tableField ? 1 : 0);
    const int16_t result = FinishBlobRequest(nullptr);
    size = session.ReadReplyValue<int32_t>();
    if (size < 0)
        session.RaiseDamagedReply();
    return result;
}

void TDataCursor::RemoteFreeAllBlobs(bool all)
{
    TDataSession& session = Directory.Session();
    session.BeginHandleRequest(RequestFreeAllBlobs, RemoteHandle);
    session.AddRequestValue<uint8_t>(all ? 1 : 0);
    FinishRequest();
    SendRequest();
    CheckReplyError();
}

// Servers that leave open blobs to the client.

int16_t TDataCursor::RemoteKeepBlob(TBlobBuffer& buffer, const TFieldDescriptor& field, uint16_t fieldNo,
                                    const uint8_t* record, bool freeWithRecord, bool tableField, uint8_t mode)
{
    TDataSession& session = Directory.Session();
    const bool stored = FieldReference(record, field) != 0;
    BeginBlobRequest(RequestOpenBlob, fieldNo, record);
    session.AddRequestValue<uint8_t>(mode);
    session.AddRequestValue<uint8_t>(tableField ? 1 : 0);
    session.AddRequestValue<uint8_t>(freeWithRecord ? 1 : 0);
    FinishRequest();
    SendRequest();
    CheckReplyError();
    const int16_t result = session.ReadReplyValue<int16_t>();
    if (result != 0)
        return result;
    std::vector<uint8_t> replied(RecordBufferSize, 0);
    if (session.ReadReplyItem(replied.data(), static_cast<int32_t>(replied.size())) !=
        static_cast<int32_t>(replied.size()))
        session.RaiseDamagedReply();
    // The server's open blob is named as a record names one: negated.
    const int32_t handle = FieldReference(replied.data(), field);
    if (handle >= 0)
        session.RaiseDamagedReply();
    const std::vector<uint8_t> contents = stored ? ReadBlobContents(session) : std::vector<uint8_t>();
    buffer.SetSize(static_cast<int32_t>(contents.size()));
    std::copy(contents.begin(), contents.end(), buffer.GetData());
    buffer.Modified = false;
    buffer.RemoteHandle = handle;
    return 0;
}

int16_t TDataCursor::RemoteReleaseBlob(const TBlobBuffer& buffer, const TFieldDescriptor& field, uint16_t fieldNo,
                                       const uint8_t* record, bool tableField)
{
    std::vector<uint8_t> sent(record, record + RecordBufferSize);
    std::memcpy(sent.data() + field.ValueOffset + 1, &buffer.RemoteHandle, 4);
    BeginBlobRequest(RequestFreeBlob, fieldNo, sent.data());
    TDataSession& session = Directory.Session();
    session.AddRequestValue<uint8_t>(tableField ? 1 : 0);
    session.AddRequestValue<uint8_t>(1);
    return FinishBlobRequest(sent.data());
}

// The record as the server knows it: each open blob named by the server's
// handle. A handle this cursor does not hold is refused before sending.
std::vector<uint8_t> TDataCursor::RecordForServer(const uint8_t* buffer)
{
    std::vector<uint8_t> sent(buffer, buffer + RecordBufferSize);
    if (!ClientKeepsBlobs())
        return sent;
    for (const TFieldDescriptor& field : Descriptors) {
        if (!IsStoredBlobField(field) || FieldReference(buffer, field) >= 0)
            continue;
        const TOpenBlob* blob = FindOpenBlob(FieldReference(buffer, field));
        if (!blob)
            RaiseCursorError(TARN_INVALIDBLOBHANDLE, field.FieldName.Get());
        std::memcpy(sent.data() + field.ValueOffset + 1, &blob->Buffer->RemoteHandle, 4);
    }
    return sent;
}

// The count of the record's changed blobs, then for each the server's handle,
// the size and, unless it is 0, the contents.
void TDataCursor::AddRemoteBlobItems(const uint8_t* buffer)
{
    if (!ClientKeepsBlobs())
        return;
    std::vector<TBlobBuffer*> changed;
    int32_t recordNo = -1;
    for (const TFieldDescriptor& field : Descriptors) {
        if (!IsStoredBlobField(field) || FieldReference(buffer, field) >= 0)
            continue;
        TOpenBlob* blob = FindOpenBlob(FieldReference(buffer, field));
        if (!blob)
            RaiseCursorError(TARN_INVALIDBLOBHANDLE, field.FieldName.Get());
        if (!blob->Buffer->Modified)
            continue;
        // Changed values are written for one record at a time.
        if (recordNo != -1 && blob->Buffer->RecordNo != recordNo)
            RaiseCursorError(TARN_MEMOCORRUPT, field.FieldName.Get());
        recordNo = blob->Buffer->RecordNo;
        changed.push_back(blob->Buffer.get());
    }
    TDataSession& session = Directory.Session();
    session.AddRequestValue<int32_t>(static_cast<int32_t>(changed.size()));
    for (TBlobBuffer* blob : changed) {
        session.AddRequestValue<int32_t>(blob->RemoteHandle);
        session.AddRequestValue<int32_t>(blob->Size);
        if (blob->Size > 0)
            session.AddRequestItem(blob->GetData(), blob->Size);
    }
}

// The server wrote the record's blobs and freed those freed with it.
void TDataCursor::RemoteBlobsWritten(const uint8_t* buffer)
{
    if (!ClientKeepsBlobs() || !Table->HasBlobFields())
        return;
    for (const TFieldDescriptor& field : Descriptors)
        if (IsStoredBlobField(field))
            if (TOpenBlob* blob = FindOpenBlob(FieldReference(buffer, field)))
                blob->Buffer->Modified = false;
    FreeAllBlobs(false, true);
}

// A copied record's blobs follow it in the reply, one for each non-null
// blob field in field order; all of them are read and checked before any
// item of the reply is taken.
TDataCursor::TClonedBlobs TDataCursor::ReadClonedBlobs(const std::vector<uint8_t>& record)
{
    TDataSession& session = Directory.Session();
    TClonedBlobs blobs;
    for (uint16_t n = 1; n <= Descriptors.size(); ++n) {
        const TFieldDescriptor& field = Descriptors[n - 1u];
        if (!IsStoredBlobField(field) || record[field.ValueOffset] == 0)
            continue;
        if (FieldReference(record.data(), field) >= 0)
            session.RaiseDamagedReply();
        blobs.emplace_back(n, ReadBlobContents(session));
    }
    return blobs;
}

// Room for all the copy's blobs is made sure of before the copy reaches the
// caller's buffer.
void TDataCursor::TakeClonedBlobs(const std::vector<uint8_t>& record, const TClonedBlobs& blobs, uint8_t* buffer)
{
    if (!buffer)
        return;
    if (OpenBlobs.size() + blobs.size() > MaxOpenBlobs)
        RaiseCursorError(TARN_OPENBLOBLIMIT);
    std::memcpy(buffer, record.data(), RecordBufferSize);
    for (const auto& [n, contents] : blobs) {
        int32_t size = 0;
        if (const int16_t result = OpenBlobBuffer(n, buffer, size, false, false, 1, &contents))
            RaiseCursorError(static_cast<uint16_t>(result), Descriptors[n - 1u].FieldName.Get());
    }
}

} // namespace tarn
