// UTF-8 checks and the search for characters a code page cannot hold.
#include "platform/sys/TextEncoding.h"

#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavix::sys {

namespace {

// The code point of the UTF-8 sequence at pos and its length; false (length
// 1) for bytes that open no well-formed sequence.
bool NextCharacter(std::string_view text, std::size_t pos, char32_t& c, std::size_t& length)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    // Set before any check, so a caller that gets false can step over one byte and try again at
    // the next.
    length = 1;
    c = lead;
    if (lead < 0x80)
        return true;
    std::size_t trail = 0;
    char32_t minimum = 0;
    // The ranges leave out C0 and C1, which could only start overlong forms, and F5 upwards, which
    // would pass U+10FFFF. `minimum` is the smallest code point that needs this length.
    if (lead >= 0xC2 && lead <= 0xDF)
        trail = 1, c = lead & 0x1F, minimum = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        trail = 2, c = lead & 0x0F, minimum = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        trail = 3, c = lead & 0x07, minimum = 0x10000;
    else
        return false;
    // Each trailing byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and then 0x20AC. A
    // text that ends within the sequence is refused before the missing byte is read.
    for (std::size_t i = 1; i <= trail; ++i) {
        if (pos + i >= text.size() || (byte(pos + i) & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (byte(pos + i) & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800), values past the Unicode range and
    // the surrogates.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    length = trail + 1;
    return true;
}

} // namespace

bool LocaleIsUtf8(std::string_view locale)
{
    const std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos)
        return false;
    std::string_view codeset = locale.substr(dot + 1);
    // Cuts off the modifier, then case, '-' and '_' are ignored: "de_DE.UTF-8@euro" gives "utf8".
    // A name without a codeset counts as not UTF-8.
    codeset = codeset.substr(0, codeset.find('@'));
    std::string name;
    for (const char c : codeset)
        if (c != '-' && c != '_')
            name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name == "utf8";
}

bool SystemCharsetIsUtf8()
{
    // The first variable that is set and not empty decides alone: with LC_ALL=C the answer is
    // false even if LANG names UTF-8.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0')
            return LocaleIsUtf8(value);
    return false;
}

bool IsValidUtf8(std::string_view bytes)
{
    char32_t c = 0;
    std::size_t length = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Most texts are plain ASCII, which is valid byte by byte: eight
        // bytes without a high bit are passed over at once.
        uint64_t word;
        if (pos + 8 <= bytes.size()) {
            // memcpy reads the eight bytes at any alignment, and the mask tests the high bit of
            // each, so byte order does not matter.
            std::memcpy(&word, bytes.data() + pos, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                pos += 8;
                continue;
            }
        }
        // Reached by the last few bytes of a text and by ASCII bytes that share a word with a
        // longer sequence.
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        if (!NextCharacter(bytes, pos, c, length))
            return false;
        pos += length;
    }
    return true;
}

bool FindUnmappable(const CodePageConverter& converter, std::string_view utf8, char32_t& c)
{
    // The same page, but raising on unmappable characters whatever the given converter does with
    // them, since the search relies on the exception.
    const CodePageConverter strict(converter.CodePage(), TUnmappable::umRaise);
    try {
        strict.FromUtf8(utf8);
        return false;
    } catch (const EConvertError&) {
        // Some character has no place in the page: one at a time, then.
    }
    std::size_t length = 0;
    for (std::size_t pos = 0; pos < utf8.size(); pos += length) {
        // Malformed bytes are passed over one at a time and never reported as unmappable.
        if (!NextCharacter(utf8, pos, c, length))
            continue;
        try {
            strict.FromUtf8(utf8.substr(pos, length));
        } catch (const EConvertError&) {
            return true;
        }
    }
    // The whole text was refused, yet no well-formed character was on its own. `c` may have been
    // overwritten by then, so it has meaning only when the result is true.
    return false;
}

int CodePageHolding(char32_t c)
{
    std::string one;
    AppendUtf8(one, c);
    // The first page in SupportedCodePages order that converts the character without EConvertError
    // wins; 0 means none did.
    for (const int codePage : SupportedCodePages()) {
        try {
            CodePageConverter(codePage).FromUtf8(one);
            return codePage;
        } catch (const EConvertError&) {
        }
    }
    return 0;
}

std::string CharacterName(char32_t c)
{
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(c));
    // Control characters would be invisible or upset the message, so they get the number alone;
    // others read like 'A' (U+0041).
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return number;
    std::string text = "'";
    AppendUtf8(text, c);
    return text + "' (" + number + ")";
}

} // namespace tavix::sys
