// The cache structure shared by the data file's records, the blob file's
// blocks and the index pages: buffers found by number, and the same buffers
// in a most-recently-used list whose tail gives eviction victims. The cache
// owns its buffers; a buffer that leaves it is handed back to the caller.
// Beside it, what a cached record or block carries for the cache, and the
// stack of spare buffers each file keeps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tarn {

// The part of a record or block the cache reads: whether it must be written
// before reuse, how many holders it has, and its recency links.
template <class TSelf>
struct TCacheEntry {
    void AddUse() { ++UseCount; }
    void ReleaseUse()
    {
        if (UseCount > 0)
            --UseCount;
    }
    void ClearUse() { UseCount = 0; }

    bool Dirty = false;
    int16_t UseCount = 0;
    TSelf* Older = nullptr;
    TSelf* Newer = nullptr;
};

// Spare buffers of one file, so that cache misses recycle buffers instead of
// allocating them. Put keeps a buffer while fewer than Capacity are spare,
// else frees it; the owner's Get readies a popped one.
template <class TBuffer, size_t TCapacity>
class TSpareStack {
public:
    static constexpr size_t Capacity = TCapacity;

    void Put(std::unique_ptr<TBuffer>& buffer)
    {
        if (buffer && spares_.size() < Capacity) {
            buffer->Older = buffer->Newer = nullptr;
            spares_.push_back(std::move(buffer));
        }
        buffer.reset();
    }
    void Clear() { spares_.clear(); }
    size_t Count() const { return spares_.size(); }

protected:
    // The last spare; nullptr when there is none.
    std::unique_ptr<TBuffer> Pop()
    {
        if (spares_.empty())
            return nullptr;
        std::unique_ptr<TBuffer> buffer = std::move(spares_.back());
        spares_.pop_back();
        return buffer;
    }

private:
    std::vector<std::unique_ptr<TBuffer>> spares_;
};

// TBuffer has Number(), Dirty, UseCount and the list links Older, Newer.
// The buffers are held in no particular order and found through a table by
// number: a cache of many megabytes recycles a buffer on every miss of a
// scan, and a sorted list would move half of itself twice for each.
template <class TBuffer>
class TBufferCache {
public:
    size_t Count() const { return held_.size(); }
    // The i-th held buffer, in no particular order.
    TBuffer* At(size_t i) const { return held_[i].get(); }
    TBuffer* MostRecent() const { return mostRecent_; }
    TBuffer* LeastRecent() const { return leastRecent_; }

    // The four most recently used buffers first, then the table; a hit
    // becomes the most recent.
    TBuffer* Find(int32_t number)
    {
        TBuffer* probe = mostRecent_;
        for (int i = 0; i < 4 && probe; ++i, probe = probe->Older)
            if (probe->Number() == number) {
                MoveToFront(probe);
                return probe;
            }
        TBuffer* found = Peek(number);
        if (found)
            MoveToFront(found);
        return found;
    }

    // Without touching the most-recently-used order.
    TBuffer* Peek(int32_t number) const
    {
        const auto at = slots_.find(number);
        return at == slots_.end() ? nullptr : held_[at->second].get();
    }

    // Holds the buffer under its number and makes it the most recent.
    TBuffer* Insert(std::unique_ptr<TBuffer> buffer)
    {
        TBuffer* raw = buffer.get();
        const auto [at, added] = slots_.try_emplace(raw->Number(), held_.size());
        if (!added) {
            // A second buffer under a number shadows the first, which stays
            // alive (a holder may still use it) until the cache is emptied.
            Unlink(held_[at->second].get());
            displaced_.push_back(std::move(held_[at->second]));
            held_[at->second] = std::move(buffer);
        } else {
            held_.push_back(std::move(buffer));
        }
        LinkFront(raw);
        return raw;
    }

    // Takes a buffer out of the cache; nullptr when it is not the one held
    // under its number.
    std::unique_ptr<TBuffer> Remove(TBuffer* buffer)
    {
        const auto at = slots_.find(buffer->Number());
        if (at == slots_.end() || held_[at->second].get() != buffer)
            return nullptr;
        const size_t slot = at->second;
        slots_.erase(at);
        std::unique_ptr<TBuffer> owned = std::move(held_[slot]);
        if (slot + 1 != held_.size()) {
            held_[slot] = std::move(held_.back());
            slots_[held_[slot]->Number()] = slot;
        }
        held_.pop_back();
        Unlink(buffer);
        return owned;
    }

