// Switching the index of an open cursor that has been walking another one:
// the position the cursor stepped from belongs to the old index's tree and
// must never be read as a page of the new one. After the switch, a key
// search and walks forwards, backwards and from the start give every row in
// the order tarnctl dumps the index in, whatever the table's size.
#include "isam/tarn_records/RecordsTestSupport.h"

#include <algorithm>
#include <numeric>
#include <sstream>

namespace tarn::test {
namespace {

std::string NameOf(int32_t id) { return "n" + std::to_string((static_cast<int64_t>(id) * 7919) % 100003); }

int32_t IdOf(const TDataCursor& cursor, const std::vector<uint8_t>& record)
{
    int32_t id = 0;
    std::memcpy(&id, record.data() + cursor.Descriptors[0].ValueOffset + 1, 4);
    return id;
}

class TarnBrowsingIndexSwitch : public ::testing::TestWithParam<int32_t> {
protected:
    // The ids in the order tarnctl dumps the index in.
    std::vector<int32_t> DumpedIds(const std::string& index)
    {
        const TCommandResult dump = RunCommand("timeout -s KILL 120 " + Quoted(TarnCtlPath()) + " dump " +
                                               Quoted(Folder.Path()) + " PEOPLE --index " + index + " </dev/null");
        EXPECT_EQ(dump.ExitCode, 0) << dump.Output.substr(0, 2000);
        std::vector<int32_t> ids;
        std::istringstream lines(dump.Output);
        std::string line;
        std::getline(lines, line); // the column names
        while (std::getline(lines, line))
            ids.push_back(std::stoi(line.substr(0, line.find(','))));
        return ids;
    }

    // Steps from the current record to an end, the ids met on the way.
    static std::vector<int32_t> Walk(TDataCursor& cursor, int direction)
    {
        std::vector<int32_t> ids;
        std::vector<uint8_t> record(cursor.GetRecordSize());
        while ((direction > 0 ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data())) == 0)
            ids.push_back(IdOf(cursor, record));
        return ids;
    }

    TTablesFolder Folder;
};

TEST_P(TarnBrowsingIndexSwitch, AWalkAfterTheSwitchFollowsTheNewIndex)
{
    const int32_t rows = GetParam();
    TDatabase db(Folder.Path() + "/");
    db.Create("PEOPLE", PeopleTable());
    {
        auto writer = db.Open("PEOPLE");
        db.Directory.BeginTransaction();
        for (int32_t id = 1; id <= rows; ++id) {
            std::vector<uint8_t> row = Row(*writer, id, NameOf(id));
            writer->AppendRecord(row.data());
        }
        db.Directory.CommitTransaction(true, false);
    }
    const std::vector<int32_t> byName = DumpedIds("BYNAME");
    ASSERT_EQ(byName.size(), static_cast<size_t>(rows));

    auto cursor = db.Open("PEOPLE");
    // Walking the primary index first leaves the cursor standing on one of
    // its leaves, half way through the table.
    std::vector<uint8_t> record(cursor->GetRecordSize());
    for (int32_t i = 0; i < rows / 2 + 1; ++i)
        ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);

    cursor->SetIndexName("BYNAME");
    // The record half way along the new order, found by its key, then the
    // rest of the order from it in both directions.
    const size_t middle = byName.size() / 2;
    const int32_t wanted = byName[middle];
    std::vector<uint8_t> probe = Row(*cursor, wanted, NameOf(wanted));
    ASSERT_TRUE(cursor->FindKey(false, probe.data(), nullptr, 1, false, 0));
    ASSERT_EQ(cursor->GetCurRecord(record.data()), 0);
    EXPECT_EQ(IdOf(*cursor, record), wanted);
    const std::vector<int32_t> after = Walk(*cursor, 1);
    EXPECT_TRUE(after == std::vector<int32_t>(byName.begin() + static_cast<std::ptrdiff_t>(middle) + 1, byName.end()))
        << after.size() << " rows after the found one";
    ASSERT_TRUE(cursor->FindKey(false, probe.data(), nullptr, 1, false, 0));
    std::vector<int32_t> before = Walk(*cursor, -1);
    std::reverse(before.begin(), before.end());
    EXPECT_TRUE(before == std::vector<int32_t>(byName.begin(), byName.begin() + static_cast<std::ptrdiff_t>(middle)))
        << before.size() << " rows before the found one";

    // Back to the primary index from a BYNAME leaf, then a whole walk of each.
    cursor->SetIndexName("");
    std::vector<int32_t> byId(static_cast<size_t>(rows));
    std::iota(byId.begin(), byId.end(), 1);
    EXPECT_TRUE(Walk(*cursor, 1) == byId);
    cursor->SetIndexName("BYNAME");
    cursor->SetToBegin();
    EXPECT_TRUE(Walk(*cursor, 1) == byName);
}

INSTANTIATE_TEST_SUITE_P(TarnBrowsingSizes, TarnBrowsingIndexSwitch, ::testing::Values(10, 500, 100000),
                         [](const auto& info) { return std::to_string(info.param) + "Rows"; });

} // namespace
} // namespace tarn::test
