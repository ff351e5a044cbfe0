// BCD routines on a sign, a digit string and a scale; the 34-byte record is
// only packed and unpacked at the edges. Sizes stay within 64 digits with at
// most 63 places, the record's limits.
#include "platform/sys/Bcd.h"

#include "platform/sys/FormatSettings.h"
#include "platform/sys/MathErrors.h"
#include "platform/sys/StrConv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace tavix::sys {

namespace {

// Converts the packed record to a sign, digit string and scale, calculates on the digits as in
// written arithmetic, and packs the result again. Public routines pass through Unpack, which
// validates the record, and mostly end in Pack, which trims trailing fraction zeros and rounds
// away places that do not fit. The magnitude helpers know neither sign nor scale, so callers align
// scales and settle signs first. They rely on digit strings without leading zeros, and zero is
// kept unsigned so that it has one form.
constexpr int MaxPlaces = 63;

// value = (Negative ? -1 : 1) * Digits * 10^-Scale; Digits has no leading
// zeros ("0" for zero).
struct Decimal {
    bool Negative = false;
    std::string Digits = "0";
    int Scale = 0;
};

// Restores the form the other helpers depend on: "007" becomes "7", while "000" and an empty
// string both become "0".
std::string StripLeading(const std::string& digits)
{
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

bool IsZero(const Decimal& d)
{
    return d.Digits == "0";
}

// The longer string is the larger number only because neither has leading zeros: "100" beats "99"
// by length. At equal length, text order is numeric order.
int CompareMagnitude(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::string AddMagnitude(const std::string& a, const std::string& b)
{
    std::string out;
    int carry = 0;
    // The loop runs on while a carry is left, so 95 + 7 writes 2, then 0, then the final 1, which
    // reverse to "102".
    for (size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
        int sum = carry;
        if (i < a.size()) sum += a[a.size() - 1 - i] - '0';
        if (i < b.size()) sum += b[b.size() - 1 - i] - '0';
        out.push_back(static_cast<char>('0' + sum % 10));
        carry = sum / 10;
    }
    std::reverse(out.begin(), out.end());
    return StripLeading(out);
}

// a - b with a >= b.
std::string SubtractMagnitude(const std::string& a, const std::string& b)
{
    std::string out;
    int borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Works from the last digit. For 103 - 7 the steps give -4, -1 and 0, stored as 6, 9 and 0
        // with borrows between them, and the stripped result is "96". With a smaller than b the
        // last borrow would be lost.
        int diff = (a[a.size() - 1 - i] - '0') - borrow;
        if (i < b.size()) diff -= b[b.size() - 1 - i] - '0';
        borrow = diff < 0;
        out.push_back(static_cast<char>('0' + (diff + 10) % 10));
    }
    std::reverse(out.begin(), out.end());
    return StripLeading(out);
}

std::string MultiplyMagnitude(const std::string& a, const std::string& b)
{
    // Columns collect their full sums first and carries are settled afterwards from the right. 12
    // * 34 gives the columns 0, 3, 10, 8, which settle to 0, 4, 0, 8 and strip to "408".
    std::vector<int> product(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); ++i) {
        for (size_t j = 0; j < b.size(); ++j) {
            product[i + j + 1] += (a[i] - '0') * (b[j] - '0');
        }
    }
    for (size_t k = product.size() - 1; k > 0; --k) {
        product[k - 1] += product[k] / 10;
        product[k] %= 10;
    }
    std::string out;
    for (int digit : product) out.push_back(static_cast<char>('0' + digit));
    return StripLeading(out);
}

// Long division that drops the final remainder: 100 / 7 yields the digits 0, 1, 4, so "14". The
// divisor must not be zero, or the subtraction loop would never end; BcdDivide checks this first.
std::string DivideMagnitude(const std::string& a, const std::string& b)
{
    std::string quotient;
    std::string remainder = "0";
    for (char digit : a) {
        remainder = StripLeading(remainder + digit);
        int count = 0;
        // The remainder is below b before a digit is brought down, so at most nine subtractions
        // follow and count fits one digit.
        while (CompareMagnitude(remainder, b) >= 0) {
            remainder = SubtractMagnitude(remainder, b);
            ++count;
        }
        quotient.push_back(static_cast<char>('0' + count));
    }
    return StripLeading(quotient);
}

// Only widens: 1.5 at scale 3 turns from "15" into "1500". A smaller scale would change the value,
// because no digits are removed here. Zero keeps its single digit so that it gains no leading
// zeros.
Decimal WithScale(const Decimal& d, int scale)
{
    Decimal out = d;
    if (scale > d.Scale && !IsZero(d)) {
        out.Digits.append(static_cast<size_t>(scale - d.Scale), '0');
    }
    out.Scale = scale;
    return out;
}

// Rounds half away from zero to `scale` places (fewer than the value has).
Decimal RoundTo(const Decimal& d, int scale)
{
    // A value with fewer places comes back with its own scale, so a caller needing exactly `scale`
    // places must apply WithScale afterwards.
    if (scale >= d.Scale) {
        return d;
    }
    const int drop = d.Scale - scale;
    std::string digits = d.Digits;
    // Pads so that a digit remains in front of the cut. 0.5 rounded to 0 places becomes "05",
    // which leaves "0" and rounds up to 1.
    if (static_cast<int>(digits.size()) < drop + 1) {
        digits.insert(0, static_cast<size_t>(drop + 1) - digits.size(), '0');
    }
    // The first dropped digit alone decides, and the sign plays no part, so -2.5 goes to -3.
    const bool up = digits[digits.size() - static_cast<size_t>(drop)] >= '5';
    Decimal out;
    out.Negative = d.Negative;
    out.Scale = scale;
    out.Digits = StripLeading(digits.substr(0, digits.size() - static_cast<size_t>(drop)));
    if (up) {
        out.Digits = AddMagnitude(out.Digits, "1");
    }
    if (IsZero(out)) {
        out.Negative = false;
    }
    return out;
}

Decimal TrimScale(Decimal d)
{
    // Stops at scale 0, so only fraction zeros go: 1.50 becomes 1.5, but 100 keeps its zeros.
    while (d.Scale > 0 && d.Digits.size() > 1 && d.Digits.back() == '0') {
        d.Digits.pop_back();
        --d.Scale;
    }
    if (IsZero(d)) {
        d.Scale = 0;
        d.Negative = false;
    }
    return d;
}

int IntegerDigits(const Decimal& d)
{
    return std::max(0, static_cast<int>(d.Digits.size()) - d.Scale);
}

// Trims before measuring, so that trailing fraction zeros neither use up room nor cause rounding.
TBcd Pack(Decimal d)
{
    d = TrimScale(d);
    const int integerDigits = IntegerDigits(d);
    if (integerDigits > MaxFMTBcdFractionSize) {
        throw EBcdOverflowException("BCD overflow");
    }
    // At least one of the 64 digits is set aside for the integer part, even when it is zero. A
    // value with 60 integer digits has room for 4 places.
    const int room = std::min(MaxPlaces, MaxFMTBcdFractionSize - std::max(integerDigits, 1));
    if (d.Scale > room) {
        d = TrimScale(RoundTo(d, room));
    }
    std::string digits = d.Digits;
    // Unpack rejects a record with more places than digits, so 0.05 is stored as the two digits
    // "05", not as "5".
    if (static_cast<int>(digits.size()) < d.Scale) {
        digits.insert(0, static_cast<size_t>(d.Scale) - digits.size(), '0');
    }
    TBcd bcd;
    bcd.Precision = static_cast<uint8_t>(digits.size());
    bcd.SignSpecialPlaces = static_cast<uint8_t>(d.Scale) | (d.Negative ? 0x80 : 0);
    for (size_t i = 0; i < digits.size(); ++i) {
        const auto nibble = static_cast<uint8_t>(digits[i] - '0');
        // The nibbles are OR-ed in, which works because a new TBcd starts with Fraction zeroed.
        bcd.Fraction[i / 2] |= i % 2 == 0 ? static_cast<uint8_t>(nibble << 4) : nibble;
    }
    return bcd;
}

// Refuses records whose sizes or nibbles are out of range. A Precision of 0 is accepted and reads
// as zero, and a sign bit on a zero is dropped.
Decimal Unpack(const TBcd& bcd)
{
    const int places = bcd.SignSpecialPlaces & 0x3F;
    if (bcd.Precision > MaxFMTBcdFractionSize || places > bcd.Precision) {
        throw EBcdException("Invalid BCD value");
    }
    Decimal d;
    std::string digits;
    for (int i = 0; i < bcd.Precision; ++i) {
        const uint8_t byte = bcd.Fraction[i / 2];
        const int nibble = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
        if (nibble > 9) {
            throw EBcdException("Invalid BCD value");
        }
        digits.push_back(static_cast<char>('0' + nibble));
    }
    d.Digits = StripLeading(digits);
    d.Scale = places;
    d.Negative = (bcd.SignSpecialPlaces & 0x80) != 0 && !IsZero(d);
    return d;
}

// Accepts surrounding blanks, one sign, digits and one decimal point, but no exponent or grouping.
// With a comma as separator, " -1,50 " gives "150" at scale 2, negative. The scale is not limited
// here; Pack does that. On failure d may already be overwritten.
bool ParseDecimal(const std::string& text, Decimal& d)
{
    const std::string& separator = FormatSettings().DecimalSeparator;
    size_t pos = text.find_first_not_of(" \t");
    const size_t end = text.find_last_not_of(" \t");
    if (pos == std::string::npos) {
        return false;
    }
    d = Decimal();
    if (text[pos] == '+' || text[pos] == '-') {
        d.Negative = text[pos] == '-';
        ++pos;
    }
    std::string digits;
    bool any = false;
    bool point = false;
    while (pos <= end) {
        const char ch = text[pos];
        if (ch >= '0' && ch <= '9') {
            digits.push_back(ch);
            any = true;
            if (point) ++d.Scale;
            ++pos;
        } else if (!point && !separator.empty() && text.compare(pos, separator.size(), separator) == 0) {
            point = true;
            pos += separator.size();
        } else if (!point && ch == '.') {
            point = true;
            ++pos;
        } else {
            return false;
        }
    }
    // Refuses text such as "-" or ".", while "5." and ".5" pass because they contain a digit.
    if (!any) {
        return false;
    }
    d.Digits = StripLeading(digits);
    if (IsZero(d)) {
        d.Negative = false;
    }
    return true;
}

Decimal FromRec(const TFloatRec& rec)
{
    Decimal d;
    if (rec.Digits.empty()) {
        return d;
    }
    d.Negative = rec.Negative;
    d.Digits = rec.Digits;
    // The digits are read as a fraction times a power of ten: "123" with exponent 1 gets scale 2,
    // so 1.23. "12" with exponent 5 gets scale -3, which is turned into three appended zeros,
    // 12000.
    d.Scale = static_cast<int>(rec.Digits.size()) - rec.Exponent;
    if (d.Scale < 0) {
        d.Digits.append(static_cast<size_t>(-d.Scale), '0');
        d.Scale = 0;
    }
    d.Digits = StripLeading(d.Digits);
    return d;
}

Decimal Add(const Decimal& a, const Decimal& b)
{
    const int scale = std::max(a.Scale, b.Scale);
    const Decimal x = WithScale(a, scale);
    const Decimal y = WithScale(b, scale);
    Decimal out;
    out.Scale = scale;
    // Like signs add. Unlike signs subtract the smaller magnitude from the larger, as
    // SubtractMagnitude requires, and take the larger one's sign.
    if (x.Negative == y.Negative) {
        out.Digits = AddMagnitude(x.Digits, y.Digits);
        out.Negative = x.Negative;
    } else if (CompareMagnitude(x.Digits, y.Digits) >= 0) {
        out.Digits = SubtractMagnitude(x.Digits, y.Digits);
        out.Negative = x.Negative;
    } else {
        out.Digits = SubtractMagnitude(y.Digits, x.Digits);
        out.Negative = y.Negative;
    }
    // Equal magnitudes of opposite sign leave zero with x's sign, which has to be cleared.
    if (IsZero(out)) out.Negative = false;
    return out;
}

int Compare(const Decimal& a, const Decimal& b)
{
    Decimal negB = b;
    negB.Negative = !b.Negative && !IsZero(b);
    const Decimal diff = Add(a, negB);
    return IsZero(diff) ? 0 : diff.Negative ? -1 : 1;
}

} // namespace

