// B+tree insertion and deletion keep the subtree counts of the inner
// entries exact: the counts on the path are adjusted once the leaf is known,
// and every split, merge and redistribution recomputes the counts of the
// pages it touches. Pages are pinned only while held and released on every
// path out, also when an operation fails.
#include "isam/engine/IndexTree.h"

#include "isam/base/KeyEncoding.h"
#include "isam/base/ETarnEngineError.h"
#include "isam/base/EngineErrors.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarn {

namespace {

std::vector<uint8_t> KeyCopy(const TPage& page, int32_t n)
{
    const uint8_t* at = page.EntryAddress(n);
    return std::vector<uint8_t>(at, at + page.KeyLength);
}

// Moves `count` entries starting at entry `first` of `from` so that they
// begin at entry `at` of `to`, values and counts included.
void MoveEntries(TPage& from, int32_t first, int32_t count, TPage& to, int32_t at)
{
    // In one block each way (a split moves half a page), leaving the bytes
    // that moving them one by one would: the whole entries copied, the
    // room they leave zero.
    count = std::min(count, from.EntryCount - first + 1);
    if (first < 1 || count < 1) {
        from.UpdateCompression();
        to.UpdateCompression();
        return;
    }
    const size_t size = static_cast<size_t>(from.EntrySize());
    const int32_t held = to.EntryCount;
    const int32_t position = std::clamp<int32_t>(at - 1, 0, held);
    to.SetCount(static_cast<uint16_t>(held + count));
    uint8_t* into = to.EntryAddress(position + 1);
    std::memmove(into + count * size, into, (held - position) * size);
    std::memcpy(into, from.EntryAddress(first), count * size);
    const int32_t left = from.EntryCount - count;
    uint8_t* out = from.EntryAddress(first);
    std::memmove(out, out + count * size, (left - first + 1) * size);
    from.SetCount(static_cast<uint16_t>(left));
    from.UpdateCompression();
    to.UpdateCompression();
}

} // namespace

int32_t FindSlot(const TPage& page, const uint8_t* key, TSlotSearch search, const TKeyCompare& compare, bool& equal)
{
    equal = false;
    if (page.EntryCount == 0) {
        if (page.Owner)
            page.Owner->RaiseIndexError(TARN_INDEXCORRUPT);
        RaiseEngineError(TARN_INDEXCORRUPT);
    }
    const bool toLarger = page.IsLeaf() && (search == TSlotSearch::ssNearest || search == TSlotSearch::ssStart);
    const int32_t lowest = search == TSlotSearch::ssInsert ? 0 : 1;
    int32_t position = lowest;
    int32_t lo = 1, hi = page.EntryCount;
    while (hi >= lo) {
        const int32_t mid = (lo + hi) / 2;
        position = mid;
        const int r = compare(page.EntryAddress(mid), key);
        if (r == 0) {
            equal = true;
            break;
        }
        if (r < 0) {
            lo = mid + 1;
            if (toLarger && hi < lo && lo <= page.EntryCount)
                position = lo;
        } else {
            hi = mid - 1;
            if (hi < lo && hi >= lowest && !toLarger)
                position = std::max(hi, lowest);
        }
    }
    return position;
}

TIndexTree::TIndexTree(TIndexFile& file, uint8_t slot, TKeyCompare compare, TFileCursor* cursor)
    : file_(file), slot_(slot), compare_(std::move(compare)), cursor_(cursor)
{
}

void TIndexTree::RaiseCorrupt() const
{
    const std::string name = file_.GetDescriptor(slot_).Name.Get();
    file_.RaiseIndexError(TARN_INDEXCORRUPT, name);
}

void TIndexTree::RaiseCorruptOrChanged() const
{
    // A page read with no read lock held (a read outside any read section)
    // may meet another opener's writer rewriting the tree, its pages
    // already on disk and its headers not yet: a page that does not fit
    // where the step came to it is such a change when the headers or the
    // change-in-progress mark say so, and the step starts again; otherwise
    // the index is damaged.
    if (restartOnChange_ && cursor_ && cursor_->ChangedOrChanging())
        throw ETreeChanged{};
    RaiseCorrupt();
}

TPage* TIndexTree::Get(uint32_t pageNumber)
{
    TPage* page = nullptr;
    // A read that finds the table changed (by another process, or by a
    // rollback of this one) has dropped the stale pages and brought the
    // cursor in step: the page is read again from what now stands.
    for (int attempt = 0; pageNumber != 0 && attempt < 3; ++attempt) {
        bool got = false;
        try {
            got = file_.GetPage(cursor_, slot_, static_cast<int32_t>(pageNumber), page);
        } catch (const ETarnEngineError& error) {
            // Read with no lock beside a writer, the page may be one the
            // writer was rewriting: not damage when a fresh look says the
            // table changed.
            if (error.ErrorCode == TARN_INDEXCORRUPT)
                RaiseCorruptOrChanged();
            throw;
        }
        if (got)
            break;
        if (restartOnChange_)
            throw ETreeChanged{};
    }
    if (!page)
        RaiseCorrupt();
    if (page->Kind == TPageKind::pkParameter) {
        file_.ReleasePage(page);
        RaiseCorruptOrChanged();
    }
    return page;
}

