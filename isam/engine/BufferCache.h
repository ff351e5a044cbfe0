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
#include <vector>

namespace tarn {

// Buffer number -> place in the cache's list: open addressing with linear
// probing over a power-of-two table kept at most half full. Every cache
// miss of a scan takes one number out and puts one in, so the table holds
// its entries inline instead of allocating one per number.
class TNumberTable {
public:
    static constexpr uint32_t None = UINT32_MAX;

    uint32_t Find(int32_t number) const
    {
        if (entries_.empty())
            return None;
        for (size_t i = Home(number);; i = (i + 1) & mask_) {
            const TEntry& entry = entries_[i];
            if (entry.Place == None)
                return None;
            if (entry.Number == number && entry.Place != Buried)
                return entry.Place;
        }
    }
    // Adds the number with the place; an existing entry keeps its place,
    // which is returned. None when the number was added.
    uint32_t Add(int32_t number, uint32_t place)
    {
        if ((count_ + buried_ + 1) * 2 > entries_.size())
            Grow();
        // The first buried entry of the run takes the number, once the run
        // proved not to hold it.
        size_t reused = NoEntry;
        for (size_t i = Home(number);; i = (i + 1) & mask_) {
            TEntry& entry = entries_[i];
            if (entry.Place == None) {
                if (reused != NoEntry) {
                    entries_[reused] = {number, place};
                    --buried_;
                } else {
                    entry = {number, place};
                }
                ++count_;
                return None;
            }
            if (entry.Place == Buried) {
                if (reused == NoEntry)
                    reused = i;
            } else if (entry.Number == number) {
                return entry.Place;
            }
        }
    }
    // The number must be held.
    void Move(int32_t number, uint32_t place) { entries_[Locate(number)].Place = place; }
    void Remove(int32_t number)
    {
        if (entries_.empty())
            return;
        const size_t hole = Locate(number);
        if (entries_[hole].Place != None)
            RemoveAt(hole);
    }
    // Hands the place of `from` (which must be held) to `to`: a recycled
    // buffer keeps its place, so nothing else in the table moves. False,
    // with nothing changed, when `to` is already held. The entry of `from`
    // is buried rather than emptied: emptying it would move the rest of
    // its probe run back, a walk over the run and a home computed for each
    // entry on it, for every record a full cache recycles. Buried entries
    // end no run and answer no number; an added number takes one over,
    // and growth clears them all.
    bool Rename(int32_t from, int32_t to)
    {
        // Grown first, so that the entry located stays where it is.
        if ((count_ + buried_ + 1) * 2 > entries_.size())
            Grow();
        const size_t at = Locate(from);
        if (Add(to, entries_[at].Place) != None)
            return false;
        // The last entry of its run needs no marker, nor do the buried ones
        // right before it: no entry beyond them is reached through them. A
        // full cache recycles its oldest numbers in order, so a run's buried
        // entries mostly go as its last one does, without a rebuild.
        if (entries_[(at + 1) & mask_].Place == None) {
            entries_[at].Place = None;
            for (size_t i = (at - 1) & mask_; entries_[i].Place == Buried; i = (i - 1) & mask_) {
                entries_[i].Place = None;
                --buried_;
            }
        } else {
            entries_[at].Place = Buried;
            ++buried_;
        }
        --count_;
        return true;
    }
    // Entries a removal looked at beyond its own to move them back into the
    // hole, since the table was made: the work a removal costs beyond its
    // own entry.
    size_t Shifted() const { return shifted_; }
    // Slots of the table, held or empty.
    size_t Slots() const { return entries_.size(); }
    // A small table keeps its room: a table emptied on every run of a
    // statement would otherwise give back its entries and allocate them
    // again for the first buffer of the next run. A large one is given back.
    void Clear()
    {
        count_ = 0;
        buried_ = 0;
        if (entries_.size() <= KeptOnClear) {
            std::fill(entries_.begin(), entries_.end(), TEntry{});
            return;
        }
        entries_.clear();
        entries_.shrink_to_fit();
        mask_ = 0;
        shift_ = 64;
    }

private:
    // Empties the held entry at `hole`.
    void RemoveAt(size_t hole)
    {
        // Later entries of the probe run move back into the hole, so that
        // every entry stays reachable from its home without markers.
        for (size_t i = (hole + 1) & mask_; entries_[i].Place != None; i = (i + 1) & mask_) {
            ++shifted_;
            const size_t home = Home(entries_[i].Number);
            const bool movable = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
            if (movable) {
                entries_[hole] = entries_[i];
                hole = i;
            }
        }
        entries_[hole].Place = None;
        --count_;
        // A table grown for a transaction's many records stays this size
        // after the cache is trimmed back: every lookup of a later scan would
        // land on a cold line of a table many times the size of what it
        // holds. Halving it keeps it small enough to stay in the CPU's cache
        // (the growth rule's half load is far off, so it does not swing back).
        if (entries_.size() > ShrinkFloor && count_ * 8 < entries_.size())
            Rehash(entries_.size() / 2);
    }
    // The place of a renamed number's entry, until growth clears it.
    static constexpr uint32_t Buried = None - 1;
    static constexpr size_t NoEntry = SIZE_MAX;
    struct TEntry {
        int32_t Number = 0;
        uint32_t Place = None;
    };
    size_t Home(int32_t number) const
    {
        // Eight neighbouring numbers share a run of eight entries (64
        // bytes), each group placed by the product's high bits, which every
        // bit of the group's number reaches: a walk over records finds,
        // takes out and puts in its numbers within a few cache lines rather
        // than one line apiece, while the groups still spread over the whole
        // table. The table has at least 16 entries.
        const auto n = static_cast<uint32_t>(number);
        const auto group = static_cast<size_t>((uint64_t{n >> 3} * 0x9E3779B97F4A7C15ull) >> (shift_ + 3));
        return ((group << 3) | (n & 7u)) & mask_;
    }
    // The entry holding the number, or the empty one ending its run.
    size_t Locate(int32_t number) const
    {
        size_t i = Home(number);
        while (entries_[i].Place != None && (entries_[i].Number != number || entries_[i].Place == Buried))
            i = (i + 1) & mask_;
        return i;
    }
    // Tables this small are never shrunk.
    static constexpr size_t ShrinkFloor = 1024;
    // Tables this small are emptied in place.
    static constexpr size_t KeptOnClear = 64;

