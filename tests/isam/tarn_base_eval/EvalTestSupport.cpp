// The doubles and shortcuts of the evaluation tests.
#include "tests/isam/tarn_base_eval/EvalTestSupport.h"

#include "isam/base/Evaluator.h"
#include "isam/base/FilterPrepare.h"
#include "isam/base/Rounding.h"
#include "isam/base/ValueStorage.h"
#include "isam/base/ValueText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tarn::test::eval {

using enum TEngineDataType;

namespace {

// Copies the value in the machine's own byte order, the form in which the engine reads it back
// from a node. The result is a filled cell, even for a value of 0, and its length is the size of
// T.
template <typename T>
FakeCell Bytes(T value)
{
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Splits at anything that is not a letter or a digit and turns the words to upper case, which
// makes the text searches below ignore case and punctuation. The length is passed in, so no
// terminating zero is needed.
std::vector<std::string> Words(const char* text, size_t length)
{
    std::vector<std::string> words;
    std::string word;
    // Runs one step past the end, where a blank is supplied instead of reading the text. That
    // blank closes the last word: without it 'red pie' would yield only RED.
    for (size_t i = 0; i <= length; ++i) {
        const char c = i < length ? text[i] : ' ';
        // The cast is needed because the character functions are undefined for negative values,
        // which a plain char can hold.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// Cells are matched to fields by position alone, so each record lists its 13 cells in the order of
// Fields. Inserting a field in the middle means changing the records and the field numbers that
// tests expect.
FakeCursor BuildItems()
{
    FakeCursor items;
    // Text sizes include the terminating zero, so 21 leaves room for 20 characters. The last
    // number is the scale, which only Amount uses.
    items.Fields = {
        {"Name", edtString, TEngineSubType::estNone, 21, 0},
        {"City", edtString, TEngineSubType::estNone, 21, 0},
        {"Active", edtBoolean, TEngineSubType::estNone, 2, 0},
        {"Qty", edtInteger, TEngineSubType::estNone, 4, 0},
        {"Price", edtFloat, TEngineSubType::estNone, 8, 0},
        {"Amount", edtBCD, TEngineSubType::estNone, 34, 2},
        {"Born", edtDate, TEngineSubType::estNone, 4, 0},
        {"At", edtTime, TEngineSubType::estNone, 4, 0},
        {"Stamp", edtTimeStamp, TEngineSubType::estNone, 8, 0},
        {"Notes", edtBlob, TEngineSubType::estMemo, 1, 0},
        {"Small", edtSmallInt, TEngineSubType::estNone, 2, 0},
        {"Big", edtLargeInt, TEngineSubType::estNone, 8, 0},
        {"Units", edtWord, TEngineSubType::estNone, 2, 0},
    };
    const FakeCell null;
    // Tests address these records by index and expect their exact values, so new ones belong at
    // the end. They cover mostly NULL (index 2), a NULL name (index 4), names and cities that
    // differ only in case, an underscore in 'ab_c', a City whose text is a column name, and the
    // lowest 16-bit number.
    items.Records = {
        {TextCell("Smith"), TextCell("Rome"), BoolCell(true), IntCell(10), FloatCell(2.5), BcdCell("12.34", 2),
         DateCell("2004-03-07"), TimeCell("10:30"), StampCell("2005-01-01 08:15:30"), TextCell("red apple pie"),
         SmallCell(-5), LargeCell(5000000000), WordCell(7)},
        {TextCell("smithers"), TextCell("Paris"), BoolCell(false), IntCell(0), FloatCell(-2.5), BcdCell("-3.5", 2),
         DateCell("2005-01-01"), TimeCell("23:59:59"), StampCell("2004-02-29 00:00"), TextCell("green pear"),
         SmallCell(3), LargeCell(-1), WordCell(0)},
        {TextCell("Jones"), TextCell("City"), null, null, FloatCell(100.125), null, null, null, null, null, null, null,
         null},
        {TextCell("ab_c"), TextCell("Rome"), BoolCell(true), IntCell(25), FloatCell(0.0), BcdCell("100", 2),
         DateCell("2004-12-31"), TimeCell("00:00"), StampCell("2004-12-31 23:59:59"), TextCell("apple apple tart"),
         SmallCell(0), LargeCell(7), WordCell(65535)},
        {null, TextCell("rome"), BoolCell(false), IntCell(7), FloatCell(3.75), BcdCell("0.5", 2),
         DateCell("2004-03-07"), TimeCell("12:00"), StampCell("2004-03-07 12:00"), TextCell("Pear"),
         SmallCell(-32768), LargeCell(9000000000000000000), WordCell(1)},
        {TextCell("abc"), null, BoolCell(true), IntCell(-3), FloatCell(2.4999), BcdCell("99.99", 2),
         DateCell("2004-03-08"), TimeCell("06:05:04"), StampCell("2004-03-08 06:05:04"), TextCell("APPLE"),
         SmallCell(100), LargeCell(42), WordCell(2)},
    };
    return items;
}

// The cast relies on EvaluateSql passing a FakeStatement as the owner. A statement without a
// source cursor binds nothing and answers false instead of failing.
bool StatementBinder(TExpressionOwner* owner, TExpToken& node)
{
    auto* statement = static_cast<FakeStatement*>(owner);
    return statement->SourceCursor && statement->SourceCursor->BindFilterColumn(node);
}

// Does not test SourceCursor, because EvaluateSql passes this provider only when it has a row, and
// a row exists only with a source cursor.
void StatementProvider(TExpressionOwner* owner, const void* record, TExpToken& node)
{
    static_cast<FakeStatement*>(owner)->SourceCursor->GetFilterColumnValue(record, node);
}

} // namespace

// The closing zero is stored with the text because GetFilterColumnValue finds the length with
// strlen and RecordLabel reads the cell as a C string.
FakeCell TextCell(const std::string& text)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}
// The parameter type of these helpers decides how many bytes a cell gets. It has to agree with the
// field's type, since the cursor copies the bytes unchanged and takes the size from the field.
FakeCell IntCell(int32_t value) { return Bytes(value); }
FakeCell SmallCell(int16_t value) { return Bytes(value); }
FakeCell WordCell(uint16_t value) { return Bytes(value); }
FakeCell LargeCell(int64_t value) { return Bytes(value); }
FakeCell FloatCell(double value) { return Bytes(value); }
// Booleans take two bytes in a record, as the Active field's size of 2 and the int16_t reads of
// results require.
FakeCell BoolCell(bool value) { return Bytes<int16_t>(value ? 1 : 0); }
// The text becomes a currency value first and is then packed at the given scale, which should be
// the scale of the field, 2 for Amount.
FakeCell BcdCell(const std::string& decimalText, uint8_t scale)
{
    return Bytes(CurrencyToBcd(scale, ParseCurrencyText(decimalText)));
}
// The width of the cell follows from what the conversion returns; dates and times are read back as
// four-byte numbers, a day number and the milliseconds of the day.
FakeCell DateCell(const std::string& isoDate) { return Bytes(DateTimeToDayNumber(ParseDateText(isoDate))); }
FakeCell TimeCell(const std::string& time) { return Bytes(DateTimeToMSecsOfDay(ParseTimeText(time))); }
// A timestamp is one count of milliseconds that covers date and time, read back as a double when
// it is rendered.
FakeCell StampCell(const std::string& timestamp)
{
    return Bytes(DateTimeToTimeStampMSecs(ParseTimestampText(timestamp)));
}

// Each search word must occur as a whole word, in whatever order: 'pie red' matches 'red apple
// pie', 'app' does not. A search without words matches any text. The first parameter is ignored.
bool FakeCursor::MatchText(uint16_t, const char* search, size_t searchLength, const char* text, size_t textLength)
{
    const std::vector<std::string> words = Words(text, textLength);
    for (const std::string& word : Words(search, searchLength))
        if (std::find(words.begin(), words.end(), word) == words.end())
            return false;
    return true;
}

// Adds up the hits of the single search words, so in 'apple apple tart' the search 'apple' counts
// 2 and 'apple tart' counts 3. Without search words the count is 0.
int32_t FakeCursor::CountTextOccurrences(uint16_t, const char* search, size_t searchLength, const char* text,
                                         size_t textLength)
{
    const std::vector<std::string> words = Words(text, textLength);
    int32_t count = 0;
    for (const std::string& word : Words(search, searchLength))
        count += static_cast<int32_t>(std::count(words.begin(), words.end(), word));
    return count;
}

// Finds the field by name without regard to case and copies its description into the node, which
// later reads depend on. When no field matches, the node is left as it was, so the checker can
// still treat it as something else.
bool FakeCursor::BindFilterColumn(TExpToken& node)
{
    for (size_t i = 0; i < Fields.size(); ++i) {
        const FakeField& field = Fields[i];
        // The lengths are compared first because std::equal is given no end for the second name
        // and would run past it if that name were shorter.
        if (field.Name.size() != node.ColumnName.size() ||
            !std::equal(field.Name.begin(), field.Name.end(), node.ColumnName.begin(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
            }))
            continue;
        // Field numbers count from 1, and GetFilterColumnValue takes the 1 off again.
        node.FieldNo = static_cast<uint16_t>(i + 1);
        node.TableName.clear();
        node.DataType = field.Type;
        node.SubType = field.SubType;
        node.SetValueSize(field.Size);
        node.Scale = field.Scale;
        return true;
    }
    return false;
}

// The record has to point to one element of Records, a vector of cells. Bytes, NULL mark and size
// all go into the node itself, so the next record overwrites them.
void FakeCursor::GetFilterColumnValue(const void* record, TExpToken& node)
{
    const auto& cells = *static_cast<const std::vector<FakeCell>*>(record);
    ColumnsRead.push_back(node.ColumnName);
    // A node that was never bound and still has field number 0 turns into a huge index here, and
    // at() throws instead of reading beside the record.
    const FakeCell& cell = cells.at(node.FieldNo - 1);
    const FakeField& field = Fields.at(node.FieldNo - 1);
    node.IsNull = cell ? 0 : 1;
    // A NULL is delivered as zero bytes of the field's size, at least one, so that the strlen
    // below still finds an end.
    const std::vector<uint8_t> empty(static_cast<size_t>(std::max(field.Size, 1)), 0);
    const std::vector<uint8_t>& bytes = cell ? *cell : empty;
    node.SetBufferSize(static_cast<int32_t>(bytes.size()));
    // The same tree is evaluated for record after record; clearing first keeps the tail of a
    // longer earlier text from staying behind a shorter one.
    std::fill(node.Value.begin(), node.Value.end(), 0);
    std::copy(bytes.begin(), bytes.end(), node.Value.begin());
    const bool text = field.Type == edtString || field.Type == edtBlob;
    // Texts report their actual length plus the terminating zero, 6 for 'Smith' and not the 21 of
    // the field. Other types keep the field's fixed size.
    node.SetValueSize(text ? static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(node.Value.data())) + 1)
                           : field.Size);
}

