// The buffer ring under navigation and editing: BOF/EOF, MoveBy distances,
// insert/post/cancel at every ring position for several buffer counts, the
// ring resized while open, and Resync after GotoBookmark. Every step checks
// that the rows a data link shows are consecutive records with the current
// record on the link's active row.
#include "DataSetFixture.h"

#include "platform/db/DBError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace tavix::db;
using namespace tavix::db::test;

namespace {

// Drives a cached dataset and compares it with a plain list of ids that each test keeps in step
// with its edits. The RingTest fixture chains dataset, source and link, and the link's buffer
// count sizes the ring; MoveTo picks the record and the side the ring fills from, and ExpectWindow
// compares the link's rows with the list. The separate tests below use small tables with exact
// windows, distances and bookmarks. Twelve rows are more than the largest ring of the suite (10)
// and fewer than the largest resize (15), so both a partial and a complete window occur.
constexpr int RowTotal = 12;

int CurrentId(TDataSet& dataSet)
{
    return dataSet.FieldByName("ID")->AsInteger();
}

// Walks the whole table and returns to the record it started on. The return goes through
// GotoBookmark, which refills the ring around that record, so the window may show other rows
// afterwards than before the call.
std::vector<int> AllIds(TDataSet& dataSet)
{
    std::vector<int> ids;
    TBookmark saved = dataSet.GetBookmark();
    dataSet.First();
    while (!dataSet.Eof()) {
        ids.push_back(CurrentId(dataSet));
        dataSet.Next();
    }
    dataSet.GotoBookmark(saved);
    return ids;
}

// The window shows consecutive records of `order`, as many as fit, and its
// active row is the current record.
void ExpectWindow(RecordingLink& link, TDataSet& dataSet, const std::vector<int>& order)
{
    std::vector<int> ids = link.WindowIds();
    // An ASSERT leaves only this helper, not the calling test. `order` must hold at least one id,
    // because front() is read next, and its ids must be distinct for the search to find the right
    // start.
    ASSERT_EQ(int(ids.size()), std::min<int>(link.BufferCount(), int(order.size())));
    auto start = std::find(order.begin(), order.end(), ids.front());
    ASSERT_NE(start, order.end()) << "row " << ids.front() << " is not a record";
    // Enough ids must remain after the start, or std::equal would read past the end of `order`.
    ASSERT_LE(ids.size(), size_t(order.end() - start));
    EXPECT_TRUE(std::equal(ids.begin(), ids.end(), start)) << "window rows are not consecutive";
    // The active row is checked against both bounds before it is used as an index.
    ASSERT_GE(link.ActiveRecord(), 0);
    ASSERT_LT(link.ActiveRecord(), int(ids.size()));
    EXPECT_EQ(ids[size_t(link.ActiveRecord())], CurrentId(dataSet));
}

// Numbered(3) gives 1, 2, 3, the ids in the order FillNumbered leaves them.
std::vector<int> Numbered(int count)
{
    std::vector<int> ids(static_cast<size_t>(count), 0);
    std::iota(ids.begin(), ids.end(), 1);
    return ids;
}

// The parameter is the link's buffer count. Every test runs once for each value given to the suite
// below.
class RingTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        FillNumbered(dataSet, RowTotal);
        source.SetDataSet(&dataSet);
        link.SetDataSource(&source);
        link.SetBufferCount(GetParam());
    }

    // Reaches record `id` from the front (the ring fills behind it) or from
    // the back (the ring fills ahead of it).
    void MoveTo(int id, bool fromFront)
    {
        if (fromFront) {
            dataSet.First();
            dataSet.MoveBy(id - 1);
        } else {
            // Last stands on id 12, so id 5 needs MoveBy(-7). This holds only while the table has
            // exactly RowTotal rows with their original ids.
            dataSet.Last();
            dataSet.MoveBy(id - RowTotal);
        }
        ASSERT_EQ(CurrentId(dataSet), id);
    }

    // Members are destroyed in reverse order: the link goes first, then the source, then the
    // dataset they watch.
    TCachedDataSet dataSet;
    TDataSource source;
    RecordingLink link;
};

} // namespace

