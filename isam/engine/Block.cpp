// Blob blocks and their pool.
#include "isam/engine/Block.h"

#include "isam/base/EngineErrors.h"
#include "isam/engine/BlobFile.h"
#include "isam/engine/TableScrambling.h"

#include <algorithm>
#include <cstring>

namespace tarn {

// Converts blob blocks between their raw bytes and an in-memory form, and recycles spare ones.
// LoadFrom fills the header fields' working copies, the setters and WriteData change those copies
// and mark the block dirty, and StoreTo folds them back into the header before copying out. A
// negative data size yields an empty data area.
TBlock::TBlock(TBlobFile* file, int32_t dataSize) : File(file), data_(static_cast<size_t>(std::max(0, dataSize)), 0) {}

void TBlock::LoadFrom(const uint8_t* bytes)
{
    std::memcpy(&Header, bytes, BlockHeaderSize);
    std::memcpy(data_.data(), bytes + BlockHeaderSize, data_.size());
    if (File && File->IsEncrypted()) {
        ScrambleBytes(&Header, BlockHeaderSize, TableDataKey);
        ScrambleBytes(data_.data(), data_.size(), TableDataKey);
    }
    bytesUsed_ = Header.BytesUsed;
    blobId_ = Header.BlobId;
    blobLength_ = Header.BlobLength;
    prevBlock_ = Header.PrevBlock;
    nextBlock_ = Header.NextBlock;
    MarkClean();
}

// Leaves the dirty flag as it is, so the caller must mark the block clean after writing it.
void TBlock::StoreTo(uint8_t* bytes)
{
    Header.BytesUsed = bytesUsed_;
    Header.BlobId = blobId_;
    Header.BlobLength = blobLength_;
    Header.PrevBlock = prevBlock_;
    Header.NextBlock = nextBlock_;
    std::memcpy(bytes, &Header, BlockHeaderSize);
    std::memcpy(bytes + BlockHeaderSize, data_.data(), data_.size());
    // Scrambles the output bytes only; the cached block stays readable.
    if (File && File->IsEncrypted()) {
        ScrambleBytes(bytes, BlockHeaderSize, TableDataKey);
        ScrambleBytes(bytes + BlockHeaderSize, data_.size(), TableDataKey);
    }
}

void TBlock::Clear()
{
    Header = TBlockHeader{};
    bytesUsed_ = 0;
    blobId_ = blobLength_ = 0;
    prevBlock_ = nextBlock_ = 0;
    std::fill(data_.begin(), data_.end(), 0);
    MarkClean();
}

int32_t TBlock::ReadData(int32_t offset, int32_t count, uint8_t* destination) const
{
    if (count > DataSize() || offset < 0 || offset > DataSize())
        RaiseEngineError(TARN_INVALIDBLOBLEN);
    // Stops at the used bytes: with 100 used, asking for 50 at offset 90 copies 10, and an offset
    // past the used part copies 0.
    const int32_t n = std::max(0, std::min({count, static_cast<int32_t>(bytesUsed_) - offset, DataSize() - offset}));
    std::memcpy(destination, data_.data() + offset, static_cast<size_t>(n));
    return n;
}

int32_t TBlock::WriteData(int32_t offset, int32_t count, const uint8_t* source)
{
    if (count > DataSize() || offset < 0 || count < 0 || offset + count > DataSize())
        RaiseEngineError(TARN_INVALIDBLOBLEN);
    // The end of this write becomes the used length, even if more was used before: 10 bytes at
    // offset 0 leave 10 used.
    bytesUsed_ = static_cast<uint16_t>(offset + count);
    std::memcpy(data_.data() + offset, source, static_cast<size_t>(count));
    MarkDirty();
    return count;
}

// Setting an equal value leaves the block clean.
void TBlock::SetBlobLength(int32_t value) { Change(blobLength_, value); }
void TBlock::SetBlobId(int32_t value) { Change(blobId_, value); }
void TBlock::SetPrevBlock(uint32_t value) { Change(prevBlock_, value); }
void TBlock::SetNextBlock(uint32_t value) { Change(nextBlock_, value); }

std::unique_ptr<TBlock> TBlockStack::Get()
{
    std::unique_ptr<TBlock> block = Pop();
    if (!block)
        return std::make_unique<TBlock>(file_, file_->GetDataSize());
    // A spare still carries its former contents and use count, and a nonzero count would keep
    // FindVictim from choosing it.
    block->Clear();
    block->ClearUse();
    return block;
}

} // namespace tarn
