// The data fill-out without a window: the random rule, the method cell, and
// the record loop over an in-memory table (empty first, foreign-key copies,
// values fitted to text fields, refused records cancelled).
#include "app/dialogs/FillOutGenerator.h"
#include "app/program/ProgramRandom.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/DBError.h"
#include "platform/db/Field.h"
#include "platform/sys/Exception.h"

#include <gtest/gtest.h>
#include <set>

namespace tavix::app::testing {

using db::TCachedDataSet;
using db::TFieldType;

// A rule of range R and offset O yields O up to O + R - 1: "10,5" draws 5 to 14, and "1-10" has
// range 1, so only 10 comes up. A single number serves as both, so "100" draws 100 to 199.
TEST(AppDialogsRandomRule, DrawsCoverExactlyTheRuleRange)
{
    struct Case {
        QString text;
        std::int64_t low;
        std::int64_t high;
        bool everyValue;  // every value of the range must come up in the draws
    };
    // The last three texts lean on the default 9999999. With nothing readable it is both range and
    // offset, so the top is 9999999 + 9999998 = 19999997; ",7" leaves only the range at its
    // default and starts at 7.
    const Case cases[] = {
        {"10,5", 5, 14, true},
        {"100", 100, 199, true},
        {"1-10", 10, 10, true},
        {"3,-,-7", 7, 9, true},
        {"0,4", 4, 4, true},
        {"", 9999999, 19999997, false},
        {"x7", 9999999, 19999997, false},
        {",7", 7, 7 + 9999998, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Reseeding for each case keeps its draws independent of how many values the earlier cases
        // used.
        SeedProgramRandom(20261212);
        std::set<std::int64_t> seen;
        for (int draw = 0; draw < 10000; ++draw)
            seen.insert(RandomRuleValue(c.text));
        EXPECT_GE(*seen.begin(), c.low);
        EXPECT_LE(*seen.rbegin(), c.high);
        // The two ends plus the count of distinct values leave no room for a gap in a small range.
        if (c.everyValue) {
            EXPECT_EQ(*seen.begin(), c.low);
            EXPECT_EQ(*seen.rbegin(), c.high);
            EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.high - c.low + 1));
        } else {
            // Among 10000 draws from nearly ten million values only about five collisions are
            // expected, so 9900 leaves ample room.
            EXPECT_GT(seen.size(), 9900u);  // a wide range: nearly every draw differs
        }
    }
}

