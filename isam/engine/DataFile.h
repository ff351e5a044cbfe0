// TDataFile: a table's data file (".DAT"): the 127-byte header, the 768-byte
// field descriptors and the fixed-size records behind them, read and written
// through a cache of record buffers with a pool of spares. The shared open
// table owns one and serialises every call; cursors reach records through it.
// The record sort (SortRecords) lives in SortRecords.cpp.
#pragma once

#include "isam/base/CompareResult.h"
#include "isam/base/FileHandler.h"
#include "isam/engine/BufferCacheIo.h"
#include "isam/engine/DataFileHeader.h"
#include "isam/engine/FieldDescriptor.h"
#include "isam/engine/RecordStack.h"
#include "isam/engine/RecordStream.h"
#include "isam/engine/SortKeys.h"
#include "isam/engine/TableFileOwner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class TRecordsBitmap;

// Limits of an append: record numbers and the file's byte size.
constexpr int32_t MaxRecordCount = 200000000;
constexpr int64_t MaxTableFileSize = 4000000000LL;

// Callbacks of the record sort; every one gets the caller's context first.
// Aggregate (start, a, b): start true begins a group with record b, a being
// the previous group's output row (b itself for the first group); start
// false folds record a into the group's output row b.
using TSortAggregate = std::function<void(void* context, bool start, uint8_t* a, uint8_t* b)>;
// Completes an output row.
using TSortFinalize = std::function<void(void* context, uint8_t* row)>;
// False drops the row.
using TSortFilter = std::function<bool(void* context, uint8_t* row)>;
// Percent done of a sort that goes through run files; setting abort stops
// the sort.
using TSortProgress = std::function<void(int32_t percent, bool& abort)>;

class TDataFile : public TFileHandler {
public:
    explicit TDataFile(TTableFileOwner* table);
    ~TDataFile() override;

    // Reads and checks the header, then the descriptors; any failure closes
    // the file again.
    void Open() override;
    // Writes nothing: the owner writes pending changes before.
    void Close() override;
    // Closes, keeping the header, descriptors and cached records for the
    // next open, which uses them when the file proves unchanged
    // (ReopenedUnchanged); only with nothing left unwritten.
    void CloseKeepingRecords();
    // The last open found the file as the last CloseKeepingRecords left it.
    bool ReopenedUnchanged = false;
    // Every write and cut of the file's own forgets the read-ahead stream.
    void Write(const void* buffer, int32_t count) override;
    void WriteAt(int64_t offset, const void* buffer, int32_t count) override;
    // A new, empty file; its header and descriptors reach the disk at the
    // next WriteHeader and WriteDescriptors.
    void CreateDataFile(uint16_t languageId, uint16_t sortId, uint16_t userMajorVersion, uint16_t userMinorVersion,
                        bool encrypted, const std::string& password, const std::string& description,
                        uint32_t blobBlockSize, uint16_t fieldCount, const TFieldDescriptor* descriptors);

    // Header and descriptors.
    void ReadHeader();
    bool CheckHeaderChanged();
    // Whether another opener may have written the header, from its change
    // count alone; the image stays as it is.
    bool HeaderMayHaveChanged();
    // Also clears the change-in-progress mark: the header write ends a change.
    bool WriteHeader(bool force);
    // The change-in-progress mark, a reserved header byte: set on disk
    // before the first write of a change reaches any file of the table.
    bool ChangeMarkSet() const { return header_.Reserved[0] != 0; }
    void WriteChangeMark();
    // The mark as it stands on disk now, whoever set it; without a system
    // call where the file allows it.
    bool ChangeMarkOnDisk();
    // Both in one look: whether the change count on disk differs from the
    // image's (as HeaderMayHaveChanged), and the mark as ChangeMarkOnDisk.
    bool HeaderOnDisk(bool& marked);
    // After a writer died inside a change: records beyond the header's
    // count were never counted and go; a file shorter than the count is
    // corrupt (8962).
    void CutUncountedRecords();
    void SetFreeRecordHead(int32_t recordNo);
    void MarkHeaderChanged();
    void ReadDescriptors();
    bool WriteDescriptors();
    // Back to no records. cutFile false leaves the bytes past the header in
    // the file: nothing below the new end is read before it is written.
    void EmptyFile(bool cutFile);
    void VerifyStructure();
    void CheckVersion();
    void UpdateDescriptor(uint16_t position, const TFieldDescriptor& definition);
    void SetHeaderInfo(const std::string& password, const std::string& description, int32_t lastAutoInc,
                       uint16_t userMajorVersion, uint16_t userMinorVersion);

