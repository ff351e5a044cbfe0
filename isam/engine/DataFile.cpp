// The data file: header and descriptors, the record cache with its batch
// reads and run writes, the deleted-record chain, locks and the structure
// check. Every seek with its transfer runs inside the access section.
#include "isam/engine/DataFile.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/MemoryUtils.h"
#include "isam/base/RecordsBitmap.h"
#include "isam/base/StringUtils.h"
#include "isam/base/ValueValidators.h"
#include "isam/engine/AutoIncField.h"
#include "isam/engine/BufferCacheIo.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/FileAccessGuard.h"
#include "isam/engine/TableFileSteps.h"
#include "isam/engine/TableLanguages.h"
#include "isam/engine/TableScrambling.h"
#include "platform/sys/DateTime.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {

constexpr int32_t RecordBatchBytes = 8192;
constexpr int32_t CacheGrowth = 64;
constexpr int64_t HeaderLockOffset = 0xFFFFFFFFLL;
constexpr int64_t RecordLockBase = 0xFFFFFFFELL;
// The most bytes of runs read since its last write that a changing walk
// keeps: a statement's interval of changes spread over a megabyte of
// records (a change of one row in thirty) finds them all there.
constexpr int64_t HeldBytesOfAChange = int64_t{1} << 20;

std::string TrimmedUpper(const std::string& text)
{
    std::string result = TrimBlanks(text);
    for (char& c : result)
        c = static_cast<char>(UpperCaseChar1252(static_cast<uint8_t>(c)));
    return result;
}

} // namespace

TDataFile::TDataFile(TTableFileOwner* table) : table_(table), pool_(this) {}

TDataFile::~TDataFile()
{
    Close();
    pool_.Clear();
}

void TDataFile::RaiseTableError(uint16_t code) const
{
    RaiseEngineError(code, EngineErrorContext{.Database = GetDatabaseText(), .Table = GetTableName()});
}

std::string TDataFile::GetTableName() const { return table_ ? table_->GetTableName() : FileName; }

std::string TDataFile::GetDatabaseText() const { return table_ ? table_->GetDatabaseText() : std::string(); }

int32_t TDataFile::ComputeCacheLimit() const
{
    const TDataSession& session = table_->GetSession();
    if (header_.RecordSize == 0)
        return session.RecordCacheLimit;
    return std::min(session.RecordCacheBytes / header_.RecordSize, session.RecordCacheLimit);
}

void TDataFile::Open()
{
    if (IsOpen)
        return;
    recordsPerBuffer_ = 0;
    ReopenedUnchanged = false;
    const int32_t keptChangeCount = header_.ChangeCount;
    OpenThenCheck(*this, [this, keptChangeCount] {
        const bool kept = KeptContentsHold();
        // A file too short for its header or descriptors is corrupt, not
        // merely unreadable. One size serves both checks, the one the open
        // saw with its share locks held: an open file is never cut below
        // its descriptors (files are replaced whole, under other names).
        const int64_t size = GetSizeAtOpen();
        if (size < DataHeaderSize)
            RaiseTableError(TARN_HEADERCORRUPT);
        ReadHeader();
        // The same file, unwritten since the last close and still counting
        // the same changes: its descriptors and records are the ones kept.
        ReopenedUnchanged = kept && header_.ChangeCount == keptChangeCount &&
                            descriptors_.size() == header_.FieldCount;
        if (!ReopenedUnchanged) {
            descriptors_.clear();
            DropRecords();
        }
        if (header_.FieldCount > MaxFieldCount)
            RaiseTableError(TARN_HEADERCORRUPT);
        // Every record holds at least its header; a smaller size would make
        // record positions meaningless.
        if (header_.RecordSize < RecordHeaderSize || size < FirstRecordOffset())
            RaiseTableError(TARN_HEADERCORRUPT);
        recordsPerBuffer_ = std::max(1, RecordBatchBytes / header_.RecordSize);
        if (!ReopenedUnchanged) {
            descriptors_.resize(header_.FieldCount);
            ReadDescriptors();
        }
        cacheLimit_ = ComputeCacheLimit();
    });
}

void TDataFile::CloseKeepingRecords()
{
    if (!IsOpen)
        return;
    ForgetStream();
    CloseKeepingContents();
}

void TDataFile::Close()
{
    if (!IsOpen)
        return;
    descriptors_.clear();
    DropRecords();
    TFileHandler::Close();
}

void TDataFile::StoreText(TShortString<50>& target, const std::string& text) const
{
    target.Set(text);
    if (IsEncrypted())
        ScrambleBytes(target.Chars, target.Length, TableTextKey);
}

void TDataFile::StorePassword(const std::string& password)
{
    if (!IsEncrypted()) {
        header_.TablePassword.Set("");
        return;
    }
    header_.TablePassword.Set(password);
    ScrambleBytes(header_.TablePassword.Chars, header_.TablePassword.Length, TableTextKey);
}

void TDataFile::CreateDataFile(uint16_t languageId, uint16_t sortId, uint16_t userMajorVersion,
                               uint16_t userMinorVersion, bool encrypted, const std::string& password,
                               const std::string& description, uint32_t blobBlockSize, uint16_t fieldCount,
                               const TFieldDescriptor* descriptors)
{
    header_ = TDataFileHeader{};
    header_.LanguageId = languageId;
    header_.SortId = sortId;
    header_.UserMajorVersion = userMajorVersion;
    header_.UserMinorVersion = userMinorVersion;
    header_.Encrypted = encrypted ? 1 : 0;
    StorePassword(password);
    StoreText(header_.TableDescription, description);
    if (fieldCount > MaxFieldCount)
        RaiseTableError(TARN_FLDLIMIT);
    header_.FieldCount = fieldCount;
    header_.BlobBlockSize = blobBlockSize;
    descriptors_.assign(descriptors, descriptors + fieldCount);
    int32_t recordSize = RecordHeaderSize;
    for (const TFieldDescriptor& field : descriptors_) {
        if (field.DataType == TEngineDataType::edtBlob && ++header_.BlobFieldCount > MaxBlobFieldCount)
            RaiseTableError(TARN_BLOBLIMIT);
        if (!IsAutoIncField(field) && !field.Computed)
            recordSize += field.StoredSize + 1;
    }
    descriptorsDirty_ = true;
    header_.FileVersion = DataFileVersion;
    header_.NextRecordNo = 1;
    if (recordSize > MaxRecordSize)
        RaiseTableError(TARN_RECTOOBIG);
    // A record of exactly 65536 bytes does not fit the 16-bit field.
    if (recordSize > 0xFFFF)
        RaiseTableError(TARN_RECTOOBIG);
    header_.RecordSize = static_cast<uint16_t>(recordSize);
    header_.HeaderDirty = 1;
    recordsPerBuffer_ = std::max(1, RecordBatchBytes / header_.RecordSize);
    TFileHandler::CreateNew();
    cacheLimit_ = ComputeCacheLimit();
}

