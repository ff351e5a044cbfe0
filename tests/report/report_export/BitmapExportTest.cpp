// The BMP and TIFF exporters over recorded sheets driven through the export
// contract: the bitmap settings and the depth they give, read back by Pillow
// (size, mode, colours at known points) and tiffinfo; the TIFF layouts
// through the exporter; separate files holding only their sheet; the pixel
// cap of one output; and writes that fail, for every picture exporter.
#include "ExportTestSheets.h"
#include "ImageReaders.h"
#include "report/BitmapExport.h"

#include "platform/sys/Exception.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace tavix::report {
namespace {

using testing::Pillow;
using testing::RunExport;
using testing::TiffInfo;

// A white sheet with a filled box in `colour` at (100, 100)-(150, 130) and a
// text well away from it.
emf::TMetafile BoxSheet(ui::TColor colour, int width = testing::kSheetWidth, int height = testing::kSheetHeight) {
    emf::TMetafile sheet;
    sheet.SetWidth(width);
    sheet.SetHeight(height);
    {
        // The canvas lives in its own block so that it is gone, and the recording ended, before
        // the sheet is returned.
        emf::TMetafileCanvas canvas(sheet, u"Tavix", u"Sheet");
        canvas.Brush.Color = colour;
        canvas.FillRect({100, 100, 150, 130});
        canvas.TextOut(300, 300, QStringLiteral("Total"));
    }
    return sheet;
}

// Page 0 red, page 1 blue.
std::vector<std::vector<emf::TMetafile>> RedThenBlue(int width = testing::kSheetWidth,
                                                     int height = testing::kSheetHeight) {
    // The outer list holds pages, the inner one the sheets of a page; here each page has one.
    return {{BoxSheet(ui::clRed, width, height)}, {BoxSheet(ui::clBlue, width, height)}};
}

// EXPECT is used because ASSERT needs a function returning void. A file that cannot be opened
// gives an empty array, so callers check the size before they index into it.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Little-endian: bytes 36 01 (hex) give 0x0136. The uchar cast matters where char is signed, since
// a byte of 0x80 or more would otherwise turn negative and set the high bits. The byte at at + 1
// must exist.
std::uint32_t U16(const QByteArray& b, int at) { return uchar(b[at]) | std::uint32_t(uchar(b[at + 1])) << 8; }
// The low half comes first; the shift binds tighter than the or. Needs four bytes from the given
// position.
std::uint32_t U32(const QByteArray& b, int at) { return U16(b, at) | U16(b, at + 2) << 16; }

// Has the same shape as a pixel in the reader's JSON, so the two compare directly.
QJsonArray Rgb(int r, int g, int b) { return {r, g, b}; }

// Bits and Compression are compared with the raw file header, Mode and the two colours with what
// Pillow decodes, so a wrong header and wrong pixels show up separately.
struct TSettingsCase {
    const char* Name;
    std::function<void(TKVRExportToBMP&)> Apply;
    std::uint32_t Bits, Compression;
    const char* Mode;  // Pillow's
    QJsonArray Red, Blue;  // what the boxes become at that depth
};

// At 1 bit both boxes turn black, while the 4 and 8 bit palettes keep pure red and blue. 15 bits
// are stored as 16 with compression 0, which in a BMP means five bits per colour; the true 16 bit
// form needs compression 3, whose masks describe the uneven split.
std::vector<TSettingsCase> SettingsCases() {
    const QJsonArray red = Rgb(255, 0, 0), blue = Rgb(0, 0, 255), black = Rgb(0, 0, 0);
    return {
        {"defaults: the desktop's 32 bits", [](TKVRExportToBMP&) {}, 32, 0, "RGB", red, blue},
        {"monochrome", [](TKVRExportToBMP& e) { e.Monochrome = true; }, 1, 0, "1", black, black},
        {"1 bit", [](TKVRExportToBMP& e) { e.PixelFormat = TPixelFormat::pf1bit; }, 1, 0, "1", black, black},
        {"4 bits", [](TKVRExportToBMP& e) { e.PixelFormat = TPixelFormat::pf4bit; }, 4, 0, "P", red, blue},
        {"8 bits", [](TKVRExportToBMP& e) { e.PixelFormat = TPixelFormat::pf8bit; }, 8, 0, "P", red, blue},
        {"15 bits", [](TKVRExportToBMP& e) { e.PixelFormat = TPixelFormat::pf15bit; }, 16, 0, "RGB", red, blue},
        {"16 bits", [](TKVRExportToBMP& e) { e.PixelFormat = TPixelFormat::pf16bit; }, 16, 3, "RGB", red, blue},
        {"24 bits", [](TKVRExportToBMP& e) { e.PixelFormat = TPixelFormat::pf24bit; }, 24, 0, "RGB", red, blue},
        {"32 bits", [](TKVRExportToBMP& e) { e.PixelFormat = TPixelFormat::pf32bit; }, 32, 0, "RGB", red, blue},
        {"monochrome, then 24 bits named",
         [](TKVRExportToBMP& e) {
             // The order counts: a format named after Monochrome wins, giving 24 bits where
             // Monochrome alone gives 1.
             e.Monochrome = true;
             e.PixelFormat = TPixelFormat::pf24bit;
         },
         24, 0, "RGB", red, blue},
        {"transparency leaves the pixels",
         [](TKVRExportToBMP& e) {
             e.HandleType = TBitmapHandleType::bmDDB;
             e.Transparent = true;
             // The transparent colour is that of the first box, so an exporter that dropped or
             // replaced those pixels would fail the red check.
             e.TransparentColor = ui::clRed;
             e.TransparentMode = TTransparentMode::tmFixed;
         },
         32, 0, "RGB", red, blue},
    };
}

TEST(ReportExportBitmap, SettingsGiveTheDepthPillowReads) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TSettingsCase& c : SettingsCases()) {
        SCOPED_TRACE(c.Name);
        // A new exporter for each case keeps one case's settings out of the next. It is configured
        // before RunExport, which takes it over by move.
        auto exporter = std::make_unique<TKVRExportToBMP>();
        c.Apply(*exporter);
        const QString path = dir.filePath(QStringLiteral("out.bmp"));
        RunExport(std::move(exporter), RedThenBlue(), path.toStdString(), false);
        const QByteArray bytes = ReadAll(path);
        // The two BMP headers take 14 + 40 = 54 bytes, so the fields read below, up to offset 33,
        // lie inside the array. This also stops the case when the file could not be read.
        ASSERT_GT(bytes.size(), 54);
        EXPECT_EQ(bytes.left(2), "BM");
        // The size stored in the header must match the real length of the file.
        EXPECT_EQ(U32(bytes, 2), std::uint32_t(bytes.size()));
        EXPECT_EQ(U16(bytes, 28), c.Bits);
        EXPECT_EQ(U32(bytes, 30), c.Compression);
        // One output: the two pages one under the other, white where nothing is drawn.
        const QJsonObject seen = Pillow(path, {{120, 115}, {120, 515}, {5, 5}, {5, 405}, {599, 799}});
        EXPECT_EQ(seen[QStringLiteral("mode")].toString(), QString::fromLatin1(c.Mode));
        EXPECT_EQ(seen[QStringLiteral("size")].toArray(), (QJsonArray{testing::kSheetWidth, 2 * testing::kSheetHeight}));
        // The pixels come back in the order asked for: the red box, the blue box, then three
        // background points. The blue box is at y 515 because page 1 starts 400 lower (400 + 115),
        // and (599, 799) is the last pixel of the joined 600 x 800 picture.
        const QJsonArray px = seen[QStringLiteral("px")].toArray();
        EXPECT_EQ(px.at(0).toArray(), c.Red);
        EXPECT_EQ(px.at(1).toArray(), c.Blue);
        for (int i = 2; i < 5; ++i)
            EXPECT_EQ(px.at(i).toArray(), Rgb(255, 255, 255)) << i;
    }
}

