// Windows-metafile records as 16-bit words. Objects take the lowest free
// slot of the object table when created, as readers of the format expect.
// Clipping is undone by restoring a saved state, so objects replaced while a
// state is saved are deleted only after the restore has selected the current
// ones again.
#include "report/emf/WmfWriter.h"

#include "platform/sys/CodePages.h"
#include "platform/sys/TextEncoding.h"
#include "report/emf/EmfFormat.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace tavix::report::emf {

namespace {

// Turns drawing calls into Windows-metafile records appended to out_. Each drawing call first lets
// Realise create and select the pen, brush or font it needs if the wanted one differs from the one
// last written, then writes its own record through Begin and Put16. Numbers that do not fit 16
// signed bits raise EWmfLimit. Text is written in a code page that holds it, or as a picture when
// there is none. Finish closes the record stream and puts the two file headers in front, so it
// must be the last call.
enum : std::uint16_t {
    META_EOF = 0x0000, META_SAVEDC = 0x001E, META_SETBKMODE = 0x0102, META_SETMAPMODE = 0x0103,
    META_RESTOREDC = 0x0127, META_SELECTOBJECT = 0x012D, META_SETTEXTALIGN = 0x012E, META_DELETEOBJECT = 0x01F0,
    META_SETBKCOLOR = 0x0201, META_SETTEXTCOLOR = 0x0209, META_SETWINDOWORG = 0x020B, META_SETWINDOWEXT = 0x020C,
    META_LINETO = 0x0213, META_MOVETO = 0x0214, META_CREATEPENINDIRECT = 0x02FA, META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC, META_POLYGON = 0x0324, META_POLYLINE = 0x0325,
    META_INTERSECTCLIPRECT = 0x0416, META_ELLIPSE = 0x0418, META_RECTANGLE = 0x041B, META_PATBLT = 0x061D,
    META_EXTTEXTOUT = 0x0A32, META_STRETCHDIB = 0x0F43,
};
// The vertical text-align bits (TA_BOTTOM, TA_BASELINE).
constexpr std::uint32_t kTaBottom = 8, kTaBaseline = 24;
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
// Both sizes are in bytes. The first record stands at byte 40 of the finished file.
constexpr std::size_t kPlaceableSize = 22, kWmfHeaderSize = 18;

std::uint32_t ColorRefOf(ui::TColor color) {
    // An ordinary colour already has red in its low byte, so only the top byte is masked off. A
    // system colour has to be resolved to a real one first.
    if (!ui::IsSystemColor(color))
        return static_cast<std::uint32_t>(color) & 0x00FFFFFF;
    const QColor c = ui::ToQColor(color);
    // Red goes lowest and blue highest: red 255, green 128, blue 0 gives 0x000080FF.
    return std::uint32_t(c.red()) | std::uint32_t(c.green()) << 8 | std::uint32_t(c.blue()) << 16;
}

// The code page a font's character set writes its text in.
int CodePageOfCharSet(std::uint8_t charSet) {
    // Character set 0 and every set not listed use page 1252. CharSetHolding and Text both ask
    // here, so the page that was tested is also the page that is written.
    switch (charSet) {
    case 128: return 932;
    case 134: return 936;
    case 129: return 949;
    case 136: return 950;
    case 204: return 1251;
    case 238: return 1250;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 163: return 1258;
    case 222: return 874;
    default: return 1252;
    }
}

// The character set whose page holds the whole text: the font's own first,
// then the Western, Central European, Cyrillic, Greek, ... sets; -1 when none.
int CharSetHolding(std::uint8_t own, const QString& text) {
    static constexpr std::uint8_t kCharSets[] = {0, 238, 204, 161, 162, 186, 177, 178, 163, 222, 128, 134, 129, 136};
    const std::string utf8 = text.toStdString();
    char32_t c = 0;
    // The font's own set wins whenever it can, which keeps the font record as asked for. Cyrillic
    // text in a font of set 0 fails on 1252, then on 1250 (238), and comes back as 204 with page
    // 1251.
    if (!sys::FindUnmappable(sys::CodePageConverter(CodePageOfCharSet(own)), utf8, c))
        return own;
    for (const std::uint8_t charSet : kCharSets)
        if (!sys::FindUnmappable(sys::CodePageConverter(CodePageOfCharSet(charSet)), utf8, c))
            return charSet;
    return -1;
}

} // namespace

