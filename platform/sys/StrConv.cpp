// Number-to-text and text-to-number conversions. Floats are rounded as
// their 18-significant-digit decimal form rounds once more, half away from
// zero, at the requested place (straight from the double's bits where the
// two cannot differ); Currency is formatted from its exact digits.
#include "platform/sys/StrConv.h"

#include "platform/sys/DigitPairs.h"
#include "platform/sys/Exception.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/TextBuilder.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tavix::sys {

namespace {

// Rounds rec's digits to `keep` digits (counted from the first digit).
void RoundDigits(TFloatRec& rec, int keep)
{
    if (keep >= static_cast<int>(rec.Digits.size())) {
        return;
    }
    if (keep < 0) {
        rec.Digits.clear();
    } else {
        const bool up = rec.Digits[static_cast<size_t>(keep)] >= '5';
        rec.Digits.resize(static_cast<size_t>(keep));
        if (up) {
            int i = keep - 1;
            while (i >= 0 && rec.Digits[static_cast<size_t>(i)] == '9') {
                rec.Digits[static_cast<size_t>(i)] = '0';
                --i;
            }
            if (i >= 0) {
                ++rec.Digits[static_cast<size_t>(i)];
            } else {
                rec.Digits.insert(rec.Digits.begin(), '1');
                ++rec.Exponent;
            }
        }
    }
    while (!rec.Digits.empty() && rec.Digits.back() == '0') {
        rec.Digits.pop_back();
    }
    if (rec.Digits.empty()) {
        rec.Exponent = 0;
        rec.Negative = false;
    }
}

void Limit(TFloatRec& rec, int precision, int decimals)
{
    if (rec.Digits.empty()) {
        rec.Exponent = 0;
        rec.Negative = false;
        return;
    }
    const int byDecimals = decimals >= 9999 ? precision : rec.Exponent + decimals;
    RoundDigits(rec, std::min(precision, byDecimals));
}

std::string InsertThousands(const std::string& integerDigits, const std::string& separator)
{
    std::string out;
    const size_t n = integerDigits.size();
    for (size_t i = 0; i < n; ++i) {
        out += integerDigits[i];
        const size_t left = n - 1 - i;
        if (left > 0 && left % 3 == 0) {
            out += separator;
        }
    }
    return out;
}

std::string ExponentText(int exponent, bool plusSign, int minDigits)
{
    std::string out = "E";
    if (exponent < 0) {
        out += '-';
    } else if (plusSign) {
        out += '+';
    }
    std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    if (static_cast<int>(digits.size()) < minDigits) {
        digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
    }
    return out + digits;
}

std::string SpecialText(const TFloatRec& rec)
{
    if (rec.Exponent == NanExponent) {
        return "NAN";
    }
    return rec.Negative ? "-INF" : "INF";
}

// Digits with a decimal separator placed by Exponent; `minDecimals` pads.
void SplitFixed(const TFloatRec& rec, int minDecimals, std::string& integerPart, std::string& fraction)
{
    const int n = static_cast<int>(rec.Digits.size());
    integerPart.clear();
    fraction.clear();
    if (rec.Exponent > 0) {
        for (int i = 0; i < rec.Exponent; ++i) {
            integerPart += i < n ? rec.Digits[static_cast<size_t>(i)] : '0';
        }
        if (n > rec.Exponent) {
            fraction = rec.Digits.substr(static_cast<size_t>(rec.Exponent));
        }
    } else {
        fraction.assign(static_cast<size_t>(-rec.Exponent), '0');
        fraction += rec.Digits;
    }
    if (integerPart.empty()) {
        integerPart = "0";
    }
    if (static_cast<int>(fraction.size()) < minDecimals) {
        fraction.append(static_cast<size_t>(minDecimals) - fraction.size(), '0');
    }
}

// The general form of rounded digits (value = 0.digits x 10^exponent, no
// trailing zeros, none for zero), written into `out`.
void WriteGeneral(TextBuilder& out, const char* digits, int count, int exponent, bool negative, int precision)
{
    if (count == 0) {
        out.Append('0');
        return;
    }
    const std::string& separator = FormatSettings().DecimalSeparator;
    if (negative) {
        out.Append('-');
    }
    // Fixed while the integer digits fit the precision and the decimal
    // exponent is not below -3 (0.0001 is fixed, 0.00001 gives 1E-5); the
    // exponent form otherwise.
    if (exponent > precision || exponent < -3) {
        out.Append(digits[0]);
        if (count > 1) {
            out.Append(separator);
            out.Append(digits + 1, static_cast<size_t>(count - 1));
        }
        out.Append('E');
        char text[8];
        out.Append(text, static_cast<size_t>(std::to_chars(text, text + sizeof text, exponent - 1).ptr - text));
        return;
    }
    if (exponent <= 0) {
        out.Append('0');
        out.Append(separator);
        out.Append(static_cast<size_t>(-exponent), '0');
        out.Append(digits, static_cast<size_t>(count));
        return;
    }
    if (count <= exponent) {
        out.Append(digits, static_cast<size_t>(count));
        out.Append(static_cast<size_t>(exponent - count), '0');
        return;
    }
    out.Append(digits, static_cast<size_t>(exponent));
    out.Append(separator);
    out.Append(digits + exponent, static_cast<size_t>(count - exponent));
}

void WriteGeneral(TextBuilder& out, const TFloatRec& rec, int precision)
{
    WriteGeneral(out, rec.Digits.data(), static_cast<int>(rec.Digits.size()), rec.Exponent, rec.Negative, precision);
}

std::string GeneralText(const TFloatRec& rec, int precision)
{
    TextBuilder out;
    WriteGeneral(out, rec, precision);
    return out.Take();
}

std::string ExponentFormText(const TFloatRec& rec, int precision, int expDigits)
{
    const TFormatSettings& fs = FormatSettings();
    std::string digits = rec.Digits.empty() ? "0" : rec.Digits;
    if (static_cast<int>(digits.size()) < precision) {
        digits.append(static_cast<size_t>(precision) - digits.size(), '0');
    }
    std::string out = rec.Negative ? "-" : "";
    out += digits[0];
    if (digits.size() > 1) {
        out += fs.DecimalSeparator + digits.substr(1);
    }
    const int exponent = rec.Digits.empty() ? 0 : rec.Exponent - 1;
    return out + ExponentText(exponent, true, std::clamp(expDigits, 0, 4));
}

std::string ApplyCurrencyFormat(const std::string& amount, bool negative)
{
    const TFormatSettings& fs = FormatSettings();
    const std::string& c = fs.CurrencyString;
    if (!negative) {
        switch (fs.CurrencyFormat) {
        case 1: return amount + c;
        case 2: return c + " " + amount;
        case 3: return amount + " " + c;
        default: return c + amount;
        }
    }
    switch (fs.NegCurrFormat) {
    case 1: return "-" + c + amount;
    case 2: return c + "-" + amount;
    case 3: return c + amount + "-";
    case 4: return "(" + amount + c + ")";
    case 5: return "-" + amount + c;
    case 6: return amount + "-" + c;
    case 7: return amount + c + "-";
    case 8: return "-" + amount + " " + c;
    case 9: return "-" + c + " " + amount;
    case 10: return amount + " " + c + "-";
    case 11: return c + " " + amount + "-";
    case 12: return c + " -" + amount;
    case 13: return amount + "- " + c;
    case 14: return "(" + c + " " + amount + ")";
    case 15: return "(" + amount + " " + c + ")";
    default: return "(" + c + amount + ")";
    }
}

// The fixed, number and currency forms of an already rounded record.
std::string FixedFormText(const TFloatRec& rec, TFloatFormat format, int digits)
{
    const TFormatSettings& fs = FormatSettings();
    std::string integerPart;
    std::string fraction;
    SplitFixed(rec, digits, integerPart, fraction);
    if (format != TFloatFormat::ffFixed) {
        integerPart = InsertThousands(integerPart, fs.ThousandSeparator);
    }
    std::string amount = integerPart;
    if (digits > 0) {
        amount += fs.DecimalSeparator + fraction;
    }
    if (format == TFloatFormat::ffCurrency) {
        return ApplyCurrencyFormat(amount, rec.Negative);
    }
    return rec.Negative ? "-" + amount : amount;
}

bool SkipBlanks(const std::string& text, size_t& pos)
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    return pos < text.size();
}

