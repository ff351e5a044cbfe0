// A table of drawing cases recorded at 96 DPI in Liberation Sans, each read
// back by two readers made apart from the recorder: libuemf's record checks
// and tools/emf_check.py, whose texts, reference points, boxes, fonts and
// colours must be the calls'. A few sheets go through an office suite to PDF
// and the PDF's text is read back.
#include "OracleRun.h"
#include "support/BuildPaths.h"
#include "SheetFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>

namespace tavix::report::emf {
namespace {

using testing::RunOracle;
using testing::WriteBytes;

// A text the readers must report. Its y is given in lines because the line height depends on the
// case's font and is known only once the canvas has measured it.
struct TExpectedText {
    QString Text;
    int X, Line;  // reference x; y is the box top plus Line line heights
    std::uint32_t Align;
};

// One row of the table. The fields from Face on hold what the readers must report for the text,
// and their defaults describe a canvas no Setup has touched. A Setup that changes the font or the
// brush must therefore come with matching values here. Rows are filled by position, so a new field
// in the middle shifts the ones after it.
struct TDrawingCase {
    const char* Name;
    TRect32 Box;
    std::uint32_t Flags;  // DrawText flags; 0 with an empty text: the case draws itself
    QString Text;
    std::vector<TExpectedText> Expected;
    // Runs on the canvas before the text is measured or drawn; empty when the case needs no
    // preparation.
    std::function<void(TMetafileCanvas&)> Setup;
    QString Face = QStringLiteral("Liberation Sans");
    int Height = -13, Weight = 400;
    // Colours are in COLORREF order, 0x00BBGGRR, so red is 0x0000FF and yellow 0x00FFFF.
    // Background mode 2 is OPAQUE and 1 is TRANSPARENT.
    int TextColor = 0x000000, BackColor = 0xFFFFFF, BackMode = 2;
};

std::vector<TDrawingCase> Cases() {
    const QString longWord = QStringLiteral("Supercalifragilistic");
    return {
        {"left", {10, 10, 300, 40}, DT_LEFT, QStringLiteral("Left aligned"),
         {{QStringLiteral("Left aligned"), 10, 0, TA_LEFT}}, {}},
        {"centre", {10, 10, 310, 40}, DT_CENTER, QStringLiteral("Centred"),
         {{QStringLiteral("Centred"), 160, 0, TA_CENTER}}, {}},
        {"right", {10, 10, 300, 40}, DT_RIGHT, QStringLiteral("Right"),
         {{QStringLiteral("Right"), 300, 0, TA_RIGHT}}, {}},
        {"wrap keeps a long word whole", {20, 20, 80, 200}, DT_WORDBREAK,
         QStringLiteral("a ") + longWord + QStringLiteral(" b"),
         {{QStringLiteral("a"), 20, 0, TA_LEFT}, {longWord, 20, 1, TA_LEFT}, {QStringLiteral("b"), 20, 2, TA_LEFT}},
         {}},
        {"tabs", {10, 10, 400, 40}, DT_EXPANDTABS, QStringLiteral("A\tB"),
         {{QStringLiteral("A\tB"), 10, 0, TA_LEFT}}, {}},
        {"CR LF", {10, 10, 400, 100}, DT_LEFT, QStringLiteral("one\r\ntwo\r\nthree"),
         {{QStringLiteral("one"), 10, 0, TA_LEFT}, {QStringLiteral("two"), 10, 1, TA_LEFT},
          {QStringLiteral("three"), 10, 2, TA_LEFT}},
         {}},
        {"non-ASCII", {10, 10, 400, 40}, DT_LEFT, QStringLiteral("Grüße Ωμέγα Жук"),
         {{QStringLiteral("Grüße Ωμέγα Жук"), 10, 0, TA_LEFT}}, {}},
        {"font, brush and pen changes", {30, 40, 400, 80}, DT_LEFT, QStringLiteral("Bold red"),
         {{QStringLiteral("Bold red"), 30, 0, TA_LEFT}},
         [](TMetafileCanvas& c) {
             c.Pen.Color = ui::clBlue;
             c.Pen.Width = 3;
             c.Rectangle(5, 5, 50, 30);
             c.Font.Name = QStringLiteral("Liberation Serif");
             c.Font.Height = -20;
             c.Font.Weight = 700;
             c.Font.Color = ui::clRed;
             // A clear brush makes the text background transparent, so this row expects mode 1
             // while the background colour stays white.
             c.Brush.Style = TBrushStyle::Clear;
         },
         QStringLiteral("Liberation Serif"), -20, 700, 0x0000FF, 0xFFFFFF, 1},
        {"fill behind the text", {10, 10, 200, 40}, DT_CENTER, QStringLiteral("On yellow"),
         {{QStringLiteral("On yellow"), 105, 0, TA_CENTER}},
         [](TMetafileCanvas& c) {
             // The brush colour also serves as the background colour of the text, so the row
             // expects 0x00FFFF there as well as getting the filled area.
             c.Brush.Color = ui::clYellow;
             c.FillRect({0, 0, 210, 50});
         },
         QStringLiteral("Liberation Sans"), -13, 400, 0x000000, 0x00FFFF, 2},
        {"picture beside the text", {60, 10, 300, 40}, DT_LEFT, QStringLiteral("Pictured"),
         {{QStringLiteral("Pictured"), 60, 0, TA_LEFT}},
         [](TMetafileCanvas& c) {
             // The 5 by 3 picture is stretched to 50 by 30 and ends at x 55, left of the text box
             // that starts at 60.
             QImage picture(5, 3, QImage::Format_RGB32);
             picture.fill(Qt::darkCyan);
             c.StretchDraw({5, 5, 55, 35}, picture);
         }},
        {"clipped to a narrow box", {10, 10, 40, 30}, DT_LEFT, QStringLiteral("Much too wide for it"),
         {{QStringLiteral("Much too wide for it"), 10, 0, TA_LEFT}}, {}},
    };
}

TEST(ReportEmfDrawingCases, IndependentReadersSeeTheCalls) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TDrawingCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        TMetafile sheet;
        sheet.SetWidth(793);
        sheet.SetHeight(1122);
        int lineHeight = 0, calcHeight = 0;
        {
            TMetafileCanvas canvas(sheet, u"Vorlane Software", u"Case");
            // Setup must come before TextHeight(), because the line height belongs to the font
            // chosen at that moment.
            if (c.Setup)
                c.Setup(canvas);
            lineHeight = canvas.TextHeight();
            // Each call gets its own copy of the box, since DrawText may write to the rectangle
            // and c.Box is needed unchanged for the checks below.
            TRect32 measure = c.Box;
            calcHeight = canvas.DrawText(c.Text, measure, c.Flags | DT_CALCRECT);
            EXPECT_EQ(measure.Bottom - measure.Top, calcHeight);
            TRect32 box = c.Box;
            EXPECT_EQ(canvas.DrawText(c.Text, box, c.Flags), calcHeight);
        }
        // DT_CALCRECT's height is the drawn lines'.
        const int lines = static_cast<int>(c.Expected.back().Line) + 1;
        EXPECT_EQ(calcHeight, lines * lineHeight);

