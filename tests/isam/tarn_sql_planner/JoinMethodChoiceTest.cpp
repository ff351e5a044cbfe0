// How a link reaches its inner table (a hash table built once, or the
// index per outer row) is chosen from the tables' counts: the same
// statement takes the same way whether or not the walk's first outer row
// has a partner. Each statement runs over a small table whose first row
// has none and over one whose rows all have one, in every FROM order,
// written with a comma, JOIN ... ON and LEFT JOIN, with and without
// NOJOINOPTIMIZE, against sqlite3, with the plan each takes.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>

namespace tarn::test::sqljoins {
namespace {

// FACT: rows spread over keys 1..60 of D (an index that is not unique);
// DIMA: keys 0..59, so its first row finds nothing in FACT; DIMB: keys
// 1..60, each found fifty times.
class TMethodTables {
public:
    static constexpr int FactRows = 3000;
    static constexpr int Keys = 60;

    TMethodTables()
    {
        const std::string fact = "CREATE TABLE FACT (ID INTEGER, D INTEGER, V INTEGER, PRIMARY KEY (ID))";
        Dbs.Run(fact);
        Dbs.OracleOnly(fact);
        Dbs.Both("CREATE INDEX BYD ON FACT (D)");
        for (const char* dim : {"DIMA", "DIMB"}) {
            const std::string create = std::string("CREATE TABLE ") + dim + " (ID INTEGER, W INTEGER, PRIMARY KEY (ID))";
            Dbs.Run(create);
            Dbs.OracleOnly(create);
        }
        Dbs.Run("START TRANSACTION");
        for (int i = 1; i <= FactRows; ++i)
            Dbs.Both("INSERT INTO FACT VALUES (" + std::to_string(i) + ", " + std::to_string(i % Keys + 1) + ", " +
                     std::to_string(i % 13) + ")");
        for (int i = 0; i < Keys; ++i) {
            Dbs.Both("INSERT INTO DIMA VALUES (" + std::to_string(i) + ", " + std::to_string(i % 20) + ")");
            Dbs.Both("INSERT INTO DIMB VALUES (" + std::to_string(i + 1) + ", " + std::to_string(i % 20) + ")");
        }
        Dbs.Run("COMMIT");
    }

    TJoinDatabases Dbs;
};

class TarnSqlPlannerJoinMethodChoice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Tables = new TMethodTables; }
    static void TearDownTestSuite()
    {
        delete Tables;
        Tables = nullptr;
    }

    // The way FACT is reached in the statement's plan.
    static std::string FactLink(const std::string& sql)
    {
        for (const std::string& table : PlanTables(Tables->Dbs.Db.Directory, sql))
            if (table.starts_with("FACT:"))
                return table.substr(5);
        return "missing";
    }

    static inline TMethodTables* Tables = nullptr;
};

struct TMethodCase {
    const char* Sql; // %s: the small table
    const char* FactLink;
};

// The whole small table finds every FACT row: one hash table costs less
// than an index walk per outer row. Narrowed to a few rows, it finds few,
// and the index serves each. (Driven by FACT, the small table is hashed.)
const TMethodCase Cases[] = {
    {"SELECT COUNT(*), SUM(FACT.V), SUM(S.W) FROM %s S, FACT WHERE FACT.D = S.ID", "hash"},
    {"SELECT COUNT(*), SUM(FACT.V), SUM(S.W) FROM FACT, %s S WHERE FACT.D = S.ID", "hash"},
    {"SELECT COUNT(*), SUM(FACT.V), SUM(S.W) FROM %s S, FACT WHERE FACT.D = S.ID NOJOINOPTIMIZE", "hash"},
    {"SELECT COUNT(*), SUM(FACT.V), SUM(S.W) FROM %s S JOIN FACT ON S.ID = FACT.D", "hash"},
    {"SELECT COUNT(*), SUM(FACT.V), SUM(S.W) FROM %s S JOIN FACT ON S.ID = FACT.D NOJOINOPTIMIZE", "hash"},
    {"SELECT COUNT(*), SUM(FACT.V), COUNT(FACT.ID) FROM %s S LEFT JOIN FACT ON S.ID = FACT.D", "hash"},
    {"SELECT S.ID, COUNT(FACT.ID), SUM(FACT.V) FROM %s S LEFT JOIN FACT ON S.ID = FACT.D GROUP BY S.ID "
     "NOJOINOPTIMIZE",
     "hash"},
    {"SELECT COUNT(*), SUM(FACT.V) FROM %s S, FACT WHERE FACT.D = S.ID AND S.W < 3", "index"},
    {"SELECT COUNT(*), SUM(FACT.V) FROM %s S, FACT WHERE FACT.D = S.ID AND S.W < 3 NOJOINOPTIMIZE", "index"},
    {"SELECT COUNT(*), SUM(FACT.V) FROM %s S JOIN FACT ON S.ID = FACT.D WHERE S.W IN (0, 7)", "index"},
    {"SELECT S.ID, FACT.ID, FACT.V FROM %s S, FACT WHERE FACT.D = S.ID AND S.W = 5", "index"},
};

