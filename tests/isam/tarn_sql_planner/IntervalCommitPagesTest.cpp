// Long DELETE and INSERT ... SELECT statements commit every few rows; the
// index pages one interval wrote stay cached for the next, and each
// interval's before-images live only in the commit journal, from which a
// failed commit reads them back. Checked here: each form against sqlite3 at
// the session's interval and at small ones; other writers (a second session
// in this process, and a second process) writing while such a statement
// runs, each write seen and none lost; and every write of a statement made
// to fail in turn, which must leave whole intervals only, its journal's
// images put back.
#include "isam/tarn_sql_planner/DifferentialSupport.h"
#include "isam/tarn_sql_planner/KilledWriter.h"
#include "support/FaultyFiles.h"

#include "isam/base/ETarnEngineError.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <thread>

namespace tarn::test::sqlplanner {
namespace {

constexpr int WideRows = 4000;

// Row i of W: K one of 40, B = 3i (unique), P the parity, V spread over
// 0..999, S a short text.
std::string WideRow(int i)
{
    const char* words[] = {"apple", "berry", "cherry", "damson", "elder"};
    return "(" + std::to_string(i) + ", " + std::to_string(i * 11 % 40) + ", " + std::to_string(3 * i) + ", " +
           std::to_string(i % 2) + ", " + std::to_string(i * 7919 % 1000) + ", '" + words[i * 13 % 5] +
           std::to_string(i % 89) + "')";
}

const char* const Statements[] = {
    "DELETE FROM W WHERE P = 0",
    "DELETE FROM W WHERE V < 900",
    "DELETE FROM W WHERE V BETWEEN 100 AND 130",
    "DELETE FROM W WHERE K IN (SELECT K FROM W0 WHERE ID < 30)",
    "DELETE FROM W WHERE S LIKE 'b%'",
    "DELETE FROM W",
    "INSERT INTO X SELECT * FROM W",
    "INSERT INTO X SELECT * FROM W WHERE P = 1",
    "INSERT INTO X SELECT ID, K, B + 1, P, V * 2, UPPER(S) FROM W WHERE V < 500",
    "INSERT INTO E SELECT * FROM W WHERE V >= 300",
};

// The session's own interval, then intervals of one row, of a few, and of
// some hundred.
const char* const Intervals[] = {"", " COMMIT INTERVAL 1", " COMMIT INTERVAL 7", " COMMIT INTERVAL 250"};

class TarnSqlPlannerIntervalCommitPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* table : {"W", "W0", "X", "E"})
            Dbs.Both(std::string("CREATE TABLE ") + table +
                     " (ID INTEGER, K INTEGER, B INTEGER, P INTEGER, V INTEGER, S CHAR(12), PRIMARY KEY (ID))");
        for (const char* table : {"W", "X"}) {
            Dbs.Both(std::string("CREATE INDEX ") + table + "K ON " + table + " (K)");
            Dbs.Both(std::string("CREATE UNIQUE INDEX ") + table + "B ON " + table + " (B)");
            Dbs.Both(std::string("CREATE INDEX ") + table + "S ON " + table + " (S)");
        }
        Dbs.Tarn("START TRANSACTION");
        for (int i = 1; i <= WideRows; ++i)
            Dbs.Both("INSERT INTO W0 VALUES " + WideRow(i));
        Dbs.Tarn("COMMIT");
    }

    // W as loaded; X holding rows of its own beside those an INSERT adds
    // (a table with rows), E empty.
    void Reset()
    {
        for (const char* table : {"W", "X", "E"})
            Dbs.Both(std::string("DELETE FROM ") + table);
        Dbs.Both("INSERT INTO W SELECT * FROM W0");
        Dbs.Both("INSERT INTO X SELECT ID + 100000, K, B + 100000, P, V, S FROM W0 WHERE ID <= 300");
    }

    void ExpectSound(const std::string& what)
    {
        for (const char* table : {"W", "X", "E"}) {
            const std::string all = std::string("SELECT * FROM ") + table + " ORDER BY ID";
            EXPECT_EQ(Dbs.Tarn(all), Dbs.Sqlite(all)) << what << ": " << table;
        }
        // Answers through each index: equalities, ranges and counts.
        for (const char* table : {"W", "X"})
            for (const std::string& condition :
                 {std::string("K = 3"), std::string("K BETWEEN 10 AND 14"), std::string("B > 6000"),
                  std::string("S LIKE 'c%'"), std::string("B BETWEEN 300 AND 900")}) {
                const std::string sql =
                    std::string("SELECT ID, B FROM ") + table + " WHERE " + condition + " ORDER BY ID";
                EXPECT_EQ(Dbs.Tarn(sql), Dbs.Sqlite(sql)) << what << ": " << sql;
                const std::string count = std::string("SELECT COUNT(*) FROM ") + table + " WHERE " + condition;
                EXPECT_EQ(Dbs.Tarn(count), Dbs.Sqlite(count)) << what << ": " << count;
            }
        for (const char* table : {"W", "X", "E"}) {
            const TCommandResult inspected = InspectTable(Dbs.Tables, table);
            EXPECT_EQ(inspected.ExitCode, 0) << what << ": " << table << ": " << inspected.Output;
        }
    }

    TDifferentialDatabases Dbs;
};

