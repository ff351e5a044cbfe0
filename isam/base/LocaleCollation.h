// Comparison and casing of the table languages on ICU: text is decoded from
// the language's Windows code page and compared with the collator of the
// locale table, accents ignored and case honoured; ignoring case is comparing
// the texts upper-cased by the language's case table.
// InitBaseLibrary installs these services for the locale routines.
#pragma once

#include "isam/base/LocaleCompare.h"

#include <cstdint>
#include <string>

namespace tarn {

// Languages outside the locale table and sort ids the language does not
// offer are not installed; they are compared and cased with the rules of
// language 0, so a damaged table header still gives one stable order.
class TIcuLocaleServices final : public TLocaleServices {
public:
    bool LocaleInstalled(uint32_t localeId) const override;
    TCompareResult Compare(uint16_t language, uint16_t sort, const std::string& a, const std::string& b, size_t n,
                           bool caseInsensitive) const override;
    bool SortKey(uint16_t language, uint16_t sort, const std::string& text, std::string& key) const override;
    void UpperCase(uint16_t language, uint16_t sort, std::string& text) const override;
    void LowerCase(uint16_t language, uint16_t sort, std::string& text) const override;
};

// The one instance the process installs.
const TIcuLocaleServices& IcuLocaleServices();

// The version ICU reports for the collator of a language and sort id
// ("153.120.42"); it changes when an ICU upgrade changes the order, which
// index pages built under the old order depend on. Empty when not installed.
std::string CollatorVersion(uint16_t language, uint16_t sort);

// The per-byte upper and lower case tables of a language: simple one-to-one
// mappings within its code page, so casing never changes a text's length.
// Language 0 and languages not installed give the Windows-1252 tables.
const uint8_t* UpperCaseTable(uint16_t language, uint16_t sort);
const uint8_t* LowerCaseTable(uint16_t language, uint16_t sort);

} // namespace tarn
