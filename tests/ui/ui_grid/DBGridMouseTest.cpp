// Mouse work on the data grid's titles and rows: a title click fires only
// when the press neither sized nor moved a column; dragging a title line
// sizes its column; dragging a title moves the column; Ctrl and Shift
// clicks build a record selection that stays sorted and survives scrolling.
#include "ui/ui_grid/GridFixture.h"

#include <vector>

namespace tavix::ui::test {
namespace {

// Plays mouse and key events over 60 numbered records and checks what the grid reports and how it
// ends up. SetUp hooks the title click and column move events to two lists, Drag plays a press,
// two moves and a release, and SelectedRecNos turns the selection's bookmarks into record numbers.
// The title is grid row 0 and the ID column grid column 1, so grid column n is Columns()[n - 1]
// and, before any scrolling, grid row n shows record n.
class UiGridMouse : public GridFixture {
protected:
    void SetUp() override
    {
        // Build creates the grid, so it has to run before the handlers are attached.
        Build(60);
        grid_->OnTitleClick = [this](TCustomDBGrid&, TColumn& column) { titleClicks_.push_back(column.FieldName()); };
        grid_->OnColumnMoved = [this](TCustomDBGrid&, int from, int to) { moves_.push_back({from, to}); };
    }
    void Drag(QPoint from, QPoint to)
    {
        QWidget* viewport = grid_->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        // The halfway move shows the grid a mouse travelling with the button down; one jump would
        // give it a single position.
        QPoint step = from + (to - from) / 2;
        QTest::mouseMove(viewport, step);
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    }
    QStringList ColumnNames() const
    {
        QStringList names;
        for (int i = 0; i < grid_->Columns().Count(); ++i)
            names << grid_->Columns()[i]->FieldName();
        return names;
    }
    // Record numbers of the selected rows, in list order.
    std::vector<int> SelectedRecNos()
    {
        std::vector<int> recNos;
        // Reading a record number means moving the dataset to each bookmark, so the position is
        // saved first and put back after; a test can still check RecNo() afterwards, as the
        // selection test does with record 9.
        auto bookmark = dataSet_->GetBookmark();
        for (int i = 0; i < grid_->SelectedRows().Count(); ++i) {
            dataSet_->GotoBookmark(grid_->SelectedRows()[i]);
            recNos.push_back(RecNo());
        }
        dataSet_->GotoBookmark(bookmark);
        return recNos;
    }

