// A field's text written into the caller's string is the text AsString,
// DisplayText and Text give, for every kind of field, null or not, under
// display and edit formats and an OnGetText handler, whatever the string
// held before (longer texts, shorter ones), and for texts too wide for the
// field's stack buffer.
#include "platform/db/BooleanField.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/FormatSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace tavix::db;
using tavix::sys::Variant;

namespace {

// Compares the overloads that write into the caller's string with the ones that return a string,
// on a dataset of twelve fields and three records: full values, small or empty ones, and nulls.
// The shared sweep visits every record and field and starts each write from a long, an empty and a
// short string, so leftover characters or a missing resize would show. The tests then pin some
// texts literally, since two overloads wrong in the same way would still agree.
class PipelineSpeedTextIntoBuffer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // AppendRecord takes its values by position, so the order of these definitions must match
        // the value lists in the three records below.
        data_.FieldDefs().Add("Str", TFieldType::ftString, 20);
        data_.FieldDefs().Add("Wide", TFieldType::ftString, 400);
        data_.FieldDefs().Add("Fixed", TFieldType::ftFixedChar, 12);
        data_.FieldDefs().Add("Int", TFieldType::ftInteger);
        data_.FieldDefs().Add("Big", TFieldType::ftLargeint);
        data_.FieldDefs().Add("Real", TFieldType::ftFloat);
        data_.FieldDefs().Add("Money", TFieldType::ftCurrency);
        data_.FieldDefs().Add("Day", TFieldType::ftDate);
        data_.FieldDefs().Add("Clock", TFieldType::ftTime);
        data_.FieldDefs().Add("Moment", TFieldType::ftDateTime);
        data_.FieldDefs().Add("Flag", TFieldType::ftBoolean);
        data_.FieldDefs().Add("Note", TFieldType::ftMemo);
        data_.Open();
        // Values that are easy to get wrong: Wide takes 392 bytes, because its last character
        // needs two; Big is 2^53 + 1, which a detour through a double would turn into ...992;
        // Moment's fraction .999988426 is 23:59:59, one second before the next day.
        data_.AppendRecord({Variant("Name, \"quoted\""), Variant(std::string(390, 'w') + "\xC3\xA9"),
                            Variant("ab  "), Variant(-42), Variant::FromInt64(9007199254740993LL),
                            Variant(1234.5678), Variant(-0.5), Variant::FromDate(45000),
                            Variant::FromDate(0.75), Variant::FromDate(2958465.999988426), Variant(true),
                            Variant(std::string(100, 'm'))});
        // The low end: empty and blank texts, zeros, a very small and a very large real number,
        // and dates and times at or below zero.
        data_.AppendRecord({Variant("x"), Variant(""), Variant("    "), Variant(0), Variant::FromInt64(0),
                            Variant(1e-7), Variant(1e15), Variant::FromDate(-693593),
                            Variant::FromDate(0), Variant::FromDate(-0.25), Variant(false), Variant("")});
        // One null for each of the twelve fields; a field added above needs one more here.
        data_.AppendRecord(std::vector<Variant>(12, Variant::Null()));
    }

    // Leaves the cursor past the last record, so a caller that reads fields afterwards has to call
    // First again. The expected text is asked for anew each time, under whatever formats and
    // handlers are set at that moment.
    void ExpectEveryRecordAndField()
    {
        // What the strings held before: longer than any text, empty, short.
        const std::string before[] = {std::string(600, '#'), "", "stale"};
        for (data_.First(); !data_.Eof(); data_.Next()) {
            for (const auto& owned : data_.Fields()) {
                TField* field = owned.get();
                SCOPED_TRACE(field->FieldName() + " at record " + std::to_string(data_.RecNo()));
                for (const std::string& held : before) {
                    std::string text = held;
                    field->AsString(text);
                    EXPECT_EQ(text, field->AsString());
                    // AsString has already replaced the text, so the old content is put back
                    // before DisplayText is tried.
                    text = held;
                    field->DisplayText(text);
                    EXPECT_EQ(text, field->DisplayText());
                }
            }
        }
    }

    // The test framework builds a new fixture for each test, so formats and handlers set in one do
    // not reach another.
    TCachedDataSet data_;
};

TEST_F(PipelineSpeedTextIntoBuffer, PlainTexts)
{
    // Named so that it lives until the end of the test; a temporary would be gone after this
    // statement.
    const tavix::sys::FormatSettingsGuard english(tavix::sys::TFormatSettings::English());
    ExpectEveryRecordAndField();
    // The texts themselves, as a reader would check them.
    data_.First();
    // One string serves all three reads, so each starts from the result before it: 35 characters
    // shrink to "ab", which then grows to a date and time and on to 392 bytes.
    std::string text = "previous text longer than the value";
    data_.FieldByName("Fixed")->AsString(text);
    // The record was given "ab" with two trailing blanks; the text comes back without them.
    EXPECT_EQ(text, "ab");
    data_.FieldByName("Moment")->AsString(text);
    EXPECT_EQ(text, data_.FieldByName("Moment")->AsString());
    data_.FieldByName("Wide")->AsString(text);
    EXPECT_EQ(text, std::string(390, 'w') + "\xC3\xA9");
}

