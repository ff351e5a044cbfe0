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

size_t SpanBytes(size_t bytes)
{
    return (bytes + PageBlockBytes - 1) / PageBlockBytes * PageBlockBytes;
}

// Maps `bytes` (whole blocks) at a block boundary, asking for large pages;
// nullptr when the system has no memory to map.
void* MapAligned(size_t bytes)
{
    // A block more than asked for, then the parts before and after the
    // aligned span are given back.
    const size_t span = bytes + PageBlockBytes;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + PageBlockBytes - 1) & ~uintptr_t(PageBlockBytes - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const uintptr_t end = start + span;
    if (end > aligned + bytes)
        munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    void* block = reinterpret_cast<void*>(aligned);
    // A hint: a kernel without it leaves the pages to fault in one by one,
    // as for any other memory.
    madvise(block, bytes, MADV_HUGEPAGE);
    bytesInUse += bytes;
    return block;
}

} // namespace

void* AllocatePageBlock()
{
    void* block = MapAligned(PageBlockBytes);
    // Also a hint; a block is filled at once, so it is made present in one call.
    if (block)
        madvise(block, PageBlockBytes, MADV_POPULATE_WRITE);
    return block;
}

void FreePageBlock(void* block)
{
    if (!block)
        return;
    munmap(block, PageBlockBytes);
    bytesInUse -= PageBlockBytes;
}

void* AllocatePageSpan(size_t bytes)
{
    return bytes ? MapAligned(SpanBytes(bytes)) : nullptr;
}

void FreePageSpan(void* span, size_t bytes)
{
    if (!span)
        return;
    munmap(span, SpanBytes(bytes));
    bytesInUse -= SpanBytes(bytes);
}

size_t PageBlockBytesInUse()
{
    return bytesInUse;
}

} // namespace tavix::sys
