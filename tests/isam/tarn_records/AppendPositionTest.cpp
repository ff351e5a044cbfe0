// Where an append leaves the cursor: on the new record in the cursor's own
// order (primary, secondary, composite unique, record order), its neighbours
// one step either way; where it stood when the append is refused before
// anything is written (a duplicate key) and when its write fails afterwards
// (the data file refusing the record); and where it stood when told not to
// move.
#include "isam/tarn_records/RecordsTestSupport.h"
#include "support/FaultyFiles.h"

#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataCursor.h"

#include <cstring>
#include <memory>
#include <vector>

namespace tarn::test {
namespace {

class TarnRecordsAppendPosition : public ::testing::Test {
protected:
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

int32_t IdOf(const TDataCursor& cursor)
{
    int32_t id;
    std::memcpy(&id, cursor.CurrentRecord->Data() + cursor.Descriptors[0].ValueOffset + 1, 4);
    return id;
}

// What a cursor's place is made of, compared whole: its record, and its
// number in the cursor's order, which stands on the cursor's key there.
struct TPlace {
    int32_t RecordId = 0;
    int32_t Id = 0;
    int32_t Number = 0;
    bool Bof = false, Eof = false;
    bool operator==(const TPlace& other) const = default;
};

TPlace PlaceOf(TDataCursor& cursor)
{
    return {cursor.CurrentRecordId, IdOf(cursor), cursor.GetRecordNumber(), cursor.Bof, cursor.Eof};
}

// The ids one step forward and one step back from the cursor's place,
// 0 for none. A step back from the next record, or from the end, comes
// back to the place.
std::pair<int32_t, int32_t> Neighbours(TDataCursor& cursor)
{
    const int32_t next = cursor.GetNextRecord() == 0 ? IdOf(cursor) : 0;
    cursor.GetPriorRecord();
    const int32_t prior = cursor.GetPriorRecord() == 0 ? IdOf(cursor) : 0;
    return {next, prior};
}

TEST_F(TarnRecordsAppendPosition, TheCursorStandsOnTheNewRecordOrWhereItStood)
{
    enum class TAttempt { atAppend, atDuplicate, atFailedWrite, atAppendStaying };
    struct TCase {
        const char* Label;
        uint8_t Index;
        TAttempt Attempt;
        int32_t Next, Prior;
    };
    // Rows 10 "b", 20 "d", 30 "f"; the cursor stands on 20; the new row is
    // 25 "e", which every key order puts between 20 and 30, and record
    // order after 30.
    const TCase cases[] = {
        {"primary, appended", 0, TAttempt::atAppend, 30, 20},
        {"by name, appended", 1, TAttempt::atAppend, 30, 20},
        {"unique name and id, appended", 2, TAttempt::atAppend, 30, 20},
        {"record order, appended", RecordOrderIndex, TAttempt::atAppend, 0, 30},
        {"primary, duplicate", 0, TAttempt::atDuplicate, 30, 10},
        {"by name, duplicate", 1, TAttempt::atDuplicate, 30, 10},
        {"record order, duplicate", RecordOrderIndex, TAttempt::atDuplicate, 30, 10},
        {"primary, failed write", 0, TAttempt::atFailedWrite, 30, 10},
        {"by name, failed write", 1, TAttempt::atFailedWrite, 30, 10},
        {"record order, failed write", RecordOrderIndex, TAttempt::atFailedWrite, 30, 10},
        {"primary, appended without moving", 0, TAttempt::atAppendStaying, 25, 10},
        {"record order, appended without moving", RecordOrderIndex, TAttempt::atAppendStaying, 30, 10},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        Db.Create("PEOPLE", PeopleTable());
        auto plan = std::make_shared<TFaultPlan>();
        plan->Suffix = ".DAT";
        {
            TFaultInjection injection(plan);
            auto cursor = Db.Open("PEOPLE");
            for (const auto& [id, name] : {std::pair{10, "b"}, {20, "d"}, {30, "f"}}) {
                std::vector<uint8_t> row = Row(*cursor, id, name);
                cursor->AppendRecord(row.data());
            }
            cursor->SetIndexNumber(c.Index);
            cursor->SetToBegin();
            ASSERT_EQ(cursor->GetNextRecord(), 0);
            ASSERT_EQ(cursor->GetNextRecord(), 0);
            ASSERT_EQ(IdOf(*cursor), 20);
            const TPlace before = PlaceOf(*cursor);
            const bool refused = c.Attempt == TAttempt::atDuplicate || c.Attempt == TAttempt::atFailedWrite;
            std::vector<uint8_t> row =
                c.Attempt == TAttempt::atDuplicate ? Row(*cursor, 20, "zz") : Row(*cursor, 25, "e");
            plan->ResetCounts();
            if (c.Attempt == TAttempt::atFailedWrite)
                plan->FailWriteAt = 0;
            const bool moves = c.Attempt != TAttempt::atAppendStaying;
            const int error = EngineErrorOf([&] { cursor->AppendRecord(row.data(), moves); });
            plan->FailWriteAt = -1;
            switch (c.Attempt) {
            case TAttempt::atAppend:
                ASSERT_EQ(error, 0);
                EXPECT_EQ(IdOf(*cursor), 25);
                EXPECT_EQ(cursor->CurrentRecordId, cursor->GetLastAutoIncValue());
                EXPECT_EQ(cursor->GetRecordNumber(), c.Index == RecordOrderIndex ? 4 : 3);
                EXPECT_FALSE(cursor->Bof || cursor->Eof);
                break;
            case TAttempt::atDuplicate:
                EXPECT_EQ(error, TARN_KEYVIOL);
                EXPECT_TRUE(PlaceOf(*cursor) == before);
                break;
            case TAttempt::atFailedWrite:
                EXPECT_NE(error, 0);
                EXPECT_TRUE(PlaceOf(*cursor) == before);
                break;
            case TAttempt::atAppendStaying:
                ASSERT_EQ(error, 0);
                EXPECT_EQ(IdOf(*cursor), 20);
                EXPECT_EQ(cursor->GetRecordNumber(), before.Number);
                break;
            }
            EXPECT_EQ(cursor->GetRecordCount(), refused ? 3 : 4);
            EXPECT_EQ(Neighbours(*cursor), std::make_pair(c.Next, c.Prior));
        }
        const TCommandResult inspected = InspectTable(Folder, "PEOPLE");
        EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 3000);
        Db.Directory.DeleteTableFiles("PEOPLE", false);
    }
}

} // namespace
} // namespace tarn::test