// The digits are those of the 18 exactly rounded ones rounded once more to
// `keep` places; the shortest digits that read back as the value (to_chars'
// shortest form, much quicker) give the same answer whenever the rounding
// cannot tell them apart. For a normal double the shortest digits S and the
// 18 digits D both lie within 1.16e-16 of the value relative to it, which is
// less than 12 units of S's last place when S has at most 17 digits: where
// S's digits past `keep` stand more than 12 such units away from a half and
// from a whole step of the kept place, D rounds at `keep` exactly as S does.
// And when S has no more digits than a `keep` of at most 15 it is the answer
// itself, being the only number of so few digits that near the value.
// Fills digits and count (without trailing zeros) and the exponent; false
// when the 18-digit route must decide.
bool ShortestDecides(double magnitude, int precision, int decimals, char* digits, int& count, int& exponent)
{
    if (magnitude < std::numeric_limits<double>::min())
        return false;
    char text[32];
    const char* end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific).ptr;
    const char* mark = std::find(static_cast<const char*>(text), end, 'e');
    count = mark - text > 1 ? static_cast<int>(mark - text) - 1 : 1;
    int power = 0;
    std::from_chars(mark + 1 + (mark[1] == '+' ? 1 : 0), end, power);
    exponent = power + 1;
    digits[0] = text[0];
    if (count > 1)
        std::memcpy(digits + 1, text + 2, static_cast<size_t>(count - 1));
    const int keep = decimals >= 9999 ? precision : std::min(precision, exponent + decimals);
    if (count <= keep)
        return keep <= 15;
    if (keep < 1)
        return false;
    // The digits past `keep` as a whole number of units of the last place,
    // against the half and the whole step, with a margin of 12 units.
    const int tailLength = count - keep;
    if (tailLength > 17)
        return false;
    uint64_t tail = 0;
    uint64_t step = 1;
    for (int i = keep; i < count; ++i) {
        tail = tail * 10 + static_cast<uint64_t>(digits[i] - '0');
        step *= 10;
    }
    constexpr uint64_t kMargin = 12;
    const uint64_t half = step / 2;
    return tail > kMargin && tail + kMargin < step && (tail + kMargin < half || tail > half + kMargin);
}

