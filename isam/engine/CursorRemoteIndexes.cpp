// The remote branches of adding and removing secondary indexes, and of
// finding and ranging by a key given whole. The table's header copy follows
// an index change only as far as the server carried it out; a raw key goes
// as the full-key form of FIND and SETRANGE when the server's reading of it
// is the local one, and is refused before sending otherwise.
#include "isam/base/EngineErrors.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {

constexpr int16_t RequestSetToEnd = 21;
constexpr int16_t RequestFind = 35;
constexpr int16_t RequestSetRange = 36;
constexpr int16_t RequestAddSecondaryIndex = 58;
constexpr int16_t RequestDeleteIndex = 59;

} // namespace

void TDataCursor::RemoteAddSecondaryIndex(const TIndexDescriptor& descriptor)
{
    // A temporary index lives in a file beside the table's, which a remote
    // table has not.
    if (descriptor.Temporary)
        RaiseRemoteNotServed();
    TIndexFile& index = Table->IndexFile();
    const TIndexHeader saved = index.Header();
    index.AddIndex(descriptor, Descriptors);
    try {
        TDataSession& session = Directory.Session();
        BeginPositionRequest(RequestAddSecondaryIndex);
        const TIndexDescriptor added = index.GetDescriptor(index.GetSecondaryIndexCount());
        session.AddRequestItem(&added, sizeof added);
        // The flag asks the server to offer repeated keys to the data-lost
        // handler instead of refusing the index.
        session.AddRequestValue<uint8_t>(DataLostHandler.Code ? 1 : 0);
        FinishRequest();
        SendRequest();
        CheckReplyError();
        ReadPositionReply();
    } catch (...) {
        index.LoadRemoteHeader(saved);
        throw;
    }
}

void TDataCursor::RemoteDeleteIndex(uint8_t slot, const std::string& name, bool remove)
{
    TDataSession& session = Directory.Session();
    BeginPositionRequest(RequestDeleteIndex);
    session.AddRequestText(name);
    session.AddRequestValue<uint8_t>(remove ? 1 : 0);
    FinishRequest();
    SendRequest();
    CheckReplyError();
    TIndexFile& index = Table->IndexFile();
    const TIndexHeader saved = index.Header();
    const uint8_t savedNumber = IndexNumber;
    const std::string savedName = IndexName;
    try {
        index.RemoveIndex(slot, remove);
        const uint8_t selected = session.ReadReplyValue<uint8_t>();
        if (selected != RecordOrderIndex && selected > index.GetSecondaryIndexCount())
            session.RaiseDamagedReply();
        IndexNumber = selected;
        IndexName = selected == RecordOrderIndex ? std::string() : index.GetDescriptor(selected).Name.Get();
        RangeActive = false;
        ReadPositionReply();
        BitmapNavigation = IsRecordOrder();
    } catch (...) {
        index.LoadRemoteHeader(saved);
        IndexNumber = savedNumber;
        IndexName = savedName;
        throw;
    }
}

// The server pads the record identifier of a key of an index admitting
// duplicates (low for a start, high for an end) and takes zero bytes for a
// bound not given; a raw key it would read otherwise is refused.
void TDataCursor::CheckRawRemoteKey(const uint8_t* key, bool high) const
{
    const TIndexDescriptor descriptor = Table->IndexFile().GetDescriptor(IndexNumber);
    std::vector<uint8_t> padded(key, key + descriptor.KeyLength);
    if (!descriptor.Unique)
        PadKey(padded.data(), descriptor.KeyLength - RecordIdKeyLength, high);
    if (!std::equal(padded.begin(), padded.end(), key))
        RaiseRemoteNotServed();
    if (std::all_of(padded.begin(), padded.end(), [](uint8_t b) { return b == 0; })) {
        std::vector<uint8_t> open(descriptor.KeyLength, 0);
        PadKey(open.data(), 0, high);
        if (!std::all_of(open.begin(), open.end(), [](uint8_t b) { return b == 0; }))
            RaiseRemoteNotServed();
    }
}

bool TDataCursor::RemoteFindRawKey(const uint8_t* key)
{
    CheckRawRemoteKey(key, false);
    TDataSession& session = Directory.Session();
    const TIndexDescriptor descriptor = Table->IndexFile().GetDescriptor(IndexNumber);
    BeginPositionRequest(RequestFind);
    session.AddRequestItem(key, descriptor.KeyLength);
    session.AddRequestValue<int32_t>(descriptor.IndexFieldCount);
    session.AddRequestValue<uint8_t>(1);
    session.AddRequestValue<uint8_t>(0);
    session.AddRequestValue<uint8_t>(0);
    FinishRequest();
    SendRequest();
    CheckReplyError();
    session.ReadReplyValue<uint8_t>();
    ReadPositionReply();
    // The server's nearest search ends on the last record when none follows
    // the key; a raw search stands after the end then.
    const bool onRecord = !Bof && !Eof && CurrentKey.size() >= descriptor.KeyLength;
    if (!onRecord || CompareKeys(CurrentKey.data(), key) < 0) {
        session.BeginHandleRequest(RequestSetToEnd, RemoteHandle);
        FinishRequest();
        SendRequest();
        CheckReplyError();
        ReadPositionReply();
        return false;
    }
    return CompareKeys(CurrentKey.data(), key) == 0;
}

void TDataCursor::RemoteSetRawRange(const uint8_t* startKey, const uint8_t* endKey)
{
    if (startKey)
        CheckRawRemoteKey(startKey, false);
    if (endKey)
        CheckRawRemoteKey(endKey, true);
    TDataSession& session = Directory.Session();
    const TIndexDescriptor descriptor = Table->IndexFile().GetDescriptor(IndexNumber);
    const std::vector<uint8_t> none(descriptor.KeyLength, 0);
    BeginPositionRequest(RequestSetRange);
    session.AddRequestItem(startKey ? startKey : none.data(), descriptor.KeyLength);
    session.AddRequestValue<int32_t>(descriptor.IndexFieldCount);
    session.AddRequestItem(endKey ? endKey : none.data(), descriptor.KeyLength);
    session.AddRequestValue<int32_t>(descriptor.IndexFieldCount);
    FinishRequest();
    SendRequest();
    CheckReplyError();
    ReadPositionReply();
    RangeActive = true;
}

} // namespace tarn
