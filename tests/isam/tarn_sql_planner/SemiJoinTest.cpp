// IN and NOT IN over a sub-select, answered through the outer column's index
// or by probing the set: the rows must be sqlite3's wherever both engines
// share the rule, and the engine's own rule where NULL meets NULL (a NULL
// equals a NULL, so sqlite3 is asked the same question with IS). UPDATE
// and DELETE read the sub-selects' values before the walk and let the
// changed keys wait for each commit: the table ends as sqlite3's, every
// index holding exactly its records, in every way a change commits.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

using sqljoins::RunForPlan;
using sqljoins::TJoinDatabases;
using sqljoins::TJoinTable;
using sqljoins::TRows;

// T: 400 rows, every column indexed, K with duplicates and NULLs; H: the
// sub-selects' table, with duplicate, absent and NULL values.
void MakeTables(TJoinDatabases& db)
{
    TJoinTable t{"T", {"ID", "K", "V"}, {}};
    for (int i = 1; i <= 400; ++i)
        t.Rows.push_back({i, i % 50, (i * 37) % 101});
    db.Create(t, true);
    db.Both("INSERT INTO T VALUES (401, NULL, 5)");
    db.Both("INSERT INTO T VALUES (NULL, 7, 6)");
    TJoinTable h{"H", {"FID", "HV"}, {}};
    for (const auto& row : std::vector<std::vector<int>>{
             {3, 1}, {3, 1}, {17, 1}, {250, 1}, {9999, 1}, {7, 2}, {8, 2}, {45, 3}, {400, 3}, {-5, 3}})
        h.Rows.push_back(row);
    db.Create(h, true);
    db.Both("INSERT INTO H VALUES (NULL, 4)");
    db.Both("INSERT INTO H VALUES (12, 4)");
}

struct TCase {
    const char* Engine;
    // sqlite3's form where the engine's NULL rule differs from its own;
    // nullptr: the same text.
    const char* Oracle = nullptr;
};

const TCase SelectCases[] = {
    {"SELECT ID, V FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 1)"},
    {"SELECT ID, V FROM T WHERE K IN (SELECT FID FROM H WHERE HV = 2)"},
    {"SELECT ID, V FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 99)"},
    {"SELECT ID, V FROM T WHERE ID NOT IN (SELECT FID FROM H WHERE HV = 99)"},
    {"SELECT ID, V FROM T WHERE ID NOT IN (SELECT FID FROM H WHERE FID IS NOT NULL)",
     "SELECT ID, V FROM T WHERE NOT EXISTS (SELECT 1 FROM H WHERE FID IS NOT NULL AND FID IS T.ID)"},
    {"SELECT ID, V FROM T WHERE K NOT IN (SELECT FID FROM H WHERE HV = 2)",
     "SELECT ID, V FROM T WHERE NOT EXISTS (SELECT 1 FROM H WHERE HV = 2 AND FID IS T.K)"},
    {"SELECT ID, V FROM T WHERE K IN (SELECT FID FROM H WHERE HV = 4)",
     "SELECT ID, V FROM T WHERE EXISTS (SELECT 1 FROM H WHERE HV = 4 AND FID IS T.K)"},
    {"SELECT ID, V FROM T WHERE ID IN (SELECT FID FROM H WHERE HV >= 3)",
     "SELECT ID, V FROM T WHERE EXISTS (SELECT 1 FROM H WHERE HV >= 3 AND FID IS T.ID)"},
    {"SELECT ID, V FROM T WHERE K NOT IN (SELECT FID FROM H)",
     "SELECT ID, V FROM T WHERE NOT EXISTS (SELECT 1 FROM H WHERE FID IS T.K)"},
    {"SELECT ID, V FROM T WHERE ID IN (SELECT FID FROM H WHERE HV < 3) AND V > 20"},
    {"SELECT ID, V FROM T WHERE V > 20 AND ID IN (SELECT FID FROM H WHERE HV < 3) AND K < 40"},
    {"SELECT ID, V FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 1) OR V = 7"},
    {"SELECT ID, V FROM T WHERE NOT (ID IN (SELECT FID FROM H WHERE HV = 1)) AND V < 10",
     "SELECT ID, V FROM T WHERE NOT EXISTS (SELECT 1 FROM H WHERE HV = 1 AND FID IS T.ID) AND V < 10"},
    {"SELECT ID, V FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 1) AND K IN (SELECT FID FROM H WHERE HV < 3)"},
    {"SELECT ID, V FROM T WHERE ID IN (SELECT K FROM T WHERE V < 10)",
     "SELECT ID, V FROM T AS O WHERE EXISTS (SELECT 1 FROM T WHERE V < 10 AND K IS O.ID)"},
    {"SELECT ID, V FROM T WHERE ID IN (SELECT ID FROM T WHERE V < 30)",
     "SELECT ID, V FROM T AS O WHERE EXISTS (SELECT 1 FROM T WHERE V < 30 AND ID IS O.ID)"},
    {"SELECT COUNT(*), SUM(V) FROM T WHERE ID IN (SELECT FID FROM H WHERE HV < 3)"},
    {"SELECT COUNT(*) FROM T WHERE K IN (SELECT FID FROM H WHERE HV = 2)"},
    {"SELECT T.ID, H.HV FROM T, H WHERE T.ID = H.FID AND T.K IN (SELECT FID FROM H WHERE HV = 2)",
     "SELECT T.ID, H.HV FROM T, H WHERE T.ID IS H.FID AND T.K IN (SELECT FID FROM H WHERE HV = 2)"},
    {"SELECT T.ID, H.HV FROM H, T WHERE T.ID = H.FID AND T.ID IN (SELECT FID FROM H WHERE HV = 1) NOJOINOPTIMIZE"},
};

