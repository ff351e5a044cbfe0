// The data grid's cursor: after every navigation key the current record is
// on a visible row, and the vertical scroll bar stands for the cursor (the
// record number of a numbered dataset, five positions otherwise).
#include "ui/ui_grid/GridFixture.h"

#include <vector>

namespace tavix::ui::test {
namespace {

class UiGridCursor : public GridFixture {};

// The steps run as one sequence on the same grid, so each recNo depends on where the step before
// it left the cursor. Inserting or removing a step shifts the expectations after it.
struct KeyStep {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int recNo; // expected afterwards
};

TEST_F(UiGridCursor, EveryKeyLeavesTheCursorOnAVisibleRow)
{
    Build(100);
    // Measured, not fixed, since it depends on the row height. The table below holds only while 2
    // + 2 * page stays within the 100 records.
    int page = grid_->VisibleDataRowCount();
    ASSERT_GT(page, 3);
    // With a page of 10 the records run 2, 12, 22, 21, 11, then 100, 99, 89, then 1. Up and PageUp
    // on the first record stay there. Right and the first Tab reach grid columns 2 and 3; the next
    // Tab wraps to the first column of record 2, and Shift+Tab wraps back.
    const std::vector<KeyStep> steps = {
        {Qt::Key_Down, Qt::NoModifier, 2},
        {Qt::Key_PageDown, Qt::NoModifier, 2 + page},
        {Qt::Key_PageDown, Qt::NoModifier, 2 + 2 * page},
        {Qt::Key_Up, Qt::NoModifier, 1 + 2 * page},
        {Qt::Key_PageUp, Qt::NoModifier, 1 + page},
        {Qt::Key_End, Qt::ControlModifier, 100},
        {Qt::Key_Up, Qt::NoModifier, 99},
        {Qt::Key_PageUp, Qt::NoModifier, 99 - page},
        {Qt::Key_Home, Qt::ControlModifier, 1},
        {Qt::Key_Up, Qt::NoModifier, 1},
        {Qt::Key_PageUp, Qt::NoModifier, 1},
        {Qt::Key_Right, Qt::NoModifier, 1},
        {Qt::Key_Tab, Qt::NoModifier, 1},
        {Qt::Key_Tab, Qt::NoModifier, 2},
        {Qt::Key_Tab, Qt::ShiftModifier, 1},
    };
    for (const KeyStep& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key | step.modifiers).toString().toStdString());
        Key(step.key, step.modifiers);
        EXPECT_EQ(RecNo(), step.recNo);
        ExpectCursorVisible();
        // The row the grid marks as current shows the current record.
        auto& link = grid_->DataLink();
        // Both sides are zero-based data rows: the left counts from the first record this link
        // shows, the right from the first row under the titles.
        EXPECT_EQ(link.DataSet()->ActiveRecord() - link.FirstRecord(), grid_->Row() - grid_->TitleOffset());
    }
}

TEST_F(UiGridCursor, TabPassesOverColumnsWithoutTabStop)
{
    Build(5);
    // Grid column 2 is Name. Tab then goes from 1 to 3 and wraps to 1 on the next record, and
    // Shift+Tab takes the same path back.
    grid_->SetTabStops(2, false);
    Key(Qt::Key_Tab);
    EXPECT_EQ(grid_->Col(), 3);
    Key(Qt::Key_Tab);
    EXPECT_EQ(grid_->Col(), 1);
    EXPECT_EQ(RecNo(), 2);
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(grid_->Col(), 3);
    EXPECT_EQ(RecNo(), 1);
    // Arrow keys still reach the column.
    Key(Qt::Key_Left);
    EXPECT_EQ(grid_->Col(), 2);
}

TEST_F(UiGridCursor, WideColumnsScrollSideways)
{
    Build(5);
    grid_->Columns().RebuildColumns();
    for (int i = 0; i < grid_->Columns().Count(); ++i)
        grid_->Columns()[i]->SetWidth(250);
    QScrollBar* bar = grid_->horizontalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    // Each Tab must scroll until the new cell fits. The bar counts columns, not pixels, so its
    // value is LeftCol itself. It ends at 3 because columns 2 and 3 would need 500 pixels
    // together.
    for (int col : {2, 3}) {
        Key(Qt::Key_Tab);
        ASSERT_EQ(grid_->Col(), col);
        QRect cell = grid_->CellRect(col, grid_->Row());
        ASSERT_FALSE(cell.isEmpty());
        EXPECT_LE(cell.right(), grid_->viewport()->width() - 1);
        EXPECT_EQ(bar->value(), grid_->LeftCol());
    }
    EXPECT_EQ(grid_->LeftCol(), 3);
    // The indicator stays in place while the data columns scroll.
    EXPECT_EQ(grid_->CellRect(0, 1).left(), 0);
    Key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(grid_->Col(), 1);
    EXPECT_EQ(grid_->LeftCol(), 1);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(grid_->LeftCol(), 2);
    EXPECT_EQ(grid_->Col(), 1); // scrolling the view does not move the cursor
}

