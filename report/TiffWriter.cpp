// The TIFF layouts of the page exporters. Both put the resolution pair
// (877/10 per inch), the software text and, for palettes, the colour map
// ahead of the pixel rows, and the 15-entry directory after them. Widths
// and heights above 65535 are written as LONG, which readers accept for
// those tags.
#include "report/TiffWriter.h"

#include <fstream>

namespace tavix::report {

namespace {

// Fixed ten bytes naming the writer, NUL included.
constexpr char kSoftware[10] = {'T', 'a', 'v', 'i', 'x', ' ', 'K', 'V', 'R', '\0'};
constexpr std::uint16_t SHORT = 3, LONG = 4, RATIONAL = 5, ASCII = 2;

// Gathers the whole file in memory, low byte first whatever the host's byte order. Nothing
// precedes the header in the buffer, so the size of Bytes at any moment is the file offset of the
// next value.
class TOut {
public:
    std::vector<std::uint8_t> Bytes;
    void U16(std::uint32_t v) {
        Bytes.push_back(std::uint8_t(v));
        Bytes.push_back(std::uint8_t(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    // Overwrites four bytes already written, so at + 4 must not pass the current size.
    void PutU32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            Bytes[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    }
    // One directory entry; a SHORT stands in the first two bytes of the field.
    void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        U16(tag);
        U16(type);
        U32(count);
        // Values narrower than four bytes are left-justified in the entry's value field; two zero
        // bytes fill it, keeping each entry at 12 bytes.
        if (type == SHORT && count == 1) {
            U16(value);
            U16(0);
        } else {
            // Either the LONG value itself or, for data that does not fit in four bytes, its file
            // offset.
            U32(value);
        }
    }
    // A size: SHORT when it fits, LONG otherwise.
    void SizeEntry(std::uint16_t tag, std::uint32_t value) { Entry(tag, value > 0xFFFF ? LONG : SHORT, 1, value); }
    // Takes eight bytes, numerator then denominator; the second resolution's offset and the head
    // sizes count on that.
    void Rational() {
        U32(877);
        U32(10);
    }
};

} // namespace

std::uint64_t TiffFileSize(std::uint64_t width, std::uint64_t height, int bits) {
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw ETiffError("A TIFF file cannot hold " + std::to_string(bits) + " bits per pixel");
    const bool palette = bits <= 8;
    // Bits are rounded up to whole bytes: 100 pixels at 1 bit take 13 bytes.
    const std::uint64_t rowBytes = palette ? (width * std::uint64_t(bits) + 7) / 8 : width * 3;
    // Palette head: 8 bytes of header, 6 per colour (three 16-bit values), 16 for two rationals
    // and 10 of software text. The RGB head has three 16-bit depths instead of the map: 8 + 16 + 6
    // + 10 = 40. TiffBytes repeats this sum, so a change to the layout must be made in both.
    const std::uint64_t head = palette ? 34 + 6 * (std::uint64_t(1) << bits) : 40;
    // The directory adds its entry count, 15 entries of 12 bytes and a closing offset. A 100 x 50
    // page at 1 bit makes 46 + 650 + 186 = 882 bytes.
    const std::uint64_t total = head + rowBytes * height + 2 + 15 * 12 + 4;
    if (total > 0xFFFFFFFFull)
        throw ETiffError("The page bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels would make a TIFF file beyond 4 GiB; export the pages to separate files "
                         "or at a smaller size");
    return total;
}

std::vector<std::uint8_t> TiffBytes(const QImage& source, int bits) {
    if (source.isNull())
        throw ETiffError("The page bitmap is empty");
    const std::uint64_t width = std::uint64_t(source.width()), height = std::uint64_t(source.height());
    // Rejects a wrong depth or an oversized page before the buffer is reserved and the image
    // converted.
    const std::uint64_t total = TiffFileSize(width, height, bits);
    const bool palette = bits <= 8;
    const std::uint64_t rowBytes = palette ? (width * std::uint64_t(bits) + 7) / 8 : width * 3;
    const std::uint64_t entries = palette ? (1u << bits) : 0;
    const std::uint64_t head = palette ? 34 + 6 * entries : 40;
    TOut out;
    out.Bytes.reserve(std::size_t(total));
    // Both bytes are the letter I, TIFF's mark for little-endian data.
    out.U16('I' | 'I' << 8);
    out.U16(42);
    out.U32(0);  // the directory's offset, known at the end
    if (palette) {
        const QImage indexed = source.format() == QImage::Format_Indexed8
                                   ? source
                                   : source.convertToFormat(QImage::Format_Indexed8);
        QList<QRgb> table = indexed.colorTable();
        // The map must hold exactly 2^bits colours: a shorter table is filled up with black, a
        // longer one cut.
        table.resize(qsizetype(entries), qRgb(0, 0, 0));
        // TIFF keeps all reds, then all greens, then all blues. Each 8-bit value moves to the high
        // byte of 16, so 255 becomes 65280.
        for (int plane = 0; plane < 3; ++plane)
            for (const QRgb c : table)
                out.U16(std::uint32_t(plane == 0 ? qRed(c) : plane == 1 ? qGreen(c) : qBlue(c)) * 256);
        out.Rational();
        out.Rational();
        out.Bytes.insert(out.Bytes.end(), std::begin(kSoftware), std::end(kSoftware));
        for (std::uint64_t y = 0; y < height; ++y) {
            const uchar* line = indexed.constScanLine(int(y));
            std::vector<std::uint8_t> row(std::size_t(rowBytes), 0);
            for (std::uint64_t x = 0; x < width; ++x) {
                // The mask keeps an index within its own bits, so it cannot spill into
                // neighbouring pixels.
                const std::uint32_t index = line[x] & (entries - 1);
                const std::uint64_t bit = x * std::uint64_t(bits);
                // The leftmost pixel takes the highest bits. At 2 bits per pixel, x = 1 starts at
                // bit 2 and shifts by 8 - 2 - 2 = 4.
                row[std::size_t(bit / 8)] |= std::uint8_t(index << (8 - bits - bit % 8));
            }
            out.Bytes.insert(out.Bytes.end(), row.begin(), row.end());
        }
    } else {
        const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
        out.Rational();
        out.Rational();
        out.U16(8);
        out.U16(8);
        out.U16(8);
        out.Bytes.insert(out.Bytes.end(), std::begin(kSoftware), std::end(kSoftware));
        for (std::uint64_t y = 0; y < height; ++y) {
            const uchar* line = rgb.constScanLine(int(y));
            // QImage pads its lines to four bytes; copying only rowBytes leaves the padding out. A
            // width of 5 copies 15 of 16 bytes.
            out.Bytes.insert(out.Bytes.end(), line, line + rowBytes);
        }
    }
    // The casts lose nothing, since TiffFileSize has held the whole file to 32 bits.
    const std::uint32_t directory = static_cast<std::uint32_t>(out.Bytes.size());
    const std::uint32_t stripBytes = static_cast<std::uint32_t>(rowBytes * height);
    // The rationals follow the colour map, or the header directly for RGB. At 4 bits they start at
    // 8 + 96 = 104 and 112, the software text at 120 and the pixels at 130.
    const std::uint32_t resolution = palette ? std::uint32_t(8 + 6 * entries) : 8;
    // Both branches below must come to 15 entries, in ascending tag order as TIFF requires.
    out.U16(15);
    out.Entry(254, LONG, 1, 0);
    out.SizeEntry(256, std::uint32_t(width));
    out.SizeEntry(257, std::uint32_t(height));
    if (palette)
        out.Entry(258, SHORT, 1, std::uint32_t(bits));
    else
        out.Entry(258, SHORT, 3, 24);
    out.Entry(259, SHORT, 1, 1);
    out.Entry(262, SHORT, 1, palette ? 3 : 2);
    out.Entry(273, LONG, 1, std::uint32_t(head));
    out.Entry(277, SHORT, 1, palette ? 1 : 3);
    // Rows per strip equal the height, which makes the whole image one strip.
    out.Entry(278, LONG, 1, std::uint32_t(height));
    out.Entry(279, LONG, 1, stripBytes);
    out.Entry(282, RATIONAL, 1, resolution);
    out.Entry(283, RATIONAL, 1, resolution + 8);
    if (palette) {
        out.Entry(296, SHORT, 1, 2);
        out.Entry(305, ASCII, 10, resolution + 16);
        out.Entry(320, SHORT, std::uint32_t(3 * entries), 8);
    } else {
        out.Entry(284, SHORT, 1, 1);
        out.Entry(296, SHORT, 1, 2);
        out.Entry(305, ASCII, 10, 30);
    }
    // A zero offset ends the chain of directories.
    out.U32(0);
    out.PutU32(4, directory);
    // A member of a local object is not moved implicitly; without the move the whole file would be
    // copied.
    return std::move(out.Bytes);
}

void WriteTiff(const std::string& fileName, const QImage& image, int bitsPerPixel) {
    // Built before the file is opened, so a refused image leaves an existing file untouched.
    const std::vector<std::uint8_t> bytes = TiffBytes(image, bitsPerPixel);
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check after it also catches late write errors, as well as
    // a failed open.
    file.close();
    if (!file)
        throw sys::Exception("Cannot write the TIFF file " + fileName);
}

} // namespace tavix::report
