// The code pages of the user's locale: a table of locale names, and the
// order in which LC_ALL, LC_CTYPE and LANG are read.
#include "platform/sys/CodePages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace tavix::sys;

namespace {

// Sets or clears a variable for one test and restores it afterwards.
class EnvironmentVariable {
public:
    // The name is kept as a pointer, so it must outlive the object; the string literals used below
    // do. A value of nullopt clears the variable.
    EnvironmentVariable(const char* name, std::optional<std::string> value) : name_(name)
    {
        // The old text is copied before Set runs, because setenv may invalidate the pointer from
        // getenv. With no old value, old_ stays empty and the destructor unsets the variable
        // again.
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~EnvironmentVariable() { Set(old_); }

private:
    void Set(const std::optional<std::string>& value)
    {
        // An empty string is still a value and leaves the variable set but empty; just nullopt
        // removes it. The tests below rely on the difference.
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(PlatformSharedSystemCodePage, PagesOfLocaleNames)
{
    struct Case {
        const char* locale;
        int ansi;
        int oem;
    };
    // The language usually decides and the charset after the dot does not: ja_JP.eucJP still gives
    // 932. The exceptions are the script, with sr_RS Cyrillic but sr_RS@latin 1250, and the
    // country, with en_US on OEM page 437 but en_GB on 850.
    const Case cases[] = {
        {"ru_RU.UTF-8", 1251, 866}, {"uk_UA.UTF-8", 1251, 866}, {"bg_BG", 1251, 866},
        {"sr_RS", 1251, 866},       {"sr_RS@latin", 1250, 852}, {"el_GR", 1253, 737},
        {"tr_TR", 1254, 857},       {"az_AZ", 1254, 857},       {"he_IL.UTF-8", 1255, 862},
        {"ar_EG", 1256, 720},       {"fa_IR", 1256, 720},       {"ur_PK", 1256, 720},
        {"lt_LT", 1257, 775},       {"lv_LV", 1257, 775},       {"et_EE", 1257, 775},
        {"vi_VN", 1258, 1258},      {"pl_PL.UTF-8", 1250, 852}, {"cs_CZ", 1250, 852},
        {"hu_HU", 1250, 852},       {"th_TH", 874, 874},        {"ja_JP.eucJP", 932, 932},
        {"zh_CN.UTF-8", 936, 936},  {"zh_SG", 936, 936},        {"zh_TW", 950, 950},
        {"zh_HK.UTF-8", 950, 950},  {"ko_KR.EUC-KR", 949, 949}, {"pt_BR", 1252, 850},
        {"de_DE.UTF-8@euro", 1252, 850}, {"en_GB", 1252, 850},  {"en_US.UTF-8", 1252, 437},
        {"C", 1252, 437},           {"C.UTF-8", 1252, 437},     {"POSIX", 1252, 437},
        {"", 1252, 437},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnsiCodePageOfLocale(c.locale), c.ansi) << c.locale;
        EXPECT_EQ(OemCodePageOfLocale(c.locale), c.oem) << c.locale;
    }
}

TEST(PlatformSharedSystemCodePage, LcAllThenLcCtypeThenLang)
{
    {
        // The three locales have different pages, so the result tells which variable was read:
        // 1253 and 737 can come from el_GR alone.
        EnvironmentVariable all("LC_ALL", "el_GR.UTF-8");
        EnvironmentVariable ctype("LC_CTYPE", "ja_JP.UTF-8");
        EnvironmentVariable lang("LANG", "ru_RU.UTF-8");
        EXPECT_EQ(SystemAnsiCodePage(), 1253);
        EXPECT_EQ(SystemOemCodePage(), 737);
    }
    {
        // LC_ALL is set but empty, which counts as not set, so LC_CTYPE decides and gives 932.
        EnvironmentVariable all("LC_ALL", "");
        EnvironmentVariable ctype("LC_CTYPE", "ja_JP.UTF-8");
        EnvironmentVariable lang("LANG", "ru_RU.UTF-8");
        EXPECT_EQ(SystemAnsiCodePage(), 932);
    }
    {
        // The two stronger variables are removed, since the machine running the test may have them
        // set and they would hide LANG.
        EnvironmentVariable all("LC_ALL", std::nullopt);
        EnvironmentVariable ctype("LC_CTYPE", std::nullopt);
        EnvironmentVariable lang("LANG", "ru_RU.UTF-8");
        EXPECT_EQ(SystemAnsiCodePage(), 1251);
        EXPECT_EQ(SystemOemCodePage(), 866);
    }
    {
        // With no locale at all the pages are those of "C" and of the empty name in the table
        // above.
        EnvironmentVariable all("LC_ALL", std::nullopt);
        EnvironmentVariable ctype("LC_CTYPE", std::nullopt);
        EnvironmentVariable lang("LANG", std::nullopt);
        EXPECT_EQ(SystemAnsiCodePage(), 1252);
        EXPECT_EQ(SystemOemCodePage(), 437);
    }
}
