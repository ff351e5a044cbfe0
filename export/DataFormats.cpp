// Reading the regional settings into the data formats and building the
// date and time format strings from them. Dates read from the settings
// always take four-digit years; under C/POSIX they are ISO yyyy-mm-dd.
#include "export/DataFormats.h"

#include "platform/sys/FormatSettings.h"
#include "platform/sys/TextRoutines.h"

#include <cstdlib>
#include <string>

namespace tavix::exporter {

TKVEDataFormats::TKVEDataFormats()
{
    ReadRegionalSettings();
}

namespace {

// Whether the dates of the user's locale are those of C/POSIX (or no locale
// is named), read as the process's format settings were read.
bool PosixTimeLocale()
{
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            const std::string name = std::string(value).substr(0, std::string(value).find_first_of(".@"));
            return name.empty() || name == "C" || name == "POSIX";
        }
    }
    return true;
}

} // namespace

void TKVEDataFormats::ReadRegionalSettings()
{
    ReadRegionalSettings(tavix::sys::FormatSettings());
    // A C/POSIX user has no date order of their own: files written for other
    // programs take ISO 8601 dates.
    if (PosixTimeLocale()) {
        DateOrder = TKVEDateOrder::doYMD;
        DateSeparator = "-";
        LeadingZerosInDate = true;
    }
}

void TKVEDataFormats::ReadRegionalSettings(const tavix::sys::TFormatSettings& settings)
{
    DateSeparator = settings.DateSeparator;
    TimeSeparator = settings.TimeSeparator;
    DateOrder = TKVEDateOrder::doMDY;
    std::string format = tavix::sys::AnsiUpperCase(settings.ShortDateFormat);
    if (!format.empty() && !DateSeparator.empty()) {
        std::size_t first = format.find(DateSeparator);
        std::size_t second =
            first == std::string::npos ? std::string::npos : format.find(DateSeparator, first + DateSeparator.size());
        if (second != std::string::npos && second + DateSeparator.size() < format.size()
            && first + DateSeparator.size() < format.size()) {
            std::string triple{format[0], format[first + DateSeparator.size()], format[second + DateSeparator.size()]};
            if (triple == "DMY") DateOrder = TKVEDateOrder::doDMY;
            else if (triple == "DYM") DateOrder = TKVEDateOrder::doDYM;
            else if (triple == "MDY") DateOrder = TKVEDateOrder::doMDY;
            else if (triple == "MYD") DateOrder = TKVEDateOrder::doMYD;
            else if (triple == "YMD") DateOrder = TKVEDateOrder::doYMD;
            else if (triple == "YDM") DateOrder = TKVEDateOrder::doYDM;
        }
    }
    DecimalSeparator = settings.DecimalSeparator;
    ThousandSeparator = settings.ThousandSeparator;
    CurrencyString = settings.CurrencyString;
    LeadingZerosInDate = format.find("DD") != std::string::npos;
    // Every reader takes a two-digit 99 for 1999, so a date written by
    // default keeps its century whatever the locale's short format shows.
    FourDigitYear = true;
    CustomDateTimeFormat.clear();
}

std::string TKVEDataFormats::GetDateFormat() const
{
    if (!CustomDateTimeFormat.empty())
        return tavix::sys::AnsiUpperCase(CustomDateTimeFormat);
    auto part = [&](char letter) {
        std::string pattern(LeadingZerosInDate ? 2 : 1, letter);
        if (letter == 'Y' && FourDigitYear)
            pattern = "YYYY";
        return pattern;
    };
    std::string d = part('D'), m = part('M'), y = part('Y');
    const std::string& s = DateSeparator;
    switch (DateOrder) {
    case TKVEDateOrder::doMDY: return m + s + d + s + y;
    case TKVEDateOrder::doDMY: return d + s + m + s + y;
    case TKVEDateOrder::doYMD: return y + s + m + s + d;
    case TKVEDateOrder::doYDM: return y + s + d + s + m;
    case TKVEDateOrder::doDYM: return d + s + y + s + m;
    case TKVEDateOrder::doMYD: return m + s + y + s + d;
    }
    return {};
}

std::string TKVEDataFormats::GetTimeFormat() const
{
    return "HH" + TimeSeparator + "NN" + TimeSeparator + "SS";
}

std::string TKVEDataFormats::GetDateTimeFormat() const
{
    return GetDateFormat() + " " + GetTimeFormat();
}

} // namespace tavix::exporter
