// The page cache of the index file, seen through its counters and the file:
// hits and reads, runs of writes, growth inside a transaction, trimming,
// free-page lists, temporary pages, damaged pages, limits and locks.
#include "IndexTestSupport.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace tarn::test {
namespace {

// A cursor whose answer to the question whether the table changed is set by the test, and which
// counts how often it is asked. The count shows which page requests consult the cursor at all.
class TTestCursor : public TFileCursor {
public:
    bool TableChanged() override
    {
        ++Checks;
        return Changed;
    }
    int32_t CountRecordsAhead(int32_t, int) override { return 1; }

    bool Changed = false;
    int Checks = 0;
};

class TarnIndexCache : public TIndexFixture {
protected:
    // The first index added to a new file gets slot 1 and the next one slot 2; the tests rely on
    // that order.
    static constexpr uint8_t Slot = 1;

    // A file with one secondary index (unique 5-byte keys, no compression)
    // and `pages` leaf pages 1..pages in it, written.
    std::unique_ptr<TIndexFile> FileWithPages(int pages, int cachePages = 2)
    {
        // Room for 64 pages while the file is being built, so that making the pages causes no
        // writes of its own. The size the test asked for is set further down, before the file is
        // opened again.
        Table.Session.RecordCacheBytes = 64 * 8192;
        auto file = NewFile();
        file->AddIndex(MakeDescriptor("Keys", 5, true, 0), std::span<const TFieldDescriptor>{});
        for (int i = 0; i < pages; ++i) {
            TPage* page = nullptr;
            // EXPECT is used because a failing ASSERT returns without a value, which a function
            // with a result does not allow.
            EXPECT_TRUE(file->NewPage(nullptr, Slot, page));
            page->SetKind(TPageKind::pkLeaf);
            // The last key byte repeats the page number, so Marker can tell which page it got. One
            // byte is enough for the few pages used here.
            FillPage(*page, {TKey{1, 0, 0, 0, static_cast<uint8_t>(page->PageNumber)}});
            file->ReleasePage(page);
        }
        // Pages and header both have to be on disk before the object goes away. The reopened file
        // then starts with an empty cache and with counters at 0.
        file->FlushPages(false);
        file->WriteHeader(false);
        file.reset();
        Table.Session.RecordCacheBytes = cachePages * 8192;
        return OpenFile();
    }

    // Reads a page through the cache, so each call counts in the statistics. Entries are numbered
    // from 1, and byte 4 is the last of the five key bytes. The pin is given back at once, leaving
    // the page free to be recycled.
    static uint32_t Marker(TIndexFile& file, int32_t pageNumber)
    {
        TPage* page = nullptr;
        EXPECT_TRUE(file.GetPage(nullptr, Slot, pageNumber, page));
        const uint32_t value = page->EntryAddress(1)[4];
        file.ReleasePage(page);
        return value;
    }

    // Reads from the file itself and not from the cache. Page n starts at n * 4096, and the first
    // 4096 bytes are the file header. A page that is not completely in the file gives an empty
    // vector.
    std::vector<uint8_t> PageBytes(int32_t pageNumber) const
    {
        const std::vector<uint8_t> bytes = FileBytes();
        const size_t at = size_t(pageNumber) * IndexPageSize;
        if (bytes.size() < at + IndexPageSize)
            return {};
        return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at + IndexPageSize));
    }
};

TEST_F(TarnIndexCache, HitsAndReadsFollowTheRecentlyUsedOrder)
{
    auto file = FileWithPages(4);
    EXPECT_EQ(file->CacheCapacity(Slot), 2) << "16384 bytes of cache make 2 pages per index";
    // The expected counters are running totals, and requests are always hits plus reads: the last
    // step has 3 + 5 = 8. Page 1 is used again just before page 3 is read, which makes page 2 the
    // oldest and the one to go.
    struct TStep {
        int32_t Page;
        int32_t Hits, Asked, Read;
    };
    // Two pages fit: reading a third one recycles the least recently used.
    const std::vector<TStep> steps{
        {1, 0, 1, 1}, {1, 1, 2, 1}, {2, 1, 3, 2}, {1, 2, 4, 2},
        {3, 2, 5, 3}, // drops page 2
        {1, 3, 6, 3}, {2, 3, 7, 4}, // drops page 3
        {3, 3, 8, 5},
    };
    for (const TStep& step : steps) {
        EXPECT_EQ(Marker(*file, step.Page), static_cast<uint32_t>(step.Page));
        const TIndexCacheStatistics statistics = file->GetStatistics();
        EXPECT_EQ(statistics.CacheHits, step.Hits) << "after page " << step.Page;
        EXPECT_EQ(statistics.PageReadsAsked, step.Asked);
        EXPECT_EQ(statistics.PageReadsDone, step.Read);
        // Nothing was changed, so recycling a page must not write it.
        EXPECT_EQ(statistics.WriteCount, 0);
        EXPECT_LE(file->CachedPageCount(Slot), 2u);
    }
    file->Close();
    EXPECT_EQ(file->GetStatistics().CacheHits, 0) << "closing zeroes the counters";
}

