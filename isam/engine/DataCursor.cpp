// The cursor core: creation, opening with its file checks and password loop,
// closing, cloning, flags, attribute getters, the brackets that keep the
// cursor in step with changes by others, and forwarding to the table files.
#include "isam/engine/DataCursor.h"

#include "isam/base/CollationMap.h"
#include "isam/base/ExpParser.h"
#include "isam/base/KeyEncoding.h"
#include "isam/base/PathUtils.h"
#include "isam/base/StringUtils.h"
#include "isam/engine/AutoIncField.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/Block.h"
#include "isam/base/EngineErrors.h"
#include "isam/engine/IndexBulkLoad.h"
#include "isam/engine/IndexKey.h"
#include "isam/engine/Record.h"
#include "isam/engine/TablePassword.h"
#include "isam/engine/TableScrambling.h"

#include <algorithm>

namespace tarn {

namespace {

constexpr size_t MaxOriginTextLength = 100;

} // namespace

TDataCursor::TDataCursor(TDataDirectory& directory, bool noHandle)
    : Keys(*this, {Table, Descriptors, TableFieldCopies, LanguageId, SortId},
           [this](uint16_t code, const std::string& index) { RaiseCursorError(code, {}, index); }),
      Words(Keys, {Table, Descriptors, TableFieldCopies, LanguageId, SortId}, {StopWords, SpaceChars, IncludeChars},
            {.LoadRules = [this] { LoadTextParams(); },
             .FieldText = [this](uint16_t fieldNo, const uint8_t* record, bool asOpened,
                                 std::string& text) { return FieldText(fieldNo, record, asOpened, text); },
             .IsOpenBlob = [this](int32_t reference) { return FindOpenBlob(reference) != nullptr; }}),
      Directory(directory)
{
    if (IsRemote() && !noHandle) {
        Directory.Session().SendHandleRequest(RequestCreateCursor, Directory.RemoteHandle);
        RemoteHandle = Directory.Session().ReadReplyValue<int32_t>();
    }
    if (!IsRemote()) {
        VisibleRecords = AllocRecordsBitmap();
        RangeRecords = AllocRecordsBitmap();
        LiveRecords = AllocRecordsBitmap();
    }
}

TDataCursor::~TDataCursor()
{
    try {
        CloseCursor(true);
    } catch (...) {
        // Destruction completes; the close released what it could.
    }
    ReleaseRemoteExpressions();
    // Only a cursor holding a server handle looks at its directory here: a
    // local cursor may outlive the directory it was made on.
    if (RemoteHandle != 0 && !ResultCursor && IsRemote()) {
        // The server frees the handle with its session if this fails.
        try {
            Directory.Session().SendHandleRequest(RequestFreeCursor, RemoteHandle);
        } catch (const ETarnEngineError&) {
        }
    }
    ReleaseRecordsBitmap(VisibleRecords);
    ReleaseRecordsBitmap(RangeRecords);
    ReleaseRecordsBitmap(LiveRecords);
}

void TDataCursor::RaiseCursorError(uint16_t code, const std::string& field, const std::string& index) const
{
    RaiseEngineError(code, EngineErrorContext{.Database = GetDatabaseName(), .Table = TableName, .Field = field,
                                              .Index = index});
}

void TDataCursor::RaiseRemoteNotServed() const
{
    RaiseEngineError(TARN_REMOTECONNECT,
                     EngineErrorContext{.Server = Directory.Session().GetServerText(),
                                        .Extra = "this operation is not carried out over a remote session"});
}

bool TDataCursor::IsRemote() const { return Directory.Session().Remote(); }

std::string TDataCursor::GetDatabaseName() const { return Directory.GetDatabaseName(); }

int32_t TDataCursor::GetProgressStepPercent() const { return Directory.Session().GetProgressStepPercent(); }

// Opening and closing.

void TDataCursor::OpenCursor(bool alreadyOpenOnServer)
{
    if (Opened)
        return;
    Descriptors.clear();
    TTableOpenFlags flags;
    flags.Exclusive = Exclusive;
    flags.ExclusiveClone = ExclusiveClone;
    flags.InMemory = InMemory;
    flags.TemporaryResult = TemporaryResult;
    flags.ResultCursor = ResultCursor;
    flags.QuerySource = QuerySource;
    TDataTable* table = nullptr;
    const int32_t result = Directory.OpenTable(TableName, table, flags);
    if (result < 0)
        RaiseCursorError(static_cast<uint16_t>(-result));
    Table = table;
    Opened = true;
    try {
        if (IsRemote())
            OpenRemote(alreadyOpenOnServer);
        else
            OpenLocal();
    } catch (...) {
        CloseAfterFailedOpen();
        throw;
    }
}

void TDataCursor::CloseAfterFailedOpen() noexcept
{
    try {
        CloseCursor(true);
    } catch (...) {
        // The open's own failure is the one to report.
    }
}

void TDataCursor::OpenLocal()
{
    bool recovering = false;
    const bool createdOpen = Table->TakeCreatedOpen();
    ReadOnly = ReadOnly || Table->ReadOnly();
    ReadOnlyFiles = Table->ReadOnlyFiles();
    ReadOnly = ReadOnly || ReadOnlyFiles;
    if (RestructureTarget) {
        CheckTableVersions();
    } else if (createdOpen) {
        // Made from a checked definition and held open since: nothing to
        // take over, and its files are what the creation wrote.
    } else if (Table->OpenCount() == 1 && !(Table->InTransaction() && Table->WrittenInTransaction())) {
        // A writer that died inside a change is taken over before the
        // files are checked: its uncounted records would fail the check.
        recovering = Table->ClaimInterruptedChange();
        // The first opener checks the files once for everybody, under the
        // read lock. Files unwritten since a check at an earlier open need
        // none, nor the lock while their headers show no writer at work:
        // what was kept stands as of the open's look at them.
        if (recovering || !Table->ReopenedUnchanged() || Table->OthersMayBeWriting()) {
            Table->BeginReadLock();
            try {
                if (!Table->ReopenedUnchanged())
                    VerifyTableFiles();
                // A change taken over from a dead writer is still to be
                // rebuilt from the records: its counts are not yet the table's.
                if (!recovering && !Table->ReopenedUnchanged())
                    Table->CheckIndexCounts();
            } catch (...) {
                Table->EndReadLock();
                throw;
            }
            Table->EndReadLock();
        }
    }
    TDataFile& data = Table->DataFile();
    if (data.IsEncrypted())
        RequireKnownPassword(data.GetHeader().TablePassword);
    LanguageId = data.GetLanguageId();
    SortId = data.GetSortId();
    GetLanguageCharMap(LanguageId, SortId, CharOrderMap.data());
    FieldCount = data.GetFieldCount();
    RecordBufferSize = data.GetRecordSize();
    SaveChangeCounters();
    BuildFieldDescriptors();

    CurrentRecord = TakeRecordBuffer();
    CurrentPage = TakePageBuffer();
    CurrentSlot = 1;
    RecordSequence = 1;
    RangeStartSequence = 1;
    RangeEndSequence = Table->IndexFile().GetRecordCount();
    RangeActive = false;
    RangeStartKey.assign(KeyBufferSize, 0);
    RangeEndKey.assign(KeyBufferSize, 0);
    BitmapNavigation = false;
    VisibleRecordCount = 0;
    Bof = Eof = false;

    if (recovering)
        RecoverInterruptedChange();
    else if (Table->IndexRecreated())
        RebuildDeletedIndex();
    // Source cursors of statements read in record order, others in the
    // primary index's; a table without a primary key has only record order.
    IndexNumber = QuerySource ? RecordOrderIndex : 0;
    IndexName.clear();
    UpdateBitmapNavigation();
    RefreshFilters();
    CombineFilters();
    ClearPosition();
    Bof = true;
    Eof = false;
}

bool TDataCursor::IsRecordOrder() const
{
    return IndexNumber == RecordOrderIndex ||
           (IndexNumber == 0 && Table && Table->FilesOpen() && Table->IndexFile().GetNoPrimaryKey());
}

void TDataCursor::ClearPosition()
{
    Bof = Eof = true;
    RecordSequence = 0;
    CurrentRecordId = 0;
    // A walk begins here: its condition may be another, made where the last
    // one stood.
    DecidedWord = {};
}

void TDataCursor::RequireKnownPassword(const TShortString<15>& scrambled)
{
    for (;;) {
        TShortString<15> copy = scrambled;
        ScrambleBytes(copy.Chars, std::min<size_t>(copy.Length, sizeof copy.Chars), TableTextKey);
        std::string password = copy.Get();
        const bool known = Directory.Session().HasPassword(password);
        WipeSecret(password.data(), password.size());
        WipeSecret(&copy, sizeof copy);
        if (known)
            return;
        if (!AskPassword())
            RaiseCursorError(TARN_NOTSUFFTABLERIGHTS);
    }
}

bool TDataCursor::AskPassword()
{
    return PasswordHandler.Code ? PasswordHandler.Code(PasswordHandler.Owner, *this) : false;
}

void TDataCursor::BuildFieldDescriptors()
{
    HasValidityChecks = HasDefaults = HasComputedFields = HasAutoInc = false;
    Descriptors.clear();
    const uint16_t count = Table->DataFile().GetFieldCount();
    // Every open builds the list again: its room is taken at once.
    Descriptors.reserve(count);
    // A result's columns keep the origin their statement gave them.
    std::string database;
    if (!ResultCursor)
        database = Directory.Session().ServerMode() ? Directory.GetDatabaseName() : Directory.Path();
    for (uint16_t n = 1; n <= count; ++n) {
        TFieldDescriptor field = Table->DataFile().GetDescriptor(n);
        if (IsAutoIncField(field))
            HasAutoInc = true;
        if (field.Required || field.MinValue.Length || field.MaxValue.Length)
            HasValidityChecks = true;
        if (field.DefaultValue.Length)
            HasDefaults = true;
        if (!ResultCursor) {
            field.OriginName.Set(LeftCopy(TableName + "." + field.FieldName.Get(), MaxOriginTextLength));
            field.OriginFieldNo = static_cast<int16_t>(n);
            field.OriginDatabase.Set(LeftCopy(database, MaxOriginTextLength));
        } else if (!QuerySource) {
            field.OriginFieldNo = static_cast<int16_t>(n);
        }
        Descriptors.push_back(field);
    }
}

void TDataCursor::RebuildDeletedIndex()
{
    // The new index file has no primary index. "Sys Deleted" gets one entry
    // per physical record, keyed by its status and record id, and the
    // active records are counted again.
    LockForWrite();
    try {
        TIndexFile& index = Table->IndexFile();
        TDataFile& data = Table->DataFile();
        index.SetNoPrimaryKey(true);
        std::vector<TIndexEntry> entries;
        int32_t active = 0;
        for (int32_t n = 1; n <= GetPhysicalRecordCount(); ++n) {
            TRecord* record = nullptr;
            data.GetRecord(nullptr, n, true, false, 1, record);
            TIndexEntry entry;
            entry.Key.resize(DeletedKeyLength);
            BuildDeletedKey(record->GetStatus(), record->GetRecordId(), entry.Key.data());
            entry.RecordNo = n;
            if (record->GetStatus() == RecordLive)
                ++active;
            data.ReleaseRecord(record);
            entries.push_back(std::move(entry));
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const TIndexEntry& a, const TIndexEntry& b) { return a.Key < b.Key; });
        LoadSortedEntries(index, DeletedIndexSlot, entries);
        index.SetRecordCount(active);
        Table->WriteBuffers(false, false, false, false, true);
    } catch (...) {
        UnlockForWrite();
        throw;
    }
    UnlockForWrite();
    SaveChangeCounters();
}

