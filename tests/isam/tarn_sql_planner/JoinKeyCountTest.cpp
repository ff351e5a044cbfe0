// Joins into a table the statement reads nothing of but the link's key: each
// outer row's matches counted from an index that leads with the key, no
// record read. Against sqlite3 over random data with NULLs, duplicates and an
// empty table, keyed by whole numbers of each stored width, dates and times
// (and floats and text, which the counts leave to the hash and the filter),
// inner and left joins in both FROM orders, with and without NOJOINOPTIMIZE,
// with filters on either side; each again with the counts off. Then the
// plans: which statements count and which read the rows.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace tarn::test::sqljoins {
namespace {

// CA: a few dozen rows; CB: several hundred, many on CA's keys, each key
// column indexed; CE: empty, indexed as CB.
class TKeyCountTables {
public:
    static constexpr int SmallRows = 40;
    static constexpr int LargeRows = 600;

    TKeyCountTables()
    {
        const std::string columns = " (ID INTEGER, I INTEGER, N SMALLINT, W WORD, L LARGEINT, D DATE, T TIME, "
                                    "F FLOAT, S CHAR(8), V INTEGER, PRIMARY KEY (ID))";
        for (const char* table : {"CA", "CB", "CE"}) {
            Dbs.Run(std::string("CREATE TABLE ") + table + columns);
            Dbs.OracleOnly(std::string("CREATE TABLE ") + table + columns);
        }
        for (const char* table : {"CB", "CE"})
            for (const char* column : {"I", "N", "W", "L", "D", "T", "F", "S"})
                Dbs.Run(std::string("CREATE INDEX ") + table + "_" + column + " ON " + table + " (" + column + ")");
        std::mt19937 random(2417);
        const auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
        const auto maybeNull = [&](const std::string& value) { return pick(8) == 0 ? std::string("NULL") : value; };
        const auto row = [&](int id, int spread) {
            char date[16];
            std::snprintf(date, sizeof date, "'%04d-%02d-%02d'", 2000 + pick(spread) % 12, 1 + pick(2), 1 + pick(3));
            char time[16];
            std::snprintf(time, sizeof time, "'%02d:%02d'", pick(spread) % 24, pick(2) * 30);
            const int n = pick(spread);
            return std::to_string(id) + ", " + maybeNull(std::to_string(n * 1000003 - 7000000)) + ", " +
                   maybeNull(std::to_string(pick(spread) * 2000 - 32768)) + ", " +
                   maybeNull(std::to_string(pick(spread) * 4000)) + ", " +
                   maybeNull(std::to_string(pick(spread) * 4294967296LL - 3)) + ", " + maybeNull(date) + ", " +
                   maybeNull(time) + ", " + maybeNull(std::to_string(pick(spread)) + ".5") + ", " +
                   maybeNull("'k" + std::to_string(pick(spread)) + "'") + ", " + std::to_string(pick(100) - 20);
        };
        Dbs.Run("START TRANSACTION");
        for (int i = 1; i <= SmallRows; ++i)
            Dbs.Both("INSERT INTO CA VALUES (" + row(i, 12) + ")");
        for (int i = 1; i <= LargeRows; ++i)
            Dbs.Both("INSERT INTO CB VALUES (" + row(i, 16) + ")");
        Dbs.Run("COMMIT");
    }

    TJoinDatabases Dbs;
};

class TarnSqlPlannerJoinKeyCount : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Tables = new TKeyCountTables; }
    static void TearDownTestSuite()
    {
        delete Tables;
        Tables = nullptr;
    }

    // The statement's rows with the counts on and off, each sqlite3's.
    static void ExpectSqlitesRows(const std::string& sql)
    {
        ExpectSqlitesRowsEitherWay(Tables->Dbs, sql, &TStatementOptions::KeyCountJoins, " (no key counts)");
    }

    // The link the plan shows into the table of the correlation name.
    static std::string LinkInto(const std::string& sql, const std::string& table)
    {
        const TStatementPlan plan = RunForPlan(Tables->Dbs.Db.Directory, sql);
        for (size_t i = 0; i < plan.TableCount; ++i)
            if (plan.Tables[i].Name == table)
                return plan.Tables[i].Link;
        return "none";
    }

    static inline TKeyCountTables* Tables = nullptr;
};

