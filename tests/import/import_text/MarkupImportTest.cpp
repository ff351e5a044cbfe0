// The HTML and XML importers: documents written by
// tests/data/import/markup_oracle.py and compared with python's html.parser
// and xml.etree reading the same files (every XML fixture also passes
// xmllint); then the scanners' own edge cases and hostile documents.
#include "ImportTextSupport.h"

#include "import/KVI2HTML.h"
#include "import/KVI2XML.h"
#include "platform/sys/Exception.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavix::importer::test {
namespace {

// Both tests of this file start here: the script writes the document, and the same script later
// reads it back from the returned path. EXPECT is used since gtest's ASSERT macros return void and
// don't compile in a function with a result, so a failed run still returns the path and the test
// goes on to the read.
std::string WriteFixture(const tavix::test::ScratchFolder& folder, const std::string& fixture)
{
    const std::string file = folder.File(fixture);
    EXPECT_TRUE(tavix::test::RunPython({OracleScript("markup_oracle.py"), "write", fixture, file}).Succeeded());
    return file;
}

// The parameter is the fixture name, passed to the script both for writing and for reading.
class ImportTextHtml : public ::testing::TestWithParam<std::string> {};

TEST_P(ImportTextHtml, CellsAgreeWithPythonHtmlParser)
{
    tavix::test::ScratchFolder folder;
    const std::string file = WriteFixture(folder, GetParam());
    const Rows expected = JsonRows(OracleJson({OracleScript("markup_oracle.py"), "read", GetParam(), file}).array());
    // Five rows are the header and four records; a short result from the script stops the test
    // before the loop below indexes into it.
    ASSERT_EQ(expected.size(), 5u);

    // Fields named like the header cells map automatically, in another order.
    auto table = StringTable({"Note", "ID", "Name"});
    TKVImportFromHTML importer;
    Quiet(importer);
    importer.SetDataSet(table.get());
    importer.SourceFileName = file;
    // Rows count from 1, so 2 leaves the header out of the data, just as the loop over the
    // expected rows starts at index 1.
    importer.RowFirst = 2;
    importer.Execute();
    ASSERT_EQ(importer.Statistic().Result, TKVIResult::irExecuted);
    Rows wanted;
    // The document's columns run ID, Name, Note and the table's run Note, ID, Name, so a source
    // row {"1", "Ann", "x"} is expected back as {"x", "1", "Ann"}. An import by position instead
    // of by name would fail here.
    for (std::size_t r = 1; r < expected.size(); ++r)
        wanted.push_back({expected[r][2], expected[r][0], expected[r][1]});
    EXPECT_EQ(ReadRows(*table), wanted);
}

INSTANTIATE_TEST_SUITE_P(ImportText, ImportTextHtml, ::testing::Values("html_utf8", "html_1251", "html_utf16"));

// The encoding is the text expected in the importer's Encoding after the run, and stays empty for
// the packet fixture. The packet flag adds the PIC blob to the destination and switches the
// records tag to ROWDATA.
struct XmlCase {
    std::string fixture;
    std::string encoding;
    bool packet;
};

// gtest finds this by argument-dependent lookup and prints the fixture name for a failing case
// instead of the bytes of the struct, so it has to stay in the namespace of XmlCase.
void PrintTo(const XmlCase& c, std::ostream* out) { *out << c.fixture; }

class ImportTextXml : public ::testing::TestWithParam<XmlCase> {};

TEST_P(ImportTextXml, ValuesAgreeWithPythonElementTree)
{
    const XmlCase& c = GetParam();
    tavix::test::ScratchFolder folder;
    const std::string file = WriteFixture(folder, c.fixture);
    // A machine without xmllint gets a failure, not a skip, but a nonfatal one: the import below
    // still runs and is compared.
    if (tavix::test::ProgramAvailable("xmllint")) {
        tavix::test::ProgramRun lint = tavix::test::RunProgram("xmllint", {"--noout", file});
        EXPECT_TRUE(lint.Succeeded()) << lint.ErrorOutput;
    } else {
        ADD_FAILURE() << "xmllint (libxml2-utils) is not installed";
    }
    const QJsonArray expected = OracleJson({OracleScript("markup_oracle.py"), "read", c.fixture, file}).array();
    // Without this floor an empty answer from the script would match an empty table and the case
    // would pass with nothing imported.
    ASSERT_GE(expected.size(), 2);

    // StringTable can't serve here: it calls CreateDataSet itself, while PIC, which isn't a string
    // field, has to be defined before that call.
    auto table = std::make_unique<db::TCachedDataSet>();
    for (const char* name : {"ID", "NAME", "NOTE", "CITY"})
        table->FieldDefs().Add(name, db::TFieldType::ftString, 40);
    if (c.packet)
        table->FieldDefs().Add("PIC", db::TFieldType::ftBlob);
    table->SetPublishedTableName("PEOPLE");
    table->CreateDataSet();

    TKVImportFromXML importer;
    Quiet(importer);
    importer.SetDataSet(table.get());
    importer.SourceFileName = file;
    if (c.packet)
        importer.XMLTags().RecordsTag = "ROWDATA";
    importer.Execute();
    ASSERT_EQ(importer.Statistic().Result, TKVIResult::irExecuted);
    EXPECT_EQ(importer.Encoding, c.encoding);

    Rows wanted;
    // A value that a record lacks comes out of the JSON object as "", and ReadRows turns Null into
    // "" as well, so an absent NOTE and a Null field compare equal.
    for (const QJsonValue& record : expected) {
        const QJsonObject object = record.toObject();
        std::vector<std::string> row;
        for (const char* name : {"ID", "NAME", "NOTE", "CITY"})
            row.push_back(object[name].toString().toStdString());
        // The blob's bytes travel through JSON as hex digits and are turned back into raw bytes
        // here. They go last because PIC is the fifth field of the table.
        if (c.packet)
            row.push_back(QByteArray::fromHex(object["PIC"].toString().toLatin1()).toStdString());
        wanted.push_back(row);
    }
    EXPECT_EQ(ReadRows(*table), wanted);
}

INSTANTIATE_TEST_SUITE_P(ImportText, ImportTextXml,
                         ::testing::Values(XmlCase{"xml_packet", "", true}, XmlCase{"xml_records", "UTF-8", false},
                                           XmlCase{"xml_table", "UTF-8", false},
                                           XmlCase{"xml_latin1", "ISO-8859-1", false},
                                           XmlCase{"xml_utf16", "UTF-16", false}));

// The defaults take every row from the first on, 2147483647 being the largest int. Returned rows
// still hold their cell markup, which is why the tests pass them on to GetHTMLCell to get a cell's
// text.
std::vector<std::string> HtmlRows(const std::string& document, int first = 1, int fieldNamesRow = 1,
                                  TKVIExtTags tags = {}, std::vector<std::string>* names = nullptr)
{
    std::string header;
    std::vector<std::string> rows;
    ScanHTMLTables(false, header, names, &rows, document, first, 2147483647, 0, fieldNamesRow, tags);
    return rows;
}

TEST(ImportTextHtmlScanner, EdgeCasesOfThePart)
{
    using V = std::vector<std::string>;
    // Two tables number their rows as one sequence; the names come from the
    // first table's names row.
    V names;
    // Row 1 is the first table's row and row 2 the second table's, so a window starting at 2
    // returns the cell c alone. The names row lies before the window and still yields two names
    // for its two cells.
    const V rows = HtmlRows("<table><tr><td>a</td><td>b</td></tr></table>"
                            "<TABLE><TR><TD>c</TD></TR></TABLE>",
                            2, 1, {}, &names);
    EXPECT_EQ(rows, (V{"<TD>c</TD>"}));
    EXPECT_EQ(names, (V{"Field1", "Field2"}));
    // A cell without its end tag joins the following cells; a row without
    // "</TR" takes everything up to the next one.
    const V joined = HtmlRows("<table><tr><td>a<td>b</td><td>c</td></tr></table>");
    // The first cell runs to the first end tag, so "a<td>b" loses the inner tag and reads "ab"; c
    // is then cell 2, and asking for a cell past the end gives "".
    EXPECT_EQ(GetHTMLCell(nullptr, 1, joined[0]), "ab");
    EXPECT_EQ(GetHTMLCell(nullptr, 2, joined[0]), "c");
    EXPECT_EQ(GetHTMLCell(nullptr, 3, joined[0]), "");
    const V open = HtmlRows("<table><tr><td>a</td><tr><td>b</td></tr></table>");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(GetHTMLCell(nullptr, 2, open[0]), "b");
    // Images become text only with etImage.
    const std::string image = "<table><tr><td><img src=\"pic.png\">after</td></tr></table>";
    // The text put in for the image is its src value, placed where the tag stood, directly before
    // "after".
    EXPECT_EQ(GetHTMLCell(nullptr, 1, HtmlRows(image, 1, 1, {TKVIExtTag::etImage})[0]), "pic.pngafter");
    EXPECT_EQ(GetHTMLCell(nullptr, 1, HtmlRows(image)[0]), "after");
    // Entities stay undecoded in stored rows (the preview shows them so).
    EXPECT_EQ(GetHTMLCell(nullptr, 1, HtmlRows("<table><tr><td>x&nbsp;y</td></tr></table>")[0]), "x&nbsp;y");
}

TEST(ImportTextHtmlScanner, ValuesThroughTheImporter)
{
    auto table = StringTable({"A", "B", "C"});
    std::istringstream document("<html><body><table><tr><td>1</td><td></td><td>x&amp;y</td></tr>"
                                "<tr><td>2</td><td>&lt;b&gt;</td></tr></table></body></html>");
    TKVImportFromHTML importer;
    Quiet(importer);
    importer.SetDataSet(table.get());
    // Mappings read destination=source. Field3 is mapped to nothing, so "x&amp;y" never reaches
    // the table, and Field9 lies beyond the last cell and leaves C empty.
    importer.SetMappings({"A=Field1", "B=Field2", "C=Field9"});
    importer.ExecuteFromStream(&document);
    // Unlike the stored rows of the test above, imported values are decoded: "&lt;b&gt;" arrives
    // as "<b>".
    EXPECT_EQ(ReadRows(*table), (Rows{{"1", "", ""}, {"2", "<b>", ""}}));
    EXPECT_EQ(importer.GetFileFilter(), "HTML file (*.htm;*.html)|*.HTM;*.HTML|All files (*.*)|*.*");
    EXPECT_EQ(TKVImportFromHTML().SourceFileName, "KVImport.HTML");
}

TEST(ImportTextHtmlScanner, PreviewRowsAndColumns)
{
    tavix::test::ScratchFolder folder;
    const std::string file = folder.Write("p.html", "<table><tr><th>A</th><th>B</th></tr>"
                                                    "<tr><td>1</td><td>x&amp;y</td></tr>"
                                                    "<tr><td>2</td><td>z</td></tr></table>");
    std::vector<std::string> columns;
    std::vector<std::string> seen;
    // Each call becomes one string, row/count:values, so a single comparison checks the order, the
    // numbers and the cells. The row number starts at 1 with the first row delivered, although
    // that is row 2 of the document.
    auto onRow = [&seen](QObject*, int count, int row, bool, const std::vector<std::string>& values) {
        std::string line = std::to_string(row) + "/" + std::to_string(count) + ":";
        for (const std::string& value : values)
            line += value + ";";
        seen.push_back(line);
    };
    // The last number before the flag bounds the rows delivered: with 1 the second data row isn't
    // seen, with 10 in the later call it is. The header texts A and B don't become column names.
    PreviewHTMLFile(nullptr, "", file, 2, 100, 1, 1, false, columns, onRow, {});
    EXPECT_EQ(columns, (std::vector<std::string>{"Field1", "Field2"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"1/2:1;x&amp;y;"}));
    // Names given by the wizard rename the columns; cells keep their order.
    seen.clear();
    PreviewHTMLFile(nullptr, "Second;First", file, 2, 100, 1, 10, false, columns, onRow, {});
    EXPECT_EQ(columns, (std::vector<std::string>{"Second", "First"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"1/2:1;x&amp;y;", "2/2:2;z;"}));
}

TEST(ImportTextXmlScanner, RecordsTypesAndValues)
{
    // The second argument can outweigh the first: "string" with "Image" gives a graphic. Type
    // names match in either case, and an unknown one falls back to a string.
    EXPECT_EQ(MapXMLFieldType("I4", ""), TKVIDataType::itInteger);
    EXPECT_EQ(MapXMLFieldType("bin.hex", "Graphic"), TKVIDataType::itGraphic);
    EXPECT_EQ(MapXMLFieldType("blob", "Text"), TKVIDataType::itMEMO);
    EXPECT_EQ(MapXMLFieldType("string", "Image"), TKVIDataType::itGraphic);
    EXPECT_EQ(MapXMLFieldType("fixed", ""), TKVIDataType::itFloat);
    EXPECT_EQ(MapXMLFieldType("whatever", ""), TKVIDataType::itString);
    // The record text begins right after the element name, so values are looked up both as
    // attributes, without regard to case, and as child elements. A name that isn't found is
    // returned itself, as "city" shows.
    EXPECT_EQ(GetXMLValue("name", " ID=\"1\" Name=\"Ann\"/>"), "Ann");
    EXPECT_EQ(GetXMLValue("city", " ID=\"1\"/>"), "city");
    EXPECT_EQ(GetXMLValue("ID", "<ID>7</ID></RECORD>"), "7");

    // A packet's rows are found under its ROWDATA container with the default
    // tags too, so the exporter's own packets read back; its FIELDS
    // metadata is read all the same.
    const std::string packet = "<?xml version=\"1.0\"?><DATAPACKET><METADATA><FIELDS>"
                               "<FIELD attrname=\"ID\" fieldtype=\"i4\"/><FIELD attrname=\"N\" fieldtype=\"string\" WIDTH=\"9\"/>"
                               "</FIELDS></METADATA><ROWDATA><ROW ID=\"1\" N=\"a\"/><ROW ID=\"2\"/></ROWDATA></DATAPACKET>";
    TXMLFieldNames names;
    std::vector<std::string> records;
    // A value left from an earlier scan has to be overwritten even when the document declares no
    // encoding.
    std::string encoding = "stale";
    ScanXMLRecords(false, &names, &records, packet, "", encoding, 1, 100, -1, TKVIXMLTags());
    EXPECT_EQ(records.size(), 2u);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1].Name, "N");
    EXPECT_EQ(names[1].Attr->Width, 9);
    EXPECT_EQ(encoding, "") << "a declaration without encoding leaves it empty";
    TKVIXMLTags rowData;
    rowData.RecordsTag = "ROWDATA";
    records.clear();
    ScanXMLRecords(false, &names, &records, packet, "", encoding, 1, 100, -1, rowData);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(GetXMLValue("N", records[1]), "N") << "a value the packet leaves out yields the name";

    // Element records without metadata: columns from the first record's
    // element names in document order; a container end returns to the main scan.
    const std::string elements = "<RECORDS><RECORD><B>1</B><A>x</A></RECORD><RECORD><A>y</A><C>z</C></RECORD>"
                                 "</RECORDS><RECORD><A>again</A></RECORD>";
    names.clear();
    records.clear();
    // The window starts at record 2, yet the names B and A come from record 1. The record after
    // the container's end counts as the third, so records holds the second and third.
    ScanXMLRecords(false, &names, &records, elements, "", encoding, 2, 100, -1, TKVIXMLTags());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].Name + names[1].Name, "BA");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(GetXMLValue("C", records[0]), "z");
    EXPECT_EQ(GetXMLValue("A", records[1]), "again");
    // Child elements with attributes and empty children stay inside their record.
    records.clear();
    ScanXMLRecords(false, nullptr, &records, "<RECORD><A k=\"v\">1</A><E/><B>2</B></RECORD>", "", encoding, 1, 9, -1,
                   TKVIXMLTags());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(GetXMLValue("B", records[0]), "2");
}

