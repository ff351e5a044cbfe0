// The family's utilities and settings: entities against python3's
// html.unescape, Base64 against python3's base64, table names, code pages,
// the paired writers, Assign, TWideStrings and folders.
#include "PipelineSupport.h"

#include "import/KVIMIME.h"
#include "import/KVIUtils.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tavix::importer::test {
namespace {

// Runs python3 over the inputs (one per line, hex-encoded both ways) and
// answers its outputs.
std::vector<std::string> PythonMap(const std::string& expression, const std::vector<std::string>& inputs)
{
    // Hex keeps each input on one line even if it holds line breaks, tabs or bytes outside ASCII.
    std::string input;
    for (const std::string& s : inputs) {
        static const char* hex = "0123456789abcdef";
        for (unsigned char c : s)
            input += {hex[c >> 4], hex[c & 15]};
        input += "\n";
    }
    // The last piece of the split is dropped because each line ends in a newline; an empty input
    // still has its own line and gets an answer. The expression sees the input as bytes in s and
    // must give bytes, since hex() is called on its result.
    std::string script = "import sys, html, base64\n"
                         "for line in sys.stdin.read().split('\\n')[:-1]:\n"
                         "    s = bytes.fromhex(line)\n"
                         "    r = " + expression + "\n"
                         "    print(r.hex())\n";
    tavix::test::ProgramOptions options;
    options.Input = input;
    tavix::test::ProgramRun run = tavix::test::RunPython({"-c", script}, options);
    // A function that returns a value cannot use ASSERT_TRUE, so a failed run is reported here and
    // the callers compare the number of answers before indexing them.
    EXPECT_TRUE(run.Succeeded()) << run.ErrorOutput;
    std::vector<std::string> out;
    size_t start = 0;
    while (start < run.Output.size()) {
        size_t end = run.Output.find('\n', start);
        std::string line = run.Output.substr(start, end - start), bytes;
        // Takes two digits at a time and ignores a single character left over at the end of the
        // line.
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            bytes += char(std::stoi(line.substr(i, 2), nullptr, 16));
        out.push_back(bytes);
        start = end + 1;
    }
    return out;
}

TEST(ImportPipelineUtilities, EntitiesAgreeWithPython)
{
    // Includes entities without a semicolon, numbers in both bases, malformed references that stay
    // as they are, and doubly escaped text. Decoding must be a single pass: "&amp;lt;" becomes
    // "&lt;" and not "<".
    const std::vector<std::string> inputs{
        "a&lt;b&gt;c", "a&ltb&gt;c", "x&nbsp;y", "&amp;quot;", "&amp;lt;", "&deg;C", "&plusmn;1",
        "&copy; 2003", "T&trade;", "&brvbar;&para;", "&quot;q&quot; &apos;", "&#65;&#x42;&#x263A;&#X263a;",
        "&#9;&#10;&#13;&#009;&#xa;", "&#034;&#34;&#039;&#39;", "&unknown; & &; &#; &#x;", "&#128512;",
        "no entities at all", "&amp;amp;", "caf\xc3\xa9 &lt;",
    };
    std::vector<std::string> expected = PythonMap("html.unescape(s.decode()).encode()", inputs);
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        // DecodeHTMLEntities changes its argument in place, so it works on a copy and the input
        // remains for the failure message.
        std::string text = inputs[i];
        DecodeHTMLEntities(text);
        EXPECT_EQ(text, expected[i]) << inputs[i];
    }
}