TEST_F(TarnSqlPlannerIntervalCommitPages, EveryFormAgreesWithSqliteAtEveryInterval)
{
    for (const char* statement : Statements)
        for (const char* interval : Intervals) {
            const std::string tarn = std::string(statement) + interval;
            SCOPED_TRACE(tarn);
            Reset();
            const TRows done = Dbs.Tarn(tarn);
            ASSERT_TRUE(done.empty() || !done.front().starts_with("ERROR")) << done.front();
            Dbs.Sqlite(statement);
            ExpectSound(tarn);
            if (HasFailure())
                return;
        }
}

// Inside the caller's transaction the statement commits nothing of its
// own; its pages stay cached up to the caller's commit, and a rollback
// takes every one of its changes back.
TEST_F(TarnSqlPlannerIntervalCommitPages, CallersTransactionCommitsOrRollsBackTheWhole)
{
    for (const char* statement : Statements) {
        SCOPED_TRACE(statement);
        Reset();
        Dbs.Tarn("START TRANSACTION");
        Dbs.Tarn(statement);
        Dbs.Tarn("ROLLBACK");
        ExpectSound(std::string(statement) + " rolled back");
        Dbs.Tarn("START TRANSACTION");
        Dbs.Tarn(statement);
        Dbs.Tarn("COMMIT");
        Dbs.Sqlite(statement);
        ExpectSound(std::string(statement) + " committed");
        if (HasFailure())
            return;
    }
}

// Other writers beside a long statement: rows of their own (none of which
// the statement's condition takes), inserted while it runs; a writer that
// finds the table taken tries again.
constexpr int BesideRows = 3000;
constexpr int BesideInserts = 40;
constexpr int SourceRows = 900;

void LoadBeside(const std::string& folder)
{
    TDatabase db(folder);
    RunSql(db, "CREATE TABLE T (ID INTEGER, K INTEGER, V INTEGER, PRIMARY KEY (ID))");
    RunSql(db, "CREATE INDEX TK ON T (K)");
    RunSql(db, "CREATE INDEX TV ON T (V)");
    RunSql(db, "CREATE TABLE S (ID INTEGER, K INTEGER, PRIMARY KEY (ID))");
    RunSql(db, "START TRANSACTION");
    for (int i = 1; i <= BesideRows; ++i)
        RunSql(db, "INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i * 13 % 50) + ", " +
                       std::to_string(i % 3) + ")");
    for (int i = 1; i <= SourceRows; ++i)
        RunSql(db, "INSERT INTO S VALUES (" + std::to_string(i) + ", " + std::to_string(i % 50) + ")");
    RunSql(db, "COMMIT");
}

