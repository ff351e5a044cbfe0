// Edge cases of the dataset base and the table component: field definitions
// from descriptors, new records, CopyOnAppend, calculated-field writes,
// names with folders and the in-memory database, bookmark order, block
// reads, shared and temporary databases, and transactions.
#include "isam/tarn_datasets/DatasetsTestSupport.h"

#include "isam/dataset/DatasetTexts.h"
#include "platform/db/DataLink.h"
#include "platform/db/DataSource.h"
#include "platform/db/NumericFields.h"

#include <gmock/gmock.h>

namespace tarn::test {
namespace {

using ::testing::HasSubstr;
using tavix::db::TDataSetState;

// Opens up the definition step for a direct look.
struct TProbeTable : TTarnTable {
    using TTarnTable::TTarnTable;
    using TTarnDataSet::AddFieldDefFromDescriptor;
};

// Takes table and database components through cases where their state changes in less obvious
// ways: fields without a counterpart, copied records, filters, block reads, shared handles and a
// session that disappears. Most tests start from the small keyed table built by People or from one
// of their own, act through the public properties, and then read back position, state or row
// count. Tables made through the fixture live until TearDown, which drops them before the database
// they use.
class TarnDatasetsEdges : public TDatasetsTest {
protected:
    // Returns an open, empty table in dbTest. The field and index definitions must be complete
    // before CreateTable, which builds the table from them. The fixture's list owns the table
    // through a pointer, so the reference stays valid when more tables are made.
    TTarnTable& People()
    {
        TTarnTable& table = MakeTable("PEOPLE");
        table.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        table.FieldDefs().Add("NAME", TFieldType::ftString, 20);
        table.FieldDefs().Add("NOTE", TFieldType::ftMemo);
        // The primary index makes ID unique, so tests that append must give each record a
        // different ID.
        table.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary});
        table.CreateTable();
        table.Open();
        return table;
    }
};

TEST_F(TarnDatasetsEdges, DefinitionsFollowTheDescriptors)
{
    // HUGE is the one field here that gets no component field definition, so five engine fields
    // become four definitions.
    TTableDefinition definition = MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                                  {"HUGE", TEngineDataType::edtExtended},
                                                  {"COUNT", TEngineDataType::edtCardinal},
                                                  {"PRICE", TEngineDataType::edtFloat, 0, TEngineSubType::estMoney},
                                                  {"CODE", TEngineDataType::edtString, 8, TEngineSubType::estFixedChar}});
    TDatabase engine(Folder.Path());
    engine.Create("MIXED", definition);
    {
        auto cursor = engine.Open("MIXED");
        // The row starts zeroed and only two fields are set. Engine field numbers start at 1, so 1
        // is ID and 3 is COUNT.
        std::vector<uint8_t> row(cursor->GetRecordSize(), 0);
        const int32_t id = 1;
        // Larger than 2147483647, the signed 32-bit maximum. COUNT is mapped to ftInteger, and the
        // check below asks only that it isn't null.
        const uint32_t count = 4000000000u;
        cursor->SetFieldValue(1, row.data(), false, false, &id);
        cursor->SetFieldValue(3, row.data(), false, false, &count);
        cursor->AppendRecord(row.data());
        cursor->CloseCursor(true);
    }
    TTarnTable& table = MakeTable("MIXED");
    table.FieldDefs().Update();
    ASSERT_EQ(table.FieldDefs().Count(), 4);
    EXPECT_EQ(table.FieldDefs().IndexOf("HUGE"), -1);
    EXPECT_EQ(table.FieldDefs().Find("COUNT").DataType, TFieldType::ftInteger);
    // COUNT is second in the list once HUGE is left out, but its FieldNo is still the engine's 3.
    // Position and field number must not be mixed up.
    EXPECT_EQ(table.FieldDefs().Find("COUNT").FieldNo, 3);
    EXPECT_EQ(table.FieldDefs().Find("PRICE").DataType, TFieldType::ftCurrency);
    EXPECT_EQ(table.FieldDefs().Find("CODE").DataType, TFieldType::ftFixedChar);
    EXPECT_EQ(table.FieldDefs().Find("CODE").Size, 8);
    table.Open();
    EXPECT_EQ(table.FieldCount(), 4);
    EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 1);
    EXPECT_FALSE(table.FieldByName("COUNT")->IsNull());

    // Repeated names (an SQL result's duplicate columns) are numbered.
    TProbeTable probe;
    TFieldDescriptor descriptor;
    descriptor.FieldName.Set("AMOUNT");
    descriptor.DataType = TEngineDataType::edtInteger;
    uint8_t bytes[FieldDescriptorSize];
    descriptor.ToBytes(bytes);
    // The same descriptor bytes go in three times. The first keeps AMOUNT, and the repeats become
    // AMOUNT_1 and AMOUNT_2.
    for (int n = 1; n <= 3; ++n)
        probe.AddFieldDefFromDescriptor(bytes, false, n);
    // A descriptor with data type 16 adds no definition and raises nothing: after four calls the
    // count is still 3.
    descriptor.DataType = TEngineDataType(16);
    descriptor.ToBytes(bytes);
    probe.AddFieldDefFromDescriptor(bytes, false, 4);
    ASSERT_EQ(probe.FieldDefs().Count(), 3);
    EXPECT_EQ(probe.FieldDefs()[1].Name, "AMOUNT_1");
    EXPECT_EQ(probe.FieldDefs()[2].Name, "AMOUNT_2");
}

