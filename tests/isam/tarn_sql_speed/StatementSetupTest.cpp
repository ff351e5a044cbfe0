// Statements prepared afresh each time, as one-off statements are. Their
// unnamed result table is made open: the files it creates are not opened a
// second time, its folder is read once for all of them, and they go with
// the statement; a result of a few rows makes no files at all. Each name
// is looked at once per check. And fresh statements give sqlite3's rows while another
// process creates, changes, renames and drops tables between them, under
// names that differ only in case.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/KeyedTable.h"
#include "isam/tarn_sql_speed/OrderedRows.h"

#include "isam/base/DiskFiles.h"
#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataFileHeader.h"
#include "isam/engine/IndexHeader.h"
#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tarn::test::sqljoins {
namespace {

constexpr int kRows = 2000;

class TarnSqlSpeedStatementSetup : public ::testing::Test {
protected:
    void SetUp() override { FillKeyedTable(Dbs, kRows, 500); }

    // Another process renaming a closed table's files on disk.
    void RenameFiles(const std::string& from, const std::string& to)
    {
        for (const char* extension : {".DAT", ".IDX"})
            std::filesystem::rename(std::filesystem::path(Dbs.Tables.Path()) / (from + extension),
                                    std::filesystem::path(Dbs.Tables.Path()) / (to + extension));
    }

    // The rows of a statement prepared, run and closed here, in the order
    // its result gives them, and the disk names it looked for meanwhile.
    TRows FreshStatementRows(const std::string& sql, TDiskNameCounts& counts, TDiskCallCounts* calls = nullptr);

    TJoinDatabases Dbs;
};

// The statement in sqlite3's words: TOP n becomes LIMIT n.
std::string SqliteText(std::string sql)
{
    const size_t top = sql.find(" TOP ");
    if (top != std::string::npos)
        sql.replace(top, 5, " LIMIT ");
    return sql;
}

TRows TarnSqlSpeedStatementSetup::FreshStatementRows(const std::string& sql, TDiskNameCounts& counts,
                                                     TDiskCallCounts* calls)
{
    const TDiskNameCounts before = DiskNameCounts();
    const TDiskCallCounts callsBefore = DiskCallCounts();
    TRows rows;
    {
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        TDataCursor* result = statement.Execute();
        EXPECT_NE(result, nullptr);
        if (result)
            rows = IntegerRows(*result);
    }
    counts = DiskNameCounts() - before;
    if (calls)
        *calls = DiskCallCounts() - callsBefore;
    return rows;
}

// The statements whose result tables the tests below watch: a result of
// a few rows (a small TOP, one row of aggregates) is made in memory, a
// larger or unbounded one as two files on disk.
struct TResultCase {
    std::string Sql;
    bool OnDisk;
};

std::vector<TResultCase> ResultCases()
{
    const std::string few = std::to_string(TDataQuery::FewResultRows);
    const std::string more = std::to_string(TDataQuery::FewResultRows + 1);
    return {
        {"SELECT ID, K FROM T ORDER BY K DESC, ID TOP 5", false}, // index order, canned for TOP
        {"SELECT ID, K FROM T ORDER BY K DESC, ID TOP " + few, false},
        {"SELECT ID, K FROM T ORDER BY K DESC, ID TOP " + more, true},
        {"SELECT COUNT(*) FROM T WHERE K BETWEEN 100 AND 199", false},
        {"SELECT K, COUNT(*) FROM T WHERE K < 3 GROUP BY K", true},
    };
}

TEST_F(TarnSqlSpeedStatementSetup, AFreshStatementOpensOnlyTheResultFilesItCreates)
{
    // The source table stays open in the session, as an open dataset keeps
    // it: a statement's own opens are then those of its result table.
    const auto holder = Dbs.Db.Open("T");
    for (const TResultCase& each : ResultCases()) {
        const std::string& sql = each.Sql;
        SCOPED_TRACE(sql);
        TDiskNameCounts counts;
        TRows rows = FreshStatementRows(sql, counts);
        TRows expected = Dbs.Sqlite(SqliteText(sql));
        if (sql.find("ORDER BY") == std::string::npos)
            std::sort(rows.begin(), rows.end());
        else {
            // Dbs.Sqlite sorts; the order is checked against sqlite3's own.
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(Dbs.Oracle, SqliteText(sql).c_str(), -1, &statement, nullptr);
            expected.clear();
            while (sqlite3_step(statement) == SQLITE_ROW)
                expected.push_back(std::to_string(sqlite3_column_int(statement, 0)) + "\t" +
                                   std::to_string(sqlite3_column_int(statement, 1)));
            sqlite3_finalize(statement);
        }
        EXPECT_EQ(rows, expected);
        // The result's data and index files, each created once, and gone
        // with the statement; none for a result in memory.
        EXPECT_EQ(counts.Opens, each.OnDisk ? 2u : 0u);
        // Its folder is read once to find free names for all its files.
        EXPECT_EQ(counts.FolderScans, each.OnDisk ? 1u : 0u);
        for (const auto& entry : std::filesystem::directory_iterator(Dbs.Results.Path()))
            ADD_FAILURE() << "left behind: " << entry.path();
    }
}

TEST_F(TarnSqlSpeedStatementSetup, AFreshStatementLooksAtEachNameOnce)
{
    // Nothing holds the source table: the statement opens it and its
    // result table by name and closes both. A source file's name is looked
    // at once for its existence and attributes together and once that it
    // still names the file opened; a result file's once when it is made and
    // once before it is deleted; a name absent from the folder's reading
    // (the table's replacement mark) not at all; the session's folders are
    // found by their text.
    bool first = true;
    for (const TResultCase& each : ResultCases()) {
        const std::string& sql = each.Sql;
        SCOPED_TRACE(sql);
        for (int run = 0; run < 2; ++run) {
            TDiskNameCounts counts;
            TDiskCallCounts calls;
            TRows rows = FreshStatementRows(sql, counts, &calls);
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, Dbs.Sqlite(SqliteText(sql)));
            EXPECT_LE(counts.Looks, each.OnDisk ? 11u : 4u);
            // Each source file's size is asked once at its open, beside the
            // views of the files' first pages and the record count's size.
            EXPECT_LE(calls.Others, each.OnDisk ? 7u : 5u);
            // The result's two files on disk, and the source table's two at
            // the first statement; the later ones take back the descriptors
            // the first kept.
            EXPECT_EQ(counts.Opens, (each.OnDisk ? 2u : 0u) + (first ? 2u : 0u));
            first = false;
            for (const auto& entry : std::filesystem::directory_iterator(Dbs.Results.Path()))
                ADD_FAILURE() << "left behind: " << entry.path();
        }
    }
}

