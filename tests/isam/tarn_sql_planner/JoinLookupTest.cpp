// Joins whose links find their rows through the inner table's indexes,
// against sqlite3's rows, at the engine's default cache (two index pages
// per index, so the key look-ups go through the kept upper levels of the
// trees): a unique whole-number key, a non-unique one, and text keys under a
// table language; NULL keys, duplicates and an empty table; inner and outer
// joins in every FROM order, with and without NOJOINOPTIMIZE; again after
// another process has changed the tables between statements; and the plans
// chosen.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace tarn::test::sqljoins {
namespace {

// A key's text: lower-case letters and digits only, where every
// language's order and byte order agree.
std::string NameOf(int i)
{
    std::string text = "n";
    for (uint32_t v = static_cast<uint32_t>(i) * 2654435761u, k = 0; k < 7; ++k, v /= 31)
        text += "abcdefghijklmnopqrstuvwxyz01234"[v % 31];
    return text + std::to_string(i);
}

std::string Value(int value, bool null) { return null ? "NULL" : std::to_string(value); }
std::string Text(const std::string& value, bool null) { return null ? "NULL" : "'" + value + "'"; }

// The engine compares two NULL columns by "=" as equal; sqlite3 is asked
// with IS there.
std::string SqliteForm(const std::string& sql)
{
    static const std::regex columnEquality(R"(\b([A-Z]+\.[A-Z]+) = ([A-Z]+\.[A-Z]+)\b)");
    return std::regex_replace(ForSqlite(sql), columnEquality, "$1 IS $2");
}

// BIG: a unique key, a non-unique indexed key with duplicates and NULLs,
// and a text key with an index of its own, in a table language. SMALL
// reaches BIG by each of them (some values miss, some are NULL); MID sits
// between; NONE is empty.
class TLookupTables {
public:
    static constexpr int BigRows = 3000;
    static constexpr int SmallRows = 120;

    TLookupTables()
    {
        // The language is the engine's own clause; sqlite3 orders these
        // texts alike by their bytes.
        InLanguage("CREATE TABLE BIG (ID INTEGER, GRP INTEGER, NAME CHAR(24), V INTEGER, PRIMARY KEY (ID)");
        InLanguage("CREATE TABLE SMALL (SID INTEGER, BID INTEGER, GRP INTEGER, NAME CHAR(24)");
        Dbs.Both("CREATE TABLE MID (ID INTEGER, W INTEGER, PRIMARY KEY (ID))");
        Dbs.Both("CREATE TABLE NONE (ID INTEGER, W INTEGER, PRIMARY KEY (ID))");
        Dbs.Run("START TRANSACTION");
        for (int i = 1; i <= BigRows; ++i)
            Dbs.Both("INSERT INTO BIG VALUES (" + std::to_string(i * 3) + ", " + Value(i % 97, i % 13 == 0) + ", " +
                     Text(NameOf(i), i % 17 == 0) + ", " + std::to_string(i % 10) + ")");
        for (int i = 1; i <= SmallRows; ++i)
            Dbs.Both("INSERT INTO SMALL VALUES (" + std::to_string(i) + ", " + Value(i * 71 % (BigRows * 3 + 60), i % 11 == 0) +
                     ", " + Value(i % 110, i % 9 == 0) + ", " + Text(NameOf(i * 23 % (BigRows + 40)), i % 8 == 0) + ")");
        for (int i = 0; i < 12; ++i)
            Dbs.Both("INSERT INTO MID VALUES (" + std::to_string(i) + ", " + std::to_string(i * 5) + ")");
        Dbs.Run("COMMIT");
        Dbs.Both("CREATE INDEX BIG_GRP ON BIG (GRP)");
        Dbs.Both("CREATE INDEX BIG_NAME ON BIG (NAME)");
    }

    TJoinDatabases Dbs;

private:
    void InLanguage(const std::string& create)
    {
        Dbs.Run(create + " LANGUAGE 'German (Standard)')");
        Dbs.OracleOnly(create + ")");
    }
};

class TarnSqlPlannerJoinLookup : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Tables = new TLookupTables; }
    static void TearDownTestSuite()
    {
        delete Tables;
        Tables = nullptr;
    }

    static void ExpectSqliteRows(const std::string& sql)
    {
        for (const std::string& statement : {sql, sql + " NOJOINOPTIMIZE"}) {
            const TRows rows = Tables->Dbs.Tarn(statement);
            ASSERT_FALSE(!rows.empty() && rows.front().starts_with("ERROR")) << statement << ": " << rows.front();
            EXPECT_EQ(rows, Tables->Dbs.Sqlite(SqliteForm(statement))) << statement;
        }
    }

    // The plan's tables in driving order, each "name:link".
    static std::vector<std::string> Plan(const std::string& sql) { return PlanTables(Tables->Dbs.Db.Directory, sql); }

    static inline TLookupTables* Tables = nullptr;
};

// Each way SMALL reaches BIG, as a pair of columns.
const std::vector<std::pair<std::string, std::string>> kKeys = {
    {"SMALL.BID", "BIG.ID"},     // unique whole number
    {"SMALL.GRP", "BIG.GRP"},    // duplicates and NULLs on both sides
    {"SMALL.NAME", "BIG.NAME"},  // text under the table language
};

