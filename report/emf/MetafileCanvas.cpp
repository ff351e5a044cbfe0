// Recording: every call appends whole records to a byte buffer; Close puts
// the header in front once the bounds, record count and handle count are
// known.
#include "report/emf/MetafileCanvas.h"

#include "report/emf/EmfFormat.h"

#include <QFont>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace tavix::report::emf {

namespace {

// Turns drawing calls into metafile records appended to one growing buffer, out_. A call first
// brings the pen, brush, font or text settings it needs up to date, which adds records only where
// the current value differs from the last one recorded, then appends its own record and widens the
// shared bounds. Records are addressed by the index Begin returns, which stays valid when the
// buffer is reallocated. Text passes from line breaking through measured advances to one text
// record per line. Close ends the sequence, builds the header from the collected totals and hands
// the bytes to the target sheet.
std::uint32_t ColorRef(ui::TColor color) {
    // A system colour is resolved to channel values while recording, so the sheet holds a fixed
    // colour and not a reference to a setting.
    if (!ui::IsSystemColor(color))
        return static_cast<std::uint32_t>(color) & 0x00FFFFFF;
    const QColor c = ui::ToQColor(color);
    return std::uint32_t(c.red()) | std::uint32_t(c.green()) << 8 | std::uint32_t(c.blue()) << 16;
}

// Saturates instead of wrapping, so a coordinate computed in 64 bits stops at the near end of the
// range: 2147483650 becomes 2147483647.
std::int32_t Clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

constexpr std::uint32_t TRANSPARENT = 1, OPAQUE = 2;

} // namespace

// Slot 0 of the handle table is taken from the start because index 0 belongs to the metafile
// itself; this also lets Replace read 0 as "nothing selected yet". The target must outlive the
// canvas, since Close writes to it, at the latest from the destructor.
TMetafileCanvas::TMetafileCanvas(TMetafile& target, std::u16string creator, std::u16string title)
    : target_(target), creator_(std::move(creator)), title_(std::move(title)), used_{true} {}

TMetafileCanvas::~TMetafileCanvas() {
    try {
        // Finishes a sheet whose owner did not call Close; after an explicit Close it returns at
        // once.
        Close();
    } catch (...) {
        // A destructor may not throw; a sheet that could not be finished stays as it was.
    }
}

// Appends a zero-filled record with its type and length in place and returns its start. Fields a
// caller does not write therefore stay 0, which several records rely on. The format wants lengths
// in multiples of four, so callers pad variable parts before passing the size.
std::size_t TMetafileCanvas::Begin(std::uint32_t type, std::size_t size) {
    const std::size_t at = out_.size();
    out_.resize(at + size, 0);
    WriteU32(out_, at, type);
    WriteU32(out_, at + 4, static_cast<std::uint32_t>(size));
    // Counts every record but the header, which Close adds as the + 1.
    ++records_;
    return at;
}

// Builds a 12-byte record: type, size and one value. The buffer goes to WriteU32 by reference, so
// the growth Begin causes in the same expression is already visible there.
void TMetafileCanvas::Simple(std::uint32_t type, std::uint32_t value) {
    WriteU32(out_, Begin(type, 12) + 8, value);
}

// Hands out the lowest free slot. After a first pen (1) and brush (2), a second pen takes 3,
// because 1 is released only in Replace; a third pen then takes 1 again. used_ never shrinks, so
// its size is the handle count the header needs.
std::uint32_t TMetafileCanvas::NewHandle() {
    for (std::size_t i = 1; i < used_.size(); ++i)
        if (!used_[i]) {
            used_[i] = true;
            return static_cast<std::uint32_t>(i);
        }
    used_.push_back(true);
    return static_cast<std::uint32_t>(used_.size() - 1);
}

// Selects the new object, then frees the one it displaced.
void TMetafileCanvas::Replace(std::uint32_t& current, std::uint32_t created) {
    // The order matters: GDI does not delete an object that is still selected, so the new one has
    // to take its place first.
    Simple(EMR_SELECTOBJECT, created);
    if (current != 0) {
        Simple(EMR_DELETEOBJECT, current);
        used_[current] = false;
    }
    current = created;
}

// Records a new pen only when Pen has changed since the last one. hasPen_ is needed besides the
// comparison: without it, a Pen that happens to equal the initial realisedPen_ would never be
// recorded.
void TMetafileCanvas::RealisePen() {
    if (hasPen_ && realisedPen_ == Pen)
        return;
    const std::uint32_t handle = NewHandle();
    const std::size_t at = Begin(EMR_CREATEPEN, 28);
    WriteU32(out_, at + 8, handle);
    WriteU32(out_, at + 12, static_cast<std::uint32_t>(Pen.Style));
    WriteI32(out_, at + 16, Pen.Width);
    // The width field is a point whose y half, at offset 20, stays 0, so the colour follows at 24.
    WriteU32(out_, at + 24, ColorRef(Pen.Color));
    Replace(penHandle_, handle);
    realisedPen_ = Pen;
    hasPen_ = true;
}

