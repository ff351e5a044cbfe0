// The transaction of UPDATE in-process: outside the application's
// transaction it commits every 327 rows of a 100-byte record, so a write
// that fails part-way keeps exactly the committed intervals (and the files
// stay whole); inside one it commits nothing itself; a failing row undoes
// the rows of its interval.
#include "isam/tarn_sql_select/SqlSelectSupport.h"

#include "isam/base/ErrorCodes.h"
#include "isam/sql/QueryStatement.h"
#include "support/FaultyFiles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tarn::test::sqlselect {
namespace {

constexpr int32_t BigRows = 100000;

class TarnSqlDmlTransaction : public ::testing::Test {
protected:
    // BIG (ID primary key, V, PAD): 100-byte records, V 0 everywhere.
    void MakeTable(int32_t rows)
    {
        TDatabase db(Folder.Path());
        db.Create("BIG", MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                         {"V", TEngineDataType::edtInteger},
                                         {"PAD", TEngineDataType::edtString, PadSize}}));
        auto cursor = db.Open("BIG", true);
        ASSERT_EQ(cursor->GetRecordSize(), 100);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        for (int32_t id = 1; id <= rows; ++id) {
            cursor->InitNewRecord(record.data());
            const int32_t zero = 0;
            cursor->SetFieldValue(1, record.data(), false, false, &id);
            cursor->SetFieldValue(2, record.data(), false, false, &zero);
            cursor->SetFieldValue(3, record.data(), false, false, "pad");
            cursor->AppendRecord(record.data());
        }
        cursor->CloseCursor();
    }

    // The IDs of the records whose V is not 0, in record order.
    std::vector<int32_t> Changed()
    {
        TDatabase db(Folder.Path());
        auto cursor = db.Open("BIG");
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        std::vector<int32_t> ids;
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0) {
            int32_t id = 0, v = 0;
            bool isNull = false;
            cursor->GetFieldValue(1, record.data(), isNull, &id);
            cursor->GetFieldValue(2, record.data(), isNull, &v);
            if (v != 0)
                ids.push_back(id);
        }
        return ids;
    }

    static std::vector<int32_t> Range(int32_t first, int32_t last)
    {
        std::vector<int32_t> ids;
        for (int32_t id = first; id <= last; ++id)
            ids.push_back(id);
        return ids;
    }

    static constexpr uint8_t PadSize = 79;
    TTablesFolder Folder;
};

TEST_F(TarnSqlDmlTransaction, AnUpdateOfAHundredThousandRowsCommitsEvery327)
{
    MakeTable(BigRows);
    {
        TDatabase db(Folder.Path());
        TLocalQueryStatement statement(db.Directory);
        statement.Prepare("UPDATE BIG SET V = V + 1");
        statement.Execute();
        EXPECT_EQ(statement.RowsAffected, BigRows);
        EXPECT_EQ(statement.MasterQuery()->CommitInterval, 327);
        EXPECT_FALSE(db.Directory.InTransaction());
    }
    EXPECT_EQ(Changed().size(), static_cast<size_t>(BigRows));
}

TEST_F(TarnSqlDmlTransaction, AWriteFaultAtRowFiftyThousandKeepsTheCommittedIntervals)
{
    MakeTable(BigRows);
    auto plan = std::make_shared<TFaultPlan>();
    plan->Suffix = ".DAT";
    {
        TFaultInjection injection(plan);
        TDatabase db(Folder.Path());
        db.Session.SetProgressSteps(100);
        TLocalQueryStatement statement(db.Directory);
        statement.Prepare("UPDATE BIG SET V = V + 1");
        // Reported when row 50,000 is reached: from then on the next write
        // of the data file fails, which is the next interval's commit.
        statement.ProgressHandler = [&](int32_t percent, bool&) {
            if (percent == 50) {
                std::lock_guard guard(plan->Lock);
                plan->FailWriteAt = plan->Writes;
            }
        };
        EXPECT_THROW(statement.Execute(), ETarnEngineError);
        EXPECT_FALSE(db.Directory.InTransaction());
        EXPECT_EQ(plan->FailedWrites, 1);
        std::lock_guard guard(plan->Lock);
        plan->FailWriteAt = -1;
    }
    // 152 intervals of 327 rows were committed before row 50,000.
    EXPECT_EQ(Changed(), Range(1, 152 * 327));
    const TCommandResult inspected = InspectTable(Folder, "BIG");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output;
}

TEST_F(TarnSqlDmlTransaction, InsideTheApplicationsTransactionRollbackUndoesEveryRow)
{
    MakeTable(2000);
    TDatabase db(Folder.Path());
    TLocalQueryStatement statement(db.Directory);
    statement.Prepare("START TRANSACTION; UPDATE BIG SET V = V + 1; ROLLBACK");
    statement.Execute();
    EXPECT_FALSE(db.Directory.InTransaction());
    EXPECT_TRUE(Changed().empty());
}

// COMMIT INTERVAL inside the application's transaction commits at each
// interval and leaves the transaction running: its end decides the rows after
// the last interval, and the table is free for anything afterwards.
TEST_F(TarnSqlDmlTransaction, ACommitIntervalInsideTheApplicationsTransactionKeepsItRunning)
{
    struct TCase {
        const char* Ending;
        std::vector<int32_t> Changed;
    };
    for (const TCase& c : {TCase{"COMMIT", Range(1, 1000)}, TCase{"ROLLBACK", Range(1, 900)}}) {
        SCOPED_TRACE(c.Ending);
        MakeTable(2000);
        TDatabase db(Folder.Path());
        {
            TLocalQueryStatement statement(db.Directory);
            statement.Prepare("START TRANSACTION; UPDATE BIG SET V = 1 WHERE ID <= 1000 COMMIT INTERVAL 300");
            statement.Execute();
        }
        EXPECT_TRUE(db.Directory.InTransaction());
        TLocalQueryStatement ending(db.Directory);
        ending.Prepare(c.Ending);
        EXPECT_EQ(EngineErrorOf([&] { ending.Execute(); }), 0);
        EXPECT_FALSE(db.Directory.InTransaction());
        EXPECT_EQ(Changed(), c.Changed);
        TLocalQueryStatement drop(db.Directory);
        drop.Prepare("DROP TABLE BIG");
        EXPECT_EQ(EngineErrorOf([&] { drop.Execute(); }), 0);
    }
}

TEST_F(TarnSqlDmlTransaction, AFailingRowUndoesTheRowsOfItsInterval)
{
    MakeTable(2000);
    TDatabase db(Folder.Path());
    TLocalQueryStatement statement(db.Directory);
    // Row 1500 repeats the key of row 1: four intervals of 327 rows were
    // committed before it.
    statement.Prepare("UPDATE BIG SET V = 1, ID = IF(ID = 1500 THEN 1 ELSE ID)");
    EXPECT_EQ(EngineErrorOf([&] { statement.Execute(); }), TARN_KEYVIOL);
    EXPECT_FALSE(db.Directory.InTransaction());
    EXPECT_EQ(Changed(), Range(1, 4 * 327));
}

} // namespace
} // namespace tarn::test::sqlselect
