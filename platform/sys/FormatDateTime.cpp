// FormatDateTime walks its picture once, letter runs as tokens, expanding the
// nested short and long formats one level deep; the readers scan numbers and
// separators the way the settings' short date format orders them.
#include "platform/sys/FormatDateTime.h"

#include "platform/sys/DigitPairs.h"
#include "platform/sys/Exception.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/TextBuilder.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include <strings.h>

namespace tavix::sys {

namespace {

// The era of every Gregorian date we can encode (years 1 to 9999).
constexpr const char* EraName = "A.D.";

struct Parts {
    int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
    TDaysAndMSecs value;
    // 1 = Sunday; only the day names need it.
    size_t DayIndex() const { return static_cast<size_t>(DayOfWeek(value) - 1); }
};

void Split(const TDaysAndMSecs& value, Parts& p)
{
    DecodeDaysAndMSecs(value, p.year, p.month, p.day, p.hour, p.min, p.sec, p.msec);
    p.value = value;
    if (p.year == 0) {
        // Before 0001-01-01 the numbers read 0; month and day names stay in range.
        p.month = 1;
    }
}

// Numbers other than the usual months, days, times and four-digit years.
char* WriteLongNumber(char* to, int value, int minDigits)
{
    char digits[24];
    char* end = digits + sizeof digits;
    char* first = end;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (end - first < minDigits && first > digits + 1) *--first = '0';
    if (value < 0) *--first = '-';
    std::memcpy(to, first, static_cast<size_t>(end - first));
    return to + (end - first);
}

// Writes value in decimal with at least minDigits digits at `to` (room for
// 24 characters) and returns the end: dates are formatted for every row a
// grid shows, so no temporary string is made.
inline char* WriteNumber(char* to, int value, int minDigits)
{
    // Months, days, hours, minutes and seconds: one or two digits.
    if (value >= 0 && value < 100 && minDigits <= 2) {
        if (value >= 10 || minDigits == 2) {
            std::memcpy(to, kDigitPairs + 2 * value, 2);
            return to + 2;
        }
        *to = static_cast<char>('0' + value);
        return to + 1;
    }
    // Four-digit years.
    if (value >= 1000 && value <= 9999 && minDigits <= 4) {
        std::memcpy(to, kDigitPairs + 2 * (value / 100), 2);
        std::memcpy(to + 2, kDigitPairs + 2 * (value % 100), 2);
        return to + 4;
    }
    return WriteLongNumber(to, value, minDigits);
}

void AppendNumber(std::string& out, int value, int minDigits)
{
    char digits[24];
    out.append(digits, WriteNumber(digits, value, minDigits));
}

bool StartsWithNoCase(const std::string& text, size_t pos, const char* what)
{
    const size_t n = std::char_traits<char>::length(what);
    return pos + n <= text.size() && strncasecmp(text.c_str() + pos, what, n) == 0;
}

// Whether a 12-hour designator follows an hour before the next hour field.
bool TwelveHourClock(const std::string& format, size_t pos)
{
    bool quoted = false;
    for (; pos < format.size(); ++pos) {
        const char ch = format[pos];
        if (ch == '\'' || ch == '"') {
            quoted = !quoted;
        } else if (!quoted && (ch == 'a' || ch == 'A')) {
            return StartsWithNoCase(format, pos, "am/pm") || StartsWithNoCase(format, pos, "a/p") ||
                   StartsWithNoCase(format, pos, "ampm");
        } else if (!quoted && (ch == 'h' || ch == 'H')) {
            return false;
        }
    }
    return false;
}

void Append(std::string& out, const std::string& format, const Parts& p, int level)
{
    const TFormatSettings& fs = FormatSettings();
    auto nested = [&](const std::string& inner) {
        if (level < 2) Append(out, inner, p, level + 1);
    };
    char lastToken = ' ';
    size_t i = 0;
    while (i < format.size()) {
        const char starter = format[i];
        // ASCII only, whatever the C locale says: format letters are ASCII.
        const bool letter = (starter >= 'a' && starter <= 'z') || (starter >= 'A' && starter <= 'Z');
        char token = starter >= 'a' && starter <= 'z' ? static_cast<char>(starter - 'a' + 'A') : starter;
        if (letter) {
            if (token == 'M' && lastToken == 'H') token = 'N';
            lastToken = token;
        }
        ++i;
        int count = 1;
        auto countRun = [&] {
            while (i < format.size() && format[i] == starter) {
                ++count;
                ++i;
            }
        };
        if (!letter) {
            if (starter == '/') {
                out += fs.DateSeparator;
            } else if (starter == ':') {
                out += fs.TimeSeparator;
            } else if (starter == '\'' || starter == '"') {
                const size_t close = format.find(starter, i);
                const size_t end = close == std::string::npos ? format.size() : close;
                out.append(format, i, end - i);
                i = end == format.size() ? end : end + 1;
            } else {
                out += starter;
            }
            continue;
        }
        switch (token) {
        case 'Y':
            countRun();
            if (count <= 2) AppendNumber(out, p.year % 100, 2);
            else AppendNumber(out, p.year, 4);
            break;
        case 'M':
            countRun();
            if (count <= 2) AppendNumber(out, p.month, count);
            else if (count == 3) out += fs.ShortMonthNames[static_cast<size_t>(p.month - 1)];
            else out += fs.LongMonthNames[static_cast<size_t>(p.month - 1)];
            break;
        case 'D':
            countRun();
            switch (count) {
            case 1: case 2: AppendNumber(out, p.day, count); break;
            case 3: out += fs.ShortDayNames[p.DayIndex()]; break;
            case 4: out += fs.LongDayNames[p.DayIndex()]; break;
            case 5: nested(fs.ShortDateFormat); break;
            default: nested(fs.LongDateFormat); break;
            }
            break;
        case 'E':
            countRun();
            AppendNumber(out, p.year, count >= 2 ? 2 : 1);
            break;
        case 'G':
            countRun();
            out += EraName;
            break;
        case 'H': {
            countRun();
            int hour = p.hour;
            if (TwelveHourClock(format, i)) {
                hour = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
            }
            AppendNumber(out, hour, std::min(count, 2));
            break;
        }
        case 'N':
            countRun();
            AppendNumber(out, p.min, count == 1 ? 1 : 2);
            break;
        case 'S':
            countRun();
            AppendNumber(out, p.sec, count == 1 ? 1 : 2);
            break;
        case 'Z':
            countRun();
            AppendNumber(out, p.msec, count == 1 ? 1 : 3);
            break;
        case 'T':
            countRun();
            nested(count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat);
            break;
        case 'C':
            countRun();
            nested(fs.ShortDateFormat);
            if (p.hour != 0 || p.min != 0 || p.sec != 0 || p.msec != 0) {
                out += ' ';
                nested(fs.LongTimeFormat);
            }
            break;
        case 'A': {
            const size_t at = i - 1;
            const bool pm = p.hour >= 12;
            if (StartsWithNoCase(format, at, "am/pm")) {
                out.append(format, at + (pm ? 3 : 0), 2);
                i = at + 5;
            } else if (StartsWithNoCase(format, at, "a/p")) {
                out.append(format, at + (pm ? 2 : 0), 1);
                i = at + 3;
            } else if (StartsWithNoCase(format, at, "ampm")) {
                out += pm ? fs.TimePMString : fs.TimeAMString;
                i = at + 4;
            } else if (StartsWithNoCase(format, at, "aaaa")) {
                out += fs.LongDayNames[p.DayIndex()];
                i = at + 4;
            } else if (StartsWithNoCase(format, at, "aaa")) {
                out += fs.ShortDayNames[p.DayIndex()];
                i = at + 3;
            } else {
                out += starter;
            }
            break;
        }
        default:
            out += starter;
            break;
        }
    }
}

// --- compiled pictures -------------------------------------------------------

// A picture of numbers, separators, designators and literal text read once
// into the steps Append would take, nested formats expanded and the
// settings' separators and designators written in as text, so each value
// only writes its digits. Names of months and days are left to Append. The
// settings a picture was read with are kept and compared on use, since they
// may change between calls.
struct DateStep {
    enum Kind : char { Text, Year, Month, Day, Hour, Hour12, Minute, Second, Milli, TimeGroup, Designator } kind;
    char minDigits = 0;
    // The literal text written after the step's own part (for Text, all of
    // it), as a place in the picture's text.
    uint32_t textAt = 0;
    uint32_t textLength = 0;
    // Designator: the morning text, then the afternoon text, in the
    // picture's text. TimeGroup: how many steps after it are written only
    // when the value has a time of day.
    uint32_t partAt = 0;
    uint32_t morningLength = 0;
    uint32_t afternoonLength = 0;
};

struct DatePicture {
    std::string format;
    bool compiled = false;
    std::vector<DateStep> steps;
    std::string texts;
    // The settings the steps were read with: nested formats, separators and
    // designators.
    struct KeptSetting {
        std::string TFormatSettings::*member;
        std::string text;
        // The text's first and last words of `width` bytes (overlapping for
        // a short text; width 0 for an empty or a long one; see TailAt), so
        // a check reads only the settings' side.
        uint8_t width = 0;
        uint64_t first = 0;
        uint64_t last = 0;
    };
    // In order of their width, 2, 4, 8 and 0, each width's run ending at
    // widthEnds: the check of a run reads words of one size, with no choice
    // of the size for every setting.
    std::vector<KeptSetting> settings;
    uint8_t widthEnds[4] = {0, 0, 0, 0};
    // The longest text a value can give.
    size_t maxLength = 0;
    // A picture whose every number has a fixed width ("yyyy-mm-dd hh:nn:ss",
    // not "m/d/yyyy" nor one with designators) has one text for every value:
    // its literals with room for the numbers (kCopySlack bytes after), each
    // number written at its place.
    struct Slot {
        DateStep::Kind kind;
        char width;
        uint16_t at;
    };
    bool fixedWidth = false;
    std::string pattern;
    std::vector<Slot> slots;
    // A picture whose numbers take one or two digits by value ("c" and the
    // usual short dates and long times) is kept in two forms, with and
    // without the time of day, each a run of numbers written as digit pairs
    // with the text that follows each number in its morning and afternoon
    // form (designators laid into it): one pass without a branch on the
    // kind of a step or the value's digits.
    struct QuickStep {
        uint8_t part;     // the index of the number in Render's parts
        uint8_t allowOne; // 1 when the number may be one digit wide
        uint8_t length[2];
        uint16_t text[2]; // morning, afternoon: places in quickTexts
    };
    struct QuickForm {
        uint8_t prefixLength[2] = {0, 0};
        uint16_t prefix[2] = {0, 0};
        std::vector<QuickStep> steps;
    };
    bool quick = false;
    QuickForm quickForms[2]; // without, with the time of day
    std::string quickTexts;
};

// Every number step writes at most 11 characters; longer pictures take the
// letter walk.
constexpr size_t kNumberLength = 11;
constexpr size_t kRenderBuffer = 256;
// The picture's literal texts are copied eight bytes at a time, and a number
// of one or two digits is written as a pair whatever its width: the render
// buffer has this much room beyond the longest text, and the picture's texts
// this many bytes after their end, so no copy needs a call or a branch.
constexpr size_t kCopySlack = 8;

// A word of `width` bytes (2, 4 or 8) of a text at least that long.
inline uint64_t WordAt(const char* from, unsigned width)
{
    switch (width) {
    case 2: { uint16_t word; std::memcpy(&word, from, 2); return word; }
    case 4: { uint32_t word; std::memcpy(&word, from, 4); return word; }
    default: { uint64_t word; std::memcpy(&word, from, 8); return word; }
    }
}

// Where the last word of `width` bytes of a text of `length` (1 to 16)
// bytes starts. Two-byte words end with the text's terminating zero, so that
// one character, or three, are two words of two bytes as well.
constexpr size_t TailAt(size_t length, size_t width)
{
    return width == 2 ? length - 1 : length - width;
}

DatePicture::KeptSetting Kept(std::string TFormatSettings::*member, const std::string& text)
{
    DatePicture::KeptSetting kept{member, text};
    const size_t length = text.size();
    kept.width = length == 0 || length > 16 ? 0 : length >= 8 ? 8 : length >= 4 ? 4 : 2;
    if (kept.width != 0) {
        kept.first = WordAt(text.data(), kept.width);
        kept.last = WordAt(text.data() + TailAt(length, kept.width), kept.width);
    }
    return kept;
}

// Mirrors Append letter for letter; false for a picture it cannot take.
bool Compile(DatePicture& picture, const std::string& format, int level)
{
    const TFormatSettings& fs = FormatSettings();
    auto remember = [&](std::string TFormatSettings::*member) {
        for (const auto& kept : picture.settings)
            if (kept.member == member) return;
        picture.settings.push_back(Kept(member, fs.*member));
    };
    auto nested = [&](std::string TFormatSettings::*member) {
        if (level >= 2) return true;
        remember(member);
        return Compile(picture, fs.*member, level + 1);
    };
    auto step = [&](DateStep::Kind kind, int minDigits) {
        DateStep added{kind};
        added.minDigits = static_cast<char>(minDigits);
        added.textAt = static_cast<uint32_t>(picture.texts.size());
        picture.steps.push_back(added);
        if (kind != DateStep::Text && kind != DateStep::TimeGroup && kind != DateStep::Designator)
            picture.maxLength += kNumberLength;
    };
    // Text goes after the last step's own part; a picture that starts with
    // text gets a step of text alone.
    auto literal = [&](const std::string& text) {
        if (picture.steps.empty()) step(DateStep::Text, 0);
        picture.texts += text;
        picture.steps.back().textLength += static_cast<uint32_t>(text.size());
        picture.maxLength += text.size();
    };
    auto designator = [&](const std::string& morning, const std::string& afternoon) {
        step(DateStep::Designator, 0);
        DateStep& added = picture.steps.back();
        added.partAt = static_cast<uint32_t>(picture.texts.size());
        added.morningLength = static_cast<uint32_t>(morning.size());
        added.afternoonLength = static_cast<uint32_t>(afternoon.size());
        picture.texts += morning;
        picture.texts += afternoon;
        added.textAt = static_cast<uint32_t>(picture.texts.size());
        picture.maxLength += std::max(morning.size(), afternoon.size());
    };
    char lastToken = ' ';
    size_t i = 0;
    while (i < format.size()) {
        const char starter = format[i];
        const bool letter = (starter >= 'a' && starter <= 'z') || (starter >= 'A' && starter <= 'Z');
        char token = starter >= 'a' && starter <= 'z' ? static_cast<char>(starter - 'a' + 'A') : starter;
        if (letter) {
            if (token == 'M' && lastToken == 'H') token = 'N';
            lastToken = token;
        }
        ++i;
        int count = 1;
        auto countRun = [&] {
            while (i < format.size() && format[i] == starter) {
                ++count;
                ++i;
            }
        };
        if (!letter) {
            if (starter == '/') {
                remember(&TFormatSettings::DateSeparator);
                literal(fs.DateSeparator);
            } else if (starter == ':') {
                remember(&TFormatSettings::TimeSeparator);
                literal(fs.TimeSeparator);
            } else if (starter == '\'' || starter == '"') {
                const size_t close = format.find(starter, i);
                const size_t end = close == std::string::npos ? format.size() : close;
                literal(format.substr(i, end - i));
                i = end == format.size() ? end : end + 1;
            } else {
                literal(std::string(1, starter));
            }
            continue;
        }
        switch (token) {
        case 'Y':
            countRun();
            // Two-digit years are written from year % 100, marked by width 2.
            step(DateStep::Year, count <= 2 ? -2 : 4);
            break;
        case 'M':
            countRun();
            if (count > 2) return false;
            step(DateStep::Month, count);
            break;
        case 'D':
            countRun();
            if (count <= 2) step(DateStep::Day, count);
            else if (count == 5) { if (!nested(&TFormatSettings::ShortDateFormat)) return false; }
            else if (count >= 6) { if (!nested(&TFormatSettings::LongDateFormat)) return false; }
            else return false;
            break;
        case 'E':
            countRun();
            step(DateStep::Year, count >= 2 ? 2 : 1);
            break;
        case 'G':
            countRun();
            literal(EraName);
            break;
        case 'H':
            countRun();
            step(TwelveHourClock(format, i) ? DateStep::Hour12 : DateStep::Hour, std::min(count, 2));
            break;
        case 'N':
            countRun();
            step(DateStep::Minute, count == 1 ? 1 : 2);
            break;
        case 'S':
            countRun();
            step(DateStep::Second, count == 1 ? 1 : 2);
            break;
        case 'Z':
            countRun();
            step(DateStep::Milli, count == 1 ? 1 : 3);
            break;
        case 'T':
            countRun();
            if (!nested(count == 1 ? &TFormatSettings::ShortTimeFormat : &TFormatSettings::LongTimeFormat))
                return false;
            break;
        case 'C': {
            countRun();
            if (!nested(&TFormatSettings::ShortDateFormat)) return false;
            step(DateStep::TimeGroup, 0);
            const size_t group = picture.steps.size() - 1;
            literal(" ");
            if (!nested(&TFormatSettings::LongTimeFormat)) return false;
            picture.steps[group].partAt = static_cast<uint32_t>(picture.steps.size() - group - 1);
            // Text after the group must not join its last step.
            step(DateStep::Text, 0);
            break;
        }
        case 'A': {
            const size_t at = i - 1;
            if (StartsWithNoCase(format, at, "am/pm")) {
                designator(format.substr(at, 2), format.substr(at + 3, 2));
                i = at + 5;
            } else if (StartsWithNoCase(format, at, "a/p")) {
                designator(format.substr(at, 1), format.substr(at + 2, 1));
                i = at + 3;
            } else if (StartsWithNoCase(format, at, "ampm")) {
                remember(&TFormatSettings::TimeAMString);
                remember(&TFormatSettings::TimePMString);
                designator(fs.TimeAMString, fs.TimePMString);
                i = at + 4;
            } else if (StartsWithNoCase(format, at, "aaa")) {
                // Day names.
                return false;
            } else {
                literal(std::string(1, starter));
            }
            break;
        }
        default:
            literal(std::string(1, starter));
            break;
        }
    }
    return picture.maxLength <= kRenderBuffer;
}

// The width a number step writes for years from 0 to 9999 (Render checks
// the year); 0 for one whose width depends on the value. A twelve-hour
// clock comes with its designator, whose width depends on the time.
int FixedWidth(const DateStep& step)
{
    switch (step.kind) {
    case DateStep::Year: return step.minDigits == -2 ? 2 : step.minDigits == 4 ? 4 : 0;
    case DateStep::Month:
    case DateStep::Day:
    case DateStep::Hour:
    case DateStep::Minute:
    case DateStep::Second: return step.minDigits == 2 ? 2 : 0;
    case DateStep::Milli: return step.minDigits == 3 ? 3 : 0;
    default: return 0;
    }
}

void ReadFixedWidth(DatePicture& picture)
{
    for (const DateStep& step : picture.steps) {
        if (step.kind != DateStep::Text) {
            const int width = FixedWidth(step);
            if (width == 0 || picture.pattern.size() > 0xff00) {
                picture.pattern.clear();
                picture.slots.clear();
                return;
            }
            const auto at = static_cast<uint16_t>(picture.pattern.size());
            picture.slots.push_back({step.kind, static_cast<char>(width), at});
            picture.pattern.append(static_cast<size_t>(width), '0');
        }
        picture.pattern.append(picture.texts, step.textAt, step.textLength);
    }
    picture.fixedWidth = true;
    picture.pattern.append(kCopySlack, '\0');
}

// The numbers a quick form writes, each 0..99 for years up to 9999.
enum QuickPart : uint8_t { kYearHigh, kYearLow, kMonth, kDay, kHour, kHour12, kMinute, kSecond, kMilliHigh, kMilliLow };

// Lays the steps Render would take for a value with (or without) a time of
// day into one quick form; false for a picture with a number of another
// width or a text too long for one fixed-size copy.
bool ReadQuickForm(DatePicture& picture, bool hasTime, DatePicture::QuickForm& form)
{
    struct Piece {
        uint8_t part;
        uint8_t allowOne;
        std::string text[2];
    };
    std::string prefix[2];
    std::vector<Piece> pieces;
    auto target = [&]() { return pieces.empty() ? prefix : pieces.back().text; };
    auto number = [&](QuickPart part, bool allowOne) {
        pieces.push_back({part, static_cast<uint8_t>(allowOne ? 1 : 0), {}});
    };
    const char* texts = picture.texts.data();
    const std::vector<DateStep>& steps = picture.steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        const DateStep& step = steps[i];
        switch (step.kind) {
        case DateStep::Text: break;
        case DateStep::TimeGroup:
            if (!hasTime) {
                i += step.partAt;
                continue;
            }
            break;
        case DateStep::Designator: {
            std::string* text = target();
            text[0].append(texts + step.partAt, step.morningLength);
            text[1].append(texts + step.partAt + step.morningLength, step.afternoonLength);
            break;
        }
        case DateStep::Year:
            if (step.minDigits == 4) {
                number(kYearHigh, false);
                number(kYearLow, false);
            } else if (step.minDigits == -2) {
                number(kYearLow, false);
            } else {
                return false;
            }
            break;
        case DateStep::Month: number(kMonth, step.minDigits < 2); break;
        case DateStep::Day: number(kDay, step.minDigits < 2); break;
        case DateStep::Hour: number(kHour, step.minDigits < 2); break;
        case DateStep::Hour12: number(kHour12, step.minDigits < 2); break;
        case DateStep::Minute: number(kMinute, step.minDigits < 2); break;
        case DateStep::Second: number(kSecond, step.minDigits < 2); break;
        case DateStep::Milli:
            if (step.minDigits != 3) return false;
            // The hundreds as one digit, then the rest as a pair.
            number(kMilliHigh, true);
            number(kMilliLow, false);
            break;
        }
        std::string* text = target();
        text[0].append(texts + step.textAt, step.textLength);
        text[1].append(texts + step.textAt, step.textLength);
    }
    auto lay = [&](const std::string& text, uint16_t& at, uint8_t& length) {
        if (text.size() > kCopySlack || picture.quickTexts.size() > 0xff00) return false;
        at = static_cast<uint16_t>(picture.quickTexts.size());
        length = static_cast<uint8_t>(text.size());
        picture.quickTexts += text;
        return true;
    };
    for (int pm = 0; pm < 2; ++pm)
        if (!lay(prefix[pm], form.prefix[pm], form.prefixLength[pm])) return false;
    for (const Piece& piece : pieces) {
        DatePicture::QuickStep step{piece.part, piece.allowOne, {0, 0}, {0, 0}};
        for (int pm = 0; pm < 2; ++pm)
            if (!lay(piece.text[pm], step.text[pm], step.length[pm])) return false;
        form.steps.push_back(step);
    }
    return true;
}

void ReadQuickForms(DatePicture& picture)
{
    picture.quick = ReadQuickForm(picture, false, picture.quickForms[0]) &&
                    ReadQuickForm(picture, true, picture.quickForms[1]);
    if (!picture.quick) {
        picture.quickTexts.clear();
        picture.quickForms[0] = {};
        picture.quickForms[1] = {};
    }
    picture.quickTexts.append(kCopySlack, '\0');
}

// Orders the kept settings by the width of their words (see widthEnds).
void SortKeptSettings(DatePicture& picture)
{
    constexpr uint8_t kWidths[4] = {2, 4, 8, 0};
    std::vector<DatePicture::KeptSetting> sorted;
    sorted.reserve(picture.settings.size());
    for (int run = 0; run < 4; ++run) {
        for (const DatePicture::KeptSetting& kept : picture.settings)
            if (kept.width == kWidths[run])
                sorted.push_back(kept);
        picture.widthEnds[run] = static_cast<uint8_t>(sorted.size());
    }
    picture.settings = std::move(sorted);
}

DatePicture& Read(DatePicture& picture, const std::string& format)
{
    picture = DatePicture{};
    picture.format = format;
    picture.compiled = Compile(picture, format, 0);
    SortKeptSettings(picture);
    if (picture.compiled) {
        ReadFixedWidth(picture);
        if (!picture.fixedWidth)
            ReadQuickForms(picture);
    }
    picture.texts.append(kCopySlack, '\0');
    return picture;
}

// Whether the kept settings of one width, from `kept` up to `end`, are
// still the settings' texts.
template <typename Word>
inline bool SameWords(const TFormatSettings& fs, const DatePicture::KeptSetting* kept,
                      const DatePicture::KeptSetting* end)
{
    for (; kept != end; ++kept) {
        const std::string& now = fs.*kept->member;
        const size_t length = now.size();
        if (length != kept->text.size())
            return false;
        Word first;
        Word last;
        std::memcpy(&first, now.data(), sizeof first);
        std::memcpy(&last, now.data() + TailAt(length, sizeof last), sizeof last);
        if ((first != static_cast<Word>(kept->first)) | (last != static_cast<Word>(kept->last)))
            return false;
    }
    return true;
}

bool SameSettings(const TFormatSettings& fs, const DatePicture& picture)
{
    // Most pictures keep separators and designators, of two-byte words, and
    // formats of eight: the runs after the last one kept are not visited.
    const DatePicture::KeptSetting* kept = picture.settings.data();
    const DatePicture::KeptSetting* const end = kept + picture.widthEnds[3];
    const DatePicture::KeptSetting* runEnd = kept + picture.widthEnds[0];
    if (!SameWords<uint16_t>(fs, kept, runEnd))
        return false;
    if (runEnd == end)
        return true;
    kept = runEnd;
    runEnd = picture.settings.data() + picture.widthEnds[1];
    if (!SameWords<uint32_t>(fs, kept, runEnd))
        return false;
    kept = runEnd;
    runEnd = picture.settings.data() + picture.widthEnds[2];
    if (!SameWords<uint64_t>(fs, kept, runEnd))
        return false;
    // Empty texts and ones too long for two words.
    for (kept = runEnd; kept != end; ++kept)
        if (!SameText(fs.*kept->member, kept->text))
            return false;
    return true;
}

const DatePicture& DatePictureOf(const std::string& format)
{
    constexpr size_t kKept = 4;
    thread_local std::vector<DatePicture> kept;
    thread_local size_t next = 0;
    const TFormatSettings& fs = FormatSettings();
    for (DatePicture& picture : kept) {
        if (!SameText(picture.format, format))
            continue;
        if (!SameSettings(fs, picture))
            return Read(picture, format);
        return picture;
    }
    if (kept.size() < kKept)
        return Read(kept.emplace_back(), format);
    DatePicture& slot = kept[next];
    next = (next + 1) % kKept;
    return Read(slot, format);
}

// Months, days, hours, minutes and seconds (0..99) with one or two digits:
// the pair is written and the end moved by the width, instead of a branch
// on the value that random dates mispredict.
inline char* WriteSmallNumber(char* to, int value, int minDigits)
{
    if (static_cast<unsigned>(value) > 99 || minDigits > 2)
        return WriteNumber(to, value, minDigits);
    const int oneDigit = value < 10 && minDigits < 2;
    std::memcpy(to, kDigitPairs + 2 * value + oneDigit, 2);
    return to + 2 - oneDigit;
}

// Copies length bytes (at most kCopySlack) as one fixed-size copy.
inline char* WriteShortText(char* to, const char* from, uint32_t length)
{
    std::memcpy(to, from, kCopySlack);
    return to + length;
}

inline char* WriteText(char* to, const char* from, uint32_t length)
{
    if (length <= kCopySlack)
        return WriteShortText(to, from, length);
    std::memcpy(to, from, length);
    return to + length;
}

// Writes the picture's steps; the picture's longest text fits the buffer.
// Writes the value's text into text (kRenderBuffer + kCopySlack bytes);
// answers its end.
char* Render(const DatePicture& picture, const Parts& p, char* text)
{
    // A year beyond 9999 (the last moment rounded up) has a fifth digit.
    if (picture.fixedWidth && static_cast<unsigned>(p.year) <= 9999 && static_cast<unsigned>(p.msec) <= 999) {
        // The whole text at once, then each number over its zeros.
        const size_t length = picture.pattern.size() - kCopySlack;
        std::memcpy(text, picture.pattern.data(), length);
        for (const DatePicture::Slot& slot : picture.slots) {
            char* place = text + slot.at;
            switch (slot.kind) {
            case DateStep::Year:
                if (slot.width == 2) {
                    std::memcpy(place, kDigitPairs + 2 * (p.year % 100), 2);
                } else {
                    std::memcpy(place, kDigitPairs + 2 * (p.year / 100), 2);
                    std::memcpy(place + 2, kDigitPairs + 2 * (p.year % 100), 2);
                }
                break;
            case DateStep::Month: std::memcpy(place, kDigitPairs + 2 * p.month, 2); break;
            case DateStep::Day: std::memcpy(place, kDigitPairs + 2 * p.day, 2); break;
            case DateStep::Hour: std::memcpy(place, kDigitPairs + 2 * p.hour, 2); break;
            case DateStep::Minute: std::memcpy(place, kDigitPairs + 2 * p.min, 2); break;
            case DateStep::Second: std::memcpy(place, kDigitPairs + 2 * p.sec, 2); break;
            case DateStep::Milli:
                place[0] = static_cast<char>('0' + p.msec / 100);
                std::memcpy(place + 1, kDigitPairs + 2 * (p.msec % 100), 2);
                break;
            default: break;
            }
        }
        return text + length;
    }
    const bool hasTime = p.hour != 0 || p.min != 0 || p.sec != 0 || p.msec != 0;
    const int hour12 = p.hour == 0 ? 12 : p.hour > 12 ? p.hour - 12 : p.hour;
    if (picture.quick && static_cast<unsigned>(p.year) <= 9999 && static_cast<unsigned>(p.msec) <= 999 &&
        static_cast<unsigned>(p.hour) <= 23) {
        const DatePicture::QuickForm& form = picture.quickForms[hasTime ? 1 : 0];
        const int pm = p.hour >= 12 ? 1 : 0;
        const int parts[] = {p.year / 100, p.year % 100, p.month, p.day, p.hour, hour12,
                             p.min, p.sec, p.msec / 100, p.msec % 100};
        const char* texts = picture.quickTexts.data();
        char* at = text;
        std::memcpy(at, texts + form.prefix[pm], kCopySlack);
        at += form.prefixLength[pm];
        for (const DatePicture::QuickStep& step : form.steps) {
            const int value = parts[step.part];
            const int oneDigit = step.allowOne & static_cast<int>(value < 10);
            std::memcpy(at, kDigitPairs + 2 * value + oneDigit, 2);
            at += 2 - oneDigit;
            std::memcpy(at, texts + step.text[pm], kCopySlack);
            at += step.length[pm];
        }
        return at;
    }
    char* at = text;
    const char* texts = picture.texts.data();
    // The part each kind of number step writes.
    const int parts[] = {0, p.year, p.month, p.day, p.hour, hour12, p.min, p.sec, p.msec, 0, 0};
    const DateStep* const end = picture.steps.data() + picture.steps.size();
    for (const DateStep* step = picture.steps.data(); step != end; ++step) {
        switch (step->kind) {
        case DateStep::Text:
            break;
        case DateStep::Year:
            at = step->minDigits == -2 ? WriteSmallNumber(at, p.year % 100, 2) : WriteNumber(at, p.year, step->minDigits);
            break;
        case DateStep::Month:
        case DateStep::Day:
        case DateStep::Hour:
        case DateStep::Hour12:
        case DateStep::Minute:
        case DateStep::Second:
            at = WriteSmallNumber(at, parts[step->kind], step->minDigits);
            break;
        case DateStep::Milli: at = WriteNumber(at, p.msec, step->minDigits); break;
        case DateStep::Designator: {
            const bool afternoon = p.hour >= 12;
            at = WriteText(at, texts + step->partAt + (afternoon ? step->morningLength : 0),
                           afternoon ? step->afternoonLength : step->morningLength);
            break;
        }
        case DateStep::TimeGroup:
            if (!hasTime) {
                step += step->partAt;
                continue;
            }
            break;
        }
        at = WriteText(at, texts + step->textAt, step->textLength);
    }
    return at;
}

// --- readers ---------------------------------------------------------------

enum class DateOrder { MDY, DMY, YMD };

DateOrder OrderOf(const std::string& format)
{
    char quote = 0;
    for (char ch : format) {
        if (quote != 0) {
            if (ch == quote) quote = 0;
            continue;
        }
        if (ch == '\'' || ch == '"') {
            quote = ch;
            continue;
        }
        switch (std::toupper(static_cast<unsigned char>(ch))) {
        case 'D': return DateOrder::DMY;
        case 'Y': return DateOrder::YMD;
        case 'M': return DateOrder::MDY;
        default: break;
        }
    }
    return DateOrder::MDY;
}

class Scanner {
public:
    explicit Scanner(const std::string& text) : text_(text) {}

