// Record bitmaps: the stated edge cases, and a random walk of operations
// checked against std::set, with the pool handing bitmaps back and forth.
#include "isam/base/RecordsBitmap.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <vector>

using namespace tarn;

namespace {

// Checks bitmaps of record numbers, counted from 1, against plain sets, against record-by-record
// loops and against bitmaps of the same members held in another form. A bitmap can hold its
// members as a list, as every record, or as 32-bit words; ToWords moves it into words, and answers
// must not depend on the form. SetSize comes before members are added, since numbers outside the
// records are ignored. The random tests use fixed seeds, so a failing sequence can be repeated.
// Pooled bitmaps keep their size and storage but must come back without members.
std::set<int32_t> Members(const TRecordsBitmap& bitmap)
{
    std::set<int32_t> members;
    for (int32_t n = 1; n <= bitmap.RecordCount; ++n)
        if (bitmap.IsBitSet(n))
            members.insert(n);
    return members;
}

// The size is set first because a member above the record count would be dropped.
TRecordsBitmap Sized(int32_t records, std::initializer_list<int32_t> members)
{
    TRecordsBitmap bitmap;
    bitmap.SetSize(records);
    for (int32_t n : members)
        bitmap.SetBit(n);
    return bitmap;
}

} // namespace

TEST(TarnBaseLocaleRecordsBitmap, SizesAndCountsStayWithinTheRecords)
{
    TRecordsBitmap bitmap;
    bitmap.SetSize(33);
    // 33 records need a second 32-bit word, so 64 bits stand behind 33 records. The 31 spare bits
    // must stay out of counts and lookups.
    EXPECT_EQ(bitmap.WordCount, 2);
    EXPECT_EQ(bitmap.BitCount, 64);
    EXPECT_EQ(bitmap.Capacity, 0); // an empty list: no words yet
    bitmap.ToWords();
    // Capacity is in bytes and grows in steps of 256: two words are 8 bytes, rounded up to 256.
    EXPECT_EQ(bitmap.Capacity, 256);
    bitmap.SetAll();
    EXPECT_EQ(bitmap.CountSet(), 33);
    EXPECT_FALSE(bitmap.IsBitSet(0));
    EXPECT_FALSE(bitmap.IsBitSet(34));
    bitmap.Invert();
    EXPECT_EQ(bitmap.CountSet(), 0);

    bitmap.SetSize(3000); // grows; the bits already there stay
    EXPECT_EQ(bitmap.Capacity, 256); // a list: its words wait
    bitmap.SetBit(3000);
    bitmap.SetBit(3001); // outside: no member, no write
    bitmap.SetBit(0);
    EXPECT_EQ(Members(bitmap), (std::set<int32_t>{3000}));
    bitmap.ToWords();
    // 3000 records take 94 words, or 376 bytes, which round up to 512.
    EXPECT_EQ(bitmap.Capacity, 512);
    EXPECT_EQ(Members(bitmap), (std::set<int32_t>{3000}));
    bitmap.SetCapacity(100); // never shrinks
    EXPECT_EQ(bitmap.Capacity, 512);
    // Zero is the exception to never shrinking: it gives the words back.
    bitmap.SetCapacity(0);
    EXPECT_EQ(bitmap.Capacity, 0);
    EXPECT_TRUE(bitmap.Bits.empty());
}

// Sizing allocates words only for the words form: a list or every record
// sized to a large table holds none, and members come out the same once
// they move into words, whatever storage the bitmap had before.
TEST(TarnBaseLocaleRecordsBitmap, SizingWithoutWordsKeepsTheMembers)
{
    struct TCase {
        const char* Name;
        int32_t StorageBefore; // bytes left from an earlier use
        bool All;              // every record, else a few listed
    };
    for (const TCase& c : {TCase{"list, no storage", 0, false}, TCase{"all, no storage", 0, true},
                           TCase{"list, old words", 4096, false}, TCase{"all, old words", 4096, true}}) {
        SCOPED_TRACE(c.Name);
        TRecordsBitmap bitmap;
        if (c.StorageBefore > 0) {
            // Eight records fit a byte, so 4096 bytes stand for 32768 records.
            bitmap.SetSize(c.StorageBefore * 8);
            bitmap.ToWords();
            bitmap.SetAll(); // old words left full behind the form
            bitmap.SetSize(0);
        }
        bitmap.SetSize(1000000);
        // Sizing for a million records reserves no words, even after an earlier use that had them.
        EXPECT_EQ(bitmap.Capacity, 0);
        if (c.All)
            bitmap.SetAll();
        else
            for (int32_t n : {7, 999999, 1000000})
                bitmap.SetBit(n);
        bitmap.SetSize(1000040); // records that come into range are no members
        // A list can grow as it is, but a full bitmap that gains 40 non-members no longer holds
        // every record and must move into words. 1000040 records take 31252 words, or 125008
        // bytes, rounded up to 489 steps of 256, which is 125184.
        EXPECT_EQ(bitmap.Capacity, c.All ? 125184 : 0);
        const int32_t count = bitmap.CountSet();
        EXPECT_EQ(count, c.All ? 1000000 : 3);
        bitmap.ToWords();
        EXPECT_EQ(bitmap.CountSet(), count);
        EXPECT_FALSE(bitmap.IsBitSet(1000001));
        EXPECT_EQ(bitmap.IsBitSet(999999), true);
        // Record 8 is in the full set but not in the list, which has its neighbour 7.
        EXPECT_EQ(bitmap.IsBitSet(8), c.All);
        TRecordsBitmap copy;
        copy.CopyFrom(bitmap);
        // Growing the copy brings another 60 records into range; bits left past the old end would
        // show up in the count.
        copy.SetSize(1000100);
        EXPECT_EQ(copy.CountSet(), count);
    }
}

