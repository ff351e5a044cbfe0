// The builder's texts without a window: the condition texts of the store, the
// read-back of filter texts into entries, deleting and editing, and values
// that try to leave their condition.
#include "controls/FilterText.h"

#include "FilterBuilderSupport.h"

#include <gtest/gtest.h>

using namespace tavix::controls;
using tavix::controls::test::MakeBuilder;
using tavix::controls::test::Step;

namespace {

// A list of conditions to store and the exact text they must give. The cases fill the members by
// position, so their order matters.
struct TextCase {
    const char* name;
    // Decides how like is written: "Ber" gives LIKE '%Ber%' with SQL and = 'Ber%' without it.
    bool isSQLBased;
    std::vector<Step> steps;
    const char* text;
};

class FilterBuilderText : public ::testing::TestWithParam<TextCase> {};

} // namespace

// Stores the steps one after another as new entries and compares the whole text, blanks included.
TEST_P(FilterBuilderText, StoredConditionsGiveTheText)
{
    const TextCase& c = GetParam();
    TKVFilterBuilder builder = MakeBuilder(c.isSQLBased);
    // An unknown field name gives the index -1, which StoreCondition refuses, so the case with
    // "Missing" ends with an empty text.
    for (const Step& step : c.steps)
        builder.StoreCondition(-1, step.value, step.condition, builder.FindFieldEntry(step.field), step.isAnd);
    EXPECT_EQ(builder.Text(), c.text);
}

