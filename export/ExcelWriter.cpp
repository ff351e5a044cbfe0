// The spreadsheet writer: cells of the loop become cells of the export sheet,
// a whole row handed over in one range assignment where no memo column or
// detail level forces cell-by-cell writing.
#include "export/KVE2OLE.h"

#include "platform/db/BlobFields.h"
#include "platform/db/Field.h"
#include "platform/sys/Automation.h"
#include "platform/sys/TempFiles.h"
#include "platform/sys/VariantArray.h"

#include <QBuffer>
#include <algorithm>
#include <QImage>

#include <filesystem>

namespace tavix::exporter {

using tavix::sys::OleCall;
using tavix::sys::OleGet;
using tavix::sys::OlePut;

namespace {

// The colour's RGB value as the server reads it (red in the low byte).
int RGBOf(TColor color)
{
    // A system colour is a code for a desktop setting and not an RGB value, so it is resolved
    // through QColor first; other colours pass through as they are.
    return tavix::ui::IsSystemColor(color) ? tavix::ui::FromQColor(tavix::ui::ToQColor(color)) : color;
}

// WriteCell hands the result straight to the server's HorizontalAlignment property, so these are
// the server's numbers. Left leaves the switch by break and shares the final return with a value
// outside the enumeration.
int HorizontalAlignmentOf(TAlignment alignment)
{
    switch (alignment) {
    case TAlignment::taRightJustify: return -4152;
    case TAlignment::taCenter: return -4108;
    case TAlignment::taLeftJustify: break;
    }
    return -4131;
}

} // namespace

TKVExportToExcel::TKVExportToExcel(QObject* parent) : TKVExportToCellFile(parent)
{
    SetTableType(TTableTypeExport::teExcel);
}

// Picks the number format of a column or cell by its field type. Whole numbers get "0", and types
// not named here get "@", the server's text format. Dates, and floats without a precision, give an
// empty string, which the callers pass on as it is.
std::string TKVExportToExcel::GetNumberFormat(TFieldType fieldType, int precision)
{
    // Pads with zeros up to precision + 2 characters, the 2 being the leading digit and a
    // one-character separator. With precision 3, "0.0" has 3 of 5 characters and becomes "0.000";
    // with precision 1 or less it stays as it is.
    auto padded = [precision](std::string format) {
        if (precision > 0 && int(format.size()) < precision + 2)
            format.append(std::size_t(precision + 2) - format.size(), '0');
        return format;
    };
    switch (fieldType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc: return "0";
    case TFieldType::ftFloat:
    case TFieldType::ftBCD: return precision > 0 ? padded("0.0") : std::string();
    // The currency text is added after the padding; added before, its length would count as
    // decimals. Precision 2 with a point as separator gives "0.00" and then the currency text.
    case TFieldType::ftCurrency: return padded("0" + DataFormats.DecimalSeparator + "0") + DataFormats.CurrencyString;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: return {};
    default: return "@";
    }
}

Variant TKVExportToExcel::ActiveSheet() const { return OleGet(OleApp, "ActiveSheet"); }

// Finds the visible column at a zero-based output position. The position is counted down on
// visible columns alone, because the && stops at a hidden one. With columns visible, hidden,
// visible, position 1 gives index 2; a position past the last visible column gives null, which
// callers have to check.
TKVEColumn* TKVExportToExcel::OutputColumn(TKVEColumns& columns, int position) const
{
    for (int i = 0; i < columns.Count(); ++i)
        if (columns[i].Visible && position-- == 0)
            return &columns[i];
    return nullptr;
}

// Runs the inherited loop and, on failure, gives up the workbook and server before passing the
// same exception on. Without this the server could stay in memory with the unfinished book open.
void TKVExportToExcel::ExportRecords()
{
    try {
        TKVExportToCellFile::ExportRecords();
    } catch (...) {
        AbandonFile();
        throw;
    }
}

// Closes the book unsaved and releases the server. Both steps have a try of their own, so a
// failing Close does not prevent Quit, and neither error replaces the one ExportRecords is about
// to rethrow.
void TKVExportToExcel::AbandonFile()
{
    try {
        if (!Workbook.IsEmpty())
            OleCall(Workbook, "Close", {}, {{"SaveChanges", Variant(false)}});
    } catch (const std::exception&) {
    }
    Workbook = Variant();
    try {
        // OwnsApp is filled in by StartServer; a server that is not owned is let go but not shut
        // down.
        if (!OleApp.IsEmpty() && OwnsApp)
            OleCall(OleApp, "Quit");
    } catch (const std::exception&) {
    }
    OleApp = Variant();
}

// Gets the server, the workbook and the sheet named KeyGenerator ready, in that order, and leaves
// that sheet active. The later methods reach it through ActiveSheet(), so they depend on this
// having run first.
void TKVExportToExcel::CreateFileStream(const std::string& fileName)
{
    if (OleApp.IsEmpty()) {
        OleApp = StartServer("Excel.Application", UseCurrentInstance, OwnsApp);
        // With alerts on, a question such as whether to overwrite a file at SaveAs would hold up
        // the export.
        OlePut(OleApp, "DisplayAlerts", Variant(false));
    }
    // The handler may change the name. The changed one decides below whether there is a file to
    // merge with, and is kept in SavedName for CloseFile to save under.
    std::string name = fileName;
    if (OnGetFileName)
        OnGetFileName(*this, 0, name);
    Variant workbooks = OleGet(OleApp, "WorkBooks");
    if (Options.Contains(TKVOption::soMergeData) && FileFound(name))
        Workbook = OleCall(workbooks, "Open", {Variant(name)});
    else if (!TemplateFile.empty())
        Workbook = OleCall(workbooks, "Add", {}, {{"Template", Variant(TemplateFile)}});
    else
        Workbook = OleCall(workbooks, "Add");
    // RowOffset is the number of sheet rows in front of the loop's row 0. If the sheet exists with
    // 12 used rows and StartRow is 2, it becomes 14 and row 0 lands in sheet row 15. For a new
    // sheet it is just StartRow.
    RowOffset = 0;
    bool found = false;
    Variant sheets = OleGet(Workbook, "Sheets");
    const int count = OleGet(sheets, "Count").AsInteger();
    // The server's collections count from 1, hence the bounds.
    for (int i = 1; i <= count; ++i) {
        Variant sheet = OleGet(sheets, "Item", {Variant(i)});
        if (OleGet(sheet, "Name").AsString() == KeyGenerator) {
            OleCall(sheet, "Activate");
            RowOffset = OleGet(OleGet(OleGet(ActiveSheet(), "UsedRange"), "Rows"), "Count").AsInteger();
            found = true;
        }
    }
    RowOffset += StartRow;
    if (!found) {
        // Adding a sheet also makes it the active one, so the next line names the new sheet.
        OleCall(sheets, "Add");
        OlePut(ActiveSheet(), "Name", Variant(KeyGenerator));
    }
    if (!PageSetup.UseDefault) {
        Variant setup = OleGet(ActiveSheet(), "PageSetup");
        // The server reads points; the page setup may hold another measure.
        const std::pair<const char*, float> margins[] = {{"LeftMargin", PageSetup.LeftMargin},
                                                         {"RightMargin", PageSetup.RightMargin},
                                                         {"TopMargin", PageSetup.TopMargin},
                                                         {"BottomMargin", PageSetup.BottomMargin}};
        for (const auto& [member, value] : margins)
            OlePut(setup, member, Variant::FromSingle(float(MeasureToPoints(PageSetup.Measure, value))));
    }
    if (PageSetup.Orientation != TKVEOrientation::emDefault)
        OlePut(OleGet(ActiveSheet(), "PageSetup"), "Orientation",
               Variant(PageSetup.Orientation == TKVEOrientation::emPortrait ? 1 : 2));
    lastBackground_ = tavix::ui::clWhite;
    SavedName = name;
}

void TKVExportToExcel::WriteDimension(int rowCount, int colCount)
{
    TKVExportToCellFile::WriteDimension(rowCount, colCount);
    // One range assignment covers a single sheet row of plain values, so memo columns and detail
    // sources switch to cell-by-cell writing for the whole export.
    BulkDisabled = HasMemoColumns() || HasDetailSources();
    // The buffer is a two-dimensional array, rows 1..1 by columns 1..colCount, the shape a range's
    // Value takes. The max keeps the bounds valid when there are no columns.
    if (!BulkDisabled)
        RowBuffer = tavix::sys::VarArrayCreate({1, 1, 1, std::max(1, colCount)});
}

void TKVExportToExcel::WriteColumnWidth(int col, int width)
{
    // No width given: the column keeps both the width and the number format the sheet has.
    if (width <= 0)
        return;
    Variant column = OleGet(ActiveSheet(), "Columns", {Variant(col + 1)});
    if (!Options.Contains(TKVOption::soFieldMask)) {
        // The loop counts output columns; their formats come from the
        // visible column at that place (none past the last one).
        if (TKVEColumn* source = OutputColumn(Columns, col))
            OlePut(column, "NumberFormat",
                   Variant(GetNumberFormat(Engine().GetFieldType(*source), source->Precision)));
    }
    // Caps the width at 50 characters, so one long field does not stretch the sheet: 80 becomes
    // 50, 20 stays 20.
    OlePut(column, "ColumnWidth", Variant(width <= 50 ? width : 50));
}

void TKVExportToExcel::WriteRowBegin()
{
    TKVExportToCellFile::WriteRowBegin();
    if (BulkDisabled || Statistic.DetailLevel > 0 || RowBuffer.IsEmpty())
        return;
    const int high = tavix::sys::VarArrayHighBound(RowBuffer, 2);
    // WriteCell skips empty texts, so without this reset a blank cell would repeat the value of
    // the row above.
    for (int i = 1; i <= high; ++i)
        tavix::sys::VarArrayPut(RowBuffer, Variant::Null(), {1, i});
}

// Takes sheet positions counted from 1, not the loop's. The image goes through a temporary bitmap
// file because the server's Insert wants a path; the file object lives until after that call.
void TKVExportToExcel::InsertPicture(tavix::db::TField* field, const std::string& text, int row, int col)
{
    const std::string bytes = field ? field->AsString() : text;
    QImage image;
    // Bytes that Qt cannot read as an image leave the cell blank and the export goes on.
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size())))
        return;
    tavix::sys::TempFile picture(tavix::sys::TempDirectory(), "KVE", ".bmp");
    QByteArray bitmap;
    QBuffer buffer(&bitmap);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP"))
        return;
    picture.Write(bitmap.constData(), std::size_t(bitmap.size()));
    // Closed before Insert, so the content is written out and the server can open the file.
    picture.Close();
    Variant sheet = ActiveSheet();
    OlePut(OleGet(sheet, "Rows", {Variant(row)}), "RowHeight", Variant(image.height()));
    // Insert places the picture at the selection, so the cell has to be selected first.
    OleCall(OleGet(sheet, "Cells", {Variant(row), Variant(col)}), "Select");
    OleCall(OleGet(sheet, "Pictures"), "Insert", {Variant(picture.Path())});
}

