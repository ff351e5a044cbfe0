// The checksum of a commit journal's entries: CRC-32C (the Castagnoli
// polynomial), which the processor's own instruction computes eight bytes
// at a step where it has one. Every changing statement checksums each
// before-image it journals, a whole block at a time, so this runs over
// about as many bytes as the statement changes blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

// The CRC-32C of the bytes, continuing from crc (0 to start).
uint32_t JournalChecksum(uint32_t crc, const uint8_t* bytes, size_t length);

// The two ways of computing it, for tests that hold them to each other and
// to the known answers; JournalChecksum picks the processor's where it can.
uint32_t JournalChecksumPortable(uint32_t crc, const uint8_t* bytes, size_t length);
// Only where JournalChecksumHasInstruction is true.
uint32_t JournalChecksumInstruction(uint32_t crc, const uint8_t* bytes, size_t length);
bool JournalChecksumHasInstruction();

} // namespace tarn
