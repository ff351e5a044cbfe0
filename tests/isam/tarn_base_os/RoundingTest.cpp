// Rounding half away from zero in extended floats and exact currency, the
// powers behind them, and currency through BCD and back.
#include "isam/base/Rounding.h"

#include <gtest/gtest.h>

using namespace tarn;

namespace {

// Checks decimal rounding, powers and BCD conversion for currency, which is a 64-bit count of
// ten-thousandths. This helper builds an amount from that raw count, so 10000 is 1.0, and the
// tests compare raw counts to avoid any floating-point tolerance. Only the float cases allow a
// small error.
Currency Money(int64_t tenThousandths) { return Currency::FromRaw(tenThousandths); }

} // namespace

TEST(TarnBaseOsRounding, RoundFloatCases)
{
    struct Case { uint8_t places; long double x; long double expected; };
    const Case cases[] = {
        {0, 2.5L, 3},      {0, -2.5L, -3},    {0, 2.4999L, 2},  {0, -0.5L, -1}, {0, 0, 0},
        {1, 1.25L, 1.3L},  {1, -1.25L, -1.3L}, {2, 123.456L, 123.46L}, {3, 0.0006L, 0.001L}, {3, -0.0004L, 0},
        {0, 1e15L + 0.5L, 1e15L + 1},
    };
    // Near 1e15 neighbouring doubles are 0.125 apart, so the tolerance of 1e-12 demands an exact
    // result there.
    for (const Case& c : cases)
        EXPECT_NEAR(static_cast<double>(RoundFloat(c.places, c.x)), static_cast<double>(c.expected), 1e-12)
            << int(c.places) << " " << static_cast<double>(c.x);
}

TEST(TarnBaseOsRounding, RoundCurrencyCases)
{
    struct Case { uint8_t places; int64_t value; int64_t expected; };
    // Two places means steps of 100 raw units: 10050 lies exactly halfway and goes to 10100, while
    // 10049 falls back to 10000. The last case is the largest whole amount that fits, which must
    // come back unchanged without overflowing.
    const Case cases[] = {
        {2, 10050, 10100},   // 1.005 -> 1.01, exact where a double would give 1.00
        {2, -10050, -10100}, {2, 10049, 10000}, {0, 25000, 30000}, {0, -25000, -30000},
        {0, 24999, 20000},   {3, 12345, 12350}, {4, 12345, 12345}, {9, 12345, 12345}, // places capped at 4
        {1, 0, 0},           {2, 922337203685477LL * 10000, 922337203685477LL * 10000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundCurrency(c.places, Money(c.value)).Raw(), c.expected) << int(c.places) << " " << c.value;
    // Truncation goes towards zero, so -2.5999 gives -2 and not -3.
    EXPECT_EQ(TruncCurrency(Money(-25999)), -2);
    EXPECT_EQ(TruncCurrency(Money(25999)), 2);
}

TEST(TarnBaseOsRounding, Powers)
{
    EXPECT_EQ(IntPower(0.1L, 0), 1);
    EXPECT_EQ(IntPower(3, 1), 3);
    EXPECT_EQ(IntPower(0, 5), 0);
    EXPECT_EQ(IntPower(2, 10), 1024);
    EXPECT_EQ(IntPart(-2.7L), -2);
    EXPECT_EQ(CurrencyPower(Money(1000), 0).Raw(), 10000);
    EXPECT_EQ(CurrencyPower(Money(1000), 1).Raw(), 1000);
    EXPECT_EQ(CurrencyPower(Money(1000), 2).Raw(), 100);   // 0.01
    EXPECT_EQ(CurrencyPower(Money(1000), 4).Raw(), 1);     // 0.0001
    // 0.1 to the fifth is 0.00001, a tenth of the smallest unit, so it becomes 0.
    EXPECT_EQ(CurrencyPower(Money(1000), 5).Raw(), 0);     // below currency precision
    EXPECT_EQ(CurrencyPower(Money(15000), 2).Raw(), 22500); // 1.5^2
    EXPECT_EQ(CurrencyPower(Money(0), 3).Raw(), 0);
}

TEST(TarnBaseOsRounding, CurrencyThroughBcd)
{
    // INT64_MIN + 1 is the lowest value whose magnitude still fits in int64_t.
    const int64_t values[] = {0, 1, -1, 12345678, -98765432101234LL, INT64_MAX, INT64_MIN + 1};
    for (int64_t raw : values) {
        const TBcd bcd = CurrencyToBcd(4, Money(raw));
        EXPECT_EQ(bcd.Precision, 32);
        // The low six bits hold the number of places; the mask drops the sign, which negative
        // amounts set.
        EXPECT_EQ(bcd.SignSpecialPlaces & 0x3F, 4);
        EXPECT_EQ(BcdToCurrency(bcd).Raw(), raw) << raw;
        // Eight places are more than currency has, so the way back must scale down by 10000
        // without loss.
        EXPECT_EQ(BcdToCurrency(CurrencyToBcd(8, Money(raw))).Raw(), raw) << raw;
    }
    // 1234.5678 with two places: the last digits are 123457, rounded half away.
    const TBcd two = CurrencyToBcd(2, Money(12345678));
    EXPECT_EQ(two.SignSpecialPlaces, 2);
    // Digits are packed two to a byte and end at the last byte, so 1234.57 fills bytes 13 to 15
    // with 12 34 57.
    EXPECT_EQ(two.Fraction[13], 0x12);
    EXPECT_EQ(two.Fraction[14], 0x34);
    EXPECT_EQ(two.Fraction[15], 0x57);
    EXPECT_EQ(two.Fraction[12], 0x00);
    EXPECT_EQ(BcdToCurrency(two).Raw(), 12345700);
    EXPECT_EQ(BcdToCurrency(tavix::sys::TBcd{}).Raw(), 0);
    tavix::sys::TBcd huge{};
    huge.Precision = 30;
    // The first of 30 digits is a 9 with no decimal places, far above the largest currency amount
    // of about 922 trillion, so the conversion must throw.
    huge.Fraction[0] = 0x90;
    EXPECT_THROW(BcdToCurrency(huge), tavix::sys::EBcdOverflowException);
}
