// Cell hints over titles (only a caption too wide for its column shows) and
// the record-number hint while the vertical scroll box is dragged.
#include "GridInputFixture.h"

#include <QHelpEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

namespace tavix::controls::test {
namespace {

// Checks the grid's two kinds of hint. Cell hints are asked for directly through HintAt, which
// needs no hover delay, and once through a real tool-tip event to show that the viewport passes
// the request on. The record-number hint needs a real press on the scroll box, because it belongs
// to a drag in progress.
class GridInputHints : public GridInputFixture {
protected:
    // The hint at a point of the viewport, or "" when none shows.
    QString HintAt(QPoint point)
    {
        QString text;
        QRect area;
        // CellHint reports by its result whether there is a hint at all; the area it also fills in
        // is not needed here.
        return grid_->CellHint(point, text, area) ? text : QString();
    }
};

TEST_F(GridInputHints, TitleCaptionShowsOnlyWhenWiderThanItsColumn)
{
    BuildWith(3, {}, {TExOption::eoCellHint});
    TKVDBColumn* name = grid_->Columns().Items(1);
    // The long caption can't fit into 40 pixels, while the single letter set further down does.
    // The width stays the same, so only the caption decides.
    name->Title().SetCaption("A caption far wider than the column it heads");
    name->SetWidth(40);
    EXPECT_EQ(HintAt(grid_->CellRect(2, 0).center()), "A caption far wider than the column it heads");
    // The tool-tip request shows it.
    QPoint point = grid_->CellRect(2, 0).center();
    // Sent by hand in place of the event Qt creates after the mouse has rested. It carries the
    // position twice, in viewport and in screen coordinates.
    QHelpEvent event(QEvent::ToolTip, point, grid_->viewport()->mapToGlobal(point));
    QApplication::sendEvent(grid_->viewport(), &event);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "A caption far wider than the column it heads");
    // The tool tip is global to the application and would otherwise stay up for the checks that
    // follow.
    QToolTip::hideText();
    name->Title().SetCaption("N");
    EXPECT_EQ(HintAt(grid_->CellRect(2, 0).center()), "");
    EXPECT_EQ(HintAt(grid_->CellRect(0, 1).center()), "") << "the indicator gives no hint";

    // The second half needs a grid without eoCellHint. BuildWith creates a new grid, so the column
    // has to be fetched again; the old pointer belonged to the first one.
    TearDown();
    BuildWith(3);
    name = grid_->Columns().Items(1);
    name->Title().SetCaption("A caption far wider than the column it heads");
    name->SetWidth(40);
    EXPECT_EQ(HintAt(grid_->CellRect(2, 0).center()), "") << "no hints without eoCellHint or HintField";
}

TEST_F(GridInputHints, ThumbDragMovesTheDatasetAndShowsTheRecordNumber)
{
    // 200 records in a grid 240 pixels high are far more than fit, which gives the scroll bar a
    // range to drag through.
    BuildWith(200, {}, {TExOption::eoShowRecNo}, 240);
    int asked = 0;
    grid_->OnGetRecordCount = [&](TKVDBGrid&, int& count) {
        ++asked;
        count = 200;
    };
    QScrollBar* bar = grid_->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // The style needs a filled option to work out where the box lies. It is filled field by field
    // because QScrollBar's own initStyleOption is protected.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    option.rect = bar->rect();
    QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    ASSERT_FALSE(handle.isEmpty());
    // The press must hit the box itself: a press beside it would page and leave isSliderDown
    // false.
    QTest::mousePress(bar, Qt::LeftButton, {}, handle.center());
    ASSERT_TRUE(bar->isSliderDown());
    // With the box held down, a new slider position counts as a drag. The middle of the range
    // stands for about record 100 of 200.
    bar->setSliderPosition((bar->minimum() + bar->maximum()) / 2);
    QApplication::processEvents();
    int recNo = dataSet_->RecNo();
    // The limits are wide, 50 to 150, since the exact record depends on how positions are mapped
    // to records. The hint is then compared with the record really reached.
    EXPECT_GT(recNo, 50) << "the dataset follows the box";
    EXPECT_LT(recNo, 150);
    auto* hint = qobject_cast<QLabel*>(grid_->RecNoHint());
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), QString("rec. %1 of 200").arg(recNo));
    EXPECT_GT(asked, 0);
    // Ends the drag, so the bar isn't torn down with its box still held.
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(QCursor::pos()));
}

} // namespace
} // namespace tavix::controls::test
