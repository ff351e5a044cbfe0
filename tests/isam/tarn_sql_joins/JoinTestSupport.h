// What the join tests share: the same small integer tables made in the
// engine (through its own SQL) and in an in-memory sqlite3 database, and a
// statement run on either side as a sorted list of row texts, so that any
// join order can be compared with the oracle's rows.
#pragma once

#include "isam/tarn_tables/TablesTestSupport.h"

#include "isam/sql/DataQuery.h"
#include "isam/sql/QueryStatement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarn::test::sqljoins {

struct TJoinTable {
    std::string Name;
    std::vector<std::string> Columns; // all INTEGER
    std::vector<std::vector<int>> Rows;
};

using TRows = std::vector<std::string>;

// The statement without the engine's own closing option, for sqlite3.
inline std::string ForSqlite(std::string sql)
{
    const std::string option = " NOJOINOPTIMIZE";
    if (sql.size() > option.size() && sql.compare(sql.size() - option.size(), option.size(), option) == 0)
        sql.resize(sql.size() - option.size());
    return sql;
}

// Scratch folders in memory where the system has them: every statement
// makes a result table and syncs its files, and on a busy disk the syncs
// would be most of the run.
inline std::filesystem::path ScratchBase()
{
    return std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
}

// A statement parameter holding an integer.
inline TStatementParameter IntegerParameter(int32_t value)
{
    TStatementParameter parameter;
    parameter.DataType = TEngineDataType::edtInteger;
    parameter.Size = 4;
    parameter.IsNull = false;
    parameter.Value.resize(4);
    std::memcpy(parameter.Value.data(), &value, 4);
    return parameter;
}

class TJoinDatabases {
public:
    TJoinDatabases() : Db(Tables.Path())
    {
        Db.Session.SetPrivateDirectory(Results.Path());
        sqlite3_open(":memory:", &Oracle);
    }
    ~TJoinDatabases() { sqlite3_close(Oracle); }
    TJoinDatabases(const TJoinDatabases&) = delete;
    TJoinDatabases& operator=(const TJoinDatabases&) = delete;

    // The table on both sides, replacing one of the same name; with
    // indexed, every column gets an index of its own.
    void Create(const TJoinTable& table, bool indexed)
    {
        if (std::find(made_.begin(), made_.end(), table.Name) != made_.end())
            Both("DROP TABLE " + table.Name);
        else
            made_.push_back(table.Name);
        std::string columns;
        for (const std::string& column : table.Columns)
            columns += (columns.empty() ? "" : ", ") + column + " INTEGER";
        Both("CREATE TABLE " + table.Name + " (" + columns + ")");
        for (const auto& row : table.Rows) {
            std::string values;
            for (const int value : row)
                values += (values.empty() ? "" : ", ") + std::to_string(value);
            Both("INSERT INTO " + table.Name + " VALUES (" + values + ")");
        }
        if (indexed)
            for (const std::string& column : table.Columns)
                Both("CREATE INDEX " + table.Name + "_" + column + " ON " + table.Name + " (" + column + ")");
    }

    // Runs a change with the databases' options into an outcome: the rows it
    // changed, or its error as "code text" where the engine refused it.
    template <class TOutcome>
    void RunInto(const std::string& sql, TOutcome& outcome)
    {
        try {
            TLocalQueryStatement statement(Db.Directory);
            statement.Options = Options;
            statement.Prepare(sql);
            statement.Execute();
            outcome.RowsAffected = statement.RowsAffected;
        } catch (const ETarnEngineError& error) {
            outcome.Error = std::to_string(error.ErrorCode) + " " + error.ErrorExtra;
        }
    }

    // The engine's rows, sorted; a failure is one line "ERROR code text".
    TRows Tarn(const std::string& sql)
    {
        try {
            TLocalQueryStatement statement(Db.Directory);
            statement.Options = Options;
            statement.SetMaxRowCount(-1);
            statement.Prepare(sql);
            TDataCursor* result = statement.Execute();
            return result ? Rows(*result, SortsRows) : TRows{};
        } catch (const ETarnEngineError& error) {
            return {"ERROR " + std::to_string(error.ErrorCode) + " " + error.ErrorExtra};
        }
    }

    // sqlite3's rows, sorted, in the same form.
    TRows Sqlite(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(Oracle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return {std::string("ERROR sqlite3 ") + sqlite3_errmsg(Oracle)};
        TRows rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                row += i ? "\t" : "";
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_NULL: row += "NULL"; break;
                case SQLITE_FLOAT: row += Number(sqlite3_column_double(statement, i)); break;
                default: row += std::to_string(sqlite3_column_int64(statement, i));
                }
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    TTablesFolder Tables{ScratchBase()};
    TTablesFolder Results{ScratchBase()};
    TDatabase Db;
    sqlite3* Oracle = nullptr;
    // The options every statement of Tarn and Run is given.
    TStatementOptions Options;
    // Off: the engine's rows come in the order its result holds them.
    bool SortsRows = true;

    // A statement run by the engine alone, its result (if any) unread.
    void Run(const std::string& sql)
    {
        TLocalQueryStatement statement(Db.Directory);
        statement.Options = Options;
        statement.Prepare(sql);
        statement.Execute();
    }

    // A statement run by both engines; sqlite3 refusing it fails the test.
    void Both(const std::string& sql)
    {
        Run(sql);
        char* error = nullptr;
        if (sqlite3_exec(Oracle, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error ? error : "");
            sqlite3_free(error);
        }
    }

    // A statement run by sqlite3 alone (the engine's side was made another
    // way); sqlite3 refusing it fails the test.
    void OracleOnly(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(Oracle, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error ? error : "");
            sqlite3_free(error);
        }
    }

