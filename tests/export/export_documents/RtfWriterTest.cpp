// The RTF writer read back by unrtf: every cell as text, hostile braces and
// backslashes, characters of the code page and beyond it; one table row per
// record; the font and colour tables, the creation stamp, margins, header
// paragraphs outside the table, and every group closed.
#include "export/KVE2RTF.h"
#include "platform/db/CachedDataSet.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavix::exporter::test {

namespace {

using tavix::db::TFieldType;
using tavix::sys::Variant;

// Exports small in-memory datasets to RTF in a temporary folder and checks the result twice: as
// raw bytes against exact control words, and as the text or HTML that the external program unrtf
// makes of it. The fixture fills one dataset of three records before each test and hands out
// ready-set writers that all write to the same out.rtf. A test changes the writer, runs Execute,
// then reads the file back with ReadFile or RunUnrtf, so each Execute replaces what an earlier one
// wrote. The last test needs no file and checks the static conversions alone.
std::string ReadFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

// unrtf's own text tags, plus a form for the characters it reads from \u
// words and code-page bytes: "&#N;", turned back into UTF-8 here.
QString RunUnrtf(const QString& path, const char* mode, const QString& configDir)
{
    // With a configDir, unrtf takes its output tags from there (-P); with an empty one it uses its
    // installed tags. Only the changed text.conf yields the "&#N;" form that is decoded below.
    QProcess unrtf;
    QStringList arguments;
    if (!configDir.isEmpty())
        arguments << "-P" << configDir;
    unrtf.start("unrtf", arguments << mode << path);
    EXPECT_TRUE(unrtf.waitForFinished(30000));
    EXPECT_EQ(unrtf.exitCode(), 0) << unrtf.readAllStandardError().toStdString();
    QString text = QString::fromUtf8(unrtf.readAllStandardOutput());
    static const QRegularExpression reference("&#(\\d+);");
    QString out;
    // last marks the end of the previous reference, so the plain text between two references is
    // copied unchanged. For "2&#937;x" the loop copies "2", adds the character 937 (Ω) and leaves
    // "x" for the return line.
    qsizetype last = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        char32_t c = char32_t(m.captured(1).toUInt());
        out += QString::fromUcs4(&c, 1);
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}

// Groups opened and closed outside escapes; -1 when a group closes that never opened.
int OpenGroups(const std::string& rtf)
{
    int depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        // A backslash takes the next character with it, so \{ and \} are not counted as groups,
        // and in \\} the brace still counts because the second backslash is already used up.
        if (rtf[i] == '\\') {
            ++i;
            continue;
        }
        if (rtf[i] == '{')
            ++depth;
        // Stops at the first surplus closing brace. A plain total would let "}{" pass as balanced.
        if (rtf[i] == '}' && --depth < 0)
            return -1;
    }
    return depth;
}

class ExportDocumentsRtf : public ::testing::Test {
protected:
    void SetUp() override
    {
        data_.FieldDefs().Add("Id", TFieldType::ftInteger);
        data_.FieldDefs().Add("Name", TFieldType::ftString, 20);
        data_.FieldDefs().Add("Note", TFieldType::ftString, 20);
        data_.Open();
        // The three records cover the three ways a character can be written: escaped (braces and
        // backslashes), as a code-page byte, and as a Unicode word. The last record also has an
        // empty Note.
        data_.AppendRecord({Variant(1), Variant("{\\}"), Variant("\xC3\xA9\xE2\x82\xAC")}); // é€ in 1252
        data_.AppendRecord({Variant(2), Variant("\xCE\xA9"), Variant("plain")});            // Ω is not
        data_.AppendRecord({Variant(3), Variant("a\\b}c{"), Variant("")});
        // unrtf's text tags with a form for characters it does not print itself.
        QFile::copy("/usr/share/unrtf/text.conf", config_.filePath("text.conf"));
        QFile::copy("/usr/share/unrtf/SYMBOL.charmap", config_.filePath("SYMBOL.charmap"));
        QFile conf(config_.filePath("text.conf"));
        // QFile::copy carries the permissions of the source over, so the copy may be read-only.
        // Without the owner's write right the append below could not open it.
        conf.setPermissions(conf.permissions() | QFileDevice::WriteOwner);
        ASSERT_TRUE(conf.open(QIODevice::Append));
        // The form appended here must match the pattern in RunUnrtf; change one and the other has
        // to follow.
        conf.write("unisymbol_print\n\t&#%;\nutf8_encoding\n\t\n");
    }
    std::unique_ptr<TKVExportToRTF> Writer()
    {
        // Rewinds the shared dataset, so a second writer made in the same test starts at the first
        // record as well.
        data_.First();
        auto writer = std::make_unique<TKVExportToRTF>();
        writer->AnimatedStatus = false;
        // Nobody is there to answer a message box, so the closing message is switched off before
        // any Execute.
        writer->Options.Exclude(TKVOption::soShowMessage);
        writer->ColumnSource = TColumnSource::csDataSet;
        // The writer works on the fixture's own dataset, so it must not be used after the fixture
        // is gone.
        writer->SetDataSet(&data_);
        writer->FileName = dir_.filePath("out.rtf").toStdString();
        for (const char* name : {"Id", "Name", "Note"}) {
            TKVEColumn& column = writer->Columns.Add();
            column.FieldName = name;
            column.Title.Caption = name;
            // All three columns have the same width, which the \cellx positions expected further
            // down depend on.
            column.Width = 10;
        }
        return writer;
    }
    QString Path() const { return dir_.filePath("out.rtf"); }

