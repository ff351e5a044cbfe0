// The index file's lifecycle, its page cache and the locks. Pages are read
// and written only here; every seek with its transfer runs inside the access
// section of the file it touches (the index file or the temporary file).
#include "isam/engine/IndexFile.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/MemoryUtils.h"
#include "isam/engine/BufferCacheIo.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/FileAccessGuard.h"
#include "isam/engine/IndexSetAsidePages.h"
#include "isam/engine/IndexUpperLevels.h"
#include "isam/engine/TableFileSteps.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>

namespace tarn {

namespace {

constexpr int32_t PagesPerCacheByte = 8192;
constexpr int32_t CacheGrowth = 4;
// The pages a writing transaction keeps cached, all slots together, before
// its clean pages are recycled again (at most some 64 MB with their file
// images). A long statement commits every few hundred rows, and each
// interval changes mostly the leaves the one before changed: with the
// session's few pages a slot, every interval read its leaves back from the
// file. The transaction's table lock keeps every other writer out until
// its end, so the pages stay what the file holds; the end of the
// transaction trims the cache to the session's limit again.
constexpr int64_t TransactionPagesKept = 8192;
// A slot keeps its pages over an interval commit while at least one in
// this many of the pages it carried over was used again.
constexpr int64_t CarriedHitsWorthKeeping = 16;

// Whether most of the leaves the cache's pages of one slot used in the
// interval lie beside another of them (linked as neighbours). Few hits on
// the leaves kept from before tell a passed index only from one whose
// leaves come round within the next interval: the scattered keys of an
// index holding a leaf or more of each key (a date, a group) change each
// leaf again only some intervals on, with no hit in between, and given
// back, every leaf an interval changes would be read again. Such a walk's
// leaves lie apart, while a walk in key order changes a stretch of
// neighbouring leaves.
bool LeavesLieSideBySide(const TBufferCache<TPage>& cache, uint32_t interval)
{
    std::vector<uint32_t> leaves;
    for (const TPage* list : {cache.OldestClean(), cache.OldestDirty()})
        for (const TPage* page = list; page; page = page->Newer)
            if (page->Interval == interval && page->IsLeaf())
                leaves.push_back(page->PageNumber);
    std::sort(leaves.begin(), leaves.end());
    size_t linked = 0;
    for (uint32_t number : leaves) {
        const TPage* page = cache.Peek(static_cast<int32_t>(number));
        if (std::binary_search(leaves.begin(), leaves.end(), page->NextPage) ||
            std::binary_search(leaves.begin(), leaves.end(), page->PriorPage))
            ++linked;
    }
    return 2 * linked >= leaves.size();
}

// Reader slots are single bytes just below 4 GiB; the writer's range covers
// all of them.
constexpr int64_t SharedLockTop = 0xFFFFFFFFLL;
constexpr int64_t ExclusiveLockOffset = 0xFFFEFFFFLL;
constexpr int64_t ExclusiveLockLength = 65536;

uint16_t DrawLockSlot()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> distribution(0, 65535);
    const int s = distribution(generator);
    return static_cast<uint16_t>(s == 0 ? 1 : s);
}

} // namespace

TIndexFile::TIndexFile(TTableFileOwner* table)
    : table_(table), pool_(this), upperLevels_(std::make_unique<TUpperLevels>()),
      asidePages_(std::make_unique<TSetAsidePages>())
{
    trimmedLimit_ = CacheLimit();
    capacity_.fill(trimmedLimit_);
}

TIndexFile::~TIndexFile()
{
    Close();
    if (tempFile_)
        RemoveTemporaryIndexes();
    pool_.Clear();
}

std::string TIndexFile::GetTableName() const { return table_ ? table_->GetTableName() : FileName; }

void TIndexFile::RaiseIndexError(uint16_t code, const std::string& indexName, const std::string& fieldName) const
{
    RaiseEngineError(code, EngineErrorContext{.Database = table_ ? table_->GetDatabaseText() : std::string(),
                                              .Table = GetTableName(),
                                              .Field = fieldName,
                                              .Index = indexName});
}