// One cursor serves the whole test program and is built on the first call. Each call empties the
// read log, so fetch the reference once when the log matters. Changes to the records would carry
// over into later tests.
FakeCursor& ItemsTable()
{
    static FakeCursor items = BuildItems();
    items.ColumnsRead.clear();
    return items;
}

// A record without a name is shown by its position counted from 1, so index 4 becomes #5.
std::string RecordLabel(const FakeCursor& cursor, size_t index)
{
    const FakeCell& name = cursor.Records[index][0];
    return name ? std::string(reinterpret_cast<const char*>(name->data())) : "#" + std::to_string(index + 1);
}

// The caller takes ownership of the returned pointer. Until release() the smart pointer holds the
// tree, so an error thrown by the checker does not leak it. A root that is not Boolean marks the
// test as failed but the tree is still returned.
TExpToken* CheckedFilter(FakeCursor& cursor, const std::string& text)
{
    TExpressionParser parser;
    parser.ErrorCode = 10051;
    parser.ErrorTable = "Items";
    parser.ContextName = "filter expression";
    parser.SetText(text);
    parser.NextToken();
    TExpTreePtr tree(parser.ParseExpression(pxPredicates));
    const TCheckContext context{10051, "Stock", "Items", "filter expression"};
    CheckExpressionTypes(context, tree.get(), nullptr, &cursor, CursorBindFilterColumn, true, true);
    EXPECT_EQ(tree->DataType, edtBoolean) << text;
    return tree.release();
}

