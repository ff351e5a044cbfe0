// SELECT statements of select_cases.tsv run through tarnctl sql and, on the
// same CSV rows, through sqlite3: where the two dialects agree the blocks
// must be equal (row order only where the case says "ordered"). The places
// where the engine's dialect is specified unlike sqlite3's are asserted as
// a table of their own.
#include "isam/tarn_sql_select/SqlSelectSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace tarn::test::sqlselect {
namespace {

// Compares the rows the engine gives for a SELECT with sqlite3's, and holds its deviating answers
// and errors to fixed text. The cases are loaded while googletest registers the tests, before a
// fixture exists, so nothing in loading may use the tables. Each suite then builds the shop tables
// once, keeps MakeShop's message in a static, and has its tests assert on that message before they
// run anything. Statements travel through files in a per-test Scratch folder, and what is checked
// is the command's exit code and its output text.
struct TSelectCase {
    std::string Id, Fixture, TarnSql, SqliteSql, Compare;
};

// googletest finds this by argument-dependent lookup and prints the statement for the parameter;
// without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const TSelectCase& c, std::ostream* out) { *out << c.TarnSql; }

std::vector<TSelectCase> LoadCases()
{
    std::vector<TSelectCase> cases;
    std::ifstream in(SqlDataPath() + "/select_cases.tsv");
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        // Skipped because a blank line would otherwise become a case with an empty Id and an empty
        // statement.
        if (line.empty())
            continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t'))
            fields.push_back(field);
        // Splitting yields no field after a trailing tab, so a line that leaves its last columns
        // empty comes out short. Padding to five makes the indexes below valid, and columns past
        // the fifth are dropped.
        fields.resize(5);
        // An empty fourth column means both dialects take the same text, so only statements that
        // must be spelled differently fill it in.
        cases.push_back({fields[0], fields[1], fields[2], fields[3].empty() ? fields[2] : fields[3], fields[4]});
    }
    return cases;
}

// Lines of a block; unordered blocks keep the header first and sort the rows.
std::vector<std::string> Lines(const std::string& text, bool sortRows)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    // The size test keeps begin() + 1 within the vector when the output is empty. Rows sort as
    // text, not as numbers: "ID", "7", "10" becomes "ID", "10", "7". That is enough, since both
    // sides are sorted the same way.
    if (sortRows && lines.size() > 1)
        std::sort(lines.begin() + 1, lines.end());
    return lines;
}

class TarnSqlSelectCases : public ::testing::TestWithParam<TSelectCase> {
protected:
    static void SetUpTestSuite()
    {
        // Built once for the suite because every table costs two tarnctl runs. The tests share the
        // folder, so a statement added here must leave its tables as they are.
        Shop = new TTablesFolder;
        // Kept rather than asserted here, so that each test reports the failure itself and stops
        // before it queries a half-made folder.
        ShopFailure = MakeShop(*Shop);
    }
    static void TearDownTestSuite()
    {
        delete Shop;
        Shop = nullptr;
    }
    static TTablesFolder* Shop;
    static std::string ShopFailure;
    // A new folder for each test, since the statement files have fixed names and are overwritten
    // by every run.
    TTablesFolder Scratch;
};

TTablesFolder* TarnSqlSelectCases::Shop = nullptr;
std::string TarnSqlSelectCases::ShopFailure;

TEST_P(TarnSqlSelectCases, TarnAndSqliteGiveTheSameRows)
{
    ASSERT_EQ(ShopFailure, "");
    const TSelectCase& c = GetParam();
    // Only the word "unordered" turns sorting on; any other value, an empty one included, has the
    // rows compared in the order they came.
    const bool sortRows = c.Compare == "unordered";
    const TCommandResult canned = TarnSql(Scratch, Shop->Path(), c.TarnSql);
    ASSERT_EQ(canned.ExitCode, 0) << canned.Output;
    // The case's fixture picks the schema and CSV folder for sqlite3 alone. The engine's side
    // reads the shop tables whatever that column says, so the two must hold the same rows.
    const TCommandResult oracle = SqliteSql(Scratch, c.Fixture, c.SqliteSql);
    ASSERT_EQ(oracle.ExitCode, 0) << oracle.Output;
    EXPECT_EQ(Lines(canned.Output, sortRows), Lines(oracle.Output, sortRows)) << c.TarnSql;
    // More than one line means a header and at least one row. Two empty results would be equal
    // without showing that the condition works.
    EXPECT_GT(Lines(canned.Output, false).size(), 1u) << "a case that selects no row proves little";
    const TCommandResult live = TarnSql(Scratch, Shop->Path(), c.TarnSql, true);
    ASSERT_EQ(live.ExitCode, 0) << live.Output;
    // The live run is compared as unsorted text, so it must repeat the canned run's row order even
    // in an unordered case.
    EXPECT_EQ(live.Output, canned.Output);
}

