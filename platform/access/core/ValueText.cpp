// Text forms of values for the text protocols of the bindings.
#include "platform/access/core/ValueText.h"

#include "platform/db/DBError.h"
#include "platform/sys/Bcd.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FormatSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tavix::access {

using tavix::sys::TDateTime;

namespace {

// Turns protocol text into typed values and back. Small readers at the top take characters off the
// front of the caller's view and report success, and the ISO readers are built from them.
// TextToValue returns a Variant while PutTextValue hands the same value straight to a row sink, so
// the two must agree on accepted text and on narrowing. In both, text that does not parse ends in
// BadValue, which raises. ValueToText goes the other way for bound values and writes a point where
// the user's settings have another separator.
bool ReadNumber(std::string_view& text, int digits, int& value)
{
    if (text.size() < size_t(digits))
        return false;
    // The end test makes the number fill the whole width: "7-" read as two digits stops after the
    // 7 and is refused. The view moves on after success alone.
    auto [end, error] = std::from_chars(text.data(), text.data() + digits, value);
    if (error != std::errc() || end != text.data() + digits)
        return false;
    text.remove_prefix(size_t(digits));
    return true;
}

// Takes the character off the view if it comes next and leaves the view alone otherwise.
bool Expect(std::string_view& text, char c)
{
    if (text.empty() || text.front() != c)
        return false;
    text.remove_prefix(1);
    return true;
}

bool ReadDate(std::string_view& text, TDateTime& value)
{
    int year, month, day;
    // The chain relies on left-to-right evaluation, since each step starts where the last one
    // stopped: "2024-03-05 10:00" leaves " 10:00" in the view for the caller. This tests the
    // shape; TryEncodeDate then decides whether the numbers make a date.
    if (!ReadNumber(text, 4, year) || !Expect(text, '-') || !ReadNumber(text, 2, month) || !Expect(text, '-') ||
        !ReadNumber(text, 2, day))
        return false;
    return tavix::sys::TryEncodeDate(year, month, day, value);
}

// "HH:MM:SS[.fraction]"; the fraction is rounded to milliseconds.
bool ReadTime(std::string_view& text, TDateTime& value)
{
    int hour, minute, second, msec = 0;
    if (!ReadNumber(text, 2, hour) || !Expect(text, ':') || !ReadNumber(text, 2, minute) || !Expect(text, ':') ||
        !ReadNumber(text, 2, second))
        return false;
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        double fraction = 0, scale = 0.1;
        // Digits are consumed however many there are, so nothing of the fraction is left in the
        // view: ".5" gives 500 ms and ".123456" gives 123 ms.
        while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
            fraction += (text.front() - '0') * scale;
            scale /= 10;
            text.remove_prefix(1);
        }
        msec = int(std::lround(fraction * 1000));
    }
    // The end of the day written as hour 24 becomes one full day, 1.0, before TryEncodeTime is
    // asked about that hour. With any fraction above zero milliseconds it goes on to TryEncodeTime
    // like other times.
    if (hour == 24 && minute == 0 && second == 0 && msec == 0) {
        value = 1.0;
        return true;
    }
    // A fraction such as ".9996" rounds up to 1000, which is no millisecond. Holding it at 999
    // avoids a carry that could run through seconds, minutes and hours into the next day.
    if (msec == 1000) {
        msec = 999;
    }
    return tavix::sys::TryEncodeTime(hour, minute, second, msec, value);
}

// Pads with leading zeros and does not cut wider numbers: 7 at width 3 gives "007", 12345 at width
// 4 stays "12345".
std::string Pad(int value, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

// Replaces the separator from the user's settings, so that "1,5" goes to the server as "1.5". One
// replacement is enough, as a number has one decimal separator.
std::string WithPoint(std::string text)
{
    const std::string& separator = tavix::sys::FormatSettings().DecimalSeparator;
    if (separator != ".") {
        size_t at = text.find(separator);
        if (at != std::string::npos)
            text.replace(at, separator.size(), ".");
    }
    return text;
}

} // namespace