void TMetafileCanvas::RealiseBrush() {
    if (hasBrush_ && realisedBrush_ == Brush)
        return;
    const std::uint32_t handle = NewHandle();
    const std::size_t at = Begin(EMR_CREATEBRUSHINDIRECT, 24);
    WriteU32(out_, at + 8, handle);
    // Style and colour are followed by a hatch field at offset 20, which stays 0.
    WriteU32(out_, at + 12, static_cast<std::uint32_t>(Brush.Style));
    WriteU32(out_, at + 16, ColorRef(Brush.Color));
    Replace(brushHandle_, handle);
    realisedBrush_ = Brush;
    hasBrush_ = true;
}

// Compares the font field by field and leaves the colour out, because colour is not part of a font
// object. A change of colour alone thus costs one EMR_SETTEXTCOLOR record and no new handle.
void TMetafileCanvas::RealiseFont() {
    if (!hasFont_ || !(realisedFont_.Name == Font.Name && realisedFont_.Height == Font.Height &&
                       realisedFont_.Weight == Font.Weight && realisedFont_.Italic == Font.Italic &&
                       realisedFont_.Underline == Font.Underline && realisedFont_.StrikeOut == Font.StrikeOut &&
                       realisedFont_.CharSet == Font.CharSet)) {
        const std::uint32_t handle = NewHandle();
        const std::size_t at = Begin(EMR_EXTCREATEFONTINDIRECTW, kCreateFontSize);
        WriteU32(out_, at + font::Handle, handle);
        WriteI32(out_, at + font::Height, Font.Height);
        WriteI32(out_, at + font::Weight, Font.Weight);
        out_[at + font::Italic] = Font.Italic;
        out_[at + font::Underline] = Font.Underline;
        out_[at + font::StrikeOut] = Font.StrikeOut;
        out_[at + font::CharSet] = Font.CharSet;
        // Cutting at 31 units leaves at least one of the zeros from Begin behind the name as its
        // terminator.
        const QString face = Font.Name.left(font::FaceNameChars - 1);
        for (qsizetype i = 0; i < face.size(); ++i)
            WriteU16(out_, at + font::FaceName + 2 * i, face.at(i).unicode());
        Replace(fontHandle_, handle);
        realisedFont_ = Font;
        hasFont_ = true;
    }
    // Compares channel values, so two colours that resolve to the same channels need no second
    // record.
    if (textColor_ != std::int64_t(ColorRef(Font.Color))) {
        textColor_ = ColorRef(Font.Color);
        Simple(EMR_SETTEXTCOLOR, static_cast<std::uint32_t>(textColor_));
    }
}

// Unites a rectangle with the bounds that end up in the header. Edges are inclusive and corners
// may come in any order: 10, 20, 4, 30 counts as 4 to 10 across. The 64-bit parameters let callers
// add half a pen width or subtract 1 without overflow before the values are clamped.
void TMetafileCanvas::AddBounds(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
    const TRect32 r{Clamp32(std::min(left, right)), Clamp32(std::min(top, bottom)), Clamp32(std::max(left, right)),
                    Clamp32(std::max(top, bottom))};
    // The first rectangle is taken as it is, since there is nothing to unite it with. The flag
    // also tells Close whether any bounds exist.
    if (!anyBounds_) {
        bounds_ = r;
        anyBounds_ = true;
        return;
    }
    bounds_ = {std::min(bounds_.Left, r.Left), std::min(bounds_.Top, r.Top), std::max(bounds_.Right, r.Right),
               std::max(bounds_.Bottom, r.Bottom)};
}

// Draws nothing and so adds no bounds; the position is kept because LineTo needs its starting
// point for them.
void TMetafileCanvas::MoveTo(int x, int y) {
    const std::size_t at = Begin(EMR_MOVETOEX, 16);
    WriteI32(out_, at + 8, x);
    WriteI32(out_, at + 12, y);
    lastX_ = x;
    lastY_ = y;
}

void TMetafileCanvas::LineTo(int x, int y) {
    RealisePen();
    const std::size_t at = Begin(EMR_LINETO, 16);
    WriteI32(out_, at + 8, x);
    WriteI32(out_, at + 12, y);
    // A thick pen reaches beyond the line on both sides. With width 5, half is 2, so a line from
    // (0, 10) to (100, 10) adds -2 to 102 across and 8 to 12 down.
    const int half = Pen.Width / 2;
    AddBounds(std::int64_t(std::min(lastX_, x)) - half, std::int64_t(std::min(lastY_, y)) - half,
              std::int64_t(std::max(lastX_, x)) + half, std::int64_t(std::max(lastY_, y)) + half);
    lastX_ = x;
    lastY_ = y;
}

