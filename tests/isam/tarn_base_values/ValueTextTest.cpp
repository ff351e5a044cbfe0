// The engine's text forms: dates, times and timestamps written and read,
// AM/PM handling, Boolean and number texts, the exact conversion errors,
// the value-text validators and the in-place date-time field conversion.
#include "ValuesTestSupport.h"

#include "isam/base/ValueText.h"
#include "isam/base/ValueValidators.h"
#include "platform/sys/Exception.h"
#include "platform/sys/FormatSettings.h"

#include <functional>

namespace tarn::test::values {
namespace {

using enum TEngineDataType;
using tavix::sys::EConvertError;

// Turns the outcome of a parse into a text that can be compared. A call that does not throw gives
// "no error", which matches none of the expected messages. Exceptions of other types are not
// caught and fail the test.
std::string ErrorOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const EConvertError& error) {
        return error.what();
    }
    return "no error";
}

// Milliseconds since midnight; for example 10:05:03 and 5 ms is (605 x 60 + 3) x 1000 + 5 =
// 36303005. The last argument is a count of milliseconds, not a decimal fraction.
int32_t MSecs(int h, int m, int s, int ms) { return ((h * 60 + m) * 60 + s) * 1000 + ms; }

TEST(TarnBaseValuesText, WrittenForms)
{
    EXPECT_EQ(DateToText(DayNumberToDateTime(731647)), "2004-03-07");
    // Day 1 and day 3652059 are the first and the last day that a four-digit year can express.
    EXPECT_EQ(DateToText(DayNumberToDateTime(1)), "0001-01-01");
    EXPECT_EQ(DateToText(DayNumberToDateTime(3652059)), "9999-12-31");
    // Seconds are left out when they are zero, and the milliseconds go with them. The part after
    // the point is the millisecond count without leading zeros: 5 ms is written ".5" and 120 ms
    // ".120".
    const struct {
        int32_t MSecs;
        const char* Text;
    } times[] = {
        {0, "00:00"},
        {MSecs(10, 5, 0, 500), "10:05"}, // milliseconds without seconds are not written
        {MSecs(10, 5, 3, 0), "10:05:03"},
        {MSecs(10, 5, 3, 5), "10:05:03.5"},
        {MSecs(23, 59, 59, 999), "23:59:59.999"},
        {MSecs(9, 7, 1, 120), "09:07:01.120"},
    };
    for (const auto& t : times)
        EXPECT_EQ(TimeToText(MSecsOfDayToDateTime(t.MSecs)), t.Text) << t.MSecs;
    EXPECT_EQ(TimestampToText(JoinDateTime(731647, MSecs(13, 0, 0, 0))), "2004-03-07 13:00");
    // Before the zero date the time of day still belongs to its own day.
    EXPECT_EQ(TimestampToText(JoinDateTime(693593, MSecs(18, 30, 0, 0))), "1899-12-29 18:30");
    EXPECT_EQ(BooleanToText(true), "True");
    EXPECT_EQ(BooleanToText(false), "False");
}

TEST(TarnBaseValuesText, FloatTextsUsePoint)
{
    // With a comma as the decimal separator, number texts must still be written with a point.
    // Reading accepts both forms, so "2.5" and "2,5" give the same value.
    tavix::sys::TFormatSettings german = tavix::sys::TFormatSettings::English();
    german.DecimalSeparator = ",";
    tavix::sys::FormatSettingsGuard settings(german);
    EXPECT_EQ(FloatToText(-1234.5), "-1234.5");
    EXPECT_EQ(FloatToText(1e20), "1E20");
    EXPECT_EQ(ParseFloatText("2.5"), 2.5);
    EXPECT_EQ(ParseFloatText("2,5"), 2.5);
    // Raw counts ten-thousandths, so 1.0001 is 10001.
    EXPECT_EQ(ParseCurrencyText("1.0001").Raw(), 10001);
    EXPECT_THROW(ParseFloatText("2.5x"), EConvertError);
    EXPECT_THROW(ParseCurrencyText("abc"), EConvertError);
}

