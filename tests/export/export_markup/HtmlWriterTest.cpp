// The HTML writer read back by Python's html.parser: data always shown as
// text, header and footer markup only when asked, characters under the
// declared charset; the page template, table attributes, nested detail
// tables and pictures beside the page.
#include "MarkupFixture.h"

#include "export/KVE2HTML.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

namespace tavix::exporter::test {

namespace {

// Decodes the page by the charset its meta tag declares and reports start
// tags, table cells (innermost cell gets the text) and paragraphs.
const char* kParseHtml = R"(
import html.parser, json, re, sys
raw = open(sys.argv[1], 'rb').read()
m = re.search(rb'charset=([A-Za-z0-9_-]+)', raw)
charset = m.group(1).decode() if m else 'utf-8'
text = raw.decode(charset)
class P(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags, self.cells, self.paras, self.open = [], [], [], []
    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag in ('td', 'p'):
            item = {'attrs': dict(attrs), 'text': ''}
            (self.cells if tag == 'td' else self.paras).append(item)
            self.open.append(item)
    def handle_endtag(self, tag):
        if tag in ('td', 'p') and self.open:
            self.open.pop()
    def handle_data(self, data):
        if self.open:
            self.open[-1]['text'] += data
p = P()
p.feed(text)
p.close()
print(json.dumps({'charset': charset, 'tags': p.tags, 'cells': p.cells, 'paras': p.paras}))
)";

// What the Python parser reports about one page, in document order. Texts are UTF-8 here whatever
// charset the page used, because the script decodes the page before parsing it.
struct Page {
    std::string charset;
    std::vector<std::string> tags;
    // Title and band cells are td elements too, so they come before the data cells and shift their
    // indexes.
    std::vector<std::pair<std::string, QJsonObject>> cells; // text, attributes
    std::vector<std::string> paras;
    // Counts start tags only. html.parser reports names in lower case, so the argument has to be
    // lower case as well.
    int Count(const std::string& tag) const { return int(std::count(tags.begin(), tags.end(), tag)); }
    std::vector<std::string> CellTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& cell : cells)
            texts.push_back(cell.first);
        return texts;
    }
};

// Runs the script on the file and copies its JSON into a Page. If Python fails, RunPythonJson
// records a test failure and the Page stays empty, so a caller has to check the size before
// indexing cells.
Page ParseHtml(const QString& path)
{
    QJsonObject root = RunPythonJson(kParseHtml, {path}).object();
    Page page;
    page.charset = root["charset"].toString().toStdString();
    for (const QJsonValue& tag : root["tags"].toArray())
        page.tags.push_back(tag.toString().toStdString());
    for (const QJsonValue& cell : root["cells"].toArray())
        page.cells.emplace_back(cell.toObject()["text"].toString().toStdString(), cell.toObject()["attrs"].toObject());
    for (const QJsonValue& para : root["paras"].toArray())
        page.paras.push_back(para.toObject()["text"].toString().toStdString());
    return page;
}

// UTF-8 for U+00A0. The writer puts &nbsp; into a cell without text, and the parser turns that
// reference into this character, so an empty value reads back as kNbsp and not as "".
const std::string kNbsp = "\xC2\xA0";

// Fixture for the HTML tests. Fill loads three records and decides how many columns Writer will
// export; a test may then change the writer before running it and read the file at Path back,
// parsed or byte by byte.
class ExportMarkupHtml : public ::testing::Test {
protected:
    // The dataset gets all four fields whatever the argument is; columns only limits how many of
    // them, counted from the left, the writer exports. It must not exceed four, the length of the
    // name list in Writer.
    void Fill(int columns = 3)
    {
        data_.FieldDefs().Add("Id", TFieldType::ftInteger);
        data_.FieldDefs().Add("Name", TFieldType::ftString, 40);
        data_.FieldDefs().Add("Note", TFieldType::ftString, 40);
        data_.FieldDefs().Add("Extra", TFieldType::ftString, 10);
        data_.Open();
        // Left unescaped, the name would open a real script element and the ampersand would start
        // a reference.
        data_.AppendRecord({Variant(1), Variant("<script>alert(1)</script>"), Variant("a & b"), Variant("x")});
        // Quotes must survive in a cell, and the empty note shows what stands in a cell without
        // text.
        data_.AppendRecord({Variant(2), Variant("say \"hi\" it's"), Variant(""), Variant("y")});
        data_.AppendRecord({Variant(3), Variant("\xC3\xA9\xE2\x82\xAC"), Variant("\xE6\x97\xA5\xE6\x9C\xAC"),
                            Variant("z")}); // é€ in 1252, 日本 not
        data_.First();
        columns_ = columns;
    }
    // Builds a new writer over the shared dataset. Call Fill first, since columns_ and the records
    // come from there. The cursor is not moved here, so tests that run twice depend on Execute
    // starting at the first record.
    std::unique_ptr<TKVExportToHTML> Writer(const char* name = "out.htm")
    {
        auto writer = std::make_unique<TKVExportToHTML>();
        // These tests check the 8-bit output: ANSI in code page 1252, whatever the locale.
        writer->CharacterSet = TCharacterSet::csANSI_WINDOWS;
        writer->CodePage = 1252;
        Quiet(*writer, data_, dir_.filePath(name));
        const char* fields[] = {"Id", "Name", "Note", "Extra"};
        for (int i = 0; i < columns_; ++i)
            AddColumn(writer->Columns, fields[i]);
        return writer;
    }
    QString Path(const char* name = "out.htm") const { return dir_.filePath(name); }

