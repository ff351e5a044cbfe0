// INSERT ... SELECT and INSERT ... VALUES into a table with every kind of
// index (primary, secondary with NULLs, unique, without case, descending,
// compound) and into one with an auto-increment key: streamed with the
// keys batched and stored bytes copied, and the plain way (the SELECT's
// result table first, key by key), the statement answers the same, leaves
// every index holding the records in its order, the inspector finds the
// files sound, and the rows are sqlite3's for the same statement. A unique
// violation part way through ends the statement at the same row either way:
// in the statement's own transaction the intervals committed before it
// stay, in the caller's transaction none of its rows do.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_planner/OracleRows.h"

#include "isam/engine/DataFileHeader.h"
#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace tarn::test::sqlplanner {
namespace {

using sqljoins::TJoinDatabases;

constexpr int SourceRows = 1500;
constexpr int TargetRows = 300;
// The source row whose K is a target's K, and the one whose ID is a
// target's ID: a unique violation and a primary key violation part way.
constexpr int ClashingK = 1000;
constexpr int ClashingId = 1200;
const std::vector<std::string> Indexes = {"A_B", "A_C", "A_N", "A_K", "A_BC"};

std::string NameOf(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, i % 3 ? "key%05d" : "KEY%05d", (i * 7919) % 10007);
    return name;
}

std::vector<std::string> RowsInOrder(TDatabase& db, const std::string& table, const std::string& index)
{
    return RecordsInIndexOrder(db, table, index, "\t");
}

std::vector<std::string> Sorted(std::vector<std::string> rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The rows one side has and the other has not, for a failure's message.
std::string Difference(const std::vector<std::string>& ours, const std::vector<std::string>& theirs)
{
    std::vector<std::string> onlyOurs, onlyTheirs;
    std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyOurs));
    std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(onlyTheirs));
    std::string text;
    for (size_t i = 0; i < std::min<size_t>(onlyOurs.size(), 5); ++i)
        text += "\n  ours only:   " + onlyOurs[i];
    for (size_t i = 0; i < std::min<size_t>(onlyTheirs.size(), 5); ++i)
        text += "\n  theirs only: " + onlyTheirs[i];
    return text + "\n  (" + std::to_string(onlyOurs.size()) + " and " + std::to_string(onlyTheirs.size()) + ")";
}

// Every index holds the records record order shows, and in its own order.
void ExpectIndexesHoldTheRecords(TDatabase& db)
{
    const std::vector<std::string> records = Sorted(RowsInOrder(db, "A", ""));
    for (const std::string& index : Indexes)
        EXPECT_EQ(Sorted(RowsInOrder(db, "A", index)), records) << index;
    const std::vector<std::string> primary = RowsInOrder(db, "A", "PRIMARY");
    EXPECT_EQ(Sorted(primary), records);
    const auto id = [](const std::string& row) { return std::stoi(row.substr(0, row.find('\t'))); };
    EXPECT_TRUE(std::is_sorted(primary.begin(), primary.end(),
                               [&](const std::string& a, const std::string& b) { return id(a) < id(b); }));
}

struct TOutcome {
    int32_t RowsAffected = -1;
    std::string Error;
    std::string Data; // the data file's bytes but the time of its last change
    std::vector<std::vector<std::string>> Orders; // record order, then each index's
    bool operator==(const TOutcome& other) const = default;
};