void TMetafileCanvas::Rectangle(int left, int top, int right, int bottom) {
    // Selections must be recorded before the shape, because playback draws with whatever is
    // selected when it reaches the record.
    RealisePen();
    RealiseBrush();
    const std::size_t at = Begin(EMR_RECTANGLE, 24);
    WriteI32(out_, at + 8, left);
    WriteI32(out_, at + 12, top);
    WriteI32(out_, at + 16, right);
    WriteI32(out_, at + 20, bottom);
    // Right and bottom lie just outside the shape while bounds are inclusive: 0, 0, 10, 5 adds 0
    // to 9 across and 0 to 4 down.
    AddBounds(left, top, std::int64_t(right) - 1, std::int64_t(bottom) - 1);
}

void TMetafileCanvas::Ellipse(int left, int top, int right, int bottom) {
    RealisePen();
    RealiseBrush();
    const std::size_t at = Begin(EMR_ELLIPSE, 24);
    WriteI32(out_, at + 8, left);
    WriteI32(out_, at + 12, top);
    WriteI32(out_, at + 16, right);
    WriteI32(out_, at + 20, bottom);
    AddBounds(left, top, std::int64_t(right) - 1, std::int64_t(bottom) - 1);
}

// Fills with the brush alone, without a pen outline, as a blit that has no source bitmap; its
// bitmap offsets and sizes stay 0. An empty or inverted rectangle records nothing.
void TMetafileCanvas::FillRect(const TRect32& rect) {
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top)
        return;
    RealiseBrush();
    const std::size_t at = Begin(EMR_BITBLT, kBitBltSize);
    WriteI32(out_, at + bitblt::Bounds, rect.Left);
    WriteI32(out_, at + bitblt::Bounds + 4, rect.Top);
    // The check at the top guarantees Right > Left and Bottom > Top, so subtracting 1 cannot
    // overflow here.
    WriteI32(out_, at + bitblt::Bounds + 8, rect.Right - 1);
    WriteI32(out_, at + bitblt::Bounds + 12, rect.Bottom - 1);
    WriteI32(out_, at + bitblt::XDest, rect.Left);
    WriteI32(out_, at + bitblt::YDest, rect.Top);
    // The difference can exceed 32 bits: from -2000000000 to 2000000000 it is 4000000000, which is
    // stored as 2147483647.
    WriteI32(out_, at + bitblt::CxDest, Clamp32(std::int64_t(rect.Right) - rect.Left));
    WriteI32(out_, at + bitblt::CyDest, Clamp32(std::int64_t(rect.Bottom) - rect.Top));
    WriteU32(out_, at + bitblt::Rop, kPatCopy);
    // The first and fourth of the six floats are the scale factors; with both at 1 and the rest at
    // 0 the matrix is the identity.
    WriteF32(out_, at + bitblt::XformSrc, 1.0f);
    WriteF32(out_, at + bitblt::XformSrc + 12, 1.0f);
    AddBounds(rect.Left, rect.Top, std::int64_t(rect.Right) - 1, std::int64_t(rect.Bottom) - 1);
}

// Replaces the clip instead of narrowing it. The first record ends any earlier clipping; without
// it the next one would intersect with the old rectangle, and 0 to 10 followed by 20 to 30 would
// leave nothing visible. A null pointer stops after the reset.
void TMetafileCanvas::SetClipRect(const TRect32* rect) {
    const std::size_t at = Begin(EMR_SELECTCLIPRGN, 16);  // no region: clipping ends
    WriteU32(out_, at + 12, RGN_COPY);
    if (!rect)
        return;
    const std::size_t clip = Begin(EMR_INTERSECTCLIPRECT, 24);
    WriteI32(out_, clip + 8, rect->Left);
    WriteI32(out_, clip + 12, rect->Top);
    WriteI32(out_, clip + 16, rect->Right);
    WriteI32(out_, clip + 20, rect->Bottom);
}

// Records the whole image scaled to the rectangle: the source origin stays 0, 0 and the source
// size is the image's own. A null image or an empty rectangle records nothing.
void TMetafileCanvas::StretchDraw(const TRect32& rect, const QImage& image) {
    if (image.isNull() || rect.Right <= rect.Left || rect.Bottom <= rect.Top)
        return;
    // WriteBitmap reads three bytes per pixel in this layout, so every input format is converted
    // first; transparency is not kept.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const std::size_t width = std::size_t(rgb.width()), height = std::size_t(rgb.height());
    // Rows are padded to a multiple of four bytes: 5 pixels need 15 and take 16, 4 pixels need and
    // take 12. WriteBitmap computes the same stride, and the two must agree or its rows would not
    // fit the space reserved here.
    const std::size_t stride = (width * 3 + 3) / 4 * 4;
    const std::size_t bitsSize = stride * height;
    const std::size_t at = Begin(EMR_STRETCHDIBITS, kStretchDIBitsSize + kBitmapInfoHeaderSize + bitsSize);
    WriteI32(out_, at + 8, rect.Left);
    WriteI32(out_, at + 12, rect.Top);
    WriteI32(out_, at + 16, rect.Right - 1);
    WriteI32(out_, at + 20, rect.Bottom - 1);
    WriteI32(out_, at + stretchdib::XDest, rect.Left);
    WriteI32(out_, at + stretchdib::YDest, rect.Top);
    WriteI32(out_, at + stretchdib::CxSrc, static_cast<std::int32_t>(width));
    WriteI32(out_, at + stretchdib::CySrc, static_cast<std::int32_t>(height));
    WriteU32(out_, at + stretchdib::BmiOffset, kStretchDIBitsSize);
    WriteU32(out_, at + stretchdib::BmiSize, kBitmapInfoHeaderSize);
    WriteU32(out_, at + stretchdib::BitsOffset, kStretchDIBitsSize + kBitmapInfoHeaderSize);
    WriteU32(out_, at + stretchdib::BitsSize, static_cast<std::uint32_t>(bitsSize));
    WriteU32(out_, at + stretchdib::Rop, kSrcCopy);
    WriteI32(out_, at + stretchdib::CxDest, Clamp32(std::int64_t(rect.Right) - rect.Left));
    WriteI32(out_, at + stretchdib::CyDest, Clamp32(std::int64_t(rect.Bottom) - rect.Top));
    // Must match the offsets written above: the info header starts at 80 and the rows at 120 from
    // the record's start.
    WriteBitmap(at + kStretchDIBitsSize, rgb);
    AddBounds(rect.Left, rect.Top, std::int64_t(rect.Right) - 1, std::int64_t(rect.Bottom) - 1);
}