TEST_P(RingTest, WalksBothWaysAndStopsAtTheEnds)
{
    std::vector<int> order = Numbered(RowTotal);
    dataSet.First();
    EXPECT_TRUE(dataSet.Bof());
    EXPECT_FALSE(dataSet.Eof());
    // At the first record there is nowhere to go: the distance is 0 and Bof stays set.
    EXPECT_EQ(dataSet.MoveBy(-1), 0);
    EXPECT_TRUE(dataSet.Bof());
    EXPECT_EQ(CurrentId(dataSet), 1);
    for (int id = 2; id <= RowTotal; ++id) {
        dataSet.Next();
        EXPECT_EQ(CurrentId(dataSet), id);
        EXPECT_FALSE(dataSet.Bof());
        // Arriving on record 12 does not set Eof; only the attempt to step beyond it does, in the
        // Next after this loop.
        EXPECT_FALSE(dataSet.Eof());
        EXPECT_EQ(dataSet.RecNo(), id);
        ExpectWindow(link, dataSet, order);
    }
    dataSet.Next();
    EXPECT_TRUE(dataSet.Eof());
    EXPECT_EQ(CurrentId(dataSet), RowTotal);
    EXPECT_EQ(dataSet.MoveBy(3), 0);
    for (int id = RowTotal - 1; id >= 1; --id) {
        dataSet.Prior();
        EXPECT_EQ(CurrentId(dataSet), id);
        // The first Prior leaves record 12 for 11 and clears Eof at once.
        EXPECT_FALSE(dataSet.Eof());
        ExpectWindow(link, dataSet, order);
    }
    dataSet.Prior();
    EXPECT_TRUE(dataSet.Bof());
    dataSet.Last();
    // Last sets Eof immediately, unlike reaching the same record with Next.
    EXPECT_TRUE(dataSet.Eof());
    EXPECT_FALSE(dataSet.Bof());
    EXPECT_EQ(CurrentId(dataSet), RowTotal);
    ExpectWindow(link, dataSet, order);
}

TEST_P(RingTest, InsertPostAndCancelAtEveryPosition)
{
    for (bool fromFront : {true, false}) {
        for (int id = 1; id <= RowTotal; ++id) {
            SCOPED_TRACE(testing::Message() << "before record " << id << (fromFront ? " from front" : " from back"));
            // Taken before MoveTo, because AllIds refills the ring and would undo the fill
            // direction that MoveTo sets up.
            std::vector<int> order = AllIds(dataSet);
            MoveTo(id, fromFront);

            // Cancel returns to the record and leaves the rows as they were.
            dataSet.Insert();
            EXPECT_EQ(dataSet.State(), TDataSetState::dsInsert);
            EXPECT_TRUE(dataSet.FieldByName("ID")->IsNull());
            // A record not yet posted has no number.
            EXPECT_EQ(dataSet.RecNo(), -1);
            std::vector<int> shown = link.WindowIds();
            // The new record's ID is Null, which the window shows as 0.
            ASSERT_EQ(shown[size_t(link.ActiveRecord())], 0);
            // The record inserted before moves one row down, unless the new row is the last one in
            // the window.
            if (size_t(link.ActiveRecord()) + 1 < shown.size()) {
                EXPECT_EQ(shown[size_t(link.ActiveRecord()) + 1], id);
            }
            if (link.ActiveRecord() > 0) {
                // The row above is the predecessor in the list: for id 5 that is order[3], which
                // is 4.
                EXPECT_EQ(shown[size_t(link.ActiveRecord()) - 1], order[size_t(id - 2)]);
            }
            // The buffer is changed before Cancel, so a value that survived it would show up as
            // 900 in the window.
            dataSet.FieldByName("ID")->SetAsInteger(900);
            dataSet.Cancel();
            EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
            EXPECT_EQ(CurrentId(dataSet), id);
            ExpectWindow(link, dataSet, order);

            // Post places the new record before it and makes it current.
            int newId = 100 + id;
            dataSet.Insert();
            dataSet.FieldByName("ID")->SetAsInteger(newId);
            dataSet.Post();
            EXPECT_EQ(CurrentId(dataSet), newId);
            // The list gets the same insertion: for id 5 it becomes ..., 4, 105, 5, .... The ids
            // 101 to 112 cannot collide with existing ones.
            order.insert(std::find(order.begin(), order.end(), id), newId);
            ExpectWindow(link, dataSet, order);
            // AllIds comes back to the new record, which the Delete below depends on.
            EXPECT_EQ(AllIds(dataSet), order);

            // Leave the rows numbered as before for the next position.
            dataSet.Delete();
            // After a delete the following record moves up and becomes current.
            EXPECT_EQ(CurrentId(dataSet), id);
            order.erase(std::find(order.begin(), order.end(), newId));
            ExpectWindow(link, dataSet, order);
        }
    }
}

