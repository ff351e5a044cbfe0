// The buffer cache's choice of an eviction victim while nothing is written
// (inside a transaction): passing over the dirty run at the old end of the
// list once must never change which buffer is chosen. Random inserts, uses,
// moves to the front, buffers turning dirty, removals of victims and
// flushes that clean everything, each followed by the choice compared with
// a plain walk of the list.
#include "isam/engine/BufferCache.h"

#include <gtest/gtest.h>

#include <random>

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

} // namespace
} // namespace tarn::test
