// The Windows bitmap layout: file header, information header, colour table
// (palette depths) or bit masks (5-6-5), then the rows from the bottom up.
#include "report/BmpWriter.h"

#include "platform/sys/Exception.h"

#include <algorithm>
#include <string>

namespace tavix::report {
namespace {

// Builds a whole BMP file in memory. BmpBytes checks the depth and works out every size first,
// because the headers state the file size and pixel offset ahead of the data they describe. It
// then writes the headers through Put16 and Put32, low byte first, followed by the colour table or
// masks and the pixel rows.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// 96 pixels per inch, the page units the sheets are drawn in.
constexpr std::uint32_t kPixelsPerMeter = 3780;

} // namespace

std::vector<std::uint8_t> BmpBytes(const QImage& source, int bits) {
    if (bits != 1 && bits != 4 && bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32)
        throw sys::Exception("A bitmap file cannot hold " + std::to_string(bits) + " bits per pixel");
    const bool palette = bits <= 8;
    const int stored = bits == 15 ? 16 : bits;
    const std::uint64_t width = std::uint64_t(std::max(source.width(), 0));
    const std::uint64_t height = std::uint64_t(std::max(source.height(), 0));
    // Rows are rounded up to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240 + 31) /
    // 32 = 8 words, so 32 bytes.
    const std::uint64_t stride = (width * std::uint64_t(stored) + 31) / 32 * 4;
    const std::uint32_t colours = palette ? 1u << bits : 0;
    const std::uint32_t masks = bits == 16 ? 12 : 0;
    // At 8 bits this gives 54 + 1024 = 1078, at 16 bits 54 + 12 = 66. It must match the bytes
    // pushed before the first row.
    const std::uint64_t offset = 14 + 40 + 4ull * colours + masks;
    const std::uint64_t total = offset + stride * height;
    // The size fields are 32 bits wide, and Put32 would cut a larger total.
    if (total > 0xFFFFFFFFull)
        throw sys::Exception("The page bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels would make a bitmap file beyond 4 GiB; export the pages to separate files");

    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(total));
    out.push_back('B');
    out.push_back('M');
    Put32(out, std::uint32_t(total));
    Put32(out, 0);
    Put32(out, std::uint32_t(offset));
    Put32(out, 40);
    Put32(out, std::uint32_t(width));
    Put32(out, std::uint32_t(height));  // positive: bottom-up
    Put16(out, 1);
    Put16(out, std::uint32_t(stored));
    Put32(out, bits == 16 ? 3 : 0);  // BI_BITFIELDS for 5-6-5, else BI_RGB
    Put32(out, std::uint32_t(stride * height));
    Put32(out, kPixelsPerMeter);
    Put32(out, kPixelsPerMeter);
    Put32(out, colours);
    Put32(out, 0);

    QImage image;
    if (palette) {
        image = source.format() == QImage::Format_Indexed8 ? source : source.convertToFormat(QImage::Format_Indexed8);
        QList<QRgb> table = image.colorTable();
        // The header promises this many entries, so a shorter table is filled up with black and a
        // longer one cut.
        table.resize(qsizetype(colours), qRgb(0, 0, 0));
        for (const QRgb c : table) {
            out.push_back(std::uint8_t(qBlue(c)));
            out.push_back(std::uint8_t(qGreen(c)));
            out.push_back(std::uint8_t(qRed(c)));
            out.push_back(0);
        }
    } else {
        if (bits == 16) {
            Put32(out, 0xF800);
            Put32(out, 0x07E0);
            Put32(out, 0x001F);
        }
        // In Format_RGB32 each pixel is one QRgb, as the row loop's cast requires.
        image = source.convertToFormat(QImage::Format_RGB32);
    }

    std::vector<std::uint8_t> row(static_cast<std::size_t>(stride));
    // Testing before decrementing suits an unsigned counter: height 3 visits 2, 1, 0 and height 0
    // visits nothing.
    for (std::uint64_t y = height; y-- > 0;) {
        // Indices are ORed into the row, so bits left from the previous row would mix in.
        std::fill(row.begin(), row.end(), 0);
        const uchar* line = image.constScanLine(int(y));
        for (std::uint64_t x = 0; x < width; ++x) {
            if (palette) {
                const std::uint32_t index = line[x] & (colours - 1);
                const std::uint64_t bit = x * std::uint64_t(bits);
                // The leftmost pixel takes the highest bits: at 4 bits, x = 3 starts at bit 12, so
                // byte 1 with shift 8 - 4 - 4 = 0.
                row[std::size_t(bit / 8)] |= std::uint8_t(index << (8 - bits - bit % 8));
                continue;
            }
            const QRgb c = reinterpret_cast<const QRgb*>(line)[x];
            const std::uint32_t r = std::uint32_t(qRed(c)), g = std::uint32_t(qGreen(c)), b = std::uint32_t(qBlue(c));
            std::uint8_t* p = row.data() + x * std::uint64_t(stored / 8);
            if (bits == 15 || bits == 16) {
                // Red 255, green 128, blue 0 becomes 0x7E00 in 5-5-5 and 0xFC00 in 5-6-5.
                const std::uint32_t v = bits == 15 ? (r >> 3) << 10 | (g >> 3) << 5 | b >> 3
                                                   : (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
                p[0] = std::uint8_t(v);
                p[1] = std::uint8_t(v >> 8);
            } else {
                p[0] = std::uint8_t(b);
                p[1] = std::uint8_t(g);
                p[2] = std::uint8_t(r);
                if (bits == 32)
                    p[3] = 0;
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

} // namespace tavix::report
