// Positions in record-number order: bookmarks of record numbers, going to a
// record number or another cursor's record, record numbers by sequence, the
// key operations that do nothing there, and where the cursor stands after
// its own changes while filters hide records.
#include "isam/tarn_filters/FilterTestSupport.h"

#include "isam/base/ErrorCodes.h"

namespace tarn::test {
namespace {

using enum TEngineDataType;

class TarnFiltersRecordPositions : public ::testing::Test {
protected:
    // 20 records, ids 1 to 20 in record numbers 1 to 20, then the even
    // ids from 2 to 10 deleted (records 2, 4, 6, 8, 10 gone).
    std::unique_ptr<TDataCursor> Loose()
    {
        Db.Create("LOOSE", MakeDefinition({{"ID", edtInteger}, {"NAME", edtString, 20}}, {}));
        auto cursor = Db.Open("LOOSE");
        for (int64_t id = 1; id <= 20; ++id) {
            auto row = MakeRow(*cursor, {id, "n" + std::to_string(id)});
            cursor->AppendRecord(row.data());
        }
        for (int32_t id = 2; id <= 10; id += 2) {
            GoTo(*cursor, id);
            cursor->DeleteRecord();
        }
        return cursor;
    }

    static void GoTo(TDataCursor& cursor, int32_t id)
    {
        cursor.SetToBegin();
        while (cursor.GetNextRecord() == 0)
            if (CurrentId(cursor) == id)
                return;
        FAIL() << "no record " << id;
    }

    static std::vector<uint8_t> Bookmark(TDataCursor& cursor)
    {
        std::vector<uint8_t> bookmark(cursor.GetKeySize());
        cursor.GetBookmark(bookmark.data());
        return bookmark;
    }

