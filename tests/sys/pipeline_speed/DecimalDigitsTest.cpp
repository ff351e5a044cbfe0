// FloatToDecimal takes the 18 exactly rounded digits by integer arithmetic,
// or decides from the shortest round-trip digits when they cannot round
// differently from them, or rounds a fixed count of decimals (or of
// significant digits) straight from the double when the 18 digits could not
// round otherwise. For every precision and number of decimals, over
// halfway cases, values a hair either side of them, exact ties at the 18th
// digit, powers of ten, the limits of the type and a large random sample,
// its digits and exponent must equal those of printf's 18 digits rounded
// half up once more, as they were made before.
#include "platform/sys/StrConv.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>
#include <string>

namespace tavix::sys {
namespace {

TFloatRec Reference(double value, int precision, int decimals)
{
    TFloatRec rec;
    rec.Negative = std::signbit(value);
    if (value == 0) {
        rec.Negative = false;
        return rec;
    }
    precision = std::clamp(precision, 1, 18);
    char text[40];
    std::snprintf(text, sizeof text, "%.17e", std::fabs(value));
    std::string digits = std::string(1, text[0]) + std::string(text + 2, 17);
    rec.Exponent = std::atoi(std::strchr(text, 'e') + 1) + 1;
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    const int keep = std::min(precision, decimals >= 9999 ? precision : rec.Exponent + decimals);
    if (keep < int(digits.size())) {
        if (keep < 0) {
            digits.clear();
        } else {
            const bool up = digits[size_t(keep)] >= '5';
            digits.resize(size_t(keep));
            if (up) {
                int i = keep - 1;
                while (i >= 0 && digits[size_t(i)] == '9')
                    digits[size_t(i--)] = '0';
                if (i >= 0) {
                    ++digits[size_t(i)];
                } else {
                    digits = "1";
                    ++rec.Exponent;
                }
            }
        }
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
    }
    if (digits.empty()) {
        rec.Exponent = 0;
        rec.Negative = false;
        return rec;
    }
    rec.Digits = digits;
    return rec;
}

std::string Shown(const TFloatRec& rec)
{
    return (rec.Negative ? "-" : "+") + rec.Digits + "E" + std::to_string(rec.Exponent);
}

std::vector<double> Values()
{
    std::vector<double> values = {0.1,    0.2,     0.1 + 0.2, 1.0 / 3, 2.0 / 3, 0.5,    1.5,   2.5,     0.125,
                                  0.375,  1.005,   2.675,     4.35,    0.045,   1.045,  9.995, 99.995,  0.995,
                                  0.0005, 0.00015, 5e-5,      1e15,    1e15 + 0.5,      999999999999999.5,
                                  9007199254740993.0,         123456789012345.6,        1234567890123456.7,
                                  DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min(), 1e22, 1e23,
                                  0.30000000000000004,        0.9999999999999999,       0.99999999999999994,
                                  5e-324,  1e-5,   12345.675, 0.285,   1.255,   1.0000000000000002};
    for (int e = -30; e <= 30; ++e) {
        const double power = std::pow(10.0, e);
        values.push_back(power);
        values.push_back(std::nextafter(power, 0.0));
        values.push_back(std::nextafter(power, 1e308));
    }
    // Halves at the second to fifth decimal and the doubles next to them.
    for (int n = 1; n < 4000; n += 7)
        for (double scale : {100.0, 1000.0, 10000.0}) {
            const double half = (n + 0.5) / scale;
            values.push_back(half);
            values.push_back(std::nextafter(half, 0.0));
            values.push_back(std::nextafter(half, 1e308));
        }
    // Powers of two and their odd multiples: exact decimal expansions that
    // end just past the 18th digit, some in an exact tie (2^-27 is
    // 7.450580596923828125e-9), and the edges of the integer digit route.
    for (int e = -90; e <= 70; ++e)
        for (double odd : {1.0, 3.0, 5.0, 7.0, 1023.0, 4503599627370497.0, 9007199254740991.0})
            values.push_back(std::ldexp(odd, e));
    for (double edge : {1e-10, 1e18, 1e17, 999999999999999999.0, 99999999999999999.0})
        for (double near : {std::nextafter(edge, 0.0), edge, std::nextafter(edge, 1e308)})
            values.push_back(near);
    std::mt19937_64 random(93);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 40000; ++i) {
        const double r = unit(random);
        switch (i % 5) {
        case 0: values.push_back(std::round(r * 1e7) / 100); break;
        case 1: values.push_back(r * std::pow(10.0, i % 41 - 20)); break;
        case 2: values.push_back(-r * 1000); break;
        case 3: values.push_back(std::floor(r * 1e6)); break;
        default: {
            uint64_t bits = random();
            double any;
            std::memcpy(&any, &bits, sizeof any);
            if (std::isfinite(any))
                values.push_back(any);
        }
        }
    }
    return values;
}

TEST(PipelineSpeedDecimalDigits, EveryPrecisionAndDecimalsRoundAsFromEighteenDigits)
{
    const std::vector<double> values = Values();
    const int decimalsCases[] = {-3, 0, 1, 2, 3, 4, 6, 9, 12, 15, 18, 9999};
    int mismatches = 0;
    for (double value : values)
        for (double signedValue : {value, -value})
            for (int precision : {1, 2, 7, 15, 16, 17, 18})
                for (int decimals : decimalsCases) {
                    const std::string expected = Shown(Reference(signedValue, precision, decimals));
                    const std::string actual = Shown(FloatToDecimal(signedValue, precision, decimals));
                    if (expected != actual && ++mismatches <= 20)
                        ADD_FAILURE() << std::hexfloat << signedValue << " precision " << precision << " decimals "
                                      << decimals << ": " << actual << " instead of " << expected;
                }
    EXPECT_EQ(mismatches, 0);
}

// The places where rounding straight from the double could part from the
// 18 digits, each group with the doubles next to its values: halves at the
// last kept decimal behind integer parts of every length up to the 15
// digits the quick route takes and beyond, values rounding up to a power of
// ten at the kept significant digit, negatives rounding to zero, magnitudes
// at the ends of the type, and the values that are not numbers.
struct EdgeGroup {
    const char* name;
    std::vector<double> values;
};

std::vector<double> WithNeighbours(std::vector<double> values, int steps)
{
    std::vector<double> out;
    for (double value : values) {
        double below = value;
        double above = value;
        out.push_back(value);
        for (int i = 0; i < steps; ++i) {
            below = std::nextafter(below, -HUGE_VAL);
            above = std::nextafter(above, HUGE_VAL);
            out.push_back(below);
            out.push_back(above);
        }
    }
    return out;
}

std::vector<EdgeGroup> EdgeGroups()
{
    std::vector<double> halves;
    for (int decimals : {0, 1, 2, 3, 4, 6, 9})
        for (int length = 1; length <= 17; ++length) {
            const double whole = std::floor(1234567890123456789.0 / std::pow(10.0, 19 - length));
            for (double extra : {0.0, 7.0})
                halves.push_back((whole + extra + 0.5) / std::pow(10.0, decimals));
        }
    std::vector<double> nines;
    for (int e = -12; e <= 16; ++e) {
        // Powers of ten, which below 10^0 no double holds exactly, and the
        // values that round up to them.
        nines.push_back(std::pow(10.0, e));
        for (int precision : {2, 7, 15})
            nines.push_back(std::pow(10.0, e) * (1 - 0.5 * std::pow(10.0, -precision)));
    }
    std::vector<double> towardZero = {-0.004, -0.005, -0.0049999999999999, -0.0050000000000001, -0.05, -0.5,
                                      -1e-300, -4.9e-324, -1e-10, -0.000499999, -0.0005};
    std::vector<double> ends = {DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min(), 1e300, 1e-300, 1e15,
                                1e16, 1e17, 1e-15, 1e-20, 1e-28, 4503599627370496.5, 999999999999999.9};
    return {
        {"halves at the last kept decimal", WithNeighbours(halves, 6)},
        {"rounding up to a power of ten", WithNeighbours(nines, 6)},
        {"negatives rounding to zero", WithNeighbours(towardZero, 2)},
        {"ends of the type", WithNeighbours(ends, 2)},
        {"not numbers",
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}},
    };
}

