// Scans read records ahead in large transfers beside the record cache:
// what a scanned row costs in system calls, and what such reading must not
// change: the rows of walks both ways over deleted records and up to the
// file's end, a change made through another cursor in the middle of a walk,
// a file cut by another program, and another process's committed changes.
#include "isam/tarn_multiproc/TarnCtlProcess.h"
#include "isam/tarn_storage_speed/StorageSupport.h"

#include "isam/base/DiskFiles.h"
#include "isam/base/ErrorCodes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

namespace tarn::test {
namespace {

std::vector<int32_t> Ids(int32_t first, int32_t last, const std::set<int32_t>& gone = {})
{
    std::vector<int32_t> ids;
    for (int32_t id = first; id <= last; ++id)
        if (!gone.count(id))
            ids.push_back(id);
    return ids;
}

void AppendRows(TDataCursor& cursor, int32_t first, int32_t last)
{
    for (int32_t id = first; id <= last; ++id) {
        std::vector<uint8_t> row = Row(cursor, id, "N" + std::to_string(id));
        cursor.AppendRecord(row.data());
    }
}

constexpr int32_t ScanRows = 20000;

TEST(TarnStorageSpeedSystemCallsPerScannedRow, WalksReadManyRowsInEachTransferAndLookAtTheHeadersOnlyThen)
{
    // Per scanned row of a 35-byte record: a walk reads up to 64 KB of rows
    // at a time, looking at the two headers before each read; a walk in key
    // order also reads the index's leaf pages. Reads of 8 KB, each with its
    // look at the headers, cost 0.013 calls a row in record order and 0.027
    // in key order.
    struct TCase {
        const char* Label;
        bool RecordOrder;
        const char* Filter;
        double CallsPerRow;
    };
    const TCase cases[] = {
        {"record order", true, nullptr, 0.004},
        {"primary key order", false, nullptr, 0.02},
        {"filter that no index serves", true, "NAME LIKE '%N777'", 0.004},
    };
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("T", PeopleTable());
    {
        auto writer = db.Open("T");
        db.Directory.BeginTransaction();
        AppendRows(*writer, 1, ScanRows);
        db.Directory.CommitTransaction(true, false);
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        // A fresh session: nothing of the table is cached yet.
        TDatabase reader(folder.Path());
        auto cursor = reader.Open("T");
        if (c.RecordOrder)
            cursor->SetIndexNumber(RecordOrderIndex);
        // The filter's own pass over the records counts with the walk.
        const TDiskCallCounts before = DiskCallCounts();
        TFilter* filter = nullptr;
        if (c.Filter) {
            filter = cursor->AddFilter(true, c.Filter, nullptr, true, nullptr, nullptr, false, true, true, false, false);
            cursor->ActivateFilter(filter);
        }
        const std::vector<int32_t> ids = Walk(*cursor, true);
        const TDiskCallCounts calls = DiskCallCounts() - before;
        std::printf("%s, %d rows: %s\n", c.Label, ScanRows, Describe(calls).c_str());
        EXPECT_EQ(ids, c.Filter ? std::vector<int32_t>{777} : Ids(1, ScanRows));
        EXPECT_LE(static_cast<double>(calls.Total()), c.CallsPerRow * ScanRows) << Describe(calls);
        EXPECT_EQ(calls.Seeks, 0u) << Describe(calls);
        if (filter)
            cursor->DropFilter(filter);
    }
}

class TarnStorageSpeedScans : public ::testing::Test {
protected:
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

TEST_F(TarnStorageSpeedScans, WalksBothWaysGiveEveryLiveRowUpToTheFilesEndAroundDeletedOnes)
{
    // Rows deleted at the start, around the end of the first transfer, in
    // long runs and at the end of the file; the table is larger than two
    // transfers, so walks cross their borders both ways.
    constexpr int32_t Rows = 4500;
    Db.Create("T", PeopleTable());
    auto cursor = Db.Open("T");
    Db.Directory.BeginTransaction();
    AppendRows(*cursor, 1, Rows);
    Db.Directory.CommitTransaction(true, false);
    std::set<int32_t> gone = {1, 2, 1871, 1872, 1873, 3744, Rows - 1, Rows};
    for (int32_t id = 2000; id < 2600; ++id)
        gone.insert(id);
    for (int32_t id = 3000; id <= Rows; id += 3)
        gone.insert(id);
    for (int32_t id : gone)
        StorageDelete(*cursor, id);
    const std::vector<int32_t> live = Ids(1, Rows, gone);
    const std::vector<int32_t> backwards(live.rbegin(), live.rend());
    for (const bool recordOrder : {true, false}) {
        SCOPED_TRACE(recordOrder ? "record order" : "key order");
        TDatabase reader(Folder.Path());
        auto walker = reader.Open("T");
        if (recordOrder)
            walker->SetIndexNumber(RecordOrderIndex);
        EXPECT_EQ(Walk(*walker, true), live);
        EXPECT_EQ(Walk(*walker, false), backwards);
        EXPECT_EQ(Walk(*walker, true), live);
        EXPECT_EQ(walker->GetRecordCount(), static_cast<int32_t>(live.size()));
    }
}

TEST_F(TarnStorageSpeedScans, AChangeThroughAnotherCursorInTheMiddleOfAWalkIsSeenWhereTheWalkComesToIt)
{
    Db.Create("T", PeopleTable());
    auto writer = Db.Open("T");
    AppendRows(*writer, 1, 3000);
    auto walker = Db.Open("T");
    walker->SetIndexNumber(RecordOrderIndex);
    std::vector<uint8_t> buffer(walker->RecordBufferSize);
    walker->SetToBegin();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(walker->GetNextRecord(buffer.data()), 0);
    // Ahead of the walk: a modified row, a deleted one, and one changed
    // inside a transaction that the walk meets before the commit.
    StorageModify(*writer, 500, 7);
    StorageDelete(*writer, 900);
    Db.Directory.BeginTransaction();
    StorageModify(*writer, 1500, 8);
    std::map<int32_t, std::string> names;
    while (walker->GetNextRecord(buffer.data()) == 0)
        names[IdOf(*walker, buffer)] = NameOf(*walker, buffer);
    Db.Directory.CommitTransaction(true, false);
    EXPECT_EQ(names.size(), 3000u - 10 - 1);
    EXPECT_EQ(names[500], StorageName(500, 7));
    EXPECT_EQ(names.count(900), 0u);
    EXPECT_EQ(names[1500], StorageName(1500, 8));
    EXPECT_EQ(names[2999], "N2999");
}

TEST_F(TarnStorageSpeedScans, AFileCutByAnotherProgramFailsTheNextWalkWithAnEngineError)
{
    Db.Create("T", PeopleTable());
    {
        auto writer = Db.Open("T");
        AppendRows(*writer, 1, 3000);
    }
    TDatabase reader(Folder.Path());
    auto walker = reader.Open("T");
    walker->SetIndexNumber(RecordOrderIndex);
    ASSERT_EQ(Walk(*walker, true).size(), 3000u);
    const std::string path = Folder.File("T.DAT");
    const off_t size = static_cast<off_t>(std::filesystem::file_size(path));
    // Half the records gone behind the engine's back, the headers intact.
    ASSERT_EQ(truncate(path.c_str(), size - 1500 * walker->GetRecordSize()), 0);
    EXPECT_NE(EngineErrorOf([&] { Walk(*walker, true); }), 0);
}

// Whole rows of `dump` up to its end line.
std::vector<std::string> Dump(TTarnCtlProcess& process)
{
    process.Send("dump");
    std::vector<std::string> lines;
    for (std::string line = process.Receive(); line != "end" && line != "<no answer>"; line = process.Receive()) {
        line.erase(line.find_last_not_of("\r\n") + 1);
        lines.push_back(line);
    }
    return lines;
}

TEST_F(TarnStorageSpeedScans, AReaderProcessSeesAnotherProcesssCommittedChangesInItsNextWalk)
{
    Db.Create("T", StorageTable());
    {
        auto cursor = Db.Open("T");
        Db.Directory.BeginTransaction();
        for (int32_t id = 1; id <= 3000; ++id) {
            std::vector<uint8_t> row = StorageRow(*cursor, id, StorageName(id, 0));
            cursor->AppendRecord(row.data());
        }
        Db.Directory.CommitTransaction(true, false);
    }
    // The id and name of a dumped row; the memo is empty.
    const auto row = [](const std::string& line) { return line.substr(0, line.rfind(',')); };
    const auto line = [](int32_t id, const std::string& name) { return std::to_string(id) + "," + name; };
    for (const char* strict : {"set strict 0", "set strict 1"}) {
        SCOPED_TRACE(strict);
        TTarnCtlProcess reader(Folder.Path(), "T");
        TTarnCtlProcess writer(Folder.Path(), "T");
        for (TTarnCtlProcess* process : {&reader, &writer}) {
            ASSERT_EQ(process->Ask(strict), "ok");
            ASSERT_EQ(process->Ask("open"), "ok");
        }
        std::vector<std::string> before = Dump(reader);
        ASSERT_GE(before.size(), 3000u);
        const size_t header = before.size() - 3000;
        // Changes committed while the reader holds its walk's rows: a row
        // near the start, one far into the table, a deleted one and one
        // appended at the end.
        ASSERT_EQ(writer.Ask("begin"), "ok");
        ASSERT_EQ(writer.Ask("modify 2 2,changed 2,"), "ok");
        ASSERT_EQ(writer.Ask("modify 2500 2500,changed 2500,"), "ok");
        ASSERT_EQ(writer.Ask("delete 1800"), "ok");
        ASSERT_EQ(writer.Ask("append 5000,appended,"), "ok");
        ASSERT_EQ(writer.Ask("commit"), "ok");
        const std::vector<std::string> after = Dump(reader);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(row(after[header + 1]), line(2, "changed 2"));
        EXPECT_EQ(row(after[header + 1798]), line(1799, StorageName(1799, 0)));
        EXPECT_EQ(row(after[header + 1799]), line(1801, StorageName(1801, 0)));
        EXPECT_EQ(row(after[header + 2498]), line(2500, "changed 2500"));
        EXPECT_EQ(row(after.back()), line(5000, "appended"));
        ASSERT_EQ(writer.Ask("exit"), "bye");
        ASSERT_EQ(reader.Ask("exit"), "bye");
        // The next setting starts from the table as it was.
        TDatabase db(Folder.Path());
        auto cursor = db.Open("T");
        StorageModify(*cursor, 2, 0);
        StorageModify(*cursor, 2500, 0);
        StorageGoTo(*cursor, 5000);
        cursor->DeleteRecord();
        std::vector<uint8_t> restored = StorageRow(*cursor, 1800, StorageName(1800, 0));
        cursor->AppendRecord(restored.data());
    }
}

} // namespace
} // namespace tarn::test
