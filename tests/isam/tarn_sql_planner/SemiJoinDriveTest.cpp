// IN and NOT IN driven from the set's values through an index, against
// sqlite3: over sub-selects and lists, in SELECT, UPDATE and DELETE, with
// NULLs on both sides, duplicates, an empty set and a set larger than the
// table, through a unique and a non-unique index and over texts of a table
// with a language. The engine's "=" holds for NULL against NULL, so where a
// NULL can meet a NULL sqlite3 is asked the same question with IS.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

using sqljoins::RunForPlan;
using sqljoins::TJoinDatabases;
using sqljoins::TRows;

// U: 300 rows, ID unique (the primary key), K through a non-unique index
// with duplicates and NULLs, V unindexed. S: the sub-selects' values, with
// duplicates, NULLs, values absent from U and beyond it. B: more values than
// U has rows. E: no rows.
void MakeTables(TJoinDatabases& db)
{
    db.Run("CREATE TABLE U (ID INTEGER, K INTEGER, V INTEGER, PRIMARY KEY (ID))");
    db.OracleOnly("CREATE TABLE U (ID INTEGER PRIMARY KEY, K INTEGER, V INTEGER)");
    db.Both("CREATE INDEX UK ON U (K)");
    for (int i = 1; i <= 300; ++i)
        db.Both("INSERT INTO U VALUES (" + std::to_string(i) + ", " +
                (i % 13 == 0 ? std::string("NULL") : std::to_string(i % 40)) + ", " + std::to_string(i * 7 % 100) +
                ")");
    db.Both("CREATE TABLE S (FID INTEGER, HV INTEGER)");
    for (const char* row : {"3, 1", "3, 1", "17, 1", "250, 1", "9999, 1", "7, 2", "8, 2", "8, 2", "39, 2", "-5, 3",
                            "NULL, 4", "12, 4", "26, 4", "299, 5", "300, 5", "1, 5"})
        db.Both(std::string("INSERT INTO S VALUES (") + row + ")");
    db.Both("CREATE TABLE B (X INTEGER)");
    for (int i = -20; i <= 1200; i += 2)
        db.Both("INSERT INTO B VALUES (" + std::to_string(i) + ")");
    db.Both("CREATE TABLE E (X INTEGER)");
}

struct TCase {
    const char* Engine;
    // sqlite3's form where a NULL meets a NULL; nullptr: the same text.
    const char* Oracle = nullptr;
};

