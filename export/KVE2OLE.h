// The writers that drive automation servers: the spreadsheet and the word
// processor (cell-file loop), the database writers' own record loop with
// Access through DAO, and the availability tests the wizard enables its
// targets by. Servers are reached only through the late-bound automation
// interface; which program ids exist is up to the hosts registered there.
#pragma once

#include "export/KVECellFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavix::exporter {

// Whether some registered host serves the program id.
bool IsOleServerRegistered(const std::string& progId);
bool ExcelAvailable();
bool WordAvailable();
// "DAO.DBEngine.35", or else "DAO.DBEngine.36".
bool DAOAvailable();
bool ADOAvailable();

// The spreadsheet letters of column n counted from 1 (1 A, 27 AA, 703 AAA).
std::string ColumnLetters(int n);
// Text that the spreadsheet would take for a formula or a signed number
// ("=", "+", "-", "@" first); such string cells go in as text.
bool IsFormulaText(const std::string& text);
// A page-setup value in points, whatever the measure (picas at 12 points).
double MeasureToPoints(TKVEMeasure measure, double value);

enum class TMSExcelVersion : std::uint8_t {
    evExcelAuto, evExcel2, evExcel2FarEast, evExcel3, evExcel4, evExcel5, evExcel7, evExcel9597
};
// The file-format number SaveAs receives; 0 for evExcelAuto (no argument).
int ExcelFileFormat(TMSExcelVersion version);

// What the automation writers share: starting or attaching to the
// application, and giving up a file after a failure.
class TKVEAutomationWriter {
protected:
    // With attach, the running object of the program id when one runs;
    // otherwise (or when none runs) a new one, which the writer then owns.
    static Variant StartServer(const std::string& progId, bool attach, bool& ownsApp);
};

class TKVExportToExcel : public TKVExportToCellFile, protected TKVEAutomationWriter {
    Q_OBJECT
public:
    explicit TKVExportToExcel(QObject* parent = nullptr);

    TMSExcelVersion ExcelVersion = TMSExcelVersion::evExcelAuto;
    std::string TemplateFile;
    bool UseCurrentInstance = false;
    int StartRow = 0;
    bool FreezeFixed = false;
    // Protects the export sheet when not empty; handed only to the server.
    std::string Password;

    void GetDefaultExt(std::string& ext) override { ext = ".XLS"; }
    // The number format of a column of the field type: "0", "0.000", the
    // currency's "0.00" plus its sign, "@" for text, empty for general.
    virtual std::string GetNumberFormat(TFieldType fieldType, int precision);

protected:
    // The office program takes Unicode text.
    bool WritesEveryCharacter() const override { return true; }
    void ExportRecords() override;
    void CreateFileStream(const std::string& fileName) override;
    void WriteDimension(int rowCount, int colCount) override;
    void WriteColumnWidth(int col, int width) override;
    void WriteRowBegin() override;
    void WriteRowEnd() override;
    void WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col, const std::string& text,
                   TAlignment alignment, const TFont* font, TColor color) override;
    void WriteMergedCell(TCellType cellType, int row, int col, int span, const std::string& text,
                         TAlignment alignment, const TFont* font, TColor color) override;
    void CloseFile() override;

    void SetRangeBorders(const Variant& range, bool vertical);

    Variant OleApp;
    bool OwnsApp = false;
    Variant Workbook;
    int RowOffset = 0;
    Variant RowBuffer;
    bool BulkDisabled = false;
    std::string SavedName;

private:
    Variant ActiveSheet() const;
    // The visible column at an output position, nullptr past the last.
    TKVEColumn* OutputColumn(TKVEColumns& columns, int position) const;
    void InsertPicture(tavix::db::TField* field, const std::string& text, int row, int col);
    // After a failure: the workbook closed unsaved, an application the
    // writer started quit; errors of the server are no longer of interest.
    void AbandonFile();
    TColor lastBackground_ = tavix::ui::clWhite;
};

class TKVExportToWord : public TKVExportToCellFile, protected TKVEAutomationWriter {
    Q_OBJECT
public:
    explicit TKVExportToWord(QObject* parent = nullptr);

    bool UseCurrentInstance = false;
    std::string TemplateFile;
    // Protects the document when not empty; handed only to the server.
    std::string Password;

    void GetDefaultExt(std::string& ext) override { ext = ".DOC"; }