// Callers depend on this not returning: they use their value right after the call without another
// test. The text is cut to 40 bytes so that a long value does not flood the message.
void BadValue(std::string_view text, const std::string& columnName)
{
    std::string shown(text.substr(0, 40));
    tavix::db::DatabaseError("'" + shown + "' is not a valid value for column " + columnName);
}

// The parameter is this function's own copy of the view, so after ReadDate it holds what was left
// over. Anything left, such as a time, makes the text no date.
bool ParseIsoDate(std::string_view text, TDateTime& value)
{
    return ReadDate(text, value) && text.empty();
}

// What follows the time is not examined: "10:00:00+02" reads as 10:00.
bool ParseIsoTime(std::string_view text, TDateTime& value)
{
    return ReadTime(text, value);
}

// A date alone reads as midnight, because the time starts at 0. On days before day zero the time
// is subtracted, as a TDateTime keeps the time of day in the size of its fraction: day -2 at 06:00
// is -2.25, not -1.75.
bool ParseIsoDateTime(std::string_view text, TDateTime& value)
{
    TDateTime date, time = 0;
    if (!ReadDate(text, date))
        return false;
    if (!text.empty() && (text.front() == ' ' || text.front() == 'T')) {
        text.remove_prefix(1);
        if (!ReadTime(text, time))
            return false;
    }
    // A time-zone offset that follows names the zone the server wrote the
    // value in (the session's); the value is taken as written.
    value = date < 0 ? date - time : date + time;
    return true;
}

namespace {

// The whole text must be one number. from_chars takes no leading space or plus sign, and it
// reports an error for empty text and for a number beyond 64 bits; "12.0" fails because the end is
// not reached.
bool ParseInteger(std::string_view text, int64_t& value)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// strtod needs a terminated string, hence the copy. On empty text it stops at the terminator as it
// does after a full number, so emptiness is tested separately.
bool ParseFloat(std::string_view text, double& value)
{
    std::string copy(text);
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    return !copy.empty() && *end == '\0';
}

// The BCD of a plain decimal text ("-123.450", as the servers write
// numerics: an optional minus, digits, at most one point) packed as
// TryStrToBcd packs it, without its text copies: trailing places dropped,
// zero unsigned. False for any other text, and for one whose places need
// rounding to fit; TryStrToBcd then reads it.
bool PlainDecimalToBcd(std::string_view text, tavix::sys::TBcd& bcd)
{
    constexpr int MaxDigits = tavix::sys::MaxFMTBcdFractionSize;
    // Twice the digits a value may have, because trailing zeros are dropped only after the scan. A
    // text that overfills it is left to TryStrToBcd.
    char digits[2 * MaxDigits];
    int count = 0, scale = 0;
    bool negative = false, point = false, any = false;
    size_t i = 0;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        i = 1;
    }
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            // Tells "0" from "-" or ".", which also end the scan with no digits kept. Places are
            // counted before leading zeros are skipped, so "0.05" keeps its scale of 2.
            any = true;
            if (point)
                ++scale;
            // Leading zeros carry nothing.
            if (count == 0 && c == '0')
                continue;
            if (count == int(sizeof digits))
                return false;
            digits[count++] = c;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!any)
        return false;
    // "123.450" goes from 123450 with three places to 12345 with two. The scale test stops the
    // loop at the point, so the zeros of "100" stay.
    while (scale > 0 && count > 0 && digits[count - 1] == '0') {
        --count;
        --scale;
    }
    if (count == 0) {
        // Zero: one digit, no places, no sign.
        bcd = tavix::sys::TBcd();
        bcd.Precision = 1;
        return true;
    }
    // Leading zeros were never kept, so the places may hold more digits than
    // remain ("0.05": one digit, two places).
    const int integerDigits = std::max(0, count - scale);
    // The places that fit beside the integer part, which takes up at least one digit even when the
    // value is below 1.
    const int room = std::min(MaxDigits - 1, MaxDigits - std::max(integerDigits, 1));
    if (integerDigits > MaxDigits || scale > room)
        return false;
    // Zeros that stand between the point and the first kept digit. "0.05" has one digit and two
    // places, so padding is 1, precision is 2 and the 5 lands in the second nibble.
    const int padding = std::max(0, scale - count);
    const int precision = padding + count;
    bcd = tavix::sys::TBcd();
    bcd.Precision = uint8_t(precision);
    // The low bits hold the places and the top bit the sign: "-123.45" gives 0x82.
    bcd.SignSpecialPlaces = uint8_t(scale) | (negative ? 0x80 : 0);
    for (int d = 0; d < count; ++d) {
        const int at = padding + d;
        const auto nibble = uint8_t(digits[d] - '0');
        // Two digits go into a byte, the earlier one in the high half: 12345 packs as 0x12 0x34
        // 0x50. The digits are or-ed in, so Fraction must start as zeros, which the fresh TBcd
        // provides.
        bcd.Fraction[at / 2] |= at % 2 == 0 ? uint8_t(nibble << 4) : nibble;
    }
    return true;
}

