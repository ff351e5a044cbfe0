// A remote cursor's opening and closing, and the readers of the replies every
// remote branch shares: the table description (checked before it reaches the
// shared table's file objects) and the position items with the table state.
#include "isam/base/CollationMap.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/ETarnEngineError.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/FieldTypes.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace tarn {

namespace {

constexpr int16_t RequestOpenCursor = 15;
constexpr int16_t RequestCloseCursor = 16;
constexpr int16_t RequestCloneCursor = 17;
// The record header holds the status byte and the record id.
constexpr uint16_t RecordHeaderBytes = 5;

// A descriptor list a cursor can work on: every value lies inside the record
// and has the width its type gives, so no field access leaves the buffer.
bool SoundDescription(const TDataFileHeader& header, const std::vector<TFieldDescriptor>& fields)
{
    if (header.RecordSize < RecordHeaderBytes)
        return false;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TFieldDescriptor& field = fields[i];
        if (field.FieldNo != i + 1 || field.StoredSize != StoredSizeOfType(field.DataType, field.DeclaredSize))
            return false;
        if (field.ValueOffset < RecordHeaderBytes ||
            size_t{field.ValueOffset} + 1 + field.StoredSize > size_t{header.RecordSize})
            return false;
    }
    return true;
}

} // namespace

bool TDataCursor::ServerSendsDescription() const
{
    const int64_t version = Directory.Session().ServerVersion();
    if (version >= 30600)
        return ResultCursor != QuerySource || Table->UserCursorCount() <= 1;
    if (version >= 30500)
        return Table->OpenCount() == 1;
    return true;
}

void TDataCursor::OpenRemote(bool alreadyOpenOnServer)
{
    TDataSession& session = Directory.Session();
    if (!alreadyOpenOnServer) {
        session.BeginHandleRequest(RequestOpenCursor, RemoteHandle);
        session.AddRequestText(TableName);
        session.AddRequestValue<uint8_t>(Exclusive ? 1 : 0);
        session.AddRequestValue<uint8_t>(ReadOnly ? 1 : 0);
        session.AddRequestValue<uint8_t>(InMemory ? 1 : 0);
        FinishRequest();
        SendRequest();
        CheckReplyError();
    }
    if (ServerSendsDescription())
        ReadOpenReply();
    ReadOnly = ReadOnly || Table->ReadOnly();
    ReadOnlyFiles = Table->ReadOnlyFiles();
    ReadOnly = ReadOnly || ReadOnlyFiles;
    TDataFile& data = Table->DataFile();
    // The key width of the position items follows the index, so the index
    // comes first from a description already in place.
    LanguageId = data.GetLanguageId();
    SortId = data.GetSortId();
    FieldCount = data.GetFieldCount();
    RecordBufferSize = data.GetRecordSize();
    BuildFieldDescriptors();
    // The key of the position items has the width of the index the server
    // chose, which the reply names only after them: the server's choice at
    // an open is the local one, a clone's its source's.
    if (!alreadyOpenOnServer)
        IndexNumber = QuerySource ? RecordOrderIndex : 0;
    // A statement's result stands in an index of the server's choosing,
    // so its key is taken at the width the index byte then confirms.
    const bool statementResult = alreadyOpenOnServer && ResultCursor;
    ReadPositionReply(statementResult);
    const uint8_t index = session.ReadReplyValue<uint8_t>();
    if (index != RecordOrderIndex && index > Table->IndexFile().GetSecondaryIndexCount())
        session.RaiseDamagedReply();
    GetLanguageCharMap(LanguageId, SortId, CharOrderMap.data());
    BitmapNavigation = false;
    RangeActive = false;
    if (statementResult) {
        IndexNumber = index;
        if (CurrentKey.size() != GetKeySize())
            session.RaiseDamagedReply();
    } else if (index != IndexNumber) {
        IndexNumber = index;
        CurrentKey.assign(GetKeySize(), 0);
    }
    IndexName = index == RecordOrderIndex ? std::string() : Table->IndexFile().GetDescriptor(index).Name.Get();
    BitmapNavigation = IsRecordOrder();
}

std::unique_ptr<TDataCursor> TDataCursor::RemoteCloneCursor()
{
    CheckOpen();
    TDataSession& session = Directory.Session();
    auto clone = std::make_unique<TDataCursor>(Directory, true);
    BeginPositionRequest(RequestCloneCursor);
    FinishRequest();
    SendRequest();
    CheckReplyError();
    clone->RemoteHandle = session.ReadReplyValue<int32_t>();
    clone->TableName = TableName;
    clone->Exclusive = Exclusive;
    clone->ExclusiveClone = Exclusive;
    clone->ReadOnly = ReadOnly;
    clone->InMemory = InMemory;
    clone->ResultCursor = ResultCursor;
    clone->QuerySource = QuerySource;
    clone->PasswordHandler = PasswordHandler;
    clone->IndexNumber = IndexNumber;
    clone->OpenCursor(true);
    return clone;
}

void TDataCursor::CloseRemote()
{
    if (!ResultCursor) {
        // Closing completes locally whatever becomes of the request.
        try {
            Directory.Session().SendHandleRequest(RequestCloseCursor, RemoteHandle);
        } catch (const ETarnEngineError&) {
        }
    }
    OpenBlobs.clear();
    Filters.clear();
    ReleaseRemoteExpressions();
    BitmapNavigation = false;
    RangeActive = false;
    RecordSequence = CurrentRecordId = RemoteRecordCount = 0;
    CurrentKey.clear();
    Bof = Eof = false;
    ReadAheadPos = 0;
    LastRequestHeader.fill(0);
}