// A bottom-up 24-bit BGR bitmap (info header, then rows padded to four
// bytes) at `bmi`, from an RGB888 image.
void TMetafileCanvas::WriteBitmap(std::size_t bmi, const QImage& rgb) {
    const std::size_t width = std::size_t(rgb.width()), height = std::size_t(rgb.height());
    const std::size_t stride = (width * 3 + 3) / 4 * 4;
    WriteU32(out_, bmi, kBitmapInfoHeaderSize);
    WriteI32(out_, bmi + 4, static_cast<std::int32_t>(width));
    WriteI32(out_, bmi + 8, static_cast<std::int32_t>(height));  // positive: rows from the bottom up
    // One plane, then 24 bits per pixel. The compression field at 16 stays 0, which means
    // uncompressed.
    WriteU16(out_, bmi + 12, 1);
    WriteU16(out_, bmi + 14, 24);
    WriteU32(out_, bmi + 20, static_cast<std::uint32_t>(stride * height));
    const std::size_t bits = bmi + kBitmapInfoHeaderSize;
    for (std::size_t y = 0; y < height; ++y) {
        const uchar* row = rgb.constScanLine(static_cast<int>(height - 1 - y));
        // This pointer into out_ holds only as long as nothing is appended, so no record may be
        // begun inside the loop.
        std::uint8_t* target = out_.data() + bits + y * stride;
        for (std::size_t x = 0; x < width; ++x) {
            target[3 * x] = row[3 * x + 2];
            target[3 * x + 1] = row[3 * x + 1];
            target[3 * x + 2] = row[3 * x];
        }
    }
}

// Records the image at its own size, one bitmap pixel to one unit, where StretchDraw scales. The
// space after the fixed part must be exactly what WriteBitmap fills.
void TMetafileCanvas::Draw(int x, int y, const QImage& image) {
    if (image.isNull())
        return;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const std::size_t width = std::size_t(rgb.width()), height = std::size_t(rgb.height());
    const std::size_t bitsSize = (width * 3 + 3) / 4 * 4 * height;
    const std::size_t at = Begin(EMR_BITBLT, kBitBltSize + kBitmapInfoHeaderSize + bitsSize);
    // Computed in 64 bits because x plus the width may pass the 32-bit range; the record's copy is
    // clamped and AddBounds clamps its own.
    const std::int64_t right = std::int64_t(x) + std::int64_t(width) - 1, bottom = std::int64_t(y) + std::int64_t(height) - 1;
    WriteI32(out_, at + bitblt::Bounds, x);
    WriteI32(out_, at + bitblt::Bounds + 4, y);
    WriteI32(out_, at + bitblt::Bounds + 8, Clamp32(right));
    WriteI32(out_, at + bitblt::Bounds + 12, Clamp32(bottom));
    WriteI32(out_, at + bitblt::XDest, x);
    WriteI32(out_, at + bitblt::YDest, y);
    WriteI32(out_, at + bitblt::CxDest, static_cast<std::int32_t>(width));
    WriteI32(out_, at + bitblt::CyDest, static_cast<std::int32_t>(height));
    WriteU32(out_, at + bitblt::Rop, kSrcCopy);
    WriteF32(out_, at + bitblt::XformSrc, 1.0f);
    WriteF32(out_, at + bitblt::XformSrc + 12, 1.0f);
    WriteU32(out_, at + bitblt::BmiOffset, kBitBltSize);
    WriteU32(out_, at + bitblt::BmiSize, kBitmapInfoHeaderSize);
    WriteU32(out_, at + bitblt::BitsOffset, kBitBltSize + kBitmapInfoHeaderSize);
    WriteU32(out_, at + bitblt::BitsSize, static_cast<std::uint32_t>(bitsSize));
    WriteBitmap(at + kBitBltSize, rgb);
    AddBounds(x, y, right, bottom);
}