    // Remote sessions: the header and descriptors the server sent, and the
    // counts of its later replies; the object holds no file.
    void LoadRemoteImage(const TDataFileHeader& header, std::vector<TFieldDescriptor> descriptors)
    {
        header_ = header;
        descriptors_ = std::move(descriptors);
    }
    void LoadRemoteCounts(int32_t recordCount, int32_t lastAutoInc, double lastUpdated)
    {
        header_.NextRecordNo = recordCount + 1;
        header_.LastAutoInc = lastAutoInc;
        header_.LastUpdated = lastUpdated - LastUpdatedDayOffset;
    }

    int32_t GetChangeCount() const { return header_.ChangeCount; }
    TDataFileHeader GetHeader() const { return header_; }
    uint16_t GetFieldCount() const { return header_.FieldCount; }
    int16_t GetBlobFieldCount() const { return header_.BlobFieldCount; }
    uint16_t GetRecordSize() const { return header_.RecordSize; }
    uint16_t GetBlobBlockSize() const;
    uint16_t GetLanguageId() const { return header_.LanguageId; }
    uint16_t GetSortId() const { return header_.SortId; }
    uint16_t GetUserMajorVersion() const { return header_.UserMajorVersion; }
    uint16_t GetUserMinorVersion() const { return header_.UserMinorVersion; }
    int32_t GetRecordCount() const { return header_.NextRecordNo - 1; }
    bool IsEncrypted() const { return header_.Encrypted == 1; }
    std::string GetDescription() const;
    std::string GetPassword() const;
    int32_t GetLastAutoInc() const { return header_.LastAutoInc; }
    // The next value of the counter; past 2147483647 it raises 9492 instead
    // of starting again at 1, where it would repeat values still in use.
    int32_t NextAutoInc();
    void SetLastAutoInc(int32_t value);
    int32_t NextBlobId();
    // Position 1 to FieldCount; an empty descriptor for any other. A
    // reference, not a copy: value reads look their field up per row, and a
    // copy of the 768 bytes there costs more than the read. It stays valid
    // until the descriptors are read or changed again.
    const TFieldDescriptor& GetDescriptor(uint16_t position) const;
    // A copy with FieldPosition set; false (descriptor untouched) when none.
    bool FindDescriptorByNumber(uint16_t number, TFieldDescriptor& descriptor) const;
    bool FindDescriptorByName(const std::string& name, TFieldDescriptor& descriptor) const;
    uint16_t IndexOfFieldName(const std::string& name) const;
    std::string GetTableName() const;
    std::string GetDatabaseText() const;
    int32_t RecordsPerBuffer() const { return recordsPerBuffer_; }
    int64_t FirstRecordOffset() const { return DataHeaderSize + int64_t{FieldDescriptorSize} * header_.FieldCount; }

