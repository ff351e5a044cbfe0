// TStringGrid offscreen: cells and objects, fixed cells, the default text
// drawing and an owner-drawn cell, keyboard movement with OnSelectCell, and
// editing when the options allow it.
#include "platform/ui/InplaceEdit.h"
#include "platform/ui/StringGrid.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace tavix::ui;

namespace {

// Runs a real grid widget and judges it by its stored cells, its rendered pixels and its reaction
// to key presses. Setup gives each test a fresh, shown and focused grid whose texts spell their
// own column and row. Drawing tests grab the viewport and count dark pixels inside a cell's
// rectangle, after letting pending repaints run. Keyboard and editing tests send keys to whichever
// widget has the focus, so the same helper serves the grid and its in-place editor.
class PlatformSharedStringGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.resize(400, 200);
        // With one fixed column and row, the cells open to the cursor are columns 1..3 and rows
        // 1..5.
        grid.SetColCount(4);
        grid.SetRowCount(6);
        grid.SetFixedCols(1);
        grid.SetFixedRows(1);
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 6; ++row)
                grid.SetCells(col, row, QString("%1:%2").arg(col).arg(row));
        grid.show();
        QApplication::setActiveWindow(&grid);
        grid.setFocus();
        // Delivers the pending show and focus events before a test sends keys.
        QApplication::processEvents();
    }

    void Key(Qt::Key key)
    {
        // During editing the in-place editor holds the focus and must get the key; the grid is the
        // fallback when nothing has it.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &grid, key);
    }

    // Grabs the viewport, not the whole widget, so that pixel positions agree with CellRect.
    QImage Shot() { return grid.viewport()->grab().toImage(); }

    // Dark pixels inside a cell: text was written there.
    int InkIn(const QImage& image, const QRect& rect)
    {
        int ink = 0;
        // QRect::bottom() and right() are the last pixels inside the rectangle, hence <= in both
        // loops.
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (qGray(image.pixel(x, y)) < 100)
                    ++ink;
        return ink;
    }

    TStringGrid grid;
};

} // namespace

TEST_F(PlatformSharedStringGrid, CellsObjectsRowsAndColumns)
{
    EXPECT_EQ(grid.Cells(2, 3), "2:3");
    int marker = 0;
    // The marker lives on the stack, so the grid may hold the pointer but must not delete it.
    grid.SetObjects(1, 1, &marker);
    EXPECT_EQ(grid.Objects(1, 1), &marker);
    EXPECT_EQ(grid.Objects(2, 2), nullptr);
    EXPECT_EQ(grid.Rows(0), (QStringList{"0:0", "1:0", "2:0", "3:0"}));
    // Two strings for six rows replace rows 0 and 1 only; row 2 keeps "3:2".
    grid.SetCols(3, {"a", "b"});
    EXPECT_EQ(grid.Cols(3).mid(0, 3), (QStringList{"a", "b", "3:2"}));
    // Valid columns are 0..3, so 4 is the first one past the end.
    EXPECT_THROW(grid.Cells(4, 0), EInvalidGridOperation);
    EXPECT_THROW(grid.SetCells(0, -1, "x"), EInvalidGridOperation);

    // Shrinking forgets the cells that fell off; growing shows them empty.
    grid.SetColCount(2);
    grid.SetColCount(4);
    EXPECT_EQ(grid.Cells(3, 1), "");
    EXPECT_EQ(grid.Cells(1, 1), "1:1");
    grid.Clear();
    EXPECT_EQ(grid.Cells(1, 1), "");
    EXPECT_EQ(grid.Objects(1, 1), nullptr);
}

