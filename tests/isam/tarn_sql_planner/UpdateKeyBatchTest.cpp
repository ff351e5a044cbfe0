// UPDATE with the changed keys of indexes that admit a key more than once
// waiting for each commit, against the row-at-a-time change of every key
// (the statement option off): the same rows changed, the same error at the
// same row, the same data file bytes, every index holding the records in
// its order and the same range counts, at the session's interval, at given
// intervals and inside the caller's transaction; the table as sqlite3
// leaves it after the same statement where both accept it. Unique keys
// moved to a key an earlier row freed, or onto one a later row still
// holds, are refused or allowed as the row-at-a-time change decides. A
// writer ended at each of its writes leaves whole intervals only.
#include "isam/tarn_sql_planner/KilledWriter.h"
#include "isam/tarn_sql_planner/OracleRows.h"
#include "isam/tarn_tables/TablesTestSupport.h"

#include "isam/base/ETarnEngineError.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFileHeader.h"
#include "isam/engine/DataSession.h"
#include "isam/sql/QueryStatement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

constexpr int TableRows = 1200;
const char* const Indexes[] = {"U_K", "U_B", "U_C", "U_N", "U_BC"};

std::string NameOf(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, i % 3 ? "key%05d" : "KEY%05d", (i * 7919) % 10007);
    return name;
}

// Row i: K unique (ten apart, in record order), B with NULLs and repeats,
// C spread, N text whose case differs, P the parity, V unindexed.
std::vector<std::string> RowValues(int i)
{
    return {std::to_string(i),
            std::to_string(i * 10),
            i % 11 == 0 ? std::string("NULL") : std::to_string(i % 37),
            std::to_string((i * 31) % 997),
            "'" + NameOf(i) + "'",
            std::to_string(i % 2),
            std::to_string(i % 100)};
}

std::string InsertOf(int i)
{
    std::string sql = "INSERT INTO U VALUES (";
    const std::vector<std::string> values = RowValues(i);
    for (size_t n = 0; n < values.size(); ++n)
        sql += (n ? ", " : "") + values[n];
    return sql + ")";
}

// The rows of U through one index (empty: record order), as text.
std::vector<std::string> RowsInOrder(TDatabase& db, const std::string& index)
{
    return RecordsInIndexOrder(db, "U", index, "|");
}

int32_t CountOf(TDatabase& db, const std::string& sql)
{
    TLocalQueryStatement statement(db.Directory);
    statement.Prepare(sql);
    TDataCursor& result = *statement.Execute();
    std::vector<uint8_t> record(std::max<size_t>(result.GetRecordSize(), result.RecordBufferSize));
    result.SetToBegin();
    int32_t count = -1;
    if (result.GetNextRecord(record.data()) == 0) {
        bool isNull = false;
        result.GetFieldValue(1, record.data(), isNull, &count);
    }
    return count;
}

struct TOutcome {
    int32_t RowsAffected = -1;
    std::string Error;
    std::string Data;
    std::vector<std::vector<std::string>> Orders;
    std::vector<int32_t> RangeCounts;
    bool operator==(const TOutcome& other) const = default;
};

class TarnSqlPlannerUpdateKeyBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        TDatabase db(Pristine.Path());
        RunSql(db, "CREATE TABLE U (ID INTEGER, K INTEGER, B INTEGER, C INTEGER, N CHAR(12), P INTEGER, V INTEGER, "
                   "PRIMARY KEY (ID))");
        RunSql(db, "CREATE UNIQUE INDEX U_K ON U (K)");
        RunSql(db, "CREATE INDEX U_B ON U (B)");
        RunSql(db, "CREATE DESC INDEX U_C ON U (C)");
        RunSql(db, "CREATE NOCASE INDEX U_N ON U (N)");
        RunSql(db, "CREATE INDEX U_BC ON U (B, C)");
        RunSql(db, "START TRANSACTION");
        for (int i = 1; i <= TableRows; ++i)
            RunSql(db, InsertOf(i));
        RunSql(db, "COMMIT");
    }

    std::string DataBytes() const
    {
        std::ifstream file(Folder.File("U.DAT"), std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        constexpr size_t stamp = offsetof(TDataFileHeader, LastUpdated);
        if (bytes.size() >= stamp + sizeof(double))
            std::fill_n(bytes.begin() + stamp, sizeof(double), '\0');
        return bytes;
    }

    // Runs the statement on a fresh copy of the table, with the changed
    // keys waiting or changed row by row.
    TOutcome Outcome(const std::string& sql, bool batch, bool inTransaction)
    {
        RestoreFolder(Pristine, Folder);
        TOutcome outcome;
        {
            TDatabase db(Folder.Path());
            if (inTransaction)
                RunSql(db, "START TRANSACTION");
            try {
                TLocalQueryStatement statement(db.Directory);
                statement.Options.BatchRemovedKeys = batch;
                statement.Prepare(sql);
                statement.Execute();
                outcome.RowsAffected = statement.RowsAffected;
            } catch (const ETarnEngineError& error) {
                outcome.Error = std::to_string(error.ErrorCode) + " " + error.ErrorExtra;
            }
            if (inTransaction && db.Directory.InTransaction())
                RunSql(db, "COMMIT");
        }
        TDatabase db(Folder.Path());
        db.Session.SetPrivateDirectory(Results.Path());
        outcome.Orders.push_back(RowsInOrder(db, ""));
        outcome.Orders.push_back(RowsInOrder(db, "PRIMARY"));
        for (const char* index : Indexes)
            outcome.Orders.push_back(RowsInOrder(db, index));
        // Each index holds the records, no more and no fewer.
        std::vector<std::string> records = outcome.Orders.front();
        std::sort(records.begin(), records.end());
        for (size_t n = 1; n < outcome.Orders.size(); ++n) {
            std::vector<std::string> held = outcome.Orders[n];
            std::sort(held.begin(), held.end());
            EXPECT_EQ(held, records) << sql << ": index " << n;
        }
        for (const char* count : {"SELECT COUNT(*) FROM U WHERE K BETWEEN 2000 AND 9000",
                                  "SELECT COUNT(*) FROM U WHERE B BETWEEN 3 AND 17",
                                  "SELECT COUNT(*) FROM U WHERE C > 500", "SELECT COUNT(*) FROM U WHERE N < 'KEY05'",
                                  "SELECT COUNT(*) FROM U WHERE B = 5 AND C < 400"})
            outcome.RangeCounts.push_back(CountOf(db, count));
        outcome.Data = DataBytes();
        const TCommandResult inspection = InspectTable(Folder, "U");
        EXPECT_EQ(inspection.ExitCode, 0) << sql << "\n" << inspection.Output;
        return outcome;
    }

    // The table as sqlite3 leaves it after the statement, in ID order;
    // empty when sqlite3 refuses it.
    static std::vector<std::string> SqliteRows(const std::string& sql)
    {
        std::string setup = "CREATE TABLE U (ID INTEGER PRIMARY KEY, K INTEGER UNIQUE, B INTEGER, C INTEGER, "
                            "N TEXT, P INTEGER, V INTEGER); BEGIN;";
        for (int i = 1; i <= TableRows; ++i)
            setup += InsertOf(i) + ";";
        setup += "COMMIT;";
        return SqliteRowsAfter(setup, sql, "SELECT ID, K, B, C, N, P, V FROM U ORDER BY ID");
    }

    TTablesFolder Pristine;
    TTablesFolder Folder;
    TTablesFolder Results;
};

struct TUpdateCase {
    std::string Tarn;
    // Empty: sqlite3 refuses the statement too, or decides otherwise which
    // row breaks the key; not compared.
    std::string Sqlite;
};

const TUpdateCase Cases[] = {
    // Non-unique keys, NULLs among them, of every row, then of a share.
    {"UPDATE U SET B = B + 1", "UPDATE U SET B = B + 1"},
    {"UPDATE U SET N = 'x' + N, C = 1000 - C WHERE P = 0", "UPDATE U SET N = 'x' || N, C = 1000 - C WHERE P = 0"},
    {"UPDATE U SET B = NULL WHERE C < 500", "UPDATE U SET B = NULL WHERE C < 500"},
    {"UPDATE U SET V = V * 2 WHERE B < 10", "UPDATE U SET V = V * 2 WHERE B < 10"},
    // An index-served filter on the column the statement changes.
    {"UPDATE U SET B = B + 40 WHERE B BETWEEN 5 AND 20", "UPDATE U SET B = B + 40 WHERE B BETWEEN 5 AND 20"},
    // Unique keys: each row onto the key the row before it freed.
    {"UPDATE U SET K = K - 10, B = B + 2", "UPDATE U SET K = K - 10, B = B + 2"},
    {"UPDATE U SET K = K + 100000, C = C + 1 WHERE P = 1", "UPDATE U SET K = K + 100000, C = C + 1 WHERE P = 1"},
    // Onto the key the next row still holds: refused at the first row.
    {"UPDATE U SET K = K + 10, B = B + 3", ""},
    // Two rows swapping their keys: the first finds the second's key.
    {"UPDATE U SET K = IF(ID = 5 THEN 60 ELSE 50), N = 'y' + N WHERE ID = 5 OR ID = 6", ""},
    // A key violation at the 457th row, after intervals of changed keys.
    {"UPDATE U SET B = B + 1, N = 'z' + N, K = IF(ID = 457 THEN 6000 ELSE K + 1000000)", ""},
    // ... onto a key an earlier row of the statement took.
    {"UPDATE U SET C = C + 7, K = IF(ID = 300 THEN 1000010 ELSE K + 1000000)", ""},
    // The primary key: onto the next row's, and past every row's.
    {"UPDATE U SET ID = ID + 1, B = B + 2", ""},
    {"UPDATE U SET ID = ID + 100000, B = B + 2 WHERE ID > 700",
     "UPDATE U SET ID = ID + 100000, B = B + 2 WHERE ID > 700"},
};