constexpr uint64_t kPowersOfFive[28] = {
    1ull, 5ull, 25ull, 125ull, 625ull, 3125ull, 15625ull, 78125ull, 390625ull, 1953125ull,
    9765625ull, 48828125ull, 244140625ull, 1220703125ull, 6103515625ull, 30517578125ull,
    152587890625ull, 762939453125ull, 3814697265625ull, 19073486328125ull, 95367431640625ull,
    476837158203125ull, 2384185791015625ull, 11920928955078125ull, 59604644775390625ull,
    298023223876953125ull, 1490116119384765625ull, 7450580596923828125ull};

// The mantissa with its hidden bit and the biased exponent of a positive
// normal double: the value is mantissa x 2^(biased - 1075). False for zero,
// subnormals, infinities and NaN.
inline bool NormalParts(double magnitude, uint64_t& mantissa, int& biased)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    biased = static_cast<int>(bits >> 52);
    if (biased == 0 || biased >= 0x7ff)
        return false;
    mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    return true;
}

// The value's 18 significant digits exactly rounded, half to even as
// printf's "%.17e" rounds an exact tie, by integer arithmetic alone: a
// double m x 2^e times 10^s is m x 5^s x 2^(e+s), and for magnitudes from
// 1e-10 to below 1e18 (s from 0 to 27) the product m x 5^s fits 128 bits,
// so the scaled value and its remainder are exact. Fills `whole` with the 18
// digits as a number and `exponent` as TFloatRec counts it; false outside
// that span, where the text routes decide.
bool EighteenDigits(double magnitude, uint64_t& whole, int& exponent)
{
    constexpr uint64_t kLowest = 100000000000000000ull; // 10^17
    constexpr uint64_t kBeyond = 10 * kLowest;           // 10^18
    uint64_t mantissa = 0;
    int biased = 0;
    if (!NormalParts(magnitude, mantissa, biased))
        return false;
    const int binaryExponent = biased - 1075;
    // The decimal exponent is floor(b log10 2) + 1 or + 2 for a value in
    // [2^b, 2^(b+1)); a wrong guess shows in the size of the result.
    const int b = biased - 1023;
    int guess = ((b * 78913) >> 18) + 2;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int scale = 18 - guess;
        if (scale < 0 || scale > 27)
            return false;
        const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * kPowersOfFive[scale];
        const int shift = binaryExponent + scale;
        unsigned __int128 quotient = 0;
        bool roundUp = false;
        if (shift >= 0) {
            if (shift > 64)
                return false;
            quotient = product << shift;
        } else {
            const int drop = -shift;
            if (drop >= 127)
                return false;
            quotient = product >> drop;
            const unsigned __int128 remainder = product - (quotient << drop);
            const unsigned __int128 half = static_cast<unsigned __int128>(1) << (drop - 1);
            roundUp = remainder > half || (remainder == half && (quotient & 1) != 0);
        }
        if (quotient >= kBeyond) {
            ++guess;
            continue;
        }
        if (quotient < kLowest) {
            --guess;
            continue;
        }
        whole = static_cast<uint64_t>(quotient) + (roundUp ? 1 : 0);
        exponent = guess;
        if (whole == kBeyond) {
            // 999...9.5 rounds to the next power of ten.
            whole = kLowest;
            ++exponent;
        }
        return true;
    }
    return false;
}

