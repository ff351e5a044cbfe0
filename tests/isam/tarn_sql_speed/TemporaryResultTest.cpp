// A statement's unnamed result table is reached by its session alone and
// goes with its handles: its rows wait in the caches until they overflow,
// without write-through or before-images. The rows (in their order where
// the statement gives one) stay those of sqlite3; a write failing half-way
// leaves a statement that runs again to the right rows; and a process ended
// at any write of the statement leaves the source table's files as they were.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "support/FaultyFiles.h"

#include "isam/base/ErrorCodes.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace tarn::test::sqljoins {
namespace {

constexpr int kRows = 6000;

// The rows in the order the result gives them, integer columns as text.
TRows OrderedRows(TDataCursor& cursor)
{
    TRows rows;
    std::vector<uint8_t> record(std::max<size_t>(cursor.GetRecordSize(), cursor.RecordBufferSize));
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
        std::string row;
        for (uint16_t n = 1; n <= cursor.FieldCount; ++n) {
            uint8_t value[16] = {};
            bool isNull = false;
            cursor.GetFieldValue(n, record.data(), isNull, value);
            int64_t number = 0;
            if (cursor.Descriptors[n - 1].DataType == TEngineDataType::edtLargeInt ||
                cursor.Descriptors[n - 1].DataType == TEngineDataType::edtFloat) {
                if (cursor.Descriptors[n - 1].DataType == TEngineDataType::edtFloat) {
                    double real;
                    std::memcpy(&real, value, 8);
                    number = static_cast<int64_t>(real);
                } else {
                    std::memcpy(&number, value, 8);
                }
            } else {
                int32_t small;
                std::memcpy(&small, value, 4);
                number = small;
            }
            row += (n > 1 ? "\t" : "") + (isNull ? std::string("NULL") : std::to_string(number));
        }
        rows.push_back(row);
    }
    return rows;
}

TRows SqliteOrdered(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    TRows rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
            row += (i ? "\t" : "") + (sqlite3_column_type(statement, i) == SQLITE_NULL
                                          ? std::string("NULL")
                                          : std::to_string(sqlite3_column_int64(statement, i)));
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
}

std::string FileBytes(const std::string& name)
{
    std::ifstream file(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct TStatementCase {
    const char* Sql;
    bool Ordered;
};

// Every row (more than a record cache holds), a sorted copy larger than
// one sort run's cache, a grouping and a distinct list.
const TStatementCase kStatements[] = {
    {"SELECT ID, G, V FROM T", false},
    {"SELECT ID, V FROM T ORDER BY V DESC, ID", true},
    {"SELECT G, COUNT(*), SUM(V) FROM T GROUP BY G", true},
    {"SELECT DISTINCT V FROM T ORDER BY V", true},
};

class TarnSqlSpeedTemporaryResult : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dbs.Create({"T", {"ID", "G", "V"}, {}}, false);
        auto cursor = Dbs.Db.Open("T", true);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        sqlite3_exec(Dbs.Oracle, "BEGIN", nullptr, nullptr, nullptr);
        for (int32_t i = 1; i <= kRows; ++i) {
            const int32_t values[] = {i, i % 53, i * 7919 % 1000};
            cursor->InitNewRecord(record.data());
            for (uint16_t f = 0; f < 3; ++f)
                cursor->SetFieldValue(static_cast<uint16_t>(f + 1), record.data(), false, false, &values[f]);
            cursor->AppendRecord(record.data());
            sqlite3_exec(Dbs.Oracle,
                         ("INSERT INTO T VALUES (" + std::to_string(values[0]) + ", " + std::to_string(values[1]) +
                          ", " + std::to_string(values[2]) + ")")
                             .c_str(),
                         nullptr, nullptr, nullptr);
        }
        sqlite3_exec(Dbs.Oracle, "COMMIT", nullptr, nullptr, nullptr);
        cursor->CloseCursor();
    }

    TRows Expected(const TStatementCase& statement)
    {
        TRows rows = SqliteOrdered(Dbs.Oracle, statement.Sql);
        if (!statement.Ordered)
            std::sort(rows.begin(), rows.end());
        return rows;
    }

    static TRows Rows(TDataCursor& result, const TStatementCase& statement)
    {
        TRows rows = OrderedRows(result);
        if (!statement.Ordered)
            std::sort(rows.begin(), rows.end());
        return rows;
    }

    TJoinDatabases Dbs;
};

