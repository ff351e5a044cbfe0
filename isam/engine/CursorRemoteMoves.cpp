// The remote branches of moving, finding, ranges, bookmarks, reading and
// changing records: one request each, the position the server reports taken
// as the cursor's own, and every record item checked for the record's width.
#include "isam/base/EngineErrors.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {

// Turns cursor operations into server requests and takes the answers back into the cursor's state.
// A method adds its arguments, calls Exchange, then reads the reply items one after another, so
// the order of the Add calls and of the Read calls is part of the protocol. A result, found flag
// or index number is read before the position items, a record item after them. Fetching can
// instead be served from a kept reply that holds several records. Record locks are mirrored in the
// shared Table and in LockedRecord, and are updated only once the server has answered without an
// error.
constexpr int16_t RequestSetIndexName = 19;
constexpr int16_t RequestSetToBegin = 20;
constexpr int16_t RequestSetToEnd = 21;
constexpr int16_t RequestSetToRecNo = 22;
constexpr int16_t RequestGetCurRecord = 24;
constexpr int16_t RequestGetNextRecord = 26;
constexpr int16_t RequestGetPriorRecord = 27;
constexpr int16_t RequestAppendRecord = 28;
constexpr int16_t RequestModifyRecord = 29;
constexpr int16_t RequestDeleteRecord = 30;
constexpr int16_t RequestSetToBookmark = 34;
constexpr int16_t RequestFind = 35;
constexpr int16_t RequestSetRange = 36;
constexpr int16_t RequestResetRange = 37;
constexpr int16_t RequestWriteUnlockRecord = 42;
constexpr int16_t RequestCancelRecord = 124;

} // namespace

namespace {

// Begins a request of the cursor: connection, code, empty payload.
void Begin(TDataCursor& cursor, int16_t code)
{
    // Only the code is set here. The methods that start through Begin add RemoteHandle themselves
    // as the first item.
    cursor.EnsureConnected();
    cursor.SetRequestCode(code);
    cursor.BeginRequest();
}

// Raises the server's error before a caller reads any reply item, so cursor state that a caller
// sets after this call stays unchanged when the server refuses the request.
void Exchange(TDataCursor& cursor)
{
    cursor.FinishRequest();
    cursor.SendRequest();
    cursor.CheckReplyError();
}

// The record item: exactly the cursor's record width.
void ReadRecordItem(TDataSession& session, uint8_t* buffer, uint32_t size)
{
    if (session.ReadReplyItem(buffer, static_cast<int32_t>(size)) != static_cast<int32_t>(size))
        session.RaiseDamagedReply();
}

} // namespace

void TDataCursor::RemoteSetIndexName(const std::string& name)
{
    TDataSession& session = Directory.Session();
    BeginPositionRequest(RequestSetIndexName);
    session.AddRequestText(name);
    Exchange(*this);
    const uint8_t index = session.ReadReplyValue<uint8_t>();
    // The number selects an index descriptor later, so it is checked before it is stored. With 3
    // secondary indexes, 0 to 3 and RecordOrderIndex pass, and 4 is refused.
    if (index != RecordOrderIndex && index > Table->IndexFile().GetSecondaryIndexCount())
        session.RaiseDamagedReply();
    // Must precede ReadPositionReply: the key among the position items has the width of the new
    // index, and that width is taken from IndexNumber.
    IndexNumber = index;
    IndexName = index == RecordOrderIndex ? std::string() : name;
    RangeActive = false;
    ReadPositionReply();
    BitmapNavigation = IsRecordOrder();
}

// Bof and Eof are not set here but come with the position reply, so an empty table needs no case
// of its own.
void TDataCursor::RemoteSetToEdge(bool end)
{
    Begin(*this, end ? RequestSetToEnd : RequestSetToBegin);
    Directory.Session().AddRequestValue<int32_t>(RemoteHandle);
    Exchange(*this);
    ReadPositionReply();
}

// A positive direction walks forward, anything else backward. Each buffered group is a result
// code, the position items and a record item, consumed in that order. A nonzero result is returned
// to the caller with the buffer cleared, not raised as an error.
int16_t TDataCursor::RemoteFetch(int direction, uint8_t* buffer)
{
    const int16_t code = direction > 0 ? RequestGetNextRecord : RequestGetPriorRecord;
    if (NeedsFetch(code)) {
        BeginPositionRequest(code);
        // At least one record is asked for: a ReadAheadCount of 0 sends 1, while 20 sends 20.
        Directory.Session().AddRequestValue<int32_t>(std::max(ReadAheadCount, 1));
        Exchange(*this);
        SaveReadAheadReply();
    }
    int16_t result = 0;
    if (ReadBufferedItem(&result, sizeof result) != static_cast<int32_t>(sizeof result))
        RaiseEngineError(TARN_UNCOMPRESS, EngineErrorContext{.Server = Directory.Session().GetServerText()});
    ReadBufferedPositionReply();
    if (result == 0 && buffer) {
        if (ReadBufferedItem(buffer, static_cast<int32_t>(RecordBufferSize)) != static_cast<int32_t>(RecordBufferSize))
            RaiseEngineError(TARN_UNCOMPRESS, EngineErrorContext{.Server = Directory.Session().GetServerText()});
    } else {
        // The record item is passed over even when nobody wants it, so that the next call starts
        // at the following group's result code and not inside this group.
        SkipBufferedItem();
        if (buffer && result != 0)
            ClearRecordBuffer(buffer);
    }
    // A group that ends the walk ends what the kept reply can answer.
    if (result != 0)
        ReadAheadPos = 0;
    return result;
}

