// The rest of the mouse: the hot cell of themed drawing, the filter bar
// opened by a press on its strip, indicator check boxes, presses on fixed
// data columns and the wheel.
#include "GridInputFixture.h"

#include "controls/FilterBar.h"
#include "controls/GridThemes.h"
#include "platform/ui/InplaceEdit.h"

#include <QMessageBox>
#include <QTimer>
#include <QWheelEvent>

namespace tavix::controls::test {
namespace {

// Sends real mouse and wheel events to the grid's viewport and reads the outcome from the grid and
// the dataset. Points come from CellRect or RowPoint, where grid column 0 is the indicator and
// data columns start at 1. A grid column is therefore one higher than the index used with
// Columns().Items and SelectedIndex.
class GridInputMouse : public GridInputFixture {};

TEST_F(GridInputMouse, HotCellFollowsTheMouseWithThemes)
{
    // The setting is shared by the whole program, so it is remembered here and put back at the end
    // for the tests that follow.
    bool themes = UseThemes();
    SetUseThemes(true);
    BuildWith(4);
    QPoint title = grid_->CellRect(2, 0).center();
    QTest::mouseMove(grid_->viewport(), title);
    QApplication::processEvents();
    EXPECT_EQ(grid_->HotCell(), (tavix::ui::TGridCoord{2, 0}));
    // repaint() paints at once, where update() would only queue it. HotDrawn tells about the last
    // drawing, so it needs a finished one.
    grid_->viewport()->repaint();
    EXPECT_TRUE(grid_->HotDrawn()) << "the header was drawn hot";
    // No events are processed and nothing is repainted between this move and the checks, so the
    // new hot cell is seen before it is drawn.
    QTest::mouseMove(grid_->viewport(), RowPoint(3));
    EXPECT_EQ(grid_->HotCell(), (tavix::ui::TGridCoord{2, 3}));
    EXPECT_FALSE(grid_->HotDrawn()) << "a new hot cell is not drawn hot yet";

    SetUseThemes(false);
    QTest::mouseMove(grid_->viewport(), title);
    // The mouse is over the title again, but the hot cell keeps its old value {2, 3}: the move is
    // ignored and doesn't clear it.
    EXPECT_EQ(grid_->HotCell(), (tavix::ui::TGridCoord{2, 3})) << "classic drawing has no hot cell";
    SetUseThemes(themes);
}

TEST_F(GridInputMouse, PressOnTheFilterStripOpensTheComboBox)
{
    BuildWith(4, {}, {TExOption::eoShowFilterBar});
    QRect title = grid_->CellRect(2, 0);
    // The title cell holds the caption above and the filter strip below. Two pixels from the top
    // hits the caption, four from the bottom the strip.
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, QPoint(title.center().x(), title.top() + 2));
    EXPECT_FALSE(grid_->FilterCombo()->isVisible()) << "above the strip: a title click";
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, QPoint(title.center().x(), title.bottom() - 4));
    ASSERT_TRUE(grid_->FilterCombo()->isVisible());
    EXPECT_EQ(grid_->FilterColumn(), grid_->Columns().Items(1));
    EXPECT_EQ(grid_->FilterCombo()->geometry().left(), title.left());
}

TEST_F(GridInputMouse, IndicatorCheckBoxesSelect)
{
    BuildWith(6, {}, {TExOption::eoCheckBoxSelect});
    int changes = 0;
    grid_->OnChangeSelection = [&](TKVDBGrid&) { ++changes; };
    auto clickBox = [&](int id) {
        // Column 0 is the indicator, where the check boxes are drawn.
        QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, RowPoint(id, 0));
        QApplication::processEvents();
    };
    clickBox(2);
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(Selected(), (std::set<int>{2}));
    clickBox(4);
    EXPECT_EQ(Selected(), (std::set<int>{4})) << "without multi-selection one record at a time";
    clickBox(4);
    EXPECT_EQ(Selected(), std::set<int>{});
    // One report per click: 2 selected, 4 taking its place, 4 cleared. Dropping record 2 for 4 is
    // not reported separately.
    EXPECT_EQ(changes, 3);
    TearDown();

    BuildWith(6, {TDBGridOption::dgMultiSelect}, {TExOption::eoCheckBoxSelect});
    clickBox(2);
    clickBox(4);
    EXPECT_EQ(Selected(), (std::set<int>{2, 4}));
}

