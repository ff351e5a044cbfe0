// A data grid shown offscreen over an in-memory dataset of numbered rows,
// with helpers to press keys where the focus is and to click cells.
#pragma once

#include "platform/db/CachedDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/InplaceEdit.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tavix::ui::test {

using tavix::db::TCachedDataSet;
using tavix::db::TDataSetState;
using tavix::db::TFieldType;
using tavix::sys::Variant;

// The in-memory dataset answering as a dataset that cannot number its records.
class UnnumberedDataSet : public TCachedDataSet {
public:
    bool IsSequenced() override { return false; }
};

// Rows ID = 1..count, Name = "Name <id>", Amount = id * 1.5.
inline void FillRows(TCachedDataSet& dataSet, int count)
{
    dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
    dataSet.FieldDefs().Add("Name", TFieldType::ftString, 20);
    dataSet.FieldDefs().Add("Amount", TFieldType::ftFloat);
    dataSet.Open();
    for (int id = 1; id <= count; ++id)
        dataSet.AppendRecord({Variant(id), Variant("Name " + std::to_string(id)), Variant(id * 1.5)});
    dataSet.First();
}

class GridFixture : public ::testing::Test {
protected:
    void Build(int rows, std::unique_ptr<TCachedDataSet> dataSet = nullptr)
    {
        dataSet_ = dataSet ? std::move(dataSet) : std::make_unique<TCachedDataSet>();
        FillRows(*dataSet_, rows);
        source_.SetDataSet(dataSet_.get());
        grid_ = std::make_unique<TDBGrid>();
        grid_->resize(420, 220);
        grid_->SetDataSource(&source_);
        grid_->show();
        QApplication::setActiveWindow(grid_.get());
        grid_->setFocus();
        QApplication::processEvents();
    }

    void TearDown() override
    {
        grid_.reset();
        source_.SetDataSet(nullptr);
    }

    QWidget* Target() const
    {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus : grid_.get();
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(Target(), key, modifiers);
    }
    void Type(const QString& text) { QTest::keyClicks(Target(), text); }
    QPoint CellCentre(int col, int row) const { return grid_->CellRect(col, row).center(); }
    void Click(int col, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(grid_->viewport(), Qt::LeftButton, modifiers, CellCentre(col, row));
    }
    // The grid row that shows the record with this ID, -1 when none does.
    int RowOf(int id) const
    {
        auto& link = grid_->DataLink();
        int old = link.ActiveRecord();
        int found = -1;
        for (int r = 0; r < link.RecordCount() && found < 0; ++r) {
            link.SetActiveRecord(r);
            if (dataSet_->FieldByName("ID")->AsInteger() == id)
                found = r + grid_->TitleOffset();
        }
        link.SetActiveRecord(old);
        return found;
    }
    void ClickRecord(int id, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        int row = RowOf(id);
        ASSERT_GE(row, 0) << "record " << id << " is not on the screen";
        Click(1, row, modifiers);
    }
    std::string FieldText(const char* name) const { return dataSet_->FieldByName(name)->AsString(); }
    int RecNo() const { return dataSet_->RecNo(); }
    // The cursor stands on a row of the grid that shows its record.
    void ExpectCursorVisible() const
    {
        auto& link = grid_->DataLink();
        ASSERT_GE(link.ActiveRecord(), 0);
        EXPECT_LT(link.ActiveRecord(), link.RecordCount());
        EXPECT_LE(link.RecordCount(), grid_->VisibleDataRowCount());
        EXPECT_EQ(grid_->Row(), grid_->TitleOffset() + link.ActiveRecord());
        EXPECT_FALSE(grid_->CellRect(grid_->Col(), grid_->Row()).isEmpty());
    }

    std::unique_ptr<TCachedDataSet> dataSet_;
    tavix::db::TDataSource source_;
    std::unique_ptr<TDBGrid> grid_;
};

} // namespace tavix::ui::test