// Inserts the other writer's rows (V = 7, which the statement leaves),
// trying each again while the table is taken.
void InsertBeside(const std::string& folder)
{
    TDatabase db(folder);
    for (int n = 1; n <= BesideInserts; ++n) {
        const std::string sql = "INSERT INTO T VALUES (" + std::to_string(100000 + n) + ", " + std::to_string(n % 50) +
                                ", 7)";
        for (int attempt = 0;; ++attempt) {
            try {
                RunSql(db, sql);
                break;
            } catch (const ETarnEngineError&) {
                if (attempt > 2000)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }
}

// The statements: a DELETE of the rows whose V is 0, an interval at every
// row, then an INSERT ... SELECT of S's rows (V = 8) every three rows.
void LongStatements(const std::string& folder)
{
    TDatabase db(folder);
    RunSql(db, "DELETE FROM T WHERE V = 0 COMMIT INTERVAL 1");
    RunSql(db, "INSERT INTO T SELECT ID + 200000, K, 8 FROM S COMMIT INTERVAL 3");
}

// The rows of T (ID to K and V) through an index, or in record order.
std::map<int, std::pair<int, int>> BesideRowsOf(TDatabase& db, const char* index)
{
    auto cursor = db.Open("T");
    if (index)
        cursor->SetIndexName(index);
    else
        cursor->SetIndexNumber(255);
    std::vector<uint8_t> record(std::max<size_t>(cursor->GetRecordSize(), cursor->RecordBufferSize));
    std::map<int, std::pair<int, int>> rows;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
        int32_t values[3] = {};
        bool isNull = false;
        for (uint16_t n = 1; n <= 3; ++n)
            cursor->GetFieldValue(n, record.data(), isNull, &values[n - 1]);
        EXPECT_TRUE(rows.emplace(values[0], std::make_pair(values[1], values[2])).second) << values[0] << " twice";
    }
    return rows;
}

// After both: every row the other writer inserted, none with V = 0, every
// row of S copied once, and each index walking the records.
void ExpectBesideResult(const std::string& folder)
{
    TDatabase db(folder);
    const auto rows = BesideRowsOf(db, nullptr);
    EXPECT_EQ(BesideRowsOf(db, "TK"), rows);
    EXPECT_EQ(BesideRowsOf(db, "TV"), rows);
    std::map<int, std::pair<int, int>> expected;
    for (int i = 1; i <= BesideRows; ++i)
        if (i % 3 != 0)
            expected[i] = {i * 13 % 50, i % 3};
    for (int n = 1; n <= BesideInserts; ++n)
        expected[100000 + n] = {n % 50, 7};
    for (int i = 1; i <= SourceRows; ++i)
        expected[200000 + i] = {i % 50, 8};
    EXPECT_EQ(rows.size(), expected.size());
    EXPECT_TRUE(rows == expected);
}

TEST(TarnSqlPlannerIntervalCommitPagesBeside, SecondSessionWritesAreSeenAndNothingIsLost)
{
    TTablesFolder folder{ScratchBase()};
    LoadBeside(folder.Path());
    std::exception_ptr failures[2];
    std::thread statement([&] {
        try {
            LongStatements(folder.Path());
        } catch (...) {
            failures[0] = std::current_exception();
        }
    });
    std::thread beside([&] {
        try {
            InsertBeside(folder.Path());
        } catch (...) {
            failures[1] = std::current_exception();
        }
    });
    statement.join();
    beside.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    ExpectBesideResult(folder.Path());
    const TCommandResult inspected = InspectTable(folder, "T");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output;
}

TEST(TarnSqlPlannerIntervalCommitPagesBeside, SecondProcessWritesAreSeenAndNothingIsLost)
{
    TTablesFolder folder{ScratchBase()};
    LoadBeside(folder.Path());
    const pid_t child = fork();
    if (child == 0) {
        try {
            InsertBeside(folder.Path());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "other writer: %s\n", error.what());
            _exit(2);
        }
        _exit(0);
    }
    LongStatements(folder.Path());
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ExpectBesideResult(folder.Path());
    const TCommandResult inspected = InspectTable(folder, "T");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output;
}

