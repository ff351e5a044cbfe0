// The table languages with their collation locales and code pages. Castilian
// (0x040A) is the traditional Spanish sort, in which "ch" and "ll" are
// letters of their own; Modern Spanish (0x0C0A) is the present-day one.
#include "isam/base/LocaleTable.h"

#include <algorithm>

namespace tarn {

namespace {

// Pairs language ids with a collation locale and a code page, and answers lookups on that data.
// The table is built and sorted once, on first use, and searched by halving, so the lookups depend
// on its ascending order. The sort id check works apart from the table, on the bits of the
// language id alone, which is why the tag query makes both tests. An id without a row comes back
// as a null pointer, zero or an empty string.
constexpr uint8_t PrimaryGerman = 0x07;

std::vector<TLocaleEntry> SortedEntries()
{
    std::vector<TLocaleEntry> entries = {
        {0x0436, "af-ZA", 1252},   {0x041C, "sq-AL", 1250},   {0x0401, "ar-SA", 1256},
        {0x0801, "ar-IQ", 1256},   {0x0C01, "ar-EG", 1256},   {0x1001, "ar-LY", 1256},
        {0x1401, "ar-DZ", 1256},   {0x1801, "ar-MA", 1256},   {0x1C01, "ar-TN", 1256},
        {0x2001, "ar-OM", 1256},   {0x2401, "ar-YE", 1256},   {0x2801, "ar-SY", 1256},
        {0x2C01, "ar-JO", 1256},   {0x3001, "ar-LB", 1256},   {0x3401, "ar-KW", 1256},
        {0x3801, "ar-AE", 1256},   {0x3C01, "ar-BH", 1256},   {0x4001, "ar-QA", 1256},
        {0x042D, "eu-ES", 1252},   {0x0423, "be-BY", 1251},   {0x0402, "bg-BG", 1251},
        {0x0403, "ca-ES", 1252},   {0x041A, "hr-HR", 1250},   {0x0405, "cs-CZ", 1250},
        {0x0406, "da-DK", 1252},   {0x0413, "nl-NL", 1252},   {0x0813, "nl-BE", 1252},
        {0x0409, "en-US", 1252},   {0x0809, "en-GB", 1252},   {0x0C09, "en-AU", 1252},
        {0x1009, "en-CA", 1252},   {0x1409, "en-NZ", 1252},   {0x1809, "en-IE", 1252},
        {0x1C09, "en-ZA", 1252},   {0x2009, "en-JM", 1252},   {0x2409, "en-029", 1252},
        {0x2809, "en-BZ", 1252},   {0x2C09, "en-TT", 1252},   {0x0425, "et-EE", 1257},
        {0x0438, "fo-FO", 1252},   {0x0429, "fa-IR", 1256},   {0x040B, "fi-FI", 1252},
        {0x040C, "fr-FR", 1252},   {0x080C, "fr-BE", 1252},   {0x0C0C, "fr-CA", 1252},
        {0x100C, "fr-CH", 1252},   {0x140C, "fr-LU", 1252},   {0x0407, "de-DE", 1252},
        {0x0807, "de-CH", 1252},   {0x0C07, "de-DE", 1252},   {0x1007, "de-LU", 1252},
        {0x1407, "de-LI", 1252},   {0x0408, "el-GR", 1253},   {0x040D, "he-IL", 1255},
        {0x040E, "hu-HU", 1250},   {0x040F, "is-IS", 1252},   {0x0421, "id-ID", 1252},
        {0x0410, "it-IT", 1252},   {0x0810, "it-CH", 1252},   {0x0426, "lv-LV", 1257},
        {0x0427, "lt-LT", 1257},   {0x0414, "nb-NO", 1252},   {0x0814, "nn-NO", 1252},
        {0x0415, "pl-PL", 1250},   {0x0816, "pt-PT", 1252},   {0x0416, "pt-BR", 1252},
        {0x0418, "ro-RO", 1250},   {0x0419, "ru-RU", 1251},   {0x081A, "sr-Latn-RS", 1250},
        {0x0C1A, "sr-Cyrl-RS", 1251}, {0x041B, "sk-SK", 1250}, {0x0424, "sl-SI", 1250},
        {0x040A, "es-ES-u-co-trad", 1252}, {0x080A, "es-MX", 1252}, {0x0C0A, "es-ES", 1252},
        {0x100A, "es-GT", 1252},   {0x140A, "es-CR", 1252},   {0x180A, "es-PA", 1252},
        {0x1C0A, "es-DO", 1252},   {0x200A, "es-VE", 1252},   {0x240A, "es-CO", 1252},
        {0x280A, "es-PE", 1252},   {0x2C0A, "es-AR", 1252},   {0x300A, "es-EC", 1252},
        {0x340A, "es-CL", 1252},   {0x380A, "es-UY", 1252},   {0x3C0A, "es-PY", 1252},
        {0x400A, "es-BO", 1252},   {0x440A, "es-SV", 1252},   {0x480A, "es-HN", 1252},
        {0x4C0A, "es-NI", 1252},   {0x500A, "es-PR", 1252},   {0x041D, "sv-SE", 1252},
        {0x081D, "sv-FI", 1252},   {0x041E, "th-TH", 874},    {0x041F, "tr-TR", 1254},
        {0x0422, "uk-UA", 1251},   {0x042A, "vi-VN", 1258},
        // Azeri (Latin) is no table language, but shares the Turkish dotted
        // and dotless i, so text cased under its id keeps them apart too.
        {0x042C, "az-Latn-AZ", 1254},
    };
    // The rows above may stand in any order, but an id may occur only once: the search returns a
    // single row, and std::sort does not keep equal ids in their written order.
    std::sort(entries.begin(), entries.end(),
              [](const TLocaleEntry& a, const TLocaleEntry& b) { return a.LanguageId < b.LanguageId; });
    return entries;
}

} // namespace

const std::vector<TLocaleEntry>& LocaleEntries()
{
    // Built on the first call; C++ lets one thread run the initialiser while others wait. The
    // vector is const and lives on, so pointers into it from FindLocaleEntry stay valid.
    static const std::vector<TLocaleEntry> entries = SortedEntries();
    return entries;
}

const TLocaleEntry* FindLocaleEntry(uint16_t languageId)
{
    const std::vector<TLocaleEntry>& entries = LocaleEntries();
    auto found = std::lower_bound(entries.begin(), entries.end(), languageId,
                                  [](const TLocaleEntry& entry, uint16_t id) { return entry.LanguageId < id; });
    // lower_bound gives the first id not below the one sought, so equality still has to be tested:
    // 0 lands on 0x0401 and yields null. An id above the last row gives end(), which must be ruled
    // out before it is dereferenced.
    return found != entries.end() && found->LanguageId == languageId ? &*found : nullptr;
}

bool IsKnownSortId(uint16_t languageId, uint16_t sortId)
{
    if (sortId == 0)
        return true;
    // The low ten bits hold the primary language, so 0x0407, 0x0807 and 0x0C07 all reduce to 0x07
    // and pass.
    return sortId == SortIdGermanPhoneBook && (languageId & 0x3FF) == PrimaryGerman;
}

int LanguageCodePage(uint16_t languageId)
{
    // Answered before the search, because language 0 has no row and would otherwise get 0.
    if (languageId == 0)
        return 1252;
    const TLocaleEntry* entry = FindLocaleEntry(languageId);
    return entry ? entry->CodePage : 0;
}

std::string CollationLanguageTag(uint16_t languageId, uint16_t sortId)
{
    const TLocaleEntry* entry = FindLocaleEntry(languageId);
    // Both tests are needed: sort id 0 passes IsKnownSortId even for a language without a row.
    if (!entry || !IsKnownSortId(languageId, sortId))
        return {};
    std::string tag = entry->LanguageTag;
    // Sort id 1 gets this far for German rows only, and their tags carry no "-u-" extension yet:
    // 0x0807 becomes "de-CH-u-co-phonebk".
    if (sortId == SortIdGermanPhoneBook)
        tag += "-u-co-phonebk";
    return tag;
}

} // namespace tarn
