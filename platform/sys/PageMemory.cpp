// Blocks mapped at their own alignment, so that the kernel may back each
// with one large page.
#include "platform/sys/PageMemory.h"

#include <atomic>
#include <cstdint>
#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older headers lack the name
#endif

namespace tavix::sys {

namespace {

std::atomic<size_t> bytesInUse{0};

} // namespace

void* AllocatePageBlock()
{
    // Twice the size, then the parts before and after an aligned block are
    // given back.
    const size_t span = PageBlockBytes * 2;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + PageBlockBytes - 1) & ~uintptr_t(PageBlockBytes - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const uintptr_t end = start + span;
    if (end > aligned + PageBlockBytes)
        munmap(reinterpret_cast<void*>(aligned + PageBlockBytes), end - (aligned + PageBlockBytes));
    void* block = reinterpret_cast<void*>(aligned);
    // Both are hints: a kernel without them leaves the pages to fault in
    // one by one, as for any other memory.
    madvise(block, PageBlockBytes, MADV_HUGEPAGE);
    madvise(block, PageBlockBytes, MADV_POPULATE_WRITE);
    bytesInUse += PageBlockBytes;
    return block;
}

void FreePageBlock(void* block)
{
    if (!block)
        return;
    munmap(block, PageBlockBytes);
    bytesInUse -= PageBlockBytes;
}

size_t PageBlockBytesInUse()
{
    return bytesInUse;
}

} // namespace tavix::sys