TEST_F(GridInputMouse, FixedColumnsMoveTheRecordNotTheColumn)
{
    BuildWith(6);
    // Makes the ID column fixed, so the click on grid column 1 lands on a fixed data column while
    // the selected column is 2.
    grid_->SetFixedCols(1);
    grid_->SetSelectedIndex(2);
    int clicks = 0;
    grid_->OnCellClick = [&](tavix::ui::TCustomDBGrid&, tavix::ui::TColumn& column) {
        EXPECT_EQ(column.FieldName(), "ID");
        ++clicks;
    };
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, RowPoint(4, 1));
    EXPECT_EQ(Current(), 4);
    // The record follows the click but the selected column does not, since the cell cursor can't
    // enter a fixed column.
    EXPECT_EQ(grid_->SelectedIndex(), 2);
    EXPECT_EQ(clicks, 1) << "the fixed column's own click";
}

TEST_F(GridInputMouse, WheelMovesOneRecord)
{
    BuildWith(6);
    MoveTo(3);
    QPoint at = RowPoint(3);
    // 120 is one notch of a usual wheel in Qt's units; a negative value turns towards the user and
    // moves on to the next record.
    QWheelEvent down(at, grid_->viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid_->viewport(), &down);
    EXPECT_EQ(Current(), 4);
    QWheelEvent up(at, grid_->viewport()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase,
                   false);
    QApplication::sendEvent(grid_->viewport(), &up);
    EXPECT_EQ(Current(), 3);
}

TEST_F(GridInputMouse, ClickOnAPickListCellDropsTheListDown)
{
    BuildWith(4, {TDBGridOption::dgEditing}, {TExOption::eoShowLookup});
    grid_->Columns().Items(1)->SetPickList({"Name 1", "Other"});
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, RowPoint(2));
    QApplication::processEvents();
    // The click only queues the keys that open the list. The second pass takes what was posted
    // while the first ran.
    QApplication::processEvents();
    ASSERT_NE(grid_->InplaceEditor(), nullptr);
    EXPECT_TRUE(grid_->InplaceEditor()->isVisible());
    EXPECT_TRUE(grid_->InplaceEditor()->ListVisible()) << "F2 then Alt+Down, queued by the click";
    // Closes the list before the grid is torn down.
    grid_->InplaceEditor()->CloseUp(false);
}

TEST_F(GridInputMouse, ClickAfterAMessageBoxMovesTheCellCursor)
{
    BuildWith(4, {TDBGridOption::dgEditing});
    MoveTo(2);
    grid_->SetSelectedIndex(1);
    // A modal box, shown and dismissed: the window is not active again yet
    // when the click that activates it arrives.
    {
        QMessageBox box(QMessageBox::Critical, "Error", "refused", QMessageBox::Ok, window_.get());
        // The timer fires inside the loop that exec() runs, so the box closes itself. Without it
        // exec() would wait forever.
        QTimer::singleShot(0, &box, [&] { box.accept(); });
        box.exec();
    }
    QApplication::processEvents();
    // Grid column 3 of the record that is already current, so only the cell cursor has to move,
    // from index 1 to 2.
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, RowPoint(2, 3));
    QApplication::processEvents();
    EXPECT_EQ(grid_->SelectedIndex(), 2);
    // Asks the window which child holds its focus, which also works while the window itself is not
    // active.
    EXPECT_EQ(window_->focusWidget(), grid_);
}

} // namespace
} // namespace tavix::controls::test
