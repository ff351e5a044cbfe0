// Record bitmaps and their pool. Counting and stepping go a word at a time
// over empty and full words, because filtered cursors count and step through
// large record sets on every move.
#include "isam/base/RecordsBitmap.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace tarn {

namespace {

constexpr int32_t StorageStep = 256; // bytes
constexpr int32_t WordsPerStep = StorageStep / 4;
constexpr uint32_t FullWord = 0xFFFFFFFFu;

std::atomic<uint64_t> fullCounts{0};
std::atomic<uint64_t> wordsPassed{0};

// The searches of a sparse set pass long runs of empty words (a hundred
// members among a hundred thousand records lie a thousand records apart):
// eight words go in one test, as one word alone costs a compare and a
// branch of its own.
constexpr int32_t WordsPerTest = 8;

bool AnyBitIn(const uint32_t* words)
{
    uint64_t pairs[WordsPerTest / 2];
    std::memcpy(pairs, words, sizeof pairs);
    return (pairs[0] | pairs[1] | pairs[2] | pairs[3]) != 0;
}

// The first word from `word` on, before `end`, that holds a bit; `end`
// when none does.
int32_t FirstFilledWord(const uint32_t* bits, int32_t word, int32_t end)
{
    while (word + WordsPerTest <= end && !AnyBitIn(bits + word))
        word += WordsPerTest;
    while (word < end && bits[word] == 0)
        ++word;
    return word;
}

// The last word from `word` back to word 0 that holds a bit; -1 when none
// does.
int32_t LastFilledWord(const uint32_t* bits, int32_t word)
{
    while (word + 1 >= WordsPerTest && !AnyBitIn(bits + word + 1 - WordsPerTest))
        word -= WordsPerTest;
    while (word >= 0 && bits[word] == 0)
        --word;
    return word;
}

} // namespace

// The counting loops are one population count per word. The x86-64
// baseline lacks the instruction, which makes each a library call; these
// loops are also built for processors that have it, picked at load time.
#if defined(__x86_64__) && !defined(__POPCNT__) && (defined(__GNUC__) || defined(__clang__))
#define TARN_POPCOUNT_LOOP __attribute__((target_clones("popcnt", "default")))
#else
#define TARN_POPCOUNT_LOOP
#endif

uint64_t TRecordsBitmap::FullCounts() { return fullCounts.load(std::memory_order_relaxed); }
uint64_t TRecordsBitmap::WordsPassed() { return wordsPassed.load(std::memory_order_relaxed); }

// The two forms without words.

void TRecordsBitmap::BecomeListed()
{
    Form = TBitmapForm::bfListed;
    Listed.clear();
}

std::vector<int32_t>::const_iterator TRecordsBitmap::ListedFrom(int32_t n) const
{
    return std::lower_bound(Listed.begin(), Listed.end(), n);
}

void TRecordsBitmap::ToWords()
{
    if (Form == TBitmapForm::bfWords)
        return;
    SetCapacity(BitCount / 8);
    if (Form == TBitmapForm::bfAll) {
        std::fill(Bits.begin(), Bits.end(), FullWord);
    } else {
        std::fill(Bits.begin(), Bits.end(), 0u);
        for (const int32_t n : Listed)
            Bits[(n - 1) / 32] |= 1u << ((n - 1) % 32);
    }
    Form = TBitmapForm::bfWords;
    Listed.clear();
}

bool TRecordsBitmap::InWords(int32_t n) const
{
    switch (Form) {
    case TBitmapForm::bfAll: return n >= 1 && n <= BitCount;
    case TBitmapForm::bfListed: return std::binary_search(Listed.begin(), Listed.end(), n);
    default: return n >= 1 && (n - 1) / 32 < WordCount && (Bits[(n - 1) / 32] >> ((n - 1) % 32) & 1u);
    }
}