// Puts `count` digits of value into rec, without the trailing zeros; value
// is not zero.
void SetDigits(TFloatRec& rec, uint64_t value, int count)
{
    char text[24];
    const char* digits = WriteDigits(text, value, count);
    while (digits[count - 1] == '0')
        --count;
    rec.Digits.assign(digits, static_cast<size_t>(count));
}

// Rounds the 18 digits in `whole` once more, half away from zero, to `keep`
// places as numbers, drops the trailing zeros, and writes what is left into
// rec (zero when nothing is kept).
void KeepDigits(TFloatRec& rec, uint64_t whole, int keep)
{
    int count = 18;
    if (keep < 18) {
        if (keep < 0) {
            whole = 0;
        } else {
            const uint64_t unit = kPowersOfTen[18 - keep];
            const bool up = whole % unit >= unit / 2;
            whole = whole / unit + (up ? 1 : 0);
            count = keep;
            if (whole == kPowersOfTen[keep]) {
                // All nines (or nothing kept and a first digit of 5 or more):
                // the value rounds up to the next power of ten.
                whole = 1;
                count = 1;
                ++rec.Exponent;
            }
        }
    }
    if (whole == 0) {
        rec.Exponent = 0;
        rec.Negative = false;
        return;
    }
    SetDigits(rec, whole, count);
}

} // namespace