TEST(TarnBaseLocaleRecordsBitmap, CountingAndSteppingOverAFewMembers)
{
    const TRecordsBitmap bitmap = Sized(40, {2, 5, 9});
    // The given record itself is not counted: before 9 stand 2 and 5. A record past the end counts
    // the whole set.
    EXPECT_EQ(bitmap.CountSetBefore(1), 0);
    EXPECT_EQ(bitmap.CountSetBefore(9), 2);
    EXPECT_EQ(bitmap.CountSetBefore(100), 3);

    // Counter is added to, not reset: two steps from 0 pass 2 and 5, taking it from 10 to 12.
    int32_t record = 0, counter = 10;
    EXPECT_TRUE(bitmap.FindNextSet(record, 2, counter));
    EXPECT_EQ(record, 5);
    EXPECT_EQ(counter, 12);
    record = 0;
    counter = 0;
    // With fewer members than wanted the search reports false, yet record stays on the last member
    // reached and counter tells how many were passed.
    EXPECT_FALSE(bitmap.FindNextSet(record, 4, counter));
    EXPECT_EQ(record, 9);
    EXPECT_EQ(counter, 3);

    record = 9;
    counter = 0;
    // Going back, counter counts down: 5 and 2 make -2. With nothing before 2, the next search
    // leaves record where it was.
    EXPECT_TRUE(bitmap.FindPriorSet(record, 2, counter));
    EXPECT_EQ(record, 2);
    EXPECT_EQ(counter, -2);
    EXPECT_FALSE(bitmap.FindPriorSet(record, 1, counter));
    EXPECT_EQ(record, 2);
}

