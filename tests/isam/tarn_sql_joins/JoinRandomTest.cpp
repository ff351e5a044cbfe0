// Randomly made joins of two to four small tables (a fixed seed, so every run
// asks the same statements) against sqlite3: join conditions that link the
// tables in any shape or leave some unlinked, ranges, OR across tables and
// single-table conditions, in any order, as comma lists or JOIN ... ON, with
// and without NOJOINOPTIMIZE. The data holds no NULL, where the engine's
// comparisons are specified unlike sqlite3's.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace tarn::test::sqljoins {
namespace {

// The test fills four tables, makes them in the engine and in sqlite3, then asks this class for
// one statement after another and compares the sorted rows of both sides. Make draws the tables
// first, then the conditions over them, then the select list and the form of the FROM clause. All
// draws come from the one generator random_, so adding, removing or moving a draw changes every
// statement after it. The maker reads only table and column names, but its filler conditions rely
// on the test's values being 1 to 5.
class TQueryMaker {
public:
    explicit TQueryMaker(const std::vector<TJoinTable>& tables) : tables_(tables) {}

    std::string Make()
    {
        std::vector<size_t> chosen(tables_.size());
        for (size_t i = 0; i < chosen.size(); ++i)
            chosen[i] = i;
        std::shuffle(chosen.begin(), chosen.end(), random_);
        // With four tables this keeps two to four of them; fewer than two tables would make Pick
        // count down from zero.
        chosen.resize(2 + Pick(tables_.size() - 1));

        std::vector<std::string> conditions;
        // Pick(i) is below i, so a table is linked only to one placed before it; the 15 in 100
        // left out may stand unlinked, as a cross product.
        for (size_t i = 1; i < chosen.size(); ++i)
            if (Chance(85))
                conditions.push_back(JoinCondition(chosen[i], chosen[Pick(i)]));
        // Both sides may be the same table, and a link between tables already joined closes a
        // circle.
        if (Chance(30))
            conditions.push_back(JoinCondition(chosen[Pick(chosen.size())], chosen[Pick(chosen.size())]));
        if (Chance(10)) {
            const size_t left = chosen[Pick(chosen.size())], right = chosen[Pick(chosen.size())];
            // The parentheses keep the OR together once the conditions are joined with AND, which
            // binds tighter.
            conditions.push_back("(" + JoinCondition(left, right) + " OR " + Column(left) + " < " +
                                 std::to_string(1 + Pick(5)) + ")");
        }
        for (const size_t table : chosen)
            if (Chance(35))
                conditions.push_back(TableCondition(table));
        std::shuffle(conditions.begin(), conditions.end(), random_);

        std::string select = Chance(10) ? "SELECT DISTINCT " : "SELECT ";
        const size_t columns = 1 + Pick(4);
        for (size_t i = 0; i < columns; ++i) {
            const size_t table = chosen[Pick(chosen.size())];
            select += (i ? ", " : "") + (Chance(15) ? Column(table) + " + " + Column(table) : Column(table));
        }
        std::string from;
        if (Chance(30)) {
            from = " FROM " + tables_[chosen[0]].Name;
            std::vector<std::vector<std::string>> on(chosen.size());
            for (const std::string& condition : conditions) {
                // An ON may only name tables already joined, so a condition waits for the last of
                // its tables: with the order ta, tc, tb, "tb.b1 = ta.a1" goes to index 2. One that
                // names only the first table stays at 1, the first ON there is.
                size_t last = 1;
                for (size_t j = 1; j < chosen.size(); ++j)
                    if (condition.find(tables_[chosen[j]].Name + ".") != std::string::npos)
                        last = j;
                on[last].push_back(condition);
            }
            for (size_t i = 1; i < chosen.size(); ++i) {
                // JOIN needs an ON; this one holds for every row because no value is below 1.
                if (on[i].empty())
                    on[i].push_back(Column(chosen[i]) + " > 0");
                std::string joined;
                for (const std::string& condition : on[i])
                    joined += (joined.empty() ? "" : " AND ") + condition;
                from += " JOIN " + tables_[chosen[i]].Name + " ON " + joined;
            }
        } else {
            for (size_t i = 0; i < chosen.size(); ++i)
                from += (i ? ", " : " FROM ") + tables_[chosen[i]].Name;
            std::string where;
            for (const std::string& condition : conditions)
                where += (where.empty() ? " WHERE " : " AND ") + condition;
            from += where;
        }
        // The option must come last, since ForSqlite removes it only from the end of the text.
        return select + from + (Chance(30) ? " NOJOINOPTIMIZE" : "");
    }

private:
    // Gives 0 to count - 1; count must not be 0, or count - 1 wraps around. The standard leaves
    // the distribution's algorithm open, so another standard library may make other statements
    // from the same seed.
    size_t Pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random_); }
    bool Chance(int percent) { return static_cast<int>(Pick(100)) < percent; }

    std::string Column(size_t table)
    {
        const TJoinTable& t = tables_[table];
        return t.Name + "." + t.Columns[Pick(t.Columns.size())];
    }

    std::string JoinCondition(size_t left, size_t right)
    {
        // Four of the nine entries are "=", so equality is drawn more often than any other
        // operator.
        static const char* const operators[] = {"=", "=", "=", "=", "<", ">", "<=", ">=", "<>"};
        return Column(left) + " " + operators[Pick(std::size(operators))] + " " + Column(right);
    }

    std::string TableCondition(size_t table)
    {
        const std::string column = Column(table);
        const std::string value = std::to_string(1 + Pick(5));
        switch (Pick(5)) {
        case 0: return column + " = " + value;
        case 1: return column + " > " + value;
        case 2: return column + " <> " + value;
        // Both values may be equal, as in IN (2, 2), which must not give a row twice.
        case 3: return column + " IN (" + value + ", " + std::to_string(1 + Pick(5)) + ")";
        // The bounds are drawn apart, so BETWEEN 5 AND 3 can occur and selects nothing.
        default: return column + " BETWEEN " + value + " AND " + std::to_string(3 + Pick(4));
        }
    }

    // Held by reference, so the caller's tables must outlive the maker.
    const std::vector<TJoinTable>& tables_;
    std::mt19937 random_{20261213};
};

