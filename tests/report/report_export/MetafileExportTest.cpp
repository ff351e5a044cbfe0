// The EMF and WMF exporters over recorded sheets driven through the export
// contract: every sheet at its offset in one output, read back by libuemf's
// record checks and tools/emf_check.py; separate files holding only their
// sheet; the WMF converted by wmf2svg; the 16-bit limit of one WMF output
// and writes that fail.
#include "ExportTestSheets.h"
#include "support/BuildPaths.h"
#include "report/MetafileExport.h"
#include "report/report_emf/OracleRun.h"

#include "platform/sys/Exception.h"
#include "report/emf/WmfWriter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

namespace tavix::report {
namespace {

using emf::testing::RunOracle;
using testing::RunExport;

// A sheet with a text naming it at (30, 40), a red box and a picture.
emf::TMetafile LabelledSheet(const QString& label) {
    emf::TMetafile sheet;
    sheet.SetWidth(testing::kSheetWidth);
    sheet.SetHeight(testing::kSheetHeight);
    {
        emf::TMetafileCanvas canvas(sheet, u"Tavix", u"Sheet");
        canvas.TextOut(30, 40, label);
        canvas.Brush.Color = ui::clRed;
        canvas.FillRect({100, 100, 150, 130});
        QImage picture(4, 3, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        canvas.StretchDraw({200, 200, 240, 230}, picture);
    }
    return sheet;
}

struct TSeenText {
    QString Text;
    int X, Y;
};

// The texts and the frame of an EMF file as tools/emf_check.py reads them,
// after libuemf's record checks pass.
std::vector<TSeenText> CheckedTexts(const QString& path, QJsonArray* frame = nullptr) {
#ifdef TAVIX_HAVE_UEMF_CHECK
    const auto uemf = RunOracle(QString::fromStdString(tavix::test::BuiltProgram("emf_uemf_check")), {path});
    EXPECT_EQ(uemf.ExitCode, 0) << uemf.Err.toStdString();
#endif
    const auto checked =
        RunOracle(QStringLiteral("/usr/bin/python3"), {QString::fromStdString(tavix::test::SourcePath("/tools/emf_check.py")), path});
    EXPECT_EQ(checked.ExitCode, 0) << checked.Err.toStdString();
    const QJsonObject seen = QJsonDocument::fromJson(checked.Out).object();
    if (frame)
        *frame = seen[QStringLiteral("frame")].toArray();
    std::vector<TSeenText> texts;
    for (const QJsonValue& value : seen[QStringLiteral("texts")].toArray()) {
        const QJsonObject t = value.toObject();
        const QJsonArray reference = t[QStringLiteral("reference")].toArray();
        texts.push_back({t[QStringLiteral("text")].toString(), reference.at(0).toInt(), reference.at(1).toInt()});
    }
    return texts;
}

// The texts wmf2svg finds in a WMF file, joined in drawing order.
QString ConvertedTexts(const QString& wmf) {
    const QString svg = wmf + QStringLiteral(".svg");
    const auto result = RunOracle(QStringLiteral("wmf2svg"), {QStringLiteral("-o"), svg, wmf});
    EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    QFile file(svg);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(file.readAll());
    QString texts;
    const QRegularExpression element(QStringLiteral(">([^<]*)</text>"));
    for (auto it = element.globalMatch(text); it.hasNext();)
        texts += it.next().captured(1);
    return texts;
}

// Two pages of two bars each, labelled by page and bar.
std::vector<std::vector<emf::TMetafile>> TwoByTwo() {
    return {{LabelledSheet(QStringLiteral("P0B0")), LabelledSheet(QStringLiteral("P0B1"))},
            {LabelledSheet(QStringLiteral("P1B0")), LabelledSheet(QStringLiteral("P1B1"))}};
}

TEST(ReportExportMetafile, OneEmfHoldsEverySheetAtItsOffset) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("report.emf")).toStdString();
    RunExport(std::make_unique<TKVRExportToEMF>(), TwoByTwo(), path, false);
    QJsonArray frame;
    const std::vector<TSeenText> texts = CheckedTexts(QString::fromStdString(path), &frame);
    ASSERT_EQ(texts.size(), 4u);
    const char* labels[] = {"P0B0", "P0B1", "P1B0", "P1B1"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(texts[std::size_t(i)].Text, QString::fromLatin1(labels[i]));
        EXPECT_EQ(texts[std::size_t(i)].X, 30 + (i % 2) * testing::kSheetWidth);
        EXPECT_EQ(texts[std::size_t(i)].Y, 40 + (i / 2) * testing::kSheetHeight);
    }
    // The frame is the output surface: two bars wide, two pages high (0.01 mm).
    EXPECT_NEAR(frame.at(2).toInt() - frame.at(0).toInt(), 2 * testing::kSheetWidth * 2540 / 96, 30);
    EXPECT_NEAR(frame.at(3).toInt() - frame.at(1).toInt(), 2 * testing::kSheetHeight * 2540 / 96, 30);
}

TEST(ReportExportMetafile, SeparateFilesHoldOnlyTheirSheet) {
    const std::function<std::unique_ptr<TKVRExport>()> makers[] = {
        [] { return std::make_unique<TKVRExportToEMF>(); },
        [] { return std::make_unique<TKVRExportToWMF>(); },
    };
    for (const bool wmf : {false, true}) {
        SCOPED_TRACE(wmf ? "WMF" : "EMF");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString ext = wmf ? QStringLiteral(".wmf") : QStringLiteral(".emf");
        RunExport(makers[wmf](), TwoByTwo(), dir.filePath(QStringLiteral("r") + ext).toStdString(), true);
        for (const char* label : {"P0B0", "P0B1", "P1B0", "P1B1"}) {
            SCOPED_TRACE(label);
            const QString file = dir.filePath(QStringLiteral("r%1_%2").arg(label[1]).arg(label[3]) + ext);
            ASSERT_TRUE(QFile::exists(file));
            if (wmf) {
                EXPECT_EQ(ConvertedTexts(file), QString::fromLatin1(label));
                continue;
            }
            const std::vector<TSeenText> texts = CheckedTexts(file);
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0].Text, QString::fromLatin1(label));
            EXPECT_EQ(texts[0].X, 30);  // no offset with separate files
            EXPECT_EQ(texts[0].Y, 40);
        }
    }
}

