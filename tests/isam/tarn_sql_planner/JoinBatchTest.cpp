// Joins whose driving rows are taken a batch at a time in the key order of
// their first look-up, against sqlite3's rows and against the same
// statement walked in the driving table's own order: a unique whole-number
// key, a non-unique one with duplicates and NULLs, a text key under a table
// language; inner and outer joins, an empty table, every FROM order, with
// and without NOJOINOPTIMIZE; batches of a few rows (every boundary inside
// a run of equal keys, many batches) and of the size the rows give; the
// result's row order where it is defined; and which statements take the
// batches.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexFile.h"
#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace tarn::test::sqljoins {
namespace {

constexpr const char* kBatchStep = "driving rows taken a batch at a time in the key order of the first look-up";

// A key's text: lower-case letters and digits only, where every
// language's order and byte order agree.
std::string NameOf(int i)
{
    std::string text = "k";
    for (uint32_t v = static_cast<uint32_t>(i) * 2654435761u, k = 0; k < 5; ++k, v /= 31)
        text += "abcdefghijklmnopqrstuvwxyz01234"[v % 31];
    return text + std::to_string(i);
}

// The engine compares two NULL columns by "=" as equal; sqlite3 is asked
// with IS there.
std::string SqliteForm(const std::string& sql)
{
    static const std::regex columnEquality(R"(\b([A-Z]+\.[A-Z]+) = ([A-Z]+\.[A-Z]+)\b)");
    return std::regex_replace(ForSqlite(sql), columnEquality, "$1 IS $2");
}

std::string Value(int value, bool null) { return null ? "NULL" : std::to_string(value); }
std::string Text(const std::string& value, bool null) { return null ? "NULL" : "'" + value + "'"; }

// BIG: a unique key, a non-unique indexed key with duplicates and NULLs,
// and an indexed text key, in a table language. OUTER reaches BIG by each
// of them, with runs of equal keys, NULLs and keys no row has; it has less
// than half BIG's rows, as a table that drives look-ups does. MID sits
// between, NONE is empty.
class TBatchTables {
public:
    static constexpr int BigRows = 2400;
    static constexpr int OuterRows = 500;

    TBatchTables()
    {
        InLanguage("CREATE TABLE BIG (ID INTEGER, GRP INTEGER, NAME CHAR(16), V INTEGER, PAD CHAR(200), "
                   "PRIMARY KEY (ID)");
        InLanguage("CREATE TABLE OUTR (SID INTEGER, BID INTEGER, GRP INTEGER, NAME CHAR(16), M INTEGER");
        Dbs.Both("CREATE TABLE MID (ID INTEGER, W INTEGER, PRIMARY KEY (ID))");
        Dbs.Both("CREATE TABLE NONE (ID INTEGER, W INTEGER, PRIMARY KEY (ID))");
        Dbs.Run("START TRANSACTION");
        for (int i = 1; i <= BigRows; ++i)
            Dbs.Both("INSERT INTO BIG VALUES (" + std::to_string(i * 2) + ", " + Value(i % 61, i % 13 == 0) + ", " +
                     Text(NameOf(i % 700), i % 17 == 0) + ", " + std::to_string(i % 10) + ", 'pad')");
        // Keys in runs: OUTER's rows come in record order far from key
        // order, and several rows share each key; a fifth of the BIDs
        // (odd) find no row.
        for (int i = 1; i <= OuterRows; ++i) {
            const int key = (i * 37) % 160;
            Dbs.Both("INSERT INTO OUTR VALUES (" + std::to_string(i) + ", " + Value(key * 6 + (key % 5 == 0 ? 1 : 0), i % 23 == 0) +
                     ", " + Value(key % 70, i % 19 == 0) + ", " + Text(NameOf(key * 5 % 760), i % 21 == 0) + ", " +
                     std::to_string(i % 12) + ")");
        }
        for (int i = 0; i < 12; ++i)
            Dbs.Both("INSERT INTO MID VALUES (" + std::to_string(i) + ", " + std::to_string(i * 5 % 7) + ")");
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

class TarnSqlPlannerJoinBatch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Tables = new TBatchTables; }
    static void TearDownTestSuite()
    {
        delete Tables;
        Tables = nullptr;
    }

