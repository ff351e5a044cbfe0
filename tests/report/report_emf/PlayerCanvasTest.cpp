// Playing through the drawing interface: a played sheet looks like the same
// calls painted directly, a sheet played into the recorder moves by the
// offset, and records other writers use (mapping modes, saved states,
// 16-bit polylines, stock objects, 8-bit text, bitmaps of every depth, blits
// with a source) draw where they say.
#include "SheetFixture.h"

#include "report/emf/MetafilePlayer.h"
#include "report/emf/RecorderCanvas.h"
#include "report/emf/WmfWriter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <random>
#include <span>

namespace tavix::report::emf {
namespace {

using testing::SampleSheet;
using testing::TRawSheet;

// The common background of the comparisons. The fill is required, since a new QImage has
// uninitialised pixels.
QImage White() {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Plays a sheet onto a white image at its own position. Pass skipped to learn how many records the
// player passed over; without it the number is dropped.
QImage Played(const std::vector<std::uint8_t>& bytes, int* skipped = nullptr) {
    QImage image = White();
    QPainter painter(&image);
    TMetafilePlayer player;
    player.Play(bytes, painter);
    if (skipped)
        *skipped = player.Skipped();
    return image;
}

// Counts the pixels in the area whose largest channel difference is above 96 of 255. Faint
// differences at glyph edges are thus ignored, while yellow against white, 255 apart in blue,
// counts. QRect's right() and bottom() are the last pixels inside, hence the <= in both loops.
int Differing(const QImage& a, const QImage& b, QRect area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))}) > 96)
                ++count;
        }
    return count;
}

TEST(ReportEmfPlayerCanvas, APlayedSheetMatchesTheCallsPaintedDirectly) {
    const QImage played = Played(SampleSheet().Bytes());

    QImage direct = White();
    {
        QPainter p(&direct);
        p.setPen(QPen(Qt::red, 1));
        p.drawLine(10, 10, 200, 10);
        p.fillRect(QRect(20, 30, 100, 30), Qt::yellow);
        p.setBrush(Qt::yellow);
        // With a one-pixel pen drawRect paints one pixel more than the given size each way: 99 by
        // 29 covers columns 20 to 119 and rows 70 to 99. The ellipse below is given one less for
        // the same reason.
        p.drawRect(QRect(20, 70, 99, 29));
        p.drawEllipse(QRect(130, 70, 49, 29));
        QImage picture(3, 2, QImage::Format_RGB32);
        picture.fill(Qt::green);
        p.drawImage(QRect(200, 70, 30, 20), picture);
        QFont font(QStringLiteral("Liberation Sans"));
        // A size in pixels keeps the font independent of the image's resolution, as the heights in
        // the sheet are.
        font.setPixelSize(13);
        const QFontMetricsF metrics(font);
        // The sheet records "Hello" with an opaque yellow background. drawText does not paint one
        // by itself here, so the box is filled first and the text drawn over it.
        p.fillRect(QRectF(40, 120, metrics.horizontalAdvance(QStringLiteral("Hello")), metrics.height()),
                   Qt::yellow);
        p.setFont(font);
        p.setPen(Qt::black);
        // drawText places the baseline, while the sheet's reference point is the top of the text,
        // so the ascent is added.
        p.drawText(QPointF(40, 120 + metrics.ascent()), QStringLiteral("Hello"));
        // Matches the second text of the sheet: height -20, weight 700, blue. Its background mode
        // is transparent, so no box is filled.
        font.setPixelSize(20);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::blue);
        p.drawText(QPointF(40, 160 + QFontMetricsF(font).ascent()), QStringLiteral("Grüße"));
    }
    // Shapes, fills and pictures agree exactly; text only where the glyphs
    // were placed at whole-pixel advances instead of Qt's own.
    EXPECT_EQ(Differing(played, direct, {0, 0, 400, 115}), 0);
    // 200 * 80 = 16000 pixels, of which a hundredth, 160, may differ.
    const int textArea = 200 * 80;
    EXPECT_LE(Differing(played, direct, {0, 115, 200, 80}), textArea / 100);
    // Rows 200 to 299 stay white in both images, so a stray mark of the player below the sheet's
    // contents would show here.
    EXPECT_EQ(Differing(played, direct, {0, 200, 400, 100}), 0);
}

