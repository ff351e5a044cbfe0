// Before-images of the bytes a group of writes overwrites, so that a group
// failing half-way (one file written, the next refusing) can put every file
// back as it was: a table's files then never disagree after a failed write.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn {

class TFileHandler;

class TWriteJournal {
public:
    // Called by a handler before it writes count bytes at its position (a
    // count of 0 cuts the file there): keeps the bytes about to be lost and,
    // the first time the file is seen, its size.
    void Keep(TFileHandler& file, int32_t count);
    // Writes the kept bytes back, last first, and gives every file its size
    // again. False when a file refused the restoring writes too.
    bool Undo();
    void Clear();
    bool Empty() const { return sizes_.empty(); }

private:
    struct TImage {
        TFileHandler* File;
        int64_t Position;
        std::vector<uint8_t> Bytes;
    };
    struct TSize {
        TFileHandler* File;
        int64_t Size;
    };
    std::vector<TImage> images_;
    std::vector<TSize> sizes_;
};

} // namespace tarn
