// A select list of aggregates alone, without GROUP BY, folds every joined
// row after the first straight from the source rows into its one result
// row. Each statement must give, byte for byte, the row the fold gives when
// every joined row is first made a result row, and the row of the nested
// loop (hash tables off); sqlite3's row where the engine's rules are
// sqlite3's. Floats are sevenths, whose sums depend on the order they are
// added in, except Q, quarters, which add up exactly in any order and so
// compare with sqlite3. The tables hold NULL and duplicate keys and NULL
// values; FE is empty.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/OrderedRows.h"

#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tarn::test::sqljoins {
namespace {

struct TFoldCase {
    const char* Sql;
    bool InPlace;  // the rows after the first are folded from the source rows
    bool BySqlite; // sqlite3 gives the same row
};

void PrintTo(const TFoldCase& fold, std::ostream* out) { *out << fold.Sql; }

class TarnSqlSpeedJoinAggregateFold : public ::testing::TestWithParam<TFoldCase> {
protected:
    static void SetUpTestSuite()
    {
        Dbs = new TJoinDatabases;
        const std::string columns = " (ID INTEGER, K INTEGER, G INTEGER, SI SMALLINT, W WORD, L LARGEINT, "
                                    "F FLOAT, Q FLOAT, N NUMERIC(10,2), D DATE)";
        for (const char* table : {"FA", "FB", "FE", "FX"})
            Dbs->Both(std::string("CREATE TABLE ") + table + columns);
        Dbs->Run("START TRANSACTION");
        const auto insert = [](const char* table, int i, int rows) {
            const auto value = [i](int every, const std::string& text) { return i % every == 0 ? "NULL" : text; };
            char date[16];
            std::snprintf(date, sizeof date, "'2026-%02d-%02d'", i % 12 + 1, i * 7 % 28 + 1);
            char numeric[32];
            std::snprintf(numeric, sizeof numeric, "%d.%02d", i * 37 % 1000 - 500, i * 13 % 100);
            char seventh[32];
            std::snprintf(seventh, sizeof seventh, "%.17g", (i * 31 % 400 - 200) / 7.0);
            Dbs->Both(std::string("INSERT INTO ") + table + " VALUES (" + std::to_string(i) + ", " +
                      value(11, std::to_string(i % 7)) + ", " + std::to_string(i % (rows / 10)) + ", " +
                      value(5, std::to_string(i * 37 % 200 - 100)) + ", " + value(6, std::to_string(i * 13 % 500)) +
                      ", " + value(8, std::to_string((i * 104729LL % 1000) * 10000000000LL - 3000000000000LL)) +
                      ", " + value(9, seventh) + ", " + value(10, std::to_string((i * 11 % 80) / 4.0)) + ", " +
                      value(12, numeric) + ", " + value(13, date) + ")");
        };
        for (int i = 1; i <= 300; ++i)
            insert("FA", i, 300);
        for (int i = 1; i <= 40; ++i)
            insert("FB", i, 40);
        // FX: each type's values at its limits, whose sums wrap or grow
        // past the type's range.
        for (int i = 1; i <= 30; ++i) {
            const bool high = i % 3 != 0;
            const auto value = [i](int every, const std::string& text) { return i % every == 0 ? "NULL" : text; };
            Dbs->Both("INSERT INTO FX VALUES (" + std::string(high ? "2147483647" : "-2147483648") + ", " +
                      std::to_string(i % 7) + ", " + std::to_string(i % 4) + ", " +
                      value(5, high ? "32767" : "-32768") + ", " + value(7, high ? "65535" : "0") + ", " +
                      value(8, high ? "9223372036854775807" : "-9223372036854775808") + ", " +
                      value(11, high ? "1.7976931348623157e308" : "4.9e-324") + ", " +
                      value(10, high ? "-1e300" : "2.5") + ", " + value(4, high ? "99999999.99" : "-99999999.99") +
                      ", " + value(6, high ? "'9999-12-31'" : "'0001-01-01'") + ")");
        }
        Dbs->Run("COMMIT");
    }
    static void TearDownTestSuite()
    {
        delete Dbs;
        Dbs = nullptr;
    }

