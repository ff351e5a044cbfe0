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

// A two-digit year falls in the hundred years that start this many years before the current one.
constexpr int TwoDigitYearWindow = 50;

using Chars = std::vector<std::string>;

// Splits into characters rather than bytes, so an index counts the same in text and pattern even
// where a character takes several bytes in UTF-8.
Chars CharsOf(const std::string& text)
{
    Chars chars;
    for (std::string_view c : SplitChars(text)) chars.emplace_back(c);
    return chars;
}

// Gives 1 to 12 for a month name, or the number as written for a part of one or two characters, so
// "13" comes back as 13 and the caller must check the range.
int MonthNumber(const std::string& part)
{
    // The length is counted in characters, so a two-character part in any script is read as a
    // number and never compared with the names.
    if (SplitChars(part).size() <= 2) return sys::StrToInt(part);
    static const char* const english[12][2] = {
        {"JAN", "JANUARY"}, {"FEB", "FEBRUARY"}, {"MAR", "MARCH"},     {"APR", "APRIL"},
        {"MAY", "MAY"},     {"JUN", "JUNE"},     {"JUL", "JULY"},      {"AUG", "AUGUST"},
        {"SEP", "SEPTEMBER"}, {"OCT", "OCTOBER"}, {"NOV", "NOVEMBER"}, {"DEC", "DECEMBER"},
    };
    const std::string upper = UnicodeUpper(part);
    const sys::TFormatSettings& settings = sys::FormatSettings();
    // English names match whatever the locale; the names of the format settings are tried beside
    // them. Both sides are upper-cased, so "Mar" and "MAR" both give 3.
    for (int month = 0; month < 12; ++month) {
        if (upper == english[month][0] || upper == english[month][1] ||
            upper == UnicodeUpper(settings.ShortMonthNames[month]) ||
            upper == UnicodeUpper(settings.LongMonthNames[month])) {
            return month + 1;
        }
    }
    // No month has this number, so the caller's range test drops the date.
    return 0;
}

int CurrentYear()
{
    int year = 0, month = 0, day = 0;
    sys::DecodeDate(sys::Date(), year, month, day);
    return year;
}

// One character of the text or the pattern: a byte of an ASCII text, else
// the UTF-8 sequence of one character.
bool SingleByte(char c, char& byte)
{
    byte = c;
    return true;
}

// A character of several bytes gives false and leaves byte untouched, so the callers set a default
// first.
bool SingleByte(const std::string& c, char& byte)
{
    if (c.size() != 1)
        return false;
    byte = c[0];
    return true;
}

// The return type alone tells the two forms apart, so callers must name the character type.
template <class Char>
Char OneChar(char byte);

template <>
char OneChar<char>(char byte)
{
    return byte;
}

template <>
std::string OneChar<std::string>(char byte)
{
    return std::string(1, byte);
}

void AppendChar(std::string& part, char c) { part += c; }
void AppendChar(std::string& part, const std::string& c) { part += c; }

template <class Chars>
Chars CharsFor(const std::string& text);

template <>
std::string CharsFor<std::string>(const std::string& text)
{
    return text;
}

template <>
Chars CharsFor<Chars>(const std::string& text)
{
    return CharsOf(text);
}

