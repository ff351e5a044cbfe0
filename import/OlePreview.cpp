// Previews of Word tables and recordsets, read through the same automation
// objects as the importers; every object opened is closed again, also when
// the callback or a read fails.
#include "import/OlePreview.h"

#include "import/KVI2ADO.h"
#include "import/KVI2Access.h"
#include "import/KVI2OLE.h"
#include "platform/sys/Automation.h"

namespace tavix::importer {

namespace {

// Reads the first rows of a Word table or a database recordset through automation calls and passes
// them one at a time to a callback. Each of the two entry points opens its source, then does its
// reading as the action of Guarded, with the matching close routine as the release. The column
// list is settled before the first row, from the caller's names or from the source, and goes back
// through the columns argument. One values vector serves all rows of a call, so an entry that a
// row does not assign still holds what it had before.
bool HasObject(const Variant& value)
{
    return value.VarType() == sys::TVarType::varDispatch;
}

// Keeps empty parts, so positions stay aligned with the text: "a;;b" gives "a", "" and "b", and
// "a;" gives "a" and "". Empty text gives no names at all instead of a single empty one.
std::vector<std::string> SplitNames(const std::string& text)
{
    std::vector<std::string> names;
    if (text.empty())
        return names;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(';', start);
        names.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return names;
        start = end + 1;
    }
}

// A cell's visible text (Range.Text), cleaned of the end-of-cell mark.
std::string WordCell(const Variant& table, int row, int column)
{
    const Variant cell = sys::OleCall(table, "Cell", {Variant(row), Variant(column)});
    return CleanWordCellText(sys::OleGet(sys::OleGet(cell, "Range"), "Text").AsString());
}

// Runs the action, then the release, whatever the action does.
template <typename Action, typename Release>
void Guarded(Action action, Release release)
{
    try {
        action();
    } catch (...) {
        // The release runs in the handler, and the rethrow then passes the original error on. The
        // normal release stands outside the try block, so an error raised there does not trigger a
        // second one.
        release();
        throw;
    }
    release();
}

} // namespace

void PreviewWordFile(QObject* owner, const std::string& columnNames, const std::string& fileName, int firstRow,
                     int lastRow, int previewCount, int titleRow, bool flag, std::vector<std::string>& columns,
                     const TKVIOlePreviewRow& onRow)
{
    columns.clear();
    Variant application, document, table;
    bool created = false;
    OpenWordTable(application, document, table, fileName, created);
    Guarded(
        [&] {
            // Without a table object there is nothing to count: columns stays empty and no row is
            // reported, but the release still runs.
            if (!HasObject(table))
                return;
            const int columnCount = sys::OleGet(sys::OleGet(table, "Columns"), "Count").AsInteger();
            const int rowCount = sys::OleGet(sys::OleGet(table, "Rows"), "Count").AsInteger();
            std::string names = columnNames;
            if (names.empty()) {
                for (int k = 1; k <= columnCount; ++k) {
                    if (k > 1)
                        names += ';';
                    // A title is its first line, as the importer names its columns.
                    if (titleRow <= 0) {
                        names += "Field" + std::to_string(k);
                    } else {
                        const std::string title = WordCell(table, titleRow, k);
                        names += title.substr(0, title.find_first_of("\n\r"));
                    }
                }
            }
            columns = SplitNames(names);
            // With a title row, a column's values come from the table column
            // bearing its title in that row.
            std::vector<int> source(columns.size(), 0);
            // Without a title row, name j simply stands for table column j + 1. A result outside
            // 1..columnCount counts as no match, and that entry stays an empty Variant in all
            // rows.
            for (size_t j = 0; j < columns.size(); ++j)
                source[j] = titleRow <= 0 ? int(j) + 1 : FindWordColumn(table, titleRow, columns[j]);
            std::vector<Variant> values(columns.size());
            // The sum is taken in 64 bits so that a large previewCount cannot overflow it. With
            // firstRow 2, previewCount 20, lastRow 10 and 50 table rows, the loop reads rows 2 to
            // 10 and reports them as 1 to 9.
            for (int r = std::max(firstRow, 1);
                 r <= rowCount && int64_t(r) < int64_t(firstRow) + previewCount && r <= lastRow; ++r) {
                for (size_t j = 0; j < columns.size(); ++j)
                    if (source[j] >= 1 && source[j] <= columnCount)
                        values[j] = Variant(WordCell(table, r, source[j]));
                onRow(owner, int(columns.size()), r - firstRow + 1, flag, values);
            }
        },
        [&] { CloseWordTable(application, document, table, created); });
}

void PreviewRecordset(QObject* owner, const std::string& columnNames, const std::string& source,
                      const std::string& tableName, int previewCount, bool ado, bool flag,
                      std::vector<std::string>& columns, const TKVIOlePreviewRow& onRow)
{
    columns.clear();
    Variant engine, database, recordset;
    if (ado)
        OpenADORecordset(engine, recordset, source, tableName);
    else
        OpenDAORecordset(engine, database, recordset, std::string(), std::string(), tableName, source);
    Guarded(
        [&] {
            if (!HasObject(recordset))
                return;
            const Variant fields = sys::OleGet(recordset, "Fields");
            const int fieldCount = sys::OleGet(fields, "Count").AsInteger();
            std::vector<std::string> fieldNames;
            for (int i = 0; i < fieldCount; ++i)
                fieldNames.push_back(sys::OleGet(sys::OleGet(fields, "Item", {Variant(i)}), "Name").AsString());
            std::string names = columnNames;
            if (names.empty())
                for (size_t i = 0; i < fieldNames.size(); ++i)
                    names += (i ? ";" : "") + fieldNames[i];
            columns = SplitNames(names);
            std::vector<Variant> values(columns.size());
            // EOF is tested before each read, so an empty recordset reports no row and a short one
            // ends early.
            for (int j = 1; j <= previewCount && !sys::OleGet(recordset, "EOF").AsBoolean(); ++j) {
                const Variant current = sys::OleGet(recordset, "Fields");
                // Names are matched exactly, including case. A column named twice gets the value
                // in both places; if two fields share a name, the later one wins.
                for (int i = 0; i < fieldCount; ++i)
                    for (size_t c = 0; c < columns.size(); ++c)
                        if (fieldNames[size_t(i)] == columns[c])
                            values[c] = sys::OleGet(sys::OleGet(current, "Item", {Variant(i)}), "Value");
                onRow(owner, int(columns.size()), j, flag, values);
                sys::OleCall(recordset, "MoveNext");
            }
        },
        [&] {
            if (ado)
                CloseADORecordset(engine, recordset);
            else
                CloseDAORecordset(engine, database, recordset, true);
        });
}

} // namespace tavix::importer
