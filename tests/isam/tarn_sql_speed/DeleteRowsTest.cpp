// DELETE row by row: each key of the record is found once, its entry
// removed on the descent that found it. Every index must
// still hold exactly the rows left, in sqlite3's order, whether the deleted
// entries lie at the start or the end of a leaf, fill whole leaves, are
// duplicates of a key or NULLs.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

// Enough rows for trees of more than one level.
constexpr int kCaseRows = 3000;

// Row i: K spread out of ID order, G one of seven (many duplicates), N NULL
// on every fifth row, U unique and falling as ID grows.
void FillTable(TJoinDatabases& dbs)
{
    dbs.Both("CREATE TABLE T (ID INTEGER, K INTEGER, G INTEGER, N INTEGER, U INTEGER, PRIMARY KEY (ID))");
    dbs.Run("START TRANSACTION");
    ASSERT_EQ(sqlite3_exec(dbs.Oracle, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 1; i <= kCaseRows; ++i) {
        const std::string n = i % 5 == 0 ? std::string("NULL") : std::to_string(i % 13);
        const std::string row = "INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string((i * 797) % 3001) +
                                ", " + std::to_string(i % 7) + ", " + n + ", " + std::to_string(10 * (kCaseRows - i)) +
                                ")";
        dbs.Run(row);
        ASSERT_EQ(sqlite3_exec(dbs.Oracle, ForSqlite(row).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    dbs.Run("COMMIT");
    ASSERT_EQ(sqlite3_exec(dbs.Oracle, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    dbs.Both("CREATE INDEX T_K ON T (K)");
    dbs.Both("CREATE INDEX T_G ON T (G)");
    dbs.Both("CREATE INDEX T_GN ON T (G, N)");
    dbs.Both("CREATE UNIQUE INDEX T_U ON T (U)");
}

TEST(TarnSqlSpeedDeleteRows, EveryIndexHoldsSqlitesRowsAfterTheDelete)
{
    const char* const statements[] = {
        "DELETE FROM T WHERE G = 0",
        "DELETE FROM T WHERE ID + 0 <= 1500",
        "DELETE FROM T WHERE ID + 0 > 2000",
        "DELETE FROM T WHERE K BETWEEN 100 AND 2500",
        "DELETE FROM T WHERE N IS NULL",
        "DELETE FROM T WHERE U < 5000 OR U > 25000",
        "DELETE FROM T",
    };
    const char* const checks[] = {
        "SELECT ID, K, G, N, U FROM T",
        "SELECT ID, K FROM T WHERE K BETWEEN 20 AND 800",
        "SELECT ID FROM T WHERE G = 3",
        "SELECT ID, N FROM T WHERE G = 4 AND N > 6",
        "SELECT COUNT(*) FROM T WHERE N IS NULL",
        "SELECT ID, U FROM T WHERE U BETWEEN 100 AND 9000",
        "SELECT COUNT(*) FROM T WHERE ID BETWEEN 1000 AND 2600",
    };
    for (const char* sql : statements)
        for (const char* interval : {"", " COMMIT INTERVAL 37"}) {
            SCOPED_TRACE(std::string(sql) + interval);
            TJoinDatabases dbs;
            FillTable(dbs);
            dbs.Run(std::string(sql) + interval);
            ASSERT_EQ(sqlite3_exec(dbs.Oracle, sql, nullptr, nullptr, nullptr), SQLITE_OK);
            // The rows left, then the same rows deleted again and put back:
            // the leaves thinned by the delete take new entries in order.
            for (const char* step : {static_cast<const char*>(nullptr), "DELETE FROM T WHERE G = 5",
                                     "INSERT INTO T VALUES (5001, 7, 5, NULL, 1)"}) {
                if (step)
                    dbs.Both(step);
                for (const char* check : checks)
                    EXPECT_EQ(dbs.Tarn(check), dbs.Sqlite(check)) << (step ? step : "") << " then " << check;
            }
        }
}

} // namespace
} // namespace tarn::test::sqljoins