// The mapping records must come first, since all later coordinates are read in this window. A
// width or height above 32767 raises EWmfLimit here already.
TWmfCanvas::TWmfCanvas(int width, int height) : width_(width), height_(height), objects_() {
    Word(META_SETMAPMODE, {8});  // MM_ANISOTROPIC: the window below is the picture
    Word(META_SETWINDOWORG, {0, 0});
    // Height comes before width: these records hold their parameters in the reverse of the usual
    // call order. The same goes for the y, x and bottom, right, top, left orders further down.
    Word(META_SETWINDOWEXT, {height, width});
}

void TWmfCanvas::Put16(std::size_t at, std::int64_t value) {
    // Counts and sizes go through this check as well as coordinates: a polyline of 40000 points
    // fails on its point count.
    if (value < INT16_MIN || value > INT16_MAX)
        throw EWmfLimit("Value " + std::to_string(value) +
                        " is beyond the 16-bit coordinates of a Windows metafile (-32768..32767)");
    WriteU16(out_, at, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
}

std::size_t TWmfCanvas::Begin(std::uint16_t function, std::size_t words) {
    // Sizes are counted in 16-bit words, and the record's own size (two words) and function number
    // (one) are included. A record with two parameters has size 5 and takes 10 bytes.
    const std::size_t total = 3 + words;
    const std::size_t at = out_.size();
    // The new bytes are zero, so callers leave out fields that are to be zero, and padding needs
    // no writing.
    out_.resize(at + 2 * total, 0);
    WriteU32(out_, at, static_cast<std::uint32_t>(total));
    WriteU16(out_, at + 4, function);
    // The file header must name the longest record, so every record has to be started through
    // here.
    largest_ = std::max<std::uint32_t>(largest_, static_cast<std::uint32_t>(total));
    // The result is the byte offset of the first parameter in out_. It is an offset and not a
    // pointer because the next record may move the buffer.
    return at + 6;
}

void TWmfCanvas::Word(std::uint16_t function, std::initializer_list<std::int64_t> values) {
    std::size_t at = Begin(function, values.size());
    for (const std::int64_t v : values) {
        Put16(at, v);
        at += 2;
    }
}

void TWmfCanvas::PutColor(std::size_t at, ui::TColor color) { WriteU32(out_, at, ColorRefOf(color)); }

std::uint16_t TWmfCanvas::NewObject() {
    // Readers number objects by the same lowest-free rule, and the create record does not carry
    // the slot. The flags here must therefore follow every create and delete record exactly, or
    // later selections name the wrong object.
    for (std::size_t i = 0; i < objects_.size(); ++i)
        if (!objects_[i]) {
            objects_[i] = true;
            return static_cast<std::uint16_t>(i);
        }
    objects_.push_back(true);
    return static_cast<std::uint16_t>(objects_.size() - 1);
}

void TWmfCanvas::Select(TKind kind, std::uint16_t created) {
    // The new object is selected before the old one is deleted, so a selected object is never
    // deleted. A first pen in slot 0 is thus followed by one in slot 1; then slot 0 is free for
    // the next object.
    Word(META_SELECTOBJECT, {created});
    if (has_[kind]) {
        if (clipped_) {
            // Its slot stays marked as taken, because the saved state may still refer to the
            // object. Clip deletes it after the restore.
            pendingDeletes_.push_back(selected_[kind]);
        } else {
            Word(META_DELETEOBJECT, {selected_[kind]});
            objects_[selected_[kind]] = false;
        }
    }
    selected_[kind] = created;
    has_[kind] = true;
}

void TWmfCanvas::Realise(TKind kind) {
    switch (kind) {
    case kPen: {
        // has_ covers the first use, when nothing has been selected yet and the comparison alone
        // would prove nothing.
        if (has_[kPen] && realisedPen_ == pen_)
            return;
        const std::uint16_t slot = NewObject();
        const std::size_t at = Begin(META_CREATEPENINDIRECT, 5);
        Put16(at, static_cast<std::int64_t>(pen_.Style));
        Put16(at + 2, pen_.Width);
        // The width is stored as a point. Only its x counts, and the y at + 4 stays zero.
        PutColor(at + 6, pen_.Color);
        realisedPen_ = pen_;
        Select(kPen, slot);
        return;
    }
    case kBrush: {
        if (has_[kBrush] && realisedBrush_ == brush_)
            return;
        const std::uint16_t slot = NewObject();
        const std::size_t at = Begin(META_CREATEBRUSHINDIRECT, 4);
        // 1 is the null brush, which leaves the inside of shapes unpainted, and 0 is the solid
        // one. The hatch word at the end stays zero.
        Put16(at, brush_.Style == TBrushStyle::Clear ? 1 : 0);
        PutColor(at + 2, brush_.Color);
        realisedBrush_ = brush_;
        Select(kBrush, slot);
        return;
    }
    case kFont: {
        // Colour is left out of the comparison because the font record has no place for it. A
        // change of colour alone makes no new font object.
        const bool same = has_[kFont] && realisedFont_.Name == font_.Name && realisedFont_.Height == font_.Height &&
                          realisedFont_.Weight == font_.Weight && realisedFont_.Italic == font_.Italic &&
                          realisedFont_.Underline == font_.Underline && realisedFont_.StrikeOut == font_.StrikeOut &&
                          realisedFont_.CharSet == font_.CharSet;
        if (!same) {
            const std::uint16_t slot = NewObject();
            // Nine words of sizes and flags are followed by 32 bytes for the face name.
            const std::size_t at = Begin(META_CREATEFONTINDIRECT, 9 + 16);
            Put16(at, font_.Height);
            Put16(at + 8, font_.Weight);
            out_[at + 10] = font_.Italic;
            out_[at + 11] = font_.Underline;
            out_[at + 12] = font_.StrikeOut;
            out_[at + 13] = font_.CharSet;
            // Cut to 31 characters so that the last of the 32 bytes remains the closing zero. A
            // character outside page 1252 is substituted instead of failing the sheet.
            const std::string face = sys::Utf8ToCodePage(font_.Name.left(31).toStdString(), 1252,
                                                         sys::TUnmappable::umSubstitute);
            std::copy(face.begin(), face.end(), out_.begin() + std::ptrdiff_t(at + 18));
            realisedFont_ = font_;
            Select(kFont, slot);
        }
        if (textColor_ != std::int64_t(ColorRefOf(font_.Color))) {
            textColor_ = ColorRefOf(font_.Color);
            PutColor(Begin(META_SETTEXTCOLOR, 2), font_.Color);
        }
        return;
    }
    }
}

void TWmfCanvas::SetTextBackground(ui::TColor color, bool opaque) {
    // Only remembered here; the records are written by Text, so a background that no text uses
    // costs nothing.
    wantBack_ = color;
    wantOpaque_ = opaque;
}

void TWmfCanvas::Line(QPoint from, QPoint to) {
    Realise(kPen);
    Word(META_MOVETO, {from.y(), from.x()});
    Word(META_LINETO, {to.y(), to.x()});
}

void TWmfCanvas::Polyline(const std::vector<QPoint>& points) {
    Realise(kPen);
    // One word for the count and two for each point: three points take 7 words. Unlike the
    // single-point records, the list holds x before y.
    std::size_t at = Begin(META_POLYLINE, 1 + 2 * points.size());
    Put16(at, std::int64_t(points.size()));
    for (const QPoint& p : points) {
        Put16(at += 2, p.x());
        Put16(at += 2, p.y());
    }
}

void TWmfCanvas::Polygon(const std::vector<QPoint>& points) {
    Realise(kPen);
    Realise(kBrush);
    std::size_t at = Begin(META_POLYGON, 1 + 2 * points.size());
    Put16(at, std::int64_t(points.size()));
    for (const QPoint& p : points) {
        Put16(at += 2, p.x());
        Put16(at += 2, p.y());
    }
}

void TWmfCanvas::Rectangle(const TRect32& b) {
    Realise(kPen);
    Realise(kBrush);
    Word(META_RECTANGLE, {b.Bottom, b.Right, b.Top, b.Left});
}

void TWmfCanvas::Ellipse(const TRect32& b) {
    Realise(kPen);
    Realise(kBrush);
    Word(META_ELLIPSE, {b.Bottom, b.Right, b.Top, b.Left});
}

void TWmfCanvas::Fill(const TRect32& b) {
    // An empty or reversed box and a clear brush paint nothing, so no record is written and no
    // brush is created.
    if (b.Right <= b.Left || b.Bottom <= b.Top || brush_.Style == TBrushStyle::Clear)
        return;
    Realise(kBrush);
    const std::size_t at = Begin(META_PATBLT, 6);
    WriteU32(out_, at, kPatCopy);
    // Subtracted in 64 bits, so boxes at the ends of the 32-bit range do not overflow before Put16
    // checks the result.
    Put16(at + 4, std::int64_t(b.Bottom) - b.Top);
    Put16(at + 6, std::int64_t(b.Right) - b.Left);
    Put16(at + 8, b.Top);
    Put16(at + 10, b.Left);
}

void TWmfCanvas::Picture(const TRect32& b, const QImage& image) {
    if (image.isNull())
        return;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const std::size_t w = std::size_t(rgb.width()), h = std::size_t(rgb.height());
    // Bitmap rows are padded to a multiple of four bytes: 5 pixels are 15 bytes and take 16. The
    // padding stays zero.
    const std::size_t stride = (w * 3 + 3) / 4 * 4;
    const std::size_t dibBytes = kBitmapInfoHeaderSize + stride * h;
    // The 11 words are the raster operation (two), the colour usage and eight source and target
    // numbers. The bitmap header therefore begins 22 bytes in.
    const std::size_t at = Begin(META_STRETCHDIB, 11 + dibBytes / 2);
    WriteU32(out_, at, kSrcCopy);
    Put16(at + 4, 0);  // DIB_RGB_COLORS
    // The whole image is the source, height before width, and the record scales it to the box
    // given further down.
    Put16(at + 6, std::int64_t(h));
    Put16(at + 8, std::int64_t(w));
    Put16(at + 10, 0);
    Put16(at + 12, 0);
    Put16(at + 14, std::int64_t(b.Bottom) - b.Top);
    Put16(at + 16, std::int64_t(b.Right) - b.Left);
    Put16(at + 18, b.Top);
    Put16(at + 20, b.Left);
    const std::size_t bmi = at + 22;
    WriteU32(out_, bmi, kBitmapInfoHeaderSize);
    WriteI32(out_, bmi + 4, static_cast<std::int32_t>(w));
    WriteI32(out_, bmi + 8, static_cast<std::int32_t>(h));
    WriteU16(out_, bmi + 12, 1);
    WriteU16(out_, bmi + 14, 24);
    WriteU32(out_, bmi + 20, static_cast<std::uint32_t>(stride * h));
    for (std::size_t y = 0; y < h; ++y) {
        // A positive height in the bitmap header means the bottom row comes first, so the rows are
        // read from the last upwards.
        const uchar* row = rgb.constScanLine(static_cast<int>(h - 1 - y));
        std::uint8_t* target = out_.data() + bmi + kBitmapInfoHeaderSize + y * stride;
        for (std::size_t x = 0; x < w; ++x) {
            // The image has red first and the bitmap blue first, so the outer two bytes change
            // places.
            target[3 * x] = row[3 * x + 2];
            target[3 * x + 1] = row[3 * x + 1];
            target[3 * x + 2] = row[3 * x];
        }
    }
}

void TWmfCanvas::Clip(const TRect32* box) {
    if (clipped_) {
        // -1 names the most recently saved state. At most one is ever open, because a new box ends
        // the old clip first; so the new box replaces the old one and is not intersected with it.
        Word(META_RESTOREDC, {-1});
        clipped_ = false;
        // The restore selected the objects of the saved state: select ours again.
        for (int kind = kPen; kind <= kFont; ++kind)
            if (has_[kind])
                Word(META_SELECTOBJECT, {selected_[kind]});
        // Only now is none of these objects selected any more, so they can be deleted and their
        // slots given out again.
        for (const std::uint16_t slot : pendingDeletes_) {
            Word(META_DELETEOBJECT, {slot});
            objects_[slot] = false;
        }
        pendingDeletes_.clear();
    }
    if (!box)
        return;
    Word(META_SAVEDC, {});
    Word(META_INTERSECTCLIPRECT, {box->Bottom, box->Right, box->Top, box->Left});
    clipped_ = true;
}

void TWmfCanvas::Text(const TPlayText& t) {
    const QString text = QString::fromStdU16String(t.Chars);
    const int charSet = CharSetHolding(font_.CharSet, text);
    if (charSet < 0) {
        TextPicture(t);
        return;
    }
    // The text goes out in the page of a character set that holds it: the
    // font's own, or the first other one, so readers decode it.
    const std::uint8_t own = font_.CharSet;
    // Swapped in only while Realise compares and writes the font, then put back, so the next text
    // again tries the font's own set first.
    font_.CharSet = std::uint8_t(charSet);
    Realise(kFont);
    font_.CharSet = own;
    if (backColor_ != std::int64_t(ColorRefOf(wantBack_))) {
        backColor_ = ColorRefOf(wantBack_);
        PutColor(Begin(META_SETBKCOLOR, 2), wantBack_);
    }
    if (backMode_ != (wantOpaque_ ? 2 : 1)) {
        backMode_ = wantOpaque_ ? 2 : 1;
        Word(META_SETBKMODE, {backMode_, 0});
    }
    if (align_ != std::int64_t(t.Align)) {
        align_ = t.Align;
        Word(META_SETTEXTALIGN, {std::int64_t(t.Align), 0});
    }
    // Each character's bytes in the page; the advance goes with the first
    // byte (a double-byte character's second byte advances nothing), and a
    // surrogate pair's two advances with its character.
    const sys::CodePageConverter converter(CodePageOfCharSet(std::uint8_t(charSet)));
    std::string bytes;
    std::vector<std::int64_t> dx;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
        const std::string b = converter.FromUtf8(text.mid(i, pair ? 2 : 1).toStdString());
        bytes += b;
        std::int64_t advance = 0;
        // Advances missing from a shorter Dx count as 0.
        for (qsizetype k = i; k <= i + (pair ? 1 : 0); ++k)
            advance += std::size_t(k) < t.Dx.size() ? t.Dx[std::size_t(k)] : 0;
        dx.push_back(advance);
        for (std::size_t extra = 1; extra < b.size(); ++extra)
            dx.push_back(0);
        if (pair)
            ++i;
    }
    // Without recorded spacing the array is left out altogether, and readers use the font's own
    // widths.
    const bool withDx = !t.Dx.empty();
    // Text bytes are rounded up to whole words, and there is one advance for each byte. Three
    // single-byte characters with spacing and no clip take 4 + 2 + 3 = 9 words.
    const std::size_t words = 4 + (t.Clipped ? 4 : 0) + (bytes.size() + 1) / 2 + (withDx ? dx.size() : 0);
    std::size_t at = Begin(META_EXTTEXTOUT, words);
    Put16(at, t.Reference.y());
    Put16(at + 2, t.Reference.x());
    // The count is in bytes of the code page, not in characters, and leaves out the padding byte.
    Put16(at + 4, std::int64_t(bytes.size()));
    Put16(at + 6, t.Clipped ? ETO_CLIPPED : 0);
    at += 8;
    if (t.Clipped) {
        Put16(at, t.Clip.Left);
        Put16(at + 2, t.Clip.Top);
        Put16(at + 4, t.Clip.Right);
        Put16(at + 6, t.Clip.Bottom);
        at += 8;
    }
    std::copy(bytes.begin(), bytes.end(), out_.begin() + std::ptrdiff_t(at));
    // Steps over the padding byte of an odd length, so the advances start on a word boundary.
    at += (bytes.size() + 1) / 2 * 2;
    if (withDx)
        for (const std::int64_t d : dx) {
            Put16(at, d);
            at += 2;
        }
}

