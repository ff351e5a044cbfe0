// The file side of the buffer caches: where a newcomer's buffer comes from
// once a cache is full, and the write-behind that puts dirty buffers on disk
// sorted, one write per run of consecutive numbers. The data file's records
// and the blob file's blocks use all of it; the index pages use the runs.
#pragma once

#include "isam/base/FileHandler.h"
#include "isam/base/MemoryUtils.h"
#include "isam/engine/BufferCache.h"
#include "isam/engine/FileAccessGuard.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarn {

// Calls writeRun(begin, end) for each run [begin, end) of `buffers`, sorted
// by number, whose numbers follow one another; a run holds at most maxRun.
template <class TBuffer, class TWriteRun>
void ForEachConsecutiveRun(const std::vector<TBuffer*>& buffers, size_t maxRun, TWriteRun writeRun)
{
    for (size_t begin = 0; begin < buffers.size();) {
        size_t end = begin + 1;
        while (end < buffers.size() && end - begin < maxRun &&
               int64_t{buffers[end]->Number()} == int64_t{buffers[end - 1]->Number()} + 1)
            ++end;
        writeRun(begin, end);
        begin = end;
    }
}

// A cache of fixed-size buffers numbered from 1, stored one after another
// from FirstOffset.
struct TBufferLayout {
    int64_t FirstOffset = 0;
    int32_t BufferSize = 0;

    int64_t Offset(int32_t number) const { return FirstOffset + int64_t{number - 1} * BufferSize; }
};

// A buffer for a newcomer: a spare while the cache is under `limit`, else
// the least recently used clean, unused one, else (with `mayFlush`) one
// freed by writing the dirty ones; failing all, a spare with the limit
// raised by `growth`, since buffers in use or inside a transaction must
// stay. Recycled buffers come back uncleared, spares as `spare` gives them;
// nullptr when the cache did not hold its own victim.
template <class TBuffer, class TSpare, class TFlush>
std::unique_ptr<TBuffer> TakeCacheBuffer(TBufferCache<TBuffer>& cache, int32_t& limit, int32_t growth,
                                         bool mayFlush, TSpare spare, TFlush flush, bool& recycled)
{
    recycled = false;
    if (static_cast<int64_t>(cache.Count()) < limit)
        return spare();
    TBuffer* victim = cache.FindVictim();
    if (!victim && mayFlush) {
        flush();
        victim = cache.FindVictim();
    }
    if (!victim) {
        limit += growth;
        return spare();
    }
    recycled = true;
    return cache.Remove(victim);
}

// Writes the cache's dirty, unused buffers in runs of consecutive numbers,
// each run in one write of at most a megabyte (so its length always fits
// the file layer). Buffers inside [skipStart, skipStart + skipLength), the
// batch a read is filling, stay as they are. False when none was written.
template <class TBuffer>
bool WriteDirtyRuns(TFileHandler& file, const TBufferCache<TBuffer>& cache, const TBufferLayout& layout,
                    int64_t skipStart, int64_t skipLength, std::vector<uint8_t>& writeBuffer, int64_t bufferStep)
{
    std::vector<TBuffer*> flush;
    for (size_t i = 0; i < cache.Count(); ++i) {
        TBuffer* buffer = cache.At(i);
        const int64_t position = layout.Offset(buffer->Number());
        const bool skipped = skipLength > 0 && position >= skipStart && position < skipStart + skipLength;
        if (buffer->Dirty && buffer->UseCount == 0 && !skipped)
            flush.push_back(buffer);
    }
    if (flush.empty())
        return false;
    const size_t maxRun = std::max<size_t>(1, (1 << 20) / layout.BufferSize);
    ForEachConsecutiveRun(flush, maxRun, [&](size_t begin, size_t end) {
        const int64_t length = int64_t(end - begin) * layout.BufferSize;
        GrowBuffer(length, bufferStep, writeBuffer);
        for (size_t i = begin; i < end; ++i)
            flush[i]->StoreTo(writeBuffer.data() + int64_t(i - begin) * layout.BufferSize);
        TFileAccessGuard access(file);
        file.Seek(layout.Offset(flush[begin]->Number()));
        file.Write(writeBuffer.data(), static_cast<int32_t>(length));
    });
    return true;
}

} // namespace tarn
