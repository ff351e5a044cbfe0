// The commit journal's before-images are read straight into their entries:
// a read that makes one image copies nothing, and only images that share a
// read are copied out of it. The journal file holds the same bytes as an
// encoder written here from the format alone (magic, generation, entries of
// head and image, each summed once), a writer killed after it still has its
// files put back, and an undo before the entries reach the file finds the
// images in them. A flush of many changes sends its entries ahead a part
// at a time, and the journal still undoes and restores every image.
#include "isam/base/FileHandler.h"
#include "isam/base/FileList.h"
#include "isam/base/JournalChecksum.h"
#include "isam/base/WriteJournal.h"
#include "isam/engine/CommitJournal.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tarn::test {
namespace {

constexpr int64_t FileSize = 64 * 1024;
constexpr int64_t RecordsStart = 8192;
constexpr int32_t RecordSize = 100;
constexpr uint32_t SizeKind = 0x5A53;
constexpr uint32_t ImageKind = 0x4D49;

int64_t RecordAt(int32_t n) { return RecordsStart + int64_t{n} * RecordSize; }

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

template <class T>
void Put(std::vector<uint8_t>& bytes, T value)
{
    const auto* raw = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
}

struct TExpectedEntry {
    uint32_t Kind;
    int64_t Value;
    std::vector<uint8_t> Image;
};

// A version 2 journal of file 0 as the format describes it: the magic, the
// generation, then per entry the tag (kind, the generation's low bits
// above it), the file, the value, the length, the CRC-32C of the
// generation, the head (checksum zeroed) and the image, and the image.
std::vector<uint8_t> EncodedJournal(uint64_t generation, const std::vector<TExpectedEntry>& entries)
{
    std::vector<uint8_t> bytes(16, 0);
    std::memcpy(bytes.data(), "Tarn journal 2\n", 15);
    Put(bytes, generation);
    for (const TExpectedEntry& entry : entries) {
        std::vector<uint8_t> head;
        Put(head, entry.Kind | static_cast<uint32_t>(generation & 0xFFFF) << 16);
        Put(head, uint32_t{0});
        Put(head, entry.Value);
        Put(head, static_cast<int32_t>(entry.Image.size()));
        Put(head, uint32_t{0});
        uint32_t check = JournalChecksum(0, reinterpret_cast<const uint8_t*>(&generation), sizeof generation);
        check = JournalChecksum(check, head.data(), head.size());
        check = JournalChecksum(check, entry.Image.data(), entry.Image.size());
        std::memcpy(head.data() + 20, &check, sizeof check);
        bytes.insert(bytes.end(), head.begin(), head.end());
        bytes.insert(bytes.end(), entry.Image.begin(), entry.Image.end());
    }
    return bytes;
}

using TRanges = std::vector<std::pair<int64_t, int32_t>>;

// A commit journal of the file fed by a write journal that kept the ranges
// ahead: not yet synced.
struct TKeptAhead {
    TKeptAhead(const std::string& journalName, TFileHandler& file, TRanges& ranges)
    {
        Sink.Prepare(journalName, {&file}, false);
        Journal.SetSink(&Sink);
        Journal.KeepAhead(file, ranges);
    }
    TCommitJournal Sink;
    TWriteJournal Journal;
};

// The changes the images guard: the bytes written over each range.
void WriteOver(TFileHandler& file, const TRanges& ranges, const std::vector<uint8_t>& bytes)
{
    for (const auto& [offset, length] : ranges)
        file.WriteAt(offset, bytes.data(), length);
}

class TarnAtomicCommitJournalEntryBytes : public ::testing::Test {
protected:
    void SetUp() override
    {
        Old.resize(static_cast<size_t>(FileSize));
        for (size_t i = 0; i < Old.size(); ++i)
            Old[i] = static_cast<uint8_t>(i * 7 + i / 509 + 3);
    }
    void TearDown() override { FreeEngineFileList(); }

    // A fresh table file holding Old.
    void MakeFile(TFileHandler& file)
    {
        file.FileName = folder_.File("T.DAT");
        file.CreateNew();
        file.WriteAt(0, Old.data(), static_cast<int32_t>(Old.size()));
    }
    std::vector<uint8_t> OldBytes(int64_t from, int64_t to) const
    {
        return std::vector<uint8_t>(Old.begin() + from, Old.begin() + to);
    }
    std::string JournalName() { return folder_.File("T.JNL"); }

