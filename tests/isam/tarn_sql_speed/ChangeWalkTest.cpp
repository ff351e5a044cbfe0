// An UPDATE or DELETE of one table whose condition reads only the record
// decides it in the walk, as a SELECT does: the records it refuses are
// passed over from the read-ahead bytes, a run at a time, while the
// records it changed wait in the cache for the next commit. What that must
// not lose: a change of the same transaction to a record ahead of the
// walk (it lies in the cache, not in the bytes read ahead), a change to
// the column the condition reads, and every row of a change of most rows.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarn::test::sqljoins {
namespace {

constexpr int kRows = 6000;

// Row i: G one of 100, V one of 1,000, a text that pads the record.
void FillTable(TJoinDatabases& dbs)
{
    dbs.Both("CREATE TABLE C (ID INTEGER, G INTEGER, V INTEGER, PAD CHAR(40), PRIMARY KEY (ID))");
    dbs.Both("CREATE INDEX C_G ON C (G)");
    dbs.Run("START TRANSACTION");
    ASSERT_EQ(sqlite3_exec(dbs.Oracle, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 1; i <= kRows; ++i)
        dbs.Both("INSERT INTO C VALUES (" + std::to_string(i) + ", " + std::to_string(i % 100) + ", " +
                 std::to_string(i * 7 % 1000) + ", 'padding')");
    dbs.Run("COMMIT");
    ASSERT_EQ(sqlite3_exec(dbs.Oracle, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
}

TEST(TarnSqlSpeedChangeWalk, ChangesDecidedInTheWalkGiveSqlitesRows)
{
    struct TCase {
        // Run by both engines, in an application transaction when `before`
        // is given (run first, inside it).
        const char* Before;
        const char* Sql;
    };
    const TCase cases[] = {
        {nullptr, "DELETE FROM C WHERE V < 100"},
        {nullptr, "UPDATE C SET PAD = 'changed' WHERE V >= 330 AND V < 660"},
        // The condition's own column, changed so that it holds still: each
        // row changes once.
        {nullptr, "UPDATE C SET V = V + 1000 WHERE V >= 500"},
        {nullptr, "UPDATE C SET V = V - 1 WHERE V BETWEEN 200 AND 800"},
        {nullptr, "DELETE FROM C WHERE V >= 50"},
        {nullptr, "DELETE FROM C WHERE V + G > 100"},
        // Records ahead of the walk changed in the same transaction: the
        // walk must read them as changed, to hold and not to hold.
        {"UPDATE C SET V = 5000 WHERE ID IN (4000, 5999, 6000)", "DELETE FROM C WHERE V = 5000 OR V < 10"},
        {"UPDATE C SET V = 999 WHERE ID BETWEEN 3000 AND 3100", "DELETE FROM C WHERE V < 300"},
        {"DELETE FROM C WHERE ID BETWEEN 2000 AND 2500", "UPDATE C SET PAD = 'x' WHERE V < 500"},
    };
    for (const TCase& c : cases)
        for (const char* interval : {"", " COMMIT INTERVAL 37"}) {
            SCOPED_TRACE(std::string(c.Before ? c.Before : "") + " / " + c.Sql + interval);
            TJoinDatabases dbs;
            FillTable(dbs);
            if (c.Before) {
                dbs.Run("START TRANSACTION");
                ASSERT_EQ(sqlite3_exec(dbs.Oracle, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
                dbs.Both(c.Before);
            }
            dbs.Run(std::string(c.Sql) + interval);
            dbs.OracleOnly(c.Sql);
            if (c.Before) {
                dbs.Run("COMMIT");
                ASSERT_EQ(sqlite3_exec(dbs.Oracle, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
            }
            for (const char* check :
                 {"SELECT ID, G, V FROM C", "SELECT ID, V FROM C WHERE G = 7", "SELECT ID FROM C WHERE PAD <> 'padding'"})
                EXPECT_EQ(dbs.Tarn(check), dbs.Sqlite(check)) << check;
        }
}

TEST(TarnSqlSpeedChangeWalk, AChangeOfAShareOfTheRowsLooksOncePerRunNotOncePerRecord)
{
    // Each changed record stays in the cache until the commit; the records
    // between them are read from the read-ahead a run at a time. Taken one
    // by one, each of the 6,000 records costs a look of its own.
    for (const char* sql : {"DELETE FROM C WHERE V < 100", "UPDATE C SET PAD = 'changed' WHERE V < 330"}) {
        SCOPED_TRACE(sql);
        TJoinDatabases dbs;
        FillTable(dbs);
        // Held open across the statement: the counts live with the table.
        TDataCursor cursor(dbs.Db.Directory);
        cursor.SetTableName("C");
        cursor.OpenCursor();
        const TDataFile& data = cursor.Table->DataFile();
        const int64_t before = data.WalkedLooks;
        dbs.Both(sql);
        const int64_t looks = data.WalkedLooks - before;
        cursor.CloseCursor();
        EXPECT_LE(looks * 10, kRows) << looks << " looks for " << kRows << " records";
        for (const char* check : {"SELECT ID, V FROM C", "SELECT ID FROM C WHERE PAD = 'changed'"})
            EXPECT_EQ(dbs.Tarn(check), dbs.Sqlite(check)) << check;
    }
}

TEST(TarnSqlSpeedChangeWalk, ProgressCountsTheRecordsPassedOver)
{
    // The walk hands a tenth of the records: the reports still climb with
    // the records walked and reach the end within the walk, before the
    // statement's last commit.
    for (const char* sql : {"DELETE FROM C WHERE V < 100", "UPDATE C SET PAD = 'x' WHERE V < 100"}) {
        SCOPED_TRACE(sql);
        TJoinDatabases dbs;
        FillTable(dbs);
        std::vector<int32_t> reports;
        TLocalQueryStatement statement(dbs.Db.Directory);
        statement.ProgressHandler = [&](int32_t percent, bool&) { reports.push_back(percent); };
        statement.Prepare(sql);
        statement.Execute();
        ASSERT_GE(reports.size(), 4u);
        EXPECT_EQ(reports.back(), 100);
        // Reached once, climbing: no report of 100 after a walk that fell
        // short. A report may pass over a few steps (a run of refused
        // records goes by at once), never half the walk.
        EXPECT_EQ(std::count(reports.begin(), reports.end(), 100), 1);
        for (size_t i = 1; i < reports.size(); ++i) {
            EXPECT_GT(reports[i], reports[i - 1]);
            EXPECT_LE(reports[i] - reports[i - 1], 40) << "after " << reports[i - 1];
        }
    }
}

} // namespace
} // namespace tarn::test::sqljoins
