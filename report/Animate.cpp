// Draws the copy animation with plain shapes, so it needs no picture files.
#include "report/Animate.h"

#include <QPainter>
#include <QTimer>

namespace tavix::report {

// A 60 ms timer drives Step, which advances frame_ and asks for a repaint; paintEvent turns the
// frame number into the sheet's place between the two folders. SetActive starts and stops the
// timer and sets the frame shown at either moment.
TAnimate::TAnimate(QWidget* parent) : QWidget(parent), timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("Animate"));
    timer_->setInterval(60);
    connect(timer_, &QTimer::timeout, this, &TAnimate::Step);
}

bool TAnimate::Active() const
{
    return timer_->isActive();
}

void TAnimate::SetActive(bool active)
{
    // Without this return a second SetActive(true) would rewind a running animation to frame 0.
    if (active == Active())
        return;
    if (active) {
        frame_ = 0;
        timer_->start();
    } else {
        timer_->stop();
        frame_ = stopFrame_;
    }
    update();
}

void TAnimate::Step()
{
    frame_ = (frame_ + 1) % FrameCount;
    update();
}

void TAnimate::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int folderWidth = 40;
    const int folderHeight = 30;
    const int top = (height() - folderHeight) / 2;
    const QRect source(10, top, folderWidth, folderHeight);
    const QRect target(width() - 10 - folderWidth, top, folderWidth, folderHeight);
    painter.setPen(QColor(128, 96, 0));
    painter.setBrush(QColor(240, 200, 80));
    painter.drawRect(source);
    painter.drawRect(target);

    // The sheet travels on an arc from the source folder to the target one.
    const double t = static_cast<double>(frame_) / (FrameCount - 1);
    const int x = source.center().x() + static_cast<int>(t * (target.center().x() - source.center().x()));
    // 4t(1 - t) is 0 at both ends and 1 at t = 0.5, reached at frame 17. In a widget 100 high, top
    // is 35, so the lift peaks at 33.
    const int lift = static_cast<int>(4 * t * (1 - t) * (top - 2));
    const QRect sheet(x - 8, top - lift, 16, 20);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(sheet);
}

} // namespace tavix::report
