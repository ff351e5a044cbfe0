// The RTF and PDF exporters over recorded sheets driven through the export
// contract: the RTF tables, row definition and escapes read back by unrtf;
// the PDF object numbering, cross-reference, page-tree nodes, coordinates
// across pages, fonts, pictures (plain and compressed) and hostile texts
// checked by qpdf, pdfinfo, pdftotext and pdfimages; failing writes.
#include "DocTestSupport.h"
#include "report/PdfExport.h"
#include "report/RtfExport.h"

#include "platform/sys/Exception.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace tavix::report {
namespace {

using testing::FileBytes;
using testing::GridSheet;
using testing::RunExport;
using testing::TGrid;
using testing::Tool;

// Each test gets its own fixture, so files with the same short name in two tests do not meet.
// QTemporaryDir removes the folder with the fixture. Two tests list the folder's files, so a
// helper that leaves an extra file behind in it makes them fail.
class ReportDocexportRtfPdf : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir_;
};

// A fixed clock keeps the creation time in the output predictable. The single-digit month, day and
// minute show that numbers are written without leading zeros: \mo5, \dy3 and \min7.
const QDateTime kWhen(QDate(2024, 5, 3), QTime(14, 7));

// Exports to RTF and hands back the file's content. Reading it as Latin-1 turns one byte into one
// character, so the escapes and byte values can be compared exactly as they were written.
QString Rtf(const QString& path, const std::vector<std::vector<emf::TMetafile>>& pages,
            const TKVProperty& properties = {}, QDateTime when = kWhen) {
    auto exporter = std::make_unique<TKVRExportToRTF>();
    // The time is captured by value because the exporter, and this function with it, is moved into
    // RunExport.
    exporter->Now = [when] { return when; };
    exporter->SetProperties(properties);
    RunExport(std::move(exporter), pages, path.toStdString(), false);
    return QString::fromLatin1(FileBytes(path));
}

TEST_F(ReportDocexportRtfPdf, RtfTablesRowDefinitionAndRows) {
    const QString rtf = Rtf(Path("t.rtf"), {{GridSheet({{"a", "b"}, {"c", "d"}})}});
    EXPECT_TRUE(rtf.startsWith(QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\uc1\r\n{\\fonttbl{\\f0 Liberation Sans}}\r\n"
                                              "{\\colortbl;\\red0\\green0\\blue0;}\r\n{\\*\\generator KVReport Designer;}")))
        << rtf.toStdString();
    EXPECT_TRUE(rtf.contains(QStringLiteral("{\\info{\\operator Vorlane Metafile export 1.95}"
                                            "{\\*\\company Vorlane Software}{\\creatim\\yr2024\\mo5\\dy3\\hr14\\min7}}")));
    // One row definition serves both rows: \trowd is counted once and the row end twice.
    EXPECT_EQ(rtf.count(QStringLiteral("\\trowd")), 1);
    EXPECT_EQ(rtf.count(QStringLiteral("\\row\r\n")), 2);
    // Each \cellx is a right edge: the second column's left (159 px), then the output's width (600 px).
    const QRegularExpression cellx(QStringLiteral("\\\\cellx(\\d+)"));
    QStringList edges;
    for (auto it = cellx.globalMatch(rtf); it.hasNext();)
        edges << it.next().captured(1);
    // The edges are in twips at 14.4 to the pixel: 159 x 14.4 = 2289.6, rounded to 2290, and 600 x
    // 14.4 = 8640.
    EXPECT_EQ(edges, (QStringList{"2290", "8640"}));
    // \fs counts half points, so fs20 is a 10 point font. \cf1 is the first colour after the empty
    // default entry that opens the colour table.
    EXPECT_TRUE(rtf.contains(QStringLiteral("\\pard\\intbl\\li30\\ri30{\\f0\\fs20\\cf1 a}\\cell ")));
    EXPECT_TRUE(rtf.endsWith(QStringLiteral("\\pard\\par}")));
    const QString text = Tool(QStringLiteral("unrtf"), {QStringLiteral("--text"), Path("t.rtf")});
    // The pattern accepts whatever white space the reader puts between cells and rows. What it
    // fixes is the order of the texts: along the first row, then along the second.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("a\\s+b\\s+c\\s+d")))) << text.toStdString();
    // Nothing else is left in the folder: the body never went to a file of its own.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("t.rtf")});
    // Two rows of three.
    Rtf(Path("g.rtf"), {{GridSheet({{"a", "b", "c"}, {"d", "e", "f"}})}});
    EXPECT_TRUE(Tool(QStringLiteral("unrtf"), {QStringLiteral("--text"), Path("g.rtf")})
                    .contains(QRegularExpression(QStringLiteral("a\\s+b\\s+c\\s+d\\s+e\\s+f"))));
    // At midnight the time of day is left out; no title, no header.
    const QString midnight = Rtf(Path("m.rtf"), {{GridSheet({{"a"}})}}, {}, QDateTime(QDate(2024, 12, 31), QTime(0, 0)));
    // The two closing braces directly after the day end the time group and the info group, which
    // shows that no \hr or \min follows.
    EXPECT_TRUE(midnight.contains(QStringLiteral("{\\creatim\\yr2024\\mo12\\dy31}}")));
    EXPECT_FALSE(midnight.contains(QStringLiteral("\\header")));
}

