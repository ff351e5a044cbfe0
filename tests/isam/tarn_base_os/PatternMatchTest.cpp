// SQL LIKE and table-name patterns as tables of cases.
#include "isam/base/LocaleCompare.h"
#include "isam/base/PatternMatch.h"

#include <gtest/gtest.h>

using namespace tarn;

// Checks two wildcard matchers, IsLikeMatch for LIKE and NameMatchesPattern for table names,
// through tables of text, pattern and expected result. Both ignore case in these cases. LIKE has
// no escape, while the name matcher takes an escape string and a flag that chooses the wildcard
// set. Long inputs then check that neither search runs past the text or grows out of hand.
TEST(TarnBaseOsPatterns, LikeTable)
{
    struct Case { const char* text; const char* pattern; bool match; };
    // One trailing "%" matches an empty rest, but a second one finds the text already used up and
    // fails, so "abc%%" does not match "abc". In "abcbc" against "a%bc" the first "bc" is not at
    // the end, so the walk must go back and try the later one.
    const Case cases[] = {
        {"abc", "a%c", true},   {"abc", "%b%", true},   {"abc", "a_c", true},  {"abc", "%", true},
        {"abc", "abc%", true},  {"abc", "ab", false},   {"abc", "a_", false},  {"abc", "%d", false},
        {"abc", "abc%%", false}, {"ABC", "a%c", true},  {"", "%", true},       {"", "", true},
        {"", "_", false},       {"", "%%", false},      {"abc", "", false},    {"abc", "abc", true},
        {"abcc", "%c", true},   {"abcbc", "a%bc", true}, {"abcbd", "a%bc", false}, {"aXbXc", "%x%x%", true},
        {"abc", "___", true},   {"abc", "____", false}, {"abc", "%c%", true},  {"cab", "%ab", true},
        {"mississippi", "%iss%ppi", true}, {"mississippi", "%iss%iss%iss%", false},
        {"\xE9t\xE9", "\xC9T\xC9", true}, // language 0 folds Windows-1252 letters too
        {"a%c", "a%c", true}, // "%" is always a wildcard: there is no escape
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLikeMatch(0, 0, c.text, c.pattern), c.match) << "'" << c.text << "' LIKE '" << c.pattern << "'";
}

TEST(TarnBaseOsPatterns, LikeEndsWithinLongTexts)
{
    // A used-up text must stop the walk at once, not backtrack beyond it.
    const std::string text(5000, 'a');
    EXPECT_FALSE(IsLikeMatch(0, 0, text, "%b"));
    EXPECT_TRUE(IsLikeMatch(0, 0, text + "b", "%a%b"));
    // The pattern needs at least 5002 characters and the text has 5000, so it must fail after long
    // partial matches.
    EXPECT_FALSE(IsLikeMatch(0, 0, text, "%a_"  + std::string(5000, 'a')));
}

TEST(TarnBaseOsPatterns, NameMatchesPatternTable)
{
    struct Case { const char* name; const char* pattern; bool sql; const char* escape; bool match; };
    // With sql set, "%" and "_" are wildcards; without it "*" is one and those two are ordinary
    // characters. An empty escape string means there is no escape. As in LIKE, "%%" does not match
    // an empty name.
    const Case cases[] = {
        {"CUSTOMER", "cust*", false, "", true},   {"CUSTOMER", "cust%", true, "", true},
        {"CUSTOMER", "c_stomer", true, "", true}, {"CUSTOMER", "cust%", false, "", false},
        {"CUSTOMER", "c_stomer", false, "", false}, {"a_b", "a\\_b", true, "\\", true},
        {"axb", "a\\_b", true, "\\", false},      {"a%b", "a\\%b", true, "\\", true},
        {"axyb", "a\\%b", true, "\\", false},     {"", "*", false, "", true},
        {"", "%", true, "", true},                {"", "", false, "", true},
        {"x", "", false, "", false},              {"", "x", false, "", false},
        {"", "%%", true, "", false},              {"orders", "*ERS", false, "", true},
        {"orders", "o*d*s", false, "", true},     {"orders", "o*x*s", false, "", false},
        {"a*b", "a\\*b", false, "\\", true},      {"axb", "a\\*b", false, "\\", false},
        {"ab", "a\\b", false, "\\", false}, // an escape before a non-wildcard is an ordinary character
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameMatchesPattern(c.name, c.pattern, c.sql, c.escape), c.match)
            << "'" << c.name << "' ~ '" << c.pattern << "' sql=" << c.sql;
    // Many wildcards in a row stay fast (no exponential search).
    EXPECT_FALSE(NameMatchesPattern(std::string(200, 'a'), std::string(40, '*') + "b", false, ""));
}
