// A reader looks at the change counts of the table's files whenever a
// record is not in its cache, so that another opener's change is seen at
// once. It looks through a shared view of each file's first page: what a
// secondary lookup costs in system calls is then its index pages and
// records alone. What must not change: another process's commit is seen at
// the next lookup, and a file cut under the view by another program gives an
// engine error, not a crash.
#include "isam/tarn_multiproc/TarnCtlProcess.h"
#include "isam/tarn_storage_speed/StorageSupport.h"

#include "isam/base/CriticalSection.h"
#include "isam/base/DiskFiles.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/FileHandler.h"
#include "isam/engine/BlobFile.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace tarn::test {
namespace {

constexpr int32_t Rows = 20000;
// About ten rows share each name, lying far apart in the file.
constexpr int32_t Names = 2000;

std::string NameOfId(int32_t id) { return "N" + std::to_string(id * 7919 % Names); }

// The ids of the rows named so, through the BYNAME index.
std::vector<int32_t> Lookup(TDataCursor& cursor, const std::string& name)
{
    std::vector<uint8_t> probe = Row(cursor, 0, name);
    cursor.SetRange(false, probe.data(), 1, probe.data(), 1);
    std::vector<int32_t> ids;
    std::vector<uint8_t> buffer(cursor.RecordBufferSize);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(buffer.data()) == 0)
        ids.push_back(IdOf(cursor, buffer));
    cursor.ResetRange();
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<int32_t> IdsNamed(int32_t name)
{
    std::vector<int32_t> ids;
    for (int32_t id = 1; id <= Rows; ++id)
        if (id * 7919 % Names == name)
            ids.push_back(id);
    return ids;
}

constexpr int32_t Lookups = 200;

// Lookups of names spread over the table, each checked; the rows found.
uint64_t LookUpNames(TDataCursor& cursor)
{
    uint64_t rowsFound = 0;
    for (int32_t name = 1; name <= Lookups; ++name) {
        const std::vector<int32_t> ids = Lookup(cursor, "N" + std::to_string(name * 7));
        EXPECT_EQ(ids, IdsNamed(name * 7));
        rowsFound += ids.size();
    }
    return rowsFound;
}

class TarnStorageSpeedHeaderLooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.Create("T", StorageTable());
        auto writer = Db.Open("T");
        Db.Directory.BeginTransaction();
        for (int32_t id = 1; id <= Rows; ++id) {
            std::vector<uint8_t> row = Row(*writer, id, NameOfId(id));
            writer->AppendRecord(row.data());
        }
        Db.Directory.CommitTransaction(true, false);
    }

    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

TEST_F(TarnStorageSpeedHeaderLooks, ASecondaryLookupReadsItsIndexPagesAndRecordsWithoutLookingAtTheHeadersByCalls)
{
    // Each row of a lookup misses the record cache and is read on its own,
    // and each lookup reads the pages of its descents (the default index
    // cache holds only a few): about 2.3 calls a row. Looks at the change
    // counts by read calls would add one for each of the table's three files
    // (data, index, memo) to every row read.
    TDatabase reader(Folder.Path());
    auto cursor = reader.Open("T");
    cursor->SetIndexName("BYNAME");
    // The views are made at the first look.
    ASSERT_EQ(Lookup(*cursor, "N0"), IdsNamed(0));
    const TDiskCallCounts before = DiskCallCounts();
    const uint64_t rowsFound = LookUpNames(*cursor);
    const TDiskCallCounts calls = DiskCallCounts() - before;
    std::printf("%d lookups, %llu rows: %s\n", Lookups, static_cast<unsigned long long>(rowsFound),
                Describe(calls).c_str());
    EXPECT_LE(calls.Total(), 3 * rowsFound) << Describe(calls);
    EXPECT_EQ(calls.Seeks, 0u) << Describe(calls);
}

TEST_F(TarnStorageSpeedHeaderLooks, ASecondaryLookupsLooksAtTheHeadersTakeNoLock)
{
    // Every row read from disk looks at the change counts and the change
    // mark several times; through the view such a look needs neither the
    // file's lock nor an access bracket around it, which would make up most
    // of the locks a lookup takes. What is left: the descents' pages and the
    // record reads, each under its file's lock.
    TDatabase reader(Folder.Path());
    auto cursor = reader.Open("T");
    cursor->SetIndexName("BYNAME");
    ASSERT_EQ(Lookup(*cursor, "N0"), IdsNamed(0));
    const uint64_t before = SectionsEntered();
    const uint64_t rowsFound = LookUpNames(*cursor);
    const uint64_t entered = SectionsEntered() - before;
    std::printf("%d lookups, %llu rows: %llu sections entered\n", Lookups, static_cast<unsigned long long>(rowsFound),
                static_cast<unsigned long long>(entered));
    EXPECT_LE(entered, 8 * rowsFound);
}