TPage* TIndexTree::GetHinted(uint32_t pageNumber)
{
    TPage* page = file_.CachedPage(slot_, static_cast<int32_t>(pageNumber));
    if (!page)
        return Get(pageNumber);
    if (page->Kind == TPageKind::pkParameter) {
        file_.ReleasePage(page);
        RaiseCorruptOrChanged();
    }
    return page;
}

TPage* TIndexTree::GetOther(const TPage& page, uint32_t pageNumber, const TPage* parent)
{
    if (pageNumber == page.PageNumber || (parent && pageNumber == parent->PageNumber))
        RaiseCorruptOrChanged();
    return Get(pageNumber);
}

TPage* TIndexTree::NewPage()
{
    TPage* page = nullptr;
    if (!file_.NewPage(cursor_, slot_, page) || !page)
        RaiseCorrupt();
    return page;
}

uint32_t TIndexTree::CountedBefore(const TPage& page, int32_t slot, int32_t& shared)
{
    const bool along = PathDepth <= shared && counted_.Pages[PathDepth] == page.PageNumber &&
                       counted_.Slots[PathDepth] <= slot;
    uint32_t before = 0;
    if (along) {
        before = counted_.Before[PathDepth];
        for (int32_t n = counted_.Slots[PathDepth]; n < slot; ++n)
            before += page.GetSubtreeCount(n);
    } else {
        // From the first page apart on, the paths share nothing.
        shared = 0;
        before = page.CountBefore(slot);
    }
    counted_.Pages[PathDepth] = page.PageNumber;
    counted_.Slots[PathDepth] = slot;
    counted_.Before[PathDepth] = before;
    return before;
}

TPage* TIndexTree::Descend(const uint8_t* key, TSlotSearch search, int32_t* sequence)
{
    const int32_t root = file_.GetRootPageNumber(slot_);
    lastEqual_ = false;
    if (root == 0)
        return nullptr;
    PathDepth = 1;
    PathPages.fill(0);
    PathSlots.fill(0);
    // The counted path from before holds while the file's generation does:
    // every change of a tree and every drop of cached pages moves it on.
    // It is void until this descent has reached its leaf unchanged.
    const uint64_t generation = file_.Generation();
    int32_t shared = sequence && counted_.Generation == generation ? counted_.Depth : 0;
    if (sequence)
        counted_.Generation = 0;
    TPage* page = Get(static_cast<uint32_t>(root));
    for (;;) {
        if (page->EntryCount == 0) {
            file_.ReleasePage(page);
            RaiseCorruptOrChanged();
        }
        const int32_t slot = PathSlotFor(page, key, search);
        if (sequence) {
            if (file_.Generation() != generation)
                shared = 0;
            *sequence += static_cast<int32_t>(CountedBefore(*page, slot, shared));
        }
        if (page->IsLeaf()) {
            if (sequence && file_.Generation() == generation) {
                counted_.Generation = generation;
                counted_.Depth = PathDepth;
            }
            return page;
        }
        page = StepToChild(page);
    }
}

int32_t TIndexTree::PathSlotFor(TPage* page, const uint8_t* key, TSlotSearch search)
{
    int32_t slot = 0;
    try {
        slot = FindSlot(*page, key, search, compare_, lastEqual_);
    } catch (...) {
        file_.ReleasePage(page);
        throw;
    }
    PathSlots[PathDepth] = page->IsInner() ? std::max(slot, 1) : slot;
    return slot;
}

TPage* TIndexTree::StepToChild(TPage* page)
{
    const uint32_t child = page->GetValue(PathSlots[PathDepth]);
    const uint32_t number = page->PageNumber;
    file_.ReleasePage(page);
    if (++PathDepth > MaxPathDepth) {
        PathDepth = MaxPathDepth;
        RaiseCorruptOrChanged();
    }
    PathPages[PathDepth] = number;
    // A child that is a page already on the path is a cycle.
    for (int32_t depth = 2; depth <= PathDepth; ++depth)
        if (PathPages[depth] == child)
            RaiseCorruptOrChanged();
    return Get(child);
}

void TIndexTree::AdjustPathCounts(int32_t delta)
{
    for (int32_t depth = 1; depth < PathDepth; ++depth) {
        TPage* page = Get(PathPages[depth + 1]);
        TPagePin pin(file_, page);
        if (!page->WithoutCounts())
            page->SetSubtreeCount(PathSlots[depth],
                                  static_cast<uint32_t>(int64_t{page->GetSubtreeCount(PathSlots[depth])} + delta));
    }
}

void TIndexTree::WithParent(const std::function<void(TPage*)>& action)
{
    const uint32_t parentNumber = PathPages[PathDepth];
    if (parentNumber == 0)
        RaiseCorrupt();
    TPage* parent = Get(parentNumber);
    TPagePin pin(file_, parent);
    const int32_t saved = PathDepth;
    --PathDepth;
    try {
        action(parent);
    } catch (...) {
        PathDepth = saved;
        throw;
    }
    PathDepth = saved;
}

