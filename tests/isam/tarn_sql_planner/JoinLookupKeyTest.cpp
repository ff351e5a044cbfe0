// Look-ups of a unique key whose outer rows come a batch at a time in that
// key's order, the batch handing each row's key to the look-up: keys of
// each whole-number width, outer values of the key's own type and of
// others (converted by the batch and the look-up alike), outer values
// below the first key, in the gaps between keys, past the last key and
// repeated; inner and outer joins of two and three tables in every FROM
// order, with and without NOJOINOPTIMIZE, an empty inner table, and again
// after another process changed the inner table; each against sqlite3 and
// against the walk with no batches.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarn::test::sqljoins {
namespace {

// IK, NK and LK: unique keys of 32, 16 and 64 bits, every other number from
// 2 up (the odd ones are gaps). OUTR holds, for each width, values below the
// first key, in the gaps, on keys (several rows each) and past the last key;
// it has fewer than half the key tables' rows, as a table driving look-ups
// does; the NULLs of a look-up have their own test below. DIM is reached
// from the key tables' V; NONE is empty.
class TLookupKeyTables {
public:
    static constexpr int KeyRows = 600;
    static constexpr int OuterRows = 240;

    TLookupKeyTables()
    {
        Dbs.Both("CREATE TABLE IK (ID INTEGER, V INTEGER, PRIMARY KEY (ID))");
        Dbs.Both("CREATE TABLE NK (ID SMALLINT, V INTEGER, PRIMARY KEY (ID))");
        Dbs.Both("CREATE TABLE LK (ID LARGEINT, V INTEGER, PRIMARY KEY (ID))");
        Dbs.Both("CREATE TABLE NONE (ID INTEGER, V INTEGER, PRIMARY KEY (ID))");
        Dbs.Both("CREATE TABLE DIM (ID INTEGER, W INTEGER, PRIMARY KEY (ID))");
        Dbs.Both("CREATE TABLE OUTR (SID INTEGER, I INTEGER, N SMALLINT, L LARGEINT, M INTEGER)");
        Dbs.Run("START TRANSACTION");
        for (int i = 1; i <= KeyRows; ++i) {
            const std::string key = std::to_string(i * 2);
            const std::string v = std::to_string(i % 9);
            Dbs.Both("INSERT INTO IK VALUES (" + key + ", " + v + ")");
            Dbs.Both("INSERT INTO NK VALUES (" + key + ", " + v + ")");
            // Keys far beyond 32 bits, in the same order.
            Dbs.Both("INSERT INTO LK VALUES (" + std::to_string(int64_t{i} * 2 + (int64_t{1} << 40)) + ", " + v + ")");
        }
        for (int i = 0; i < 7; ++i)
            Dbs.Both("INSERT INTO DIM VALUES (" + std::to_string(i) + ", " + std::to_string(i * 5 % 7) + ")");
        // Outer keys in an order far from key order: each row's number is
        // below the keys, in a gap, on a key, or past the last one.
        for (int i = 1; i <= OuterRows; ++i) {
            const int draw = (i * 53) % 160;
            const int key = draw < 8 ? -draw : draw < 16 ? 2 * KeyRows + draw : draw % 3 == 0 ? draw * 7 + 1 : draw * 7 - draw % 2;
            const std::string number = std::to_string(key);
            const std::string large = std::to_string(int64_t{key} + (int64_t{1} << 40));
            Dbs.Both("INSERT INTO OUTR VALUES (" + std::to_string(i) + ", " + number + ", " + number + ", " + large +
                     ", " + std::to_string(i % 5) + ")");
        }
        Dbs.Run("COMMIT");
    }

    TJoinDatabases Dbs;
};

class TarnSqlPlannerJoinLookupKey : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Tables = new TLookupKeyTables; }
    static void TearDownTestSuite()
    {
        delete Tables;
        Tables = nullptr;
    }

    // sqlite3's rows, and the engine's with and without batches, for the
    // statement with and without NOJOINOPTIMIZE.
    static void ExpectSqlitesRows(const std::string& sql)
    {
        TJoinDatabases& dbs = Tables->Dbs;
        for (const std::string& statement : {sql, sql + " NOJOINOPTIMIZE"}) {
            const TRows expected = dbs.Sqlite(ForSqlite(statement));
            ASSERT_FALSE(!expected.empty() && expected.front().starts_with("ERROR")) << statement;
            for (const bool batched : {true, false}) {
                dbs.Options = {};
                dbs.Options.BatchJoinLookups = batched;
                EXPECT_EQ(dbs.Tarn(statement), expected) << statement << (batched ? "" : " (no batches)");
            }
            dbs.Options = {};
        }
    }

    static inline TLookupKeyTables* Tables = nullptr;
};

