// One table of expressions with their expected value or exact message, under
// pinned English format settings and without a name handler: every edge case
// of the language and each built-in. Math results come from the oracle script.
#include "ExprOracle.h"

#include "import/KVIPars.h"
#include "platform/sys/FormatSettings.h"

#include <gtest/gtest.h>

#include <cmath>

using tavix::importer::TKVIParser;
using tavix::sys::TVarType;
using tavix::sys::Variant;

namespace {

// Tells Check which variant type the result must have and how to compare it. Oracle stands for a
// double and OracleInt for an integer, both with the number looked up instead of written in the
// table.
enum class Want { Null, Float, Int, Text, Bool, Date, Fails, Oracle, OracleInt };

// One row of the table. Null and the two oracle kinds need just the text and the kind, so both
// other fields have defaults.
struct Case {
    std::string text;
    Want want;
    // Expected value of the Float, Int, Bool and Date kinds; a double holds every int exactly, so
    // one field serves all four.
    double number = 0;
    // Expected text for Text, or the whole error message for Fails.
    std::string expected = {};
};

Case IsNull(std::string text) { return {std::move(text), Want::Null}; }
Case IsFloat(std::string text, double value) { return {std::move(text), Want::Float, value}; }
Case IsInt(std::string text, int value) { return {std::move(text), Want::Int, double(value)}; }
Case IsText(std::string text, std::string value) { return {std::move(text), Want::Text, 0, std::move(value)}; }
// The truth value is kept as 1.0 or 0.0, and Check turns it back with a test against 0.
Case IsBool(std::string text, bool value) { return {std::move(text), Want::Bool, value ? 1.0 : 0.0}; }
Case IsDate(std::string text, double value) { return {std::move(text), Want::Date, value}; }
Case Fails(std::string text, std::string message) { return {std::move(text), Want::Fails, 0, std::move(message)}; }
// Float / integer printed by the oracle script under the expression's own text.
Case FromOracle(std::string text) { return {std::move(text), Want::Oracle}; }
// For expressions whose result must be an integer variant, such as ROUND. INT and FRAC go through
// FromOracle, because they must stay doubles even when the result is whole.
Case FromOracleInt(std::string text) { return {std::move(text), Want::OracleInt}; }

// Expected where the tokens cannot stand next to each other. AND is an operator just when an
// opening parenthesis follows, so in "A=1 AND B=2" it becomes part of a word, and a word straight
// after the number 1 is refused. Lower-case "and" is a word as well, even between parentheses.
const char* const SyntaxFault = "Compile error: syntax fault.";
// Expected where the tokens pass the first check but no calculation can be built from them. In
// "2*-3" the tokenizer reads "*-" as one operator, so the minus is not taken as the sign of 3.
const char* const TreeFault = "Calculate error: syntax tree fault.";

// Several rows pin an order of evaluation that differs from common arithmetic. Equal operators
// group from the right: 10-4-3 is 10-(4-3) = 9 and 8/4/2 is 8/(4/2) = 4, while (10-4)-3 gives 3.
// Comparison binds tighter than plus, so X+1=3 joins "X" with the result of 1=3 and gives
// "XFalse". Rows with 1/0 in an argument and no error show that this argument is not calculated,
// as in the branch IIF does not take.
std::vector<Case> Cases()
{
    // Texts with a zero byte need the string constructor that takes a length, or they would end at
    // that byte. Literals such as "\xc3\xa4" "bc" are split because b and c are hex digits and
    // would be read into the escape. Dates are day counts: 43862 is 1 February 2020, so STRTODATE
    // reads 2/1/2020 month first, while the DD/MM pattern reaches the same day from 1/2/2020. The
    // fraction is the time: 0.75 is 18:00, and 0.5625 is 13:30, hence minute 30.
    return {
        // Structure, precedence and the kept split rules.
        IsNull(""),
        IsNull("   "),
        IsFloat("(5)", 5),
        IsFloat("((2+3))*2", 10),
        IsFloat("-5", -5),
        IsNull("+5"),
        IsFloat("2+3*4", 14),
        IsFloat("10-4-3", 9),
        IsFloat("8/4/2", 4),
        IsFloat("2^3", 8),
        IsFloat("2*3+1", 7),
        IsFloat("(10-4)-3", 3),
        IsFloat("1.5*2", 3),
        IsNull("()"),
        IsNull("(1+())"),
        Fails("2*-3", TreeFault),
        Fails("5!", TreeFault),
        Fails("!", TreeFault),
        Fails("+", TreeFault),
        Fails("A=1 AND B=2", SyntaxFault),
        Fails("NOT (1=1)", SyntaxFault),
        Fails("(1=1) and (2=2)", SyntaxFault),
        Fails("1 2", SyntaxFault),
        Fails("F()", SyntaxFault),
        Fails("1+2)", "Compile error: parenthesis mismatch."),
        Fails("F(1)G(2)", "Function parse error."),
        Fails(std::string("A\0B", 3), "Parse error: illegal character \"#0\" at position 2."),
        Fails(std::string("\xc3\xa4\0", 3) + "+1", "Parse error: illegal character \"#0\" at position 2."),
        Fails("1.2.3", "'1.2.3' is not a valid floating point value"),
        Fails("1/0", "Floating point division by zero"),
        Fails("0/0", "Invalid floating point operation"),

        // Names without a handler are their own text; words swallow blanks.
        IsText("Name", "Name"),
        IsText("Name+1", "Name1"),
        IsFloat("Name-1", -1),
        IsText("First Name", "FirstName"),
        IsText("Orders.Total2", "Orders.Total2"),
        IsText("[Order Date]", "Order Date"),
        IsText("\"Order Date\"", "Order Date"),
        IsText("'it''s a'", "it's a"),
        IsText("'a\"]b'", "a\"b"),
        IsText("'x'+\"y\"", "xy"),
        IsText("X+1=3", "XFalse"),
        IsFloat("'5'-'2'", 3),
        IsFloat("True-1", -1),
        IsNull("'a'+()"),
        IsText("'a'+1.5", "a1.5"),
        IsText("F(1)", "F"),
        Fails("F(1,2,3,4,5,6,7,8,9,10,11,12)",
              "Function \"F\" is called with 12 arguments; at most 11 are allowed."),

        // Comparisons and logic.
        IsBool("1=1", true),
        IsBool("1<2", true),
        IsBool("2>1", true),
        IsBool("1<=1", true),
        IsBool("2>=3", false),
        IsBool("3<>4", true),
        IsBool("3!=3", false),
        IsBool("'b'>'a'", true),
        IsBool("(1=1) AND (2=2)", true),
        IsBool("(1=1) AND (1=2)", false),
        IsBool("(1=1) OR (1=2)", true),
        IsInt("(6) AND (3)", 2),
        IsInt("(6) OR (3)", 7),
        IsBool("()=()", true),
        IsBool("1=()", false),
        IsBool("1<>()", true),

        // Text functions.
        IsText("SUBSTR('abcdef', 2, 3)", "bcd"),
        IsText("SUBSTRING('abc', 2, 10)", "bc"),
        IsText("SUBSTR('abc', 0, 2)", "ab"),
        IsText("substr('\xc3\xa4\xc3\xb6\xc3\xbc', 2, 1)", "\xc3\xb6"),
        Fails("SUBSTR('abc')", "List index out of bounds (1)"),
        Fails("SUBSTR('abc', 1)", "List index out of bounds (2)"),
        IsText("REPLACESTR('aXbx', 'x', '-', True, True)", "a-b-"),
        IsText("REPLACESTR('aXbx', 'x', '-', True, False)", "a-bx"),
        IsText("REPLACESTR('aXbx', 'x', '-', False, True)", "aXb-"),
        IsText("REPLACESTR('abab', 'ab', '', False, True)", ""),
        IsText("REPLACESTR('abc', '', '-', True, True)", "abc"),
        IsText("CHR(65)", "A"),
        IsText("CHR(228)", "\xc3\xa4"),
        Fails("CHR(-1)", "-1 is not a valid character code."),
        IsText("UPPER('abc\xc3\xa4')", "ABC\xc3\xa4"),
        IsText("LOWER('ABC')", "abc"),
        IsText("TRIM('  x  ')", "x"),
        IsText("TRIMLEFT('  x  ')", "x  "),
        IsText("TRIMRIGHT('  x  ')", "  x"),
        IsInt("POS('c', 'abc')", 3),
        IsInt("POS('z', 'abc')", 0),
        IsInt("POS('B', 'abc')", 0),
        IsInt("POS('b', '\xc3\xa4" "bc')", 2),
        IsFloat("STRTOFLOAT('1.5')", 1.5),
        Fails("STRTOFLOAT('x')", "'x' is not a valid floating point value"),
        IsInt("STRTOINT('42')", 42),
        Fails("STRTOINT('4.2')", "'4.2' is not a valid integer value"),
        IsDate("STRTODATE('2/1/2020')", 43862),
        Fails("STRTODATE('2/30/2020')", "'2/30/2020' is not a valid date"),
        IsDate("DATETIMEFROMSTRING('1/2/2020', 'DD/MM/YYYY', '/', ':')", 43862),
        IsDate("DATETIMEFROMSTRING('1 2 2020', 'DD-MM-YYYY', 1, '')", 43862),
        IsInt("LENGTH('\xc3\xa4" "bc')", 3),
        IsInt("LENGTH('')", 0),
        IsInt("ORD('A')", 65),
        IsInt("ORD('\xc3\xa4')", 228),
        Fails("ORD('')", "ORD of an empty text has no character code."),
        IsText("INTTOSTR(7)", "7"),
        IsText("INTTOSTR(2.5)", "2"),
        IsText("FLOATTOSTR(1.5)", "1.5"),
        IsText("FLOATTOSTR(1/3)", "0.333333333333333"),

        // Aggregates.
        IsFloat("MAX(-3, -5)", -3),
        IsFloat("MIN(3, 5)", 3),
        IsFloat("MAX(1)", 1),
        IsText("MAX('b', 'a', 'c')", "c"),
        IsFloat("SUM(1, 2, 3.5)", 6.5),
        IsNull("SUM(1, ())"),
        IsFloat("SUM(1,2,3,4,5,6,7,8,9,10,11,12)", 78),
        IsFloat("AVG(1, 2)", 1.5),
        IsInt("COUNT(1, 2, 3)", 2),
        IsInt("COUNT(1)", 0),
        IsInt("COUNT(1/0, 2)", 1),

        // Numbers; the oracle script prints the math results.
        FromOracle("EXP(1)"),
        FromOracle("EXP(0)"),
        FromOracle("EXP(-2.5)"),
        FromOracle("EXP(10)"),
        FromOracle("LN(2)"),
        FromOracle("LN(10)"),
        FromOracle("LN(0.5)"),
        FromOracle("LOG(1000)"),
        FromOracle("LOG(2)"),
        FromOracle("LOG(0.01)"),
        FromOracle("POWER(2, 10)"),
        FromOracle("POWER(2, 0.5)"),
        FromOracle("POWER(2, -2)"),
        FromOracle("POWER(1.1, 5)"),
        FromOracle("POWER(0, 3)"),
        FromOracle("POWER(-2, 3)"),
        FromOracle("POWER(5, 0)"),
        FromOracle("POWER(10, 2.5)"),
        FromOracle("2^0.5"),
        FromOracle("SQRT(2)"),
        FromOracle("SQRT(16)"),
        FromOracle("SQRT(0.25)"),
        FromOracle("SQRT1(2)"),
        FromOracleInt("ROUND(2.5)"),
        FromOracleInt("ROUND(3.5)"),
        FromOracleInt("ROUND(-2.5)"),
        FromOracleInt("ROUND(0.5)"),
        FromOracleInt("ROUND(1.4999)"),
        FromOracleInt("ROUND(-1.5)"),
        FromOracleInt("ROUND(7.6)"),
        FromOracle("FRAC(3.75)"),
        FromOracle("FRAC(-3.75)"),
        FromOracle("FRAC(5)"),
        FromOracle("FRAC(0.1)"),
        FromOracle("INT(3.75)"),
        FromOracle("INT(-3.75)"),
        FromOracle("INT(0.5)"),
        Fails("LN(0)", "Floating point division by zero"),
        Fails("LN(-1)", "Invalid floating point operation"),
        Fails("LOG(-1)", "Invalid floating point operation"),
        Fails("SQRT(-1)", "Invalid floating point operation"),
        Fails("EXP(1000)", "Floating point overflow"),
        Fails("POWER(-8, 1/3)", "Invalid floating point operation"),
        Fails("POWER(0, -1)", "Floating point division by zero"),
        Fails("10^400", "Floating point overflow"),
        Fails("POWER('x', 2)", "Could not convert variant of type (String) into type (Double)"),
        IsFloat("'x'^2", 0),
        IsFloat("0^0", 1),
        IsFloat("SQR(3)", 9),
        IsFloat("ABS(-2.5)", 2.5),
        IsFloat("abs(-1, 1/0)", 1),
        IsInt("DIV(7, 2)", 3),
        IsInt("MOD(7, 3)", 1),
        Fails("DIV(1, 0)", "Division by zero"),
        Fails("MOD(1, 0)", "Division by zero"),
        IsInt("RANDOM(1)", 0),

        // Conditions and dates.
        IsText("IIF(1=1, 'a', 'b')", "a"),
        IsText("IIF(1=2, 'a', 'b')", "b"),
        IsText("IIF(1=1, 'a', 1/0)", "a"),
        IsBool("ISNULL(())", true),
        IsBool("ISNULL(0)", false),
        IsText("DATETOSTR(43862)", "2/1/2020"),
        IsFloat("DATEPART(43862.75)", 43862),
        IsFloat("TIMEPART(43862.75)", 0.75),
        IsInt("YEAR(STRTODATE('2/1/2020'))", 2020),
        IsInt("MONTH(STRTODATE('2/1/2020'))", 2),
        IsInt("DAY(STRTODATE('2/1/2020'))", 1),
        IsInt("HOUR(43862.75)", 18),
        IsInt("MINUTE(43862.5625)", 30),
        IsInt("SECOND(43862+45/86400)", 45),

        // User functions of the program-wide list.
        IsFloat("sqr1(3)", 9),
        IsFloat("SQR1(SQR1(2))", 16),
        IsFloat("PI", 3.14),
        IsFloat("PI*2", 6.28),
    };
}

// Runs one row on a parser of its own, so no row depends on the rows before it. A failed ASSERT
// leaves just this function, and the caller's loop goes on with the next row.
void Check(const Case& c)
{
    // Many rows share one test, so each failure message needs the expression to be traceable.
    SCOPED_TRACE("expression: " + c.text);
    TKVIParser parser;
    // Calculates 7 first, so that the parser holds a known value before the tested expression. The
    // failure branch needs it to tell a kept value from one that was cleared or overwritten.
    parser.SetText("7");
    parser.Calculate();
    parser.SetText(c.text);
    Variant value;
    if (c.want == Want::Fails) {
        // Errors are taken by their common base class, since the rows cover several kinds of
        // error; the message alone tells them apart and must match to the letter.
        try {
            parser.Evaluate(value);
            ADD_FAILURE() << "no error; expected " << c.expected;
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), c.expected);
        }
        // A failed calculation keeps the previous value.
        EXPECT_EQ(parser.Value().VarType(), TVarType::varDouble);
        // The 7 calculated at the start must still be there.
        EXPECT_EQ(parser.Value().RawDouble(), 7.0);
        return;
    }
    // An unexpected exception is reported for this row and ends it here; let through, it would end
    // the whole test and leave the later rows unchecked.
    try {
        parser.Evaluate(value);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "failed: " << error.what();
        return;
    }
    // Evaluate hands the result out and also stores it in the parser, so the two must agree in
    // type.
    EXPECT_EQ(value.VarType(), parser.Value().VarType());
    switch (c.want) {
    case Want::Null:
        // On failure the message names the type that came instead of null.
        EXPECT_TRUE(value.IsNull()) << tavix::sys::VarTypeAsText(value.VarType());
        break;
    case Want::Float:
        // ASSERT, not EXPECT, here and in the cases below: the raw read that follows needs a
        // variant of the right type.
        ASSERT_EQ(value.VarType(), TVarType::varDouble);
        // Allows a difference of four units in the last place, so a result need not match the
        // decimal in the table bit for bit.
        EXPECT_DOUBLE_EQ(value.RawDouble(), c.number);
        break;
    case Want::Int:
        ASSERT_EQ(value.VarType(), TVarType::varInteger);
        // The number began as an int, so the cast back loses nothing.
        EXPECT_EQ(value.RawInteger(), int64_t(c.number));
        break;
    case Want::Text:
        ASSERT_EQ(value.VarType(), TVarType::varString);
        EXPECT_EQ(value.RawString(), c.expected);
        break;
    case Want::Bool:
        ASSERT_EQ(value.VarType(), TVarType::varBoolean);
        EXPECT_EQ(value.AsBoolean(), c.number != 0);
        break;
    case Want::Date:
        ASSERT_EQ(value.VarType(), TVarType::varDate);
        // Compared exactly, since the expected dates are whole day counts, which a double holds
        // without rounding.
        EXPECT_EQ(value.RawDouble(), c.number);
        break;
    case Want::Oracle: {
        ASSERT_EQ(value.VarType(), TVarType::varDouble);
        // The expression's own text is the key, so changing even a blank in a row needs the same
        // change in the script's output. The tolerance below grows with the result: for EXP(10),
        // about 22026.47, it is about 8.8e-12. For an expected 0, as in POWER(0, 3), it is 0 and
        // the match must be exact. The absolute value keeps it positive for results such as
        // POWER(-2, 3) = -8.
        const double expected = importtest::Expected(c.text);
        // Within a few units in the last place of the oracle's result.
        EXPECT_NEAR(value.RawDouble(), expected, std::fabs(expected) * 4e-16) << "oracle " << expected;
        break;
    }
    case Want::OracleInt:
        // The type is part of the expectation: a double holding the right whole number would fail
        // here.
        ASSERT_EQ(value.VarType(), TVarType::varInteger);
        EXPECT_EQ(double(value.RawInteger()), importtest::Expected(c.text));
        break;
    // Already handled and returned above; the label keeps the switch complete, so a compiler can
    // warn when a new kind is added without a case.
    case Want::Fails: break;
    }
}