// White text gets no \cf and no entry in the colour table. It is drawn first here, so if it took
// an entry, red would become \cf2 and the checks below would fail.
TEST_F(ReportDocexportRtfPdf, RtfColoursAndWhiteText) {
    const emf::TMetafile sheet = testing::DrawnSheet([](emf::TMetafileCanvas& c) {
        c.Font.Color = ui::clWhite;
        c.TextOut(10, 10, QStringLiteral("white"));
        c.Font.Color = ui::clRed;
        c.Font.Weight = 700;
        c.Font.Italic = true;
        c.TextOut(200, 10, QStringLiteral("red"));
    });
    const QString rtf = Rtf(Path("c.rtf"), {{sheet}});
    EXPECT_TRUE(rtf.contains(QStringLiteral("{\\f0\\fs20 white}"))) << rtf.toStdString();
    EXPECT_TRUE(rtf.contains(QStringLiteral("{\\f0\\fs20\\i\\b\\cf1 red}")));
    // The closing brace directly after red's entry shows that the table holds this one colour.
    EXPECT_TRUE(rtf.contains(QStringLiteral("{\\colortbl;\\red255\\green0\\blue0;}\r\n")));
}

// The texts hit the syntax of both formats: backslash and parentheses for PDF strings, backslash
// and braces for RTF. "Grüße" fits code page 1252 and "Привет" does not, so the two take different
// escapes.
const QStringList kHostile = {"(a)\\b", "{x}", "<&>\"'", ";", "A\r\nB", "=1+1", "Grüße", "Привет"};

// Lays the texts out four to a row: indexes 0 to 3 go to row 0 and 4 to 7 to row 1. The grid has
// two rows, so a ninth text would index past its end.
emf::TMetafile HostileSheet() {
    TGrid grid(2);
    for (int i = 0; i < kHostile.size(); ++i)
        grid[std::size_t(i / 4)].push_back(kHostile[i]);
    return GridSheet(grid);
}

