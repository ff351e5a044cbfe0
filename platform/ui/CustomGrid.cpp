// The grid base: layout of cells, scrolling, painting, sizing and moving by
// mouse, keyboard movement and the in-place editor's life cycle.
#include "platform/ui/CustomGrid.h"

#include "platform/ui/InplaceEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace tavix::ui {

namespace {

// How near a line the mouse must be to grab it for sizing.
constexpr int kSizingTolerance = 3;
// DrawLines uses this colour when the cell's column or row is fixed, and kLineColor for all other
// cells.
const QColor kFixedLineColor(Qt::black);
const QColor kLineColor(192, 192, 192);

// Actions without a case of their own, such as a slider move, become scPosition, so the scroll
// methods then go by the position the slider asks for.
TScrollCode CodeOf(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: return TScrollCode::scLineDown;
    case QAbstractSlider::SliderSingleStepSub: return TScrollCode::scLineUp;
    case QAbstractSlider::SliderPageStepAdd: return TScrollCode::scPageDown;
    case QAbstractSlider::SliderPageStepSub: return TScrollCode::scPageUp;
    case QAbstractSlider::SliderToMinimum: return TScrollCode::scTop;
    case QAbstractSlider::SliderToMaximum: return TScrollCode::scBottom;
    default: return TScrollCode::scPosition;
    }
}

} // namespace

TCustomGrid::TCustomGrid(QWidget* parent) : QAbstractScrollArea(parent)
{
    // The grid starts with five columns and five rows. colWidths_ and tabStops_ hold one entry per
    // column and must be resized, erased from and inserted into together, as SetColCount and
    // ColumnMoved do.
    colWidths_.assign(5, defaultColWidth_);
    rowHeights_.assign(5, defaultRowHeight_);
    tabStops_.assign(5, true);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events come only while a button is down, and MouseMove could not show
    // the sizing cursor over a line.
    viewport()->setMouseTracking(true);
    // Paint fills the whole viewport through PaintBackground, so Qt need not fill it first.
    viewport()->setAutoFillBackground(false);
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) {
        Qt::Orientation orientation = bar->orientation();
        // With tracking off the bar's value changes only when the thumb is released; SetOptions
        // turns tracking on along with goThumbTracking.
        bar->setTracking(false);
        connect(bar, &QAbstractSlider::actionTriggered, this,
                [this, orientation](int action) { ScrollAction(orientation, action); });
        // This signal arrives during a drag even with tracking off. VertScroll and HorzScroll drop
        // scTrack unless goThumbTracking is set.
        connect(bar, &QAbstractSlider::sliderMoved, this, [this, orientation](int pos) {
            if (updatingBars_)
                return;
            if (orientation == Qt::Vertical)
                VertScroll(TScrollCode::scTrack, pos);
            else
                HorzScroll(TScrollCode::scTrack, pos);
        });
    }
    // Virtual calls made from here reach this class's own versions, as a descendant is not yet
    // constructed.
    UpdateScrollBars();
}

TCustomGrid::~TCustomGrid() = default;

// --- Dimensions ---

void TCustomGrid::SetColCount(int value)
{
    // At least one column remains, which LeftColLimit relies on when it reads the last column
    // without a check.
    value = std::max(value, 1);
    if (value == ColCount())
        return;
    const int oldCount = ColCount();
    colWidths_.resize(value, defaultColWidth_);
    tabStops_.resize(value, true);
    // At least one column stays unfixed: with two fixed columns, a new count of 2 leaves one fixed
    // and a count of 1 leaves none.
    fixedCols_ = std::min(fixedCols_, value - 1);
    if (fixedCols_ < 0)
        fixedCols_ = 0;
    // The current column and the left column are both brought back into range before anything
    // below computes cell positions from them.
    int col = std::clamp(col_, fixedCols_, value - 1);
    leftCol_ = std::clamp(leftCol_, fixedCols_, std::max(value - 1, fixedCols_));
    // MoveCurrent is used instead of FocusCell because the old column may be gone, so SelectCell
    // must not be able to refuse the move. The old index may be out of range by now; CellRect
    // returns an empty rectangle for it and nothing is repainted there.
    if (col != col_)
        MoveCurrent(col, row_, false);
    if (editorMode_)
        PlaceEditor();
    UpdateScrollBars();
    viewport()->update();
    // Called last, when sizes, current cell and scroll position agree again. It gets the old
    // column count and the unchanged row count.
    CountsChanged(oldCount, RowCount());
}

void TCustomGrid::SetRowCount(int value)
{
    // At least one row remains, as TopRowLimit reads the last row's height without a check.
    value = std::max(value, 1);
    if (value == RowCount())
        return;
    const int oldCount = RowCount();
    rowHeights_.resize(value, defaultRowHeight_);
    // One row always stays unfixed, so the current cell has somewhere to be.
    fixedRows_ = std::min(fixedRows_, value - 1);
    if (fixedRows_ < 0)
        fixedRows_ = 0;
    int row = std::clamp(row_, fixedRows_, value - 1);
    topRow_ = std::clamp(topRow_, fixedRows_, std::max(value - 1, fixedRows_));
    // As with columns, a move forced by lost rows skips SelectCell, and the old row may already
    // lie outside the grid.
    if (row != row_)
        MoveCurrent(col_, row, false);
    if (editorMode_)
        PlaceEditor();
    UpdateScrollBars();
    viewport()->update();
    // Here the column count is the unchanged one and the row count is the one from before the
    // change.
    CountsChanged(ColCount(), oldCount);
}

void TCustomGrid::SetFixedCols(int value)
{
    value = std::clamp(value, 0, ColCount() - 1);
    if (value == fixedCols_)
        return;
    fixedCols_ = value;
    // The first scrolling column may not lie among the fixed ones. A lower fixed count leaves
    // leftCol_ as it is.
    leftCol_ = std::max(leftCol_, fixedCols_);
    // A current cell that has just become fixed moves to the first unfixed column without asking
    // SelectCell.
    if (col_ < fixedCols_)
        MoveCurrent(fixedCols_, row_, false);
    UpdateScrollBars();
    viewport()->update();
}

void TCustomGrid::SetFixedRows(int value)
{
    value = std::clamp(value, 0, RowCount() - 1);
    if (value == fixedRows_)
        return;
    fixedRows_ = value;
    topRow_ = std::max(topRow_, fixedRows_);
    if (row_ < fixedRows_)
        MoveCurrent(col_, fixedRows_, false);
    UpdateScrollBars();
    viewport()->update();
}

void TCustomGrid::SetDefaultColWidth(int value)
{
    // Widths set one by one are overwritten too, and columns added later take this width in
    // SetColCount.
    defaultColWidth_ = value;
    std::fill(colWidths_.begin(), colWidths_.end(), value);
    ColWidthsChanged();
}

void TCustomGrid::SetDefaultRowHeight(int value)
{
    defaultRowHeight_ = value;
    std::fill(rowHeights_.begin(), rowHeights_.end(), value);
    RowHeightsChanged();
}

void TCustomGrid::SetColWidths(int col, int width)
{
    // The checked access throws for a column that does not exist, so the plain index below is
    // within range.
    if (colWidths_.at(col) == width)
        return;
    colWidths_[col] = width;
    ColWidthsChanged();
}

