// Many insertions in key order, as the changed keys of a long UPDATE bring
// them: each key descending from the root would read and search the same
// inner pages again for every key of a leaf and adjust the same counts on
// the way back. Here a leaf takes its keys together as long as each falls
// strictly between two of its entries and the leaf has room, which leaves
// the keys above it and the tree's shape alone; any other key (a new first
// entry, one past the last that may belong to the next leaf, one that
// splits the leaf, a compressed leaf) takes the single insertion's way.
#include "isam/base/ErrorCodes.h"
#include "isam/engine/IndexTree.h"

namespace tarn {

void TIndexTree::InsertKeys(const std::vector<const uint8_t*>& keys, const std::vector<uint32_t>& recordNumbers)
{
    size_t at = 0;
    while (at < keys.size()) {
        if (file_.GetRootPageNumber(slot_) == 0) {
            InsertKey(keys[at], recordNumbers[at]);
            ++at;
            continue;
        }
        TPage* leaf = Descend(keys[at], TSlotSearch::ssInsert);
        if (!leaf)
            file_.RaiseIndexError(TARN_INDEXCORRUPT);
        TPagePin pin(file_, leaf);
        file_.CountTreeChange(slot_);
        int32_t position = PathSlots[PathDepth];
        bool equal = lastEqual_;
        int32_t added = 0;
        while (!equal && !leaf->IsCompressedLeaf() && position >= 1 && position < leaf->EntryCount &&
               leaf->EntryCount < leaf->GetCapacity()) {
            leaf->InsertKeyAt(keys[at], position);
            leaf->SetValue(position, recordNumbers[at]);
            leaf->SetSubtreeCount(position, 0);
            ++added;
            if (++at == keys.size())
                break;
            position = FindSlot(*leaf, keys[at], TSlotSearch::ssInsert, compare_, equal);
        }
        if (added > 0) {
            leaf->UpdateCompression();
            AdjustPathCounts(added);
            continue;
        }
        AdjustPathCounts(1);
        InsertEntry(leaf, keys[at], 0, recordNumbers[at]);
        ++at;
    }
}

} // namespace tarn