TEST_P(RingTest, AppendPostsAtTheEndFromAnyPosition)
{
    std::vector<int> order = Numbered(RowTotal);
    for (int id = 1; id <= RowTotal; id += 5) {
        // From the front only: each round adds a row, and the way from the back counts on RowTotal
        // rows.
        MoveTo(id, true);
        dataSet.Append();
        EXPECT_EQ(dataSet.State(), TDataSetState::dsInsert);
        dataSet.Cancel();
        // Cancelling an append ends on the last record, not on the one it started from. That is 12
        // in the first round, then 201, then 206.
        EXPECT_EQ(CurrentId(dataSet), order.back());
        dataSet.Append();
        dataSet.FieldByName("ID")->SetAsInteger(200 + id);
        dataSet.Post();
        order.push_back(200 + id);
        EXPECT_EQ(CurrentId(dataSet), 200 + id);
        ExpectWindow(link, dataSet, order);
    }
    EXPECT_EQ(AllIds(dataSet), order);
}

TEST_P(RingTest, BufferCountChangedWhileOpen)
{
    std::vector<int> order = Numbered(RowTotal);
    // The sizes shrink and grow each starting ring; 15 exceeds the table, so the window then shows
    // all 12 rows while BufferCount still answers 15.
    for (int other : {1, 2, 3, 7, 10, 15}) {
        for (int id : {1, 2, 6, RowTotal - 1, RowTotal}) {
            for (bool fromFront : {true, false}) {
                SCOPED_TRACE(testing::Message() << "to " << other << " at " << id);
                // The previous round left the ring at `other`, so the starting size is restored
                // before the position is set up.
                link.SetBufferCount(GetParam());
                MoveTo(id, fromFront);
                link.SetBufferCount(other);
                EXPECT_EQ(CurrentId(dataSet), id);
                EXPECT_EQ(dataSet.BufferCount(), other);
                ExpectWindow(link, dataSet, order);
                // Moves in both directions after the resize show that the ring can still fetch at
                // either edge. At id 12 Next stays put and MoveBy(-2) lands on 10.
                dataSet.Next();
                ExpectWindow(link, dataSet, order);
                dataSet.MoveBy(-2);
                ExpectWindow(link, dataSet, order);
            }
        }
    }
}

TEST_P(RingTest, BufferCountChangedDuringInsertKeepsTheNewRecord)
{
    std::vector<int> order = Numbered(RowTotal);
    for (int other : {1, 4, 10, 15}) {
        for (int id : {1, 6, RowTotal}) {
            for (bool fromFront : {true, false}) {
                SCOPED_TRACE(testing::Message() << "to " << other << " before " << id);
                link.SetBufferCount(GetParam());
                MoveTo(id, fromFront);
                dataSet.Insert();
                dataSet.FieldByName("ID")->SetAsInteger(50);
                // The ring is rebuilt while the record exists only in its buffer, so the typed 50
                // must be carried over and not fetched again.
                link.SetBufferCount(other);
                EXPECT_EQ(dataSet.State(), TDataSetState::dsInsert);
                EXPECT_EQ(CurrentId(dataSet), 50);
                std::vector<int> expected = order;
                // For id 6 the new record goes to index 5, between 5 and 6. The list now counts 13
                // rows, and a window of 15 must show them all, the unposted one included.
                expected.insert(expected.begin() + (id - 1), 50);
                // The window already shows the new record in its place.
                ExpectWindow(link, dataSet, expected);
                dataSet.Post();
                EXPECT_EQ(AllIds(dataSet), expected);
                ExpectWindow(link, dataSet, expected);
                // AllIds returned to record 50, so this removes it and `order` is valid again for
                // the next round.
                dataSet.Delete();
            }
        }
    }
}

