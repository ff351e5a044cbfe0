// Waiting for a table lock that another process holds. The lock loops may
// wait a long while (another user's transaction can hold a table for
// minutes), so a thread with windows to keep alive installs a watcher: it
// is told, every few milliseconds while the wait lasts, which table is
// waited for and for how long, and once when the wait ends. A watcher that
// raises stops the wait: its exception leaves the engine call that waited.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tarn {

struct TLockWaitWatcher {
    std::function<void(const std::string& tableName, int64_t waitedMs)> OnWaiting;
    std::function<void()> OnWaitEnd;
};

// Installs the calling thread's watcher (an empty one removes it) and
// answers the one it replaces.
TLockWaitWatcher SetLockWaitWatcher(TLockWaitWatcher watcher);

// One wait of a lock loop on a table file: Paused after each failed try.
class TLockWait {
public:
    explicit TLockWait(const std::string& fileName);
    ~TLockWait();
    TLockWait(const TLockWait&) = delete;
    TLockWait& operator=(const TLockWait&) = delete;

    void Paused();

private:
    std::string fileName_;
    int64_t started_ = 0;
    int64_t nextReport_ = 0;
    bool reported_ = false;
};

} // namespace tarn
