// The scan of the visible records hands the records a walk by steps would
// read, in their order, each as its stored bytes: over a table with deleted
// records, under the cursor's filters, across runs of records read in one
// read section each; it refuses an index order (whose order it does not
// follow) and stops where its reader says.
#include "isam/tarn_records/RecordsTestSupport.h"

#include "isam/engine/DataTable.h"

#include <functional>

namespace tarn::test {
namespace {

class TarnRecordsVisibleScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.Create("PEOPLE", PeopleTable());
        auto cursor = Db.Open("PEOPLE");
        for (int32_t id = 1; id <= Records; ++id) {
            std::vector<uint8_t> row = Row(*cursor, id, id % 9 == 0 ? "" : "n" + std::to_string(id % 50));
            cursor->AppendRecord(row.data());
        }
        // Holes: every seventh record deleted, each found from the start
        // (a deleted record leaves the cursor no place to step on from).
        cursor->SetIndexNumber(RecordOrderIndex);
        std::vector<uint8_t> buffer(cursor->RecordBufferSize);
        for (int32_t id = 7; id <= Records; id += 7) {
            cursor->SetToBegin();
            while (cursor->GetNextRecord(buffer.data()) == 0 && IdOf(*cursor, buffer.data()) != id) {
            }
            cursor->DeleteRecord();
        }
    }

    static int32_t IdOf(TDataCursor& cursor, const uint8_t* record)
    {
        bool isNull = true;
        int32_t id = 0;
        cursor.GetFieldValue(1, record, isNull, &id);
        return isNull ? -1 : id;
    }

    // The records a walk by steps reads: their stored bytes.
    static std::vector<std::vector<uint8_t>> Stepped(TDataCursor& cursor)
    {
        const size_t stored = cursor.Table->DataFile().GetRecordSize();
        std::vector<std::vector<uint8_t>> records;
        std::vector<uint8_t> buffer(cursor.RecordBufferSize);
        cursor.SetToBegin();
        while (cursor.GetNextRecord(buffer.data()) == 0)
            records.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(stored));
        return records;
    }

    // The records the scan hands, `block` to a read section; whole: it
    // went on to the end.
    static std::vector<std::vector<uint8_t>> Scanned(TDataCursor& cursor, int32_t block, bool& whole)
    {
        std::vector<std::vector<uint8_t>> scanned;
        whole = cursor.ScanVisibleRecords(
            [&](const uint8_t* record, size_t size) {
                scanned.emplace_back(record, record + size);
                return true;
            },
            block);
        return scanned;
    }

    static constexpr int32_t Records = 700;
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

TEST_F(TarnRecordsVisibleScan, HandsTheRecordsAWalkByStepsReads)
{
    struct TCase {
        const char* Filter; // none when empty
        int32_t Block;
    };
    const TCase cases[] = {
        {"", 256}, {"", 1}, {"", 64}, {"ID > 600 OR ID < 5", 256}, {"NAME = 'n3'", 7}, {"ID = 100000", 256},
    };
    for (const TCase& c : cases) {
        auto cursor = Db.Open("PEOPLE");
        cursor->SetIndexNumber(RecordOrderIndex);
        if (*c.Filter)
            cursor->ActivateFilter(cursor->AddFilter(true, c.Filter, nullptr, true, nullptr, nullptr, false, true,
                                                     true, false, false));
        const std::vector<std::vector<uint8_t>> stepped = Stepped(*cursor);
        cursor->SetToBegin();
        bool whole = false;
        const std::vector<std::vector<uint8_t>> scanned = Scanned(*cursor, c.Block, whole);
        EXPECT_TRUE(whole) << c.Filter;
        EXPECT_EQ(scanned, stepped) << c.Filter << " by " << c.Block;
        if (!*c.Filter) {
            EXPECT_EQ(static_cast<int32_t>(scanned.size()), Records - Records / 7);
        }
        // The position stays before the first record.
        std::vector<uint8_t> buffer(cursor->RecordBufferSize);
        if (!stepped.empty()) {
            ASSERT_EQ(cursor->GetNextRecord(buffer.data()), 0);
            EXPECT_EQ(IdOf(*cursor, buffer.data()), IdOf(*cursor, stepped.front().data()));
        }
    }
}