uint64_t TRecordsBitmap::NewVersion()
{
    // Each bitmap counts its changes in the low half from its own start.
    static std::atomic<uint64_t> next{0};
    return next.fetch_add(uint64_t{1} << 32, std::memory_order_relaxed);
}

void TRecordsBitmap::SetCapacity(int32_t n)
{
    if (n < 1) {
        ++Version;
        Bits.clear();
        Bits.shrink_to_fit();
        Capacity = 0;
        return;
    }
    ++Version;
    const int64_t rounded = (static_cast<int64_t>(n) + StorageStep - 1) / StorageStep * StorageStep;
    if (rounded <= Capacity)
        return;
    Bits.resize(static_cast<size_t>(rounded / 4), 0);
    Capacity = static_cast<int32_t>(rounded);
}

void TRecordsBitmap::SetSize(int32_t n)
{
    if (n == RecordCount)
        return;
    ++Version;
    const int32_t oldCount = RecordCount;
    // Records that come into range are no members: every record stops being
    // one rule, and a set that had no records starts as an empty list.
    if (Form == TBitmapForm::bfAll && n > oldCount && oldCount > 0)
        ToWords();
    else if (oldCount == 0 && n > 0)
        BecomeListed();
    RecordCount = std::max<int32_t>(n, 0);
    BitCount = static_cast<int32_t>((static_cast<int64_t>(RecordCount) + 31) / 32 * 32);
    WordCount = BitCount / 32;
    // Storage is sized when the members move into the words: a list or
    // every record needs none, and a cursor sizes its sets on every
    // statement, where a zero-filled table's worth would be paid for a
    // one-row answer. No records frees it.
    if (Form == TBitmapForm::bfWords || RecordCount == 0)
        SetCapacity(BitCount / 8);
    if (Form == TBitmapForm::bfListed) {
        while (!Listed.empty() && Listed.back() > RecordCount)
            Listed.pop_back();
        return;
    }
    if (Form == TBitmapForm::bfAll)
        return;
    // Records that come into range are not members, whatever SetAll or
    // Invert left in the storage beyond the old count.
    for (int32_t record = oldCount + 1; record <= RecordCount && record % 32 != 1; ++record)
        ClearBit(record);
    for (int32_t word = (oldCount + 31) / 32; word < WordCount; ++word)
        Bits[word] = 0;
}

void TRecordsBitmap::SetBitOtherForms(int32_t n)
{
    if (n < 1 || n > RecordCount)
        return;
    ++Version;
    if (Form == TBitmapForm::bfAll)
        return;
    if (Form == TBitmapForm::bfListed) {
        // An index gives its records in key order: most come last, the
        // others go in their place while the list is short.
        if (Listed.empty() || Listed.back() < n) {
            if (static_cast<int32_t>(Listed.size()) < ListLimit()) {
                Listed.push_back(n);
                return;
            }
        } else {
            const auto at = ListedFrom(n);
            if (*at == n)
                return;
            if (static_cast<int32_t>(Listed.size()) < ListLimit()) {
                Listed.insert(at, n);
                return;
            }
        }
        ToWords();
    }
    Bits[(n - 1) / 32] |= 1u << ((n - 1) % 32);
}

void TRecordsBitmap::ClearBit(int32_t n)
{
    if (n < 1 || n > RecordCount)
        return;
    ++Version;
    if (Form == TBitmapForm::bfListed) {
        const auto at = ListedFrom(n);
        if (at != Listed.end() && *at == n)
            Listed.erase(at);
        return;
    }
    ToWords();
    Bits[(n - 1) / 32] &= ~(1u << ((n - 1) % 32));
}