TEST(ReportEmfPlayerCanvas, PlayedIntoTheRecorderTheTextsMoveByTheOffset) {
    const TMetafile source = SampleSheet();
    TMetafile copy;
    // Large enough for the 793 x 1122 source after the move: 793 + 100 = 893 and 1122 + 50 = 1172.
    copy.SetWidth(1000);
    copy.SetHeight(1300);
    {
        // The recorder draws into the canvas, so it is declared after it and goes first. The end
        // of the scope finishes the copy before the reader below opens it.
        TMetafileCanvas canvas(copy, u"Vorlane Software", u"Copy");
        TRecorderCanvas recorder(canvas);
        TMetafilePlayer player;
        player.Play(source.Bytes(), recorder, {100, 50});
        EXPECT_EQ(player.Skipped(), 0);
    }
    const TMetafileReader before(source.Bytes()), after(copy.Bytes());
    std::vector<TMetafileRecord> a, b;
    for (const TMetafileRecord& r : before.Records())
        if (r.Type == EMR_EXTTEXTOUTW)
            a.push_back(r);
    for (const TMetafileRecord& r : after.Records())
        if (r.Type == EMR_EXTTEXTOUTW)
            b.push_back(r);
    ASSERT_EQ(a.size(), 2u);
    // Comparing with a.size() keeps b[i] in range in the loop.
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(TMetafileReader::Text(b[i]), TMetafileReader::Text(a[i]));
        EXPECT_EQ(b[i].I32(text::Reference), a[i].I32(text::Reference) + 100);
        EXPECT_EQ(b[i].I32(text::Reference + 4), a[i].I32(text::Reference + 4) + 50);
        // The bounds move as a whole, all four edges by the offset, so the text keeps its measured
        // size on the way through the recorder.
        const TRect32 ba = a[i].Rect(text::Bounds), bb = b[i].Rect(text::Bounds);
        EXPECT_EQ(bb, (TRect32{ba.Left + 100, ba.Top + 50, ba.Right + 100, ba.Bottom + 50}));
        // Advances are distances, so the offset must leave them unchanged. Each side uses its own
        // spacing offset, because the two records need not be laid out alike.
        for (std::uint32_t k = 0; k < a[i].U32(text::Chars); ++k)
            EXPECT_EQ(b[i].I32(b[i].U32(text::DxOffset) + 4 * k), a[i].I32(a[i].U32(text::DxOffset) + 4 * k));
    }
    // The copy draws like the source moved by the offset.
    QImage moved = White();
    {
        // The painter has to end before the image is compared.
        QPainter painter(&moved);
        TMetafilePlayer().Play(source.Bytes(), painter, QPointF(100, 50));
    }
    EXPECT_EQ(Differing(Played(copy.Bytes()), moved, {0, 0, 400, 300}), 0);
}

