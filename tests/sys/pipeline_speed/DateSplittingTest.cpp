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