void TRecordsBitmap::SetRange(int32_t first, int32_t last)
{
    first = std::max(first, 1);
    last = std::min(last, RecordCount);
    if (first > last)
        return;
    if (Form == TBitmapForm::bfListed && static_cast<int64_t>(Listed.size()) + (last - first) < ListLimit()) {
        for (int32_t n = first; n <= last; ++n)
            SetBit(n);
        return;
    }
    ++Version;
    if (Form == TBitmapForm::bfAll)
        return;
    ToWords();
    const int32_t low = first - 1, high = last - 1;
    const uint32_t head = FullWord << (low % 32), tail = FullWord >> (31 - high % 32);
    if (low / 32 == high / 32) {
        Bits[low / 32] |= head & tail;
        return;
    }
    Bits[low / 32] |= head;
    std::fill(Bits.begin() + low / 32 + 1, Bits.begin() + high / 32, FullWord);
    Bits[high / 32] |= tail;
}

void TRecordsBitmap::ClearRange(int32_t first, int32_t last)
{
    first = std::max(first, 1);
    last = std::min(last, RecordCount);
    if (first > last)
        return;
    ++Version;
    if (Form == TBitmapForm::bfListed) {
        Listed.erase(ListedFrom(first), std::upper_bound(Listed.begin(), Listed.end(), last));
        return;
    }
    ToWords();
    const int32_t low = first - 1, high = last - 1;
    const uint32_t head = FullWord << (low % 32), tail = FullWord >> (31 - high % 32);
    if (low / 32 == high / 32) {
        Bits[low / 32] &= ~(head & tail);
        return;
    }
    Bits[low / 32] &= ~head;
    std::fill(Bits.begin() + low / 32 + 1, Bits.begin() + high / 32, 0u);
    Bits[high / 32] &= ~tail;
}

int32_t TRecordsBitmap::RunEnd(int32_t n) const
{
    if (!IsBitSet(n))
        return n - 1;
    if (Form == TBitmapForm::bfAll)
        return RecordCount;
    if (Form == TBitmapForm::bfListed) {
        auto at = ListedFrom(n);
        int32_t last = *at;
        while (++at != Listed.end() && *at == last + 1)
            ++last;
        return last;
    }
    // Bit positions from 0: the first that is no member ends the run.
    int32_t bit = n - 1;
    while (bit < RecordCount) {
        const int32_t shift = bit % 32;
        const int32_t ones = std::countr_one(MemberMask(bit / 32) >> shift);
        bit += ones;
        if (ones < 32 - shift)
            break;
    }
    return std::min(bit, RecordCount);
}

bool TRecordsBitmap::IsBitSet(int32_t n) const
{
    if (n < 1 || n > RecordCount)
        return false;
    switch (Form) {
    case TBitmapForm::bfAll: return true;
    case TBitmapForm::bfListed: return std::binary_search(Listed.begin(), Listed.end(), n);
    default: return Bits[(n - 1) / 32] >> ((n - 1) % 32) & 1u;
    }
}

uint32_t TRecordsBitmap::MemberMask(int32_t word) const
{
    const int32_t first = word * 32; // records before this word
    const int32_t inWord = std::min<int32_t>(32, RecordCount - first);
    const uint32_t range = inWord >= 32 ? FullWord : (1u << inWord) - 1;
    return Bits[word] & range;
}

TARN_POPCOUNT_LOOP int32_t TRecordsBitmap::CountSet() const
{
    if (Form == TBitmapForm::bfAll)
        return RecordCount;
    if (Form == TBitmapForm::bfListed)
        return static_cast<int32_t>(Listed.size());
    fullCounts.fetch_add(1, std::memory_order_relaxed);
    // Only the last word can hold bits past RecordCount.
    const int32_t wholeWords = RecordCount / 32;
    int32_t count = 0;
    for (int32_t word = 0; word < wholeWords; ++word)
        count += std::popcount(Bits[word]);
    if (wholeWords < WordCount)
        count += std::popcount(MemberMask(wholeWords));
    return count;
}