// The Id becomes part of the test's name, so in the TSV it must be unique and hold only letters,
// digits and underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(TarnSqlSelect, TarnSqlSelectCases, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<TSelectCase>& info) { return info.param.Id; });

// Where the engine's dialect is specified unlike sqlite3's, and the errors
// of statements sqlite3 would accept.
struct TDivergence {
    const char* Name;
    const char* Sql;
    // The whole standard output, compared exactly: a header line and the rows, tab-separated, with
    // NULL as a word, or one ERROR line with code and text.
    const char* Expected;
};

// Some numbers can be checked against each other. 2147483647 + 1 wraps to -2147483648, and 65536 *
// 65536 is 2 to the 32nd, which leaves 0 in 32 bits. SUM(AMOUNT + 1) exceeds SUM(AMOUNT) by 9
// although COUNT(*) is 10, because the one order with a NULL amount adds nothing. The running sum
// ends at 1385, the same total as the plain SUM.
const TDivergence Divergences[] = {
    {"NullEqualsNullIsTrue", "SELECT ID FROM CUSTOMERS WHERE CREDIT = NULL", "ID\n2\n7\n"},
    {"EmptyTextIsNull", "SELECT ID FROM CUSTOMERS WHERE CITY = ''", "ID\n5\n"},
    {"NullComparisonsAreFalseNotUnknown", "SELECT ID FROM CUSTOMERS WHERE NOT (CITY = 'Paris')",
     "ID\n1\n3\n4\n5\n7\n8\n"},
    {"DivisionOfIntegersIsExact", "SELECT 7/2 AS Q FROM CUSTOMERS WHERE ID = 1", "Q\n3.5\n"},
    {"IntegerPlusAndTimesWrap", "SELECT 2147483647 + 1 AS W, 65536 * 65536 AS M FROM CUSTOMERS WHERE ID = 1",
     "W\tM\n-2147483648\t0\n"},
    {"CountOverNoRowsIsNull", "SELECT COUNT(ID) AS N FROM CUSTOMERS WHERE ID > 100", "N\nNULL\n"},
    {"OneTableCountStarOverNoRowsIsZero", "SELECT COUNT(*) AS N FROM CUSTOMERS WHERE ID > 100", "N\n0\n"},
    {"JoinedCountStarOverNoRowsIsNull",
     "SELECT COUNT(*) AS N FROM CUSTOMERS C, ORDERS O WHERE O.CUST = C.ID AND C.ID > 100", "N\nNULL\n"},
    {"AverageOfOnlyNullsIsZero", "SELECT CUST, AVG(AMOUNT) AS A FROM ORDERS WHERE ID = 5 GROUP BY CUST",
     "CUST\tA\n3\t0\n"},
    {"AggregateNames", "SELECT SUM(AMOUNT), MIN(AMOUNT), SUM(AMOUNT + 1), COUNT(*) FROM ORDERS",
     "Sum Of AMOUNT\tMin Of AMOUNT\tSum Of Expr\tCount Of *\n1385\t15\t1394\t10\n"},
    {"ExpressionName", "SELECT 1 + 1 FROM CUSTOMERS WHERE ID = 1", "Expression\n2\n"},
    {"RepeatedColumnNames", "SELECT ID, ID, ID FROM CUSTOMERS WHERE ID = 1", "ID_1\tID_2\tID\n1\t1\t1\n"},
    {"RunningSumRunsAcrossGroups",
     "SELECT CUST, RUNSUM(AMOUNT) AS R FROM ORDERS WHERE AMOUNT IS NOT NULL GROUP BY CUST",
     "CUST\tR\n1\t420\n2\t720\n3\t810\n4\t1310\n6\t1325\n9\t1385\n"},
    {"BareColumnBesideAggregate", "SELECT CUST, COUNT(*) FROM ORDERS",
     "ERROR\t11949\tInvalid use of aggregate function(s), the necessary GROUP BY clause is missing\n"},
    {"HavingWithoutGroupBy", "SELECT SUM(AMOUNT) AS S FROM ORDERS HAVING SUM(AMOUNT) > 1",
     "ERROR\t11949\tInvalid use of HAVING clause, the necessary GROUP BY clause is missing\n"},
    {"UnionOfUnequalTypes", "SELECT ID FROM CUSTOMERS UNION SELECT NAME FROM CUSTOMERS",
     "ERROR\t11949\tType mismatch between column expression 'NAME' in the UNION query and column expression 'ID' "
     "in the master query\n"},
    {"UnionOfUnequalWidths", "SELECT ID, NAME FROM CUSTOMERS UNION ALL SELECT ID FROM ORDERS",
     "ERROR\t11949\tThe number of columns  in the UNION ALL query must match the  number of columns in the master "
     "query\n"},
    // Sound forms.
    {"NotAboveTwoTableOrKeepsItsNegation",
     "SELECT C.ID AS CID, O.ID AS OID FROM CUSTOMERS C, ORDERS O WHERE O.CUST = C.ID AND "
     "NOT (C.CITY = 'Berlin' OR O.AMOUNT < 100)",
     "CID\tOID\n2\t3\n4\t6\n"},
    {"OrInAnOuterJoinIsRefused",
     "SELECT C.ID, O.ID AS OID FROM CUSTOMERS C LEFT JOIN ORDERS O ON C.ID = O.CUST OR O.AMOUNT > 100",
     "ERROR\t11949\tOR cannot join the tables of an outer join in WHERE or JOIN clause\n"},
    {"IntoATableTheQueryReadsIsRefused", "SELECT * INTO CUSTOMERS FROM CUSTOMERS",
     "ERROR\t11949\tThe result table 'CUSTOMERS' is a source table of the same query\n"},
    {"BareFunctionConditionFiltersItsTable", "SELECT ID FROM CUSTOMERS WHERE IF(CREDIT > 100, TRUE, FALSE)",
     "ID\n1\n3\n8\n"},
    {"BareFunctionConditionAcrossTablesFiltersRows",
     "SELECT C.ID AS CID, O.ID AS OID FROM CUSTOMERS C, ORDERS O WHERE O.CUST = C.ID AND "
     "IF(C.CREDIT > O.AMOUNT, TRUE, FALSE)",
     "CID\tOID\n1\t2\n3\t4\n3\t10\n"},
};

