// Base64 and the ASCII-to-EBCDIC table.
#include "export/KVEMIME.h"

#include <array>

namespace tavix::exporter {

// Turns raw bytes into Base64 text and single ASCII bytes into EBCDIC ones. The encoder takes
// three bytes at a time as one 24-bit group and cuts it into four 6-bit indexes, then handles one
// or two left-over bytes with "=" filling. The EBCDIC side is a 256-entry table built at compile
// time, so a lookup is one array read with no set-up. Both are free of shared changing state, but
// data and result must be different strings, since result is cleared before data is read.
void Base64Encode(const std::string& data, std::string& result)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    result.clear();
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    result.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs under two bytes.
    for (; i + 2 < data.size(); i += 3) {
        // The inner casts keep bytes from 0x80 up from being sign-extended into the other
        // positions of the group.
        std::uint32_t group = std::uint32_t(std::uint8_t(data[i])) << 16 | std::uint32_t(std::uint8_t(data[i + 1])) << 8
                              | std::uint8_t(data[i + 2]);
        result += kAlphabet[group >> 18 & 63];
        result += kAlphabet[group >> 12 & 63];
        result += kAlphabet[group >> 6 & 63];
        result += kAlphabet[group & 63];
    }
    std::size_t rest = data.size() - i;
    if (rest == 0)
        return;
    // One byte "M" (0x4D) gives indexes 19 and 16, so "TQ=="; two bytes "Ma" give "TWE=".
    std::uint32_t group = std::uint32_t(std::uint8_t(data[i])) << 16;
    if (rest == 2)
        group |= std::uint32_t(std::uint8_t(data[i + 1])) << 8;
    result += kAlphabet[group >> 18 & 63];
    result += kAlphabet[group >> 12 & 63];
    result += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
    result += '=';
}

namespace {

constexpr std::array<std::uint8_t, 256> BuildEbcdicTable()
{
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 32; ++i)
        table[i] = std::uint8_t(i);
    // Codes 127 to 255 keep this value, the same one the full stop gets below.
    for (int i = 32; i < 256; ++i)
        table[i] = 0x4B;
    // Printable ASCII from the blank (32) to the tilde (126).
    constexpr std::uint8_t printable[] = {
        0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,  // blank .. /
        0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,                                      // 0 .. 9
        0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F, 0x7C,                                                        // : .. @
        0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,                                            // A .. I
        0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,                                            // J .. R
        0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9,                                                  // S .. Z
        0xAD, 0xE0, 0xBD, 0x5F, 0x6D, 0x7D,                                                              // [ .. `
        0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,                                            // a .. i
        0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,                                            // j .. r
        0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,                                                  // s .. z
        0xC0, 0x6A, 0xD0, 0xA1};                                                                         // { .. ~
    for (int i = 0; i < 95; ++i)
        table[32 + i] = printable[i];
    return table;
}

constexpr std::array<std::uint8_t, 256> kEbcdic = BuildEbcdicTable();
// The tilde is the last entry, so an extra or missing value earlier in the list shifts it and
// stops the build.
static_assert(kEbcdic['~'] == 0xA1 && kEbcdic['Z'] == 0xE9 && kEbcdic['a'] == 0x81);

} // namespace

// The 8-bit argument cannot index past the 256 entries. "A" (65) gives 0xC1.
std::uint8_t AsciiToEbcdic(std::uint8_t ch)
{
    return kEbcdic[ch];
}

} // namespace tavix::exporter