// The reader over a sequence of characters, the same steps whether a
// character is a byte (ASCII text and pattern, the usual case, without a
// string per character) or a UTF-8 sequence.
template <class Sequence>
bool ParseDateTimeChars(const std::string& text, const std::string& pattern, char dateSep, char timeSep,
                        sys::TDateTime& result)
{
    using Char = typename Sequence::value_type;
    // Space, slash and colon separate whatever separators the caller passes. A multi-byte
    // character never counts as a separator.
    const auto isSeparator = [&](const Char& c) {
        char byte = 0;
        return SingleByte(c, byte) &&
               (byte == ' ' || byte == '/' || byte == ':' || byte == dateSep || byte == timeSep);
    };
    const auto isDigit = [](const Char& c) {
        char byte = 0;
        return SingleByte(c, byte) && byte >= '0' && byte <= '9';
    };
    // A multi-byte character becomes NUL, which matches no pattern letter.
    const auto letterOf = [](const Char& c) {
        char byte = 0;
        return SingleByte(c, byte) ? byte : '\0';
    };
    Sequence source = CharsFor<Sequence>(text);
    Sequence shape = CharsFor<Sequence>(pattern);
    // Upper-cases the pattern so that the letter tests below need one case; the text keeps its
    // own.
    for (Char& c : shape) {
        const char byte = letterOf(c);
        if (byte >= 'a' && byte <= 'z')
            c = OneChar<Char>(static_cast<char>(byte - 'a' + 'A'));
    }

    // The pattern shrinks to the text's separators. A year written with more
    // digits than the pattern has Y letters widens the pattern instead, so
    // the whole year is read (and what follows it stays aligned).
    const size_t sourceLength = source.size();
    // The pattern changes length inside the loop, so its size is read afresh at each step. With
    // "1/2/2024" under "DD/MM/YYYY", the slash at 1 removes a D and the slash at 3 removes an M,
    // leaving "D/M/YYYY". With "01/02/2024" under "DD/MM/YY", positions 8 and 9 each add a Y,
    // giving "DD/MM/YYYY".
    for (size_t i = 0; i < sourceLength; ++i) {
        if (isSeparator(source[i])) {
            if (i < shape.size() && !isSeparator(shape[i])) shape.erase(shape.begin() + ptrdiff_t(i));
        } else if (i > 0 && isDigit(source[i]) && isDigit(source[i - 1]) && i <= shape.size() &&
                   letterOf(shape[i - 1]) == 'Y' && (i == shape.size() || isSeparator(shape[i]))) {
            shape.insert(shape.begin() + ptrdiff_t(i), OneChar<Char>('Y'));
        }
    }
    // The text drops what stands under the pattern's separators.
    const size_t shapeLength = shape.size();
    // This must follow the first pass, which settles where the pattern's separators stand. The
    // text may shrink here, so its size is tested at each step, and one pattern separator removes
    // at most one character.
    for (size_t i = 0; i < shapeLength; ++i) {
        if (isSeparator(shape[i]) && i < source.size() && !isSeparator(source[i])) {
            source.erase(source.begin() + ptrdiff_t(i));
        }
    }

    std::string day, month, year, hour, minute, second;
    // What lies beyond the shorter of the two is ignored.
    for (size_t i = 0; i < std::min(source.size(), shape.size()); ++i) {
        if (isSeparator(source[i])) continue;
        // M stands for the month wherever it appears; minutes need the letter N. Characters under
        // other letters are dropped.
        switch (letterOf(shape[i])) {
        case 'D': AppendChar(day, source[i]); break;
        case 'M': AppendChar(month, source[i]); break;
        case 'Y': AppendChar(year, source[i]); break;
        case 'H': AppendChar(hour, source[i]); break;
        case 'N': AppendChar(minute, source[i]); break;
        case 'S': AppendChar(second, source[i]); break;
        default: break;
        }
    }

    // Stays 0 when nothing usable is found. A time without a date is added to this 0 and gives a
    // plain fraction of a day.
    result = 0;
    bool found = false;
    // A date needs all three parts. Date and time are judged apart, and either one is enough for
    // true.
    if (!day.empty() && !month.empty() && !year.empty()) {
        const int dayNumber = sys::StrToInt(day);
        int yearNumber = sys::StrToInt(year);
        const int monthNumber = MonthNumber(month);
        if (dayNumber >= 1 && dayNumber <= 31 && monthNumber >= 1 && monthNumber <= 12) {
            if (yearNumber < 100) {
                const int current = CurrentYear();
                // In 2024 the window starts at 1974 and the century base is 1900: 74 gives 1974,
                // while 73 gives 1973, which lies before the window and becomes 2073.
                yearNumber += ((current - TwoDigitYearWindow) / 100) * 100;
                if (TwoDigitYearWindow != 0 && yearNumber < current - TwoDigitYearWindow) yearNumber += 100;
            }
            result = sys::EncodeDate(yearNumber, monthNumber, dayNumber);
            found = true;
        }
    }
    // Hour and minute are both required; missing seconds count as 0.
    if (!hour.empty() && !minute.empty()) {
        int hourNumber = sys::StrToInt(hour);
        const int minuteNumber = sys::StrToInt(minute);
        const int secondNumber = second.empty() ? 0 : sys::StrToInt(second);
        const std::string& pm = sys::FormatSettings().TimePMString;
        // Searches the text as given, because the aligned copy may have lost characters. The match
        // is case-sensitive, and "PM" is used when the settings hold no marker. Hour 2 becomes 14,
        // while 12 stays 12.
        if (hourNumber < 12 && text.find(pm.empty() ? std::string("PM") : pm) != std::string::npos) hourNumber += 12;
        if (hourNumber >= 0 && hourNumber <= 24 && minuteNumber >= 0 && minuteNumber <= 59 && secondNumber >= 0 &&
            secondNumber <= 59) {
            result += sys::EncodeTime(hourNumber, minuteNumber, secondNumber, 0);
            found = true;
        }
    }
    return found;
}

bool IsAscii(const std::string& text)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

