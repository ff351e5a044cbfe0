// ISO weeks, weekdays and days of the year against python's datetime over
// every day of 1990-2030, and the calendar cases the engine's EXTRACT needs.
#include "isam/base/IsoDates.h"
#include "OsTestSupport.h"

#include <sstream>

using namespace tarn;
using namespace tarn::test;

namespace {

// python's ordinal counts 0001-01-01 as day 1; TDateTime counts from
// 1899-12-30, which is ordinal 693594.
constexpr int OrdinalOfDateZero = 693594;

} // namespace

TEST(TarnBaseOsIsoDates, EveryDayOf1990To2030AgreesWithPython)
{
    const std::string table = RunPython(
        "import datetime\n"
        "d = datetime.date(1990, 1, 1)\n"
        "end = datetime.date(2030, 12, 31)\n"
        "while d <= end:\n"
        "    y, w, wd = d.isocalendar()\n"
        "    print(d.toordinal(), w, wd, d.timetuple().tm_yday)\n"
        "    d += datetime.timedelta(days=1)\n");
    std::istringstream lines(table);
    int ordinal = 0, week = 0, weekday = 0, yearDay = 0, days = 0, mismatches = 0;
    while (lines >> ordinal >> week >> weekday >> yearDay) {
        ++days;
        const TDateTime date = ordinal - OrdinalOfDateZero + 0.75; // the time of day plays no part
        if (IsoWeekOfYear(date) != week || IsoDayOfWeek(date) != weekday || DayOfYear(date) != yearDay) {
            if (++mismatches <= 5)
                ADD_FAILURE() << "ordinal " << ordinal << ": week " << IsoWeekOfYear(date) << " vs " << week
                              << ", weekday " << IsoDayOfWeek(date) << " vs " << weekday << ", day "
                              << DayOfYear(date) << " vs " << yearDay;
        }
    }
    EXPECT_EQ(days, 14975);
    EXPECT_EQ(mismatches, 0);
}

TEST(TarnBaseOsIsoDates, WeekOneAndYearBoundaries)
{
    // Day numbers from 1899-12-30: 2005-01-01 is 38353, a Saturday.
    EXPECT_EQ(IsoDayOfWeek(38353), 6);
    EXPECT_EQ(IsoWeekOfYear(38353), 53);
    EXPECT_EQ(IsoWeekOneStart(2005), 38355); // Monday 3 January 2005
    EXPECT_EQ(IsoWeekOneStart(2009), 39811); // Monday 29 December 2008
    EXPECT_EQ(IsoWeekOfYear(39811), 1);
    for (int year = 1990; year <= 2030; ++year) {
        // Week 1 starts on a Monday and its Thursday lies in the same year.
        const TDateTime weekOne = IsoWeekOneStart(year);
        EXPECT_EQ(IsoDayOfWeek(weekOne), 1) << year;
        EXPECT_EQ(IsoWeekOfYear(weekOne + 3), 1) << year;
    }
    EXPECT_EQ(DayOfYear(0), 364); // 30 December 1899
    EXPECT_EQ(IsoDayOfWeek(0), 6);
}
