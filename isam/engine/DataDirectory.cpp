// The database directory: its identity and reference count, the list of
// shared open tables with their sharing rules, table names and temporary
// names, and transactions over all open tables.
#include "isam/engine/DataDirectory.h"

#include "isam/base/DiskFiles.h"
#include "isam/base/FileList.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/PathUtils.h"
#include "isam/base/StringUtils.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/TableReplacement.h"
#include "isam/engine/WorkTable.h"
#include "isam/base/EngineErrors.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarn {

const char* const MemoryDatabaseName = "Memory";

namespace {

constexpr uint32_t TempNameCounters = 65536;
// Closed tables kept per database: enough for the tables of a few
// statements that follow one another, little enough memory at the default
// record cache.
constexpr size_t KeptTableLimit = 8;
constexpr size_t TempNamePrefixDigits = 5;
// An emptied result keeps its files' length: only a small one stays as
// the spare, which the session holds in memory while it is idle.
constexpr int32_t SpareResultRecordLimit = 1000;
constexpr int64_t SpareResultByteLimit = 1 << 20;

// Table names compare trimmed, without regard to case, with ".DAT" ensured.
std::string TableKey(const std::string& name)
{
    std::string key = ReplaceFileExtension(TrimBlanks(name), DataFileExtension, DataFileExtension);
    for (char& c : key)
        c = static_cast<char>(UpperCaseChar1252(static_cast<uint8_t>(c)));
    return key;
}

bool IsUserCursor(bool querySource, bool resultCursor) { return querySource == resultCursor; }

// Tables by their names' key, made once by an open or a creation for all
// of its look-ups.
using TTableList = std::vector<std::unique_ptr<TDataTable>>;

TTableList::iterator FindByKey(TTableList& tables, const std::string& key, bool inMemory)
{
    return std::find_if(tables.begin(), tables.end(), [&](const std::unique_ptr<TDataTable>& table) {
        return table->InMemory == inMemory && table->Key() == key;
    });
}

TDataTable* ListedByKey(const TTableList& tables, const std::string& key, bool inMemory)
{
    for (const auto& table : tables)
        if (table->InMemory == inMemory && table->Key() == key)
            return table.get();
    return nullptr;
}

std::unique_ptr<TDataTable> TakeByKey(TTableList& kept, const std::string& key, bool inMemory)
{
    const auto entry = FindByKey(kept, key, inMemory);
    if (entry == kept.end())
        return nullptr;
    std::unique_ptr<TDataTable> table = std::move(*entry);
    kept.erase(entry);
    return table;
}

// Whether two checked definitions make the same files: a spare result
// made from one serves a result of the other emptied.
bool SameDefinition(const TTableDefinition& a, const TTableDefinition& b)
{
    if (a.LanguageId != b.LanguageId || a.SortId != b.SortId || a.UserMajorVersion != b.UserMajorVersion ||
        a.UserMinorVersion != b.UserMinorVersion || a.Encrypted != b.Encrypted || a.Password != b.Password ||
        a.Description != b.Description || a.BlobBlockSize != b.BlobBlockSize || a.IndexCount != b.IndexCount ||
        a.AllowNoPrimaryKey != b.AllowNoPrimaryKey || a.StopWords != b.StopWords || a.SpaceChars != b.SpaceChars ||
        a.IncludeChars != b.IncludeChars || a.Overwrite != b.Overwrite || a.LastAutoInc != b.LastAutoInc ||
        a.Fields.size() != b.Fields.size())
        return false;
    for (size_t i = 0; i < a.Fields.size(); ++i)
        if (std::memcmp(&a.Fields[i], &b.Fields[i], FieldDescriptorSize) != 0)
            return false;
    return std::memcmp(a.Indexes.data(), b.Indexes.data(), sizeof(a.Indexes)) == 0;
}

// Whether a table's files still have the structure its noted definition
// made: a caller holding a result may restructure it in place or change
// its header's texts, and a spare of another structure would answer the
// next result with it. Only definitions without any index are noted.
bool StructureHolds(TDataTable& table, const TTableDefinition& definition)
{
    const TDataFile& data = table.DataFile();
    const TIndexFile& index = table.IndexFile();
    if (data.GetFieldCount() != definition.Fields.size() || data.GetBlobFieldCount() != 0 ||
        data.IsEncrypted() || data.GetLanguageId() != definition.LanguageId ||
        data.GetSortId() != definition.SortId || data.GetUserMajorVersion() != definition.UserMajorVersion ||
        data.GetUserMinorVersion() != definition.UserMinorVersion || index.GetSecondaryIndexCount() != 0 ||
        !index.GetNoPrimaryKey() || index.GetDescriptor(TextIndexSlot).IndexFieldCount != 0 ||
        data.GetDescription() != definition.Description)
        return false;
    for (uint16_t position = 1; position <= definition.Fields.size(); ++position)
        if (std::memcmp(&data.GetDescriptor(position), &definition.Fields[position - 1u], FieldDescriptorSize) != 0)
            return false;
    return true;
}

} // namespace