class TarnSqlPlannerInsertBatch : public ::testing::Test {
protected:
    // S, the source, in both engines: its IDs odd and in no order, its K
    // odd and unique, B with NULLs, N text in two cases; but for one row
    // whose K and one whose ID a row of A holds. A, the target, with even
    // IDs and K, and the indexes; AI with an auto-increment key. sqlite3's
    // S has no primary key, so both read S in the order it was written.
    void MakeTables()
    {
        for (const char* table : {"S", "A", "AI"})
            Dbs.Run(std::string("DROP TABLE IF EXISTS ") + table);
        Dbs.OracleOnly("DROP TABLE IF EXISTS S; DROP TABLE IF EXISTS A; DROP TABLE IF EXISTS AI");
        Dbs.Run("CREATE TABLE S (ID INTEGER, P INTEGER, K INTEGER, B INTEGER, C INTEGER, N CHAR(12), "
                "PRIMARY KEY (ID))");
        Dbs.OracleOnly("CREATE TABLE S (ID INTEGER, P INTEGER, K INTEGER, B INTEGER, C INTEGER, N TEXT)");
        Dbs.Run("CREATE TABLE A (ID INTEGER, P INTEGER, K INTEGER, B INTEGER, C INTEGER, N CHAR(12), "
                "PRIMARY KEY (ID))");
        Dbs.OracleOnly("CREATE TABLE A (ID INTEGER PRIMARY KEY, P INTEGER, K INTEGER UNIQUE, B INTEGER, "
                       "C INTEGER, N TEXT)");
        Dbs.Run("CREATE INDEX A_B ON A (B)");
        Dbs.Run("CREATE DESC INDEX A_C ON A (C)");
        Dbs.Run("CREATE NOCASE INDEX A_N ON A (N)");
        Dbs.Run("CREATE UNIQUE INDEX A_K ON A (K)");
        Dbs.Run("CREATE INDEX A_BC ON A (B, C)");
        Dbs.Run("CREATE TABLE AI (ID AUTOINC, K INTEGER, N CHAR(12), PRIMARY KEY (ID))");
        Dbs.Run("CREATE INDEX AI_K ON AI (K)");
        Dbs.OracleOnly("CREATE TABLE AI (ID INTEGER PRIMARY KEY AUTOINCREMENT, K INTEGER, N TEXT)");
        Dbs.Run("START TRANSACTION");
        Dbs.OracleOnly("BEGIN");
        for (int i = 1; i <= SourceRows; ++i) {
            const int id = i == ClashingId ? 2 * 53 : 2 * ((i * 7919) % 10007) + 1;
            const int k = i == ClashingK ? 2 * 1234 : 2 * ((i * 613) % 100003) + 1;
            Both("INSERT INTO S VALUES (" + std::to_string(id) + ", " + std::to_string(i % 2) + ", " +
                 std::to_string(k) + ", " + (i % 11 == 0 ? std::string("NULL") : std::to_string(i % 37)) + ", " +
                 std::to_string((i * 31) % 997) + ", '" + NameOf(i) + "')");
        }
        for (int i = 1; i <= TargetRows; ++i)
            Both("INSERT INTO A VALUES (" + std::to_string(2 * ((i * 53) % 1009)) + ", " + std::to_string(i % 2) +
                 ", " + std::to_string(2 * i) + ", " +
                 (i % 7 == 0 ? std::string("NULL") : std::to_string(i % 13)) + ", " + std::to_string(i % 50) + ", '" +
                 NameOf(i + 5000) + "')");
        // A's K runs 2, 4 ... 600: S's clashing K (2468) must be one of them.
        Both("UPDATE A SET K = 2468 WHERE K = 2");
        Dbs.Run("COMMIT");
        Dbs.OracleOnly("COMMIT");
    }

    void Both(const std::string& sql)
    {
        Dbs.Run(sql);
        Dbs.OracleOnly(sql);
    }

    // The options of the plain way: the SELECT's result table first, the
    // keys one by one, every value evaluated.
    void SetBatched(bool batched)
    {
        Dbs.Options.StreamInsertRows = batched;
        Dbs.Options.BatchInsertKeys = batched;
        Dbs.Options.CopyStoredValues = batched;
    }

    // Makes the tables afresh and runs the statement, in the caller's
    // transaction when asked.
    TOutcome Outcome(const std::string& sql, bool batched, bool inTransaction, const std::string& table = "A")
    {
        SetBatched(batched);
        MakeTables();
        TOutcome outcome;
        if (inTransaction)
            Dbs.Run("START TRANSACTION");
        Dbs.RunInto(sql, outcome);
        if (inTransaction && Dbs.Db.Directory.InTransaction())
            Dbs.Run("COMMIT");
        TDatabase reader(Dbs.Tables.Path());
        outcome.Orders.push_back(RowsInOrder(reader, table, ""));
        if (table == "A") {
            for (const std::string& index : Indexes)
                outcome.Orders.push_back(RowsInOrder(reader, "A", index));
            ExpectIndexesHoldTheRecords(reader);
        } else {
            outcome.Orders.push_back(RowsInOrder(reader, table, "PRIMARY"));
        }
        const TCommandResult inspection = InspectTable(Dbs.Tables, table);
        EXPECT_EQ(inspection.ExitCode, 0) << sql << "\n" << inspection.Output;
        std::ifstream file(Dbs.Tables.File(table + ".DAT"), std::ios::binary);
        outcome.Data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        constexpr size_t stamp = offsetof(TDataFileHeader, LastUpdated);
        if (outcome.Data.size() >= stamp + sizeof(double))
            std::fill_n(outcome.Data.begin() + stamp, sizeof(double), '\0');
        return outcome;
    }

    // sqlite3's rows of a table after the statement, sorted, in the form
    // RowsInOrder gives.
    std::vector<std::string> OracleRows(const std::string& sql, const std::string& table)
    {
        Dbs.OracleOnly(sql);
        return OracleTableRows(Dbs.Oracle, table);
    }

