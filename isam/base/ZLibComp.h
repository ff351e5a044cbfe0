// Whole-buffer compression of remote messages in the zlib stream format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn {

// Decompressed output beyond this is refused as corrupt input.
constexpr size_t MaxUncompressedSize = size_t(1) << 30;

// The input compressed at level 9; raises engine error 15001 on failure.
std::vector<uint8_t> CompressBuffer(const void* input, size_t length);
// The whole of one zlib stream decompressed; raises engine error 15002 for
// corrupt, truncated or trailing data and for output beyond maxOutput.
std::vector<uint8_t> UncompressBuffer(const void* input, size_t length, size_t maxOutput = MaxUncompressedSize);

} // namespace tarn