TDataDirectory::TDataDirectory(TDataSession& session, const std::string& name, const std::string& path)
    : session_(session), name_(ToShortString(name)), path_(ToShortString(path))
{
}

TDataDirectory::~TDataDirectory()
{
    if (!session_.Remote()) {
        try {
            RollbackTransaction(true);
        } catch (...) {
            // The tables are freed below in any case.
        }
    }
    DropSpareResult();
    resultDefinitions_.clear();
    while (!tables_.empty())
        tables_.pop_back();
    kept_.clear();
}

bool TDataDirectory::IsMemory() const
{
    const std::string name = TrimBlanks(name_);
    return CompareTextWithLocale(0, 0, name.c_str(), MemoryDatabaseName, 0, true) == TCompareResult::cmpEqual;
}

void TDataDirectory::AddReference()
{
    if (referenceCount_ < INT16_MAX)
        ++referenceCount_;
}

void TDataDirectory::ReleaseReference()
{
    if (referenceCount_ > 0)
        --referenceCount_;
}

std::string TDataDirectory::GetDatabaseName() const
{
    return session_.Remote() || session_.ServerMode() ? name_ : path_;
}

void TDataDirectory::SendHandleRequest(int16_t code, std::initializer_list<uint8_t> flags) const
{
    session_.BeginHandleRequest(code, RemoteHandle);
    for (const uint8_t flag : flags)
        session_.AddRequestValue<uint8_t>(flag);
    session_.FinishRequest();
    session_.SendRequest();
    session_.CheckReplyError();
}

void TDataDirectory::GetTableNames(std::vector<std::string>& list) const
{
    list.clear();
    if (session_.Remote()) {
        SendHandleRequest(RequestGetTableNames, {});
        const int32_t count = session_.ReadReplyValue<int32_t>();
        if (count < 0)
            session_.RaiseDamagedReply();
        for (int32_t i = 0; i < count; ++i)
            list.push_back(session_.ReadReplyText());
        return;
    }
    ListFileNames(list, path_ + "*" + DataFileExtension, IsMemory(), false);
    // Work tables of optimise and restructure are no tables of the database.
    // (Nor is the spare result of the statements: its files are out of the
    // registry while it is spare.)
    std::erase_if(list, [](const std::string& name) { return IsWorkTableName(name); });
}

TDataTable* TDataDirectory::FindTable(const std::string& tableName, bool inMemory) const
{
    return ListedByKey(tables_, TableKey(tableName), inMemory);
}

bool TDataDirectory::TableExists(const std::string& tableName, bool inMemory) const
{
    if (FindTable(tableName, inMemory))
        return true;
    if (session_.Remote()) {
        session_.BeginHandleRequest(RequestTableExists, RemoteHandle);
        session_.AddRequestText(tableName);
        session_.AddRequestValue<uint8_t>(inMemory ? 1 : 0);
        session_.FinishRequest();
        session_.SendRequest();
        session_.CheckReplyError();
        return session_.ReadReplyValue<uint8_t>() != 0;
    }
    return EngineFileExists(path_ + ReplaceFileExtension(tableName, DataFileExtension, DataFileExtension), inMemory);
}

std::string TDataDirectory::MakeTempTableName(bool inMemory)
{
    // Asked once per thread, not at every statement's result table: the
    // number only spreads the names of threads apart, and the create or
    // the look that takes a name keeps it unique.
    thread_local const uint64_t threadId = static_cast<uint64_t>(std::llabs(static_cast<long long>(gettid())));
    return MakeTempTableNameFor(threadId, inMemory);
}