void TDataFile::ReadHeader()
{
    header_ = ReadHeaderImage<TDataFileHeader>(*this, false);
    header_.HeaderDirty = 0;
}

bool TDataFile::CheckHeaderChanged() { return ReloadChangedHeader(*this, header_, false); }

bool TDataFile::HeaderMayHaveChanged() { return ChangeCountMayDiffer(*this, header_, false); }

bool TDataFile::WriteHeader(bool force)
{
    // The header write is itself no body write that needs the mark first.
    TWriteWatcher* watcher = Watcher;
    Watcher = nullptr;
    bool wrote = false;
    try {
        wrote = WriteHeaderWhenDue(*this, header_, header_.HeaderDirty, force, false, table_, [this] {
            header_.WriterVersion = EngineWriterVersion;
            header_.LastUpdated = tavix::sys::Now() - LastUpdatedDayOffset;
            header_.Reserved[0] = 0;
            return header_;
        });
    } catch (...) {
        Watcher = watcher;
        throw;
    }
    Watcher = watcher;
    if (wrote && watcher)
        watcher->ChangeEnded();
    return wrote;
}

void TDataFile::WriteChangeMark()
{
    constexpr uint8_t mark = 1;
    TWriteWatcher* watcher = Watcher;
    Watcher = nullptr;
    try {
        // At an offset: a caller between its own seek and write keeps its
        // position.
        TFileAccessGuard access(*this);
        WriteAt(offsetof(TDataFileHeader, Reserved), &mark, 1);
    } catch (...) {
        Watcher = watcher;
        throw;
    }
    Watcher = watcher;
}

bool TDataFile::ChangeMarkOnDisk()
{
    // Through the file's view of its first page: every read from disk of
    // a read section looks at it twice.
    constexpr size_t markAt = offsetof(TDataFileHeader, Reserved);
    uint8_t head[markAt + 1];
    ReadHead(head, static_cast<int32_t>(sizeof head));
    return head[markAt] != 0;
}

bool TDataFile::HeaderOnDisk(bool& marked)
{
    // The count (the first field) and the mark in one copy of the view:
    // every read from disk of a read section looks before and after it.
    constexpr size_t countAt = offsetof(TDataFileHeader, ChangeCount);
    constexpr size_t markAt = offsetof(TDataFileHeader, Reserved);
    static_assert(countAt + sizeof header_.ChangeCount <= markAt);
    uint8_t head[markAt + 1];
    ReadHead(head, static_cast<int32_t>(sizeof head));
    marked = head[markAt] != 0;
    int32_t count = 0;
    std::memcpy(&count, head + countAt, sizeof count);
    return count != header_.ChangeCount;
}

void TDataFile::MarkHeaderChanged() { CountHeaderChange(header_, header_.HeaderDirty, table_); }

void TDataFile::ReadDescriptors()
{
    const size_t length = size_t{FieldDescriptorSize} * header_.FieldCount;
    GrowBuffer(static_cast<int64_t>(length), IoBufferStep, readBuffer_);
    if (length > 0) {
        TFileAccessGuard access(*this);
        ReadAt(DataHeaderSize, readBuffer_.data(), static_cast<int32_t>(length));
    }
    if (IsEncrypted())
        ScrambleBytes(readBuffer_.data(), length, TableDataKey);
    descriptors_.resize(header_.FieldCount);
    for (size_t i = 0; i < descriptors_.size(); ++i)
        descriptors_[i] = TFieldDescriptor::FromBytes(readBuffer_.data() + i * FieldDescriptorSize);
    descriptorsDirty_ = false;
}

bool TDataFile::WriteDescriptors()
{
    if (!descriptorsDirty_)
        return false;
    const size_t length = size_t{FieldDescriptorSize} * descriptors_.size();
    // Grown by whole descriptors, each written over in full: a new table's
    // few descriptors zero no I/O step's worth of buffer first.
    GrowBuffer(static_cast<int64_t>(length), static_cast<int64_t>(FieldDescriptorSize), writeBuffer_);
    for (size_t i = 0; i < descriptors_.size(); ++i)
        descriptors_[i].ToBytes(writeBuffer_.data() + i * FieldDescriptorSize);
    if (IsEncrypted())
        ScrambleBytes(writeBuffer_.data(), length, TableDataKey);
    {
        TFileAccessGuard access(*this);
        WriteAt(DataHeaderSize, writeBuffer_.data(), static_cast<int32_t>(length));
    }
    FlushIfForced(*this, table_);
    descriptorsDirty_ = false;
    return true;
}

void TDataFile::CutUncountedRecords()
{
    const int64_t counted = FirstRecordOffset() + int64_t{GetRecordCount()} * header_.RecordSize;
    const int64_t size = GetSize();
    if (size < counted || GetRecordCount() < 0)
        RaiseTableError(TARN_FILECORRUPT);
    DropRecords();
    if (size > counted)
        CutFileAt(*this, counted, table_);
}

void TDataFile::SetFreeRecordHead(int32_t recordNo)
{
    if (header_.FreeRecordHead != recordNo) {
        header_.FreeRecordHead = recordNo;
        header_.HeaderDirty = 1;
    }
}

