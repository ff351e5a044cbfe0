// The wizard's steps 5 to 8: the text sample and its break guess, the file
// preview by source kind, the mappings built from it, the mappings grid and
// its editors, and the data preview that evaluates each mapping on the
// previewed records.

#include "import/KVI2Cell.h"
#include "import/KVI2HTML.h"
#include "import/KVI2XML.h"
#include "import/KVIEBldr.h"
#include "import/KVIPars.h"
#include "import/KVIRadioGroup.h"
#include "import/KVIUtils.h"
#include "import/KVIWiz.h"
#include "import/KVIWizForm.h"
#include "import/OlePreview.h"
#include "platform/db/Field.h"
#include "platform/sys/TextRoutines.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StringGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace tavix::importer {

namespace {

// The largest int doubles as "no limit": it is the default last row, and the end position in the
// column reference made for an unbroken fixed-width line.
constexpr int kWholeLine = 2147483647;

// Yields the fallback for an empty box or for text that is no whole number. A typed 0 is a valid
// number and is returned as 0, not replaced by the fallback.
int IntegerOf(const QLineEdit* edit, int fallback)
{
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// Brings both sides of a comparison to one form. The trim comes first so that brackets or quotes
// stand at the very ends, where they can be recognised: " [Order No] " becomes "ORDER NO".
std::string Stripped(const std::string& text)
{
    return sys::AnsiUpperCase(TfrmKVIWizard::NormalizeColumnRef(sys::Trim(text), false));
}

bool IsTextSource(TTableTypeImport type)
{
    return type == TTableTypeImport::teText || type == TTableTypeImport::teClipboard;
}

// Sources whose columns are named by letters, not by the file.
bool IsSpreadsheet(TTableTypeImport type)
{
    return type == TTableTypeImport::teXLS || type == TTableTypeImport::teWKS || type == TTableTypeImport::teQuattro;
}

std::string ValueText(const Variant& value)
{
    // Null and empty show as an empty cell. They are caught before the conversions below, so those
    // see only real values.
    if (value.IsNull() || value.IsEmpty())
        return {};
    if (value.VarType() == sys::TVarType::varBoolean)
        return value.AsBoolean() ? "True" : "False";
    return value.AsString();
}

void SplitMapping(const std::string& line, std::string& name, std::string& value)
{
    // The first "=" divides the line, so the value may hold further ones: "Flag=A=B" gives "Flag"
    // and "A=B". A line without "=" is all name with an empty value; that case is tested because
    // npos + 1 would wrap round to 0 and copy the whole line.
    const std::size_t equals = line.find('=');
    name = line.substr(0, equals);
    value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
}

} // namespace

// The display name needs a component that asks for it, a destination and a field of that name. If
// one of these is absent the trimmed field name itself is the caption, so callers get a usable
// text without a data set.
std::string TfrmKVIWizard::FieldCaption(const std::string& fieldName) const
{
    const std::string name = sys::Trim(fieldName);
    if (component_ && component_->UseDisplayNames && Destination)
        if (const db::TField* field = Destination->FindField(name))
            return field->DisplayName();
    return name;
}

std::string TfrmKVIWizard::NormalizeColumnRef(const std::string& text, bool toExpression)
{
    if (text.empty())
        return text;
    if (toExpression) {
        // Text that already opens with a quote or bracket is left alone, which keeps a second call
        // from adding another pair. "Order No" becomes "[Order No]", while "Qty" stays as it is.
        if (text.find_first_of(" /-") != std::string::npos && text.front() != '"' && text.front() != '[')
            return "[" + text + "]";
        return text;
    }
    // Two characters are the least that can hold a pair. Without the size test a lone quote would
    // count as its own opening and closing mark, and the length passed to substr would underflow.
    if (text.size() >= 2 && ((text.front() == '[' && text.back() == ']') || (text.front() == '"' && text.back() == '"')))
        return text.substr(1, text.size() - 2);
    return text;
}

int TfrmKVIWizard::FindMapping(const std::string& text, bool byCaption) const
{
    // Both sides go through the same stripping, so case, outer blanks and brackets do not matter.
    // The first match wins when two mappings share a caption, and an empty text searched by value
    // finds the first unmapped line.
    const std::string wanted = Stripped(text);
    for (std::size_t i = 0; i < MappingList.size(); ++i) {
        std::string name;
        std::string value;
        SplitMapping(MappingList[i], name, value);
        if ((byCaption ? Stripped(FieldCaption(name)) : Stripped(value)) == wanted)
            return int(i);
    }
    return -1;
}

char TfrmKVIWizard::DelimiterChar() const
{
    // A zero character stands for "no delimiter": the fifth button gives it, and so does the free
    // symbol while its box is empty.
    switch (rgSeparator->ItemIndex()) {
    case 0: return '\t';
    case 1: return ';';
    case 2: return ',';
    case 3: return ' ';
    case 4: return '\0';
    default: return edSymbol->text().isEmpty() ? '\0' : edSymbol->text().toStdString()[0];
    }
}

char TfrmKVIWizard::QualifierChar() const
{
    const QString text = cbQualifier->currentText();
    return text.isEmpty() || text == "None" ? '\0' : text.toStdString()[0];
}

std::vector<std::string> TfrmKVIWizard::SourceColumns() const
{
    std::vector<std::string> columns;
    // Counting starts at 1 because ShowPreviewColumns puts an empty item in front. The combo box
    // is the one place the column names are kept, so the result is current only after that method
    // has run.
    for (int i = 1; i < cbFields->count(); ++i)
        columns.push_back(cbFields->itemText(i).toStdString());
    return columns;
}

void TfrmKVIWizard::LoadTextSample()
{
    const QString separatorText = cbRecSeparator->currentText();
    // A text other than CR or LF in the box, an empty one included, is read as the CRLF pair.
    const std::string separator = separatorText == "CR" ? "\r" : separatorText == "LF" ? "\n" : "\r\n";
    const int firstRow = IntegerOf(edFirstRow, 1);
    const int lastRow = IntegerOf(edLastRow, kWholeLine);
    const int codePage = component_ ? component_->AnsiCodePage : 1252;
    const std::string delimiter = TextSettingChar(DelimiterChar(), codePage);
    const std::string qualifier = TextSettingChar(QualifierChar(), codePage);
    // Both results are emptied before loading, so nothing of an earlier file or setting is left
    // for the break editor or for the header split in PrepareMappings.
    SampleLines.clear();
    HeaderLine.clear();
    if (SelectedTableType() == TTableTypeImport::teClipboard)
        LoadClipboardText(true, true, HeaderLine, SampleLines, separator, qualifier, delimiter, firstRow, lastRow,
                          PreviewRowCount, IntegerOf(edFieldNameRow, 1));
    else
        LoadTextFile(true, true, HeaderLine, SampleLines, edFileName->text().toStdString(), separator, qualifier,
                     delimiter, firstRow, lastRow, PreviewRowCount, IntegerOf(edFieldNameRow, 1), TextCodePage(),
                     TextFallbackCodePage());
    // The vertical scroll range of the break editor follows the number of lines just loaded.
    sbBreakVert->setMaximum(int(SampleLines.size()));
    // The guess: one column per destination field, by its display width, cut
    // to the sample line at the first row's index (none for a short sample).
    const std::string guessLine = firstRow > 0 && firstRow < int(SampleLines.size()) - 1
                                      ? SampleLines[std::size_t(firstRow)]
                                      : std::string();
    // The guess is made for fixed-width text without breaks. Breaks already set are kept, so
    // reloading the sample does not undo the user's work.
    if (rbText2->isChecked() && Breaks.empty()) {
        TTextFieldPositions guess;
        SplitTextRecord(Destination, true, std::string(), std::string(), guessLine, guess);
        // The end position of each guessed field becomes a break. Fields with no end above 0 add
        // none, since a break marks the last character of a column.
        for (const TTextFieldPos& field : guess)
            if (field.End > 0)
                Breaks.push_back(field.End);
    }
    SampleStale = false;
}

// Puts a record, counted from 1, two rows below the grid's top: row 0 is the header and row 1 a
// thin strip. Record 1 goes to row 2, record 2 to row 3. Step 6's readers all deliver their rows
// through here.
void TfrmKVIWizard::FillPreviewRow(ui::TStringGrid& grid, int valueColumns, int record,
                                   const std::vector<Variant>& values)
{
    // Both sizes only grow, so a short record after a long one takes away no columns, and rows
    // already written stay.
    grid.SetColCount(std::max(grid.ColCount(), valueColumns + 1));
    grid.SetRowCount(std::max(grid.RowCount(), record + 2));
    // Two rows can be fixed only when a third exists to scroll. That holds from the first record
    // on, whose row count is at least 3.
    if (grid.RowCount() > 2) {
        grid.SetFixedRows(2);
        grid.SetRowHeights(1, 4);
    }
    grid.SetCells(0, record + 1, QString::number(record));
    // Values beyond the announced column count are dropped. A record with fewer values leaves its
    // remaining cells untouched.
    for (std::size_t i = 0; i < values.size() && int(i) < valueColumns; ++i)
        grid.SetCells(int(i) + 1, record + 1, QString::fromStdString(ValueText(values[i])));
}

int TfrmKVIWizard::SourceCodePage() const
{
    // The second entry of the character set box selects the OEM page, taken from the component or
    // 437 without one. The other entries use the page chosen in the code page box.
    return cbCharacterSet->currentIndex() == 1 ? (component_ ? component_->OemCodePage : 437) : CodePage();
}

int TfrmKVIWizard::TextCodePage() const
{
    return cbCharacterSet->currentIndex() == int(TKVICharacterSet::csiUTF8) ? kUtf8CodePage : SourceCodePage();
}

int TfrmKVIWizard::TextFallbackCodePage() const
{
    // With UTF-8 selected, this names the page for bytes that do not decode as such. For the other
    // character sets the page is already definite, and 0 is passed as the fallback.
    return cbCharacterSet->currentIndex() == int(TKVICharacterSet::csiUTF8) ? SourceCodePage() : 0;
}

void TfrmKVIWizard::PreviewTextSample(std::vector<std::string>& columns)
{
    // The sample has to be loaded first: it fills SampleLines and, for fixed widths, may add the
    // guessed breaks that are sorted and used below.
    LoadTextSample();
    const int codePage = component_ ? component_->AnsiCodePage : 1252;
    const std::string delimiter = TextSettingChar(DelimiterChar(), codePage);
    const std::string qualifier = TextSettingChar(QualifierChar(), codePage);
    // The column loop takes each break as the end of one column and the start of the next, so they
    // must ascend. A break added or dragged out of order would otherwise give a column that ends
    // before it begins.
    if (rbText2->isChecked())
        std::sort(Breaks.begin(), Breaks.end());
    for (std::size_t i = 0; i < SampleLines.size(); ++i) {
        std::vector<Variant> values;
        if (rbText1->isChecked()) {
            TTextFieldPositions fields;
            SplitTextRecord(nullptr, false, delimiter, qualifier, SampleLines[i], fields);
            for (const TTextFieldPos& field : fields)
                values.push_back(Variant(TextFieldValue(SampleLines[i], field, qualifier)));
            // The column list widens to the longest record met so far. If the first line has three
            // fields and the next five, Field4 and Field5 are added at the second line.
            while (columns.size() < fields.size())
                columns.push_back("Field" + std::to_string(columns.size() + 1));
        } else if (Breaks.empty()) {
            // Without breaks the entire line is one column, named by a character range with an
            // open end, so that mapping it takes in lines of whatever length.
            if (columns.empty())
                columns.push_back("Text1-" + std::to_string(kWholeLine));
            values.push_back(Variant(SampleLines[i]));
        } else {
            // Characters after the last break form no column.
            int start = 1;
            // Positions count from 1 and include both ends. Breaks 5 and 12 give the columns
            // Text1-5 and Text6-12; start then stands at 13, and what follows is left out. The
            // names are made once, on the first line, as they are the same for each record.
            for (std::size_t b = 0; b < Breaks.size(); ++b) {
                const int end = Breaks[b];
                if (columns.size() <= b)
                    columns.push_back("Text" + std::to_string(start) + "-" + std::to_string(end));
                values.push_back(Variant(TextCharacters(SampleLines[i], start, end)));
                start = end + 1;
            }
        }
        FillPreviewRow(*sgPreviewFile, int(values.size()), int(i) + 1, values);
    }
}

void TfrmKVIWizard::DetectLineEnds()
{
    const QString fileName = edFileName->text();
    // A file name already looked at is not examined again, so a separator the user picks
    // afterwards is not overwritten when the step is entered once more.
    if (fileName == lineEndsOf_)
        return;
    lineEndsOf_ = fileName;
    lblLineEndsFound->clear();
    std::ifstream file(fileName.toStdString(), std::ios::binary);
    std::string sample(64 * 1024, '\0');
    file.read(sample.data(), std::streamsize(sample.size()));
    // Cut to what was really read. A file that does not open gives a count of 0 and an empty
    // sample, which then ends at the test for no line ends.
    sample.resize(std::size_t(file.gcount()));
    int crlf = 0, lf = 0, cr = 0;
    for (std::size_t i = 0; i < sample.size(); ++i) {
        // A CR directly followed by LF counts once as a pair, and the extra step of i passes over
        // its LF. Otherwise each CRLF would raise the LF count too and blur the comparison.
        if (sample[i] == '\r' && i + 1 < sample.size() && sample[i + 1] == '\n') {
            ++crlf;
            ++i;
        } else if (sample[i] == '\r') {
            ++cr;
        } else if (sample[i] == '\n') {
            ++lf;
        }
    }
    // No line end in the sample means no evidence, so the separator box keeps its present choice.
    if (crlf + lf + cr == 0)
        return;
    // The most frequent kind wins, and ties go to CRLF, then LF. With 3 CRLF, 3 LF and 1 CR the
    // answer is CRLF; with 0, 2 and 2 it is LF.
    const char* found = crlf >= lf && crlf >= cr ? "CRLF" : lf >= cr ? "LF" : "CR";
    cbRecSeparator->setCurrentIndex(cbRecSeparator->findText(found));
    lblLineEndsFound->setText(QString("Line ends found in the file: %1").arg(found));
}

void TfrmKVIWizard::DetectTitleRow()
{
    const TTableTypeImport type = SelectedTableType();
    const QString fileName = edFileName->text();
    // Other source kinds leave without touching titlesOf_; they just drop a message that an
    // earlier sheet may have left behind.
    if (type != TTableTypeImport::teXLS && type != TTableTypeImport::teWKS && type != TTableTypeImport::teQuattro &&
        type != TTableTypeImport::teHTML) {
        lblTitlesFound->clear();
        return;
    }
    if (fileName == titlesOf_)
        return;
    // Remembered before the reading, so a file that fails or shows no titles is not tried again
    // each time.
    titlesOf_ = fileName;
    lblTitlesFound->clear();
    // A first row other than 1 has been set on purpose and is not to be replaced.
    if (edFirstRow->text().trimmed() != "1")
        return;
    std::vector<std::vector<Variant>> rows;
    try {
        if (type == TTableTypeImport::teHTML) {
            // An HTML cell is text; one that reads whole as a number or an
            // ISO date is typed data.
            const auto typed = [](const std::string& text) {
                sys::TDateTime date = 0;
                char* end = nullptr;
                const std::string trimmed = sys::Trim(text);
                // The number must use up the whole trimmed text. "12.5" becomes a number, while
                // "12 pcs" stops at the blank and is tried as a date and then kept as text.
                const double number = std::strtod(trimmed.c_str(), &end);
                if (!trimmed.empty() && end == trimmed.c_str() + trimmed.size())
                    return Variant(number);
                return ParseIsoDateTimeText(trimmed, date) ? Variant::FromDate(date) : Variant(text);
            };
            std::vector<std::string> columns;
            // Two rows are enough for the decision. The field name row is passed as 0, so that row
            // 1 comes back as cells to be judged.
            PreviewHTMLFile(
                this, std::string(), fileName.toStdString(), 1, 2, 0, 2, false, columns,
                [&rows, &typed](QObject*, int, int, bool, const std::vector<std::string>& cells) {
                    rows.emplace_back();
                    // An empty cell becomes Null and so counts as blank below, neither as a title
                    // nor as typed data.
                    for (const std::string& cell : cells)
                        rows.back().push_back(cell.empty() ? Variant::Null() : typed(cell));
                },
                TKVImportFromHTML().ExtTagsParse, TextCodePage(), TextFallbackCodePage());
        } else {
            std::vector<std::string> sheets;
            std::vector<TCellPreviewColumn> columns;
            // Looks at the first sheet, rows 1 to 2. The cells arrive with their own types here,
            // so they need no guess like the one for HTML.
            PreviewCellFile(
                type, this, std::string(), fileName.toStdString(), 0, 1, 2, 2, sheets, false, columns,
                [&rows](QObject*, int, int, bool, const std::vector<TCellPreviewValue>& cells) {
                    rows.emplace_back();
                    for (const TCellPreviewValue& cell : cells)
                        rows.back().push_back(cell.Value);
                },
                [](int, int) {}, SourceCodePage());
        }
    } catch (const std::exception&) {
        return;  // the preview step reports an unreadable file
    }
    // A single row cannot be told apart as titles or data, so nothing is changed.
    if (rows.size() < 2)
        return;
    // Titles: every filled cell of the first row is text, and below one of
    // them the second row holds a number, a date or a truth value.
    const auto blank = [](const Variant& value) {
        return value.IsNull() || value.IsEmpty() || (sys::VarIsStr(value) && sys::VarToStr(value).empty());
    };
    // Example: "Name", "Qty" above "Bolt", 12 is a title row, since 12 under "Qty" is typed.
    // "Name", "City" above "Ann", "Rome" is not recognised, as text above text proves nothing.
    bool titles = false;
    for (std::size_t col = 0; col < rows[0].size(); ++col) {
        const Variant& top = rows[0][col];
        if (blank(top))
            continue;
        // One filled cell in the top row that is not text marks the row as data, whatever the
        // other columns show.
        if (!sys::VarIsStr(top))
            return;
        if (col < rows[1].size() && !blank(rows[1][col]) && !sys::VarIsStr(rows[1][col]))
            titles = true;
    }
    if (!titles)
        return;
    edFirstRow->setText("2");
    lblTitlesFound->setText("Row 1 holds column titles: the import starts at row 2.");
}

// Reads one sheet, counted from 0, into the file preview grid and appends its column names. The
// sheet names go to the caller, which decides about the tabs. A reader's exception passes through
// to the caller, and the names are then not added.
void TfrmKVIWizard::PreviewCellSheet(int sheet, std::vector<std::string>& columns, std::vector<std::string>& sheets)
{
    std::vector<TCellPreviewColumn> cellColumns;
    PreviewCellFile(
        SelectedTableType(), this, std::string(), edFileName->text().toStdString(), sheet, IntegerOf(edFirstRow, 0),
        IntegerOf(edLastRow, kWholeLine), PreviewRowCount, sheets, false, cellColumns,
        [this](QObject*, int count, int row, bool, const std::vector<TCellPreviewValue>& cells) {
            std::vector<Variant> values;
            for (const TCellPreviewValue& cell : cells)
                values.push_back(cell.Value);
            FillPreviewRow(*sgPreviewFile, count, row, values);
        },
        [](int, int) {}, SourceCodePage());
    for (const TCellPreviewColumn& column : cellColumns)
        columns.push_back(column.Name);
}

void TfrmKVIWizard::ReadPreview(std::vector<std::string>& columns)
{
    const TTableTypeImport type = SelectedTableType();
    const std::string fileName = edFileName->text().toStdString();
    const int firstRow = IntegerOf(edFirstRow, 0);
    const int lastRow = IntegerOf(edLastRow, kWholeLine);
    // The markup readers hand their cells over undecoded; the import decodes
    // entities, so the preview does too and shows what will be written.
    const auto textRow = [this](QObject*, int count, int row, bool, const std::vector<std::string>& texts) {
        std::vector<Variant> values;
        // The loop takes each text by value because the decoding changes it in place, while the
        // reader's row is const.
        for (std::string text : texts) {
            DecodeHTMLEntities(text);
            values.push_back(Variant(text));
        }
        FillPreviewRow(*sgPreviewFile, count, row, values);
    };
    const auto variantRow = [this](QObject*, int count, int row, bool, const std::vector<Variant>& values) {
        FillPreviewRow(*sgPreviewFile, count, row, values);
    };
    switch (type) {
    case TTableTypeImport::teText:
    case TTableTypeImport::teClipboard: PreviewTextSample(columns); break;
    case TTableTypeImport::teHTML:
        PreviewHTMLFile(this, std::string(), fileName, firstRow, lastRow, IntegerOf(edFieldNameRow, 1),
                        PreviewRowCount, false, columns, textRow, TKVImportFromHTML().ExtTagsParse,
                        TextCodePage(), TextFallbackCodePage());
        break;
    case TTableTypeImport::teXML: {
        // The names found are kept even when the reader fails part way.
        TXMLFieldNames names;
        // Called both on success and in the catch block. The exception is thrown on afterwards, so
        // ShowFilePreview still reports the error but has the names to offer for mapping.
        const auto keepNames = [&] {
            for (const TXMLFieldName& name : names)
                columns.push_back(name.Name);
        };
        try {
            PreviewXMLFile(this, std::string(), fileName, DestinationTableName, firstRow, lastRow, PreviewRowCount,
                           false, names, textRow, TKVIXMLTags());
        } catch (...) {
            keepNames();
            throw;
        }
        keepNames();
        break;
    }
    case TTableTypeImport::teWord:
        PreviewWordFile(this, std::string(), fileName, firstRow, lastRow, PreviewRowCount,
                        IntegerOf(edFieldNameRow, 0), false, columns, variantRow);
        break;
    case TTableTypeImport::teAccess:
    case TTableTypeImport::teADO:
        PreviewRecordset(this, std::string(), fileName, cbTableNames->currentText().toStdString(), PreviewRowCount,
                         type == TTableTypeImport::teADO, false, columns, variantRow);
        break;
    // This kind has no preview: the grid gets no rows and the column list stays empty.
    case TTableTypeImport::teSPSS: break;
    default: {
        std::vector<std::string> sheets;
        PreviewCellSheet(0, columns, sheets);
        // Removing and adding tabs changes the current tab, for which QTabBar emits signals. They
        // are held back until the tabs are complete, so that rebuilding them does not count as the
        // user choosing a sheet.
        const QSignalBlocker blocker(tsSheets);
        while (tsSheets->count() > 0)
            tsSheets->removeTab(0);
        for (const std::string& name : sheets)
            tsSheets->addTab(QString::fromStdString(name));
        tsSheets->setCurrentIndex(0);
        tsSheets->setVisible(true);
        FormResize();
    }
    }
}

// Rebuilds step 6 in a fixed order: clear the grid, read the source, show the columns, then make
// the mappings. The last part reads the column names back from cbFields and looks at PreviewError,
// so it cannot run earlier.
void TfrmKVIWizard::ShowFilePreview()
{
    cbFields->clear();
    sgPreviewFile->Clear();
    sgPreviewFile->SetRowCount(2);
    sgPreviewFile->SetColCount(1);
    // Until the source names its columns, the mapped fields head them.
    for (int row = 1; row < sgMappings->RowCount(); ++row) {
        if (sgMappings->Cells(2, row).isEmpty())
            continue;
        sgPreviewFile->SetColCount(sgPreviewFile->ColCount() + 1);
        sgPreviewFile->SetCells(sgPreviewFile->ColCount() - 1, 0, sgMappings->Cells(1, row));
    }
    // The tabs are hidden for each new preview, and ReadPreview shows them again for a source with
    // sheets. The layout is redone when their visibility changes.
    if (tsSheets->isVisible()) {
        tsSheets->setVisible(false);
        FormResize();
    }
    // Emptied before the reading, since SheetMappings takes a text left here as a sign that the
    // file does not read.
    PreviewError.clear();
    std::vector<std::string> columns;
    try {
        ReadPreview(columns);
    } catch (const std::exception& error) {
        // The step opens all the same; its explanation says why it is empty.
        PreviewError = error.what();
        lblStepInfo->setText(QString::fromStdString(PreviewError));
        lblDescription->setText(QString::fromStdString(PreviewError));
    }
    ShowPreviewColumns(columns);
    SampleStale = false;
    PrepareMappings();
}

void TfrmKVIWizard::ShowPreviewColumns(const std::vector<std::string>& columns)
{
    // With no columns found the count is left alone, so headings put there from the mapped fields
    // stay in place.
    if (!columns.empty())
        sgPreviewFile->SetColCount(int(columns.size()) + 1);
    cbFields->clear();
    // The empty item lets the user take a mapping back. It also shifts the names by one, so item i
    // + 1 belongs to the grid column of the same number.
    cbFields->addItem(QString());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        cbFields->addItem(QString::fromStdString(columns[i]));
        sgPreviewFile->SetCells(int(i) + 1, 0, QString::fromStdString(columns[i]));
    }
    if (sgPreviewFile->RowCount() > 2) {
        sgPreviewFile->SetFixedRows(2);
        sgPreviewFile->SetRowHeights(1, 4);
    }
    // The widths are measured after the headings are in, as these count too. The record number
    // column is not measured and gets its fixed width next.
    SizePreviewColumns();
    sgPreviewFile->SetColWidths(0, 30);
    // The number column is fixed only if there is a data column beside it.
    sgPreviewFile->SetFixedCols(sgPreviewFile->ColCount() > 1 ? 1 : 0);
}

