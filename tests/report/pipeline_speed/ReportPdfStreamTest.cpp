// The PDF exporter writes each report page as soon as its sheets are read.
// Its file is the one the exporter makes when it holds the whole document
// and orders all of it at once (as it did before it streamed): the sheets
// fed page by page and the same sheets fed as one batch give the same
// bytes, for the table report over several pages and bars and for sheets
// with pictures; the report's own export reads back the same, and qpdf
// finds the files sound.
#include "../report_docexport/DocTestSupport.h"
#include "../report_table/TableFixture.h"
#include "report/PdfExport.h"

#include <QRegularExpression>

namespace tavix::report::testing {
namespace {

const QDateTime kWhen(QDate(2024, 5, 3), QTime(10, 20, 30));

using TPages = std::vector<std::vector<emf::TMetafile>>;

std::unique_ptr<TKVRExportToPDF> Exporter(TKVRECompression compression)
{
    auto exporter = std::make_unique<TKVRExportToPDF>();
    exporter->Compression = compression;
    exporter->Now = [] { return kWhen; };
    return exporter;
}

// Every sheet read before anything is written: one NewPage, then each
// sheet's records at its place on the output surface.
void WholeDocument(TKVRExport& exporter, const TPages& pages, const std::string& fileName)
{
    const int bars = int(pages.front().size());
    const int width = pages.front().front().Width(), height = pages.front().front().Height();
    exporter.PageWidth = width;
    exporter.PageHeight = height;
    exporter.OutputWidth = bars * width;
    exporter.OutputHeight = int(pages.size()) * height;
    exporter.StartExport();
    exporter.NewPage(0, 0);
    for (int page = 0; page < int(pages.size()); ++page)
        for (int bar = 0; bar < bars; ++bar) {
            exporter.OffsetX = bar * width;
            exporter.OffsetY = page * height;
            const emf::TMetafile& sheet = pages[std::size_t(page)][std::size_t(bar)];
            const emf::TMetafileReader reader(sheet.Bytes());
            for (const emf::TMetafileRecord& record : reader.Records())
                exporter.ProcessRecord(record);
        }
    exporter.Save(fileName);
    exporter.EndExport();
}

class PipelineSpeedReportPdf : public TableFixture {
protected:
    QString Path(const char* name) const { return folder_.filePath(QString::fromLatin1(name)); }

    // The sheets page by page and as one batch: the same file.
    void ExpectStreamedAsWhole(const TPages& pages, int pageCount)
    {
        for (const TKVRECompression compression : {TKVRECompression::seNone, TKVRECompression::seFlate}) {
            SCOPED_TRACE(int(compression));
            RunExport(Exporter(compression), pages, Path("streamed.pdf").toStdString(), false);
            auto whole = Exporter(compression);
            WholeDocument(*whole, pages, Path("whole.pdf").toStdString());
            const QByteArray streamed = FileBytes(Path("streamed.pdf"));
            EXPECT_EQ(streamed, FileBytes(Path("whole.pdf")));
            Tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), Path("streamed.pdf")});
            const QString info = Tool(QStringLiteral("pdfinfo"), {Path("streamed.pdf")});
            EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pageCount))))
                << info.toStdString();
        }
    }

    TPages ReportSheets() const
    {
        TPages pages(std::size_t(report_->PageCount()));
        for (int page = 0; page < report_->PageCount(); ++page)
            for (int bar = 0; bar < report_->BarCount(); ++bar)
                pages[std::size_t(page)].push_back(report_->FindPage(page, bar)->Metafile());
        return pages;
    }

    QTemporaryDir folder_;
};

TEST_F(PipelineSpeedReportPdf, TheTableReportPageByPageIsTheWholeDocument)
{
    Page(500, 160);
    Widths(150);
    report_->Prepare();
    ASSERT_GE(report_->PageCount(), 3);
    ASSERT_GE(report_->BarCount(), 2);
    ExpectStreamedAsWhole(ReportSheets(), report_->PageCount());

    // The report's own export writes that document too (its creation
    // date aside), every page's texts in place.
    report_->Export(Path("report.pdf"), false, QStringLiteral("TKVRExportToPDF"));
    RunExport(Exporter(TKVRECompression::seNone), ReportSheets(), Path("streamed.pdf").toStdString(), false);
    const QRegularExpression date(QStringLiteral("/CreationDate \\(D:\\d+\\)"));
    const QString fromReport = QString::fromLatin1(FileBytes(Path("report.pdf"))).replace(date, QString());
    const QString fromSheets = QString::fromLatin1(FileBytes(Path("streamed.pdf"))).replace(date, QString());
    EXPECT_EQ(fromReport, fromSheets);
    const QString text = Tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), Path("report.pdf"),
                                                            QStringLiteral("-")});
    for (const TSale& sale : Sales())
        EXPECT_TRUE(text.contains(QString::fromLatin1(sale.Name))) << sale.Name;
    EXPECT_EQ(text.count(QLatin1Char('\f')), report_->PageCount());
}

TEST_F(PipelineSpeedReportPdf, PicturesOnSeveralPagesArePagedAsTheWholeDocument)
{
    TPages pages;
    for (int page = 0; page < 3; ++page) {
        std::vector<emf::TMetafile> bars;
        for (int bar = 0; bar < 2; ++bar)
            bars.push_back(DrawnSheet([&](emf::TMetafileCanvas& c) {
                // A line and a picture ahead of the page's first text.
                c.MoveTo(5, 5);
                c.LineTo(300, 5);
                QImage picture(4, 3, QImage::Format_RGB32);
                picture.fill(QColor(40 * page, 60 * bar, 200));
                c.StretchDraw({20, 8, 50, 38}, picture);
                c.TextOut(60, 20, QStringLiteral("Page %1 bar %2").arg(page + 1).arg(bar + 1));
            }));
        pages.push_back(std::move(bars));
    }
    ExpectStreamedAsWhole(pages, 3);
    const QString list = Tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), Path("streamed.pdf")});
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(list.count(QRegularExpression(QStringLiteral("\\n\\s*%1\\s+\\d+\\s+image\\s+30\\s+30\\s+rgb").arg(page))), 2)
            << list.toStdString();
}

} // namespace
} // namespace tavix::report::testing
