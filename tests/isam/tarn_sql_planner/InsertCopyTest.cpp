// INSERT ... SELECT copying stored values: columns of every fixed type that
// lie side by side go in one copy, and texts go as stored into text columns
// of other declared sizes (wider, narrower, from a computed text). Whatever
// the copy takes, the target's data file holds the bytes the evaluated way
// writes, NULLs, blanks at either end, empty and full-length texts included.
// And appends into indexes kept compressed (every mode, keys in order and
// in none) at commit intervals 1, 7 and 250, in the caller's transaction
// and rolled back: the rows are sqlite3's, every index holds them in its
// order, and the inspector finds the files sound.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_planner/OracleRows.h"

#include "isam/engine/DataFileHeader.h"
#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace tarn::test::sqlplanner {
namespace {

using sqljoins::TJoinDatabases;

constexpr int SourceRows = 400;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The texts of row i: NULL, empty, blanks before or after, full length.
std::string TextOf(int i, size_t declared)
{
    static const std::vector<std::string> shapes = {"", "a", "ab  ", "  lead", "Mixed Case", "x y", "trail "};
    switch (i % 9) {
    case 0: return "NULL";
    case 1: return Quoted(std::string(declared, static_cast<char>('A' + i % 26)));
    default: {
        std::string text = shapes[static_cast<size_t>(i) % shapes.size()] + std::to_string(i);
        if (i % 4 == 0)
            text = shapes[static_cast<size_t>(i) % shapes.size()];
        return Quoted(text.substr(0, declared));
    }
    }
}

std::string DataFileBytes(const TTablesFolder& folder, const std::string& table)
{
    std::ifstream file(folder.File(table + ".DAT"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    constexpr size_t stamp = offsetof(TDataFileHeader, LastUpdated);
    if (bytes.size() >= stamp + sizeof(double))
        std::fill_n(bytes.begin() + stamp, sizeof(double), '\0');
    return bytes;
}

class TarnSqlPlannerInsertCopy : public ::testing::Test {
protected:
    void Both(const std::string& sql)
    {
        Dbs.Run(sql);
        Dbs.OracleOnly(sql);
    }

    // S of every fixed type and two texts; X as S; Y with its texts wider
    // (C, W), narrower (N) and one of its own (E).
    void MakeTypedTables()
    {
        for (const char* table : {"S", "X", "Y"})
            Dbs.Run(std::string("DROP TABLE IF EXISTS ") + table);
        const std::string columns = "SI SMALLINT, I INTEGER, L LARGEINT, F FLOAT, BC DECIMAL(10, 2), D DATE, T TIME, "
                                    "TS TIMESTAMP, BO BOOLEAN";
        Dbs.Run("CREATE TABLE S (ID INTEGER, " + columns + ", C CHAR(8), W CHAR(20), PRIMARY KEY (ID))");
        Dbs.Run("CREATE TABLE X (ID INTEGER, " + columns + ", C CHAR(8), W CHAR(20), PRIMARY KEY (ID))");
        Dbs.Run("CREATE TABLE Y (ID INTEGER, C CHAR(12), W CHAR(40), N CHAR(5), E CHAR(30), I INTEGER, "
                "PRIMARY KEY (ID))");
        Dbs.Run("START TRANSACTION");
        for (int i = 1; i <= SourceRows; ++i) {
            const auto value = [&](const std::string& text) { return i % 7 == 3 ? std::string("NULL") : text; };
            const std::string day = std::to_string(10 + i % 18);
            Dbs.Run("INSERT INTO S VALUES (" + std::to_string(i * 37 % 1009) + ", " + value(std::to_string(i - 200)) +
                    ", " + value(std::to_string(i * 104729)) + ", " + value(std::to_string(int64_t{i} * 3037000493)) +
                    ", " + value(std::to_string(i) + ".25") + ", " + value(std::to_string(i) + ".07") + ", " +
                    value("'2024-02-" + day + "'") + ", " + value("'10:" + day + ":05'") + ", " +
                    value("'2024-02-" + day + " 03:04:05'") + ", " + value(i % 2 ? "TRUE" : "FALSE") + ", " +
                    TextOf(i, 8) + ", " + TextOf(i + 3, 20) + ")");
        }
        Dbs.Run("COMMIT");
    }

    // Runs the statement on fresh tables with the stored copies on or off;
    // the target's data file bytes, but its time of change.
    std::string TargetBytes(const std::string& sql, const std::string& table, bool copies)
    {
        MakeTypedTables();
        Dbs.Options.CopyStoredValues = copies;
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.Options = Dbs.Options;
        statement.Prepare(sql);
        statement.Execute();
        EXPECT_EQ(statement.RowsAffected, SourceRows) << sql;
        const TCommandResult inspection = InspectTable(Dbs.Tables, table);
        EXPECT_EQ(inspection.ExitCode, 0) << sql << "\n" << inspection.Output;
        return DataFileBytes(Dbs.Tables, table);
    }

    static std::vector<std::string> Sorted(std::vector<std::string> rows)
    {
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The primary key walks the IDs up, P_K the whole numbers K up.
    static void ExpectKeyOrder(TDatabase& db)
    {
        const auto column = [](const std::string& row, int n) {
            size_t at = 0;
            for (int i = 0; i < n; ++i)
                at = row.find('\t', at) + 1;
            return std::stoll(row.substr(at, row.find('\t', at) - at));
        };
        for (const auto& [index, n] : {std::pair<std::string, int>{"PRIMARY", 0}, {"P_K", 1}}) {
            const std::vector<std::string> rows = RecordsInIndexOrder(db, "P", index, "\t");
            EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [&](const std::string& a, const std::string& b) {
                return column(a, n) < column(b, n);
            })) << index;
        }
    }

    TJoinDatabases Dbs;
};

TEST_F(TarnSqlPlannerInsertCopy, CopiedValuesAreTheEvaluatedBytes)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        // In order: the fixed columns in one run, streamed.
        {"INSERT INTO X SELECT * FROM S", "X"},
        // Runs broken by the order of the target's columns and by a gap.
        {"INSERT INTO X (ID, I, SI, L, F, BC, TS, T, D, BO, W, C) SELECT ID, SI, I, L, F, BC, D, T, TS, BO, C, W "
         "FROM S",
         "X"},
        {"INSERT INTO X (ID, SI, L, F, D, T, BO, C) SELECT ID, SI, L, F, D, T, BO, C FROM S", "X"},
        // Through the SELECT's result table.
        {"INSERT INTO X SELECT * FROM S ORDER BY W", "X"},
        // Texts into wider and narrower columns, as stored and computed.
        {"INSERT INTO Y SELECT ID, C, W, C, W + '|' + C, I FROM S", "Y"},
        {"INSERT INTO Y SELECT ID, UPPER(C), LOWER(W), SUBSTRING(W FROM 2 FOR 6), C + W, I * 3 FROM S", "Y"},
        {"INSERT INTO Y (ID, C, N, E) SELECT ID, W, W, C FROM S ORDER BY C", "Y"},
    };
    for (const auto& [sql, table] : cases) {
        SCOPED_TRACE(sql);
        const std::string copied = TargetBytes(sql, table, true);
        const std::string evaluated = TargetBytes(sql, table, false);
        EXPECT_TRUE(copied == evaluated) << "the data files differ";
    }
}