    tavix::test::ScratchFolder folder_;
    std::vector<uint8_t> Old;
};

TEST_F(TarnAtomicCommitJournalEntryBytes, ImagesReadIntoTheirEntriesGiveTheFormatsBytesAndComeBackAfterAKill)
{
    struct TCase {
        const char* Name;
        // Runs of records, first and count.
        std::vector<std::pair<int32_t, int32_t>> Runs;
        // The images past the header block, [from, to).
        std::vector<std::pair<int64_t, int64_t>> Images;
        // Bytes of them copied into the journal: those sharing a read.
        int64_t Copied;
    };
    const int32_t lastRecord = static_cast<int32_t>((FileSize - RecordsStart) / RecordSize);
    const TCase cases[] = {
        {"one run", {{0, 10}}, {{RecordAt(0), RecordAt(10)}}, 0},
        // 20 KB apart: a read each.
        {"runs far apart", {{0, 5}, {200, 5}}, {{RecordAt(0), RecordAt(5)}, {RecordAt(200), RecordAt(205)}}, 0},
        // 2 KB apart: an image each, one read for both.
        {"runs one read holds", {{0, 5}, {25, 5}}, {{RecordAt(0), RecordAt(5)}, {RecordAt(25), RecordAt(30)}},
         10 * RecordSize},
        // What lies past the file's end has no image: the cut puts it right.
        {"a run over the end", {{lastRecord, 2}}, {{RecordAt(lastRecord), FileSize}}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFileHandler file;
        MakeFile(file);
        std::vector<std::pair<int64_t, int32_t>> ranges{{0, 64}};
        for (const auto& [first, count] : c.Runs)
            for (int32_t n = first; n < first + count; ++n)
                ranges.emplace_back(RecordAt(n), RecordSize);
        {
            TCommitJournal sink;
            sink.Prepare(JournalName(), {&file}, false);
            TWriteJournal journal;
            journal.SetSink(&sink);
            journal.KeepChanged(file, ranges);
            EXPECT_EQ(sink.CopiedImageBytes(), c.Copied);

            const std::vector<uint8_t> written = FileBytes(JournalName());
            ASSERT_GE(written.size(), 24u);
            uint64_t generation = 0;
            std::memcpy(&generation, written.data() + 16, sizeof generation);
            std::vector<TExpectedEntry> expected{{SizeKind, FileSize, {}}, {ImageKind, 0, OldBytes(0, 4096)}};
            for (const auto& [from, to] : c.Images)
                expected.push_back({ImageKind, from, OldBytes(from, to)});
            EXPECT_TRUE(written == EncodedJournal(generation, expected)) << "the journal's bytes differ";

            // The writes the images guard, one past the end, then the kill.
            const std::vector<uint8_t> changed(RecordSize, 'z');
            for (const auto& [offset, length] : ranges)
                file.WriteAt(offset, changed.data(), length);
            sink.Abandon();
        }
        ASSERT_TRUE(TCommitJournal::Restore(JournalName(), {&file}));
        EXPECT_EQ(file.GetSize(), FileSize);
        file.Close();
        EXPECT_TRUE(FileBytes(file.FileName) == Old) << "a byte did not come back";
        TCommitJournal::Remove(JournalName());
    }
}

TEST_F(TarnAtomicCommitJournalEntryBytes, AnUndoBeforeTheEntriesReachTheFileReadsTheImagesFromThem)
{
    TFileHandler file;
    MakeFile(file);
    // Kept ahead, not yet synced: the images are in the entries alone.
    TRanges ranges{{RecordAt(3), 5 * RecordSize}, {RecordAt(300), RecordSize}};
    TKeptAhead kept(JournalName(), file, ranges);
    EXPECT_EQ(kept.Sink.CopiedImageBytes(), 0);
    WriteOver(file, ranges, std::vector<uint8_t>(5 * RecordSize, 'q'));
    EXPECT_TRUE(kept.Journal.Undo());
    kept.Sink.Discard();
    file.Close();
    EXPECT_TRUE(FileBytes(file.FileName) == Old);
}

TEST_F(TarnAtomicCommitJournalEntryBytes, EntriesOfALargeFlushGoAheadInPartsAndStillPutEveryByteBack)
{
    // 12 MB of images, every other 64 KB block of a 24 MB file: more than
    // the entries memory holds before they go ahead.
    constexpr int64_t largeSize = int64_t{24} << 20;
    constexpr int32_t block = 64 * 1024;
    std::vector<uint8_t> old(static_cast<size_t>(largeSize));
    for (size_t i = 0; i < old.size(); ++i)
        old[i] = static_cast<uint8_t>(i * 13 + i / 4093 + 1);
    TRanges ranges;
    for (int64_t at = 0; at + block <= largeSize; at += 2 * block)
        ranges.emplace_back(at, block);
    const std::vector<uint8_t> changed(block, 'w');
    const auto makeFile = [&](TFileHandler& file) {
        file.FileName = folder_.File("L.DAT");
        file.CreateNew();
        file.WriteAt(0, old.data(), static_cast<int32_t>(old.size()));
    };
    {
        SCOPED_TRACE("undone before Sync");
        TFileHandler file;
        makeFile(file);
        TKeptAhead kept(JournalName(), file, ranges);
        // Parts went ahead before any Sync; the undo reads those back from
        // the file and the rest from memory.
        EXPECT_GT(FileBytes(JournalName()).size(), size_t{4} << 20);
        WriteOver(file, ranges, changed);
        EXPECT_TRUE(kept.Journal.Undo());
        kept.Sink.Discard();
        file.Close();
        EXPECT_TRUE(FileBytes(file.FileName) == old) << "the undo missed a byte";
    }
    {
        SCOPED_TRACE("killed after Sync");
        TFileHandler file;
        makeFile(file);
        {
            TKeptAhead kept(JournalName(), file, ranges);
            kept.Sink.Sync();
            WriteOver(file, ranges, changed);
            kept.Sink.Abandon();
        }
        ASSERT_TRUE(TCommitJournal::Restore(JournalName(), {&file}));
        file.Close();
        EXPECT_TRUE(FileBytes(file.FileName) == old) << "the restore missed a byte";
        TCommitJournal::Remove(JournalName());
    }
}

} // namespace
} // namespace tarn::test