void TWmfCanvas::TextPicture(const TPlayText& t) {
    // No one page holds the text: it is drawn as a picture of itself where
    // the text would stand.
    QFont font(font_.Name);
    font.setPixelSize(std::max(1, std::abs(font_.Height)));
    font.setWeight(QFont::Weight(std::clamp(font_.Weight, 1, 1000)));
    font.setItalic(font_.Italic);
    font.setUnderline(font_.Underline);
    font.setStrikeOut(font_.StrikeOut);
    const QFontMetrics metrics(font);
    const QString text = QString::fromStdU16String(t.Chars);
    std::int64_t width = 0;
    // The recorded advances decide how wide the text stands; the font is measured only when they
    // add up to nothing.
    for (const std::int32_t d : t.Dx)
        width += d;
    if (width <= 0)
        width = metrics.horizontalAdvance(text);
    // At least one pixel each way, since an image without size would be null and Picture would
    // write nothing.
    const int w = int(std::clamp<std::int64_t>(width, 1, 32767)), h = std::max(1, metrics.height());
    int left = t.Reference.x(), top = t.Reference.y();
    // TA_CENTER includes the bit of TA_RIGHT, and baseline includes that of bottom, so the wider
    // pattern is tested first in both cases.
    if ((t.Align & TA_CENTER) == TA_CENTER)
        left -= w / 2;
    else if (t.Align & TA_RIGHT)
        left -= w;
    if ((t.Align & kTaBaseline) == kTaBaseline)
        top -= metrics.ascent();
    else if (t.Align & kTaBottom)
        top -= h;
    QImage image(w, h, QImage::Format_RGB888);
    // The bitmap has no transparency, so text without an opaque background stands on white.
    image.fill(wantOpaque_ ? ui::ToQColor(wantBack_) : QColor(Qt::white));
    {
        // The inner block ends the painter before Picture reads the image.
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(ui::ToQColor(font_.Color));
        painter.drawText(0, metrics.ascent(), text);
    }
    Picture(TRect32{left, top, left + w, top + h}, image);
}