void TfrmKVIWizard::SizePreviewColumns()
{
    QFont bold = sgPreviewFile->font();
    bold.setBold(true);
    const QFontMetrics headerMetrics(bold);
    const QFontMetrics cellMetrics(sgPreviewFile->font());
    for (int col = 1; col < sgPreviewFile->ColCount(); ++col) {
        int width = 0;
        for (int row = 0; row < sgPreviewFile->RowCount(); ++row) {
            const QString text = sgPreviewFile->Cells(col, row).trimmed();
            if (text.isEmpty())
                continue;
            // Headings are measured in bold with room for the pop-up arrow. With a 10 pixel arrow,
            // a heading of 60 gives 95 and a cell of 100 gives 115, so the column becomes 115. A
            // cell of 200 would ask for 215 and is held at 150.
            width = std::max(width, row == 0 ? headerMetrics.horizontalAdvance(text) + ArrowBitmap.width() + 25
                                             : cellMetrics.horizontalAdvance(text) + 15);
        }
        if (width > 0 && width != sgPreviewFile->DefaultColWidth())
            sgPreviewFile->SetColWidths(col, std::min(width, 150));
    }
}

void TfrmKVIWizard::tsSheetsChange(int sheet)
{
    // These kinds have no sheets to switch between, so the preview on show is left as it is.
    const TTableTypeImport type = SelectedTableType();
    if (IsTextSource(type) || type == TTableTypeImport::teSPSS || type == TTableTypeImport::teHTML ||
        type == TTableTypeImport::teXML || type == TTableTypeImport::teWord || type == TTableTypeImport::teAccess ||
        type == TTableTypeImport::teADO)
        return;
    sgPreviewFile->Clear();
    sgPreviewFile->SetRowCount(2);
    sgPreviewFile->SetColCount(1);
    PreviewError.clear();
    std::vector<std::string> columns;
    std::vector<std::string> sheets;
    try {
        PreviewCellSheet(sheet, columns, sheets);
    } catch (const std::exception& error) {
        PreviewError = error.what();
        lblStepInfo->setText(QString::fromStdString(PreviewError));
    }
    // Keeps one column beside the record numbers even when the sheet is empty or could not be
    // read.
    sgPreviewFile->SetColCount(std::max<int>(2, int(columns.size()) + 1));
    // The mappings stay as they are: a sheet is only looked at here.
    ShowPreviewColumns(columns);
}

