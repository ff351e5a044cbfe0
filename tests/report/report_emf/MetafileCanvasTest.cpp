// The recorder: the records each call writes, objects realised on use, the
// header it closes with, and the sheets as a second reader sees them.
#include "SheetFixture.h"
#include "support/BuildPaths.h"

#include "report/emf/MetafileReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace tavix::report::emf {
namespace {

using testing::SampleSheet;

// Reduces a sheet to the ordered list of its record types, so a test can compare the exact
// sequence of writes. The reader checks the sheet while it is built and throws on a bad one, so
// each call also proves the sheet well formed.
std::vector<std::uint32_t> Types(const TMetafile& sheet) {
    std::vector<std::uint32_t> types;
    const TMetafileReader reader(sheet.Bytes());
    for (const TMetafileRecord& r : reader.Records())
        types.push_back(r.Type);
    return types;
}

// Keeps sheet order, so index 1 in the tests below means the second record of that type. The
// copies still carry a Data pointer, so callers keep both sheet and reader alive while they use
// them.
std::vector<TMetafileRecord> OfType(const TMetafileReader& reader, std::uint32_t type) {
    std::vector<TMetafileRecord> found;
    for (const TMetafileRecord& r : reader.Records())
        if (r.Type == type)
            found.push_back(r);
    return found;
}

TMetafile NewSheet() {
    TMetafile sheet;
    sheet.SetWidth(400);
    sheet.SetHeight(300);
    return sheet;
}

TEST(ReportEmfCanvas, ObjectsAreRealisedOnUseAndReplaced) {
    TMetafile sheet = NewSheet();
    {
        // The inner scope matters: the canvas has to be gone before the sheet is read, because the
        // closing end record and header belong to the finished sheet.
        TMetafileCanvas canvas(sheet, u"c", u"t");
        canvas.MoveTo(0, 0);
        canvas.LineTo(10, 0);
        canvas.LineTo(10, 10);  // same pen: no new object
        // Changing the width writes nothing by itself. The next LineTo notices it, creates and
        // selects the new pen, and only then deletes the old one, since a selected object must not
        // be deleted.
        canvas.Pen.Width = 3;
        canvas.LineTo(0, 10);
    }
    EXPECT_EQ(Types(sheet), (std::vector<std::uint32_t>{EMR_HEADER, EMR_MOVETOEX, EMR_CREATEPEN, EMR_SELECTOBJECT,
                                                        EMR_LINETO, EMR_LINETO, EMR_CREATEPEN, EMR_SELECTOBJECT,
                                                        EMR_DELETEOBJECT, EMR_LINETO, EMR_EOF}));
    const TMetafileReader reader(sheet.Bytes());
    const auto pens = OfType(reader, EMR_CREATEPEN);
    // Offset 16 is the pen's width and 24 its colour: type, size, handle and style take the first
    // 16 bytes.
    EXPECT_EQ(pens[1].I32(16), 3);
    EXPECT_EQ(pens[0].U32(24), 0u);  // black
    EXPECT_EQ(reader.Handles(), 3);  // the metafile itself and two pens alive at once
    // The wide pen reaches one pixel past its line.
    EXPECT_EQ(reader.Bounds(), (TRect32{-1, 0, 11, 11}));
}

TEST(ReportEmfCanvas, TextRealisesFontColoursAndBackground) {
    TMetafile sheet = NewSheet();
    {
        TMetafileCanvas canvas(sheet, u"c", u"t");
        // The first text finds nothing realised yet, so it writes font, text colour, background
        // colour, background mode and alignment ahead of its own record.
        canvas.TextOut(5, 5, QStringLiteral("a"));
        canvas.TextOut(5, 25, QStringLiteral("b"));  // nothing changed: only the text record
        // The brush colour serves as the text background. The change therefore costs a new
        // background colour and mode, but no brush object and no new font.
        canvas.Brush.Color = ui::clAqua;
        canvas.TextOut(5, 45, QStringLiteral("c"));
        // A negative height asks for the character height rather than the cell height. The text
        // colour is not part of the font object, so this step and the next lead to separate
        // records: a replaced font and a new text colour.
        canvas.Font.Height = -30;
        canvas.Font.Color = ui::clRed;
        canvas.TextOut(5, 65, QStringLiteral("d"));
    }
    EXPECT_EQ(Types(sheet),
              (std::vector<std::uint32_t>{EMR_HEADER, EMR_EXTCREATEFONTINDIRECTW, EMR_SELECTOBJECT, EMR_SETTEXTCOLOR,
                                          EMR_SETBKCOLOR, EMR_SETBKMODE, EMR_SETTEXTALIGN, EMR_EXTTEXTOUTW,
                                          EMR_EXTTEXTOUTW, EMR_SETBKCOLOR, EMR_SETBKMODE, EMR_EXTTEXTOUTW,
                                          EMR_EXTCREATEFONTINDIRECTW, EMR_SELECTOBJECT, EMR_DELETEOBJECT,
                                          EMR_SETTEXTCOLOR, EMR_EXTTEXTOUTW, EMR_EOF}));
    const TMetafileReader reader(sheet.Bytes());
    // Index 1 skips the value written for the first text. Colours are stored with red in the
    // lowest byte, so aqua (green and blue) reads 0xFFFF00 and red reads 0x0000FF.
    EXPECT_EQ(OfType(reader, EMR_SETBKCOLOR)[1].U32(8), 0xFFFF00u);
    EXPECT_EQ(OfType(reader, EMR_SETTEXTCOLOR)[1].U32(8), 0x0000FFu);
    EXPECT_EQ(OfType(reader, EMR_EXTCREATEFONTINDIRECTW)[1].I32(font::Height), -30);
}

TEST(ReportEmfCanvas, FillRectIsASourcelessPatternCopy) {
    TMetafile sheet = NewSheet();
    {
        TMetafileCanvas canvas(sheet, u"c", u"t");
        canvas.Brush.Color = ui::clLime;
        canvas.FillRect({10, 20, 110, 70});
        canvas.FillRect({10, 20, 10, 70});  // empty: nothing
    }
    const TMetafileReader reader(sheet.Bytes());
    const auto blts = OfType(reader, EMR_BITBLT);
    // A count of one also proves that the empty rectangle wrote no record. The assertion stops the
    // test before blts[0] would index an empty list.
    ASSERT_EQ(blts.size(), 1u);
    const TMetafileRecord& b = blts[0];
    EXPECT_EQ(b.Size, kBitBltSize);
    // Bounds include their last pixel while the rectangle passed in excludes its right and bottom
    // edges: 110 becomes 109 and 70 becomes 69, yet the size stays 110 - 10 = 100 by 70 - 20 = 50.
    EXPECT_EQ(b.Rect(bitblt::Bounds), (TRect32{10, 20, 109, 69}));
    EXPECT_EQ(b.I32(bitblt::XDest), 10);
    EXPECT_EQ(b.I32(bitblt::YDest), 20);
    EXPECT_EQ(b.I32(bitblt::CxDest), 100);
    EXPECT_EQ(b.I32(bitblt::CyDest), 50);
    EXPECT_EQ(b.U32(bitblt::Rop), kPatCopy);
    // A pattern copy takes its colour from the selected brush, so the record needs neither a
    // bitmap header nor bits.
    EXPECT_EQ(b.U32(bitblt::BmiSize), 0u);
    EXPECT_EQ(b.U32(bitblt::BitsSize), 0u);
    EXPECT_EQ(OfType(reader, EMR_CREATEBRUSHINDIRECT)[0].U32(16), 0x00FF00u);
}

TEST(ReportEmfCanvas, TextRecordCarriesCharactersSpacingAndBounds) {
    TMetafile sheet = NewSheet();
    int width = 0, height = 0;
    const QString text = QStringLiteral("Wide 𝄞 text");  // a surrogate pair keeps an advance of 0 on its low half
    {
        TMetafileCanvas canvas(sheet, u"c", u"t");
        // Measured on the same canvas with the same font as the output, so the advances in the
        // record can be held against it below.
        width = canvas.TextWidth(text);
        height = canvas.TextHeight();
        canvas.TextOut(30, 40, text);
    }
    const TMetafileReader reader(sheet.Bytes());
    const TMetafileRecord r = OfType(reader, EMR_EXTTEXTOUTW).at(0);
    EXPECT_EQ(TMetafileReader::Text(r), text.toStdU16String());
    EXPECT_EQ(r.I32(text::Reference), 30);
    EXPECT_EQ(r.I32(text::Reference + 4), 40);
    std::int64_t sum = 0;
    // The count is in UTF-16 units, and the spacing array has one 32-bit advance for each of them,
    // starting at an offset counted from the start of the record.
    for (std::uint32_t i = 0; i < r.U32(text::Chars); ++i)
        sum += r.I32(r.U32(text::DxOffset) + 4 * i);
    EXPECT_EQ(sum, width);
    EXPECT_GT(width, 0);
    // The clef U+1D11E is stored as D834 DD1E. After the five units of "Wide " its low half has
    // index 6, so the advance checked next lies 24 bytes into the spacing array.
    const qsizetype low = text.indexOf(QChar(0xDD1E));
    EXPECT_EQ(r.I32(r.U32(text::DxOffset) + 4 * std::size_t(low)), 0);
    EXPECT_EQ(r.Rect(text::Bounds), (TRect32{30, 40, 30 + width - 1, 40 + height - 1}));
}

TEST(ReportEmfCanvas, HeaderDescribesTheSheetAndLoadsBack) {
    const TMetafile sheet = SampleSheet();
    const TMetafileReader reader(sheet.Bytes());
    // The frame is in hundredths of a millimetre: 793 * 2540 / 96 = 20981.46 and 1122 * 2540 / 96
    // = 29686.25, both cut to whole numbers.
    EXPECT_EQ(reader.Frame(), (TRect32{0, 0, 20981, 29686}));  // 793 x 1122 pixels at 96 per inch
    EXPECT_EQ(reader.Bounds().Left, 10);
    EXPECT_EQ(reader.Bounds().Top, 10);

    TMetafile loaded;
    std::vector<std::uint8_t> withTail = sheet.Bytes();
    withTail.resize(withTail.size() + 12, 0xAB);  // bytes after the stated length are not the sheet's
    loaded.LoadFromBytes(withTail);
    EXPECT_EQ(loaded.Bytes(), sheet.Bytes());
    // Going back from the frame, 20981 * 96 / 2540 is 792.98, so a width taken from it has to be
    // rounded, not cut, to give 793 again.
    EXPECT_EQ(loaded.Width(), 793);
    EXPECT_EQ(loaded.Height(), 1122);
    EXPECT_EQ(loaded.Creator(), u"Vorlane Software");
    EXPECT_EQ(loaded.Title(), u"Sheet");

    std::vector<std::uint8_t> broken = sheet.Bytes();
    // Byte 4 is the lowest byte of the header record's size. With 3 there the size is no multiple
    // of 4, whatever the higher bytes hold.
    broken[4] = 3;
    EXPECT_THROW(loaded.LoadFromBytes(broken), EInvalidMetafile);
    EXPECT_EQ(loaded.Bytes(), sheet.Bytes());  // unchanged after a refused load
}

TEST(ReportEmfCanvas, PicturesAreBottomUpBitmapsAndClipsReset) {
    TMetafile sheet = NewSheet();
    QImage picture(3, 2, QImage::Format_RGB32);
    // Two opposite corners in unlike colours reveal a flipped row order as well as swapped
    // channels. QImage leaves the other four pixels uninitialised, so the test may compare only
    // these two.
    picture.setPixel(0, 0, qRgb(10, 20, 30));     // top left
    picture.setPixel(2, 1, qRgb(200, 100, 50));   // bottom right
    {
        TMetafileCanvas canvas(sheet, u"c", u"t");
        const TRect32 clip{5, 5, 50, 50};
        canvas.SetClipRect(&clip);
        canvas.StretchDraw({10, 10, 40, 30}, picture);
        canvas.SetClipRect(nullptr);
    }
    // Setting a clip first drops the old one and then intersects with the new rectangle. Without
    // that reset a second clip could only narrow the first. Passing nullptr writes the reset
    // alone.
    EXPECT_EQ(Types(sheet), (std::vector<std::uint32_t>{EMR_HEADER, EMR_SELECTCLIPRGN, EMR_INTERSECTCLIPRECT,
                                                        EMR_STRETCHDIBITS, EMR_SELECTCLIPRGN, EMR_EOF}));
    const TMetafileReader reader(sheet.Bytes());
    // Unlike the bounds, the clip rectangle keeps its exclusive right and bottom edges, so 50 is
    // stored as 50.
    EXPECT_EQ(OfType(reader, EMR_INTERSECTCLIPRECT)[0].Rect(8), (TRect32{5, 5, 50, 50}));
    const TMetafileRecord r = OfType(reader, EMR_STRETCHDIBITS).at(0);
    EXPECT_EQ(r.I32(stretchdib::CxDest), 30);
    EXPECT_EQ(r.I32(stretchdib::CyDest), 20);
    EXPECT_EQ(r.U32(stretchdib::Rop), kSrcCopy);
    const std::uint8_t* bmi = r.Data + r.U32(stretchdib::BmiOffset);
    // Width, height and bit count lie at 4, 8 and 14 in the bitmap header. The positive height is
    // what marks the rows as bottom-up.
    EXPECT_EQ(ReadI32(bmi + 4), 3);
    EXPECT_EQ(ReadI32(bmi + 8), 2);
    EXPECT_EQ(ReadU16(bmi + 14), 24);
    const std::uint8_t* bits = r.Data + r.U32(stretchdib::BitsOffset);
    EXPECT_EQ(r.U32(stretchdib::BitsSize), 24u);  // two rows of 9 bytes padded to 12
    // The last row comes first, in blue-green-red order.
    EXPECT_EQ((std::vector<int>{bits[6], bits[7], bits[8]}), (std::vector<int>{50, 100, 200}));
    // The top row is stored second and starts at byte 12, the padded row length, not at byte 9.
    EXPECT_EQ((std::vector<int>{bits[12], bits[13], bits[14]}), (std::vector<int>{30, 20, 10}));
}

TEST(ReportEmfCanvas, AnEmptySheetIsAValidMetafile) {
    TMetafile sheet = NewSheet();
    // The explicit Close is followed at once by the destructor of the temporary, and the sheet
    // must still hold one header and one end record.
    TMetafileCanvas(sheet, u"", u"").Close();
    EXPECT_EQ(Types(sheet), (std::vector<std::uint32_t>{EMR_HEADER, EMR_EOF}));
    // With inclusive edges an empty area needs right below left: -1 - 0 + 1 = 0 pixels.
    EXPECT_EQ(TMetafileReader(sheet.Bytes()).Bounds(), (TRect32{0, 0, -1, -1}));
}

// The second reader, written apart from this code from the published record
// layouts, must accept the sheet and see the same texts, fonts and colours.
TEST(ReportEmfCanvas, TheIndependentCheckerSeesTheCalls) {
    const TMetafile sheet = SampleSheet();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("sheet.emf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(sheet.Bytes().data()), qint64(sheet.Size()));
    // Closing flushes the buffered bytes, so the other process reads a complete file.
    file.close();
    QProcess checker;
    checker.start(QStringLiteral("/usr/bin/python3"),
                  {QString::fromStdString(tavix::test::SourcePath("/tools/emf_check.py")), path});
    // This also fails when the program cannot be started, not only after 30 seconds.
    ASSERT_TRUE(checker.waitForFinished(30000));
    ASSERT_EQ(checker.exitCode(), 0) << checker.readAllStandardError().toStdString();
    const QJsonObject out = QJsonDocument::fromJson(checker.readAllStandardOutput()).object();
    EXPECT_EQ(out[QStringLiteral("description")].toArray().at(0).toString(), QStringLiteral("Vorlane Software"));
    const QJsonArray texts = out[QStringLiteral("texts")].toArray();
    ASSERT_EQ(texts.size(), 2);
    const QJsonObject first = texts[0].toObject(), second = texts[1].toObject();
    EXPECT_EQ(first[QStringLiteral("text")].toString(), QStringLiteral("Hello"));
    EXPECT_EQ(first[QStringLiteral("reference")].toArray().at(0).toInt(), 40);
    EXPECT_EQ(first[QStringLiteral("bkcolor")].toInt(), 0x00FFFF);  // yellow
    // Mode 2 paints the background behind the characters and mode 1 leaves it alone, so the yellow
    // belongs to the first text only.
    EXPECT_EQ(first[QStringLiteral("bkmode")].toInt(), 2);
    EXPECT_EQ(first[QStringLiteral("font")].toObject()[QStringLiteral("face")].toString(),
              QStringLiteral("Liberation Sans"));
    EXPECT_EQ(second[QStringLiteral("text")].toString(), QStringLiteral("Grüße"));
    EXPECT_EQ(second[QStringLiteral("textcolor")].toInt(), 0xFF0000);  // blue
    EXPECT_EQ(second[QStringLiteral("bkmode")].toInt(), 1);
    EXPECT_EQ(second[QStringLiteral("font")].toObject()[QStringLiteral("height")].toInt(), -20);
    EXPECT_EQ(second[QStringLiteral("font")].toObject()[QStringLiteral("weight")].toInt(), 700);
}

} // namespace
} // namespace tavix::report::emf