TARN_POPCOUNT_LOOP int32_t TRecordsBitmap::CountSetBefore(int32_t n) const
{
    if (n < 2)
        return 0;
    const int32_t last = std::min(n - 1, RecordCount); // highest record counted
    if (Form == TBitmapForm::bfAll)
        return last;
    if (Form == TBitmapForm::bfListed)
        return static_cast<int32_t>(ListedFrom(n) - Listed.begin());
    fullCounts.fetch_add(1, std::memory_order_relaxed);
    int32_t count = 0;
    const int32_t wholeWords = last / 32;
    // Words wholly below `last` lie within RecordCount.
    for (int32_t word = 0; word < wholeWords; ++word)
        count += std::popcount(Bits[word]);
    if (last % 32 != 0)
        count += std::popcount(MemberMask(wholeWords) & ((1u << (last % 32)) - 1));
    return count;
}

TARN_POPCOUNT_LOOP int32_t TRecordsBitmap::CountSetBetween(int32_t from, int32_t to) const
{
    from = std::max(from, 1);
    to = std::min(to, RecordCount + 1);
    if (from >= to)
        return 0;
    if (Form == TBitmapForm::bfAll)
        return to - from;
    if (Form == TBitmapForm::bfListed)
        return static_cast<int32_t>(ListedFrom(to) - ListedFrom(from));
    // Members in [from, to): those below `to` in the words from from's word
    // on, less those of from's word below `from`.
    const int32_t firstWord = (from - 1) / 32;
    const int32_t last = to - 1; // highest record counted
    const int32_t wholeWords = last / 32;
    int32_t count = 0;
    for (int32_t word = firstWord; word < wholeWords; ++word)
        count += std::popcount(MemberMask(word));
    if (last % 32 != 0)
        count += std::popcount(MemberMask(wholeWords) & ((1u << (last % 32)) - 1));
    const int32_t belowInFirst = (from - 1) % 32;
    if (belowInFirst != 0)
        count -= std::popcount(MemberMask(firstWord) & ((1u << belowInFirst) - 1));
    return count;
}

int32_t TRecordsBitmap::FarthestSetWithin(int32_t n, int32_t reach, int direction) const
{
    if (reach < 1)
        return 0;
    const bool forward = direction == 1;
    const int32_t low = std::max(forward ? n : n - reach + 1, 1);
    const int32_t high = std::min(forward ? n + reach - 1 : n, RecordCount);
    if (low > high)
        return 0;
    if (Form == TBitmapForm::bfAll)
        return forward ? high : low;
    if (Form == TBitmapForm::bfListed) {
        if (forward) {
            const auto after = std::upper_bound(Listed.begin(), Listed.end(), high);
            return after != Listed.begin() && *(after - 1) >= low ? *(after - 1) : 0;
        }
        const auto at = ListedFrom(low);
        return at != Listed.end() && *at <= high ? *at : 0;
    }
    // The members of word w between low and high.
    const auto membersIn = [&](int32_t word) {
        uint32_t members = MemberMask(word);
        if (word == (low - 1) / 32)
            members &= FullWord << ((low - 1) % 32);
        if (word == (high - 1) / 32)
            members &= FullWord >> (31 - (high - 1) % 32);
        return members;
    };
    const int32_t lowWord = (low - 1) / 32, highWord = (high - 1) / 32;
    const auto passed = [](int32_t words) {
        wordsPassed.fetch_add(static_cast<uint64_t>(words), std::memory_order_relaxed);
    };
    if (forward) {
        for (int32_t word = highWord; word >= lowWord; --word)
            if (const uint32_t members = membersIn(word)) {
                passed(highWord - word + 1);
                return word * 32 + 32 - std::countl_zero(members);
            }
    } else {
        for (int32_t word = lowWord; word <= highWord; ++word)
            if (const uint32_t members = membersIn(word)) {
                passed(word - lowWord + 1);
                return word * 32 + std::countr_zero(members) + 1;
            }
    }
    passed(highWord - lowWord + 1);
    return 0;
}