TEST_F(TarnDatasetsEdges, NewRecordsAndCopyOnAppend)
{
    TTarnTable& table = People();
    table.SetCopyOnAppend(true);
    // On an empty table the new record starts from the defaults.
    table.Append();
    // A new record has no number until it is posted; after Post it is record 1.
    EXPECT_EQ(table.RecNo(), -1);
    EXPECT_TRUE(table.FieldByName("NAME")->IsNull());
    table.FieldByName("ID")->SetAsInteger(1);
    table.FieldByName("NAME")->SetAsString("first");
    table.FieldByName("NOTE")->SetAsString("a note");
    table.Post();
    EXPECT_EQ(table.RecNo(), 1);
    // Positioned, it copies the current record, blob included.
    table.First();
    table.Append();
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "first");
    EXPECT_EQ(table.FieldByName("NOTE")->AsString(), "a note");
    // The copy brings ID 1 along, which the primary key already holds, so it has to change before
    // Post.
    table.FieldByName("ID")->SetAsInteger(2);
    table.Post();
    // Moving to the stored record shows that the memo was saved with the copy and wasn't just
    // present in the edit buffer.
    table.Last();
    EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(table.FieldByName("NOTE")->AsString(), "a note");
    table.SetCopyOnAppend(false);
    table.Append();
    EXPECT_TRUE(table.FieldByName("NAME")->IsNull());
    // Drops the unposted record, which is why the count stays at 2.
    table.Cancel();
    EXPECT_EQ(table.RecordCount(), 2);
}

TEST_F(TarnDatasetsEdges, CalculatedFieldsTakeValuesOnlyWhileCalculating)
{
    TTarnTable& table = MakeTable("PEOPLE");
    table.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
    table.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary});
    table.CreateTable();
    // Fields are set up by hand before Open: ID from its stored definition, TWICE as an extra
    // field with no column in the table. AddField takes ownership of TWICE.
    table.FieldDefs()[0].CreateField(table);
    auto twice = std::make_unique<tavix::db::TIntegerField>();
    twice->SetFieldName("TWICE");
    twice->SetFieldKind(tavix::db::TFieldKind::fkCalculated);
    table.AddField(std::move(twice));
    // Writing TWICE works in here although the table isn't being edited at that point; the same
    // write outside the handler raises. For ID 21 it gives 42.
    table.OnCalcFields = [](tavix::db::TDataSet& ds) {
        ds.FieldByName("TWICE")->SetAsInteger(ds.FieldByName("ID")->AsInteger() * 2);
    };
    table.Open();
    table.AppendRecord({Variant(21)});
    EXPECT_EQ(table.FieldByName("TWICE")->AsInteger(), 42);
    EXPECT_THAT(MessageOf([&] { table.FieldByName("TWICE")->SetAsInteger(1); }),
                HasSubstr("Table is not in edit or insert mode."));
    EXPECT_THAT(MessageOf([&] { table.FieldByName("ID")->SetAsInteger(1); }),
                HasSubstr("Table is not in edit or insert mode."));
}

