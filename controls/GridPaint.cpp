// The gradient fill, transparent bitmap drawing and the grid's own small
// pictures (drawn in code, so the program carries no image files for them).
#include "controls/GridPaint.h"

#include <QBitmap>
#include <QPainter>
#include <QPolygon>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace tavix::controls {

using namespace tavix::ui;

// The product is formed in 64 bits so that a * b cannot overflow. Half the divisor is added to the
// magnitude before dividing and the sign is put back last: MulDiv(-5, 1, 2) works on 5, gets (5 +
// 1) / 2 = 3 and returns -3. A zero divisor gives -1.
int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    std::int64_t product = std::int64_t(a) * b;
    std::int64_t half = std::llabs(c) / 2;
    bool negative = (product < 0) != (c < 0);
    std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(c);
    return int(negative ? -magnitude : magnitude);
}

void FillGradient(QPainter& painter, const QRect& rect, TColor startColor, int colorCount,
                  TKVGradientDirection direction, TColor endColor)
{
    if (direction == TKVGradientDirection::fdNone || rect.isEmpty())
        return;
    QColor start = ToQColor(startColor);
    QColor end = ToQColor(endColor);
    if (colorCount < 2) {
        painter.fillRect(rect, start);
        return;
    }
    bool forward = direction == TKVGradientDirection::fdTopToBottom || direction == TKVGradientDirection::fdLeftToRight;
    bool vertical = direction == TKVGradientDirection::fdTopToBottom || direction == TKVGradientDirection::fdBottomToTop;
    // The bands are laid from the top or left whatever the direction; for the two backward
    // directions the colours change places instead of the loop.
    QColor base = forward ? start : end;
    QColor other = forward ? end : start;
    int dr = other.red() - base.red(), dg = other.green() - base.green(), db = other.blue() - base.blue();
    int span = vertical ? rect.height() : rect.width();
    // At least two bands, since the colour steps below divide by n - 1, and otherwise no more
    // bands than pixels. A span of 1 therefore gives band 0, skips the loop and is painted whole
    // as the rest.
    int n = std::max(2, std::min(colorCount, span));
    int band = span / n;
    if (band > 0) {
        for (int i = 0; i < n; ++i) {
            // The first band has exactly the base colour and the last exactly the other one: a
            // channel going from 0 to 255 in 4 bands takes 0, 85, 170 and 255.
            QColor color((base.red() + MulDiv(i, dr, n - 1)) & 0xFF, (base.green() + MulDiv(i, dg, n - 1)) & 0xFF,
                         (base.blue() + MulDiv(i, db, n - 1)) & 0xFF);
            QRect part = vertical ? QRect(rect.left(), rect.top() + i * band, rect.width(), band)
                                  : QRect(rect.left() + i * band, rect.top(), band, rect.height());
            painter.fillRect(part, color);
        }
    }
    // Bands of whole pixels may not fill the span: 100 pixels with 64 colours make 64 bands of 1
    // pixel and leave 36 for this last strip. QRect's bottom() and right() name the last pixel
    // inside, hence the + 1.
    int rest = span % n;
    if (rest > 0) {
        QRect part = vertical ? QRect(rect.left(), rect.bottom() + 1 - rest, rect.width(), rest)
                              : QRect(rect.right() + 1 - rest, rect.top(), rest, rect.height());
        painter.fillRect(part, forward ? end : start);
    }
    // The caller gets the painter back with a black solid pen and source-over mode, not with the
    // pen it came with; the early returns above leave both alone.
    painter.setPen(QPen(Qt::SolidLine));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void PaintBitmapRectTransparent(QPainter& painter, QRect destination, QRect source, const QImage& bitmap,
                                TColor transparentColor)
{
    if (bitmap.isNull())
        return;
    if (destination.width() < 1)
        destination.setWidth(bitmap.width());
    if (destination.height() < 1)
        destination.setHeight(bitmap.height());
    // One bad extent discards the whole source rectangle, its origin included, while a destination
    // keeps its corner and its good extent.
    if (source.width() < 1 || source.height() < 1)
        source = bitmap.rect();
    if (transparentColor == clNone) {
        painter.drawImage(destination, bitmap, source);
        return;
    }
    // A monochrome bitmap leaves out white whatever colour was passed, except for clNone, which
    // has returned above.
    bool mono = bitmap.format() == QImage::Format_Mono || bitmap.format() == QImage::Format_MonoLSB;
    QRgb key;
    if (mono)
        key = qRgb(255, 255, 255);
    else if (transparentColor == clDefault)
        key = bitmap.pixel(0, bitmap.height() - 1);
    else
        key = ToQColor(transparentColor).rgb();
    // Work on an image of its own with an alpha channel: writing through scanLine() detaches it,
    // so the caller's bitmap keeps its pixels. Masking before drawing also means the comparison
    // sees the original colours, not ones blended by stretching.
    QImage masked = bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < masked.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                line[x] = 0;
    }
    painter.drawImage(destination, masked, source);
}

