// What the planner's differential tests share: the same small tables made in
// the engine (through its own SQL) and in an in-memory sqlite3 database, a
// statement given in both dialects, and either side's answer as row texts,
// in order where the statement defines one and sorted where it does not.
//
// The tables: F, the fact table (a primary key and indexes on A and B; A, G
// and S hold NULLs, B many duplicates), D and P, dimensions that F.G and
// H.PID reach, H, a second fact table whose FID reaches F.ID (NULL in some
// rows), DE an empty table shaped like D, FW a working copy of F that the
// changing statements change and X the target of INSERT ... SELECT. Text
// holds lower-case letters and digits only, where byte order and every
// language's order agree, and LIKE's case rules do not differ.
#pragma once

#include "isam/tarn_tables/TablesTestSupport.h"

#include "isam/sql/QueryStatement.h"

#include <sqlite3.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace tarn::test::sqlplanner {

using TRows = std::vector<std::string>;

// One statement in both dialects. Ordered: the statement defines the row
// order, so the rows compare in order. KeyColumns > 0: ORDER BY ... TOP
// whose order has ties at the cut, where which tied rows come is not
// defined: only the first KeyColumns columns (the ordering keys) compare.
struct TDialects {
    std::string Tarn;
    std::string Sqlite;
    bool Ordered = false;
    size_t KeyColumns = 0;
};

inline std::filesystem::path ScratchBase()
{
    // Every statement syncs a result table's files; in memory where the
    // system has it, or the syncs would be most of the run.
    return std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
}

// The data of one round: sizes and how often a nullable column is NULL.
struct TShape {
    int FactRows = 300;
    int DimensionRows = 30;
    int SecondFactRows = 200;
    int PRows = 8;
    int NullPercent = 15;
    // The spread of B: few values give many duplicates.
    int BValues = 20;
};

class TDifferentialDatabases {
public:
    TDifferentialDatabases() : Db(Tables.Path())
    {
        Db.Session.SetPrivateDirectory(Results.Path());
        sqlite3_open(":memory:", &Oracle);
    }
    ~TDifferentialDatabases() { sqlite3_close(Oracle); }
    TDifferentialDatabases(const TDifferentialDatabases&) = delete;
    TDifferentialDatabases& operator=(const TDifferentialDatabases&) = delete;

    void Load(const TShape& shape, uint32_t seed)
    {
        std::mt19937 random(seed);
        const auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
        const auto nullable = [&](int value) {
            return pick(100) < shape.NullPercent ? std::string("NULL") : std::to_string(value);
        };
        const auto word = [&](int letters) {
            std::string text;
            for (int i = 0; i < letters; ++i)
                text += static_cast<char>(pick(3) == 0 ? '0' + pick(10) : 'a' + pick(6));
            return text;
        };
        for (const char* fact : {"F", "FW"}) {
            Both(std::string("CREATE TABLE ") + fact +
                 " (ID INTEGER, A INTEGER, B INTEGER, G INTEGER, V INTEGER, S CHAR(10), C CHAR(10), "
                 "PRIMARY KEY (ID))");
            Both(std::string("CREATE INDEX ") + fact + "A ON " + fact + " (A)");
            Both(std::string("CREATE INDEX ") + fact + "B ON " + fact + " (B)");
        }
        Both("CREATE TABLE D (ID INTEGER, CAT INTEGER, NAME CHAR(10), PRIMARY KEY (ID))");
        Both("CREATE TABLE DE (ID INTEGER, CAT INTEGER, NAME CHAR(10), PRIMARY KEY (ID))");
        Both("CREATE TABLE P (ID INTEGER, PW INTEGER, PRIMARY KEY (ID))");
        Both("CREATE TABLE H (ID INTEGER, FID INTEGER, PID INTEGER, W INTEGER, PRIMARY KEY (ID))");
        Both("CREATE INDEX HFID ON H (FID)");
        Both("CREATE TABLE X (ID INTEGER, N INTEGER, T CHAR(40))");

        // Keys with gaps, so that some references find no partner.
        for (int i = 1; i <= shape.FactRows; ++i) {
            const std::string s = pick(100) < shape.NullPercent ? "NULL" : "'" + word(1 + pick(4)) + "'";
            Both("INSERT INTO F VALUES (" + std::to_string(i * 2) + ", " + nullable(pick(40) - 5) + ", " +
                 std::to_string(pick(shape.BValues)) + ", " + nullable(1 + pick(shape.DimensionRows + 5)) + ", " +
                 std::to_string(pick(1000) - 200) + ", " + s + ", '" + word(2 + pick(5)) + "')");
        }
        for (int i = 1; i <= shape.DimensionRows; ++i)
            Both("INSERT INTO D VALUES (" + std::to_string(i) + ", " + std::to_string(pick(6)) + ", '" + word(3) +
                 "')");
        for (int i = 1; i <= shape.PRows; ++i)
            Both("INSERT INTO P VALUES (" + std::to_string(i) + ", " + std::to_string(pick(50)) + ")");
        for (int i = 1; i <= shape.SecondFactRows; ++i)
            Both("INSERT INTO H VALUES (" + std::to_string(i) + ", " + nullable(1 + pick(shape.FactRows * 2 + 20)) +
                 ", " + std::to_string(1 + pick(shape.PRows + 2)) + ", " + nullable(pick(60)) + ")");
        ResetWorkingCopies();
    }