int16_t TDataCursor::RemoteGetCurRecord(uint8_t* buffer, bool lock)
{
    TDataSession& session = Directory.Session();
    BeginPositionRequest(RequestGetCurRecord);
    // The caller's record travels with the request. Without a buffer, zeros of the same width go
    // instead, so the item keeps its size.
    std::vector<uint8_t> sent(RecordBufferSize, 0);
    if (buffer)
        std::memcpy(sent.data(), buffer, RecordBufferSize);
    session.AddRequestItem(sent.data(), static_cast<int32_t>(sent.size()));
    session.AddRequestValue<uint8_t>(lock ? 1 : 0);
    Exchange(*this);
    const int16_t result = session.ReadReplyValue<int16_t>();
    ReadPositionReply();
    // The buffer is overwritten whatever the result code says. The record is the last item read,
    // so it can stay unread when there is no buffer.
    if (buffer)
        ReadRecordItem(session, buffer, RecordBufferSize);
    // The server holds the lock; the shared table marks it for this process.
    if (result == 0 && lock && !WithoutLocks() && session.LockProtocol() == TLockProtocol::lpPessimistic &&
        CurrentRecordId > 0) {
        Table->LockRecord(CurrentRecordId);
        // Kept apart from CurrentRecordId, which later replies overwrite, so that modify, delete
        // and cancel can still find the mark to release.
        LockedRecord = CurrentRecordId;
    }
    return result;
}

// The reply carries no found flag, so the result is true whenever nothing was raised. Where the
// cursor landed is told by the position items.
bool TDataCursor::RemoteSetToRecNo(int32_t recordNo)
{
    Begin(*this, RequestSetToRecNo);
    Directory.Session().AddRequestValue<int32_t>(RemoteHandle);
    Directory.Session().AddRequestValue<int32_t>(recordNo);
    Exchange(*this);
    ReadPositionReply();
    return true;
}

// GetKeySize() bytes are read from the bookmark, so it must hold a full key of the current index.
bool TDataCursor::RemoteSetToBookmark(const uint8_t* bookmark, bool nearest, bool noResync)
{
    TDataSession& session = Directory.Session();
    Begin(*this, RequestSetToBookmark);
    session.AddRequestValue<int32_t>(RemoteHandle);
    session.AddRequestItem(bookmark, GetKeySize());
    session.AddRequestValue<uint8_t>(nearest ? 1 : 0);
    session.AddRequestValue<uint8_t>(noResync ? 1 : 0);
    Exchange(*this);
    const bool found = session.ReadReplyValue<uint8_t>() != 0;
    ReadPositionReply();
    return found;
}

// With isKey set, source is a finished key of at least keyLength bytes; otherwise it is a record
// from which BuildKey makes the key for the current index.
bool TDataCursor::RemoteFindKey(bool isKey, const uint8_t* source, uint8_t* recordOut, uint16_t fieldCount,
                                bool nearest, uint8_t partialLength)
{
    TDataSession& session = Directory.Session();
    const uint16_t keyLength = Table->IndexFile().GetDescriptor(IndexNumber).KeyLength;
    std::vector<uint8_t> key(KeyBufferSize + 8, 0);
    if (isKey)
        std::memcpy(key.data(), source, keyLength);
    else
        BuildKey(source, IndexNumber, key.data());
    BeginPositionRequest(RequestFind);
    session.AddRequestItem(key.data(), keyLength);
    session.AddRequestValue<int32_t>(fieldCount);
    session.AddRequestValue<uint8_t>(nearest ? 1 : 0);
    session.AddRequestValue<uint8_t>(partialLength);
    // Tells the server whether a record is wanted. The record item is read below under the same
    // condition, and it fills recordOut even when found is false.
    session.AddRequestValue<uint8_t>(recordOut ? 1 : 0);
    Exchange(*this);
    const bool found = session.ReadReplyValue<uint8_t>() != 0;
    ReadPositionReply();
    if (recordOut)
        ReadRecordItem(session, recordOut, RecordBufferSize);
    return found;
}

