// The HTML, XML, BIFF, WK1 and WQ1 exporters over recorded sheets driven
// through the export contract, read back by independent readers: the grid
// in every format, empty cells, font markup, label cuts and record bytes,
// hostile texts, code pages, a sheet set without texts, per-cell alignment,
// pictures beside the page, grid limits and failing writes.
#include "DocTestSupport.h"
#include "report/MarkupExport.h"
#include "report/WorksheetExport.h"

#include "platform/sys/Exception.h"
#include "report/emf/EmfFormat.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

namespace tavix::report {
namespace {

using testing::FileBytes;
using testing::GridSheet;
using testing::Python;
using testing::RunExport;
using testing::TGrid;
using testing::Tool;

// Supplies the temporary folder and the common export step. Exported files stay in the folder
// until the test ends, so a test can write a file once and read it again later by its name.
class ReportDocexportTables : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    // One sheet exported to one file; returns its path.
    template <class T>
    QString Export(const emf::TMetafile& sheet, const char* name, int codePage = 1252) {
        auto exporter = std::make_unique<T>();
        // The code page is set before the run and governs both the bytes and the charset that
        // markup files declare. Only the code page test passes another than 1252.
        exporter->CodePage = codePage;
        const QString path = Path(name);
        RunExport(std::move(exporter), {{sheet}}, path.toStdString(), false);
        return path;
    }
    QTemporaryDir dir_;
};

// Builds a row of the expected JSON, so that a whole grid can be compared with what the HTML
// reader prints.
QJsonArray Strings(const QStringList& texts) {
    QJsonArray array;
    for (const QString& t : texts)
        array.append(t);
    return array;
}

// The BIFF BLANK records: row, column and the alignment code.
const char* kBiffBlanks = R"(
import sys, json, struct
d=open(sys.argv[1],'rb').read(); i=0; out=[]
while i+4<=len(d):
    t,n=struct.unpack_from('<HH',d,i)
    if t==1: r,c,a,b,al=struct.unpack_from('<HHBBB',d,i+4); out.append([r,c,al])
    i+=4+n
print(json.dumps(out))
)";

// The six letters differ, so a swapped row or column shows in the comparison. The failing-write
// tests also use it as a plain, non-empty grid.
const TGrid kTwoByThree = {{"a", "b", "c"}, {"d", "e", "f"}};

// One sheet goes through the five exporters, and readers that share no code with them must find
// the same grid. An error in one format therefore shows apart from an error in recognising the
// grid.
TEST_F(ReportDocexportTables, TwoRowsOfThreeInEveryFormat) {
    const emf::TMetafile sheet = GridSheet(kTwoByThree);
    // HTML
    const QJsonArray html = Python(QString::fromLatin1(testing::kHtmlRows), Export<TKVRExportToHTML>(sheet, "g.html")).array();
    EXPECT_EQ(html, (QJsonArray{Strings({"a", "b", "c"}), Strings({"d", "e", "f"})}));
    // XML: the first text of a row is Column1.
    const QString xml = Export<TKVRExportToXML>(sheet, "g.xml");
    Tool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), xml});
    const QJsonArray records = Python(QString::fromLatin1(testing::kXmlRows), xml).array();
    ASSERT_EQ(records.size(), 2);
    // The reader gives a row as the attributes of its ROW element, so the cells are compared by
    // name and not by position.
    EXPECT_EQ(records[0].toObject(),
              (QJsonObject{{"Column1", "a"}, {"Column2", "b"}, {"Column3", "c"}}));
    EXPECT_EQ(records[1].toObject(),
              (QJsonObject{{"Column1", "d"}, {"Column2", "e"}, {"Column3", "f"}}));
    // BIFF: column A first; labels are texts.
    const QJsonObject xls = Python(QString::fromLatin1(testing::kXlsRows), Export<TKVRExportToExcel>(sheet, "g.xls")).object();
    const QJsonArray rows = xls[QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), 2);
    // A cell is the pair of xlrd's type and its value; type 1 is text.
    EXPECT_EQ(rows[0].toArray(), (QJsonArray{QJsonArray{1, "a"}, QJsonArray{1, "b"}, QJsonArray{1, "c"}}));
    EXPECT_EQ(rows[1].toArray(), (QJsonArray{QJsonArray{1, "d"}, QJsonArray{1, "e"}, QJsonArray{1, "f"}}));
    // WK1 through ssconvert.
    const QString wk1 = Export<TKVRExportToLotus>(sheet, "g.wk1"), csv = Path("g.csv");
    // ssconvert chooses the output format from the .csv ending.
    Tool(QStringLiteral("ssconvert"), {wk1, csv});
    EXPECT_EQ(QString::fromLatin1(FileBytes(csv)).trimmed().remove(QLatin1Char('\r')), QStringLiteral("a,b,c\nd,e,f"));
    // WK1 and WQ1 records walked.
    for (const bool quattro : {false, true}) {
        SCOPED_TRACE(quattro ? "WQ1" : "WK1");
        // The WK1 file written for ssconvert is walked again here; only the WQ1 file is still to
        // be made.
        const QString file = quattro ? Export<TKVRExportToQuattroPro>(sheet, "g.wq1") : wk1;
        const QJsonObject walk = Python(QString::fromLatin1(testing::kWorksheetRecords), file).object();
        EXPECT_EQ(walk[QStringLiteral("bof")].toInt(), quattro ? 0x5120 : 0x0404);
        // First column, first row, last column, last row, counted from 0 and inclusive: three
        // columns and two rows end at 2 and 1.
        EXPECT_EQ(walk[QStringLiteral("range")].toArray(), (QJsonArray{0, 0, 2, 1}));
        // Nothing may follow the end record at which the walk stops.
        EXPECT_EQ(walk[QStringLiteral("rest")].toInt(), 0);
        QStringList texts;
        for (const QJsonValue& l : walk[QStringLiteral("labels")].toArray()) {
            const QJsonObject label = l.toObject();
            texts << QStringLiteral("%1,%2:%3").arg(label[QStringLiteral("col")].toInt())
                         .arg(label[QStringLiteral("row")].toInt())
                         .arg(label[QStringLiteral("text")].toString());
        }
        // Column comes before row in these strings. The list is compared in file order, so the
        // labels must also be written row by row.
        EXPECT_EQ(texts, (QStringList{"0,0:a", "1,0:b", "2,0:c", "0,1:d", "1,1:e", "2,1:f"}));
    }
}