    // FW back to F's rows and X emptied, before each changing statement.
    void ResetWorkingCopies()
    {
        Both("DELETE FROM FW");
        Both("INSERT INTO FW SELECT * FROM F");
        Both("DELETE FROM X");
    }

    // The engine's rows, in the statement's order; a failure is one line
    // "ERROR code text".
    TRows Tarn(const std::string& sql)
    {
        try {
            TLocalQueryStatement statement(Db.Directory);
            statement.SetMaxRowCount(-1);
            statement.Prepare(sql);
            TDataCursor* result = statement.Execute();
            return result && statement.StatementKind == TStatementKind::skSelect ? Rows(*result) : TRows{};
        } catch (const ETarnEngineError& error) {
            return {"ERROR " + std::to_string(error.ErrorCode) + " " + error.ErrorExtra};
        }
    }

    // sqlite3's rows, in its order, in the same form.
    TRows Sqlite(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(Oracle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return {std::string("ERROR sqlite3 ") + sqlite3_errmsg(Oracle)};
        TRows rows;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                row += i ? "\t" : "";
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_NULL: row += "NULL"; break;
                case SQLITE_FLOAT: row += Number(sqlite3_column_double(statement, i)); break;
                case SQLITE_TEXT: row += reinterpret_cast<const char*>(sqlite3_column_text(statement, i)); break;
                default: row += std::to_string(sqlite3_column_int64(statement, i));
                }
            }
            rows.push_back(row);
        }
        if (step != SQLITE_DONE)
            rows = {std::string("ERROR sqlite3 ") + sqlite3_errmsg(Oracle)};
        sqlite3_finalize(statement);
        return rows;
    }

    // A statement run by both; either refusing it fails the test.
    void Both(const std::string& sql)
    {
        const TRows tarn = Tarn(sql);
        if (!tarn.empty() && tarn.front().starts_with("ERROR"))
            ADD_FAILURE() << sql << ": " << tarn.front();
        char* error = nullptr;
        if (sqlite3_exec(Oracle, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error ? error : "");
            sqlite3_free(error);
        }
    }

    TTablesFolder Tables{ScratchBase()};
    TTablesFolder Results{ScratchBase()};
    TDatabase Db;
    sqlite3* Oracle = nullptr;

private:
    static std::string Number(double value)
    {
        if (value == std::floor(value) && std::fabs(value) < 1e15)
            return std::to_string(static_cast<long long>(value));
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", value);
        return text;
    }

