// String functions and LIKE checked against sqlite3 for ASCII data in
// language 0, where the two dialects agree: sqlite's LIKE ignores ASCII case
// as the engine's language 0 does. The engine reads an empty text as NULL,
// so sqlite's empty results are compared as NULL.
#include "tests/isam/tarn_base_eval/EvalTestSupport.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tarn::test::eval {
namespace {

// Checks string functions and LIKE by letting the sqlite3 program compute the expected results.
// Each test collects its SELECT statements in one script, runs it once through RunSqlite and
// matches the output lines by position with what EvaluateText or PassingRecords returns. A result
// row must therefore print exactly one line, and statements must stay in the order of the case
// table. A missing sqlite3 fails the tests instead of skipping them.
constexpr const char* NullText = "<null>";

// Runs the statements with sqlite3 on an in-memory database; one output
// line per result row.
std::vector<std::string> RunSqlite(const std::string& script)
{
    tavix::test::ProgramOptions options;
    options.Input = script;
    // Error messages land in the same output as the rows, so a failed statement can also show up
    // as an unexpected line.
    options.MergeErrorOutput = true;
    // With -bail the program stops at the first failing statement, so later rows cannot move up
    // into the place of a missing one.
    const auto run = tavix::test::RunProgram("sqlite3", {"-batch", "-bail", ":memory:"}, options);
    // This check does not stop the caller; the line count that each test asserts afterwards does.
    EXPECT_EQ(run.ExitStatus, 0) << script;
    std::vector<std::string> lines;
    std::istringstream output(run.Output);
    // A blank row still yields an empty entry, while the newline that ends the last row adds none,
    // so the number of lines equals the number of rows.
    for (std::string line; std::getline(output, line);)
        lines.push_back(line);
    return lines;
}

bool SqliteAvailable() { return tavix::test::ProgramAvailable("sqlite3"); }

// The engine's rendering reduced to the plain value sqlite prints.
std::string Plain(const std::string& rendered)
{
    if (rendered == "NULL")
        return NullText;
    // Cuts between the first quote and the final character: str:'abc' has 9 characters with the
    // quote at 4, so 9 - 4 - 2 = 3 characters are taken from position 5. Quotes inside the value
    // are kept.
    if (rendered.starts_with("str:'") || rendered.starts_with("memo:'"))
        return rendered.substr(rendered.find('\'') + 1, rendered.size() - rendered.find('\'') - 2);
    // Other types lose only the part up to the first colon: int:4 becomes 4, and bool:1 becomes 1,
    // which is how sqlite prints a true LIKE.
    return rendered.substr(rendered.find(':') + 1);
}

// The inner nullif turns an empty text into NULL and coalesce then prints the marker, so both
// cases look alike. A number such as the 0 from instr is not equal to '' and is printed as it is.
std::string SqliteValue(const std::string& expression)
{
    return "SELECT coalesce(nullif(" + expression + ", ''), '" + NullText + "');\n";
}

// One expression in both dialects. Argument order can differ: the engine names the searched text
// last in REPLACE and POS, sqlite first.
struct OracleCase {
    const char* Engine;
    const char* Sqlite;
};

// The position of a row links it to its output line. Several rows sit on an edge: 'database' has 8
// characters, so a start of 9 gives the NULL marker, and replacing 'aa' in 'aaaaa' takes two
// separate pairs and leaves 'bba'.
const OracleCase ConstantCases[] = {
    {"UPPER('Hello World 42')", "upper('Hello World 42')"},
    {"LOWER('MiXeD Case')", "lower('MiXeD Case')"},
    {"SUBSTRING('database' FROM 3 FOR 4)", "substr('database', 3, 4)"},
    {"SUBSTRING('database' FROM 5)", "substr('database', 5)"},
    {"SUBSTRING('database' FROM 1 FOR 100)", "substr('database', 1, 100)"},
    {"SUBSTRING('database' FROM 8 FOR 5)", "substr('database', 8, 5)"},
    {"SUBSTRING('database' FROM 9)", "substr('database', 9)"},
    {"REPLACE('an' WITH 'AN' IN 'banana')", "replace('banana', 'an', 'AN')"},
    {"REPLACE('x' WITH 'yy' IN 'axbxc')", "replace('axbxc', 'x', 'yy')"},
    {"REPLACE('aa' WITH 'b' IN 'aaaaa')", "replace('aaaaa', 'aa', 'b')"},
    {"REPLACE('abc' WITH '' IN 'abc')", "replace('abc', 'abc', '')"},
    {"POS('na' IN 'banana')", "instr('banana', 'na')"},
    {"POS('zz' IN 'banana')", "instr('banana', 'zz')"},
    {"POS('b' IN 'banana')", "instr('banana', 'b')"},
    {"LENGTH('hello world')", "length('hello world')"},
    {"TRIM(BOTH 'x' FROM 'xxhixx')", "trim('xxhixx', 'x')"},
    {"TRIM(LEADING 'x' FROM 'xxhixx')", "ltrim('xxhixx', 'x')"},
    {"TRIM(TRAILING 'x' FROM 'xxhixx')", "rtrim('xxhixx', 'x')"},
    {"TRIM(BOTH ' ' FROM '  padded  ')", "trim('  padded  ')"},
    {"TRIM(BOTH 'x' FROM 'xxxx')", "trim('xxxx', 'x')"},
    {"'abc' || 'def'", "'abc' || 'def'"},
    {"UPPER(SUBSTRING('hello' FROM 2 FOR 3)) || LOWER('X')", "upper(substr('hello', 2, 3)) || lower('X')"},
    {"'Smith' LIKE 'sm%'", "'Smith' LIKE 'sm%'"},
    {"'Smith' LIKE 'SMITH'", "'Smith' LIKE 'SMITH'"},
    {"'Smith' LIKE 's_ith'", "'Smith' LIKE 's_ith'"},
    {"'Smith' LIKE '%IT%'", "'Smith' LIKE '%IT%'"},
    {"'Smith' LIKE 'Smith_'", "'Smith' LIKE 'Smith_'"},
    {"'Smith' LIKE '%h'", "'Smith' LIKE '%h'"},
    {"'Smith' LIKE 'S%t%h%'", "'Smith' LIKE 'S%t%h%'"},
    {"'Smith' NOT LIKE 'x%'", "'Smith' NOT LIKE 'x%'"},
    {"'a_b' LIKE 'a_b'", "'a_b' LIKE 'a_b'"},
    {"'aXb' LIKE 'a_b'", "'aXb' LIKE 'a_b'"},
    {"'mississippi' LIKE '%iss%ppi'", "'mississippi' LIKE '%iss%ppi'"},
};

TEST(TarnBaseEvalSqliteOracle, ConstantExpressions)
{
    ASSERT_TRUE(SqliteAvailable()) << "sqlite3 is missing: the test profile of scripts/install-deps installs it";
    std::string script;
    for (const OracleCase& c : ConstantCases)
        script += SqliteValue(c.Sqlite);
    const std::vector<std::string> expected = RunSqlite(script);
    // Must stop the test on a mismatch, because the loop indexes the case table by output line.
    ASSERT_EQ(expected.size(), std::size(ConstantCases));
    // Record -1 evaluates without a record or a column provider, so these cases may hold constants
    // only.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Plain(EvaluateText(ItemsTable(), ConstantCases[i].Engine, -1)), expected[i])
            << ConstantCases[i].Engine;
}

// The Items names and cities in a sqlite table, in record order.
std::string ItemsScript()
{
    const FakeCursor& items = ItemsTable();
    std::string script = "CREATE TABLE items(pos INTEGER, label TEXT, name TEXT, city TEXT);\n";
    // Reads the cell up to its first zero byte, so the stored text must carry a terminator. Quotes
    // are not doubled, so a name or city must not contain one.
    const auto quoted = [](const FakeCell& cell) {
        return cell ? "'" + std::string(reinterpret_cast<const char*>(cell->data())) + "'" : std::string("NULL");
    };
    for (size_t i = 0; i < items.Records.size(); ++i)
        script += "INSERT INTO items VALUES(" + std::to_string(i) + ", '" + RecordLabel(items, i) + "', " +
                  quoted(items.Records[i][0]) + ", " + quoted(items.Records[i][1]) + ");\n";
    return script;
}

TEST(TarnBaseEvalSqliteOracle, LikeFiltersPassTheSameRecords)
{
    ASSERT_TRUE(SqliteAvailable()) << "sqlite3 is missing: the test profile of scripts/install-deps installs it";
    const char* const conditions[] = {
        "name LIKE 'smi%'", "name LIKE 'SMITH%'", "name LIKE '%th%'", "name LIKE 'a_c'",   "name LIKE 'ab_%'",
        "name LIKE '%c'",   "name LIKE '_____'",  "name LIKE '%'",    "name LIKE 'a%c%'",  "name LIKE 'J%s'",
        "name LIKE 'ab%%'", "city LIKE 'rom%'",   "city LIKE 'R_M%'", "name LIKE 'smith'", "city LIKE '%i%'",
    };
    std::string script = ItemsScript();
    // The inner query sorts by pos so that labels are joined in record order. With no matching
    // rows group_concat gives NULL, which coalesce turns into a blank line, equal to the empty
    // list from PassingRecords.
    for (const char* condition : conditions)
        script += std::string("SELECT coalesce(group_concat(label, ','), '') FROM (SELECT label FROM items WHERE ") +
                  condition + " ORDER BY pos);\n";
    const std::vector<std::string> expected = RunSqlite(script);
    ASSERT_EQ(expected.size(), std::size(conditions));
    for (size_t i = 0; i < expected.size(); ++i) {
        std::string filter = conditions[i];
        // Only the first letter changes, from name to Name, the spelling of the Items column; the
        // pattern stays the same for both sides. The cast matters because toupper is undefined for
        // negative values.
        filter[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(filter[0])));
        EXPECT_EQ(PassingRecords(ItemsTable(), filter), expected[i]) << filter;
        FilterOptions direct;
        direct.Prepared = false;
        EXPECT_EQ(PassingRecords(ItemsTable(), filter, direct), expected[i]) << "unprepared: " << filter;
    }
}

