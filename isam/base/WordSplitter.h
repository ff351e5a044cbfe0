// The word splitter of full-text indexes and the defaults of a new text
// index: its stop words and the two character sets that end words and make
// them up. Index maintenance counts the words of a text; searches list them.
#pragma once

#include "isam/base/LanguageStringList.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// A set of the 256 byte values: bit c of byte c div 8 holds character c.
struct TCharSet {
    std::array<uint8_t, 32> Bytes{};

    bool Contains(uint8_t c) const { return Bytes[c / 8] >> (c % 8) & 1; }
    void Include(uint8_t c) { Bytes[c / 8] |= static_cast<uint8_t>(1u << (c % 8)); }
    void Exclude(uint8_t c) { Bytes[c / 8] &= static_cast<uint8_t>(~(1u << (c % 8))); }
    bool operator==(const TCharSet&) const = default;
};

// Longer words are cut to their first MaxTextWordLength characters.
constexpr size_t MaxTextWordLength = 60;
// A word's count in counting mode stops here.
constexpr intptr_t MaxTextWordCount = 65535;

// Splits text[0..length) into words. A character of the space set ends the
// word (but "*" is a wildcard letter in search mode); a character of the
// include set joins it; any other character is dropped without ending it.
// Counting mode keeps each word once, in the list's locale order, with its
// count as the object; listing mode appends every word with the 0-based
// position of its first character.
void SplitTextWords(const char* text, size_t length, TLanguageStringList& list, const TCharSet& spaceChars,
                    const TCharSet& includeChars, bool countingMode, bool searchMode);

// The 22 stop words and the two default character sets.
void LoadDefaultTextIndexParams(TStringList& stopWords, TCharSet& spaceChars, TCharSet& includeChars);

// Stop words in a language's order, without the words it takes as equal:
// how a table keeps them.
std::vector<std::string> SortedStopWords(std::vector<std::string> words, uint16_t languageId, uint16_t sortId);

// Characters 1 to 32 and the separator symbols * + , - . / : ; < = > \ `.
TCharSet DefaultSpaceChars();
// Digits, letters, "_" and the characters 128 to 254.
TCharSet DefaultIncludeChars();
// The characters 1 to 255 of the set in code order, and back.
std::string CharSetToText(const TCharSet& set);
TCharSet TextToCharSet(const std::string& text);

} // namespace tarn
