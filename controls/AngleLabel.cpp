// Rotated label painting. The reference-point arithmetic keeps the integer
// truncation of every product so that a caption lands on the same pixels at
// every angle, whatever the platform's floating-point rounding of sin and cos.
#include "controls/AngleLabel.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavix::controls {

// Draws a one-line caption turned counter-clockwise by whole degrees, in place of the base label's
// own painting. The setters store a value and ask for a repaint, while text, font and alignment
// come from the base label. On a paint, ReferencePoint works out from these where the corner of
// the turned text cell belongs; paintEvent then moves the painter there, rotates it and draws the
// caption once, or twice when a shadow or the disabled look is needed.
TAngleLabel::TAngleLabel(QWidget* parent)
    : QLabel(parent)
{
    QFont labelFont = font();
    labelFont.setFamily("Arial");
    setFont(labelFont);
    FShadowColor = palette().color(QPalette::HighlightedText);
}

void TAngleLabel::SetAngle(int value)
{
    // Angles are not wrapped: -90 becomes 0, not 270. The branches in ReferencePoint count on
    // 0..359.
    if (value < 0 || value > 359)
        value = 0;
    if (value == FAngle)
        return;
    FAngle = value;
    update();
}

void TAngleLabel::SetStyle(TStyleLabel value)
{
    if (value == FStyle)
        return;
    FStyle = value;
    update();
}

void TAngleLabel::SetShadowColor(const QColor& value)
{
    if (value == FShadowColor)
        return;
    FShadowColor = value;
    update();
}

void TAngleLabel::SetTransparent(bool value)
{
    if (value == FTransparent)
        return;
    FTransparent = value;
    update();
}

// On the y-down canvas the turned cell's edges run along (W*C, -W*S) and (H*S, H*C). Each branch
// finds how far the cell reaches past its corner towards the aligned side and shifts the corner
// back by that much. With W = 100, H = 20 and 90 degrees, top left gives (0, 100): the text climbs
// from y = 100 to 0 and fills x from 0 to 20.
QPoint TAngleLabel::ReferencePoint() const
{
    const QFontMetrics metrics(font());
    const int W = metrics.horizontalAdvance(text());
    const int H = metrics.height();
    const double radians = FAngle * std::numbers::pi / 180.0;
    const double C = std::cos(radians);
    const double S = std::sin(radians);
    auto trunc = [](double value) { return static_cast<int>(value); };
    const int Wd = width();
    const int Hg = height();
    const int a = FAngle;

    int X = 0;
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignRight) {
        X = Wd;
        if (a <= 90)
            X += -trunc(W * C) - trunc(H * S);
        else if (a <= 180)
            X += -trunc(H * S);
        else if (a >= 271)
            X += -trunc(W * C);
        // At 0 degrees a 120-pixel caption in a 100-pixel label gives -20, which becomes 0, so the
        // caption's start stays in view.
        X = std::max(X, 0);
    } else if (horizontal & Qt::AlignHCenter) {
        X = Wd / 2 - trunc(W / 2.0 * C) - trunc(H / 2.0 * S);
    } else {
        // Justified text lands here too. Up to 90 degrees no part of the cell lies left of its
        // corner, so X stays 0.
        if (a >= 91 && a <= 180)
            X += -trunc(W * C);
        else if (a >= 181 && a <= 270)
            X += -trunc(W * C) - trunc(H * S);
        else if (a >= 271)
            X += -trunc(H * S);
        X = std::min(X, Wd);
    }

    int Y = 0;
    const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
    if (vertical & Qt::AlignBottom) {
        Y = Hg;
        if (a <= 90)
            Y += -trunc(H * C);
        else if (a >= 181 && a <= 270)
            Y += trunc(W * S);
        else if (a >= 271)
            Y += trunc(W * S) - trunc(H * C);
        Y = std::max(Y, 0);
    } else if (vertical & Qt::AlignVCenter) {
        Y = trunc(W / 2.0 * S) + Hg / 2 - trunc(H / 2.0 * C);
    } else {
        if (a <= 90)
            Y += trunc(W * S);
        else if (a <= 180)
            Y += trunc(W * S) - trunc(H * C);
        else if (a <= 270)
            Y += -trunc(H * C);
        Y = std::min(Y, Hg);
    }
    return {X, Y};
}

void TAngleLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!FTransparent)
        painter.fillRect(rect(), palette().color(backgroundRole()));

    // One line, ampersands as they stand: the caption is drawn, not parsed.
    const QString caption = text();
    const QPoint origin = ReferencePoint();
    const int ascent = QFontMetrics(font()).ascent();
    painter.setFont(font());

    // Translating before rotating keeps the shadow's offset in label coordinates, so it falls in
    // the same direction at every angle.
    auto drawAt = [&](QPoint at, const QColor& colour) {
        painter.save();
        painter.translate(at);
        painter.rotate(-FAngle); // counter-clockwise on a y-down canvas
        painter.setPen(colour);
        painter.drawText(QPoint(0, ascent), caption);
        painter.restore();
    };

    const QColor fontColour = palette().color(QPalette::Active, foregroundRole());
    // The disabled look takes precedence over the style. The second copy is drawn last so that it
    // covers the first.
    if (!isEnabled()) {
        drawAt(origin + QPoint(1, 1), palette().color(QPalette::Active, QPalette::Light));
        drawAt(origin, palette().color(QPalette::Active, QPalette::Dark));
    } else if (FStyle == TStyleLabel::slLowered) {
        drawAt(origin + QPoint(1, 1), FShadowColor);
        drawAt(origin, fontColour);
    } else if (FStyle == TStyleLabel::slRaised) {
        drawAt(origin - QPoint(1, 1), FShadowColor);
        drawAt(origin, fontColour);
    } else {
        drawAt(origin, fontColour);
    }
}

} // namespace tavix::controls
