// Paradox tables through the library binding: tables made by a small
// program linked with the library itself are read (records, memo blobs, the
// primary index), and our edits read back by that program.

#include "platform/access/bde/ParadoxFile.h"
#include "support/BuildPaths.h"
#include "platform/access/bde/TableFile.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <functional>
#include <sstream>

using namespace tavix::access::bde;
using tavix::test::RunProgram;
using tavix::test::ScratchFolder;

#ifdef TAVIX_HAVE_PX_ORACLE
namespace {

// Tests Paradox tables from both sides: px_oracle makes them, TParadoxFile or TTableFile reads,
// edits or packs them, and px_oracle dumps the result. A table may be several files, .DB for
// records, .MB for memo blobs and .PX for the primary index, and they have to change together or
// not at all. The failure tests therefore compare the bytes of the files before and after. Records
// are numbered from zero by place, and a delete moves the later ones up. These memos, of 1, 300
// and 5000 characters and a null, belong to records 0 to 3.
const std::vector<TDbfValue> kOrderNotes = {std::string("a"), std::string(300, 'b'), std::string(5000, 'c'),
                                            std::nullopt};

// An ASSERT that fails here leaves this helper but not the test that called it, which would go on
// without its tables.
void MakeKeyed(ScratchFolder& folder) {
    ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"keyed", folder.File("ORDERS")}).Succeeded());
}

} // namespace

TEST(AccessBdeParadox, AKeyedTableReadsItsBlobsAndPrimaryIndexAndRefusesEdits) {
    ScratchFolder folder;
    MakeKeyed(folder);
    auto t = TParadoxFile::Open(folder.File("ORDERS.DB"), false);
    ASSERT_EQ(t->RecordCount(), 4);
    EXPECT_EQ(t->KeyFields(), std::vector<std::string>{"Code"});
    EXPECT_EQ(std::filesystem::path(t->PrimaryIndexName()).filename(), "ORDERS.PX");
    // Codes run 10, 20, 30, 40. The memos differ in length so that short and long blobs, and a
    // missing one, are each read.
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(t->Get(r, 0), std::optional<std::string>(std::to_string((r + 1) * 10)));
        EXPECT_EQ(t->Get(r, 2), kOrderNotes[size_t(r)]) << r;
    }
    // A key means every change would have to keep the .PX in step, so Put, Append and Delete are
    // all refused. The message names the index file.
    try {
        t->Put(0, 1, std::string("Eve"));
        ADD_FAILURE() << "a keyed table was changed";
    } catch (const EDbfError& e) {
        EXPECT_NE(std::string(e.what()).find("'ORDERS.PX'"), std::string::npos) << e.what();
    }
    EXPECT_THROW(t->Append({std::string("50")}), EDbfError);
    EXPECT_THROW(t->Delete(0), EDbfError);

    TSession session;
    TDatabase db(session);
    db.DatabaseName = folder.Path();
    db.AliasFileName = folder.File("none.ini");
    // The same limits seen through TTableFile: the primary index is listed under its file name
    // with its key field, and is given as the reason for being read-only.
    TTableFile table(db);
    table.TableName = "ORDERS.DB";
    table.Open();
    ASSERT_EQ(table.IndexDefs().size(), 1u);
    EXPECT_EQ(table.IndexDefs()[0].Name, "ORDERS.PX");
    EXPECT_EQ(table.IndexDefs()[0].Fields, "Code");
    EXPECT_NE(table.ReadOnlyReason().find("ORDERS.PX"), std::string::npos);
    EXPECT_THROW(table.SetValue(0, "Name", std::string("Eve")), EDbfError);
    // The refused edit changed nothing, and reading still works.
    EXPECT_EQ(*table.Value(1, "Name"), "Bob");
    table.Close();

    // Without its .PX the table is still kept in key order by nobody here.
    t.reset();
    std::filesystem::remove(folder.File("ORDERS.PX"));
    // The table itself still says it is keyed, so removing the index file does not open it to
    // edits. The empty index name shows that the file is really gone.
    auto bare = TParadoxFile::Open(folder.File("ORDERS.DB"), false);
    EXPECT_TRUE(bare->PrimaryIndexName().empty());
    EXPECT_THROW(bare->Append({std::string("5")}), EDbfError);
    bare.reset();
    table.Open();
    // With no index file to name, the reason speaks of the primary key instead.
    EXPECT_NE(table.ReadOnlyReason().find("primary key"), std::string::npos);
}

