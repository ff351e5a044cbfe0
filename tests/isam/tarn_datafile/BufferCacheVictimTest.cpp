// The buffer cache keeps its clean and its dirty buffers in two lists, each
// ordered by use: random inserts, uses, lookups, buffers turning dirty and
// clean, removals of victims and flushes that clean every unused buffer,
// each followed by both lists compared with a plain model of them, and the
// eviction victim with the model's least recently used clean, unused
// buffer. Buffers held by no cache (removed ones) change only their flag.
#include "isam/engine/BufferCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <list>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace tarn::test {
namespace {

struct TItem : TCacheEntry<TItem> {
    int32_t N = 0;
    int32_t Number() const { return N; }
};

// Most recent first, as the cache orders each list.
struct TListsModel {
    std::list<TItem*> Clean, Dirty;

    std::list<TItem*>& Of(const TItem* item) { return item->IsDirty() ? Dirty : Clean; }
    void Forget(TItem* item)
    {
        Clean.remove(item);
        Dirty.remove(item);
    }
    void ToFront(TItem* item)
    {
        Forget(item);
        Of(item).push_front(item);
    }
    TItem* Victim() const
    {
        for (auto it = Clean.rbegin(); it != Clean.rend(); ++it)
            if ((*it)->UseCount == 0)
                return *it;
        return nullptr;
    }
};

// A list of the cache walked from its old end, most recent first.
std::list<TItem*> Walk(TItem* oldest)
{
    std::list<TItem*> items;
    for (TItem* b = oldest; b; b = b->Newer)
        items.push_front(b);
    return items;
}

TEST(TarnDatafileBufferCache, CleanAndDirtyListsFollowEveryChangeOfTheFlag)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        TBufferCache<TItem> cache;
        TListsModel model;
        std::vector<std::unique_ptr<TItem>> removed;
        int32_t next = 1;
        int victims = 0, flushed = 0;
        for (int step = 0; step < 3000; ++step) {
            const uint32_t pick = random() % 100;
            TItem* any = cache.Count() ? cache.At(random() % cache.Count()) : nullptr;
            if (pick < 40 || !any) {
                auto item = std::make_unique<TItem>();
                item->N = next++;
                // A transaction's appends are dirty; reads bring clean ones.
                item->SetDirty(random() % 4 != 0);
                model.ToFront(cache.Insert(std::move(item)));
            } else if (pick < 55) {
                model.ToFront(cache.Find(any->N));
            } else if (pick < 65) {
                const bool was = any->IsDirty();
                any->MarkDirty();
                if (!was)
                    model.ToFront(any);
            } else if (pick < 70) {
                const bool was = any->IsDirty();
                any->MarkClean();
                if (was)
                    model.ToFront(any);
            } else if (pick < 77) {
                any->AddUse();
            } else if (pick < 85) {
                any->ReleaseUse();
            } else if (pick < 95) {
                if (TItem* victim = cache.FindVictim()) {
                    ++victims;
                    model.Forget(victim);
                    removed.push_back(cache.Remove(victim));
                    // No longer held: its flag moves no list.
                    removed.back()->MarkDirty();
                    removed.back()->MarkClean();
                }
            } else {
                // A flush writes the unused dirty buffers, oldest first.
                std::vector<TItem*> written;
                for (TItem* b = cache.OldestDirty(); b; b = b->Newer)
                    if (b->UseCount == 0)
                        written.push_back(b);
                for (TItem* b : written) {
                    b->MarkClean();
                    model.ToFront(b);
                }
                flushed += static_cast<int>(written.size());
            }
            ASSERT_EQ(Walk(cache.OldestClean()), model.Clean) << "step " << step;
            ASSERT_EQ(Walk(cache.OldestDirty()), model.Dirty) << "step " << step;
            ASSERT_EQ(cache.DirtyCount(), model.Dirty.size());
            ASSERT_EQ(cache.FindVictim(), model.Victim()) << "step " << step;
            for (TItem* b : model.Dirty)
                ASSERT_TRUE(b->IsDirty());
            for (TItem* b : model.Clean)
                ASSERT_FALSE(b->IsDirty());
        }
        EXPECT_GT(victims, 0);
        EXPECT_GT(flushed, 0);
        cache.Clear([](std::unique_ptr<TItem>) {});
        EXPECT_EQ(cache.OldestClean(), nullptr);
        EXPECT_EQ(cache.OldestDirty(), nullptr);
    }
}

