// Hostile statement text: unterminated strings and comments, nesting past
// the limits, megabyte statements, NUL bytes and a seeded mutation run over
// the golden statements. Each must end in one clear 11949 (or parse), never
// in a crash, a hang or another kind of failure.
#include "SqlParseGoldenCases.h"
#include "SqlParseSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace tarn::test::sqlparse {

namespace {

// Feeds damaging statement texts to ParseSql and judges the ParseOutcome that comes back. Small
// builders make the long texts by repeating a unit, and ExpectOneClearError holds the rules a
// refusal must meet; the case table adds the exact message where one is fixed. ParseSql builds a
// new statement per call, so a limit that still disturbs the next text must have left its mark
// outside the statement. Tests that look into the parsed query go through StatementDouble instead,
// because ParseOutcome carries only the dump and the error.
std::string Repeat(const std::string& text, size_t count)
{
    std::string out;
    out.reserve(text.size() * count);
    for (size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

// A megabyte of the unit.
std::string Megabyte(const std::string& unit)
{
    // The division rounds down, so the text never exceeds 1,048,576 bytes: a unit of 3 bytes gives
    // 349,525 copies, or 1,048,575 bytes. The unit must not be empty, or the division is by zero.
    return Repeat(unit, (1 << 20) / unit.size());
}

// The checks are EXPECT, not ASSERT, so one bad outcome reports all its broken rules and the
// caller's loop goes on.
void ExpectOneClearError(const ParseOutcome& outcome, const std::string& context)
{
    EXPECT_FALSE(outcome.OtherFailure) << context << ": " << outcome.OtherText;
    EXPECT_EQ(outcome.ErrorCode, 11949) << context;
    EXPECT_FALSE(outcome.Message.empty()) << context;
    // A message that quotes the statement must be cut to fit, however long the quoted part is.
    EXPECT_LE(outcome.Message.size(), 255u) << context;
}

// The depth counts the sub-selects only, so the text holds depth + 1 SELECTs. Depth 1 gives
// "SELECT a FROM t WHERE a IN (SELECT a FROM t WHERE a = 1)".
std::string NestedSubSelects(size_t depth)
{
    return "SELECT a FROM t WHERE " + Repeat("a IN (SELECT a FROM t WHERE ", depth) + "a = 1" + Repeat(")", depth);
}

struct HostileCase {
    std::string Text;
    std::string Message; // empty: any clear message
};

std::vector<HostileCase> HostileCases()
{
    using namespace std::string_literals;
    // Texts with a NUL need the s suffix: a plain literal would end at the first NUL, and "SELECT
    // a FROM t\0 WHERE a = 1" would arrive as a valid "SELECT a FROM t". For the megabyte string
    // without its closing quote, the expected message is itself cut to 255 characters: 28 of
    // lead-in and quote, then 227 of the x's.
    return {
        {"SELECT 'abc FROM t", "Missing single quote after 'abc FROM t' in SQL statement"},
        {"SELECT a FROM t WHERE b = \"x", "Missing double quote after 'x' in WHERE or JOIN clause"},
        {"SELECT [abc FROM t", "Missing right bracket after 'abc FROM t' in SQL statement"},
        {"SELECT a /* FROM t", "Missing ending comment slash and asterisk in source column expression"},
        {"SELECT a FROM t /*", "Missing ending comment slash and asterisk in SQL statement"},
        {"INSERT INTO t VALUES ('it''s", "Missing single quote after 'it''s' in SQL statement"},
        {"SELECT " + Repeat("(", 300) + "a" + Repeat(")", 300) + " FROM t",
         "Expression nested too deeply in source column expression"},
        {NestedSubSelects(300), "Sub-queries or UNION parts nested too deeply in SQL statement"},
        {"SELECT a FROM t" + Repeat(" UNION SELECT a FROM t", 300),
         "Sub-queries or UNION parts nested too deeply in SQL statement"},
        {"INSERT INTO t " + Repeat("SELECT a FROM t UNION ", 300) + "SELECT a FROM t",
         "Sub-queries or UNION parts nested too deeply in SQL statement"},
        {"SELECT a FROM " + Repeat("(", 100000) + "t JOIN u ON t.k = u.k", "Mismatched join parentheses"},
        {"SELECT a FROM t" + Megabyte(" WHERE a = 1 AND b = 2"), "End of SELECT statement expected, instead found "
                                                                  "'WHERE'"},
        {"SELECT a FROM t WHERE " + Megabyte("a = 1 AND ") + "b = 2",
         "Expression nested too deeply in WHERE or JOIN clause"},
        {"SELECT " + Megabyte("a + ") + "b FROM t", "Expression nested too deeply in source column expression"},
        {"SELECT " + Megabyte("n") + " FROM t", "Name or text longer than 255 characters"},
        {"SELECT a FROM " + Megabyte("n"), "Name or text longer than 255 characters"},
        {"SELECT '" + Megabyte("x"), ("Missing single quote after '" + Repeat("x", 255)).substr(0, 255)},
        {"SELECT a FROM t /*" + Megabyte("x"), "Missing ending comment slash and asterisk in SQL statement"},
        {"SELECT a FROM " + Megabyte("t, "), "Duplicate table correlation name 't' found in source tables"},
        {"SELECT a FROM t1" + Megabyte(", t"), "Duplicate table correlation name 't' found in source tables"},
        {"SELECT a FROM t" + Megabyte(" UNION SELECT a FROM t"),
         "Sub-queries or UNION parts nested too deeply in SQL statement"},
        {"SELECT a FROM t\0 WHERE a = 1"s, "Invalid NUL character found in SQL statement"},
        {"DELETE FROM t;\0DROP TABLE u"s, "Invalid NUL character found in SQL statement"},
        {"SELECT 'a\0b' FROM t"s, "Missing single quote after 'a' in SQL statement"},
        {"SELECT a /* \0 */ FROM t"s, "Missing ending comment slash and asterisk in source column expression"},
        {"\0SELECT a FROM t"s,
         "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found ''"},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u\0)"s, ""},
        {Megabyte("\xFF"), ""},
        {Megabyte(";"), ""},
    };
}

} // namespace

TEST(TarnSqlParseHostile, HostileTextGivesOneClearError)
{
    for (const HostileCase& c : HostileCases()) {
        // The label is cut because some texts are a megabyte long and would flood the test log.
        const std::string label = c.Text.substr(0, 60);
        const ParseOutcome outcome = ParseSql(c.Text);
        ExpectOneClearError(outcome, label);
        if (!c.Message.empty()) {
            EXPECT_EQ(outcome.Message, c.Message) << label;
        }
    }
}

TEST(TarnSqlParseHostile, TablesBeyondTheNumberRangeAreRefused)
{
    // The names must differ: a repeated one would be refused as a duplicate correlation name
    // before the number of tables matters.
    std::string text = "SELECT a FROM t0";
    for (int i = 1; i <= 65536; ++i)
        text += ", t" + std::to_string(i);
    const ParseOutcome outcome = ParseSql(text);
    ExpectOneClearError(outcome, "65536 tables");
    EXPECT_EQ(outcome.Message, "Too many tables in SQL statement");
}

TEST(TarnSqlParseHostile, LimitsLeaveNoStateBehind)
{
    // This parse fails while many levels are still open, so the count has to come down as the
    // error leaves them, not only on a normal return.
    ExpectOneClearError(ParseSql(NestedSubSelects(400)), "400 levels");
    // The depth count is back at zero: nesting up to the limits parses, also
    // with every level inside parentheses (the deepest stack the limits allow).
    const ParseOutcome deep = ParseSql(NestedSubSelects(199));
    EXPECT_EQ(deep.Message, "");
    EXPECT_FALSE(deep.OtherFailure);
    // Each level opens two parentheses, one around the whole IN condition and one around its
    // sub-select, hence the two closing ones per level at the end.
    const std::string wrapped =
        "SELECT a FROM t WHERE " + Repeat("(a IN (SELECT a FROM t WHERE ", 199) + "a = 1" + Repeat("))", 199);
    const ParseOutcome deepest = ParseSql(wrapped);
    EXPECT_EQ(deepest.Message, "");
    EXPECT_FALSE(deepest.OtherFailure);
}

TEST(TarnSqlParseHostile, MegabyteTextIndexOptionsParse)
{
    StatementDouble statement;
    TDataQuery& query = statement.Parse("CREATE TABLE t (a CHAR(10), TEXT INDEX (a) STOP WORDS '" + Megabyte("ab ") +
                                        "' SPACE CHARS '" + Megabyte(" ,") + "')");
    // Repeated words are all kept, so the 349,525 copies of "ab " give as many entries, and the
    // blank after the last one adds none. The quoted text is far beyond the 255 characters at
    // which HostileCases sees a name refused.
    EXPECT_EQ(query.StopWords.Count(), (1 << 20) / 3);
    EXPECT_EQ(query.StopWords.Strings(0), "ab");
    EXPECT_TRUE(query.SpaceChars.Contains(','));
}

TEST(TarnSqlParseHostile, AMegabyteStatementParses)
{
    std::string columns;
    // The loop stops after c128853, when the list is exactly 1,048,576 characters long. It ends in
    // a comma, which is why the statement adds a last column x.
    for (int i = 0; columns.size() < (1 << 20); ++i)
        columns += "c" + std::to_string(i) + ", ";
    StatementDouble statement;
    TDataQuery& query = statement.Parse("SELECT " + columns + "x FROM t WHERE a = 1");
    EXPECT_GT(query.ResultFields.size(), 100000u);
    // A condition shows that the parser got past the long column list and read the rest of the
    // statement.
    EXPECT_TRUE(query.Condition);
}

TEST(TarnSqlParseHostile, MutatedGoldenStatementsParseOrFailClearly)
{
    // The fixed seed and the plain remainders make a run repeatable: the standard fixes the
    // numbers of mt19937, but not those of its distributions.
    std::mt19937 random(20261212);
    // The NUL fragment is built by length, because the literal "\0" would convert to an empty
    // string and insert nothing.
    const std::vector<std::string> fragments = {
        "'", "\"", "[", "]", "(", ")", "/*", "*/", ",", ";", "\\", ".", "?", std::string(1, '\0'), "SELECT",
        "UNION", "JOIN", "IN (SELECT a FROM t)", "ENCRYPTED WITH", "FULL", "MEMORY", "(((", ")))", "#",
        "1e999", "\xC3\xA9", "\xFF", " AND ", "=", "||", std::string(300, 'q'), "LAST AUTOINC", "PRIMARY KEY (a)",
    };
    size_t parsed = 0, failed = 0;
    for (const GoldenCase& golden : ReadGoldenFile(GoldenFilePath())) {
        for (int round = 0; round < 25; ++round) {
            std::string text = golden.Sql;
            const int edits = 1 + static_cast<int>(random() % 3);
            for (int e = 0; e < edits; ++e) {
                // The position may equal the length, so inserts can also append. An empty text,
                // left by an earlier edit, always gives 0.
                const size_t at = text.empty() ? 0 : random() % (text.size() + 1);
                switch (random() % 5) {
                case 0: text.insert(at, fragments[random() % fragments.size()]); break;
                case 1: text.erase(at, random() % 8); break;
                // Since the position is at most the length, this only cuts the tail off and never
                // pads with NULs.
                case 2: text.resize(at); break;
                case 3:
                    // A position at the very end has no character to overwrite, so that edit is
                    // skipped.
                    if (!text.empty() && at < text.size())
                        text[at] = static_cast<char>(random() % 256);
                    break;
                // Doubles up to 15 characters in place: "FROM t" at 0 with 4 becomes "FROMFROM t".
                default: text.insert(at, text.substr(at, random() % 16)); break;
                }
            }
            const ParseOutcome outcome = ParseSql(text);
            // Both fields are needed, as a foreign exception also leaves ErrorCode at 0 and would
            // otherwise count as parsed.
            if (outcome.ErrorCode == 0 && !outcome.OtherFailure) {
                ++parsed;
                continue;
            }
            ++failed;
            ExpectOneClearError(outcome, text);
        }
    }
    // Without these two checks the test would pass on an empty golden list, or if the edits broke
    // no statement or every one.
    EXPECT_GT(parsed, 0u);
    EXPECT_GT(failed, 0u);
}

} // namespace tarn::test::sqlparse
