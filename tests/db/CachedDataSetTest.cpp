// The in-memory dataset's own behaviour: rows kept in index order while
// editing, blobs through streams, rows kept across close and open, emptying.
#include "DataSetFixture.h"

#include "platform/db/BlobFields.h"

#include <gtest/gtest.h>

using namespace tavix::db;
using namespace tavix::db::test;

namespace {

// Drives the in-memory dataset through its public calls and reads the rows back to compare them.
// Names walks from First to Eof, so it leaves the cursor at the end; a check on the current record
// has to come before it, and a test that needs a certain row must position again afterwards. Every
// test builds its own dataset, from field definitions or through FillNumbered, so no state passes
// from one to the next.
std::vector<std::string> Names(TDataSet& dataSet)
{
    std::vector<std::string> names;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
        names.push_back(dataSet.FieldByName("Name")->AsString());
    return names;
}

} // namespace

TEST(CachedDataSet, IndexFieldNamesKeepsRowsOrdered)
{
    TCachedDataSet dataSet;
    dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
    dataSet.FieldDefs().Add("Name", TFieldType::ftString, 10);
    dataSet.Open();
    // The ID is taken from the row count before the append, so pear gets 1, apple 2 and fig 3; the
    // ID order below relies on these numbers.
    for (const char* name : {"pear", "apple", "fig"})
        dataSet.AppendRecord({Variant(int(dataSet.RowCount()) + 1), Variant(name)});
    dataSet.AppendRecord({Variant(4), Variant::Null()});
    EXPECT_EQ(Names(dataSet), (std::vector<std::string>{"pear", "apple", "fig", ""}));
    // Names has just run to the end, so the test positions on fig again to have a current record
    // that the re-sort must keep.
    dataSet.Locate("Name", Variant("fig"), {});
    dataSet.SetIndexFieldNames("Name");
    EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "fig") << "the current record stays current";
    // The null name reads as an empty string and sorts ahead of the real names.
    EXPECT_EQ(Names(dataSet), (std::vector<std::string>{"", "apple", "fig", "pear"}));
    // A posted edit moves the record to its place and keeps it current.
    dataSet.Locate("Name", Variant("apple"), {});
    dataSet.Edit();
    dataSet.FieldByName("Name")->SetAsString("zucchini");
    dataSet.Post();
    EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "zucchini");
    EXPECT_TRUE(dataSet.Eof() || dataSet.RecNo() == 4);
    dataSet.Insert();
    dataSet.FieldByName("Name")->SetAsString("banana");
    dataSet.Post();
    // The insert starts on zucchini, yet the posted row lands by its value: after the null name
    // and before fig, which is record 2 counting from 1.
    EXPECT_EQ(dataSet.RecNo(), 2);
    EXPECT_EQ(Names(dataSet), (std::vector<std::string>{"", "banana", "fig", "pear", "zucchini"}));
    dataSet.SetIndexFieldNames("ID");
    // Banana was posted without an ID, and null sorts first. Then come pear 1, zucchini 2 (the
    // former apple), fig 3 and the nameless row 4.
    EXPECT_EQ(Names(dataSet), (std::vector<std::string>{"banana", "pear", "zucchini", "fig", ""}));

    // An order chosen while closed applies at the next open.
    dataSet.Close();
    dataSet.SetIndexFieldNames("Name");
    dataSet.Open();
    EXPECT_EQ(Names(dataSet), (std::vector<std::string>{"", "banana", "fig", "pear", "zucchini"}));
}

TEST(CachedDataSet, BlobsThroughStreams)
{
    TCachedDataSet dataSet;
    dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
    dataSet.FieldDefs().Add("Data", TFieldType::ftBlob);
    dataSet.FieldDefs().Add("Notes", TFieldType::ftMemo);
    dataSet.Open();
    std::string bytes;
    // As 7 shares no factor with 256, the pattern runs through all byte values, zero included,
    // before it repeats. A blob path that stopped at a zero byte would fail the comparison.
    for (int i = 0; i < 100000; ++i)
        bytes += char(i * 7);
    dataSet.Append();
    dataSet.FieldByName("ID")->SetAsInteger(1);
    {
        // Two writes of 50000 bytes must join into one blob. The inner block ends the stream
        // before the record is checked and posted.
        std::unique_ptr<TStream> stream = dataSet.CreateBlobStream(dataSet.FieldByName("Data"), TBlobStreamMode::bmWrite);
        stream->WriteString(bytes.substr(0, 50000));
        stream->WriteString(bytes.substr(50000));
    }
    EXPECT_TRUE(dataSet.Modified());
    dataSet.Post();
    // Only the ID is given, so this second row has a null Data field, which is checked after the
    // Next further down.
    dataSet.AppendRecord({Variant(2)});
    dataSet.First();
    // This pointer is used for the rest of the test: the field object stays the same and reads
    // whichever record is current.
    auto* data = dynamic_cast<TBlobField*>(dataSet.FieldByName("Data"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->BlobSize(), 100000);
    EXPECT_EQ(data->AsString(), bytes);
    EXPECT_TRUE(dataSet.FieldByName("Notes")->IsNull());
    std::string whole;
    // Blob data is addressed by field number, counted from 1 in definition order, so Data is 2.
    EXPECT_EQ(dataSet.GetBlobFieldData(2, whole), 100000);
    EXPECT_EQ(whole, bytes);

    // Cancel drops an edited blob; an emptied blob reads as null.
    dataSet.Edit();
    data->SetAsString("short");
    EXPECT_EQ(data->AsString(), "short");
    dataSet.Cancel();
    EXPECT_EQ(data->BlobSize(), 100000);
    dataSet.Edit();
    data->Clear();
    dataSet.Post();
    EXPECT_TRUE(data->IsNull());
    EXPECT_EQ(data->AsString(), "");
    dataSet.Next();
    EXPECT_TRUE(data->IsNull());

    // Reading happens anywhere; writing only while editing.
    try {
        // The last Post returned the dataset to browsing, so asking for a write stream has to
        // throw. FAIL is reached only if it does not.
        dataSet.CreateBlobStream(data, TBlobStreamMode::bmWrite);
        FAIL();
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Dataset not in edit or insert mode");
    }
}

TEST(CachedDataSet, RowsOutliveCloseAndEmptyDataSetRemovesThem)
{
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 4);
    dataSet.Close();
    // The reopen adds no rows. The four must come from what the dataset kept, and the cursor
    // starts on the first.
    dataSet.Open();
    EXPECT_EQ(dataSet.RecordCount(), 4);
    EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "R1");
    dataSet.EmptyDataSet();
    EXPECT_TRUE(dataSet.IsEmpty());
    EXPECT_EQ(dataSet.RecordCount(), 0);
    dataSet.SetReadOnly(true);
    EXPECT_FALSE(dataSet.CanModify());
    // The field itself was not made read-only; it answers for its dataset as well.
    EXPECT_FALSE(dataSet.FieldByName("ID")->CanModify());
}