void TDataCursor::FreeDescriptors()
{
    Descriptors.clear();
    TableFieldCopies.clear();
}

void TDataCursor::CloseCursor(bool final)
{
    if (!Opened)
        return;
    OpenBlobs.clear();
    std::exception_ptr paramsFailure;
    // The final close of the last use of a statement's unnamed result,
    // outside a transaction, takes its files with it (they were opened as
    // temporary, or kept open from their creation to go at close): text
    // rules written now would never be read. Its creation closes it
    // without final and writes them.
    const bool filesGo = final && TemporaryResult && Table && Table->Temporary && Table->OpenCount() == 1 &&
                         !Table->InTransaction() && !IsRemote();
    try {
        if (!filesGo)
            WriteTextParams();
    } catch (...) {
        paramsFailure = std::current_exception();
    }
    if (IsRemote())
        CloseRemote();
    else {
        Filters.clear();
        BitmapNavigation = false;
        for (TRecordsBitmap* bitmap : {VisibleRecords, RangeRecords, LiveRecords})
            if (bitmap)
                bitmap->SetSize(0);
        RangeActive = false;
        RangeStartKey.clear();
        RangeEndKey.clear();
        if (Table && Table->FilesOpen()) {
            GiveBackRecordBuffer(CurrentRecord);
            GiveBackPageBuffer(CurrentPage);
        }
        CurrentRecord.reset();
        CurrentPage.reset();
        CurrentSlot = RecordSequence = RangeStartSequence = RangeEndSequence = VisibleRecordCount = 0;
        Bof = Eof = false;
    }
    std::exception_ptr failure;
    if (Table) {
        TDataTable* table = Table;
        Table = nullptr;
        try {
            const int32_t result = Directory.CloseTable(table, final, QuerySource, ResultCursor);
            if (result < 0)
                RaiseCursorError(static_cast<uint16_t>(-result));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    LanguageId = SortId = 0;
    FreeDescriptors();
    FieldCount = 0;
    RecordBufferSize = 0;
    HasValidityChecks = HasDefaults = HasComputedFields = HasAutoInc = false;
    PasswordHandler = {};
    OptimizeProgressHandler = {};
    RestructureProgressHandler = {};
    DataLostHandler = {};
    Opened = false;
    TextParamsLoaded = TextParamsChanged = false;
    if (!failure)
        failure = paramsFailure;
    if (failure)
        std::rethrow_exception(failure);
}

std::unique_ptr<TDataCursor> TDataCursor::CloneCursor()
{
    if (IsRemote())
        return RemoteCloneCursor();
    BeginRead();
    try {
        auto clone = std::make_unique<TDataCursor>(Directory);
        clone->TableName = TableName;
        clone->Exclusive = Exclusive;
        clone->ExclusiveClone = Exclusive;
        clone->ReadOnly = ReadOnly;
        clone->InMemory = InMemory;
        clone->ResultCursor = ResultCursor;
        clone->QuerySource = QuerySource;
        clone->PasswordHandler = PasswordHandler;
        clone->OpenCursor(false);
        clone->SetFieldDescriptors(Descriptors);
        clone->SetIndexNumber(IndexNumber);
        if (RangeActive)
            clone->SetRange(RangeStartKey.empty() ? nullptr : RangeStartKey.data(),
                            RangeEndKey.empty() ? nullptr : RangeEndKey.data());
        // The filters come along with their options and a copy of each tree.
        for (const auto& filter : Filters) {
            TFilter* copy =
                filter->IsCallback
                    ? clone->AddFilter(false, "", nullptr, false, filter->Callback, filter->CallbackOwner,
                                       filter->AfterPrevious, filter->EstimateCounts, filter->CountOptimized, false,
                                       false)
                    : clone->AddFilter(false, "", CopyExpressionTree(filter->Expression), true, nullptr, nullptr,
                                       filter->AfterPrevious, filter->EstimateCounts, filter->CountOptimized, false,
                                       false);
            copy->Active = filter->Active;
        }
        clone->UpdateBitmapNavigation();
        clone->RefreshFilters();
        clone->CombineFilters();
        // The clone stands where the source stands: on its record, or at the
        // same end.
        if (CurrentRecord && !Bof && !Eof)
            clone->SetToCursor(*this);
        else if (Eof)
            clone->SetToEnd();
        else
            clone->SetToBegin();
        EndRead();
        return clone;
    } catch (...) {
        EndRead();
        throw;
    }
}

// Flags.

void TDataCursor::CheckClosed()
{
    if (Opened)
        RaiseCursorError(TARN_TABLEOPEN);
}

void TDataCursor::SetExclusive(bool value)
{
    CheckClosed();
    Exclusive = value;
}

void TDataCursor::SetExclusiveClone(bool value)
{
    CheckClosed();
    ExclusiveClone = value;
}

void TDataCursor::SetReadOnly(bool value)
{
    CheckClosed();
    ReadOnly = value;
}

void TDataCursor::SetInMemory(bool value)
{
    CheckClosed();
    InMemory = value;
}

void TDataCursor::SetTableName(const std::string& name)
{
    CheckClosed();
    if (name != TableName)
        TableName = TableNameFromFileName(name, DataFileExtension);
}

void TDataCursor::SetQuerySource(bool value)
{
    if (value != QuerySource) {
        CheckClosed();
        QuerySource = value;
    }
}

void TDataCursor::SetTemporary(bool value)
{
    if (value != TemporaryResult) {
        CheckClosed();
        TemporaryResult = value;
    }
}

void TDataCursor::SetSuppressAutoInc(bool value)
{
    if (!HasAutoInc || value == SuppressAutoInc)
        return;
    SuppressAutoInc = value;
    if (IsRemote())
        RemoteSuppressAutoInc();
}

// Attribute getters.

int32_t TDataCursor::GetLastAutoIncValue()
{
    return Opened && Table ? Table->DataFile().GetLastAutoInc() : GetDataHeader().LastAutoInc;
}

int32_t TDataCursor::GetBlobBlockSize()
{
    if (Opened && Table)
        return Table->DataFile().GetBlobBlockSize();
    const uint32_t size = GetDataHeader().BlobBlockSize & 0xFFFF;
    return size == 0 ? 512 : static_cast<int32_t>(size);
}

uint16_t TDataCursor::GetBlobDataSize() { return static_cast<uint16_t>(GetBlobBlockSize() - BlockHeaderSize); }

uint16_t TDataCursor::GetLanguageId() { return Opened ? LanguageId : GetDataHeader().LanguageId; }

uint16_t TDataCursor::GetSortId() { return Opened ? SortId : GetDataHeader().SortId; }

uint16_t TDataCursor::GetUserMajorVersion()
{
    return Opened && Table ? Table->DataFile().GetUserMajorVersion() : GetDataHeader().UserMajorVersion;
}

uint16_t TDataCursor::GetUserMinorVersion()
{
    return Opened && Table ? Table->DataFile().GetUserMinorVersion() : GetDataHeader().UserMinorVersion;
}

bool TDataCursor::IsEncrypted()
{
    return Opened && Table ? Table->DataFile().IsEncrypted() : GetDataHeader().Encrypted == 1;
}

uint16_t TDataCursor::GetRecordSize() { return Table ? Table->DataFile().GetRecordSize() : 0; }

uint16_t TDataCursor::GetTableFieldCount() { return Table ? Table->DataFile().GetFieldCount() : 0; }

uint16_t TDataCursor::GetBlobFieldCount()
{
    return Table ? static_cast<uint16_t>(Table->DataFile().GetBlobFieldCount()) : 0;
}

int32_t TDataCursor::GetPhysicalRecordCount() { return Table ? Table->DataFile().GetRecordCount() : 0; }

int32_t TDataCursor::GetBlobBlockCount()
{
    return Table && Table->HasBlobFields() ? Table->BlobFile().GetBlockCount() : 0;
}

// Expression services.

int32_t TDataCursor::GetRecordCount()
{
    if (!Opened || !Table)
        return 0;
    if (IsRemote())
        return RemoteRecordCount;
    if (BitmapNavigation)
        return VisibleRecordCount;
    return RangeActive ? RangeEndSequence - RangeStartSequence + 1 : Table->IndexFile().GetRecordCount();
}

int32_t TDataCursor::CountRecordsAhead(int32_t recordNo, int direction)
{
    if (!Table)
        return 1;
    if (IsRecordOrder()) {
        const int32_t last = Table->DataFile().GetRecordCount();
        return direction == 1 ? std::max(1, last - recordNo + 1) : std::max(1, recordNo);
    }
    // In index order: the records the next entries of the leaf the cursor
    // stands on name, as long as they lie next to each other on disk.
    TIndexFile& index = Table->IndexFile();
    if (StepHint.Page == 0 || StepHint.Value != static_cast<uint32_t>(recordNo) ||
        StepHint.Generation != index.Generation() || StepHint.IndexSlot != IndexNumber)
        return 1;
    TPage* page = nullptr;
    if (!index.GetPage(nullptr, IndexNumber, static_cast<int32_t>(StepHint.Page), page) || !page)
        return 1;
    const int32_t limit = page->IsLeaf() ? Table->DataFile().RecordsPerBuffer() : 1;
    int32_t count = 1;
    for (int32_t slot = StepHint.Slot + direction; count < limit && slot >= 1 && slot <= page->EntryCount;
         slot += direction, ++count)
        if (page->GetValue(slot) != static_cast<uint32_t>(recordNo + count * direction))
            break;
    index.ReleasePage(page);
    return count;
}

// Keeping in step.

void TDataCursor::SaveChangeCounters()
{
    if (!Table || !Table->FilesOpen() || IsRemote())
        return;
    DataChangeCount = Table->DataFile().GetChangeCount();
    IndexChangeCount = Table->IndexFile().GetChangeCount();
    BlobChangeCount = Table->GetBlobChangeCount();
}

bool TDataCursor::CountersDiffer() const
{
    return !Table->CountersAre(DataChangeCount, IndexChangeCount, BlobChangeCount);
}

bool TDataCursor::TableChanged()
{
    if ((Exclusive && !ExclusiveClone) || ReadOnlyFiles || !Table || !Opened || IsRemote())
        return false;
    // Without a lock nobody has looked at the headers on disk yet. Inside a
    // read section a look that finds another opener at work or done takes
    // the read lock, which waits for the writer, and keeps it for the read
    // that follows (DiskReadStands releases it).
    if (Table->InUnlockedRead()) {
        if (!Table->AnyLockHeld() && Table->OthersMayBeWriting())
            Table->LockReadSection();
    } else if (!Table->AnyLockHeld()) {
        Table->RefreshIfChanged();
    }
    if (!CountersDiffer())
        return false;
    Reposition();
    Table->UnlockReadSection();
    return true;
}

bool TDataCursor::DiskReadStands()
{
    if ((Exclusive && !ExclusiveClone) || ReadOnlyFiles || !Table || !Opened || IsRemote() ||
        !Table->InUnlockedRead())
        return true;
    if (Table->ReadSectionLocked()) {
        Table->UnlockReadSection();
        return true;
    }
    if (Table->AnyLockHeld() || !Table->OthersMayBeWriting())
        return true;
    // Another opener wrote while this read went to disk: what it read may
    // be part of that change. The caches go, and the read starts again.
    if (!Table->LockReadSection())
        Table->DropReadCaches();
    if (CountersDiffer())
        Reposition();
    Table->UnlockReadSection();
    return false;
}

bool TDataCursor::ChangedOrChanging()
{
    if ((Exclusive && !ExclusiveClone) || ReadOnlyFiles || !Table || !Opened || IsRemote())
        return TableChanged();
    // The mark is looked at before the counters: a change whose mark is
    // already off again when looked at has moved a counter by then.
    const bool changing = Table->OthersChangeUnderWay();
    return TableChanged() || changing;
}

void TDataCursor::Reposition()
{
    SaveChangeCounters();
    // Another cursor's change may have moved keys into or out of the range:
    // its count is taken again, as the whole index's is.
    ComputeRangeSequences();
    // Others' writes reach the bitmaps only through a rebuild.
    RefreshFilters();
    CombineFilters();
    if (!IsRecordOrder() && RecordSequence > RangeEndSequence)
        ClearPosition();
}

bool TDataCursor::Resync() { return TableChanged(); }

bool TDataCursor::LockForRead()
{
    if (WithoutLocks() || !Table)
        return false;
    const bool changed = Table->BeginReadLock();
    if (!changed && !CountersDiffer())
        return false;
    Reposition();
    return true;
}

bool TDataCursor::BeginRead(bool lookNow)
{
    if (IsRemote())
        return false;
    if (Directory.Session().StrictChangeDetection())
        return LockForRead();
    if (WithoutLocks() || !Table || !Opened)
        return Resync();
    // Opening the section is this operation's look at the headers.
    const bool refreshed = Table->BeginUnlockedRead(lookNow);
    ++UnlockedReads;
    try {
        if (!refreshed && !CountersDiffer())
            return false;
        Reposition();
        return true;
    } catch (...) {
        EndRead();
        throw;
    }
}

void TDataCursor::EndRead()
{
    if (WithoutLocks() || !Table)
        return;
    if (UnlockedReads > 0) {
        --UnlockedReads;
        Table->EndUnlockedRead();
        return;
    }
    Table->EndReadLock();
}

bool TDataCursor::LockForWrite()
{
    if (WithoutLocks() || !Table)
        return false;
    const bool changed = Table->BeginWriteLock();
    if (!changed && !CountersDiffer())
        return false;
    Reposition();
    return true;
}

void TDataCursor::UnlockForWrite()
{
    if (!WithoutLocks() && Table)
        Table->EndWriteLock();
}

// Forwarding.

std::unique_ptr<TRecord> TDataCursor::TakeRecordBuffer()
{
    std::unique_ptr<TRecord> record = Table->DataFile().TakePooledRecord();
    record->SetSize(static_cast<uint16_t>(std::min<uint32_t>(RecordBufferSize, 0xFFFF)));
    return record;
}

void TDataCursor::GiveBackRecordBuffer(std::unique_ptr<TRecord>& record)
{
    if (!record)
        return;
    // The pool holds buffers of the stored record's size only.
    record->SetSize(Table->DataFile().GetRecordSize());
    Table->DataFile().ReturnPooledRecord(record);
}

std::unique_ptr<TPage> TDataCursor::TakePageBuffer() { return Table->IndexFile().TakeSpareBuffer(); }

void TDataCursor::GiveBackPageBuffer(std::unique_ptr<TPage>& page)
{
    if (page)
        Table->IndexFile().PutSpareBuffer(page);
}

int32_t TDataCursor::GetNextRecordNumber() { return Table->DataFile().NextFreeRecord(); }

void TDataCursor::SetLastAutoIncValue(int32_t value) { Table->DataFile().SetLastAutoInc(value); }

int32_t TDataCursor::NextBlobId() { return Table->DataFile().NextBlobId(); }

} // namespace tarn
