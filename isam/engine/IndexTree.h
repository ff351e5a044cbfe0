// The B+tree operations of one index slot: the searches inside a page, the
// descent from the root that records its path, key insertion with splits,
// key deletion with merging, redistribution and root collapse, and the
// freeing of a whole tree. Cursors run them on their current index.
#pragma once

#include "isam/base/KeyEncoding.h"
#include "isam/engine/IndexFile.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace tarn {

// An index order that byte order cannot give (keys of a table with a
// collation), built once per index by its owner.
class TKeyRule {
public:
    virtual ~TKeyRule() = default;
    virtual int Compare(const uint8_t* entryKey, const uint8_t* key) const = 0;
};

// The order of an entry's key against a search key: -1, 0 or 1. Byte order
// over the slot's key length, reversed for a descending index (every key of
// a language-0 table and of "Sys Deleted"), is compared here without a call
// through a pointer: every step of every binary search in a page runs it.
// Copies share the rule.
class TKeyCompare {
public:
    TKeyCompare() = default;
    TKeyCompare(uint16_t keyLength, bool descending) : keyLength_(keyLength), descending_(descending) {}
    explicit TKeyCompare(std::shared_ptr<const TKeyRule> rule) : rule_(std::move(rule)) {}

    int operator()(const uint8_t* entryKey, const uint8_t* key) const
    {
        if (rule_)
            return rule_->Compare(entryKey, key);
        if (!entryKey)
            return 1;
        const int order = KeyBytesOrder(entryKey, key, keyLength_);
        if (order == 0)
            return 0;
        return (order < 0) != descending_ ? -1 : 1;
    }

    // Whether keys order as their bytes (reversed when descending), with
    // no language rule between them.
    bool OrdersBytes() const { return !rule_; }
    bool Descending() const { return descending_; }

private:
    uint16_t keyLength_ = 0;
    bool descending_ = false;
    std::shared_ptr<const TKeyRule> rule_;
};

// Byte order over the slot's key length, reversed for a descending index.
inline TKeyCompare ByteKeyCompare(uint16_t keyLength, bool descending) { return {keyLength, descending}; }

// Releases a pinned page when the scope ends.
class TPagePin {
public:
    TPagePin(TIndexFile& file, TPage* page) : file_(file), page_(page) {}
    ~TPagePin() { file_.ReleasePage(page_); }
    TPagePin(const TPagePin&) = delete;
    TPagePin& operator=(const TPagePin&) = delete;

private:
    TIndexFile& file_;
    TPage* page_;
};

enum class TSlotSearch {
    ssExact,    // last entry <= key, at least 1
    ssInsert,   // last entry <= key, 0 below every entry
    ssDelete,   // last entry <= key, at least 1
    ssNearest,  // as ssDelete; on a leaf the equal entry, else the first entry > key
    ssBefore,   // as ssDelete; on a leaf the equal entry, else the last entry < key
    ssStart,    // as ssNearest
    ssEnd,      // last entry <= key, at least 1, on every page
};

// The one binary search of every page search; equal tells whether it
// stopped on an equal key. A page without entries raises 8965.
int32_t FindSlot(const TPage& page, const uint8_t* key, TSlotSearch search, const TKeyCompare& compare,
                 bool& equal);

constexpr int32_t MaxPathDepth = 64;

// The leaf at one end of an index's tree (direction > 0: the last one),
// reached from the root by the outermost child of every inner page. Only
// that leaf may end a walk along the leaf level: a zero link on any other
// leaf is a lost link hiding the entries after it. `get` reads a page
// (nullptr when the read was given up: the answer is then 0), `release`
// hands it back, `corrupt` raises for a descent that loops or goes too deep.
template <typename Get, typename Release, typename Corrupt>
uint32_t EdgeLeaf(uint32_t root, int direction, Get&& get, Release&& release, Corrupt&& corrupt)
{
    uint32_t number = root;
    for (int depth = 0; number != 0; ++depth) {
        if (depth >= MaxPathDepth)
            corrupt();
        TPage* page = get(number);
        if (!page)
            return 0;
        const bool inner = page->IsInner();
        const uint32_t child = inner ? page->GetValue(direction > 0 ? page->EntryCount : 1) : 0;
        release(page);
        if (!inner)
            return number;
        if (child == number)
            corrupt();
        number = child;
    }
    return 0;
}

// A leaf entry by page and slot, valid while the index file's generation
// is the one recorded.
struct TLeafHint {
    uint32_t Page = 0;
    int32_t Slot = 0;
    uint32_t Value = 0;
    uint64_t Generation = 0;
    // The index whose leaf it names: after a switch of index the page
    // belongs to another tree, whose entries the new index cannot decode.
    uint8_t IndexSlot = 0;
    // Names the first entry at or after a key rather than the key's own
    // entry; Slot is one past the leaf's last entry when every entry of
    // the leaf lies below the key.
    bool AtOrAfter = false;
};