class TarnSqlSelectDivergences : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Shop = new TTablesFolder;
        ShopFailure = MakeShop(*Shop);
    }
    static void TearDownTestSuite()
    {
        delete Shop;
        Shop = nullptr;
    }
    static TTablesFolder* Shop;
    static std::string ShopFailure;
    TTablesFolder Scratch;
};

TTablesFolder* TarnSqlSelectDivergences::Shop = nullptr;
std::string TarnSqlSelectDivergences::ShopFailure;

TEST_F(TarnSqlSelectDivergences, TheEnginesOwnRulesHold)
{
    ASSERT_EQ(ShopFailure, "");
    // The checks in the loop are EXPECTs, so one deviating entry doesn't hide those after it; the
    // trace names the entry that failed.
    for (const TDivergence& d : Divergences) {
        SCOPED_TRACE(d.Name);
        const TCommandResult result = TarnSql(Scratch, Shop->Path(), d.Sql);
        // Holds for the ERROR entries too: a statement the engine refuses is reported in the
        // output, not by the exit code.
        EXPECT_EQ(result.ExitCode, 0);
        EXPECT_EQ(result.Output, d.Expected) << d.Sql;
    }
}

TEST_F(TarnSqlSelectDivergences, ScriptBlocksSeparateStatementsAndGoOnAfterErrors)
{
    ASSERT_EQ(ShopFailure, "");
    // A ";" inside a string or a comment splits nothing; blank pieces are skipped.
    const TCommandResult result = TarnSql(
        Scratch, Shop->Path(),
        "SELECT NAME FROM CUSTOMERS WHERE NAME = 'a;b';;\n /* ; */ SELECT NOPE FROM CUSTOMERS;\n"
        "SELECT NAME AS \"N\tx\" FROM CUSTOMERS WHERE ID = 1;\n  ;\n");
    EXPECT_EQ(result.ExitCode, 0);
    // The first block is a header alone, since no customer has that name, and a blank line parts
    // it from the next. The tab inside the last column's name is printed as a backslash and a t,
    // so it can't be taken for a column separator.
    EXPECT_EQ(result.Output, "NAME\n\n"
                             "ERROR\t11949\tInvalid column name 'NOPE' or table correlation name '' specified in "
                             "source columns\n\n"
                             "N\\tx\nAnna\n");
}

TEST_F(TarnSqlSelectDivergences, ArgumentsAndUnreadableInputGiveTheirExitCodes)
{
    ASSERT_EQ(ShopFailure, "");
    const std::string tool = Quoted(TarnCtlPath());
    // Exit code 2 stands for wrong arguments, here a missing script name and then an option the
    // command refuses. The last call is well formed but names a script that was never written,
    // which gives 1. Standard input is /dev/null so that a run can't wait for a terminal.
    EXPECT_EQ(RunCommand(tool + " sql " + Quoted(Shop->Path()) + " </dev/null").ExitCode, 2);
    EXPECT_EQ(RunCommand(tool + " sql --quick " + Quoted(Shop->Path()) + " x.sql </dev/null").ExitCode, 2);
    EXPECT_EQ(RunCommand(tool + " sql " + Quoted(Shop->Path()) + " " + Quoted(Scratch.File("missing.sql")) +
                         " </dev/null")
                  .ExitCode,
              1);
}

} // namespace
} // namespace tarn::test::sqlselect
