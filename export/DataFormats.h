// The export's data formats: how dates, times, numbers, money and Booleans
// become texts (separators, date order, four-digit years, custom format),
// loaded from the process's regional settings or chosen by the user.
#pragma once

#include <string>

namespace tavix::sys {
struct TFormatSettings;
}

namespace tavix::exporter {

enum class TKVEDateOrder { doMDY, doDMY, doYMD, doYDM, doDYM, doMYD };

// Separators are one UTF-8 character; an empty text stands for character 0 (none).
class TKVEDataFormats {
public:
    // Reads the process's current settings.
    TKVEDataFormats();

    TKVEDateOrder DateOrder = TKVEDateOrder::doMDY;
    std::string DateSeparator;
    std::string TimeSeparator;
    bool FourDigitYear = false;
    bool LeadingZerosInDate = false;
    std::string ThousandSeparator;
    std::string DecimalSeparator;
    std::string CurrencyString;
    std::string CustomDateTimeFormat;
    std::string BooleanTrue;
    std::string BooleanFalse;
    bool UseRegionalSettings = false;

    void Assign(const TKVEDataFormats& source) { *this = source; }
    void ReadRegionalSettings();
    void ReadRegionalSettings(const tavix::sys::TFormatSettings& settings);
    std::string GetDateFormat() const;
    std::string GetTimeFormat() const;
    std::string GetDateTimeFormat() const;
};

} // namespace tavix::exporter