// Bitmap records of a 2 x 2 image in `color` at the given depth, drawn over
// (10, 10)-(30, 30).
std::vector<std::uint8_t> DibPayload(int depth, QRgb color) {
    // Depths up to 8 store indexes into a colour table; two entries suffice, as the pixels use
    // only entry 1. Deeper bitmaps store the colour itself.
    const std::size_t entries = depth <= 8 ? 2 : 0;
    // Rows are padded to whole 32-bit words. Two pixels at depth 1 give (2 + 31) / 32 * 4 = 4
    // bytes, and at depth 24 (48 + 31) / 32 * 4 = 8, of which 6 are used.
    const std::size_t stride = (2 * std::size_t(depth) + 31) / 32 * 4;
    // At depth 16 three 4-byte masks follow the header and count as part of the bitmap
    // information: 40 + 12 = 52 bytes. At depth 8 it is 40 + 2 * 4 = 48.
    const std::size_t bmiSize = kBitmapInfoHeaderSize + entries * 4 + (depth == 16 ? 12 : 0);
    const std::size_t bitsSize = stride * 2;
    // The payload leaves out the record's type and size, its first 8 bytes. Everything not set
    // below stays 0, including the bounds and the source origin.
    std::vector<std::uint8_t> p(kStretchDIBitsSize - 8 + bmiSize + bitsSize, 0);
    // Takes offsets counted from the start of the record, like the stretchdib constants, and
    // shifts them to the payload, which begins 8 bytes later.
    auto put = [&](std::size_t recordOffset, std::int32_t v) { WriteI32(p, recordOffset - 8, v); };
    put(stretchdib::XDest, 10);
    put(stretchdib::YDest, 10);
    put(stretchdib::CxSrc, 2);
    put(stretchdib::CySrc, 2);
    // The stored value is itself counted from the start of the record, so it is not reduced by 8;
    // only the place it is written to is.
    put(stretchdib::BmiOffset, kStretchDIBitsSize);
    put(stretchdib::BmiSize, static_cast<std::int32_t>(bmiSize));
    put(stretchdib::BitsOffset, static_cast<std::int32_t>(kStretchDIBitsSize + bmiSize));
    put(stretchdib::BitsSize, static_cast<std::int32_t>(bitsSize));
    put(stretchdib::Rop, static_cast<std::int32_t>(kSrcCopy));
    // Each source pixel is stretched to 10 x 10, so the picture covers pixels 10 to 29 both ways.
    put(stretchdib::CxDest, 20);
    put(stretchdib::CyDest, 20);
    const std::size_t bmi = kStretchDIBitsSize - 8;
    WriteU32(p, bmi, kBitmapInfoHeaderSize);
    WriteI32(p, bmi + 4, 2);
    WriteI32(p, bmi + 8, depth == 8 ? -2 : 2);  // one top-down bitmap among them
    WriteU16(p, bmi + 12, 1);
    WriteU16(p, bmi + 14, static_cast<std::uint16_t>(depth));
    if (depth == 16) {
        WriteU32(p, bmi + 16, 3);  // 5-6-5 by masks
        // The masks come directly after the 40-byte header: five bits of red, six of green, five
        // of blue.
        WriteU32(p, bmi + 40, 0xF800);
        WriteU32(p, bmi + 44, 0x07E0);
        WriteU32(p, bmi + 48, 0x001F);
    }
    if (entries) {
        // Without this count a reader would have to expect the full table of the depth, 256
        // entries at 8 bits, and would look for more table than there is.
        WriteU32(p, bmi + 32, static_cast<std::uint32_t>(entries));  // a short colour table
        const std::size_t table = bmi + kBitmapInfoHeaderSize;
        // The mask clears the alpha that QRgb carries: red is 0xFFFF0000 and is stored as
        // 0x00FF0000. Entry 0 stays black, so a pixel decoded to the wrong index shows up.
        WriteU32(p, table + 4, color & 0xFFFFFF);  // entry 1, BGRA in memory = 0x00RRGGBB read as a word
    }
    std::uint8_t* bits = p.data() + bmi + bmiSize;
    for (std::size_t row = 0; row < 2; ++row) {
        std::uint8_t* r = bits + row * stride;
        // Both pixels of a row get index 1 at the low depths. The leftmost pixel sits in the
        // highest bits: at depth 1 that is binary 11 at the top of the byte, 0xC0, and at depth 4
        // the two halves of 0x11. Both rows are equal, so the top-down bitmap needs no other pixel
        // data.
        switch (depth) {
        case 1: r[0] = 0xC0; break;
        case 4: r[0] = 0x11; break;
        case 8: r[0] = r[1] = 1; break;
        case 16:
            for (int x = 0; x < 2; ++x) {
                // Drops the low bits each channel has no room for. Red 255 becomes 31, and 31 <<
                // 11 is 0xF800, stored low byte first as 00 F8.
                const std::uint16_t v = std::uint16_t((qRed(color) >> 3) << 11 | (qGreen(color) >> 2) << 5 |
                                                      qBlue(color) >> 3);
                r[2 * x] = std::uint8_t(v);
                r[2 * x + 1] = std::uint8_t(v >> 8);
            }
            break;
        case 24:
            for (int x = 0; x < 2; ++x) {
                r[3 * x] = std::uint8_t(qBlue(color));
                r[3 * x + 1] = std::uint8_t(qGreen(color));
                r[3 * x + 2] = std::uint8_t(qRed(color));
            }
            break;
        default:
            // The fourth byte of each pixel is left at 0.
            for (int x = 0; x < 2; ++x) {
                r[4 * x] = std::uint8_t(qBlue(color));
                r[4 * x + 1] = std::uint8_t(qGreen(color));
                r[4 * x + 2] = std::uint8_t(qRed(color));
            }
            break;
        }
    }
    return p;
}

