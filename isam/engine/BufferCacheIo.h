// The file side of the buffer caches: batch reads, where a newcomer's
// buffer comes from once a cache is full, and the write-behind that puts
// dirty buffers on disk sorted, one write per run of consecutive numbers.
// The data file's records and the blob file's blocks use all of it; the
// index pages use the runs.
#pragma once

#include "isam/base/FileHandler.h"
#include "isam/base/MemoryUtils.h"
#include "isam/engine/BufferCache.h"
#include "isam/engine/FileAccessGuard.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarn {

// The files' transfer buffers grow in steps of this many bytes.
constexpr int64_t IoBufferStep = 4096;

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

// The bytes a batch read is filling. While it runs, a flush forced by the
// read's own need for buffers leaves the buffers in it alone.
struct TBatchWindow {
    int64_t Start = 0;
    int64_t Length = 0;

    bool Covers(int64_t position) const { return Length > 0 && position >= Start && position < Start + Length; }
};

// The held buffer a newcomer takes over once the cache is full: the least
// recently used clean, unused one, else (with `mayFlush`) one freed by
// writing the dirty ones. nullptr when the newcomer is to be a spare: the
// cache is under `limit`, or no buffer can go (those in use or inside a
// transaction must stay) and the limit was raised by `growth`.
template <class TBuffer, class TFlush>
TBuffer* ChooseCacheVictim(TBufferCache<TBuffer>& cache, int32_t& limit, int32_t growth, bool mayFlush,
                           TFlush flush)
{
    if (static_cast<int64_t>(cache.Count()) < limit)
        return nullptr;
    TBuffer* victim = cache.FindVictim();
    if (!victim && mayFlush) {
        flush();
        victim = cache.FindVictim();
    }
    if (!victim)
        limit += growth;
    return victim;
}

// A buffer for a newcomer, taken out of the cache when ChooseCacheVictim
// names one, else a spare. Recycled buffers come back uncleared, spares as
// `spare` gives them; nullptr when the cache did not hold its own victim.
template <class TBuffer, class TSpare, class TFlush>
std::unique_ptr<TBuffer> TakeCacheBuffer(TBufferCache<TBuffer>& cache, int32_t& limit, int32_t growth,
                                         bool mayFlush, TSpare spare, TFlush flush, bool& recycled)
{
    TBuffer* victim = ChooseCacheVictim(cache, limit, growth, mayFlush, flush);
    recycled = victim != nullptr;
    return victim ? cache.Remove(victim) : spare();
}

// TakeCacheBuffer for a newcomer under `number` that goes straight into the
// cache, held and the most recent. A full cache renumbers its victim where
// it is held: a change or an append of every row recycles a buffer per
// row, and taking it out and inserting it again moved two table entries
// and another buffer's place for nothing. renumber(buffer) gives a buffer
// the number before it is held; the bytes are left as they were. nullptr
// when the cache did not hold its own victim.
template <class TBuffer, class TSpare, class TFlush, class TRenumber>
TBuffer* TakeCacheSlot(TBufferCache<TBuffer>& cache, int32_t number, int32_t& limit, int32_t growth, bool mayFlush,
                       TSpare spare, TFlush flush, TRenumber renumber)
{
    TBuffer* victim = ChooseCacheVictim(cache, limit, growth, mayFlush, flush);
    if (victim && cache.Recycle(victim, number, renumber))
        return victim;
    std::unique_ptr<TBuffer> buffer = victim ? cache.Remove(victim) : spare();
    if (!buffer)
        return nullptr;
    renumber(buffer.get());
    return cache.Insert(std::move(buffer));
}

// Reads buffers first .. first + count - 1 in one transfer (as many whole
// ones as the file holds) and caches each: a cached one is refreshed from
// disk unless dirty or in use, the others come from take(number). The asked
// buffer, `first` when askedIsFirst else the last, ends up the most recent.
template <class TBuffer, class TTake>
void ReadBatch(TFileHandler& file, TBufferCache<TBuffer>& cache, const TBufferLayout& layout, int32_t first,
               int32_t count, bool askedIsFirst, bool allowShort, std::vector<uint8_t>& readBuffer,
               TBatchWindow& window, TTake take)
{
    const int64_t start = layout.Offset(first);
    const int64_t length = int64_t{count} * layout.BufferSize;
    window = {.Start = start, .Length = length};
    try {
        GrowBuffer(length, IoBufferStep, readBuffer);
        int32_t got;
        {
            TFileAccessGuard access(file);
            got = file.ReadAt(start, readBuffer.data(), static_cast<int32_t>(length), allowShort);
        }
        const int32_t whole = got / layout.BufferSize;
        auto place = [&](int32_t i) {
            const int32_t number = first + i;
            const uint8_t* bytes = readBuffer.data() + int64_t{i} * layout.BufferSize;
            if (TBuffer* cached = cache.Peek(number)) {
                if (!cached->IsDirty() && cached->UseCount == 0)
                    cached->LoadFrom(bytes);
                cache.MoveToFront(cached);
                return;
            }
            std::unique_ptr<TBuffer> buffer = take(number);
            buffer->LoadFrom(bytes);
            cache.Insert(std::move(buffer));
        };
        if (askedIsFirst)
            for (int32_t i = whole - 1; i >= 0; --i)
                place(i);
        else
            for (int32_t i = 0; i < whole; ++i)
                place(i);
    } catch (...) {
        window = {};
        throw;
    }
    window = {};
}

