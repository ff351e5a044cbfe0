// A statement's unnamed result table is made from a checked definition and
// held open from its creation: its open reads back no structure and counts
// nothing it just wrote, in memory or on disk. The checks a source table's
// first open makes stay as they were, and statements prepared once or
// afresh give sqlite3's rows across changes of this session, of a second
// session and of another process (tarnctl).
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/OrderedRows.h"

#include "isam/engine/DataTable.h"
#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace tarn::test::sqljoins {
namespace {

constexpr int kRows = 600;

// The statement in sqlite3's words: TOP n becomes LIMIT n.
std::string SqliteText(std::string sql)
{
    const size_t top = sql.find(" TOP ");
    if (top != std::string::npos)
        sql.replace(top, 5, " LIMIT ");
    return sql;
}

// The statement with its parameter written out.
std::string WithValue(std::string sql, int32_t value)
{
    const size_t mark = sql.find('?');
    if (mark != std::string::npos)
        sql.replace(mark, 1, std::to_string(value));
    return sql;
}

// The short statements: results of a few rows (in memory) and larger ones
// (two files on disk), through the primary key, an index, a range, TOP n
// and a grouping; "?" takes the probe value.
const std::vector<std::string> kStatements = {
    "SELECT COUNT(*) FROM T WHERE K BETWEEN 100 AND 199",
    "SELECT V FROM T WHERE ID = ?",
    "SELECT ID, K FROM T ORDER BY K DESC, ID TOP 5",
    "SELECT ID, V FROM T WHERE ID < ?",
    "SELECT ID FROM T WHERE ID IN (3, 17, 300, 599)",
    "SELECT K, COUNT(*) FROM T WHERE ID < ? GROUP BY K",
    "SELECT ID, K FROM T ORDER BY K, ID TOP " + std::to_string(TDataQuery::FewResultRows + 1),
};

class TarnSqlSpeedResultOpenChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dbs.Run("CREATE TABLE T (ID INTEGER, K INTEGER, V INTEGER, PRIMARY KEY (ID))");
        Dbs.Run("CREATE INDEX T_K ON T (K)");
        Dbs.OracleOnly("CREATE TABLE T (ID INTEGER PRIMARY KEY, K INTEGER, V INTEGER); CREATE INDEX T_K ON T (K)");
        Dbs.OracleOnly("BEGIN");
        auto cursor = Dbs.Db.Open("T", true);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        for (int32_t i = 1; i <= kRows; ++i)
            Dbs.AppendBoth(*cursor, record, "T", {i, i * 7919 % 300, i * 3});
        Dbs.OracleOnly("COMMIT");
        cursor->CloseCursor();
    }

    // The engine's rows of one statement prepared and run here, sorted.
    TRows FreshRows(const std::string& sql)
    {
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        TDataCursor* result = sql.find('?') == std::string::npos ? statement.Execute()
                                                                 : statement.Execute({IntegerParameter(40)});
        EXPECT_NE(result, nullptr);
        TRows rows = result ? IntegerRows(*result) : TRows{};
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    void ExpectLeftNothing()
    {
        // The other process's script is the test's own.
        for (const auto& entry : std::filesystem::directory_iterator(Dbs.Results.Path()))
            if (entry.path().filename() != "change.sql")
                ADD_FAILURE() << "left behind: " << entry.path();
    }

    TJoinDatabases Dbs;
};

TEST_F(TarnSqlSpeedResultOpenChecks, AResultHeldOpenFromItsCreationIsNotCheckedAgain)
{
    // The source table stays open in the session, as an open dataset keeps
    // it: its later opens check nothing, so every check counted is the
    // result table's. Before, each result's open checked its structure and
    // its index counts once.
    const auto holder = Dbs.Db.Open("T");
    for (const std::string& sql : kStatements) {
        SCOPED_TRACE(sql);
        const TTableOpenChecks before = TableOpenChecks();
        const TRows rows = FreshRows(sql);
        const TTableOpenChecks checks = TableOpenChecks() - before;
        EXPECT_EQ(rows, Dbs.Sqlite(SqliteText(WithValue(sql, 40))));
        EXPECT_EQ(checks.StructureChecks, 0u);
        EXPECT_EQ(checks.IndexCountChecks, 0u);
        ExpectLeftNothing();
    }
}