void TIndexTree::PropagateFirstKey(const uint8_t* key)
{
    int32_t depth = PathDepth;
    while (depth > 1 && PathSlots[depth] == 1 && PathPages[depth] != 0) {
        TPage* parent = Get(PathPages[depth]);
        TPagePin pin(file_, parent);
        --depth;
        const int32_t slot = std::max(PathSlots[depth], 1);
        parent->SetKeyAt(key, slot);
        if (slot != 1)
            break;
    }
}

void TIndexTree::Remember(TRememberedPath& memo, const TPage& leaf, const uint8_t* key)
{
    memo.Stamp = file_.StampOf(slot_);
    memo.Depth = PathDepth;
    memo.Leaf = leaf.PageNumber;
    memo.Pages.assign(PathPages.begin(), PathPages.begin() + PathDepth + 1);
    memo.Slots.assign(PathSlots.begin(), PathSlots.begin() + PathDepth + 1);
    if (key)
        memo.Key.assign(key, key + leaf.KeyLength);
    else
        memo.Key.clear();
    memo.Equal = lastEqual_;
}

TPage* TIndexTree::Recall(const TRememberedPath& memo)
{
    if (!file_.UnchangedSince(slot_, memo.Stamp) || memo.Depth < 1 || memo.Depth > MaxPathDepth ||
        memo.Pages.size() != static_cast<size_t>(memo.Depth) + 1)
        return nullptr;
    TPage* leaf = Get(memo.Leaf);
    if (!leaf->IsLeaf() || leaf->Freed || leaf->IndexSlot != slot_ || leaf->EntryCount == 0) {
        file_.ReleasePage(leaf);
        return nullptr;
    }
    PathDepth = memo.Depth;
    // The path is read only up to its depth, all of which the memo holds:
    // nothing beyond needs clearing (a recall runs several times per row
    // appended).
    std::copy(memo.Pages.begin(), memo.Pages.end(), PathPages.begin());
    std::copy(memo.Slots.begin(), memo.Slots.end(), PathSlots.begin());
    lastEqual_ = memo.Equal;
    return leaf;
}

TPage* TIndexTree::RightEndLeaf(const uint8_t* key)
{
    TPage* leaf = Recall(file_.PathsOf(slot_).RightEnd);
    if (!leaf)
        return nullptr;
    if (leaf->NextPage != 0 || compare_(leaf->EntryAddress(leaf->EntryCount), key) >= 0) {
        file_.ReleasePage(leaf);
        return nullptr;
    }
    // Where a descent for a key beyond every entry ends: past the last one.
    PathSlots[PathDepth] = leaf->EntryCount;
    lastEqual_ = false;
    return leaf;
}

TPage* TIndexTree::SearchedLeaf(const uint8_t* key)
{
    const TRememberedPath& memo = file_.PathsOf(slot_).Search;
    if (memo.Key.empty() || std::memcmp(memo.Key.data(), key, memo.Key.size()) != 0)
        return nullptr;
    return Recall(memo);
}

void TIndexTree::InsertKey(const uint8_t* key, uint32_t recordNumber)
{
    file_.CountSingleKeyInsert();
    // What is remembered holds only until the change is counted.
    TPage* leaf = nullptr;
    if (file_.GetRootPageNumber(slot_) != 0) {
        leaf = RightEndLeaf(key);
        if (!leaf)
            leaf = SearchedLeaf(key);
    }
    file_.CountTreeChange(slot_);
    if (file_.GetRootPageNumber(slot_) == 0) {
        TPage* page = NewPage();
        TPagePin pin(file_, page);
        page->SetKind(TPageKind::pkRootLeaf);
        int32_t position = 0;
        page->InsertKeyAt(key, position);
        page->SetValue(position, recordNumber);
        page->UpdateCompression();
        file_.SetRootPageNumber(slot_, page->Number());
        return;
    }
    if (!leaf)
        leaf = Descend(key, TSlotSearch::ssInsert);
    TPagePin pin(file_, leaf);
    AdjustPathCounts(1);
    const int32_t splits = splits_;
    InsertEntry(leaf, key, 0, recordNumber);
    // Unsplit, the path still leads to the leaf; the next growing key goes
    // after the one just added.
    if (splits_ == splits && leaf->NextPage == 0)
        Remember(file_.PathsOf(slot_).RightEnd, *leaf, nullptr);
}

void TIndexTree::InsertEntry(TPage* page, const uint8_t* key, uint32_t count, uint32_t value)
{
    int32_t position = PathSlots[PathDepth];
    page->InsertKeyAt(key, position);
    PathSlots[PathDepth] = position;
    page->SetValue(position, value);
    page->SetSubtreeCount(position, count);
    page->UpdateCompression();
    PropagateFirstKey(key);
    if (!page->IsOverfull())
        return;
    const bool wasRoot = page->Kind == TPageKind::pkRootInner || page->Kind == TPageKind::pkRootLeaf;
    if (wasRoot && PathDepth != 1)
        file_.RaiseIndexError(TARN_TABLEFULL);
    TPage* right = NewPage();
    TPagePin rightPin(file_, right);
    Split(page, right);
    if (wasRoot) {
        GrowRoot(page, right);
        return;
    }
    const std::vector<uint8_t> rightKey = KeyCopy(*right, 1);
    WithParent([&](TPage* parent) {
        parent->SetSubtreeCount(PathSlots[PathDepth], page->SumCounts());
        InsertEntry(parent, rightKey.data(), right->SumCounts(), right->PageNumber);
    });
}