TEST(RingLinks, SmallerLinkKeepsItsRowsWhenTheRingGrows)
{
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 20);
    TDataSource source;
    source.SetDataSet(&dataSet);
    RecordingLink small, big;
    small.SetDataSource(&source);
    big.SetDataSource(&source);
    small.SetBufferCount(3);
    big.SetBufferCount(3);
    dataSet.Last();
    // Record 19 is already in the ring, so the window stays 18 to 20 and the active row becomes 1.
    dataSet.Prior();
    std::vector<int> before = small.WindowIds();
    ASSERT_EQ(before, (std::vector<int>{18, 19, 20}));
    // No records follow 20, so the five extra rows are filled from before 18. The small link must
    // shift its own offset to keep showing the same rows.
    big.SetBufferCount(8);
    EXPECT_EQ(big.WindowIds(), (std::vector<int>{13, 14, 15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(small.WindowIds(), before);
    EXPECT_EQ(small.ActiveRecord(), 1);
    // The ring is as large as its most demanding link: with 2 and 3 requested it holds 3.
    big.SetBufferCount(2);
    EXPECT_EQ(dataSet.BufferCount(), 3);
    EXPECT_EQ(small.WindowIds(), before);
}

// A ring of 1 must fetch on every move, 3 has a row on each side of the middle, and 10 moves
// mostly inside the ring.
INSTANTIATE_TEST_SUITE_P(BufferCounts, RingTest, ::testing::Values(1, 3, 10));

TEST(MoveBy, AnswersTheDistanceMovedAtBothEnds)
{
    struct Case {
        const char* start; // "first", "middle" (record 3) or "last"
        int distance;
        int moved;
        int id;
        bool bof;
        bool eof;
    };
    // Bof and Eof report a move that was cut short, not the place reached. From the first of five
    // records, 4 lands on record 5 without Eof, while 10 also lands there, answers 4 and sets Eof.
    // A distance of 0 leaves the flags alone.
    const Case cases[] = {
        {"first", -1, 0, 1, true, false},   {"first", 0, 0, 1, true, false},
        {"first", 2, 2, 3, false, false},   {"first", 4, 4, 5, false, false},
        {"first", 10, 4, 5, false, true},   {"middle", -2, -2, 1, false, false},
        {"middle", -3, -2, 1, true, false}, {"middle", 2, 2, 5, false, false},
        {"middle", 3, 2, 5, false, true},   {"last", 1, 0, 5, false, true},
        {"last", -4, -4, 1, false, false},  {"last", -10, -4, 1, true, false},
    };
    for (int bufferCount : {1, 3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.start << " by " << c.distance << " with " << bufferCount);
            TCachedDataSet dataSet;
            FillNumbered(dataSet, 5);
            TDataSource source;
            source.SetDataSet(&dataSet);
            RecordingLink link;
            link.SetDataSource(&source);
            link.SetBufferCount(bufferCount);
            // The "first" cases need no move, as FillNumbered leaves the cursor on record 1 with
            // Bof set.
            if (std::string(c.start) == "last")
                dataSet.Last();
            else if (std::string(c.start) == "middle")
                dataSet.MoveBy(2);
            EXPECT_EQ(dataSet.MoveBy(c.distance), c.moved);
            EXPECT_EQ(CurrentId(dataSet), c.id);
            EXPECT_EQ(dataSet.Bof(), c.bof);
            EXPECT_EQ(dataSet.Eof(), c.eof);
        }
    }
}

TEST(MoveBy, OnAnEmptyDatasetMovesNowhere)
{
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 0);
    EXPECT_TRUE(dataSet.IsEmpty());
    // With no records both ends are reached at once, and a field still answers, with Null.
    EXPECT_TRUE(dataSet.Bof());
    EXPECT_TRUE(dataSet.Eof());
    EXPECT_EQ(dataSet.MoveBy(1), 0);
    EXPECT_EQ(dataSet.MoveBy(-1), 0);
    EXPECT_TRUE(dataSet.FieldByName("ID")->IsNull());
    EXPECT_EQ(dataSet.RecordCount(), 0);
}