class ImportExprTable : public ::testing::Test {
protected:
    // Built anew for each test before its body runs. The separator tests change FormatSettings()
    // afterwards, on top of these English settings, and so must not do it before the fixture
    // exists.
    tavix::sys::FormatSettingsGuard guard_{tavix::sys::TFormatSettings::English()};
};

} // namespace

TEST_F(ImportExprTable, EveryCase)
{
    // The loop keeps the returned vector alive until it ends, so the reference to each row stays
    // valid.
    for (const Case& c : Cases()) Check(c);
}

// A comma as the system's decimal separator: numbers of the text still use
// ".", the comma cuts arguments, and texts read by the system's separator.
TEST_F(ImportExprTable, CommaDecimalSeparator)
{
    // Both separators change together, so that comma and point swap their English roles and do not
    // both stand for the comma.
    tavix::sys::FormatSettings().DecimalSeparator = ",";
    tavix::sys::FormatSettings().ThousandSeparator = ".";
    // Subtracting 0 forces a text through the conversion to a number, which shows how that
    // conversion reads it: '1,5' and '1.5' both give 1.5, although the point is now the thousand
    // separator. MAX(1,5) must give 5, the larger of two arguments; read as one number it would
    // give 1.5.
    for (const Case& c : std::vector<Case>{
             IsFloat("1.5*2", 3),
             IsFloat("'1,5'-0", 1.5),
             IsFloat("'1.5'-0", 1.5),
             IsFloat("MAX(1,5)", 5),
             IsFloat("STRTOFLOAT('2,5')", 2.5),
             IsText("FLOATTOSTR(2.5)", "2,5"),
         }) {
        Check(c);
    }
}

