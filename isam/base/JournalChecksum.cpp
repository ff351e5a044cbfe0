// CRC-32C by the processor's instruction where there is one, else by tables
// eight bytes at a time; both give the same value for the same bytes.
#include "isam/base/JournalChecksum.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace tarn {

namespace {

// The Castagnoli polynomial, bit-reversed.
constexpr uint32_t Polynomial = 0x82F63B78u;

using TTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr TTables MakeTables()
{
    TTables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t crc = n;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ Polynomial : crc >> 1;
        tables[0][n] = crc;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (size_t t = 1; t < 8; ++t)
            tables[t][n] = (tables[t - 1][n] >> 8) ^ tables[0][tables[t - 1][n] & 0xFF];
    return tables;
}

constexpr TTables Tables = MakeTables();

#if defined(__x86_64__)
// The instruction waits for its previous result, so one chain of it runs at
// a third of the speed the processor could: long inputs go as three
// stripes at once, each chain on its own, and the three are joined by
// moving the earlier ones' values past the bytes that follow them (feeding
// zero bytes is linear in the value, so tables do it).
constexpr size_t Stripe = 256;

struct TZeroFeed {
    std::array<std::array<uint32_t, 256>, 4> Tables{};

    explicit TZeroFeed(size_t bytes)
    {
        uint32_t basis[32];
        for (int bit = 0; bit < 32; ++bit) {
            uint32_t value = uint32_t{1} << bit;
            for (size_t n = 0; n < bytes; ++n)
                value = (value >> 8) ^ tarn::Tables[0][value & 0xFF];
            basis[bit] = value;
        }
        for (size_t k = 0; k < 4; ++k)
            for (uint32_t byte = 0; byte < 256; ++byte) {
                uint32_t value = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (byte & (1u << bit))
                        value ^= basis[8 * k + static_cast<size_t>(bit)];
                Tables[k][byte] = value;
            }
    }

    uint32_t operator()(uint64_t value) const
    {
        return Tables[0][value & 0xFF] ^ Tables[1][(value >> 8) & 0xFF] ^ Tables[2][(value >> 16) & 0xFF] ^
               Tables[3][(value >> 24) & 0xFF];
    }
};

const TZeroFeed PastOneStripe(Stripe), PastTwoStripes(2 * Stripe);

uint64_t Word(const uint8_t* bytes)
{
    uint64_t word = 0;
    std::memcpy(&word, bytes, 8);
    return word;
}

__attribute__((target("sse4.2"))) uint32_t InstructionCrc(uint32_t crc, const uint8_t* bytes, size_t length)
{
    uint64_t value = ~crc;
    for (; length >= 3 * Stripe; bytes += 3 * Stripe, length -= 3 * Stripe) {
        uint64_t first = value, second = 0, third = 0;
        // Four words of each stripe a step: the loop's own count and test
        // would otherwise be a third of the instructions a block costs.
#pragma GCC unroll 4
        for (size_t at = 0; at < Stripe; at += 8) {
            first = _mm_crc32_u64(first, Word(bytes + at));
            second = _mm_crc32_u64(second, Word(bytes + Stripe + at));
            third = _mm_crc32_u64(third, Word(bytes + 2 * Stripe + at));
        }
        value = PastTwoStripes(first) ^ PastOneStripe(second) ^ third;
    }
    for (; length >= 8; bytes += 8, length -= 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes, 8);
        value = _mm_crc32_u64(value, word);
    }
    auto narrow = static_cast<uint32_t>(value);
    for (; length > 0; ++bytes, --length)
        narrow = _mm_crc32_u8(narrow, *bytes);
    return ~narrow;
}

// Asked before main, where the processor's features may not be known yet
// unless asked for first.
const bool HasInstruction = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.2") != 0;
}();
#else
const bool HasInstruction = false;
#endif

} // namespace

uint32_t JournalChecksumPortable(uint32_t crc, const uint8_t* bytes, size_t length)
{
    crc = ~crc;
    for (; length >= 8; bytes += 8, length -= 8) {
        uint32_t low = 0, high = 0;
        std::memcpy(&low, bytes, 4);
        std::memcpy(&high, bytes + 4, 4);
        // The tables read the bytes in memory order: on a big-endian
        // machine the words would need swapping first.
        static_assert(std::endian::native == std::endian::little);
        low ^= crc;
        crc = Tables[7][low & 0xFF] ^ Tables[6][(low >> 8) & 0xFF] ^ Tables[5][(low >> 16) & 0xFF] ^
              Tables[4][low >> 24] ^ Tables[3][high & 0xFF] ^ Tables[2][(high >> 8) & 0xFF] ^
              Tables[1][(high >> 16) & 0xFF] ^ Tables[0][high >> 24];
    }
    for (; length > 0; ++bytes, --length)
        crc = (crc >> 8) ^ Tables[0][(crc ^ *bytes) & 0xFF];
    return ~crc;
}

bool JournalChecksumHasInstruction() { return HasInstruction; }

uint32_t JournalChecksumInstruction(uint32_t crc, const uint8_t* bytes, size_t length)
{
#if defined(__x86_64__)
    return InstructionCrc(crc, bytes, length);
#else
    return JournalChecksumPortable(crc, bytes, length);
#endif
}

uint32_t JournalChecksum(uint32_t crc, const uint8_t* bytes, size_t length)
{
    return HasInstruction ? JournalChecksumInstruction(crc, bytes, length)
                          : JournalChecksumPortable(crc, bytes, length);
}

} // namespace tarn