int32_t TRecordsBitmap::FarthestAcrossGaps(int32_t n, int32_t gap, int32_t reach, int direction) const
{
    const bool forward = direction == 1;
    // The records a step may land on: fewer than `reach` from n.
    const int32_t low = static_cast<int32_t>(std::max<int64_t>(forward ? n : int64_t{n} - reach + 1, 1));
    const int32_t high = static_cast<int32_t>(std::min<int64_t>(forward ? int64_t{n} + reach - 1 : n, RecordCount));
    if (reach < 1 || gap < 1 || low > high)
        return n;
    if (Form == TBitmapForm::bfAll)
        return forward ? high : low;
    int32_t reached = n;
    if (Form == TBitmapForm::bfListed) {
        if (forward) {
            for (auto at = std::upper_bound(Listed.begin(), Listed.end(), n);
                 at != Listed.end() && *at <= high && *at - reached <= gap; ++at)
                reached = *at;
        } else {
            for (auto at = std::lower_bound(Listed.begin(), Listed.end(), n);
                 at != Listed.begin() && *(at - 1) >= low && reached - *(at - 1) <= gap; --at)
                reached = *(at - 1);
        }
        return reached;
    }
    // A word at a time: a walk over every other record meets hundreds of
    // members in one transfer's reach. Members of one word lie at most 31
    // apart, so where the gap allowed is as wide, only a word's first member
    // can be too far: the word's last is then reached. Narrower gaps look at
    // each member in turn.
    const bool wordsWhole = gap >= 31;
    if (forward) {
        for (int32_t next = n + 1; next <= high && next - reached <= gap;) {
            const int32_t word = (next - 1) / 32;
            uint32_t members = MemberMask(word) >> ((next - 1) % 32) << ((next - 1) % 32);
            if (word == (high - 1) / 32)
                members &= FullWord >> (31 - (high - 1) % 32);
            if (wordsWhole && members != 0) {
                if (word * 32 + std::countr_zero(members) + 1 - reached > gap)
                    return reached;
                reached = word * 32 + 32 - std::countl_zero(members);
                members = 0;
            }
            for (; members != 0; members &= members - 1) {
                const int32_t member = word * 32 + std::countr_zero(members) + 1;
                if (member - reached > gap)
                    return reached;
                reached = member;
            }
            next = word * 32 + 33;
        }
        return reached;
    }
    for (int32_t prior = n - 1; prior >= low && reached - prior <= gap;) {
        const int32_t word = (prior - 1) / 32;
        const int32_t bit = (prior - 1) % 32;
        uint32_t members = MemberMask(word) & (bit == 31 ? FullWord : (2u << bit) - 1);
        if (word == (low - 1) / 32)
            members &= FullWord << ((low - 1) % 32);
        if (wordsWhole && members != 0) {
            if (reached - (word * 32 + 32 - std::countl_zero(members)) > gap)
                return reached;
            reached = word * 32 + std::countr_zero(members) + 1;
            members = 0;
        }
        while (members != 0) {
            const int highest = 31 - std::countl_zero(members);
            const int32_t member = word * 32 + highest + 1;
            if (reached - member > gap)
                return reached;
            reached = member;
            members &= ~(1u << highest);
        }
        prior = word * 32;
    }
    return reached;
}

