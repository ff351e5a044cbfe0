// The table component on real tables: creation from definitions, appends of
// non-ASCII text read back and by the independent inspector, text the
// table's code page cannot hold, record locks of another session, blobs
// through the blob stream, and the calls of the ISAM datasource window.
#include "isam/tarn_datasets/DatasetsTestSupport.h"

#include "isam/base/ETarnEngineError.h"
#include "isam/dataset/TarnBlobStream.h"
#include "platform/db/DataSource.h"
#include "platform/db/StringFields.h"

#include <gmock/gmock.h>

namespace tarn::test {
namespace {

using ::testing::HasSubstr;
using tavix::db::TBlobStreamMode;
using tavix::db::TDataSetState;

// Takes the table component through creating, appending, editing, compacting, renaming and
// removing real files. DefinePeople gives each test the same columns and indexes, and a test that
// must show what was stored closes and reopens the table before reading it back. Two tests add a
// second owner with its own session, database and table on the same folder, so that locks and
// changes meet as they would between two users. Refusals are checked by error number or by words
// in the message, followed by a look at what the table still holds.
std::string PersonName(int i)
{
    static const char* const names[] = {"Zoë", "Ångström", "Façade", "Müller", "naïve", "Øresund", "plain"};
    return std::string(names[i % 7]) + " #" + std::to_string(i);
}

// Has to run before CreateTable. The order of the columns matters, since the AppendRecord calls
// give ID and NAME by position and leave the rest unset. The primary index is added last here, yet
// TheIsamWindowsCalls expects it first once the definitions are read back.
void DefinePeople(TTarnTable& table)
{
    table.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
    table.FieldDefs().Add("NAME", TFieldType::ftString, 40);
    table.FieldDefs().Add("AMOUNT", TFieldType::ftFloat);
    table.FieldDefs().Add("NOTE", TFieldType::ftMemo);
    table.FieldDefs().Add("DATA", TFieldType::ftBlob);
    table.IndexDefs().Add("BYNAME", "NAME", TIndexOptions{});
    table.IndexDefs().Add("", "ID", TIndexOptions{TIndexOption::ixPrimary});
}

class TarnDatasetsTable : public TDatasetsTest {};

TEST_F(TarnDatasetsTable, AppendedTextReadsBackAndAgreesWithTheInspector)
{
    TTarnTable& table = MakeTable("PEOPLE");
    DefinePeople(table);
    table.CreateTable();
    table.Open();
    for (int i = 1; i <= 1000; ++i) {
        table.Append();
        table.FieldByName("ID")->SetAsInteger(i);
        table.FieldByName("NAME")->SetAsString(PersonName(i));
        table.FieldByName("AMOUNT")->SetAsFloat(i * 1.5);
        table.Post();
    }
    table.Close();
    table.Open();
    EXPECT_EQ(table.RecordCount(), 1000);
    // No index is named, so the rows must come in ID order. The counter holds the ID due next and
    // ends one past the last, at 1001, which also catches a loop that stops early.
    int expected = 1;
    for (table.First(); !table.Eof(); table.Next(), ++expected) {
        ASSERT_EQ(table.FieldByName("ID")->AsInteger(), expected);
        ASSERT_EQ(table.FieldByName("NAME")->AsString(), PersonName(expected));
        ASSERT_DOUBLE_EQ(table.FieldByName("AMOUNT")->AsFloat(), expected * 1.5);
    }
    EXPECT_EQ(expected, 1001);
    table.Close();

    // Python prints ID|NAME for each record whose status is 0. The exit status of a shell pipe is
    // that of its last command, so this ExitCode speaks for python alone; the InspectTable call
    // below asks for the inspector's own result.
    const TCommandResult inspected = RunCommand(
        InspectorCommand() + " --json " + Quoted(Folder.File("PEOPLE.DAT")) +
        " | /usr/bin/python3 -c \"import json,sys\nr=json.loads(sys.stdin.readline())\n"
        "[print(x['values']['ID'], x['values']['NAME'], sep='|') for x in r['records'] if x['status']==0]\"");
    ASSERT_EQ(inspected.ExitCode, 0) << inspected.Output;
    std::string wanted;
    for (int i = 1; i <= 1000; ++i)
        wanted += std::to_string(i) + "|" + PersonName(i) + "\n";
    EXPECT_EQ(inspected.Output, wanted);
    EXPECT_EQ(InspectTable(Folder, "PEOPLE").ExitCode, 0);
}

TEST_F(TarnDatasetsTable, TextTheCodePageCannotHoldIsRefusedAndNothingIsStored)
{
    TTarnTable& table = MakeTable("PEOPLE");
    DefinePeople(table);
    table.CreateTable();
    table.Open();
    table.AppendRecord({Variant(1), Variant("first")});
    table.Append();
    table.FieldByName("ID")->SetAsInteger(2);
    // The text is Greek, and the table's default page 1252 has no Greek alphabet. The refusal must
    // come from the assignment itself, not later from Post.
    const std::string message = MessageOf([&] { table.FieldByName("NAME")->SetAsString("Αθήνα"); });
    EXPECT_THAT(message, HasSubstr("NAME"));
    // This is the Greek capital alpha, not the Latin A, so the letters of NAME in the message
    // cannot satisfy the check.
    EXPECT_THAT(message, HasSubstr("Α"));
    EXPECT_TRUE(table.FieldByName("NAME")->IsNull());
    // The memo refuses it too, before anything reaches the blob.
    EXPECT_THAT(MessageOf([&] { table.FieldByName("NOTE")->SetAsString("Ωμέγα"); }), HasSubstr("NOTE"));
    table.Cancel();
    EXPECT_EQ(table.RecordCount(), 1);
    // The filter text is converted as well.
    EXPECT_THAT(MessageOf([&] { table.SetFilter("NAME = 'Ωμέγα'"); }), HasSubstr("Ω"));
    EXPECT_EQ(table.Filter(), "");
}

TEST_F(TarnDatasetsTable, EditingARecordAnotherSessionHoldsRaisesTheLockErrorAndKeepsBrowsing)
{
    TTarnTable& table = MakeTable("PEOPLE");
    DefinePeople(table);
    table.CreateTable();
    table.Open();
    table.AppendRecord({Variant(1), Variant("one")});
    table.AppendRecord({Variant(2), Variant("two")});

    // The owner is declared before the components that take its address, so it is destroyed after
    // them. Names tie the parts together: the table reaches its session through "Other" and its
    // database through "dbOther".
    TTarnComponentOwner otherOwner;
    TTarnSession other(&otherOwner);
    other.SetSessionName("Other");
    TTarnDatabase otherDatabase(&otherOwner);
    otherDatabase.SetSessionName("Other");
    otherDatabase.SetDatabaseName("dbOther");
    otherDatabase.SetDirectory(Folder.Path());
    otherDatabase.SetConnected(true);
    TTarnTable otherTable(&otherOwner);
    otherTable.SetSessionName("Other");
    otherTable.SetDatabaseName("dbOther");
    otherTable.SetTableName("PEOPLE");
    otherTable.Open();
    otherTable.First();
    // Takes the record lock and holds it until Cancel below, so the first session's Edit meets a
    // locked record.
    otherTable.Edit();

    table.First();
    EXPECT_EQ(EngineErrorOf([&] { table.Edit(); }), 10258);
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    otherTable.Cancel();
    table.Edit();
    table.FieldByName("NAME")->SetAsString("changed");
    table.Post();
    otherTable.Refresh();
    EXPECT_EQ(otherTable.FieldByName("NAME")->AsString(), "changed");
}

// Makes repeatable bytes: the same size and seed give the same text, so a test can rebuild the
// value it expects. The unsigned state wraps modulo 2^32, as this linear congruential generator
// needs, and the top byte is taken because the low bits repeat after short periods. With seed 0
// the state goes from 1 to 0x41C67EA6 and the first byte is 0x41. Zero bytes can occur, so the
// result must be handled by its length.
std::string Pattern(size_t size, int seed)
{
    std::string bytes(size, '\0');
    uint32_t state = uint32_t(seed) * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    return bytes;
}

TEST_F(TarnDatasetsTable, MegabyteMemoAndBlobGoThroughTheBlobStream)
{
    TTarnTable& table = MakeTable("PEOPLE");
    DefinePeople(table);
    table.CreateTable();
    table.Open();
    std::string memo;
    while (memo.size() < (1u << 20))
        memo += "Ligne é " + std::to_string(memo.size()) + "\r\n";
    const std::string blob = Pattern(1u << 20, 7);
    table.Append();
    table.FieldByName("ID")->SetAsInteger(1);
    {
        auto stream = table.CreateBlobStream(table.FieldByName("NOTE"), TBlobStreamMode::bmWrite);
        // Writes pieces of 4000 bytes, the last one holding what is left. A cut can fall between
        // the two UTF-8 bytes of an é, so the text must survive being split inside a character.
        for (size_t at = 0; at < memo.size(); at += 4000)
            stream->Write(memo.data() + at, int64_t(std::min<size_t>(4000, memo.size() - at)));
    }
    {
        auto stream = table.CreateBlobStream(table.FieldByName("DATA"), TBlobStreamMode::bmWrite);
        stream->Write(blob.data(), int64_t(blob.size()));
    }
    table.Post();
    table.Close();
    table.Open();
    EXPECT_EQ(table.FieldByName("NOTE")->AsString(), memo);
    auto stream = table.CreateBlobStream(table.FieldByName("DATA"), TBlobStreamMode::bmRead);
    EXPECT_EQ(stream->Size(), int64_t(blob.size()));
    stream->Seek(1000, tavix::db::TSeekOrigin::soBeginning);
    std::string piece(500, '\0');
    EXPECT_EQ(stream->Read(piece.data(), 500), 500);
    EXPECT_EQ(piece, blob.substr(1000, 500));
    // Reading past the end gives what is there and no error.
    stream->Seek(-10, tavix::db::TSeekOrigin::soEnd);
    EXPECT_EQ(stream->Read(piece.data(), 500), 10);
    stream.reset();
    table.Close();
    EXPECT_EQ(InspectTable(Folder, "PEOPLE").ExitCode, 0);
}

TEST_F(TarnDatasetsTable, ABlobAnotherSessionReplacedIsReadAfterOneRefresh)
{
    TTarnTable& table = MakeTable("PEOPLE");
    DefinePeople(table);
    table.CreateTable();
    table.Open();
    table.Append();
    table.FieldByName("ID")->SetAsInteger(1);
    table.FieldByName("DATA")->SetAsString(Pattern(3000, 1));
    table.Post();
    table.First();

    TTarnComponentOwner otherOwner;
    TTarnSession other(&otherOwner);
    other.SetSessionName("Writer");
    TTarnDatabase otherDatabase(&otherOwner);
    otherDatabase.SetSessionName("Writer");
    otherDatabase.SetDatabaseName("dbWriter");
    otherDatabase.SetDirectory(Folder.Path());
    TTarnTable writer(&otherOwner);
    writer.SetSessionName("Writer");
    writer.SetDatabaseName("dbWriter");
    writer.SetTableName("PEOPLE");
    writer.Open();
    writer.Edit();
    writer.FieldByName("DATA")->SetAsString(Pattern(5000, 2));
    writer.Post();

    // The test calls no Refresh: reading the field must itself notice that the blob was replaced,
    // and give the 5000 new bytes instead of the 3000 old ones.
    EXPECT_EQ(table.FieldByName("DATA")->AsString(), Pattern(5000, 2));
}

TEST_F(TarnDatasetsTable, TheIsamWindowsCalls)
{
    TTarnTable& table = MakeTable("ORDERS");
    DefinePeople(table);
    table.CreateTable();
    table.Open();
    for (int i = 1; i <= 20; ++i)
        table.AppendRecord({Variant(i), Variant("n" + std::to_string(i))});
    table.Close();

    table.IndexDefs().SetUpdated(false);
    table.IndexDefs().Update();
    ASSERT_EQ(table.IndexDefs().Count(), 2);
    // DefinePeople added BYNAME first, so finding the primary index in front shows that the list
    // was read from the table and not kept from the definitions.
    EXPECT_TRUE(table.IndexDefs()[0].Options.Contains(TIndexOption::ixPrimary));
    EXPECT_EQ(table.IndexDefs()[0].Fields, "ID");
    EXPECT_EQ(table.IndexDefs()[1].Name, "BYNAME");
    EXPECT_EQ(table.ReadLanguageId(), 0);
    EXPECT_EQ(table.ReadSortId(), 0);
    EXPECT_TRUE(table.CheckTableExists());

    // Order by a named index, then primary order again.
    table.Open();
    table.SetIndexFieldNames("");
    table.SetIndexName("BYNAME");
    table.First();
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "n1");
    table.Next();
    // Names sort as text, so n10 follows n1; primary order would give n2 here.
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "n10");
    EXPECT_NE(EngineErrorOf([&] { table.SetIndexName("NOSUCH"); }), 0);
    table.Close();
    table.SetIndexName("");

