// A date-time is split into days and milliseconds after rounding to the
// millisecond half away from zero, without the library's rounding call. On
// values whose milliseconds fall on a half, a hair either side of one, both
// sides of day zero and up to the largest value that splits, the parts must
// be those of std::round, and values beyond it must still be refused.
#include "platform/sys/DateTime.h"
#include "platform/sys/MathErrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tavix::sys {
namespace {

struct Split {
    int year, month, day, hour, min, sec, msec;
    bool operator==(const Split&) const = default;
};

// The parts as they were made before, from std::round.
Split Reference(double value)
{
    const auto total = static_cast<int64_t>(std::round(value * MSecsPerDay));
    const int64_t days = total / 86400000;
    const int64_t ms = (total < 0 ? -total : total) % 86400000;
    Split parts{};
    DecodeDate(static_cast<double>(days), parts.year, parts.month, parts.day);
    parts.hour = static_cast<int>(ms / 3600000);
    parts.min = static_cast<int>(ms / 60000 % 60);
    parts.sec = static_cast<int>(ms / 1000 % 60);
    parts.msec = static_cast<int>(ms % 1000);
    return parts;
}

TEST(PipelineSpeedDateSplitting, MillisecondsRoundAsStdRoundRoundsThem)
{
    std::vector<double> values = {0, 0.5, -0.5, 1, -1, 2958465.999999, -693593.5, 1e-9, -1e-9, 5.787037037037037e-9};
    std::mt19937_64 random(93);
    std::uniform_int_distribution<int64_t> milliseconds(-700000LL * 86400000, 3000000LL * 86400000);
    for (int i = 0; i < 20000; ++i) {
        const double half = (static_cast<double>(milliseconds(random)) + 0.5) / MSecsPerDay;
        values.push_back(half);
        values.push_back(std::nextafter(half, -1e300));
        values.push_back(std::nextafter(half, 1e300));
    }
    for (double value : values) {
        Split parts{};
        DecodeDateTime(value, parts.year, parts.month, parts.day, parts.hour, parts.min, parts.sec, parts.msec);
        EXPECT_EQ(parts, Reference(value)) << std::hexfloat << value;
    }
}

// The civil date of a day count as it was computed before, in signed 64-bit
// arithmetic throughout (days relative to 1970-01-01).
void ReferenceCivil(int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Every day from a whole 400-year cycle before year 1 to one past year
// 9999, and days far beyond, with and without a time of day.
TEST(PipelineSpeedDateSplitting, EveryDayHasTheCivilDateOfTheSignedForm)
{
    constexpr int64_t kUnixEpochDay = 25569;
    std::vector<int64_t> days;
    for (int64_t d = -DateDelta - 146097; d <= 2958465 + 146097; ++d)
        days.push_back(d);
    // Around a thousand million days after 1970, and where counts leave
    // 32 bits.
    for (int64_t d : {int64_t(1'000'000'000) + kUnixEpochDay, int64_t(1'061'042'401) + kUnixEpochDay,
                      int64_t(4294967295) - 719468 + kUnixEpochDay, int64_t(4294967296) - 719468 + kUnixEpochDay,
                      int64_t(9'000'000'000), int64_t(10'000'000'000)})
        for (int64_t near = -2; near <= 2; ++near)
            days.push_back(d + near);
    for (int64_t d : days) {
        Split expected{};
        if (d + DateDelta > 0)
            ReferenceCivil(d - kUnixEpochDay, expected.year, expected.month, expected.day);
        for (int32_t ms : {0, 45296789}) {
            Split parts{};
            DecodeDaysAndMSecs({d, ms}, parts.year, parts.month, parts.day, parts.hour, parts.min, parts.sec,
                               parts.msec);
            ASSERT_EQ(parts.year, expected.year) << d;
            ASSERT_EQ(parts.month, expected.month) << d;
            ASSERT_EQ(parts.day, expected.day) << d;
            ASSERT_EQ(parts.hour * 3600000 + parts.min * 60000 + parts.sec * 1000 + parts.msec, ms) << d;
        }
    }
}

// The split form is the one DecodeDateTime decodes.
TEST(PipelineSpeedDateSplitting, SplitValuesDecodeAsTheValue)
{
    for (double value : {0.0, -0.25, -1.5, 45000.999994213, -693593.0, -693594.5, 2958465.9999999, 2958466.5, 1e7,
                         -1e7, 5.787037037037037e-9}) {
        const TDaysAndMSecs split = SplitToDaysAndMSecs(value);
        Split fromValue{};
        Split fromSplit{};
        DecodeDateTime(value, fromValue.year, fromValue.month, fromValue.day, fromValue.hour, fromValue.min,
                       fromValue.sec, fromValue.msec);
        DecodeDaysAndMSecs(split, fromSplit.year, fromSplit.month, fromSplit.day, fromSplit.hour, fromSplit.min,
                           fromSplit.sec, fromSplit.msec);
        EXPECT_EQ(fromSplit, fromValue) << value;
        EXPECT_EQ(fromSplit, Reference(value)) << value;
    }
}

TEST(PipelineSpeedDateSplitting, ValuesBeyondTheLimitAreRefused)
{
    const double limit = 9.0e17 / MSecsPerDay;
    int year = 0, month = 0, day = 0;
    for (double value : {std::nextafter(limit, 1e300), -std::nextafter(limit, 1e300), std::nan(""), HUGE_VAL})
        EXPECT_THROW(DecodeDate(value, year, month, day), EInvalidOp) << value;
    EXPECT_NO_THROW(DecodeDate(std::nextafter(limit, 0.0), year, month, day));
}

} // namespace
} // namespace tavix::sys