// Reads component_ without a test, so it may run only when a component with an OnCreateStructure
// handler is there; PrepareMappings checks this before the call.
void TfrmKVIWizard::CreateStructure()
{
    std::unique_ptr<TKVImportBaseComponent> importer =
        CreateImporter(SelectedTableType(), cbTableNames->currentText().toStdString());
    if (!importer)
        return;
    // The importer gets the wizard's present settings, the data set and the handler before
    // CreateStructure is called, so the handler works with what the user has chosen.
    StoreSettings(*importer);
    importer->SetDataSet(component_->DataSet());
    importer->UseDisplayNames = component_->UseDisplayNames;
    importer->OnCreateStructure = component_->OnCreateStructure;
    importer->CreateStructure();
    // The importer goes away at the end of this method. Its mappings are handed to the component,
    // where PrepareMappings picks them up.
    component_->SetMappings(importer->Mappings());
}

// Works in two stages. First the list of "field=source" lines is settled, then each line is
// matched to a source column. A match replaces the line's old source; without one the line keeps
// what it had, such as an expression typed by hand.
void TfrmKVIWizard::PrepareMappings()
{
    const bool createStructure = component_ && component_->OnCreateStructure;
    if (createStructure)
        CreateStructure();
    // A field list handler has the first say. Otherwise an existing list is kept, unless the
    // structure was just created; a new one comes from the component's mappings or, failing these,
    // from the destination's fields with empty sources.
    if (component_ && component_->OnGetFieldList) {
        component_->OnGetFieldList(*this, MappingList);
    } else if (MappingList.empty() || createStructure) {
        MappingList.clear();
        if (component_ && !component_->Mappings().empty()) {
            MappingList = component_->Mappings();
        } else if (Destination) {
            for (int i = 0; i < Destination->FieldCount(); ++i)
                MappingList.push_back(Destination->Fields()[i]->FieldName() + "=");
        }
    }
    pmFieldList->clear();
    const TTableTypeImport type = SelectedTableType();
    const std::vector<std::string> columns = SourceColumns();
    HeaderPositions.clear();
    const int codePage = component_ ? component_->AnsiCodePage : 1252;
    const std::string qualifier = TextSettingChar(QualifierChar(), codePage);
    const bool byHeader = IsTextSource(type) && edFirstRow->text() > "1" && edFieldNameRow->text() > "0" &&
                          rbText1->isChecked();
    // The header line is split with the same delimiter and qualifier as the sample records, so a
    // position in it corresponds to a preview column.
    if (byHeader)
        SplitTextRecord(nullptr, false, TextSettingChar(DelimiterChar(), codePage), qualifier, HeaderLine,
                        HeaderPositions);
    const std::vector<std::string> sheetLines = SheetMappings();
    for (std::size_t i = 0; i < MappingList.size(); ++i) {
        std::string name;
        std::string value;
        SplitMapping(MappingList[i], name, value);
        const std::string field = sys::Trim(name);
        // The matched column counted from 1, where 0 means none. The search loops stop as soon as
        // it is set, so the first match wins.
        std::size_t k = 0;
        if (IsSpreadsheet(type)) {
            // A sheet's columns are letters: its titles or positions decide.
            for (const std::string& line : sheetLines) {
                std::string lineField;
                std::string column;
                SplitMapping(line, lineField, column);
                if (sys::SameText(sys::Trim(lineField), field)) {
                    MappingList[i] = name + "=" + column;
                    break;
                }
            }
            continue;
        }
        if (!IsTextSource(type)) {
            // The field name is tried against all columns before the caption is. A column named
            // like the field is therefore preferred, even if one named like its caption stands
            // further left.
            for (std::size_t c = 0; c < columns.size() && !k; ++c)
                if (sys::SameText(columns[c], field))
                    k = c + 1;
            for (std::size_t c = 0; c < columns.size() && !k; ++c)
                if (sys::SameText(columns[c], FieldCaption(name)))
                    k = c + 1;
        } else if (byHeader) {
            // Names in a text header must match the field name exactly, case included, unlike the
            // comparisons for other sources.
            for (std::size_t j = 0; j < HeaderPositions.size() && !k; ++j)
                if (TextFieldValue(HeaderLine, HeaderPositions[j], qualifier) == field)
                    k = j + 1;
        } else if (i < columns.size()) {
            k = i + 1;
        }
        // The header may name more fields than the sample has columns. With six names and four
        // columns, a match at 5 is passed over. A match on "Order No" for the field OrderNo gives
        // "OrderNo=[Order No]".
        if (k > 0 && k <= columns.size())
            MappingList[i] = name + "=" + NormalizeColumnRef(columns[k - 1], true);
    }
}

