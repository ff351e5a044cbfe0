// Many removals in key order, as a batch of a long DELETE or UPDATE brings
// them: each key descending from the root would read and search the same
// inner pages again for every key of a leaf, adjust the same counts on the
// way back and re-encode the leaf each time. Here a leaf's keys go together
// as long as none of them can change the tree's shape; the one that could
// (the leaf's first entry, or an entry that leaves the leaf short) takes
// the single removal's way, and the next key descends afresh.
#include "isam/engine/IndexTree.h"

namespace tarn {

size_t TIndexTree::RemoveKeys(const std::vector<const uint8_t*>& keys)
{
    size_t at = 0;
    while (at < keys.size()) {
        TPage* leaf = Descend(keys[at], TSlotSearch::ssInsert);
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
        if (reshaping) {
            PathSlots[PathDepth] = slot;
            AdjustPathCounts(-1);
            DeleteEntry(leaf);
            ++at;
        }
    }
    return at;
}

} // namespace tarn
