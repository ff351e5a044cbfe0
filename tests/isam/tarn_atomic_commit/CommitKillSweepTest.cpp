// A writer process ended at every write, flush and cut of one transaction's
// commit in turn (killed, torn half-way through that write, or as a power
// loss with every write flushed), the transaction mixing appends, changes
// and deletes with memos, a deleted slot taken again by an append, and
// changes of rows it appended itself. After each end the table holds
// exactly the rows of before the transaction or of after it, never a part,
// and the inspector finds it consistent: for a fresh opener, and for a
// process that held the table open across the death and goes on reading
// and writing it.
#include "isam/tarn_atomic_commit/AtomicCommitSupport.h"
#include "support/FaultyFiles.h"

#include "isam/engine/DataFileHeader.h"
#include "isam/engine/IndexHeader.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>

namespace tarn::test {
namespace {

constexpr int32_t InitialRows = 12;

struct TStep {
    std::function<void(TDataCursor&)> Run;
    std::function<void(TNotedRows&)> Model;
};

std::vector<TStep> Transaction()
{
    std::vector<TStep> steps;
    const auto append = [&](int32_t id, int version) {
        steps.push_back({[=](TDataCursor& c) { AppendRow(c, id, RowOf(id, version)); },
                         [=](TNotedRows& rows) { rows[id] = RowOf(id, version); }});
    };
    const auto change = [&](int32_t id, int version) {
        steps.push_back({[=](TDataCursor& c) { ChangeRow(c, id, RowOf(id, version)); },
                         [=](TNotedRows& rows) { rows[id] = RowOf(id, version); }});
    };
    const auto remove = [&](int32_t id) {
        steps.push_back({[=](TDataCursor& c) { DeleteRow(c, id); }, [=](TNotedRows& rows) { rows.erase(id); }});
    };
    append(101, 0);
    append(102, 0);
    change(3, 1);
    remove(5);
    // The deleted record's slot and memo blocks are free for the append.
    append(103, 0);
    change(7, 2);
    remove(9);
    change(101, 1);
    remove(102);
    change(1, 3);
    return steps;
}

enum class TEnd { Killed, Torn, PowerLoss };

class TarnAtomicCommitKillSweep : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            TDatabase db(Folder.Path());
            db.Create("T", NotedTable());
            auto cursor = db.Open("T");
            for (int32_t id = 1; id <= InitialRows; ++id) {
                AppendRow(*cursor, id, RowOf(id, 0));
                Before[id] = RowOf(id, 0);
            }
        }
        After = Before;
        for (const TStep& step : Transaction())
            step.Model(After);
        for (const char* extension : {".DAT", ".IDX", ".BLB"})
            std::filesystem::copy_file(Folder.File(std::string("T") + extension),
                                       Pristine.File(std::string("T") + extension));
    }

    void Restore()
    {
        for (const std::string& name : Folder.Files())
            std::filesystem::remove(Folder.File(name));
        for (const char* extension : {".DAT", ".IDX", ".BLB"})
            std::filesystem::copy_file(Pristine.File(std::string("T") + extension),
                                       Folder.File(std::string("T") + extension));
    }

    // Forks the writer, which waits for a byte on the pipe before it opens
    // the table and commits the transaction, ending at event n. The fork
    // comes first: a child must not share the parent's open files.
    pid_t StartWriter(int n, TEnd end, int go[2])
    {
        EXPECT_EQ(pipe(go), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(go[1]);
            char byte = 0;
            if (read(go[0], &byte, 1) != 1)
                _exit(3);
            try {
                TDatabase db(Folder.Path());
                db.Session.SetForceBufferFlush(end == TEnd::PowerLoss);
                auto plan = std::make_shared<TFaultPlan>();
                plan->EndAt = n;
                plan->TornEnd = end == TEnd::Torn;
                plan->PowerLoss = end == TEnd::PowerLoss;
                TFaultInjection injection(plan);
                auto cursor = db.Open("T");
                db.Directory.BeginTransaction();
                for (const TStep& step : Transaction())
                    step.Run(*cursor);
                db.Directory.CommitTransaction(true, false);
                cursor.reset();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "writer: %s\n", error.what());
                _exit(2);
            }
            _exit(0);
        }
        close(go[0]);
        return child;
    }

    static int Finish(pid_t child)
    {
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The table as a fresh opener finds it, and the inspector's verdict.
    TNotedRows FreshRows()
    {
        TNotedRows rows;
        {
            TDatabase db(Folder.Path());
            auto cursor = db.Open("T");
            rows = ReadNotedRows(*cursor);
            EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(rows.size()));
            EXPECT_EQ(CountByName(*cursor), rows.size());
        }
        const TCommandResult inspected = InspectTable(Folder, "T");
        EXPECT_EQ(inspected.ExitCode, 0) << InspectorFaults(inspected.Output);
        return rows;
    }

    void ExpectBeforeOrAfter(const TNotedRows& rows, const std::string& who)
    {
        EXPECT_TRUE(rows == Before || rows == After) << who << " sees a part of the transaction: " << Describe(rows);
    }

    // Runs the sweep: every event of the commit ends the writer once.
    // With a holder, this process holds the table open across the death
    // and reads and writes it afterwards.
    void Sweep(TEnd end, bool holder)
    {
        int n = 0;
        int before = 0, after = 0;
        for (;; ++n) {
            SCOPED_TRACE("event " + std::to_string(n));
            Restore();
            int go[2];
            const pid_t child = StartWriter(n, end, go);
            std::unique_ptr<TDatabase> held;
            std::unique_ptr<TDataCursor> cursor;
            if (holder) {
                held = std::make_unique<TDatabase>(Folder.Path());
                cursor = held->Open("T");
                EXPECT_TRUE(ReadNotedRows(*cursor) == Before);
            }
            EXPECT_EQ(write(go[1], "g", 1), 1);
            close(go[1]);
            const int exitCode = Finish(child);
            ASSERT_TRUE(exitCode == 0 || exitCode == TFaultPlan::EndExitCode) << "the writer failed: " << exitCode;
            TNotedRows expected;
            if (holder) {
                // The holder goes on: it sees a whole state, and its own
                // change lands on it.
                const TNotedRows seen = ReadNotedRows(*cursor);
                ExpectBeforeOrAfter(seen, "the holder");
                expected = seen;
                AppendRow(*cursor, 500, RowOf(500, 0));
                expected[500] = RowOf(500, 0);
                ChangeRow(*cursor, 2, RowOf(2, 7));
                expected[2] = RowOf(2, 7);
                EXPECT_TRUE(ReadNotedRows(*cursor) == expected);
                cursor.reset();
                held.reset();
            }
            const TNotedRows rows = FreshRows();
            if (holder)
                EXPECT_TRUE(rows == expected) << Describe(rows);
            else
                ExpectBeforeOrAfter(rows, "a fresh opener");
            if (exitCode == 0) {
                EXPECT_TRUE(holder ? rows.at(101) == After.at(101) : rows == After);
                break;
            }
            (rows.count(101) ? after : before) += 1;
            if (HasFailure())
                return;
        }
        std::printf("%d ends: %d before, %d after\n", n, before, after);
        // The commit writes many times; every one of them was an end.
        EXPECT_GT(n, 10);
    }

    TTablesFolder Folder;
    TTablesFolder Pristine;
    TNotedRows Before;
    TNotedRows After;
};

