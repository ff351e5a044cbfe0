// TIndexFile: a table's index file (".IDX"). It keeps the header in memory,
// reads and writes pages through a page cache per descriptor slot with
// write-behind in runs of consecutive pages, allocates and frees pages on
// per-slot free lists, keeps temporary indexes in a file of their own, and
// offers the reader and writer byte-range locks of the shared table. The
// shared open table owns one; cursors reach pages through it.
// Header and descriptor operations live in IndexFileHeader.cpp.
#pragma once

#include "isam/base/FileHandler.h"
#include "isam/engine/BufferCache.h"
#include "isam/engine/IndexHeader.h"
#include "isam/engine/IndexPage.h"
#include "isam/engine/TableFileOwner.h"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarn {

class TSetAsidePages;
class TUpperLevels;

// Where the index file stood when a tree operation remembered something of
// one slot's tree (see TIndexFile::UnchangedSince).
struct TTreeStamp {
    uint64_t Generation = 0;
    uint64_t TreeChanges = 0;
    uint64_t SlotChanges = 0;
    // Counts of the generation that left the permanent indexes' cached
    // pages as they were (see TIndexFile::KeptPagesStand).
    uint64_t PagesKept = 0;
};

// A descent from the root of one slot's tree, kept for the next operation
// on that tree: the path as TIndexTree records it (depths 1 to Depth), the
// leaf it reached and, for a search, its key and whether the key was there.
struct TRememberedPath {
    TTreeStamp Stamp;
    int32_t Depth = 0;
    uint32_t Leaf = 0;
    std::vector<uint32_t> Pages;
    std::vector<int32_t> Slots;
    std::vector<uint8_t> Key;
    bool Equal = false;
};

// What the trees of one slot remember between operations: the last search
// for an insert's place (the unique-key check), and the path to the
// rightmost leaf after an insert there, so that growing keys are appended
// without a search.
struct TSlotPaths {
    TRememberedPath Search;
    TRememberedPath RightEnd;
};

// Zeroed at open and close.
struct TIndexCacheStatistics {
    int32_t CacheHits = 0;
    int32_t PageReadsAsked = 0;
    int32_t PageReadsDone = 0;
    // Reads done from the pages set aside rather than from disk; each still
    // looks for another opener's change as a disk read does.
    int32_t AsideTakes = 0;
    int32_t WriteCount = 0;
    // Bytes copied to give pages their file images: a read copies what it
    // got, while a flush's write leaves each page the buffer it wrote.
    int64_t ImageBytesCopied = 0;
    // Cached pages looked at in choosing a buffer for a page: a look over
    // the whole cache at every read makes a transaction that has grown its
    // cache to thousands of pages pay for all of them at each read.
    int64_t CachedPagesPassed = 0;
    // Entries that walks of many one-key ranges compared with a key in
    // finding where each range starts.
    int64_t KeyRunTests = 0;
    // Slots looked at in dropping the cached pages: a statement run again
    // empties its result table, and every table closes, through a drop, and
    // a look over all 33 slots there cost a short statement more than the
    // pages of the one or two slots in use.
    int64_t SlotsPassed = 0;
    // Slots looked at in trimming the caches to the session's limit: a
    // prepared statement run again trims its result table's cache at every
    // run, where a look at all 33 slots cost more than the rest of the trim.
    int64_t SlotsTrimmed = 0;
    // Keys put into a tree one at a time, each finding its leaf; a key
    // batch puts its waiting keys in a leaf at a time.
    int64_t SingleKeyInserts = 0;
};

class TIndexFile : public TFileHandler {
public:
    explicit TIndexFile(TTableFileOwner* table);
    ~TIndexFile() override;

    // Reads the header; a file shorter than it, or with more than 32
    // secondary indexes, raises 8961. Any failure closes the file again.
    void Open() override;
    // Drops temporary indexes and every cached page without writing: the
    // owner flushes before it closes.
    void Close() override;
    // Closes, keeping the permanent indexes' cached pages for the next open,
    // which uses them when the file proves unchanged (ReopenedUnchanged);
    // only with nothing left unwritten.
    void CloseKeepingPages();
    // The last open found the file as the last CloseKeepingPages left it.
    bool ReopenedUnchanged = false;
    // A new file with only "Sys Deleted" and "Sys Text"; its header reaches
    // the disk at the next WriteHeader.
    void CreateNew() override;