// Points as 16-bit pairs when every one fits, else as 32-bit pairs; the
// bounds of the points come first.
void TMetafileCanvas::WritePoints(std::uint32_t type16, std::uint32_t type32, const std::vector<QPoint>& points) {
    if (points.empty())
        return;
    int left = points[0].x(), top = points[0].y(), right = left, bottom = top;
    for (const QPoint& p : points) {
        left = std::min(left, p.x());
        top = std::min(top, p.y());
        right = std::max(right, p.x());
        bottom = std::max(bottom, p.y());
    }
    // Testing the extremes covers every point, as all lie between them. A single coordinate of
    // 40000 puts the whole list into the 32-bit form.
    const bool small = left >= INT16_MIN && top >= INT16_MIN && right <= INT16_MAX && bottom <= INT16_MAX;
    const std::size_t step = small ? 4 : 8;
    // The 28 bytes are type and size (8), bounds (16) and the point count (4). Three points make a
    // record of 40 bytes in the short form and 52 in the long one.
    const std::size_t at = Begin(small ? type16 : type32, 28 + step * points.size());
    WriteI32(out_, at + 8, left);
    WriteI32(out_, at + 12, top);
    WriteI32(out_, at + 16, right);
    WriteI32(out_, at + 20, bottom);
    WriteU32(out_, at + 24, static_cast<std::uint32_t>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (small) {
            // The cast keeps the two's complement bits, so -5 is stored as 0xFFFB and reads back
            // as -5 when taken as signed.
            WriteU16(out_, at + 28 + 4 * i, static_cast<std::uint16_t>(points[i].x()));
            WriteU16(out_, at + 30 + 4 * i, static_cast<std::uint16_t>(points[i].y()));
        } else {
            WriteI32(out_, at + 28 + 8 * i, points[i].x());
            WriteI32(out_, at + 32 + 8 * i, points[i].y());
        }
    }
    // The record's own bounds hold the bare points; only the sheet's bounds are widened by the
    // pen.
    const int half = Pen.Width / 2;
    AddBounds(std::int64_t(left) - half, std::int64_t(top) - half, std::int64_t(right) + half,
              std::int64_t(bottom) + half);
}

// Leaves the brush alone, because an open line has no interior to fill.
void TMetafileCanvas::Polyline(const std::vector<QPoint>& points) {
    RealisePen();
    WritePoints(EMR_POLYLINE16, EMR_POLYLINE, points);
}

// The first point need not be repeated at the end, since playback closes the figure.
void TMetafileCanvas::Polygon(const std::vector<QPoint>& points) {
    RealisePen();
    RealiseBrush();
    WritePoints(EMR_POLYGON16, EMR_POLYGON, points);
}

// The font used for measuring. A height of -13 and one of 13 both measure as 13 pixels, and 0
// becomes 1 because Qt accepts only pixel sizes above 0. Underline and strike-out are left out, as
// they do not change advances.
QFont TMetafileCanvas::QtFont() const {
    QFont qfont(Font.Name);
    qfont.setPixelSize(std::max(1, std::abs(Font.Height)));
    qfont.setWeight(static_cast<QFont::Weight>(std::clamp(Font.Weight, 1, 1000)));
    qfont.setItalic(Font.Italic);
    return qfont;
}

// Advances in whole pixels, rounded on the running position so that the sum
// never drifts from the text's width. With expandTabs a tab reaches the next
// stop of eight average characters from the start of the line; without it a
// tab is as wide as a blank (the font metrics would expand it on their own).
std::vector<std::int32_t> TMetafileCanvas::Advances(const QString& text, bool expandTabs) const {
    const QFontMetricsF metrics(QtFont());
    // At least 1, because the tab branch divides by it. An average width of 6.4 rounds to 6 and
    // gives stops every 48 pixels.
    const double tabStop = std::max(1.0, 8.0 * std::round(metrics.averageCharWidth()));
    std::vector<std::int32_t> dx(static_cast<std::size_t>(text.size()), 0);
    double x = 0;
    std::int64_t placed = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is measured as one character; its halves have no meaningful width of
        // their own.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        // A tab always moves on: with stops every 48 pixels, both 48 and 50 lead to 96.
        if (expandTabs && text.at(i) == u'\t')
            x = (std::floor(std::round(x) / tabStop) + 1) * tabStop;
        else if (text.at(i) == u'\t')
            x += metrics.horizontalAdvance(u' ');  // an unexpanded tab is one blank wide, not a stop
        else
            x += metrics.horizontalAdvance(text.mid(i, pair ? 2 : 1));
        // Three characters of 6.4 pixels end at 6.4, 12.8 and 19.2, rounded 6, 13 and 19, so the
        // advances are 6, 7 and 6. Rounding each one alone would give 18 instead of 19.
        const std::int64_t next = std::llround(x);
        dx[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(next - placed);
        placed = next;
        if (pair)
            ++i;  // the low half keeps an advance of 0
    }
    return dx;
}

