// The table report exported to PDF matches its preview: the page is the
// printer settings' paper, every text stands where the sheet puts it
// (right-aligned numbers end at their column's right edge), read back by
// pdftotext; the grid lines, rendered by pdftoppm, lie where the preview's
// bitmap has them, thin and in their own colour. Without a printer the
// default paper is the region's, and the settings' margins frame the
// PDF's page as they frame the preview's.
#include "../report_table/TableFixture.h"
#include "report/QtPrinterDevice.h"
#include "report/emf/EmfFormat.h"

#include <QImage>
#include <QRegularExpression>

#include <cmath>
#include <map>

namespace tavix::report::testing {
namespace {

struct TWord {
    QString Text;
    double Left, Right;
    double Top = 0, Bottom = 0;
};

struct TDrawnText {
    QString Text;
    double Left, Right;  // page units
    bool RightAligned;
};

class ExportImportFidelityReportPdf : public TableFixture {
protected:
    QString Path(const char* name) const { return folder_.filePath(QString::fromLatin1(name)); }

    static QString Run(const QString& program, const QStringList& arguments)
    {
        const auto run = emf::testing::RunOracle(program, arguments);
        EXPECT_EQ(run.ExitCode, 0) << program.toStdString() << ": " << run.Err.toStdString();
        return QString::fromUtf8(run.Out);
    }

    // The words pdftotext finds on the first page, with their extent in points.
    std::vector<TWord> Words(const QString& pdf) const
    {
        const QString html = Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-l"),
                                                               QStringLiteral("1"), pdf, QStringLiteral("-")});
        static const QRegularExpression word(
            QStringLiteral("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>"));
        std::vector<TWord> words;
        for (auto it = word.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            words.push_back({m.captured(5), m.captured(1).toDouble(), m.captured(3).toDouble(),
                             m.captured(2).toDouble(), m.captured(4).toDouble()});
        }
        return words;
    }

    // The texts of the first sheet with their drawn extent.
    std::vector<TDrawnText> DrawnTexts() const
    {
        std::vector<TDrawnText> texts;
        const std::vector<std::uint8_t> bytes = report_->Pages().front().MetafileBytes();
        emf::TMetafileReader reader(bytes);
        std::uint32_t align = 0;
        for (const emf::TMetafileRecord& record : reader.Records()) {
            if (record.Type == emf::EMR_SETTEXTALIGN)
                align = record.U32(8);
            if (record.Type != emf::EMR_EXTTEXTOUTW)
                continue;
            const emf::TRect32 bounds = record.Rect(emf::text::Bounds);
            const QString text = QString::fromStdU16String(emf::TMetafileReader::Text(record)).trimmed();
            if (!text.isEmpty())
                texts.push_back({text, double(bounds.Left), double(bounds.Right) + 1,
                                 (align & emf::TA_CENTER) == emf::TA_RIGHT});
        }
        return texts;
    }

    QTemporaryDir folder_;
};

// The paper category's locale variables of the process, set for one case
// and given back afterwards.
class TPaperLocale {
public:
    TPaperLocale(const char* all, const char* paper, const char* lang)
    {
        const char* values[] = {all, paper, lang};
        for (int i = 0; i < 3; ++i) {
            saved_[i] = qgetenv(kNames[i]);
            had_[i] = qEnvironmentVariableIsSet(kNames[i]);
            if (values[i])
                qputenv(kNames[i], values[i]);
            else
                qunsetenv(kNames[i]);
        }
    }
    ~TPaperLocale()
    {
        for (int i = 0; i < 3; ++i)
            if (had_[i])
                qputenv(kNames[i], saved_[i]);
            else
                qunsetenv(kNames[i]);
    }

private:
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_PAPER", "LANG"};
    QByteArray saved_[3];
    bool had_[3] = {};
};