    // Header and pages are scrambled on an encrypted table.
    void SetEncrypted(bool encrypted) { encrypted_ = encrypted; }
    bool IsEncrypted() const { return encrypted_; }
    std::string GetTableName() const;
    [[noreturn]] void RaiseIndexError(uint16_t code, const std::string& indexName = {},
                                      const std::string& fieldName = {}) const;

    // Pages. GetPage pins the page of the slot: a cached one, the page just
    // past the slot's last (a new, blank page) or one read from its file. It
    // answers false (and no page) only when the cursor found the table
    // changed by another process before a read. Each page obtained is
    // released exactly once.
    bool GetPage(TFileCursor* cursor, uint8_t slot, int32_t pageNumber, TPage*& page, bool isNew = false);
    void ReleasePage(TPage* page);
    // The page pinned and counted as GetPage pins a cached one, when the
    // cache holds it; null otherwise, for GetPage to make or read. A walk
    // asks for the leaf it stood on once per row: the one it most recently
    // used, found among the newest buffers without the checks a read needs.
    TPage* CachedPage(uint8_t slot, int32_t pageNumber)
    {
        TPage* found = caches_[slot].Find(pageNumber);
        if (!found)
            return nullptr;
        ++statistics_.PageReadsAsked;
        ++statistics_.CacheHits;
        ++found->PinCount;
        return found;
    }
    // False without a page when the slot has no root (parameter page); then
    // retry tells whether the table changed meanwhile.
    bool GetRootPage(TFileCursor* cursor, uint8_t slot, TPage*& page, bool& retry);
    bool GetParameterPage(TFileCursor* cursor, uint8_t slot, TPage*& page, bool& retry);
    // A page from the slot's free list, else an appended one: pinned and
    // cleared; the caller gives it its kind, entries and links. False as for
    // GetPage.
    bool NewPage(TFileCursor* cursor, uint8_t slot, TPage*& page);
    // Puts the page on its slot's free list; it is written with no entries.
    void FreePage(TPage* page);
    std::unique_ptr<TPage> TakeSpareBuffer() { return pool_.Take(); }
    void PutSpareBuffer(std::unique_ptr<TPage>& page) { pool_.Put(page); }
    // Writes the dirty, unpinned pages of the temporary or the permanent
    // indexes, sorted, one write per run of consecutive pages; false when
    // none was dirty.
    bool FlushPages(bool temporaryOnly);
    void DropPages(bool temporaryOnly);
    // As TDataFile's: the header and the changed pages of the table's own
    // slots (a temporary slot's pages stay as they are).
    struct TSavedState {
        TIndexHeader Header{};
        std::vector<std::pair<uint8_t, int32_t>> Pages;
        std::vector<uint8_t> Bytes;
    };
    void SaveState(TSavedState& state);
    // The byte ranges the next flush of the changes writes (headers
    // included), offset and length, for a journal to keep ahead of it. With
    // `known`, the pages whose file bytes are at hand go there instead, a
    // page each, so that the journal need not read them.
    struct TKnownImage {
        int64_t Offset;
        const uint8_t* Bytes;
    };
    void DirtyRanges(std::vector<std::pair<int64_t, int32_t>>& ranges, std::vector<TKnownImage>* known = nullptr);
    void RestoreState(const TSavedState& state);
    // Evicts clean pages down to the session's limit per slot; a writing
    // transaction's end.
    void TrimCaches();
    // After an interval commit of a writing transaction that goes on: a
    // slot whose pages kept from the intervals before were hardly used
    // again stops keeping them (see TransactionPagesKept).
    void CommitInterval();

