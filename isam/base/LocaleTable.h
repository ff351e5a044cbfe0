// The fixed table from Windows language ids to the ICU locale that collates
// and cases a table language, and the Windows code page its text is kept in.
// Language 0 (byte order) is not in the table; its page is Windows-1252.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

struct TLocaleEntry {
    uint16_t LanguageId;
    const char* LanguageTag; // BCP 47, as ICU reads it
    int CodePage;
};

// Every entry, in ascending order of language id.
const std::vector<TLocaleEntry>& LocaleEntries();
const TLocaleEntry* FindLocaleEntry(uint16_t languageId);

// The Windows sort id of the German phone book order; every other language
// has the default order (sort id 0) alone.
constexpr uint16_t SortIdGermanPhoneBook = 1;
bool IsKnownSortId(uint16_t languageId, uint16_t sortId);

// The code page of the language's text: 1252 for language 0, 0 for an id
// the table does not hold.
int LanguageCodePage(uint16_t languageId);

// The BCP 47 tag of the collation of a language and sort id ("es-ES-u-co-trad",
// "de-AT-u-co-phonebk"); empty for an id or sort the table does not hold.
std::string CollationLanguageTag(uint16_t languageId, uint16_t sortId);

} // namespace tarn
