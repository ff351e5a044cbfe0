// Buffer growth of the engine's I/O, record and message buffers, and the
// conversion error of the value text parsers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarn {

// Grows the buffer to at least n bytes, its size rounded up to a multiple of
// step, zero-filling the new part; never shrinks; n below 1 frees it.
void GrowBuffer(int64_t n, int64_t step, std::vector<uint8_t>& buffer);

// A vector's allocator whose resize without a value leaves the new elements
// as it finds them, for buffers that are written whole right after they grow
// (a page's entries by the decoder, a value by its load); a resize with a
// value, and every other way to grow, still writes it.
template <class T>
struct TUnfilledAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = TUnfilledAllocator<U>;
    };
    TUnfilledAllocator() = default;
    template <class U>
    TUnfilledAllocator(const TUnfilledAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// Sets the size of a vector of unfilled bytes. Such a vector moves and fills
// its bytes one by one (its allocator is not the standard one), so this
// moves the kept bytes in one copy, into room for `room` bytes when they
// must move, and zeroes the new bytes in one pass when asked.
template <class TBytes>
void ResizeBytes(TBytes& bytes, size_t n, bool zero, size_t room = 0)
{
    const size_t kept = std::min(bytes.size(), n);
    if (n > bytes.capacity()) {
        TBytes moved;
        moved.reserve(std::max(n, room));
        moved.resize(n);
        if (kept > 0)
            std::memcpy(moved.data(), bytes.data(), kept);
        bytes.swap(moved);
    } else {
        bytes.resize(n);
    }
    if (zero && n > kept)
        std::memset(bytes.data() + kept, 0, n - kept);
}

// Raises EConvertError with the message.
[[noreturn]] void RaiseConvertError(const std::string& message);

} // namespace tarn