// StripOffset is where the pixels start in the file and MapCount the number of values in the
// colour map, 0 for a picture without one.
struct TTiffCase {
    const char* Name;
    TPixelFormat Format;
    bool Monochrome;
    int Width;  // of the sheet
    std::uint32_t StripOffset, MapCount;
    const char* Mode;
    QJsonArray Red;
};

TEST(ReportExportBitmap, TiffLayoutsThroughTheExporter) {
    // A colour map has three values per colour: 3 x 256 = 768, 3 x 16 = 48, 3 x 2 = 6. Each takes
    // two bytes, so a colour costs 6 bytes and moves the pixels back: 34 + 6 x 256 = 1570 for 8
    // bits, 130 for 4 bits, 46 for monochrome. The 15 bit, 16 bit and desktop cases come out with
    // the same layout as 24 bits.
    const std::vector<TTiffCase> cases = {
        {"256 colours", TPixelFormat::pf8bit, false, 600, 1570, 768, "P", Rgb(255, 0, 0)},
        {"24 bits", TPixelFormat::pf24bit, false, 600, 40, 0, "RGB", Rgb(255, 0, 0)},
        {"desktop depth", TPixelFormat::pfDevice, false, 600, 40, 0, "RGB", Rgb(255, 0, 0)},
        {"16 bits", TPixelFormat::pf16bit, false, 600, 40, 0, "RGB", Rgb(255, 0, 0)},
        {"15 bits", TPixelFormat::pf15bit, false, 600, 40, 0, "RGB", Rgb(255, 0, 0)},
        {"16 colours, odd width", TPixelFormat::pf4bit, false, 601, 34 + 6 * 16, 48, "P", Rgb(255, 0, 0)},
        {"monochrome", TPixelFormat::pfDevice, true, 600, 34 + 6 * 2, 6, "P", Rgb(0, 0, 0)},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TTiffCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto exporter = std::make_unique<TKVRExportToTIFF>();
        exporter->PixelFormat = c.Format;
        // Assigned after the format in each case, so setting false must leave the named format
        // alone; otherwise the 8 bit case would lose its palette.
        exporter->Monochrome = c.Monochrome;
        const QString path = dir.filePath(QStringLiteral("out.tif"));
        RunExport(std::move(exporter), RedThenBlue(c.Width), path.toStdString(), false);
        const QByteArray bytes = ReadAll(path);
        ASSERT_GT(bytes.size(), 8);
        // The length is given because the fourth byte is zero, which would end a plain C string
        // after three. "II" marks little-endian order, the order U16 and U32 read.
        EXPECT_EQ(bytes.left(4), QByteArray("II*\0", 4));
        // Walk the directory for the strip offset, width and colour map.
        const int directory = int(U32(bytes, 4));
        // The loop below runs over exactly 15 entries, so a different count has to stop the test
        // here.
        ASSERT_EQ(U16(bytes, directory), 15u);
        // The zeros are meaningful: a picture without a colour map never sets mapCount, which
        // matches the 0 in its case.
        std::uint32_t strip = 0, width = 0, mapCount = 0;
        for (int i = 0; i < 15; ++i) {
            // The directory starts with a two-byte count, followed by entries of 12 bytes: tag at
            // 0, count at 4, value or offset at 8. Entry 3, for example, starts at directory + 38.
            const int e = directory + 2 + 12 * i;
            if (U16(bytes, e) == 273)
                strip = U32(bytes, e + 8);
            // Sixteen bits are enough for 600 and 601, and the low half of the value is stored
            // first.
            if (U16(bytes, e) == 256)
                width = U16(bytes, e + 8);
            // Takes the count at offset 4, not the field at 8: a map is too long to fit into the
            // entry, so offset 8 only says where it lies.
            if (U16(bytes, e) == 320)
                mapCount = U32(bytes, e + 4);
        }
        EXPECT_EQ(strip, c.StripOffset);
        EXPECT_EQ(width, std::uint32_t(c.Width));  // full width, also when odd
        EXPECT_EQ(mapCount, c.MapCount);
        const QString info = TiffInfo(path);
        EXPECT_TRUE(info.contains(QStringLiteral("Image Width: %1 Image Length: %2").arg(c.Width).arg(800)))
            << info.toStdString();
        // The last point is in the final column. With 601 pixels at 4 bits each that column fills
        // only half a byte, so a width rounded down to even would lose it.
        const QJsonObject seen = Pillow(path, {{120, 115}, {5, 5}, {c.Width - 1, 799}});
        EXPECT_EQ(seen[QStringLiteral("mode")].toString(), QString::fromLatin1(c.Mode));
        const QJsonArray px = seen[QStringLiteral("px")].toArray();
        EXPECT_EQ(px.at(0).toArray(), c.Red);
        EXPECT_EQ(px.at(1).toArray(), Rgb(255, 255, 255));
        EXPECT_EQ(px.at(2).toArray(), Rgb(255, 255, 255));
        EXPECT_NEAR(seen[QStringLiteral("dpi")].toArray().at(0).toDouble(), 87.7, 0.01);
    }
}

