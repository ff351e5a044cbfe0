// GROUP BY folded in a hash table while the rows are read gives the rows,
// values and order that the sort's grouping gives: the fold is turned off
// by giving it no memory, which sends the same statement through the sort.
// The groups are NULL and not, texts differing in letter case and trailing
// blanks (and texts of a table with a language, which the sort groups),
// floats and dates; an empty table has none.
// Float sums must match to the last bit, so the rows are compared as text
// of 17 digits.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/OrderedRows.h"

#include "isam/sql/GroupFold.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tarn::test::sqljoins {
namespace {

class TarnSqlSpeedGroupFold : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite()
    {
        Dbs = new TJoinDatabases;
        Run("CREATE TABLE G (ID INTEGER, A INTEGER, B INTEGER, F FLOAT, S CHAR(10), T CHAR(6), D DATE, "
            "Q FLOAT)");
        Run("CREATE TABLE GE (ID INTEGER, A INTEGER, B INTEGER)");
        Run("CREATE TABLE GL (ID INTEGER, A INTEGER, T CHAR(6), LANGUAGE 'German (Standard)')");
        // Texts that differ only in letter case or in trailing blanks.
        const char* const texts[] = {"ab", "AB", "Ab", "ab ", "x", "Stra", "straße"};
        Run("START TRANSACTION");
        for (int i = 1; i <= 3000; ++i) {
            const std::string b = i % 11 == 0 ? "NULL" : std::to_string(i * 7 % 23);
            const std::string s = i % 13 == 0 ? "NULL" : "'" + std::string(1, char('a' + i % 5)) + "x'";
            const std::string t = i % 17 == 0 ? "NULL" : "'" + std::string(texts[i % 7]) + "'";
            char f[32];
            std::snprintf(f, sizeof f, "%.6f", (i * 7919 % 1000) / 3.0 - 100);
            char d[16];
            std::snprintf(d, sizeof d, "'2026-%02d-%02d'", i % 3 + 1, i % 5 + 1);
            const std::string date = i % 19 == 0 ? "NULL" : d;
            Run("INSERT INTO G VALUES (" + std::to_string(i) + ", " + std::to_string(i % 37) + ", " + b + ", " + f +
                ", " + s + ", " + t + ", " + date + ", " + std::to_string((i % 9 - 4) / 2.0) + ")");
            if (i <= 200)
                Run("INSERT INTO GL VALUES (" + std::to_string(i) + ", " + std::to_string(i % 5) + ", '" +
                    texts[i % 7] + "')");
        }
        Run("COMMIT");
    }
    static void TearDownTestSuite()
    {
        delete Dbs;
        Dbs = nullptr;
    }
    void TearDown() override { Dbs->Options = {}; }

    static void Run(const std::string& sql)
    {
        TLocalQueryStatement statement(Dbs->Db.Directory);
        statement.Options = Dbs->Options;
        statement.Prepare(sql);
        statement.Execute();
    }

    static std::vector<std::string> Rows(const std::string& sql)
    {
        TLocalQueryStatement statement(Dbs->Db.Directory);
        statement.Options = Dbs->Options;
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        return OrderedRows(*statement.Execute());
    }

    static inline TJoinDatabases* Dbs = nullptr;
};

TEST_P(TarnSqlSpeedGroupFold, GivesTheRowsAndOrderOfTheSortedGrouping)
{
    const std::vector<std::string> folded = Rows(GetParam());
    ASSERT_FALSE(folded.empty());
    Dbs->Options.MaxFoldBytes = 0;
    EXPECT_EQ(folded, Rows(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    TarnSqlSpeedCases, TarnSqlSpeedGroupFold,
    ::testing::Values("SELECT A, COUNT(*) AS N, SUM(B) AS SB, MIN(B) AS LO, MAX(F) AS HI, AVG(F) AS AF "
                      "FROM G GROUP BY A",
                      "SELECT B, COUNT(*) AS N, SUM(F) AS SF FROM G GROUP BY B",
                      "SELECT S, A, SUM(F) AS SF, COUNT(B) AS NB FROM G GROUP BY S, A",
                      "SELECT A, COUNT(*) AS N, SUM(B) AS SB FROM G GROUP BY A HAVING SUM(B) > 815",
                      "SELECT A, SUM(B) AS SB FROM G GROUP BY A ORDER BY SB DESC",
                      "SELECT A, S, MIN(F) AS MF, MAX(B) AS XB FROM G WHERE B > 10 GROUP BY A, S TOP 3",
                      "SELECT A, AVG(B) AS AB FROM G GROUP BY A HAVING AVG(B) > 11 ORDER BY AB TOP 4",
                      "SELECT B * 2 AS BB, COUNT(*) AS N FROM G GROUP BY BB",
                      "SELECT T, COUNT(*) AS N, SUM(B) AS SB FROM G GROUP BY T",
                      "SELECT T, A, MIN(D) AS LO, MAX(Q) AS HI FROM G GROUP BY T, A",
                      "SELECT D, COUNT(B) AS NB, AVG(F) AS AF FROM G GROUP BY D",
                      "SELECT Q, D, COUNT(ID) AS N FROM G GROUP BY Q, D HAVING COUNT(ID) > 40",
                      "SELECT Q, SUM(F) AS SF FROM G GROUP BY Q ORDER BY SF",
                      "SELECT T, COUNT(*) AS N FROM GL GROUP BY T",
                      "SELECT F, COUNT(*) AS N, SUM(B) AS SB FROM G GROUP BY F",
                      "SELECT ID, B, MAX(F) AS HI FROM G GROUP BY ID, B ORDER BY HI DESC, ID",
                      "SELECT A, T, COUNT(*) AS N FROM GL GROUP BY A, T ORDER BY N DESC, T"));

// A fold that runs out of memory part way through leaves the whole
// grouping to the sort, reading the rows again.
TEST_F(TarnSqlSpeedGroupFold, RunningOutOfMemoryPartWayGivesTheSortedGrouping)
{
    for (const char* sql : {"SELECT F, COUNT(*) AS N, SUM(B) AS SB FROM G GROUP BY F",
                            "SELECT A, T, SUM(F) AS SF, MAX(D) AS LD FROM G GROUP BY A, T"}) {
        Dbs->Options.MaxFoldBytes = 0;
        const std::vector<std::string> sorted = Rows(sql);
        ASSERT_GT(sorted.size(), 100u) << sql;
        Dbs->Options.MaxFoldBytes = 4096;
        EXPECT_EQ(Rows(sql), sorted) << sql;
    }
}

TEST_F(TarnSqlSpeedGroupFold, AnEmptyTableHasNoGroups)
{
    for (const size_t bytes : {TStatementOptions().MaxFoldBytes, size_t{0}}) {
        Dbs->Options.MaxFoldBytes = bytes;
        EXPECT_TRUE(Rows("SELECT A, COUNT(*) AS N, SUM(B) AS SB FROM GE GROUP BY A").empty());
        EXPECT_TRUE(Rows("SELECT A, SUM(B) AS SB FROM GE GROUP BY A HAVING SUM(B) > 0 ORDER BY SB TOP 3").empty());
    }
}

} // namespace
} // namespace tarn::test::sqljoins