    table.ChangeTableName("ORDERS2");
    EXPECT_EQ(table.TableName(), "ORDERS2");
    EXPECT_TRUE(Folder.Has("ORDERS2.DAT"));
    EXPECT_FALSE(Folder.Has("ORDERS.DAT"));
    table.Open();
    EXPECT_EQ(table.RecordCount(), 20);

    // Emptying needs the table to itself.
    EXPECT_EQ(EngineErrorOf([&] { table.ClearTable(); }), 10253);
    EXPECT_EQ(table.RecordCount(), 20);
    table.Close();
    // Exclusive is changed only while the table is closed, here and when it is taken back below.
    table.SetExclusive(true);
    table.Open();
    table.ClearTable();
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_TRUE(table.Eof());
    table.Close();
    table.SetExclusive(false);

    table.Open();
    for (int i = 1; i <= 20; ++i)
        table.AppendRecord({Variant(i), Variant("m" + std::to_string(i))});
    table.Close();
    std::vector<uint16_t> progress;
    table.OnOptimizeProgress = [&](TTarnTable&, uint16_t percent) { progress.push_back(percent); };
    table.CompactTable("", false);
    EXPECT_FALSE(progress.empty());
    // Without the no-backup flag the old files stay as backups.
    EXPECT_GT(Folder.Files().size(), 3u);
    table.Open();
    EXPECT_EQ(table.RecordCount(), 20);
    table.Close();
    EXPECT_EQ(InspectTable(Folder, "ORDERS2").ExitCode, 0);

