// How a link reaches its inner table (a hash table built once, or the
// index per outer row) is chosen from the tables' counts: the same
// statement takes the same way whether or not the walk's first outer row
// has a partner. Each statement runs over a small table whose first row
// has none and over one whose rows all have one, in every FROM order,
// written with a comma, JOIN ... ON and LEFT JOIN, with and without
// NOJOINOPTIMIZE, against sqlite3, with the plan each takes.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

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