void PaintBitmapTransparent(QPainter& painter, int x, int y, const QImage& bitmap, TColor transparentColor)
{
    PaintBitmapRectTransparent(painter, QRect(x, y, bitmap.width(), bitmap.height()), bitmap.rect(), bitmap,
                               transparentColor);
}

namespace {

QImage Blank(int w, int h, const QColor& background)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(background);
    return image;
}

QImage MakeCellBitmap(int index)
{
    // The picture starts filled with the colour that is left out when it is drawn, so the shapes
    // must avoid that exact colour: the markers' Qt::gray is (160, 160, 164), not the silver
    // behind them.
    QImage image = Blank(16, 12, ToQColor(CellBitmapTransparentColor(index)));
    QPainter p(&image);
    p.setPen(Qt::black);
    switch (index) {
    case cbBlob:
        p.fillRect(2, 2, 12, 8, Qt::darkGray);
        p.drawRect(2, 2, 11, 7);
        break;
    case cbMemo:
        p.fillRect(3, 1, 10, 10, Qt::white);
        p.drawRect(3, 1, 9, 9);
        for (int y = 3; y <= 8; y += 2)
            p.drawLine(5, y, 10, y);
        break;
    case cbPict:
        p.fillRect(2, 1, 12, 10, QColor(0, 128, 255));
        p.drawRect(2, 1, 11, 9);
        p.setBrush(Qt::green);
        p.drawPolygon(QPolygon({QPoint(3, 9), QPoint(7, 4), QPoint(12, 9)}));
        break;
    case cbOle:
        p.fillRect(2, 2, 12, 8, Qt::yellow);
        p.drawRect(2, 2, 11, 7);
        p.drawText(QRect(2, 2, 12, 8), Qt::AlignCenter, "O");
        break;
    case cbArrowAsc:
        p.setBrush(Qt::gray);
        p.drawPolygon(QPolygon({QPoint(4, 9), QPoint(8, 3), QPoint(12, 9)}));
        break;
    case cbArrowDesc:
        p.setBrush(Qt::gray);
        p.drawPolygon(QPolygon({QPoint(4, 3), QPoint(8, 9), QPoint(12, 3)}));
        break;
    default:
        break;
    }
    return image;
}

QImage MakeIndicatorBitmap(int index)
{
    QImage image = Blank(8, 12, Qt::white);
    QPainter p(&image);
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    switch (index) {
    case ibArrow:
        p.drawPolygon(QPolygon({QPoint(2, 2), QPoint(6, 6), QPoint(2, 10)}));
        break;
    case ibEdit:
        p.drawLine(3, 2, 3, 10);
        p.drawLine(1, 2, 5, 2);
        p.drawLine(1, 10, 5, 10);
        break;
    case ibInsert:
        p.drawLine(1, 6, 6, 6);
        p.drawLine(3, 3, 3, 9);
        break;
    case ibMultiDot:
        p.drawEllipse(2, 4, 4, 4);
        break;
    case ibMultiArrow:
        p.drawPolygon(QPolygon({QPoint(1, 2), QPoint(5, 6), QPoint(1, 10)}));
        p.drawEllipse(5, 5, 2, 2);
        break;
    default:
        break;
    }
    return image;
}

template <std::size_t N>
const QImage& Cached(std::array<QImage, N>& cache, int index, QImage (*make)(int))
{
    static const QImage none;
    if (index < 0 || index >= int(N))
        return none;
    // A null image marks a picture not made yet. The callers keep the array static, so the
    // returned reference stays valid between calls.
    if (cache[std::size_t(index)].isNull())
        cache[std::size_t(index)] = make(index);
    return cache[std::size_t(index)];
}

} // namespace

TColor CellBitmapTransparentColor(int index)
{
    // Relies on the two markers coming last in TCellBitmap; a picture added after them would get
    // silver too.
    return index >= cbArrowAsc ? RGB(192, 192, 192) : RGB(128, 128, 0);
}

const QImage& GetCellBitmap(int index)
{
    static std::array<QImage, kCellBitmapCount> cache;
    return Cached(cache, index, MakeCellBitmap);
}

const QImage& GetIndicatorBitmap(int index)
{
    static std::array<QImage, kIndicatorBitmapCount> cache;
    return Cached(cache, index, MakeIndicatorBitmap);
}

} // namespace tavix::controls
