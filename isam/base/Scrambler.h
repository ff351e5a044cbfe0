// The buffer scrambler of encrypted tables: an in-place byte transform that
// is its own inverse for a given two-byte key. The transform is part of the
// table file format, so it must never change.
#pragma once

#include <cstdint>

namespace tarn {

void ScrambleBuffer(void* buffer, uint16_t length, uint8_t key1, uint8_t key2);
void UnscrambleBuffer(void* buffer, uint16_t length, uint8_t key1, uint8_t key2);

} // namespace tarn
