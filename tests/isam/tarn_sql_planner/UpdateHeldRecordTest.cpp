// UPDATE changing the record its walk holds (no second read of it), while
// the walk goes on reading ahead past the changed records the cache holds:
// statements of every row and of a share, of whole-number, text and date
// columns, indexed and not, with a WHERE an index serves and one no index
// serves, leave the table as sqlite3 leaves it after the same statements,
// at the session's interval, at intervals of 1, 7 and 250 rows and inside
// the caller's transaction (where a statement reads records an earlier one
// changed and left in the cache); a rolled back transaction leaves the
// table as it was; another session's changes between statements are in the
// records the next UPDATE writes.
#include "isam/tarn_sql_planner/KilledWriter.h"
#include "isam/tarn_sql_planner/OracleRows.h"
#include "isam/tarn_tables/TablesTestSupport.h"

#include "isam/engine/DataCursor.h"
#include "isam/engine/DataSession.h"
#include "isam/sql/QueryStatement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

constexpr int TableRows = 1500;

std::string NameOf(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, i % 4 ? "name%05d" : "NAME%05d", (i * 7919) % 10007);
    return name;
}

// Row i: K unique, B repeating with NULLs, G a percent, N indexed text, D a
// date (written as its offset from the first day), V unindexed.
struct TRow {
    int Id, K, G, V, Day;
    std::string B, N;
};

TRow RowOf(int i)
{
    return {i, i * 10, i % 100, i % 1000, (i * 37) % 400, i % 13 == 0 ? "NULL" : std::to_string(i % 41), NameOf(i)};
}

struct TUpdateCase {
    // Statements run one after the other; Tarn's and sqlite3's.
    std::vector<std::string> Tarn;
    std::vector<std::string> Sqlite;
};

// Days are compared as sqlite3 holds them: the offset from the first day.
const TUpdateCase Cases[] = {
    {{"UPDATE U SET V = V + 1", "UPDATE U SET V = V * 2"}, {"UPDATE U SET V = V + 1", "UPDATE U SET V = V * 2"}},
    {{"UPDATE U SET N = 'changed' WHERE G < 33"}, {"UPDATE U SET N = 'changed' WHERE G < 33"}},
    {{"UPDATE U SET N = LOWER(SUBSTRING(N FROM 1 FOR 3)) + SUBSTRING(N FROM 4) WHERE POS('9' IN N) > 0"},
     {"UPDATE U SET N = lower(substr(N, 1, 3)) || substr(N, 4) WHERE instr(N, '9') > 0"}},
    {{"UPDATE U SET D = D + 1 WHERE B < 10", "UPDATE U SET D = D - 3, V = V + 1 WHERE G >= 50"},
     {"UPDATE U SET D = D + 1 WHERE B < 10", "UPDATE U SET D = D - 3, V = V + 1 WHERE G >= 50"}},
    // A WHERE an index serves, on the column changed and on another.
    {{"UPDATE U SET V = 5 WHERE K < 4000", "UPDATE U SET K = K + 1 WHERE K BETWEEN 2000 AND 9000"},
     {"UPDATE U SET V = 5 WHERE K < 4000", "UPDATE U SET K = K + 1 WHERE K BETWEEN 2000 AND 9000"}},
    // The second statement reads the values the first wrote ahead of its
    // walk; in the caller's transaction they are still in the cache.
    {{"UPDATE U SET V = ID + 7 WHERE ID > 600", "UPDATE U SET B = V + 1, N = 'v' + N WHERE G < 70",
      "UPDATE U SET V = B * 2 WHERE ID > 300"},
     {"UPDATE U SET V = ID + 7 WHERE ID > 600", "UPDATE U SET B = V + 1, N = 'v' || N WHERE G < 70",
      "UPDATE U SET V = B * 2 WHERE ID > 300"}},
    // Keys of every index, the primary one too.
    {{"UPDATE U SET ID = ID + 100000, B = B + 1 WHERE G = 5", "UPDATE U SET K = K - 5, N = N + 'x'"},
     {"UPDATE U SET ID = ID + 100000, B = B + 1 WHERE G = 5", "UPDATE U SET K = K - 5, N = N || 'x'"}},
};

class TarnSqlPlannerUpdateHeldRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        TDatabase db(Pristine.Path());
        RunSql(db, "CREATE TABLE U (ID INTEGER, K INTEGER, B INTEGER, G INTEGER, N CHAR(16), D DATE, V INTEGER, "
                   "PRIMARY KEY (ID))");
        RunSql(db, "CREATE UNIQUE INDEX U_K ON U (K)");
        RunSql(db, "CREATE INDEX U_B ON U (B)");
        RunSql(db, "CREATE NOCASE INDEX U_N ON U (N)");
        RunSql(db, "CREATE INDEX U_D ON U (D)");
        RunSql(db, "START TRANSACTION");
        for (int i = 1; i <= TableRows; ++i) {
            const TRow row = RowOf(i);
            RunSql(db, "INSERT INTO U VALUES (" + std::to_string(row.Id) + ", " + std::to_string(row.K) + ", " +
                           row.B + ", " + std::to_string(row.G) + ", '" + row.N + "', CAST('2021-01-01' AS DATE) + " +
                           std::to_string(row.Day) + ", " + std::to_string(row.V) + ")");
        }
        RunSql(db, "COMMIT");
        // Row 1's date lies RowOf(1).Day days after the first day.
        firstDay_ = std::stol(Field(RecordsInIndexOrder(db, "U", "PRIMARY", "|").front(), 5)) - RowOf(1).Day;
    }

    static std::string Field(const std::string& row, size_t n)
    {
        size_t from = 0;
        for (size_t i = 0; i < n; ++i)
            from = row.find('|', from) + 1;
        return row.substr(from, row.find('|', from) - from);
    }

    // The rows of U in ID order with D as its offset from the first day,
    // after every index proved to hold the records.
    std::vector<std::string> TarnRows()
    {
        TDatabase db(Folder.Path());
        db.Session.SetPrivateDirectory(Results.Path());
        std::vector<std::string> records = RecordsInIndexOrder(db, "U", "", "|");
        std::sort(records.begin(), records.end());
        for (const char* index : {"PRIMARY", "U_K", "U_B", "U_N", "U_D"}) {
            std::vector<std::string> held = RecordsInIndexOrder(db, "U", index, "|");
            std::sort(held.begin(), held.end());
            EXPECT_EQ(held, records) << "index " << index;
        }
        std::vector<std::string> rows;
        for (const std::string& record : RecordsInIndexOrder(db, "U", "PRIMARY", "|")) {
            std::string row;
            for (size_t n = 0; n < 7; ++n) {
                std::string value = Field(record, n);
                if (n == 5 && value != "NULL")
                    value = std::to_string(std::stol(value) - firstDay_);
                row += (n ? "|" : "") + value;
            }
            rows.push_back(row);
        }
        const TCommandResult inspection = InspectTable(Folder, "U");
        EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
        return rows;
    }

    static std::vector<std::string> SqliteRows(const std::vector<std::string>& statements)
    {
        std::string setup = "CREATE TABLE U (ID INTEGER PRIMARY KEY, K INTEGER UNIQUE, B INTEGER, G INTEGER, "
                            "N TEXT, D INTEGER, V INTEGER); BEGIN;";
        for (int i = 1; i <= TableRows; ++i) {
            const TRow row = RowOf(i);
            setup += "INSERT INTO U VALUES (" + std::to_string(row.Id) + ", " + std::to_string(row.K) + ", " + row.B +
                     ", " + std::to_string(row.G) + ", '" + row.N + "', " + std::to_string(row.Day) + ", " +
                     std::to_string(row.V) + ");";
        }
        setup += "COMMIT;";
        std::string change;
        for (const std::string& statement : statements)
            change += statement + ";";
        const std::vector<std::string> rows =
            SqliteRowsAfter(setup, change, "SELECT ID, K, B, G, N, D, V FROM U ORDER BY ID");
        EXPECT_FALSE(rows.empty()) << change;
        return rows;
    }

    TTablesFolder Pristine;
    TTablesFolder Folder;
    TTablesFolder Results;
    long firstDay_ = 0;
};

TEST_F(TarnSqlPlannerUpdateHeldRecord, UpdatesLeaveTheTableAsSqliteDoes)
{
    for (const TUpdateCase& update : Cases) {
        const std::vector<std::string> expected = SqliteRows(update.Sqlite);
        for (const char* interval : {"", " COMMIT INTERVAL 1", " COMMIT INTERVAL 7", " COMMIT INTERVAL 250", "in"}) {
            const bool inTransaction = std::string(interval) == "in";
            SCOPED_TRACE(update.Tarn.front() + (inTransaction ? " in the caller's transaction" : interval));
            RestoreFolder(Pristine, Folder);
            {
                TDatabase db(Folder.Path());
                if (inTransaction)
                    RunSql(db, "START TRANSACTION");
                for (const std::string& statement : update.Tarn)
                    RunSql(db, statement + (inTransaction ? "" : interval));
                if (inTransaction)
                    RunSql(db, "COMMIT");
            }
            EXPECT_EQ(TarnRows(), expected);
        }
    }
}

TEST_F(TarnSqlPlannerUpdateHeldRecord, ARolledBackTransactionLeavesTheTableAsItWas)
{
    RestoreFolder(Pristine, Folder);
    const std::vector<std::string> before = TarnRows();
    for (const TUpdateCase& update : Cases) {
        SCOPED_TRACE(update.Tarn.front());
        {
            TDatabase db(Folder.Path());
            RunSql(db, "START TRANSACTION");
            for (const std::string& statement : update.Tarn)
                RunSql(db, statement);
            RunSql(db, "ROLLBACK");
            // The same session reads the table as it was, then changes it.
            RunSql(db, "UPDATE U SET V = V + 1 WHERE G < 10");
            RunSql(db, "UPDATE U SET V = V - 1 WHERE G < 10");
        }
        EXPECT_EQ(TarnRows(), before);
    }
}

// The first session keeps the table open with its records cached between
// statements; the second changes rows of both kinds of column meanwhile.
TEST_F(TarnSqlPlannerUpdateHeldRecord, AnotherSessionsChangesAreInTheNextUpdate)
{
    RestoreFolder(Pristine, Folder);
    for (const char* interval : {"", " COMMIT INTERVAL 7"}) {
        SCOPED_TRACE(interval);
        RestoreFolder(Pristine, Folder);
        {
            TDatabase db(Folder.Path());
            RunSql(db, std::string("UPDATE U SET V = V + 1") + interval);
            {
                TDatabase other(Folder.Path());
                RunSql(other, "UPDATE U SET V = 1000 + ID, N = 'other' WHERE G < 20");
                RunSql(other, "UPDATE U SET K = K + 3 WHERE G > 90");
            }
            RunSql(db, std::string("UPDATE U SET V = V + 1, B = 3 WHERE G < 50") + interval);
        }
        EXPECT_EQ(TarnRows(), SqliteRows({"UPDATE U SET V = V + 1", "UPDATE U SET V = 1000 + ID, N = 'other' WHERE G < 20",
                                          "UPDATE U SET K = K + 3 WHERE G > 90",
                                          "UPDATE U SET V = V + 1, B = 3 WHERE G < 50"}));
    }
}

} // namespace
} // namespace tarn::test::sqlplanner
