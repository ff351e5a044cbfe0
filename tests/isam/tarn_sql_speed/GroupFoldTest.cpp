// GROUP BY folded in a hash table while the rows are read gives the rows,
// values and order that the sort's grouping gives: the fold is turned off
// by giving it no memory, which sends the same statement through the sort.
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
        Run("CREATE TABLE G (ID INTEGER, A INTEGER, B INTEGER, F FLOAT, S CHAR(10))");
        Run("START TRANSACTION");
        for (int i = 1; i <= 3000; ++i) {
            const std::string b = i % 11 == 0 ? "NULL" : std::to_string(i * 7 % 23);
            const std::string s = i % 13 == 0 ? "NULL" : "'" + std::string(1, char('a' + i % 5)) + "x'";
            char f[32];
            std::snprintf(f, sizeof f, "%.6f", (i * 7919 % 1000) / 3.0 - 100);
            Run("INSERT INTO G VALUES (" + std::to_string(i) + ", " + std::to_string(i % 37) + ", " + b + ", " + f +
                ", " + s + ")");
        }
        Run("COMMIT");
    }
    static void TearDownTestSuite()
    {
        delete Dbs;
        Dbs = nullptr;
    }
    void TearDown() override { TGroupFold::MaxFoldBytes = Standard; }

    static void Run(const std::string& sql)
    {
        TLocalQueryStatement statement(Dbs->Db.Directory);
        statement.Prepare(sql);
        statement.Execute();
    }

    static std::vector<std::string> Rows(const std::string& sql)
    {
        TLocalQueryStatement statement(Dbs->Db.Directory);
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        return OrderedRows(*statement.Execute());
    }

    static inline TJoinDatabases* Dbs = nullptr;
    const size_t Standard = TGroupFold::MaxFoldBytes;
};

TEST_P(TarnSqlSpeedGroupFold, GivesTheRowsAndOrderOfTheSortedGrouping)
{
    const std::vector<std::string> folded = Rows(GetParam());
    ASSERT_FALSE(folded.empty());
    TGroupFold::MaxFoldBytes = 0;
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
                      "SELECT B * 2 AS BB, COUNT(*) AS N FROM G GROUP BY BB"));

} // namespace
} // namespace tarn::test::sqljoins