TEST(ReportEmfPlayerCanvas, BitmapsOfEveryDepthDrawTheirColours) {
    for (const int depth : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        TRawSheet sheet;
        sheet.Add(EMR_STRETCHDIBITS, DibPayload(depth, qRgb(255, 0, 0)));
        // Starts at -1 so that a count that was not filled in cannot pass as 0.
        int skipped = -1;
        const QImage image = Played(sheet.Bytes(1), &skipped);
        EXPECT_EQ(skipped, 0);
        // The picture covers 10 to 29, so (15, 15) and (25, 25) fall into different source pixels,
        // in different rows and columns, and (35, 35) lies outside.
        EXPECT_EQ(image.pixel(15, 15), qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(25, 25), qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(35, 35), qRgb(255, 255, 255));
    }
}

// The stock flag is the top bit. Record words are given as signed 32-bit values, and a braced list
// would refuse the unsigned constant as narrowing, hence the explicit conversion.
constexpr std::int32_t kStock = std::int32_t(0x80000000u);
// Stock objects need no create record. Selecting the null pen leaves shapes without an outline, so
// the pixels checked below come from the brush alone.
constexpr std::int32_t kBlackBrush = kStock | 4, kNullPen = kStock | 8, kWhiteBrush = kStock;

// Payload of a 16-bit polyline or polygon record: 16 bytes of bounds left at 0, the point count,
// then 4 bytes a point. Three points take 20 + 12 = 32 bytes.
std::vector<std::uint8_t> Points16(std::initializer_list<std::pair<int, int>> points) {
    std::vector<std::uint8_t> p(20 + 4 * points.size(), 0);
    WriteU32(p, 16, static_cast<std::uint32_t>(points.size()));
    std::size_t at = 20;
    for (const auto& [x, y] : points) {
        WriteU16(p, at, static_cast<std::uint16_t>(x));
        WriteU16(p, at + 2, static_cast<std::uint16_t>(y));
        at += 4;
    }
    return p;
}

struct TPixel {
    int X, Y;
    QRgb Color;
};

// Build is a plain function pointer, so only lambdas without captures fit. That is why the stock
// handles they use are constants outside the test.
struct TRecordCase {
    const char* Name;
    void (*Build)(TRawSheet&);
    std::vector<TPixel> Pixels;
};

TEST(ReportEmfPlayerCanvas, RecordsOfOtherWritersDrawWhereTheySay) {
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0), green = qRgb(0, 128, 0);
    const std::vector<TRecordCase> cases = {
        {"anisotropic: 1000 logical units over 100 pixels",
         [](TRawSheet& s) {
             // The two extents below count only in a mode that lets them be chosen, such as this
             // one, number 8.
             s.Add(EMR_SETMAPMODE, {8});
             s.Add(EMR_SETWINDOWEXTEX, {1000, 1000});
             s.Add(EMR_SETVIEWPORTEXTEX, {100, 100});
             s.Add(EMR_SELECTOBJECT, {kNullPen});
             s.Add(EMR_SELECTOBJECT, {kBlackBrush});
             // Scaled by 100 / 1000, the rectangle from 100 to 500 covers pixels 10 to 50: (12,
             // 12) is inside, (5, 5) and (60, 60) are outside. Drawn unscaled, it would leave (30,
             // 30) white.
             s.Add(EMR_RECTANGLE, {100, 100, 500, 500});
         },
         {{30, 30, black}, {12, 12, black}, {60, 60, white}, {5, 5, white}}},
        {"tenths of a millimetre, y upwards from the viewport origin",
         [](TRawSheet& s) {
             s.Add(EMR_SETMAPMODE, {2});
             // In mode 2 y grows upwards, so the origin is put at row 300, the bottom of the
             // image. The square then reaches from there up to about row 260.
             s.Add(EMR_SETVIEWPORTORGEX, {0, 300});
             s.Add(EMR_SELECTOBJECT, {kNullPen});
             s.Add(EMR_SELECTOBJECT, {kBlackBrush});
             s.Add(EMR_RECTANGLE, {0, 0, 100, 100});  // 10 mm = 40 pixels
         },
         {{20, 280, black}, {20, 250, white}, {50, 280, white}}},
        {"a restored state brings back the brush and ends the clip",
         [](TRawSheet& s) {
             s.Add(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x008000, 0});
             s.Add(EMR_SELECTOBJECT, {1});
             s.Add(EMR_SELECTOBJECT, {kNullPen});
             // Saves the green brush and the absence of a clip. The list type is spelled out
             // because empty braces alone would not tell which form of Add is meant.
             s.Add(EMR_SAVEDC, std::initializer_list<std::int32_t>{});
             s.Add(EMR_SELECTOBJECT, {kBlackBrush});
             // This clip would hide the rectangle at 10 to 50 entirely, and the black brush would
             // colour it wrongly. A green pixel at (30, 30) therefore proves that both were
             // undone.
             s.Add(EMR_INTERSECTCLIPRECT, {0, 0, 5, 5});
             // -1 names the most recently saved state.
             s.Add(EMR_RESTOREDC, {-1});
             s.Add(EMR_RECTANGLE, {10, 10, 50, 50});
         },
         {{30, 30, green}, {60, 60, white}}},
        {"16-bit polygon in a stock brush, polyline in a created pen",
         [](TRawSheet& s) {
             s.Add(EMR_SELECTOBJECT, {kNullPen});
             s.Add(EMR_SELECTOBJECT, {kBlackBrush});
             // The triangle fills the part above the diagonal from (100, 100) to (200, 200), so
             // (190, 110) is inside and (110, 190) is not.
             s.Add(EMR_POLYGON16, Points16({{100, 100}, {200, 100}, {200, 200}}));
             s.Add(EMR_CREATEPEN, {1, 0, 3, 0, 0x0000FF});
             // Replaces the null pen; with that one still selected the line would be invisible.
             s.Add(EMR_SELECTOBJECT, {1});
             s.Add(EMR_POLYLINE16, Points16({{10, 250}, {300, 250}}));
         },
         {{190, 110, black}, {110, 190, white}, {150, 250, qRgb(255, 0, 0)}}},
        {"stock white brush fills over black",
         [](TRawSheet& s) {
             s.Add(EMR_SELECTOBJECT, {kNullPen});
             s.Add(EMR_SELECTOBJECT, {kBlackBrush});
             // The black square is needed first, since a white fill on the white image could not
             // be told from no fill.
             s.Add(EMR_RECTANGLE, {0, 0, 100, 100});
             s.Add(EMR_SELECTOBJECT, {kWhiteBrush});
             s.Add(EMR_RECTANGLE, {20, 20, 40, 40});
         },
         {{10, 10, black}, {30, 30, white}}},
    };
    for (const TRecordCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRawSheet sheet;
        c.Build(sheet);
        int skipped = -1;
        const QImage image = Played(sheet.Bytes(2), &skipped);
        EXPECT_EQ(skipped, 0);
        for (const TPixel& p : c.Pixels)
            EXPECT_EQ(image.pixel(p.X, p.Y), p.Color) << p.X << "," << p.Y;
    }
}

