// The HTML importer and its scanner. The scanner reads tag names only; a
// row is stored as its tags ("<TD>") with each cell's text after its start
// tag, and cells are cut from that text when a value is wanted.
#include "import/KVI2HTML.h"

#include "import/ImpCnst.h"
#include "import/KVI2TXT.h"
#include "import/KVIUtils.h"
#include "import/MarkupText.h"
#include "platform/sys/TextRoutines.h"

#include <charconv>

namespace tavix::importer {

namespace {

// Cuts the tables of an HTML document into short row texts and serves their cells to the import
// and to the preview. Both load through LoadHTMLStream, which decodes the document and has
// ScanHTMLTables walk it tag by tag; GetHTMLCell later cuts a cell out of a stored row by its
// number. The importer fills its rows, field names and header when the source opens, ReadRecord
// picks the current row, and GetSourceValue reads from that row. "Field" plus a number from 1 is
// the cell address that ties columns, mappings and lookup together.
bool IsTagBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Only the letters of text are raised, so upperWord must already be in upper case: "<td>" matches
// "<TD>".
bool StartsWithUpper(std::string_view text, std::size_t at, std::string_view upperWord)
{
    // Testing at first keeps the unsigned subtraction from wrapping round.
    if (at > text.size() || text.size() - at < upperWord.size())
        return false;
    for (std::size_t i = 0; i < upperWord.size(); ++i) {
        char c = text[at + i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != upperWord[i])
            return false;
    }
    return true;
}

// The whole text must be a number that fits an int: "12" gives 12, while "12a", an empty text or
// an overflow gives the fallback.
int IntegerOr(std::string_view text, int fallback)
{
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// The ten characters '<IMG SRC="' in any case.
bool AtImageSource(std::string_view text, std::size_t at)
{
    return StartsWithUpper(text, at, "<IMG SRC=\"");
}

} // namespace

// Attributes are dropped: from "<td align=right>Name" it returns "<td" and leaves position at "N".
// The case is kept, so callers raise the name before they compare it. While text is left, each
// call moves position forward, and the scan loops rely on that to end.
std::string NextHTMLTag(std::string_view text, std::size_t& position)
{
    const std::size_t length = text.size();
    std::size_t p = position;
    while (p < length && (IsTagBlank(text[p]) || text[p] == '>'))
        ++p;
    while (p < length && text[p] != '<')
        ++p;
    if (length - p >= 4 && text.compare(p, 4, "<!--") == 0) {
        const std::size_t end = text.find("-->", p + 4);
        // A comment that is never closed takes the rest of the text, and the name comes back
        // empty.
        p = end == std::string_view::npos ? length : end + 3;
        while (p < length && (text[p] == '\r' || text[p] == '\n'))
            ++p;
    }
    const std::size_t nameStart = p;
    while (p < length && text[p] != ' ' && text[p] != '>')
        ++p;
    std::string name(text.substr(nameStart, p - nameStart));
    while (p < length && text[p] != '>')
        ++p;
    while (p < length && (text[p] == '\n' || text[p] == '\r' || text[p] == ' ' || text[p] == '>'))
        ++p;
    position = p;
    return name;
}

// Works on rows as ScanHTMLTables stores them, where start tags have lost their attributes and so
// match "<TD>" exactly. For "<TD>Id</TD><TD>Name</TD>", cell 2 gives "Name", and a call with an
// empty names list appends Field1 and Field2.
std::string GetHTMLCell(std::vector<std::string>* names, int cell, std::string_view row)
{
    std::string value;
    int counter = 0;
    std::size_t i = 0;
    while (i < row.size()) {
        if (StartsWithUpper(row, i, "<TD>") || StartsWithUpper(row, i, "<TH>")) {
            value.clear();
            ++counter;
            i += 4;
            continue;
        }
        if (!names && counter != cell) {
            ++i;
            continue;
        }
        if (StartsWithUpper(row, i, "</TD>") || StartsWithUpper(row, i, "</TH>")) {
            if (!names)
                break;
            // The number follows from the size of the list, so a list that is not empty on entry
            // continues its numbering.
            names->push_back("Field" + std::to_string(names->size() + 1));
            ++i;
            continue;
        }
        if (!names)
            value += row[i];
        ++i;
    }
    return names ? std::string() : value;
}

void ScanHTMLTables(bool preview, std::string& header, std::vector<std::string>* fieldNames,
                    std::vector<std::string>* rows, std::string_view text, int firstRow, int lastRow,
                    int previewCount, int fieldNamesRow, TKVIExtTags extTags)
{
    // The sum is done in 64 bits because the row limits may lie near the largest int. With
    // firstRow 2 and previewCount 10, the last row kept is 11, or lastRow if that is smaller.
    int64_t last = lastRow;
    if (preview && int64_t(firstRow) + previewCount - 1 < last)
        last = int64_t(firstRow) + previewCount - 1;
    const bool images = extTags.Contains(TKVIExtTag::etImage);
    const std::size_t length = text.size();
    std::size_t position = 0;
    int rowNumber = 1;

    // Blanks after the cell's start tag and after a line break are the
    // document's layout; blanks after any other tag inside the cell part
    // words ("<b>Bold</b> Name") and stay as written. A <br> breaks the line
    // only when text follows it: one that ends a cell draws nothing, and
    // writers put one into empty cells.
    auto readCell = [&](std::string& rowText) {
        bool layoutBlanks = true;
        int breaks = 0;
        while (position < length) {
            // This test must come before the one for "<", since NextHTMLTag would throw the
            // address away with the other attributes. The ten characters skipped are the matched
            // text, and <img src="a.png"> adds a.png to the cell.
            if (images && AtImageSource(text, position)) {
                position += 10;
                while (position < length && text[position] != '<') {
                    if (text[position] != '"' && text[position] != '>')
                        rowText += text[position];
                    ++position;
                }
            } else if (text[position] == '<') {
                const bool comment = text.compare(position, 4, "<!--") == 0;
                // Taken before NextHTMLTag moves position, as the end of this tag can't be found
                // afterwards.
                const std::size_t close = comment ? std::string_view::npos : text.find('>', position);
                const std::string tag = NextHTMLTag(text, position);
                const std::string upper = AsciiUpper(tag);
                if (upper == "</TD" || upper == "</TH") {
                    rowText += tag + ">";
                    return;
                }
                // The name ends at a blank, so "<br>" and "<br />" both arrive as "<BR", and
                // "<br/>" as "<BR/". Breaks are only counted here: "a<br>b" becomes two lines,
                // while "a<br></td>" stays "a".
                if (upper == "<BR" || upper == "<BR/") {
                    ++breaks;
                    layoutBlanks = true;
                } else if (!layoutBlanks && close != std::string_view::npos && close < position) {
                    // NextHTMLTag has already skipped the blanks after the tag, so position goes
                    // back to just behind its ">". In "<b>Bold</b> Name" this keeps the blank
                    // between the words.
                    position = close + 1;
                }
            } else {
                const std::size_t next = text.find('<', position);
                const std::size_t end = next == std::string_view::npos ? length : next;
                if (end > position) {
                    rowText.append(std::size_t(breaks), '\n');
                    breaks = 0;
                }
                rowText.append(text.substr(position, end - position));
                position = end;
                layoutBlanks = false;
            }
        }
    };

    while (position < length) {
        if (AsciiUpper(NextHTMLTag(text, position)) != "<TABLE")
            continue;
        while (position < length) {
            const std::string upper = AsciiUpper(NextHTMLTag(text, position));
            if (upper == "</TABLE")
                break;
            if (upper != "<TR")
                continue;
            std::string rowText;
            while (position < length) {
                const std::string tag = NextHTMLTag(text, position);
                const std::string tagUpper = AsciiUpper(tag);
                if (tagUpper == "</TR")
                    break;
                // The tag is stored with its ">" put back and without attributes, the form
                // GetHTMLCell searches for.
                rowText += tag + ">";
                if (tagUpper == "<TD" || tagUpper == "<TH" || (images && tagUpper == "<IMG"))
                    readCell(rowText);
            }
            if (fieldNamesRow > 0) {
                if (rowNumber == fieldNamesRow && fieldNames) {
                    GetHTMLCell(fieldNames, 0, rowText);
                    header = rowText;
                }
            } else if (rowNumber == 1 && fieldNames) {
                // With no names row set, the first row only tells how many cells there are. The
                // header stays empty, and the row is still imported when firstRow is 1.
                GetHTMLCell(fieldNames, 0, rowText);
            }
            // The row text is moved away here, so the names and the header have to be taken from
            // it first.
            if (rowNumber >= firstRow && rowNumber <= last && rows)
                rows->push_back(std::move(rowText));
            ++rowNumber;
        }
    }
}

void LoadHTMLStream(bool preview, std::string& header, std::vector<std::string>* fieldNames,
                    std::vector<std::string>* rows, std::istream& stream, int firstRow, int lastRow,
                    int previewCount, int fieldNamesRow, TKVIExtTags extTags, int codePage,
                    int fallbackCodePage)
{
    // The lists are emptied so that a second load doesn't add to the first, which would also carry
    // on the "Field" numbering.
    if (fieldNames)
        fieldNames->clear();
    if (rows)
        rows->clear();
    header.clear();
    // The bytes are read whole because the charset named in the document must be known before they
    // can be decoded.
    const std::string bytes = ReadWholeStream(stream);
    const std::string text = DecodeDocument(bytes, HTMLMetaCharset(bytes), codePage, fallbackCodePage);
    ScanHTMLTables(preview, header, fieldNames, rows, text, firstRow, lastRow, previewCount, fieldNamesRow,
                   extTags);
}

void LoadHTMLFile(bool preview, std::string& header, std::vector<std::string>* fieldNames,
                  std::vector<std::string>* rows, const std::string& fileName, int firstRow, int lastRow,
                  int previewCount, int fieldNamesRow, TKVIExtTags extTags, int codePage,
                  int fallbackCodePage)
{
    std::unique_ptr<std::ifstream> file = OpenSourceFile(fileName);
    LoadHTMLStream(preview, header, fieldNames, rows, *file, firstRow, lastRow, previewCount, fieldNamesRow,
                   extTags, codePage, fallbackCodePage);
}

void PreviewHTMLFile(QObject* owner, const std::string& columnNames, const std::string& fileName, int firstRow,
                     int lastRow, int fieldNamesRow, int previewCount, bool flag, std::vector<std::string>& columns,
                     const TKVIPreviewRow& onRow, TKVIExtTags extTags, int codePage,
                     int fallbackCodePage)
{
    std::vector<std::string> rows;
    std::string header;
    LoadHTMLFile(true, header, &columns, &rows, fileName, firstRow, lastRow, previewCount, fieldNamesRow, extTags,
                 codePage, fallbackCodePage);
    std::vector<std::string> lookup;
    if (columnNames.empty()) {
        lookup = columns;
    } else {
        columns.clear();
        std::size_t start = 0;
        // "Id;;Name" gives an empty column in the middle, but a semicolon at the very end adds
        // none.
        while (start < columnNames.size()) {
            const std::size_t semicolon = columnNames.find(';', start);
            const std::size_t end = semicolon == std::string::npos ? columnNames.size() : semicolon;
            columns.push_back(columnNames.substr(start, end - start));
            start = end + 1;
        }
        lookup = columns;
    }
    std::vector<int> cells;
    // A column's cell is its place in the list, counted from 1. A repeated name takes the cell of
    // its first place, so "Id;Name;Id" reads cells 1, 2 and 1.
    for (const std::string& column : columns) {
        int cell = 0;
        for (std::size_t k = 0; k < lookup.size(); ++k)
            if (sys::SameText(lookup[k], column)) {
                cell = int(k) + 1;
                break;
            }
        cells.push_back(cell);
    }
    // One buffer serves all rows, so a callback that wants to keep the values must copy them. The
    // row number it gets counts the previewed rows: with firstRow 5, the fifth row of the document
    // is reported as 1.
    std::vector<std::string> values(columns.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t j = 0; j < columns.size(); ++j)
            values[j] = GetHTMLCell(nullptr, cells[j], rows[r]);
        if (onRow)
            onRow(owner, int(columns.size()), int(r) + 1, flag, values);
    }
}

// --- TKVImportFromHTML --------------------------------------------------------

TKVImportFromHTML::TKVImportFromHTML()
{
    TableType = TTableTypeImport::teHTML;
    InitSourceFileName();
}

std::string TKVImportFromHTML::GetFileFilter() const
{
    return std::string(SHTMLFileFilter) + TKVImportBaseComponent::GetFileFilter();
}

bool TKVImportFromHTML::GetMissingProperty(std::string& name) { return GetMissingFileProperty(name); }

void TKVImportFromHTML::OpenSource()
{
    // Drops the rows and the position of an earlier run. The qualified name calls this class's
    // version even if a derived class overrides it.
    TKVImportFromHTML::CloseSource();
    // A stream, when set, wins over the file name. The row limits are applied while scanning, so
    // rows_ starts with row RowFirst, and the preview count of 0 has no effect because preview is
    // false.
    if (SourceStream)
        LoadHTMLStream(false, header_, &fieldNames_, &rows_, *SourceStream, RowFirst, RowLast, 0, RowFieldNames,
                       ExtTagsParse, TextCodePage(), TextFallbackCodePage());
    else
        LoadHTMLFile(false, header_, &fieldNames_, &rows_, SourceFileName, RowFirst, RowLast, 0, RowFieldNames,
                     ExtTagsParse, TextCodePage(), TextFallbackCodePage());
}

void TKVImportFromHTML::CloseSource()
{
    rows_.clear();
    fieldNames_.clear();
    header_.clear();
    row_.clear();
    index_ = 0;
}

bool TKVImportFromHTML::HasRecord()
{
    // Index 0 stands for row RowFirst: with RowFirst 2 and RowLast 4 the indexes 0 to 2 pass. The
    // difference is taken in 64 bits so that extreme limits can't overflow.
    return index_ < int(rows_.size()) && int64_t(index_) <= int64_t(RowLast) - RowFirst;
}

bool TKVImportFromHTML::ReadRecord()
{
    // The index is not checked here, so HasRecord must have returned true. The row is set before
    // the base step so that values asked for there come from the current record.
    row_ = rows_[std::size_t(index_)];
    return TKVImportBaseComponent::ReadRecord();
}

Variant TKVImportFromHTML::GetSourceValue(const Variant& name)
{
    const std::string text = name.IsClear() ? std::string() : sys::VarToStr(name);
    int k = -1;
    for (std::size_t i = 0; i < fieldNames_.size(); ++i)
        if (sys::SameText(fieldNames_[i], text)) {
            k = int(i);
            break;
        }
    // An address beyond the known names still works, which matters when a row has more cells than
    // the names row: "Field7" gives k = 6. "Field0" or "FieldX" leaves k at -1.
    if (k < 0 && text.rfind("Field", 0) == 0) {
        const int n = IntegerOr(std::string_view(text).substr(5), 0);
        k = n - 1;
    }
    if (k < 0)
        return name;
    std::string value = GetHTMLCell(nullptr, k + 1, row_);
    // Entities are decoded only after the cell is cut out, otherwise a written "&lt;TD&gt;" would
    // be taken for the start of a cell.
    DecodeHTMLEntities(value);
    return Variant(std::move(value));
}

void TKVImportFromHTML::CreateColumns()
{
    db::TDataSet* dataSet = DataSet();
    // Without a names row the document offers no real names, so a destination that has fields
    // supplies the columns through the base class.
    if (dataSet && dataSet->FieldCount() > 0 && RowFieldNames <= 0) {
        TKVImportBaseComponent::CreateColumns();
        return;
    }
    for (std::size_t k = 0; k < fieldNames_.size(); ++k) {
        TKVIColumn& column = Columns().Add();
        // With a names row, the third cell "<TH>Price</TH>" gives the field name Price and the
        // caption Field3. The header text is used as written, with its entities, which is why
        // AutoMap decodes it.
        column.FieldName = !header_.empty() && RowFieldNames != 0 ? GetHTMLCell(nullptr, int(k) + 1, header_)
                                                                   : fieldNames_[k];
        column.Caption = fieldNames_[k];
        column.DataType = TKVIDataType::itString;
    }
}

// The columns must have been built before, one per cell in cell order, because a column's index
// becomes its cell address: index 2 maps as "Field3". Old mappings are dropped even when there is
// no data set.
void TKVImportFromHTML::AutoMap()
{
    std::vector<std::string>& mappings = Mappings();
    mappings.clear();
    db::TDataSet* dataSet = DataSet();
    if (!dataSet)
        return;
    const TKVIColumns& columns = Columns();
    auto address = [](int k) { return "Field" + std::to_string(k + 1); };
    for (int c = 0; c < columns.Count(); ++c) {
        // Header cells are compared as they read, entities decoded and blanks trimmed.
        std::string name = columns.Items(c).FieldName;
        DecodeHTMLEntities(name);
        name = sys::Trim(name);
        for (int f = 0; f < dataSet->FieldCount(); ++f) {
            db::TField& field = *dataSet->Fields()[f];
            if (sys::SameText(name, field.FieldName()) ||
                (UseDisplayNames && sys::SameText(name, field.DisplayLabel()))) {
                mappings.push_back(field.FieldName() + "=" + address(c));
                // Each column maps to at most one field, the first that matches in data set order.
                break;
            }
        }
    }
    // Mapping by place is used only when no name matched at all; a single match leaves the other
    // fields unmapped. It stops at the shorter of the two lists.
    if (mappings.empty())
        for (int i = 0; i < columns.Count() && i < dataSet->FieldCount(); ++i)
            mappings.push_back(dataSet->Fields()[i]->FieldName() + "=" + address(i));
}

} // namespace tavix::importer