int32_t TIndexFile::CacheLimit() const
{
    return table_ ? table_->GetSession().RecordCacheBytes / PagesPerCacheByte : 2;
}

void TIndexFile::Open()
{
    if (IsOpen)
        return;
    ReopenedUnchanged = false;
    const int32_t keptChangeCount = header_.ChangeCount;
    OpenThenCheck(*this, [this, keptChangeCount] {
        const bool kept = KeptContentsHold();
        if (GetSizeAtOpen() < IndexHeaderSize)
            RaiseIndexError(TARN_HEADERCORRUPT);
        ReadHeader();
        // A file found written drops every page below; otherwise the
        // header read again changed none of them.
        ++pagesKept_;
        // The same file, unwritten since the last close: its pages are the
        // ones kept.
        ReopenedUnchanged = kept && header_.ChangeCount == keptChangeCount;
        if (!ReopenedUnchanged) {
            DropPages(true);
            DropPages(false);
        }
        if (header_.SecondaryIndexCount > TextIndexSlot)
            RaiseIndexError(TARN_HEADERCORRUPT);
        statistics_ = {};
    });
}

void TIndexFile::CloseKeepingPages()
{
    if (!IsOpen)
        return;
    RemoveTemporaryIndexes();
    DropPages(true);
    statistics_ = {};
    CloseKeepingContents();
}

void TIndexFile::Close()
{
    if (!IsOpen)
        return;
    RemoveTemporaryIndexes();
    DropPages(true);
    DropPages(false);
    statistics_ = {};
    TFileHandler::Close();
}

void TIndexFile::CreateNew()
{
    TFileHandler::CreateNew();
    header_ = TIndexHeader{};
    header_.Version = IndexFileVersion;
    header_.NewPageNumber = 1;
    TIndexDescriptor& deleted = header_.Descriptors[DeletedIndexSlot];
    deleted.Name.Set(DeletedIndexName);
    deleted.KeyLength = DeletedKeyLength;
    deleted.Compression = static_cast<uint8_t>(TKeyCompression::kcNone);
    TIndexDescriptor& text = header_.Descriptors[TextIndexSlot];
    text.Name.Set(TextIndexName);
    text.KeyLength = TextKeyLength;
    text.Compression = static_cast<uint8_t>(TKeyCompression::kcBoth);
    header_.RecordCount = 0;
    header_.HeaderChanged = 1;
    statistics_ = {};
}

bool TIndexFile::IsTemporarySlot(uint8_t slot) const
{
    return slot >= 1 && slot <= MaxSecondaryIndexes && header_.Descriptors[slot].Temporary != 0;
}

bool TIndexFile::IsSlotOfKind(uint8_t slot, bool temporaryOnly) const
{
    if (slot > MaxSecondaryIndexes)
        return !temporaryOnly;
    return IsTemporarySlot(slot) == temporaryOnly;
}

