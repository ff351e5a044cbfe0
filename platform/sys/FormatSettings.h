// The process-wide format settings that every formatting and parsing routine
// reads: separators, date and time formats, currency, month and day names.
// Defaults come from the system locale; a guard restores a saved copy.
#pragma once

#include <array>
#include <string>

namespace tavix::sys {

struct TFormatSettings {
    // Separators are UTF-8 texts, usually one character.
    std::string DecimalSeparator = ".";
    std::string ThousandSeparator = ",";
    std::string DateSeparator = "/";
    std::string TimeSeparator = ":";
    std::string ListSeparator = ",";
    std::string ShortDateFormat = "M/d/yyyy";
    std::string LongDateFormat = "dddd, MMMM d, yyyy";
    std::string ShortTimeFormat = "h:mm AMPM";
    std::string LongTimeFormat = "h:mm:ss AMPM";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::string CurrencyString = "$";
    // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
    int CurrencyFormat = 0;
    // 0 "($1)" .. 15 "(1 $)", the sixteen negative patterns of the library.
    int NegCurrFormat = 0;
    int CurrencyDecimals = 2;
    std::array<std::string, 12> ShortMonthNames{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                               "May",     "June",     "July",      "August",
                                               "September", "October", "November", "December"};
    // Sunday first, as DayOfWeek counts.
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    // A two-digit year is placed in the century that puts it no more than
    // this many years before the current one; 0 means the current century.
    int TwoDigitYearCenturyWindow = 50;

    // The library's English defaults (the values above), used for C/POSIX.
    static TFormatSettings English();
    // From the locale named by LC_ALL / LC_TIME / LC_NUMERIC / LANG.
    static TFormatSettings FromSystemLocale();
    // From a named locale ("de_DE.UTF-8"); English defaults when unknown.
    static TFormatSettings FromLocale(const std::string& localeName);
};

// The settings in force for the process, loaded from the system locale on
// first use. Not synchronised: change them before starting worker threads.
TFormatSettings& FormatSettings();

// Saves the settings on construction and puts them back on destruction, also
// when an exception leaves the scope.
class FormatSettingsGuard {
public:
    FormatSettingsGuard() : saved_(FormatSettings()) {}
    explicit FormatSettingsGuard(const TFormatSettings& replacement) : saved_(FormatSettings())
    {
        FormatSettings() = replacement;
    }
    ~FormatSettingsGuard() { FormatSettings() = saved_; }
    FormatSettingsGuard(const FormatSettingsGuard&) = delete;
    FormatSettingsGuard& operator=(const FormatSettingsGuard&) = delete;

private:
    TFormatSettings saved_;
};

} // namespace tavix::sys