// The second row has a text in the middle column only. An exporter that numbered texts within
// their row, and not by the sheet's columns, would move "e" to the first column.
TEST_F(ReportDocexportTables, AnEmptyFirstCell) {
    const emf::TMetafile sheet = GridSheet({{"a", "b", "c"}, {"", "e", ""}});
    const QByteArray html = FileBytes(Export<TKVRExportToHTML>(sheet, "e.html"));
    // An empty cell is still written, with a space entity in it, which keeps the cells after it
    // under their own columns.
    EXPECT_TRUE(html.contains("  <TR>\r\n    <TD>&nbsp</TD>\r\n    <TD")) << html.toStdString();
    const QJsonArray records = Python(QString::fromLatin1(testing::kXmlRows), Export<TKVRExportToXML>(sheet, "e.xml")).array();
    ASSERT_EQ(records.size(), 2);
    // In XML an empty cell leaves out its attribute, and "e" keeps the name Column2.
    EXPECT_EQ(records[1].toObject(), (QJsonObject{{"Column2", "e"}}));
    const QJsonObject xls = Python(QString::fromLatin1(testing::kXlsRows), Export<TKVRExportToExcel>(sheet, "e.xls")).object();
    const QJsonArray second = xls[QStringLiteral("rows")].toArray()[1].toArray();
    // xlrd gives type 0 and an empty string for the blank cells on both sides of "e".
    EXPECT_EQ(second, (QJsonArray{QJsonArray{0, ""}, QJsonArray{1, "e"}, QJsonArray{0, ""}}));
    // Reads the file exported a few lines above, so that export has to come first. The blanks lie
    // in row 1, columns 0 and 2, with alignment code 1, which is left.
    EXPECT_EQ(Python(QString::fromLatin1(kBiffBlanks), Path("e.xls")).array(), (QJsonArray{QJsonArray{1, 0, 1},
                                                                                           QJsonArray{1, 2, 1}}));
    const QJsonObject walk = Python(QString::fromLatin1(testing::kWorksheetRecords), Export<TKVRExportToLotus>(sheet, "e.wk1")).object();
    // In the worksheet formats the column stands before the row, the reverse of BIFF: format byte
    // 0x22, columns 0 and 2, row 1.
    EXPECT_EQ(walk[QStringLiteral("blanks")].toArray(), (QJsonArray{QJsonArray{0x22, 0, 1}, QJsonArray{0x22, 2, 1}}));
}