void TIndexTree::GrowRoot(TPage* left, TPage* right)
{
    TPage* root = NewPage();
    TPagePin rootPin(file_, root);
    root->SetKind(TPageKind::pkRootInner);
    int32_t at = 0;
    root->InsertKeyAt(left->EntryAddress(1), at);
    root->SetValue(at, left->PageNumber);
    root->SetSubtreeCount(at, left->SumCounts());
    root->InsertKeyAt(right->EntryAddress(1), at);
    root->SetValue(at, right->PageNumber);
    root->SetSubtreeCount(at, right->SumCounts());
    file_.SetRootPageNumber(slot_, root->Number());
    PathSlots[PathDepth] = 2;
}

void TIndexTree::Split(TPage* page, TPage* right)
{
    ++splits_;
    const int32_t n = page->EntryCount;
    const TPageKind kind = page->IsInner() ? TPageKind::pkInner : TPageKind::pkLeaf;
    page->SetKind(kind);
    right->SetKind(kind);
    MoveEntries(*page, n - n / 2 + 1, n / 2, *right, 1);
    const uint32_t oldNext = page->NextPage;
    if (oldNext != 0) {
        TPage* next = GetOther(*page, oldNext);
        TPagePin pin(file_, next);
        next->SetPriorPage(right->PageNumber);
    }
    right->SetNextPage(oldNext);
    right->SetPriorPage(page->PageNumber);
    page->SetNextPage(right->PageNumber);
    if (page->IsCompressedLeaf()) {
        while (page->IsOverfull() && page->EntryCount > 1)
            MoveEntries(*page, page->EntryCount, 1, *right, 1);
        while (right->IsOverfull() && right->EntryCount > 1)
            MoveEntries(*right, 1, 1, *page, page->EntryCount + 1);
        if (page->IsOverfull() || right->IsOverfull())
            RaiseCorrupt();
    }
    page->FitRoom();
}

bool TIndexTree::KeyExists(const uint8_t* key)
{
    if (TPage* leaf = RightEndLeaf(key)) {
        file_.ReleasePage(leaf);
        return false;
    }
    // The insert's own search: on the way down it takes the same entries as
    // an exact search, and it stops on an equal key just the same.
    TPage* leaf = Descend(key, TSlotSearch::ssInsert);
    if (!leaf)
        return false;
    Remember(file_.PathsOf(slot_).Search, *leaf, key);
    file_.ReleasePage(leaf);
    return lastEqual_;
}

void TIndexTree::DeleteKey(const uint8_t* key)
{
    file_.CountTreeChange(slot_);
    TPage* leaf = Descend(key, TSlotSearch::ssDelete);
    if (!leaf)
        RaiseCorrupt();
    TPagePin pin(file_, leaf);
    if (compare_(leaf->EntryAddress(PathSlots[PathDepth]), key) != 0)
        RaiseCorrupt();
    AdjustPathCounts(-1);
    DeleteEntry(leaf);
}

bool TIndexTree::RemoveKey(const uint8_t* key)
{
    // The search an existence check runs: it stops on the equal key with
    // the path a delete takes, so the entry goes from where it was found.
    TPage* leaf = Descend(key, TSlotSearch::ssInsert);
    if (!leaf)
        return false;
    TPagePin pin(file_, leaf);
    if (!lastEqual_)
        return false;
    // A removal that leaves every page in place keeps the path to the
    // rightmost leaf as it was (only counts and upper keys change on it):
    // the insert at the end that follows, a deleted record's "Sys Deleted"
    // key, then needs no descent of its own.
    TRememberedPath& rightEnd = file_.PathsOf(slot_).RightEnd;
    const bool rightEndHeld = file_.UnchangedSince(slot_, rightEnd.Stamp);
    const uint64_t generation = file_.Generation();
    const int32_t reshapes = reshapes_;
    file_.CountTreeChange(slot_);
    AdjustPathCounts(-1);
    DeleteEntry(leaf);
    if (rightEndHeld && reshapes_ == reshapes && file_.Generation() == generation + 1)
        rightEnd.Stamp = file_.StampOf(slot_);
    return true;
}

bool TIndexTree::LiesBeyondEnd(const uint8_t* key)
{
    if (file_.GetRootPageNumber(slot_) == 0)
        return true;
    if (TPage* leaf = RightEndLeaf(key)) {
        file_.ReleasePage(leaf);
        return true;
    }
    TPage* leaf = Descend(key, TSlotSearch::ssInsert);
    if (!leaf)
        return true;
    const bool beyond = leaf->NextPage == 0 && compare_(leaf->EntryAddress(leaf->EntryCount), key) < 0;
    if (beyond)
        Remember(file_.PathsOf(slot_).RightEnd, *leaf, nullptr);
    file_.ReleasePage(leaf);
    return beyond;
}

