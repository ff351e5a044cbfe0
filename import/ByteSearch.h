// Finding the next byte of interest in text: the record cutter and the field
// splitter only stop at a separator or a qualifier, and a record's other bytes
// are passed over eight at a time instead of one by one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavix::importer {

// The index of the first byte from `from` below `stop` that is a or b (give
// the same byte twice for one); stop when none is.
inline std::size_t FindEitherByte(const char* text, std::size_t from, std::size_t stop, char a, char b)
{
    std::size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kOnes = 0x0101010101010101ULL;
        constexpr uint64_t kHighs = 0x8080808080808080ULL;
        const uint64_t pa = kOnes * static_cast<unsigned char>(a);
        const uint64_t pb = kOnes * static_cast<unsigned char>(b);
        for (; i + 8 <= stop; i += 8) {
            uint64_t word = 0;
            std::memcpy(&word, text + i, 8);
            const uint64_t xa = word ^ pa, xb = word ^ pb;
            // A zero byte of xa or xb is a match. The lowest flagged byte is
            // always a true one (a false flag needs a borrow from a true zero
            // below it), so its place is exact.
            const uint64_t hits = ((xa - kOnes) & ~xa & kHighs) | ((xb - kOnes) & ~xb & kHighs);
            if (hits)
                return i + std::size_t(std::countr_zero(hits) >> 3);
        }
    }
    for (; i < stop; ++i)
        if (text[i] == a || text[i] == b)
            return i;
    return stop;
}

// Bit k of A says whether byte k of the 64 at text is a, bit k of B whether
// it is b.
struct TByteMasks {
    uint64_t A = 0;
    uint64_t B = 0;
};

inline TByteMasks MatchBytes64(const char* text, char a, char b)
{
    TByteMasks masks;
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi8(a), wantB = _mm_set1_epi8(b);
    for (int k = 0; k < 4; ++k) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * k));
        masks.A |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wantA)))) << (16 * k);
        masks.B |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wantB)))) << (16 * k);
    }
#else
    for (int k = 0; k < 64; ++k) {
        masks.A |= uint64_t(text[k] == a) << k;
        masks.B |= uint64_t(text[k] == b) << k;
    }
#endif
    return masks;
}

// Bit k of the answer: whether bits 0 to k of bits hold an odd number of ones
// (whether a text is inside quotes after byte k, bits being its qualifiers).
inline uint64_t PrefixParity(uint64_t bits)
{
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
}

} // namespace tavix::importer