TEST_F(TarnIndexCache, DirtyPagesGoOutInSortedRunsOfConsecutivePages)
{
    // Sixteen cached pages hold all nine, so the writes counted below come from the flush and not
    // from cache pressure.
    auto file = FileWithPages(9, 16);
    // Touch pages out of order: runs 1-3, 5-6 and 9.
    for (int32_t n : {9, 2, 6, 1, 5, 3}) {
        TPage* page = nullptr;
        ASSERT_TRUE(file->GetPage(nullptr, Slot, n, page));
        // Changing a value is what makes the page dirty. The value also identifies the page when
        // the file is read back below.
        page->SetValue(1, 1000 + n);
        file->ReleasePage(page);
    }
    EXPECT_TRUE(file->FlushPages(false));
    // Six dirty pages need three writes, one for each stretch without a gap.
    EXPECT_EQ(file->GetStatistics().WriteCount, 3);
    EXPECT_TRUE(Table.Written);
    EXPECT_FALSE(file->FlushPages(false)) << "nothing left to write";
    EXPECT_EQ(file->GetStatistics().WriteCount, 3);

    // A run may span indexes: their pages share one numbering.
    file->AddIndex(MakeDescriptor("Other", 5, true, 0), std::span<const TFieldDescriptor>{});
    TPage* page = nullptr;
    ASSERT_TRUE(file->NewPage(nullptr, 2, page));
    // The new page of the second index directly follows page 9 of the first.
    EXPECT_EQ(page->PageNumber, 10u);
    page->SetKind(TPageKind::pkRootLeaf);
    file->ReleasePage(page);
    ASSERT_TRUE(file->GetPage(nullptr, Slot, 9, page));
    // With page 9 dirty again, pages 9 and 10 form one run across both indexes, and the count
    // rises by one only, from 3 to 4.
    page->SetValue(1, 7);
    file->ReleasePage(page);
    file->FlushPages(false);
    EXPECT_EQ(file->GetStatistics().WriteCount, 4);

    for (int32_t n : {1, 2, 3, 5, 6}) {
        const std::vector<uint8_t> bytes = PageBytes(n);
        uint32_t value;
        // The first entry starts behind the page header with its five key bytes, and the four-byte
        // value follows them.
        std::memcpy(&value, bytes.data() + PageHeaderSize + 5, 4);
        EXPECT_EQ(value, static_cast<uint32_t>(1000 + n)) << "page " << n;
    }
    EXPECT_EQ(PageBytes(10)[0], static_cast<uint8_t>(TPageKind::pkRootLeaf));
}

TEST_F(TarnIndexCache, AFlushLeavesEachPageTheBufferItWroteAsItsFileImage)
{
    auto file = FileWithPages(9, 16);
    // Pages read, in runs 1-3 and 6, and page 10, made in memory.
    for (int32_t n : {3, 1, 2, 6}) {
        TPage* page = nullptr;
        ASSERT_TRUE(file->GetPage(nullptr, Slot, n, page));
        page->SetValue(1, 2000 + n);
        file->ReleasePage(page);
    }
    TPage* made = nullptr;
    ASSERT_TRUE(file->NewPage(nullptr, Slot, made));
    ASSERT_EQ(made->PageNumber, 10u);
    made->SetKind(TPageKind::pkLeaf);
    FillPage(*made, {TKey{2, 0, 0, 0, 10}});
    file->ReleasePage(made);
    // A page made in memory has no counterpart in the file yet, so there is no image to compare it
    // with.
    EXPECT_FALSE(file->PeekCachedPage(Slot, 10)->FileImageKnown);
    const int64_t copiedByReads = file->GetStatistics().ImageBytesCopied;
    // Four pages were read, so 4 * 4096 = 16384 bytes were copied; page 10 adds nothing.
    EXPECT_EQ(copiedByReads, 4 * IndexPageSize) << "each read copies the bytes it got";

    EXPECT_TRUE(file->FlushPages(false));
    EXPECT_EQ(file->GetStatistics().WriteCount, 3) << "runs 1-3, 6 and 10";
    // The flush hands its output buffers over to the pages. An unchanged count proves that no
    // further copy was made.
    EXPECT_EQ(file->GetStatistics().ImageBytesCopied, copiedByReads) << "the written buffers are the images";
    for (int32_t n : {1, 2, 3, 6, 10}) {
        const TPage* page = file->PeekCachedPage(Slot, n);
        ASSERT_NE(page, nullptr) << "page " << n;
        ASSERT_TRUE(page->FileImageKnown) << "page " << n;
        const std::vector<uint8_t> bytes = PageBytes(n);
        ASSERT_EQ(bytes.size(), size_t(IndexPageSize)) << "page " << n;
        // The image must equal what the file really holds, because it stands for the state on
        // disk.
        EXPECT_EQ(std::memcmp(page->FileImage.get(), bytes.data(), IndexPageSize), 0) << "page " << n;
    }
    // The next flush of a page writes its new bytes; the image follows.
    TPage* page = nullptr;
    ASSERT_TRUE(file->GetPage(nullptr, Slot, 2, page));
    page->SetValue(1, 3002);
    file->ReleasePage(page);
    file->FlushPages(false);
    EXPECT_EQ(std::memcmp(file->PeekCachedPage(Slot, 2)->FileImage.get(), PageBytes(2).data(), IndexPageSize), 0);
    // Page 3 was written in the same run as page 2 before. Writing page 2 alone must leave the
    // image of page 3 as it was.
    EXPECT_EQ(std::memcmp(file->PeekCachedPage(Slot, 3)->FileImage.get(), PageBytes(3).data(), IndexPageSize), 0);
}