TBcd NullBcd()
{
    // Precision stays 0 here, whereas a packed zero has Precision 1; both unpack to zero.
    return TBcd();
}

bool IsBcdNegative(const TBcd& bcd)
{
    return Unpack(bcd).Negative;
}

// Reads the stored places without validating the record, so zeros kept by NormalizeBcd count too.
int BcdScale(const TBcd& bcd)
{
    return bcd.SignSpecialPlaces & 0x3F;
}

int BcdPrecision(const TBcd& bcd)
{
    const Decimal d = Unpack(bcd);
    // An integer part of zero counts as one digit: 0.05 gives 1 + 2 = 3. Stored leading zeros do
    // not count.
    return std::max(1, IntegerDigits(d)) + d.Scale;
}

bool TryStrToBcd(const std::string& text, TBcd& bcd)
{
    Decimal d;
    // Tests the integer digits as Pack does, so that too large a value returns false instead of
    // raising, with bcd left untouched.
    if (!ParseDecimal(text, d) || IntegerDigits(TrimScale(d)) > MaxFMTBcdFractionSize) {
        return false;
    }
    bcd = Pack(d);
    return true;
}

TBcd StrToBcd(const std::string& text)
{
    Decimal d;
    if (!ParseDecimal(text, d)) {
        throw EBcdException(text + " is not a valid BCD value");
    }
    return Pack(d);
}

