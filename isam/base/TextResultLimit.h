// The cap on text results of the evaluator. A text result can grow with
// every nesting level (REPLACE, concatenation), so each is checked against
// the cap before it is built, and a result past it is an engine error.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

// The largest memo the engine stores: a blob length is an int32, and a text
// value's Size counts its terminator as well.
constexpr int32_t LargestMemoLength = INT32_MAX - 1;

// The process-wide cap in characters (default LargestMemoLength); values
// outside 0..LargestMemoLength are clamped.
void SetMaxTextResultLength(int64_t length);
int32_t MaxTextResultLength();

// Raises engine error 11949 naming the function when a text of `length`
// characters would exceed the cap.
void CheckTextResultLength(uint64_t length, const std::string& function);

} // namespace tarn