void TDataFile::EmptyFile(bool cutFile)
{
    if (cutFile)
        CutFileAt(*this, FirstRecordOffset(), table_);
    header_.ChangeCount = 0;
    header_.FreeRecordHead = 0;
    header_.NextRecordNo = 1;
    header_.LastAutoInc = 0;
    header_.HeaderDirty = 1;
    sortCount_ = 0;
}

void TDataFile::CheckVersion()
{
    if (header_.FileVersion != DataFileVersion)
        RaiseTableError(TARN_OLDVERSION);
}

void TDataFile::VerifyStructure()
{
    CheckVersion();
    if (header_.LanguageId != 0 &&
        (LanguageIndexFromId(header_.LanguageId) < 0 ||
         !LocaleInstalled(MakeLocaleId(header_.LanguageId, header_.SortId))))
        RaiseTableError(TARN_CANNOTLOADLDDRV);
    int32_t expectedOffset = RecordHeaderSize;
    std::vector<std::string> names;
    for (size_t i = 0; i < descriptors_.size(); ++i) {
        TFieldDescriptor& field = descriptors_[i];
        SetStoredSize(field);
        SetStoredScale(field);
        const std::string name = TrimmedUpper(field.FieldName.Get());
        if (name.empty() || !IsIdentStartChar(static_cast<uint8_t>(name[0])) ||
            field.FieldName.Length > MaxFieldNameLength ||
            std::find(names.begin(), names.end(), name) != names.end())
            RaiseTableError(TARN_HEADERCORRUPT);
        names.push_back(name);
        for (size_t j = 0; j < i; ++j)
            if (descriptors_[j].FieldNo == field.FieldNo)
                RaiseTableError(TARN_HEADERCORRUPT);
        if (field.DataType == TEngineDataType::edtUnknown)
            RaiseTableError(TARN_HEADERCORRUPT);
        if (HasDeclaredSize(field.DataType) ? field.DeclaredSize > MaxDeclaredFieldSize : field.DeclaredSize != 0)
            RaiseTableError(TARN_HEADERCORRUPT);
        if (!IsValidValueText(field.DefaultValue.Get(), field.DataType) ||
            !IsValidValueText(field.MinValue.Get(), field.DataType) ||
            !IsValidValueText(field.MaxValue.Get(), field.DataType))
            RaiseTableError(TARN_HEADERCORRUPT);
        if (field.DeclaredScale != 0 && field.DataType != TEngineDataType::edtBCD)
            RaiseTableError(TARN_HEADERCORRUPT);
        if (IsAutoIncField(field)) {
            if (field.ValueOffset != RecordIdOffset)
                RaiseTableError(TARN_HEADERCORRUPT);
        } else {
            if (field.ValueOffset != expectedOffset)
                RaiseTableError(TARN_HEADERCORRUPT);
            expectedOffset += field.StoredSize + 1;
        }
        if (field.FieldNo != i + 1)
            RaiseTableError(TARN_HEADERCORRUPT);
    }
    if (header_.RecordSize != expectedOffset)
        RaiseTableError(TARN_HEADERCORRUPT);
    const int64_t recordBytes = GetSize() - FirstRecordOffset();
    if (recordBytes < 0 || recordBytes % header_.RecordSize != 0)
        RaiseTableError(TARN_HEADERCORRUPT);
    const int64_t recordCount = recordBytes / header_.RecordSize;
    if (header_.NextRecordNo != recordCount + 1 || header_.FreeRecordHead < 0 ||
        header_.FreeRecordHead > recordCount)
        RaiseTableError(TARN_HEADERCORRUPT);
    // Code that sizes blob work by this count must never see it negative.
    if (header_.BlobFieldCount < 0)
        RaiseTableError(TARN_HEADERCORRUPT);
}

void TDataFile::UpdateDescriptor(uint16_t position, const TFieldDescriptor& definition)
{
    if (position < 1 || position > descriptors_.size())
        return;
    TFieldDescriptor& field = descriptors_[position - 1];
    field.FieldNo = definition.FieldNo;
    field.FieldName = definition.FieldName;
    field.SubType = definition.SubType;
    field.FieldDescription = definition.FieldDescription;
    field.Required = definition.Required;
    field.MinValue = definition.MinValue;
    field.MaxValue = definition.MaxValue;
    field.DefaultValue = definition.DefaultValue;
    descriptorsDirty_ = true;
}

void TDataFile::SetHeaderInfo(const std::string& password, const std::string& description, int32_t lastAutoInc,
                              uint16_t userMajorVersion, uint16_t userMinorVersion)
{
    StorePassword(password);
    StoreText(header_.TableDescription, description);
    header_.LastAutoInc = lastAutoInc;
    header_.UserMajorVersion = userMajorVersion;
    header_.UserMinorVersion = userMinorVersion;
    header_.HeaderDirty = 1;
}

uint16_t TDataFile::GetBlobBlockSize() const
{
    const auto size = static_cast<uint16_t>(header_.BlobBlockSize & 0xFFFF);
    return size == 0 ? 512 : size;
}

std::string TDataFile::GetDescription() const
{
    TShortString<50> text = header_.TableDescription;
    if (IsEncrypted())
        ScrambleBytes(text.Chars, std::min<size_t>(text.Length, 50), TableTextKey);
    return text.Get();
}

std::string TDataFile::GetPassword() const
{
    if (!IsEncrypted())
        return {};
    TShortString<15> text = header_.TablePassword;
    ScrambleBytes(text.Chars, std::min<size_t>(text.Length, 15), TableTextKey);
    return text.Get();
}

int32_t TDataFile::NextCounterValue(int32_t last)
{
    if (last == INT32_MAX)
        RaiseTableError(TARN_FLDLIMIT);
    header_.HeaderDirty = 1;
    return last + 1;
}

