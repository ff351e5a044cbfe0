// The shared open table: a lost index file made anew, a missing data file,
// read-only files, record locks and their releases held back by a
// transaction, and buffered changes written or dropped with the transaction.
#include "TablesTestSupport.h"

#include "support/FaultyFiles.h"

#include <sys/stat.h>

namespace tarn::test {
namespace {

// The tests reach through a cursor to the shared table behind it and its data and index files, and
// check flags, counts and locks there. What must have reached the disk is then checked from
// outside, by opening the table again, by the inspector or by file size. Cursors are closed before
// a file is removed or the table is opened in another mode, so the order of the resets matters.
TEST(TarnTablesSharedTable, ALostIndexFileIsMadeAnewAndOnlyThen)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    TTableDefinition definition = MakeDefinition(SimpleFields());
    // A secondary index makes the loss visible: the file made anew knows none, although the
    // definition had one.
    AddIndex(definition, "ByName", {2});
    db.Create("T", definition);
    std::filesystem::remove(folder.File("T.IDX"));

    auto cursor = db.Open("T");
    EXPECT_TRUE(cursor->Table->IndexRecreated());
    EXPECT_TRUE(folder.Has("T.IDX"));
    EXPECT_TRUE(cursor->Table->IndexFile().GetNoPrimaryKey()) << "the new file has no primary index";
    EXPECT_EQ(cursor->Table->IndexFile().GetSecondaryIndexCount(), 0);
    cursor.reset();
    EXPECT_EQ(InspectTable(folder, "T").ExitCode, 0) << InspectTable(folder, "T").Output;
    cursor = db.Open("T");
    // The flag belongs to the open that made the file, not to the table for good.
    EXPECT_FALSE(cursor->Table->IndexRecreated());
    cursor.reset();

    // The new file's "Sys Deleted" index holds every record again, in a tree
    // of several pages, and the active records are counted.
    constexpr int32_t RecordCount = 1200;
    int32_t active = 0;
    {
        // The writer lives in a block of its own, so the data is on disk and the files are closed
        // before T.IDX is removed.
        auto writer = db.Open("T", true);
        TDataFile& data = writer->Table->DataFile();
        for (int32_t i = 1; i <= RecordCount; ++i) {
            // Records go straight into the data file and no index learns of them. That does no
            // harm here, since the index file is deleted next and rebuilt from the data.
            TRecord* record = data.GetFreeRecord(writer.get());
            record->Clear(true);
            record->SetStatus(RecordLive);
            record->MarkDirty();
            // Every seventh record is deleted: 171 of the 1,200, which leaves 1,029 active. A
            // deleted record is released just like a live one.
            if (i % 7 == 0)
                data.DeleteRecord(record);
            else
                ++active;
            data.ReleaseRecord(record);
        }
    }
    std::filesystem::remove(folder.File("T.IDX"));
    cursor = db.Open("T");
    EXPECT_TRUE(cursor->Table->IndexRecreated());
    // The physical count takes in the deleted records, 1,200 in all, while GetRecordCount gives
    // the 1,029 active ones.
    EXPECT_EQ(cursor->GetPhysicalRecordCount(), RecordCount);
    EXPECT_EQ(cursor->GetRecordCount(), active);
    // A root page other than 0 means the index has a tree at all.
    EXPECT_NE(cursor->Table->IndexFile().GetRootPageNumber(DeletedIndexSlot), 0);
    cursor.reset();
    const TCommandResult rebuilt = InspectTable(folder, "T");
    EXPECT_EQ(rebuilt.ExitCode, 0) << rebuilt.Output.substr(rebuilt.Output.find("inconsistencies"));
    const TCommandResult pages = RunCommand(InspectorCommand() + " " + Quoted(folder.File("T.IDX")) + " | grep -c 'slot 31'");
    // The leading "0" keeps stoi from throwing when the command printed nothing; "5" becomes "05",
    // which is still 5.
    EXPECT_EQ(std::stoi("0" + pages.Output), 5) << "the index line, three leaves and their root";

    // A damaged index file is an error, not a reason to start afresh.
    std::filesystem::resize_file(folder.File("T.IDX"), 100);
    EXPECT_EQ(EngineErrorOf([&] { db.Open("T"); }), 8961);
    // The file keeps its cut length, so the failed open neither replaced nor repaired it.
    EXPECT_EQ(std::filesystem::file_size(folder.File("T.IDX")), 100u);
    EXPECT_EQ(db.Directory.TableCount(), 0u);
}

TEST(TarnTablesSharedTable, AMissingDataFileLeavesNothingOpen)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    // A cursor made by hand, not through db.Open, can still be looked at after its open has
    // failed.
    TDataCursor cursor(db.Directory);
    cursor.SetTableName("Nowhere");
    EXPECT_EQ(EngineErrorOf([&] { cursor.OpenCursor(); }), 11010);
    EXPECT_FALSE(cursor.Opened);
    EXPECT_EQ(cursor.Table, nullptr);
    EXPECT_EQ(db.Directory.TableCount(), 0u);
    EXPECT_TRUE(folder.Files().empty()) << "no index file is made for a table that is not there";
    // A closed cursor has to go to the file for this value, so it meets the same missing table.
    EXPECT_EQ(EngineErrorOf([&] { cursor.GetLastAutoIncValue(); }), 11010);
}