// Sums the same advances that a text record stores, so measuring, line breaking and drawing agree
// to the pixel.
int TMetafileCanvas::LineWidth(const QString& text, bool expandTabs) const {
    std::int64_t width = 0;
    for (const std::int32_t d : Advances(text, expandTabs))
        width += d;
    return static_cast<int>(std::min<std::int64_t>(width, INT32_MAX));
}

int TMetafileCanvas::TextWidth(const QString& text) const { return LineWidth(text, false); }

int TMetafileCanvas::TextHeight() const { return static_cast<int>(std::ceil(QFontMetricsF(QtFont()).height())); }

void TMetafileCanvas::TextOut(int x, int y, const QString& text) { EmitText(x, y, text, 0, false, nullptr); }

void TMetafileCanvas::EmitText(int x, int y, const QString& text, std::uint32_t align, bool expandTabs,
                               const TRect32* clip) {
    ExtTextOut(x, y, align, text, Advances(text, expandTabs), clip);
}

void TMetafileCanvas::ExtTextOut(int x, int y, std::uint32_t align, const QString& text,
                                 const std::vector<std::int32_t>& dx, const TRect32* clip) {
    RealiseFont();
    // The text background follows the brush, with a Clear style leaving it transparent. It is
    // tracked apart from RealiseBrush because these are settings of the device context, not a
    // brush object, and text alone selects no brush.
    if (!hasTextBrush_ || !(textBrush_ == Brush)) {
        Simple(EMR_SETBKCOLOR, ColorRef(Brush.Color));
        Simple(EMR_SETBKMODE, Brush.Style == TBrushStyle::Clear ? TRANSPARENT : OPAQUE);
        textBrush_ = Brush;
        hasTextBrush_ = true;
    }
    if (textAlign_ != std::int64_t(align)) {
        Simple(EMR_SETTEXTALIGN, align);
        textAlign_ = align;
    }
    // Without spacing the text is spaced as TextOut would space it.
    std::vector<std::int32_t> advances = dx.empty() ? Advances(text, false) : dx;
    // WriteText reads one advance per UTF-16 unit, so a short list is filled up with zeros and a
    // long one is cut.
    advances.resize(static_cast<std::size_t>(text.size()), 0);
    WriteText(x, y, text, align, advances, clip);
}

void TMetafileCanvas::WriteText(int x, int y, const QString& text, std::uint32_t align,
                                const std::vector<std::int32_t>& dx, const TRect32* clip) {
    const std::size_t chars = static_cast<std::size_t>(text.size());
    // The advances are 32-bit values and must start on a multiple of four: 3 characters take 6
    // bytes, padded to 8, so the advances begin at 76 + 8 = 84.
    const std::size_t stringBytes = (chars * 2 + 3) / 4 * 4;
    const std::size_t at = Begin(EMR_EXTTEXTOUTW, kExtTextOutSize + stringBytes + chars * 4);
    std::int64_t width = 0;
    for (const std::int32_t d : dx)
        width += d;
    // The reference point stands where the alignment says: left edge, centre or right edge.
    std::int64_t left = x;
    // With x = 100 and a width of 31, centred text starts at 85 and right-aligned text at 69.
    if (align == TA_CENTER)
        left = x - width / 2;
    else if (align == TA_RIGHT)
        left = x - width;
    // Right and bottom are inclusive. Text of zero width still counts as one pixel wide, so the
    // box is not taken for an empty one.
    TRect32 box{Clamp32(left), y, Clamp32(left + std::max<std::int64_t>(width, 1) - 1),
                Clamp32(std::int64_t(y) + TextHeight() - 1)};
    if (clip)
        box = {std::max(box.Left, clip->Left), std::max(box.Top, clip->Top),
               Clamp32(std::min<std::int64_t>(box.Right, std::int64_t(clip->Right) - 1)),
               Clamp32(std::min<std::int64_t>(box.Bottom, std::int64_t(clip->Bottom) - 1))};
    // Empty text, or text wholly outside the clip, is still recorded, but with the empty box 0, 0,
    // -1, -1.
    const bool visible = chars > 0 && box.Left <= box.Right && box.Top <= box.Bottom;
    if (!visible)
        box = {0, 0, -1, -1};
    WriteI32(out_, at + text::Bounds, box.Left);
    WriteI32(out_, at + text::Bounds + 4, box.Top);
    WriteI32(out_, at + text::Bounds + 8, box.Right);
    WriteI32(out_, at + text::Bounds + 12, box.Bottom);
    WriteU32(out_, at + text::GraphicsMode, 1);  // GM_COMPATIBLE
    WriteI32(out_, at + text::Reference, x);
    WriteI32(out_, at + text::Reference + 4, y);
    WriteU32(out_, at + text::Chars, static_cast<std::uint32_t>(chars));
    WriteU32(out_, at + text::StringOffset, static_cast<std::uint32_t>(kExtTextOutSize));
    if (clip) {
        WriteU32(out_, at + text::Options, ETO_CLIPPED);
        WriteI32(out_, at + text::Rect, clip->Left);
        WriteI32(out_, at + text::Rect + 4, clip->Top);
        WriteI32(out_, at + text::Rect + 8, clip->Right);
        WriteI32(out_, at + text::Rect + 12, clip->Bottom);
    } else {
        // Without a clip the rectangle is written as empty, 0, 0, -1, -1, and the options stay 0.
        WriteI32(out_, at + text::Rect + 8, -1);
        WriteI32(out_, at + text::Rect + 12, -1);
    }
    WriteU32(out_, at + text::DxOffset, static_cast<std::uint32_t>(kExtTextOutSize + stringBytes));
    for (std::size_t i = 0; i < chars; ++i) {
        WriteU16(out_, at + kExtTextOutSize + 2 * i, text.at(static_cast<qsizetype>(i)).unicode());
        WriteI32(out_, at + kExtTextOutSize + stringBytes + 4 * i, dx[i]);
    }
    // AddBounds sorts its corners, so the empty box would count as a real area at the origin and
    // stretch the sheet's bounds; hence the test.
    if (visible)
        AddBounds(box.Left, box.Top, box.Right, box.Bottom);
}

