// Text forms of values. Writing pads with PadLeftWith and never depends on
// the date or time format settings; reading takes the engine's fixed forms,
// only floats and currency follow the system decimal separator.
#include "isam/base/ValueText.h"

#include "isam/base/StringUtils.h"
#include "platform/sys/Exception.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/StrConv.h"

#include <cctype>

namespace tarn {

using tavix::sys::EConvertError;

namespace {

// Converts date, time, Boolean and number values to text and back. The writers decode a value and
// join its padded parts. For dates and times, the Parse functions call ReadDate and ReadTime,
// which report failure by result, and Invalid turns that failure into an EConvertError quoting the
// whole text. Floats and currency swap the decimal separator and leave the checking to the
// run-time library.
std::string Padded(int value, size_t width)
{
    return PadLeftWith(std::to_string(value), width, '0');
}

std::string UpperAscii(std::string text)
{
    // The cast to unsigned char matters: toupper is undefined for the negative values a signed
    // char gives bytes above 127.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Two cuts leave the day in rest. The && chain stops at the first part that is not a number, so
// TryEncodeDate gets three parsed integers and decides whether that day exists.
bool ReadDate(const std::string& text, TDateTime& date)
{
    std::string rest = text;
    const std::string yearText = CutAtSeparator(rest, "-");
    const std::string monthText = CutAtSeparator(rest, "-");
    int32_t year = 0, month = 0, day = 0;
    return tavix::sys::TryStrToInt(yearText, year) && tavix::sys::TryStrToInt(monthText, month) &&
           tavix::sys::TryStrToInt(rest, day) && tavix::sys::TryEncodeDate(year, month, day, date);
}

bool ReadTime(const std::string& text, TDateTime& time)
{
    std::string work = text;
    // The upper-case copy has the same length as the text, so a position found in it is valid in
    // work.
    const std::string upper = UpperAscii(text);
    bool twelveHour = false;
    bool afternoon = false;
    if (const size_t am = upper.find("AM"); am != std::string::npos) {
        work.erase(am, 2);
        twelveHour = true;
    } else if (const size_t pm = upper.find("PM"); pm != std::string::npos) {
        work.erase(pm, 2);
        twelveHour = afternoon = true;
    }
    // Removing the marker can leave a blank at an end: "1:05 PM" becomes "1:05 " and then "1:05".
    work = TrimBlanks(work);
    const size_t firstColon = work.find(':');
    // At least one colon is required; an hour alone is refused.
    if (firstColon == std::string::npos)
        return false;
    int32_t hour = 0, minute = 0, second = 0, msec = 0;
    if (!tavix::sys::TryStrToInt(work.substr(0, firstColon), hour))
        return false;
    const std::string afterHour = work.substr(firstColon + 1);
    const size_t secondColon = afterHour.find(':');
    // Without a second colon the position is npos, and substr then takes the whole remainder as
    // minutes. The search for the point below relies on the same behaviour.
    if (!tavix::sys::TryStrToInt(afterHour.substr(0, secondColon), minute))
        return false;
    if (secondColon != std::string::npos) {
        const std::string afterMinute = afterHour.substr(secondColon + 1);
        const size_t point = afterMinute.find('.');
        if (!tavix::sys::TryStrToInt(afterMinute.substr(0, point), second))
            return false;
        // The digits after the point are a count of milliseconds, not a decimal fraction:
        // "10:05:03.5" means 5 ms, which matches the unpadded form TimeToText writes.
        if (point != std::string::npos && !tavix::sys::TryStrToInt(afterMinute.substr(point + 1), msec))
            return false;
    }
    // 12 AM becomes hour 0, 12 PM stays 12 and 1 PM becomes 13. The range check must follow this
    // step, so that 13 PM, now 25, is refused.
    if (twelveHour) {
        if (hour == 12)
            hour = afternoon ? 12 : 0;
        else if (afternoon)
            hour += 12;
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    return tavix::sys::TryEncodeTime(hour, minute, second, msec, time);
}

// Being noreturn lets ParseBooleanText end with this call and no return value.
[[noreturn]] void Invalid(const std::string& text, const char* what)
{
    throw EConvertError("'" + text + "' is not a valid " + what);
}

// Every "." becomes the system decimal separator.
std::string WithSystemSeparator(const std::string& text)
{
    std::string result;
    ReplaceAll(".", tavix::sys::FormatSettings().DecimalSeparator, text, result);
    return result;
}

} // namespace

std::string DateToText(TDateTime value)
{
    int year = 0, month = 0, day = 0;
    tavix::sys::DecodeDate(value, year, month, day);
    return Padded(year, 4) + "-" + Padded(month, 2) + "-" + Padded(day, 2);
}

std::string TimeToText(TDateTime value)
{
    int hour = 0, minute = 0, second = 0, msec = 0;
    tavix::sys::DecodeTime(value, hour, minute, second, msec);
    std::string text = Padded(hour, 2) + ":" + Padded(minute, 2);
    // Milliseconds hang on the seconds: 10:05:03.250 is written in full, but 10:05:00.250 as
    // "10:05".
    if (second != 0) {
        text += ":" + Padded(second, 2);
        if (msec != 0)
            text += "." + std::to_string(msec);
    }
    return text;
}

std::string TimestampToText(TDateTime value)
{
    // The blank is where ParseTimestampText splits the text again. Midnight is written too, as
    // "00:00".
    return DateToText(value) + " " + TimeToText(value);
}

std::string BooleanToText(bool value)
{
    return value ? "True" : "False";
}

std::string FloatToText(double value)
{
    std::string result;
    ReplaceAll(tavix::sys::FormatSettings().DecimalSeparator, ".", tavix::sys::FloatToStr(value), result);
    return result;
}

TDateTime ParseDateText(const std::string& text)
{
    TDateTime date = 0;
    if (!ReadDate(text, date))
        Invalid(text, "date");
    return date;
}

TDateTime ParseTimeText(const std::string& text)
{
    TDateTime time = 0;
    if (!ReadTime(text, time))
        Invalid(text, "time");
    return time;
}

TDateTime ParseTimestampText(const std::string& text)
{
    TDateTime date = 0;
    TDateTime time = 0;
    // The first blank separates date from time. Without one, a half that is not read stays 0, so a
    // time alone falls on the zero date. For "1899-12-29 06:00" the halves are -1 and 0.25, and
    // the result is -1.25.
    const size_t blank = text.find(' ');
    bool valid = false;
    if (blank != std::string::npos)
        valid = ReadDate(text.substr(0, blank), date) && ReadTime(text.substr(blank + 1), time);
    else if (text.find(':') != std::string::npos)
        valid = ReadTime(text, time);
    else
        valid = ReadDate(text, date);
    if (!valid)
        Invalid(text, "date and time");
    // Before the zero date the time of day counts away from zero, so it is
    // subtracted to stay on the same day.
    return date < 0 ? date - time : date + time;
}

int16_t ParseBooleanText(const std::string& text)
{
    const std::string upper = UpperAscii(text);
    if (upper == "TRUE")
        return 1;
    if (upper == "FALSE")
        return 0;
    Invalid(text, "boolean");
}

double ParseFloatText(const std::string& text)
{
    return tavix::sys::StrToFloat(WithSystemSeparator(text));
}

Currency ParseCurrencyText(const std::string& text)
{
    return tavix::sys::StrToCurr(WithSystemSeparator(text));
}

} // namespace tarn
