// The choice of the table that drives a join and of the way each link
// reaches its table, against sqlite3's rows: inner joins of three and four
// tables in every FROM order, with and without NOJOINOPTIMIZE, and a table
// of outer joins keeping the rows without a partner, over tables holding
// NULL keys, duplicate keys, a primary key and an empty table. The
// engine's equality holds for two NULLs, so sqlite3 is asked with IS where
// the engine compares two columns with "=". The plans chosen: a small
// table drives whatever order FROM names the tables in, the others reached
// by their keys.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace tarn::test::sqljoins {
namespace {

// The statement as sqlite3 is asked it: a comparison of two columns by
// "=" as IS (equal also when both are NULL), the engine's own option left
// out.
std::string SqliteForm(const std::string& sql)
{
    static const std::regex columnEquality(R"(\b([A-Z]+\.[A-Z]+) = ([A-Z]+\.[A-Z]+)\b)");
    return std::regex_replace(ForSqlite(sql), columnEquality, "$1 IS $2");
}

std::string Value(int value, bool null) { return null ? "NULL" : std::to_string(value); }

class TPlannerTables {
public:
    TPlannerTables()
    {
        Dbs.Both("CREATE TABLE A (ID INTEGER, X INTEGER, Y INTEGER)");
        Dbs.Both("CREATE TABLE B (ID INTEGER, X INTEGER, Z INTEGER)");
        Dbs.Both("CREATE TABLE C (ID INTEGER, W INTEGER, PRIMARY KEY (ID))");
        Dbs.Both("CREATE TABLE D (ID INTEGER, V INTEGER)");
        Dbs.Both("CREATE TABLE E (ID INTEGER, X INTEGER)");
        Dbs.Run("START TRANSACTION");
        // Keys with duplicates and NULLs on both sides of A.X = B.X; B.Z
        // reaches C's primary key and misses it for some rows; C.W and D.V
        // (indexed) repeat.
        for (int i = 1; i <= 24; ++i)
            Dbs.Both("INSERT INTO A VALUES (" + std::to_string(i) + ", " + Value(i % 5, i % 7 == 0) + ", " +
                     std::to_string(i % 9) + ")");
        for (int i = 1; i <= 15; ++i)
            Dbs.Both("INSERT INTO B VALUES (" + std::to_string(i) + ", " + Value(i % 4, i % 6 == 0) + ", " +
                     std::to_string(i % 11) + ")");
        for (int i = 1; i <= 8; ++i)
            Dbs.Both("INSERT INTO C VALUES (" + std::to_string(i) + ", " + Value(i % 3, i == 5) + ")");
        for (int i = 1; i <= 6; ++i)
            Dbs.Both("INSERT INTO D VALUES (" + std::to_string(i) + ", " + std::to_string(i % 4) + ")");
        Dbs.Run("COMMIT");
        Dbs.Both("CREATE INDEX D_V ON D (V)");
    }

    TJoinDatabases Dbs;
};

// The suites over the tables share them: made once for each suite.
class TPlannerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Tables = new TPlannerTables; }
    static void TearDownTestSuite()
    {
        delete Tables;
        Tables = nullptr;
    }

    static void ExpectSqliteRows(const std::string& sql)
    {
        const TRows rows = Tables->Dbs.Tarn(sql);
        ASSERT_FALSE(!rows.empty() && rows.front().starts_with("ERROR")) << sql << ": " << rows.front();
        EXPECT_EQ(rows, Tables->Dbs.Sqlite(SqliteForm(sql))) << sql;
    }

    static inline TPlannerTables* Tables = nullptr;
};

// A join of several tables: which tables, and the pairs of columns each
// condition compares (the first column's table, then the second's).
struct TInnerJoin {
    const char* Columns;
    std::vector<std::string> Tables;
    std::vector<std::pair<std::string, std::string>> Conditions;
};

std::string TableOf(const std::string& column) { return column.substr(0, column.find('.')); }

// Every FROM order of the join, each as a comma list with a WHERE and, where
// every table after the first meets an earlier one, as JOIN ... ON.
std::vector<std::string> EveryOrder(const TInnerJoin& join)
{
    std::vector<std::string> statements;
    std::vector<std::string> order = join.Tables;
    std::sort(order.begin(), order.end());
    do {
        std::string from, where;
        for (const std::string& table : order)
            from += (from.empty() ? "" : ", ") + table;
        for (const auto& [left, right] : join.Conditions)
            where += (where.empty() ? "" : " AND ") + left + " = " + right;
        statements.push_back("SELECT " + std::string(join.Columns) + " FROM " + from + " WHERE " + where);

        std::string chained = order.front();
        std::vector<std::string> seen{order.front()};
        bool linked = true;
        for (size_t i = 1; i < order.size() && linked; ++i) {
            std::string on;
            for (const auto& [left, right] : join.Conditions) {
                const std::string a = TableOf(left), b = TableOf(right);
                const bool reaches = (a == order[i] && std::count(seen.begin(), seen.end(), b)) ||
                                     (b == order[i] && std::count(seen.begin(), seen.end(), a));
                if (reaches)
                    on += (on.empty() ? "" : " AND ") + left + " = " + right;
            }
            linked = !on.empty();
            chained += " JOIN " + order[i] + " ON " + on;
            seen.push_back(order[i]);
        }
        if (linked)
            statements.push_back("SELECT " + std::string(join.Columns) + " FROM " + chained);
    } while (std::next_permutation(order.begin(), order.end()));
    return statements;
}