struct TCompressedCase {
    std::string Interval; // "": the statement's own transaction as it comes
    bool InTransaction = false;
    bool RollBack = false;
};

TEST_F(TarnSqlPlannerInsertCopy, AppendsIntoCompressedIndexesAnswerAsSqlite)
{
    const std::vector<TCompressedCase> cases = {{" COMMIT INTERVAL 1"}, {" COMMIT INTERVAL 7"},
                                                {" COMMIT INTERVAL 250"}, {"", true, false}, {"", true, true}};
    const std::vector<std::string> indexes = {"P_K", "P_N", "P_T", "P_KN"};
    const std::vector<std::pair<std::string, std::string>> statements = {
        // Keys ascending in the primary key, in no order elsewhere.
        {"INSERT INTO P SELECT ID, K, N, T FROM Q", "INSERT INTO P SELECT ID, K, N, T FROM Q"},
        // Computed keys, through the result table in descending order.
        {"INSERT INTO P SELECT ID + 100000, 0 - K, UPPER(N) AS UN, T + '~' FROM Q ORDER BY UN DESC",
         "INSERT INTO P SELECT ID + 100000, 0 - K, upper(N) AS UN, T || '~' FROM Q ORDER BY UN DESC"},
    };
    for (const TCompressedCase& item : cases)
        for (const auto& [sql, sqliteSql] : statements) {
            SCOPED_TRACE(sql + item.Interval + (item.InTransaction ? " in a transaction" : "") +
                         (item.RollBack ? " rolled back" : ""));
            for (const char* table : {"P", "Q"})
                Dbs.Run(std::string("DROP TABLE IF EXISTS ") + table);
            Dbs.OracleOnly("DROP TABLE IF EXISTS P; DROP TABLE IF EXISTS Q");
            Dbs.Run("CREATE TABLE Q (ID INTEGER, K INTEGER, N CHAR(16), T CHAR(30), PRIMARY KEY (ID))");
            Dbs.Run("CREATE TABLE P (ID INTEGER, K INTEGER, N CHAR(16), T CHAR(30), PRIMARY KEY (ID) COMPRESS FULL)");
            Dbs.Run("CREATE INDEX P_K ON P (K) COMPRESS DUPBYTE");
            Dbs.Run("CREATE NOCASE INDEX P_N ON P (N) COMPRESS FULL");
            Dbs.Run("CREATE DESC INDEX P_T ON P (T) COMPRESS TRAILBYTE");
            Dbs.Run("CREATE INDEX P_KN ON P (K, N) COMPRESS FULL");
            Dbs.OracleOnly("CREATE TABLE Q (ID INTEGER PRIMARY KEY, K INTEGER, N TEXT, T TEXT);"
                           "CREATE TABLE P (ID INTEGER PRIMARY KEY, K INTEGER, N TEXT, T TEXT)");
            Dbs.Run("START TRANSACTION");
            Dbs.OracleOnly("BEGIN");
            for (int i = 1; i <= 800; ++i) {
                const int k = (i * 7919) % 311;
                char name[20], tail[40];
                std::snprintf(name, sizeof name, i % 3 ? "key%05d" : "KEY%05d", (i * 613) % 2003);
                std::snprintf(tail, sizeof tail, "shared prefix %08d", (i * 31) % 977);
                Both("INSERT INTO Q VALUES (" + std::to_string(i) + ", " + std::to_string(k) + ", '" + name + "', '" +
                     tail + "')");
            }
            Dbs.Run("COMMIT");
            Dbs.OracleOnly("COMMIT");

            if (item.InTransaction)
                Dbs.Run("START TRANSACTION");
            Dbs.Run(sql + item.Interval);
            if (item.InTransaction)
                Dbs.Run(item.RollBack ? "ROLLBACK" : "COMMIT");
            if (!item.RollBack)
                Dbs.OracleOnly(sqliteSql);

            TDatabase reader(Dbs.Tables.Path());
            const std::vector<std::string> records = Sorted(RecordsInIndexOrder(reader, "P", "", "\t"));
            EXPECT_EQ(records, OracleTableRows(Dbs.Oracle, "P"));
            for (const std::string& index : indexes)
                EXPECT_EQ(Sorted(RecordsInIndexOrder(reader, "P", index, "\t")), records) << index;
            ExpectKeyOrder(reader);
            const TCommandResult inspection = InspectTable(Dbs.Tables, "P");
            EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
        }
}

} // namespace
} // namespace tarn::test::sqlplanner