TEST(TarnSqlJoinsRandom, RandomJoinsGiveTheOraclesRows)
{
    std::mt19937 values(7);
    std::vector<TJoinTable> tables{
        {"ta", {"a1", "a2"}, {}}, {"tb", {"b1", "b2", "b3"}, {}}, {"tc", {"c1", "c2"}, {}}, {"td", {"d1", "d2"}, {}}};
    const size_t sizes[] = {6, 4, 8, 3};
    TJoinDatabases databases;
    for (size_t t = 0; t < tables.size(); ++t) {
        for (size_t i = 0; i < sizes[t]; ++i) {
            std::vector<int> row;
            for (size_t c = 0; c < tables[t].Columns.size(); ++c)
                row.push_back(1 + static_cast<int>(values() % 5));
            tables[t].Rows.push_back(row);
        }
        // Indexes on some tables only: joins served by an index and joins
        // that read the inner table whole.
        databases.Create(tables[t], t % 2 == 1);
    }
    TQueryMaker maker(tables);
    std::vector<std::string> failures;
    size_t nonEmpty = 0;
    const int queries = 3000;
    for (int i = 0; i < queries; ++i) {
        const std::string sql = maker.Make();
        const TRows expected = databases.Sqlite(ForSqlite(sql));
        const TRows rows = databases.Tarn(sql);
        nonEmpty += expected.empty() ? 0 : 1;
        // A refused statement comes back as one ERROR row worded differently on each side, so it
        // counts as a mismatch even if both refuse it. Only the first eight are kept, but the loop
        // runs on so that nonEmpty covers all statements.
        if (rows != expected && failures.size() < 8)
            failures.push_back(sql + "\n    engine " + std::to_string(rows.size()) + " rows" +
                               (rows.empty() ? "" : ", first " + rows.front()) + "; sqlite3 " +
                               std::to_string(expected.size()) + (expected.empty() ? "" : ", first " + expected.front()));
    }
    // The lambda runs only when the expectation fails, as the message is built only then.
    EXPECT_TRUE(failures.empty()) << [&] {
        std::string text;
        for (const std::string& failure : failures)
            text += failure + "\n";
        return text;
    }();
    // Most statements must select rows, or the comparison proves little.
    EXPECT_GT(nonEmpty, static_cast<size_t>(queries / 2));
}

} // namespace
} // namespace tarn::test::sqljoins
