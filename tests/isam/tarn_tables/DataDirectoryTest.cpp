// The database directory: one shared table per name and memory kind, the
// exclusive and clone rules, tables kept by a transaction, table names,
// temporary names, and renaming, backing up and deleting table files.
#include "TablesTestSupport.h"

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

namespace tarn::test {
namespace {

// Each test drives one directory object through cursors and compares its table list, the tables'
// open counts and the folder's files after each step. db.Open hands out owning pointers, so a
// reset is the close, and the expected counts hold only for the exact order of opens and resets. A
// refusal is read as an engine code through EngineErrorOf, where 0 stands for no error. Each test
// has a folder of its own, so file lists can be compared whole.
TEST(TarnTablesDirectory, NamesInAnyLetterCaseShareOneTableOnDiskToo)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("Orders", MakeDefinition(SimpleFields()));
    ASSERT_TRUE(folder.Has("Orders.DAT"));

    auto first = db.Open("ORDERS");
    // Outer blanks, the extension and letter case all drop out of the lookup, so this reaches the
    // table opened as "ORDERS".
    auto second = db.Open(" orders.dat ");
    EXPECT_EQ(first->Table, second->Table);
    EXPECT_EQ(db.Directory.TableCount(), 1u);
    // Cursors are counted on the shared table: two opens give 2 here while the directory still
    // lists one table.
    EXPECT_EQ(first->Table->OpenCount(), 2);
    EXPECT_TRUE(db.Directory.TableExists("oRdErS", false));
    // The second argument asks for the in-memory kind, and so far "Orders" exists on disk alone.
    EXPECT_FALSE(db.Directory.TableExists("Orders", true));

    // An in-memory table of the same name is another table.
    db.Create("Orders", MakeDefinition(SimpleFields()), true);
    auto memory = db.Open("orders", false, true);
    EXPECT_NE(memory->Table, first->Table);
    EXPECT_EQ(db.Directory.TableCount(), 2u);

    // Closing one of two cursors lowers the count from 2 to 1 and leaves the table open for the
    // other.
    first.reset();
    EXPECT_EQ(second->Table->OpenCount(), 1);
    second.reset();
    memory.reset();
    EXPECT_EQ(db.Directory.TableCount(), 0u);
    // In-memory files outlive their users; this test's go now.
    TDataCursor remover(db.Directory);
    remover.SetTableName("Orders");
    // Without this the name would mean the disk table, which is still in the folder.
    remover.SetInMemory(true);
    remover.DeleteTable();
}

TEST(TarnTablesDirectory, ExclusiveOpensAndClones)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("T", MakeDefinition(SimpleFields()));

    auto shared = db.Open("T");
    EXPECT_EQ(EngineErrorOf([&] { db.Open("T", true); }), 11013);
    // The refused exclusive open must not have marked the table that the first cursor still uses.
    EXPECT_FALSE(shared->Table->Exclusive);
    // The exclusive open below is possible once this last shared user is gone.
    shared.reset();

    auto exclusive = db.Open("t", true);
    EXPECT_EQ(EngineErrorOf([&] { db.Open("T"); }), 11013);
    EXPECT_EQ(EngineErrorOf([&] { db.Open("T", true); }), 11013);
    // A clone joins the table its source already holds, so the exclusive rule that refused both
    // opens above does not stop it. It counts as a second user.
    auto clone = exclusive->CloneCursor();
    EXPECT_TRUE(clone->Opened);
    EXPECT_TRUE(clone->ExclusiveClone);
    EXPECT_EQ(clone->Table, exclusive->Table);
    EXPECT_EQ(clone->Table->OpenCount(), 2);
    EXPECT_EQ(clone->Table->UserCursorCount(), 2);
    EXPECT_EQ(clone->Descriptors.size(), exclusive->Descriptors.size());
    EXPECT_EQ(clone->IndexNumber, exclusive->IndexNumber);
    // The source goes first on purpose: the clone must be able to outlive it, and the table leaves
    // the directory with the clone.
    exclusive.reset();
    clone.reset();
    EXPECT_EQ(db.Directory.TableCount(), 0u);
}