// Each outer column with the key tables: the key's own type and other
// widths (converted to the key's type, which holds every value of them
// here), none narrowing a value out of the other column's range in
// either FROM order (the engine keeps its low bits where sqlite3 compares
// values).
const char* const kLinks[][2] = {{"OUTR.I", "IK.ID"}, {"OUTR.N", "NK.ID"}, {"OUTR.L", "LK.ID"},
                                 {"OUTR.N", "IK.ID"}, {"OUTR.I", "NK.ID"}};

std::string TableOf(const std::string& column) { return column.substr(0, column.find('.')); }

// The statements over one link, in every FROM order and form that the
// batch takes (aggregates and groups) and one it does not (rows).
std::vector<std::string> Statements(const std::string& outer, const std::string& key)
{
    const std::string inner = TableOf(key);
    const std::string sums = "COUNT(*), SUM(OUTR.SID), SUM(" + inner + ".V), MIN(" + key + "), MAX(OUTR.SID)";
    std::vector<std::string> statements;
    for (const std::string& from :
         {"OUTR, " + inner + " WHERE " + outer + " = " + key, inner + ", OUTR WHERE " + key + " = " + outer,
          "OUTR JOIN " + inner + " ON " + outer + " = " + key, inner + " JOIN OUTR ON " + key + " = " + outer,
          "OUTR LEFT JOIN " + inner + " ON " + outer + " = " + key})
        statements.push_back("SELECT " + sums + " FROM " + from);
    statements.push_back("SELECT OUTR.M, COUNT(*) AS C, SUM(" + inner + ".V) AS S FROM OUTR LEFT JOIN " + inner +
                         " ON " + outer + " = " + key + " GROUP BY OUTR.M");
    statements.push_back("SELECT COUNT(*), SUM(OUTR.SID) FROM OUTR LEFT JOIN " + inner + " ON " + outer + " = " + key +
                         " WHERE " + key + " IS NULL");
    statements.push_back("SELECT OUTR.SID, " + key + ", " + inner + ".V FROM OUTR JOIN " + inner + " ON " + outer +
                         " = " + key);
    return statements;
}

TEST_F(TarnSqlPlannerJoinLookupKey, TwoTablesByEveryKeyWidthInEveryOrderGiveSqlitesRows)
{
    for (const auto& [outer, key] : kLinks)
        for (const std::string& statement : Statements(outer, key))
            ExpectSqlitesRows(statement);
}

TEST_F(TarnSqlPlannerJoinLookupKey, ThreeTablesInEveryOrderGiveSqlitesRows)
{
    for (const char* inner : {"IK", "LK"}) {
        const std::string outer = std::string(inner) == "LK" ? "OUTR.L" : "OUTR.I";
        std::vector<std::string> order = {"DIM", inner, "OUTR"};
        std::sort(order.begin(), order.end());
        do {
            const std::string from = order[0] + ", " + order[1] + ", " + order[2];
            ExpectSqlitesRows("SELECT DIM.W, COUNT(*) AS C, SUM(OUTR.SID) AS S FROM " + from + " WHERE " + outer +
                              " = " + inner + ".ID AND " + inner + ".V = DIM.ID GROUP BY DIM.W");
        } while (std::next_permutation(order.begin(), order.end()));
        ExpectSqlitesRows("SELECT DIM.W, COUNT(*) AS C, SUM(OUTR.SID) AS S FROM OUTR LEFT JOIN " + std::string(inner) +
                          " ON " + outer + " = " + inner + ".ID LEFT JOIN DIM ON " + inner + ".V = DIM.ID GROUP BY DIM.W");
    }
}

TEST_F(TarnSqlPlannerJoinLookupKey, AnEmptyInnerTableGivesSqlitesRows)
{
    for (const std::string& statement : Statements("OUTR.I", "NONE.ID"))
        ExpectSqlitesRows(statement);
}

TEST_F(TarnSqlPlannerJoinLookupKey, AnotherProcessesChangesAreSeenByTheNextJoin)
{
    const std::vector<std::string> statements = Statements("OUTR.I", "IK.ID");
    // Keys gone, keys moved into the gaps and past the last one.
    ASSERT_NO_FATAL_FAILURE(Tables->Dbs.OtherProcess("DELETE FROM IK WHERE V = 3"));
    ASSERT_NO_FATAL_FAILURE(Tables->Dbs.OtherProcess("UPDATE IK SET ID = ID + 1 WHERE V = 5"));
    ASSERT_NO_FATAL_FAILURE(Tables->Dbs.OtherProcess("UPDATE IK SET ID = ID + 2000 WHERE V = 7"));
    for (const std::string& statement : statements)
        ExpectSqlitesRows(statement);
}

