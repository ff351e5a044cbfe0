// The string grid's cells, drawing and editing.
#include "platform/ui/StringGrid.h"

#include <algorithm>

namespace tavix::ui {

// Keeps the grid's texts and objects in a hash map whose 64-bit key holds the column in its high
// half and the row in its low half. Cells, SetCells, Objects and SetObjects check the indexes
// first; the column and row lists, the drawing and the editor hooks reach the texts through Cells
// and SetCells. CountsChanged and ColumnMoved keep the keys in step with the base grid's
// dimensions and column order.
TStringGrid::TStringGrid(QWidget* parent) : TCustomGrid(parent) {}

TStringGrid::~TStringGrid() = default;

void TStringGrid::Check(int col, int row) const
{
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount())
        throw EInvalidGridOperation("Grid index out of range");
}

void TStringGrid::CountsChanged(int oldColCount, int oldRowCount)
{
    const int cols = ColCount();
    const int rows = RowCount();
    // Growing alone leaves every entry in range, so the scan runs only when a dimension shrank.
    if (cols < oldColCount || rows < oldRowCount)
        std::erase_if(cells_, [cols, rows](const auto& entry) {
            // Splits the key as Key joined it: with 3 columns left, an entry at column 3 or beyond
            // goes.
            return int(entry.first >> 32) >= cols || int(entry.first & 0xFFFFFFFFu) >= rows;
        });
}

QString TStringGrid::Cells(int col, int row) const
{
    Check(col, row);
    const auto found = cells_.find(Key(col, row));
    return found == cells_.end() ? QString() : found->second.text;
}

void TStringGrid::SetCells(int col, int row, const QString& value)
{
    Check(col, row);
    // An unset cell gets an empty entry here, so writing an empty text to it ends at the
    // comparison without a repaint.
    Cell& cell = cells_[Key(col, row)];
    if (cell.text == value)
        return;
    cell.text = value;
    if (EditorMode() && col == Col() && row == Row())
        InvalidateEditor();
    InvalidateCell(col, row);
}

void* TStringGrid::Objects(int col, int row) const
{
    Check(col, row);
    const auto found = cells_.find(Key(col, row));
    return found == cells_.end() ? nullptr : found->second.object;
}

void TStringGrid::SetObjects(int col, int row, void* object)
{
    Check(col, row);
    // Text and object share one entry, so the cell's text survives.
    cells_[Key(col, row)].object = object;
}

QStringList TStringGrid::Cols(int col) const
{
    QStringList values;
    for (int row = 0; row < RowCount(); ++row)
        values << Cells(col, row);
    return values;
}

void TStringGrid::SetCols(int col, const QStringList& values)
{
    BeginUpdate();
    // The shorter of column and list decides: with 5 rows and 3 values, rows 3 and 4 keep their
    // texts.
    for (int row = 0; row < RowCount() && row < values.size(); ++row)
        SetCells(col, row, values[row]);
    EndUpdate();
}

QStringList TStringGrid::Rows(int row) const
{
    QStringList values;
    for (int col = 0; col < ColCount(); ++col)
        values << Cells(col, row);
    return values;
}

void TStringGrid::SetRows(int row, const QStringList& values)
{
    BeginUpdate();
    for (int col = 0; col < ColCount() && col < values.size(); ++col)
        SetCells(col, row, values[col]);
    EndUpdate();
}

void TStringGrid::Clear()
{
    // Drops the objects along with the texts.
    cells_.clear();
    if (EditorMode())
        InvalidateEditor();
    InvalidateGrid();
}

void TStringGrid::DrawCell(TCanvas& canvas, int col, int row, const QRect& rect, TGridDrawState state)
{
    if (DefaultDrawing())
        canvas.TextRect(rect, rect.left() + 2, rect.top() + 2, Cells(col, row));
    else
        canvas.FillRect(rect);
    // Runs last, so the handler paints over the default text or the blank background.
    if (OnDrawCell)
        OnDrawCell(*this, canvas, col, row, rect, state);
}

QString TStringGrid::GetEditText(int col, int row)
{
    QString value = Cells(col, row);
    // The handler changes a copy: the editor may show another text than the cell stores.
    if (OnGetEditText)
        OnGetEditText(*this, col, row, value);
    return value;
}

void TStringGrid::SetEditText(int col, int row, const QString& value)
{
    // Stored before the event, so a handler reading Cells finds the new text.
    SetCells(col, row, value);
    if (OnSetEditText)
        OnSetEditText(*this, col, row, value);
}

void TStringGrid::ColumnMoved(int fromIndex, int toIndex)
{
    // The texts travel with their column, as the widths do.
    std::unordered_map<quint64, Cell> moved;
    // A second map is filled because a renumbered key could hit a cell not yet visited. Moving
    // column 1 to 3 sends 1 to 3, 2 to 1 and 3 to 2; moving 3 to 1 sends 3 to 1, 1 to 2 and 2 to
    // 3.
    for (auto& [key, cell] : cells_) {
        int col = int(key >> 32);
        const int row = int(key & 0xFFFFFFFFu);
        if (col == fromIndex)
            col = toIndex;
        else if (fromIndex < toIndex && col > fromIndex && col <= toIndex)
            --col;
        else if (fromIndex > toIndex && col >= toIndex && col < fromIndex)
            ++col;
        moved[Key(col, row)] = std::move(cell);
    }
    cells_ = std::move(moved);
    TCustomGrid::ColumnMoved(fromIndex, toIndex);
}

} // namespace tavix::ui
