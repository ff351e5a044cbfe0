// Smaller points of the dialect: DROP INDEX names its table, HAVING names
// an unknown column by its name, and a select list without columns is one
// grouped row.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

class TarnSqlJoinsConformance : public ::testing::Test {
protected:
    void SetUp() override
    {
        Databases.Create({"dept", {"id", "boss"}, {{1, 10}, {2, 20}, {3, 30}}}, false);
        Databases.Create({"emp", {"id", "dept", "salary"}, {{1, 1, 100}, {2, 1, 200}, {3, 2, 50}, {4, 3, 0}}}, false);
    }
    TJoinDatabases Databases;
};

TEST_F(TarnSqlJoinsConformance, DropIndexNeedsTheTableOfTheIndex)
{
    ASSERT_EQ(Databases.Tarn("CREATE INDEX i1 ON emp (salary)"), TRows{});
    const auto files = Databases.Tables.Files();
    EXPECT_EQ(Databases.Tarn("DROP INDEX i1"),
              TRows{"ERROR 11949 Table name expected after DROP INDEX keywords, instead found 'i1'"});
    // Nothing was made on the way to the error.
    EXPECT_EQ(Databases.Tables.Files(), files);
    EXPECT_EQ(Databases.Results.Files(), std::vector<std::string>{});
    // Named through its table the index goes, and can be made again.
    EXPECT_EQ(Databases.Tarn("DROP INDEX emp.i1"), TRows{});
    EXPECT_EQ(Databases.Tarn("CREATE INDEX i1 ON emp (salary)"), TRows{});
}

TEST_F(TarnSqlJoinsConformance, HavingNamesTheColumnItCannotFind)
{
    struct THavingCase {
        const char* Sql;
        TRows Expected;
    };
    const THavingCase cases[] = {
        {"SELECT dept, COUNT(id) FROM emp GROUP BY dept HAVING SUM(salary) > 1",
         {"ERROR 11949 Invalid column name 'salary' or table correlation name '' specified in HAVING clause"}},
        {"SELECT dept, COUNT(id) FROM emp GROUP BY dept HAVING SUM(e.salary) > 1",
         {"ERROR 11949 Invalid column name 'salary' or table correlation name 'e' specified in HAVING clause"}},
        // The columns are there, the aggregate is not.
        {"SELECT dept, SUM(salary) FROM emp GROUP BY dept HAVING SUM(salary + 1) > 1",
         {"ERROR 11949 Expression in HAVING clause not found in source columns"}},
        {"SELECT dept, SUM(salary) FROM emp GROUP BY dept HAVING SUM(salary) > 60", {"1\t300"}},
    };
    for (const THavingCase& c : cases)
        EXPECT_EQ(Databases.Tarn(c.Sql), c.Expected) << c.Sql;
}

TEST_F(TarnSqlJoinsConformance, ASelectListWithoutColumnsIsOneRow)
{
    struct TGroupedCase {
        const char* Sql;
        TRows Expected;
    };
    const TGroupedCase cases[] = {
        {"SELECT 1 + 1 FROM dept", {"2"}},
        {"SELECT 1 + 1, 7 FROM dept, emp WHERE emp.dept = dept.id", {"2\t7"}},
        {"SELECT 1 + 1, COUNT(*) FROM dept", {"2\t3"}},
        // A column still makes one row per record.
        {"SELECT 1 + 1, id FROM dept", {"2\t1", "2\t2", "2\t3"}},
    };
    for (const TGroupedCase& c : cases)
        EXPECT_EQ(Databases.Tarn(c.Sql), c.Expected) << c.Sql;
}

} // namespace
} // namespace tarn::test::sqljoins