TEST(ReportExportBitmap, SeparateFilesHoldOnlyTheirSheet) {
    // Both formats run the same checks, each in a folder of its own so that the file count starts
    // at zero.
    for (const bool tiff : {false, true}) {
        SCOPED_TRACE(tiff ? "TIFF" : "BMP");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString ext = tiff ? QStringLiteral(".tif") : QStringLiteral(".bmp");
        // The conditional needs one common type for both branches; it compiles only because a
        // pointer to one of these exporters converts to a pointer to the other, that is, one
        // derives from the other.
        std::unique_ptr<TKVRExport> exporter = tiff ? std::make_unique<TKVRExportToTIFF>()
                                                    : std::make_unique<TKVRExportToBMP>();
        // With separate files the indexes go in before the extension: "r.bmp" becomes "r0_0.bmp"
        // and "r1_0.bmp", page first.
        RunExport(std::move(exporter), RedThenBlue(), dir.filePath(QStringLiteral("r") + ext).toStdString(), true);
        // Exactly two files also means that no joined "r" file is written beside them.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
        const QJsonObject first = Pillow(dir.filePath(QStringLiteral("r0_0") + ext), {{120, 115}});
        EXPECT_EQ(first[QStringLiteral("size")].toArray(), (QJsonArray{testing::kSheetWidth, testing::kSheetHeight}));
        EXPECT_EQ(first[QStringLiteral("px")].toArray().at(0).toArray(), Rgb(255, 0, 0));
        // The second file's bitmap is new: blue, no red left over from the first.
        const QJsonObject second = Pillow(dir.filePath(QStringLiteral("r1_0") + ext), {{120, 115}, {101, 101}});
        EXPECT_EQ(second[QStringLiteral("size")].toArray(), (QJsonArray{testing::kSheetWidth, testing::kSheetHeight}));
        EXPECT_EQ(second[QStringLiteral("px")].toArray().at(0).toArray(), Rgb(0, 0, 255));
        EXPECT_EQ(second[QStringLiteral("px")].toArray().at(1).toArray(), Rgb(0, 0, 255));
    }
}

