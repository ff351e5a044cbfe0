// Optimising a table: the copy in the chosen index's order with its blobs,
// record ids and last auto-increment value, backups kept or not, progress
// reports, refusals, and writes failing at every point of the run leaving
// the source intact with no copy behind, tarnctl and the inspector agreeing.
#include "isam/tarn_records/RecordsTestSupport.h"

#include "isam/base/ErrorCodes.h"
#include "support/FaultyFiles.h"

#include <map>
#include <memory>

namespace tarn::test {
namespace {

// Builds small tables with known gaps, null memos and reversed names, optimises them and compares
// what the engine, tarnctl and the inspector see before and after. The fixture owns the folder,
// the database and the list of progress reports; its helpers fill a table, run the optimise on a
// closed exclusive cursor and read rows back in a chosen order. A typical test takes its rows,
// dump or file bytes first, closes its cursors, optimises, and then compares. Refusals and failed
// writes are checked against the raw bytes of the files.
TTableDefinition NotesTable()
{
    TTableDefinition definition = MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                                  {"NAME", TEngineDataType::edtString, 20},
                                                  {"MEMO", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}},
                                                 {1});
    AddIndex(definition, "BYNAME", {2});
    return definition;
}

// One record as Rows reads it back, holding copies, so it stays valid after the cursor has closed
// and the files have been replaced.
struct TNoteRow {
    int32_t Id = 0;
    std::string Name;
    std::string Memo; // "<null>" for none
    int32_t RecordId = 0;
};

class TarnRestructureOptimize : public ::testing::Test {
protected:
    // Takes the cursor from the caller, so the in-memory test can use it on a table of its own
    // database. The memo is written into the row's blob before the append stores the record.
    void Append(TDataCursor& cursor, int32_t id, const std::string& name, const std::string& memo)
    {
        std::vector<uint8_t> row(cursor.RecordBufferSize);
        cursor.InitNewRecord(row.data());
        cursor.SetFieldValue(1, row.data(), false, false, &id);
        std::string text = name;
        // Twenty characters for the field and one for the terminator; shorter names are padded
        // with zeros.
        text.resize(21, '\0');
        cursor.SetFieldValue(2, row.data(), false, false, text.data());
        // A null memo is made by leaving field 3 as InitNewRecord set it.
        if (memo != "<null>") {
            int32_t size = 0;
            ASSERT_EQ(cursor.OpenBlob(3, row.data(), size, true, false, 2), 0);
            ASSERT_EQ(cursor.PutBlob(3, row.data(), 0, static_cast<int32_t>(memo.size()), memo.data(), false), 0);
        }
        cursor.AppendRecord(row.data());
    }

    // Ids 1..count named in reverse, every third deleted, memos of growing
    // size with every fifth one null.
    void MakeNotes(int count, const std::string& name = "NOTES")
    {
        Db.Create(name, NotesTable());
        auto cursor = Db.Open(name);
        for (int id = 1; id <= count; ++id) {
            // Id 1 has a memo of 37 bytes, id 4 one of 148, and id 5 none.
            const std::string memo = id % 5 == 0 ? "<null>" : std::string(static_cast<size_t>(id * 37), 'a' + id % 26);
            Append(*cursor, id, "N" + std::to_string(100000 - id), memo);
        }
        cursor->SetIndexName("");
        std::vector<uint8_t> row(cursor->RecordBufferSize);
        // The keys are collected first and deleted afterwards, so the walk over the table is not
        // disturbed by its own deletions.
        std::vector<std::vector<uint8_t>> doomed;
        while (cursor->GetNextRecord(row.data()) == 0) {
            bool isNull = true;
            int32_t id = 0;
            cursor->GetFieldValue(1, row.data(), isNull, &id);
            if (id % 3 == 0)
                doomed.push_back(Row(*cursor, id, ""));
        }
        // Each key is built for index 0, the one on ID, and must be found before the record is
        // read and deleted. With a count of 60 this removes 20 records and leaves 40.
        for (const std::vector<uint8_t>& key : doomed) {
            std::vector<uint8_t> built(KeyBufferSize + 8, 0);
            cursor->BuildKey(key.data(), 0, built.data());
            ASSERT_TRUE(cursor->FindKey(built.data()));
            ASSERT_EQ(cursor->GetCurRecord(row.data()), 0);
            cursor->DeleteRecord();
        }
    }