TEST_F(ReportDocexportTables, HtmlFontMarkupAndHead) {
    const emf::TMetafile sheet = testing::DrawnSheet([](emf::TMetafileCanvas& c) {
        c.Font.Name = QStringLiteral("Arial");
        // A negative height is the character height in pixels: 13 x 72 / 96 = 9.75, rounded to 10
        // points. The 11 further down gives 8.25, so 8 points.
        c.Font.Height = -13;  // 10 points
        c.Font.Weight = 700;
        c.Font.Color = ui::clRed;
        c.TextOut(10, 10, QStringLiteral("Bold"));
        // Resets the font; otherwise bold and red would carry over into the next texts.
        c.Font = {};
        c.Font.Name = QStringLiteral("MS Sans Serif");
        c.Font.Height = -11;  // 8 points
        c.TextOut(200, 10, QStringLiteral("Plain"));
        c.Font.Height = -13;  // 10 points: no size
        c.TextOut(400, 10, QStringLiteral("Ten"));
    });
    // The exporter is made by hand because the fixture's Export sets no properties.
    auto exporter = std::make_unique<TKVRExportToHTML>();
    exporter->SetProperties({QStringLiteral("Ann <a&b>"), QStringLiteral("T\"itle</title>"), {},
                             QStringLiteral("k'w"), {}});
    const QString path = Path("f.html");
    RunExport(std::move(exporter), {{sheet}}, path.toStdString(), false);
    const QString html = QString::fromLatin1(FileBytes(path));
    // The two spaces before the colour stand around the place of the size, which is left out at 10
    // points.
    EXPECT_TRUE(html.contains(QStringLiteral("<TD><font face=\"Arial\"  color=\"#FF0000\"><b>Bold</b></font></TD>")))
        << html.toStdString();
    // MS Sans Serif gets no face and black no colour, so the size is the one attribute left. The
    // next check drops that as well, and an empty font tag remains.
    EXPECT_TRUE(html.contains(QStringLiteral("<TD><font size=2>Plain</font></TD>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<TD><font >Ten</font></TD>"))) << html.toStdString();
    EXPECT_TRUE(html.startsWith(QStringLiteral("<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\"\r\n"
                                               "content=\"text/html; charset=windows-1252\">\r\n")));
    // Properties are escaped: the head stays markup.
    EXPECT_TRUE(html.contains(QStringLiteral("<meta name=\"AUTHOR\" content=\"Ann &lt;a&amp;b&gt;\">\r\n")));
    // The title contains the very tag that would end the element; escaped, it stays text.
    EXPECT_TRUE(html.contains(QStringLiteral("<title>T&quot;itle&lt;/title&gt;</title>\r\n")));
    EXPECT_TRUE(html.contains(QStringLiteral("<body bgcolor=\"#FFFFFF\">\r\n<table border=1>\r\n")));
    EXPECT_TRUE(html.endsWith(QStringLiteral("</table>\r\n</body>\r\n</html>\r\n")));
    // The sizes of the font markup.
    const std::pair<int, int> sizes[] = {{5, 0}, {6, 1}, {7, 1}, {8, 2}, {9, 2}, {10, 0}, {13, 0}, {14, 4},
                                         {17, 4}, {18, 5}, {23, 5}, {24, 6}, {35, 6}, {36, 0}};
    // The pairs lie at the edges of the bands, such as 9 and 10 or 13 and 14, where a wrong
    // comparison would show. The result 0 stands for no size attribute, as with 10 points above,
    // and also covers sizes below 6 and above 35.
    for (const auto& [points, size] : sizes)
        EXPECT_EQ(HtmlFontSize(points), size) << points;
    // Black as a text colour yields an empty string, so ordinary text carries no colour attribute.
    EXPECT_EQ(HtmlColor(ui::clBlack, false), "");
    // A TColor holds blue in its high byte and red in its low one: 0x336699 is red 99, green 66,
    // blue 33, written in HTML order as 996633.
    EXPECT_EQ(HtmlColor(0x00336699, true), "bgcolor=\"#996633\"");
}

