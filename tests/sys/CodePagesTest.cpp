// Code pages checked against glibc's iconv: byte by byte through iconv(3),
// and whole texts through the iconv program, for every supported page; then
// the refusal of what a page cannot hold and the '?' of the lenient mode.
#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"

#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <functional>
#include <iconv.h>
#include <optional>

using namespace tavix::sys;

namespace {

std::string IconvName(int codePage) { return "CP" + std::to_string(codePage); }

// One byte decoded by iconv(3); nullopt when the page leaves it undefined.
// The final flush matters for 1255 and 1258, whose converters hold back a
// character in case a combining mark follows.
std::optional<std::string> IconvDecodeByte(int codePage, unsigned char byte)
{
    iconv_t cd = iconv_open("UTF-8", IconvName(codePage).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    char in[1] = {static_cast<char>(byte)};
    char out[16];
    char* inPtr = in;
    size_t inLeft = 1;
    char* outPtr = out;
    size_t outLeft = sizeof out;
    bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) &&
              iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    return std::string(out, static_cast<std::size_t>(outPtr - out));
}

// The single-byte pages glibc's iconv knows (it lacks 720); the double-byte
// pages and 720 are checked against Python's codecs instead.
std::vector<int> IconvSingleBytePages()
{
    std::vector<int> pages;
    for (int codePage : SupportedCodePages()) {
        iconv_t cd = iconv_open("UTF-8", IconvName(codePage).c_str());
        if (cd == reinterpret_cast<iconv_t>(-1))
            continue;
        iconv_close(cd);
        if (!IsDoubleByteCodePage(codePage))
            pages.push_back(codePage);
    }
    return pages;
}

// The iconv program on a text; nullopt when it fails.
std::optional<std::string> IconvProgram(const std::string& from, const std::string& to,
                                        const std::string& input)
{
    tavix::test::ProgramOptions options;
    options.Input = input;
    const auto run = tavix::test::RunProgram("iconv", {"-f", from, "-t", to}, options);
    if (!run.Succeeded())
        return std::nullopt;
    return run.Output;
}

std::string RaisedMessage(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return "<nothing raised>";
}

} // namespace

TEST(CodePages, EveryByteDecodesAsIconvDecodesIt)
{
    ASSERT_EQ(SupportedCodePages(),
              (std::vector<int>{874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 437,
                                850, 720, 737, 775, 852, 857, 862, 866, 932, 936, 949, 950}));
    for (int codePage : IconvSingleBytePages()) {
        CodePageConverter strict(codePage);
        CodePageConverter lenient(codePage, TUnmappable::umSubstitute);
        int defined = 0;
        for (int byte = 0; byte < 256; ++byte) {
            std::string input(1, static_cast<char>(byte));
            std::optional<std::string> expected =
                IconvDecodeByte(codePage, static_cast<unsigned char>(byte));
            if (expected) {
                ++defined;
                EXPECT_EQ(strict.ToUtf8(input), *expected) << codePage << " byte " << byte;
                EXPECT_EQ(strict.FromUtf8(*expected), input) << codePage << " byte " << byte;
            } else {
                EXPECT_THROW(strict.ToUtf8(input), EConvertError) << codePage << " byte " << byte;
                EXPECT_EQ(lenient.ToUtf8(input), "?") << codePage << " byte " << byte;
            }
        }
        EXPECT_GT(defined, 200) << codePage;
    }
}

// Every character of a page in one text, both ways through the iconv program.
TEST(CodePages, WholeTextsRoundTripAsTheIconvProgramConvertsThem)
{
    for (int codePage : IconvSingleBytePages()) {
        std::string bytes;
        for (int byte = 1; byte < 256; ++byte) {
            if (IconvDecodeByte(codePage, static_cast<unsigned char>(byte))) {
                bytes += static_cast<char>(byte);
                // A space keeps iconv from composing a letter and a following
                // combining mark (1255, 1258) into one character.
                bytes += ' ';
            }
        }
        std::string utf8 = CodePageToUtf8(bytes, codePage);
        std::optional<std::string> decoded = IconvProgram(IconvName(codePage), "UTF-8", bytes);
        ASSERT_TRUE(decoded) << "iconv failed for " << codePage;
        EXPECT_EQ(utf8, *decoded) << codePage;
        std::optional<std::string> encoded = IconvProgram("UTF-8", IconvName(codePage), utf8);
        ASSERT_TRUE(encoded) << "iconv failed for " << codePage;
        EXPECT_EQ(Utf8ToCodePage(utf8, codePage), *encoded) << codePage;
        EXPECT_EQ(Utf8ToCodePage(utf8, codePage), bytes) << codePage;
    }
}

TEST(CodePages, RefusesWhatThePageCannotHoldAndNamesIt)
{
    struct Case {
        std::string text;
        int codePage;
        std::string named;  // the character as the message names it
        std::string lenient;
    };
    const Case cases[] = {
        {"Abc Ж", 1252, "'Ж' (U+0416)", "Abc ?"},
        {"€ 5", 437, "'€' (U+20AC)", "? 5"},
        {"na\xC3\xAFve \xC4\x81", 1252, "'ā' (U+0101)", "na\xEFve ?"},  // no best fit to 'a'
        {"\xE2\x80\x8B", 1251, "(U+200B)", "?"},
        {"😀", 1250, "'😀' (U+1F600)", "?"},
        {"ก ß", 874, "'ß' (U+00DF)", "\xA1 ?"},
    };
    for (const Case& c : cases) {
        std::string message = RaisedMessage([&] { Utf8ToCodePage(c.text, c.codePage); });
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
        EXPECT_NE(message.find("code page " + std::to_string(c.codePage)), std::string::npos)
            << message;
        EXPECT_EQ(Utf8ToCodePage(c.text, c.codePage, TUnmappable::umSubstitute), c.lenient)
            << c.text;
    }
}

TEST(CodePages, RefusesBrokenInputAndUnknownPages)
{
    // Invalid UTF-8: a stray continuation byte, an overlong '/', a surrogate, a cut sequence.
    for (std::string bad : {"a\x80", "\xC0\xAF", "\xED\xA0\x80", "ok\xE2\x82"}) {
        std::string message = RaisedMessage([&] { Utf8ToCodePage(bad, 1252); });
        EXPECT_NE(message.find("not valid UTF-8"), std::string::npos) << message;
        EXPECT_NE(Utf8ToCodePage(bad, 1252, TUnmappable::umSubstitute).find('?'),
                  std::string::npos);
    }
    std::string message = RaisedMessage([] { CodePageToUtf8("ok\x81", 1252); });
    EXPECT_NE(message.find("$81"), std::string::npos) << message;
    EXPECT_NE(message.find("code page 1252"), std::string::npos) << message;

    EXPECT_FALSE(IsSupportedCodePage(65001));
    EXPECT_THROW(CodePageConverter(65001), EConvertError);
    EXPECT_EQ(Utf8ToCodePage("", 1252), "");
}