TEST_F(TarnStorageSpeedHeaderLooks, EachReadFromDiskOfALookupLooksAtEachHeaderOnceBeforeAndOnceAfterIt)
{
    // A read from disk inside a read section looks at the change counts of
    // the table's three files before it and after it; the data header's
    // change mark comes with its count in the same look. Looking at the
    // mark on its own would add two looks to every read.
    TDatabase reader(Folder.Path());
    auto cursor = reader.Open("T");
    cursor->SetIndexName("BYNAME");
    ASSERT_EQ(Lookup(*cursor, "N0"), IdsNamed(0));
    TDataTable& table = *cursor->Table;
    const auto looks = [&] {
        return table.DataFile().HeadLooks + table.IndexFile().HeadLooks + table.BlobFile().HeadLooks;
    };
    const int64_t before = looks();
    const int32_t asideBefore = table.IndexFile().GetStatistics().AsideTakes;
    const TDiskCallCounts callsBefore = DiskCallCounts();
    const uint64_t rowsFound = LookUpNames(*cursor);
    const int64_t looked = looks() - before;
    const TDiskCallCounts calls = DiskCallCounts() - callsBefore;
    // An index page taken back from those set aside is a read that needs
    // no system call, with the same looks around it.
    const uint64_t reads = calls.Reads + static_cast<uint64_t>(table.IndexFile().GetStatistics().AsideTakes - asideBefore);
    std::printf("%d lookups, %llu rows, %llu reads: %lld looks at the headers\n", Lookups,
                static_cast<unsigned long long>(rowsFound), static_cast<unsigned long long>(reads),
                static_cast<long long>(looked));
    ASSERT_GT(calls.Reads, 0u);
    // Besides, each lookup looks at the three headers as the range's read
    // section opens and as the walk's does.
    EXPECT_LE(looked, static_cast<int64_t>(6 * reads + 6 * Lookups));
}

TEST_F(TarnStorageSpeedHeaderLooks, AnotherProcesssCommitIsSeenAtTheNextLookup)
{
    TDatabase reader(Folder.Path());
    auto cursor = reader.Open("T");
    cursor->SetIndexName("BYNAME");
    const std::vector<int32_t> named5 = IdsNamed(5);
    ASSERT_EQ(Lookup(*cursor, "N5"), named5);
    ASSERT_EQ(Lookup(*cursor, "N6"), IdsNamed(6));
    TTarnCtlProcess writer(Folder.Path(), "T");
    ASSERT_EQ(writer.Ask("open"), "ok");
    // Moved between names, inside a transaction and autocommitted.
    const int32_t moved = named5.front(), renamed = named5.back();
    ASSERT_EQ(writer.Ask("begin"), "ok");
    ASSERT_EQ(writer.Ask("modify " + std::to_string(moved) + " " + std::to_string(moved) + ",N6,"), "ok");
    ASSERT_EQ(writer.Ask("commit"), "ok");
    std::vector<int32_t> named6 = IdsNamed(6);
    named6.push_back(moved);
    std::sort(named6.begin(), named6.end());
    EXPECT_EQ(Lookup(*cursor, "N6"), named6);
    ASSERT_EQ(writer.Ask("modify " + std::to_string(renamed) + " " + std::to_string(renamed) + ",Other,"), "ok");
    const std::vector<int32_t> left(named5.begin() + 1, named5.end() - 1);
    EXPECT_EQ(Lookup(*cursor, "N5"), left);
    EXPECT_EQ(Lookup(*cursor, "Other"), std::vector<int32_t>{renamed});
    ASSERT_EQ(writer.Ask("exit"), "bye");
}

TEST(TarnStorageSpeedHeaderViews, AWriteThroughAnotherDescriptorIsSeenAtOnceAndACutFileFailsTheLook)
{
    TTablesFolder folder;
    const std::string path = folder.File("HEAD.BIN");
    const int other = open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(other, 0);
    const int32_t first = 1234;
    ASSERT_EQ(pwrite(other, &first, sizeof first, 0), static_cast<ssize_t>(sizeof first));
    TFileHandler file;
    file.FileName = path;
    file.Open();
    int32_t seen = 0;
    file.ReadHead(&seen, sizeof seen);
    EXPECT_EQ(seen, first);
    const TDiskCallCounts before = DiskCallCounts();
    for (const int32_t count : {1235, -7, 0, INT32_MAX}) {
        ASSERT_EQ(pwrite(other, &count, sizeof count, 0), static_cast<ssize_t>(sizeof count));
        file.ReadHead(&seen, sizeof seen);
        EXPECT_EQ(seen, count);
    }
    EXPECT_EQ((DiskCallCounts() - before).Total(), 0u) << Describe(DiskCallCounts() - before);
    // Cut to nothing by another program: the look fails as a read would.
    ASSERT_EQ(ftruncate(other, 0), 0);
    EXPECT_EQ(EngineErrorOf([&] { file.ReadHead(&seen, sizeof seen); }), TARN_READERR);
    // Once written again, it reads as the file holds it.
    const int32_t again = 99;
    ASSERT_EQ(pwrite(other, &again, sizeof again, 0), static_cast<ssize_t>(sizeof again));
    file.ReadHead(&seen, sizeof seen);
    EXPECT_EQ(seen, again);
    file.Close();
    close(other);
}