// 1 true, 0 false, -1 neither.
int ParseBoolean(std::string_view text)
{
    // The match is exact: "True" or "yes" is neither, and the callers refuse it.
    if (text == "t" || text == "1" || text == "true" || text == "TRUE")
        return 1;
    if (text == "f" || text == "0" || text == "false" || text == "FALSE")
        return 0;
    return -1;
}

// Both converters ask this, so they agree on which types take the bytes unparsed. ftMemo is not
// among them and passes as text.
bool IsBinaryType(TFieldType type)
{
    using T = TFieldType;
    return type == T::ftBlob || type == T::ftBytes || type == T::ftVarBytes || type == T::ftGraphic ||
           type == T::ftTypedBinary;
}

// Shared by both converters for the same reason: a type added here changes how each of them reads
// it.
bool IsIntegerType(TFieldType type)
{
    using T = TFieldType;
    return type == T::ftSmallint || type == T::ftInteger || type == T::ftWord || type == T::ftAutoInc ||
           type == T::ftLargeint;
}

} // namespace

Variant TextToValue(TFieldType type, std::string_view text, const std::string& columnName)
{
    using T = TFieldType;
    if (IsIntegerType(type)) {
        int64_t value = 0;
        if (!ParseInteger(text, value))
            BadValue(text, columnName);
        if (type == T::ftLargeint)
            return Variant::FromInt64(value);
        if (type == T::ftSmallint)
            return Variant::FromSmallint(int16_t(value));
        return Variant::FromInteger(int32_t(value));
    }
    if (IsBinaryType(type))
        return Variant::FromBytes(tavix::sys::Bytes(text.begin(), text.end()));
    switch (type) {
    case T::ftFloat:
    case T::ftCurrency: {
        double value;
        if (!ParseFloat(text, value))
            BadValue(text, columnName);
        return Variant(value);
    }
    case T::ftBCD: {
        tavix::sys::TBcd value;
        if (!tavix::sys::TryStrToBcd(std::string(text), value))
            BadValue(text, columnName);
        return Variant(value);
    }
    case T::ftBoolean: {
        const int value = ParseBoolean(text);
        if (value < 0)
            BadValue(text, columnName);
        return Variant(value == 1);
    }
    case T::ftDate: {
        TDateTime value;
        if (!ParseIsoDate(text, value))
            BadValue(text, columnName);
        return Variant::FromDate(value);
    }
    case T::ftTime: {
        TDateTime value;
        if (!ParseIsoTime(text, value))
            BadValue(text, columnName);
        return Variant::FromDate(value);
    }
    case T::ftDateTime: {
        TDateTime value;
        if (!ParseIsoDateTime(text, value))
            BadValue(text, columnName);
        return Variant::FromDate(value);
    }
    default:
        return Variant(std::string(text));
    }
}

