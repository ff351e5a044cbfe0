// The word-processor writer: header and footer lines become paragraphs, the
// caption, band and data rows one table at the end of the document; each
// detail block gets a table of its own and the master rows go on in a new
// table below it.
#include "export/KVE2OLE.h"

#include "platform/db/BlobFields.h"
#include "platform/db/Field.h"
#include "platform/sys/Automation.h"
#include "platform/sys/TempFiles.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>

namespace tavix::exporter {

using tavix::sys::OleCall;
using tavix::sys::OleGet;
using tavix::sys::OlePut;

namespace {

// Column indexes from here on are dropped by WriteCell. A master table reaches the same ceiling as
// min(colCount_, 63) - 1, so 80 announced columns give 62.
constexpr int kMaxTableColumns = 62;

// Gives Word's paragraph alignment codes: 0 left, 1 centred, 2 right. Left is also the fallback
// for a value outside the three cases.
int ParagraphAlignmentOf(TAlignment alignment)
{
    switch (alignment) {
    case TAlignment::taRightJustify: return 2;
    case TAlignment::taCenter: return 1;
    case TAlignment::taLeftJustify: break;
    }
    return 0;
}

// Whether a property the server reported differs from the wanted value;
// anything that is no plain value counts as different.
bool Differs(const Variant& current, const Variant& wanted)
{
    if (current.IsClear() || current.VarType() == tavix::sys::TVarType::varDispatch)
        return true;
    // Compared as text, so the two variants need not hold the same type to count as equal.
    return tavix::sys::VarToStr(current) != tavix::sys::VarToStr(wanted);
}

} // namespace

TKVExportToWord::TKVExportToWord(QObject* parent) : TKVExportToCellFile(parent)
{
    SetTableType(TTableTypeExport::teWord);
}

// Picas are converted by the running Word itself, which costs a call to the server. Other
// measures, and picas while no server is held, go through MeasureToPoints.
double TKVExportToWord::ToPoints(TKVEMeasure measure, double value)
{
    if (measure == TKVEMeasure::emPicas && !OleApp.IsEmpty())
        return OleCall(OleApp, "PicasToPoints", {Variant(value)}).AsDouble();
    return MeasureToPoints(measure, value);
}

// Matches the exact colour only. 0 means no entry, and WriteCell then leaves the document's own
// colour alone: clRed gives 6, a red one shade off gives 0.
int TKVExportToWord::WordColorIndex(TColor color)
{
    using namespace tavix::ui;
    static const std::pair<TColor, int> indexes[] = {
        {clBlack, 1}, {clBlue, 2},   {clAqua, 3},    {clLime, 4},    {clFuchsia, 5}, {clRed, 6},
        {clYellow, 7}, {clWhite, 8}, {clNavy, 9},    {clTeal, 10},   {clGreen, 11},  {clPurple, 12},
        {clMaroon, 13}, {clOlive, 14}, {clGray, 15}, {clSilver, 16}};
    for (const auto& [named, index] : indexes)
        if (named == color)
            return index;
    return 0;
}

// Whatever the export loop throws, the document and server are given up before the exception goes
// on to the caller.
void TKVExportToWord::ExportRecords()
{
    try {
        TKVExportToCellFile::ExportRecords();
    } catch (...) {
        AbandonFile();
        throw;
    }
}

// Close and Quit each have their own try block, so a failed Close does not keep a server this
// export owns from being told to quit. Their errors are swallowed because ExportRecords is about
// to rethrow the one that matters. Empty variants are skipped, so it can run at any stage of the
// export.
void TKVExportToWord::AbandonFile()
{
    try {
        if (!WordDocument.IsEmpty())
            OleCall(WordDocument, "Close", {}, {{"SaveChanges", Variant(false)}});
    } catch (const std::exception&) {
    }
    WordDocument = Variant();
    WordTable = Variant();
    try {
        if (!OleApp.IsEmpty() && OwnsApp)
            OleCall(OleApp, "Quit");
    } catch (const std::exception&) {
    }
    OleApp = Variant();
}

// Leaves WordDocument set to the document to write and SavedName to the name CloseFile saves it
// under.
void TKVExportToWord::CreateFileStream(const std::string& fileName)
{
    // A server already held is kept, along with the settings made when it was started. OwnsApp
    // later decides whether Quit is sent.
    if (OleApp.IsEmpty()) {
        OleApp = StartServer("Word.Application", UseCurrentInstance, OwnsApp);
        OlePut(OleApp, "Visible", Variant(false));
        OlePut(OleApp, "ScreenUpdating", Variant(false));
        Variant options = OleGet(OleApp, "Options");
        OlePut(options, "CheckSpellingAsYouType", Variant(false));
        OlePut(options, "CheckGrammarAsYouType", Variant(false));
    }
    std::string name = fileName;
    // The handler may change the name. The changed name is used both to look for a file to merge
    // into and to save.
    if (OnGetFileName)
        OnGetFileName(*this, 0, name);
    Variant documents = OleGet(OleApp, "Documents");
    // Merging comes before the template. If the file to merge into does not exist yet, the
    // template is used if one is set, otherwise an empty document.
    if (Options.Contains(TKVOption::soMergeData) && FileFound(name))
        OleCall(documents, "Open", {Variant(name)});
    else if (!TemplateFile.empty())
        OleCall(documents, "Open", {Variant(TemplateFile)});
    else
        OleCall(documents, "Add");
    // All three ways above end here: the document just opened or added is expected to be the
    // active one.
    WordDocument = OleGet(OleApp, "ActiveDocument");
    WordTable = Variant();
    if (!PageSetup.UseDefault) {
        Variant setup = OleGet(WordDocument, "PageSetup");
        const std::pair<const char*, float> margins[] = {{"TopMargin", PageSetup.TopMargin},
                                                         {"BottomMargin", PageSetup.BottomMargin},
                                                         {"LeftMargin", PageSetup.LeftMargin},
                                                         {"RightMargin", PageSetup.RightMargin}};
        // A margin of zero or less keeps the one the document or template already has.
        for (const auto& [member, value] : margins)
            if (value > 0)
                OlePut(setup, member, Variant(ToPoints(PageSetup.Measure, value)));
        // Word's orientation codes: 0 portrait, 1 landscape.
        if (PageSetup.Orientation != TKVEOrientation::emDefault)
            OlePut(setup, "Orientation", Variant(PageSetup.Orientation == TKVEOrientation::emPortrait ? 0 : 1));
    }
    SavedName = name;
}

// Clears the widths to one zero per announced column, so WriteColumnWidth must come after this
// call. A negative count gives an empty list.
void TKVExportToWord::WriteDimension(int rowCount, int colCount)
{
    TKVExportToCellFile::WriteDimension(rowCount, colCount);
    widths_.assign(std::size_t(std::max(0, colCount)), 0.0);
    rowCount_ = rowCount;
    colCount_ = colCount;
}

// Each width unit counts as 4 points, so a width of 20 asks for 80. Widths of zero or less, or for
// columns without a slot, are ignored; AddTable takes a zero slot as "leave this column".
void TKVExportToWord::WriteColumnWidth(int col, int width)
{
    if (width > 0 && col < 64 && col < int(widths_.size()))
        widths_[std::size_t(col)] = width * 4.0;
}

void TKVExportToWord::WriteDataBegin()
{
    TKVExportToCellFile::WriteDataBegin();
    WordTable = Variant();
    // -1 means no row has been written to the table yet. WriteCell stores the first row number it
    // sees, and table rows are counted from there.
    firstTableRow_ = -1;
    resumeTable_ = false;
    // A detail table takes its column count from the visible columns of the current level, not
    // from colCount_, which belongs to the master.
    if (Statistic.DetailLevel > 0 && Statistic.CurrentLevel) {
        int columns = 0;
        for (int i = 0; i < Statistic.CurrentLevel->Columns.Count(); ++i)
            columns += Statistic.CurrentLevel->Columns[i].Visible ? 1 : 0;
        tableColumns_ = std::min(columns, kMaxTableColumns);
        if (tableColumns_ >= 1)
            AddTable();
        return;
    }
    // The loop announces one column more than it writes; a single written
    // column stays a list of paragraphs, as a one-column table would add
    // nothing but borders.
    const int columns = std::min(colCount_, 63) - 1;
    // For example, colCount_ 5 gives a table of 4 columns, while colCount_ 2 gives one column and
    // hence paragraphs, unless the layout is tabular.
    tableColumns_ = columns;
    // Returning here leaves WordTable empty, which is what makes WriteCell write paragraphs.
    if (rowCount_ < 1 || (columns < 2 && Layout != TKVELayout::elTabularForm) || columns < 1)
        return;
    MergedSoFar = 0;
    AddTable();
}

// Adds a one-row table of tableColumns_ columns at the end of the document; WriteCell adds further
// rows as they come. tableColumns_ must be set and at least 1.
void TKVExportToWord::AddTable()
{
    // The position just before the document's last paragraph mark, which cannot be passed. An
    // empty document ends at 1, so its table goes in at 0.
    const int end = OleGet(OleGet(WordDocument, "Content"), "End").AsInteger() - 1;
    Variant range = OleCall(WordDocument, "Range", {Variant(end), Variant(end)});
    WordTable = OleCall(OleGet(OleGet(WordDocument, "Range"), "Tables"), "Add", {},
                        {{"Range", range}, {"NumRows", Variant(1)}, {"NumColumns", Variant(tableColumns_)}});
    tableRows_ = 1;
    const bool rows = Options.Contains(TKVOption::soRowLines);
    const bool cols = Options.Contains(TKVOption::soColLines);
    // Word's border numbers: left, right and inner vertical lines follow soColLines; top, bottom
    // and inner horizontal lines follow soRowLines.
    const std::pair<int, bool> borders[] = {{-2, cols}, {-4, cols}, {-6, cols}, {-1, rows}, {-3, rows}, {-5, rows}};
    Variant tableBorders = OleGet(WordTable, "Borders");
    for (const auto& [item, drawn] : borders)
        OlePut(OleGet(tableBorders, "Item", {Variant(item)}), "LineStyle", Variant(drawn ? 1 : 0));
    // The widths below were collected for the master's columns and do not fit a detail table.
    if (Statistic.DetailLevel > 0)
        return;
    Variant tableColumns = OleGet(WordTable, "Columns");
    if (PageSetup.TableWidth != 0)
        OlePut(tableColumns, "Width", Variant(ToPoints(PageSetup.Measure, PageSetup.TableWidth)));
    if (widths_.empty())
        return;
    // The last slot belongs to the extra column that is announced but not written: 5 slots give 4
    // usable widths.
    const std::size_t summed = widths_.size() - 1;
    if (AutoFitColumns) {
        double sum = 0;
        for (std::size_t i = 0; i < summed; ++i)
            sum += widths_[i];
        const double width = OleGet(tableColumns, "Width").AsDouble();
        if (sum != 0 && width < sum)
            for (std::size_t i = 0; i < summed; ++i)
                widths_[i] *= width / sum;
    }
    // Stops at the table's own column count, since there can be more widths than columns. Word
    // numbers columns from 1.
    for (std::size_t i = 0; i < summed && int(i) < tableColumns_; ++i) {
        if (widths_[i] == 0)
            continue;
        try {
            OleCall(OleGet(tableColumns, "Item", {Variant(int(i) + 1)}), "SetWidth",
                    {Variant(widths_[i]), Variant(0)});
        } catch (const tavix::sys::EOleError&) {
            // A width the server refuses leaves its own.
        }
    }
}

// Dropping the detail table and setting resumeTable_ makes the next master cell open a new table
// below it. After master data WordTable stays set, because CloseFile still fits its columns.
void TKVExportToWord::WriteDataEnd()
{
    if (Statistic.DetailLevel > 0) {
        WordTable = Variant();
        resumeTable_ = true;
    }
    TKVExportToCellFile::WriteDataEnd();
}

// The paragraph mark is inserted after the text, so whatever follows, be it a paragraph or a
// table, starts in a paragraph of its own.
void TKVExportToWord::WriteParagraph(const std::string& text, TAlignment alignment)
{
    Variant range = OleGet(WordDocument, "Range");
    OlePut(OleGet(range, "ParagraphFormat"), "Alignment", Variant(ParagraphAlignmentOf(alignment)));
    OleCall(OleGet(WordDocument, "Range"), "InsertAfter", {Variant(text)});
    OleCall(OleGet(WordDocument, "Range"), "InsertParagraphAfter");
}

// Row and column count from 1, and the column is the cell's present place in its row, which shifts
// after merges.
Variant TKVExportToWord::TableCell(int row, int col) const
{
    return OleCall(WordTable, "Cell", {Variant(row), Variant(col)});
}

// Writes to the current table, or as a paragraph when there is none. Order matters: resuming a
// table and adding a row come before the test for empty text, so a row whose first cell is blank
// still gets its place.
void TKVExportToWord::WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col,
                                const std::string& text, TAlignment alignment, const TFont* font, TColor color)
{
    if (col >= kMaxTableColumns)
        return;
    TKVExportToCellFile::WriteCell(field, cellType, row, col, text, alignment, font, color);
    if (resumeTable_ && Statistic.DetailLevel == 0 && InTable && !writingFooter_) {
        // The master's rows go on below the detail table just written.
        resumeTable_ = false;
        // The new table starts at its own row 1, so the row offset has to be taken afresh.
        firstTableRow_ = -1;
        tableColumns_ = std::min(colCount_, 63) - 1;
        if (tableColumns_ >= 2 || (Layout == TKVELayout::elTabularForm && tableColumns_ >= 1))
            AddTable();
    }
    // The footer test is needed because the last table is still held while CloseFile writes the
    // footer.
    if (!InTable || WordTable.IsEmpty() || writingFooter_) {
        WriteParagraph(text, alignment);
        return;
    }
    if (firstTableRow_ < 0)
        firstTableRow_ = row;
    // With firstTableRow_ 3, row 5 lands in table row 3.
    const int n = row - firstTableRow_ + 1;
    // Rows are added at the first column only. The table already has one row, so its first data
    // row adds none.
    if (col == 0 && n > tableRows_) {
        OleCall(OleGet(WordTable, "Rows"), "Add");
        ++tableRows_;
    }
    if (text.empty() || col >= tableColumns_)
        return;
    // Cells of the band row sit left of the cells merged before them.
    const int cellCol = (Statistic.Section == 1 ? col - MergedSoFar : col) + 1;
    auto* blob = field && field->IsBlob() ? static_cast<tavix::db::TBlobField*>(field) : nullptr;
    if (cellType == TCellType::ctGraphic ||
        (blob && !blob->IsNull() && blob->BlobType() == TFieldType::ftGraphic)) {
        // The field's own bytes are the picture; the text is used only when there is no field.
        const std::string bytes = field ? field->AsString() : text;
        QImage image;
        // A picture that cannot be decoded leaves the cell empty and the export goes on.
        if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size())))
            return;
        QByteArray bitmap;
        QBuffer buffer(&bitmap);
        buffer.open(QIODevice::WriteOnly);
        // Re-encoded as BMP, so Word gets one format whatever the field held.
        if (!image.save(&buffer, "BMP"))
            return;
        tavix::sys::TempFile picture(tavix::sys::TempDirectory(), "KVE", ".bmp");
        picture.Write(bitmap.constData(), std::size_t(bitmap.size()));
        // Closed before Word is asked to read it by path. The picture is embedded, not linked, so
        // the document does not depend on this temporary file.
        picture.Close();
        OleCall(OleGet(WordDocument, "InlineShapes"), "AddPicture", {},
                {{"FileName", Variant(picture.Path())},
                 {"LinkToFile", Variant(false)},
                 {"SaveWithDocument", Variant(true)},
                 {"Range", OleGet(TableCell(n, cellCol), "Range")}});
        return;
    }
    Variant range = OleGet(TableCell(n, cellCol), "Range");
    if (Options.Contains(TKVOption::soColorsFonts) && font) {
        // Styles are only switched on; a style the template gives the cell is not switched off.
        if (font->bold())
            OlePut(range, "Bold", Variant(1));
        if (font->italic())
            OlePut(range, "Italic", Variant(1));
        if (font->underline())
            OlePut(range, "Underline", Variant(1));
        Variant rangeFont = OleGet(range, "Font");
        if (int index = WordColorIndex(tavix::ui::FromQColor(font->Color())); index != 0)
            OlePut(rangeFont, "ColorIndex", Variant(index));
        const Variant family(font->family().toStdString());
        // Name, size and alignment are read first and set only where they differ.
        if (Differs(OleGet(rangeFont, "Name"), family))
            OlePut(rangeFont, "Name", family);
        const Variant size(font->pointSize());
        if (Differs(OleGet(rangeFont, "Size"), size))
            OlePut(rangeFont, "Size", size);
        if (int index = WordColorIndex(color); index != 0)
            OlePut(range, "HighlightColorIndex", Variant(index));
    }
    const Variant code(ParagraphAlignmentOf(alignment));
    Variant paragraph = OleGet(range, "ParagraphFormat");
    if (Differs(OleGet(paragraph, "Alignment"), code))
        OlePut(paragraph, "Alignment", code);
    OleCall(range, "InsertAfter", {Variant(text)});
}