TEST(TarnTablesSharedTable, ReadOnlyFilesNeverLockJoinOrWrite)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("T", MakeDefinition(SimpleFields()));
    // The files lose their write permission after the create, which needs it.
    for (const char* name : {"T.DAT", "T.IDX"})
        chmod(folder.File(name).c_str(), 0444);
    auto plan = std::make_shared<TFaultPlan>();
    // Put in place before the open, so that every lock and write from the open to the close is
    // counted.
    TFaultInjection faults(plan);

    auto cursor = db.Open("T");
    TDataTable& table = *cursor->Table;
    EXPECT_TRUE(table.ReadOnlyFiles());
    EXPECT_TRUE(table.ReadOnly());
    EXPECT_TRUE(cursor->ReadOnly);
    EXPECT_TRUE(cursor->ReadOnlyFiles);
    // False does not tell whether a lock was taken, as a granted lock gives false too; the next
    // line settles it.
    EXPECT_FALSE(table.LockRecord(1));
    EXPECT_FALSE(table.IsRecordLocked(1));
    EXPECT_NO_THROW(table.UnlockRecord(1));
    EXPECT_FALSE(table.BeginReadLock());
    EXPECT_FALSE(table.BeginWriteLock());
    // The begin passes over a table that cannot be written, so the commit has nothing to do for
    // it.
    db.Directory.BeginTransaction();
    EXPECT_FALSE(table.InTransaction());
    EXPECT_FALSE(table.TransactionLockHeld());
    db.Directory.CommitTransaction(true, true);
    table.WriteBuffers(true, true, true, true, true);
    // The change is passed over in silence: no error, and the counts below show no write.
    EXPECT_EQ(EngineErrorOf([&] { cursor->SetTableInfo("", "new", 1, 1, 0); }), 0);
    cursor.reset();
    EXPECT_EQ(plan->Writes + plan->Truncations, 0);
    // Not one lock was asked for, by the open, the reads or the transaction.
    EXPECT_TRUE(plan->Locks.empty());
}

TEST(TarnTablesSharedTable, RecordLocksAndTheirFaults)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("T", MakeDefinition(SimpleFields()));
    auto cursor = db.Open("T");
    TDataTable& table = *cursor->Table;
    // Record 0 cannot be locked. A refusal arrives as an error, never as the return value.
    EXPECT_EQ(EngineErrorOf([&] { table.LockRecord(0); }), 10258);
    EXPECT_EQ(EngineErrorOf([&] { table.UnlockRecord(5); }), 10242) << "not locked";
    EXPECT_EQ(EngineErrorOf([&] { table.UnlockRecord(0); }), 10242);
    // The lock is granted although the result is false, as the next line shows.
    EXPECT_FALSE(table.LockRecord(5));
    EXPECT_TRUE(table.IsRecordLocked(5));
    EXPECT_TRUE(table.ReadLockHeld()) << "the read lock taken for the lock stays for the caller to release";
    // This gives back the read lock alone; the record stays locked until UnlockRecord.
    table.EndReadLock();
    table.UnlockRecord(5);
    EXPECT_FALSE(table.IsRecordLocked(5));

    // The held-back release of a transaction waits for its end.
    db.Directory.BeginTransaction();
    // The table is empty, so a record number can be locked without a record behind it.
    table.LockRecord(9000);
    table.EndReadLock();
    EXPECT_FALSE(table.LockRecord(9000)) << "already locked in the transaction";
    table.UnlockRecord(9000);
    EXPECT_TRUE(table.IsRecordLocked(9000));
    EXPECT_TRUE(table.IsRecordHeldBack(9000));
    db.Directory.CommitTransaction(false, false);
    EXPECT_FALSE(table.IsRecordLocked(9000)) << "released by a commit that keeps the transaction";
    EXPECT_TRUE(table.InTransaction());
    // The table stayed in its transaction after the commit above; a new begin and a rollback take
    // it out.
    db.Directory.BeginTransaction();
    db.Directory.RollbackTransaction();
    EXPECT_FALSE(table.InTransaction());
    // The shared cursor has to go first, or the exclusive open would be refused.
    cursor.reset();

    auto exclusive = db.Open("T", true);
    EXPECT_FALSE(exclusive->Table->LockRecord(3)) << "an exclusive table needs no record lock";
    EXPECT_FALSE(exclusive->Table->IsRecordLocked(3));
}

TEST(TarnTablesSharedTable, ARollbackDropsWhatTheTransactionBuffered)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("T", MakeDefinition(SimpleFields()));
    auto cursor = db.Open("T");
    db.Directory.BeginTransaction();
    cursor->SetTableInfo("", "changed", 2, 0, 0);
    // The new description is in the buffered header already, so the rollback below has something
    // to drop.
    EXPECT_EQ(cursor->Table->DataFile().GetDescription(), "changed");
    db.Directory.RollbackTransaction();
    EXPECT_EQ(cursor->Table->DataFile().GetDescription(), "") << "the header was read again";

    db.Directory.BeginTransaction();
    cursor->SetTableInfo("", "kept", 2, 0, 0);
    db.Directory.CommitTransaction(true, true);
    cursor.reset();
    // A cursor that is never opened reads the version from the file, which shows that the commit
    // reached the disk.
    TDataCursor closed(db.Directory);
    closed.SetTableName("T");
    EXPECT_EQ(closed.GetUserMajorVersion(), 2);
    EXPECT_EQ(InspectTable(folder, "T").ExitCode, 0);
}

} // namespace
} // namespace tarn::test
