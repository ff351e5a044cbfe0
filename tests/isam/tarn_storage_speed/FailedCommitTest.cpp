// A commit writes a transaction's records and pages in runs of many blocks,
// most of them past the old end of the files. Whichever write of the commit
// fails, every byte goes back: the files are those of before the
// transaction, sizes included, and the inspector finds the table sound.
#include "isam/tarn_storage_speed/StorageSupport.h"
#include "support/FaultyFiles.h"

#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataDirectory.h"

#include <gtest/gtest.h>

namespace tarn::test {
namespace {

TEST(TarnStorageSpeedFailedCommits, AnyFailedWriteOfACommitLeavesTheFilesOfBeforeTheTransaction)
{
    constexpr int32_t Before = 50, Appended = 1500;
    for (const char* suffix : {".DAT", ".IDX"}) {
        int failures = 0;
        for (int step = 0; step < 100; ++step) {
            SCOPED_TRACE(std::string(suffix) + " write " + std::to_string(step));
            auto plan = std::make_shared<TFaultPlan>();
            plan->Suffix = suffix;
            TFaultInjection injection(plan);
            TTablesFolder folder;
            TDatabase db(folder.Path());
            db.Create("T", PeopleTable());
            auto cursor = db.Open("T");
            const auto append = [&](int32_t id) {
                std::vector<uint8_t> row = Row(*cursor, id, "P" + std::to_string(id * 7919 % 100003));
                cursor->AppendRecord(row.data());
            };
            for (int32_t id = 1; id <= Before; ++id)
                append(id);
            const std::vector<uint8_t> data = FileBytes(folder.File("T.DAT"));
            const std::vector<uint8_t> index = FileBytes(folder.File("T.IDX"));
            db.Directory.BeginTransaction();
            for (int32_t id = Before + 1; id <= Before + Appended; ++id)
                append(id);
            plan->ResetCounts();
            plan->FailWriteAt = step;
            const int error = EngineErrorOf([&] { db.Directory.CommitTransaction(true, false); });
            plan->FailWriteAt = -1;
            if (plan->FailedWrites == 0) {
                // The commit wrote fewer times than the step: it went through.
                EXPECT_EQ(error, 0);
                EXPECT_EQ(cursor->GetRecordCount(), Before + Appended);
                break;
            }
            ++failures;
            EXPECT_EQ(error, TARN_WRITEERR);
            EXPECT_TRUE(FileBytes(folder.File("T.DAT")) == data);
            EXPECT_TRUE(FileBytes(folder.File("T.IDX")) == index);
            EXPECT_EQ(cursor->GetRecordCount(), Before);
            cursor.reset();
            const TCommandResult inspected = InspectTable(folder, "T");
            EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);
        }
        // The commit writes each file more than once.
        EXPECT_GE(failures, 2) << suffix;
    }
}

} // namespace
} // namespace tarn::test
