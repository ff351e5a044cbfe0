// The XML importer and its scanner: a walk over tag names that reads FIELDS
// metadata and cuts each record out as a piece of text (a row's attributes,
// or a record's children up to its end tag); values are found in that text
// by name when the pipeline asks.
#include "import/KVI2XML.h"

#include "import/ImpCnst.h"
#include "import/KVI2TXT.h"
#include "import/KVIUtils.h"
#include "import/MarkupText.h"
#include "platform/sys/TextRoutines.h"

#include <charconv>
#include <optional>
#include <unordered_set>

namespace tavix::importer {

namespace {

// Loads a whole XML source as decoded text, cuts it into record strings and answers value requests
// by searching those strings, without building a tree. The loaders call ScanXMLRecords, which
// moves one shared position forward through NextXMLTag and CollectXMLTag. OpenSource keeps the
// resulting names and records, ReadRecord copies the record at index_, and GetSourceValue searches
// that copy, so the calls have to come in that order.
bool IsTagBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool EndsWithUpper(std::string_view text, std::string_view upperSuffix)
{
    if (text.size() < upperSuffix.size())
        return false;
    return AsciiUpper(text.substr(text.size() - upperSuffix.size())) == upperSuffix;
}

// The whole text has to be a number: "12" gives 12, while "12px", an empty text or a value too
// large for int gives the fallback. GetXMLValue returns the name of a missing attribute, so an
// absent width arrives as "width" and falls back too.
int IntegerOr(std::string_view text, int fallback)
{
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// The value a record text holds for a name, if any.
std::optional<std::string> FindXMLValue(const std::string& name, std::string_view record)
{
    // Positions found in the upper-cased copy are used to cut from the original record, so
    // upper-casing must leave every byte in its place.
    const std::string upper = AsciiUpper(record);
    const std::string key = AsciiUpper(name);
    // The leading blank keeps ID from matching the end of GRID. Only these two spellings count as
    // attributes, and both are tried before the element form.
    for (const std::string& pattern : {" " + key + "=\"", " " + key + " = \""}) {
        const std::size_t at = upper.find(pattern);
        if (at == std::string::npos)
            continue;
        const std::size_t start = at + pattern.size();
        const std::size_t end = record.find('"', start);
        if (end == std::string_view::npos)
            return std::nullopt;
        return std::string(record.substr(start, end - start));
    }
    // The element form takes the text between the first matching end tag and the nearest '>'
    // before it. For an element NAME holding Ann, the '>' is at 5 and the end tag at 9, so three
    // characters from 6 are cut.
    const std::size_t close = upper.find("</" + key + ">");
    if (close == std::string::npos || close == 0)
        return std::nullopt;
    const std::size_t open = record.rfind('>', close - 1);
    if (open == std::string_view::npos)
        return std::nullopt;
    return std::string(record.substr(open + 1, close - open - 1));
}

// The element names of a record text in order of first appearance.
void AppendElementNames(std::string_view record, TXMLFieldNames& names)
{
    std::unordered_set<std::string> seen;
    for (const TXMLFieldName& entry : names)
        seen.insert(AsciiUpper(entry.Name));
    for (std::size_t at = record.find('<'); at != std::string_view::npos; at = record.find('<', at + 1)) {
        if (at + 1 < record.size() && record[at + 1] == '/')
            continue;
        std::string name;
        std::size_t i = at + 1;
        // The name runs to the next bracket or slash, so a start tag's attributes stay in it;
        // CreateColumns later looks there for attrname, fieldtype and width.
        for (; i < record.size() && record[i] != '/' && record[i] != '<' && record[i] != '>'; ++i)
            if (record[i] != '\n' && record[i] != '\r')
                name += record[i];
        if (seen.insert(AsciiUpper(name)).second)
            names.push_back({name, std::nullopt});
    }
}

} // namespace

// Returns the tag with its opening bracket but not the closing one, and leaves position on the
// space or '>' that ended it. ScanXMLRecords tells a row with attributes from a plain one by that
// character. At the end of the text the result is empty.
std::string NextXMLTag(std::string_view text, std::size_t& position)
{
    const std::size_t length = text.size();
    std::size_t p = position;
    while (p < length && (IsTagBlank(text[p]) || text[p] == '>'))
        ++p;
    while (p < length && text[p] != '<')
        ++p;
    if (length - p >= 4 && text.compare(p, 4, "<!--") == 0) {
        const std::size_t end = text.find("-->", p + 4);
        p = end == std::string_view::npos ? length : end + 3;
        while (p < length && (text[p] == '\r' || text[p] == '\n'))
            ++p;
    }
    const std::size_t nameStart = p;
    while (p < length && text[p] != ' ' && text[p] != '>')
        ++p;
    position = p;
    return std::string(text.substr(nameStart, p - nameStart));
}

// Cuts from position through the first '>' for an empty name, otherwise through one that completes
// a self-closing tag or the named end tag. Position stays on that '>', which NextXMLTag skips.
// Without such an end the rest of the text is consumed and a '>' added.
std::string CollectXMLTag(std::string_view text, std::size_t& position, std::string_view name)
{
    const std::string endTag = "/" + AsciiUpper(name) + ">";
    const std::size_t start = position;
    std::size_t p = position;
    while (p < text.size()) {
        if (text[p] == '>') {
            const std::string_view gathered = text.substr(start, p - start + 1);
            if (name.empty() || EndsWithUpper(gathered, "/>") || EndsWithUpper(gathered, endTag)) {
                position = p;
                return std::string(gathered);
            }
        }
        ++p;
    }
    position = text.size();
    return std::string(text.substr(start)) + ">";
}

std::string GetXMLValue(const std::string& name, std::string_view record)
{
    std::optional<std::string> value = FindXMLValue(name, record);
    return value ? *value : name;
}

TKVIDataType MapXMLFieldType(const std::string& fieldType, const std::string& subType)
{
    using T = TKVIDataType;
    const std::string t = sys::AnsiLowerCase(fieldType), s = sys::AnsiLowerCase(subType);
    if (t == "i2" || t == "i4" || t == "ui2") return T::itInteger;
    if (t == "boolean") return T::itBoolean;
    if (t == "r8") return T::itFloat;
    if (t == "date") return T::itDate;
    if (t == "time") return T::itTime;
    if (t == "datetime") return T::itDateTime;
    if (t == "blob") {
        if (s == "text") return T::itMEMO;
        if (s == "graphic" || s == "picture" || s == "image") return T::itGraphic;
        return T::itBLOB;
    }
    if (t == "memo") return T::itMEMO;
    // An image subtype counts here for every type not handled above, so bin.hex with image becomes
    // a graphic before its own branch, which does not test for image.
    if (t == "graphic" || t == "picture" || s == "image") return T::itGraphic;
    if (t == "fixed") return T::itFloat;
    if (t == "bin.hex") {
        if (s == "graphic") return T::itGraphic;
        if (s == "text") return T::itMEMO;
        return T::itBLOB;
    }
    return T::itString;
}

void ScanXMLRecords(bool preview, TXMLFieldNames* fieldNames, std::vector<std::string>* records,
                    std::string_view text, const std::string& tableName, std::string& encoding, int firstRow,
                    int lastRow, int previewCount, const TKVIXMLTags& tags)
{
    const std::string recordsTag = AsciiUpper(tags.RecordsTag.empty() ? "ROWDATA" : tags.RecordsTag);
    const std::string recordTag = AsciiUpper(tags.RecordTag.empty() ? "RECORD" : tags.RecordTag);
    const std::string rowTag = AsciiUpper(tags.RowTag.empty() ? "ROW" : tags.RowTag);
    const std::string table = AsciiUpper(tableName);
    // A data packet keeps its rows in ROWDATA whatever the tags are set to.
    const std::string packetTag = "ROWDATA";
    bool sectionFound = false;
    // With firstRow 3 and previewCount 10 a preview ends at row 12, or at lastRow if that is
    // smaller. The sum is taken in 64 bits so it cannot overflow.
    int64_t last = lastRow;
    if (preview && int64_t(firstRow) + previewCount - 1 < last)
        last = int64_t(firstRow) + previewCount - 1;
    encoding.clear();

    const std::size_t length = text.size();
    std::size_t position = 0;
    // Kept outside the section lambda, so numbering runs on when the document has several
    // sections.
    int recordNumber = 1;
    auto opens = [](const std::string& tag, const std::string& name) {
        return !name.empty() && tag.size() == name.size() + 1 && tag[0] == '<' && tag.compare(1, name.size(), name) == 0;
    };
    auto closes = [](const std::string& tag, const std::string& name) {
        return !name.empty() && tag.size() == name.size() + 2 && tag.compare(0, 2, "</") == 0 &&
               tag.compare(2, name.size(), name) == 0;
    };
    auto opensRecord = [&](const std::string& tag) { return opens(tag, recordTag) || opens(tag, table); };

    // One records section: entered on the records tag, a record tag or the
    // table name, left on their end tags.
    auto section = [&](std::string current) {
        while (position < length) {
            // A section entered on a record tag already holds its first opening tag; reading
            // another here would lose that record.
            if (!opensRecord(current))
                current = AsciiUpper(NextXMLTag(text, position));
            if (opens(current, rowTag) || opensRecord(current)) {
                std::string record;
                if (opens(current, rowTag) && position < length && text[position] != '>') {
                    // The cut begins at the space after the tag name, and FindXMLValue needs that
                    // space in front of the first attribute.
                    record = CollectXMLTag(text, position, rowTag);
                } else {
                    std::string child = NextXMLTag(text, position);
                    const std::string childUpper = AsciiUpper(child);
                    if (length - position >= 2 && text.compare(position, 2, "/>") == 0) {
                        child.clear();
                        ++position;
                    } else if (position < length) {
                        child += text[position];
                    }
                    ++position;
                    // An end tag right away means an empty record: it is neither stored nor
                    // counted, and the outer loop enters a new section at the next record tag.
                    if (closes(childUpper, table) || closes(childUpper, recordTag))
                        return;
                    record = child;
                    // A child start tag cut at its first blank is still open.
                    int depth = !child.empty() && child.back() != '>' ? 2 : 1;
                    // Tabs and line breaks between tags only lay the file out;
                    // inside an element's text they belong to the value.
                    std::string layout;
                    // Depth follows angle brackets, not nested elements: a '<' raises it from 1 to
                    // 2 and its '>' brings it back to 1, where the end of the record is tested. An
                    // inner end tag fails that test and reading goes on; the record's own end tag
                    // passes it and stays in the record.
                    while (depth > 0 && position < length) {
                        const char c = text[position++];
                        // Held back until the next other character shows where they stand: between
                        // a '>' and a '<' they are dropped, between two letters of a value they
                        // are put back.
                        if (c == '\t' || c == '\n' || c == '\r') {
                            layout += c;
                            continue;
                        }
                        if (!layout.empty()) {
                            const std::size_t open = record.rfind('<'), close = record.rfind('>');
                            const bool inTag = open != std::string::npos && (close == std::string::npos || close < open);
                            if (!inTag && (c != '<' || record.empty() || record.back() != '>'))
                                record += layout;
                            layout.clear();
                        }
                        record += c;
                        if (c == '<') {
                            ++depth;
                        } else if (c == '>' && --depth == 1) {
                            // The end tag of the element that opened the record ends it.
                            if ((!table.empty() && EndsWithUpper(record, "/" + table + ">")) ||
                                EndsWithUpper(record, "/" + recordTag + ">") ||
                                EndsWithUpper(record, "/" + rowTag + ">"))
                                break;
                        }
                    }
                }
                // Replacing the opening tag makes the next round read on instead of entering the
                // same record again. The copy has to come before the text is moved into records.
                current = record;
                if (record != ">") {
                    // Element names come from the first record only, even when it lies before
                    // firstRow, and only if no FIELDS metadata has filled the list.
                    if (recordNumber == 1 && fieldNames && fieldNames->empty())
                        AppendElementNames(record, *fieldNames);
                    if (recordNumber >= firstRow && recordNumber <= last && records)
                        records->push_back(std::move(record));
                    ++recordNumber;
                }
            }
            if (closes(current, recordsTag) || closes(current, recordTag) || closes(current, table) ||
                closes(current, packetTag))
                return;
        }
    };

    while (position < length) {
        const std::string tag = NextXMLTag(text, position);
        const std::string upper = AsciiUpper(tag);
        if (upper.compare(0, 5, "<?XML") == 0) {
            std::string declaration = CollectXMLTag(text, position, "");
            if (declaration.empty() || declaration == ">")
                declaration = tag;
            encoding = XMLDeclarationEncoding("<?xml " + declaration);
        } else if (upper == "<FIELDS") {
            while (position < length) {
                const std::string inner = AsciiUpper(NextXMLTag(text, position));
                if (inner == "</FIELDS")
                    break;
                if (inner != "<FIELD")
                    continue;
                const std::string field = CollectXMLTag(text, position, "FIELD");
                if (!fieldNames)
                    continue;
                TXMLFldAttr attr;
                attr.DataType = MapXMLFieldType(GetXMLValue("fieldtype", field), GetXMLValue("subtype", field));
                attr.Width = IntegerOr(GetXMLValue("width", field), 0);
                fieldNames->push_back({GetXMLValue("attrname", field), attr});
            }
        } else if (opens(upper, recordsTag) || opensRecord(upper) || opens(upper, packetTag)) {
            sectionFound = true;
            section(upper);
        } else {
            while (position < length && text[position] != '>')
                ++position;
        }
    }
    // An import that takes no rows says why rather than reporting success.
    if (!preview && records && !sectionFound)
        throw sys::Exception("The XML document holds no <" + recordsTag + ">, <" + recordTag + "> or <" + packetTag +
                             "> element" + (table.empty() ? std::string() : " nor <" + table + ">") +
                             ", so no rows were read. Set the record tags to the names the document uses.");
}

void LoadXMLStream(bool preview, TXMLFieldNames* fieldNames, std::vector<std::string>* records,
                   std::istream& stream, const std::string& tableName, std::string& encoding, int firstRow,
                   int lastRow, int previewCount, const TKVIXMLTags& tags)
{
    if (fieldNames)
        fieldNames->clear();
    if (records)
        records->clear();
    const std::string bytes = ReadWholeStream(stream);
    // The encoding has to be read from the raw bytes first, because the scan works on decoded
    // text.
    const std::string text = DecodeDocument(bytes, XMLDeclarationEncoding(bytes), 0);
    ScanXMLRecords(preview, fieldNames, records, text, tableName, encoding, firstRow, lastRow, previewCount, tags);
}

void LoadXMLFile(bool preview, TXMLFieldNames* fieldNames, std::vector<std::string>* records,
                 const std::string& fileName, const std::string& tableName, std::string& encoding, int firstRow,
                 int lastRow, int previewCount, const TKVIXMLTags& tags)
{
    std::unique_ptr<std::ifstream> file = OpenSourceFile(fileName);
    LoadXMLStream(preview, fieldNames, records, *file, tableName, encoding, firstRow, lastRow, previewCount, tags);
}

void PreviewXMLFile(QObject* owner, const std::string& columnNames, const std::string& fileName,
                    const std::string& tableName, int firstRow, int lastRow, int previewCount, bool flag,
                    TXMLFieldNames& columns, const TKVIPreviewRow& onRow, const TKVIXMLTags& tags)
{
    std::vector<std::string> records;
    std::string encoding;
    LoadXMLFile(true, &columns, &records, fileName, tableName, encoding, firstRow, lastRow, previewCount, tags);
    // A given list replaces the names found in the file, and their metadata with them. "A;B;"
    // gives just A and B, while "A;;B" gives an empty name in the middle.
    if (!columnNames.empty()) {
        columns.clear();
        std::size_t start = 0;
        while (start < columnNames.size()) {
            const std::size_t semicolon = columnNames.find(';', start);
            const std::size_t end = semicolon == std::string::npos ? columnNames.size() : semicolon;
            columns.push_back({columnNames.substr(start, end - start), std::nullopt});
            start = end + 1;
        }
    }
    std::vector<std::string> values(columns.size());
    for (std::size_t r = 0; r < records.size(); ++r) {
        for (std::size_t j = 0; j < columns.size(); ++j)
            values[j] = GetXMLValue(columns[j].Name, records[r]);
        // Rows are numbered from 1 within the preview, so with firstRow 5 the document's fifth
        // record is reported as row 1.
        if (onRow)
            onRow(owner, int(columns.size()), int(r) + 1, flag, values);
    }
}

// --- TKVImportFromXML ---------------------------------------------------------

TKVImportFromXML::TKVImportFromXML()
{
    TableType = TTableTypeImport::teXML;
    InitSourceFileName();
}

std::string TKVImportFromXML::GetFileFilter() const
{
    return std::string(SXMLFileFilter) + TKVImportBaseComponent::GetFileFilter();
}

bool TKVImportFromXML::GetMissingProperty(std::string& name) { return GetMissingFileProperty(name); }

void TKVImportFromXML::OpenSource()
{
    TKVImportFromXML::CloseSource();
    if (SourceStream)
        LoadXMLStream(false, &fieldNames_, &records_, *SourceStream, GetTableName(), Encoding, RowFirst, RowLast, -1,
                      xmlTags_);
    else
        LoadXMLFile(false, &fieldNames_, &records_, SourceFileName, GetTableName(), Encoding, RowFirst, RowLast, -1,
                    xmlTags_);
}

void TKVImportFromXML::CloseSource()
{
    records_.clear();
    fieldNames_.clear();
    // These answers were worked out from records_, so they must go when the records do.
    namesInRecords_.clear();
    record_.clear();
    index_ = 0;
}

bool TKVImportFromXML::HasRecord()
{
    // The scan has already dropped the rows before RowFirst, so index 0 is row RowFirst: RowFirst
    // 3 and RowLast 5 allow indexes 0 to 2.
    return index_ < int(records_.size()) && int64_t(index_) <= int64_t(RowLast) - RowFirst;
}

bool TKVImportFromXML::ReadRecord()
{
    // There is no range check, so HasRecord must have returned true for index_. The copy comes
    // before the base call so that a value requested from there is taken from the current record.
    record_ = records_[std::size_t(index_)];
    return TKVImportBaseComponent::ReadRecord();
}

// A name the current record lacks gives Null if the metadata or another loaded record knows it.
// Otherwise it comes back unchanged, so a text that names no column acts as a constant.
Variant TKVImportFromXML::GetSourceValue(const Variant& name)
{
    const std::string text = name.IsClear() ? std::string() : sys::VarToStr(name);
    std::optional<std::string> value = FindXMLValue(text, record_);
    if (!value) {
        // The export leaves out a NULL value: a column of the file that this
        // record lacks is missing, not the name's text.
        for (const TXMLFieldName& field : fieldNames_)
            if (sys::SameText(field.Name, text) ||
                (!field.Attr && sys::SameText(GetXMLValue("attrname", field.Name), text)))
                return Variant::Null();
        // Without metadata the file's columns are the names its records hold.
        auto known = namesInRecords_.find(sys::AnsiUpperCase(text));
        // Searching every record is costly, so the answer, yes or no, is kept per upper-cased
        // name; the search stops at the first record that holds it.
        if (known == namesInRecords_.end()) {
            bool held = false;
            for (const std::string& record : records_)
                if ((held = FindXMLValue(text, record).has_value()))
                    break;
            known = namesInRecords_.emplace(sys::AnsiUpperCase(text), held).first;
        }
        if (known->second)
            return Variant::Null();
        return name;
    }
    // Decoded only after the value is cut out, so an escaped quote or bracket cannot be mistaken
    // for markup during the search.
    DecodeHTMLEntities(*value);
    return Variant(std::move(*value));
}

void TKVImportFromXML::CreateColumns()
{
    db::TDataSet* dataSet = DataSet();
    // The dataset's own fields decide the columns only when no field-name row is set; otherwise,
    // or when there are no such fields, the file's names are used.
    if (RowFieldNames <= 0 && dataSet && dataSet->FieldCount() > 0) {
        TKVImportBaseComponent::CreateColumns();
        return;
    }
    for (std::size_t k = 0; k < fieldNames_.size(); ++k) {
        const TXMLFieldName& entry = fieldNames_[k];
        TKVIColumn& column = Columns().Add();
        if (entry.Attr) {
            column.FieldName = column.Caption = entry.Name;
            column.DataType = entry.Attr->DataType;
            column.Size = entry.Attr->Width;
            continue;
        }
        // Here the name is the raw inside of a start tag and may hold attributes: COL
        // attrname="CITY" width="20" gives CITY with size 20.
        column.FieldName = GetXMLValue("attrname", entry.Name);
        // Getting the key back means no attrname was found. A plain element name is then used as
        // it is; one that still holds attributes is replaced by a numbered name, attrname3 for the
        // third entry.
        if (column.FieldName == "attrname")
            column.FieldName = entry.Name.find_first_of("=<>") == std::string::npos
                                   ? entry.Name
                                   : "attrname" + std::to_string(k + 1);
        column.Caption = column.FieldName;
        column.DataType = MapXMLFieldType(GetXMLValue("fieldtype", entry.Name), GetXMLValue("subtype", entry.Name));
        column.Size = IntegerOr(GetXMLValue("width", entry.Name), 0);
    }
}

} // namespace tavix::importer
