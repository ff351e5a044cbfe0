// ORDER BY ... TOP n read through an index: the records of the entries the
// read will surely come to (the rows still wanted, and the ties of the last
// of them) are read together in file order, neighbours in one transfer,
// instead of one transfer each; nothing past the row that ends the read is
// read ahead. The rows stay those of the record-order read and sqlite3's.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/TopStatementRows.h"

#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

// Record i holds row i. Rows 1, 3, .. 119 tie on the largest K, 1000, a few
// buffers of records apart; rows 200, 300, .. 3200 tie on the next, 999,
// spread over the whole file; rows 2, 4, .. 60 lead with K 1940 to 1998,
// one key each. The others hold small keys.
constexpr int32_t kRows = 3200;

int32_t KOf(int32_t i)
{
    if (i <= 60 && i % 2 == 0)
        return 2000 - i;
    if (i < 120 && i % 2 == 1)
        return 1000;
    if (i >= 200 && i % 100 == 0)
        return 999;
    return i % 900;
}

struct TTieCase {
    const char* Sql;
    // The data file's transfers for the statement, its records not cached
    // before: one per record read alone is many times that.
    int64_t MostTransfers;
};

void PrintTo(const TTieCase& tie, std::ostream* out) { *out << tie.Sql; }

class TarnSqlSpeedTopTieReads : public ::testing::TestWithParam<TTieCase> {
protected:
    static void SetUpTestSuite()
    {
        Dbs = new TJoinDatabases;
        Dbs->Run("CREATE TABLE TR (ID INTEGER, K INTEGER, PAD CHAR(100))");
        sqlite3_exec(Dbs->Oracle, "CREATE TABLE TR (ID INTEGER, K INTEGER, PAD TEXT)", nullptr, nullptr, nullptr);
        Dbs->Run("START TRANSACTION");
        for (int32_t i = 1; i <= kRows; ++i)
            Dbs->Both("INSERT INTO TR VALUES (" + std::to_string(i) + ", " + std::to_string(KOf(i)) + ", 'p')");
        Dbs->Run("COMMIT");
        Dbs->Run("CREATE INDEX TR_K ON TR (K)");
    }
    static void TearDownTestSuite()
    {
        delete Dbs;
        Dbs = nullptr;
    }
    void TearDown() override { Dbs->Options = {}; }

    static std::vector<std::string> Rows(const std::string& sql) { return TarnTopRows(Dbs->Db.Directory, sql, -1, Dbs->Options); }

    // The statement's rows, and the transfers it made from TR's data file
    // with nothing of it cached before.
    static std::vector<std::string> Measured(const std::string& sql, int64_t& transfers)
    {
        // An open cursor keeps the shared table, and with it the counter,
        // between the statements.
        TDataCursor holder(Dbs->Db.Directory);
        holder.SetTableName("TR");
        holder.OpenCursor();
        holder.Table->DropReadCaches();
        const int64_t before = holder.Table->DataFile().RecordTransfers;
        std::vector<std::string> rows = Rows(sql);
        transfers = holder.Table->DataFile().RecordTransfers - before;
        return rows;
    }

    static inline TJoinDatabases* Dbs = nullptr;
};

TEST_P(TarnSqlSpeedTopTieReads, ReadsTheRowsItNeedsTogetherAndGivesTheSameRows)
{
    const TTieCase& tie = GetParam();
    int64_t transfers = 0;
    const std::vector<std::string> rows = Measured(tie.Sql, transfers);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows, SqliteTopRows(Dbs->Oracle, tie.Sql));
    EXPECT_LE(transfers, tie.MostTransfers);
    Dbs->Options.TopThroughIndex = false;
    EXPECT_EQ(rows, Rows(tie.Sql));
}

INSTANTIATE_TEST_SUITE_P(
    TarnSqlSpeedCases, TarnSqlSpeedTopTieReads,
    ::testing::Values(
        // The 30 leading rows, one key each, lie within two buffers: read
        // one by one they took 31 transfers.
        TTieCase{"SELECT ID, K FROM TR ORDER BY K DESC, ID TOP 30", 4},
        // The condition is tested on each row read: the 30 leading rows
        // are read and passed over, five still wanted at a time, then the
        // 60 rows tied on 1000 all compete for the five places: read one
        // by one they took 91 transfers. The rows tied on 999 lie far
        // apart: reading them ahead as well would take 31 more.
        TTieCase{"SELECT ID, K FROM TR WHERE K < 1500 ORDER BY K DESC, ID TOP 5", 10},
        // The leading rows and the ties of the last place: 91 transfers
        // one by one.
        TTieCase{"SELECT ID, K FROM TR ORDER BY K DESC, ID TOP 35", 6},
        // Going up, the three places go to ties of 999, each record far
        // from the next: 31 transfers either way, and one for the first
        // row of 1000, which ends the reading. Its ties are not read.
        TTieCase{"SELECT ID, K FROM TR WHERE K >= 999 ORDER BY K, ID TOP 3", 32}));

} // namespace
} // namespace tarn::test::sqljoins