    // The records in the order of the index (255: physical order).
    std::vector<TNoteRow> Rows(const std::string& name, uint8_t index)
    {
        auto cursor = Db.Open(name);
        cursor->SetIndexNumber(index);
        cursor->SetToBegin();
        std::vector<TNoteRow> rows;
        std::vector<uint8_t> row(cursor->RecordBufferSize);
        while (cursor->GetNextRecord(row.data()) == 0) {
            TNoteRow note;
            bool isNull = true;
            cursor->GetFieldValue(1, row.data(), isNull, &note.Id);
            char text[252] = {};
            cursor->GetFieldValue(2, row.data(), isNull, text);
            note.Name = text;
            note.RecordId = TDataCursor::GetBufferRecordId(row.data());
            // Without a buffer the call only tells whether the memo is null, which decides if
            // there is a blob to open.
            cursor->GetFieldValue(3, row.data(), isNull, nullptr);
            if (isNull) {
                note.Memo = "<null>";
            } else {
                // Opening the blob yields its size, which sizes the string before the bytes are
                // read; the blob is freed before the next record is fetched.
                int32_t size = 0, count = 0;
                EXPECT_EQ(cursor->OpenBlob(3, row.data(), size, false, false, 1), 0);
                note.Memo.resize(static_cast<size_t>(size));
                EXPECT_EQ(cursor->GetBlob(3, row.data(), 0, note.Memo.data(), size, count, false), 0);
                EXPECT_EQ(cursor->FreeBlob(3, row.data(), false), 0);
            }
            rows.push_back(note);
        }
        return rows;
    }

    // The cursor is set up but not opened, since OptimizeTable refuses an open one, and it must be
    // exclusive. The percentages are added to Reports, which is not cleared here, so a test with
    // several runs clears it between them.
    void Optimize(const std::string& name, const std::string& index, bool noBackup)
    {
        TDataCursor cursor(Db.Directory);
        cursor.SetTableName(name);
        cursor.SetExclusive(true);
        cursor.SetOptimizeProgressHandler({&Reports, [](void* owner, int32_t percent) {
                                               static_cast<std::vector<int32_t>*>(owner)->push_back(percent);
                                           }});
        cursor.OptimizeTable(index, noBackup, true);
    }

    // Tarnctl reads the table from disk as a separate program, so a match does not rest on the
    // state of this process. Its input is /dev/null, so it cannot wait for an answer.
    TCommandResult Dump(const std::string& name)
    {
        return RunCommand(Quoted(TarnCtlPath()) + " dump " + Quoted(Folder.Path()) + " " + name + " </dev/null");
    }

    // The data, index and blob files byte for byte, for the tests in which the source must not
    // change at all.
    std::map<std::string, std::vector<uint8_t>> TableBytes(const std::string& name)
    {
        std::map<std::string, std::vector<uint8_t>> bytes;
        for (const char* extension : {".DAT", ".IDX", ".BLB"})
            bytes[extension] = FileBytes(Folder.File(name + extension));
        return bytes;
    }

    static std::string Describe(const TNoteRow& row)
    {
        return std::to_string(row.Id) + " " + row.Name + " memo " + std::to_string(row.Memo.size()) + " id " +
               std::to_string(row.RecordId);
    }
    // RecordId is left out of the comparison, so rows match on their values alone; Describe still
    // prints it when a test fails.
    static bool SameRow(const TNoteRow& a, const TNoteRow& b)
    {
        return a.Id == b.Id && a.Name == b.Name && a.Memo == b.Memo;
    }

    // Folder is declared before Db because Db is built from its path. Members are destroyed in
    // reverse order, so the database goes before the folder does.
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
    std::vector<int32_t> Reports;
};