// Fails the index file's n-th write that carries bytes.
class TFaultyIndexFile : public TIndexFile {
public:
    using TIndexFile::TIndexFile;
    // A call without bytes is passed on and does not advance the counter, as the count is tested
    // before the increment.
    void Write(const void* buffer, int32_t count) override
    {
        if (count > 0 && Writes++ == FailAt)
            RaiseEngineError(TARN_WRITEERR);
        TIndexFile::Write(buffer, count);
    }
    void WriteAt(int64_t offset, const void* buffer, int32_t count) override
    {
        if (Writes++ == FailAt)
            RaiseEngineError(TARN_WRITEERR);
        TIndexFile::WriteAt(offset, buffer, count);
    }
    // Takes several pieces of a run in one call and counts it as one write, so a failure hits the
    // run as a whole.
    void WritePiecesAt(int64_t offset, std::span<const std::span<const uint8_t>> pieces) override
    {
        if (Writes++ == FailAt)
            RaiseEngineError(TARN_WRITEERR);
        TIndexFile::WritePiecesAt(offset, pieces);
    }
    // The counter starts at 0, so 1 fails the second write and -1 matches none.
    int FailAt = -1;
    int Writes = 0;
};

TEST_F(TarnIndexCache, AFailedRunLeavesItsPagesDirty)
{
    // An ordinary index file creates the pages and is closed first, so the writes made while
    // building do not advance the failure counter.
    FileWithPages(6, 16).reset();
    TFaultyIndexFile file(&Table);
    file.FileName = Name();
    file.Open();
    // These pages form the runs 1-2, 4 and 6.
    for (int32_t n : {1, 2, 4, 6}) {
        TPage* page = nullptr;
        ASSERT_TRUE(file.GetPage(nullptr, Slot, n, page));
        page->SetValue(1, 500 + n);
        file.ReleasePage(page);
    }
    // Lets the run 1-2 through and fails at page 4; page 6 is then never attempted.
    file.FailAt = 1;
    EXPECT_EQ(EngineErrorOf([&] { file.FlushPages(false); }), TARN_WRITEERR);
    // Pages are marked clean run by run, after their own write succeeded. Marking them all up
    // front would lose the changes of pages 4 and 6.
    EXPECT_FALSE(file.PeekCachedPage(Slot, 1)->IsDirty());
    EXPECT_FALSE(file.PeekCachedPage(Slot, 2)->IsDirty());
    EXPECT_TRUE(file.PeekCachedPage(Slot, 4)->IsDirty()) << "its run was not written";
    EXPECT_TRUE(file.PeekCachedPage(Slot, 6)->IsDirty());
    EXPECT_EQ(file.GetStatistics().WriteCount, 1);

    // The second attempt must write just the two runs still dirty, which takes the total from 1 to
    // 3.
    file.FailAt = -1;
    EXPECT_TRUE(file.FlushPages(false));
    EXPECT_EQ(file.GetStatistics().WriteCount, 3);
    uint32_t value;
    std::memcpy(&value, PageBytes(6).data() + PageHeaderSize + 5, 4);
    EXPECT_EQ(value, 506u);
}

