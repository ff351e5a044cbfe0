// Currency arithmetic on the raw ten-thousandths with 128-bit intermediates;
// every rounding step is half to even. Conversions from double go through the
// value's decimal digits so that 0.00015 becomes 0.0002 as written.
#include "platform/sys/Currency.h"

#include "platform/sys/Bcd.h"
#include "platform/sys/Exception.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/MathErrors.h"
#include "platform/sys/StrConv.h"

#include <cmath>
#include <limits>

namespace tavix::sys {

namespace {

using Wide = __int128;

constexpr int64_t MinRaw = std::numeric_limits<int64_t>::min();
constexpr int64_t MaxRaw = std::numeric_limits<int64_t>::max();

Currency Checked(Wide raw)
{
    if (raw < MinRaw || raw > MaxRaw) {
        throw EOverflow();
    }
    return Currency::FromRaw(static_cast<int64_t>(raw));
}

// numerator / denominator rounded half to even; denominator > 0.
Wide DivideHalfEven(Wide numerator, Wide denominator)
{
    Wide quotient = numerator / denominator;
    Wide remainder = numerator % denominator;
    if (remainder < 0) {
        remainder = -remainder;
    }
    const Wide twice = remainder * 2;
    if (twice > denominator || (twice == denominator && quotient % 2 != 0)) {
        quotient += numerator < 0 ? -1 : 1;
    }
    return quotient;
}

std::string ValueText(double value)
{
    return FloatToStr(value);
}

} // namespace

Currency Currency::FromInt64(int64_t value)
{
    if (value > MaxRaw / Scale || value < MinRaw / Scale) {
        throw EConvertError("'" + std::to_string(value) + "' is not a valid currency value");
    }
    return FromRaw(value * Scale);
}

Currency Currency::FromDouble(double value)
{
    return FloatToCurr(value);
}

double Currency::ToDouble() const
{
    return static_cast<double>(raw_) / static_cast<double>(Scale);
}

int64_t Currency::ToInt64() const
{
    return static_cast<int64_t>(DivideHalfEven(raw_, Scale));
}

Currency Currency::operator-() const
{
    return Checked(-static_cast<Wide>(raw_));
}

Currency operator+(Currency a, Currency b)
{
    return Checked(static_cast<Wide>(a.raw_) + b.raw_);
}

Currency operator-(Currency a, Currency b)
{
    return Checked(static_cast<Wide>(a.raw_) - b.raw_);
}

Currency operator*(Currency a, Currency b)
{
    return Checked(DivideHalfEven(static_cast<Wide>(a.raw_) * b.raw_, Currency::Scale));
}

Currency operator/(Currency a, Currency b)
{
    if (b.raw_ == 0) {
        throw EZeroDivide();
    }
    Wide numerator = static_cast<Wide>(a.raw_) * Currency::Scale;
    Wide denominator = b.raw_;
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    return Checked(DivideHalfEven(numerator, denominator));
}

bool TryFloatToCurr(double value, Currency& result)
{
    if (!std::isfinite(value) || std::fabs(value) >= 922337203685477.5808) {
        return false;
    }
    // The value's decimal digits, scaled by 10^4 and rounded half to even.
    // Fifteen significant digits are what a double holds of a decimal text,
    // so 0.00025 written in a text or a table is the tie it looks like.
    const TFloatRec rec = FloatToDecimal(value, 15, 9999);
    if (rec.Digits.empty()) {
        result = Currency();
        return true;
    }
    const int integerDigits = rec.Exponent + 4; // digits before the point of value * 10^4
    Wide scaled = 0;
    for (int i = 0; i < integerDigits; ++i) {
        const char d = i < static_cast<int>(rec.Digits.size()) ? rec.Digits[static_cast<size_t>(i)] : '0';
        scaled = scaled * 10 + (d - '0');
    }
    const std::string rest =
        integerDigits < 0 ? std::string(static_cast<size_t>(-integerDigits), '0') + rec.Digits
        : integerDigits < static_cast<int>(rec.Digits.size()) ? rec.Digits.substr(static_cast<size_t>(integerDigits))
                                                              : std::string();
    if (!rest.empty()) {
        const bool above = rest[0] > '5' || (rest[0] == '5' && rest.find_first_not_of('0', 1) != std::string::npos);
        const bool tie = rest[0] == '5' && !above;
        if (above || (tie && scaled % 2 != 0)) {
            ++scaled;
        }
    }
    if (rec.Negative) {
        scaled = -scaled;
    }
    if (scaled < MinRaw || scaled > MaxRaw) {
        return false;
    }
    result = Currency::FromRaw(static_cast<int64_t>(scaled));
    return true;
}

Currency FloatToCurr(double value)
{
    Currency result;
    if (!TryFloatToCurr(value, result)) {
        throw EConvertError("'" + ValueText(value) + "' is not a valid currency value");
    }
    return result;
}

std::string CurrToStr(Currency value)
{
    return CurrToStrF(value, TFloatFormat::ffGeneral, 0);
}

bool TryStrToCurr(const std::string& text, Currency& value)
{
    double parsed = 0;
    if (!TryStrToFloat(text, parsed)) {
        return false;
    }
    // Plain decimals are read digit by digit, so all nineteen digits count;
    // texts with an exponent go through the double.
    if (text.find_first_of("eE") == std::string::npos) {
        TBcd exact;
        if (!TryStrToBcd(text, exact)) {
            return false;
        }
        try {
            value = BCDToCurr(exact);
            return true;
        } catch (const EBcdException&) {
            return false;
        }
    }
    return TryFloatToCurr(parsed, value);
}

Currency StrToCurr(const std::string& text)
{
    Currency value;
    if (!TryStrToCurr(text, value)) {
        throw EConvertError("'" + text + "' is not a valid floating point value");
    }
    return value;
}

} // namespace tavix::sys
