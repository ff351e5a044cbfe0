// Sortable key encodings of index keys: each value becomes big-endian bytes
// that compare in the value's order as plain unsigned bytes, so index pages
// compare keys with CompareKeyBuffers instead of typed comparisons.
#pragma once

#include "isam/base/CompareResult.h"

#include <cstddef>
#include <cstdint>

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
// Equal leading bytes, at most n and at most 254.
uint8_t CommonPrefixLength(const uint8_t* a, const uint8_t* b, size_t n);
// Zero bytes counted backwards from lastByte, at most n and at most 254.
uint8_t CountTrailingZeros(const uint8_t* lastByte, size_t n);
// n (at most 255) zero bytes.
void ZeroBytes(uint8_t* buffer, uint8_t n);

} // namespace tarn
