// Joins of three and four tables written in every order of the FROM list and
// of the WHERE conditions, as comma lists and as JOIN ... ON, with and
// without NOJOINOPTIMIZE, on tables sized so that each one in turn is the
// smallest (the one the engine may move to the front), with and without
// indexes on the joined columns: every form must give sqlite3's rows.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace tarn::test::sqljoins {
namespace {

// The tables are named p, q, r, s (as many as the shape uses), each with the
// columns x and y.
struct TJoinShape {
    const char* Name;
    size_t TableCount;
    std::vector<std::string> Conditions;
};

void PrintTo(const TJoinShape& shape, std::ostream* out) { *out << shape.Name; }

const char* const TableNames[] = {"p", "q", "r", "s"};

// Table t of the shape, with `rows` rows of small values that match each
// other often but not always.
TJoinTable MakeTable(size_t t, size_t rows)
{
    TJoinTable table{TableNames[t], {"x", "y"}, {}};
    std::mt19937 values(static_cast<uint32_t>(t * 16 + rows));
    for (size_t i = 0; i < rows; ++i)
        table.Rows.push_back({static_cast<int>(1 + values() % 3), static_cast<int>(1 + values() % 3)});
    return table;
}

std::string SelectList(size_t tableCount)
{
    std::string list;
    for (size_t t = 0; t < tableCount; ++t)
        list += std::string(t ? ", " : "") + TableNames[t] + ".x, " + TableNames[t] + ".y";
    return list;
}

std::string Joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

// Does the condition name the table? (Names are "p." ... "s.".)
bool Names(const std::string& condition, const std::string& table)
{
    return condition.find(table + ".") != std::string::npos;
}

// The JOIN ... ON form of one FROM order: each condition goes to the ON of
// the last of its tables in that order; an ON without one tests a column
// against itself.
std::string JoinForm(const std::vector<std::string>& order, const std::vector<std::string>& conditions)
{
    std::vector<std::vector<std::string>> on(order.size());
    for (const std::string& condition : conditions) {
        size_t last = 1;
        for (size_t j = 1; j < order.size(); ++j)
            if (Names(condition, order[j]))
                last = j;
        on[last].push_back(condition);
    }
    std::string from = order.front();
    for (size_t i = 1; i < order.size(); ++i) {
        if (on[i].empty())
            on[i].push_back(order[i] + ".x = " + order[i] + ".x");
        from += " JOIN " + order[i] + " ON " + Joined(on[i], " AND ");
    }
    return from;
}

const TJoinShape Shapes[] = {
    {"Chain3", 3, {"p.y = q.x", "q.y = r.x"}},
    {"Star3", 3, {"p.x = q.x", "p.y = r.y"}},
    {"TableInNoCondition3", 3, {"q.x = r.y", "p.y > 1"}},
    {"Circle3", 3, {"p.x = q.x", "q.y = r.y", "r.x <> p.y"}},
    {"RangeAndEquality3", 3, {"p.x < q.x", "q.y = r.y"}},
    {"Chain4", 4, {"p.y = q.x", "q.y = r.x", "r.y = s.x"}},
    {"Star4", 4, {"p.x = q.x", "p.y = r.y", "p.x = s.y"}},
    {"TableInNoCondition4", 4, {"q.x = r.y", "r.x = s.x", "s.y < 4"}},
    {"TwoPairs4", 4, {"p.x = q.x", "r.y = s.y"}},
    {"TwoTablesInNoCondition4", 4, {"r.x = s.y"}},
};

class TarnSqlJoinsOrders : public ::testing::TestWithParam<TJoinShape> {};

TEST_P(TarnSqlJoinsOrders, EveryOrderGivesTheOraclesRows)
{
    const TJoinShape& shape = GetParam();
    TJoinDatabases databases;
    std::vector<std::string> tables(TableNames, TableNames + shape.TableCount);
    const std::string select = "SELECT " + SelectList(shape.TableCount) + " FROM ";
    std::vector<std::string> failures;
    size_t runs = 0;
    size_t selecting = 0; // table variants where the shape selects rows
    for (const bool indexed : {false, true}) {
        for (size_t smallest = 0; smallest < shape.TableCount; ++smallest) {
            for (size_t t = 0; t < shape.TableCount; ++t)
                databases.Create(MakeTable(t, t == smallest ? 2 : 3 + t), indexed);
            const std::string where = " WHERE " + Joined(shape.Conditions, " AND ");
            const TRows expected = databases.Sqlite(select + Joined(tables, ", ") + where);
            selecting += expected.empty() ? 0 : 1;
            const auto check = [&](const std::string& sql) {
                ++runs;
                const TRows rows = databases.Tarn(sql);
                if (rows != expected && failures.size() < 5)
                    failures.push_back(sql + (indexed ? " (indexed" : " (no index") + ", smallest " +
                                       TableNames[smallest] + "): " + std::to_string(rows.size()) + " rows" +
                                       (rows.empty() ? "" : ", first " + rows.front()) + "; expected " +
                                       std::to_string(expected.size()) + " rows");
            };
            std::vector<std::string> order = tables;
            do {
                std::vector<std::string> conditions = shape.Conditions;
                std::sort(conditions.begin(), conditions.end());
                do {
                    for (const char* option : {"", " NOJOINOPTIMIZE"})
                        check(select + Joined(order, ", ") + " WHERE " + Joined(conditions, " AND ") + option);
                } while (std::next_permutation(conditions.begin(), conditions.end()));
                for (const char* option : {"", " NOJOINOPTIMIZE"})
                    check(select + JoinForm(order, shape.Conditions) + option);
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }
    EXPECT_TRUE(failures.empty()) << shape.Name << ": " << Joined(failures, "\n");
    EXPECT_GT(runs, 0u);
    // A shape that selects no row from most of its tables proves little.
    EXPECT_GT(selecting, shape.TableCount);
}

INSTANTIATE_TEST_SUITE_P(TarnSqlJoins, TarnSqlJoinsOrders, ::testing::ValuesIn(Shapes),
                         [](const ::testing::TestParamInfo<TJoinShape>& info) { return info.param.Name; });

// Outer joins in the forms the engine takes, each against the rows sqlite3
// gives for the same (or, for RIGHT JOIN, the mirrored LEFT JOIN) statement.
struct TOuterCase {
    const char* Tarn;
    const char* Sqlite; // nullptr: the same text
};

const TOuterCase OuterCases[] = {
    {"SELECT p.x, p.y, q.x, q.y FROM p LEFT JOIN q ON p.x = q.y", nullptr},
    {"SELECT p.x, p.y, q.x, q.y FROM q RIGHT JOIN p ON p.x = q.y",
     "SELECT p.x, p.y, q.x, q.y FROM p LEFT JOIN q ON p.x = q.y"},
    {"SELECT p.x, q.x, r.y FROM p LEFT JOIN q ON p.x = q.y LEFT JOIN r ON q.x = r.x", nullptr},
    {"SELECT p.x, q.y, r.y FROM p JOIN r ON p.y = r.y LEFT JOIN q ON p.x = q.y", nullptr},
    {"SELECT p.x, q.y, r.y FROM r JOIN p ON p.y = r.y LEFT JOIN q ON p.x = q.y", nullptr},
    {"SELECT p.x, q.y, r.y FROM r JOIN p ON r.y = p.y LEFT JOIN q ON q.y = p.x", nullptr},
    {"SELECT p.x, q.y, r.y FROM p LEFT JOIN q ON p.x = q.y JOIN r ON r.y = p.y", nullptr},
    {"SELECT p.x, q.y, r.y, s.x FROM s JOIN r ON s.x = r.x JOIN p ON p.y = r.y LEFT JOIN q ON p.x = q.y",
     nullptr},
};

TEST(TarnSqlJoinsOuter, OuterJoinsKeepTheirRowsInEveryTableSize)
{
    TJoinDatabases databases;
    for (const bool indexed : {false, true}) {
        for (size_t smallest = 0; smallest < 4; ++smallest) {
            for (size_t t = 0; t < 4; ++t)
                databases.Create(MakeTable(t, t == smallest ? 2 : 3 + t), indexed);
            for (const TOuterCase& c : OuterCases) {
                const TRows expected = databases.Sqlite(c.Sqlite ? c.Sqlite : c.Tarn);
                ASSERT_FALSE(expected.empty()) << c.Tarn;
                for (const char* option : {"", " NOJOINOPTIMIZE"})
                    EXPECT_EQ(databases.Tarn(std::string(c.Tarn) + option), expected)
                        << c.Tarn << option << (indexed ? " (indexed)" : "") << ", smallest " << TableNames[smallest];
            }
        }
    }
}

// The statements of the fault reports, on their own small tables.
TEST(TarnSqlJoinsReported, MovedAndCircledTablesKeepTheirValues)
{
    TJoinDatabases databases;
    for (const TJoinTable& table : std::vector<TJoinTable>{{"p", {"f"}, {{1}, {2}}},
                                                           {"q", {"x"}, {{50}}},
                                                           {"r", {"y", "z"}, {{100, 50}}},
                                                           {"s", {"w"}, {{100}}}})
        databases.Create(table, false);
    const TRows three{"1\t50\t100", "2\t50\t100"};
    const TRows four{"1\t100\t50\t100", "2\t100\t50\t100"};
    struct TReported {
        const char* Sql;
        const TRows& Expected;
    };
    const TReported cases[] = {
        {"SELECT f, x, y FROM p, q, r WHERE x = z", three},
        {"SELECT f, x, y FROM p JOIN q ON f > 0 JOIN r ON x = z", three},
        {"SELECT f, x, y FROM q, r, p WHERE x = z", three},
        {"SELECT f, x, y FROM p, q, r WHERE x = z NOJOINOPTIMIZE", three},
        {"SELECT f, w, x, y FROM p, s, q, r WHERE x = z AND y = w NOJOINOPTIMIZE", four},
        {"SELECT f, w, x, y FROM p, s, q, r WHERE y = w AND x = z NOJOINOPTIMIZE", four},
        {"SELECT f, w, x, y FROM p, s, q, r WHERE x = z AND y = w", four},
        {"SELECT f, w, x, y FROM p, s, q, r WHERE y = w AND x = z", four},
    };
    for (const TReported& c : cases) {
        EXPECT_EQ(databases.Sqlite(ForSqlite(c.Sql)), c.Expected) << c.Sql;
        EXPECT_EQ(databases.Tarn(c.Sql), c.Expected) << c.Sql;
    }
}

TEST(TarnSqlJoinsReported, AFilteredLaterTableMovedToTheFrontIsStillRead)
{
    // The shape of a corpus query: the first table in no join condition, the
    // last one cut by its own condition to fewer records than the first.
    TJoinDatabases databases;
    TJoinTable t2{"t2", {"b2", "d2"}, {}}, t1{"t1", {"a1", "x1"}, {}}, t7{"t7", {"a7", "e7"}, {}};
    for (int i = 0; i < 12; ++i) {
        t2.Rows.push_back({i, i % 2 ? 598 : 19 + i});
        t1.Rows.push_back({i % 5, 100 + i});
        t7.Rows.push_back({i % 7, i == 3 ? 955 : 900 + i});
    }
    for (const bool indexed : {false, true}) {
        for (const TJoinTable* table : {&t2, &t1, &t7})
            databases.Create(*table, indexed);
        const std::string sql =
            "SELECT b2*686+b2, e7+841, x1 FROM t2, t1, t7 WHERE e7=955 AND d2 IN (598,19,854,838) AND a1=a7";
        const TRows expected = databases.Sqlite(sql);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(databases.Tarn(sql), expected) << (indexed ? "indexed" : "no index");
    }
}

} // namespace
} // namespace tarn::test::sqljoins
