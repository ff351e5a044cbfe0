// The table report exported to PDF matches its preview: the page is the
// printer settings' paper, every text stands where the sheet puts it
// (right-aligned numbers end at their column's right edge), read back by
// pdftotext; the grid lines, rendered by pdftoppm, lie where the preview's
// bitmap has them, thin and in their own colour.
#include "../report_table/TableFixture.h"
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
            QStringLiteral("<word xMin=\"([-0-9.]+)\" yMin=\"[-0-9.]+\" xMax=\"([-0-9.]+)\" yMax=\"[-0-9.]+\">([^<]*)</word>"));
        std::vector<TWord> words;
        for (auto it = word.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            words.push_back({m.captured(3), m.captured(1).toDouble(), m.captured(2).toDouble()});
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

} // namespace
} // namespace tavix::report::testing
