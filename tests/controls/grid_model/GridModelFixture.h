// An enhanced grid inside a parent window, offscreen, over an in-memory
// dataset of numbered rows; the grid's owner has finished setting it up
// (Loaded) unless a test asks for the loading state.
#pragma once

#include "controls/KVDBGrid.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tavix::controls::test {

using tavix::db::TCachedDataSet;
using tavix::db::TFieldType;
using tavix::sys::Variant;
using tavix::ui::TDBGridOption;
using tavix::ui::TDBGridOptions;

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

class GridModelFixture : public ::testing::Test {
protected:
    // A grid still loading: its owner has not called Loaded yet.
    void Create(int width = 420, int height = 240)
    {
        window_ = std::make_unique<QWidget>();
        window_->resize(width + 20, height + 20);
        grid_ = new TKVDBGrid(window_.get());
        grid_->setGeometry(10, 10, width, height);
    }
    void Open(int rows = 5)
    {
        FillRows(*dataSet_, rows);
        source_.SetDataSet(dataSet_.get());
        grid_->SetDataSource(&source_);
    }
    // Created, loaded, linked and shown.
    void Build(int rows = 5, int width = 420, int height = 240)
    {
        Create(width, height);
        grid_->Loaded();
        Open(rows);
        Show();
    }
    void Show()
    {
        window_->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        window_.reset();
        source_.SetDataSet(nullptr);
        dataSet_ = std::make_unique<TCachedDataSet>();
    }

    std::unique_ptr<TCachedDataSet> dataSet_ = std::make_unique<TCachedDataSet>();
    tavix::db::TDataSource source_;
    std::unique_ptr<QWidget> window_;
    TKVDBGrid* grid_ = nullptr;  // owned by window_
};

} // namespace tavix::controls::test
