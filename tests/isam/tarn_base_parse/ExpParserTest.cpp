// The expression grammar: texts against the trees they give, every parse
// message of the grammar with its exact wording, and the tokenizer.
#include "ExpTestSupport.h"

#include "isam/base/ETarnEngineError.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/ExpParser.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace tarn::test {
namespace {

// The union of the five switches, for texts that need several at once. A sub-select after IN is
// refused under pxPredicates alone, as a row of MessageCases shows, so the sub-select rows pass
// this set.
constexpr TExpParseFlags AllFlags = pxAggregates | pxAllColumns | pxPredicates | pxParameters | pxSubSelects;

// One accepted text and the tree expected for it. The tree is compared as a string, so a row pins
// the operators, the order of operands, the result types and the place where the parser stopped.
struct TreeCase {
    const char* Text;
    // The optional syntax this parse may use. With 0 the comparisons, arithmetic, functions, CAST
    // and literals still work, while aggregates, the star, predicates such as LIKE, parameters and
    // sub-selects are refused.
    TExpParseFlags Flags;
    // An operator node is written in parentheses with its operands after it. The number behind the
    // operator's colon is its result type, left out where the operand gives none: 1 + 2 yields
    // Add:6, but a * 2 yields a bare Multiply because a column's type isn't known yet. Some CAST
    // types add a second number after a slash, as AUTOINC does with 6/29 against 6 for INTEGER.
    // Text after " ~ " is the token still current when the expression ended.
    const char* Dump;
};

// An empty fixture is enough, since the rows carry all the data. Its name ties the TEST_P body to
// the INSTANTIATE_TEST_SUITE_P line after the table, so the three must be renamed together.
class TarnBaseParseTrees : public testing::TestWithParam<TreeCase> {};

TEST_P(TarnBaseParseTrees, TextGivesTree)
{
    const ParseOutcome outcome = ParseSql(GetParam().Text, GetParam().Flags);
    // The message is compared first, so a text that is wrongly refused shows the parser's own
    // complaint and not just a missing tree.
    EXPECT_EQ(outcome.Message, "");
    EXPECT_EQ(outcome.Dump, GetParam().Dump);
}

// Some rows fix the limits of the grammar. NOT binds looser than = but tighter than AND, so "a OR
// b AND NOT c = 1" nests Equal in Not, Not in And, and And in Or. Comparisons don't chain: "a = b
// = c" stops at the second =. In "NOT NOT x" the second NOT is read as a column name and x is left
// over. Whole numbers widen by value: 2147483647 is an int, one more is a big, and
// 9223372036854775808 no longer fits 64 bits and becomes a float. An empty string literal is null.
const TreeCase TreeCases[] = {
    // comparisons and the boolean levels
    {"a = 1", 0, "(Equal:4 col:a int:1)"},
    {"a <> b", 0, "(NotEqual:4 col:a col:b)"},
    {"a < > b", 0, "(NotEqual:4 col:a col:b)"},
    {"a </* c */> b", 0, "(NotEqual:4 col:a col:b)"},
    {"a <= 1", 0, "(LessOrEqual:4 col:a int:1)"},
    {"a >= 1", 0, "(GreaterOrEqual:4 col:a int:1)"},
    {"a < 1", 0, "(Less:4 col:a int:1)"},
    {"a > 1", 0, "(Greater:4 col:a int:1)"},
    {"a = b = c", 0, "(Equal:4 col:a col:b) ~ ="},
    {"NOT NOT x", 0, "(Not:4 col:NOT) ~ x"},
    {"a OR b AND NOT c = 1", 0, "(Or:4 col:a (And:4 col:b (Not:4 (Equal:4 col:c int:1))))"},
    {"a or b OR c", 0, "(Or:4 (Or:4 col:a col:b) col:c)"},
    {"a /* comment */ = /* another */ 1", 0, "(Equal:4 col:a int:1)"},
    {"a = 1 extra", 0, "(Equal:4 col:a int:1) ~ extra"},
    // arithmetic: the additive level takes the left operand's type
    {"1 + 2 * 3 - 4", 0, "(Subtract:6 (Add:6 int:1 (Multiply:6 int:2 int:3)) int:4)"},
    {"(1 + 2) / a", 0, "(Divide:6 (Add:6 int:1 int:2) col:a)"},
    {"a * 2", 0, "(Multiply col:a int:2)"},
    {"-a", 0, "(Negate col:a)"},
    {"+1.5", 0, "(Plus:7 float:1.5)"},
    {"'a' || 'b'", 0, "(Add:1 str:'a' str:'b')"},
    {"a | /* between */ | b", 0, "(Add col:a col:b)"},
    // numbers and character constants
    {"2147483647", 0, "int:2147483647"},
    {"2147483648", 0, "big:2147483648"},
    {"9223372036854775807", 0, "big:9223372036854775807"},
    {"9223372036854775808", 0, "float:9.22337e+18"},
    {"1e5", 0, "float:100000"},
    {"1E+5", 0, "float:100000"},
    {"1e-2", 0, "float:0.01"},
    {".5", 0, "float:0.5"},
    {"1.25", 0, "float:1.25"},
    {"007", 0, "int:7"},
    {"#65", 0, "str:'A'"},
    {"#0065", 0, "str:'A'"},
    // strings, names and correlation names
    {"''", 0, "null"},
    {"\"\"", 0, "null"},
    {"'it''s'", 0, "str:'it's'"},
    {"\"say \"\"hi\"\"\"", 0, "str:'say \"hi\"'"},
    {"\"abc\"", 0, "str:'abc'"},
    {"[abc]", 0, "col:abc"},
    {"[a b]", 0, "col:a b"},
    {"[SUM]", 0, "col:SUM"},
    {"a$b!c@d_1", 0, "col:a$b!c@d_1"},
    {"\"cust\".Name", 0, "col:cust.Name"},
    {R"([c:\data\cust.dat].Name)", 0, "col:cust.Name"},
    {"c.[x y]", 0, "col:c.x y"},
    {"o.'x'", 0, "col:o.x"},
    {"o.\"x\" = 1", 0, "(Equal:4 col:o.x int:1)"},
    {"t.*", pxAllColumns, "col:t.*"},
    {"*", pxAllColumns, "col:*"},
    {"?", pxParameters, "?"},
    // aggregates
    {"COUNT(*)", pxAggregates | pxAllColumns, "(Count col:*)"},
    {"sum(a + 1)", pxAggregates, "(Sum (Add col:a int:1))"},
    {"RunSum(a)", pxAggregates, "(RunSum col:a)"},
    {"MIN(a)", pxAggregates, "(Min col:a)"},
    {"MAX(a)", pxAggregates, "(Max col:a)"},
    {"AVG(a)", pxAggregates, "(Avg col:a)"},
    // predicates
    {"a LIKE 'x%'", pxPredicates, "(Like:4 col:a str:'x%')"},
    {"a NOT LIKE 'x'", pxPredicates, "(NotLike:4 col:a str:'x')"},
    {"a BETWEEN 1 AND 2", pxPredicates, "(Between:4 col:a int:1 int:2)"},
    {"a NOT BETWEEN 1 AND 2", pxPredicates, "(NotBetween:4 col:a int:1 int:2)"},
    {"a BETWEEN 1 AND 2 AND b = 1", pxPredicates, "(And:4 (Between:4 col:a int:1 int:2) (Equal:4 col:b int:1))"},
    {"a IN (1, 2, 3)", pxPredicates, "(InList:4 col:a int:1 int:2 int:3)"},
    {"a NOT IN ('x')", pxPredicates, "(NotInList:4 col:a str:'x')"},
    {"a IN (SELECT x FROM t)", AllFlags, "(InSelect:4 col:a select)"},
    {"a NOT IN (SELECT x FROM t WHERE (y = 1))", AllFlags, "(NotInSelect:4 col:a select)"},
    {"a IS NULL", pxPredicates, "(Equal:4 col:a null)"},
    {"a is not null", pxPredicates, "(NotEqual:4 col:a null)"},
    // functions
    {"LOWER(a)", 0, "(Lower:1 col:a)"},
    {"upper (a)", 0, "(Upper:1 col:a)"},
    {"LENGTH(a)", 0, "(Length:6 col:a)"},
    {"ABS(-1)", 0, "(Abs (Negate:6 int:1))"},
    {"SUBSTRING(a FROM 1 FOR 2)", 0, "(Substring:1 col:a int:1 int:2)"},
    {"SUBSTRING(a FROM 2)", 0, "(Substring:1 col:a int:2)"},
    {"REPLACE('a' WITH 'b' IN c)", 0, "(Replace:1 str:'a' str:'b' col:c)"},
    {"POS('a' IN b)", 0, "(Pos:6 str:'a' col:b)"},
    {"OCCURS('a' IN b)", 0, "(Occurs:6 str:'a' col:b)"},
    {"TRIM(LEADING ' ' FROM a)", 0, "(TrimLeading:1 str:' ' col:a)"},
    {"TRIM(TRAILING 'x' FROM a || 'y')", 0, "(TrimTrailing:1 str:'x' (Add col:a str:'y'))"},
    {"TRIM(BOTH '-' FROM a)", 0, "(TrimBoth:1 str:'-' col:a)"},
    {"EXTRACT(YEAR FROM d)", 0, "(ExtractYear:6 col:d)"},
    {"EXTRACT(MONTH FROM d)", 0, "(ExtractMonth:6 col:d)"},
    {"EXTRACT(WEEK FROM d)", 0, "(ExtractWeek:6 col:d)"},
    {"EXTRACT(DAY FROM d)", 0, "(ExtractDay:6 col:d)"},
    {"EXTRACT(DAYOFWEEK FROM d)", 0, "(ExtractDayOfWeek:6 col:d)"},
    {"EXTRACT(DAYOFYEAR FROM d)", 0, "(ExtractDayOfYear:6 col:d)"},
    {"EXTRACT(HOUR FROM d)", 0, "(ExtractHour:6 col:d)"},
    {"EXTRACT(MINUTE FROM d)", 0, "(ExtractMinute:6 col:d)"},
    {"EXTRACT(SECOND FROM d)", 0, "(ExtractSecond:6 col:d)"},
    {"ROUND(x TO 2)", 0, "(Round col:x int:2)"},
    {"ROUND(1.5)", 0, "(Round:7 float:1.5)"},
    {"IF(a > 1, 'x', 'y')", 0, "(If (Greater:4 col:a int:1) str:'x' str:'y')"},
    {"IF(a > 1 THEN 'x' ELSE 'y')", 0, "(If (Greater:4 col:a int:1) str:'x' str:'y')"},
    {"IF(a LIKE 'x%' THEN 1, 0)", 0, "(If (Like:4 col:a str:'x%') int:1 int:0)"},
    {"IFNULL(a, 0, 1)", 0, "(IfNull col:a int:0 int:1)"},
    {"IFNULL(a THEN 0 ELSE 1)", 0, "(IfNull col:a int:0 int:1)"},
    {"COALESCE(a, b, 'c')", 0, "(Coalesce col:a col:b str:'c')"},
    {"TEXTSEARCH('x y' IN memo)", 0, "(TextSearch:4 str:'x y' col:memo)"},
    {"TEXTOCCURS('x' IN memo)", 0, "(TextOccurs:12 str:'x' col:memo)"},
    {"LASTAUTOINC(cust)", 0, "(LastAutoInc:6 col:cust)"},
    {"IDENT_CURRENT('cust')", 0, "(IdentCurrent:6 str:'cust')"},
    // data types of CAST
    {"CAST(a AS INTEGER)", 0, "(Cast:6 col:a)"},
    {"CAST(a AS int)", 0, "(Cast:6 col:a)"},
    {"CAST(a AS SMALLINT)", 0, "(Cast:5 col:a)"},
    {"CAST(a AS WORD)", 0, "(Cast:12 col:a)"},
    {"CAST(a AS LARGEINT)", 0, "(Cast:18 col:a)"},
    {"CAST(a AS AUTOINC)", 0, "(Cast:6/29 col:a)"},
    {"CAST(a AS DECIMAL(10, 2))", 0, "(Cast:8 col:a int:10 int:2)"},
    {"CAST(a AS NUMERIC(10))", 0, "(Cast:8 col:a int:10)"},
    {"CAST(a AS DECIMAL)", 0, "(Cast:8 col:a)"},
    {"CAST(a AS FLOAT)", 0, "(Cast:7 col:a)"},
    {"CAST(a AS FLOAT(15, 4))", 0, "(Cast:7 col:a int:15 int:4)"},
    {"CAST(a AS MONEY)", 0, "(Cast:7/21 col:a)"},
    {"CAST(a AS CHARACTER(5))", 0, "(Cast:1 col:a int:5)"},
    {"CAST(a AS CHAR(5))", 0, "(Cast:1 col:a int:5)"},
    {"CAST(a AS varchar(20))", 0, "(Cast:1 col:a int:20)"},
    {"CAST(a AS BYTES(4))", 0, "(Cast:9 col:a int:4)"},
    {"CAST(a AS VARBYTES(4))", 0, "(Cast:9 col:a int:4)"},
    {"CAST(a AS BINARY(4))", 0, "(Cast:9 col:a int:4)"},
    {"CAST(a AS VARBINARY(4))", 0, "(Cast:9 col:a int:4)"},
    {"CAST(a AS DATE)", 0, "(Cast:2 col:a)"},
    {"CAST(a AS TIME)", 0, "(Cast:10 col:a)"},
    {"CAST(a AS TIMESTAMP)", 0, "(Cast:11 col:a)"},
    {"CAST(a AS BOOLEAN)", 0, "(Cast:4 col:a)"},
    {"CAST(a AS BOOL)", 0, "(Cast:4 col:a)"},
    {"CAST(a AS BIT)", 0, "(Cast:4 col:a)"},
    {"CAST(a AS BLOB)", 0, "(Cast:3/23 col:a)"},
    {"CAST(a AS BLOB(10, 1))", 0, "(Cast:3 col:a int:10 int:1)"},
    {"CAST(a AS LONGVARBINARY)", 0, "(Cast:3/23 col:a)"},
    {"CAST(a AS LONGVARCHAR)", 0, "(Cast:3/22 col:a)"},
    {"CAST(a AS MEMO)", 0, "(Cast:3/22 col:a)"},
    {"CAST(a AS GRAPHIC)", 0, "(Cast:3/26 col:a)"},
    // literal keywords
    {"TRUE", 0, "bool:1"},
    {"false", 0, "bool:0"},
    {"NULL", 0, "null"},
    {"CURRENT_DATE", 0, "date"},
    {"CURRENT_TIME()", 0, "time"},
    {"current_timestamp ( )", 0, "timestamp"},
};

// TEST_P on its own runs nothing. This makes a separate test of each row, numbered from 0 in table
// order, so one wrong row doesn't hide the others, but a row inserted in the middle shifts the
// numbers of those after it.
INSTANTIATE_TEST_SUITE_P(TarnBaseParseTreesCases, TarnBaseParseTrees, testing::ValuesIn(TreeCases));

// One refused text and the message expected for it. The flags are part of the case, because the
// same text can succeed or fail in another way under different ones: COUNT(*) parses with
// pxAggregates and pxAllColumns together, but with pxAggregates alone the complaint is about the
// star.
struct MessageCase {
    // Many of these texts break off early or carry one token too many. Where the text has run out,
    // the message quotes an empty token, as in "instead found ''" for "(a = 1".
    const char* Text;
    TExpParseFlags Flags;
    const char* Message; // without the closing " in SQL statement"
};

class TarnBaseParseMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(TarnBaseParseMessages, TextGivesMessage)
{
    const ParseOutcome outcome = ParseSql(GetParam().Text, GetParam().Flags);
    // A refused text must give no tree at all, not even the part that was read before the error.
    EXPECT_EQ(outcome.Dump, "");
    EXPECT_EQ(outcome.ErrorCode, TARN_SQLPARSE);
    // The context is appended to each message with a blank in front. The rows for invalid numbers
    // already end in a blank, so their full message has two blanks before "in SQL statement".
    EXPECT_EQ(outcome.Message, std::string(GetParam().Message) + " in SQL statement");
}

// The wording is compared to the letter, including small differences between similar errors. A
// broken value list is reported "after IN operator", a broken sub-select "for IN operator". Data
// type names appear in capitals however they were typed, so "char" is reported as CHAR, while an
// aggregate keeps its spelling, as in "aggregate Sum function". After DECIMAL(10 the message asks
// for a comma, although DECIMAL(10) is accepted too; BLOB(10) isn't, since BLOB needs both
// arguments or none. "--a" fails at the second minus because a sign must be followed by a primary.
const MessageCase MessageCases[] = {
    // tokenizer
    {"'abc", 0, "Missing single quote after 'abc'"},
    {"a = \"abc", 0, "Missing double quote after 'abc'"},
    {"[abc", 0, "Missing right bracket after 'abc'"},
    {"a = 1 /* x", 0, "Missing ending comment slash and asterisk"},
    // predicates
    {"a BETWEEN 1 OR 2", pxPredicates, "Expected AND operator in BETWEEN operator, instead found 'OR'"},
    {"a NOT BETWEEN 1, 2", pxPredicates, "Expected AND operator in NOT BETWEEN operator, instead found ','"},
    {"a IN 1", pxPredicates, "Expected left parentheses for IN operator, instead found '1'"},
    {"a IN (1, 2", pxPredicates, "Expected right parentheses after IN operator, instead found ''"},
    {"a IN (SELECT x FROM t", AllFlags, "Expected right parentheses for IN operator, instead found ''"},
    {"a NOT IN 1", pxPredicates, "Expected left parentheses for NOT IN operator, instead found '1'"},
    {"a NOT IN (1 2)", pxPredicates, "Expected right parentheses after NOT IN operator, instead found '2'"},
    {"a NOT IN (SELECT x", AllFlags, "Expected right parentheses for NOT IN operator, instead found ''"},
    {"a NOT x", pxPredicates, "Unknown or unexpected symbol 'x'"},
    {"a IS x", pxPredicates, "Unknown or unexpected symbol 'x' found"},
    {"a IS NOT 1", pxPredicates, "Unknown or unexpected symbol '1' found"},
    {"(a = 1", 0, "Right parentheses expected, instead found ''"},
    // functions of one argument
    {"LOWER a", 0, "Left parentheses expected after LOWER keyword, instead found 'a'"},
    {"LOWER(a b)", 0, "Right parentheses expected after LOWER function argument, instead found 'b'"},
    {"UPPER a", 0, "Left parentheses expected after UPPER keyword, instead found 'a'"},
    {"UPPER(a b)", 0, "Right parentheses expected after UPPER function argument, instead found 'b'"},
    {"LENGTH a", 0, "Left parentheses expected after LENGTH keyword, instead found 'a'"},
    {"LENGTH(a b)", 0, "Right parentheses expected after LENGTH function argument, instead found 'b'"},
    {"ABS a", 0, "Left parentheses expected after ABS keyword, instead found 'a'"},
    {"ABS(a b)", 0, "Right parentheses expected after ABS function argument, instead found 'b'"},
    // functions with inner keywords
    {"SUBSTRING a", 0, "Left parentheses expected after SUBSTRING keyword, instead found 'a'"},
    {"SUBSTRING(a FROM 1 FOR 2 x", 0, "Right parentheses expected after SUBSTRING function arguments, instead found 'x'"},
    {"SUBSTRING(a, 1)", 0, "FROM keyword expected after first SUBSTRING function argument, instead found ','"},
    {"REPLACE a", 0, "Left parentheses expected after REPLACE keyword, instead found 'a'"},
    {"REPLACE(a WITH b IN c x", 0, "Right parentheses expected after REPLACE function arguments, instead found 'x'"},
    {"REPLACE(a IN b)", 0, "WITH keyword expected after first REPLACE function argument, instead found 'IN'"},
    {"REPLACE(a WITH b, c)", 0, "IN keyword expected after second REPLACE function argument, instead found ','"},
    {"POS a", 0, "Left parentheses expected after POS keyword, instead found 'a'"},
    {"POS(a IN b x", 0, "Right parentheses expected after POS function arguments, instead found 'x'"},
    {"POS(a, b)", 0, "IN keyword expected after first POS function argument, instead found ','"},
    {"OCCURS a", 0, "Left parentheses expected after OCCURS keyword, instead found 'a'"},
    {"OCCURS(a IN b x", 0, "Right parentheses expected after OCCURS function arguments, instead found 'x'"},
    {"OCCURS(a, b)", 0, "IN keyword expected after first OCCURS function argument, instead found ','"},
    {"CAST a", 0, "Left parentheses expected after CAST keyword, instead found 'a'"},
    {"CAST(a AS INTEGER x", 0, "Right parentheses expected after CAST function arguments, instead found 'x'"},
    {"CAST(a, INTEGER)", 0, "AS keyword expected after first CAST function argument, instead found ','"},
    {"TRIM a", 0, "Left parentheses expected after TRIM keyword, instead found 'a'"},
    {"TRIM(BOTH a FROM b x", 0, "Right parentheses expected after TRIM function arguments, instead found 'x'"},
    {"TRIM(a FROM b)", 0, "LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found 'a'"},
    {"TRIM(LEADING a, b)", 0, "FROM keyword expected after second TRIM function argument, instead found ','"},
    {"EXTRACT a", 0, "Left parentheses expected after EXTRACT keyword, instead found 'a'"},
    {"EXTRACT(DAY FROM d x", 0, "Right parentheses expected after EXTRACT function arguments, instead found 'x'"},
    {"EXTRACT(CENTURY FROM d)", 0,
     "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, or SECOND keyword expected after EXTRACT keyword, "
     "instead found 'CENTURY'"},
    {"EXTRACT(YEAR, d)", 0, "FROM keyword expected after second EXTRACT function argument, instead found ','"},
    {"ROUND a", 0, "Left parentheses expected after ROUND keyword, instead found 'a'"},
    {"ROUND(a TO 2 x", 0, "Right parentheses expected after ROUND function arguments, instead found 'x'"},
    {"IF a", 0, "Left parentheses expected after IF keyword, instead found 'a'"},
    {"IF(a, b, c x", 0, "Right parentheses expected after IF function arguments, instead found 'x'"},
    {"IF(a ELSE b)", 0, "THEN keyword or comma expected after first IF function argument, instead found 'ELSE'"},
    {"IF(a THEN b THEN c)", 0, "ELSE keyword or comma expected after second IF function argument, instead found 'THEN'"},
    {"IFNULL a", 0, "Left parentheses expected after IFNULL keyword, instead found 'a'"},
    {"IFNULL(a, b, c x", 0, "Right parentheses expected after IFNULL function arguments, instead found 'x'"},
    {"IFNULL(a b)", 0, "THEN keyword or comma expected after first IFNULL function argument, instead found 'b'"},
    {"IFNULL(a, b c)", 0, "ELSE keyword or comma expected after second IFNULL function argument, instead found 'c'"},
    {"TEXTSEARCH 'x'", 0, "Left parentheses expected after TEXTSEARCH keyword, instead found 'x'"},
    {"TEXTSEARCH('x' IN m x", 0, "Right parentheses expected after TEXTSEARCH function argument, instead found 'x'"},
    {"TEXTSEARCH('x', m)", 0, "IN keyword expected after first TEXTSEARCH function argument, instead found ','"},
    {"TEXTOCCURS 'x'", 0, "Left parentheses expected after TEXTOCCURS keyword, instead found 'x'"},
    {"TEXTOCCURS('x' IN m x", 0, "Right parentheses expected after TEXTOCCURS function argument, instead found 'x'"},
    {"TEXTOCCURS('x', m)", 0, "IN keyword expected after first TEXTOCCURS function argument, instead found ','"},
    {"LASTAUTOINC t", 0, "Left parentheses expected after LASTAUTOINC keyword, instead found 't'"},
    {"LASTAUTOINC(t x", 0, "Right parentheses expected after LASTAUTOINC function argument, instead found 'x'"},
    {"IDENT_CURRENT t", 0, "Left parentheses expected after IDENT_CURRENT keyword, instead found 't'"},
    {"IDENT_CURRENT(t x", 0, "Right parentheses expected after IDENT_CURRENT function argument, instead found 'x'"},
    {"COALESCE a", 0, "Left parentheses expected after COALESCE keyword, instead found 'a'"},
    {"COALESCE(a, b x", 0, "Expected right parentheses after COALESCE expression arguments, instead found 'x'"},
    {"CURRENT_DATE(x", 0, "Right parentheses expected after first CURRENT_DATE function parentheses, instead found 'x'"},
    {"CURRENT_TIME(x", 0, "Right parentheses expected after first CURRENT_TIME function parentheses, instead found 'x'"},
    {"CURRENT_TIMESTAMP(x", 0,
     "Right parentheses expected after first CURRENT_TIMESTAMP function parentheses, instead found 'x'"},
    // names
    {"t.(", 0, "Symbol or string expression expected after table correlation name separator '.', instead found '('"},
    {"FOO(1)", 0, "Unknown or unexpected function 'FOO' found"},
    // data types
    {"CAST(a AS FLOAT(10 x))", 0, "Comma expected after first FLOAT argument, instead found 'x'"},
    {"CAST(a AS FLOAT(10, 2 x))", 0, "Right parentheses expected after FLOAT data type arguments, instead found 'x'"},
    {"CAST(a AS BLOB(10))", 0, "Comma expected after first BLOB argument, instead found ')'"},
    {"CAST(a AS BLOB(10, 1 x))", 0, "Right parentheses expected after BLOB data type arguments, instead found 'x'"},
    {"CAST(a AS STRING)", 0, "SQL data type keyword expected, instead found 'STRING'"},
    {"CAST(a AS [INTEGER])", 0, "SQL data type keyword expected, instead found 'INTEGER'"},
    {"CAST(a AS char)", 0, "Left parentheses expected after CHAR data type, instead found ')'"},
    {"CAST(a AS Character 5)", 0, "Left parentheses expected after CHARACTER data type, instead found '5'"},
    {"CAST(a AS decimal(10 x))", 0, "Comma expected after first DECIMAL argument, instead found 'x'"},
    {"CAST(a AS numeric(10, 2 x))", 0, "Right parentheses expected after NUMERIC data type arguments, instead found 'x'"},
    {"CAST(a AS varchar(10 x))", 0, "Right parentheses expected after VARCHAR data type arguments, instead found 'x'"},
    {"CAST(a AS varbinary 4)", 0, "Left parentheses expected after VARBINARY data type, instead found '4'"},
    // concatenation
    {"a | b", 0, "Second concatenation symbol '|' expected after first concatentation symbol, instead found 'b'"},
    // what the flags forbid
    {"a LIKE 'x'", 0, "Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed"},
    {"a IS NULL", 0, "Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed"},
    {"a IN (SELECT x)", pxPredicates, "Sub-select queries are not allowed"},
    {"SUM(a)", 0, "Aggregate functions are not allowed"},
    {"count", 0, "Aggregate functions are not allowed"},
    {"*", 0, "* (all columns) symbol is not allowed"},
    {"t.*", 0, "* (all columns) symbol is not allowed"},
    {"COUNT(*)", pxAggregates, "* (all columns) symbol is not allowed"},
    {"?", 0, "Parameters are not allowed"},
    // primaries
    {")", 0, "Unknown or unexpected symbol ')' found"},
    {"", 0, "Unknown or unexpected symbol '' found"},
    {"  /* only a comment */  ", 0, "Unknown or unexpected symbol '' found"},
    {"--a", 0, "Unknown or unexpected symbol '-' found"},
    {"a = %", 0, "Unknown or unexpected symbol '%' found"},
    {"1.2.3", 0, "Constant '1.2.3' is not a valid number "},
    {"1e", 0, "Constant '1e' is not a valid number "},
    {"1e999", 0, "Constant '1e999' is not a valid number "},
    {"#256", 0, "Character constants (#) must be within the range of 0 to 255"},
    {"#", 0, "Character constants (#) must be within the range of 0 to 255"},
    {"#99999999999999999999", 0, "Character constants (#) must be within the range of 0 to 255"},
    {"SUM a", pxAggregates, "Left parentheses expected after aggregate function 'SUM', instead found 'a'"},
    {"Sum(a b)", pxAggregates, "Right parentheses expected after aggregate Sum function argument, instead found 'b'"},
};

// Makes one test of each message row, in the same way as for the trees. The two suites have
// separate fixtures, so a test filter can run either one alone.
INSTANTIATE_TEST_SUITE_P(TarnBaseParseMessagesCases, TarnBaseParseMessages, testing::ValuesIn(MessageCases));

// Checks the whole text of the exception, where the tables look at the inner message alone. The
// error code selects the number and the lead-in, the table name is used by the filter form, and
// the context name closes the sentence.
TEST(TarnBaseParseErrors, SqlAndFilterErrorsCarryTheirCodeTableAndContext)
{
    FakeStatement statement;
    statement.Parser.ErrorCode = TARN_SQLPARSE;
    statement.Parser.ContextName = "SQL statement";
    statement.Parser.SetText("a = ");
    // Parsing starts from the current token, and SetText doesn't supply one. The first NextToken
    // has to come before any Parse call, which is why this pair of calls recurs throughout the
    // tests.
    statement.Parser.NextToken();
    try {
        TExpTreePtr tree(statement.Parser.ParseExpression(AllFlags));
        FAIL() << "no error raised";
    } catch (const ETarnEngineError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Tarn Engine Error # 11949 SQL error - Unknown or unexpected symbol '' found in SQL statement");
        // No ErrorTable was set on this parser, so the exception carries an empty table name.
        EXPECT_EQ(error.TableName, "");
    }

    // A filter has no sub-selects, so the parser stops with the filter's own error code and
    // context instead of building a query.
    const ParseOutcome filter = ParseFilter("x IN (SELECT a FROM t)");
    EXPECT_EQ(filter.ErrorCode, TARN_INVALIDFILTER);
    EXPECT_EQ(filter.Message, "Sub-select queries are not allowed in filter expression");
    // A parser without a statement around it is enough here, because the text has neither
    // parameters nor sub-selects to register.
    TExpressionParser parser;
    parser.ErrorCode = TARN_INVALIDFILTER;
    // The table name must arrive twice: inside the message, in quotes, and in the exception's
    // TableName, where a caller can read it without taking the text apart.
    parser.ErrorTable = "Orders";
    parser.ContextName = "filter expression";
    // The text ends where the pattern of LIKE should stand, so the error quotes an empty token.
    parser.SetText("Name LIKE");
    parser.NextToken();
    try {
        TExpTreePtr tree(parser.ParseExpression(pxPredicates));
        FAIL() << "no error raised";
    } catch (const ETarnEngineError& error) {
        EXPECT_EQ(std::string(error.what()), "Tarn Engine Error # 10051 Filter error for the table 'Orders' - "
                                             "Unknown or unexpected symbol '' found in filter expression");
        EXPECT_EQ(error.TableName, "Orders");
    }
}

// The opening words up to and including the quote take 32 characters, which leaves room for 223 of
// the 400 letters. The closing quote, " found" and the context are all cut away. The parenthesis
// after the name is what makes it an unknown function; without it the name would be read as a
// column.
TEST(TarnBaseParseErrors, MessagesAreCutTo255Characters)
{
    const std::string name(400, 'x');
    const ParseOutcome outcome = ParseSql(name + "(", 0);
    EXPECT_EQ(outcome.Message, ("Unknown or unexpected function '" + name).substr(0, 255));
}

// Nesting far past the limit must end in an ordinary parse error rather than exhaust the stack. A
// hundred levels are still accepted, and the parentheses leave no nodes behind, so the tree is the
// bare constant.
TEST(TarnBaseParseErrors, DeepNestingIsRefusedNotCrashed)
{
    const ParseOutcome deep = ParseSql(std::string(5000, '(') + "1" + std::string(5000, ')'), 0);
    EXPECT_EQ(deep.Message, "Expression nested too deeply in SQL statement");
    const ParseOutcome fine = ParseSql(std::string(100, '(') + "1" + std::string(100, ')'), 0);
    EXPECT_EQ(fine.Dump, "int:1");
    // Chains of operators count along each path from the root.
    auto chain = [](int links, const char* op) {
        // Builds a flat text with the given number of operators and one operand more: chain(3,
        // "+") gives "1 + 1 + 1 + 1".
        std::string text = "1";
        for (int i = 0; i < links; ++i)
            text += std::string(" ") + op + " 1";
        return text;
    };
    // The limit is inclusive: exactly ExpParserMaxChainLinks links pass and one more is refused.
    // The additive, OR and multiplicative levels each get a chain, so a level that stopped
    // counting would show up.
    EXPECT_EQ(ParseSql(chain(ExpParserMaxChainLinks, "+"), 0).Message, "");
    EXPECT_EQ(ParseSql(chain(ExpParserMaxChainLinks + 1, "OR"), 0).Message,
              "Expression nested too deeply in SQL statement");
    EXPECT_EQ(ParseSql(chain(ExpParserMaxChainLinks + 1, "*"), 0).Message,
              "Expression nested too deeply in SQL statement");
    // The two sides hold 1200 links between them, but a path from the root runs through the
    // joining AND and then one side, about 601 links. A counter that added up the whole expression
    // instead of one path would be tested by this text.
    EXPECT_EQ(ParseSql("(" + chain(600, "AND") + ") AND (" + chain(600, "AND") + ")", 0).Message, "");
}

TEST(TarnBaseParseErrors, NodesOfAFailedParseGoBackToThePool)
{
    // The pool is emptied first, so the count at the end can't include nodes released by earlier
    // tests.
    ExpTokenPool().Clear();
    // The closing parenthesis is missing, so the error comes late, when the operands have already
    // been built. The four columns, the LOWER call, the string and the subtraction make seven
    // nodes, the least that must come back.
    const ParseOutcome outcome = ParseSql("a + b * (c - LOWER(d) || 'x'", 0);
    // If the text parsed after all, the count below would say nothing about cleaning up after a
    // failure, so the test stops here.
    ASSERT_NE(outcome.Message, "");
    EXPECT_GE(ExpTokenPool().Count(), 7u);
}

// The texts of nodes are the tokens as written, composed ones joined by one
// blank; sizes follow the value.
TEST(TarnBaseParseNodes, TextsAndSizesOfNodes)
{
    FakeStatement statement;
    TExpressionParser& parser = statement.Parser;
    // One parser serves all the texts, since SetText starts it afresh. The returned pointer owns
    // the tree: in the one-line checks the tree lives until the end of the statement, and trees
    // examined over several lines are kept in a variable.
    auto parse = [&](const char* text, TExpParseFlags flags) {
        parser.SetText(text);
        parser.NextToken();
        return TExpTreePtr(parser.ParseExpression(flags));
    };
    // The operator is read as two tokens, so its text gets a blank in the middle even though the
    // source has none.
    EXPECT_EQ(parse("a <> b", 0)->Text, "< >");
    EXPECT_EQ(parse("a >= b", 0)->Text, "> =");
    // The letter case stays as typed, but the run of three blanks between the words shrinks to
    // one.
    EXPECT_EQ(parse("a not   BETWEEN 1 and 2", pxPredicates)->Text, "not BETWEEN");
    EXPECT_EQ(parse("a Not In (1)", pxPredicates)->Text, "Not In");
    auto isNotNull = parse("a is not null", pxPredicates);
    EXPECT_EQ(isNotNull->Text, "is not null");
    // The operand is made by the parser, not copied from the source: its text is NULL in capitals
    // although the input has it in small letters, and it has no data type of its own.
    EXPECT_EQ(isNotNull->Right->Text, "NULL");
    EXPECT_EQ(isNotNull->Right->DataType, TEngineDataType::edtUnknown);
    // Concatenation is the exception to the joining rule: its two bars are put together without a
    // blank.
    EXPECT_EQ(parse("'x' || 'y'", 0)->Text, "||");
    EXPECT_EQ(parse("a or b", 0)->Text, "or");
    EXPECT_EQ(parse("LoWeR(a)", 0)->Text, "LoWeR");
    // The node's text keeps the quoted path in full, with its letter case. The folder and
    // extension are dropped from the column's name alone, as the tree row ending in col:cust.Name
    // shows.
    EXPECT_EQ(parse("[c:\\x\\cust.DAT].Name", 0)->Text, "c:\\x\\cust.DAT.Name");

    auto character = parse("#65", 0);
    EXPECT_EQ(character->Text, "65");
    // One character and its closing zero byte. The text of the node is the number without the #
    // sign.
    EXPECT_EQ(character->Size, 2);
    EXPECT_EQ(character->Value[1], 0);
    auto text = parse("'abc'", 0);
    EXPECT_EQ(text->Size, 4);
    // Comparing four bytes takes in the zero at the end of the literal, so the stored value must
    // be terminated as well.
    EXPECT_EQ(std::memcmp(text->Value.data(), "abc", 4), 0);
    auto empty = parse("''", 0);
    // A string literal without characters becomes a null value, not a string of length zero.
    EXPECT_EQ(empty->IsNull, 1);
    // This is one above the largest 32-bit integer, so the value moves to the 8-byte type.
    auto large = parse("2147483648", 0);
    EXPECT_EQ(large->DataType, TEngineDataType::edtLargeInt);
    EXPECT_EQ(large->Size, 8);
    auto boolean = parse("TRUE", 0);
    EXPECT_EQ(boolean->Size, 2);

    auto rounded = parse("ROUND(CAST(a AS DECIMAL(10, 2)) TO 1)", 0);
    // ROUND takes its type from its first argument, here the DECIMAL of the inner CAST.
    EXPECT_EQ(rounded->DataType, TEngineDataType::edtBCD);
    auto roundedFloat = parse("ROUND(2.5)", 0);
    EXPECT_EQ(roundedFloat->Size, 8);

    // A name of 300 letters is cut to 255 without an error. The temporary string behind c_str()
    // lives until the end of this statement, so the pointer stays valid while the text is parsed.
    auto longName = parse(("[" + std::string(300, 'n') + "]").c_str(), 0);
    EXPECT_EQ(longName->ColumnName.size(), 255u);
}

// The statement must list the very nodes that stand in the tree, not copies, so that a value set
// through the list reaches the expression. The order follows the text: the left operand comes
// first, then the argument inside LOWER.
TEST(TarnBaseParseNodes, ParametersAreRegisteredWithTheStatementInTextOrder)
{
    FakeStatement statement;
    statement.Parser.SetText("? + LOWER(?)");
    statement.Parser.NextToken();
    TExpTreePtr tree(statement.Parser.ParseExpression(pxParameters));
    // The checks below index the list, so a wrong count has to end the test here.
    ASSERT_EQ(statement.Parameters.size(), 2u);
    EXPECT_EQ(statement.Parameters[0], tree->Left);
    EXPECT_EQ(statement.Parameters[1], tree->Right->Arguments[0]);
    EXPECT_EQ(tree->Left->IsParameter, 1);
    // A parameter has no node kind of its own. It is a constant marked by IsParameter, and code
    // that handles constants has to look at that mark too.
    EXPECT_EQ(tree->Left->Kind, TExpTokenKind::xkConstant);
}

// Follows a sub-select through its three owners: the statement holds the query object, the query
// reads its own part of the text, and the tree merely points at the query.
TEST(TarnBaseParseNodes, SubSelectBecomesARegisteredLiveQueryParsedByTheSqlEngine)
{
    FakeStatement statement;
    statement.Parser.SetText("a NOT IN (select x FROM t WHERE (y > 1)) AND b = 2");
    statement.Parser.NextToken();
    TExpTreePtr tree(statement.Parser.ParseExpression(AllFlags));
    // Exactly one query must be registered before the first element is read and cast below.
    ASSERT_EQ(statement.Queries.size(), 1u);
    auto* query = static_cast<FakeQuery*>(statement.Queries[0].get());
    EXPECT_EQ(query->ParseCalls, 1);
    EXPECT_EQ(query->SubQueryArgument, 1);
    EXPECT_TRUE(query->LiveWhenParsed);
    // The fake query joins the tokens it was given with single blanks, hence the spaces inside the
    // parentheses. It stops before the parenthesis that closes IN, so the inner pair around y > 1
    // must not be mistaken for the end.
    EXPECT_EQ(query->ConsumedText, "select x FROM t WHERE ( y > 1 )");
    // The outer parser has to carry on behind the sub-select. The AND and its right side prove
    // that the closing parenthesis was consumed and nothing after it was lost.
    EXPECT_EQ(DumpTree(tree.get()), "(And:4 (NotInSelect:4 col:a select) (Equal:4 col:b int:2))");
    const TExpToken* subSelect = tree->Left->Arguments[1];
    EXPECT_EQ(subSelect->Kind, TExpTokenKind::xkSubSelect);
    EXPECT_EQ(subSelect->Text, "select");
    // The node and the statement must refer to the same object, not to two queries for one
    // sub-select.
    EXPECT_EQ(subSelect->SubQuery, query);
    // The statement owns the query: freeing the tree leaves it alone.
    tree.reset();
    EXPECT_EQ(statement.Queries.size(), 1u);
}

// A data type may be left out if the last argument is true. Then a token that is no type, here
// NOT, isn't an error: the node keeps its unknown type and the token stays current for the caller
// to read. With false the same token raises the error.
TEST(TarnBaseParseNodes, ParseDataTypeWithOptionalTypeLeavesTheTokenCurrent)
{
    TExpressionParser parser;
    parser.ContextName = "table column";
    parser.ErrorCode = TARN_SQLPARSE;
    parser.SetText("NOT NULL");
    parser.NextToken();
    // The smart pointer keeps the node while ParseDataType merely fills it in, so the same node
    // can go through all three calls.
    TExpTreePtr node(AllocExpToken());
    parser.ParseDataType(node.get(), 0, true);
    EXPECT_EQ(node->DataType, TEngineDataType::edtUnknown);
    EXPECT_TRUE(parser.IsKeyword("NOT"));
    try {
        parser.ParseDataType(node.get(), 0, false);
        FAIL() << "no error raised";
    } catch (const ETarnEngineError& error) {
        // ExtraText holds the parser's message with its context but without the engine's number
        // and lead-in, which what() puts in front.
        EXPECT_EQ(error.ExtraText, "SQL data type keyword expected, instead found 'NOT' in table column");
    }
    parser.SetText("VARCHAR(30) NOT NULL");
    parser.NextToken();
    parser.ParseDataType(node.get(), 0, false);
    // The length goes into argument 1 because CAST keeps the value to convert in argument 0. No
    // CAST is involved here, so argument 0 stays null, and code reading such a node must expect
    // that.
    EXPECT_EQ(DumpTree(node->GetArgument(1)), "int:30");
    EXPECT_EQ(node->GetArgument(0), nullptr);
    EXPECT_EQ(node->DataType, TEngineDataType::edtString);
    EXPECT_TRUE(parser.IsKeyword("NOT"));
}

// These static helpers judge a finished node, so they need no parser state. Both conditions of
// IsUpperOfColumn are tried separately: UPPER of a literal fails on the argument and LOWER of a
// column fails on the function.
TEST(TarnBaseParseNodes, FunctionQueriesForTheOptimiser)
{
    FakeStatement statement;
    auto parse = [&](const char* text) {
        statement.Parser.SetText(text);
        statement.Parser.NextToken();
        return TExpTreePtr(statement.Parser.ParseExpression(0));
    };
    EXPECT_TRUE(TExpressionParser::IsUpperOfColumn(parse("UPPER(Name)").get()));
    EXPECT_FALSE(TExpressionParser::IsUpperOfColumn(parse("UPPER('x')").get()));
    EXPECT_FALSE(TExpressionParser::IsUpperOfColumn(parse("LOWER(Name)").get()));
    EXPECT_TRUE(TExpressionParser::IsTextSearchCall(parse("TEXTSEARCH('a' IN Notes)").get()));
    EXPECT_FALSE(TExpressionParser::IsTextSearchCall(parse("TEXTOCCURS('a' IN Notes)").get()));
    EXPECT_EQ(TExpressionParser::AggregateOperatorFromName("avg"), TExpOperator::xoAvg);
    EXPECT_EQ(TExpressionParser::AggregateOperatorFromName("RunSum"), TExpOperator::xoRunSum);
    // The whole name has to match, though letter case doesn't matter. SUMS begins like SUM but
    // gives xoNone.
    EXPECT_EQ(TExpressionParser::AggregateOperatorFromName("SUMS"), TExpOperator::xoNone);
}

// Day numbers count from 1 January of year 1, as Python's date ordinals do.
TEST(TarnBaseParseNodes, CurrentDateAndTimeAreTakenWhenParsed)
{
    const auto today = tavix::test::RunPython({"-c", "import datetime; print(datetime.date.today().toordinal())"});
    // Without a successful run the output might hold no number, and std::stol would throw instead
    // of reporting a clean failure.
    ASSERT_TRUE(today.Succeeded());
    const long ordinal = std::stol(today.Output);

    FakeStatement statement;
    auto parse = [&](const char* text) {
        statement.Parser.SetText(text);
        statement.Parser.NextToken();
        return TExpTreePtr(statement.Parser.ParseExpression(0));
    };
    auto date = parse("CURRENT_DATE");
    int32_t day;
    // The value is stored as raw bytes, so it is copied into a properly typed variable; the size
    // check that follows confirms that four bytes is the right width.
    std::memcpy(&day, date->Value.data(), 4);
    EXPECT_EQ(date->Size, 4);
    EXPECT_NEAR(day, ordinal, 1); // the date may turn between the two reads
    auto time = parse("CURRENT_TIME");
    int32_t milliseconds;
    std::memcpy(&milliseconds, time->Value.data(), 4);
    EXPECT_GE(milliseconds, 0);
    // A day has 24 * 60 * 60 * 1000 = 86400000 milliseconds, so the last valid value is one less.
    EXPECT_LT(milliseconds, 86400000);
    auto stamp = parse("CURRENT_TIMESTAMP");
    double moment;
    std::memcpy(&moment, stamp->Value.data(), 8);
    EXPECT_EQ(stamp->Size, 8);
    // The timestamp counts milliseconds on the same day scale, so the division gives the day
    // number plus a fraction. Any moment of today lies between ordinal and ordinal + 1; the middle
    // with a tolerance of 1.5 allows one further day on either side in case midnight falls between
    // the reads.
    EXPECT_NEAR(moment / 86400000.0, static_cast<double>(ordinal) + 0.5, 1.5);
}

TEST(TarnBaseParseTokens, KindsAndTextsOfTokens)
{
    TExpressionParser parser;
    // Bytes from 0x80 upwards count as letters of an identifier, whether or not they form valid
    // UTF-8. That is why the two stray bytes around x stay in one token and a multi-byte é isn't
    // split.
    parser.SetText("Name_1 [Last Name] 'it''s' \"a\"\"b\" #65 42 4.5e+3 .5 <> ? \x80x\xfe é");
    struct Expected {
        TLexTokenKind Kind;
        const char* Text;
    };
    // A symbol's kind is its own character code, hence the casts, and <> comes out as two tokens.
    // Strings lose their quotes and have doubled quotes reduced to one, while a character constant
    // keeps its # at this level. The end token is listed twice because asking again after the end
    // must give the end again.
    const Expected tokens[] = {
        {TLexTokenKind::lxIdentifier, "Name_1"},
        {TLexTokenKind::lxBracketName, "Last Name"},
        {TLexTokenKind::lxQuotedString, "it's"},
        {TLexTokenKind::lxDoubleQuotedString, "a\"b"},
        {TLexTokenKind::lxCharConstant, "#65"},
        {TLexTokenKind::lxInteger, "42"},
        {TLexTokenKind::lxFloat, "4.5e+3"},
        {TLexTokenKind::lxFloat, ".5"},
        {static_cast<TLexTokenKind>('<'), "<"},
        {static_cast<TLexTokenKind>('>'), ">"},
        {static_cast<TLexTokenKind>('?'), "?"},
        {TLexTokenKind::lxIdentifier, "\x80x\xfe"},
        {TLexTokenKind::lxIdentifier, "é"},
        {TLexTokenKind::lxEnd, ""},
        {TLexTokenKind::lxEnd, ""},
    };
    for (const Expected& token : tokens) {
        // NextToken both advances and returns the kind, so it has to run before the text is read.
        EXPECT_EQ(parser.NextToken(), token.Kind) << token.Text;
        EXPECT_EQ(parser.TokenText(), token.Text);
    }
}

TEST(TarnBaseParseTokens, NumbersEndWhereTheFormStops)
{
    TExpressionParser parser;
    // A sign belongs to the number directly after the e, so 3e-4-5 splits before the second minus.
    // A second point or an e without digits doesn't end the number: 1.2.3 and 6E stay whole, which
    // lets the parser quote them in full as invalid constants. Another letter does end it, so
    // 1.5.2x gives 1.5.2 and x.
    parser.SetText("1+2 3e-4-5 1.2.3 6E 1.5.2x");
    const char* texts[] = {"1", "+", "2", "3e-4", "-", "5", "1.2.3", "6E", "1.5.2", "x"};
    for (const char* text : texts) {
        parser.NextToken();
        EXPECT_EQ(parser.TokenText(), text);
    }
}

// The token text is AND in the bracketed and the quoted form as well, so a comparison of text
// alone would take them for the operator. Brackets thus allow a column to carry a keyword's name.
// ANDY shows that a keyword must match the whole word.
TEST(TarnBaseParseTokens, KeywordsAreIdentifiersOnlyAndIgnoreCase)
{
    TExpressionParser parser;
    parser.SetText("aNd [AND] 'AND' ANDY");
    parser.NextToken();
    EXPECT_TRUE(parser.IsKeyword("AND"));
    EXPECT_TRUE(parser.TokenIsNameOrString());
    parser.NextToken();
    EXPECT_FALSE(parser.IsKeyword("AND"));
    EXPECT_TRUE(parser.TokenIsNameOrString());
    parser.NextToken();
    EXPECT_FALSE(parser.IsKeyword("AND"));
    EXPECT_TRUE(parser.TokenIsNameOrString());
    parser.NextToken();
    EXPECT_FALSE(parser.IsKeyword("AND"));
    parser.NextToken();
    // At the end of the text there is neither a name nor a string, so callers can use this test
    // without checking for the end first.
    EXPECT_FALSE(parser.TokenIsNameOrString());
    EXPECT_TRUE(parser.TokenIs(TLexTokenKind::lxEnd));
}

TEST(TarnBaseParseTokens, MarkedTextIsTheExpressionAsWrittenWithoutLineBreaks)
{
    TExpressionParser parser;
    parser.ErrorCode = TARN_SQLPARSE;
    parser.SetText("SELECT  a +\r\n /* why */ b   AS Total FROM t");
    parser.NextToken();
    parser.NextToken();
    // The mark is set at the current token, so the parser first has to move past SELECT and onto
    // a. Set one token earlier, it would include SELECT.
    parser.MarkStart();
    TExpTreePtr tree(parser.ParseExpression(0));
    EXPECT_TRUE(parser.IsKeyword("AS"));
    // The text runs up to the end of the last token used, without the three blanks before AS. The
    // line break is removed rather than replaced; the single blank after the plus is the one that
    // followed the break. The comment stays, since this is source text and not a list of tokens.
    EXPECT_EQ(parser.MarkedText(), "a + /* why */ b");
}

TEST(TarnBaseParseTokens, TextEndsAtAZeroByteAndFreeTextDropsIt)
{
    TExpressionParser parser;
    // The length is passed explicitly because a string built from the bare literal would end at
    // the zero byte. All three bytes are handed over, and the parser itself must stop after a.
    parser.SetText(std::string("a\0b", 3));
    // The size counts one byte more than the three given, and it counts what lies behind the zero
    // byte too.
    EXPECT_EQ(parser.SourceSize(), 4);
    EXPECT_EQ(parser.NextToken(), TLexTokenKind::lxIdentifier);
    EXPECT_EQ(parser.NextToken(), TLexTokenKind::lxEnd);
    EXPECT_EQ(parser.NextToken(), TLexTokenKind::lxEnd);
    parser.FreeText();
    EXPECT_EQ(parser.SourceSize(), 0);
    // A parser without text can still be asked for a token: it reports the end with an empty text.
    EXPECT_EQ(parser.NextToken(), TLexTokenKind::lxEnd);
    EXPECT_EQ(parser.TokenText(), "");
}

// Each level takes as much as it can and leaves the first token it can't use as the current one.
// Callers can therefore read an expression out of a larger construct, skip the separator
// themselves and go on with another level.
TEST(TarnBaseParseTokens, PrimaryAndAdditiveLevelsCanBeCalledDirectly)
{
    FakeStatement statement;
    TExpressionParser& parser = statement.Parser;
    parser.SetText("Amount * 2 = 4, [Customer No] INTEGER");
    parser.NextToken();
    // The additive level includes multiplication but not comparison, so it returns Amount * 2 and
    // stops at the equals sign.
    TExpTreePtr additive(parser.ParseAdditive(0));
    EXPECT_EQ(DumpTree(additive.get()), "(Multiply col:Amount int:2)");
    EXPECT_TRUE(parser.TokenIs('='));
    parser.NextToken();
    TExpTreePtr unary(parser.ParseUnary(0));
    EXPECT_EQ(DumpTree(unary.get()), "int:4");
    // Steps over the comma that ParseUnary left current, so that the bracketed name is ready for
    // ParsePrimary.
    parser.NextToken();
    TExpTreePtr primary(parser.ParsePrimary(0));
    EXPECT_EQ(DumpTree(primary.get()), "col:Customer No");
    EXPECT_TRUE(parser.IsKeyword("INTEGER"));
}

} // namespace
} // namespace tarn::test
