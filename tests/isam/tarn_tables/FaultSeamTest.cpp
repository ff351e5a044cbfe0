// Writes, truncations and flushes that fail or stop short at the file layer:
// what the table buffered stays buffered, the next write stores it, and the
// inspector then finds the files whole.
#include "TablesTestSupport.h"

#include "support/FaultyFiles.h"

#include "isam/engine/DataFileHeader.h"

#include <cstddef>
#include <fstream>

namespace tarn::test {
namespace {

// The tests arm one fault at a time in a TFaultPlan that applies to files of one suffix, and run a
// table operation into it. The order is the same each time: open and prepare, ResetCounts, set the
// step to 0 so that the next such operation fails, then set it to -1 and repeat the call. The
// repeat must succeed with what the table still has in memory.
TTableDefinition PlainTable() { return MakeDefinition(SimpleFields()); }

// Appends live records through the shared table's data file.
void AppendRecords(TDataCursor& cursor, int count)
{
    TDataFile& data = cursor.Table->DataFile();
    for (int i = 0; i < count; ++i) {
        TRecord* record = data.GetFreeRecord(&cursor);
        // In a helper an ASSERT leaves the helper alone; the calling test goes on and fails at its
        // end.
        ASSERT_NE(record, nullptr);
        record->Clear(false);
        record->SetStatus(RecordLive);
        record->Data()[RecordHeaderSize] = 1;
        // The value is one byte, so it would start over after 255 records; the tests append three
        // or four.
        record->Data()[RecordHeaderSize + 1] = static_cast<uint8_t>(i + 1);
        record->MarkDirty();
        data.ReleaseRecord(record);
        // The record count is kept in the index file, which an append through the data file does
        // not touch, so it is raised by hand.
        cursor.Table->IndexFile().IncRecordCount();
    }
}

// One case of the loop below: Change leaves something unwritten in the table, and Step, a pointer
// to a member of the plan, names the kind of fault to arm. One loop can so drive both failing and
// short writes.
struct TWriteFault {
    const char* Case;
    const char* Suffix;
    int TFaultPlan::*Step;
    std::function<void(TDataCursor&)> Change;
};

TEST(TarnTablesFaultSeam, AFailedWriteStaysBufferedAndTheNextWriteStoresIt)
{
    const std::vector<TWriteFault> faults = {
        {"data header write fails", ".DAT", &TFaultPlan::FailWriteAt,
         [](TDataCursor& c) { c.Table->DataFile().SetHeaderInfo("", "after", 0, 5, 0); }},
        {"data header write stops short", ".DAT", &TFaultPlan::ShortWriteAt,
         [](TDataCursor& c) { c.Table->DataFile().SetHeaderInfo("", "after", 0, 5, 0); }},
        {"record run write fails", ".DAT", &TFaultPlan::FailWriteAt, [](TDataCursor& c) { AppendRecords(c, 3); }},
        {"index header write stops short", ".IDX", &TFaultPlan::ShortWriteAt,
         [](TDataCursor& c) { c.Table->IndexFile().SetNoPrimaryKey(true); }},
    };
    for (const TWriteFault& fault : faults) {
        SCOPED_TRACE(fault.Case);
        TTablesFolder folder;
        TDatabase db(folder.Path());
        db.Create("T", PlainTable());
        auto plan = std::make_shared<TFaultPlan>();
        plan->Suffix = fault.Suffix;
        TFaultInjection injection(plan);
        {
            // Exclusive, and closed at the end of the block, so that the inspector finds finished
            // files.
            auto cursor = db.Open("T", true);
            fault.Change(*cursor);
            // Counting starts again after the open and the change, so step 0 is the first write
            // that WriteBuffers makes to the chosen file.
            plan->ResetCounts();
            (*plan).*fault.Step = 0;
            EXPECT_EQ(EngineErrorOf([&] { cursor->Table->WriteBuffers(false, false, false, false, false); }), 9218);
            EXPECT_EQ(plan->FailedWrites, 1);
            (*plan).*fault.Step = -1;
            // Nothing is changed between the two calls: what this one stores is what the failed
            // one kept.
            cursor->Table->WriteBuffers(false, false, false, false, false);
        }
        const TCommandResult inspected = InspectTable(folder, "T");
        EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output;
        const std::string name = fault.Case;
        if (name.starts_with("record")) {
            // The records were written past the indexes (none of them knows
            // these records, which an open now refuses): the data file's
            // header counts them, and the records are there.
            int32_t next = 0;
            std::ifstream data(folder.File("T.DAT"), std::ios::binary);
            data.seekg(offsetof(TDataFileHeader, NextRecordNo));
            data.read(reinterpret_cast<char*>(&next), sizeof next);
            // Record numbers start at 1, so after three appended records the next one is 4.
            EXPECT_EQ(next, 4);
            continue;
        }
        // The first cursor is closed, so these values come from the files and not from its
        // buffers.
        auto reopened = db.Open("T");
        if (name.starts_with("data header")) {
            EXPECT_EQ(reopened->GetUserMajorVersion(), 5);
            EXPECT_EQ(reopened->Table->DataFile().GetDescription(), "after");
        } else {
            EXPECT_TRUE(reopened->Table->IndexFile().GetNoPrimaryKey());
        }
    }
}

TEST(TarnTablesFaultSeam, AFailedCutLeavesTheTableAsItWas)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("T", PlainTable());
    auto plan = std::make_shared<TFaultPlan>();
    plan->Suffix = ".DAT";
    TFaultInjection injection(plan);
    auto cursor = db.Open("T", true);
    AppendRecords(*cursor, 4);
    // The records must be on disk first; the fault armed below then concerns the cut and nothing
    // else.
    cursor->Table->WriteBuffers(false, false, false, false, false);
    const auto size = std::filesystem::file_size(folder.File("T.DAT"));