std::vector<std::string> TfrmKVIWizard::SheetMappings()
{
    // After a failed preview the file is not opened a second time. Without a destination there are
    // no fields to map.
    if (!IsSpreadsheet(SelectedTableType()) || !Destination || !PreviewError.empty())
        return {};
    std::unique_ptr<TKVImportBaseComponent> importer =
        CreateImporter(SelectedTableType(), cbTableNames->currentText().toStdString());
    if (!importer)
        return {};
    // The importer needs the file, the rows and the data set before it can look for titles, so
    // these are set ahead of AutomaticMappings.
    StoreSettings(*importer);
    importer->SetDataSet(Destination);
    importer->UseDisplayNames = component_ && component_->UseDisplayNames;
    try {
        return importer->AutomaticMappings();
    } catch (const std::exception&) {
        return {};  // the preview step has said why the file does not read
    }
}

void TfrmKVIWizard::FillMappingsGrid()
{
    sgMappings->SetRowCount(std::max<int>(1, int(MappingList.size()) + 1));
    // The heading is fixed only when there is a mapping row below it.
    sgMappings->SetFixedRows(sgMappings->RowCount() > 1 ? 1 : 0);
    sgMappings->SetCells(1, 0, "Destination");
    sgMappings->SetCells(2, 0, "Source");
    // The semicolons around the list and around each name make whole names match: with the keys
    // "OrderID;Line", the field "ID" is sought as ";ID;" and not found inside ";ORDERID;LINE;".
    const std::string keys = ";" + sys::AnsiUpperCase(sys::Trim(KeyFields)) + ";";
    for (std::size_t i = 0; i < MappingList.size(); ++i) {
        std::string name;
        std::string value;
        SplitMapping(MappingList[i], name, value);
        const int row = int(i) + 1;
        // Column 0 holds the plain field name and column 1 the caption, which may be a display
        // name. Column 2 is the source and column 3 the key mark, "1" or empty.
        sgMappings->SetCells(0, row, QString::fromStdString(name));
        sgMappings->SetCells(1, row, QString::fromStdString(FieldCaption(name)));
        sgMappings->SetCells(2, row, QString::fromStdString(sys::Trim(value)));
        const bool key = keys.find(";" + sys::AnsiUpperCase(sys::Trim(name)) + ";") != std::string::npos;
        sgMappings->SetCells(3, row, key ? "1" : "");
    }
}