TEST(AppDialogsRandomRule, ParsesNumbersAndSeparators)
{
    struct Case {
        QString text;
        std::int64_t range;
        std::int64_t offset;
    };
    // The minus sign separates and does not negate, and a run of separators counts as one, so
    // "8,,--3x" reads 8 and 3. A blank is no separator, which leaves "12 5" with 12 for both
    // parts. A text starting with a letter falls back to the defaults even if digits follow.
    const Case cases[] = {
        {"10,5", 10, 5}, {"100", 100, 100}, {"1-10", 1, 10}, {"", 9999999, 9999999},
        {"x7", 9999999, 9999999}, {"12 5", 12, 12}, {"8,,--3x", 8, 3}, {"2147483647", 2147483647, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const TRandomRule rule = ParseRandomRule(c.text);
        EXPECT_EQ(rule.Range, c.range);
        EXPECT_EQ(rule.Offset, c.offset);
    }
    // 2147483647 still parses above; one more raises EConvertError, and an oversized offset is
    // refused like an oversized range.
    EXPECT_THROW(ParseRandomRule("2147483648"), sys::EConvertError);
    EXPECT_THROW(ParseRandomRule("5,99999999999"), sys::EConvertError);
}

TEST(AppDialogsRandomRule, SeededSequencesRepeat)
{
    SeedProgramRandom(7);
    std::vector<std::int64_t> first;
    for (int i = 0; i < 20; ++i)
        first.push_back(RandomRuleValue("1000"));
    SeedProgramRandom(7);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(RandomRuleValue("1000"), first[static_cast<std::size_t>(i)]);
}

TEST(AppDialogsFillOut, MethodCellsCountAsEmptyUnlessKnown)
{
    // A leading blank is tolerated. Text that is no number and numbers outside the known methods
    // both end as fmEmpty, so an odd cell leaves its field alone instead of failing.
    const std::pair<QString, TFillOutMethod> cases[] = {{"", fmEmpty}, {"0", fmEmpty}, {"1", fmForeignKey},
        {"2", fmRandom}, {" 2", fmRandom}, {"x", fmEmpty}, {"3", fmEmpty}, {"-1", fmEmpty}};
    for (const auto& [cell, method] : cases)
        EXPECT_EQ(FillOutMethodOf(cell), method) << cell.toStdString();
}

namespace {

// Posts count rows with the first field set to 1000, 1001 and so on; other fields keep what the
// table's OnNewRecord gives them, if a handler is set.
void AddRows(TCachedDataSet& table, int count)
{
    for (int i = 0; i < count; ++i) {
        table.Append();
        table.Fields()[0]->SetAsInteger(1000 + i);
        table.Post();
    }
}

} // namespace

TEST(AppDialogsFillOut, ZeroRecordsAppendNothingButEmptyWhenAsked)
{
    for (bool emptyBefore : {false, true}) {
        SCOPED_TRACE(emptyBefore);
        TCachedDataSet table;
        table.FieldDefs().Add("ID", TFieldType::ftInteger);
        table.CreateDataSet();
        AddRows(table, 3);
        int emptied = 0;
        TFillOutPlan plan;
        plan.RecordCount = 0;
        plan.EmptyBefore = emptyBefore;
        plan.Rules = {{fmRandom, "10"}};
        // The caller supplies the emptying as a callback, so the test can count the calls as well
        // as see their effect. It runs once even though no record is asked for.
        EXPECT_EQ(GenerateData(table, plan, [&] { ++emptied; table.EmptyDataSet(); }), 0);
        EXPECT_EQ(emptied, emptyBefore ? 1 : 0);
        EXPECT_EQ(table.RecordCount(), emptyBefore ? 0 : 3);
    }
}

TEST(AppDialogsFillOut, ForeignKeyCopiesEarlierGeneratedAndLaterDefaultValues)
{
    TCachedDataSet table;
    table.FieldDefs().Add("ID", TFieldType::ftInteger);
    table.FieldDefs().Add("CopyOfID", TFieldType::ftInteger);
    table.FieldDefs().Add("CopyOfLater", TFieldType::ftInteger);
    table.FieldDefs().Add("Later", TFieldType::ftInteger);
    table.FieldDefs().Add("Untouched", TFieldType::ftString, 10);
    table.FieldDefs().Add("ParentRef", TFieldType::ftInteger);
    table.CreateDataSet();
    // These values are in place before the rules are applied, so a rule finds 42 and -1 until
    // another rule replaces them.
    table.OnNewRecord = [](db::TDataSet& ds) {
        ds.FieldByName("Later")->SetAsInteger(42);
        ds.FieldByName("ParentRef")->SetAsInteger(-1);
    };
    AddRows(table, 2);
    SeedProgramRandom(99);
    TFillOutPlan plan;
    plan.RecordCount = 50;
    // Rules pair with fields by position and run in field order. CopyOfID therefore sees the ID
    // just drawn, while CopyOfLater copies the 42 from OnNewRecord, since the random rule for
    // Later has not run yet.
    plan.Rules = {{fmRandom, "1000,1"}, {fmForeignKey, "ID"}, {fmForeignKey, "Later"}, {fmRandom, "5,100"},
        {fmEmpty, "ignored"}, {fmForeignKey, "CUSTOMER.ID"}};
    int emptied = 0;
    EXPECT_EQ(GenerateData(table, plan, [&] { ++emptied; }), 50);
    EXPECT_EQ(emptied, 0);
    ASSERT_EQ(table.RecordCount(), 52);
    table.First();
    // Skips the two rows from AddRows, which no rule has filled.
    table.MoveBy(2);
    std::set<int> ids;
    while (!table.Eof()) {
        const int id = table.FieldByName("ID")->AsInteger();
        EXPECT_GE(id, 1);
        EXPECT_LE(id, 1000);
        ids.insert(id);
        EXPECT_EQ(table.FieldByName("CopyOfID")->AsInteger(), id);
        EXPECT_EQ(table.FieldByName("CopyOfLater")->AsInteger(), 42);
        const int later = table.FieldByName("Later")->AsInteger();
        EXPECT_GE(later, 100);
        EXPECT_LE(later, 104);
        EXPECT_TRUE(table.FieldByName("Untouched")->IsNull());
        // A rule naming a parent table's field assigns nothing.
        EXPECT_EQ(table.FieldByName("ParentRef")->AsInteger(), -1);
        table.Next();
    }
    // Fifty draws from a thousand values seldom collide, so a small set would mean that the value
    // is not drawn anew for each record.
    EXPECT_GT(ids.size(), 30u);
}

TEST(AppDialogsFillOut, RefusedRecordsAreCancelledAndTheRestAppended)
{
    TCachedDataSet table;
    table.FieldDefs().Add("ID", TFieldType::ftInteger);
    table.FieldDefs().Add("Name", TFieldType::ftString, 20, true);
    table.FieldDefs().Add("Source", TFieldType::ftString, 20);
    table.CreateDataSet();
    // Every other new record brings no source text, so its required name stays empty.
    int created = 0;
    // Records 0, 2, 4, 6 and 8 get a source text; the other five do not, and posting them fails on
    // the required name.
    table.OnNewRecord = [&created](db::TDataSet& ds) {
        if (created++ % 2 == 0)
            ds.FieldByName("Source")->SetAsString("from source");
    };
    TFillOutPlan plan;
    plan.RecordCount = 10;
    plan.Rules = {{fmRandom, "100"}, {fmForeignKey, "Source"}, {fmEmpty, ""}};
    // RecordCount is the number of attempts, not of successes: ten records are created, and only
    // the five that were posted are returned.
    EXPECT_EQ(GenerateData(table, plan, {}), 5);
    EXPECT_EQ(created, 10);
    // The last record is a refused one, so dsBrowse shows that its insert was cancelled and not
    // left pending.
    EXPECT_EQ(table.State(), db::TDataSetState::dsBrowse);
    EXPECT_EQ(table.RecordCount(), 5);
    for (table.First(); !table.Eof(); table.Next())
        EXPECT_EQ(table.FieldByName("Name")->AsString(), "from source");
}

TEST(AppDialogsFillOut, ValuesAreFittedToTextFieldsAndRangeErrorsRefuseTheRecord)
{
    TCachedDataSet table;
    table.FieldDefs().Add("Code", TFieldType::ftString, 2);
    table.FieldDefs().Add("Small", TFieldType::ftSmallint);
    table.FieldDefs().Add("Long", TFieldType::ftString, 30);
    table.CreateDataSet();
    TFillOutPlan plan;
    plan.RecordCount = 20;
    // Code draws 100 to 199 but holds two characters, so 157 is stored as "15" and the first
    // character is '1' every time. Long copies the field after this cut, not the number drawn.
    plan.Rules = {{fmRandom, "100,100"}, {fmRandom, "10"}, {fmForeignKey, "Code"}};
    EXPECT_EQ(GenerateData(table, plan, {}), 20);
    for (table.First(); !table.Eof(); table.Next()) {
        const std::string code = table.FieldByName("Code")->AsString();
        EXPECT_EQ(code.size(), 2u);
        EXPECT_EQ(code[0], '1');
        EXPECT_EQ(table.FieldByName("Long")->AsString(), code);
    }
    // The default rule's values are far beyond a small integer: no record fits.
    plan.Rules = {{fmEmpty, ""}, {fmRandom, ""}};
    // The smallest default draw is 9999999, while a 16-bit field ends at 32767. Numbers are not
    // cut to fit as text is.
    EXPECT_EQ(GenerateData(table, plan, {}), 0);
    EXPECT_EQ(table.RecordCount(), 20);
    // A rule that cannot be read refuses every record the same way.
    plan.Rules = {{fmEmpty, ""}, {fmRandom, "99999999999"}};
    EXPECT_EQ(GenerateData(table, plan, {}), 0);
    plan.Rules = {{fmForeignKey, "NoSuchField"}};
    // Unlike the parent field CUSTOMER.ID above, which is skipped, a plain name that the table
    // lacks refuses the record.
    EXPECT_EQ(GenerateData(table, plan, {}), 0);
    EXPECT_EQ(table.State(), db::TDataSetState::dsBrowse);
}

TEST(AppDialogsFillOut, ATableThatCannotTakeRecordsFailsAsAWhole)
{
    TCachedDataSet table;
    table.FieldDefs().Add("ID", TFieldType::ftInteger);
    table.CreateDataSet();
    table.SetReadOnly(true);
    TFillOutPlan plan;
    plan.RecordCount = 3;
    // Here the database error reaches the caller instead of turning into a count of refused
    // records, even with no rules in the plan.
    EXPECT_THROW(GenerateData(table, plan, {}), db::EDatabaseError);
}

} // namespace tavix::app::testing
