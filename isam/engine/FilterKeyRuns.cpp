// Many one-key ranges of an index scanned in one pass: the values of an IN
// list (or of the sub-select it came from) are looked up in the index's
// order, each from the pages the one before left pinned. Values close
// together then cost a search onward from the last one's entry in a page
// held already instead of a descent from the root each, which with the
// default index cache of two pages per index meant a file read per level
// and value.
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/Filter.h"
#include "isam/engine/IndexFile.h"
#include "isam/engine/IndexTree.h"

#include <algorithm>

namespace tarn {

namespace {

// The first entry in [low, high) that the test reaches, high for none, by
// halving; the tests made are added to `tests`.
int32_t FirstReachedIn(const TPage& page, int32_t low, int32_t high, const TBoundTest& test, int64_t& tests)
{
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        ++tests;
        if (test.Reached(page.EntryAddress(middle)))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// The first entry from `from` on that the test reaches; EntryCount + 1 for
// none. The probes go out 1, 2, 4, ... entries until one is reached, then
// halve the stretch before it: for a key a few entries on that takes fewer
// tests than a search of the whole rest of the page, for one far on up to
// twice as many.
int32_t FirstReachedOnward(const TPage& page, int32_t from, const TBoundTest& test, int64_t& tests)
{
    int32_t low = std::max(from, 1);
    for (int32_t step = 1;; step *= 2) {
        const int32_t probe = low + step - 1;
        if (probe > page.EntryCount)
            return FirstReachedIn(page, low, page.EntryCount + 1, test, tests);
        ++tests;
        if (test.Reached(page.EntryAddress(probe)))
            return FirstReachedIn(page, low, probe, test, tests);
        low = probe + 1;
    }
}

// The walk's place in the tree: the inner pages from the root down, each
// pinned with the child it went down to, and the leaf with the entry the
// walk stands at.
class TKeyRunWalk {
public:
    TKeyRunWalk(TDataCursor& cursor, TIndexFile& file, uint8_t slot, bool& abort)
        : cursor_(cursor), file_(file), slot_(slot), abort_(abort)
    {
    }
    ~TKeyRunWalk()
    {
        Release(0);
        file_.CountKeyRunTests(tests_);
    }
    TKeyRunWalk(const TKeyRunWalk&) = delete;
    TKeyRunWalk& operator=(const TKeyRunWalk&) = delete;

    // To the first entry at or after the start; the starts come in the
    // index's order, each above the last range's entries. False where the
    // walk cannot go on: a page not read, or an index without entries.
    bool Seek(const TBoundTest& start)
    {
        if (leaf_ && entry_ <= leaf_->EntryCount && Reached(start, leaf_->EntryAddress(leaf_->EntryCount))) {
            SeekInLeaf(start);
            return true;
        }
        // The descent from the root keeps every inner page whose child
        // stays the one it went down to; a larger start can only move a
        // child to the right, so the first level that moves is found from
        // the top.
        size_t level = 0;
        for (; level < path_.size(); ++level) {
            const TPage& page = *path_[level].Page;
            const int32_t child = path_[level].Child;
            if (child < page.EntryCount && !Reached(start, page.EntryAddress(child + 1)))
                break;
        }
        if (level == path_.size() && leaf_ && onPath_) {
            SeekInLeaf(start);
            return true;
        }
        if (path_.empty()) {
            Release(0);
            // Deletes that empty an index leave it without a root page:
            // no range holds an entry.
            const int32_t root = file_.GetRootPageNumber(slot_);
            if (root == 0) {
                ended_ = true;
                return false;
            }
            return Descend(root, start);
        }
        if (level == path_.size())
            --level; // the leaf left the path: down again from its parent
        TLevel& moved = path_[level];
        moved.Child = std::max(1, FirstReachedOnward(*moved.Page, moved.Child + 1, start, tests_) - 1);
        const auto number = static_cast<int32_t>(moved.Page->GetValue(moved.Child));
        Release(level + 1);
        return Descend(number, start);
    }

    // Whether the walk has passed the index's last entry: the ranges after
    // it, higher in the order, hold none.
    bool Ended() const { return ended_; }

    // Sets the bits of the entries from the walk's place up to the end.
    bool Visit(const TBoundTest& end, TRecordsBitmap& bitmap)
    {
        for (;;) {
            if (entry_ > leaf_->EntryCount) {
                if (leaf_->NextPage == 0)
                    return EndOfLevel();
                const auto next = static_cast<int32_t>(leaf_->NextPage);
                file_.ReleasePage(leaf_);
                leaf_ = nullptr;
                if (!Get(next, leaf_))
                    return false;
                onPath_ = false;
                entry_ = 1;
                continue;
            }
            const uint8_t* entry = leaf_->EntryAddress(entry_);
            if (end.Reached(entry))
                return true;
            bitmap.SetBit(static_cast<int32_t>(leaf_->GetValue(entry_)));
            ++entry_;
        }
    }

private:
    struct TLevel {
        TPage* Page = nullptr;
        int32_t Child = 1;
    };

    // The next key of a run lies about as far on from the last one's
    // entry as that one lay from the key before: a few entries on, the
    // search goes outward from the walk's entry, else it halves the rest
    // of the leaf, whichever takes fewer tests for the distance last seen.
    void SeekInLeaf(const TBoundTest& start)
    {
        const int32_t from = entry_;
        const int64_t rest = int64_t{leaf_->EntryCount} - from + 1;
        if (int64_t{gap_} * gap_ <= rest)
            entry_ = FirstReachedOnward(*leaf_, from, start, tests_);
        else
            entry_ = FirstReachedIn(*leaf_, std::max(from, 1), leaf_->EntryCount + 1, start, tests_);
        gap_ = std::max(1, entry_ - from);
    }

    bool Reached(const TBoundTest& test, const uint8_t* entry)
    {
        ++tests_;
        return test.Reached(entry);
    }

    bool Get(int32_t number, TPage*& page)
    {
        page = nullptr;
        if (!file_.GetPage(&cursor_, slot_, number, page) || !page) {
            abort_ = true;
            return false;
        }
        return true;
    }

    // Down from the page to the leaf that holds the first entry at or after
    // the start, bounded as every descent is against a damaged child link.
    bool Descend(int32_t number, const TBoundTest& start)
    {
        for (;;) {
            if (path_.size() >= static_cast<size_t>(MaxPathDepth))
                file_.RaiseIndexError(TARN_INDEXCORRUPT, file_.GetDescriptor(slot_).Name.Get());
            TPage* page = nullptr;
            if (!Get(number, page))
                return false;
            if (page->IsLeaf()) {
                leaf_ = page;
                onPath_ = true;
                entry_ = FirstReachedIn(*page, 1, page->EntryCount + 1, start, tests_);
                return true;
            }
            const int32_t child =
                page->EntryCount == 0
                    ? 1
                    : std::max(1, FirstReachedIn(*page, 1, page->EntryCount + 1, start, tests_) - 1);
            path_.push_back({page, child});
            const int32_t from = number;
            number = static_cast<int32_t>(page->GetValue(child));
            if (number == from)
                file_.RaiseIndexError(TARN_INDEXCORRUPT, file_.GetDescriptor(slot_).Name.Get());
        }
    }

    // Releases the inner pages from the level down, and the leaf.
    void Release(size_t level)
    {
        while (path_.size() > level) {
            file_.ReleasePage(path_.back().Page);
            path_.pop_back();
        }
        if (leaf_)
            file_.ReleasePage(leaf_);
        leaf_ = nullptr;
    }

    // A link lost mid-level would hide the entries after it: only the last
    // leaf of the tree may end the level.
    bool EndOfLevel()
    {
        const uint32_t number = leaf_->PageNumber;
        const auto corrupt = [&] { file_.RaiseIndexError(TARN_INDEXCORRUPT, file_.GetDescriptor(slot_).Name.Get()); };
        const uint32_t last = EdgeLeaf(
            static_cast<uint32_t>(file_.GetRootPageNumber(slot_)), 1,
            [&](uint32_t at) -> TPage* {
                TPage* read = nullptr;
                return Get(static_cast<int32_t>(at), read) ? read : nullptr;
            },
            [&](TPage* read) { file_.ReleasePage(read); }, corrupt);
        if (abort_)
            return false;
        if (last != number)
            corrupt();
        ended_ = true;
        return true;
    }

    TDataCursor& cursor_;
    TIndexFile& file_;
    uint8_t slot_;
    bool& abort_;
    std::vector<TLevel> path_;
    TPage* leaf_ = nullptr;
    int32_t entry_ = 1;
    // Whether the leaf is the child the path's last level went down to.
    bool onPath_ = false;
    bool ended_ = false;
    int64_t tests_ = 0;
    // Entries between the last two keys' starts in one leaf.
    int32_t gap_ = 1;
};

} // namespace

void TDataCursor::ScanEqualKeysToBitmap(const TEqualKeys& keys, bool& abort, TRecordsBitmap& bitmap)
{
    for (const TKeyRange& range : keys.Others) {
        ScanKeysToBitmap(range, abort, bitmap, false);
        if (abort)
            return;
    }
    const size_t count = keys.Count();
    if (count == 0)
        return;
    // One test serves every key: only the key it points at changes. A key
    // read as an entry tells which of two keys comes first in the index's
    // order, descending and by language included.
    TKeyRange model;
    model.Slot = keys.Slot;
    model.CompareLength = keys.CompareLength;
    model.Start.Rule = TBoundRule::brAtOrAbove;
    model.End.Rule = TBoundRule::brAbove;
    TBoundTest start = BoundTest(model, model.Start);
    TBoundTest end = BoundTest(model, model.End);
    const auto before = [&](uint32_t a, uint32_t b) {
        start.Key = keys.Key(b);
        return !start.Reached(keys.Key(a));
    };
    // A sub-select's values come in their own order, which is mostly the
    // index's already: then a pass that finds each key above the last one
    // spares the sort. Keys equal in the index's order hold the same
    // entries and are walked once.
    std::vector<uint32_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = static_cast<uint32_t>(i);
    bool ascending = true;
    for (size_t i = 1; i < count && ascending; ++i)
        ascending = before(order[i - 1], order[i]);
    if (!ascending) {
        std::sort(order.begin(), order.end(), before);
        const auto same = [&before](uint32_t a, uint32_t b) { return !before(a, b); };
        order.erase(std::unique(order.begin(), order.end(), same), order.end());
    }
    TKeyRunWalk walk(*this, Table->IndexFile(), keys.Slot, abort);
    for (const uint32_t i : order) {
        start.Key = end.Key = keys.Key(i);
        if (!walk.Seek(start) || !walk.Visit(end, bitmap) || walk.Ended())
            return;
    }
}

} // namespace tarn