TEST(AccessBdeParadox, PackRewritesBlobsIntoANewBlobFileAndAFailureLeavesBothFiles) {
    ScratchFolder folder;
    const std::string name = folder.File("NOTES.DB");
    ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"memos", folder.File("NOTES")}).Succeeded());
    {
        auto t = TParadoxFile::Open(name, false);
        // Takes out Bob's record. His memo still fills space in NOTES.MB until a pack, which is
        // what the size check further down relies on.
        t->Delete(1);
    }
    const std::string db = folder.Read("NOTES.DB"), mb = folder.Read("NOTES.MB");
    // Pack calls the function it is given with the name of each step reached. Throwing there makes
    // it fail at a chosen point, once at each of these two.
    for (const char* stage : {"created", "complete"}) {
        SCOPED_TRACE(stage);
        EXPECT_THROW(TParadoxFile::Pack(name,
                                        [&](std::string_view step) {
                                            if (step == stage) throw EDbfError("injected failure");
                                        }),
                     EDbfError);
        EXPECT_TRUE(folder.Read("NOTES.DB") == db);
        EXPECT_TRUE(folder.Read("NOTES.MB") == mb);
        // The new files are written under a name with ~pack added, and a failed pack must clear
        // them away again.
        EXPECT_FALSE(std::filesystem::exists(folder.File("NOTES~pack.DB")));
        EXPECT_FALSE(std::filesystem::exists(folder.File("NOTES~pack.MB")));
    }
    TParadoxFile::Pack(name);
    // Bob's memo is not carried over, so the new blob file is smaller.
    EXPECT_LT(folder.Read("NOTES.MB").size(), mb.size());
    auto dump = RunProgram(tavix::test::BuiltProgram("px_oracle"), {"dump", name});
    ASSERT_TRUE(dump.Succeeded());
    // The dump says only that a blob is there. Its contents are checked through Get, where Cyd has
    // moved to record 1 with the 5000-character memo.
    EXPECT_EQ(dump.Output, "10|Ada|blob\n30|Cyd|blob\n40|Dan|NULL\n");
    auto t = TParadoxFile::Open(name, true);
    ASSERT_EQ(t->RecordCount(), 3);
    EXPECT_EQ(t->Get(0, 2), kOrderNotes[0]);
    EXPECT_EQ(t->Get(1, 2), kOrderNotes[2]);
    EXPECT_EQ(t->Get(2, 2), kOrderNotes[3]);
    EXPECT_THROW(TParadoxFile::Pack(folder.File("ORDERS.DB")), EDbfError);   // no such table
}