TEST(Bookmark, GotoBookmarkResyncsTheRingAroundTheRecord)
{
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 20);
    TDataSource source;
    source.SetDataSet(&dataSet);
    RecordingLink link;
    link.SetDataSource(&source);
    link.SetBufferCount(5);
    struct Case {
        int id;
        std::vector<int> window;
        int activeRow;
    };
    // Five rows place the record in the middle, with two on each side. Near an end the missing
    // rows are taken from the other side: record 2 has only one before it and gets row 1, and
    // record 20 has none after it and gets row 4.
    const Case cases[] = {
        {12, {10, 11, 12, 13, 14}, 2},
        {1, {1, 2, 3, 4, 5}, 0},
        {2, {1, 2, 3, 4, 5}, 1},
        {20, {16, 17, 18, 19, 20}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        dataSet.First();
        dataSet.MoveBy(c.id - 1);
        TBookmark bookmark = dataSet.GetBookmark();
        // Moves away so that the bookmark has to bring the record back, and sets Eof, which
        // GotoBookmark must clear even for record 20.
        dataSet.Last();
        dataSet.GotoBookmark(bookmark);
        EXPECT_EQ(CurrentId(dataSet), c.id);
        EXPECT_EQ(link.WindowIds(), c.window);
        EXPECT_EQ(link.ActiveRecord(), c.activeRow);
        EXPECT_FALSE(dataSet.Bof());
        EXPECT_FALSE(dataSet.Eof());
    }
}

TEST(Bookmark, SurvivesEditsAndDeletesOfOtherRecords)
{
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 10);
    dataSet.MoveBy(6);
    TBookmark seventh = dataSet.GetBookmark();
    dataSet.First();
    TBookmark first = dataSet.GetBookmark();
    // Deleting record 1 makes 2 current; Next then goes to 3, which is the one edited.
    dataSet.Delete();
    dataSet.Next();
    dataSet.Edit();
    dataSet.FieldByName("Name")->SetAsString("changed");
    dataSet.Post();
    EXPECT_TRUE(dataSet.BookmarkValid(seventh));
    EXPECT_FALSE(dataSet.BookmarkValid(first));
    dataSet.GotoBookmark(seventh);
    EXPECT_EQ(CurrentId(dataSet), 7);
    // Record 7 is now the sixth row, yet its bookmark still finds it: the bookmark does not depend
    // on the row number.
    EXPECT_EQ(dataSet.RecNo(), 6);
    try {
        dataSet.GotoBookmark(first);
        FAIL() << "a deleted record's bookmark was accepted";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Record not found");
    }
    // The refused bookmark leaves the cursor where it was.
    EXPECT_EQ(CurrentId(dataSet), 7);
}

TEST(Bookmark, CompareOrdersEmptyBookmarksLast)
{
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 3);
    TBookmark first = dataSet.GetBookmark();
    dataSet.Last();
    TBookmark last = dataSet.GetBookmark();
    TBookmark none;
    EXPECT_EQ(dataSet.CompareBookmarks(first, last), -1);
    EXPECT_EQ(dataSet.CompareBookmarks(last, first), 1);
    EXPECT_EQ(dataSet.CompareBookmarks(last, last), 0);
    // An empty bookmark sorts after any record, and two empty ones are equal.
    EXPECT_EQ(dataSet.CompareBookmarks(first, none), -1);
    EXPECT_EQ(dataSet.CompareBookmarks(none, first), 1);
    EXPECT_EQ(dataSet.CompareBookmarks(none, none), 0);
    dataSet.Insert();
    EXPECT_TRUE(dataSet.GetBookmark().empty()) << "an unposted record has no bookmark";
    dataSet.Cancel();
}

TEST(RecNo, NumbersRecordsAndMovesTheCursor)
{
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 8);
    EXPECT_TRUE(dataSet.IsSequenced());
    EXPECT_EQ(dataSet.RecordCount(), 8);
    dataSet.SetRecNo(5);
    EXPECT_EQ(CurrentId(dataSet), 5);
    EXPECT_EQ(dataSet.RecNo(), 5);
    // One past the last of 8 records is refused, and the cursor stays on 5.
    EXPECT_THROW(dataSet.SetRecNo(9), EDatabaseError);
    EXPECT_EQ(CurrentId(dataSet), 5);
}