    tavix::db::TCachedDataSet data_;
    QTemporaryDir dir_;
    QTemporaryDir config_;
};

TEST_F(ExportDocumentsRtf, UnrtfGivesEveryCellBack)
{
    auto writer = Writer();
    writer->AddTitle = true;
    writer->Header = QStringList{"Head {x} \\ y"};
    writer->Footer = QStringList{"Foot"};
    writer->KeyGenerator = "Gen {1}";
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    std::string rtf = ReadFile(Path());
    EXPECT_EQ(OpenGroups(rtf), 0) << rtf;
    // Looks for just the two bytes 0x80 and 0xFF; the explicit length 2 goes with the raw bytes.
    // The loop below covers the whole upper half.
    EXPECT_EQ(rtf.find_first_of(std::string("\x80\xFF", 2)), std::string::npos);
    for (char c : rtf)
        EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80) << "the file is 7-bit";
    // The cell {\} is written as \{\\\}. The search text starts at the brace, after its own
    // backslash.
    EXPECT_NE(rtf.find("{\\\\\\}"), std::string::npos);
    // In code page 1252 é is byte E9 and € is byte 80, so both go out as hex escapes.
    EXPECT_NE(rtf.find("\\'e9\\'80"), std::string::npos);
    EXPECT_NE(rtf.find("\\u937?"), std::string::npos);

    QString text = RunUnrtf(Path(), "--text", config_.path());
    QStringList lines = text.split('\n');
    // Table rows are the lines that start with a tab. Blank parts are dropped, so an empty cell
    // leaves no trace: the third record gives two parts, not three. A row number past the end
    // gives an empty string, which fails the comparison instead of crashing.
    auto cellsOf = [&](int n) {
        QStringList rows;
        for (const QString& line : lines)
            if (line.startsWith('\t')) {
                QStringList cells;
                for (const QString& part : line.split('\t'))
                    if (!part.trimmed().isEmpty())
                        cells << part.trimmed();
                rows << cells.join('|');
            }
        return rows.value(n);
    };
    EXPECT_TRUE(text.contains("Head {x} \\ y")) << text.toStdString();
    EXPECT_EQ(cellsOf(0), "Id|Name|Note");
    // unrtf puts the text of a cell that opens with an escaped brace or a
    // Unicode word before that cell's tab, so it joins the cell before;
    // LibreOffice reads these cells apart (FormatsFidelityRtf).
    EXPECT_EQ(cellsOf(1), "1{\\}|\u00E9\u20AC") << text.toStdString();
    // Same shift as in the row above: Ω opens its cell as a Unicode word and lands behind the 2.
    EXPECT_EQ(cellsOf(2), "2\u03A9|plain");
    EXPECT_EQ(cellsOf(3), "3|a\\b}c{");
    EXPECT_TRUE(text.contains("Foot"));

    // unrtf carries the table on to the end of the document, so the footer
    // paragraph shows as one more row after the table's own rows.
    QString html = RunUnrtf(Path(), "--html", QString());
    // The last "Foot" is the footer paragraph. Rows are counted only up to there, which keeps the
    // footer's own row out of the 4.
    qsizetype footer = html.lastIndexOf("Foot");
    ASSERT_GT(footer, 0);
    EXPECT_EQ(html.left(footer).count("</tr>"), 4) << "captions and three records, one table row each";
    // Four rows of three cells make 12, and the row unrtf makes of the footer adds one.
    EXPECT_EQ(html.count("<td>"), 13);
}