// Every write of the statement made to fail in turn, in this process: the
// commit that meets it puts its images back from the journal, so the table
// holds whole intervals only, and the next statement finds it sound.
constexpr int FailRows = 600;
constexpr int FailInterval = 40;

using TFailRows = std::map<int, int>;

TFailRows FailExpected(int deleted)
{
    TFailRows rows;
    for (int i = 1; i <= FailRows; ++i) {
        if (i % 2 == 0 && deleted > 0) {
            --deleted;
            continue;
        }
        rows[i] = i * 7 % 30;
    }
    return rows;
}

TFailRows FailRowsOf(TDatabase& db, const char* index)
{
    auto cursor = db.Open("T");
    if (index)
        cursor->SetIndexName(index);
    else
        cursor->SetIndexNumber(255);
    std::vector<uint8_t> record(std::max<size_t>(cursor->GetRecordSize(), cursor->RecordBufferSize));
    TFailRows rows;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
        int32_t id = 0, k = 0;
        bool isNull = false;
        cursor->GetFieldValue(1, record.data(), isNull, &id);
        cursor->GetFieldValue(2, record.data(), isNull, &k);
        rows[id] = k;
    }
    return rows;
}

TEST(TarnSqlPlannerIntervalCommitPagesFailure, AFailedWriteLeavesWholeIntervalsOnly)
{
    TTablesFolder pristine{ScratchBase()};
    TTablesFolder folder{ScratchBase()};
    {
        TDatabase db(pristine.Path());
        RunSql(db, "CREATE TABLE T (ID INTEGER, K INTEGER, P INTEGER, PRIMARY KEY (ID))");
        RunSql(db, "CREATE INDEX TK ON T (K)");
        RunSql(db, "START TRANSACTION");
        for (int i = 1; i <= FailRows; ++i)
            RunSql(db, "INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i * 7 % 30) + ", " +
                           std::to_string(i % 2) + ")");
        RunSql(db, "COMMIT");
    }
    const std::string statement = "DELETE FROM T WHERE P = 0 COMMIT INTERVAL " + std::to_string(FailInterval);
    int failuresSeen = 0;
    for (int n = 0;; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        RestoreFolder(pristine, folder);
        bool failed = false;
        {
            auto plan = std::make_shared<TFaultPlan>();
            plan->Suffix = "";
            plan->FailWriteAt = n;
            TFaultInjection injection(plan);
            TDatabase db(folder.Path());
            try {
                RunSql(db, statement);
            } catch (const std::exception&) {
                failed = true;
            }
        }
        TFailRows rows;
        {
            TDatabase db(folder.Path());
            rows = FailRowsOf(db, nullptr);
            EXPECT_EQ(FailRowsOf(db, "TK"), rows) << "TK differs from the records";
        }
        const TCommandResult inspected = InspectTable(folder, "T");
        EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output;
        int whole = -1;
        for (int k = 0; k * FailInterval <= FailRows / 2 && whole < 0; ++k)
            if (rows == FailExpected(k * FailInterval))
                whole = k;
        if (whole < 0 && rows == FailExpected(FailRows / 2))
            whole = FailRows;
        ASSERT_GE(whole, 0) << "the table holds a part of an interval";
        if (!failed) {
            EXPECT_EQ(rows, FailExpected(FailRows / 2));
            break;
        }
        ++failuresSeen;
        if (HasFailure())
            return;
    }
    EXPECT_GT(failuresSeen, 10);
}

} // namespace
} // namespace tarn::test::sqlplanner