// The statements of one link in both FROM orders, comma list and JOIN.
std::vector<std::string> BothOrders(const std::string& columns, const std::string& left, const std::string& right)
{
    return {"SELECT " + columns + " FROM SMALL, BIG WHERE " + left + " = " + right,
            "SELECT " + columns + " FROM BIG, SMALL WHERE " + right + " = " + left,
            "SELECT " + columns + " FROM SMALL JOIN BIG ON " + left + " = " + right,
            "SELECT " + columns + " FROM BIG JOIN SMALL ON " + right + " = " + left};
}

TEST_F(TarnSqlPlannerJoinLookup, InnerJoinsByEachKeyInEveryOrderGiveSqlitesRows)
{
    // Every key finds partners for some rows and misses for others.
    for (const auto& [left, right] : kKeys) {
        const size_t found = Tables->Dbs.Tarn("SELECT SMALL.SID FROM SMALL, BIG WHERE " + left + " = " + right).size();
        EXPECT_GT(found, 10u) << left;
        EXPECT_LT(found, static_cast<size_t>(TLookupTables::SmallRows) * 100) << left;
    }
    for (const auto& [left, right] : kKeys)
        for (const std::string& statement : BothOrders("SMALL.SID, BIG.ID, BIG.V", left, right))
            ExpectSqliteRows(statement);
}

TEST_F(TarnSqlPlannerJoinLookup, ThreeTablesInEveryOrderGiveSqlitesRows)
{
    const char* tables[] = {"BIG", "MID", "SMALL"};
    std::vector<std::string> order(std::begin(tables), std::end(tables));
    do {
        const std::string from = order[0] + ", " + order[1] + ", " + order[2];
        ExpectSqliteRows("SELECT SMALL.SID, BIG.ID, MID.W FROM " + from +
                         " WHERE SMALL.BID = BIG.ID AND BIG.V = MID.ID");
        ExpectSqliteRows("SELECT MID.W, COUNT(*) AS N, SUM(SMALL.SID) AS S FROM " + from +
                         " WHERE SMALL.BID = BIG.ID AND BIG.V = MID.ID GROUP BY MID.W");
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(TarnSqlPlannerJoinLookup, OuterJoinsKeepTheRowsWithoutPartnerAsSqliteDoes)
{
    for (const auto& [left, right] : kKeys) {
        ExpectSqliteRows("SELECT SMALL.SID, BIG.ID, BIG.V FROM SMALL LEFT JOIN BIG ON " + left + " = " + right);
        ExpectSqliteRows("SELECT SMALL.SID FROM SMALL LEFT JOIN BIG ON " + left + " = " + right +
                         " WHERE BIG.ID IS NULL");
        ExpectSqliteRows("SELECT COUNT(*), SUM(SMALL.SID) FROM SMALL LEFT JOIN BIG ON " + left + " = " + right);
    }
    ExpectSqliteRows("SELECT SMALL.SID, NONE.W FROM SMALL LEFT JOIN NONE ON SMALL.BID = NONE.ID");
    ExpectSqliteRows("SELECT SMALL.SID, NONE.W FROM SMALL JOIN NONE ON SMALL.BID = NONE.ID");
    ExpectSqliteRows("SELECT NONE.ID, BIG.ID FROM NONE LEFT JOIN BIG ON NONE.ID = BIG.ID");
    ExpectSqliteRows("SELECT SMALL.SID, BIG.ID, MID.W FROM SMALL JOIN BIG ON SMALL.BID = BIG.ID "
                     "LEFT JOIN MID ON BIG.GRP = MID.ID");
}

TEST_F(TarnSqlPlannerJoinLookup, SmallTableDrivesAndReachesTheUniqueKeyByLookUp)
{
    for (const std::string& statement : BothOrders("SMALL.SID, BIG.V", "SMALL.BID", "BIG.ID")) {
        const std::vector<std::string> plan = Plan(statement);
        ASSERT_EQ(plan.size(), 2u) << statement;
        EXPECT_EQ(plan[0], "SMALL:driving") << statement;
        EXPECT_EQ(plan[1], "BIG:index") << statement;
    }
    const std::vector<std::string> outer =
        Plan("SELECT SMALL.SID, BIG.V FROM SMALL LEFT JOIN BIG ON SMALL.BID = BIG.ID");
    ASSERT_EQ(outer.size(), 2u);
    EXPECT_EQ(outer[1], "BIG:index");
    // Reading nothing of BIG, the join only counts the key's entries.
    const std::vector<std::string> counted = Plan("SELECT SMALL.SID FROM SMALL LEFT JOIN BIG ON SMALL.BID = BIG.ID");
    ASSERT_EQ(counted.size(), 2u);
    EXPECT_EQ(counted[1], "BIG:index count");
}

TEST_F(TarnSqlPlannerJoinLookup, AnotherProcessesChangesAreSeenByTheNextJoin)
{
    const std::string join = "SELECT SMALL.SID, BIG.ID, BIG.V FROM SMALL JOIN BIG ON SMALL.BID = BIG.ID";
    const std::string byName = "SELECT SMALL.SID, BIG.ID FROM SMALL JOIN BIG ON SMALL.NAME = BIG.NAME";
    ExpectSqliteRows(join);
    ExpectSqliteRows(byName);
    // Keys moved all over both trees: some partners gone, others new.
    ASSERT_NO_FATAL_FAILURE(Tables->Dbs.OtherProcess("DELETE FROM BIG WHERE V = 3"));
    ASSERT_NO_FATAL_FAILURE(Tables->Dbs.OtherProcess("UPDATE BIG SET ID = ID + 1, NAME = NAME WHERE V = 5"));
    ExpectSqliteRows(join);
    ExpectSqliteRows(byName);
}

} // namespace
} // namespace tarn::test::sqljoins
