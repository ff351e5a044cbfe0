// Many removals in key order, as a batch of a long DELETE or UPDATE brings
// them: each key descending from the root would read and search the same
// inner pages again for every key of a leaf, adjust the same counts on the
// way back and re-encode the leaf each time. Here a leaf's keys go together
// as long as none of them can change the tree's shape; the one that could
// (the leaf's first entry, or an entry that leaves the leaf short) takes
// the single removal's way. The next key, past the leaf, descends from the
// lowest page of the path whose key range still holds it, not from the
// root, as long as no page of the path changed its place or its bounds.
#include "isam/engine/IndexTree.h"

#include <algorithm>

namespace tarn {

TPage* TIndexTree::DescendAfterPath(const uint8_t* key)
{
    if (PathDepth < 2)
        return Descend(key, TSlotSearch::ssInsert);
    // The page at depth d of the path is the root or PathPages[d + 1]. The
    // key lies after every key of the subtree the path's last leaf began:
    // a page holds it when the entry after the one its parent followed is
    // above it, or, the parent's last entry followed, when the parent does.
    const auto pageAt = [&](int32_t depth) {
        return depth == 1 ? static_cast<uint32_t>(file_.GetRootPageNumber(slot_)) : PathPages[depth + 1];
    };
    int32_t holding = PathDepth - 1;
    for (int32_t depth = PathDepth - 2; depth >= 1; --depth) {
        TPage* page = Get(pageAt(depth));
        const int32_t followed = PathSlots[depth];
        const bool last = followed >= page->EntryCount;
        const bool below = !last && compare_(page->EntryAddress(followed + 1), key) > 0;
        file_.ReleasePage(page);
        if (below)
            break;
        if (!last)
            holding = depth;
    }
    lastEqual_ = false;
    PathDepth = holding;
    TPage* page = Get(pageAt(holding));
    for (;;) {
        PathSlotFor(page, key, TSlotSearch::ssInsert);
        if (page->IsLeaf())
            return page;
        page = StepToChild(page);
    }
}

size_t TIndexTree::RemoveKeys(const std::vector<const uint8_t*>& keys)
{
    size_t at = 0;
    // Whether the path leads to the leaf the last key came out of, every
    // page of it where it was: only counts, and first keys that only grew,
    // changed on it.
    bool pathHeld = false;
    while (at < keys.size()) {
        TPage* leaf = pathHeld ? DescendAfterPath(keys[at]) : Descend(keys[at], TSlotSearch::ssInsert);
        pathHeld = false;
        if (!leaf)
            return at;
        TPagePin pin(file_, leaf);
        if (!lastEqual_)
            return at;
        file_.CountTreeChange(slot_);
        // Below this many entries a removal merges or evens out the leaf
        // (a compressed leaf only when it empties).
        const int32_t fewest = leaf->IsCompressedLeaf() ? 1 : leaf->GetCapacity() / 2;
        int32_t slot = PathSlots[PathDepth];
        int32_t removed = 0;
        bool reshaping = false;
        for (;;) {
            // The first entry carries the keys above it; a short leaf
            // reshapes the tree: both go the single removal's way, which
            // needs the counts on the path right first.
            if (slot <= 1 || leaf->EntryCount - 1 < fewest) {
                reshaping = true;
                break;
            }
            leaf->RemoveEntryAt(slot);
            ++removed;
            if (++at == keys.size())
                break;
            bool equal = false;
            const int32_t next = FindSlot(*leaf, keys[at], TSlotSearch::ssInsert, compare_, equal);
            if (!equal)
                break;
            slot = next;
        }
        if (removed > 0) {
            leaf->UpdateCompression();
            AdjustPathCounts(-removed);
        }
        if (!reshaping) {
            pathHeld = true;
            continue;
        }
        PathSlots[PathDepth] = slot;
        AdjustPathCounts(-1);
        const int32_t reshapes = reshapes_;
        DeleteEntry(leaf);
        // A first entry's removal only carries the new first key upwards.
        pathHeld = reshapes_ == reshapes;
        ++at;
    }
    return at;
}

} // namespace tarn