    // The engine's rows in its result's order, with batches of that many
    // rows (0: the size the rows give), or walked in the driving table's
    // own order.
    static TRows InOrder(const std::string& sql, size_t batchRows, bool batched = true)
    {
        TJoinDatabases& dbs = Tables->Dbs;
        dbs.Options = {};
        dbs.Options.BatchJoinLookups = batched;
        dbs.Options.JoinBatchRows = batchRows;
        dbs.SortsRows = false;
        TRows rows = dbs.Tarn(sql);
        dbs.SortsRows = true;
        dbs.Options = {};
        return rows;
    }

    // sqlite3's rows and the unbatched walk's, in the result's order, for
    // the statement with and without NOJOINOPTIMIZE.
    static void ExpectSameRows(const std::string& sql)
    {
        for (const std::string& statement : {sql, sql + " NOJOINOPTIMIZE"}) {
            const TRows walked = InOrder(statement, 0, false);
            ASSERT_FALSE(!walked.empty() && walked.front().starts_with("ERROR")) << statement << ": " << walked.front();
            TRows sorted = walked;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, Tables->Dbs.Sqlite(SqliteForm(statement))) << statement;
            for (const size_t batchRows : {size_t{0}, size_t{1}, size_t{7}, size_t{64}})
                EXPECT_EQ(InOrder(statement, batchRows), walked) << statement << " in batches of " << batchRows;
        }
    }

    static TStatementPlan PlanOf(const std::string& sql)
    {
        TLocalQueryStatement statement(Tables->Dbs.Db.Directory);
        statement.Options.RecordPlan = true;
        statement.Options.JoinBatchRows = 7;
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        statement.Execute();
        return statement.Queries.front()->Plan;
    }

    static bool Batched(const std::string& sql)
    {
        const TStatementPlan plan = PlanOf(sql);
        return std::any_of(plan.Steps.begin(), plan.Steps.end(),
                           [](const char* step) { return std::string(step) == kBatchStep; });
    }

    static inline TBatchTables* Tables = nullptr;
};

// Each way OUTR reaches BIG, as a pair of columns.
const std::vector<std::pair<std::string, std::string>> kKeys = {
    {"OUTR.BID", "BIG.ID"},   // unique whole number
    {"OUTR.GRP", "BIG.GRP"},  // duplicates and NULLs on both sides
    {"OUTR.NAME", "BIG.NAME"}, // text under the table language
};

TEST_F(TarnSqlPlannerJoinBatch, AggregatesOverEachKeyInEveryFormGiveTheWalksRows)
{
    for (const auto& [left, right] : kKeys) {
        const std::string sums = "COUNT(*), SUM(OUTR.SID), SUM(BIG.V), MIN(BIG.ID), MAX(OUTR.SID)";
        for (const std::string& from :
             {"OUTR, BIG WHERE " + left + " = " + right, "BIG, OUTR WHERE " + right + " = " + left,
              "OUTR JOIN BIG ON " + left + " = " + right, "BIG JOIN OUTR ON " + right + " = " + left,
              "OUTR LEFT JOIN BIG ON " + left + " = " + right})
            ExpectSameRows("SELECT " + sums + " FROM " + from);
        ExpectSameRows("SELECT BIG.V, COUNT(*) AS N, SUM(OUTR.SID) AS S, MAX(BIG.ID) AS X FROM OUTR JOIN BIG ON " +
                       left + " = " + right + " GROUP BY BIG.V");
        ExpectSameRows("SELECT OUTR.M, COUNT(*) AS N, SUM(BIG.V) AS S FROM OUTR LEFT JOIN BIG ON " + left + " = " +
                       right + " GROUP BY OUTR.M");
        ExpectSameRows("SELECT COUNT(*), SUM(OUTR.SID) FROM OUTR LEFT JOIN BIG ON " + left + " = " + right +
                       " WHERE BIG.ID IS NULL");
        ExpectSameRows("SELECT BIG.V, COUNT(*) AS N FROM OUTR, BIG WHERE " + left + " = " + right +
                       " AND OUTR.M < 6 GROUP BY BIG.V HAVING COUNT(*) > 3");
    }
}

