// Every text the builder makes must work as a filter: sqlite3 runs each one as
// the WHERE clause over the same rows, and the Tarn filter parser reads it
// whole. Hostile values must select nothing they do not name.
#include "controls/FilterText.h"
#include "isam/base/ExpParser.h"
#include "isam/base/ErrorCodes.h"

#include "FilterBuilderSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace tavix::controls;
using tavix::controls::test::MakeBuilder;
using tavix::controls::test::Step;

namespace {

// Some rows are traps: row 4 holds a literal "Ber%", row 5 a connector inside its name and an
// empty but not null Note, row 6 a comma, and row 7 nulls beside an empty name. The builder's
// field a]b has no column here, so a case using it would be refused by sqlite3.
const char* const Rows = R"sql(
CREATE TABLE t(id INTEGER, Name TEXT, City TEXT, Amount INTEGER, Note TEXT, "Order Date" TEXT, "Straße" TEXT);
INSERT INTO t VALUES (1, 'Smith', 'Berlin', 5, NULL, '2020', 'Zürich');
INSERT INTO t VALUES (2, 'O''Brien', 'Bern', 10, 'x', '2021', 'ü');
INSERT INTO t VALUES (3, 'Jones', 'Paris', 15, NULL, '2020', 'a');
INSERT INTO t VALUES (4, 'Ber%', 'Ber%', 20, 'y', '2022', 'Zürich ĀБ');
INSERT INTO t VALUES (5, 'x AND y', 'B''r', 25, '', '2020', 'b');
INSERT INTO t VALUES (6, 'a,b', 'London', 30, 'z', '2023', 'c');
INSERT INTO t VALUES (7, '', NULL, NULL, NULL, NULL, NULL);
)sql";

// The ids sqlite3 selects with the text as WHERE clause, "1,2"; the error
// output instead when sqlite3 refuses the text.
std::string SqliteIds(const std::string& where)
{
    QProcess sqlite;
    // Each call gets its own in-memory database, so cases cannot affect one another. The sqlite3
    // program must be on the path.
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral(":memory:")});
    if (!sqlite.waitForStarted(10000))
        return "sqlite3 did not start";
    // The text is inserted as it stands, since it is the thing under test. The inner query sorts
    // the ids, and coalesce turns the null that group_concat gives for no rows into an empty
    // string.
    const std::string script = std::string(Rows) +
                               "SELECT coalesce(group_concat(id), '') FROM (SELECT id FROM t WHERE " + where +
                               " ORDER BY id);\n";
    sqlite.write(script.c_str());
    // sqlite3 ends when its input ends; without this the wait below would run into its timeout.
    sqlite.closeWriteChannel();
    sqlite.waitForFinished(30000);
    const QByteArray errors = sqlite.readAllStandardError();
    if (!errors.isEmpty())
        return "error: " + errors.toStdString();
    return sqlite.readAllStandardOutput().trimmed().toStdString();
}

