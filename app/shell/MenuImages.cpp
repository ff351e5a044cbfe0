// The main window's command images, drawn in code so the program needs no
// image files: database cylinders for the datasource kinds, documents with a
// badge for the statement generators, window shapes for the Window menu.
#include "app/shell/MenuImages.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <functional>

namespace tavix::app {

namespace {

using Painter = std::function<void(QPainter&)>;

// Every image is drawn on a 16 x 16 grid and scaled for larger sizes.
QIcon Drawn(const Painter& paint)
{
    QIcon icon;
    // The callback runs once for each size, on a new painter every time, so it must set the pens,
    // brushes and fonts it needs and may not rely on state left by an earlier run.
    for (int side : {16, 24, 32}) {
        QPixmap pixmap(side, side);
        // A new pixmap's content is undefined until it is filled, and the transparent fill also
        // keeps the menu's background visible around the shape.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Callbacks keep to coordinates from 0 to 16 at any size: for side 24 the factor is 1.5,
        // so a point at 13.5 lands at 20.25. Pen widths and font pixel sizes grow by the same
        // factor.
        painter.scale(side / 16.0, side / 16.0);
        paint(painter);
        // Painting ends before the icon takes the pixmap, so that it receives a finished image
        // with no painter still active on it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// These icons come from the current application style, so their look follows the platform, unlike
// the drawn ones. A QApplication must exist before the call.
QIcon Standard(QStyle::StandardPixmap which)
{
    return QApplication::style()->standardIcon(which);
}

// Draws the body first and the lid over it. An empty letter, which is the default, leaves the
// cylinder plain.
void Cylinder(QPainter& p, QColor body, const QString& letter = {})
{
    const QColor edge = body.darker(160);
    p.setPen(QPen(edge, 0.8));
    QPainterPath path;
    path.moveTo(2.5, 3.5);
    path.lineTo(2.5, 12.5);
    // The arc starts at 180 degrees, the left end of the ellipse at (2.5, 12.5), and sweeps 180
    // degrees counterclockwise through the bottom to (13.5, 12.5). It therefore joins both
    // straight sides without a gap.
    path.arcTo(QRectF(2.5, 10.5, 11, 4), 180, 180);
    // The path stays open at the top, so no line is stroked there; the fill closes it by itself
    // and the lid, centred on the same height of 3.5, hides the seam.
    path.lineTo(13.5, 3.5);
    QLinearGradient shade(2, 0, 14, 0);
    shade.setColorAt(0, body.lighter(140));
    shade.setColorAt(1, body.darker(120));
    p.setBrush(shade);
    p.drawPath(path);
    p.setBrush(body.lighter(160));
    p.drawEllipse(QRectF(2.5, 1.5, 11, 4));
    if (!letter.isEmpty()) {
        QFont font = QApplication::font();
        // The size is in grid units, since the painter's scale applies to text too: 8 here becomes
        // 16 pixels in the 32 pixel image.
        font.setPixelSize(8);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(2, 5, 12, 9), Qt::AlignCenter, letter);
    }
}

// Draws a sheet with its top right corner cut off and fills the cut with a small triangle in the
// fold colour. A badge has to be drawn after it, because the sheet is opaque.
void Document(QPainter& p, QColor fold = QColor(200, 200, 200))
{
    p.setPen(QPen(QColor(90, 90, 90), 0.8));
    p.setBrush(Qt::white);
    QPolygonF sheet({{3.5, 1.5}, {10.5, 1.5}, {13.5, 4.5}, {13.5, 14.5}, {3.5, 14.5}});
    p.drawPolygon(sheet);
    p.setBrush(fold);
    p.drawPolygon(QPolygonF({{10.5, 1.5}, {10.5, 4.5}, {13.5, 4.5}}));
    p.setPen(QPen(QColor(150, 150, 150), 0.8));
    for (double y : {7.0, 9.0, 11.0})
        p.drawLine(QPointF(5, y), QPointF(12, y));
}

void Badge(QPainter& p, const QString& letter, QColor colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(6.5, 7.5, 9, 8), 1.5, 1.5);
    QFont font = QApplication::font();
    font.setPixelSize(8);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(6.5, 7.5, 9, 8), Qt::AlignCenter, letter);
}

// The frame is filled, so a window drawn later covers the earlier ones. The title bar is 2.5 units
// high whatever the frame, so a frame must be taller than that to show any body. Pen and brush
// stay changed afterwards, and callers that add lines set their own pen.
void Window(QPainter& p, QRectF frame)
{
    p.setPen(QPen(QColor(40, 60, 110), 0.8));
    p.setBrush(Qt::white);
    p.drawRect(frame);
    p.setBrush(QColor(60, 110, 200));
    p.drawRect(QRectF(frame.left(), frame.top(), frame.width(), 2.5));
}

// Draws a table with a shaded header from 2.5 to 5.5 and column lines running through it. It
// leaves its own pen and a header-coloured brush set, so overlays must choose theirs after calling
// it.
void Grid(QPainter& p)
{
    p.setPen(QPen(QColor(70, 90, 130), 0.8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.setBrush(QColor(200, 215, 240));
    p.drawRect(QRectF(1.5, 2.5, 13, 3));
    for (double y : {8.5, 11.0})
        p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
    for (double x : {6.0, 10.5})
        p.drawLine(QPointF(x, 2.5), QPointF(x, 13.5));
}

} // namespace

// An image's index is simply its position in the order of the push_back calls. Inserting, removing
// or moving one shifts every image behind it and gives menu commands the wrong picture; a new
// image belongs at the end.
TImageList MenuImages()
{
    const QColor kinds[] = {QColor(200, 60, 50), QColor(40, 110, 200), QColor(60, 150, 70),
        QColor(200, 40, 40), QColor(230, 150, 30), QColor(120, 80, 170), QColor(170, 50, 90),
        QColor(70, 120, 140)};
    const char* kindLetters[] = {"B", "A", "O", "R", "T", "X", "I", ""};
    std::vector<QIcon> images;
    // Capturing the colour and letter arrays by reference is sound because Drawn calls the lambda
    // before it returns and does not keep it.
    for (int kind = 0; kind < 7; ++kind)
        images.push_back(Drawn([&, kind](QPainter& p) { Cylinder(p, kinds[kind], kindLetters[kind]); }));
    // 7: leave the program (also the driver-pack kind)
    images.push_back(Drawn([](QPainter& p) {
        p.setPen(QPen(QColor(90, 60, 30), 0.8));
        p.setBrush(QColor(160, 110, 60));
        p.drawRect(QRectF(3.5, 1.5, 8, 13));
        p.setBrush(QColor(230, 200, 80));
        p.drawEllipse(QRectF(9, 7.5, 1.5, 1.5));
        p.setPen(QPen(QColor(200, 40, 40), 1.6));
        p.drawLine(QPointF(10, 11), QPointF(15, 11));
        p.drawLine(QPointF(13, 9), QPointF(15, 11));
        p.drawLine(QPointF(13, 13), QPointF(15, 11));
    }));
    // 8: new datasource
    images.push_back(Drawn([&](QPainter& p) {
        // The colour of kind 1 without its letter, which leaves room for the plus sign. Its bars
        // cross at (12, 11.75) and reach 3.25 units each way.
        Cylinder(p, kinds[1]);
        p.setPen(QPen(QColor(30, 140, 40), 2.2));
        p.drawLine(QPointF(12, 8.5), QPointF(12, 15));
        p.drawLine(QPointF(8.75, 11.75), QPointF(15.25, 11.75));
    }));
    images.push_back(Standard(QStyle::SP_FileDialogInfoView));       // 9 connection properties
    images.push_back(Standard(QStyle::SP_MessageBoxInformation));    // 10 BDE information
    images.push_back(Drawn([](QPainter& p) {                         // 11 about
        p.setPen(QPen(QColor(30, 70, 150), 0.8));
        p.setBrush(QColor(60, 120, 210));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        QFont font = QApplication::font();
        font.setPixelSize(11);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, "?");
    }));
    images.push_back(Drawn([](QPainter& p) {                         // 12 daily tips
        p.setPen(QPen(QColor(150, 120, 20), 0.8));
        p.setBrush(QColor(255, 230, 90));
        p.drawEllipse(QRectF(3.5, 1.5, 9, 9));
        p.setBrush(QColor(160, 160, 160));
        p.drawRect(QRectF(6, 10.5, 4, 3.5));
    }));
    images.push_back(Standard(QStyle::SP_FileDialogContentsView));   // 13 object explorer
    images.push_back(Drawn([](QPainter& p) {                         // 14 arrange icons
        for (double x : {1.5, 8.5}) {
            Window(p, QRectF(x, 10.5, 6, 4));
        }
    }));
    images.push_back(Drawn([](QPainter& p) {                         // 15 cascade
        // Drawn from back to front. Each window sits 3 units below the one before, more than the
        // 2.5 of a title bar, so all three title bars remain visible.
        Window(p, QRectF(1.5, 1.5, 9, 7));
        Window(p, QRectF(3.5, 4.5, 9, 7));
        Window(p, QRectF(5.5, 7.5, 9, 7));
    }));
    images.push_back(Drawn([](QPainter& p) {                         // 16 minimize all
        Window(p, QRectF(2.5, 2.5, 11, 8));
        p.setPen(QPen(QColor(40, 60, 110), 1.6));
        p.drawLine(QPointF(4, 13.5), QPointF(12, 13.5));
    }));
    images.push_back(Drawn([](QPainter& p) {                         // 17 tile vertical
        Window(p, QRectF(1.5, 1.5, 6, 13));
        Window(p, QRectF(8.5, 1.5, 6, 13));
    }));
    images.push_back(Drawn([](QPainter& p) {                         // 18 tile horizontal
        Window(p, QRectF(1.5, 1.5, 13, 6));
        Window(p, QRectF(1.5, 8.5, 13, 6));
    }));
    images.push_back(Drawn([](QPainter& p) {                         // 19 plug-ins
        p.setPen(QPen(QColor(40, 100, 40), 0.8));
        p.setBrush(QColor(120, 190, 90));
        p.drawRect(QRectF(2.5, 5.5, 9, 9));
        // Both knobs overlap the box, the first by half a unit at its top edge and the second by
        // 1.5 at its right edge, so they look attached to it.
        p.drawEllipse(QRectF(5, 2, 4, 4));
        p.drawEllipse(QRectF(10, 8, 4, 4));
    }));
    images.push_back(Drawn([](QPainter& p) {                         // 20 visual SQL builder
        Window(p, QRectF(1.5, 1.5, 6, 6));
        Window(p, QRectF(8.5, 8.5, 6, 6));
        p.setPen(QPen(QColor(200, 80, 30), 1.2));
        // The link leaves the first window's right edge at 7.5, turns at 11.5, the middle of the
        // second window, and ends on that window's top edge at 8.5.
        p.drawLine(QPointF(7.5, 5), QPointF(11.5, 5));
        p.drawLine(QPointF(11.5, 5), QPointF(11.5, 8.5));
    }));
    images.push_back(Drawn([](QPainter& p) {                         // 21 print
        p.setPen(QPen(QColor(70, 70, 70), 0.8));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(170, 170, 180));
        p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
        // The printed sheet comes last because it overlaps the printer body, which reaches down to
        // 12.5, by two units.
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 10.5, 7, 4));
    }));
    images.push_back(Drawn([](QPainter& p) {                         // 22 export
        Grid(p);
        p.setPen(QPen(QColor(30, 140, 40), 2));
        p.drawLine(QPointF(8, 12), QPointF(15, 12));
        // The two short strokes meet the shaft at x 15, so the arrow points out of the grid.
        // Import uses the same lines mirrored, with the head at x 8.
        p.drawLine(QPointF(12.5, 9.5), QPointF(15, 12));
        p.drawLine(QPointF(12.5, 14.5), QPointF(15, 12));
    }));
    images.push_back(Drawn([](QPainter& p) {                         // 23 import
        Grid(p);
        p.setPen(QPen(QColor(40, 90, 200), 2));
        p.drawLine(QPointF(15, 12), QPointF(8, 12));
        p.drawLine(QPointF(10.5, 9.5), QPointF(8, 12));
        p.drawLine(QPointF(10.5, 14.5), QPointF(8, 12));
    }));
    images.push_back(Drawn([](QPainter& p) {                         // 24 find
        p.setPen(QPen(QColor(60, 60, 60), 1.6));
        p.setBrush(QColor(200, 225, 255));
        p.drawEllipse(QRectF(2, 2, 8, 8));
        p.setPen(QPen(QColor(90, 60, 30), 2.4));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
    }));
    images.push_back(Drawn([](QPainter& p) {                         // 25 sort order
        p.setPen(QPen(QColor(40, 90, 200), 1.6));
        p.drawLine(QPointF(4, 2), QPointF(4, 14));
        p.drawLine(QPointF(1.5, 11.5), QPointF(4, 14));
        p.drawLine(QPointF(6.5, 11.5), QPointF(4, 14));
        QFont font = QApplication::font();
        font.setPixelSize(7);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(60, 60, 60));
        p.drawText(QRectF(7, 0, 9, 8), Qt::AlignCenter, "A");
        p.drawText(QRectF(7, 8, 9, 8), Qt::AlignCenter, "Z");
    }));
    images.push_back(Drawn([](QPainter& p) {                         // 26 filter
        p.setPen(QPen(QColor(60, 60, 90), 0.8));
        p.setBrush(QColor(120, 150, 220));
        p.drawPolygon(QPolygonF({{1.5, 2.5}, {14.5, 2.5}, {9.5, 8.5}, {9.5, 14.5}, {6.5, 12.5}, {6.5, 8.5}}));
    }));
    images.push_back(Drawn([](QPainter& p) {                         // 27 grid setup
        Grid(p);
        p.setPen(QPen(QColor(90, 90, 90), 0.8));
        p.setBrush(QColor(240, 190, 60));
        // The ring and the white hole share the centre (12, 12); the hole must follow the ring or
        // it would be painted over.
        p.drawEllipse(QRectF(9, 9, 6, 6));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(11, 11, 2, 2));
    }));
    images.push_back(Drawn([](QPainter& p) {                         // 28 item list
        p.setPen(QPen(QColor(70, 90, 130), 0.8));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(QColor(200, 215, 240));
        p.drawRect(QRectF(1.5, 1.5, 5, 13));
        for (double y : {4.5, 7.5, 10.5})
            p.drawLine(QPointF(8, y), QPointF(13, y));
    }));
    // The order of this table sets the indices: "S" becomes 29, "U" 30, "D" 31, "I" 32 and "C" 33.
    // A further entry would push the two images after the loop out of place.
    const std::pair<const char*, QColor> statements[] = {{"S", QColor(40, 110, 200)},
        {"U", QColor(220, 130, 20)}, {"D", QColor(200, 40, 40)}, {"I", QColor(40, 150, 60)},
        {"C", QColor(120, 70, 170)}};
    for (const auto& [letter, colour] : statements) {                // 29..33 statement generators
        images.push_back(Drawn([letter, colour](QPainter& p) {
            Document(p);
            Badge(p, letter, colour);
        }));
    }
    // Keeps index 34 occupied, without which the database scheme image would slide from 35 to 34.
    images.push_back(Standard(QStyle::SP_BrowserReload));            // 34 (not used by the menus)
    images.push_back(Drawn([&](QPainter& p) {                        // 35 database scheme
        Window(p, QRectF(0.5, 0.5, 7, 6));
        Window(p, QRectF(8.5, 9.5, 7, 6));
        p.setPen(QPen(QColor(40, 60, 110), 1));
        // Runs from the middle of the first window's bottom edge down to 12.5, the middle height
        // of the second window, then right to its left edge.
        p.drawLine(QPointF(4, 6.5), QPointF(4, 12.5));
        p.drawLine(QPointF(4, 12.5), QPointF(8.5, 12.5));
    }));
    return TImageList(std::move(images));
}

} // namespace tavix::app
