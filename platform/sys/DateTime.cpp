// Calendar arithmetic for TDateTime: proleptic Gregorian days counted from
// 1899-12-30, times rounded to the millisecond as the class library does.
#include "platform/sys/DateTime.h"

#include "platform/sys/Exception.h"
#include "platform/sys/MathErrors.h"

#include <cmath>
#include <ctime>

namespace tavix::sys {

namespace {

constexpr int64_t MSecsPerDayInt = 86400000;

// Days of the proleptic Gregorian calendar relative to 1970-01-01 (H. Hinnant's
// civil-from-days and days-from-civil), shifted to the 1899-12-30 epoch.
constexpr int64_t UnixEpochDay = 25569;

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

// The same dates for the days a table holds (years -32000 to 2.9 million),
// found with fewer steps that wait on each other: dates are split for every
// cell shown or exported. After C. Neri and L. Schneider, "Euclidean affine
// functions and their application to calendar algorithms" (2022): the
// count is shifted by 82 whole 400-year cycles so that it stays unsigned,
// centuries and years are found by multiplications, and the year starts in
// March so that leap days fall at its end.
constexpr uint32_t kShiftedCycles = 82;
constexpr int64_t kShift = 719468 + 146097 * int64_t(kShiftedCycles);
constexpr int64_t kFastLastDay = 1'000'000'000;
// Day 1 (0001-01-01) and every day after it stay unsigned when shifted.
static_assert(1 - DateDelta - UnixEpochDay + kShift > 0);

void CivilFromDaysFast(int64_t z, int& year, int& month, int& day)
{
    const auto shifted = static_cast<uint32_t>(z + kShift);
    // Century, and the day within it.
    const uint32_t n1 = 4 * shifted + 3;
    const uint32_t century = n1 / 146097;
    const uint32_t dayOfCentury = n1 % 146097 / 4;
    // Year within the century, and the day within the year.
    const uint32_t n2 = 4 * dayOfCentury + 3;
    const uint64_t p2 = uint64_t(2939745) * n2;
    const auto yearOfCentury = static_cast<uint32_t>(p2 >> 32);
    const uint32_t dayOfYear = static_cast<uint32_t>(p2) / 2939745 / 4;
    // Month and day, the year starting in March.
    const uint32_t n3 = 2141 * dayOfYear + 197913;
    const uint32_t marchMonth = n3 >> 16;
    const uint32_t dayOfMonth = (n3 & 0xFFFF) / 2141;
    const uint32_t inNextYear = dayOfYear >= 306;
    year = static_cast<int>(int64_t(100 * century + yearOfCentury) - 400 * int64_t(kShiftedCycles) + inNextYear);
    month = static_cast<int>(inNextYear ? marchMonth - 12 : marchMonth);
    day = static_cast<int>(dayOfMonth + 1);
}

// The civil date of a day from 1899-12-30, from day 1 (0001-01-01) on.
void CivilFromEpochDays(int64_t days, int& year, int& month, int& day)
{
    const int64_t unixDays = days - UnixEpochDay;
    if (unixDays <= kFastLastDay)
        CivilFromDaysFast(unixDays, year, month, day);
    else
        CivilFromDays(unixDays, year, month, day);
}

// The value split into whole days and milliseconds of the day, rounded to the
// millisecond first so that 23:59:59.9999 counts as the next midnight.
void SplitDateTime(TDateTime value, int64_t& days, int64_t& msecOfDay)
{
    const double scaled = value * MSecsPerDay;
    if (!(std::fabs(scaled) <= 9.0e17)) {
        throw EInvalidOp();
    }
    // Half away from zero as std::round, without its library call (dates are
    // split for every cell shown): below 2^53 the distance to the truncated
    // value is exact, above it every double is a whole number.
    auto total = static_cast<int64_t>(scaled);
    const double rest = scaled - static_cast<double>(total);
    if (rest >= 0.5)
        ++total;
    else if (rest <= -0.5)
        --total;
    days = total / MSecsPerDayInt;
    msecOfDay = (total < 0 ? -total : total) % MSecsPerDayInt;
}

} // namespace

bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInAMonth(year, month)) {
        return false;
    }
    date = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                             static_cast<unsigned>(day)) +
                               UnixEpochDay);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime date = 0;
    if (!TryEncodeDate(year, month, day, date)) {
        throw EConvertError("Invalid argument to date encode");
    }
    return date;
}

void DecodeDate(TDateTime date, int& year, int& month, int& day)
{
    int64_t days = 0;
    int64_t msec = 0;
    SplitDateTime(date, days, msec);
    if (days + DateDelta <= 0) {
        year = month = day = 0;
        return;
    }
    CivilFromEpochDays(days, year, month, day);
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time)
{
    const bool endOfDay = hour == 24 && min == 0 && sec == 0 && msec == 0;
    if (!endOfDay && (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 ||
                      msec < 0 || msec > 999)) {
        return false;
    }
    time = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime time = 0;
    if (!TryEncodeTime(hour, min, sec, msec, time)) {
        throw EConvertError("Invalid argument to time encode");
    }
    return time;
}

void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec)
{
    int64_t days = 0;
    int64_t ms = 0;
    SplitDateTime(time, days, ms);
    hour = static_cast<int>(ms / 3600000);
    min = static_cast<int>(ms / 60000 % 60);
    sec = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

TDaysAndMSecs SplitToDaysAndMSecs(TDateTime value)
{
    int64_t days = 0;
    int64_t ms = 0;
    SplitDateTime(value, days, ms);
    return {days, static_cast<int32_t>(ms)};
}

void DecodeDaysAndMSecs(const TDaysAndMSecs& value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                        int& msec)
{
    if (value.days + DateDelta <= 0)
        year = month = day = 0;
    else
        CivilFromEpochDays(value.days, year, month, day);
    // Below a day's milliseconds: 32-bit divisions.
    const auto msOfDay = static_cast<uint32_t>(value.msecOfDay);
    hour = static_cast<int>(msOfDay / 3600000);
    min = static_cast<int>(msOfDay / 60000 % 60);
    sec = static_cast<int>(msOfDay / 1000 % 60);
    msec = static_cast<int>(msOfDay % 1000);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec)
{
    DecodeDaysAndMSecs(SplitToDaysAndMSecs(value), year, month, day, hour, min, sec, msec);
}

int DayOfWeek(TDateTime date)
{
    return DayOfWeek(SplitToDaysAndMSecs(date));
}

int DayOfWeek(const TDaysAndMSecs& value)
{
    // Day 0 (1899-12-30) was a Saturday, the 7th day of the week.
    return static_cast<int>(((value.days % 7) + 13) % 7) + 1;
}

namespace {

struct FixedClock {
    bool active = false;
    TDateTime moment = 0;
};

FixedClock& Clock()
{
    static FixedClock clock;
    return clock;
}

} // namespace

ClockOverride::ClockOverride(TDateTime moment) : savedActive_(Clock().active), savedMoment_(Clock().moment)
{
    Clock() = {true, moment};
}

ClockOverride::~ClockOverride()
{
    Clock() = {savedActive_, savedMoment_};
}

TDateTime Now()
{
    if (Clock().active)
        return Clock().moment;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTime(local.tm_hour, local.tm_min, local.tm_sec < 60 ? local.tm_sec : 59,
                      static_cast<int>(now.tv_nsec / 1000000));
}

TDateTime Date()
{
    return std::floor(Now());
}

TDateTime Time()
{
    const TDateTime now = Now();
    return now - std::floor(now);
}

} // namespace tavix::sys
