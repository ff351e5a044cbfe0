// Drawing on a QPainter with the metafile conventions: rectangles exclude
// their right and bottom edge, text stands at its reference point by the
// alignment and advances by the recorded spacing.
#include "report/emf/PainterCanvas.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace tavix::report::emf {

namespace {

// Keeps the chosen pen, brush, font and colours in members and hands them to the QPainter only
// when something is drawn. The shape calls set the pen, and the brush where there is an inside,
// just before drawing. Rectangles pass through Box or Shape, which turn the excluded edges into
// Qt's inclusive corners. Clip stays on the painter until the next Clip, while Text wraps its own
// clip, font and pen in save and restore.
QColor ToColor(ui::TColor c) { return ui::ToQColor(c); }

// A rectangle by its corners, computed in 64 bits: a sheet's boxes may lie
// at either end of the 32-bit range.
QRect Corners(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
    // The clamp catches edges pushed out of range by the callers' subtraction: a Right of
    // INT32_MIN less 1 stays INT32_MIN instead of wrapping to a huge positive number.
    const auto c = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
    // This QRect constructor counts the second corner as inside, hence the 1 that Box takes off:
    // Left 10 and Right 20 cover pixels 10 to 19.
    return QRect(QPoint(c(left), c(top)), QPoint(c(right), c(bottom)));
}

// Right and bottom excluded.
QRect Box(const TRect32& b) { return Corners(b.Left, b.Top, std::int64_t(b.Right) - 1, std::int64_t(b.Bottom) - 1); }

// An outlined shape: its pen runs inside the excluded right and bottom edge.
QRect Shape(const TRect32& b) {
    // Qt draws the outline of a rectangle one pixel beyond its last column and row. With Left 10
    // and Right 20 the corners are 10 and 18, and a one-pixel pen marks columns 10 and 19.
    return Corners(b.Left, b.Top, std::int64_t(b.Right) - 2, std::int64_t(b.Bottom) - 2);
}

} // namespace

QFont TPainterCanvas::QtFont(const TMetafileFont& f) {
    QFont font(f.Name);
    // The sign of Height is dropped, and 0 becomes 1 because Qt takes only pixel sizes above zero.
    font.setPixelSize(std::max(1, std::abs(f.Height)));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(f.Weight, 1, 1000)));
    font.setItalic(f.Italic);
    font.setUnderline(f.Underline);
    font.setStrikeOut(f.StrikeOut);
    return font;
}

void TPainterCanvas::SetPen(const TMetafilePen& pen) {
    pen_ = QPen(ToColor(pen.Color), pen.Width);
    switch (pen.Style) {
    case TPenStyle::Clear: pen_.setStyle(Qt::NoPen); break;
    case TPenStyle::Dash: pen_.setStyle(Qt::DashLine); break;
    case TPenStyle::Dot: pen_.setStyle(Qt::DotLine); break;
    case TPenStyle::DashDot: pen_.setStyle(Qt::DashDotLine); break;
    case TPenStyle::DashDotDot: pen_.setStyle(Qt::DashDotDotLine); break;
    // A new QPen is already solid, so nothing is left over from the previous style.
    case TPenStyle::Solid: break;
    }
}

void TPainterCanvas::SetBrush(const TMetafileBrush& brush) {
    brush_ = brush.Style == TBrushStyle::Clear ? QBrush(Qt::NoBrush) : QBrush(ToColor(brush.Color));
}

void TPainterCanvas::SetFont(const TMetafileFont& font) {
    font_ = QtFont(font);
    textColor_ = ToColor(font.Color);
}

void TPainterCanvas::SetTextBackground(ui::TColor color, bool opaque) {
    backColor_ = ToColor(color);
    opaque_ = opaque;
}

void TPainterCanvas::Line(QPoint from, QPoint to) {
    painter_.setPen(pen_);
    painter_.drawLine(from, to);
}

void TPainterCanvas::Polyline(const std::vector<QPoint>& points) {
    painter_.setPen(pen_);
    painter_.drawPolyline(points.data(), static_cast<int>(points.size()));
}

void TPainterCanvas::Polygon(const std::vector<QPoint>& points) {
    painter_.setPen(pen_);
    painter_.setBrush(brush_);
    painter_.drawPolygon(points.data(), static_cast<int>(points.size()));
}

void TPainterCanvas::Rectangle(const TRect32& b) {
    painter_.setPen(pen_);
    painter_.setBrush(brush_);
    painter_.drawRect(Shape(b));
}

void TPainterCanvas::Ellipse(const TRect32& b) {
    painter_.setPen(pen_);
    painter_.setBrush(brush_);
    painter_.drawEllipse(Shape(b));
}

void TPainterCanvas::Fill(const TRect32& box) { painter_.fillRect(Box(box), brush_); }

void TPainterCanvas::Picture(const TRect32& box, const QImage& image) { painter_.drawImage(Box(box), image); }

void TPainterCanvas::Clip(const TRect32* box) {
    if (box)
        painter_.setClipRect(Box(*box));
    else
        painter_.setClipping(false);
}

void TPainterCanvas::Text(const TPlayText& t) {
    const QFontMetricsF metrics(font_);
    const QString all = QString::fromStdU16String(t.Chars);
    std::vector<double> dx(t.Chars.size(), 0.0);
    double width = 0;
    // Every UTF-16 unit gets an advance, the recorded one or, past the end of Dx, the font's own.
    // The drawing loop can therefore index dx for every unit.
    for (std::size_t i = 0; i < dx.size(); ++i) {
        dx[i] = i < t.Dx.size() ? t.Dx[i] : metrics.horizontalAdvance(all.at(qsizetype(i)));
        width += dx[i];
    }
    double x = t.Reference.x();
    double top = t.Reference.y();
    // TA_CENTER (6) contains the bit of TA_RIGHT (2), so both bits are compared together. With the
    // reference at 100 and a width of 20, centred text starts at 90 and right-aligned text at 80.
    if ((t.Align & 6) == TA_CENTER)
        x -= width / 2;
    else if ((t.Align & 6) == TA_RIGHT)
        x -= width;
    // TA_BASELINE (24) includes the TA_BOTTOM bit (8) and must be tested first. With neither, the
    // reference is already the top.
    if ((t.Align & 24) == 24)  // TA_BASELINE
        top -= metrics.ascent();
    else if (t.Align & 8)  // TA_BOTTOM
        top -= metrics.height();
    painter_.save();
    // The text's own rectangle may only narrow a clip that is already active; restore brings the
    // earlier one back.
    if (t.Clipped)
        painter_.setClipRect(Box(t.Clip), painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    if (opaque_)
        painter_.fillRect(QRectF(x, top, width, metrics.height()), backColor_);
    painter_.setFont(font_);
    painter_.setPen(textColor_);
    // Characters are drawn one at a time so that each starts where the advances put it. A
    // surrogate pair is drawn as one character and moves x by both its advances.
    for (qsizetype i = 0; i < all.size(); ++i) {
        const bool pair = all.at(i).isHighSurrogate() && i + 1 < all.size();
        painter_.drawText(QPointF(x, top + metrics.ascent()), all.mid(i, pair ? 2 : 1));
        x += dx[std::size_t(i)] + (pair ? dx[std::size_t(i) + 1] : 0);
        if (pair)
            ++i;
    }
    painter_.restore();
}

} // namespace tavix::report::emf