TARN_POPCOUNT_LOOP bool TRecordsBitmap::FindNextSet(int32_t& recordNo, int32_t n, int32_t& counter) const
{
    int32_t remaining = n;
    int32_t next = std::max(recordNo, 0) + 1; // the first record to look at
    if (Form != TBitmapForm::bfWords && remaining > 0) {
        // The members from `next` on, as positions in the list or numbers.
        const bool all = Form == TBitmapForm::bfAll;
        const int64_t first = all ? next : ListedFrom(next) - Listed.begin();
        const int64_t end = all ? int64_t{RecordCount} + 1 : static_cast<int64_t>(Listed.size());
        const int64_t passed = std::clamp<int64_t>(end - first, 0, remaining);
        if (passed > 0) {
            const int64_t at = first + passed - 1;
            recordNo = all ? static_cast<int32_t>(at) : Listed[static_cast<size_t>(at)];
            counter += static_cast<int32_t>(passed);
        }
        return passed == remaining;
    }
    while (remaining > 0 && next <= RecordCount) {
        const int32_t word = (next - 1) / 32;
        const int32_t bit = (next - 1) % 32;
        const uint32_t members = MemberMask(word) >> bit << bit;
        if (members == 0) {
            // A sparse set passes runs of empty words without looking at
            // their bits.
            const int32_t following = FirstFilledWord(Bits.data(), word + 1, WordCount);
            wordsPassed.fetch_add(static_cast<uint64_t>(following - word), std::memory_order_relaxed);
            next = following * 32 + 1;
            continue;
        }
        const int popcount = std::popcount(members);
        if (popcount < remaining) {
            // The whole rest of this word is passed.
            remaining -= popcount;
            counter += popcount;
            recordNo = word * 32 + 32 - std::countl_zero(members);
            next = word * 32 + 33;
            continue;
        }
        uint32_t rest = members;
        while (true) {
            const int lowest = std::countr_zero(rest);
            recordNo = word * 32 + lowest + 1;
            ++counter;
            if (--remaining == 0)
                break;
            rest &= rest - 1;
        }
    }
    return remaining <= 0;
}

TARN_POPCOUNT_LOOP bool TRecordsBitmap::FindPriorSet(int32_t& recordNo, int32_t n, int32_t& counter) const
{
    int32_t remaining = n;
    int32_t prior = std::min(recordNo, RecordCount + 1) - 1; // the first record to look at
    if (Form != TBitmapForm::bfWords && remaining > 0) {
        // The members up to `prior`: numbers 1 to it, or list positions.
        const bool all = Form == TBitmapForm::bfAll;
        const int64_t below = all ? std::max(prior, 0)
                                  : std::upper_bound(Listed.begin(), Listed.end(), prior) - Listed.begin();
        const int64_t passed = std::min<int64_t>(below, remaining);
        if (passed > 0) {
            const int64_t at = below - passed; // 0-based
            recordNo = all ? static_cast<int32_t>(at + 1) : Listed[static_cast<size_t>(at)];
            counter -= static_cast<int32_t>(passed);
        }
        return passed == remaining;
    }
    while (remaining > 0 && prior >= 1) {
        const int32_t word = (prior - 1) / 32;
        const int32_t bit = (prior - 1) % 32;
        const uint32_t below = bit == 31 ? FullWord : (2u << bit) - 1;
        const uint32_t members = MemberMask(word) & below;
        if (members == 0) {
            // The search goes on from the top of the nearest word below
            // that holds a member; none ends it.
            prior = (LastFilledWord(Bits.data(), word - 1) + 1) * 32;
            continue;
        }
        const int popcount = std::popcount(members);
        if (popcount < remaining) {
            remaining -= popcount;
            counter -= popcount;
            recordNo = word * 32 + std::countr_zero(members) + 1;
            prior = word * 32;
            continue;
        }
        uint32_t rest = members;
        while (true) {
            const int highest = 31 - std::countl_zero(rest);
            recordNo = word * 32 + highest + 1;
            --counter;
            if (--remaining == 0)
                break;
            rest &= ~(1u << highest);
        }
    }
    return remaining <= 0;
}

