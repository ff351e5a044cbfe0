// The QPainter back end of playing: preview, printing and bitmaps draw a
// sheet through it.
#pragma once

#include "report/emf/PlayCanvas.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPen>

class QPainter;

namespace tavix::report::emf {

class TPainterCanvas : public TPlayCanvas {
public:
    explicit TPainterCanvas(QPainter& painter) : painter_(painter) {}

    void SetPen(const TMetafilePen& pen) override;
    void SetBrush(const TMetafileBrush& brush) override;
    void SetFont(const TMetafileFont& font) override;
    void SetTextBackground(ui::TColor color, bool opaque) override;
    void Line(QPoint from, QPoint to) override;
    void Polyline(const std::vector<QPoint>& points) override;
    void Polygon(const std::vector<QPoint>& points) override;
    void Rectangle(const TRect32& box) override;
    void Ellipse(const TRect32& box) override;
    void Fill(const TRect32& box) override;
    void Picture(const TRect32& box, const QImage& image) override;
    void Clip(const TRect32* box) override;
    void Text(const TPlayText& text) override;

    // The Qt font a metafile font stands for.
    static QFont QtFont(const TMetafileFont& font);

private:
    QPainter& painter_;
    QPen pen_{Qt::black};
    QBrush brush_{Qt::white};
    QFont font_;
    QColor textColor_{Qt::black}, backColor_{Qt::white};
    bool opaque_ = true;
};

} // namespace tavix::report::emf
