// Walks over a few records spread thinly through a table (a filter whose
// rows lie far apart, the candidates a filter tests one by one): what such a
// walk costs in system calls per row it shows, the reach of the read-ahead
// that passes over the hidden records, and the rows it must still give: both
// ways, around deleted records, and with changes another cursor makes in the
// middle of the walk.
#include "isam/tarn_storage_speed/StorageSupport.h"

#include "isam/base/DiskFiles.h"
#include "isam/base/RecordsBitmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>

namespace tarn::test {
namespace {

// Every `step`-th row (from `step` on) is named "K<id>", the others "N<id>".
std::string SparseName(int32_t id, int32_t step)
{
    return (id % step == 0 ? "K" : "N") + std::to_string(id);
}

void FillSparse(TDatabase& db, TDataCursor& cursor, int32_t rows, int32_t step)
{
    db.Directory.BeginTransaction();
    for (int32_t id = 1; id <= rows; ++id) {
        std::vector<uint8_t> row = Row(cursor, id, SparseName(id, step));
        cursor.AppendRecord(row.data());
    }
    db.Directory.CommitTransaction(true, false);
}

// Table T in the folder with every `step`-th of its rows named "K<id>";
// the ids of those rows.
std::vector<int32_t> MakeSparseTable(TTablesFolder& folder, int32_t rows, int32_t step)
{
    TDatabase db(folder.Path());
    db.Create("T", PeopleTable());
    auto writer = db.Open("T");
    FillSparse(db, *writer, rows, step);
    std::vector<int32_t> ids;
    for (int32_t id = step; id <= rows; id += step)
        ids.push_back(id);
    return ids;
}

TFilter* Activate(TDataCursor& cursor, const std::string& expression)
{
    TFilter* filter = cursor.AddFilter(true, expression, nullptr, true, nullptr, nullptr, false, true, true, false, false);
    cursor.ActivateFilter(filter);
    return filter;
}

TEST(TarnStorageSpeedWalkReach, TheFarthestMemberWithinAReachAgreesWithALookAtEachRecord)
{
    // Members at word borders, in lone words and in long runs; every start
    // and reach crossing them both ways, beyond the ends too.
    TPooledRecordsBitmap bitmap(AllocRecordsBitmap());
    bitmap->SetSize(300);
    std::mt19937 random(5);
    for (int32_t n : {1, 31, 32, 33, 64, 65, 97, 160, 161, 299, 300})
        bitmap->SetBit(n);
    for (int32_t n = 200; n < 260; ++n)
        if (random() % 3 == 0)
            bitmap->SetBit(n);
    for (int32_t n = -2; n <= 303; ++n)
        for (int32_t reach : {0, 1, 2, 31, 32, 33, 64, 100, 400})
            for (int direction : {1, -1}) {
                int32_t expected = 0;
                for (int32_t k = 0; k < reach; ++k) {
                    const int32_t record = direction == 1 ? n + k : n - k;
                    if (bitmap->IsBitSet(record))
                        expected = record;
                }
                ASSERT_EQ(bitmap->FarthestSetWithin(n, reach, direction), expected)
                    << "from " << n << ", reach " << reach << ", direction " << direction;
            }
}

TEST(TarnStorageSpeedSystemCallsPerShownRow, ASparseFilterReadsItsRowsInFewTransfers)
{
    // One row in 250 passes; the filter's own test of its index candidates
    // and the walk through what it shows each pass over the rows between in
    // the walk's large transfers instead of reading a batch into the cache
    // for every row, which with its look at the two headers made more than
    // three calls a shown row.
    constexpr int32_t Rows = 30000, Step = 250;
    TTablesFolder folder;
    const std::vector<int32_t> expected = MakeSparseTable(folder, Rows, Step);
    // A fresh session: nothing of the table is cached yet.
    TDatabase reader(folder.Path());
    auto cursor = reader.Open("T");
    cursor->SetIndexNumber(RecordOrderIndex);
    const TDiskCallCounts before = DiskCallCounts();
    // LIKE is served by the index's ranges and tested record by record.
    TFilter* filter = Activate(*cursor, "NAME LIKE 'K%'");
    const std::vector<int32_t> ids = Walk(*cursor, true);
    const TDiskCallCounts calls = DiskCallCounts() - before;
    std::printf("%zu rows shown of %d: %s\n", ids.size(), Rows, Describe(calls).c_str());
    EXPECT_EQ(ids, expected);
    EXPECT_LE(calls.Total(), 2 * expected.size()) << Describe(calls);
    cursor->DropFilter(filter);
}

TEST(TarnStorageSpeedSystemCallsPerShownRow, ASparseSetTheCacheHoldsIsReadFromDiskOnce)
{
    // Thirty rows far apart, read a few runs at a time between two looks
    // at the headers: the cache holds them all, so a second walk over them
    // (a statement run again, the inner side of a join visited again)
    // reads nothing, as a second walk over rows read one at a time does.
    constexpr int32_t Rows = 30000, Step = 1000;
    TTablesFolder folder;
    const std::vector<int32_t> expected = MakeSparseTable(folder, Rows, Step);
    TDatabase reader(folder.Path());
    auto cursor = reader.Open("T");
    cursor->SetIndexNumber(RecordOrderIndex);
    TFilter* filter = Activate(*cursor, "NAME LIKE 'K%'");
    ASSERT_EQ(Walk(*cursor, true), expected);
    const TDiskCallCounts before = DiskCallCounts();
    EXPECT_EQ(Walk(*cursor, true), expected);
    EXPECT_EQ(Walk(*cursor, false), std::vector<int32_t>(expected.rbegin(), expected.rend()));
    const TDiskCallCounts calls = DiskCallCounts() - before;
    EXPECT_EQ(calls.Reads, 0u) << Describe(calls);
    cursor->DropFilter(filter);
}

class TarnStorageSpeedSparseWalks : public ::testing::Test {
protected:
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

TEST_F(TarnStorageSpeedSparseWalks, FiltersShowTheSameRowsBothWaysAroundDeletedRecords)
{
    // Shown rows far apart and near each other, deleted records among and
    // beside them, and filters that index ranges serve, that test index
    // candidates record by record, and that no index serves.
    constexpr int32_t Rows = 12000, Step = 700;
    Db.Create("T", PeopleTable());
    auto writer = Db.Open("T");
    FillSparse(Db, *writer, Rows, Step);
    std::set<int32_t> gone = {Step, 5 * Step, 5 * Step + 1, Rows};
    for (int32_t id = 3001; id < 3100; ++id)
        gone.insert(id);
    for (int32_t id : gone)
        StorageDelete(*writer, id);
    struct TCase {
        const char* Expression;
        std::function<bool(int32_t)> Shows;
    };
    const TCase cases[] = {
        {"NAME >= 'K' AND NAME < 'L'", [](int32_t id) { return id % Step == 0; }},
        {"NAME LIKE 'K%'", [](int32_t id) { return id % Step == 0; }},
        {"NAME LIKE 'K%' AND ID > 4000", [](int32_t id) { return id % Step == 0 && id > 4000; }},
        {"ID < 20 OR ID > 11990 OR NAME LIKE '%77'",
         [](int32_t id) { return id < 20 || id > 11990 || id % 100 == 77; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expression);
        std::vector<int32_t> expected;
        for (int32_t id = 1; id <= Rows; ++id)
            if (c.Shows(id) && !gone.count(id))
                expected.push_back(id);
        const std::vector<int32_t> backwards(expected.rbegin(), expected.rend());
        // A fresh session each time, and one whose caches the walks filled.
        TDatabase reader(Folder.Path());
        auto cursor = reader.Open("T");
        cursor->SetIndexNumber(RecordOrderIndex);
        TFilter* filter = Activate(*cursor, c.Expression);
        EXPECT_EQ(Walk(*cursor, true), expected);
        EXPECT_EQ(Walk(*cursor, false), backwards);
        EXPECT_EQ(Walk(*cursor, true), expected);
        EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(expected.size()));
        cursor->DropFilter(filter);
    }
}

TEST_F(TarnStorageSpeedSparseWalks, AChangeThroughAnotherCursorAheadOfASparseWalkIsSeenWhereTheWalkComesToIt)
{
    constexpr int32_t Rows = 6000, Step = 300;
    Db.Create("T", PeopleTable());
    auto writer = Db.Open("T");
    FillSparse(Db, *writer, Rows, Step);
    auto walker = Db.Open("T");
    walker->SetIndexNumber(RecordOrderIndex);
    TFilter* filter = Activate(*walker, "NAME LIKE 'K%'");
    std::vector<uint8_t> buffer(walker->RecordBufferSize);
    walker->SetToBegin();
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(walker->GetNextRecord(buffer.data()), 0);
    ASSERT_EQ(IdOf(*walker, buffer), 2 * Step);
    // Ahead of the walk: a shown row renamed (still shown), a shown row
    // deleted, and one changed inside a transaction the walk meets first.
    StorageGoTo(*writer, 4 * Step);
    std::vector<uint8_t> row = Row(*writer, 4 * Step, "Kchanged");
    writer->ModifyRecord(row.data());
    StorageDelete(*writer, 10 * Step);
    Db.Directory.BeginTransaction();
    StorageGoTo(*writer, 15 * Step);
    row = Row(*writer, 15 * Step, "Klater");
    writer->ModifyRecord(row.data());
    std::map<int32_t, std::string> names;
    while (walker->GetNextRecord(buffer.data()) == 0)
        names[IdOf(*walker, buffer)] = NameOf(*walker, buffer);
    Db.Directory.CommitTransaction(true, false);
    EXPECT_EQ(names.size(), static_cast<size_t>(Rows / Step - 2 - 1));
    EXPECT_EQ(names[4 * Step], "Kchanged");
    EXPECT_EQ(names.count(10 * Step), 0u);
    EXPECT_EQ(names[15 * Step], "Klater");
    EXPECT_EQ(names[Rows], SparseName(Rows, Step));
    walker->DropFilter(filter);
}

} // namespace
} // namespace tarn::test