// A system call costs about as much as copying this many bytes: records
// at most this far apart are read or written in one call with the bytes
// between them rather than in calls of their own.
constexpr int32_t CallWorthBytes = 4096;

// Dirty buffers at most CallWorthBytes apart go down in one write, the
// bytes between them read from the file and written back as they stand: a
// statement that changes every other record would otherwise write each one
// on its own.
constexpr int64_t MaxJoinedGap = CallWorthBytes;

// Writes the cache's dirty, unused buffers sorted, in spans of at most a
// megabyte (so a length always fits the file layer): a span holds buffers
// that follow one another or lie at most joinGap bytes apart, and is one
// write. The bytes between its buffers are read first (or taken from the
// file journal's fresh reads), in the same access, and written back
// unchanged; a file that ends before the span ends (a
// buffer appended past a gap never written) has each run of consecutive
// buffers written on its own instead. Buffers inside the batch window stay
// as they are. Only the dirty list is walked. False when none was written.
template <class TBuffer>
bool WriteDirtyRuns(TFileHandler& file, const TBufferCache<TBuffer>& cache, const TBufferLayout& layout,
                    const TBatchWindow& batch, std::vector<uint8_t>& writeBuffer, int64_t joinGap = MaxJoinedGap)
{
    std::vector<TBuffer*> flush;
    flush.reserve(cache.DirtyCount());
    for (TBuffer* buffer = cache.OldestDirty(); buffer; buffer = buffer->Newer)
        if (buffer->UseCount == 0 && !batch.Covers(layout.Offset(buffer->Number())))
            flush.push_back(buffer);
    if (flush.empty())
        return false;
    // A statement that changes or appends records in record order dirties
    // them in that order: a check finds such a list sorted in one pass,
    // where a sort of many thousand records takes several.
    const auto byNumber = [](const TBuffer* a, const TBuffer* b) { return a->Number() < b->Number(); };
    if (!std::is_sorted(flush.begin(), flush.end(), byNumber))
        std::sort(flush.begin(), flush.end(), byNumber);
    const int64_t size = layout.BufferSize;
    const int64_t maxSpan = std::max<int64_t>(size, int64_t{1} << 20);
    const int64_t gapNumbers = std::max<int64_t>(joinGap, 0) / size;
    // A run is clean only once it is on disk: one whose write fails stays
    // dirty, and the next flush writes it again.
    const auto writeRun = [&](size_t begin, size_t end) {
        const int64_t length = int64_t(end - begin) * size;
        GrowBuffer(length, IoBufferStep, writeBuffer);
        for (size_t i = begin; i < end; ++i)
            flush[i]->StoreTo(writeBuffer.data() + int64_t(i - begin) * size);
        {
            TFileAccessGuard access(file);
            file.WriteAt(layout.Offset(flush[begin]->Number()), writeBuffer.data(), static_cast<int32_t>(length));
        }
        for (size_t i = begin; i < end; ++i)
            flush[i]->MarkClean();
    };
    std::vector<std::pair<int64_t, int32_t>> changed;
    for (size_t begin = 0; begin < flush.size();) {
        const int64_t first = flush[begin]->Number();
        size_t end = begin + 1;
        bool gaps = false;
        while (end < flush.size()) {
            const int64_t number = flush[end]->Number();
            const int64_t apart = number - flush[end - 1]->Number() - 1;
            if (apart > gapNumbers || (number - first + 1) * size > maxSpan)
                break;
            gaps = gaps || apart > 0;
            ++end;
        }
        if (!gaps) {
            writeRun(begin, end);
            begin = end;
            continue;
        }
        const int64_t length = (flush[end - 1]->Number() - first + 1) * size;
        GrowBuffer(length, IoBufferStep, writeBuffer);
        bool whole = false;
        {
            // One access: no other opener of this process writes between
            // the read of the gaps and their write back.
            TFileAccessGuard access(file);
            // The journal of a flush has mostly just read these bytes for
            // the images of the buffers among them.
            const int64_t at = layout.Offset(static_cast<int32_t>(first));
            const auto count = static_cast<int32_t>(length);
            int32_t got = count;
            if (!file.Journal || !file.Journal->CopyFresh(file, at, writeBuffer.data(), count)) {
                ++file.GapReads;
                got = file.ReadAt(at, writeBuffer.data(), count, true);
            }
            whole = got == length;
            if (whole) {
                changed.clear();
                for (size_t i = begin; i < end; ++i) {
                    flush[i]->StoreTo(writeBuffer.data() + (flush[i]->Number() - first) * size);
                    changed.emplace_back(layout.Offset(flush[i]->Number()), static_cast<int32_t>(size));
                }
                // The gaps' bytes go back as they were: a journal keeps the
                // buffers' bytes alone.
                file.WriteChangedAt(layout.Offset(static_cast<int32_t>(first)), writeBuffer.data(),
                                    static_cast<int32_t>(length), changed);
            }
        }
        if (whole) {
            for (size_t i = begin; i < end; ++i)
                flush[i]->MarkClean();
        } else {
            // Where the file ends inside the span, the gap's bytes are
            // not there to write back.
            ForEachConsecutiveRun(std::vector<TBuffer*>(flush.begin() + static_cast<std::ptrdiff_t>(begin),
                                                        flush.begin() + static_cast<std::ptrdiff_t>(end)),
                                  flush.size(), [&](size_t from, size_t to) { writeRun(begin + from, begin + to); });
        }
        begin = end;
    }
    return true;
}

} // namespace tarn
