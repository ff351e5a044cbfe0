// The sheet model, the reader base's operations and default handlers, and the
// conversion routines the readers share.
#include "import/KVCells.h"

#include "platform/sys/Exception.h"

#include <cmath>
#include <filesystem>

namespace tavix::importer {

using tavix::sys::Variant;

// Keeps each sheet as a sparse map of rows and cells, and gives the readers a default path into
// it. Prepare empties the model and points five events, where unassigned, at the matching Do
// methods, so a reader fires events without knowing whether the model or a consumer receives them.
// Cell values past the last row or column of Range are dropped on the way. The conversion routines
// at the end share no state with the model.
void TSpreadSheetCells::Clear()
{
    rows_.clear();
    LastColumn = LastRow = ColCount = RowCount = 0;
}

void TSpreadSheetCells::Store(int row, int column, const Variant& value, TAlignment alignment, int formatIndex)
{
    // Returns before rows_[row] can create a row. An empty value therefore leaves no trace, and it
    // does not erase a cell stored earlier.
    if (value.IsClear() || row < 0 || column < 0)
        return;
    TSpreadSheetRow& r = rows_[row];
    r.Index = row;
    TKVICell& cell = r.Cols[column];
    cell.Value = value;
    cell.Alignment = alignment;
    cell.FormatIndex = formatIndex;
    if (AutoDimensions) {
        // Counts are one past the highest index: a cell at row 4, column 2 raises them to at least
        // 5 and 3.
        if (column + 1 > ColCount)
            ColCount = column + 1;
        if (row + 1 > RowCount)
            RowCount = row + 1;
    }
}

const TSpreadSheetRow* TSpreadSheetCells::Row(int row) const
{
    auto it = rows_.find(row);
    return it == rows_.end() ? nullptr : &it->second;
}

const TKVICell* TSpreadSheetCells::Cell(int row, int column) const
{
    const TSpreadSheetRow* r = Row(row);
    if (!r)
        return nullptr;
    auto it = r->Cols.find(column);
    return it == r->Cols.end() ? nullptr : &it->second;
}

int TSpreadSheets::Add()
{
    // Each sheet is a separate heap object, so a reference from Items stays valid when the vector
    // grows.
    sheets_.push_back(std::make_unique<TSpreadSheet>());
    std::string name = "Sheet" + std::to_string(sheets_.size());
    sheets_.back()->Caption.assign(name.begin(), name.end());
    return Count() - 1;
}

TSpreadSheet& TSpreadSheets::Items(int index)
{
    if (index < 0)
        index = 0;
    while (index >= Count())
        Add();
    return *sheets_[size_t(index)];
}

void TSpreadSheets::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw tavix::sys::Exception("List index out of bounds (" + std::to_string(index) + ")");
    sheets_.erase(sheets_.begin() + index);
}

int TSpreadSheets::Find(const std::u16string& caption) const
{
    for (int i = 0; i < Count(); ++i)
        if (sheets_[size_t(i)]->Caption == caption)
            return i;
    return -1;
}

void TSpreadSheetFile::Prepare()
{
    Sheets.Clear();
    // Handlers already assigned are kept. An event left empty does not discard its data, because
    // it gets the default here.
    if (!OnDimensions)
        OnDimensions = [](TSpreadSheetFile* s, int sheet, int fr, int lr, int fc, int lc) {
            s->DoDimensions(sheet, fr, lr, fc, lc);
        };
    if (!OnCellValue)
        OnCellValue = [](TSpreadSheetFile* s, int sheet, int row, int col, int fmt, const Variant& v, TAlignment a) {
            s->DoCellValue(sheet, row, col, fmt, v, a);
        };
    if (!OnGetCellValue)
        OnGetCellValue = [](TSpreadSheetFile* s, int sheet, int row, int col, Variant& v) {
            s->DoGetCellValue(sheet, row, col, v);
        };
    if (!OnSheet)
        OnSheet = [](TSpreadSheetFile* s, const std::u16string& caption, int index, bool& skip) {
            s->DoSheet(caption, index, skip);
        };
    if (!OnColumnWidth)
        OnColumnWidth = [](TSpreadSheetFile* s, int sheet, int col, int width) { s->DoColumnWidth(sheet, col, width); };
}