TEST_F(TarnSqlSpeedTemporaryResult, RowsWaitInTheCachesAndAnswerAsSqliteDoes)
{
    auto plan = std::make_shared<TFaultPlan>();
    TFaultInjection injection(plan);
    for (const TStatementCase& statement : kStatements) {
        SCOPED_TRACE(statement.Sql);
        TLocalQueryStatement query(Dbs.Db.Directory);
        query.SetMaxRowCount(-1);
        query.Prepare(statement.Sql);
        // Twice: the second run starts from the emptied result table.
        for (int run = 0; run < 2; ++run) {
            plan->ResetCounts();
            TDataCursor* result = query.Execute();
            // Write-through costs at least one write per row (and the
            // journal's reads besides); the caches write a run of rows each
            // time they fill.
            EXPECT_LT(plan->Writes, kRows / 20) << "run " << run;
            EXPECT_EQ(Rows(*result, statement), Expected(statement)) << "run " << run;
            // A clone (as a server hands to its client) reads the rows from
            // the same caches, not from the files behind them.
            std::unique_ptr<TDataCursor> clone = result->CloneCursor();
            EXPECT_EQ(Rows(*clone, statement), Expected(statement)) << "clone, run " << run;
        }
    }
}

TEST_F(TarnSqlSpeedTemporaryResult, AFailedWriteLeavesAStatementThatRunsAgainToTheSameRows)
{
    auto plan = std::make_shared<TFaultPlan>();
    TFaultInjection injection(plan);
    for (const TStatementCase& statement : kStatements)
        for (const int failing : {0, 1, 3}) {
            SCOPED_TRACE(std::string(statement.Sql) + ", write " + std::to_string(failing));
            TLocalQueryStatement query(Dbs.Db.Directory);
            query.SetMaxRowCount(-1);
            query.Prepare(statement.Sql);
            plan->ResetCounts();
            plan->FailWriteAt = failing;
            const int code = EngineErrorOf([&] { query.Execute(); });
            plan->FailWriteAt = -1;
            // A statement too small to write that often simply succeeds.
            if (plan->FailedWrites > 0) {
                EXPECT_EQ(code, TARN_WRITEERR);
            } else {
                EXPECT_EQ(code, 0);
            }
            EXPECT_EQ(Rows(*query.Execute(), statement), Expected(statement));
        }
}

TEST_F(TarnSqlSpeedTemporaryResult, AProcessEndedAtAnyWriteLeavesTheSourceTableAsItWas)
{
    const std::string data = Dbs.Tables.File("T.DAT"), index = Dbs.Tables.File("T.IDX");
    const std::string dataBefore = FileBytes(data), indexBefore = FileBytes(index);
    const TStatementCase& statement = kStatements[1];
    for (const int end : {0, 1, 2, 5, 9}) {
        SCOPED_TRACE("ended at write " + std::to_string(end));
        const pid_t child = fork();
        if (child == 0) {
            try {
                TDatabase db(Dbs.Tables.Path());
                db.Session.SetPrivateDirectory(Dbs.Results.Path());
                auto plan = std::make_shared<TFaultPlan>();
                TFaultInjection injection(plan);
                TLocalQueryStatement query(db.Directory);
                query.SetMaxRowCount(-1);
                query.Prepare(statement.Sql);
                plan->ResetCounts();
                plan->EndAt = end;
                query.Execute();
            } catch (...) {
                _exit(2);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), TFaultPlan::EndExitCode);
        EXPECT_EQ(FileBytes(data), dataBefore);
        EXPECT_EQ(FileBytes(index), indexBefore);
        TDatabase fresh(Dbs.Tables.Path());
        fresh.Session.SetPrivateDirectory(Dbs.Results.Path());
        TLocalQueryStatement query(fresh.Directory);
        query.SetMaxRowCount(-1);
        query.Prepare(statement.Sql);
        EXPECT_EQ(Rows(*query.Execute(), statement), Expected(statement));
    }
}

} // namespace
} // namespace tarn::test::sqljoins