    QStringList titleClicks_;
    std::vector<std::pair<int, int>> moves_;
};

TEST_F(UiGridMouse, TitleClickFiresOnRelease)
{
    QPoint title = CellCentre(2, 0);
    QTest::mousePress(grid_->viewport(), Qt::LeftButton, Qt::NoModifier, title);
    EXPECT_TRUE(titleClicks_.isEmpty());
    QTest::mouseRelease(grid_->viewport(), Qt::LeftButton, Qt::NoModifier, title);
    EXPECT_EQ(titleClicks_, QStringList{"Name"});
    EXPECT_EQ(RecNo(), 1);
}

TEST_F(UiGridMouse, SizingAColumnIsNoTitleClick)
{
    QRect id = grid_->CellRect(1, 0);
    int before = grid_->ColWidths(1);
    // QRect::right() is the last pixel inside the cell, so one more is the line between ID and
    // Name.
    QPoint line(id.right() + 1, id.center().y());
    Drag(line, line + QPoint(30, 0));
    EXPECT_TRUE(titleClicks_.isEmpty());
    EXPECT_EQ(grid_->ColWidths(1), before + 30);
    EXPECT_EQ(grid_->Columns()[0]->Width(), before + 30);
    EXPECT_TRUE(grid_->Columns()[0]->AssignedValues().Contains(TColumnValue::cvWidth));
    EXPECT_EQ(ColumnNames(), (QStringList{"ID", "Name", "Amount"}));
}

TEST_F(UiGridMouse, ColumnShrinksToAPixelAtLeast)
{
    QRect id = grid_->CellRect(1, 0);
    QPoint line(id.right() + 1, id.center().y());
    // The release lies 20 pixels left of the column's own left edge, which would ask for a
    // negative width; the column stops at 1.
    Drag(line, QPoint(id.left() - 20, line.y()));
    EXPECT_EQ(grid_->Columns()[0]->Width(), 1);
    EXPECT_TRUE(titleClicks_.isEmpty());
}

TEST_F(UiGridMouse, MovingAColumnIsNoTitleClick)
{
    Drag(CellCentre(1, 0), CellCentre(3, 0));
    EXPECT_TRUE(titleClicks_.isEmpty());
    EXPECT_EQ(ColumnNames(), (QStringList{"Name", "Amount", "ID"}));
    ASSERT_EQ(moves_.size(), 1u);
    // The event counts columns from 0 without the grid's leading column: grid columns 1 to 3 are
    // reported as 0 to 2.
    EXPECT_EQ(moves_[0], std::make_pair(0, 2));
    // The moved columns still show their fields.
    EXPECT_EQ(grid_->Columns()[2]->Field(), dataSet_->FieldByName("ID"));
    // A later title click works again.
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(3, 0));
    EXPECT_EQ(titleClicks_, QStringList{"ID"});
}

TEST_F(UiGridMouse, ShortJitterIsStillAClick)
{
    QPoint title = CellCentre(2, 0);
    Drag(title, title + QPoint(1, 0));
    EXPECT_EQ(titleClicks_, QStringList{"Name"});
    EXPECT_EQ(ColumnNames(), (QStringList{"ID", "Name", "Amount"}));
}

TEST_F(UiGridMouse, WithoutColumnResizeTitlesOnlyClick)
{
    TDBGridOptions options = grid_->Options();
    grid_->SetOptions(options.Exclude(TDBGridOption::dgColumnResize));
    QRect id = grid_->CellRect(1, 0);
    int before = grid_->ColWidths(1);
    Drag(QPoint(id.right() + 1, id.center().y()), QPoint(id.right() + 31, id.center().y()));
    EXPECT_EQ(grid_->ColWidths(1), before);
    Drag(CellCentre(1, 0), CellCentre(3, 0));
    EXPECT_EQ(ColumnNames(), (QStringList{"ID", "Name", "Amount"}));
    // The first drag starts on the line right of ID and ends over Name; the second goes from ID to
    // Amount. Each reports the title under the release, not the one under the press.
    EXPECT_EQ(titleClicks_, (QStringList{"Name", "Amount"}));
}

TEST_F(UiGridMouse, ClickingARowMovesTheCursorThere)
{
    std::vector<QString> cellClicks;
    grid_->OnCellClick = [&](TCustomDBGrid&, TColumn& column) { cellClicks.push_back(column.FieldName()); };
    Click(3, 5);
    EXPECT_EQ(RecNo(), 5);
    EXPECT_EQ(grid_->SelectedIndex(), 2);
    EXPECT_EQ(cellClicks, std::vector<QString>{"Amount"});
    ExpectCursorVisible();
}

TEST_F(UiGridMouse, CtrlAndShiftClicksKeepTheSelectionSorted)
{
    TDBGridOptions options = grid_->Options();
    grid_->SetOptions(options.Include(TDBGridOption::dgMultiSelect));
    ClickRecord(5);
    ClickRecord(2, Qt::ControlModifier);
    ClickRecord(8, Qt::ControlModifier);
    EXPECT_EQ(SelectedRecNos(), (std::vector<int>{2, 5, 8}));
    // Ctrl on a selected record takes it out, yet 5 is still the last clicked record and so the
    // anchor of the Shift click that follows.
    ClickRecord(5, Qt::ControlModifier);
    EXPECT_EQ(SelectedRecNos(), (std::vector<int>{2, 8}));

    // Shift selects from the last clicked record to this one.
    ClickRecord(4, Qt::ShiftModifier);
    EXPECT_EQ(SelectedRecNos(), (std::vector<int>{4, 5}));
    // The anchor stays at 5 although 4 was clicked since, and the new range replaces the old one:
    // 4 drops out and 5 to 9 are selected.
    ClickRecord(9, Qt::ShiftModifier);
    EXPECT_EQ(SelectedRecNos(), (std::vector<int>{5, 6, 7, 8, 9}));
    EXPECT_EQ(RecNo(), 9);

    // Scrolling far away and back keeps the list and what it marks.
    dataSet_->Last();
    dataSet_->SetRecNo(30);
    dataSet_->First();
    EXPECT_EQ(SelectedRecNos(), (std::vector<int>{5, 6, 7, 8, 9}));
    dataSet_->SetRecNo(7);
    EXPECT_TRUE(grid_->SelectedRows().CurrentRowSelected());
    dataSet_->SetRecNo(10);
    EXPECT_FALSE(grid_->SelectedRows().CurrentRowSelected());

    // A plain click starts again.
    ClickRecord(10);
    EXPECT_EQ(SelectedRecNos().size(), 1u);
}

TEST_F(UiGridMouse, SelectedRowsPaintHighlighted)
{
    TDBGridOptions options = grid_->Options();
    grid_->SetOptions(options.Include(TDBGridOption::dgMultiSelect));
    ClickRecord(2);
    ClickRecord(4, Qt::ControlModifier);
    // Going away to record 40 and back makes the grid draw its rows anew and leaves the cursor on
    // record 1, so a highlight on rows 2 and 4 can only come from the selection.
    dataSet_->SetRecNo(40);
    dataSet_->First();
    QImage image = grid_->grab().toImage();
    QPoint origin = grid_->viewport()->mapTo(grid_.get(), QPoint(0, 0));
    QColor highlight = grid_->palette().color(QPalette::Highlight);
    auto background = [&](int col, int row) {
        QRect cell = grid_->CellRect(col, row).translated(origin);
        // Samples just inside the cell's top right corner to hit background instead of text.
        return QColor(image.pixel(cell.right() - 1, cell.top() + 1));
    };
    EXPECT_EQ(background(2, 2), highlight);
    EXPECT_EQ(background(2, 4), highlight);
    EXPECT_NE(background(2, 3), highlight);
}

TEST_F(UiGridMouse, ShiftArrowsExtendAndShrinkTheRange)
{
    TDBGridOptions options = grid_->Options();
    grid_->SetOptions(options.Include(TDBGridOption::dgMultiSelect));
    dataSet_->SetRecNo(5);
    for (int i = 0; i < 3; ++i)
        Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(SelectedRecNos(), (std::vector<int>{5, 6, 7, 8}));
    Key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(SelectedRecNos(), (std::vector<int>{5, 6, 7}));
    // An arrow without Shift empties the list, unlike a plain click, which leaves one record
    // selected.
    Key(Qt::Key_Down);
    EXPECT_TRUE(SelectedRecNos().empty());
}

} // namespace
} // namespace tavix::ui::test