TEST_F(TarnIndexCache, PinnedPagesAreNeitherWrittenNorRecycled)
{
    auto file = FileWithPages(3);
    TPage* pinned = nullptr;
    ASSERT_TRUE(file->GetPage(nullptr, Slot, 1, pinned));
    // The page is dirty and still pinned, so the flush has to pass over it and report that it
    // wrote nothing.
    pinned->SetValue(1, 4711);
    EXPECT_FALSE(file->FlushPages(false));
    TPage* other = nullptr;
    ASSERT_TRUE(file->GetPage(nullptr, Slot, 2, other));
    file->ReleasePage(other);
    ASSERT_TRUE(file->GetPage(nullptr, Slot, 3, other));
    file->ReleasePage(other);
    // Page 1 was the least recently used when page 3 was read, yet it keeps its buffer. Recycling
    // it would leave the holder of the pointer with another page's contents.
    EXPECT_EQ(file->PeekCachedPage(Slot, 1), pinned);
    file->ReleasePage(pinned);
    // One release more than there were requests; the pin count must stop at 0, or a later pin
    // would not protect the page.
    file->ReleasePage(pinned);
    EXPECT_EQ(pinned->PinCount, 0) << "never below 0";
    // Without the pin the change made above finally goes out.
    EXPECT_TRUE(file->FlushPages(false));
}

TEST_F(TarnIndexCache, InsideATransactionTheCacheGrowsInsteadOfWriting)
{
    auto file = FileWithPages(0);
    const uintmax_t sizeBefore = FileBytes().size();
    Table.Transaction = true;
    Table.Written = false;
    // A descent of three levels: root, inner and leaf, all new and dirty.
    std::vector<TPage*> path;
    // All three pages stay pinned until the path is complete, so the cache of two can neither
    // recycle nor write one of them to make room.
    for (TPageKind kind : {TPageKind::pkRootInner, TPageKind::pkInner, TPageKind::pkLeaf}) {
        TPage* page = nullptr;
        ASSERT_TRUE(file->NewPage(nullptr, Slot, page));
        page->SetKind(kind);
        path.push_back(page);
    }
    for (TPage* page : path)
        file->ReleasePage(page);
    // The capacity went from 2 to 6 when the third page found no room.
    EXPECT_EQ(file->CacheCapacity(Slot), 6);
    EXPECT_EQ(file->CachedPageCount(Slot), 3u);
    EXPECT_EQ(file->GetStatistics().WriteCount, 0);
    EXPECT_EQ(FileBytes().size(), sizeBefore);
    // Numbers 1 to 3 are given out although the file has not grown; they exist in memory only
    // until they are written.
    EXPECT_EQ(file->GetNewPageNumber(Slot), 4);
    file->TrimCaches();
    EXPECT_EQ(file->GetStatistics().WriteCount, 0) << "trimming inside a transaction writes nothing";

    // Once the transaction ends, trimming writes the pages and shrinks the cache.
    Table.Transaction = false;
    file->TrimCaches();
    // Pages 1 to 3 are consecutive and go out in one write.
    EXPECT_EQ(file->GetStatistics().WriteCount, 1);
    EXPECT_EQ(file->CachedPageCount(Slot), 2u);
    EXPECT_EQ(file->CacheCapacity(Slot), 2);
    // The header and three pages.
    EXPECT_EQ(FileBytes().size(), 4u * 4096);
}

TEST_F(TarnIndexCache, ATrimLooksAtTheSlotsWithPagesOrAGrownCapacityAlone)
{
    // A trim at every run of a prepared statement looks at the slots that
    // hold pages or whose capacity grew, not at all 33; a capacity grown in
    // a transaction whose pages were dropped since still goes back to the
    // limit.
    auto file = FileWithPages(0);
    Table.Transaction = true;
    for (int i = 0; i < 3; ++i) {
        TPage* page = nullptr;
        ASSERT_TRUE(file->NewPage(nullptr, Slot, page));
        page->SetKind(TPageKind::pkLeaf);
        file->ReleasePage(page);
    }
    ASSERT_EQ(file->CacheCapacity(Slot), 6);
    // Discards the dirty pages without writing them; the capacity remains at 6, which is the state
    // the trim below has to notice.
    file->DropPages(false);
    ASSERT_EQ(file->CachedPageCount(Slot), 0u);
    Table.Transaction = false;
    // The counter keeps adding up, so each check takes the difference across a single trim.
    const auto trimmed = [&] { return file->GetStatistics().SlotsTrimmed; };
    int64_t before = trimmed();
    file->TrimCaches();
    EXPECT_EQ(file->CacheCapacity(Slot), 2);
    // The slot holds no pages, so its grown capacity is the sole reason to look at it.
    EXPECT_EQ(trimmed() - before, 1);
    before = trimmed();
    file->TrimCaches();
    EXPECT_EQ(trimmed() - before, 0) << "no page and no grown capacity: nothing to look at";
    EXPECT_EQ(file->CacheCapacity(Slot), 2);
}

TEST_F(TarnIndexCache, OutsideATransactionCachePressureWritesInstead)
{
    auto file = FileWithPages(0);
    // The third page needs room while pages 1 and 2 are dirty, which forces them out; page 3
    // itself stays in memory, and the file ends after the header and two pages.
    for (int i = 0; i < 3; ++i) {
        TPage* page = nullptr;
        ASSERT_TRUE(file->NewPage(nullptr, Slot, page));
        page->SetKind(TPageKind::pkLeaf);
        file->ReleasePage(page);
    }
    EXPECT_EQ(file->CacheCapacity(Slot), 2);
    EXPECT_EQ(file->GetStatistics().WriteCount, 1) << "pages 1 and 2 went out in one run";
    EXPECT_EQ(FileBytes().size(), 3u * 4096);
}