// The names run against the ids, so the records have to change places: id 59, named N99941, comes
// first after the run and id 1, named N99999, last. Id 60 would sort lower still but was deleted.
TEST_F(TarnRestructureOptimize, TheCopyFollowsTheIndexAndKeepsValuesBlobsLastAutoIncAndBackups)
{
    MakeNotes(60);
    {
        auto cursor = Db.Open("NOTES", true);
        // Far above the highest id, so the value cannot have been worked out again from the
        // records; it must have been carried over.
        cursor->SetLastAutoIncValue(500);
    }
    const std::vector<TNoteRow> byName = Rows("NOTES", 1);
    const TCommandResult before = Dump("NOTES");
    ASSERT_EQ(before.ExitCode, 0) << before.Output;
    ASSERT_EQ(byName.size(), 40u);

    Optimize("NOTES", "BYNAME", false);

    const std::vector<TNoteRow> physical = Rows("NOTES", RecordOrderIndex);
    ASSERT_EQ(physical.size(), byName.size());
    for (size_t i = 0; i < physical.size(); ++i)
        EXPECT_TRUE(SameRow(physical[i], byName[i])) << "record " << i << ": " << Describe(physical[i]) << " / " << Describe(byName[i]);
    EXPECT_EQ(Rows("NOTES", 0).size(), byName.size());
    const TCommandResult after = Dump("NOTES");
    // The dump has to be the same text although the records now lie in the opposite order.
    EXPECT_EQ(after.Output, before.Output);
    {
        auto cursor = Db.Open("NOTES");
        EXPECT_EQ(cursor->GetLastAutoIncValue(), 500);
        // Sixty records were appended and 20 deleted; the copy holds the 40 live ones and no
        // deleted ones.
        EXPECT_EQ(cursor->GetPhysicalRecordCount(), 40);
    }
    const TCommandResult inspected = InspectTable(Folder, "NOTES");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);
    EXPECT_TRUE(Folder.Has("NOTES.DBK") && Folder.Has("NOTES.IBK") && Folder.Has("NOTES.BBK"));
    // The exact list also shows that no working file of the optimise stays behind next to the
    // table and its three backups.
    EXPECT_EQ(Folder.Files(), (std::vector<std::string>{"NOTES.BBK", "NOTES.BLB", "NOTES.DAT", "NOTES.DBK",
                                                        "NOTES.IBK", "NOTES.IDX"}));
}

TEST_F(TarnRestructureOptimize, AutoIncrementValuesWithGapsAndTheLastOneAreKept)
{
    TTableDefinition definition = MakeDefinition(
        {{"SERIAL", TEngineDataType::edtInteger, 0, TEngineSubType::estAutoInc}, {"NAME", TEngineDataType::edtString, 20}},
        {});
    AddIndex(definition, "BYNAME", {2});
    Db.Create("SERIALS", definition);
    auto serialsByName = [&] {
        auto cursor = Db.Open("SERIALS");
        cursor->SetIndexName("BYNAME");
        // Comparing these pairs before and after covers the record ids too, which SameRow does
        // not.
        std::vector<std::pair<int32_t, int32_t>> serials; // (field value, record id)
        std::vector<uint8_t> row(cursor->RecordBufferSize);
        while (cursor->GetNextRecord(row.data()) == 0) {
            bool isNull = true;
            int32_t serial = 0;
            cursor->GetFieldValue(1, row.data(), isNull, &serial);
            serials.emplace_back(serial, TDataCursor::GetBufferRecordId(row.data()));
        }
        return serials;
    };
    {
        auto cursor = Db.Open("SERIALS");
        std::vector<uint8_t> row(cursor->RecordBufferSize);
        // Names run from S99 down to S88, so name order is the reverse of the order of appending.
        // Records 4, 8 and 12 are deleted, which leaves nine.
        for (int n = 1; n <= 12; ++n) {
            cursor->InitNewRecord(row.data());
            std::string name = "S" + std::to_string(100 - n);
            name.resize(21, '\0');
            cursor->SetFieldValue(2, row.data(), false, false, name.data());
            cursor->AppendRecord(row.data());
            // Every fourth record goes again, leaving gaps in the values.
            if (n % 4 == 0)
                cursor->DeleteRecord();
        }
    }
    const auto before = serialsByName();
    ASSERT_EQ(before.size(), 9u);
    Optimize("SERIALS", "BYNAME", true);
    EXPECT_EQ(serialsByName(), before);
    auto cursor = Db.Open("SERIALS");
    // Record 12 was deleted, so the highest value left in the table is 11. A copy that took its
    // counter from the records would give 11 here and 12 for the next record.
    EXPECT_EQ(cursor->GetLastAutoIncValue(), 12);
    std::vector<uint8_t> row(cursor->RecordBufferSize);
    cursor->InitNewRecord(row.data());
    cursor->AppendRecord(row.data());
    bool isNull = true;
    int32_t serial = 0;
    cursor->GetFieldValue(1, row.data(), isNull, &serial);
    EXPECT_EQ(serial, 13);
    // Closes the table before the inspector reads its files.
    cursor.reset();
    EXPECT_EQ(InspectTable(Folder, "SERIALS").ExitCode, 0);
}