    tavix::db::TCachedDataSet data_;
    QTemporaryDir dir_;
    int columns_ = 3;
};

TEST_F(ExportMarkupHtml, DataIsTextAndOnlyHeaderAndFooterLinesAreMarkupWhenAsked)
{
    Fill();
    for (bool withHtml : {false, true}) {
        SCOPED_TRACE(withHtml ? "HeaderFooterWithHTML" : "escaped header and footer");
        // Both rounds write the same file, so the bytes examined after the loop are those of the
        // second round, the one with markup allowed.
        auto writer = Writer();
        writer->HeaderFooterWithHTML = withHtml;
        writer->Header = QStringList{"<b>Report</b> & co"};
        writer->Footer = QStringList{"Done \"now\""};
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        Page page = ParseHtml(Path());
        EXPECT_EQ(page.charset, "windows-1252");
        // The parser would list a script tag if the value had been written as it is. The cell
        // texts below show the other half: the value is still there, as text.
        EXPECT_EQ(page.Count("script"), 0) << "data never becomes markup";
        EXPECT_EQ(page.Count("b"), withHtml ? 1 : 0);
        // Three title cells, then three cells for each record.
        std::vector<std::string> expected = {"Id", "Name", "Note",
                                             "1", "<script>alert(1)</script>", "a & b",
                                             "2", "say \"hi\" it's", kNbsp,
                                             "3", "\xC3\xA9\xE2\x82\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"};
        EXPECT_EQ(page.CellTexts(), expected);
        if (withHtml) {
            // Lines taken as markup are written bare, without a paragraph around them, so they can
            // only be found in the raw bytes. Escaped lines get a paragraph each.
            EXPECT_TRUE(page.paras.empty());
            std::string bytes = ReadBytes(Path());
            EXPECT_NE(bytes.find("\r\n<b>Report</b> & co\r\n"), std::string::npos);
        } else {
            EXPECT_EQ(page.paras, (std::vector<std::string>{"<b>Report</b> & co", "Done \"now\""}));
        }
    }
    // é€ are single bytes of 1252; 日本 are references.
    std::string bytes = ReadBytes(Path());
    // In code page 1252 é is E9 and € is 80, one byte each, so no reference is needed for them.
    EXPECT_NE(bytes.find("<td width=\"160\" >\xE9\x80</td>"), std::string::npos);
    // 日 is U+65E5 and 本 is U+672C, written in decimal as 26085 and 26412 because the code page has
    // no byte for either.
    EXPECT_NE(bytes.find("&#26085;&#26412;"), std::string::npos);
}

