// Playing a recorded sheet onto an image: fills, lines, shapes, pictures and
// texts land where the calls put them, moved by the offset; a damaged sheet
// draws nothing.
#include "SheetFixture.h"

#include "report/emf/MetafilePlayer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace tavix::report::emf {
namespace {

using testing::SampleSheet;

QImage Played(const std::vector<std::uint8_t>& bytes, QPointF offset = {}) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TMetafilePlayer player;
    player.Play(bytes, painter, offset);
    EXPECT_EQ(player.Skipped(), 0);
    return image;
}

bool AnyDark(const QImage& image, QRect area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return true;
    return false;
}

TEST(ReportEmfPlayer, DrawsTheCallsWhereTheyWereMade) {
    const QImage image = Played(SampleSheet().Bytes());
    EXPECT_EQ(image.pixel(100, 10), qRgb(255, 0, 0));    // red line
    EXPECT_EQ(image.pixel(70, 45), qRgb(255, 255, 0));   // yellow fill
    EXPECT_EQ(image.pixel(20, 85), qRgb(255, 0, 0));     // rectangle's left edge in the pen
    EXPECT_EQ(image.pixel(70, 85), qRgb(255, 255, 0));   // its inside in the brush
    EXPECT_EQ(image.pixel(215, 80), qRgb(0, 255, 0));    // the green picture
    EXPECT_EQ(image.pixel(300, 200), qRgb(255, 255, 255));
    EXPECT_TRUE(AnyDark(image, {40, 120, 40, 16}));      // "Hello" in black
}

TEST(ReportEmfPlayer, AnOffsetMovesEverything) {
    const QImage image = Played(SampleSheet().Bytes(), {100, 50});
    EXPECT_EQ(image.pixel(170, 95), qRgb(255, 255, 0));
    EXPECT_EQ(image.pixel(70, 45), qRgb(255, 255, 255));
    EXPECT_TRUE(AnyDark(image, {140, 170, 40, 16}));
}

TEST(ReportEmfPlayer, ADamagedSheetDrawsNothing) {
    std::vector<std::uint8_t> bytes = SampleSheet().Bytes();
    bytes.resize(bytes.size() - 8);
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TMetafilePlayer player;
    EXPECT_THROW(player.Play(bytes, painter), EInvalidMetafile);
    painter.end();
    QImage white(400, 300, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_EQ(image, white);
}

} // namespace
} // namespace tavix::report::emf
