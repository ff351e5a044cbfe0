// Sets of record numbers, one bit per record, with set algebra and stepping:
// cursors and filters hold their filtered record sets in them, taken from a
// process-wide pool of up to 64 bitmaps. A set of every record, and a set of
// a few records, are held without their words: a look-up by key builds and
// combines such sets on every run, and words would make each run pay for the
// whole table.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tarn {

// How a bitmap holds its members: in its words, as every record, or as the
// sorted list of their numbers.
enum class TBitmapForm : uint8_t { bfWords, bfAll, bfListed };

class TRecordsBitmap {
public:
    // Record n is bit (n - 1) mod 32, least significant first, of word
    // (n - 1) div 32. Storage is allocated in steps of 256 bytes; its bits
    // mean something only while Form is bfWords, and it covers the words
    // only from then on.
    std::vector<uint32_t> Bits;
    int32_t Capacity = 0; // allocated bytes of Bits
    int32_t RecordCount = 0;
    int32_t BitCount = 0; // RecordCount rounded up to a multiple of 32
    int32_t WordCount = 0;
    // Changes with every change of the members or the size, and differs
    // between bitmaps: a count kept beside a bitmap is still good while
    // the bitmap's Version is the one it was counted at.
    uint64_t Version = NewVersion();
    TBitmapForm Form = TBitmapForm::bfWords;
    // The members, ascending, while Form is bfListed.
    std::vector<int32_t> Listed;

    // Grows the storage to n bytes rounded up to 256, new bytes zero; never
    // shrinks; n < 1 frees it.
    void SetCapacity(int32_t n);
    // Covers records 1 to n. The members among records 1 to the old count
    // stay; records that come into range start as no members. Storage
    // grows here only in the words form; 0 frees it.
    void SetSize(int32_t n);

    // Record numbers outside 1..RecordCount are never members: setting or
    // clearing one changes nothing.
    void SetBit(int32_t n)
    {
        // The words form inline: an index scan sets a bit for every key.
        if (Form == TBitmapForm::bfWords && n >= 1 && n <= RecordCount) {
            ++Version;
            Bits[static_cast<size_t>(n - 1) / 32] |= 1u << ((n - 1) % 32);
            return;
        }
        SetBitOtherForms(n);
    }
    void ClearBit(int32_t n);
    bool IsBitSet(int32_t n) const;
    // Records first to last (clipped to 1..RecordCount) become members, or
    // stop being members, a word at a time: a transaction locks and
    // releases whole runs of records at once.
    void SetRange(int32_t first, int32_t last);
    void ClearRange(int32_t first, int32_t last);
    // The last member of the run of consecutive members that starts at
    // member n; n - 1 when n is no member.
    int32_t RunEnd(int32_t n) const;

    int32_t CountSet() const;
    // Members numbered below n: the position of record n within the set.
    int32_t CountSetBefore(int32_t n) const;
    // The counts from record 1 (CountSet, CountSetBefore) made by every
    // bitmap of the process so far: each reads all words below its end, so
    // callers keep their counts beside the bitmap and count on from them.
    static uint64_t FullCounts();
    // The empty words that FindNextSet has passed in a search for a member
    // and the words FarthestSetWithin and SameWithin have looked at, by
    // every bitmap of the process so far: a search from a low record of a
    // large set that finds nothing goes on to the set's end, so callers
    // that know where their members end look no further.
    static uint64_t WordsPassed();
    // Members numbered from `from` up to below `to` (from <= to).
    int32_t CountSetBetween(int32_t from, int32_t to) const;
    // Moves over the next n members after recordNo (before it, backwards):
    // recordNo becomes each member passed and counter rises (falls) by one
    // per member. False when the end (record 1) came first.
    bool FindNextSet(int32_t& recordNo, int32_t n, int32_t& counter) const;
    bool FindPriorSet(int32_t& recordNo, int32_t n, int32_t& counter) const;
    // The member farthest from record n among the `reach` records from n on
    // in the direction (1 forward, else backward), n itself included; 0
    // when none of them is a member.
    int32_t FarthestSetWithin(int32_t n, int32_t reach, int direction) const;
    // The member farthest from record n in the direction that a walk from n
    // reaches by steps of at most `gap` records from one member to the next,
    // none `reach` or more records from n; n when the next member lies
    // farther. A walk's transfer reads the records up to it in one call.
    int32_t FarthestAcrossGaps(int32_t n, int32_t gap, int32_t reach, int direction) const;
    // The lowest member from record `from` to record `to`; 0 when none. It
    // looks no further than `to`, where FindNextSet, finding none, would go
    // on to the end of the set.
    int32_t FirstSetWithin(int32_t from, int32_t to) const
    {
        return from > to ? 0 : FarthestSetWithin(to, to - from + 1, -1);
    }