    // A table filled by buried entries is rebuilt at its size while the
    // live ones take at most a quarter of it (so that a rebuild comes at
    // most once per quarter of its size in renames), else at twice it.
    void Grow()
    {
        const bool roomy = (count_ + 1) * 4 <= entries_.size();
        Rehash(roomy ? entries_.size() : std::max<size_t>(16, entries_.size() * 2));
    }
    void Rehash(size_t size)
    {
        std::vector<TEntry> old = std::move(entries_);
        entries_.assign(size, TEntry{});
        mask_ = entries_.size() - 1;
        shift_ = 64;
        for (size_t size = entries_.size(); size > 1; size >>= 1)
            --shift_;
        count_ = 0;
        buried_ = 0;
        for (const TEntry& entry : old)
            if (entry.Place != None && entry.Place != Buried)
                Add(entry.Number, entry.Place);
    }

    std::vector<TEntry> entries_;
    size_t mask_ = 0;
    int shift_ = 64;
    size_t count_ = 0;
    size_t buried_ = 0;
    size_t shifted_ = 0;
};

template <class TBuffer>
class TBufferCache;

// What the cache keeps in every buffer it holds: the dirty flag, the links
// of the list the buffer sits in and the cache holding it. The flag changes
// only through SetDirty, so that a held buffer always sits in the list its
// flag names: flushes then walk the dirty buffers alone and evictions the
// clean ones alone, whatever the size of the cache.
template <class TSelf>
class TCacheLinks {
public:
    TCacheLinks() = default;
    // A copy is another buffer, held by no cache.
    TCacheLinks(const TCacheLinks&) {}
    TCacheLinks& operator=(const TCacheLinks&) { return *this; }

    bool IsDirty() const { return dirty_; }
    // Defined after TBufferCache: a held buffer moves to the front of the
    // other list.
    void SetDirty(bool dirty);
    void MarkDirty() { SetDirty(true); }
    void MarkClean() { SetDirty(false); }

    TSelf* Older = nullptr;
    TSelf* Newer = nullptr;

private:
    friend class TBufferCache<TSelf>;
    // The flag last: a buffer's own small fields fill the room after it
    // (a transaction keeps one record buffer per row it changes).
    TBufferCache<TSelf>* cache_ = nullptr;
    bool dirty_ = false;
};

// The part of a record or block the cache reads beside its links: how many
// holders it has.
template <class TSelf>
struct TCacheEntry : TCacheLinks<TSelf> {
    void AddUse() { ++UseCount; }
    void ReleaseUse()
    {
        if (UseCount > 0)
            --UseCount;
    }
    void ClearUse() { UseCount = 0; }

    int16_t UseCount = 0;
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

// One list of a cache, most recently used at the front.
template <class TBuffer>
struct TRecencyList {
    TBuffer* Newest = nullptr;
    TBuffer* Oldest = nullptr;
    size_t Count = 0;