TEST_F(ReportDocexportTables, LongLabelsAreCutAndShortOnesHaveTheirBytes) {
    // The step of 3000 puts the second text well to the right of the 300 characters of the first,
    // so it becomes a column of its own.
    const emf::TMetafile sheet = GridSheet({{QString(300, QLatin1Char('x')), "12.5"}}, 3000);
    const QJsonObject xls = Python(QString::fromLatin1(testing::kXlsRows), Export<TKVRExportToExcel>(sheet, "l.xls")).object();
    const QJsonArray row = xls[QStringLiteral("rows")].toArray()[0].toArray();
    // A BIFF label holds at most 255 characters, and the remaining 45 are dropped without an
    // error.
    EXPECT_EQ(row[0].toArray()[1].toString(), QString(255, QLatin1Char('x')));
    EXPECT_EQ(row[1].toArray(), (QJsonArray{1, "12.5"}));  // a number stays a text
    const QJsonArray xml = Python(QString::fromLatin1(testing::kXmlRows), Export<TKVRExportToXML>(sheet, "l.xml")).array();
    EXPECT_EQ(xml[0].toObject()[QStringLiteral("Column1")].toString().size(), 255);
    // Cut before escaping: no entity is split.
    const QString amps = Export<TKVRExportToXML>(GridSheet({{QString(300, QLatin1Char('&'))}}), "amp.xml");
    Tool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), amps});
    // Escaped, an ampersand takes five characters, so a cut made after escaping would leave 51 of
    // them and not 255.
    EXPECT_EQ(Python(QString::fromLatin1(testing::kXmlRows), amps).array()[0].toObject()[QStringLiteral("Column1")],
              QString(255, QLatin1Char('&')));
    for (const bool quattro : {false, true}) {
        SCOPED_TRACE(quattro ? "WQ1" : "WK1");
        const emf::TMetafile abc = GridSheet({{"abc"}});
        const QByteArray bytes = quattro ? FileBytes(Export<TKVRExportToQuattroPro>(abc, "abc.wq1"))
                                         : FileBytes(Export<TKVRExportToLotus>(abc, "abc.wk1"));
        // Quattro Pro's label holds the text's length after the prefix.
        const int length = quattro ? 11 : 10;
        // Finds the label record by its header: type 0x0F and a two-byte length, low byte first.
        // The length of 10 is format 1, column 2, row 2, prefix 1, "abc" 3 and the closing zero 1;
        // Quattro Pro's length byte makes it 11. The sizes are passed explicitly because the
        // literals contain zero bytes.
        const int at = bytes.indexOf(QByteArray("\x0f\x00", 2) + char(length) + QByteArray("\x00", 1));
        ASSERT_GE(at, 0);
        // The 4 skips the record header and the 5 the format, column and row, which leaves the
        // prefix and the text. The literal is split after \x03 because a, b and c are hexadecimal
        // digits and would be read as part of the escape.
        EXPECT_EQ(bytes.mid(at + 4, length).mid(5), quattro ? QByteArray("'\x03" "abc\0", 6) : QByteArray("'abc\0", 5));
        // The format byte is the first of the record's body, and the two formats write different
        // values there.
        EXPECT_EQ(uchar(bytes[at + 4]), quattro ? 0 : 0xF1);
        const QJsonObject walk = Python(QString::fromLatin1(testing::kWorksheetRecords),
                                        Path(quattro ? "abc.wq1" : "abc.wk1")).object();
        EXPECT_EQ(walk[QStringLiteral("labels")].toArray()[0].toObject()[QStringLiteral("length")].toInt(), length);
        // A long label: prefix, (length) and text within 255.
        const QJsonObject longWalk = Python(QString::fromLatin1(testing::kWorksheetRecords),
            quattro ? Export<TKVRExportToQuattroPro>(sheet, "l.wq1") : Export<TKVRExportToLotus>(sheet, "l.wk1")).object();
        // The prefix and text share 255 characters: 1 + 254 in WK1, and 1 + 1 + 253 in WQ1, where
        // the length byte takes one.
        EXPECT_EQ(longWalk[QStringLiteral("labels")].toArray()[0].toObject()[QStringLiteral("text")].toString().size(),
                  quattro ? 253 : 254);
    }
}

// Three alignments stand side by side in one row, with a left cell again under the first. If an
// alignment were kept from the previous cell or taken for the whole row, one of these checks would
// differ.
TEST_F(ReportDocexportTables, EachCellKeepsItsOwnAlignment) {
    const emf::TMetafile sheet = testing::DrawnSheet([](emf::TMetafileCanvas& c) {
        emf::TRect32 left{10, 10, 100, 30}, right{200, 10, 290, 30}, centre{400, 10, 490, 30};
        c.DrawText(QStringLiteral("L"), left, emf::DT_LEFT | emf::DT_SINGLELINE);
        c.DrawText(QStringLiteral("R"), right, emf::DT_RIGHT | emf::DT_SINGLELINE);
        c.DrawText(QStringLiteral("C"), centre, emf::DT_CENTER | emf::DT_SINGLELINE);
        // Comes after the centred cell in reading order, so it shows that the alignment goes back
        // to left.
        emf::TRect32 last{10, 60, 100, 80};
        c.DrawText(QStringLiteral("L2"), last, emf::DT_LEFT | emf::DT_SINGLELINE);
    });
    const QString html = QString::fromLatin1(FileBytes(Export<TKVRExportToHTML>(sheet, "a.html")));
    // Left is the default and writes no align attribute.
    EXPECT_TRUE(html.contains(QRegularExpression(QStringLiteral("<TD><font[^>]*>L</font>"))));
    EXPECT_TRUE(html.contains(QRegularExpression(QStringLiteral("<TD align=\"right\"><font[^>]*>R</font>"))));
    EXPECT_TRUE(html.contains(QRegularExpression(QStringLiteral("<TD align=\"center\"><font[^>]*>C</font>"))));
    // BIFF attribute bytes: 1 left, 3 right, 2 centre.
    const QByteArray xls = FileBytes(Export<TKVRExportToExcel>(sheet, "a.xls"));
    for (const auto& [text, code] : {std::pair{"L", 1}, {"R", 3}, {"C", 2}}) {
        // Searches for the length byte 1 followed by the one-letter text. The byte in front of the
        // length is the last attribute byte, which holds the alignment.
        const int at = xls.indexOf(QByteArray("\x01", 1) + text);
        ASSERT_GE(at, 3) << text;
        EXPECT_EQ(int(xls[at - 1]), code) << text;
    }
    for (const bool quattro : {false, true}) {
        SCOPED_TRACE(quattro ? "WQ1" : "WK1");
        const QJsonObject walk = Python(QString::fromLatin1(testing::kWorksheetRecords),
            quattro ? Export<TKVRExportToQuattroPro>(sheet, "a.wq1") : Export<TKVRExportToLotus>(sheet, "a.wk1")).object();
        QString prefixes;
        for (const QJsonValue& l : walk[QStringLiteral("labels")].toArray())
            prefixes += l.toObject()[QStringLiteral("prefix")].toString();
        // One prefix for a label, row by row: an apostrophe for left, a quotation mark for right,
        // a caret for centre, and the apostrophe again for "L2".
        EXPECT_EQ(prefixes, QStringLiteral("'\"^'"));
    }
}

