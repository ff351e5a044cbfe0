// The grid base: a scrollable table of cells with fixed columns and rows,
// column widths and row heights, grid lines, a current cell, sizing of
// columns and rows by dragging their lines, moving columns by dragging
// their fixed cells, and an in-place editor. It stores no cell contents:
// descendants paint each cell through the virtual DrawCell and supply the
// editor's text, so the data grid can stay driven by a dataset's cursor.
#pragma once

#include "platform/ui/EnumSet.h"
#include "platform/ui/GridCanvas.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include <functional>
#include <vector>

namespace tavix::ui {

class TInplaceEdit;

enum class TGridOption {
    goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect, goDrawFocusSelected,
    goRowSizing, goColSizing, goRowMoving, goColMoving, goEditing, goTabs, goRowSelect,
    goAlwaysShowEditor, goThumbTracking
};
using TGridOptions = EnumSet<TGridOption>;

enum class TGridDrawStateItem { gdSelected, gdFocused, gdFixed };
using TGridDrawState = EnumSet<TGridDrawStateItem>;

enum class TGridState { gsNormal, gsSelecting, gsRowSizing, gsColSizing, gsRowMoving, gsColMoving };

enum class TEditStyle { esSimple, esEllipsis, esPickList };

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// What a scroll bar asks for, in the library's order.
enum class TScrollCode {
    scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll
};

struct TGridCoord {
    int X = -1;
    int Y = -1;
    friend bool operator==(const TGridCoord&, const TGridCoord&) = default;
};

class TCustomGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TCustomGrid& sender)>;
    using TDrawCellEvent =
        std::function<void(TCustomGrid& sender, TCanvas& canvas, int col, int row, const QRect& rect,
                           TGridDrawState state)>;
    using TMovedEvent = std::function<void(TCustomGrid& sender, int fromIndex, int toIndex)>;
    using TSelectCellEvent = std::function<void(TCustomGrid& sender, int col, int row, bool& canSelect)>;
    using TMouseEvent = std::function<void(TCustomGrid& sender, Qt::MouseButton button,
                                           Qt::KeyboardModifiers shift, int x, int y)>;
    using TMouseMoveEvent =
        std::function<void(TCustomGrid& sender, Qt::KeyboardModifiers shift, int x, int y)>;
    using TKeyEvent = std::function<void(TCustomGrid& sender, int& key, Qt::KeyboardModifiers shift)>;

    explicit TCustomGrid(QWidget* parent = nullptr);
    ~TCustomGrid() override;

    // --- Dimensions ---
    int ColCount() const { return int(colWidths_.size()); }
    void SetColCount(int value);
    int RowCount() const { return int(rowHeights_.size()); }
    void SetRowCount(int value);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int value);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int value);
    int DefaultColWidth() const { return defaultColWidth_; }
    void SetDefaultColWidth(int value);
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int value);
    // A negative width hides the column: it takes no room and no line.
    int ColWidths(int col) const { return colWidths_.at(col); }
    void SetColWidths(int col, int width);
    int RowHeights(int row) const { return rowHeights_.at(row); }
    void SetRowHeights(int row, int height);
    int GridLineWidth() const { return gridLineWidth_; }
    void SetGridLineWidth(int value);
    // Whether Tab stops at a column (all do unless switched off).
    bool TabStops(int col) const { return tabStops_.at(col); }
    void SetTabStops(int col, bool value) { tabStops_.at(col) = value; }

    // --- Position ---
    int Col() const { return col_; }
    void SetCol(int value);
    int Row() const { return row_; }
    void SetRow(int value);
    int TopRow() const { return topRow_; }
    void SetTopRow(int value);
    int LeftCol() const { return leftCol_; }
    void SetLeftCol(int value);
    // Scrollable columns and rows wholly inside the client area.
    int VisibleColCount() const;
    int VisibleRowCount() const;

    TGridOptions Options() const { return options_; }
    void SetOptions(TGridOptions value);
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle value);
    const QColor& Color() const { return color_; }
    void SetColor(const QColor& value);
    const QColor& FixedColor() const { return fixedColor_; }
    void SetFixedColor(const QColor& value);
    bool DefaultDrawing() const { return defaultDrawing_; }
    void SetDefaultDrawing(bool value) { defaultDrawing_ = value; }
    TGridState GridState() const { return gridState_; }

    // --- Geometry (viewport coordinates) ---
    // The cell without its grid lines; empty when the cell is scrolled away.
    QRect CellRect(int col, int row) const;
    // The cell under a point; -1 for a coordinate outside every cell.
    TGridCoord MouseCoord(int x, int y) const;

    // --- In-place editor ---
    bool EditorMode() const { return editorMode_; }
    void SetEditorMode(bool value);
    TInplaceEdit* InplaceEditor() const { return inplaceEdit_; }
    void ShowEditor();
    void HideEditor();
    // Reloads the editor's text from GetEditText.
    void InvalidateEditor();

    // Painting waits until the outermost update ends, then repaints once.
    void BeginUpdate();
    void EndUpdate();
    int UpdateLock() const { return updateLock_; }

    void InvalidateCell(int col, int row);
    void InvalidateRow(int row);
    void InvalidateCol(int col);
    void InvalidateGrid();

    TDrawCellEvent OnDrawCell;
    TMovedEvent OnColumnMoved;
    TSelectCellEvent OnSelectCell;
    TNotifyEvent OnTopLeftChanged;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TKeyEvent OnKeyDown;

