// FormatFloat pictures: the documented table of formats against 1234, -1234,
// 0.5 and 0, then each rule on its own, under pinned English settings.
#include "platform/sys/FormatFloat.h"

#include "sys/SysSettingsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavix::sys;

class FormatFloatTest : public PinnedSettings {};

TEST_F(FormatFloatTest, DocumentedTable)
{
    const struct {
        const char* format;
        const char* expected[4]; // 1234, -1234, 0.5, 0
    } rows[] = {
        {"", {"1234", "-1234", "0.5", "0"}},
        {"0", {"1234", "-1234", "1", "0"}},
        {"0.00", {"1234.00", "-1234.00", "0.50", "0.00"}},
        {"#.##", {"1234", "-1234", ".5", ""}},
        {"#,##0.00", {"1,234.00", "-1,234.00", "0.50", "0.00"}},
        {"#,##0.00;(#,##0.00)", {"1,234.00", "(1,234.00)", "0.50", "0.00"}},
        {"#,##0.00;;Zero", {"1,234.00", "-1,234.00", "0.50", "Zero"}},
        {"0.000E+00", {"1.234E+03", "-1.234E+03", "5.000E-01", "0.000E+00"}},
        {"#.###E-0", {"1.234E3", "-1.234E3", "5E-1", "0E0"}},
    };
    const double values[4] = {1234, -1234, 0.5, 0};
    for (const auto& row : rows) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(FormatFloat(row.format, values[i]), row.expected[i]) << '"' << row.format << "\" " << values[i];
        }
    }
}

TEST_F(FormatFloatTest, PlaceholderRules)
{
    const struct {
        const char* format;
        double value;
        const char* expected;
    } cases[] = {
        {"0000", 12, "0012"},                 // "0" pads with zeros
        {"####", 12, "12"},                   // "#" shows nothing for a missing digit
        {"00", 12345, "12345"},               // extra digits go before the first placeholder
        {"x0", 123, "x123"},
        {"000-000", 123456, "123-456"},       // literals stay among the digits
        {"#,##0", 1234567, "1,234,567"},
        {"#,###", 123, "123"},
        {"0,000", 1, "0,001"},                // separators also among padded zeros
        {"0.0#", 1.5, "1.5"},                 // "#" after the point drops trailing zeros
        {"0.0#", 1.257, "1.26"},
        {"0.##", 1, "1"},                     // no decimal point without digits after it
        {"0", 2.5, "3"},                      // halves round away from zero
        {"0", -2.5, "-3"},
        {"0.00", 0.125, "0.13"},
        {"0.0", -0.01, "0.0"},                // a negative value that shows as zero has no sign
        {"0.00 'kg'", 12.5, "12.50 kg"},
        {"\"$\"#,##0.00", 1234.5, "$1,234.50"},
        {"0.0e+00", 1234, "1.2e+03"},
        {"0.0E-00", 1234, "1.2E03"},
        {"00.0E+0", 1234.5, "12.3E+2"},       // digits before the point set the exponent
        {"0.0E+0000", 1e-10, "1.0E-0010"},
        {"0", 1e20, "1E20"},                  // too large for a fixed picture: general form
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFloat(c.format, c.value), c.expected) << '"' << c.format << "\" " << c.value;
    }
}

TEST_F(FormatFloatTest, Sections)
{
    const struct {
        const char* format;
        double value;
        const char* expected;
    } cases[] = {
        {"0.0;-0.0;\"nil\"", 0.01, "nil"},   // the zero section takes values that round to zero
        {"0.0;-0.0;\"nil\"", -0.01, "nil"},
        {"0.0;<0.0>", -2.25, "<2.3>"},       // the negative section shows the magnitude
        {"0.0;;nil", -2, "-2.0"},             // an empty negative section falls back to the first
        {"0.0;<0.0>;", 0, "0.0"},             // an empty zero section falls back to the first
        {";0.0", 5, "5"},                     // an empty first section: general form
        {"'a;b' 0", 7, "a;b 7"},              // ";" inside quotes separates nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFloat(c.format, c.value), c.expected) << '"' << c.format << "\" " << c.value;
    }
}

TEST_F(FormatFloatTest, SeparatorsFollowTheSettings)
{
    fs_.DecimalSeparator = ",";
    fs_.ThousandSeparator = ".";
    EXPECT_EQ(FormatFloat("#,##0.00", 1234567.891), "1.234.567,89");
    EXPECT_EQ(FormatFloat("0.000E+00", 1234), "1,234E+03");
    EXPECT_EQ(FormatFloat("", 1.5), "1,5");
}

TEST_F(FormatFloatTest, SpecialValues)
{
    EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::quiet_NaN()), "NAN");
    EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::infinity()), "INF");
    EXPECT_EQ(FormatFloat("0.00", -std::numeric_limits<double>::infinity()), "-INF");
}

TEST_F(FormatFloatTest, CurrencyPicturesUseExactDigits)
{
    EXPECT_EQ(FormatCurr("#,##0.0000", Currency::FromRaw(9223372036854775807)), "922,337,203,685,477.5807");
    EXPECT_EQ(FormatCurr("0.00", Currency::FromRaw(12345)), "1.23");
    EXPECT_EQ(FormatCurr("0.000", Currency::FromRaw(-12345)), "-1.235");
    EXPECT_EQ(FormatCurr("", Currency::FromRaw(15000)), "1.5");
}

TEST_F(FormatFloatTest, UnterminatedQuotesRunToTheEnd)
{
    EXPECT_EQ(FormatFloat("0 'kg", 3), "3 kg");
    EXPECT_EQ(FormatFloat("\"open", 3), "open");
}