bool TRecordsBitmap::SameWithin(const TRecordsBitmap& other, int32_t first, int32_t last) const
{
    // Records past both counts are members of neither: a range may reach
    // to the largest record number.
    first = std::max(first, 1);
    last = std::min(last, std::max(RecordCount, other.RecordCount));
    if (first > last)
        return true;
    if (Form == TBitmapForm::bfWords && other.Form == TBitmapForm::bfWords) {
        // A record past either's count is no member of that one.
        const auto bits = [last](const TRecordsBitmap& bitmap, int32_t word) {
            const int32_t high = std::min(last, bitmap.RecordCount);
            return word * 32 < high ? bitmap.MemberMask(word) & (FullWord >> std::max(0, 31 - (high - 1 - word * 32)))
                                    : 0u;
        };
        const int32_t lowWord = (first - 1) / 32, highWord = (last - 1) / 32;
        const uint32_t head = FullWord << ((first - 1) % 32);
        wordsPassed.fetch_add(static_cast<uint64_t>(highWord - lowWord + 1), std::memory_order_relaxed);
        for (int32_t word = lowWord; word <= highWord; ++word) {
            const uint32_t mask = word == lowWord ? head : FullWord;
            if (((bits(*this, word) ^ bits(other, word)) & mask) != 0)
                return false;
        }
        return true;
    }
    // Equal counts, and each member of one a member of the other.
    if (CountSetBetween(first, last + 1) != other.CountSetBetween(first, last + 1))
        return false;
    const TRecordsBitmap& fewer = Form == TBitmapForm::bfAll ? other : *this;
    const TRecordsBitmap& more = &fewer == this ? other : *this;
    for (int32_t n = fewer.FirstSetWithin(first, last); n != 0; n = n < last ? fewer.FirstSetWithin(n + 1, last) : 0)
        if (!more.IsBitSet(n))
            return false;
    return true;
}

void TRecordsBitmap::AndWith(const TRecordsBitmap& other)
{
    if (AndWithoutWords(other))
        return;
    ++Version;
    // The common words in a loop of their own, which the compiler widens.
    const int32_t common = std::min(WordCount, other.WordCount);
    uint32_t* bits = Bits.data();
    const uint32_t* others = other.Bits.data();
    for (int32_t word = 0; word < common; ++word)
        bits[word] &= others[word];
    std::fill(bits + common, bits + WordCount, 0u);
}

TARN_POPCOUNT_LOOP int32_t TRecordsBitmap::AndWithCounted(const TRecordsBitmap& other)
{
    if (AndWithoutWords(other))
        return CountSet();
    ++Version;
    fullCounts.fetch_add(1, std::memory_order_relaxed);
    const int32_t common = std::min(WordCount, other.WordCount);
    const int32_t wholeWords = std::min(common, RecordCount / 32);
    uint32_t* bits = Bits.data();
    const uint32_t* others = other.Bits.data();
    int32_t count = 0;
    for (int32_t word = 0; word < wholeWords; ++word) {
        bits[word] &= others[word];
        count += std::popcount(bits[word]);
    }
    for (int32_t word = wholeWords; word < common; ++word) {
        bits[word] &= others[word];
        count += std::popcount(MemberMask(word));
    }
    std::fill(bits + common, bits + WordCount, 0u);
    return count;
}

bool TRecordsBitmap::AndWithoutWords(const TRecordsBitmap& other)
{
    if (other.Form == TBitmapForm::bfWords) {
        if (Form != TBitmapForm::bfListed) {
            ToWords();
            return false;
        }
        ++Version;
        std::erase_if(Listed, [&](int32_t n) { return !other.InWords(n); });
        return true;
    }
    ++Version;
    if (other.Form == TBitmapForm::bfAll) {
        // Every record within the other's words is a member there.
        if (other.BitCount >= RecordCount)
            return true;
        if (Form == TBitmapForm::bfListed) {
            std::erase_if(Listed, [&](int32_t n) { return n > other.BitCount; });
            return true;
        }
        ToWords();
        std::fill(Bits.begin() + other.WordCount, Bits.begin() + WordCount, 0u);
        return true;
    }
    if (Form == TBitmapForm::bfListed) {
        std::erase_if(Listed, [&](int32_t n) { return !other.InWords(n); });
        return true;
    }
    // The other's list, less what this one lacks, is the answer.
    std::vector<int32_t> kept;
    kept.reserve(other.Listed.size());
    for (const int32_t n : other.Listed)
        if (n <= RecordCount && (Form == TBitmapForm::bfAll || IsBitSet(n)))
            kept.push_back(n);
    Form = TBitmapForm::bfListed;
    Listed.swap(kept);
    return true;
}