bool TIndexFile::GetPage(TFileCursor* cursor, uint8_t slot, int32_t pageNumber, TPage*& page, bool isNew)
{
    page = nullptr;
    const int32_t newPageNumber = GetNewPageNumber(slot);
    if (pageNumber <= 0)
        RaiseIndexError(TARN_INDEXCORRUPT);
    if (pageNumber == newPageNumber) {
        if (newPageNumber > MaxIndexPageNumber ||
            int64_t{newPageNumber} * IndexPageSize + IndexPageSize > MaxIndexFileSize)
            RaiseIndexError(TARN_TABLEFULL);
        TPage* appended = AcquireBuffer(slot, pageNumber);
        ++appended->PinCount;
        ++statistics_.CacheHits;
        SetNewPageNumber(slot, newPageNumber + 1);
        page = appended;
        return true;
    }
    ++statistics_.PageReadsAsked;
    TPage* found = caches_[slot].Find(pageNumber);
    if (!found && !isNew)
        found = KeptUpperPage(slot, pageNumber);
    // A page read as new is about to be written over.
    if (isNew && KeepsUpperLevels(slot))
        asidePages_->Forget(static_cast<uint32_t>(pageNumber));
    if (found) {
        ++statistics_.CacheHits;
        if (found->Interval != interval_) {
            found->Interval = interval_;
            if (found->IsLeaf())
                ++intervalUse_[slot].CarriedHits;
        }
    } else {
        if (cursor && table_ && !table_->GetSession().StrictChangeDetection() && cursor->TableChanged())
            return false;
        // With the header current, no page lies beyond the slot's next one:
        // a link there is damage, not a page to read.
        if (pageNumber > GetNewPageNumber(slot))
            RaiseIndexError(TARN_INDEXCORRUPT);
        // A page set aside stands in for the read, which the cache counts
        // as its own: the cache still holds its two pages.
        found = isNew ? nullptr : AsidePage(slot, pageNumber);
        if (found) {
            ++statistics_.PageReadsDone;
            ++statistics_.AsideTakes;
        } else {
            found = ReadPage(slot, pageNumber, isNew);
            if (cursor && table_ && !table_->GetSession().StrictChangeDetection() && !cursor->DiskReadStands())
                return false;
        }
        if (!isNew && found->IsInner() && KeepsUpperLevels(slot))
            upperLevels_->Keep(slot, *found, StampOf(slot));
    }
    if (found->Number() != pageNumber)
        RaiseIndexError(TARN_INDEXCORRUPT);
    ++found->PinCount;
    page = found;
    return true;
}

bool TIndexFile::KeepsUpperLevels(uint8_t slot) const
{
    return slot <= MaxSecondaryIndexes && !IsTemporarySlot(slot);
}

TPage* TIndexFile::KeptUpperPage(uint8_t slot, int32_t pageNumber)
{
    if (!KeepsUpperLevels(slot))
        return nullptr;
    TTreeStamp stamp;
    const TPage* kept = upperLevels_->Find(slot, static_cast<uint32_t>(pageNumber), stamp);
    if (!kept)
        return nullptr;
    if (!UnchangedSince(slot, stamp) || pageNumber >= GetNewPageNumber(slot)) {
        upperLevels_->Forget(slot, static_cast<uint32_t>(pageNumber));
        return nullptr;
    }
    TPage* page = AcquireBuffer(slot, pageNumber, true);
    page->Assign(*kept);
    return page;
}

TPage* TIndexFile::AsidePage(uint8_t slot, int32_t pageNumber)
{
    if (asidePages_->Empty() || !KeepsUpperLevels(slot))
        return nullptr;
    TTreeStamp stamp;
    std::unique_ptr<TPage> aside = asidePages_->Take(slot, static_cast<uint32_t>(pageNumber), stamp);
    if (!aside)
        return nullptr;
    if (!KeptPagesStand(slot, stamp) || pageNumber >= GetNewPageNumber(slot)) {
        pool_.Put(aside);
        return nullptr;
    }
    return AcquireBuffer(slot, pageNumber, false, std::move(aside));
}

std::unique_ptr<TPage> TIndexFile::SetAsideIfTreePage(uint8_t slot, std::unique_ptr<TPage> buffer)
{
    if (!KeepsUpperLevels(slot) || !(buffer->IsLeaf() || buffer->IsInner()) || buffer->Freed || buffer->IsDirty())
        return buffer;
    buffer->PinCount = 0;
    return asidePages_->SetAside(std::move(buffer), StampOf(slot));
}

void TIndexFile::ReleasePage(TPage* page)
{
    if (page && page->PinCount > 0)
        --page->PinCount;
}

bool TIndexFile::GetNamedPage(TFileCursor* cursor, uint8_t slot, int32_t pageNumber, TPage*& page, bool& retry)
{
    page = nullptr;
    retry = false;
    if (pageNumber == 0)
        return false;
    const bool got = GetPage(cursor, slot, pageNumber, page);
    retry = !got;
    return got;
}

