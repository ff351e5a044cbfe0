// What the writers and readers of text files need beside the code pages:
// whether the locale's character set is UTF-8, whether bytes are UTF-8, and
// which character of a text a code page cannot hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavix::sys {

class CodePageConverter;

// The number text files give UTF-8 where they name a code page.
inline constexpr int kUtf8CodePage = 65001;

// Whether the character set of a locale name as LANG holds it (the part
// after '.') is UTF-8; "C", "POSIX" and names without one are not.
bool LocaleIsUtf8(std::string_view locale);
// The same for the user's locale (LC_ALL, LC_CTYPE, LANG): UTF-8 on every
// current Linux.
bool SystemCharsetIsUtf8();

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);
// How many bytes from `from` on are ASCII (below 0x80), read eight at a
// time: text files are mostly ASCII, and checking or decoding them a byte at
// a time costs a whole pass per byte.
std::size_t AsciiRunLength(std::string_view bytes, std::size_t from = 0);

// The first character of a UTF-8 text that the converter's page cannot
// hold; false when it holds the whole text.
bool FindUnmappable(const CodePageConverter& converter, std::string_view utf8, char32_t& c);
// The first supported code page (Windows pages first) that holds the
// character; 0 when none does.
int CodePageHolding(char32_t c);
// "'Ž' (U+017D)", as conversion errors name a character.
std::string CharacterName(char32_t c);

} // namespace tavix::sys