void TCustomGrid::SetRowHeights(int row, int height)
{
    if (rowHeights_.at(row) == height)
        return;
    rowHeights_[row] = height;
    RowHeightsChanged();
}

void TCustomGrid::SetGridLineWidth(int value)
{
    // A negative width is stored as 0, which keeps ColExtent and RowExtent from shrinking a cell
    // by its line.
    gridLineWidth_ = std::max(value, 0);
    UpdateScrollBars();
    viewport()->update();
}

// Runs after widths change, whether by SetColWidths, SetDefaultColWidth or the end of a sizing
// drag. An open editor has to be placed again because its cell may have moved or changed size.
void TCustomGrid::ColWidthsChanged()
{
    UpdateScrollBars();
    if (editorMode_)
        PlaceEditor();
    viewport()->update();
}

void TCustomGrid::RowHeightsChanged()
{
    UpdateScrollBars();
    if (editorMode_)
        PlaceEditor();
    viewport()->update();
}

void TCustomGrid::SetOptions(TGridOptions value)
{
    if (value == options_)
        return;
    options_ = value;
    bool tracking = value.Contains(TGridOption::goThumbTracking);
    verticalScrollBar()->setTracking(tracking);
    horizontalScrollBar()->setTracking(tracking);
    // Row selection and in-place editing exclude each other, so an open editor closes when either
    // option rules it out. With goAlwaysShowEditor it opens at once; otherwise it stays as it was.
    if (value.Contains(TGridOption::goRowSelect) || !value.Contains(TGridOption::goEditing))
        HideEditor();
    else if (value.Contains(TGridOption::goAlwaysShowEditor))
        ShowEditor();
    UpdateScrollBars();
    viewport()->update();
}

void TCustomGrid::SetScrollBars(TScrollStyle value)
{
    scrollBars_ = value;
    UpdateScrollBars();
}

void TCustomGrid::SetColor(const QColor& value)
{
    color_ = value;
    viewport()->update();
}

void TCustomGrid::SetFixedColor(const QColor& value)
{
    fixedColor_ = value;
    viewport()->update();
}

// --- Geometry ---

int TCustomGrid::ColLineWidth(int col) const
{
    bool line = col < fixedCols_ ? options_.Contains(TGridOption::goFixedVertLine)
                                 : options_.Contains(TGridOption::goVertLine);
    return line ? gridLineWidth_ : 0;
}

int TCustomGrid::RowLineWidth(int row) const
{
    bool line = row < fixedRows_ ? options_.Contains(TGridOption::goFixedHorzLine)
                                 : options_.Contains(TGridOption::goHorzLine);
    return line ? gridLineWidth_ : 0;
}

// The space a column takes including its line. A negative width marks a hidden column, which takes
// nothing, not even a line: with a line of 1, a width of 64 gives 65, 0 gives 1 and -1 gives 0.
int TCustomGrid::ColExtent(int col) const
{
    int width = colWidths_[col];
    return width < 0 ? 0 : width + ColLineWidth(col);
}

// The same rule for rows: a negative height hides the row together with its line.
int TCustomGrid::RowExtent(int row) const
{
    int height = rowHeights_[row];
    return height < 0 ? 0 : height + RowLineWidth(row);
}

int TCustomGrid::FixedWidth() const
{
    int width = 0;
    for (int c = 0; c < fixedCols_; ++c)
        width += ColExtent(c);
    return width;
}

int TCustomGrid::FixedHeight() const
{
    int height = 0;
    for (int r = 0; r < fixedRows_; ++r)
        height += RowExtent(r);
    return height;
}

// The cell's area without its grid lines, in viewport coordinates. It is empty for a cell that is
// out of range, hidden, scrolled out or past the client area, and callers use that as their
// visibility test. A cell cut off by the edge still gets its full size.
QRect TCustomGrid::CellRect(int col, int row) const
{
    if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount())
        return {};
    if (colWidths_[col] < 0 || rowHeights_[row] < 0)
        return {};
    if ((col >= fixedCols_ && col < leftCol_) || (row >= fixedRows_ && row < topRow_))
        return {};
    int x = 0;
    if (col < fixedCols_) {
        for (int c = 0; c < col; ++c)
            x += ColExtent(c);
    } else {
        // Scrolling columns start right after the fixed ones, with leftCol_ first. With a fixed
        // extent of 12, leftCol_ 3 and extents of 65, column 4 starts at 12 + 65 = 77. The loop
        // stops at the viewport's edge, so its cost depends on what is visible and not on the
        // column count.
        x = FixedWidth();
        for (int c = leftCol_; c < col && x < viewport()->width(); ++c)
            x += ColExtent(c);
    }
    int y = 0;
    if (row < fixedRows_) {
        for (int r = 0; r < row; ++r)
            y += RowExtent(r);
    } else {
        y = FixedHeight();
        for (int r = topRow_; r < row && y < viewport()->height(); ++r)
            y += RowExtent(r);
    }
    if (x >= viewport()->width() || y >= viewport()->height())
        return {};
    return QRect(x, y, colWidths_[col], rowHeights_[row]);
}

// Finds the cell under a point from the same extents CellRect uses. A point on a grid line belongs
// to the cell before the line, since the extent includes it.
TGridCoord TCustomGrid::MouseCoord(int x, int y) const
{
    TGridCoord cell;
    if (x < 0 || y < 0)
        return cell;
    // Walks the fixed cells and then those from the first visible one, adding up right or bottom
    // edges. With one fixed extent of 12, first 3 and extents of 65, position 80 passes the edges
    // 12 and 77 and falls below 142, which gives 4. Hidden cells add nothing and so are never hit.
    auto find = [](int pos, int fixed, int first, int count, auto extent) {
        int edge = 0;
        for (int i = 0; i < fixed; ++i) {
            edge += extent(i);
            if (pos < edge)
                return i;
        }
        for (int i = first; i < count; ++i) {
            edge += extent(i);
            if (pos < edge)
                return i;
        }
        return -1;
    };
    cell.X = find(x, fixedCols_, leftCol_, ColCount(), [this](int c) { return ColExtent(c); });
    cell.Y = find(y, fixedRows_, topRow_, RowCount(), [this](int r) { return RowExtent(r); });
    // A point beyond the last column or row hits no cell at all, even if the other coordinate
    // matches one.
    if (cell.X < 0 || cell.Y < 0)
        return {};
    return cell;
}

// Counts the columns that fit wholly from leftCol_ on: a room of 200 with extents of 65 gives 3.
// Hidden columns are counted, as they take no room. The result is 0 when even the first one does
// not fit, so callers using it as a page size raise it to 1.
int TCustomGrid::VisibleColCount() const
{
    int room = viewport()->width() - FixedWidth();
    int count = 0;
    for (int c = leftCol_; c < ColCount(); ++c) {
        room -= ColExtent(c);
        if (room < 0)
            break;
        ++count;
    }
    return count;
}

int TCustomGrid::VisibleRowCount() const
{
    int room = viewport()->height() - FixedHeight();
    int count = 0;
    for (int r = topRow_; r < RowCount(); ++r) {
        room -= RowExtent(r);
        if (room < 0)
            break;
        ++count;
    }
    return count;
}

