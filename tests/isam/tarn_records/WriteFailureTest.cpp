// Record changes whose file writes fail part-way: whichever write of the data
// or index file fails (or comes up short), the files are byte for byte as
// before the change, the cursor keeps its record, and the same change goes
// through afterwards. Inside a transaction a change that failed after it began
// leaves the transaction able only to roll back.
#include "isam/tarn_records/RecordsTestSupport.h"
#include "support/FaultyFiles.h"

#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataDirectory.h"

#include <functional>

namespace tarn::test {
namespace {

constexpr int32_t FilledRows = 40;

class TarnRecordsWriteFailures : public ::testing::Test {
protected:
    // A table of ids 1 to 40 with id 20 deleted, so a slot waits for reuse.
    void MakeTable()
    {
        if (Folder.Has("PEOPLE.DAT"))
            Db.Directory.DeleteTableFiles("PEOPLE", false);
        Db.Create("PEOPLE", PeopleTable());
        auto cursor = Db.Open("PEOPLE");
        for (int32_t id = 1; id <= FilledRows; ++id) {
            std::vector<uint8_t> row = Row(*cursor, id, "name" + std::to_string(id));
            cursor->AppendRecord(row.data());
            if (id == 20)
                cursor->DeleteRecord();
        }
    }

    // Goes to the record with the id on the primary index.
    static void GoTo(TDataCursor& cursor, int32_t id)
    {
        cursor.SetIndexName("");
        std::vector<uint8_t> row = Row(cursor, id, "");
        std::vector<uint8_t> key(KeyBufferSize + 8);
        cursor.BuildKey(row.data(), 0, key.data());
        ASSERT_TRUE(cursor.FindKey(key.data()));
    }

    // The stored bytes of the record the cursor holds; none when it holds
    // no record.
    static std::vector<uint8_t> HeldRecord(TDataCursor& cursor)
    {
        if (!cursor.CurrentRecord)
            return {};
        const uint8_t* bytes = cursor.CurrentRecord->Data();
        return {bytes, bytes + cursor.GetRecordSize()};
    }