TEST(AccessBdeParadox, PackOfAKeyedTableWritesANewPrimaryIndexAndAFailureLeavesAllThreeFiles) {
    ScratchFolder folder;
    MakeKeyed(folder);
    const std::string name = folder.File("ORDERS.DB");
    // The library removes Bob's record; its .PX still counts four.
    ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"delete", name + ":1"}).Succeeded());
    // An index line reads level:block:records:first key. Here one entry, for block 1, claims 4
    // records starting at key 10, though the table has 3 left.
    EXPECT_EQ(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"index", folder.File("ORDERS.PX")}).Output, "1:1:4:10\n");
    // A .PX that no longer matches fails an open, but not the pack that writes it anew.
    EXPECT_THROW(TParadoxFile::Open(name, true), EDbfError);
    const std::string db = folder.Read("ORDERS.DB"), px = folder.Read("ORDERS.PX"), mb = folder.Read("ORDERS.MB");
    // A keyed table has one more step than a table without a key, at which the new index exists. A
    // failure there must also leave the old .PX in place.
    for (const char* stage : {"created", "indexed", "complete"}) {
        SCOPED_TRACE(stage);
        EXPECT_THROW(TParadoxFile::Pack(name,
                                        [&](std::string_view step) {
                                            if (step == stage) throw EDbfError("injected failure");
                                        }),
                     EDbfError);
        EXPECT_TRUE(folder.Read("ORDERS.DB") == db);
        EXPECT_TRUE(folder.Read("ORDERS.PX") == px);
        EXPECT_TRUE(folder.Read("ORDERS.MB") == mb);
        for (const char* stray : {"ORDERS~pack.DB", "ORDERS~pack.PX", "ORDERS~pack.MB"})
            EXPECT_FALSE(std::filesystem::exists(folder.File(stray))) << stray;
    }
    TParadoxFile::Pack(name);
    // The count in the index entry is now 3, in step with the table.
    EXPECT_EQ(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"index", folder.File("ORDERS.PX")}).Output, "1:1:3:10\n");
    EXPECT_EQ(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"dump", name}).Output, "10|Ada|blob\n30|Cyd|blob\n40|Dan|NULL\n");
    EXPECT_LT(folder.Read("ORDERS.MB").size(), mb.size());

    // Through the table: edits stay refused, the pack is let through.
    TSession session;
    TDatabase database(session);
    database.DatabaseName = folder.Path();
    database.AliasFileName = folder.File("none.ini");
    {
        TTableFile table(database);
        table.TableName = "ORDERS.DB";
        // The table is held for this opener alone, which lets the lock be checked after Pack has
        // replaced the file under it.
        table.Exclusive = true;
        table.Open();
        EXPECT_THROW(table.SetValue(0, "Name", std::string("Eve")), EDbfError);
        table.Pack();   // nothing left to drop: the files are written anew all the same
        EXPECT_EQ(table.RecordCount(), 3u);
        // Being able to pack does not make the table editable; the refusal must outlast the
        // rewrite.
        EXPECT_THROW(table.SetValue(0, "Name", std::string("Eve")), EDbfError);
        // The lock moved to the new file with it.
        TTableFile other(database);
        other.TableName = "ORDERS.DB";
        EXPECT_THROW(other.Open(), EDbfError);
    }
    // Looked at after the block has ended, when the table is closed and its lock released.
    EXPECT_EQ(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"index", folder.File("ORDERS.PX")}).Output, "1:1:3:10\n");
    EXPECT_EQ(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"dump", name}).Output, "10|Ada|blob\n30|Cyd|blob\n40|Dan|NULL\n");
    // An open fails when the .PX does not match, as seen above, so this success is itself a check
    // of the new index.
    auto t = TParadoxFile::Open(name, true);
    EXPECT_EQ(t->KeyFields(), std::vector<std::string>{"Code"});
    ASSERT_EQ(t->RecordCount(), 3);
    EXPECT_EQ(t->Get(1, 0), std::optional<std::string>("30"));
    EXPECT_EQ(t->Get(0, 2), kOrderNotes[0]);
    EXPECT_EQ(t->Get(1, 2), kOrderNotes[2]);
    EXPECT_EQ(t->Get(2, 2), kOrderNotes[3]);
}

