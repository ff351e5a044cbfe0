// A walk in index order over entries with one key, whose records lie apart
// in the file: with the reader's word that it reads on through the ties
// (EntriesAhead, KeyTiesAhead), the records come in one batch per leaf, in
// file order, neighbours in one transfer, instead of one read each. The walk
// gives the same rows either way, in both directions, around deleted
// records and with changes another cursor makes ahead of it.
#include "isam/tarn_storage_speed/StorageSupport.h"

#include "isam/base/DiskFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

namespace tarn::test {
namespace {

// Every seventh of the first 2,100 rows is named "T"; the others each have
// a name of their own.
constexpr int32_t Rows = 20000;
bool Tied(int32_t id) { return id % 7 == 0 && id <= 2100; }

struct TTiedWalk {
    std::vector<int32_t> Ids;
    std::map<int32_t, std::string> Names;
    TDiskCallCounts Calls;
};

// The rows named "T" through BYNAME, read with or without the batch;
// `between` runs after the second row.
TTiedWalk WalkTies(TDataCursor& cursor, bool batch, bool forwards, const std::function<void()>& between = {})
{
    cursor.SetIndexName("BYNAME");
    std::vector<uint8_t> probe = Row(cursor, 0, "T");
    cursor.SetRange(false, probe.data(), 1, probe.data(), 1);
    cursor.EntriesAhead = batch ? 1 : 0;
    cursor.KeyTiesAhead = batch;
    TTiedWalk walk;
    std::vector<uint8_t> buffer(cursor.RecordBufferSize);
    const TDiskCallCounts before = DiskCallCounts();
    if (forwards)
        cursor.SetToBegin();
    else
        cursor.SetToEnd();
    while ((forwards ? cursor.GetNextRecord(buffer.data()) : cursor.GetPriorRecord(buffer.data())) == 0) {
        walk.Ids.push_back(IdOf(cursor, buffer));
        walk.Names[walk.Ids.back()] = NameOf(cursor, buffer);
        if (walk.Ids.size() == 2 && between)
            between();
    }
    walk.Calls = DiskCallCounts() - before;
    cursor.EntriesAhead = 0;
    cursor.KeyTiesAhead = false;
    cursor.ResetRange();
    return walk;
}

class TarnStorageSpeedTiedEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        TDatabase db(Folder.Path());
        // The people table: ID, NAME, and BYNAME on the name.
        db.Create("T", PeopleTable());
        auto writer = db.Open("T");
        db.Directory.BeginTransaction();
        for (int32_t id = 1; id <= Rows; ++id) {
            std::vector<uint8_t> row = Row(*writer, id, Tied(id) ? "T" : "N" + std::to_string(id));
            writer->AppendRecord(row.data());
        }
        db.Directory.CommitTransaction(true, false);
    }

    TTablesFolder Folder;
};

TEST_F(TarnStorageSpeedTiedEntries, TiesLyingApartAreReadInAFewTransfers)
{
    // 300 ties over 2,100 records: one read each made 310 reads with the
    // index pages.
    std::vector<int32_t> expected;
    for (int32_t id = 1; id <= Rows; ++id)
        if (Tied(id))
            expected.push_back(id);
    for (const bool forwards : {true, false}) {
        SCOPED_TRACE(forwards ? "forwards" : "backwards");
        // A fresh session each time: nothing of the table is cached yet.
        TDatabase reader(Folder.Path());
        auto cursor = reader.Open("T");
        const TTiedWalk walk = WalkTies(*cursor, true, forwards);
        std::printf("%zu ties: %s\n", walk.Ids.size(), Describe(walk.Calls).c_str());
        EXPECT_EQ(walk.Ids, forwards ? expected : std::vector<int32_t>(expected.rbegin(), expected.rend()));
        EXPECT_LE(walk.Calls.Reads, 60u) << Describe(walk.Calls);
    }
}

TEST_F(TarnStorageSpeedTiedEntries, GiveTheRowsOfTheWalkRecordByRecord)
{
    struct TCase {
        const char* Name;
        // Changes made through another cursor of the session: before the
        // walk, and after its second row.
        std::function<void(TDatabase&, TDataCursor&)> Before, Between;
    };
    const auto rename = [](TDataCursor& writer, int32_t id, const std::string& name) {
        StorageGoTo(writer, id);
        std::vector<uint8_t> row = Row(writer, id, name);
        writer.ModifyRecord(row.data());
    };
    const TCase cases[] = {
        {"as loaded", {}, {}},
        {"deleted ties and neighbours",
         [](TDatabase&, TDataCursor& writer) {
             for (int32_t id : {7, 8, 700, 1400, 2100, 2099})
                 StorageDelete(writer, id);
         },
         {}},
        {"ties renamed and deleted ahead of the walk", {},
         [&](TDatabase&, TDataCursor& writer) {
             rename(writer, 1050, "Tx");
             StorageDelete(writer, 1057);
             rename(writer, 14, "T");
         }},
        {"a tie changed inside a transaction ahead of the walk", {},
         [&](TDatabase& db, TDataCursor& writer) {
             db.Directory.BeginTransaction();
             rename(writer, 1701, "T");
             db.Directory.CommitTransaction(true, false);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const bool forwards : {true, false}) {
            SCOPED_TRACE(forwards ? "forwards" : "backwards");
            std::vector<TTiedWalk> walks;
            for (const bool batch : {false, true}) {
                // A copy of the table as loaded for each walk.
                TTablesFolder folder;
                for (const auto& file : std::filesystem::directory_iterator(Folder.Path()))
                    std::filesystem::copy_file(file.path(),
                                               std::filesystem::path(folder.Path()) / file.path().filename());
                TDatabase db(folder.Path());
                auto writer = db.Open("T");
                auto walker = db.Open("T");
                if (c.Before)
                    c.Before(db, *writer);
                walks.push_back(WalkTies(*walker, batch, forwards, [&] {
                    if (c.Between)
                        c.Between(db, *writer);
                }));
            }
            EXPECT_EQ(walks[1].Ids, walks[0].Ids);
            EXPECT_EQ(walks[1].Names, walks[0].Names);
        }
    }
}

} // namespace
} // namespace tarn::test