// The cursor is set up by hand because Optimize works on the fixture's own database and does not
// set the in-memory flag.
TEST_F(TarnRestructureOptimize, AnInMemoryTableIsOptimisedAmongTheInMemoryTables)
{
    TDatabase memory(Folder.Path(), true);
    memory.Create("MEMNOTES", NotesTable(), true);
    {
        auto cursor = memory.Open("MEMNOTES", false, true);
        for (int id = 1; id <= 8; ++id)
            Append(*cursor, id, "M" + std::to_string(10 - id), std::string(static_cast<size_t>(id * 100), 'm'));
    }
    TDataCursor cursor(memory.Directory);
    cursor.SetTableName("MEMNOTES");
    cursor.SetExclusive(true);
    cursor.SetInMemory(true);
    cursor.OptimizeTable("BYNAME", true, false);
    std::vector<std::string> names;
    // A copy or a backup left among the in-memory tables would show up in this list.
    memory.Directory.GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"MEMNOTES"});
    auto reopened = memory.Open("MEMNOTES", false, true);
    reopened->SetIndexNumber(RecordOrderIndex);
    std::vector<uint8_t> row(reopened->RecordBufferSize);
    std::vector<int32_t> ids;
    while (reopened->GetNextRecord(row.data()) == 0) {
        bool isNull = true;
        int32_t id = 0;
        reopened->GetFieldValue(1, row.data(), isNull, &id);
        ids.push_back(id);
        int32_t size = 0;
        ASSERT_EQ(reopened->OpenBlob(3, row.data(), size, false, false, 1), 0);
        EXPECT_EQ(size, id * 100);
        EXPECT_EQ(reopened->FreeBlob(3, row.data(), false), 0);
    }
    // Id 8 is named M2 and id 1 is named M9, so name order is descending id order.
    EXPECT_EQ(ids, (std::vector<int32_t>{8, 7, 6, 5, 4, 3, 2, 1}));
    // The database was given the folder's path, yet the whole run must not put a file there.
    EXPECT_TRUE(Folder.Files().empty());
}

// An empty index name selects the order of index 0, so the physical order is compared with the
// rows by ID. Of the 20 records 14 are left.
TEST_F(TarnRestructureOptimize, WithoutBackupOnlyTheNewFilesRemain)
{
    MakeNotes(20);
    const std::vector<TNoteRow> byId = Rows("NOTES", 0);
    Optimize("NOTES", "", true);
    EXPECT_EQ(Folder.Files(), (std::vector<std::string>{"NOTES.BLB", "NOTES.DAT", "NOTES.IDX"}));
    const std::vector<TNoteRow> physical = Rows("NOTES", RecordOrderIndex);
    ASSERT_EQ(physical.size(), byId.size());
    for (size_t i = 0; i < physical.size(); ++i)
        EXPECT_TRUE(SameRow(physical[i], byId[i])) << "record " << i;
    const TCommandResult inspected = InspectTable(Folder, "NOTES");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);
}