// NULLs on both sides of a look-up: the engine's = finds the one NULL key a
// unique index holds for an outer NULL (sqlite3 says so with IS), and an
// outer NULL where the inner table holds none finds no row. The batch hands
// the rows without a key out first: each of them is looked up as well,
// and the rows after them are looked up as before.
class TarnSqlPlannerJoinLookupNulls : public ::testing::Test {
protected:
    TarnSqlPlannerJoinLookupNulls()
    {
        // sqlite3's tables without the key: an INTEGER key there would
        // number the NULL row.
        for (const char* table : {"KN", "KX"}) {
            Dbs.Run(std::string("CREATE TABLE ") + table + " (ID INTEGER, V INTEGER, PRIMARY KEY (ID))");
            Dbs.OracleOnly(std::string("CREATE TABLE ") + table + " (ID INTEGER, V INTEGER)");
        }
        Dbs.Both("CREATE TABLE ON_ (SID INTEGER, I INTEGER, M INTEGER)");
        Dbs.Run("START TRANSACTION");
        for (int i = 1; i <= 300; ++i) {
            Dbs.Both("INSERT INTO KN VALUES (" + std::to_string(i * 2) + ", " + std::to_string(i % 7) + ")");
            Dbs.Both("INSERT INTO KX VALUES (" + std::to_string(i * 2) + ", " + std::to_string(i % 7) + ")");
        }
        Dbs.Both("INSERT INTO KN VALUES (NULL, 100)");
        for (int i = 1; i <= 120; ++i) {
            const std::string key = i % 6 == 0 ? std::string("NULL") : std::to_string(i * 37 % 640);
            Dbs.Both("INSERT INTO ON_ VALUES (" + std::to_string(i) + ", " + key + ", " + std::to_string(i % 4) + ")");
        }
        Dbs.Run("COMMIT");
    }

    // The statement's rows, batched or not, with and without
    // NOJOINOPTIMIZE, each sqlite3's with IS for the link's =.
    void ExpectSqlitesRows(const std::string& sql, const std::string& key)
    {
        for (const std::string& option : {std::string(), std::string(" NOJOINOPTIMIZE")}) {
            std::string oracle = ForSqlite(sql + option);
            for (const std::string& equality : {"ON_.I = " + key, key + " = ON_.I"})
                for (size_t at = 0; (at = oracle.find(equality, at)) != std::string::npos;)
                    oracle.replace(at, equality.size(), "ON_.I IS " + key);
            const TRows expected = Dbs.Sqlite(oracle);
            ASSERT_FALSE(!expected.empty() && expected.front().starts_with("ERROR")) << oracle;
            for (const bool batched : {true, false}) {
                Dbs.Options = {};
                Dbs.Options.BatchJoinLookups = batched;
                EXPECT_EQ(Dbs.Tarn(sql + option), expected) << sql << option << (batched ? "" : " (no batches)");
            }
            Dbs.Options = {};
        }
    }

    TJoinDatabases Dbs;
};

TEST_F(TarnSqlPlannerJoinLookupNulls, AnOuterNullFindsTheInnerNullKeyOrNothing)
{
    // The inner tables are looked up by key.
    for (const std::string inner : {"KN", "KX"}) {
        const std::string sql = "SELECT SUM(" + inner + ".V) FROM ON_ JOIN " + inner + " ON ON_.I = " + inner + ".ID";
        EXPECT_EQ(PlanTables(Dbs.Db.Directory, sql), (std::vector<std::string>{"ON_:driving", inner + ":index"}));
    }
    for (const char* inner : {"KN", "KX"}) {
        const std::string key = std::string(inner) + ".ID";
        const std::string sums = "COUNT(*), SUM(ON_.SID), SUM(" + std::string(inner) + ".V)";
        for (const std::string& from :
             {"ON_, " + std::string(inner) + " WHERE ON_.I = " + key,
              std::string(inner) + ", ON_ WHERE " + key + " = ON_.I",
              "ON_ JOIN " + std::string(inner) + " ON ON_.I = " + key,
              "ON_ LEFT JOIN " + std::string(inner) + " ON ON_.I = " + key})
            ExpectSqlitesRows("SELECT " + sums + " FROM " + from, key);
        ExpectSqlitesRows("SELECT ON_.M, COUNT(*) AS C, SUM(" + std::string(inner) + ".V) AS S FROM ON_ LEFT JOIN " +
                              inner + " ON ON_.I = " + key + " GROUP BY ON_.M",
                          key);
        ExpectSqlitesRows("SELECT ON_.SID, " + key + ", " + inner + ".V FROM ON_ JOIN " + inner + " ON ON_.I = " + key,
                          key);
    }
}

} // namespace
} // namespace tarn::test::sqljoins