TEST(ReportEmfPlayerCanvas, EightBitTextAndTilesAreDrawnUnknownRecordsCounted) {
    TRawSheet sheet;
    // The three characters are followed by one zero byte, which keeps the record size a multiple
    // of 4. The spacing offset stays 0, so the record brings no advances of its own.
    std::vector<std::uint8_t> text(kExtTextOutSize - 8 + 4, 0);
    WriteI32(text, text::Reference - 8, 50);
    WriteI32(text, text::Reference - 8 + 4, 50);
    WriteU32(text, text::Chars - 8, 3);
    // Counted from the start of the record, while the characters below are written 8 bytes earlier
    // in the payload. Both name the same place.
    WriteU32(text, text::StringOffset - 8, kExtTextOutSize);
    text[kExtTextOutSize - 8] = 'M';
    text[kExtTextOutSize - 8 + 1] = 'M';
    text[kExtTextOutSize - 8 + 2] = 0xC4;  // Ä, one byte
    sheet.Add(EMR_SETBKMODE, {1});
    sheet.Add(EMR_EXTTEXTOUTA, text);
    sheet.Add(70, {0});  // a comment record: skipped
    int skipped = -1;
    const QImage image = Played(sheet.Bytes(1), &skipped);
    EXPECT_EQ(skipped, 1);
    // A count of dark pixels in a 40 x 20 area shows that glyphs were drawn without depending on
    // their exact shapes.
    int dark = 0;
    for (int y = 50; y < 70; ++y)
        for (int x = 50; x < 90; ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 20);

    // A tile is a blit carrying its bitmap.
    TMetafile tiled;
    tiled.SetWidth(400);
    tiled.SetHeight(300);
    {
        TMetafileCanvas canvas(tiled, u"", u"");
        QImage tile(16, 8, QImage::Format_RGB32);
        tile.fill(qRgb(0, 0, 255));
        // Two tiles of 16 x 8 side by side cover columns 100 to 115 and 116 to 131, which gives
        // the inclusive bounds 100 to 131 by 100 to 107 checked below.
        canvas.Draw(100, 100, tile);
        canvas.Draw(116, 100, tile);
    }
    const TMetafileReader reader(tiled.Bytes());
    int blits = 0;
    // A plain fill is also a blit but has a header size of 0, so only blits with their own bitmap
    // are counted.
    for (const TMetafileRecord& r : reader.Records())
        blits += r.Type == EMR_BITBLT && r.U32(bitblt::BmiSize) == kBitmapInfoHeaderSize;
    EXPECT_EQ(blits, 2);
    EXPECT_EQ(reader.Bounds(), (TRect32{100, 100, 131, 107}));
    const QImage tiles = Played(tiled.Bytes());
    EXPECT_EQ(tiles.pixel(101, 101), qRgb(0, 0, 255));
    EXPECT_EQ(tiles.pixel(130, 106), qRgb(0, 0, 255));
    EXPECT_EQ(tiles.pixel(132, 106), qRgb(255, 255, 255));
}