// A rename cannot move a file from one file system to another, so a copy built in such a folder
// could not take the table's place that way.
TEST_F(TarnRestructureOptimize, ATemporaryFolderOnAnotherFileSystemIsNotUsed)
{
    if (!std::filesystem::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm";
    std::string pattern = "/dev/shm/tarn-private-XXXXXX";
    // The call replaces the X characters in the string itself, so pattern holds the real path from
    // here on.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Db.Session.SetPrivateDirectory(pattern);
    MakeNotes(30);
    const TCommandResult before = Dump("NOTES");
    Optimize("NOTES", "BYNAME", false);
    EXPECT_EQ(Dump("NOTES").Output, before.Output);
    // Looked at before the folder is removed: the optimise must have left nothing in it.
    EXPECT_TRUE(std::filesystem::is_empty(pattern));
    std::filesystem::remove_all(pattern);
    EXPECT_EQ(InspectTable(Folder, "NOTES").ExitCode, 0);
}

TEST_F(TarnRestructureOptimize, ProgressComesAtEachStepAndEndsAtOneHundredOnce)
{
    Db.Create("EMPTY", NotesTable());
    Optimize("EMPTY", "", true);
    // With no records to copy there is still a closing report, so a caller waiting for 100 gets
    // it.
    EXPECT_EQ(Reports, (std::vector<int32_t>{100}));
    EXPECT_TRUE(Rows("EMPTY", 0).empty());

    // Drops the report of the first run, which would otherwise stand in front of the second list.
    Reports.clear();
    Db.Session.SetProgressSteps(10);
    Db.Create("MANY", MakeDefinition({{"ID", TEngineDataType::edtInteger}}, {1}));
    {
        auto cursor = Db.Open("MANY", true);
        std::vector<uint8_t> row(cursor->RecordBufferSize);
        for (int32_t id = 1; id <= 1000; ++id) {
            cursor->InitNewRecord(row.data());
            cursor->SetFieldValue(1, row.data(), false, false, &id);
            cursor->AppendRecord(row.data());
        }
    }
    Optimize("MANY", "", true);
    // A thousand records in ten steps make a report every 100 records. The last step and the end
    // of the run fall together, yet 100 may appear only once.
    EXPECT_EQ(Reports, (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}

// Each cursor breaks one condition and meets the others, so each code belongs to one refusal:
// already open, not exclusive, read-only, and an index that does not exist.
TEST_F(TarnRestructureOptimize, AnOpenSharedOrReadOnlyCursorIsRefusedBeforeAnythingIsDone)
{
    MakeNotes(6);
    const auto bytes = TableBytes("NOTES");
    {
        // The block closes this cursor again, so the later refusals cannot come from the table
        // being in use.
        auto open = Db.Open("NOTES", true);
        EXPECT_EQ(EngineErrorOf([&] { open->OptimizeTable("", true, false); }), 10031);
    }
    TDataCursor shared(Db.Directory);
    shared.SetTableName("NOTES");
    EXPECT_EQ(EngineErrorOf([&] { shared.OptimizeTable("", true, false); }), 10253);
    TDataCursor readOnly(Db.Directory);
    readOnly.SetTableName("NOTES");
    readOnly.SetExclusive(true);
    readOnly.SetReadOnly(true);
    EXPECT_EQ(EngineErrorOf([&] { readOnly.OptimizeTable("", true, false); }), 11013);
    TDataCursor unknownIndex(Db.Directory);
    unknownIndex.SetTableName("NOTES");
    unknownIndex.SetExclusive(true);
    EXPECT_EQ(EngineErrorOf([&] { unknownIndex.OptimizeTable("NOSUCH", true, false); }), 10022);
    // Compared as a plain truth value, so a failure does not print the contents of the files.
    EXPECT_TRUE(TableBytes("NOTES") == bytes);
    EXPECT_EQ(Folder.Files(), (std::vector<std::string>{"NOTES.BLB", "NOTES.DAT", "NOTES.IDX"}));
}

// Runs the same optimise again and again with a later write failing each time. A failed run must
// leave the files unchanged, so each round starts from the same table and the first bytes and dump
// stay valid as references. No backup is asked for, so the source itself has to survive.
TEST_F(TarnRestructureOptimize, AWriteFailingAtAnyPointLeavesTheSourceAndNoCopy)
{
    MakeNotes(12);
    const auto bytes = TableBytes("NOTES");
    const std::vector<std::string> files = Folder.Files();
    const TCommandResult dump = Dump("NOTES");
    int failures = 0;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE("write " + std::to_string(step));
        auto plan = std::make_shared<TFaultPlan>();
        int error = 0;
        {
            // The injection shares the plan, so the step set afterwards still counts. It ends with
            // the block, before the table is checked, while the plan lives on to tell how many
            // writes failed.
            TFaultInjection injection(plan);
            plan->FailWriteAt = step;
            error = EngineErrorOf([&] { Optimize("NOTES", "BYNAME", true); });
        }
        // No write failed, so the step lies past the last write of the run. This run went through
        // and replaced the table, which ends the loop; only the dump can still be compared, as the
        // bytes may differ.
        if (plan->FailedWrites == 0) {
            EXPECT_EQ(error, 0);
            EXPECT_EQ(Dump("NOTES").Output, dump.Output);
            break;
        }
        ++failures;
        EXPECT_NE(error, 0);
        EXPECT_EQ(Folder.Files(), files);
        EXPECT_TRUE(TableBytes("NOTES") == bytes);
        EXPECT_EQ(Dump("NOTES").Output, dump.Output);
        const TCommandResult inspected = InspectTable(Folder, "NOTES");
        EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);
    }
    // Guards against a test that passes because the injected failures hardly ever reached the
    // optimise.
    EXPECT_GE(failures, 10);
}

} // namespace
} // namespace tarn::test
