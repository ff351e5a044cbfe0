// TKVFramePanel: a side panel with a thin caption strip (two raised bars, an
// optional icon and a close box). The close box hides the panel and reports
// OnClose; a press on the strip reports OnCaptionClick and can drag the panel.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QPoint>
#include <functional>

namespace tavix::controls {

// gpBottom behaves exactly as gpTop and gpRight as gpLeft.
enum class TKVGrabberPlace { gpTop, gpLeft, gpBottom, gpRight };

class TKVFramePanel : public QFrame {
    Q_OBJECT
public:
    // The mouse answers in squares of this size whatever GrabberSize is.
    static constexpr int HitZone = 15;
    // Room kept for the strip when laying out children.
    static constexpr int StripRoom = 10;

    explicit TKVFramePanel(QWidget* parent = nullptr);

    int GrabberSize() const { return FGrabberSize; }
    void SetGrabberSize(int value);

    TKVGrabberPlace GrabberPlace() const { return FGrabberPlace; }
    void SetGrabberPlace(TKVGrabberPlace value);

    bool Moveable() const { return FMoveable; }
    void SetMoveable(bool value) { FMoveable = value; }

    QIcon Icon() const { return FIcon; }
    void SetIcon(const QIcon& value);

    // A 3-D panel keeps one more pixel free around its children.
    bool Ctl3D() const { return FCtl3D; }
    void SetCtl3D(bool value);

    std::function<void(QObject* sender)> OnCaptionClick;
    std::function<void(QObject* sender)> OnClose;

    // The rectangles painted for the close box and the two bars, in widget
    // coordinates; exposed so that layout and painting stay in one place.
    QRect CloseBoxRect() const;
    QRect BarRect(int bar) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool StripOnTop() const;
    void UpdateMargins();
    void DrawRaisedBar(class QPainter& painter, QRect bar) const;

    int FGrabberSize = 12;
    TKVGrabberPlace FGrabberPlace = TKVGrabberPlace::gpTop;
    bool FMoveable = false;
    bool FCtl3D = true;
    QIcon FIcon;
    bool FCloseHit = false;
    bool FStripHit = false;
    bool FDragging = false;
    QPoint FDragOffset;
};

} // namespace tavix::controls
