// An optimising child process killed at random points, and often just as
// the copy starts to take the table's place: the table always opens with its
// rows, tarnctl dumps them unchanged and the inspector finds the files clean,
// with the records in the index's order once an optimise has completed.
#include "isam/tarn_records/RecordsTestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>

namespace tarn::test {
namespace {

// Builds one table with gaps and names out of order, then in each round forks a child that
// optimises it and, after the first round, is killed on the way. The parent reaps the child and
// opens the table itself, so that the engine can finish a replacement already begun, before
// tarnctl and the inspector read the files. The rounds share one folder, so each starts from what
// the last one left, and the dump taken before the first is the reference for them all.
void MakeNames(TDatabase& db, int count)
{
    TTableDefinition definition = MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                                  {"NAME", TEngineDataType::edtString, 20},
                                                  {"MEMO", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}},
                                                 {1});
    AddIndex(definition, "BYNAME", {2});
    db.Create("NAMES", definition);
    auto cursor = db.Open("NAMES", true);
    std::vector<uint8_t> row(cursor->RecordBufferSize);
    for (int32_t id = 1; id <= count; ++id) {
        cursor->InitNewRecord(row.data());
        cursor->SetFieldValue(1, row.data(), false, false, &id);
        // 7 and 1000 share no divisor, so ids 1 to 240 get different names of equal length. Id 1
        // gives N99993, id 142 gives N99006 and id 143 jumps back to N99999, so the records are
        // not appended in name order.
        std::string name = "N" + std::to_string(100000 - id * 7 % 1000);
        name.resize(21, '\0');
        cursor->SetFieldValue(2, row.data(), false, false, name.data());
        const std::string memo(static_cast<size_t>(100 + id * 13 % 700), static_cast<char>('a' + id % 26));
        int32_t size = 0;
        ASSERT_EQ(cursor->OpenBlob(3, row.data(), size, true, false, 2), 0);
        ASSERT_EQ(cursor->PutBlob(3, row.data(), 0, static_cast<int32_t>(memo.size()), memo.data(), false), 0);
        cursor->AppendRecord(row.data());
        // The cursor still stands on the record just appended. With 240 records 40 go, leaving 200
        // live ones.
        if (id % 6 == 0)
            cursor->DeleteRecord();
    }
}

// The NAME of each live record in physical order, as the inspector decodes it.
std::string PhysicalNames(const TTablesFolder& folder)
{
    // Each name ends with a newline, the form NamesInIndexOrder builds too, so the two strings can
    // be compared directly.
    const std::string script = "import json,sys\n"
                               "for line in sys.stdin:\n"
                               "    o = json.loads(line)\n"
                               "    for r in o.get(\"records\", []):\n"
                               "        if r[\"status\"] == 0: print(r[\"values\"][\"NAME\"])\n";
    return RunCommand(InspectorCommand() + " --json " + Quoted(folder.File("NAMES.DAT")) +
                      " | /usr/bin/python3 -c " + Quoted(script))
        .Output;
}

std::string NamesInIndexOrder(TDatabase& db)
{
    auto cursor = db.Open("NAMES");
    cursor->SetIndexName("BYNAME");
    std::string names;
    std::vector<uint8_t> row(cursor->RecordBufferSize);
    while (cursor->GetNextRecord(row.data()) == 0) {
        char text[252] = {};
        bool isNull = true;
        cursor->GetFieldValue(2, row.data(), isNull, text);
        names += std::string(text) + "\n";
    }
    return names;
}

TEST(TarnRestructureKilled, AnOptimiseKilledAtAnyPointLeavesATableThatOpensWithItsRows)
{
    TTablesFolder folder;
    {
        // The block closes the database before the dump and the first fork, so the child inherits
        // no open table.
        TDatabase db(folder.Path());
        MakeNames(db, 240);
    }
    const std::string dump =
        RunCommand(Quoted(TarnCtlPath()) + " dump " + Quoted(folder.Path()) + " NAMES </dev/null").Output;
    // The name of id 1. Without this check a dump that failed the same way each time would match
    // itself in every round.
    ASSERT_NE(dump.find("N99993"), std::string::npos) << dump.substr(0, 500);
    std::mt19937 random(20261213);
    std::chrono::microseconds fullRun{0};
    bool completedOnce = false;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int code = 0;
            try {
                TDatabase db(folder.Path());
                TDataCursor cursor(db.Directory);
                cursor.SetTableName("NAMES");
                cursor.SetExclusive(true);
                // Odd rounds run without backups, even ones keep them.
                cursor.OptimizeTable("BYNAME", round % 2 == 1, false);
            } catch (...) {
                code = 1;
            }
            // Ends the child here, without the exit handlers and buffered output it inherited from
            // the test process.
            _exit(code);
        }
        int status = 0;
        if (round == 0) {
            // The first run completes and gives the length of a whole run.
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            fullRun = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        } else {
            // The wait also ends when the child has exited by itself. It is then already reaped,
            // and the later waitpid fails and leaves status as it was.
            if (round % 3 == 0) {
                // Killed once the copy starts to take the table's place.
                while (!folder.Has("NAMES.RPL") && waitpid(child, &status, WNOHANG) == 0) {
                }
                std::this_thread::sleep_for(
                    std::chrono::microseconds(std::uniform_int_distribution<int>(0, 300)(random)));
            } else {
                // The delay falls anywhere within the time round 0 took. A child that finishes
                // first is not affected by the kill, and status shows its normal exit.
                const auto delay = std::uniform_int_distribution<int64_t>(0, fullRun.count())(random);
                std::this_thread::sleep_for(std::chrono::microseconds(delay));
            }
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        // Round 0 must succeed, so the order is checked in every round: a later killed run has to
        // leave the old files or the new ones, and both are in name order.
        completedOnce = completedOnce || (WIFEXITED(status) && WEXITSTATUS(status) == 0);

        TDatabase db(folder.Path());
        // This open comes first because it completes a pending replacement; the checks below rely
        // on that.
        const std::string byName = NamesInIndexOrder(db);
        EXPECT_EQ(std::count(byName.begin(), byName.end(), '\n'), 200);
        EXPECT_FALSE(folder.Has("NAMES.RPL")) << "the opener finished the replacement";
        EXPECT_EQ(RunCommand(Quoted(TarnCtlPath()) + " dump " + Quoted(folder.Path()) + " NAMES </dev/null").Output,
                  dump);
        const TCommandResult inspected = InspectTable(folder, "NAMES");
        EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);
        if (completedOnce) {
            EXPECT_EQ(PhysicalNames(folder), byName);
        }
    }
}

} // namespace
} // namespace tarn::test
