// A prepared SELECT run again and again: its unnamed result table is emptied
// through its headers instead of cutting its files, and its filters are set
// up again from the source table's kept state. Prepared point SELECTs held
// open across changes of the same session and of another process (tarnctl)
// give sqlite3's rows, read twice; and a run again makes no cut and only a
// few system calls.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/OrderedRows.h"

#include "isam/base/DiskFiles.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

constexpr int kRows = 3000;

// The rows of a result cursor, sorted, integer columns as text.
TRows ResultRows(TDataCursor& cursor)
{
    TRows rows = IntegerRows(cursor);
    std::sort(rows.begin(), rows.end());
    return rows;
}

class TarnSqlSpeedStatementRerun : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dbs.Run("CREATE TABLE T (ID INTEGER, K INTEGER, V INTEGER, PRIMARY KEY (ID))");
        Dbs.Run("CREATE INDEX T_K ON T (K)");
        Dbs.OracleOnly(
            "CREATE TABLE T (ID INTEGER PRIMARY KEY, K INTEGER, V INTEGER); CREATE INDEX T_K ON T (K); BEGIN");
        auto cursor = Dbs.Db.Open("T", true);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        for (int32_t i = 1; i <= kRows; ++i)
            Dbs.AppendBoth(*cursor, record, "T", {i, i * 7919 % 1000, i * 3});
        Dbs.OracleOnly("COMMIT");
        cursor->CloseCursor();
        // Holds the shared table open between statements, as an open
        // dataset does: what it keeps must follow every change.
        Holder = Dbs.Db.Open("T");
    }

    // The statement with its parameter written out, for sqlite3.
    static std::string WithValue(const std::string& sql, int32_t value)
    {
        std::string text = sql;
        text.replace(text.find('?'), 1, std::to_string(value));
        return text;
    }

    // A change made in this session, on both sides.
    void ThisSession(const std::string& sql) { Dbs.Both(sql); }

    TJoinDatabases Dbs;
    std::unique_ptr<TDataCursor> Holder;
};

TEST_F(TarnSqlSpeedStatementRerun, PreparedSelectsHeldOpenGiveSqlitesRowsAcrossChanges)
{
    // Each statement stays prepared for the whole test and runs again after
    // every change, with keys that exist, that never did and that a change
    // takes away or brings.
    const char* const queries[] = {
        "SELECT V FROM T WHERE ID = ?",               // primary key
        "SELECT ID, V FROM T WHERE K = ?",            // secondary index
        "SELECT ID FROM T WHERE V = ?",               // no index: record by record
        "SELECT COUNT(*) FROM T WHERE K > ?",         // an index range, counted
        "SELECT ID, K FROM T WHERE ID < ? AND V > 9", // a range and a condition
    };
    const int32_t probes[] = {1, 5, 17, 100, 2999, 3000, 3001, 0, -4, 4500};
    std::vector<std::unique_ptr<TLocalQueryStatement>> statements;
    for (const char* sql : queries) {
        statements.push_back(std::make_unique<TLocalQueryStatement>(Dbs.Db.Directory));
        statements.back()->SetMaxRowCount(-1);
        statements.back()->Prepare(sql);
    }
    const auto compare = [&](const std::string& step) {
        SCOPED_TRACE(step);
        for (size_t q = 0; q < statements.size(); ++q)
            for (const int32_t probe : probes) {
                SCOPED_TRACE(WithValue(queries[q], probe));
                TDataCursor* result = statements[q]->Execute({IntegerParameter(probe)});
                ASSERT_NE(result, nullptr);
                const TRows expected = Dbs.Sqlite(WithValue(queries[q], probe));
                EXPECT_EQ(ResultRows(*result), expected);
                // Read again: the result stays as it was given.
                EXPECT_EQ(ResultRows(*result), expected);
            }
    };
    compare("as loaded");
    struct TChange {
        bool Elsewhere;
        const char* Sql;
    };
    const TChange changes[] = {
        {false, "DELETE FROM T WHERE ID = 5"},
        {false, "UPDATE T SET K = 17, V = 9 WHERE ID = 100"},
        {false, "INSERT INTO T VALUES (4500, 17, 13500)"},
        {false, "DELETE FROM T WHERE K = 17"},
        {true, "DELETE FROM T WHERE ID = 2999"},
        {true, "UPDATE T SET V = 51, K = 1 WHERE ID = 17"},
        {true, "INSERT INTO T VALUES (3001, 5, 3)"},
        {true, "DELETE FROM T WHERE ID < 50"},
        {false, "INSERT INTO T VALUES (5, 17, 15)"},
    };
    for (const TChange& change : changes) {
        if (change.Elsewhere)
            Dbs.OtherProcess(change.Sql);
        else
            ThisSession(change.Sql);
        compare(std::string(change.Elsewhere ? "tarnctl: " : "this session: ") + change.Sql);
    }
}