// Follows the branches of TextToValue without building a Variant, Booleans aside. A change to what
// one accepts for a type belongs in the other too.
void PutTextValue(TRowSink& sink, int column, TFieldType type, std::string_view text, const std::string& columnName)
{
    using T = TFieldType;
    if (IsIntegerType(type)) {
        int64_t value = 0;
        if (!ParseInteger(text, value))
            BadValue(text, columnName);
        // Narrowed as TextToValue narrows.
        sink.PutInteger(column, type == T::ftLargeint ? value
                                : type == T::ftSmallint ? int64_t(int16_t(value))
                                                        : int64_t(int32_t(value)));
        return;
    }
    if (IsBinaryType(type)) {
        sink.PutBytes(column, text);
        return;
    }
    switch (type) {
    case T::ftFloat:
    case T::ftCurrency: {
        double value;
        if (!ParseFloat(text, value))
            BadValue(text, columnName);
        sink.PutFloat(column, value);
        return;
    }
    case T::ftBCD: {
        tavix::sys::TBcd value;
        // The quick reader takes plain decimals such as "123.450". Forms it turns down, "1e5"
        // among them, get a second reading, and BadValue is reached only when that fails as well.
        if (!PlainDecimalToBcd(text, value)) {
            // One buffer for every value of the thread: a numeric's text is
            // often longer than a string holds without a heap block.
            thread_local std::string copy;
            copy.assign(text);
            if (!tavix::sys::TryStrToBcd(copy, value))
                BadValue(text, columnName);
        }
        sink.PutBcd(column, value);
        return;
    }
    case T::ftDate:
    case T::ftTime:
    case T::ftDateTime: {
        TDateTime value;
        const bool read = type == T::ftDate   ? ParseIsoDate(text, value)
                          : type == T::ftTime ? ParseIsoTime(text, value)
                                              : ParseIsoDateTime(text, value);
        if (!read)
            BadValue(text, columnName);
        sink.PutDateTime(column, value);
        return;
    }
    case T::ftBoolean:
        sink.PutValue(column, TextToValue(type, text, columnName));
        return;
    default:
        sink.PutText(column, text);
    }
}

std::string ValueToText(const Variant& value, bool wordBooleans)
{
    using V = tavix::sys::TVarType;
    switch (value.VarType()) {
    case V::varBoolean:
        return value.AsBoolean() ? (wordBooleans ? "true" : "1") : (wordBooleans ? "false" : "0");
    case V::varSmallint:
    case V::varInteger:
    case V::varShortInt:
    case V::varByte:
    case V::varWord:
    case V::varLongWord:
    case V::varInt64:
        return std::to_string(value.RawInteger());
    case V::varSingle:
    case V::varDouble: {
        char text[40];
        // Seventeen significant digits are enough for any double to read back as the same double;
        // 0.1 is written as 0.10000000000000001.
        std::snprintf(text, sizeof text, "%.17g", value.RawDouble());
        return text;
    }
    case V::varCurrency:
    case V::varFMTBcd:
        // Currency takes the BCD path as well, so its digits are written in decimal and not by way
        // of a double.
        return WithPoint(tavix::sys::BcdToStr(value.AsBcd()));
    case V::varDate: {
        int year, month, day, hour, minute, second, msec;
        tavix::sys::DecodeDateTime(value.RawDouble(), year, month, day, hour, minute, second, msec);
        std::string text = Pad(year, 4) + "-" + Pad(month, 2) + "-" + Pad(day, 2);
        // A value at midnight is written as a date alone, which ParseIsoDateTime reads back as the
        // same moment. A bare time carries day zero with it: 0.25 becomes "1899-12-30 06:00:00".
        if (hour || minute || second || msec) {
            text += " " + Pad(hour, 2) + ":" + Pad(minute, 2) + ":" + Pad(second, 2);
            if (msec)
                text += "." + Pad(msec, 3);
        }
        return text;
    }
    case V::varBytes: {
        const tavix::sys::Bytes& bytes = value.RawBytes();
        return std::string(bytes.begin(), bytes.end());
    }
    default:
        return value.AsString();
    }
}

} // namespace tavix::access
