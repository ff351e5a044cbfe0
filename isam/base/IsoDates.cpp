// Day arithmetic on whole day numbers with the proleptic Gregorian calendar,
// so the routines need no date library and hold for every year.
#include "isam/base/IsoDates.h"

#include <cmath>
#include <cstdint>

namespace tarn {

namespace {

// Days from 1899-12-30 to 1970-01-01.
constexpr int64_t UnixEpochDay = 25569;

int64_t DayNumber(TDateTime date) { return static_cast<int64_t>(std::trunc(date)); }

// Days since 1970-01-01 of a civil date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t YearOfDays(int64_t z)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return yoe + era * 400 + (month <= 2);
}

int IsoDayOfDay(int64_t day) { return static_cast<int>(((day % 7) + 7 + 5) % 7) + 1; }

int64_t WeekOneStartDay(int64_t year)
{
    const int64_t january1 = DaysFromCivil(year, 1, 1) + UnixEpochDay;
    const int64_t firstMonday = january1 + (8 - IsoDayOfDay(january1)) % 7;
    // That Monday starts week 1 only when it is no later than 4 January.
    return firstMonday - january1 <= 3 ? firstMonday : firstMonday - 7;
}

} // namespace

int IsoDayOfWeek(TDateTime date) { return IsoDayOfDay(DayNumber(date)); }

int DayOfYear(TDateTime date)
{
    const int64_t day = DayNumber(date);
    const int64_t year = YearOfDays(day - UnixEpochDay);
    return static_cast<int>(day - (DaysFromCivil(year, 1, 1) + UnixEpochDay) + 1);
}

TDateTime IsoWeekOneStart(int year) { return static_cast<TDateTime>(WeekOneStartDay(year)); }

int IsoWeekOfYear(TDateTime date)
{
    const int64_t day = DayNumber(date);
    const int64_t year = YearOfDays(day - UnixEpochDay);
    int64_t start = WeekOneStartDay(year);
    if (const int64_t next = WeekOneStartDay(year + 1); day >= next)
        start = next;
    else if (day < start)
        start = WeekOneStartDay(year - 1);
    return static_cast<int>((day - start + 1 + 6) / 7);
}

} // namespace tarn
