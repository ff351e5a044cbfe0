// The blob file: header, block cache with read-ahead and run writes, the
// free list, chain freeing and the reader/writer range locks. Chains read
// from the file are walked with their numbers checked and loops detected,
// so a damaged file gives 8963 instead of an endless walk.
#include "isam/engine/BlobFile.h"

#include "isam/base/EngineErrors.h"
#include "isam/engine/BufferCacheIo.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/Engine.h"
#include "isam/engine/TableFileSteps.h"

#include <algorithm>
#include <unordered_set>

namespace tarn {

namespace {

constexpr int32_t BlockBatchBytes = 16384;
constexpr int32_t CacheGrowth = 32;
// Stays below the lock bytes, which begin at 0xFFFEFFFF (4294901759), so a lock range can't fall
// on block data. GetBlock refuses to append a block that would end past this size.
constexpr int64_t MaxBlobFileSize = 4000000000LL;
// The writer range runs from 0xFFFEFFFF to 0xFFFFFFFE and so covers the single bytes readers lock:
// id 1 gives 0xFFFFFFFE, id 65535 gives 0xFFFF0000. A writer thus conflicts with every such
// reader, while readers with different ids don't conflict with each other. Change these three
// constants only together.
constexpr int64_t WriterLockOffset = 0xFFFEFFFFLL;
constexpr int64_t WriterLockLength = 65536;
constexpr int64_t ReaderLockBase = 0xFFFFFFFFLL;
// A get that keeps finding the table changed gives up after this many tries.
constexpr int ChangedRetries = 3;

} // namespace

TBlobFile::TBlobFile(TTableFileOwner* table) : table_(table), pool_(this) {}

TBlobFile::~TBlobFile()
{
    // Close comes first because it hands the cached blocks to the pool, which is cleared after it.
    Close();
    pool_.Clear();
}

void TBlobFile::RaiseTableError(uint16_t code) const
{
    RaiseEngineError(code, EngineErrorContext{.Database = table_ ? table_->GetDatabaseText() : std::string(),
                                              .Table = table_ ? table_->GetTableName() : FileName});
}

void TBlobFile::SetBlockSize(uint32_t blobBlockSize)
{
    // Only the low 16 bits count, and 0 selects 512. Call this before Open or CreateNew, which
    // derive cacheLimit_ and blocksPerBatch_ from the size. The pool is emptied so that no buffer
    // made for the former size is handed out again.
    const auto size = static_cast<uint16_t>(blobBlockSize & 0xFFFF);
    blockSize_ = size == 0 ? 512 : size;
    pool_.Clear();
}

int32_t TBlobFile::ComputeCacheLimit() const
{
    const TDataSession& session = table_->GetSession();
    if (blockSize_ == 0)
        return session.BlobCacheLimit;
    // The byte budget is turned into a number of blocks and capped by the session's block limit: a
    // budget of 1048576 bytes with 4096-byte blocks gives 256, unless BlobCacheLimit is lower.
    return std::min(session.BlobCacheBytes / blockSize_, session.BlobCacheLimit);
}

void TBlobFile::Open()
{
    if (IsOpen)
        return;
    OpenThenCheck(*this, [this] {
        // A block must hold its header and some data, and the file must hold
        // the blocks its header counts: chains are walked and values sized
        // from these numbers.
        if (GetSize() < BlobHeaderSize || blockSize_ <= BlockHeaderSize)
            RaiseTableError(TARN_HEADERCORRUPT);
        ReadHeader();
        // NextBlockNo is one past the last block. A header followed by ten whole blocks allows at
        // most 11; a partial block at the end doesn't count. A file longer than the header says is
        // accepted.
        if (header_.NextBlockNo < 1 || header_.NextBlockNo - 1 > (GetSize() - BlobHeaderSize) / blockSize_)
            RaiseTableError(TARN_HEADERCORRUPT);
        cacheLimit_ = ComputeCacheLimit();
        // With 512-byte blocks a batch is 32 blocks; a block larger than the batch size still
        // gives 1.
        blocksPerBatch_ = std::max(1, BlockBatchBytes / blockSize_);
        // GetFirstBlock compares with lastChainEnd_ + 1, here 0, which is no block number.
        // Together with a longest chain of 1, this means no read-ahead until NoteChainRead has
        // seen a chain.
        lastChainEnd_ = -1;
        longestChain_ = 1;
    });
}

void TBlobFile::Close()
{
    if (!IsOpen)
        return;
    // Neither this method nor DropBlocks calls FlushBlocks or WriteHeader, so changes that must
    // last have to be written before closing.
    DropBlocks();
    TFileHandler::Close();
}

void TBlobFile::CreateNew()
{
    if (blockSize_ <= BlockHeaderSize)
        RaiseTableError(TARN_HEADERCORRUPT);
    TFileHandler::CreateNew();
    header_ = TBlobFileHeader{};
    header_.FileVersion = BlobFileVersion;
    // Blocks are numbered from 1, which leaves 0 free to mean the end of a chain or an empty free
    // list.
    header_.NextBlockNo = 1;
    header_.HeaderDirty = 1;
    cacheLimit_ = ComputeCacheLimit();
    blocksPerBatch_ = std::max(1, BlockBatchBytes / blockSize_);
}

void TBlobFile::ReadHeader()
{
    header_ = ReadHeaderImage<TBlobFileHeader>(*this, encrypted_);
    // The dirty flag is a member of the header image itself, so whatever value the file held is
    // overwritten: a header just read has nothing to write.
    header_.HeaderDirty = 0;
}

bool TBlobFile::CheckHeaderChanged() { return ReloadChangedHeader(*this, header_, encrypted_); }

bool TBlobFile::HeaderMayHaveChanged() { return ChangeCountMayDiffer(*this, header_, encrypted_); }

bool TBlobFile::WriteHeader(bool force)
{
    return WriteHeaderWhenDue(*this, header_, header_.HeaderDirty, force, encrypted_, table_,
                              [this] { return header_; });
}

void TBlobFile::MarkHeaderChanged() { CountHeaderChange(header_, header_.HeaderDirty, table_); }

void TBlobFile::EmptyFile(bool cutFile)
{
    if (cutFile)
        CutFileAt(*this, BlobHeaderSize, table_);
    // Fields not set here, ChangeCount among them, keep their values. Without cutFile the old
    // blocks stay on disk past NextBlockNo, and their numbers are given out again as the file
    // grows.
    header_.FileVersion = BlobFileVersion;
    header_.NextBlockNo = 1;
    header_.FreeBlockHead = 0;
    header_.HeaderDirty = 1;
}

void TBlobFile::CheckVersion()
{
    if (header_.FileVersion != BlobFileVersion)
        RaiseTableError(TARN_OLDVERSION);
}

void TBlobFile::VerifyHeader()
{
    CheckVersion();
    if ((header_.FreeBlockHead != 0 && header_.NextBlockNo == 1) || header_.FreeBlockHead < 0 ||
        header_.FreeBlockHead > header_.NextBlockNo - 1)
        RaiseTableError(TARN_HEADERCORRUPT);
}

std::unique_ptr<TBlock> TBlobFile::TakeBuffer(int32_t n)
{
    bool recycled = false;
    std::unique_ptr<TBlock> block = TakeCacheBuffer(
        cache_, cacheLimit_, CacheGrowth, !table_->InTransaction(), [this] { return pool_.Get(); },
        [this] { FlushBlocks(); }, recycled);
    if (!block)
        RaiseTableError(TARN_MEMOCORRUPT);
    // A recycled buffer still holds another block's contents, which must not show up under the new
    // number.
    if (recycled)
        block->Clear();
    block->BlockNo = n;
    return block;
}

// On true the block carries one more use, which the caller must give back with ReleaseBlock.
// False, with block null, means the table changed under the cursor and the caller must start
// again. With a null cursor that check is left out, so the call returns true or raises.
bool TBlobFile::GetBlock(TFileCursor* cursor, int32_t n, bool readAhead, int32_t countHint, TBlock*& block)
{
    block = nullptr;
    if (n <= 0 || n > header_.NextBlockNo)
        RaiseTableError(TARN_MEMOCORRUPT);
    // Asking for the number one past the last block appends it. The block exists only in the cache
    // at first, though the header counts it at once.
    if (n == header_.NextBlockNo) {
        if (n > MaxBlockCount || BlobHeaderSize + int64_t{n} * blockSize_ > MaxBlobFileSize)
            RaiseTableError(TARN_TABLEFULL);
        block = cache_.Insert(TakeBuffer(n));
        block->AddUse();
        ++header_.NextBlockNo;
        header_.HeaderDirty = 1;
        return true;
    }
    TBlock* found = cache_.Find(n);
    if (!found) {
        // Only a block missing from the cache gets this check, once before the disk read and once
        // after it, since the table can also change while the read runs.
        if (cursor && !table_->GetSession().StrictChangeDetection() && cursor->TableChanged())
            return false;
        int32_t count = 1;
        // The last term stops the batch at the last existing block: with NextBlockNo 11 and n 9,
        // at most blocks 9 and 10 are read.
        if (readAhead)
            count = std::max(1, std::min({blocksPerBatch_, countHint, header_.NextBlockNo - n}));
        ReadBlocks(n, count);
        if (cursor && !table_->GetSession().StrictChangeDetection() && !cursor->DiskReadStands())
            return false;
        found = cache_.Find(n);
    }
    if (!found)
        RaiseTableError(TARN_MEMOCORRUPT);
    found->AddUse();
    block = found;
    return true;
}

bool TBlobFile::GetFirstBlock(TFileCursor* cursor, int32_t n, TBlock*& block)
{
    // A value that starts right after the last chain read suggests a pass in file order and gets a
    // full batch: after a chain ending at 40, block 41 does. Otherwise the longest chain seen so
    // far is the guess.
    const int32_t hint = n == lastChainEnd_ + 1 ? blocksPerBatch_ : longestChain_;
    return GetBlock(cursor, n, hint > 1, hint, block);
}

void TBlobFile::NoteChainRead(int32_t last, int32_t blocks)
{
    lastChainEnd_ = last;
    // The figure only grows until the next Open, up to one batch: with a batch of 32, a chain of
    // 50 blocks after a longest of 3 gives 32, and one of 2 leaves 3.
    longestChain_ = std::clamp(std::max(longestChain_, blocks), 1, blocksPerBatch_);
}

void TBlobFile::ReadBlocks(int32_t n, int32_t count)
{
    // GetBlock counts an appended block before it is written, so in these cases the disk file may
    // end earlier than the header says.
    const bool allowShort = Temporary || (table_->InTransaction() && table_->WrittenInTransaction());
    const auto read = [&](int32_t blocks, bool shortAllowed) {
        ReadBatch(*this, cache_, BlockLayout(), n, blocks, true, shortAllowed, readBuffer_, batch_,
                  [this](int32_t number) { return TakeBuffer(number); });
    };
    // The blocks after the asked one only ride along: where the file ends
    // before them (cut by another program), the asked block is read again
    // alone, failing as a read of it alone fails.
    read(count, allowShort || count > 1);
    if (count > 1 && !cache_.Peek(n))
        read(1, allowShort);
}

void TBlobFile::ReleaseBlock(TBlock* block)
{
    // Null is accepted, so a holder that never got a block, or has already released it, can call
    // this without a check.
    if (block)
        block->ReleaseUse();
}

TBlock* TBlobFile::AllocateBlock(TFileCursor* cursor)
{
    const int32_t head = header_.FreeBlockHead;
    if (head < 0 || (head != 0 && head >= header_.NextBlockNo))
        RaiseTableError(TARN_MEMOCORRUPT);
    TBlock* block = nullptr;
    // A copy: a reference to a member of the packed header would be misaligned.
    const int32_t next = header_.NextBlockNo;
    if (!GetBlock(cursor, head != 0 ? head : next, false, 1, block))
        return nullptr;
    // The link to the next free block must be read before Clear. With 5 at the head linking to 8,
    // the head becomes 8 and 5 is returned. A null return above leaves the free list as it was.
    if (head != 0) {
        header_.FreeBlockHead = static_cast<int32_t>(block->GetNextBlock());
        header_.HeaderDirty = 1;
    }
    block->Clear();
    return block;
}

void TBlobFile::FreeBlock(TBlock* block)
{
    // The block goes to the front of the free list, which is chained through the same link as a
    // value. Its old successor is lost here, so callers must read it first.
    block->SetNextBlock(static_cast<uint32_t>(header_.FreeBlockHead));
    if (header_.FreeBlockHead != block->BlockNo) {
        header_.FreeBlockHead = block->BlockNo;
        header_.HeaderDirty = 1;
    }
}

// Rebuilds the block count from the file size and the free list from the references: a block that
// no referenced chain reaches becomes free. A chain that fails a check raises before the free list
// is touched.
void TBlobFile::RecoverChains(const std::vector<std::pair<int32_t, int32_t>>& references)
{
    const int64_t area = GetSize() - BlobHeaderSize;
    const auto blocks = static_cast<int32_t>(std::min<int64_t>(area / blockSize_, MaxBlockCount));
    DropBlocks();
    // With 512-byte blocks an area of 5300 bytes holds 10 blocks; the last 180 bytes are cut off
    // and NextBlockNo becomes 11.
    if (area > int64_t{blocks} * blockSize_)
        CutFileAt(*this, BlobHeaderSize + int64_t{blocks} * blockSize_, table_);
    if (header_.NextBlockNo != blocks + 1) {
        header_.NextBlockNo = blocks + 1;
        header_.HeaderDirty = 1;
    }
    const auto corrupt = [this] { RaiseTableError(TARN_FILECORRUPT); };
    std::vector<bool> used(static_cast<size_t>(blocks) + 1);
    for (const auto& [first, blobId] : references) {
        uint32_t n = static_cast<uint32_t>(first), previous = 0;
        int64_t length = 0, bytes = 0;
        while (n != 0) {
            // A marked block means either a loop or two values sharing a block. A negative first
            // block turns into a huge unsigned number and fails the range check.
            if (n > static_cast<uint32_t>(blocks) || used[n])
                corrupt();
            used[n] = true;
            TBlock* block = nullptr;
            GetBlock(nullptr, static_cast<int32_t>(n), true, 1, block);
            const bool firstBlock = previous == 0;
            const uint32_t next = block->GetNextBlock();
            // Only the first block carries the length, the back link must name the block just
            // passed, and each block but the last must be full.
            const bool sound = block->GetBlobId() == blobId && block->GetPrevBlock() == previous &&
                               (firstBlock ? block->GetBlobLength() > 0 : block->GetBlobLength() == 0) &&
                               block->GetBytesUsed() <= GetDataSize() &&
                               (next == 0 || block->GetBytesUsed() == GetDataSize());
            if (firstBlock)
                length = block->GetBlobLength();
            bytes += block->GetBytesUsed();
            ReleaseBlock(block);
            // Raised only after the release, so that a damaged block isn't left in use.
            if (!sound)
                corrupt();
            previous = n;
            n = next;
        }
        // With 500 data bytes to a block, a length of 1200 needs blocks using 500, 500 and 200.
        if (bytes != length)
            corrupt();
    }
    int32_t head = 0;
    // Going downwards leaves the list in rising order: with 3, 5 and 9 free, 9 links to 0, 5 to 9
    // and 3 to 5, and the head is 3.
    for (int32_t n = blocks; n >= 1; --n) {
        if (used[static_cast<size_t>(n)])
            continue;
        TBlock* block = nullptr;
        GetBlock(nullptr, n, false, 1, block);
        block->SetNextBlock(static_cast<uint32_t>(head));
        ReleaseBlock(block);
        head = n;
    }
    if (header_.FreeBlockHead != head) {
        header_.FreeBlockHead = head;
        header_.HeaderDirty = 1;
    }
}

TBlock* TBlobFile::GetChainBlock(TFileCursor* cursor, uint32_t n, int32_t hint)
{
    // Checked here because GetBlock takes the number NextBlockNo as a request to append, which a
    // damaged link must not cause.
    if (n < 1 || n > static_cast<uint32_t>(GetBlockCount()))
        RaiseTableError(TARN_MEMOCORRUPT);
    TBlock* block = nullptr;
    for (int attempt = 0; attempt < ChangedRetries; ++attempt)
        if (GetBlock(cursor, static_cast<int32_t>(n), true, std::max(1, hint), block))
            return block;
    RaiseTableError(TARN_MEMOCORRUPT);
}

// Returns true or raises. The caller's firstBlock becomes 0 only once the whole chain is free.
// With repair, blocks carrying another id are taken over instead of raising an error.
bool TBlobFile::FreeBlobChain(TFileCursor* cursor, int32_t& firstBlock, int32_t blobId, bool repair)
{
    if (firstBlock == 0)
        return true;
    if (firstBlock < 0 || firstBlock > GetBlockCount())
        RaiseTableError(TARN_MEMOCORRUPT);
    TBlock* block = nullptr;
    int attempt = 0;
    while (!GetBlock(cursor, firstBlock, false, 1, block))
        if (++attempt == ChangedRetries)
            RaiseTableError(TARN_MEMOCORRUPT);
    if (block->GetBlobId() != blobId) {
        if (!repair) {
            ReleaseBlock(block);
            RaiseTableError(TARN_MEMOCORRUPT);
        }
        block->SetBlobId(blobId);
    }
    const int32_t dataSize = GetDataSize();
    // Estimates the blocks after the first: length 1200 with 500 data bytes gives 3 - 1 = 2. A
    // length of 0 gives -1, which GetChainBlock raises to 1. It only steers read-ahead; the walk
    // itself follows the links.
    const int32_t lengthHint = (std::max(0, block->GetBlobLength()) + dataSize - 1) / dataSize - 1;
    FreeChainFrom(cursor, block, blobId, lengthHint, repair);
    firstBlock = 0;
    return true;
}

// Takes over the caller's use of block and gives it back on success and on error alike. Freeing 4,
// 7, 9 with the free head at 2 links 4 to 2, 7 to 4 and 9 to 7, and leaves the head at 9.
void TBlobFile::FreeChainFrom(TFileCursor* cursor, TBlock* block, int32_t blobId, int32_t lengthHint, bool repair)
{
    // Each block is freed once its successor is held, so a walk that stops
    // on damage leaves the free list whole: every block put on it is one
    // this walk has finished with.
    std::unordered_set<uint32_t> visited{static_cast<uint32_t>(block->BlockNo)};
    TBlock* current = block;
    try {
        while (current->GetNextBlock() != 0) {
            const uint32_t next = current->GetNextBlock();
            if (visited.count(next)) {
                FreeBlock(current);
                RaiseTableError(TARN_MEMOCORRUPT);
            }
            TBlock* successor = GetChainBlock(cursor, next, lengthHint);
            // A use count above 1 means someone besides this walk holds the block, so it must not
            // be freed.
            if (successor->UseCount > 1 || (successor->GetBlobId() != blobId && !repair)) {
                ReleaseBlock(successor);
                RaiseTableError(TARN_MEMOCORRUPT);
            }
            successor->SetBlobId(blobId);
            FreeBlock(current);
            ReleaseBlock(current);
            current = successor;
            visited.insert(next);
        }
        FreeBlock(current);
        ReleaseBlock(current);
    } catch (...) {
        ReleaseBlock(current);
        throw;
    }
}

bool TBlobFile::FlushBlocks()
{
    if (!WriteDirtyRuns(*this, cache_, BlockLayout(), batch_, writeBuffer_))
        return false;
    table_->MarkWritten();
    return true;
}

// The buffers go back to the pool for reuse, so block pointers got earlier must not be used after
// this.
void TBlobFile::DropBlocks()
{
    cache_.Clear([this](std::unique_ptr<TBlock> block) { pool_.Put(block); });
}

void TBlobFile::TrimCache()
{
    cacheLimit_ = cache_.TrimTo(ComputeCacheLimit(), [this](std::unique_ptr<TBlock> block) { pool_.Put(block); });
}

bool TBlobFile::LockWrite()
{
    return RetryLock(*this, true, [this] { return SetRegionLock(true, WriterLockOffset, WriterLockLength); });
}

bool TBlobFile::UnlockWrite() { return SetRegionLock(false, WriterLockOffset, WriterLockLength); }

bool TBlobFile::LockRead(int32_t& id)
{
    return RetryLock(*this, true, [this, &id] {
        // Each try draws a new id, so a reader that hit a byte already locked tries another one.
        // The caller must keep the id for UnlockRead.
        id = static_cast<int32_t>(EngineRandom(65535)) + 1;
        return SetRegionLock(true, ReaderLockBase - id, 1);
    });
}

bool TBlobFile::UnlockRead(int32_t id) { return SetRegionLock(false, ReaderLockBase - id, 1); }


void TBlobFile::SaveState(TSavedState& state)
{
    state.Header = header_;
    state.Numbers.clear();
    state.Bytes.clear();
    const size_t size = blockSize_;
    // Only changed blocks are saved. Bytes holds them back to back in the order of Numbers, so
    // entry i starts at i times the block size; RestoreState relies on the same block size.
    for (TBlock* block = cache_.OldestDirty(); block; block = block->Newer) {
        state.Numbers.push_back(block->BlockNo);
        state.Bytes.resize(state.Bytes.size() + size);
        block->StoreTo(state.Bytes.data() + state.Bytes.size() - size);
    }
}

void TBlobFile::RestoreState(const TSavedState& state)
{
    const int32_t seen = header_.ChangeCount;
    DropBlocks();
    header_ = state.Header;
    // The change count goes on from the value seen before the restore, not from the saved one.
    // Setting it back could make the header look unchanged to a reader comparing counts.
    header_.ChangeCount = NextChangeCount(seen);
    header_.HeaderDirty = 1;
    const size_t size = blockSize_;
    for (size_t i = 0; i < state.Numbers.size(); ++i) {
        TBlock* block = cache_.Insert(TakeBuffer(state.Numbers[i]));
        block->LoadFrom(state.Bytes.data() + i * size);
        block->MarkDirty();
    }
}


void TBlobFile::DirtyRanges(std::vector<std::pair<int64_t, int32_t>>& ranges)
{
    // The header is listed even when it isn't dirty. Ranges are added to what the caller's vector
    // already holds.
    ranges.emplace_back(0, BlobHeaderSize);
    const TBufferLayout layout = BlockLayout();
    for (TBlock* block = cache_.OldestDirty(); block; block = block->Newer)
        ranges.emplace_back(layout.Offset(block->BlockNo), blockSize_);
}

} // namespace tarn
