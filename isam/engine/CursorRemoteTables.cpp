// The remote branches of table maintenance: creating, emptying, deleting,
// renaming, reading a closed table's data header, optimising and
// restructuring, and the text index's word rules. The server does the file
// work; its progress and data-lost callbacks reach the cursor's handlers
// while the reply is awaited.
#include "isam/base/EngineErrors.h"
#include "isam/base/WordSplitter.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {

constexpr int16_t RequestGetDataHeader = 45;
constexpr int16_t RequestCreateTable = 48;
constexpr int16_t RequestRestructureTable = 49;
constexpr int16_t RequestEmptyTable = 52;
constexpr int16_t RequestDeleteTable = 53;
constexpr int16_t RequestRenameTable = 54;
constexpr int16_t RequestOptimizeTable = 55;
constexpr int16_t RequestTextIndexParams = 120;
// Servers from this version on take and give the text index's rules.
constexpr int64_t TextParamsVersion = 30400;
// A stop word as the index file keeps it at most.
constexpr int32_t MaxStopWordLength = 4083;
constexpr int32_t MaxCharSetText = 255;

} // namespace

void TDataCursor::AddTextParamItems(const std::vector<std::string>* stopWords, const TCharSet& space,
                                    const TCharSet& include)
{
    TDataSession& session = Directory.Session();
    session.AddRequestValue<int32_t>(stopWords ? static_cast<int32_t>(stopWords->size()) : -1);
    if (stopWords)
        for (const std::string& word : *stopWords)
            session.AddRequestText(word);
    session.AddRequestText(CharSetToText(space));
    session.AddRequestText(CharSetToText(include));
}

// The definition's items shared by CREATETABLE and RESTRUCTURETABLE, from
// the language to the index descriptors and, for servers that take them,
// the text index and its rules.
void TDataCursor::AddDefinitionItems(const TTableDefinition& definition)
{
    TDataSession& session = Directory.Session();
    session.AddRequestValue<uint16_t>(definition.LanguageId);
    session.AddRequestValue<uint16_t>(definition.SortId);
    session.AddRequestValue<uint16_t>(definition.UserMajorVersion);
    session.AddRequestValue<uint16_t>(definition.UserMinorVersion);
    session.AddRequestValue<uint8_t>(definition.Encrypted ? 1 : 0);
    session.AddRequestText(definition.Password);
    session.AddRequestText(definition.Description);
    session.AddRequestValue<uint16_t>(definition.BlobBlockSize);
    session.AddRequestValue<uint16_t>(static_cast<uint16_t>(definition.Fields.size()));
    for (TFieldDescriptor field : definition.Fields) {
        // A handle names a tree of this process only.
        field.Expression = 0;
        session.AddRequestItem(&field, sizeof field);
    }
    session.AddRequestValue<uint8_t>(definition.IndexCount);
    for (int slot = 0; slot <= definition.IndexCount; ++slot)
        session.AddRequestItem(&definition.Indexes[slot], sizeof(TIndexDescriptor));
    if (session.ServerVersion() >= TextParamsVersion) {
        session.AddRequestItem(&definition.Indexes[TextIndexSlot], sizeof(TIndexDescriptor));
        AddTextParamItems(definition.StopWords ? &*definition.StopWords : nullptr, definition.SpaceChars,
                          definition.IncludeChars);
    }
    session.AddRequestValue<uint8_t>(definition.AllowNoPrimaryKey ? 1 : 0);
}

// Sent and closed in every case: the shared table was attached only to be
// let go again.
void TDataCursor::RemoteCreateTable(const TTableDefinition& definition)
{
    try {
        TDataSession& session = Directory.Session();
        session.BeginHandleRequest(RequestCreateTable, RemoteHandle);
        session.AddRequestText(TableName);
        session.AddRequestValue<uint8_t>(InMemory ? 1 : 0);
        session.AddRequestValue<uint8_t>(TemporaryResult ? 1 : 0);
        AddDefinitionItems(definition);
        session.AddRequestValue<uint8_t>(definition.Overwrite ? 1 : 0);
        FinishRequest();
        SendRequest();
        CheckReplyError();
    } catch (...) {
        CloseCursor(false);
        throw;
    }
    CloseCursor(false);
}

void TDataCursor::RemoteEmptyTable()
{
    Directory.Session().BeginHandleRequest(RequestEmptyTable, RemoteHandle);
    FinishRequest();
    SendRequest();
    CheckReplyError();
    ReadPositionReply();
    RangeActive = false;
}

void TDataCursor::RemoteDeleteTable(const std::string* newName)
{
    TDataSession& session = Directory.Session();
    session.BeginHandleRequest(newName ? RequestRenameTable : RequestDeleteTable, RemoteHandle);
    session.AddRequestText(TableName);
    session.AddRequestValue<uint8_t>(InMemory ? 1 : 0);
    if (newName)
        session.AddRequestText(*newName);
    FinishRequest();
    SendRequest();
    CheckReplyError();
}

