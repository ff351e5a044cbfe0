// Sessions of one process sharing a table's files from their own threads: a
// writer adding one change at a time while two readers look rows up by
// their keys and fetch them. Every row that existed before the writer began
// must be found and fetched whole by every lookup, with and without strict
// change detection, whether the writer appends at the end of the keys or
// splits index pages all over the tree.
#include "isam/tarn_records/RecordsTestSupport.h"

#include "isam/engine/DataFileHeader.h"
#include "isam/engine/IndexHeader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <fstream>
#include <thread>

namespace tarn::test {
namespace {

constexpr int32_t kRows = 3000;
constexpr int32_t kAppends = 400;
constexpr int kLookups = 4000;

// Names as unique as the ids, in another order.
std::string NameOf(int32_t id) { return "n" + std::to_string((static_cast<int64_t>(id) * 7919) % 100003); }

// The ID and NAME bytes of two record buffers agree.
bool SameRow(const TDataCursor& cursor, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    for (int field = 0; field < 2; ++field) {
        const TFieldDescriptor& descriptor = cursor.Descriptors[field];
        if (std::memcmp(a.data() + descriptor.ValueOffset, b.data() + descriptor.ValueOffset,
                        descriptor.StoredSize) != 0)
            return false;
    }
    return true;
}

struct TSessionCursor {
    TSessionCursor(const std::string& folder, bool strict, bool forceFlush = false)
        : Directory(Session.OpenDirectory("Shared", folder + "/"))
    {
        Session.SetStrictChangeDetection(strict);
        // Every change pushed to the disk keeps the writer's page writes
        // long in flight beside the readers' page reads.
        Session.SetForceBufferFlush(forceFlush);
        Cursor = std::make_unique<TDataCursor>(Directory);
        Cursor->SetTableName("PEOPLE");
        Cursor->OpenCursor();
    }
    TDataSession Session;
    TDataDirectory& Directory;
    std::unique_ptr<TDataCursor> Cursor;
};

// The lookups of one reader that did not find their row or found another;
// the earlier rows have the ids spacing x 1 ... spacing x kRows. With
// `writerDone` the reader goes on until the writer has ended.
int32_t MissedLookups(const std::string& folder, bool strict, const std::string& index, uint32_t seed,
                      int32_t spacing = 1, const std::atomic<bool>* writerDone = nullptr)
{
    TSessionCursor reader(folder, strict);
    TDataCursor& cursor = *reader.Cursor;
    cursor.SetIndexName(index);
    uint32_t state = seed;
    int32_t missed = 0;
    for (int i = 0; i < kLookups || (writerDone && !*writerDone); ++i) {
        state = state * 1103515245u + 12345u;
        const auto id = spacing * static_cast<int32_t>(1 + (state >> 8) % kRows);
        std::vector<uint8_t> probe = Row(cursor, id, NameOf(id));
        std::vector<uint8_t> found(cursor.GetRecordSize(), 0);
        // Found, then fetched as the current record by a second read: the
        // writer's changes in between must not make the row look deleted.
        if (!cursor.FindKey(false, probe.data(), nullptr, 1, false, 0) || cursor.GetCurRecord(found.data(), false) != 0 ||
            !SameRow(cursor, found, probe))
            ++missed;
    }
    return missed;
}

// Creates PEOPLE with the rows spacing x 1 ... spacing x kRows.
void FillPeople(const std::string& folder, int32_t spacing)
{
    TDataSession session;
    TDataDirectory& directory = session.OpenDirectory("Shared", folder + "/");
    TDataCursor creator(directory);
    creator.SetTableName("PEOPLE");
    creator.SetExclusive(true);
    creator.CreateTable(PeopleTable());
    TDataCursor cursor(directory);
    cursor.SetTableName("PEOPLE");
    cursor.OpenCursor();
    directory.BeginTransaction();
    for (int32_t id = spacing; id <= spacing * kRows; id += spacing) {
        std::vector<uint8_t> row = Row(cursor, id, NameOf(id));
        cursor.AppendRecord(row.data());
    }
    directory.CommitTransaction(true, false);
}

// Runs the writer beside two readers (seeds 17 and 19), each on its own
// thread, and answers what each reader missed; a failure of any thread is
// raised again once all have ended.
template <class TWriter, class TReader>
std::array<int32_t, 2> MissedBesideWriter(TWriter writer, TReader reader)
{
    std::exception_ptr failures[3];
    std::array<int32_t, 2> missed{};
    const auto guarded = [&](int at, auto work) {
        return std::thread([&failures, at, work] {
            try {
                work();
            } catch (...) {
                failures[at] = std::current_exception();
            }
        });
    };
    std::thread threads[3] = {guarded(0, writer), guarded(1, [&] { missed[0] = reader(17u); }),
                              guarded(2, [&] { missed[1] = reader(19u); })};
    for (std::thread& thread : threads)
        thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return missed;
}

class TarnMultiprocSessions : public ::testing::TestWithParam<std::tuple<bool, const char*>> {};

TEST_P(TarnMultiprocSessions, ReadersBesideAnAppendingWriterFindEveryEarlierRow)
{
    const auto [strict, index] = GetParam();
    StartEngine();
    TTablesFolder folder;
    FillPeople(folder.Path(), 1);

    const auto missed = MissedBesideWriter(
        [&] {
            TSessionCursor writer(folder.Path(), strict);
            for (int32_t id = kRows + 1; id <= kRows + kAppends; ++id) {
                std::vector<uint8_t> row = Row(*writer.Cursor, id, NameOf(id));
                writer.Cursor->AppendRecord(row.data());
            }
        },
        [&](uint32_t seed) { return MissedLookups(folder.Path(), strict, index, seed); });
    EXPECT_EQ(missed[0], 0);
    EXPECT_EQ(missed[1], 0);

    TSessionCursor after(folder.Path(), strict);
    after.Cursor->BeginRead();
    EXPECT_EQ(after.Cursor->GetRecordCount(), kRows + kAppends);
    after.Cursor->EndRead();
}

// The writer adds rows whose keys fall between the earlier ones, in a
// scattered order, each change pushed to the disk: leaves and branches
// split all over both trees while the readers descend them from disk.
TEST_P(TarnMultiprocSessions, ReadersBesideAWriterSplittingPagesFindEveryEarlierRow)
{
    const auto [strict, index] = GetParam();
    constexpr int32_t spacing = 2;
    StartEngine();
    TTablesFolder folder;
    FillPeople(folder.Path(), spacing);

    std::atomic<bool> writerDone{false};
    const auto missed = MissedBesideWriter(
        [&] {
            // Set also when the writer fails, so that the readers end.
            struct TDone {
                std::atomic<bool>& Flag;
                ~TDone() { Flag = true; }
            } done{writerDone};
            TSessionCursor writer(folder.Path(), strict, true);
            // A stride prime to kRows visits distinct gaps, scattered.
            for (int32_t i = 0; i < kAppends; ++i) {
                const int32_t id = spacing * ((i * 1777) % kRows) + 1;
                std::vector<uint8_t> row = Row(*writer.Cursor, id, NameOf(id));
                writer.Cursor->AppendRecord(row.data());
            }
        },
        [&](uint32_t seed) { return MissedLookups(folder.Path(), strict, index, seed, spacing, &writerDone); });
    EXPECT_EQ(missed[0], 0);
    EXPECT_EQ(missed[1], 0);
}

std::string FileHead(const std::string& path, int32_t size)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes(static_cast<size_t>(size), '\0');
    file.read(bytes.data(), size);
    EXPECT_EQ(file.gcount(), size) << path;
    return bytes;
}

void PutFileHead(const std::string& path, const std::string& bytes)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << path;
}

