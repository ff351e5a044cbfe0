// Rounding, powers and BCD helpers of the engine's numeric values, and the
// greater and smaller of two values per type. Floats work in the 80-bit
// extended type (long double), currency in exact ten-thousandths.
#pragma once

#include "platform/sys/Bcd.h"
#include "platform/sys/Currency.h"

#include <cstdint>

namespace tarn {

using tavix::sys::Currency;
using tavix::sys::TBcd;

// Half away from zero to `places` decimals (0: a whole number).
long double RoundFloat(uint8_t places, long double x);
long double IntPart(long double x);
// x to the whole power n by repeated multiplication.
long double IntPower(long double x, uint8_t n);

// Half away from zero to `places` decimals, places capped at 4.
Currency RoundCurrency(uint8_t places, Currency value);
// Whole units, the fraction cut off.
int64_t TruncCurrency(Currency value);
// base to the whole power n, each product rounded to four decimals.
Currency CurrencyPower(Currency base, uint8_t n);

// The 34-byte BCD of precision 32 with `scale` decimals (0 to 32), rounded
// half away from zero when scale is below 4.
TBcd CurrencyToBcd(uint8_t scale, Currency value);
// 0 for a precision of 0; EBcdOverflowException beyond the currency range.
Currency BcdToCurrency(const TBcd& bcd);

inline int32_t IntegerMax(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t IntegerMin(int32_t a, int32_t b) { return a < b ? a : b; }
inline int64_t LargeIntMax(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t LargeIntMin(int64_t a, int64_t b) { return a < b ? a : b; }
inline uint16_t WordMax(uint16_t a, uint16_t b) { return a > b ? a : b; }
inline uint16_t WordMin(uint16_t a, uint16_t b) { return a < b ? a : b; }
inline int16_t SmallIntMax(int16_t a, int16_t b) { return a > b ? a : b; }
inline int16_t SmallIntMin(int16_t a, int16_t b) { return a < b ? a : b; }
inline Currency CurrencyMax(Currency a, Currency b) { return a > b ? a : b; }
inline Currency CurrencyMin(Currency a, Currency b) { return a < b ? a : b; }
inline long double ExtendedMax(long double a, long double b) { return a > b ? a : b; }
inline long double ExtendedMin(long double a, long double b) { return a < b ? a : b; }
inline uint8_t ByteMax(uint8_t a, uint8_t b) { return a > b ? a : b; }
inline int32_t NegateInteger(int32_t n) { return -n; }

} // namespace tarn