// What the files on disk say, read raw: the data file's records, the index
// file's active count and the "Sys Deleted" tree's entries (one per record).
struct TDiskCounts {
    int32_t Records = 0;
    int32_t Active = 0;
    int64_t DeletedEntries = 0;
    bool InStep() const { return Active <= Records && DeletedEntries == Records; }
};

TDiskCounts CountsOnDisk(const TTablesFolder& folder)
{
    TDiskCounts counts;
    const std::vector<uint8_t> data = FileBytes(folder.File("T.DAT"));
    const std::vector<uint8_t> index = FileBytes(folder.File("T.IDX"));
    std::memcpy(&counts.Records, data.data() + offsetof(TDataFileHeader, NextRecordNo), 4);
    counts.Records -= 1;
    std::memcpy(&counts.Active, index.data() + offsetof(TIndexHeader, RecordCount), 4);
    int32_t root = 0;
    std::memcpy(&root,
                index.data() + offsetof(TIndexHeader, Descriptors) + DeletedIndexSlot * sizeof(TIndexDescriptor) +
                    offsetof(TIndexDescriptor, RootPage),
                4);
    if (root == 0 || index.size() < (static_cast<size_t>(root) + 1) * IndexPageSize)
        return counts;
    const uint8_t* page = index.data() + static_cast<size_t>(root) * IndexPageSize;
    uint16_t entries = 0;
    std::memcpy(&entries, page + 1, 2);
    if (page[0] == 3) {
        counts.DeletedEntries = entries;
    } else {
        for (uint16_t n = 0; n < entries; ++n) {
            uint32_t below = 0;
            std::memcpy(&below, page + 13 + n * (DeletedKeyLength + 8) + DeletedKeyLength + 4, 4);
            counts.DeletedEntries += below;
        }
    }
    return counts;
}

// A writer killed half-way through its in-place writes leaves files whose
// counts disagree, with its journal beside them: the opener puts the journal
// back before it holds the index's counts against the data file, so the
// table opens, whole.
TEST_F(TarnAtomicCommitKillSweep, AnOpenAfterAWriterKilledMidCommitRestoresBeforeItChecksTheCounts)
{
    int outOfStep = 0;
    for (int n = 0;; ++n) {
        SCOPED_TRACE("event " + std::to_string(n));
        Restore();
        int go[2];
        const pid_t child = StartWriter(n, TEnd::Killed, go);
        EXPECT_EQ(write(go[1], "g", 1), 1);
        close(go[1]);
        const int exitCode = Finish(child);
        ASSERT_TRUE(exitCode == 0 || exitCode == TFaultPlan::EndExitCode) << exitCode;
        if (Folder.Has("T.JNL") && !CountsOnDisk(Folder).InStep())
            ++outOfStep;
        ExpectBeforeOrAfter(FreshRows(), "a fresh opener");
        if (exitCode == 0 || HasFailure())
            break;
    }
    // Some kills did leave the counts out of step on disk.
    EXPECT_GT(outOfStep, 0);
}

TEST_F(TarnAtomicCommitKillSweep, AWriterKilledAtEveryWriteOfACommitLeavesTheWholeTransactionOrNone)
{
    Sweep(TEnd::Killed, false);
}

TEST_F(TarnAtomicCommitKillSweep, AWriteTornByTheKillStillLeavesTheWholeTransactionOrNone)
{
    Sweep(TEnd::Torn, false);
}

TEST_F(TarnAtomicCommitKillSweep, APowerLossWithEveryWriteFlushedLeavesTheWholeTransactionOrNone)
{
    Sweep(TEnd::PowerLoss, false);
}

TEST_F(TarnAtomicCommitKillSweep, AProcessHoldingTheTableSeesAWholeStateAfterTheKillAndGoesOn)
{
    Sweep(TEnd::Killed, true);
}

} // namespace
} // namespace tarn::test