TEST(ReportExportBitmap, OneOutputBeyondThePixelCapIsRefused) {
    // 600 pages of 600 x 400 make 144 million pixels, beyond the cap.
    const std::vector<std::vector<emf::TMetafile>> pages(600, {BoxSheet(ui::clRed)});
    for (const bool tiff : {false, true}) {
        SCOPED_TRACE(tiff ? "TIFF" : "BMP");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The folder is new for each format, so a file found at this path afterwards could only
        // come from the refused export.
        const QString path = dir.filePath(QStringLiteral("all") + (tiff ? QStringLiteral(".tif") : QStringLiteral(".bmp")));
        std::unique_ptr<TKVRExport> exporter = tiff ? std::make_unique<TKVRExportToTIFF>()
                                                    : std::make_unique<TKVRExportToBMP>();
        // A try block instead of EXPECT_THROW, because the message is checked too. Without
        // ADD_FAILURE an export that went through would pass silently.
        try {
            RunExport(std::move(exporter), pages, path.toStdString(), false);
            ADD_FAILURE() << "no refusal";
        } catch (const sys::Exception& e) {
            // The message gives the size of the joined picture, 600 pages x 400 = 240000 high, and
            // the way out, separate files.
            EXPECT_NE(std::string(e.what()).find("600 x 240000"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("separate files"), std::string::npos) << e.what();
        }
        // A refusal must not leave an empty or partial file behind.
        EXPECT_FALSE(QFile::exists(path));
    }
    // Just under the cap is accepted.
    EXPECT_LE(std::uint64_t(testing::kSheetWidth) * testing::kSheetHeight * 559, TKVRExportToBMP::kMaxPixels);
}

// Reports its own destruction through a flag. The override on the destructor compiles only if the
// base destructor is virtual, which is also what deleting through a TKVRExport pointer needs.
template <class T>
struct TWatched : T {
    // Must be set before the object dies, since the destructor writes through it without a check;
    // the flag it points to has to outlive the exporter.
    bool* Freed = nullptr;
    ~TWatched() override { *Freed = true; }
};

TEST(ReportExportBitmap, FailingWritesRaiseAndTheExporterIsFreed) {
    // Holds a factory and not an exporter, because each run uses up the exporter it is given.
    struct TMaker {
        const char* Name;
        std::function<std::unique_ptr<TKVRExport>(bool*)> Make;
    };
    // The pointer argument is there only to tell the compiler T; callers pass null and it is never
    // read. The result is a function that builds a watched exporter of that type.
    auto maker = []<class T>(T*) {
        return [](bool* freed) {
            auto e = std::make_unique<TWatched<T>>();
            // Set at once, before the pointer is turned into the base type, where Freed can no
            // longer be reached.
            e->Freed = freed;
            return std::unique_ptr<TKVRExport>(std::move(e));
        };
    };
    const TMaker makers[] = {{"EMF", maker(static_cast<TKVRExportToEMF*>(nullptr))},
                             {"WMF", maker(static_cast<TKVRExportToWMF*>(nullptr))},
                             {"BMP", maker(static_cast<TKVRExportToBMP*>(nullptr))},
                             {"TIFF", maker(static_cast<TKVRExportToTIFF*>(nullptr))}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A read-only folder: /proc takes no new files even from root; a folder
    // without write permission where the tests do not run as root.
    std::vector<std::string> targets = {"/proc/tavix-export", dir.filePath(QStringLiteral("missing/out")).toStdString()};
    const QString locked = dir.filePath(QStringLiteral("locked"));
    QDir(dir.path()).mkdir(QStringLiteral("locked"));
    ::chmod(locked.toLocal8Bit().constData(), 0555);
    // Root ignores the permission bits, so a write into the 0555 folder would succeed and the
    // expected exception would not come.
    if (::geteuid() != 0)
        targets.push_back((locked + QStringLiteral("/out")).toStdString());
    // Four exporters, two or three targets and both file modes make 16 runs as root and 24
    // otherwise.
    for (const TMaker& m : makers)
        for (const std::string& target : targets)
            for (const bool separate : {false, true}) {
                SCOPED_TRACE(std::string(m.Name) + " " + target + (separate ? " separate" : " one"));
                // A fresh flag for each run, declared outside the call so that it is still there
                // after the exception has passed. It turns true only if the exporter is destroyed
                // on the failing path as well.
                bool freed = false;
                EXPECT_THROW(RunExport(m.Make(&freed), RedThenBlue(), target + "." + m.Name, separate),
                             sys::Exception);
                EXPECT_TRUE(freed);
            }
    ::chmod(locked.toLocal8Bit().constData(), 0755);
}

} // namespace
} // namespace tavix::report