TEST(TarnStorageSpeedHeaderViews, AWholeHeaderCopiedFromTheViewIsWhatTheFileHoldsAndACutFailsIt)
{
    // A header read whole from the view (an index file's fills the page)
    // is copied as one block, not word by word as a look is: every byte
    // must be the file's, another descriptor's writes seen at once, and a
    // cut must fail the copy as it fails a look.
    TTablesFolder folder;
    const std::string path = folder.File("HEAD.BIN");
    const int other = open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(other, 0);
    const int32_t page = DiskFileHeadSize();
    std::vector<uint8_t> written(static_cast<size_t>(page));
    for (size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_EQ(pwrite(other, written.data(), written.size(), 0), static_cast<ssize_t>(written.size()));
    TFileHandler file;
    file.FileName = path;
    file.Open();
    // The first look maps the view.
    int32_t mark = 0;
    file.ReadHead(&mark, sizeof mark);
    struct TCopy {
        int32_t Count;
        int32_t ChangedAt; // a byte another descriptor rewrites first
    };
    for (const TCopy& copy : {TCopy{page, 0}, TCopy{page, page - 1}, TCopy{257, 256}, TCopy{4096, 2048}}) {
        SCOPED_TRACE(copy.Count);
        ++written[static_cast<size_t>(copy.ChangedAt)];
        ASSERT_EQ(pwrite(other, &written[static_cast<size_t>(copy.ChangedAt)], 1, copy.ChangedAt), 1);
        std::vector<uint8_t> seen(static_cast<size_t>(copy.Count), 0);
        const TDiskCallCounts before = DiskCallCounts();
        file.ReadHead(seen.data(), copy.Count, false);
        EXPECT_EQ((DiskCallCounts() - before).Total(), 0u) << Describe(DiskCallCounts() - before);
        EXPECT_TRUE(std::equal(seen.begin(), seen.end(), written.begin()));
    }
    // Whole headers are not counted as looks.
    EXPECT_EQ(file.HeadLooks, 1);
    ASSERT_EQ(ftruncate(other, 0), 0);
    std::vector<uint8_t> seen(static_cast<size_t>(page));
    EXPECT_EQ(EngineErrorOf([&] { file.ReadHead(seen.data(), page, false); }), TARN_READERR);
    file.Close();
    close(other);
}

TEST(TarnStorageSpeedHeaderViews, ThreadsLookingAtOnceSeeOnlyWrittenValuesAndACutFailsEveryLook)
{
    // Looks from a view take no lock, so several threads copy from one view
    // at once; a cut under them must fail each look (the handler's page of
    // zeros must never come back as the file's bytes), be it the look that
    // faulted or another thread's.
    TTablesFolder folder;
    const std::string path = folder.File("HEAD.BIN");
    const int other = open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(other, 0);
    // No byte of any value is zero, so neither is any mix of two of them.
    const auto put = [&](int64_t step) {
        const uint64_t value = 0x0101010101010101ULL * static_cast<uint64_t>(1 + step % 255);
        return pwrite(other, &value, sizeof value, 0) == static_cast<ssize_t>(sizeof value);
    };
    ASSERT_TRUE(put(1));
    constexpr int Threads = 4;
    std::vector<std::unique_ptr<TFileHandler>> files;
    for (int t = 0; t < Threads; ++t) {
        files.push_back(std::make_unique<TFileHandler>());
        files.back()->FileName = path;
        files.back()->Open();
    }
    std::atomic<bool> stop{false};
    std::atomic<int> zeros{0}, failures{0}, started{0};
    std::vector<std::thread> lookers;
    for (int t = 0; t < Threads; ++t)
        lookers.emplace_back([&, t] {
            started.fetch_add(1);
            while (!stop.load()) {
                int64_t seen = -1;
                const int32_t code = EngineErrorOf([&] { files[t]->ReadHead(&seen, sizeof seen); });
                if (code == TARN_READERR) {
                    failures.fetch_add(1);
                    return;
                }
                if (seen == 0)
                    zeros.fetch_add(1);
            }
        });
    while (started.load() < Threads)
        std::this_thread::yield();
    bool written = true;
    for (int64_t step = 2; step < 20000 && written; ++step)
        written = put(step);
    EXPECT_TRUE(written);
    EXPECT_EQ(ftruncate(other, 0), 0);
    // Every looker stops at its first failed look.
    for (auto& looker : lookers)
        looker.join();
    stop.store(true);
    EXPECT_EQ(zeros.load(), 0);
    EXPECT_EQ(failures.load(), Threads);
    for (auto& file : files)
        file->Close();
    close(other);
}

} // namespace
} // namespace tarn::test
