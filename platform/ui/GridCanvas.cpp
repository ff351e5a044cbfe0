// The canvas helper over QPainter that the grids paint their cells with.
#include "platform/ui/GridCanvas.h"

#include <QFontMetrics>
#include <QPainter>

namespace tavix::ui {

// Paints cell content through a borrowed QPainter, with the brush, pen and font kept here until
// something is drawn. The text, focus and bevel calls wrap their painter changes in save and
// restore, so a clip, font or pen set for one cell does not reach the next. Line sets the pen
// without that pair, so its colour stays on the painter. Text is measured with the same font that
// draws it.
TCanvas::TCanvas(QPainter& painter) : painter_(painter), font_(painter.font()) {}

void TCanvas::FillRect(const QRect& rect)
{
    if (!rect.isEmpty())
        painter_.fillRect(rect, brushColor_);
}

void TCanvas::TextRect(const QRect& rect, int x, int y, const QString& text)
{
    if (!brushClear_)
        FillRect(rect);
    if (text.isEmpty() || rect.isEmpty())
        return;
    painter_.save();
    // Intersecting keeps a clip the caller has already set; replacing it could let a cell paint
    // outside it.
    painter_.setClipRect(rect, Qt::IntersectClip);
    painter_.setFont(font_);
    painter_.setPen(fontColor_);
    QFontMetrics metrics(font_);
    // QPainter places text by its baseline, so the ascent is added: top 10 with ascent 12 gives
    // 22.
    painter_.drawText(QPoint(x, y + metrics.ascent()), text);
    painter_.restore();
}

void TCanvas::DrawText(const QRect& rect, int flags, const QString& text)
{
    if (!brushClear_)
        FillRect(rect);
    if (text.isEmpty() || rect.isEmpty())
        return;
    painter_.save();
    painter_.setClipRect(rect, Qt::IntersectClip);
    painter_.setFont(font_);
    painter_.setPen(fontColor_);
    painter_.drawText(rect, flags, text);
    painter_.restore();
}

int TCanvas::TextWidth(const QString& text) const
{
    return QFontMetrics(font_).horizontalAdvance(text);
}

int TCanvas::TextHeight(const QString& text) const
{
    return QFontMetrics(font_).boundingRect(text).height();
}

void TCanvas::Line(QPoint from, QPoint to)
{
    painter_.setPen(penColor_);
    painter_.drawLine(from, to);
}

void TCanvas::DrawFocusRect(const QRect& rect)
{
    if (rect.width() < 2 || rect.height() < 2)
        return;
    painter_.save();
    QPen pen(Qt::black, 1, Qt::DotLine);
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one column and one row more than the rectangle's size, hence the
    // shrink.
    painter_.drawRect(rect.adjusted(0, 0, -1, -1));
    painter_.restore();
}

void TCanvas::DrawEdge(const QRect& rect, bool sunken)
{
    if (rect.width() < 2 || rect.height() < 2)
        return;
    QColor light(Qt::white);
    QColor shadow(128, 128, 128);
    const QColor& topLeft = sunken ? shadow : light;
    const QColor& bottomRight = sunken ? light : shadow;
    painter_.save();
    painter_.setPen(topLeft);
    // Stops one pixel short, leaving the corner to the other colour.
    painter_.drawLine(rect.left(), rect.top(), rect.right() - 1, rect.top());
    painter_.drawLine(rect.left(), rect.top(), rect.left(), rect.bottom() - 1);
    painter_.setPen(bottomRight);
    painter_.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    painter_.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    painter_.restore();
}

} // namespace tavix::ui
