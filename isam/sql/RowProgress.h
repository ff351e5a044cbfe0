// Paces a statement's progress reports over a row walk: one report each time
// the share of rows done has climbed by the session's step since the last.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tarn {

class TRowProgress {
public:
    TRowProgress(int32_t rowCount, int32_t step) : total_(std::max<int32_t>(1, rowCount)), step_(step)
    {
        next_ = FirstDoneAt(reported_ + step_);
    }

    // Counts one more row done; true when its share calls for a report.
    // Every row passes here: the share is worked out only at the count
    // where it reaches the next report's.
    bool Count()
    {
        ++done_;
        if (done_ < next_)
            return false;
        reported_ = PercentOf(done_);
        next_ = FirstDoneAt(reported_ + step_);
        return true;
    }

    // A joined walk visits each driving record once per matching row: only
    // a move to another driving record counts as a row done.
    bool CountRecord(int32_t recordId)
    {
        if (recordId == lastRecord_)
            return false;
        lastRecord_ = recordId;
        return Count();
    }

    // CountRecord for a walk that stands on the `sequence`-th of the rows
    // counted and handed only some of those before it: the ones it passed
    // over are done too.
    bool CountRecordAt(int32_t recordId, int32_t sequence)
    {
        if (recordId == lastRecord_)
            return false;
        lastRecord_ = recordId;
        done_ = std::max(done_, sequence - 1);
        return Count();
    }

    int32_t Reported() const { return reported_; }
    bool Complete() const { return reported_ == 100; }

private:
    int32_t PercentOf(int64_t done) const
    {
        return static_cast<int32_t>(std::trunc(static_cast<double>(done) / total_ * 100));
    }
    // The least count whose share is at least `percent`: near its integer
    // estimate, by the share's own rounding, which never falls as the
    // count grows.
    int64_t FirstDoneAt(int32_t percent) const
    {
        int64_t done = std::max<int64_t>(0, int64_t{percent} * total_ / 100);
        while (done > 0 && PercentOf(done - 1) >= percent)
            --done;
        while (PercentOf(done) < percent)
            ++done;
        return done;
    }

    int32_t total_;
    int32_t step_;
    int32_t done_ = 0;
    int32_t reported_ = 0;
    int32_t lastRecord_ = -1;
    // The count at which the share reaches the next report's.
    int64_t next_ = 0;
};

} // namespace tarn
