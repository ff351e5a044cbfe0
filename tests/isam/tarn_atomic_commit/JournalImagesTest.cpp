// The before-images a commit keeps ahead of its writes hold the bytes those
// writes overwrite, not the blocks around them: records changed here and
// there are read in one read where they lie close, and each image holds a
// record (or records a few bytes apart). A write of a span whose gaps go
// back as they stand keeps the changed records alone, has them with the
// sink before its first byte, and an undo still gives back every byte.
#include "isam/base/FileHandler.h"
#include "isam/base/FileList.h"
#include "isam/base/WriteJournal.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tarn::test {
namespace {

uint8_t OldByte(int64_t at) { return static_cast<uint8_t>(at * 13 + at / 251 + 5); }

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Keeps what it is given, and at each Sync the file's bytes as they were.
struct TRecordingSink : TJournalSink {
    struct TImage {
        int64_t Position;
        std::vector<uint8_t> Bytes;
    };
    std::vector<TImage> Images;
    std::vector<uint8_t> Stored;
    std::string Path;
    std::vector<std::vector<uint8_t>> FileAtSync;

    void Begin() override {}
    void KeepSize(TFileHandler&, int64_t) override {}
    int64_t KeepImage(TFileHandler&, int64_t position, const uint8_t* bytes, int32_t length) override
    {
        Images.push_back({position, std::vector<uint8_t>(bytes, bytes + length)});
        const auto at = static_cast<int64_t>(Stored.size());
        Stored.insert(Stored.end(), bytes, bytes + length);
        return at;
    }
    bool ReadImage(int64_t at, uint8_t* bytes, int32_t length) noexcept override
    {
        std::memcpy(bytes, Stored.data() + at, static_cast<size_t>(length));
        return true;
    }
    void Sync() override { FileAtSync.push_back(FileBytes(Path)); }
};

constexpr int64_t FileSize = 64 * 1024;
constexpr int64_t RecordsStart = 8192;
constexpr int32_t RecordSize = 100;

class TarnAtomicCommitJournalImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        Sink.Path = folder_.File("T.DAT");
        File.FileName = Sink.Path;
        File.CreateNew();
        Old.resize(static_cast<size_t>(FileSize));
        for (size_t i = 0; i < Old.size(); ++i)
            Old[i] = OldByte(static_cast<int64_t>(i));
        File.WriteAt(0, Old.data(), static_cast<int32_t>(Old.size()));
        Journal.SetSink(&Sink);
    }
    void TearDown() override
    {
        File.Journal = nullptr;
        File.Close();
        FreeEngineFileList();
    }

    // Every image past the header block holds the file's bytes where it
    // lies; the sum of their lengths.
    int64_t CheckedImageBytes()
    {
        int64_t bytes = 0;
        for (const TRecordingSink::TImage& image : Sink.Images) {
            EXPECT_TRUE(std::equal(image.Bytes.begin(), image.Bytes.end(),
                                   Old.begin() + static_cast<std::ptrdiff_t>(image.Position)))
                << "image at " << image.Position;
            if (image.Position >= 4096)
                bytes += static_cast<int64_t>(image.Bytes.size());
        }
        return bytes;
    }

    tavix::test::ScratchFolder folder_;
    TRecordingSink Sink;
    TWriteJournal Journal;
    TFileHandler File;
    std::vector<uint8_t> Old;
};

int64_t RecordAt(int32_t n) { return RecordsStart + int64_t{n} * RecordSize; }

TEST_F(TarnAtomicCommitJournalImages, ImagesKeptAheadHoldTheChangedRecordsAlone)
{
    struct TCase {
        const char* Name;
        std::vector<int32_t> Records;
        // The bytes the images hold past the header block.
        int64_t ImageBytes;
    };
    const TCase cases[] = {
        // More than 1 KB apart: an image each.
        {"records far apart", {0, 30, 60, 100, 150}, 5 * RecordSize},
        // Gaps of up to 1 KB go into the image that spans them.
        {"records a few apart", {0, 2, 4, 14}, 15 * RecordSize},
        {"a record twice", {3, 3, 40}, 2 * RecordSize},
        // Past the file's end nothing is kept: the cut back puts it right.
        {"records past the end", {10, static_cast<int32_t>((FileSize - RecordsStart) / RecordSize - 1), 600, 700},
         2 * RecordSize},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Sink.Images.clear();
        Journal.Clear();
        std::vector<std::pair<int64_t, int32_t>> ranges{{0, 64}};
        for (auto n = c.Records.rbegin(); n != c.Records.rend(); ++n)
            ranges.emplace_back(RecordAt(*n), RecordSize);
        Journal.KeepAhead(File, ranges);
        EXPECT_EQ(CheckedImageBytes(), c.ImageBytes);
    }
}

