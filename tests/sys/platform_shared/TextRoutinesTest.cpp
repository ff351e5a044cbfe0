// The shared string and file-name routines, as tables of cases.
#include "platform/sys/FileNames.h"
#include "platform/sys/TextRoutines.h"

#include <gtest/gtest.h>

using namespace tavix::sys;

// Compares string and path helpers with literal expected results. The quoting checks watch two
// outputs, because extraction returns the unquoted text and also moves its source view past what
// it consumed. Case conversion reaches letters beyond ASCII while text comparison folds ASCII
// only, so one cannot stand in for the other. The file-name checks run four path routines over one
// shared table, so their answers for the same path must agree.
TEST(PlatformSharedTextRoutines, Quoting)
{
    EXPECT_EQ(QuotedStr("O'Neil"), "'O''Neil'");
    EXPECT_EQ(QuotedStr(""), "''");
    // Both quotes are doubled to four, and the enclosing pair makes six.
    EXPECT_EQ(QuotedStr("''"), "''''''");
    EXPECT_EQ(AnsiQuotedStr("say \"hi\"", '"'), "\"say \"\"hi\"\"\"");

    // `rest` is what must remain unread: an unclosed quote consumes everything, while text that
    // does not start with a quote yields "" and stays whole.
    struct Case {
        const char* source;
        const char* text;
        const char* rest;
    } cases[] = {
        {"'a''b' tail", "a'b", " tail"},
        {"''", "", ""},
        {"'open", "open", ""},
        {"plain 'x'", "", "plain 'x'"},
        {"", "", ""},
        {"'x'''", "x'", ""},
    };
    for (const Case& c : cases) {
        std::string_view source = c.source;
        EXPECT_EQ(AnsiExtractQuotedStr(source, '\''), c.text) << c.source;
        EXPECT_EQ(source, c.rest) << c.source;
    }
    // What AnsiQuotedStr writes, AnsiExtractQuotedStr reads back.
    for (const char* text : {"", "a", "it's", "''x''", "\"q\""}) {
        const std::string quoted = AnsiQuotedStr(text, '"');
        std::string_view source = quoted;
        EXPECT_EQ(AnsiExtractQuotedStr(source, '"'), text);
        EXPECT_TRUE(source.empty());
    }
}

TEST(PlatformSharedTextRoutines, CaseAndComparison)
{
    // ß has no single-letter capital in this mapping and stays, while ÿ becomes Ÿ, which lies
    // outside Latin-1.
    EXPECT_EQ(AnsiUpperCase("straße ÿ é ж abc"), "STRAßE Ÿ É Ж ABC");
    EXPECT_EQ(AnsiLowerCase("ÀÉÎ ЖЁ ΣΑ ABC"), "àéî жё σα abc");
    // Bytes that are no UTF-8 pass unchanged.
    EXPECT_EQ(AnsiUpperCase("a\xFF" "b"), "A\xFF" "B");

    EXPECT_EQ(CompareText("abc", "ABC"), 0);
    EXPECT_LT(CompareText("abc", "abd"), 0);
    EXPECT_GT(CompareText("b", "A"), 0);
    EXPECT_LT(CompareText("ab", "abc"), 0);
    // Only ASCII letters fold: '_' (0x5F) sorts after 'A'..'Z' once 'a' is 'A'.
    EXPECT_LT(CompareText("a", "_"), 0);
    EXPECT_TRUE(SameText("Field_1", "FIELD_1"));
    EXPECT_FALSE(SameText("é", "É"));
    EXPECT_FALSE(SameText("a", "a "));
}

TEST(PlatformSharedTextRoutines, Trimming)
{
    EXPECT_EQ(Trim(" \t\r\n x y \x01"), "x y");
    EXPECT_EQ(TrimLeft("  x  "), "x  ");
    EXPECT_EQ(TrimRight("  x  "), "  x");
    EXPECT_EQ(Trim("   "), "");
    // A non-breaking space is no blank.
    EXPECT_EQ(Trim("\xC2\xA0x"), "\xC2\xA0x");
}

TEST(PlatformSharedTextRoutines, FileNames)
{
    // The extension starts at the last dot after the last slash, so the dot in "/a.b/noext" does
    // not count, and ".profile" is all extension and turns into ".csv".
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
        const char* ext;
        const char* csv;
    } cases[] = {
        {"/data/orders.db", "orders.db", "/data/", ".db", "/data/orders.csv"},
        {"orders.tar.gz", "orders.tar.gz", "", ".gz", "orders.tar.csv"},
        {"/a.b/noext", "noext", "/a.b/", "", "/a.b/noext.csv"},
        {"/data/", "", "/data/", "", "/data/.csv"},
        {".profile", ".profile", "", ".profile", ".csv"},
        {"", "", "", "", ".csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFileName(c.path), c.name);
        EXPECT_EQ(ExtractFilePath(c.path), c.folder);
        EXPECT_EQ(ExtractFileExt(c.path), c.ext);
        EXPECT_EQ(ChangeFileExt(c.path, ".csv"), c.csv);
    }
    EXPECT_EQ(ChangeFileExt("/x/report.kve", ""), "/x/report");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp/"), "/tmp/");
    // An empty folder becomes the root, not the current folder.
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
}
