// Currency: ten-thousandths in 64 bits, every rounding half to even, exact
// texts; and the 34-byte BCD record with its digit arithmetic.
#include "platform/sys/Bcd.h"
#include "platform/sys/Currency.h"
#include "platform/sys/MathErrors.h"

#include "sys/SysSettingsFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tavix::sys;

// Checks Currency through its raw integer, where 1.5 is 15000, and TBcd through its bytes and its
// text, with bad input expected to raise a particular exception type. The two differ on ties:
// Currency rounds them to even, also when converted from BCD, while BcdToInteger by default and
// NormalizeBcd carry them away from zero. Both kinds of text follow the decimal separator in the
// fixture's fs_, so tests that change it do so after their assertions with a point.
class CurrencyTest : public PinnedSettings {};

TEST_F(CurrencyTest, FromDoubleRoundsHalfToEven)
{
    // Scaled by 10000, 0.00015 is 1.5 and 0.00025 is 2.5, and both ties go to 2; 1.23456 gives
    // 12345.6 and so 12346. The last value lies just inside the 64-bit limit of
    // 9223372036854775807.
    const struct {
        double value;
        int64_t raw;
    } cases[] = {{0.00005, 0},   {0.00015, 2},     {0.00025, 2},  {-0.00015, -2}, {1.23456, 12346},
                 {2.5, 25000},   {-1.23454, -12345}, {0.1, 1000}, {922337203685477.0, 9223372036854770000}};
    for (const auto& c : cases) EXPECT_EQ(Currency::FromDouble(c.value).Raw(), c.raw) << c.value;
    // 1e15 would need a raw value of 1e19, beyond 64 bits, and the last entry is infinity.
    // ADD_FAILURE is reached only if nothing was raised.
    for (double bad : {1e15, -1e15, 1.0 / 0.0}) {
        try {
            Currency::FromDouble(bad);
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_NE(std::string(e.what()).find("is not a valid currency value"), std::string::npos);
        }
    }
}

TEST_F(CurrencyTest, ArithmeticRoundsHalfToEven)
{
    const Currency tenth = Currency::FromRaw(1000);
    EXPECT_EQ((tenth + tenth + tenth).Raw(), 3000); // exactly 0.3, unlike doubles
    // A product of two raw values carries the factor 10000 twice and is divided by it once: 1 *
    // 5000 / 10000 is 0.5 and goes to 0, 3 * 5000 / 10000 is 1.5 and goes to 2.
    EXPECT_EQ((Currency::FromRaw(1) * Currency::FromRaw(5000)).Raw(), 0);  // 0.00005 -> 0
    EXPECT_EQ((Currency::FromRaw(3) * Currency::FromRaw(5000)).Raw(), 2);  // 0.00015 -> 0.0002
    EXPECT_EQ((Currency::FromInt64(1) / Currency::FromInt64(3)).Raw(), 3333);
    EXPECT_EQ((Currency::FromInt64(2) / Currency::FromInt64(3)).Raw(), 6667);
    EXPECT_EQ((Currency::FromInt64(-2) / Currency::FromInt64(3)).Raw(), -6667);
    // Raw 25000 is 2.5 and goes to the even 2, 35000 is 3.5 and goes to 4. One unit above the tie,
    // 25001 already gives 3.
    EXPECT_EQ(Currency::FromRaw(25000).ToInt64(), 2);
    EXPECT_EQ(Currency::FromRaw(35000).ToInt64(), 4);
    EXPECT_EQ(Currency::FromRaw(-25000).ToInt64(), -2);
    EXPECT_EQ(Currency::FromRaw(25001).ToInt64(), 3);
    // A default-constructed Currency is zero.
    EXPECT_THROW(Currency::FromInt64(1) / Currency(), EZeroDivide);
    EXPECT_THROW(Currency::FromRaw(INT64_MAX) + Currency::FromRaw(1), EOverflow);
    // The factors fit, but their product of 1e18 would need the raw value 1e22.
    EXPECT_THROW(Currency::FromInt64(1000000000) * Currency::FromInt64(1000000000), EOverflow);
    EXPECT_LT(Currency::FromRaw(-1), Currency());
}