    std::vector<uint8_t> Bytes(const char* extension) const { return FileBytes(Folder.File("PEOPLE") + extension); }

    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

struct TChange {
    const char* Label;
    int32_t Position;  // the record to stand on first; 0 none
    int32_t CountAfter;
    std::function<void(TDataCursor&)> Run;
};

TEST_F(TarnRecordsWriteFailures, EveryFailedWriteOfAChangeLeavesTheFilesAsBefore)
{
    const int32_t live = FilledRows - 1;
    const TChange changes[] = {
        {"append into a new slot", 0, live + 1,
         [](TDataCursor& c) {
             std::vector<uint8_t> row = Row(c, 1000, "appended");
             c.AppendRecord(row.data());
         }},
        {"append into the deleted slot", 0, live + 1,
         [](TDataCursor& c) {
             std::vector<uint8_t> row = Row(c, 20, "again");
             c.AppendRecord(row.data());
         }},
        // The cursor stands on another record, which a failed append must
        // leave it holding as it was.
        {"append into a new slot from a record", 9, live + 1,
         [](TDataCursor& c) {
             std::vector<uint8_t> row = Row(c, 1001, "appended");
             c.AppendRecord(row.data());
         }},
        {"append into the deleted slot from a record", 9, live + 1,
         [](TDataCursor& c) {
             std::vector<uint8_t> row = Row(c, 20, "again");
             c.AppendRecord(row.data());
         }},
        {"modify changing every key", 5, live,
         [](TDataCursor& c) {
             std::vector<uint8_t> row = Row(c, 500, "renamed");
             c.ModifyRecord(row.data());
         }},
        {"delete", 7, live - 1, [](TDataCursor& c) { c.DeleteRecord(); }},
    };
    struct TFault {
        const char* Suffix;
        bool Short;
    };
    const TFault faults[] = {{".DAT", false}, {".IDX", false}, {".DAT", true}, {".IDX", true}};
    for (const TChange& change : changes) {
        for (const TFault& fault : faults) {
            int failures = 0;
            for (int step = 0; step < 100; ++step) {
                SCOPED_TRACE(std::string(change.Label) + " " + fault.Suffix + (fault.Short ? " short" : " failed") +
                             " write " + std::to_string(step));
                MakeTable();
                auto plan = std::make_shared<TFaultPlan>();
                plan->Suffix = fault.Suffix;
                TFaultInjection injection(plan);
                auto cursor = Db.Open("PEOPLE");
                if (change.Position)
                    GoTo(*cursor, change.Position);
                const int32_t id = cursor->CurrentRecordId;
                const std::vector<uint8_t> held = HeldRecord(*cursor);
                const std::vector<uint8_t> data = Bytes(".DAT"), index = Bytes(".IDX");
                plan->ResetCounts();
                (fault.Short ? plan->ShortWriteAt : plan->FailWriteAt) = step;
                const int error = EngineErrorOf([&] { change.Run(*cursor); });
                plan->FailWriteAt = plan->ShortWriteAt = -1;
                if (plan->FailedWrites == 0) {
                    // The change wrote fewer times than the step, or the
                    // step was a one-byte write that cannot come up short:
                    // it went through.
                    EXPECT_EQ(error, 0);
                    EXPECT_EQ(cursor->GetRecordCount(), change.CountAfter);
                    if (step < plan->Writes)
                        continue;
                    break;
                }
                ++failures;
                EXPECT_EQ(error, TARN_WRITEERR);
                EXPECT_TRUE(Bytes(".DAT") == data);
                EXPECT_TRUE(Bytes(".IDX") == index);
                EXPECT_EQ(cursor->GetRecordCount(), live);
                EXPECT_EQ(cursor->CurrentRecordId, id);
                // The cursor's own copy of its record, which a change
                // writes whatever the files did.
                EXPECT_TRUE(HeldRecord(*cursor) == held);
                EXPECT_EQ(LeafEntries(*cursor, 0).size(), static_cast<size_t>(live));
                // The change itself is sound: tried again, it is made.
                EXPECT_EQ(EngineErrorOf([&] { change.Run(*cursor); }), 0);
                EXPECT_EQ(cursor->GetRecordCount(), change.CountAfter);
                cursor.reset();
                const TCommandResult inspected = InspectTable(Folder, "PEOPLE");
                EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);
            }
            // Every change writes both files more than once.
            EXPECT_GE(failures, 2) << change.Label << " " << fault.Suffix;
        }
    }
}

TEST_F(TarnRecordsWriteFailures, ARefusalInsideATransactionLeavesItFreeToCommit)
{
    MakeTable();
    auto cursor = Db.Open("PEOPLE");
    Db.Directory.BeginTransaction();
    std::vector<uint8_t> added = Row(*cursor, 100, "added");
    cursor->AppendRecord(added.data());
    std::vector<uint8_t> duplicate = Row(*cursor, 3, "other");
    EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(duplicate.data()); }), TARN_KEYVIOL);
    EXPECT_FALSE(Db.Directory.RollbackOnly());
    Db.Directory.CommitTransaction(true, false);
    EXPECT_EQ(cursor->GetRecordCount(), FilledRows);
    cursor.reset();
    const TCommandResult inspected = InspectTable(Folder, "PEOPLE");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);
}

TEST_F(TarnRecordsWriteFailures, AChangeFailingHalfWayMakesTheTransactionRollBackOnly)
{
    MakeTable();
    const std::vector<uint8_t> data = Bytes(".DAT"), index = Bytes(".IDX");
    auto cursor = Db.Open("PEOPLE");
    Db.Directory.BeginTransaction();
    std::vector<uint8_t> added = Row(*cursor, 100, "added");
    cursor->AppendRecord(added.data());
    // Record 7 loses its BYNAME key, so deleting it fails after its primary
    // key has already gone.
    GoTo(*cursor, 7);
    std::vector<uint8_t> key(KeyBufferSize + 8);
    cursor->SetIndexName("BYNAME");
    cursor->BuildKey(cursor->CurrentRecord->Data(), 1, key.data());
    cursor->Keys.TreeOf(1).DeleteKey(key.data());
    GoTo(*cursor, 7);
    EXPECT_EQ(EngineErrorOf([&] { cursor->DeleteRecord(); }), TARN_INDEXCORRUPT);
    EXPECT_TRUE(Db.Directory.RollbackOnly());
    // The commit rolls back and reports the failure that spoiled it.
    EXPECT_EQ(EngineErrorOf([&] { Db.Directory.CommitTransaction(true, false); }), TARN_INDEXCORRUPT);
    EXPECT_FALSE(Db.Directory.InTransaction());
    EXPECT_FALSE(Db.Directory.RollbackOnly());
    EXPECT_EQ(cursor->GetRecordCount(), FilledRows - 1);
    GoTo(*cursor, 7);
    cursor.reset();
    EXPECT_TRUE(Bytes(".DAT") == data);
    EXPECT_TRUE(Bytes(".IDX") == index);
    const TCommandResult inspected = InspectTable(Folder, "PEOPLE");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);
}

} // namespace
} // namespace tarn::test