    void LinkFront(TBuffer* buffer)
    {
        buffer->Newer = nullptr;
        buffer->Older = Newest;
        if (Newest)
            Newest->Newer = buffer;
        Newest = buffer;
        if (!Oldest)
            Oldest = buffer;
        ++Count;
    }
    void Unlink(TBuffer* buffer)
    {
        if (buffer->Newer)
            buffer->Newer->Older = buffer->Older;
        else
            Newest = buffer->Older;
        if (buffer->Older)
            buffer->Older->Newer = buffer->Newer;
        else
            Oldest = buffer->Newer;
        buffer->Older = buffer->Newer = nullptr;
        --Count;
    }
};

// TBuffer derives from TCacheLinks<TBuffer> and has Number(); FindVictim and
// TrimTo also read its UseCount. The buffers are held in no particular order
// and found through a table by number: a cache of many megabytes recycles a
// buffer on every miss of a scan, and a sorted list would move half of
// itself twice for each. Each held buffer sits in one of two lists, the
// clean or the dirty one, each ordered by use.
template <class TBuffer>
class TBufferCache {
public:
    TBufferCache() = default;
    TBufferCache(const TBufferCache&) = delete;
    TBufferCache& operator=(const TBufferCache&) = delete;
    // The buffers follow their cache (the index file moves caches between
    // slots).
    TBufferCache(TBufferCache&& other) noexcept { TakeFrom(other); }
    TBufferCache& operator=(TBufferCache&& other) noexcept
    {
        if (this != &other)
            TakeFrom(other);
        return *this;
    }

    size_t Count() const { return held_.size(); }
    // Holds no buffer, not even one displaced by a newer copy.
    bool Empty() const { return held_.empty() && displaced_.empty(); }
    // The i-th held buffer, in no particular order.
    TBuffer* At(size_t i) const { return held_[i].get(); }
    size_t DirtyCount() const { return dirty_.Count; }
    // The old ends of the two lists; each goes on through Newer.
    TBuffer* OldestClean() const { return clean_.Oldest; }
    TBuffer* OldestDirty() const { return dirty_.Oldest; }

    // The two most recently used buffers of each list first, then the
    // table; a hit becomes the most recent of its list.
    TBuffer* Find(int32_t number)
    {
        for (TBuffer* newest : {dirty_.Newest, clean_.Newest}) {
            TBuffer* probe = newest;
            for (int i = 0; i < 2 && probe; ++i, probe = probe->Older)
                if (probe->Number() == number) {
                    MoveToFront(probe);
                    return probe;
                }
        }
        TBuffer* found = Peek(number);
        if (found)
            MoveToFront(found);
        return found;
    }

    // Whether no buffer is held under `number` or above: a walk in
    // ascending order that changed only records behind it can then take the
    // records ahead from its read-ahead bytes. Answered from a bound that
    // insertions raise; once buffers left, the bound is found anew, at most
    // once for every sixteenth of the held buffers that left since.
    bool HoldsNoneFrom(int32_t number)
    {
        if (highest_ < number || held_.empty())
            return true;
        if (leftSinceHighest_ == 0 || leftSinceHighest_ < held_.size() / 16)
            return false;
        return FindHighest() < number;
    }

    // Without touching the most-recently-used order.
    TBuffer* Peek(int32_t number) const
    {
        const uint32_t place = slots_.Find(number);
        return place == TNumberTable::None ? nullptr : held_[place].get();
    }

    // Holds the buffer under its number and makes it the most recent.
    TBuffer* Insert(std::unique_ptr<TBuffer> buffer)
    {
        TBuffer* raw = buffer.get();
        const uint32_t place = slots_.Add(raw->Number(), static_cast<uint32_t>(held_.size()));
        if (place != TNumberTable::None) {
            // A second buffer under a number shadows the first, which stays
            // alive (a holder may still use it) until the cache is emptied.
            Release(held_[place].get());
            displaced_.push_back(std::move(held_[place]));
            held_[place] = std::move(buffer);
        } else {
            held_.push_back(std::move(buffer));
        }
        raw->cache_ = this;
        ListOf(raw).LinkFront(raw);
        highest_ = std::max(highest_, raw->Number());
        return raw;
    }

    // Gives the clean, unused held `victim` the new number where it is
    // held, renumbered by renumber(victim), and makes it the most recent
    // clean buffer: the same as taking it out and inserting it under the
    // number, without moving any other buffer. False, with nothing
    // changed, when a buffer is already held under the number.
    template <class TRenumber>
    bool Recycle(TBuffer* victim, int32_t number, TRenumber renumber)
    {
        if (!slots_.Rename(victim->Number(), number))
            return false;
        ++leftSinceHighest_;
        highest_ = std::max(highest_, number);
        renumber(victim);
        MoveToFront(victim);
        return true;
    }