// Turns the loop's zero-based position into a sheet position, then handles the cell as a picture
// or as formatting plus a value. The formatting goes to the sheet at once, while the value may
// wait in RowBuffer until WriteRowEnd.
void TKVExportToExcel::WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col,
                                 const std::string& text, TAlignment alignment, const TFont* font, TColor color)
{
    TKVExportToCellFile::WriteCell(field, cellType, row, col, text, alignment, font, color);
    // An empty text gets no colour, font or value; this also holds for a picture cell whose text
    // is empty.
    if (text.empty())
        return;
    const bool inDetail = Statistic.DetailLevel > 0 && Statistic.CurrentLevel;
    const int outputCol = col;
    // Detail cells sit one row lower and are moved right by the level's ShiftCount. With RowOffset
    // 14, row 0, column 1 and a shift of 1, the cell is sheet row 16, column 3. outputCol keeps
    // the unshifted place for the lookup in the level's own columns.
    if (inDetail) {
        row += 1;
        col += Statistic.CurrentLevel->ShiftCount;
    }
    const int sheetRow = RowOffset + row + 1;
    const int sheetCol = col + 1;
    auto* blob = field && field->IsBlob() ? static_cast<tavix::db::TBlobField*>(field) : nullptr;
    if (cellType == TCellType::ctGraphic ||
        (blob && !blob->IsNull() && blob->BlobType() == TFieldType::ftGraphic)) {
        InsertPicture(field, text, sheetRow, sheetCol);
        return;
    }
    Variant sheet = ActiveSheet();
    if (Options.Contains(TKVOption::soColorsFonts)) {
        Variant cell = OleGet(sheet, "Cells", {Variant(sheetRow), Variant(sheetCol)});
        // White is taken as no fill; a white fill would cover the sheet's grid lines.
        if (RGBOf(color) != tavix::ui::clWhite)
            OlePut(OleGet(cell, "Interior"), "Color", Variant(RGBOf(color)));
        OlePut(cell, "HorizontalAlignment", Variant(HorizontalAlignmentOf(alignment)));
        if (font) {
            Variant cellFont = OleGet(cell, "Font");
            OlePut(cellFont, "Name", Variant(font->family().toStdString()));
            OlePut(cellFont, "Size", Variant(font->pointSize()));
            OlePut(cellFont, "Color", Variant(tavix::ui::FromQColor(font->Color())));
            if (font->bold())
                OlePut(cellFont, "Bold", Variant(true));
            if (font->italic())
                OlePut(cellFont, "Italic", Variant(true));
            if (font->underline())
                OlePut(cellFont, "Underline", Variant(true));
        }
    }
    std::string value = text;
    if ((cellType == TCellType::ctString || cellType == TCellType::ctMEMO) && IsFormulaText(text)) {
        // The apostrophe marks the cell as text and is not part of its value.
        value = "'" + text;
    } else if (!Options.Contains(TKVOption::soFieldMask)) {
        TKVEColumn* column = OutputColumn(Columns, inDetail ? col : outputCol);
        TKVEColumn* own = inDetail ? OutputColumn(Statistic.CurrentLevel->Columns, outputCol) : column;
        // WriteColumnWidth has formatted the whole column for its own type, so a format is set
        // here just for a cell of another type. In a detail row the comparison is with the column
        // the cell falls under, and the precision comes from the detail level's column.
        if (column && cellType != column->DataType)
            OlePut(OleGet(sheet, "Cells", {Variant(sheetRow), Variant(sheetCol)}), "NumberFormat",
                   Variant(GetNumberFormat(CellTypeToFieldType(cellType), own ? own->Precision : 0)));
    }
    // The buffer holds one master row. Detail cells and columns beyond its upper bound are written
    // directly.
    if (BulkDisabled || inDetail || RowBuffer.IsEmpty() ||
        sheetCol > tavix::sys::VarArrayHighBound(RowBuffer, 2))
        OlePut(OleGet(sheet, "Cells", {Variant(sheetRow), Variant(sheetCol)}), "Value", Variant(value));
    else
        tavix::sys::VarArrayPut(RowBuffer, Variant(value), {1, sheetCol});
}

