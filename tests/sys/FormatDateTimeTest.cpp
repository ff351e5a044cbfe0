// FormatDateTime's specifiers and the date and time readers, under pinned
// English settings; expected texts follow the class library's documented rules.
#include "platform/sys/FormatDateTime.h"

#include "platform/sys/Exception.h"
#include "sys/SysSettingsFixture.h"

#include <gtest/gtest.h>

using namespace tavix::sys;

namespace {

// Thursday, 2026-03-05 14:07:09.045
TDateTime Sample()
{
    // Day, month, minute and second are single digits and all differ, so a missing zero or a
    // swapped field shows in the text. The date lies after the epoch, which lets the time simply
    // be added.
    return EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 9, 45);
}

// One row of a table: the picture passed to FormatDateTime and the exact text it must give for
// Sample().
struct Case {
    const char* format;
    const char* expected;
};

} // namespace

// The tests change the inherited fs_ and then call the functions without passing any settings, so
// these calls depend on the pinned settings being the ones in force.
class FormatDateTimeTest : public PinnedSettings {};

TEST_F(FormatDateTimeTest, EverySpecifier)
{
    // Letter case does not matter in field letters, but it does in the designator: "am/pm" writes
    // "pm" and "AM/PM" writes "PM". A designator also turns the hour before it to the 12-hour
    // clock, 14 becoming 2. An empty picture acts like "c".
    const Case cases[] = {
        {"d", "5"},
        {"dd", "05"},
        {"ddd", "Thu"},
        {"dddd", "Thursday"},
        {"ddddd", "3/5/2026"},
        {"dddddd", "Thursday, March 5, 2026"},
        {"m", "3"},
        {"mm", "03"},
        {"mmm", "Mar"},
        {"mmmm", "March"},
        {"yy", "26"},
        {"yyyy", "2026"},
        {"e", "2026"},
        {"ee", "2026"},
        {"g", "A.D."},
        {"gg", "A.D."},
        {"h", "14"},
        {"hh", "14"},
        {"n", "7"},
        {"nn", "07"},
        {"s", "9"},
        {"ss", "09"},
        {"z", "45"},
        {"zzz", "045"},
        {"t", "2:07 PM"},
        {"tt", "2:07:09 PM"},
        {"c", "3/5/2026 2:07:09 PM"},
        {"", "3/5/2026 2:07:09 PM"},
        {"h am/pm", "2 pm"},
        {"hh AM/PM", "02 PM"},
        {"h a/p", "2 p"},
        {"h A/P", "2 P"},
        {"h ampm", "2 PM"},
        {"aaa", "Thu"},
        {"aaaa", "Thursday"},
        {"m/d/yy", "3/5/26"},
        {"hh:nn:ss", "14:07:09"},
        {"'quoted' d", "quoted 5"},
        {"\"dd mm\" dd", "dd mm 05"},
        {"DD/MM/YYYY HH:NN", "05/03/2026 14:07"},
        {"yyyy-mm-dd\"T\"hh:nn:ss.zzz", "2026-03-05T14:07:09.045"},
    };
    // The picture is printed in quotes so that a failure of the empty one can still be recognised.
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, Sample()), c.expected) << '"' << c.format << '"';
}

TEST_F(FormatDateTimeTest, MonthAfterHourMeansMinutes)
{
    // An "m" field means minutes when the last field before it was the hour. Separators, blanks
    // and quoted text in between do not change that, but another field such as "dd" does.
    const Case cases[] = {
        {"h:m", "14:7"},
        {"hh:mm", "14:07"},
        {"hh mm", "14 07"},
        {"hh 'at' mm", "14 at 07"},
        {"mm", "03"},        // alone: the month
        {"mm hh", "03 14"},  // before the hour: the month
        {"hh dd mm", "14 05 03"}, // a day field in between: the month again
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, Sample()), c.expected) << '"' << c.format << '"';
}

TEST_F(FormatDateTimeTest, SeparatorsFollowTheSettings)
{
    // In a picture "/" and ":" stand for the configured separators, so "dd/mm" gives "05.03" here.
    // Inside quotes the slash is plain text.
    fs_.DateSeparator = ".";
    fs_.TimeSeparator = "-";
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", Sample()), "05.03.2026 14-07");
    EXPECT_EQ(FormatDateTime("dd'/'mm", Sample()), "05/03");
}