TEST(TarnBaseValuesText, TimeTexts)
{
    // With a marker, hour 12 means 0 for AM and 12 for PM. The marker may stand before or after
    // the time, in either case, and outer blanks are ignored. Digits after the point are a
    // millisecond count, as in the written form: ".25" is 25 ms.
    const struct {
        const char* Text;
        int32_t MSecs;
    } cases[] = {
        {"12:30 AM", MSecs(0, 30, 0, 0)},
        {"12:30 PM", MSecs(12, 30, 0, 0)},
        {"1:15:02.25 pm", MSecs(13, 15, 2, 25)},
        {"am 11:00", MSecs(11, 0, 0, 0)},
        {"10:05:03.5", MSecs(10, 5, 3, 5)},
        {"  7:08  ", MSecs(7, 8, 0, 0)},
        {"23:59:59.999", MSecs(23, 59, 59, 999)},
        {"0:0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTimeToMSecsOfDay(ParseTimeText(c.Text)), c.MSecs) << c.Text;
    // Minutes are required, a separator must be followed by digits, and the millisecond count ends
    // at 999. With a marker the hour may not exceed 12. The message quotes the text exactly as it
    // was passed in.
    for (const char* bad : {"1030", "24:00", "11:60", "10:00:60", "10:00:00.1000", "13:00 PM", "x:10", "10:",
                            "10:05:", "", "10:05:03."}) {
        EXPECT_EQ(ErrorOf([&] { ParseTimeText(bad); }), "'" + std::string(bad) + "' is not a valid time") << bad;
    }
}

TEST(TarnBaseValuesText, DateAndTimestampTexts)
{
    // Leading zeros are optional, and a short year is taken literally: "1-1-1" is day 1 of year 1.
    EXPECT_EQ(DateTimeToDayNumber(ParseDateText("2004-3-7")), 731647);
    EXPECT_EQ(DateTimeToDayNumber(ParseDateText("1-1-1")), 1);
    EXPECT_EQ(DateTimeToDayNumber(ParseDateText("2000-02-29")), 730179);
    // Years run from 1 to 9999, the separator must be "-", the day must exist in its month, and
    // nothing may follow the date.
    for (const char* bad : {"2004-02-30", "2001-02-29", "10000-1-1", "0-1-1", "2004/03/07", "2004-03", "abc",
                            "2004-03-07x", "-2004-03-07"}) {
        EXPECT_EQ(ErrorOf([&] { ParseDateText(bad); }), "'" + std::string(bad) + "' is not a valid date") << bad;
    }
    EXPECT_EQ(DateTimeToTimeStampMSecs(ParseTimestampText("2004-03-07 13:00")), JoinTimeStamp(731647, 46800000));
    // A time alone falls on the zero date, day 693594, and a date alone means its midnight.
    EXPECT_EQ(DateTimeToTimeStampMSecs(ParseTimestampText("13:00")), JoinTimeStamp(693594, 46800000));
    EXPECT_EQ(DateTimeToTimeStampMSecs(ParseTimestampText("2004-03-07")), JoinTimeStamp(731647, 0));
    EXPECT_EQ(DateTimeToTimeStampMSecs(ParseTimestampText("2004-03-07 1:00 pm")), JoinTimeStamp(731647, 46800000));
    // This date lies before the zero date. Its 18:00 must still be counted forward from its own
    // midnight.
    EXPECT_EQ(DateTimeToTimeStampMSecs(ParseTimestampText("1800-01-01 18:00")),
              JoinTimeStamp(657072, MSecs(18, 0, 0, 0)));
    // The message speaks of a date and time even when just one of the two parts is wrong.
    for (const char* bad : {"2004-03-07 25:00", "2004-13-07 10:00", "junk", "25:00"}) {
        EXPECT_EQ(ErrorOf([&] { ParseTimestampText(bad); }), "'" + std::string(bad) + "' is not a valid date and time")
            << bad;
    }
}

TEST(TarnBaseValuesText, BooleanTexts)
{
    EXPECT_EQ(ParseBooleanText("TRUE"), 1);
    EXPECT_EQ(ParseBooleanText("tRuE"), 1);
    EXPECT_EQ(ParseBooleanText("false"), 0);
    // Case is ignored, but there are no short forms, and unlike time texts a leading blank is an
    // error.
    for (const char* bad : {"yes", "1", " true", "T", ""})
        EXPECT_EQ(ErrorOf([&] { ParseBooleanText(bad); }), "'" + std::string(bad) + "' is not a valid boolean");
}

TEST(TarnBaseValuesText, Validators)
{
    // The validators check the range of the type as well as the form, so the rows sit on both
    // sides of the limits: 65535 is a Word but not a SmallInt, 65536 is no longer a Word, and
    // 2147483648 needs a LargeInt.
    const struct {
        const char* Text;
        bool Word, Integer, SmallInt, LargeInt;
    } numbers[] = {
        {"0", true, true, true, true},
        {"65535", true, true, false, true},
        {"65536", false, true, false, true},
        {"-1", false, true, true, true},
        {"-32768", false, true, true, true},
        {"-32769", false, true, false, true},
        {"32767", true, true, true, true},
        {"2147483647", false, true, false, true},
        {"2147483648", false, false, false, true},
        {"-9223372036854775808", false, false, false, true},
        {"9223372036854775808", false, false, false, false},
        {"1.5", false, false, false, false},
        {"abc", false, false, false, false},
    };
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.Text);
        EXPECT_EQ(IsWordText(n.Text), n.Word);
        EXPECT_EQ(IsIntegerText(n.Text), n.Integer);
        EXPECT_EQ(IsSmallIntText(n.Text), n.SmallInt);
        EXPECT_EQ(IsLargeIntText(n.Text), n.LargeInt);
    }
    EXPECT_TRUE(IsBooleanText("False"));
    EXPECT_FALSE(IsBooleanText("no"));
    EXPECT_TRUE(IsFloatText("1.5e3"));
    EXPECT_FALSE(IsFloatText("1.5.3"));
    // The lowest currency value, -2^63 ten-thousandths. The positive limit ends in .5807, so
    // 922337203685478 is already too large.
    EXPECT_TRUE(IsCurrencyText("-922337203685477.5808"));
    EXPECT_FALSE(IsCurrencyText("922337203685478"));
    EXPECT_TRUE(IsDateText("2004-3-7"));
    EXPECT_FALSE(IsDateText("2004-3-32"));
    EXPECT_TRUE(IsTimeText("11:59 PM"));
    EXPECT_FALSE(IsTimeText("11"));
    EXPECT_TRUE(IsTimestampText("2004-3-7 11:59"));
    EXPECT_FALSE(IsTimestampText("2004-3-7 11"));
}