// The report's printer while a test runs: the PDF printer of a system
// without printers, at 96 page units to the inch.
class TNoPrinter {
public:
    TNoPrinter() : device(false), previous_(InstallPrinterDevice(&device)), pixels_(PinScreenPixelsPerInch(96)) {}
    ~TNoPrinter()
    {
        InstallPrinterDevice(previous_);
        PinScreenPixelsPerInch(pixels_);
    }
    TQtPrinterDevice device;

private:
    TKVRPrinterDevice* previous_;
    int pixels_;
};

TEST_F(ExportImportFidelityReportPdf, TheTableMatchesThePreview)
{
    report_->PrinterSetting.SetPaperSize(TKVRPaperSize::psA4);
    report_->Prepare();
    ASSERT_TRUE(report_->Ready());
    const TPageInfo& first = report_->Pages().front();
    report_->Export(Path("table.pdf"), false, QStringLiteral("TKVRExportToPDF"), QStringList{QStringLiteral("1")});
    report_->Export(Path("table.bmp"), false, QStringLiteral("TKVRExportToBMP"), QStringList{QStringLiteral("1")});

    // The paper of the printer settings, in points.
    const QString info = Run(QStringLiteral("pdfinfo"), {Path("table.pdf")});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+59[45]\\.[0-9]+ x 84[12]\\.[0-9]+ pts \\(A4\\)"))))
        << info.toStdString();

    // Each text where the sheet draws it: left-aligned texts from their left
    // edge, right-aligned ones to their right edge (within a point).
    const std::vector<TWord> words = Words(Path("table.pdf"));
    int rightAligned = 0;
    for (const TDrawnText& text : DrawnTexts()) {
        SCOPED_TRACE(text.Text.toStdString());
        const auto found = std::find_if(words.begin(), words.end(), [&](const TWord& w) {
            return w.Text == text.Text && std::abs(w.Left - text.Left * 0.75) < 8;
        });
        ASSERT_NE(found, words.end());
        if (text.RightAligned) {
            ++rightAligned;
            EXPECT_NEAR(found->Right, text.Right * 0.75, 1.0);
        } else {
            EXPECT_NEAR(found->Left, text.Left * 0.75, 1.0);
        }
    }
    EXPECT_GT(rightAligned, 10);

    // The grid lines where the preview has them, in the same grey, one
    // pixel wide: the PDF drawn at 96 per inch beside the preview's bitmap.
    Run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), Path("table.pdf"), Path("drawn")});
    const QImage drawn(Path("drawn.png")), preview(Path("table.bmp"));
    ASSERT_FALSE(drawn.isNull());
    ASSERT_FALSE(preview.isNull());
    int sampled = 0, same = 0, wide = 0;
    const auto sample = [&](int x, int y, int besideX, int besideY) {
        if (x >= preview.width() || y >= preview.height() || besideX >= preview.width() || besideY >= preview.height())
            return;
        ++sampled;
        if (std::abs(preview.pixelColor(x, y).lightness() - drawn.pixelColor(x, y).lightness()) < 40)
            ++same;
        if (drawn.pixelColor(besideX, besideY).lightness() < 200 &&
            preview.pixelColor(besideX, besideY).lightness() > 200)
            ++wide;
    };
    for (const TLine& line : SheetLines(first)) {
        // Away from the ends; beside a horizontal line the row's texts have
        // not begun two pixels below it.
        if (line.X1 == line.X2)
            for (int y = std::min(line.Y1, line.Y2) + 3; y < std::max(line.Y1, line.Y2) - 3; y += 7)
                sample(line.X1, y, line.X1, y);
        else if (line.Y1 == line.Y2)
            for (int x = std::min(line.X1, line.X2) + 3; x < std::max(line.X1, line.X2) - 3; x += 7)
                sample(x, line.Y1, x, line.Y1 + 2);
    }
    ASSERT_GT(sampled, 50);
    EXPECT_GT(same, sampled * 9 / 10) << same << " of " << sampled;
    EXPECT_LT(wide, sampled / 20) << wide << " of " << sampled;
}

