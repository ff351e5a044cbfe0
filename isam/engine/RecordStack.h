// TRecordStack: the pool of spare record buffers of one data file, so that
// cache misses and sorts recycle buffers instead of allocating them.
#pragma once

#include "isam/engine/BufferCache.h"
#include "isam/engine/Record.h"

#include <memory>

namespace tarn {

class TRecordStack : public TSpareStack<TRecord, 64> {
public:
    explicit TRecordStack(TDataFile* file) : file_(file) {}

    // The last spare buffer, cleared and unused, or a new one of the file's
    // record size.
    std::unique_ptr<TRecord> Get();

private:
    TDataFile* file_;
};

} // namespace tarn
