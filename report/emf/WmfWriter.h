// The third back end of playing: a placeable Windows metafile (16-bit
// records), what a sheet saves as when it is not enhanced. Coordinates are
// 16-bit there, so anything beyond them raises instead of wrapping around.
#pragma once

#include "platform/sys/Exception.h"
#include "report/emf/PlayCanvas.h"

#include <cstdint>
#include <vector>

namespace tavix::report::emf {

class EWmfLimit : public sys::Exception {
public:
    using sys::Exception::Exception;
};

class TWmfCanvas : public TPlayCanvas {
public:
    // A picture of width x height pixels at 96 per inch (EWmfLimit when
    // either passes the 16-bit range).
    TWmfCanvas(int width, int height);

    void SetPen(const TMetafilePen& pen) override { pen_ = pen; }
    void SetBrush(const TMetafileBrush& brush) override { brush_ = brush; }
    void SetFont(const TMetafileFont& font) override { font_ = font; }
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

    // The placeable header, the metafile header, the records and the end
    // record.
    std::vector<std::uint8_t> Finish();

private:
    enum TKind { kPen, kBrush, kFont };
    std::size_t Begin(std::uint16_t function, std::size_t words);
    void Put16(std::size_t at, std::int64_t value);
    void Word(std::uint16_t function, std::initializer_list<std::int64_t> values);
    void PutColor(std::size_t at, ui::TColor color);
    void Realise(TKind kind);
    void Select(TKind kind, std::uint16_t created);
    std::uint16_t NewObject();
    void TextPicture(const TPlayText& text);

    int width_, height_;
    std::vector<std::uint8_t> out_;
    std::uint32_t largest_ = 0;  // words of the longest record
    std::vector<bool> objects_;
    TMetafilePen pen_, realisedPen_;
    TMetafileBrush brush_, realisedBrush_;
    TMetafileFont font_, realisedFont_;
    bool has_[3] = {false, false, false};
    std::uint16_t selected_[3] = {0, 0, 0};
    std::vector<std::uint16_t> pendingDeletes_;
    std::int64_t textColor_ = -1, backColor_ = -1, backMode_ = -1, align_ = -1;
    ui::TColor wantBack_ = ui::clWhite;
    bool wantOpaque_ = true;
    bool clipped_ = false;
};

} // namespace tavix::report::emf