    void Blanks()
    {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }
    bool AtEnd()
    {
        Blanks();
        return pos_ >= text_.size();
    }
    // Up to four digits; `digits` receives how many were read.
    bool Number(int& value, int& digits)
    {
        Blanks();
        value = 0;
        digits = 0;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])) && digits < 4) {
            value = value * 10 + (text_[pos_] - '0');
            ++digits;
            ++pos_;
        }
        return digits > 0 && !(pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])));
    }
    bool Literal(const std::string& what, bool ignoreCase = false)
    {
        Blanks();
        if (what.empty() || pos_ + what.size() > text_.size()) return false;
        const bool match = ignoreCase ? strncasecmp(text_.c_str() + pos_, what.c_str(), what.size()) == 0
                                      : text_.compare(pos_, what.size(), what) == 0;
        if (match) pos_ += what.size();
        return match;
    }
    // Digits after a decimal separator as thousandths of a second.
    int Fraction()
    {
        int msec = 0;
        int weight = 100;
        bool any = false;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            if (weight > 0) msec += (text_[pos_] - '0') * weight;
            weight /= 10;
            any = true;
            ++pos_;
        }
        return any ? msec : -1;
    }
    size_t Position() const { return pos_; }
    void Reset(size_t pos) { pos_ = pos; }