TEST_F(TarnSqlSpeedStatementSetup, AFreshStatementAsksEachFileItsSizeOnceAndReadsNoHeaderItsViewsHold)
{
    // Nothing holds the source table. Its files' sizes are those their
    // opens saw with the share locks held, so the only size asked is the
    // data file's under the first opener's read lock; the views of the
    // first pages are those the table's earlier opens kept (taking one down
    // costs more than a small statement's work); the headers are copied from
    // those views, so the
    // reads are the data file's field descriptors, the index pages and the
    // records. Before, each open asked its size again and read its header:
    // two more size questions and two more reads.
    struct TCallCase {
        std::string Sql;
        uint64_t Others;
        uint64_t Reads;
    };
    const TCallCase cases[] = {
        // The descriptors, the index pages of the descent and the records
        // of the rows and their ties, read one at a time, and the roots of
        // the primary and deleted-records indexes, whose counts the first
        // opener holds against the data file's.
        {"SELECT ID, K FROM T ORDER BY K DESC, ID TOP 5", 1, 13},
        // The descriptors, the index pages of the range and the two roots
        // of the first opener's count check.
        {"SELECT COUNT(*) FROM T WHERE K BETWEEN 100 AND 199", 1, 6},
    };
    for (const TCallCase& each : cases) {
        SCOPED_TRACE(each.Sql);
        for (int run = 0; run < 2; ++run) {
            TDiskNameCounts counts;
            TDiskCallCounts calls;
            TRows rows = FreshStatementRows(each.Sql, counts, &calls);
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, Dbs.Sqlite(SqliteText(each.Sql)));
            EXPECT_EQ(calls.Others, each.Others);
            EXPECT_LE(calls.Reads, each.Reads);
        }
    }
}