// A fixed number of decimals straight from the double, without its 18
// digits: the value times 10^decimals is m x 5^d x 2^-k for a double m x
// 2^e (k = -(e + d)), an exact integer part q and remainder r over 2^k. The
// 18 digits keep t = 18 - (digits of q) places of that fraction, rounded
// half to even, and the kept place then rounds half up; so q goes up
// exactly when the fraction reaches a half less half a unit of its t-th
// place (a tie there rounds to the even 50...0 and so up, as t is 3 or more
// here). Only a fraction below the half by no more than 2^-3t, which bounds
// that hair, is left to the 18 digits to decide. Answers the rounded value
// times 10^decimals in `rounded`; false when the 18 digits must decide: q
// of 15 digits or more (or of `precision` digits, which the precision would
// cut), subnormals, more than 27 decimals (m x 5^d then outgrows 128 bits),
// and NaN and infinities.
bool FloatToScaledDecimal(double value, int precision, int decimals, uint64_t& rounded)
{
    const double magnitude = std::fabs(value);
    if (decimals < 0 || decimals > 27)
        return false;
    if (magnitude == 0) {
        rounded = 0;
        return true;
    }
    uint64_t mantissa = 0;
    int biased = 0;
    if (!NormalParts(magnitude, mantissa, biased))
        return false;
    // A double of 2^52 or more units is an integer of 16 digits or more.
    const int drop = 1075 - biased - decimals;
    if (drop <= 0)
        return false;
    if (drop >= 128) {
        // The value times 10^decimals is below 2^-12 (m x 5^d is below
        // 2^116): far from reaching a half.
        rounded = 0;
        return true;
    }
    const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * kPowersOfFive[decimals];
    const unsigned __int128 whole = product >> drop;
    constexpr uint64_t kLimit = 1000000000000000ull; // 10^15
    if (whole >= kLimit)
        return false;
    const auto q = static_cast<uint64_t>(whole);
    const int length = q == 0 ? 0 : DigitCount(q);
    if (length >= precision)
        return false;
    const unsigned __int128 remainder = product - (whole << drop);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (drop - 1);
    if (remainder >= half) {
        rounded = q + 1;
        return true;
    }
    const int hair = drop - 3 * (18 - length);
    if (hair > 0 && half - remainder <= static_cast<unsigned __int128>(1) << hair)
        return false;
    rounded = q;
    return true;
}

namespace {

// `precision` (1..18) significant digits of a nonzero finite value, rounded
// as FloatToDecimal rounds them, straight from the double: the rounded value
// times 10^decimals in `whole`, those decimals in `decimals`; false where the
// 18 digits must decide. The significant digits are the decimals that leave
// `precision` digits before the point. The count of integer digits is one
// of two by the binary exponent, and a power of ten tells which: exactly
// where that power is a double (10^0 to 10^22). Otherwise a wrong count
// shows in the size of the result, except in a result of exactly
// 10^(precision-1), which too few decimals can give by rounding up where
// one more would not: that one is left to the 18 digits. A result of one
// digit too many is a rounding up to a power of ten only when it is that
// power itself, which either count gives.
bool SignificantDecides(double value, int precision, uint64_t& whole, int& decimals)
{
    static constexpr double kTens[] = {1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15,
                                       1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,
                                       1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,
                                       1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,
                                       1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24};
    const double magnitude = std::fabs(value);
    uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    int guess = (((static_cast<int>(bits >> 52) - 1023) * 78913) >> 18) + 1;
    const bool known = guess >= 0 && guess <= 22;
    if (guess >= -24 && guess <= 24 && magnitude >= kTens[guess + 24])
        ++guess;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!FloatToScaledDecimal(value, 18, precision - guess, whole))
            return false;
        if (whole > kPowersOfTen[precision]) {
            ++guess;
        } else if (whole < kPowersOfTen[precision - 1]) {
            --guess;
        } else if (whole == kPowersOfTen[precision - 1] && !known) {
            return false;
        } else {
            decimals = precision - guess;
            return true;
        }
    }
    return false;
}