TEST_F(TarnSqlSpeedStatementRerun, ARunAgainCutsNoFileAndMakesFewSystemCalls)
{
    // A point SELECT on a record the cache holds: after the first run, each
    // run again empties its result table without cutting or sizing a file
    // and makes no more than a few calls (the change check of its source).
    TLocalQueryStatement statement(Dbs.Db.Directory);
    statement.SetMaxRowCount(-1);
    statement.Prepare("SELECT V FROM T WHERE ID = ?");
    ASSERT_EQ(ResultRows(*statement.Execute({IntegerParameter(42)})), TRows{"126"});
    constexpr int kRuns = 50;
    const TDiskCallCounts before = DiskCallCounts();
    for (int run = 0; run < kRuns; ++run)
        ASSERT_EQ(ResultRows(*statement.Execute({IntegerParameter(42)})), TRows{"126"});
    const TDiskCallCounts calls = DiskCallCounts() - before;
    EXPECT_EQ(calls.Others, 0u);
    EXPECT_LE(calls.Total(), uint64_t{2} * kRuns);
}

TEST_F(TarnSqlSpeedStatementRerun, ARunAgainDropsAndTrimsTheResultPagesOfTheSlotsInUseAlone)
{
    // Emptying the result table drops its cached pages and trims its cache
    // to the session's limit: the drop looks at the slots that were given a
    // page since the last one, the trim at those and the slots whose
    // capacity grew, not at all 33 of the index file, whatever the result
    // holds (rows of one record, a grouped count, an ordered list, nothing).
    const char* const queries[] = {
        "SELECT V FROM T WHERE ID = ?",
        "SELECT K, COUNT(*) FROM T WHERE ID < ? GROUP BY K",
        "SELECT ID, V FROM T WHERE ID < ? ORDER BY V DESC",
        "SELECT ID FROM T WHERE ID = ? AND V < 0",
    };
    constexpr int kRuns = 20;
    for (const char* sql : queries) {
        SCOPED_TRACE(sql);
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        TDataCursor* result = statement.Execute({IntegerParameter(40)});
        ASSERT_NE(result, nullptr);
        ASSERT_NE(result->Table, nullptr);
        const TIndexCacheStatistics before = result->Table->IndexFile().GetStatistics();
        for (int run = 0; run < kRuns; ++run) {
            const int32_t probe = 30 + run * 7;
            result = statement.Execute({IntegerParameter(probe)});
            ASSERT_NE(result, nullptr);
            ASSERT_EQ(ResultRows(*result), Dbs.Sqlite(WithValue(sql, probe)));
        }
        const TIndexCacheStatistics after = result->Table->IndexFile().GetStatistics();
        EXPECT_LE(after.SlotsPassed - before.SlotsPassed, int64_t{4} * kRuns);
        EXPECT_LE(after.SlotsTrimmed - before.SlotsTrimmed, int64_t{4} * kRuns);
    }
}

} // namespace
} // namespace tarn::test::sqljoins