const TCase SelectCases[] = {
    // Sub-selects through the unique index.
    {"SELECT ID, V FROM U WHERE ID IN (SELECT FID FROM S WHERE HV = 1)"},
    {"SELECT ID, V FROM U WHERE ID IN (SELECT FID FROM S WHERE HV = 5)"},
    {"SELECT ID, V FROM U WHERE ID IN (SELECT X FROM E)"},
    {"SELECT ID, V FROM U WHERE ID NOT IN (SELECT X FROM E)"},
    {"SELECT ID, V FROM U WHERE ID IN (SELECT X FROM B)"},
    {"SELECT ID, V FROM U WHERE ID NOT IN (SELECT X FROM B)"},
    {"SELECT ID, V FROM U WHERE ID NOT IN (SELECT FID FROM S WHERE HV < 4)"},
    {"SELECT ID, V FROM U WHERE ID NOT IN (SELECT FID FROM S)",
     "SELECT ID, V FROM U WHERE NOT EXISTS (SELECT 1 FROM S WHERE FID IS U.ID)"},
    // Through the non-unique index, NULLs on both sides.
    {"SELECT ID, V FROM U WHERE K IN (SELECT FID FROM S WHERE HV = 2)"},
    {"SELECT ID, V FROM U WHERE K IN (SELECT FID FROM S WHERE HV = 4)",
     "SELECT ID, V FROM U WHERE EXISTS (SELECT 1 FROM S WHERE HV = 4 AND FID IS U.K)"},
    {"SELECT ID, V FROM U WHERE K NOT IN (SELECT FID FROM S WHERE HV = 4)",
     "SELECT ID, V FROM U WHERE NOT EXISTS (SELECT 1 FROM S WHERE HV = 4 AND FID IS U.K)"},
    {"SELECT ID, V FROM U WHERE K NOT IN (SELECT FID FROM S WHERE HV = 2)",
     "SELECT ID, V FROM U WHERE NOT EXISTS (SELECT 1 FROM S WHERE HV = 2 AND FID IS U.K)"},
    {"SELECT ID, V FROM U WHERE K IN (SELECT X FROM B)"},
    {"SELECT ID, V FROM U WHERE K IN (SELECT X FROM E)"},
    // Unindexed column, and the IN beside other conditions.
    {"SELECT ID FROM U WHERE V IN (SELECT FID FROM S)",
     "SELECT ID FROM U WHERE EXISTS (SELECT 1 FROM S WHERE FID IS U.V)"},
    {"SELECT ID, V FROM U WHERE ID IN (SELECT FID FROM S) AND V > 30 AND K < 30"},
    {"SELECT ID, V FROM U WHERE ID IN (SELECT FID FROM S WHERE HV < 3) OR V = 7"},
    {"SELECT COUNT(*), SUM(V) FROM U WHERE ID IN (SELECT FID FROM S WHERE HV <> 3)"},
    {"SELECT COUNT(*), SUM(V) FROM U WHERE K IN (SELECT FID FROM S WHERE HV <> 3)",
     "SELECT COUNT(*), SUM(V) FROM U WHERE EXISTS (SELECT 1 FROM S WHERE HV <> 3 AND FID IS U.K)"},
    // Lists of constants.
    {"SELECT ID, V FROM U WHERE ID IN (3, 3, 17, 250, 9999, -5)"},
    {"SELECT ID, V FROM U WHERE ID NOT IN (3, 17, 250, 9999)"},
    {"SELECT ID, V FROM U WHERE K IN (8, 8, 39, 12)"},
    {"SELECT ID, V FROM U WHERE K IN (8, NULL)", "SELECT ID, V FROM U WHERE K IS 8 OR K IS NULL"},
    {"SELECT ID, V FROM U WHERE K NOT IN (8, NULL)", "SELECT ID, V FROM U WHERE NOT (K IS 8 OR K IS NULL)"},
    {"SELECT ID, V FROM U WHERE K NOT IN (1, 2, 3, 4, 5)",
     "SELECT ID, V FROM U WHERE K IS NULL OR K NOT IN (1, 2, 3, 4, 5)"},
    {"SELECT COUNT(*) FROM U WHERE V IN (0, 7, 14, 98)"},
};

TEST(TarnSqlPlannerSemiJoinDrive, SelectAnswersAsSqlite)
{
    TJoinDatabases db;
    MakeTables(db);
    for (const TCase& c : SelectCases)
        EXPECT_EQ(db.Tarn(c.Engine), db.Sqlite(c.Oracle ? c.Oracle : c.Engine)) << c.Engine;
}

