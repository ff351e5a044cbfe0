// Characters of UTF-8 text for the expression language's text functions and
// the date-time reader: splitting into characters (a malformed byte stands
// alone, so nothing is lost), code points and upper case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavix::importer {

std::vector<std::string_view> SplitChars(std::string_view text);
// The code point of one character from SplitChars; a lone byte answers its value.
char32_t CharCode(std::string_view character);
// Appends the code point; false for one that UTF-8 cannot hold.
bool EncodeChar(char32_t code, std::string& out);
// Upper case by the Unicode rules, character by character.
std::string UnicodeUpper(std::string_view text);
// Equal without regard to case, by the Unicode rules.
bool SameTextUnicode(std::string_view a, std::string_view b);

} // namespace tavix::importer