        // The same file is overwritten for each case; both readers have finished with it before
        // the next one is written.
        const QString path = dir.filePath(QStringLiteral("case.emf"));
        ASSERT_TRUE(WriteBytes(path, sheet.Bytes()));
#ifdef TAVIX_HAVE_UEMF_CHECK
        const auto uemf = RunOracle(QString::fromStdString(tavix::test::BuiltProgram("emf_uemf_check")), {path});
        // A failure here does not stop the case, so the second reader still gets to report on the
        // same file.
        EXPECT_EQ(uemf.ExitCode, 0) << uemf.Err.toStdString();
#endif
        const auto checked =
            RunOracle(QStringLiteral("/usr/bin/python3"), {QString::fromStdString(tavix::test::SourcePath("/tools/emf_check.py")), path});
        // The output is parsed next, so a failed run ends the test with the script's own message.
        ASSERT_EQ(checked.ExitCode, 0) << checked.Err.toStdString();
        const QJsonArray texts = QJsonDocument::fromJson(checked.Out).object()[QStringLiteral("texts")].toArray();
        // Must stop the test on a mismatch, because the loop indexes Expected by the position of
        // the reported text. Output that is not valid JSON gives an empty array and ends here too.
        ASSERT_EQ(texts.size(), qsizetype(c.Expected.size()));
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QJsonObject t = texts[i].toObject();
            const TExpectedText& e = c.Expected[std::size_t(i)];
            EXPECT_EQ(t[QStringLiteral("text")].toString(), e.Text);
            const QJsonArray reference = t[QStringLiteral("reference")].toArray();
            EXPECT_EQ(reference.at(0).toInt(), e.X);
            // In the wrap case, with its top at 20, the three texts must start at 20, 20 +
            // lineHeight and 20 + 2 * lineHeight.
            EXPECT_EQ(reference.at(1).toInt(), c.Box.Top + e.Line * lineHeight);
            EXPECT_EQ(t[QStringLiteral("align")].toInt(), int(e.Align));
            const QJsonObject font = t[QStringLiteral("font")].toObject();
            EXPECT_EQ(font[QStringLiteral("face")].toString(), c.Face);
            EXPECT_EQ(font[QStringLiteral("height")].toInt(), c.Height);
            EXPECT_EQ(font[QStringLiteral("weight")].toInt(), c.Weight);
            EXPECT_EQ(t[QStringLiteral("textcolor")].toInt(), c.TextColor);
            EXPECT_EQ(t[QStringLiteral("bkcolor")].toInt(), c.BackColor);
            EXPECT_EQ(t[QStringLiteral("bkmode")].toInt(), c.BackMode);
            // The box lies inside the drawing box (clipped lines) and holds the reference point's line.
            const QJsonArray b = t[QStringLiteral("bounds")].toArray();
            EXPECT_GE(b.at(0).toInt(), c.Box.Left);
            // Reported bounds include their last pixel, while Box.Right is the first one outside.
            EXPECT_LE(b.at(2).toInt(), c.Box.Right - 1);
            // TA_LEFT, TA_CENTER and TA_RIGHT all leave the vertical mode at TA_TOP, so the
            // reference y is the top of the line.
            EXPECT_EQ(b.at(1).toInt(), reference.at(1).toInt());
            std::int64_t width = 0;
            for (const auto d : t[QStringLiteral("dx")].toArray())
                width += d.toInt();
            // There is one advance per UTF-16 unit, and a tab counts as one: "A\tB" has three.
            EXPECT_EQ(t[QStringLiteral("dx")].toArray().size(), e.Text.size());
            // The sum of the advances is the unclipped width, and comparing it with the box width
            // tells whether the line was cut. Inclusive bounds need the + 1. In the narrow case
            // the box runs from 10 to 40, so the bounds can span at most 39 - 10 + 1 = 30 pixels,
            // less than the text needs.
            if (width <= c.Box.Right - c.Box.Left) {
                EXPECT_EQ(b.at(2).toInt() - b.at(0).toInt() + 1, width);  // a whole line is its advances
            } else {
                EXPECT_LT(b.at(2).toInt() - b.at(0).toInt() + 1, width);  // a wider one is cut at the box
            }
        }
    }
}

