// A byte-range lock held for the few reads and writes of one change of a
// desktop table, taken once however deeply the change's steps nest. A program
// that finds it held by another waits a moment before giving up, since the
// holder lets go as soon as its change is written.
#pragma once

#include "platform/access/bde/DbfFile.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace tavix::access::bde {

class TNestedRangeLock {
public:
    // `depth` counts the holders in this program; `tryLock(true)` takes the
    // range without waiting, `tryLock(false)` lets it go.
    TNestedRangeLock(int& depth, std::function<bool(bool)> tryLock, const std::string& busyMessage)
        : depth_(depth), tryLock_(std::move(tryLock))
    {
        if (depth_++ > 0)
            return;
        for (int tries = 0; !tryLock_(true); ++tries) {
            if (tries == 200) {
                --depth_;
                throw EDbfConflict(busyMessage);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~TNestedRangeLock()
    {
        if (--depth_ == 0)
            tryLock_(false);
    }
    TNestedRangeLock(const TNestedRangeLock&) = delete;
    TNestedRangeLock& operator=(const TNestedRangeLock&) = delete;

private:
    int& depth_;
    std::function<bool(bool)> tryLock_;
};

} // namespace tavix::access::bde
