// The remote branches of reading a block of records, copying the current
// record (with its blobs' contents for servers that leave open blobs to the
// client) and moving to another cursor's record; counts and records of the
// replies are checked against what the caller asked for.
#include "isam/engine/CursorRemoteBlocks.h"

#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarn {

namespace {

constexpr int16_t RequestSetToCursor = 23;
constexpr int16_t RequestCloneCurRecord = 25;
constexpr int16_t RequestReadRecordBlock = 123;

TDataSession& Begin(TDataCursor& cursor, int16_t code)
{
    cursor.BeginPositionRequest(code);
    return cursor.Directory.Session();
}

void Exchange(TDataCursor& cursor)
{
    cursor.FinishRequest();
    cursor.SendRequest();
    cursor.CheckReplyError();
}

} // namespace

int16_t RemoteReadRecordBlock(TDataCursor& cursor, int32_t& count, uint8_t* buffer)
{
    const int32_t wanted = std::max(count, 0);
    count = 0;
    TDataSession& session = Begin(cursor, RequestReadRecordBlock);
    session.AddRequestValue<int32_t>(wanted);
    Exchange(cursor);
    const int16_t result = session.ReadReplyValue<int16_t>();
    cursor.ReadPositionReply();
    const int32_t read = session.ReadReplyValue<int32_t>();
    const int64_t size = int64_t{read} * cursor.RecordBufferSize;
    // Never more records than asked for, and exactly as many as announced.
    if (read < 0 || read > wanted || size > session.ReplyLength())
        session.RaiseDamagedReply();
    std::vector<uint8_t> records(static_cast<size_t>(size));
    if (session.ReadReplyItem(records.data(), static_cast<int32_t>(size)) != size)
        session.RaiseDamagedReply();
    if (size > 0)
        std::memcpy(buffer, records.data(), records.size());
    count = read;
    return result;
}

int16_t RemoteCloneCurRecord(TDataCursor& cursor, uint8_t* buffer)
{
    TDataSession& session = cursor.Directory.Session();
    Begin(cursor, RequestCloneCurRecord);
    Exchange(cursor);
    // The whole reply is read and checked before any of it is taken: a
    // damaged item leaves the position, the buffer and the blobs as they were.
    const int16_t result = session.ReadReplyValue<int16_t>();
    TDataCursor::TRemotePosition position = cursor.ReadRemotePosition();
    std::vector<uint8_t> record(cursor.RecordBufferSize, 0);
    if (session.ReadReplyItem(record.data(), static_cast<int32_t>(record.size())) !=
        static_cast<int32_t>(record.size()))
        session.RaiseDamagedReply();
    // Newer servers follow the copy with its blobs' contents.
    const bool withBlobs = cursor.ClientKeepsBlobs();
    const TDataCursor::TClonedBlobs blobs = withBlobs ? cursor.ReadClonedBlobs(record) : TDataCursor::TClonedBlobs();
    cursor.TakeRemotePosition(position);
    if (withBlobs)
        cursor.TakeClonedBlobs(record, blobs, buffer);
    else if (buffer)
        std::memcpy(buffer, record.data(), record.size());
    return result;
}

int16_t RemoteSetToCursor(TDataCursor& cursor, TDataCursor& other)
{
    TDataSession& session = Begin(cursor, RequestSetToCursor);
    session.AddRequestValue<int32_t>(other.RemoteHandle);
    std::vector<uint8_t> key(other.GetKeySize(), 0);
    other.GetBookmark(key.data());
    session.AddRequestItem(key.data(), static_cast<int32_t>(key.size()));
    session.AddRequestValue<uint8_t>(other.Bof ? 1 : 0);
    session.AddRequestValue<uint8_t>(other.Eof ? 1 : 0);
    Exchange(cursor);
    const int16_t result = session.ReadReplyValue<int16_t>();
    cursor.ReadPositionReply();
    return result;
}

} // namespace tarn