void TIndexTree::AppendBeyondEnd(const uint8_t* keys, const uint32_t* recordNumbers, int32_t count)
{
    if (count <= 0)
        return;
    const size_t keyLength = file_.Header().Descriptors[slot_].KeyLength;
    int32_t at = 0;
    if (file_.GetRootPageNumber(slot_) == 0) {
        InsertKey(keys, recordNumbers[0]);
        at = 1;
    }
    while (at < count) {
        TPage* leaf = Descend(keys + at * keyLength, TSlotSearch::ssInsert);
        if (!leaf)
            RaiseCorrupt();
        TPagePin pin(file_, leaf);
        if (leaf->NextPage != 0 ||
            compare_(leaf->EntryAddress(leaf->EntryCount), keys + at * keyLength) >= 0)
            RaiseCorrupt();
        file_.CountTreeChange(slot_);
        const int32_t added = leaf->AppendEntries(keys + at * keyLength, recordNumbers + at, count - at);
        if (added > 0)
            AdjustPathCounts(added);
        at += added;
        if (at == count) {
            // The path still leads to the rightmost leaf, for the inserts
            // that may follow.
            Remember(file_.PathsOf(slot_).RightEnd, *leaf, nullptr);
            break;
        }
        AddRightLeaf(leaf, keys + at * keyLength, recordNumbers[at]);
        ++at;
    }
}

void TIndexTree::AddRightLeaf(TPage* leaf, const uint8_t* key, uint32_t recordNumber)
{
    const bool wasRoot = leaf->Kind == TPageKind::pkRootLeaf;
    if (wasRoot && PathDepth != 1)
        file_.RaiseIndexError(TARN_TABLEFULL);
    TPage* right = NewPage();
    TPagePin rightPin(file_, right);
    ++splits_;
    leaf->SetKind(TPageKind::pkLeaf);
    right->SetKind(TPageKind::pkLeaf);
    int32_t position = 0;
    right->InsertKeyAt(key, position);
    right->SetValue(position, recordNumber);
    right->UpdateCompression();
    right->SetNextPage(0);
    right->SetPriorPage(leaf->PageNumber);
    leaf->SetNextPage(right->PageNumber);
    if (wasRoot) {
        GrowRoot(leaf, right);
        return;
    }
    // As after a split: the path's counts take the new entry, then the
    // parent's entry of the full leaf is set back to what that leaf holds.
    AdjustPathCounts(1);
    const std::vector<uint8_t> rightKey = KeyCopy(*right, 1);
    WithParent([&](TPage* parent) {
        parent->SetSubtreeCount(PathSlots[PathDepth], leaf->SumCounts());
        InsertEntry(parent, rightKey.data(), right->SumCounts(), right->PageNumber);
    });
}

void TIndexTree::DeleteEntry(TPage* page)
{
    int32_t position = PathSlots[PathDepth];
    page->RemoveEntryAt(position);
    PathSlots[PathDepth] = position;
    page->UpdateCompression();
    // Only a page's new first entry changes the keys above it.
    if (page->EntryCount > 0 && position == 1 && PathDepth > 1) {
        const std::vector<uint8_t> key = KeyCopy(*page, position);
        PropagateFirstKey(key.data());
    }
    const bool hasParent = PathPages[PathDepth] != 0;
    if (page->IsCompressedLeaf()) {
        if (page->EntryCount > 0)
            return;
        ++reshapes_;
        if (!hasParent) {
            CollapseRoot(page);
            return;
        }
        if (page->PriorPage != 0) {
            TPage* prior = GetOther(*page, page->PriorPage);
            TPagePin pin(file_, prior);
            prior->SetNextPage(page->NextPage);
        }
        if (page->NextPage != 0) {
            TPage* next = GetOther(*page, page->NextPage);
            TPagePin pin(file_, next);
            next->SetPriorPage(page->PriorPage);
        }
        page->SetPriorPage(0);
        page->SetNextPage(0);
        file_.FreePage(page);
        WithParent([&](TPage* parent) { DeleteEntry(parent); });
        return;
    }
    if (page->EntryCount >= page->GetCapacity() / 2)
        return;
    ++reshapes_;
    if (!hasParent)
        CollapseRoot(page);
    else
        Rebalance(page);
}

void TIndexTree::CollapseRoot(TPage* page)
{
    if (page->IsLeaf()) {
        if (page->EntryCount != 0)
            return;
        page->SetPriorPage(0);
        page->SetNextPage(0);
        file_.FreePage(page);
        file_.SetRootPageNumber(slot_, 0);
        return;
    }
    if (page->EntryCount != 1)
        return;
    TPage* child = GetOther(*page, page->GetValue(1));
    TPagePin pin(file_, child);
    child->SetKind(child->IsLeaf() ? TPageKind::pkRootLeaf : TPageKind::pkRootInner);
    child->SetPriorPage(0);
    child->SetNextPage(0);
    file_.SetRootPageNumber(slot_, child->Number());
    page->SetPriorPage(0);
    page->SetNextPage(0);
    file_.FreePage(page);
}

