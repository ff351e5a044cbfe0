// Date and time fields write their texts from the stored days and
// milliseconds without converting them to a TDateTime first. The split must
// be the one of the TDateTime they convert to, for whole and fractional
// milliseconds, at the edges of a day and of the calendar, and for stored
// values no date reaches; and the fields' texts must be those of
// FormatDateTime of AsDateTime.
#include "platform/db/CachedDataSet.h"
#include "platform/db/DateTimeFields.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/MathErrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace tavix::db;
using namespace tavix::sys;

namespace {

constexpr double kMSecs = 86400000.0;

void ExpectSameSplit(const TDaysAndMSecs& actual, const TDaysAndMSecs& expected, double native)
{
    EXPECT_EQ(actual.days, expected.days) << std::hexfloat << native;
    EXPECT_EQ(actual.msecOfDay, expected.msecOfDay) << std::hexfloat << native;
}

TEST(PipelineSpeedDateTimeTexts, StoredDateTimesSplitAsTheirDateTimes)
{
    // Native days: before year 1, year 1, 1899-12-29..31, today, 9999-12-31
    // and the day after it, far beyond.
    std::vector<double> days = {0, 1, 2, DateDelta - 1, DateDelta, DateDelta + 1, DateDelta + 45000,
                                DateDelta + 2958465, DateDelta + 2958466, DateDelta + 2958467, 5e7};
    std::mt19937_64 random(93);
    std::uniform_int_distribution<int> anyDay(1, DateDelta + 2958465);
    for (int i = 0; i < 3000; ++i)
        days.push_back(anyDay(random));
    const double offsets[] = {0, 1, 499, 500, 999, 1000, 43199999, 43200000, 86399000, 86399999, 0.5, 999.5,
                              999.4999999, 86399999.5, 86399999.9999, 0.25};
    std::vector<double> natives = {-1, -0.5, -86400000, -1e12, 1e17, 1e18, -1e18};
    for (double day : days)
        for (double offset : offsets)
            natives.push_back(day * kMSecs + offset);
    for (double native : natives) {
        TDaysAndMSecs expected;
        try {
            expected = SplitToDaysAndMSecs(NativeDateTimeToDateTime(native));
        } catch (const EInvalidOp&) {
            EXPECT_THROW(NativeDateTimeToDaysAndMSecs(native), EInvalidOp) << native;
            continue;
        }
        ExpectSameSplit(NativeDateTimeToDaysAndMSecs(native), expected, native);
    }
}

TEST(PipelineSpeedDateTimeTexts, StoredDatesAndTimesSplitAsTheirDateTimes)
{
    for (int32_t days : {-2000000000, -1, 0, 1, DateDelta, DateDelta + 2958465, DateDelta + 2958466, 2000000000})
        ExpectSameSplit(NativeDateToDaysAndMSecs(days), SplitToDaysAndMSecs(NativeDateToDateTime(days)), days);
    std::vector<int32_t> times = {-86400001, -86400000, -1, 86399999, 86400000, 86400001, 2000000000, -2000000000};
    for (int32_t ms = 0; ms < 86400000; ms += 997)
        times.push_back(ms);
    for (int32_t ms : times)
        ExpectSameSplit(NativeTimeToDaysAndMSecs(ms), SplitToDaysAndMSecs(NativeTimeToDateTime(ms)), ms);
}

TEST(PipelineSpeedDateTimeTexts, FieldTextsAreThoseOfTheirDateTimes)
{
    const FormatSettingsGuard english(TFormatSettings::English());
    TCachedDataSet data;
    data.FieldDefs().Add("Day", TFieldType::ftDate);
    data.FieldDefs().Add("Clock", TFieldType::ftTime);
    data.FieldDefs().Add("Moment", TFieldType::ftDateTime);
    data.Open();
    for (double value : {0.0, 45000.5, -0.25, -693593.0, 2958465.999988426, 36526.999994213, -36522.75,
                         45000.000005787, 0.999999})
        data.AppendRecord({Variant::FromDate(value), Variant::FromDate(value - std::floor(value)),
                           Variant::FromDate(value)});
    data.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null()});
    const char* const displayFormats[] = {"", "c", "yyyy-mm-dd hh:nn:ss.zzz", "dddd d mmmm yy h:n:s am/pm", "tt"};
    for (data.First(); !data.Eof(); data.Next())
        for (const char* name : {"Day", "Clock", "Moment"}) {
            TField* field = data.FieldByName(name);
            for (const char* format : displayFormats) {
                field->SetDisplayFormat(format);
                SCOPED_TRACE(std::string(name) + " '" + format + "' at record " + std::to_string(data.RecNo()));
                if (field->IsNull()) {
                    EXPECT_EQ(field->AsString(), "");
                    EXPECT_EQ(field->DisplayText(), "");
                    continue;
                }
                const double value = field->AsDateTime();
                const std::string& plain = field->DataType() == TFieldType::ftDate   ? FormatSettings().ShortDateFormat
                                           : field->DataType() == TFieldType::ftTime ? FormatSettings().LongTimeFormat
                                                                                     : std::string();
                EXPECT_EQ(field->AsString(), FormatDateTime(plain, value));
                EXPECT_EQ(field->DisplayText(), FormatDateTime(*format ? std::string(format) : plain, value));
            }
            field->SetDisplayFormat("");
        }
}

// A date-time field's AsString is the default picture's text, short date and
// then the long time unless it is midnight: the letter walk's text at
// midnight, noon, 12-hour times on both sides of noon, years below 1000 and
// beyond 9999 and before year 1, with the settings changed between two
// values read.
TEST(PipelineSpeedDateTimeTexts, DateTimeFieldAsStringIsTheLetterWalksDefaultText)
{
    const FormatSettingsGuard english(TFormatSettings::English());
    TCachedDataSet data;
    data.FieldDefs().Add("Moment", TFieldType::ftDateTime);
    data.Open();
    const double values[] = {45000.0,        45000.5,  45000.25,   45000.75,     45000.000011574,
                             -329000.5,      -657400.0, 2958465.999988426, 2958465.99999999, -693594.5,
                             -1.25,          0.0,      -693593.0,  36526.541666667, 45000.999988426};
    for (double value : values)
        data.AppendRecord({Variant::FromDate(value)});
    TFormatSettings twelve = TFormatSettings::English();
    twelve.ShortDateFormat = "dd/mm/yy";
    twelve.LongTimeFormat = "hh:nn:ss.zzz am/pm";
    twelve.DateSeparator = "-";
    TFormatSettings german = TFormatSettings::English();
    german.ShortDateFormat = "d.m.yyyy";
    german.LongTimeFormat = "h:nn:ss 'Uhr'";
    german.DateSeparator = ".";
    const TFormatSettings* const settings[] = {&twelve, &german, &twelve};
    TField* field = data.FieldByName("Moment");
    int change = 0;
    for (data.First(); !data.Eof(); data.Next()) {
        for (int read = 0; read < 2; ++read) {
            const double value = field->AsDateTime();
            SCOPED_TRACE("record " + std::to_string(data.RecNo()) + " read " + std::to_string(read));
            EXPECT_EQ(field->AsString(), FormatDateTimeByWalking("c", value));
            std::string into = "held before";
            field->AsString(into);
            EXPECT_EQ(into, FormatDateTimeByWalking("c", value));
            FormatSettings() = *settings[change++ % 3];
        }
        FormatSettings() = TFormatSettings::English();
    }
}

} // namespace