TEST(CachedDataSet, ClearFieldsAndSetFieldsWhileEditing)
{
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 2);
    dataSet.Edit();
    dataSet.ClearFields();
    EXPECT_TRUE(dataSet.FieldByName("ID")->IsNull());
    EXPECT_TRUE(dataSet.FieldByName("Name")->IsNull());
    // Values are matched to fields by position: 9 goes to ID and "nine" to Name.
    dataSet.SetFields({Variant(9), Variant("nine")});
    dataSet.Post();
    EXPECT_EQ(dataSet.FieldValues("ID;Name")[1].AsString(), "nine");
    // The Post ended the edit, and clearing fields outside of one is refused.
    EXPECT_THROW(dataSet.ClearFields(), EDatabaseError);
}

// Rows share large blocks: deleting rows, adding them again, emptying and a
// reopen under other fields must keep every value (long memos included).
TEST(CachedDataSet, RowsStayWholeThroughDeletesRefillsAndANewLayout)
{
    TCachedDataSet dataSet;
    dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
    dataSet.FieldDefs().Add("Name", TFieldType::ftString, 12);
    dataSet.FieldDefs().Add("Notes", TFieldType::ftMemo);
    dataSet.Open();
    // The text depends on the ID alone, so the expected value can be rebuilt at any time. For 7 it
    // is 40 times 'h' followed by "7"; lengths vary from row to row.
    auto memo = [](int id) { return std::string(size_t(40 + id % 7), char('a' + id % 26)) + std::to_string(id); };
    const int count = 1300; // more than two blocks' worth
    for (int id = 1; id <= count; ++id)
        dataSet.AppendRecord({Variant(id), Variant("N" + std::to_string(id)), Variant(memo(id))});
    // The loop header does not advance, because Delete already brings another row to the cursor.
    // Calling Next after a delete as well would skip a row.
    for (dataSet.First(); !dataSet.Eof();) {
        if (dataSet.FieldByName("ID")->AsInteger() % 2 == 0)
            dataSet.Delete();
        else
            dataSet.Next();
    }
    // These 400 rows follow 650 deletes, so new rows are stored after space has been given up.
    for (int id = count + 1; id <= count + 400; ++id)
        dataSet.AppendRecord({Variant(id), Variant("N" + std::to_string(id)), Variant(memo(id))});
    int seen = 0;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next(), ++seen) {
        const int id = dataSet.FieldByName("ID")->AsInteger();
        ASSERT_TRUE(id % 2 == 1 || id > count) << id;
        ASSERT_EQ(dataSet.FieldByName("Name")->AsString(), "N" + std::to_string(id));
        ASSERT_EQ(dataSet.FieldByName("Notes")->AsString(), memo(id));
    }
    // Of 1300 rows the 650 odd ones remain, and 400 are added: 1050.
    EXPECT_EQ(seen, count / 2 + 400);

    dataSet.EmptyDataSet();
    dataSet.AppendRecord({Variant(7), Variant("again"), Variant(memo(7))});
    EXPECT_EQ(dataSet.RecordCount(), 1);
    EXPECT_EQ(dataSet.FieldByName("Notes")->AsString(), memo(7));

    dataSet.Close();
    // Definitions and fields are both cleared while the dataset is closed, so the next open works
    // from the Code definition alone.
    dataSet.FieldDefs().Clear();
    dataSet.Fields().Clear();
    dataSet.FieldDefs().Add("Code", TFieldType::ftLargeint);
    dataSet.Open();
    EXPECT_TRUE(dataSet.IsEmpty()) << "rows of the old fields are gone";
    // From code 3 on, the product is 3000000021 or more and no longer fits a signed 32-bit
    // integer, so a narrowed value would show.
    for (int64_t code = 1; code <= 600; ++code)
        dataSet.AppendRecord({Variant(code * 1000000007LL)});
    dataSet.Last();
    EXPECT_EQ(dataSet.FieldByName("Code")->AsLargeInt(), 600 * 1000000007LL);
}