TEST_F(ExportImportFidelityReportPdf, WithoutAPrinterTheDefaultPaperIsTheRegions)
{
    const struct {
        const char *All, *Paper, *Lang;
        int Width, Height;  // page units
        const char* PdfInfo;
    } cases[] = {
        {"de_DE.UTF-8", nullptr, nullptr, 793, 1122, "59[45]\\.[0-9]+ x 84[12]\\.[0-9]+ pts \\(A4\\)"},
        {"en_US.UTF-8", nullptr, nullptr, 816, 1056, "612 x 792 pts \\(letter\\)"},
        {nullptr, nullptr, "en_CA.UTF-8", 816, 1056, "612 x 792 pts \\(letter\\)"},
        {nullptr, nullptr, "fr_FR.UTF-8", 793, 1122, "59[45]\\.[0-9]+ x 84[12]\\.[0-9]+ pts \\(A4\\)"},
        // The paper category's own variable comes before LANG.
        {nullptr, "de_DE.UTF-8", "en_US.UTF-8", 793, 1122, "59[45]\\.[0-9]+ x 84[12]\\.[0-9]+ pts \\(A4\\)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.All ? c.All : "-") + " " + (c.Paper ? c.Paper : "-") + " " + (c.Lang ? c.Lang : "-"));
        std::unique_ptr<TNoPrinter> printer;
        {
            const TPaperLocale locale(c.All, c.Paper, c.Lang);
            printer = std::make_unique<TNoPrinter>();
        }
        // The settings as a new report has them: the printer's paper.
        report_->PrinterSetting.Assign(TKVRPrinter());
        EXPECT_EQ(report_->PrinterSetting.PaperSize(), TKVRPaperSize::psDefault);
        EXPECT_EQ(report_->PrinterSetting.PaperSizeWidth(), c.Width);
        EXPECT_EQ(report_->PrinterSetting.PaperSizeHeight(), c.Height);
        report_->Prepare();
        ASSERT_TRUE(report_->Ready());
        EXPECT_EQ(report_->Pages().front().Width, c.Width);
        EXPECT_EQ(report_->Pages().front().Height, c.Height);
        report_->Export(Path("paper.pdf"), false, QStringLiteral("TKVRExportToPDF"));
        const QString info = Run(QStringLiteral("pdfinfo"), {Path("paper.pdf")});
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+") + QLatin1String(c.PdfInfo))))
            << info.toStdString();
    }
}

TEST_F(ExportImportFidelityReportPdf, TheSettingsMarginsFrameThePageAsInThePreview)
{
    TNoPrinter printer;
    report_->PrinterSetting.Assign(TKVRPrinter());
    report_->PrinterSetting.SetPaperSize(TKVRPaperSize::psA4);
    // Margins are set in the printer's units: an inch on each side, and
    // two at the top.
    const int inchX = printer.device.GetDeviceCaps(LOGPIXELSX), inchY = printer.device.GetDeviceCaps(LOGPIXELSY);
    TKVRPageMargins margins;
    margins.ByDefault = false;
    margins.Left = margins.Right = inchX;
    margins.Top = 2 * inchY;
    margins.Bottom = inchY;
    report_->PrinterSetting.SetMargins(margins);
    Widths(150);
    report_->Prepare();
    ASSERT_TRUE(report_->Ready());
    // The preview frames the sheet with these margins (its ruler lines).
    const TPageInfo& sheet = report_->Pages().front();
    EXPECT_EQ(sheet.LeftMargin, 96);
    EXPECT_EQ(sheet.RightMargin, 96);
    EXPECT_EQ(sheet.TopMargin, 192);
    EXPECT_EQ(sheet.BottomMargin, 96);
    ASSERT_GE(report_->BarCount(), 2) << "the columns run over the right margin onto a second bar";

    report_->Export(Path("margins.pdf"), false, QStringLiteral("TKVRExportToPDF"), QStringList{QStringLiteral("1")});
    const std::vector<TWord> words = Words(Path("margins.pdf"));
    ASSERT_FALSE(words.empty());
    // In points: the first bar's texts start after an inch and its first
    // row after two; none reaches into the right margin of its sheet.
    double left = 1e9, top = 1e9, right = 0;
    const double sheetWidth = sheet.Width * 0.75;
    for (const TWord& w : words) {
        if (w.Left >= sheetWidth)
            continue;  // the second bar, beside the first
        left = std::min(left, w.Left);
        top = std::min(top, w.Top);
        right = std::max(right, w.Right);
    }
    EXPECT_GE(left, 72.0);
    EXPECT_LT(left, 72.0 + 8);
    EXPECT_GE(top, 144.0);
    EXPECT_LT(top, 144.0 + 12);
    EXPECT_LE(right, sheetWidth - 72.0);
    // And every text of the sheet where the preview draws it.
    for (const TDrawnText& text : DrawnTexts()) {
        SCOPED_TRACE(text.Text.toStdString());
        const bool found = std::any_of(words.begin(), words.end(), [&](const TWord& w) {
            return w.Text == text.Text &&
                   std::abs((text.RightAligned ? w.Right - text.Right * 0.75 : w.Left - text.Left * 0.75)) < 1.0;
        });
        EXPECT_TRUE(found);
    }
}

TEST_F(ExportImportFidelityReportPdf, EveryPageHasItsOwnLines)
{
    // A page that holds a few rows: the table runs over several pages.
    Page(700, 160);
    report_->Prepare();
    ASSERT_GE(report_->PageCount(), 3);
    report_->Export(Path("pages.pdf"), false, QStringLiteral("TKVRExportToPDF"));
    for (int page = 1; page <= report_->PageCount(); ++page) {
        SCOPED_TRACE(page);
        const QString number = QString::number(page);
        report_->Export(Path("page.bmp"), false, QStringLiteral("TKVRExportToBMP"), QStringList{number});
        Run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-f"), number,
                                         QStringLiteral("-l"), number, QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), Path("pages.pdf"), Path("drawn")});
        const QImage drawn(Path("drawn.png")), preview(Path("page.bmp"));
        ASSERT_FALSE(drawn.isNull());
        ASSERT_FALSE(preview.isNull());
        ASSERT_EQ(drawn.size(), preview.size());
        // Each grid line of the preview is drawn in the PDF: its pixels,
        // away from the ends where lines meet, are dark there too.
        int lines = 0;
        for (const TLine& line : SheetLines(*report_->FindPage(page - 1, 0))) {
            if ((line.X1 != line.X2 && line.Y1 != line.Y2) || std::abs(line.X2 - line.X1) + std::abs(line.Y2 - line.Y1) < 8)
                continue;
            const int x1 = std::min(line.X1, line.X2), x2 = std::max(line.X1, line.X2);
            const int y1 = std::min(line.Y1, line.Y2), y2 = std::max(line.Y1, line.Y2);
            int dark = 0, drawnDark = 0;
            for (int y = y1 == y2 ? y1 : y1 + 2; y <= (y1 == y2 ? y2 : y2 - 2) && y < preview.height(); ++y)
                for (int x = x1 == x2 ? x1 : x1 + 2; x <= (x1 == x2 ? x2 : x2 - 2) && x < preview.width(); ++x)
                    if (preview.pixelColor(x, y).lightness() < 200) {
                        ++dark;
                        drawnDark += drawn.pixelColor(x, y).lightness() < 200;
                    }
            if (dark == 0)
                continue;
            ++lines;
            EXPECT_GE(drawnDark, dark * 9 / 10)
                << "the line " << line.X1 << "," << line.Y1 << " - " << line.X2 << "," << line.Y2;
        }
        EXPECT_GT(lines, 10);
    }
}

} // namespace
} // namespace tavix::report::testing
