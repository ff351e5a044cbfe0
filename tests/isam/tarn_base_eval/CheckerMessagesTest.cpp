// Every type-check message, each reached by a text that should raise it,
// with the caller's error code and context; and the declared-type sizes.
#include "tests/isam/tarn_base_eval/EvalTestSupport.h"

#include "isam/base/Evaluator.h"

#include <gtest/gtest.h>

namespace tarn::test::eval {
namespace {

// Pins the exact text and error code of the expression checker's type errors. Each case pairs an
// expression with the message it should raise, and EngineErrorText runs the check and gives back
// the error's text, or an empty string when none is raised. The tables leave out the context name,
// which the loops append before comparing. Filters pass through FilterError, SQL expressions
// through EvaluateText, and sub-selects through EvaluateSql with a FakeStatement that sets what
// the sub-select looks like. Declared types are parsed inside a CAST, and the node goes straight
// to CheckDataTypeArguments.
struct MessageCase {
    const char* Text;
    const char* Message; // without the context name that ends every message
};

// Gives the error that CheckedFilter raises for the text over ItemsTable, or an empty string when
// the filter is accepted. The tree pointer owns the result, so an accepted tree is freed at once.
// Callers that compare only the text leave code null.
std::string FilterError(const std::string& text, int* code = nullptr)
{
    return EngineErrorText([&] { TExpTreePtr tree(CheckedFilter(ItemsTable(), text)); }, code);
}

TEST(TarnBaseEvalChecker, FilterMessages)
{
    // A mismatch names each side by its kind: column, constant, function or expression. 'Qty + 1 =
    // Name' is therefore reported against '+', the root of its left side, and not against Qty.
    // Lists and ranges name the element that fails: in 'Qty IN (1, 'a')' the 1 passes and 'a' is
    // reported. Some neighbouring cases separate two checks on one argument: ROUND's places given
    // as Qty or 1.5 are not an integer constant, while 33 is one but lies outside 0 to 32 and gets
    // the message with the range.
    const MessageCase cases[] = {
        {"NOT Name", "Type mismatch between 'NOT' operator and 'Name' in "},
        {"Qty = 'abc'", "Type mismatch between column 'Qty' and constant 'abc' in "},
        {"Qty + 1 = Name", "Type mismatch between expression '+' and column 'Name' in "},
        {"UPPER(Name) = Qty", "Type mismatch between function 'UPPER' and column 'Qty' in "},
        {"Born = '2004-03-07 10:00'", "Date, time, or timestamp expression expected, instead found '2004-03-07 10:00' in "},
        {"Nope = 1", "Invalid column name 'Nope' or table correlation name '' specified in "},
        {"UPPER(Qty) = 'A'", "Type mismatch between UPPER function and function argument in "},
        {"LOWER(Qty) = 'A'", "Type mismatch between LOWER function and function argument in "},
        {"SUBSTRING(Qty FROM 1) = 'A'", "Expression argument of SUBSTRING function must be a string or memo in "},
        {"SUBSTRING(Name FROM 'a') = 'A'", "FROM argument of SUBSTRING function must be an integer value in "},
        {"SUBSTRING(Name FROM 1 FOR 2.5) = 'A'", "FOR argument of SUBSTRING function must be an integer value in "},
        {"REPLACE('a' WITH 'b' IN Qty) = 'A'", "IN argument of REPLACE function must be a string or memo in "},
        {"REPLACE(1 WITH 'b' IN Name) = 'A'", "Type mismatch between REPLACE function and search string argument in "},
        {"REPLACE('a' WITH 2 IN Name) = 'A'",
         "Type mismatch between REPLACE function and replacement string argument in "},
        {"POS('a' IN Qty) = 1", "Type mismatch between POS function and IN argument in "},
        {"POS(1 IN Name) = 1", "Type mismatch between POS function and search string argument in "},
        {"OCCURS('a' IN Qty) = 1", "Type mismatch between OCCURS function and IN argument in "},
        {"OCCURS(1 IN Name) = 1", "Type mismatch between OCCURS function and search string argument in "},
        {"TRIM(BOTH 'a' FROM Qty) = 'A'", "FROM argument of TRIM function must be a string or memo in "},
        {"TRIM(BOTH 'ab' FROM Name) = 'A'",
         "Trim character argument of TRIM function must be a single character constant in "},
        {"TRIM(LEADING Name FROM Name) = 'A'",
         "Trim character argument of TRIM function must be a single character constant in "},
        {"LENGTH(Qty) = 1", "Type mismatch between LENGTH function and function argument in "},
        {"CAST(Active AS DATE) = '2004-01-01'", "Type mismatch between column 'Active' and AS argument in "},
        {"EXTRACT(YEAR FROM Qty) = 1", "FROM argument of EXTRACT function must be a date, time, or timestamp in "},
        {"EXTRACT(YEAR FROM 'soon') = 1", "FROM argument of EXTRACT function must be a date, time, or timestamp in "},
        {"EXTRACT(YEAR FROM Name) = 1", "FROM argument of EXTRACT function must be a date, time, or timestamp in "},
        {"IF(Qty THEN 1 ELSE 2) = 1", "First expression argument of IF function must be a boolean type in "},
        {"IF(Active THEN 1 ELSE 'a') = 1", "Type mismatch between IF expression arguments in "},
        {"IFNULL(Qty, Name, 1) = 1", "Type mismatch between IFNULL expression arguments in "},
        {"COALESCE(NULL, Qty) = 1", "Type mismatch between COALESCE expression arguments in "},
        {"ABS(Name) = 1", "Expression argument of ABS function must be an integer, floating-point, or BCD type in "},
        {"ABS(Born) = 1", "Expression argument of ABS function must be an integer, floating-point, or BCD type in "},
        {"ROUND(Qty) = 1", "Expression argument of ROUND function must be a floating-point or BCD type in "},
        {"ROUND(Price TO Qty) = 1", "Decimal places argument of ROUND function must be an integer constant in "},
        {"ROUND(Price TO 1.5) = 1", "Decimal places argument of ROUND function must be an integer constant in "},
        {"ROUND(Price TO 33) = 1",
         "Decimal places argument of ROUND function must be an integer constant between 0 and 32 in "},
        {"TEXTSEARCH(1 IN Notes)", "Type mismatch between TEXTSEARCH function and search text function argument in "},
        {"TEXTSEARCH(Name IN Notes)", "TEXTSEARCH search text function argument must be a string constant in "},
        {"TEXTSEARCH('a' IN 'b')", "TEXTSEARCH function column argument must be a valid column name in "},
        {"TEXTSEARCH('a' IN Qty)", "Type mismatch between TEXTSEARCH function and column function argument in "},
        {"TEXTOCCURS(1 IN Notes) = 1",
         "Type mismatch between TEXTOCCURS function and search text function argument in "},
        {"TEXTOCCURS(Name IN Notes) = 1", "TEXTOCCURS search text function argument must be a string constant in "},
        {"TEXTOCCURS('a' IN 'b') = 1", "TEXTOCCURS function column argument must be a valid column name in "},
        {"TEXTOCCURS('a' IN Qty) = 1", "Type mismatch between TEXTOCCURS function and column function argument in "},
        {"LASTAUTOINC(1) = 1", "Type mismatch between LASTAUTOINC function and table name function argument in "},
        {"LASTAUTOINC(Name) = 1", "LASTAUTOINC table name function argument must be a string constant in "},
        {"IDENT_CURRENT(1) = 1", "Type mismatch between IDENT_CURRENT function and table name function argument in "},
        {"IDENT_CURRENT(Name) = 1", "IDENT_CURRENT table name function argument must be a string constant in "},
        {"Qty LIKE 'a'", "Type mismatch between LIKE operator and expression 'Qty' in "},
        {"Name LIKE 5", "Type mismatch between LIKE operator and expression '5' in "},
        {"Name NOT LIKE 5", "Type mismatch between NOT LIKE operator and expression '5' in "},
        {"Qty IN (1, 'a')", "Type mismatch between IN operator and expression 'a' in "},
        {"Qty NOT IN ('a')", "Type mismatch between NOT IN operator and expression 'a' in "},
        {"Qty BETWEEN 'a' AND 2", "Type mismatch between BETWEEN operator and expression 'a' in "},
        {"Qty NOT BETWEEN 1 AND 'b'", "Type mismatch between NOT BETWEEN operator and expression 'b' in "},
        {"Born IN ('2004-13-45')", "Date, time, or timestamp expression expected, instead found '2004-13-45' in "},
    };
    for (const MessageCase& c : cases) {
        // Set back to 0 for each case, so a code left by the case before cannot satisfy the check
        // below.
        int code = 0;
        // For 'NOT Name' the whole text is "Type mismatch between 'NOT' operator and 'Name' in
        // filter expression". The comparison is exact, so a change of wording, quotes or spacing
        // in the checker needs the same change in the table.
        EXPECT_EQ(FilterError(c.Text, &code), std::string(c.Message) + "filter expression") << c.Text;
        EXPECT_EQ(code, 10051) << c.Text;
    }
}

TEST(TarnBaseEvalChecker, NullArgumentsOfResultFunctions)
{
    // These messages carry the context name in the middle, so the whole text is written out and
    // not built from a table entry.
    EXPECT_EQ(FilterError("COALESCE(NULL) = 1"),
              "At least one of the COALESCE expression arguments in filter expression must be a non-NULL value");
    EXPECT_EQ(FilterError("IF(Active THEN NULL ELSE NULL) = 1"),
              "At least one of the IF expression arguments in filter expression must be a non-NULL value");
    // The typed Qty does not help here: it is the tested argument, and the two possible results
    // are both NULL, which leaves the function without a type.
    EXPECT_EQ(FilterError("IFNULL(Qty, NULL, NULL) = 1"),
              "At least one of the IFNULL expression arguments in filter expression must be a non-NULL value");
    // NULL is accepted after a typed argument only.
    EXPECT_EQ(FilterError("COALESCE(Qty, NULL) = 1"), "");
    // The result takes its type from Qty in the THEN branch, and the NULL that follows is
    // accepted.
    EXPECT_EQ(FilterError("IF(Active THEN Qty ELSE NULL) = 1"), "");
}

// These expressions are evaluated as SQL, so the same checker must report the context and code of
// that caller. 'Missing + 1' shows it best: its message has the wording of 'Nope = 1' in the
// filter test, but ends in 'source columns' and comes with 11949 in place of 10051.
TEST(TarnBaseEvalChecker, SqlMessagesCarryTheirCodeAndContext)
{
    // Each message opens with the aggregate's own name. MIN and MAX are held to the same kinds of
    // argument as SUM and AVG, so a boolean column such as Active is refused too.
    const MessageCase cases[] = {
        {"SUM(Name)", "SUM aggregate function must contain a numeric, date, time, or timestamp expression in "},
        {"RUNSUM(Notes)", "RUNSUM aggregate function must contain a numeric, date, time, or timestamp expression in "},
        {"MIN(Active)", "MIN aggregate function must contain a numeric, date, time, or timestamp expression in "},
        {"MAX(City)", "MAX aggregate function must contain a numeric, date, time, or timestamp expression in "},
        {"AVG(Name)", "AVG aggregate function must contain a numeric, date, time, or timestamp expression in "},
        {"Missing + 1", "Invalid column name 'Missing' or table correlation name '' specified in "},
    };
    for (const MessageCase& c : cases) {
        int code = 0;
        EXPECT_EQ(EngineErrorText([&] { EvaluateText(ItemsTable(), c.Text); }, &code),
                  std::string(c.Message) + "source columns")
            << c.Text;
        EXPECT_EQ(code, 11949) << c.Text;
    }
    // COUNT takes the string column that SUM and AVG refuse above, so the argument check must not
    // cover every aggregate.
    EXPECT_EQ(EngineErrorText([] { EvaluateText(ItemsTable(), "COUNT(Name)"); }), "");
}

// Each block builds its own FakeStatement, so a setting made for one error cannot reach the next.
// The first two blocks change one setting each to bring out one error; the last keeps the defaults
// so that the check gets as far as comparing types.
TEST(TarnBaseEvalChecker, SubSelectMessages)
{
    {
        FakeStatement statement;
        statement.SourceCursor = &ItemsTable();
        // Matches the two columns in the text below; the checker accepts a single column on the
        // right of IN. The two spaces in the expected message are part of the text compared.
        statement.SubQueryFieldCount = 2;
        EXPECT_EQ(EngineErrorText([&] { EvaluateSql(statement, "Qty IN (SELECT a, b FROM t)"); }),
                  "More than 1 column for sub-select  specified in WHERE or JOIN clause");
    }
    {
        FakeStatement statement;
        statement.SourceCursor = &ItemsTable();
        // Makes the binding of the sub-select fail. The message then has empty column and
        // correlation names, although the text does name a column.
        statement.SubQueryBindable = false;
        EXPECT_EQ(EngineErrorText([&] { EvaluateSql(statement, "Qty IN (SELECT a FROM t)"); }),
                  "Invalid column name '' or table correlation name '' specified in WHERE or JOIN clause");
    }
    {
        FakeStatement statement;
        statement.SourceCursor = &ItemsTable();
        // The sub-select is named by its 'SELECT' token in the place where a list element would
        // show its own text. The operator is named as written, so NOT IN here and IN in the next
        // check give different messages.
        EXPECT_EQ(EngineErrorText([&] { EvaluateSql(statement, "Name NOT IN (SELECT Id FROM t)"); }),
                  "Type mismatch between NOT IN operator and expression 'SELECT' in WHERE or JOIN clause");
        EXPECT_EQ(EngineErrorText([&] { EvaluateSql(statement, "Born IN (SELECT Id FROM t)"); }),
                  "Type mismatch between IN operator and expression 'SELECT' in WHERE or JOIN clause");
    }
}

// The declared type of a CAST is sized from its arguments; the check runs
// on the parsed node alone.
TEST(TarnBaseEvalChecker, DataTypeArguments)
{
    // An empty Message marks a type that must be accepted. Size, Scale and SubType are compared
    // only then, and Size and Scale only when the type is not a BLOB, so the zeros in the other
    // rows are fillers.
    struct Case {
        const char* Type;
        int32_t Size;
        uint8_t Scale;
        TEngineSubType SubType;
        const char* Message;
    };
    // Strings take one byte more than their length, so CHAR(10) gives 11 and VARCHAR(250) gives
    // 251, while BYTES(16) stays at 16. The length limits are tested from just outside: 0 and 251
    // are both refused. DECIMAL(10, 2) keeps 2 as its Scale, and 5 is over the limit of 4. For a
    // BLOB the second argument picks the SubType: 1 is memo, 2 binary and 7 typed binary, while 4
    // is refused.
    const Case cases[] = {
        {"CHAR(10)", 11, 0, TEngineSubType::estNone, ""},
        {"VARCHAR(250)", 251, 0, TEngineSubType::estNone, ""},
        {"CHAR('a')", 0, 0, TEngineSubType::estNone, "Length argument must be an integer in "},
        {"CHAR(0)", 0, 0, TEngineSubType::estNone,
         "Length argument must be an integer greater than 0 and less than or equal to 250 in "},
        {"CHAR(251)", 0, 0, TEngineSubType::estNone,
         "Length argument must be an integer greater than 0 and less than or equal to 250 in "},
        {"BYTES(16)", 16, 0, TEngineSubType::estNone, ""},
        {"BYTES(300)", 0, 0, TEngineSubType::estNone,
         "Length argument must be an integer greater than 0 and less than or equal to 250 in "},
        {"DATE", 4, 0, TEngineSubType::estNone, ""},
        {"BOOLEAN", 2, 0, TEngineSubType::estNone, ""},
        {"TIMESTAMP", 8, 0, TEngineSubType::estNone, ""},
        {"LARGEINT", 8, 0, TEngineSubType::estNone, ""},
        {"WORD", 2, 0, TEngineSubType::estNone, ""},
        {"DECIMAL(10, 2)", 34, 2, TEngineSubType::estNone, ""},
        {"DECIMAL(10, 'a')", 0, 0, TEngineSubType::estNone, "Scale argument must be an integer in "},
        {"DECIMAL(10, 5)", 0, 0, TEngineSubType::estNone,
         "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 for the BCD "
         "data type "},
        {"BLOB(1, 1)", 0, 0, TEngineSubType::estMemo, ""},
        {"BLOB(1, 2)", 0, 0, TEngineSubType::estBinary, ""},
        {"BLOB(1, 7)", 0, 0, TEngineSubType::estTypedBinary, ""},
        {"BLOB('a', 1)", 0, 0, TEngineSubType::estNone, "First BLOB type argument must be an integer in "},
        {"BLOB(1, 'a')", 0, 0, TEngineSubType::estNone, "BLOB type argument must be an integer in "},
        {"BLOB(1, 4)", 0, 0, TEngineSubType::estNone,
         "BLOB type argument must be an integer with a value of 1,2,3,5, or 7 in "},
    };
    for (const Case& c : cases) {
        TExpressionParser parser;
        // Set before any text is parsed, so an error from the parser itself would carry the same
        // code and context as one from the check.
        parser.ErrorCode = 11949;
        parser.ContextName = "column definition";
        // The type is wrapped in a CAST so that the expression parser reads it: CHAR(10) becomes
        // 'CAST(NULL AS CHAR(10))'. The NULL is only there to complete the syntax and is taken out
        // again below.
        parser.SetText(std::string("CAST(NULL AS ") + c.Type + ")");
        parser.NextToken();
        TExpTreePtr node(parser.ParseExpression(0));
        // The CAST expression is not part of a column definition.
        TExpToken* expression = node->Arguments[0];
        // Emptying the slot takes the expression away from the tree, so node no longer frees it
        // and this test must do so itself. The slot stays in place, which leaves the type's own
        // arguments at their positions.
        node->Arguments[0] = nullptr;
        // The check works on the node in place: an accepted type leaves its size, scale and
        // subtype there, and the comparisons below read them.
        const std::string message = EngineErrorText(
            [&] { CheckDataTypeArguments(TCheckContext{11949, "", "", "column definition"}, node.get()); });
        // EngineErrorText hands the error back as text, so this line is reached whether or not the
        // type was refused. It must run before the continue below, or the refused cases would leak
        // the expression.
        FreeExpressionTree(expression);
        // A refused type has only its message compared, since what the node holds after an error
        // is not part of the expectation.
        if (*c.Message) {
            EXPECT_EQ(message, std::string(c.Message) + "column definition") << c.Type;
            continue;
        }
        EXPECT_EQ(message, "") << c.Type;
        EXPECT_EQ(node->SubType, c.SubType) << c.Type;
        // A BLOB is judged by its SubType alone, which has been compared just above.
        if (node->DataType != TEngineDataType::edtBlob) {
            EXPECT_EQ(node->Size, c.Size) << c.Type;
            EXPECT_EQ(node->Scale, c.Scale) << c.Type;
        }
    }
}

} // namespace
} // namespace tarn::test::eval