TEST_F(TarnIndexCache, FreedPagesReturnToTheirOwnSlot)
{
    auto file = FileWithPages(0, 16);
    file->AddIndex(MakeDescriptor("Other", 5, true, 0), std::span<const TFieldDescriptor>{});
    TPage* a = nullptr;
    TPage* b = nullptr;
    ASSERT_TRUE(file->NewPage(nullptr, Slot, a));
    ASSERT_TRUE(file->NewPage(nullptr, Slot, b));
    a->SetKind(TPageKind::pkLeaf);
    FillPage(*a, {TKey{1, 2, 3, 4, 5}});
    // A leftover link that FreePage must overwrite, or the free list would run on into page 77.
    a->NextPage = 77;
    file->FreePage(a);
    EXPECT_EQ(a->NextPage, 0u) << "the list was empty";
    EXPECT_EQ(file->GetFreePageNumber(Slot), 1);
    file->FreePage(b);
    // Freed pages are put at the head of the list: the slot now points to 2, page 2 to 1, and page
    // 1 to 0, which ends the list.
    EXPECT_EQ(b->NextPage, 1u);
    EXPECT_EQ(file->GetFreePageNumber(Slot), 2);
    // FreePage leaves the pins alone. Without these releases the flush would skip both pages.
    file->ReleasePage(a);
    file->ReleasePage(b);
    file->FlushPages(false);
    const std::vector<uint8_t> freed = PageBytes(1);
    // The entry count sits in bytes 1 and 2 of a page and the link to the next page in bytes 7 to
    // 10.
    EXPECT_EQ(freed[1] | freed[2], 0) << "EntryCount 0 on a free page";
    EXPECT_EQ(freed[7] | freed[8] | freed[9] | freed[10], 0) << "NextPage 0";
    for (int i = PageHeaderSize; i < IndexPageSize; ++i)
        ASSERT_EQ(freed[i], 0);

    TPage* page = nullptr;
    ASSERT_TRUE(file->NewPage(nullptr, 2, page));
    // The free pages 1 and 2 belong to the other index and must not be handed out here.
    EXPECT_EQ(page->PageNumber, 3u) << "another index appends";
    file->ReleasePage(page);
    ASSERT_TRUE(file->NewPage(nullptr, Slot, page));
    // The page freed last is the first to be used again, and the head of the list moves on to page
    // 1.
    EXPECT_EQ(page->PageNumber, 2u);
    EXPECT_FALSE(page->Freed);
    EXPECT_EQ(page->EntryCount, 0);
    file->ReleasePage(page);
    EXPECT_EQ(file->GetFreePageNumber(Slot), 1);

    // From the file, after the cache forgot the free page.
    file->FlushPages(false);
    // The flush must come first, since dropping discards changes; afterwards the link in page 1
    // can only come from the file.
    file->DropPages(false);
    ASSERT_TRUE(file->NewPage(nullptr, Slot, page));
    EXPECT_EQ(page->PageNumber, 1u);
    // An empty list is expressed by a free page number equal to the next number to append.
    EXPECT_EQ(file->GetFreePageNumber(Slot), file->GetNewPageNumber(Slot)) << "the list is empty again";
    file->ReleasePage(page);
}

TEST_F(TarnIndexCache, TemporaryPagesLiveInTheirOwnFile)
{
    auto file = FileWithPages(2);
    TIndexDescriptor scratch = MakeDescriptor("Scratch", 5, true, 0);
    scratch.Temporary = 1;
    file->AddIndex(scratch, std::span<const TFieldDescriptor>{});
    for (int i = 0; i < 3; ++i) {
        TPage* page = nullptr;
        ASSERT_TRUE(file->NewPage(nullptr, 2, page));
        // The temporary file numbers its pages from 1 on its own, even though pages 1 and 2 of the
        // index file are taken.
        EXPECT_EQ(page->PageNumber, static_cast<uint32_t>(i + 1));
        page->SetKind(TPageKind::pkLeaf);
        FillPage(*page, {TKey{9, 9, 9, 9, static_cast<uint8_t>(i)}});
        file->ReleasePage(page);
    }
    // The argument true selects the temporary pages. Dropping them afterwards forces the next
    // request to read the temporary file.
    file->FlushPages(true);
    file->DropPages(true);
    TPage* page = nullptr;
    ASSERT_TRUE(file->GetPage(nullptr, 2, 3, page));
    EXPECT_EQ(KeyOf(*page, 1), (TKey{9, 9, 9, 9, 2}));
    file->ReleasePage(page);
    EXPECT_EQ(FileBytes().size(), 3u * 4096) << "the index file is untouched";
    // Page 2 exists in both files, and each slot must get its own.
    EXPECT_EQ(Marker(*file, 2), 2u);
}

