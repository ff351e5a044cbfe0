// The recorder back end of playing: a sheet played through it becomes records
// of another metafile (the EMF export puts every sheet at its offset this way).
#pragma once

#include "report/emf/MetafileCanvas.h"
#include "report/emf/PlayCanvas.h"

namespace tavix::report::emf {

class TRecorderCanvas : public TPlayCanvas {
public:
    explicit TRecorderCanvas(TMetafileCanvas& canvas) : canvas_(canvas) {}

    void SetPen(const TMetafilePen& pen) override { canvas_.Pen = pen; }
    void SetBrush(const TMetafileBrush& brush) override { canvas_.Brush = brush; }
    void SetFont(const TMetafileFont& font) override { canvas_.Font = font; }
    void SetTextBackground(ui::TColor color, bool opaque) override;
    void Line(QPoint from, QPoint to) override;
    void Polyline(const std::vector<QPoint>& points) override { canvas_.Polyline(points); }
    void Polygon(const std::vector<QPoint>& points) override { canvas_.Polygon(points); }
    void Rectangle(const TRect32& b) override { canvas_.Rectangle(b.Left, b.Top, b.Right, b.Bottom); }
    void Ellipse(const TRect32& b) override { canvas_.Ellipse(b.Left, b.Top, b.Right, b.Bottom); }
    void Fill(const TRect32& box) override { canvas_.FillRect(box); }
    void Picture(const TRect32& box, const QImage& image) override { canvas_.StretchDraw(box, image); }
    void Clip(const TRect32* box) override { canvas_.SetClipRect(box); }
    void Text(const TPlayText& text) override;

private:
    TMetafileCanvas& canvas_;
    TMetafileBrush textBackground_;
};

} // namespace tavix::report::emf
