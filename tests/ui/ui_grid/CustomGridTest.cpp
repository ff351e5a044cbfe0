// The grid base on its own: cell geometry and hit testing, horizontal and
// vertical scrolling that keeps the current cell in view, hidden columns,
// row sizing, and the in-place editor over a descendant's cell texts.
#include "platform/ui/CustomGrid.h"
#include "platform/ui/InplaceEdit.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace tavix::ui::test {
namespace {

// A grid that keeps its cell texts in a map, as a string grid would.
class TextGrid : public TCustomGrid {
public:
    // Keyed by column, then row. Looking up a missing cell inserts an empty text, so unset cells
    // read as "".
    std::map<std::pair<int, int>, QString> cells;
    using TCustomGrid::CanEditShow;

protected:
    void DrawCell(TCanvas& canvas, int col, int row, const QRect& rect, TGridDrawState state) override
    {
        // The base class draws first; the text goes on top and would be covered if the order were
        // reversed.
        TCustomGrid::DrawCell(canvas, col, row, rect, state);
        canvas.TextRect(rect, rect.left() + 2, rect.top() + 2, cells[{col, row}]);
    }
    QString GetEditText(int col, int row) override { return cells[{col, row}]; }
    void SetEditText(int col, int row, const QString& value) override { cells[{col, row}] = value; }
};

class UiGridBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Twenty columns of 60 pixels need at least 1200 and fifty rows of 20 at least 1000,
        // against a widget of 300 by 200, so both directions have to scroll.
        grid.SetColCount(20);
        grid.SetRowCount(50);
        grid.SetDefaultColWidth(60);
        grid.SetDefaultRowHeight(20);
        grid.resize(300, 200);
        grid.show();
        // Key handling depends on the grid's window being active and the grid having the focus.
        QApplication::setActiveWindow(&grid);
        grid.setFocus();
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Keys go to whatever has the focus, as they would for a user: to the in-place editor
        // while it is open, otherwise to the grid.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &grid, key, modifiers);
    }
    void ExpectCurrentVisible()
    {
        QRect rect = grid.CellRect(grid.Col(), grid.Row());
        // A cell scrolled out of view has an empty rectangle. The checks after this one make sure
        // the cell is not cut off at the right or bottom edge.
        ASSERT_FALSE(rect.isEmpty());
        EXPECT_LE(rect.right(), grid.viewport()->width() - 1);
        EXPECT_LE(rect.bottom(), grid.viewport()->height() - 1);
    }

    TextGrid grid;
};

TEST_F(UiGridBase, CellRectAndMouseCoordAgree)
{
    // One column of a different width, so that positions cannot be right merely by multiplying a
    // common width.
    grid.SetColWidths(2, 35);
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 4; ++col) {
            QRect rect = grid.CellRect(col, row);
            ASSERT_FALSE(rect.isEmpty());
            // The last point lies one pixel outside the cell, on the grid line. A line belongs to
            // the cell on its left and above it.
            for (QPoint point : {rect.topLeft(), rect.bottomRight(), rect.center(), rect.bottomRight() + QPoint(1, 1)})
                EXPECT_EQ(grid.MouseCoord(point.x(), point.y()), (TGridCoord{col, row}))
                    << col << "," << row << " at " << point.x() << "," << point.y();
        }
    EXPECT_EQ(grid.CellRect(2, 1).width(), 35);
    // QRect::right() is the last pixel inside, hence the 1, followed by the width of the line
    // between the cells.
    EXPECT_EQ(grid.CellRect(3, 1).left(), grid.CellRect(2, 1).right() + 1 + grid.GridLineWidth());
    // A point outside the grid gives the default coordinate.
    EXPECT_EQ(grid.MouseCoord(-1, 5), TGridCoord{});
}

TEST_F(UiGridBase, KeysScrollTheCurrentCellIntoView)
{
    for (int i = 0; i < 10; ++i) {
        Key(Qt::Key_Right);
        ExpectCurrentVisible();
    }
    // The current cell starts in column 1, after the fixed column 0, so ten steps to the right end
    // in column 11.
    EXPECT_EQ(grid.Col(), 11);
    EXPECT_GT(grid.LeftCol(), 1);
    // The scroll bar counts in columns, not pixels: its value is the leftmost scrolling column.
    EXPECT_EQ(grid.horizontalScrollBar()->value(), grid.LeftCol());
    Key(Qt::Key_End);
    EXPECT_EQ(grid.Col(), 19);
    ExpectCurrentVisible();
    Key(Qt::Key_Home);
    EXPECT_EQ(grid.Col(), 1);
    EXPECT_EQ(grid.LeftCol(), 1);

    Key(Qt::Key_PageDown);
    ExpectCurrentVisible();
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid.Row(), 49);
    ExpectCurrentVisible();
    EXPECT_EQ(grid.verticalScrollBar()->value(), grid.TopRow());
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(grid.TopRow(), 1);
}