int32_t TDataFile::NextAutoInc()
{
    // Auto-increment values start again at 1 after the largest one.
    header_.LastAutoInc = NextCounterValue(header_.LastAutoInc == INT32_MAX ? 0 : header_.LastAutoInc);
    return header_.LastAutoInc;
}

void TDataFile::SetLastAutoInc(int32_t value)
{
    if (header_.LastAutoInc == value)
        return;
    header_.LastAutoInc = value;
    header_.HeaderDirty = 1;
}

int32_t TDataFile::NextBlobId()
{
    header_.LastBlobId = NextCounterValue(header_.LastBlobId);
    return header_.LastBlobId;
}

const TFieldDescriptor& TDataFile::GetDescriptor(uint16_t position) const
{
    static const TFieldDescriptor none;
    if (position < 1 || position > descriptors_.size())
        return none;
    return descriptors_[position - 1];
}

bool TDataFile::FindDescriptorByNumber(uint16_t number, TFieldDescriptor& descriptor) const
{
    for (size_t i = 0; i < descriptors_.size(); ++i)
        if (descriptors_[i].FieldNo == number) {
            descriptor = descriptors_[i];
            descriptor.FieldPosition = static_cast<uint16_t>(i + 1);
            return true;
        }
    return false;
}

bool TDataFile::FindDescriptorByName(const std::string& name, TFieldDescriptor& descriptor) const
{
    const uint16_t position = IndexOfFieldName(name);
    if (position == 0)
        return false;
    descriptor = descriptors_[position - 1];
    descriptor.FieldPosition = position;
    return true;
}

uint16_t TDataFile::IndexOfFieldName(const std::string& name) const
{
    const std::string wanted = TrimmedUpper(name);
    for (size_t i = 0; i < descriptors_.size(); ++i)
        if (TrimmedUpper(descriptors_[i].FieldName.Get()) == wanted)
            return static_cast<uint16_t>(i + 1);
    return 0;
}

// The record cache.

std::unique_ptr<TRecord> TDataFile::TakeBuffer(int32_t n)
{
    bool recycled = false;
    std::unique_ptr<TRecord> record = TakeCacheBuffer(
        cache_, cacheLimit_, CacheGrowth, !table_->InTransaction(), [this] { return pool_.Get(); },
        [this] { FlushRecords(); }, recycled);
    if (!record)
        RaiseTableError(TARN_FILECORRUPT);
    record->RecordNo = n;
    record->Clear(false);
    return record;
}

TRecord* TDataFile::CacheBuffer(int32_t n, bool clear)
{
    TRecord* record = TakeCacheSlot(
        cache_, n, cacheLimit_, CacheGrowth, !table_->InTransaction(), [this] { return pool_.Get(); },
        [this] { FlushRecords(); }, [n](TRecord* buffer) { buffer->RecordNo = n; });
    if (!record)
        RaiseTableError(TARN_FILECORRUPT);
    if (clear)
        record->Clear(false);
    return record;
}

bool TDataFile::GetRecord(TFileCursor* cursor, int32_t n, bool readAhead, bool countByCursor, int direction,
                          TRecord*& record)
{
    return FetchRecord(cursor, n, readAhead, countByCursor, direction, 0, recordsPerBuffer_, record);
}

bool TDataFile::GetRecordInto(TFileCursor* cursor, int32_t n, int direction, TRecord& into)
{
    TRecord* record = nullptr;
    return FetchRecord(cursor, n, true, true, direction, 0, recordsPerBuffer_, record, &into);
}

TRecord* TDataFile::GetRecordAsHeld(const TRecord& held)
{
    const int32_t n = held.RecordNo;
    if (n <= 0 || n >= header_.NextRecordNo)
        RaiseTableError(TARN_FILECORRUPT);
    // Not a read (RecordReads counts none): the caller read the record
    // already, and the cache takes its bytes when it lacks the record.
    // The walk read the record past the cache, which seldom holds it: one
    // look in the table, without first trying the newest buffers.
    TRecord* record = cache_.Peek(n);
    if (record) {
        cache_.MoveToFront(record);
    } else {
        record = CacheBuffer(n, false);
        std::memcpy(record->Data(), held.Data(), header_.RecordSize);
        record->MarkClean();
    }
    record->AddUse();
    return record;
}

bool TDataFile::GetWalkRecord(TFileCursor* cursor, int32_t n, int direction, const TRecordsBitmap& set,
                              int32_t members, TRecord*& record)
{
    // A member the walk's last transfer brought needs no plan of the next.
    if (stream_.Covers(n) && stream_.Continues(n, direction, INT32_MAX)) {
        // A set read's run came before its turn, but a read of its own
        // would have looked at the headers as the walk entered it: the look
        // stays, so that another opener's change since is seen where it was
        // before. Only the look after the read is saved.
        if (stream_.HoldsPieces() && stream_.EntersPiece(n) && cursor &&
            !table_->GetSession().StrictChangeDetection() && !cache_.Peek(n) && cursor->TableChanged())
            return false;
        // A member of a set the cache holds whole goes there as it is
        // handed out, after its look: the next visit of the set (the
        // statement run again, the inner side of a join) finds it.
        if (setRunsCached_ && stream_.HoldsPieces() && !cache_.Peek(n))
            CacheFromStream(n);
        return FetchRecord(cursor, n, true, false, direction, LargestWalkTransfer(), recordsPerBuffer_, record);
    }
    // A member with no other near enough gains nothing from a transfer of
    // its own, and a record read through the stream stays out of the cache:
    // a set visited again and again (the inner side of a join) would then go
    // to the disk on every visit. It is read as any other record is, in a
    // batch the set's size allows.
    const int32_t span = WalkSpan(set, n, direction);
    if (span > 1)
        return FetchRecord(cursor, n, true, false, direction, span, recordsPerBuffer_, record);
    // Only a member the cache lacks counts as one read on its own.
    const bool cached = members > 1 && cache_.Peek(n);
    const int32_t batch = cached ? 1 : SparseWalkBatch(n, members);
    if (members > 1 && !cached && batch == 1 && n < header_.NextRecordNo) {
        std::array<TRecordStream::TRun, SetReadRuns> runs;
        const int32_t count = PlanSetRead(set, n, direction, members, runs);
        // A set the cache holds whole is found there on its next visit, as
        // lone members read one at a time are.
        if (count > 1)
            return ReadSetRuns(cursor, runs.data(), count, direction, members <= cacheLimit_, record);
    }
    return FetchRecord(cursor, n, true, false, direction, LoneMember, batch, record);
}

