// Parsing of the "Description|patterns|..." filter syntax and its Qt form.
#include "platform/ui/FileFilter.h"

#include <gtest/gtest.h>

using namespace tavix::ui;

namespace {

struct ParseCase {
    const char* name;
    QString filter;
    std::vector<FileFilter> expected;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class SysFileFilterParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SysFileFilterParse, SplitsDescriptionsAndPatterns)
{
    EXPECT_EQ(ParseFileFilter(GetParam().filter), GetParam().expected);
}

const ParseCase kParseCases[] = {
    {"Empty", "", {}},
    {"OnePair", "Database files (*.dat)|*.dat", {{"Database files (*.dat)", {"*.dat"}}}},
    {"TwoPairs", "Database files (*.dat)|*.dat|All files|*.*",
     {{"Database files (*.dat)", {"*.dat"}}, {"All files", {"*.*"}}}},
    {"SeveralPatterns", "Text|*.txt;*.csv; *.prn |All|*", {{"Text", {"*.txt", "*.csv", "*.prn"}}, {"All", {"*"}}}},
    {"TrailingSeparator", "Export specification|*.KVE|", {{"Export specification", {"*.KVE"}}}},
    {"DescriptionWithoutPattern", "Text|*.txt|Orphan", {{"Text", {"*.txt"}}}},
    {"EmptyPatternDropsPair", "Nothing||Text|*.txt", {{"Text", {"*.txt"}}}},
    {"EmptyPatternsBetweenSemicolons", "Text|;*.txt;;|", {{"Text", {"*.txt"}}}},
};

INSTANTIATE_TEST_SUITE_P(Sys, SysFileFilterParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