// Bytes the caller holds as the file has them (a walk's read-ahead) give
// the images they cover without a read, and one end of an image's read
// without splitting it: the images are those of a journal that reads
// everything, in the same order, and no more reads are made than without.
TEST_F(TarnAtomicCommitJournalImages, HeldBytesGiveTheImagesTheyCoverWithoutARead)
{
    struct THeld {
        int32_t First;
        int32_t Count;
    };
    struct TCase {
        const char* Name;
        std::vector<int32_t> Records;
        std::vector<THeld> Held;
        int64_t Reads;
    };
    const TCase cases[] = {
        // Images a few KB apart are read in one read.
        {"nothing held", {0, 30, 60}, {}, 1},
        {"every image held", {0, 30, 60}, {{0, 100}}, 0},
        // A walk's last two runs, end to end, hold one joined image between
        // them.
        {"two runs end to end", {10, 12, 14, 16, 18}, {{0, 15}, {15, 40}}, 0},
        {"the end of a joined image", {0, 2, 4, 6}, {{5, 50}}, 1},
        {"the start of a joined image", {20, 22, 24, 26}, {{0, 23}}, 1},
        // Held bytes inside an image but at neither end: the image is read
        // whole, in one read as before.
        {"the middle of an image", {20, 22, 24, 26}, {{23, 1}}, 1},
        {"held elsewhere", {0, 30, 60}, {{200, 50}}, 1},
        {"images read apart", {0, 100, 200}, {{90, 20}}, 2},
        // Past the file's end nothing is kept, held or not.
        {"records past the end", {10, 700}, {{0, 20}}, 0},
    };
    // Runs read from the file before the group began.
    std::vector<THeld> noHeld;
    const auto keep = [&](const TCase& c, const std::vector<THeld>& heldRuns) {
        Sink.Images.clear();
        Journal.Clear();
        std::vector<std::vector<uint8_t>> runs;
        std::vector<TWriteJournal::THeldBytes> held;
        for (const THeld& run : heldRuns) {
            runs.emplace_back(Old.begin() + RecordAt(run.First), Old.begin() + RecordAt(run.First + run.Count));
            held.push_back({RecordAt(run.First), runs.back().data(), int64_t{run.Count} * RecordSize});
        }
        std::vector<std::pair<int64_t, int32_t>> ranges{{0, 64}};
        for (int32_t n : c.Records)
            ranges.emplace_back(RecordAt(n), RecordSize);
        const int64_t readsBefore = File.ImageReads;
        Journal.KeepAhead(File, ranges, held);
        std::vector<std::pair<int64_t, std::vector<uint8_t>>> images;
        for (const TRecordingSink::TImage& image : Sink.Images)
            images.emplace_back(image.Position, image.Bytes);
        return std::make_pair(images, File.ImageReads - readsBefore);
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto [read, readCount] = keep(c, noHeld);
        const auto [taken, takenReads] = keep(c, c.Held);
        EXPECT_TRUE(taken == read);
        EXPECT_EQ(takenReads, c.Reads);
        EXPECT_LE(takenReads, readCount);
        CheckedImageBytes();
    }
}

TEST_F(TarnAtomicCommitJournalImages, ASpanWrittenBackKeepsItsChangedRecordsBeforeItsWrite)
{
    File.Journal = &Journal;
    const std::vector<int32_t> changed = {1, 30, 31, 60, 90};
    const int64_t from = RecordAt(changed.front()), to = RecordAt(changed.back() + 1);
    std::vector<uint8_t> span(Old.begin() + from, Old.begin() + to);
    std::vector<std::pair<int64_t, int32_t>> ranges;
    for (int32_t n : changed) {
        std::memset(span.data() + (RecordAt(n) - from), 0xA0 + n, RecordSize);
        ranges.emplace_back(RecordAt(n), RecordSize);
    }
    File.WriteChangedAt(from, span.data(), static_cast<int32_t>(span.size()), ranges);

    std::vector<uint8_t> written = Old;
    std::copy(span.begin(), span.end(), written.begin() + from);
    EXPECT_TRUE(FileBytes(Sink.Path) == written);
    // The records 30 and 31 make one image; the gaps between the others,
    // written back as they stood, need none.
    EXPECT_EQ(CheckedImageBytes(), int64_t{5} * RecordSize);
    ASSERT_FALSE(Sink.FileAtSync.empty());
    EXPECT_TRUE(Sink.FileAtSync.front() == Old) << "the images reached the sink after the write";

    File.Journal = nullptr;
    EXPECT_TRUE(Journal.Undo());
    EXPECT_TRUE(FileBytes(Sink.Path) == Old);
}

} // namespace
} // namespace tarn::test