TEST_F(FormatDateTimeTest, TwelveHourClockAroundMidnightAndNoon)
{
    // Hours 0 and 12 both show as 12 and differ only in the designator, while 23 shows as 23 - 12
    // = 11.
    const struct {
        int hour;
        const char* expected;
    } cases[] = {{0, "12:30 AM"}, {11, "11:30 AM"}, {12, "12:30 PM"}, {23, "11:30 PM"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDateTime("h:nn AM/PM", EncodeTime(c.hour, 30, 0, 0)), c.expected) << c.hour;
    }
    // Without a designator after it the hour is on the 24-hour clock.
    EXPECT_EQ(FormatDateTime("h:nn", EncodeTime(23, 30, 0, 0)), "23:30");
}

TEST_F(FormatDateTimeTest, NamesAndFormatsComeFromTheSettings)
{
    // The name arrays count from zero, with January and Sunday first, so index 2 is March and
    // index 4 is Thursday, the month and weekday of Sample().
    fs_.LongMonthNames[2] = "März";
    fs_.ShortDayNames[4] = "Do";
    fs_.TimeAMString = "vorm.";
    fs_.TimePMString = "nachm.";
    fs_.ShortDateFormat = "dd.mm.yyyy";
    fs_.LongTimeFormat = "hh:nn:ss";
    EXPECT_EQ(FormatDateTime("ddd d. mmmm", Sample()), "Do 5. März");
    EXPECT_EQ(FormatDateTime("h ampm", Sample()), "2 nachm.");
    // The combined text is ShortDateFormat, a space and LongTimeFormat, both changed just above.
    EXPECT_EQ(DateTimeToStr(Sample()), "05.03.2026 14:07:09");
    EXPECT_EQ(DateToStr(Sample()), "05.03.2026");
    EXPECT_EQ(TimeToStr(Sample()), "14:07:09");
    // "c" leaves the time out at midnight.
    EXPECT_EQ(DateTimeToStr(EncodeDate(2026, 3, 5)), "05.03.2026");
}

TEST_F(FormatDateTimeTest, StrToDateFollowsTheShortDateOrder)
{
    EXPECT_EQ(StrToDate("3/5/2026"), EncodeDate(2026, 3, 5));
    EXPECT_EQ(StrToDate(" 12/31/1999 "), EncodeDate(1999, 12, 31));
    // The picture decides the order of the parts and DateSeparator the character between them.
    // "05.03.2026" is therefore read as 5 March although the picture is written with slashes.
    fs_.ShortDateFormat = "dd/mm/yyyy";
    fs_.DateSeparator = ".";
    EXPECT_EQ(StrToDate("05.03.2026"), EncodeDate(2026, 3, 5));
    fs_.ShortDateFormat = "yyyy/mm/dd";
    fs_.DateSeparator = "-";
    EXPECT_EQ(StrToDate("2026-03-05"), EncodeDate(2026, 3, 5));
}

TEST_F(FormatDateTimeTest, StrToDateYearWindowAndMissingYear)
{
    // The window follows the current year, so the clock is pinned.
    const ClockOverride clock(EncodeDate(2026, 6, 15) + 0.5);
    // With no year in the text, the year of the pinned clock is used.
    EXPECT_EQ(StrToDate("3/5"), EncodeDate(2026, 3, 5));
    // A window of 0 keeps two-digit years in the current century, so even 99 becomes 2099.
    fs_.TwoDigitYearCenturyWindow = 0;
    EXPECT_EQ(StrToDate("1/2/30"), EncodeDate(2030, 1, 2));
    EXPECT_EQ(StrToDate("1/2/99"), EncodeDate(2099, 1, 2));
    // A year written with three or four digits is taken as written.
    EXPECT_EQ(StrToDate("1/2/0030"), EncodeDate(30, 1, 2));
    // A window of 50 opens 50 years before the current year and spans 100 years, here 1976 to
    // 2075. Each two-digit year has exactly one match in it.
    fs_.TwoDigitYearCenturyWindow = 50;
    EXPECT_EQ(StrToDate("1/2/30"), EncodeDate(2030, 1, 2));
    EXPECT_EQ(StrToDate("1/2/80"), EncodeDate(1980, 1, 2));
    EXPECT_EQ(StrToDate("1/2/76"), EncodeDate(1976, 1, 2)); // 2026 - 50 = 1976 opens the window
    EXPECT_EQ(StrToDate("1/2/75"), EncodeDate(2075, 1, 2));
    {
        // With the clock in 2071 the window opens at 2071 - 50 = 2021. 30 still means 2030, but
        // 2020 now lies before the window, so 20 moves on to 2120.
        const ClockOverride later(EncodeDate(2071, 1, 1));
        EXPECT_EQ(StrToDate("1/2/30"), EncodeDate(2030, 1, 2));
        EXPECT_EQ(StrToDate("1/2/20"), EncodeDate(2120, 1, 2));
    }
}

