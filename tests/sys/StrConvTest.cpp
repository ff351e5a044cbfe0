// FloatToStr / FloatToStrF and the integer and float readers, with their
// error texts, under pinned English settings.
#include "platform/sys/StrConv.h"

#include "platform/sys/Exception.h"
#include "sys/SysSettingsFixture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tavix::sys;

// Converts numbers to text and back with tables of inputs, exact results and exact error texts.
// The fixture supplies fs_, the settings the conversions read, so a test can change a separator or
// currency pattern and see the effect on the next call. Checks that count on the decimal point
// therefore come before the change to a comma. Rejected texts go through both the raising and the
// Try form, which has to leave its output as it was.
class StrConvTest : public PinnedSettings {};

TEST_F(StrConvTest, FloatToStrGeneralForm)
{
    // The 15 digits are shared by both sides of the point: 123456789.123456789 has nine before it,
    // which leaves six after it, rounded to .123457.
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {1.5, "1.5"},
        {-2, "-2"},
        {0.1 + 0.2, "0.3"},             // 15 significant digits hide the binary tail
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {123456789.123456789, "123456789.123457"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},                 // more integer digits than the precision: exponent form
        {1e100, "1E100"},
        {-1.25e-10, "-1.25E-10"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},              // decimal exponent below -3: exponent form
        {0.000015, "1.5E-5"},
        {0.0000099, "9.9E-6"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatToStr(c.value), c.expected) << c.expected;
        // Into a string that held a longer text and one that held nothing.
        for (const std::string& held : {std::string(40, '#'), std::string()}) {
            std::string text = held;
            FloatToStr(c.value, text);
            EXPECT_EQ(text, c.expected);
        }
    }
    fs_.DecimalSeparator = ",";
    EXPECT_EQ(FloatToStr(1.5), "1,5");
    std::string text;
    FloatToStr(1.5, text);
    EXPECT_EQ(text, "1,5");
}

TEST_F(StrConvTest, FloatToStrFFormats)
{
    // The first number is the count of significant digits, the second depends on the format:
    // decimals for the fixed forms, the least number of exponent digits for ffExponent. So 4 and 2
    // turn 1234.5678 into 1.235E+03.
    EXPECT_EQ(FloatToStrF(1234.5678, TFloatFormat::ffFixed, 15, 2), "1234.57");
    EXPECT_EQ(FloatToStrF(1234.5678, TFloatFormat::ffNumber, 15, 1), "1,234.6");
    EXPECT_EQ(FloatToStrF(1234.5678, TFloatFormat::ffExponent, 4, 2), "1.235E+03");
    // Four integer digits do not fit a precision of 3, so even this small number takes the
    // exponent form.
    EXPECT_EQ(FloatToStrF(1234.5678, TFloatFormat::ffGeneral, 3, 0), "1.23E3");
    EXPECT_EQ(FloatToStrF(-1234.5, TFloatFormat::ffCurrency, 15, 2), "($1,234.50)");
    // More integer digits than the precision: the fixed form gives way to the general one.
    EXPECT_EQ(FloatToStrF(123456.0, TFloatFormat::ffFixed, 3, 2), "1.23E5");
}

TEST_F(StrConvTest, NegativeCurrencyPatterns)
{
    // The index is the value of NegCurrFormat, so the order of the entries is the thing under
    // test: 5 gives -1.50$ and 8 gives the same with a blank before the sign.
    const char* expected[16] = {"($1.50)", "-$1.50", "$-1.50", "$1.50-", "(1.50$)", "-1.50$",
                                "1.50-$",  "1.50$-", "-1.50 $", "-$ 1.50", "1.50 $-", "$ 1.50-",
                                "$ -1.50", "1.50- $", "($ 1.50)", "(1.50 $)"};
    for (int pattern = 0; pattern < 16; ++pattern) {
        fs_.NegCurrFormat = pattern;
        EXPECT_EQ(FloatToStrF(-1.5, TFloatFormat::ffCurrency, 15, 2), expected[pattern]) << pattern;
    }
    const char* positive[4] = {"$1.50", "1.50$", "$ 1.50", "1.50 $"};
    for (int pattern = 0; pattern < 4; ++pattern) {
        fs_.CurrencyFormat = pattern;
        EXPECT_EQ(FloatToStrF(1.5, TFloatFormat::ffCurrency, 15, 2), positive[pattern]) << pattern;
    }
}

TEST_F(StrConvTest, StrToIntAcceptsAndRejects)
{
    const struct {
        const char* text;
        int32_t value;
    } good[] = {{"123", 123}, {" 42", 42}, {"-7", -7}, {"+7", 7}, {"$FF", 255}, {"0x1A", 26},
                {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"$FFFFFFFF", -1}};
    // A decimal text must fit the signed range, but a hexadecimal one may fill all 32 bits:
    // $FFFFFFFF is accepted and reads as -1, while 2147483648 is refused below.
    for (const auto& c : good) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    // A blank is allowed before the number but not after it, and a prefix without digits is no
    // number.
    for (const char* text : {"2147483648", "-2147483649", "12 ", "1.5", "", " ", "abc", "0x", "$", "1e3", "--1"}) {
        try {
            StrToInt(text);
            // Unlike FAIL, this does not leave the function, so the remaining texts are still
            // tried.
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid integer value");
        }
        // The preset 5 is no possible result of these texts, so any write to the output would
        // show.
        int32_t untouched = 5;
        EXPECT_FALSE(TryStrToInt(text, untouched));
        EXPECT_EQ(untouched, 5);
    }
    EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    // One above INT64_MAX has to raise an error and not wrap to a negative number.
    EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
    EXPECT_EQ(StrToIntDef("x", -1), -1);
    EXPECT_EQ(IntToStr(-42), "-42");
}

TEST_F(StrConvTest, StrToFloatUsesTheDecimalSeparator)
{
    const struct {
        const char* text;
        double value;
    } good[] = {{"1.5", 1.5}, {" -2.5e3 ", -2500}, {"1E-2", 0.01}, {".5", 0.5}, {"5.", 5}, {"+3", 3}};
    // Blanks on both sides are accepted here, unlike in StrToInt, and digits may be missing on one
    // side of the separator.
    for (const auto& c : good) EXPECT_DOUBLE_EQ(StrToFloat(c.text), c.value) << c.text;
    // A lone separator, an exponent without digits and a blank between digits are all refused, as
    // is the comma while the point is set.
    for (const char* text : {"1,5", "abc", "1.5x", "", ".", "1e", "1 000", "1.2.3"}) {
        try {
            StrToFloat(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid floating point value");
        }
    }
    fs_.DecimalSeparator = ",";
    EXPECT_DOUBLE_EQ(StrToFloat("1,5"), 1.5);
    double untouched = 9;
    // The separator is replaced, not added: with the comma set, the point that was valid above is
    // refused.
    EXPECT_FALSE(TryStrToFloat("1.5", untouched));
    EXPECT_EQ(untouched, 9);
}
