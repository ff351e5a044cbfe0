// String routines; case changes go through ICU's simple (one for one) case
// mappings so a character never turns into two.
#include "platform/sys/TextRoutines.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tavix::sys {

namespace {

// Walks the text one code point at a time and re-encodes what map returns, so the result may be
// longer or shorter in bytes than the input; the reserved size is only a hint.
template <typename Map>
std::string MapCase(std::string_view text, Map map)
{
    std::string result;
    result.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t pos = 0;
    while (pos < length) {
        const int32_t start = pos;
        UChar32 c;
        U8_NEXT(bytes, pos, length, c);
        // U8_NEXT gives a negative c for ill-formed bytes but still moves pos past them, so the
        // loop goes on and exactly the bytes from start to pos are copied.
        if (c < 0) {
            result.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(pos - start)));
            continue;
        }
        uint8_t out[U8_MAX_LENGTH];
        int32_t written = 0;
        U8_APPEND_UNSAFE(out, written, map(c));
        result.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(written));
    }
    return result;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Without the cast, bytes from 0x80 up would be negative where char is signed and count as blanks,
// and trimming would eat the ends of UTF-8 letters.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

} // namespace

std::string QuotedStr(std::string_view text) { return AnsiQuotedStr(text, '\''); }

std::string AnsiQuotedStr(std::string_view text, char quote)
{
    std::string result(1, quote);
    for (char c : text) {
        result += c;
        if (c == quote)
            result += quote;
    }
    result += quote;
    return result;
}

std::string AnsiExtractQuotedStr(std::string_view& source, char quote)
{
    if (source.empty() || source.front() != quote)
        return {};
    std::string result;
    std::size_t pos = 1;
    while (pos < source.size()) {
        if (source[pos] == quote) {
            // Two quotes in a row stand for one: from 'a''b'c the result is a'b and source is left
            // at c. A lone quote closes the text.
            if (pos + 1 < source.size() && source[pos + 1] == quote) {
                result += quote;
                pos += 2;
                continue;
            }
            source.remove_prefix(pos + 1);
            return result;
        }
        result += source[pos++];
    }
    source.remove_prefix(source.size());
    return result;
}

std::string AnsiUpperCase(std::string_view text) { return MapCase(text, [](UChar32 c) { return u_toupper(c); }); }

std::string AnsiLowerCase(std::string_view text) { return MapCase(text, [](UChar32 c) { return u_tolower(c); }); }

int CompareText(std::string_view a, std::string_view b)
{
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        // Compared as unsigned so that UTF-8 bytes sort after ASCII. Folding to upper case puts
        // '_' (0x5F) after the letters: "a_" is greater than "AB".
        const auto x = static_cast<unsigned char>(UpperAscii(a[i]));
        const auto y = static_cast<unsigned char>(UpperAscii(b[i]));
        if (x != y)
            return x - y;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Folding ASCII letters keeps the length, so texts of different sizes cannot match and the byte
// loop is skipped.
bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

std::string Trim(std::string_view text) { return TrimRight(TrimLeft(text)); }

std::string TrimLeft(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    return std::string(text.substr(start));
}

std::string TrimRight(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1]))
        --end;
    return std::string(text.substr(0, end));
}

} // namespace tavix::sys