TEST_F(CurrencyTest, Texts)
{
    // Trailing zeros are dropped, and the sign must survive a whole part of 0, as in -0.0001.
    // INT64_MIN has no positive counterpart, so formatting cannot just negate the value.
    const struct {
        int64_t raw;
        const char* text;
    } cases[] = {{15000, "1.5"}, {12345, "1.2345"}, {-1, "-0.0001"}, {0, "0"}, {10000000, "1000"},
                 {INT64_MAX, "922337203685477.5807"}, {INT64_MIN, "-922337203685477.5808"}};
    for (const auto& c : cases) EXPECT_EQ(CurrToStr(Currency::FromRaw(c.raw)), c.text);
    EXPECT_EQ(StrToCurr("1.23456").Raw(), 12346);
    EXPECT_EQ(StrToCurr(" -0.5 ").Raw(), -5000);
    EXPECT_EQ(StrToCurr("922337203685477.5807").Raw(), INT64_MAX); // beyond a double's digits
    EXPECT_EQ(StrToCurr("0.00025").Raw(), 2);
    EXPECT_EQ(StrToCurr("1.5E2").Raw(), 1500000);
    // One ten-thousandth above the largest value is refused, not clamped.
    EXPECT_THROW(StrToCurr("922337203685477.5808"), EConvertError);
    try {
        StrToCurr("1.2x");
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'1.2x' is not a valid floating point value");
    }
    fs_.DecimalSeparator = ",";
    EXPECT_EQ(CurrToStr(Currency::FromRaw(15000)), "1,5");
    EXPECT_EQ(StrToCurr("2,25").Raw(), 22500);
}

TEST_F(CurrencyTest, BcdRecordLayout)
{
    // Two single bytes and 32 bytes of digits, two digits to a byte, which gives room for 64
    // digits.
    static_assert(sizeof(TBcd) == 34);
    const TBcd value = StrToBcd("12.34");
    EXPECT_EQ(value.Precision, 4);
    // The low bits count the decimal places: the digits 1234 with 2 places are 12.34.
    EXPECT_EQ(value.SignSpecialPlaces, 2);
    EXPECT_EQ(value.Fraction[0], 0x12);
    EXPECT_EQ(value.Fraction[1], 0x34);
    EXPECT_EQ(value.Fraction[2], 0);

    const TBcd negative = StrToBcd("-123.4");
    EXPECT_EQ(negative.Precision, 4);
    // The top bit holds the sign beside the count of places, here 1, so the digits themselves are
    // stored as for a positive number.
    EXPECT_EQ(negative.SignSpecialPlaces, 0x80 | 1);
    EXPECT_EQ(negative.Fraction[0], 0x12);
    EXPECT_EQ(negative.Fraction[1], 0x34);

    // A record written by hand: 5 digits "00705" with 3 places is 0.705.
    TBcd manual;
    manual.Precision = 5;
    manual.SignSpecialPlaces = 3;
    // Five digits fill two and a half bytes, so the low half of the third byte lies beyond
    // Precision and is not part of the number.
    manual.Fraction[0] = 0x00;
    manual.Fraction[1] = 0x70;
    manual.Fraction[2] = 0x50;
    EXPECT_EQ(BcdToStr(manual), "0.705");
    manual.Fraction[0] = 0xA0; // a nibble above 9 is no digit
    EXPECT_THROW(BcdToStr(manual), EBcdException);
}

TEST_F(CurrencyTest, BcdTextsAndConversions)
{
    // The last text has 39 digits, more than a 64-bit integer or a double could carry through the
    // round trip.
    for (const char* text : {"0", "1", "-1", "0.5", "-0.005", "123456789012345678901234567890.123456789"}) {
        EXPECT_EQ(BcdToStr(StrToBcd(text)), text);
    }
    EXPECT_EQ(BcdToStr(StrToBcd(" 12.3400 ")), "12.34");
    // Zero loses its sign as well as its decimals.
    EXPECT_EQ(BcdToStr(StrToBcd("-0.00")), "0");
    EXPECT_EQ(BcdToStr(IntegerToBcd(INT64_MIN)), "-9223372036854775808");
    // The double nearest to 0.1 must come out as the short decimal, not as its long binary
    // expansion.
    EXPECT_EQ(BcdToStr(DoubleToBcd(0.1)), "0.1");
    EXPECT_EQ(BcdToStr(DoubleToBcd(-1234.5)), "-1234.5");
    EXPECT_DOUBLE_EQ(BcdToDouble(StrToBcd("-1234.5")), -1234.5);
    EXPECT_EQ(BcdToStr(CurrToBCD(Currency::FromRaw(12345))), "1.2345");
    // The raw values before rounding are 12345.5, 12346.5 and 12346.51: both ties meet at the even
    // 12346, and only the third lies above its tie.
    EXPECT_EQ(BCDToCurr(StrToBcd("1.23455")).Raw(), 12346); // half to even
    EXPECT_EQ(BCDToCurr(StrToBcd("1.23465")).Raw(), 12346);
    EXPECT_EQ(BCDToCurr(StrToBcd("1.234651")).Raw(), 12347);
    // By default a tie goes away from zero, on either side of it; with true as second argument 2.5
    // gives 2.
    EXPECT_EQ(BcdToInteger(StrToBcd("2.5")), 3);
    EXPECT_EQ(BcdToInteger(StrToBcd("-2.5")), -3);
    EXPECT_EQ(BcdToInteger(StrToBcd("2.5"), true), 2);
    EXPECT_THROW(BcdToInteger(StrToBcd("9223372036854775808")), EBcdOverflowException);
    EXPECT_THROW(BCDToCurr(StrToBcd("1000000000000000")), EBcdOverflowException);
    try {
        StrToBcd("1x");
        ADD_FAILURE();
    } catch (const EBcdException& e) {
        EXPECT_EQ(e.Message(), "1x is not a valid BCD value");
    }
    try {
        // One digit more than the record can hold.
        StrToBcd(std::string(65, '9'));
        ADD_FAILURE();
    } catch (const EBcdOverflowException& e) {
        EXPECT_EQ(e.Message(), "BCD overflow");
    }
    fs_.DecimalSeparator = ",";
    EXPECT_EQ(BcdToStr(StrToBcd("1,5")), "1,5");
}

