// TRecordStream: the records a walk over a data file read ahead in one
// transfer, kept beside the record cache instead of in it. A scan hands
// each record out once; passing every one through the cache's recency list
// and number table, evicting another for each, costs more than reading
// them. The cache stays the authority: the data file serves a record from
// here only when the cache does not hold it, and forgets the stream at
// every write of its own and whenever it drops its cache (another
// process's change included). Besides one run of records it may hold a few
// runs of a sparse walk, each read on its own but all under one look at the
// headers (the data file's set reads); the same rules serve them.
#pragma once

#include "isam/base/MemoryUtils.h"

#include <algorithm>
#include <cstdint>
#include <deque>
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
    // The last record handed out; 0 before the first.
    int32_t LastHanded() const { return last_; }
    // The bytes the walk's next transfer reads.
    int32_t NextTransferBytes()
    {
        const int32_t bytes = FirstBytes << std::min(transfers_, 3);
        ++transfers_;
        return std::min(bytes, LargestBytes);
    }

    // A walk's one run is looked at first, as before set reads: a scan asks
    // this several times a record.
    bool Covers(int32_t n) const
    {
        return (count_ > 0 && n >= first_ && n < first_ + count_) || (piecesRead_ > 0 && PieceOf(n) >= 0);
    }
    // Whether the stream holds the pieces of a set read.
    bool HoldsPieces() const { return !pieces_.empty(); }
    // Changes whenever the bytes held change or stop standing for the file:
    // what was learnt of them (where a run lies) is good while it is the
    // same.
    uint64_t Version() const { return version_; }
    // The walk's one run: its first record and how many it holds; a count
    // of 0 when it holds none or the pieces of a set read.
    int32_t RunFirst() const { return first_; }
    int32_t RunCount() const { return pieces_.empty() ? count_ : 0; }
    // The stored bytes of a covered record.
    const uint8_t* Bytes(int32_t n, int32_t recordSize) const
    {
        int64_t index = int64_t{n} - first_;
        if (!pieces_.empty()) {
            const TPiece& piece = pieces_[static_cast<size_t>(PieceOf(n))];
            index = int64_t{piece.At} + n - piece.First;
        }
        return bytes_.data() + index * recordSize;
    }
    // Whether covered record n lies in another piece of a set read than the
    // last record asked this of; it then becomes that record.
    bool EntersPiece(int32_t n)
    {
        const int32_t piece = PieceOf(n);
        const bool entered = piece != enteredPiece_;
        enteredPiece_ = piece;
        return entered;
    }

    // Room for `count` records from `first`; Filled then says how many whole
    // ones the read brought.
    //
    // The run read before stays held beside the new one, and more runs
    // before it up to `keepBytes` of them: a change's records lie in the
    // runs its walk read since the last write, and a commit's journal takes
    // their before-images, and its joined writes the bytes between them,
    // from there instead of reading them again. A change of a tenth of the
    // rows reads a few runs per interval.
    uint8_t* Prepare(int32_t first, int32_t count, int32_t recordSize, int64_t keepBytes = 0)
    {
        if (pieces_.empty() && count_ > 0) {
            earlierBytes_ += int64_t{count_} * recordSize;
            earlier_.push_back({first_, count_, int64_t{count_} * recordSize, std::move(bytes_)});
            while (earlier_.size() > 1 && earlierBytes_ > keepBytes) {
                earlierBytes_ -= earlier_.front().Length;
                spare_ = std::move(earlier_.front().Bytes);
                earlier_.pop_front();
            }
            bytes_ = std::move(spare_);
            spare_ = {};
        } else {
            ForgetEarlier();
        }
        pieces_.clear();
        first_ = first;
        return Room(count, recordSize);
    }
    // A set read: runs of records, each read on its own, their bytes one
    // after another in this order; Filled then says how many runs, from the
    // first, were read whole. The first run counts as entered.
    struct TRun {
        int32_t First = 0;
        int32_t Count = 0;
    };
    uint8_t* PrepareRuns(const TRun* runs, int32_t count, int32_t recordSize)
    {
        pieces_.clear();
        ForgetEarlier();
        int32_t at = 0;
        for (int32_t i = 0; i < count; ++i) {
            pieces_.push_back({runs[i].First, runs[i].Count, at});
            at += runs[i].Count;
        }
        enteredPiece_ = 0;
        found_ = 0;
        return Room(at, recordSize);
    }
    void Filled(int32_t count)
    {
        ++version_;
        if (pieces_.empty())
            count_ = count;
        else
            piecesRead_ = count;
    }

    // The bytes no longer stand for the file; the walk position stays.
    void Forget()
    {
        Refill();
        ForgetEarlier();
    }

    // The runs of records held as the file had them when they were read
    // (the file's bytes still, while the stream is not forgotten): the runs
    // read before the last one, oldest first, then the last one; pieces of
    // a set read are left out. Each as its first record, its count and its
    // bytes.
    template <class TVisit>
    void ForEachHeldRun(TVisit visit) const
    {
        for (const TEarlier& run : earlier_)
            visit(run.First, run.Count, run.Bytes.data());
        if (count_ > 0 && pieces_.empty())
            visit(first_, count_, bytes_.data());
    }