// The properties are given in the order author, title, subject, keywords. Both filled ones carry
// RTF syntax, which would close a group or start a control word if it were copied unescaped.
TEST_F(ReportDocexportRtfPdf, RtfEscapesHostileTextsAndProperties) {
    const QString rtf = Rtf(Path("h.rtf"), {{HostileSheet()}},
                            {QStringLiteral("Ann {x}\\par"), QStringLiteral("T}itle\\"), {}, {}, {}});
    // The patterns run from the space that ends the last control word to the brace that closes the
    // group, so they match the whole cell text and not a part of it.
    EXPECT_TRUE(rtf.contains(QStringLiteral(" (a)\\\\b}")));
    EXPECT_TRUE(rtf.contains(QStringLiteral(" \\{x\\}}")));
    // In code page 1252 ü is byte FC and ß is byte DF.
    EXPECT_TRUE(rtf.contains(QStringLiteral(" Gr\\'fc\\'dfe}")));
    EXPECT_TRUE(rtf.contains(QStringLiteral(" \\u1055?\\u1088?\\u1080?\\u1074?\\u1077?\\u1090?}")));
    // The backslash of "\par" is doubled, so the word stays part of the author's name and does not
    // become a paragraph mark.
    EXPECT_TRUE(rtf.contains(QStringLiteral("{\\author Ann \\{x\\}\\\\par}")));
    // The title is also printed as the page header, so it needs the same escaping there. The RTF
    // test above checks that an empty title gives no header group.
    EXPECT_TRUE(rtf.contains(QStringLiteral("{\\header \\pard\\plain {T\\}itle\\\\ \\par }}")));
    // unrtf's text output is Latin-1 with "?" for other characters; its
    // HTML output keeps those as character references.
    const auto text = emf::testing::RunOracle(QStringLiteral("unrtf"), {QStringLiteral("--text"), Path("h.rtf")});
    ASSERT_EQ(text.ExitCode, 0);
    const QString latin1 = QString::fromLatin1(text.Out);
    for (const QString& t : {QStringLiteral("(a)\\b"), QStringLiteral("{x}"), QStringLiteral("<&>\"'"),
                             QStringLiteral("=1+1"), QStringLiteral("Grüße")})
        EXPECT_TRUE(latin1.contains(t)) << t.toStdString() << "\n" << latin1.toStdString();
    // The tags are stripped before the references are resolved; the other way round, the text
    // "<&>" would itself look like a tag and be removed. check=True makes Python fail when unrtf
    // does, and the Python helper reports that. The list around the string gives QJsonDocument an
    // array as its root.
    const QJsonDocument html = testing::Python(
        QStringLiteral("import sys,json,subprocess,html,re\n"
                       "out=subprocess.run(['unrtf','--html',sys.argv[1]],capture_output=True,check=True).stdout.decode('latin-1')\n"
                       "print(json.dumps([html.unescape(re.sub('<[^>]*>','',out))]))"),
        Path("h.rtf"));
    EXPECT_TRUE(html.array().at(0).toString().contains(QStringLiteral("Привет"))) << html.toJson().toStdString();
}

