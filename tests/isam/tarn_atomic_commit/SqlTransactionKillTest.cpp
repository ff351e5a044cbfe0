// SQL transactions of many rows (INSERT ... SELECT through the key batch, an
// UPDATE and a DELETE of many rows with memos) against the death of their
// process: killed before the COMMIT, they leave the table's files byte for
// byte as they were, and a process holding the table appends on it soundly;
// ended at every write of the COMMIT, they leave exactly the rows of before
// or of after.
#include "isam/tarn_atomic_commit/AtomicCommitSupport.h"
#include "support/FaultyFiles.h"

#include "isam/sql/QueryStatement.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace tarn::test {
namespace {

constexpr int32_t TableRows = 300;

const std::vector<std::string>& Script()
{
    static const std::vector<std::string> statements = {
        "INSERT INTO T (ID, NAME, NOTE) SELECT ID + 1000, NAME, NOTE FROM T WHERE ID <= 200",
        "UPDATE T SET NOTE = NAME WHERE ID <= 150",
        "DELETE FROM T WHERE ID > 200 AND ID <= 300",
        "UPDATE T SET NAME = 'changed' WHERE ID > 1150",
    };
    return statements;
}

void RunStatement(TDatabase& db, const std::string& sql)
{
    TLocalQueryStatement statement(db.Directory);
    statement.Prepare(sql);
    statement.Execute();
}

class TarnAtomicCommitSqlKill : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            TDatabase db(Folder.Path());
            db.Create("T", NotedTable());
            auto cursor = db.Open("T");
            for (int32_t id = 1; id <= TableRows; ++id) {
                AppendRow(*cursor, id, RowOf(id, 0));
                Before[id] = RowOf(id, 0);
            }
        }
        for (const char* extension : {".DAT", ".IDX", ".BLB"})
            std::filesystem::copy_file(Folder.File(std::string("T") + extension),
                                       Pristine.File(std::string("T") + extension));
        // The rows after the whole script, from a run without faults.
        {
            TDatabase db(Folder.Path());
            RunStatement(db, "START TRANSACTION");
            for (const std::string& sql : Script())
                RunStatement(db, sql);
            RunStatement(db, "COMMIT");
            auto cursor = db.Open("T");
            After = ReadNotedRows(*cursor);
        }
        Restore();
    }

    void Restore()
    {
        for (const std::string& name : Folder.Files())
            std::filesystem::remove(Folder.File(name));
        for (const char* extension : {".DAT", ".IDX", ".BLB"})
            std::filesystem::copy_file(Pristine.File(std::string("T") + extension),
                                       Folder.File(std::string("T") + extension));
    }

    // A child that runs the script in a transaction once the pipe says
    // so; it commits with its n-th write from there on ending it (-1: it
    // ends before the COMMIT).
    pid_t StartChild(int n, int go[2])
    {
        EXPECT_EQ(pipe(go), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(go[1]);
            char byte = 0;
            if (read(go[0], &byte, 1) != 1)
                _exit(3);
            try {
                auto plan = std::make_shared<TFaultPlan>();
                TFaultInjection injection(plan);
                TDatabase db(Folder.Path());
                RunStatement(db, "START TRANSACTION");
                for (const std::string& sql : Script())
                    RunStatement(db, sql);
                if (n < 0)
                    _exit(TFaultPlan::EndExitCode);
                {
                    std::lock_guard guard(plan->Lock);
                    plan->Events = 0;
                    plan->EndAt = n;
                }
                RunStatement(db, "COMMIT");
            } catch (const std::exception& error) {
                std::fprintf(stderr, "writer: %s\n", error.what());
                _exit(2);
            }
            _exit(0);
        }
        close(go[0]);
        return child;
    }

    static int Finish(pid_t child, int go[2])
    {
        EXPECT_EQ(write(go[1], "g", 1), 1);
        close(go[1]);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    TNotedRows FreshRows()
    {
        TNotedRows rows;
        {
            TDatabase db(Folder.Path());
            auto cursor = db.Open("T");
            rows = ReadNotedRows(*cursor);
            EXPECT_EQ(CountByName(*cursor), rows.size());
        }
        const TCommandResult inspected = InspectTable(Folder, "T");
        EXPECT_EQ(inspected.ExitCode, 0) << InspectorFaults(inspected.Output);
        return rows;
    }

    TTablesFolder Folder;
    TTablesFolder Pristine;
    TNotedRows Before;
    TNotedRows After;
};

TEST_F(TarnAtomicCommitSqlKill, ATransactionKilledBeforeItsCommitLeavesTheFilesAsTheyWere)
{
    int go[2];
    const pid_t child = StartChild(-1, go);
    TDatabase held(Folder.Path());
    auto cursor = held.Open("T");
    ASSERT_TRUE(ReadNotedRows(*cursor) == Before);
    ASSERT_EQ(Finish(child, go), TFaultPlan::EndExitCode);
    for (const char* extension : {".DAT", ".IDX", ".BLB"})
        EXPECT_EQ(FileBytes(Folder.File(std::string("T") + extension)),
                  FileBytes(Pristine.File(std::string("T") + extension)))
            << extension << " was written by a transaction that never committed";
    // The holder's append lands on the committed table, taking nothing of
    // the dead transaction's.
    AppendRow(*cursor, 5000, RowOf(5000, 0));
    TNotedRows expected = Before;
    expected[5000] = RowOf(5000, 0);
    EXPECT_TRUE(ReadNotedRows(*cursor) == expected);
    cursor.reset();
    EXPECT_TRUE(FreshRows() == expected);
}

TEST_F(TarnAtomicCommitSqlKill, ACommitEndedAtEveryWriteLeavesTheWholeScriptOrNone)
{
    int n = 0, before = 0;
    for (;; ++n) {
        SCOPED_TRACE("event " + std::to_string(n));
        Restore();
        int go[2];
        const pid_t child = StartChild(n, go);
        const int exitCode = Finish(child, go);
        ASSERT_TRUE(exitCode == 0 || exitCode == TFaultPlan::EndExitCode) << "the writer failed: " << exitCode;
        const TNotedRows rows = FreshRows();
        if (exitCode == 0) {
            EXPECT_TRUE(rows == After);
            break;
        }
        // Ended after its last write that counts, the commit is complete.
        EXPECT_TRUE(rows == Before || rows == After)
            << "a part of the transaction: " << Describe(rows).substr(0, 2000);
        before += rows == Before ? 1 : 0;
        if (HasFailure())
            return;
    }
    std::printf("%d ends, %d before\n", n, before);
    EXPECT_GT(n, 10);
}

} // namespace
} // namespace tarn::test
