// The TIFF writer of the page exporters: the palette and RGB layouts at
// their offsets, read back by libtiff's tiffinfo and by Pillow, with the
// 1-bit, odd-width 4-bit, 16- and 32-bit cases, sizes beyond 16 bits, the
// 4 GiB refusal and a write that fails.
#include "ImageReaders.h"
#include "report/TiffWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace tavix::report {
namespace {

// Checks TIFF output in two ways: its bytes through a small directory parser, and the written file
// through tiffinfo and Pillow, so that an error shared by writer and parser can still show. U16
// and U32 read little-endian values, Directory uses them to map the entries by tag, and Indexed
// paints palette images with predictable colours. None of the byte readers checks bounds, so the
// buffer must reach every offset they follow. The other tests cover wide images, refused sizes and
// depths, and failing writes.
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }
// The high half is widened before the shift, since a 16-bit value would otherwise be promoted to
// signed int and shifted into its sign bit.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) { return U16(b, at) | std::uint32_t(U16(b, at + 2)) << 16; }

// Value holds the datum itself when it fits in four bytes, otherwise its offset in the file.
struct TEntry {
    std::uint16_t Type;
    std::uint32_t Count, Value;
};

// Follows the offset at byte 4 to a two-byte count, 12-byte entries and a four-byte link. The
// directory must be the last thing in the file: with 15 entries it takes 2 + 180 + 4 = 186 bytes.
// A repeated tag overwrites the earlier entry.
std::map<std::uint16_t, TEntry> Directory(const std::vector<std::uint8_t>& b) {
    std::map<std::uint16_t, TEntry> entries;
    const std::size_t at = U32(b, 4);
    const std::uint16_t count = U16(b, at);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = at + 2 + 12 * i;
        const std::uint16_t type = U16(b, e + 2);
        const std::uint32_t n = U32(b, e + 4);
        // A single SHORT fills only the first two bytes of the value field, so the other two are
        // not read.
        entries[U16(b, e)] = {type, n, type == 3 && n == 1 ? U16(b, e + 8) : U32(b, e + 8)};
    }
    EXPECT_EQ(U32(b, at + 2 + 12 * count), 0u);  // no next directory
    EXPECT_EQ(at + 2 + 12 * count + 4, b.size());
    return entries;
}

using testing::Pillow;
using testing::TiffInfo;

// Red rises and green falls along the palette, so neighbouring entries differ: with 16 colours
// entry 1 is (17, 238, 37). The max() keeps a one-colour palette from dividing by zero.
QImage Indexed(int width, int height, int colours) {
    QImage image(width, height, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < colours; ++i)
        table << qRgb(i * 255 / std::max(1, colours - 1), 255 - i * 255 / std::max(1, colours - 1), (i * 37) % 256);
    image.setColorTable(table);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, uint((x + y) % colours));
    return image;
}

struct TCase {
    const char* Name;
    QImage Image;
    int Bits;
    std::uint32_t StripOffset;
    const char* Mode;  // Pillow's
};