TEST_F(FormatDateTimeTest, StrToDateRejectsWithTheLibraryText)
{
    // In turn: month 13, a day February lacks, text after the date, no digits, nothing at all, the
    // wrong separator and a year of five digits.
    for (const char* text : {"13/1/2026", "2/30/2026", "3/5/2026 x", "abc", "", "3-5-2026", "1/2/12345"}) {
        try {
            StrToDate(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& e) {
            // The message quotes the input unchanged, so the empty string gives "'' is not a valid
            // date".
            EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid date");
        }
    }
}

TEST_F(FormatDateTimeTest, StrToTimeForms)
{
    // Digits after the point are a decimal fraction of a second: ".5" is 500 ms and ".045" is 45
    // ms. The designator may stand before or after the time, and an hour on its own is enough.
    const struct {
        const char* text;
        int h, n, s, ms;
    } cases[] = {
        {"14:07", 14, 7, 0, 0},       {"14:07:09", 14, 7, 9, 0},  {"14:07:09.045", 14, 7, 9, 45},
        {"14:07:09.5", 14, 7, 9, 500}, {"2:07 PM", 14, 7, 0, 0},   {"2:07 pm", 14, 7, 0, 0},
        {"12:00 AM", 0, 0, 0, 0},     {"12:00 PM", 12, 0, 0, 0},  {"PM 3:15", 15, 15, 0, 0},
        {" 9 ", 9, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(StrToTime(c.text), EncodeTime(c.h, c.n, c.s, c.ms)) << c.text;
    }
    // With a designator the hour must lie between 1 and 12, which rules out "13:00 PM" and "0:30
    // AM". A separator must be followed by a number, so "14:" fails too.
    for (const char* text : {"25:00", "13:00 PM", "0:30 AM", "14:60", "14:", "x"}) {
        try {
            StrToTime(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid time");
        }
    }
}

TEST_F(FormatDateTimeTest, StrToDateTimeTakesDateTimeOrEither)
{
    EXPECT_DOUBLE_EQ(StrToDateTime("3/5/2026 14:07:09"), EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 9, 0));
    EXPECT_DOUBLE_EQ(StrToDateTime("3/5/2026 2:07 PM"), EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 0, 0));
    // A date alone means midnight of that day, and a time alone belongs to serial day 0.
    EXPECT_EQ(StrToDateTime("3/5/2026"), EncodeDate(2026, 3, 5));
    EXPECT_DOUBLE_EQ(StrToDateTime("14:07"), EncodeTime(14, 7, 0, 0));
    // Before the epoch the time still lies within the named day.
    int h = 0, n = 0, s = 0, ms = 0, y = 0, m = 0, d = 0;
    // The day is -1 and 6:00 is 0.25, so the result must be -1.25. A plain sum, -0.75, would
    // decode as 18:00 on 1899-12-30.
    const TDateTime early = StrToDateTime("12/29/1899 6:00");
    DecodeDate(early, y, m, d);
    DecodeTime(early, h, n, s, ms);
    EXPECT_EQ(d, 29);
    EXPECT_EQ(h, 6);
    try {
        StrToDateTime("3/5/2026 25:00");
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        // Only the time is wrong, yet the message has to quote the complete input.
        EXPECT_EQ(e.Message(), "'3/5/2026 25:00' is not a valid date and time");
    }
    TDateTime untouched = 7;
    EXPECT_FALSE(TryStrToDateTime("nonsense", untouched));
    EXPECT_EQ(untouched, 7);
}

TEST_F(FormatDateTimeTest, RoundTripThroughTheShortAndLongFormats)
{
    fs_.ShortDateFormat = "dd/mm/yyyy";
    fs_.DateSeparator = ".";
    fs_.LongTimeFormat = "hh:nn:ss";
    // The milliseconds are 0 because LongTimeFormat does not write them; any other value would be
    // lost on the way through the text.
    const TDateTime value = EncodeDate(1987, 11, 23) + EncodeTime(8, 9, 10, 0);
    EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(value)), value);
}

TEST_F(FormatDateTimeTest, UnterminatedQuotesRunToTheEnd)
{
    EXPECT_EQ(FormatDateTime("d 'open", Sample()), "5 open");
    // A lone quote opens an empty literal and gives an empty text, unlike the empty picture, which
    // writes date and time.
    EXPECT_EQ(FormatDateTime("\"", Sample()), "");
}
