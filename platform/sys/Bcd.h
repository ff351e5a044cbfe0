// The class library's binary-coded decimal record and its routines: up to 64
// digits held in nibbles, used for exact numeric fields and the BCD variant.
// Arithmetic works on the digits, never through double, so values stay exact.
#pragma once

#include "platform/sys/Currency.h"
#include "platform/sys/Exception.h"

#include <cstdint>
#include <string>

namespace tavix::sys {

// Precision: digits held; SignSpecialPlaces: bit 7 negative, bit 6 special,
// bits 0-5 digits after the decimal point; Fraction: digits, two per byte,
// the first digit in the high nibble of Fraction[0].
struct TBcd {
    uint8_t Precision = 0;
    uint8_t SignSpecialPlaces = 0;
    uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34, "TBcd is the 34-byte record of the class library");

class EBcdException : public Exception {
public:
    using Exception::Exception;
};

class EBcdOverflowException : public EBcdException {
public:
    using EBcdException::EBcdException;
};

constexpr int MaxFMTBcdFractionSize = 64;

TBcd NullBcd();
bool IsBcdNegative(const TBcd& bcd);
int BcdScale(const TBcd& bcd);
// Digits from the first significant one (at least the places).
int BcdPrecision(const TBcd& bcd);

// Text uses FormatSettings' decimal separator ("." is also accepted).
// Errors: "<text> is not a valid BCD value", "BCD overflow".
TBcd StrToBcd(const std::string& text);
bool TryStrToBcd(const std::string& text, TBcd& bcd);
std::string BcdToStr(const TBcd& bcd);

TBcd IntegerToBcd(int64_t value);
// Rounds half away from zero, or truncates toward zero when asked;
// EBcdOverflowException when out of the 64-bit range.
int64_t BcdToInteger(const TBcd& bcd, bool truncate = false);
TBcd DoubleToBcd(double value);
double BcdToDouble(const TBcd& bcd);
TBcd CurrToBCD(Currency value);
Currency BCDToCurr(const TBcd& bcd);

TBcd BcdAdd(const TBcd& a, const TBcd& b);
TBcd BcdSubtract(const TBcd& a, const TBcd& b);
TBcd BcdMultiply(const TBcd& a, const TBcd& b);
// EZeroDivide on a zero divisor; the quotient keeps as many places as fit.
TBcd BcdDivide(const TBcd& a, const TBcd& b);
TBcd BcdNegate(const TBcd& a);
// -1, 0 or 1.
int BcdCompare(const TBcd& a, const TBcd& b);
// The value rounded half away from zero to `places` decimals in `precision` digits.
TBcd NormalizeBcd(const TBcd& bcd, int precision, int places);

} // namespace tavix::sys
