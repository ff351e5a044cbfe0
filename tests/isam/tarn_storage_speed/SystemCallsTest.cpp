// What storage costs in system calls, counted by the file layer: an
// autocommitted append writes its few runs and headers at their offsets and
// keeps before-images without seeking; a transaction takes its locks a fixed
// number of times however many rows it appends; a scan reads in batches.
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

TEST(TarnStorageSpeedSystemCallsPerAppend, AnAutocommittedAppendWritesAtOffsetsWithinAFixedNumberOfCalls)
{
    // Each append takes and releases the table's write lock (table and
    // index writer bytes) and the new record's lock, looks at the two
    // change counts, writes the mark, the record, a page of every index,
    // the index header and the data header, and reads the before-images of
    // the blocks it overwrites: a few calls more for every index.
    struct TCase {
        const char* Label;
        TTableDefinition Definition;
        uint64_t CallsPerAppend;
    };
    TTableDefinition primaryOnly = PeopleTable();
    primaryOnly.IndexCount = 0;
    primaryOnly.Indexes[1] = primaryOnly.Indexes[2] = TIndexDescriptor{};
    const TCase cases[] = {
        {"primary index", primaryOnly, 19},
        {"primary and two secondary indexes", PeopleTable(), 21},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TTablesFolder folder;
        TDatabase db(folder.Path());
        db.Create("T", c.Definition);
        auto cursor = db.Open("T");
        const auto append = [&](int32_t first, int32_t count) {
            for (int32_t id = first; id < first + count; ++id) {
                std::vector<uint8_t> row = Row(*cursor, id, "P" + std::to_string(id * 7919 % 100000));
                cursor->AppendRecord(row.data());
            }
        };
        // Every index has its root page.
        append(1, 20);
        constexpr int32_t Rows = 200;
        const TDiskCallCounts before = DiskCallCounts();
        append(21, Rows);
        const TDiskCallCounts calls = DiskCallCounts() - before;
        std::printf("%s, %d appends: %s\n", c.Label, Rows, Describe(calls).c_str());
        EXPECT_LE(calls.Total(), c.CallsPerAppend * Rows) << Describe(calls);
        EXPECT_EQ(calls.Seeks, 0u) << Describe(calls);
        EXPECT_EQ(cursor->GetRecordCount(), 220);
        cursor.reset();
        const TCommandResult inspected = InspectTable(folder, "T");
        EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 4000);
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