const char* const Keys[] = {"I", "N", "W", "L", "D", "T", "F", "S"};

TEST_F(TarnSqlPlannerJoinKeyCount, InnerJoinsAnswerAsSqliteInEveryOrder)
{
    for (const char* key : Keys)
        for (const char* large : {"CB", "CE"})
            for (const bool smallFirst : {true, false})
                for (const char* option : {"", " NOJOINOPTIMIZE"}) {
                    const std::string on = std::string("A.") + key + " = B." + key;
                    const std::string a = "CA A", b = std::string(large) + " B";
                    const std::string comma = smallFirst ? a + ", " + b : b + ", " + a;
                    const std::string joined = smallFirst ? a + " JOIN " + b + " ON " + on : b + " JOIN " + a + " ON " + on;
                    ExpectSqlitesRows("SELECT COUNT(*) FROM " + comma + " WHERE " + on + option);
                    ExpectSqlitesRows("SELECT A.ID, A.V FROM " + comma + " WHERE " + on + option);
                    ExpectSqlitesRows("SELECT A.ID, COUNT(*), SUM(A.V) FROM " + joined + " GROUP BY A.ID" + option);
                    ExpectSqlitesRows("SELECT DISTINCT A.V FROM " + joined + " WHERE A.V > 10" + option);
                    // Counts of columns with NULLs, sums, least and most,
                    // grouped and not.
                    const std::string folds = "COUNT(A.N), COUNT(A.D), SUM(A.N), MIN(A.L), MAX(A.W), COUNT(*)";
                    ExpectSqlitesRows("SELECT A.V, " + folds + " FROM " + joined + " GROUP BY A.V" + option);
                    ExpectSqlitesRows("SELECT " + folds + " FROM " + joined + option);
                    // A filter on the counted side, and a column of it read:
                    // the rows are read then.
                    ExpectSqlitesRows("SELECT A.ID, COUNT(*) FROM " + joined + " WHERE B.V > 30 GROUP BY A.ID" +
                                      option);
                    ExpectSqlitesRows("SELECT A.ID, B.ID FROM " + comma + " WHERE " + on + option);
                }
}

TEST_F(TarnSqlPlannerJoinKeyCount, LeftJoinsKeepTheRowsWithoutAPartner)
{
    for (const char* key : Keys)
        for (const char* large : {"CB", "CE"})
            for (const char* option : {"", " NOJOINOPTIMIZE"}) {
                const std::string from =
                    std::string("CA A LEFT JOIN ") + large + " B ON A." + key + " = B." + key;
                ExpectSqlitesRows("SELECT A.ID, COUNT(*) FROM " + from + " GROUP BY A.ID" + option);
                ExpectSqlitesRows("SELECT A.ID, A.V FROM " + from + option);
                ExpectSqlitesRows("SELECT COUNT(*), SUM(A.V) FROM " + from + " WHERE A.V < 50" + option);
            }
}

TEST_F(TarnSqlPlannerJoinKeyCount, ACountSeesTheRowsOfItsOwnTransaction)
{
    TJoinDatabases& dbs = Tables->Dbs;
    const std::string copy = "INSERT INTO CB SELECT ID + 1000, I, N, W, L, D, T, F, S, V FROM CB WHERE ID <= 60";
    dbs.Run("START TRANSACTION");
    dbs.OracleOnly("BEGIN");
    dbs.Both(copy);
    dbs.Both("DELETE FROM CB WHERE ID > 500 AND ID <= 560");
    for (const char* key : {"I", "D"})
        ExpectSqlitesRows(std::string("SELECT A.ID, COUNT(*) FROM CA A JOIN CB B ON A.") + key + " = B." + key +
                          " GROUP BY A.ID");
    dbs.Run("ROLLBACK");
    dbs.OracleOnly("ROLLBACK");
    EXPECT_EQ(dbs.Tarn("SELECT COUNT(*) FROM CB"), dbs.Sqlite("SELECT COUNT(*) FROM CB"));
}