bool TIndexFile::GetRootPage(TFileCursor* cursor, uint8_t slot, TPage*& page, bool& retry)
{
    return GetNamedPage(cursor, slot, header_.Descriptors[slot].RootPage, page, retry);
}

bool TIndexFile::GetParameterPage(TFileCursor* cursor, uint8_t slot, TPage*& page, bool& retry)
{
    return GetNamedPage(cursor, slot, header_.Descriptors[slot].ParameterPage, page, retry);
}

bool TIndexFile::NewPage(TFileCursor* cursor, uint8_t slot, TPage*& page)
{
    // A page given out anew, or taken off the free list, is no longer what
    // its kept copy shows.
    upperLevels_->ForgetSlot(slot);
    asidePages_->ForgetSlot(slot);
    const int32_t freePage = header_.Descriptors[slot].FreePage;
    const int32_t number = freePage != 0 ? freePage : GetNewPageNumber(slot);
    // A free list that names a page held right now, or loops onto its own
    // head, would hand out a live page to be cleared.
    const TPage* cached = freePage != 0 ? caches_[slot].Peek(freePage) : nullptr;
    if (cached && cached->PinCount > 0)
        RaiseIndexError(TARN_INDEXCORRUPT);
    if (!GetPage(cursor, slot, number, page, true))
        return false;
    if (freePage != 0 && page->NextPage == page->PageNumber) {
        ReleasePage(page);
        RaiseIndexError(TARN_INDEXCORRUPT);
    }
    SetFreePageNumber(slot, freePage != 0 ? static_cast<int32_t>(page->NextPage) : 0);
    page->SetOptions(slot, header_.Descriptors[slot]);
    // An appended page is a buffer AcquireBuffer has just cleared; a page
    // off the free list may be one still cached with its old entries and
    // carries its list link from the file.
    if (freePage != 0)
        page->Clear();
    // A page handed out must reach the file even if the caller leaves it
    // blank: the file would otherwise end before the slot's page numbers do.
    page->MarkDirty();
    return true;
}

void TIndexFile::FreePage(TPage* page)
{
    if (!page)
        return;
    const uint8_t slot = page->IndexSlot;
    upperLevels_->Forget(slot, page->PageNumber);
    asidePages_->Forget(page->PageNumber);
    page->NextPage = static_cast<uint32_t>(header_.Descriptors[slot].FreePage);
    page->Freed = true;
    page->MarkDirty();
    SetFreePageNumber(slot, page->Number());
}

TPage* TIndexFile::FindRecyclable(uint8_t slot, bool keptCopies)
{
    // The least recently used fit of the kind asked for: the first
    // unpinned one from the old end of the clean list.
    for (TPage* page = caches_[slot].OldestClean(); page; page = page->Newer) {
        ++statistics_.CachedPagesPassed;
        if (page->PinCount == 0 && IsKeptCopy(slot, *page) == keptCopies)
            return page;
    }
    return nullptr;
}

TPage* TIndexFile::FindRecyclable(uint8_t slot)
{
    for (TPage* page = caches_[slot].OldestClean(); page; page = page->Newer) {
        ++statistics_.CachedPagesPassed;
        if (page->PinCount == 0)
            return page;
    }
    return nullptr;
}

bool TIndexFile::KeepsTransactionPages(uint8_t slot) const
{
    if (!table_ || !table_->InTransaction() || !table_->WrittenInTransaction() || intervalUse_[slot].Recycles)
        return false;
    int64_t cached = 0;
    for (const TBufferCache<TPage>& cache : caches_)
        cached += static_cast<int64_t>(cache.Count());
    return cached < TransactionPagesKept;
}

bool TIndexFile::IsKeptCopy(uint8_t slot, const TPage& page) const
{
    return KeepsUpperLevels(slot) && page.IsInner() && upperLevels_->Holds(slot, page.PageNumber);
}