    // A row of whole numbers appended through the engine's cursor (into
    // `record`, a buffer of its size) and inserted into sqlite3's table.
    void AppendBoth(TDataCursor& cursor, std::vector<uint8_t>& record, const std::string& table,
                    const std::vector<int32_t>& values)
    {
        cursor.InitNewRecord(record.data());
        std::string insert = "INSERT INTO " + table + " VALUES (";
        for (size_t f = 0; f < values.size(); ++f) {
            cursor.SetFieldValue(static_cast<uint16_t>(f + 1), record.data(), false, false, &values[f]);
            insert += (f ? ", " : "") + std::to_string(values[f]);
        }
        cursor.AppendRecord(record.data());
        OracleOnly(insert + ")");
    }

    // A change made by another process: tarnctl runs it on the tables'
    // folder, sqlite3 on its own copy.
    void OtherProcess(const std::string& sql)
    {
        const std::string script = Results.File("change.sql");
        std::ofstream(script) << sql << ";\n";
        const TCommandResult run =
            RunCommand(Quoted(TarnCtlPath()) + " sql " + Quoted(Tables.Path()) + " " + Quoted(script));
        ASSERT_EQ(run.ExitCode, 0) << run.Output;
        OracleOnly(sql);
    }

private:
    static std::string Number(double value)
    {
        if (value == std::floor(value) && std::fabs(value) < 1e15)
            return std::to_string(static_cast<long long>(value));
        char text[32];
        std::snprintf(text, sizeof text, "%.10g", value);
        return text;
    }

    static TRows Rows(TDataCursor& cursor, bool sorted = true)
    {
        TRows rows;
        std::vector<uint8_t> record(std::max<size_t>(cursor.GetRecordSize(), cursor.RecordBufferSize));
        cursor.SetToBegin();
        while (cursor.GetNextRecord(record.data()) == 0) {
            std::string row;
            for (uint16_t n = 1; n <= cursor.FieldCount; ++n) {
                row += n > 1 ? "\t" : "";
                uint8_t value[16] = {};
                bool isNull = false;
                cursor.GetFieldValue(n, record.data(), isNull, value);
                if (isNull) {
                    row += "NULL";
                    continue;
                }
                switch (cursor.Descriptors[n - 1].DataType) {
                case TEngineDataType::edtSmallInt: {
                    int16_t number;
                    std::memcpy(&number, value, 2);
                    row += std::to_string(number);
                    break;
                }
                case TEngineDataType::edtLargeInt: {
                    int64_t number;
                    std::memcpy(&number, value, 8);
                    row += std::to_string(number);
                    break;
                }
                case TEngineDataType::edtFloat: {
                    double number;
                    std::memcpy(&number, value, 8);
                    row += Number(number);
                    break;
                }
                default: {
                    int32_t number;
                    std::memcpy(&number, value, 4);
                    row += std::to_string(number);
                }
                }
            }
            rows.push_back(row);
        }
        if (sorted)
            std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::vector<std::string> made_;
};

// The statement for sqlite3 where it compares a column of B with " = B.":
// the engine's = holds for two NULLs, as sqlite3's IS does.
inline std::string WithIsForNullsOfB(const std::string& sql)
{
    std::string text = ForSqlite(sql);
    for (size_t at = 0; (at = text.find(" = B.", at)) != std::string::npos;)
        text.replace(at, 5, " IS B.");
    return text;
}

// Expects the statement's rows to be sqlite3's (of WithIsForNullsOfB) with
// the option on and off.
inline void ExpectSqlitesRowsEitherWay(TJoinDatabases& dbs, const std::string& sql, bool TStatementOptions::*option,
                                       const char* offNote)
{
    const TRows expected = dbs.Sqlite(WithIsForNullsOfB(sql));
    ASSERT_FALSE(!expected.empty() && expected.front().starts_with("ERROR")) << sql << ": " << expected.front();
    for (const bool on : {true, false}) {
        dbs.Options = {};
        dbs.Options.*option = on;
        EXPECT_EQ(dbs.Tarn(sql), expected) << sql << (on ? "" : offNote);
    }
    dbs.Options = {};
}

// Runs one statement with its plan recorded, every row read, and hands the
// plan back.
inline TStatementPlan RunForPlan(TDataDirectory& directory, const std::string& sql)
{
    TLocalQueryStatement statement(directory);
    statement.Options.RecordPlan = true;
    statement.SetMaxRowCount(-1);
    statement.Prepare(sql);
    statement.Execute();
    return statement.Queries.front()->Plan;
}

// The plan's tables in driving order, each "name:link".
inline std::vector<std::string> PlanTables(TDataDirectory& directory, const std::string& sql)
{
    const TStatementPlan plan = RunForPlan(directory, sql);
    std::vector<std::string> tables;
    for (size_t i = 0; i < plan.TableCount; ++i)
        tables.push_back(plan.Tables[i].Name + ":" + plan.Tables[i].Link);
    return tables;
}

} // namespace tarn::test::sqljoins
