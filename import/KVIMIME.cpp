// Base64 decoding (RFC 2045 alphabet, "=" padding).
#include "import/KVIMIME.h"

#include "import/ImpCnst.h"
#include "platform/sys/Exception.h"
#include "platform/sys/Format.h"

namespace tavix::importer {

namespace {

// Turns Base64 text into raw bytes in two steps. The first drops white space and stops at a
// character outside the alphabet; the second turns each group of four digits into up to three
// bytes. A character's digit runs from 0 to 63, and -1 marks one outside the alphabet.
int DigitOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

} // namespace

std::string Base64Decode(std::string_view text)
{
    std::string clean;
    clean.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (IsBlank(c))
            continue;
        // The position in the message is 1-based and counts in the text as given, blanks included.
        if (c != '=' && DigitOf(c) < 0)
            throw sys::EConvertError(sys::Format(SBase64Invalid, {std::string(1, c), int(i + 1)}));
        clean += c;
    }
    std::string out;
    for (size_t g = 0; g + 4 <= clean.size(); g += 4) {
        const char* c = clean.data() + g;
        if (c[0] == '=')
            continue;
        int d1 = DigitOf(c[0]), d2 = c[1] == '=' ? 0 : DigitOf(c[1]);
        int d3 = c[2] == '=' ? 0 : DigitOf(c[2]), d4 = c[3] == '=' ? 0 : DigitOf(c[3]);
        // "QUI=" has the digits 16, 20 and 8: 16*4 + 20/16 = 65 is "A", and 20*16 + 8/4 = 322
        // masks down to 66, "B".
        out += char((d1 * 4 + d2 / 16) & 0xFF);
        if (c[2] == '=')
            continue;
        out += char((d2 * 16 + d3 / 4) & 0xFF);
        if (c[3] == '=')
            continue;
        out += char((d3 * 64 + d4) & 0xFF);
    }
    return out;
}

} // namespace tavix::importer