void TDataCursor::RemoteSetRange(bool isKey, const uint8_t* start, uint16_t startFieldCount, const uint8_t* end,
                                 uint16_t endFieldCount)
{
    TDataSession& session = Directory.Session();
    const uint16_t keyLength = Table->IndexFile().GetDescriptor(IndexNumber).KeyLength;
    // A missing bound goes as zero bytes, which the server takes as open.
    const auto bound = [&](const uint8_t* source) {
        std::vector<uint8_t> key(KeyBufferSize + 8, 0);
        if (source && isKey)
            std::memcpy(key.data(), source, keyLength);
        else if (source)
            BuildKey(source, IndexNumber, key.data());
        return key;
    };
    const std::vector<uint8_t> low = bound(start), high = bound(end);
    BeginPositionRequest(RequestSetRange);
    session.AddRequestItem(low.data(), keyLength);
    session.AddRequestValue<int32_t>(startFieldCount);
    session.AddRequestItem(high.data(), keyLength);
    session.AddRequestValue<int32_t>(endFieldCount);
    Exchange(*this);
    ReadPositionReply();
    // Set only after the exchange and the position have succeeded, so a refused range leaves the
    // flag as it was.
    RangeActive = true;
}

void TDataCursor::RemoteResetRange()
{
    BeginPositionRequest(RequestResetRange);
    Exchange(*this);
    ReadPositionReply();
    RangeActive = false;
}

// Record changes. Servers from 31100 on take the record's changed blobs with
// it; the record names its open blobs by the server's handles.

void TDataCursor::RemoteAppendRecord(uint8_t* buffer, bool moveTo)
{
    TDataSession& session = Directory.Session();
    // A separate image goes to the server; the blob calls below work from the caller's own buffer.
    const std::vector<uint8_t> sent = RecordForServer(buffer);
    BeginPositionRequest(RequestAppendRecord);
    session.AddRequestItem(sent.data(), static_cast<int32_t>(sent.size()));
    session.AddRequestValue<uint8_t>(moveTo ? 1 : 0);
    AddRemoteBlobItems(buffer);
    Exchange(*this);
    // Comes after Exchange, so blobs do not count as written when the server refuses the record.
    RemoteBlobsWritten(buffer);
    ReadPositionReply();
}

void TDataCursor::RemoteModifyRecord(uint8_t* buffer, bool unlock, bool moveTo)
{
    TDataSession& session = Directory.Session();
    const std::vector<uint8_t> sent = RecordForServer(buffer);
    BeginPositionRequest(RequestModifyRecord);
    session.AddRequestItem(sent.data(), static_cast<int32_t>(sent.size()));
    session.AddRequestValue<uint8_t>(unlock ? 1 : 0);
    session.AddRequestValue<uint8_t>(moveTo ? 1 : 0);
    AddRemoteBlobItems(buffer);
    Exchange(*this);
    RemoteBlobsWritten(buffer);
    // A refused change never gets here, so the lock mark survives for another try or a cancel.
    // Without unlock the mark stays as well.
    if (unlock && session.LockProtocol() == TLockProtocol::lpPessimistic && LockedRecord != 0) {
        Table->UnlockRecord(LockedRecord);
        LockedRecord = 0;
    }
    ReadPositionReply();
}

void TDataCursor::RemoteDeleteRecord(const uint8_t* buffer, bool moveTo)
{
    TDataSession& session = Directory.Session();
    std::vector<uint8_t> sent(RecordBufferSize, 0);
    if (buffer)
        std::memcpy(sent.data(), buffer, RecordBufferSize);
    BeginPositionRequest(RequestDeleteRecord);
    session.AddRequestItem(sent.data(), static_cast<int32_t>(sent.size()));
    session.AddRequestValue<uint8_t>(moveTo ? 1 : 0);
    Exchange(*this);
    if (ClientKeepsBlobs() && Table->HasBlobFields())
        FreeAllBlobs(true, true);
    // Has to run before ReadPositionReply, which replaces CurrentRecordId. If record 7 is locked
    // and deleted and the reply names 8, a later comparison would fail and leave 7 marked.
    if (LockedRecord != 0 && LockedRecord == CurrentRecordId) {
        Table->UnlockRecord(LockedRecord);
        LockedRecord = 0;
    }
    ReadPositionReply();
}

// Reads no position, so the cursor stays where it is.
void TDataCursor::RemoteCancelRecord()
{
    TDataSession& session = Directory.Session();
    const bool pessimistic = session.LockProtocol() == TLockProtocol::lpPessimistic;
    // Older servers are only asked to unlock, and only when a pessimistic lock is held; otherwise
    // they get no request and just the local state below is reset.
    if (session.ServerVersion() >= 30900) {
        Begin(*this, RequestCancelRecord);
        session.AddRequestValue<int32_t>(RemoteHandle);
        Exchange(*this);
    } else if (pessimistic && LockedRecord != 0) {
        Begin(*this, RequestWriteUnlockRecord);
        session.AddRequestValue<int32_t>(RemoteHandle);
        session.AddRequestValue<int32_t>(LockedRecord);
        Exchange(*this);
    }
    if (!pessimistic) {
        ChangeSeen = false;
    } else if (LockedRecord != 0) {
        Table->UnlockRecord(LockedRecord);
        LockedRecord = 0;
    }
}

} // namespace tarn