// Thrown by a tree that restarts on change when a page read found that
// another process changed the table: the cursor has caught up, and the
// whole step starts again from what now stands, since the pages of the
// path it had taken may belong elsewhere by now.
struct ETreeChanged {};

class TIndexTree {
public:
    TIndexTree(TIndexFile& file, uint8_t slot, TKeyCompare compare, TFileCursor* cursor = nullptr);

    // Adds one leaf entry; the caller has ruled out duplicates. The place
    // comes without a descent when KeyExists just found it for the same key
    // or when the key lies beyond the last entry of the rightmost leaf an
    // insert left behind; the entries end up as a descent would place them.
    void InsertKey(const uint8_t* key, uint32_t recordNumber);
    // Removes the leaf entry with exactly this key; one that is not there
    // raises 8965 before any page changes.
    void DeleteKey(const uint8_t* key);
    // Removes the leaf entry equal to the key on the way down one descent
    // (a record's delete builds each key from the record and has no check
    // of its own before); false, with no page changed, when it is not there.
    bool RemoveKey(const uint8_t* key);
    // Removes the leaf entries equal to the keys, given in the tree's key
    // order: the keys one leaf holds go on one descent, with one count
    // adjustment and one re-encoding of the leaf. The number removed
    // before the first key that is not there (all of them: keys.size()).
    size_t RemoveKeys(const std::vector<const uint8_t*>& keys);
    // Inserts the keys, given in the tree's key order, each with its record
    // number: the keys that fall between two entries of one leaf go in on
    // one descent and one count adjustment.
    void InsertKeys(const std::vector<const uint8_t*>& keys, const std::vector<uint32_t>& recordNumbers);
    // Searches as an insert of the key does and remembers where it ended,
    // so that the insert that follows the check needs no descent of its own.
    bool KeyExists(const uint8_t* key);
    // Adds count entries (keys KeyLength bytes apart) that each lie beyond
    // the one before and the first beyond every entry: the rightmost leaf
    // is filled to the brim and new leaves follow it, as a bottom-up build
    // fills them, with one descent and one count adjustment per leaf rather
    // than per key. A key not beyond the last entry raises 8965 before any
    // page changes.
    // Whether the key lies beyond every entry (an empty tree included).
    bool LiesBeyondEnd(const uint8_t* key);
    void AppendBeyondEnd(const uint8_t* keys, const uint32_t* recordNumbers, int32_t count);
    // Frees the subtree below the page, children first, then the page.
    void FreeIndexPages(int32_t pageNumber);
    // Leaf entries below the key (orEqual: at or below it), from the
    // subtree counts of one descent; the index must keep counts. Without
    // orEqual, atOrAfter (when given) comes back naming the first entry at
    // or after the key, so a step from the key needs no descent of its own.
    int32_t CountKeysBelow(const uint8_t* key, bool orEqual, TLeafHint* atOrAfter = nullptr);

    // The leaf entry after (direction 1) or before (-1) the key, or at it
    // when inclusive; the first or last entry when key is null; false past
    // either end.
    // With a hint that still names the key's leaf entry (for an inclusive
    // forward step also one naming the first entry at or after the key),
    // the step starts there instead of descending from the root; the hint
    // is left naming the entry found. A seek (a key not the one the cursor
    // stands on) takes the hint's leaf only as the place to search first.
    bool Step(const uint8_t* key, int direction, bool inclusive, std::vector<uint8_t>& found,
              uint32_t& recordNumber, TLeafHint* hint = nullptr, bool seek = false);

    // What a walk does with the entries after the one it stands on: passes
    // over them (true) or stops at the first it wants.
    using TPassOver = std::function<bool(const uint8_t* entry, uint32_t recordNumber)>;
    enum class TWalkOn : uint8_t { Found, PastEnd, HintStale };
    // From the entry the hint names (a Step's hint, not AtOrAfter) to the
    // next entry in the direction that passOver does not pass over, read
    // where it stands in its leaf: the entries passed over cost neither a
    // key copy nor a search, which a Step per entry would. Found comes back
    // as Step's found entry does; HintStale leaves the walk to Step, as the
    // hint no longer names its entry.
    TWalkOn StepPast(int direction, const TPassOver& passOver, std::vector<uint8_t>& found, uint32_t& recordNumber,
                     TLeafHint& hint);

    // Whether the leaf is the tree's last (direction 1) or first (-1): the
    // one leaf whose link on that side may be 0. A walk that meets a 0 link
    // anywhere else would end short of the entries the tree counts.
    bool IsEndLeaf(uint32_t pageNumber, int direction);

    // The leaf entry at a 1-based position in key order, from the subtree
    // counts of one descent; false outside 1 to the entry count. The index
    // must keep counts.
    bool EntryAt(int32_t sequence, std::vector<uint8_t>& found, uint32_t& recordNumber);

    uint8_t Slot() const { return slot_; }

