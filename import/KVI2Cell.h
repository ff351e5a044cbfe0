// The base of the importers that read their source through a file reader of
// the sheet-model family (spreadsheets and database tables): the sheet to
// import, columns from a title row or by letters, automatic mapping, the
// value lookup; and the wizard's preview of such a source.
#pragma once

#include "import/KVCells.h"
#include "import/KVIBase.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavix::importer {

// A new reader for a cell source; raises "Incorrect type of spreadsheet" for
// a table type without one. codePage decodes 8-bit texts that declare none.
std::unique_ptr<TSpreadSheetFile> CreateCellReader(TTableTypeImport tableType, int codePage);

// The columns a database reader names, in column order, and the column of
// the first name (0, or 1 for the address book); false for a spreadsheet
// reader, which names its columns by letters.
struct TCellFieldNames {
    std::vector<std::string> Names;
    int FirstColumn = 0;
    // dBase and FoxPro names compare with their case and without brackets.
    bool DBase = false;
};
bool CellFieldNames(const TSpreadSheetFile& reader, TCellFieldNames& names);

// A preview column: its name and the number that finds its cells.
struct TCellPreviewColumn {
    std::string Name;
    int Column = -1;
};
struct TCellPreviewValue {
    std::string Name;
    int Column = -1;
    Variant Value;
};
// A preview row: the owner, the number of columns, the row number (from 1),
// the caller's flag and one value per column.
using TKVICellPreviewRow = std::function<void(QObject* owner, int columnCount, int row, bool flag,
                                              const std::vector<TCellPreviewValue>& values)>;

// Reads at most previewCount rows from firstRow (from 1) of one sheet of a
// cell source and hands them to onRow; the captions of the sheets read go to
// sheetNames, the source's columns to columns.
void PreviewCellFile(TTableTypeImport tableType, QObject* owner, const std::string& columnNames,
                     const std::string& fileName, int sheetIndex, int firstRow, int lastRow, int previewCount,
                     std::vector<std::string>& sheetNames, bool flag, std::vector<TCellPreviewColumn>& columns,
                     const TKVICellPreviewRow& onRow, const std::function<void(int position, int total)>& progress,
                     int codePage = 1252);

class TKVImportFromCell : public TKVImportBaseComponent {
public:
    TKVImportFromCell();
    ~TKVImportFromCell() override;

    int32_t SheetIndex() const { return sheetIndex_; }
    // Any index but -1 forgets the sheet name.
    void SetSheetIndex(int32_t value);
    const std::string& SheetName() const { return sheetName_; }
    // A name looks the sheet up by caption when the columns are built.
    void SetSheetName(const std::string& value);

    // The reader between OpenSource and CloseSource, else null.
    TSpreadSheetFile* Reader() const { return reader_.get(); }

protected:
    virtual std::unique_ptr<TSpreadSheetFile> CreateReader() { return nullptr; }
    // Whether the columns' types are guessed from the first data row.
    virtual bool DetectColumnTypes() const { return false; }

    bool GetMissingProperty(std::string& name) override;
    void OpenSource() override;
    void CloseSource() override;
    void First() override;
    void Next() override { ++current_; }
    bool HasRecord() override;
    int RecordCount() override;
    bool ReadRecord() override;
    Variant GetSourceValue(const Variant& name) override;
    void CreateColumns() override;
    void AutoMap() override;

    // Sheet SheetIndex of the reader (created when missing); needs a reader.
    TSpreadSheet& Sheet() const;
    // Whether row RowFieldNames of a spreadsheet holds a destination field's
    // name, and so titles the columns rather than holding a record.
    bool TitleRowNamesFields() const;

private:
    void MapSheetColumns(const TSpreadSheetCells& cells);
    // The index (from 0) of the first row to import.
    int FirstDataIndex() const;

    std::unique_ptr<TSpreadSheetFile> reader_;
    int32_t sheetIndex_ = 0;
    std::string sheetName_;
    int current_ = 0;
    const TSpreadSheetRow* row_ = nullptr;
};

} // namespace tavix::importer