// The general form of a value whose significant digits are decided
// quickly, written from those digits without a digit record; false, with
// nothing written, otherwise.
bool WriteQuickGeneral(TextBuilder& out, double value, int precision)
{
    uint64_t whole = 0;
    int decimals = 0;
    if (value == 0 || !SignificantDecides(value, precision, whole, decimals))
        return false;
    char text[24];
    int count = DigitCount(whole);
    const char* digits = WriteDigits(text, whole, count);
    const int exponent = count - decimals;
    while (digits[count - 1] == '0')
        --count;
    WriteGeneral(out, digits, count, exponent, std::signbit(value), precision);
    return true;
}

} // namespace

TFloatRec FloatToDecimal(double value, int precision, int decimals)
{
    TFloatRec rec;
    rec.Negative = std::signbit(value);
    if (std::isnan(value)) {
        rec.Exponent = NanExponent;
        rec.Negative = false;
        return rec;
    }
    if (std::isinf(value)) {
        rec.Exponent = InfExponent;
        return rec;
    }
    if (value == 0) {
        rec.Negative = false;
        return rec;
    }
    precision = std::clamp(precision, 1, 18);
    uint64_t whole = 0;
    if (decimals < 9999 && FloatToScaledDecimal(value, precision, decimals, whole)) {
        if (whole == 0) {
            rec.Negative = false;
            return rec;
        }
        const int count = DigitCount(whole);
        rec.Exponent = count - decimals;
        SetDigits(rec, whole, count);
        return rec;
    }
    int scale = 0;
    if (decimals >= 9999 && SignificantDecides(value, precision, whole, scale)) {
        const int count = DigitCount(whole);
        rec.Exponent = count - scale;
        SetDigits(rec, whole, count);
        return rec;
    }
    if (EighteenDigits(std::fabs(value), whole, rec.Exponent)) {
        KeepDigits(rec, whole, std::min(precision, decimals >= 9999 ? precision : rec.Exponent + decimals));
        return rec;
    }
    // Tiny, huge and subnormal magnitudes: from the digits of to_chars.
    char digits[20];
    int count = 0;
    if (ShortestDecides(std::fabs(value), precision, decimals, digits, count, rec.Exponent)) {
        if (count <= (decimals >= 9999 ? precision : std::min(precision, rec.Exponent + decimals))) {
            rec.Digits.assign(digits, static_cast<size_t>(count));
            return rec;
        }
    } else {
        // "d.ddddddddddddddddde+XX": 18 significant digits, exactly rounded
        // (as printf's %.17e, without its locale and format parsing), then
        // rounded once more below in a local buffer, so the digits of a
        // usual value never leave the string's own small buffer.
        char text[40];
        const char* end =
            std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 17).ptr;
        digits[0] = text[0];
        std::memcpy(digits + 1, text + 2, 17);
        count = 18;
        int exponent = 0;
        std::from_chars(text + 20 + (text[20] == '+' ? 1 : 0), end, exponent);
        rec.Exponent = exponent + 1;
    }
    while (count > 0 && digits[count - 1] == '0')
        --count;

    const int keep = std::min(precision, decimals >= 9999 ? precision : rec.Exponent + decimals);
    if (keep < count) {
        if (keep < 0) {
            count = 0;
        } else {
            const bool up = digits[keep] >= '5';
            count = keep;
            if (up) {
                int i = keep - 1;
                while (i >= 0 && digits[i] == '9')
                    digits[i--] = '0';
                if (i >= 0) {
                    ++digits[i];
                } else {
                    // All nines: the value rounds up to the next power of ten.
                    digits[0] = '1';
                    count = 1;
                    ++rec.Exponent;
                }
            }
        }
        while (count > 0 && digits[count - 1] == '0')
            --count;
    }
    if (count == 0) {
        rec.Exponent = 0;
        rec.Negative = false;
        return rec;
    }
    rec.Digits.assign(digits, static_cast<size_t>(count));
    return rec;
}

