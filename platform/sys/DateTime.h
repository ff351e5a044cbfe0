// Dates and times as the class library keeps them: a double of days since
// 1899-12-30, the time of day as its fraction (taken by absolute value for
// days before that epoch). Encoding checks ranges and raises EConvertError.
#pragma once

#include <cstdint>

namespace tavix::sys {

using TDateTime = double;

constexpr double HoursPerDay = 24;
constexpr double MinsPerDay = 24 * 60;
constexpr double SecsPerDay = 24 * 60 * 60;
constexpr double MSecsPerDay = SecsPerDay * 1000;
// Days from 0001-01-01 (day 1) to 1899-12-30.
constexpr int DateDelta = 693594;

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);

// "Invalid argument to date encode" for a year outside 1..9999 or a bad day.
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
void DecodeDate(TDateTime date, int& year, int& month, int& day);
// "Invalid argument to time encode": hours 0..23 (24:00:00.000 is allowed
// as the end of day), minutes and seconds 0..59, milliseconds 0..999.
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec);
// DecodeDate and DecodeTime in one step, the value rounded to the millisecond once.
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);

// A value rounded to the millisecond and split as DecodeDateTime splits it:
// whole days from 1899-12-30, counted towards zero, and the milliseconds of
// that day (before the epoch the time still counts forward within the day).
// A store that keeps days and milliseconds can hand them over in this form
// without a round trip through TDateTime.
struct TDaysAndMSecs {
    int64_t days = 0;
    int32_t msecOfDay = 0;
};
// EInvalidOp for a value beyond any date.
TDaysAndMSecs SplitToDaysAndMSecs(TDateTime value);
// DecodeDateTime of the split value; days before 0001-01-01 give year,
// month and day 0.
void DecodeDaysAndMSecs(const TDaysAndMSecs& value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                        int& msec);

// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime date);
int DayOfWeek(const TDaysAndMSecs& value);


// The local date and time; Date and Time are its two parts.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Makes Now, Date and Time answer a fixed moment while it lives, so that what
// depends on the current year (the two-digit year window) can be tested in
// any year. Not synchronised: set it before starting threads.
class ClockOverride {
public:
    explicit ClockOverride(TDateTime moment);
    ~ClockOverride();
    ClockOverride(const ClockOverride&) = delete;
    ClockOverride& operator=(const ClockOverride&) = delete;

private:
    bool savedActive_;
    TDateTime savedMoment_;
};

} // namespace tavix::sys