    // The least recently used buffer that is neither dirty nor in use.
    // While `dirtyStays` (nothing is written, as inside a transaction) the
    // dirty buffers at the old end of the list, once passed over, stay
    // dirty and are not looked at again: a transaction that fills the cache
    // with its changes would otherwise make every further take a walk over
    // all of them.
    TBuffer* FindVictim(bool dirtyStays = false)
    {
        if (!dirtyStays)
            dirtyThrough_ = nullptr;
        for (TBuffer* b = dirtyThrough_ ? dirtyThrough_->Newer : leastRecent_; b; b = b->Newer) {
            if (!b->Dirty && b->UseCount == 0)
                return b;
            if (dirtyStays && b->Dirty && b->Older == dirtyThrough_)
                dirtyThrough_ = b;
        }
        return nullptr;
    }
    // Writes are about to clean buffers: the dirty run is looked at again.
    void ForgetDirtyRun() { dirtyThrough_ = nullptr; }

    // Hands the least recently used clean, unused buffers to `take` until
    // at most `limit` remain or none is left to give. The answer is the
    // limit to keep: `limit`, or the count still held above it.
    template <class TTake>
    int32_t TrimTo(int32_t limit, TTake take)
    {
        // The victims are chosen first, then leave: a cache grown large in a
        // transaction shrinks in linear time.
        int64_t excess = static_cast<int64_t>(held_.size()) - limit;
        std::vector<TBuffer*> victims;
        for (TBuffer* b = leastRecent_; b && excess > 0; b = b->Newer)
            if (!b->Dirty && b->UseCount == 0) {
                victims.push_back(b);
                --excess;
            }
        RemoveAll(victims, take);
        return std::max(static_cast<int32_t>(held_.size()), limit);
    }

    // Takes the buffers (each in the cache) out of it, handing each to
    // `take`.
    template <class TTake>
    void RemoveAll(const std::vector<TBuffer*>& victims, TTake take)
    {
        for (TBuffer* victim : victims)
            if (std::unique_ptr<TBuffer> owned = Remove(victim))
                take(std::move(owned));
    }

    // Empties the cache, handing every buffer to `take`.
    template <class TTake>
    void Clear(TTake take)
    {
        std::vector<std::unique_ptr<TBuffer>> all = std::move(held_);
        held_.clear();
        slots_.clear();
        displaced_.clear();
        mostRecent_ = leastRecent_ = dirtyThrough_ = nullptr;
        for (auto& buffer : all) {
            buffer->Older = buffer->Newer = nullptr;
            take(std::move(buffer));
        }
    }

    void MoveToFront(TBuffer* buffer)
    {
        if (mostRecent_ == buffer)
            return;
        Unlink(buffer);
        LinkFront(buffer);
    }

private:
    void LinkFront(TBuffer* buffer)
    {
        buffer->Newer = nullptr;
        buffer->Older = mostRecent_;
        if (mostRecent_)
            mostRecent_->Newer = buffer;
        mostRecent_ = buffer;
        if (!leastRecent_)
            leastRecent_ = buffer;
    }

    void Unlink(TBuffer* buffer)
    {
        // The run stays the old end of the list, all of it dirty.
        if (buffer == dirtyThrough_)
            dirtyThrough_ = buffer->Older;
        if (buffer->Newer)
            buffer->Newer->Older = buffer->Older;
        else if (mostRecent_ == buffer)
            mostRecent_ = buffer->Older;
        if (buffer->Older)
            buffer->Older->Newer = buffer->Newer;
        else if (leastRecent_ == buffer)
            leastRecent_ = buffer->Newer;
        buffer->Older = buffer->Newer = nullptr;
    }

    std::vector<std::unique_ptr<TBuffer>> held_;
    // Number -> place in held_.
    std::unordered_map<int32_t, size_t> slots_;
    std::vector<std::unique_ptr<TBuffer>> displaced_;
    TBuffer* mostRecent_ = nullptr;
    TBuffer* leastRecent_ = nullptr;
    // The newest buffer of the dirty run at the old end (see FindVictim).
    TBuffer* dirtyThrough_ = nullptr;
};

} // namespace tarn
