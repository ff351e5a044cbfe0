// Joins whose inner rows are looked up by key, probed through a hash, or
// tested on the joined row, against sqlite3 over random data: look-ups in
// key order that land in the leaf the one before ended in, on its first or
// last entry, between leaves and on keys no row has; whole-number, date and
// text keys (the text under a table language); duplicates, NULLs, an empty
// table; inner and left joins with WHERE conditions on the inner table's
// columns, whose unmatched rows read as NULLs; every FROM order of the
// inner joins, with and without NOJOINOPTIMIZE. The same answers come with
// the driving rows walked in their own order (no batches).
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

#include <random>

namespace tarn::test::sqljoins {
namespace {

// BIG: thousands of rows over many leaves of each index, even keys only;
// SML: a few hundred rows reaching BIG by each key, with runs, NULLs and
// keys no row has; NONE: empty, shaped like SML.
class TProbeTables {
public:
    static constexpr int BigRows = 3000;
    static constexpr int SmallRows = 400;

    TProbeTables()
    {
        const std::string big = "CREATE TABLE BIG (ID INTEGER, D DATE, NAME CHAR(12), V INTEGER, W INTEGER, "
                                "PRIMARY KEY (ID)";
        const std::string small = "CREATE TABLE SML (K INTEGER, D DATE, NAME CHAR(12), M INTEGER";
        const std::string none = "CREATE TABLE NONE (K INTEGER, D DATE, NAME CHAR(12), M INTEGER";
        for (const std::string& create : {big, small, none}) {
            Dbs.Run(create + " LANGUAGE 'German (Standard)')");
            Dbs.OracleOnly(create + ")");
        }
        std::mt19937 random(1161);
        const auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
        const auto date = [](int day) {
            char text[16];
            std::snprintf(text, sizeof text, "'2026-%02d-%02d'", day / 28 % 12 + 1, day % 28 + 1);
            return std::string(text);
        };
        const auto name = [](int i) { return "'n" + std::to_string(10000 + i) + "'"; };
        Dbs.Run("START TRANSACTION");
        for (int i = 1; i <= BigRows; ++i)
            Dbs.Both("INSERT INTO BIG VALUES (" + std::to_string(i * 2) + ", " + date(i % 300) + ", " +
                     name(i * 2) + ", " + (pick(9) == 0 ? std::string("NULL") : std::to_string(pick(10))) + ", " +
                     std::to_string(i % 7) + ")");
        for (int i = 1; i <= SmallRows; ++i) {
            // Runs of near keys (the same leaf), jumps, odd keys (no row),
            // the ends of the key range, and NULLs.
            const int key = pick(4) == 0 ? pick(BigRows * 2 + 4) : (i * 3 % (BigRows * 2)) + pick(3);
            const bool null = pick(11) == 0;
            Dbs.Both("INSERT INTO SML VALUES (" + (null ? std::string("NULL") : std::to_string(key)) + ", " +
                     (pick(10) == 0 ? std::string("NULL") : date(pick(330))) + ", " +
                     (pick(10) == 0 ? std::string("NULL") : name(key)) + ", " + std::to_string(pick(50)) + ")");
        }
        Dbs.Run("COMMIT");
        Dbs.Both("CREATE INDEX BIG_D ON BIG (D)");
        Dbs.Both("CREATE INDEX BIG_NAME ON BIG (NAME)");
    }

    TJoinDatabases Dbs;
};

class TarnSqlPlannerJoinProbe : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Tables = new TProbeTables; }
    static void TearDownTestSuite()
    {
        delete Tables;
        Tables = nullptr;
    }

    static void ExpectSqlitesRows(const std::string& sql)
    {
        TJoinDatabases& dbs = Tables->Dbs;
        const TRows expected = dbs.Sqlite(ForSqlite(sql));
        ASSERT_FALSE(!expected.empty() && expected.front().starts_with("ERROR")) << sql << ": " << expected.front();
        for (const bool batched : {true, false}) {
            dbs.Options = {};
            dbs.Options.BatchJoinLookups = batched;
            EXPECT_EQ(dbs.Tarn(sql), expected) << sql << (batched ? "" : " (unbatched)");
        }
        dbs.Options = {};
    }

