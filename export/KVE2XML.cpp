// The XML writer's hooks: declaration and style sheet, records elements,
// metadata or schema, rows and values per dialect, detail levels nested in
// their master row.

#include "export/KVE2XML.h"

#include "export/KVEMIME.h"
#include "platform/db/Field.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/FormatDateTime.h"

#include <fstream>

namespace tavix::exporter {

namespace {

// Turns the hooks of the cell-file loop into XML text. WriteFileBegin puts out the declaration,
// WriteDataBegin opens the root and adds the metadata, the row and cell hooks write the values,
// and the end hooks close what is still open. InTable separates table rows from header and footer
// lines, which become comments. Statistic.CurrentLevel tells a detail level from its master and
// decides tag names and who closes a master row's start tag. The document's text passes through
// WriteString, which encodes it while encoder_ exists, from BeginExport to EndExport.
const char* const kCrLf = "\r\n";

std::string Tabs(int count) { return std::string(std::size_t(count), '\t'); }

// The sheet of a dialect, with the element names the document uses.
std::string SheetText(TKVEXMLFormat format, const std::string& records, const std::string& record,
                      const std::string& row)
{
    // With the default tag names, xmlIE matches RECORDS, selects RECORD/ROW and matches ROW. A
    // client dataset matches DATAPACKET and uses ROWDATA/ROW for both select and match, and
    // xmlElement selects RECORD itself because it has no row element inside the record.
    bool dataPacket = format == TKVEXMLFormat::xmlClientDataset;
    bool element = format == TKVEXMLFormat::xmlElement;
    std::string rootMatch = dataPacket ? "DATAPACKET" : records;
    std::string rowsSelect = dataPacket ? "ROWDATA/" + row : element ? record : record + "/" + row;
    std::string rowMatch = dataPacket ? "ROWDATA/" + row : element ? record : row;
    // The attribute dialects keep their values in attributes, hence the select on them; xmlElement
    // holds them as child elements.
    std::string forEach = element ? "<xsl:for-each>" : "<xsl:for-each select=\"@*\">";
    const std::vector<std::string> lines = {
        "<?xml version=\"1.0\"?>",
        "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/TR/WD-xsl\">",
        "  <xsl:template match=\"/\">",
        "    <xsl:apply-templates/>",
        "  </xsl:template>",
        "",
        "  <xsl:template match=\"" + rootMatch + "\">",
        "    <table border=\"1\">",
        "    <xsl:apply-templates select=\"METADATA/FIELDS\"/>",
        "    <xsl:apply-templates select=\"" + rowsSelect + "\"/>",
        "    </table>",
        "  </xsl:template>",
        "",
        "  <xsl:template match=\"FIELDS\">",
        "    <tr>",
        "    <xsl:apply-templates/>",
        "    </tr>",
        "  </xsl:template>",
        "",
        "  <xsl:template match=\"FIELD\">",
        "    <th>",
        "    <xsl:value-of select=\"@attrname\"/>",
        "    </th>",
        "  </xsl:template>",
        "",
        "  <xsl:template match=\"" + rowMatch + "\">",
        "    <tr>",
        "    " + forEach,
        "      <td>",
        "      <xsl:value-of/>",
        "      </td>",
        "    </xsl:for-each>",
        "    </tr>",
        "  </xsl:template>",
        "",
        "</xsl:stylesheet>",
    };
    std::string text;
    // The last line gets its line break too, so the sheet ends with one.
    for (const std::string& line : lines)
        text += line + kCrLf;
    return text;
}

} // namespace

// Field values of type date, time and date-time do not take their form from these settings:
// GetFieldText overwrites them with patterns of its own.
TKVExportToXML::TKVExportToXML(QObject* parent) : TKVExportToCellFile(parent)
{
    SetTableType(TTableTypeExport::teXML);
    DataFormats.DateOrder = TKVEDateOrder::doYMD;
    DataFormats.FourDigitYear = true;
    DataFormats.LeadingZerosInDate = true;
    DataFormats.CustomDateTimeFormat = "yyyymmddThhnnsszzz";
}

// Pads on the left and never cuts: 7 to length 2 gives "07", while 2024 to length 2 stays "2024".
// The value is meant to be non-negative, since the zeros would go before a minus sign.
std::string TKVExportToXML::ZeroPad(int value, int length)
{
    std::string text = std::to_string(value);
    if (int(text.size()) < length)
        text.insert(0, std::size_t(length) - text.size(), '0');
    return text;
}

// Picks the name by precedence: the table name if XMLTags asks for it, even inside a detail level,
// then the caption of the current level, then the general tag. The start and end tags each call
// this anew, so CurrentLevel has to be the same at both calls or the tags would not match.
std::string TKVExportToXML::RecordsTagName() const
{
    if (!TableName.empty() && XMLTags.TableNameAsRecordsTag)
        return XMLName(TableName);
    if (Statistic.CurrentLevel)
        return XMLName(Statistic.CurrentLevel->Caption);
    return XMLName(XMLTags.RecordsTag);
}

std::string TKVExportToXML::StyleSheet() const
{
    return SheetText(Format, RecordsTagName(), XMLName(XMLTags.RecordTag), XMLName(XMLTags.RowTag));
}

// The base class fills the text first, and the cases below replace it where XML needs a form
// independent of the user's settings. Without a field the base's text stands.
void TKVExportToXML::GetFieldText(tavix::db::TField* field, std::string& text)
{
    TKVExportToCellFile::GetFieldText(field, text);
    if (!field)
        return;
    // The emptied text is still written by WriteCell as an empty quoted value when a QuoteTerm is
    // set.
    if (field->IsNull() && BlankIfZero) {
        text.clear();
        return;
    }
    switch (field->DataType()) {
    case TFieldType::ftBoolean:
        // A null boolean keeps the text the base class gave it.
        if (!field->IsNull())
            text = field->AsBoolean() ? DataFormats.BooleanTrue : DataFormats.BooleanFalse;
        break;
    case TFieldType::ftDate:
        text = field->IsNull() ? std::string() : tavix::sys::FormatDateTime("yyyymmdd", field->AsDateTime());
        break;
    case TFieldType::ftTime:
        text = field->IsNull() ? std::string() : tavix::sys::FormatDateTime("hhnnss", field->AsDateTime());
        break;
    case TFieldType::ftDateTime:
        if (field->IsNull()) {
            text.clear();
        } else {
            int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
            tavix::sys::DecodeDateTime(field->AsDateTime(), year, month, day, hour, minute, second, msec);
            text = ZeroPad(year, 4) + ZeroPad(month, 2) + ZeroPad(day, 2);
            // The time part is left out at exact midnight, so 5 March 2024 gives "20240305". At
            // 14:07:09 and 45 milliseconds it gives "20240305T14:07:09045", the milliseconds
            // following the seconds without a separator.
            if (hour || minute || second || msec)
                text += "T" + ZeroPad(hour, 2) + ":" + ZeroPad(minute, 2) + ":" + ZeroPad(second, 2) +
                        ZeroPad(msec, 3);
        }
        break;
    default:
        break;
    }
    // A memo is text like any other and is written as itself; only binary
    // data needs base64 to become text at all.
    const bool memo = field->DataType() == TFieldType::ftMemo || field->DataType() == TFieldType::ftFmtMemo;
    // Graphics and other binary fields are encoded here; with beNone their bytes go on as they
    // are. The encoding is written to a second string because the source text is still being read.
    if (field->IsBlob() && !memo && !text.empty() && BLOBEncoding == TKVEBLOBEncoding::beEncode64) {
        std::string encoded;
        Base64Encode(text, encoded);
        text.swap(encoded);
    }
    // Markup escaping happens where every value is written (WriteCell), so
    // texts changed by OnGetCellParams and values without a field are escaped too.
}

// The encoder is made before the base begins and dropped after the base ends, so text written
// inside either call is encoded as well. The code page is read here, so a change during the run
// does not reach the encoder.
void TKVExportToXML::BeginExport()
{
    encoder_.emplace(OutputCodePage());
    TKVExportToCellFile::BeginExport();
}

void TKVExportToXML::EndExport()
{
    TKVExportToCellFile::EndExport();
    encoder_.reset();
}

// Expects text that is already escaped as markup; only characters are converted here. Outside
// BeginExport and EndExport the text passes unchanged.
void TKVExportToXML::WriteString(const std::string& text)
{
    TKVExportToCellFile::WriteString(encoder_ ? encoder_->Encode(text) : text);
}

// Runs once for each file of a split export. The sheet's name comes from FileName and not from the
// numbered name, so the files of one export refer to the same sheet, which is written again each
// time.
void TKVExportToXML::WriteFileBegin()
{
    TKVExportToCellFile::WriteFileBegin();
    std::string sheetName;
    bool sheetWritten = false;
    // An export without a file name has no place beside which a sheet could lie, and the xmlMSSQL
    // dialect gets none.
    if (GenerateXSL && Format != TKVEXMLFormat::xmlMSSQL && !FileName.empty()) {
        sheetName = tavix::sys::ChangeFileExt(FileName, ".xsl");
        if (!ForceFileDir(sheetName))
            throw tavix::sys::Exception("Cannot create the folder of \"" + sheetName + "\"");
        std::ofstream sheet(sheetName, std::ios::binary | std::ios::trunc);
        std::string text = StyleSheet();
        sheet.write(text.data(), std::streamsize(text.size()));
        // Closing before the test brings out errors that show only when the buffered bytes are
        // written. The stream also stays in its failed state if the open did not succeed, so one
        // test covers open, write and close.
        sheet.close();
        if (!sheet)
            throw tavix::sys::Exception("Cannot write file \"" + sheetName + "\"");
        sheetWritten = true;
    }
    std::string text = "<?xml version=\"1.0\" encoding=\"" + CharsetName(OutputCodePage()) + "\" standalone=\"yes\"?>";
    if (sheetWritten) {
        std::string href;
        // Only the bare file name is referred to, so document and sheet can be moved together. It
        // is escaped because it stands inside an attribute.
        EscapeEntities(tavix::sys::ExtractFileName(sheetName), href);
        text += std::string(kCrLf) + "<?xml-stylesheet type=\"text/xsl\" href=\"" + href + "\"?>";
    }
    if (Format != TKVEXMLFormat::xmlClientDataset)
        text += "<!-- Generated by " + CommentText(KeyGenerator) + "-->";
    WriteString(text);
}

// The master's DATAPACKET is closed here and not in WriteDataEnd, because CloseFile writes the
// footer between the two. Footer comments therefore still lie inside the packet.
void TKVExportToXML::WriteFileEnd()
{
    TKVExportToCellFile::WriteFileEnd();
    if (Format == TKVEXMLFormat::xmlClientDataset)
        WriteString("</DATAPACKET>");
}

// Returns a fragment that continues a tag the caller has begun, and its end depends on the
// dialect. For xmlMSSQL the listed types finish the element themselves, and required and readOnly
// are not used. For the other dialects it is the quoted type plus further attributes, and
// WriteMetadata closes the tag.
std::string TKVExportToXML::XMLFieldType(TFieldType type, int width, bool required, bool readOnly) const
{
    if (Format == TKVEXMLFormat::xmlMSSQL) {
        // The fragment ends the start tag, nests the length restriction and closes the element.
        // Its tab depths of 8 to 11 continue the depth of 8 at which WriteMetadata begins the
        // element.
        auto stringType = [](const std::string& length) {
            return "minOccurs=\"0\">" + std::string(kCrLf) + Tabs(9) + "<xsd:simpleType>" + kCrLf + Tabs(10) +
                   "<xsd:restriction base=\"xsd:string\">" + kCrLf + Tabs(11) + "<xsd:maxLength value=\"" + length +
                   "\"/>" + kCrLf + Tabs(10) + "</xsd:restriction>" + kCrLf + Tabs(9) + "</xsd:simpleType>" + kCrLf +
                   Tabs(8) + "</xsd:element>";
        };
        auto simple = [](const char* name) { return "type=\"xsd:" + std::string(name) + "\" minOccurs=\"0\"/>"; };
        switch (type) {
        case TFieldType::ftString: return stringType(std::to_string(width));
        case TFieldType::ftMemo: return stringType("2147483647");
        case TFieldType::ftSmallint: case TFieldType::ftInteger: case TFieldType::ftWord: return simple("int");
        case TFieldType::ftBoolean: return simple("boolean");
        case TFieldType::ftFloat: case TFieldType::ftBCD: return simple("r8");
        case TFieldType::ftCurrency: return simple("money");
        case TFieldType::ftDate: return simple("date");
        case TFieldType::ftTime: return simple("time");
        case TFieldType::ftDateTime: return simple("datetime");
        case TFieldType::ftAutoInc: return simple("autoinc");
        default: return std::string();
        }
    }
    std::string text;
    switch (type) {
    case TFieldType::ftSmallint: text = "\"i2\""; break;
    case TFieldType::ftInteger: text = "\"i4\""; break;
    case TFieldType::ftWord: text = "\"ui2\""; break;
    case TFieldType::ftBoolean: text = "\"boolean\""; break;
    case TFieldType::ftFloat: case TFieldType::ftBCD: text = "\"r8\""; break;
    case TFieldType::ftCurrency: text = "\"r8\" SUBTYPE=\"Money\""; break;
    case TFieldType::ftDate: text = "\"date\""; break;
    case TFieldType::ftTime: text = "\"time\""; break;
    case TFieldType::ftDateTime: text = "\"datetime\""; break;
    case TFieldType::ftAutoInc: text = "\"i4\" SUBTYPE=\"Autoinc\""; break;
    case TFieldType::ftBlob: case TFieldType::ftFmtMemo: case TFieldType::ftParadoxOle: case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary: text = "\"blob\""; break;
    case TFieldType::ftMemo: text = "\"blob\" SUBTYPE=\"Text\""; break;
    case TFieldType::ftGraphic: text = "\"blob\" SUBTYPE=\"Image\""; break;
    // Strings and any type not listed above are described as strings of the column's width; a
    // width of 20 gives WIDTH="20".
    default: text = "\"string\" WIDTH=\"" + std::to_string(width) + "\""; break;
    }
    if (required)
        text += " required=\"true\"";
    if (readOnly)
        text += " readonly=\"true\"";
    return text;
}

// Writes the schema for xmlMSSQL and the field list for the other dialects. Hidden columns are
// skipped, as WriteRecord skips them, so the description names only columns that can have values.
void TKVExportToXML::WriteMetadata()
{
    TKVECustomDataEngine& source = Engine();
    if (Format == TKVEXMLFormat::xmlMSSQL) {
        std::string text = "\t<xsd:schema id=\"VFPData\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                           "xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\">" +
                           std::string(kCrLf) + Tabs(2) + "<xsd:element name=\"VFPData\" msdata:IsDataSet=\"true\">" +
                           kCrLf + Tabs(3) + "<xsd:complexType>" + kCrLf + Tabs(4) +
                           "<xsd:choice maxOccurs=\"unbounded\">" + kCrLf + Tabs(5) + "<xsd:element name=\"" +
                           XMLName(XMLTags.RecordTag) + "\">" + kCrLf + Tabs(6) + "<xsd:complexType>" + kCrLf +
                           Tabs(7) + "<xsd:sequence>" + kCrLf;
        for (int i = 0; i < Columns.Count(); ++i) {
            const TKVEColumn& column = Columns[i];
            if (!column.Visible)
                continue;
            text += Tabs(8) + "<xsd:element name=\"" + XMLName(column.FieldName) + "\" " +
                    XMLFieldType(source.GetFieldType(column), column.Width, source.IsRequired(column),
                                 source.IsReadOnly(column)) +
                    kCrLf;
        }
        text += Tabs(7) + "</xsd:sequence>" + kCrLf + Tabs(6) + "</xsd:complexType>" + kCrLf + Tabs(5) +
                "</xsd:element>" + kCrLf + Tabs(4) + "</xsd:choice>" + kCrLf + Tabs(3) + "</xsd:complexType>" +
                kCrLf + Tabs(2) + "</xsd:element>" + kCrLf + Tabs(1) + "</xsd:schema>" + kCrLf;
        WriteString(text);
        return;
    }
    std::string text = "<METADATA><FIELDS>";
    for (int i = 0; i < Columns.Count(); ++i) {
        const TKVEColumn& column = Columns[i];
        if (!column.Visible)
            continue;
        std::string name = XMLName(column.FieldName);
        text += "<FIELD ";
        // XMLName may have changed the field name to make it a valid XML name. Only then is the
        // real name added, escaped, so that a reader can still map the attribute back to its
        // field.
        if (name != column.FieldName) {
            std::string escaped;
            EscapeEntities(column.FieldName, escaped);
            text += "fieldname=\"" + escaped + "\" ";
        }
        text += "attrname=\"" + name + "\" fieldtype=" +
                XMLFieldType(source.GetFieldType(column), column.Width, source.IsRequired(column),
                             source.IsReadOnly(column)) +
                "/>";
    }
    text += "</FIELDS>";
    // The parameters are inserted as they stand, so XMLParams has to be well-formed attribute text
    // with its special characters already escaped.
    if (!XMLParams.empty())
        text += "<" + XMLName(XMLTags.ParamsTag) + " " + XMLParams + "/>";
    text += "</METADATA>";
    if (Format == TKVEXMLFormat::xmlIE || Format == TKVEXMLFormat::xmlElement)
        text += kCrLf;
    WriteString(text);
}

// WriteTitles calls this for the master and again for each detail level. As SupportsTitle is
// false, no caption row follows, and AddTitle decides on the metadata instead.
void TKVExportToXML::WriteDataBegin()
{
    TKVExportToCellFile::WriteDataBegin();
    // In the attribute dialects the master row's start tag is still open when its detail begins,
    // since the cells were added as attributes. The bracket written first below ends it, so that
    // the detail becomes content of the row. The xmlElement and xmlMSSQL rows have no open tag at
    // this point.
    bool inDetail = HasDetailSources() && Statistic.CurrentLevel;
    std::string name = RecordsTagName();
    std::string text;
    switch (Format) {
    case TKVEXMLFormat::xmlIE:
        if (inDetail)
            text = Indent() + ">" + kCrLf;
        text += Indent() + "<" + name + ">" + kCrLf;
        break;
    case TKVEXMLFormat::xmlIECompact:
        text = std::string(inDetail ? ">" : "") + "  <" + name + ">";
        break;
    case TKVEXMLFormat::xmlClientDataset:
        // A detail packet sits inside its master row, whose start tag it closes.
        text = std::string(inDetail ? ">" : "") + "  <DATAPACKET Version=\"2.0\">";
        break;
    case TKVEXMLFormat::xmlElement:
        text = std::string("  ") + kCrLf + "<" + name + ">" + kCrLf;
        break;
    case TKVEXMLFormat::xmlMSSQL:
        text = std::string("<VFPData>") + kCrLf;
        break;
    }
    WriteString(text);
    if (AddTitle)
        WriteMetadata();
    // The rows follow the metadata inside the packet, so this tag cannot be part of the text
    // written above. WriteDataEnd closes it.
    if (Format == TKVEXMLFormat::xmlClientDataset)
        WriteString("<ROWDATA>");
}

// A detail packet is closed completely here, while the master's packet stays open for the footer
// until WriteFileEnd. The names are asked for while CurrentLevel is still set.
void TKVExportToXML::WriteDataEnd()
{
    TKVExportToCellFile::WriteDataEnd();
    switch (Format) {
    case TKVEXMLFormat::xmlClientDataset:
        WriteString(Statistic.CurrentLevel ? "</ROWDATA></DATAPACKET>" : "</ROWDATA>");
        break;
    case TKVEXMLFormat::xmlMSSQL: WriteString("</VFPData>"); break;
    case TKVEXMLFormat::xmlIE: WriteString(Indent() + "</" + RecordsTagName() + ">"); break;
    case TKVEXMLFormat::xmlIECompact:
    case TKVEXMLFormat::xmlElement: WriteString("</" + RecordsTagName() + ">"); break;
    }
}

void TKVExportToXML::WriteRowBegin()
{
    TKVExportToCellFile::WriteRowBegin();
    // Header and footer lines also pass through the row hooks, but they are comments and get no
    // row element.
    if (!InTable)
        return;
    std::string record = XMLName(XMLTags.RecordTag);
    std::string row = XMLName(XMLTags.RowTag);
    // The attribute dialects leave the start tag of the row open so that WriteCell can append
    // attributes to it. WriteRowEnd or a detail level ends it.
    switch (Format) {
    case TKVEXMLFormat::xmlIE: WriteString(Indent() + "<" + record + ">" + kCrLf + Indent() + "  <" + row + kCrLf); break;
    case TKVEXMLFormat::xmlIECompact: WriteString("<" + record + "><" + row); break;
    case TKVEXMLFormat::xmlClientDataset: WriteString("<" + row); break;
    case TKVEXMLFormat::xmlElement: WriteString("<" + record + ">" + kCrLf); break;
    case TKVEXMLFormat::xmlMSSQL: WriteString("\t<" + record + ">" + kCrLf); break;
    }
}

void TKVExportToXML::WriteRowEnd()
{
    if (InTable) {
        std::string record = XMLName(XMLTags.RecordTag);
        std::string row = XMLName(XMLTags.RowTag);
        bool levels = HasDetailSources();
        // With detail sources a row takes a full end tag in xmlIE and xmlIECompact. A detail row's
        // own start tag is still open and needs its bracket first, while the master's was ended by
        // the detail, so nothing is put before its end tag. Without detail sources the row is
        // closed as an empty element.
        std::string closeStart = Statistic.CurrentLevel ? ">" : "";
        switch (Format) {
        case TKVEXMLFormat::xmlIE: {
            std::string t = levels ? closeStart + kCrLf + Indent() + "  </" + row + ">" : std::string("/>");
            WriteString("  " + Indent() + t + kCrLf + Indent() + "</" + record + ">" + kCrLf);
            break;
        }
        case TKVEXMLFormat::xmlIECompact:
            WriteString((levels ? closeStart + "</" + row + ">" : std::string("/>")) + "</" + record + ">");
            break;
        case TKVEXMLFormat::xmlClientDataset:
            // A master row that held detail packets was closed by them and needs its end tag.
            WriteString(levels && !Statistic.CurrentLevel ? "</" + row + ">" : std::string("/>"));
            break;
        case TKVEXMLFormat::xmlElement: WriteString("</" + record + ">" + kCrLf); break;
        case TKVEXMLFormat::xmlMSSQL: WriteString("\t</" + record + ">" + kCrLf); break;
        }
    }
    // The base call comes last because it counts the row and may flush, which should include the
    // row's closing text.
    TKVExportToCellFile::WriteRowEnd();
}

void TKVExportToXML::WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col,
                               const std::string& text, TAlignment alignment, const TFont* font, TColor color)
{
    TKVExportToCellFile::WriteCell(field, cellType, row, col, text, alignment, font, color);
    if (!InTable) {
        // Header and footer lines: comments, which may stand outside the root element.
        if (!text.empty())
            WriteString("<!-- " + CommentText(text) + " -->" + kCrLf);
        return;
    }
    // A null that GetFieldText blanked is still written, as an empty pair of quotes. Without a
    // QuoteTerm there would be nothing after the equals sign, so this exception needs one.
    bool blankNull = field && field->IsNull() && BlankIfZero && QuoteTerm != '\0';
    // Other empty values leave out their attribute or element, unless blank values are asked for.
    if (text.empty() && !Options.Contains(TKVOption::soExportBlankValues) && !blankNull)
        return;
    std::string name;
    if (field) {
        name = field->DisplayLabel();
    } else {
        // A cell without a field takes its name from its column, and inside a detail level col
        // counts in that level's columns, not the master's.
        TKVEColumns& columns = Statistic.CurrentLevel ? Statistic.CurrentLevel->Columns : Columns;
        TKVEColumn& column = columns.Items(col);
        name = Options.Contains(TKVOption::soUseFieldNameAsCaption) ? column.Title.Caption : column.FieldName;
    }
    name = XMLName(name);
    std::string value;
    // Escaping comes before the quotes are put round the value; the other way round, the
    // delimiters could be escaped as well.
    EscapeEntities(text, value);
    // The quote closes an attribute's value; element content is the value itself.
    const bool attribute = Format == TKVEXMLFormat::xmlClientDataset || Format == TKVEXMLFormat::xmlIECompact ||
                           Format == TKVEXMLFormat::xmlIE;
    if (attribute && QuoteTerm != '\0')
        value = QuoteTerm + value + QuoteTerm;
    switch (Format) {
    case TKVEXMLFormat::xmlClientDataset:
    case TKVEXMLFormat::xmlIECompact: WriteString(" " + name + "=" + value); break;
    case TKVEXMLFormat::xmlIE: WriteString(Indent() + "    " + name + "=" + value + kCrLf); break;
    case TKVEXMLFormat::xmlElement: WriteString("      <" + name + ">" + value + "</" + name + ">" + kCrLf); break;
    case TKVEXMLFormat::xmlMSSQL: WriteString("\t\t<" + name + ">" + value + "</" + name + ">" + kCrLf); break;
    }
}

} // namespace tavix::exporter
