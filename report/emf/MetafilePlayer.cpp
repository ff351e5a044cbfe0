// The interpreting side of playing: a handle table of pens, brushes and
// fonts as the records create them, a stack of device states, and the
// logical-to-device mapping every coordinate passes through before it
// reaches the back end.
#include "report/emf/MetafilePlayer.h"

#include "report/emf/DibImage.h"
#include "report/emf/EmfFormat.h"
#include "report/emf/PainterCanvas.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>
#include <vector>

namespace tavix::report::emf {

namespace {

// Walks the checked records of a sheet in file order and turns them into calls on a drawing back
// end. Step handles one record: it either changes the current device state, fills or empties a
// slot of the object table, or draws. Drawing branches first push the pen, brush or font they need
// to the back end, then map logical coordinates to device pixels. The clip is the one piece of
// state that is passed on as soon as it changes. Both Play overloads build the reader first, so a
// sheet that fails validation draws nothing.
enum : std::uint32_t {
    MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5, MM_TWIPS = 6,
    MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8,
};
constexpr std::uint32_t RGN_AND = 1, kBlackness = 0x00000042, kWhiteness = 0x00FF0062;

// A COLORREF keeps blue, green and red in its low 24 bits; the top byte carries flags and is
// dropped, so 0x020000FF becomes plain red, 0x0000FF.
ui::TColor FromColorRef(std::uint32_t c) { return static_cast<ui::TColor>(c & 0x00FFFFFF); }

// A hostile sheet may ask for pens and glyphs billions of pixels large; no
// sheet needs more than this.
constexpr int kLargestStroke = 4096;

// Device coordinates stay within +-2^28 pixels, far beyond any page, so that
// widths and heights computed from them by any back end fit an int.
constexpr double kFarthest = 1 << 28;

// Rounds to the nearest pixel, halves away from zero (2.5 gives 3, -2.5 gives -3), and limits the
// value before the cast, because converting a double outside int's range is undefined.
int Clamp(double v) { return static_cast<int>(std::clamp(std::round(v), -kFarthest, kFarthest)); }

// Reads the font fields straight from the record. This relies on the reader having refused font
// records shorter than kCreateFontSize. The colour stays at its default here, since UseFont
// replaces it with the current text colour.
TMetafileFont FontOf(const TMetafileRecord& r) {
    TMetafileFont f;
    f.Name.clear();
    for (std::size_t i = 0; i < font::FaceNameChars; ++i) {
        // The name ends at the first zero unit, or after FaceNameChars units when none is found,
        // so a name that fills its field needs no terminator.
        const std::uint16_t c = ReadU16(r.Data + font::FaceName + 2 * i);
        if (c == 0)
            break;
        f.Name.append(QChar(c));
    }
    // Limiting the height here also lets UseFont negate it without overflow.
    f.Height = std::clamp(r.I32(font::Height), -kLargestStroke, kLargestStroke);
    // Weight 0 means "don't care" in a LOGFONT and is taken as normal, 400; other values are
    // brought into 1 to 1000.
    f.Weight = r.I32(font::Weight) == 0 ? 400 : std::clamp(r.I32(font::Weight), 1, 1000);
    f.Italic = r.Data[font::Italic] != 0;
    f.Underline = r.Data[font::Underline] != 0;
    f.StrikeOut = r.Data[font::StrikeOut] != 0;
    f.CharSet = r.Data[font::CharSet];
    return f;
}

using TObject = std::variant<std::monostate, TMetafilePen, TMetafileBrush, TMetafileFont>;

// The objects GetStockObject hands out, by their index.
TObject StockObject(std::uint32_t index) {
    // The fixed-pitch fonts map to a monospaced face and the other fonts to the default one. An
    // index not listed yields monostate, which SELECTOBJECT reports as a skipped record.
    switch (index) {
    case 0: case 18: return TMetafileBrush{ui::clWhite, TBrushStyle::Solid};
    case 1: return TMetafileBrush{0xC0C0C0, TBrushStyle::Solid};
    case 2: return TMetafileBrush{0x808080, TBrushStyle::Solid};
    case 3: return TMetafileBrush{0x404040, TBrushStyle::Solid};
    case 4: return TMetafileBrush{ui::clBlack, TBrushStyle::Solid};
    case 5: return TMetafileBrush{ui::clWhite, TBrushStyle::Clear};
    case 6: return TMetafilePen{ui::clWhite, 1, TPenStyle::Solid};
    case 7: case 19: return TMetafilePen{ui::clBlack, 1, TPenStyle::Solid};
    case 8: return TMetafilePen{ui::clBlack, 1, TPenStyle::Clear};
    case 10: case 11: case 16: {
        TMetafileFont f;
        f.Name = QStringLiteral("Liberation Mono");
        return f;
    }
    case 12: case 13: case 14: case 17: return TMetafileFont{};
    default: return std::monostate{};
    }
}

// What SAVEDC copies and RESTOREDC brings back. Selected objects are held by value, not by handle.
// Origins, extents and Current are stored as the records give them and mapped only when used,
// while Clip is already in device pixels with the offset applied.
struct TDeviceState {
    TMetafilePen Pen;
    TMetafileBrush Brush;
    TMetafileFont Font;
    ui::TColor TextColor = ui::clBlack, BackColor = ui::clWhite;
    bool Opaque = true;
    std::uint32_t Align = TA_LEFT;
    std::uint32_t MapMode = MM_TEXT;
    QPoint WindowOrg, ViewportOrg;
    QSize WindowExt{1, 1}, ViewportExt{1, 1};
    std::optional<TRect32> Clip;
    QPoint Current;
};

// Plays one sheet once. It keeps references to the reader and the canvas, so both must outlive it,
// and its state is not reset between runs.
class TInterpreter {
public:
    TInterpreter(const TMetafileReader& reader, TPlayCanvas& canvas, QPoint offset)
        : reader_(reader), canvas_(canvas), offset_(offset), objects_(reader.Handles()) {
        // Metric modes map through the reference device's pixels per millimetre.
        const TMetafileRecord& head = reader.Records().front();
        // The reader accepts only a metafile that starts with a header record, so front() exists.
        // A device 1280 pixels and 320 mm wide gives 4 pixels per millimetre; a size of zero or
        // less falls back to 96 dpi, about 3.78.
        const double mmX = head.I32(header::DeviceMillimeters), mmY = head.I32(header::DeviceMillimeters + 4);
        pixelsPerMmX_ = mmX > 0 ? head.I32(header::DevicePixels) / mmX : 96 / 25.4;
        pixelsPerMmY_ = mmY > 0 ? head.I32(header::DevicePixels + 4) / mmY : 96 / 25.4;
        // A pixel count of zero or less would collapse or mirror the metric modes, so both axes
        // then fall back together.
        if (pixelsPerMmX_ <= 0 || pixelsPerMmY_ <= 0)
            pixelsPerMmX_ = pixelsPerMmY_ = 96 / 25.4;
    }

