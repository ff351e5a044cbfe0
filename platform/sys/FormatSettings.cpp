// Loads the format settings from the system locale through ICU, which knows
// every locale whether or not the C library has it generated, and turns ICU's
// date patterns into the format strings that FormatDateTime reads.
#include "platform/sys/FormatSettings.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tavix::sys {

namespace {

std::string Utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The no-break spaces that ICU puts in patterns read as plain blanks.
std::string PlainBlanks(std::string text)
{
    for (const char* wide : {"\u202F", "\u00A0"}) {
        for (size_t at; (at = text.find(wide)) != std::string::npos;) {
            text.replace(at, std::char_traits<char>::length(wide), " ");
        }
    }
    return text;
}

bool IsPatternLetter(char16_t ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// The first literal between two fields of an ICU pattern ("." in "dd.MM.yy").
std::string FirstSeparator(const icu::UnicodeString& pattern, const std::string& fallback)
{
    int32_t i = 0;
    const int32_t n = pattern.length();
    while (i < n && IsPatternLetter(pattern[i])) ++i;
    int32_t start = i;
    while (i < n && !IsPatternLetter(pattern[i]) && pattern[i] != '\'' && pattern[i] != ' ') ++i;
    if (i == start || i >= n) {
        return fallback;
    }
    return Utf8(pattern.tempSubString(start, i - start));
}

// ICU date pattern letters to the class library's format letters. Separators
// stay the literal characters of the locale ("dd.mm.yyyy"), as in the class
// library, because callers find the date order by looking for DateSeparator
// inside ShortDateFormat; only a literal "/" or ":" that is not the setting's
// own separator is quoted, since those two letters stand for the settings. Years
// are always written with four digits: a two-digit year read back would need
// the century window and could land in the wrong century.
std::string ToFormatString(const icu::UnicodeString& pattern, const std::string& dateSeparator,
                           const std::string& timeSeparator)
{
    std::string out;
    const int32_t n = pattern.length();
    for (int32_t i = 0; i < n;) {
        const char16_t ch = pattern[i];
        int32_t run = 1;
        while (i + run < n && pattern[i + run] == ch) ++run;
        if (ch == '\'') {
            // Quoted literal, '' is a quote.
            int32_t j = i + 1;
            std::string literal;
            while (j < n) {
                if (pattern[j] == '\'') {
                    if (j + 1 < n && pattern[j + 1] == '\'') {
                        literal += "'";
                        j += 2;
                        continue;
                    }
                    break;
                }
                literal += Utf8(pattern.tempSubString(j, 1));
                ++j;
            }
            out += literal.empty() ? "\"'\"" : "\"" + literal + "\"";
            i = j + 1;
            continue;
        }
        if (IsPatternLetter(ch)) {
            switch (ch) {
            case 'y': case 'Y': case 'u':
                out += "yyyy";
                break;
            case 'M': case 'L':
                out += std::string(static_cast<size_t>(std::min(run, 4)), 'm');
                break;
            case 'd':
                out += run >= 2 ? "dd" : "d";
                break;
            case 'E': case 'c': case 'e':
                out += run >= 4 ? "dddd" : "ddd";
                break;
            case 'h': case 'H': case 'k': case 'K':
                out += run >= 2 ? "hh" : "h";
                break;
            case 'm':
                out += run >= 2 ? "nn" : "n";
                break;
            case 's':
                out += run >= 2 ? "ss" : "s";
                break;
            case 'a': case 'b': case 'B':
                out += "AMPM";
                break;
            case 'G':
                out += "gg";
                break;
            default: // zones and other fields have no counterpart
                break;
            }
            i += run;
            continue;
        }
        std::string literal = PlainBlanks(Utf8(pattern.tempSubString(i, 1)));
        if ((literal == "/" && dateSeparator != "/") || (literal == ":" && timeSeparator != ":")) {
            out += "\"" + literal + "\"";
        } else if (literal == "\"") {
            out += "'\"'";
        } else {
            out += literal;
        }
        ++i;
    }
    // A pattern that ended on a blank before a dropped field keeps no blank.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

icu::UnicodeString Pattern(icu::DateFormat* format)
{
    icu::UnicodeString pattern;
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format)) {
        simple->toPattern(pattern);
    }
    return pattern;
}

void LoadCurrency(const icu::Locale& locale, TFormatSettings& fs)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createCurrencyInstance(locale, status));
    auto* decimal = dynamic_cast<icu::DecimalFormat*>(format.get());
    if (U_FAILURE(status) || decimal == nullptr) {
        return;
    }
    icu::UnicodeString pattern;
    decimal->toPattern(pattern);
    const std::string text = PlainBlanks(Utf8(pattern));
    const std::string positive = text.substr(0, text.find(';'));
    const size_t symbol = positive.find("\u00A4");
    const size_t digit = positive.find_first_of("#0");
    if (symbol == std::string::npos || digit == std::string::npos) {
        return;
    }
    const bool before = symbol < digit;
    const bool spaced = before ? positive.find(' ', symbol) < digit : positive.find(' ') != std::string::npos;
    fs.CurrencyFormat = (before ? 0 : 1) + (spaced ? 2 : 0);
    fs.NegCurrFormat = before ? (spaced ? 9 : 1) : (spaced ? 8 : 5);
    fs.CurrencyDecimals = decimal->getMaximumFractionDigits();
}