// Lines as the drawing rules make them: CR LF, CR or LF end a line (unless
// single-line), and with word break a line ends before the word that would
// pass the right edge; a word wider than the box stays whole on its own
// line. Blanks at a break are dropped.
std::vector<QString> TMetafileCanvas::BreakLines(const QString& text, int width, std::uint32_t flags) const {
    const bool expandTabs = flags & DT_EXPANDTABS;
    std::vector<QString> paragraphs;
    if (flags & DT_SINGLELINE) {
        QString flat = text;
        // CR and LF are replaced one by one, so a CR LF pair leaves two blanks.
        flat.replace(u'\r', u' ').replace(u'\n', u' ');
        paragraphs.push_back(flat);
    } else {
        QString current;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == u'\r' || c == u'\n') {
                paragraphs.push_back(current);
                current.clear();
                if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                    ++i;
            } else {
                current.append(c);
            }
        }
        // The rest after the last break is added even when empty: "a" followed by LF gives two
        // lines, and empty text gives one. DrawText counts these in its height.
        paragraphs.push_back(current);
    }
    if (!(flags & DT_WORDBREAK) || (flags & DT_SINGLELINE))
        return paragraphs;
    std::vector<QString> lines;
    for (const QString& paragraph : paragraphs) {
        QString line;
        qsizetype i = 0;
        while (i < paragraph.size()) {
            // A word is taken together with the blanks after it, so the gap goes with it into the
            // line. Leading blanks form a word of their own, and end always moves past i, so the
            // loop finishes.
            qsizetype end = i;
            while (end < paragraph.size() && paragraph.at(end) != u' ')
                ++end;
            while (end < paragraph.size() && paragraph.at(end) == u' ')
                ++end;
            const QString word = paragraph.mid(i, end - i);
            const QString candidate = line + word;
            // Blanks at the end do not count against the width. With characters 10 wide and a
            // width of 50, "aa bb cc" keeps "aa bb", exactly 50, on the first line and moves "cc"
            // to the next.
            QString inked = candidate;
            while (inked.endsWith(u' '))
                inked.chop(1);
            // The test for an empty line lets a word that is too wide stand alone; without it an
            // empty line would be pushed before it.
            if (!line.isEmpty() && LineWidth(inked, expandTabs) > width) {
                while (line.endsWith(u' '))
                    line.chop(1);
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
            i = end;
        }
        while (line.endsWith(u' '))
            line.chop(1);
        lines.push_back(line);
    }
    return lines;
}

// Breaks the text into lines, then either measures or draws them, and returns the height of all
// lines in both cases. With DT_CALCRECT only rect changes and nothing is recorded; otherwise rect
// is left as it is.
int TMetafileCanvas::DrawText(const QString& text, TRect32& rect, std::uint32_t flags) {
    const bool expandTabs = flags & DT_EXPANDTABS;
    const std::vector<QString> lines = BreakLines(text, rect.Right - rect.Left, flags);
    const int lineHeight = TextHeight();
    const int height = static_cast<int>(std::min<std::int64_t>(std::int64_t(lineHeight) * std::int64_t(lines.size()),
                                                               INT32_MAX));
    if (flags & DT_CALCRECT) {
        int widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, LineWidth(line, expandTabs));
        // For a rectangle from 0 to 100 and a widest line of 60, Right becomes 60 without word
        // break and stays 100 with it. A line of 130 moves it to 130 either way.
        if (!(flags & DT_WORDBREAK) || widest > rect.Right - rect.Left)
            rect.Right = Clamp32(std::int64_t(rect.Left) + widest);
        rect.Bottom = Clamp32(std::int64_t(rect.Top) + height);
        return height;
    }
    std::int64_t y = rect.Top;
    if (flags & DT_SINGLELINE) {
        if (flags & DT_BOTTOM)
            y = std::int64_t(rect.Bottom) - lineHeight;
        else if (flags & DT_VCENTER)
            y = rect.Top + (std::int64_t(rect.Bottom) - rect.Top - lineHeight) / 2;
    }
    const TRect32* clip = (flags & DT_NOCLIP) ? nullptr : &rect;
    for (const QString& line : lines) {
        // An empty line makes no record but still moves y down.
        if (!line.isEmpty()) {
            // The alignment travels in the record, so the reference point is the edge or the
            // middle of the box and not the line's computed start. DT_RIGHT wins over DT_CENTER.
            if (flags & DT_RIGHT)
                EmitText(rect.Right, Clamp32(y), line, TA_RIGHT, expandTabs, clip);
            else if (flags & DT_CENTER)
                EmitText(Clamp32(rect.Left + (std::int64_t(rect.Right) - rect.Left) / 2), Clamp32(y), line, TA_CENTER,
                         expandTabs, clip);
            else
                EmitText(rect.Left, Clamp32(y), line, TA_LEFT, expandTabs, clip);
        }
        y += lineHeight;
    }
    return height;
}

