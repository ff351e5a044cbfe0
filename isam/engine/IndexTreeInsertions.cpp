// Many insertions in key order, as the changed keys of a long UPDATE or the
// deleted keys of a long DELETE bring them: each key descending from the
// root would read and search the same inner pages again for every key of a
// leaf, adjust the same counts on the way back and re-encode the leaf. Here
// a leaf takes its keys together as long as each falls strictly between two
// of its entries (or beyond the last entry of the last leaf) and the leaf
// has room, which leaves the keys above it and the tree's shape alone; any
// other key (a new first entry, one past the last that may belong to the
// next leaf, one that splits the leaf) takes the single insertion's way.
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
        // A compressed leaf's room is in bytes, known exactly only once the
        // leaf is encoded again: a key adds at most its whole entry, and in
        // an order other than the bytes' it may also cost the entry after
        // it its shared prefix. Up to that bound keys go in unencoded; past
        // it the leaf is measured anew, and a key that might not fit goes
        // the single way, which splits the leaf only when it overflows.
        const int32_t mostPerKey = (compare_.OrdersBytes() ? 1 : 2) * (leaf->KeyLength + 6);
        int32_t measured = leaf->UsedBytes, unmeasured = 0;
        const auto hasRoom = [&] {
            if (!leaf->IsCompressedLeaf())
                return leaf->EntryCount < leaf->GetCapacity();
            if (measured + (unmeasured + 1) * mostPerKey <= PageDataSize)
                return true;
            if (unmeasured == 0)
                return false;
            leaf->UpdateCompression();
            measured = leaf->UsedBytes;
            unmeasured = 0;
            return measured + mostPerKey <= PageDataSize;
        };
        // Past the last entry the key may belong to the next leaf, except
        // on the tree's last leaf, where keys beyond every other go.
        const auto inLeaf = [&] { return position >= 1 && (position < leaf->EntryCount || leaf->NextPage == 0); };
        while (!equal && inLeaf() && hasRoom()) {
            leaf->InsertKeyAt(keys[at], position);
            leaf->SetValue(position, recordNumbers[at]);
            leaf->SetSubtreeCount(position, 0);
            ++added;
            ++unmeasured;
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
