// The sheet model every file reader fills (sheets of sparse cell grids) and
// the reader base: its six virtual operations, the events it fires, the
// default handlers that store into the model, and shared conversion routines.
#pragma once

#include "platform/db/DBTypes.h"
#include "platform/sys/Currency.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/Variant.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavix::importer {

using tavix::db::TAlignment;

struct TKVICell {
    tavix::sys::Variant Value;
    TAlignment Alignment = TAlignment::taLeftJustify;
    int FormatIndex = 0;

    void Assign(const TKVICell& source) { *this = source; }
};

// One row's cells by column; a column without an entry holds no cell.
using TSpreadSheetCols = std::map<int, TKVICell>;

struct TSpreadSheetRow {
    int Index = 0;
    TSpreadSheetCols Cols;
};

// The rows of one sheet. Rows are held only where a cell was stored, so a
// lone cell far down a sheet costs one row object, not one per row above it.
class TSpreadSheetCells {
public:
    int LastColumn = 0;
    int LastRow = 0;
    int ColCount = 0;
    int RowCount = 0;
    bool AutoDimensions = true;

    void Clear();
    // Null or Empty values are not stored.
    void Store(int row, int column, const tavix::sys::Variant& value, TAlignment alignment, int formatIndex);
    // nullptr where no row or cell was stored.
    const TSpreadSheetRow* Row(int row) const;
    const TKVICell* Cell(int row, int column) const;
    // Number of row objects held.
    int RowObjects() const { return static_cast<int>(rows_.size()); }
    // One past the highest row that holds a row object; 0 when none.
    int RowObjectEnd() const { return rows_.empty() ? 0 : rows_.rbegin()->first + 1; }

private:
    std::map<int, TSpreadSheetRow> rows_;
};

struct TSpreadSheet {
    TSpreadSheetCells Cells;
    std::u16string Caption;
    std::vector<int> ColumnWidths;
};

class TSpreadSheets {
public:
    int Add();
    // A negative index counts as 0; missing sheets up to the index are created.
    TSpreadSheet& Items(int index);
    void Delete(int index);
    void Clear() { sheets_.clear(); }
    int Count() const { return static_cast<int>(sheets_.size()); }
    int Find(const std::u16string& caption) const;

private:
    std::vector<std::unique_ptr<TSpreadSheet>> sheets_;
};

struct TKVRange {
    int FirstRow = 1;
    int LastRow = 2147483647;
    int FirstCol = 1;
    int LastCol = 2147483647;

    void Assign(const TKVRange& source) { *this = source; }
};

enum class TKVIColumnNameKind { nkAlphabet, nkFieldName };

struct TBIFFRecordHeader {
    uint16_t RecType = 0;
    uint16_t RecLen = 0;
};

class TSpreadSheetFile;

using TOnColumnWidth = std::function<void(TSpreadSheetFile* sender, int sheetNo, int columnNo, int width)>;
using TOnRowHeight = std::function<void(TSpreadSheetFile* sender, int sheetNo, int rowNo, int height)>;
using TOnDimensions = std::function<void(TSpreadSheetFile* sender, int sheetNo, int firstRow, int lastRow,
                                         int firstColumn, int lastColumn)>;
using TOnCellValue = std::function<void(TSpreadSheetFile* sender, int sheetNo, int row, int column, int formatIndex,
                                        const tavix::sys::Variant& value, TAlignment alignment)>;
using TOnGetCellValue =
    std::function<void(TSpreadSheetFile* sender, int sheetNo, int row, int column, tavix::sys::Variant& value)>;
using TOnSheet = std::function<void(TSpreadSheetFile* sender, const std::u16string& caption, int index, bool& skip)>;
using TOnRecord =
    std::function<void(TSpreadSheetFile* sender, const TBIFFRecordHeader& header, const uint8_t* data)>;
using TErrorParseRecord = std::function<void(TSpreadSheetFile* sender, const std::exception& error, bool& abort)>;
using TOnLoadProgress = std::function<void(TSpreadSheetFile* sender, int position, int totalSize)>;

// The base of every file reader. Readers override the virtual operations;
// consumers either assign events or read Sheets after the load.
class TSpreadSheetFile {
public:
    TSpreadSheetFile() = default;
    virtual ~TSpreadSheetFile() = default;
    TSpreadSheetFile(const TSpreadSheetFile&) = delete;
    TSpreadSheetFile& operator=(const TSpreadSheetFile&) = delete;

    std::string FileName;
    bool LoadNULLs = false;
    TErrorParseRecord OnErrorProcess;
    TOnColumnWidth OnColumnWidth;
    TOnRowHeight OnRowHeight;
    TOnDimensions OnDimensions;
    TOnCellValue OnCellValue;
    TOnGetCellValue OnGetCellValue;
    TOnSheet OnSheet;
    TOnRecord OnRecord;
    TOnLoadProgress OnLoadProgress;
    TKVRange Range;
    int SheetToLoad = -1;
    bool ReadOnDemand = false;
    TKVIColumnNameKind NameKind = TKVIColumnNameKind::nkAlphabet;
    TSpreadSheets Sheets;
    std::function<void(int position, int totalSize)> ProgressProc;
    int CurrentRecord = -1;

    virtual void Prepare();
    // Checks the name, stores it and prepares; readers extend it to read.
    virtual void LoadFromFile(const std::string& fileName);
    virtual void LoadFromStream(std::istream& stream);
    virtual void BeginRead();
    virtual void EndRead();
    virtual void ReadRecord(int index);

    void ReportProgress(int position, int totalSize);

    void DoDimensions(int sheetNo, int firstRow, int lastRow, int firstColumn, int lastColumn);
    void DoCellValue(int sheetNo, int row, int column, int formatIndex, const tavix::sys::Variant& value,
                     TAlignment alignment);
    void DoGetCellValue(int sheetNo, int row, int column, tavix::sys::Variant& value);
    void DoSheet(const std::u16string& caption, int index, bool& skip);
    void DoColumnWidth(int sheetNo, int columnNo, int width);
};

int ColumnLettersToIndex(const std::string& text, int columnCount);
std::string ColumnIndexToLetters(int number);
// Bcd: precision, sign/places byte, then the digits as nibbles. False for
// precision 0, a body too short for its digits and an amount beyond 64 bits.
bool BCDToCurrency(const uint8_t* bcd, size_t size, tavix::sys::Currency& result);
tavix::sys::TDateTime JulianDayToDate(int day);

} // namespace tavix::importer