    // Whether records first to last are members of both bitmaps or of
    // neither. The range may reach past both counts (a transaction's span
    // of appended records ends at the largest number): only the records
    // counted are looked at.
    bool SameWithin(const TRecordsBitmap& other, int32_t first, int32_t last) const;

    // Word by word over this bitmap's words; words the other bitmap lacks
    // count as empty.
    void AndWith(const TRecordsBitmap& other);
    // AndWith and then CountSet in one pass over the words.
    int32_t AndWithCounted(const TRecordsBitmap& other);
    void OrWith(const TRecordsBitmap& other);
    void Invert();
    void ClearAll();
    void SetAll();
    void CopyFrom(const TRecordsBitmap& other);

    // Puts the members into the words (Form becomes bfWords), leaving the
    // storage as SetAll or ClearAll and SetBit would have left it.
    void ToWords();

private:
    // SetBit of the forms other than words, and of numbers out of range.
    void SetBitOtherForms(int32_t n);
    // A first version no other bitmap of the process has had.
    static uint64_t NewVersion();
    // The members of word w that lie within RecordCount.
    uint32_t MemberMask(int32_t word) const;
    // Whether record n's bit is set in the words as the word-by-word
    // algebra reads another bitmap: within its words, past RecordCount too.
    bool InWords(int32_t n) const;
    // AndWith where either side holds no words; false, nothing done, where
    // the words must be combined.
    bool AndWithoutWords(const TRecordsBitmap& other);
    // The most members the list holds before they move into the words.
    int32_t ListLimit() const { return 32 + RecordCount / 2048; }
    void BecomeListed();
    std::vector<int32_t>::const_iterator ListedFrom(int32_t n) const;
};

// The pool. It locks itself; a bitmap taken from it belongs to one owner.
class TRecordsBitmapStack {
public:
    static constexpr size_t Capacity = 64;
    TRecordsBitmapStack();
    ~TRecordsBitmapStack();
    TRecordsBitmapStack(const TRecordsBitmapStack&) = delete;
    TRecordsBitmapStack& operator=(const TRecordsBitmapStack&) = delete;

    // The last pooled bitmap, cleared (its size and storage kept), or a new one.
    TRecordsBitmap* Alloc();
    // Pools the bitmap, or destroys it when the pool is full.
    void Release(TRecordsBitmap* bitmap);
    size_t Count() const;
    // Destroys every pooled bitmap (library shut-down).
    void Clear();

private:
    mutable std::mutex Lock;
    std::vector<TRecordsBitmap*> Bitmaps;
};

TRecordsBitmapStack& RecordsBitmapPool();

TRecordsBitmap* AllocRecordsBitmap();
// Gives the bitmap back to the pool and clears the pointer; null is ignored.
void ReleaseRecordsBitmap(TRecordsBitmap*& bitmap);

// Holds a pooled bitmap for one scope, also when an engine error unwinds it.
struct TRecordsBitmapReleaser {
    void operator()(TRecordsBitmap* bitmap) const { ReleaseRecordsBitmap(bitmap); }
};
using TPooledRecordsBitmap = std::unique_ptr<TRecordsBitmap, TRecordsBitmapReleaser>;

} // namespace tarn