// The value's rounded digits as a whole number of units of the `decimals`
// place, as FloatToScaledDecimal answers it; false when it is too large.
bool AsUnits(const TFloatRec& rec, int decimals, uint64_t& units)
{
    units = 0;
    if (rec.Digits.empty())
        return true;
    const int zeros = rec.Exponent + decimals - int(rec.Digits.size());
    if (zeros < 0 || int(rec.Digits.size()) + zeros > 19)
        return false;
    for (char digit : rec.Digits)
        units = units * 10 + uint64_t(digit - '0');
    for (int i = 0; i < zeros; ++i)
        units *= 10;
    return true;
}

TEST(PipelineSpeedDecimalDigits, QuickRoundingAgreesWithEighteenDigitsAtItsEdges)
{
    const int decimalsCases[] = {0, 1, 2, 3, 4, 6, 9, 12, 17, 20, 27, 9999};
    for (const EdgeGroup& group : EdgeGroups()) {
        int mismatches = 0;
        for (double value : group.values)
            for (double signedValue : {value, -value})
                for (int precision : {1, 2, 7, 15, 16, 17, 18})
                    for (int decimals : decimalsCases) {
                        if (std::isnan(signedValue) || std::isinf(signedValue)) {
                            const TFloatRec rec = FloatToDecimal(signedValue, precision, decimals);
                            EXPECT_TRUE(rec.Digits.empty()) << group.name;
                            EXPECT_EQ(rec.Exponent, std::isnan(signedValue) ? NanExponent : InfExponent);
                            uint64_t scaled = 0;
                            EXPECT_FALSE(FloatToScaledDecimal(signedValue, precision, decimals, scaled));
                            continue;
                        }
                        const TFloatRec expected = Reference(signedValue, precision, decimals);
                        const std::string actual = Shown(FloatToDecimal(signedValue, precision, decimals));
                        if (actual != Shown(expected) && ++mismatches <= 10)
                            ADD_FAILURE() << group.name << ": " << std::hexfloat << signedValue << " precision "
                                          << precision << " decimals " << decimals << ": " << actual
                                          << " instead of " << Shown(expected);
                        // Where the quick route answers, its whole number
                        // is the 18 digits' rounded value.
                        uint64_t scaled = 0;
                        uint64_t units = 0;
                        if (decimals < 9999 && FloatToScaledDecimal(signedValue, precision, decimals, scaled) &&
                            (!AsUnits(expected, decimals, units) || scaled != units) && ++mismatches <= 10)
                            ADD_FAILURE() << group.name << ": " << std::hexfloat << signedValue << " precision "
                                          << precision << " decimals " << decimals << ": " << scaled
                                          << " units instead of " << Shown(expected);
                    }
        EXPECT_EQ(mismatches, 0) << group.name;
    }
}

} // namespace
} // namespace tavix::sys