private:
    const std::string& text_;
    size_t pos_ = 0;
};

int CurrentYear()
{
    int year = 0;
    int month = 0;
    int day = 0;
    DecodeDate(Date(), year, month, day);
    return year;
}

bool ScanDate(Scanner& s, TDateTime& date)
{
    const TFormatSettings& fs = FormatSettings();
    const DateOrder order = OrderOf(fs.ShortDateFormat);
    int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
    if (!(s.Number(n1, l1) && s.Literal(fs.DateSeparator) && s.Number(n2, l2))) {
        return false;
    }
    int year = 0, month = 0, day = 0;
    if (s.Literal(fs.DateSeparator)) {
        if (!s.Number(n3, l3)) return false;
        int yearDigits = l3;
        switch (order) {
        case DateOrder::MDY: year = n3; month = n1; day = n2; break;
        case DateOrder::DMY: year = n3; month = n2; day = n1; break;
        case DateOrder::YMD: year = n1; month = n2; day = n3; yearDigits = l1; break;
        }
        if (year <= 99 && yearDigits <= 2) {
            const int window = fs.TwoDigitYearCenturyWindow;
            const int centuryBase = CurrentYear() - window;
            year += centuryBase / 100 * 100;
            if (window > 0 && year < centuryBase) year += 100;
        }
    } else {
        year = CurrentYear();
        if (order == DateOrder::DMY) {
            day = n1;
            month = n2;
        } else {
            month = n1;
            day = n2;
        }
    }
    s.Literal(fs.DateSeparator); // a trailing separator is allowed
    return TryEncodeDate(year, month, day, date);
}