void TIndexTree::Rebalance(TPage* page)
{
    WithParent([&](TPage* parent) {
        const int32_t s = PathSlots[PathDepth];
        const int32_t capacity = page->GetCapacity();
        if (s == parent->EntryCount || s != 1) {
            if (s < 2)
                RaiseCorrupt();
            TPage* left = GetOther(*page, page->PriorPage, parent);
            TPagePin pin(file_, left);
            if (page->EntryCount + left->EntryCount < capacity) {
                MoveEntries(*page, 1, page->EntryCount, *left, left->EntryCount + 1);
                left->SetNextPage(page->NextPage);
                if (page->NextPage != 0) {
                    TPage* next = GetOther(*page, page->NextPage);
                    TPagePin nextPin(file_, next);
                    next->SetPriorPage(left->PageNumber);
                }
                page->SetPriorPage(0);
                page->SetNextPage(0);
                file_.FreePage(page);
                parent->SetSubtreeCount(s - 1, left->SumCounts());
                DeleteEntry(parent);
                return;
            }
            const int32_t total = page->EntryCount + left->EntryCount;
            const int32_t keepLeft = total - total / 2;
            MoveEntries(*left, keepLeft + 1, left->EntryCount - keepLeft, *page, 1);
            parent->SetKeyAt(page->EntryAddress(1), s);
            parent->SetSubtreeCount(s, page->SumCounts());
            parent->SetSubtreeCount(s - 1, left->SumCounts());
            return;
        }
        TPage* right = GetOther(*page, page->NextPage, parent);
        TPagePin pin(file_, right);
        if (page->EntryCount + right->EntryCount < capacity) {
            MoveEntries(*page, 1, page->EntryCount, *right, 1);
            right->SetPriorPage(page->PriorPage);
            if (page->PriorPage != 0) {
                TPage* prior = GetOther(*page, page->PriorPage);
                TPagePin priorPin(file_, prior);
                prior->SetNextPage(right->PageNumber);
            }
            page->SetPriorPage(0);
            page->SetNextPage(0);
            file_.FreePage(page);
            parent->SetKeyAt(right->EntryAddress(1), s + 1);
            parent->SetSubtreeCount(s + 1, right->SumCounts());
            DeleteEntry(parent);
            return;
        }
        const int32_t total = page->EntryCount + right->EntryCount;
        MoveEntries(*right, 1, total / 2 - page->EntryCount, *page, page->EntryCount + 1);
        parent->SetSubtreeCount(s, page->SumCounts());
        parent->SetKeyAt(right->EntryAddress(1), s + 1);
        parent->SetSubtreeCount(s + 1, right->SumCounts());
    });
}

void TIndexTree::FreeIndexPages(int32_t pageNumber)
{
    file_.CountTreeChange(slot_);
    std::unordered_set<uint32_t> freed;
    FreeSubtree(pageNumber, 1, freed);
}

void TIndexTree::FreeSubtree(int32_t pageNumber, int depth, std::unordered_set<uint32_t>& freed)
{
    // A page reached twice (a cycle, or two parents) would go onto the free
    // list twice and later be handed out twice.
    const auto number = static_cast<uint32_t>(pageNumber);
    if (depth > MaxPathDepth || !freed.insert(number).second)
        RaiseCorrupt();
    TPage* page = Get(number);
    TPagePin pin(file_, page);
    if (page->IsInner())
        for (int32_t n = 1; n <= page->EntryCount; ++n)
            FreeSubtree(static_cast<int32_t>(page->GetValue(n)), depth + 1, freed);
    page->SetPriorPage(0);
    page->SetNextPage(0);
    file_.FreePage(page);
}

int32_t TIndexTree::CountKeysBelow(const uint8_t* key, bool orEqual, TLeafHint* atOrAfter)
{
    if (atOrAfter)
        atOrAfter->Page = 0;
    int32_t sequence = 0;
    TPage* leaf = Descend(key, orEqual ? TSlotSearch::ssEnd : TSlotSearch::ssStart, &sequence);
    if (!leaf)
        return 0;
    TPagePin pin(file_, leaf);
    const int32_t slot = PathSlots[PathDepth];
    const int r = compare_(leaf->EntryAddress(slot), key);
    if (atOrAfter && !orEqual) {
        // The search stops on the first entry at or after the key, or on the
        // leaf's last entry when all of them lie below it.
        const int32_t first = r < 0 ? slot + 1 : slot;
        *atOrAfter = {leaf->PageNumber, first, leaf->GetValue(first), file_.Generation(), slot_, true};
    }
    // The descent counted the entries before the slot; the slot's own
    // entry counts when it lies below (or at) the key.
    return sequence + ((r < 0 || (orEqual && r == 0)) ? 1 : 0);
}

