// Where a cursor's reads that skip a few records ahead (look-ups by key in
// key order) keep their batches: the stream, while the series goes on
// ahead; the cache, once it comes back to records the stream passed by.
// FetchRecord decides; this file keeps what the series read lately.
#include "isam/engine/DataFile.h"

#include <algorithm>
#include <cstdint>

namespace tarn {

void TDataFile::NoteSkippedRun(int32_t n, int32_t count, int direction)
{
    const bool forward = direction == 1;
    const int32_t first = forward ? n : n - count + 1;
    const int32_t end = first + count;
    // A run next to the newest stretch, on the side the series moves to,
    // lengthens it: a series of look-ups across the table is one stretch.
    TSkippedStretch& newest = skippedStretches_[0];
    if (newest.End > newest.First && newest.Forward == forward &&
        (forward ? first >= newest.First && first <= newest.End + recordsPerBuffer_
                 : end <= newest.End && end >= newest.First - recordsPerBuffer_)) {
        newest.First = std::min(newest.First, first);
        newest.End = std::max(newest.End, end);
        return;
    }
    std::move_backward(skippedStretches_.begin(), skippedStretches_.end() - 1, skippedStretches_.end());
    skippedStretches_[0] = {first, end, forward};
}

bool TDataFile::ReturnsToSkippedRun(int32_t n) const
{
    // Only the records the cache would still hold, had the runs gone
    // there: those read last, up to the cache's size.
    int32_t left = cacheLimit_;
    for (const TSkippedStretch& stretch : skippedStretches_) {
        if (stretch.End <= stretch.First || left <= 0)
            break;
        const int32_t held = std::min(left, stretch.End - stretch.First);
        const int32_t first = stretch.Forward ? stretch.End - held : stretch.First;
        if (n >= first && n - first < held)
            return true;
        left -= held;
    }
    return false;
}

} // namespace tarn
