// The cell-source importer base and the preview of a cell source. The reader
// loads the chosen sheet into its model at open; records are then the rows of
// that sheet, and values are found by column letters or by field name.
#include "import/KVI2Cell.h"

#include "import/KVADT.h"
#include "import/KVClarion.h"
#include "import/KVDBF.h"
#include "import/KVIWAB.h"
#include "import/KVParadox.h"
#include "import/KVTarn.h"
#include "import/KVWKS.h"
#include "import/KVWQ.h"
#include "import/KVXLS.h"
#include "import/WideText.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/Exception.h"
#include "platform/sys/TextRoutines.h"

#include <QString>

#include <algorithm>

namespace tavix::importer {

namespace {

// Imports rows from readers that load a file into a model of sheets, rows and cells. A factory
// picks the reader for a table type, and one helper decides whether its columns go by field name
// or by sheet letters; preview, value lookup and automatic mapping all branch on that answer. In a
// run, opening creates and loads the reader, the title row settles where the data starts, and the
// current index then walks the rows. The reader owns all cells, so cached row pointers and sheet
// references end with it. Row settings count from 1, row indexes from 0.
constexpr const char* SIncorrectSpreadsheetType = "Incorrect type of spreadsheet";

bool StartsWithDigit(const std::string& text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

// The 8-bit text of a cell, as a title or a name.
std::string CellText(const TKVICell* cell)
{
    // A missing cell, an empty value and a value that cannot be converted to text all give an
    // empty string, so title handling never throws because of a cell's content.
    if (!cell || cell->Value.IsClear())
        return {};
    try {
        return cell->Value.AsString();
    } catch (const std::exception&) {
        return {};
    }
}

// dBase names are compared upper-cased by their first ten characters; a
// longer name (a level-7 table's) also matches whole.
bool SameDBaseName(const std::string& name, const std::string& field)
{
    // For example, "CustomerName" is cut to "CUSTOMERNA" and meets a field stored under that
    // ten-character name; the second comparison finds a field that carries all twelve characters.
    const std::string upperField = sys::AnsiUpperCase(field);
    return sys::AnsiUpperCase(name.substr(0, 10)) == upperField || sys::AnsiUpperCase(name) == upperField;
}

} // namespace

std::unique_ptr<TSpreadSheetFile> CreateCellReader(TTableTypeImport tableType, int codePage)
{
    using T = TTableTypeImport;
    // Each branch sets the code page while the concrete type is still known; after the return only
    // the base type is visible. A new table type needs its branch here and, if it has field names,
    // one in CellFieldNames.
    switch (tableType) {
    case T::teDBase: {
        auto reader = std::make_unique<TDBF>();
        reader->CodePage = codePage;
        return reader;
    }
    case T::teParadox: {
        auto reader = std::make_unique<TDBParadox>();
        reader->CodePage = codePage;
        return reader;
    }
    case T::teXLS: {
        auto reader = std::make_unique<TMSExcel>();
        reader->CodePage = codePage;
        return reader;
    }
    case T::teWKS: {
        auto reader = std::make_unique<TLotus123>();
        reader->CodePage = codePage;
        return reader;
    }
    case T::teQuattro: {
        auto reader = std::make_unique<TQuattroPro>();
        reader->CodePage = codePage;
        return reader;
    }
    case T::teADT: {
        auto reader = std::make_unique<TADT>();
        reader->CodePage = codePage;
        return reader;
    }
    case T::teTarn: {
        auto reader = std::make_unique<TTarn>();
        reader->CodePage = codePage;
        return reader;
    }
    case T::teClarion: {
        auto reader = std::make_unique<TClarion>();
        reader->CodePage = codePage;
        return reader;
    }
    case T::teWAB: {
        auto reader = std::make_unique<TKVIWAB>();
        reader->CodePage = codePage;
        return reader;
    }
    // Types without a cell reader end here, so callers never receive a null reader from this
    // function.
    default: throw sys::Exception(SIncorrectSpreadsheetType);
    }
}

// The return value, not the size of the list, tells how columns are addressed: true means by field
// name, even for a table with no fields, and false means by sheet letters.
bool CellFieldNames(const TSpreadSheetFile& reader, TCellFieldNames& names)
{
    names = {};
    // Generic because the readers' field types differ; all it needs is a Name member in each
    // element.
    auto take = [&](const auto& fields) {
        for (const auto& field : fields)
            names.Names.push_back(field.Name);
        return true;
    };
    if (auto* dbf = dynamic_cast<const TDBF*>(&reader)) {
        // Makes GetSourceValue use the ten-character dBase comparison and AutoMap compare names
        // exactly.
        names.DBase = true;
        return take(dbf->Fields());
    }
    if (auto* paradox = dynamic_cast<const TDBParadox*>(&reader))
        return take(paradox->Fields());
    if (auto* adt = dynamic_cast<const TADT*>(&reader))
        return take(adt->Fields());
    if (auto* tarn = dynamic_cast<const TTarn*>(&reader))
        return take(tarn->Fields());
    if (auto* clarion = dynamic_cast<const TClarion*>(&reader))
        return take(clarion->Fields());
    if (dynamic_cast<const TKVIWAB*>(&reader)) {
        for (const TWABPropertyEntry& entry : WABPropertyTable())
            names.Names.push_back(entry.Name);
        // Entry i of the property table sits in column i + 1, so callers must add FirstColumn to a
        // name's position.
        names.FirstColumn = 1;
        return true;
    }
    return false;
}

void PreviewCellFile(TTableTypeImport tableType, QObject* owner, const std::string& columnNames,
                     const std::string& fileName, int sheetIndex, int firstRow, int lastRow, int previewCount,
                     std::vector<std::string>& sheetNames, bool flag, std::vector<TCellPreviewColumn>& columns,
                     const TKVICellPreviewRow& onRow, const std::function<void(int position, int total)>& progress,
                     int codePage)
{
    sheetNames.clear();
    std::unique_ptr<TSpreadSheetFile> reader = CreateCellReader(tableType, codePage);
    reader->ProgressProc = progress;
    reader->SheetToLoad = sheetIndex;
    // Limits must be set before the load. With firstRow 3 and previewCount 5 the reader is told to
    // stop at row 8, which covers the rows 3 to 7 that are shown.
    reader->Range.LastRow = previewCount + firstRow;
    reader->LoadFromFile(fileName);
    for (int i = 0; i < reader->Sheets.Count(); ++i)
        sheetNames.push_back(WideToUtf8(reader->Sheets.Items(i).Caption));

    TSpreadSheet& sheet = reader->Sheets.Items(sheetIndex);
    const TSpreadSheetCells& cells = sheet.Cells;
    columns.clear();
    TCellFieldNames named;
    // For readers with named fields the columnNames argument is ignored and all fields are shown.
    const bool byName = CellFieldNames(*reader, named);
    if (byName) {
        for (size_t i = 0; i < named.Names.size(); ++i)
            columns.push_back({named.Names[i], int(i) + named.FirstColumn});
    } else if (columnNames.empty()) {
        for (int c = 1; c <= cells.ColCount; ++c)
            columns.push_back({ColumnIndexToLetters(c), c});
    } else {
        // Splits the list at semicolons: "A;C" gives two columns. A trailing semicolon adds
        // nothing, but "A;;C" gives an empty name in the middle.
        for (size_t start = 0; start < columnNames.size();) {
            size_t end = columnNames.find(';', start);
            if (end == std::string::npos)
                end = columnNames.size();
            const std::string name = columnNames.substr(start, end - start);
            columns.push_back({name, ColumnLettersToIndex(name, cells.ColCount)});
            start = end + 1;
        }
    }

    // One set of values is built here and overwritten for each row, so a callback that wants to
    // keep a row has to copy it.
    std::vector<TCellPreviewValue> values;
    for (const TCellPreviewColumn& column : columns)
        values.push_back({column.Name, column.Column, Variant::Null()});
    // With firstRow 3 and previewCount 5, index runs from 2 to 6. lastRow counts from 1 and is
    // included: a lastRow of 4 ends the preview after index 3.
    for (int index = firstRow - 1; index < previewCount + firstRow - 1 && index <= cells.RowCount && index < lastRow;
         ++index) {
        // Such a reader fills a row only when asked, so this has to come before the row is looked
        // up.
        if (reader->ReadOnDemand)
            reader->ReadRecord(index);
        const TSpreadSheetRow* row = cells.Row(index);
        if (!row)
            continue;
        for (TCellPreviewValue& value : values) {
            const int column = byName ? value.Column : ColumnLettersToIndex(value.Name, cells.ColCount);
            auto cell = row->Cols.find(column);
            // A missing cell is stored as Null explicitly; otherwise the previous row's value
            // would remain in the shared set.
            value.Value = cell == row->Cols.end() ? Variant::Null() : cell->second.Value;
        }
        // The reported row number starts at 1: firstRow 3 and index 2 give 2 - 3 + 2 = 1. Rows
        // without a stored object are skipped but still counted, so the numbers may have gaps.
        if (onRow)
            onRow(owner, int(values.size()), index - firstRow + 2, flag, values);
    }
}

TKVImportFromCell::TKVImportFromCell() = default;

TKVImportFromCell::~TKVImportFromCell() = default;

// Index and name exclude each other: choosing a real index drops the name. Setting -1 leaves the
// name alone.
void TKVImportFromCell::SetSheetIndex(int32_t value)
{
    sheetIndex_ = value;
    if (value != -1)
        sheetName_.clear();
}

// A non-empty name invalidates the index, which CreateColumns looks up again once the sheets are
// loaded. Clearing the name keeps the index.
void TKVImportFromCell::SetSheetName(const std::string& value)
{
    sheetName_ = value;
    if (!value.empty())
        sheetIndex_ = -1;
}

// Needs a loaded reader and a resolved sheet index; it checks neither. The reference is valid only
// until CloseSource.
TSpreadSheet& TKVImportFromCell::Sheet() const { return reader_->Sheets.Items(sheetIndex_); }

bool TKVImportFromCell::GetMissingProperty(std::string& name) { return GetMissingFileProperty(name); }

void TKVImportFromCell::OpenSource()
{
    // An existing reader is reused. CreateReader is virtual and may return null; the run then has
    // no source, which is why the other methods test reader_ first.
    if (!reader_)
        reader_ = CreateReader();
    if (!reader_)
        return;
    reader_->SheetToLoad = sheetIndex_;
    // A source that does not load fails the run with the reader's own
    // message: importing nothing in silence would read as success.
    try {
        // A stream, when given, takes precedence over the file name.
        if (SourceStream)
            reader_->LoadFromStream(*SourceStream);
        else
            reader_->LoadFromFile(SourceFileName);
    } catch (...) {
        // Drops the partly loaded reader before rethrowing, so later calls see a closed source and
        // not half a model.
        CloseSource();
        throw;
    }
}

void TKVImportFromCell::CloseSource()
{
    // row_ points into the reader's model, so it is cleared before the reader is destroyed.
    row_ = nullptr;
    reader_.reset();
}

// Decides whether the title row is a real header for this destination; one title that matches one
// field is enough. FirstDataIndex and MapSheetColumns both depend on this answer, so the skipped
// row and the mapping always agree.
bool TKVImportFromCell::TitleRowNamesFields() const
{
    if (!reader_ || RowFieldNames <= 0 || !DataSet())
        return false;
    TCellFieldNames named;
    // Tables with field names of their own have no title row among their records.
    if (CellFieldNames(*reader_, named))
        return false;
    const TSpreadSheetRow* titles = Sheet().Cells.Row(RowFieldNames - 1);
    if (!titles)
        return false;
    db::TDataSet& destination = *DataSet();
    for (const auto& [column, cell] : titles->Cols) {
        const std::string title = CellText(&cell);
        // Empty titles are ruled out so that a blank cell cannot match a field with an empty
        // label.
        for (int f = 0; f < destination.FieldCount(); ++f)
            if (!title.empty() && (sys::SameText(title, destination.Fields()[f]->FieldName()) ||
                                   (UseDisplayNames && sys::SameText(title, destination.Fields()[f]->DisplayLabel()))))
                return true;
    }
    return false;
}

void TKVImportFromCell::First()
{
    if (reader_)
        reader_->BeginRead();
    // Set after BeginRead; from here on current_ is the 0-based index of the record to be read.
    current_ = FirstDataIndex();
}

int TKVImportFromCell::FirstDataIndex() const
{
    // A title row is never a record, also when the first row asked for is
    // the title row itself (the wizard's default of row 1).
    const int first = RowFirst - 1;
    // With RowFirst 1 and RowFieldNames 1, first is 0 and a matching title row moves the start to
    // index 1. With RowFirst 5 it is 4, already past the titles, and stays. If no title matches a
    // field, the row counts as data.
    return first < RowFieldNames && TitleRowNamesFields() ? RowFieldNames : first;
}

bool TKVImportFromCell::HasRecord()
{
    bool has = false;
    if (reader_) {
        const TSpreadSheetCells& cells = Sheet().Cells;
        // Rows past the last one stored hold nothing (a table's deleted
        // records at its end), unless the reader fills rows on demand.
        has = current_ >= 0 && current_ < cells.RowCount && current_ < RowLast &&
              (reader_->ReadOnDemand || current_ < cells.RowObjectEnd());
        // The end of the data is noticed here, so this is where the reading begun in First is
        // ended.
        if (!has)
            reader_->EndRead();
    }
    return has;
}

// The data rows the run will read, which the statistic shows as processed.
int TKVImportFromCell::RecordCount()
{
    if (!reader_)
        return 0;
    // With 100 rows, RowLast 50 and data starting at index 1, this gives 50 - 1 = 49. The outer
    // max keeps a start beyond the end from giving a negative count.
    return std::max(0, std::min(Sheet().Cells.RowCount, RowLast) - std::max(0, FirstDataIndex()));
}

bool TKVImportFromCell::ReadRecord()
{
    // Cleared first so that a failing read cannot leave the previous record's row in place.
    row_ = nullptr;
    if (reader_) {
        // The on-demand read must come before the row lookup, and row_ must be set before the base
        // class goes on, because GetSourceValue reads from it. A row with no stored object leaves
        // row_ null, which the lookup answers with Null.
        if (reader_->ReadOnDemand)
            reader_->ReadRecord(current_);
        row_ = Sheet().Cells.Row(current_);
    }
    return TKVImportBaseComponent::ReadRecord();
}

Variant TKVImportFromCell::GetSourceValue(const Variant& name)
{
    // The result starts as the name itself: text that matches no column comes back unchanged, as a
    // literal value. Null, by contrast, means that the column exists but the cell is empty.
    Variant value = name;
    if (!reader_)
        return value;
    const std::string text = name.IsClear() ? std::string() : name.AsString();
    TCellFieldNames named;
    if (CellFieldNames(*reader_, named)) {
        int column = -1;
        // The loop stops at the first match, so of two equal field names the earlier one is used.
        for (size_t i = 0; i < named.Names.size() && column < 0; ++i)
            if (named.DBase ? SameDBaseName(text, named.Names[i]) : sys::SameText(text, named.Names[i]))
                column = int(i) + named.FirstColumn;
        if (column >= 0) {
            value = Variant::Null();
            if (row_) {
                auto cell = row_->Cols.find(column);
                if (cell != row_->Cols.end())
                    value = cell->second.Value;
            }
        }
        return value;
    }
    const TSpreadSheetCells& cells = Sheet().Cells;
    const int column = ColumnLettersToIndex(text, cells.ColCount);
    // A negative index means that the text is not a column of this sheet, so the text itself is
    // returned.
    if (column < 0)
        return value;
    const TKVICell* cell = cells.Cell(current_, column);
    return cell ? cell->Value : Variant::Null();
}

void TKVImportFromCell::CreateColumns()
{
    if (!reader_)
        return;
    // A sheet name can only be turned into an index once the sheets are loaded. This must happen
    // before the first Sheet() call below, which uses the index unchecked.
    if (!sheetName_.empty() && sheetIndex_ < 0)
        sheetIndex_ = reader_->Sheets.Find(QString::fromStdString(sheetName_).toStdU16String());
    const TSpreadSheet& sheet = Sheet();
    const TSpreadSheetCells& cells = sheet.Cells;
    // Title row n, counted from 1, has index n - 1, and the row after it has index n. That is why
    // the type detection reads index RowFieldNames; without titles this is index 0, the first row.
    const TSpreadSheetRow* titles = RowFieldNames > 0 ? cells.Row(RowFieldNames - 1) : nullptr;
    const TSpreadSheetRow* firstData = DetectColumnTypes() ? cells.Row(RowFieldNames) : nullptr;
    for (int c = 0; c < cells.ColCount; ++c) {
        TKVIColumn& column = Columns().Add();
        if (titles) {
            auto cell = titles->Cols.find(c);
            if (cell != titles->Cols.end()) {
                column.FieldName = CellText(&cell->second);
                column.Alignment = cell->second.Alignment;
            }
        } else {
            // The letters count from 1 and the cells from 0: c = 2 is named "C".
            column.FieldName = ColumnIndexToLetters(c + 1);
        }
        column.DataType = TKVIDataType::itString;
        if (firstData) {
            auto cell = firstData->Cols.find(c);
            if (cell != firstData->Cols.end()) {
                using V = sys::TVarType;
                // Only the first data row decides the type; an empty cell or an unlisted value
                // type leaves the column as text.
                switch (cell->second.Value.VarType()) {
                case V::varSmallint:
                case V::varInteger: column.DataType = TKVIDataType::itInteger; break;
                case V::varSingle:
                case V::varDouble:
                case V::varCurrency: column.DataType = TKVIDataType::itFloat; break;
                case V::varDate: column.DataType = TKVIDataType::itDateTime; break;
                case V::varBoolean: column.DataType = TKVIDataType::itBoolean; break;
                default: break;
                }
            }
        }
        // The width list may be shorter than the column count; columns past its end keep their
        // default size. The division is integral, so a stored width of 2300 gives 10.
        if (size_t(c) < sheet.ColumnWidths.size())
            column.Size = sheet.ColumnWidths[size_t(c)] / 230;
    }
}

// A sheet's columns are letters, so a destination field can only meet its
// column through the title row: fields named like a title take that title's
// column; without such a title row, field i takes column i, as a text file's
// fields do. Matching fields to the letters themselves would map a field
// named D alone.
void TKVImportFromCell::MapSheetColumns(const TSpreadSheetCells& cells)
{
    std::vector<std::string>& mappings = Mappings();
    db::TDataSet& destination = *DataSet();
    // Once any title matches, fields without a title of their own stay unmapped; there is no
    // fallback to position for them.
    if (TitleRowNamesFields()) {
        const TSpreadSheetRow* titles = cells.Row(RowFieldNames - 1);
        for (int f = 0; f < destination.FieldCount(); ++f) {
            const db::TField& field = *destination.Fields()[f];
            for (const auto& [column, cell] : titles->Cols) {
                const std::string title = CellText(&cell);
                if (sys::SameText(title, field.FieldName()) ||
                    (UseDisplayNames && sys::SameText(title, field.DisplayLabel()))) {
                    // The stored column counts from 0, so a title in column 3 gives "Name=D" for a
                    // field Name. The break keeps it to one mapping per field.
                    mappings.push_back(field.FieldName() + "=" + ColumnIndexToLetters(column + 1));
                    break;
                }
            }
        }
        return;
    }
    // Stops at the shorter side: five fields and three columns give mappings to A, B and C only.
    for (int f = 0; f < destination.FieldCount() && f < cells.ColCount; ++f)
        mappings.push_back(destination.Fields()[f]->FieldName() + "=" + ColumnIndexToLetters(f + 1));
}

void TKVImportFromCell::AutoMap()
{
    std::vector<std::string>& mappings = Mappings();
    // Earlier mappings are discarded even when no reader is open.
    mappings.clear();
    if (!reader_)
        return;
    TCellFieldNames named;
    const bool byName = CellFieldNames(*reader_, named);
    if (!byName) {
        if (DataSet())
            MapSheetColumns(Sheet().Cells);
    } else {
        // This branch pairs the columns already created with the reader's field names, so
        // CreateColumns has to run first; without columns it maps nothing.
        for (int c = 0; c < Columns().Count(); ++c) {
            const std::string& name = Columns().Items(c).FieldName;
            // A column without a name has no destination field to go to.
            if (name.empty())
                continue;
            for (const std::string& field : named.Names) {
                // Outside dBase, a name with a blank is bracketed on the value side: "Order
                // No=[Order No]".
                if (named.DBase ? field == name : sys::SameText(field, name))
                    mappings.push_back(field + "=" +
                                       (!named.DBase && name.find(' ') != std::string::npos ? "[" + name + "]"
                                                                                            : name));
            }
        }
    }
    // A value that begins with a digit would be read as a number: bracketed,
    // it is read as a column's name.
    for (std::string& line : mappings) {
        // Every line built above contains an equals sign, so the split always finds one.
        // "Total=2023" becomes "Total=[2023]"; a value already bracketed begins with "[" and is
        // not wrapped twice.
        const size_t equals = line.find('=');
        const std::string value = line.substr(equals + 1);
        if (StartsWithDigit(value))
            line = line.substr(0, equals) + "=[" + value + "]";
    }
}

} // namespace tavix::importer