int32_t TDataFile::PlanSetRead(const TRecordsBitmap& set, int32_t n, int direction, int32_t members,
                               std::array<TRecordStream::TRun, SetReadRuns>& runs)
{
    const auto step = [&](int32_t& next) {
        int32_t counter = 0;
        return direction == 1 ? set.FindNextSet(next, 1, counter) : set.FindPriorSet(next, 1, counter);
    };
    const int32_t most = std::max(1, LargestWalkTransfer());
    runs[0] = {n, 1};
    int32_t count = 1;
    int32_t records = 1;
    int32_t member = n;
    bool more = step(member);
    // Each run is what the walk would read in one transfer when it came to
    // its first member: a member with no other near (and none read near it
    // lately, which SparseWalkBatch notes) alone, else the span WalkSpan
    // gives. A member the cache holds ends the set read there, and so does
    // a span larger than a walk's first transfer: a dense stretch is the
    // walk's own stream's, whose records cost no look for their run.
    const int32_t shortSpan = std::max(1, TRecordStream::FirstBytes / std::max<int32_t>(1, header_.RecordSize));
    while (more && count < SetReadRuns && member < header_.NextRecordNo && !cache_.Peek(member)) {
        const int32_t span = WalkSpan(set, member, direction);
        if (records + span > most || span > shortSpan || (span == 1 && SparseWalkBatch(member, members) != 1))
            break;
        const int32_t last = direction == 1 ? member + span - 1 : member - span + 1;
        runs[static_cast<size_t>(count++)] = {std::min(member, last), span};
        records += span;
        member = last;
        more = step(member);
    }
    return count;
}

bool TDataFile::ReadSetRuns(TFileCursor* cursor, const TRecordStream::TRun* runs, int32_t count, int direction,
                            bool cache, TRecord*& record)
{
    const int32_t n = runs[0].First;
    record = nullptr;
    // Handed out as a lone member is: the walk's next transfer starts small.
    stream_.Handed(n, false);
    const bool watch = cursor && !table_->GetSession().StrictChangeDetection();
    if (watch && cursor->TableChanged())
        return false;
    const int32_t size = header_.RecordSize;
    uint8_t* bytes = stream_.PrepareRuns(runs, count, size);
    int32_t whole = 0;
    {
        TFileAccessGuard access(*this);
        for (; whole < count; ++whole) {
            const int32_t length = runs[whole].Count * size;
            ++RecordTransfers;
            RecordBytes += length;
            // Short where a record counted in memory is not on disk yet or
            // the file was cut: that run and those after it are read the
            // cache's way, which tells the difference.
            if (ReadAt(RecordLayout().Offset(runs[whole].First), bytes, length, true) < length)
                break;
            bytes += length;
        }
    }
    stream_.Filled(whole);
    // Another opener's write met during the runs: nothing of them is
    // trusted.
    if (watch && !cursor->DiskReadStands()) {
        ForgetStream();
        return false;
    }
    setRunsCached_ = cache;
    if (cache && whole > 0 && !cache_.Peek(n))
        CacheFromStream(n);
    if (whole > 0 && (record = StreamRecord(n))) {
        ++RecordReads;
        return true;
    }
    return FetchRecord(cursor, n, true, false, direction, LoneMember, 1, record);
}

int32_t TDataFile::WalkGap() const
{
    return 1 + CallWorthBytes / std::max<int32_t>(1, header_.RecordSize);
}

int32_t TDataFile::WalkSpan(const TRecordsBitmap& set, int32_t n, int direction) const
{
    return std::abs(set.FarthestAcrossGaps(n, WalkGap(), LargestWalkTransfer(), direction) - n) + 1;
}

int32_t TDataFile::SparseWalkBatch(int32_t n, int32_t members)
{
    // A set of one member is all the cursor will visit: its neighbours pay
    // only where the last such set lay within a batch of this one (the
    // inner side of a join whose next rows find neighbouring records).
    // Lone records asked for all over the table (point look-ups by key)
    // would each bring a batch that evicts as many records, those of the
    // earlier look-ups among them, and take the work of placing them.
    if (members == 1) {
        const bool near = lastLoneMember_ > 0 && std::abs(int64_t{n} - lastLoneMember_) < recordsPerBuffer_;
        lastLoneMember_ = n;
        if (!near)
            return 1;
    }
    // The next visit of a set walked once per outer row (a join's inner
    // side) finds its members, or their neighbours, in the cache only while
    // the batches of one whole visit fit there together: once they do not,
    // each batch read evicts one a later member still needs, the cache
    // holds nothing the walk comes back to, and every member is read from
    // the disk again with a whole batch beside it. The members' batches
    // take at most half the cache, the rest staying for everything else.
    if (members <= 0)
        return recordsPerBuffer_;
    // A larger set's member brings its neighbours only where a member read
    // on its own lately lay nearer than a walk's gap, so in another walk: a
    // set visited again and again, each visit next to the last (a join's
    // inner side), then finds them in the cache from its third visit on. A
    // set walked once (a filter's rows) would otherwise place a batch in the
    // cache for every member, which costs more than reading the member.
    if (members > 1) {
        // Without an early exit, in 32-bit lanes and without a test for an
        // empty entry (those hold a number no record is near), the look at
        // every entry is a few vector instructions; 64-bit sums with that
        // test took about 680 instructions per read.
        const auto gap = static_cast<uint32_t>(WalkGap());
        const uint32_t from = static_cast<uint32_t>(n) + gap;
        uint32_t near = 0;
        for (const uint32_t read : loneReads_)
            near |= static_cast<uint32_t>(from - read <= 2 * gap);
        if (!near) {
            loneReads_[loneReadNext_] = static_cast<uint32_t>(n);
            loneReadNext_ = (loneReadNext_ + 1) % loneReads_.size();
            return 1;
        }
    }
    return std::clamp(cacheLimit_ / 2 / members, 1, std::max(1, recordsPerBuffer_));
}