// Returns the labels of the matching records in table order, joined by commas, and an empty text
// when none match. The options let a test run one filter through the checked tree or the prepared
// one and compare the answers.
std::string PassingRecords(FakeCursor& cursor, const std::string& text, const FilterOptions& options)
{
    TExpTreePtr checked(CheckedFilter(cursor, text));
    TExpTreePtr prepared(options.Prepared ? PrepareFilterTree(checked.get(), &cursor, CursorGetFilterColumnValue,
                                                              options.Language, 0, options.CaseInsensitive,
                                                              options.NoPartialCompare)
                                          : nullptr);
    // Without preparation the checked tree itself is evaluated, which shows what the filter
    // answers before any rewriting for speed.
    const TExpToken* tree = prepared ? prepared.get() : checked.get();
    std::string passing;
    for (size_t i = 0; i < cursor.Records.size(); ++i) {
        TExpResultPtr result(EvaluateExpression(tree, &cursor.Records[i], &cursor, CursorGetFilterColumnValue,
                                                TLanguageId{options.Language}, TSortId{0}));
        if (NormalizeBoolean(ReadNodeValue<int16_t>(*result)) != 0)
            passing += (passing.empty() ? "" : ",") + RecordLabel(cursor, i);
    }
    return passing;
}

std::string RenderValue(const TExpToken& node)
{
    // Has to come before the switch: the value bytes of a NULL carry no meaning, and the type is
    // not shown for it.
    if (node.IsNull)
        return "NULL";
    switch (node.DataType) {
    case edtString: return "str:'" + NodeText(node) + "'";
    case edtBlob: return "memo:'" + NodeText(node) + "'";
    // The four whole-number types share one prefix, so a wrong width does not show in the text;
    // tests that care about it compare DataType as well.
    case edtSmallInt:
    case edtInteger:
    case edtLargeInt:
    case edtWord: return "int:" + std::to_string(ReadWholeNumber(node));
    case edtFloat: return "float:" + FloatToText(ReadNodeValue<double>(node));
    // Goes through a double, so trailing zeros of the scale disappear: 7 at scale 4 reads bcd:7.
    case edtBCD: return "bcd:" + FloatToText(ReadBcdCurrency(node).ToDouble());
    // Shows the stored number as it is, without NormalizeBoolean, so a True kept as anything but 1
    // would be noticed.
    case edtBoolean: return "bool:" + std::to_string(ReadNodeValue<int16_t>(node));
    case edtDate: return "date:" + DateToText(DayNumberToDateTime(ReadNodeValue<int32_t>(node)));
    case edtTime: return "time:" + TimeToText(MSecsOfDayToDateTime(ReadNodeValue<int32_t>(node)));
    case edtTimeStamp: {
        int32_t day = 0, msecs = 0;
        SplitTimeStamp(ReadNodeValue<double>(node), day, msecs);
        return "stamp:" + TimestampToText(JoinDateTime(day, msecs));
    }
    default: return "type" + std::to_string(static_cast<int>(node.DataType));
    }
}