TEST_F(ReportDocexportRtfPdf, RtfPicturesAsHexadecimalBitmaps) {
    const emf::TMetafile sheet = testing::DrawnSheet([](emf::TMetafileCanvas& c) {
        c.TextOut(10, 10, QStringLiteral("x"));
        QImage picture(2, 2, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        // The target is 2 by 2 pixels like the picture, so no scaling changes the bytes compared
        // below.
        c.StretchDraw({200, 10, 202, 12}, picture);
    });
    const QString rtf = Rtf(Path("p.rtf"), {{sheet}});
    // A 40-byte header, 2 x 2 pixels, rows of 6 bytes padded to 8.
    const QRegularExpressionMatch pict =
        QRegularExpression(QStringLiteral("\\{\\\\pict\\\\dibitmap ([0-9a-f]+) \\}")).match(rtf);
    ASSERT_TRUE(pict.hasMatch()) << rtf.toStdString();
    // The header's fields are little-endian: 28000000 is its size of 40, then come width 2, height
    // 2, one plane (0100) and 24 bits a pixel (1800).
    EXPECT_TRUE(pict.captured(1).startsWith(QStringLiteral("28000000020000000200000001001800")));
    // Two digits for a byte: 40 bytes of header and two rows of 8 make 56 bytes, or 112 digits.
    EXPECT_EQ(pict.captured(1).size(), 2 * (40 + 16));
    // Pixels are stored as blue, green, red, so pure blue reads ff0000.
    EXPECT_TRUE(pict.captured(1).endsWith(QStringLiteral("ff0000ff00000000")));  // blue, blue, padding
}

// ---- PDF ----

struct TPdf {
    // The whole file is kept beside the objects because the cross-reference offsets are counted
    // from its first byte.
    QByteArray Bytes;
    // Object number to the text of the object.
    std::map<int, QByteArray> Objects;
};

// Cuts the file into objects by searching for "N 0 obj" at a line start and the next "endobj",
// without using the cross-reference, so that the table can be checked against the result. If a
// number occurs twice, the later object replaces the earlier one.
TPdf ReadPdf(const QString& path) {
    TPdf pdf{FileBytes(path), {}};
    const QRegularExpression object(QStringLiteral("(?:^|\\n)(\\d+) 0 obj\\r\\n"));
    // Latin-1 keeps one character for a byte, so positions found in the text are valid offsets
    // into Bytes, even across binary streams.
    const QString text = QString::fromLatin1(pdf.Bytes);
    for (auto it = object.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const int start = int(m.capturedEnd());
        const int end = int(text.indexOf(QStringLiteral("endobj"), start));
        pdf.Objects[m.captured(1).toInt()] = pdf.Bytes.mid(start, end - start);
    }
    return pdf;
}

// Without an exit code pointer, Tool expects zero. qpdf also returns a nonzero code for mere
// warnings, so a file it had to repair fails here too.
void CheckPdf(const QString& path) {
    Tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
}

// Returns the value that pdfinfo prints after the key, or a null string if there is no such line.
// The key goes into the pattern unescaped, so it must be plain letters.
QString PdfInfo(const QString& path, const char* key) {
    const QString info = Tool(QStringLiteral("pdfinfo"), {path});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^%1:\\s*(.*)$").arg(QLatin1String(key)), QRegularExpression::MultilineOption)
            .match(info);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// Writes the PDF and returns its path, so that a call can stand where a path is wanted. The
// default is no compression, which leaves page contents readable to tests that compare them as
// text.
QString Pdf(const QString& path, const std::vector<std::vector<emf::TMetafile>>& pages,
            TKVRECompression compression = TKVRECompression::seNone,
            TKVRECompressionMethod method = TKVRECompressionMethod::cmNormal, const TKVProperty& properties = {}) {
    auto exporter = std::make_unique<TKVRExportToPDF>();
    exporter->Compression = compression;
    exporter->CompressionMethod = method;
    exporter->Now = [] { return kWhen; };
    exporter->SetProperties(properties);
    RunExport(std::move(exporter), pages, path.toStdString(), false);
    return path;
}

TEST_F(ReportDocexportRtfPdf, OneSheetPdfObjectsAndCrossReference) {
    const QString path = Pdf(Path("one.pdf"), {{GridSheet({{"a", "b", "c"}, {"d", "e", "f"}})}});
    CheckPdf(path);
    EXPECT_EQ(PdfInfo(path, "Pages"), QStringLiteral("1"));
    EXPECT_EQ(PdfInfo(path, "Producer"), QStringLiteral("Vorlane KVReport"));
    const TPdf pdf = ReadPdf(path);
    EXPECT_TRUE(pdf.Bytes.startsWith("%PDF-1.2\r\n1 0 obj\r\n<< /Type /Catalog \r\n/Pages 3 0 R >> \r\nendobj\r\n"));
    // The checks below rely on this numbering: 3 is the root of the page tree, 4 its node, 5 the
    // page, 6 the contents, 7 their length, 8 the procedure sets, 9 the resources and 10 the font.
    ASSERT_EQ(pdf.Objects.size(), 10u);  // 1..9 and the one font
    EXPECT_TRUE(pdf.Objects.at(4).contains("/Type /Pages"));
    EXPECT_TRUE(pdf.Objects.at(4).contains("/Kids [ 5 0 R  ]"));
    EXPECT_TRUE(pdf.Objects.at(5).contains("/Type /Page"));
    // The 600 by 400 sheet (96 units to the inch) in points.
    EXPECT_TRUE(pdf.Objects.at(5).contains("/MediaBox [0 0 450.00 300.00]"));
    EXPECT_TRUE(pdf.Objects.at(5).contains("/Resources 9 0 R \r\n/Contents 6 0 R >> "));
    // The matrix scales by 72/96 = 0.75, from the sheet's units to points. The length is a
    // reference to object 7, not a number.
    EXPECT_TRUE(pdf.Objects.at(6).contains("<< /Length 7 0 R >> \r\nstream\r\n0.75 0 0 0.75 0 0 cm\r\nBT\r\n"));
    EXPECT_TRUE(pdf.Objects.at(8).startsWith("[ /PDF /Text ] "));
    EXPECT_TRUE(pdf.Objects.at(9).contains("/Font << /F1 10 0 R >>"));
    // The sheet's Liberation Sans shares Helvetica's widths.
    EXPECT_TRUE(pdf.Objects.at(10).contains("/BaseFont /Helvetica "));
    EXPECT_TRUE(pdf.Objects.at(10).contains("/Encoding /WinAnsiEncoding"));
    // The stream's length object counts the content up to the line end before "endstream".
    const QByteArray contents = pdf.Objects.at(6);
    // The 8 skips "stream" and its line end (6 + 2 bytes), so from is the first content byte.
    const int from = int(contents.indexOf("stream\r\n")) + 8, to = int(contents.indexOf("endstream"));
    // The one byte taken off is the line feed before "endstream", which is not part of the
    // content.
    EXPECT_EQ(pdf.Objects.at(7).trimmed().toInt(), to - from - 1);
    // The cross-reference: 20 bytes a line, each offset at its object.
    const int xref = int(pdf.Bytes.lastIndexOf("\r\nxref\r\n")) + 2;
    ASSERT_GT(xref, 0);
    // Eleven entries: the ten objects and the free entry 0 that heads the list.
    EXPECT_TRUE(pdf.Bytes.mid(xref).startsWith("xref\r\n0 11\r\n0000000000 65535 f\r\n"));
    // Skips "xref" and "0 11", 6 bytes each with their line ends, to reach entry 0. The second 6
    // holds as long as the count has two digits.
    const int entries = xref + 6 + 6;
    for (int n = 1; n <= 10; ++n) {
        const QByteArray line = pdf.Bytes.mid(entries + 20 * n, 20);
        ASSERT_TRUE(line.endsWith(" 00000 n\r\n")) << line.toStdString();
        // The first ten digits of an entry are a byte offset, and the object with that number must
        // begin exactly there.
        EXPECT_TRUE(pdf.Bytes.mid(line.left(10).toInt()).startsWith(QByteArray::number(n) + " 0 obj\r\n")) << n;
    }
    EXPECT_TRUE(pdf.Bytes.endsWith("startxref\r\n" + QByteArray::number(xref) + "\r\n%%EOF\r\n"));
    const QString text = Tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("a\\s+b\\s+c\\s*\\n\\s*d\\s+e\\s+f"))))
        << text.toStdString();
}