// Texts a reader must get back as they are (or as the code page has them).
const QStringList kHostile = {"(a)\\b", "{x}", "<&>\"'", ";", "A\r\nB", "=1+1", "Grüße", "Привет"};

// Places the text with index i in row i / 4, column i % 4; the checks below use the same sum to
// find it again. Two rows of four are the limit of this grid.
emf::TMetafile HostileSheet() {
    TGrid grid(2);
    for (int i = 0; i < kHostile.size(); ++i)
        grid[std::size_t(i / 4)].push_back(kHostile[i]);
    return GridSheet(grid);
}

// Markup can name a character that its code page lacks, but an 8-bit label cannot. The eight texts
// therefore go through XML and HTML whole, while the worksheet formats first have to refuse them
// and then accept the seven without Cyrillic.
TEST_F(ReportDocexportTables, HostileTextsReadBackAsTheyAre) {
    const emf::TMetafile sheet = HostileSheet();
    // Markup keeps every character: what 1252 lacks is a character reference.
    const QString xml = Export<TKVRExportToXML>(sheet, "h.xml");
    // Well-formedness is checked first, since a stray "<" or "&" in an attribute would spoil the
    // whole document and not one cell.
    Tool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), xml});
    const QJsonArray records = Python(QString::fromLatin1(testing::kXmlRows), xml).array();
    ASSERT_EQ(records.size(), 2);
    // Index 6, "Grüße", is looked up in record 1 as Column3. Index 4 contains a line break, which
    // an XML parser turns into spaces in an attribute unless it is written as character
    // references.
    for (int i = 0; i < kHostile.size(); ++i)
        EXPECT_EQ(records[i / 4].toObject()[QStringLiteral("Column%1").arg(i % 4 + 1)].toString(), kHostile[i]) << i;
    EXPECT_TRUE(FileBytes(xml).startsWith("<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"yes\"?>"
                                          "<!-- Generated by Vorlane Metafile export 1.95-->  \r\n<RECORDS>\r\n"));
    const QJsonArray html = Python(QString::fromLatin1(testing::kHtmlRows), Export<TKVRExportToHTML>(sheet, "h.html")).array();
    ASSERT_EQ(html.size(), 2);
    for (int i = 0; i < kHostile.size(); ++i)
        EXPECT_EQ(html[i / 4].toArray()[i % 4].toString(), kHostile[i]) << i;
    // 8-bit labels: a text the page lacks refuses the whole file, naming
    // the character; the others read back as they stand.
    const auto refused = [&](const std::function<QString()>& run, const char* name) {
        // Passes if the export throws the conversion error and leaves no file. Another kind of
        // exception is not caught and fails the test by itself.
        try {
            run();
            ADD_FAILURE() << name << " was written";
        } catch (const sys::EConvertError& error) {
            // П is the first letter of "Привет", so the message names the first character that
            // does not fit, both as itself and by its code.
            EXPECT_TRUE(QString::fromStdString(error.Message()).contains(QString::fromUtf8("'П' (U+041F)")))
                << error.Message();
        }
        // The text is in the last cell, so a file begun before the labels were converted would be
        // found here.
        EXPECT_FALSE(QFileInfo::exists(Path(name))) << name;
    };
    refused([&] { return Export<TKVRExportToExcel>(sheet, "p.xls"); }, "p.xls");
    refused([&] { return Export<TKVRExportToLotus>(sheet, "p.wk1"); }, "p.wk1");
    refused([&] { return Export<TKVRExportToQuattroPro>(sheet, "p.wq1"); }, "p.wq1");
    // Without the last text, seven remain, which fill a row of four and a row of three.
    QStringList expected = kHostile;
    expected.removeLast();
    TGrid western(2);
    for (int i = 0; i < expected.size(); ++i)
        western[std::size_t(i / 4)].push_back(expected[i]);
    const emf::TMetafile westernSheet = GridSheet(western);
    const QJsonObject xls =
        Python(QString::fromLatin1(testing::kXlsRows), Export<TKVRExportToExcel>(westernSheet, "h.xls")).object();
    const QJsonArray rows = xls[QStringLiteral("rows")].toArray();
    // The value is at index 1 of the pair, after xlrd's cell type.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(rows[i / 4].toArray()[i % 4].toArray()[1].toString(), expected[i]) << i;
    for (const bool quattro : {false, true}) {
        SCOPED_TRACE(quattro ? "WQ1" : "WK1");
        const QJsonObject walk = Python(QString::fromLatin1(testing::kWorksheetRecords),
            quattro ? Export<TKVRExportToQuattroPro>(westernSheet, "h.wq1")
                    : Export<TKVRExportToLotus>(westernSheet, "h.wk1")).object();
        const QJsonArray labels = walk[QStringLiteral("labels")].toArray();
        // Seven labels for seven texts: the missing eighth cell must not turn up as an empty
        // label.
        ASSERT_EQ(labels.size(), expected.size());
        // The record reader decodes the labels as DOS page 850, so "Grüße" matches only if it was
        // converted to that page and not stored as 1252 bytes.
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ(labels[i].toObject()[QStringLiteral("text")].toString(), expected[i]) << i;
    }
    // ssconvert reads the WK1 labels; its CSV read back by Python's csv
    // module. (It takes 8-bit labels as the Lotus character set, so only
    // the ASCII texts are compared.)
    const QString csv = Path("h.csv");
    // Reads the h.wk1 that the loop above wrote in its first round.
    Tool(QStringLiteral("ssconvert"), {Path("h.wk1"), csv});
    const QJsonArray cells = Python(QStringLiteral("import sys,csv,json\n"
                                                   "print(json.dumps(list(csv.reader(open(sys.argv[1],newline='',"
                                                   "encoding='latin-1')))))"),
                                    csv).array();
    // There are two rows although one cell contains a line break: the CSV quotes it, and
    // newline='' leaves the break to the csv module.
    ASSERT_EQ(cells.size(), 2);
    for (const int i : {0, 1, 2, 3, 5})
        EXPECT_EQ(cells[i / 4].toArray()[i % 4].toString(), kHostile[i]) << i;
}