    // Takes a buffer out of the cache; nullptr when it is not the one held
    // under its number.
    std::unique_ptr<TBuffer> Remove(TBuffer* buffer)
    {
        const uint32_t slot = slots_.Find(buffer->Number());
        if (slot == TNumberTable::None || held_[slot].get() != buffer)
            return nullptr;
        slots_.Remove(buffer->Number());
        std::unique_ptr<TBuffer> owned = std::move(held_[slot]);
        if (slot + 1 != held_.size()) {
            held_[slot] = std::move(held_.back());
            slots_.Move(held_[slot]->Number(), slot);
        }
        held_.pop_back();
        Release(buffer);
        ++leftSinceHighest_;
        return owned;
    }

    // The least recently used clean buffer not in use. Only buffers in use
    // are passed over, never dirty ones: a transaction that fills the cache
    // with its changes costs a take no walk over them.
    TBuffer* FindVictim() const
    {
        for (TBuffer* b = clean_.Oldest; b; b = b->Newer)
            if (b->UseCount == 0)
                return b;
        return nullptr;
    }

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
        for (TBuffer* b = clean_.Oldest; b && excess > 0; b = b->Newer)
            if (b->UseCount == 0) {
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
        // An emptied table clears every slot's cache on each run of its
        // statement, most of them holding nothing: those cost a test, and
        // the held list keeps its room for the next run's buffers.
        if (Empty())
            return;
        slots_.Clear();
        for (auto& buffer : displaced_)
            buffer->cache_ = nullptr;
        displaced_.clear();
        clean_ = {};
        dirty_ = {};
        for (auto& buffer : held_) {
            buffer->Older = buffer->Newer = nullptr;
            buffer->cache_ = nullptr;
            take(std::move(buffer));
        }
        held_.clear();
        highest_ = 0;
        leftSinceHighest_ = 0;
    }

    void MoveToFront(TBuffer* buffer)
    {
        TRecencyList<TBuffer>& list = ListOf(buffer);
        if (list.Newest == buffer)
            return;
        list.Unlink(buffer);
        list.LinkFront(buffer);
    }

private:
    friend class TCacheLinks<TBuffer>;

    TRecencyList<TBuffer>& ListOf(const TBuffer* buffer) { return buffer->dirty_ ? dirty_ : clean_; }

    // Called by SetDirty on a buffer this cache holds: it moves to the front
    // of its new list, the most recently used there.
    void ChangeDirty(TBuffer* buffer, bool dirty)
    {
        ListOf(buffer).Unlink(buffer);
        buffer->dirty_ = dirty;
        ListOf(buffer).LinkFront(buffer);
    }

    [[gnu::noinline]] int32_t FindHighest()
    {
        highest_ = 0;
        for (const auto& buffer : held_)
            highest_ = std::max(highest_, buffer->Number());
        leftSinceHighest_ = 0;
        return highest_;
    }

    // The buffer leaves the lists and no longer answers to this cache.
    void Release(TBuffer* buffer)
    {
        ListOf(buffer).Unlink(buffer);
        buffer->cache_ = nullptr;
    }

    void TakeFrom(TBufferCache& other)
    {
        held_ = std::move(other.held_);
        slots_ = std::move(other.slots_);
        displaced_ = std::move(other.displaced_);
        clean_ = other.clean_;
        dirty_ = other.dirty_;
        highest_ = other.highest_;
        leftSinceHighest_ = other.leftSinceHighest_;
        other.highest_ = 0;
        other.leftSinceHighest_ = 0;
        other.held_.clear();
        other.slots_.Clear();
        other.displaced_.clear();
        other.clean_ = {};
        other.dirty_ = {};
        for (auto& buffer : held_)
            buffer->cache_ = this;
    }

    std::vector<std::unique_ptr<TBuffer>> held_;
    // Number -> place in held_.
    TNumberTable slots_;
    std::vector<std::unique_ptr<TBuffer>> displaced_;
    TRecencyList<TBuffer> clean_;
    TRecencyList<TBuffer> dirty_;
    // No held buffer's number is above this (0 when none is held).
    int32_t highest_ = 0;
    // Buffers that left or took another number since highest_ was found.
    size_t leftSinceHighest_ = 0;
};

template <class TSelf>
void TCacheLinks<TSelf>::SetDirty(bool dirty)
{
    if (dirty_ == dirty)
        return;
    if (cache_)
        cache_->ChangeDirty(static_cast<TSelf*>(this), dirty);
    else
        dirty_ = dirty;
}

} // namespace tarn