    // A page-setup value in points; picas through the server's conversion.
    double ToPoints(TKVEMeasure measure, double value);
    // The server's colour index of one of the 16 named colours, else 0.
    static int WordColorIndex(TColor color);

protected:
    // The office program takes Unicode text.
    bool WritesEveryCharacter() const override { return true; }
    void ExportRecords() override;
    void CreateFileStream(const std::string& fileName) override;
    void WriteDimension(int rowCount, int colCount) override;
    void WriteColumnWidth(int col, int width) override;
    void WriteDataBegin() override;
    void WriteDataEnd() override;
    void WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col, const std::string& text,
                   TAlignment alignment, const TFont* font, TColor color) override;
    void WriteMergedCell(TCellType cellType, int row, int col, int span, const std::string& text,
                         TAlignment alignment, const TFont* font, TColor color) override;
    void CloseFile() override;

    Variant OleApp;
    bool OwnsApp = false;
    Variant WordDocument;
    Variant WordTable;
    std::string SavedName;
    int MergedSoFar = 0;

private:
    void AddTable();
    void WriteParagraph(const std::string& text, TAlignment alignment);
    // The table cell of a row and output column, the merged ones counted.
    Variant TableCell(int row, int col) const;
    void AbandonFile();

    int rowCount_ = 0;
    int colCount_ = 0;
    int tableColumns_ = 0;
    std::vector<double> widths_;
    // The loop row of the table's first line; -1 until a cell arrives.
    int firstTableRow_ = -1;
    int tableRows_ = 0;
    // A detail block ended: the master's next row starts a new table below it.
    bool resumeTable_ = false;
    bool writingFooter_ = false;
};

enum class TMSAccessVersion : std::uint8_t { avAuto, avAccess97, avAccess2000 };

// The database writers' base: a record loop of its own over ten steps.
class TKVExportToADODOA : public TKVExportBaseComponent {
    Q_OBJECT
public:
    explicit TKVExportToADODOA(QObject* parent = nullptr);

    bool UseCurrentInstance = false;
    std::string UserName;
    // Handed to the server only; never part of a message.
    std::string Password;

protected:
    void ExportRecords() override;

    virtual void Connect() {}
    virtual void Disconnect() {}
    virtual void OpenDatabase(const std::string& name) { (void)name; }
    virtual bool TableExists(const std::string& tableName) { (void)tableName; return false; }
    virtual void DropTable(const std::string& tableName) { (void)tableName; }
    virtual void CreateTable() {}
    virtual void OpenTable() {}
    virtual void AppendRecord() {}
    virtual void SetFieldValue(int position, tavix::db::TField* field, const std::string& text)
    {
        (void)position, (void)field, (void)text;
    }
    virtual void PostRecord() {}

    // The target field's name of a column, as CreateTable names it.
    virtual std::string TargetName(const TKVEColumn& column) const;
    // A recordset's field by the column's name; the position only when no
    // field has that name (an appended table may order its fields apart).
    Variant FieldOf(const Variant& recordset, int position) const;
    // The message text with the password masked, for errors raised here.
    std::string WithoutPassword(const std::string& text) const;

    bool OwnsApp = false;
    // The column whose value SetFieldValue receives.
    const TKVEColumn* LoopColumn = nullptr;
    std::unique_ptr<TFont> CellFont;
};

class TKVExportToAccess : public TKVExportToADODOA {
    Q_OBJECT
public:
    explicit TKVExportToAccess(QObject* parent = nullptr);

    TMSAccessVersion MSAccessVersion = TMSAccessVersion::avAuto;

    void GetDefaultExt(std::string& ext) override { ext = ".MDB"; }
    void GetFieldText(tavix::db::TField* field, std::string& text) override;

    // The DAO field type of a field type (the engine's constants).
    static int DAOFieldType(TFieldType fieldType);

protected:
    void Connect() override;
    void Disconnect() override;
    void OpenDatabase(const std::string& name) override;
    bool TableExists(const std::string& tableName) override;
    void DropTable(const std::string& tableName) override;
    void CreateTable() override;
    void OpenTable() override;
    void AppendRecord() override;
    void SetFieldValue(int position, tavix::db::TField* field, const std::string& text) override;
    void PostRecord() override;

    Variant DAOEngine;
    Variant DAODatabase;
    Variant DAORecordset;

private:
    Variant StartEngine(const std::string& progId);
};

// Fills the list with the database's tables that are not system objects;
// an empty name raises, any other failure leaves the list empty.
void GetAccessTableNames(std::vector<std::string>& list, const std::string& databaseName);
bool FileFound(const std::string& name);

// The bytes of a text as the server's byte array (bounds 0 .. length - 1).
Variant ByteArrayOf(const std::string& bytes);

} // namespace tavix::exporter