class TarnSqlPlannerJoinOrders : public TPlannerSuite {};

TEST_F(TarnSqlPlannerJoinOrders, ThreeAndFourTablesInEveryOrderGiveSqlitesRows)
{
    const std::vector<TInnerJoin> joins = {
        {"A.ID, B.ID, C.ID", {"A", "B", "C"}, {{"A.X", "B.X"}, {"B.Z", "C.ID"}}},
        {"A.ID, C.ID, D.ID", {"A", "C", "D"}, {{"A.Y", "C.ID"}, {"C.W", "D.V"}}},
        {"A.ID, B.ID, E.ID", {"A", "B", "E"}, {{"A.X", "B.X"}, {"B.ID", "E.ID"}}},
        {"A.ID, B.ID, C.ID, D.ID", {"A", "B", "C", "D"}, {{"A.X", "B.X"}, {"B.Z", "C.ID"}, {"C.W", "D.V"}}},
        // A star: B and D both met from A.
        {"A.ID, B.ID, C.ID, D.ID", {"A", "B", "C", "D"}, {{"A.X", "B.X"}, {"A.Y", "C.ID"}, {"A.X", "D.V"}}},
    };
    for (const TInnerJoin& join : joins)
        for (const std::string& statement : EveryOrder(join)) {
            ExpectSqliteRows(statement);
            ExpectSqliteRows(statement + " NOJOINOPTIMIZE");
        }
}

class TarnSqlPlannerJoinOuter : public TPlannerSuite, public ::testing::WithParamInterface<const char*> {};

TEST_P(TarnSqlPlannerJoinOuter, GivesSqlitesRows)
{
    ExpectSqliteRows(GetParam());
    ExpectSqliteRows(std::string(GetParam()) + " NOJOINOPTIMIZE");
}

INSTANTIATE_TEST_SUITE_P(
    TarnSqlPlannerJoinCases, TarnSqlPlannerJoinOuter,
    ::testing::Values("SELECT A.ID, B.ID FROM A LEFT JOIN B ON A.X = B.X WHERE B.ID IS NULL",
                      "SELECT A.ID, B.ID FROM A RIGHT JOIN B ON A.X = B.X WHERE A.ID IS NULL",
                      "SELECT A.ID, B.ID FROM A LEFT JOIN B ON A.X = B.X",
                      // C's primary key serves the outer join's lookups; some miss.
                      "SELECT A.ID, C.ID, C.W FROM A LEFT JOIN C ON A.Y = C.ID WHERE C.ID IS NULL",
                      "SELECT A.ID, C.ID, C.W FROM A LEFT JOIN C ON A.Y = C.ID",
                      "SELECT C.ID, A.ID FROM C LEFT JOIN A ON C.ID = A.Y WHERE A.ID IS NULL",
                      "SELECT A.ID, B.ID, C.ID FROM A JOIN B ON A.X = B.X LEFT JOIN C ON B.Z = C.ID WHERE C.ID IS NULL",
                      "SELECT A.ID, B.ID, D.ID FROM A LEFT JOIN B ON A.X = B.X LEFT JOIN D ON B.Z = D.V",
                      "SELECT A.ID, E.ID FROM A LEFT JOIN E ON A.X = E.X",
                      "SELECT A.ID, E.ID FROM A LEFT JOIN E ON A.X = E.X WHERE E.ID IS NULL",
                      "SELECT E.ID, A.ID FROM E LEFT JOIN A ON E.X = A.X",
                      "SELECT A.ID, E.ID, B.ID FROM A JOIN E ON A.X = E.X JOIN B ON A.X = B.X",
                      // A lookup in C's key beside a filter of C's own.
                      "SELECT A.ID, C.W FROM A, C WHERE A.Y = C.ID AND C.W > 0",
                      "SELECT A.ID, C.W FROM C, A WHERE C.ID = A.Y AND A.X IS NULL"));

