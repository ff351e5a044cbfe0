// Base64 and the EBCDIC table, each checked against Python's codecs.
#include "export/KVEMIME.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <set>

namespace tavix::exporter {
namespace {

// Compares the EBCDIC table and the Base64 encoder with what Python's codecs give for the same
// bytes. Each test first makes sure that the Python run succeeded, since its output is the
// yardstick for the checks that follow.
TEST(ExportCoreMime, AsciiToEbcdicMatchesCp037SaveFiveCharacters)
{
    // Python's cp037 for every byte 0..126 as two hexadecimal digits each.
    test::ProgramRun run = test::RunPython(
        {"-c", "import sys; sys.stdout.write(bytes(range(127)).decode('latin-1').encode('cp037').hex())"});
    ASSERT_TRUE(run.Succeeded()) << run.ErrorOutput;
    // 127 bytes at two digits each make 254; a shorter text would break the substr calls below.
    ASSERT_EQ(run.Output.size(), 254u);
    // The family's own table departs from cp037 for these five.
    const std::set<int> differ{'[', ']', '^', '`', '|'};
    for (int ch = 0; ch < 127; ++ch) {
        // Byte 65 is read from positions 130 and 131.
        int python = std::stoi(run.Output.substr(std::size_t(ch) * 2, 2), nullptr, 16);
        if (ch < 32) {
            EXPECT_EQ(AsciiToEbcdic(std::uint8_t(ch)), ch);  // controls stay as they are
        } else if (differ.count(ch)) {
            EXPECT_NE(AsciiToEbcdic(std::uint8_t(ch)), python) << char(ch);
        } else {
            EXPECT_EQ(AsciiToEbcdic(std::uint8_t(ch)), python) << char(ch);
        }
    }
    // The loop shows only that these five differ from cp037, so their exact values are pinned
    // here.
    EXPECT_EQ(AsciiToEbcdic('['), 0xAD);
    EXPECT_EQ(AsciiToEbcdic(']'), 0xBD);
    EXPECT_EQ(AsciiToEbcdic('^'), 0x5F);
    EXPECT_EQ(AsciiToEbcdic('`'), 0x7D);
    EXPECT_EQ(AsciiToEbcdic('|'), 0x6A);
    // Bytes from 127 up share one substitute, 0x4B, which is the full stop in cp037.
    for (int ch = 127; ch < 256; ++ch)
        EXPECT_EQ(AsciiToEbcdic(std::uint8_t(ch)), 0x4B);
}

TEST(ExportCoreMime, Base64MatchesPython)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    // Lengths 0 to 6 meet each remainder of 3, and so no, one and two padding signs.
    const std::string samples[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\r\n\0\xFF", 4), all, all + "xy"};
    for (const std::string& sample : samples) {
        // Passed as hexadecimal because a program argument cannot hold a zero byte.
        std::string hex;
        for (unsigned char c : sample) {
            static const char digits[] = "0123456789abcdef";
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        test::ProgramRun run = test::RunPython(
            {"-c", "import base64,sys; sys.stdout.write(base64.b64encode(bytes.fromhex(sys.argv[1])).decode())", hex});
        ASSERT_TRUE(run.Succeeded()) << run.ErrorOutput;
        std::string ours;
        Base64Encode(sample, ours);
        EXPECT_EQ(ours, run.Output) << sample.size();
    }
}

} // namespace
} // namespace tavix::exporter