TEST_F(TarnSqlSpeedStatementSetup, AFileDamagedBetweenStatementsIsReportedAndOnceMendedReadAgain)
{
    // Another program damages one of the table's files between two
    // statements, then puts its bytes back: the size checks of the open,
    // made with the size the open saw, and the header checks, made on the
    // header copied from the file's view, find every damage, and nothing
    // of the damaged file is kept past it.
    struct TDamage {
        const char* What;
        const char* Extension;
        int64_t CutTo;             // -1: not cut
        size_t Offset;             // a header byte set to 0xFF
    };
    const TDamage damages[] = {
        {"data file cut inside its header", ".DAT", 50, 0},
        {"data file cut inside its field descriptors", ".DAT", DataHeaderSize + 10, 0},
        {"index file cut inside its header", ".IDX", 100, 0},
        {"data header with too many fields", ".DAT", -1, offsetof(TDataFileHeader, FieldCount) + 1},
        {"index header with too many indexes", ".IDX", -1, offsetof(TIndexHeader, SecondaryIndexCount)},
    };
    const std::string sql = "SELECT ID, K FROM T ORDER BY K DESC, ID TOP 5";
    const TRows expected = Dbs.Sqlite(SqliteText(sql));
    ASSERT_EQ(Dbs.Tarn(sql), expected);
    for (const TDamage& damage : damages) {
        SCOPED_TRACE(damage.What);
        const std::filesystem::path file = std::filesystem::path(Dbs.Tables.Path()) / (std::string("T") + damage.Extension);
        std::string kept;
        {
            std::ifstream in(file, std::ios::binary);
            kept.assign(std::istreambuf_iterator<char>(in), {});
        }
        ASSERT_GT(kept.size(), 4096u);
        if (damage.CutTo >= 0) {
            std::filesystem::resize_file(file, static_cast<uintmax_t>(damage.CutTo));
        } else {
            std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
            out.seekp(static_cast<std::streamoff>(damage.Offset));
            out.put(static_cast<char>(0xFF));
        }
        for (int run = 0; run < 2; ++run) {
            const TRows rows = Dbs.Tarn(sql);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].rfind("ERROR " + std::to_string(TARN_HEADERCORRUPT), 0), 0u) << rows[0];
        }
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(kept.data(), static_cast<std::streamsize>(kept.size()));
        }
        EXPECT_EQ(Dbs.Tarn(sql), expected);
    }
}

TEST_F(TarnSqlSpeedStatementSetup, OnlyAStatementThatWalksAFileHintsItsReadAhead)
{
    // A statement that reads a few index pages and records gives its files
    // no read-ahead hint (one per file at every open before); one that
    // walks the table's records gives the data file one, once however long
    // the walk.
    struct THintCase {
        std::string Sql;
        uint64_t Hints;
    };
    const THintCase cases[] = {
        {"SELECT COUNT(*) FROM T WHERE K BETWEEN 100 AND 199", 0},
        {"SELECT ID, K FROM T ORDER BY K DESC, ID TOP 5", 0},
        {"SELECT ID, V FROM T WHERE ID = 77", 0},
        {"SELECT COUNT(*), SUM(V) FROM T WHERE V > 30", 1},
    };
    for (const THintCase& each : cases) {
        SCOPED_TRACE(each.Sql);
        for (int run = 0; run < 2; ++run) {
            TDiskNameCounts counts;
            TDiskCallCounts calls;
            TRows rows = FreshStatementRows(each.Sql, counts, &calls);
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, Dbs.Sqlite(SqliteText(each.Sql)));
            EXPECT_EQ(calls.Hints, each.Hints);
        }
    }
}

