// Long DELETEs and key-changing UPDATEs whose removed keys, deleted keys
// ("Sys Deleted") and changed keys wait in the key batch and go into each
// tree in key order, over a table whose indexes span many leaves (a wide
// compressed text key among them): at intervals of one row, seven rows and
// the session's own, and in the caller's transaction committed or rolled
// back, the rows and every index's order are sqlite3's for the same
// statements; new rows that take the freed records then find each deleted
// key where it belongs, and the inspector finds the files sound.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_planner/OracleRows.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tarn::test::sqlplanner {
namespace {

using sqljoins::TJoinDatabases;

constexpr int TableRows = 3000;
// Rows added after the change, more than one interval of appends' worth of
// freed records to take.
constexpr int AddedRows = 120;

// Row i: K and C unique and spread over their indexes' pages, S a unique
// 30-byte text in a compressed index, P the parity.
int KOf(int i) { return (i * 7919) % 10007; }
int COf(int i) { return (i * 613) % 100003; }
std::string SOf(int i)
{
    char text[40];
    std::snprintf(text, sizeof text, "s%05d-abcdefghijklmnopqrstuvw", (i * 4001) % 10009);
    return text;
}

std::string Values(int i)
{
    return "(" + std::to_string(i) + ", " + std::to_string(KOf(i)) + ", '" + SOf(i) + "', " + std::to_string(COf(i)) +
           ", " + std::to_string(i % 2) + ")";
}

struct TChange {
    const char* Tarn;
    const char* Sqlite;
};

const TChange Changes[] = {
    // Every other row: keys all over every index.
    {"DELETE FROM D WHERE P = 0", "DELETE FROM D WHERE P = 0"},
    // A range of an index, walked in record order.
    {"DELETE FROM D WHERE K BETWEEN 2000 AND 7000", "DELETE FROM D WHERE K BETWEEN 2000 AND 7000"},
    // A run of records whose primary keys come in the tree's order.
    {"DELETE FROM D WHERE ID > 300 AND ID < 2700", "DELETE FROM D WHERE ID > 300 AND ID < 2700"},
    {"DELETE FROM D", "DELETE FROM D"},
    // Changed keys in the compressed index and a spread one.
    {"UPDATE D SET S = 'u' + S, K = K + 20000 WHERE P = 1", "UPDATE D SET S = 'u' || S, K = K + 20000 WHERE P = 1"},
};

enum class TRun { OwnTransaction, CallerCommits, CallerRollsBack };

struct TMode {
    const char* Name;
    const char* Suffix;
    TRun Run;
};

const TMode Modes[] = {
    {"interval of 1", " COMMIT INTERVAL 1", TRun::OwnTransaction},
    {"interval of 7", " COMMIT INTERVAL 7", TRun::OwnTransaction},
    {"the session's interval", "", TRun::OwnTransaction},
    {"caller's transaction committed", "", TRun::CallerCommits},
    {"caller's transaction rolled back", "", TRun::CallerRollsBack},
};

class TarnSqlPlannerDeleteKeyBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dbs.Both("CREATE TABLE SRC (ID INTEGER, K INTEGER, S CHAR(40), C INTEGER, P INTEGER)");
        Dbs.Run("START TRANSACTION");
        Dbs.OracleOnly("BEGIN");
        for (int i = 1; i <= TableRows; ++i)
            Dbs.Both("INSERT INTO SRC VALUES " + Values(i));
        Dbs.Run("COMMIT");
        Dbs.OracleOnly("COMMIT");
    }

    void MakeTable()
    {
        Dbs.Both("DROP TABLE IF EXISTS D");
        Dbs.Run("CREATE TABLE D (ID INTEGER, K INTEGER, S CHAR(40), C INTEGER, P INTEGER, PRIMARY KEY (ID))");
        Dbs.OracleOnly("CREATE TABLE D (ID INTEGER PRIMARY KEY, K INTEGER, S TEXT, C INTEGER, P INTEGER)");
        Dbs.Run("CREATE INDEX D_K ON D (K)");
        Dbs.Run("CREATE INDEX D_S ON D (S) COMPRESS FULL");
        Dbs.Run("CREATE DESC INDEX D_C ON D (C)");
        Dbs.Both("INSERT INTO D SELECT * FROM SRC");
    }

    // The rows record order shows are sqlite3's; each index holds them in
    // the order sqlite3 sorts its column (every indexed column is unique).
    void ExpectSqlitesRows(const std::string& when)
    {
        SCOPED_TRACE(when);
        TDatabase reader(Dbs.Tables.Path());
        std::vector<std::string> records = RecordsInIndexOrder(reader, "D", "", "\t");
        std::sort(records.begin(), records.end());
        ASSERT_EQ(records, OracleTableRows(Dbs.Oracle, "D"));
        const std::pair<const char*, const char*> orders[] = {
            {"PRIMARY", "ID"}, {"D_K", "K"}, {"D_S", "S"}, {"D_C", "C DESC"}};
        for (const auto& [index, order] : orders)
            EXPECT_EQ(RecordsInIndexOrder(reader, "D", index, "\t"), OracleRowsInOrder(order)) << index;
        const TCommandResult inspection = InspectTable(Dbs.Tables, "D");
        EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
    }

    std::vector<std::string> OracleRowsInOrder(const std::string& order)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(Dbs.Oracle, ("SELECT * FROM D ORDER BY " + order).c_str(), -1, &statement, nullptr);
        std::vector<std::string> rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i)
                row += (i ? "\t" : "") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        return rows;
    }

    TJoinDatabases Dbs;
};

TEST_F(TarnSqlPlannerDeleteKeyBatch, RowsAndEveryIndexAreSqlitesAndFreedRecordsTakeNewRows)
{
    for (const TChange& change : Changes)
        for (const TMode& mode : Modes) {
            const std::string what = std::string(change.Tarn) + ", " + mode.Name;
            SCOPED_TRACE(what);
            MakeTable();
            if (mode.Run != TRun::OwnTransaction)
                Dbs.Run("START TRANSACTION");
            Dbs.Run(change.Tarn + std::string(mode.Suffix));
            if (mode.Run == TRun::CallerRollsBack)
                Dbs.Run("ROLLBACK");
            else
                Dbs.OracleOnly(change.Sqlite);
            if (mode.Run == TRun::CallerCommits)
                Dbs.Run("COMMIT");
            ExpectSqlitesRows("after the change");
            // The new rows take freed records, whose deleted keys each
            // append replaces with the record's live key.
            Dbs.Run("START TRANSACTION");
            for (int i = TableRows + 1; i <= TableRows + AddedRows; ++i)
                Dbs.Both("INSERT INTO D VALUES " + Values(i));
            Dbs.Run("COMMIT");
            ExpectSqlitesRows("after rows added");
        }
}

} // namespace
} // namespace tarn::test::sqlplanner
