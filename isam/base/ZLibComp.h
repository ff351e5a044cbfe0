// Whole-buffer compression of remote messages in the zlib stream format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn {

// The decompression limit of callers that cannot say how long the output
// should be; small, so that a few megabytes of hostile input cannot make
// the engine inflate gigabytes before failing.
constexpr size_t DefaultUncompressLimit = size_t(64) << 20;

// The process-wide limit UncompressBuffer applies when its caller names
// none; DefaultUncompressLimit until set.
size_t UncompressLimit();
void SetUncompressLimit(size_t bytes);

// The input compressed at level 9; raises engine error 15001 on failure.
std::vector<uint8_t> CompressBuffer(const void* input, size_t length);
// The whole of one zlib stream decompressed; raises engine error 15002 for
// corrupt, truncated or trailing data and for output beyond maxOutput,
// which callers set to the length they expect (0: UncompressLimit()).
std::vector<uint8_t> UncompressBuffer(const void* input, size_t length, size_t maxOutput = 0);
// Bytes the calling thread's last UncompressBuffer produced, also when it
// failed: the decompressor's own count of its output.
size_t LastUncompressedCount();

} // namespace tarn