TEST_F(TarnSqlSpeedStatementSetup, ResultsInMemoryOfStatementsOpenAtOnceKeepTheirOwnRows)
{
    // Several statements of one session hold results in memory at once,
    // each under its own name; each keeps its rows while the others are
    // made and closed, and the memory database is empty once all close.
    TDataDirectory& memory = Dbs.Db.Session.OpenDirectory(MemoryDatabaseName, "");
    const char* const queries[] = {
        "SELECT ID, K FROM T ORDER BY K DESC, ID TOP 5",
        "SELECT COUNT(*), SUM(V) FROM T WHERE K BETWEEN 100 AND 199",
        "SELECT ID, K FROM T ORDER BY K, ID TOP 7",
        "SELECT MIN(K), MAX(ID) FROM T",
    };
    std::vector<std::unique_ptr<TLocalQueryStatement>> open;
    std::vector<TDataCursor*> results;
    for (const char* sql : queries) {
        open.push_back(std::make_unique<TLocalQueryStatement>(Dbs.Db.Directory));
        open.back()->SetMaxRowCount(-1);
        open.back()->Prepare(sql);
        results.push_back(open.back()->Execute());
        ASSERT_NE(results.back(), nullptr);
    }
    std::vector<std::string> names;
    memory.GetTableNames(names);
    EXPECT_EQ(names.size(), std::size(queries));
    for (size_t closed = 0; closed < std::size(queries); ++closed) {
        for (size_t i = closed; i < std::size(queries); ++i) {
            SCOPED_TRACE(queries[i]);
            TRows rows = IntegerRows(*results[i]);
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, Dbs.Sqlite(SqliteText(queries[i])));
        }
        open[closed].reset();
    }
    memory.GetTableNames(names);
    EXPECT_TRUE(names.empty()) << names.front();
    Dbs.Db.Session.CloseDirectory(&memory);
    for (const auto& entry : std::filesystem::directory_iterator(Dbs.Results.Path()))
        ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(TarnSqlSpeedStatementSetup, FreshStatementsGiveSqlitesRowsAsAnotherProcessChangesTables)
{
    // Each step is another process's; after it, every query runs as a new
    // statement, twice, on both engines. The table's name in the queries
    // is spelt in another case than the files'.
    const char* const queries[] = {
        "SELECT ID, K FROM T ORDER BY K DESC, ID TOP 5",
        "SELECT COUNT(*) FROM T WHERE K BETWEEN 100 AND 199",
        "SELECT COUNT(*) FROM extra WHERE B > 4",
        "SELECT A, B FROM Extra ORDER BY B DESC, A TOP 3",
    };
    struct TStep {
        const char* Sql;     // run by tarnctl, or empty
        const char* RenameFrom;
        const char* RenameTo; // the table's files renamed on disk
        bool ExtraExists;
    };
    const TStep steps[] = {
        {"CREATE TABLE Extra (A INTEGER, B INTEGER, PRIMARY KEY (A))", nullptr, nullptr, true},
        {"INSERT INTO Extra VALUES (1, 9)", nullptr, nullptr, true},
        {"INSERT INTO EXTRA VALUES (2, 5)", nullptr, nullptr, true},
        {nullptr, "Extra", "EXTRA", true},
        {"UPDATE T SET K = 150 WHERE ID < 40", nullptr, nullptr, true},
        {"INSERT INTO eXtRa VALUES (3, 7)", nullptr, nullptr, true},
        {nullptr, "EXTRA", "extra", true},
        {"DELETE FROM T WHERE K = 499", nullptr, nullptr, true},
        {"DROP TABLE EXTRA", nullptr, nullptr, false},
        {"CREATE TABLE EXTRA (A INTEGER, B INTEGER, PRIMARY KEY (A))", nullptr, nullptr, true},
        {"INSERT INTO extra VALUES (4, 8)", nullptr, nullptr, true},
        {"INSERT INTO T VALUES (5000, 499, 1)", nullptr, nullptr, true},
    };
    for (const TStep& step : steps) {
        if (step.Sql)
            Dbs.OtherProcess(step.Sql);
        else
            RenameFiles(step.RenameFrom, step.RenameTo);
        SCOPED_TRACE(step.Sql ? step.Sql : std::string("rename ") + step.RenameFrom + " to " + step.RenameTo);
        for (const char* sql : queries) {
            SCOPED_TRACE(sql);
            const bool onExtra = std::string(sql).find("xtra") != std::string::npos;
            for (int run = 0; run < 2; ++run) {
                const TRows rows = Dbs.Tarn(sql);
                if (onExtra && !step.ExtraExists) {
                    ASSERT_EQ(rows.size(), 1u);
                    EXPECT_EQ(rows[0].rfind("ERROR", 0), 0u) << rows[0];
                } else {
                    EXPECT_EQ(rows, Dbs.Sqlite(SqliteText(sql)));
                }
            }
        }
    }
}

} // namespace
} // namespace tarn::test::sqljoins