// Each change starts from U's first rows, so one case's outcome does not
// hide the next.
TEST(TarnSqlPlannerSemiJoinDrive, ChangesAsSqlite)
{
    const TCase changes[] = {
        {"UPDATE U SET V = V + 1000 WHERE ID IN (SELECT FID FROM S WHERE HV = 1)"},
        {"UPDATE U SET V = V + 1000 WHERE ID IN (SELECT X FROM B)"},
        {"UPDATE U SET V = 0 WHERE ID IN (SELECT X FROM E)"},
        {"UPDATE U SET V = 0 WHERE ID NOT IN (SELECT FID FROM S WHERE HV < 4)"},
        // The column the IN tests changes: every row changes once, though its
        // new value may be in the set too.
        {"UPDATE U SET K = K + 1 WHERE K IN (SELECT FID FROM S WHERE HV = 2)"},
        {"UPDATE U SET K = K - 1 WHERE K IN (7, 8, 9, 10)"},
        {"UPDATE U SET K = NULL WHERE K IN (SELECT FID FROM S WHERE HV = 4)",
         "UPDATE U SET K = NULL WHERE EXISTS (SELECT 1 FROM S WHERE HV = 4 AND FID IS U.K)"},
        // The key the walk follows changes, into and out of the set.
        {"UPDATE U SET ID = ID + 500 WHERE ID IN (SELECT FID FROM S WHERE HV = 2)"},
        {"UPDATE U SET ID = ID + 1000 WHERE ID IN (SELECT X FROM B) AND V < 20"},
        {"UPDATE U SET ID = -ID WHERE ID IN (3, 17, 250, 299, 300)"},
        {"UPDATE U SET V = V + 1 WHERE K NOT IN (SELECT FID FROM S WHERE HV = 4)",
         "UPDATE U SET V = V + 1 WHERE NOT EXISTS (SELECT 1 FROM S WHERE HV = 4 AND FID IS U.K)"},
        {"DELETE FROM U WHERE ID IN (SELECT FID FROM S WHERE HV < 3)"},
        {"DELETE FROM U WHERE K IN (SELECT FID FROM S WHERE HV = 2)"},
        {"DELETE FROM U WHERE K IN (SELECT FID FROM S WHERE HV = 4)",
         "DELETE FROM U WHERE EXISTS (SELECT 1 FROM S WHERE HV = 4 AND FID IS U.K)"},
        {"DELETE FROM U WHERE K NOT IN (SELECT FID FROM S WHERE HV = 4)",
         "DELETE FROM U WHERE NOT EXISTS (SELECT 1 FROM S WHERE HV = 4 AND FID IS U.K)"},
        {"DELETE FROM U WHERE ID IN (SELECT X FROM B)"},
        {"DELETE FROM U WHERE ID IN (SELECT X FROM E)"},
        {"DELETE FROM U WHERE ID NOT IN (SELECT X FROM B)"},
        {"DELETE FROM U WHERE K IN (3, 3, 39, NULL)",
         "DELETE FROM U WHERE K IS 3 OR K IS 39 OR K IS NULL"},
        {"DELETE FROM U WHERE ID NOT IN (1, 2, 3, 100)"},
        {"DELETE FROM U WHERE ID IN (SELECT FID FROM S) AND V > 40"},
    };
    for (const TCase& c : changes) {
        TJoinDatabases db;
        MakeTables(db);
        db.Run(c.Engine);
        db.OracleOnly(c.Oracle ? c.Oracle : c.Engine);
        EXPECT_EQ(db.Tarn("SELECT ID, K, V FROM U"), db.Sqlite("SELECT ID, K, V FROM U")) << c.Engine;
    }
}

// Random sets over random data (a fixed seed): each IN or NOT IN, over a
// sub-select or a list, in a SELECT, an UPDATE and a DELETE.
TEST(TarnSqlPlannerSemiJoinDrive, RandomSetsAsSqlite)
{
    std::mt19937 random(116);
    const auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
    TJoinDatabases db;
    MakeTables(db);
    db.Both("CREATE TABLE R (ID INTEGER, K INTEGER, V INTEGER)");
    db.Both("CREATE INDEX RK ON R (K)");
    db.Both("CREATE INDEX RID ON R (ID)");
    // Each pick in a statement of its own: the order in which the operands
    // of one expression are evaluated is not defined, the seed's sequence is.
    for (int i = 1; i <= 400; ++i) {
        const std::string k = pick(10) == 0 ? std::string("NULL") : std::to_string(pick(60));
        const std::string v = std::to_string(pick(90));
        db.Both("INSERT INTO R VALUES (" + std::to_string(i) + ", " + k + ", " + v + ")");
    }
    db.Both("CREATE TABLE Q (X INTEGER, G INTEGER)");
    for (int i = 0; i < 120; ++i) {
        const std::string x = pick(12) == 0 ? std::string("NULL") : std::to_string(pick(70) - 5);
        const std::string g = std::to_string(pick(8));
        db.Both("INSERT INTO Q VALUES (" + x + ", " + g + ")");
    }
    for (int round = 0; round < 60; ++round) {
        const std::string column = pick(2) == 0 ? "K" : "ID";
        const bool negated = pick(3) == 0;
        const bool list = pick(2) == 0;
        std::string engine;
        std::string oracle;
        if (list) {
            std::string items;
            std::string tests;
            const int count = 1 + pick(12);
            for (int i = 0; i < count; ++i) {
                const std::string item = pick(15) == 0 ? "NULL" : std::to_string(pick(70) - 5);
                items += (i ? ", " : "") + item;
                tests += (i ? " OR " : "") + column + " IS " + item;
            }
            engine = column + (negated ? " NOT IN (" : " IN (") + items + ")";
            oracle = (negated ? "NOT (" : "(") + tests + ")";
        } else {
            const std::string comparison = pick(2) ? "<" : "=";
            const std::string where = "G " + comparison + " " + std::to_string(pick(9));
            engine = column + (negated ? " NOT IN " : " IN ") + "(SELECT X FROM Q WHERE " + where + ")";
            oracle = std::string(negated ? "NOT " : "") + "EXISTS (SELECT 1 FROM Q WHERE " + where + " AND X IS R." +
                     column + ")";
        }
        ASSERT_EQ(db.Tarn("SELECT ID, K, V FROM R WHERE " + engine),
                  db.Sqlite("SELECT ID, K, V FROM R WHERE " + oracle))
            << engine;
        switch (pick(3)) {
        case 0:
            db.Run("UPDATE R SET V = V + 1 WHERE " + engine);
            db.OracleOnly("UPDATE R SET V = V + 1 WHERE " + oracle);
            break;
        case 1:
            db.Run("UPDATE R SET " + column + " = " + column + " + 3 WHERE " + engine);
            db.OracleOnly("UPDATE R SET " + column + " = " + column + " + 3 WHERE " + oracle);
            break;
        default:
            // Deletes stay rare, or the table would soon be empty.
            if (pick(4) == 0) {
                db.Run("DELETE FROM R WHERE " + engine);
                db.OracleOnly("DELETE FROM R WHERE " + oracle);
            }
        }
        ASSERT_EQ(db.Tarn("SELECT ID, K, V FROM R"), db.Sqlite("SELECT ID, K, V FROM R")) << "after " << engine;
    }
}