TEST(TarnBaseValuesText, ValidValueTextsByType)
{
    // The types in the first two rows accept whatever text they get. The CURRENT_ words ignore
    // case and depend on the type: a date takes current_date but not CURRENT_TIME, a time takes
    // CURRENT_TIME but not current_timestamp, and a timestamp takes the three of them.
    const struct {
        TEngineDataType Type;
        const char* Text;
        bool Valid;
    } cases[] = {
        {edtString, "anything at all", true},   {edtBytes, "xyz", true},          {edtVarBytes, "xyz", true},
        {edtBlob, "xyz", true},                 {edtCardinal, "xyz", true},       {edtExtended, "xyz", true},
        {edtDate, "", true},                    {edtDate, "current_date", true},  {edtDate, "2004-3-7", true},
        {edtDate, "CURRENT_TIME", false},       {edtDate, "13:00", false},        {edtBoolean, "TRUE", true},
        {edtBoolean, "1", false},               {edtSmallInt, "-32768", true},    {edtSmallInt, "32768", false},
        {edtInteger, "2147483647", true},       {edtInteger, "2147483648", false}, {edtFloat, "1.5", true},
        {edtFloat, "1,5", false},               {edtBCD, "12.3456", true},        {edtBCD, "x", false},
        {edtTime, "CURRENT_TIME", true},        {edtTime, "current_timestamp", false}, {edtTime, "10:00", true},
        {edtTimeStamp, "CURRENT_TIMESTAMP", true}, {edtTimeStamp, "Current_Date", true},
        {edtTimeStamp, "CURRENT_TIME", true},   {edtTimeStamp, "2004-03-07", true},
        {edtTimeStamp, "2004-03-07 10:00", true}, {edtTimeStamp, "10:00", true}, {edtTimeStamp, "later", false},
        {edtWord, "65535", true},               {edtWord, "-1", false},           {edtLargeInt, "-9223372036854775808", true},
        {edtLargeInt, "1e3", false},
    };
    // Fixes the decimal separator. Float texts may also use the separator of the current settings,
    // so "1,5" could count as valid under others.
    tavix::sys::FormatSettingsGuard settings(tavix::sys::TFormatSettings::English());
    for (const auto& c : cases)
        EXPECT_EQ(IsValidValueText(c.Text, c.Type), c.Valid) << int(c.Type) << " '" << c.Text << "'";
}

TEST(TarnBaseValuesText, DateTimeFieldsInPlace)
{
    // The same buffer is input and output: the text is replaced by the binary value, a 32-bit day
    // number or millisecond count, or a double for timestamps.
    TValueBuffer buffer = TextBuffer("2004-03-07");
    EXPECT_TRUE(TextToDateTimeField(buffer, edtDate));
    EXPECT_EQ(buffer, BufferOf<int32_t>(731647));

    buffer = TextBuffer("1:15:02.25 pm");
    EXPECT_TRUE(TextToDateTimeField(buffer, edtTime));
    EXPECT_EQ(buffer, BufferOf<int32_t>(MSecs(13, 15, 2, 25)));

    buffer = TextBuffer("2004-03-07 13:00");
    EXPECT_TRUE(TextToDateTimeField(buffer, edtTimeStamp));
    EXPECT_EQ(buffer, BufferOf(JoinTimeStamp(731647, 46800000)));

    // Invalid texts store the zero date-time.
    buffer = TextBuffer("no date");
    EXPECT_FALSE(TextToDateTimeField(buffer, edtDate));
    // 693594 is the day number of the zero date. For a time the zero date-time is 0, and for a
    // timestamp it is midnight of that day, so a caller must look at the returned flag to tell a
    // failure from a real value.
    EXPECT_EQ(buffer, BufferOf<int32_t>(693594));
    buffer = TextBuffer("no time");
    EXPECT_FALSE(TextToDateTimeField(buffer, edtTime));
    EXPECT_EQ(buffer, BufferOf<int32_t>(0));
    buffer = TextBuffer("never");
    EXPECT_FALSE(TextToDateTimeField(buffer, edtTimeStamp));
    EXPECT_EQ(buffer, BufferOf(693594.0 * 86400000));

    // A type that is neither date, time nor timestamp reports success and leaves the text in the
    // buffer as it was.
    buffer = TextBuffer("12");
    EXPECT_TRUE(TextToDateTimeField(buffer, edtInteger));
    EXPECT_EQ(buffer, TextBuffer("12"));
}

} // namespace
} // namespace tarn::test::values