// Searches over a few members far apart pass whole runs of empty words at
// once, forwards and backwards: members at the edges of such runs, in the
// first and last words, alone, and none at all, from every record, and bits
// past the records (left by SetAll and Invert) that are no members.
TEST(TarnBaseLocaleRecordsBitmap, SearchesOverSparseMembersFindTheNearestFromEveryRecord)
{
    struct TCase {
        const char* Name;
        int32_t Records;
        std::vector<int32_t> Members;
        bool BitsPastTheEnd;
    };
    // A run of eight words covers 256 records, so 256 ends the first run and 257 begins the
    // second. 100005 records leave five in the last word, and 200 records fill fewer than eight
    // words.
    const std::vector<TCase> cases = {
        {"none", 3000, {}, false},
        {"one in the middle", 3000, {1500}, false},
        {"first and last records", 3001, {1, 3001}, false},
        {"edges of eight-word runs", 4096, {256, 257, 512, 513, 2048, 4096}, false},
        {"one word apart at run edges", 2100, {224, 288, 1025, 1057}, false},
        {"far apart, short last word", 100005, {7, 31000, 31001, 99999}, false},
        {"bits past the records", 1000, {33, 700}, true},
        {"fewer words than a run", 200, {64, 65, 199}, false},
    };
    for (const TCase& c : cases) {
        TRecordsBitmap bitmap;
        bitmap.SetSize(c.Records);
        // 1000 records take 32 words, which leaves 24 bits past the end. A search from 700 must
        // report nothing instead of stopping at 1001.
        if (c.BitsPastTheEnd) {
            // SetAll leaves the last word's bits past the records set, and
            // clearing the records keeps them.
            bitmap.SetAll();
            bitmap.ClearRange(1, c.Records);
        }
        for (int32_t n : c.Members)
            bitmap.SetBit(n);
        // The word form is forced so that searches run over words, however few the members are.
        bitmap.ToWords();
        const std::set<int32_t> expected(c.Members.begin(), c.Members.end());
        // Starting points include 0 and one past the last record, the places from which a walk
        // over the whole bitmap begins.
        for (int32_t from = 0; from <= c.Records + 1; ++from) {
            int32_t record = from, counter = 0;
            // Both searches leave out the starting record: upper_bound gives the first member
            // after it, and the element before lower_bound is the last member before it.
            const auto after = expected.upper_bound(from);
            const bool foundAfter = bitmap.FindNextSet(record, 1, counter);
            ASSERT_EQ(foundAfter, after != expected.end()) << c.Name << " after " << from;
            ASSERT_EQ(record, foundAfter ? *after : from) << c.Name << " after " << from;
            ASSERT_EQ(counter, foundAfter ? 1 : 0) << c.Name << " after " << from;
            record = from;
            counter = 0;
            const auto before = expected.lower_bound(from);
            const bool foundBefore = bitmap.FindPriorSet(record, 1, counter);
            ASSERT_EQ(foundBefore, before != expected.begin()) << c.Name << " before " << from;
            ASSERT_EQ(record, foundBefore ? *std::prev(before) : from) << c.Name << " before " << from;
            ASSERT_EQ(counter, foundBefore ? -1 : 0) << c.Name << " before " << from;
        }
        // Several members in one search, across the runs between them.
        int32_t record = 0, counter = 0;
        // Asks for exactly as many members as there are. With none, zero steps are wanted, which
        // succeeds without moving record.
        ASSERT_EQ(bitmap.FindNextSet(record, static_cast<int32_t>(expected.size()), counter), true) << c.Name;
        ASSERT_EQ(counter, static_cast<int32_t>(expected.size())) << c.Name;
        record = c.Records + 1;
        counter = 0;
        ASSERT_EQ(bitmap.FindPriorSet(record, static_cast<int32_t>(expected.size()), counter), true) << c.Name;
        ASSERT_EQ(record, expected.empty() ? c.Records + 1 : *expected.begin()) << c.Name;
    }
}

TEST(TarnBaseLocaleRecordsBitmap, SetAlgebraWithAShorterOtherBitmap)
{
    TRecordsBitmap bitmap = Sized(100, {1, 40, 70, 100});
    const TRecordsBitmap shorter = Sized(40, {1, 2, 40});
    // Copied before AndWith changes the original, so both forms of the operation start from the
    // same members.
    TRecordsBitmap counted = bitmap;
    bitmap.AndWith(shorter); // records beyond the other's words are not members there
    EXPECT_EQ(Members(bitmap), (std::set<int32_t>{1, 40}));
    // The return value is the number of members left, here 1 and 40.
    EXPECT_EQ(counted.AndWithCounted(shorter), 2);
    EXPECT_EQ(Members(counted), Members(bitmap));
    // A shorter bitmap adds its members without cutting this one down: 40 stays, and so do the 100
    // records.
    bitmap.OrWith(Sized(10, {3}));
    EXPECT_EQ(Members(bitmap), (std::set<int32_t>{1, 3, 40}));
    TRecordsBitmap copy;
    copy.CopyFrom(bitmap);
    EXPECT_EQ(copy.Capacity, bitmap.Capacity);
    EXPECT_EQ(copy.RecordCount, 100);
    EXPECT_EQ(Members(copy), Members(bitmap));
}