// Deletes that leave no rows leave the indexes without a root page: the
// look-ups of a set's keys find nothing there rather than a damaged index.
TEST(TarnSqlPlannerSemiJoinDrive, EmptiedTableAsSqlite)
{
    const TCase cases[] = {
        {"SELECT ID, V FROM U WHERE K IN (3, 8, 39)"},
        {"SELECT ID, V FROM U WHERE ID IN (3, 17, 250)"},
        {"SELECT ID, V FROM U WHERE K NOT IN (3, 8, 39)"},
        {"SELECT ID, V FROM U WHERE K IN (SELECT FID FROM S WHERE HV = 2)"},
        {"SELECT ID, V FROM U WHERE ID NOT IN (SELECT FID FROM S WHERE HV < 4)"},
        {"SELECT COUNT(*) FROM U WHERE ID IN (SELECT FID FROM S WHERE HV = 1)"},
        {"UPDATE U SET V = 1 WHERE K IN (3, 8, 39)"},
        {"UPDATE U SET K = 2 WHERE K IN (SELECT FID FROM S WHERE HV = 2)"},
        {"DELETE FROM U WHERE ID IN (3, 17, 250)"},
        {"DELETE FROM U WHERE K IN (SELECT FID FROM S WHERE HV = 2)"},
    };
    TJoinDatabases db;
    MakeTables(db);
    db.Both("DELETE FROM U");
    for (const TCase& c : cases) {
        EXPECT_EQ(db.Tarn(c.Engine), db.Sqlite(c.Engine)) << c.Engine;
        EXPECT_EQ(db.Tarn("SELECT ID FROM U"), TRows{}) << c.Engine;
    }
}