// Mutated sheets that pass the reader's checks play through all three back
// ends without reading outside their bytes (the sanitizer build catches any
// read beyond); the WMF writer may refuse with its limit error.
TEST(ReportEmfPlayerCanvas, MutatedSheetsPlayWithinTheirBytes) {
    TRawSheet rich;
    rich.Add(EMR_SETMAPMODE, {8});
    rich.Add(EMR_SETWINDOWEXTEX, {1000, 1000});
    rich.Add(EMR_SETVIEWPORTEXTEX, {100, 100});
    rich.Add(EMR_SAVEDC, std::initializer_list<std::int32_t>{});
    rich.Add(EMR_CREATEPEN, {1, 0, 3, 0, 0x0000FF});
    rich.Add(EMR_SELECTOBJECT, {1});
    rich.Add(EMR_POLYGON16, Points16({{100, 100}, {200, 100}, {200, 200}}));
    rich.Add(EMR_INTERSECTCLIPRECT, {0, 0, 300, 300});
    rich.Add(EMR_RESTOREDC, {-1});
    for (const int depth : {1, 4, 16, 32})
        rich.Add(EMR_STRETCHDIBITS, DibPayload(depth, qRgb(10, 200, 30)));
    // The runs take turns: even ones mutate the hand-built sheet, odd ones the recorded sample,
    // 600 each.
    const std::vector<std::vector<std::uint8_t>> sources = {rich.Bytes(2), SampleSheet().Bytes()};
    std::mt19937 random(6565);
    const std::uint32_t hostile[] = {0, 1, 3, 8, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFFFFFFFC, 40, 4096};
    int played = 0;
    for (int run = 0; run < 1200; ++run) {
        std::vector<std::uint8_t> bytes = sources[std::size_t(run) % sources.size()];
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < changes; ++i) {
            const std::size_t at = (random() % (bytes.size() / 4)) * 4;
            WriteU32(bytes, at, random() % 2 ? hostile[random() % std::size(hostile)] : std::uint32_t(random()));
        }
        // An allocation of exactly the sheet's size, so that a read one byte too far leaves it and
        // can be caught.
        const auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), exact.get());
        const std::span<const std::uint8_t> view(exact.get(), bytes.size());
        try {
            // Sorts out refused sheets beforehand. From here on the player gets no such excuse: an
            // exception from either Play call below is not caught and fails the test.
            TMetafileReader{view};
        } catch (const EInvalidMetafile&) {
            continue;
        }
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            TMetafilePlayer().Play(view, painter);
        }
        TMetafile copy;
        copy.SetWidth(400);
        copy.SetHeight(300);
        {
            // The scope closes the copy, which has to be complete before it is read back and
            // saved.
            TMetafileCanvas canvas(copy, u"", u"");
            TRecorderCanvas recorder(canvas);
            TMetafilePlayer().Play(view, recorder, {5, 5});
        }
        EXPECT_NO_THROW(TMetafileReader{copy.Bytes()});  // whatever was played records validly
        // Switches the copy to the older format, so that SaveToBytes goes through the WMF writer.
        copy.SetEnhanced(false);
        try {
            copy.SaveToBytes();
        } catch (const EWmfLimit&) {
        }
        // Counts only sheets that went through all three back ends. The check after the loop keeps
        // the test from passing when nearly every mutation is refused.
        ++played;
    }
    EXPECT_GT(played, 100);
}

} // namespace
} // namespace tavix::report::emf