TEST_F(ExportDocumentsRtf, TablesStampMarginsAndParagraphs)
{
    auto writer = Writer();
    writer->Header = QStringList{"Top"};
    writer->PageSetup.UseDefault = false;
    // The expected margins fit 567 twips to the centimetre with halves rounded up: 2.5 cm is
    // 1417.5 and becomes 1418, 0.5 cm is 283.5 and becomes 284, 3 cm is 1701.
    writer->PageSetup.Measure = TKVEMeasure::emCentimeters;
    writer->PageSetup.LeftMargin = 2.5f;
    writer->PageSetup.RightMargin = 1;
    writer->PageSetup.TopMargin = 0.5f;
    writer->PageSetup.BottomMargin = 3;
    writer->PageSetup.Orientation = TKVEOrientation::emLandscape;
    writer->Execute();
    std::string rtf = ReadFile(Path());
    // rfind with position 0 can match only at the very start, so this fixes the opening bytes of
    // the file, line ends included.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252\\uc1\r\n{\\fonttbl}\r\n{\\colortbl;}\r\n{\\*\\generator KVExport 4.88;}", 0),
              0u)
        << "without colours and fonts both tables are empty";
    // Landscape shows in the paper size: the longer side, 16840, is given as the width.
    EXPECT_NE(rtf.find("\\margl1418\\margr567\\margt284\\margb1701\r\n\\paperw16840\\paperh11907\r\n"),
              std::string::npos);
    EXPECT_NE(rtf.find("}}\r\n\\margl"), std::string::npos);
    // \cellx is the right edge of a cell, not its width. The row starts at 36 and each column
    // takes 2610, so the first edge is 36 + 2610 = 2646 and the second 2646 + 2610 = 5256.
    EXPECT_NE(rtf.find("Top \\par\r\n\\par\r\n\\trowd\\irow\\trautofit1\\trql\\trgaph0\\trleft36\r\n"
                       "\\clbrdrl\\brdrth \\clbrdrr\\brdrth \\clbrdrt\\brdrth \\clbrdrb\\brdrth \\cellx2646\r\n"),
              std::string::npos)
        << "the header paragraph comes before the table";
    EXPECT_NE(rtf.find("\\cellx5256\r\n\\clbrdrl"), std::string::npos);
    EXPECT_TRUE(rtf.ends_with("\\row\r\n\\pard\r\n\\par}"));

    // A fresh writer drops the header and page setup from above, so only the colours and fonts
    // option differs from the fixture's settings.
    writer = Writer();
    writer->Options.Include(TKVOption::soColorsFonts);
    for (int i = 0; i < 3; ++i) {
        writer->Columns[i].Font.setFamily("Arial");
        writer->Columns[i].Font.setPointSize(10);
        writer->Columns[i].Font.SetColor(Qt::black);
        // White on the first column tests the background that needs no colour entry; yellow on two
        // columns tests that a repeated colour is listed once.
        writer->Columns[i].Color = i == 0 ? tavix::ui::clWhite : tavix::ui::clYellow;
    }
    writer->Columns[2].Font.setItalic(true);
    writer->Columns[2].Font.setBold(true);
    writer->Columns[2].Alignment = TAlignment::taRightJustify;
    writer->Execute();
    rtf = ReadFile(Path());
    EXPECT_NE(rtf.find("{\\fonttbl{\\f0 Arial}}\r\n{\\colortbl;\\red0\\green0\\blue0;\\red255\\green255\\blue0;}\r\n"),
              std::string::npos)
        << "black and yellow once each, white never";
    // Font sizes count in half points, so 10 points is \fs20. Colour entry 0 is the empty one
    // before the first semicolon, which makes black 1 and yellow 2; the white cell carries no
    // \highlight.
    EXPECT_NE(rtf.find("\\pard\\intbl\\li30\\ri30{\\f0\\fs20\\cf1 1}\\cell"), std::string::npos);
    EXPECT_NE(rtf.find("\\pard\\intbl\\li30\\ri30\\qr{\\f0\\fs20\\i\\b\\highlight2\\cf1 plain}\\cell"),
              std::string::npos);
    EXPECT_EQ(OpenGroups(rtf), 0);
}

