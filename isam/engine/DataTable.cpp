// The shared open table: its files' life cycle, names and backups, the record
// and file-level locks with their retries, change detection and the per-table
// steps of transactions.
#include "isam/engine/DataTable.h"

#include "isam/base/DiskFiles.h"
#include "isam/base/FileList.h"
#include "isam/base/PathUtils.h"
#include "isam/base/PhysicalFile.h"
#include "isam/base/StringUtils.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/LockWait.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/ETarnEngineError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace tarn {

namespace {

constexpr int32_t InitialBitmapRecords = 8192;
// The lock sets grow by this many records at a time: an append asks for one
// record more at every lock, unlock and check, and a set resized each time
// costs every append three resizes.
constexpr int32_t BitmapGrowthRecords = 8192;

std::string FolderOf(const std::string& name)
{
    const size_t separator = name.find_last_of("\\/:");
    return separator == std::string::npos ? std::string() : name.substr(0, separator + 1);
}

// Folders compare by their text with either separator and without a trailing one.
std::string FolderKey(const std::string& folder)
{
    std::string key = TrimBlanks(folder);
    for (char& c : key)
        if (c == '\\')
            c = '/';
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

} // namespace

TDataTable::TDataTable(TDataDirectory& directory)
    : directory_(directory),
      dataFile_(std::make_unique<TDataFile>(this)),
      indexFile_(std::make_unique<TIndexFile>(this)),
      blobFile_(std::make_unique<TBlobFile>(this))
{
    lockedRecords_.SetSize(InitialBitmapRecords);
    heldRecords_.SetSize(InitialBitmapRecords);
    heldBackReleases_.SetSize(InitialBitmapRecords);
}

TDataTable::~TDataTable()
{
    try {
        if (inTransaction_) {
            inTransaction_ = false;
            if (transactionLockHeld_)
                EndTransactionLock();
        }
        if (openCount_ > 1)
            openCount_ = 1;
        CloseFiles(true);
    } catch (...) {
        // A destructor cannot report: the files close in any case.
        AbandonFiles();
    }
}

TDataSession& TDataTable::GetSession() { return directory_.Session(); }

bool TDataTable::HasPrimaryIndex() { return !indexFile_->GetNoPrimaryKey(); }

void TDataTable::SetRecordCount(int32_t count) { indexFile_->SetRecordCount(count); }

std::string TDataTable::GetDatabaseText() { return directory_.GetDatabaseName(); }

bool TDataTable::IsRemote() const { return directory_.Session().Remote(); }

std::string TDataTable::GetDatabaseName() const { return directory_.GetDatabaseName(); }

void TDataTable::RaiseTableError(uint16_t code) const
{
    RaiseEngineError(code, EngineErrorContext{.Database = GetDatabaseName(), .Table = name_});
}

bool TDataTable::BlobFileInUse() const { return HasBlobFields() && blobFile_->IsOpen; }

bool TDataTable::FreeBlobChain(TFileCursor* cursor, int32_t& firstBlock, int32_t blobId, bool repair)
{
    if (!BlobFileInUse())
        return true;
    return blobFile_->FreeBlobChain(cursor, firstBlock, blobId, repair);
}

namespace {

std::atomic<uint64_t> structureChecks{0};
std::atomic<uint64_t> indexCountChecks{0};

} // namespace

TTableOpenChecks TableOpenChecks()
{
    return {structureChecks.load(std::memory_order_relaxed), indexCountChecks.load(std::memory_order_relaxed)};
}

void TDataTable::VerifyStructure()
{
    structureChecks.fetch_add(1, std::memory_order_relaxed);
    dataFile_->VerifyStructure();
    if (!indexRecreated_) {
        std::vector<TFieldDescriptor> fields;
        for (uint16_t n = 1; n <= dataFile_->GetFieldCount(); ++n)
            fields.push_back(dataFile_->GetDescriptor(n));
        indexFile_->ValidateHeader(fields);
    }
    if (HasBlobFields())
        blobFile_->VerifyHeader();
}

void TDataTable::CheckIndexCounts()
{
    if (!indexRecreated_ && !IsRemote()) {
        indexCountChecks.fetch_add(1, std::memory_order_relaxed);
        indexFile_->CheckCounts(dataFile_->GetRecordCount());
    }
}

void TDataTable::CheckVersions()
{
    dataFile_->CheckVersion();
    if (!indexRecreated_)
        indexFile_->CheckVersion();
    if (HasBlobFields())
        blobFile_->CheckVersion();
}

// File names.

std::string TDataTable::DataFileName() const
{
    return directory_.Path() + ReplaceFileExtension(name_, DataFileExtension, DataFileExtension);
}

std::string TDataTable::FileNameFor(const std::string& extension) const
{
    return ReplaceFileExtension(DataFileName(), DataFileExtension, extension);
}

void TDataTable::SetFileSettings(TFileHandler& file) const
{
    file.Exclusive = Exclusive;
    file.InMemory = InMemory;
    file.Temporary = Temporary;
}

void TDataTable::SetFileNames()
{
    // Every open names the three files: the data file's name is made once
    // per folder and table name, and the others from it.
    if (namedFolder_ != directory_.Path() || namedTable_ != name_ || dataFileName_.empty()) {
        dataFileName_ = DataFileName();
        indexFileName_ = ReplaceFileExtension(dataFileName_, DataFileExtension, IndexFileExtension);
        blobFileName_ = ReplaceFileExtension(dataFileName_, DataFileExtension, BlobFileExtension);
        namedFolder_ = directory_.Path();
        namedTable_ = name_;
    }
    indexFile_->FileName = indexFileName_;
    blobFile_->FileName = blobFileName_;
    dataFile_->FileName = dataFileName_;
    SetFileSettings(*dataFile_);
    SetFileSettings(*indexFile_);
    SetFileSettings(*blobFile_);
}

// Life cycle.

void TDataTable::OpenFiles()
{
    ++openCount_;
    if (filesOpen_)
        return;
    if (IsRemote()) {
        filesOpen_ = true;
        return;
    }
    indexRecreated_ = false;
    filesOpen_ = true;
    contentsKept_ = false;
    SetFileNames();
    try {
        dataFile_->Open();
        indexFile_->SetEncrypted(dataFile_->IsEncrypted());
        try {
            indexFile_->Open();
        } catch (const ETarnEngineError& error) {
            if (error.ErrorCode != TARN_OSENOENT)
                throw;
            indexRecreated_ = true;
            indexFile_->CreateNew();
            indexFile_->WriteHeader(true);
            indexFile_->Close();
            indexFile_->Open();
        }
        if (HasBlobFields()) {
            blobFile_->SetBlockSize(dataFile_->GetHeader().BlobBlockSize);
            blobFile_->SetEncrypted(dataFile_->IsEncrypted());
            blobFile_->Open();
        }
        readOnly_ = dataFile_->ReadOnly || indexFile_->ReadOnly || (blobFile_->IsOpen && blobFile_->ReadOnly);
        readOnlyFiles_ = dataFile_->ReadOnlyAttribute || indexFile_->ReadOnlyAttribute ||
                         (blobFile_->IsOpen && blobFile_->ReadOnlyAttribute);
        readOnly_ = readOnly_ || readOnlyFiles_;
        readLock_ = {};
        statementReadLock_ = {};
        WatchWrites(true);
    } catch (...) {
        AbandonFiles();
        throw;
    }
}

void TDataTable::AbandonFiles()
{
    WatchWrites(false);
    blobFile_->Close();
    indexFile_->Close();
    dataFile_->Close();
    openCount_ = 0;
    filesOpen_ = false;
    indexRecreated_ = false;
    written_ = false;
    readLock_ = {};
    statementReadLock_ = {};
    writeLockHeld_ = false;
    writeLockDeferred_ = false;
    spans_.clear();
    coverRefused_ = false;
}

void TDataTable::CloseFiles(bool discard)
{
    if (!filesOpen_)
        return;
    if (openCount_ > 0)
        --openCount_;
    if (openCount_ > 0 || inTransaction_)
        return;
    if (!journalOpen_)
        commitJournal_.Discard();
    if (IsRemote()) {
        lockedRecords_.ClearAll();
        heldRecords_.ClearAll();
        heldBackReleases_.ClearAll();
        filesOpen_ = false;
        return;
    }
    // The files close even when writing the last changes fails; the
    // failure is reported once they are closed.
    std::exception_ptr failure;
    try {
        if (Exclusive && !readOnly_) {
            if (Temporary && discard)
                DropBuffers(false, false);
            else
                WriteBuffers(true, false, false, false, false);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        ReleaseAllLocks();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    contentsKept_ = !failure && MayKeepContents();
    CloseOpenFiles(contentsKept_);
    if (failure)
        std::rethrow_exception(failure);
}

bool TDataTable::MayKeepContents() const
{
    // Only what was read is kept: a table this session wrote, made or
    // holds alone, and one of memory, are opened afresh as before.
    return !IsRemote() && !InMemory && !Temporary && !Exclusive && !written_ && !indexRecreated_ &&
           !journalOpen_ && !HasBlobFields() && !blobFile_->IsOpen && dataFile_->IsOpen && indexFile_->IsOpen;
}

void TDataTable::ReleaseAllLocks()
{
    std::exception_ptr failure;
    auto attempt = [&failure](auto step) {
        try {
            step();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    if (dataFile_->IsOpen) {
        attempt([this] { ReleaseSpans(false); });
        int32_t recordNo = 0, counter = 0;
        while (lockedRecords_.FindNextSet(recordNo, 1, counter))
            if (!dataFile_->UnlockRecord(recordNo))
                dataFile_->UnlockRecordPart(recordNo, recordNo);
    }
    spans_.clear();
    coverRefused_ = false;
    lockedRecords_.ClearAll();
    lowestLocked_ = INT32_MAX;
    highestLocked_ = 0;
    heldRecords_.ClearAll();
    heldBackReleases_.ClearAll();
    attempt([this] { EndStatementReadLock(); });
    attempt([this] { EndReadLock(); });
    attempt([this] { EndWriteLock(); });
    if (transactionLockHeld_) {
        transactionLockHeld_ = false;
        if (!Exclusive && dataFile_->IsOpen)
            dataFile_->UnlockHeader();
    }
    readLock_ = {};
    statementReadLock_ = {};
    if (failure)
        std::rethrow_exception(failure);
}

void TDataTable::CloseOpenFiles(bool keepContents)
{
    WatchWrites(false);
    if (keepContents) {
        indexFile_->CloseKeepingPages();
        dataFile_->CloseKeepingRecords();
        // The next open starts as a new table's would, but for what the
        // files kept.
        userCursorCount_ = 0;
        unlockedReads_ = 0;
        sectionLocked_ = false;
        savePoint_.reset();
        savePointSet_ = false;
    } else {
        indexFile_->Close();
        if (HasBlobFields() || blobFile_->IsOpen)
            blobFile_->Close();
        dataFile_->Close();
    }
    indexRecreated_ = false;
    written_ = false;
    filesOpen_ = false;
}

void TDataTable::CreateFiles(const TTableDefinition& definition)
{
    ++openCount_;
    filesOpen_ = true;
    if (IsRemote())
        return;
    SetFileNames();
    try {
        const auto fieldCount = static_cast<uint16_t>(definition.Fields.size());
        dataFile_->CreateDataFile(definition.LanguageId, definition.SortId, definition.UserMajorVersion,
                                  definition.UserMinorVersion, definition.Encrypted, definition.Password,
                                  definition.Description, definition.BlobBlockSize, fieldCount,
                                  definition.Fields.data());
        if (definition.LastAutoInc != 0)
            dataFile_->SetLastAutoInc(definition.LastAutoInc);
        indexFile_->SetEncrypted(definition.Encrypted);
        indexFile_->CreateNew();
        indexFile_->SetPrimaryIndex(definition.Indexes[PrimaryIndexSlot], definition.Fields);
        for (int slot = 1; slot <= definition.IndexCount; ++slot) {
            TIndexDescriptor secondary = definition.Indexes[slot];
            secondary.Temporary = 0;
            indexFile_->AddIndex(secondary, definition.Fields);
        }
        // The text index keeps its fixed name and compression; the
        // definition gives its fields.
        TIndexDescriptor text = definition.Indexes[TextIndexSlot];
        text.Name.Set(TextIndexName);
        text.KeyLength = TextKeyLength;
        text.Compression = static_cast<uint8_t>(TKeyCompression::kcBoth);
        text.Temporary = 0;
        indexFile_->ReplaceDescriptor(TextIndexSlot, text);
        if (HasBlobFields()) {
            blobFile_->SetBlockSize(dataFile_->GetBlobBlockSize());
            blobFile_->SetEncrypted(definition.Encrypted);
            blobFile_->CreateNew();
        } else if (blobFile_->Exists()) {
            // A table replaced by one without blob fields leaves no blob
            // file of the old one beside it.
            blobFile_->Delete();
        }
        readOnly_ = readOnlyFiles_ = false;
        // Written at once, so the files are a valid table from here on,
        // whatever becomes of the cursor that made them.
        WriteBuffers(false, true, false, true, true);
        WatchWrites(true);
    } catch (...) {
        AbandonFiles();
        throw;
    }
}

void TDataTable::DeleteCreatedFilesAtClose()
{
    if (IsRemote() || InMemory)
        return;
    for (TFileHandler* file : {static_cast<TFileHandler*>(dataFile_.get()), static_cast<TFileHandler*>(indexFile_.get()),
                               static_cast<TFileHandler*>(blobFile_.get())})
        if (file->IsOpen)
            if (auto* physical = dynamic_cast<TPhysicalFile*>(file->SharedFile))
                DeleteDiskFileAtClose(physical->Handle);
}

void TDataTable::DeleteFiles()
{
    if (IsRemote())
        return;
    SetFileNames();
    dataFile_->Delete();
    // A table whose index file was lost still goes entirely.
    if (indexFile_->Exists())
        indexFile_->Delete();
    if (blobFile_->Exists())
        blobFile_->Delete();
}

void TDataTable::RenameFiles(const std::string& newName, bool backup)
{
    if (IsRemote())
        return;
    SetFileNames();
    if (NameHasPath(newName) && FolderKey(FolderOf(newName)) != FolderKey(directory_.Path()))
        RaiseTableError(TARN_OSEACCES);
    const std::string target = NameHasPath(newName) || InMemory ? newName : directory_.Path() + newName;
    struct TStep {
        TFileHandler* File;
        const char* Extension;
        const char* BackupExtension;
    };
    const TStep steps[] = {{dataFile_.get(), DataFileExtension, DataBackupExtension},
                           {indexFile_.get(), IndexFileExtension, IndexBackupExtension},
                           {blobFile_.get(), BlobFileExtension, BlobBackupExtension}};
    for (const TStep& step : steps) {
        std::string targetName;
        if (backup) {
            targetName = ReplaceFileExtension(target, DataFileExtension, step.BackupExtension);
            if (!InMemory && EngineFileExists(targetName, false))
                EngineFileList().Delete(targetName, false);
        } else {
            targetName = ReplaceFileExtension(target, DataFileExtension, step.Extension);
        }
        if (step.File->Exists())
            step.File->Rename(targetName);
    }
}

void TDataTable::EmptyFiles()
{
    // A statement's unnamed result table is this session's alone and its
    // files go when it closes: a statement run again empties it through the
    // headers, keeping the files' length, instead of cutting three files on
    // every run. Every record, page and block below the emptied headers'
    // ends is appended (written before it is read) before it is read again.
    const bool cutFiles = !Temporary;
    dataFile_->EmptyFile(cutFiles);
    // The emptied headers give the trees no page: the cached ones go here,
    // and the drop of the other buffers below leaves the index file's cache
    // alone instead of walking its slots a second time.
    indexFile_->EmptyIndexes(cutFiles);
    if (BlobFileInUse())
        blobFile_->EmptyFile(cutFiles);
    DropBuffers(true, false, false);
}

void TDataTable::BackupIndexFile()
{
    WriteBuffers(false, false, false, false, false);
    indexFile_->CopyTo(directory_.Path() + ReplaceFileExtension(name_, DataFileExtension, IndexBackupExtension),
                       false, nullptr, nullptr, 0);
}

void TDataTable::FinishIndexBackup(bool keepNew, bool deleteBackup)
{
    const std::string backupName =
        directory_.Path() + ReplaceFileExtension(name_, DataFileExtension, IndexBackupExtension);
    if (!keepNew) {
        indexFile_->CopyFrom(backupName, false, nullptr, nullptr, 0);
        indexFile_->DropPages(false);
        indexFile_->ReadHeader();
    }
    if (deleteBackup && EngineFileExists(backupName, InMemory)) {
        TFileHandler backupFile;
        backupFile.FileName = backupName;
        backupFile.InMemory = InMemory;
        backupFile.Delete();
    }
}

void TDataTable::AddUserCursor()
{
    if (userCursorCount_ < INT16_MAX)
        ++userCursorCount_;
}

void TDataTable::RemoveUserCursor()
{
    if (userCursorCount_ > 0)
        --userCursorCount_;
}

// Record locks.

void TDataTable::SizeBitmaps(int32_t recordNo)
{
    int32_t size = dataFile_->IsOpen ? dataFile_->GetRecordCount() + 1 : 0;
    if (recordNo > size)
        size = recordNo;
    // The sets never shrink below a record they hold.
    if (size <= lockedRecords_.RecordCount)
        return;
    size = static_cast<int32_t>(std::min<int64_t>(
        (int64_t{size} + BitmapGrowthRecords - 1) / BitmapGrowthRecords * BitmapGrowthRecords, INT32_MAX));
    lockedRecords_.SetSize(size);
    heldRecords_.SetSize(size);
    heldBackReleases_.SetSize(size);
}

bool TDataTable::LockRecord(int32_t recordNo)
{
    if (Exclusive || readOnlyFiles_)
        return false;
    if (recordNo <= 0)
        RaiseTableError(TARN_RECLOCKFAILED);
    SizeBitmaps(recordNo);
    if (transactionLockHeld_ && lockedRecords_.IsBitSet(recordNo))
        return false;
    if (IsRemote() || InSpans(recordNo) || ReserveAppendedRecords(recordNo)) {
        NoteLocked(recordNo);
        lockedRecords_.SetBit(recordNo);
        heldBackReleases_.ClearBit(recordNo);
        return false;
    }
    const TDataSession& session = GetSession();
    bool changed = false;
    if (!session.StrictChangeDetection())
        changed = BeginReadLock();
    int attempts = 0;
    TLockWait wait(dataFile_->FileName);
    for (;;) {
        if (dataFile_->LockRecord(recordNo)) {
            NoteLocked(recordNo);
            lockedRecords_.SetBit(recordNo);
            heldBackReleases_.ClearBit(recordNo);
            return changed;
        }
        EndReadLock();
        if (++attempts > session.LockRetryCount())
            RaiseTableError(TARN_RECLOCKFAILED);
        std::this_thread::sleep_for(std::chrono::milliseconds(session.LockWaitTime()));
        wait.Paused();
        if (!changed)
            changed = BeginReadLock();
    }
}

int32_t TDataTable::FreeRecordsEnd(int32_t first, int32_t last)
{
    for (const TRecordSpan& span : spans_) {
        if (span.First <= first && first <= span.Last)
            return first - 1;
        if (span.First > first)
            last = std::min(last, span.First - 1);
    }
    SizeBitmaps(last);
    if (const int32_t locked = lockedRecords_.FirstSetWithin(first, last))
        last = locked - 1;
    return last;
}

int32_t TDataTable::LockRecordRun(int32_t first, int32_t last)
{
    if (Exclusive || readOnlyFiles_ || IsRemote() || !inTransaction_ || !transactionLockHeld_ || first <= 0 ||
        last > MaxRecordCount)
        return 0;
    last = FreeRecordsEnd(first, last);
    if (last <= first || !dataFile_->LockRecordRange(first, last))
        return 0;
    NoteLocked(first, last);
    lockedRecords_.SetRange(first, last);
    heldBackReleases_.SetRange(first, last);
    return last;
}

bool TDataTable::MayCoverRecords() const
{
    return !coverRefused_ && !Exclusive && !readOnlyFiles_ && !IsRemote() && inTransaction_ && transactionLockHeld_;
}

int32_t TDataTable::CoverRecords(int32_t first, int32_t last)
{
    if (!MayCoverRecords() || first <= 0 || last > MaxRecordCount)
        return 0;
    last = FreeRecordsEnd(first, last);
    if (last <= first)
        return 0;
    if (!dataFile_->LockRecordRange(first, last)) {
        // Another opener holds a record of the range: the statement goes
        // on record by record, without asking again for every row.
        coverRefused_ = true;
        return 0;
    }
    spans_.push_back({first, last});
    return last;
}

bool TDataTable::IsRecordCovered(int32_t recordNo) const { return InSpans(recordNo); }

bool TDataTable::MarkCoveredAppend(int32_t recordNo)
{
    if (Exclusive || readOnlyFiles_ || IsRemote() || !inTransaction_ || !transactionLockHeld_ || recordNo <= 0 ||
        recordNo != dataFile_->GetRecordCount() + 1 || !InSpans(recordNo))
        return false;
    SizeBitmaps(recordNo);
    if (lockedRecords_.IsBitSet(recordNo))
        return false;
    NoteLocked(recordNo);
    lockedRecords_.SetBit(recordNo);
    heldBackReleases_.SetBit(recordNo);
    return true;
}

bool TDataTable::InSpans(int32_t recordNo) const
{
    // Newest first: a statement covers the records ahead of its walk range
    // after range, and the record it changes lies in the last one taken,
    // where a look from the oldest passed every range of the interval for
    // each record.
    for (auto span = spans_.rbegin(); span != spans_.rend(); ++span)
        if (span->First <= recordNo && recordNo <= span->Last)
            return true;
    return false;
}

bool TDataTable::ReserveAppendedRecords(int32_t recordNo)
{
    // Only a number past the end, in a transaction that holds the table:
    // a reused deleted record is locked alone, as others may hold it.
    if (!inTransaction_ || !transactionLockHeld_ || recordNo > MaxRecordCount ||
        recordNo != dataFile_->GetRecordCount() + 1)
        return false;
    for (const TRecordSpan& span : spans_)
        if (span.Last == MaxRecordCount)
            return false;
    // Refused only when another opener holds a number past the end; the
    // record is then locked alone, as it would be anyway.
    if (!dataFile_->LockRecordRange(recordNo, MaxRecordCount))
        return false;
    spans_.push_back({recordNo, MaxRecordCount});
    return true;
}

void TDataTable::ReleaseSpans(bool heldBackOnly)
{
    // Numbers still locked by a cursor (not waiting for the transaction's
    // end) split a span and keep a byte each; every part between them goes
    // in one call, the whole span when none stays.
    while (!spans_.empty()) {
        TRecordSpan& span = spans_.back();
        // Every locked number of the span waiting for the end and no other
        // (a walk that changed every other record holds thousands of runs
        // of one): the whole span goes at once, without a look at each run.
        if (lockedRecords_.SameWithin(heldBackReleases_, span.First, span.Last)) {
            if (!dataFile_->UnlockRecordPart(span.First, span.Last))
                RaiseTableError(TARN_UNLOCKFAILED);
            lockedRecords_.ClearRange(span.First, span.Last);
            heldBackReleases_.ClearRange(span.First, span.Last);
            spans_.pop_back();
            continue;
        }
        std::vector<int32_t> kept;
        std::vector<std::pair<int32_t, int32_t>> released;
        // Run by run, and only within the span: a span covers the hundreds
        // of records of an interval, and the sets reach to the table's end.
        for (int32_t recordNo = lockedRecords_.FirstSetWithin(span.First, span.Last); recordNo != 0;) {
            int32_t next = recordNo;
            if (heldBackOnly && !heldBackReleases_.IsBitSet(recordNo)) {
                kept.push_back(recordNo);
            } else {
                int32_t last = std::min(lockedRecords_.RunEnd(recordNo), span.Last);
                if (heldBackOnly)
                    last = std::min(last, heldBackReleases_.RunEnd(recordNo));
                released.emplace_back(recordNo, last);
                next = last;
            }
            recordNo = next < span.Last ? lockedRecords_.FirstSetWithin(next + 1, span.Last) : 0;
        }
        kept.push_back(span.Last + 1);
        for (int32_t stays : kept) {
            if (span.First < stays && !dataFile_->UnlockRecordPart(span.First, stays - 1))
                RaiseTableError(TARN_UNLOCKFAILED);
            // The span now starts past what is released; it ends once all
            // of it is.
            span.First = stays + 1;
        }
        spans_.pop_back();
        // Highest first: a set that keeps its members as a list (a large
        // table's, which lists more before it takes words) then takes each
        // off its end, where taking them lowest first moved every later one
        // for each, a pass over the list per record of the interval.
        for (auto run = released.rbegin(); run != released.rend(); ++run) {
            lockedRecords_.ClearRange(run->first, run->second);
            heldBackReleases_.ClearRange(run->first, run->second);
        }
    }
    coverRefused_ = false;
}

void TDataTable::ReleaseRecordLock(int32_t recordNo)
{
    // A record of a run locked together is released out of its range.
    if (recordNo > 0 && lockedRecords_.IsBitSet(recordNo) &&
        (IsRemote() || dataFile_->UnlockRecord(recordNo) || dataFile_->UnlockRecordPart(recordNo, recordNo))) {
        lockedRecords_.ClearBit(recordNo);
        heldBackReleases_.ClearBit(recordNo);
        return;
    }
    RaiseTableError(TARN_UNLOCKFAILED);
}

void TDataTable::UnlockRecord(int32_t recordNo)
{
    if (Exclusive || readOnlyFiles_)
        return;
    SizeBitmaps(recordNo);
    if (recordNo > 0 && transactionLockHeld_) {
        heldBackReleases_.SetBit(recordNo);
        return;
    }
    ReleaseRecordLock(recordNo);
}

void TDataTable::UnlockAllRecords(bool heldBackOnly)
{
    SizeBitmaps(0);
    if (!IsRemote())
        ReleaseSpans(heldBackOnly);
    // No record outside the lowest and highest locked since the last look
    // is: a long statement's commits each pass only the words of the
    // records it locked since the one before, not every word of a large
    // table's sets. A transaction that appended or changed many records
    // holds their locks side by side: they are found, released and cleared
    // a run of neighbours at a time.
    const int32_t highest = highestLocked_;
    int32_t lowestKept = INT32_MAX, highestKept = 0;
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t recordNo = lockedRecords_.FirstSetWithin(std::max(lowestLocked_, 1), highest); recordNo != 0;) {
        int32_t next = recordNo;
        if (heldBackOnly && !heldBackReleases_.IsBitSet(recordNo)) {
            lowestKept = std::min(lowestKept, recordNo);
            highestKept = recordNo;
        } else {
            int32_t last = std::min(lockedRecords_.RunEnd(recordNo), highest);
            if (heldBackOnly)
                last = std::min(last, heldBackReleases_.RunEnd(recordNo));
            runs.emplace_back(recordNo, last);
            next = last;
        }
        recordNo = next < highest ? lockedRecords_.FirstSetWithin(next + 1, highest) : 0;
    }
    // Each run goes in one release, one by one only when the run cannot.
    // The highest records go first: their lock bytes lie lowest, and the
    // system keeps a holder's ranges in byte order, so each release finds
    // its range at the head of the list instead of behind every other one
    // still held.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        const auto [first, last] = *run;
        if (last > first && !IsRemote() && dataFile_->UnlockRecordRun(first, last)) {
            lockedRecords_.ClearRange(first, last);
            heldBackReleases_.ClearRange(first, last);
        } else {
            for (int32_t number = last; number >= first; --number)
                ReleaseRecordLock(number);
        }
    }
    lowestLocked_ = lowestKept;
    highestLocked_ = highestKept;
}

bool TDataTable::IsRecordLocked(int32_t recordNo)
{
    SizeBitmaps(recordNo);
    return lockedRecords_.IsBitSet(recordNo);
}

bool TDataTable::IsRecordHeldBack(int32_t recordNo)
{
    SizeBitmaps(recordNo);
    return heldBackReleases_.IsBitSet(recordNo);
}

TDataTable::TRecordHold TDataTable::HoldOfRecord(int32_t recordNo, bool markCovered)
{
    SizeBitmaps(recordNo);
    if (lockedRecords_.IsBitSet(recordNo))
        return heldBackReleases_.IsBitSet(recordNo) ? TRecordHold::rhHeldToEnd : TRecordHold::rhLocked;
    if (!markCovered || !InSpans(recordNo))
        return TRecordHold::rhFree;
    if (Exclusive || readOnlyFiles_ || recordNo <= 0 || !transactionLockHeld_) {
        // Not the plain case: the lock and its release as they are.
        LockRecord(recordNo);
        UnlockRecord(recordNo);
        return TRecordHold::rhHeldToEnd;
    }
    // What LockRecord and UnlockRecord leave for a covered record that no
    // one here has locked, while the transaction holds the table.
    NoteLocked(recordNo);
    lockedRecords_.SetBit(recordNo);
    heldBackReleases_.SetBit(recordNo);
    return TRecordHold::rhHeldToEnd;
}

void TDataTable::MarkRecordHeld(int32_t recordNo)
{
    SizeBitmaps(recordNo);
    heldRecords_.SetBit(recordNo);
}

void TDataTable::UnmarkRecordHeld(int32_t recordNo)
{
    SizeBitmaps(recordNo);
    heldRecords_.ClearBit(recordNo);
}

bool TDataTable::IsRecordHeld(int32_t recordNo)
{
    SizeBitmaps(recordNo);
    return heldRecords_.IsBitSet(recordNo);
}

// File-level locks.

bool TDataTable::AnyLockHeld() const
{
    return readLock_.Held || statementReadLock_.Held || writeLockHeld_ || transactionLockHeld_;
}

bool TDataTable::BeginUnlockedRead(bool lookNow)
{
    const bool look = unlockedReads_ == 0 && lookNow && !AnyLockHeld();
    ++unlockedReads_;
    // A header changed by another opener is read under the read lock: the
    // lock waits for a writer still at work, and an image read while it is
    // being written could be part old and part new.
    if (!look || !OthersMayBeWriting())
        return false;
    try {
        const bool changed = LockReadSection();
        UnlockReadSection();
        return changed;
    } catch (...) {
        --unlockedReads_;
        throw;
    }
}

bool TDataTable::OthersMayBeWriting()
{
    // HeadersMayHaveChanged or OthersChangeUnderWay, the data header's
    // count and mark read in one look, before the other headers' counts:
    // a writer ends its change with the index and blob headers, then the
    // data header that clears the mark, so a change whose mark is off
    // again by this look has moved a count the looks after it see.
    const bool counted = !IsRemote() && dataFile_->IsOpen && !Temporary;
    const bool watched = markDue_ && dataFile_->IsOpen && !IsRemote();
    if (counted || watched) {
        bool marked = false;
        const bool moved = dataFile_->HeaderOnDisk(marked);
        if ((counted && moved) || (watched && marked))
            return true;
    }
    return counted && (indexFile_->HeaderMayHaveChanged() || (BlobFileInUse() && blobFile_->HeaderMayHaveChanged()));
}

void TDataTable::UnlockReadSection()
{
    if (!sectionLocked_)
        return;
    sectionLocked_ = false;
    ReleaseReadLock(readLock_);
}

void TDataTable::DropReadCaches()
{
    indexFile_->DropPages(false);
    dataFile_->DropRecords();
    if (BlobFileInUse())
        blobFile_->DropBlocks();
}

bool TDataTable::HeadersMayHaveChanged()
{
    if (IsRemote() || !dataFile_->IsOpen || Temporary)
        return false;
    return indexFile_->HeaderMayHaveChanged() || dataFile_->HeaderMayHaveChanged() ||
           (BlobFileInUse() && blobFile_->HeaderMayHaveChanged());
}

void TDataTable::EndUnlockedRead()
{
    if (unlockedReads_ > 0 && --unlockedReads_ == 0)
        UnlockReadSection();
}

bool TDataTable::LockReadSection()
{
    if (unlockedReads_ == 0 || AnyLockHeld())
        return false;
    const bool changed = TakeReadLock(readLock_);
    sectionLocked_ = readLock_.Held;
    // A table this opener alone may write, or may not lock, is looked at
    // without the lock.
    return sectionLocked_ ? changed : RefreshIfChanged();
}

bool TDataTable::TakeReadLock(TReadLock& lock)
{
    if (AnyLockHeld() || Exclusive || readOnlyFiles_ || IsRemote())
        return false;
    TakeReadFileLocks(lock);
    if (!DeadWritersMarkFound())
        return RefreshIfChanged();
    // Readers must not see a dead writer's half: its change goes back under
    // the write lock first.
    ReleaseReadLock(lock);
    const bool restored = RestoreUnderWriteLock();
    TakeReadFileLocks(lock);
    return RefreshIfChanged() || restored;
}

void TDataTable::TakeReadFileLocks(TReadLock& lock)
{
    if (!indexFile_->LockShared(lock.IndexSlot))
        RaiseTableError(TARN_LOCKTIMEOUT);
    if (BlobFileInUse() && !blobFile_->LockRead(lock.BlobSlot)) {
        indexFile_->UnlockShared(lock.IndexSlot);
        RaiseTableError(TARN_LOCKTIMEOUT);
    }
    lock.Held = true;
}

void TDataTable::ReleaseReadLock(TReadLock& lock)
{
    if (!lock.Held)
        return;
    lock.Held = false;
    const bool blobReleased = !BlobFileInUse() || blobFile_->UnlockRead(lock.BlobSlot);
    const bool indexReleased = indexFile_->UnlockShared(lock.IndexSlot);
    if (!blobReleased || !indexReleased)
        RaiseTableError(TARN_UNLOCKFAILED);
}

bool TDataTable::BeginReadLock() { return TakeReadLock(readLock_); }

void TDataTable::EndReadLock() { ReleaseReadLock(readLock_); }

bool TDataTable::BeginStatementReadLock() { return TakeReadLock(statementReadLock_); }

void TDataTable::EndStatementReadLock() { ReleaseReadLock(statementReadLock_); }

bool TDataTable::BeginWriteLock()
{
    if (writeLockHeld_ || Exclusive || readOnlyFiles_ || IsRemote())
        return false;
    // A read section's lock gives way to the write lock, which looks at
    // the headers itself: an opener never waits for its own readers.
    UnlockReadSection();
    // Nothing of a change inside a transaction reaches the files before
    // the commit, which takes the file locks for its writes.
    if (inTransaction_ && transactionLockHeld_) {
        writeLockHeld_ = writeLockDeferred_ = true;
        return false;
    }
    TakeWriteLocks();
    writeLockHeld_ = true;
    bool restored = false;
    try {
        restored = RestoreDeadWritersChange();
    } catch (...) {
        EndWriteLock();
        throw;
    }
    if (transactionLockHeld_)
        return restored;
    return RefreshIfChanged() || restored;
}

bool TDataTable::RestoreUnderWriteLock()
{
    TakeWriteLocks();
    writeLockHeld_ = true;
    bool restored = false;
    try {
        restored = RestoreDeadWritersChange();
    } catch (...) {
        EndWriteLock();
        throw;
    }
    EndWriteLock();
    return restored;
}

void TDataTable::KeepChangesAhead()
{
    if (!journalOpen_ || !journalOnDisk_)
        return;
    std::vector<std::pair<int64_t, int32_t>> data, index, blob;
    // Index pages read or written since the group's last write carry their
    // file bytes: their images need no second read.
    std::vector<TIndexFile::TKnownImage> knownPages;
    if (dataFile_->IsOpen)
        dataFile_->DirtyRanges(data);
    if (indexFile_->IsOpen)
        indexFile_->DirtyRanges(index, &knownPages);
    if (BlobFileInUse())
        blobFile_->DirtyRanges(blob);
    // Each list starts with its file's header: a flush of headers alone
    // keeps them as it writes them, and a flush of nothing keeps nothing.
    if (data.size() <= 1 && index.size() <= 1 && blob.size() <= 1 && knownPages.empty())
        return;
    // Records the walk read and holds as they are on disk (those it
    // changed among them) need no second read for their images.
    std::vector<TWriteJournal::THeldBytes> held;
    if (dataFile_->IsOpen)
        dataFile_->HeldRanges(held);
    // What is read for the images of records and blob blocks also fills
    // the gaps of their flushes' joined writes (WriteBuffers); index pages
    // are written whole.
    journal_.KeepAhead(*dataFile_, data, held, true);
    for (const TIndexFile::TKnownImage& page : knownPages)
        journal_.KeepKnown(*indexFile_, page.Offset, page.Bytes, IndexPageSize);
    journal_.KeepAhead(*indexFile_, index);
    journal_.KeepAhead(*blobFile_, blob, true);
}

bool TDataTable::HasDirtyBuffers()
{
    // Each list starts with its file's header. The data file's would list
    // every record of the interval only to be counted.
    if (dataFile_->IsOpen && dataFile_->HasDirtyRecords())
        return true;
    std::vector<std::pair<int64_t, int32_t>> ranges;
    std::vector<TIndexFile::TKnownImage> knownPages;
    if (indexFile_->IsOpen)
        indexFile_->DirtyRanges(ranges, &knownPages);
    if (ranges.size() > 1 || !knownPages.empty())
        return true;
    ranges.clear();
    if (BlobFileInUse())
        blobFile_->DirtyRanges(ranges);
    return ranges.size() > 1;
}

std::vector<TFileHandler*> TDataTable::JournalledFiles() const
{
    return {dataFile_.get(), indexFile_.get(), blobFile_.get()};
}

bool TDataTable::DeadWritersMarkFound()
{
    // markDue_ off: the mark on disk is this opener's own change.
    return markDue_ && !readOnly_ && !InMemory && !Temporary && !IsRemote() && dataFile_->IsOpen &&
           dataFile_->ChangeMarkOnDisk();
}

bool TDataTable::RestoreDeadWritersChange()
{
    if (!DeadWritersMarkFound() || !TCommitJournal::Restore(JournalFileName(), JournalledFiles()))
        return false;
    // The headers as restored, and nothing cached from the dead writer's
    // half.
    DropBuffers(false, true);
    // One more change counted in every header: each holder drops what it
    // cached at its next look. The writes are no change of their own (no
    // mark): cut short, they leave the restored table, its mark off.
    WatchWrites(false);
    try {
        if (indexFile_->IsOpen)
            indexFile_->WriteHeader(true);
        if (BlobFileInUse())
            blobFile_->WriteHeader(true);
        dataFile_->WriteHeader(true);
        if (GetSession().ForceBufferFlush()) {
            dataFile_->Flush();
            if (indexFile_->IsOpen)
                indexFile_->Flush();
            if (BlobFileInUse())
                blobFile_->Flush();
        }
    } catch (...) {
        WatchWrites(true);
        throw;
    }
    WatchWrites(true);
    TCommitJournal::Remove(JournalFileName());
    return true;
}

void TDataTable::TakeWriteLocks()
{
    // Inside a transaction the table lock is already held.
    if (!transactionLockHeld_ && !dataFile_->LockHeader())
        RaiseTableError(TARN_LOCKTIMEOUT);
    if (!indexFile_->LockExclusive()) {
        if (!transactionLockHeld_)
            dataFile_->UnlockHeader();
        RaiseTableError(TARN_LOCKTIMEOUT);
    }
    if (BlobFileInUse() && !blobFile_->LockWrite()) {
        indexFile_->UnlockExclusive();
        if (!transactionLockHeld_)
            dataFile_->UnlockHeader();
        RaiseTableError(TARN_LOCKTIMEOUT);
    }
}

void TDataTable::EndWriteLock()
{
    if (!writeLockHeld_)
        return;
    writeLockHeld_ = false;
    if (writeLockDeferred_) {
        writeLockDeferred_ = false;
        return;
    }
    bool released = !BlobFileInUse() || blobFile_->UnlockWrite();
    released = indexFile_->UnlockExclusive() && released;
    if (!transactionLockHeld_)
        released = dataFile_->UnlockHeader() && released;
    if (!released)
        RaiseTableError(TARN_LOCKTIMEOUT);
}

void TDataTable::BeginTransactionLock()
{
    if (transactionLockHeld_ || readOnlyFiles_)
        return;
    if (IsRemote() || Exclusive) {
        transactionLockHeld_ = true;
        return;
    }
    if (!dataFile_->LockHeader())
        RaiseTableError(TARN_LOCKTIMEOUT);
    transactionLockHeld_ = true;
    // The table lock keeps writers out, not readers: a dead writer's
    // change goes back under the rest of the write locks.
    if (DeadWritersMarkFound())
        RestoreUnderWriteLock();
    RefreshIfChanged();
}

void TDataTable::EndTransactionLock()
{
    if (!transactionLockHeld_)
        return;
    transactionLockHeld_ = false;
    if (!IsRemote() && !Exclusive && !dataFile_->UnlockHeader())
        RaiseTableError(TARN_LOCKTIMEOUT);
    if (!Exclusive)
        UnlockAllRecords(true);
}

bool TDataTable::RefreshIfChanged()
{
    // Only this table writes a temporary table's files, and its headers and
    // buffers wait in memory: the disk is never newer than they are.
    if (IsRemote() || !dataFile_->IsOpen || Temporary)
        return false;
    bool changed = false;
    if (indexFile_->HeaderChangedOnDisk()) {
        indexFile_->DropPages(false);
        dataFile_->ReadHeader();
        dataFile_->DropRecords();
        changed = true;
    } else if (dataFile_->CheckHeaderChanged()) {
        dataFile_->DropRecords();
        changed = true;
    }
    if (BlobFileInUse() && blobFile_->CheckHeaderChanged()) {
        blobFile_->DropBlocks();
        changed = true;
    }
    return changed;
}

bool TDataTable::ClaimInterruptedChange()
{
    if (!ChangeMarkFound() || IsRemote())
        return false;
    if (readOnly_) {
        // A writer at work holds the write lock, which keeps read locks out.
        BeginReadLock();
        EndReadLock();
        if (ChangeMarkFound())
            RaiseTableError(TARN_FILECORRUPT);
        return false;
    }
    BeginWriteLock();
    try {
        // An exclusive opener takes no lock to restore under.
        RestoreDeadWritersChange();
    } catch (...) {
        EndWriteLock();
        throw;
    }
    if (!ChangeMarkFound()) {
        EndWriteLock();
        return false;
    }
    try {
        dataFile_->CutUncountedRecords();
    } catch (...) {
        EndWriteLock();
        throw;
    }
    return true;
}

// Transactions.

void TDataTable::StartTransaction()
{
    if (readOnly_ || inTransaction_)
        return;
    if (!IsRemote()) {
        if (Exclusive)
            WriteBuffers(false, false, false, false, false);
        indexFile_->FlushPages(true);
    }
    inTransaction_ = true;
    try {
        BeginTransactionLock();
    } catch (...) {
        inTransaction_ = false;
        throw;
    }
}

void TDataTable::PrepareCommit()
{
    if (IsRemote() || !inTransaction_ || readOnly_ || Exclusive || readOnlyFiles_)
        return;
    // The commit's writes need the file locks a change's write lock
    // inside the transaction did without.
    if (writeLockHeld_ && !writeLockDeferred_)
        return;
    TakeWriteLocks();
    writeLockHeld_ = true;
    writeLockDeferred_ = false;
}

void TDataTable::WriteTransaction(bool endTransaction, bool flush)
{
    if (IsRemote() || !inTransaction_ || readOnly_)
        return;
    inTransaction_ = false;
    // A commit whose writes fail half-way puts back what it wrote: the
    // table is then as before the transaction, not half of it.
    const bool journal = !journalOpen_;
    try {
        // A transaction that only read writes nothing and makes no journal.
        if (journal)
            StartChangeJournal(HasDirtyBuffers());
        WriteBuffers(endTransaction, false, flush, false, false);
        indexFile_->FlushPages(true);
    } catch (...) {
        if (journal)
            UndoChangeJournal();
        inTransaction_ = true;
        throw;
    }
    if (journal)
        FinishChangeJournal(!endTransaction);
    inTransaction_ = true;
    if (!endTransaction && indexFile_->IsOpen)
        indexFile_->CommitInterval();
}

void TDataTable::EndTransaction(bool endTransaction)
{
    if (readOnly_ || !inTransaction_)
        return;
    if (endTransaction) {
        if (!journalOpen_)
            commitJournal_.Discard();
        std::exception_ptr failure;
        try {
            if (!IsRemote())
                EndWriteLock();
        } catch (...) {
            failure = std::current_exception();
        }
        inTransaction_ = false;
        EndTransactionLock();
        if (failure)
            std::rethrow_exception(failure);
        return;
    }
    // The transaction goes on; only the releases it held back happen now.
    const bool lockHeld = transactionLockHeld_;
    transactionLockHeld_ = false;
    inTransaction_ = false;
    try {
        UnlockAllRecords(true);
    } catch (...) {
        transactionLockHeld_ = lockHeld;
        inTransaction_ = true;
        throw;
    }
    transactionLockHeld_ = lockHeld;
    inTransaction_ = true;
    if (!IsRemote())
        EndWriteLock();
}

void TDataTable::RollbackTransaction()
{
    if (readOnly_ || !inTransaction_)
        return;
    inTransaction_ = false;
    // The file an interval commit kept for the next one.
    if (!journalOpen_)
        commitJournal_.Discard();
    std::exception_ptr failure;
    if (!IsRemote()) {
        try {
            DropBuffers(true, true);
            indexFile_->DropPages(true);
        } catch (...) {
            failure = std::current_exception();
        }
        // A commit that failed after taking the write lock rolls back here.
        try {
            EndWriteLock();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    EndTransactionLock();
    if (failure)
        std::rethrow_exception(failure);
}

void TDataTable::WriteBuffers(bool trim, bool forceDataHeader, bool flush, bool forceBlobHeader,
                              bool forceIndexHeader)
{
    if (readOnly_ || IsRemote())
        return;
    if (inTransaction_) {
        MarkHeadersChanged(forceDataHeader, forceIndexHeader, forceBlobHeader);
        return;
    }
    const bool flushToDisk = flush || GetSession().ForceBufferFlush();
    const bool blobs = BlobFileInUse();
    // The bytes the journal reads for the images of the records and blob
    // blocks stand for the files until their flushes below have written
    // them, and not a moment longer.
    struct TFreshScope {
        TWriteJournal& Journal;
        ~TFreshScope() { Journal.DropFresh(); }
    } fresh{journal_};
    KeepChangesAhead();
    // One order for every change: blob blocks and records, then index
    // pages, then the index and blob headers, and the data header last, as
    // its write takes the change-in-progress mark off again. A writer that
    // dies on the way leaves records no header counts yet and pages the
    // next opener rebuilds, never a header naming what is not written.
    // Pushed to disk, all that comes before the data header goes down in
    // one sync a file: the mark is on disk before the first of it, and
    // while it is there an opener rebuilds the indexes and blob chains
    // from the counted records, so among themselves these writes need no
    // order; only the data header must find every one of them on disk.
    // The mark is synced as it is written only where every write is pushed
    // to disk; a flush asked for alone first syncs the mark with the
    // records, so that no index page reaches the disk before it.
    bool dataWritten = false, indexWritten = false, blobWritten = false;
    if (blobs)
        blobWritten = blobFile_->FlushBlocks();
    if (dataFile_->IsOpen)
        dataWritten = dataFile_->FlushRecords();
    journal_.DropFresh();
    if (dataFile_->IsOpen)
        dataWritten = dataFile_->WriteDescriptors() || dataWritten;
    if (flushToDisk && !GetSession().ForceBufferFlush()) {
        if (dataWritten)
            dataFile_->Flush();
        if (blobWritten)
            blobFile_->Flush();
        dataWritten = blobWritten = false;
    }
    if (indexFile_->IsOpen) {
        indexWritten = indexFile_->FlushPages(false);
        indexWritten = indexFile_->WriteHeader(forceIndexHeader) || indexWritten;
    }
    if (blobs)
        blobWritten = blobFile_->WriteHeader(forceBlobHeader) || blobWritten;
    if (flushToDisk) {
        if (dataWritten)
            dataFile_->Flush();
        if (indexWritten)
            indexFile_->Flush();
        if (blobWritten)
            blobFile_->Flush();
    }
    if (dataFile_->IsOpen) {
        // A mark on disk is cleared by this write even when the header
        // itself did not change.
        const bool headerWritten = dataFile_->WriteHeader(forceDataHeader || !markDue_);
        if (flushToDisk && headerWritten)
            dataFile_->Flush();
        if (trim)
            dataFile_->TrimCache();
    }
    if (trim && indexFile_->IsOpen)
        indexFile_->TrimCaches();
    if (trim && blobs)
        blobFile_->TrimCache();
}

bool TDataTable::OthersChangeUnderWay()
{
    return markDue_ && dataFile_->IsOpen && !IsRemote() && dataFile_->ChangeMarkOnDisk();
}

void TDataTable::WatchWrites(bool watch)
{
    watch = watch && !IsRemote() && !InMemory && !Temporary && !readOnly_;
    TWriteWatcher* watcher = watch ? this : nullptr;
    dataFile_->Watcher = watcher;
    indexFile_->Watcher = watcher;
    blobFile_->Watcher = watcher;
    markDue_ = true;
}

void TDataTable::BeforeWrite(TFileHandler&)
{
    if (!markDue_)
        return;
    markDue_ = false;
    try {
        // A change without a journal on disk must not find one left by a
        // writer that died after its change was complete: with this change's
        // mark it would count as this change's.
        if (!journalOnDisk_ && !InMemory)
            TCommitJournal::Remove(JournalFileName());
        dataFile_->WriteChangeMark();
        // With every write pushed to disk the mark must be there before
        // the first byte of the change is.
        if (GetSession().ForceBufferFlush())
            dataFile_->Flush();
    } catch (...) {
        markDue_ = true;
        throw;
    }
}

void TDataTable::AttachJournal(TWriteJournal* journal)
{
    dataFile_->Journal = journal;
    indexFile_->Journal = journal;
    blobFile_->Journal = journal;
}

void TDataTable::StartChangeJournal(bool writes)
{
    // A temporary table has no other reader to keep consistent and no
    // crash to survive (its files go with their handles): a failed change
    // leaves only what its own failing statement throws away.
    if (journalOpen_ || readOnly_ || IsRemote() || Temporary)
        return;
    journal_.Clear();
    // The images also go to a file beside the table, ahead of the writes
    // they guard: a writer killed half-way leaves them to the next taker.
    // A table in memory has no death of its process to outlive.
    journalOnDisk_ = !InMemory;
    if (journalOnDisk_) {
        commitJournal_.Prepare(JournalFileName(), JournalledFiles(), GetSession().ForceBufferFlush());
        // The journal's file is made here, before any write: a write holds
        // its file's lock, and making a file takes the process's file list,
        // which an open in another thread holds while it takes that same
        // file's lock.
        try {
            if (writes)
                commitJournal_.Begin();
        } catch (...) {
            commitJournal_.Discard();
            journalOnDisk_ = false;
            throw;
        }
        journal_.SetSink(&commitJournal_);
    }
    AttachJournal(&journal_);
    journalOpen_ = true;
}

void TDataTable::FinishChangeJournal(bool another)
{
    // A change inside a transaction has no group of its own: the file an
    // interval commit kept waits for the next commit.
    if (!journalOpen_)
        return;
    AttachJournal(nullptr);
    journal_.SetSink(nullptr);
    journal_.Clear();
    // Every write of the group is in place: the images go.
    if (another)
        commitJournal_.Retire();
    else
        commitJournal_.Discard();
    journalOnDisk_ = false;
    journalOpen_ = false;
}

bool TDataTable::UndoChangeJournal()
{
    if (!journalOpen_)
        return true;
    AttachJournal(nullptr);
    journal_.SetSink(nullptr);
    journalOpen_ = false;
    journalOnDisk_ = false;
    const bool restored = journal_.Undo();
    // Files that refused the undo keep the journal on disk, and the mark,
    // for whoever takes the table next.
    if (restored)
        commitJournal_.Discard();
    else
        commitJournal_.Abandon();
    // Buffers written before the failure count as clean though their bytes
    // are gone again: the buffers go, and the headers come back from disk.
    DropBuffers(false, true);
    // The undo took the mark off with the rest.
    if (restored)
        markDue_ = true;
    return restored;
}

void TDataTable::MarkHeadersChanged(bool data, bool index, bool blob)
{
    if (data && dataFile_->IsOpen)
        dataFile_->MarkHeaderChanged();
    if (index && indexFile_->IsOpen)
        indexFile_->MarkHeaderChanged();
    if (blob && BlobFileInUse())
        blobFile_->MarkHeaderChanged();
}

TDataTable::TLiveRecordsState TDataTable::LiveRecordsState() const
{
    return {.DataChangeCount = dataFile_->GetChangeCount(),
            .Records = dataFile_->GetRecordCount(),
            .IndexRecords = indexFile_->GetRecordCount()};
}

const TRecordsBitmap* TDataTable::KeptLiveRecords() const
{
    return liveRecordsValid_ && liveRecordsState_ == LiveRecordsState() &&
                   indexFile_->KeptPagesStand(DeletedIndexSlot, liveRecordsStamp_)
               ? &liveRecords_
               : nullptr;
}

void TDataTable::KeepLiveRecords(const TRecordsBitmap& live)
{
    liveRecords_.CopyFrom(live);
    liveRecordsState_ = LiveRecordsState();
    liveRecordsStamp_ = indexFile_->StampOf(DeletedIndexSlot);
    liveRecordsValid_ = true;
    ++liveRecordsKept_;
}

void TDataTable::DropBuffers(bool trim, bool reread, bool indexPages)
{
    // Dropped pages and re-read headers may stand for other deletions.
    liveRecordsValid_ = false;
    if (dataFile_->IsOpen) {
        dataFile_->DropRecords();
        if (trim)
            dataFile_->TrimCache();
        if (reread)
            dataFile_->ReadHeader();
    }
    if (indexFile_->IsOpen) {
        if (indexPages) {
            indexFile_->DropPages(true);
            indexFile_->DropPages(false);
        }
        if (trim)
            indexFile_->TrimCaches();
        if (reread)
            indexFile_->ReadHeader();
    }
    if (BlobFileInUse()) {
        blobFile_->DropBlocks();
        if (trim)
            blobFile_->TrimCache();
        if (reread)
            blobFile_->ReadHeader();
    }
}


// Statement save points.

void TDataTable::TakeSavePoint()
{
    savePoint_.reset();
    savePointSet_ = true;
    if (!inTransaction_ || IsRemote() || readOnly_ || !filesOpen_)
        return;
    auto point = std::make_unique<TSavePoint>();
    if (dataFile_->IsOpen)
        dataFile_->SaveState(point->Data);
    if (indexFile_->IsOpen)
        indexFile_->SaveState(point->Index);
    if (BlobFileInUse())
        blobFile_->SaveState(point->Blob);
    savePoint_ = std::move(point);
}

void TDataTable::RollBackToSavePoint()
{
    const bool set = std::exchange(savePointSet_, false);
    const std::unique_ptr<TSavePoint> point = std::move(savePoint_);
    if (!inTransaction_ || IsRemote() || readOnly_ || !filesOpen_)
        return;
    liveRecordsValid_ = false;
    if (!set) {
        // The table joined the transaction after the save point: all it
        // changed is the statement's.
        DropBuffers(false, true);
        return;
    }
    if (!point)
        return;
    if (dataFile_->IsOpen)
        dataFile_->RestoreState(point->Data);
    if (indexFile_->IsOpen)
        indexFile_->RestoreState(point->Index);
    if (BlobFileInUse())
        blobFile_->RestoreState(point->Blob);
}

void TDataTable::DropSavePoint()
{
    savePoint_.reset();
    savePointSet_ = false;
}

} // namespace tarn
