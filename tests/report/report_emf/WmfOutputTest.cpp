// A sheet saved with Enhanced off: a placeable Windows metafile that an
// independent converter turns into SVG with the texts in it, and a clear
// limit error (nothing written) when a coordinate passes 16 bits.
#include "OracleRun.h"
#include "SheetFixture.h"

#include "report/emf/WmfWriter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sstream>

namespace tavix::report::emf {
namespace {

using testing::RunOracle;
using testing::SampleSheet;
using testing::WriteBytes;

TEST(ReportEmfWmf, EnhancedOffSavesAPlaceableMetafile) {
    TMetafile sheet = SampleSheet();
    EXPECT_TRUE(sheet.Enhanced());
    EXPECT_EQ(sheet.SaveToBytes(), sheet.Bytes());
    sheet.SetEnhanced(false);
    const std::vector<std::uint8_t> wmf = sheet.SaveToBytes();
    ASSERT_GT(wmf.size(), 40u);
    EXPECT_EQ(ReadU32(wmf.data()), 0x9AC6CDD7u);
    EXPECT_EQ(ReadU16(wmf.data() + 10), 793);   // bounding box in pixels
    EXPECT_EQ(ReadU16(wmf.data() + 12), 1122);
    EXPECT_EQ(ReadU16(wmf.data() + 14), 96);    // units per inch
    std::uint16_t checksum = 0;
    for (int i = 0; i < 10; ++i)
        checksum ^= ReadU16(wmf.data() + 2 * i);
    EXPECT_EQ(ReadU16(wmf.data() + 20), checksum);
    EXPECT_EQ(ReadU16(wmf.data() + 22), 1);
    EXPECT_EQ(ReadU16(wmf.data() + 24), 9);
    EXPECT_EQ(ReadU32(wmf.data() + 28) * 2, wmf.size() - 22);  // size in words
    // Records chain to the end record exactly at the end.
    std::size_t at = 40, largest = 0;
    std::uint16_t function = 0xFFFF;
    while (at + 6 <= wmf.size()) {
        const std::uint32_t words = ReadU32(wmf.data() + at);
        function = ReadU16(wmf.data() + at + 4);
        ASSERT_GE(words, 3u);
        largest = std::max<std::size_t>(largest, words);
        at += 2 * std::size_t(words);
        if (function == 0)
            break;
    }
    EXPECT_EQ(function, 0);
    EXPECT_EQ(at, wmf.size());
    EXPECT_EQ(ReadU32(wmf.data() + 34), largest);
    std::ostringstream stream;
    sheet.SaveToStream(stream);
    EXPECT_EQ(stream.str().size(), wmf.size());
}

TEST(ReportEmfWmf, AnIndependentConverterReadsTheTexts) {
    TMetafile sheet = SampleSheet();
    sheet.SetEnhanced(false);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wmf = dir.filePath(QStringLiteral("sheet.wmf")), svg = dir.filePath(QStringLiteral("sheet.svg"));
    ASSERT_TRUE(WriteBytes(wmf, sheet.SaveToBytes()));
    const auto result = RunOracle(QStringLiteral("wmf2svg"), {QStringLiteral("-o"), svg, wmf});
    ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The converter writes a text element per spaced character, with the
    // metafile's 8-bit characters as they stand.
    const QString svgText = QString::fromLatin1(file.readAll());
    QString texts;
    const QRegularExpression element(QStringLiteral(">([^<]*)</text>"));
    for (auto it = element.globalMatch(svgText); it.hasNext();)
        texts += it.next().captured(1);
    EXPECT_EQ(texts, QStringLiteral("HelloGrüße"));
    EXPECT_TRUE(svgText.contains(QStringLiteral("font-weight:bold"))) << svgText.toStdString();
    EXPECT_TRUE(svgText.contains(QStringLiteral("fill:blue")));
}

TEST(ReportEmfWmf, CoordinatesBeyondSixteenBitsRaiseAndWriteNothing) {
    struct TCase {
        const char* Name;
        int Width, Height;
        void (*Draw)(TMetafileCanvas&);
    };
    const TCase cases[] = {
        {"line end at 40000", 1000, 1000, [](TMetafileCanvas& c) { c.MoveTo(0, 0); c.LineTo(40000, 10); }},
        {"text below -32768", 1000, 1000, [](TMetafileCanvas& c) { c.TextOut(10, -40000, QStringLiteral("x")); }},
        {"sheet wider than 32767", 40000, 100, [](TMetafileCanvas& c) { c.MoveTo(0, 0); c.LineTo(5, 5); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMetafile sheet;
        sheet.SetWidth(c.Width);
        sheet.SetHeight(c.Height);
        {
            TMetafileCanvas canvas(sheet, u"", u"");
            c.Draw(canvas);
        }
        EXPECT_NO_THROW(sheet.SaveToBytes());  // the enhanced sheet is fine
        sheet.SetEnhanced(false);
        std::ostringstream stream;
        try {
            sheet.SaveToStream(stream);
            ADD_FAILURE() << "no limit error";
        } catch (const EWmfLimit& e) {
            EXPECT_NE(std::string(e.what()).find("16-bit"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(stream.str().empty());
    }
    // Right at the limit it still converts.
    TMetafile edge;
    edge.SetWidth(32767);
    edge.SetHeight(100);
    {
        TMetafileCanvas canvas(edge, u"", u"");
        canvas.MoveTo(0, 0);
        canvas.LineTo(32767, 99);
    }
    edge.SetEnhanced(false);
    EXPECT_NO_THROW(edge.SaveToBytes());
}

} // namespace
} // namespace tavix::report::emf