TEST_F(ExportDocumentsRtf, PicturesAreDeviceIndependentBitmapsInHex)
{
    QImage red(2, 1, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    tavix::db::TCachedDataSet pictures;
    pictures.FieldDefs().Add("Picture", TFieldType::ftGraphic);
    pictures.Open();
    // The field holds a complete PNG file as a byte string. The second record is null, to test a
    // cell without a picture.
    pictures.AppendRecord({Variant(png.toStdString())});
    pictures.AppendRecord({Variant::Null()});
    pictures.First();
    TKVExportToRTF writer;
    writer.AnimatedStatus = false;
    writer.Options.Exclude(TKVOption::soShowMessage);
    writer.ColumnSource = TColumnSource::csDataSet;
    writer.SetDataSet(&pictures);
    writer.FileName = Path().toStdString();
    writer.Execute();
    ASSERT_EQ(writer.Statistic.Result, TKVEResult::erCompleted);
    std::string rtf = ReadFile(Path());
    // A 40-byte header for 2 x 1 pixels, then the pixel bits.
    std::size_t at = rtf.find("{\\pict\\dibitmap 2800000002000000010000000100");
    // The hex digits are little-endian: 28000000 is 40, 02000000 the width 2, 01000000 the height
    // 1, and 0100 the single plane.
    ASSERT_NE(at, std::string::npos) << rtf;
    std::size_t end = rtf.find(" }\\cell", at);
    ASSERT_NE(end, std::string::npos);
    // 16 is the length of "{\pict\dibitmap " with its blank, so the cut starts at the first hex
    // digit and ends before the blank and closing brace.
    std::string hex = rtf.substr(at + 16, end - at - 16);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << "lower-case hex digits only";
    QByteArray dib = QByteArray::fromHex(QByteArray::fromStdString(hex));
    // A file header in front makes it a bitmap file again; the pixels must come back.
    auto le32 = [](quint32 v) {
        return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF) + char((v >> 16) & 0xFF) + char(v >> 24);
    };
    // The file header is 2 + 4 + 4 + 4 = 14 bytes: mark, file size, reserved, and the offset of
    // the pixels. That offset is 14 + 40 = 54, which holds only while no palette stands between
    // header and pixels.
    QByteArray file = "BM" + le32(quint32(14 + dib.size())) + le32(0) + le32(14 + 40) + dib;
    QImage back;
    ASSERT_TRUE(back.loadFromData(file, "BMP"));
    EXPECT_EQ(back.size(), QSize(2, 1));
    EXPECT_EQ(back.pixelColor(1, 0).rgb(), QColor(Qt::red).rgb());
    EXPECT_NE(rtf.find("\\pard\\intbl\\li30\\ri30{}\\cell"), std::string::npos) << "a null picture is an empty cell";
    EXPECT_EQ(OpenGroups(rtf), 0);
}

TEST_F(ExportDocumentsRtf, CreationStampAndMarginConversion)
{
    using tavix::sys::EncodeDate;
    using tavix::sys::EncodeTime;
    // A date without a time gets no hour and minute words, and numbers take no leading zero: month
    // 3 is mo3.
    EXPECT_EQ(TKVExportToRTF::CreationStamp(EncodeDate(2024, 3, 5)), "yr2024\\mo3\\dy5");
    // Date and time add up to one value, the time being its fraction of a day. Seconds have no
    // place in the stamp.
    EXPECT_EQ(TKVExportToRTF::CreationStamp(EncodeDate(2024, 12, 31) + EncodeTime(9, 7, 0, 0)),
              "yr2024\\mo12\\dy31\\hr9\\min7");
    struct Case {
        double value;
        TKVEMeasure measure;
        int twips;
    };
    // A twip is a twentieth of a point: 1.5 points are 30, half an inch is 720, and 1.5 picas at
    // 12 points each are 360.
    const Case cases[] = {{1.5, TKVEMeasure::emPoint, 30},      {0.5, TKVEMeasure::emInch, 720},
                          {2.5, TKVEMeasure::emCentimeters, 1418}, {1.5, TKVEMeasure::emPicas, 360},
                          {0, TKVEMeasure::emInch, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(TKVExportToRTF::MarginTwips(c.value, c.measure), c.twips) << c.value;
}

} // namespace

} // namespace tavix::exporter::test
