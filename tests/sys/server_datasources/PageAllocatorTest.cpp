// Arrays that outgrow the heap move into page spans: the values survive
// each move, the spans are accounted for while held and given back after.
#include "platform/sys/PageAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using tavix::sys::PageBlockBytes;
using tavix::sys::PageBlockBytesInUse;
using tavix::sys::TPageAllocator;

namespace {

size_t WholeBlocks(size_t bytes)
{
    return (bytes + PageBlockBytes - 1) / PageBlockBytes * PageBlockBytes;
}

TEST(ServerDatasourcesPageAllocator, GrowingArraysKeepTheirValuesAndGiveTheirSpansBack)
{
    const size_t before = PageBlockBytesInUse();
    {
        std::vector<int64_t, TPageAllocator<int64_t>> values;
        size_t heapSized = 0;
        // Past several block sizes, so the array moves from the heap into a
        // span and from span to span.
        constexpr int64_t Count = int64_t(3 * PageBlockBytes / sizeof(int64_t));
        for (int64_t i = 0; i < Count; ++i) {
            values.push_back(i * 7 - 3);
            if (values.capacity() * sizeof(int64_t) < PageBlockBytes / 2)
                heapSized = values.size();
        }
        EXPECT_GT(heapSized, 0u) << "small arrays stay on the heap";
        EXPECT_EQ(PageBlockBytesInUse() - before, WholeBlocks(values.capacity() * sizeof(int64_t))) << "one span";
        EXPECT_EQ(reinterpret_cast<uintptr_t>(values.data()) % PageBlockBytes, 0u);
        for (int64_t i = 0; i < Count; ++i)
            ASSERT_EQ(values[size_t(i)], i * 7 - 3) << "at " << i;
        values.erase(values.begin(), values.begin() + Count / 2);
        EXPECT_EQ(values.front(), (Count / 2) * 7 - 3);
        values.shrink_to_fit();
        EXPECT_EQ(PageBlockBytesInUse() - before, WholeBlocks(values.capacity() * sizeof(int64_t))) << "shrunk";
        EXPECT_EQ(values.back(), (Count - 1) * 7 - 3);
    }
    EXPECT_EQ(PageBlockBytesInUse(), before);
}

} // namespace
