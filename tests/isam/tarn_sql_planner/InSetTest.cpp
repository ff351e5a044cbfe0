// IN and NOT IN over lists and sub-selects, whichever way the plan takes
// them (the values looked up in the outer column's index, the records found
// kept or left out, or each row probed in the set): the rows must be
// sqlite3's. The engine's own rule where NULL meets NULL (a NULL equals a
// NULL) is asked of sqlite3 with IS, through EXISTS.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

using sqljoins::RunForPlan;
using sqljoins::TJoinDatabases;
using sqljoins::TRows;

struct TCase {
    const char* Engine;
    // sqlite3's form where the engine's NULL rule differs from its own;
    // nullptr: the same text.
    const char* Oracle = nullptr;
};

std::string OracleOf(const TCase& c) { return c.Oracle ? c.Oracle : sqljoins::ForSqlite(c.Engine); }

// O: 3,000 rows keyed by ID, K with duplicates and NULLs, both indexed, U
// not; S: the sub-selects' table, with duplicates, values absent from O,
// NULLs and one group (G = 9) no row has.
void MakeTables(TJoinDatabases& db)
{
    db.Both("CREATE TABLE O (ID INTEGER, K INTEGER, U INTEGER, PRIMARY KEY (ID))");
    db.Both("CREATE INDEX O_K ON O (K)");
    for (int i = 1; i <= 3000; ++i)
        db.Both("INSERT INTO O VALUES (" + std::to_string(i) + ", " + (i % 13 == 0 ? "NULL" : std::to_string(i % 97)) +
                ", " + std::to_string(i % 89) + ")");
    db.Both("CREATE TABLE S (V INTEGER, G INTEGER)");
    for (int i = 1; i <= 400; ++i)
        db.Both("INSERT INTO S VALUES (" + (i % 50 == 0 ? std::string("NULL") : std::to_string(i * 7 % 3100 - 20)) +
                ", " + std::to_string(i % 5) + ")");
    db.Both("INSERT INTO S VALUES (35, 1)");
    db.Both("INSERT INTO S VALUES (35, 1)");
}

