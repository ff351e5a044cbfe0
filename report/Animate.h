// The progress window's copy animation: a sheet flying from one folder to
// another, drawn frame by frame while active and left on its stop frame.
#pragma once

#include <QWidget>

class QTimer;

namespace tavix::report {

class TAnimate : public QWidget {
    Q_OBJECT
public:
    static constexpr int FrameCount = 35;

    explicit TAnimate(QWidget* parent = nullptr);

    bool Active() const;
    void SetActive(bool active);
    int StopFrame() const { return stopFrame_; }
    void SetStopFrame(int frame) { stopFrame_ = frame; }
    int Frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Step();

    QTimer* timer_;
    int frame_ = 0;
    int stopFrame_ = FrameCount - 1;
};

} // namespace tavix::report