TEST_F(UiGridCursor, CtrlUpAndDownGoToTheTopAndBottomVisibleRows)
{
    Build(100);
    int page = grid_->VisibleDataRowCount();
    dataSet_->SetRecNo(50);
    // The record number on the top visible row. If record 50 sits at row 9 of the window, top is
    // 41, and with a page of 10 the bottom row is 41 + 10 - 1 = 50. Neither Ctrl key may scroll,
    // so top holds for both checks.
    int top = RecNo() - grid_->DataLink().ActiveRecord();
    Key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(RecNo(), top + page - 1);
    Key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(RecNo(), top);
    ExpectCursorVisible();
}

TEST_F(UiGridCursor, WheelMovesOneRecord)
{
    Build(20);
    // Qt gives wheel angles in eighths of a degree, so -120 is one usual notch towards the user.
    // It is sent to the viewport, where a scroll area receives its wheel events.
    QWheelEvent down(QPointF(50, 50), grid_->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid_->viewport(), &down);
    EXPECT_EQ(RecNo(), 2);
    ExpectCursorVisible();
}

TEST_F(UiGridCursor, ScrollBarFollowsRecNo)
{
    Build(200);
    QScrollBar* bar = grid_->verticalScrollBar();
    // The range starts at 1, not 0, so that the bar's value is the record number without any
    // conversion.
    EXPECT_EQ(bar->minimum(), 1);
    EXPECT_EQ(bar->maximum(), 200);
    EXPECT_EQ(bar->pageStep(), grid_->VisibleDataRowCount());
    EXPECT_EQ(bar->value(), 1);
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Up}) {
        Key(key);
        EXPECT_EQ(bar->value(), RecNo());
    }
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 200);
    // A move made directly on the dataset must reach the bar too, not just moves made by keys.
    dataSet_->SetRecNo(77);
    EXPECT_EQ(bar->value(), 77);
}

TEST_F(UiGridCursor, ScrollBarMovesTheCursor)
{
    Build(200);
    QScrollBar* bar = grid_->verticalScrollBar();
    int page = grid_->VisibleDataRowCount();

    // Dropping the thumb in the middle goes to that record.
    bar->setSliderPosition(100);
    bar->triggerAction(QAbstractSlider::SliderMove);
    EXPECT_EQ(RecNo(), 100);
    EXPECT_EQ(bar->value(), 100);
    ExpectCursorVisible();

    // A line down shows one more record at the bottom: the cursor lands on the row below the old bottom row.
    int bottom = RecNo() - grid_->DataLink().ActiveRecord() + grid_->DataLink().RecordCount() - 1;
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(RecNo(), bottom + 1);
    ExpectCursorVisible();
    // Taken again because the window has just scrolled. In the same example record 106 is now at
    // row 9, so top is 97 and a line up lands on 96.
    int top = RecNo() - grid_->DataLink().ActiveRecord();
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(RecNo(), top - 1);
    ExpectCursorVisible();

    // A page step counts from the cursor's record, not from the edge of the window.
    int before = RecNo();
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(RecNo(), before + page);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(RecNo(), 200);
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(RecNo(), 1);
    EXPECT_EQ(bar->value(), 1);
    ExpectCursorVisible();
}

TEST_F(UiGridCursor, DraggingTheThumbWaitsForTheDrop)
{
    Build(200);
    QScrollBar* bar = grid_->verticalScrollBar();
    // Stands for holding the thumb with the mouse. While it is down the position may change freely
    // but the dataset must stay on record 1; the release applies the last position.
    bar->setSliderDown(true);
    bar->setSliderPosition(150);
    EXPECT_EQ(RecNo(), 1);
    bar->setSliderDown(false);
    EXPECT_EQ(RecNo(), 150);
    ExpectCursorVisible();
}