// A node of the page tree takes ten pages, so the eleventh opens a second node: 10 + 1 under the
// root's count of 11.
TEST_F(ReportDocexportRtfPdf, ElevenPagesMakeTwoNodesAndTextsKeepTheirPlace) {
    std::vector<std::vector<emf::TMetafile>> pages;
    for (int p = 0; p < 11; ++p)
        pages.push_back({GridSheet({{QStringLiteral("Page%1").arg(p + 1)}})});
    const QString path = Pdf(Path("eleven.pdf"), pages);
    CheckPdf(path);
    EXPECT_EQ(PdfInfo(path, "Pages"), QStringLiteral("11"));
    const TPdf pdf = ReadPdf(path);
    const QByteArray root = pdf.Objects.at(3);
    EXPECT_TRUE(root.contains("/Count 11 >> ")) << root.toStdString();
    const QRegularExpressionMatch kids =
        QRegularExpression(QStringLiteral("/Kids \\[ (\\d+) 0 R (\\d+) 0 R  \\]")).match(QString::fromLatin1(root));
    ASSERT_TRUE(kids.hasMatch()) << root.toStdString();
    // The nodes are reached through the root's Kids, so their numbers are not fixed here. The
    // space after the count matters: without it, "/Count 1" would also match "/Count 10".
    EXPECT_TRUE(pdf.Objects.at(kids.captured(1).toInt()).contains("/Count 10 "));
    EXPECT_TRUE(pdf.Objects.at(kids.captured(2).toInt()).contains("/Count 1 "));
    EXPECT_TRUE(pdf.Objects.at(kids.captured(2).toInt()).contains("/Parent 3 0 R"));
    // The same place on every sheet gives the same coordinates on every page.
    const QString bbox = Tool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    const QRegularExpression word(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\"[^>]*>(Page\\d+)</word>"));
    QStringList places, texts;
    for (auto it = word.globalMatch(bbox); it.hasNext();) {
        const auto m = it.next();
        places << m.captured(1) + QLatin1Char(',') + m.captured(2);
        texts << m.captured(3);
    }
    // Stops the test when no word was found, since places.first() below needs a filled list. Both
    // lists grow together.
    ASSERT_EQ(texts.size(), 11) << bbox.toStdString();
    EXPECT_EQ(texts.first(), QStringLiteral("Page1"));
    EXPECT_EQ(texts.last(), QStringLiteral("Page11"));
    // Positions are compared as printed. An offset that carried over from one page to the next
    // would make the later places differ from the first.
    EXPECT_EQ(places.count(places.first()), 11) << places.join(QLatin1Char(' ')).toStdString();
}