// Under page 1251 the roles are reversed: Cyrillic is stored as plain bytes and the German letters
// become references. The reader decodes by the charset it finds in the file, so a declaration that
// did not match the bytes would garble the first cell.
TEST_F(ReportDocexportTables, DeclaredCodePageMatchesTheBytes) {
    const emf::TMetafile sheet = GridSheet({{"Привет", "Grüße"}});
    const QString html = Export<TKVRExportToHTML>(sheet, "c.html", 1251);
    const QByteArray bytes = FileBytes(html);
    EXPECT_TRUE(bytes.contains("charset=windows-1251"));
    EXPECT_TRUE(bytes.contains("\xcf\xf0\xe8\xe2\xe5\xf2"));  // the Cyrillic letters' 1251 bytes
    // The references are decimal: ü is 252 and ß is 223.
    EXPECT_TRUE(bytes.contains("Gr&#252;&#223;e"));           // not in 1251
    const QJsonArray rows = Python(QString::fromLatin1(testing::kHtmlRows), html).array();
    EXPECT_EQ(rows[0].toArray(), Strings({"Привет", "Grüße"}));
    const QString xml = Export<TKVRExportToXML>(sheet, "c.xml", 1251);
    EXPECT_TRUE(FileBytes(xml).contains("encoding=\"windows-1251\""));
    EXPECT_EQ(Python(QString::fromLatin1(testing::kXmlRows), xml).array()[0].toObject(),
              (QJsonObject{{"Column1", "Привет"}, {"Column2", "Grüße"}}));
}

// Columns are derived from the texts, so a sheet of pictures has none, and the exporters must
// still produce rows that open and close properly.
TEST_F(ReportDocexportTables, SheetsWithoutTextsGiveOneRowPerCell) {
    // Two pictures and no text: no columns.
    const emf::TMetafile sheet = testing::DrawnSheet([](emf::TMetafileCanvas& c) {
        QImage picture(3, 2, QImage::Format_RGB32);
        picture.fill(Qt::green);
        c.StretchDraw({10, 10, 40, 30}, picture);
        // The second picture starts 70 pixels below the end of the first, so the two fall into
        // separate rows.
        c.StretchDraw({10, 100, 40, 130}, picture);
    });
    const QString xml = Export<TKVRExportToXML>(sheet, "n.xml");
    Tool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), xml});
    EXPECT_EQ(Python(QString::fromLatin1(testing::kXmlRows), xml).array().size(), 2) << FileBytes(xml).toStdString();
    const QString html = QString::fromLatin1(FileBytes(Export<TKVRExportToHTML>(sheet, "n.html")));
    EXPECT_EQ(html.count(QStringLiteral("<TR>")), 2);
    // Equal counts show that a row without columns is closed as well as opened.
    EXPECT_EQ(html.count(QStringLiteral("</TR>")), 2);
    // A picture's row gets one blank in column 0, in rows 0 and 1, aligned left (code 1).
    EXPECT_EQ(Python(QString::fromLatin1(kBiffBlanks), Export<TKVRExportToExcel>(sheet, "n.xls")).array(),
              (QJsonArray{QJsonArray{0, 0, 1}, QJsonArray{1, 0, 1}}));
}

