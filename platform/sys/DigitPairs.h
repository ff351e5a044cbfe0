// "00".."99": the number writers copy two digits at a time from this table
// instead of dividing by ten for each digit; and the writers of whole
// numbers built on it.
#pragma once

#include <cstdint>
#include <cstring>

namespace tavix::sys {

inline constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                      "8081828384858687888990919293949596979899";

inline constexpr uint64_t kPowersOfTen[20] = {1ull,
                                       10ull,
                                       100ull,
                                       1000ull,
                                       10000ull,
                                       100000ull,
                                       1000000ull,
                                       10000000ull,
                                       100000000ull,
                                       1000000000ull,
                                       10000000000ull,
                                       100000000000ull,
                                       1000000000000ull,
                                       10000000000000ull,
                                       100000000000000ull,
                                       1000000000000000ull,
                                       10000000000000000ull,
                                       100000000000000000ull,
                                       1000000000000000000ull,
                                       10000000000000000000ull};

// How many decimal digits a nonzero value has.
inline int DigitCount(uint64_t value)
{
    // 1233 / 4096 is just above log10 2: a first guess from the bit width,
    // too small by at most one.
    const int guess = ((64 - __builtin_clzll(value)) * 1233) >> 12;
    return guess + (value >= kPowersOfTen[guess] ? 1 : 0);
}

inline void WriteFourDigits(char* to, uint32_t value)
{
    std::memcpy(to, kDigitPairs + 2 * (value / 100), 2);
    std::memcpy(to + 2, kDigitPairs + 2 * (value % 100), 2);
}

inline void WriteEightDigits(char* to, uint32_t value)
{
    WriteFourDigits(to, value / 10000);
    WriteFourDigits(to + 4, value % 10000);
}

// Writes the `count` (up to 20) low digits of value, leading zeros included.
// The three parts of up to eight digits are written independently of one
// another, not as one chain of divisions from the last digit to the first.
inline void WriteDigits(char* to, uint64_t value, int count)
{
    char text[20];
    const uint64_t high = value / 100000000;
    const auto low = static_cast<uint32_t>(value - high * 100000000);
    const auto top = static_cast<uint32_t>(high / 100000000);
    const auto middle = static_cast<uint32_t>(high - uint64_t{top} * 100000000);
    WriteFourDigits(text, top);
    WriteEightDigits(text + 4, middle);
    WriteEightDigits(text + 12, low);
    std::memcpy(to, text + 20 - count, static_cast<size_t>(count));
}

} // namespace tavix::sys
