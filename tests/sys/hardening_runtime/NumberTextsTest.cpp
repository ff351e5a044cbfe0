// Where the general number form switches to the exponent form, and the
// hexadecimal text of 32-bit values.
#include "platform/sys/Format.h"
#include "platform/sys/FormatFloat.h"
#include "platform/sys/StrConv.h"
#include "sys/SysSettingsFixture.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace tavix::sys;

namespace {

class HardeningRuntimeNumberTexts : public PinnedSettings {};

// The documented rule, computed apart from the code under test: with the
// value rounded to 15 significant digits as d.ddd x 10^e, the exponent form
// is used when e + 1 (the decimal exponent of 0.dddd x 10^x) is below -3 or
// above the precision.
bool RuleWantsExponent(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 14);
    const std::string written(text, result.ptr);
    const int e = std::stoi(written.substr(written.find('e') + 1));
    return e + 1 < -3 || e + 1 > 15;
}

} // namespace

TEST_F(HardeningRuntimeNumberTexts, FloatToStrSwitchesAtTheDocumentedPlaces)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1e-4, "0.0001"},
        {-1e-4, "-0.0001"},
        {1.5e-4, "0.00015"},
        {0.00012345, "0.00012345"},
        {9.99e-5, "9.99E-5"},
        {1e-5, "1E-5"},
        {-1e-5, "-1E-5"},
        {1.25e-5, "1.25E-5"},
        {9.99999999999999999e-5, "0.0001"}, // rounds up to 15 digits first
        {1e14, "100000000000000"},
        {999999999999999.0, "999999999999999"},
        {-999999999999999.0, "-999999999999999"},
        {1e15, "1E15"},
        {-1e15, "-1E15"},
        {1.5e15, "1.5E15"},
        {1e16, "1E16"},
        {-1e16, "-1E16"},
        {123456789012345.6, "123456789012346"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
        EXPECT_EQ(FormatFloat("", c.value), c.text) << c.value;
        EXPECT_EQ(Format("%g", {c.value}), c.text) << c.value;
    }
    EXPECT_EQ(FloatToStrF(1e-5, TFloatFormat::ffGeneral, 3, 0), "1E-5");
    EXPECT_EQ(FloatToStrF(1234.0, TFloatFormat::ffGeneral, 3, 0), "1.23E3");
    EXPECT_EQ(FloatToStrF(123.0, TFloatFormat::ffGeneral, 3, 0), "123");
}

TEST_F(HardeningRuntimeNumberTexts, EveryDecadeFollowsTheRule)
{
    for (int exponent = -12; exponent <= 20; ++exponent) {
        for (double mantissa : {1.0, 1.5, 9.99, 9.999999999999999}) {
            for (double sign : {1.0, -1.0}) {
                const double value = sign * mantissa * std::pow(10.0, exponent);
                const std::string text = FloatToStr(value);
                EXPECT_EQ(text.find('E') != std::string::npos, RuleWantsExponent(value)) << value << " gave " << text;
            }
        }
    }
}

TEST_F(HardeningRuntimeNumberTexts, IntToHexKeeps32BitValuesTo32Bits)
{
    EXPECT_EQ(IntToHex(int32_t{-1}, 8), "FFFFFFFF");
    EXPECT_EQ(IntToHex(int32_t{-1}, 2), "FFFFFFFF");
    EXPECT_EQ(IntToHex(std::numeric_limits<int32_t>::min(), 1), "80000000");
    EXPECT_EQ(IntToHex(int32_t{255}, 4), "00FF");
    EXPECT_EQ(IntToHex(int32_t{0}, 0), "0");
    EXPECT_EQ(IntToHex(int64_t{-1}, 8), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(IntToHex(int64_t{0x1234ABCD}, 10), "001234ABCD");
    EXPECT_EQ(IntToHex(std::numeric_limits<uint64_t>::max(), 1), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(Format("%x", {-1}), "FFFFFFFF");
}
