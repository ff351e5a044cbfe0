// An enhanced grid with the keyboard focus, over numbered rows, with helpers
// that press keys and click rows and read back the selected record IDs.
#pragma once

#include "../grid_model/GridModelFixture.h"

#include <QTest>

#include <set>

namespace tavix::controls::test {

// Counts the refusals of title buttons instead of sounding them.
class BeepCountingGrid : public TKVDBGrid {
public:
    using TKVDBGrid::TKVDBGrid;
    int beeps = 0;

protected:
    void Beep() override { ++beeps; }
};

class GridInputFixture : public GridModelFixture {
protected:
    // A grid of the counting kind; options are set before the owner's Loaded.
    void BuildWith(int rows, std::initializer_list<TDBGridOption> add = {}, std::initializer_list<TExOption> exAdd = {},
                   int height = 420)
    {
        window_ = std::make_unique<QWidget>();
        window_->resize(440, height + 20);
        beeping_ = new BeepCountingGrid(window_.get());
        grid_ = beeping_;
        grid_->setGeometry(10, 10, 420, height);
        TDBGridOptions options = grid_->Options();
        for (TDBGridOption option : add)
            options.Include(option);
        grid_->SetOptions(options);
        TExOptions ex = grid_->ExOptions();
        for (TExOption option : exAdd)
            ex.Include(option);
        grid_->SetExOptions(ex);
        grid_->Loaded();
        if (rows >= 0)
            Open(rows);
        Show();
        Focus();
    }
    void Focus()
    {
        window_->activateWindow();
        (void)QTest::qWaitForWindowActive(window_.get(), 2000);
        grid_->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }
    void MoveTo(int id)
    {
        dataSet_->First();
        dataSet_->MoveBy(id - 1);
        QApplication::processEvents();
    }
    int Current() { return dataSet_->FieldByName("ID")->AsInteger(); }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(grid_, key, modifiers);
        QApplication::processEvents();
    }
    // The grid row that shows a record (all records visible from the first).
    QPoint RowPoint(int id, int col = 2)
    {
        int top = Current() - grid_->DataLink().ActiveRecord();
        return grid_->CellRect(col, grid_->TitleOffset() + id - top).center();
    }
    void Click(int id, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(grid_->viewport(), button, modifiers, RowPoint(id));
        QApplication::processEvents();
    }
    std::set<int> Selected()
    {
        std::set<int> ids;
        tavix::db::TBookmark here = dataSet_->GetBookmark();
        for (int i = 0; i < grid_->SelectedRows().Count(); ++i) {
            dataSet_->GotoBookmark(grid_->SelectedRows().Items(i));
            ids.insert(Current());
        }
        dataSet_->GotoBookmark(here);
        return ids;
    }

    BeepCountingGrid* beeping_ = nullptr;
};

} // namespace tavix::controls::test