TEST_F(TarnSqlSpeedResultOpenChecks, ASourceTableIsStillCheckedAtItsFirstOpen)
{
    // Nothing holds the source table: the first statement's open checks its
    // files once; later statements find them unwritten and check nothing;
    // after another process wrote them, the next open checks them again.
    // Files written within the last second cannot prove themselves
    // unwritten by their times: the counting starts once they settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const std::string sql = kStatements.front();
    TTableOpenChecks before = TableOpenChecks();
    EXPECT_EQ(FreshRows(sql), Dbs.Sqlite(sql));
    TTableOpenChecks checks = TableOpenChecks() - before;
    EXPECT_EQ(checks.StructureChecks, 1u);
    EXPECT_EQ(checks.IndexCountChecks, 1u);
    before = TableOpenChecks();
    EXPECT_EQ(FreshRows(sql), Dbs.Sqlite(sql));
    checks = TableOpenChecks() - before;
    EXPECT_EQ(checks.StructureChecks, 0u);
    EXPECT_EQ(checks.IndexCountChecks, 0u);
    Dbs.OtherProcess("INSERT INTO T VALUES (9001, 150, 7)");
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    before = TableOpenChecks();
    EXPECT_EQ(FreshRows(sql), Dbs.Sqlite(sql));
    checks = TableOpenChecks() - before;
    EXPECT_EQ(checks.StructureChecks, 1u);
    EXPECT_EQ(checks.IndexCountChecks, 1u);
}

TEST_F(TarnSqlSpeedResultOpenChecks, StatementsSeeEveryChangeBetweenTheirRuns)
{
    // Each statement prepared once and run again after every change, beside
    // the same statement prepared afresh, for a probe that a change brings,
    // moves or takes away.
    std::vector<std::unique_ptr<TLocalQueryStatement>> prepared;
    for (const std::string& sql : kStatements) {
        prepared.push_back(std::make_unique<TLocalQueryStatement>(Dbs.Db.Directory));
        prepared.back()->SetMaxRowCount(-1);
        prepared.back()->Prepare(sql);
    }
    const int32_t probes[] = {40, 2, 700};
    const auto compare = [&](const std::string& step) {
        SCOPED_TRACE(step);
        for (size_t s = 0; s < kStatements.size(); ++s)
            for (const int32_t probe : probes) {
                const std::string sql = kStatements[s];
                SCOPED_TRACE(WithValue(sql, probe));
                const TRows expected = Dbs.Sqlite(SqliteText(WithValue(sql, probe)));
                TDataCursor* result = sql.find('?') == std::string::npos
                                          ? prepared[s]->Execute()
                                          : prepared[s]->Execute({IntegerParameter(probe)});
                ASSERT_NE(result, nullptr);
                TRows rows = IntegerRows(*result);
                std::sort(rows.begin(), rows.end());
                EXPECT_EQ(rows, expected);
                if (probe == 40) {
                    EXPECT_EQ(FreshRows(sql), expected);
                }
            }
    };
    compare("as loaded");
    struct TChange {
        const char* Who;
        const char* Sql;
    };
    const TChange changes[] = {
        {"this session", "INSERT INTO T VALUES (700, 150, 1)"},
        {"second session", "UPDATE T SET K = 299, V = 8 WHERE ID = 17"},
        {"other process", "DELETE FROM T WHERE ID = 2 OR K = 150"},
        {"other process", "INSERT INTO T VALUES (2, 299, 5)"},
        {"second session", "DELETE FROM T WHERE ID < 20"},
        {"this session", "UPDATE T SET K = 120 WHERE ID = 700"},
    };
    for (const TChange& change : changes) {
        const std::string who = change.Who;
        if (who == "this session") {
            Dbs.Both(change.Sql);
        } else if (who == "second session") {
            TDatabase other(Dbs.Tables.Path());
            TLocalQueryStatement statement(other.Directory);
            statement.Prepare(change.Sql);
            statement.Execute();
            Dbs.OracleOnly(change.Sql);
        } else {
            Dbs.OtherProcess(change.Sql);
        }
        compare(who + ": " + change.Sql);
    }
    prepared.clear();
    ExpectLeftNothing();
}

} // namespace
} // namespace tarn::test::sqljoins