TEST_F(ExportMarkupHtml, DefaultPageAndTemplateSplitAtTheClosingBodyTag)
{
    Fill(1);
    auto writer = Writer();
    // With both line options off the table gets border="0"; putting soRowLines back for the second
    // run below is enough to make it "1".
    writer->Options.Exclude(TKVOption::soColLines);
    writer->Options.Exclude(TKVOption::soRowLines);
    writer->AddTitle = false;
    writer->Execute();
    std::string bytes = ReadBytes(Path());
    const std::string start = "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\"\r\n"
                              "content=\"text/html; charset=windows-1252\">\r\n"
                              "<meta name=\"GENERATOR\" content=\"KVExport 4.88\">\r\n"
                              "<title>Data exported by KVExport generator</title>\r\n</head>\r\n\r\n"
                              "<body bgcolor=\"#FFFFFF\">\r\n\r\n<table border=\"0\">\r\n<tr>\r\n";
    EXPECT_EQ(bytes.substr(0, start.size()), start);
    const std::string end = "</tr>\r\n</table>\r\n\r\n</body>\r\n</html>\r\n";
    // Guards the subtraction in the next check: the sizes are unsigned, so a shorter file would
    // wrap around to a huge offset and substr would throw.
    ASSERT_GE(bytes.size(), end.size());
    EXPECT_EQ(bytes.substr(bytes.size() - end.size()), end);
    // An empty pattern selects the built-in page. It has to stay empty after the run, or a second
    // run would take the default page for a template set by the user.
    EXPECT_TRUE(writer->HTMLPattern.isEmpty()) << "the default page is not left behind";

    writer->Options.Include(TKVOption::soRowLines);
    // The mixed case of the closing tag is deliberate: the split has to find it whatever its case
    // and write it back unchanged. What precedes it goes before the table, the rest after.
    writer->HTMLPattern = QStringList{"<html><body>Top</Body></html>"};
    // The text lands directly after "<tr", so the handler supplies the leading space itself.
    writer->OnGetExtHTMLRowParamsEvent = [](QObject&, std::string& text) { text = " class=\"r\""; };
    // Appending needs no leading space, since the width attribute is already followed by one:
    // width="160" and then title="Id".
    writer->OnGetExtHTMLCellParamsEvent = [](QObject&, TKVEColumn& column, std::string& text) {
        text += "title=\"" + column.FieldName + "\"";
    };
    // The same writer runs again with no call to First in between; finding the row with Id 1 shows
    // that a run goes back to the first record.
    writer->Execute();
    bytes = ReadBytes(Path());
    // 35 characters are the 15 of the template up to "Top", a line break of 2 and the table tag of
    // 18.
    EXPECT_EQ(bytes.substr(0, 35), "<html><body>Top\r\n<table border=\"1\">");
    EXPECT_NE(bytes.find("<tr class=\"r\">\r\n  <td width=\"160\" title=\"Id\">1</td>\r\n"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.substr(bytes.size() - 16), "</Body></html>\r\n");
    // The template is still its one line, so splitting it did not alter the property.
    EXPECT_EQ(writer->HTMLPattern.size(), 1);
}

// Gives the three columns the same look and then changes one thing at a time, so that each
// attribute in the output can be traced to the setting that caused it.
TEST_F(ExportMarkupHtml, CellAttributesColoursFontsWidthsAndBands)
{
    Fill();
    auto writer = Writer();
    writer->Options.Include(TKVOption::soColorsFonts);
    writer->Options.Include(TKVOption::soExportBands);
    // One band over all three columns becomes a single cell with colspan 3.
    writer->Bands.Add().Caption = "All three";
    for (int i = 0; i < 3; ++i) {
        writer->Columns[i].BandIndex = 0;
        writer->Columns[i].Color = tavix::ui::clWhite;
        writer->Columns[i].Font.setFamily("Arial");
        writer->Columns[i].Font.setPointSize(10);
        writer->Columns[i].Font.SetColor(Qt::black);
    }
    writer->Columns[1].Font.setPointSize(8);
    writer->Columns[1].Font.setBold(true);
    writer->Columns[2].Font.SetColor(QColor(255, 0, 0));
    writer->Columns[2].Alignment = TAlignment::taRightJustify;
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    Page page = ParseHtml(Path());
    // Cell 0 is the band, 1 to 3 are the titles and 4 to 6 are record 1, so seven cells must exist
    // before they are indexed.
    ASSERT_GE(page.cells.size(), 7u);
    EXPECT_EQ(page.cells[0].first, "All three");
    EXPECT_EQ(page.cells[0].second["colspan"].toString(), "3");
    const QJsonObject& id = page.cells[4].second;      // record 1, column Id
    const QJsonObject& name = page.cells[5].second;    // record 1, column Name
    const QJsonObject& note = page.cells[6].second;    // record 1, column Note
    EXPECT_EQ(id["bgcolor"].toString(), "#FFFFFF");
    EXPECT_EQ(id["width"].toString(), "160");
    EXPECT_EQ(note["align"].toString(), "right");
    // The smaller font of this column does not change its width: 160 goes with the column width of
    // 10 that AddColumn sets.
    EXPECT_EQ(name["width"].toString(), "160");
    std::string bytes = ReadBytes(Path());
    // Size 10 and black text give no attribute; size 8 gives the unquoted 2; bold is outermost.
    EXPECT_NE(bytes.find("<font face=\"Arial\" >1</font>"), std::string::npos);
    EXPECT_NE(bytes.find("<font face=\"Arial\" size=2><b>&lt;script&gt;alert(1)&lt;/script&gt;</b></font>"),
              std::string::npos);
    // The two spaces are part of the exact output: the place of the size attribute is empty and
    // the colour follows with its own space.
    EXPECT_NE(bytes.find("<font face=\"Arial\"  color=\"#FF0000\">a &amp; b</font>"), std::string::npos);
    // A cell that covers one column gets no colspan at all.
    EXPECT_EQ(bytes.find("colspan=\"1\""), std::string::npos);
    EXPECT_EQ(page.Count("script"), 0);
}

TEST_F(ExportMarkupHtml, DetailLevelNestsItsTableAfterAFillerCell)
{
    // Four columns are needed to see the split: one filler cell and a detail cell spanning the
    // other 4 - 1 = 3.
    Fill(4);
    tavix::db::TCachedDataSet details;
    details.FieldDefs().Add("Line", TFieldType::ftString, 10);
    details.Open();
    details.AppendRecord({Variant("d1")});
    details.AppendRecord({Variant("<d2>")});
    details.First();
    auto writer = Writer();
    TKVEDataLevel& level = writer->DetailSources.Add();
    level.ColumnSource = TColumnSource::csDataSet;
    // The writer is given a pointer, so the dataset must outlive it. Being declared before the
    // writer, details is destroyed after it.
    level.SetDataSet(&details);
    AddColumn(level.Columns, "Line");
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    std::string bytes = ReadBytes(Path());
    EXPECT_NE(bytes.find("<tr><td>&nbsp;</td><td colspan=3>\r\n<table border=\"1\">\r\n<tr>\r\n  <td>Line</td>"),
              std::string::npos);
    EXPECT_NE(bytes.find("  <td>&lt;d2&gt;</td>\r\n</tr>\r\n</table>\r\n\r\n</td></tr>\r\n</tr>\r\n"),
              std::string::npos);
    Page page = ParseHtml(Path());
    int nested = 0;
    for (const auto& cell : page.cells)
        if (cell.first == "<d2>") {
            ++nested;
            EXPECT_FALSE(cell.second.contains("width")) << "no widths in a detail table";
        }
    // The detail dataset is not linked to the main one, so both its rows are written under each of
    // the three records, which gives "<d2>" three times.
    EXPECT_EQ(nested, 3);
    // One main table and one nested table per record: 1 + 3.
    EXPECT_EQ(page.Count("table"), 4);
}

TEST_F(ExportMarkupHtml, PicturesAreSavedBesideEachPartUnderNamesOfTheirOwn)
{
    // Width and height differ so that swapped attributes would show.
    QImage red(3, 2, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    data_.FieldDefs().Add("Id", TFieldType::ftInteger);
    data_.FieldDefs().Add("Picture", TFieldType::ftGraphic);
    data_.Open();
    data_.AppendRecord({Variant(1), Variant(png.toStdString())});
    // A null picture gets no image file and uses up no number, so the third record's picture is
    // img2.
    data_.AppendRecord({Variant(2), Variant::Null()});
    data_.AppendRecord({Variant(3), Variant(png.toStdString())});
    data_.First();
    auto writer = std::make_unique<TKVExportToHTML>();
    // These tests check the 8-bit output: ANSI in code page 1252, whatever the locale.
    writer->CharacterSet = TCharacterSet::csANSI_WINDOWS;
    writer->CodePage = 1252;
    Quiet(*writer, data_, dir_.filePath("pics.htm"));
    AddColumn(writer->Columns, "Id");
    AddColumn(writer->Columns, "Picture");
    // Records 1 and 2 go into pics.htm and record 3 into pics001.htm.
    writer->RowsPerFile = 2;
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    std::string first = ReadBytes(dir_.filePath("pics.htm"));
    std::string second = ReadBytes(dir_.filePath("pics001.htm"));
    std::string img1 = dir_.filePath("img1.bmp").toStdString();
    // The numbering runs on across the parts. If it started again with each part, the second page
    // would overwrite the picture that the first one refers to.
    std::string img2 = dir_.filePath("img2.bmp").toStdString();
    EXPECT_NE(first.find("<img src=\"" + img1 + "\" width=\"3\" height=\"2\"></td>"), std::string::npos);
    EXPECT_NE(first.find("  <td width=\"160\" >&nbsp;</td>"), std::string::npos) << "a null picture";
    EXPECT_NE(second.find("<img src=\"" + img2 + "\""), std::string::npos);
    // Loads the pictures from disk; a missing or unreadable file gives a null image of size 0 x 0
    // and fails the comparison.
    for (const std::string& name : {img1, img2}) {
        QImage saved(QString::fromStdString(name));
        EXPECT_EQ(saved.size(), QSize(3, 2)) << name;
    }
}

} // namespace

} // namespace tavix::exporter::test