TEST_F(TarnIndexCache, ATableChangedElsewhereStopsAReadButNotAHit)
{
    auto file = FileWithPages(2);
    TTestCursor cursor;
    TPage* page = nullptr;
    ASSERT_TRUE(file->GetPage(&cursor, Slot, 1, page));
    file->ReleasePage(page);
    // The first request had to read the page, and a read asks the cursor once.
    EXPECT_EQ(cursor.Checks, 1);
    cursor.Changed = true;
    EXPECT_TRUE(file->GetPage(&cursor, Slot, 1, page)) << "a cached page needs no check";
    file->ReleasePage(page);
    // The page is not cached, so the change is noticed; the request returns false and clears the
    // pointer instead of raising an error.
    EXPECT_FALSE(file->GetPage(&cursor, Slot, 2, page));
    EXPECT_EQ(page, nullptr);
    EXPECT_FALSE(file->GetPage(&cursor, Slot, 50, page))
        << "a page past the end of a stale header is a reason to start again, not damage";
    bool retry = false;
    file->SetRootPageNumber(Slot, 2);
    // retry separates the two reasons for a false result: true means that the table changed and
    // the caller should start again.
    EXPECT_FALSE(file->GetRootPage(&cursor, Slot, page, retry));
    EXPECT_TRUE(retry);
    Table.Session.SetStrictChangeDetection(true);
    // With strict change detection on, the same cursor no longer stops the read.
    EXPECT_TRUE(file->GetRootPage(&cursor, Slot, page, retry));
    EXPECT_FALSE(retry);
    file->ReleasePage(page);
    file->SetRootPageNumber(Slot, 0);
    // A root page number of 0 means the index has no root page; starting again would not help, so
    // retry is false.
    EXPECT_FALSE(file->GetRootPage(&cursor, Slot, page, retry));
    EXPECT_FALSE(retry);
}

TEST_F(TarnIndexCache, DamagedPagesAndPageNumbersRaiseIndexCorrupt)
{
    auto file = FileWithPages(3);
    TPage* page = nullptr;
    // Page 0 is the header and page 5 lies past the three pages of the file; neither may be read
    // as an index page.
    EXPECT_EQ(EngineErrorOf([&] { file->GetPage(nullptr, Slot, 0, page); }), TARN_INDEXCORRUPT);
    EXPECT_EQ(EngineErrorOf([&] { file->GetPage(nullptr, Slot, 5, page); }), TARN_INDEXCORRUPT);
    EXPECT_EQ(GetEngineErrorContext(3), "TESTTABLE");

    const uint8_t badKind = 9;
    // The kind is the first byte of a page. The patch goes into the file after it was opened but
    // before pages 2 and 3 were read, so the requests below see it.
    PatchValue(Name(), 2 * IndexPageSize, badKind);
    const uint16_t hugeCount = 60000;
    // The entry count follows the kind at offset 1, and 60000 entries cannot fit into 4096 bytes.
    PatchValue(Name(), 3 * IndexPageSize + 1, hugeCount);
    // The second round must fail like the first. If the damaged page had stayed in the cache, it
    // would be returned as a hit.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(EngineErrorOf([&] { file->GetPage(nullptr, Slot, 2, page); }), TARN_INDEXCORRUPT);
        EXPECT_EQ(EngineErrorOf([&] { file->GetPage(nullptr, Slot, 3, page); }), TARN_INDEXCORRUPT);
        EXPECT_EQ(file->PeekCachedPage(Slot, 2), nullptr) << "a page that failed to decode is not kept";
    }
    EXPECT_EQ(Marker(*file, 1), 1u) << "the undamaged page still reads";

    // A file that ends before the header's last page: a read error.
    CutFile(Name(), 3 * IndexPageSize);
    file->DropPages(false);
    EXPECT_EQ(EngineErrorOf([&] { file->GetPage(nullptr, Slot, 3, page); }), TARN_READERR);
}

TEST_F(TarnIndexCache, AppendingStopsAtTheFileLimits)
{
    auto file = FileWithPages(0);
    TPage* page = nullptr;
    file->SetNewPageNumber(Slot, 976562);
    EXPECT_EQ(EngineErrorOf([&] { file->NewPage(nullptr, Slot, page); }), TARN_TABLEFULL)
        << "976562 pages end past 4,000,000,000 bytes";
    // Page 976561 ends at 976562 * 4096 = 3,999,997,952 bytes and still fits; the next page would
    // end 2,048 bytes past the limit.
    file->SetNewPageNumber(Slot, 976561);
    EXPECT_EQ(EngineErrorOf([&] { file->NewPage(nullptr, Slot, page); }), 0);
    EXPECT_EQ(page->PageNumber, 976561u);
    file->ReleasePage(page);
    // Discards the page, so nothing is written close to four billion bytes into the file.
    file->DropPages(false);
}