int64_t TIndexFile::KeptCopiesCached(uint8_t slot)
{
    // From the copies to the cache: the copies are a few dozen at most,
    // while a writing transaction's cache holds thousands of pages, and
    // every buffer taken asks this.
    int64_t count = 0;
    if (KeepsUpperLevels(slot))
        upperLevels_->ForEachHeld(slot, [&](uint32_t pageNumber) {
            const TPage* page = caches_[slot].Peek(static_cast<int32_t>(pageNumber));
            ++statistics_.CachedPagesPassed;
            count += page && !page->IsDirty() && page->IsInner() ? 1 : 0;
        });
    return count;
}

TPage* TIndexFile::AcquireBuffer(uint8_t slot, int32_t pageNumber, bool keptCopy, std::unique_ptr<TPage> asidePage)
{
    TBufferCache<TPage>& cache = caches_[slot];
    cachedSlots_ |= uint64_t{1} << slot;
    std::unique_ptr<TPage> buffer;
    // The inner pages whose decoded copies are kept stand beside the
    // slot's capacity, a few of them at most: at two pages a slot, the
    // upper levels of a tree three deep would otherwise push out the leaf
    // each descent ends on, and every look-up of a run of neighbouring keys
    // would read that leaf again.
    const int64_t kept = KeptCopiesCached(slot);
    TPage* victim = nullptr;
    if (keptCopy && kept >= MaxKeptCopiesCached)
        victim = FindRecyclable(slot, true);
    if (!victim && !(keptCopy && kept < MaxKeptCopiesCached) &&
        static_cast<int64_t>(cache.Count()) - kept >= capacity_[slot]) {
        if (!KeepsTransactionPages(slot)) {
            victim = FindRecyclable(slot, false);
            if (!victim)
                victim = FindRecyclable(slot);
        }
        if (!victim && !(table_ && table_->InTransaction())) {
            FlushPages(IsTemporarySlot(slot));
            victim = FindRecyclable(slot);
        }
        if (!victim) {
            // Inside a transaction nothing is written early: the cache grows.
            capacity_[slot] += CacheGrowth;
            grownSlots_ |= uint64_t{1} << slot;
        }
    }
    if (victim) {
        buffer = cache.Remove(victim);
        if (!buffer)
            RaiseIndexError(TARN_INDEXCORRUPT);
        buffer = SetAsideIfTreePage(slot, std::move(buffer));
        if (buffer)
            buffer->Clear();
    }
    if (asidePage) {
        // Decoded as the file holds it, with the slot's options.
        pool_.Put(buffer);
        asidePage->Owner = this;
        asidePage->PinCount = 0;
        asidePage->Interval = interval_;
        return cache.Insert(std::move(asidePage));
    }
    if (!buffer)
        buffer = pool_.Take();
    buffer->Owner = this;
    buffer->PageNumber = static_cast<uint32_t>(pageNumber);
    buffer->PinCount = 0;
    buffer->Interval = interval_;
    buffer->SetOptions(slot, header_.Descriptors[slot]);
    return cache.Insert(std::move(buffer));
}

TPage* TIndexFile::ReadPage(uint8_t slot, int32_t pageNumber, bool isNew)
{
    const bool temporary = IsTemporarySlot(slot);
    TFileHandler* file = temporary ? tempFile_.get() : this;
    if (!file)
        RaiseIndexError(TARN_INDEXCORRUPT);
    GrowBuffer(IndexPageSize, IoBufferStep, readBuffer_);
    // Pages appended since the table was last written may still be only in
    // the cache of another opener's transaction; the temporary file is ours.
    const bool allowShort = temporary || (table_ && table_->InTransaction() && table_->WrittenInTransaction());
    int32_t got;
    {
        TFileAccessGuard access(*file);
        got = file->ReadAt(int64_t{pageNumber} * IndexPageSize, readBuffer_.data(), IndexPageSize, allowShort);
    }
    if (got < IndexPageSize)
        std::memset(readBuffer_.data() + got, 0, static_cast<size_t>(IndexPageSize - got));
    ++statistics_.PageReadsDone;
    TPage* page = AcquireBuffer(slot, pageNumber);
    // Kept before the decoder unscrambles the bytes in place.
    if (!temporary && got == IndexPageSize) {
        page->KeepFileImage(readBuffer_.data());
        statistics_.ImageBytesCopied += IndexPageSize;
    }
    try {
        page->LoadFromBuffer(readBuffer_.data(), isNew);
    } catch (...) {
        // A page that failed to decode must not stay cached under its number.
        std::unique_ptr<TPage> removed = caches_[slot].Remove(page);
        pool_.Put(removed);
        throw;
    }
    return page;
}

