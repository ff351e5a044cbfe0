// Real SIGKILLs: a writer process committing transaction after transaction
// (appends, changes and deletes with memos) is killed at a random moment
// while one to three other processes hold the table open, reading every row
// and memo and committing rows of their own. The holders meet no error but
// lock conflicts, never read a memo that is not its row's; afterwards the
// table holds every row each process committed, the killed writer's last
// transaction whole or not at all, nothing else, and the inspector finds it
// consistent. TAVIX_KILL_ROUNDS sets the number of rounds (the stress script
// under tests/stress runs many).
#include "isam/tarn_atomic_commit/AtomicCommitSupport.h"

#include "isam/base/ErrorCodes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

namespace tarn::test {
namespace {

constexpr int32_t WriterRows = 40;

// The writer's transaction k of round r, on the writer's rows.
void WriterStep(int round, int k, TNotedRows& rows, TDataCursor* cursor)
{
    for (int32_t i = 1; i <= 3; ++i) {
        const int32_t id = 100000 * round + 10 * k + i;
        if (cursor)
            AppendRow(*cursor, id, RowOf(id, 0));
        rows[id] = RowOf(id, 0);
    }
    const int32_t changed = (k * 7 + round * 3) % WriterRows + 1;
    const int version = round * 100 + k;
    if (cursor)
        ChangeRow(*cursor, changed, RowOf(changed, version));
    rows[changed] = RowOf(changed, version);
    const int32_t gone = 100000 * round + 10 * (k - 1) + 2;
    if (rows.count(gone)) {
        if (cursor)
            DeleteRow(*cursor, gone);
        rows.erase(gone);
    }
}

bool LockConflict(int code)
{
    return code == TARN_LOCKED || code == TARN_LOCKTIMEOUT || code == TARN_RECLOCKFAILED;
}

// Every row's memo is the one its name names.
std::string BadRows(const TNotedRows& rows)
{
    for (const auto& [id, row] : rows) {
        const size_t v = row.Name.find('v');
        const int version = v == std::string::npos ? -1 : std::atoi(row.Name.c_str() + v + 1);
        if (row.Name != RowOf(id, version).Name || row.Note != NoteOf(id, version))
            return "row " + std::to_string(id) + " " + row.Name + " memo of " + std::to_string(row.Note.size());
    }
    return {};
}

struct TChild {
    pid_t Pid = -1;
    int Reports = -1;
    int Stop = -1;
};

// A child process running body(reportFd, stopFd); its exit code is the
// body's answer.
TChild Spawn(const std::function<int(int, int)>& body)
{
    int reports[2], stop[2];
    if (pipe(reports) != 0 || pipe(stop) != 0)
        std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        close(reports[0]);
        close(stop[1]);
        int code = 9;
        try {
            code = body(reports[1], stop[0]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "child %d: %s\n", getpid(), error.what());
        }
        _exit(code);
    }
    close(reports[1]);
    close(stop[0]);
    return {pid, reports[0], stop[1]};
}

void Report(int fd, int32_t value)
{
    if (write(fd, &value, sizeof value) != sizeof value)
        _exit(3);
}

bool Stopped(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, 0) > 0;
}

std::vector<int32_t> ReadReports(int fd)
{
    std::vector<int32_t> values;
    int32_t value = 0;
    while (read(fd, &value, sizeof value) == sizeof value)
        values.push_back(value);
    close(fd);
    return values;
}

