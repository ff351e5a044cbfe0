// Memory files: the base class keeps sizes and positions; this class moves
// the bytes. Bytes past a cut are zeroed, so a file that later grows again
// reads zeros there as a disk file would.
#include "isam/base/MemoryFile.h"

#include "isam/base/MemoryUtils.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {

constexpr int64_t BufferStep = 4096;

} // namespace

int32_t TMemoryFile::CreateNew()
{
    TSectionGuard guard(Lock);
    GrowBuffer(0, BufferStep, Buffer);
    return TAbstractFile::CreateNew();
}

int32_t TMemoryFile::Read(int32_t id, void* buffer, int32_t count)
{
    TSectionGuard guard(Lock);
    int64_t start = 0;
    const int32_t available = AdvanceRead(id, count, start);
    if (available > 0)
        std::memcpy(buffer, Buffer.data() + start, static_cast<size_t>(available));
    return available;
}

int32_t TMemoryFile::Write(int32_t id, const void* buffer, int32_t count)
{
    TSectionGuard guard(Lock);
    int64_t start = 0;
    const int32_t written = AdvanceWrite(id, count, start);
    if (written < 0)
        return 0;
    if (count == 0) {
        // A cut at or beyond the old end grows the buffer to the position.
        if (start == 0)
            GrowBuffer(0, BufferStep, Buffer);
        else if (static_cast<size_t>(start) > Buffer.size())
            GrowBuffer(start, BufferStep, Buffer);
        else
            std::fill(Buffer.begin() + start, Buffer.end(), uint8_t(0));
        return 0;
    }
    // A write past the end appends its bytes rather than zeroing a whole
    // step of the buffer first and copying over it: a memory table is made
    // for each small result, and its first writes are all appends.
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const auto begin = static_cast<size_t>(start), end = begin + static_cast<size_t>(written);
    if (end > Buffer.size()) {
        if (begin > Buffer.size())
            Buffer.resize(begin, 0);
        const size_t inside = Buffer.size() - begin;
        if (inside > 0)
            std::memcpy(Buffer.data() + begin, bytes, inside);
        Buffer.insert(Buffer.end(), bytes + inside, bytes + written);
        return written;
    }
    std::memcpy(Buffer.data() + begin, bytes, static_cast<size_t>(written));
    return written;
}

} // namespace tarn
