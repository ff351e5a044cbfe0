// The three-way result that key, text and character comparisons of the
// engine share.
#pragma once

#include <cstdint>

namespace tarn {

enum class TCompareResult : int8_t { cmpLess = -1, cmpEqual = 0, cmpGreater = 1 };

} // namespace tarn
