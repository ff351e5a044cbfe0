// The shared report routines: page selections, markup escaping read back by
// xmllint, exclusive temporary files, padding and value texts.
#include "report/KVRUtils.h"

#include "platform/sys/FormatSettings.h"
#include "platform/sys/TempFiles.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QValidator>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace tavix::report {
namespace {

using Pages = std::vector<std::string>;

Pages Parse(const std::string& text, int lastPage = 1000)
{
    // The list starts with an entry that no expected result contains, which proves that
    // ParsePageRange empties it before filling it.
    Pages list{"stale"};
    ParsePageRange(text, lastPage, list);
    return list;
}

TEST(ReportBaseUtils, ParsePageRangeCases)
{
    // Pages come out in numeric order without duplicates, so 100 follows 11. A range that runs
    // backwards, 12-5, yields just its two ends. In 1-3-5 the first pair forms the range and 5
    // stands alone. Any other character, like the a in 2a4, merely separates numbers.
    const struct {
        const char* text;
        Pages expected;
    } cases[] = {
        {"1,3,5-12", {"1", "3", "5", "6", "7", "8", "9", "10", "11", "12"}},
        {"5-12", {"5", "6", "7", "8", "9", "10", "11", "12"}},
        {"12-5", {"5", "12"}},
        {"1-3-5", {"1", "2", "3", "5"}},
        {"-5", {"5"}},
        {"3, 1 ,2-2", {"1", "2", "3"}},
        {"", {}},
        {"abc", {}},
        {"7 7,7", {"7"}},
        {"2a4", {"2", "4"}},
        {"9,10,100,11", {"9", "10", "11", "100"}},
        {"4-", {"4"}},
        {"007", {"7"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ReportBaseUtils, ParsePageRangeStopsAtTheLastPage)
{
    // Ranges are cut at the last page, which bounds the work for an end like 999999999; single
    // pages beyond it are dropped. Numbers too long for 64 bits must count as too large and not
    // wrap around: alone they vanish, as the end of a range they become the last page.
    EXPECT_EQ(Parse("1-999999999", 5), (Pages{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(Parse("3,8,2-4,7-20", 6), (Pages{"2", "3", "4"}));
    EXPECT_EQ(Parse("99999999999999999999999", 10), Pages{});
    EXPECT_EQ(Parse("4-99999999999999999999999", 10), (Pages{"4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(Parse("1-3", 0), Pages{});
}

TEST(ReportBaseUtils, EscapeMarkupCases)
{
    // Existing entities are not recognised: the ampersand of &amp; is escaped again, so the reader
    // gets back exactly the given text. Tab, carriage return and line feed become character
    // references because an XML parser turns them into blanks inside attributes and normalises
    // line ends.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a<b & c|d", "a&lt;b &amp; c|d"},
        {"\"'<>&", "&quot;&apos;&lt;&gt;&amp;"},
        {"tab\tcr\rlf\n", "tab&#9;cr&#13;lf&#10;"},
        {"\xC2\xA6 \xC2\xB0 \xC2\xB1 \xC2\xB6 \xE2\x84\xA2 \xC2\xA9", "\xC2\xA6 \xC2\xB0 \xC2\xB1 \xC2\xB6 \xE2\x84\xA2 \xC2\xA9"},
        {"&amp;", "&amp;amp;"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeMarkup(c.text), c.expected) << c.text;
}

// Encodes one code point in one to four bytes: U+20AC takes the third branch and gives E2 82 AC.
// Surrogates and values above U+10FFFF are not rejected, so the caller must leave them out.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Every character XML 1.0 allows, in order.
std::string EveryXmlCharacter()
{
    std::string text;
    for (char32_t c : {U'\t', U'\n', U'\r'})
        AppendUtf8(text, c);
    // The ranges leave out the surrogates D800 to DFFF as well as FFFE and FFFF, which XML
    // forbids.
    for (char32_t c = 0x20; c <= 0xD7FF; ++c)
        AppendUtf8(text, c);
    for (char32_t c = 0xE000; c <= 0xFFFD; ++c)
        AppendUtf8(text, c);
    for (char32_t c = 0x10000; c <= 0x10FFFF; ++c)
        AppendUtf8(text, c);
    return text;
}

// status is 0 when the command ran and ended with exit code 0, and -1 when the pipe could not be
// opened. The output is read to its end before pclose, since a child facing a full pipe would
// never finish.
std::string RunCommand(const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return output;
    }
    char buffer[65536];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, read);
    status = ::pclose(pipe);
    return output;
}

TEST(ReportBaseUtils, EscapedTextReadsBackUnchangedThroughXmllint)
{
    sys::TempFolder folder;
    const std::string file = folder.Path() + "/all.xml";
    const std::string text = EveryXmlCharacter();
    const std::string escaped = EscapeMarkup(text);
    {
        // The inner block closes the stream, so the whole file is on disk before xmllint opens it.
        // One attribute uses double quotes and the other single ones, so both kinds of quote have
        // to be escaped.
        std::ofstream out(file, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"" << escaped << "\" b='" << escaped
            << "'><t>" << escaped << "</t></r>\n";
    }
    int status = 0;
    RunCommand("xmllint --noout '" + file + "' 2>&1", status);
    ASSERT_EQ(status, 0) << "xmllint refused the document";
    for (const char* path : {"string(/r/@a)", "string(/r/@b)", "string(/r/t)"}) {
        const std::string output = RunCommand(std::string("xmllint --xpath '") + path + "' '" + file + "'", status);
        ASSERT_EQ(status, 0) << path;
        // xmllint ends the value with a line feed of its own.
        ASSERT_FALSE(output.empty()) << path;
        // Comparing inside EXPECT_TRUE keeps the texts, over four megabytes each, out of a failure
        // message.
        EXPECT_TRUE(output.substr(0, output.size() - 1) == text) << path << " differs from the original";
    }
}

bool IsPlainFileWithMode0600(const std::string& path)
{
    struct stat info {};
    // lstat looks at the path itself, so a symbolic link fails the test even if it leads to a
    // regular file. The mask 07777 includes the set-id and sticky bits.
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0600
        && info.st_size == 0;
}

TEST(ReportBaseUtils, MakeTempFileNameCreatesTwoPrivateFiles)
{
    sys::TempFolder folder;
    // The file is created by the call and not merely named, which reserves the name: the second
    // call with the same arguments has to find another.
    const std::string first = MakeTempFileName(folder.Path(), ".htm");
    const std::string second = MakeTempFileName(folder.Path(), ".htm");
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second}) {
        EXPECT_EQ(path.rfind(folder.Path() + "/KVR", 0), 0u) << path;
        EXPECT_EQ(path.substr(path.size() - 4), ".htm") << path;
        EXPECT_TRUE(IsPlainFileWithMode0600(path)) << path;
    }
}

TEST(ReportBaseUtils, MakeTempFileNameNeverWritesThroughAPlantedLink)
{
    sys::TempFolder folder;
    sys::TempFolder elsewhere;
    // Links planted under names the caller might expect; none may be used.
    std::vector<std::string> targets;
    for (int i = 0; i < 50; ++i) {
        const std::string target = elsewhere.Path() + "/target" + std::to_string(i);
        const std::string link = folder.Path() + "/KVR" + std::to_string(i) + ".bmp";
        // Each link points to a target that does not exist yet. Opening such a link for creation
        // would create the target, which the access check at the end would notice.
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        targets.push_back(target);
    }
    for (int i = 0; i < 20; ++i) {
        const std::string path = MakeTempFileName(folder.Path(), ".bmp");
        EXPECT_TRUE(IsPlainFileWithMode0600(path)) << path;
    }
    for (const std::string& target : targets)
        EXPECT_NE(::access(target.c_str(), F_OK), 0) << target << " was created through a link";
}

TEST(ReportBaseUtils, MakeTempFileNameFailsInAMissingFolder)
{
    EXPECT_THROW(MakeTempFileName("/nonexistent-folder-of-tavix", ".txt"), sys::Exception);
}

TEST(ReportBaseUtils, Padding)
{
    EXPECT_EQ(PadLeft("42", 5), "   42");
    EXPECT_EQ(PadLeft("123456", 3), "123456");
    EXPECT_EQ(PadZero("42", 5), "00042");
    EXPECT_EQ(PadZero("", 2), "00");
    // The text is one character in two bytes: the width of 3 counts characters, so two zeros are
    // added and not one.
    EXPECT_EQ(PadZero("\xC3\xA9", 3), "00\xC3\xA9");
    EXPECT_EQ(PadZero("7", 0), "7");
}

TEST(ReportBaseUtils, StrToFloatDefaultReadsTheUserFormat)
{
    sys::TFormatSettings german = sys::TFormatSettings::English();
    german.DecimalSeparator = ",";
    sys::FormatSettingsGuard guard(german);
    EXPECT_DOUBLE_EQ(StrToFloatDefault("2,5", -1), 2.5);
    EXPECT_DOUBLE_EQ(StrToFloatDefault(" 3 ", -1), 3);
    // With the comma as decimal separator the point is no number, so the default comes back.
    EXPECT_DOUBLE_EQ(StrToFloatDefault("2.5", -1), -1);
    EXPECT_DOUBLE_EQ(StrToFloatDefault("   ", 7), 7);
    EXPECT_DOUBLE_EQ(StrToFloatDefault("", 8), 8);
    EXPECT_DOUBLE_EQ(StrToFloatDefault("x", 9), 9);
}

TEST(ReportBaseUtils, VariantToText)
{
    sys::FormatSettingsGuard guard(sys::TFormatSettings::English());
    using sys::Variant;
    EXPECT_EQ(VariantToText(Variant(int32_t{12}), "F"), "12");
    EXPECT_EQ(VariantToText(Variant(2.5), "F"), "2.5");
    EXPECT_EQ(VariantToText(Variant(std::string("abc")), "F"), "abc");
    EXPECT_EQ(VariantToText(Variant(true), ""), sys::VarToStr(Variant(true)));
    EXPECT_EQ(VariantToText(sys::Null(), "F"), "");
    // A date with the flag is its day number; without it, the date text.
    const Variant date = sys::VarAsType(Variant(45000.5), sys::TVarType::varDate);
    EXPECT_EQ(VariantToText(date, "F"), "45000.5");
    EXPECT_EQ(VariantToText(date, ""), sys::VarToStr(date));
    // Without this check the line above would also hold if VarToStr itself gave the day number.
    EXPECT_NE(VariantToText(date, ""), "45000.5");
}

TEST(ReportBaseUtils, SetNumericEditTakesDigitsOnlyAndAlignsRight)
{
    QLineEdit edit;
    SetNumericEdit(&edit);
    EXPECT_TRUE(edit.alignment() & Qt::AlignRight);
    ASSERT_NE(edit.validator(), nullptr);
    // validate takes its text and position by reference, hence the variables. Invalid, as opposed
    // to Intermediate, makes the line edit refuse the letter while it is typed.
    QString digits = QStringLiteral("0123");
    QString letters = QStringLiteral("12a");
    int position = 0;
    EXPECT_EQ(edit.validator()->validate(digits, position), QValidator::Acceptable);
    EXPECT_EQ(edit.validator()->validate(letters, position), QValidator::Invalid);
}

} // namespace
} // namespace tavix::report