bool TIndexTree::Step(const uint8_t* key, int direction, bool inclusive, std::vector<uint8_t>& found,
                      uint32_t& recordNumber, TLeafHint* hint, bool seek)
{
    const int32_t root = file_.GetRootPageNumber(slot_);
    if (root == 0)
        return false;
    TPage* page = nullptr;
    int32_t slot = 0;
    bool searchLeaf = false;
    if (seek) {
        // Look-ups in key order mostly land on the leaf the one before
        // ended on: with entries on both sides of the key there, the answer
        // lies in that leaf, whatever the direction, and no descent is
        // needed.
        if (key && hint && hint->Page != 0 && hint->IndexSlot == slot_ && hint->Generation == file_.Generation()) {
            page = GetHinted(hint->Page);
            if (page->IsLeaf() && !page->Freed && page->IndexSlot == slot_ && page->EntryCount > 1 &&
                compare_(page->EntryAddress(1), key) < 0 && compare_(page->EntryAddress(page->EntryCount), key) > 0) {
                searchLeaf = true;
            } else {
                file_.ReleasePage(page);
                page = nullptr;
            }
        }
    } else if (key && hint && !inclusive && !hint->AtOrAfter && hint->Page != 0 && hint->IndexSlot == slot_ &&
        hint->Generation == file_.Generation()) {
        // The entry the cursor stands on, read again from its leaf: the
        // page most recently used, so no descent and no disk read.
        page = GetHinted(hint->Page);
        slot = hint->Slot;
        if (page->IsLeaf() && !page->Freed && page->IndexSlot == slot_ && slot >= 1 && slot <= page->EntryCount &&
            page->GetValue(slot) == hint->Value && compare_(page->EntryAddress(slot), key) == 0) {
            slot += direction > 0 ? 1 : -1;
        } else {
            file_.ReleasePage(page);
            page = nullptr;
        }
    } else if (key && hint && inclusive && direction > 0 && hint->AtOrAfter && hint->Page != 0 &&
               hint->IndexSlot == slot_ && hint->Generation == file_.Generation()) {
        // The first entry at or after the key, where a count's descent for
        // the same key ended: the entries beside it in the leaf must still
        // lie on either side of the key.
        page = Get(hint->Page);
        slot = hint->Slot;
        const bool holds =
            page->IsLeaf() && !page->Freed && page->IndexSlot == slot_ && page->EntryCount > 0 && slot >= 1 &&
            slot <= page->EntryCount + 1 &&
            (slot > page->EntryCount ||
             (page->GetValue(slot) == hint->Value && compare_(page->EntryAddress(slot), key) >= 0)) &&
            (slot == 1 || compare_(page->EntryAddress(slot - 1), key) < 0);
        if (!holds) {
            file_.ReleasePage(page);
            page = nullptr;
        }
    }
    if (searchLeaf) {
        bool equal = false;
        try {
            slot = FindSlot(*page, key, direction > 0 ? TSlotSearch::ssEnd : TSlotSearch::ssStart, compare_, equal);
        } catch (...) {
            file_.ReleasePage(page);
            throw;
        }
        const int r = compare_(page->EntryAddress(slot), key);
        if (direction > 0 ? (inclusive ? r < 0 : r <= 0) : (inclusive ? r > 0 : r >= 0))
            slot += direction > 0 ? 1 : -1;
    } else if (page) {
        // Stepping from the hint.
    } else if (!key) {
        page = Get(static_cast<uint32_t>(root));
        for (int depth = 1; page->IsInner(); ++depth) {
            const uint32_t child = page->GetValue(direction > 0 ? 1 : page->EntryCount);
            const uint32_t number = page->PageNumber;
            file_.ReleasePage(page);
            if (depth >= MaxPathDepth || child == number)
                RaiseCorruptOrChanged();
            page = Get(child);
        }
        slot = direction > 0 ? 1 : page->EntryCount;
    } else {
        page = Descend(key, direction > 0 ? TSlotSearch::ssEnd : TSlotSearch::ssStart);
        slot = PathSlots[PathDepth];
        const int r = compare_(page->EntryAddress(slot), key);
        // The slot holds the entry itself, or already the one beyond it.
        if (direction > 0 ? (inclusive ? r < 0 : r <= 0) : (inclusive ? r > 0 : r >= 0))
            slot += direction > 0 ? 1 : -1;
    }
    if (slot < 1 || slot > page->EntryCount) {
        const uint32_t neighbour = direction > 0 ? page->NextPage : page->PriorPage;
        file_.ReleasePage(page);
        if (neighbour == 0) {
            if (!IsEndLeaf(page->PageNumber, direction))
                RaiseCorruptOrChanged();
            if (hint)
                hint->Page = 0;
            return false;
        }
        if (neighbour == page->PageNumber)
            RaiseCorruptOrChanged();
        page = Get(neighbour);
        slot = direction > 0 ? 1 : page->EntryCount;
    }
    TPagePin pin(file_, page);
    if (slot < 1 || slot > page->EntryCount || !page->IsLeaf())
        RaiseCorruptOrChanged();
    // Keys are unique within an index, so every step goes strictly beyond
    // the key it started from: an entry that does not is damage (a leaf
    // chain that loops, entries out of order) and a walk would never end.
    if (key) {
        const int r = compare_(page->EntryAddress(slot), key) * direction;
        if (inclusive ? r < 0 : r <= 0)
            RaiseCorruptOrChanged();
    }
    // Into the caller's buffer as it stands: a walk steps with one buffer.
    // One already large enough keeps its size and the bytes past the key,
    // so a cursor's full-size key buffer is not cut and refilled per step.
    const uint8_t* entry = page->EntryAddress(slot);
    if (found.size() >= page->KeyLength)
        std::memcpy(found.data(), entry, page->KeyLength);
    else
        found.assign(entry, entry + page->KeyLength);
    recordNumber = page->GetValue(slot);
    if (hint)
        *hint = {static_cast<uint32_t>(page->Number()), slot, recordNumber, file_.Generation(), slot_};
    return true;
}