    // Records. GetRecord gives the buffer of record n, in use once more; it
    // answers false (and no buffer) only when the cursor found the table
    // changed by another process before a read. With read-ahead the caller
    // only reads the buffer: a walk's records may come from the read-ahead
    // stream, outside the cache.
    bool GetRecord(TFileCursor* cursor, int32_t n, bool readAhead, bool countByCursor, int direction,
                   TRecord*& record);
    // GetRecord with read-ahead counted by the cursor, the record copied
    // into the caller's own buffer (its stored bytes; the rest of a larger
    // buffer stays as it was), which nothing else is handed; left as it was
    // when the answer is false.
    bool GetRecordInto(TFileCursor* cursor, int32_t n, int direction, TRecord& into);
    // GetRecord of the record `held` is a copy of, for a caller that holds
    // its stored bytes as they stand (a cursor that proved nothing changed
    // them since its read): a record the cache lacks takes a buffer filled
    // from those bytes, without a read or a look at the read-ahead.
    TRecord* GetRecordAsHeld(const TRecord& held);
    // The same with read-ahead for a walk over a set of records (a cursor's
    // bitmap): n is the set's next member after the one the walk read last,
    // however far apart. Members near enough to each other are read in one
    // transfer with the records between them (WalkSpan); a member with none
    // near enough is read into the cache with a batch sized by `members`,
    // the size of the set (0 when not known).
    bool GetWalkRecord(TFileCursor* cursor, int32_t n, int direction, const TRecordsBitmap& set, int32_t members,
                       TRecord*& record);
    // A live record's stored bytes, in place in the read-ahead buffer, where
    // the walk's next read of record n (forwards) would take them from there
    // unchanged: the buffer holds n in one run and the walk goes on to it,
    // the cache holds no change of this opener's, the file is not
    // encrypted and the bytes need no mending (live, linked to themselves).
    // Counted and noted as that read. Valid until the next read of the
    // file; nullptr when the read must take its usual way.
    const uint8_t* WalkedBytes(int32_t n)
    {
        // A scan asks this once a record: within the run the last full look
        // found, while the stream holds the same bytes, only what can change
        // from record to record is looked at again.
        ++WalkedAsks;
        const TWalkedRun& run = walkedRun_;
        if (run.StreamVersion == stream_.Version() && n >= run.First && n < run.End &&
            n < header_.NextRecordNo && !IsEncrypted() && stream_.LastHanded() > 0 && n > stream_.LastHanded() &&
            CacheLeavesRunFrom(n))
            return HandWalked(n, run.Bytes + static_cast<size_t>(n - run.First) * header_.RecordSize);
        return LookWalkedBytes(n);
    }
    // WalkedBytes(n), and where n lies in the run the stream holds in one
    // piece, `end` past the run's last record (else n + 1): the records
    // between follow n's bytes, one record size apart, valid as long as
    // nothing reads the file. The caller takes each of them only where
    // InPlace holds for it, and says which it took by TookWalked, so that
    // a run costs one look at its conditions instead of one a record.
    const uint8_t* WalkedRun(int32_t n, int32_t& end)
    {
        const uint8_t* bytes = WalkedBytes(n);
        end = n + 1;
        const TWalkedRun& run = walkedRun_;
        if (bytes && run.StreamVersion == stream_.Version() && n >= run.First && n < run.End &&
            CacheLeavesRunFrom(n) && bytes == run.Bytes + static_cast<size_t>(n - run.First) * header_.RecordSize)
            end = std::min(run.End, header_.NextRecordNo);
        return bytes;
    }
    // Whether the usual read takes the run's records from n on from the
    // read-ahead bytes: with no change of this opener's in the cache it
    // does; with one, it looks in the cache first, which holds none of them
    // when it holds nothing numbered n or above (a change walking in record
    // order changes the records behind it).
    bool CacheLeavesRunFrom(int32_t n) { return cache_.DirtyCount() == 0 || cache_.HoldsNoneFrom(n); }
    // Changes whenever the read-ahead buffer takes other bytes: what was
    // decided on the bytes of a run holds while it stays the same.
    uint64_t WalkedVersion() const { return stream_.Version(); }
    // Whether record n's bytes from a run lie live and linked to
    // themselves, as WalkedBytes hands them.
    static bool InPlace(int32_t n, const uint8_t* bytes)
    {
        int32_t link = 0;
        std::memcpy(&link, bytes + RecordLinkOffset, sizeof link);
        return bytes[0] == RecordLive && link == n;
    }
    // `count` records of a run, the last of them `last`, were taken after
    // the one WalkedRun handed: counted and noted as WalkedBytes counts and
    // notes each.
    void TookWalked(int32_t last, int32_t count)
    {
        if (count <= 0)
            return;
        RecordReads += count;
        stream_.Handed(last, true);
    }
    // The most records a walk's one transfer reads.
    int32_t LargestWalkTransfer() const;
    // The records from member n on in the direction that one transfer of a
    // walk over the set reads: up to the farthest member within the largest
    // transfer that the members reach one from the other with no more than
    // WalkGap records between two; 1 when no other member is that near.
    int32_t WalkSpan(const TRecordsBitmap& set, int32_t n, int direction) const;
    // The most records a walk's transfer reads through between two members:
    // CallWorthBytes of records; a wider gap is cheaper skipped, the next
    // member read on its own.
    int32_t WalkGap() const;
    // Brings records a caller will read next (an index walk's entries) into
    // the cache in file order: those lying within a buffer's worth of each
    // other in one transfer, with one look at the headers for the whole set
    // instead of one per record. Records the cache holds are not read; at
    // most half the cache is filled. False when the cursor found the table
    // changed by another process: nothing of the set is then trusted, and
    // the records are read one by one as before.
    bool ReadRecordSet(TFileCursor* cursor, std::vector<int32_t> numbers);
    void ReleaseRecord(TRecord* record);
    // The buffer for a new record: a reused deleted one or an appended one;
    // nullptr when the table changed meanwhile.
    TRecord* GetFreeRecord(TFileCursor* cursor);
    void DeleteRecord(TRecord* record);
    int32_t NextFreeRecord();
    bool FlushRecords();
    void DropRecords();
    // A statement's save point inside a transaction: the header and the
    // bytes of every changed record buffer. Put back, the buffers changed
    // since go, the saved ones come back changed, and the header counts a
    // change newer than any seen since.
    struct TSavedState {
        TDataFileHeader Header{};
        std::vector<int32_t> Numbers;
        std::vector<uint8_t> Bytes;
    };
    void SaveState(TSavedState& state);
    // The byte ranges the next flush of the changes writes (headers
    // included), offset and length, for a journal to keep ahead of it.
    void DirtyRanges(std::vector<std::pair<int64_t, int32_t>>& ranges);
    // Whether DirtyRanges would name a record: a commit asks before it
    // makes its journal, and the ranges follow once it is made.
    bool HasDirtyRecords() const { return cache_.DirtyCount() != 0; }
    // The file's bytes this opener holds as they are on disk: the runs of
    // records its walk read last, which every write of its own and every
    // change of another's makes it forget. A journal takes before-images
    // from them instead of reading the records again.
    void HeldRanges(std::vector<TWriteJournal::THeldBytes>& held) const;
    void RestoreState(const TSavedState& state);
    void TrimCache();
    std::unique_ptr<TRecord> TakePooledRecord() { return pool_.Get(); }
    void ReturnPooledRecord(std::unique_ptr<TRecord>& record) { pool_.Put(record); }
    size_t CachedRecordCount() const { return cache_.Count(); }
    int32_t CacheLimit() const { return cacheLimit_; }
    // The cached buffer of record n without touching its use or recency.
    TRecord* PeekCachedRecord(int32_t n) const { return cache_.Peek(n); }
    // Records handed out by GetRecord since the file was made, read from
    // the disk or found in the cache: what a caller's work cost in records.
    int64_t RecordReads = 0;
    // Reads in place (WalkedBytes) that looked at every condition of the
    // usual read's way, where the run of the read-ahead they lie in was not
    // already looked at: what a scan's rows cost in such looks.
    int64_t WalkedLooks = 0;
    // Asks for records' bytes in place (WalkedBytes, WalkedRun), however
    // they were answered: one a record where a scan takes its records one
    // by one, one a run where it takes them a run at a time.
    int64_t WalkedAsks = 0;
    // Reads of records from the disk since the file was made, a batch into
    // the cache or a walk's transfer each: what a caller's work cost in
    // system calls on the records.
    int64_t RecordTransfers = 0;
    // The bytes those reads asked for.
    int64_t RecordBytes = 0;
    // The records those reads placed in the cache (a walk's transfers and a
    // cursor's skips keep theirs in the stream): what they cost in cache
    // work, each evicting another.
    int64_t RecordsReadToCache = 0;