void TKVExportToExcel::WriteRowEnd()
{
    // The same shift as in WriteCell: with RowOffset 14 and CurrentRow 0, n is 15.
    const std::string n = std::to_string(Statistic.CurrentRow + RowOffset + 1);
    Variant range = OleGet(ActiveSheet(), "Range",
                           {Variant("A" + n), Variant(ColumnLetters(Statistic.CurrentColumn + 1) + n)});
    // Hands over the values WriteCell has gathered; this needs the same conditions under which
    // WriteRowBegin cleared the buffer.
    if (!BulkDisabled && Statistic.DetailLevel == 0 && !RowBuffer.IsEmpty())
        OlePut(range, "Value", RowBuffer);
    SetRangeBorders(range, false);
    TKVExportToCellFile::WriteRowEnd();
}

void TKVExportToExcel::WriteMergedCell(TCellType cellType, int row, int col, int span, const std::string& text,
                                       TAlignment alignment, const TFont* font, TColor color)
{
    TKVExportToCellFile::WriteMergedCell(cellType, row, col, span, text, alignment, font, color);
    // A span of one cell leaves nothing to merge.
    if (span < 2)
        return;
    const std::string n = std::to_string(row + RowOffset + 1);
    // Column letters count from 1, so column 1 with span 3 covers sheet columns 2 to 4: in sheet
    // row 5 that is "B5:D5".
    OleCall(OleGet(ActiveSheet(), "Range", {Variant(ColumnLetters(col + 1) + n + ":" + ColumnLetters(col + span) + n)}),
            "Merge");
}