void TfrmKVIWizard::sgMappingsSelectCell(int col, int row)
{
    // Both editors are hidden first, so every early return below leaves none standing over a cell
    // it does not belong to.
    pnlFields->setVisible(false);
    cbKey->setVisible(false);
    if (row < 1 || row >= sgMappings->RowCount())
        return;
    QRect cell = sgMappings->CellRect(col, row);
    if (cell.isEmpty())
        return;  // scrolled out of sight
    // The cell is given in the grid's viewport coordinates, but the editors are placed on the
    // panel of step 7, which has index 6 because Panels counts from 0.
    cell.translate(sgMappings->viewport()->mapTo(Panels[6], QPoint(0, 0)));
    if (col == 2) {
        pnlFields->setGeometry(cell.left() + 1, cell.top() + 1, cell.width() + 1, cell.height() + 1);
        pnlFieldsResize();
        // The editor is filled from the cell before it is shown, so it opens with the present
        // source, be it a column or an expression.
        cbFields->setEditText(sgMappings->Cells(2, row));
        pnlFields->setVisible(true);
        pnlFields->raise();
        cbFields->setFocus();
    } else if (col == 3) {
        cbKey->move(cell.center().x() - cbKey->width() / 2 + 2, cell.center().y() - cbKey->height() / 2 + 2);
        cbKey->setChecked(sgMappings->Cells(3, row) == "1");
        cbKey->setVisible(true);
        cbKey->raise();
        cbKey->setFocus();
    }
}

