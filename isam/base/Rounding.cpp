// Rounding by scaling: divide by 0.1^places, add or subtract one half,
// truncate, scale back. Currency does this on whole ten-thousandths, so
// 1.005 rounds to 1.01 exactly where a binary float would give 1.00.
#include "isam/base/Rounding.h"

#include <cmath>
#include <cstdlib>

namespace tarn {

namespace {

// Half to even, as the currency multiplication of the class library rounds.
int64_t RoundedProduct(int64_t a, int64_t b)
{
    // The 128-bit product of two 64-bit raw values cannot overflow; one division by Scale brings
    // it back to ten-thousandths.
    const __int128 product = static_cast<__int128>(a) * b;
    __int128 quotient = product / Currency::Scale;
    const __int128 remainder = product % Currency::Scale;
    const __int128 twice = (remainder < 0 ? -remainder : remainder) * 2;
    // An exact tie moves only an odd quotient: raw 5 * 1000 is half a unit and stays 0, while 15 *
    // 1000 is 1.5 units and becomes 2. The sign comes from the product because the quotient may be
    // 0.
    if (twice > Currency::Scale || (twice == Currency::Scale && (quotient & 1) != 0))
        quotient += product < 0 ? -1 : 1;
    return static_cast<int64_t>(quotient);
}

// Two digits share a byte, the even index in the high half. The other half is kept, so digits may
// be written in any order.
void SetDigit(TBcd& bcd, int index, int digit)
{
    uint8_t& byte = bcd.Fraction[index / 2];
    byte = (index % 2 == 0) ? static_cast<uint8_t>((byte & 0x0F) | (digit << 4))
                            : static_cast<uint8_t>((byte & 0xF0) | digit);
}

int GetDigit(const TBcd& bcd, int index)
{
    const uint8_t byte = bcd.Fraction[index / 2];
    return index % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

} // namespace

long double IntPart(long double x) { return std::trunc(x); }

long double IntPower(long double x, uint8_t n)
{
    if (n == 0)
        return 1;
    if (n == 1 || x == 0)
        return x;
    long double result = x;
    for (uint8_t i = 1; i < n; ++i)
        result *= x;
    return result;
}

long double RoundFloat(uint8_t places, long double x)
{
    if (x == 0)
        return 0;
    const long double scale = IntPower(0.1L, places);
    // The half takes the sign of x because IntPart cuts towards zero: -2.5 to 0 places becomes
    // -3.0 and then -3.
    const long double half = x > 0 ? 0.5L : -0.5L;
    return IntPart(x / scale + half) * scale;
}

Currency CurrencyPower(Currency base, uint8_t n)
{
    if (n == 0)
        return Currency::FromRaw(Currency::Scale);
    if (n == 1 || base.Raw() == 0)
        return base;
    int64_t result = base.Raw();
    // Each factor is rounded before the next one: 0.1 cubed runs through raw 1000, 100 and 10.
    for (uint8_t i = 1; i < n; ++i)
        result = RoundedProduct(result, base.Raw());
    return Currency::FromRaw(result);
}

Currency RoundCurrency(uint8_t places, Currency value)
{
    if (value.Raw() == 0)
        return value;
    // A fifth factor of 0.1 would round the step to raw 0, and the divisions below would divide by
    // zero.
    if (places > 4)
        places = 4;
    const int64_t step = CurrencyPower(Currency::FromRaw(Currency::Scale / 10), places).Raw();
    int64_t units = value.Raw() / step;
    const int64_t remainder = value.Raw() % step;
    // For 1.005 to 2 places, raw 10050 and step 100 give 100 units and remainder 50, so units
    // becomes 101 and the result 1.01.
    if (std::llabs(remainder) * 2 >= step)
        units += value.Raw() < 0 ? -1 : 1;
    return Currency::FromRaw(units * step);
}

int64_t TruncCurrency(Currency value) { return value.Raw() / Currency::Scale; }

TBcd CurrencyToBcd(uint8_t scale, Currency value)
{
    if (scale > 32)
        scale = 32;
    // Magnitude in units of 10^-scale.
    unsigned __int128 magnitude = value.Raw() < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(value.Raw()))
                                                  : static_cast<unsigned __int128>(value.Raw());
    if (scale < 4) {
        uint64_t divisor = 1;
        for (int i = scale; i < 4; ++i)
            divisor *= 10;
        const unsigned __int128 remainder = magnitude % divisor;
        magnitude /= divisor;
        if (remainder * 2 >= divisor)
            ++magnitude;
    }
    TBcd bcd;
    bcd.Precision = 32;
    bcd.SignSpecialPlaces = static_cast<uint8_t>(scale | (value.Raw() < 0 ? 0x80 : 0));
    // Digits from the last one back; places beyond 4 are trailing zeros.
    int index = 31;
    // With scale 6, positions 31 and 30 become 0 and the last currency digit goes to 29.
    for (int i = 4; i < scale; ++i)
        SetDigit(bcd, index--, 0);
    for (; index >= 0 && magnitude != 0; --index) {
        SetDigit(bcd, index, static_cast<int>(magnitude % 10));
        magnitude /= 10;
    }
    return bcd;
}

Currency BcdToCurrency(const TBcd& bcd)
{
    if (bcd.Precision == 0)
        return Currency();
    const int precision = bcd.Precision > 64 ? 64 : bcd.Precision;
    const int places = bcd.SignSpecialPlaces & 0x3F;
    const int integerDigits = precision - places;
    const __int128 limit = static_cast<__int128>(INT64_MAX);
    __int128 raw = 0;
    bool roundUp = false;
    for (int i = 0; i < precision; ++i) {
        const int digit = GetDigit(bcd, i);
        // This also holds when places exceeds precision: digits 12 with 3 places start at place 1
        // and give 0.012.
        const int place = i - integerDigits; // 0 for the first decimal
        if (place < 4) {
            raw = raw * 10 + digit;
            // A loose bound that keeps raw far from overflowing 128 bits while digits are added;
            // the exact check follows after rounding.
            if (raw > limit * 10)
                throw tavix::sys::EBcdOverflowException("BCD overflow");
        } else if (place == 4) {
            roundUp = digit >= 5;
        }
    }
    // The start equals places, so 1.25 is scaled from 125 to 12500.
    for (int place = precision - integerDigits; place < 4; ++place)
        raw *= 10;
    if (roundUp)
        ++raw;
    // Checked after rounding, which can itself pass the limit. The bound is the same for both
    // signs, so the negation below cannot overflow.
    if (raw > limit)
        throw tavix::sys::EBcdOverflowException("BCD overflow");
    const int64_t result = static_cast<int64_t>(raw);
    return Currency::FromRaw((bcd.SignSpecialPlaces & 0x80) ? -result : result);
}

} // namespace tarn