TDataFileHeader TDataCursor::RemoteGetDataHeader()
{
    TDataSession& session = Directory.Session();
    session.BeginHandleRequest(RequestGetDataHeader, RemoteHandle);
    session.AddRequestText(TableName);
    session.AddRequestValue<uint8_t>(InMemory ? 1 : 0);
    FinishRequest();
    SendRequest();
    CheckReplyError();
    TDataFileHeader header;
    if (session.ReadReplyItem(&header, sizeof header) != static_cast<int32_t>(sizeof header) ||
        header.FieldCount > MaxCursorFields)
        session.RaiseDamagedReply();
    return header;
}

void TDataCursor::RemoteOptimizeTable(const std::string& indexName, bool noBackup, bool progressWanted)
{
    TDataSession& session = Directory.Session();
    session.BeginHandleRequest(RequestOptimizeTable, RemoteHandle);
    session.AddRequestText(TableName);
    session.AddRequestValue<uint8_t>(InMemory ? 1 : 0);
    session.AddRequestText(indexName);
    session.AddRequestValue<uint8_t>(noBackup ? 1 : 0);
    session.AddRequestValue<uint8_t>(progressWanted ? 1 : 0);
    FinishRequest();
    SendRequest();
    CheckReplyError();
}

// The server keeps its own report; the client learns the losses offered to
// its handler and whether its answer stopped the run. The two further flag
// bytes tell the server whether to offer losses and report progress.
TRestructureReport TDataCursor::RemoteRestructureTable(const TTableDefinition& definition, bool noBackup)
{
    TDataSession& session = Directory.Session();
    session.BeginHandleRequest(RequestRestructureTable, RemoteHandle);
    session.AddRequestText(TableName);
    session.AddRequestValue<uint8_t>(InMemory ? 1 : 0);
    AddDefinitionItems(definition);
    session.AddRequestValue<int32_t>(definition.LastAutoInc);
    session.AddRequestValue<uint8_t>(noBackup ? 1 : 0);
    session.AddRequestValue<uint8_t>(DataLostHandler.Code ? 1 : 0);
    session.AddRequestValue<uint8_t>(RestructureProgressHandler.Code ? 1 : 0);
    FinishRequest();
    TRestructureReport report;
    RemoteRestructureReport = &report;
    try {
        SendRequest();
    } catch (...) {
        RemoteRestructureReport = nullptr;
        throw;
    }
    RemoteRestructureReport = nullptr;
    CheckReplyError();
    return report;
}

void TDataCursor::NoteRemoteLoss(TDataLossKind kind, const std::string& text, bool continueRun)
{
    if (!RemoteRestructureReport)
        return;
    std::vector<TDataLoss>& losses = RemoteRestructureReport->Losses;
    auto known = std::find_if(losses.begin(), losses.end(),
                              [&](const TDataLoss& loss) { return loss.Kind == kind && loss.Text == text; });
    if (known == losses.end())
        losses.push_back({kind, text, 1});
    else
        ++known->Count;
    if (!continueRun)
        RemoteRestructureReport->Stopped = true;
}

void TDataCursor::RemoteLoadTextParams()
{
    TDataSession& session = Directory.Session();
    StopWords.clear();
    SpaceChars = {};
    IncludeChars = {};
    if (session.ServerVersion() >= TextParamsVersion) {
        session.BeginHandleRequest(RequestTextIndexParams, RemoteHandle);
        FinishRequest();
        SendRequest();
        CheckReplyError();
        // Each word is an item of at least its length field: a count the
        // reply cannot hold is refused before anything is allocated.
        const int32_t count = session.ReadReplyValue<int32_t>();
        if (count < 0 || count > session.ReplyLength() / 4)
            session.RaiseDamagedReply();
        std::vector<std::string> words;
        std::vector<char> word(MaxStopWordLength);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t length = session.ReadReplyItem(word.data(), MaxStopWordLength);
            words.emplace_back(word.data(), static_cast<size_t>(length));
        }
        std::array<char, MaxCharSetText> set{};
        const int32_t spaceLength = session.ReadReplyItem(set.data(), MaxCharSetText);
        const TCharSet space = TextToCharSet(std::string(set.data(), static_cast<size_t>(spaceLength)));
        const int32_t includeLength = session.ReadReplyItem(set.data(), MaxCharSetText);
        const TCharSet include = TextToCharSet(std::string(set.data(), static_cast<size_t>(includeLength)));
        StopWords = std::move(words);
        SpaceChars = space;
        IncludeChars = include;
    }
    TextParamsChanged = false;
    TextParamsLoaded = true;
}

} // namespace tarn
