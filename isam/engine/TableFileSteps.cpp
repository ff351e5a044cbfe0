// Cutting a table file and retrying its byte-range locks.
#include "isam/engine/TableFileSteps.h"

#include "isam/engine/DataSession.h"
#include "isam/engine/LockWait.h"

#include <chrono>
#include <thread>

namespace tarn {

namespace {

// With the 3 ms pause, 32767 tries come to at least 98 seconds before RetryLock gives up.
constexpr int LockTries = 32767;
constexpr auto LockPause = std::chrono::milliseconds(3);

} // namespace

void FlushIfForced(TFileHandler& file, TTableFileOwner* table)
{
    // Without a table there is no session to ask, so nothing is flushed.
    if (table && table->GetSession().ForceBufferFlush())
        file.Flush();
}

void CutFileAt(TFileHandler& file, int64_t offset, TTableFileOwner* table)
{
    {
        TFileAccessGuard access(file);
        file.Seek(offset);
        // Writing no bytes ends the file at the current position, so the seek must come first,
        // under the same guard.
        file.Write(nullptr, 0);
    }
    FlushIfForced(file, table);
}

bool RetryLock(const TFileHandler& file, bool stopUnshared, const std::function<bool()>& tryLock)
{
    TLockWait wait(file.FileName);
    for (int attempt = 0; attempt < LockTries; ++attempt) {
        if (tryLock())
            return true;
        // Looked at only after a failed try, so even an unshared file gets one attempt.
        if (stopUnshared && !file.SharedFile)
            return false;
        std::this_thread::sleep_for(LockPause);
        wait.Paused();
    }
    return false;
}

} // namespace tarn