// A negative record leaves out both the row and the provider. Columns are still bound during the
// check, so an expression that needs a column value fails only when it is evaluated. Aggregates
// are allowed and work on the single record.
std::string EvaluateText(FakeCursor& cursor, const std::string& text, int record)
{
    TExpressionParser parser;
    parser.ErrorCode = 11949;
    parser.ContextName = "source columns";
    parser.SetText(text);
    parser.NextToken();
    TExpTreePtr tree(parser.ParseExpression(pxPredicates | pxAggregates | pxAllColumns));
    const TCheckContext context{11949, "Stock", "", "source columns"};
    CheckExpressionTypes(context, tree.get(), nullptr, &cursor, CursorBindFilterColumn, false, true);
    const void* row = record < 0 ? nullptr : &cursor.Records.at(static_cast<size_t>(record));
    TExpResultPtr result(EvaluateExpression(tree.get(), row, &cursor, record < 0 ? nullptr : CursorGetFilterColumnValue,
                                            TLanguageId{0}, TSortId{0}));
    return RenderValue(*result);
}

// Skips the sub-select without looking at it. It reads on with the parser of the statement and
// must stop on the parenthesis that closes the sub-select, without consuming it, because the outer
// expression continues from there.
void FakeSubQuery::ParseStatement(int, int, TDataQuery*)
{
    TExpressionParser& parser = Statement.Parser;
    int depth = 0;
    // Depth counts the parentheses opened inside, so a closing one ends the loop only at depth 0.
    // The test for the end of the text stops the loop when the parenthesis is missing.
    while (!parser.TokenIs(TLexTokenKind::lxEnd) && !(depth == 0 && parser.TokenIs(')'))) {
        depth += parser.TokenIs('(') ? 1 : parser.TokenIs(')') ? -1 : 0;
        parser.NextToken();
    }
}