// Caches moved from one place to another (the index file rotates its
// slots' caches) take their buffers along: a flag changed afterwards moves
// the buffer within the cache that now holds it.
TEST(TarnDatafileBufferCache, AMovedCacheKeepsItsBuffersLists)
{
    std::vector<TBufferCache<TItem>> caches(3);
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t n = 1; n <= 4; ++n) {
            auto item = std::make_unique<TItem>();
            item->N = c * 10 + n;
            caches[static_cast<size_t>(c)].Insert(std::move(item));
        }
    std::rotate(caches.begin(), caches.begin() + 1, caches.end());
    for (size_t c = 0; c < 3; ++c) {
        const int32_t first = static_cast<int32_t>((c + 1) % 3) * 10 + 1;
        TItem* item = caches[c].Peek(first);
        ASSERT_NE(item, nullptr);
        item->MarkDirty();
        EXPECT_EQ(caches[c].OldestDirty(), item);
        EXPECT_EQ(caches[c].DirtyCount(), 1u);
        EXPECT_EQ(Walk(caches[c].OldestClean()).size(), 3u);
    }
    for (auto& cache : caches)
        cache.Clear([](std::unique_ptr<TItem>) {});
}

// Clearing hands every held buffer over once and drops shadowed ones,
// whatever the cache holds: nothing, buffers, a shadowed number whose newer
// buffer left again, a cache emptied one by one. Afterwards it fills again
// and finds what goes in.
TEST(TarnDatafileBufferCache, ClearingLeavesACacheReadyToFillWhateverItHeld)
{
    struct TCase {
        const char* Name;
        std::vector<int32_t> Inserted;
        // Numbers inserted a second time, shadowing the first buffer.
        std::vector<int32_t> Shadowed;
        // Numbers whose current buffer is removed before clearing.
        std::vector<int32_t> Removed;
    };
    const std::vector<TCase> cases{
        {"empty", {}, {}, {}},
        {"buffers", {1, 2, 3}, {}, {}},
        {"a shadowed number", {1, 2}, {2}, {}},
        {"a shadow whose newer buffer left", {5}, {5}, {5}},
        {"emptied one by one", {1, 2, 3}, {}, {1, 2, 3}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBufferCache<TItem> cache;
        std::vector<std::unique_ptr<TItem>> removed;
        const auto insert = [&](int32_t n) {
            auto item = std::make_unique<TItem>();
            item->N = n;
            return cache.Insert(std::move(item));
        };
        for (int32_t n : c.Inserted)
            insert(n);
        for (int32_t n : c.Shadowed)
            insert(n);
        for (int32_t n : c.Removed)
            removed.push_back(cache.Remove(cache.Peek(n)));
        const size_t held = cache.Count();
        std::set<int32_t> taken;
        size_t takes = 0;
        cache.Clear([&](std::unique_ptr<TItem> item) {
            ++takes;
            taken.insert(item->N);
            EXPECT_EQ(item->Older, nullptr);
            EXPECT_EQ(item->Newer, nullptr);
        });
        EXPECT_EQ(takes, held);
        EXPECT_EQ(taken.size(), held);
        EXPECT_EQ(cache.Count(), 0u);
        EXPECT_EQ(cache.OldestClean(), nullptr);
        EXPECT_EQ(cache.OldestDirty(), nullptr);
        for (int32_t n = 1; n <= 20; ++n)
            insert(n)->MarkDirty();
        EXPECT_EQ(cache.Count(), 20u);
        EXPECT_EQ(cache.DirtyCount(), 20u);
        for (int32_t n = 1; n <= 20; ++n) {
            ASSERT_NE(cache.Peek(n), nullptr);
            EXPECT_EQ(cache.Peek(n)->N, n);
        }
        EXPECT_EQ(cache.Peek(21), nullptr);
        cache.Clear([](std::unique_ptr<TItem>) {});
    }
}

// The cache holds its buffers in no order and finds them through a table by
// number; inserts, removals (one, several, trimmed, cleared) and lookups
// must agree with a plain map of what went in.
TEST(TarnDatafileBufferCache, LookupsAgreeWithAMapThroughInsertsAndRemovals)
{
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        TBufferCache<TItem> cache;
        std::map<int32_t, TItem*> model;
        std::vector<std::unique_ptr<TItem>> givenBack;
        const auto take = [&](std::unique_ptr<TItem> item) {
            ASSERT_EQ(model.erase(item->N), 1u);
            givenBack.push_back(std::move(item));
        };
        for (int step = 0; step < 4000; ++step) {
            const uint32_t pick = random() % 100;
            const int32_t number = static_cast<int32_t>(random() % 600) + 1;
            if (pick < 50) {
                if (model.count(number))
                    continue;
                auto item = std::make_unique<TItem>();
                item->N = number;
                item->SetDirty(random() % 3 == 0);
                model[number] = cache.Insert(std::move(item));
            } else if (pick < 70) {
                TItem* found = cache.Find(number);
                ASSERT_EQ(found, model.count(number) ? model[number] : nullptr);
                // A hit is the most recent of its list.
                if (found) {
                    ASSERT_EQ(found->Newer, nullptr);
                }
            } else if (pick < 85) {
                if (!model.count(number))
                    continue;
                TItem* item = model[number];
                std::unique_ptr<TItem> owned = cache.Remove(item);
                ASSERT_EQ(owned.get(), item);
                model.erase(number);
                // Not held any more: a second removal answers nothing.
                ASSERT_EQ(cache.Remove(item), nullptr);
            } else if (pick < 93) {
                std::vector<TItem*> victims;
                for (const auto& [n, item] : model)
                    if (random() % 4 == 0)
                        victims.push_back(item);
                cache.RemoveAll(victims, take);
            } else if (pick < 99) {
                const auto limit = static_cast<int32_t>(random() % 200);
                cache.TrimTo(limit, take);
                size_t clean = 0;
                for (const auto& [n, item] : model)
                    clean += item->IsDirty() ? 0 : 1;
                ASSERT_TRUE(model.size() <= static_cast<size_t>(limit) || clean == 0);
            } else {
                cache.Clear(take);
            }
            ASSERT_EQ(cache.Count(), model.size());
            for (int32_t probe : {number, number + 1, number - 1})
                ASSERT_EQ(cache.Peek(probe), model.count(probe) ? model[probe] : nullptr) << probe;
            // Every held buffer once, in the list its flag names.
            std::set<TItem*> listed;
            for (TItem* b = cache.OldestClean(); b; b = b->Newer)
                ASSERT_TRUE(!b->IsDirty() && listed.insert(b).second);
            for (TItem* b = cache.OldestDirty(); b; b = b->Newer)
                ASSERT_TRUE(b->IsDirty() && listed.insert(b).second);
            ASSERT_EQ(listed.size(), model.size());
            for (size_t i = 0; i < cache.Count(); ++i)
                ASSERT_EQ(model.at(cache.At(i)->N), cache.At(i));
        }
        cache.Clear([](std::unique_ptr<TItem>) {});
    }
    // A second buffer under a number shadows the first: one is found and
    // listed, and the first stays readable for whoever still holds it.
    TBufferCache<TItem> cache;
    auto first = std::make_unique<TItem>();
    first->N = 7;
    TItem* old = cache.Insert(std::move(first));
    auto second = std::make_unique<TItem>();
    second->N = 7;
    TItem* shadow = cache.Insert(std::move(second));
    EXPECT_EQ(cache.Count(), 1u);
    EXPECT_EQ(cache.Peek(7), shadow);
    EXPECT_EQ(cache.OldestClean(), shadow);
    EXPECT_EQ(shadow->Older, nullptr);
    EXPECT_EQ(old->N, 7);
    EXPECT_EQ(cache.Remove(old), nullptr);
    // The shadowed buffer answers to no list any more.
    old->MarkDirty();
    EXPECT_EQ(cache.DirtyCount(), 0u);
    EXPECT_EQ(cache.OldestDirty(), nullptr);
    cache.Clear([](std::unique_ptr<TItem>) {});
}