std::string BcdToStr(const TBcd& bcd)
{
    const Decimal d = TrimScale(Unpack(bcd));
    std::string digits = d.Digits;
    // Guarantees a digit before the separator: "5" at scale 2 is padded to "005" and printed as 0,
    // separator, 05.
    if (static_cast<int>(digits.size()) <= d.Scale) {
        digits.insert(0, static_cast<size_t>(d.Scale) + 1 - digits.size(), '0');
    }
    std::string out = d.Negative ? "-" : "";
    const size_t integerDigits = digits.size() - static_cast<size_t>(d.Scale);
    out += digits.substr(0, integerDigits);
    if (d.Scale > 0) {
        out += FormatSettings().DecimalSeparator + digits.substr(integerDigits);
    }
    return out;
}

TBcd IntegerToBcd(int64_t value)
{
    Decimal d;
    d.Negative = value < 0;
    // Negating in unsigned arithmetic also covers the lowest 64-bit value, whose magnitude does
    // not fit in int64_t.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    d.Digits = std::to_string(magnitude);
    return Pack(d);
}

int64_t BcdToInteger(const TBcd& bcd, bool truncate)
{
    Decimal d = Unpack(bcd);
    if (truncate) {
        // Cutting off the fraction digits truncates toward zero, so -2.7 gives -2, while the
        // rounding branch gives -3.
        d.Digits = d.Scale >= static_cast<int>(d.Digits.size())
                       ? "0"
                       : d.Digits.substr(0, d.Digits.size() - static_cast<size_t>(d.Scale));
        d.Scale = 0;
    } else {
        d = RoundTo(d, 0);
    }
    // The negative range reaches one further than the positive. Comparing as text first keeps
    // stoull and the casts below within range.
    const std::string limit = d.Negative ? "9223372036854775808" : "9223372036854775807";
    if (CompareMagnitude(StripLeading(d.Digits), limit) > 0) {
        throw EBcdOverflowException("BCD overflow");
    }
    const uint64_t magnitude = std::stoull(d.Digits);
    return d.Negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

TBcd DoubleToBcd(double value)
{
    if (!std::isfinite(value)) {
        throw EBcdException(FloatToStr(value) + " is not a valid BCD value");
    }
    return Pack(FromRec(FloatToDecimal(value, 15, 9999)));
}

double BcdToDouble(const TBcd& bcd)
{
    const Decimal d = Unpack(bcd);
    // Hands from_chars text such as "-150e-2", so the whole value is converted in one rounding and
    // independent of the locale's separator.
    const std::string text = (d.Negative ? "-" : "") + d.Digits + "e-" + std::to_string(d.Scale);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

TBcd CurrToBCD(Currency value)
{
    return Pack(FromRec(CurrToDecimal(value, 4)));
}

Currency BCDToCurr(const TBcd& bcd)
{
    Decimal d = Unpack(bcd);
    // Half to even at the fourth place, as every Currency conversion rounds.
    if (d.Scale > 4) {
        const Decimal rounded = RoundTo(d, 4);
        const std::string dropped = d.Digits.size() > static_cast<size_t>(d.Scale - 4)
                                        ? d.Digits.substr(d.Digits.size() - static_cast<size_t>(d.Scale - 4))
                                        : std::string();
        // A tie is a 5 followed only by zeros. 1.000251 drops "51", is no tie, and stays rounded
        // up at 1.0003.
        const bool tie = !dropped.empty() && dropped[0] == '5' &&
                         dropped.find_first_not_of('0', 1) == std::string::npos;
        d = rounded;
        // RoundTo sent the tie away from zero, so an odd last digit means the even neighbour lies
        // one below. 1.00025 first becomes 1.0003 and is put back to 1.0002; 1.00035 becomes
        // 1.0004 and stays.
        if (tie && (d.Digits.back() - '0') % 2 != 0) {
            d.Digits = SubtractMagnitude(d.Digits, "1");
        }
    }
    // With exactly four places the digit string is the raw Currency count: 1.5 becomes 15000.
    d = WithScale(d, 4);
    const std::string limit = d.Negative ? "9223372036854775808" : "9223372036854775807";
    if (CompareMagnitude(d.Digits, limit) > 0) {
        throw EBcdOverflowException("BCD overflow");
    }
    const uint64_t magnitude = std::stoull(d.Digits);
    return Currency::FromRaw(d.Negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude));
}

TBcd BcdAdd(const TBcd& a, const TBcd& b)
{
    return Pack(Add(Unpack(a), Unpack(b)));
}

TBcd BcdSubtract(const TBcd& a, const TBcd& b)
{
    return BcdAdd(a, BcdNegate(b));
}

TBcd BcdNegate(const TBcd& a)
{
    Decimal d = Unpack(a);
    d.Negative = !d.Negative && !IsZero(d);
    return Pack(d);
}

TBcd BcdMultiply(const TBcd& a, const TBcd& b)
{
    const Decimal x = Unpack(a);
    const Decimal y = Unpack(b);
    Decimal out;
    out.Digits = MultiplyMagnitude(x.Digits, y.Digits);
    // Scales add up: 1.5 * 0.25 is 15 * 25 = 375 at scale 3, or 0.375. The product may have more
    // places than the record holds, and Pack then rounds it.
    out.Scale = x.Scale + y.Scale;
    out.Negative = x.Negative != y.Negative && !IsZero(out);
    return Pack(out);
}

TBcd BcdDivide(const TBcd& a, const TBcd& b)
{
    const Decimal x = Unpack(a);
    const Decimal y = Unpack(b);
    if (IsZero(y)) {
        throw EZeroDivide();
    }
    // Quotient with one place more than the record can hold, then rounded.
    const int integerDigits = IntegerDigits(x) - (static_cast<int>(y.Digits.size()) - y.Scale) + 1;
    const int places = std::min(MaxPlaces, MaxFMTBcdFractionSize - std::max(integerDigits, 1));
    std::string numerator = x.Digits;
    std::string denominator = y.Digits;
    // Scales the operands so that the integer quotient carries places + 1 decimals. For 1 / 3,
    // places is 63 and shift 64, giving 64 threes that are then rounded to 63. A negative shift
    // lengthens the denominator instead.
    const int shift = places + 1 + y.Scale - x.Scale;
    if (shift >= 0) {
        numerator.append(static_cast<size_t>(shift), '0');
    } else {
        denominator.append(static_cast<size_t>(-shift), '0');
    }
    Decimal out;
    out.Digits = DivideMagnitude(StripLeading(numerator), denominator);
    out.Scale = places + 1;
    out.Negative = x.Negative != y.Negative && !IsZero(out);
    return Pack(RoundTo(out, places));
}

// Compares values, not bytes, so 1.5 equals a record normalized to 1.50.
int BcdCompare(const TBcd& a, const TBcd& b)
{
    return Compare(Unpack(a), Unpack(b));
}

TBcd NormalizeBcd(const TBcd& bcd, int precision, int places)
{
    places = std::clamp(places, 0, MaxPlaces);
    // The precision is raised where needed so that it covers at least the requested places.
    precision = std::clamp(precision, std::max(places, 1), MaxFMTBcdFractionSize);
    Decimal d = RoundTo(Unpack(bcd), places);
    // Measured after rounding, since a carry can add a digit: 99.995 with precision 4 and 2 places
    // becomes 100.00, whose three integer digits exceed the two allowed.
    if (IntegerDigits(TrimScale(d)) > precision - places) {
        throw EBcdOverflowException("BCD overflow");
    }
    d = WithScale(d, places);
    std::string digits = d.Digits;
    if (static_cast<int>(digits.size()) < precision) {
        digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
    }
    // Packed here and not through Pack, which would trim the zeros. 12.345 with precision 5 and 2
    // places is stored as the digits "01235".
    TBcd out;
    out.Precision = static_cast<uint8_t>(precision);
    out.SignSpecialPlaces = static_cast<uint8_t>(places) | (d.Negative ? 0x80 : 0);
    for (size_t i = 0; i < digits.size(); ++i) {
        const auto nibble = static_cast<uint8_t>(digits[i] - '0');
        out.Fraction[i / 2] |= i % 2 == 0 ? static_cast<uint8_t>(nibble << 4) : nibble;
    }
    return out;
}

} // namespace tavix::sys