// Random operations on bitmaps from the pool, each mirrored on a std::set;
// after every step the count, positions and stepping must agree with the set.
TEST(TarnBaseLocaleRecordsBitmap, RandomOperationsAgreeWithASetThroughThePool)
{
    std::mt19937 random(6);
    for (int round = 0; round < 40; ++round) {
        TPooledRecordsBitmap bitmap(AllocRecordsBitmap());
        TPooledRecordsBitmap other(AllocRecordsBitmap());
        // A bitmap from the pool comes back empty whatever it held before.
        ASSERT_EQ(bitmap->CountSet(), 0);
        // Zero records is a legal size and is drawn too; nothing can then become a member.
        const int32_t records = std::uniform_int_distribution<int32_t>(0, 700)(random);
        bitmap->SetSize(records);
        other->SetSize(records);
        std::set<int32_t> expected, otherExpected;
        // Numbers run from 0 to one past the last record, so operations also get numbers just
        // outside at both ends. The bitmap must ignore them, and the set is changed to match.
        std::uniform_int_distribution<int32_t> recordOf(0, records + 1);
        for (int step = 0; step < 300; ++step) {
            const int32_t n = recordOf(random);
            const bool inRange = n >= 1 && n <= records;
            switch (std::uniform_int_distribution<int>(0, 9)(random)) {
            case 0: case 1: case 2:
                bitmap->SetBit(n);
                if (inRange)
                    expected.insert(n);
                break;
            case 3:
                bitmap->ClearBit(n);
                expected.erase(n);
                break;
            case 4:
                other->SetBit(n);
                if (inRange)
                    otherExpected.insert(n);
                break;
            case 5: {
                // Inverting covers records 1 to the record count, and the set is rebuilt over that
                // same range.
                bitmap->Invert();
                std::set<int32_t> inverted;
                for (int32_t r = 1; r <= records; ++r)
                    if (!expected.count(r))
                        inverted.insert(r);
                expected.swap(inverted);
                break;
            }
            case 6:
                // Steps divisible by 3 intersect and the others unite; of the intersecting steps,
                // the even ones also check the returned count.
                if (step % 3 == 0) {
                    std::set<int32_t> both;
                    for (int32_t r : expected)
                        if (otherExpected.count(r))
                            both.insert(r);
                    expected.swap(both);
                    // Bits past the records (left by Invert or SetAll) count in neither.
                    if (step % 2 == 0)
                        ASSERT_EQ(bitmap->AndWithCounted(*other), int32_t(expected.size()));
                    else
                        bitmap->AndWith(*other);
                } else {
                    bitmap->OrWith(*other);
                    expected.insert(otherExpected.begin(), otherExpected.end());
                }
                break;
            default: {
                // Zero may be drawn: such a search succeeds at once and leaves record and counter
                // alone.
                const int32_t wanted = std::uniform_int_distribution<int32_t>(0, 80)(random);
                const bool forward = step % 2 == 0;
                int32_t record = n, counter = 0;
                const bool found = forward ? bitmap->FindNextSet(record, wanted, counter)
                                           : bitmap->FindPriorSet(record, wanted, counter);
                // Collects the members the search should pass, nearest first, stopping at the
                // wanted number or when the members run out.
                std::vector<int32_t> passed;
                if (forward)
                    for (auto it = expected.upper_bound(n); it != expected.end() && passed.size() < size_t(wanted); ++it)
                        passed.push_back(*it);
                else
                    for (auto it = std::make_reverse_iterator(expected.lower_bound(n));
                         it != expected.rend() && passed.size() < size_t(wanted); ++it)
                        passed.push_back(*it);
                // Found means the full number was passed. Otherwise record still rests on the last
                // member passed, or on the start when there was none.
                ASSERT_EQ(found, passed.size() == size_t(wanted));
                ASSERT_EQ(counter, forward ? int32_t(passed.size()) : -int32_t(passed.size()));
                ASSERT_EQ(record, passed.empty() ? n : passed.back());
            }
            }
            ASSERT_EQ(bitmap->CountSet(), int32_t(expected.size()));
            ASSERT_EQ(Members(*bitmap), expected);
            const int32_t probe = recordOf(random);
            ASSERT_EQ(bitmap->CountSetBefore(probe),
                      int32_t(std::distance(expected.begin(), expected.lower_bound(probe))));
            // CountSetBetween includes low and leaves out high: with members 3, 5 and 9, the range
            // from 3 to 9 counts 2. The two numbers are put in order first.
            const int32_t low = std::min(probe, n), high = std::max(probe, n);
            ASSERT_EQ(bitmap->CountSetBetween(low, high),
                      int32_t(std::distance(expected.lower_bound(low), expected.lower_bound(high))))
                << low << ".." << high;
        }
        if (round % 2 == 0)
            bitmap->SetAll(); // dirty when pooled: the next Alloc must clear it
    }
}