// Boldness comes from the flag and not from the name, so "Arial Black" without it is plain
// Helvetica. A name that matches no family falls back to Times-Roman and loses its boldness, as
// Verdana does.
TEST_F(ReportDocexportRtfPdf, FontMapping) {
    const struct {
        const char* Name;
        bool Bold;
        const char* Base;
    } cases[] = {
        {"Arial", false, "Helvetica"},          {"Arial Black", false, "Helvetica"},
        {"Arial", true, "Helvetica-Bold"},      {"Courier New", true, "Courier-Bold"},
        {"Courier New", false, "Courier"},      {"Times New Roman", true, "Times-Bold"},
        {"Verdana", true, "Times-Roman"},       {"Courier Times", false, "Times-Roman"},  // the later match wins
    };
    for (const auto& c : cases)
        EXPECT_EQ(PdfBaseFont(QString::fromLatin1(c.Name), c.Bold), c.Base) << c.Name;
}

TEST_F(ReportDocexportRtfPdf, PdfHostileTextsAndProperties) {
    // The second round overwrites the same file. Both rounds must read back alike, whether or not
    // the streams are compressed.
    for (const TKVRECompression compression : {TKVRECompression::seNone, TKVRECompression::seFlate}) {
        SCOPED_TRACE(int(compression));
        const QString path = Pdf(Path("h.pdf"), {{HostileSheet()}}, compression, TKVRECompressionMethod::cmNormal,
                                 {QStringLiteral("Ann (x"), QStringLiteral("T)i\\tle"), QStringLiteral("S(u)b"),
                                  QStringLiteral("k)w"), {}});
        CheckPdf(path);
        // Unescaped, the ")" would end the PDF string early, and "\t" would be read as a tab.
        // pdfinfo prints the decoded value, so equality covers the way there and back.
        EXPECT_EQ(PdfInfo(path, "Title"), QStringLiteral("T)i\\tle"));
        EXPECT_EQ(PdfInfo(path, "Author"), QStringLiteral("Ann (x"));
        EXPECT_EQ(PdfInfo(path, "Subject"), QStringLiteral("S(u)b"));
        EXPECT_EQ(PdfInfo(path, "Keywords"), QStringLiteral("k)w"));
        const QString text = Tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        // The last text has no place in the WinAnsi encoding, yet it must still be extracted as
        // Cyrillic.
        for (const QString& t : {QStringLiteral("(a)\\b"), QStringLiteral("{x}"), QStringLiteral("<&>\"'"),
                                 QStringLiteral("=1+1"), QStringLiteral("Grüße"), QStringLiteral("Привет")})
            EXPECT_TRUE(text.contains(t)) << t.toStdString() << "\n" << text.toStdString();
    }
}

