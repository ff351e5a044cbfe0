// The one drawing interface a sheet is played through. The player resolves
// objects, device states and mapping, so a back end receives finished
// device-pixel coordinates: QPainter (preview, printer, bitmaps), the
// recorder (EMF export) and the WMF writer each implement it.
#pragma once

#include "report/emf/EmfFormat.h"
#include "report/emf/MetafileCanvas.h"

#include <QImage>
#include <QPoint>

#include <cstdint>
#include <string>
#include <vector>

namespace tavix::report::emf {

// One line of text as a text record draws it: the reference point stands
// where the alignment (TA_LEFT, TA_CENTER, TA_RIGHT) says, Dx holds one
// advance per UTF-16 unit, Clip (when set) bounds the glyphs.
struct TPlayText {
    QPoint Reference;
    std::uint32_t Align = TA_LEFT;
    std::u16string Chars;
    std::vector<std::int32_t> Dx;
    bool Clipped = false;
    TRect32 Clip;
};

class TPlayCanvas {
public:
    virtual ~TPlayCanvas() = default;
    virtual void SetPen(const TMetafilePen& pen) = 0;
    virtual void SetBrush(const TMetafileBrush& brush) = 0;
    // The font's Color is the text colour.
    virtual void SetFont(const TMetafileFont& font) = 0;
    // What text draws behind its glyphs: the colour when opaque, else nothing.
    virtual void SetTextBackground(ui::TColor color, bool opaque) = 0;
    virtual void Line(QPoint from, QPoint to) = 0;
    virtual void Polyline(const std::vector<QPoint>& points) = 0;
    virtual void Polygon(const std::vector<QPoint>& points) = 0;
    // Outline in the pen, inside in the brush; right and bottom excluded.
    virtual void Rectangle(const TRect32& box) = 0;
    virtual void Ellipse(const TRect32& box) = 0;
    // The brush over the rectangle, without a border.
    virtual void Fill(const TRect32& box) = 0;
    virtual void Picture(const TRect32& box, const QImage& image) = 0;
    // Clipping to the rectangle from now on; nullptr ends it.
    virtual void Clip(const TRect32* box) = 0;
    virtual void Text(const TPlayText& text) = 0;
};

} // namespace tavix::report::emf