std::string TDataDirectory::MakeTempTableNameFor(uint64_t threadId, bool inMemory)
{
    const std::string prefix = std::to_string(threadId).substr(0, TempNamePrefixDigits);
    // The spare result's name first, while no one took it meanwhile: a
    // result of its definition takes the spare.
    if (spareResult_ && inMemory && spareResult_->Key().compare(0, prefix.size(), prefix) == 0 &&
        !ListedByKey(tables_, spareResult_->Key(), inMemory) && !EngineFileExists(path_ + spareResult_->Key(), true))
        return spareResult_->Key();
    for (uint32_t counter = 0; counter < TempNameCounters; ++counter) {
        // Digits and the data file's extension: the candidate is its own
        // key and its data file's name.
        const std::string candidate = prefix + std::to_string(counter) + DataFileExtension;
        if (session_.Remote()) {
            if (!TableExists(candidate, inMemory))
                return candidate;
            continue;
        }
        if (ListedByKey(tables_, candidate, inMemory))
            continue;
        if (inMemory) {
            if (!EngineFileExists(path_ + candidate, inMemory))
                return candidate;
            continue;
        }
        // The exclusive create below is the test on disk (its name matched
        // without regard to case as every open matches it).
        // Made exclusively, the .DAT is ours: another process testing the
        // same name finds it taken. Creating the table later replaces it.
        const int fd = open(NativeFileName(path_ + candidate).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return candidate;
        }
        if (errno != EEXIST) {
            SetLastOSError(errno);
            RaiseEngineError(TARN_OSEACCES, EngineErrorContext{.Database = GetDatabaseName(), .Table = candidate});
        }
    }
    RaiseEngineError(TARN_TABLEEXISTS,
                     EngineErrorContext{.Database = GetDatabaseName(), .Table = prefix + DataFileExtension});
}