TEST_F(PipelineSpeedTextIntoBuffer, DisplayFormatsAndHandlers)
{
    const tavix::sys::FormatSettingsGuard english(tavix::sys::TFormatSettings::English());
    data_.FieldByName("Real")->SetDisplayFormat("#,##0.00");
    data_.FieldByName("Moment")->SetDisplayFormat("dddd, mmmm d, yyyy 'at' hh:nn:ss.zzz");
    data_.FieldByName("Day")->SetDisplayFormat("yyyy-mm-dd");
    data_.FieldByName("Int")->SetDisplayFormat("000000");
    ExpectEveryRecordAndField();
    // A handler starts from an empty text, as it does for a new one.
    std::string seen = "unset";
    // The handler asks for AsString, which does not come back here; DisplayText or Text would call
    // the handler again without end. DisplayText passes true for displayText and Text passes
    // false, hence the two prefixes checked below.
    data_.FieldByName("Str")->OnGetText = [&seen](TField& field, std::string& text, bool displayText) {
        seen = text;
        text = (displayText ? "shown " : "edited ") + field.AsString();
    };
    data_.First();
    std::string text = "held before";
    data_.FieldByName("Str")->DisplayText(text);
    // Starting from "unset", an empty value proves both that the handler ran and that "held
    // before" did not reach it.
    EXPECT_EQ(seen, "");
    EXPECT_EQ(text, "shown Name, \"quoted\"");
    EXPECT_EQ(data_.FieldByName("Str")->Text(), "edited Name, \"quoted\"");
    ExpectEveryRecordAndField();
}

// Integer and Boolean texts written in place, at the ends of each width's
// range and with Boolean texts of the caller's own, against the returned text
// and the digits and words themselves.
TEST(PipelineSpeedTextIntoBufferIntegers, RangeEndsAndBooleanTexts)
{
    TCachedDataSet data;
    data.FieldDefs().Add("Small", TFieldType::ftSmallint);
    data.FieldDefs().Add("Unsigned", TFieldType::ftWord);
    data.FieldDefs().Add("Int", TFieldType::ftInteger);
    data.FieldDefs().Add("Auto", TFieldType::ftAutoInc);
    data.FieldDefs().Add("Big", TFieldType::ftLargeint);
    data.FieldDefs().Add("Flag", TFieldType::ftBoolean);
    data.Open();
    // The part before the semicolon is the text for true, the part after it the text for false;
    // the comma belongs to the first. The cast to a reference throws if the field is of another
    // class.
    dynamic_cast<TBooleanField&>(*data.FieldByName("Flag")).SetDisplayValues("Oui, longer than a short text;N");
    // The texts stand in the order of the field definitions, as the loop below picks them by field
    // index.
    struct Row {
        int16_t small;
        int32_t word;
        int32_t integer;
        int32_t autoInc;
        int64_t big;
        bool flag;
        std::vector<std::string> texts;
    };
    // The lowest value of each signed width has no positive counterpart: 9223372036854775808 does
    // not fit in 64 bits, so digits cannot be made by simply negating the number.
    const Row rows[] = {
        {-32768, 65535, std::numeric_limits<int32_t>::min(), 1, std::numeric_limits<int64_t>::min(), true,
         {"-32768", "65535", "-2147483648", "1", "-9223372036854775808", "Oui, longer than a short text"}},
        {32767, 0, std::numeric_limits<int32_t>::max(), 2147483647, std::numeric_limits<int64_t>::max(), false,
         {"32767", "0", "2147483647", "2147483647", "9223372036854775807", "N"}},
        {0, 7, -1, 10, -1, false, {"0", "7", "-1", "10", "-1", "N"}},
    };
    for (const Row& row : rows)
        data.AppendRecord({Variant(int(row.small)), Variant(row.word), Variant(row.integer), Variant(row.autoInc),
                           Variant::FromInt64(row.big), Variant(row.flag)});
    data.AppendRecord(std::vector<Variant>(6, Variant::Null()));
    const std::string before[] = {std::string(100, '#'), "", "x"};
    std::size_t at = 0;
    for (data.First(); !data.Eof(); data.Next(), ++at) {
        for (int i = 0; i < data.Fields().Count(); ++i) {
            TField* field = data.Fields()[i];
            SCOPED_TRACE(field->FieldName() + " at record " + std::to_string(data.RecNo()));
            // The record after the listed rows is the all-null one, and its texts are empty.
            const std::string expected = at < std::size(rows) ? rows[at].texts[std::size_t(i)] : std::string();
            for (const std::string& held : before) {
                std::string text = held;
                field->AsString(text);
                EXPECT_EQ(text, expected);
                EXPECT_EQ(text, field->AsString());
            }
        }
    }
    // Three rows and the null record make four; without this count, a loop that ended early would
    // pass unnoticed.
    EXPECT_EQ(at, std::size(rows) + 1);
}

} // namespace
