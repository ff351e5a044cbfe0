// Runs the statements of tests/data/isam/sql/parse_golden.txt through the
// parser and compares each dump or 11949 message with the file. A record is
//   statement | error
//   <SQL, one or more lines>
//   ----
//   <expected dump lines | the expected message>
// ended by a blank line; lines starting with "#" between records are
// comments. TAVIX_UPDATE_GOLDEN=1 rewrites the expectations in place.
#include "SqlParseGoldenCases.h"
#include "SqlParseSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarn::test::sqlparse {

namespace {

std::string Rendered(const ParseOutcome& outcome)
{
    if (outcome.OtherFailure)
        return "unexpected exception: " + outcome.OtherText + "\n";
    if (outcome.ErrorCode != 0)
        return (outcome.ErrorCode == 11949 ? "" : "code " + std::to_string(outcome.ErrorCode) + ": ") +
               outcome.Message + "\n";
    return outcome.Dump;
}

TEST(TarnSqlParseGolden, EveryStatementGivesItsDumpOrMessage)
{
    const std::string path = GoldenFilePath();
    std::vector<GoldenCase> cases = ReadGoldenFile(path);
    ASSERT_GT(cases.size(), 50u);
    const bool update = std::getenv("TAVIX_UPDATE_GOLDEN") != nullptr;
    for (GoldenCase& golden : cases) {
        const ParseOutcome outcome = ParseSql(golden.Sql);
        const std::string actual = Rendered(outcome);
        const bool parsed = outcome.ErrorCode == 0 && !outcome.OtherFailure;
        EXPECT_EQ(parsed, golden.Kind == "statement") << "line " << golden.Line << ": " << golden.Sql;
        if (update)
            golden.Expected = actual;
        else
            EXPECT_EQ(actual, golden.Expected) << "line " << golden.Line << ": " << golden.Sql;
    }
    if (update)
        WriteGoldenFile(path, cases);
}

} // namespace

} // namespace tarn::test::sqlparse
