// A join link that looks each inner row up by its key, the outer rows taken
// in key order, asks for records a few apart across a stretch of the inner
// table. The batch a look-up reads serves the next look-ups from the stream,
// as a walk's transfer does: its records are not placed in the cache one by
// one, each evicting another, while the series goes on ahead. A series that
// comes back to records it passed by (the outer rows taken batch by batch,
// each batch in key order) gets its batches in the cache again, whose later
// passes then read nothing. The rows stay sqlite3's in every FROM order.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

constexpr int InnerRows = 3000;
// Every third inner row is looked up, once, in a scattered order.
constexpr int OuterRows = InnerRows / 3;
constexpr int GroupRows = 40;

class TarnSqlSpeedKeyLookUpReads : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dbs = new TJoinDatabases;
        // Room for the whole inner table: whatever a series places in the
        // cache stays there, and counts.
        Dbs->Db.Session.RecordCacheBytes = 1 << 20;
        Dbs->Db.Session.RecordCacheLimit = InnerRows + 100;
        Dbs->Both("CREATE TABLE T (ID INTEGER, D INTEGER, V INTEGER, PAD CHAR(200), PRIMARY KEY (ID))");
        Dbs->Both("CREATE TABLE J (ID INTEGER, W INTEGER, PRIMARY KEY (ID))");
        Dbs->Both("CREATE TABLE H (FID INTEGER, HV INTEGER)");
        Dbs->Run("START TRANSACTION");
        for (int i = 1; i <= InnerRows; ++i)
            Dbs->Both("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i % GroupRows + 1) + ", " +
                      std::to_string(i % 11) + ", 'padding')");
        for (int j = 1; j <= GroupRows; ++j)
            Dbs->Both("INSERT INTO J VALUES (" + std::to_string(j) + ", " + std::to_string(j % 7) + ")");
        // 401 is prime to 1000: each of the rows 3, 6, ..., 3000 once. Some
        // outer rows name no inner row, for the outer join.
        for (int h = 0; h < OuterRows; ++h) {
            const int fid = h % 97 == 0 ? InnerRows + h : (h * 401 % OuterRows + 1) * 3;
            Dbs->Both("INSERT INTO H VALUES (" + std::to_string(fid) + ", " + std::to_string(h % 13) + ")");
        }
        Dbs->Run("COMMIT");
        Dbs->Both("CREATE INDEX H_FID ON H (FID)");
    }
    static void TearDownTestSuite()
    {
        delete Dbs;
        Dbs = nullptr;
    }

    struct TReads {
        int64_t Transfers = 0;
        int64_t ToCache = 0;
        // The records one of T's batches holds.
        int32_t Batch = 0;
    };

    // The statement's rows, sorted, and T's reads from the disk meanwhile,
    // its cache emptied first.
    static TRows Rows(const std::string& sql, size_t batchRows, TReads& reads)
    {
        // An open cursor keeps the shared table, and with it the data
        // file's counters and its cache, between the statements.
        TDataCursor holder(Dbs->Db.Directory);
        holder.SetTableName("T");
        holder.OpenCursor();
        TDataFile& inner = holder.Table->DataFile();
        inner.DropRecords();
        EXPECT_GT(inner.CacheLimit(), InnerRows);
        const TReads before{inner.RecordTransfers, inner.RecordsReadToCache};
        Dbs->Options.JoinBatchRows = batchRows;
        TRows rows = Dbs->Tarn(sql);
        Dbs->Options.JoinBatchRows = 0;
        reads = {inner.RecordTransfers - before.Transfers, inner.RecordsReadToCache - before.ToCache,
                 inner.RecordsPerBuffer()};
        return rows;
    }

    static inline TJoinDatabases* Dbs = nullptr;
};

// The same join written in every order of its tables, and as outer joins.
const char* const kJoins[] = {
    "SELECT J.W, COUNT(*), SUM(H.HV), SUM(T.V) FROM H JOIN T ON H.FID = T.ID JOIN J ON T.D = J.ID GROUP BY J.W",
    "SELECT J.W, COUNT(*), SUM(H.HV), SUM(T.V) FROM H, J, T WHERE H.FID = T.ID AND T.D = J.ID GROUP BY J.W",
    "SELECT J.W, COUNT(*), SUM(H.HV), SUM(T.V) FROM J JOIN T ON J.ID = T.D JOIN H ON T.ID = H.FID GROUP BY J.W",
    "SELECT J.W, COUNT(*), SUM(H.HV), SUM(T.V) FROM J, H, T WHERE T.ID = H.FID AND J.ID = T.D GROUP BY J.W",
    "SELECT J.W, COUNT(*), SUM(H.HV), SUM(T.V) FROM T JOIN H ON T.ID = H.FID JOIN J ON T.D = J.ID GROUP BY J.W",
    "SELECT J.W, COUNT(*), SUM(H.HV), SUM(T.V) FROM T JOIN J ON T.D = J.ID JOIN H ON T.ID = H.FID GROUP BY J.W",
    "SELECT H.HV, COUNT(*), COUNT(T.ID), SUM(T.V) FROM H LEFT JOIN T ON H.FID = T.ID GROUP BY H.HV",
    "SELECT J.W, COUNT(*), COUNT(T.ID), SUM(H.HV) FROM H LEFT JOIN T ON H.FID = T.ID LEFT JOIN J ON T.D = J.ID "
    "GROUP BY J.W",
};

TEST_F(TarnSqlSpeedKeyLookUpReads, JoinsKeepSqlitesRowsInEveryOrder)
{
    for (const char* sql : kJoins)
        for (const size_t batchRows : {size_t{0}, size_t{200}}) {
            TReads reads;
            EXPECT_EQ(Rows(sql, batchRows, reads), Dbs->Sqlite(sql)) << sql << " batches of " << batchRows;
        }
}

TEST_F(TarnSqlSpeedKeyLookUpReads, LookUpsInKeyOrderTakeTheirRecordsFromTheStream)
{
    // The outer rows in one batch, in key order: a series across the table.
    const char* const sql = kJoins[0];
    TReads reads;
    ASSERT_EQ(Rows(sql, 0, reads), Dbs->Sqlite(sql));
    const int32_t batch = reads.Batch;
    ASSERT_GT(batch, 10);
    ASSERT_LT(batch, InnerRows / 20);
    // The stretch's batches, each read once, as the cache's batches were.
    EXPECT_LE(reads.Transfers, 2 * InnerRows / batch) << reads.Transfers << " reads";
    // The first look-up's batch in the cache, none of the others: placing
    // them cost as much as the whole join's other work on T.
    EXPECT_LE(reads.ToCache, 2 * batch) << reads.ToCache << " records placed in the cache";
}

TEST_F(TarnSqlSpeedKeyLookUpReads, SeriesComingBackKeepTheirRecordsInTheCache)
{
    // Batches of 200 outer rows, each in key order: every batch goes across
    // the whole stretch again, 5 times, its look-ups a few records apart.
    const char* const sql = kJoins[0];
    TReads reads;
    ASSERT_EQ(Rows(sql, 200, reads), Dbs->Sqlite(sql));
    const int32_t batch = reads.Batch;
    // The first pass reads the stretch into the stream, the second into
    // the cache, large enough for all of it, which serves the later ones.
    EXPECT_LE(reads.Transfers, 3 * InnerRows / batch) << reads.Transfers << " reads";
}

} // namespace
} // namespace tarn::test::sqljoins