bool ScanTime(Scanner& s, TDateTime& time)
{
    const TFormatSettings& fs = FormatSettings();
    auto designator = [&]() {
        if (s.Literal(fs.TimeAMString, true) || s.Literal("AM", true)) return 0;
        if (s.Literal(fs.TimePMString, true) || s.Literal("PM", true)) return 12;
        return -1;
    };
    int baseHour = designator();
    int hour = 0, min = 0, sec = 0, msec = 0, digits = 0;
    if (!s.Number(hour, digits)) return false;
    if (s.Literal(fs.TimeSeparator)) {
        if (!s.Number(min, digits)) return false;
        if (s.Literal(fs.TimeSeparator)) {
            if (!s.Number(sec, digits)) return false;
            if (s.Literal(fs.DecimalSeparator)) {
                msec = s.Fraction();
                if (msec < 0) return false;
            }
        }
    }
    if (baseHour < 0) baseHour = designator();
    if (baseHour >= 0) {
        if (hour == 0 || hour > 12) return false;
        if (hour == 12) hour = 0;
        hour += baseHour;
    }
    return TryEncodeTime(hour, min, sec, msec, time);
}

[[noreturn]] void Invalid(const std::string& text, const char* what)
{
    throw EConvertError("'" + text + "' is not a valid " + what);
}

} // namespace

