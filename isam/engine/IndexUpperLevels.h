// Copies of the inner pages of an index file's trees, kept beside the page
// cache. At the default cache of two pages per index, a key look-up in a
// tree three levels deep pushes the root out of the cache with its own leaf,
// so every look-up of a join read the whole path from the root from disk.
// The inner pages are few (one for some hundreds of leaves) and each look-up
// passes through them, so their copies are kept: a look-up then reads its
// leaf alone. A copy stands in for a disk read only while nothing has
// changed the slot's tree or dropped the cache since it was read (the index
// file's stamp), so a change by another opener is still seen wherever a
// page read from disk would have seen it; and a page this process changes
// stays in the cache, dirty, until it is written, when its copy goes.
#pragma once

#include "isam/engine/IndexFile.h"
#include "isam/engine/IndexPage.h"

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarn {

class TUpperLevels {
public:
    // Inner pages kept per index: a tree of 10^6 integer keys has about
    // twenty, a tree of 10^7 two hundred of which a walk of a key range
    // passes only a few.
    static constexpr size_t PagesPerSlot = 64;

    // The copy of the page held for the slot, stamped when it was read;
    // nullptr when none is held.
    const TPage* Find(uint8_t slot, uint32_t pageNumber, TTreeStamp& stamp)
    {
        for (TKept& kept : slots_[slot])
            if (kept.Page->PageNumber == pageNumber) {
                kept.LastUse = ++uses_;
                stamp = kept.Stamp;
                return kept.Page.get();
            }
        return nullptr;
    }

    // Whether a copy of the page is held for the slot; its use is not
    // counted.
    bool Holds(uint8_t slot, uint32_t pageNumber) const
    {
        for (const TKept& kept : slots_[slot])
            if (kept.Page->PageNumber == pageNumber)
                return true;
        return false;
    }

    // Keeps a copy of an inner page just read from disk, in place of the
    // least recently used copy when the slot holds its share.
    void Keep(uint8_t slot, const TPage& page, const TTreeStamp& stamp)
    {
        std::vector<TKept>& kept = slots_[slot];
        heldSlots_ |= uint64_t{1} << slot;
        TKept* place = nullptr;
        for (TKept& each : kept)
            if (each.Page->PageNumber == page.PageNumber || !place || each.LastUse < place->LastUse) {
                place = &each;
                if (each.Page->PageNumber == page.PageNumber)
                    break;
            }
        if (kept.size() < PagesPerSlot && (!place || place->Page->PageNumber != page.PageNumber)) {
            kept.push_back({std::make_unique<TPage>(), {}, 0});
            place = &kept.back();
        }
        place->Page->Assign(page);
        place->Page->PinCount = 0;
        place->Stamp = stamp;
        place->LastUse = ++uses_;
    }

    // Calls visit with the number of each page whose copy the slot holds.
    template <typename TVisit> void ForEachHeld(uint8_t slot, const TVisit& visit) const
    {
        for (const TKept& kept : slots_[slot])
            visit(kept.Page->PageNumber);
    }

    void Forget(uint8_t slot, uint32_t pageNumber)
    {
        std::vector<TKept>& kept = slots_[slot];
        for (size_t i = 0; i < kept.size(); ++i)
            if (kept[i].Page->PageNumber == pageNumber) {
                kept[i] = std::move(kept.back());
                kept.pop_back();
                return;
            }
    }

    void ForgetSlot(uint8_t slot) { slots_[slot].clear(); }

    void Clear()
    {
        for (; heldSlots_ != 0; heldSlots_ &= heldSlots_ - 1)
            slots_[static_cast<size_t>(std::countr_zero(heldSlots_))].clear();
    }

private:
    struct TKept {
        std::unique_ptr<TPage> Page;
        TTreeStamp Stamp;
        uint64_t LastUse = 0;
    };
    std::array<std::vector<TKept>, IndexSlotCount> slots_;
    // A bit for every slot kept a copy since the last clear, which then
    // looks at those alone.
    uint64_t heldSlots_ = 0;
    static_assert(IndexSlotCount <= 64);
    uint64_t uses_ = 0;
};

} // namespace tarn
