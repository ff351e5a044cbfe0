// A long UPDATE of an indexed text column commits every so many rows, and
// each commit takes the changed keys out and puts them in again: what it
// looks at must follow the rows it changes, not the table's size. Counted
// here: the cached index pages looked at to choose a buffer for each page
// read (the transaction keeps thousands of pages cached), and the words of
// the record lock sets looked at to cover, release and count the locks of
// each interval. Then the answers: such UPDATEs moving keys before and past
// the rows still to come, at several commit intervals, against sqlite3.
#include "isam/tarn_records/RecordsTestSupport.h"
#include "isam/tarn_sql_planner/DifferentialSupport.h"
#include "isam/tarn_sql_planner/KilledWriter.h"

#include "isam/base/RecordsBitmap.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexFile.h"
#include "isam/sql/QueryStatement.h"

#include <gtest/gtest.h>

#include <string>

namespace tarn::test::sqlplanner {
namespace {

// Enough rows for an index of several hundred pages, all of which one
// statement's transaction keeps cached.
constexpr int32_t kCountedRows = 40000;

std::string CountedName(int32_t id) { return "Key" + std::to_string(id); }

class TarnSqlPlannerIndexedTextUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        RunSql(Db, "CREATE TABLE N (ID INTEGER, NAME CHAR(12), PRIMARY KEY (ID))");
        RunSql(Db, "CREATE INDEX BYNAME ON N (NAME)");
        Holder = Db.Open("N");
        Db.Directory.BeginTransaction();
        for (int32_t id = 1; id <= kCountedRows; ++id) {
            std::vector<uint8_t> row = Row(*Holder, id, CountedName(id));
            Holder->AppendRecord(row.data());
        }
        Db.Directory.CommitTransaction(true, false);
    }

    int32_t Update(const std::string& sql)
    {
        TLocalQueryStatement statement(Db.Directory);
        statement.Prepare(sql);
        statement.Execute();
        return statement.RowsAffected;
    }

    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
    // Keeps the table open, and its index file's counters with it.
    std::unique_ptr<TDataCursor> Holder;
};

TEST_F(TarnSqlPlannerIndexedTextUpdate, EachPageReadLooksAtTheKeptCopiesNotTheWholeCache)
{
    TIndexFile& index = Holder->Table->IndexFile();
    const TIndexCacheStatistics before = index.GetStatistics();
    const int32_t changed = Update("UPDATE N SET NAME = LOWER(SUBSTRING(NAME FROM 1 FOR 3)) + SUBSTRING(NAME FROM 4) "
                                   "WHERE POS('9' IN NAME) > 0");
    EXPECT_GT(changed, kCountedRows / 4);
    const TIndexCacheStatistics after = index.GetStatistics();
    const int64_t reads = after.PageReadsDone - before.PageReadsDone;
    const int64_t passed = after.CachedPagesPassed - before.CachedPagesPassed;
    ASSERT_GT(reads, 100) << "the fixture must read many pages";
    // A read asks how many kept copies of inner pages the cache holds: it
    // looks at those copies, a few for trees this size (a root and some
    // inner pages each), never at every page the transaction keeps.
    constexpr int64_t kFewCopies = 8;
    EXPECT_LE(passed, reads * kFewCopies)
        << reads << " pages read, " << passed << " cached pages looked at";
}

TEST_F(TarnSqlPlannerIndexedTextUpdate, EachIntervalLooksAtTheLocksOfItsOwnRows)
{
    for (const char* interval : {" COMMIT INTERVAL 10", ""}) {
        SCOPED_TRACE(interval);
        const uint64_t before = TRecordsBitmap::WordsPassed();
        const int32_t changed = Update(std::string("UPDATE N SET NAME = 'x' + SUBSTRING(NAME FROM 2) "
                                                   "WHERE POS('7' IN NAME) > 0") +
                                       interval);
        EXPECT_GT(changed, kCountedRows / 4);
        // A look from the interval's first record to the end of the
        // table's lock sets, at each commit, would pass kCountedRows / 32
        // words several thousand times; the interval's own records are a
        // word or two.
        EXPECT_LE(TRecordsBitmap::WordsPassed() - before, static_cast<uint64_t>(kCountedRows))
            << "words of the lock sets looked at";
        RunSql(Db, "UPDATE N SET NAME = 'K' + SUBSTRING(NAME FROM 2) WHERE NAME LIKE 'x%'");
    }
}

// The table of the answers: NAME and CODE indexed (CODE unique), TAG and
// the rest not.
constexpr int kAnswerRows = 3000;

