// Key encodings: signed integers flip their sign bit so negatives sort first;
// floats set the sign bit of non-negative values and invert negative ones,
// which reverses their magnitude order.
#include "isam/base/KeyEncoding.h"

#include <bit>
#include <cstring>

namespace tarn {

namespace {

// The low `bytes` bytes of value, most significant first: one byte swap and
// one store, where a byte at a time cost a key build most of its steps.
void StoreBigEndian(uint64_t value, uint8_t* key, int bytes)
{
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t swapped = __builtin_bswap64(value << (64 - 8 * bytes));
        std::memcpy(key, &swapped, static_cast<size_t>(bytes));
    } else {
        for (int i = bytes - 1; i >= 0; --i) {
            key[i] = static_cast<uint8_t>(value);
            value >>= 8;
        }
    }
}

} // namespace

void IntegerToKey(int32_t value, uint8_t* key) { StoreBigEndian(static_cast<uint32_t>(value) ^ 0x80000000u, key, 4); }

void SmallIntToKey(int16_t value, uint8_t* key) { StoreBigEndian(static_cast<uint16_t>(value) ^ 0x8000u, key, 2); }

void WordToKey(uint16_t value, uint8_t* key) { StoreBigEndian(value, key, 2); }

void LargeIntToKey(int64_t value, uint8_t* key)
{
    StoreBigEndian(static_cast<uint64_t>(value) ^ 0x8000000000000000ull, key, 8);
}

void CurrencyToKey(int64_t value, uint8_t* key) { LargeIntToKey(value, key); }

void FloatToKey(double value, uint8_t* key)
{
    if (value == 0)
        value = 0.0; // -0 and 0 share one key
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    StoreBigEndian(value < 0 ? ~bits : bits | 0x8000000000000000ull, key, 8);
}

void InvertKeyBytes(uint8_t* buffer, uint8_t n)
{
    for (uint8_t i = 0; i < n; ++i)
        buffer[i] = static_cast<uint8_t>(255 - buffer[i]);
}

TCompareResult CompareKeyBuffers(const uint8_t* a, const uint8_t* b, uint16_t n, bool descending)
{
    if (!a)
        return TCompareResult::cmpGreater;
    if (n == 0)
        return TCompareResult::cmpEqual;
    const int order = std::memcmp(a, b, n);
    if (order == 0)
        return TCompareResult::cmpEqual;
    const bool less = (order < 0) != descending;
    return less ? TCompareResult::cmpLess : TCompareResult::cmpGreater;
}

uint8_t CommonPrefixLength(const uint8_t* a, const uint8_t* b, size_t n)
{
    const size_t limit = n < 254 ? n : 254;
    size_t count = 0;
    while (count < limit && a[count] == b[count])
        ++count;
    return static_cast<uint8_t>(count);
}

uint8_t CountTrailingZeros(const uint8_t* lastByte, size_t n)
{
    const size_t limit = n < 254 ? n : 254;
    size_t count = 0;
    while (count < limit && *(lastByte - count) == 0)
        ++count;
    return static_cast<uint8_t>(count);
}

void ZeroBytes(uint8_t* buffer, uint8_t n) { std::memset(buffer, 0, n); }

} // namespace tarn