TEST_F(ReportDocexportRtfPdf, PdfPicturesPlainAndCompressed) {
    const emf::TMetafile sheet = testing::DrawnSheet([](emf::TMetafileCanvas& c) {
        c.TextOut(10, 10, QStringLiteral("Logo"));
        QImage picture(4, 3, QImage::Format_RGB32);
        picture.fill(QColor(0x12, 0x34, 0x56));
        // A picture of 4 by 3 pixels is stretched to 30 by 30, so the size found in the file tells
        // which of the two was stored.
        c.StretchDraw({200, 10, 230, 40}, picture);
    });
    const std::pair<TKVRECompression, TKVRECompressionMethod> modes[] = {
        {TKVRECompression::seNone, TKVRECompressionMethod::cmNormal},
        {TKVRECompression::seFlate, TKVRECompressionMethod::cmFastest},
        {TKVRECompression::seFlate, TKVRECompressionMethod::cmNormal},
        {TKVRECompression::seFlate, TKVRECompressionMethod::cmMaxCompress},
    };
    for (const auto& [compression, method] : modes) {
        // One number names both settings in a failure: the compression times ten plus the method.
        SCOPED_TRACE(int(compression) * 10 + int(method));
        const QString path = Pdf(Path("pic.pdf"), {{sheet}}, compression, method);
        CheckPdf(path);
        const TPdf pdf = ReadPdf(path);
        // A picture adds /ImageC to the procedure sets, which hold /PDF and /Text for a sheet of
        // texts.
        EXPECT_TRUE(pdf.Objects.at(8).startsWith("[ /PDF /Text /ImageC ] "));
        EXPECT_TRUE(pdf.Objects.at(9).contains("/XObject << /Im1 "));
        const QString list = Tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
        // The columns are page 1, image 0, its type, width and height, the colour space, three
        // components and 8 bits for each. The size is the target's 30 by 30, not the source's 4 by
        // 3.
        EXPECT_TRUE(list.contains(QRegularExpression(QStringLiteral("\\n\\s*1\\s+0\\s+image\\s+30\\s+30\\s+rgb\\s+3\\s+8"))))
            << list.toStdString();
        // qpdf decodes the picture's stream: every pixel the recorded colour.
        int image = 0;
        for (const auto& [number, body] : pdf.Objects)
            if (body.contains("/Subtype /Image"))
                image = number;
        ASSERT_GT(image, 0);
        // qpdf undoes the filters, so one comparison serves both the hexadecimal and the deflated
        // stream. The output is raw bytes, which Tool would decode as text.
        const auto decoded = emf::testing::RunOracle(
            QStringLiteral("qpdf"), {QStringLiteral("--show-object=%1").arg(image), QStringLiteral("--filtered-stream-data"), path});
        ASSERT_EQ(decoded.ExitCode, 0) << decoded.Err.toStdString();
        // The expected data is 30 x 30 pixels of 3 bytes, 2700 in all.
        EXPECT_EQ(decoded.Out, QByteArray("\x12\x34\x56", 3).repeated(30 * 30));
        // Without compression the picture still passes through a filter that writes it as
        // hexadecimal text.
        EXPECT_TRUE(pdf.Objects.at(image).contains(compression == TKVRECompression::seFlate ? "/Filter /FlateDecode "
                                                                                            : "/Filter /ASCIIHexDecode "));
    }
}

TEST_F(ReportDocexportRtfPdf, AReadOnlyFolderRaisesAndTheExporterIsFreed) {
    for (const bool pdf : {false, true}) {
        SCOPED_TRACE(pdf ? "PDF" : "RTF");
        // Declared before the exporter, so the flag outlives it and the destructor writes to a
        // living variable.
        bool freed = false;
        struct TRtf : TKVRExportToRTF {
            bool* Freed;
            ~TRtf() override { *Freed = true; }
        };
        struct TPdfExport : TKVRExportToPDF {
            bool* Freed;
            ~TPdfExport() override { *Freed = true; }
        };
        // The pointer is of the base type, so the flag is set through the virtual destructor.
        // Freed has to be filled in before the move, since RunExport then owns the object.
        std::unique_ptr<TKVRExport> exporter;
        if (pdf) {
            auto e = std::make_unique<TPdfExport>();
            e->Freed = &freed;
            exporter = std::move(e);
        } else {
            auto e = std::make_unique<TRtf>();
            e->Freed = &freed;
            exporter = std::move(e);
        }
        // New files cannot be made under /proc, not even by root, so the write fails whatever user
        // runs the tests.
        EXPECT_THROW(RunExport(std::move(exporter), {{GridSheet({{"a"}})}}, pdf ? "/proc/tavix.pdf" : "/proc/tavix.rtf",
                               false),
                     sys::Exception);
        EXPECT_TRUE(freed);
    }
    // No temporary body file is left beside a failed RTF either.
    const QString missing = Path("gone/out.rtf");
    // The folder "gone" is not created, so opening the file fails. The listing afterwards shows
    // that nothing was left in the fixture's folder instead.
    EXPECT_THROW(Rtf(missing, {{GridSheet({{"a"}})}}), sys::Exception);
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace tavix::report