TEST_F(TarnSqlPlannerJoinKeyCount, AFoldTakesAnOuterRowsMatchesAsOneRow)
{
    // Aggregates and groups fold such a row once per match; rows written to
    // the result go one by one. Either way the answers are sqlite3's (above)
    // and the rows produced are the joined rows.
    TJoinDatabases& dbs = Tables->Dbs;
    const std::string joined = "CA A JOIN CB B ON A.I = B.I";
    const TRows pairs = dbs.Sqlite(WithIsForNullsOfB("SELECT COUNT(*) FROM " + joined));
    ASSERT_EQ(pairs.size(), 1u);
    const int64_t matched = std::stoll(pairs.front());
    ASSERT_GT(matched, 2 * TKeyCountTables::SmallRows);
    for (const std::string& sql : {"SELECT COUNT(*), SUM(A.V) FROM " + joined,
                                   "SELECT A.V, COUNT(*) FROM " + joined + " GROUP BY A.V"}) {
        const TStatementPlan plan = RunForPlan(dbs.Db.Directory, sql);
        EXPECT_LE(plan.RowsRead, TKeyCountTables::SmallRows) << sql;
    }
    const TStatementPlan rows = RunForPlan(dbs.Db.Directory, "SELECT A.ID, A.V FROM " + joined);
    EXPECT_EQ(rows.RowsRead, matched);
    EXPECT_EQ(rows.RowsProduced, matched);
    // Groups too many to hold, after some were folded with their rows'
    // weights: the rows are read again one by one for the sort.
    const std::string grouped = "SELECT A.ID, COUNT(*), SUM(A.V) FROM " + joined + " GROUP BY A.ID";
    dbs.Options = {};
    dbs.Options.MaxFoldBytes = 1024;
    EXPECT_EQ(dbs.Tarn(grouped), dbs.Sqlite(WithIsForNullsOfB(grouped)));
    dbs.Options = {};
}

TEST_F(TarnSqlPlannerJoinKeyCount, OnlyAStatementReadingNothingButTheKeyCounts)
{
    // A whole number, a date or a time of the inner column's own type, an
    // index leading with it, and nothing else of the table read.
    for (const char* key : {"I", "N", "W", "L", "D", "T"}) {
        const std::string on = std::string("A.") + key + " = B." + key;
        for (const std::string& sql : {"SELECT A.ID, COUNT(*) FROM CA A JOIN CB B ON " + on + " GROUP BY A.ID",
                                       "SELECT SUM(A.V) FROM CB B, CA A WHERE " + on,
                                       "SELECT A.ID FROM CA A LEFT JOIN CB B ON " + on})
            EXPECT_EQ(LinkInto(sql, "B"), "index count") << sql;
        for (const std::string& sql : {"SELECT A.ID, B.V FROM CA A JOIN CB B ON " + on,
                                       "SELECT A.ID, COUNT(*) FROM CA A JOIN CB B ON " + on + " WHERE B.V > 30 GROUP BY A.ID",
                                       "SELECT COUNT(B.ID) FROM CA A JOIN CB B ON " + on,
                                       "SELECT A.ID, COUNT(*) FROM CA A LEFT JOIN CB B ON " + on +
                                           " WHERE B.ID IS NULL GROUP BY A.ID"})
            EXPECT_NE(LinkInto(sql, "B"), "index count") << sql;
    }
    // Floats and texts compare by rules their keys do not follow.
    for (const char* key : {"F", "S"}) {
        const std::string sql = std::string("SELECT A.ID, COUNT(*) FROM CA A JOIN CB B ON A.") + key + " = B." + key +
                                " GROUP BY A.ID";
        EXPECT_NE(LinkInto(sql, "B"), "index count") << sql;
    }
    // Without an index leading with the key.
    EXPECT_NE(LinkInto("SELECT A.ID, COUNT(*) FROM CA A JOIN CB B ON A.ID = B.V GROUP BY A.ID", "B"), "index count");
}

} // namespace
} // namespace tarn::test::sqljoins
