// UTF-8 character handling for the expression language. Upper case comes
// from ICU's per-code-point mapping, which is what comparing names and
// month texts "in upper case" needs.
#include "import/TextChars.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace tavix::importer {

namespace {

// Length of the well-formed sequence at the start of text, 0 when malformed.
size_t SequenceLength(std::string_view text)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

} // namespace

std::vector<std::string_view> SplitChars(std::string_view text)
{
    std::vector<std::string_view> chars;
    while (!text.empty()) {
        size_t length = SequenceLength(text);
        if (length == 0) length = 1;
        chars.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return chars;
}

char32_t CharCode(std::string_view character)
{
    if (character.empty()) return 0;
    const size_t length = SequenceLength(character);
    const unsigned char lead = static_cast<unsigned char>(character[0]);
    if (length <= 1) return lead;
    char32_t code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
    return code;
}

bool EncodeChar(char32_t code, std::string& out)
{
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return true;
}

std::string UnicodeUpper(std::string_view text)
{
    std::string upper;
    upper.reserve(text.size());
    for (std::string_view character : SplitChars(text)) {
        if (character.size() == 1 || SequenceLength(character) == 0) {
            const char c = character[0];
            upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            continue;
        }
        EncodeChar(static_cast<char32_t>(u_toupper(static_cast<UChar32>(CharCode(character)))), upper);
    }
    return upper;
}

bool SameTextUnicode(std::string_view a, std::string_view b)
{
    // An ASCII stretch compares without upper-case copies; each character's
    // upper case is its own, so two ASCII letters that differ after equal
    // ASCII before them, or an ASCII text that ends first, settle the answer
    // whatever follows. A non-ASCII byte (whose upper case may be ASCII)
    // leaves it to the full comparison.
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        char x = a[i], y = b[i];
        if (static_cast<unsigned char>(x) >= 0x80 || static_cast<unsigned char>(y) >= 0x80)
            return UnicodeUpper(a) == UnicodeUpper(b);
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return a.size() == b.size();
}

} // namespace tavix::importer