// Runs the selection again for the current cell, which moves its editor or, if the cell has left
// the visible part, hides it.
void TfrmKVIWizard::sgMappingsTopLeftChanged()
{
    // The editors follow their cell when the grid scrolls.
    sgMappingsSelectCell(sgMappings->Col(), sgMappings->Row());
}

void TfrmKVIWizard::pnlFieldsResize()
{
    // The button is placed first, as the combo box takes the width that remains to its left.
    btnExpBuilder->setGeometry(pnlFields->width() - btnExpBuilder->width(), 0, btnExpBuilder->width(),
                               pnlFields->height());
    cbFields->setGeometry(0, 0, btnExpBuilder->x() - 1, pnlFields->height());
}

void TfrmKVIWizard::cbFieldsChange()
{
    std::string text = cbFields->currentText().toStdString();
    const std::vector<std::string> columns = SourceColumns();
    // Only a text that is exactly a column name is bracketed. An expression such as Price / 2 also
    // holds blanks and a slash, and brackets would turn it into the name of a single column.
    if (std::find(columns.begin(), columns.end(), text) != columns.end())
        text = NormalizeColumnRef(text, true);
    const int row = sgMappings->Row();
    if (row < 1 || row >= sgMappings->RowCount())
        return;
    sgMappings->SetCells(2, row, QString::fromStdString(text));
    // The row is found through its caption, since that is what column 1 shows. The list line keeps
    // its field name and gets the new source, so the grid and MappingList stay in step.
    const int index = FindMapping(sgMappings->Cells(1, row).toStdString(), true);
    if (index >= 0) {
        std::string name;
        std::string value;
        SplitMapping(MappingList[std::size_t(index)], name, value);
        MappingList[std::size_t(index)] = name + "=" + text;
    }
    pnlFields->setVisible(false);
    sgMappings->setFocus();
}