// A connector stands before its condition, so the first one's is left out, and OR is followed by
// two blanks. Relations quote their value even when it is a number, while the bounds of a between
// and the items of a list stay bare if they are numbers. "1 2) OR (1=1" is split at its first
// blank into 1 and "2) OR (1=1"; the second part is no number, so it is quoted and its bracket
// closes nothing. "10 " has no second bound and stores nothing. A value already in quotes, like
// 'a,b', counts as one item.
INSTANTIATE_TEST_SUITE_P(FilterBuilder, FilterBuilderText, ::testing::Values(
    TextCase{"SmithOrBerSqlBased", true,
             {{"Name", fcEqual, "Smith"}, {"City", fcLike, "Ber", false}},
             "(Name = 'Smith') OR  (City LIKE '%Ber%')"},
    TextCase{"SmithOrBerNotSqlBased", false,
             {{"Name", fcEqual, "Smith"}, {"City", fcLike, "Ber", false}},
             "(Name = 'Smith') OR  (City = 'Ber%')"},
    TextCase{"BetweenTwoBounds", true, {{"Amount", fcBetween, "10 20"}}, "(Amount >= 10) AND (Amount <= 20)"},
    // The store makes no text that a filter grammar refuses: one bound is no between.
    TextCase{"BetweenOneBoundStoresNothing", true, {{"Amount", fcBetween, "10"}}, ""},
    TextCase{"BetweenTrailingBlankStoresNothing", true, {{"Amount", fcBetween, "10 "}}, ""},
    TextCase{"InList", true, {{"Id", fcInList, "1,2,3"}}, "(Id IN (1,2,3))"},
    TextCase{"IsNull", true, {{"Note", fcEmpty, ""}}, "(Note IS NULL )"},
    TextCase{"IsNotNull", true, {{"Note", fcNotEmpty, "ignored"}}, "(Note IS NOT NULL )"},
    TextCase{"QuoteIsDoubled", true, {{"Name", fcEqual, "O'Brien"}}, "(Name = 'O''Brien')"},
    TextCase{"Relations", true,
             {{"Amount", fcNotEqual, "1"}, {"Amount", fcNoGreater, "2"}, {"Amount", fcNoLess, "3", false},
              {"Amount", fcLessThan, "4"}, {"Amount", fcGreaterThan, "5"}},
             "(Amount <> '1') AND (Amount <= '2') OR  (Amount >= '3') AND (Amount < '4') AND (Amount > '5')"},
    TextCase{"InListItemsQuotedUnlessNumberOrLiteral", true, {{"Name", fcInList, "'a,b', Smith, -3, 2.5, O'Brien"}},
             "(Name IN ('a,b','Smith',-3,2.5,'O''Brien'))"},
    TextCase{"InListCannotCloseTheList", true, {{"Id", fcInList, "1) OR (1=1"}}, "(Id IN ('1) OR (1=1'))"},
    TextCase{"InListEmptyItem", true, {{"Id", fcInList, "1,,2"}}, "(Id IN (1,'',2))"},
    TextCase{"BetweenWordsAreQuoted", true, {{"Name", fcBetween, "'a b' O'Hara"}},
             "(Name >= 'a b') AND (Name <= 'O''Hara')"},
    TextCase{"BetweenCannotCloseTheCondition", true, {{"Amount", fcBetween, "1 2) OR (1=1"}},
             "(Amount >= 1) AND (Amount <= '2) OR (1=1')"},
    TextCase{"LikeQuoteDoubled", true, {{"City", fcLike, "x'y"}}, "(City LIKE '%x''y%')"},
    TextCase{"NameWithBlankInBrackets", true, {{"Order Date", fcEqual, "2020"}}, "([Order Date] = '2020')"},
    TextCase{"NonAsciiNameAndValue", true, {{"Straße", fcEqual, "Zürich – Ё"}}, "([Straße] = 'Zürich – Ё')"},
    // No bracket form holds "]"; such a field gets no condition.
    TextCase{"NameWithClosingBracketStoresNothing", true, {{"a]b", fcEqual, "x"}}, ""},
    TextCase{"UnknownFieldStoresNothing", true, {{"Missing", fcEqual, "x"}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Looks at the parts an entry keeps besides its text: connector, field number, captions and value.
TEST(FilterBuilderTextStore, EntryKeepsCaptionFieldAndSubTexts)
{
    TKVFilterBuilder builder = MakeBuilder(true);
    // Marks whatever passes through this hook. The result "<Town>" shows that it is given the
    // field's caption, while the filter text goes on using the name City.
    builder.FieldCaption = [](const TKVDBFilterItem& item) { return "<" + item.Caption + ">"; };
    // The result is the index of the stored entry, 0 for the first and 1 for the second.
    EXPECT_EQ(builder.StoreCondition(-1, "Smith", fcEqual, 0, true), 0);
    EXPECT_EQ(builder.StoreCondition(-1, "Ber", fcLike, 1, false), 1);
    // A reference into the builder's list, so nothing may be stored or deleted while it is in use.
    const TKVFilterEntry& second = builder.Entries()[1];
    EXPECT_EQ(second.Caption, "OR");
    EXPECT_EQ(second.Field, 1);
    EXPECT_EQ(second.FieldCaption, "<Town>");
    EXPECT_EQ(second.ConditionCaption, "like");
    EXPECT_EQ(second.Value, "Ber");
    EXPECT_EQ(builder.Entries()[0].Text, "(Name = 'Smith')");
    EXPECT_EQ(builder.Entries()[0].Caption, "AND");
}

// A refused call answers -1 and leaves the builder as it was.
TEST(FilterBuilderTextStore, NothingHappensWithoutFieldOrCondition)
{
    TKVFilterBuilder builder = MakeBuilder(true);
    builder.StoreCondition(-1, "Smith", fcEqual, 0, true);
    // Conditions run from 0 to 10, so -1 and 11 lie just outside, and -1 and 99 are no field
    // numbers. The calls aim at entry 0, so one that went through by mistake would overwrite
    // "Smith" and show up below.
    for (auto [condition, field] : {std::pair{-1, 0}, {11, 0}, {0, -1}, {0, 99}})
        EXPECT_EQ(builder.StoreCondition(0, "x", condition, field, false), -1);
    EXPECT_EQ(builder.StoreCondition(5, "x", fcEqual, 0, false), -1) << "no such entry";
    ASSERT_EQ(builder.Entries().size(), 1u);
    EXPECT_EQ(builder.Text(), "(Name = 'Smith')");
    EXPECT_EQ(builder.Entries()[0].Caption, "AND");
}

// Storing with an index of 0 or more replaces that entry in its place and leaves the number of
// entries alone.
TEST(FilterBuilderTextStore, EditKeepsPlaceAndConnectorRule)
{
    TKVFilterBuilder builder = MakeBuilder(true);
    builder.StoreCondition(-1, "a", fcEqual, 0, true);
    builder.StoreCondition(-1, "b", fcEqual, 0, true);
    // The entry is given OR, but as the first one it gets no connector in the text; only its
    // caption shows OR. The edit of entry 1 below does change the text from AND to OR.
    EXPECT_EQ(builder.StoreCondition(0, "c", fcNotEqual, 1, false), 0);
    EXPECT_EQ(builder.StoreCondition(1, "d", fcEqual, 1, false), 1);
    EXPECT_EQ(builder.Text(), "(City <> 'c') OR  (City = 'd')");
    EXPECT_EQ(builder.Entries()[0].Caption, "OR");
}

// The connector belongs to the entry behind it, so when the first entry goes, the next one must
// lose its connector, or the text would start with OR.
TEST(FilterBuilderTextStore, DeletingTheFirstOfThreeDropsTheNewFirstConnector)
{
    TKVFilterBuilder builder = MakeBuilder(true);
    builder.StoreCondition(-1, "a", fcEqual, 0, true);
    builder.StoreCondition(-1, "b", fcEqual, 1, false);
    // One entry although its text has two pairs of brackets, so the Delete(1) further down removes
    // both bounds together.
    builder.StoreCondition(-1, "1 2", fcBetween, 2, true);
    builder.Delete(0);
    EXPECT_EQ(builder.Text(), "(City = 'b') AND (Amount >= 1) AND (Amount <= 2)");
    EXPECT_EQ(builder.Entries()[0].Caption, "OR") << "the caption stays";
    builder.Delete(1);
    // An index past the end is ignored.
    builder.Delete(7);
    EXPECT_EQ(builder.Text(), "(City = 'b')");
    builder.Delete(0);
    EXPECT_EQ(builder.Text(), "");
}

// Records the order of the two events: OnValue runs first and may change the value, then
// OnExpression receives the changed value with the finished text and may change that.
TEST(FilterBuilderTextStore, EventsRewriteValueAndText)
{
    TKVFilterBuilder builder = MakeBuilder(true);
    std::vector<std::string> calls;
    builder.OnValue = [&](int field, int condition, std::string& value) {
        calls.push_back("value " + std::to_string(field) + " " + std::to_string(condition) + " " + value);
        value = "[" + value + "]";
    };
    builder.OnExpression = [&](bool first, bool isAnd, int field, int condition, const std::string& value,
                               std::string& text) {
        // The two flags are written as digits, so "11" means first and AND, and "00" means not
        // first and OR.
        calls.push_back("text " + std::to_string(first) + std::to_string(isAnd) + " " + std::to_string(field) +
                        " " + std::to_string(condition) + " " + value + " " + text);
        if (!first)
            text += " /*x*/";
    };
    builder.StoreCondition(-1, "a", fcEqual, 0, true);
    builder.StoreCondition(-1, "b", fcLike, 1, false);
    // Edits entry 0 while two entries exist. OnExpression then gets 0 as its first flag, although
    // the text it receives has no connector, so the mark is added here too. A handler cannot tell
    // from the flag that it has the entry at the top of the list.
    builder.StoreCondition(0, "c", fcEqual, 0, true);
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "value 0 0 a", "text 11 0 0 [a] (Name = '[a]')",
                         "value 1 10 b", "text 00 1 10 [b]  OR  (City LIKE '%[b]%')",
                         "value 0 0 c", "text 01 0 0 [c] (Name = '[c]')"}));
    // The entry keeps the value as OnValue left it, not the one passed in.
    EXPECT_EQ(builder.Entries()[0].Value, "[c]");
    EXPECT_EQ(builder.Text(), "(Name = '[c]') /*x*/ OR  (City LIKE '%[b]%') /*x*/");
}

// A field is found by its exact name or by its number as text. A condition caption is trimmed but
// must match in letter case, and an unknown one gives 0, which is equal.
TEST(FilterBuilderTextLookup, FieldsByNumberOrExactNameAndConditionsByCaption)
{
    TKVFilterBuilder builder = MakeBuilder(true);
    EXPECT_EQ(builder.FindFieldEntry("Name"), 0);
    EXPECT_EQ(builder.FindFieldEntry("name"), -1) << "case counts";
    EXPECT_EQ(builder.FindFieldEntry("2"), 2);
    // A number is accepted only if there is a field with that index.
    EXPECT_EQ(builder.FindFieldEntry("99"), -1);
    EXPECT_EQ(builder.FindFieldEntry(""), -1);
    EXPECT_EQ(FindConditionCaption(" like "), fcLike);
    EXPECT_EQ(FindConditionCaption("between"), fcBetween);
    EXPECT_EQ(FindConditionCaption("not empty"), fcNotEmpty);
    EXPECT_EQ(FindConditionCaption("LIKE"), 0);
    EXPECT_EQ(FindConditionCaption("nothing"), 0);
    EXPECT_EQ(FilterOperator(fcLike, false), "=");
    EXPECT_EQ(FilterConnectorText(false), " OR  ");
    // Both connectors are five characters long, which is why OR has a second blank behind it.
    EXPECT_EQ(FilterConnectorText(true).size(), FilterConnectorText(false).size());
}

namespace {

// A filter text, the entries that must be read from it, and the text built again from those
// entries.
struct ReadCase {
    const char* name;
    bool isSQLBased;
    const char* text;
    std::vector<Step> entries; // field, condition, value, isAnd
    // Can differ from the text that was read: bounds of a between come back as two relations, so
    // 10 becomes '10'.
    const char* rebuilt;
};

class FilterBuilderReadBack : public ::testing::TestWithParam<ReadCase> {};

} // namespace

// Reads a text into an empty builder and compares it entry by entry, then builds the text anew.
TEST_P(FilterBuilderReadBack, TextGivesEntries)
{
    const ReadCase& c = GetParam();
    TKVFilterBuilder builder = MakeBuilder(c.isSQLBased);
    builder.ReadFilterText(c.text);
    // An ASSERT, because the loop uses the same index in both lists.
    ASSERT_EQ(builder.Entries().size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
        const TKVFilterEntry& entry = builder.Entries()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(builder.Fields[entry.Field].FieldName, c.entries[i].field);
        EXPECT_EQ(entry.ConditionCaption, FilterConditionCaption(c.entries[i].condition));
        EXPECT_EQ(entry.Value, c.entries[i].value);
        EXPECT_EQ(entry.Caption, c.entries[i].isAnd ? "AND" : "OR");
    }
    EXPECT_EQ(builder.Text(), c.rebuilt);
}

// Without SQL, like shares the "=" sign, so the percent signs decide: 'Ber%' loses its last one,
// has none left and reads as equal, while 'B%r%' becomes B%r, still has one and reads as like.
// List items lose their quotes unless they need them: 'a' becomes a, but 'a,b' keeps them because
// of its comma and '7' because a bare 7 would be written back as a number. If the first condition
// is dropped for its unknown field, the next one keeps the caption OR but starts the text without
// it.
INSTANTIATE_TEST_SUITE_P(FilterBuilder, FilterBuilderReadBack, ::testing::Values(
    ReadCase{"BetweenBecomesTwoEntries", true, "(Amount >= 10) AND (Amount <= 20)",
             {{"Amount", fcNoLess, "10"}, {"Amount", fcNoGreater, "20"}},
             "(Amount >= '10') AND (Amount <= '20')"},
    ReadCase{"TrailingWildCardOnlyIsEqual", false, "(City = 'Ber%')", {{"City", fcEqual, "Ber"}}, "(City = 'Ber')"},
    ReadCase{"InnerWildCardIsLike", false, "(City = 'B%r%')", {{"City", fcLike, "B%r"}}, "(City = 'B%r%')"},
    ReadCase{"EmptyValue", true, "(Name = '')", {{"Name", fcEqual, ""}}, "(Name = '')"},
    ReadCase{"OtherFormGivesNothing", true, "Name='x'", {}, ""},
    ReadCase{"OrConnector", true, "(Name = 'Smith') OR  (City LIKE '%Ber%')",
             {{"Name", fcEqual, "Smith"}, {"City", fcLike, "Ber", false}},
             "(Name = 'Smith') OR  (City LIKE '%Ber%')"},
    ReadCase{"IsNull", true, "(Note IS NULL ) AND (Note IS NOT NULL )",
             {{"Note", fcEmpty, ""}, {"Note", fcNotEmpty, ""}}, "(Note IS NULL ) AND (Note IS NOT NULL )"},
    ReadCase{"DoubledQuoteUndone", true, "(Name = 'O''Brien')", {{"Name", fcEqual, "O'Brien"}},
             "(Name = 'O''Brien')"},
    // Texts written before quotes were doubled still read back.
    ReadCase{"UndoubledQuoteOfOlderTexts", true, "(Name = 'O'Brien') AND (Id = '1')",
             {{"Name", fcEqual, "O'Brien"}, {"Id", fcEqual, "1"}}, "(Name = 'O''Brien') AND (Id = '1')"},
    ReadCase{"ConnectorInsideValue", true, "(Name = 'x AND y') OR  (City = ' OR  ')",
             {{"Name", fcEqual, "x AND y"}, {"City", fcEqual, " OR  ", false}},
             "(Name = 'x AND y') OR  (City = ' OR  ')"},
    ReadCase{"InListItemsUnquoted", true, "(Id IN (1,'a','O''Brien','a,b','7'))",
             {{"Id", fcInList, "1,a,O'Brien,'a,b','7'"}}, "(Id IN (1,'a','O''Brien','a,b','7'))"},
    ReadCase{"BracketedName", true, "([Order Date] = '2020') AND ([Straße] LIKE '%ü%')",
             {{"Order Date", fcEqual, "2020"}, {"Straße", fcLike, "ü"}},
             "([Order Date] = '2020') AND ([Straße] LIKE '%ü%')"},
    // With SQL only LIKE has wildcards: an "=" value keeps its percent sign.
    ReadCase{"WildCardOfEqualKeptWithSql", true, "(Name = '100%') AND (City = '%')",
             {{"Name", fcEqual, "100%"}, {"City", fcEqual, "%"}}, "(Name = '100%') AND (City = '%')"},
    ReadCase{"ParenthesesInsideLiteralKept", true, "(Name = '(x)')", {{"Name", fcEqual, "(x)"}}, "(Name = '(x)')"},
    ReadCase{"UnknownFieldDropped", true, "(Unknown = 'x') OR  (Name = 'y')", {{"Name", fcEqual, "y", false}},
             "(Name = 'y')"},
    ReadCase{"OperatorCaseIgnored", true, "(City like '%a%')", {{"City", fcLike, "a"}}, "(City LIKE '%a%')"},
    ReadCase{"BlanksAround", true, "   (Name = 'a')   AND (Name = 'b')  ",
             {{"Name", fcEqual, "a"}, {"Name", fcEqual, "b"}}, "(Name = 'a') AND (Name = 'b')"},
    ReadCase{"EmptyText", true, "", {}, ""},
    // Not the builder's form: cut as the plain text says, the bracket without its end dropped.
    ReadCase{"UnclosedQuoteAndBracket", true, "(Name = 'abc) AND ([Order = 'x')", {{"Name", fcEqual, "abc"}},
             "(Name = 'abc')"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

class FilterBuilderHostileValue : public ::testing::TestWithParam<const char*> {};

} // namespace

// A value the user typed reads back from the text unchanged, under each
// condition that quotes it, and the text reads as exactly one condition.
TEST_P(FilterBuilderHostileValue, ReadsBackUnchanged)
{
    const std::string value = GetParam();
    // Three relations and like, which differ in what they put around the value: like adds a
    // percent sign at each end, which reading must take off again.
    for (int condition : {fcEqual, fcNotEqual, fcGreaterThan, fcLike}) {
        TKVFilterBuilder builder = MakeBuilder(true);
        builder.StoreCondition(-1, "first", fcEqual, 0, true);
        // Stored as the second entry with OR, so that the value stands behind a real connector and
        // a wrong cut in the text would change the number of entries.
        builder.StoreCondition(-1, value, condition, 1, false);
        const std::string text = builder.Text();
        // A builder of its own, so that what it holds can only come from the text.
        TKVFilterBuilder reader = MakeBuilder(true);
        reader.ReadFilterText(text);
        SCOPED_TRACE(text);
        ASSERT_EQ(reader.Entries().size(), 2u);
        EXPECT_EQ(reader.Entries()[1].Value, value);
        EXPECT_EQ(reader.Entries()[1].ConditionCaption, FilterConditionCaption(condition));
        EXPECT_EQ(reader.Text(), text);
    }
}

// Under like, "%" is written as '%%%' and loses one sign at each end on reading, which leaves "%".
// "O'Brien" is written with two quotes and read with one. The values with AND or OR inside check
// that the text is not cut at a connector that lies within quotes.
INSTANTIATE_TEST_SUITE_P(FilterBuilder, FilterBuilderHostileValue,
    ::testing::Values("O'Brien", "x') OR ('1'='1", "a AND b", " OR  x", "[x]", "(x)", "'", "''", "a,b",
                      "Zürich ĀБ 😀", " lead and trail ", "semi;colon=eq", "back\\slash", "\"dq\"", "50%", "%"));

// Compares the texts and not the values, because the list is built item by item and the value need
// not come back as it was typed. The parameterised suite runs under the name
// FilterBuilder/FilterBuilderHostileValue, so this plain test shares only the second part of that
// name and takes no parameter.
TEST(FilterBuilderHostileValue, InListValuesReadBackAsTheSameList)
{
    for (const char* value : {"1,a,O'Brien", "'a,b',c", "1) OR (1=1", "x AND y,-2", "Zürich,'2'"}) {
        TKVFilterBuilder builder = MakeBuilder(true);
        builder.StoreCondition(-1, value, fcInList, 1, true);
        const std::string text = builder.Text();
        TKVFilterBuilder reader = MakeBuilder(true);
        reader.ReadFilterText(text);
        ASSERT_EQ(reader.Entries().size(), 1u) << text;
        EXPECT_EQ(reader.Text(), text);
        EXPECT_EQ(reader.Entries()[0].ConditionCaption, "in list");
    }
}

// These three helpers decide what is quoted and what is put in brackets in the texts tested above.
TEST(FilterBuilderLiterals, NumbersLiteralsAndNames)
{
    for (const char* number : {"0", "-12", "3.5", "-0.25"})
        EXPECT_TRUE(IsFilterNumber(number)) << number;
    // A number is an optional minus, digits and, after a point, more digits. Forms such as ".5",
    // "1e5" or "+1" do not count, so as list items they are put in quotes.
    for (const char* other : {"", "-", "1.", ".5", "1e5", "+1", "1 2", "0x10", "1,5", "½"})
        EXPECT_FALSE(IsFilterNumber(other)) << other;
    for (const char* literal : {"''", "'x'", "'O''Brien'", "'a,b'"})
        EXPECT_TRUE(IsFilterLiteral(literal)) << literal;
    // Inside the outer quotes a quote must be doubled: "'''" leaves a single one, and in "'a' 'b'"
    // the two inner ones are parted by a blank.
    for (const char* other : {"'", "'x", "'O'Brien'", "x'", "'a' 'b'", "'''"})
        EXPECT_FALSE(IsFilterLiteral(other)) << other;
    EXPECT_EQ(FilterFieldText("Name_1"), "Name_1");
    EXPECT_EQ(FilterFieldText("_x"), "_x");
    // A name that starts with a digit or has a character such as "-" needs brackets, while
    // letters, digits and underscores do not.
    EXPECT_EQ(FilterFieldText("1st"), "[1st]");
    EXPECT_EQ(FilterFieldText("a-b"), "[a-b]");
    // A name that holds "]" cannot be put in brackets, and the empty result makes StoreCondition
    // store nothing for such a field.
    EXPECT_EQ(FilterFieldText("a]"), "");
    EXPECT_EQ(FilterFieldText(""), "");
}