TEST_F(ReportDocexportTables, HtmlPicturesGoBesideThePage) {
    const emf::TMetafile sheet = testing::DrawnSheet([](emf::TMetafileCanvas& c) {
        c.TextOut(10, 10, QStringLiteral("Logo"));
        QImage picture(4, 3, QImage::Format_RGB32);
        picture.fill(Qt::red);
        c.StretchDraw({200, 10, 240, 40}, picture);
    });
    // The page goes into a subfolder, so a picture written to the fixture's own folder would be
    // noticed.
    QDir(dir_.path()).mkdir(QStringLiteral("site"));
    auto exporter = std::make_unique<TKVRExportToHTML>();
    // The test keeps the exporter and runs it through Drive by reference, because the list of
    // picture files is read from it after the export; RunExport would have taken it over.
    TKVRExportToHTML& html = *exporter;
    // Pictures have to be asked for here, along with the texts.
    html.Collect = kCollectTexts | kCollectPictures;
    const QString page = Path("site/page.html");
    testing::Drive(html, {{sheet}}, page.toStdString(), false);
    ASSERT_EQ(html.PictureFiles().size(), 1u);
    const QFileInfo picture(QString::fromStdString(html.PictureFiles()[0]));
    EXPECT_EQ(picture.absolutePath(), QFileInfo(page).absolutePath());
    const QString text = QString::fromLatin1(FileBytes(page));
    const QRegularExpressionMatch img =
        QRegularExpression(QStringLiteral("<img src=\"([^\"]+)\" width=\"(\\d+)\" height=\"(\\d+)\">")).match(text);
    ASSERT_TRUE(img.hasMatch()) << text.toStdString();
    // With the bare file name, the page and its pictures can be moved together to another folder.
    EXPECT_EQ(img.captured(1), picture.fileName());  // relative, no folder
    EXPECT_EQ(img.captured(2), QStringLiteral("40"));  // the destination's size
    EXPECT_EQ(img.captured(3), QStringLiteral("30"));
    // The image is converted to RGB, whatever its stored mode, and the pixel (20, 15) is the
    // centre of 40 by 30.
    const QJsonObject seen =
        Python(QStringLiteral("import sys,json\nfrom PIL import Image\nim=Image.open(sys.argv[1]).convert('RGB')\n"
                              "print(json.dumps({'size':list(im.size),'px':list(im.getpixel((20,15)))}))"),
               picture.absoluteFilePath()).object();
    // The file has the size of the target rectangle, not the 4 by 3 of the source.
    EXPECT_EQ(seen[QStringLiteral("size")].toArray(), (QJsonArray{40, 30}));
    EXPECT_EQ(seen[QStringLiteral("px")].toArray(), (QJsonArray{255, 0, 0}));
}

// `rows` texts 20 pixels apart, on sheets of 20 rows each.
std::vector<std::vector<emf::TMetafile>> RowsOfTexts(int rows) {
    std::vector<std::vector<emf::TMetafile>> pages;
    // Steps by whole sheets and starts again at the top on the next one. For 8193 rows that gives
    // 409 full sheets and one with the remaining 13.
    for (int row = 0; row < rows; row += 20) {
        std::vector<testing::TSheetText> texts;
        for (int r = row; r < std::min(row + 20, rows); ++r)
            texts.push_back({10, (r - row) * 20, QStringLiteral("r")});
        pages.push_back({testing::SheetOf(texts)});
    }
    return pages;
}