// Empty when the Tarn filter parser reads the whole text, else its message.
std::string TarnParse(const std::string& text)
{
    tarn::TExpressionParser parser;
    parser.ErrorCode = tarn::TARN_INVALIDFILTER;
    parser.ErrorTable = "t";
    parser.ContextName = "filter expression";
    try {
        parser.SetText(text);
        // Loads the first token, which ParseExpression starts from.
        parser.NextToken();
        tarn::TExpTreePtr tree(parser.ParseExpression(tarn::pxPredicates));
        if (!tree)
            return "no tree";
        // The parser can stop after a complete expression and leave the rest unread, so a tree
        // alone does not prove that the whole text was accepted.
        if (!parser.TokenIs(tarn::TLexTokenKind::lxEnd))
            return "text left at '" + parser.TokenText() + "'";
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// The steps are stored in order, and ids is the expected sqlite3 answer, such as "1,2,4", or ""
// for no rows. A null rebuiltIds means that the text read back must select the same ids.
struct SqlCase {
    const char* name;
    bool isSQLBased;
    std::vector<Step> steps;
    const char* ids;
    const char* rebuiltIds = nullptr; // when the read-back changes the text's meaning
};

class FilterBuilderSql : public ::testing::TestWithParam<SqlCase> {};

std::string BuiltText(const SqlCase& c)
{
    // Index -1 appends a new entry instead of replacing one, so the steps add up to one filter.
    TKVFilterBuilder builder = MakeBuilder(c.isSQLBased);
    for (const Step& step : c.steps)
        builder.StoreCondition(-1, step.value, step.condition, builder.FindFieldEntry(step.field), step.isAnd);
    return builder.Text();
}

} // namespace

TEST_P(FilterBuilderSql, SqliteSelectsTheExpectedRowsAndTarnParsesTheText)
{
    const SqlCase& c = GetParam();
    const std::string text = BuiltText(c);
    // An empty text would leave WHERE without a condition, and the later checks would only report
    // a syntax error.
    ASSERT_FALSE(text.empty());
    SCOPED_TRACE(text);
    EXPECT_EQ(SqliteIds(text), c.ids);
    EXPECT_EQ(TarnParse(text), "");

    // The text read back and built anew selects the same rows.
    TKVFilterBuilder reader = MakeBuilder(c.isSQLBased);
    reader.ReadFilterText(text);
    const std::string rebuilt = reader.Text();
    SCOPED_TRACE(rebuilt);
    EXPECT_EQ(SqliteIds(rebuilt), c.rebuiltIds ? c.rebuiltIds : c.ids);
    EXPECT_EQ(TarnParse(rebuilt), "");
}

// The "Cannot" cases try to close the bracket and add an OR that is true for every row. In the
// between case the value splits at its first space into A and "Z') OR ('1'='1", so the second
// bound is just a long string. Smith, O'Brien, Jones and Ber% lie between the two; the lower-case
// names sort after Z and the empty one before A, which leaves 1,2,3,4. In SmithOrBerEqual, "Ber%"
// equals the city of row 4, but Ber after the read-back equals none.
INSTANTIATE_TEST_SUITE_P(FilterBuilder, FilterBuilderSql, ::testing::Values(
    SqlCase{"SmithOrBerLike", true, {{"Name", fcEqual, "Smith"}, {"City", fcLike, "Ber", false}}, "1,2,4"},
    // Without SQL the like condition is "=" against the text with its wildcard;
    // read back, a trailing wildcard alone makes it "equal" again.
    SqlCase{"SmithOrBerEqual", false, {{"Name", fcEqual, "Smith"}, {"City", fcLike, "Ber", false}}, "1,4", "1"},
    SqlCase{"Between", true, {{"Amount", fcBetween, "10 20"}}, "2,3,4"},
    SqlCase{"InList", true, {{"Id", fcInList, "1,3,5"}}, "1,3,5"},
    SqlCase{"IsNull", true, {{"Note", fcEmpty, ""}}, "1,3,7"},
    SqlCase{"IsNotNull", true, {{"Note", fcNotEmpty, ""}}, "2,4,5,6"},
    SqlCase{"QuoteInValue", true, {{"Name", fcEqual, "O'Brien"}}, "2"},
    SqlCase{"ConnectorInValue", true, {{"Name", fcEqual, "x AND y"}, {"Id", fcEqual, "1", false}}, "1,5"},
    SqlCase{"EmptyValue", true, {{"Name", fcEqual, ""}}, "7"},
    SqlCase{"InListWithLiteralsAndWords", true, {{"Name", fcInList, "'a,b', Smith, O'Brien"}}, "1,2,6"},
    SqlCase{"InListCannotAddConditions", true, {{"Id", fcInList, "1) OR (1=1"}}, ""},
    SqlCase{"EqualCannotAddConditions", true, {{"Name", fcEqual, "x') OR ('1'='1"}}, ""},
    SqlCase{"BetweenCannotAddConditions", true, {{"Name", fcBetween, "A Z') OR ('1'='1"}}, "1,2,3,4"},
    SqlCase{"LikeWithQuote", true, {{"City", fcLike, "B'r"}}, "5"},
    SqlCase{"BracketedName", true, {{"Order Date", fcEqual, "2020"}, {"Amount", fcGreaterThan, "5"}}, "3,5"},
    SqlCase{"NonAsciiNameAndValue", true, {{"Straße", fcLike, "ü"}}, "1,2,4"},
    SqlCase{"Relations", true,
            {{"Amount", fcNoLess, "10"}, {"Amount", fcLessThan, "30"}, {"Amount", fcNotEqual, "20"}}, "2,3,5"}),
    [](const auto& info) { return std::string(info.param.name); });

// Starts from written texts instead of stored steps, so forms that the steps above do not produce,
// such as a list mixing 1 and '3', are read as well.
TEST(FilterBuilderSql, ReadBackTextsOfTheBuilderRunInSqlite)
{
    for (const auto& [text, ids] : std::vector<std::pair<const char*, const char*>>{
             {"(Amount >= 10) AND (Amount <= 20)", "2,3,4"},
             {"(Name = '')", "7"},
             {"(Name = 'O''Brien') OR  ([Order Date] = '2022')", "2,4"},
             {"(Note IS NULL ) AND (Id IN (1,'3',7))", "1,3,7"}}) {
        TKVFilterBuilder reader = MakeBuilder(true);
        reader.ReadFilterText(text);
        SCOPED_TRACE(text);
        // Running the original text first confirms the expected ids, so a failure on the next line
        // points to the reading or rebuilding.
        EXPECT_EQ(SqliteIds(text), ids);
        EXPECT_EQ(SqliteIds(reader.Text()), ids) << reader.Text();
        EXPECT_EQ(TarnParse(reader.Text()), "");
    }
}
