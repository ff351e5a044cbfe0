// Number texts as the class library writes and reads them: integer and float
// conversions, the five float formats and the decimal digit record that
// FormatFloat, Format and the Currency routines build on.
#pragma once

#include "platform/sys/Currency.h"

#include <cstdint>
#include <string>

namespace tavix::sys {

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// A value as decimal digits: value = 0.Digits x 10^Exponent. Digits holds no
// leading or trailing zeros and is empty for zero. NaN and infinities carry
// Exponent NanExponent / InfExponent.
struct TFloatRec {
    int Exponent = 0;
    bool Negative = false;
    std::string Digits;
};
constexpr int NanExponent = -32768;
constexpr int InfExponent = 32767;

// At most `precision` significant digits (1..18) and `decimals` digits after
// the point, rounded half away from zero from the value's 18-digit form.
TFloatRec FloatToDecimal(double value, int precision, int decimals);
TFloatRec CurrToDecimal(Currency value, int decimals);
// The value's magnitude rounded to `decimals` places as FloatToDecimal
// rounds it, as a whole number of units of the last place, when that is
// quick to decide: fewer than 15 integer digits (and fewer than precision),
// at most 17 decimals, a normal double, and no doubt from its 18 digits.
// False where FloatToDecimal's digits must be taken instead.
bool FloatToScaledDecimal(double value, int precision, int decimals, uint64_t& scaled);

// Precision is the count of significant digits; digits is the count of
// decimals (fixed, number, currency) or the minimum exponent digits (exponent).
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
// 15 significant digits, the exponent form when the value needs it.
std::string FloatToStr(double value);
// The same text into the caller's string, which keeps its room from value to
// value: a writer taking a text per cell then allocates nothing.
void FloatToStr(double value, std::string& text);
std::string CurrToStrF(Currency value, TFloatFormat format, int digits);

std::string IntToStr(int64_t value);
// At least `digits` digits; a negative 32-bit value gives its 8-digit two's
// complement ("FFFFFFFF" for -1), a negative 64-bit value its 16 digits.
std::string IntToHex(int32_t value, int digits);
std::string IntToHex(int64_t value, int digits);
std::string IntToHex(uint64_t value, int digits);

// Leading blanks, a sign and "$" / "0x" hexadecimal are accepted; anything
// else raises "'<text>' is not a valid integer value".
int32_t StrToInt(const std::string& text);
bool TryStrToInt(const std::string& text, int32_t& value);
int64_t StrToInt64(const std::string& text);
bool TryStrToInt64(const std::string& text, int64_t& value);
int32_t StrToIntDef(const std::string& text, int32_t defaultValue);

// Blanks around, a sign, digits with FormatSettings' decimal separator and an
// exponent; "'<text>' is not a valid floating point value" otherwise.
double StrToFloat(const std::string& text);
bool TryStrToFloat(const std::string& text, double& value);
// The same grammar with an explicit decimal separator.
bool TryTextToFloat(const std::string& text, const std::string& decimalSeparator, double& value);

} // namespace tavix::sys