TEST(AccessBdeParadox, PackOfAKeyedTableOfManyBlocksIndexesEveryBlock) {
    ScratchFolder folder;
    ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"bigkeyed", folder.File("BIG")}).Succeeded());
    const std::string name = folder.File("BIG.DB");
    // Deleted from the highest number down, because each delete moves the records after it. Going
    // upwards, the later numbers would hit other records.
    for (const char* record : {":2000", ":100", ":0"})
        ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"delete", name + record}).Succeeded());
    TParadoxFile::Pack(name);
    // The library's view of the new index: every entry's records, in
    // order, start with the entry's key.
    auto index = RunProgram(tavix::test::BuiltProgram("px_oracle"), {"index", folder.File("BIG.PX")});
    ASSERT_TRUE(index.Succeeded());
    auto dump = RunProgram(tavix::test::BuiltProgram("px_oracle"), {"dump", name});
    ASSERT_TRUE(dump.Succeeded());
    std::vector<long> codes;
    std::istringstream lines(dump.Output);
    // The code is the text before the first bar of each dumped line.
    for (std::string line; std::getline(lines, line);)
        codes.push_back(std::stol(line.substr(0, line.find('|'))));
    // 3000 records less three.
    ASSERT_EQ(codes.size(), 2997u);
    EXPECT_EQ(codes[0], 2);
    // Codes 1 and 101 are gone, so places 0 to 98 hold 2 to 100 and place 99 holds 102.
    EXPECT_EQ(codes[99], 102);
    std::istringstream entries(index.Output);
    // covered counts the records of the entries read so far, so it is also the place in codes
    // where the next block starts. If one block held 200 records, the second entry's key would
    // have to equal codes[200].
    size_t covered = 0, blocks = 0;
    for (std::string entry; std::getline(entries, entry); ++blocks) {
        int level = 0, block = 0, records = 0;
        long key = 0;
        ASSERT_EQ(std::sscanf(entry.c_str(), "%d:%d:%d:%ld", &level, &block, &records, &key), 4) << entry;
        EXPECT_EQ(level, 1);
        // Stops before codes is read past its end, should the index claim more records than the
        // table has.
        ASSERT_LT(covered, codes.size());
        EXPECT_EQ(key, codes[covered]) << entry;
        covered += size_t(records);
    }
    // Every record belongs to one entry: a block left out would make the sum too small, one listed
    // twice too large.
    EXPECT_EQ(covered, codes.size());
    // Makes sure the table really spans many blocks; with a single one the test would prove
    // little.
    EXPECT_GT(blocks, 10u);
    auto t = TParadoxFile::Open(name, true);   // the new index opens with the table
    EXPECT_EQ(t->RecordCount(), 2997);
    EXPECT_EQ(t->Get(2996, 1), std::optional<std::string>("n3000"));
}

TEST(AccessBdeParadox, ASecondaryIndexIsListedWithItsKeyAndStopsEditsAndPacks) {
    ScratchFolder folder;
    MakeKeyed(folder);
    ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"secondary", folder.File("ORDERS.X02")}).Succeeded());
    // Both files are named like parts of secondary indexes. .Y02 goes with the .X02 above and gets
    // no entry of its own; .Y03 has no partner and is listed with an empty key.
    folder.Write("ORDERS.Y02", std::string(2048, '\0'));
    folder.Write("ORDERS.Y03", std::string(2048, '\0'));
    TSession session;
    TDatabase database(session);
    database.DatabaseName = folder.Path();
    database.AliasFileName = folder.File("none.ini");
    TTableFile table(database);
    table.TableName = "ORDERS.DB";
    table.Exclusive = true;
    table.Open();
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& d : table.IndexDefs())
        listed.emplace_back(d.Name, d.Fields);
    // The .X02 carries its field, the key and the hint: its key is the field.
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{
                          {"ORDERS.PX", "Code"}, {"ORDERS.X02", "Name"}, {"ORDERS.Y03", ""}}));
    // The order is made from the index's field, Name. Order returns record numbers, which are
    // turned back into names for the comparison.
    table.IndexName = "ORDERS.X02";
    std::vector<std::string> names;
    for (uint32_t r : table.Order()) names.push_back(*table.Value(r, "Name"));
    EXPECT_EQ(names, (std::vector<std::string>{"Ada", "Bob", "Cyd", "Dan"}));
    const std::string db = folder.Read("ORDERS.DB"), px = folder.Read("ORDERS.PX");
    try {
        table.Pack();
        ADD_FAILURE() << "a table with a secondary index was packed";
    } catch (const EDbfError& e) {
        EXPECT_NE(std::string(e.what()).find("ORDERS.X02"), std::string::npos) << e.what();
    }
    // The refusal has to come before anything is written, so table and primary index are unchanged
    // to the byte.
    EXPECT_TRUE(folder.Read("ORDERS.DB") == db);
    EXPECT_TRUE(folder.Read("ORDERS.PX") == px);
    // The same refusal when Pack is called directly, without a TTableFile in between.
    EXPECT_THROW(TParadoxFile::Pack(folder.File("ORDERS.DB")), EDbfError);
}

