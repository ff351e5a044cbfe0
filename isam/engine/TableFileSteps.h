// Steps every file of a table takes alike: its header image read from and
// written to the start of the file (scrambled on an encrypted table), the
// file cut back behind its header, and a byte-range lock tried again while
// another process holds it. What a header holds stays with its file.
#pragma once

#include "isam/base/FileHandler.h"
#include "isam/engine/FileAccessGuard.h"
#include "isam/engine/TableFileOwner.h"
#include "isam/engine/TableScrambling.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

namespace tarn {

// Opens the file at the file layer, then runs the caller's checks and first
// reads; when one fails, the file (through its own Close) is closed again.
template <class TCheck>
void OpenThenCheck(TFileHandler& file, TCheck check)
{
    file.TFileHandler::Open();
    try {
        check();
    } catch (...) {
        file.Close();
        throw;
    }
}

// The header image at the start of the file, unscrambled when `scrambled`.
template <class THeader>
THeader ReadHeaderImage(TFileHandler& file, bool scrambled)
{
    THeader image;
    {
        TFileAccessGuard access(file);
        // A shared table's files have their change counts looked at through
        // a view of their first page from the open on: a header within that
        // page (4 KB at the least) is copied from the view, which saves its
        // read call. A temporary or exclusive file has no such looks, and a
        // view would cost it two calls (the map and the unmap) for the
        // read's one.
        if (sizeof image <= 4096 && !file.Temporary && !file.Exclusive)
            file.ReadHead(&image, static_cast<int32_t>(sizeof image), false);
        else
            file.ReadAt(0, &image, static_cast<int32_t>(sizeof image));
    }
    if (scrambled)
        ScrambleBytes(&image, sizeof image, TableDataKey);
    return image;
}

// Writes the image at the start of the file, scrambled when `scrambled`.
template <class THeader>
void WriteHeaderImage(TFileHandler& file, THeader image, bool scrambled)
{
    if (scrambled)
        ScrambleBytes(&image, sizeof image, TableDataKey);
    TFileAccessGuard access(file);
    file.WriteAt(0, &image, static_cast<int32_t>(sizeof image));
}

// Whether the change count on disk may differ from the image's, from the
// header's bytes up to the count (a look made at every cache miss, so
// through the file's view of its first page where it has one). Scrambling
// runs from the file's first byte, so those bytes unscramble on their own.
template <class THeader>
bool ChangeCountMayDiffer(TFileHandler& file, const THeader& header, bool scrambled)
{
    constexpr size_t countEnd = offsetof(THeader, ChangeCount) + sizeof header.ChangeCount;
    uint8_t head[countEnd];
    // No access bracket: a look needs no shared position held for it (every
    // transfer seeks first), and a disk file's look from its view no lock.
    file.ReadHead(head, static_cast<int32_t>(countEnd));
    if (scrambled)
        ScrambleBytes(head, countEnd, TableDataKey);
    int32_t count = 0;
    std::memcpy(&count, head + offsetof(THeader, ChangeCount), sizeof count);
    return count != header.ChangeCount;
}

// Replaces `header` with the file's image when another opener has written
// it since (its change count differs); true then.
template <class THeader>
bool ReloadChangedHeader(TFileHandler& file, THeader& header, bool scrambled)
{
    if (!ChangeCountMayDiffer(file, header, scrambled))
        return false;
    const auto fresh = ReadHeaderImage<THeader>(file, scrambled);
    if (fresh.ChangeCount == header.ChangeCount)
        return false;
    header = fresh;
    return true;
}

// Counts a change of the header, `due` (the header's own flag) telling that
// it is still to be written; the table learns that it was written to.
// Readers only compare change counts for equality: at its largest the
// count goes round instead of overflowing.
inline int32_t NextChangeCount(int32_t count)
{
    return static_cast<int32_t>(static_cast<uint32_t>(count) + 1u);
}

template <class THeader>
void CountHeaderChange(THeader& header, uint8_t& due, TTableFileOwner* table)
{
    header.ChangeCount = NextChangeCount(header.ChangeCount);
    due = 1;
    if (table)
        table->MarkWritten();
}

// Writes the header when forced or due: one more change counted, then the
// image image() makes of it; `due` is cleared only once it is on disk.
template <class THeader, class TImage>
bool WriteHeaderWhenDue(TFileHandler& file, THeader& header, uint8_t& due, bool force, bool scrambled,
                        TTableFileOwner* table, TImage image)
{
    if (!force && !due)
        return false;
    header.ChangeCount = NextChangeCount(header.ChangeCount);
    WriteHeaderImage(file, image(), scrambled);
    if (table)
        table->MarkWritten();
    due = 0;
    return true;
}

// Cuts the file at `offset`, pushing the cut to disk when the session asks
// for every write to be flushed.
void CutFileAt(TFileHandler& file, int64_t offset, TTableFileOwner* table);

// Pushes a write to disk when the session asks for every write to be.
void FlushIfForced(TFileHandler& file, TTableFileOwner* table);

// Calls tryLock until it succeeds, pausing between tries and giving up
// after a long while. With `stopUnshared`, a file no other opener shares
// gives up at the first failure: nothing will release the lock.
bool RetryLock(const TFileHandler& file, bool stopUnshared, const std::function<bool()>& tryLock);

} // namespace tarn
