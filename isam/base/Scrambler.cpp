// A 16-bit running value starts as key1 * 256 + key2; each byte is combined
// by exclusive-or with both bytes of it, and it then advances by a fixed odd
// step. Obfuscation only: it keeps table contents from plain view, no more.
#include "isam/base/Scrambler.h"

namespace tarn {

namespace {

constexpr uint16_t RunningStep = 0x9E37;

void Transform(void* buffer, uint16_t length, uint8_t key1, uint8_t key2)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint16_t running = static_cast<uint16_t>((key1 << 8) | key2);
    for (uint16_t i = 0; i < length; ++i) {
        bytes[i] ^= static_cast<uint8_t>((running >> 8) ^ (running & 0xFF));
        running = static_cast<uint16_t>(running + RunningStep);
    }
}

} // namespace

void ScrambleBuffer(void* buffer, uint16_t length, uint8_t key1, uint8_t key2) { Transform(buffer, length, key1, key2); }

void UnscrambleBuffer(void* buffer, uint16_t length, uint8_t key1, uint8_t key2) { Transform(buffer, length, key1, key2); }

} // namespace tarn
