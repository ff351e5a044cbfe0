// TDateTime calendar arithmetic, checked against Python's datetime where a
// second opinion helps (serial numbers and weekdays across the whole range).
#include "platform/sys/DateTime.h"
#include "platform/sys/Exception.h"
#include "platform/sys/MathErrors.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace tavix::sys;

namespace {

// A bare calendar date that checks nothing, so the same type can hold the valid samples below and
// impossible dates such as 2023-02-29 in the range test. The samples feed both sides of the
// comparison with Python: each one is written into the script and later encoded here.
struct Ymd {
    int year, month, day;
};

// Both ends of the calendar, leap days, the non-leap century 1900 and the three days around serial
// 0. 1582-10-04 and 1582-10-15 must come out 11 days apart, because Python's datetime applies
// Gregorian rules to early years too.
const std::vector<Ymd> SampleDates = {
    {1, 1, 1},     {1, 12, 31},  {99, 3, 1},    {100, 2, 28}, {400, 2, 29},  {1582, 10, 4},
    {1582, 10, 15}, {1752, 9, 14}, {1899, 12, 29}, {1899, 12, 30}, {1899, 12, 31}, {1900, 1, 1},
    {1900, 2, 28}, {1900, 3, 1},  {1970, 1, 1},  {1999, 12, 31}, {2000, 2, 29}, {2024, 2, 29},
    {2026, 3, 5},  {2100, 3, 1},  {5000, 7, 15}, {9999, 12, 31},
};

// A time of day on `date`: before the epoch the fraction counts away from zero.
TDateTime At(TDateTime date, double fraction)
{
    // 1899-12-29 is serial -1, so its 18:00 is -1 - 0.75 = -1.75. Adding instead would give -0.25,
    // which truncates to 0 and lands on the next day.
    return date >= 0 ? date + fraction : date - fraction;
}

std::string RunPython(const std::string& script)
{
    // Hands back only the output text, so a run that printed nothing is noticed when the caller
    // fails to read numbers from it.
    return tavix::test::RunPython({"-c", script}).Output;
}

} // namespace

TEST(DateTime, EpochAnchors)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
    EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);
    EXPECT_EQ(DayOfWeek(0), 7); // 1899-12-30 was a Saturday
}

TEST(DateTime, SerialsAndWeekdaysAgreeWithPython)
{
    std::ostringstream script;
    script << "import datetime\nfor y,m,d in [";
    for (const Ymd& date : SampleDates) script << "(" << date.year << "," << date.month << "," << date.day << "),";
    // isoweekday() gives Monday 1 to Sunday 7, while DayOfWeek counts Sunday 1 to Saturday 7.
    // Saturday becomes 6 % 7 + 1 = 7 and Sunday 7 % 7 + 1 = 1.
    script << "]:\n d=datetime.date(y,m,d)\n print((d-datetime.date(1899,12,30)).days, d.isoweekday()%7+1)";
    std::istringstream answer(RunPython(script.str()));
    for (const Ymd& date : SampleDates) {
        long serial = 0;
        int weekday = 0;
        // The answers come back in the order of SampleDates, one pair per date. The assertion ends
        // the test at the first unreadable pair, since later dates would have nothing to compare
        // with.
        ASSERT_TRUE(answer >> serial >> weekday) << "python3 gave no answer";
        const TDateTime encoded = EncodeDate(date.year, date.month, date.day);
        EXPECT_EQ(encoded, static_cast<double>(serial)) << date.year << "-" << date.month << "-" << date.day;
        // Three quarters into the day catches a weekday that is rounded to the nearest serial
        // instead of truncated.
        EXPECT_EQ(DayOfWeek(At(encoded, 0.75)), weekday) << date.year << "-" << date.month << "-" << date.day;
        int y = 0, m = 0, d = 0;
        DecodeDate(At(encoded, 0.5), y, m, d);
        // Packs the three parts into one number, 2026-03-05 becoming 20260305, so a failure shows
        // the whole decoded date at once.
        EXPECT_EQ(y * 10000 + m * 100 + d, date.year * 10000 + date.month * 100 + date.day);
    }
}

TEST(DateTime, LeapYears)
{
    // Centuries are leap years only when 400 divides them: 2000 and 2400 are, 1900 and 2100 are
    // not.
    const struct {
        int year;
        bool leap;
    } cases[] = {{1900, false}, {2000, true}, {2023, false}, {2024, true}, {2100, false}, {2400, true}, {4, true}};
    for (const auto& c : cases) EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
    EXPECT_EQ(DaysInAMonth(2024, 2), 29);
    EXPECT_EQ(DaysInAMonth(2023, 2), 28);
    EXPECT_EQ(DaysInAMonth(2023, 4), 30);
}