TEST_F(TarnIndexCache, EncryptedPagesAreScrambledWhole)
{
    {
        auto file = std::make_unique<TIndexFile>(&Table);
        file->FileName = Name();
        // The setting is made before CreateNew so that it is in force for everything the file
        // writes.
        file->SetEncrypted(true);
        file->CreateNew();
        file->AddIndex(MakeDescriptor("Keys", 5, true, 0), std::span<const TFieldDescriptor>{});
        TPage* page = nullptr;
        ASSERT_TRUE(file->NewPage(nullptr, Slot, page));
        page->SetKind(TPageKind::pkRootLeaf);
        FillPage(*page, {TKey{'S', 'E', 'C', 'R', 'T'}});
        file->ReleasePage(page);
        file->FlushPages(false);
        // The block closes the file before its bytes are examined and before it is opened again.
        file->WriteHeader(false);
    }
    const std::vector<uint8_t> bytes = PageBytes(1);
    ASSERT_EQ(bytes.size(), 4096u);
    EXPECT_NE(bytes[0], static_cast<uint8_t>(TPageKind::pkRootLeaf)) << "the page header is scrambled too";
    const std::string secret = "SECRT";
    // The key must not appear anywhere in the page, not merely be missing from its usual place.
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), secret.begin(), secret.end()), bytes.end());
    auto file = OpenFile(true);
    TPage* page = nullptr;
    ASSERT_TRUE(file->GetPage(nullptr, Slot, 1, page));
    EXPECT_EQ(page->Kind, TPageKind::pkRootLeaf);
    EXPECT_EQ(KeyOf(*page, 1), (TKey{'S', 'E', 'C', 'R', 'T'}));
    file->ReleasePage(page);
}

TEST_F(TarnIndexCache, SpareBuffersArePooledUpToFour)
{
    auto file = FileWithPages(0);
    std::vector<std::unique_ptr<TPage>> taken;
    for (int i = 0; i < 6; ++i)
        taken.push_back(file->TakeSpareBuffer());
    // State a used page could bring back into the pool; the buffer must come out again clean and
    // unpinned.
    taken[0]->MarkDirty();
    taken[0]->PinCount = 3;
    for (auto& page : taken)
        file->PutSpareBuffer(page);
    EXPECT_EQ(file->SpareBufferCount(), 4u);
    // PutSpareBuffer takes ownership out of the caller's pointer. Six buffers are returned, and
    // two of them exceed the four that are kept.
    EXPECT_EQ(taken[0], nullptr);
    std::unique_ptr<TPage> again = file->TakeSpareBuffer();
    EXPECT_FALSE(again->IsDirty());
    EXPECT_EQ(again->PinCount, 0);
}

