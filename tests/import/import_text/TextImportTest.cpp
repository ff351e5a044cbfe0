// The text importer against python's csv: one table of files that
// tests/data/import/text_oracle.py writes with csv and codecs, each imported
// and compared with what csv reads from the same file.
#include "ImportTextSupport.h"

#include "import/KVI2TXT.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace tavix::importer::test {
namespace {

struct OracleCase {
    std::string title;
    std::string fixture;
    char delimiter;
    char qualifier;
    std::string separator;
    int rowFirst = 1;
    // The largest int, so the window has no upper end unless a case sets one.
    int rowLast = 2147483647;
    int rowFieldNames = 1;
    bool skipBlank = false;
    // Columns from the header line and automatic mapping, instead of F1=Field1...
    bool byHeader = false;
    // Number of destination fields F1, F2 and so on; it has no effect with byHeader, where the
    // header line decides.
    int width = 3;
};

const std::vector<OracleCase>& OracleCases()
{
    // The initializers are positional, so a new member belongs at the end of the struct or every
    // row here changes meaning. A numeric tail such as 3, 7, 1, true reads as first row 3, last
    // row 7, names row 1, blank lines dropped.
    static const std::vector<OracleCase> cases{
        {"CR LF, quoted separators, line breaks and doubled quotes", "crlf_quoted", ',', '"', "\r\n"},
        {"header line named columns mapped automatically", "crlf_quoted", ',', '"', "\r\n", 2, 2147483647, 1, false,
         true},
        {"LF records and semicolons", "lf_semicolon", ';', '"', "\n"},
        {"CR records", "cr_only", ',', '"', "\r"},
        {"a custom record separator", "custom_separator", ',', '"', "<EOR>"},
        {"a trailing delimiter gives an empty last field", "trailing_delimiter", ',', '"', "\r\n", 1, 2147483647, 1,
         false, false, 4},
        {"blank lines are records without soSkipEmptyRow", "blank_lines", ',', '"', "\r\n"},
        {"blank lines dropped but counted with soSkipEmptyRow", "blank_lines", ',', '"', "\r\n", 3, 7, 1, true},
        {"a row window", "crlf_quoted", ',', '"', "\r\n", 3, 5, 1},
        {"tabs and apostrophes", "tab_apostrophe", '\t', '\'', "\r\n"},
        {"a UTF-8 mark", "utf8_mark", ',', '"', "\r\n", 2, 2147483647, 1, false, true},
        {"a little-endian UTF-16 mark", "utf16le_mark", ',', '"', "\r\n", 2, 2147483647, 1, false, true},
        {"a big-endian UTF-16 mark", "utf16be_mark", ',', '"', "\r\n", 2, 2147483647, 1, false, true},
        {"a 0x1A tail", "eof_mark", ',', '"', "\r\n"},
        {"hostile values", "hostile", ',', '"', "\r\n"},
    };
    return cases;
}

void PrintTo(const OracleCase& c, std::ostream* out) { *out << c.title; }

class ImportTextOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(ImportTextOracle, ValuesAgreeWithPythonCsv)
{
    const OracleCase& c = GetParam();
    tavix::test::ScratchFolder folder;
    const std::string file = folder.File(c.fixture + ".csv");
    ASSERT_TRUE(tavix::test::RunPython({OracleScript("text_oracle.py"), "write", c.fixture, file}).Succeeded());
    // The script gets the same window, names row and blank-line switch as the importer below; the
    // two sets have to stay in step or the comparison means nothing.
    const QJsonObject expected =
        OracleJson({OracleScript("text_oracle.py"), "read", c.fixture, file, std::to_string(c.rowFirst),
                    std::to_string(c.rowLast), std::to_string(c.rowFieldNames), c.skipBlank ? "1" : "0"})
            .object();

    std::vector<std::string> names;
    if (c.byHeader)
        for (const QJsonValue& name : expected["header"].toArray())
            names.push_back(name.toString().toStdString());
    else
        for (int i = 1; i <= c.width; ++i)
            names.push_back("F" + std::to_string(i));
    auto table = StringTable(names);

    TKVImportFromText importer;
    Quiet(importer);
    importer.SetDataSet(table.get());
    importer.SourceFileName = file;
    importer.SetFieldDelimiterCustom(c.delimiter);
    importer.SetTextQualifierCustom(c.qualifier);
    importer.SetRecordSeparatorCustom(c.separator);
    importer.RowFirst = c.rowFirst;
    importer.RowLast = c.rowLast;
    importer.RowFieldNames = c.rowFieldNames;
    if (c.skipBlank)
        importer.Options.Include(TKVIOption::soSkipEmptyRow);
    // A destination F1 matches no column called Field1, so it needs an explicit mapping. With
    // byHeader the mappings stay empty, which is what makes the importer map by name.
    if (!c.byHeader)
        for (int i = 1; i <= c.width; ++i)
            importer.Mappings().push_back("F" + std::to_string(i) + "=Field" + std::to_string(i));
    importer.Execute();

    EXPECT_EQ(importer.Statistic().Result, TKVIResult::irExecuted);
    // Python's csv returns rows as long as their line, while the table has a fixed number of
    // fields. With three fields, {"a"} becomes {"a", "", ""}, and a longer row loses its surplus.
    const Rows wanted = Padded(JsonRows(expected["rows"].toArray()), names.size());
    // An empty expectation would let an import of nothing pass.
    ASSERT_FALSE(wanted.empty());
    EXPECT_EQ(ReadRows(*table), wanted);
}

INSTANTIATE_TEST_SUITE_P(ImportText, ImportTextOracle, ::testing::ValuesIn(OracleCases()),
                         [](const ::testing::TestParamInfo<OracleCase>& info) {
                             // The index keeps the names unique, as gtest requires: crlf_quoted
                             // serves three cases, which become 0_crlf_quoted, 1_crlf_quoted and
                             // 8_crlf_quoted. The titles can't be used, since test names allow no
                             // spaces or commas; PrintTo shows them instead.
                             std::string name = std::to_string(info.index) + "_" + info.param.fixture;
                             return name;
                         });

} // namespace
} // namespace tavix::importer::test
