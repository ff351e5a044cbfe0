// Table languages: the 99 languages a table can be created with, each a name
// and a Windows language id, and the sort orders each language offers. A
// table keeps the id and the sort id in its header; the collation turns the
// pair into a locale. The list's order is fixed: positions are indexes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

struct TTableLanguage {
    const char* Name;
    uint16_t LanguageId; // sub-language << 10 | primary language; 0: byte order
};

constexpr size_t TableLanguageCount = 99;
// Indexes of the German entries, the languages with a second sort order.
constexpr int32_t FirstGermanLanguageIndex = 48;
constexpr int32_t LastGermanLanguageIndex = 52;

// Sort ids are the positions of these names in a language's sort orders.
extern const char* const DefaultSortOrderName;        // "Default Order", sort id 0
extern const char* const GermanPhoneBookSortOrderName; // "German Phone Book Order", sort id 1

// The 99 languages in their fixed order, from "ANSI Standard" (id 0).
const std::array<TTableLanguage, TableLanguageCount>& TableLanguageList();

// Names compare without regard to case and without trimming.
bool IsLanguageName(const std::string& name);
// The id of the first matching name; 0 when none matches (as for "ANSI
// Standard": callers tell them apart with IsLanguageName).
uint16_t LanguageIdFromName(const std::string& name);
// The index of the first entry with the id; -1 when there is none.
int32_t LanguageIndexFromId(uint16_t languageId);
// Replaces the list's contents with the sort orders of the entry at `index`:
// "Default Order", and for the German entries "German Phone Book Order".
void ListSortOrders(int32_t index, std::vector<std::string>& list);
bool IsSortOrderName(uint16_t languageId, const std::string& name);
// The name's position in the language's sort orders; 0 when it is none.
uint16_t SortIdFromName(uint16_t languageId, const std::string& name);

} // namespace tarn
