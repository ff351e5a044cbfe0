// String and path routines of the engine as tables of cases.
#include "isam/base/PathUtils.h"
#include "isam/base/StringUtils.h"

#include <gtest/gtest.h>

using namespace tarn;

// Checks the string and path helpers on small literal inputs. Positions count from 1, and 0 means
// not found. Some helpers return a new string, while others change their argument or fill an
// output parameter, so several cases reuse a variable to show that old content is replaced. The
// path cases accept both slash kinds and treat extensions without regard to case.
TEST(TarnBaseOsStrings, SearchCopyAndReplace)
{
    EXPECT_EQ(LeftCopy("abcdef", 2), "ab");
    EXPECT_EQ(RightCopy("abcdef", 2), "ef");
    EXPECT_EQ(RightCopy("ab", 5), "ab");
    EXPECT_EQ(LastPos("ab", "xabyab"), 5u);
    EXPECT_EQ(LastPos("q", "xab"), 0u);
    EXPECT_EQ(TextPos("ab", "xabyab"), 2u);
    EXPECT_EQ(TextPos("", "x"), 0u);
    EXPECT_EQ(PadLeftWith("7", 3, '0'), "007");
    // Padding only adds: a text already longer than the width is not cut.
    EXPECT_EQ(PadLeftWith("1234", 3, '0'), "1234");
    EXPECT_EQ(CountOccurrences("aa", "aaaaa"), 2u); // non-overlapping
    // The predicted length must agree with ReplaceAll below: two matches turn 5 characters into 5
    // - 2 * 2 + 2 * 1 = 3, as in "bba".
    EXPECT_EQ(ReplacedLength("aa", "b", "aaaaa"), 3u);
    std::string out;
    ReplaceAll("aa", "b", "aaaaa", out);
    EXPECT_EQ(out, "bba");
    ReplaceAll("x", "x", "axb", out);
    EXPECT_EQ(out, "axb");
    ReplaceAll("a", "aa", "aba", out); // the new text is not searched again
    EXPECT_EQ(out, "aabaa");
    EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
}

TEST(TarnBaseOsStrings, TrimSplitAndQuotes)
{
    std::string s = "xxaxbxx";
    TrimChar(s, 'x');
    EXPECT_EQ(s, "axb");
    s = "xxa";
    TrimLeadingChar(s, 'x');
    EXPECT_EQ(s, "a");
    s = "axx";
    TrimTrailingChar(s, 'x');
    EXPECT_EQ(s, "a");
    s = "xxx";
    TrimChar(s, 'x');
    EXPECT_EQ(s, "");

    std::string text = "one,two,three";
    EXPECT_EQ(CutAtSeparator(text, ","), "one");
    EXPECT_EQ(text, "two,three");
    // With no separator left the whole text is returned and the source becomes empty, so a loop
    // that cuts until the text is empty comes to an end.
    text = "last";
    EXPECT_EQ(CutAtSeparator(text, ","), "last");
    EXPECT_EQ(text, "");

    std::vector<std::string> parts = {"stale"};
    // Earlier contents of the list are dropped, and two blanks in a row give an empty part between
    // them.
    SplitAtBlanks("a  b c", parts);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "", "b", "c"}));

    struct Case { char quote; const char* in; const char* out; };
    // The quote character decides which doubled quotes are halved: a single or double quote
    // affects its own kind, "[" affects both. Pairs are taken once from the left, so three quotes
    // give one for the pair plus the one left over.
    const Case quotes[] = {
        {'\'', "it''s", "it's"},        {'\'', "say \"\"hi\"\"", "say \"\"hi\"\""},
        {'"', "say \"\"hi\"\"", "say \"hi\""}, {'[', "it''s \"\"x\"\"", "it's \"x\""},
        {'\'', "''''", "''"},           {'\'', "'''", "''"},
    };
    for (const Case& c : quotes) {
        std::string value = c.in;
        UndoubleQuotes(c.quote, value);
        EXPECT_EQ(value, c.out) << c.in;
    }
}