TEST_F(TarnSqlPlannerJoinMethodChoice, TheSameStatementTakesTheSameWayWhateverItsFirstRowFinds)
{
    for (const TMethodCase& shape : Cases)
        for (const char* small : {"DIMA", "DIMB"}) {
            char statement[300];
            std::snprintf(statement, sizeof statement, shape.Sql, small);
            EXPECT_EQ(FactLink(statement), shape.FactLink) << statement;
            EXPECT_EQ(Tables->Dbs.Tarn(statement), Tables->Dbs.Sqlite(ForSqlite(statement))) << statement;
        }
}

// Driven by the large table, each row finds at most one row of the small
// one through its unique key: the small table is held in a hash table.
TEST_F(TarnSqlPlannerJoinMethodChoice, ALargeDrivingTableHashesTheSmallOne)
{
    for (const char* small : {"DIMA", "DIMB"}) {
        const std::string statement =
            std::string("SELECT COUNT(*), SUM(S.W) FROM FACT, ") + small + " S WHERE FACT.D = S.ID NOJOINOPTIMIZE";
        const std::vector<std::string> plan = PlanTables(Tables->Dbs.Db.Directory, statement);
        ASSERT_EQ(plan.size(), 2u) << statement;
        EXPECT_EQ(plan[0], "FACT:driving") << statement;
        EXPECT_EQ(plan[1], "S:hash") << statement;
        EXPECT_EQ(Tables->Dbs.Tarn(statement), Tables->Dbs.Sqlite(ForSqlite(statement))) << statement;
    }
}

} // namespace
} // namespace tarn::test::sqljoins

