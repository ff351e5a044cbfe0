// Every code page against an independent table: Python's codecs decode each
// byte and byte pair, and our converter must decode them alike and encode the
// characters back to the same bytes; then a character each page refuses.
#include "platform/sys/CodePages.h"
#include "support/BuildPaths.h"
#include "platform/sys/Exception.h"

#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

using namespace tavix::sys;
using tavix::test::RunPython;

namespace {

const std::vector<int> kListedPages = {437, 720, 737, 775, 850, 852, 857, 862, 866, 874, 932, 936, 949, 950,
                                       1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

std::string Utf8Of(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string BytesOf(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Bytes (as hex) -> character, as the oracle reads them.
std::map<std::string, char32_t> OracleTable(int codePage)
{
    const auto run = RunPython({tavix::test::SourcePath("/tests/sys/platform_shared/code_page_table.py"),
                                std::to_string(codePage)});
    std::map<std::string, char32_t> table;
    if (!run.Succeeded())
        return table;
    std::istringstream lines(run.Output);
    std::string hex, code;
    while (lines >> hex >> code)
        table[hex] = static_cast<char32_t>(std::stoul(code, nullptr, 16));
    return table;
}

// Python's cp950 carries a vendor extension in the pairs C6A1..C8FE, which
// Windows (and glibc's iconv) keep as the user-defined area; those pairs are
// checked against iconv instead.
bool PythonsOwn950Pair(int codePage, const std::string& hex)
{
    return codePage == 950 && hex.size() == 4 && hex >= "C6A1" && hex <= "C8FE";
}

// The iconv program; Python for 720, which glibc lacks. Python's cp932 writes
// the NEC-selected pairs (ED/EE rows) for characters that Windows and iconv
// write in the IBM rows (FA..FC), so the choice among duplicates is iconv's.
tavix::test::ProgramRun OracleConvert(int codePage, bool encode, const std::string& input)
{
    tavix::test::ProgramOptions options;
    options.Input = input;
    const std::string page = std::to_string(codePage);
    if (codePage == 720)
        return RunPython({"-c", "import sys\n"
                                "data = sys.stdin.buffer.read()\n"
                                "sys.stdout.buffer.write(" +
                                    std::string(encode ? "data.decode('utf-8').encode('cp" + page + "')"
                                                       : "data.decode('cp" + page + "').encode('utf-8')") +
                                    ")\n"},
                         options);
    return tavix::test::RunProgram("iconv", encode ? std::vector<std::string>{"-f", "UTF-8", "-t", "CP" + page}
                                                   : std::vector<std::string>{"-f", "CP" + page, "-t", "UTF-8"},
                                   options);
}

// Where the oracle and the published pages part: Python keeps the C1
// controls and private-use characters that stand in for a page's undefined
// single bytes (932: 0x80, 0xA0, 0xFD..0xFF); the published tables leave those bytes undefined.
bool OracleOnlyPlaceholder(const std::string& hex, char32_t c)
{
    return hex.size() == 2 && ((c >= 0x80 && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF));
}

tavix::test::ProgramOptions WithInput(const std::string& input)
{
    tavix::test::ProgramOptions options;
    options.Input = input;
    return options;
}

} // namespace

TEST(PlatformSharedCodePages, TheListedPagesAreServed)
{
    for (int page : kListedPages)
        EXPECT_TRUE(IsSupportedCodePage(page)) << page;
    for (int page : {932, 936, 949, 950})
        EXPECT_TRUE(IsDoubleByteCodePage(page)) << page;
    EXPECT_FALSE(IsDoubleByteCodePage(1252));
    EXPECT_FALSE(IsDoubleByteCodePage(866));
}

TEST(PlatformSharedCodePages, EveryPageDecodesAndEncodesAsTheOracles)
{
    for (int page : kListedPages) {
        SCOPED_TRACE("code page " + std::to_string(page));
        const std::map<std::string, char32_t> oracle = OracleTable(page);
        ASSERT_GT(oracle.size(), 120u) << "python3 gave no table";
        CodePageConverter converter(page);
        std::vector<std::string> mismatches;
        std::string all;
        // 950 has a few characters on two pairs (box drawing in rows A2 and
        // F9); ICU writes the F9 row, iconv and Python the A2 row: either is
        // a round trip, so those characters are left out of the choice check.
        std::map<char32_t, int> pairsOf;
        for (const auto& [hex, character] : oracle)
            ++pairsOf[character];
        for (const auto& [hex, character] : oracle) {
            if (OracleOnlyPlaceholder(hex, character) || PythonsOwn950Pair(page, hex))
                continue;
            const std::string bytes = BytesOf(hex);
            const std::string text = Utf8Of(character);
            std::string problem;
            try {
                if (converter.ToUtf8(bytes) != text)
                    problem = "decodes differently";
                // Several pairs of a double-byte page can stand for one
                // character; encoding gives one of them, which decodes back.
                else if (converter.ToUtf8(converter.FromUtf8(text)) != text)
                    problem = "encodes differently";
            } catch (const EConvertError& e) {
                problem = e.Message();
            }
            if (!problem.empty()) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
                mismatches.push_back(hex + " " + code + ": " + problem);
            } else if (character >= 0x20 && (page != 950 || pairsOf[character] == 1)) {
                all += bytes;
            }
        }
        EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " differences, first: " << mismatches.front();

        // Where a character has several pairs, we write the one the oracle writes.
        const auto encoded = OracleConvert(page, true, converter.ToUtf8(all));
        ASSERT_TRUE(encoded.Succeeded());
        const std::string ours = converter.FromUtf8(converter.ToUtf8(all));
        std::size_t differ = 0;
        while (differ < ours.size() && differ < encoded.Output.size() && ours[differ] == encoded.Output[differ])
            ++differ;
        EXPECT_TRUE(ours == encoded.Output) << "encodings part at byte " << differ << " of " << ours.size();
    }

    // 950's user-defined pairs, against iconv.
    std::string pairs;
    for (int lead = 0xC6; lead <= 0xC8; ++lead)
        for (int trail : {0x40, 0x7E, 0xA1, 0xFE})
            if (lead > 0xC6 || trail >= 0xA1)
                pairs += {static_cast<char>(lead), static_cast<char>(trail)};
    const auto decoded = OracleConvert(950, false, pairs);
    ASSERT_TRUE(decoded.Succeeded());
    EXPECT_TRUE(CodePageToUtf8(pairs, 950) == decoded.Output);
}

TEST(PlatformSharedCodePages, EachPageRefusesWhatItCannotHold)
{
    struct Case {
        int page;
        const char* text;  // a character the page lacks
        const char* named;
    };
    const Case cases[] = {
        {437, "€", "U+20AC"},  {720, "Ж", "U+0416"},  {737, "Ж", "U+0416"},  {775, "Ω", "U+03A9"},
        {850, "Ω", "U+03A9"},  {852, "€", "U+20AC"},  {857, "Ж", "U+0416"},  {862, "Ж", "U+0416"},
        {866, "é", "U+00E9"},  {874, "Ж", "U+0416"},  {932, "ก", "U+0E01"},  {936, "ก", "U+0E01"},
        {949, "ก", "U+0E01"},  {950, "ก", "U+0E01"},  {1250, "Ж", "U+0416"}, {1251, "é", "U+00E9"},
        {1252, "Ж", "U+0416"}, {1253, "Ж", "U+0416"}, {1254, "Ж", "U+0416"}, {1255, "Ж", "U+0416"},
        {1256, "Ж", "U+0416"}, {1257, "Ж", "U+0416"}, {1258, "Ж", "U+0416"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code page " + std::to_string(c.page));
        // The oracle refuses it too.
        const auto oracle = RunPython({"-c", "import sys; sys.stdin.buffer.read().decode('utf-8').encode('cp" +
                                                 std::to_string(c.page) + "')"},
                                      WithInput(c.text));
        EXPECT_NE(oracle.ExitStatus, 0);
        try {
            Utf8ToCodePage(std::string("ok ") + c.text, c.page);
            ADD_FAILURE() << "nothing raised";
        } catch (const EConvertError& e) {
            EXPECT_NE(e.Message().find(c.named), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find("code page " + std::to_string(c.page)), std::string::npos) << e.Message();
        }
        EXPECT_EQ(Utf8ToCodePage(std::string("ok ") + c.text, c.page, TUnmappable::umSubstitute), "ok ?");
    }
}

TEST(PlatformSharedCodePages, DoubleByteTextsBothWays)
{
    struct Case {
        int page;
        const char* text;
        const char* bytes;
    };
    const Case cases[] = {
        {932, "日本語 ｱ", "\x93\xFA\x96\x7B\x8C\xEA \xB1"},
        {936, "中文", "\xD6\xD0\xCE\xC4"},
        {949, "한국어", "\xC7\xD1\xB1\xB9\xBE\xEE"},
        {950, "中文", "\xA4\xA4\xA4\xE5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code page " + std::to_string(c.page));
        EXPECT_EQ(Utf8ToCodePage(c.text, c.page), c.bytes);
        EXPECT_EQ(CodePageToUtf8(c.bytes, c.page), c.text);
    }
    // A lead byte without its trail byte stands for nothing.
    EXPECT_THROW(CodePageToUtf8("ok\x93", 932), EConvertError);
    EXPECT_EQ(CodePageToUtf8("ok\x93", 932, TUnmappable::umSubstitute), "ok?");
}