TEST_F(TarnDatasetsEdges, NamesWithFoldersAndTheMemoryDatabase)
{
    TTarnTable table(&Owner);
    // The name is split after the last separator: the folder becomes the database name, with
    // slashes turned into backslashes, and the rest is the table name.
    table.SetTableName("/srv/data/CUSTOMER");
    EXPECT_EQ(table.DatabaseName(), "\\srv\\data\\");
    EXPECT_EQ(table.TableName(), "CUSTOMER");
    TTarnTable memory(&Owner);
    memory.SetDatabaseName("mEmOrY");
    EXPECT_TRUE(memory.InMemory());
    // The memory database is recognised whatever the case of its name. Its name is kept, and the
    // folder part of the table name is dropped.
    memory.SetTableName("/srv/data/ORDERS");
    EXPECT_EQ(memory.DatabaseName(), "mEmOrY");
    EXPECT_EQ(memory.TableName(), "ORDERS");
    memory.FieldDefs().Add("ID", TFieldType::ftInteger);
    memory.CreateTable();
    memory.Open();
    memory.AppendRecord({Variant(5)});
    EXPECT_EQ(memory.RecordCount(), 1);
    // Without a primary key bookmarks are record numbers.
    memory.AppendRecord({Variant(6)});
    memory.AppendRecord({Variant(7)});
    memory.First();
    // Taken on record 1 and compared with record 3, which gives -1. Going back to it must find ID
    // 5, the first value appended.
    const tavix::db::TBookmark first = memory.GetBookmark();
    memory.Last();
    EXPECT_EQ(memory.CompareBookmarks(first, memory.GetBookmark()), -1);
    memory.GotoBookmark(first);
    EXPECT_EQ(memory.FieldByName("ID")->AsInteger(), 5);
    EXPECT_TRUE(memory.Locate("ID", Variant(7), {}));
    EXPECT_EQ(memory.FieldByName("ID")->AsInteger(), 7);
    memory.Close();
    // The table was created and filled, yet no data file appears in the scratch folder.
    EXPECT_FALSE(Folder.Has("ORDERS.DAT"));
    memory.RemoveTable();
    EXPECT_THAT(MessageOf([&] { TTarnTable unnamed(&Owner); unnamed.SetDatabaseName("dbTest"); unnamed.Open(); }),
                HasSubstr("Missing table name."));
}

TEST_F(TarnDatasetsEdges, BookmarksOrderAndGoBack)
{
    TTarnTable& table = People();
    for (int i = 1; i <= 5; ++i)
        table.AppendRecord({Variant(i), Variant("n" + std::to_string(i))});
    table.First();
    const tavix::db::TBookmark first = table.GetBookmark();
    table.Next();
    table.Next();
    const tavix::db::TBookmark third = table.GetBookmark();
    EXPECT_EQ(table.CompareBookmarks(first, third), -1);
    EXPECT_EQ(table.CompareBookmarks(third, first), 1);
    // An empty bookmark sorts after a real one, and two empty ones are equal.
    EXPECT_EQ(table.CompareBookmarks(first, {}), -1);
    EXPECT_EQ(table.CompareBookmarks({}, first), 1);
    EXPECT_EQ(table.CompareBookmarks({}, {}), 0);
    table.GotoBookmark(first);
    EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 1);
    EXPECT_TRUE(table.BookmarkValid(third));
    table.SetRecNo(4);
    EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 4);
    EXPECT_TRUE(table.IsSequenced());
    table.SetFilter("ID > 2");
    table.SetFiltered(true);
    // With the filter on, the table no longer counts as sequenced; IDs 3, 4 and 5 are left to
    // show.
    EXPECT_FALSE(table.IsSequenced());
    // Leaves the first shown record, so that finding ID 3 again proves the move back.
    table.Next();
    // Setting Filtered again still goes to the first record.
    table.SetFiltered(true);
    EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 3);
    // An empty text drops the expression filter.
    table.SetFilter("");
    // Filtered is still true here, but with no filter text all five records are shown.
    int shown = 0;
    for (table.First(); !table.Eof(); table.Next())
        ++shown;
    EXPECT_EQ(shown, 5);
}

TEST_F(TarnDatasetsEdges, BlockReadsRunOnlyWithoutSeveralRowsShown)
{
    TTarnTable& table = People();
    for (int i = 1; i <= 50; ++i)
        table.AppendRecord({Variant(i), Variant("n" + std::to_string(i))});
    table.First();
    table.SetBlockReadSize(8);
    EXPECT_EQ(table.State(), TDataSetState::dsBlockRead);
    int sum = 0, read = 0;
    // The limit of 100 stops the loop if Eof is never reached. A skipped or repeated row would
    // change the count of 50 or the sum of 1275.
    while (!table.Eof() && read < 100) {
        sum += table.FieldByName("ID")->AsInteger();
        ++read;
        table.Next();
    }
    // Size 0 ends the block read and returns the table to browsing.
    table.SetBlockReadSize(0);
    EXPECT_EQ(read, 50);
    EXPECT_EQ(sum, 50 * 51 / 2);
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);

    // A link that shows several rows keeps the block read away.
    tavix::db::TDataSource source;
    source.SetDataSet(&table);
    tavix::db::TDataLink link;
    // Five rows on the link are enough for SetBlockReadSize to leave the table in dsBrowse instead
    // of dsBlockRead.
    link.SetBufferCount(5);
    link.SetDataSource(&source);
    table.First();
    table.SetBlockReadSize(8);
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    link.SetDataSource(nullptr);
}

