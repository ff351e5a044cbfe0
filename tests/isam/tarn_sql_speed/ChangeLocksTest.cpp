// UPDATE and DELETE lock the records they change: a run of neighbouring
// records that the statement changes one after another is locked with one
// call, so a long change costs a bounded number of lock calls rather than
// one per row (the kernel's lock list then stays short); records it does
// not change stay free for other sessions all along. The rows left are
// sqlite3's, whatever path the locks took.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/base/DiskFiles.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

constexpr int kCaseRows = 300;

// Row i of T: K spread over 0..100 out of ID order, P one of three.
std::vector<int> RowOf(int i) { return {i, (i * 37) % 101, i % 3, i}; }

TJoinTable CaseTable()
{
    TJoinTable table{"T", {"ID", "K", "P", "V"}, {}};
    for (int i = 1; i <= kCaseRows; ++i)
        table.Rows.push_back(RowOf(i));
    return table;
}

TEST(TarnSqlSpeedChangeLocks, ChangedTablesHoldSqlitesRows)
{
    struct TCase {
        const char* Sql;
        bool Indexed;
    };
    const TCase cases[] = {
        {"DELETE FROM T WHERE ID BETWEEN 50 AND 250", true},
        {"DELETE FROM T WHERE ID BETWEEN 50 AND 250", false},
        {"DELETE FROM T WHERE P = 0", true},
        {"DELETE FROM T WHERE P = 0", false},
        {"DELETE FROM T WHERE V + 0 > 120", false},
        {"DELETE FROM T", true},
        {"UPDATE T SET V = V + 1", true},
        {"UPDATE T SET V = V + 1", false},
        {"UPDATE T SET V = 0 WHERE ID > 100 AND ID < 280", true},
        {"UPDATE T SET V = 0 WHERE V * 2 > 300", true},
        // A key of an index moves: the row takes another place in K's order.
        {"UPDATE T SET K = 200 - K", true},
        {"UPDATE T SET K = K + 1000 WHERE ID BETWEEN 20 AND 200", true},
        {"UPDATE T SET P = 5 WHERE P = 1", true},
        // Conditions left for each row: the changed records lie apart
        // among those the walk reaches.
        {"DELETE FROM T WHERE P + 0 = 0", true},
        {"DELETE FROM T WHERE P + 0 <> 1 AND ID > 40", false},
        {"UPDATE T SET K = K + 1 WHERE P + 0 = 1", true},
        {"UPDATE T SET V = V * 3 WHERE K + 0 > 20", false},
    };
    // Each case on the whole table and on one whose every third row is
    // deleted, so the changed records lie between deleted ones.
    const char* const preludes[] = {nullptr, "DELETE FROM T WHERE P = 2"};
    const char* const checks[] = {"SELECT ID, K, P, V FROM T", "SELECT ID, K FROM T WHERE K BETWEEN 10 AND 60",
                                  "SELECT SUM(V) FROM T"};
    TJoinDatabases dbs;
    for (const TCase& item : cases)
        for (const char* prelude : preludes) {
            SCOPED_TRACE(std::string(item.Sql) + (item.Indexed ? " (indexed)" : "") +
                         (prelude ? std::string(" after ") + prelude : std::string()));
            dbs.Create(CaseTable(), item.Indexed);
            for (const char* sql : {prelude, item.Sql}) {
                if (!sql)
                    continue;
                EXPECT_EQ(dbs.Tarn(sql), TRows{});
                sqlite3_exec(dbs.Oracle, sql, nullptr, nullptr, nullptr);
            }
            for (const char* check : checks)
                EXPECT_EQ(dbs.Tarn(check), dbs.Sqlite(check)) << check;
        }
}

class TarnSqlSpeedChangeLockCalls : public ::testing::Test {
protected:
    static constexpr int32_t kRows = 6000;

    void SetUp() override
    {
        // One commit interval holds every statement here: what is counted
        // is the locking of the changed rows, not the commits.
        Dbs.Db.Session.RecordCacheBytes = 1 << 20;
        Dbs.Create({"T", {"ID", "V", "P"}, {}}, false);
        Run("CREATE INDEX T_ID ON T (ID)");
        auto cursor = Dbs.Db.Open("T", true);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        for (int32_t i = 1; i <= kRows; ++i) {
            const int32_t values[] = {i, i, i % 2};
            cursor->InitNewRecord(record.data());
            for (uint16_t f = 0; f < 3; ++f)
                cursor->SetFieldValue(static_cast<uint16_t>(f + 1), record.data(), false, false, &values[f]);
            cursor->AppendRecord(record.data());
        }
        cursor->CloseCursor();
        // Open beside the statements, as a browsing window would be: the
        // table is shared, never exclusive.
        Holder = Dbs.Db.Open("T");
    }

