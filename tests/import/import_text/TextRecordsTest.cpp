// Splitting, loading, columns, value lookup, fixed width, the clipboard and
// hostile text for the text importer; the cases are the edge cases of the
// importer's own rules (the csv oracle covers well-formed files).
#include "ImportTextSupport.h"

#include "import/KVI2TXT.h"
#include "platform/sys/Exception.h"
#include "support/ScratchFolder.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <sstream>

namespace tavix::importer::test {
namespace {

std::vector<std::string> Fields(const std::string& line, const std::string& delimiter = ",",
                                const std::string& qualifier = "\"")
{
    TTextFieldPositions positions;
    SplitTextRecord(nullptr, false, delimiter, qualifier, line, positions);
    std::vector<std::string> out;
    for (const TTextFieldPos& field : positions)
        out.push_back(TextFieldValue(line, field, qualifier));
    return out;
}

TEST(ImportTextSplit, DelimitedLines)
{
    struct Case {
        std::string line;
        std::vector<std::string> fields;
    };
    const std::vector<Case> cases{
        {"a,,b", {"a", "", "b"}},
        {"a,b,", {"a", "b", ""}},
        {"\"a,b\",c", {"a,b", "c"}},
        {"\"a\"\"b\",c", {"a\"b", "c"}},
        {"\"\",x", {"", "x"}},
        {",", {"", ""}},
        {"", {}},
        {"x", {"x"}},
        {"\"line\r\nbreak\",2", {"line\r\nbreak", "2"}},
        {"\"unterminated,still one", {"unterminated,still one"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fields(c.line), c.fields) << c.line;
    // A non-ASCII delimiter and qualifier are whole characters, never bytes
    // of other characters ("ç" shares its second byte with "§").
    EXPECT_EQ(Fields("ç§¤a§b¤§d", "§", "¤"), (std::vector<std::string>{"ç", "a§b", "d"}));
    EXPECT_EQ(TextSettingChar('\xA7', 1252), "§");
    EXPECT_EQ(TextSettingChar('\0', 1252), "");
}

TEST(ImportTextSplit, PositionsBeyondTwentyThousandCharacters)
{
    const std::string longField(25000, 'x');
    const std::string line = "a," + longField + ",\"" + longField + "\",z";
    TTextFieldPositions positions;
    SplitTextRecord(nullptr, false, ",", "\"", line, positions);
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[1].Start, 3);
    EXPECT_EQ(positions[1].End, 25002);
    EXPECT_EQ(TextFieldValue(line, positions[2], "\""), longField);
    EXPECT_EQ(TextFieldValue(line, positions[3], "\""), "z");
}

TEST(ImportTextSplit, FixedWidthFollowsDisplayWidths)
{
    auto table = StringTable({"A", "B", "C"}, 10);
    table->Fields()[0]->SetDisplayWidth(3);
    table->Fields()[1]->SetDisplayWidth(4);
    table->Fields()[2]->SetDisplayWidth(2);
    TTextFieldPositions positions;
    // No qualifier: each field is exactly its width.
    SplitTextRecord(table.get(), true, "", "", "abcdefghiXY", positions);
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_EQ(TextCharacters("abcdefghiXY", positions[0].Start, positions[0].End), "abc");
    EXPECT_EQ(TextCharacters("abcdefghiXY", positions[1].Start, positions[1].End), "defg");
    EXPECT_EQ(TextCharacters("abcdefghiXY", positions[2].Start, positions[2].End), "hi");
    // Widths count characters, not bytes.
    SplitTextRecord(table.get(), true, "", "", "äöüßéèxyzw", positions);
    EXPECT_EQ(TextCharacters("äöüßéèxyzw", positions[1].Start, positions[1].End), "ßéèx");
    // Without a dataset there is nothing to measure by.
    SplitTextRecord(nullptr, true, "", "", "abc", positions);
    EXPECT_TRUE(positions.empty());
}

TEST(ImportTextLoad, WindowHeaderMarksAndPreviewBound)
{
    auto load = [](const std::string& bytes, int first, int last, int header, bool preview = false,
                   int previewCount = -1, bool skipBlank = false) {
        std::istringstream stream(bytes);
        std::string headerText;
        std::vector<std::string> lines;
        LoadTextStream(preview, skipBlank, headerText, lines, stream, "\r\n", "\"", ",", first, last, previewCount,
                       header);
        lines.insert(lines.begin(), "[" + headerText + "]");
        return lines;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(load("h\r\na\r\nb\r\nc\r\n", 2, 3, 1), (V{"[h]", "a", "b"}));
    // The names row still gives the header when it lies outside the window.
    EXPECT_EQ(load("a\r\nb\r\nc\r\nh\r\n", 2, 3, 4), (V{"[h]", "b", "c"}));
    // Blank lines dropped but numbered.
    EXPECT_EQ(load("a\r\n  \r\nb\r\n\r\nc", 1, 4, 0, false, -1, true), (V{"[]", "a", "b"}));
    // A UTF-8 mark does not reach the first line; UTF-16 reaches it as text.
    EXPECT_EQ(load("\xEF\xBB\xBFh\xC3\xA9\r\nx", 1, 9, 1), (V{"[hé]", "hé", "x"}));
    EXPECT_EQ(load(std::string("\xFF\xFEh\0\xE9\0\r\0\n\0x\0!", 13), 1, 9, 1), (V{"[hé]", "hé", "x"}));
    EXPECT_EQ(load(std::string("\xFE\xFF\0h\0\xE9", 6), 1, 9, 0), (V{"[]", "hé"}));
    EXPECT_EQ(load("\xFF\xFE", 1, 9, 1), (V{"[]"}));
    // 8-bit text decodes from the code page (1252 here).
    EXPECT_EQ(load("caf\xE9\x1A\x1A", 1, 9, 0), (V{"[]", "café"}));
    // A preview reads at most 4096 bytes for each line it wants.
    std::string big;
    for (int i = 0; i < 100; ++i)
        big += std::string(3000, char('a' + i % 26)) + "\r\n";
    const V preview = load(big, 1, 100, 0, true, 2);
    ASSERT_EQ(preview.size(), 3u);
    EXPECT_EQ(preview[2], std::string(3000, 'b'));
    const V cut = load(std::string(10000, 'q'), 1, 100, 0, true, 1);
    EXPECT_EQ(cut, (V{"[]", std::string(4096, 'q')}));
}

TEST(ImportTextLoad, BadTextFailsCleanly)
{
    auto load = [](const std::string& bytes, int codePage = 1252) {
        std::istringstream stream(bytes);
        std::string header;
        std::vector<std::string> lines;
        LoadTextStream(false, false, header, lines, stream, "\r\n", "\"", ",", 1, 100, -1, 0, codePage);
        return lines;
    };
    EXPECT_THROW(load("\xEF\xBB\xBFok\r\nbad \xC3("), sys::EConvertError);
    EXPECT_THROW(load(std::string("\xFF\xFE\x00\xD8x\0", 6)), sys::EConvertError);
    EXPECT_THROW(load("abc\x81"), sys::EConvertError);
    try {
        load("\xEF\xBB\xBF" "abc\xFF");
        FAIL();
    } catch (const sys::EConvertError& error) {
        EXPECT_STREQ(error.what(), "The text is not valid UTF-8 at byte 7.");
    }
    // A qualifier left open holds the rest of the source as one record, up
    // to the limit; beyond it the source is refused, not read whole.
    std::istringstream open("1,\"never closed\r\n" + std::string(5000, 'z'));
    TTextSourceFormat format;
    format.Separator = "\r\n";
    format.Qualifier = "\"";
    TTextRecordReader reader(open, format, -1, 1024);
    std::string record;
    int number = 0;
    try {
        reader.Next(record, number);
        FAIL();
    } catch (const sys::Exception& error) {
        EXPECT_STREQ(error.what(), "Record 1 is longer than 1024 bytes; a text qualifier may be left open.");
    }
}

// An importer with the destination ORDERS (Field1..Field3 or named fields).
struct TextRun {
    std::unique_ptr<db::TCachedDataSet> table;
    TKVImportFromText importer;
    tavix::test::ScratchFolder folder;

    explicit TextRun(const std::vector<std::string>& names, const std::string& content)
    {
        table = StringTable(names);
        Quiet(importer);
        importer.SetDataSet(table.get());
        importer.SourceFileName = folder.Write("in.txt", content);
        importer.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
    }
};

TEST(ImportTextValues, LookupColumnsAndAutomaticMapping)
{
    {
        // Field7 on a line of five fields is empty; an unknown name is the
        // name itself (so Null); "Text" is the whole line, delimiter kept.
        TextRun run({"A", "B", "C"}, "1,2,3,4,5,\r\n");
        run.importer.SetMappings({"A=Field7", "B=Nothing", "C=Text"});
        run.importer.Execute();
        EXPECT_EQ(ReadRows(*run.table), (Rows{{"", "", "1,2,3,4,5,"}}));
    }
    {
        // RowFirst 1 without mappings: columns Field1..n captioned with the
        // display labels; only fields named like a column are mapped.
        TextRun run({"Field1", "X", "Field3"}, "a,b,c\r\n");
        run.importer.OnCreateStructure = [](TKVImportBaseComponent&, TKVIColumns& columns) {
            ASSERT_EQ(columns.Count(), 3);
            EXPECT_EQ(columns.Items(1).FieldName, "Field2");
            EXPECT_EQ(columns.Items(1).Caption, "X");
        };
        run.importer.Execute();
        EXPECT_EQ(ReadRows(*run.table), (Rows{{"a", "", "c"}}));
    }
    {
        // A header line names the columns; case does not matter; a
        // qualified name loses its qualifiers.
        TextRun run({"name", "ID"}, "ID,\"NAME\"\r\n7,Ann\r\n8,\"Bob \"\"B\"\"\"\r\n");
        run.importer.RowFirst = 2;
        run.importer.Execute();
        EXPECT_EQ(ReadRows(*run.table), (Rows{{"Ann", "7"}, {"Bob \"B\"", "8"}}));
        EXPECT_EQ(run.importer.Statistic().TotalCount, 2);
    }
    {
        // An empty file has no records.
        TextRun run({"A"}, "");
        run.importer.SetMappings({"A=Field1"});
        run.importer.Execute();
        EXPECT_EQ(run.importer.Statistic().TotalImported, 0);
        EXPECT_EQ(run.importer.Statistic().Result, TKVIResult::irExecuted);
    }
}

TEST(ImportTextValues, FixedWidthFiles)
{
    auto table = StringTable({"CODE", "NAME", "CITY"}, 20);
    table->Fields()[0]->SetDisplayWidth(4);
    table->Fields()[1]->SetDisplayWidth(6);
    table->Fields()[2]->SetDisplayWidth(5);
    tavix::test::ScratchFolder folder;
    TKVImportFromText importer;
    Quiet(importer);
    importer.SetDataSet(table.get());
    importer.Fixed = true;
    importer.SetFieldDelimiter(TKVIFieldDelimiter::fdNone);
    importer.SetTextQualifier(TKVITextQualifier::tqNone);
    importer.TrimSpaces = TKVITrimSpaces::tsTrimRight;
    importer.SourceFileName = folder.Write("fixed.txt", "CITYNAME  CODE \r\nOsloAnn   A1   \r\nRomeZo\xEB   B22  \r\n");
    // The header line names the columns by its slices (trimmed), each with a
    // "Text"a-b address starting after the previous end.
    importer.RowFirst = 2;
    std::vector<std::string> captions;
    importer.OnCreateStructure = [&](TKVImportBaseComponent&, TKVIColumns& columns) {
        for (int i = 0; i < columns.Count(); ++i)
            captions.push_back(columns.Items(i).FieldName + "@" + columns.Items(i).Caption);
    };
    importer.Execute();
    EXPECT_EQ(captions, (std::vector<std::string>{"CITY@Text1-4", "NAME@Text5-10", "CODE@Text11-15"}));
    EXPECT_EQ(ReadRows(*table), (Rows{{"A1", "Ann", "Oslo"}, {"B22", "Zoë", "Rome"}}));

    // "Field"n is the n-th fixed column; "Text"a-b any slice.
    table->EmptyDataSet();
    importer.RowFirst = 2;
    importer.SetMappings({"CODE=Field1", "NAME=Field2", "CITY=Text12-14"});
    importer.Execute();
    EXPECT_EQ(ReadRows(*table), (Rows{{"Oslo", "Ann", "1"}, {"Rome", "Zoë", "22"}}));
}

TEST(ImportTextValues, ClipboardIsReadOnceAtOpen)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    clipboard->setText(QString::fromUtf8("Пётр,1\r\n\"a,b\",2\r\n"));
    auto table = StringTable({"NAME", "N"});
    TKVImportFromClipboard importer;
    Quiet(importer);
    importer.SetDataSet(table.get());
    importer.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
    importer.SetMappings({"NAME=Field1", "N=Field2"});
    importer.OnAfterRecordEvent = [clipboard](TKVImportBaseComponent&, bool&) { clipboard->setText("changed,9"); };
    importer.Execute();
    EXPECT_EQ(ReadRows(*table), (Rows{{"Пётр", "1"}, {"a,b", "2"}}));
    // The next run reads the clipboard again.
    importer.Execute();
    EXPECT_EQ(ReadRows(*table).back(), (std::vector<std::string>{"changed", "9"}));
    // A clipboard import still needs a file name, as a text import does.
    importer.SourceFileName.clear();
    EXPECT_THROW(importer.Execute(), sys::Exception);
}

TEST(ImportTextValues, FailuresEndCleanly)
{
    auto table = StringTable({"COL"});
    TKVImportFromText importer;
    Quiet(importer);
    importer.SetDataSet(table.get());
    importer.SetMappings({"COL=Field1"});
    importer.SourceFileName.clear();
    try {
        importer.Execute();
        FAIL();
    } catch (const sys::Exception& error) {
        EXPECT_STREQ(error.what(), "Property SourceFileName wasn't specified.");
    }
    importer.SourceFileName = "/nonexistent/folder/in.csv";
    try {
        importer.Execute();
        FAIL();
    } catch (const sys::Exception& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Cannot open file \"/nonexistent/folder/in.csv\". ", 0), 0u);
    }
    EXPECT_EQ(importer.Statistic().Result, TKVIResult::irFailed);
    // A source whose bytes are no text of its code page fails at open.
    tavix::test::ScratchFolder folder;
    importer.SourceFileName = folder.Write("bad.csv", "ok\r\n\x81\x8D");
    EXPECT_THROW(importer.Execute(), sys::EConvertError);
    // A qualifier left open: the rest of the file is one record.
    importer.SourceFileName = folder.Write("open.csv", "a\r\n\"b\r\nc\r\n");
    importer.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
    importer.Execute();
    EXPECT_EQ(ReadRows(*table), (Rows{{"a"}, {"b\r\nc\r\n"}}));
    EXPECT_EQ(importer.GetFileFilter(),
              "Comma-delimited file (*.csv)|*.CSV|Text file (*.txt)|*.TXT|Data file (*.dat)|*.DAT|"
              "Text file (*.prn)|*.PRN|Tabular file (*.tab)|*.TAB|ASCII file (*.asc)|*.ASC|All files (*.*)|*.*");
    EXPECT_EQ(TKVImportFromText().SourceFileName, "KVImport.CSV");
}

} // namespace
} // namespace tavix::importer::test