void TDataCursor::ReadOpenReply()
{
    TDataSession& session = Directory.Session();
    const auto exactly = [&session](void* into, size_t size) {
        if (session.ReadReplyItem(into, static_cast<int32_t>(size)) != static_cast<int32_t>(size))
            session.RaiseDamagedReply();
    };
    const bool readOnly = session.ServerVersion() >= 30800 && session.ReadReplyValue<uint8_t>() != 0;
    const bool readOnlyFiles = session.ReadReplyValue<uint8_t>() != 0;
    TDataFileHeader header;
    exactly(&header, sizeof header);
    if (header.FieldCount > MaxCursorFields)
        session.RaiseDamagedReply();
    std::vector<TFieldDescriptor> fields(header.FieldCount);
    for (TFieldDescriptor& field : fields) {
        exactly(&field, FieldDescriptorSize);
        // A handle names a tree of the sending process only.
        field.Expression = 0;
    }
    TIndexHeader indexHeader;
    exactly(&indexHeader, sizeof indexHeader);
    TBlobFileHeader blobHeader;
    exactly(&blobHeader, sizeof blobHeader);
    // Keys are copied into buffers of KeyBufferSize bytes.
    const bool keysFit = std::all_of(std::begin(indexHeader.Descriptors), std::end(indexHeader.Descriptors),
                                     [](const TIndexDescriptor& index) { return index.KeyLength <= KeyBufferSize; });
    if (!SoundDescription(header, fields) || !keysFit)
        session.RaiseDamagedReply();
    Table->IndexFile().LoadRemoteHeader(indexHeader);
    try {
        Table->IndexFile().ValidateHeader(fields);
    } catch (const ETarnEngineError&) {
        Table->IndexFile().LoadRemoteHeader(TIndexHeader{});
        session.RaiseDamagedReply();
    }
    Table->DataFile().LoadRemoteImage(header, std::move(fields));
    Table->BlobFile().LoadRemoteHeader(blobHeader);
    Table->SetRemoteReadOnly(readOnly, readOnlyFiles);
}

namespace {

using TItemReader = std::function<int32_t(void*, int32_t)>;

// False when an item has another width than its own; a key size of 0
// takes a key of any width a key buffer holds.
bool ReadPositionItems(const TItemReader& read, size_t keySize, TDataCursor::TRemotePosition& items)
{
    const auto value = [&read](auto& into) { return read(&into, sizeof into) == static_cast<int32_t>(sizeof into); };
    const auto key = [&read, keySize, &items] {
        items.Key.assign(keySize == 0 ? KeyBufferSize : keySize, 0);
        const int32_t length = read(items.Key.data(), static_cast<int32_t>(items.Key.size()));
        if (keySize == 0 && length >= 0)
            items.Key.resize(static_cast<size_t>(length));
        return length == static_cast<int32_t>(items.Key.size());
    };
    uint8_t bof = 0, eof = 0;
    return value(items.Sequence) && value(items.RecordId) && value(items.RecordCount) && value(items.PhysicalCount) &&
           value(items.LastAutoInc) && value(items.LastUpdated) && value(items.IndexRecordCount) && key() &&
           value(bof) && value(eof) && (items.Bof = bof != 0, items.Eof = eof != 0, true);
}

} // namespace

TDataCursor::TRemotePosition TDataCursor::ReadRemotePosition(bool anyKeyWidth)
{
    TDataSession& session = Directory.Session();
    TRemotePosition items;
    const size_t keySize = anyKeyWidth ? 0 : Opened && Table ? GetKeySize() : 4;
    if (!ReadPositionItems([&session](void* into, int32_t size) { return session.ReadReplyItem(into, size); },
                           keySize, items) ||
        items.PhysicalCount < 0 || items.IndexRecordCount < 0)
        session.RaiseDamagedReply();
    return items;
}

void TDataCursor::TakeRemotePosition(TRemotePosition& items)
{
    RecordSequence = items.Sequence;
    CurrentRecordId = items.RecordId;
    RemoteRecordCount = items.RecordCount;
    Table->DataFile().LoadRemoteCounts(items.PhysicalCount, items.LastAutoInc, items.LastUpdated);
    Table->IndexFile().SetRecordCount(items.IndexRecordCount);
    CurrentKey = std::move(items.Key);
    Bof = items.Bof;
    Eof = items.Eof;
}

void TDataCursor::ReadPositionReply(bool anyKeyWidth)
{
    TRemotePosition items = ReadRemotePosition(anyKeyWidth);
    TakeRemotePosition(items);
}

void TDataCursor::ReadBufferedPositionReply()
{
    TRemotePosition items;
    if (!ReadPositionItems([this](void* into, int32_t size) { return ReadBufferedItem(into, size); }, GetKeySize(),
                           items) ||
        items.PhysicalCount < 0 || items.IndexRecordCount < 0)
        RaiseEngineError(TARN_UNCOMPRESS, EngineErrorContext{.Server = Directory.Session().GetServerText()});
    TakeRemotePosition(items);
}

} // namespace tarn