// Any other one-character decimal separator joins numbers of the text.
TEST_F(ImportExprTable, OtherDecimalSeparator)
{
    tavix::sys::FormatSettings().DecimalSeparator = ";";
    // "1;5" is read as 1.5, so the product is 3; the next line shows that the point keeps working
    // beside it.
    Check(IsFloat("1;5*2", 3));
    Check(IsFloat("1.5*2", 3));
    // Both separators stay in one number token, so the conversion refuses it as a whole and the
    // message quotes it as written.
    Check(Fails("1;5;5", "'1;5;5' is not a valid floating point value"));
}

// Covers the two built-ins whose results change from call to call, so they are checked by range
// and not by a fixed value.
TEST_F(ImportExprTable, GetDateAndRandom)
{
    TKVIParser parser;
    // The clock is read before and after the calculation, and the result must lie between the two
    // readings, ends included.
    const double before = tavix::sys::Now();
    // The argument would divide by zero if it were calculated; getting a date shows that GETDATE
    // ignores it.
    parser.SetText("GETDATE(1/0)");
    parser.Calculate();
    const double after = tavix::sys::Now();
    ASSERT_EQ(parser.Value().VarType(), TVarType::varDate);
    EXPECT_GE(parser.Value().RawDouble(), before);
    EXPECT_LE(parser.Value().RawDouble(), after);

    // The text is set once and calculated many times, so each Calculate must draw again and not
    // hand back the earlier result.
    parser.SetText("RANDOM(10)");
    bool seen[10] = {};
    for (int i = 0; i < 500; ++i) {
        parser.Calculate();
        ASSERT_EQ(parser.Value().VarType(), TVarType::varInteger);
        const int64_t r = parser.Value().RawInteger();
        // These bounds must be ASSERTs, because r is used as an index into seen right after;
        // RANDOM(10) may give 0 to 9, not 10.
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 10);
        seen[r] = true;
    }
    // With even draws, a given digit is missing after 500 rounds with a chance of 0.9^500, about
    // 1e-23, so a failure here points to the generator and not to bad luck.
    for (bool s : seen) EXPECT_TRUE(s);
}
