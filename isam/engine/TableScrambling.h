// The two fixed keys with which encrypted tables scramble their bytes: the
// data key for headers, descriptors, records, pages and blocks, the text key
// for the description and password. Changing either breaks every encrypted
// table already written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

struct TScrambleKey {
    uint8_t Key1;
    uint8_t Key2;
};

inline constexpr TScrambleKey TableDataKey{0x5A, 0xC3};
inline constexpr TScrambleKey TableTextKey{0x3E, 0x91};

// The scrambler takes 16-bit lengths; longer blocks (many descriptors, a
// record of 65536 bytes) are scrambled in pieces of 65535 bytes, each
// starting again from the key. The transform is its own inverse.
void ScrambleBytes(void* buffer, size_t length, TScrambleKey key);

} // namespace tarn
