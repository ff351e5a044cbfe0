// The XML writer against xmllint and Python's ElementTree: every dialect
// with a detail level, header and footer lines and hostile names and values
// is well formed and reads back value for value; the exact layout of the
// attribute dialect; the style sheet beside the document.
#include "MarkupFixture.h"

#include "export/KVE2XML.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tavix::exporter::test {

namespace {

// Rows in document order: attributes of every row element, or for the
// element dialects the leaf children of every record element; quote
// characters around element texts are checked and taken off.
const char* kReadXml = R"(
import json, sys, xml.etree.ElementTree as ET
path, row_tag, record_tag, elements = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == '1'
root = ET.parse(path).getroot()
rows = []
for e in root.iter():
    if not elements and e.tag == row_tag:
        rows.append(dict(e.attrib))
    elif elements and e.tag == record_tag:
        row = {}
        for c in e:
            if len(c) == 0 and not c.tag.startswith('{'):
                row[c.tag] = c.text or ''
        rows.append(row)
fields = [dict(f.attrib) for f in root.iter('FIELD')]
print(json.dumps({'root': root.tag, 'rows': rows, 'fields': fields}))
)";

using Row = std::map<std::string, std::string>;

// Runs xmllint with --noout, so the file is parsed for well-formedness only and not validated
// against any schema. The message is overwritten with the program's error output on success too,
// which lets a caller append it to a failing expectation.
bool XmlLintAccepts(const QString& path, std::string& message)
{
    ProgramResult result = RunProgram("xmllint", {"--noout", path});
    message = result.err.toStdString();
    return result.exitCode == 0;
}

// Each test starts with two open but empty datasets and a temporary folder that goes away with the
// fixture. Rows are appended first and the writer is made afterwards, because Writer() rewinds
// both datasets.
class ExportMarkupXml : public ::testing::Test {
protected:
    void SetUp() override
    {
        // AppendRecord takes its values by position, so this order is the order of the values in
        // each test: ID, Unit Price (%), NAME, Memo. The second name holds characters an XML name
        // may not have; the blank, both brackets and the percent sign each become an underscore,
        // which gives Unit_Price____.
        data_.FieldDefs().Add("ID", TFieldType::ftInteger);
        data_.FieldDefs().Add("Unit Price (%)", TFieldType::ftFloat);
        data_.FieldDefs().Add("NAME", TFieldType::ftString, 20);
        data_.FieldDefs().Add("Memo", TFieldType::ftMemo);
        data_.Open();
        details_.FieldDefs().Add("Line", TFieldType::ftString, 10);
        details_.Open();
    }
    std::unique_ptr<TKVExportToXML> Writer(const char* name = "out.xml")
    {
        // Rewinding here lets a loop export the same rows again and again, each run beginning at
        // the first record.
        data_.First();
        details_.First();
        auto writer = std::make_unique<TKVExportToXML>();
        // These tests check the 8-bit output: ANSI in code page 1252, whatever the locale.
        writer->CharacterSet = TCharacterSet::csANSI_WINDOWS;
        writer->CodePage = 1252;
        Quiet(*writer, data_, dir_.filePath(name));
        return writer;
    }
    QString Path(const char* name = "out.xml") const { return dir_.filePath(name); }

    tavix::db::TCachedDataSet data_;
    tavix::db::TCachedDataSet details_;
    QTemporaryDir dir_;
};

