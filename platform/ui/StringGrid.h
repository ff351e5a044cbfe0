// TStringGrid: the grid base holding a text and an object per cell, the one
// grid of strings every window uses (record details, metadata, wizard
// mappings, builder and setup lists). Cells are kept only where set, so an
// empty grid of many rows costs nothing.
#pragma once

#include "platform/sys/Exception.h"
#include "platform/ui/CustomGrid.h"

#include <QString>

#include <unordered_map>

namespace tavix::ui {

// "Grid index out of range".
class EInvalidGridOperation : public sys::Exception {
public:
    using sys::Exception::Exception;
};

class TStringGrid : public TCustomGrid {
    Q_OBJECT
public:
    using TGetEditEvent = std::function<void(TStringGrid& sender, int col, int row, QString& value)>;
    using TSetEditEvent = std::function<void(TStringGrid& sender, int col, int row, const QString& value)>;

    explicit TStringGrid(QWidget* parent = nullptr);
    ~TStringGrid() override;

    // Raise EInvalidGridOperation for a cell outside ColCount x RowCount.
    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& value);
    // An object the owner hangs on a cell (an icon index, a field, a bookmark);
    // the grid never owns or reads it.
    void* Objects(int col, int row) const;
    void SetObjects(int col, int row, void* object);
    // One column or row at once.
    QStringList Cols(int col) const;
    void SetCols(int col, const QStringList& values);
    QStringList Rows(int row) const;
    void SetRows(int row, const QStringList& values);
    // Empties every cell (the dimensions stay).
    void Clear();

    // The editor's text of a cell, and a cell edited by the user.
    TGetEditEvent OnGetEditText;
    TSetEditEvent OnSetEditText;

protected:
    // Writes the cell's text unless DefaultDrawing is off, then OnDrawCell.
    void DrawCell(TCanvas& canvas, int col, int row, const QRect& rect, TGridDrawState state) override;
    QString GetEditText(int col, int row) override;
    void SetEditText(int col, int row, const QString& value) override;
    void ColumnMoved(int fromIndex, int toIndex) override;
    // Cells past the new dimensions are forgotten, so growing the grid again
    // shows them empty.
    void CountsChanged(int oldColCount, int oldRowCount) override;

private:
    static quint64 Key(int col, int row) { return quint64(quint32(col)) << 32 | quint32(row); }
    void Check(int col, int row) const;

    struct Cell {
        QString text;
        void* object = nullptr;
    };
    std::unordered_map<quint64, Cell> cells_;
};

} // namespace tavix::ui
