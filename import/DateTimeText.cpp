// The date-time text reader of the import: the pattern and the text are
// aligned at their separators, then each text character goes to the part
// that the pattern letter under it names.
#include "import/KVIPars.h"
#include "import/TextChars.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/StrConv.h"

#include <algorithm>

namespace tavix::importer {

namespace sys = tavix::sys;

namespace {

constexpr int TwoDigitYearWindow = 50;

using Chars = std::vector<std::string>;

Chars CharsOf(const std::string& text)
{
    Chars chars;
    for (std::string_view c : SplitChars(text)) chars.emplace_back(c);
    return chars;
}

bool IsDigit(const std::string& c)
{
    return c.size() == 1 && c[0] >= '0' && c[0] <= '9';
}

int MonthNumber(const std::string& part)
{
    if (SplitChars(part).size() <= 2) return sys::StrToInt(part);
    static const char* const english[12][2] = {
        {"JAN", "JANUARY"}, {"FEB", "FEBRUARY"}, {"MAR", "MARCH"},     {"APR", "APRIL"},
        {"MAY", "MAY"},     {"JUN", "JUNE"},     {"JUL", "JULY"},      {"AUG", "AUGUST"},
        {"SEP", "SEPTEMBER"}, {"OCT", "OCTOBER"}, {"NOV", "NOVEMBER"}, {"DEC", "DECEMBER"},
    };
    const std::string upper = UnicodeUpper(part);
    const sys::TFormatSettings& settings = sys::FormatSettings();
    for (int month = 0; month < 12; ++month) {
        if (upper == english[month][0] || upper == english[month][1] ||
            upper == UnicodeUpper(settings.ShortMonthNames[month]) ||
            upper == UnicodeUpper(settings.LongMonthNames[month])) {
            return month + 1;
        }
    }
    return 0;
}

int CurrentYear()
{
    int year = 0, month = 0, day = 0;
    sys::DecodeDate(sys::Date(), year, month, day);
    return year;
}

} // namespace

sys::TDateTime ParseDateTimeText(const std::string& text, const std::string& pattern, char dateSep, char timeSep)
{
    sys::TDateTime result = 0;
    ParseDateTimeText(text, pattern, dateSep, timeSep, result);
    return result;
}

bool ParseDateTimeText(const std::string& text, const std::string& pattern, char dateSep, char timeSep,
                       sys::TDateTime& result)
{
    const auto isSeparator = [&](const std::string& c) {
        return c.size() == 1 && (c[0] == ' ' || c[0] == '/' || c[0] == ':' || c[0] == dateSep || c[0] == timeSep);
    };
    Chars source = CharsOf(text);
    Chars shape = CharsOf(pattern);
    for (std::string& c : shape) {
        if (c.size() == 1 && c[0] >= 'a' && c[0] <= 'z') c[0] = static_cast<char>(c[0] - 'a' + 'A');
    }

    // The pattern shrinks to the text's separators. A year written with more
    // digits than the pattern has Y letters widens the pattern instead, so
    // the whole year is read (and what follows it stays aligned).
    const size_t sourceLength = source.size();
    for (size_t i = 0; i < sourceLength; ++i) {
        if (isSeparator(source[i])) {
            if (i < shape.size() && !isSeparator(shape[i])) shape.erase(shape.begin() + ptrdiff_t(i));
        } else if (i > 0 && IsDigit(source[i]) && IsDigit(source[i - 1]) && i <= shape.size() && shape[i - 1] == "Y" &&
                   (i == shape.size() || isSeparator(shape[i]))) {
            shape.insert(shape.begin() + ptrdiff_t(i), "Y");
        }
    }
    // The text drops what stands under the pattern's separators.
    const size_t shapeLength = shape.size();
    for (size_t i = 0; i < shapeLength; ++i) {
        if (isSeparator(shape[i]) && i < source.size() && !isSeparator(source[i])) {
            source.erase(source.begin() + ptrdiff_t(i));
        }
    }

    std::string day, month, year, hour, minute, second;
    for (size_t i = 0; i < std::min(source.size(), shape.size()); ++i) {
        if (isSeparator(source[i])) continue;
        const std::string& letter = shape[i];
        if (letter == "D") day += source[i];
        else if (letter == "M") month += source[i];
        else if (letter == "Y") year += source[i];
        else if (letter == "H") hour += source[i];
        else if (letter == "N") minute += source[i];
        else if (letter == "S") second += source[i];
    }

    result = 0;
    bool found = false;
    if (!day.empty() && !month.empty() && !year.empty()) {
        const int dayNumber = sys::StrToInt(day);
        int yearNumber = sys::StrToInt(year);
        const int monthNumber = MonthNumber(month);
        if (dayNumber >= 1 && dayNumber <= 31 && monthNumber >= 1 && monthNumber <= 12) {
            if (yearNumber < 100) {
                const int current = CurrentYear();
                yearNumber += ((current - TwoDigitYearWindow) / 100) * 100;
                if (TwoDigitYearWindow != 0 && yearNumber < current - TwoDigitYearWindow) yearNumber += 100;
            }
            result = sys::EncodeDate(yearNumber, monthNumber, dayNumber);
            found = true;
        }
    }
    if (!hour.empty() && !minute.empty()) {
        int hourNumber = sys::StrToInt(hour);
        const int minuteNumber = sys::StrToInt(minute);
        const int secondNumber = second.empty() ? 0 : sys::StrToInt(second);
        const std::string& pm = sys::FormatSettings().TimePMString;
        if (hourNumber < 12 && text.find(pm.empty() ? std::string("PM") : pm) != std::string::npos) hourNumber += 12;
        if (hourNumber >= 0 && hourNumber <= 24 && minuteNumber >= 0 && minuteNumber <= 59 && secondNumber >= 0 &&
            secondNumber <= 59) {
            result += sys::EncodeTime(hourNumber, minuteNumber, secondNumber, 0);
            found = true;
        }
    }
    return found;
}

bool ParseIsoDateTimeText(const std::string& text, sys::TDateTime& result)
{
    const auto digits = [&](size_t at, size_t count, int& value) {
        if (at + count > text.size())
            return false;
        value = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0;
    if (!digits(0, 4, year) || text.size() < 10 || text[4] != '-' || !digits(5, 2, month) || text[7] != '-' ||
        !digits(8, 2, day))
        return false;
    sys::TDateTime date = 0;
    if (!sys::TryEncodeDate(year, month, day, date))
        return false;
    if (text.size() == 10) {
        result = date;
        return true;
    }
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    if ((text[10] != 'T' && text[10] != ' ') || !digits(11, 2, hour) || text.size() < 16 || text[13] != ':' ||
        !digits(14, 2, minute))
        return false;
    size_t end = 16;
    if (end < text.size() && text[end] == ':') {
        if (!digits(end + 1, 2, second))
            return false;
        end += 3;
        if (end < text.size() && text[end] == '.') {
            size_t at = end + 1;
            int scale = 100;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                millisecond += (text[at] - '0') * scale;
                scale /= 10;
                ++at;
            }
            if (at == end + 1)
                return false;
            end = at;
        }
    }
    if (end != text.size() || hour > 23 || minute > 59 || second > 59)
        return false;
    // Before day 0 the time of day counts away from zero, as the date-time
    // values of the class library do.
    const sys::TDateTime time = sys::EncodeTime(hour, minute, second, millisecond);
    result = date < 0 ? date - time : date + time;
    return true;
}

} // namespace tavix::importer