// Five dialects times two blob encodings make ten exports into the same out.xml, each checked
// before the next overwrites it.
TEST_F(ExportMarkupXml, EveryDialectWithDetailsHeaderFooterAndHostileValuesIsWellFormedAndReadsBack)
{
    // A parser turns a bare line break in an attribute into blanks and a CR LF pair in element
    // text into LF. The value therefore comes back with its \r\n only if the break is written as
    // character references.
    data_.AppendRecord({Variant(1), Variant(12.5), Variant("<&\"'>\r\nx"), Variant("\"<&")});
    // The accented letter and the euro sign exist in code page 1252, the last character does not,
    // so it can survive only as a character reference. The null price and the empty memo are the
    // two kinds of missing value.
    data_.AppendRecord({Variant(2), Variant::Null(), Variant("\xC3\xA9\xE2\x82\xAC \xE6\x97\xA5"), Variant("")});
    details_.AppendRecord({Variant("d1")});
    details_.AppendRecord({Variant("d&2 --")});
    struct Case {
        TKVEXMLFormat format;
        const char* name;
        bool elements;
        const char* root;
    };
    // The elements flag tells the reading script whether values are attributes of ROW or children
    // of RECORD. The table name 2024/Q1 is no XML name: the slash becomes an underscore and the
    // leading digit gets one in front, giving _2024_Q1. DATAPACKET and VFPData stay as they are
    // although the table name is asked for as the tag.
    const Case cases[] = {
        {TKVEXMLFormat::xmlIE, "xmlIE", false, "_2024_Q1"},
        {TKVEXMLFormat::xmlIECompact, "xmlIECompact", false, "_2024_Q1"},
        {TKVEXMLFormat::xmlClientDataset, "xmlClientDataset", false, "DATAPACKET"},
        {TKVEXMLFormat::xmlElement, "xmlElement", true, "_2024_Q1"},
        {TKVEXMLFormat::xmlMSSQL, "xmlMSSQL", true, "VFPData"},
    };
    for (const Case& c : cases) {
        for (TKVEBLOBEncoding encoding : {TKVEBLOBEncoding::beNone, TKVEBLOBEncoding::beEncode64}) {
            SCOPED_TRACE(std::string(c.name) + (encoding == TKVEBLOBEncoding::beNone ? " beNone" : " beEncode64"));
            auto writer = Writer();
            writer->Format = c.format;
            writer->BLOBEncoding = encoding;
            writer->AddTitle = true;
            writer->TableName = "2024/Q1";
            writer->XMLTags.TableNameAsRecordsTag = true;
            // An XML comment may not contain a double hyphen or end in a hyphen. These lines, the
            // footer and the generator text below would break the document if they were copied
            // unchanged into one.
            writer->Header = QStringList{"Top -- of <report> & more-", "second"};
            writer->Footer = QStringList{"Produced by KVExport 4.89 (https://example.org/--x)"};
            writer->KeyGenerator = "gen--";
            // Nothing links this level to the master's current record, so both detail rows are
            // expected again under each master row.
            TKVEDataLevel& level = writer->DetailSources.Add();
            level.ColumnSource = TColumnSource::csDataSet;
            level.SetDataSet(&details_);
            AddColumn(level.Columns, "Line");
            writer->Execute();
            // A failed assertion leaves the whole test, not just this round, so the remaining
            // dialects are then not tried.
            ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
            std::string message;
            EXPECT_TRUE(XmlLintAccepts(Path(), message)) << message << ReadBytes(Path());
            QJsonObject read =
                RunPythonJson(kReadXml, {Path(), "ROW", "RECORD", c.elements ? "1" : "0"}).object();
            EXPECT_EQ(read["root"].toString().toStdString(), c.root);
            // A memo is text: its value itself in every form and encoding,
            // which the blob encoding leaves alone.
            Row master1 = {{"ID", "1"}, {"Unit_Price____", "12.5"}, {"NAME", "<&\"'>\r\nx"}, {"Memo", "\"<&"}};
            // Neither the null price nor the empty memo has an entry here: both must be left out
            // of the row, not written as empty values.
            Row master2 = {{"ID", "2"}, {"NAME", "\xC3\xA9\xE2\x82\xAC \xE6\x97\xA5"}};
            Row detail1 = {{"Line", "d1"}};
            Row detail2 = {{"Line", "d&2 --"}};
            // The script walks the tree in document order, so a master comes before the details
            // nested in it. No columns were added for the master, yet all of its fields are
            // expected.
            std::vector<Row> expected = {master1, detail1, detail2, master2, detail1, detail2};
            std::vector<Row> rows;
            for (const QJsonValue& row : read["rows"].toArray()) {
                rows.emplace_back();
                QJsonObject object = row.toObject();
                for (auto it = object.begin(); it != object.end(); ++it)
                    rows.back()[it.key().toStdString()] = it.value().toString().toStdString();
            }
            EXPECT_EQ(rows, expected);
            // The script collects FIELD elements from the whole document, the master's first. The
            // original name is given as fieldname only where cleaning changed it, so ID has none.
            // The size is asserted first because index 1 is read below.
            if (c.format != TKVEXMLFormat::xmlMSSQL) {
                QJsonArray fields = read["fields"].toArray();
                ASSERT_GE(fields.size(), 2);
                EXPECT_EQ(fields[1].toObject()["attrname"].toString(), "Unit_Price____");
                EXPECT_EQ(fields[1].toObject()["fieldname"].toString(), "Unit Price (%)");
                EXPECT_FALSE(fields[0].toObject().contains("fieldname"));
            }
        }
    }
}