TEST(ImportPipelineUtilities, LineBreakEntitiesAndInvalidCodes)
{
    // "&car;" gives a line feed and "&ret;" a carriage return. The semicolon may be missing, so
    // "&carx" is a line feed followed by x.
    std::string text = "a&car;b&ret;c&carx";
    DecodeHTMLEntities(text);
    EXPECT_EQ(text, "a\nb\rc\nx");
    // Zero, a surrogate and a number above 0x10FFFF are not valid characters; each becomes U+FFFD,
    // which is EF BF BD in UTF-8.
    text = "&#0;&#xD800;&#x110000;";
    DecodeHTMLEntities(text);
    EXPECT_EQ(text, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ImportPipelineUtilities, Base64AgreesWithPython)
{
    // Holds each byte value once, in order, to prove further down that the long sample covers them
    // all.
    std::string binary;
    for (int i = 0; i < 256; ++i)
        binary += char(i);
    // The long sample is broken up by a line break, a space and a tab, which the decoder has to
    // pass over. "QQ==" and "QUJDREU=" cover both lengths of padding.
    const std::vector<std::string> encoded{
        "QQ==", "QUJD", "QUJDRA==", "QUJDREU=", "",
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v\r\n"
        "MDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5f\n"
        " YGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6P\t"
        "kJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/"
        "wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v"
        "8PHy8/T19vf4+fr7/P3+/w==",
    };
    std::vector<std::string> expected = PythonMap("base64.b64decode(s)", encoded);
    ASSERT_EQ(expected.size(), encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i)
        EXPECT_EQ(Base64Decode(encoded[i]), expected[i]) << encoded[i];
    EXPECT_EQ(expected.back(), binary);
    // Without padding only whole groups of four count: "QQ" gives nothing, and "QUJDRA" gives the
    // ABC of "QUJD" and drops the rest.
    EXPECT_EQ(Base64Decode("QQ"), "");
    EXPECT_EQ(Base64Decode("QUJDRA"), "ABC");
    try {
        // Tested apart from Python, whose b64decode by default skips foreign characters instead of
        // raising. The position in the message counts from 1, so index 2 is reported as 3.
        Base64Decode("QU!D");
        ADD_FAILURE() << "accepted a foreign character";
    } catch (const sys::EConvertError& e) {
        EXPECT_EQ(e.Message(), "Invalid Base64 character \"!\" at position 3.");
    }
}

TEST(ImportPipelineUtilities, TableNameOfADataSet)
{
    db::TCachedDataSet dataSet;
    EXPECT_EQ(DataSetTableName(nullptr), "");
    EXPECT_EQ(DataSetTableName(&dataSet), "");
    // The table name is the word after FROM, without its extension.
    dataSet.SetPublishedSQL("SELECT * FROM customer.db WHERE x = 1");
    EXPECT_EQ(DataSetTableName(&dataSet), "customer");
    dataSet.SetPublishedSQL("select a\r\nfrom Orders\r\nwhere b");
    EXPECT_EQ(DataSetTableName(&dataSet), "Orders");
    // WHERE ends the name only as a word of its own; inside "tWHERE" it is part of the name.
    dataSet.SetPublishedSQL("SELECT * FROM tWHERE a");
    EXPECT_EQ(DataSetTableName(&dataSet), "tWHERE");
    // A published table name goes before the one in the SQL text, and it loses its extension too.
    dataSet.SetPublishedTableName("orders.dbf");
    EXPECT_EQ(DataSetTableName(&dataSet), "orders");
    TTestImporter importer;
    importer.SetDataSet(&dataSet);
    EXPECT_EQ(importer.GetTableName(), "orders");
    // The importer's own TableName wins over whatever the dataset answers.
    importer.TableName = "Other";
    EXPECT_EQ(importer.GetTableName(), "Other");
}

TEST(ImportPipelineUtilities, CodePageOfAnEightBitSource)
{
    // A second argument other than 0 is used as it stands. With 0 the character set decides: the
    // fourth argument for MS-DOS, the third for Windows.
    EXPECT_EQ(ConvertCharSet(TKVICharacterSet::csiASCII_MSDOS, 866, 1252, 437), 866);
    EXPECT_EQ(ConvertCharSet(TKVICharacterSet::csiASCII_MSDOS, 0, 1252, 437), 437);
    EXPECT_EQ(ConvertCharSet(TKVICharacterSet::csiANSI_WINDOWS, 0, 1251, 866), 1251);
    TTestImporter importer;
    EXPECT_EQ(importer.SourceCodePage(), 1252);
    importer.CharacterSet = TKVICharacterSet::csiASCII_MSDOS;
    EXPECT_EQ(importer.SourceCodePage(), 437);
    // Byte 0x82 is an e with an acute accent in code page 437, so this would fail if the importer
    // still answered 1252.
    EXPECT_EQ(sys::CodePageToUtf8("\x82", importer.SourceCodePage()), "\xC3\xA9");
}

TEST(ImportPipelineUtilities, DefaultsAndPairedWriters)
{
    TTestImporter importer;
    EXPECT_EQ(importer.SourceFileName, "KVImport.KVI");
    // 59 is 111011 in binary: of the six lowest options all but the third are on.
    EXPECT_EQ(DefaultKVIOptions().Bits(), 59u);
    EXPECT_EQ(importer.CommitCount, 300);
    EXPECT_EQ(importer.RecordSeparatorCustom(), "\r\n");
    EXPECT_EQ(importer.GetFileFilter(), "All files (*.*)|*.*");
    EXPECT_EQ(AllImportFormats().Bits(), (1u << 17) - 1);
    EXPECT_EQ(DefaultExtOfTableType(TTableTypeImport::teSPSS), ".SAV");
    EXPECT_EQ(DefaultExtOfTableType(TTableTypeImport::teADT), ".ADT");
    EXPECT_EQ(DefaultExtOfTableType(TTableTypeImport::teTarn), ".DAT");
    EXPECT_EQ(DefaultExtOfTableType(TTableTypeImport::teClarion), ".DAT");
    for (auto none : {TTableTypeImport::teWord, TTableTypeImport::teADO, TTableTypeImport::teClipboard,
                      TTableTypeImport::teWAB})
        EXPECT_EQ(DefaultExtOfTableType(none), "");

    // Each setting exists as a named kind and as custom text, and writing one updates the other. A
    // character with a kind of its own selects that kind, and others select fdCustom.
    importer.SetFieldDelimiterCustom(';');
    EXPECT_EQ(importer.FieldDelimiter(), TKVIFieldDelimiter::fdSemicolon);
    importer.SetFieldDelimiterCustom('|');
    EXPECT_EQ(importer.FieldDelimiter(), TKVIFieldDelimiter::fdCustom);
    // Choosing fdCustom brings no character of its own, so the '|' written before stays.
    importer.SetFieldDelimiter(TKVIFieldDelimiter::fdCustom);
    EXPECT_EQ(importer.FieldDelimiterCustom(), '|');
    importer.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
    EXPECT_EQ(importer.FieldDelimiterCustom(), ',');
    importer.SetRecordSeparatorCustom("\n");
    EXPECT_EQ(importer.RecordSeparator(), TKVIRecordSeparator::rsLF);
    importer.SetRecordSeparatorCustom("||");
    EXPECT_EQ(importer.RecordSeparator(), TKVIRecordSeparator::rsCustom);
    importer.SetTextQualifierCustom('\'');
    EXPECT_EQ(importer.TextQualifier(), TKVITextQualifier::tqApos);
    importer.SetTextQualifier(TKVITextQualifier::tqNone);
    EXPECT_EQ(importer.TextQualifierCustom(), '\0');
}

TEST(ImportPipelineUtilities, AssignCopiesTheSharedSettingsOnly)
{
    auto orders = MakeOrders();
    TTestImporter source, target;
    source.SetDataSet(orders.get());
    source.SetMappings({"ID=A"});
    source.DatasetKeys = "ID";
    source.Mode = TImportMode::imAppendUpdate;
    source.SetFieldDelimiterCustom(';');
    source.CommitCount = 9;
    // This and TableName are given values other than the defaults, so the checks on the target can
    // tell that Assign leaves them out.
    source.AbortOnProblem = false;
    source.TableName = "T";
    source.Parameters().Add().SetName("P");
    source.LoadCondition().SkipIf = "X";
    source.DataFormats().BooleanTrue = "Oui";
    source.OnBeforeExecute = [](TKVImportBaseComponent&) {};
    source.OnBeforeUpdate = [](TKVImportBaseComponent&) {};
    target.Assign(source);
    EXPECT_EQ(target.DataSet(), orders.get());
    EXPECT_EQ(target.Mappings(), std::vector<std::string>{"ID=A"});
    EXPECT_EQ(target.DatasetKeys, "ID");
    EXPECT_EQ(target.Mode, TImportMode::imAppendUpdate);
    EXPECT_EQ(target.FieldDelimiter(), TKVIFieldDelimiter::fdSemicolon);
    EXPECT_EQ(target.CommitCount, 9);
    EXPECT_TRUE(target.AbortOnProblem);
    EXPECT_EQ(target.TableName, "");
    ASSERT_EQ(target.Parameters().Count(), 1);
    EXPECT_EQ(target.Parameters().Items(0).Name(), "P");
    EXPECT_EQ(target.LoadCondition().SkipIf, "X");
    EXPECT_EQ(target.DataFormats().BooleanTrue, "Oui");
    // Events are split: OnBeforeUpdate is carried over and OnBeforeExecute is not, although both
    // were set on the source.
    EXPECT_FALSE(target.OnBeforeExecute);
    EXPECT_TRUE(target.OnBeforeUpdate);
}

TEST(ImportPipelineUtilities, DestroyedDataSetClearsTheReference)
{
    TTestImporter importer;
    {
        // The inner scope destroys the dataset while the importer lives on, so the importer has to
        // drop its pointer by itself.
        auto orders = MakeOrders();
        importer.SetDataSet(orders.get());
        EXPECT_EQ(importer.DataSet(), orders.get());
    }
    EXPECT_EQ(importer.DataSet(), nullptr);
}

TEST(ImportPipelineUtilities, WideStrings)
{
    TWideStrings list;
    EXPECT_EQ(list.Add("a"), 0);
    // Put at an index equal to the count appends, so index 1 is valid while the list holds one
    // string.
    list.Put(1, QString::fromUtf8("\xC3\xA9"));
    list.Set(0, "b", 7);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0), "b");
    EXPECT_EQ(list.GetObject(0), 7);
    EXPECT_EQ(list.Get(1), QString(QChar(0xE9)));
    // Reading outside the list is allowed and gives an empty string or 0, while the writing calls
    // below raise.
    EXPECT_EQ(list.Get(5), "");
    EXPECT_EQ(list.GetObject(-1), 0);
    // The list holds two strings here. Put refuses 3, one past the place where it would append,
    // and PutObject refuses even 2, as it never appends.
    for (auto bad : std::vector<std::function<void()>>{[&] { list.Put(3, "x"); }, [&] { list.PutObject(2, 1); },
                                                        [&] { list.Delete(-1); }}) {
        try {
            bad();
            ADD_FAILURE() << "accepted an index outside the list";
        } catch (const sys::Exception& e) {
            EXPECT_EQ(e.Message(), "WideStrings index out of bounds");
        }
    }
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(ImportPipelineUtilities, Folders)
{
    tavix::test::ScratchFolder scratch;
    // An empty path and the root count as already there, so both succeed with nothing to create.
    EXPECT_TRUE(ForceDirectories(""));
    EXPECT_TRUE(ForceDirectories("/"));
    // Creates all three levels in one call and accepts the trailing slash.
    EXPECT_TRUE(ForceDirectories(scratch.File("a/b/c/")));
    EXPECT_TRUE(DirectoryExists(scratch.File("a/b/c")));
    EXPECT_FALSE(DirectoryExists(scratch.File("a/b/c/d")));
    EXPECT_EQ(ExcludeTrailingDelimiter("/x/y/"), "/x/y");
    EXPECT_EQ(ReplaceChar("a.b.c", '.', '/'), "a/b/c");
}

} // namespace
} // namespace tavix::importer::test
