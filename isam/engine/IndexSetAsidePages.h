// Clean pages of an index file's trees that its page cache lets go, set
// aside whole (decoded, with their file images) instead of being given up.
// At the default cache of two pages per index a short statement's look-ups
// push out each other's pages, and the close between two statements drops
// the kept copies of the inner ones, so the next statement read them from
// disk again: a narrowed IN over a table of 10^5 rows read some hundred
// leaves per run. A page set aside goes back into the cache when it is
// asked for, while it stands for what the file holds: the index file stamps
// it when it leaves the cache, and drops the store wherever it drops the
// cached pages of its own indexes.
#pragma once

#include "isam/engine/BufferCache.h"
#include "isam/engine/IndexFile.h"
#include "isam/engine/IndexPage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarn {

// The pages are found by number (the permanent indexes number their pages
// in one file) and leave oldest first. The room is taken once: a page going
// back into the cache usually sends another here, and a point look-up per
// statement would otherwise allocate for every page it passes.
class TSetAsidePages {
public:
    // Pages per index file: a hundred look-ups scattered over a large tree
    // find their leaves again, at a megabyte or two at most.
    static constexpr uint32_t PagesKept = 128;

    bool Empty() const { return held_ == 0; }

    // Sets the clean, unpinned page aside with the stamp of its slot's tree.
    // Returns a buffer to use again: the page set aside longest ago when the
    // store is full, else nullptr.
    std::unique_ptr<TPage> SetAside(std::unique_ptr<TPage> page, const TTreeStamp& stamp)
    {
        const auto number = static_cast<int32_t>(page->PageNumber);
        std::unique_ptr<TPage> spare;
        uint32_t place = places_.Find(number);
        if (place != TNumberTable::None) {
            spare = std::move(entries_[place].Page);
            Unlink(place);
        } else if (held_ >= PagesKept) {
            place = oldest_;
            spare = std::move(entries_[place].Page);
            places_.Remove(static_cast<int32_t>(spare->PageNumber));
            Unlink(place);
            places_.Add(number, place);
        } else {
            if (vacant_.empty()) {
                place = static_cast<uint32_t>(entries_.size());
                entries_.emplace_back();
            } else {
                place = vacant_.back();
                vacant_.pop_back();
            }
            places_.Add(number, place);
            ++held_;
        }
        TAside& entry = entries_[place];
        entry.Page = std::move(page);
        entry.Stamp = stamp;
        LinkNewest(place);
        return spare;
    }

    // Takes the slot's page of that number out, with the stamp it was set
    // aside with; nullptr when none is set aside.
    std::unique_ptr<TPage> Take(uint8_t slot, uint32_t pageNumber, TTreeStamp& stamp)
    {
        const uint32_t place = places_.Find(static_cast<int32_t>(pageNumber));
        if (place == TNumberTable::None)
            return nullptr;
        std::unique_ptr<TPage> page = Vacate(place);
        stamp = entries_[place].Stamp;
        return page->IndexSlot == slot ? std::move(page) : nullptr;
    }

    void Forget(uint32_t pageNumber)
    {
        const uint32_t place = places_.Find(static_cast<int32_t>(pageNumber));
        if (place != TNumberTable::None)
            Vacate(place);
    }

    void ForgetSlot(uint8_t slot)
    {
        for (uint32_t place = oldest_; place != None;) {
            const uint32_t newer = entries_[place].Newer;
            if (entries_[place].Page->IndexSlot == slot)
                Vacate(place);
            place = newer;
        }
    }

    void Clear()
    {
        for (uint32_t place = oldest_; place != None;) {
            const uint32_t newer = entries_[place].Newer;
            Vacate(place);
            place = newer;
        }
    }

private:
    static constexpr uint32_t None = TNumberTable::None;
    struct TAside {
        std::unique_ptr<TPage> Page;
        TTreeStamp Stamp;
        uint32_t Older = None;
        uint32_t Newer = None;
    };

    std::unique_ptr<TPage> Vacate(uint32_t place)
    {
        std::unique_ptr<TPage> page = std::move(entries_[place].Page);
        places_.Remove(static_cast<int32_t>(page->PageNumber));
        Unlink(place);
        vacant_.push_back(place);
        --held_;
        return page;
    }
    void Unlink(uint32_t place)
    {
        TAside& entry = entries_[place];
        (entry.Older == None ? oldest_ : entries_[entry.Older].Newer) = entry.Newer;
        (entry.Newer == None ? newest_ : entries_[entry.Newer].Older) = entry.Older;
        entry.Older = entry.Newer = None;
    }
    void LinkNewest(uint32_t place)
    {
        TAside& entry = entries_[place];
        entry.Older = newest_;
        entry.Newer = None;
        (newest_ == None ? oldest_ : entries_[newest_].Newer) = place;
        newest_ = place;
    }

    std::vector<TAside> entries_;
    std::vector<uint32_t> vacant_;
    TNumberTable places_;
    uint32_t oldest_ = None;
    uint32_t newest_ = None;
    uint32_t held_ = 0;
};

} // namespace tarn