int ExitCodeOf(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class TarnAtomicCommitKilledWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        TDatabase db(Folder.Path());
        db.Create("T", NotedTable());
        auto cursor = db.Open("T");
        for (int32_t id = 1; id <= WriterRows; ++id) {
            AppendRow(*cursor, id, RowOf(id, 0));
            Writer[id] = RowOf(id, 0);
        }
    }

    // The writer of round r: transactions until killed, each reported
    // once committed.
    int RunWriter(int round, TNotedRows rows, int reports)
    {
        TDatabase db(Folder.Path());
        auto cursor = db.Open("T");
        for (int k = 1;; ++k) {
            for (;;) {
                TNotedRows next = rows;
                try {
                    db.Directory.BeginTransaction();
                    WriterStep(round, k, next, cursor.get());
                    db.Directory.CommitTransaction(true, false);
                    rows = next;
                    break;
                } catch (const ETarnEngineError& error) {
                    if (db.Directory.InTransaction())
                        db.Directory.RollbackTransaction();
                    if (!LockConflict(error.ErrorCode)) {
                        std::fprintf(stderr, "writer: %s\n", error.what());
                        return 6;
                    }
                }
            }
            Report(reports, k);
        }
    }

    // A holder: reads every row and memo, and appends rows of its own,
    // until told to stop.
    int RunHolder(int round, int holder, int reports, int stop)
    {
        TDatabase db(Folder.Path());
        auto cursor = db.Open("T");
        for (int32_t seq = 1; !Stopped(stop); ++seq) {
            try {
                // Under the reader lock: a commit under way is waited for,
                // a memo is read with the record it belongs to.
                cursor->BeginReadLock();
                TNotedRows rows;
                try {
                    rows = ReadNotedRows(*cursor);
                } catch (...) {
                    cursor->EndReadLock();
                    throw;
                }
                cursor->EndReadLock();
                const std::string bad = BadRows(rows);
                if (!bad.empty()) {
                    std::fprintf(stderr, "holder %d read %s\n", holder, bad.c_str());
                    return 5;
                }
                // Negative: never a writer's id.
                const int32_t id = -(100000000 * (holder + 1) + 10000 * round + seq);
                db.Directory.BeginTransaction();
                AppendRow(*cursor, id, RowOf(id, 0));
                db.Directory.CommitTransaction(true, false);
                Report(reports, id);
            } catch (const ETarnEngineError& error) {
                if (db.Directory.InTransaction())
                    db.Directory.RollbackTransaction();
                if (!LockConflict(error.ErrorCode)) {
                    std::fprintf(stderr, "holder %d: %s\n", holder, error.what());
                    return 6;
                }
            }
        }
        return 0;
    }

    void Round(int round, std::mt19937& random)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        const int holders = 1 + static_cast<int>(random() % 3);
        std::vector<TChild> children;
        for (int h = 0; h < holders; ++h)
            children.push_back(
                Spawn([this, round, h](int reports, int stop) { return RunHolder(round, h, reports, stop); }));
        const TNotedRows start = Writer;
        const TChild writer =
            Spawn([this, round, start](int reports, int) { return RunWriter(round, start, reports); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 700));
        kill(writer.Pid, SIGKILL);
        const int writerExit = ExitCodeOf(writer.Pid);
        EXPECT_EQ(writerExit, 128 + SIGKILL) << "the writer ended before the kill";
        const std::vector<int32_t> committed = ReadReports(writer.Reports);
        close(writer.Stop);
        // The holders go on after the death for a while.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (const TChild& child : children)
            close(child.Stop);
        for (const TChild& child : children) {
            EXPECT_EQ(ExitCodeOf(child.Pid), 0) << "a holder failed";
            for (int32_t id : ReadReports(child.Reports))
                Held[id] = RowOf(id, 0);
        }
        const int done = committed.empty() ? 0 : committed.back();
        TNotedRows without = Writer, with;
        for (int k = 1; k <= done; ++k)
            WriterStep(round, k, without, nullptr);
        with = without;
        WriterStep(round, done + 1, with, nullptr);
        TNotedRows rows;
        {
            TDatabase db(Folder.Path());
            auto cursor = db.Open("T");
            rows = ReadNotedRows(*cursor);
            EXPECT_EQ(CountByName(*cursor), rows.size());
        }
        const TCommandResult inspected = InspectTable(Folder, "T");
        EXPECT_EQ(inspected.ExitCode, 0) << InspectorFaults(inspected.Output);
        const auto joined = [this](TNotedRows writerRows) {
            writerRows.insert(Held.begin(), Held.end());
            return writerRows;
        };
        if (rows == joined(without)) {
            Writer = without;
        } else if (rows == joined(with)) {
            Writer = with;
        } else {
            ADD_FAILURE() << "after " << done << " commits the table holds " << Describe(rows).substr(0, 3000);
        }
    }

    TTablesFolder Folder;
    TNotedRows Writer;
    TNotedRows Held;
};

TEST_F(TarnAtomicCommitKilledWriter, HoldersGoOnAndEveryCommittedRowStaysWhenAWriterIsKilled)
{
    const char* asked = std::getenv("TAVIX_KILL_ROUNDS");
    const int rounds = asked ? std::max(1, std::atoi(asked)) : 8;
    std::random_device seeder;
    const unsigned seed = seeder();
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    for (int round = 1; round <= rounds && !HasFailure(); ++round)
        Round(round, random);
}

} // namespace
} // namespace tarn::test
