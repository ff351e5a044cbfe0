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

// A row refused midway (its new key taken by a later row not yet changed):
// the statement's own transaction keeps the intervals it committed and
// rolls back the rest; inside the application's transaction the rows before
// the refused one wait for its COMMIT or ROLLBACK. The table then holds what
// sqlite3 holds after the same rows, and takes changes again.
TEST(TarnSqlSpeedUpdateRows, ARefusedRowKeepsTheCommittedIntervals)
{
    constexpr int kRows = 120;
    struct TCase {
        int Refused;          // the row (in record order) whose key is taken
        std::string Interval; // the statement's COMMIT INTERVAL clause
        const char* Ending;   // the application's transaction end, or none
        int Kept;             // rows left changed
    };
    const std::vector<TCase> cases = {
        // The default interval is larger than the table: nothing commits.
        {50, "", nullptr, 0},
        {95, " COMMIT INTERVAL 9", nullptr, 90},
        {91, " COMMIT INTERVAL 9", nullptr, 90},
        {90, " COMMIT INTERVAL 9", nullptr, 81},
        {57, " COMMIT INTERVAL 1", nullptr, 56},
        {1, " COMMIT INTERVAL 1", nullptr, 0},
        {50, "", "COMMIT", 49},
        {50, "", "ROLLBACK", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.Refused) + c.Interval + " " + (c.Ending ? c.Ending : "alone"));
        TJoinDatabases dbs;
        dbs.Both("CREATE TABLE T (ID INTEGER, U INTEGER, V INTEGER, PRIMARY KEY (ID))");
        dbs.Both("CREATE UNIQUE INDEX T_U ON T (U)");
        // U = 2 * ID, but the row after the refused one holds the odd value
        // the refused row moves to.
        for (int i = 1; i <= kRows; ++i) {
            const int u = i == c.Refused + 1 ? 2 * c.Refused + 1 : 2 * i;
            dbs.Both("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(u) + ", " +
                     std::to_string(i % 7) + ")");
        }
        if (c.Ending)
            dbs.Run("START TRANSACTION");
        const TRows refused = dbs.Tarn("UPDATE T SET U = U + 1, V = V + 10" + c.Interval);
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused.front().rfind("ERROR " + std::to_string(TARN_KEYVIOL) + " ", 0), 0u) << refused.front();
        if (c.Ending)
            dbs.Run(c.Ending);
        // sqlite3 changes the rows the engine is to have kept.
        const std::string kept = "UPDATE T SET U = U + 1, V = V + 10 WHERE ID <= " + std::to_string(c.Kept);
        ASSERT_EQ(sqlite3_exec(dbs.Oracle, kept.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        for (const char* check : {"SELECT ID, U, V FROM T", "SELECT ID, U FROM T WHERE U BETWEEN 80 AND 200",
                                  "SELECT COUNT(*) FROM T WHERE V >= 10"})
            EXPECT_EQ(dbs.Tarn(check), dbs.Sqlite(check)) << check;
        // The table takes changes again.
        dbs.Both("UPDATE T SET V = V + 100 WHERE ID = " + std::to_string(kRows));
        EXPECT_EQ(dbs.Tarn("SELECT ID, V FROM T WHERE ID = " + std::to_string(kRows)),
                  dbs.Sqlite("SELECT ID, V FROM T WHERE ID = " + std::to_string(kRows)));
    }
}

} // namespace
} // namespace tarn::test::sqljoins