bool TIndexFile::FlushPages(bool temporaryOnly)
{
    if (header_.SecondaryIndexCount > TextIndexSlot)
        return false;
    flushList_.clear();
    for (int slot = 0; slot < IndexSlotCount; ++slot) {
        if (!IsSlotOfKind(static_cast<uint8_t>(slot), temporaryOnly))
            continue;
        for (TPage* page = caches_[slot].OldestDirty(); page; page = page->Newer)
            if (page->PinCount == 0)
                flushList_.push_back(page);
    }
    if (flushList_.empty())
        return false;
    TFileHandler* file = temporaryOnly ? tempFile_.get() : this;
    if (!file)
        RaiseIndexError(TARN_INDEXCORRUPT);
    std::sort(flushList_.begin(), flushList_.end(),
              [](const TPage* a, const TPage* b) { return a->PageNumber < b->PageNumber; });
    // Runs of at most a megabyte per write, as the records' are: a commit
    // of a large transaction would otherwise gather every page it made in
    // one buffer, memory touched for nothing but the copy.
    const size_t maxRun = (1 << 20) / IndexPageSize;
    std::vector<std::span<const uint8_t>> pieces;
    ForEachConsecutiveRun(flushList_, maxRun, [&](size_t first, size_t end) {
        // Each page is encoded into a buffer of its own and the run goes in
        // one gathering write: the buffer then is the page's file image as
        // it stands, taken over without a copy.
        if (runImages_.size() < end - first)
            runImages_.resize(end - first);
        pieces.clear();
        for (size_t i = first; i < end; ++i) {
            std::unique_ptr<uint8_t[]>& image = runImages_[i - first];
            if (!image)
                image = std::make_unique_for_overwrite<uint8_t[]>(IndexPageSize);
            flushList_[i]->SaveToBuffer(image.get());
            pieces.emplace_back(image.get(), IndexPageSize);
        }
        // A page stays dirty until its run is on disk, so a failed write
        // loses nothing.
        {
            TFileAccessGuard access(*file);
            file->WritePiecesAt(int64_t{flushList_[first]->PageNumber} * IndexPageSize, pieces);
        }
        // A page changed since its copy was kept leaves the cache only
        // once written: from then on the copy would stand for the page.
        for (size_t i = first; i < end; ++i) {
            if (!temporaryOnly)
                flushList_[i]->TakeFileImage(runImages_[i - first]);
            flushList_[i]->MarkClean();
            upperLevels_->Forget(flushList_[i]->IndexSlot, flushList_[i]->PageNumber);
        }
        if (table_)
            table_->MarkWritten();
        ++statistics_.WriteCount;
    });
    flushList_.clear();
    return true;
}

void TIndexFile::DropPages(bool temporaryOnly)
{
    ++generation_;
    upperLevels_->Clear();
    intervalUse_.fill({});
    // The pages set aside are the permanent indexes' own.
    if (temporaryOnly)
        ++pagesKept_;
    else
        asidePages_->Clear();
    for (uint64_t slots = cachedSlots_; slots != 0; slots &= slots - 1) {
        const auto slot = static_cast<uint8_t>(std::countr_zero(slots));
        ++statistics_.SlotsPassed;
        if (!IsSlotOfKind(slot, temporaryOnly))
            continue;
        cachedSlots_ &= ~(uint64_t{1} << slot);
        caches_[slot].Clear([this](std::unique_ptr<TPage> page) {
            page->PinCount = 0;
            pool_.Put(page);
        });
    }
}