// The table by number behind the cache probes past taken places and moves
// entries back when one leaves: after every removal, in any order and with
// runs wrapping past the table's end, each number left is found with its
// place and each removed one is not, across growth and numbers of any size.
TEST(TarnDatafileBufferCache, NumberTableFindsEveryEntryLeftAfterRemovals)
{
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        TNumberTable table;
        std::map<int32_t, uint32_t> model;
        for (int round = 0; round < 6; ++round) {
            // Dense runs, scattered numbers and extremes, so that probe runs
            // cross each other and the end of the table.
            for (int i = 0; i < 300; ++i) {
                const int32_t number = i % 3 == 0   ? static_cast<int32_t>(random())
                                       : i % 3 == 1 ? round * 1000 + i
                                                    : static_cast<int32_t>(random() % 64) - 32;
                const auto place = static_cast<uint32_t>(random() % 100000);
                const uint32_t before = table.Add(number, place);
                const auto known = model.find(number);
                ASSERT_EQ(before, known == model.end() ? TNumberTable::None : known->second) << number;
                model.emplace(number, place);
            }
            std::vector<int32_t> numbers;
            for (const auto& [number, place] : model)
                numbers.push_back(number);
            std::shuffle(numbers.begin(), numbers.end(), random);
            for (size_t i = 0; i < numbers.size() * 2 / 3; ++i) {
                table.Remove(numbers[i]);
                model.erase(numbers[i]);
                if (i % 7 == 0 && !model.empty()) {
                    const auto moved = model.begin();
                    moved->second += 1;
                    table.Move(moved->first, moved->second);
                }
                for (size_t j = 0; j <= i; j += 1 + i / 16)
                    ASSERT_EQ(table.Find(numbers[j]), TNumberTable::None) << numbers[j];
                for (const auto& [number, place] : model)
                    ASSERT_EQ(table.Find(number), place) << number;
            }
            table.Remove(numbers.front());
        }
        table.Clear();
        EXPECT_EQ(table.Find(model.begin()->first), TNumberTable::None);
    }
}