    TJoinDatabases Dbs;
};

struct TInsertCase {
    std::string Tarn;
    std::string Sqlite; // empty: as Tarn's; "-": not compared with sqlite3
    std::string Table = "A";
};

TEST_F(TarnSqlPlannerInsertBatch, InsertsAnswerAsThePlainWayAndAsSqlite)
{
    const std::vector<TInsertCase> cases = {
        // Stored bytes copied, keys out of order in every index.
        {"INSERT INTO A SELECT * FROM S WHERE ID <> 106 AND K <> 2468", ""},
        // Values evaluated on the way: arithmetic and text functions.
        {"INSERT INTO A SELECT ID + 4000000, P, K * 2 + 1000001, B, 1000 - C, UPPER(SUBSTRING(N FROM 1 FOR 3)) + '-' + "
         "SUBSTRING(N FROM 4) FROM S WHERE C > 100",
         "INSERT INTO A SELECT ID + 4000000, P, K * 2 + 1000001, B, 1000 - C, upper(substr(N, 1, 3)) || '-' || "
         "substr(N, 4) FROM S WHERE C > 100"},
        {"INSERT INTO A SELECT ID + 4000000, P, K + 2000000, B, C, LOWER(N) FROM S WHERE B IS NULL OR N LIKE 'KEY%'",
         "INSERT INTO A SELECT ID + 4000000, P, K + 2000000, B, C, lower(N) FROM S WHERE B IS NULL OR N LIKE 'KEY%'"},
        // Columns left out are NULL.
        {"INSERT INTO A (ID, K, N) SELECT ID + 4000000, K, N FROM S WHERE ID > 100 AND K <> 2468", ""},
        // Keys ascending in every index but N's, through the result table.
        {"INSERT INTO A (ID, K, N) SELECT ID + 4000000, K, N FROM S WHERE K <> 2468 ORDER BY K", ""},
        // Through the SELECT's result table: ordering, DISTINCT, grouping.
        {"INSERT INTO A SELECT ID + 4000000, P, K, B, C, N FROM S WHERE K <> 2468 ORDER BY N DESC", ""},
        {"INSERT INTO A (ID, K, B) SELECT DISTINCT B + 4000000, B + 4000000, B FROM S WHERE B IS NOT NULL", ""},
        // The table into itself: the SELECT reads it whole first.
        {"INSERT INTO A SELECT ID + 1, P, K + 1, B, C, N FROM A", ""},
        {"INSERT INTO A (ID, P, K, C, N) SELECT ID + 5000, P + 1, K + 9000, C, N FROM A WHERE B IS NULL", ""},
        // Single rows.
        {"INSERT INTO A VALUES (-5, 1, -7, NULL, 3, 'Zed')", ""},
        {"INSERT INTO A (ID, K) VALUES (999999, 999999)", ""},
        // Nothing selected.
        {"INSERT INTO A SELECT * FROM S WHERE ID < 0", ""},
        // Auto-increment: each row takes the next number, in the order read.
        {"INSERT INTO AI (K, N) SELECT K, N FROM S ORDER BY K", "", "AI"},
        {"INSERT INTO AI (K, N) SELECT K, N FROM S WHERE C > 500", "-", "AI"},
    };
    for (const TInsertCase& item : cases)
        for (const bool inTransaction : {false, true}) {
            SCOPED_TRACE(item.Tarn + (inTransaction ? " in a transaction" : ""));
            const TOutcome batched = Outcome(item.Tarn, true, inTransaction, item.Table);
            if (item.Sqlite != "-") {
                const std::vector<std::string> ours = Sorted(batched.Orders.front());
                const std::vector<std::string> theirs =
                    OracleRows(item.Sqlite.empty() ? item.Tarn : item.Sqlite, item.Table);
                EXPECT_TRUE(ours == theirs) << Difference(ours, theirs);
            }
            const TOutcome plain = Outcome(item.Tarn, false, inTransaction, item.Table);
            EXPECT_EQ(batched.Error, "");
            EXPECT_EQ(batched.RowsAffected, plain.RowsAffected);
            EXPECT_EQ(batched.Error, plain.Error);
            EXPECT_EQ(batched.Orders, plain.Orders);
            EXPECT_TRUE(batched.Data == plain.Data) << "the data files differ";
        }
}

