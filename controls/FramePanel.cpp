// Side panel painting, child layout and the close-box and strip mouse zones.
#include "controls/FramePanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWindow>

namespace tavix::controls {

TKVFramePanel::TKVFramePanel(QWidget* parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    UpdateMargins();
}

bool TKVFramePanel::StripOnTop() const
{
    return FGrabberPlace == TKVGrabberPlace::gpTop || FGrabberPlace == TKVGrabberPlace::gpBottom;
}

void TKVFramePanel::SetGrabberSize(int value)
{
    FGrabberSize = value;
    update();
}

void TKVFramePanel::SetGrabberPlace(TKVGrabberPlace value)
{
    FGrabberPlace = value;
    UpdateMargins();
    update();
}

void TKVFramePanel::SetIcon(const QIcon& value)
{
    FIcon = value;
    update();
}

void TKVFramePanel::SetCtl3D(bool value)
{
    FCtl3D = value;
    UpdateMargins();
}

// Children get the client area less the strip's 10 pixels (fixed, not
// GrabberSize), less one pixel all round, and one more for a 3-D panel.
void TKVFramePanel::UpdateMargins()
{
    const int border = FCtl3D ? 2 : 1;
    if (StripOnTop())
        setContentsMargins(border, StripRoom + border, border, border);
    else
        setContentsMargins(StripRoom + border, border, border, border);
}

// Coordinates below follow the client rectangle (0, 0, width, height) with an
// exclusive right and bottom edge.
QRect TKVFramePanel::CloseBoxRect() const
{
    const int side = FGrabberSize - 2;
    if (StripOnTop())
        return {width() - FGrabberSize + 1, 1, side, side};
    return {1, 1, side, side};
}

QRect TKVFramePanel::BarRect(int bar) const
{
    int left = 0;
    int bottom = height();
    if (StripOnTop()) {
        if (!FIcon.isNull())
            left += FGrabberSize + 1;
        const int top = bar == 0 ? 3 : 6;
        return QRect(QPoint(left + 2, top), QPoint(width() - FGrabberSize - 2, top + 2));
    }
    if (!FIcon.isNull())
        bottom -= FGrabberSize + 2;
    const int x = bar == 0 ? 3 : 6;
    return QRect(QPoint(x, FGrabberSize + 1), QPoint(x + 2, bottom - 2));
}

// Highlight along the top and left edges, shadow along the bottom and right.
void TKVFramePanel::DrawRaisedBar(QPainter& painter, QRect bar) const
{
    const int x1 = bar.left(), y1 = bar.top(), x2 = bar.right(), y2 = bar.bottom();
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(x2, y1, x1, y1);
    painter.drawLine(x1, y1, x1, y2);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(x1, y2, x2, y2);
    painter.drawLine(x2, y2, x2, y1 - 1);
}

void TKVFramePanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    if (!FIcon.isNull()) {
        const QPoint at = StripOnTop()
            ? QPoint(0, 0)
            : QPoint(0, height() - FGrabberSize - 2 + 1);
        FIcon.paint(&painter, QRect(at, QSize(FGrabberSize, FGrabberSize)));
    }

    const QRect closeBox = CloseBoxRect();
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = closeBox;
    style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
    const QIcon closeIcon = style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this);
    closeIcon.paint(&painter, closeBox.adjusted(1, 1, -1, -1));

    DrawRaisedBar(painter, BarRect(0));
    DrawRaisedBar(painter, BarRect(1));
}

void TKVFramePanel::mousePressEvent(QMouseEvent* event)
{
    QFrame::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    FCloseHit = false;
    FStripHit = false;
    const QPoint at = event->position().toPoint();
    if (StripOnTop()) {
        FCloseHit = at.x() > width() - HitZone;
        FStripHit = at.y() < HitZone;
    } else {
        FCloseHit = at.y() < HitZone;
        FStripHit = at.x() < HitZone;
    }
    if (FStripHit && !FCloseHit) {
        if (OnCaptionClick)
            OnCaptionClick(this);
        if (FMoveable) {
            // A floating panel is moved by the window system like any window;
            // a docked one follows the pointer inside its parent.
            if (isWindow() && windowHandle() && windowHandle()->startSystemMove())
                return;
            FDragging = true;
            FDragOffset = at;
        }
    }
}

void TKVFramePanel::mouseMoveEvent(QMouseEvent* event)
{
    if (FDragging && (event->buttons() & Qt::LeftButton))
        move(mapToParent(event->position().toPoint()) - FDragOffset);
    QFrame::mouseMoveEvent(event);
}

void TKVFramePanel::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    FDragging = false;
    // Where the button comes up does not matter: the press decided.
    const bool closing = FCloseHit && FStripHit;
    FCloseHit = false;
    FStripHit = false;
    if (closing) {
        if (OnClose)
            OnClose(this);
        hide();
    }
}

} // namespace tavix::controls
