// The write-behind of dirty buffers joins buffers a few kilobytes apart
// into one write, the bytes between them read from the file and written
// back. Each case puts a set of dirty buffers (some in use, some inside a
// batch window) over a file of known bytes and flushes it both joined and
// with joining off (runs of consecutive buffers only): both files must hold
// the model's bytes (the flushed buffers over the old bytes, everything
// else as it was), the flushed buffers must be clean and the others still
// dirty, and the joined flush must take as many writes as the model's spans.
// A write that fails part-way leaves the buffers of the spans not yet
// written dirty, and the next flush puts them down.
#include "isam/base/FileList.h"
#include "isam/base/FileHandler.h"
#include "isam/engine/BufferCacheIo.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn::test {
namespace {

struct TBlock : TCacheEntry<TBlock> {
    int32_t N = 0;
    std::vector<uint8_t> Bytes;
    int32_t Number() const { return N; }
    void StoreTo(uint8_t* to) const { std::copy(Bytes.begin(), Bytes.end(), to); }
};

// Counts the writes and refuses the one numbered FailAt (from 1).
struct TCountingWatcher : TWriteWatcher {
    int Writes = 0;
    int FailAt = 0;
    void BeforeWrite(TFileHandler&) override
    {
        if (++Writes == FailAt)
            throw std::runtime_error("write refused");
    }
    void ChangeEnded() override {}
};

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint8_t OldByte(int64_t at) { return static_cast<uint8_t>(at * 7 + at / 253 + 1); }

struct TCase {
    const char* Name;
    int32_t Size;     // bytes per buffer
    int32_t OnFile;   // buffers the file holds at first
    std::vector<int32_t> Dirty;
    std::set<int32_t> InUse, InWindow; // dirty ones the flush leaves alone
    int ExpectedWrites;                // joined
};

std::vector<int32_t> Every(int32_t from, int32_t to, int32_t step)
{
    std::vector<int32_t> numbers;
    for (int32_t n = from; n <= to; n += step)
        numbers.push_back(n);
    return numbers;
}

std::vector<TCase> Cases()
{
    std::vector<int32_t> underLimit = {1, 42}, overLimit = {1, 43}, mixed = {3, 4, 5, 9, 60, 61, 150, 200};
    return {
        {"every other buffer", 100, 200, Every(1, 199, 2), {}, {}, 1},
        {"every third, from the middle, backwards", 100, 200, Every(12, 198, 3), {}, {}, 1},
        // 40 buffers of 100 bytes lie between 1 and 42: 4,000 bytes.
        {"a gap just under the limit", 100, 200, underLimit, {}, {}, 1},
        {"a gap just over the limit", 100, 200, overLimit, {}, {}, 2},
        {"consecutive runs and gaps of every size", 100, 220, mixed, {}, {}, 4},
        {"an unused gap around one in use", 100, 50, {10, 12, 14}, {12}, {}, 1},
        {"a gap around one in a batch window", 100, 50, {10, 11, 13, 15}, {}, {13}, 1},
        {"beyond the file's end", 100, 20, {18, 19, 21, 23, 24}, {}, {}, 3},
        {"a lone buffer", 100, 20, {7}, {}, {}, 1},
        // 256 pages of 4 KB make the megabyte a write holds at most.
        {"spans cut at a megabyte", 4096, 700, Every(1, 699, 2), {}, {}, 3},
        {"pages a page apart", 4096, 20, {2, 4, 7}, {}, {}, 2},
    };
}

class TFlushRun {
public:
    TFlushRun(const std::string& path, const TCase& c) : case_(c)
    {
        file_.FileName = path;
        file_.CreateNew();
        old_.resize(static_cast<size_t>(c.OnFile) * c.Size);
        for (size_t i = 0; i < old_.size(); ++i)
            old_[i] = OldByte(static_cast<int64_t>(i));
        file_.WriteAt(0, old_.data(), static_cast<int32_t>(old_.size()));
        for (int32_t n : c.Dirty) {
            auto block = std::make_unique<TBlock>();
            block->N = n;
            block->Bytes.assign(static_cast<size_t>(c.Size), static_cast<uint8_t>(0x80 + n % 97));
            block->Bytes.front() = static_cast<uint8_t>(n);
            if (c.InUse.count(n))
                block->UseCount = 1;
            TBlock* held = cache_.Insert(std::move(block));
            held->MarkDirty();
        }
        for (int32_t n : c.InWindow)
            window_ = {.Start = layout().Offset(n), .Length = c.Size};
        file_.Watcher = &watcher_;
    }
    ~TFlushRun()
    {
        file_.Watcher = nullptr;
        file_.Close();
    }