void TSpreadSheetFile::LoadFromFile(const std::string& fileName)
{
    // A name made only of spaces counts as undefined, but other names are used untrimmed.
    auto first = fileName.find_first_not_of(' ');
    if (first == std::string::npos)
        throw tavix::sys::Exception("File is not defined.");
    // With an error code, a path that cannot be examined is reported as a missing file and no
    // filesystem exception escapes.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        throw tavix::sys::Exception("File is not exists.");
    FileName = fileName;
    Prepare();
}

void TSpreadSheetFile::LoadFromStream(std::istream&)
{
    Prepare();
}

void TSpreadSheetFile::BeginRead()
{
    CurrentRecord = -1;
}

void TSpreadSheetFile::EndRead() {}

void TSpreadSheetFile::ReadRecord(int index)
{
    CurrentRecord = index;
}

void TSpreadSheetFile::ReportProgress(int position, int totalSize)
{
    if (ProgressProc)
        ProgressProc(position, totalSize);
    if (OnLoadProgress)
        OnLoadProgress(this, position, totalSize);
}

void TSpreadSheetFile::DoDimensions(int sheetNo, int, int lastRow, int, int lastColumn)
{
    TSpreadSheetCells& cells = Sheets.Items(sheetNo).Cells;
    cells.LastRow = lastRow;
    cells.LastColumn = Range.LastCol < lastColumn ? Range.LastCol : lastColumn;
    // With AutoDimensions on, the counts are left to Store, which derives them from the cells that
    // arrive.
    if (!cells.AutoDimensions) {
        cells.RowCount = cells.LastRow;
        cells.ColCount = cells.LastColumn;
    }
}

void TSpreadSheetFile::DoCellValue(int sheetNo, int row, int column, int formatIndex, const Variant& value,
                                   TAlignment alignment)
{
    if (Range.LastCol >= column && Range.LastRow >= row)
        Sheets.Items(sheetNo).Cells.Store(row, column, value, alignment, formatIndex);
}

void TSpreadSheetFile::DoGetCellValue(int sheetNo, int row, int column, Variant& value)
{
    // Items creates missing sheets, so even asking for a value can add sheets to the model.
    const TKVICell* cell = Sheets.Items(sheetNo).Cells.Cell(row, column);
    value = cell ? cell->Value : Variant::Null();
}

void TSpreadSheetFile::DoSheet(const std::u16string& caption, int index, bool& skip)
{
    // A negative SheetToLoad selects no particular sheet and leaves skip as the caller set it.
    if (SheetToLoad >= 0)
        skip = index != SheetToLoad;
    // A skipped sheet is added too, so that model positions keep step with the sheets announced.
    Sheets.Items(Sheets.Add()).Caption = caption;
}

void TSpreadSheetFile::DoColumnWidth(int sheetNo, int columnNo, int width)
{
    if (columnNo < 0)
        return;
    std::vector<int>& widths = Sheets.Items(sheetNo).ColumnWidths;
    // Columns passed over get width 0: setting column 3 first leaves 0 to 2 at zero.
    if (size_t(columnNo) >= widths.size())
        widths.resize(size_t(columnNo) + 1, 0);
    widths[size_t(columnNo)] = width;
}

int ColumnLettersToIndex(const std::string& text, int columnCount)
{
    // Letters are base-26 digits from 1 to 26, with no zero: "AB" is 1 * 26 + 2 = 28, index 27.
    // Empty text ends at 0 - 1 = -1, the same answer as for invalid text.
    int64_t value = 0;
    for (char ch : text) {
        if (ch >= 'a' && ch <= 'z')
            ch = char(ch - 'a' + 'A');
        if (ch < 'A' || ch > 'Z')
            return -1;
        value = value * 26 + (ch - 'A' + 1);
        // Anything past the column count answers -1 anyway; stop before overflow.
        if (value > columnCount)
            return -1;
    }
    return int(value) - 1;
}