TEST_F(UiGridCursor, UnnumberedDatasetGetsFivePositions)
{
    Build(100, std::make_unique<UnnumberedDataSet>());
    QScrollBar* bar = grid_->verticalScrollBar();
    int page = grid_->VisibleDataRowCount();
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 4);
    EXPECT_EQ(bar->value(), 0);

    Key(Qt::Key_Down);
    // The value tells only where the cursor stands: 0 at the beginning, 4 at the end and 2
    // anywhere between, so a single step down already gives 2.
    EXPECT_EQ(bar->value(), 2);
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 4);

    // Position 1 is a page up, 3 a page down; the thumb returns to the middle.
    Key(Qt::Key_PageUp);
    // Two pages above the end leave room for both moves. With a page of 10 the cursor goes from 80
    // to 70 and back to 80, never touching either end, so the thumb can return to 2.
    Key(Qt::Key_PageUp);
    int before = dataSet_->RecNo();
    bar->setSliderPosition(1);
    bar->triggerAction(QAbstractSlider::SliderMove);
    EXPECT_EQ(dataSet_->RecNo(), before - page);
    EXPECT_EQ(bar->value(), 2);
    bar->setSliderPosition(3);
    bar->triggerAction(QAbstractSlider::SliderMove);
    EXPECT_EQ(dataSet_->RecNo(), before);
    // The middle position stands for the present place, so dropping the thumb there must not move
    // the cursor.
    bar->setSliderPosition(2);
    bar->triggerAction(QAbstractSlider::SliderMove);
    EXPECT_EQ(dataSet_->RecNo(), before);

    bar->setSliderPosition(0);
    bar->triggerAction(QAbstractSlider::SliderMove);
    // Reaching the first record is not enough: the bar takes its end positions from Bof and Eof,
    // so those flags have to be set.
    EXPECT_TRUE(dataSet_->Bof());
    EXPECT_EQ(bar->value(), 0);
    bar->setSliderPosition(4);
    bar->triggerAction(QAbstractSlider::SliderMove);
    EXPECT_TRUE(dataSet_->Eof());
    EXPECT_EQ(dataSet_->RecNo(), 100);
    EXPECT_EQ(bar->value(), 4);
    ExpectCursorVisible();
}

TEST_F(UiGridCursor, BufferFollowsTheVisibleRowsNotTheTable)
{
    Build(20);
    int small = grid_->DataLink().BufferCount();
    EXPECT_EQ(small, grid_->VisibleDataRowCount());

    // Growing the grid buffers more rows; the table's size plays no part.
    grid_->resize(420, 440);
    QApplication::processEvents();
    EXPECT_EQ(grid_->DataLink().BufferCount(), grid_->VisibleDataRowCount());
    EXPECT_GT(grid_->DataLink().BufferCount(), small);
    // The dataset's buffer must grow along with the link's, or the added rows would have no
    // records to show.
    EXPECT_EQ(dataSet_->BufferCount(), grid_->DataLink().BufferCount());

    TCachedDataSet big;
    FillRows(big, 20000);
    tavix::db::TDataSource bigSource;
    bigSource.SetDataSet(&big);
    TDBGrid bigGrid;
    // The row count is compared with small, measured on the fixture's grid, so this grid has to
    // show the same number of rows. Only the table differs, 20000 records against 20.
    bigGrid.resize(420, 220);
    bigGrid.SetDataSource(&bigSource);
    bigGrid.show();
    EXPECT_EQ(bigGrid.DataLink().BufferCount(), small);
    EXPECT_EQ(big.BufferCount(), small);
    bigGrid.SetDataSource(nullptr);
}

TEST_F(UiGridCursor, RowsBelowTheLastRecordStayEmpty)
{
    Build(3);
    EXPECT_EQ(grid_->DataLink().RecordCount(), 3);
    // The grid has rows only for records that exist, here the title and three, so the cursor
    // cannot be placed on the blank space below.
    EXPECT_EQ(grid_->RowCount(), grid_->TitleOffset() + 3);
    Key(Qt::Key_End, Qt::ControlModifier);
    ExpectCursorVisible();
}

TEST_F(UiGridCursor, ClosedDatasetLeavesAnEmptyGrid)
{
    Build(10);
    dataSet_->Close();
    // These are default columns, so they go away with the fields they were made from.
    EXPECT_EQ(grid_->Columns().Count(), 0);
    EXPECT_FALSE(grid_->verticalScrollBar()->isEnabled());
    Key(Qt::Key_Down);
    dataSet_->Open();
    EXPECT_EQ(grid_->Columns().Count(), 3);
    // Reopening must size the buffer again for the visible rows, although the grid itself was not
    // resized.
    EXPECT_EQ(grid_->DataLink().BufferCount(), grid_->VisibleDataRowCount());
    ExpectCursorVisible();
}

} // namespace
} // namespace tavix::ui::test