    plan->ResetCounts();
    plan->FailTruncateAt = 0;
    EXPECT_EQ(EngineErrorOf([&] { cursor->EmptyTable(); }), 9218);
    // The count and the file size both stay, so the failed cut did not leave a header that says
    // empty above a file that is still full.
    EXPECT_EQ(cursor->GetPhysicalRecordCount(), 4);
    EXPECT_EQ(std::filesystem::file_size(folder.File("T.DAT")), size);
    EXPECT_EQ(InspectTable(folder, "T").ExitCode, 0);

    plan->FailTruncateAt = -1;
    cursor->EmptyTable();
    // The counts were not reset in between: one cut is the failed attempt, the other the one that
    // worked.
    EXPECT_EQ(plan->Truncations, 2);
    EXPECT_EQ(cursor->GetPhysicalRecordCount(), 0);
    cursor.reset();
    EXPECT_EQ(InspectTable(folder, "T").ExitCode, 0);
}

TEST(TarnTablesFaultSeam, AFailedFlushIsReported)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("T", PlainTable());
    // Makes the session flush with its writes; the fault needs a flush to strike at.
    db.Session.SetForceBufferFlush(true);
    auto plan = std::make_shared<TFaultPlan>();
    plan->Suffix = ".DAT";
    TFaultInjection injection(plan);
    auto cursor = db.Open("T");
    // Flushes made by the open are left out, so step 0 is the first flush of SetTableInfo.
    plan->ResetCounts();
    plan->FailFlushAt = 0;
    EXPECT_EQ(EngineErrorOf([&] { cursor->SetTableInfo("", "flushed", 1, 0, 0); }), 9218);
    EXPECT_FALSE(cursor->Table->WriteLockHeld()) << "the write lock goes also when the write fails";
    plan->FailFlushAt = -1;
    cursor->SetTableInfo("", "flushed", 1, 0, 0);
    // At least one flush failed and one went through.
    EXPECT_GE(plan->Flushes, 2);
    cursor.reset();
    EXPECT_EQ(InspectTable(folder, "T").ExitCode, 0);
}

} // namespace
} // namespace tarn::test
