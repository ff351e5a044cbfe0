// The buffer cache's choice of an eviction victim while nothing is written
// (inside a transaction): passing over the dirty run at the old end of the
// list once must never change which buffer is chosen. Random inserts, uses,
// moves to the front, buffers turning dirty, removals of victims and
// flushes that clean everything, each followed by the choice compared with
// a plain walk of the list; and the lookups by number against a map.
#include "isam/engine/BufferCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace tarn::test {
namespace {

struct TItem : TCacheEntry<TItem> {
    int32_t N = 0;
    int32_t Number() const { return N; }
};

// The least recently used clean, unused buffer, walked from the old end.
TItem* PlainVictim(const TBufferCache<TItem>& cache)
{
    TItem* oldest = cache.MostRecent();
    while (oldest && oldest->Older)
        oldest = oldest->Older;
    for (TItem* b = oldest; b; b = b->Newer)
        if (!b->Dirty && b->UseCount == 0)
            return b;
    return nullptr;
}

TEST(TarnDatafileBufferCache, TheDirtyRunSkipChoosesTheVictimAPlainWalkChooses)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        TBufferCache<TItem> cache;
        int32_t next = 1;
        int victims = 0;
        for (int step = 0; step < 3000; ++step) {
            const uint32_t pick = random() % 100;
            TItem* any = cache.Count() ? cache.At(random() % cache.Count()) : nullptr;
            if (pick < 45 || !any) {
                auto item = std::make_unique<TItem>();
                item->N = next++;
                // A transaction's appends are dirty; reads bring clean ones.
                item->Dirty = random() % 4 != 0;
                cache.Insert(std::move(item));
            } else if (pick < 60) {
                cache.Find(any->N);
            } else if (pick < 70) {
                any->Dirty = true;
            } else if (pick < 78) {
                any->AddUse();
            } else if (pick < 86) {
                any->ReleaseUse();
            } else if (pick < 97) {
                if (TItem* victim = cache.FindVictim(true)) {
                    ++victims;
                    cache.Remove(victim);
                }
            } else {
                // A flush writes and cleans every buffer.
                cache.ForgetDirtyRun();
                for (size_t i = 0; i < cache.Count(); ++i)
                    cache.At(i)->Dirty = false;
            }
            ASSERT_EQ(cache.FindVictim(true), PlainVictim(cache)) << "step " << step;
        }
        EXPECT_GT(victims, 0);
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
                item->Dirty = random() % 3 == 0;
                model[number] = cache.Insert(std::move(item));
            } else if (pick < 70) {
                TItem* found = cache.Find(number);
                ASSERT_EQ(found, model.count(number) ? model[number] : nullptr);
                if (found) {
                    ASSERT_EQ(cache.MostRecent(), found);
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
                    clean += item->Dirty ? 0 : 1;
                ASSERT_TRUE(model.size() <= static_cast<size_t>(limit) || clean == 0);
            } else {
                cache.Clear(take);
            }
            ASSERT_EQ(cache.Count(), model.size());
            for (int32_t probe : {number, number + 1, number - 1})
                ASSERT_EQ(cache.Peek(probe), model.count(probe) ? model[probe] : nullptr) << probe;
            // Every held buffer once, in the recency list too.
            std::set<TItem*> listed;
            for (TItem* b = cache.LeastRecent(); b; b = b->Newer)
                ASSERT_TRUE(listed.insert(b).second);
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
    EXPECT_EQ(cache.LeastRecent(), shadow);
    EXPECT_EQ(cache.MostRecent(), shadow);
    EXPECT_EQ(old->N, 7);
    EXPECT_EQ(cache.Remove(old), nullptr);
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

} // namespace
} // namespace tarn::test
