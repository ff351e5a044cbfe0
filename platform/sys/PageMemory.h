// Large blocks of memory straight from the kernel, for stores that fill
// them at once (a dataset taking a million fetched rows). Each block is
// mapped on its own, so freeing it gives it back to the system at once, and
// its pages are made present in one call instead of one fault per page
// (on a loaded machine the faults of fresh memory cost more than filling
// it). The pages arrive zeroed.
#pragma once

#include <cstddef>

namespace tavix::sys {

// The size of the blocks AllocatePageBlock hands out.
constexpr size_t PageBlockBytes = size_t(2) << 20;

// A zeroed block of PageBlockBytes, aligned to its size; nullptr when the
// system has no memory to map.
void* AllocatePageBlock();
void FreePageBlock(void* block);
// A zeroed span of at least `bytes`, whole blocks aligned like them, for an
// array that is filled as it grows (a list of a million rows): its pages
// are not made present at once, but each first write brings in a large page
// where the kernel has one, so the array costs a fault per block instead of
// one per small page. nullptr when the system has no memory to map. Freed
// with the size it was asked for.
void* AllocatePageSpan(size_t bytes);
void FreePageSpan(void* span, size_t bytes);
// Bytes of the blocks and spans handed out and not yet freed, for
// accounting beside the heap's own figures (which do not see them).
size_t PageBlockBytesInUse();

} // namespace tavix::sys