void TRecordsBitmap::OrWith(const TRecordsBitmap& other)
{
    ++Version;
    if (other.Form == TBitmapForm::bfListed) {
        if (Form == TBitmapForm::bfAll)
            return;
        for (const int32_t n : other.Listed)
            if ((n - 1) / 32 < WordCount)
                SetBit(n);
        return;
    }
    if (other.Form == TBitmapForm::bfAll && other.BitCount >= RecordCount) {
        Form = TBitmapForm::bfAll;
        Listed.clear();
        return;
    }
    ToWords();
    if (other.Form == TBitmapForm::bfAll) {
        std::fill(Bits.begin(), Bits.begin() + std::min(WordCount, other.WordCount), FullWord);
        return;
    }
    const int32_t common = std::min(WordCount, other.WordCount);
    for (int32_t word = 0; word < common; ++word)
        Bits[word] |= other.Bits[word];
}

void TRecordsBitmap::Invert()
{
    ++Version;
    if (Form == TBitmapForm::bfAll) {
        BecomeListed();
        return;
    }
    ToWords();
    for (int32_t word = 0; word < WordCount; ++word)
        Bits[word] = ~Bits[word];
}

void TRecordsBitmap::ClearAll()
{
    ++Version;
    BecomeListed();
}

void TRecordsBitmap::SetAll()
{
    ++Version;
    Form = TBitmapForm::bfAll;
    Listed.clear();
}

void TRecordsBitmap::CopyFrom(const TRecordsBitmap& other)
{
    if (&other == this)
        return;
    ++Version;
    RecordCount = other.RecordCount;
    BitCount = other.BitCount;
    WordCount = other.WordCount;
    Form = other.Form;
    Listed = other.Listed;
    if (Form == TBitmapForm::bfWords) {
        Bits = other.Bits;
        Capacity = other.Capacity;
    }
}

TRecordsBitmapStack::TRecordsBitmapStack() { Bitmaps.reserve(Capacity); }

TRecordsBitmapStack::~TRecordsBitmapStack() { Clear(); }

TRecordsBitmap* TRecordsBitmapStack::Alloc()
{
    TRecordsBitmap* bitmap = nullptr;
    {
        std::lock_guard guard(Lock);
        if (!Bitmaps.empty()) {
            bitmap = Bitmaps.back();
            Bitmaps.pop_back();
        }
    }
    if (!bitmap)
        return new TRecordsBitmap();
    // Cleared when taken, not when put back: the clearing is paid only by a
    // bitmap that is used again.
    bitmap->ClearAll();
    return bitmap;
}

void TRecordsBitmapStack::Release(TRecordsBitmap* bitmap)
{
    {
        std::lock_guard guard(Lock);
        if (Bitmaps.size() < Capacity) {
            Bitmaps.push_back(bitmap);
            return;
        }
    }
    delete bitmap;
}

size_t TRecordsBitmapStack::Count() const
{
    std::lock_guard guard(Lock);
    return Bitmaps.size();
}

void TRecordsBitmapStack::Clear()
{
    std::vector<TRecordsBitmap*> pooled;
    {
        std::lock_guard guard(Lock);
        pooled.swap(Bitmaps);
        Bitmaps.reserve(Capacity);
    }
    for (TRecordsBitmap* bitmap : pooled)
        delete bitmap;
}

TRecordsBitmapStack& RecordsBitmapPool()
{
    static TRecordsBitmapStack pool;
    return pool;
}

TRecordsBitmap* AllocRecordsBitmap() { return RecordsBitmapPool().Alloc(); }

void ReleaseRecordsBitmap(TRecordsBitmap*& bitmap)
{
    if (!bitmap)
        return;
    RecordsBitmapPool().Release(bitmap);
    bitmap = nullptr;
}

} // namespace tarn