    TIndexCacheStatistics GetStatistics() const { return statistics_; }
    void CountKeyRunTests(int64_t tests) { statistics_.KeyRunTests += tests; }
    void CountSingleKeyInsert() { ++statistics_.SingleKeyInserts; }
    size_t CachedPageCount(uint8_t slot) const { return caches_[slot].Count(); }
    int32_t CacheCapacity(uint8_t slot) const { return capacity_[slot]; }
    // The cached page without touching its recency; nullptr when not cached.
    TPage* PeekCachedPage(uint8_t slot, int32_t pageNumber) const { return caches_[slot].Peek(pageNumber); }
    size_t SpareBufferCount() const { return pool_.Count(); }

    // Locks between processes: many readers, each on a random byte, or one
    // writer on the range that covers them all.
    bool LockShared(uint16_t& slot);
    bool UnlockShared(uint16_t slot);
    bool LockExclusive();
    bool UnlockExclusive();

    // Header input and output. ReadHeader (the open, and a rollback's
    // re-read) drops this opener's temporary indexes as HeaderChangedOnDisk does.
    void ReadHeader();
    // True (and the image replaced) when another opener wrote the header;
    // this opener's temporary indexes are dropped then.
    bool HeaderChangedOnDisk();
    // Whether another opener may have written the header, from its change
    // count alone; the image stays as it is.
    bool HeaderMayHaveChanged();
    // Writes when forced or changed; temporary descriptors never reach the
    // file. True when written.
    bool WriteHeader(bool force);
    void MarkHeaderChanged();
    void CheckVersion();
    // The version and the consistency rules against the table's fields
    // (field number n is fields[n - 1]).
    void ValidateHeader(std::span<const TFieldDescriptor> fields);
    // The counts against the data file's physicalRecords: the active record
    // count, the "Sys Deleted" entries (one per physical record) and each
    // keyed index's entries (one per active record), read from the roots'
    // subtree counts. A disagreement (8961) is an index file that is not
    // this table's, or one the table has outgrown. Only for a table at
    // rest: after a dead writer's change is put back, before any change.
    void CheckCounts(int32_t physicalRecords);
    // Cuts the file back to its header and forgets every tree.
    // Every tree back to empty; cutFile as for the data file.
    void EmptyIndexes(bool cutFile);

    // Header fields.
    const TIndexHeader& Header() const { return header_; }
    // Remote sessions: the header the server sent.
    void LoadRemoteHeader(const TIndexHeader& header)
    {
        ++generation_;
        header_ = header;
    }
    int32_t GetRootPageNumber(uint8_t slot) const { return header_.Descriptors[slot].RootPage; }
    void SetRootPageNumber(uint8_t slot, int32_t page);
    int32_t GetParameterPageNumber(uint8_t slot) const { return header_.Descriptors[slot].ParameterPage; }
    void SetParameterPageNumber(uint8_t slot, int32_t page);
    // The slot's NewPageNumber when its free list is empty.
    int32_t GetFreePageNumber(uint8_t slot) const;
    void SetFreePageNumber(uint8_t slot, int32_t page);
    // Temporary slots number their pages in the temporary file.
    int32_t GetNewPageNumber(uint8_t slot) const;
    void SetNewPageNumber(uint8_t slot, int32_t page);
    int32_t GetLastPageNumber() const { return header_.NewPageNumber - 1; }
    bool GetNoPrimaryKey() const { return header_.NoPrimaryKey != 0; }
    void SetNoPrimaryKey(bool value);
    uint8_t GetSecondaryIndexCount() const { return header_.SecondaryIndexCount; }
    void SetSecondaryIndexCount(uint8_t count);
    int32_t GetRecordCount() const { return header_.RecordCount; }
    void SetRecordCount(int32_t count);
    void IncRecordCount();
    void DecRecordCount();
    int32_t GetChangeCount() const { return header_.ChangeCount; }
    bool GetHeaderChanged() const { return header_.HeaderChanged != 0; }
    TIndexDescriptor GetDescriptor(uint8_t slot) const { return header_.Descriptors[slot]; }
    std::array<int16_t, MaxIndexFields> GetIndexFields(uint8_t slot) const;
    bool IsTemporarySlot(uint8_t slot) const;