// A count kept beside a bitmap trusts its Version: every change moves it,
// reading does not, and no two bitmaps share one.
TEST(TarnBaseLocaleRecordsBitmap, EveryChangeMovesTheVersionAndReadsDoNot)
{
    TRecordsBitmap bitmap = Sized(100, {3, 40});
    TRecordsBitmap other = Sized(100, {3});
    EXPECT_NE(bitmap.Version, other.Version);
    // The changes build on each other: ClearBit(7) removes what SetBit(7) added. After CopyFrom
    // the bitmap has the same members as other, so the last two leave the members as they are, and
    // the version must move even then.
    const std::vector<std::function<void()>> changes = {
        [&] { bitmap.SetBit(7); },    [&] { bitmap.ClearBit(7); },    [&] { bitmap.SetSize(200); },
        [&] { bitmap.AndWith(other); }, [&] { bitmap.OrWith(other); }, [&] { bitmap.Invert(); },
        [&] { bitmap.ClearAll(); },   [&] { bitmap.SetAll(); },       [&] { bitmap.CopyFrom(other); },
        [&] { bitmap.SetCapacity(4096); }, [&] { bitmap.AndWithCounted(other); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        const uint64_t before = bitmap.Version;
        changes[i]();
        EXPECT_NE(bitmap.Version, before) << "change " << i;
    }
    const uint64_t settled = bitmap.Version;
    int32_t record = 0, counter = 0;
    bitmap.CountSet();
    bitmap.CountSetBefore(50);
    bitmap.CountSetBetween(2, 60);
    bitmap.FindNextSet(record, 1, counter);
    bitmap.IsBitSet(3);
    EXPECT_EQ(bitmap.Version, settled);
    // Copying the members of other does not bring its version along, so a count kept for one
    // cannot be taken for the other's.
    EXPECT_NE(bitmap.Version, other.Version);
}

TEST(TarnBaseLocaleRecordsBitmap, ThePoolKeepsAtMostSixtyFourBitmaps)
{
    // Bitmaps left by earlier tests would upset the counts below.
    RecordsBitmapPool().Clear();
    std::vector<TRecordsBitmap*> taken;
    for (int i = 0; i < 65; ++i)
        taken.push_back(AllocRecordsBitmap());
    // 1000 records take 32 words, or 128 bytes, hence the capacity of 256 seen when this bitmap is
    // taken out again.
    taken[0]->SetSize(1000);
    taken[0]->SetAll();
    taken[0]->ToWords();
    // Remembered here because releasing sets the caller's pointer to null. As the first one
    // released, it is sure to find room in the pool.
    const TRecordsBitmap* firstReleased = taken[0];
    for (TRecordsBitmap*& bitmap : taken)
        ReleaseRecordsBitmap(bitmap);
    EXPECT_EQ(taken[0], nullptr);
    EXPECT_EQ(RecordsBitmapPool().Count(), 64u); // the 65th was destroyed
    TRecordsBitmap* null = nullptr;
    // Releasing null does nothing, and the pool's count stays the same.
    ReleaseRecordsBitmap(null);
    EXPECT_EQ(RecordsBitmapPool().Count(), 64u);

    // Taken back newest first: the first one released comes out last, with
    // its size and storage kept and its bits cleared.
    std::vector<TRecordsBitmap*> again;
    // Taking as many as the pool holds empties it and reaches the one released first.
    for (int i = 0; i < 64; ++i)
        again.push_back(AllocRecordsBitmap());
    EXPECT_EQ(RecordsBitmapPool().Count(), 0u);
    ASSERT_EQ(again.back(), firstReleased);
    EXPECT_EQ(again.back()->RecordCount, 1000);
    EXPECT_EQ(again.back()->Capacity, 256);
    EXPECT_EQ(again.back()->CountSet(), 0);
    for (TRecordsBitmap*& bitmap : again)
        ReleaseRecordsBitmap(bitmap);
    RecordsBitmapPool().Clear();
    EXPECT_EQ(RecordsBitmapPool().Count(), 0u);
}

// Every record, and a few records, are held without words; each operation on
// them must give what the same operation gives on the words, whichever form
// the other bitmap of the operation has, reading included.
TEST(TarnBaseLocaleRecordsBitmap, SetsHeldWithoutWordsAgreeWithTheWords)
{
    enum class TStart { Empty, Every, Few, Many };
    // Builds one set of members in either form, so that the word version can serve as the
    // reference for the other.
    const auto make = [](TStart start, int32_t records, bool words) {
        TRecordsBitmap bitmap;
        bitmap.SetSize(records);
        switch (start) {
        case TStart::Empty: bitmap.ClearAll(); break;
        case TStart::Every: bitmap.SetAll(); break;
        case TStart::Few:
            // Out of order and with one record twice, since a list has to cope with both. With a
            // single record, 3 and 0 fall outside and just record 1 remains.
            for (int32_t n : {records, 3, records / 2, 1, records / 2})
                bitmap.SetBit(n);
            break;
        case TStart::Many:
            // Every third record, counted down from the last: 100 members for 300 records.
            for (int32_t n = records; n >= 1; n -= 3)
                bitmap.SetBit(n);
            break;
        }
        if (words)
            bitmap.ToWords();
        return bitmap;
    };
    // Asks both bitmaps the same questions and stops at the first difference. Numbers go from 0 to
    // two past the end, and a span of 40 is longer than a word, so it crosses a word edge.
    const auto sameReadings = [](const TRecordsBitmap& held, const TRecordsBitmap& words) {
        ASSERT_EQ(held.RecordCount, words.RecordCount);
        ASSERT_EQ(held.CountSet(), words.CountSet());
        ASSERT_EQ(Members(held), Members(words));
        for (int32_t n = 0; n <= held.RecordCount + 2; ++n) {
            ASSERT_EQ(held.CountSetBefore(n), words.CountSetBefore(n)) << n;
            ASSERT_EQ(held.CountSetBetween(n, n + 40), words.CountSetBetween(n, n + 40)) << n;
            for (int direction : {1, -1})
                ASSERT_EQ(held.FarthestSetWithin(n, 37, direction), words.FarthestSetWithin(n, 37, direction)) << n;
            for (int32_t steps : {1, 2, 50}) {
                // Each bitmap gets its own record and counter, as the search changes both; they
                // must end up equal even when the search fails.
                int32_t a = n, b = n, ca = 0, cb = 0;
                ASSERT_EQ(held.FindNextSet(a, steps, ca), words.FindNextSet(b, steps, cb)) << n;
                ASSERT_EQ(a, b);
                ASSERT_EQ(ca, cb);
                a = b = n;
                ca = cb = 0;
                ASSERT_EQ(held.FindPriorSet(a, steps, ca), words.FindPriorSet(b, steps, cb)) << n;
                ASSERT_EQ(a, b);
                ASSERT_EQ(ca, cb);
            }
        }
    };
    using TOperation = std::function<void(TRecordsBitmap&, const TRecordsBitmap&)>;
    // The operation none compares the starting forms themselves. Growing by 45 adds more than a
    // word's worth of records, and shrinking a single record leaves none.
    const std::pair<const char*, TOperation> operations[] = {
        {"none", [](TRecordsBitmap&, const TRecordsBitmap&) {}},
        {"and", [](TRecordsBitmap& b, const TRecordsBitmap& o) { b.AndWith(o); }},
        {"and counted", [](TRecordsBitmap& b, const TRecordsBitmap& o) { b.AndWithCounted(o); }},
        {"or", [](TRecordsBitmap& b, const TRecordsBitmap& o) { b.OrWith(o); }},
        {"invert", [](TRecordsBitmap& b, const TRecordsBitmap&) { b.Invert(); }},
        {"copy", [](TRecordsBitmap& b, const TRecordsBitmap& o) { b.CopyFrom(o); }},
        {"grow", [](TRecordsBitmap& b, const TRecordsBitmap&) { b.SetSize(b.RecordCount + 45); }},
        {"shrink", [](TRecordsBitmap& b, const TRecordsBitmap&) { b.SetSize(b.RecordCount / 2); }},
        {"set and clear", [](TRecordsBitmap& b, const TRecordsBitmap&) {
             // For one record, 2 and 3 lie outside and do nothing, while clearing the last record
             // empties the bitmap.
             b.SetBit(2);
             b.ClearBit(3);
             b.ClearBit(b.RecordCount);
         }},
    };
    const TStart starts[] = {TStart::Empty, TStart::Every, TStart::Few, TStart::Many};
    // The other bitmap has the same size or just over half: 21 records against 40, 33 against 64,
    // 151 against 300.
    for (const int32_t records : {1, 40, 64, 300})
        for (const int32_t otherRecords : {records, records / 2 + 1})
            for (const TStart start : starts)
                for (const TStart otherStart : starts)
                    for (const auto& [name, operation] : operations) {
                        SCOPED_TRACE(::testing::Message() << name << ": " << records << " records, start "
                                                          << int(start) << ", other " << otherRecords << " records, "
                                                          << int(otherStart));
                        const TRecordsBitmap other = make(otherStart, otherRecords, false);
                        const TRecordsBitmap otherWords = make(otherStart, otherRecords, true);
                        TRecordsBitmap held = make(start, records, false);
                        TRecordsBitmap words = make(start, records, true);
                        // One pass works with no bitmap put into words beforehand, the other with
                        // both in words; their members and readings must match afterwards.
                        operation(held, other);
                        operation(words, otherWords);
                        sameReadings(held, words);
                    }
}

// A transaction locks and releases whole runs of records: a run set or
// cleared at once leaves the members that setting or clearing each record
// of it leaves, in every form and across the edges of words, and the end
// of a run of members is where they stop.
TEST(TarnBaseLocaleRecordsBitmap, RunsSetAndClearedAtOnceAgreeWithRecordByRecord)
{
    enum class TStart { Empty, Every, Few, Many };
    const auto make = [](TStart start, int32_t records, bool words) {
        TRecordsBitmap bitmap;
        bitmap.SetSize(records);
        if (start == TStart::Every)
            bitmap.SetAll();
        // Two neighbours in the middle, such as 150 and 151 of 300, give this short list a run
        // longer than one record.
        for (int32_t n : {records, 3, records / 2, 1, records / 2 + 1})
            if (start == TStart::Few)
                bitmap.SetBit(n);
        for (int32_t n = records; start == TStart::Many && n >= 1; n -= 3)
            bitmap.SetBit(n);
        if (words)
            bitmap.ToWords();
        return bitmap;
    };
    // A run that starts on a non-member is empty and ends just before it: with members 3, 4 and 5,
    // asking from 3 gives 5, and asking from 6 also gives 5. The loop stops at the last record
    // because the one after it is no member.
    const auto naiveRunEnd = [](const TRecordsBitmap& bitmap, int32_t n) {
        if (!bitmap.IsBitSet(n))
            return n - 1;
        while (bitmap.IsBitSet(n + 1))
            ++n;
        return n;
    };
    // The runs fill a word exactly (1 to 32), cross an edge (31 to 33), reach past both ends (0 to
    // 400), start below the first record (-5 to 2) or are empty (10 to 9).
    const std::pair<int32_t, int32_t> runs[] = {{1, 1},   {1, 32},   {31, 33}, {5, 70},   {32, 64},  {33, 96},
                                                {0, 400}, {250, 300}, {299, 310}, {10, 9}, {-5, 2}, {40, 40}};
    for (const int32_t records : {1, 40, 64, 300})
        for (const TStart start : {TStart::Empty, TStart::Every, TStart::Few, TStart::Many})
            for (const bool words : {false, true})
                for (const auto& [first, last] : runs)
                    for (const bool set : {true, false}) {
                        SCOPED_TRACE(::testing::Message() << (set ? "set " : "clear ") << first << ".." << last
                                                          << " of " << records << " records, start " << int(start)
                                                          << (words ? ", words" : ""));
                        TRecordsBitmap atOnce = make(start, records, words);
                        TRecordsBitmap byRecord = make(start, records, words);
                        const uint64_t version = atOnce.Version;
                        if (set)
                            atOnce.SetRange(first, last);
                        else
                            atOnce.ClearRange(first, last);
                        // Numbers outside the records are ignored one by one here, so the run at
                        // once has to clip itself to the same records.
                        for (int32_t n = first; n <= last; ++n)
                            set ? byRecord.SetBit(n) : byRecord.ClearBit(n);
                        ASSERT_EQ(Members(atOnce), Members(byRecord));
                        ASSERT_EQ(atOnce.CountSet(), byRecord.CountSet());
                        // The version has to move when the run touches at least one record. For an
                        // empty run, or one wholly outside, nothing is asked of it.
                        if (first <= last && first <= records && last >= 1)
                            EXPECT_NE(atOnce.Version, version);
                        for (int32_t n = 1; n <= records; ++n)
                            ASSERT_EQ(atOnce.RunEnd(n), naiveRunEnd(atOnce, n)) << "run from " << n;
                    }
}

// A walk's transfer reads from a member up to the farthest one that steps
// of at most the gap reach within its reach: the answer a step-by-step walk
// over the members gives, in every form, both ways, across word edges and
// at the ends of the records.
TEST(TarnBaseLocaleRecordsBitmap, TheFarthestMemberAcrossGapsIsWhereAStepByStepWalkStops)
{
    // The gap is measured from the last member reached, the reach from the start, and the reach
    // itself is excluded. From 3 over members 5, 8 and 12 with gap 3, the walk takes 5 and 8 and
    // stops, as 12 is 4 away. With reach 5 it ends at 5, because 8 is already 5 from the start. If
    // no step is possible, the start is returned.
    const auto stepped = [](const std::set<int32_t>& members, int32_t n, int32_t gap, int32_t reach, int direction) {
        int32_t reached = n;
        if (direction == 1) {
            for (auto at = members.upper_bound(n); at != members.end() && *at - reached <= gap && *at - n < reach; ++at)
                reached = *at;
        } else {
            // Backwards the candidate is the element before the iterator, so the walk ends when
            // the iterator stands at the first member.
            for (auto at = members.lower_bound(n); at != members.begin() && reached - *std::prev(at) <= gap &&
                                                   n - *std::prev(at) < reach;
                 --at)
                reached = *std::prev(at);
        }
        return reached;
    };
    std::mt19937 random(7);
    for (const int32_t records : {1, 31, 33, 300, 2000}) {
        // Density is a percentage: 0 gives no members and 100 gives every record, so both extremes
        // are certain to occur.
        for (const int density : {0, 3, 30, 50, 90, 100}) {
            TRecordsBitmap words;
            words.SetSize(records);
            std::set<int32_t> members;
            for (int32_t n = 1; n <= records; ++n)
                if (static_cast<int>(random() % 100) < density) {
                    words.SetBit(n);
                    members.insert(n);
                }
            words.ToWords();
            TRecordsBitmap listed;
            listed.SetSize(records);
            listed.ClearAll();
            for (int32_t n : members)
                listed.SetBit(n);
            TRecordsBitmap all;
            all.SetSize(records);
            all.SetAll();
            std::set<int32_t> every;
            for (int32_t n = 1; n <= records; ++n)
                every.insert(n);
            // The full bitmap is checked against the set of every record, not against the random
            // members.
            const std::pair<const TRecordsBitmap*, const std::set<int32_t>*> forms[] = {
                {&words, &members}, {&listed, &members}, {&all, &every}};
            // Gaps of 30, 31 and 32 lie around the word size, where a step just stays in a word or
            // passes over one. With 2000 records the starting points go by 7 to limit the work;
            // smaller sizes try each record.
            for (const auto& [bitmap, expected] : forms)
                for (const int32_t gap : {1, 2, 5, 30, 31, 32, 41, 100})
                    for (const int32_t reach : {1, 3, 64, 700})
                        for (int direction : {1, -1})
                            for (int32_t n = 1; n <= records; n += records > 300 ? 7 : 1)
                                ASSERT_EQ(bitmap->FarthestAcrossGaps(n, gap, reach, direction),
                                          stepped(*expected, n, gap, reach, direction))
                                    << records << " records, density " << density << ", form "
                                    << int(bitmap->Form) << ", gap " << gap << ", reach " << reach << ", from " << n
                                    << (direction == 1 ? " forward" : " backward");
        }
    }
}

// Two sets are the same within a range when each record of it is in both or
// in neither: every pair of forms, ranges across word edges and past the
// records, one record apart inside or outside the range.
TEST(TarnBaseLocaleRecordsBitmap, SetsAreTheSameWithinARangeWhereEachRecordIsInBothOrNeither)
{
    std::mt19937 random(11);
    // Form 0 is words and form 2 every record. Form 2 needs a complete set; for any other set it
    // falls through and is built record by record like form 1.
    const auto formed = [](const std::set<int32_t>& members, int32_t records, int form) {
        TRecordsBitmap bitmap;
        bitmap.SetSize(records);
        if (form == 2 && static_cast<int32_t>(members.size()) == records) {
            bitmap.SetAll();
            return bitmap;
        }
        bitmap.ClearAll();
        for (int32_t n : members)
            bitmap.SetBit(n);
        if (form == 0)
            bitmap.ToWords();
        return bitmap;
    };
    for (const int32_t records : {40, 300}) {
        for (const int density : {5, 50, 100}) {
            std::set<int32_t> members;
            for (int32_t n = 1; n <= records; ++n)
                if (static_cast<int>(random() % 100) < density)
                    members.insert(n);
            // Zero stands for no difference. The others change one record: the first, the first of
            // the second word, or the last.
            for (const int32_t apart : {0, 1, 33, records})
                for (int form = 0; form < 3; ++form)
                    for (int otherForm = 0; otherForm < 3; ++otherForm) {
                        // The chosen record is removed if it was a member and added if it was not,
                        // so the two sets differ in exactly that one.
                        std::set<int32_t> otherMembers = members;
                        // One record differs, or none.
                        if (apart > 0 && apart <= records && !otherMembers.erase(apart))
                            otherMembers.insert(apart);
                        const TRecordsBitmap one = formed(members, records, form);
                        const TRecordsBitmap other = formed(otherMembers, records, otherForm);
                        for (int32_t first = 1; first <= records; first += 7)
                            for (const int32_t last : {first, first + 31, first + 64, records + 5, INT32_MAX}) {
                                // The sets count as the same when the differing record lies
                                // outside the range. With record 33 changed, 1 to 32 is the same
                                // and 1 to 65 is not.
                                const bool same = apart == 0 || apart > records || apart < first || apart > last;
                                // The counter is shared by all bitmaps, so the difference around
                                // the call gives its cost. For 300 records, which take 10 words,
                                // at most 300 / 32 + 2 = 11 may be passed, however large the
                                // range's end.
                                const uint64_t wordsBefore = TRecordsBitmap::WordsPassed();
                                ASSERT_EQ(one.SameWithin(other, first, last), same)
                                    << records << " records, density " << density << ", forms " << form << "/"
                                    << otherForm << ", differing " << apart << ", range " << first << "-" << last;
                                // Two sets of words compare only the words of
                                // the records counted: a range to the
                                // largest number looked at 67 million once.
                                if (one.Form == TBitmapForm::bfWords && other.Form == TBitmapForm::bfWords)
                                    ASSERT_LE(TRecordsBitmap::WordsPassed() - wordsBefore, uint64_t(records / 32 + 2));
                            }
                    }
        }
    }
}
