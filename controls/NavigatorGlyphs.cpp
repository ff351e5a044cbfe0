// Simple pictograms for the navigator's 17 buttons. The disabled glyph is the
// normal one's shape in the button-shadow colour over a highlight offset, as
// disabled glyphs look on the classic button face.
#include "controls/NavigatorGlyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <functional>

namespace tavix::controls {

namespace {

using Shape = std::function<void(QPainter&)>;

// Draws each navigator picture from plain vector shapes and returns it as an image of two cells.
// NavigatorBitmap turns the resource name into a part name, ShapeOf hands back a function that
// draws that part, and the draw lambda calls this function three times with a different origin and
// colour. The shapes use the painter's pen and brush and name no colour themselves, so one outline
// serves the black, white and grey copies.
void Triangle(QPainter& p, QPointF a, QPointF b, QPointF c) { p.drawPolygon(QPolygonF{{a, b, c}}); }

// The shape of one glyph in a 16 x 16 (15 x 14 for the choice buttons) cell,
// drawn with the painter's current pen and brush.
Shape ShapeOf(const QString& part)
{
    if (part == "FIRST")
        return [](QPainter& p) { p.drawRect(QRectF(3, 4, 1.5, 8)); Triangle(p, {12, 4}, {12, 12}, {6, 8}); };
    if (part == "PRIOR")
        return [](QPainter& p) { Triangle(p, {10, 4}, {10, 12}, {5, 8}); };
    if (part == "NEXT")
        return [](QPainter& p) { Triangle(p, {6, 4}, {6, 12}, {11, 8}); };
    if (part == "LAST")
        return [](QPainter& p) { Triangle(p, {4, 4}, {4, 12}, {10, 8}); p.drawRect(QRectF(11.5, 4, 1.5, 8)); };
    if (part == "INSERT")
        return [](QPainter& p) { p.drawRect(QRectF(7, 3, 2, 10)); p.drawRect(QRectF(3, 7, 10, 2)); };
    if (part == "COPY")
        return [](QPainter& p) {
            // Unfilled, so the outlines of both overlapping pages stay visible; with a brush the
            // second page would cover a corner of the first.
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(3, 3, 7, 8));
            p.drawRect(QRectF(6, 6, 7, 8));
        };
    if (part == "DELETE")
        return [](QPainter& p) { p.drawRect(QRectF(3, 7, 10, 2)); };
    if (part == "EDIT")
        return [](QPainter& p) { p.drawPolygon(QPolygonF{{{3, 13}, {4, 10}, {11, 3}, {13, 5}, {6, 12}}}); };
    if (part == "FILTER")
        return [](QPainter& p) { p.drawPolygon(QPolygonF{{{2, 3}, {14, 3}, {9, 8}, {9, 13}, {7, 13}, {7, 8}}}); };
    if (part == "FIND")
        return [](QPainter& p) {
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(3, 3, 7, 7));
            p.drawLine(QPointF(9, 9), QPointF(13, 13));
        };
    if (part == "PRINT")
        return [](QPainter& p) {
            p.drawRect(QRectF(2, 7, 12, 5));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(4, 3, 8, 4));
        };
    if (part == "EXPORT")
        return [](QPainter& p) { p.drawRect(QRectF(2, 7, 7, 2)); Triangle(p, {9, 4}, {9, 12}, {14, 8}); };
    if (part == "POST")
        return [](QPainter& p) {
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF{{{3, 8}, {6, 12}, {13, 4}}});
        };
    if (part == "CANCEL")
        return [](QPainter& p) { p.drawLine(QPointF(4, 4), QPointF(12, 12)); p.drawLine(QPointF(12, 4), QPointF(4, 12)); };
    if (part == "REFRESH")
        return [](QPainter& p) {
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. The arc starts at 30 degrees and sweeps 280 to end at 310, which leaves an
            // 80 degree gap at the right with the arrowhead at its upper end.
            p.drawArc(QRectF(3, 3, 10, 10), 30 * 16, 280 * 16);
            // The arrowhead must be solid again, and the pen holds the same colour the brush had
            // before it was switched off.
            p.setBrush(p.pen().color());
            Triangle(p, {10, 2}, {14, 5}, {10, 7});
        };
    if (part == "CHOICE")
        return [](QPainter& p) {
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(1, 1, 12, 11));
            p.drawPolyline(QPolygonF{{{3, 6}, {6, 9}, {11, 3}}});
        };
    if (part == "CLEAR")
        return [](QPainter& p) {
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(1, 1, 12, 11));
            p.drawLine(QPointF(4, 4), QPointF(10, 9));
            p.drawLine(QPointF(10, 4), QPointF(4, 9));
        };
    // An empty function tests as false, which NavigatorBitmap turns into a null image.
    return {};
}

} // namespace

QImage NavigatorBitmap(const QString& resourceName)
{
    const QString upper = resourceName.toUpper();
    if (!upper.startsWith(QStringLiteral("KVN_")))
        return {};
    // Skips the four characters of the prefix: "kvn_first" becomes "FIRST".
    const QString part = upper.mid(4);
    const Shape shape = ShapeOf(part);
    if (!shape)
        return {};
    const bool small = part == "CHOICE" || part == "CLEAR";
    const QSize cell = small ? QSize(15, 14) : QSize(16, 16);
    // Two cells side by side: 32 x 16 as a rule, 30 x 14 for the choice buttons.
    QImage bitmap(cell.width() * 2, cell.height(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before painting.
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::Antialiasing);
    auto draw = [&](QPointF origin, const QColor& colour) {
        // Save and restore undo the translation and any brush a shape has switched off, so the
        // next copy starts afresh.
        painter.save();
        painter.translate(origin);
        painter.setPen(QPen(colour, 1.5));
        painter.setBrush(colour);
        shape(painter);
        painter.restore();
    };
    draw({0, 0}, Qt::black);
    // The white copy goes down first, one pixel right and down, at (17, 1) for a 16 pixel cell.
    // The grey copy at (16, 0) then covers all but its edge; in the other order the white would
    // hide the grey.
    draw({cell.width() + 1.0, 1}, Qt::white);
    draw({double(cell.width()), 0}, QColor(128, 128, 128));
    return bitmap;
}

} // namespace tavix::controls