TEST_F(TarnDatasetsEdges, SharedAndTemporaryDatabases)
{
    TTarnComponentOwner owner;
    TTarnDatabase first(&owner);
    // Sharing is switched on before the name is set, because a name already in use is refused to a
    // database that doesn't share.
    first.SetHandleShared(true);
    first.SetDatabaseName("dbShared");
    first.SetDirectory(Folder.Path());
    TTarnDatabase second(&owner);
    second.SetHandleShared(true);
    second.SetDatabaseName("dbShared");
    first.Open();
    // The second database has no directory of its own; it opens on the handle of the first.
    // Closing it leaves the first connected.
    second.Open();
    EXPECT_EQ(first.Handle(), second.Handle());
    second.Close();
    EXPECT_TRUE(first.Connected());
    TTarnDatabase third(&owner);
    EXPECT_THAT(MessageOf([&] { third.SetDatabaseName("dbShared"); }),
                HasSubstr("Database name dbShared already exists."));

    // A table naming a folder gets a temporary database of the session.
    TTarnTable& people = People();
    people.Close();
    TTarnTable byFolder(&Owner);
    // Only the path is given, so the folder serves as database name. The temporary database exists
    // while the table is open and is gone after Close.
    byFolder.SetTableName(Folder.Path() + "/PEOPLE");
    byFolder.Open();
    ASSERT_NE(byFolder.Database(), nullptr);
    EXPECT_TRUE(byFolder.Database()->Temporary());
    EXPECT_EQ(byFolder.RecordCount(), 0);
    byFolder.Close();
    EXPECT_EQ(byFolder.Database(), nullptr);
}

TEST_F(TarnDatasetsEdges, TransactionsOfTheDatabase)
{
    TTarnTable& table = People();
    table.AppendRecord({Variant(1), Variant("kept")});
    Database->OpenTransaction();
    table.AppendRecord({Variant(2), Variant("rolled back")});
    Database->AbandonTransaction();
    // Refresh rereads the table after the rollback, so the count covers only the record appended
    // before the transaction.
    table.Refresh();
    EXPECT_EQ(table.RecordCount(), 1);
    Database->OpenTransaction();
    table.AppendRecord({Variant(3), Variant("committed")});
    Database->FinishTransaction();
    // Closing and reopening shows that the commit lasted: records 1 and 3 remain, 2 was rolled
    // back.
    table.Close();
    table.Open();
    EXPECT_EQ(table.RecordCount(), 2);
}

TEST_F(TarnDatasetsEdges, ADatabaseOfASessionThatGoesFallsBackToTheDefaultSession)
{
    TTarnComponentOwner owner;
    auto session = std::make_unique<TTarnSession>(&owner);
    session->SetSessionName("Passing");
    TTarnDatabase database(&owner);
    database.SetSessionName("Passing");
    database.SetDatabaseName("dbPassing");
    database.SetDirectory(Folder.Path());
    database.Open();
    EXPECT_EQ(database.Session(), session.get());
    // Destroying the session closes its database but leaves the component usable. Its session name
    // becomes empty, which selects the default session, and it can open again without its name or
    // directory being set anew.
    session.reset();
    EXPECT_FALSE(database.Connected());
    EXPECT_EQ(database.SessionName(), "");
    EXPECT_EQ(database.Session(), Sessions().FindSession({}));
    database.Open();
    EXPECT_TRUE(database.Connected());
}

TEST_F(TarnDatasetsEdges, AnAutoSessionMustBeTheOwnersOnlySession)
{
    TTarnComponentOwner owner;
    TTarnSession one(&owner);
    // A second session with the same owner is enough to refuse the automatic name, even though
    // neither has been activated. The flag stays false after the refusal.
    TTarnSession two(&owner);
    one.SetName("One");
    EXPECT_THAT(MessageOf([&] { one.SetAutoSessionName(true); }),
                HasSubstr("The active auto-session can be the only active session."));
    EXPECT_FALSE(one.AutoSessionName());
}

} // namespace
} // namespace tarn::test