int TCustomGrid::TopRowLimit() const
{
    // The highest top row that still fills the client area.
    int room = viewport()->height() - FixedHeight();
    // Starts at the last row and steps back while the row before still fits. With room for 100,
    // extents of 21 and rows 0 to 49, rows 49 to 46 use 84 and a fifth would need 105, so the
    // limit is 46. The last row is taken even if it is taller than the room.
    int row = RowCount() - 1;
    room -= RowExtent(row);
    while (row - 1 >= fixedRows_ && room - RowExtent(row - 1) >= 0) {
        --row;
        room -= RowExtent(row);
    }
    return std::max(row, fixedRows_);
}

// The same walk for columns: the highest left column that still fills the client area.
int TCustomGrid::LeftColLimit() const
{
    int room = viewport()->width() - FixedWidth();
    int col = ColCount() - 1;
    room -= ColExtent(col);
    while (col - 1 >= fixedCols_ && room - ColExtent(col - 1) >= 0) {
        --col;
        room -= ColExtent(col);
    }
    return std::max(col, fixedCols_);
}

// The search starts next to col, so callers may pass an index just outside the range: fixedCols_ -
// 1 with 1 finds the first visible column, ColCount() with -1 the last. It returns -1 when there
// is none. The direction must not be 0, or the loop could not advance.
int TCustomGrid::NextVisibleCol(int col, int direction) const
{
    for (int c = col + direction; c >= fixedCols_ && c < ColCount(); c += direction)
        if (colWidths_[c] >= 0)
            return c;
    return -1;
}

bool TCustomGrid::SizingAllowed(bool column, int index) const
{
    return column ? index >= fixedCols_ : index >= fixedRows_;
}

// Tells whether a press at this point would grab a line. index and edge are written only when the
// result is a sizing state; edge is then the position just past the grabbed line. Without fixed
// rows the band for column sizing is empty, and likewise for row sizing without fixed columns.
TGridState TCustomGrid::CalcSizingState(int x, int y, int& index, int& edge) const
{
    // A column line within the fixed rows, or a row line within the fixed columns.
    if (options_.Contains(TGridOption::goColSizing) && y >= 0 && y < FixedHeight()) {
        int end = 0;
        for (int c = 0; c < ColCount() && end <= viewport()->width(); ++c) {
            // Columns scrolled out are not on screen, so the walk jumps from the last fixed column
            // to leftCol_.
            if (c >= fixedCols_ && c < leftCol_)
                c = leftCol_;
            if (c >= ColCount())
                break;
            end += ColExtent(c);
            // The line's last pixel is end - 1. With an end of 77, positions 73 to 79 grab the
            // line. Where the zones of narrow columns overlap, the first column from the left
            // wins. Hidden columns are passed over.
            if (colWidths_[c] >= 0 && std::abs(x - (end - 1)) <= kSizingTolerance && SizingAllowed(true, c)) {
                index = c;
                edge = end;
                return TGridState::gsColSizing;
            }
        }
    }
    if (options_.Contains(TGridOption::goRowSizing) && x >= 0 && x < FixedWidth()) {
        int end = 0;
        for (int r = 0; r < RowCount() && end <= viewport()->height(); ++r) {
            if (r >= fixedRows_ && r < topRow_)
                r = topRow_;
            if (r >= RowCount())
                break;
            end += RowExtent(r);
            if (rowHeights_[r] >= 0 && std::abs(y - (end - 1)) <= kSizingTolerance && SizingAllowed(false, r)) {
                index = r;
                edge = end;
                return TGridState::gsRowSizing;
            }
        }
    }
    return TGridState::gsNormal;
}

bool TCustomGrid::Sizing(int x, int y) const
{
    int index = -1;
    int edge = 0;
    return CalcSizingState(x, y, index, edge) != TGridState::gsNormal;
}

void TCustomGrid::BeginUpdate()
{
    // Calls nest, and only the outermost one turns painting off.
    if (updateLock_++ == 0)
        viewport()->setUpdatesEnabled(false);
}

void TCustomGrid::EndUpdate()
{
    // An EndUpdate without its BeginUpdate does nothing, so the lock never goes below 0. The whole
    // viewport is repainted because updates asked for during the lock were dropped.
    if (updateLock_ > 0 && --updateLock_ == 0) {
        viewport()->setUpdatesEnabled(true);
        viewport()->update();
    }
}

// --- Position ---

void TCustomGrid::SetCol(int value)
{
    // Goes through FocusCell, so the value is clamped to the unfixed columns and SelectCell may
    // refuse it.
    if (value != col_)
        FocusCell(value, row_, true);
}

void TCustomGrid::SetRow(int value)
{
    if (value != row_)
        FocusCell(col_, value, true);
}

// The checked way to move the current cell, used by mouse, keys and SetCol or SetRow: it clamps to
// unfixed cells and asks SelectCell first. MoveCurrent does the move itself without asking.
void TCustomGrid::FocusCell(int col, int row, bool show)
{
    col = std::clamp(col, fixedCols_, ColCount() - 1);
    row = std::clamp(row, fixedRows_, RowCount() - 1);
    // Staying on the same cell asks no one and reports no change; it only scrolls the cell back
    // into view.
    if (col == col_ && row == row_) {
        if (show)
            ClampInView();
        return;
    }
    if (!SelectCell(col, row))
        return;
    MoveCurrent(col, row, show);
}

void TCustomGrid::MoveCurrent(int col, int row, bool show)
{
    int oldCol = col_;
    int oldRow = row_;
    if (oldCol == col && oldRow == row) {
        if (show)
            ClampInView();
        return;
    }
    // The editor closes while col_ and row_ still name the old cell, so HideEditor repaints the
    // right one and no typed text can reach the new cell.
    bool editing = editorMode_;
    if (editing)
        HideEditor();
    col_ = col;
    row_ = row;
    // Scrolling comes before the repaint requests below, because they compute cell positions from
    // topRow_ and leftCol_.
    if (show)
        ClampInView();
    if (options_.Contains(TGridOption::goRowSelect)) {
        InvalidateRow(oldRow);
        InvalidateRow(row);
    } else {
        InvalidateCell(oldCol, oldRow);
        InvalidateCell(col, row);
    }
    // The hook runs with the new position in place and the editor closed. The editor opens again
    // only afterwards, so it loads its text after whatever the hook has changed.
    CurrentChanged(oldCol, oldRow);
    if (editing || options_.Contains(TGridOption::goAlwaysShowEditor))
        ShowEditor();
}

void TCustomGrid::CurrentChanged(int, int) {}

// Scrolls by the least amount that shows the current cell whole. A cell before the first visible
// one becomes the first; one past the far edge moves the view on just until it fits.
void TCustomGrid::ClampInView()
{
    if (col_ >= fixedCols_) {
        if (col_ < leftCol_) {
            SetLeftCol(col_);
        } else {
            // Scroll right until the current column fits wholly (or is first).
            int left = leftCol_;
            // Tests whether the columns from first up to the current one fit together. With room
            // for 200, extents of 65 and column 5 current, starting at 2 needs 260 and starting at
            // 3 needs 195, so leftCol_ becomes 3.
            auto fits = [&](int first) {
                int room = viewport()->width() - FixedWidth();
                for (int c = first; c <= col_; ++c)
                    room -= ColExtent(c);
                return room >= 0;
            };
            // Stopping at col_ handles a column wider than the room: it becomes the first one and
            // is cut off.
            while (left < col_ && !fits(left))
                ++left;
            SetLeftCol(left);
        }
    }
    if (row_ >= fixedRows_) {
        if (row_ < topRow_) {
            SetTopRow(row_);
        } else {
            int top = topRow_;
            auto fits = [&](int first) {
                int room = viewport()->height() - FixedHeight();
                for (int r = first; r <= row_; ++r)
                    room -= RowExtent(r);
                return room >= 0;
            };
            while (top < row_ && !fits(top))
                ++top;
            SetTopRow(top);
        }
    }
}

