// The filter builder's text read into a condition with bound values: every
// condition form the builder writes, values with the quotes it leaves
// undoubled, and texts outside the grammar refused.
#include "platform/access/core/SqlTable.h"
#include "platform/db/DBError.h"

#include <gtest/gtest.h>

namespace tavix::test {
namespace {

using tavix::access::FilterToCondition;

std::string Quote(const std::string& name) { return "\"" + name + "\""; }

TEST(AccessSqlFilter, BuilderTextsBecomeConditionsWithBoundValues)
{
    struct Case {
        const char* filter;
        const char* condition;
        std::vector<std::string> values;
    };
    const std::vector<Case> cases = {
        {"(name = 'ann')", "(\"name\" = ?)", {"ann"}},
        {"(Name <> 'a b')", "(\"name\" <> ?)", {"a b"}},
        {"(id <= '5') AND (id >= '2')", "(\"id\" <= ?) AND (\"id\" >= ?)", {"5", "2"}},
        {"(id < '5') OR  (id > '9')", "(\"id\" < ?) OR (\"id\" > ?)", {"5", "9"}},
        {"(name IS NULL )", "(\"name\" IS NULL)", {}},
        {"(name IS NOT NULL ) AND (id = '1')", "(\"name\" IS NOT NULL) AND (\"id\" = ?)", {"1"}},
        {"(id IN (1, 2,3))", "(\"id\" IN (?, ?, ?))", {"1", "2", "3"}},
        {"(id >= 2) AND (id <= 4)", "(\"id\" >= ?) AND (\"id\" <= ?)", {"2", "4"}},
        {"(name LIKE '%a%')", "(\"name\" LIKE ?)", {"%a%"}},
        {"(name = 'O'Brien')", "(\"name\" = ?)", {"O'Brien"}},
        {"(name = 'x'); DROP TABLE t; --')", "(\"name\" = ?)", {"x'); DROP TABLE t; --"}},
        {"([my field] = 'v')", "(\"my field\" = ?)", {"v"}},
        // Typed without parentheses: read as with them; a connector inside
        // quotes stays in the value.
        {"amount > 1499990", "(\"amount\" > ?)", {"1499990"}},
        {"id >= 2 and name = 'x or y'", "(\"id\" >= ?) AND (\"name\" = ?)", {"2", "x or y"}},
        {"id IN (1, 2) OR name IS NULL", "(\"id\" IN (?, ?)) OR (\"name\" IS NULL)", {"1", "2"}},
        // Whatever is not a connector between conditions stays in the value.
        {"(id = 1) UNION (id = 2)", "(\"id\" = ?)", {"1) UNION (id = 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        std::vector<tavix::sys::Variant> values;
        EXPECT_EQ(FilterToCondition(c.filter, {"id", "name", "my field", "amount"}, Quote, values), c.condition);
        std::vector<std::string> texts;
        for (const auto& value : values)
            texts.push_back(value.AsString());
        EXPECT_EQ(texts, c.values);
    }
}

TEST(AccessSqlFilter, TextsOutsideTheGrammarAreRefused)
{
    for (const char* filter : {"nosuch = 'a'", "(nosuch = 'a')", "name = 'a' OR 1=1", "(name = 'a') OR 1=1", "(name = )",
                               "(name IS NULL 'x')", "(name IN 1)", "(name = 'a') AND"}) {
        SCOPED_TRACE(filter);
        std::vector<tavix::sys::Variant> values;
        EXPECT_THROW(FilterToCondition(filter, {"id", "name"}, Quote, values), tavix::db::EDatabaseError);
    }
}

} // namespace
} // namespace tavix::test