TEST_F(TarnSqlPlannerInsertBatch, AUniqueViolationEndsTheStatementAtTheSameRow)
{
    const std::vector<std::string> cases = {
        // S's 1,000th row brings a K that A holds, its 1,200th an ID.
        "INSERT INTO A SELECT * FROM S",
        "INSERT INTO A SELECT * FROM S WHERE K <> 2468",
        "INSERT INTO A SELECT ID, P, K + 2, B, C, UPPER(N) FROM S",
        "INSERT INTO A SELECT * FROM S COMMIT INTERVAL 7",
        "INSERT INTO A SELECT * FROM S ORDER BY C",
        "INSERT INTO A VALUES (1, 0, 2468, NULL, 1, 'x')",
        "INSERT INTO A VALUES (106, 0, 1, NULL, 1, 'x')",
    };
    for (const std::string& sql : cases)
        for (const bool inTransaction : {false, true}) {
            if (inTransaction && sql.find("INTERVAL") != std::string::npos)
                continue;
            SCOPED_TRACE(sql + (inTransaction ? " in a transaction" : ""));
            const TOutcome batched = Outcome(sql, true, inTransaction);
            const TOutcome plain = Outcome(sql, false, inTransaction);
            EXPECT_NE(batched.Error, "");
            EXPECT_EQ(batched.Error, plain.Error);
            EXPECT_EQ(batched.Orders, plain.Orders);
            const size_t kept = batched.Orders.front().size();
            if (inTransaction || sql.find("VALUES") != std::string::npos) {
                EXPECT_EQ(kept, static_cast<size_t>(TargetRows));
                continue;
            }
            // Whole intervals before the failed row stay, none after it.
            EXPECT_LE(kept, static_cast<size_t>(TargetRows + ClashingId));
            if (sql.find("INTERVAL 7") != std::string::npos) {
                EXPECT_EQ((kept - TargetRows) % 7, 0u);
            }
            if (sql == "INSERT INTO A SELECT * FROM S") {
                EXPECT_LT(kept, static_cast<size_t>(TargetRows + ClashingK));
            }
        }
}

TEST_F(TarnSqlPlannerInsertBatch, PlanNamesTheStreamedValues)
{
    MakeTables();
    const auto planOf = [&](const std::string& sql) {
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.Options = Dbs.Options;
        statement.Options.RecordPlan = true;
        statement.Prepare(sql);
        statement.Execute();
        return statement.MasterQuery()->Plan.Text();
    };
    EXPECT_NE(planOf("INSERT INTO A SELECT ID + 4000000, P, K + 4000000, B, C, N FROM S WHERE ID < 99").find("streamed"),
              std::string::npos);
    EXPECT_NE(planOf("INSERT INTO A SELECT ID + 5000000, P, K * 2 + 5000001, B, C, UPPER(N) + '!' FROM S WHERE ID < 99")
                  .find("values evaluated"),
              std::string::npos);
    // A value that may fail on some row (a conversion here) fails before any
    // row is written: through the result table.
    const std::string failing =
        planOf("INSERT INTO A (ID, K, N) SELECT ID + 6000000, K + 6000000, CAST(C AS CHAR(5)) FROM S WHERE ID < 99");
    EXPECT_EQ(failing.find("streamed"), std::string::npos);
    EXPECT_NE(failing.find("result"), std::string::npos);
}

TEST_F(TarnSqlPlannerInsertBatch, ASecondSessionSeesWholeIntervalsInTheMiddle)
{
    MakeTables();
    Dbs.Db.Session.SetProgressSteps(20);
    TLocalQueryStatement statement(Dbs.Db.Directory);
    statement.Options = Dbs.Options;
    int looks = 0, looksAtChanges = 0;
    statement.ProgressHandler = [&](int32_t percent, bool&) {
        if (percent == 0 || percent >= 100)
            return;
        ++looks;
        TDatabase reader(Dbs.Tables.Path());
        const auto added = static_cast<int>(RowsInOrder(reader, "A", "").size()) - TargetRows;
        EXPECT_EQ(added % 40, 0) << percent;
        looksAtChanges += added > 0 ? 1 : 0;
        ExpectIndexesHoldTheRecords(reader);
        const TCommandResult inspection = InspectTable(Dbs.Tables, "A");
        EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
    };
    statement.Prepare("INSERT INTO A SELECT ID, P, K, B, C, UPPER(N) FROM S WHERE K <> 2468 AND ID <> 106 "
                      "COMMIT INTERVAL 40");
    statement.Execute();
    EXPECT_GE(looks, 10);
    EXPECT_GE(looksAtChanges, 10);
    EXPECT_EQ(statement.RowsAffected, SourceRows - 2);
    TDatabase reader(Dbs.Tables.Path());
    EXPECT_EQ(RowsInOrder(reader, "A", "").size(), static_cast<size_t>(TargetRows + SourceRows - 2));
    ExpectIndexesHoldTheRecords(reader);
}

} // namespace
} // namespace tarn::test::sqlplanner
