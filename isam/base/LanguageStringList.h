// A string list that sorts and searches with the locale comparison of a
// table language, case-insensitively: the engine keeps stop words and the
// word lists of full-text indexes in it.
#pragma once

#include "isam/base/StringList.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn {

class TLanguageStringList : public TStringList {
public:
    uint16_t LanguageId = 0; // 0: byte order after upper-casing
    uint16_t SortId = 0;

    // Prefix search, from index on: whether an item begins with the first n
    // characters of the text (the words that begin with a search word);
    // index is set as Find sets it. The list must be sorted.
    bool FindPartial(const std::string& text, int& index, size_t n) const;

protected:
    int CompareStrings(const std::string& a, const std::string& b) const override;
};

// CompareTextWithLocale of two whole items, case-insensitive.
int CompareLanguageStrings(uint16_t languageId, uint16_t sortId, const std::string& a, const std::string& b);

} // namespace tarn