TEST_F(PlatformSharedStringGrid, DefaultDrawingWritesTextAndOwnerDrawingTakesOver)
{
    QImage image = Shot();
    EXPECT_GT(InkIn(image, grid.CellRect(2, 2)), 5);  // "2:2"
    EXPECT_GT(InkIn(image, grid.CellRect(0, 0)), 5);  // fixed cells carry text too
    // A blank cell must count zero, which shows that the ink above came from text and not from
    // grid lines.
    grid.SetCells(2, 2, "");
    QApplication::processEvents();
    EXPECT_EQ(InkIn(Shot(), grid.CellRect(2, 2)), 0);

    // An owner-drawn cell: the handler paints over the default text.
    std::vector<std::pair<int, int>> fixedDrawn;
    // The handler captures a local list by reference, so it has to be removed before that list
    // goes out of scope.
    grid.OnDrawCell = [&](TCustomGrid&, TCanvas& canvas, int col, int row, const QRect& rect,
                          TGridDrawState state) {
        if (state.Contains(TGridDrawStateItem::gdFixed))
            fixedDrawn.emplace_back(col, row);
        if (col == 3 && row == 3) {
            canvas.SetBrushColor(Qt::yellow);
            canvas.FillRect(rect);
        }
    };
    grid.InvalidateGrid();
    QApplication::processEvents();
    image = Shot();
    const QRect owned = grid.CellRect(3, 3);
    EXPECT_EQ(QColor(image.pixel(owned.center())), QColor(Qt::yellow));
    // Yellow has a qGray value of 215, well above the limit of 100, so any ink left would be the
    // default text.
    EXPECT_EQ(InkIn(image, owned), 0);
    // One cell from the fixed column and one from the fixed row: both kinds reach the handler
    // marked gdFixed.
    EXPECT_NE(std::find(fixedDrawn.begin(), fixedDrawn.end(), std::make_pair(0, 2)), fixedDrawn.end());
    EXPECT_NE(std::find(fixedDrawn.begin(), fixedDrawn.end(), std::make_pair(2, 0)), fixedDrawn.end());

    // Without default drawing only the handler paints.
    grid.OnDrawCell = nullptr;
    grid.SetDefaultDrawing(false);
    grid.InvalidateGrid();
    QApplication::processEvents();
    EXPECT_EQ(InkIn(Shot(), grid.CellRect(1, 1)), 0);
}

TEST_F(PlatformSharedStringGrid, KeyboardMovesWithinTheScrollableCells)
{
    // The cursor starts at the first cell that is not fixed.
    EXPECT_EQ(grid.Col(), 1);
    EXPECT_EQ(grid.Row(), 1);
    Key(Qt::Key_Right);
    Key(Qt::Key_Down);
    EXPECT_EQ(grid.Col(), 2);
    EXPECT_EQ(grid.Row(), 2);
    Key(Qt::Key_Left);
    Key(Qt::Key_Left);  // the fixed column is not entered
    EXPECT_EQ(grid.Col(), 1);
    Key(Qt::Key_End);
    EXPECT_EQ(grid.Col(), 3);

    // OnSelectCell refuses a cell: the current cell stays.
    grid.OnSelectCell = [](TCustomGrid&, int, int row, bool& canSelect) { canSelect = row != 3; };
    Key(Qt::Key_Down);
    EXPECT_EQ(grid.Row(), 2);
    // The same key now succeeds, so the handler alone held the cursor on row 2.
    grid.OnSelectCell = nullptr;
    Key(Qt::Key_Down);
    EXPECT_EQ(grid.Row(), 3);
}

TEST_F(PlatformSharedStringGrid, EditingWhenTheOptionsAllowIt)
{
    // Without goEditing, F2 opens no editor.
    Key(Qt::Key_F2);
    EXPECT_FALSE(grid.EditorMode());

    // The set is read, extended and written back whole, which keeps the other options.
    TGridOptions options = grid.Options();
    options.Include(TGridOption::goEditing);
    grid.SetOptions(options);
    std::vector<QString> edits;
    grid.OnSetEditText = [&](TStringGrid&, int, int, const QString& value) { edits.push_back(value); };
    Key(Qt::Key_F2);
    ASSERT_TRUE(grid.EditorMode());
    EXPECT_EQ(grid.InplaceEditor()->text(), "1:1");
    // With everything selected, typing replaces "1:1" instead of adding to it.
    grid.InplaceEditor()->selectAll();
    QTest::keyClicks(grid.InplaceEditor(), "new");
    Key(Qt::Key_Return);
    EXPECT_EQ(grid.Cells(1, 1), "new");
    ASSERT_FALSE(edits.empty());
    // How often the handler fires is left open; the last call must carry the full text.
    EXPECT_EQ(edits.back(), "new");
}