    // The row as stored; whether the fold took the rows after the first.
    static TRows Raw(const std::string& sql, bool inPlace, bool hashJoins, bool* folded = nullptr)
    {
        TLocalQueryStatement statement(Dbs->Db.Directory);
        statement.Options.FoldsRowsInPlace = inPlace;
        statement.Options.HashJoins = hashJoins;
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        TRows rows = RawRows(*statement.Execute());
        if (folded)
            *folded = statement.Queries.front()->CanFoldRowsInPlace();
        return rows;
    }

    static inline TJoinDatabases* Dbs = nullptr;
};

TEST_P(TarnSqlSpeedJoinAggregateFold, GivesTheRowOfTheMadeResultRowsAndOfTheNestedLoop)
{
    const TFoldCase& fold = GetParam();
    bool folded = false;
    const TRows rows = Raw(fold.Sql, true, true, &folded);
    EXPECT_EQ(folded, fold.InPlace);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows, Raw(fold.Sql, false, true));
    EXPECT_EQ(rows, Raw(fold.Sql, true, false));
    EXPECT_EQ(rows, Raw(fold.Sql, false, false));
    if (fold.BySqlite) {
        EXPECT_EQ(Dbs->Tarn(fold.Sql), Dbs->Sqlite(ForSqlite(fold.Sql)));
    }
}

// The aggregates folded in place by a fold chosen for their kind and
// types (COUNT, SUM, MIN, MAX of whole numbers, floats, dates and times,
// of columns and of expressions), and the ones left to the general step
// (averages, NUMERIC): the row is the one the made result rows give.
TEST_F(TarnSqlSpeedJoinAggregateFold, TypedFoldsGiveTheRowOfTheMadeResultRows)
{
    const struct {
        const char* Sql;
        size_t Typed;
    } cases[] = {
        {"SELECT COUNT(*) AS N, SUM(FA.ID) AS S, MIN(FA.L) AS A, MAX(FB.F) AS B FROM FA, FB WHERE FA.K = FB.K", 4},
        {"SELECT SUM(FX.SI) AS A, SUM(FX.W) AS B, SUM(FX.L) AS C, MIN(FX.D) AS D, MAX(FX.D) AS E, "
         "MIN(FX.W) AS F, MAX(FX.SI) AS G, SUM(FX.F) AS H FROM FX, FB WHERE FX.K = FB.K",
         8},
        {"SELECT SUM(IF(FA.K = 0 THEN FA.G ELSE FB.ID)) AS S, MIN(FA.ID - FB.ID) AS LO, MAX(FB.L + 1) AS HI, "
         "COUNT(FA.SI + 1) AS C FROM FA LEFT JOIN FB ON FA.K = FB.K",
         4},
        {"SELECT AVG(FA.ID) AS A, SUM(FA.N) AS B, MAX(FA.N) AS C, COUNT(FA.N) AS D, SUM(FA.SI * 2) AS E FROM FA", 1},
        // A sum of dates keeps its type: it folds by that type's own
        // fold, as the MIN and MAX of dates do.
        {"SELECT SUM(FX.D) AS A, MIN(FX.D) AS B, SUM(FA.D) AS C, SUM(FB.D + 1) AS D FROM FX, FA, FB "
         "WHERE FX.K = FA.K AND FA.ID = FB.ID",
         4},
    };
    for (const auto& fold : cases) {
        TLocalQueryStatement statement(Dbs->Db.Directory);
        statement.SetMaxRowCount(-1);
        statement.Prepare(fold.Sql);
        const TRows rows = RawRows(*statement.Execute());
        EXPECT_EQ(statement.Queries.front()->TypedValueFolds(), fold.Typed) << fold.Sql;
        EXPECT_EQ(rows, Raw(fold.Sql, false, true)) << fold.Sql;
    }
}