TEST_F(ReportDocexportTables, GridsBeyondTheFormatsLimitsAreRefusedBeforeWriting) {
    // One row more than the 8192 that WK1 and WQ1 can hold, so the limit is tested at its edge.
    const std::vector<std::vector<emf::TMetafile>> pages = RowsOfTexts(8193);
    for (const bool quattro : {false, true}) {
        SCOPED_TRACE(quattro ? "WQ1" : "WK1");
        const QString path = Path(quattro ? "big.wq1" : "big.wk1");
        std::unique_ptr<TKVRExport> exporter;
        if (quattro)
            exporter = std::make_unique<TKVRExportToQuattroPro>();
        else
            exporter = std::make_unique<TKVRExportToLotus>();
        try {
            RunExport(std::move(exporter), pages, path.toStdString(), false);
            ADD_FAILURE() << "no error";
        } catch (const sys::Exception& e) {
            // The message must give both the size found and the limit, so that the user can tell
            // how much is too much.
            EXPECT_NE(std::string(e.what()).find("8193 rows"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("at most 8192 rows"), std::string::npos) << e.what();
        }
        // No file may exist, not even an empty one: the size has to be checked before the output
        // is opened.
        EXPECT_FALSE(QFile::exists(path));
    }
    // BIFF: 16,384 rows fit, one more does not.
    const QString fits = Path("rows.xls"), over = Path("over.xls");
    // The largest grid that fits is also read back, which shows that the limit does not refuse one
    // row too early.
    RunExport(std::make_unique<TKVRExportToExcel>(), RowsOfTexts(16384), fits.toStdString(), false);
    const QJsonObject read = Python(QString::fromLatin1(testing::kXlsRows), fits).object();
    EXPECT_EQ(read[QStringLiteral("rows")].toArray().size(), 16384);
    try {
        // 16385 rows make 820 sheets, the last with 5 texts.
        RunExport(std::make_unique<TKVRExportToExcel>(), RowsOfTexts(16385), over.toStdString(), false);
        ADD_FAILURE() << "no error";
    } catch (const sys::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("16385 rows"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(QFile::exists(over));
    // 257 columns do not fit in BIFF.
    std::vector<testing::TSheetText> wide;
    // The texts stand 20 pixels apart and make 257 columns, one more than BIFF's 256. The last
    // begins at 10 + 20 x 256 = 5130, which is why the sheet is made 5200 wide by hand.
    for (int c = 0; c < 257; ++c)
        wide.push_back({10 + 20 * c, 10, QStringLiteral("w")});
    const QString xls = Path("wide.xls");
    emf::TMetafile wideSheet;
    wideSheet.SetWidth(5200);
    wideSheet.SetHeight(100);
    {
        // The canvas lives in a block of its own, so that recording has ended before the sheet is
        // exported.
        emf::TMetafileCanvas canvas(wideSheet, u"", u"");
        for (const auto& t : wide)
            canvas.TextOut(t.X, t.Y, t.Text);
    }
    try {
        RunExport(std::make_unique<TKVRExportToExcel>(), {{wideSheet}}, xls.toStdString(), false);
        ADD_FAILURE() << "no error";
    } catch (const sys::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("257 columns"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(QFile::exists(xls));
}

TEST_F(ReportDocexportTables, AFailingStepStillEndsTheFile) {
    // Replaces the step that writes a cell with one that throws, so the export breaks off at the
    // first cell, after the record and the row have been opened.
    struct TFailing : TKVRExportToXML {
        void WriteCell(TCellContent, const TKVRMFERecord*, int, int, const QString&, std::uint8_t,
                       ui::TColor) override {
            throw sys::Exception("cell failed");
        }
    };
    const QString path = Path("fail.xml");
    EXPECT_THROW(RunExport(std::make_unique<TFailing>(), {{GridSheet(kTwoByThree)}}, path.toStdString(), false),
                 sys::Exception);
    // The row is left open where the error struck, but the closing tag of the document is there:
    // the step that ends the file runs even after a failure, and the exception still reaches the
    // caller.
    EXPECT_TRUE(FileBytes(path).endsWith("  <RECORD>\r\n    <ROW\r\n</RECORDS>"));
}

template <class T>
struct TWatched : T {
    // Must be set before the object is destroyed, since the destructor writes through it
    // unchecked.
    bool* Freed = nullptr;
    ~TWatched() override { *Freed = true; }
};

template <class T>
void ExpectFailingWrite(const std::string& path) {
    // Declared before the exporter, so the flag is still alive when the exporter is destroyed,
    // whether by RunExport or on the way out of the exception.
    bool freed = false;
    auto exporter = std::make_unique<TWatched<T>>();
    // Set before the move, because the pointer is empty once RunExport has taken the exporter.
    exporter->Freed = &freed;
    EXPECT_THROW(RunExport(std::move(exporter), {{GridSheet(kTwoByThree)}}, path, false), sys::Exception) << path;
    EXPECT_TRUE(freed);
}

TEST_F(ReportDocexportTables, AReadOnlyFolderRaisesAndTheExporterIsFreed) {
    // /proc takes no new files, even from root.
    ExpectFailingWrite<TKVRExportToHTML>("/proc/tavix.html");
    ExpectFailingWrite<TKVRExportToXML>("/proc/tavix.xml");
    ExpectFailingWrite<TKVRExportToExcel>("/proc/tavix.xls");
    ExpectFailingWrite<TKVRExportToLotus>("/proc/tavix.wk1");
    ExpectFailingWrite<TKVRExportToQuattroPro>("/proc/tavix.wq1");
    // A second way to fail: the folder "missing" does not exist, as Path only joins names and
    // creates nothing.
    ExpectFailingWrite<TKVRExportToExcel>(Path("missing/x.xls").toStdString());
}

} // namespace
} // namespace tavix::report