TEST_F(TarnSqlPlannerJoinBatch, ThreeTablesInEveryOrderGiveTheWalksRows)
{
    std::vector<std::string> order = {"BIG", "MID", "OUTR"};
    do {
        const std::string from = order[0] + ", " + order[1] + ", " + order[2];
        ExpectSameRows("SELECT MID.W, COUNT(*) AS N, SUM(OUTR.SID) AS S FROM " + from +
                       " WHERE OUTR.BID = BIG.ID AND BIG.V = MID.ID GROUP BY MID.W");
        ExpectSameRows("SELECT COUNT(*), SUM(MID.W), MIN(OUTR.SID) FROM " + from +
                       " WHERE OUTR.GRP = BIG.GRP AND BIG.V = MID.ID");
    } while (std::next_permutation(order.begin(), order.end()));
    ExpectSameRows("SELECT MID.W, COUNT(*) AS N, SUM(OUTR.SID) AS S FROM OUTR JOIN BIG ON OUTR.BID = BIG.ID "
                   "LEFT JOIN MID ON BIG.GRP = MID.ID GROUP BY MID.W");
}

TEST_F(TarnSqlPlannerJoinBatch, EmptyTablesGiveTheWalksRows)
{
    ExpectSameRows("SELECT COUNT(*), SUM(OUTR.SID) FROM OUTR JOIN NONE ON OUTR.BID = NONE.ID");
    ExpectSameRows("SELECT OUTR.M, COUNT(*) AS N, SUM(NONE.W) AS S FROM OUTR LEFT JOIN NONE ON OUTR.BID = NONE.ID "
                   "GROUP BY OUTR.M");
    ExpectSameRows("SELECT COUNT(*), SUM(BIG.V) FROM NONE JOIN BIG ON NONE.ID = BIG.ID");
    ExpectSameRows("SELECT COUNT(*), SUM(BIG.V) FROM NONE LEFT JOIN BIG ON NONE.ID = BIG.ID");
}

TEST_F(TarnSqlPlannerJoinBatch, OnlyStatementsThatIgnoreRowOrderTakeBatches)
{
    struct TCase {
        std::string Sql;
        bool Batched;
    };
    const std::vector<TCase> cases = {
        {"SELECT COUNT(*), SUM(BIG.V) FROM OUTR JOIN BIG ON OUTR.BID = BIG.ID", true},
        {"SELECT BIG.V, COUNT(*) AS N FROM OUTR JOIN BIG ON OUTR.GRP = BIG.GRP GROUP BY BIG.V", true},
        {"SELECT COUNT(*) FROM OUTR JOIN BIG ON OUTR.NAME = BIG.NAME", true},
        {"SELECT COUNT(*) FROM OUTR LEFT JOIN BIG ON OUTR.BID = BIG.ID", true},
        {"SELECT COUNT(*) FROM BIG, OUTR WHERE BIG.ID = OUTR.BID NOJOINOPTIMIZE", false},
        // The rows themselves, in the walk's order.
        {"SELECT OUTR.SID, BIG.V FROM OUTR JOIN BIG ON OUTR.BID = BIG.ID", false},
        {"SELECT OUTR.SID, BIG.V FROM OUTR JOIN BIG ON OUTR.BID = BIG.ID ORDER BY OUTR.SID", false},
        {"SELECT DISTINCT BIG.V FROM OUTR JOIN BIG ON OUTR.BID = BIG.ID", false},
        {"SELECT COUNT(*) FROM OUTR JOIN BIG ON OUTR.BID = BIG.ID TOP 1", false},
        // A group's text, a running sum, a sum rounded at each floating
        // step: their values tell which row came first.
        {"SELECT BIG.NAME, COUNT(*) AS N FROM OUTR JOIN BIG ON OUTR.BID = BIG.ID GROUP BY BIG.NAME", false},
        {"SELECT SUM(BIG.V * 1.1) FROM OUTR JOIN BIG ON OUTR.BID = BIG.ID", false},
        {"SELECT RUNSUM(BIG.V) FROM OUTR JOIN BIG ON OUTR.BID = BIG.ID", false},
        // The outer table as large as the inner one: a hash table serves it.
        {"SELECT COUNT(*) FROM OUTR JOIN MID ON OUTR.M = MID.ID", false},
    };
    for (const TCase& each : cases)
        EXPECT_EQ(Batched(each.Sql), each.Batched) << each.Sql;
    // NOJOINOPTIMIZE keeps BIG driving: its look-ups into OUTR find no index.
    EXPECT_TRUE(Batched("SELECT COUNT(*) FROM OUTR, BIG WHERE OUTR.BID = BIG.ID NOJOINOPTIMIZE"));
}

