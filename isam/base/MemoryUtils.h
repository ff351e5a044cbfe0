// Buffer growth of the engine's I/O, record and message buffers, and the
// conversion error of the value text parsers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// Grows the buffer to at least n bytes, its size rounded up to a multiple of
// step, zero-filling the new part; never shrinks; n below 1 frees it.
void GrowBuffer(int64_t n, int64_t step, std::vector<uint8_t>& buffer);

// Raises EConvertError with the message.
[[noreturn]] void RaiseConvertError(const std::string& message);

} // namespace tarn
