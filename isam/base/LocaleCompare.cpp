// Language 0 rules (byte order, US English casing of Windows-1252) and the
// hand-over to the installed collation services for every other language.
#include "isam/base/LocaleCompare.h"

#include <atomic>
#include <cstring>

namespace tarn {

namespace {

std::atomic<const TLocaleServices*> installedServices{nullptr};

const TLocaleServices* ServicesFor(uint16_t language)
{
    return language == 0 ? nullptr : installedServices.load();
}

} // namespace

uint16_t MakeLanguageId(uint8_t primary, uint8_t sub) { return static_cast<uint16_t>((sub << 10) | primary); }

uint32_t MakeLocaleId(uint16_t language, uint16_t sort) { return (static_cast<uint32_t>(sort) << 16) | language; }

void SetLocaleServices(const TLocaleServices* services) { installedServices.store(services); }

const TLocaleServices* InstalledLocaleServices() { return installedServices.load(); }

bool LocaleInstalled(uint32_t localeId)
{
    if (localeId == 0)
        return true;
    const TLocaleServices* services = installedServices.load();
    return services && services->LocaleInstalled(localeId);
}

// Windows-1252 letters beyond ASCII: a-z, the accented range E0-FE but the
// division sign, and the four letters whose pairs sit in the 80-9F block.
uint8_t UpperCaseChar1252(uint8_t c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<uint8_t>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<uint8_t>(c - 32);
    switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
    }
}

uint8_t LowerCaseChar1252(uint8_t c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<uint8_t>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<uint8_t>(c + 32);
    switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
    }
}

TCompareResult CompareCharPairWithLocale(uint16_t language, uint16_t sort, char c1, char c2)
{
    if (const TLocaleServices* services = ServicesFor(language))
        return services->Compare(language, sort, std::string(1, c1), std::string(1, c2), 0, false);
    const uint8_t u1 = UpperCaseChar1252(static_cast<uint8_t>(c1));
    const uint8_t u2 = UpperCaseChar1252(static_cast<uint8_t>(c2));
    return u1 < u2 ? TCompareResult::cmpLess : u1 > u2 ? TCompareResult::cmpGreater : TCompareResult::cmpEqual;
}

TCompareResult CompareTextWithLocale(uint16_t language, uint16_t sort, const char* s1, const char* s2, size_t n,
                                     bool caseInsensitive)
{
    if (const TLocaleServices* services = ServicesFor(language))
        return services->Compare(language, sort, s1, s2, n, caseInsensitive);
    // Byte order up to n bytes or the terminator of s1; a terminator that
    // both texts share ends the comparison, so neither is read beyond it.
    const size_t limit = n == 0 ? std::strlen(s1) + 1 : n;
    for (size_t i = 0; i < limit; ++i) {
        uint8_t a = static_cast<uint8_t>(s1[i]);
        uint8_t b = static_cast<uint8_t>(s2[i]);
        if (caseInsensitive) {
            a = UpperCaseChar1252(a);
            b = UpperCaseChar1252(b);
        }
        if (a != b)
            return a < b ? TCompareResult::cmpLess : TCompareResult::cmpGreater;
        if (a == 0)
            break;
    }
    return TCompareResult::cmpEqual;
}

bool TextSortKeyWithLocale(uint16_t language, uint16_t sort, const char* text, std::string& key)
{
    if (const TLocaleServices* services = ServicesFor(language))
        return services->SortKey(language, sort, text, key);
    // Byte order: the text and its terminator.
    key.assign(text, std::strlen(text) + 1);
    return true;
}

void UpperCaseWithLocale(uint16_t language, uint16_t sort, std::string& text)
{
    if (const TLocaleServices* services = ServicesFor(language)) {
        services->UpperCase(language, sort, text);
        return;
    }
    for (char& c : text)
        c = static_cast<char>(UpperCaseChar1252(static_cast<uint8_t>(c)));
}

void LowerCaseWithLocale(uint16_t language, uint16_t sort, std::string& text)
{
    if (const TLocaleServices* services = ServicesFor(language)) {
        services->LowerCase(language, sort, text);
        return;
    }
    for (char& c : text)
        c = static_cast<char>(LowerCaseChar1252(static_cast<uint8_t>(c)));
}

} // namespace tarn