// Whatever column was asked for becomes the integer Id, matching the int32_t values that
// ApplyFilterCondition compares. With Bindable off the node stays untouched.
bool FakeSubQuery::BindColumnToken(TExpToken& node)
{
    if (!Bindable)
        return false;
    node.ColumnName = "Id";
    node.FieldNo = 1;
    node.DataType = edtInteger;
    node.SetValueSize(4);
    node.Scale = 0;
    return true;
}

// Expects the outer value, already evaluated, as the left operand. The record count is set anew on
// each call and not added to: with 10, 25, 25 an outer 25 gives 2, and a following 0 gives 0.
void FakeSubQuery::ApplyFilterCondition(const TExpToken& condition)
{
    const TExpToken& outer = *condition.Left;
    const int32_t value = ReadNodeValue<int32_t>(outer);
    // The log has no room for a NULL, so -999 marks one; test values should stay clear of that
    // number.
    ConditionValues.push_back(outer.IsNull ? -999 : value);
    Result.RecordCount =
        outer.IsNull ? 0 : static_cast<int32_t>(std::count(Values.begin(), Values.end(), value));
}

// The settings are handed over when the query is made, so a test has to fill them in before it
// calls EvaluateSql.
std::unique_ptr<TDataQuery> FakeStatement::CreateQuery()
{
    auto query = std::make_unique<FakeSubQuery>(*this);
    query->Values = SubQueryValues;
    query->FieldCount = SubQueryFieldCount;
    query->Bindable = SubQueryBindable;
    return query;
}

// The statement keeps the table and the caller only borrows it. The pointer stays valid while
// further tables are added, because the list moves its smart pointers and not the tables.
TSourceTable* FakeStatement::CreateExtraSourceTable(const std::string& tableName)
{
    auto table = std::make_unique<FakeSourceTable>();
    table->SetTableName(tableName);
    // Indexing the map adds a 0 for a name it does not know, so such a table reports 0 instead of
    // failing.
    table->TableCursor.LastAutoInc = AutoIncByTable[tableName];
    ExtraTables.push_back(std::move(table));
    return ExtraTables.back().get();
}

// Uses the statement's own parser and not a local one, because FakeSubQuery::ParseStatement
// continues on that same parser in the middle of the expression.
std::string EvaluateSql(FakeStatement& statement, const std::string& text, int record)
{
    TExpressionParser& parser = statement.Parser;
    parser.ErrorCode = 11949;
    parser.ContextName = "WHERE or JOIN clause";
    parser.SetText(text);
    parser.NextToken();
    TExpTreePtr tree(parser.ParseExpression(pxPredicates | pxSubSelects | pxParameters));
    const TCheckContext context{11949, "Stock", "", "WHERE or JOIN clause"};
    CheckExpressionTypes(context, tree.get(), nullptr, &statement, StatementBinder, false, true);
    // Without a source cursor or with a negative record there is no row, and then the provider is
    // left out as well.
    const void* row = statement.SourceCursor && record >= 0
                          ? &statement.SourceCursor->Records.at(static_cast<size_t>(record))
                          : nullptr;
    TExpResultPtr result(
        EvaluateExpression(tree.get(), row, &statement, row ? StatementProvider : nullptr, TLanguageId{0}, TSortId{0}));
    return RenderValue(*result);
}

} // namespace tarn::test::eval
