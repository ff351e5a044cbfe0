// Buffers are vectors: their size is the capacity the engine's routines
// reason about, and they free themselves.
#include "isam/base/MemoryUtils.h"

#include "platform/sys/Exception.h"

namespace tarn {

void GrowBuffer(int64_t n, int64_t step, std::vector<uint8_t>& buffer)
{
    if (n < 1) {
        buffer.clear();
        buffer.shrink_to_fit();
        return;
    }
    if (static_cast<uint64_t>(n) <= buffer.size())
        return;
    if (step < 1)
        step = 1;
    const int64_t capacity = ((n + step - 1) / step) * step;
    buffer.resize(static_cast<size_t>(capacity), 0);
}

void RaiseConvertError(const std::string& message) { throw tavix::sys::EConvertError(message); }

} // namespace tarn