    // Byte-range locks beyond any real file size.
    bool LockRecord(int32_t n);
    bool UnlockRecord(int32_t n);
    // The locks of records first .. last, all held, released at once.
    bool UnlockRecordRun(int32_t first, int32_t last);
    // The locks of records first .. last taken as one range, in one call;
    // parts of it released the same way, the rest staying held.
    bool LockRecordRange(int32_t first, int32_t last);
    bool UnlockRecordPart(int32_t first, int32_t last);
    bool LockHeader();
    bool UnlockHeader();

    // Rewrites the records in the order of the sort fields, numbered 1 to n;
    // see SortRecords.cpp. A negative limit means none. False when the
    // progress callback stopped the sort: the file is then half rewritten
    // and only fit to be emptied.
    bool SortRecords(uint16_t sortFieldCount, const TFieldDescriptor* sortFields, bool upperCase, bool distinct,
                     void* context, const TSortAggregate& aggregate, const TSortFinalize& finalize,
                     const TSortFilter& filter, int32_t limit, const TSortProgress& progress = {});
    // How many record sorts the file has run since it was opened or last
    // emptied (a statement's result reused for the next result is emptied):
    // a result written in order must not be sorted again, which its rows
    // alone cannot show.
    int32_t SortCount() const { return sortCount_; }

protected:
    // A handler for one temporary run file of the sort; the file layer's
    // seam where tests inject faults.
    virtual std::unique_ptr<TFileHandler> NewRunFile();

private:
    friend class TRecordSort;