TFloatRec CurrToDecimal(Currency value, int decimals)
{
    TFloatRec rec;
    const int64_t raw = value.Raw();
    rec.Negative = raw < 0;
    uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
    if (magnitude == 0) {
        rec.Negative = false;
        return rec;
    }
    std::string digits = std::to_string(magnitude);
    rec.Exponent = static_cast<int>(digits.size()) - 4;
    rec.Digits = digits;
    while (!rec.Digits.empty() && rec.Digits.back() == '0') {
        rec.Digits.pop_back();
    }
    Limit(rec, 20, std::min(decimals, 4));
    return rec;
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits)
{
    precision = std::clamp(precision, 1, 18);
    switch (format) {
    case TFloatFormat::ffGeneral: {
        TextBuilder out;
        if (WriteQuickGeneral(out, value, precision))
            return out.Take();
        const TFloatRec rec = FloatToDecimal(value, precision, 9999);
        if (rec.Exponent == NanExponent || rec.Exponent == InfExponent) {
            return SpecialText(rec);
        }
        return GeneralText(rec, precision);
    }
    case TFloatFormat::ffExponent: {
        const TFloatRec rec = FloatToDecimal(value, precision, 9999);
        if (rec.Exponent == NanExponent || rec.Exponent == InfExponent) {
            return SpecialText(rec);
        }
        return ExponentFormText(rec, precision, digits);
    }
    default: {
        digits = std::clamp(digits, 0, 18);
        const TFloatRec rec = FloatToDecimal(value, precision, digits);
        if (rec.Exponent == NanExponent || rec.Exponent == InfExponent) {
            return SpecialText(rec);
        }
        if (rec.Exponent > precision) {
            return GeneralText(FloatToDecimal(value, precision, 9999), precision);
        }
        return FixedFormText(rec, format, digits);
    }
    }
}

std::string FloatToStr(double value)
{
    return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0);
}

void FloatToStr(double value, std::string& text)
{
    TextBuilder quick;
    if (WriteQuickGeneral(quick, value, 15)) {
        quick.AssignTo(text);
        return;
    }
    const TFloatRec rec = FloatToDecimal(value, 15, 9999);
    if (rec.Exponent == NanExponent || rec.Exponent == InfExponent) {
        text = SpecialText(rec);
        return;
    }
    TextBuilder out;
    WriteGeneral(out, rec, 15);
    out.AssignTo(text);
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits)
{
    switch (format) {
    case TFloatFormat::ffGeneral:
        return GeneralText(CurrToDecimal(value, 4), 19);
    case TFloatFormat::ffExponent:
        return FloatToStrF(value.ToDouble(), format, 19, digits);
    default: {
        digits = std::clamp(digits, 0, 4);
        return FixedFormText(CurrToDecimal(value, digits), format, digits);
    }
    }
}

std::string IntToStr(int64_t value)
{
    return std::to_string(value);
}

std::string IntToHex(int32_t value, int digits)
{
    return IntToHex(static_cast<uint64_t>(static_cast<uint32_t>(value)), digits);
}

std::string IntToHex(int64_t value, int digits)
{
    return IntToHex(static_cast<uint64_t>(value), digits);
}

std::string IntToHex(uint64_t value, int digits)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), hex[value & 15]);
        value >>= 4;
    } while (value != 0);
    if (static_cast<int>(out.size()) < digits) {
        out.insert(0, static_cast<size_t>(digits) - out.size(), '0');
    }
    return out;
}