// A cleared table holds nothing, whether it kept its room (a small one,
// emptied on every run of a statement) or gave it back (a large one), and
// takes numbers again as a fresh table does, through growth and removals.
TEST(TarnDatafileBufferCache, NumberTableClearedHoldsNothingAndTakesNumbersAgain)
{
    struct TCase {
        int Added;
        int32_t Stride;
        bool RoomKept;
    };
    const TCase cases[] = {
        {0, 1, true},  {1, 1, true},    {7, 1, true},      {8, 3, true},        {20, 1, true},
        {33, 1, false}, {300, 1, false}, {300, 4099, false}, {5000, 7, false},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(testing::Message() << item.Added << " by " << item.Stride);
        TNumberTable table;
        for (int i = 0; i < item.Added; ++i)
            ASSERT_EQ(table.Add(1 + i * item.Stride, static_cast<uint32_t>(i)), TNumberTable::None);
        const size_t slots = table.Slots();
        table.Clear();
        EXPECT_EQ(table.Slots(), item.RoomKept ? slots : 0u);
        for (int i = 0; i < item.Added; ++i)
            ASSERT_EQ(table.Find(1 + i * item.Stride), TNumberTable::None) << i;
        // The same numbers with other places, and as many again, then every
        // other one removed: a fresh table's answers.
        TNumberTable fresh;
        for (int i = 0; i < item.Added * 2 + 3; ++i) {
            const int32_t number = 1 + i * item.Stride;
            const auto place = static_cast<uint32_t>(i) + 11;
            ASSERT_EQ(table.Add(number, place), fresh.Add(number, place)) << i;
        }
        for (int i = 0; i < item.Added * 2 + 3; i += 2) {
            table.Remove(1 + i * item.Stride);
            fresh.Remove(1 + i * item.Stride);
        }
        for (int i = -1; i < item.Added * 2 + 4; ++i)
            ASSERT_EQ(table.Find(1 + i * item.Stride), fresh.Find(1 + i * item.Stride)) << i;
    }
}

} // namespace
} // namespace tarn::test

