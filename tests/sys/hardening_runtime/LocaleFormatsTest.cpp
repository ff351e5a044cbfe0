// Format settings loaded from six locales: the texts themselves, and the date
// order that export and import derive by finding DateSeparator inside
// ShortDateFormat, which only works while the separator stays literal.
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/FormatSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using namespace tavix::sys;

namespace {

// The regional-settings rule of the writers and readers: the first letter of
// the upper-cased short date format, the letter after the first separator and
// the one after the next; "MDY" when a separator is missing.
std::string DerivedDateOrder(const TFormatSettings& fs)
{
    std::string format = fs.ShortDateFormat;
    std::transform(format.begin(), format.end(), format.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (format.empty() || fs.DateSeparator.empty())
        return "MDY";
    std::string letters(1, format[0]);
    size_t at = 0;
    for (int part = 0; part < 2; ++part) {
        at = format.find(fs.DateSeparator, at);
        if (at == std::string::npos || at + fs.DateSeparator.size() >= format.size())
            return "MDY";
        at += fs.DateSeparator.size();
        letters += format[at];
    }
    for (const char* known : {"DMY", "DYM", "MDY", "MYD", "YMD", "YDM"})
        if (letters == known)
            return letters;
    return "MDY";
}

struct LocaleCase {
    const char* locale;
    const char* shortDate;
    const char* dateSeparator;
    const char* timeSeparator;
    const char* decimalSeparator;
    const char* longTime;
    const char* order;
    const char* sample; // 2026-03-05 through DateToStr
};

const LocaleCase kLocales[] = {
    {"de_DE.UTF-8", "dd.mm.yyyy", ".", ":", ",", "hh:nn:ss", "DMY", "05.03.2026"},
    {"nl_NL.UTF-8", "dd-mm-yyyy", "-", ":", ",", "hh:nn:ss", "DMY", "05-03-2026"},
    {"ru_RU.UTF-8", "dd.mm.yyyy", ".", ":", ",", "hh:nn:ss", "DMY", "05.03.2026"},
    {"en_US.UTF-8", "m/d/yyyy", "/", ":", ".", "h:nn:ss AMPM", "MDY", "3/5/2026"},
    {"fr_FR.UTF-8", "dd/mm/yyyy", "/", ":", ",", "hh:nn:ss", "DMY", "05/03/2026"},
    {"ja_JP.UTF-8", "yyyy/mm/dd", "/", ":", ".", "h:nn:ss", "YMD", "2026/03/05"},
};

} // namespace

TEST(HardeningRuntimeLocaleFormats, SeparatorsStayLiteralAndGiveTheDateOrder)
{
    for (const LocaleCase& c : kLocales) {
        SCOPED_TRACE(c.locale);
        const TFormatSettings fs = TFormatSettings::FromLocale(c.locale);
        EXPECT_EQ(fs.ShortDateFormat, c.shortDate);
        EXPECT_EQ(fs.DateSeparator, c.dateSeparator);
        EXPECT_EQ(fs.TimeSeparator, c.timeSeparator);
        EXPECT_EQ(fs.DecimalSeparator, c.decimalSeparator);
        EXPECT_EQ(fs.LongTimeFormat, c.longTime);
        EXPECT_EQ(DerivedDateOrder(fs), c.order);

        // The texts written with the settings read back under them.
        const FormatSettingsGuard guard(fs);
        const TDateTime date = EncodeDate(2026, 3, 5);
        EXPECT_EQ(DateToStr(date), c.sample);
        EXPECT_EQ(StrToDate(c.sample), date);
    }
}

TEST(HardeningRuntimeLocaleFormats, ASlashOrColonThatIsNotTheSeparatorIsQuoted)
{
    // Under the German settings a "/" in a format still means DateSeparator:
    // a literal slash of a locale pattern has to be quoted to stay a slash.
    TFormatSettings fs = TFormatSettings::FromLocale("de_DE.UTF-8");
    const FormatSettingsGuard guard(fs);
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy", EncodeDate(2026, 3, 5)), "05.03.2026");
    EXPECT_EQ(FormatDateTime("dd\"/\"mm", EncodeDate(2026, 3, 5)), "05/03");
}
