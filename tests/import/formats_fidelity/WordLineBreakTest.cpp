// The Word importer against documents written by python-docx and by
// LibreOffice Writer: a line break inside a cell (<w:br/>) stays a line
// break in the imported value, as each writer's own reading has it.
#include "import/KVI2OLE.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/FormatSettings.h"

#include "support/RunProgram.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavix::importer::test {
namespace {

namespace db = tavix::db;

// A title row and two records; the first record's note holds a line break
// inside its one paragraph, the second two paragraphs.
constexpr const char* kWriteDocx = R"(
import sys, docx
d = docx.Document()
t = d.add_table(rows=3, cols=2)
t.cell(0, 0).text, t.cell(0, 1).text = 'Name', 'Note'
t.cell(1, 0).text = 'Anna M\u00fcller'
run = t.cell(1, 1).paragraphs[0].add_run('line one')
run.add_break()
run.add_text('line two')
t.cell(2, 0).text = 'Bob'
t.cell(2, 1).text = 'first'
t.cell(2, 1).add_paragraph('second')
d.save(sys.argv[1])
)";

// The same table as an HTML page, which LibreOffice Writer saves as .docx.
constexpr const char* kHtml =
        "<html><body><table><tr><td>Name</td><td>Note</td></tr>"
        "<tr><td>Anna M&uuml;ller</td><td>line one<br>line two</td></tr>"
        "<tr><td>Bob</td><td><p>first</p><p>second</p></td></tr></table></body></html>";

class FormatsFidelityWordLineBreak : public ::testing::Test {
protected:
    FormatsFidelityWordLineBreak() : formats_(tavix::sys::TFormatSettings::English()) {}

    std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }

    // The document imported by title into NAME and NOTE, each row's values.
    std::vector<std::vector<std::string>> Import(const std::string& file)
    {
        db::TCachedDataSet table;
        table.FieldDefs().Add("NAME", db::TFieldType::ftString, 60);
        table.FieldDefs().Add("NOTE", db::TFieldType::ftString, 60);
        table.SetPublishedTableName("DEST");
        table.CreateDataSet();
        TKVImportFromWord importer;
        importer.AnimatedStatus = false;
        importer.Options.Exclude(TKVIOption::soShowMessage);
        importer.RowFieldNames = 1;
        importer.RowFirst = 2;
        importer.SetMappings({"NAME=Name", "NOTE=Note"});
        importer.SetDataSet(&table);
        importer.SourceFileName = file;
        importer.Execute();
        EXPECT_EQ(importer.Statistic().Result, TKVIResult::irExecuted);
        EXPECT_EQ(importer.Statistic().TotalErrors, 0);
        std::vector<std::vector<std::string>> rows;
        for (table.First(); !table.Eof(); table.Next())
            rows.push_back({table.Fields()[0]->AsString(), table.Fields()[1]->AsString()});
        return rows;
    }

    tavix::sys::FormatSettingsGuard formats_;
    QTemporaryDir dir_;
};

// A line break is LF; paragraphs of one cell are kept apart by CR, as Word
// keeps them.
const std::vector<std::vector<std::string>> kExpected = {
        {"Anna M\xC3\xBCller", "line one\nline two"},
        {"Bob", "first\rsecond"},
};

TEST_F(FormatsFidelityWordLineBreak, PythonDocxLineBreakStaysALineBreak)
{
    const auto run = tavix::test::RunPython({"-c", kWriteDocx, Path("python.docx")});
    ASSERT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
    EXPECT_EQ(Import(Path("python.docx")), kExpected);
}

TEST_F(FormatsFidelityWordLineBreak, LibreOfficeWriterLineBreakStaysALineBreak)
{
    if (!tavix::test::ProgramAvailable("soffice"))
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: the document is written by its Writer";
    QFile page(dir_.filePath("writer.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(kHtml);
    page.close();
    const std::string profile = "-env:UserInstallation=file://" + Path("profile");
    const auto run = tavix::test::RunProgram(
            "soffice", {profile, "--headless", "--infilter=HTML (StarWriter)", "--convert-to",
                        "docx:MS Word 2007 XML", "--outdir", dir_.path().toStdString(), Path("writer.html")});
    ASSERT_TRUE(QFile::exists(dir_.filePath("writer.docx"))) << run.Output << run.ErrorOutput;
    EXPECT_EQ(Import(Path("writer.docx")), kExpected);
}

} // namespace
} // namespace tavix::importer::test
