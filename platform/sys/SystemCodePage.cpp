// The Windows and OEM code pages of the user's locale, for the texts that the
// program reads or writes "in the system's code page": the language (and for
// Chinese the territory, for Serbian the script) of the POSIX locale name
// picks the pages Windows gives that language.
#include "platform/sys/CodePages.h"

#include <cstdlib>
#include <string>

namespace tavix::sys {

namespace {

struct LocalePages {
    int ansi;
    int oem;
};

constexpr LocalePages kWestern{1252, 850};

struct LanguagePages {
    const char* language;
    LocalePages pages;
};

// Languages with a page of their own; every other language writes 1252.
constexpr LanguagePages kLanguages[] = {
    {"ru", {1251, 866}}, {"uk", {1251, 866}}, {"bg", {1251, 866}}, {"sr", {1251, 866}},
    {"be", {1251, 866}}, {"mk", {1251, 866}},
    {"el", {1253, 737}},
    {"tr", {1254, 857}}, {"az", {1254, 857}},
    {"he", {1255, 862}}, {"iw", {1255, 862}},
    {"ar", {1256, 720}}, {"fa", {1256, 720}}, {"ur", {1256, 720}},
    {"lt", {1257, 775}}, {"lv", {1257, 775}}, {"et", {1257, 775}},
    {"vi", {1258, 1258}},
    {"pl", {1250, 852}}, {"cs", {1250, 852}}, {"sk", {1250, 852}}, {"hu", {1250, 852}},
    {"sl", {1250, 852}}, {"hr", {1250, 852}}, {"bs", {1250, 852}}, {"ro", {1250, 852}},
    {"sq", {1250, 852}},
    {"th", {874, 874}},
    {"ja", {932, 932}},
    {"ko", {949, 949}},
};

// "ll_TT.codeset@modifier" split into its language, territory and modifier.
struct LocaleName {
    std::string language;
    std::string territory;
    std::string modifier;
};

LocaleName SplitLocale(std::string_view name)
{
    LocaleName parts;
    std::size_t at = name.find('@');
    if (at != std::string_view::npos) {
        parts.modifier = std::string(name.substr(at + 1));
        name = name.substr(0, at);
    }
    name = name.substr(0, name.find('.'));
    std::size_t underscore = name.find('_');
    parts.language = std::string(name.substr(0, underscore));
    if (underscore != std::string_view::npos)
        parts.territory = std::string(name.substr(underscore + 1));
    for (char& c : parts.language)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (char& c : parts.territory)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return parts;
}

LocalePages PagesOfLocale(std::string_view name)
{
    const LocaleName locale = SplitLocale(name);
    if (locale.language == "zh") {
        const bool traditional = locale.territory == "TW" || locale.territory == "HK" || locale.territory == "MO";
        return traditional ? LocalePages{950, 950} : LocalePages{936, 936};
    }
    // Serbian in Latin letters is written like its Central European neighbours.
    if (locale.language == "sr" && locale.modifier == "latin")
        return {1250, 852};
    for (const LanguagePages& entry : kLanguages)
        if (locale.language == entry.language)
            return entry.pages;
    // The United States and the C locale keep the original PC page.
    if (locale.language.empty() || locale.language == "c" || locale.language == "posix" ||
        (locale.language == "en" && (locale.territory.empty() || locale.territory == "US")))
        return {1252, 437};
    return kWestern;
}

std::string_view UserLocale()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0')
            return value;
    return {};
}

} // namespace

int AnsiCodePageOfLocale(std::string_view locale) { return PagesOfLocale(locale).ansi; }

int OemCodePageOfLocale(std::string_view locale) { return PagesOfLocale(locale).oem; }

int SystemAnsiCodePage() { return AnsiCodePageOfLocale(UserLocale()); }

int SystemOemCodePage() { return OemCodePageOfLocale(UserLocale()); }

} // namespace tavix::sys