// A page handed out by NewPage is blank whichever buffer it lands in, and
// the bytes written for it are those of the same page in a fresh file: the
// buffers reused (spares, recycled victims, free-list pages cached or read
// back) last held a page full of keys.
TEST_F(TarnIndexCache, NewPagesAreBlankWhateverBufferTheyReuse)
{
    // Fills a new page with links and as many keys as fit, so that anything not cleared on reuse
    // will show. The page is left pinned for the caller, and an ASSERT in here leaves only the
    // lambda.
    const auto fullLeaf = [&](TIndexFile& file, TPage*& page) {
        ASSERT_TRUE(file.NewPage(nullptr, Slot, page));
        page->SetKind(TPageKind::pkLeaf);
        page->SetPriorPage(9);
        page->SetNextPage(11);
        std::vector<TKey> keys;
        // The counter is spread over two bytes with the high one first, so the keys ascend: 300
        // becomes 1, 44.
        for (int i = 1; i <= 300; ++i)
            keys.push_back(TKey{1, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 7, 7});
        FillPage(*page, KeysThatFit(*page, keys));
        ASSERT_GT(page->EntryCount, 100);
    };
    struct TCase {
        const char* Name;
        // Leaves the file so that its next NewPage reuses a buffer that held
        // keys; returns the page number expected.
        std::function<int32_t(TIndexFile&)> Prepare;
    };
    const std::vector<TCase> cases{
        {"appended into a new buffer", [&](TIndexFile&) { return 1; }},
        {"appended into a spare that held keys",
         [&](TIndexFile& file) {
             TPage* page = nullptr;
             fullLeaf(file, page);
             file.ReleasePage(page);
             // The flush cleans the page and the drop hands its buffer to the spares. Page 1 stays
             // in use, so the next new page is number 2.
             file.FlushPages(false);
             file.DropPages(false);
             EXPECT_GT(file.SpareBufferCount(), 0u);
             return 2;
         }},
        {"appended into a recycled clean page",
         [&](TIndexFile& file) {
             // Two pages fill the cache. After the flush both are clean, so the third page can
             // take over one of their buffers without a write.
             for (int i = 0; i < 2; ++i) {
                 TPage* page = nullptr;
                 fullLeaf(file, page);
                 file.ReleasePage(page);
             }
             file.FlushPages(false);
             EXPECT_EQ(file.CacheCapacity(Slot), 2);
             return 3;
         }},
        {"a freed page still cached",
         [&](TIndexFile& file) {
             TPage* page = nullptr;
             fullLeaf(file, page);
             file.FreePage(page);
             file.ReleasePage(page);
             return 1;
         }},
        {"a freed page read back from the file",
         [&](TIndexFile& file) {
             // The page is written full, read back, freed and written again. After the last drop
             // the free page is in the file alone, and NewPage has to read it to follow the list.
             TPage* page = nullptr;
             fullLeaf(file, page);
             file.ReleasePage(page);
             file.FlushPages(false);
             file.DropPages(false);
             EXPECT_TRUE(file.GetPage(nullptr, Slot, 1, page));
             file.FreePage(page);
             file.ReleasePage(page);
             file.FlushPages(false);
             file.DropPages(false);
             return 1;
         }},
    };
    const TKey key{1, 2, 3, 4, 5};
    // The reference: the one key in page 1 of a file that never held others.
    std::vector<uint8_t> expected;
    {
        auto file = FileWithPages(0, 2);
        TPage* page = nullptr;
        ASSERT_TRUE(file->NewPage(nullptr, Slot, page));
        page->SetKind(TPageKind::pkLeaf);
        FillPage(*page, {key});
        file->ReleasePage(page);
        file->FlushPages(false);
        expected = PageBytes(1);
        // Bytes 3 to 10 hold the links to the prior and next page, four bytes each; they are cut
        // out here and in each case below.
        expected.erase(expected.begin() + 3, expected.begin() + 11);
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto file = FileWithPages(0, 2);
        const int32_t number = c.Prepare(*file);
        TPage* page = nullptr;
        ASSERT_TRUE(file->NewPage(nullptr, Slot, page));
        EXPECT_EQ(page->Number(), number);
        EXPECT_EQ(page->EntryCount, 0);
        EXPECT_EQ(page->UsedBytes, 0);
        EXPECT_EQ(page->PriorPage, 0u);
        EXPECT_EQ(page->NextPage, 0u);
        // A blank page starts with this kind until the caller sets another.
        EXPECT_EQ(page->Kind, TPageKind::pkRootInner);
        EXPECT_FALSE(page->Freed);
        // A new page is dirty from the start, so it reaches the file even if the caller changes
        // nothing.
        EXPECT_TRUE(page->IsDirty());
        // The whole entry area is checked, not just the used part: a page is written in full, and
        // old keys behind the last entry would end up in the file.
        EXPECT_TRUE(std::all_of(page->Entries.begin(), page->Entries.end(), [](uint8_t b) { return b == 0; }));
        page->SetKind(TPageKind::pkLeaf);
        FillPage(*page, {key});
        file->ReleasePage(page);
        file->FlushPages(false);
        // Each case is read at its own page number, while the reference was page 1; the comparison
        // holds because the page bytes do not contain their own number.
        std::vector<uint8_t> written = PageBytes(number);
        ASSERT_EQ(written.size(), size_t(IndexPageSize));
        // The links are the page's own business; the rest must match.
        written.erase(written.begin() + 3, written.begin() + 11);
        EXPECT_EQ(written, expected);
    }
}

TEST_F(TarnIndexCache, ReadersShareAndAWriterExcludes)
{
    // Only the file on disk is wanted here. Two separate objects then open it, as two users of the
    // table would.
    NewFile();
    auto first = OpenFile();
    auto second = OpenFile();
    uint16_t a = 0, b = 0;
    ASSERT_TRUE(first->LockShared(a));
    ASSERT_TRUE(second->LockShared(b));
    EXPECT_GE(a, 1);
    EXPECT_GE(b, 1);
    // Each holder gets a number of its own, from 1 upwards, and has to pass that number back to
    // release its lock.
    EXPECT_NE(a, b);
    EXPECT_TRUE(first->UnlockShared(a));
    EXPECT_TRUE(second->UnlockShared(b));
    EXPECT_FALSE(second->UnlockShared(b)) << "not held any more";
    // Both shared locks are released by now, so the exclusive one can be granted; once it is given
    // back, readers can enter again.
    ASSERT_TRUE(first->LockExclusive());
    EXPECT_TRUE(first->UnlockExclusive());
    ASSERT_TRUE(second->LockShared(b));
    EXPECT_TRUE(second->UnlockShared(b));
}

} // namespace
} // namespace tarn::test