    static inline TProbeTables* Tables = nullptr;
};

TEST_F(TarnSqlPlannerJoinProbe, InnerJoinsByEveryKeyInEveryOrder)
{
    // The small table drives or is looked up, written first or second.
    struct TCase {
        const char* Columns;
        const char* Condition;
    };
    const TCase cases[] = {
        {"S.K, S.M, B.V, B.W", "S.K = B.ID"},
        {"S.K, S.M, B.ID, B.W", "S.D = B.D"},
        {"S.K, S.M, B.ID, B.V", "S.NAME = B.NAME"},
        {"COUNT(*), SUM(B.W), SUM(S.M)", "S.K = B.ID"},
        {"COUNT(*), SUM(B.W), SUM(S.M)", "S.D = B.D"},
        {"S.K, B.ID", "S.K = B.ID AND B.V > 4"},
        {"B.W, COUNT(*), SUM(S.M)", "S.K = B.ID"},
    };
    for (const TCase& c : cases) {
        const bool grouped = std::string(c.Columns).starts_with("B.W, COUNT");
        const std::string group = grouped ? " GROUP BY B.W" : "";
        for (const char* small : {"SML", "NONE"})
            for (const bool smallFirst : {true, false})
                for (const char* option : {"", " NOJOINOPTIMIZE"}) {
                    const std::string from = smallFirst ? std::string(small) + " S, BIG B" : std::string("BIG B, ") + small + " S";
                    ExpectSqlitesRows(std::string("SELECT ") + c.Columns + " FROM " + from + " WHERE " + c.Condition +
                                      group + option);
                    const std::string joined = smallFirst ? std::string(small) + " S JOIN BIG B ON " + c.Condition
                                                          : std::string("BIG B JOIN ") + small + " S ON " + c.Condition;
                    ExpectSqlitesRows(std::string("SELECT ") + c.Columns + " FROM " + joined + group + option);
                }
    }
}

TEST_F(TarnSqlPlannerJoinProbe, LeftJoinsTestTheInnerRowsAndTheirNulls)
{
    const char* const statements[] = {
        "SELECT S.K, S.M FROM SML S LEFT JOIN BIG B ON S.K = B.ID WHERE B.ID IS NULL",
        "SELECT COUNT(*), SUM(S.M) FROM SML S LEFT JOIN BIG B ON S.K = B.ID WHERE B.ID IS NULL",
        "SELECT S.K, B.V FROM SML S LEFT JOIN BIG B ON S.K = B.ID WHERE B.V IS NULL",
        "SELECT S.K, B.V FROM SML S LEFT JOIN BIG B ON S.K = B.ID WHERE B.V > 5 OR B.V IS NULL",
        "SELECT S.K, B.W FROM SML S LEFT JOIN BIG B ON S.K = B.ID WHERE B.W + 1 > 3",
        "SELECT S.K, B.ID FROM SML S LEFT JOIN BIG B ON S.D = B.D WHERE B.ID IS NOT NULL AND B.W < 3",
        "SELECT COUNT(*), SUM(S.M) FROM SML S LEFT JOIN BIG B ON S.D = B.D WHERE B.D IS NULL",
        "SELECT S.K, B.ID FROM SML S LEFT JOIN BIG B ON S.NAME = B.NAME WHERE B.NAME IS NULL",
        "SELECT B.ID, S.M FROM BIG B LEFT JOIN SML S ON B.ID = S.K WHERE S.K IS NULL AND B.W = 2",
        "SELECT B.ID, S.M FROM BIG B LEFT JOIN SML S ON B.ID = S.K WHERE S.M > 10",
        "SELECT COUNT(*), SUM(B.V) FROM BIG B LEFT JOIN NONE S ON B.ID = S.K WHERE S.K IS NULL",
        "SELECT S.K FROM NONE S LEFT JOIN BIG B ON S.K = B.ID WHERE B.ID IS NULL",
    };
    for (const char* statement : statements)
        for (const char* option : {"", " NOJOINOPTIMIZE"})
            ExpectSqlitesRows(std::string(statement) + option);
}

} // namespace
} // namespace tarn::test::sqljoins