    static std::vector<uint8_t> BookmarkOf(int32_t recordNo)
    {
        std::vector<uint8_t> bookmark(4);
        std::memcpy(bookmark.data(), &recordNo, 4);
        return bookmark;
    }

    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

TEST_F(TarnFiltersRecordPositions, BookmarksAreRecordNumbers)
{
    auto cursor = Loose();
    ASSERT_EQ(cursor->GetKeySize(), 4);
    GoTo(*cursor, 7);
    const std::vector<uint8_t> seven = Bookmark(*cursor);
    EXPECT_EQ(seven, BookmarkOf(7));
    ASSERT_EQ(cursor->GetNextRecord(), 0);
    const std::vector<uint8_t> nine = Bookmark(*cursor);
    EXPECT_EQ(cursor->CompareBookmarks(seven.data(), nine.data()), -1);
    EXPECT_EQ(cursor->CompareBookmarks(nine.data(), seven.data()), 1);
    EXPECT_EQ(cursor->CompareBookmarks(seven.data(), seven.data()), 0);

    struct TCase {
        const char* Name;
        int32_t RecordNo;
        bool Nearest;
        bool Result;
        int32_t LandsOn;
    };
    const TCase cases[] = {
        {"a live record", 7, false, true, 7},
        {"a deleted record without nearest", 8, false, false, 9},
        {"a deleted record with nearest", 8, true, true, 9},
        {"below 1 becomes 1", -5, true, true, 1},
        {"past the last becomes the last", 500, false, false, 20},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        cursor->SetToBegin();
        EXPECT_EQ(cursor->SetToBookmark(BookmarkOf(c.RecordNo).data(), c.Nearest), c.Result);
        EXPECT_EQ(CurrentId(*cursor), c.LandsOn);
        EXPECT_EQ(cursor->GetCurrentRecordId(), c.LandsOn);
        EXPECT_EQ(cursor->GetRecordNumber(), c.LandsOn <= 10 ? (c.LandsOn + 1) / 2 : c.LandsOn - 5);
    }
    // The last record deleted: its bookmark lands on the one before.
    GoTo(*cursor, 20);
    cursor->DeleteRecord();
    EXPECT_FALSE(cursor->SetToBookmark(BookmarkOf(20).data(), false));
    EXPECT_EQ(CurrentId(*cursor), 19);
}

TEST_F(TarnFiltersRecordPositions, RecordIdsSequencesAndOtherCursors)
{
    auto cursor = Loose();
    TFilter* filter = AddTextFilter(*cursor, "ID > 12");
    struct TCase {
        const char* Name;
        int32_t RecordNo;
        int32_t LandsOn;
    };
    const TCase unfiltered[] = {{"a record", 11, 11}, {"a deleted one", 4, 5}, {"0 does nothing", 0, 5}};
    for (const TCase& c : unfiltered) {
        SCOPED_TRACE(c.Name);
        cursor->SetToRecordId(c.RecordNo);
        EXPECT_EQ(CurrentId(*cursor), c.LandsOn);
    }
    cursor->ActivateFilter(filter);
    cursor->SetToRecordId(3);
    EXPECT_EQ(CurrentId(*cursor), 13) << "the nearest visible record";
    EXPECT_EQ(cursor->GetRecordNumber(), 1);

    // Sequences count the visible records only.
    EXPECT_TRUE(cursor->SetToRecNo(3));
    EXPECT_EQ(CurrentId(*cursor), 15);
    EXPECT_FALSE(cursor->SetToRecNo(0));
    EXPECT_TRUE(cursor->Bof);
    ASSERT_EQ(cursor->GetNextRecord(), 0);
    EXPECT_EQ(CurrentId(*cursor), 13);
    EXPECT_FALSE(cursor->SetToRecNo(9));
    EXPECT_TRUE(cursor->Eof);
    ASSERT_EQ(cursor->GetPriorRecord(), 0);
    EXPECT_EQ(CurrentId(*cursor), 20);

    // Another cursor's record: found when visible here, else 8710.
    auto other = Db.Open("LOOSE");
    GoTo(*other, 17);
    EXPECT_EQ(cursor->SetToCursor(*other), 0);
    EXPECT_EQ(CurrentId(*cursor), 17);
    GoTo(*other, 11);
    EXPECT_EQ(cursor->SetToCursor(*other), TARN_RECNOTFOUND);

    // Key operations do nothing in record-number order.
    std::vector<uint8_t> key(KeyBufferSize + 8, 0);
    GoTo(*cursor, 16);
    EXPECT_FALSE(cursor->FindKey(true, key.data(), nullptr, 0, true, 0));
    cursor->SetRange(true, key.data(), 0, key.data(), 0);
    EXPECT_FALSE(cursor->RangeActive);
    EXPECT_EQ(CurrentId(*cursor), 16);
    EXPECT_EQ(cursor->GetRecordCount(), 8);
}

TEST_F(TarnFiltersRecordPositions, OwnChangesStandOnTheRecordOrTheNearestVisibleOne)
{
    auto cursor = Loose();
    TFilter* filter = AddTextFilter(*cursor, "ID > 12");
    cursor->ActivateFilter(filter);
    // Without a primary key new records go to the end (record 21); the
    // filter hides this one, so the cursor goes to the nearest visible
    // record, here the one before.
    auto row = MakeRow(*cursor, {int64_t{3}, std::string("hidden")});
    cursor->AppendRecord(row.data());
    EXPECT_EQ(CurrentId(*cursor), 20);
    EXPECT_EQ(cursor->GetRecordCount(), 8);
    // A visible one: the cursor stands on it.
    row = MakeRow(*cursor, {int64_t{30}, std::string("shown")});
    cursor->AppendRecord(row.data());
    EXPECT_EQ(CurrentId(*cursor), 30);
    EXPECT_EQ(cursor->GetCurrentRecordId(), 22);
    EXPECT_EQ(cursor->GetRecordNumber(), 9);
    // Without moveTo the cursor stays.
    GoTo(*cursor, 15);
    row = MakeRow(*cursor, {int64_t{31}, std::string("shown")});
    cursor->AppendRecord(row.data(), false);
    EXPECT_EQ(CurrentId(*cursor), 15);
    EXPECT_EQ(cursor->GetRecordNumber(), 3);
    // A change that hides the record moves on; a delete goes to the next
    // visible record, the last one's to the one before.
    row = MakeRow(*cursor, {int64_t{1}, std::string("hidden now")});
    cursor->ModifyRecord(row.data());
    EXPECT_EQ(CurrentId(*cursor), 16);
    cursor->DeleteRecord(nullptr, true);
    EXPECT_EQ(CurrentId(*cursor), 17);
    GoTo(*cursor, 20);
    cursor->DeleteRecord(nullptr, true);
    EXPECT_EQ(CurrentId(*cursor), 30);
    GoTo(*cursor, 31);
    cursor->DeleteRecord(nullptr, true);
    EXPECT_EQ(CurrentId(*cursor), 30);
    EXPECT_EQ(cursor->GetRecordNumber(), 6);
    EXPECT_EQ(ShownIds(*cursor), (std::vector<int32_t>{13, 14, 17, 18, 19, 30}));
}

// A change of a record that no range and no filter hides keeps every set
// and count as it is, asked once of the sets; a filter activated between
// such changes judges the changed records as they now are, the changes
// after it hide or show records, and another cursor's filter follows them.
TEST_F(TarnFiltersRecordPositions, ChangesWithoutAFilterAndWithOneSetBetweenThemKeepTheCounts)
{
    auto cursor = Loose();
    auto watcher = Db.Open("LOOSE");
    TFilter* watching = AddTextFilter(*watcher, "ID > 100");
    watcher->ActivateFilter(watching);
    EXPECT_EQ(watcher->GetRecordCount(), 0);
    for (const int32_t id : {11, 15, 20}) {
        GoTo(*cursor, id);
        const int32_t sequence = cursor->GetRecordNumber();
        auto row = MakeRow(*cursor, {int64_t{id + 100}, std::string("changed")});
        cursor->ModifyRecord(row.data());
        EXPECT_EQ(CurrentId(*cursor), id + 100);
        EXPECT_EQ(cursor->GetRecordNumber(), sequence);
        EXPECT_EQ(cursor->GetRecordCount(), 15);
    }
    EXPECT_EQ(ShownIds(*watcher), (std::vector<int32_t>{111, 115, 120}));
    TFilter* filter = AddTextFilter(*cursor, "ID > 12");
    cursor->ActivateFilter(filter);
    EXPECT_EQ(ShownIds(*cursor), (std::vector<int32_t>{111, 13, 14, 115, 16, 17, 18, 19, 120}));
    GoTo(*cursor, 13);
    auto row = MakeRow(*cursor, {int64_t{2}, std::string("hidden")});
    cursor->ModifyRecord(row.data());
    EXPECT_EQ(cursor->GetRecordCount(), 8);
    GoTo(*cursor, 115);
    row = MakeRow(*cursor, {int64_t{215}, std::string("still shown")});
    cursor->ModifyRecord(row.data());
    EXPECT_EQ(cursor->GetRecordCount(), 8);
    cursor->DropFilter(filter);
    EXPECT_EQ(cursor->GetRecordCount(), 15);
    // Without the filter again, changes keep the count once more.
    GoTo(*cursor, 2);
    row = MakeRow(*cursor, {int64_t{13}, std::string("back")});
    cursor->ModifyRecord(row.data());
    EXPECT_EQ(cursor->GetRecordCount(), 15);
    EXPECT_EQ(ShownIds(*watcher), (std::vector<int32_t>{111, 215, 120}));
}

TEST_F(TarnFiltersRecordPositions, AFilterThatHidesTheRecordInKeyOrderMovesToTheNearestVisibleOne)
{
    Db.Create("KEYED", MakeDefinition({{"ID", edtInteger}, {"NAME", edtString, 20}}, {1}));
    auto cursor = Db.Open("KEYED");
    for (int64_t id = 1; id <= 20; ++id) {
        auto row = MakeRow(*cursor, {id, std::string("n")});
        cursor->AppendRecord(row.data());
    }
    struct TCase {
        const char* Filter;
        int32_t StandsOn;
        int32_t LandsOn;
    };
    const TCase cases[] = {
        {"ID > 12", 12, 13},          // hidden: the next visible one
        {"ID > 12", 15, 15},          // visible: stays
        {"ID < 8", 12, 7},            // none after it: the one before
        {"(ID < 3) OR (ID > 18)", 10, 19},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Filter) + " from " + std::to_string(c.StandsOn));
        GoTo(*cursor, c.StandsOn);
        TFilter* filter = AddTextFilter(*cursor, c.Filter);
        cursor->ActivateFilter(filter);
        EXPECT_EQ(CurrentId(*cursor), c.LandsOn);
        ASSERT_FALSE(cursor->Bof || cursor->Eof);
        cursor->DropFilter(filter);
        EXPECT_EQ(CurrentId(*cursor), c.LandsOn);
    }
}

} // namespace
} // namespace tarn::test