void TCustomGrid::SetTopRow(int value)
{
    // The clamp allows any row up to the last, not just up to TopRowLimit. ClampInView needs this
    // for a row that does not fit; the scroll methods apply the limit themselves.
    value = std::clamp(value, fixedRows_, std::max(RowCount() - 1, fixedRows_));
    if (value == topRow_)
        return;
    topRow_ = value;
    UpdateScrollBars();
    if (editorMode_)
        PlaceEditor();
    viewport()->update();
    TopLeftChanged();
}

// Follows the same steps as SetTopRow. TopLeftChanged comes last and only after a real change.
void TCustomGrid::SetLeftCol(int value)
{
    value = std::clamp(value, fixedCols_, std::max(ColCount() - 1, fixedCols_));
    if (value == leftCol_)
        return;
    leftCol_ = value;
    UpdateScrollBars();
    if (editorMode_)
        PlaceEditor();
    viewport()->update();
    TopLeftChanged();
}

void TCustomGrid::TopLeftChanged()
{
    if (OnTopLeftChanged)
        OnTopLeftChanged(*this);
}

bool TCustomGrid::SelectCell(int col, int row)
{
    // Without a handler every cell can be selected; a handler refuses a cell by clearing the flag.
    bool canSelect = true;
    if (OnSelectCell)
        OnSelectCell(*this, col, row, canSelect);
    return canSelect;
}

// --- Scroll bars ---