int32_t TDataFile::FollowingReadBatch(int32_t n)
{
    // Look-ups by key that come in record order (a join's inner rows, its
    // outer rows taken in key order) would each read one record of the
    // same stretch: a lone read a little past the last one's records
    // brings a batch, in which the next look-ups then find theirs. Look-ups
    // all over the table stay one record each, evicting nothing.
    const bool follows = lastLoneRead_ > 0 && n > lastLoneRead_ && n - lastLoneRead_ < recordsPerBuffer_;
    int32_t count = 1;
    if (follows)
        count = std::clamp(std::min(recordsPerBuffer_, cacheLimit_ / 2), 1,
                           std::max(1, header_.NextRecordNo - n));
    lastLoneRead_ = n + count - 1;
    return count;
}

bool TDataFile::ReadRecordSet(TFileCursor* cursor, std::vector<int32_t> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    // New slots past the end are made by GetRecord alone.
    std::erase_if(numbers, [this](int32_t n) { return n <= 0 || n >= header_.NextRecordNo || cache_.Peek(n); });
    if (numbers.empty())
        return true;
    const bool watch = cursor && !table_->GetSession().StrictChangeDetection();
    if (watch && cursor->TableChanged())
        return false;
    // The records between two members of one transfer come into the cache
    // too; the transfers stop at half the cache, so that the first of them
    // are still there when the caller gets to them.
    const int32_t room = std::max(1, cacheLimit_ / 2);
    int32_t placed = 0;
    for (size_t begin = 0; begin < numbers.size() && placed < room;) {
        size_t end = begin + 1;
        while (end < numbers.size() && numbers[end] - numbers[begin] < recordsPerBuffer_ &&
               numbers[end] - numbers[begin] < room - placed)
            ++end;
        const int32_t count = numbers[end - 1] - numbers[begin] + 1;
        ReadRecords(numbers[begin], count, 1);
        placed += count;
        begin = end;
    }
    return !watch || cursor->DiskReadStands();
}

int32_t TDataFile::LargestWalkTransfer() const
{
    return std::max(1, TRecordStream::LargestBytes / std::max<int32_t>(1, header_.RecordSize));
}

bool TDataFile::FetchRecord(TFileCursor* cursor, int32_t n, bool readAhead, bool countByCursor, int direction,
                            int32_t span, int32_t batch, TRecord*& record, TRecord* into)
{
    record = nullptr;
    // The slot past the last record is an append's alone: a cursor's read of
    // it (a damaged index entry naming it) must not grow the table.
    if (n <= 0 || n > header_.NextRecordNo || (n == header_.NextRecordNo && cursor && !appending_))
        RaiseTableError(TARN_FILECORRUPT);
    if (n == header_.NextRecordNo) {
        if (n > MaxRecordCount || int64_t{n} * header_.RecordSize + FirstRecordOffset() > MaxTableFileSize)
            RaiseTableError(TARN_TABLEFULL);
        record = CacheBuffer(n, true);
        // The header will count the new slot, so the file must hold it even
        // when the append fails before filling it: written as a deleted
        // record (outside the chain) until the caller makes it live.
        record->SetStatus(RecordDeleted);
        record->SetLink(0);
        record->AddUse();
        ++header_.NextRecordNo;
        header_.HeaderDirty = 1;
        return true;
    }
    ++RecordReads;
    // A walk (records ahead of the last one read ahead, in its direction)
    // reads through the stream; any other read ahead reads one batch into
    // the cache. A walk over a set goes on from its last member however far
    // the next lies, so what the stream holds of it is used; a lone member
    // never starts a transfer of its own.
    const int32_t reach = span > 0 ? INT32_MAX : span == LoneMember ? 0 : countByCursor ? 1 : recordsPerBuffer_;
    const bool walking = readAhead && stream_.Continues(n, direction, reach);
    // A cursor's read a little ahead of its last one, past records it does
    // not want (look-ups by key in key order, a join's inner rows): one of
    // a series that may go on through the same stretch.
    const bool byCursor = readAhead && countByCursor && span == 0;
    const bool skipping = byCursor && !walking && stream_.Continues(n, direction, recordsPerBuffer_);
    if (readAhead)
        stream_.Handed(n, walking);
    // While the cache holds no change of this opener's, a walk takes what
    // the stream holds without looking there first: a clean cached copy
    // holds what the disk held when it was read, and every write since,
    // this opener's or another's (once seen), forgot the stream.
    if (walking && cache_.DirtyCount() == 0 && stream_.Covers(n) && (record = StreamRecord(n, into)))
        return true;
    TRecord* found = cache_.Find(n);
    // The stream stands for the file as the cache does: a cursor's read of
    // a record it holds (the same key looked up again, a step back) takes it
    // from there too.
    if (!found && (walking || byCursor) && stream_.Covers(n) && (record = StreamRecord(n, into)))
        return true;
    if (!found && byCursor && ReturnsToSkippedRun(n))
        // The stream passed this record by and the cache, which would
        // still hold it, was not given it: the series comes back to what
        // it read, and its batches go to the cache for a while.
        skipsCachedRecords_ = SkippedRunsReach * std::max(1, cacheLimit_);
    if (!found) {
        const bool watch = cursor && !table_->GetSession().StrictChangeDetection();
        if (watch && cursor->TableChanged())
            return false;
        if (walking && ReadStream(n, direction, span)) {
            if (watch && !cursor->DiskReadStands())
                return false;
            if ((record = StreamRecord(n, into)))
                return true;
        }
        if (!readAhead && stream_.Covers(n))
            found = CacheFromStream(n);
    }
    if (!found) {
        int32_t count = 1;
        if (readAhead) {
            const int32_t available = direction == 1 ? header_.NextRecordNo - n : n;
            count = span > 0                     ? span
                    : countByCursor && cursor ? cursor->CountRecordsAhead(n, direction)
                                              : available;
            count = std::clamp(std::min(count, batch), 1, std::max(1, available));
        }
        if (readAhead && count == 1 && direction == 1)
            count = FollowingReadBatch(n);
        // A skip's batch goes through the stream while the series has not
        // come back to records it passed by: placing every record of it in
        // the cache (each evicting another) costs more than the read, and
        // the next reads of the series, further ahead, take theirs from the
        // stream as a walk does. Another's change met on the way leaves the
        // stream untrusted, and the read gives up as the cache's does.
        if (skipping && count > 1 && skipsCachedRecords_ <= 0) {
            if (ReadStream(n, direction, 0, count)) {
                NoteSkippedRun(n, count, direction);
                if (cursor && !table_->GetSession().StrictChangeDetection() && !cursor->DiskReadStands()) {
                    ForgetStream();
                    return false;
                }
                if ((record = StreamRecord(n, into)))
                    return true;
            }
        }
        if (skipping)
            skipsCachedRecords_ -= count;
        ReadRecords(n, count, direction);
        if (cursor && !table_->GetSession().StrictChangeDetection() && !cursor->DiskReadStands())
            return false;
        found = cache_.Find(n);
    }
    if (!found)
        RaiseTableError(TARN_FILECORRUPT);
    if (into) {
        into->CopyFrom(*found);
        record = into;
        return true;
    }
    found->AddUse();
    record = found;
    return true;
}