INSTANTIATE_TEST_SUITE_P(
    TarnSqlSpeedCases, TarnSqlSpeedJoinAggregateFold,
    ::testing::Values(
        // Inner joins, either table driving, on a key with NULLs and
        // duplicates and on one without NULLs.
        TFoldCase{"SELECT SUM(FB.L) AS S, COUNT(*) AS N, SUM(FA.F) AS F, SUM(FB.F) AS G FROM FA, FB WHERE FA.K = FB.K",
                  true, false},
        TFoldCase{"SELECT SUM(FB.L) AS S, COUNT(*) AS N, SUM(FA.F) AS F FROM FB, FA WHERE FB.K = FA.K NOJOINOPTIMIZE",
                  true, false},
        TFoldCase{"SELECT SUM(FA.F) AS F, SUM(FB.F) AS G FROM FA, FB WHERE FA.K = FB.K NOJOINOPTIMIZE", true, false},
        TFoldCase{"SELECT SUM(FB.ID) AS S, COUNT(*) AS N, SUM(FA.L) AS L, SUM(FB.Q) AS Q FROM FA, FB "
                  "WHERE FA.G = FB.G",
                  true, true},
        TFoldCase{"SELECT SUM(FA.ID) AS S, COUNT(FA.SI) AS C, MIN(FB.L) AS LO, MAX(FA.Q) AS HI FROM FB, FA "
                  "WHERE FB.G = FA.G NOJOINOPTIMIZE",
                  true, true},
        // Every aggregate of every copied type: the ones folded directly
        // and the ones left to the general step (small whole numbers,
        // NUMERIC, dates, MIN and MAX, averages with their hidden counts).
        TFoldCase{"SELECT SUM(FA.SI) AS A, SUM(FA.W) AS B, SUM(FB.N) AS C, MIN(FA.D) AS D, MAX(FB.D) AS E, "
                  "MIN(FA.F) AS F, MAX(FB.N) AS G, COUNT(FB.D) AS H FROM FA, FB WHERE FA.K = FB.K",
                  true, false},
        TFoldCase{"SELECT AVG(FA.F) AS A, AVG(FB.SI) AS B, AVG(FA.N) AS C, SUM(FB.F) AS D FROM FA, FB "
                  "WHERE FA.K = FB.K",
                  true, false},
        TFoldCase{"SELECT MIN(FA.SI) AS A, MAX(FA.SI) AS B, SUM(FA.SI) AS C FROM FA, FB WHERE FA.G = FB.G", true,
                  true},
        // Outer joins: the inner table's null row counts in COUNT(*) and is
        // passed over by the other aggregates.
        TFoldCase{"SELECT COUNT(*) AS N, COUNT(FB.ID) AS C, SUM(FB.L) AS L, SUM(FB.F) AS F, MAX(FB.D) AS D "
                  "FROM FA LEFT JOIN FB ON FA.K = FB.K",
                  true, false},
        TFoldCase{"SELECT COUNT(*) AS N, COUNT(FB.ID) AS C, SUM(FB.L) AS L, SUM(FB.Q) AS Q FROM FA LEFT JOIN FB "
                  "ON FA.G = FB.G AND FB.ID > 30",
                  true, true},
        TFoldCase{"SELECT COUNT(*) AS N, SUM(FA.F) AS F, SUM(FB.ID) AS S FROM FA RIGHT JOIN FB "
                  "ON FA.K = FB.K AND FA.ID > 250",
                  true, false},
        // A condition on every joined row, a cross product, one table.
        TFoldCase{"SELECT SUM(FA.F) AS F, COUNT(*) AS N FROM FA, FB WHERE FA.K = FB.K AND FA.ID < FB.ID * 7", true,
                  false},
        TFoldCase{"SELECT COUNT(*) AS N, SUM(FB.F) AS F, SUM(FA.L) AS L FROM FA, FB", true, false},
        TFoldCase{"SELECT SUM(F) AS F, SUM(L) AS L, COUNT(*) AS N, COUNT(F) AS C FROM FA", true, false},
        // No row at all, or no row with a value.
        TFoldCase{"SELECT COUNT(*) AS N, SUM(FE.L) AS L, SUM(FA.F) AS F FROM FA, FE WHERE FA.K = FE.K", true, false},
        TFoldCase{"SELECT COUNT(*) AS N, SUM(FE.L) AS L, SUM(FE.F) AS F FROM FA LEFT JOIN FE ON FA.K = FE.K", true,
                  false},
        TFoldCase{"SELECT SUM(FA.L) AS L, COUNT(FA.L) AS C FROM FA, FB WHERE FA.K = FB.K AND FA.L IS NULL", true,
                  false},
        // Aggregates of expressions, their values worked out by the compiled
        // steps and folded where they stand: arithmetic of either table and
        // of both, IF, NULL operands, every aggregate and stored type.
        TFoldCase{"SELECT SUM(FA.F * 2) AS F, COUNT(*) AS N FROM FA, FB WHERE FA.K = FB.K", true, false},
        TFoldCase{"SELECT SUM(IF(FA.K = 0 THEN FA.G ELSE FB.ID)) AS S, SUM(FA.ID * 2 + FB.G) AS T, "
                  "MIN(FA.ID - FB.ID) AS LO, MAX(FB.G * 3) AS HI, COUNT(FA.SI + 1) AS C FROM FA, FB WHERE FA.K = FB.K",
                  true, false},
        TFoldCase{"SELECT AVG(FA.SI * 2) AS A, SUM(FA.W + FA.SI) AS B, SUM(FA.L - FB.L) AS C, MIN(FA.D + 1) AS D, "
                  "MAX(FB.N * 2) AS E, SUM(FA.N + FB.N) AS G FROM FA, FB WHERE FA.G = FB.G",
                  true, false},
        TFoldCase{"SELECT COUNT(*) AS N, SUM(IF(FB.ID IS NULL THEN 1 ELSE FB.ID)) AS S, MAX(FB.L + 1) AS L "
                  "FROM FA LEFT JOIN FB ON FA.K = FB.K",
                  true, false},
        TFoldCase{"SELECT SUM(IF(K = 0 THEN G ELSE ID)) AS S, MIN(SI * SI) AS M, COUNT(*) AS N FROM FA", true, false},
        TFoldCase{"SELECT SUM(ID * 2 + G) AS S, MIN(SI * SI) AS M, MAX(L - 1) AS L, COUNT(*) AS N FROM FA", true,
                  true},
        TFoldCase{"SELECT SUM(FE.L * 2) AS L, COUNT(*) AS N FROM FA, FE WHERE FA.K = FE.K", true, false},
        // Every copied type at its limits, folded in place: sums widened
        // and wrapping, sums past a float's range, MIN and MAX at either
        // end, averages and counts.
        TFoldCase{"SELECT SUM(FX.SI) AS A, SUM(FX.W) AS B, SUM(FX.ID) AS C, SUM(FX.L) AS D, COUNT(*) AS N, "
                  "COUNT(FX.L) AS E FROM FX, FB WHERE FX.K = FB.K",
                  true, false},
        TFoldCase{"SELECT SUM(FX.F) AS F, SUM(FX.Q) AS Q, SUM(FX.N) AS N, MIN(FX.D) AS LO, MAX(FX.D) AS HI, "
                  "MIN(FX.L) AS ML, MAX(FX.ID) AS MI, MIN(FX.F) AS MF FROM FB, FX WHERE FB.K = FX.K NOJOINOPTIMIZE",
                  true, false},
        TFoldCase{"SELECT AVG(FX.SI) AS A, AVG(FX.W) AS B, AVG(FX.ID) AS C, AVG(FX.L) AS D, AVG(FX.N) AS E, "
                  "MAX(FX.SI) AS F, MIN(FX.W) AS G FROM FX, FB WHERE FX.G = FB.G",
                  true, false},
        TFoldCase{"SELECT COUNT(*) AS N, SUM(FX.L) AS L, SUM(FX.W) AS W, MAX(FX.N) AS X FROM FB LEFT JOIN FX "
                  "ON FB.K = FX.K AND FX.G = 1",
                  true, false},
        TFoldCase{"SELECT SUM(FX.L * 1) AS L, SUM(FX.ID + 0) AS I, MIN(FX.SI * 2) AS S FROM FX, FB WHERE FX.K = FB.K",
                  true, false},
        // Lists the fold leaves to the made result rows: an expression
        // beside the aggregates.
        TFoldCase{"SELECT SUM(FA.F) AS F, COUNT(*) AS N, 1 + 1 AS C FROM FA, FB WHERE FA.K = FB.K", false, false}));

} // namespace
} // namespace tarn::test::sqljoins
