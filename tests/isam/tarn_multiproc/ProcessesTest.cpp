// Several tarnctl processes on one table, driven step by step: lock retries
// counted from tarnctl's answers, a killed process's record lock free at once,
// appends seen after the writer's flush under both change-detection
// settings, changes and a rolled-back transaction seen as their writer left
// them, a transaction and readers' read locks keeping writers waiting, table operations refused
// while another process holds the table, and a writer with two readers whose
// counts never go down and whose rows are always whole.
#include "TarnCtlProcess.h"

#include "isam/base/ErrorCodes.h"

#include <regex>

namespace tarn::test {
namespace {

// Each test gets a fresh folder with table T, filled inside the test process, and then drives
// tarnctl processes against it by text commands. Those processes are locals of the test body, so
// they are gone before the fixture's folder is.
class TarnMultiprocTable : public ::testing::Test {
protected:
    // Fills T through an engine cursor of this process. The cursor and database are locals, so
    // both are gone before a test starts its first tarnctl.
    void SetUp() override
    {
        TDatabase db(Folder.Path());
        db.Create("T", MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                       {"NAME", TEngineDataType::edtString, 20},
                                       {"NOTE", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}},
                                      {1}));
        auto cursor = db.Open("T");
        std::vector<uint8_t> row(cursor->RecordBufferSize);
        for (int32_t id = 1; id <= Initial; ++id) {
            cursor->InitNewRecord(row.data());
            cursor->SetFieldValue(1, row.data(), false, false, &id);
            std::string name = "R" + std::to_string(id);
            // The 20 characters of NAME plus a closing zero; the padding keeps the engine from
            // reading past a short name such as R1. NOTE is never set, which is why these rows are
            // later expected with nothing after the last comma.
            name.resize(21, '\0');
            cursor->SetFieldValue(2, row.data(), false, false, name.data());
            cursor->AppendRecord(row.data());
        }
    }

    // One text serves as the argument of append and as the expected tail of a fetch answer:
    // Line(50) is "50,R50,note 50".
    static std::string Line(int id) { return std::to_string(id) + ",R" + std::to_string(id) + ",note " + std::to_string(id); }

    // Settings are sent before the caller's open, so they are in force when the table is opened. A
    // refused setting fails the test but still hands back the process.
    std::unique_ptr<TTarnCtlProcess> Start(const std::vector<std::string>& settings = {})
    {
        auto process = std::make_unique<TTarnCtlProcess>(Folder.Path(), "T");
        for (const std::string& setting : settings)
            EXPECT_EQ(process->Ask(setting), "ok") << setting;
        return process;
    }

    // The rows have the ids 1 to 10, so at the start a row's id is also its record number; the
    // expected counts and fetches build on that.
    static constexpr int Initial = 10;
    TTablesFolder Folder;
};

TEST_F(TarnMultiprocTable, LockRetriesAreCountedAndAKilledHoldersLockIsFreeAtOnce)
{
    auto holder = Start();
    ASSERT_EQ(holder->Ask("open"), "ok");
    ASSERT_EQ(holder->Ask("lock 3"), "ok refused 0");
    auto other = Start({"set wait 0"});
    ASSERT_EQ(other->Ask("open"), "ok");
    const struct {
        // The first try is not a retry, so a lock that stays refused is refused Retries + 1 times:
        // 0 gives 1, and 2 gives 3.
        int Retries;
        int Attempts;
    } cases[] = {{0, 1}, {2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Retries);
        EXPECT_EQ(other->Ask("set retry " + std::to_string(c.Retries)), "ok");
        // The count starts over with each command: the second case expects 3, not 1 + 3.
        EXPECT_EQ(other->Ask("lock 3"), "error " + std::to_string(TARN_RECLOCKFAILED) + " refused " +
                                            std::to_string(c.Attempts));
    }
    EXPECT_EQ(other->Ask("lock 4"), "ok refused 0") << "only the held record is refused";
    // The holder never unlocks record 3, so only the end of its process can free it.
    holder->Kill();
    // With no retries left, the lock below has to succeed at its first attempt.
    EXPECT_EQ(other->Ask("set retry 0"), "ok");
    EXPECT_EQ(other->Ask("lock 3"), "ok refused 0");
    EXPECT_EQ(other->Ask("exit"), "bye");
}

