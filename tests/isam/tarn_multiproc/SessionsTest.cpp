// Sessions of one process sharing a table's files from their own threads: a
// writer appending one change at a time while two readers look rows up by
// their keys and fetch them. Every row that existed before the writer began
// must be found and fetched whole by every lookup, with and without strict
// change detection.
#include "isam/tarn_records/RecordsTestSupport.h"

#include <atomic>
#include <exception>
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
    TSessionCursor(const std::string& folder, bool strict)
        : Directory(Session.OpenDirectory("Shared", folder + "/"))
    {
        Session.SetStrictChangeDetection(strict);
        Cursor = std::make_unique<TDataCursor>(Directory);
        Cursor->SetTableName("PEOPLE");
        Cursor->OpenCursor();
    }
    TDataSession Session;
    TDataDirectory& Directory;
    std::unique_ptr<TDataCursor> Cursor;
};

// The lookups of one reader that did not find their row or found another.
int32_t MissedLookups(const std::string& folder, bool strict, const std::string& index, uint32_t seed)
{
    TSessionCursor reader(folder, strict);
    TDataCursor& cursor = *reader.Cursor;
    cursor.SetIndexName(index);
    uint32_t state = seed;
    int32_t missed = 0;
    for (int i = 0; i < kLookups; ++i) {
        state = state * 1103515245u + 12345u;
        const auto id = static_cast<int32_t>(1 + (state >> 8) % kRows);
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

class TarnMultiprocSessions : public ::testing::TestWithParam<std::tuple<bool, const char*>> {};

TEST_P(TarnMultiprocSessions, ReadersBesideAnAppendingWriterFindEveryEarlierRow)
{
    const auto [strict, index] = GetParam();
    StartEngine();
    TTablesFolder folder;
    {
        TDataSession session;
        TDataDirectory& directory = session.OpenDirectory("Shared", folder.Path() + "/");
        TDataCursor creator(directory);
        creator.SetTableName("PEOPLE");
        creator.SetExclusive(true);
        creator.CreateTable(PeopleTable());
        TDataCursor cursor(directory);
        cursor.SetTableName("PEOPLE");
        cursor.OpenCursor();
        directory.BeginTransaction();
        for (int32_t id = 1; id <= kRows; ++id) {
            std::vector<uint8_t> row = Row(cursor, id, NameOf(id));
            cursor.AppendRecord(row.data());
        }
        directory.CommitTransaction(true, false);
    }

    std::exception_ptr failures[3];
    int32_t missed[2] = {};
    std::thread threads[3] = {
        std::thread([&] {
            try {
                TSessionCursor writer(folder.Path(), strict);
                for (int32_t id = kRows + 1; id <= kRows + kAppends; ++id) {
                    std::vector<uint8_t> row = Row(*writer.Cursor, id, NameOf(id));
                    writer.Cursor->AppendRecord(row.data());
                }
            } catch (...) {
                failures[0] = std::current_exception();
            }
        }),
        std::thread([&] {
            try {
                missed[0] = MissedLookups(folder.Path(), strict, index, 17);
            } catch (...) {
                failures[1] = std::current_exception();
            }
        }),
        std::thread([&] {
            try {
                missed[1] = MissedLookups(folder.Path(), strict, index, 19);
            } catch (...) {
                failures[2] = std::current_exception();
            }
        }),
    };
    for (std::thread& thread : threads)
        thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    EXPECT_EQ(missed[0], 0);
    EXPECT_EQ(missed[1], 0);

    TSessionCursor after(folder.Path(), strict);
    after.Cursor->BeginRead();
    EXPECT_EQ(after.Cursor->GetRecordCount(), kRows + kAppends);
    after.Cursor->EndRead();
}

INSTANTIATE_TEST_SUITE_P(TarnMultiprocStrictAndNot, TarnMultiprocSessions,
                         ::testing::Combine(::testing::Bool(), ::testing::Values("", "BYNAME")));

} // namespace
} // namespace tarn::test
