// The Word importer over "Word.Application", and walking an automation
// recordset for the recordset importers.
#include "import/KVI2OLE.h"

#include "import/ImportAutomation.h"
#include "platform/access/ado/ConnectionString.h"
#include "platform/sys/Automation.h"
#include "platform/sys/TextRoutines.h"

#include <algorithm>
#include <cstdlib>

namespace tavix::importer {

namespace {

// Reads the first table of a Word document and walks an open recordset, both through late-bound
// automation calls on Variants. For Word, opening fills the application, document and table
// Variants, the row counter then moves through the table, and each value is fetched from its cell
// on demand. The recordset side keeps no rows either: it moves the server's own cursor and counts
// the moves. A Variant that holds no automation object marks an absent source, so the record
// methods test for one before calling the server.
bool HasObject(const Variant& value)
{
    return value.VarType() == sys::TVarType::varDispatch;
}

// Word's file filter: the documents our reader opens are .docx files.
constexpr const char* SWordFileFilter = "Word file (*.docx)|*.DOCX|";

// Goes through Cell(row, column), both counted from 1, and returns the text raw: the end-of-cell
// mark is still on it, and TitleText or CleanWordCellText has to cut it off.
std::string CellText(const Variant& table, int row, int column)
{
    const Variant cell = sys::OleCall(table, "Cell", {Variant(row), Variant(column)});
    return sys::OleGet(sys::OleGet(cell, "Range"), "FormattedText").AsString();
}

// A title cell's text up to its first end-of-cell mark, LF or CR.
std::string TitleText(const std::string& text)
{
    // Without a mark find_first_of gives npos and the whole text stays; "Price\rUSD\r\a" gives
    // "Price".
    return text.substr(0, text.find_first_of("\a\n\r"));
}

} // namespace

void OpenWordTable(Variant& application, Variant& document, Variant& table, const std::string& fileName,
                   bool& created)
{
    // Set before anything can fail, so that CloseWordTable finds defined values whichever step
    // below throws.
    application = Variant::Null();
    document = Variant::Null();
    table = Variant::Null();
    created = false;
    try {
        application = GetActiveImportObject("Word.Application");
    } catch (const sys::EOleNotAvailable&) {
        // Passed on without trying to create a server; nothing has been opened yet, so there is
        // nothing to let go of.
        throw;
    } catch (const sys::EOleError&) {
        application = CreateImportObject("Word.Application");
        // Set only after the creation succeeded: the flag is what later allows Quit, and a Word
        // that was already running must not get it.
        created = true;
    }
    try {
        const Variant documents = sys::OleGet(application, "Documents");
        document = sys::OleCall(documents, "Open", {Variant(fileName)});
        const Variant tables = sys::OleGet(sys::OleGet(application, "ActiveDocument"), "Tables");
        // Word's collections count from 1 and asking an empty one for an item raises, so the count
        // is checked first and the table otherwise stays Null.
        if (sys::OleGet(tables, "Count").AsInteger() > 0)
            table = sys::OleCall(tables, "Item", {Variant(1)});
    } catch (...) {
        // CloseWordTable swallows a failing Quit, so the rethrow below still carries the error
        // that stopped the opening.
        CloseWordTable(application, document, table, created);
        throw;
    }
}

void CloseWordTable(Variant& application, Variant& document, Variant& table, bool created)
{
    // The references into the document go first and the application last, since Quit is still
    // called through it.
    table = Variant::Unassigned();
    document = Variant::Unassigned();
    // After a first close the application is Unassigned, so a second call with the same flag does
    // not quit again.
    if (created && HasObject(application)) {
        try {
            sys::OleCall(application, "Quit");
        } catch (const std::exception&) {
            // Word is let go of either way.
        }
    }
    application = Variant::Unassigned();
}

std::string CleanWordCellText(const std::string& text)
{
    // "Total\r\a" has its mark at 6 and a CR at 5, so 5 characters stay. The CR is dropped only in
    // front of a mark, and the test for end > 0 covers a cell that holds the mark alone.
    const size_t mark = text.find('\a');
    size_t end = mark == std::string::npos ? text.size() : mark;
    if (mark != std::string::npos && end > 0 && text[end - 1] == '\r')
        --end;
    // Word keeps a line break inside a paragraph as a vertical tab, which
    // no other program takes for one.
    std::string clean = text.substr(0, end);
    std::replace(clean.begin(), clean.end(), '\v', '\n');
    return clean;
}

// Asks the server for the titles one by one and stops at the first match, so of two equal titles
// the left one wins. The comparison is case-sensitive.
int FindWordColumn(const Variant& table, int titleRow, const std::string& name)
{
    // Titles are compared as the columns were named: a title of several
    // lines by its first (compared whole, such a column would never be
    // found and its name would be imported in place of its values).
    const std::string wanted = sys::Trim(name);
    const int count = sys::OleGet(sys::OleGet(table, "Columns"), "Count").AsInteger();
    for (int column = 1; column <= count; ++column)
        if (sys::Trim(TitleText(CellText(table, titleRow, column))) == wanted)
            return column;
    return 0;
}

TKVImportFromWord::TKVImportFromWord()
{
    TableType = TTableTypeImport::teWord;
    InitSourceFileName();
}

TKVImportFromWord::~TKVImportFromWord()
{
    // Covers a run that ended without CloseSource; after a normal close the Variants are
    // Unassigned and this does nothing.
    CloseWordTable(FApplication, FDocument, FTable, FCreated);
}

std::string TKVImportFromWord::GetFileFilter() const
{
    // The Word entry ends in a bar, so the base class's entries can follow it directly.
    return std::string(SWordFileFilter) + TKVImportBaseComponent::GetFileFilter();
}

void TKVImportFromWord::OpenSource()
{
    OpenWordTable(FApplication, FDocument, FTable, SourceFileName, FCreated);
}

void TKVImportFromWord::CloseSource()
{
    CloseWordTable(FApplication, FDocument, FTable, FCreated);
}

bool TKVImportFromWord::HasRecord()
{
    // The window and the table both limit the run: with RowFirst 2, RowLast 1000 and 5 rows, rows
    // 2 to 5 are read.
    return HasObject(FTable) && FCurrentRow <= sys::OleGet(sys::OleGet(FTable, "Rows"), "Count").AsInteger()
            && FCurrentRow <= RowLast;
}

int TKVImportFromWord::RecordCount()
{
    // Counts the whole table, the title row and rows outside the window included.
    return HasObject(FTable) ? sys::OleGet(sys::OleGet(FTable, "Rows"), "Count").AsInteger() : 0;
}

Variant TKVImportFromWord::GetSourceValue(const Variant& name)
{
    // Here and at the range check below, a name that leads to no cell comes back as the value
    // itself.
    if (!HasObject(FTable))
        return name;
    const std::string text = name.AsString();
    int column = -1;
    if (RowFieldNames <= 0) {
        // "Field" and the column's number.
        const std::string number = text.size() > 5 ? text.substr(5) : std::string();
        // end stays null for a bare "Field", and strtol must have used up the whole rest: "Field3"
        // gives 3, "Field3x" gives -1.
        char* end = nullptr;
        const long value = number.empty() ? -1 : std::strtol(number.c_str(), &end, 10);
        column = end && *end == '\0' ? int(value) : -1;
    } else {
        column = FindWordColumn(FTable, RowFieldNames, text);
    }
    const int count = sys::OleGet(sys::OleGet(FTable, "Columns"), "Count").AsInteger();
    if (column < 1 || column > count)
        return name;
    return Variant(CleanWordCellText(CellText(FTable, FCurrentRow, column)));
}

// The names made here are the ones GetSourceValue takes apart again, so the two must change
// together. Titles are stored untrimmed, which is harmless because FindWordColumn trims both
// sides. The width is cut to whole points before the division: 100.8 points give a size of 14.
void TKVImportFromWord::CreateColumns()
{
    if (!HasObject(FTable))
        return;
    const Variant columns = sys::OleGet(FTable, "Columns");
    const int count = sys::OleGet(columns, "Count").AsInteger();
    for (int k = 1; k <= count; ++k) {
        TKVIColumn& column = Columns().Add();
        if (RowFieldNames <= 0) {
            column.FieldName = "Field" + std::to_string(k);
        } else {
            column.FieldName = TitleText(CellText(FTable, RowFieldNames, k));
        }
        column.Caption = column.FieldName;
        // Word's widths are points; a character is taken as 7 of them.
        column.Size = int(sys::OleGet(sys::OleCall(columns, "Item", {Variant(k)}), "Width").AsDouble()) / 7;
        column.DataType = TKVIDataType::itString;
    }
}

void TKVImportFromADODOA::First()
{
    // Starts the count again together with the cursor; HasRecord relies on the two moving in step.
    FPassed = 0;
    if (HasObject(FRecordset))
        sys::OleCall(FRecordset, "MoveFirst");
}

void TKVImportFromADODOA::Next()
{
    if (!HasObject(FRecordset))
        return;
    ++FPassed;
    sys::OleCall(FRecordset, "MoveNext");
}

bool TKVImportFromADODOA::HasRecord()
{
    // With RowFirst 1 and RowLast 100 the count may run from 0 to 99, which is 100 records. The
    // 64-bit difference cannot overflow when the bounds lie at the ends of int.
    return HasObject(FRecordset) && !sys::OleGet(FRecordset, "EOF").AsBoolean()
            && int64_t(FPassed) <= int64_t(RowLast) - int64_t(RowFirst);
}

int TKVImportFromADODOA::RecordCount()
{
    if (!HasObject(FRecordset))
        return 0;
    const int count = sys::OleGet(FRecordset, "RecordCount").AsInteger();
    return count < 0 ? 10000 : count;
}

Variant TKVImportFromADODOA::GetSourceValue(const Variant& name)
{
    if (!HasObject(FRecordset))
        return name;
    const Variant fields = sys::OleGet(FRecordset, "Fields");
    const int count = sys::OleGet(fields, "Count").AsInteger();
    const std::string wanted = name.AsString();
    // Fields counts from 0, unlike Word's collections. The first field with a matching name
    // decides the result.
    for (int i = 0; i < count; ++i) {
        const Variant field = sys::OleGet(fields, "Item", {Variant(i)});
        if (!access::ado::SameKey(sys::OleGet(field, "Name").AsString(), wanted))
            continue;
        const Variant value = sys::OleGet(field, "Value");
        // An array of bytes becomes a string holding every byte.
        if (value.VarType() == sys::TVarType::varBytes) {
            const sys::Bytes bytes = value.AsBytes();
            return Variant(std::string(bytes.begin(), bytes.end()));
        }
        return value;
    }
    return name;
}

} // namespace tavix::importer
