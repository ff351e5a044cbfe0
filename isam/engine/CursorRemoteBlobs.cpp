// The remote branches of blob fields for servers that keep open blobs
// themselves (before 31100): every blob operation is one request, the record
// buffer carries the server's blob handle, and every reply's record, count
// and bytes are checked against what the caller gave. Servers from 31100 on
// expect the client to keep open blobs and send their contents with the
// record; this client does not carry that form out.
#include "isam/base/EngineErrors.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"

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

} // namespace

void TDataCursor::BeginBlobRequest(int16_t code, uint16_t fieldNo, const uint8_t* record)
{
    if (Directory.Session().ServerVersion() >= ClientKeepsBlobsFrom)
        RaiseRemoteNotServed();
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
    session.AddRequestValue<uint8_t>(0);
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
    if (Directory.Session().ServerVersion() >= ClientKeepsBlobsFrom)
        return;
    TDataSession& session = Directory.Session();
    session.BeginHandleRequest(RequestFreeAllBlobs, RemoteHandle);
    session.AddRequestValue<uint8_t>(all ? 1 : 0);
    FinishRequest();
    SendRequest();
    CheckReplyError();
}

} // namespace tarn
