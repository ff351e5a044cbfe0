// What storage costs in system calls, counted by the file layer: an
// autocommitted append writes its few runs and headers at their offsets and
// keeps before-images without seeking (the headers' from the files' views),
// and pushed to disk syncs each file it wrote once before the data header; a
// transaction takes its locks a fixed number of times however many rows it
// appends; a scan reads in batches.
#include "isam/tarn_storage_speed/StorageSupport.h"

#include "isam/base/DiskFiles.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tarn::test {
namespace {

class TarnStorageSpeedSystemCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.Create("T", PeopleTable());
        Cursor = Db.Open("T");
    }

    void Append(int32_t first, int32_t count)
    {
        for (int32_t id = first; id < first + count; ++id) {
            std::vector<uint8_t> row = Row(*Cursor, id, "P" + std::to_string(id * 7919 % 100000));
            Cursor->AppendRecord(row.data());
        }
    }

    // The calls of a transaction that appends count rows and commits.
    TDiskCallCounts Transaction(int32_t first, int32_t count)
    {
        const TDiskCallCounts before = DiskCallCounts();
        Db.Directory.BeginTransaction();
        Append(first, count);
        Db.Directory.CommitTransaction(true, false);
        return DiskCallCounts() - before;
    }

    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
    std::unique_ptr<TDataCursor> Cursor;
};

// The calls of `count` autocommitted appends (rows made by `make`) to a
// fresh table that holds `warm` rows already; the table checked after.
template <typename MakeRow>
TDiskCallCounts CountAppends(const TTableDefinition& definition, bool pushedToDisk, int32_t warm, int32_t count,
                             MakeRow make)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Session.SetForceBufferFlush(pushedToDisk);
    db.Create("T", definition);
    auto cursor = db.Open("T");
    const auto append = [&](int32_t first, int32_t rows) {
        for (int32_t id = first; id < first + rows; ++id) {
            std::vector<uint8_t> row = make(*cursor, id);
            cursor->AppendRecord(row.data());
        }
    };
    append(1, warm);
    const TDiskCallCounts before = DiskCallCounts();
    append(warm + 1, count);
    const TDiskCallCounts calls = DiskCallCounts() - before;
    EXPECT_EQ(cursor->GetRecordCount(), warm + count);
    cursor.reset();
    const TCommandResult inspected = InspectTable(folder, "T");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 4000);
    return calls;
}

TEST(TarnStorageSpeedSystemCallsPerAppend, AnAutocommittedAppendWritesAtOffsetsWithinAFixedNumberOfCalls)
{
    // Each append takes and releases the table's write lock (table and
    // index writer bytes) and the new record's lock, looks at the two
    // change counts, writes the mark, the record, a page of every index,
    // the index header and the data header, and reads the before-images of
    // the index blocks it overwrites: a few calls more for every index.
    // The headers' block it copies from the files' views of their first
    // page, having learnt the files' sizes, which also tells it that the
    // new record lies past the end and has no before-image to read. The
    // commit journal beside the table adds its making (a look up of the
    // name, the file's locks), the one write of the images, and the
    // removal of its name.
    struct TCase {
        const char* Label;
        TTableDefinition Definition;
        uint64_t CallsPerAppend;
        uint64_t ReadsPerAppend;
    };
    TTableDefinition primaryOnly = PeopleTable();
    primaryOnly.IndexCount = 0;
    primaryOnly.Indexes[1] = primaryOnly.Indexes[2] = TIndexDescriptor{};
    const TCase cases[] = {
        {"primary index", primaryOnly, 23, 3},
        {"primary and two secondary indexes", PeopleTable(), 26, 6},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        constexpr int32_t Rows = 200;
        // Every index has its root page.
        const TDiskCallCounts calls = CountAppends(c.Definition, false, 20, Rows, [](TDataCursor& cursor, int32_t id) {
            return Row(cursor, id, "P" + std::to_string(id * 7919 % 100000));
        });
        std::printf("%s, %d appends: %s\n", c.Label, Rows, Describe(calls).c_str());
        EXPECT_LE(calls.Total(), c.CallsPerAppend * Rows) << Describe(calls);
        EXPECT_LE(calls.Reads, c.ReadsPerAppend * Rows) << Describe(calls);
        EXPECT_EQ(calls.Seeks, 0u) << Describe(calls);
    }
}

TEST(TarnStorageSpeedSystemCallsPerAppend, AnAppendPushedToDiskSyncsEachFileItWroteOnceBeforeTheDataHeader)
{
    // With every change pushed to disk an autocommitted append syncs the
    // data file for the change-in-progress mark, every file it wrote once
    // before the data header (the mark lets an opener rebuild what they
    // hold, so they need no order among themselves), and the data file
    // after its header: a second sync of the index file for its header, or
    // of the data file between its records and the index, is one too many.
    // The commit journal adds its own sync before the first write in
    // place, and its folder's when it is made.
    struct TCase {
        const char* Label;
        bool Memo;
        uint64_t FlushesPerAppend;
    };
    const TCase cases[] = {
        {"without a memo", false, 6},
        {"with a memo", true, 7},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        constexpr int32_t Rows = 40;
        const TDiskCallCounts calls = CountAppends(StorageTable(), true, 5, Rows, [&](TDataCursor& cursor, int32_t id) {
            return StorageRow(cursor, id, StorageName(id, 0), c.Memo ? StorageNote(id) : std::string());
        });
        std::printf("%s, %d appends: %s\n", c.Label, Rows, Describe(calls).c_str());
        EXPECT_LE(calls.Flushes, c.FlushesPerAppend * Rows) << Describe(calls);
    }
}

TEST_F(TarnStorageSpeedSystemCalls, ATransactionTakesItsLocksAFixedNumberOfTimesWhateverItAppends)
{
    Append(1, 5);
    const TDiskCallCounts small = Transaction(100, 100);
    const TDiskCallCounts large = Transaction(1000, 3000);
    std::printf("100 rows: %s\n3000 rows: %s\n", Describe(small).c_str(), Describe(large).c_str());
    // The table lock, the write lock at commit and the record locks of the
    // appended rows, taken in ranges: the same few calls for 100 rows as
    // for 3000.
    constexpr uint64_t LockCallsPerTransaction = 16;
    EXPECT_LE(small.Locks, LockCallsPerTransaction) << Describe(small);
    EXPECT_LE(large.Locks, LockCallsPerTransaction) << Describe(large);
    EXPECT_EQ(Cursor->GetRecordCount(), 3105);
    Cursor.reset();
    const TCommandResult inspected = InspectTable(Folder, "T");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 4000);
}

} // namespace
} // namespace tarn::test