    // The descent path: PathPages[d] is the parent's page of the page at
    // depth d (0 at the root), PathSlots[d] the entry followed there. Each
    // descent fills them first; a tree is built for every cursor step, so
    // they are not cleared before.
    int32_t PathDepth = 0;
    std::array<uint32_t, MaxPathDepth + 2> PathPages;
    std::array<int32_t, MaxPathDepth + 2> PathSlots;

    // For a reading step its cursor restarts: a change seen during a page
    // read throws ETreeChanged instead of reading the page again.
    void RestartOnChange() { restartOnChange_ = true; }

private:
    // A tree page of this slot, pinned. A page that cannot be decoded, or a
    // parameter page where a tree page belongs, is damage, or in a reading
    // step a page another process was rewriting: the step then starts again.
    TPage* Get(uint32_t pageNumber);
    // As Get, for the leaf a step's hint names: from the cache when it
    // holds the page, the common case of a walk, else through Get.
    TPage* GetHinted(uint32_t pageNumber);
    // The page's neighbour on its level (or its child), which can never be
    // the page itself nor the parent it was reached from.
    TPage* GetOther(const TPage& page, uint32_t pageNumber, const TPage* parent = nullptr);
    void FreeSubtree(int32_t pageNumber, int depth, std::unordered_set<uint32_t>& freed);
    TPage* NewPage();
    // Descends to the leaf for the key, recording the path; the leaf comes
    // back pinned, nullptr when the index is empty.
    TPage* Descend(const uint8_t* key, TSlotSearch search, int32_t* sequence = nullptr);
    // As an insert's Descend, for a key after every key of the path's leaf
    // on a path whose pages all stand as it found them: from the lowest of
    // them whose key range holds the key.
    TPage* DescendAfterPath(const uint8_t* key);
    // A descent's slot for the key on a pinned page, as found; the path
    // records it at its depth (at least 1 on an inner page). The page is
    // released if the search throws.
    int32_t PathSlotFor(TPage* page, const uint8_t* key, TSlotSearch search);
    // A descent's step from a pinned inner page to the child at its path
    // slot: the page is released and recorded on the path, and the child
    // comes back pinned. A path too deep or a child already on it is a
    // damaged tree.
    TPage* StepToChild(TPage* page);
    // The counts on the path from the root to the leaf's parent change by delta.
    void AdjustPathCounts(int32_t delta);
    void Remember(TRememberedPath& memo, const TPage& leaf, const uint8_t* key);
    // The remembered leaf, pinned, with the path restored as the descent
    // that reached it left it; nullptr when the slot's tree changed since or
    // the page is no longer a leaf of it.
    TPage* Recall(const TRememberedPath& memo);
    // The rightmost leaf, pinned and its path ending past its last entry,
    // when the key lies beyond that entry; else nullptr.
    TPage* RightEndLeaf(const uint8_t* key);
    // The leaf the last KeyExists found for this very key, pinned.
    TPage* SearchedLeaf(const uint8_t* key);
    void InsertEntry(TPage* page, const uint8_t* key, uint32_t count, uint32_t value);
    // A new root over the two pages of a split root.
    void GrowRoot(TPage* left, TPage* right);
    // Starts a leaf right of the rightmost one with a single entry and hangs
    // it into the parent (a new root when the leaf was the root).
    void AddRightLeaf(TPage* leaf, const uint8_t* key, uint32_t recordNumber);
    void PropagateFirstKey(const uint8_t* key);
    void DeleteEntry(TPage* page);
    void Split(TPage* page, TPage* right);
    void Rebalance(TPage* page);
    void CollapseRoot(TPage* page);
    // Climbs to the parent of the page at the current depth and runs the
    // action there; the depth comes back also on failure.
    void WithParent(const std::function<void(TPage*)>& action);
    [[noreturn]] void RaiseCorrupt() const;
    [[noreturn]] void RaiseCorruptOrChanged() const;

    // What the last counted descent took on each page of its path: a count
    // for another key that follows it (a range's end after its start) adds
    // on a page both reach only the entries between the two slots, instead
    // of every entry before its own.
    struct TCountedPath {
        uint64_t Generation = 0;
        int32_t Depth = 0;
        std::array<uint32_t, MaxPathDepth + 2> Pages;
        std::array<int32_t, MaxPathDepth + 2> Slots;
        std::array<uint32_t, MaxPathDepth + 2> Before;
    };
    // The entries before the slot on the page at the descent's current
    // depth; shared is how deep the remembered path may still be followed.
    uint32_t CountedBefore(const TPage& page, int32_t slot, int32_t& shared);

    TIndexFile& file_;
    uint8_t slot_;
    TKeyCompare compare_;
    TFileCursor* cursor_;
    bool restartOnChange_ = false;
    bool lastEqual_ = false;
    int32_t splits_ = 0;
    // Deletes that emptied, merged or evened out a page or changed the
    // root: what a removal that leaves every page in place does not count.
    int32_t reshapes_ = 0;
    TCountedPath counted_;
    // The places in its leaf of the entries one leaf's turn of RemoveKeys
    // takes out, kept for the next leaf's turn.
    std::vector<int32_t> run_;
};

} // namespace tarn