    // Descriptor maintenance. AddIndex and SetPrimaryIndex check the key
    // fields against the table's fields and change nothing when a check fails.
    void AddIndex(const TIndexDescriptor& descriptor, std::span<const TFieldDescriptor> fields);
    void SetPrimaryIndex(const TIndexDescriptor& descriptor, std::span<const TFieldDescriptor> fields);
    void ReplaceDescriptor(uint8_t slot, const TIndexDescriptor& descriptor);
    void SetNameAndFields(uint8_t slot, const TIndexDescriptor& descriptor);
    void RemoveIndex(uint8_t slot, bool remove);
    void RemoveTemporaryIndexes();
    static void ClearDescriptor(TIndexDescriptor& descriptor);
    bool IndexNameExists(const std::string& name) const;
    // Counts every change of the trees' shape or content and every drop of
    // cached pages; a position remembered by page and entry holds only
    // while it stands.
    uint64_t Generation() const { return generation_; }
    // A change that may reach any slot's tree: nothing remembered of any
    // tree holds after it.
    void CountTreeChange() { ++generation_; }
    // A change of the slot's tree alone: what is remembered of the other
    // slots' trees stays valid.
    void CountTreeChange(uint8_t slot)
    {
        ++generation_;
        ++treeChanges_;
        ++slotChanges_[slot];
    }
    TTreeStamp StampOf(uint8_t slot) const { return {generation_, treeChanges_, slotChanges_[slot], pagesKept_}; }
    // True while, since the stamp, only other slots' trees changed: every
    // other count of the generation (a dropped cache, a header read again,
    // a moved descriptor) makes what was remembered useless.
    bool UnchangedSince(uint8_t slot, const TTreeStamp& stamp) const
    {
        return stamp.Generation != 0 &&
               generation_ - stamp.Generation == (treeChanges_ - stamp.TreeChanges) - (slotChanges_[slot] - stamp.SlotChanges);
    }
    // UnchangedSince, but for the counts of the generation that left the
    // permanent indexes' cached pages as they were: the reopen of a file
    // proved unwritten since the close that kept them, and the drop of the
    // temporary indexes' pages. A page set aside stands while this holds,
    // as does what was read from the slot's tree under the stamp.
    bool KeptPagesStand(uint8_t slot, const TTreeStamp& stamp) const
    {
        return stamp.Generation != 0 &&
               generation_ - stamp.Generation == (treeChanges_ - stamp.TreeChanges) -
                                                     (slotChanges_[slot] - stamp.SlotChanges) +
                                                     (pagesKept_ - stamp.PagesKept);
    }
    TSlotPaths& PathsOf(uint8_t slot) { return paths_[slot]; }

