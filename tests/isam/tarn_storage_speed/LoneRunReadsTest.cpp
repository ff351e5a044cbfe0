// A walk over rows lying too far apart to share a transfer reads each row on
// its own. It reads a run of them at once, between one look at the headers
// before and one after, and hands each out after a look of its own: a
// member costs one look instead of the two around a read of its own, and
// room in the record cache only where the cache holds every row, so that
// the next walk over them finds them there. What must not change: the
// rows, both ways, and another process's change made while the walk is
// under way is seen where the walk comes to it.
#include "isam/tarn_multiproc/TarnCtlProcess.h"
#include "isam/tarn_storage_speed/StorageSupport.h"

#include "isam/base/DiskFiles.h"
#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace tarn::test {
namespace {

// Every Step-th row is named "K<id>", the others "N<id>": the K rows lie
// farther apart than a walk's transfer ever reads through.
constexpr int32_t Rows = 24000, Step = 400;

class TarnStorageSpeedLoneRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.Create("T", PeopleTable());
        auto writer = Db.Open("T");
        Db.Directory.BeginTransaction();
        for (int32_t id = 1; id <= Rows; ++id) {
            std::vector<uint8_t> row = Row(*writer, id, (id % Step == 0 ? "K" : "N") + std::to_string(id));
            writer->AppendRecord(row.data());
        }
        Db.Directory.CommitTransaction(true, false);
    }

    static TFilter* Activate(TDataCursor& cursor, const std::string& expression)
    {
        TFilter* filter =
            cursor.AddFilter(true, expression, nullptr, true, nullptr, nullptr, false, true, true, false, false);
        cursor.ActivateFilter(filter);
        return filter;
    }

    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

TEST_F(TarnStorageSpeedLoneRuns, EachRowReadOnItsOwnCostsOneLookAtTheHeadersAndRoomOnlyInACacheThatHoldsThemAll)
{
    std::vector<int32_t> expected;
    for (int32_t id = Step; id <= Rows; id += Step)
        expected.push_back(id);
    const std::vector<int32_t> backwards(expected.rbegin(), expected.rend());
    const auto members = static_cast<int64_t>(expected.size());
    int32_t recordSize = 0;
    {
        TDatabase probe(Folder.Path());
        recordSize = probe.Open("T")->GetRecordSize();
    }
    // The session's cache holds every row, or a third of them.
    for (const bool holdsAll : {true, false})
        for (const bool forwards : {true, false}) {
            SCOPED_TRACE(std::string(forwards ? "forwards" : "backwards") +
                         (holdsAll ? ", the cache holds every row" : ", the cache holds a third of them"));
            // A fresh session: every row is read from the disk.
            TDatabase reader(Folder.Path());
            ASSERT_GE(reader.Session.RecordCacheBytes, recordSize * members);
            if (!holdsAll)
                reader.Session.RecordCacheBytes = static_cast<int32_t>(recordSize * members / 3);
            auto cursor = reader.Open("T");
            cursor->SetIndexNumber(RecordOrderIndex);
            TFilter* filter = Activate(*cursor, "NAME LIKE 'K%'");
            TDataFile& data = cursor->Table->DataFile();
            TIndexFile& index = cursor->Table->IndexFile();
            const auto looks = [&] { return data.HeadLooks + index.HeadLooks; };
            const int64_t looksBefore = looks();
            const int64_t transfersBefore = data.RecordTransfers;
            const size_t cachedBefore = data.CachedRecordCount();
            EXPECT_EQ(Walk(*cursor, forwards), forwards ? expected : backwards);
            const int64_t looked = looks() - looksBefore;
            const int64_t transfers = data.RecordTransfers - transfersBefore;
            const auto placed = static_cast<int64_t>(data.CachedRecordCount() - cachedBefore);
            std::printf("%lld rows: %lld looks at the headers, %lld record reads, %lld records cached\n",
                        static_cast<long long>(members), static_cast<long long>(looked),
                        static_cast<long long>(transfers), static_cast<long long>(placed));
            // A read of its own looks at both headers before and after it:
            // four looks a row. Each row is still one read.
            EXPECT_LE(looked, 3 * members);
            EXPECT_LE(transfers, members + 2);
            if (holdsAll) {
                // Each row placed once, and the next walk over them (the
                // same statement again) finds them all there.
                EXPECT_LE(placed, members);
                const int64_t again = data.RecordTransfers;
                EXPECT_EQ(Walk(*cursor, !forwards), forwards ? backwards : expected);
                EXPECT_EQ(data.RecordTransfers - again, 0);
            } else {
                // Placing rows a later walk could not find there again
                // would only evict others.
                EXPECT_LE(placed, members / 4);
            }
            cursor->DropFilter(filter);
        }
}

TEST_F(TarnStorageSpeedLoneRuns, AnotherProcesssChangeAheadOfTheWalkInsideItsRunIsSeenWhereTheWalkComesToIt)
{
    TDatabase reader(Folder.Path());
    auto walker = reader.Open("T");
    walker->SetIndexNumber(RecordOrderIndex);
    TFilter* filter = Activate(*walker, "NAME LIKE 'K%'");
    std::vector<uint8_t> buffer(walker->RecordBufferSize);
    walker->SetToBegin();
    ASSERT_EQ(walker->GetNextRecord(buffer.data()), 0);
    ASSERT_EQ(IdOf(*walker, buffer), Step);
    // The first row's read brought the rows after it; another process now
    // renames one of them (still shown), renames one out of the filter and
    // deletes one, one change committed in a transaction.
    TTarnCtlProcess writer(Folder.Path(), "T");
    ASSERT_EQ(writer.Ask("open"), "ok");
    const auto id = [](int32_t member) { return std::to_string(member * Step); };
    ASSERT_EQ(writer.Ask("modify " + id(3) + " " + id(3) + ",Kchanged"), "ok");
    ASSERT_EQ(writer.Ask("begin"), "ok");
    ASSERT_EQ(writer.Ask("modify " + id(5) + " " + id(5) + ",Nout"), "ok");
    ASSERT_EQ(writer.Ask("commit"), "ok");
    ASSERT_EQ(writer.Ask("delete " + id(7)), "ok");
    // The step that meets the change catches up with it and reads again
    // from the row the walk stands on: no step fails for another's change.
    std::map<int32_t, std::string> names;
    int failed = 0;
    for (int32_t result = 0; result == 0 && failed <= 3;) {
        const int code = EngineErrorOf([&] { result = walker->GetNextRecord(buffer.data()); });
        if (code == TARN_KEYORRECDELETED) {
            ++failed;
            continue;
        }
        ASSERT_EQ(code, 0);
        if (result == 0)
            names[IdOf(*walker, buffer)] = NameOf(*walker, buffer);
    }
    EXPECT_EQ(failed, 0);
    std::map<int32_t, std::string> expected;
    for (int32_t member = 2; member * Step <= Rows; ++member)
        if (member != 5 && member != 7)
            expected[member * Step] = member == 3 ? "Kchanged" : "K" + id(member);
    EXPECT_EQ(names, expected);
    ASSERT_EQ(writer.Ask("exit"), "bye");
    walker->DropFilter(filter);
}

} // namespace
} // namespace tarn::test
