// An allocator for arrays that grow by doubling to millions of entries (a
// dataset's row list): once an array reaches half a page block it comes
// from page spans, whose memory arrives a large page per fault. From the
// heap, each doubling of a large array is fresh memory faulted in one small
// page at a time, and on a loaded machine those faults cost as much as
// storing the rows themselves. Smaller arrays stay on the heap.
#pragma once

#include "platform/sys/PageMemory.h"

#include <cstddef>
#include <new>

namespace tavix::sys {

template <class T>
class TPageAllocator {
public:
    using value_type = T;

    TPageAllocator() noexcept = default;
    template <class U>
    TPageAllocator(const TPageAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t count)
    {
        const size_t bytes = count * sizeof(T);
        if (!Spanned(bytes))
            return static_cast<T*>(::operator new(bytes));
        void* span = AllocatePageSpan(bytes);
        if (!span)
            throw std::bad_alloc();
        return static_cast<T*>(span);
    }
    void deallocate(T* array, size_t count) noexcept
    {
        const size_t bytes = count * sizeof(T);
        if (Spanned(bytes))
            FreePageSpan(array, bytes);
        else
            ::operator delete(array);
    }

    template <class U>
    bool operator==(const TPageAllocator<U>&) const noexcept
    {
        return true;
    }

private:
    static bool Spanned(size_t bytes) { return bytes >= PageBlockBytes / 2; }
};

} // namespace tavix::sys