// Compares whole files byte for byte, so any change to indentation, line breaks or attribute order
// shows up here. Only the two columns added are exported, and the type and width set on them
// reappear in the FIELD elements.
TEST_F(ExportMarkupXml, AttributeDialectLineByLine)
{
    data_.AppendRecord({Variant(1), Variant(0.5), Variant("Ann"), Variant("")});
    auto writer = Writer();
    writer->AddTitle = true;
    AddColumn(writer->Columns, "ID").DataType = TCellType::ctInteger;
    AddColumn(writer->Columns, "NAME", 20);
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    EXPECT_EQ(ReadBytes(Path()),
              "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"yes\"?><!-- Generated by KVExport 4.88-->"
              "  <RECORDS>\r\n"
              "<METADATA><FIELDS><FIELD attrname=\"ID\" fieldtype=\"i4\"/>"
              "<FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"20\"/></FIELDS>"
              "<PARAMS DEFAULT_ORDER=\"1\" PRIMARY_KEY=\"1\" LCID=\"1033\"/></METADATA>\r\n"
              "  <RECORD>\r\n"
              "    <ROW\r\n"
              "      ID=\"1\"\r\n"
              "      NAME=\"Ann\"\r\n"
              "    />\r\n"
              "  </RECORD>\r\n"
              "  </RECORDS>");

    // Values without quotes are not well-formed XML, so this output can only be compared as bytes.
    // The same writer runs a second time and replaces the first file.
    writer->QuoteTerm = '\0';
    writer->Format = TKVEXMLFormat::xmlClientDataset;
    writer->Execute();
    EXPECT_EQ(ReadBytes(Path()),
              "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"yes\"?>"
              "  <DATAPACKET Version=\"2.0\">"
              "<METADATA><FIELDS><FIELD attrname=\"ID\" fieldtype=\"i4\"/>"
              "<FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"20\"/></FIELDS>"
              "<PARAMS DEFAULT_ORDER=\"1\" PRIMARY_KEY=\"1\" LCID=\"1033\"/></METADATA>"
              "<ROWDATA><ROW ID=1 NAME=Ann/></ROWDATA></DATAPACKET>")
        << "without a quote character values stay bare";
}