void TCustomGrid::UpdateScrollBars()
{
    // While this is set, ScrollAction and the sliderMoved handler ignore the bar. With tracking
    // on, setSliderPosition triggers a slider action, which would otherwise come back here as a
    // scroll request.
    updatingBars_ = true;
    QScrollBar* bar = horizontalScrollBar();
    bool wantHorz = scrollBars_ == TScrollStyle::ssHorizontal || scrollBars_ == TScrollStyle::ssBoth;
    int limit = LeftColLimit();
    // The bar's value is the grid's left column itself, so no conversion is needed when scrolling.
    bar->setRange(fixedCols_, limit);
    bar->setPageStep(std::max(VisibleColCount(), 1));
    bar->setSingleStep(1);
    // Position and value are both set, so the thumb does not stay at a place the grid did not
    // accept.
    bar->setSliderPosition(leftCol_);
    bar->setValue(leftCol_);
    // The bar is shown only if there is something to scroll to. Switching it can resize the
    // viewport, which may lead through SizeChanged back into this method.
    setHorizontalScrollBarPolicy(wantHorz && limit > fixedCols_ ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    updatingBars_ = false;
    // The vertical bar has its own virtual method, so that a descendant such as the data grid can
    // give it another meaning and keep the horizontal one.
    UpdateVertScrollBar();
}

void TCustomGrid::UpdateVertScrollBar()
{
    updatingBars_ = true;
    QScrollBar* bar = verticalScrollBar();
    bool wantVert = scrollBars_ == TScrollStyle::ssVertical || scrollBars_ == TScrollStyle::ssBoth;
    int limit = TopRowLimit();
    bar->setRange(fixedRows_, limit);
    bar->setPageStep(std::max(VisibleRowCount(), 1));
    bar->setSingleStep(1);
    bar->setSliderPosition(topRow_);
    bar->setValue(topRow_);
    setVerticalScrollBarPolicy(wantVert && limit > fixedRows_ ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    updatingBars_ = false;
}

// Handles arrow, page and end actions as well as a released thumb, turning Qt's action into a
// scroll code for the matching direction.
void TCustomGrid::ScrollAction(Qt::Orientation orientation, int action)
{
    if (updatingBars_)
        return;
    QScrollBar* bar = orientation == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    TScrollCode code = CodeOf(action);
    // Our own handling sets the bar from the grid's state afterwards; the
    // position the slider proposes is only the request.
    int requested = bar->sliderPosition();
    if (orientation == Qt::Vertical)
        VertScroll(code, requested);
    else
        HorzScroll(code, requested);
}

void TCustomGrid::VertScroll(TScrollCode code, int pos)
{
    int page = std::max(VisibleRowCount(), 1);
    switch (code) {
    // Moves towards the start need no limit here, since SetTopRow stops at fixedRows_. Moves
    // towards the end are held to TopRowLimit so that no empty space opens below the last row.
    case TScrollCode::scLineUp: SetTopRow(topRow_ - 1); break;
    case TScrollCode::scLineDown: SetTopRow(std::min(topRow_ + 1, TopRowLimit())); break;
    case TScrollCode::scPageUp: SetTopRow(topRow_ - page); break;
    case TScrollCode::scPageDown: SetTopRow(std::min(topRow_ + page, TopRowLimit())); break;
    case TScrollCode::scTop: SetTopRow(fixedRows_); break;
    case TScrollCode::scBottom: SetTopRow(TopRowLimit()); break;
    case TScrollCode::scPosition: SetTopRow(std::min(pos, TopRowLimit())); break;
    // Without goThumbTracking the rows stay put during the drag, and the release arrives as
    // scPosition. Returning early leaves the thumb under the mouse instead of pulling it back to
    // topRow_.
    case TScrollCode::scTrack:
        if (!options_.Contains(TGridOption::goThumbTracking))
            return;
        SetTopRow(std::min(pos, TopRowLimit()));
        break;
    case TScrollCode::scEndScroll: break;
    }
    // Qt takes the slider position as the bar's value once actionTriggered returns, so the
    // position is set back to the row the grid really shows, also when the request was cut or
    // changed nothing.
    UpdateVertScrollBar();
}

// Works as VertScroll does, in columns. With leftCol_ 2, a page of 4 and a limit of 5, a page to
// the right stops at 5.
void TCustomGrid::HorzScroll(TScrollCode code, int pos)
{
    int page = std::max(VisibleColCount(), 1);
    switch (code) {
    case TScrollCode::scLineUp: SetLeftCol(leftCol_ - 1); break;
    case TScrollCode::scLineDown: SetLeftCol(std::min(leftCol_ + 1, LeftColLimit())); break;
    case TScrollCode::scPageUp: SetLeftCol(leftCol_ - page); break;
    case TScrollCode::scPageDown: SetLeftCol(std::min(leftCol_ + page, LeftColLimit())); break;
    case TScrollCode::scTop: SetLeftCol(fixedCols_); break;
    case TScrollCode::scBottom: SetLeftCol(LeftColLimit()); break;
    case TScrollCode::scPosition: SetLeftCol(std::min(pos, LeftColLimit())); break;
    case TScrollCode::scTrack:
        if (!options_.Contains(TGridOption::goThumbTracking))
            return;
        SetLeftCol(std::min(pos, LeftColLimit()));
        break;
    case TScrollCode::scEndScroll: break;
    }
    UpdateScrollBars();
}

void TCustomGrid::SizeChanged()
{
    // A larger viewport lowers the limits, and the view is pulled back to fill it. With rows of
    // 21, growing the room from 100 to 205 moves the limit of a 50-row grid from 46 to 41, so a
    // top row of 46 becomes 41.
    topRow_ = std::min(topRow_, TopRowLimit());
    leftCol_ = std::min(leftCol_, LeftColLimit());
    UpdateScrollBars();
    if (editorMode_)
        PlaceEditor();
}

// --- Painting ---

void TCustomGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    TCanvas canvas(painter);
    canvas.SetFont(font());
    Paint(canvas, event->rect());
}

void TCustomGrid::PaintBackground(TCanvas& canvas)
{
    canvas.Painter().fillRect(viewport()->rect(), color_);
}

// Collects the visible rows and columns first, then draws each cell that touches the area to be
// painted, and puts focus frames, the sizing line and the move marker on top at the end.
void TCustomGrid::Paint(TCanvas& canvas, const QRect& area)
{
    QPainter& painter = canvas.Painter();
    int width = viewport()->width();
    int height = viewport()->height();
    PaintBackground(canvas);
    // The focus counts as the grid's own while the in-place editor has it.
    bool focused = hasFocus() || (inplaceEdit_ && inplaceEdit_->hasFocus());
    bool rowSelect = options_.Contains(TGridOption::goRowSelect);
    std::vector<int> rows;
    std::vector<int> cols;
    int y = 0;
    for (int r = 0; r < RowCount() && y < height; ++r) {
        // After the fixed rows the walk goes on at the first scrolled row; the column loop below
        // does the same.
        if (r >= fixedRows_ && r < topRow_)
            r = topRow_;
        if (r >= RowCount())
            break;
        if (rowHeights_[r] >= 0)
            rows.push_back(r);
        y += RowExtent(r);
    }
    int x = 0;
    for (int c = 0; c < ColCount() && x < width; ++c) {
        if (c >= fixedCols_ && c < leftCol_)
            c = leftCol_;
        if (c >= ColCount())
            break;
        if (colWidths_[c] >= 0)
            cols.push_back(c);
        x += ColExtent(c);
    }
    for (int r : rows) {
        for (int c : cols) {
            QRect rect = CellRect(c, r);
            // The rectangle is widened by the line width, so a cell is also redrawn when only its
            // grid line lies in the area.
            if (rect.isEmpty() || !rect.adjusted(0, 0, gridLineWidth_, gridLineWidth_).intersects(area))
                continue;
            TGridDrawState state;
            bool fixed = c < fixedCols_ || r < fixedRows_;
            if (fixed) {
                // Fixed cells are never selected or focused. With row selection every unfixed cell
                // of the current row is selected, but only the current cell is focused.
                state.Include(TGridDrawStateItem::gdFixed);
            } else if (r == row_ && (c == col_ || rowSelect)) {
                state.Include(TGridDrawStateItem::gdSelected);
                if (focused && c == col_)
                    state.Include(TGridDrawStateItem::gdFocused);
            }
            // Font and colours are set anew for each cell because DrawCell may leave others
            // behind.
            canvas.SetFont(font());
            canvas.SetFontColor(palette().color(QPalette::WindowText));
            canvas.SetBrushColor(fixed ? fixedColor_ : color_);
            canvas.SetBrushClear(false);
            // The clip keeps DrawCell inside its cell. It is removed again before the lines are
            // drawn, since those lie outside the rectangle.
            painter.save();
            painter.setClipRect(rect);
            DrawCell(canvas, c, r, rect, state);
            painter.restore();
            // The raised edge is drawn only when fixed cells have lines in both directions.
            if (defaultDrawing_ && fixed && options_.Contains(TGridOption::goFixedVertLine) &&
                options_.Contains(TGridOption::goFixedHorzLine))
                canvas.DrawEdge(rect, false);
            // In row selection the frame goes around the whole row below instead, and an open
            // editor shows the focus itself.
            if (defaultDrawing_ && state.Contains(TGridDrawStateItem::gdFocused) && !rowSelect && !editorMode_)
                canvas.DrawFocusRect(rect);
            DrawLines(canvas, c, r, rect);
        }
    }
    if (defaultDrawing_ && rowSelect && focused && row_ >= fixedRows_ && !cols.empty()) {
        QRect first = CellRect(std::max(cols.front(), fixedCols_), row_);
        QRect last = CellRect(cols.back(), row_);
        if (!first.isEmpty() && !last.isEmpty())
            canvas.DrawFocusRect(first.united(last));
    }
    if (gridState_ == TGridState::gsColSizing || gridState_ == TGridState::gsRowSizing)
        DrawSizingLine(canvas);
    if (gridState_ == TGridState::gsColMoving)
        DrawMoveMarker(canvas);
}

void TCustomGrid::DrawLines(TCanvas& canvas, int col, int row, const QRect& rect)
{
    QPainter& painter = canvas.Painter();
    int vertical = ColLineWidth(col);
    int horizontal = RowLineWidth(row);
    bool fixed = col < fixedCols_ || row < fixedRows_;
    QColor lineColor = fixed ? kFixedLineColor : kLineColor;
    // The line starts one pixel past the cell, in the space ColExtent reserves for it. Both lines
    // are lengthened by the other's width, so the corner between four cells is filled.
    if (vertical > 0)
        painter.fillRect(QRect(rect.right() + 1, rect.top(), vertical, rect.height() + horizontal), lineColor);
    if (horizontal > 0)
        painter.fillRect(QRect(rect.left(), rect.bottom() + 1, rect.width() + vertical, horizontal), lineColor);
}

void TCustomGrid::DrawCell(TCanvas& canvas, int col, int row, const QRect& rect, TGridDrawState state)
{
    // The base draws only the background, in the brush colour Paint has set; the content comes
    // from OnDrawCell or an override.
    canvas.FillRect(rect);
    if (OnDrawCell)
        OnDrawCell(*this, canvas, col, row, rect, state);
}

void TCustomGrid::DrawSizingLine(TCanvas& canvas)
{
    QPainter& painter = canvas.Painter();
    // sizingPos_ is the position just past the line, so the line itself is drawn one pixel before
    // it.
    if (gridState_ == TGridState::gsColSizing)
        painter.fillRect(QRect(sizingPos_ - 1, 0, 1, viewport()->height()), Qt::black);
    else
        painter.fillRect(QRect(0, sizingPos_ - 1, viewport()->width(), 1), Qt::black);
}

void TCustomGrid::DrawMoveMarker(TCanvas& canvas)
{
    // Row 0 serves only to find the horizontal position. The marker is three pixels wide around
    // the column's edge and as high as the fixed rows.
    QRect target = CellRect(movePos_, 0);
    if (target.isEmpty())
        return;
    // The dragged column lands before the target when moving left, after it when moving right.
    int x = movePos_ > moveIndex_ ? target.right() + 1 : target.left() - 1;
    canvas.Painter().fillRect(QRect(x - 1, 0, 3, FixedHeight()), Qt::black);
}

void TCustomGrid::InvalidateCell(int col, int row)
{
    QRect rect = CellRect(col, row);
    if (!rect.isEmpty())
        viewport()->update(rect.adjusted(-1, -1, gridLineWidth_ + 1, gridLineWidth_ + 1));
}

void TCustomGrid::InvalidateRow(int row)
{
    QRect first = CellRect(0, row);
    // Column 0 may be hidden or scrolled out, so the first visible column that gives a rectangle
    // supplies the row's position. The row test saves the search for a row that no longer exists.
    if (first.isEmpty() && row < RowCount()) {
        for (int c = leftCol_; c < ColCount() && first.isEmpty(); ++c)
            first = CellRect(c, row);
    }
    if (!first.isEmpty())
        viewport()->update(QRect(0, first.top() - 1, viewport()->width(), first.height() + gridLineWidth_ + 2));
}

void TCustomGrid::InvalidateCol(int col)
{
    QRect first = CellRect(col, 0);
    if (!first.isEmpty())
        viewport()->update(QRect(first.left() - 1, 0, first.width() + gridLineWidth_ + 2, viewport()->height()));
}

void TCustomGrid::InvalidateGrid()
{
    viewport()->update();
}

// --- Mouse ---

void TCustomGrid::mousePressEvent(QMouseEvent* event)
{
    // Recorded before MouseDown can call setFocus, after which it would be true for every press.
    // MouseDown uses it to decide whether a click on the current cell opens the editor.
    focusedAtPress_ = hasFocus() || (inplaceEdit_ && inplaceEdit_->hasFocus());
    QPoint pos = event->position().toPoint();
    MouseDown(event->button(), event->modifiers(), pos.x(), pos.y());
}

void TCustomGrid::mouseMoveEvent(QMouseEvent* event)
{
    QPoint pos = event->position().toPoint();
    MouseMove(event->buttons(), event->modifiers(), pos.x(), pos.y());
}

void TCustomGrid::mouseReleaseEvent(QMouseEvent* event)
{
    QPoint pos = event->position().toPoint();
    MouseUp(event->button(), event->modifiers(), pos.x(), pos.y());
}

void TCustomGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a left double click goes to DblClick and not to MouseDown. With other
    // buttons it counts as an ordinary press, so quick clicks are not lost.
    if (event->button() == Qt::LeftButton)
        DblClick();
    else
        mousePressEvent(event);
}