public:
    static TRows Rows(TDataCursor& cursor)
    {
        TRows rows;
        std::vector<uint8_t> record(std::max<size_t>(cursor.GetRecordSize(), cursor.RecordBufferSize));
        std::vector<uint8_t> value(4096);
        cursor.SetToBegin();
        while (cursor.GetNextRecord(record.data()) == 0) {
            std::string row;
            for (uint16_t n = 1; n <= cursor.FieldCount; ++n) {
                row += n > 1 ? "\t" : "";
                std::fill(value.begin(), value.end(), 0);
                bool isNull = false;
                cursor.GetFieldValue(n, record.data(), isNull, value.data());
                if (isNull) {
                    row += "NULL";
                    continue;
                }
                row += FieldText(cursor.Descriptors[n - 1].DataType, value.data());
            }
            rows.push_back(row);
        }
        return rows;
    }

    template <typename T> static T Read(const uint8_t* value)
    {
        T number;
        std::memcpy(&number, value, sizeof number);
        return number;
    }

private:
    static std::string FieldText(TEngineDataType type, const uint8_t* value)
    {
        switch (type) {
        case TEngineDataType::edtString: return reinterpret_cast<const char*>(value);
        case TEngineDataType::edtSmallInt: return std::to_string(Read<int16_t>(value));
        case TEngineDataType::edtWord: return std::to_string(Read<uint16_t>(value));
        case TEngineDataType::edtBoolean: return std::to_string(Read<int16_t>(value) != 0 ? 1 : 0);
        case TEngineDataType::edtLargeInt: return std::to_string(Read<int64_t>(value));
        case TEngineDataType::edtFloat: return Number(Read<double>(value));
        case TEngineDataType::edtInteger: return std::to_string(Read<int32_t>(value));
        default: return "?type " + std::to_string(static_cast<int>(type));
        }
    }
};

// The engine's statement with its closing NOJOINOPTIMIZE; sqlite3's stays.
inline TDialects WrittenOrder(TDialects statement)
{
    statement.Tarn += " NOJOINOPTIMIZE";
    return statement;
}

// The first columns of each row.
inline void KeepColumns(TRows& rows, size_t columns)
{
    for (std::string& row : rows) {
        size_t end = std::string::npos;
        for (size_t k = 0, from = 0; k < columns; ++k, from = end + 1)
            if ((end = row.find('\t', from)) == std::string::npos)
                break;
        if (end != std::string::npos)
            row.resize(end);
    }
}

// Whether two answers agree as the statement defines them.
inline bool SameAnswer(const TDialects& statement, TRows tarn, TRows sqlite)
{
    // Each AVG's count of values stands hidden behind the selected columns.
    if (statement.Tarn.find("AVG(") != std::string::npos && !sqlite.empty())
        KeepColumns(tarn, static_cast<size_t>(std::count(sqlite.front().begin(), sqlite.front().end(), '\t')) + 1);
    if (statement.KeyColumns > 0) {
        KeepColumns(tarn, statement.KeyColumns);
        KeepColumns(sqlite, statement.KeyColumns);
    } else if (!statement.Ordered) {
        std::sort(tarn.begin(), tarn.end());
        std::sort(sqlite.begin(), sqlite.end());
    }
    return tarn == sqlite;
}

inline std::string Shown(const TRows& rows)
{
    std::string text = std::to_string(rows.size()) + " rows";
    for (size_t i = 0; i < rows.size() && i < 4; ++i)
        text += (i ? " | " : ": ") + rows[i];
    return text;
}

// Runs the statements in a child process with a session of its own: an
// opener this process's session knows nothing of.
inline void ChangeInAnotherProcess(const std::string& folder, const std::vector<std::string>& changes)
{
    const pid_t child = fork();
    if (child == 0) {
        try {
            TDatabase db(folder);
            for (const std::string& sql : changes) {
                TLocalQueryStatement statement(db.Directory);
                statement.Prepare(sql);
                statement.Execute();
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "changer: %s\n", error.what());
            _exit(2);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace tarn::test::sqlplanner