TEST(AccessBdeParadox, ATableWithBlobsIsChangedByWritingItAnewAndOnlyWhenNoOneElseHasIt) {
    ScratchFolder folder;
    const std::string name = folder.File("NOTES.DB");
    ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"memos", folder.File("NOTES")}).Succeeded());
    // One memo is longer than any the table came with; the other has accented letters, which must
    // survive the way into the table's encoding and back.
    const std::string memo(7000, 'z'), accented = "caf\u00e9 cr\u00e8me";
    {
        auto t = TParadoxFile::Open(name, false);
        t->Put(1, 2, memo);                     // a blob of blocks of its own
        t->Put(0, 2, std::nullopt);
        t->Put(2, 1, std::string("Cyd2"));      // a plain field of such a table
        t->Append({std::string("50"), std::string("Eve"), accented});
        // Four records and the appended one. The handle goes on working after each rewrite and
        // sees the new values.
        EXPECT_EQ(t->RecordCount(), 5);
        EXPECT_EQ(t->Get(1, 2), std::optional<std::string>(memo));
        // A value the table cannot take leaves every file as it was.
        const std::string db = folder.Read("NOTES.DB"), mb = folder.Read("NOTES.MB");
        // Thirteen characters are more than the field takes, and the Cyrillic name below has no
        // form in the table's encoding. Both are found while a change is being made, so the old
        // files must still be whole.
        EXPECT_THROW(t->Put(3, 1, std::string(13, 'x')), EDbfError);
        EXPECT_THROW(t->Append({std::string("60"), std::string("\u0416\u0443\u043a")}), EDbfError);
        EXPECT_TRUE(folder.Read("NOTES.DB") == db);
        EXPECT_TRUE(folder.Read("NOTES.MB") == mb);
        // Changing a table with blobs writes under the same ~pack names as a pack, so these too
        // have to be gone after a refusal.
        EXPECT_FALSE(std::filesystem::exists(folder.File("NOTES~pack.DB")));
        EXPECT_FALSE(std::filesystem::exists(folder.File("NOTES~pack.MB")));
        EXPECT_EQ(t->Get(3, 1), std::optional<std::string>("Dan"));
    }
    EXPECT_EQ(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"dump", name}).Output,
              "10|Ada|NULL\n20|Bob|blob\n30|Cyd2|blob\n40|Dan|NULL\n50|Eve|blob\n");
    {
        auto t = TParadoxFile::Open(name, true);
        // The expected memos after all four changes. The 5000-character one was never touched and
        // still had to be copied correctly by each rewrite.
        const std::vector<TDbfValue> notes = {std::nullopt, memo, std::string(5000, 'c'), std::nullopt, accented};
        for (int r = 0; r < 5; ++r)
            EXPECT_EQ(t->Get(r, 2), notes[size_t(r)]) << r;
    }

    // Through the table: its own lock is made exclusive for the change and
    // follows the new file; a second opener keeps a change out.
    TSession session;
    TDatabase database(session);
    database.DatabaseName = folder.Path();
    database.AliasFileName = folder.File("none.ini");
    TTableFile table(database);
    table.TableName = "NOTES.DB";
    table.Open();
    {
        // A second handle while table has the file open. Its change would replace the file under
        // the other opener, so it must be refused with nothing written.
        auto other = TParadoxFile::Open(name, false);
        const std::string db = folder.Read("NOTES.DB");
        try {
            other->Put(0, 1, std::string("Ann"));
            ADD_FAILURE() << "a table open elsewhere was written anew";
        } catch (const EDbfError& e) {
            EXPECT_NE(std::string(e.what()).find("open elsewhere"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(folder.Read("NOTES.DB") == db);
    }
    // The second handle closed at the end of the block, so table is alone again and the change
    // goes through.
    table.SetValue(0, "Notes", std::string("again"));
    TTableFile second(database);
    second.TableName = "NOTES.DB";
    second.Open();   // the shared lock is back, on the new file
    // While second has the file open, the lock cannot be made exclusive. Once it is closed, the
    // same change succeeds.
    EXPECT_THROW(table.SetValue(0, "Name", std::string("Ann")), EDbfError);
    second.Close();
    table.SetValue(0, "Name", std::string("Ann"));
    table.Close();
    TTableFile exclusive(database);
    exclusive.TableName = "NOTES.DB";
    exclusive.Exclusive = true;
    exclusive.Open();   // nobody holds the old file's lock any more
    // Both edits are found by a new opener, so the second rewrite kept what the first had written.
    EXPECT_EQ(exclusive.Value(0, "Notes"), std::optional<std::string>("again"));
    EXPECT_EQ(exclusive.Value(0, "Name"), std::optional<std::string>("Ann"));
}

TEST(AccessBdeParadox, DamagedBlobAndIndexFilesGiveCleanErrors) {
    struct Case {
        const char* what;
        // Run on a fresh set of ORDERS files before they are opened, to spoil one of them.
        std::function<void(ScratchFolder&)> damage;
        int record;   // whose memo fails; -1: the table does not open
    };
    const std::vector<Case> cases = {
        {"blob file cut short", [](ScratchFolder& f) { f.Write("ORDERS.MB", f.Read("ORDERS.MB").substr(0, 0x2100)); }, 2},
        {"blob file cut inside the head", [](ScratchFolder& f) { f.Write("ORDERS.MB", f.Read("ORDERS.MB").substr(0, 4)); }, 1},
        {"shared block of another type",
         [](ScratchFolder& f) {
             std::string mb = f.Read("ORDERS.MB");
             mb[0x1000] = 2;
             f.Write("ORDERS.MB", mb);
         }, 1},
        {"entry length not the blob's",
         [](ScratchFolder& f) {
             std::string mb = f.Read("ORDERS.MB");
             mb[0x1000 + 12 + 0x3f * 5 + 1] = char(0xff);
             f.Write("ORDERS.MB", mb);
         }, 1},
        {"blob file missing", [](ScratchFolder& f) { std::filesystem::remove(f.File("ORDERS.MB")); }, 2},
        {"primary index zeroed", [](ScratchFolder& f) { f.Write("ORDERS.PX", std::string(4096, '\0')); }, -1},
    };
    // Each case has a folder of its own, so one damage cannot hide or cause another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        MakeKeyed(folder);
        c.damage(folder);
        // A bad index is met when the table opens, so there is no record to try.
        if (c.record < 0) {
            EXPECT_THROW(TParadoxFile::Open(folder.File("ORDERS.DB"), true), EDbfError);
            continue;
        }
        // The open succeeds even with the blob file damaged or missing; the error comes when a
        // memo that needs it is asked for.
        auto t = TParadoxFile::Open(folder.File("ORDERS.DB"), true);
        EXPECT_THROW(t->Get(c.record, 2), EDbfError);
        // One bad blob must not cost the rest. The one-character memo reads even with no .MB at
        // all, so it is held in the record, and plain fields never need the blob file.
        EXPECT_EQ(t->Get(0, 2), kOrderNotes[0]);
        EXPECT_EQ(t->Get(3, 1), std::optional<std::string>("Dan"));
    }
}

TEST(AccessBdeParadox, OracleTableReadsAndOurEditsReadBack) {
    ScratchFolder folder;
    std::string name = folder.File("PEOPLE.DB");
    ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"make", name}).Succeeded());
    {
        auto t = TParadoxFile::Open(name, false);
        ASSERT_EQ(t->RecordCount(), 3);
        // Values come back as text: numbers without padding zeros, dates as year, month and day
        // run together.
        const char* expected[3][4] = {
            {"1", "Ada", "10.25", "20000229"}, {"2", "Bob", "20.5", "20010228"}, {"3", "Cyd", "30.75", "20020227"}};
        for (int r = 0; r < 3; ++r)
            for (int f = 0; f < 4; ++f)
                EXPECT_EQ(t->Get(r, f), std::optional<std::string>(expected[r][f])) << r << " " << f;
        // Field names are found whatever their case; the table calls this one Name.
        EXPECT_EQ(t->FieldIndex("name"), 1);
        t->Put(1, 1, std::string("Bea"));
        // A text field takes a null, the Amount field below does not. The refused null leaves the
        // record usable, and -0.5 is stored in it next.
        t->Put(2, 1, std::nullopt);
        EXPECT_THROW(t->Put(2, 2, std::nullopt), EDbfError);
        t->Put(2, 2, std::string("-0.5"));
        t->Append({std::string("4"), std::string("Dan"), std::string("1.5"), std::string("18991231")});
        // One character more than the 20 that fit, and then a record number beyond the four
        // records there are. The dump shows that neither left a mark.
        EXPECT_THROW(t->Put(0, 1, std::string(21, 'x')), EDbfError);
        EXPECT_THROW(t->Get(9, 0), EDbfError);
    }
    // The handle is closed by the end of the block before the other program reads the file.
    auto dump = RunProgram(tavix::test::BuiltProgram("px_oracle"), {"dump", name});
    ASSERT_TRUE(dump.Succeeded());
    EXPECT_EQ(dump.Output, "1|Ada|10.25|20000229\n2|Bea|20.5|20010228\n3|NULL|-0.5|20020227\n4|Dan|1.5|18991231\n");
}