TIndexTree::TWalkOn TIndexTree::StepPast(int direction, const TPassOver& passOver, std::vector<uint8_t>& found,
                                         uint32_t& recordNumber, TLeafHint& hint)
{
    if (hint.Page == 0 || hint.AtOrAfter || hint.IndexSlot != slot_ || hint.Generation != file_.Generation())
        return TWalkOn::HintStale;
    // The leaf walked, pinned until the walk leaves it.
    struct TLeaf {
        TIndexFile& File;
        TPage* Page;
        ~TLeaf() { File.ReleasePage(Page); }
    } leaf{file_, GetHinted(hint.Page)};
    TPage* page = leaf.Page;
    int32_t slot = hint.Slot;
    if (!page->IsLeaf() || page->Freed || page->IndexSlot != slot_ || slot < 1 || slot > page->EntryCount ||
        page->GetValue(slot) != hint.Value)
        return TWalkOn::HintStale;
    // Each entry must lie strictly beyond the one before in the direction:
    // a leaf out of order or a chain that loops back is damage, as it is to
    // Step. A leaf's last entry outlives its page for the check.
    const uint8_t* previous = page->EntryAddress(slot);
    std::vector<uint8_t> lastOfLeaf;
    for (;;) {
        slot += direction > 0 ? 1 : -1;
        if (slot < 1 || slot > page->EntryCount) {
            const uint32_t neighbour = direction > 0 ? page->NextPage : page->PriorPage;
            const uint32_t number = page->PageNumber;
            if (neighbour == 0) {
                if (!IsEndLeaf(number, direction))
                    RaiseCorruptOrChanged();
                hint.Page = 0;
                return TWalkOn::PastEnd;
            }
            if (neighbour == number)
                RaiseCorruptOrChanged();
            lastOfLeaf.assign(previous, previous + page->KeyLength);
            previous = lastOfLeaf.data();
            file_.ReleasePage(page);
            leaf.Page = nullptr;
            leaf.Page = page = Get(neighbour);
            if (!page->IsLeaf() || page->EntryCount < 1)
                RaiseCorruptOrChanged();
            slot = direction > 0 ? 1 : page->EntryCount;
        }
        const uint8_t* entry = page->EntryAddress(slot);
        if (compare_(entry, previous) * direction <= 0)
            RaiseCorruptOrChanged();
        previous = entry;
        const uint32_t value = page->GetValue(slot);
        if (passOver(entry, value))
            continue;
        if (found.size() >= page->KeyLength)
            std::memcpy(found.data(), entry, page->KeyLength);
        else
            found.assign(entry, entry + page->KeyLength);
        recordNumber = value;
        hint = {static_cast<uint32_t>(page->Number()), slot, value, file_.Generation(), slot_};
        return TWalkOn::Found;
    }
}

bool TIndexTree::IsEndLeaf(uint32_t pageNumber, int direction)
{
    const uint32_t edge = EdgeLeaf(
        static_cast<uint32_t>(file_.GetRootPageNumber(slot_)), direction,
        [&](uint32_t number) { return Get(number); }, [&](TPage* page) { file_.ReleasePage(page); },
        [&] { RaiseCorruptOrChanged(); });
    return edge != 0 && edge == pageNumber;
}

bool TIndexTree::EntryAt(int32_t sequence, std::vector<uint8_t>& found, uint32_t& recordNumber)
{
    const int32_t root = file_.GetRootPageNumber(slot_);
    if (root == 0 || sequence < 1)
        return false;
    TPage* page = Get(static_cast<uint32_t>(root));
    for (int depth = 0; page->IsInner(); ++depth) {
        int32_t n = 1;
        for (; n <= page->EntryCount; ++n) {
            const auto count = static_cast<int32_t>(page->GetSubtreeCount(n));
            if (sequence <= count)
                break;
            sequence -= count;
        }
        if (n > page->EntryCount || depth >= MaxPathDepth) {
            file_.ReleasePage(page);
            return false;
        }
        const uint32_t child = page->GetValue(n);
        file_.ReleasePage(page);
        page = Get(child);
    }
    TPagePin pin(file_, page);
    if (sequence > page->EntryCount)
        return false;
    found = KeyCopy(*page, sequence);
    recordNumber = page->GetValue(sequence);
    return true;
}

} // namespace tarn