protected:
    // --- Painting ---
    virtual void Paint(TCanvas& canvas, const QRect& area);
    // Fills the client area before the cells are painted; the base fills it
    // with Color, a descendant may lay a picture there instead.
    virtual void PaintBackground(TCanvas& canvas);
    // Paints one cell; the base fills it and fires OnDrawCell.
    virtual void DrawCell(TCanvas& canvas, int col, int row, const QRect& rect, TGridDrawState state);

    // --- Hooks of the library's grid ---
    virtual bool SelectCell(int col, int row);
    virtual void ColumnMoved(int fromIndex, int toIndex);
    // Whether a column drag may start at this column, and where it may end.
    virtual bool BeginColumnDrag(int& origin, int& destination, QPoint point);
    virtual bool CheckColumnDrag(int& origin, int& destination, QPoint point);
    virtual bool EndColumnDrag(int& origin, int& destination, QPoint point);
    virtual void ColWidthsChanged();
    virtual void RowHeightsChanged();
    virtual void TopLeftChanged();
    // After Col or Row changed (the old cell is given).
    virtual void CurrentChanged(int oldCol, int oldRow);
    virtual void DblClick();
    virtual bool DoMouseWheel(int delta, Qt::KeyboardModifiers shift);

    // Fires OnKeyDown, then GridKeyDown unless the handler took the key.
    virtual void KeyDown(int& key, Qt::KeyboardModifiers shift);
    // The grid's own key handling: movement between cells, F2, Enter, Escape.
    void GridKeyDown(int& key, Qt::KeyboardModifiers shift);
    // A printable character typed on the grid (not in the editor).
    virtual void KeyPress(const QString& text);
    virtual void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    virtual void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y);
    virtual void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    virtual void VertScroll(TScrollCode code, int pos);
    virtual void HorzScroll(TScrollCode code, int pos);
    // Sets the vertical scroll bar from the grid's state.
    virtual void UpdateVertScrollBar();
    void UpdateScrollBars();
    // The client area changed size.
    virtual void SizeChanged();
    // ColCount or RowCount changed; the counts before the change are given.
    virtual void CountsChanged(int oldColCount, int oldRowCount) { (void)oldColCount, (void)oldRowCount; }

    // --- Editor hooks ---
    virtual bool CanEditShow();
    // Asked before the editor changes its text; false keeps it unchanged.
    virtual bool CanEditModify() { return true; }
    virtual QString GetEditText(int col, int row);
    virtual void SetEditText(int col, int row, const QString& value);
    virtual TEditStyle GetEditStyle(int col, int row);
    virtual QStringList GetPickList(int col, int row);
    virtual int GetEditLimit() { return 0; }
    virtual void EditButtonClick() {}
    virtual TInplaceEdit* CreateEditor();

    // Moves the current cell (no checks beyond SelectCell); show scrolls it into view.
    void FocusCell(int col, int row, bool show);
    // Scrolls so that the current cell is visible.
    void ClampInView();
    // Moves the current cell without asking SelectCell, for descendants that
    // derive it from something else (a dataset's active record).
    void MoveCurrent(int col, int row, bool show);
    int TopRowLimit() const;
    int LeftColLimit() const;
    // A step from col in direction (+1/-1) to the next shown scrollable column; -1 when none.
    int NextVisibleCol(int col, int direction) const;
    // Which line a press at (x, y) would grab for sizing: gsColSizing or
    // gsRowSizing with the column or row and the line's end, else gsNormal.
    TGridState CalcSizingState(int x, int y, int& index, int& edge) const;
    // Whether a press at (x, y) would start sizing a column or row.
    bool Sizing(int x, int y) const;
    // Which columns and rows may be sized by dragging their lines (not fixed ones).
    virtual bool SizingAllowed(bool column, int index) const;
    // Room for a grid line after a column or row.
    int ColLineWidth(int col) const;
    int RowLineWidth(int row) const;

    // Qt events.
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class TInplaceEdit;
    // Called by the editor for the keys it hands on.
    void EditorKey(QKeyEvent* event);
    void EditorChanged(const QString& text);
    void PlaceEditor();
    void ScrollAction(Qt::Orientation orientation, int action);
    int ColExtent(int col) const;
    int RowExtent(int row) const;
    int FixedWidth() const;
    int FixedHeight() const;
    void DrawLines(TCanvas& canvas, int col, int row, const QRect& rect);
    void DrawMoveMarker(TCanvas& canvas);
    void DrawSizingLine(TCanvas& canvas);

    std::vector<int> colWidths_;
    std::vector<int> rowHeights_;
    std::vector<bool> tabStops_;
    int updateLock_ = 0;
    int fixedCols_ = 1;
    int fixedRows_ = 1;
    int defaultColWidth_ = 64;
    int defaultRowHeight_ = 24;
    int gridLineWidth_ = 1;
    int col_ = 1;
    int row_ = 1;
    int topRow_ = 1;
    int leftCol_ = 1;
    TGridOptions options_{TGridOption::goFixedVertLine, TGridOption::goFixedHorzLine, TGridOption::goVertLine,
                          TGridOption::goHorzLine, TGridOption::goRangeSelect};
    TScrollStyle scrollBars_ = TScrollStyle::ssBoth;
    QColor color_{Qt::white};
    QColor fixedColor_{212, 208, 200};
    bool defaultDrawing_ = true;

    TGridState gridState_ = TGridState::gsNormal;
    // Sizing: the line being dragged and where it is now.
    int sizingIndex_ = -1;
    int sizingPos_ = 0;
    int sizingOffset_ = 0;
    // Moving: armed by a press on a fixed cell, started once the mouse travelled.
    bool moveArmed_ = false;
    QPoint movePress_;
    int moveIndex_ = -1;
    int movePos_ = -1;
    bool focusedAtPress_ = false;

    TInplaceEdit* inplaceEdit_ = nullptr;
    bool editorMode_ = false;

protected:
    // Set while the grid itself moves the scroll bars, so their signals are not requests.
    bool updatingBars_ = false;
};

} // namespace tavix::ui
