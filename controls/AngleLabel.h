// TAngleLabel: a label that draws its one-line caption rotated by whole degrees,
// with an optional one-pixel shadow that makes it look lowered or raised. The
// main window's vertical logo and the About box title use it.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPoint>

namespace tavix::controls {

enum class TStyleLabel { slNormal, slLowered, slRaised };

class TAngleLabel : public QLabel {
    Q_OBJECT
public:
    explicit TAngleLabel(QWidget* parent = nullptr);

    // Degrees counter-clockwise; anything outside 0..359 is stored as 0.
    int Angle() const { return FAngle; }
    void SetAngle(int value);

    TStyleLabel Style() const { return FStyle; }
    void SetStyle(TStyleLabel value);

    QColor ShadowColor() const { return FShadowColor; }
    void SetShadowColor(const QColor& value);

    // A transparent label leaves its background unpainted.
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);

    // Where the unrotated text cell's top-left corner lands: the horizontal
    // part of alignment() picks the reference along the width, the vertical
    // part (the label's layout) along the height.
    QPoint ReferencePoint() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FAngle = 0;
    TStyleLabel FStyle = TStyleLabel::slRaised;
    QColor FShadowColor;
    bool FTransparent = false;
};

} // namespace tavix::controls