TEST(ReportExportTiff, LayoutsReadBackByIndependentReaders) {
    QImage rgb(9, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            rgb.setPixel(x, y, qRgb(x * 20, y * 60, 200));
    // Fewer bits per channel change the colours, so the pixel check below compares with this
    // converted image, not with rgb.
    QImage rgb565 = rgb.convertToFormat(QImage::Format_RGB16);
    // A palette takes 6 bytes per colour from offset 8, and 26 more bytes precede the strip: 16
    // colours give 8 + 96 + 26 = 130. The three RGB layouts share offset 40.
    const std::vector<TCase> cases = {
        {"256 colours", Indexed(10, 5, 256), 8, 1570, "P"},
        {"16 colours, odd width", Indexed(7, 3, 16), 4, 34 + 6 * 16, "P"},
        {"4 colours, odd width", Indexed(5, 2, 4), 2, 34 + 6 * 4, "P"},
        {"1 bit", Indexed(11, 3, 2), 1, 34 + 6 * 2, "P"},
        {"24 bits", rgb, 24, 40, "RGB"},
        {"32 bits", rgb, 32, 40, "RGB"},
        {"16 bits", rgb565, 16, 40, "RGB"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::uint8_t> bytes = TiffBytes(c.Image, c.Bits);
        ASSERT_GT(bytes.size(), 8u);
        EXPECT_EQ(U16(bytes, 0), 0x4949);
        EXPECT_EQ(U16(bytes, 2), 42);
        auto entries = Directory(bytes);
        // Checked before the lookups, because operator[] on a missing tag would quietly insert a
        // zeroed entry.
        EXPECT_EQ(entries.size(), 15u);
        EXPECT_EQ(entries[273].Value, c.StripOffset);
        EXPECT_EQ(entries[256].Value, std::uint32_t(c.Image.width()));  // full width, also when odd
        const std::uint32_t resolution = entries[282].Value;
        // The entry holds an offset to a fraction: 877 / 10 is the 87.7 dpi Pillow must report
        // below.
        EXPECT_EQ(U32(bytes, resolution), 877u);
        EXPECT_EQ(U32(bytes, resolution + 4), 10u);
        EXPECT_EQ(entries[305].Count, 10u);
        if (c.Bits <= 8) {
            // Three channels for each possible index: 4 bits give 3 * 16 = 48 values.
            EXPECT_EQ(entries[320].Count, 3u << c.Bits);
            EXPECT_EQ(entries[320].Value, 8u);
            // The map stores all reds first, two bytes each, so entry 1 lies at 8 + 2. An 8-bit
            // red is scaled by 256: 255 becomes 65280.
            EXPECT_EQ(U16(bytes, 8 + 2), std::uint16_t(qRed(c.Image.color(1)) * 256));  // red of entry 1
        }
        const QString path = dir.filePath(QString::fromLatin1(c.Name) + QStringLiteral(".tif"));
        WriteTiff(path.toStdString(), c.Image, c.Bits);
        const QString info = TiffInfo(path);
        EXPECT_TRUE(info.contains(QStringLiteral("Image Width: %1 Image Length: %2")
                                      .arg(c.Image.width())
                                      .arg(c.Image.height())))
            << info.toStdString();
        // The right-hand corners reveal errors in row packing: 7 pixels of 4 bits need 28 bits, so
        // each row ends in a half-used fourth byte, and a wrong row length would shift the last
        // row.
        const QList<QPoint> points{{0, 0}, {c.Image.width() - 1, 0}, {c.Image.width() - 1, c.Image.height() - 1}};
        const QJsonObject seen = Pillow(path, points);
        EXPECT_EQ(seen[QStringLiteral("mode")].toString(), QString::fromLatin1(c.Mode));
        EXPECT_EQ(seen[QStringLiteral("size")].toArray().at(0).toInt(), c.Image.width());
        EXPECT_EQ(seen[QStringLiteral("size")].toArray().at(1).toInt(), c.Image.height());
        EXPECT_NEAR(seen[QStringLiteral("dpi")].toArray().at(0).toDouble(), 87.7, 0.01);
        const QJsonArray px = seen[QStringLiteral("px")].toArray();
        for (qsizetype i = 0; i < points.size(); ++i) {
            const QRgb want = c.Image.pixel(points[i]);
            const QJsonArray got = px[i].toArray();
            EXPECT_EQ(got.at(0).toInt(), qRed(want)) << i;
            EXPECT_EQ(got.at(1).toInt(), qGreen(want)) << i;
            EXPECT_EQ(got.at(2).toInt(), qBlue(want)) << i;
        }
    }
}

TEST(ReportExportTiff, SizesBeyondSixteenBitsAndFourGibibytes) {
    const QImage wide = Indexed(70000, 2, 2);
    const std::vector<std::uint8_t> bytes = TiffBytes(wide, 1);
    auto entries = Directory(bytes);
    // The type is chosen per value: 70000 exceeds 65535 and needs a LONG, while the height of 2
    // stays a SHORT.
    EXPECT_EQ(entries[256].Type, 4);  // LONG
    EXPECT_EQ(entries[256].Value, 70000u);
    EXPECT_EQ(entries[257].Type, 3);  // SHORT
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.tif"));
    WriteTiff(path.toStdString(), wide, 1);
    EXPECT_TRUE(TiffInfo(path).contains(QStringLiteral("Image Width: 70000")));

    // 30000 * 30000 * 3 is 2.7 billion bytes, above the signed 32-bit range yet below 4 GiB. At
    // 40000 square it is 4.8 billion, which must be refused. Only the size is computed, so no such
    // image is allocated.
    EXPECT_NO_THROW(TiffFileSize(30000, 30000, 24));
    try {
        TiffFileSize(40000, 40000, 24);
        ADD_FAILURE() << "no refusal";
    } catch (const ETiffError& e) {
        EXPECT_NE(std::string(e.what()).find("4 GiB"), std::string::npos);
    }
    EXPECT_THROW(TiffBytes(wide, 3), ETiffError);
    EXPECT_THROW(TiffBytes(QImage(), 24), ETiffError);
}

// A file that cannot be made (a read-only folder for ordinary users, a
// missing folder for everyone) raises instead of passing for written.
TEST(ReportExportTiff, AFailingWriteRaises) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_THROW(WriteTiff(dir.filePath(QStringLiteral("missing/page.tif")).toStdString(), Indexed(4, 4, 2), 1),
                 sys::Exception);
    // Root ignores the folder's permission bits, so the write would succeed there.
    if (::geteuid() != 0) {
        // Mode 0500 lets the folder be entered but takes no new files. The mode is restored
        // afterwards so that QTemporaryDir can clean up.
        ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0500), 0);
        EXPECT_THROW(WriteTiff(dir.filePath(QStringLiteral("page.tif")).toStdString(), Indexed(4, 4, 2), 1),
                     sys::Exception);
        ::chmod(dir.path().toLocal8Bit().constData(), 0700);
    }
}

} // namespace
} // namespace tavix::report