void TMetafileCanvas::Close() {
    if (closed_)
        return;
    // Set before the work so that, if a later step throws, the destructor does not come back and
    // append a second end record.
    closed_ = true;
    const std::size_t eof = Begin(EMR_EOF, 20);
    WriteU32(out_, eof + 12, 16);  // offPalEntries: no palette follows
    // The end record repeats its own size in its last four bytes.
    WriteU32(out_, eof + 16, 20);

    // Creator, zero, title, two zeros. For "A" and "B" that is 5 units or 10 bytes, padded to 12,
    // which makes the header 120 bytes long.
    std::u16string description = creator_;
    description.push_back(u'\0');
    description += title_;
    description.push_back(u'\0');
    description.push_back(u'\0');
    const std::size_t headerSize = kHeaderSize + (description.size() * 2 + 3) / 4 * 4;
    std::vector<std::uint8_t> head(headerSize, 0);
    WriteU32(head, 0, EMR_HEADER);
    WriteU32(head, 4, static_cast<std::uint32_t>(headerSize));
    // A sheet without bounds gets an empty rectangle, whose right edge lies left of its left edge.
    const TRect32 b = anyBounds_ ? bounds_ : TRect32{0, 0, -1, -1};
    WriteI32(head, header::Bounds, b.Left);
    WriteI32(head, header::Bounds + 4, b.Top);
    WriteI32(head, header::Bounds + 8, b.Right);
    WriteI32(head, header::Bounds + 12, b.Bottom);
    const auto hundredths = [](int pixels) { return Clamp32(std::llround(pixels * 2540.0 / 96.0)); };
    // The frame is in hundredths of a millimetre from 0, 0: 96 pixels give 2540, and 794 give
    // 21008, which LoadFromBytes turns back into 794. The target's size is read here, so it must
    // be set before Close.
    WriteI32(head, header::Frame + 8, hundredths(target_.Width()));
    WriteI32(head, header::Frame + 12, hundredths(target_.Height()));
    WriteU32(head, header::Signature, kEmfSignature);
    WriteU32(head, header::Version, kEmfVersion);
    WriteU32(head, header::Bytes, static_cast<std::uint32_t>(headerSize + out_.size()));
    WriteU32(head, header::Records, records_ + 1);
    // Includes the reserved slot 0, so a sheet with one pen states 2.
    WriteU16(head, header::Handles, static_cast<std::uint16_t>(used_.size()));
    WriteU32(head, header::DescriptionChars, static_cast<std::uint32_t>(description.size()));
    WriteU32(head, header::DescriptionOffset, static_cast<std::uint32_t>(kHeaderSize));
    // The reference device is the sheet itself at 96 pixels per inch.
    const int w = std::max(1, target_.Width()), h = std::max(1, target_.Height());
    WriteI32(head, header::DevicePixels, w);
    WriteI32(head, header::DevicePixels + 4, h);
    // One pixel is about 0.26 mm and would round to 0, so the size is held at 1 or more.
    WriteI32(head, header::DeviceMillimeters, std::max(1, static_cast<int>(std::lround(w * 25.4 / 96.0))));
    WriteI32(head, header::DeviceMillimeters + 4, std::max(1, static_cast<int>(std::lround(h * 25.4 / 96.0))));
    WriteI32(head, header::DeviceMicrometers, static_cast<std::int32_t>(std::lround(w * 25400.0 / 96.0)));
    WriteI32(head, header::DeviceMicrometers + 4, static_cast<std::int32_t>(std::lround(h * 25400.0 / 96.0)));
    for (std::size_t i = 0; i < description.size(); ++i)
        WriteU16(head, kHeaderSize + 2 * i, description[i]);
    head.insert(head.end(), out_.begin(), out_.end());
    out_.clear();
    // The last step, so a failure before it leaves the target with its former contents.
    target_.Assign(std::move(head), creator_, title_);
}

} // namespace tavix::report::emf
