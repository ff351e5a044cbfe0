// A walk over a bitmap's members in ascending order that takes members out
// as it goes. A filter decides each candidate record once and keeps or drops
// it: stepping and clearing through the bitmap's general calls (a search
// from the record, the form and range checks, a version per clear) cost
// more than deciding most records does.
#pragma once

#include "isam/base/RecordsBitmap.h"

#include <bit>
#include <cstdint>

namespace tarn {

class TRecordsMemberWalk {
public:
    explicit TRecordsMemberWalk(TRecordsBitmap& set) : set_(set) {}
    TRecordsMemberWalk(const TRecordsMemberWalk&) = delete;
    TRecordsMemberWalk& operator=(const TRecordsMemberWalk&) = delete;

    // The member after the last one given, into `recordNo`; false past the
    // last member. Members the caller dropped meanwhile elsewhere (ahead of
    // the walk) are not given.
    bool Next(int32_t& recordNo)
    {
        if (set_.Form != TBitmapForm::bfWords) {
            int32_t counter = 0;
            const bool found = set_.FindNextSet(last_, 1, counter);
            recordNo = last_;
            return found;
        }
        if (!inWords_) {
            // From the record after the last one given, within its word.
            inWords_ = true;
            word_ = last_ / 32;
            rest_ = word_ < set_.WordCount ? set_.Bits[static_cast<size_t>(word_)] >> (last_ % 32) << (last_ % 32) : 0;
        }
        while (rest_ == 0) {
            if (++word_ >= set_.WordCount)
                return false;
            rest_ = set_.Bits[static_cast<size_t>(word_)];
        }
        const int32_t n = word_ * 32 + std::countr_zero(rest_) + 1;
        rest_ &= rest_ - 1;
        // Bits past the last record (every record's words are full) are no
        // members.
        if (n > set_.RecordCount)
            return false;
        last_ = recordNo = n;
        return true;
    }

    // Takes record n, one the walk has given or passed, out of the set.
    void Drop(int32_t n)
    {
        if (set_.Form != TBitmapForm::bfWords || n < 1 || n > set_.RecordCount) {
            set_.ClearBit(n);
            return;
        }
        ++set_.Version;
        set_.Bits[static_cast<size_t>((n - 1) / 32)] &= ~(1u << ((n - 1) % 32));
    }

private:
    TRecordsBitmap& set_;
    int32_t last_ = 0;
    int32_t word_ = 0;
    uint32_t rest_ = 0;
    bool inWords_ = false;
};

} // namespace tarn