bool TDataFile::ReadStream(int32_t n, int direction, int32_t limit, int32_t exact)
{
    const int32_t available = direction == 1 ? header_.NextRecordNo - n : n;
    int32_t count = exact > 0 ? exact : stream_.NextTransferBytes() / std::max<int32_t>(1, header_.RecordSize);
    if (limit > 0)
        count = std::min(count, limit);
    count = std::clamp(count, 1, std::max(1, available));
    const int32_t first = direction == 1 ? n : n - count + 1;
    // A walk that changes records keeps the runs it read since its last
    // write for the commit's journal and joined writes; a walk that only
    // reads keeps one.
    uint8_t* bytes =
        stream_.Prepare(first, count, header_.RecordSize, cache_.DirtyCount() > 0 ? HeldBytesOfAChange : 0);
    ++RecordTransfers;
    RecordBytes += int64_t{count} * header_.RecordSize;
    int32_t got;
    {
        TFileAccessGuard access(*this);
        // Short where records counted in memory are not on disk yet (they
        // are then in the cache) or where the file was cut: what is missing
        // goes the cache's way, which tells the difference.
        got = ReadAt(RecordLayout().Offset(first), bytes, count * int32_t{header_.RecordSize}, true);
    }
    stream_.Filled(got / header_.RecordSize);
    return stream_.Covers(n);
}

TRecord* TDataFile::CacheFromStream(int32_t n)
{
    // Every stored byte comes from the stream.
    TRecord* record = CacheBuffer(n, false);
    // Room made by writing records out forgot the stream with the write;
    // the buffer, held under the number with another record's bytes, must
    // not stay.
    const auto drop = [&] {
        std::unique_ptr<TRecord> owned = cache_.Remove(record);
        pool_.Put(owned);
    };
    if (!stream_.Covers(n)) {
        drop();
        return nullptr;
    }
    try {
        record->LoadFrom(stream_.Bytes(n, header_.RecordSize));
    } catch (...) {
        drop();
        throw;
    }
    return record;
}

TRecord* TDataFile::StreamRecord(int32_t n, TRecord* into)
{
    if (into) {
        // Unscrambled straight into the caller's buffer: one copy of the
        // bytes, not one into the stream's buffer and one out of it.
        into->File = this;
        into->RecordNo = n;
        into->LoadFrom(stream_.Bytes(n, header_.RecordSize));
        return into;
    }
    if (!streamRecord_)
        streamRecord_ = pool_.Get();
    // Still held by a caller: the read goes through the cache.
    if (streamRecord_->UseCount > 0)
        return nullptr;
    streamRecord_->RecordNo = n;
    streamRecord_->LoadFrom(stream_.Bytes(n, header_.RecordSize));
    streamRecord_->AddUse();
    return streamRecord_.get();
}

void TDataFile::ReadRecords(int32_t n, int32_t count, int direction)
{
    const bool allowShort = Temporary || (table_->InTransaction() && table_->WrittenInTransaction());
    ++RecordTransfers;
    RecordBytes += int64_t{count} * header_.RecordSize;
    RecordsReadToCache += count;
    ReadBatch(*this, cache_, RecordLayout(), direction == 1 ? n : n - count + 1, count, direction == 1, allowShort,
              readBuffer_, batch_, [this](int32_t number) { return TakeBuffer(number); });
}

void TDataFile::ReleaseRecord(TRecord* record)
{
    if (record)
        record->ReleaseUse();
}

int32_t TDataFile::NextFreeRecord()
{
    if (header_.FreeRecordHead == 0 || !table_->HasPrimaryIndex())
        return header_.NextRecordNo;
    return header_.FreeRecordHead;
}

TRecord* TDataFile::GetFreeRecord(TFileCursor* cursor)
{
    const int32_t n = NextFreeRecord();
    const bool fromChain = n != header_.NextRecordNo;
    // The caller overwrites whatever it is handed, so a damaged chain (one
    // that loops, links to itself, names a live record or a record the file
    // does not hold, as a crash between record and header writes can leave)
    // must stop the append here, before anything is changed.
    if (fromChain && (n <= 0 || n >= header_.NextRecordNo ||
                      (!cache_.Peek(n) && RecordLayout().Offset(n) + header_.RecordSize > GetSize())))
        RaiseTableError(TARN_FILECORRUPT);
    if (!fromChain && header_.FreeRecordHead == n && n != 0)
        RaiseTableError(TARN_FILECORRUPT);
    TRecord* record = nullptr;
    appending_ = true;
    bool got = false;
    try {
        got = GetRecord(cursor, n, false, false, 1, record);
    } catch (...) {
        appending_ = false;
        throw;
    }
    appending_ = false;
    if (!got)
        return nullptr;
    if (!fromChain)
        return record;
    const int32_t link = record->GetStatus() == RecordDeleted ? record->GetLink() : -1;
    if (link < 0 || link == n || link >= header_.NextRecordNo) {
        ReleaseRecord(record);
        RaiseTableError(TARN_FILECORRUPT);
    }
    header_.FreeRecordHead = link;
    header_.HeaderDirty = 1;
    return record;
}