void TfrmKVIWizard::cbKeyExit()
{
    const int row = sgMappings->Row();
    // The mark is written as "1" or empty, the same form FillMappingsGrid uses and
    // sgMappingsSelectCell reads back.
    if (row >= 1 && row < sgMappings->RowCount())
        sgMappings->SetCells(3, row, cbKey->isChecked() ? "1" : "");
    cbKey->setVisible(false);
    sgMappings->setFocus();
}

void TfrmKVIWizard::btnExpBuilderClick(QObject* sender)
{
    // One handler serves three buttons. The two condition buttons edit their own line; for another
    // sender the target is null and the source of the current mapping is edited.
    QLineEdit* target = sender == btnLoadWhen ? edLoadWhen : sender == btnSkipIf ? edSkipIf : nullptr;
    std::string text = target ? target->text().toStdString() : cbFields->currentText().toStdString();
    std::vector<db::TDataSet*> dataSets;
    if (Destination)
        dataSets.push_back(Destination);
    // If the builder returns false, the method ends here and the edited text is discarded.
    if (!ShowExpressionBuilder(text, dataSets, SourceColumns(), component_ && component_->UseDisplayNames,
                               component_ ? &component_->Parameters() : nullptr))
        return;
    if (target) {
        target->setText(QString::fromStdString(text));
    } else {
        cbFields->setEditText(QString::fromStdString(text));
        // Stores the expression in the grid and in MappingList, as if it had been entered in the
        // box.
        cbFieldsChange();
    }
}