    [[noreturn]] void RaiseTableError(uint16_t code) const;
    int32_t ComputeCacheLimit() const;
    // The value after a header counter's last, the header then due; past
    // 2147483647 it raises 9492.
    int32_t NextCounterValue(int32_t last);
    TBufferLayout RecordLayout() const
    {
        return {.FirstOffset = FirstRecordOffset(), .BufferSize = header_.RecordSize};
    }
    // A cleared buffer for the cache under `n`, not yet held.
    std::unique_ptr<TRecord> TakeBuffer(int32_t n);
    // A buffer held in the cache under `n`, the most recent. Without
    // `clear` the caller overwrites the stored bytes itself; the rest is
    // zero as a spare or a cached buffer always leaves it.
    TRecord* CacheBuffer(int32_t n, bool clear);
    // The span of a walk's member with no other near enough.
    static constexpr int32_t LoneMember = -1;
    // GetRecord and GetWalkRecord; a span of 0 is no walk over a set, and
    // LoneMember a member of one with no other near enough, which is read
    // into the cache and never through the stream. A miss outside a walk
    // reads at most `batch` records into the cache.
    // With `into`, the record is copied there and `record` names it, not a
    // buffer in use.
    bool FetchRecord(TFileCursor* cursor, int32_t n, bool readAhead, bool countByCursor, int direction,
                     int32_t span, int32_t batch, TRecord*& record, TRecord* into = nullptr);
    // The records a sparse walk's miss of record n reads into the cache
    // for a set of that many members.
    int32_t SparseWalkBatch(int32_t n, int32_t members);
    // The records a lone read of record n (one the caller asked for
    // without neighbours) reads into the cache.
    int32_t FollowingReadBatch(int32_t n);
    // The most runs of a set read: a sparse walk's transfers, each still a
    // read of its own, read together between one look at the headers
    // before and one after, instead of a look before and after each (the
    // looks cost more instructions than the read).
    static constexpr int32_t SetReadRuns = 16;
    // From member n, which the walk reads on its own: the runs the walk
    // would read from there one transfer each, up to the first member it
    // would not read so (one the cache holds or that its lone-read rule
    // places in the cache), together no more than a transfer's largest
    // size; their count.
    int32_t PlanSetRead(const TRecordsBitmap& set, int32_t n, int direction, int32_t members,
                        std::array<TRecordStream::TRun, SetReadRuns>& runs);
    // Reads those runs into the stream and hands out member n, the first
    // run: the walk's next steps find the others there, each run after a
    // look at the headers as the walk enters it. With cache each member is
    // placed in the cache too as it is handed out. False as FetchRecord's.
    bool ReadSetRuns(TFileCursor* cursor, const TRecordStream::TRun* runs, int32_t count, int direction, bool cache,
                     TRecord*& record);
    void ReadRecords(int32_t n, int32_t count, int direction);
    // Reads a stream's worth of records from n in the direction, or
    // `exact` of them when above 0, at most `limit` (0: no limit); whether
    // the stream then holds n.
    bool ReadStream(int32_t n, int direction, int32_t limit, int32_t exact = 0);
    // A cursor's reads that skip ahead (see FetchRecord) read their batches
    // into the stream; the stretches those runs covered lately, newest
    // first, each the runs of one series in its direction, tell whether a
    // series comes back to records the cache would have kept.
    struct TSkippedStretch {
        int32_t First = 0;
        int32_t End = 0;
        bool Forward = true;
    };
    std::array<TSkippedStretch, 4> skippedStretches_{};
    void NoteSkippedRun(int32_t n, int32_t count, int direction);
    bool ReturnsToSkippedRun(int32_t n) const;
    // Once a series came back, its batches go to the cache again until they
    // brought this many cache sizes' worth of records.
    static constexpr int32_t SkippedRunsReach = 4;
    int32_t skipsCachedRecords_ = 0;
    // Record n from the stream in the file's one stream buffer; nullptr
    // while a caller still holds that buffer. With `into`, there instead.
    TRecord* StreamRecord(int32_t n, TRecord* into = nullptr);
    // Record n, which the stream holds and the cache does not, put into the
    // cache from the stream's bytes: a walk's record read again for a lock
    // or a change (an UPDATE's, row by row) costs no read of its own. The
    // stream stands for the file as the disk does; nullptr when making room
    // forgot it.
    TRecord* CacheFromStream(int32_t n);
    void ForgetStream();
    void StoreText(TShortString<50>& target, const std::string& text) const;
    void StorePassword(const std::string& password);
    void WriteBuffer(const uint8_t* bytes, int64_t position, int64_t length);