// The shape of a fact table reached from a small one: HH (small) points
// at FF's primary key, FF at GG's. Whatever order FROM names them in, HH
// drives and FF and GG are reached by their keys (a lookup of FF's key; GG
// by its key or a hash table of its few rows), never FF read whole.
class TarnSqlPlannerJoinPlan : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dbs = new TJoinDatabases;
        Dbs->Both("CREATE TABLE HH (HID INTEGER, FID INTEGER, AMT INTEGER)");
        Dbs->Both("CREATE TABLE FF (ID INTEGER, GRP INTEGER, PRIMARY KEY (ID))");
        Dbs->Both("CREATE TABLE GG (ID INTEGER, NAME INTEGER, PRIMARY KEY (ID))");
        Dbs->Run("START TRANSACTION");
        for (int i = 1; i <= 2000; ++i)
            Dbs->Both("INSERT INTO FF VALUES (" + std::to_string(i) + ", " + std::to_string(i % 50) + ")");
        for (int i = 0; i < 50; ++i)
            Dbs->Both("INSERT INTO GG VALUES (" + std::to_string(i) + ", " + std::to_string(i * 3) + ")");
        for (int i = 1; i <= 60; ++i)
            Dbs->Both("INSERT INTO HH VALUES (" + std::to_string(i) + ", " + std::to_string(i * 37 % 2100) + ", " +
                      std::to_string(i % 7) + ")");
        Dbs->Run("COMMIT");
    }
    static void TearDownTestSuite()
    {
        delete Dbs;
        Dbs = nullptr;
    }

    // The plan's tables in driving order, each "name:link".
    static std::vector<std::string> Plan(const std::string& sql) { return PlanTables(Dbs->Db.Directory, sql); }

    static inline TJoinDatabases* Dbs = nullptr;
};

TEST_F(TarnSqlPlannerJoinPlan, SmallTableDrivesInEveryOrder)
{
    const TInnerJoin join{"GG.ID, COUNT(*) AS N, SUM(HH.AMT) AS S", {"HH", "FF", "GG"},
                          {{"HH.FID", "FF.ID"}, {"FF.GRP", "GG.ID"}}};
    for (const std::string& statement : EveryOrder(join)) {
        const std::string grouped = statement + " GROUP BY GG.ID";
        const std::vector<std::string> plan = Plan(grouped);
        ASSERT_EQ(plan.size(), 3u) << grouped;
        EXPECT_EQ(plan[0], "HH:driving") << grouped;
        EXPECT_EQ(plan[1], "FF:index") << grouped;
        EXPECT_TRUE(plan[2] == "GG:index" || plan[2] == "GG:hash") << grouped << ": " << plan[2];
        EXPECT_EQ(Dbs->Tarn(grouped), Dbs->Sqlite(grouped)) << grouped;
    }
}

TEST_F(TarnSqlPlannerJoinPlan, NoJoinOptimizeKeepsTheWrittenOrder)
{
    for (const char* sql : {"SELECT HH.HID, GG.ID FROM GG, FF, HH WHERE FF.GRP = GG.ID AND HH.FID = FF.ID",
                            "SELECT HH.HID, GG.ID FROM FF, GG, HH WHERE FF.GRP = GG.ID AND HH.FID = FF.ID"}) {
        const std::string statement = std::string(sql) + " NOJOINOPTIMIZE";
        const std::vector<std::string> plan = Plan(statement);
        ASSERT_FALSE(plan.empty());
        EXPECT_EQ(plan[0].substr(0, 2), std::string(sql).substr(std::string(sql).find("FROM ") + 5, 2)) << statement;
        EXPECT_EQ(Dbs->Tarn(statement), Dbs->Sqlite(ForSqlite(statement))) << statement;
    }
}

TEST_F(TarnSqlPlannerJoinPlan, OuterJoinsInnerSideIsLookedUpOrHashed)
{
    struct TCase {
        const char* Sql;
        const char* Inner; // the inner table's entry in the plan
    };
    for (const TCase& each : {
             TCase{"SELECT HH.HID, FF.GRP FROM HH LEFT JOIN FF ON HH.FID = FF.ID WHERE FF.ID IS NULL", "FF:index"},
             TCase{"SELECT FF.ID, HH.HID FROM FF LEFT JOIN HH ON FF.ID = HH.FID WHERE HH.HID IS NULL", "HH:hash"},
         }) {
        const std::vector<std::string> plan = Plan(each.Sql);
        ASSERT_EQ(plan.size(), 2u) << each.Sql;
        EXPECT_EQ(plan[1], each.Inner) << each.Sql;
        EXPECT_EQ(Dbs->Tarn(each.Sql), Dbs->Sqlite(each.Sql)) << each.Sql;
    }
}

} // namespace
} // namespace tarn::test::sqljoins
