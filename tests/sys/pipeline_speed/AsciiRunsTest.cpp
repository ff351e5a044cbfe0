// The UTF-8 check skips ASCII eight bytes at a time. A character, well formed
// or not, at every offset of the eight-byte words and with ASCII of every
// length after it must be judged as it is; the run lengths must stop at the
// first byte of 0x80 or above wherever they start.
#include "platform/sys/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace tavix::sys {
namespace {

TEST(PipelineSpeedAsciiRuns, EveryOffsetOfTheWordsIsJudgedAsItIs)
{
    struct Case {
        const char* Bytes;
        bool Valid;
    };
    const Case cases[] = {
        {"\xC3\xA9", true},             // é
        {"\xE2\x82\xAC", true},         // €
        {"\xF0\x9F\x98\x80", true},     // a character past U+FFFF
        {"\x7F", true},                 // the last ASCII byte
        {"\x80", false},                // a trail byte alone
        {"\xC0\xAF", false},            // an overlong form
        {"\xED\xA0\x80", false},        // a surrogate
        {"\xF4\x90\x80\x80", false},    // past U+10FFFF
        {"\xE2\x82", false},            // a character cut short
        {"\xFF", false},
    };
    for (const Case& c : cases)
        for (size_t before = 0; before <= 17; ++before)
            for (size_t after : {0, 1, 7, 8, 9, 16}) {
                const std::string text = std::string(before, 'a') + c.Bytes + std::string(after, 'b');
                EXPECT_EQ(IsValidUtf8(text), c.Valid) << before << " " << after;
            }
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_TRUE(IsValidUtf8(std::string(40, 'x')));
}

TEST(PipelineSpeedAsciiRuns, RunsStopAtTheFirstHighByte)
{
    for (size_t high = 0; high <= 20; ++high) {
        std::string text(24, 'z');
        text[high] = '\xC3';
        for (size_t from = 0; from <= high; ++from)
            EXPECT_EQ(AsciiRunLength(text, from), high - from) << high << " " << from;
        EXPECT_EQ(AsciiRunLength(text, high + 1), 24 - high - 1);
    }
    EXPECT_EQ(AsciiRunLength(""), 0u);
    EXPECT_EQ(AsciiRunLength("abc", 3), 0u);
}

} // namespace
} // namespace tavix::sys
