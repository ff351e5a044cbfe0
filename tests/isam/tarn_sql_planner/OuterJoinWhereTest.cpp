// An outer join's ON condition on its inner table beside a WHERE condition
// on the same table: the first narrows the inner rows before the join, the
// second tests the joined rows, the unmatched ones included. Both once put
// together as one WHERE test, which dropped every unmatched row.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

TEST(TarnSqlPlannerOuterJoinWhere, AnOnConditionOnTheInnerTableStaysApartFromTheWhere)
{
    const char* const statements[] = {
        "SELECT A.X FROM A LEFT JOIN B ON A.X = B.Y AND B.C = 9 WHERE B.Y IS NULL",
        "SELECT A.X FROM A LEFT JOIN B ON B.C = 9 AND A.X = B.Y WHERE B.C IS NULL",
        "SELECT A.X, B.Y FROM A LEFT JOIN B ON A.X = B.Y AND B.C = 5 WHERE B.C = 5",
        "SELECT A.X FROM A LEFT JOIN B ON A.X = B.Y AND B.C = 9 AND B.Y > 0 WHERE B.Y IS NULL",
        "SELECT A.X, B.C FROM B RIGHT JOIN A ON A.X = B.Y AND B.C > 4 WHERE B.C IS NULL",
        "SELECT A.X, B.C FROM A LEFT JOIN B ON A.X = B.Y AND B.C > 4 WHERE A.X > 1",
    };
    TJoinDatabases databases;
    for (const bool indexed : {false, true}) {
        databases.Create({"A", {"X"}, {{1}, {2}, {3}}}, indexed);
        databases.Create({"B", {"Y", "C"}, {{1, 5}, {3, 9}, {3, 4}}}, indexed);
        for (const char* sql : statements) {
            const TRows expected = databases.Sqlite(sql);
            ASSERT_FALSE(expected.empty()) << sql;
            for (const char* option : {"", " NOJOINOPTIMIZE"})
                EXPECT_EQ(databases.Tarn(std::string(sql) + option), expected)
                    << sql << option << (indexed ? " (indexed)" : "");
        }
    }
}

} // namespace
} // namespace tarn::test::sqljoins