TEST_F(CurrencyTest, BcdArithmeticIsExact)
{
    // Results are compared as text because records with different digits can hold the same number,
    // as 1.10 and 1.1 below.
    auto text = [](const TBcd& v) { return BcdToStr(v); };
    EXPECT_EQ(text(BcdAdd(StrToBcd("0.1"), StrToBcd("0.2"))), "0.3");
    EXPECT_EQ(text(BcdSubtract(StrToBcd("1"), StrToBcd("1.001"))), "-0.001");
    EXPECT_EQ(text(BcdMultiply(StrToBcd("1.5"), StrToBcd("-1.5"))), "-2.25");
    // Twenty nines squared take 40 digits, which still fit the record exactly.
    EXPECT_EQ(text(BcdMultiply(StrToBcd("99999999999999999999"), StrToBcd("99999999999999999999"))),
              "9999999999999999999800000000000000000001");
    // An endless quotient is cut to 63 decimals, and the last one is rounded, as the 7 that ends
    // two thirds shows.
    EXPECT_EQ(text(BcdDivide(IntegerToBcd(1), IntegerToBcd(3))), "0." + std::string(63, '3'));
    EXPECT_EQ(text(BcdDivide(IntegerToBcd(2), IntegerToBcd(3))), "0." + std::string(62, '6') + "7");
    EXPECT_EQ(text(BcdDivide(StrToBcd("7.5"), StrToBcd("-2.5"))), "-3");
    EXPECT_THROW(BcdDivide(IntegerToBcd(1), StrToBcd("0.0")), EZeroDivide);
    EXPECT_EQ(BcdCompare(StrToBcd("1.10"), StrToBcd("1.1")), 0);
    // The result is -1, 0 or 1, and the sign counts before the size: -2 is below 1.
    EXPECT_EQ(BcdCompare(StrToBcd("-2"), StrToBcd("1")), -1);
    EXPECT_EQ(BcdCompare(StrToBcd("0.0001"), StrToBcd("0")), 1);
    EXPECT_TRUE(IsBcdNegative(StrToBcd("-0.5")));
}

TEST_F(CurrencyTest, NormalizeBcdFitsPrecisionAndPlaces)
{
    // 1.005 lies midway between 1.00 and 1.01 and goes up; rounding to even would have given 1.
    const TBcd rounded = NormalizeBcd(StrToBcd("1.005"), 10, 2);
    EXPECT_EQ(BcdToStr(rounded), "1.01");
    // The record takes on the precision asked for, not the three digits that 1.01 needs.
    EXPECT_EQ(rounded.Precision, 10);
    EXPECT_EQ(BcdScale(rounded), 2);
    EXPECT_EQ(BcdToStr(NormalizeBcd(StrToBcd("-7"), 5, 2)), "-7");
    EXPECT_EQ(BcdScale(NormalizeBcd(StrToBcd("-7"), 5, 2)), 2);
    // Precision 5 with 2 places leaves three digits before the point, and 12345 needs five.
    // Decimals may be rounded off, whole digits may not.
    EXPECT_THROW(NormalizeBcd(StrToBcd("12345.6"), 5, 2), EBcdOverflowException);
    EXPECT_EQ(BcdPrecision(StrToBcd("0012.340")), 4); // 12.34
}