namespace tarn::test::sqljoins {
namespace {

// A fact table past what a hash table keeps in the processor's caches
// (300,000 rows, built by doubling) and a dimension of 100 rows. Driven by
// the dimension, the link into the fact table would reach all of it, and
// the walk then holds the whole fact table in a hash table; driven by the
// fact table, only the dimension is held. Whichever way FROM names them,
// and whether the fact table's side of the link is indexed (D), not
// indexed (V), or neither side is (V = W), the fact table drives, with
// the rows of the written order; but where nothing of the fact table is
// read but its indexed key (D), the dimension drives and counts each of
// its rows' facts from the index.
TEST(TarnSqlPlannerJoinLargeTable, TheLargeTableDrivesAndTheSmallOneIsHeld)
{
    TJoinDatabases dbs;
    dbs.Run("CREATE TABLE FACT (ID INTEGER, D INTEGER, V INTEGER, PRIMARY KEY (ID))");
    dbs.Run("CREATE INDEX BYD ON FACT (D)");
    dbs.Run("CREATE TABLE DIM (ID INTEGER, W INTEGER, PRIMARY KEY (ID))");
    dbs.Run("INSERT INTO FACT VALUES (1, 1, 7)");
    dbs.Run("INSERT INTO DIM VALUES (1, 3)");
    for (int n = 1; n < 300000; n *= 2) {
        // D runs through 1..128 as the first rows double, then repeats.
        const std::string d = n < 128 ? "D + " + std::to_string(n) : std::string("D");
        dbs.Run("INSERT INTO FACT SELECT ID + " + std::to_string(n) + ", " + d + ", V * 3 + " + std::to_string(n % 97) +
                " FROM FACT WHERE ID + " + std::to_string(n) + " <= 300000");
        if (n < 100)
            dbs.Run("INSERT INTO DIM SELECT ID + " + std::to_string(n) + ", W + " + std::to_string(3 * n) +
                    " FROM DIM WHERE ID + " + std::to_string(n) + " <= 100");
    }
    ASSERT_EQ(dbs.Tarn("SELECT COUNT(*) FROM FACT"), dbs.Tarn("SELECT 300000 FROM DIM WHERE ID = 1"));
    for (const char* shape : {"SELECT COUNT(*), SUM(S.W) FROM %s WHERE F.D = S.ID",
                              "SELECT COUNT(*), SUM(F.ID) FROM %s WHERE F.V = S.ID",
                              "SELECT COUNT(*), SUM(F.ID) FROM %s WHERE F.V = S.W"}) {
        for (const char* from : {"DIM S, FACT F", "FACT F, DIM S"}) {
            char statement[300];
            std::snprintf(statement, sizeof statement, shape, from);
            const std::vector<std::string> plan = PlanTables(dbs.Db.Directory, statement);
            ASSERT_EQ(plan.size(), 2u) << statement;
            const bool counted = std::strstr(shape, "F.D = S.ID") != nullptr;
            EXPECT_EQ(plan[0], counted ? "S:driving" : "F:driving") << statement;
            EXPECT_EQ(plan[1], counted ? "F:index count" : "S:hash") << statement;
            EXPECT_EQ(dbs.Tarn(statement), dbs.Tarn(std::string(statement) + " NOJOINOPTIMIZE")) << statement;
        }
    }
}

} // namespace
} // namespace tarn::test::sqljoins

namespace tarn::test::sqljoins {
namespace {

// Texts of a table language compare through the language's rules, which
// may hold unlike bytes equal: no hash table can key them, and a link on
// one that no index serves tests the whole inner table for each outer row.
// The choice of the driving table knows it: the large table drives and
// finds the small one's rows through its index, where taking the link as
// a hash table would tie the two ways and let the small table drive,
// testing all of the large one for each of its rows.
TEST(TarnSqlPlannerJoinTextKeys, ALinkNoHashCanKeyIsNotTakenForOne)
{
    TJoinDatabases dbs;
    dbs.Run("CREATE TABLE BIG (ID INTEGER, NAME CHAR(12), PRIMARY KEY (ID) LANGUAGE 'German (Standard)')");
    dbs.OracleOnly("CREATE TABLE BIG (ID INTEGER, NAME CHAR(12), PRIMARY KEY (ID))");
    dbs.Run("CREATE TABLE SMALL (ID INTEGER, NAME CHAR(12), PRIMARY KEY (ID) LANGUAGE 'German (Standard)')");
    dbs.OracleOnly("CREATE TABLE SMALL (ID INTEGER, NAME CHAR(12), PRIMARY KEY (ID))");
    dbs.Run("START TRANSACTION");
    for (int i = 1; i <= 6000; ++i)
        dbs.Both("INSERT INTO BIG VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i % 700) + "')");
    for (int i = 1; i <= 100; ++i)
        dbs.Both("INSERT INTO SMALL VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i * 7) + "')");
    dbs.Run("COMMIT");
    dbs.Both("CREATE INDEX SMALL_NAME ON SMALL (NAME)");
    for (const char* from : {"SMALL JOIN BIG ON SMALL.NAME = BIG.NAME", "BIG JOIN SMALL ON BIG.NAME = SMALL.NAME"}) {
        const std::string statement = std::string("SELECT COUNT(*), SUM(BIG.ID), SUM(SMALL.ID) FROM ") + from;
        const std::vector<std::string> plan = PlanTables(dbs.Db.Directory, statement);
        ASSERT_EQ(plan.size(), 2u) << statement;
        EXPECT_EQ(plan[0], "BIG:driving") << statement;
        EXPECT_EQ(plan[1], "SMALL:index") << statement;
        EXPECT_EQ(dbs.Tarn(statement), dbs.Sqlite(ForSqlite(statement))) << statement;
    }
}

} // namespace
} // namespace tarn::test::sqljoins