TEST_F(UiGridBase, ScrollBarsMoveTheView)
{
    grid.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(grid.LeftCol(), 2);
    grid.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(grid.LeftCol(), grid.horizontalScrollBar()->maximum());
    // At the farthest left column the last column is wholly visible.
    QRect last = grid.CellRect(19, 1);
    ASSERT_FALSE(last.isEmpty());
    EXPECT_LE(last.right(), grid.viewport()->width() - 1);
    grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // A page step moves by the number of visible rows, counted from top row 1, the first below the
    // fixed row.
    EXPECT_EQ(grid.TopRow(), 1 + grid.VisibleRowCount());
}

TEST_F(UiGridBase, HiddenColumnsAreSkipped)
{
    // A width of -1 hides a column.
    grid.SetColWidths(2, -1);
    grid.SetColWidths(3, -1);
    EXPECT_TRUE(grid.CellRect(2, 1).isEmpty());
    // Hidden columns take up no grid line either: column 4 starts one line width after column 1.
    EXPECT_EQ(grid.CellRect(4, 1).left(), grid.CellRect(1, 1).right() + 1 + grid.GridLineWidth());
    Key(Qt::Key_Right);
    EXPECT_EQ(grid.Col(), 4);
    Key(Qt::Key_Left);
    EXPECT_EQ(grid.Col(), 1);
}

TEST_F(UiGridBase, RowLinesDragInTheFixedColumn)
{
    TGridOptions options = grid.Options();
    grid.SetOptions(options.Include(TGridOption::goRowSizing));
    QRect row2 = grid.CellRect(0, 2);
    // One pixel below row 2 is its grid line, the place where a resize drag begins.
    QPoint line(row2.center().x(), row2.bottom() + 1);
    QTest::mousePress(grid.viewport(), Qt::LeftButton, Qt::NoModifier, line);
    QTest::mouseMove(grid.viewport(), line + QPoint(0, 12));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, Qt::NoModifier, line + QPoint(0, 12));
    // The drag of 12 pixels adds to the default height, 20 + 12 = 32, and the row below keeps its
    // own height.
    EXPECT_EQ(grid.RowHeights(2), 32);
    EXPECT_EQ(grid.RowHeights(3), 20);
}

TEST_F(UiGridBase, EditorWritesThroughSetEditText)
{
    grid.cells[{1, 1}] = "old";
    // Without editing allowed nothing opens.
    Key(Qt::Key_F2);
    Key(Qt::Key_Return);
    EXPECT_FALSE(grid.EditorMode());

    TGridOptions options = grid.Options();
    grid.SetOptions(options.Include(TGridOption::goEditing));
    Key(Qt::Key_F2);
    ASSERT_TRUE(grid.EditorMode());
    EXPECT_TRUE(QApplication::focusWidget() == grid.InplaceEditor());
    EXPECT_EQ(grid.InplaceEditor()->text(), "old");
    Key(Qt::Key_Return);
    EXPECT_FALSE(grid.EditorMode());
    // Typing on the grid opens the editor with the first character and replaces the old text,
    // giving "new" and not "oldnew".
    QTest::keyClicks(&grid, "new");
    EXPECT_TRUE(grid.EditorMode());
    // The editor is still open, so the text reaches the cell as it is typed and not only on
    // Return.
    EXPECT_EQ(grid.cells[std::pair(1, 1)], "new");
    // Down moves the current cell while the editor stays open; the editor then shows the text of
    // the new cell, which is empty.
    Key(Qt::Key_Down);
    EXPECT_EQ(grid.Row(), 2);
    EXPECT_EQ(grid.InplaceEditor()->text(), "");
    Key(Qt::Key_Escape);
    EXPECT_FALSE(grid.EditorMode());
}

} // namespace
} // namespace tavix::ui::test
