// Sortable key encodings of index keys: each value becomes big-endian bytes
// that compare in the value's order as plain unsigned bytes, so index pages
// compare keys with CompareKeyBuffers instead of typed comparisons.
#pragma once

#include "isam/base/CompareResult.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarn {

void IntegerToKey(int32_t value, uint8_t* key);  // 4 bytes
void SmallIntToKey(int16_t value, uint8_t* key); // 2 bytes
void WordToKey(uint16_t value, uint8_t* key);    // 2 bytes
void LargeIntToKey(int64_t value, uint8_t* key); // 8 bytes
// Currency as its 64-bit count of ten-thousandths; 8 bytes.
void CurrencyToKey(int64_t value, uint8_t* key);
// 8 bytes; -0 gives the key of 0.
void FloatToKey(double value, uint8_t* key);
// Each of n bytes (1 to 255) becomes 255 minus it: descending key fields.
void InvertKeyBytes(uint8_t* buffer, uint8_t n);

// Unsigned byte order over n bytes; a null a is greater whatever the
// direction; descending swaps the sign.
TCompareResult CompareKeyBuffers(const uint8_t* a, const uint8_t* b, uint16_t n, bool descending);
// Byte order of short keys without a library call: a walk compares two or
// three keys per row, a page search and a sort about ten to twenty, mostly
// keys of a few bytes, where the call and its set-up cost more than the
// bytes. Eight (then four) bytes at a time read as big-endian words, whose
// order as numbers is the order of their bytes; the sign alone counts.
template <typename T> T KeyWord(const uint8_t* bytes)
{
    T value = 0;
    std::memcpy(&value, bytes, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        return value;
    else if constexpr (sizeof(T) == 8)
        return __builtin_bswap64(value);
    else
        return __builtin_bswap32(value);
}

inline int ShortKeyOrder(const uint8_t* a, const uint8_t* b, size_t length)
{
    for (; length >= 8; a += 8, b += 8, length -= 8) {
        const uint64_t x = KeyWord<uint64_t>(a), y = KeyWord<uint64_t>(b);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (length >= 4) {
        const uint32_t x = KeyWord<uint32_t>(a), y = KeyWord<uint32_t>(b);
        if (x != y)
            return x < y ? -1 : 1;
        a += 4;
        b += 4;
        length -= 4;
    }
    for (; length > 0; ++a, ++b, --length)
        if (*a != *b)
            return *a < *b ? -1 : 1;
    return 0;
}

// Byte order over length bytes: short keys inline, longer ones by memcmp.
constexpr size_t InlineKeyBytes = 24;
inline int KeyBytesOrder(const uint8_t* a, const uint8_t* b, size_t length)
{
    return length <= InlineKeyBytes ? ShortKeyOrder(a, b, length) : std::memcmp(a, b, length);
}

// Equal leading bytes, at most n and at most 254.
uint8_t CommonPrefixLength(const uint8_t* a, const uint8_t* b, size_t n);
// Zero bytes counted backwards from lastByte, at most n and at most 254.
uint8_t CountTrailingZeros(const uint8_t* lastByte, size_t n);
// n (at most 255) zero bytes.
void ZeroBytes(uint8_t* buffer, uint8_t n);

} // namespace tarn