private:
    // The earlier runs stop standing for the file; one buffer of theirs is
    // kept for the next run.
    void ForgetEarlier()
    {
        if (!earlier_.empty() && spare_.empty())
            spare_ = std::move(earlier_.back().Bytes);
        earlier_.clear();
        earlierBytes_ = 0;
    }
    // The bytes held are about to be read over.
    void Refill()
    {
        ++version_;
        count_ = 0;
        piecesRead_ = 0;
    }
    uint8_t* Room(int32_t count, int32_t recordSize)
    {
        Refill();
        const size_t length = static_cast<size_t>(count) * static_cast<size_t>(recordSize);
        if (bytes_.size() < length)
            bytes_.resize(length);
        return bytes_.data();
    }
    // A set read holds a handful of pieces, which the walk asks for in
    // order, each several times: the piece last found, then the one after
    // it, before a look through them all.
    int32_t PieceOf(int32_t n) const
    {
        const auto holds = [&](int32_t i) {
            const TPiece& piece = pieces_[static_cast<size_t>(i)];
            return n >= piece.First && n - piece.First < piece.Count;
        };
        if (found_ < piecesRead_ && holds(found_))
            return found_;
        if (found_ + 1 < piecesRead_ && holds(found_ + 1))
            return ++found_;
        for (int32_t i = 0; i < piecesRead_; ++i)
            if (holds(i))
                return found_ = i;
        return -1;
    }

    // Read into as allocated: a run's bytes are all read over.
    using TBytes = std::vector<uint8_t, TUnfilledAllocator<uint8_t>>;
    TBytes bytes_;
    // A set read's runs, each with the place of its first record among the
    // bytes (in records); empty for a walk's one run.
    struct TPiece {
        int32_t First = 0;
        int32_t Count = 0;
        int32_t At = 0;
    };
    std::vector<TPiece> pieces_;
    // How many of them were read whole.
    int32_t piecesRead_ = 0;
    int32_t enteredPiece_ = -1;
    mutable int32_t found_ = 0;
    int32_t first_ = 0;
    int32_t count_ = 0;
    // The walk's runs before the last one, oldest first (ForEachHeldRun),
    // and the bytes they hold.
    struct TEarlier {
        int32_t First = 0;
        int32_t Count = 0;
        int64_t Length = 0;
        TBytes Bytes;
    };
    std::deque<TEarlier> earlier_;
    int64_t earlierBytes_ = 0;
    // A buffer of a run let go, for the next run's read.
    TBytes spare_;
    int32_t last_ = 0;
    int32_t transfers_ = 0;
    // Starts above 0, which stands for nothing learnt yet.
    uint64_t version_ = 1;
};

} // namespace tarn