TEST_F(TarnMultiprocTable, AnotherProcesssAppendIsSeenUnderBothChangeDetectionSettings)
{
    // Runs on over both rounds, since they share one table: the first appends 101 as record 11,
    // the second 102 as record 12.
    int id = 100;
    for (const char* strict : {"set strict 0", "set strict 1"}) {
        SCOPED_TRACE(strict);
        auto writer = Start({strict});
        auto reader = Start({strict});
        ASSERT_EQ(writer->Ask("open"), "ok");
        ASSERT_EQ(reader->Ask("open"), "ok");
        // Asked before the append, so the reader has already seen the old state and must notice
        // the change rather than open onto it.
        const std::string before = reader->Ask("count");
        ASSERT_EQ(writer->Ask("append " + Line(++id)), "ok");
        ASSERT_EQ(writer->Ask("flush"), "ok");
        // Skips the six characters of "count ", so "count 10" gives 10.
        const int counted = std::stoi(before.substr(6));
        EXPECT_EQ(reader->Ask("count"), "count " + std::to_string(counted + 1));
        EXPECT_EQ(reader->Ask("fetch " + std::to_string(counted + 1)), "row " + Line(id));
    }
}

TEST_F(TarnMultiprocTable, ATransactionKeepsOtherWritersOutWhileReadersSeeTheCommittedRows)
{
    auto writer = Start();
    auto other = Start();
    auto reader = Start();
    for (auto* process : {writer.get(), other.get(), reader.get()})
        ASSERT_EQ(process->Ask("open"), "ok");
    ASSERT_EQ(writer->Ask("begin"), "ok");
    ASSERT_EQ(writer->Ask("append " + Line(50)), "ok");
    // The other writer's append waits for the transaction to end.
    other->Send("append " + Line(51));
    EXPECT_EQ(reader->Ask("count"), "count " + std::to_string(Initial));
    // The last committed row is still one from SetUp, with its empty note; the uncommitted row 50
    // lies beyond it.
    EXPECT_EQ(reader->Ask("fetch " + std::to_string(Initial)),
              "row " + std::to_string(Initial) + ",R" + std::to_string(Initial) + ",");
    // The writer counts its own uncommitted row, 11, while the reader above still gets 10.
    EXPECT_EQ(writer->Ask("count"), "count " + std::to_string(Initial + 1));
    ASSERT_EQ(writer->Ask("commit"), "ok");
    // Collects the answer to the append sent earlier. It has to be read before anything else is
    // asked of this process, or the answers would be taken for the wrong commands.
    EXPECT_EQ(other->Receive(), "ok");
    EXPECT_EQ(reader->Ask("count"), "count " + std::to_string(Initial + 2));
    // The record order shows who waited: row 50 of the transaction is record 11 and the delayed
    // row 51 is record 12.
    EXPECT_EQ(reader->Ask("fetch " + std::to_string(Initial + 1)), "row " + Line(50));
    EXPECT_EQ(reader->Ask("fetch " + std::to_string(Initial + 2)), "row " + Line(51));
}

TEST_F(TarnMultiprocTable, AWriterWaitsWhileTwoReadersHoldReadLocksThenGoesOn)
{
    auto writer = Start();
    auto first = Start();
    auto second = Start();
    for (auto* process : {writer.get(), first.get(), second.get()})
        ASSERT_EQ(process->Ask("open"), "ok");
    ASSERT_EQ(first->Ask("readlock"), "ok");
    ASSERT_EQ(second->Ask("readlock"), "ok");
    // Sent without waiting for the answer, because none can come until both read locks are gone;
    // asking here would block the test.
    writer->Send("append " + Line(70));
    EXPECT_EQ(first->Ask("count"), "count " + std::to_string(Initial)) << "the writer is still waiting";
    ASSERT_EQ(first->Ask("readunlock"), "ok");
    // Releasing one of two read locks must not let the writer in, so the count stays at 10.
    EXPECT_EQ(second->Ask("count"), "count " + std::to_string(Initial)) << "one reader still holds it";
    ASSERT_EQ(second->Ask("readunlock"), "ok");
    EXPECT_EQ(writer->Receive(), "ok");
    EXPECT_EQ(first->Ask("count"), "count " + std::to_string(Initial + 1));
}

TEST_F(TarnMultiprocTable, ModifiedDeletedAndRolledBackRowsAreSeenAsTheirWriterLeftThem)
{
    auto writer = Start();
    auto reader = Start();
    ASSERT_EQ(writer->Ask("open"), "ok");
    ASSERT_EQ(reader->Ask("open"), "ok");
    ASSERT_EQ(writer->Ask("modify 2 2,TWO,second note"), "ok");
    ASSERT_EQ(writer->Ask("delete 5"), "ok");
    // Both changes up to the rollback must vanish: row 80 is not counted and row 1 is still there.
    // Only the delete of 5 remains, which leaves 9 rows.
    ASSERT_EQ(writer->Ask("begin"), "ok");
    ASSERT_EQ(writer->Ask("append " + Line(80)), "ok");
    ASSERT_EQ(writer->Ask("delete 1"), "ok");
    ASSERT_EQ(writer->Ask("rollback"), "ok");
    EXPECT_EQ(reader->Ask("count"), "count " + std::to_string(Initial - 1));
    EXPECT_EQ(reader->Ask("fetch 1"), "row 1,R1,");
    EXPECT_EQ(reader->Ask("fetch 2"), "row 2,TWO,second note");
    // Records are numbered over the rows that remain: with 5 deleted these are 1, 2, 3, 4, 6, so
    // the fifth is row 6.
    EXPECT_EQ(reader->Ask("fetch 5"), "row 6,R6,");
    EXPECT_EQ(reader->Ask("modify 99 1,X,"), "failed no record 99");
    // Both processes are let go first, so the table is inspected with no session of this test on
    // it.
    reader.reset();
    writer.reset();
    const TCommandResult inspected = InspectTable(Folder, "T");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);
}