TEST_F(TarnSqlPlannerUpdateKeyBatch, WaitingKeysChangeTheTableAsRowByRow)
{
    for (const TUpdateCase& update : Cases)
        for (const char* interval : {"", " COMMIT INTERVAL 1", " COMMIT INTERVAL 5", " COMMIT INTERVAL 97", "in"}) {
            const bool inTransaction = std::string(interval) == "in";
            const std::string sql = update.Tarn + (inTransaction ? "" : interval);
            SCOPED_TRACE(sql + (inTransaction ? " in the caller's transaction" : ""));
            const TOutcome batched = Outcome(sql, true, inTransaction);
            const TOutcome oneByOne = Outcome(sql, false, inTransaction);
            EXPECT_EQ(batched.RowsAffected, oneByOne.RowsAffected);
            EXPECT_EQ(batched.Error, oneByOne.Error);
            EXPECT_TRUE(batched.Data == oneByOne.Data);
            EXPECT_EQ(batched.Orders, oneByOne.Orders);
            EXPECT_EQ(batched.RangeCounts, oneByOne.RangeCounts);
            if (update.Sqlite.empty()) {
                EXPECT_FALSE(batched.Error.empty());
                continue;
            }
            EXPECT_EQ(batched.Error, "");
            std::vector<std::string> rows = batched.Orders[1];
            EXPECT_EQ(rows, SqliteRows(update.Sqlite));
        }
}

TEST_F(TarnSqlPlannerUpdateKeyBatch, PlanNamesTheKeysChangedInKeyOrder)
{
    RestoreFolder(Pristine, Folder);
    TDatabase db(Folder.Path());
    db.Session.SetPrivateDirectory(Results.Path());
    const auto planOf = [&](const std::string& sql) {
        TLocalQueryStatement statement(db.Directory);
        statement.Options.RecordPlan = true;
        statement.Prepare(sql);
        statement.Execute();
        return statement.MasterQuery()->Plan.Text();
    };
    EXPECT_NE(planOf("UPDATE U SET B = B + 1").find("keys changed in key order"), std::string::npos);
    // A sub-select might read the table through the keys still waiting.
    EXPECT_EQ(planOf("UPDATE U SET B = B + 1 WHERE ID IN (SELECT ID FROM U WHERE C < 100)").find("key order"),
              std::string::npos);
}

// ID -> (K, B, N) of a small table that a killed writer changes.
using TRowMap = std::map<int32_t, std::vector<std::string>>;
constexpr int KillRows = 200;
constexpr int KillInterval = 16;

TRowMap KillRowsThrough(TDatabase& db, const char* index)
{
    TRowMap rows;
    for (const std::string& row : RowsInOrder(db, index)) {
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t bar = row.find('|'); from <= row.size(); bar = row.find('|', from)) {
            fields.push_back(row.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos)
                break;
            from = bar + 1;
        }
        EXPECT_TRUE(rows.emplace(std::stoi(fields[0]), fields).second) << "record " << fields[0] << " twice";
    }
    return rows;
}