TEST(TarnSqlPlannerSemiJoin, SelectAnswersAsSqlite)
{
    TJoinDatabases db;
    MakeTables(db);
    for (const TCase& c : SelectCases)
        EXPECT_EQ(db.Tarn(c.Engine), db.Sqlite(c.Oracle ? c.Oracle : sqljoins::ForSqlite(c.Engine))) << c.Engine;
}

// A change through IN (SELECT ...) leaves the table as sqlite3's.
TEST(TarnSqlPlannerSemiJoin, UpdateAndDeleteAsSqlite)
{
    const TCase changes[] = {
        {"UPDATE T SET V = V + 1000 WHERE ID IN (SELECT FID FROM H WHERE HV = 1)"},
        {"UPDATE T SET V = V + 1 WHERE K IN (SELECT FID FROM H WHERE HV = 2) AND V < 50"},
        {"UPDATE T SET ID = ID + 1000 WHERE ID IN (SELECT FID FROM H WHERE HV = 3)"},
        {"UPDATE T SET V = 0 WHERE K IN (SELECT FID FROM H WHERE HV = 4)",
         "UPDATE T SET V = 0 WHERE EXISTS (SELECT 1 FROM H WHERE HV = 4 AND FID IS T.K)"},
        {"DELETE FROM T WHERE ID IN (SELECT FID FROM H WHERE HV < 3)"},
        {"DELETE FROM T WHERE K IN (SELECT K FROM T WHERE V < 5) AND V > 90",
         "DELETE FROM T WHERE EXISTS (SELECT 1 FROM T AS I WHERE I.V < 5 AND I.K IS T.K) AND V > 90"},
        {"DELETE FROM T WHERE K NOT IN (SELECT FID FROM H WHERE HV = 4)",
         "DELETE FROM T WHERE NOT EXISTS (SELECT 1 FROM H WHERE HV = 4 AND FID IS T.K)"},
        {"DELETE FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 99)"},
    };
    TJoinDatabases db;
    MakeTables(db);
    for (const TCase& c : changes) {
        db.Run(c.Engine);
        db.OracleOnly(c.Oracle ? c.Oracle : c.Engine);
        EXPECT_EQ(db.Tarn("SELECT ID, K, V FROM T"), db.Sqlite("SELECT ID, K, V FROM T")) << c.Engine;
    }
}