TEST_F(TarnMultiprocTable, TableOperationsOnATableAnotherProcessHoldsAreRefused)
{
    auto holder = Start();
    ASSERT_EQ(holder->Ask("open"), "ok");
    // The file list and the dump are taken before the attempts, to be compared afterwards: a
    // rename or delete would show in the files, an emptied table in the dump.
    const auto files = Folder.Files();
    const std::string dump = RunCommand(Quoted(TarnCtlPath()) + " dump " + Quoted(Folder.Path()) + " T </dev/null").Output;
    // Without retries or waiting, each refusal is answered at once.
    auto other = Start({"set retry 0", "set wait 0"});
    const std::string refused = "error " + std::to_string(TARN_OSEACCES);
    EXPECT_EQ(other->Ask("deletetable"), refused);
    EXPECT_EQ(other->Ask("renametable U"), refused);
    EXPECT_EQ(other->Ask("emptytable"), refused);
    EXPECT_EQ(other->Ask("optimize"), refused);
    EXPECT_EQ(other->Ask("open exclusive"), refused);
    EXPECT_EQ(Folder.Files(), files);
    EXPECT_EQ(holder->Ask("count"), "count " + std::to_string(Initial));
    // The holder is released before the second dump, which therefore shows what is left in the
    // table itself.
    holder.reset();
    EXPECT_EQ(RunCommand(Quoted(TarnCtlPath()) + " dump " + Quoted(Folder.Path()) + " T </dev/null").Output, dump);
}

TEST_F(TarnMultiprocTable, ReadersBesideAWriterSeeWholeRowsAndCountsThatNeverGoDown)
{
    constexpr int Appends = 60;
    constexpr int Reads = 80;
    // Under strict change detection the readers' read locks keep each
    // fetch apart from the writer's flushes.
    for (const char* strict : {"set strict 1"}) {
        SCOPED_TRACE(strict);
        // Character 11 of "set strict 1" is the digit of the setting. A 1 gives base 0, so the
        // appended ids are 11 to 70 and the final count is 70.
        const int base = strict[11] == '1' ? 0 : Appends;
        auto writer = Start({strict});
        auto first = Start({strict});
        auto second = Start({strict});
        for (auto* process : {writer.get(), first.get(), second.get()})
            ASSERT_EQ(process->Ask("open"), "ok");
        // Everything is sent at once, so the three run side by side.
        for (int n = 1; n <= Appends; ++n) {
            writer->Send("append " + Line(Initial + base + n));
            writer->Send("flush");
        }
        for (auto* reader : {first.get(), second.get()})
            for (int n = 1; n <= Reads; ++n) {
                reader->Send("count");
                // Cycles through the rows of SetUp only (n = 1 fetches record 2, n = 10 record 1),
                // which exist however far the writer has come.
                reader->Send("fetch " + std::to_string(1 + n % Initial));
            }
        // Two answers for each round, one for the append and one for the flush: 120 in all.
        for (int n = 1; n <= 2 * Appends; ++n)
            ASSERT_EQ(writer->Receive(), "ok") << "step " << n;
        // The back-references tie name and note to the id, so a row mixed from two, such as "row
        // 3,R4,", does not match. The note is optional because the rows of SetUp have none.
        const std::regex whole("row ([0-9]+),R\\1,(note \\1)?");
        for (auto* reader : {first.get(), second.get()}) {
            // Kept per reader: the two run at their own pace, so only counts of the same reader
            // can be compared. Equal counts are fine, as the writer may add nothing between two of
            // them.
            int last = Initial + base;
            for (int n = 1; n <= Reads; ++n) {
                const std::string count = reader->Receive();
                // Stops the test at an error answer, whose text could not be turned into a number
                // below.
                ASSERT_EQ(count.rfind("count ", 0), 0u) << count;
                const int now = std::stoi(count.substr(6));
                EXPECT_GE(now, last);
                EXPECT_LE(now, Initial + base + Appends);
                last = now;
                const std::string row = reader->Receive();
                EXPECT_TRUE(std::regex_match(row, whole)) << row;
            }
        }
        // All the writer's answers have been read by now, so every append must be counted.
        EXPECT_EQ(first->Ask("count"), "count " + std::to_string(Initial + base + Appends));
    }
}

} // namespace
} // namespace tarn::test