void TIndexFile::TrimCaches()
{
    if (header_.SecondaryIndexCount > TextIndexSlot)
        return;
    // A transaction's end: the next one learns its slots' use afresh.
    intervalUse_.fill({});
    const int32_t limit = CacheLimit();
    // A slot with no page and no grown capacity already stands at the
    // limit; a changed limit reaches every slot.
    uint64_t slots = limit == trimmedLimit_ ? cachedSlots_ | grownSlots_ : ~uint64_t{0} >> (64 - IndexSlotCount);
    trimmedLimit_ = limit;
    for (; slots != 0; slots &= slots - 1) {
        ++statistics_.SlotsTrimmed;
        TrimSlot(static_cast<uint8_t>(std::countr_zero(slots)), limit);
    }
}

void TIndexFile::TrimSlot(uint8_t slot, int32_t limit)
{
    TBufferCache<TPage>& cache = caches_[slot];
    // Most slots of a table hold a few pages or none: nothing to evict.
    if (static_cast<int64_t>(cache.Count()) <= limit) {
        SetTrimmedCapacity(slot, limit);
        return;
    }
    // The least recently used clean, unpinned pages go, all in one pass
    // (a cache grown large in a transaction shrinks in linear time); when
    // those are not enough, the dirty ones are written first (not inside a
    // transaction) and the oldest of them go as well.
    const auto evictOldest = [&] {
        int64_t excess = static_cast<int64_t>(cache.Count()) - limit;
        std::vector<TPage*> victims;
        for (TPage* page = cache.OldestClean(); page && excess > 0; page = page->Newer)
            if (page->PinCount == 0) {
                victims.push_back(page);
                --excess;
            }
        cache.RemoveAll(victims, [this](std::unique_ptr<TPage> page) { pool_.Put(page); });
    };
    evictOldest();
    if (static_cast<int64_t>(cache.Count()) > limit && !(table_ && table_->InTransaction())) {
        FlushPages(IsTemporarySlot(slot));
        evictOldest();
    }
    SetTrimmedCapacity(slot, std::max(static_cast<int32_t>(cache.Count()), limit));
}

void TIndexFile::SetTrimmedCapacity(uint8_t slot, int32_t capacity)
{
    capacity_[slot] = capacity;
    if (capacity != trimmedLimit_)
        grownSlots_ |= uint64_t{1} << slot;
    else
        grownSlots_ &= ~(uint64_t{1} << slot);
}

void TIndexFile::CommitInterval()
{
    // Kept pages pay where the next intervals change the same leaves (the
    // scattered keys of a secondary index); a slot changed in key order
    // (the primary key of a change walked in record order) passes each leaf
    // once, and keeping them all only grows the memory a change touches,
    // a page and its file image for every leaf of the index. A slot whose
    // leaves kept from the intervals before were hardly used again in this
    // one recycles its pages for the rest of the transaction, once the
    // leaves this one used show a walk along the tree. The first interval
    // only counts what it leaves cached.
    const int32_t limit = CacheLimit();
    for (int slot = 0; slot < IndexSlotCount; ++slot) {
        TIntervalUse& use = intervalUse_[slot];
        if (!use.Recycles && use.Carried > limit && use.CarriedHits * CarriedHitsWorthKeeping < use.Carried &&
            LeavesLieSideBySide(caches_[slot], interval_)) {
            use.Recycles = true;
            TrimSlot(static_cast<uint8_t>(slot), limit);
        }
        use.Carried = static_cast<int64_t>(caches_[slot].Count());
        use.CarriedHits = 0;
    }
    ++interval_;
}

// Unlike the data and blob files' locks, these are tried again even on a
// file no other opener shares.
bool TIndexFile::LockShared(uint16_t& slot)
{
    return RetryLock(*this, false, [this, &slot] {
        const uint16_t s = DrawLockSlot();
        if (!SetRegionLock(true, SharedLockTop - s, 1))
            return false;
        slot = s;
        return true;
    });
}