void TDataFile::DeleteRecord(TRecord* record)
{
    record->SetStatus(RecordDeleted);
    // The chain runs newest first through every deleted record, whether or
    // not the table reuses them.
    record->SetLink(header_.FreeRecordHead);
    if (header_.FreeRecordHead != record->RecordNo) {
        header_.FreeRecordHead = record->RecordNo;
        header_.HeaderDirty = 1;
    }
}

void TDataFile::WriteBuffer(const uint8_t* bytes, int64_t position, int64_t length)
{
    TFileAccessGuard access(*this);
    WriteAt(position, bytes, static_cast<int32_t>(length));
}

bool TDataFile::FlushRecords()
{
    if (!WriteDirtyRuns(*this, cache_, RecordLayout(), batch_, writeBuffer_))
        return false;
    table_->MarkWritten();
    return true;
}

void TDataFile::DropRecords()
{
    ForgetStream();
    // The cache the stretches stand for is gone: nothing a series comes
    // back to would be found there now, and the next series starts afresh.
    skippedStretches_ = {};
    skipsCachedRecords_ = 0;
    cache_.Clear([this](std::unique_ptr<TRecord> record) { pool_.Put(record); });
}

void TDataFile::ForgetStream()
{
    stream_.Forget();
    if (streamRecord_ && streamRecord_->UseCount == 0)
        pool_.Put(streamRecord_);
}

void TDataFile::Write(const void* buffer, int32_t count)
{
    stream_.Forget();
    TFileHandler::Write(buffer, count);
}

void TDataFile::WriteAt(int64_t offset, const void* buffer, int32_t count)
{
    stream_.Forget();
    TFileHandler::WriteAt(offset, buffer, count);
}

void TDataFile::TrimCache()
{
    cacheLimit_ = cache_.TrimTo(ComputeCacheLimit(), [this](std::unique_ptr<TRecord> record) { pool_.Put(record); });
}

// Locks.

bool TDataFile::LockRecord(int32_t n) { return SetRegionLock(true, RecordLockBase - n, 1); }

bool TDataFile::UnlockRecord(int32_t n) { return SetRegionLock(false, RecordLockBase - n, 1); }

bool TDataFile::UnlockRecordRun(int32_t first, int32_t last)
{
    // Record n's byte lies below record n - 1's.
    return ReleaseRegionRun(RecordLockBase - last, int64_t{last} - first + 1);
}

bool TDataFile::LockRecordRange(int32_t first, int32_t last)
{
    return SetRegionLock(true, RecordLockBase - last, int64_t{last} - first + 1);
}

bool TDataFile::UnlockRecordPart(int32_t first, int32_t last)
{
    return ReleaseRegionPart(RecordLockBase - last, int64_t{last} - first + 1);
}

bool TDataFile::LockHeader()
{
    return RetryLock(*this, true, [this] { return SetRegionLock(true, HeaderLockOffset, 1); });
}

bool TDataFile::UnlockHeader() { return SetRegionLock(false, HeaderLockOffset, 1); }


void TDataFile::SaveState(TSavedState& state)
{
    state.Header = header_;
    state.Numbers.clear();
    state.Bytes.clear();
    const size_t size = header_.RecordSize;
    for (TRecord* record = cache_.OldestDirty(); record; record = record->Newer) {
        state.Numbers.push_back(record->RecordNo);
        state.Bytes.resize(state.Bytes.size() + size);
        record->StoreTo(state.Bytes.data() + state.Bytes.size() - size);
    }
}

void TDataFile::RestoreState(const TSavedState& state)
{
    const int32_t seen = header_.ChangeCount;
    DropRecords();
    header_ = state.Header;
    // Cursors that looked since the save point look again.
    header_.ChangeCount = NextChangeCount(seen);
    header_.HeaderDirty = 1;
    const size_t size = header_.RecordSize;
    for (size_t i = 0; i < state.Numbers.size(); ++i) {
        TRecord* record = CacheBuffer(state.Numbers[i], true);
        record->LoadFrom(state.Bytes.data() + i * size);
        record->MarkDirty();
    }
}


void TDataFile::HeldRanges(std::vector<TWriteJournal::THeldBytes>& held) const
{
    const TBufferLayout layout = RecordLayout();
    stream_.ForEachHeldRun([&](int32_t first, int32_t count, const uint8_t* bytes) {
        held.push_back({layout.Offset(first), bytes, static_cast<int64_t>(count) * header_.RecordSize});
    });
}

namespace {
// Below this many dirty records a flush's list of ranges grows as they come.
constexpr size_t ManyDirtyRecords = 16;
} // namespace

void TDataFile::DirtyRanges(std::vector<std::pair<int64_t, int32_t>>& ranges)
{
    // A commit of an interval names every record it appended: its list is
    // grown once, not step by step through a dozen copies.
    if (cache_.DirtyCount() > ManyDirtyRecords)
        ranges.reserve(ranges.size() + 1 + cache_.DirtyCount());
    ranges.emplace_back(0, static_cast<int32_t>(FirstRecordOffset()));
    const TBufferLayout layout = RecordLayout();
    for (TRecord* record = cache_.OldestDirty(); record; record = record->Newer)
        ranges.emplace_back(layout.Offset(record->RecordNo), int32_t{header_.RecordSize});
}

} // namespace tarn