TEST(ImportTextXmlScanner, EncodingsAndFailures)
{
    auto table = StringTable({"A"});
    TKVImportFromXML importer;
    Quiet(importer);
    importer.SetDataSet(table.get());
    importer.SetMappings({"A=A"});
    std::istringstream unknown("<?xml version=\"1.0\" encoding=\"x-no-such\"?><RECORDS><RECORD><A>1</A></RECORD></RECORDS>");
    try {
        importer.ExecuteFromStream(&unknown);
        FAIL();
    } catch (const sys::Exception& error) {
        EXPECT_STREQ(error.what(), "The document declares the encoding \"x-no-such\", which is not known.");
    }
    // 0xC3 opens a two-byte UTF-8 sequence and "(" can't continue it. With no declaration the text
    // is taken as UTF-8, so the run has to throw.
    std::istringstream invalid("<RECORDS><RECORD><A>\xC3(</A></RECORD></RECORDS>");
    EXPECT_THROW(importer.ExecuteFromStream(&invalid), sys::EConvertError);
    // 0xE9 is é in windows-1252 and comes back as UTF-8. The table ends with this one row, so the
    // two failed runs before it left none behind.
    std::istringstream single("<?xml version='1.0' encoding='windows-1252'?><RECORDS><RECORD><A>caf\xE9</A></RECORD></RECORDS>");
    importer.ExecuteFromStream(&single);
    EXPECT_EQ(importer.Encoding, "windows-1252");
    EXPECT_EQ(ReadRows(*table), (Rows{{"café"}}));
    EXPECT_EQ(importer.GetFileFilter(), "XML file (*.xml)|*.XML|All files (*.*)|*.*");
}