std::string ColumnIndexToLetters(int number)
{
    std::string letters;
    while (number > 0) {
        // Taking 1 off first makes up for the missing zero digit: 28 gives 27 % 26 = 1, "B", then
        // 27 / 26 = 1, "A", so "AB". Numbers count from 1 here, while ColumnLettersToIndex answers
        // from 0; zero or less gives empty text.
        letters.insert(letters.begin(), char('A' + (number - 1) % 26));
        number = (number - 1) / 26;
    }
    return letters;
}

bool BCDToCurrency(const uint8_t* bcd, size_t size, tavix::sys::Currency& result)
{
    if (size < 2 || bcd[0] == 0)
        return false;
    const int precision = bcd[0];
    const bool negative = (bcd[1] & 0x80) != 0;
    const int places = bcd[1] & 0x3F;
    // Two digits share a byte and an odd count rounds up: precision 5 needs 3 digit bytes, 5 in
    // all.
    if (size < 2 + size_t(precision + 1) / 2)
        return false;
    // Digits are summed as an exact integer; more than 19 significant digits
    // cannot be a 64-bit currency and answer False.
    unsigned __int128 digits = 0;
    int significant = 0;
    for (int i = 0; i < precision; ++i) {
        uint8_t b = bcd[2 + i / 2];
        int d = (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
        if (d > 9)
            return false;
        // Leading zeros do not count towards the digit limit.
        if (significant == 0 && d == 0)
            continue;
        // 38 decimal digits still fit in the unsigned 128-bit sum; 39 might not.
        if (++significant > 38)
            return false;
        digits = digits * 10 + unsigned(d);
    }
    // The raw currency counts ten-thousandths. 12.345 arrives as 12345 with 3 places and is
    // multiplied once by 10, giving 123450; 12.34567 has 5 places and is divided once, giving
    // 123456.7.
    const int shift = 4 - places;
    long double amount = static_cast<long double>(digits);
    if (shift >= 0) {
        for (int i = 0; i < shift; ++i)
            amount *= 10;
    } else {
        for (int i = 0; i < -shift; ++i)
            amount /= 10;
    }
    // Under the default rounding mode ties go to the even number, so 0.00005, scaled to 0.5,
    // becomes 0.
    amount = std::nearbyintl(amount);
    if (negative)
        amount = -amount;
    // Must come before the cast, since converting an out-of-range floating value to an integer is
    // undefined.
    if (amount > 9223372036854775807.0L || amount < -9223372036854775808.0L)
        return false;
    result = tavix::sys::Currency::FromRaw(static_cast<int64_t>(amount));
    return true;
}

tavix::sys::TDateTime JulianDayToDate(int day)
{
    // Each division drops its remainder on purpose, so terms must not be regrouped. Day 2451545
    // gives c = 68, d = 99 and e = 11, and ends as 1 January 2000.
    int64_t a = int64_t(day) + 68569;
    int64_t c = 4 * a / 146097;
    a = a - (146097 * c + 3) / 4;
    int64_t d = 4000 * (a + 1) / 1461001;
    a = a - 1461 * d / 4 + 31;
    int64_t e = 80 * a / 2447;
    int64_t dd = a - 2447 * e / 80;
    // The computed year begins in March: e = 1 is March, while e = 11 sets g to 1, which makes the
    // month January and moves the year on by one.
    int64_t g = e / 11;
    int64_t month = e + 2 - 12 * g;
    int64_t year = 100 * (c - 49) + d + g;
    return tavix::sys::EncodeDate(int(year), int(month), int(dd));
}

} // namespace tavix::importer
