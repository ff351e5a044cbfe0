// UPDATE and DELETE of a large or a small share of a table with every kind
// of index (primary, secondary with NULLs, unique, without case, descending,
// compound): with the deleted records' keys taken out of each index in key
// order at each commit, and without, the statement answers the same, the
// data file holds the same bytes, every index the same entries in its
// order, and the inspector finds the files sound. A second session reading
// the files in the middle of a long DELETE sees whole intervals only; a
// DELETE stopped by its progress answer leaves its committed rows gone and
// the table sound.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/engine/DataFileHeader.h"
#include "isam/engine/DataSession.h"
#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace tarn::test::sqlplanner {
namespace {

using sqljoins::TJoinDatabases;

constexpr int TableRows = 1500;
const std::vector<std::string> Indexes = {"A_B", "A_C", "A_N", "A_K", "A_BC"};

// The records of A in the order of one index (empty: record order), each
// as its record id and every column as text.
std::vector<std::string> RowsInOrder(TDatabase& db, const std::string& index)
{
    return RecordsInIndexOrder(db, "A", index, "\t", true);
}

// Every index holds the records record order shows, no more and no fewer.
void ExpectIndexesHoldTheRecords(TDatabase& db)
{
    std::vector<std::string> records = RowsInOrder(db, "");
    std::sort(records.begin(), records.end());
    for (const std::string& index : Indexes) {
        std::vector<std::string> rows = RowsInOrder(db, index);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, records) << index;
    }
    std::vector<std::string> primary = RowsInOrder(db, "PRIMARY");
    std::sort(primary.begin(), primary.end());
    EXPECT_EQ(primary, records);
}