    TTableFileOwner* table_;
    std::vector<uint8_t> readBuffer_;
    std::vector<uint8_t> writeBuffer_;
    TBatchWindow batch_;
    int32_t recordsPerBuffer_ = 0;
    TDataFileHeader header_;
    bool descriptorsDirty_ = false;
    std::vector<TFieldDescriptor> descriptors_;
    TBufferCache<TRecord> cache_;
    int32_t cacheLimit_ = 0;
    // GetFreeRecord's read of the slot past the last record.
    bool appending_ = false;
    TRecordStack pool_;
    TRecordStream stream_;
    std::unique_ptr<TRecord> streamRecord_;
    // Where the stream's one run lies, as WalkedBytes last found it in full
    // (the file not encrypted, the run a walk's, not a set read's pieces):
    // good while the stream's version is the one it was found at.
    struct TWalkedRun {
        uint64_t StreamVersion = 0;
        const uint8_t* Bytes = nullptr;
        int32_t First = 0;
        int32_t End = 0;
    };
    TWalkedRun walkedRun_;
    // WalkedBytes with every condition looked at; notes the run it finds.
    const uint8_t* LookWalkedBytes(int32_t n);
    // Record n's bytes where they lie live and linked to themselves,
    // counted and noted as read; else nullptr.
    const uint8_t* HandWalked(int32_t n, const uint8_t* bytes)
    {
        if (!InPlace(n, bytes))
            return nullptr;
        ++RecordReads;
        stream_.Handed(n, true);
        return bytes;
    }
    // The record the last walk over a one-member set asked for; 0 when none.
    int32_t lastLoneMember_ = 0;
    // Whether the members of the last set read go to the cache as the walk
    // hands them out (the cache holds the whole set).
    bool setRunsCached_ = false;
    // The last record the last lone read brought; 0 when none.
    int32_t lastLoneRead_ = 0;
    // The last members of larger sets read on their own, oldest overwritten
    // first. An empty entry holds 2^31, which lies farther than any gap from
    // every record number in wrapping 32-bit arithmetic.
    static constexpr uint32_t NoLoneRead = 0x80000000u;
    std::array<uint32_t, 128> loneReads_ = [] {
        std::array<uint32_t, 128> empty{};
        empty.fill(NoLoneRead);
        return empty;
    }();
    size_t loneReadNext_ = 0;

    // Sort state, kept only while a sort runs.
    TSortKeyRules sortRules_;
    uint16_t sortKeyLength_ = 0;
    int32_t sortCount_ = 0;
};

} // namespace tarn