// Texts of a table with a language: the values are looked up in the
// collation's index and must find what the evaluator's "=" finds.
TEST(TarnSqlPlannerSemiJoin, CollatedTextsAsSqlite)
{
    TJoinDatabases db;
    db.Run("CREATE TABLE S (ID INTEGER, NAME CHAR(12), LANGUAGE 'German (Standard)')");
    db.OracleOnly("CREATE TABLE S (ID INTEGER, NAME TEXT)");
    db.Run("CREATE TABLE W (NAME CHAR(12), GRP INTEGER, LANGUAGE 'German (Standard)')");
    db.OracleOnly("CREATE TABLE W (NAME TEXT, GRP INTEGER)");
    const std::vector<std::string> names = {"Apfel", "apfel", "Äpfel", "Zebra", "zebra", "Öl", "Ol", "Mühle", "Muehle"};
    for (int i = 1; i <= 300; ++i)
        db.Both("INSERT INTO S VALUES (" + std::to_string(i) + ", '" + names[i % names.size()] +
                std::to_string(i % 7) + "')");
    db.Both("INSERT INTO S VALUES (301, NULL)");
    db.Both("CREATE INDEX S_NAME ON S (NAME)");
    for (const char* row : {"'Äpfel1', 1", "'Äpfel1', 1", "'apfel2', 1", "'Mühle3', 1", "'Ol4', 2", "'nichts', 2",
                            "'Zebra0', 2"})
        db.Both(std::string("INSERT INTO W VALUES (") + row + ")");
    const TCase cases[] = {
        {"SELECT ID FROM S WHERE NAME IN (SELECT NAME FROM W WHERE GRP = 1)"},
        {"SELECT ID FROM S WHERE NAME IN (SELECT NAME FROM W)"},
        {"SELECT ID FROM S WHERE NAME NOT IN (SELECT NAME FROM W WHERE GRP = 2)",
         "SELECT ID FROM S WHERE NOT EXISTS (SELECT 1 FROM W WHERE GRP = 2 AND W.NAME IS S.NAME)"},
        {"SELECT ID FROM S WHERE NAME IN (SELECT NAME FROM W WHERE GRP = 1) AND ID > 100"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(db.Tarn(c.Engine), db.Sqlite(c.Oracle ? c.Oracle : c.Engine)) << c.Engine;
    db.Run("DELETE FROM S WHERE NAME IN (SELECT NAME FROM W WHERE GRP = 1)");
    db.OracleOnly("DELETE FROM S WHERE NAME IN (SELECT NAME FROM W WHERE GRP = 1)");
    EXPECT_EQ(db.Tarn("SELECT ID FROM S"), db.Sqlite("SELECT ID FROM S"));
}

// Whole numbers of other widths on either side: a value beyond the outer
// column's range matches nothing.
TEST(TarnSqlPlannerSemiJoin, OtherWholeNumberTypesAsSqlite)
{
    TJoinDatabases db;
    db.Both("CREATE TABLE A (ID SMALLINT, V INTEGER)");
    db.Both("CREATE TABLE B (X LARGEINT)");
    for (int i = 1; i <= 200; ++i)
        db.Both("INSERT INTO A VALUES (" + std::to_string(i) + ", " + std::to_string(i * 2) + ")");
    db.Both("CREATE INDEX A_ID ON A (ID)");
    for (const char* x : {"5", "70000", "-70000", "150", "5000000000", "150"})
        db.Both(std::string("INSERT INTO B VALUES (") + x + ")");
    EXPECT_EQ(db.Tarn("SELECT ID, V FROM A WHERE ID IN (SELECT X FROM B)"),
              db.Sqlite("SELECT ID, V FROM A WHERE ID IN (SELECT X FROM B)"));
    EXPECT_EQ(db.Tarn("SELECT X FROM B WHERE X IN (SELECT ID FROM A WHERE V < 20)"),
              db.Sqlite("SELECT X FROM B WHERE X IN (SELECT ID FROM A WHERE V < 20)"));
}

// The plan names the way each IN (SELECT ...) took.
TEST(TarnSqlPlannerSemiJoin, PlanNamesTheWay)
{
    TJoinDatabases db;
    MakeTables(db);
    const auto planOf = [&](const std::string& sql) { return RunForPlan(db.Db.Directory, sql).Text(); };
    struct TExpected {
        const char* Sql;
        const char* Way;
    } const cases[] = {
        {"SELECT ID FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 1)", "sub-select T: semi-join through index T_ID"},
        {"DELETE FROM T WHERE K IN (SELECT FID FROM H WHERE HV = 2)", "sub-select T: semi-join through index T_K"},
        {"UPDATE T SET V = 1 WHERE ID IN (SELECT FID FROM H WHERE HV = 3)",
         "sub-select T: semi-join through index T_ID"},
        // As many values as the table has rows: reading it beats the look-ups.
        {"SELECT ID FROM T WHERE ID IN (SELECT ID FROM T)", "sub-select T: set probe"},
        {"SELECT ID FROM T WHERE ID NOT IN (SELECT FID FROM H)", "sub-select T: anti-join through index T_ID"},
        {"SELECT ID FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 1) OR V = 3", "sub-select T: set probe"},
    };
    for (const TExpected& c : cases)
        EXPECT_NE(planOf(c.Sql).find(c.Way), std::string::npos) << c.Sql << "\n" << planOf(c.Sql);
}

// The changes whose sub-selects read other tables, their keys batched.
const TCase BatchedChanges[] = {
    {"DELETE FROM T WHERE ID IN (SELECT FID FROM H WHERE HV < 3)"},
    {"DELETE FROM T WHERE K IN (SELECT FID FROM H WHERE HV = 2)"},
    {"DELETE FROM T WHERE V IN (SELECT FID FROM H)"},
    {"DELETE FROM T WHERE K IN (SELECT FID FROM H WHERE HV = 4)",
     "DELETE FROM T WHERE EXISTS (SELECT 1 FROM H WHERE HV = 4 AND FID IS T.K)"},
    {"DELETE FROM T WHERE ID NOT IN (SELECT FID FROM H WHERE HV < 4)",
     "DELETE FROM T WHERE NOT EXISTS (SELECT 1 FROM H WHERE HV < 4 AND FID IS T.ID)"},
    {"DELETE FROM T WHERE K NOT IN (SELECT FID FROM H WHERE HV = 4)",
     "DELETE FROM T WHERE NOT EXISTS (SELECT 1 FROM H WHERE HV = 4 AND FID IS T.K)"},
    {"DELETE FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 99)"},
    {"DELETE FROM T WHERE ID NOT IN (SELECT FID FROM H WHERE HV = 99)"},
    {"DELETE FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 1) OR V < 20"},
    {"DELETE FROM T WHERE K IN (SELECT FID FROM H WHERE HV = 2) OR V IN (SELECT FID FROM H WHERE HV = 3)"},
    {"UPDATE T SET V = V + 1 WHERE ID IN (SELECT FID FROM H WHERE HV < 3)"},
    {"UPDATE T SET K = K + 1000 WHERE K IN (SELECT FID FROM H WHERE HV = 2)"},
    {"UPDATE T SET ID = ID + 5000, V = NULL WHERE ID IN (SELECT FID FROM H WHERE HV = 3)"},
    {"UPDATE T SET K = NULL WHERE V NOT IN (SELECT FID FROM H WHERE FID IS NOT NULL)"},
};

// Every index of T holds the records record order shows.
void ExpectIndexesHoldTheRecords(TJoinDatabases& db, const std::string& sql)
{
    std::vector<std::string> records = RecordsInIndexOrder(db.Db, "T", "", "\t", true);
    std::sort(records.begin(), records.end());
    for (const char* index : {"T_ID", "T_K", "T_V"}) {
        std::vector<std::string> rows = RecordsInIndexOrder(db.Db, "T", index, "\t", true);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, records) << sql << " " << index;
    }
}

// In the statement's own intervals (the session's, 1, 7 rows) and in a
// caller's transaction that commits or rolls back.
TEST(TarnSqlPlannerSemiJoin, BatchedChangesAsSqliteInEveryTransaction)
{
    enum class TWay { Own, Interval1, Interval7, CallerCommits, CallerRollsBack };
    for (const TCase& c : BatchedChanges)
        for (const TWay way : {TWay::Own, TWay::Interval1, TWay::Interval7, TWay::CallerCommits, TWay::CallerRollsBack}) {
            TJoinDatabases db;
            MakeTables(db);
            std::string sql = c.Engine;
            if (way == TWay::Interval1 || way == TWay::Interval7)
                sql += way == TWay::Interval1 ? " COMMIT INTERVAL 1" : " COMMIT INTERVAL 7";
            SCOPED_TRACE(sql + " way " + std::to_string(static_cast<int>(way)));
            const bool caller = way == TWay::CallerCommits || way == TWay::CallerRollsBack;
            if (caller)
                db.Run("START TRANSACTION");
            db.Run(sql);
            if (caller)
                db.Run(way == TWay::CallerCommits ? "COMMIT" : "ROLLBACK");
            if (way != TWay::CallerRollsBack)
                db.OracleOnly(c.Oracle ? c.Oracle : c.Engine);
            EXPECT_EQ(db.Tarn("SELECT ID, K, V FROM T"), db.Sqlite("SELECT ID, K, V FROM T"));
            // Read through the indexes, as the next statement would.
            EXPECT_EQ(db.Tarn("SELECT ID FROM T WHERE K >= 0"), db.Sqlite("SELECT ID FROM T WHERE K >= 0"));
            EXPECT_EQ(db.Tarn("SELECT ID FROM T WHERE ID > 200"), db.Sqlite("SELECT ID FROM T WHERE ID > 200"));
            ExpectIndexesHoldTheRecords(db, sql);
        }
}

// Without the key batch the same changes leave the same table, and a later
// change of the kind on it still answers alike.
TEST(TarnSqlPlannerSemiJoin, BatchedChangesAsKeyByKey)
{
    for (const TCase& c : BatchedChanges) {
        TRows outcomes[2];
        for (const bool batch : {true, false}) {
            TJoinDatabases db;
            db.Options.BatchRemovedKeys = batch;
            MakeTables(db);
            db.Run(c.Engine);
            db.Run("DELETE FROM T WHERE K IN (SELECT FID FROM H WHERE HV = 3)");
            outcomes[batch ? 0 : 1] = db.Tarn("SELECT ID, K, V FROM T");
            ExpectIndexesHoldTheRecords(db, c.Engine);
        }
        EXPECT_EQ(outcomes[0], outcomes[1]) << c.Engine;
    }
}

// Only a change whose sub-selects are all read ahead, none over the changed
// table, batches its keys.
TEST(TarnSqlPlannerSemiJoin, PlanBatchesOnlyWithEverySubSelectReadAhead)
{
    TJoinDatabases db;
    MakeTables(db);
    const auto batched = [&](const std::string& sql) {
        return RunForPlan(db.Db.Directory, sql).Text().find("in key order") != std::string::npos;
    };
    EXPECT_TRUE(batched("DELETE FROM T WHERE K IN (SELECT FID FROM H WHERE HV = 2)"));
    EXPECT_TRUE(batched("DELETE FROM T WHERE V NOT IN (SELECT FID FROM H) OR ID < 10"));
    EXPECT_TRUE(batched("UPDATE T SET K = K + 1 WHERE ID IN (SELECT FID FROM H WHERE HV = 3)"));
    EXPECT_FALSE(batched("DELETE FROM T WHERE K IN (SELECT V FROM T WHERE ID < 40)"));
    EXPECT_FALSE(batched("DELETE FROM T WHERE K IN (SELECT FID FROM H WHERE HV IN (SELECT V FROM T WHERE ID < 9))"));
}

} // namespace
} // namespace tarn::test::sqlplanner
