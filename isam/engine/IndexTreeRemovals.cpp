// Many removals in key order, as a batch of a long DELETE or UPDATE brings
// them: each key descending from the root would read and search the same
// inner pages again for every key of a leaf, adjust the same counts on the
// way back and re-encode the leaf each time. Here a leaf's keys go together
// as long as none of them can change the tree's shape; the one that could
// (an entry that leaves the leaf short) takes the single removal's way. A
// run that takes a leaf's first entries carries the new first key up once.
// Within a leaf the next key is looked for after the entry the last one
// matched, nearest first, and the leaf's keys come out together, the
// entries between them moved up once rather than once per key. The next
// key, past the leaf, descends from the lowest page of the path whose key
// range still holds it, not from the root, as long as no page of the path
// changed its place or its bounds.
#include "isam/engine/IndexTree.h"

#include <algorithm>
#include <array>

namespace tarn {

namespace {

// The entry after `after` that equals the key, or 0. The keys of a batch
// are distinct and in the leaf's order, so the next one lies after the
// last one found, mostly a few entries on: the probes go out 1, 2, 4, ...
// entries until one is not below the key, then halve what is left.
int32_t FindSlotAfter(const TPage& leaf, int32_t after, const uint8_t* key, const TKeyCompare& compare)
{
    int32_t low = after + 1, high = leaf.EntryCount;
    for (int32_t step = 1; low <= high; step *= 2) {
        const int32_t probe = std::min(after + step, high);
        const int order = compare(leaf.EntryAddress(probe), key);
        if (order == 0)
            return probe;
        if (order > 0) {
            high = probe - 1;
            break;
        }
        low = probe + 1;
        if (probe == high)
            return 0;
    }
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const int order = compare(leaf.EntryAddress(middle), key);
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return 0;
}

} // namespace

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
    // The count of each inner entry on the path waits while the leaves
    // below it lose their runs: it is written once the path leaves the
    // entry, not once for every leaf (the entries near the root stay on the
    // path for hundreds of leaves). Only the removals' own pages change
    // meanwhile, and no step reads a count, so the entries stay where they
    // are; a removal that reshapes the tree needs every count right first.
    struct TWaitingCount {
        uint32_t Page = 0;
        int32_t Slot = 0;
        int32_t Delta = 0;
    };
    std::array<TWaitingCount, MaxPathDepth + 2> waiting{};
    int32_t waitingDepth = 0;
    const auto settle = [&](TWaitingCount& count) {
        if (count.Delta != 0) {
            TPage* page = Get(count.Page);
            TPagePin pin(file_, page);
            if (!page->WithoutCounts())
                page->SetSubtreeCount(count.Slot,
                                      static_cast<uint32_t>(int64_t{page->GetSubtreeCount(count.Slot)} + count.Delta));
        }
        count = {};
    };
    const auto settleAll = [&] {
        for (int32_t depth = 1; depth <= waitingDepth; ++depth)
            settle(waiting[depth]);
        waitingDepth = 0;
    };
    // As AdjustPathCounts(delta) would, later.
    const auto adjustPath = [&](int32_t delta) {
        for (int32_t depth = 1; depth < PathDepth; ++depth) {
            TWaitingCount& count = waiting[depth];
            const uint32_t page = PathPages[depth + 1];
            if (count.Page != page || count.Slot != PathSlots[depth])
                settle(count);
            count.Page = page;
            count.Slot = PathSlots[depth];
            count.Delta += delta;
        }
        waitingDepth = std::max(waitingDepth, PathDepth - 1);
    };
    const auto removeAll = [&]() -> size_t {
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
            // The run's entries by their places in the leaf as read; each one's
            // place once those before it are out is `removed` lower.
            int32_t position = PathSlots[PathDepth];
            int32_t removed = 0;
            bool reshaping = false;
            run_.clear();
            for (;;) {
                // A short leaf reshapes the tree: that key goes the single
                // removal's way, which needs the counts on the path right first.
                if (leaf->EntryCount - removed - 1 < fewest) {
                    reshaping = true;
                    break;
                }
                run_.push_back(position);
                ++removed;
                if (++at == keys.size())
                    break;
                const int32_t next = FindSlotAfter(*leaf, position, keys[at], compare_);
                if (next == 0)
                    break;
                position = next;
            }
            if (removed > 0) {
                leaf->RemoveEntries(run_);
                leaf->UpdateCompression();
                adjustPath(-removed);
                // The first entry carries the keys above it: the run's last new
                // first key is the one they keep, as after each removal in turn.
                if (run_.front() == 1 && PathDepth > 1) {
                    PathSlots[PathDepth] = 1;
                    const std::vector<uint8_t> first(leaf->EntryAddress(1), leaf->EntryAddress(1) + leaf->KeyLength);
                    PropagateFirstKey(first.data());
                }
            }
            if (!reshaping) {
                pathHeld = true;
                continue;
            }
            PathSlots[PathDepth] = position - removed;
            adjustPath(-1);
            settleAll();
            const int32_t reshapes = reshapes_;
            DeleteEntry(leaf);
            // A first entry's removal only carries the new first key upwards.
            pathHeld = reshapes_ == reshapes;
            ++at;
        }
        return at;
    };
    try {
        const size_t removed = removeAll();
        settleAll();
        return removed;
    } catch (...) {
        // What was taken out stays counted, as one removal at a time would
        // have left it.
        try {
            settleAll();
        } catch (...) {
        }
        throw;
    }
}

} // namespace tarn
