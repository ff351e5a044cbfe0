// Calendar parts of dates for EXTRACT: ISO day of week, day of year and ISO
// 8601 weeks. Dates are TDateTime values (days since 1899-12-30); the time
// of day is ignored.
#pragma once

#include "platform/sys/DateTime.h"

namespace tarn {

using tavix::sys::TDateTime;

int IsoDayOfWeek(TDateTime date); // Monday 1 .. Sunday 7
int DayOfYear(TDateTime date);    // 1 for 1 January
TDateTime IsoWeekOneStart(int year);
int IsoWeekOfYear(TDateTime date); // 1 .. 53

} // namespace tarn