    int Run() {
        // Order matters, because a record acts on the state and objects left by those before it. A
        // record counts as skipped when Step returns false, which covers unknown types as well as
        // known ones that could not be carried out.
        for (const TMetafileRecord& r : reader_.Records())
            if (!Step(r))
                ++skipped_;
        return skipped_;
    }

private:
    // Gives device pixels per logical unit. The fixed metric and English modes have a negative y
    // factor because their y axis points up while device y grows downwards. At 4 pixels per
    // millimetre, 2500 units of MM_HIMETRIC (0.01 mm each) make 100 pixels.
    void Scales(double& sx, double& sy) const {
        const TDeviceState& s = state_;
        switch (s.MapMode) {
        case MM_LOMETRIC: sx = pixelsPerMmX_ / 10; sy = -pixelsPerMmY_ / 10; return;
        case MM_HIMETRIC: sx = pixelsPerMmX_ / 100; sy = -pixelsPerMmY_ / 100; return;
        // One unit is 0.01 inch, that is 0.254 mm; the next two modes use 0.001 inch and 1/1440
        // inch in the same way.
        case MM_LOENGLISH: sx = pixelsPerMmX_ * 0.254; sy = -pixelsPerMmY_ * 0.254; return;
        case MM_HIENGLISH: sx = pixelsPerMmX_ * 0.0254; sy = -pixelsPerMmY_ * 0.0254; return;
        case MM_TWIPS: sx = pixelsPerMmX_ * 25.4 / 1440; sy = -pixelsPerMmY_ * 25.4 / 1440; return;
        case MM_ISOTROPIC: case MM_ANISOTROPIC: {
            // A window extent of zero would divide by zero, so that axis is left unscaled.
            sx = s.WindowExt.width() ? double(s.ViewportExt.width()) / s.WindowExt.width() : 1;
            sy = s.WindowExt.height() ? double(s.ViewportExt.height()) / s.WindowExt.height() : 1;
            // Equal scaling takes the smaller magnitude for both axes and keeps each sign: factors
            // 2 and -0.5 become 0.5 and -0.5.
            if (s.MapMode == MM_ISOTROPIC) {
                const double m = std::min(std::abs(sx), std::abs(sy));
                sx = sx < 0 ? -m : m;
                sy = sy < 0 ? -m : m;
            }
            return;
        }
        // MM_TEXT and unknown modes map one unit to one pixel and ignore the extents; the origins
        // still apply in Map.
        default: sx = sy = 1; return;
        }
    }
    QPoint Map(std::int64_t x, std::int64_t y) const {
        double sx, sy;
        Scales(sx, sy);
        // Subtracts the window origin, scales, then adds the viewport origin and the caller's
        // offset. With a window origin of 100, a factor of 0.5 and no other shift, x = 300 lands
        // on 100. The subtraction is done in 64 bits, so far-apart coordinates cannot wrap.
        return {Clamp((x - state_.WindowOrg.x()) * sx + state_.ViewportOrg.x() + offset_.x()),
                Clamp((y - state_.WindowOrg.y()) * sy + state_.ViewportOrg.y() + offset_.y())};
    }
    TRect32 MapRect(const TRect32& r) const { return MapBox(r.Left, r.Top, r.Right, r.Bottom); }
    TRect32 MapBox(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) const {
        // A negative factor swaps the corners, so they are sorted again after mapping and the
        // result has Left <= Right and Top <= Bottom.
        const QPoint a = Map(left, top), b = Map(right, bottom);
        return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())};
    }
    // A blit's destination from its corner and size (summed in 64 bits).
    TRect32 MapDest(const TMetafileRecord& r, std::size_t x, std::size_t y, std::size_t cx, std::size_t cy) const {
        return MapBox(r.I32(x), r.I32(y), std::int64_t(r.I32(x)) + r.I32(cx), std::int64_t(r.I32(y)) + r.I32(cy));
    }
    // For rectangles already in device units: only the offset is added, with neither origins nor
    // scale.
    TRect32 Moved(const TRect32& r) const {
        return {Clamp(double(r.Left) + offset_.x()), Clamp(double(r.Top) + offset_.y()),
                Clamp(double(r.Right) + offset_.x()), Clamp(double(r.Bottom) + offset_.y())};
    }
    // Scales a length rather than a position, so origins play no part and the sign of a mirrored
    // axis is dropped.
    int ScaleX(double v) const {
        double sx, sy;
        Scales(sx, sy);
        return Clamp(v * std::abs(sx));
    }
    int ScaleY(double v) const {
        double sx, sy;
        Scales(sx, sy);
        return Clamp(v * std::abs(sy));
    }