namespace {

// The value's parts and its kept picture; null, with the picture to walk,
// for one that is walked letter by letter.
const DatePicture* Prepare(const std::string& format, const TDaysAndMSecs& value, Parts& p,
                           const std::string*& picture)
{
    Split(value, p);
    static const std::string kDefaultFormat = "c";
    picture = format.empty() ? &kDefaultFormat : &format;
    const DatePicture& compiled = DatePictureOf(*picture);
    return compiled.compiled ? &compiled : nullptr;
}

} // namespace

std::string FormatDateTime(const std::string& format, TDateTime value)
{
    return FormatDateTime(format, SplitToDaysAndMSecs(value));
}

std::string FormatDateTime(const std::string& format, const TDaysAndMSecs& value)
{
    Parts p;
    const std::string* picture = nullptr;
    if (const DatePicture* compiled = Prepare(format, value, p, picture)) {
        char rendered[kRenderBuffer + kCopySlack];
        return std::string(rendered, Render(*compiled, p, rendered));
    }
    std::string out;
    out.reserve(32);
    Append(out, *picture, p, 0);
    return out;
}

void FormatDateTime(const std::string& format, TDateTime value, std::string& text)
{
    FormatDateTime(format, SplitToDaysAndMSecs(value), text);
}

void FormatDateTime(const std::string& format, const TDaysAndMSecs& value, std::string& text)
{
    Parts p;
    const std::string* picture = nullptr;
    if (const DatePicture* compiled = Prepare(format, value, p, picture)) {
        char rendered[kRenderBuffer + kCopySlack];
        AssignText(text, rendered, std::size_t(Render(*compiled, p, rendered) - rendered));
        return;
    }
    text.clear();
    text.reserve(32);
    Append(text, *picture, p, 0);
}