TEST(TarnTablesDirectory, ATableKeptOnlyByATransactionGoesAtItsEnd)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("T", MakeDefinition(SimpleFields()));
    // Both ways of ending a transaction run on the same directory, so the second round also shows
    // that the first left nothing behind.
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        db.Directory.BeginTransaction();
        // Begins are not counted: the single commit or rollback below ends the transaction
        // although it was begun twice.
        db.Directory.BeginTransaction(); // one transaction only
        EXPECT_TRUE(db.Directory.InTransaction());
        auto cursor = db.Open("T");
        // The plain pointer stays good after the cursor closes because the transaction keeps the
        // table listed. It must not be used after the commit or rollback.
        TDataTable* table = cursor->Table;
        EXPECT_TRUE(table->InTransaction()) << "a table opened in a transaction joins it";
        cursor.reset();
        // This has to be an ASSERT: if the table were gone, the next line would read through a
        // dangling pointer.
        ASSERT_EQ(db.Directory.TableCount(), 1u);
        EXPECT_EQ(table->OpenCount(), 0);

        // Kept without users, it reopens in any mode.
        auto exclusive = db.Open("T", true);
        EXPECT_EQ(exclusive->Table, table);
        exclusive.reset();

        if (commit)
            db.Directory.CommitTransaction(true, false);
        else
            db.Directory.RollbackTransaction();
        EXPECT_FALSE(db.Directory.InTransaction());
        // No cursor is open any more, so with the transaction over nothing keeps the table listed.
        EXPECT_EQ(db.Directory.TableCount(), 0u);
    }
}

// The first argument of CommitTransaction decides whether the tables leave their transaction. With
// false the directory's transaction is over while the table's goes on, so the two InTransaction
// answers differ until a later begin and commit bring them together.
TEST(TarnTablesDirectory, ACommitWithoutEndKeepsTheTablesInTheirTransaction)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("T", MakeDefinition(SimpleFields()));
    auto cursor = db.Open("T");
    db.Directory.BeginTransaction();
    // A table opened before the transaction joins it at the begin and takes its transaction lock
    // there.
    EXPECT_TRUE(cursor->Table->TransactionLockHeld());
    db.Directory.CommitTransaction(false, false);
    EXPECT_FALSE(db.Directory.InTransaction());
    EXPECT_TRUE(cursor->Table->InTransaction());
    EXPECT_FALSE(cursor->Table->WriteLockHeld());
    // The new begin takes up the table still in its old transaction, so that the commit with true
    // can end it and drop its lock.
    db.Directory.BeginTransaction();
    db.Directory.CommitTransaction(true, true);
    EXPECT_FALSE(cursor->Table->InTransaction());
    EXPECT_FALSE(cursor->Table->TransactionLockHeld());
}

TEST(TarnTablesDirectory, TableNamesOfAFolderAndOfTheMemoryDatabase)
{
    TTablesFolder folder;
    TDatabase disk(folder.Path());
    disk.Create("Alpha", MakeDefinition(SimpleFields()));
    disk.Create("beta", MakeDefinition(SimpleFields()));
    std::vector<std::string> names;
    disk.Directory.GetTableNames(names);
    // The listing's order is not part of the test, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta"}));

    TDatabase memory("", true);
    ASSERT_TRUE(memory.Directory.IsMemory());
    memory.Create("Gamma", MakeDefinition(SimpleFields()), true);
    // The vector still holds the two disk names; the call must replace them, not add to them.
    memory.Directory.GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"Gamma"});
    TDataCursor cursor(memory.Directory);
    cursor.SetTableName("Gamma");
    cursor.SetInMemory(true);
    cursor.DeleteTable();
    memory.Directory.GetTableNames(names);
    EXPECT_TRUE(names.empty());
}

