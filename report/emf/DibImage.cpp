// Pixel decoding of the bitmap depths sheets carry. The reader has checked
// that the header, the colour table and every row lie inside the record.
#include "report/emf/DibImage.h"

#include "report/emf/EmfFormat.h"

#include <QRect>

#include <algorithm>
#include <bit>

namespace tavix::report::emf {

namespace {

// A value under a channel mask widened to eight bits.
int Channel(std::uint32_t pixel, std::uint32_t mask) {
    // An empty mask would otherwise shift by 32 bits and divide by zero.
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t max = mask >> shift;
    // Scales the field's own maximum to 255. With mask 0x03E0 the shift is 5 and the maximum 31,
    // so a field of 16 gives 16 * 255 / 31 = 131.
    return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
}

} // namespace

QImage DibImage(const TMetafileRecord& r, std::size_t bmiOffsetField, std::size_t bmiSizeField,
                std::size_t bitsOffsetField) {
    // A record without a bitmap yields a null image, as do the unsupported compressions below.
    if (r.U32(bmiSizeField) == 0)
        return {};
    const std::uint8_t* bmi = r.Data + r.U32(bmiOffsetField);
    const std::uint32_t headerSize = ReadU32(bmi);
    const int width = ReadI32(bmi + 4), height = ReadI32(bmi + 8);
    const int depth = ReadU16(bmi + 14);
    const std::uint32_t compression = ReadU32(bmi + 16);
    // 0 is plain pixels, 3 is pixels with channel masks; run-length and other packed forms are not
    // decoded.
    if (compression != 0 && compression != 3)
        return {};
    const int rows = height < 0 ? -height : height;
    // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, stored in 16 bytes.
    const std::size_t stride = (std::size_t(width) * std::size_t(depth) + 31) / 32 * 4;
    const std::uint8_t* bits = r.Data + r.U32(bitsOffsetField);

    std::vector<QRgb> palette;
    if (depth <= 8) {
        const std::uint32_t used = ReadU32(bmi + 32);
        // A zero count in the header means the full table for the depth.
        const std::uint32_t entries = used ? used : 1u << depth;
        const std::uint8_t* table = bmi + headerSize;
        for (std::uint32_t i = 0; i < entries; ++i)
            palette.push_back(qRgb(table[4 * i + 2], table[4 * i + 1], table[4 * i]));
        palette.resize(std::size_t(1) << depth, qRgb(0, 0, 0));  // indices past the table draw black
    }
    std::uint32_t red = 0x00FF0000, green = 0x0000FF00, blue = 0x000000FF;
    if (depth == 16) {
        // Without masks, 16-bit pixels are five bits per channel with the top bit unused.
        red = 0x7C00;
        green = 0x03E0;
        blue = 0x001F;
    }
    if (compression == 3 && (depth == 16 || depth == 32)) {
        // The masks follow a plain info header, or stand inside a longer one.
        red = ReadU32(bmi + 40);
        green = ReadU32(bmi + 44);
        blue = ReadU32(bmi + 48);
    }

    QImage image(width, rows, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* row = bits + std::size_t(height > 0 ? rows - 1 - y : y) * stride;
        QRgb* target = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            switch (depth) {
            // The highest bit is the leftmost pixel; the shift binds before the mask.
            case 1: target[x] = palette[row[x / 8] >> (7 - x % 8) & 1]; break;
            // Even pixels sit in the high half of the byte, odd ones in the low half.
            case 4: target[x] = palette[row[x / 2] >> (x % 2 ? 0 : 4) & 0xF]; break;
            case 8: target[x] = palette[row[x]]; break;
            case 16: {
                const std::uint32_t p = ReadU16(row + 2 * x);
                target[x] = qRgb(Channel(p, red), Channel(p, green), Channel(p, blue));
                break;
            }
            case 24: target[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
            default: {
                const std::uint32_t p = ReadU32(row + 4 * x);
                target[x] = qRgb(Channel(p, red), Channel(p, green), Channel(p, blue));
                break;
            }
            }
        }
    }
    return image;
}

// Reads the sign of the header's height, which the decoded QImage no longer shows. The bitmap size
// is not checked here, so the record must carry a header.
bool DibBottomUp(const TMetafileRecord& record, std::size_t bmiOffsetField) {
    return ReadI32(record.Data + record.U32(bmiOffsetField) + 8) > 0;
}

QImage DibSource(const QImage& image, int x, int y, int cx, int cy, bool bottomUp) {
    if (image.isNull() || (x == 0 && y == 0 && cx == image.width() && cy == image.height()))
        return image;
    // For bottom-up bitmaps y counts from the lower edge: with height 100, y 10 and cy 20, the top
    // is 70. The sums are 64-bit so that extreme record values cannot overflow.
    const std::int64_t top = bottomUp ? std::int64_t(image.height()) - y - cy : y;
    const std::int64_t left = std::max<std::int64_t>(x, 0), up = std::max<std::int64_t>(top, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t(x) + cx, image.width());
    const std::int64_t bottom = std::min<std::int64_t>(top + cy, image.height());
    // A rectangle wholly outside the image, or with no positive extent, gives a null image.
    if (right <= left || bottom <= up)
        return {};
    // The rectangle is clipped to the image, so the result can be smaller than cx by cy.
    return image.copy(QRect(int(left), int(up), int(right - left), int(bottom - up)));
}

} // namespace tavix::report::emf
