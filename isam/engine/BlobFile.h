// TBlobFile: a table's blob file (".BLB"): a 512-byte header with the free
// list and the block count, then chains of fixed-size blocks that hold the
// values of BLOB fields, read and written through a block cache built like
// the data file's record cache. The shared open table owns one when the
// table has BLOB fields.
#pragma once

#include "isam/base/FileHandler.h"
#include "isam/engine/Block.h"
#include "isam/engine/BufferCacheIo.h"
#include "isam/engine/TableFileOwner.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tarn {

constexpr int32_t BlobHeaderSize = 512;
constexpr uint8_t BlobFileVersion = 5;
constexpr int32_t MaxBlockCount = 2000000000;

#pragma pack(push, 1)
struct TBlobFileHeader {
    int32_t ChangeCount = 0;     // +0
    uint8_t Reserved1[4] = {};   // +4
    uint8_t FileVersion = 0;     // +8
    int32_t FreeBlockHead = 0;   // +9
    int32_t NextBlockNo = 0;     // +13
    uint8_t HeaderDirty = 0;     // +17
    uint8_t Reserved2[494] = {}; // +18
};
#pragma pack(pop)
static_assert(sizeof(TBlobFileHeader) == BlobHeaderSize && offsetof(TBlobFileHeader, HeaderDirty) == 17);

class TBlobFile : public TFileHandler {
public:
    explicit TBlobFile(TTableFileOwner* table);
    ~TBlobFile() override;

    // The data header's BlobBlockSize, set before opening or creating
    // (0 means 512).
    void SetBlockSize(uint32_t blobBlockSize);
    uint16_t GetBlockSize() const { return blockSize_; }
    void SetEncrypted(bool encrypted) { encrypted_ = encrypted; }
    bool IsEncrypted() const { return encrypted_; }

    void Open() override;
    void Close() override;
    void CreateNew() override;

    void ReadHeader();
    bool CheckHeaderChanged();
    // Whether another opener may have written the header, from its change
    // count alone; the image stays as it is.
    bool HeaderMayHaveChanged();
    bool WriteHeader(bool force);
    void MarkHeaderChanged();
    // Back to no blocks; cutFile as for the data file.
    void EmptyFile(bool cutFile);
    void VerifyHeader();
    void CheckVersion();
    TBlobFileHeader GetHeader() const { return header_; }
    int32_t GetChangeCount() const { return header_.ChangeCount; }
    // Remote sessions: the header the server sent.
    void LoadRemoteHeader(const TBlobFileHeader& header) { header_ = header; }

    // The buffer of block n, in use once more; false (no block) only when
    // the cursor found the table changed before a read.
    bool GetBlock(TFileCursor* cursor, int32_t n, bool readAhead, int32_t countHint, TBlock*& block);
    // The same for the first block of a value's chain, read together with
    // the blocks after it that the value will likely need, so that one read
    // serves a whole value: a walk over values stored one after another
    // (the chain starts right after the last one read) reads a batch, which
    // holds the next values too; a value read on its own reads as many
    // blocks as the longest value read so far, up to a batch.
    bool GetFirstBlock(TFileCursor* cursor, int32_t n, TBlock*& block);
    // A value's chain was read to its end: `last` its last block, `blocks`
    // how many it has.
    void NoteChainRead(int32_t last, int32_t blocks);
    void ReleaseBlock(TBlock* block);
    // A cleared block from the free list or appended; nullptr when the
    // table changed meanwhile.
    TBlock* AllocateBlock(TFileCursor* cursor);
    void FreeBlock(TBlock* block);
    // Frees the chain that starts at `firstBlock` and sets it to 0. With
    // repair, blocks carrying another id are taken as the value's own.
    bool FreeBlobChain(TFileCursor* cursor, int32_t& firstBlock, int32_t blobId, bool repair);
    // Frees the rest of a chain from a block already got (in use once by
    // the caller, who gives up that use here).
    void FreeChainFrom(TFileCursor* cursor, TBlock* block, int32_t blobId, int32_t lengthHint, bool repair);
    bool FlushBlocks();
    // After a writer died inside a change: every whole block on disk
    // counts (records may name blocks whose header update never came),
    // each chain the records name (first block, blob id) is checked, and
    // every block none of them reaches becomes free. A broken chain: 8962.
    void RecoverChains(const std::vector<std::pair<int32_t, int32_t>>& references);
    void DropBlocks();
    // As TDataFile's: the header and the changed blocks.
    struct TSavedState {
        TBlobFileHeader Header{};
        std::vector<int32_t> Numbers;
        std::vector<uint8_t> Bytes;
    };
    void SaveState(TSavedState& state);
    // The byte ranges the next flush of the changes writes (headers
    // included), offset and length, for a journal to keep ahead of it.
    void DirtyRanges(std::vector<std::pair<int64_t, int32_t>>& ranges);
    void RestoreState(const TSavedState& state);
    void TrimCache();
    int32_t GetBlockCount() const { return header_.NextBlockNo - 1; }
    int32_t GetDataSize() const { return blockSize_ - BlockHeaderSize; }
    int32_t BlocksPerBatch() const { return blocksPerBatch_; }
    size_t CachedBlockCount() const { return cache_.Count(); }
    int32_t CacheLimit() const { return cacheLimit_; }

    bool LockWrite();
    bool UnlockWrite();
    bool LockRead(int32_t& id);
    bool UnlockRead(int32_t id);

    // The error naming the table (its file's name without one).
    [[noreturn]] void RaiseTableError(uint16_t code) const;

private:
    int32_t ComputeCacheLimit() const;
    TBufferLayout BlockLayout() const { return {.FirstOffset = BlobHeaderSize, .BufferSize = blockSize_}; }
    std::unique_ptr<TBlock> TakeBuffer(int32_t n);
    void ReadBlocks(int32_t n, int32_t count);
    TBlock* GetChainBlock(TFileCursor* cursor, uint32_t n, int32_t hint);

    TTableFileOwner* table_;
    std::vector<uint8_t> readBuffer_;
    std::vector<uint8_t> writeBuffer_;
    TBatchWindow batch_;
    TBlobFileHeader header_;
    uint16_t blockSize_ = 512;
    bool encrypted_ = false;
    TBufferCache<TBlock> cache_;
    int32_t cacheLimit_ = 0;
    TBlockStack pool_;
    int32_t blocksPerBatch_ = 1;
    // What the values read so far tell GetFirstBlock; -1 before the first.
    int32_t lastChainEnd_ = -1;
    int32_t longestChain_ = 1;
};

} // namespace tarn