void TCustomGrid::DblClick()
{
    if (OnDblClick)
        OnDblClick(*this);
}

void TCustomGrid::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    if (!hasFocus() && !(inplaceEdit_ && inplaceEdit_->hasFocus()))
        setFocus(Qt::MouseFocusReason);
    if (button == Qt::LeftButton) {
        int index = -1;
        int edge = 0;
        TGridState sizing = CalcSizingState(x, y, index, edge);
        // Grabbing a line takes precedence over selecting or dragging: the state changes here, so
        // the block below is skipped.
        if (sizing != TGridState::gsNormal) {
            HideEditor();
            gridState_ = sizing;
            sizingIndex_ = index;
            // Keeps the distance between pointer and line so that the line does not jump. A press
            // at 75 on an edge of 77 stores 2, and moving to 95 then puts the line at 97.
            sizingOffset_ = edge - (sizing == TGridState::gsColSizing ? x : y);
            sizingPos_ = edge;
            viewport()->update();
        }
        if (gridState_ == TGridState::gsNormal) {
            TGridCoord cell = MouseCoord(x, y);
            if (cell.X >= 0 && cell.Y < fixedRows_ && cell.X >= fixedCols_ &&
                options_.Contains(TGridOption::goColMoving)) {
                int origin = cell.X;
                int destination = cell.X;
                // The drag is only armed here; gridState_ stays gsNormal until MouseMove sees
                // enough movement, so a plain click on a header moves nothing. BeginColumnDrag may
                // refuse or change the two columns.
                if (BeginColumnDrag(origin, destination, QPoint(x, y))) {
                    moveArmed_ = true;
                    movePress_ = QPoint(x, y);
                    moveIndex_ = origin;
                    movePos_ = destination;
                }
            } else if (cell.X >= fixedCols_ && cell.Y >= fixedRows_) {
                // The first click on a cell selects it; a further click on it, with the focus
                // already in the grid, opens the editor.
                bool sameCell = cell.X == col_ && cell.Y == row_;
                if (sameCell && focusedAtPress_ && options_.Contains(TGridOption::goEditing) && !editorMode_)
                    ShowEditor();
                else
                    FocusCell(cell.X, cell.Y, true);
            }
        }
    }
    if (OnMouseDown)
        OnMouseDown(*this, button, shift, x, y);
}

void TCustomGrid::MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y)
{
    switch (gridState_) {
    case TGridState::gsColSizing:
    case TGridState::gsRowSizing: {
        // Only the drawn line follows the mouse. The size itself changes in MouseUp.
        int pos = (gridState_ == TGridState::gsColSizing ? x : y) + sizingOffset_;
        if (pos != sizingPos_) {
            sizingPos_ = pos;
            viewport()->update();
        }
        break;
    }
    case TGridState::gsColMoving: {
        // The lookup uses y 0 and a clamped x, so the drag goes on when the pointer leaves the
        // header row or the viewport.
        TGridCoord cell = MouseCoord(std::clamp(x, 0, viewport()->width() - 1), 0);
        int destination = cell.X >= fixedCols_ ? cell.X : movePos_;
        // Past the right edge each mouse move scrolls by one column and takes the target one
        // visible column further. Over the fixed columns the same happens to the left.
        if (x >= viewport()->width() && leftCol_ < LeftColLimit()) {
            SetLeftCol(leftCol_ + 1);
            destination = NextVisibleCol(movePos_, 1) >= 0 ? NextVisibleCol(movePos_, 1) : movePos_;
        } else if (x < FixedWidth() && leftCol_ > fixedCols_) {
            SetLeftCol(leftCol_ - 1);
            destination = leftCol_;
        }
        // CheckColumnDrag gets a copy, so moveIndex_ keeps the column that was picked up. A
        // refused target leaves the marker where it was.
        int origin = moveIndex_;
        if (destination != movePos_ && CheckColumnDrag(origin, destination, QPoint(x, y))) {
            movePos_ = destination;
            viewport()->update();
        }
        break;
    }
    default:
        // The move starts only after the platform's drag distance, which keeps a slightly shaky
        // click from moving a column.
        if (moveArmed_ && (buttons & Qt::LeftButton) &&
            (QPoint(x, y) - movePress_).manhattanLength() >= QApplication::startDragDistance()) {
            moveArmed_ = false;
            HideEditor();
            gridState_ = TGridState::gsColMoving;
            viewport()->update();
        } else if (!(buttons & Qt::LeftButton)) {
            // A move without the left button means the press is over, so a later movement must not
            // start a drag.
            moveArmed_ = false;
        }
        // The sizing cursor shows where a press would grab a line.
        int index = -1;
        int edge = 0;
        switch (CalcSizingState(x, y, index, edge)) {
        case TGridState::gsColSizing: viewport()->setCursor(Qt::SplitHCursor); break;
        case TGridState::gsRowSizing: viewport()->setCursor(Qt::SplitVCursor); break;
        default: viewport()->unsetCursor(); break;
        }
        break;
    }
    if (OnMouseMove)
        OnMouseMove(*this, shift, x, y);
}

