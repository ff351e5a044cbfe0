// The gradient fill's bands and edges, the transparent bitmap drawing and the
// cached cell pictures, checked pixel by pixel on images.
#include "controls/GridPaint.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace tavix::controls::test {
namespace {

using namespace tavix::ui;

// A colour that no gradient drawn in these tests produces, so a pixel still holding it was not
// painted.
const QColor kOutside(1, 2, 3);

// Fills `rect` on a canvas of the given size, the rest in kOutside.
QImage Fill(QSize size, QRect rect, TColor start, int colors, TKVGradientDirection direction, TColor end)
{
    // The canvas starts wholly in kOutside, so whatever differs afterwards was painted by
    // FillGradient.
    QImage image(size, QImage::Format_RGB32);
    image.fill(kOutside);
    QPainter painter(&image);
    FillGradient(painter, rect, start, colors, direction, end);
    return image;
}

// Everything outside the rectangle is untouched.
void ExpectOutsideUntouched(const QImage& image, const QRect& rect)
{
    // An ASSERT that fails in this helper returns from the helper alone, which stops at the first
    // bad pixel instead of reporting hundreds; the calling test goes on.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!rect.contains(x, y)) {
                ASSERT_EQ(image.pixelColor(x, y), kOutside) << x << "," << y;
            }
        }
    }
}

