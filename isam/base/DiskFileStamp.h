// What an open learnt of a disk file, for telling at a later open whether
// the file is still the one read then.
#pragma once

#include <cstdint>

namespace tarn {

// What the open saw of a file with its share locks held: its identity, size
// and change times, and whether those times were already well behind the
// clock then. Only a settled stamp tells that a file has not been written
// since: a write made within the file system's clock tick of an unsettled
// stamp may leave its times as they were.
struct TDiskFileStamp {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = -1;
    int64_t ModifiedNs = 0;
    int64_t ChangedNs = 0;
    bool Settled = false;

    // Both settled and alike: the same file, not written between the two opens.
    bool ProvesUnchangedSince(const TDiskFileStamp& earlier) const;
};

} // namespace tarn