    // The back end learns the state only when something is drawn with it.
    void UsePen() {
        // Works on a copy, so the state keeps the logical width and a later change of mapping
        // scales from the original. Widths that round to zero still draw one pixel: 3 units at a
        // factor of 0.1 give 0.3, then 0, then 1.
        TMetafilePen pen = state_.Pen;
        pen.Width = std::clamp(ScaleX(pen.Width), 1, kLargestStroke);
        canvas_.SetPen(pen);
    }
    void UseBrush() { canvas_.SetBrush(state_.Brush); }
    void UseFont() {
        TMetafileFont font = state_.Font;
        // The sign of a LOGFONT height tells character height (negative) from cell height
        // (positive), so it survives scaling: -120 at a factor of 0.1 becomes -12. A negative
        // height never shrinks below one pixel.
        font.Height = font.Height < 0 ? -std::clamp(ScaleY(-font.Height), 1, kLargestStroke)
                                      : std::min(ScaleY(font.Height), kLargestStroke);
        if (font.Height == 0)
            font.Height = -13;  // a zero height asks for the device's default size
        // Font records carry no colour; the text colour is a separate piece of device state and is
        // joined to the font here.
        font.Color = state_.TextColor;
        canvas_.SetFont(font);
        canvas_.SetTextBackground(state_.BackColor, state_.Opaque);
    }
    // Changes the state and the back end together. Clip changes have to go through here, or the
    // two would disagree about what is visible.
    void SetClip(std::optional<TRect32> clip) {
        state_.Clip = clip;
        canvas_.Clip(clip ? &*clip : nullptr);
    }
    void IntersectClip(const TRect32& box) {
        // With no clip set the whole surface is visible, so the box itself is the intersection.
        if (!state_.Clip) {
            SetClip(box);
            return;
        }
        const TRect32& c = *state_.Clip;
        SetClip(TRect32{std::max(c.Left, box.Left), std::max(c.Top, box.Top), std::min(c.Right, box.Right),
                        std::min(c.Bottom, box.Bottom)});
    }