// Builds step 8 from the two earlier grids and does not read the source again: the mappings grid
// says what each column shows, and the file preview grid supplies the values. Both must be filled
// before this runs.
void TfrmKVIWizard::ShowDataPreview()
{
    sgPreview->SetColCount(1);
    sgPreview->SetRowCount(std::max(1, sgPreviewFile->RowCount()));
    sgPreview->SetColWidths(0, 30);
    std::vector<std::pair<QString, std::string>> mapped;
    for (int row = 1; row < sgMappings->RowCount(); ++row)
        if (!sgMappings->Cells(2, row).trimmed().isEmpty())
            mapped.emplace_back(sgMappings->Cells(1, row), sgMappings->Cells(2, row).toStdString());
    sgPreview->SetColCount(int(mapped.size()) + 1);
    sgPreview->SetFixedCols(sgPreview->ColCount() > 1 ? 1 : 0);
    const int headers = sgPreviewFile->ColCount();
    // Finds a preview column by its heading, starting at 1 to pass over the record numbers; -1
    // means there is none.
    const auto headerColumn = [this, headers](const std::string& name, bool ignoreCase) {
        for (int c = 1; c < headers; ++c) {
            const std::string header = sgPreviewFile->Cells(c, 0).toStdString();
            if (ignoreCase ? sys::SameText(header, name) : header == name)
                return c;
        }
        return -1;
    };
    for (std::size_t m = 0; m < mapped.size(); ++m) {
        const int column = int(m) + 1;
        sgPreview->SetCells(column, 0, mapped[m].first);
        const std::string expression = NormalizeColumnRef(sys::Trim(mapped[m].second), false);
        // A source that is exactly a heading is copied cell by cell below. This also spares names
        // that would not parse as an expression.
        const int source = headerColumn(expression, false);
        // The file preview has its thin strip in row 1, which this grid lacks, so its row 2
        // becomes row 1 here.
        for (int r = 2; r < sgPreviewFile->RowCount(); ++r) {
            if (source > 0) {
                sgPreview->SetCells(column, r - 1, sgPreviewFile->Cells(source, r));
                continue;
            }
            TKVIParser parser;
            parser.SetText(expression);
            // The parser asks here for the names it meets. For the expression [Unit Price] * Qty
            // in row 3, both are looked up as headings, ignoring case, and answered with the texts
            // of row 3.
            parser.OnEvaluate = [&](TKVIParser*, const std::string& eval, const TKVIArguments& args, int32_t,
                                    bool, Variant& value, bool& done) {
                // A name that comes with an argument is a function call, not a column. It is left
                // undone.
                if (!args[0].IsEmpty())
                    return;
                const int c = headerColumn(NormalizeColumnRef(eval, false), true);
                // A name that is no heading yields its own text as the value, so a plain word used
                // as a source shows up as that word.
                value = c > 0 ? Variant(sgPreviewFile->Cells(c, r).toStdString()) : Variant(eval);
                done = true;
            };
            Variant value;
            parser.Evaluate(value);
            sgPreview->SetCells(column, r - 1, QString::fromStdString(ValueText(value)));
        }
    }
    // The row count was taken over from the file preview, strip included, so the last row here has
    // no record and no number. A heading, a strip and three records make five rows, of which 1 to
    // 3 are numbered.
    for (int r = 1; r < sgPreview->RowCount() - 1; ++r)
        sgPreview->SetCells(0, r, QString::number(r));
    sgPreview->SetFixedRows(sgPreview->RowCount() > 1 ? 1 : 0);
    SampleStale = false;
}

} // namespace tavix::importer