TEST(TarnBaseOsStrings, NameCharactersAndLists)
{
    EXPECT_TRUE(IsIdentStartChar('_'));
    EXPECT_TRUE(IsIdentStartChar(0xE9));
    // 0xFF is refused although it is a letter in Windows-1252, so not every accented letter may
    // start a name.
    EXPECT_FALSE(IsIdentStartChar(0xFF));
    EXPECT_FALSE(IsIdentStartChar('1'));
    EXPECT_TRUE(IsIdentChar('1'));
    EXPECT_TRUE(IsIdentExtraChar('$'));
    EXPECT_FALSE(IsIdentExtraChar('#'));
    const std::vector<std::string> a = {"Alpha", "beta"}, b = {"ALPHA", "Beta"}, c = {"alpha"};
    EXPECT_TRUE(StringListsEqual(0, 0, &a, &b));
    // The lists must have the same length; a matching first entry is not enough.
    EXPECT_FALSE(StringListsEqual(0, 0, &a, &c));
    // A missing list differs from a present one, but two missing lists are equal.
    EXPECT_FALSE(StringListsEqual(0, 0, &a, nullptr));
    EXPECT_TRUE(StringListsEqual(0, 0, nullptr, nullptr));
}

TEST(TarnBaseOsPaths, PathRoutines)
{
    EXPECT_EQ(EnsureTrailingBackslash("  C:\\data "), "C:\\data\\");
    EXPECT_EQ(EnsureTrailingBackslash("C:\\data\\"), "C:\\data\\");
    EXPECT_EQ(EnsureTrailingBackslash("/srv/data/"), "/srv/data/");
    // An empty path stays empty; a lone backslash would turn it into the root folder.
    EXPECT_EQ(EnsureTrailingBackslash(""), "");
    // The singular forms remove one backslash at most, the plural forms remove the whole run.
    EXPECT_EQ(StripTrailingBackslash(" a\\\\ "), "a\\");
    EXPECT_EQ(StripLeadingBackslash("\\\\a"), "\\a");
    EXPECT_EQ(StripTrailingBackslashes("a\\\\"), "a");
    EXPECT_EQ(StripLeadingBackslashes("\\\\a"), "a");
    EXPECT_EQ(StripBackslashes(" \\a\\b\\ "), "a\\b");
    EXPECT_EQ(SlashesToBackslashes("/srv/data/x.dat"), "\\srv\\data\\x.dat");
    // An empty name counts as having a path, so a false result also means that the name is not
    // empty.
    EXPECT_TRUE(NameHasPath(""));
    EXPECT_TRUE(NameHasPath("C:x"));
    EXPECT_TRUE(NameHasPath("a\\b"));
    EXPECT_TRUE(NameHasPath("a/b"));
    EXPECT_FALSE(NameHasPath("CUSTOMER"));

    struct Case { const char* name; const char* ext; const char* stripped; };
    // An empty extension strips whatever follows the last dot, so "x.tar.gz" gives "x.tar". A dot
    // in a folder name does not count, and a given extension is removed only if it matches.
    const Case strips[] = {
        {"CUST.DAT", "", "CUST"},         {"CUST.DAT", ".dat", "CUST"},  {"CUST.DAT", ".IDX", "CUST.DAT"},
        {"a.b\\CUST", "", "a.b\\CUST"},   {"dir.x/CUST", "", "dir.x/CUST"}, {"CUST", ".DAT", "CUST"},
        {"x.tar.gz", "", "x.tar"},
    };
    for (const Case& c : strips)
        EXPECT_EQ(StripFileExtension(c.name, c.ext), c.stripped) << c.name << " " << c.ext;
    EXPECT_EQ(ReplaceFileExtension(" C:\\d\\CUST.dat ", ".DAT", ".DBK"), "C:\\d\\CUST.DBK");
    EXPECT_EQ(ReplaceFileExtension("C:\\d\\CUST", ".DAT", ".IDX"), "C:\\d\\CUST.IDX");
    // The name ends in something other than the old extension, so that ending is kept and the new
    // one is appended.
    EXPECT_EQ(ReplaceFileExtension("C:\\d\\CUST.IDX", ".DAT", ".BLB"), "C:\\d\\CUST.IDX.BLB");
    EXPECT_EQ(TableNameFromFileName("C:\\data\\Cust.Dat", ".DAT"), "Cust");
    EXPECT_EQ(TableNameFromFileName("/srv/data/Cust.dat", ".DAT"), "Cust");
    // Only the given extension is taken off; another one stays part of the table name.
    EXPECT_EQ(TableNameFromFileName("Cust.idx", ".DAT"), "Cust.idx");
    // Results are short strings.
    EXPECT_EQ(EnsureTrailingBackslash(std::string(300, 'a')).size(), 255u);
}
