// Steps every file of a table takes alike: its header image read from and
// written to the start of the file (scrambled on an encrypted table), the
// file cut back behind its header, and a byte-range lock tried again while
// another process holds it. What a header holds stays with its file.
#pragma once

#include "isam/base/FileHandler.h"
#include "isam/engine/FileAccessGuard.h"
#include "isam/engine/TableFileOwner.h"
#include "isam/engine/TableScrambling.h"

#include <cstdint>
#include <functional>

namespace tarn {

// The header image at the start of the file, unscrambled when `scrambled`.
template <class THeader>
THeader ReadHeaderImage(TFileHandler& file, bool scrambled)
{
    THeader image;
    {
        TFileAccessGuard access(file);
        file.Seek(0);
        file.Read(&image, static_cast<int32_t>(sizeof image));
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
    file.Seek(0);
    file.Write(&image, static_cast<int32_t>(sizeof image));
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
