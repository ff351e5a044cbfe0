// The rewrites the checker and the filter preparation make, seen in the
// trees they leave, and the evaluation rules that decide what is read and
// when: short-circuits, COALESCE, IN lists, NULL text results.
#include "tests/isam/tarn_base_eval/EvalTestSupport.h"

#include "isam/base/Evaluator.h"
#include "isam/base/FilterPrepare.h"
#include "isam/base/TreeQueries.h"
#include "isam/base/ValueStorage.h"

#include <gtest/gtest.h>

namespace tarn::test::eval {
namespace {

using enum TExpTokenKind;
using enum TExpOperator;
using enum TEngineDataType;

// Stops after parsing: no checker runs, so names are not bound to fields and node types are not
// settled. The parser has to be moved to the first token with NextToken before ParseExpression can
// start. The caller owns the tree.
TExpTreePtr ParseOnly(const std::string& text, TExpParseFlags flags = pxPredicates)
{
    TExpressionParser parser;
    parser.ErrorCode = 11949;
    parser.ContextName = "WHERE or JOIN clause";
    parser.SetText(text);
    parser.NextToken();
    return TExpTreePtr(parser.ParseExpression(flags));
}

// Checks against the same cursor and binder as CheckedFilter but passes false for the first of the
// two closing flags, where CheckedFilter passes true. The Boolean rewrite test below rests on that
// difference.
TExpTreePtr CheckedSql(const std::string& text)
{
    TExpTreePtr tree = ParseOnly(text);
    CheckExpressionTypes(TCheckContext{11949, "", "", "WHERE or JOIN clause"}, tree.get(), nullptr, &ItemsTable(),
                         CursorBindFilterColumn, false, true);
    return tree;
}

// Builds a second tree with its own owner and only borrows the checked one, so both have to be
// kept and freed separately and one checked tree can be prepared again with other flags.
TExpTreePtr Prepared(const TExpToken* tree, bool caseInsensitive = false, bool noPartialCompare = false)
{
    return TExpTreePtr(PrepareFilterTree(tree, &ItemsTable(), CursorGetFilterColumnValue, 0, 0, caseInsensitive,
                                         noPartialCompare));
}

// Accepts only the exact shape column = True, with True held as a two-byte 1. The kind is tested
// first because Left and Right are followed without a null test. The Parent check catches a
// rewrite that moves the column under a new node but leaves its back link pointing at the old
// place.
bool IsBareTrueComparison(const TExpToken* node, const char* column)
{
    return node->Kind == xkBinary && node->Operator == xoEqual && node->Left->Kind == xkColumn &&
           node->Left->ColumnName == column && node->Left->Parent == node && node->Right->Kind == xkConstant &&
           node->Right->DataType == edtBoolean && ReadNodeValue<int16_t>(*node->Right) == 1;
}

TEST(TarnBaseEvalRewrites, BooleanColumnsBecomeEqualsTrueOnlyInFilters)
{
    // The root is the hard case: CheckedFilter gives the checker a plain pointer, so the
    // comparison has to appear in the root node itself and the column has to move below it. The
    // root must still have no parent afterwards.
    TExpTreePtr bare(CheckedFilter(ItemsTable(), "Active"));
    EXPECT_TRUE(IsBareTrueComparison(bare.get(), "Active"));
    EXPECT_EQ(bare->Parent, nullptr);

    TExpTreePtr negated(CheckedFilter(ItemsTable(), "NOT Active"));
    EXPECT_TRUE(IsBareTrueComparison(negated->Left, "Active"));
    EXPECT_EQ(negated->Left->Parent, negated.get());

    // AND binds tighter than OR, so the tree is (Active AND Qty > 1) OR Active. Left->Left is the
    // first Active and Right is the second; both stand where a condition is expected and both are
    // rewritten.
    TExpTreePtr joined(CheckedFilter(ItemsTable(), "Active AND Qty > 1 OR Active"));
    EXPECT_TRUE(IsBareTrueComparison(joined->Left->Left, "Active"));
    EXPECT_TRUE(IsBareTrueComparison(joined->Right, "Active"));

    // A text search is a condition in its own right too, so it ends up as the left operand of an
    // equality rather than staying the root.
    TExpTreePtr search(CheckedFilter(ItemsTable(), "TEXTSEARCH('pie' IN Notes)"));
    EXPECT_EQ(search->Operator, xoEqual);
    EXPECT_EQ(search->Left->Operator, xoTextSearch);

    // Under a comparison the column is already an operand of one.
    TExpTreePtr compared(CheckedFilter(ItemsTable(), "Active = False"));
    EXPECT_EQ(compared->Left->Kind, xkColumn);
    EXPECT_EQ(compared->Right->Kind, xkConstant);

    // With the filter flag off the same texts keep their bare column, both as the root and under
    // NOT.
    TExpTreePtr sql = CheckedSql("Active");
    EXPECT_EQ(sql->Kind, xkColumn);
    TExpTreePtr sqlNot = CheckedSql("NOT Active");
    EXPECT_EQ(sqlNot->Left->Kind, xkColumn);
}

TEST(TarnBaseEvalRewrites, StringConstantsRebindToColumns)
{
    // The left literal names a column of Items and turns into that column; FieldNo counts from 1,
    // so City, second in the field list, is 2. 'Rome' names no column and stays a constant.
    TExpTreePtr city(CheckedFilter(ItemsTable(), "'City' = 'Rome'"));
    EXPECT_EQ(city->Left->Kind, xkColumn);
    EXPECT_EQ(city->Left->BoundFromString, 1);
    EXPECT_EQ(city->Left->FieldNo, 2);
    EXPECT_EQ(city->Right->Kind, xkConstant);
    EXPECT_EQ(city->Right->ColumnName, "");

    // Here the other operand is a column already, and 'City' stays text although a column has that
    // name. The size of 5 is four letters plus the terminating zero.
    TExpTreePtr name(CheckedFilter(ItemsTable(), "Name = 'City'"));
    EXPECT_EQ(name->Right->Kind, xkConstant);
    EXPECT_EQ(name->Right->DataType, edtString);
    EXPECT_EQ(name->Right->Size, 5);
    EXPECT_EQ(NodeText(*name->Right), "City");

    // Without a binder nothing is rebound; parameters never are.
    TExpTreePtr unbound = ParseOnly("'City' = 'Rome'");
    CheckExpressionTypes(TCheckContext{11949, "", "", "insert values"}, unbound.get(), nullptr, nullptr, nullptr,
                         false, false);
    EXPECT_EQ(unbound->Left->Kind, xkConstant);
    EXPECT_EQ(unbound->Left->ColumnName, "");

    // A column that came from a text keeps that text when no provider runs.
    EXPECT_EQ(EvaluateText(ItemsTable(), "UPPER('City')", -1), "str:'CITY'");
}

TEST(TarnBaseEvalRewrites, DateTextsAreConvertedOnceAtCheck)
{
    // The constant takes the type of the column it is compared with, inside the checked tree, so
    // evaluation finds a ready day number of four bytes and need not parse the text for each
    // record.
    TExpTreePtr date(CheckedFilter(ItemsTable(), "Born = '2004-03-07'"));
    EXPECT_EQ(date->Right->DataType, edtDate);
    EXPECT_EQ(date->Right->Size, 4);
    EXPECT_EQ(RenderValue(*date->Right), "date:2004-03-07");

    // Arguments[0] is the tested column and the list starts at Arguments[1]. The second text has
    // no time of day and still becomes a timestamp, because Stamp sets the type.
    TExpTreePtr list(CheckedFilter(ItemsTable(), "Stamp IN ('2004-03-07 12:00', '2005-01-01')"));
    EXPECT_EQ(RenderValue(*list->Arguments[1]), "stamp:2004-03-07 12:00");
    EXPECT_EQ(list->Arguments[2]->DataType, edtTimeStamp);

    // No column lends a type here. '10:30' under HOUR becomes a time, while the text holding both
    // a date and a time becomes a timestamp under YEAR.
    TExpTreePtr extract(CheckedFilter(ItemsTable(), "EXTRACT(HOUR FROM '10:30') = 10"));
    EXPECT_EQ(extract->Left->Arguments[0]->DataType, edtTime);
    TExpTreePtr stamp(CheckedFilter(ItemsTable(), "EXTRACT(YEAR FROM '2004-03-07 10:00') = 2004"));
    EXPECT_EQ(stamp->Left->Arguments[0]->DataType, edtTimeStamp);
}

TEST(TarnBaseEvalPrepare, PrefixComparisonsAndTheSourceTreeUntouched)
{
    TExpTreePtr checked(CheckedFilter(ItemsTable(), "Name = 'Smith*'"));
    // Compared with the checked tree at the very end, after it has been prepared twice.
    // Preparation that wrote into its source instead of a copy would show up there, and would also
    // spoil the second Prepared call.
    TExpTreePtr before(CopyExpressionTree(checked.get()));

    TExpTreePtr partial = Prepared(checked.get());
    // The asterisk is cut off and the remaining length becomes the number of characters to
    // compare: 'Smith*' leaves 5, and the text size is 6 with its terminating zero.
    EXPECT_EQ(partial->Kind, xkStringCompare);
    EXPECT_EQ(partial->CompareLength, 5);
    EXPECT_EQ(partial->CaseInsensitive, 0);
    EXPECT_EQ(NodeText(*partial->Right), "Smith");
    EXPECT_EQ(partial->Right->Size, 6);
    EXPECT_EQ(partial->Left->Parent, partial.get());

    // With partial compares turned off the asterisk is an ordinary character and stays in the
    // text. A CompareLength of 0 stands for comparing the whole text, not for comparing nothing.
    TExpTreePtr whole = Prepared(checked.get(), false, true);
    EXPECT_EQ(whole->Kind, xkStringCompare);
    EXPECT_EQ(whole->CompareLength, 0);
    EXPECT_EQ(NodeText(*whole->Right), "Smith*");

    // Without a wildcard an equality needs no special node and stays binary. Asking for case
    // insensitivity alone is enough to turn it into a string compare, again over the whole text.
    TExpTreePtr plain(CheckedFilter(ItemsTable(), "Name = 'Smith'"));
    EXPECT_EQ(Prepared(plain.get())->Kind, xkBinary);
    TExpTreePtr insensitive = Prepared(plain.get(), true);
    EXPECT_EQ(insensitive->Kind, xkStringCompare);
    EXPECT_EQ(insensitive->CaseInsensitive, 1);
    EXPECT_EQ(insensitive->CompareLength, 0);

    EXPECT_TRUE(ExpressionTreesEqual(checked.get(), before.get()));
}

TEST(TarnBaseEvalPrepare, LikeBecomesAPrefixCompareOnlyWhereItAnswersTheSame)
{
    // The node changes from a predicate with arguments to a compare with Left and Right, so the
    // argument list has to be empty afterwards. CaseInsensitive is 1 although Prepared was called
    // with false: LIKE brings that rule with it.
    TExpTreePtr like(CheckedFilter(ItemsTable(), "Name LIKE 'abc%'"));
    TExpTreePtr prefix = Prepared(like.get());
    EXPECT_EQ(prefix->Kind, xkStringCompare);
    EXPECT_EQ(prefix->Operator, xoEqual);
    EXPECT_EQ(prefix->CompareLength, 3);
    EXPECT_EQ(prefix->CaseInsensitive, 1);
    EXPECT_TRUE(prefix->Arguments.empty());
    EXPECT_EQ(NodeText(*prefix->Right), "abc");

    // Two closing percent signs match the same texts as one, so both are cut and 2 characters
    // remain. The negation moves into the operator.
    TExpTreePtr notLike(CheckedFilter(ItemsTable(), "Name NOT LIKE 'ab%%'"));
    TExpTreePtr notPrefix = Prepared(notLike.get());
    EXPECT_EQ(notPrefix->Kind, xkStringCompare);
    EXPECT_EQ(notPrefix->Operator, xoNotEqual);
    EXPECT_EQ(notPrefix->CompareLength, 2);

    // Each of these breaks one condition of the rewrite: a percent sign inside the text, an
    // underscore, nothing before the percent sign, no percent sign at all, and a pattern that
    // differs from record to record.
    for (const char* text : {"Name LIKE 'a%c%'", "Name LIKE 'ab_%'", "Name LIKE '%'", "Name LIKE 'abc'",
                             "Name LIKE Name || '%'"}) {
        TExpTreePtr checked(CheckedFilter(ItemsTable(), text));
        EXPECT_EQ(Prepared(checked.get())->Kind, xkPredicate) << text;
    }
}

TEST(TarnBaseEvalPrepare, ColumnFreeOperandsFoldIntoTheOtherOperandsType)
{
    // AND groups to the left, so Left->Left is the Price comparison, Left->Right the UPPER one and
    // Right the IN list. 1 + 1 is whole-number arithmetic, yet it folds to a float because Price
    // is one.
    TExpTreePtr checked(CheckedFilter(ItemsTable(), "Price > 1 + 1 AND UPPER('x') = Name AND Qty IN (1 + 2, Qty)"));
    TExpTreePtr prepared = Prepared(checked.get());
    const TExpToken* price = prepared->Left->Left;
    EXPECT_EQ(price->Right->Kind, xkConstant);
    EXPECT_EQ(RenderValue(*price->Right), "float:2");
    // A comparison's left operand is prepared, not folded; its own
    // column-free arguments are.
    const TExpToken* upper = prepared->Left->Right->Left;
    EXPECT_EQ(upper->Kind, xkFunction);
    ASSERT_EQ(upper->Arguments.size(), 1u);
    EXPECT_EQ(upper->Arguments[0]->Kind, xkConstant);
    EXPECT_EQ(upper->Arguments[0]->Parent, upper);
    // List entries are folded one at a time: 1 + 2 becomes the constant 3, while the entry that
    // names a column has to wait for a record.
    const TExpToken* in = prepared->Right;
    EXPECT_EQ(RenderValue(*in->Arguments[1]), "int:3");
    EXPECT_EQ(in->Arguments[2]->Kind, xkColumn);
}

TEST(TarnBaseEvalPrepare, TrailingWildcardPatterns)
{
    // One or two asterisks at the end are accepted, a third or one further forward is not. An
    // asterisk alone counts as a trailing wildcard, whereas LIKE '%' above is left a predicate.
    const std::pair<const char*, bool> cases[] = {{"ab*", true},  {"ab**", true}, {"*", true},    {"a*b*", false},
                                                  {"ab***", false}, {"", false},  {"abc", false}, {"*ab", false}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(IsTrailingWildcardPattern(0, 0, text, "*"), expected) << text;
}

// Whole-number targets keep only the low bits that fit: 70000 - 65536 = 4464 in 16 bits, and
// 4294967297 is 2^32 + 1 and leaves 1. Fractions are cut toward zero, so -2.9 gives -2. A date
// target drops the time of day, and a timestamp target adds midnight.
TEST(TarnBaseEvalPrepare, ConstantOperandConversions)
{
    struct Case {
        TEngineDataType Target;
        // Matters for the edtBCD targets, where it sets the decimals that are kept: 1.23456 at
        // scale 2 gives 1.23. The other rows pass 0.
        uint8_t TargetScale;
        const char* Source; // an expression without columns
        const char* Expected;
    };
    const Case cases[] = {
        {edtSmallInt, 0, "70000", "int:4464"},   {edtWord, 0, "-1", "int:65535"},
        {edtSmallInt, 0, "-2.9", "int:-2"},      {edtInteger, 0, "-2.7", "int:-2"},
        {edtInteger, 0, "4294967297", "int:1"},  {edtLargeInt, 0, "-7.9", "int:-7"},
        {edtFloat, 0, "3", "float:3"},           {edtBCD, 2, "1.23456", "bcd:1.23"},
        {edtBCD, 4, "7", "bcd:7"},               {edtFloat, 0, "CAST(2.5 AS DECIMAL(10, 2))", "float:2.5"},
        {edtInteger, 0, "CAST(-2.75 AS DECIMAL(10, 2))", "int:-2"},
        {edtTimeStamp, 0, "CAST('2004-03-07' AS DATE)", "stamp:2004-03-07 00:00"},
        {edtDate, 0, "CAST('2004-03-07 23:00' AS TIMESTAMP)", "date:2004-03-07"},
        {edtInteger, 0, "'12'", "str:'12'"},     {edtInteger, 0, "NULL", "NULL"},
    };
    for (const Case& c : cases) {
        TExpTreePtr operand = CheckedSql(c.Source);
        // Only the type, size and scale of the other operand are filled in, since they describe
        // the target of the conversion. The BCD size of 34 is the one the Amount field of Items
        // uses.
        TExpToken other;
        other.DataType = c.Target;
        other.SetValueSize(c.Target == edtBCD ? 34 : 8);
        other.Scale = c.TargetScale;
        // Owner and provider are null, which works only because none of the sources names a
        // column.
        TExpResultPtr folded(EvaluateConstantOperand(other, *operand, nullptr, nullptr, TLanguageId{0}, TSortId{0}));
        EXPECT_EQ(RenderValue(*folded), c.Expected) << c.Source;
        // A text such as '12' is handed back as text even against an integer, and a NULL has no
        // value to convert, so the target type is checked for the remaining rows only.
        if (!folded->IsNull && folded->DataType != edtString) {
            EXPECT_EQ(folded->DataType, c.Target) << c.Source;
        }
    }
}

TEST(TarnBaseEvalOrder, RightOperandFirstAndShortCircuits)
{
    FakeCursor& items = ItemsTable();
    // Record 0 holds Qty 10, Price 2.5, Small -5 and Big 5000000000. In the first row 2.5 > 1000
    // fails on the right, so the AND is settled and Qty is not read. In the last row Qty lies
    // below the lower bound Big, so Small is not read.
    const struct {
        const char* Text;
        // The exact sequence of reads, not a set: the cursor logs a name for every read, so a
        // column fetched twice would appear twice and fail the row.
        std::vector<std::string> Read;
        bool Passes;
    } cases[] = {
        {"Qty = 10 AND Price > 1000", {"Price"}, false},
        {"Qty = 10 OR Price > 0", {"Price"}, true},
        {"Qty = 10 AND Price > 0", {"Price", "Qty"}, true},
        {"Qty = 11 OR Price > 1000", {"Price", "Qty"}, false},
        {"COALESCE(Name, City) = 'Smith'", {"Name"}, true},
        {"Qty IN (10, Price, Small)", {"Qty"}, true},
        {"Qty IN (Small, 10, Price)", {"Qty", "Small"}, true},
        {"Qty BETWEEN Small AND Big", {"Qty", "Small", "Big"}, true},
        {"Qty BETWEEN Big AND Small", {"Qty", "Big"}, false},
    };
    for (const auto& c : cases) {
        TExpTreePtr checked(CheckedFilter(items, c.Text));
        TExpTreePtr prepared = Prepared(checked.get());
        // ItemsTable hands out one shared cursor, so the log is emptied right before the
        // evaluation to hold its reads alone. Calling ItemsTable() again before the comparison
        // below would wipe it.
        items.ColumnsRead.clear();
        TExpResultPtr result(EvaluateExpression(prepared.get(), &items.Records[0], &items, CursorGetFilterColumnValue,
                                                TLanguageId{0}, TSortId{0}));
        EXPECT_EQ(items.ColumnsRead, c.Read) << c.Text;
        EXPECT_EQ(ReadNodeValue<int16_t>(*result), c.Passes ? 1 : 0) << c.Text;
        // The result is a constant without operands, independent of the prepared tree, even where
        // the root was an AND or an OR.
        EXPECT_EQ(result->Kind, xkConstant);
        EXPECT_EQ(result->Left, nullptr);
    }
}

TEST(TarnBaseEvalOrder, CoalesceSizesAndNulls)
{
    // 51 is the 50 characters of the first cast plus the terminating zero; the shorter casts after
    // it do not shrink the result.
    TExpTreePtr sized = CheckedSql(
        "COALESCE(CAST(Name AS CHAR(50)), CAST(Name AS CHAR(10)), CAST(City AS CHAR(20))) = 'x'");
    EXPECT_EQ(sized->Left->Size, 51);
    EXPECT_EQ(sized->Left->DataType, edtString);
    // Record 2 has neither Qty nor Small, so the literal is reached. Record 1 has a Qty of 0,
    // which is a value and not a NULL, and so ends the search at once.
    EXPECT_EQ(EvaluateText(ItemsTable(), "COALESCE(Qty, Small, 5)", 2), "int:5");
    EXPECT_EQ(EvaluateText(ItemsTable(), "COALESCE(Qty, Small, 5)", 1), "int:0");
    EXPECT_EQ(EvaluateText(ItemsTable(), "COALESCE(Name, NULL)", 4), "NULL");
    EXPECT_EQ(EvaluateText(ItemsTable(), "COALESCE(Name, City)", 4), "str:'rome'");
    EXPECT_EQ(EvaluateText(ItemsTable(), "COALESCE(Small, Qty)", 4), "int:-32768");
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Days of the week run from Monday
// as 1 to Sunday as 7: 2004-03-07 is a Sunday. 2005-01-01 still belongs to week 53 of the year
// before.
TEST(TarnBaseEvalValues, FunctionResults)
{
    // A text function that is left with no characters answers NULL: SUBSTRING from 5 in a text of
    // three, or TRIM taking away every 'x'. OCCURS goes on behind each match, so 'aa' is found
    // twice in 'aaaa', not three times. ABS of -32768 stays negative, because 16 bits have no
    // 32768.
    const struct {
        const char* Text;
        // Index into the records, counted from 0. With -1 there is neither a record nor a
        // provider, so those rows have to do without columns.
        int Record;
        // The prefix pins the result type as well as the value: ROUND of a float stays a float,
        // and ROUND of a DECIMAL stays BCD.
        const char* Expected;
    } cases[] = {
        {"SUBSTRING('abc' FROM 5)", -1, "NULL"},
        {"SUBSTRING('abc' FROM 2)", -1, "str:'bc'"},
        {"SUBSTRING('abc' FROM -4 FOR 2)", -1, "str:'ab'"},
        {"SUBSTRING('abc' FROM 2 FOR -1)", -1, "NULL"},
        {"TRIM(BOTH 'x' FROM 'xxx')", -1, "NULL"},
        {"TRIM(BOTH 'x' FROM 'xaxx')", -1, "str:'a'"},
        {"ROUND(2.5)", -1, "float:3"},
        {"ROUND(-2.5)", -1, "float:-3"},
        {"ROUND(2.345 TO 2)", -1, "float:2.35"},
        {"ROUND(CAST(2.5 AS DECIMAL(10,2)))", -1, "bcd:3"},
        {"ABS(-7)", -1, "int:7"},
        {"ABS(Small)", 4, "int:-32768"},
        {"ABS(Units)", 3, "int:65535"},
        {"ABS(Big)", 1, "int:1"},
        {"EXTRACT(DAYOFWEEK FROM Born)", 0, "int:7"},
        {"EXTRACT(DAYOFWEEK FROM Born)", 5, "int:1"},
        {"EXTRACT(WEEK FROM '2005-01-01')", -1, "int:53"},
        {"EXTRACT(HOUR FROM '10:30')", -1, "int:10"},
        {"EXTRACT(YEAR FROM '2004-03-07 10:00')", -1, "int:2004"},
        {"EXTRACT(SECOND FROM At)", 5, "int:4"},
        {"EXTRACT(MONTH FROM Born)", 2, "NULL"},
        {"UPPER(Notes)", 0, "memo:'RED APPLE PIE'"},
        {"LOWER(Name)", 4, "NULL"},
        {"LENGTH(Name)", 4, "NULL"},
        {"LENGTH('')", -1, "NULL"},
        {"POS('pie' IN Notes)", 0, "int:11"},
        {"POS('a' IN Notes)", 2, "NULL"},
        {"OCCURS('an' IN 'banana')", -1, "int:2"},
        {"OCCURS('aa' IN 'aaaa')", -1, "int:2"},
        {"REPLACE('a' WITH 'a' IN 'banana')", -1, "str:'banana'"},
        {"REPLACE('an' WITH 'AN' IN 'banana')", -1, "str:'bANANa'"},
        {"REPLACE('ana' WITH '' IN 'ana')", -1, "NULL"},
        {"Name || '-' || City", 0, "str:'Smith-Rome'"},
        {"CAST(Qty AS CHAR(5))", 0, "str:'10'"},
        {"CAST(Name AS CHAR(2))", 0, "str:'Sm'"},
        {"CAST(NULL AS INTEGER)", -1, "NULL"},
        {"IF(Active THEN 'yes' ELSE 'no')", 0, "str:'yes'"},
        {"IF(Active THEN 'yes' ELSE 'no')", 1, "str:'no'"},
        {"IFNULL(Qty, 'none', 'some')", 2, "str:'none'"},
        {"IFNULL(Qty, 'none', 'some')", 0, "str:'some'"},
        {"SUM(Qty)", 0, "int:10"},
        {"AVG(Price)", 0, "float:2.5"},
        {"MIN(Born)", 0, "date:2004-03-07"},
        {"MAX(Amount)", 0, "bcd:12.34"},
        {"RUNSUM(Qty)", 2, "NULL"},
        {"COUNT(*)", 2, "int:1"},
        {"COUNT(Qty)", 2, "NULL"},
        {"COUNT(Name)", 0, "int:1"},
        {"TEXTOCCURS('apple' IN Notes)", 3, "int:2"},
        {"Qty / 0", 0, "NULL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EvaluateText(ItemsTable(), c.Text, c.Record), c.Expected) << c.Text << " @" << c.Record;
}

TEST(TarnBaseEvalValues, ColumnWithoutProviderIsAnInternalError)
{
    int code = 0;
    // Qty binds during the check; the record of -1 only takes away the provider, so the failure
    // comes from the evaluation. The code is the one EvaluateText puts in its check context.
    EXPECT_EQ(EngineErrorText([] { EvaluateText(ItemsTable(), "Qty + 1", -1); }, &code),
              "Internal error: Column 'Qty' specified illegally");
    EXPECT_EQ(code, 11949);
}

TEST(TarnBaseEvalSql, SubSelectsNarrowTheirQueryPerEvaluation)
{
    FakeStatement statement;
    statement.SourceCursor = &ItemsTable();
    // The sub-query answers with the number of these values that equal the outer Qty. Record 0 has
    // 10 and finds one, record 1 has 0 and finds none.
    statement.SubQueryValues = {10, 25, 25};
    EXPECT_EQ(EvaluateSql(statement, "Qty IN (SELECT Id FROM Other)", 0), "bool:1");
    // The cast holds because FakeStatement::CreateQuery makes no other kind of query. The newest
    // one is last, so it has to be picked up before the next EvaluateSql. One evaluation must have
    // applied exactly one condition, carrying the outer value 10.
    auto* query = static_cast<FakeSubQuery*>(statement.Queries.back().get());
    EXPECT_EQ(query->ConditionValues, std::vector<int32_t>{10});
    EXPECT_EQ(EvaluateSql(statement, "Qty IN (SELECT Id FROM Other)", 1), "bool:0");
    EXPECT_EQ(EvaluateSql(statement, "Qty NOT IN (SELECT Id FROM Other)", 1), "bool:1");
    // Record 3 has a Qty of 25, which is found twice; more than one match still counts as a plain
    // hit.
    EXPECT_EQ(EvaluateSql(statement, "Qty NOT IN (SELECT Id FROM Other)", 3), "bool:0");
    // Qty is NULL in record 2; the sub-query then finds no rows and IN answers False rather than
    // NULL.
    EXPECT_EQ(EvaluateSql(statement, "Qty IN (SELECT Id FROM Other)", 2), "bool:0");
}

TEST(TarnBaseEvalSql, AutoIncrementAndTextSearchThroughSourceTables)
{
    FakeStatement statement;
    statement.SourceCursor = &ItemsTable();
    // Only this name gets a number. 'parts' is missing from the map, so its table starts at 0,
    // which is what IDENT_CURRENT returns below.
    statement.AutoIncByTable["orders"] = 42;
    EXPECT_EQ(EvaluateSql(statement, "LASTAUTOINC('orders')", 0), "int:42");
    EXPECT_EQ(EvaluateSql(statement, "IDENT_CURRENT('parts')", 0), "int:0");
    ASSERT_EQ(statement.ExtraTables.size(), 2u);
    EXPECT_EQ(statement.ExtraTables[0]->Name, "orders");
    EXPECT_EQ(statement.ExtraTables[1]->Name, "parts");
    // The column is bound to no source table here, and a statement is no
    // cursor: there is nobody to ask.
    EXPECT_EQ(EvaluateSql(statement, "TEXTSEARCH('apple' IN Notes)", 0), "bool:0");
    EXPECT_EQ(EvaluateSql(statement, "TEXTOCCURS('apple' IN Notes)", 0), "int:0");
}

TEST(TarnBaseEvalTreeQueries, AnswersPerShape)
{
    const struct {
        const char* Text;
        // IsOr follows the effect of NOT, not the operator written: NOT (a AND b) holds when
        // either side fails and so counts as an OR, NOT (a OR b) does not, and a second NOT
        // cancels the first.
        bool HasColumn, HasAggregate, IsOr;
    } cases[] = {
        {"1 + 2", false, false, false},
        {"-Qty", true, false, false},
        {"UPPER('a') = 'A'", false, false, false},
        {"LENGTH(Name) > 1", true, false, false},
        {"SUM(Qty) + 1", true, true, false},
        {"COUNT(*)", true, true, false},
        {"ABS(MAX(Qty))", true, true, false},
        {"Qty = 1 OR Qty = 2", true, false, true},
        {"NOT (Qty = 1 OR Qty = 2)", true, false, false},
        {"NOT (Qty = 1 AND Qty = 2)", true, false, true},
        {"NOT (NOT (Qty = 1 OR Qty = 2))", true, false, true},
        {"Qty BETWEEN 1 AND 2", true, false, false},
    };
    for (const auto& c : cases) {
        // The trees are queried straight from the parser, without binding. The two extra flags let
        // SUM, MAX and COUNT(*) through, and COUNT(*) counts as having a column.
        TExpTreePtr tree = ParseOnly(c.Text, pxPredicates | pxAggregates | pxAllColumns);
        EXPECT_EQ(ExpressionHasColumn(tree.get()), c.HasColumn) << c.Text;
        EXPECT_EQ(ExpressionHasAggregate(tree.get()), c.HasAggregate) << c.Text;
        EXPECT_EQ(IsOrExpression(tree.get()), c.IsOr) << c.Text;
    }

    TExpTreePtr checked(CheckedFilter(ItemsTable(), "NOT (Qty = 1 AND Name = 'a') OR Price > 1"));
    // Left is the NOT, below it the AND, and below that its first comparison. The AND in between
    // must not hide the NOT from the search.
    const TExpToken* inner = checked->Left->Left->Left; // Qty = 1 under the NOT
    EXPECT_TRUE(HasNotAncestor(inner));
    EXPECT_FALSE(HasNotAncestor(checked->Right));
    EXPECT_FALSE(HasNotAncestor(nullptr));
    EXPECT_FALSE(HasNotAncestor(checked->Right->Left)); // a column
}

} // namespace
} // namespace tarn::test::eval