bool TryStrToInt64(const std::string& text, int64_t& value)
{
    size_t pos = 0;
    if (!SkipBlanks(text, pos)) {
        return false;
    }
    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') {
        negative = text[pos] == '-';
        ++pos;
    }
    unsigned base = 10;
    if (pos < text.size() && text[pos] == '$') {
        base = 16;
        ++pos;
    } else if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    }
    if (pos >= text.size()) {
        return false;
    }
    uint64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char ch = text[pos];
        unsigned digit = 0;
        if (ch >= '0' && ch <= '9') {
            digit = static_cast<unsigned>(ch - '0');
        } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(ch))) {
            digit = static_cast<unsigned>(std::toupper(static_cast<unsigned char>(ch)) - 'A' + 10);
        } else {
            return false;
        }
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / base) {
            return false;
        }
        magnitude = magnitude * base + digit;
    }
    if (base == 16) {
        // Hexadecimal texts give the bit pattern, as "$FFFFFFFFFFFFFFFF" is -1.
        const auto bits = static_cast<int64_t>(magnitude);
        value = negative ? -bits : bits;
        return true;
    }
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (magnitude > limit) {
        return false;
    }
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

bool TryStrToInt(const std::string& text, int32_t& value)
{
    int64_t wide = 0;
    if (!TryStrToInt64(text, wide)) {
        return false;
    }
    const bool hex = text.find('$') != std::string::npos || text.find('x') != std::string::npos ||
                     text.find('X') != std::string::npos;
    if (hex && wide >= 0 && wide <= 0xFFFFFFFFLL) {
        value = static_cast<int32_t>(static_cast<uint32_t>(wide));
        return true;
    }
    if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    value = static_cast<int32_t>(wide);
    return true;
}

int32_t StrToInt(const std::string& text)
{
    int32_t value = 0;
    if (!TryStrToInt(text, value)) {
        throw EConvertError("'" + text + "' is not a valid integer value");
    }
    return value;
}

int64_t StrToInt64(const std::string& text)
{
    int64_t value = 0;
    if (!TryStrToInt64(text, value)) {
        throw EConvertError("'" + text + "' is not a valid integer value");
    }
    return value;
}

int32_t StrToIntDef(const std::string& text, int32_t defaultValue)
{
    int32_t value = 0;
    return TryStrToInt(text, value) ? value : defaultValue;
}

bool TryTextToFloat(const std::string& text, const std::string& decimalSeparator, double& value)
{
    size_t pos = 0;
    if (!SkipBlanks(text, pos)) {
        return false;
    }
    // Rebuilt in the C locale's form so strtod reads it whatever the locale.
    std::string plain;
    if (text[pos] == '+' || text[pos] == '-') {
        plain += text[pos++];
    }
    bool anyDigit = false;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        plain += text[pos++];
        anyDigit = true;
    }
    if (!decimalSeparator.empty() && text.compare(pos, decimalSeparator.size(), decimalSeparator) == 0) {
        pos += decimalSeparator.size();
        plain += '.';
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            plain += text[pos++];
            anyDigit = true;
        }
    }
    if (!anyDigit) {
        return false;
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        plain += 'e';
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            plain += text[pos++];
        }
        bool expDigit = false;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            plain += text[pos++];
            expDigit = true;
        }
        if (!expDigit) {
            return false;
        }
    }
    if (SkipBlanks(text, pos)) {
        return false;
    }
    // from_chars ignores the C locale, which a GUI may have switched.
    double result = 0;
    const char* first = plain.c_str();
    if (*first == '+') {
        ++first;
    }
    const auto [end, error] = std::from_chars(first, plain.c_str() + plain.size(), result);
    if (error != std::errc() || end != plain.c_str() + plain.size() || !std::isfinite(result)) {
        return false;
    }
    value = result;
    return true;
}

bool TryStrToFloat(const std::string& text, double& value)
{
    return TryTextToFloat(text, FormatSettings().DecimalSeparator, value);
}

double StrToFloat(const std::string& text)
{
    double value = 0;
    if (!TryStrToFloat(text, value)) {
        throw EConvertError("'" + text + "' is not a valid floating point value");
    }
    return value;
}

} // namespace tavix::sys