TEST_F(TarnSqlPlannerJoinBatch, LookUpsInKeyOrderReadTheInnerTablesPagesAFewTimesEach)
{
    // An open cursor keeps the shared table, and with it the files'
    // counters, between the statements. BIG's records (about 250 bytes)
    // are far more than its default record cache holds.
    TDataCursor holder(Tables->Dbs.Db.Directory);
    holder.SetTableName("BIG");
    holder.OpenCursor();
    const TDataFile& data = holder.Table->DataFile();
    TIndexFile& index = holder.Table->IndexFile();
    const auto reads = [&](bool batched, int64_t& transfers, int64_t& pages) {
        const int64_t transfersBefore = data.RecordTransfers;
        const int64_t pagesBefore = index.GetStatistics().PageReadsDone;
        const TRows rows = InOrder("SELECT COUNT(*), SUM(BIG.V), SUM(OUTR.SID) FROM OUTR JOIN BIG ON OUTR.BID = BIG.ID",
                                   0, batched);
        transfers = data.RecordTransfers - transfersBefore;
        pages = index.GetStatistics().PageReadsDone - pagesBefore;
        return rows;
    };
    int64_t walkedTransfers = 0, walkedPages = 0, transfers = 0, pages = 0;
    const TRows walked = reads(false, walkedTransfers, walkedPages);
    EXPECT_EQ(reads(true, transfers, pages), walked);
    // 500 look-ups, 400 of which find one of about 480 records: one record
    // read each in the outer table's order; in key order a batch of
    // neighbours serves the look-ups after it, and a leaf all its keys.
    EXPECT_GT(walkedTransfers, 150);
    EXPECT_LT(transfers * 5, walkedTransfers) << transfers << " transfers against " << walkedTransfers;
    EXPECT_LT(pages * 5, walkedPages) << pages << " index pages read against " << walkedPages;
}

TEST_F(TarnSqlPlannerJoinBatch, PlanShowsTheDrivingTableAndItsLookUp)
{
    const TStatementPlan plan = PlanOf("SELECT MID.W, COUNT(*) AS N FROM BIG, MID, OUTR "
                                       "WHERE OUTR.BID = BIG.ID AND BIG.V = MID.ID GROUP BY MID.W");
    ASSERT_EQ(plan.TableCount, 3u);
    EXPECT_EQ(plan.Tables[0].Name, "OUTR");
    EXPECT_STREQ(plan.Tables[0].Link, "driving");
    EXPECT_EQ(plan.Tables[1].Name, "BIG");
    EXPECT_STREQ(plan.Tables[1].Link, "index");
    EXPECT_NE(std::find_if(plan.Steps.begin(), plan.Steps.end(),
                           [](const char* step) { return std::string(step) == kBatchStep; }),
              plan.Steps.end());
}

} // namespace
} // namespace tarn::test::sqljoins
