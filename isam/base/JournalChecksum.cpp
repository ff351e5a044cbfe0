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
__attribute__((target("sse4.2"))) uint32_t InstructionCrc(uint32_t crc, const uint8_t* bytes, size_t length)
{
    uint64_t value = ~crc;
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
