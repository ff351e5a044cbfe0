// Loading and saving a BLOB value over its block chain. Every block got is
// released again, also when a check fails.
#include "isam/engine/BlobBuffer.h"

#include "isam/base/EngineErrors.h"
#include "isam/engine/BlobFile.h"

#include <algorithm>
#include <unordered_set>

namespace tarn {

namespace {

// A value that keeps changing under the reader is reported as replaced.
constexpr int LoadAttempts = 16;

// Releases a block when the scope ends, whatever way it ends.
class TBlockHold {
public:
    explicit TBlockHold(TBlobFile& file) : file_(file) {}
    ~TBlockHold() { file_.ReleaseBlock(block); }
    TBlockHold(const TBlockHold&) = delete;
    TBlockHold& operator=(const TBlockHold&) = delete;
    void Release()
    {
        file_.ReleaseBlock(block);
        block = nullptr;
    }
    TBlock* block = nullptr;

private:
    TBlobFile& file_;
};

int32_t BlocksFor(int64_t length, int32_t dataSize)
{
    return static_cast<int32_t>(std::max<int64_t>(1, (length + dataSize - 1) / dataSize));
}

} // namespace

void TBlobBuffer::SetSize(int32_t n)
{
    n = std::max(0, n);
    if (n == Size)
        return;
    Modified = true;
    ResizeBytes(data_, static_cast<size_t>(n), true, data_.capacity() * 2);
    if (n == 0)
        data_.shrink_to_fit();
    Size = n;
}

void TBlobBuffer::GrowForWrite(int32_t offset, int32_t end)
{
    if (end <= Size)
        return;
    const int32_t old = Size;
    Modified = true;
    // Room doubles, so that a value written piece by piece is not copied
    // again at every piece.
    ResizeBytes(data_, static_cast<size_t>(end), false, data_.capacity() * 2);
    if (offset > old)
        std::fill(data_.begin() + old, data_.begin() + std::min(offset, end), uint8_t{0});
    Size = end;
}

void TBlobBuffer::SizeForLoad(int32_t n)
{
    n = std::max(0, n);
    if (n != Size)
        Modified = true;
    ResizeBytes(data_, static_cast<size_t>(n), false);
    Size = n;
}

void TBlobBuffer::Load()
{
    if (FirstBlock == 0) {
        SetSize(0);
        Modified = false;
        return;
    }
    for (int attempt = 0; attempt < LoadAttempts; ++attempt)
        if (TryLoad())
            return;
    file_.RaiseTableError(TARN_KEYORRECDELETED);
}

bool TBlobBuffer::TryLoad()
{
    const int32_t dataSize = file_.GetDataSize();
    TBlockHold hold(file_);
    if (!file_.GetFirstBlock(cursor_, FirstBlock, hold.block))
        return false;
    if (hold.block->GetBlobId() != BlobId)
        file_.RaiseTableError(TARN_KEYORRECDELETED);
    // The stored length must fit the blocks the file has; a damaged length
    // must not size the buffer.
    const int32_t length = hold.block->GetBlobLength();
    if (length < 0 || int64_t{length} > int64_t{file_.GetBlockCount()} * dataSize)
        file_.RaiseTableError(TARN_MEMOCORRUPT);
    SizeForLoad(length);
    int32_t total = 0;
    // A load that does not read the whole value leaves the rest zero, as a
    // value sized anew has it.
    struct TZeroRest {
        TBlobBuffer& buffer;
        const int32_t& total;
        ~TZeroRest()
        {
            if (total < buffer.Size)
                std::fill(buffer.data_.begin() + std::max(0, total), buffer.data_.end(), uint8_t{0});
        }
    } zeroRest{*this, total};
    // A chain that comes back to a block it passed is damaged. Chains are
    // mostly written in rising block order, so a block past every one seen
    // is new without a look-up; only one below is searched for, among the
    // first few blocks in place, and in a set from the first search of a
    // longer chain on (a chain rewritten over freed blocks runs downwards).
    std::vector<int32_t> visited{FirstBlock};
    std::unordered_set<int32_t> visitedSet;
    int32_t highest = FirstBlock;
    const auto seen = [&](int32_t block) {
        if (visitedSet.empty() && visited.size() <= 32)
            return std::find(visited.begin(), visited.end(), block) != visited.end();
        if (visitedSet.empty())
            visitedSet.insert(visited.begin(), visited.end());
        return visitedSet.contains(block);
    };
    const auto pass = [&](int32_t block) {
        if (visitedSet.empty())
            visited.push_back(block);
        else
            visitedSet.insert(block);
    };
    int32_t blocks = 1;
    while (total < Size) {
        TBlock* block = hold.block;
        if (block->GetBlobId() != BlobId)
            file_.RaiseTableError(TARN_KEYORRECDELETED);
        if (block->UseCount > 1)
            file_.RaiseTableError(TARN_MEMOCORRUPT);
        const int32_t wanted = std::min(dataSize, Size - total);
        const int32_t got = block->ReadData(0, wanted, data_.data() + total);
        total += got;
        if (got == 0 || got < wanted || total >= Size || block->GetNextBlock() == 0)
            break;
        const uint32_t next = block->GetNextBlock();
        if (next > static_cast<uint32_t>(file_.GetBlockCount()))
            file_.RaiseTableError(TARN_MEMOCORRUPT);
        if (static_cast<int32_t>(next) > highest)
            highest = static_cast<int32_t>(next);
        else if (seen(static_cast<int32_t>(next)))
            file_.RaiseTableError(TARN_MEMOCORRUPT);
        pass(static_cast<int32_t>(next));
        hold.Release();
        if (!file_.GetBlock(cursor_, static_cast<int32_t>(next), true, BlocksFor(Size - total, dataSize),
                            hold.block))
            return false;
        ++blocks;
    }
    Modified = false;
    if (total < Size)
        file_.RaiseTableError(TARN_ENDOFBLOB);
    file_.NoteChainRead(hold.block->BlockNo, blocks);
    return true;
}

void TBlobBuffer::Save()
{
    if (Size == 0) {
        Free();
        return;
    }
    const int32_t dataSize = file_.GetDataSize();
    TBlockHold hold(file_);
    int32_t oldLength = 0;
    if (FirstBlock != 0) {
        if (FirstBlock < 0 || FirstBlock > file_.GetBlockCount())
            file_.RaiseTableError(TARN_MEMOCORRUPT);
        int attempt = 0;
        while (!file_.GetBlock(cursor_, FirstBlock, false, 1, hold.block))
            if (++attempt == LoadAttempts)
                file_.RaiseTableError(TARN_KEYORRECDELETED);
        oldLength = std::max(0, hold.block->GetBlobLength());
    } else {
        hold.block = file_.AllocateBlock(cursor_);
        if (!hold.block)
            file_.RaiseTableError(TARN_KEYORRECDELETED);
        FirstBlock = hold.block->BlockNo;
    }
    hold.block->SetBlobId(BlobId);
    hold.block->SetBlobLength(Size);
    std::unordered_set<int32_t> visited{FirstBlock};
    int32_t written = 0;
    int32_t oldCovered = dataSize;
    for (;;) {
        const int32_t wanted = std::min(dataSize, Size - written);
        const int32_t count = hold.block->WriteData(0, wanted, data_.data() + written);
        written += count;
        if (written >= Size || count == 0 || count < wanted)
            break;
        TBlock* next = nullptr;
        if (const uint32_t old = hold.block->GetNextBlock(); old != 0) {
            if (old > static_cast<uint32_t>(file_.GetBlockCount()) ||
                !visited.insert(static_cast<int32_t>(old)).second)
                file_.RaiseTableError(TARN_MEMOCORRUPT);
            const int32_t hint = BlocksFor(std::max(0, oldLength - oldCovered), dataSize);
            if (!file_.GetBlock(cursor_, static_cast<int32_t>(old), true, hint, next))
                file_.RaiseTableError(TARN_KEYORRECDELETED);
            oldCovered += dataSize;
        } else {
            next = file_.AllocateBlock(cursor_);
            if (!next)
                file_.RaiseTableError(TARN_KEYORRECDELETED);
            visited.insert(next->BlockNo);
        }
        hold.block->SetNextBlock(static_cast<uint32_t>(next->BlockNo));
        next->SetPrevBlock(static_cast<uint32_t>(hold.block->BlockNo));
        next->SetBlobId(BlobId);
        next->SetBlobLength(0);
        hold.Release();
        hold.block = next;
    }
    if (written < Size)
        file_.RaiseTableError(TARN_ENDOFBLOB);
    if (const uint32_t rest = hold.block->GetNextBlock(); rest != 0) {
        // The old value was longer: the rest of its chain goes to the free list.
        if (rest > static_cast<uint32_t>(file_.GetBlockCount()) || visited.count(static_cast<int32_t>(rest)))
            file_.RaiseTableError(TARN_MEMOCORRUPT);
        TBlock* first = nullptr;
        if (!file_.GetBlock(cursor_, static_cast<int32_t>(rest), true,
                            BlocksFor(std::max(0, oldLength - oldCovered), dataSize), first))
            file_.RaiseTableError(TARN_KEYORRECDELETED);
        first->SetBlobId(BlobId);
        file_.FreeChainFrom(cursor_, first, BlobId, BlocksFor(std::max(0, oldLength - oldCovered), dataSize), true);
        hold.block->SetNextBlock(0);
    }
    Modified = false;
}

void TBlobBuffer::Free()
{
    if (FirstBlock != 0)
        file_.FreeBlobChain(cursor_, FirstBlock, BlobId, true);
}

} // namespace tarn
