// The fixed-point money type: a 64-bit count of ten-thousandths. Every
// conversion from a wider or finer value rounds half to even, as the class
// library does, so totals agree with the values the tables hold.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace tavix::sys {

class Currency {
public:
    static constexpr int64_t Scale = 10000;

    constexpr Currency() = default;
    static constexpr Currency FromRaw(int64_t tenThousandths)
    {
        Currency c;
        c.raw_ = tenThousandths;
        return c;
    }
    // Raise EConvertError when the value lies outside the currency range.
    static Currency FromInt64(int64_t value);
    static Currency FromDouble(double value);

    constexpr int64_t Raw() const { return raw_; }
    double ToDouble() const;
    // Whole units, rounded half to even (the library's Round on currency).
    int64_t ToInt64() const;

    Currency operator-() const;
    friend Currency operator+(Currency a, Currency b);
    friend Currency operator-(Currency a, Currency b);
    friend Currency operator*(Currency a, Currency b);
    // EZeroDivide on a zero divisor.
    friend Currency operator/(Currency a, Currency b);
    Currency& operator+=(Currency b) { return *this = *this + b; }
    Currency& operator-=(Currency b) { return *this = *this - b; }

    friend constexpr auto operator<=>(Currency, Currency) = default;
    friend constexpr bool operator==(Currency, Currency) = default;

private:
    int64_t raw_ = 0;
};

// Texts use FormatSettings' decimal separator; CurrToStr prints up to four
// decimals without trailing zeros (the general format).
std::string CurrToStr(Currency value);
Currency StrToCurr(const std::string& text);
bool TryStrToCurr(const std::string& text, Currency& value);
Currency FloatToCurr(double value);
bool TryFloatToCurr(double value, Currency& result);

} // namespace tavix::sys
