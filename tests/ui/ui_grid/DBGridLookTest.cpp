// What the data grid paints: titles in the fixed colour, the current row
// marked in the indicator, cell texts aligned by their fields, and empty
// space below the last record. Setting TAVIX_GRID_SCREENSHOT to a folder
// saves each test's picture there for a person to look at.
#include "ui/ui_grid/GridFixture.h"

#include <QImage>
#include <QPixmap>

namespace tavix::ui::test {
namespace {

class UiGridLook : public GridFixture {
protected:
    QImage Picture()
    {
        QApplication::processEvents();
        QImage image = grid_->grab().toImage();
        if (QString folder = qEnvironmentVariable("TAVIX_GRID_SCREENSHOT"); !folder.isEmpty())
            image.save(folder + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
        return image;
    }
};

TEST_F(UiGridLook, PaintsTitlesIndicatorAndRecords)
{
    Build(30);
    dataSet_->MoveBy(2);
    QImage image = Picture();
    QPoint origin = grid_->viewport()->mapTo(grid_.get(), QPoint(0, 0));

    // The title of the second column shows its caption on the fixed colour.
    QRect title = grid_->CellRect(2, 0).translated(origin);
    EXPECT_EQ(QColor(image.pixel(title.right() - 1, title.center().y())), grid_->FixedColor());
    bool captionInk = false;
    for (int x = title.left() + 2; x < title.left() + 30; ++x)
        captionInk |= QColor(image.pixel(x, title.center().y())).lightness() < 100;
    EXPECT_TRUE(captionInk);

    // The indicator marks the current (third) row and no other.
    auto inked = [&](int row) {
        QRect cell = grid_->CellRect(0, row).translated(origin).adjusted(2, 2, -2, -2);
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (QColor(image.pixel(x, y)).lightness() < 60)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(3));
    EXPECT_FALSE(inked(1));
    EXPECT_FALSE(inked(4));

    // The current cell is highlighted while the grid has the focus.
    QRect current = grid_->CellRect(grid_->Col(), grid_->Row()).translated(origin);
    EXPECT_EQ(QColor(image.pixel(current.right() - 2, current.top() + 2)), grid_->palette().color(QPalette::Highlight));
}

TEST_F(UiGridLook, NumbersAlignRightAndTextLeft)
{
    Build(3);
    QImage image = Picture();
    QPoint origin = grid_->viewport()->mapTo(grid_.get(), QPoint(0, 0));
    // Row 2 is not current: its ID cell (a number) has ink at its right end, its Name cell at its left.
    auto inkColumns = [&](int col) {
        QRect cell = grid_->CellRect(col, 2).translated(origin);
        int first = -1;
        int last = -1;
        for (int x = cell.left(); x <= cell.right(); ++x)
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                if (QColor(image.pixel(x, y)).lightness() < 100) {
                    if (first < 0)
                        first = x - cell.left();
                    last = x - cell.left();
                }
        return std::pair{first, cell.width() - 1 - last};
    };
    auto [idLeft, idRight] = inkColumns(1);
    auto [nameLeft, nameRight] = inkColumns(2);
    EXPECT_LT(idRight, 6);
    EXPECT_GT(idLeft, 10);
    EXPECT_LT(nameLeft, 6);
    EXPECT_GT(nameRight, 10);
}

TEST_F(UiGridLook, SelectionMarksAndEditorOverTheCell)
{
    Build(40);
    TDBGridOptions options = grid_->Options();
    grid_->SetOptions(options.Include(TDBGridOption::dgMultiSelect));
    ClickRecord(2);
    ClickRecord(4, Qt::ControlModifier);
    ClickRecord(5, Qt::ControlModifier);
    Key(Qt::Key_Right);
    Type("Edited");
    QImage image = Picture();
    QPoint origin = grid_->viewport()->mapTo(grid_.get(), QPoint(0, 0));
    QColor highlight = grid_->palette().color(QPalette::Highlight);
    auto background = [&](int col, int row) {
        QRect cell = grid_->CellRect(col, row).translated(origin);
        return QColor(image.pixel(cell.right() - 1, cell.top() + 1));
    };
    // Selected records are highlighted, the others not; the editor sits on the current cell.
    EXPECT_EQ(background(1, 2), highlight);
    EXPECT_EQ(background(1, 4), highlight);
    EXPECT_NE(background(1, 3), highlight);
    EXPECT_EQ(grid_->InplaceEditor()->geometry(), grid_->CellRect(2, 5));
    EXPECT_TRUE(grid_->InplaceEditor()->isVisible());
}

} // namespace
} // namespace tavix::ui::test