void TCustomGrid::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    switch (gridState_) {
    case TGridState::gsColSizing: {
        // Row 0 gives the column's left edge. With a left of 12, a line of 1 and a sizing position
        // of 97, the width becomes 97 - 12 - 1 = 84. It is at least 1, so dragging past the left
        // edge cannot produce a negative width, which would hide the column.
        QRect cell = CellRect(sizingIndex_, 0);
        int left = cell.isEmpty() ? 0 : cell.left();
        // The sizing position is the end of the cell's line.
        int width = std::max(sizingPos_ - left - ColLineWidth(sizingIndex_), 1);
        // The state returns to normal before SetColWidths, so overrides of ColWidthsChanged find
        // no sizing in progress.
        gridState_ = TGridState::gsNormal;
        if (!cell.isEmpty())
            SetColWidths(sizingIndex_, width);
        viewport()->update();
        break;
    }
    case TGridState::gsRowSizing: {
        int top = 0;
        QRect cell;
        // Any visible column will do to find the row's top edge. If none gives a rectangle, the
        // height stays as it is.
        for (int c = 0; c < ColCount() && cell.isEmpty(); ++c)
            cell = CellRect(c, sizingIndex_);
        top = cell.isEmpty() ? 0 : cell.top();
        gridState_ = TGridState::gsNormal;
        if (!cell.isEmpty())
            SetRowHeights(sizingIndex_, std::max(sizingPos_ - top - RowLineWidth(sizingIndex_), 1));
        viewport()->update();
        break;
    }
    case TGridState::gsColMoving: {
        gridState_ = TGridState::gsNormal;
        int origin = moveIndex_;
        int destination = movePos_;
        // EndColumnDrag has the last word and may change the copies. Dropping a column on itself
        // does not call ColumnMoved.
        if (EndColumnDrag(origin, destination, QPoint(x, y)) && origin != destination)
            ColumnMoved(origin, destination);
        viewport()->update();
        break;
    }
    default:
        break;
    }
    // Also clears a press on a header that never became a drag.
    moveArmed_ = false;
    if (OnMouseUp)
        OnMouseUp(*this, button, shift, x, y);
}

bool TCustomGrid::BeginColumnDrag(int& origin, int&, QPoint)
{
    // Fixed columns cannot be dragged, and CheckColumnDrag and EndColumnDrag do not let a column
    // land among them.
    return origin >= fixedCols_;
}

bool TCustomGrid::CheckColumnDrag(int&, int& destination, QPoint)
{
    return destination >= fixedCols_ && destination < ColCount();
}

bool TCustomGrid::EndColumnDrag(int&, int& destination, QPoint)
{
    return destination >= fixedCols_ && destination < ColCount();
}

// toIndex is the column's place after the move. Taking A B C D from 1 to 3 gives A C D B, for
// widths and tab stops alike.
void TCustomGrid::ColumnMoved(int fromIndex, int toIndex)
{
    int width = colWidths_[fromIndex];
    colWidths_.erase(colWidths_.begin() + fromIndex);
    colWidths_.insert(colWidths_.begin() + toIndex, width);
    bool tabStop = tabStops_[fromIndex];
    tabStops_.erase(tabStops_.begin() + fromIndex);
    tabStops_.insert(tabStops_.begin() + toIndex, tabStop);
    // The current cell stays with its column. After a move from 1 to 3, current column 2 becomes
    // 1; after a move from 3 to 1, current column 1 becomes 2. The content under the cursor is the
    // same, so col_ is set directly and CurrentChanged is not called.
    if (col_ == fromIndex)
        col_ = toIndex;
    else if (fromIndex < col_ && toIndex >= col_)
        --col_;
    else if (fromIndex > col_ && toIndex <= col_)
        ++col_;
    if (OnColumnMoved)
        OnColumnMoved(*this, fromIndex, toIndex);
    UpdateScrollBars();
    viewport()->update();
}

void TCustomGrid::wheelEvent(QWheelEvent* event)
{
    int delta = event->angleDelta().y();
    // A purely horizontal wheel movement is left to the parent widget.
    if (delta == 0) {
        event->ignore();
        return;
    }
    if (!hasFocus() && !(inplaceEdit_ && inplaceEdit_->hasFocus()))
        setFocus(Qt::MouseFocusReason);
    // When the grid cannot move any further, the event is ignored and Qt offers it to the parent,
    // which can then scroll.
    if (DoMouseWheel(delta, event->modifiers()))
        event->accept();
    else
        event->ignore();
}

// The wheel moves the current row by one per event, whatever the size of delta, and the view
// follows only as needed. It returns false at the first and last row.
bool TCustomGrid::DoMouseWheel(int delta, Qt::KeyboardModifiers)
{
    int row = row_ + (delta < 0 ? 1 : -1);
    if (row < fixedRows_ || row >= RowCount())
        return false;
    FocusCell(col_, row, true);
    return true;
}

// --- Keyboard ---

void TCustomGrid::keyPressEvent(QKeyEvent* event)
{
    int key = event->key();
    // KeyDown sets key to 0 once it is handled, and then no text is passed on.
    KeyDown(key, event->modifiers());
    if (key == 0)
        return;
    QString text = event->text();
    // Ctrl and Alt combinations are commands and not text, so they never open the editor.
    if (!text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        KeyPress(text);
        if (editorMode_ && inplaceEdit_ && inplaceEdit_->isVisible()) {
            // The key that opened the editor is its first keystroke.
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), text);
            // The event is handled before sendEvent returns, so the copy can live on the stack.
            QApplication::sendEvent(inplaceEdit_, &copy);
        }
    }
}

void TCustomGrid::KeyPress(const QString&)
{
    // The editor opens with its text selected, so the key replaces it.
    if (options_.Contains(TGridOption::goEditing) && !editorMode_ && CanEditShow())
        ShowEditor();
}

void TCustomGrid::KeyDown(int& key, Qt::KeyboardModifiers shift)
{
    // The handler runs first and can swallow the key by setting it to 0, which skips the grid's
    // own handling.
    if (OnKeyDown)
        OnKeyDown(*this, key, shift);
    if (key != 0)
        GridKeyDown(key, shift);
}

