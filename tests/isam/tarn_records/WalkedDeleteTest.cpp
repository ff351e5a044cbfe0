// A walk in record order that deletes records as it goes (a DELETE
// statement's walk) stays at each deleted record's number: its next step,
// forwards or backwards, yields the neighbour, every record is met once, and
// the table, its indexes and "Sys Deleted" end as deleting each record on
// its own leaves them. In index order the cursor stands on the nearest
// record as DeleteRecord leaves it.
#include "isam/tarn_records/RecordsTestSupport.h"

#include "isam/base/ErrorCodes.h"
#include "isam/engine/IndexKey.h"

#include <functional>
#include <set>

namespace tarn::test {
namespace {

// Deletes chosen records from within a walk and checks both where the cursor stands afterwards and
// what remains in the table. Fill makes the records, a case's predicate picks the ones to delete,
// and DeleteWalkedRecord removes the record the last step read. Its result tells the caller how to
// go on: true means the next step yields the neighbour, false means the cursor already stands on
// another record. The ids met and the ids left are then compared with fresh walks and index
// leaves.
constexpr int32_t Records = 400;

class TarnRecordsWalkedDelete : public ::testing::Test {
protected:
    // Ids rise with each append to a new table, so id and record order agree, and both tests count
    // on that. Names repeat, as "n1" for ids 1 and 51, and every ninth is empty, so equal and
    // empty names occur.
    void Fill(TDataCursor& cursor)
    {
        for (int32_t id = 1; id <= Records; ++id) {
            std::vector<uint8_t> row = Row(cursor, id, id % 9 == 0 ? "" : "n" + std::to_string(id % 50));
            cursor.AppendRecord(row.data());
        }
    }

    // A null ID comes back as -1, which no filled record has, so it shows up as a mismatch.
    static int32_t IdOf(TDataCursor& cursor, const uint8_t* record)
    {
        bool isNull = true;
        int32_t id = 0;
        cursor.GetFieldValue(1, record, isNull, &id);
        return isNull ? -1 : id;
    }

    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

// Deletes is asked with the id of the record just read. A Direction above 0 walks from the
// beginning, any other from the end.
struct TWalkCase {
    const char* Label;
    std::function<bool(int32_t)> Deletes;
    int Direction;
};

TEST_F(TarnRecordsWalkedDelete, TheWalkGoesOnFromEachDeletedRecord)
{
    // The edge cases delete the record at which a walk starts or ends, or leave the table empty.
    // "runs apart" deletes 1 to 29, 50 to 79 and so on up to 400: 240 records gone, 160 left.
    const TWalkCase cases[] = {
        {"every other record", [](int32_t id) { return id % 2 == 0; }, 1},
        {"every other record, backwards", [](int32_t id) { return id % 2 == 1; }, -1},
        {"the first records", [](int32_t id) { return id <= 20; }, 1},
        {"the last records", [](int32_t id) { return id > Records - 20; }, 1},
        {"the last records, backwards", [](int32_t id) { return id > Records - 20; }, -1},
        {"the first record, backwards", [](int32_t id) { return id == 1; }, -1},
        {"runs apart", [](int32_t id) { return id % 50 < 30; }, 1},
        {"every record", [](int32_t) { return true; }, 1},
        {"every record, backwards", [](int32_t) { return true; }, -1},
        {"none", [](int32_t) { return false; }, 1},
    };
    int number = 0;
    for (const TWalkCase& c : cases) {
        SCOPED_TRACE(c.Label);
        // A table of its own for each case keeps the holes of one walk out of the next.
        const std::string table = "WALK" + std::to_string(++number);
        Db.Create(table, PeopleTable());
        {
            auto cursor = Db.Open(table, true);
            Fill(*cursor);
            cursor->SetIndexNumber(RecordOrderIndex);
            std::vector<uint8_t> buffer(cursor->RecordBufferSize);
            std::vector<int32_t> met;
            std::set<int32_t> left;
            if (c.Direction > 0)
                cursor->SetToBegin();
            else
                cursor->SetToEnd();
            const auto step = [&] {
                return c.Direction > 0 ? cursor->GetNextRecord(buffer.data()) : cursor->GetPriorRecord(buffer.data());
            };
            while (step() == 0) {
                const int32_t id = IdOf(*cursor, buffer.data());
                met.push_back(id);
                if (!c.Deletes(id)) {
                    left.insert(id);
                    continue;
                }
                // If the cursor moved on to the neighbour here, the next step would skip it: after
                // deleting 2 and standing on 3, the walk would read 4 and 3 would be missing from
                // the ids met.
                ASSERT_TRUE(cursor->DeleteWalkedRecord());
                // Where it stands there is no record to read.
                EXPECT_EQ(cursor->GetCurRecord(buffer.data()), TARN_KEYORRECDELETED);
            }
            // Each record once, in record order.
            ASSERT_EQ(met.size(), static_cast<size_t>(Records));
            // Forwards the ids run from 1 to 400, backwards from 400 to 1. The size is asserted
            // first, so a short walk fails there.
            for (size_t i = 0; i < met.size(); ++i)
                ASSERT_EQ(met[i], c.Direction > 0 ? static_cast<int32_t>(i) + 1 : Records - static_cast<int32_t>(i));
            EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(left.size()));
            // The rows left, in both walks, and in every index.
            std::vector<int32_t> forwards;
            cursor->SetToBegin();
            while (cursor->GetNextRecord(buffer.data()) == 0)
                forwards.push_back(IdOf(*cursor, buffer.data()));
            // The set is sorted by id, so the same comparison serves walks of either direction.
            EXPECT_EQ(forwards, std::vector<int32_t>(left.begin(), left.end()));
            for (uint8_t slot : {uint8_t{0}, uint8_t{1}, uint8_t{2}})
                EXPECT_EQ(LeafEntries(*cursor, slot).size(), left.size()) << "index " << int(slot);
            // Unlike the other indexes, this one keeps an entry for deleted records too; the first
            // key byte tells them apart. Deleting every other record leaves 400 entries, 200 of
            // them live.
            const auto sysDeleted = LeafEntries(*cursor, DeletedIndexSlot);
            ASSERT_EQ(sysDeleted.size(), static_cast<size_t>(Records));
            EXPECT_EQ(std::count_if(sysDeleted.begin(), sysDeleted.end(),
                                    [](const auto& entry) { return entry.first[0] == RecordLive; }),
                      static_cast<std::ptrdiff_t>(left.size()));
        }
        const TCommandResult inspected = InspectTable(Folder, table);
        EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 3000);
    }
}

TEST_F(TarnRecordsWalkedDelete, InIndexOrderTheCursorStandsOnTheNearestRecord)
{
    Db.Create("PEOPLE", PeopleTable());
    auto cursor = Db.Open("PEOPLE", true);
    Fill(*cursor);
    cursor->SetIndexNumber(0);
    std::vector<uint8_t> buffer(cursor->RecordBufferSize);
    cursor->SetToBegin();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(cursor->GetNextRecord(buffer.data()), 0);
    ASSERT_EQ(IdOf(*cursor, buffer.data()), 10);
    // False does not mean that nothing was deleted: the count below falls to 399. The cursor has
    // already moved from 10 to 11, so a loop that stepped again without reading the current record
    // would pass over 11.
    EXPECT_FALSE(cursor->DeleteWalkedRecord());
    ASSERT_EQ(cursor->GetCurRecord(buffer.data()), 0);
    EXPECT_EQ(IdOf(*cursor, buffer.data()), 11);
    EXPECT_EQ(cursor->GetRecordCount(), Records - 1);
}

} // namespace
} // namespace tarn::test
