// "00".."99": the number writers copy two digits at a time from this table
// instead of dividing by ten for each digit; and the writers of whole
// numbers built on it.
#pragma once

#include <bit>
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

// The eight digits of a value below 10^8 as the eight bytes of one word,
// first digit in the lowest byte: the value is split into halves of four
// digits, then pairs, then digits, each step dividing every lane of the word
// at once by a multiplication (x * 10486 >> 20 is x / 100 below 10^4, x * 103
// >> 10 is x / 10 below 100). One store of the word then writes them all, so
// a copy that reads them back is not held up by many small stores.
inline uint64_t EightDigitsWord(uint32_t value)
{
    static_assert(std::endian::native == std::endian::little, "digits are laid out from the lowest byte");
    const uint64_t halves = uint64_t{value / 10000} | (uint64_t{value % 10000} << 32);
    const uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007Full;
    const uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
    const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;
    const uint64_t digits = tens | ((pairs - tens * 10) << 8);
    return digits | 0x3030303030303030ull;
}

// Writes the twenty digits of value, leading zeros included, into 24 bytes
// at `to` and answers where its `count` low digits begin.
inline const char* WriteDigits(char* to, uint64_t value, int count)
{
    constexpr uint64_t kEightZeros = 0x3030303030303030ull;
    if (value < 100000000) {
        // Amounts, counts and fractions of a few places mostly end here: the
        // words above the last are zeros, without the divisions for them.
        const uint64_t words[3] = {kEightZeros, kEightZeros, EightDigitsWord(static_cast<uint32_t>(value))};
        std::memcpy(to, words, sizeof words);
        return to + 24 - count;
    }
    const uint64_t high = value / 100000000;
    const auto low = static_cast<uint32_t>(value - high * 100000000);
    const auto top = static_cast<uint32_t>(high / 100000000);
    const auto middle = static_cast<uint32_t>(high - uint64_t{top} * 100000000);
    const uint64_t words[3] = {EightDigitsWord(top), EightDigitsWord(middle), EightDigitsWord(low)};
    std::memcpy(to, words, sizeof words);
    return to + 24 - count;
}
} // namespace tavix::sys