    int32_t Run(const std::string& sql)
    {
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.Prepare(sql);
        statement.Execute();
        return statement.RowsAffected;
    }

    uint64_t LockCalls(const std::string& sql, int32_t rows)
    {
        const uint64_t before = DiskCallCounts().Locks;
        EXPECT_EQ(Run(sql), rows) << sql;
        return DiskCallCounts().Locks - before;
    }

    TJoinDatabases Dbs;
    std::unique_ptr<TDataCursor> Holder;
};

// A small change and a large one of the same kind: the large one's lock
// calls are held against the small one's.
struct TSizedChanges {
    const char* Small;
    int32_t SmallRows;
    const char* Large;
    int32_t LargeRows;
};

TEST_F(TarnSqlSpeedChangeLockCalls, AContiguousChangeTakesBoundedLockCalls)
{
    const TSizedChanges cases[] = {
        {"UPDATE T SET V = V + 1 WHERE ID BETWEEN 1 AND 20", 20, "UPDATE T SET V = V + 1 WHERE ID BETWEEN 1001 AND 4000",
         3000},
        {"UPDATE T SET V = V + 1", kRows, "UPDATE T SET V = V + 2", kRows},
        {"DELETE FROM T WHERE ID BETWEEN 1 AND 20", 20, "DELETE FROM T WHERE ID BETWEEN 1001 AND 4000", 3000},
    };
    for (const TSizedChanges& item : cases) {
        SCOPED_TRACE(item.Large);
        const uint64_t small = LockCalls(item.Small, item.SmallRows);
        const uint64_t large = LockCalls(item.Large, item.LargeRows);
        // One call per row would be thousands; a run takes one to lock and
        // one to release, beside the statement's table locks.
        EXPECT_LE(large, small + 4) << small << " lock calls for the small change";
        EXPECT_LT(large, 40u);
    }
    // Every row kept went up by 3 in the second case; the first case's
    // rows are gone.
    const int64_t kept = int64_t{kRows} * (kRows + 1) / 2 - 20 * 21 / 2 - int64_t{1001 + 4000} * 3000 / 2;
    EXPECT_EQ(Dbs.Tarn("SELECT COUNT(*), SUM(V) FROM T"),
              TRows{std::to_string(kRows - 3020) + "\t" + std::to_string(kept + 3 * (kRows - 3020))});
}

TEST_F(TarnSqlSpeedChangeLockCalls, ScatteredChangesTakeBoundedLockCalls)
{
    // P is 1 and 0 by turns: the changed records lie apart, every other one,
    // whether the table's filters serve the condition or each row checks it.
    const TSizedChanges cases[] = {
        {"UPDATE T SET V = V + 1 WHERE P + 0 = 1 AND ID + 0 <= 300", 150, "UPDATE T SET V = V + 1 WHERE P + 0 = 1",
         kRows / 2},
        {"DELETE FROM T WHERE P + 0 = 0 AND ID + 0 <= 300", 150, "DELETE FROM T WHERE P = 0", kRows / 2 - 150},
    };
    for (const TSizedChanges& item : cases) {
        SCOPED_TRACE(item.Large);
        const uint64_t small = LockCalls(item.Small, item.SmallRows);
        const uint64_t large = LockCalls(item.Large, item.LargeRows);
        EXPECT_LE(large, small + 4) << small << " lock calls for the small change";
        // The first rows a condition picks out lock one by one (a lock and
        // a release each, 64 of them); one range covers the rest.
        EXPECT_LT(large, 2u * 64 + 40);
    }
    // The odd rows are left, each raised by 1 and the first 150 by 2.
    const int64_t odd = int64_t{kRows / 2} * (kRows / 2);
    EXPECT_EQ(Dbs.Tarn("SELECT COUNT(*), SUM(V), MIN(P) FROM T"),
              TRows{std::to_string(kRows / 2) + "\t" + std::to_string(odd + kRows / 2 + 150) + "\t1"});
}

