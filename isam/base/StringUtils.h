// Text routines of the engine on single-byte strings: copies, searches,
// trimming, replacing, splitting and quote handling, and the character
// classes of names in expressions. Positions are 1-based; 0 means none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

// Names, paths and patterns are short strings: results are cut to this.
constexpr size_t MaxShortString = 255;
std::string ToShortString(const std::string& text);

std::string LeftCopy(const std::string& s, size_t n);
std::string RightCopy(const std::string& s, size_t n);
size_t LastPos(const std::string& sub, const std::string& s);
std::string PadLeftWith(const std::string& s, size_t width, char c);
void TrimChar(std::string& s, char c);
void TrimLeadingChar(std::string& s, char c);
void TrimTrailingChar(std::string& s, char c);
size_t TextPos(std::string_view sub, std::string_view s);
// Non-overlapping occurrences, left to right; 0 for an empty sub.
size_t CountOccurrences(std::string_view sub, std::string_view s);
size_t ReplacedLength(std::string_view oldText, std::string_view newText, std::string_view s);
// Every occurrence of oldText replaced, left to right; the new text is not
// searched again. An empty oldText leaves the text as it is.
void ReplaceAll(std::string_view oldText, std::string_view newText, std::string_view s, std::string& destination);
// The part before the first separator; the text keeps what follows it.
std::string CutAtSeparator(std::string& text, const std::string& separator);
void SplitAtBlanks(const std::string& text, std::vector<std::string>& list);
void UndoubleQuotes(char quote, std::string& text);
std::string RemoveLineBreaks(const std::string& text);
// Surrounding blanks and control characters removed.
std::string TrimBlanks(const std::string& text);
// Equal but for the case of ASCII letters; other bytes compare exactly.
bool SameAsciiText(const std::string& a, const std::string& b);

bool IsIdentStartChar(uint8_t c);
bool IsDigitChar(uint8_t c);
bool IsIdentChar(uint8_t c);
bool IsIdentExtraChar(uint8_t c);

// Nil lists are null pointers: two of them are equal, one is not. Items are
// compared case-insensitively under the language.
bool StringListsEqual(uint16_t language, uint16_t sort, const std::vector<std::string>* a,
                      const std::vector<std::string>* b);

} // namespace tarn
