// TRecordStream: the records a walk over a data file read ahead in one
// transfer, kept beside the record cache instead of in it. A scan hands
// each record out once; passing every one through the cache's recency list
// and number table, evicting another for each, costs more than reading
// them. The cache stays the authority: the data file serves a record from
// here only when the cache does not hold it, and forgets the stream at
// every write of its own and whenever it drops its cache (another
// process's change included).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tarn {

class TRecordStream {
public:
    // A walk's first transfer reads this many bytes' worth of records, each
    // further one twice as many up to the largest: a short range pays for
    // little more than it uses, a long scan reads 64 KB at a time.
    static constexpr int32_t FirstBytes = 8192;
    static constexpr int32_t LargestBytes = 65536;

    // Whether a read of record n continues the walk the last record handed
    // out belongs to: ahead of it in the direction by at most `reach`.
    bool Continues(int32_t n, int direction, int32_t reach) const
    {
        const int64_t ahead = (int64_t{n} - last_) * (direction == 1 ? 1 : -1);
        return last_ > 0 && ahead > 0 && ahead <= reach;
    }
    // Record n was handed out, in a walk or not; a read that is not starts
    // the transfers small again.
    void Handed(int32_t n, bool walking)
    {
        last_ = n;
        if (!walking)
            transfers_ = 0;
    }
    // The bytes the walk's next transfer reads.
    int32_t NextTransferBytes()
    {
        const int32_t bytes = FirstBytes << std::min(transfers_, 3);
        ++transfers_;
        return std::min(bytes, LargestBytes);
    }

    bool Covers(int32_t n) const { return count_ > 0 && n >= first_ && n < first_ + count_; }
    // The stored bytes of a covered record.
    const uint8_t* Bytes(int32_t n, int32_t recordSize) const
    {
        return bytes_.data() + int64_t{n - first_} * recordSize;
    }

    // Room for `count` records from `first`; Filled then says how many whole
    // ones the read brought.
    uint8_t* Prepare(int32_t first, int32_t count, int32_t recordSize)
    {
        Forget();
        const size_t length = static_cast<size_t>(count) * static_cast<size_t>(recordSize);
        if (bytes_.size() < length)
            bytes_.resize(length);
        first_ = first;
        return bytes_.data();
    }
    void Filled(int32_t count) { count_ = count; }

    // The bytes no longer stand for the file; the walk position stays.
    void Forget() { count_ = 0; }

private:
    std::vector<uint8_t> bytes_;
    int32_t first_ = 0;
    int32_t count_ = 0;
    int32_t last_ = 0;
    int32_t transfers_ = 0;
};

} // namespace tarn