// Texts under a table's language, through a unique and a non-unique index:
// the values are looked up in the collation's order and find what the
// evaluator's "=" finds.
TEST(TarnSqlPlannerSemiJoinDrive, CollatedTextKeysAsSqlite)
{
    TJoinDatabases db;
    db.Run("CREATE TABLE N (ID INTEGER, NAME CHAR(12), TAG CHAR(12), LANGUAGE 'German (Standard)')");
    db.OracleOnly("CREATE TABLE N (ID INTEGER, NAME TEXT, TAG TEXT)");
    db.Run("CREATE TABLE W (NAME CHAR(12), GRP INTEGER, LANGUAGE 'German (Standard)')");
    db.OracleOnly("CREATE TABLE W (NAME TEXT, GRP INTEGER)");
    const std::vector<std::string> names = {"Apfel", "Äpfel", "Zebra", "Öl", "Ol", "Mühle", "Muehle", "Birne"};
    for (int i = 1; i <= 200; ++i)
        db.Both("INSERT INTO N VALUES (" + std::to_string(i) + ", '" + names[i % names.size()] + std::to_string(i) +
                "', " + (i % 11 == 0 ? std::string("NULL") : "'" + names[i % names.size()] + "'") + ")");
    db.Both("CREATE UNIQUE INDEX N_NAME ON N (NAME)");
    db.Both("CREATE INDEX N_TAG ON N (TAG)");
    for (const char* row : {"'Äpfel1', 1", "'Äpfel1', 1", "'Zebra2', 1", "'Öl3', 1", "'nichts', 1", "'Äpfel', 2",
                            "'Öl', 2", "'Öl', 2", "'Muehle', 2", "NULL, 3", "'Birne', 3"})
        db.Both(std::string("INSERT INTO W VALUES (") + row + ")");
    const TCase cases[] = {
        {"SELECT ID FROM N WHERE NAME IN (SELECT NAME FROM W WHERE GRP = 1)"},
        {"SELECT ID FROM N WHERE NAME NOT IN (SELECT NAME FROM W WHERE GRP = 1)"},
        {"SELECT ID FROM N WHERE TAG IN (SELECT NAME FROM W WHERE GRP = 2)"},
        {"SELECT ID FROM N WHERE TAG IN (SELECT NAME FROM W WHERE GRP = 3)",
         "SELECT ID FROM N WHERE EXISTS (SELECT 1 FROM W WHERE GRP = 3 AND W.NAME IS N.TAG)"},
        {"SELECT ID FROM N WHERE TAG NOT IN (SELECT NAME FROM W WHERE GRP = 3)",
         "SELECT ID FROM N WHERE NOT EXISTS (SELECT 1 FROM W WHERE GRP = 3 AND W.NAME IS N.TAG)"},
        {"SELECT ID FROM N WHERE TAG IN ('Öl', 'Birne', 'Birne')"},
        {"SELECT ID FROM N WHERE NAME IN ('Zebra2', 'Öl3', 'Apfel8', 'keins')"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(db.Tarn(c.Engine), db.Sqlite(c.Oracle ? c.Oracle : c.Engine)) << c.Engine;
    db.Both("UPDATE N SET TAG = 'Birne' WHERE TAG IN (SELECT NAME FROM W WHERE GRP = 2)");
    EXPECT_EQ(db.Tarn("SELECT ID FROM N WHERE TAG = 'Birne'"), db.Sqlite("SELECT ID FROM N WHERE TAG = 'Birne'"));
    db.Both("DELETE FROM N WHERE NAME IN (SELECT NAME FROM W WHERE GRP = 1)");
    EXPECT_EQ(db.Tarn("SELECT ID FROM N"), db.Sqlite("SELECT ID FROM N"));
}

// The plan names the way each IN took, through which index.
TEST(TarnSqlPlannerSemiJoinDrive, PlanNamesTheWay)
{
    TJoinDatabases db;
    MakeTables(db);
    struct TExpected {
        const char* Sql;
        const char* Way;
    } const cases[] = {
        {"SELECT ID FROM U WHERE ID IN (SELECT FID FROM S WHERE HV = 1)", "sub-select U: semi-join through index primary"},
        {"UPDATE U SET V = 1 WHERE ID IN (SELECT FID FROM S WHERE HV = 1)",
         "sub-select U: semi-join through index primary"},
        {"DELETE FROM U WHERE K IN (SELECT FID FROM S WHERE HV = 2)", "sub-select U: semi-join through index UK"},
        {"SELECT ID FROM U WHERE K NOT IN (SELECT FID FROM S WHERE HV = 2)",
         "sub-select U: anti-join through index UK"},
        // More values than the table has rows: the walk probes the set.
        {"SELECT ID FROM U WHERE ID IN (SELECT X FROM B)", "sub-select U: set probe"},
        {"SELECT ID FROM U WHERE V IN (SELECT FID FROM S)", "sub-select U: set probe"},
    };
    for (const TExpected& c : cases) {
        const std::string plan = RunForPlan(db.Db.Directory, c.Sql).Text();
        EXPECT_NE(plan.find(c.Way), std::string::npos) << c.Sql << "\n" << plan;
    }
}

} // namespace
} // namespace tarn::test::sqlplanner
