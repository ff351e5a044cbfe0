// An in-memory dataset of numbered rows shown in an offscreen data grid, for
// the record-source and pipeline tests.
#pragma once

#include "platform/db/CachedDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/DBGrid.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tavix::exporter::test {

using tavix::db::TFieldType;
using tavix::sys::Variant;

// Rows ID = 1..count, Name = "Name <id>", Amount = id * 1.5.
inline void FillRows(tavix::db::TCachedDataSet& dataSet, int count)
{
    dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
    dataSet.FieldDefs().Add("Name", TFieldType::ftString, 20);
    dataSet.FieldDefs().Add("Amount", TFieldType::ftFloat);
    dataSet.Open();
    for (int id = 1; id <= count; ++id)
        dataSet.AppendRecord({Variant(id), Variant("Name " + std::to_string(id)), Variant(id * 1.5)});
    dataSet.First();
}

class ExportFixture : public ::testing::Test {
protected:
    void Build(int rows)
    {
        dataSet_ = std::make_unique<tavix::db::TCachedDataSet>();
        FillRows(*dataSet_, rows);
        source_.SetDataSet(dataSet_.get());
        grid_ = std::make_unique<tavix::ui::TDBGrid>();
        grid_->setObjectName("DBGrid1");
        grid_->resize(420, 220);
        grid_->SetDataSource(&source_);
        grid_->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        grid_.reset();
        source_.SetDataSet(nullptr);
    }
    // Selects the records of these IDs in the grid.
    void Select(std::initializer_list<int> ids)
    {
        for (int id : ids) {
            ASSERT_TRUE(dataSet_->Locate("ID", Variant(id), {}));
            grid_->SelectedRows().SetCurrentRowSelected(true);
        }
    }
    int CurrentId() const { return dataSet_->FieldByName("ID")->AsInteger(); }

    std::unique_ptr<tavix::db::TCachedDataSet> dataSet_;
    tavix::db::TDataSource source_;
    std::unique_ptr<tavix::ui::TDBGrid> grid_;
};

} // namespace tavix::exporter::test