// Gives 0 for text that cannot be read, which is also the value of midnight on day 0. A caller
// that must tell them apart needs the overload that returns bool.
sys::TDateTime ParseDateTimeText(const std::string& text, const std::string& pattern, char dateSep, char timeSep)
{
    sys::TDateTime result = 0;
    ParseDateTimeText(text, pattern, dateSep, timeSep, result);
    return result;
}

bool ParseDateTimeText(const std::string& text, const std::string& pattern, char dateSep, char timeSep,
                       sys::TDateTime& result)
{
    // Both must be ASCII, since the reader pairs them by index: one multi-byte character in either
    // would shift every later byte against its partner.
    if (IsAscii(text) && IsAscii(pattern))
        return ParseDateTimeChars<std::string>(text, pattern, dateSep, timeSep, result);
    return ParseDateTimeChars<Chars>(text, pattern, dateSep, timeSep, result);
}

// Takes the character-by-character route even for ASCII, where it runs the same steps as the byte
// route.
bool ParseDateTimeTextByCharacters(const std::string& text, const std::string& pattern, char dateSep, char timeSep,
                                   sys::TDateTime& result)
{
    return ParseDateTimeChars<Chars>(text, pattern, dateSep, timeSep, result);
}

namespace {

// Reads exactly count digits, with no sign or blank allowed. On false, value may already hold the
// digits read so far, so callers must not use it.
bool Digits(const std::string& text, size_t at, size_t count, int& value)
{
    if (at + count > text.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

// Accepts "YYYY-MM-DD", optionally followed by "T" or a space, "HH:MM", seconds and a fraction.
// The result is written on success alone, so a failed call leaves the caller's value as it was.
bool ParseIsoDateTimeText(const std::string& text, sys::TDateTime& result)
{
    const auto digits = [&](size_t at, size_t count, int& value) { return Digits(text, at, count, value); };
    int year = 0, month = 0, day = 0;
    // The order of the tests guards the indexing: the length is checked before positions 4 and 7
    // are looked at.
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
    // Text of exactly ten characters has returned above, so position 10 exists here; the length is
    // tested again before position 13.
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
            // The digits weigh 100, 10 and 1, then 0, so further digits are accepted but cut off,
            // not rounded: ".5" gives 500 and ".1239" gives 123.
            int scale = 100;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                millisecond += (text[at] - '0') * scale;
                scale /= 10;
                ++at;
            }
            // A point without a digit after it is refused.
            if (at == end + 1)
                return false;
            end = at;
        }
    }
    // The reading must end exactly at the end of the text, so a trailing "Z" or zone offset makes
    // it fail.
    if (end != text.size() || hour > 23 || minute > 59 || second > 59)
        return false;
    // Before day 0 the time of day counts away from zero, as the date-time
    // values of the class library do.
    const sys::TDateTime time = sys::EncodeTime(hour, minute, second, millisecond);
    // Day -2 at 06:00 becomes -2.25, not -1.75.
    result = date < 0 ? date - time : date + time;
    return true;
}

// Three lengths are accepted: 8 for "YYYYMMDD", 17 with "THH:MM:SS" added, and 20 with three
// millisecond digits straight after the seconds, without a point. The result changes on success
// alone.
bool ParseCompactDateTimeText(const std::string& text, sys::TDateTime& result)
{
    int year = 0, month = 0, day = 0;
    if (text.size() < 8 || !Digits(text, 0, 4, year) || !Digits(text, 4, 2, month) || !Digits(text, 6, 2, day))
        return false;
    sys::TDateTime date = 0;
    if (!sys::TryEncodeDate(year, month, day, date))
        return false;
    if (text.size() == 8) {
        result = date;
        return true;
    }
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    // The length test comes first and makes the direct looks at positions 8, 11 and 14 valid.
    if ((text.size() != 17 && text.size() != 20) || text[8] != 'T' || !Digits(text, 9, 2, hour) || text[11] != ':' ||
        !Digits(text, 12, 2, minute) || text[14] != ':' || !Digits(text, 15, 2, second) ||
        (text.size() == 20 && !Digits(text, 17, 3, millisecond)))
        return false;
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    // Before day 0 the time of day counts away from zero, as the date-time
    // values of the class library do.
    const sys::TDateTime time = sys::EncodeTime(hour, minute, second, millisecond);
    result = date < 0 ? date - time : date + time;
    return true;
}

// Takes exactly six digits, "HHMMSS", and gives a fraction of a day without a date: "120000" gives
// 0.5.
bool ParseCompactTimeText(const std::string& text, sys::TDateTime& result)
{
    int hour = 0, minute = 0, second = 0;
    if (text.size() != 6 || !Digits(text, 0, 2, hour) || !Digits(text, 2, 2, minute) || !Digits(text, 4, 2, second) ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    result = sys::EncodeTime(hour, minute, second, 0);
    return true;
}

} // namespace tavix::importer