TEST_F(TarnSqlSpeedChangeLockCalls, RecordsTheStatementLeavesStayFreeForOthers)
{
    // Another session on the same files: its record locks meet this
    // session's as another process's would.
    TDatabase other(Dbs.Tables.Path());
    auto probe = other.Open("T");
    TDataFile& data = probe->Table->DataFile();
    int reports = 0;
    std::vector<int32_t> refused;
    TLocalQueryStatement statement(Dbs.Db.Directory);
    statement.ProgressHandler = [&](int32_t, bool&) {
        ++reports;
        // The rows before, between and after the two ranges.
        for (int32_t n : {1, 999, 2001, 2500, 2999, 4001, 5999}) {
            if (!data.LockRecord(n)) {
                refused.push_back(n);
                continue;
            }
            data.UnlockRecord(n);
        }
    };
    statement.Prepare("DELETE FROM T WHERE ID BETWEEN 1000 AND 2000 OR ID BETWEEN 3000 AND 4000");
    const uint64_t before = DiskCallCounts().Locks;
    statement.Execute();
    const uint64_t calls = DiskCallCounts().Locks - before - 2 * 7 * static_cast<uint64_t>(reports);
    EXPECT_EQ(statement.RowsAffected, 2002);
    EXPECT_GT(reports, 1);
    EXPECT_EQ(refused, std::vector<int32_t>{});
    // The two runs went as runs.
    EXPECT_LT(calls, 40u);
    EXPECT_EQ(Dbs.Tarn("SELECT COUNT(*) FROM T WHERE ID BETWEEN 999 AND 4001"), TRows{"1001"});
}

TEST_F(TarnSqlSpeedChangeLockCalls, ScatteredChangesStayLockedUntilTheirCommit)
{
    TDatabase other(Dbs.Tables.Path());
    auto probe = other.Open("T");
    TDataFile& data = probe->Table->DataFile();
    // Records of rows deleted early on: the first ones locked one by one,
    // a later one under the range that covers the rest.
    const int32_t deletedEarly[] = {2, 400};
    int reports = 0;
    std::vector<int32_t> taken;
    TLocalQueryStatement statement(Dbs.Db.Directory);
    statement.ProgressHandler = [&](int32_t percent, bool&) {
        ++reports;
        if (percent < 20)
            return;
        for (int32_t n : deletedEarly)
            if (data.LockRecord(n)) {
                taken.push_back(n);
                data.UnlockRecord(n);
            }
    };
    statement.Prepare("DELETE FROM T WHERE P + 0 = 0");
    statement.Execute();
    EXPECT_EQ(statement.RowsAffected, kRows / 2);
    EXPECT_GT(reports, 4);
    EXPECT_EQ(taken, std::vector<int32_t>{});
    // Committed: every record is free again.
    for (int32_t n : {1, 2, 399, 400, 401, kRows - 1, kRows}) {
        EXPECT_TRUE(data.LockRecord(n)) << n;
        data.UnlockRecord(n);
    }
    EXPECT_EQ(Dbs.Tarn("SELECT COUNT(*), MIN(P) FROM T"), TRows{std::to_string(kRows / 2) + "\t1"});
}

TEST_F(TarnSqlSpeedChangeLockCalls, ARecordAnotherSessionHoldsKeepsItsLock)
{
    // Another session holds a record the statement leaves, in the middle of
    // those it changes: no range can cover it, and the rows go one by one.
    TDatabase other(Dbs.Tables.Path());
    auto probe = other.Open("T");
    TDataFile& data = probe->Table->DataFile();
    ASSERT_TRUE(data.LockRecord(3001));
    for (const char* sql : {"UPDATE T SET V = V + 1 WHERE P + 0 = 0", "DELETE FROM T WHERE P + 0 = 0"})
        EXPECT_EQ(Run(sql), kRows / 2) << sql;
    // Still the other session's, and only its own.
    EXPECT_TRUE(data.UnlockRecord(3001));
    EXPECT_FALSE(data.UnlockRecord(3001));
    for (int32_t n : {2, 3000, 3002, 3003}) {
        EXPECT_TRUE(data.LockRecord(n)) << n;
        data.UnlockRecord(n);
    }
    EXPECT_EQ(Dbs.Tarn("SELECT COUNT(*), SUM(V) FROM T"),
              TRows{std::to_string(kRows / 2) + "\t" + std::to_string(int64_t{kRows / 2} * (kRows / 2))});
}

} // namespace
} // namespace tarn::test::sqljoins
