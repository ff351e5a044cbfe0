// Drawing the sheets onto the page bitmap and reducing it to the depth the
// settings give when it is saved; a new white bitmap follows each Save, so
// a file holds only its own sheets.
#include "report/BitmapExport.h"

#include "platform/sys/Exception.h"
#include "report/BmpWriter.h"
#include "report/TiffWriter.h"
#include "report/emf/MetafilePlayer.h"

#include <QPainter>

namespace tavix::report {
namespace {

// The sixteen colours of a 4-bit bitmap's standard palette.
QList<QRgb> SixteenColours() {
    return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128),
            qRgb(192, 192, 192), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

// An 8-bit bitmap's palette: the 6 x 6 x 6 colour cube and forty greys.
QList<QRgb> TwoHundredFiftySixColours() {
    // The order of the entries is the index a saved pixel holds, so it must be the same for every
    // call.
    QList<QRgb> table;
    // Steps of 51 take each component from 0 to 255. The cube fills indices 0 to 215; r = 1, g =
    // 2, b = 3 lands at 36 + 12 + 3 = 51.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                table.push_back(qRgb(r * 51, g * 51, b * 51));
    // Dividing by 41 keeps the greys strictly between black and white, which the cube already
    // holds: i = 1 gives 6 and i = 40 gives 248. They fill indices 216 to 255.
    for (int i = 1; i <= 40; ++i)
        table.push_back(qRgb(i * 255 / 41, i * 255 / 41, i * 255 / 41));
    return table;
}

} // namespace

int TKVRExportToBMP::BitsPerPixel() const {
    switch (PixelFormat) {
    case TPixelFormat::pfDevice: return Monochrome ? 1 : 32;
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf15bit: return 15;
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit: return 32;
    }
    return 32;
}

void TKVRExportToBMP::StartExport() {
    // Clamping comes before the cast, since a negative size would otherwise become a huge unsigned
    // one. The limit is tested before the base StartExport, so a refused size throws with nothing
    // begun there.
    const std::uint64_t width = std::uint64_t(std::max(OutputWidth, 0));
    const std::uint64_t height = std::uint64_t(std::max(OutputHeight, 0));
    if (width * height > kMaxPixels)
        throw sys::Exception("The page bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels is beyond the " + std::to_string(kMaxPixels) +
                             " pixels one output may have; export the pages to separate files");
    TKVRExportToEMF::StartExport();
    canvas_ = QImage();
}

void TKVRExportToBMP::EndExport() {
    canvas_ = QImage();
    TKVRExportToEMF::EndExport();
}

// Makes the bitmap on first use after StartExport or Save, at the output size of that moment.
// While either dimension is zero or negative it hands out a null image, which callers must test
// for.
QImage& TKVRExportToBMP::Canvas() {
    if (canvas_.isNull() && OutputWidth > 0 && OutputHeight > 0) {
        canvas_ = QImage(OutputWidth, OutputHeight, QImage::Format_RGB32);
        if (canvas_.isNull())
            throw sys::Exception("No memory for a page bitmap of " + std::to_string(OutputWidth) + " x " +
                                 std::to_string(OutputHeight) + " pixels; export the pages to separate files");
        canvas_.fill(Qt::white);
    }
    return canvas_;
}

// Sheets add up on one canvas until Save, each painted over the earlier ones at the current
// OffsetX and OffsetY.
void TKVRExportToBMP::DrawPage(const emf::TMetafile& sheet) {
    TKVRExportToEMF::DrawPage(sheet);
    QImage& canvas = Canvas();
    if (canvas.isNull() || sheet.Empty())
        return;
    QPainter painter(&canvas);
    emf::TMetafilePlayer().Play(sheet.Bytes(), painter, QPointF(OffsetX, OffsetY));
}

QImage TKVRExportToBMP::PageBitmap() {
    const QImage& canvas = Canvas();
    if (canvas.isNull())
        return {};
    // These flags ask for no dithering, so a flat area stays one colour instead of becoming a dot
    // pattern.
    const Qt::ImageConversionFlags exact = Qt::ThresholdDither | Qt::AvoidDither;
    switch (BitsPerPixel()) {
    // Even 1 and 4 bits use Format_Indexed8, one byte per pixel: BmpBytes reads whole index bytes
    // and packs them itself.
    case 1: return canvas.convertToFormat(QImage::Format_Indexed8, {qRgb(0, 0, 0), qRgb(255, 255, 255)}, exact);
    case 4: return canvas.convertToFormat(QImage::Format_Indexed8, SixteenColours(), exact);
    case 8: return canvas.convertToFormat(QImage::Format_Indexed8, TwoHundredFiftySixColours(), exact);
    case 15: return canvas.convertToFormat(QImage::Format_RGB555, exact);
    case 16: return canvas.convertToFormat(QImage::Format_RGB16, exact);
    case 24: return canvas.convertToFormat(QImage::Format_RGB888, exact);
    default: return canvas;
    }
}

void TKVRExportToBMP::Save(const std::string& fileName) {
    TKVRExportToEMF::Save(fileName);
    // The next sheet draws onto a new bitmap whatever happens to this file.
    struct TRelease {
        QImage& Canvas;
        // Runs on a normal return and also when PageBitmap or WriteBitmap throws; the next Canvas
        // call then starts from white.
        ~TRelease() { Canvas = QImage(); }
    } release{canvas_};
    WriteBitmap(fileName, PageBitmap(), BitsPerPixel());
}

void TKVRExportToBMP::WriteBitmap(const std::string& fileName, const QImage& bitmap, int bitsPerPixel) {
    const std::vector<std::uint8_t> bytes = BmpBytes(bitmap, bitsPerPixel);
    WriteFileBytes(fileName, std::string(bytes.begin(), bytes.end()));
}

void TKVRExportToTIFF::WriteBitmap(const std::string& fileName, const QImage& bitmap, int bitsPerPixel) {
    // The depth is passed as 16 for 15 bits, while the bitmap itself still comes in Format_RGB555.
    WriteTiff(fileName, bitmap, bitsPerPixel == 15 ? 16 : bitsPerPixel);
}

} // namespace tavix::report
