// A set of whole numbers that a row's value is looked up in by hashing: the
// values of an IN list or of a sub-select, asked once per row read, where a
// search of a sorted list takes a comparison per halving and a walk of the
// items one per item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn {

class TWholeNumberSet {
public:
    TWholeNumberSet() : TWholeNumberSet(std::vector<int64_t>{}) {}
    explicit TWholeNumberSet(const std::vector<int64_t>& numbers)
    {
        // Open addressing at most half full: a miss ends at an empty slot
        // after a probe or two.
        size_t capacity = 16;
        while (capacity < numbers.size() * 2)
            capacity *= 2;
        mask_ = capacity - 1;
        slots_.assign(capacity, 0);
        used_.assign(capacity, 0);
        for (const int64_t number : numbers)
            Add(number);
    }

    bool Contains(int64_t number) const
    {
        for (size_t at = Hash(number) & mask_;; at = (at + 1) & mask_) {
            if (!used_[at])
                return false;
            if (slots_[at] == number)
                return true;
        }
    }

    size_t Count() const { return count_; }

private:
    static size_t Hash(int64_t number)
    {
        // Keys a fixed stride apart (every tenth id) would otherwise fall
        // into a few runs of slots.
        uint64_t x = static_cast<uint64_t>(number);
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return static_cast<size_t>(x);
    }

    void Add(int64_t number)
    {
        for (size_t at = Hash(number) & mask_;; at = (at + 1) & mask_) {
            if (!used_[at]) {
                used_[at] = 1;
                slots_[at] = number;
                ++count_;
                return;
            }
            if (slots_[at] == number)
                return;
        }
    }

    std::vector<int64_t> slots_;
    std::vector<uint8_t> used_;
    size_t mask_ = 0;
    size_t count_ = 0;
};

} // namespace tarn
