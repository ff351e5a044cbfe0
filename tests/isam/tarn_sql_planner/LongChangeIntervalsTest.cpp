// INSERT ... SELECT (its keys waiting in the key batch) and UPDATE of
// thousands of rows that meet a unique key part way: at every commit interval the statement reports the violation,
// the intervals committed before the failing row stay and nothing after
// them (sqlite3 gives those rows by running the statement over just them);
// inside the caller's transaction none stay, whether it then rolls back or
// commits; and afterwards another session can lock every record, as the
// runs of records the statement held go back whole at each commit. A change
// of every row looks ahead for records to lock once per run it takes, not
// at every row.
#include "isam/base/ETarnEngineError.h"
#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

using sqljoins::TJoinDatabases;

constexpr int32_t kRows = 3000;
// The row whose new key another record already holds.
constexpr int32_t kFailingRow = 2345;

class TarnSqlPlannerLongChangeIntervals : public ::testing::Test {
protected:
    // S and U hold ID 1..kRows in record order with K = 2 * ID, but for S's
    // failing row, whose K is row 2's. A holds one row below every key of
    // S, so that S's rows go into A's indexes a batch at a time up to the
    // failing one.
    void MakeTables()
    {
        for (const char* table : {"S", "U", "A"}) {
            Dbs.Run(std::string("DROP TABLE IF EXISTS ") + table);
            Dbs.OracleOnly(std::string("DROP TABLE IF EXISTS ") + table);
            Dbs.Run(std::string("CREATE TABLE ") + table + " (ID INTEGER, K INTEGER, V INTEGER, PRIMARY KEY (ID))");
        }
        Dbs.OracleOnly("CREATE TABLE S (ID INTEGER PRIMARY KEY, K INTEGER, V INTEGER)");
        for (const char* table : {"U", "A"}) {
            Dbs.OracleOnly(std::string("CREATE TABLE ") + table +
                           " (ID INTEGER PRIMARY KEY, K INTEGER UNIQUE, V INTEGER)");
            Dbs.Run(std::string("CREATE UNIQUE INDEX ") + table + "_K ON " + table + " (K)");
        }
        Dbs.Run("CREATE INDEX U_V ON U (V)");
        Dbs.Run("START TRANSACTION");
        Dbs.OracleOnly("BEGIN");
        for (int32_t id = 1; id <= kRows; ++id) {
            const std::string values = std::to_string(id) + ", " + std::to_string(2 * id) + ", " +
                                       std::to_string(id % 10) + ")";
            Dbs.Both("INSERT INTO U VALUES (" + values);
            Dbs.Both("INSERT INTO S VALUES (" + std::to_string(id) + ", " +
                     std::to_string(id == kFailingRow ? 4 : 2 * id) + ", " + std::to_string(id % 10) + ")");
        }
        Dbs.Both("INSERT INTO A VALUES (0, 0, 0)");
        Dbs.Run("COMMIT");
        Dbs.OracleOnly("COMMIT");
    }

    // Runs the statement; the engine error it raised, 0 for none.
    int Run(const std::string& sql, int32_t* rowsAffected = nullptr)
    {
        try {
            TLocalQueryStatement statement(Dbs.Db.Directory);
            statement.Prepare(sql);
            statement.Execute();
            if (rowsAffected)
                *rowsAffected = statement.RowsAffected;
        } catch (const ETarnEngineError& error) {
            return error.ErrorCode;
        }
        return 0;
    }

    // Every record of the table can be locked by another session.
    std::vector<int32_t> RecordsLockedElsewhere(const std::string& table)
    {
        TDatabase other(Dbs.Tables.Path());
        auto probe = other.Open(table);
        TDataFile& data = probe->Table->DataFile();
        std::vector<int32_t> locked;
        for (int32_t n = 1; n <= data.GetRecordCount(); ++n) {
            if (data.LockRecord(n))
                data.UnlockRecord(n);
            else
                locked.push_back(n);
        }
        probe->CloseCursor();
        return locked;
    }

    TJoinDatabases Dbs;
};

struct TFailingChange {
    const char* Name;
    std::string Tarn;
    std::string Table;
    // sqlite3's statement over the rows up to the given ID.
    std::string (*Kept)(int32_t lastId);
};