TEST(DateTime, EncodeDateRangeErrors)
{
    // Each entry breaks a single limit: the year below 1 or above 9999, the month 0 or 13, the day
    // 0 or past the end of its month.
    const Ymd bad[] = {{0, 1, 1}, {10000, 1, 1}, {2023, 2, 29}, {2024, 13, 1}, {2024, 0, 1}, {2024, 4, 31}, {2024, 1, 0}};
    for (const Ymd& date : bad) {
        try {
            EncodeDate(date.year, date.month, date.day);
            // Reached only when nothing was thrown. ADD_FAILURE does not leave the function, so
            // the remaining dates are still tried.
            ADD_FAILURE() << "no error for " << date.year << "-" << date.month << "-" << date.day;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid argument to date encode");
        }
        // 42 is a marker: a failed TryEncodeDate must leave the caller's variable as it was.
        TDateTime untouched = 42;
        EXPECT_FALSE(TryEncodeDate(date.year, date.month, date.day, untouched));
        EXPECT_EQ(untouched, 42);
    }
}

TEST(DateTime, EncodeTimeRangesAndEndOfDay)
{
    EXPECT_DOUBLE_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    EXPECT_DOUBLE_EQ(EncodeTime(12, 30, 0, 0), 0.5 + 30.0 / MinsPerDay);
    // Hour 24 is accepted only as the exact end of the day; one millisecond more is the first
    // entry of the bad list.
    EXPECT_EQ(EncodeTime(24, 0, 0, 0), 1.0);
    const int bad[][4] = {{24, 0, 0, 1}, {25, 0, 0, 0}, {23, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
    for (const auto& t : bad) {
        try {
            EncodeTime(t[0], t[1], t[2], t[3]);
            ADD_FAILURE() << "no error for " << t[0] << ":" << t[1] << ":" << t[2] << "." << t[3];
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid argument to time encode");
        }
    }
}

TEST(DateTime, DecodeTimeRoundsToTheMillisecond)
{
    int h = 0, n = 0, s = 0, ms = 0;
    DecodeTime(EncodeTime(23, 59, 59, 999), h, n, s, ms);
    EXPECT_EQ((std::vector<int>{h, n, s, ms}), (std::vector<int>{23, 59, 59, 999}));
    DecodeTime(EncodeTime(0, 0, 1, 1), h, n, s, ms);
    EXPECT_EQ((std::vector<int>{h, n, s, ms}), (std::vector<int>{0, 0, 1, 1}));
    // Less than half a millisecond before midnight is midnight of the next day.
    const TDateTime almost = EncodeDate(2026, 3, 5) + 1 - 0.0000000001;
    DecodeTime(almost, h, n, s, ms);
    // The parts are not negative, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(h + n + s + ms, 0);
    int y = 0, m = 0, d = 0;
    DecodeDate(almost, y, m, d);
    // The date has to round up together with the time. Were it still the 5th, the pair would read
    // as midnight at the start of that day, almost 24 hours too early.
    EXPECT_EQ(d, 6);
}

TEST(DateTime, DaysBeforeTheEpochCountTimeForward)
{
    // -1.25 is 1899-12-29 06:00: the day is truncated, the time is the fraction's magnitude.
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
    DecodeDate(-1.25, y, m, d);
    DecodeTime(-1.25, h, n, s, ms);
    EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(DayOfWeek(-1.25), 6); // Friday
}

TEST(DateTime, NowLiesWithinToday)
{
    const TDateTime today = Date();
    const TDateTime now = Now();
    // The cast drops any fraction, so equality holds only if Date() returns a whole day.
    EXPECT_EQ(today, static_cast<double>(static_cast<long>(today)));
    EXPECT_GE(now, today);
    // The clock is read twice and midnight may pass in between. The extra 0.0001 of a day allows
    // about 8.6 seconds for that.
    EXPECT_LT(now, today + 1.0001);
    EXPECT_GE(Time(), 0.0);
    EXPECT_LT(Time(), 1.0);
}

TEST(DateTime, ValuesBeyondTheCalendarFailCleanly)
{
    int y = 0, m = 0, d = 0;
    EXPECT_THROW(DecodeDate(std::nan(""), y, m, d), EInvalidOp);
    EXPECT_THROW(DecodeDate(1e300, y, m, d), EInvalidOp);
    // Before 0001-01-01 there is no calendar date: the parts read 0.
    DecodeDate(-700000, y, m, d);
    EXPECT_EQ(y + m + d, 0);
}
