// The markup helpers alone: XML names, comment texts and the code-page
// encoder with its character references, checked case by case.
#include "export/MarkupText.h"

#include <gtest/gtest.h>

namespace tavix::exporter::test {

namespace {

TEST(ExportMarkupText, XmlNamesCommentsAndReferences)
{
    // Each character not allowed in a name becomes one underscore, so the space and "(%)" give
    // four. A first character allowed only later, such as a digit or a dash, is kept behind an
    // added underscore. The two bytes of × count as one character.
    const std::pair<const char*, const char*> names[] = {
        {"Unit Price (%)", "Unit_Price____"}, {"2024/Q1", "_2024_Q1"}, {"", "_"},
        {"a:b", "a_b"},                       {"-x", "_-x"},           {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"a\xC3\x97" "b", "a_b"},             {"x\xFFy", "x_y"},       {"ok_1.2-3", "ok_1.2-3"},
    };
    for (const auto& [text, name] : names)
        EXPECT_EQ(ValidXMLName(text), name) << text;
    // XML forbids two dashes in a row inside a comment, and a final dash would run into the
    // closing mark.
    const std::pair<const char*, const char*> comments[] = {
        {"a--b", "a- -b"}, {"---", "- - - "}, {"x-", "x- "}, {"plain", "plain"}, {"", ""},
    };
    for (const auto& [text, comment] : comments)
        EXPECT_EQ(CommentText(text), comment) << text;
    TKVEMarkupEncoder encoder(1252);
    EXPECT_EQ(encoder.Encode("\xC3\xA9\xE2\x82\xAC"), "\xE9\x80");
    EXPECT_EQ(encoder.Encode("a\xE6\x97\xA5" "b\xF0\x9F\x98\x80"), "a&#26085;b&#128512;");
    // A stray byte and a cut-off sequence each give U+FFFD, 65533.
    EXPECT_EQ(encoder.Encode("x\xFF\xC3"), "x&#65533;&#65533;") << "bytes that are no UTF-8";
    EXPECT_EQ(CharsetName(1251), "windows-1251");
    EXPECT_EQ(CharsetName(932), "Shift_JIS");
}

} // namespace

} // namespace tavix::exporter::test
