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

// Enough rows to outgrow the heap slabs, with a memo on every other one
// when the table has memos.
void Fill(TCachedDataSet& dataSet, int count)
{
    TField* note = dataSet.FindField("Note");
    for (int id = 1; id <= count; ++id) {
        dataSet.Append();
        dataSet.FieldByName("ID")->SetAsInteger(id);
        dataSet.FieldByName("Name")->SetAsString("row " + std::to_string(id));
        if (note && id % 2 == 0)
            dataSet.FieldByName("Note")->SetAsString(std::string(40, char('a' + id % 26)));
        dataSet.Post();
    }
}

void Define(TCachedDataSet& dataSet, bool withMemo)
{
    dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
    dataSet.FieldDefs().Add("Name", TFieldType::ftString, 300);
    if (withMemo)
        dataSet.FieldDefs().Add("Note", TFieldType::ftMemo);
}

void ExpectEveryWayOfRemovingRowsGivesTheirBlocksBack(bool withMemo)
{
    const size_t before = PageBlockBytesInUse();
    constexpr int Rows = 20000;
    {
        TCachedDataSet dataSet;
        Define(dataSet, withMemo);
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
        Define(dataSet, withMemo);
        dataSet.Open();
        Fill(dataSet, Rows);
        dataSet.First();
        if (withMemo) {
            EXPECT_EQ(dataSet.FieldByName("Note")->AsString(), "") << "odd rows keep no memo";
        }
        dataSet.Next();
        EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "row 2");
        if (withMemo) {
            EXPECT_EQ(dataSet.FieldByName("Note")->AsString(), std::string(40, 'c'));
        }
    }
    EXPECT_EQ(PageBlockBytesInUse(), before) << "gone with the dataset";
}

} // namespace

// Rows with blob values are taken apart one by one; rows without any go
// back with their slabs at once.
TEST(PipelineSpeedRowMemory, EveryWayOfRemovingRowsGivesTheirBlocksBack)
{
    for (bool withMemo : {true, false}) {
        SCOPED_TRACE(withMemo ? "rows with memos" : "rows without blobs");
        ExpectEveryWayOfRemovingRowsGivesTheirBlocksBack(withMemo);
    }
}
