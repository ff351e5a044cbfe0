// A prepared report through the page exporters (one output and separate
// files, page selections) and through the PDF printer, read back by poppler.
#include "EngineFixture.h"

#include "report/QtPrinterDevice.h"
#include "report/report_docexport/DocTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace tavix::report {
namespace {

using testing::TestReport;

// A non-void function cannot use ASSERT, so a file that does not open is reported and the test
// goes on with empty text. Latin-1 gives one character for each byte, so counting line ends works
// on any content.
QString ReadText(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromLatin1(file.readAll());
}

class ReportEngineExportTest : public ::testing::Test {
protected:
    FakePrinterDevice printer;
    CurrentPrinter current{printer};
    QTemporaryDir dir;
};

TEST_F(ReportEngineExportTest, TextExportOfSelectionHasNoGap)
{
    TestReport report(3, 1);
    report.Prepare();
    const QString both = dir.filePath("both.txt"), gap = dir.filePath("gap.txt");
    // Both selections hold two pages, counted from 1; only the second leaves out a page in
    // between.
    report.Export(both, false, "TKVRExportToText", QStringList{"1", "2"});
    report.Export(gap, false, "TKVRExportToText", QStringList{"1", "3"});
    const QString first = ReadText(both), second = ReadText(gap);
    EXPECT_TRUE(first.contains("Page 2 bar 0"));
    EXPECT_TRUE(second.contains("Page 1 bar 0"));
    EXPECT_TRUE(second.contains("Page 3 bar 0"));
    EXPECT_FALSE(second.contains("Page 2 bar 0"));
    // Pages 1 and 3 take the room of two pages, as pages 1 and 2 do.
    EXPECT_EQ(second.count('\n'), first.count('\n'));
    EXPECT_LT(second.indexOf("Page 3"), second.size());
}

TEST_F(ReportEngineExportTest, SeparateFilesAndUnknownExporter)
{
    TestReport report(2, 2);
    report.Prepare();
    // The folder name has a dot of its own, so the sheet numbers would land in the wrong place if
    // the path were cut at its first dot.
    ASSERT_TRUE(QDir(dir.path()).mkdir("a.b"));
    report.Export(dir.filePath("a.b/rep.csv"), true, "TKVRExportToCSV");
    for (const char* name : {"a.b/rep0_0.csv", "a.b/rep0_1.csv", "a.b/rep1_0.csv", "a.b/rep1_1.csv"})
        EXPECT_TRUE(QFile::exists(dir.filePath(name))) << name;
    // File names count pages and bars from 0, the drawn text counts pages from 1: rep1_1 holds
    // "Page 2 bar 1".
    EXPECT_TRUE(ReadText(dir.filePath("a.b/rep1_1.csv")).contains("Page 2 bar 1"));
    EXPECT_THROW(report.Export(dir.filePath("x"), false, "NoSuchExporter"), sys::Exception);
    // No ordinary file can be created under /proc, not even by root, so this fails in the same way
    // for every user.
    EXPECT_THROW(report.Export("/proc/rep.txt", false, "TKVRExportToText"), sys::Exception);
}

TEST_F(ReportEngineExportTest, EmptyReportExportsNoSheet)
{
    TestReport report(0, 0);
    report.Prepare();
    const QString file = dir.filePath("empty.txt");
    // The output file is created even without a sheet; ReadText would report a failure if it could
    // not be opened.
    report.Export(file, false, "TKVRExportToText");
    EXPECT_EQ(ReadText(file).trimmed(), "");
}

TEST(ReportEnginePdfTest, PdfPrinterHoldsEverySheet)
{
    QTemporaryDir dir;
    TQtPrinterDevice device(false);
    const QString pdf = dir.filePath("out.pdf");
    // The output file has to be named before the device starts a job.
    device.SetPdfOutputFile(pdf);
    CurrentPrinter current(device);
    TestReport report(3, 2);
    report.Prepare();
    ASSERT_TRUE(report.Print({"1", "3"}));
    const QString info = testing::Tool("pdfinfo", {pdf});
    // Two chosen pages with two bars each make 4 PDF pages. The line end in the pattern keeps a
    // count such as 40 from matching.
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+4\\n"))) << info.toStdString();
    const QString text = testing::Tool("pdftotext", {pdf, "-"});
    for (const char* sheet : {"Page 1 bar 0", "Page 1 bar 1", "Page 3 bar 0", "Page 3 bar 1"})
        EXPECT_TRUE(text.contains(sheet)) << sheet;
    // This covers both bars of the page that was left out.
    EXPECT_FALSE(text.contains("Page 2"));
}

} // namespace
} // namespace tavix::report
