// The in-memory dataset gives its rows' memory back whichever way the rows
// leave: emptied, deleted one by one, dropped by a new layout, or with the
// dataset. A large table takes whole page blocks, which the process
// accounts for, so a row kept by mistake shows as a block still in use.
#include "db/DataSetFixture.h"

#include "platform/sys/PageMemory.h"

#include <gtest/gtest.h>

using namespace tavix::db;
using namespace tavix::db::test;
using tavix::sys::PageBlockBytesInUse;

namespace {

// Enough rows, with a memo on every other one, to outgrow the heap slabs.
void Fill(TCachedDataSet& dataSet, int count)
{
    for (int id = 1; id <= count; ++id) {
        dataSet.Append();
        dataSet.FieldByName("ID")->SetAsInteger(id);
        dataSet.FieldByName("Name")->SetAsString("row " + std::to_string(id));
        if (id % 2 == 0)
            dataSet.FieldByName("Note")->SetAsString(std::string(40, char('a' + id % 26)));
        dataSet.Post();
    }
}

void Define(TCachedDataSet& dataSet)
{
    dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
    dataSet.FieldDefs().Add("Name", TFieldType::ftString, 300);
    dataSet.FieldDefs().Add("Note", TFieldType::ftMemo);
}

} // namespace

TEST(PipelineSpeedRowMemory, EveryWayOfRemovingRowsGivesTheirBlocksBack)
{
    const size_t before = PageBlockBytesInUse();
    constexpr int Rows = 20000;
    {
        TCachedDataSet dataSet;
        Define(dataSet);
        dataSet.Open();

        Fill(dataSet, Rows);
        ASSERT_GT(PageBlockBytesInUse(), before) << "the table outgrew the heap slabs";
        dataSet.EmptyDataSet();
        EXPECT_EQ(PageBlockBytesInUse(), before) << "emptied";

        Fill(dataSet, Rows);
        dataSet.Last();
        while (!dataSet.IsEmpty())
            dataSet.Delete();
        EXPECT_EQ(dataSet.RowCount(), 0);
        EXPECT_EQ(PageBlockBytesInUse(), before) << "deleted one by one";

        Fill(dataSet, Rows);
        dataSet.Close();
        dataSet.FieldDefs().Clear();
        dataSet.FieldDefs().Add("Other", TFieldType::ftFloat);
        dataSet.Open();
        EXPECT_EQ(dataSet.RowCount(), 0);
        EXPECT_EQ(PageBlockBytesInUse(), before) << "dropped by a new layout";
    }
    {
        TCachedDataSet dataSet;
        Define(dataSet);
        dataSet.Open();
        Fill(dataSet, Rows);
        dataSet.First();
        EXPECT_EQ(dataSet.FieldByName("Note")->AsString(), "") << "odd rows keep no memo";
        dataSet.Next();
        EXPECT_EQ(dataSet.FieldByName("Note")->AsString(), std::string(40, 'c'));
    }
    EXPECT_EQ(PageBlockBytesInUse(), before) << "gone with the dataset";
}