size_t FirstDifference(const std::string& a, const std::string& b)
{
    return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

class TarnSqlPlannerChangeBatch : public ::testing::Test {
protected:
    // A: ID the primary key; P the parity; K unique; B with NULLs and
    // repeats; C in a descending index; N text whose case changes, in an
    // index without case; (B, C) compound. 1,500 rows of about 40 bytes:
    // the session's interval is some 800 rows.
    void MakeTable()
    {
        Run("DROP TABLE IF EXISTS A");
        Run("CREATE TABLE A (ID INTEGER, P INTEGER, K INTEGER, B INTEGER, C INTEGER, N CHAR(12), PRIMARY KEY (ID))");
        Run("CREATE INDEX A_B ON A (B)");
        Run("CREATE DESC INDEX A_C ON A (C)");
        Run("CREATE NOCASE INDEX A_N ON A (N)");
        Run("CREATE UNIQUE INDEX A_K ON A (K)");
        Run("CREATE INDEX A_BC ON A (B, C)");
        Run("START TRANSACTION");
        for (int i = 1; i <= TableRows; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, i % 3 ? "key%05d" : "KEY%05d", (i * 7919) % 10007);
            Run("INSERT INTO A VALUES (" + std::to_string(i) + ", " + std::to_string(i % 2) + ", " +
                std::to_string((i * 613) % 100003) + ", " + (i % 11 == 0 ? std::string("NULL") : std::to_string(i % 37)) +
                ", " + std::to_string((i * 31) % 997) + ", '" + name + "')");
        }
        Run("COMMIT");
    }

    void Run(const std::string& sql)
    {
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.Options = Dbs.Options;
        statement.Prepare(sql);
        statement.Execute();
    }

    // The data file's bytes but the time of its last change.
    std::string DataBytes() const
    {
        std::ifstream file(Dbs.Tables.File("A.DAT"), std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        constexpr size_t stamp = offsetof(TDataFileHeader, LastUpdated);
        if (bytes.size() >= stamp + sizeof(double))
            std::fill_n(bytes.begin() + stamp, sizeof(double), '\0');
        return bytes;
    }

    struct TOutcome {
        int32_t RowsAffected = -1;
        std::string Error;
        std::string Data;
        std::vector<std::vector<std::string>> Orders; // record order, then each index's
        bool operator==(const TOutcome& other) const = default;
    };

    // Makes A afresh and runs the statement, in the caller's transaction
    // when asked, with the removed keys batched or not.
    TOutcome Outcome(const std::string& sql, bool batch, bool inTransaction)
    {
        Dbs.Options.BatchRemovedKeys = batch;
        MakeTable();
        TOutcome outcome;
        if (inTransaction)
            Run("START TRANSACTION");
        Dbs.RunInto(sql, outcome);
        // A failed row may have ended the caller's transaction.
        if (inTransaction && Dbs.Db.Directory.InTransaction())
            Run("COMMIT");
        outcome.Orders.push_back(RowsInOrder(Dbs.Db, ""));
        for (const std::string& index : Indexes)
            outcome.Orders.push_back(RowsInOrder(Dbs.Db, index));
        outcome.Data = DataBytes();
        const TCommandResult inspection = InspectTable(Dbs.Tables, "A");
        EXPECT_EQ(inspection.ExitCode, 0) << sql << "\n" << inspection.Output;
        return outcome;
    }

    TJoinDatabases Dbs;
};

TEST_F(TarnSqlPlannerChangeBatch, ChangesLeaveTheFilesAsKeyByKey)
{
    const char* const cases[] = {
        // Large shares, then small ones, then intervals of a few rows.
        "DELETE FROM A WHERE P = 0",
        "DELETE FROM A",
        "DELETE FROM A WHERE C BETWEEN 100 AND 900",
        "DELETE FROM A WHERE B IS NULL OR N LIKE 'KEY%'",
        "DELETE FROM A WHERE ID IN (3, 700, 1499)",
        "DELETE FROM A WHERE ID > 1490",
        "DELETE FROM A WHERE P = 1 COMMIT INTERVAL 7",
        "DELETE FROM A WHERE K < 50000 COMMIT INTERVAL 1",
        "DELETE FROM A WHERE ID IN (SELECT ID FROM A WHERE B = 5)",
        "DELETE FROM A WHERE ID = 99999",
        "UPDATE A SET B = B + 1",
        "UPDATE A SET N = 'x' + N, C = 1000 - C WHERE P = 0",
        "UPDATE A SET K = K + 200000 WHERE ID < 20",
        "UPDATE A SET K = 5 WHERE ID < 3",
        "UPDATE A SET B = NULL WHERE C < 500 COMMIT INTERVAL 9",
    };
    for (const char* sql : cases)
        for (const bool inTransaction : {false, true}) {
            // An interval given inside the caller's transaction commits it
            // and leaves the directory outside one (a case of its own).
            if (inTransaction && std::string(sql).find("INTERVAL") != std::string::npos)
                continue;
            SCOPED_TRACE(std::string(sql) + (inTransaction ? " in a transaction" : ""));
            const TOutcome batched = Outcome(sql, true, inTransaction);
            const TOutcome oneByOne = Outcome(sql, false, inTransaction);
            EXPECT_EQ(batched.RowsAffected, oneByOne.RowsAffected) << sql << " " << inTransaction;
            EXPECT_EQ(batched.Error, oneByOne.Error) << sql << " " << inTransaction;
            EXPECT_TRUE(batched.Data == oneByOne.Data) << sql << " " << inTransaction << " " << FirstDifference(batched.Data, oneByOne.Data);
            EXPECT_EQ(batched.Orders, oneByOne.Orders) << sql << " " << inTransaction;
            TDatabase reader(Dbs.Tables.Path());
            ExpectIndexesHoldTheRecords(reader);
        }
}

TEST_F(TarnSqlPlannerChangeBatch, PlanNamesTheKeysTakenOutInKeyOrder)
{
    MakeTable();
    const auto planOf = [&](const std::string& sql) {
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.Options = Dbs.Options;
        statement.Options.RecordPlan = true;
        statement.Prepare(sql);
        statement.Execute();
        return statement.MasterQuery()->Plan.Text();
    };
    EXPECT_NE(planOf("DELETE FROM A WHERE P = 0").find("keys taken out in key order"), std::string::npos);
    // A sub-select might read the table through the keys still waiting.
    EXPECT_EQ(planOf("DELETE FROM A WHERE ID IN (SELECT ID FROM A WHERE B = 5)").find("key order"),
              std::string::npos);
}

TEST_F(TarnSqlPlannerChangeBatch, ASecondSessionSeesWholeIntervalsInTheMiddle)
{
    MakeTable();
    Dbs.Db.Session.SetProgressSteps(20);
    TLocalQueryStatement statement(Dbs.Db.Directory);
    statement.Options = Dbs.Options;
    int looks = 0, looksAtChanges = 0;
    statement.ProgressHandler = [&](int32_t percent, bool&) {
        if (percent == 0 || percent >= 100)
            return;
        ++looks;
        // Another session reads the files as the last commit left them.
        TDatabase reader(Dbs.Tables.Path());
        const std::vector<std::string> records = RowsInOrder(reader, "");
        const auto gone = TableRows - static_cast<int>(records.size());
        EXPECT_EQ(gone % 40, 0) << percent;
        looksAtChanges += gone > 0 ? 1 : 0;
        ExpectIndexesHoldTheRecords(reader);
        const TCommandResult inspection = InspectTable(Dbs.Tables, "A");
        EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
    };
    statement.Prepare("DELETE FROM A WHERE P = 0 OR ID > 1000 COMMIT INTERVAL 40");
    statement.Execute();
    EXPECT_GE(looks, 10);
    EXPECT_GE(looksAtChanges, 10);
    EXPECT_EQ(statement.RowsAffected, 500 + TableRows / 2 - 250);
    TDatabase reader(Dbs.Tables.Path());
    EXPECT_EQ(RowsInOrder(reader, "").size(), static_cast<size_t>(TableRows - statement.RowsAffected));
    ExpectIndexesHoldTheRecords(reader);
}

TEST_F(TarnSqlPlannerChangeBatch, AStoppedDeleteLeavesItsRowsGoneAndTheTableSound)
{
    std::vector<TOutcome> outcomes;
    for (const bool batch : {true, false}) {
        Dbs.Options.BatchRemovedKeys = batch;
        MakeTable();
        Dbs.Db.Session.SetProgressSteps(10);
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.Options = Dbs.Options;
        statement.ProgressHandler = [&](int32_t percent, bool& abort) { abort = percent >= 50; };
        statement.Prepare("DELETE FROM A WHERE P = 0 OR K < 30000");
        statement.Execute();
        EXPECT_GT(statement.RowsAffected, 0);
        TDatabase reader(Dbs.Tables.Path());
        EXPECT_EQ(RowsInOrder(reader, "").size(), static_cast<size_t>(TableRows - statement.RowsAffected));
        ExpectIndexesHoldTheRecords(reader);
        const TCommandResult inspection = InspectTable(Dbs.Tables, "A");
        EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
        TOutcome outcome;
        outcome.RowsAffected = statement.RowsAffected;
        outcome.Data = DataBytes();
        outcome.Orders.push_back(RowsInOrder(reader, ""));
        for (const std::string& index : Indexes)
            outcome.Orders.push_back(RowsInOrder(reader, index));
        outcomes.push_back(outcome);
    }
    EXPECT_TRUE(outcomes[0] == outcomes[1]);
}

} // namespace
} // namespace tarn::test::sqlplanner
