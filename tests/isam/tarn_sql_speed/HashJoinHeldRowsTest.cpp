// How a hash table holds its inner rows and finds a key's rows: number keys
// lying close together find their chain by their distance from the lowest
// key instead of by hashing, and columns the statement reads that lie
// together are held as one run read in place instead of being unpacked into
// a record for every candidate. Either way every statement gives the rows,
// in their order, of the nested loop (hash tables off), and sqlite3's rows
// where no NULL key joins. The inner table IW holds keys with NULLs,
// negatives and duplicates, LARGEINT keys beyond 32 bits, dates, keys far
// apart, and a column behind a wide text; the outer OW's keys reach below
// and above the inner keys.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/HashJoinRows.h"
#include "isam/tarn_sql_speed/OrderedRows.h"

#include "isam/sql/DataQuery.h"
#include "isam/sql/HashJoin.h"
#include "isam/sql/SourceTable.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

struct THeldRowsCase {
    const char* Sql;
    bool Addressed; // the inner keys find their chains by address
    bool Unpacked;  // the candidates are unpacked into a record
    bool BySqlite;  // sqlite3 gives the same rows
};

void PrintTo(const THeldRowsCase& join, std::ostream* out) { *out << join.Sql; }

std::string Day(int day) { return "'2026-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "'"; }

class TarnSqlSpeedHashJoinHeldRows : public ::testing::TestWithParam<THeldRowsCase> {
protected:
    static void SetUpTestSuite()
    {
        Dbs = new TJoinDatabases;
        Dbs->Both("CREATE TABLE IW (ID INTEGER, K INTEGER, L LARGEINT, D DATE, SP INTEGER, PAD CHAR(40), V INTEGER)");
        Dbs->Both("CREATE TABLE OW (ID INTEGER, K INTEGER, L LARGEINT, D DATE)");
        Dbs->Run("START TRANSACTION");
        for (int i = 1; i <= 300; ++i) {
            const int key = i % 50 - 10;
            Dbs->Both("INSERT INTO IW VALUES (" + std::to_string(i) + ", " +
                      (i % 17 == 0 ? std::string("NULL") : std::to_string(key)) + ", " +
                      std::to_string(4294967296LL + i % 50) + ", " + Day(i % 28 + 1) + ", " +
                      std::to_string(key * 1000) + ", 'padding', " + std::to_string(i % 7) + ")");
        }
        for (int j = 1; j <= 60; ++j)
            Dbs->Both("INSERT INTO OW VALUES (" + std::to_string(j) + ", " +
                      (j % 13 == 0 ? std::string("NULL") : std::to_string(j - 20)) + ", " +
                      std::to_string(4294967296LL + j - 5) + ", " + Day(j % 31 + 1) + ")");
        Dbs->Run("COMMIT");
    }
    static void TearDownTestSuite()
    {
        delete Dbs;
        Dbs = nullptr;
    }

    // The rows in their order; the hash table that served the join, if any.
    static TRows Rows(const std::string& sql, bool hashJoins, bool* addressed = nullptr, int64_t* unpacked = nullptr)
    {
        TLocalQueryStatement statement(Dbs->Db.Directory);
        statement.Options.HashJoins = hashJoins;
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        TRows rows = OrderedRows(*statement.Execute());
        for (const auto& query : statement.Queries)
            for (const auto& table : query->SourceTables)
                if (table->HashRows) {
                    if (addressed)
                        *addressed = table->HashRows->KeysAddressed();
                    if (unpacked)
                        *unpacked = table->HashRows->UnpackedRows();
                }
        return rows;
    }

    static inline TJoinDatabases* Dbs = nullptr;
};

TEST_P(TarnSqlSpeedHashJoinHeldRows, GivesTheNestedLoopsRows)
{
    const THeldRowsCase& join = GetParam();
    bool addressed = !join.Addressed;
    int64_t unpacked = -1;
    const TRows rows = Rows(join.Sql, true, &addressed, &unpacked);
    EXPECT_EQ(addressed, join.Addressed);
    EXPECT_EQ(unpacked > 0, join.Unpacked);
    EXPECT_GE(unpacked, 0) << "no hash table served the join";
    ExpectNestedLoopRows(*Dbs, join.Sql, rows, Rows(join.Sql, false), join.BySqlite);
}

INSTANTIATE_TEST_SUITE_P(
    TarnSqlSpeedCases, TarnSqlSpeedHashJoinHeldRows,
    ::testing::Values(
        // Keys -10..39 with NULLs among them; outer keys from -19 to 40.
        THeldRowsCase{"SELECT OW.ID, IW.ID FROM OW, IW WHERE OW.K = IW.K NOJOINOPTIMIZE", true, false, false},
        THeldRowsCase{"SELECT OW.ID, IW.ID FROM OW, IW WHERE OW.K = IW.K AND OW.K > 0 NOJOINOPTIMIZE", true, false,
                      true},
        THeldRowsCase{"SELECT OW.ID, IW.ID, IW.K FROM OW LEFT JOIN IW ON OW.K = IW.K NOJOINOPTIMIZE", true, false,
                      false},
        // A column read behind the wide text: the run would hold the text.
        THeldRowsCase{"SELECT OW.ID, IW.ID, IW.V FROM OW, IW WHERE OW.K = IW.K AND OW.K > 0 NOJOINOPTIMIZE", true,
                      true, true},
        // Keys a thousand apart are hashed; the run from ID to SP would
        // hold three more columns.
        THeldRowsCase{"SELECT OW.ID, IW.ID FROM OW, IW WHERE OW.K * 1000 = IW.SP AND OW.K > 0 NOJOINOPTIMIZE", false,
                      true, true},
        // LARGEINT keys beyond 32 bits; outer keys below the lowest.
        THeldRowsCase{"SELECT OW.ID, IW.ID, IW.L FROM OW, IW WHERE OW.L = IW.L NOJOINOPTIMIZE", true, false, true},
        // Dates, the outer ones reaching past the inner ones.
        THeldRowsCase{"SELECT OW.ID, IW.ID FROM OW, IW WHERE OW.D = IW.D NOJOINOPTIMIZE", true, false, true}));

} // namespace
} // namespace tarn::test::sqljoins