const TFailingChange FailingChanges[] = {
    {"INSERT ... SELECT", "INSERT INTO A SELECT * FROM S", "A",
     [](int32_t last) { return "INSERT INTO A SELECT * FROM S WHERE ID <= " + std::to_string(last); }},
    // Onto the key of a row the walk has not reached yet.
    {"UPDATE", "UPDATE U SET V = V + 1, K = IF(ID = " + std::to_string(kFailingRow) + " THEN " +
                   std::to_string(2 * (kRows - 1)) + " ELSE K + 100000)",
     "U",
     [](int32_t last) {
         return "UPDATE U SET V = V + 1, K = K + 100000 WHERE ID <= " + std::to_string(last);
     }},
};

TEST_F(TarnSqlPlannerLongChangeIntervals, AViolationKeepsTheIntervalsBeforeItAndNoLocks)
{
    for (const TFailingChange& change : FailingChanges)
        for (const int32_t interval : {1, 7, 100, 500, 0}) {
            // 0: inside the caller's transaction, rolled back, then again
            // committed.
            for (const bool commitAfter : {false, true}) {
                if (interval != 0 && commitAfter)
                    continue;
                SCOPED_TRACE(std::string(change.Name) + (interval ? " COMMIT INTERVAL " + std::to_string(interval)
                                                                  : commitAfter ? " in a committed transaction"
                                                                                : " in a rolled back transaction"));
                MakeTables();
                const std::string sql =
                    change.Tarn + (interval ? " COMMIT INTERVAL " + std::to_string(interval) : std::string());
                if (!interval)
                    Dbs.Run("START TRANSACTION");
                EXPECT_EQ(Run(sql), TARN_KEYVIOL);
                if (!interval)
                    Dbs.Run(commitAfter ? "COMMIT" : "ROLLBACK");
                const int32_t kept = interval ? (kFailingRow - 1) / interval * interval : 0;
                Dbs.OracleOnly(change.Kept(kept));
                const std::string check = "SELECT ID, K, V FROM " + change.Table;
                EXPECT_EQ(Dbs.Tarn(check), Dbs.Sqlite(check)) << kept << " rows kept";
                EXPECT_EQ(Dbs.Tarn(check + " WHERE V = 3"), Dbs.Sqlite(check + " WHERE V = 3"));
                EXPECT_EQ(RecordsLockedElsewhere(change.Table), std::vector<int32_t>{});
                // The table takes a statement of every row afterwards.
                int32_t rows = -1;
                EXPECT_EQ(Run("UPDATE " + change.Table + " SET V = V + 2 COMMIT INTERVAL 64", &rows), 0);
                Dbs.OracleOnly("UPDATE " + change.Table + " SET V = V + 2");
                EXPECT_EQ(Dbs.Tarn(check), Dbs.Sqlite(check));
            }
        }
}

TEST_F(TarnSqlPlannerLongChangeIntervals, AChangeOfEveryRowLooksAheadOncePerRun)
{
    const char* const statements[] = {"UPDATE U SET V = V + 1", "DELETE FROM U"};
    for (const char* statement : statements)
        for (const int32_t interval : {64, 1000}) {
            const std::string sql = std::string(statement) + " COMMIT INTERVAL " + std::to_string(interval);
            SCOPED_TRACE(sql);
            MakeTables();
            const uint64_t before = TDataCursor::LooksAhead();
            int32_t rows = -1;
            EXPECT_EQ(Run(sql, &rows), 0);
            const uint64_t looks = TDataCursor::LooksAhead() - before;
            EXPECT_EQ(rows, kRows);
            Dbs.OracleOnly(statement);
            EXPECT_EQ(Dbs.Tarn("SELECT ID, K, V FROM U"), Dbs.Sqlite("SELECT ID, K, V FROM U"));
            // One look where each interval begins (and one at the last row);
            // looking at every row made kRows.
            EXPECT_LE(looks, static_cast<uint64_t>(kRows / interval + 2));
            EXPECT_EQ(RecordsLockedElsewhere("U"), std::vector<int32_t>{});
        }
}

} // namespace
} // namespace tarn::test::sqlplanner