// Every form over a key, a column with duplicates and NULLs, and one no
// index serves; a set much smaller than the table (looked up) and one as
// large (probed); an empty sub-select; a NULL in the list or the set.
TEST(TarnSqlPlannerInSet, SelectAnswersAsSqlite)
{
    TJoinDatabases db;
    MakeTables(db);
    const TCase cases[] = {
        {"SELECT ID FROM O WHERE ID IN (SELECT V FROM S WHERE G = 1)"},
        {"SELECT ID FROM O WHERE ID NOT IN (SELECT V FROM S WHERE G = 1 AND V IS NOT NULL)"},
        {"SELECT ID FROM O WHERE K IN (SELECT V FROM S WHERE G = 2 AND V IS NOT NULL)"},
        {"SELECT ID FROM O WHERE K NOT IN (SELECT V FROM S WHERE G = 2 AND V IS NOT NULL)",
         "SELECT ID FROM O WHERE NOT EXISTS (SELECT 1 FROM S WHERE G = 2 AND V IS NOT NULL AND V IS O.K)"},
        {"SELECT ID FROM O WHERE K IN (SELECT V FROM S WHERE G = 0)",
         "SELECT ID FROM O WHERE EXISTS (SELECT 1 FROM S WHERE G = 0 AND V IS O.K)"},
        {"SELECT ID FROM O WHERE K NOT IN (SELECT V FROM S WHERE G = 0)",
         "SELECT ID FROM O WHERE NOT EXISTS (SELECT 1 FROM S WHERE G = 0 AND V IS O.K)"},
        {"SELECT ID FROM O WHERE U IN (SELECT V FROM S WHERE G = 3)"},
        {"SELECT ID FROM O WHERE U NOT IN (SELECT V FROM S WHERE G = 3 AND V IS NOT NULL)"},
        // Empty: IN holds for no row, NOT IN for every one.
        {"SELECT ID FROM O WHERE ID IN (SELECT V FROM S WHERE G = 9)"},
        {"SELECT ID FROM O WHERE K NOT IN (SELECT V FROM S WHERE G = 9)"},
        // As many values as rows: probed row by row.
        {"SELECT ID FROM O WHERE ID IN (SELECT ID FROM O WHERE U < 80)",
         "SELECT ID FROM O AS X WHERE EXISTS (SELECT 1 FROM O WHERE U < 80 AND ID IS X.ID)"},
        {"SELECT ID FROM O WHERE ID NOT IN (SELECT ID FROM O WHERE U < 80)",
         "SELECT ID FROM O AS X WHERE NOT EXISTS (SELECT 1 FROM O WHERE U < 80 AND ID IS X.ID)"},
        // Beside other conditions, served and not.
        {"SELECT ID FROM O WHERE ID IN (SELECT V FROM S WHERE G < 3) AND U > 40 AND K < 50"},
        {"SELECT ID FROM O WHERE K NOT IN (SELECT V FROM S WHERE G < 3 AND V IS NOT NULL) AND ID < 500",
         "SELECT ID FROM O WHERE NOT EXISTS (SELECT 1 FROM S WHERE G < 3 AND V IS NOT NULL AND V IS O.K) AND ID < 500"},
        {"SELECT ID FROM O WHERE ID IN (SELECT V FROM S WHERE G = 1) OR U = 3"},
        {"SELECT COUNT(*), SUM(U) FROM O WHERE ID IN (SELECT V FROM S)",
         "SELECT COUNT(*), SUM(U) FROM O WHERE EXISTS (SELECT 1 FROM S WHERE V IS O.ID)"},
        {"SELECT COUNT(*) FROM O WHERE ID NOT IN (SELECT V FROM S WHERE V IS NOT NULL)"},
        // Lists: duplicates, NULLs, values absent, unsorted, served and not.
        {"SELECT ID FROM O WHERE ID IN (2900, 5, 17, 5, 4000, -3, 1500, 17)"},
        {"SELECT ID FROM O WHERE K IN (96, 3, 3, 50, NULL, 0)",
         "SELECT ID FROM O WHERE K IN (96, 3, 50, 0) OR K IS NULL"},
        {"SELECT ID FROM O WHERE K NOT IN (96, 3, 3, 50, NULL, 0)",
         "SELECT ID FROM O WHERE K NOT IN (96, 3, 50, 0) AND K IS NOT NULL"},
        {"SELECT ID FROM O WHERE K NOT IN (96, 3, 50, 0)",
         "SELECT ID FROM O WHERE K NOT IN (96, 3, 50, 0) OR K IS NULL"},
        {"SELECT ID FROM O WHERE U IN (88, 1, 1, 44, 7000)"},
        // Under OR each row is decided on its own, NULLs on both sides.
        {"SELECT ID FROM O WHERE K IN (96, 3, NULL, 50) OR U = 3",
         "SELECT ID FROM O WHERE K IN (96, 3, 50) OR K IS NULL OR U = 3"},
        {"SELECT ID FROM O WHERE K NOT IN (96, 3, NULL, 50) OR U = 3",
         "SELECT ID FROM O WHERE (K NOT IN (96, 3, 50) AND K IS NOT NULL) OR U = 3"},
        {"SELECT ID FROM O WHERE K NOT IN (96, 3, 50) OR U = 3",
         "SELECT ID FROM O WHERE K NOT IN (96, 3, 50) OR K IS NULL OR U = 3"},
        {"SELECT ID FROM O WHERE K IN (SELECT V FROM S WHERE G = 0) OR U = 3",
         "SELECT ID FROM O WHERE EXISTS (SELECT 1 FROM S WHERE G = 0 AND V IS O.K) OR U = 3"},
        {"SELECT ID FROM O WHERE U NOT IN (88, 1, 44) AND K IN (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(db.Tarn(c.Engine), db.Sqlite(OracleOf(c))) << c.Engine;
}

// UPDATE and DELETE through each form leave the table as sqlite3's; the
// rows changed are re-tested against the condition as they change.
TEST(TarnSqlPlannerInSet, ChangesAsSqlite)
{
    const TCase changes[] = {
        {"UPDATE O SET U = U + 1000 WHERE ID IN (SELECT V FROM S WHERE G = 1)"},
        {"UPDATE O SET K = K + 1 WHERE K IN (SELECT V FROM S WHERE G = 2 AND V IS NOT NULL)"},
        {"UPDATE O SET ID = ID + 10000 WHERE ID IN (SELECT V FROM S WHERE G = 3)"},
        {"UPDATE O SET U = 0 WHERE K NOT IN (SELECT V FROM S WHERE G = 4)",
         "UPDATE O SET U = 0 WHERE NOT EXISTS (SELECT 1 FROM S WHERE G = 4 AND V IS O.K)"},
        {"UPDATE O SET U = 7 WHERE ID IN (11, 12, 13, 4000, 12)"},
        {"DELETE FROM O WHERE K IN (SELECT V FROM S WHERE G = 4 AND V IS NOT NULL)"},
        {"DELETE FROM O WHERE ID NOT IN (SELECT V FROM S WHERE V IS NOT NULL) AND U < 30"},
        {"DELETE FROM O WHERE ID IN (SELECT V FROM S WHERE G = 9)"},
        {"DELETE FROM O WHERE K IN (5, NULL, 7)", "DELETE FROM O WHERE K IN (5, 7) OR K IS NULL"},
        {"DELETE FROM O WHERE U NOT IN (SELECT V FROM S WHERE V IS NOT NULL)"},
    };
    TJoinDatabases db;
    MakeTables(db);
    for (const TCase& c : changes) {
        db.Run(c.Engine);
        db.OracleOnly(OracleOf(c));
        EXPECT_EQ(db.Tarn("SELECT ID, K, U FROM O"), db.Sqlite("SELECT ID, K, U FROM O")) << c.Engine;
    }
}

// Whole numbers of every width against each other, with values beyond the
// outer column's range on the set's side: such a value equals no row.
TEST(TarnSqlPlannerInSet, WholeNumberTypesAgainstEachOther)
{
    const char* types[] = {"SMALLINT", "WORD", "INTEGER", "LARGEINT"};
    const char* values[] = {"0", "1", "7", "300", "-5", "32767", "-32768", "65535", "70000", "-70000",
                            "2147483647", "5000000000", "-5000000000"};
    for (const char* outer : types)
        for (const char* inner : types) {
            TJoinDatabases db;
            db.Run(std::string("CREATE TABLE A (ID INTEGER, X ") + outer + ", PRIMARY KEY (ID))");
            db.OracleOnly("CREATE TABLE A (ID INTEGER, X INTEGER, PRIMARY KEY (ID))");
            db.Both("CREATE INDEX A_X ON A (X)");
            db.Run(std::string("CREATE TABLE B (Y ") + inner + ")");
            db.OracleOnly("CREATE TABLE B (Y INTEGER)");
            const std::string outerType = outer, innerType = inner;
            const auto fits = [](const std::string& type, long long value) {
                if (type == "SMALLINT")
                    return value >= -32768 && value <= 32767;
                if (type == "WORD")
                    return value >= 0 && value <= 65535;
                if (type == "INTEGER")
                    return value >= -2147483648LL && value <= 2147483647LL;
                return true;
            };
            int id = 0;
            for (int i = 0; i < 300; ++i)
                db.Both("INSERT INTO A VALUES (" + std::to_string(++id) + ", " + std::to_string(i * 3) + ")");
            for (const char* value : values) {
                if (fits(outerType, std::stoll(value)))
                    db.Both("INSERT INTO A VALUES (" + std::to_string(++id) + ", " + value + ")");
                if (fits(innerType, std::stoll(value)))
                    db.Both(std::string("INSERT INTO B VALUES (") + value + ")");
            }
            const std::string context = std::string(outer) + " IN " + inner;
            for (const char* sql : {"SELECT ID FROM A WHERE X IN (SELECT Y FROM B)",
                                    "SELECT ID FROM A WHERE X NOT IN (SELECT Y FROM B)",
                                    "SELECT ID FROM A WHERE X IN (SELECT Y FROM B WHERE Y > 100)"})
                EXPECT_EQ(db.Tarn(sql), db.Sqlite(sql)) << context << ": " << sql;
        }
}

// Texts under a table language: a value finds what the collation's "="
// finds, in a list and through a sub-select, looked up in the index and
// probed row by row alike; so do dates.
TEST(TarnSqlPlannerInSet, CollatedTextsAndDates)
{
    TJoinDatabases db;
    db.Run("CREATE TABLE C (ID INTEGER, NAME CHAR(12), DAY DATE, LANGUAGE 'German (Standard)')");
    db.OracleOnly("CREATE TABLE C (ID INTEGER, NAME TEXT, DAY TEXT)");
    db.Run("CREATE TABLE W (NAME CHAR(12), DAY DATE, GRP INTEGER, LANGUAGE 'German (Standard)')");
    db.OracleOnly("CREATE TABLE W (NAME TEXT, DAY TEXT, GRP INTEGER)");
    const std::vector<std::string> names = {"Apfel", "Birne", "Öl", "Zebra", "Mühle", "Ähre"};
    for (int i = 1; i <= 600; ++i) {
        const int day = 1 + i % 28;
        db.Both("INSERT INTO C VALUES (" + std::to_string(i) + ", '" + names[i % names.size()] +
                std::to_string(i % 11) + "', '2021-02-" + (day < 10 ? "0" : "") + std::to_string(day) + "')");
    }
    db.Both("INSERT INTO C VALUES (601, NULL, NULL)");
    db.Both("CREATE INDEX C_NAME ON C (NAME)");
    db.Both("CREATE INDEX C_DAY ON C (DAY)");
    for (const char* row : {"'Öl3', '2021-02-03', 1", "'Öl3', '2021-02-03', 1", "'Apfel7', '2021-02-17', 1",
                            "'Zebra0', '2021-02-28', 2", "'nichts', '2020-01-01', 2", "'Ähre5', '2021-02-05', 2"})
        db.Both(std::string("INSERT INTO W VALUES (") + row + ")");
    const TCase cases[] = {
        {"SELECT ID FROM C WHERE NAME IN (SELECT NAME FROM W WHERE GRP = 1)"},
        {"SELECT ID FROM C WHERE NAME NOT IN (SELECT NAME FROM W WHERE GRP = 2)",
         "SELECT ID FROM C WHERE NOT EXISTS (SELECT 1 FROM W WHERE GRP = 2 AND W.NAME IS C.NAME)"},
        {"SELECT ID FROM C WHERE NAME IN ('Zebra0', 'Mühle4', 'Öl3', 'Öl3', 'fehlt')"},
        {"SELECT ID FROM C WHERE NAME NOT IN ('Zebra0', 'Mühle4', 'Öl3') AND ID < 100"},
        {"SELECT ID FROM C WHERE DAY IN (SELECT DAY FROM W WHERE GRP = 1)"},
        {"SELECT ID FROM C WHERE DAY NOT IN (SELECT DAY FROM W)",
         "SELECT ID FROM C WHERE NOT EXISTS (SELECT 1 FROM W WHERE W.DAY IS C.DAY)"},
        {"SELECT ID FROM C WHERE DAY IN ('2021-02-03', '2021-02-28', '2019-12-31')"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(db.Tarn(c.Engine), db.Sqlite(OracleOf(c))) << c.Engine;
    db.Run("DELETE FROM C WHERE DAY IN (SELECT DAY FROM W WHERE GRP = 2)");
    db.OracleOnly("DELETE FROM C WHERE DAY IN (SELECT DAY FROM W WHERE GRP = 2)");
    EXPECT_EQ(db.Tarn("SELECT ID FROM C"), db.Sqlite("SELECT ID FROM C"));
}

// Lists and sets long enough that their keys span many leaves of a
// three-level index, ascending and descending, so the one walk over them
// moves between pages and up and down the tree as a look-up per value would.
TEST(TarnSqlPlannerInSet, LongListsOverDeepIndexes)
{
    TJoinDatabases db;
    db.Both("CREATE TABLE L (ID INTEGER, T CHAR(120), N INTEGER)");
    for (int i = 1; i <= 4000; ++i)
        db.Both("INSERT INTO L VALUES (" + std::to_string(i) + ", 'key" + std::to_string(100000 + i * 37 % 4001) +
                "', " + std::to_string(i % 700) + ")");
    db.Both("CREATE INDEX L_T ON L (T)");
    db.Run("CREATE DESC INDEX L_N ON L (N)");
    db.OracleOnly("CREATE INDEX L_N ON L (N)");
    db.Both("CREATE TABLE P (T CHAR(120), N INTEGER)");
    for (int i = 0; i < 900; ++i)
        db.Both("INSERT INTO P VALUES ('key" + std::to_string(100000 + i * 13 % 4500) + "', " +
                std::to_string(i * 11 % 800) + ")");
    std::string texts, numbers;
    for (int i = 0; i < 300; ++i) {
        texts += (i ? ", 'key" : "'key") + std::to_string(100000 + (i * 97) % 4200) + "'";
        numbers += (i ? ", " : "") + std::to_string((i * 53) % 760);
    }
    for (const std::string& sql : std::vector<std::string>{
             "SELECT ID FROM L WHERE T IN (SELECT T FROM P)", "SELECT ID FROM L WHERE T NOT IN (SELECT T FROM P)",
          "SELECT ID FROM L WHERE N IN (SELECT N FROM P WHERE N < 400)",
          "SELECT ID FROM L WHERE N NOT IN (SELECT N FROM P)", "SELECT ID FROM L WHERE T IN (" + texts + ")",
          "SELECT ID FROM L WHERE N IN (" + numbers + ")", "SELECT ID FROM L WHERE N NOT IN (" + numbers + ")"})
        EXPECT_EQ(db.Tarn(sql), db.Sqlite(sql)) << sql.substr(0, 80);
}

// The plan names the way each IN (SELECT ...) took.
TEST(TarnSqlPlannerInSet, PlanNamesTheWay)
{
    TJoinDatabases db;
    MakeTables(db);
    const auto planOf = [&](const std::string& sql) { return RunForPlan(db.Db.Directory, sql).Text(); };
    struct TExpected {
        const char* Sql;
        const char* Way;
    } const cases[] = {
        {"SELECT ID FROM O WHERE ID IN (SELECT V FROM S WHERE G = 1)", "sub-select O: semi-join through index primary"},
        {"SELECT ID FROM O WHERE K NOT IN (SELECT V FROM S)", "sub-select O: anti-join through index O_K"},
        {"DELETE FROM O WHERE K IN (SELECT V FROM S WHERE G = 2)", "sub-select O: semi-join through index O_K"},
        {"UPDATE O SET U = 1 WHERE ID NOT IN (SELECT V FROM S WHERE G = 3)",
         "sub-select O: anti-join through index primary"},
        // No index on U; as many values as rows; under OR; an empty set.
        {"SELECT ID FROM O WHERE U IN (SELECT V FROM S)", "sub-select O: set probe"},
        {"SELECT ID FROM O WHERE ID IN (SELECT ID FROM O)", "sub-select O: set probe"},
        {"SELECT ID FROM O WHERE ID IN (SELECT V FROM S) OR U = 3", "sub-select O: set probe"},
        {"SELECT ID FROM O WHERE ID IN (SELECT V FROM S WHERE G = 9)", "sub-select O: set probe"},
    };
    for (const TExpected& c : cases) {
        const std::string plan = planOf(c.Sql);
        EXPECT_NE(plan.find(c.Way), std::string::npos) << c.Sql << "\n" << plan;
    }
}

} // namespace
} // namespace tarn::test::sqlplanner