std::string AnswerRow(int i)
{
    const int spread = static_cast<int>((static_cast<int64_t>(i) * 7919) % 10007);
    const std::string name = std::string(1, static_cast<char>('a' + i * 7 % 26)) + std::to_string(spread);
    return "(" + std::to_string(i) + ", '" + name + "', 'c" + std::to_string(i) + "', 't" + std::to_string(i % 13) +
           "', " + std::to_string(i % 10) + ", " + std::to_string(spread % 1000) + ")";
}

// In both dialects: keys moved past every key, before every key, within
// their neighbourhood, two indexed columns at once, the unique index, and
// a condition the changed index serves.
const TDialects Updates[] = {
    {"UPDATE T SET NAME = 'z' + NAME WHERE V < 600", "UPDATE T SET NAME = 'z' || NAME WHERE V < 600"},
    {"UPDATE T SET NAME = '0' + SUBSTRING(NAME FROM 2) WHERE POS('9' IN NAME) > 0",
     "UPDATE T SET NAME = '0' || substr(NAME, 2) WHERE instr(NAME, '9') > 0"},
    {"UPDATE T SET NAME = SUBSTRING(NAME FROM 2) + SUBSTRING(NAME FROM 1 FOR 1)",
     "UPDATE T SET NAME = substr(NAME, 2) || substr(NAME, 1, 1)"},
    {"UPDATE T SET NAME = TAG + SUBSTRING(NAME FROM 1 FOR 4), CODE = 'd' + CODE WHERE G <> 3",
     "UPDATE T SET NAME = TAG || substr(NAME, 1, 4), CODE = 'd' || CODE WHERE G <> 3"},
    {"UPDATE T SET NAME = 'a' + NAME WHERE NAME > 'm'", "UPDATE T SET NAME = 'a' || NAME WHERE NAME > 'm'"},
    {"UPDATE T SET NAME = 'y' + NAME WHERE NAME BETWEEN 'b' AND 'k'",
     "UPDATE T SET NAME = 'y' || NAME WHERE NAME BETWEEN 'b' AND 'k'"},
};

const char* const Intervals[] = {"", " COMMIT INTERVAL 1", " COMMIT INTERVAL 7", " COMMIT INTERVAL 250"};

TEST(TarnSqlPlannerIndexedTextUpdateAnswers, KeysMovedAroundTheWalkAgreeWithSqlite)
{
    TDifferentialDatabases dbs;
    for (const char* table : {"T", "T0"})
        dbs.Both(std::string("CREATE TABLE ") + table +
                 " (ID INTEGER, NAME CHAR(12), CODE CHAR(10), TAG CHAR(4), G INTEGER, V INTEGER, PRIMARY KEY (ID))");
    dbs.Both("CREATE INDEX TNAME ON T (NAME)");
    dbs.Both("CREATE UNIQUE INDEX TCODE ON T (CODE)");
    dbs.Tarn("START TRANSACTION");
    for (int i = 1; i <= kAnswerRows; ++i)
        dbs.Both("INSERT INTO T0 VALUES " + AnswerRow(i));
    dbs.Tarn("COMMIT");
    for (const TDialects& update : Updates)
        for (const char* interval : Intervals) {
            const std::string tarn = update.Tarn + interval;
            SCOPED_TRACE(tarn);
            dbs.Both("DELETE FROM T");
            dbs.Both("INSERT INTO T SELECT * FROM T0");
            const TRows done = dbs.Tarn(tarn);
            ASSERT_TRUE(done.empty() || !done.front().starts_with("ERROR")) << done.front();
            dbs.Sqlite(update.Sqlite);
            for (const std::string& sql :
                 {std::string("SELECT * FROM T ORDER BY ID"),
                  std::string("SELECT ID, NAME FROM T WHERE NAME BETWEEN 'c' AND 'k' ORDER BY ID"),
                  std::string("SELECT COUNT(*) FROM T WHERE NAME > 'p'"),
                  std::string("SELECT ID, NAME FROM T WHERE NAME >= 'z' ORDER BY ID"),
                  std::string("SELECT ID, CODE FROM T WHERE CODE BETWEEN 'c100' AND 'c2' ORDER BY ID"),
                  std::string("SELECT COUNT(*) FROM T WHERE CODE >= 'd'")})
                EXPECT_EQ(dbs.Tarn(sql), dbs.Sqlite(sql)) << sql;
            const TCommandResult inspected = InspectTable(dbs.Tables, "T");
            EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output;
            if (HasFailure())
                return;
        }
}

} // namespace
} // namespace tarn::test::sqlplanner
