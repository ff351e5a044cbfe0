// The order in which a change takes the process's locks. Opening a file
// takes the process's file list and then the file's own lock; so a change
// must never make a file (its commit journal) while it holds the lock of one
// of its table's files, or a session opening that table in another thread
// and the change wait for each other for good. Checked for every kind of
// change: each time a journal file is made, no other file's lock may be
// held. The check runs in one thread; a helper thread tries each lock.
#include "isam/tarn_tables/TablesTestSupport.h"

#include "isam/base/FileList.h"
#include "isam/base/PhysicalFile.h"
#include "isam/sql/QueryStatement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarn::test {
namespace {

// The files made while a TLockProbe lives, and the journals made while one
// of them was locked.
struct TProbeState {
    std::mutex Lock;
    std::set<TAbstractFile*> Files;
    std::vector<std::string> LockedAtJournal;
};

bool HeldByAnyone(TCriticalSection& section)
{
    bool free = false;
    std::thread([&] {
        if (section.Mutex.try_lock()) {
            free = true;
            section.Mutex.unlock();
        }
    }).join();
    return !free;
}

bool EndsWith(const std::string& name, const std::string& end)
{
    return name.size() >= end.size() && std::equal(end.rbegin(), end.rend(), name.rbegin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

class TProbedFile : public TPhysicalFile {
public:
    TProbedFile(const std::string& name, std::shared_ptr<TProbeState> state)
        : TPhysicalFile(name), state_(std::move(state))
    {
        std::lock_guard guard(state_->Lock);
        state_->Files.insert(this);
    }
    ~TProbedFile() override
    {
        std::lock_guard guard(state_->Lock);
        state_->Files.erase(this);
    }
    int32_t CreateNew() override
    {
        if (EndsWith(Name, ".JNL")) {
            std::lock_guard guard(state_->Lock);
            for (TAbstractFile* file : state_->Files)
                if (file != this && HeldByAnyone(file->Lock))
                    state_->LockedAtJournal.push_back(file->Name);
        }
        return TPhysicalFile::CreateNew();
    }

private:
    std::shared_ptr<TProbeState> state_;
};

class TLockProbe {
public:
    TLockProbe()
    {
        EngineFileList().SetFileFactory([state = state_](const std::string& name, bool inMemory) {
            std::unique_ptr<TAbstractFile> file;
            if (inMemory)
                file = MakeEngineFile(name, true);
            else
                file = std::make_unique<TProbedFile>(name, state);
            return file;
        });
    }
    ~TLockProbe() { EngineFileList().SetFileFactory({}); }
    TLockProbe(const TLockProbe&) = delete;
    TLockProbe& operator=(const TLockProbe&) = delete;

    std::vector<std::string> TakeLockedAtJournal()
    {
        std::lock_guard guard(state_->Lock);
        return std::exchange(state_->LockedAtJournal, {});
    }

private:
    std::shared_ptr<TProbeState> state_ = std::make_shared<TProbeState>();
};

void RunSql(TDatabase& db, const std::string& sql)
{
    TLocalQueryStatement statement(db.Directory);
    statement.Prepare(sql);
    statement.Execute();
}

constexpr int Rows = 3000;

// Each change, run in turn on one table: single rows (also into the
// records a DELETE freed), many rows at once and at intervals, and
// transactions.
const char* const Changes[] = {
    "INSERT INTO T VALUES (100001, 1, 7, 'a')",
    "UPDATE T SET V = V + 1 WHERE ID = 5",
    "DELETE FROM T WHERE ID = 6",
    "DELETE FROM T WHERE V = 0 COMMIT INTERVAL 1",
    "INSERT INTO T VALUES (100002, 2, 7, 'b')",
    "INSERT INTO T SELECT ID + 200000, K, 8, S FROM T WHERE ID < 400 COMMIT INTERVAL 3",
    "UPDATE T SET K = K + 1, S = 'changed' WHERE ID < 900",
    "DELETE FROM T WHERE K < 10",
    "START TRANSACTION",
    "INSERT INTO T VALUES (100003, 3, 7, 'c')",
    "UPDATE T SET V = 9 WHERE ID > 2500",
    "COMMIT",
    "START TRANSACTION",
    "DELETE FROM T WHERE ID > 2800",
    "ROLLBACK",
};

TEST(TarnMultiprocJournalLockOrder, NoChangeMakesItsJournalWhileHoldingAFileLock)
{
    StartEngine();
    TLockProbe probe;
    TTablesFolder folder;
    TDatabase db(folder.Path());
    RunSql(db, "CREATE TABLE T (ID INTEGER, K INTEGER, V INTEGER, S CHAR(10), PRIMARY KEY (ID))");
    RunSql(db, "CREATE INDEX TK ON T (K)");
    RunSql(db, "CREATE INDEX TS ON T (S)");
    RunSql(db, "START TRANSACTION");
    for (int i = 1; i <= Rows; ++i)
        RunSql(db, "INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i * 13 % 50) + ", " +
                    std::to_string(i % 3) + ", 's" + std::to_string(i % 89) + "')");
    RunSql(db, "COMMIT");
    probe.TakeLockedAtJournal();
    for (const char* change : Changes) {
        RunSql(db, change);
        const std::vector<std::string> locked = probe.TakeLockedAtJournal();
        EXPECT_TRUE(locked.empty()) << change << ": a journal was made while holding " << locked.front();
    }
}

} // namespace
} // namespace tarn::test