TEST(AccessBdeParadox, ATableOpensByItsExtensionAndASecondaryIndexMakesItReadOnly) {
    ScratchFolder folder;
    ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"make", folder.File("PEOPLE.DB")}).Succeeded());
    TSession session;
    TDatabase db(session);
    db.DatabaseName = folder.Path();
    db.AliasFileName = folder.File("none.ini");
    {
        TTableFile t(db);
        t.TableName = "PEOPLE.DB";
        t.IndexFieldNames = "Amount";
        t.Open();
        ASSERT_TRUE(t.IsParadox());
        // Raises Ada from the lowest amount to the highest. The order asked for afterwards must
        // use the value now in the table, giving 20.5, 30.75, 99.
        t.SetValue(0, "Amount", std::string("99"));
        std::vector<std::string> names;
        for (uint32_t r : t.Order()) names.push_back(*t.Value(r, "Name"));
        EXPECT_EQ(names, (std::vector<std::string>{"Bob", "Cyd", "Ada"}));
    }
    // The zeros describe no key, yet the file's presence is enough to list an index and stop
    // edits.
    folder.Write("PEOPLE.X02", std::string(2048, '\0'));
    TTableFile t(db);
    t.TableName = "PEOPLE.DB";
    t.Open();
    ASSERT_EQ(t.IndexDefs().size(), 1u);
    EXPECT_THROW(t.SetValue(0, "Name", std::string("x")), EDbfError);
    // The refusal concerns changes only, and the amount set before the index file appeared is
    // still read.
    EXPECT_EQ(*t.Value(0, "Amount"), "99");
}