TEST(TarnTablesDirectory, TemporaryNamesAreTakenOnDiskAndRunOutCleanly)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    // The name is made of the leading digits of the number and a counter: 42 with counter 0 gives
    // "420". At most five digits are kept, so 1234567 below gives "12345" and then "0".
    EXPECT_EQ(db.Directory.MakeTempTableNameFor(42, false), "420.DAT");
    EXPECT_TRUE(folder.Has("420.DAT")) << "the name is taken by its file";
    struct stat st {};
    ASSERT_EQ(stat(folder.File("420.DAT").c_str(), &st), 0);
    // The placeholder can be read and written by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(db.Directory.MakeTempTableNameFor(42, false), "421.DAT");
    db.Create("420", MakeDefinition(SimpleFields())); // the taken name is the caller's to create
    EXPECT_EQ(InspectTable(folder, "420").ExitCode, 0);
    // The first create was let through because the file was an empty placeholder; now that it
    // holds a table, the same name is refused.
    EXPECT_EQ(EngineErrorOf([&] { db.Create("420", MakeDefinition(SimpleFields())); }), 13060);
    EXPECT_EQ(db.Directory.MakeTempTableNameFor(1234567, false), "123450.DAT");
    db.Create("123451", MakeDefinition(SimpleFields()));
    // Counter 0 is taken by the placeholder made above and counter 1 by a real table, so the
    // search goes on to 2.
    EXPECT_EQ(db.Directory.MakeTempTableNameFor(1234567, false), "123452.DAT");
    // Memory names are looked up apart from the folder: 420.DAT exists on disk and is still handed
    // out here.
    EXPECT_EQ(db.Directory.MakeTempTableNameFor(42, true), "420.DAT") << "in memory nothing is taken yet";
    // The extension takes four characters, so more than four means a name in front of it.
    EXPECT_EQ(db.Directory.MakeTempTableName(false).size() > 4, true);

    // Every counter of a prefix taken: refused, not searched for ever.
    for (int counter = 0; counter < 65536; ++counter) {
        // Takes "70.DAT" to "765535.DAT", one file for each of the 65,536 counters. Without O_EXCL
        // a file that is already there does no harm.
        const int fd = open(folder.File("7" + std::to_string(counter) + ".DAT").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    EXPECT_EQ(EngineErrorOf([&] { db.Directory.MakeTempTableNameFor(7, false); }), 13060);
}

TEST(TarnTablesDirectory, RenamingStaysInTheDatabaseFolder)
{
    TTablesFolder folder, other;
    TDatabase db(folder.Path());
    db.Create("T", MakeDefinition(SimpleFields()));
    TDataCursor cursor(db.Directory);
    cursor.SetTableName("T");
    // Three ways out of the folder: a full path elsewhere, a step up and a step down.
    for (const std::string& target : {other.Path() + "/U", std::string("../U"), std::string("sub/U")}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(EngineErrorOf([&] { cursor.RenameTable(target); }), 11013);
        EXPECT_EQ(folder.Files(), (std::vector<std::string>{"T.DAT", "T.IDX"}));
        EXPECT_TRUE(other.Files().empty());
    }
    cursor.RenameTable("U");
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"U.DAT", "U.IDX"})) << "a table without blob file";
    // The cursor is given the new name by hand after each rename before it is used again.
    cursor.SetTableName("U");
    // A full path is accepted when it leads to the database's own folder.
    cursor.RenameTable(folder.Path() + "/V");
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"V.DAT", "V.IDX"}));
    cursor.SetTableName("V");
    // This second cursor is what makes the rename and the delete below fail; closing it frees
    // both.
    auto open = db.Open("V");
    EXPECT_EQ(EngineErrorOf([&] { cursor.RenameTable("W"); }), 11013) << "in use";
    EXPECT_EQ(EngineErrorOf([&] { cursor.DeleteTable(); }), 11013);
    open.reset();
    cursor.DeleteTable();
    EXPECT_TRUE(folder.Files().empty());
    EXPECT_EQ(EngineErrorOf([&] { cursor.DeleteTable(); }), 11010);
}

TEST(TarnTablesDirectory, BackupsReplaceOlderBackups)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    // The memo field gives the table a blob file, so that all three kinds of file take part in the
    // backup.
    TTableDefinition definition = MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                                  {"M", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}});
    db.Create("T", definition);
    // Measured beforehand, because the backup moves T.DAT away: afterwards the folder holds the
    // three backup files and no table files.
    const auto dataSize = std::filesystem::file_size(folder.File("T.DAT"));
    std::ofstream(folder.File("T.DBK")) << "an older backup";
    TDataCursor cursor(db.Directory);
    cursor.SetTableName("T");
    cursor.BackupTableFiles();
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"T.BBK", "T.DBK", "T.IBK"}));
    // The older backup was a short line of text, so the table's size shows that its content was
    // replaced.
    EXPECT_EQ(std::filesystem::file_size(folder.File("T.DBK")), dataSize);
}

} // namespace
} // namespace tarn::test
