// TRecordStack: the pool of spare record buffers of one data file, so that
// cache misses and sorts recycle buffers instead of allocating them.
#pragma once

#include "isam/engine/Record.h"

#include <memory>
#include <vector>

namespace tarn {

class TRecordStack {
public:
    static constexpr size_t Capacity = 64;

    explicit TRecordStack(TDataFile* file) : file_(file) {}

    // The last spare buffer, cleared and unused, or a new one of the file's
    // record size.
    std::unique_ptr<TRecord> Get();
    // Keeps the buffer while fewer than Capacity are spare, else frees it.
    void Put(std::unique_ptr<TRecord>& record);
    void Clear() { spares_.clear(); }
    size_t Count() const { return spares_.size(); }

private:
    TDataFile* file_;
    std::vector<std::unique_ptr<TRecord>> spares_;
};

} // namespace tarn