    TBufferLayout layout() const { return {.FirstOffset = 0, .BufferSize = case_.Size}; }
    bool Flush(int64_t joinGap) { return WriteDirtyRuns(file_, cache_, layout(), window_, buffer_, joinGap); }
    bool Left(int32_t n) const { return case_.InUse.count(n) || case_.InWindow.count(n); }

    // The old bytes with every flushed buffer over them; the bytes between
    // the old end and a buffer written beyond it read as zeros.
    std::vector<uint8_t> Model() const
    {
        std::vector<uint8_t> bytes = old_;
        for (int32_t n : case_.Dirty) {
            if (Left(n))
                continue;
            const auto at = static_cast<size_t>(layout().Offset(n));
            if (bytes.size() < at + case_.Size)
                bytes.resize(at + case_.Size, 0);
            const TBlock* block = cache_.Peek(n);
            std::copy(block->Bytes.begin(), block->Bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        }
        return bytes;
    }

    int32_t Flushed() const
    {
        int32_t count = 0;
        for (int32_t n : case_.Dirty)
            count += Left(n) ? 0 : 1;
        return count;
    }
    int32_t DirtyFlushed() const
    {
        int32_t count = 0;
        for (int32_t n : case_.Dirty)
            count += !Left(n) && cache_.Peek(n)->IsDirty() ? 1 : 0;
        return count;
    }

    void CheckFlags() const
    {
        for (int32_t n : case_.Dirty)
            EXPECT_EQ(cache_.Peek(n)->IsDirty(), Left(n)) << "buffer " << n;
    }

    TFileHandler file_;
    TCountingWatcher watcher_;

private:
    const TCase& case_;
    TBufferCache<TBlock> cache_;
    TBatchWindow window_;
    std::vector<uint8_t> old_, buffer_;
};

TEST(TarnStorageSpeedDirtyRuns, JoinedWritesLeaveTheBytesOfSeparateOnes)
{
    tavix::test::ScratchFolder folder;
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> files[2];
        for (const bool joined : {false, true}) {
            const std::string path = folder.File(joined ? "JOINED.DAT" : "APART.DAT");
            TFlushRun run(path, c);
            const std::vector<uint8_t> model = run.Model();
            EXPECT_TRUE(run.Flush(joined ? MaxJoinedGap : 0));
            run.CheckFlags();
            if (joined) {
                EXPECT_EQ(run.watcher_.Writes, c.ExpectedWrites);
            }
            files[joined] = FileBytes(path);
            EXPECT_TRUE(files[joined] == model) << (joined ? "joined" : "apart");
            // Nothing is left to write but what the flush must leave.
            EXPECT_FALSE(run.Flush(MaxJoinedGap));
        }
        EXPECT_TRUE(files[0] == files[1]);
    }
    FreeEngineFileList();
}

TEST(TarnStorageSpeedDirtyRuns, AWriteRefusedPartWayLeavesTheRestDirty)
{
    tavix::test::ScratchFolder folder;
    for (const TCase& c : Cases()) {
        if (c.ExpectedWrites < 2)
            continue;
        SCOPED_TRACE(c.Name);
        const std::string path = folder.File("FAILED.DAT");
        TFlushRun run(path, c);
        const std::vector<uint8_t> model = run.Model();
        run.watcher_.FailAt = 2;
        EXPECT_THROW(run.Flush(MaxJoinedGap), std::runtime_error);
        // The first span is down and clean; the one refused and those
        // after it are dirty still.
        const int32_t flushed = run.Flushed();
        EXPECT_GT(run.DirtyFlushed(), 0);
        EXPECT_LT(run.DirtyFlushed(), flushed);
        EXPECT_TRUE(FileBytes(path) != model);
        run.watcher_.FailAt = 0;
        EXPECT_TRUE(run.Flush(MaxJoinedGap));
        run.CheckFlags();
        EXPECT_TRUE(FileBytes(path) == model);
    }
    FreeEngineFileList();
}

} // namespace
} // namespace tarn::test