bool TDataDirectory::IsTableNamePlaceholder(const std::string& tableName, bool inMemory) const
{
    if (inMemory || session_.Remote() || FindTable(tableName, inMemory))
        return false;
    struct stat st {};
    const std::string name =
        NativeFileName(path_ + ReplaceFileExtension(tableName, DataFileExtension, DataFileExtension));
    return lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

TDataTable* TDataDirectory::IdleOrNewTable(const std::string& tableName, bool inMemory,
                                           std::unique_ptr<TDataTable>& made)
{
    // The files are about to be made, moved or removed: what was kept of
    // them goes.
    std::string key = TableKey(tableName);
    TakeByKey(kept_, key, inMemory);
    if (spareResult_ && IsSpareResultKey(key, inMemory))
        DropSpareResult();
    if (TDataTable* listed = ListedByKey(tables_, key, inMemory)) {
        if (listed->OpenCount() > 0 || listed->InTransaction())
            return nullptr;
        return listed;
    }
    made = std::make_unique<TDataTable>(*this);
    made->SetName(TrimBlanks(tableName), std::move(key));
    made->InMemory = inMemory;
    return made.get();
}

void TDataDirectory::FreeTable(TDataTable* table)
{
    ForgetResultDefinition(table);
    std::erase_if(tables_, [table](const std::unique_ptr<TDataTable>& entry) { return entry.get() == table; });
}

void TDataDirectory::KeepClosedTable(std::unique_ptr<TDataTable> table)
{
    if (kept_.size() >= KeptTableLimit)
        kept_.erase(kept_.begin());
    kept_.push_back(std::move(table));
}

bool TDataDirectory::IsSpareResultKey(const std::string& key, bool inMemory) const
{
    return spareResult_ && spareResult_->InMemory == inMemory && spareResult_->Key() == key;
}

std::string TDataDirectory::SpareResultName() const { return spareResult_ ? spareResult_->Key() : std::string(); }

void TDataDirectory::DropSpareResult() noexcept
{
    // Its last use goes: its handlers' closes find nothing in the registry,
    // and the withdrawn files go after them.
    spareResult_.reset();
    spareFiles_.clear();
}

bool TDataDirectory::TakeSpareResult()
{
    // Back in the registry under its names, unless someone made a file of
    // one of them meanwhile: then it goes.
    if (!EngineFileList().Restore(spareFiles_)) {
        DropSpareResult();
        return false;
    }
    tables_.push_back(std::move(spareResult_));
    return true;
}

void TDataDirectory::ForgetResultDefinition(const TDataTable* table) noexcept
{
    std::erase_if(resultDefinitions_, [table](const TResultDefinition& entry) { return entry.Table == table; });
}

void TDataDirectory::NoteResultDefinition(TDataTable* table, const TTableDefinition& definition)
{
    // Only a result without any index or counter: the spare keeps the
    // structure its definition made and no value of a counter.
    if (session_.Remote() || !table || !table->InMemory || !table->Temporary || !table->Exclusive ||
        definition.Encrypted || definition.IndexCount != 0 || definition.LastAutoInc != 0 ||
        std::any_of(definition.Indexes.begin(), definition.Indexes.end(),
                    [](const TIndexDescriptor& index) { return index.IndexFieldCount != 0; }))
        return;
    // The spare's own definition serves again when it was taken.
    std::unique_ptr<TTableDefinition> kept;
    if (spareDefinition_ && !spareResult_ && SameDefinition(*spareDefinition_, definition))
        kept = std::move(spareDefinition_);
    else
        kept = std::make_unique<TTableDefinition>(definition);
    for (TResultDefinition& entry : resultDefinitions_)
        if (entry.Table == table) {
            entry.Definition = std::move(kept);
            return;
        }
    resultDefinitions_.push_back({table, std::move(kept)});
}

bool TDataDirectory::KeepAsSpareResult(TDataTable* table)
{
    const auto note = std::find_if(resultDefinitions_.begin(), resultDefinitions_.end(),
                                   [table](const TResultDefinition& entry) { return entry.Table == table; });
    if (note == resultDefinitions_.end())
        return false;
    // The last use of a result this session alone holds, its files open,
    // nothing of a transaction or of a change in them.
    if (session_.Remote() || inTransaction_ || !table->InMemory || !table->Temporary || !table->Exclusive ||
        table->OpenCount() != 1 || table->UserCursorCount() != 0 || table->InTransaction() || !table->FilesOpen() ||
        table->ChangeJournalOpen() || table->HasBlobFields() || table->BlobFile().IsOpen ||
        table->DataFile().GetRecordCount() > SpareResultRecordLimit || !table->DataFile().IsOpen ||
        !table->IndexFile().IsOpen || !StructureHolds(*table, *note->Definition))
        return false;
    TAbstractFile* dataFile = table->DataFile().SharedFile;
    TAbstractFile* indexFile = table->IndexFile().SharedFile;
    // Its files this session alone has open, once each.
    if (!dataFile || !indexFile || dataFile == indexFile || !dataFile->IsMemoryFile() ||
        !indexFile->IsMemoryFile() || dataFile->OpenerCount() != 1 || indexFile->OpenerCount() != 1 ||
        dataFile->GetSize() + indexFile->GetSize() > SpareResultByteLimit)
        return false;
    const auto found = std::find_if(tables_.begin(), tables_.end(),
                                    [table](const std::unique_ptr<TDataTable>& entry) { return entry.get() == table; });
    if (found == tables_.end())
        return false;
    try {
        // As a statement run again empties its result.
        table->EmptyFiles();
    } catch (...) {
        return false;
    }
    DropSpareResult();
    // Out of the registry: the spare is no file of the memory database
    // while it is spare. Both files or none.
    if (!EngineFileList().Withdraw({dataFile, indexFile}, spareFiles_))
        return false;
    spareDefinition_ = std::move(note->Definition);
    resultDefinitions_.erase(note);
    spareResult_ = std::move(*found);
    tables_.erase(found);
    return true;
}

int32_t TDataDirectory::CreateTableFiles(const std::string& tableName, const TTableDefinition& definition,
                                         bool exclusive, bool inMemory, bool temporary, TDataTable*& table)
{
    table = nullptr;
    if (spareResult_ && inMemory && temporary && exclusive && IsSpareResultKey(TableKey(tableName), inMemory) &&
        spareDefinition_ && SameDefinition(*spareDefinition_, definition)) {
        // Emptied at its last close, with one open use: as the files
        // CreateFiles would make and leave open.
        TDataTable* spare = spareResult_.get();
        if (!TakeSpareResult()) {
            // Another session made a file of its name after it was
            // handed out: the name is in use, as it would be for a
            // result made anew.
            return -TARN_OSEACCES;
        }
        table = spare;
        ++resultTablesReused_;
        return 0;
    }
    if (inMemory && temporary)
        ++resultTablesMade_;
    std::unique_ptr<TDataTable> made;
    TDataTable* target = IdleOrNewTable(tableName, inMemory, made);
    if (!target)
        return -TARN_OSEACCES;
    // A definition noted for an earlier use of the entry is not this one's.
    ForgetResultDefinition(target);
    target->Exclusive = exclusive;
    target->InMemory = inMemory;
    target->Temporary = temporary;
    target->CreateFiles(definition);
    if (made)
        tables_.push_back(std::move(made));
    table = target;
    return 0;
}

int32_t TDataDirectory::OpenTable(const std::string& tableName, TDataTable*& table, const TTableOpenFlags& flags)
{
    table = nullptr;
    const bool userCursor = IsUserCursor(flags.QuerySource, flags.ResultCursor);
    std::string key = TableKey(tableName);
    if (spareResult_ && IsSpareResultKey(key, flags.InMemory))
        DropSpareResult();
    TDataTable* listed = ListedByKey(tables_, key, flags.InMemory);
    if (listed && (listed->OpenCount() > 0 || listed->InTransaction())) {
        // A table kept only by a running transaction has no users and
        // reopens in any mode.
        if ((listed->Exclusive || flags.Exclusive) && listed->OpenCount() > 0 && !flags.ExclusiveClone)
            return -TARN_OSEACCES;
        listed->OpenFiles();
        if (userCursor)
            listed->AddUserCursor();
        table = listed;
        return 0;
    }
    // A process that ended while putting a rebuilt copy in the table's place
    // left a mark; its moves are finished before the files are read.
    const std::string plainName = TrimBlanks(tableName);
    if (!flags.InMemory && !session_.Remote() && !NameHasPath(plainName))
        FinishInterruptedReplacement(path_, ReplaceFileExtension(plainName, DataFileExtension, ""));
    std::unique_ptr<TDataTable> made;
    TDataTable* target = listed;
    if (!target) {
        made = TakeByKey(kept_, key, flags.InMemory);
        // A kept table serves an open that asks for what it was kept with
        // (shared, not temporary); its files are still checked at the open.
        if (made && (flags.Exclusive || flags.TemporaryResult))
            made.reset();
        if (!made) {
            made = std::make_unique<TDataTable>(*this);
            made->SetName(TrimBlanks(tableName), std::move(key));
            made->InMemory = flags.InMemory;
        }
        target = made.get();
    }
    target->Exclusive = flags.Exclusive;
    target->Temporary = flags.TemporaryResult;
    try {
        target->OpenFiles();
        try {
            if (inTransaction_)
                target->StartTransaction();
        } catch (...) {
            target->CloseFiles(true);
            throw;
        }
    } catch (...) {
        // An idle table that failed to open is not kept.
        if (!made)
            FreeTable(target);
        throw;
    }
    if (userCursor)
        target->AddUserCursor();
    if (made)
        tables_.push_back(std::move(made));
    table = target;
    return 0;
}

int32_t TDataDirectory::CloseTable(TDataTable* table, bool discard, bool querySource, bool resultCursor)
{
    const auto found = std::find_if(tables_.begin(), tables_.end(),
                                    [table](const std::unique_ptr<TDataTable>& entry) { return entry.get() == table; });
    if (found == tables_.end())
        return -TARN_OSENOENT;
    if (discard && !resultDefinitions_.empty() && KeepAsSpareResult(table))
        return 0;
    std::exception_ptr failure;
    if (table->OpenCount() > 0) {
        try {
            table->CloseFiles(discard);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (table->OpenCount() == 0 && !table->InTransaction()) {
        ForgetResultDefinition(table);
        std::unique_ptr<TDataTable> closed = std::move(*found);
        tables_.erase(found);
        if (closed->ContentsKept() && !closed->FilesOpen())
            KeepClosedTable(std::move(closed));
    } else if (IsUserCursor(querySource, resultCursor))
        table->RemoveUserCursor();
    if (failure)
        std::rethrow_exception(failure);
    return 0;
}

int32_t TDataDirectory::RenameTableFiles(const std::string& tableName, const std::string& newName, bool inMemory,
                                         bool backup)
{
    std::unique_ptr<TDataTable> made;
    TDataTable* target = IdleOrNewTable(tableName, inMemory, made);
    if (!target)
        return -TARN_OSEACCES;
    target->InMemory = inMemory;
    target->RenameFiles(newName, backup);
    // The idle entry named the old files; it goes with them.
    if (!made)
        FreeTable(target);
    return 0;
}

int32_t TDataDirectory::DeleteTableFiles(const std::string& tableName, bool inMemory)
{
    std::unique_ptr<TDataTable> made;
    TDataTable* target = IdleOrNewTable(tableName, inMemory, made);
    if (!target)
        return -TARN_OSEACCES;
    target->InMemory = inMemory;
    target->DeleteFiles();
    if (!made)
        FreeTable(target);
    return 0;
}

void TDataDirectory::BeginTransaction(bool noServerRequest)
{
    if (inTransaction_)
        return;
    if (session_.Remote() && !noServerRequest)
        SendHandleRequest(RequestStartTxn, {});
    rollbackOnlyFailure_ = nullptr;
    try {
        for (const auto& table : tables_)
            table->StartTransaction();
    } catch (...) {
        for (const auto& table : tables_) {
            try {
                table->RollbackTransaction();
            } catch (...) {
                // The first failure is the one reported.
            }
        }
        throw;
    }
    inTransaction_ = true;
}

void TDataDirectory::CommitTransaction(bool endTransaction, bool flush, bool noServerRequest)
{
    if (session_.Remote() && !noServerRequest)
        SendHandleRequest(RequestCommitTxn, {static_cast<uint8_t>(endTransaction), static_cast<uint8_t>(flush)});
    if (rollbackOnlyFailure_) {
        const std::exception_ptr failed = rollbackOnlyFailure_;
        RollbackTransaction(noServerRequest);
        std::rethrow_exception(failed);
    }
    std::exception_ptr failure;
    try {
        for (auto it = tables_.rbegin(); it != tables_.rend(); ++it)
            (*it)->PrepareCommit();
        for (auto it = tables_.rbegin(); it != tables_.rend(); ++it)
            (*it)->WriteTransaction(endTransaction, flush);
    } catch (...) {
        failure = std::current_exception();
    }
    // Every table ends (or continues) its transaction whatever failed.
    for (size_t i = tables_.size(); i-- > 0;) {
        TDataTable* table = tables_[i].get();
        try {
            table->EndTransaction(endTransaction);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        if (table->OpenCount() == 0) {
            try {
                FreeTable(table);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
    }
    inTransaction_ = false;
    if (failure)
        std::rethrow_exception(failure);
}

void TDataDirectory::RollbackTransaction(bool noServerRequest)
{
    if (session_.Remote() && !noServerRequest)
        SendHandleRequest(RequestRollbackTxn, {});
    std::exception_ptr failure;
    for (size_t i = tables_.size(); i-- > 0;) {
        TDataTable* table = tables_[i].get();
        try {
            table->RollbackTransaction();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        if (table->OpenCount() == 0)
            FreeTable(table);
    }
    inTransaction_ = false;
    rollbackOnlyFailure_ = nullptr;
    if (failure)
        std::rethrow_exception(failure);
}

void TDataDirectory::MarkRollbackOnly(std::exception_ptr failure)
{
    if (inTransaction_ && !rollbackOnlyFailure_)
        rollbackOnlyFailure_ = std::move(failure);
}


void TDataDirectory::TakeSavePoint()
{
    if (!inTransaction_ || session_.Remote())
        return;
    savedRollbackOnly_ = rollbackOnlyFailure_;
    for (const auto& table : tables_)
        table->TakeSavePoint();
}

void TDataDirectory::RollBackToSavePoint()
{
    if (!inTransaction_ || session_.Remote())
        return;
    for (const auto& table : tables_)
        table->RollBackToSavePoint();
    // A change that failed half-way is undone with the rest: the
    // transaction may commit again.
    rollbackOnlyFailure_ = savedRollbackOnly_;
    savedRollbackOnly_ = nullptr;
}

void TDataDirectory::DropSavePoint()
{
    for (const auto& table : tables_)
        table->DropSavePoint();
    savedRollbackOnly_ = nullptr;
}

} // namespace tarn