TEST_F(ExportMarkupXml, NullsUnderBlankIfZeroAndDateTimes)
{
    data_.AppendRecord({Variant(7), Variant::Null(), Variant::Null(), Variant("")});
    auto writer = Writer();
    writer->Format = TKVEXMLFormat::xmlIECompact;
    // With this flag a null NAME is expected as an empty attribute, whereas the first test, which
    // does not set it, expects nulls to be absent. The ID of 7 is not zero and stays.
    writer->BlankIfZero = true;
    AddColumn(writer->Columns, "ID");
    AddColumn(writer->Columns, "NAME");
    writer->Execute();
    std::string bytes = ReadBytes(Path());
    EXPECT_NE(bytes.find("<RECORD><ROW ID=\"7\" NAME=\"\"/></RECORD>"), std::string::npos) << bytes;

    tavix::db::TCachedDataSet times;
    times.FieldDefs().Add("At", TFieldType::ftDateTime);
    times.Open();
    times.AppendRecord({Variant(45322.0)});                           // 2024-01-31 midnight
    // The whole part counts days and the fraction is the time of day: 9:05:07.25 is 32707.25
    // seconds, divided by 86400.
    times.AppendRecord({Variant(45322.0 + (9 * 3600 + 5 * 60 + 7.25) / 86400.0)});
    times.First();
    TKVExportToXML dates;
    Quiet(dates, times, Path());
    dates.Format = TKVEXMLFormat::xmlIECompact;
    AddColumn(dates.Columns, "At");
    dates.Execute();
    bytes = ReadBytes(Path());
    // At midnight the date stands alone; the closing quote in the search text rules out a time
    // part. In the other row the milliseconds follow the seconds with no separator, so 7.25
    // seconds reads 07250.
    EXPECT_NE(bytes.find("At=\"20240131\"/>"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("At=\"20240131T09:05:07250\"/>"), std::string::npos) << bytes;
}

TEST_F(ExportMarkupXml, StyleSheetBesideTheDocumentFollowsTheElementNames)
{
    data_.AppendRecord({Variant(1), Variant(2.0), Variant("x"), Variant("")});
    for (TKVEXMLFormat format : {TKVEXMLFormat::xmlIE, TKVEXMLFormat::xmlClientDataset, TKVEXMLFormat::xmlElement}) {
        SCOPED_TRACE(int(format));
        auto writer = Writer("orders.xml");
        writer->Format = format;
        writer->GenerateXSL = true;
        writer->AddTitle = true;
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        std::string xml = ReadBytes(Path("orders.xml"));
        // The processing instruction must come straight after the XML declaration, and its href is
        // the document's own name with the extension changed.
        EXPECT_NE(xml.find("?>\r\n<?xml-stylesheet type=\"text/xsl\" href=\"orders.xsl\"?>"), std::string::npos);
        std::string message;
        EXPECT_TRUE(XmlLintAccepts(Path("orders.xml"), message)) << message;
        EXPECT_TRUE(XmlLintAccepts(Path("orders.xsl"), message)) << message;
        std::string sheet = ReadBytes(Path("orders.xsl"));
        // The declaration has 21 characters and the line break two, hence 23.
        EXPECT_EQ(sheet.substr(0, 23), "<?xml version=\"1.0\"?>\r\n");
        // The path leads from the root element to one row. The element dialect has no row element,
        // so there the record itself is selected.
        const char* rowsSelect = format == TKVEXMLFormat::xmlIE ? "select=\"RECORD/ROW\""
                                 : format == TKVEXMLFormat::xmlClientDataset ? "select=\"ROWDATA/ROW\""
                                                                             : "select=\"RECORD\"";
        EXPECT_NE(sheet.find(rowsSelect), std::string::npos) << sheet;
    }
    auto writer = Writer("orders.xml");
    writer->GenerateXSL = true;
    writer->XMLTags.RecordsTag = "ORDERS";
    writer->XMLTags.RecordTag = "ORDER";
    // The blank is not allowed in a name. The select path and the template must both use
    // LINE_ITEM, or the sheet would match nothing in the document.
    writer->XMLTags.RowTag = "LINE ITEM";
    writer->Execute();
    std::string sheet = ReadBytes(Path("orders.xsl"));
    EXPECT_NE(sheet.find("<xsl:template match=\"ORDERS\">"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("select=\"ORDER/LINE_ITEM\""), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<xsl:template match=\"LINE_ITEM\">"), std::string::npos) << sheet;
    // Searching for RECORD also finds RECORDS, so this shows that neither default tag is left in
    // the sheet.
    EXPECT_EQ(sheet.find("RECORD"), std::string::npos);
}

} // namespace

} // namespace tavix::exporter::test
