// The calling thread's lock-wait watcher and the reports of one wait.
#include "isam/engine/LockWait.h"

#include <chrono>

namespace tarn {

namespace {

// Short waits pass unreported; a longer one is reported often enough for
// a window to stay responsive while it lasts.
constexpr int64_t FirstReportMs = 100;
constexpr int64_t ReportEveryMs = 25;

thread_local TLockWaitWatcher watcher;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The table a file belongs to: its name without folder and extension.
std::string TableOfFile(const std::string& fileName)
{
    const size_t slash = fileName.find_last_of("\\/");
    std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

} // namespace

TLockWaitWatcher SetLockWaitWatcher(TLockWaitWatcher replacement)
{
    TLockWaitWatcher previous = std::move(watcher);
    watcher = std::move(replacement);
    return previous;
}

TLockWait::TLockWait(const std::string& fileName) : fileName_(fileName) {}

TLockWait::~TLockWait()
{
    if (reported_ && watcher.OnWaitEnd)
        watcher.OnWaitEnd();
}

void TLockWait::Paused()
{
    if (!watcher.OnWaiting)
        return;
    const int64_t now = NowMs();
    if (started_ == 0) {
        started_ = now;
        nextReport_ = now + FirstReportMs;
    }
    if (now < nextReport_)
        return;
    nextReport_ = now + ReportEveryMs;
    reported_ = true;
    watcher.OnWaiting(TableOfFile(fileName_), now - started_);
}

} // namespace tarn
