// The process-wide format settings: English defaults for the C locale,
// values read from ICU's locale data, and the guard that restores them.
#include "platform/sys/FormatSettings.h"

#include "platform/sys/Exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace tavix::sys;

namespace {

// Sets one environment variable for a scope.
class ScopedEnv {
public:
    // Remembers the current value and then overwrites it. The old value is copied into a string
    // because the pointer from getenv may no longer be valid after setenv.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        // An empty old_ means that the variable did not exist, so it is removed again. One that
        // existed with an empty value is set back to empty instead.
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object; a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(FormatSettings, EnglishDefaults)
{
    const TFormatSettings fs = TFormatSettings::English();
    EXPECT_EQ(fs.DecimalSeparator, ".");
    EXPECT_EQ(fs.ThousandSeparator, ",");
    EXPECT_EQ(fs.DateSeparator, "/");
    EXPECT_EQ(fs.TimeSeparator, ":");
    // The built-in patterns write the month as a capital "M" and the minutes as "mm", whereas
    // those read from ICU below use "m" and "nn". The tests use this difference to tell the two
    // sources apart.
    EXPECT_EQ(fs.ShortDateFormat, "M/d/yyyy");
    EXPECT_EQ(fs.LongDateFormat, "dddd, MMMM d, yyyy");
    EXPECT_EQ(fs.ShortTimeFormat, "h:mm AMPM");
    EXPECT_EQ(fs.LongTimeFormat, "h:mm:ss AMPM");
    EXPECT_EQ(fs.TimeAMString, "AM");
    EXPECT_EQ(fs.TimePMString, "PM");
    EXPECT_EQ(fs.CurrencyString, "$");
    EXPECT_EQ(fs.CurrencyDecimals, 2);
    EXPECT_EQ(fs.LongMonthNames[11], "December");
    EXPECT_EQ(fs.ShortDayNames[0], "Sun");
    EXPECT_EQ(fs.TwoDigitYearCenturyWindow, 50);
}

TEST(FormatSettings, CAndPosixLocalesGiveTheEnglishDefaults)
{
    // An empty name is treated like the C locale and does not raise an error.
    for (const char* name : {"C", "POSIX", "C.UTF-8", ""}) {
        const TFormatSettings fs = TFormatSettings::FromLocale(name);
        EXPECT_EQ(fs.ShortDateFormat, "M/d/yyyy") << name;
        EXPECT_EQ(fs.DecimalSeparator, ".") << name;
    }
    // LC_ALL takes precedence over LANG and the other LC_ variables, so the result does not depend
    // on the environment the tests run in.
    const ScopedEnv all("LC_ALL", "C");
    EXPECT_EQ(TFormatSettings::FromSystemLocale().LongDateFormat, "dddd, MMMM d, yyyy");
}

TEST(FormatSettings, UnknownLocaleFallsBackToEnglish)
{
    // An unknown name raises nothing. The capital "M" shows that the result is the built-in
    // English set and not ICU's English data.
    EXPECT_EQ(TFormatSettings::FromLocale("xx_YY.UTF-8").ShortDateFormat, "M/d/yyyy");
}

TEST(FormatSettings, GermanLocaleFromIcu)
{
    // Needs ICU's German data. The patterns arrive in the field letters of FormatDateTime, with
    // minutes as "nn", so they can be used there directly.
    const TFormatSettings fs = TFormatSettings::FromLocale("de_DE.UTF-8");
    EXPECT_EQ(fs.DecimalSeparator, ",");
    EXPECT_EQ(fs.ThousandSeparator, ".");
    EXPECT_EQ(fs.DateSeparator, ".");
    EXPECT_EQ(fs.TimeSeparator, ":");
    EXPECT_EQ(fs.ShortDateFormat, "dd.mm.yyyy");
    EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss");
    EXPECT_EQ(fs.LongMonthNames[2], "März");
    EXPECT_EQ(fs.LongDayNames[0], "Sonntag");
    EXPECT_EQ(fs.CurrencyString, "€");
    EXPECT_EQ(fs.CurrencyFormat, 3); // "1.234,56 €"
    EXPECT_EQ(fs.NegCurrFormat, 8);  // "-1.234,56 €"
}

TEST(FormatSettings, UsEnglishLocaleFromIcu)
{
    const TFormatSettings fs = TFormatSettings::FromLocale("en_US.UTF-8");
    // Same order as the built-in default but with a small "m", which proves that the value came
    // from ICU and not from the fallback.
    EXPECT_EQ(fs.ShortDateFormat, "m/d/yyyy");
    EXPECT_EQ(fs.LongDateFormat, "dddd, mmmm d, yyyy");
    EXPECT_EQ(fs.ShortTimeFormat, "h:nn AMPM");
    EXPECT_EQ(fs.TimeAMString, "AM");
    EXPECT_EQ(fs.CurrencyString, "$");
    EXPECT_EQ(fs.CurrencyFormat, 0);
}

TEST(FormatSettings, GuardRestoresEvenWhenAnExceptionPasses)
{
    // A copy, not a reference, because the setting itself changes below. Reading it first also
    // avoids assuming which locale the process started with.
    const std::string before = FormatSettings().DecimalSeparator;
    try {
        // The guard must exist before the first change, since it brings back the state it found
        // when it was created. Its destructor runs while the exception leaves the block, so the
        // old values are back by the time of the checks below.
        FormatSettingsGuard guard;
        FormatSettings().DecimalSeparator = "#";
        FormatSettings().LongMonthNames[0] = "Primo";
        throw EConvertError("leaving");
    } catch (const EConvertError&) {
    }
    EXPECT_EQ(FormatSettings().DecimalSeparator, before);
    EXPECT_NE(FormatSettings().LongMonthNames[0], "Primo");
    {
        TFormatSettings pinned = TFormatSettings::English();
        pinned.DateSeparator = "-";
        // This form installs the given settings at once and puts the earlier ones back at the end
        // of the block.
        FormatSettingsGuard guard(pinned);
        EXPECT_EQ(FormatSettings().DateSeparator, "-");
    }
    EXPECT_NE(FormatSettings().DateSeparator, "-");
}
