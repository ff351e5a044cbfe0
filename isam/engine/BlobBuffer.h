// TBlobBuffer: one BLOB value opened by a cursor, held whole in memory,
// loaded from and saved to its block chain in the table's blob file. The
// value's id, repeated in every block, tells when another process replaced
// the value under the cursor.
#pragma once

#include "isam/base/MemoryUtils.h"

#include <cstdint>
#include <vector>

namespace tarn {

class TBlobFile;
class TFileCursor;

// The 8-byte value of a BLOB field in a record.
struct TBlobReference {
    int32_t FirstBlock = 0; // 0 empty; negative only in memory (an open value)
    int32_t BlobId = 0;
};
static_assert(sizeof(TBlobReference) == 8);

class TBlobBuffer {
public:
    TBlobBuffer(TBlobFile& file, TFileCursor* cursor) : file_(file), cursor_(cursor) {}

    // Keeps the first bytes; new bytes are zero.
    void SetSize(int32_t n);
    // Grows the value to end for a write of [offset, end) that follows at
    // once: only new bytes the write leaves out, those before offset, are
    // zeroed.
    void GrowForWrite(int32_t offset, int32_t end);
    // Reads the stored value: 8708 when a block carries another id (the
    // value was replaced), 8963 for a damaged chain, 8711 when the chain
    // ends before the stored length.
    void Load();
    // Writes the value over its chain, growing or shortening it; a size of
    // 0 frees the chain.
    void Save();
    void Free();

    uint8_t* GetData() { return data_.data(); }
    const std::vector<uint8_t>& GetComparisonCopy() const { return comparison_; }
    void KeepComparisonCopy() { comparison_.assign(data_.begin(), data_.end()); }
    void AddOpen() { ++OpenCount; }
    void ReleaseOpen()
    {
        if (OpenCount > 0)
            --OpenCount;
    }

    bool Modified = false;
    int32_t BlobId = 0;
    int32_t RecordNo = 0;
    uint16_t FieldNo = 0;
    int32_t FirstBlock = 0;
    int32_t Size = 0;
    uint8_t OpenMode = 0;
    int16_t OpenCount = 0;
    uint8_t OpenOption = 0;
    int32_t RemoteHandle = 0;

private:
    // One pass of Load; false when the table changed and the load must start again.
    bool TryLoad();
    // Sizes the value for a load that writes every byte of it.
    void SizeForLoad(int32_t n);

    TBlobFile& file_;
    TFileCursor* cursor_;
    std::vector<uint8_t, TUnfilledAllocator<uint8_t>> data_;
    std::vector<uint8_t> comparison_;
};

} // namespace tarn
