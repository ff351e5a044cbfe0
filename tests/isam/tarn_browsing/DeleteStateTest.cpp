// Where a table component stands after it deletes a record: on the next
// record (the prior one at the end), with the rows on disk still shown, in
// index order and in record order, and a delete loop that empties the table.
#include "isam/tarn_datasets/DatasetsTestSupport.h"

#include "platform/db/DataSource.h"

namespace tarn::test {
namespace {

class TarnBrowsingDelete : public TDatasetsTest {
protected:
    // Eight records with ids 1..8, with or without a primary index.
    TTarnTable& EightRecords(bool keyed)
    {
        TTarnTable& table = MakeTable("EIGHT" + std::to_string(Tables.size()));
        table.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        table.FieldDefs().Add("NAME", TFieldType::ftString, 20);
        if (keyed)
            table.IndexDefs().Add("", "ID", TIndexOptions{TIndexOption::ixPrimary});
        table.CreateTable();
        table.Open();
        for (int id = 1; id <= 8; ++id)
            table.AppendRecord({Variant(id), Variant("name " + std::to_string(id))});
        table.First();
        return table;
    }

    static std::vector<int> Ids(TTarnTable& table)
    {
        std::vector<int> ids;
        for (table.First(); !table.Eof(); table.Next())
            ids.push_back(table.FieldByName("ID")->AsInteger());
        return ids;
    }
};

TEST_F(TarnBrowsingDelete, TheNextRecordBecomesCurrentAndThePriorOneAtTheEnd)
{
    struct TCase {
        bool Keyed;
        int Deleted;
        int CurrentAfter;
    };
    const TCase cases[] = {{true, 1, 2}, {true, 2, 3}, {true, 5, 6}, {true, 8, 7},
                           {false, 1, 2}, {false, 2, 3}, {false, 5, 6}, {false, 8, 7}};
    for (const TCase& c : cases) {
        SCOPED_TRACE((c.Keyed ? "index order, delete " : "record order, delete ") + std::to_string(c.Deleted));
        TTarnTable& table = EightRecords(c.Keyed);
        tavix::db::TDataSource source;
        source.SetDataSet(&table);
        ASSERT_TRUE(table.Locate("ID", Variant(c.Deleted), {}));
        table.Delete();

        EXPECT_FALSE(table.IsEmpty());
        EXPECT_FALSE(table.Bof() && table.Eof());
        EXPECT_EQ(table.RecordCount(), 7);
        EXPECT_EQ(table.FieldByName("ID")->AsInteger(), c.CurrentAfter);
        // The buffers hold the neighbours as well: a step back and forth
        // reads the table as it is on disk.
        std::vector<int> expected;
        for (int id = 1; id <= 8; ++id)
            if (id != c.Deleted)
                expected.push_back(id);
        EXPECT_EQ(Ids(table), expected);

        source.SetDataSet(nullptr);
        table.Close();
    }
}

TEST_F(TarnBrowsingDelete, DeletingWhileNotEofRemovesEveryRecord)
{
    for (bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "index order" : "record order");
        TTarnTable& table = EightRecords(keyed);
        int deleted = 0;
        while (!table.Eof() && deleted < 20) {
            table.Delete();
            ++deleted;
        }
        EXPECT_EQ(deleted, 8);
        EXPECT_TRUE(table.IsEmpty());
        EXPECT_EQ(table.RecordCount(), 0);
        table.Close();
        table.Open();
        EXPECT_EQ(table.RecordCount(), 0);
        table.Close();
    }
}

} // namespace
} // namespace tarn::test