// Draws the two lines along the range in the asked direction, if the option for that direction is
// set. Asking for vertical lines without soColLines draws nothing, as the second branch requires a
// horizontal request.
void TKVExportToExcel::SetRangeBorders(const Variant& range, bool vertical)
{
    auto line = [&range](int item) { OlePut(OleGet(range, "Borders", {Variant(item)}), "LineStyle", Variant(1)); };
    if (vertical && Options.Contains(TKVOption::soColLines)) {
        line(7);
        line(10);
    } else if (!vertical && Options.Contains(TKVOption::soRowLines)) {
        line(8);
        line(9);
    }
}

void TKVExportToExcel::CloseFile()
{
    TKVExportToCellFile::CloseFile();
    // The loop also closes the file from its handler of a failure; that file
    // is given up in ExportRecords, never saved half written.
    if (std::current_exception())
        return;
    if (!OleApp.IsEmpty()) {
        // The footer is written before the columns are fitted, so that its texts count towards the
        // widths.
        WriteFooter();
        Variant sheet = ActiveSheet();
        for (int i = 1; i <= Columns.Count(); ++i)
            OlePut(OleGet(sheet, "Columns", {Variant(i)}), "Hidden", Variant(false));
        if (AutoFitColumns)
            OleCall(OleGet(sheet, "Columns"), "AutoFit");
        if (FreezeFixed && AddTitle) {
            OleCall(OleGet(sheet, "Rows", {Variant(RowOffset + 1)}), "Select");
            OlePut(OleGet(OleApp, "ActiveWindow"), "FreezePanes", Variant(true));
        }
        // Protection comes after the other changes to the sheet, since a protected sheet refuses
        // them.
        if (!Password.empty())
            OleCall(sheet, "Protect", {}, {{"Password", Variant(Password)}});
    }
    if (!Workbook.IsEmpty()) {
        // Automatic leaves the file format to the server; otherwise the chosen version's format
        // number goes along with the name.
        if (ExcelVersion == TMSExcelVersion::evExcelAuto)
            OleCall(Workbook, "SaveAs", {Variant(SavedName)});
        else
            OleCall(Workbook, "SaveAs", {Variant(SavedName), Variant(ExcelFileFormat(ExcelVersion))});
        OleCall(Workbook, "Close");
        // Cleared at once, so that if Quit fails, AbandonFile does not close this book a second
        // time.
        Workbook = Variant();
    }
    // As in AbandonFile, a server this export does not own is left running. Clearing OleApp makes
    // the next CreateFileStream get a server again.
    if (!OleApp.IsEmpty() && OwnsApp)
        OleCall(OleApp, "Quit");
    OleApp = Variant();
}

} // namespace tavix::exporter