TEST(TarnBaseEvalSqliteOracle, StringFunctionsOverColumns)
{
    ASSERT_TRUE(SqliteAvailable()) << "sqlite3 is missing: the test profile of scripts/install-deps installs it";
    const OracleCase cases[] = {
        {"UPPER(Name)", "upper(name)"},
        {"LOWER(City)", "lower(city)"},
        {"SUBSTRING(Name FROM 2 FOR 3)", "substr(name, 2, 3)"},
        {"SUBSTRING(City FROM 3)", "substr(city, 3)"},
        {"LENGTH(Name)", "length(name)"},
        {"POS('i' IN Name)", "instr(name, 'i')"},
        {"REPLACE('m' WITH 'MM' IN Name)", "replace(name, 'm', 'MM')"},
        {"TRIM(BOTH 'a' FROM Name)", "trim(name, 'a')"},
        {"TRIM(TRAILING 's' FROM Name)", "rtrim(name, 's')"},
        {"Name || City", "name || city"},
    };
    const size_t records = ItemsTable().Records.size();
    std::string script = ItemsScript();
    for (const OracleCase& c : cases)
        script += "SELECT coalesce(nullif(" + std::string(c.Sqlite) + ", ''), '" + NullText +
                  "') FROM items ORDER BY pos;\n";
    const std::vector<std::string> expected = RunSqlite(script);
    ASSERT_EQ(expected.size(), std::size(cases) * records);
    for (size_t i = 0; i < std::size(cases); ++i)
        for (size_t r = 0; r < records; ++r) {
            // The engine joins a NULL text as an empty one; sqlite's || gives NULL.
            if (std::string(cases[i].Engine).find("||") != std::string::npos &&
                (!ItemsTable().Records[r][0] || !ItemsTable().Records[r][1]))
                continue;
            // The index is computed and not counted up, so pairs skipped above leave their line
            // unused without shifting the rest.
            EXPECT_EQ(Plain(EvaluateText(ItemsTable(), cases[i].Engine, static_cast<int>(r))),
                      expected[i * records + r])
                << cases[i].Engine << " @" << r;
        }
}

} // namespace
} // namespace tarn::test::eval