// Hostile documents end, in memory that grows with the document only.
TEST(ImportTextHostile, MarkupEndsCleanly)
{
    // A scanner that recursed once per open element would risk the stack at this depth. The equal
    // tags must also yield a single column name, not one for each.
    std::string nested;
    for (int i = 0; i < 100000; ++i)
        nested += "<a>";
    std::vector<std::string> records;
    std::string encoding;
    TXMLFieldNames names;
    ScanXMLRecords(false, &names, &records, "<RECORDS><RECORD>" + nested + "x", "", encoding, 1, 9, -1, TKVIXMLTags());
    ASSERT_EQ(records.size(), 1u) << "a record that never closes ends with the text";
    EXPECT_EQ(names.size(), 1u);
    records.clear();
    // The open comment swallows the rest of the text, so the complete record inside it must not be
    // found.
    ScanXMLRecords(false, &names, &records, "<RECORDS><!-- never closed <RECORD><A>1</A></RECORD>", "", encoding, 1, 9,
                   -1, TKVIXMLTags());
    EXPECT_TRUE(records.empty());
    std::string header;
    std::vector<std::string> rows;
    ScanHTMLTables(false, header, nullptr, &rows, "<table><tr><td>" + nested, 1, 9, 0, 1, {});
    EXPECT_EQ(rows.size(), 1u);
    rows.clear();
    ScanHTMLTables(false, header, nullptr, &rows, "<table><tr><td>x</td><!-- open", 1, 9, 0, 1, {});
    // The at() call throws on an empty vector, where an index would be undefined behaviour if the
    // row were lost.
    EXPECT_EQ(GetHTMLCell(nullptr, 1, rows.at(0)), "x");
    rows.clear();
    ScanHTMLTables(false, header, nullptr, &rows, "<table><tr><td>x</td><td unclosed", 1, 9, 0, 1, {});
    EXPECT_EQ(rows.size(), 1u);
    rows.clear();
    // The length is given because the constructor from a C string would stop at the NUL and pass
    // just "<table"; 6 + 1 + 4 characters make 11.
    ScanHTMLTables(false, header, nullptr, &rows, std::string("<table\0<tr>", 11), 1, 9, 0, 1, {});
    EXPECT_TRUE(rows.empty());
}

} // namespace
} // namespace tavix::importer::test