bool TIndexFile::UnlockShared(uint16_t slot) { return SetRegionLock(false, SharedLockTop - slot, 1); }

bool TIndexFile::LockExclusive()
{
    return RetryLock(*this, false,
                     [this] { return SetRegionLock(true, ExclusiveLockOffset, ExclusiveLockLength); });
}

bool TIndexFile::UnlockExclusive() { return SetRegionLock(false, ExclusiveLockOffset, ExclusiveLockLength); }

void TIndexFile::MoveSlot(uint8_t from, uint8_t to)
{
    if (from == to)
        return;
    ++generation_;
    upperLevels_->Clear();
    asidePages_->Clear();
    auto rotateRange = [from, to](auto* items) {
        if (from < to)
            std::rotate(items + from, items + from + 1, items + to + 1);
        else
            std::rotate(items + to, items + from, items + from + 1);
    };
    rotateRange(header_.Descriptors);
    rotateRange(caches_.data());
    rotateRange(capacity_.data());
    cachedSlots_ = 0;
    grownSlots_ = 0;
    for (int slot = 0; slot < IndexSlotCount; ++slot) {
        if (!caches_[slot].Empty())
            cachedSlots_ |= uint64_t{1} << slot;
        if (capacity_[slot] != trimmedLimit_)
            grownSlots_ |= uint64_t{1} << slot;
    }
    rotateRange(intervalUse_.data());
    const uint8_t low = std::min(from, to), high = std::max(from, to);
    for (int slot = low; slot <= high; ++slot)
        for (size_t i = 0; i < caches_[slot].Count(); ++i)
            caches_[slot].At(i)->IndexSlot = static_cast<uint8_t>(slot);
}


void TIndexFile::SaveState(TSavedState& state)
{
    state.Header = header_;
    state.Pages.clear();
    state.Bytes.clear();
    for (int slot = 0; slot < IndexSlotCount; ++slot) {
        if (caches_[slot].Empty() || IsTemporarySlot(static_cast<uint8_t>(slot)))
            continue;
        for (TPage* page = caches_[slot].OldestDirty(); page; page = page->Newer) {
            state.Pages.emplace_back(static_cast<uint8_t>(slot), page->Number());
            state.Bytes.resize(state.Bytes.size() + IndexPageSize);
            page->SaveToBuffer(state.Bytes.data() + state.Bytes.size() - IndexPageSize);
        }
    }
}

void TIndexFile::RestoreState(const TSavedState& state)
{
    const int32_t seen = header_.ChangeCount;
    DropPages(false);
    header_ = state.Header;
    header_.ChangeCount = NextChangeCount(seen);
    header_.HeaderChanged = 1;
    std::vector<uint8_t> bytes(IndexPageSize);
    for (size_t i = 0; i < state.Pages.size(); ++i) {
        // The decoder works in place.
        std::copy_n(state.Bytes.data() + i * IndexPageSize, IndexPageSize, bytes.data());
        TPage* page = AcquireBuffer(state.Pages[i].first, state.Pages[i].second);
        page->LoadFromBuffer(bytes.data(), false);
        page->MarkDirty();
    }
}


void TIndexFile::DirtyRanges(std::vector<std::pair<int64_t, int32_t>>& ranges, std::vector<TKnownImage>* known)
{
    ranges.emplace_back(0, IndexHeaderSize);
    for (int slot = 0; slot < IndexSlotCount; ++slot) {
        if (caches_[slot].Empty() || IsTemporarySlot(static_cast<uint8_t>(slot)))
            continue;
        for (TPage* page = caches_[slot].OldestDirty(); page; page = page->Newer) {
            const int64_t offset = int64_t{page->PageNumber} * IndexPageSize;
            if (known && page->FileImageKnown)
                known->push_back({offset, page->FileImage.get()});
            else
                ranges.emplace_back(offset, IndexPageSize);
        }
    }
}

} // namespace tarn