TEST(ReportExportMetafile, OneWmfConvertsWithItsSheetsInOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("report.wmf"));
    RunExport(std::make_unique<TKVRExportToWMF>(), TwoByTwo(), path.toStdString(), false);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 40);
    EXPECT_EQ(quint32(uchar(bytes[0]) | uchar(bytes[1]) << 8 | uchar(bytes[2]) << 16 | quint32(uchar(bytes[3])) << 24),
              0x9AC6CDD7u);
    // The placeable header's box is the output surface.
    EXPECT_EQ(uchar(bytes[10]) | uchar(bytes[11]) << 8, 2 * testing::kSheetWidth);
    EXPECT_EQ(uchar(bytes[12]) | uchar(bytes[13]) << 8, 2 * testing::kSheetHeight);
    EXPECT_EQ(ConvertedTexts(path), QStringLiteral("P0B0P0B1P1B0P1B1"));
}

TEST(ReportExportMetafile, OneWmfBeyondSixteenBitsRaisesAndWritesNothing) {
    // 90 pages of 400 make an output 36000 high, beyond the format's coordinates.
    std::vector<std::vector<emf::TMetafile>> pages(90, {LabelledSheet(QStringLiteral("x"))});
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("long.wmf"));
    EXPECT_THROW(RunExport(std::make_unique<TKVRExportToWMF>(), pages, path.toStdString(), false), emf::EWmfLimit);
    EXPECT_FALSE(QFile::exists(path));
    // The same pages to separate files are fine.
    RunExport(std::make_unique<TKVRExportToWMF>(), pages, path.toStdString(), true);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("long89_0.wmf"))));
}

} // namespace
} // namespace tavix::report
