// A memo's first block is read together with the blocks after it that the
// memo will likely need: a walk reading every memo reads a batch of them at
// a time, a lookup reads its memo in one transfer once the file's earlier
// memos tell how long they run. What such reading must not change: the
// memos read, another process's changes of memos between two reads, and
// the error a blob file cut by another program gives.
#include "isam/tarn_multiproc/TarnCtlProcess.h"
#include "isam/tarn_storage_speed/StorageSupport.h"

#include "isam/base/DiskFiles.h"
#include "isam/base/ErrorCodes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace tarn::test {
namespace {

constexpr int32_t Rows = 2000;

// The memo of the record in the buffer, read whole.
std::string MemoOf(TDataCursor& cursor, std::vector<uint8_t>& buffer)
{
    int32_t size = 0;
    if (cursor.OpenBlob(3, buffer.data(), size, false, false, 1) != 0)
        return "<not opened>";
    std::string text(static_cast<size_t>(size), '\0');
    int32_t count = 0;
    if (size > 0)
        cursor.GetBlob(3, buffer.data(), 0, text.data(), size, count, false);
    cursor.FreeBlob(3, buffer.data(), false);
    text.resize(static_cast<size_t>(count));
    return text;
}

// The memo of the row with the id, found by the primary key.
std::string MemoById(TDataCursor& cursor, int32_t id)
{
    std::vector<uint8_t> probe = Row(cursor, id, "");
    if (!cursor.FindKey(false, probe.data(), nullptr, 1, false, 0))
        return "<no row>";
    std::vector<uint8_t> buffer(cursor.RecordBufferSize);
    cursor.GetCurRecord(buffer.data(), false);
    return MemoOf(cursor, buffer);
}

class TarnStorageSpeedMemoReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.Create("T", StorageTable());
        auto writer = Db.Open("T");
        Db.Directory.BeginTransaction();
        for (int32_t id = 1; id <= Rows; ++id) {
            std::vector<uint8_t> row = StorageRow(*writer, id, StorageName(id, 0), StorageNote(id));
            writer->AppendRecord(row.data());
        }
        Db.Directory.CommitTransaction(true, false);
    }

    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

TEST_F(TarnStorageSpeedMemoReads, AWalkReadsManyMemosInEachTransferAndALookupReadsItsMemoInOne)
{
    // Every memo takes two to five blocks. Read block by block as far as
    // its first one tells its length, each memo costs two reads: a walk
    // two calls a row, a lookup three with its record.
    struct TCase {
        const char* Label;
        bool Walk;
        double CallsPerRow;
    };
    const TCase cases[] = {
        {"walk in key order reading every memo", true, 0.5},
        {"lookups by key reading the memo", false, 2.5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        // A fresh session with the default caches, which hold a small part
        // of the memos.
        TDatabase reader(Folder.Path());
        auto cursor = reader.Open("T");
        int32_t rows = 0;
        // The first lookup tells how long memos run, and brings the index.
        if (!c.Walk) {
            ASSERT_EQ(MemoById(*cursor, Rows), StorageNote(Rows));
        }
        const TDiskCallCounts before = DiskCallCounts();
        if (c.Walk) {
            std::vector<uint8_t> buffer(cursor->RecordBufferSize);
            cursor->SetToBegin();
            while (cursor->GetNextRecord(buffer.data()) == 0) {
                ++rows;
                ASSERT_EQ(MemoOf(*cursor, buffer), StorageNote(IdOf(*cursor, buffer)));
            }
            EXPECT_EQ(rows, Rows);
        } else {
            for (int32_t k = 1; k <= 300; ++k, ++rows) {
                const int32_t id = k * 7919 % Rows + 1;
                ASSERT_EQ(MemoById(*cursor, id), StorageNote(id)) << id;
            }
        }
        const TDiskCallCounts calls = DiskCallCounts() - before;
        std::printf("%s, %d rows: %s\n", c.Label, rows, Describe(calls).c_str());
        EXPECT_LE(static_cast<double>(calls.Total()), c.CallsPerRow * rows) << Describe(calls);
        EXPECT_EQ(calls.Seeks, 0u) << Describe(calls);
    }
}

TEST_F(TarnStorageSpeedMemoReads, AnotherProcesssChangedMemosAreSeenAtTheNextRead)
{
    TDatabase reader(Folder.Path());
    auto cursor = reader.Open("T");
    // Neighbours read ahead with each other: row 10's read brings row 11's
    // blocks too.
    for (int32_t id = 1; id <= 12; ++id)
        ASSERT_EQ(MemoById(*cursor, id), StorageNote(id));
    TTarnCtlProcess writer(Folder.Path(), "T");
    ASSERT_EQ(writer.Ask("open"), "ok");
    // One memo grown, one shrunk, one emptied, inside a transaction and
    // autocommitted.
    const std::string grown = StorageNote(1999) + StorageNote(1998);
    ASSERT_EQ(writer.Ask("begin"), "ok");
    ASSERT_EQ(writer.Ask("modify 11 11,N11,shrunk"), "ok");
    ASSERT_EQ(writer.Ask("modify 12 12,N12," + grown), "ok");
    ASSERT_EQ(writer.Ask("commit"), "ok");
    ASSERT_EQ(writer.Ask("modify 10 10,N10,"), "ok");
    EXPECT_EQ(MemoById(*cursor, 10), "");
    EXPECT_EQ(MemoById(*cursor, 11), "shrunk");
    EXPECT_EQ(MemoById(*cursor, 12), grown);
    EXPECT_EQ(MemoById(*cursor, 9), StorageNote(9));
    EXPECT_EQ(MemoById(*cursor, 13), StorageNote(13));
    ASSERT_EQ(writer.Ask("exit"), "bye");
}

TEST_F(TarnStorageSpeedMemoReads, ABlobFileCutByAnotherProgramGivesTheReadErrorOnlyForMemosPastTheCut)
{
    TDatabase reader(Folder.Path());
    auto cursor = reader.Open("T");
    ASSERT_EQ(MemoById(*cursor, 1), StorageNote(1));
    // The last memos' blocks gone behind the engine's back, the header
    // still counting them; a memo before the cut is read with a transfer
    // that runs past the file's end.
    const std::string path = Folder.File("T.BLB");
    const auto size = static_cast<off_t>(std::filesystem::file_size(path));
    ASSERT_EQ(truncate(path.c_str(), size - 3000), 0);
    EXPECT_EQ(MemoById(*cursor, Rows - 10), StorageNote(Rows - 10));
    EXPECT_EQ(EngineErrorOf([&] { MemoById(*cursor, Rows); }), TARN_READERR);
}

} // namespace
} // namespace tarn::test