namespace tarn::test {
namespace {

// A table grown for many numbers (a transaction's records) shrinks as they
// leave, so a later scan's lookups do not roam a table many times the size
// of what it holds; every number left keeps its place through each halving,
// and the table grows again when numbers come back.
TEST(TarnDatafileBufferCache, NumberTableShrinksAsEntriesLeaveAndKeepsTheRest)
{
    struct TCase {
        const char* Name;
        int32_t Added;
        int32_t Stride;
        int32_t Kept;
    };
    const TCase cases[] = {
        {"dense run, a scan's window kept", 100000, 1, 700},
        {"strided numbers, a handful kept", 40000, 97, 5},
        {"dense run, nothing kept", 20000, 1, 0},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        TNumberTable table;
        for (int32_t i = 0; i < item.Added; ++i)
            ASSERT_EQ(table.Add(1 + i * item.Stride, static_cast<uint32_t>(i)), TNumberTable::None);
        const size_t grown = table.Slots();
        // The oldest go first, as a trimmed cache evicts them; the newest stay.
        for (int32_t i = 0; i < item.Added - item.Kept; ++i) {
            table.Remove(1 + i * item.Stride);
            if (i % 1024 == 0)
                for (int32_t k = item.Added - item.Kept; k < item.Added; k += 1 + item.Kept / 16)
                    ASSERT_EQ(table.Find(1 + k * item.Stride), static_cast<uint32_t>(k)) << k;
        }
        EXPECT_LT(table.Slots(), grown / 16);
        EXPECT_LE(table.Slots(), std::max<size_t>(2048, static_cast<size_t>(item.Kept) * 16));
        for (int32_t i = 0; i < item.Added; ++i)
            ASSERT_EQ(table.Find(1 + i * item.Stride),
                      i < item.Added - item.Kept ? TNumberTable::None : static_cast<uint32_t>(i))
                << i;
        for (int32_t i = 0; i < item.Added - item.Kept; ++i)
            ASSERT_EQ(table.Add(1 + i * item.Stride, static_cast<uint32_t>(i) + 7), TNumberTable::None);
        EXPECT_GE(table.Slots(), static_cast<size_t>(item.Added) * 2);
        for (int32_t i = 0; i < item.Added; ++i)
            ASSERT_EQ(table.Find(1 + i * item.Stride),
                      static_cast<uint32_t>(i) + (i < item.Added - item.Kept ? 7u : 0u))
                << i;
    }
}

} // namespace
} // namespace tarn::test

namespace tarn::test {
namespace {

// The number and dirty flag of every buffer of a list, most recent first.
std::vector<int32_t> Numbers(TItem* oldest)
{
    std::vector<int32_t> numbers;
    for (TItem* b = oldest; b; b = b->Newer)
        numbers.insert(numbers.begin(), b->N);
    return numbers;
}

// A full cache renumbers its victim where it is held instead of taking it
// out and inserting it again. Two caches go through the same churn, one
// recycling in place and one taking out and inserting: after every step
// both hold the same numbers in the same order of use, lookups agree with
// a map, the recycled buffer is the one found under its new number and
// its old number answers nothing. Numbers already held refuse the rename
// and change nothing; the table grows and shrinks on the way.
TEST(TarnDatafileBufferCache, RecyclingInPlaceActsAsTakingOutAndInsertingAgain)
{
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        TBufferCache<TItem> inPlace, moved;
        std::map<int32_t, TItem*> model;
        const auto make = [](int32_t n) {
            auto item = std::make_unique<TItem>();
            item->N = n;
            return item;
        };
        for (int step = 0; step < 3000; ++step) {
            const uint32_t pick = random() % 100;
            const int32_t number = static_cast<int32_t>(random() % (step < 1500 ? 4000 : 300)) + 1;
            if (pick < 25) {
                if (model.count(number))
                    continue;
                model[number] = inPlace.Insert(make(number));
                moved.Insert(make(number));
            } else if (pick < 35) {
                ASSERT_EQ(inPlace.Find(number), model.count(number) ? model[number] : nullptr);
                moved.Find(number);
            } else if (pick < 45) {
                if (TItem* item = model.count(number) ? model[number] : nullptr) {
                    const bool dirty = random() % 2 == 0;
                    item->SetDirty(dirty);
                    moved.Peek(number)->SetDirty(dirty);
                }
            } else if (pick < 50) {
                if (model.count(number)) {
                    ASSERT_NE(inPlace.Remove(model[number]), nullptr);
                    ASSERT_NE(moved.Remove(moved.Peek(number)), nullptr);
                    model.erase(number);
                }
            } else {
                TItem* victim = inPlace.FindVictim();
                TItem* twin = moved.FindVictim();
                ASSERT_EQ(victim == nullptr, twin == nullptr);
                if (!victim)
                    continue;
                ASSERT_EQ(victim->N, twin->N);
                const int32_t old = victim->N;
                const bool held = model.count(number) != 0;
                const bool renamed = inPlace.Recycle(victim, number, [&](TItem* b) { b->N = number; });
                ASSERT_EQ(renamed, !held);
                if (!renamed) {
                    ASSERT_EQ(victim->N, old);
                    ASSERT_EQ(inPlace.Peek(old), victim);
                    continue;
                }
                std::unique_ptr<TItem> out = moved.Remove(twin);
                out->N = number;
                moved.Insert(std::move(out));
                model.erase(old);
                model[number] = victim;
                ASSERT_EQ(inPlace.Peek(number), victim);
                ASSERT_EQ(inPlace.Peek(old), nullptr);
                ASSERT_EQ(inPlace.OldestClean() ? Numbers(inPlace.OldestClean()).front() : 0, number);
            }
            ASSERT_EQ(Numbers(inPlace.OldestClean()), Numbers(moved.OldestClean())) << "step " << step;
            ASSERT_EQ(Numbers(inPlace.OldestDirty()), Numbers(moved.OldestDirty())) << "step " << step;
            ASSERT_EQ(inPlace.Count(), model.size());
            for (int32_t probe : {number, number + 1, number - 1})
                ASSERT_EQ(inPlace.Peek(probe), model.count(probe) ? model[probe] : nullptr) << probe;
            for (size_t i = 0; i < inPlace.Count(); ++i)
                ASSERT_EQ(model.at(inPlace.At(i)->N), inPlace.At(i));
        }
        for (const auto& [n, item] : model)
            ASSERT_EQ(inPlace.Peek(n), item);
        inPlace.Clear([](std::unique_ptr<TItem>) {});
        moved.Clear([](std::unique_ptr<TItem>) {});
    }
}

} // namespace
} // namespace tarn::test