TEST_F(TarnSqlPlannerUpdateKeyBatch, AKilledWriterLeavesWholeIntervalsOnly)
{
    TTablesFolder small;
    {
        TDatabase db(small.Path());
        RunSql(db, "CREATE TABLE U (ID INTEGER, K INTEGER, B INTEGER, C INTEGER, N CHAR(12), P INTEGER, V INTEGER, "
                   "PRIMARY KEY (ID))");
        RunSql(db, "CREATE UNIQUE INDEX U_K ON U (K)");
        RunSql(db, "CREATE INDEX U_B ON U (B)");
        RunSql(db, "CREATE NOCASE INDEX U_N ON U (N)");
        RunSql(db, "START TRANSACTION");
        for (int i = 1; i <= KillRows; ++i)
            RunSql(db, InsertOf(i));
        RunSql(db, "COMMIT");
    }
    TRowMap loaded;
    {
        TDatabase db(small.Path());
        loaded = KillRowsThrough(db, "");
    }
    const auto after = [&](int changed) {
        TRowMap rows = loaded;
        for (int i = 1; i <= changed; ++i) {
            rows[i][1] = std::to_string(std::stoi(rows[i][1]) + 50000);
            if (rows[i][2] != "NULL")
                rows[i][2] = std::to_string(std::stoi(rows[i][2]) + 5);
            rows[i][4] = "x" + rows[i][4];
        }
        return rows;
    };
    const std::string sql = "UPDATE U SET K = K + 50000, B = B + 5, N = 'x' + N COMMIT INTERVAL 16";
    std::vector<int> intervalsSeen;
    for (int n = 0;; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        RestoreFolder(small, Folder);
        const int exitCode = RunEndedAtWrite(Folder, sql, n);
        ASSERT_TRUE(exitCode == 0 || exitCode == TFaultPlan::EndExitCode) << "the writer failed: " << exitCode;
        TRowMap rows;
        {
            TDatabase db(Folder.Path());
            rows = KillRowsThrough(db, "");
            for (const char* index : {"PRIMARY", "U_K", "U_B", "U_N"})
                EXPECT_EQ(KillRowsThrough(db, index), rows) << index << " differs from the records";
        }
        const TCommandResult inspected = InspectTable(Folder, "U");
        EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output;
        int changed = -1;
        for (int k = 0; k * KillInterval <= KillRows && changed < 0; ++k)
            if (rows == after(k * KillInterval))
                changed = k * KillInterval;
        if (changed < 0 && rows == after(KillRows))
            changed = KillRows;
        ASSERT_GE(changed, 0) << "the table holds a part of an interval";
        if (intervalsSeen.empty() || intervalsSeen.back() != changed)
            intervalsSeen.push_back(changed);
        if (exitCode == 0) {
            EXPECT_EQ(changed, KillRows);
            break;
        }
    }
    EXPECT_GT(intervalsSeen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(intervalsSeen.begin(), intervalsSeen.end()));
}

// An UPDATE of unindexed columns leaves every index alone, which holds only
// while the row it writes is the row as stored: another session's change of
// indexed columns between two statements must be in the record the UPDATE
// writes and in its keys. (Within one, between its intervals, another
// writer meets the statement's lock on the table.)
TEST_F(TarnSqlPlannerUpdateKeyBatch, AnotherSessionsKeyChangesStayUnderAnUpdateOfOtherColumns)
{
    RestoreFolder(Pristine, Folder);
    {
        TDatabase db(Folder.Path());
        RunSql(db, "UPDATE U SET V = V + 1");
        {
            TDatabase other(Folder.Path());
            RunSql(other, "UPDATE U SET K = K + 5, B = 7, N = 'moved' WHERE ID <= 300");
        }
        RunSql(db, "UPDATE U SET V = V + 1");
        TLocalQueryStatement statement(db.Directory);
        statement.Prepare("UPDATE U SET V = V + 1, P = 5 COMMIT INTERVAL 40");
        statement.Execute();
        EXPECT_EQ(statement.RowsAffected, TableRows);
    }
    TDatabase db(Folder.Path());
    db.Session.SetPrivateDirectory(Results.Path());
    const std::vector<std::string> records = RowsInOrder(db, "");
    ASSERT_EQ(records.size(), static_cast<size_t>(TableRows));
    int32_t sevens = 0;
    for (int i = 1; i <= TableRows; ++i) {
        std::vector<std::string> values = RowValues(i);
        values[0] = std::to_string(i);
        if (i <= 300) {
            values[1] = std::to_string(i * 10 + 5);
            values[2] = "7";
            values[4] = "'moved'";
        }
        values[5] = "5";
        values[6] = std::to_string(i % 100 + 3);
        sevens += values[2] == "7" ? 1 : 0;
        std::string row;
        for (size_t n = 0; n < values.size(); ++n) {
            std::string text = values[n];
            if (text.size() > 1 && text.front() == '\'')
                text = text.substr(1, text.size() - 2);
            row += (n ? "|" : "") + text;
        }
        EXPECT_EQ(records[static_cast<size_t>(i - 1)], row);
    }
    std::vector<std::string> sorted = records;
    std::sort(sorted.begin(), sorted.end());
    for (const char* index : {"PRIMARY", "U_K", "U_B", "U_C", "U_N", "U_BC"}) {
        std::vector<std::string> held = RowsInOrder(db, index);
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, sorted) << index;
    }
    EXPECT_EQ(CountOf(db, "SELECT COUNT(*) FROM U WHERE B = 7"), sevens);
    EXPECT_EQ(CountOf(db, "SELECT COUNT(*) FROM U WHERE N = 'moved'"), 300);
    const TCommandResult inspection = InspectTable(Folder, "U");
    EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
}

} // namespace
} // namespace tarn::test::sqlplanner