// ICU answers every locale, falling back to its root data for unknown ones;
// only a language it has data for counts.
bool KnownLanguage(const icu::Locale& locale)
{
    int32_t count = 0;
    const icu::Locale* available = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(available[i].getLanguage(), locale.getLanguage()) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

TFormatSettings TFormatSettings::English()
{
    return TFormatSettings();
}

TFormatSettings TFormatSettings::FromLocale(const std::string& localeName)
{
    std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") {
        return English();
    }
    const icu::Locale locale(name.c_str());
    if (locale.isBogus() || !KnownLanguage(locale)) {
        return English();
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(locale, status);
    if (U_FAILURE(status)) {
        return English();
    }
    TFormatSettings fs;
    fs.DecimalSeparator = Utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    fs.ThousandSeparator = Utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
    fs.CurrencyString = Utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol));
    fs.ListSeparator = fs.DecimalSeparator == "," ? ";" : ",";
    LoadCurrency(locale, fs);

    status = U_ZERO_ERROR;
    const icu::DateFormatSymbols names(locale, status);
    if (U_SUCCESS(status)) {
        int32_t count = 0;
        const icu::UnicodeString* months = names.getMonths(count);
        for (int32_t i = 0; i < 12 && i < count; ++i) fs.LongMonthNames[static_cast<size_t>(i)] = Utf8(months[i]);
        months = names.getShortMonths(count);
        for (int32_t i = 0; i < 12 && i < count; ++i) fs.ShortMonthNames[static_cast<size_t>(i)] = Utf8(months[i]);
        // ICU counts weekdays from index 1 (Sunday).
        const icu::UnicodeString* days = names.getWeekdays(count);
        for (int32_t i = 1; i <= 7 && i < count; ++i) fs.LongDayNames[static_cast<size_t>(i - 1)] = Utf8(days[i]);
        days = names.getShortWeekdays(count);
        for (int32_t i = 1; i <= 7 && i < count; ++i) fs.ShortDayNames[static_cast<size_t>(i - 1)] = Utf8(days[i]);
        const icu::UnicodeString* ampm = names.getAmPmStrings(count);
        if (count >= 2) {
            fs.TimeAMString = Utf8(ampm[0]);
            fs.TimePMString = Utf8(ampm[1]);
        }
    }

    std::unique_ptr<icu::DateFormat> shortDate(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
    std::unique_ptr<icu::DateFormat> longDate(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale));
    std::unique_ptr<icu::DateFormat> shortTime(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    std::unique_ptr<icu::DateFormat> longTime(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
    if (shortDate && longDate && shortTime && longTime) {
        const icu::UnicodeString shortDatePattern = Pattern(shortDate.get());
        const icu::UnicodeString longTimePattern = Pattern(longTime.get());
        fs.DateSeparator = FirstSeparator(shortDatePattern, fs.DateSeparator);
        fs.TimeSeparator = FirstSeparator(longTimePattern, fs.TimeSeparator);
        fs.ShortDateFormat = ToFormatString(shortDatePattern, fs.DateSeparator, fs.TimeSeparator);
        fs.LongDateFormat = ToFormatString(Pattern(longDate.get()), fs.DateSeparator, fs.TimeSeparator);
        fs.ShortTimeFormat = ToFormatString(Pattern(shortTime.get()), fs.DateSeparator, fs.TimeSeparator);
        fs.LongTimeFormat = ToFormatString(longTimePattern, fs.DateSeparator, fs.TimeSeparator);
    }
    return fs;
}

TFormatSettings TFormatSettings::FromSystemLocale()
{
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return FromLocale(value);
        }
    }
    return English();
}

TFormatSettings& FormatSettings()
{
    static TFormatSettings settings = TFormatSettings::FromSystemLocale();
    return settings;
}

} // namespace tavix::sys