namespace tarn::test {
namespace {

// A full cache renames its oldest number to the newcomer's for every record
// an append or a change of every row brings: the rename moves no other entry
// of the table (emptying the old entry would move the rest of its probe run
// back), the table stays within a few times what it holds, and every number
// answers as a map says, also with adds and removals between the renames.
TEST(TarnDatafileBufferCache, NumberTableRenamesMoveNoOtherEntry)
{
    struct TCase {
        const char* Name;
        int32_t Held;
        int32_t Renames;
        int32_t Stride;
        bool Mixed; // adds and removals between the renames
    };
    const TCase cases[] = {
        {"appends past a full cache", 700, 100000, 1, false},
        {"a large cache, one record each", 20000, 60000, 1, false},
        {"strided numbers", 300, 20000, 97, false},
        {"renames among adds and removals", 500, 30000, 1, true},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        std::mt19937 random(7);
        TNumberTable table;
        std::map<int32_t, uint32_t> model;
        std::deque<int32_t> order;
        int32_t next = 1;
        for (; next <= item.Held; ++next) {
            ASSERT_EQ(table.Add(next * item.Stride, static_cast<uint32_t>(next)), TNumberTable::None);
            model[next * item.Stride] = static_cast<uint32_t>(next);
            order.push_back(next * item.Stride);
        }
        size_t shiftedByRemovals = 0;
        for (int32_t i = 0; i < item.Renames; ++i, ++next) {
            if (item.Mixed && i % 5 == 0) {
                // A removal somewhere, counted apart, then an add.
                const size_t at = random() % order.size();
                const size_t before = table.Shifted();
                table.Remove(order[at]);
                shiftedByRemovals += table.Shifted() - before;
                model.erase(order[at]);
                order.erase(order.begin() + static_cast<std::ptrdiff_t>(at));
                ASSERT_EQ(table.Add(next * item.Stride, static_cast<uint32_t>(next)), TNumberTable::None);
                model[next * item.Stride] = static_cast<uint32_t>(next);
                order.push_back(next * item.Stride);
                continue;
            }
            const int32_t from = order.front();
            const int32_t to = next * item.Stride;
            ASSERT_FALSE(table.Rename(from, from == order.back() ? from : order.back())) << i;
            ASSERT_TRUE(table.Rename(from, to)) << i;
            order.pop_front();
            order.push_back(to);
            model[to] = model[from];
            model.erase(from);
            ASSERT_EQ(table.Find(from), TNumberTable::None) << i;
            ASSERT_EQ(table.Find(to), model[to]) << i;
            if (i % 997 == 0)
                for (const auto& [number, place] : model)
                    ASSERT_EQ(table.Find(number), place) << number;
        }
        EXPECT_EQ(table.Shifted(), shiftedByRemovals);
        EXPECT_LE(table.Slots(), std::max<size_t>(64, model.size() * 8));
        for (const auto& [number, place] : model)
            ASSERT_EQ(table.Find(number), place) << number;
        for (int32_t n = 1; n < next; ++n)
            if (!model.count(n * item.Stride))
                ASSERT_EQ(table.Find(n * item.Stride), TNumberTable::None) << n;
    }
}

} // namespace
} // namespace tarn::test