std::string FormatDateTimeByWalking(const std::string& format, TDateTime value)
{
    Parts p;
    Split(SplitToDaysAndMSecs(value), p);
    std::string out;
    Append(out, format.empty() ? std::string("c") : format, p, 0);
    return out;
}

std::string DateToStr(TDateTime value)
{
    return FormatDateTime("ddddd", value);
}

std::string TimeToStr(TDateTime value)
{
    return FormatDateTime("tt", value);
}

std::string DateTimeToStr(TDateTime value)
{
    return FormatDateTime("c", value);
}

bool TryStrToDate(const std::string& text, TDateTime& value)
{
    Scanner s(text);
    TDateTime date = 0;
    if (!ScanDate(s, date) || !s.AtEnd()) return false;
    value = date;
    return true;
}

TDateTime StrToDate(const std::string& text)
{
    TDateTime value = 0;
    if (!TryStrToDate(text, value)) Invalid(text, "date");
    return value;
}

bool TryStrToTime(const std::string& text, TDateTime& value)
{
    Scanner s(text);
    TDateTime time = 0;
    if (!ScanTime(s, time) || !s.AtEnd()) return false;
    value = time;
    return true;
}

TDateTime StrToTime(const std::string& text)
{
    TDateTime value = 0;
    if (!TryStrToTime(text, value)) Invalid(text, "time");
    return value;
}

bool TryStrToDateTime(const std::string& text, TDateTime& value)
{
    Scanner s(text);
    TDateTime date = 0;
    TDateTime time = 0;
    if (ScanDate(s, date) && (s.AtEnd() || (ScanTime(s, time) && s.AtEnd()))) {
        // Before the epoch the time still counts forward within the day.
        value = date >= 0 ? date + time : date - time;
        return true;
    }
    return TryStrToTime(text, value);
}

TDateTime StrToDateTime(const std::string& text)
{
    TDateTime value = 0;
    if (!TryStrToDateTime(text, value)) Invalid(text, "date and time");
    return value;
}

} // namespace tavix::sys