TEST(AccessBdeParadox, PackRewritesThroughTheLibraryAndAFailureLeavesTheTable) {
    ScratchFolder folder;
    std::string name = folder.File("PEOPLE.DB");
    ASSERT_TRUE(RunProgram(tavix::test::BuiltProgram("px_oracle"), {"make", name}).Succeeded());
    {
        TSession session;
        TDatabase db(session);
        db.DatabaseName = folder.Path();
        db.AliasFileName = folder.File("none.ini");
        TTableFile t(db);
        t.TableName = "PEOPLE.DB";
        t.Exclusive = true;
        t.Open();
        // Removes Bob through the table. The block then ends, which gives up the exclusive hold
        // before Pack is called on the file by name.
        t.DeleteRecord(1);
    }
    std::string before = folder.Read("PEOPLE.DB");
    EXPECT_THROW(TParadoxFile::Pack(name,
                                    [](std::string_view step) {
                                        // Fails at the last of the steps these tests stop at, when
                                        // the new file is written and the old one must still be in
                                        // place.
                                        if (step == "complete") throw EDbfError("injected failure");
                                    }),
                 EDbfError);
    EXPECT_TRUE(folder.Read("PEOPLE.DB") == before);
    EXPECT_FALSE(std::filesystem::exists(folder.File("PEOPLE~pack.DB")));
    TParadoxFile::Pack(name);
    auto dump = RunProgram(tavix::test::BuiltProgram("px_oracle"), {"dump", name});
    ASSERT_TRUE(dump.Succeeded());
    // Packing keeps the order of the remaining records, and the library can read the new file.
    EXPECT_EQ(dump.Output, "1|Ada|10.25|20000229\n3|Cyd|30.75|20020227\n");
}
#endif

// Needs no px_oracle, so it is built even where that program is absent. A file of zeros has the
// right extension and size but no usable header, and must end in an EDbfError.
TEST(AccessBdeParadox, ADamagedFileIsRefused) {
    ScratchFolder folder;
    folder.Write("X.DB", std::string(4096, '\0'));
    EXPECT_THROW(TParadoxFile::Open(folder.File("X.DB"), true), EDbfError);
}
