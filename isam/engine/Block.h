// TBlock: one cached block of a blob file, its 18-byte block header and data
// area, with working copies of the header fields that StoreTo writes back;
// TBlockStack: the file's pool of spare blocks.
#pragma once

#include "isam/engine/BufferCache.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarn {

class TBlobFile;

constexpr int32_t BlockHeaderSize = 18;

#pragma pack(push, 1)
struct TBlockHeader {
    uint32_t PrevBlock = 0;  // +0
    uint32_t NextBlock = 0;  // +4, in a free block the next free one
    uint16_t BytesUsed = 0;  // +8
    int32_t BlobId = 0;      // +10
    int32_t BlobLength = 0;  // +14, total length, first block only
};
#pragma pack(pop)
static_assert(sizeof(TBlockHeader) == BlockHeaderSize);

class TBlock : public TCacheEntry<TBlock> {
public:
    TBlock(TBlobFile* file, int32_t dataSize);

    int32_t Number() const { return BlockNo; }
    int32_t DataSize() const { return static_cast<int32_t>(data_.size()); }
    const uint8_t* Data() const { return data_.data(); }

    // Raw block bytes (header and data unscrambled apart when encrypted).
    void LoadFrom(const uint8_t* bytes);
    void StoreTo(uint8_t* bytes);
    // Header, working copies and data zero; not dirty.
    void Clear();
    // A count above the data area raises 10029; copies what is used.
    int32_t ReadData(int32_t offset, int32_t count, uint8_t* destination) const;
    int32_t WriteData(int32_t offset, int32_t count, const uint8_t* source);

    uint16_t GetBytesUsed() const { return bytesUsed_; }
    int32_t GetBlobId() const { return blobId_; }
    int32_t GetBlobLength() const { return blobLength_; }
    uint32_t GetPrevBlock() const { return prevBlock_; }
    uint32_t GetNextBlock() const { return nextBlock_; }
    void SetBlobLength(int32_t value);
    void SetBlobId(int32_t value);
    void SetPrevBlock(uint32_t value);
    void SetNextBlock(uint32_t value);

    TBlobFile* File;
    int32_t BlockNo = 0;
    TBlockHeader Header;

private:
    template <class T>
    void Change(T& field, T value)
    {
        if (field != value) {
            field = value;
            this->MarkDirty();
        }
    }

    std::vector<uint8_t> data_;
    uint16_t bytesUsed_ = 0;
    int32_t blobId_ = 0;
    int32_t blobLength_ = 0;
    uint32_t prevBlock_ = 0;
    uint32_t nextBlock_ = 0;
};

class TBlockStack : public TSpareStack<TBlock, 32> {
public:
    explicit TBlockStack(TBlobFile* file) : file_(file) {}

    // The last spare block, cleared and unused, or a new one of the file's
    // data size.
    std::unique_ptr<TBlock> Get();

private:
    TBlobFile* file_;
};

} // namespace tarn
