// IsValidUtf8 passes over plain ASCII eight bytes at a time: a malformed or
// well-formed sequence at any place in a text of any length around those
// steps must be judged as a check of one character after another judges it.
#include "platform/sys/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace tavix::sys {
namespace {

// The character-by-character check, kept as the yardstick: lead byte, the
// right number of continuation bytes, no overlong form, no surrogate,
// nothing past U+10FFFF.
bool CheckedCharacterByCharacter(const std::string& text)
{
    size_t pos = 0;
    while (pos < text.size()) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        size_t trail = 0;
        char32_t c = 0, minimum = 0;
        if (lead < 0x80) {
            ++pos;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1, c = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2, c = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        for (size_t i = 1; i <= trail; ++i) {
            if (pos + i >= text.size() || (static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
        }
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        pos += trail + 1;
    }
    return true;
}

TEST(PipelineSpeedUtf8Check, EverySequenceAtEveryPlaceAroundTheAsciiSteps)
{
    const std::string sequences[] = {
        "\xC3\xA9",         "\xE2\x82\xAC",     "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", // well-formed
        "\x80",             "\xBF",             "\xC0\x80",         "\xC1\xBF",         // stray, overlong
        "\xE0\x80\x80",     "\xED\xA0\x80",     "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", // overlong, surrogate, too high
        "\xE2\x82",         "\xF0\x9F\x98",     "\xC3",             "\xFF",             // cut short, never a lead
        std::string(1, '\0'),
    };
    for (const std::string& sequence : sequences)
        for (size_t length = 0; length <= 20; ++length)
            for (size_t at = 0; at <= length; ++at) {
                std::string text(length, 'a');
                text.insert(at, sequence);
                ASSERT_EQ(IsValidUtf8(text), CheckedCharacterByCharacter(text))
                    << "sequence of " << sequence.size() << " bytes at " << at << " of " << text.size();
            }
    EXPECT_TRUE(IsValidUtf8(std::string(64, 'z')));
    EXPECT_FALSE(IsValidUtf8(std::string(64, 'z') + "\x80"));
}

} // namespace
} // namespace tavix::sys
