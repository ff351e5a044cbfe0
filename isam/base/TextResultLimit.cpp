// The evaluator's text cap: one atomic setting, read by every evaluation.
#include "isam/base/TextResultLimit.h"

#include "isam/base/EngineErrors.h"

#include <algorithm>
#include <atomic>

namespace tarn {

namespace {

std::atomic<int32_t> maxTextResultLength{LargestMemoLength};

} // namespace

void SetMaxTextResultLength(int64_t length)
{
    // Clamped while still 64 bits wide: 5000000000 becomes LargestMemoLength instead of wrapping
    // in the cast.
    maxTextResultLength.store(static_cast<int32_t>(std::clamp<int64_t>(length, 0, LargestMemoLength)));
}

int32_t MaxTextResultLength() { return maxTextResultLength.load(); }

void CheckTextResultLength(uint64_t length, const std::string& function)
{
    // Read once, so the test and the message name the same cap even if another thread changes it
    // meanwhile.
    const int32_t cap = MaxTextResultLength();
    // The clamp keeps the cap from being negative, so the unsigned cast preserves it; a length
    // equal to the cap passes.
    if (length > static_cast<uint64_t>(cap))
        RaiseEngineError(TARN_SQLPARSE, "", "", "", "", "", "",
                         "The result of " + function + " would hold " + std::to_string(length) +
                             " characters, more than the largest text of " + std::to_string(cap));
}

} // namespace tarn
