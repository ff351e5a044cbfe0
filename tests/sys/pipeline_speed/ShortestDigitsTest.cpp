// FloatToStr takes the shortest round-trip digits when they fit its 15
// digits. Across values of every magnitude, the tricky ones (halfway cases,
// powers of ten, the limits of the type) and a large random sample, its text
// must equal the one made from printf's 18 exactly rounded digits rounded
// once more to 15, as it was made before.
#include "platform/sys/FormatSettings.h"
#include "platform/sys/StrConv.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace tavix::sys {
namespace {

// The general text from 18 digits of printf rounded half up to 15, with
// FloatToStr's layout: fixed between 1E-4 and 15 integer digits, else the
// exponent form "d.dddE+x".
std::string Reference(double value)
{
    // Both zeros end here, since -0.0 compares equal to 0 and signbit would otherwise give it a
    // minus. A zero would also lose its whole digit string when trailing zeros are dropped.
    if (value == 0)
        return "0";
    char text[40];
    // One digit before the point and 17 after it make 18. fabs keeps the minus out, so text[0] is
    // a digit and text + 2 starts just past the point.
    std::snprintf(text, sizeof text, "%.17e", std::fabs(value));
    std::string digits = std::string(1, text[0]) + std::string(text + 2, 17);
    // Adding 1 turns printf's exponent into the number of digits before the decimal point: 100
    // prints e+02 and gives 3, 0.0001 prints e-04 and gives -3.
    int exponent = std::atoi(std::strchr(text, 'e') + 1) + 1;
    // The 16th digit alone decides; the 17th and 18th play no part in the rounding.
    bool up = digits[15] >= '5';
    digits.resize(15);
    if (up) {
        // The carry runs left through the nines, turning them to zeros, until a digit can take the
        // extra one.
        int i = 14;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            // Fifteen nines carry out of the front. 0.9999999999999999 has the digits
            // 999999999999999889, so it rounds up to "1" with the exponent going from 0 to 1, and
            // the text is "1".
            digits = "1";
            ++exponent;
        }
    }
    // The value is not zero, so its first digit stays and the layouts below have at least one
    // digit to work with.
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    std::string out = std::signbit(value) ? "-" : "";
    const int count = int(digits.size());
    // The limits are on digits before the point: 999999999999999 has 15 and stays fixed, while
    // 1e15 has 16 and becomes "1E15". Likewise 0.0001 (-3) stays fixed and 0.00001 (-4) becomes
    // "1E-5".
    if (exponent > 15 || exponent < -3) {
        out += digits[0];
        if (count > 1)
            out += "." + digits.substr(1);
        return out + "E" + std::to_string(exponent - 1);
    }
    if (exponent <= 0)
        return out + "0." + std::string(size_t(-exponent), '0') + digits;
    // A whole number gets back the zeros dropped above: 100 is "1" with exponent 3, so two zeros
    // follow. Otherwise the point falls inside the digits: 4.35 is "435" with exponent 1.
    if (count <= exponent)
        return out + digits + std::string(size_t(exponent - count), '0');
    return out + digits.substr(0, size_t(exponent)) + "." + digits.substr(size_t(exponent));
}

TEST(PipelineSpeedShortestDigits, FloatToStrKeepsItsFifteenDigitText)
{
    // Reference writes a point whatever the settings, so FloatToStr must run under settings whose
    // decimal separator is a point.
    const FormatSettingsGuard english(TFormatSettings::English());
    std::vector<double> values = {0.1,
                                  0.2,
                                  0.1 + 0.2,
                                  1.0 / 3,
                                  2.0 / 3,
                                  0.5,
                                  1.5,
                                  2.5,
                                  100,
                                  1e15,
                                  1e15 - 1,
                                  999999999999999.0,
                                  9999999999999999.0,
                                  999999999999999.5,
                                  0.0001,
                                  0.00001,
                                  0.000123456789012345,
                                  123456789012345.6,
                                  1234567890123456.7,
                                  9007199254740993.0,
                                  DBL_MAX,
                                  DBL_MIN,
                                  std::numeric_limits<double>::denorm_min(),
                                  4.35,
                                  0.045,
                                  1.005,
                                  1e-5,
                                  1e22,
                                  1e23,
                                  5e-324,
                                  0.30000000000000004,
                                  0.9999999999999999,
                                  0.99999999999999994,
                                  0.999999999999999944};
    // These powers cross both changes of layout, below 1E-4 and at 1E15.
    for (int e = -30; e <= 30; ++e)
        values.push_back(std::pow(10.0, e));
    // The fixed seed makes a failing sample come back on the next run.
    std::mt19937_64 random(93);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        const double r = unit(random);
        switch (i % 5) {
        case 0: values.push_back(std::round(r * 1e9) / 100); break;
        // The exponent runs from -20 to 20. As 5 and 41 share no factor, this case meets each of
        // the 41 exponents.
        case 1: values.push_back(r * std::pow(10.0, i % 41 - 20)); break;
        // The next double above a number of three decimals usually needs more than 15 digits to
        // round-trip, so it tests the path where the shortest digits do not fit.
        case 2: values.push_back(std::nextafter(std::round(r * 1e6) / 1000, 1e300)); break;
        case 3: values.push_back(-std::round(r * 1e15)); break;
        default: {
            // Random bits reach exponents and subnormals that the scaled cases miss. Infinities
            // and NaNs are left out because printf gives them no exponent for Reference to find.
            uint64_t bits = random();
            double any;
            std::memcpy(&any, &bits, sizeof any);
            if (std::isfinite(any))
                values.push_back(any);
        }
        }
    }
    int mismatches = 0;
    for (double value : values)
        for (double number : {value, -value}) {
            const std::string expected = Reference(number);
            const std::string actual = FloatToStr(number);
            // The increment runs whenever the texts differ, so the count is complete although just
            // the first ten are reported. The hexfloat form shows the exact double.
            if (actual != expected && ++mismatches <= 10)
                ADD_FAILURE() << "value " << std::hexfloat << number << ": " << actual << " instead of " << expected;
        }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
} // namespace tavix::sys