    // Empty while no temporary index exists.
    std::string GetTempFileName() const { return tempFile_ ? tempFile_->FileName : std::string(); }

private:
    int32_t CacheLimit() const;
    // A buffer for the page, cached and most recent: a new one while the
    // slot is under its capacity, else a recycled clean one; inside a
    // transaction the capacity grows instead of pages being written.
    // keptCopy: the buffer takes the copy of a kept inner page; a page
    // taken back from those set aside is cached as it is, without a new
    // buffer. A clean tree page recycled on the way is set aside.
    TPage* AcquireBuffer(uint8_t slot, int32_t pageNumber, bool keptCopy = false,
                         std::unique_ptr<TPage> asidePage = nullptr);
    TPage* FindRecyclable(uint8_t slot);
    TPage* FindRecyclable(uint8_t slot, bool keptCopies);
    // Whether a transaction that has written keeps the slot's clean pages
    // rather than recycling them (see TransactionPagesKept).
    bool KeepsTransactionPages(uint8_t slot) const;
    // Evicts the slot's clean pages down to `limit`.
    void TrimSlot(uint8_t slot, int32_t limit);
    void SetTrimmedCapacity(uint8_t slot, int32_t capacity);
    // An inner page in the cache whose decoded copy is kept, and how many
    // clean ones the slot's cache holds.
    bool IsKeptCopy(uint8_t slot, const TPage& page) const;
    int64_t KeptCopiesCached(uint8_t slot);
    static constexpr int64_t MaxKeptCopiesCached = 4;
    TPage* ReadPage(uint8_t slot, int32_t pageNumber, bool isNew);
    // The page from the copy of an inner page kept since it was read, while
    // nothing has changed the slot's tree or dropped the cache; nullptr
    // when it must come from disk.
    TPage* KeptUpperPage(uint8_t slot, int32_t pageNumber);
    // The page set aside under that number, back in the cache, while it
    // stands; nullptr when it must come from disk.
    TPage* AsidePage(uint8_t slot, int32_t pageNumber);
    // A clean buffer leaving the slot's cache: a leaf or inner page of the
    // table's own indexes is set aside; the answer is a buffer to use
    // again, or nullptr.
    std::unique_ptr<TPage> SetAsideIfTreePage(uint8_t slot, std::unique_ptr<TPage> buffer);
    // Whether the slot's inner pages are kept: the trees of the table's
    // indexes, not "Sys Deleted", "Sys Text" or a temporary index.
    bool KeepsUpperLevels(uint8_t slot) const;
    // The header as the file holds it, with no descriptor marked temporary.
    TIndexHeader ReadDiskHeader();
    // The page a descriptor names; false without one when it names none.
    bool GetNamedPage(TFileCursor* cursor, uint8_t slot, int32_t pageNumber, TPage*& page, bool& retry);
    bool IsSlotOfKind(uint8_t slot, bool temporaryOnly) const;
    void MarkChanged() { header_.HeaderChanged = 1; }
    // Raises the search-column error naming the first BLOB key field.
    void CheckNoBlobKeyField(const TIndexDescriptor& descriptor, std::span<const TFieldDescriptor> fields,
                             const std::string& indexName) const;
    // Moves descriptor, page cache and capacity of slot `from` to `to`,
    // shifting the slots between by one.
    void MoveSlot(uint8_t from, uint8_t to);
    void CreateTempFile();

    TTableFileOwner* table_;
    bool encrypted_ = false;
    std::vector<uint8_t> readBuffer_;
    // The buffers a flush encodes a run's pages into, one a page: once
    // written, each becomes its page's file image, and the image it
    // replaces waits here for the next run.
    std::vector<std::unique_ptr<uint8_t[]>> runImages_;
    TIndexHeader header_;
    uint64_t generation_ = 1;
    uint64_t treeChanges_ = 0;
    std::array<uint64_t, IndexSlotCount> slotChanges_{};
    std::array<TSlotPaths, IndexSlotCount> paths_;
    TPageStack pool_;
    std::array<TBufferCache<TPage>, IndexSlotCount> caches_;
    // A bit for every slot given a page since its cache was last dropped
    // (a slot emptied otherwise may keep its bit): dropping the pages of a
    // table's few used slots, as every emptying and close does, need not
    // look at the rest.
    uint64_t cachedSlots_ = 0;
    static_assert(IndexSlotCount <= 64);
    // The slots whose capacity differs from the limit the last trim gave
    // them (grown in a transaction, kept for pages that could not go), and
    // that limit: with the slots given a page, the only ones a trim under
    // the same limit changes.
    uint64_t grownSlots_ = 0;
    int32_t trimmedLimit_ = 0;
    std::unique_ptr<TUpperLevels> upperLevels_;
    std::unique_ptr<TSetAsidePages> asidePages_;
    uint64_t pagesKept_ = 0;
    std::array<int32_t, IndexSlotCount> capacity_{};
    // Per slot, over the current interval of a writing transaction: the
    // pages cached as it began, the leaves among them used again in it, and
    // whether the slot recycles its pages for the rest of the transaction.
    struct TIntervalUse {
        int64_t Carried = 0;
        int64_t CarriedHits = 0;
        bool Recycles = false;
    };
    std::array<TIntervalUse, IndexSlotCount> intervalUse_{};
    // Numbers the intervals (TPage::Interval).
    uint32_t interval_ = 1;
    std::vector<TPage*> flushList_;
    TIndexCacheStatistics statistics_;
    std::unique_ptr<TFileHandler> tempFile_;
    int32_t tempNewPageNumber_ = 1;
};

} // namespace tarn
