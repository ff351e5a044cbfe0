// UPDATE row by row: a change that leaves an index's fields alone builds no
// keys for it, and the walk's record read again to be locked and changed
// comes from what the walk read, not from the disk once more. The rows and
// every index's order stay sqlite3's.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/base/DiskFiles.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

constexpr int kCaseRows = 240;

// Row i: K spread out of ID order, G one of four, V from 0 to 9.
void FillTable(TJoinDatabases& dbs, bool indexed)
{
    dbs.Both("CREATE TABLE T (ID INTEGER, K INTEGER, G INTEGER, V INTEGER, PRIMARY KEY (ID))");
    for (int i = 1; i <= kCaseRows; ++i)
        dbs.Both("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string((i * 53) % 97) + ", " +
                 std::to_string(i % 4) + ", " + std::to_string(i % 10) + ")");
    if (indexed) {
        dbs.Both("CREATE INDEX T_K ON T (K)");
        // Two fields: a change of the second alone moves the key.
        dbs.Both("CREATE INDEX T_GV ON T (G, V)");
    }
}

TEST(TarnSqlSpeedUpdateRows, ChangedRowsAndIndexesHoldSqlitesRows)
{
    const char* const statements[] = {
        "UPDATE T SET V = V + 1",
        // Every value written back as it was: no key moves.
        "UPDATE T SET V = V, K = K",
        "UPDATE T SET V = V * 2 WHERE G = 1",
        "UPDATE T SET V = 7 WHERE V + 0 = 3",
        // The key the WHERE uses moves out of the range it walks.
        "UPDATE T SET K = K + 500 WHERE K > 50",
        "UPDATE T SET K = K - 1 WHERE K BETWEEN 10 AND 30",
        // Keys to NULL and back.
        "UPDATE T SET K = NULL WHERE ID BETWEEN 10 AND 40",
        "UPDATE T SET V = NULL, G = NULL WHERE ID + 0 > 200",
        "UPDATE T SET ID = ID + 1000 WHERE ID + 0 > 150",
    };
    // Each on the whole table, on one whose every fourth row is deleted (the
    // changed records lie between deleted ones), and on one whose indexed
    // fields hold NULLs first.
    const char* const preludes[] = {nullptr, "DELETE FROM T WHERE G = 2",
                                    "UPDATE T SET K = NULL, V = NULL WHERE G = 3"};
    const char* const checks[] = {
        "SELECT ID, K, G, V FROM T",
        "SELECT ID, K FROM T WHERE K BETWEEN 20 AND 80",
        "SELECT ID, G, V FROM T WHERE G = 1 AND V > 4",
        "SELECT COUNT(*) FROM T WHERE K IS NULL",
        "SELECT ID FROM T WHERE ID > 1100",
    };
    for (const bool indexed : {true, false})
        for (const char* sql : statements)
            for (const char* prelude : preludes) {
                SCOPED_TRACE(std::string(sql) + (indexed ? " (indexed)" : "") +
                             (prelude ? std::string(" after ") + prelude : std::string()));
                TJoinDatabases dbs;
                FillTable(dbs, indexed);
                for (const char* step : {prelude, sql, "UPDATE T SET K = ID WHERE K IS NULL"}) {
                    if (!step)
                        continue;
                    dbs.Both(step);
                    for (const char* check : checks)
                        EXPECT_EQ(dbs.Tarn(check), dbs.Sqlite(check)) << step << " then " << check;
                }
            }
}

TEST(TarnSqlSpeedUpdateRows, TheWalkedRecordIsNotReadAgainFromTheDisk)
{
    constexpr int32_t rows = 6000;
    TJoinDatabases dbs;
    // One commit interval holds the statement: only the reads are counted.
    dbs.Db.Session.RecordCacheBytes = 1 << 20;
    dbs.Create({"T", {"ID", "V"}, {}}, false);
    {
        auto cursor = dbs.Db.Open("T", true);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        for (int32_t i = 1; i <= rows; ++i) {
            cursor->InitNewRecord(record.data());
            cursor->SetFieldValue(1, record.data(), false, false, &i);
            cursor->SetFieldValue(2, record.data(), false, false, &i);
            cursor->AppendRecord(record.data());
        }
        cursor->CloseCursor();
    }
    // Opened beside the statement, as a browsing window would be: the table
    // is shared, its cache empty, and each row is read again under its lock.
    auto holder = dbs.Db.Open("T");
    const uint64_t before = DiskCallCounts().Reads;
    TLocalQueryStatement statement(dbs.Db.Directory);
    statement.Prepare("UPDATE T SET V = V + 1");
    statement.Execute();
    const uint64_t reads = DiskCallCounts().Reads - before;
    EXPECT_EQ(statement.RowsAffected, rows);
    // The walk reads the records in transfers of many; a read per row would
    // be thousands.
    EXPECT_LT(reads, uint64_t{rows} / 20);
    EXPECT_EQ(dbs.Tarn("SELECT COUNT(*), SUM(V) FROM T"),
              TRows{std::to_string(rows) + "\t" + std::to_string(int64_t{rows} * (rows + 1) / 2 + rows)});
}

} // namespace
} // namespace tarn::test::sqljoins