    std::vector<QPoint> Points(const TMetafileRecord& r) const {
        // The count is not checked here: the reader has already compared it with the record's
        // size, using the same point widths of 8 and 4 bytes.
        const std::uint32_t count = r.U32(24);
        const bool wide = r.Type == EMR_POLYLINE || r.Type == EMR_POLYGON;
        std::vector<QPoint> points;
        points.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (wide)
                points.push_back(Map(r.I32(28 + 8 * i), r.I32(32 + 8 * i)));
            else
                points.push_back(Map(std::int16_t(ReadU16(r.Data + 28 + 4 * i)),
                                     std::int16_t(ReadU16(r.Data + 30 + 4 * i))));
        }
        return points;
    }

    // Collects string, position, advances and clip into one TPlayText, paints the background box
    // when asked, and hands the text over last.
    void DrawText(const TMetafileRecord& r) {
        TPlayText t;
        t.Chars = TMetafileReader::Text(r);
        // Byte strings are taken as Latin-1 whatever character set the font names, so byte 0xE9
        // becomes U+00E9.
        if (r.Type == EMR_EXTTEXTOUTA)
            for (char16_t& c : t.Chars)
                c = static_cast<char16_t>(QChar::fromLatin1(static_cast<char>(c)).unicode());
        t.Reference = Map(r.I32(text::Reference), r.I32(text::Reference + 4));
        t.Align = state_.Align & ~1u;  // the current position is not tracked by text
        const std::uint32_t options = r.U32(text::Options);
        // An offset of zero means the record states no advances, and Dx stays empty.
        if (const std::uint32_t dxOffset = r.U32(text::DxOffset)) {
            // With ETO_PDY each character has an x and a y advance; the step of 8 bytes passes
            // over the y values.
            const std::size_t step = (options & ETO_PDY) ? 8 : 4;
            double sx, sy;
            Scales(sx, sy);
            // Rounds the running total instead of each advance, so errors do not add up along a
            // line. Advances 5, 5, 5 at a factor of 0.5 have exact ends 2.5, 5 and 7.5, rounded to
            // 3, 5 and 8, which gives 3, 2, 3. Rounding each alone would give 9 in total.
            double placed = 0, exact = 0;
            for (std::size_t i = 0; i < t.Chars.size(); ++i) {
                exact += ReadI32(r.Data + dxOffset + step * i);
                const double next = std::round(exact * std::abs(sx));
                t.Dx.push_back(static_cast<std::int32_t>(next - placed));
                placed = next;
            }
        }
        const TRect32 box = MapRect(r.Rect(text::Rect));
        // The box has to be filled before the text is drawn, or it would cover the glyphs. This
        // replaces the back end's brush but not state_.Brush, which UseBrush sends again when a
        // shape needs it.
        if (options & ETO_OPAQUE) {
            canvas_.SetBrush({state_.BackColor, TBrushStyle::Solid});
            canvas_.Fill(box);
        }
        if (options & ETO_CLIPPED) {
            t.Clipped = true;
            t.Clip = box;
        }
        UseFont();
        canvas_.Text(t);
    }

    bool Step(const TMetafileRecord& r) {
        // Returns true when the record was carried out or needs no action. Handles index objects_
        // directly because the reader has checked them against the table size. A record type added
        // here also needs its minimum size, and checks for its variable data, in the reader.
        switch (r.Type) {
        case EMR_HEADER: case EMR_EOF: return true;
        case EMR_CREATEPEN: {
            // The low four bits hold the line style. Styles above 5 have no counterpart in
            // TPenStyle and are drawn solid.
            const std::uint32_t style = r.U32(12) & 0xF;
            objects_[r.U32(8)] = TMetafilePen{FromColorRef(r.U32(24)), r.I32(16),
                                              style <= 5 ? static_cast<TPenStyle>(style) : TPenStyle::Solid};
            return true;
        }
        case EMR_CREATEBRUSHINDIRECT:
            // Only the null style gives a clear brush; other styles are painted as a solid fill in
            // the record's colour.
            objects_[r.U32(8)] = TMetafileBrush{FromColorRef(r.U32(16)),
                                                r.U32(12) == 1 ? TBrushStyle::Clear : TBrushStyle::Solid};
            return true;
        case EMR_EXTCREATEFONTINDIRECTW: objects_[r.U32(8)] = FontOf(r); return true;
        case EMR_SELECTOBJECT: {
            const std::uint32_t h = r.U32(8);
            // Storing the stock object in stock_ makes both branches lvalues of the same type, so
            // the reference binds to a member or a table slot without a copy.
            const TObject& o = (h & kStockObjectFlag) ? stock_ = StockObject(h & ~kStockObjectFlag) : objects_[h];
            if (const auto* p = std::get_if<TMetafilePen>(&o))
                state_.Pen = *p;
            else if (const auto* b = std::get_if<TMetafileBrush>(&o))
                state_.Brush = *b;
            else if (const auto* f = std::get_if<TMetafileFont>(&o))
                state_.Font = *f;
            else
                return false;
            return true;
        }
        // Only the table slot is emptied. A pen, brush or font that is still selected lives on as
        // a copy in state_.
        case EMR_DELETEOBJECT: objects_[r.U32(8)] = std::monostate{}; return true;
        case EMR_SETTEXTCOLOR: state_.TextColor = FromColorRef(r.U32(8)); return true;
        case EMR_SETBKCOLOR: state_.BackColor = FromColorRef(r.U32(8)); return true;
        case EMR_SETBKMODE: state_.Opaque = r.U32(8) == 2; return true;
        case EMR_SETTEXTALIGN: state_.Align = r.U32(8); return true;
        case EMR_SETMAPMODE: state_.MapMode = r.U32(8); return true;
        case EMR_SETWINDOWEXTEX: state_.WindowExt = QSize(r.I32(8), r.I32(12)); return true;
        case EMR_SETWINDOWORGEX: state_.WindowOrg = QPoint(r.I32(8), r.I32(12)); return true;
        case EMR_SETVIEWPORTEXTEX: state_.ViewportExt = QSize(r.I32(8), r.I32(12)); return true;
        case EMR_SETVIEWPORTORGEX: state_.ViewportOrg = QPoint(r.I32(8), r.I32(12)); return true;
        case EMR_SAVEDC: saved_.push_back(state_); return true;
        case EMR_RESTOREDC: {
            // Negative: that many states back; positive: the n-th saved state.
            const std::int64_t n = r.I32(8);
            // With three states saved, n = -1 gives index 2, the newest, and n = 1 gives index 0,
            // the oldest. n = 0 gives -1 and is refused.
            const std::int64_t keep = n < 0 ? std::int64_t(saved_.size()) + n : n - 1;
            if (keep < 0 || keep >= std::int64_t(saved_.size()))
                return false;
            // The old clip is remembered because the back end holds its own; it is told only when
            // the restored clip differs.
            const std::optional<TRect32> clip = state_.Clip;
            state_ = saved_[std::size_t(keep)];
            // The restored state and those saved after it leave the stack, so each can be restored
            // once.
            saved_.resize(std::size_t(keep));
            if (clip != state_.Clip)
                SetClip(state_.Clip);
            return true;
        }
        case EMR_MOVETOEX: state_.Current = QPoint(r.I32(8), r.I32(12)); return true;
        case EMR_LINETO: {
            UsePen();
            const QPoint to(r.I32(8), r.I32(12));
            // Both ends are mapped now, so the start follows a mapping change made after the
            // MOVETOEX. The current position itself stays in logical units.
            canvas_.Line(Map(state_.Current.x(), state_.Current.y()), Map(to.x(), to.y()));
            state_.Current = to;
            return true;
        }
        case EMR_POLYLINE16: case EMR_POLYLINE:
            UsePen();
            canvas_.Polyline(Points(r));
            return true;
        case EMR_POLYGON16: case EMR_POLYGON:
            UsePen();
            UseBrush();
            canvas_.Polygon(Points(r));
            return true;
        case EMR_RECTANGLE: case EMR_ELLIPSE:
            UsePen();
            UseBrush();
            if (r.Type == EMR_RECTANGLE)
                canvas_.Rectangle(MapRect(r.Rect(8)));
            else
                canvas_.Ellipse(MapRect(r.Rect(8)));
            return true;
        case EMR_BITBLT: {
            const TRect32 box = MapDest(r, bitblt::XDest, bitblt::YDest, bitblt::CxDest, bitblt::CyDest);
            const std::uint32_t rop = r.U32(bitblt::Rop);
            // Without a bitmap the record is a plain fill, whose colour comes from the raster
            // operation: the brush, black or white.
            if (r.U32(bitblt::BmiSize) == 0) {
                if (rop == kPatCopy)
                    UseBrush();
                else if (rop == kBlackness || rop == kWhiteness)
                    canvas_.SetBrush({rop == kBlackness ? ui::clBlack : ui::clWhite, TBrushStyle::Solid});
                else
                    return false;
                canvas_.Fill(box);
                return true;
            }
            // This record has no source size of its own, so the destination's extents also serve
            // as the size of the source area.
            const QImage image = DibSource(DibImage(r, bitblt::BmiOffset, bitblt::BmiSize, bitblt::BitsOffset),
                                        r.I32(bitblt::XSrc), r.I32(bitblt::YSrc), r.I32(bitblt::CxDest),
                                        r.I32(bitblt::CyDest), DibBottomUp(r, bitblt::BmiOffset));
            if (image.isNull())
                return false;
            canvas_.Picture(box, image);
            return true;
        }
        case EMR_STRETCHBLT: {
            const TRect32 box =
                MapDest(r, stretchblt::XDest, stretchblt::YDest, stretchblt::CxDest, stretchblt::CyDest);
            // Unlike BITBLT, a stretch without a bitmap is not treated as a fill but counted as
            // skipped.
            if (r.U32(stretchblt::BmiSize) == 0)
                return false;
            const QImage image = DibSource(
                DibImage(r, stretchblt::BmiOffset, stretchblt::BmiSize, stretchblt::BitsOffset),
                r.I32(stretchblt::XSrc), r.I32(stretchblt::YSrc), r.I32(stretchblt::CxSrc), r.I32(stretchblt::CySrc),
                DibBottomUp(r, stretchblt::BmiOffset));
            if (image.isNull())
                return false;
            canvas_.Picture(box, image);
            return true;
        }
        case EMR_STRETCHDIBITS: {
            const TRect32 box =
                MapDest(r, stretchdib::XDest, stretchdib::YDest, stretchdib::CxDest, stretchdib::CyDest);
            const QImage image =
                DibSource(DibImage(r, stretchdib::BmiOffset, stretchdib::BmiSize, stretchdib::BitsOffset),
                       r.I32(stretchdib::XSrc), r.I32(stretchdib::YSrc), r.I32(stretchdib::CxSrc),
                       r.I32(stretchdib::CySrc), DibBottomUp(r, stretchdib::BmiOffset));
            if (image.isNull())
                return false;
            canvas_.Picture(box, image);
            return true;
        }
        case EMR_SELECTCLIPRGN: {
            // No region ends clipping; a region clips to its bounding box, in device units.
            const std::uint32_t size = r.U32(8), mode = r.U32(12);
            if (size == 0) {
                SetClip(std::nullopt);
                return true;
            }
            // Region data starts with a 32-byte header that holds the bounding box; anything
            // shorter has no complete box to read.
            if (size < 32)
                return false;
            // The first 16 skips the record's fixed part, the second leads to the bounding box
            // inside the region header.
            const TRect32 bound = Moved(r.Rect(16 + 16));
            if (mode == RGN_AND)
                IntersectClip(bound);
            else
                SetClip(bound);
            return true;
        }
        // This rectangle is in logical units and goes through the mapping, unlike the region
        // above.
        case EMR_INTERSECTCLIPRECT: IntersectClip(MapRect(r.Rect(8))); return true;
        case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: DrawText(r); return true;
        default: return false;
        }
    }

    const TMetafileReader& reader_;
    TPlayCanvas& canvas_;
    QPoint offset_;
    // One slot per handle the header announces. Slot 0 is not reached, since the reader refuses
    // handle 0.
    std::vector<TObject> objects_;
    TObject stock_;
    TDeviceState state_;
    std::vector<TDeviceState> saved_;
    double pixelsPerMmX_ = 0, pixelsPerMmY_ = 0;
    int skipped_ = 0;
};

} // namespace

void TMetafilePlayer::Play(std::span<const std::uint8_t> bytes, TPlayCanvas& canvas, QPoint offset) {
    // If validation throws, skipped_ keeps the count of the previous Play.
    const TMetafileReader reader(bytes);
    skipped_ = TInterpreter(reader, canvas, offset).Run();
}

void TMetafilePlayer::Play(std::span<const std::uint8_t> bytes, QPainter& painter, QPointF offset) {
    // Validating before save() leaves the painter untouched when the sheet is refused.
    const TMetafileReader reader(bytes);
    painter.save();
    // The painter's transform carries the offset, which keeps its fractional part; the interpreter
    // therefore gets a zero offset, or the sheet would move twice.
    painter.translate(offset);
    // Turns off the caller's clipping for the sheet; restore() brings it back along with the
    // transform.
    painter.setClipping(false);
    TPainterCanvas canvas(painter);
    skipped_ = TInterpreter(reader, canvas, {}).Run();
    painter.restore();
}

} // namespace tavix::report::emf