// Works out a target cell and lets FocusCell clamp it, so a page past the end lands on the last
// row. key becomes 0 when the grid has used the key; leaving it unchanged tells the caller it was
// not handled.
void TCustomGrid::GridKeyDown(int& key, Qt::KeyboardModifiers shift)
{
    bool ctrl = shift & Qt::ControlModifier;
    int page = std::max(VisibleRowCount(), 1);
    int newCol = col_;
    int newRow = row_;
    switch (key) {
    // Ctrl+Up goes to the first visible row, not to the first row of the grid.
    case Qt::Key_Up: newRow = ctrl ? topRow_ : row_ - 1; break;
    case Qt::Key_Down: newRow = row_ + 1; break;
    case Qt::Key_PageUp: newRow = row_ - page; break;
    case Qt::Key_PageDown: newRow = row_ + page; break;
    case Qt::Key_Home: if (ctrl) newRow = fixedRows_; else newCol = NextVisibleCol(fixedCols_ - 1, 1); break;
    case Qt::Key_End: if (ctrl) newRow = RowCount() - 1; else newCol = NextVisibleCol(ColCount(), -1); break;
    case Qt::Key_Left: newCol = NextVisibleCol(col_, -1); break;
    case Qt::Key_Right: newCol = NextVisibleCol(col_, 1); break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!options_.Contains(TGridOption::goTabs))
            return;
        {
            // The next column with a tab stop, wrapping to the next or prior row.
            int direction = key == Qt::Key_Backtab || (shift & Qt::ShiftModifier) ? -1 : 1;
            int col = col_;
            int row = row_;
            newCol = -1;
            // The bound covers each column once plus the step that changes rows, so the search
            // ends even if no column has a tab stop.
            for (int steps = 0; steps < ColCount() + 1 && newCol < 0; ++steps) {
                int next = NextVisibleCol(col, direction);
                if (next < 0) {
                    // Tab on the last row and Shift+Tab on the first have no row to go to. newCol
                    // stays -1 and the key remains unhandled.
                    if ((direction > 0 && row >= RowCount() - 1) || (direction < 0 && row <= fixedRows_))
                        break;
                    row += direction;
                    // Places col just outside the range, so the next search finds the edge column.
                    // With columns 0 to 2 and none fixed, Tab from column 2 sets col to -1 and
                    // then reaches column 0 of the next row.
                    col = direction > 0 ? fixedCols_ - 1 : ColCount();
                    continue;
                }
                col = next;
                if (tabStops_[col])
                    newCol = col;
            }
            if (newCol < 0)
                return;
            newRow = row;
        }
        break;
    case Qt::Key_F2:
        if (options_.Contains(TGridOption::goEditing))
            SetEditorMode(true);
        key = 0;
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter switches the editor on and off, except when it is always shown. The key counts as
        // used even where editing is not allowed.
        if (!options_.Contains(TGridOption::goAlwaysShowEditor) && options_.Contains(TGridOption::goEditing))
            SetEditorMode(!editorMode_);
        key = 0;
        return;
    case Qt::Key_Escape:
        if (editorMode_) {
            // The cell's text is loaded into the editor again before it closes, which also
            // restores it when goAlwaysShowEditor keeps the editor open.
            InvalidateEditor();
            if (!options_.Contains(TGridOption::goAlwaysShowEditor))
                HideEditor();
        }
        key = 0;
        return;
    default:
        return;
    }
    // Without a visible column in that direction the current one is kept; the key still counts as
    // used.
    if (newCol < 0)
        newCol = col_;
    FocusCell(newCol, newRow, true);
    key = 0;
}

// Returning false makes Qt deliver Tab as an ordinary key press, which GridKeyDown then turns into
// a cell move.
bool TCustomGrid::focusNextPrevChild(bool next)
{
    // Tab moves between cells while the grid takes it.
    if (options_.Contains(TGridOption::goTabs))
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void TCustomGrid::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The focus frame depends on the focus, so the current cell is repainted on gaining it, as in
    // focusOutEvent on losing it. With row selection the frame spans the row.
    InvalidateCell(col_, row_);
    if (options_.Contains(TGridOption::goRowSelect))
        InvalidateRow(row_);
}

void TCustomGrid::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    InvalidateCell(col_, row_);
    if (options_.Contains(TGridOption::goRowSelect))
        InvalidateRow(row_);
}

void TCustomGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    SizeChanged();
}

// --- Editor ---

bool TCustomGrid::CanEditShow()
{
    // KeyPress and ShowEditor both ask this, so an override can keep the editor closed for
    // particular cells. Fixed cells cannot be edited.
    return options_.Contains(TGridOption::goEditing) && !options_.Contains(TGridOption::goRowSelect) &&
           col_ >= fixedCols_ && row_ >= fixedRows_;
}

QString TCustomGrid::GetEditText(int, int)
{
    return {};
}

void TCustomGrid::SetEditText(int, int, const QString&) {}

TEditStyle TCustomGrid::GetEditStyle(int, int)
{
    return TEditStyle::esSimple;
}

QStringList TCustomGrid::GetPickList(int, int)
{
    return {};
}

TInplaceEdit* TCustomGrid::CreateEditor()
{
    return new TInplaceEdit(*this);
}

void TCustomGrid::SetEditorMode(bool value)
{
    // This is only a request: ShowEditor may decline, and then editorMode_ stays false.
    if (value)
        ShowEditor();
    else
        HideEditor();
}

void TCustomGrid::ShowEditor()
{
    if (!CanEditShow())
        return;
    // Created at the first use and then kept; HideEditor only hides it.
    if (!inplaceEdit_)
        inplaceEdit_ = CreateEditor();
    // Set before InvalidateEditor, which does nothing outside editor mode.
    editorMode_ = true;
    TEditStyle style = GetEditStyle(col_, row_);
    inplaceEdit_->SetEditStyle(style, style == TEditStyle::esPickList ? GetPickList(col_, row_) : QStringList());
    // A limit of 0 or less means the cell sets none, and 32767 is used.
    inplaceEdit_->setMaxLength(GetEditLimit() > 0 ? GetEditLimit() : 32767);
    QPalette palette = inplaceEdit_->palette();
    palette.setColor(QPalette::Base, color_);
    inplaceEdit_->setPalette(palette);
    // The text is loaded and the editor placed before it is shown, so it never appears with the
    // previous cell's content or position.
    InvalidateEditor();
    PlaceEditor();
    inplaceEdit_->show();
    inplaceEdit_->setFocus(Qt::OtherFocusReason);
    inplaceEdit_->selectAll();
    InvalidateCell(col_, row_);
}

void TCustomGrid::HideEditor()
{
    if (!editorMode_)
        return;
    // Cleared first, so a nested call while the editor is being closed returns at the check above.
    editorMode_ = false;
    if (inplaceEdit_) {
        // Has to be asked before hide, which takes the focus away. The focus goes back to the grid
        // so that the keyboard keeps working there, but only if the editor had it.
        bool hadFocus = inplaceEdit_->hasFocus();
        inplaceEdit_->CloseUp(false);
        inplaceEdit_->hide();
        if (hadFocus)
            setFocus(Qt::OtherFocusReason);
    }
    InvalidateCell(col_, row_);
}

void TCustomGrid::InvalidateEditor()
{
    if (inplaceEdit_ && editorMode_)
        inplaceEdit_->SetTextQuietly(GetEditText(col_, row_));
}

void TCustomGrid::PlaceEditor()
{
    if (!inplaceEdit_)
        return;
    // The editor covers the current cell and follows it when columns, rows or the scroll position
    // change.
    QRect rect = CellRect(col_, row_);
    if (rect.isEmpty()) {
        // A cell scrolled out of view moves the editor far outside instead of hiding it, since
        // hiding would cost it the focus and end the typing.
        inplaceEdit_->move(-10000, -10000);
        return;
    }
    inplaceEdit_->Move(rect);
}

void TCustomGrid::EditorKey(QKeyEvent* event)
{
    int key = event->key();
    // Keys that the editor passes on take the same path as the grid's own, so OnKeyDown and
    // overrides of KeyDown see them too.
    KeyDown(key, event->modifiers());
}

void TCustomGrid::EditorChanged(const QString& text)
{
    // The text belongs to the current cell, which holds because MoveCurrent closes the editor
    // before it changes col_ and row_.
    SetEditText(col_, row_, text);
}

} // namespace tavix::ui