TEST(GridModelPaint, MulDivRoundsToTheNearest)
{
    struct Case {
        int a, b, c, expected;
    };
    // Halves round away from zero on both sides: 1*255/2 is 127.5 and gives 128, 3*-7/2 is -10.5
    // and gives -11. A zero divisor gives -1 instead of trapping.
    const Case cases[] = {
        {1, 255, 2, 128}, {-1, 255, 2, -128}, {3, -7, 2, -11}, {2, 100, 3, 67},
        {1, 100, 3, 33},  {0, 50, 9, 0},      {9, 200, 9, 200}, {5, 5, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(GridModelPaint, TenPixelsWith255ColoursEndOnTheEndColour)
{
    const TColor start = RGB(0, 100, 200), end = RGB(90, 10, 255);
    // QRect takes a width and a height, so this covers x 3 to 8 and y 2 to 11. Ten rows cannot
    // hold 255 bands, which leaves one band per row.
    const QRect rect(3, 2, 6, 10);
    QImage image = Fill({12, 16}, rect, start, 255, TKVGradientDirection::fdTopToBottom, end);
    ExpectOutsideUntouched(image, rect);
    for (int i = 0; i < 10; ++i) {
        // The divisor is the number of bands less one, so band 0 is exactly the start colour and
        // band 9 exactly the end. Band 1, for example, is (0+10, 100-10, 200+6), as 55/9 rounds to
        // 6.
        QColor expected(0 + MulDiv(i, 90, 9), 100 + MulDiv(i, -90, 9), 200 + MulDiv(i, 55, 9));
        for (int x = rect.left(); x <= rect.right(); ++x)
            ASSERT_EQ(image.pixelColor(x, rect.top() + i), expected) << "band " << i;
    }
    EXPECT_EQ(image.pixelColor(3, 2), ToQColor(start));
    EXPECT_EQ(image.pixelColor(8, 11), ToQColor(end));
}

TEST(GridModelPaint, BandsAndTheRemainder)
{
    const TColor start = RGB(255, 0, 0), end = RGB(0, 0, 255);
    const QColor s = ToQColor(start), e = ToQColor(end);
    struct Case {
        const char* name;
        TKVGradientDirection direction;
        int colors;
        QRect rect;
        std::vector<QColor> along;  // from the top or left edge
    };
    // Seven pixels in two colours make bands of 7/2 = 3, with one pixel over. That pixel lies at
    // the bottom or right edge whatever the direction, so it widens the end colour for
    // fdTopToBottom and the start colour for fdBottomToTop.
    const Case cases[] = {
        {"7 px, 2 colours, top to bottom", TKVGradientDirection::fdTopToBottom, 2, {1, 1, 4, 7}, {s, s, s, e, e, e, e}},
        {"7 px, 2 colours, bottom to top", TKVGradientDirection::fdBottomToTop, 2, {1, 1, 4, 7}, {e, e, e, s, s, s, s}},
        {"7 px, 2 colours, left to right", TKVGradientDirection::fdLeftToRight, 2, {1, 1, 7, 4}, {s, s, s, e, e, e, e}},
        {"7 px, 2 colours, right to left", TKVGradientDirection::fdRightToLeft, 2, {1, 1, 7, 4}, {e, e, e, s, s, s, s}},
        {"one colour fills", TKVGradientDirection::fdTopToBottom, 1, {1, 1, 4, 3}, {s, s, s}},
        {"a count above the span", TKVGradientDirection::fdTopToBottom, 255, {1, 1, 4, 2}, {s, e}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = Fill({10, 10}, c.rect, start, c.colors, c.direction, end);
        ExpectOutsideUntouched(image, c.rect);
        // The axis is inferred from the expected list: a list as long as the rectangle is high
        // runs downwards. A new horizontal case therefore needs a height different from its number
        // of colours.
        bool vertical = c.rect.height() == int(c.along.size());
        for (int i = 0; i < int(c.along.size()); ++i) {
            // One pixel in from the edge across the bands; each band has one colour over its whole
            // width, so a single sample per step is enough.
            QPoint at = vertical ? QPoint(c.rect.left() + 1, c.rect.top() + i) : QPoint(c.rect.left() + i, c.rect.top() + 1);
            EXPECT_EQ(image.pixelColor(at), c.along[std::size_t(i)]) << "pixel " << i;
        }
    }
}

TEST(GridModelPaint, NothingIsDrawnWithoutDirectionOrRoom)
{
    for (QRect rect : {QRect(1, 1, 5, 5), QRect(1, 1, 0, 5), QRect(1, 1, 5, 0)}) {
        // Each rectangle has a single reason to stay blank: the empty ones get a real direction,
        // and the one with room gets fdNone.
        TKVGradientDirection direction =
            rect.isEmpty() ? TKVGradientDirection::fdTopToBottom : TKVGradientDirection::fdNone;
        QImage image = Fill({8, 8}, rect, clRed, 255, direction, clBlue);
        // A default QRect contains no point, so here the helper checks the whole canvas.
        ExpectOutsideUntouched(image, QRect());
    }
}

TEST(GridModelPaint, TransparentColoursAreLeftOut)
{
    // Olive ground with one red pixel and a green bottom-left pixel.
    QImage bitmap(4, 3, QImage::Format_RGB32);
    bitmap.fill(QColor(128, 128, 0));
    bitmap.setPixelColor(1, 1, Qt::red);
    bitmap.setPixelColor(0, 2, Qt::green);

    struct Case {
        const char* name;
        TColor transparent;
        QColor atGround;  // what (2, 0) of the bitmap shows
        QColor atCorner;  // what (0, 2) shows
    };
    // The olive case drops the ground, clNone drops nothing, and clDefault takes the colour of the
    // bottom-left pixel, here green, so the olive ground stays and the corner vanishes.
    const Case cases[] = {
        {"olive", RGB(128, 128, 0), Qt::white, Qt::green},
        {"none", clNone, QColor(128, 128, 0), Qt::green},
        {"default: the bottom-left colour", clDefault, QColor(128, 128, 0), Qt::white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage canvas(10, 10, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        {
            // The inner scope ends the painter before the canvas is read.
            QPainter painter(&canvas);
            PaintBitmapTransparent(painter, 5, 5, bitmap, c.transparent);
        }
        // The bitmap lands at (5, 5), so its red pixel (1, 1) shows at (6, 6), its (2, 0) at (7,
        // 5) and its (0, 2) at (5, 7).
        EXPECT_EQ(canvas.pixelColor(6, 6), QColor(Qt::red));
        EXPECT_EQ(canvas.pixelColor(7, 5), c.atGround);
        EXPECT_EQ(canvas.pixelColor(5, 7), c.atCorner);
        EXPECT_EQ(canvas.pixelColor(4, 4), QColor(Qt::white));
        EXPECT_EQ(canvas.pixelColor(9, 8), QColor(Qt::white)) << "beyond the bitmap";
    }
}

TEST(GridModelPaint, APartOfTheBitmapIsStretched)
{
    QImage bitmap(4, 4, QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    bitmap.setPixelColor(2, 2, Qt::blue);
    QImage canvas(10, 10, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        // The first rectangle is the target and the second the source. The 2x2 source doubles to
        // 4x4, so its blue top-left pixel covers (0, 0) to (1, 1).
        PaintBitmapRectTransparent(painter, QRect(0, 0, 4, 4), QRect(2, 2, 2, 2), bitmap, clWhite);
    }
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(canvas.pixelColor(1, 1), QColor(Qt::blue));
    EXPECT_EQ(canvas.pixelColor(3, 3), QColor(Qt::black)) << "white was left out";
}

TEST(GridModelPaint, CellBitmapsAreMadeOnceAndKept)
{
    for (int i = 0; i < kCellBitmapCount; ++i) {
        const QImage& first = GetCellBitmap(i);
        EXPECT_FALSE(first.isNull()) << i;
        // Comparing addresses proves that the second call returns the same image object, not an
        // equal copy.
        EXPECT_EQ(&first, &GetCellBitmap(i)) << i;
        // The transparent colour of a cell picture has to match its bottom-left pixel, the same
        // corner that clDefault reads in PaintBitmapTransparent.
        QColor ground = first.pixelColor(0, first.height() - 1);
        EXPECT_EQ(ground, ToQColor(CellBitmapTransparentColor(i))) << i;
    }
    EXPECT_EQ(CellBitmapTransparentColor(cbOle), RGB(128, 128, 0));
    EXPECT_EQ(CellBitmapTransparentColor(cbArrowDesc), RGB(192, 192, 192));
    // Indexes run from 0 to kCellBitmapCount - 1; one past either end yields a null image.
    EXPECT_TRUE(GetCellBitmap(kCellBitmapCount).isNull());
    EXPECT_TRUE(GetCellBitmap(-1).isNull());
}

} // namespace
} // namespace tavix::controls::test