    table.RemoveTable();
    EXPECT_FALSE(Folder.Has("ORDERS2.DAT"));
    EXPECT_FALSE(table.CheckTableExists());
}

TEST_F(TarnDatasetsTable, CreatingOverAnExistingTableRaisesAndKeepsIt)
{
    TTarnTable& table = MakeTable("PEOPLE");
    DefinePeople(table);
    table.CreateTable();
    table.Open();
    table.AppendRecord({Variant(1), Variant("kept")});
    table.Close();
    // The refusal must leave the files alone, so the table is opened again to show that its record
    // is still there.
    EXPECT_EQ(EngineErrorOf([&] { table.CreateTable(); }), 13060);
    table.Open();
    EXPECT_EQ(table.RecordCount(), 1);
}

TEST_F(TarnDatasetsTable, WideCalculatedTextFieldsKeepTheirValues)
{
    TTarnTable& table = MakeTable("PEOPLE");
    DefinePeople(table);
    table.CreateTable();
    table.Open();
    table.AppendRecord({Variant(1), Variant("one")});
    table.Close();
    // Reads the stored columns back and makes a field object for each, so that NAME can be read
    // beside the calculated fields added by hand.
    table.FieldDefs().Update();
    for (int i = 0; i < table.FieldDefs().Count(); ++i)
        table.FieldDefs()[i].CreateField(table);
    // Two calculated texts of 9,000 characters: far beyond a 16-bit layout.
    for (const char* name : {"WIDE1", "WIDE2"}) {
        auto field = std::make_unique<tavix::db::TStringField>();
        field->SetFieldName(name);
        field->SetSize(9000);
        field->SetFieldKind(tavix::db::TFieldKind::fkCalculated);
        table.AddField(std::move(field));
    }
    // Set before Open, so the values are there for the first record read. The second text is 9000
    // characters but 9001 bytes in UTF-8, because é takes two, so a limit counted in bytes would
    // cut it.
    table.OnCalcFields = [](tavix::db::TDataSet& ds) {
        ds.FieldByName("WIDE1")->SetAsString(std::string(9000, 'x'));
        ds.FieldByName("WIDE2")->SetAsString(std::string(8999, 'y') + "é");
    };
    table.Open();
    // At one byte a character the two texts would need only 18,000 bytes, so passing 65,535 shows
    // that several are reserved for each.
    EXPECT_GT(table.BufferSize(), 65535);
    EXPECT_EQ(table.FieldByName("WIDE1")->AsString(), std::string(9000, 'x'));
    EXPECT_EQ(table.FieldByName("WIDE2")->AsString(), std::string(8999, 'y') + "é");
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "one");
}

TEST_F(TarnDatasetsTable, ARecordBufferPastTheLimitIsRefusedAtOpen)
{
    TTarnTable& table = MakeTable("PEOPLE");
    DefinePeople(table);
    table.CreateTable();
    table.FieldDefs().Update();
    for (int i = 0; i < table.FieldDefs().Count(); ++i)
        table.FieldDefs()[i].CreateField(table);
    auto field = std::make_unique<tavix::db::TStringField>();
    field->SetFieldName("HUGE");
    // Neither setting this size nor adding the field is expected to raise. The limit is applied at
    // Open, and the table must then stay closed.
    field->SetSize(20000000);
    field->SetFieldKind(tavix::db::TFieldKind::fkCalculated);
    table.AddField(std::move(field));
    EXPECT_THAT(MessageOf([&] { table.Open(); }), HasSubstr("record buffer"));
    EXPECT_FALSE(table.Active());
}

} // namespace
} // namespace tarn::test