std::vector<std::uint8_t> TWmfCanvas::Finish() {
    // An open clip is closed first, so that the saved state is restored and the waiting deletes
    // are written before the end record.
    if (clipped_)
        Clip(nullptr);
    Begin(META_EOF, 0);
    std::vector<std::uint8_t> file(kPlaceableSize + kWmfHeaderSize + out_.size(), 0);
    std::copy(out_.begin(), out_.end(), file.begin() + std::ptrdiff_t(kPlaceableSize + kWmfHeaderSize));
    WriteU32(file, 0, kPlaceableKey);
    // Bounding box in 96 units per inch: one unit is one pixel of the sheet.
    WriteU16(file, 10, static_cast<std::uint16_t>(width_));
    WriteU16(file, 12, static_cast<std::uint16_t>(height_));
    WriteU16(file, 14, 96);
    std::uint16_t checksum = 0;
    // The checksum is the exclusive or of the ten words before it, so it must come after the key,
    // the box and the resolution.
    for (std::size_t i = 0; i < 10; ++i)
        checksum ^= ReadU16(file.data() + 2 * i);
    WriteU16(file, 20, checksum);
    const std::size_t h = kPlaceableSize;
    WriteU16(file, h, 1);       // in memory
    WriteU16(file, h + 2, 9);   // header words
    WriteU16(file, h + 4, 0x0300);
    // Counted in words from this header on; the 22 bytes in front of it do not belong to it.
    WriteU32(file, h + 6, static_cast<std::uint32_t>((kWmfHeaderSize + out_.size()) / 2));
    // The table never shrinks, so its size is the highest number of slots in use at once, which
    // readers need to size their own.
    WriteU16(file, h + 10, static_cast<std::uint16_t>(std::max<std::size_t>(objects_.size(), 1)));
    WriteU32(file, h + 12, largest_);
    return file;
}

} // namespace tavix::report::emf