// An office suite's own import of our sheets: converted to PDF, the PDF's
// text layer holds the texts drawn.
TEST(ReportEmfDrawingCases, AnOfficeSuiteTurnsSheetsIntoPdfWithTheirTexts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The first string names the file, the second is drawn into it. The accented text shows that
    // non-ASCII characters survive the whole way.
    const std::vector<std::pair<QString, QString>> sheets = {
        {QStringLiteral("first"), QStringLiteral("Quarterly totals")},
        {QStringLiteral("second"), QStringLiteral("Grüße aus Köln")},
    };
    QStringList files;
    for (const auto& [name, text] : sheets) {
        TMetafile sheet;
        sheet.SetWidth(793);
        sheet.SetHeight(1122);
        {
            TMetafileCanvas canvas(sheet, u"Vorlane Software", u"Sheet");
            canvas.Font.Height = -24;
            TRect32 box{50, 50, 700, 120};
            canvas.DrawText(text, box, DT_LEFT);
            canvas.Pen.Color = ui::clNavy;
            // The frame lies 10 pixels outside the text box on every side.
            canvas.Rectangle(40, 40, 710, 130);
        }
        const QString path = dir.filePath(name + QStringLiteral(".emf"));
        ASSERT_TRUE(WriteBytes(path, sheet.Bytes()));
        files << path;
    }
    // A profile of its own inside the temporary directory keeps the run apart from the user's
    // settings and from an office instance already open.
    QStringList arguments{QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                          QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                          QStringLiteral("--outdir"), dir.path()};
    arguments << files;
    // All sheets are converted in one run, so the suite starts only once.
    const auto converted = RunOracle(QStringLiteral("soffice"), arguments, 180000);
    ASSERT_EQ(converted.ExitCode, 0) << converted.Err.toStdString();
    for (const auto& [name, text] : sheets) {
        SCOPED_TRACE(name.toStdString());
        const QString pdf = dir.filePath(name + QStringLiteral(".pdf"));
        // The exit code covers the run as a whole, so each sheet's PDF is looked for by name.
        ASSERT_TRUE(QFile::exists(pdf)) << converted.Out.toStdString();
        // The dash sends the extracted text to standard output instead of a file.
        const auto extracted = RunOracle(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        ASSERT_EQ(extracted.ExitCode, 0);
        // simplified() trims the text and turns each run of whitespace into one space, so line
        // breaks and page ends in the extracted text do not matter.
        EXPECT_TRUE(QString::fromUtf8(extracted.Out).simplified().contains(text))
            << extracted.Out.toStdString();
    }
}

} // namespace
} // namespace tavix::report::emf
