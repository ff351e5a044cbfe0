// Converting wide text fetched from a driver.
#include "platform/access/odbc/WideText.h"

#include <cstdint>
#include <cstring>

namespace tavix::access::odbc {

// Converts text between UTF-16 and UTF-8 in two independent functions that share no state. Each
// reads one code point at a time into a 32-bit value, then writes it in the other encoding. Bad
// input never stops the conversion: it leaves a replacement character, and reading goes on behind
// it.
std::string Utf16ToUtf8(const char* data, size_t bytes)
{
    std::string out;
    const size_t count = bytes / 2;
    auto unit = [data](size_t i) {
        uint16_t value;
        // Copying the bytes avoids a misaligned read, as a char buffer need not start on a
        // two-byte boundary; units are in the machine's byte order.
        std::memcpy(&value, data + 2 * i, 2);
        return value;
    };
    for (size_t i = 0; i < count; ++i) {
        uint32_t code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    const size_t length = text.size();
    for (size_t i = 0; i < length;) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80 ? 0
                : (lead & 0xE0) == 0xC0 ? 1
                : (lead & 0xF0) == 0xE0 ? 2
                : (lead & 0xF8) == 0xF0 ? 3
                                        : -1;
        uint32_t code = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        // A sequence cut off by the end of the text fails here, before its missing bytes are read.
        bool valid = extra >= 0 && i + size_t(extra) < length;
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + size_t(k)]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed too.
        static constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        // The test of valid comes first because extra may be -1, which must not index the table.
        valid = valid && code >= smallest[extra] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            out += char16_t(0xFFFD);
            // Only the lead byte is skipped, so a good character behind it survives: E2 82 41
            // gives two U+FFFD and then "A".
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out += char16_t(0xD800 + (code >> 10));
            out += char16_t(0xDC00 + (code & 0x3FF));
        } else {
            out += char16_t(code);
        }
        i += size_t(extra) + 1;
    }
    return out;
}

} // namespace tavix::access::odbc