// A writer halfway through a change holds its write lock until the change
// is whole on disk. What a reader beside it may see meanwhile, made by
// putting bytes of before the change back over a committed change while
// the writer's lock is held: the change's pages with the headers of before
// it (and the change mark on), or an index header image of which only the
// first bytes, its change count, are new (a header read while the writer
// writes it). A reader whose cache still holds the tree's upper pages as
// they were and that must read from disk meanwhile waits for the lock, and
// then finds every row.
struct THalfwayCase {
    const char* Name;
    bool CountOnlyNew;  // else the index header of before the change
};

class TarnMultiprocReadSection : public ::testing::TestWithParam<THalfwayCase> {};

TEST_P(TarnMultiprocReadSection, AReadFromDiskWaitsForAWriterHalfwayThroughItsChange)
{
    constexpr int32_t spacing = 1000;
    constexpr int32_t target = spacing * (kRows * 3 / 4);
    StartEngine();
    TTablesFolder folder;
    FillPeople(folder.Path(), spacing);
    TSessionCursor reader(folder.Path(), false);
    TSessionCursor writer(folder.Path(), false);
    TDataCursor& cursor = *reader.Cursor;
    const auto lookUp = [&](int32_t id) {
        std::vector<uint8_t> probe = Row(cursor, id, NameOf(id));
        std::vector<uint8_t> found(cursor.GetRecordSize(), 0);
        return cursor.FindKey(false, probe.data(), nullptr, 1, false, 0) &&
               cursor.GetCurRecord(found.data(), false) == 0 && SameRow(cursor, found, probe);
    };
    // The reader's small index cache now holds the root and the first leaf.
    ASSERT_TRUE(lookUp(spacing));

    const std::string dataPath = folder.Path() + "/PEOPLE.DAT", indexPath = folder.Path() + "/PEOPLE.IDX";
    // As a writer leaves it before its first page write: the change mark on.
    std::string dataBefore = FileHead(dataPath, DataHeaderSize);
    dataBefore[offsetof(TDataFileHeader, Reserved)] = 1;
    std::string indexBefore = FileHead(indexPath, IndexHeaderSize);
    // Keys just below the target split the leaves around it.
    writer.Directory.BeginTransaction();
    for (int32_t id = target - spacing + 1; id < target; ++id) {
        std::vector<uint8_t> row = Row(*writer.Cursor, id, NameOf(id));
        writer.Cursor->AppendRecord(row.data());
    }
    writer.Directory.CommitTransaction(true, false);
    const std::string dataAfter = FileHead(dataPath, DataHeaderSize);
    const std::string indexAfter = FileHead(indexPath, IndexHeaderSize);
    if (GetParam().CountOnlyNew)
        std::copy_n(indexAfter.begin() + offsetof(TIndexHeader, ChangeCount), sizeof(int32_t),
                    indexBefore.begin() + offsetof(TIndexHeader, ChangeCount));

    writer.Cursor->LockForWrite();
    PutFileHead(dataPath, dataBefore);
    PutFileHead(indexPath, indexBefore);
    std::atomic<bool> done{false};
    bool found = false;
    std::exception_ptr failure;
    std::thread lookup([&] {
        try {
            found = lookUp(target);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    // Long enough for a lookup that does not wait to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool waited = !done;
    PutFileHead(dataPath, dataAfter);
    PutFileHead(indexPath, indexAfter);
    writer.Cursor->UnlockForWrite();
    lookup.join();
    if (failure)
        std::rethrow_exception(failure);
    EXPECT_TRUE(waited);
    EXPECT_TRUE(found);
    // Every row of before the change and of the change is found after it.
    for (int32_t id : {spacing, target - spacing, target - spacing + 1, target - 1, target, target + spacing,
                       spacing * kRows})
        EXPECT_TRUE(lookUp(id)) << id;
}

INSTANTIATE_TEST_SUITE_P(TarnMultiprocHalfway, TarnMultiprocReadSection,
                         ::testing::Values(THalfwayCase{"PagesBeforeHeaders", false},
                                           THalfwayCase{"HeaderHalfWritten", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(TarnMultiprocStrictAndNot, TarnMultiprocSessions,
                         ::testing::Combine(::testing::Bool(), ::testing::Values("", "BYNAME")));

} // namespace
} // namespace tarn::test