// A table none of whose records is deleted is read without a search of the
// visible records: the scan must still end at the last record, and see the
// records deleted since the last scan, wherever they lie (first, last, one
// or many in between, every one).
TEST_F(TarnRecordsVisibleScan, HandsEveryRecordOfATableWithoutHoles)
{
    Db.Create("WHOLE", PeopleTable());
    {
        auto cursor = Db.Open("WHOLE");
        for (int32_t id = 1; id <= Records; ++id) {
            std::vector<uint8_t> row = Row(*cursor, id, "w" + std::to_string(id % 13));
            cursor->AppendRecord(row.data());
        }
    }
    struct TCase {
        std::vector<int32_t> Deleted; // ids deleted before this scan
        int32_t Block;
    };
    const TCase cases[] = {
        {{}, 256}, {{}, 1}, {{}, 699}, {{}, 700}, {{1}, 256}, {{Records}, 64}, {{350, 351, 600}, 256}, {{}, 3},
    };
    auto cursor = Db.Open("WHOLE");
    cursor->SetIndexNumber(RecordOrderIndex);
    int32_t left = Records;
    for (const TCase& c : cases) {
        std::vector<uint8_t> buffer(cursor->RecordBufferSize);
        for (const int32_t id : c.Deleted) {
            cursor->SetToBegin();
            while (cursor->GetNextRecord(buffer.data()) == 0 && IdOf(*cursor, buffer.data()) != id) {
            }
            cursor->DeleteRecord();
            --left;
        }
        const std::vector<std::vector<uint8_t>> stepped = Stepped(*cursor);
        cursor->SetToBegin();
        bool whole = false;
        const std::vector<std::vector<uint8_t>> scanned = Scanned(*cursor, c.Block, whole);
        EXPECT_TRUE(whole);
        EXPECT_EQ(scanned, stepped) << c.Deleted.size() << " deleted, by " << c.Block;
        EXPECT_EQ(static_cast<int32_t>(scanned.size()), left);
    }
    // Every record deleted: nothing to hand.
    std::vector<uint8_t> buffer(cursor->RecordBufferSize);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(buffer.data()) == 0) {
        cursor->DeleteRecord();
        cursor->SetToBegin();
    }
    int32_t handed = 0;
    EXPECT_TRUE(cursor->ScanVisibleRecords([&](const uint8_t*, size_t) { return ++handed > 0; }, 256));
    EXPECT_EQ(handed, 0);
}

// Most records are handed in place from the read-ahead buffer: what was
// read there must not stand for a record changed since, by the scanning
// cursor (its change perhaps still in the cache) or by another cursor on
// the table, nor for records appended or deleted between two scans.
TEST_F(TarnRecordsVisibleScan, HandsTheRecordsAsChangedBetweenScans)
{
    auto cursor = Db.Open("PEOPLE");
    auto other = Db.Open("PEOPLE");
    cursor->SetIndexNumber(RecordOrderIndex);
    other->SetIndexNumber(RecordOrderIndex);
    const auto find = [](TDataCursor& on, int32_t id, std::vector<uint8_t>& buffer) {
        on.SetToBegin();
        while (on.GetNextRecord(buffer.data()) == 0)
            if (IdOf(on, buffer.data()) == id)
                return true;
        return false;
    };
    const auto rename = [&](TDataCursor& on, int32_t id, const std::string& name) {
        std::vector<uint8_t> buffer(on.RecordBufferSize);
        ASSERT_TRUE(find(on, id, buffer)) << id;
        ASSERT_EQ(on.GetCurRecord(buffer.data(), true), 0);
        std::vector<uint8_t> row = Row(on, id, name);
        on.ModifyRecord(row.data());
    };
    struct TCase {
        const char* Label;
        std::function<void()> Change;
    };
    const TCase cases[] = {
        {"none", [] {}},
        {"own change", [&] { rename(*cursor, 300, "own"); }},
        {"own changes far apart", [&] {
             rename(*cursor, 2, "first");
             rename(*cursor, 450, "middle");
             rename(*cursor, Records - 1, "last");
         }},
        {"another cursor's change", [&] { rename(*other, 303, "other"); }},
        {"another cursor's append", [&] {
             std::vector<uint8_t> row = Row(*other, Records + 1, "appended");
             other->AppendRecord(row.data());
         }},
        {"another cursor's delete", [&] {
             std::vector<uint8_t> buffer(other->RecordBufferSize);
             ASSERT_TRUE(find(*other, 302, buffer));
             other->DeleteRecord();
         }},
    };
    for (const TCase& c : cases) {
        // The scan before the change fills the read-ahead buffer.
        bool whole = false;
        cursor->SetToBegin();
        Scanned(*cursor, 256, whole);
        c.Change();
        for (const int32_t block : {256, 5}) {
            cursor->SetToBegin();
            const std::vector<std::vector<uint8_t>> scanned = Scanned(*cursor, block, whole);
            EXPECT_TRUE(whole) << c.Label;
            const std::vector<std::vector<uint8_t>> stepped = Stepped(*cursor);
            EXPECT_EQ(scanned, stepped) << c.Label << " by " << block;
            // Another opener reads the same records.
            EXPECT_EQ(Stepped(*other), stepped) << c.Label;
        }
    }
}

TEST_F(TarnRecordsVisibleScan, RefusesAnIndexOrderAndStopsWhereItsReaderSays)
{
    auto cursor = Db.Open("PEOPLE");
    int32_t handed = 0;
    const auto count = [&](const uint8_t*, size_t) { return ++handed < 10; };
    // The primary index's order is not the records' order.
    EXPECT_FALSE(cursor->ScanVisibleRecords(count, 256));
    EXPECT_EQ(handed, 0);
    cursor->SetIndexNumber(RecordOrderIndex);
    EXPECT_FALSE(cursor->ScanVisibleRecords(count, 4));
    EXPECT_EQ(handed, 10);
}

} // namespace
} // namespace tarn::test
