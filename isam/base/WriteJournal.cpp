// Keeping and restoring the before-images of a group of file writes.
#include "isam/base/WriteJournal.h"

#include "isam/base/FileHandler.h"

#include <algorithm>

namespace tarn {

void TWriteJournal::Keep(TFileHandler& file, int32_t count)
{
    TAbstractFile* shared = file.SharedFile;
    if (!shared)
        return;
    TSectionGuard guard(shared->Lock);
    const int64_t size = shared->GetSize();
    if (std::none_of(sizes_.begin(), sizes_.end(), [&](const TSize& s) { return s.File == &file; }))
        sizes_.push_back({&file, size});
    const int64_t position = shared->Seek(file.OpenerId, 1, 0);
    const int64_t end = count == 0 ? size : std::min<int64_t>(size, position + count);
    if (position < 0 || end <= position)
        return;
    TImage image{&file, position, std::vector<uint8_t>(static_cast<size_t>(end - position))};
    const int32_t got = shared->Read(file.OpenerId, image.Bytes.data(), static_cast<int32_t>(image.Bytes.size()));
    shared->Seek(file.OpenerId, 0, position);
    if (got > 0) {
        image.Bytes.resize(static_cast<size_t>(got));
        images_.push_back(std::move(image));
    }
}

bool TWriteJournal::Undo()
{
    bool whole = true;
    for (auto it = images_.rbegin(); it != images_.rend(); ++it) {
        TAbstractFile* shared = it->File->SharedFile;
        if (!shared) {
            whole = false;
            continue;
        }
        TSectionGuard guard(shared->Lock);
        const int32_t length = static_cast<int32_t>(it->Bytes.size());
        whole = shared->Seek(it->File->OpenerId, 0, it->Position) == it->Position &&
                shared->Write(it->File->OpenerId, it->Bytes.data(), length) == length && whole;
    }
    for (const TSize& size : sizes_) {
        TAbstractFile* shared = size.File->SharedFile;
        if (!shared) {
            whole = false;
            continue;
        }
        TSectionGuard guard(shared->Lock);
        if (shared->GetSize() > size.Size)
            whole = shared->Seek(size.File->OpenerId, 0, size.Size) == size.Size &&
                    shared->Write(size.File->OpenerId, nullptr, 0) == 0 && whole;
    }
    Clear();
    return whole;
}

void TWriteJournal::Clear()
{
    images_.clear();
    sizes_.clear();
}

} // namespace tarn