// Joins span cells of one row and counts the cells that vanish. With column 2, span 3 and nothing
// merged yet, cells 3 to 5 become one and MergedSoFar is 2; band column 5 is then cell 4. Merges
// must therefore run from left to right.
void TKVExportToWord::WriteMergedCell(TCellType cellType, int row, int col, int span, const std::string& text,
                                      TAlignment alignment, const TFont* font, TColor color)
{
    TKVExportToCellFile::WriteMergedCell(cellType, row, col, span, text, alignment, font, color);
    if (span < 2 || WordTable.IsEmpty() || col >= kMaxTableColumns || firstTableRow_ < 0)
        return;
    const int n = row - firstTableRow_ + 1;
    Variant first = TableCell(n, col - MergedSoFar + 1);
    Variant last = TableCell(n, col + span - MergedSoFar);
    OleCall(first, "Merge", {}, {{"MergeTo", last}});
    MergedSoFar += span - 1;
}

void TKVExportToWord::CloseFile()
{
    TKVExportToCellFile::CloseFile();
    // The loop also closes the file from its handler of a failure; that
    // document is given up in ExportRecords, never saved half written.
    if (std::current_exception())
        return;
    // WordTable is the last table still held, so tables before it are not fitted here.
    if (!WordTable.IsEmpty() && AutoFitColumns)
        OleCall(OleGet(WordTable, "Columns"), "AutoFit");
    if (!WordDocument.IsEmpty()) {
        // Footer lines follow the table as paragraphs, as header lines
        // precede it.
        writingFooter_ = true;
        // The flag is cleared on failure too, or later cells would all turn into paragraphs.
        try {
            WriteFooter();
        } catch (...) {
            writingFooter_ = false;
            throw;
        }
        writingFooter_ = false;
        if (!Password.empty())
            OleCall(WordDocument, "Protect", {}, {{"Password", Variant(Password)}});
        // Saved under the export's name, also when the document was opened from the template.
        OleCall(WordDocument, "SaveAs", {Variant(SavedName)});
        OleCall(WordDocument, "Close");
        // The references are let go before the server is told to quit.
        WordTable = Variant();
        WordDocument = Variant();
    }
    if (!OleApp.IsEmpty()) {
        // An instance that is not owned goes on running, so its screen updating has to be switched
        // on again.
        OlePut(OleApp, "ScreenUpdating", Variant(true));
        if (OwnsApp)
            OleCall(OleApp, "Quit");
    }
    OleApp = Variant();
}

} // namespace tavix::exporter
