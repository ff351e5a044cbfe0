// What a walk in record order over a filter's rows reads, by how its rows
// lie: rows near each other come in one transfer with the records between
// them; a row with no other near enough is read on its own and the records
// around it are skipped, since reading through a wide gap costs more in
// copied bytes than the system call it saves. Every layout's rows are
// checked against a walk of the whole table, both ways, around deleted
// records and with another cursor's changes met in the middle of the walk.
#include "isam/tarn_storage_speed/StorageSupport.h"

#include "isam/base/RecordsBitmap.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>

namespace tarn::test {
namespace {

constexpr int32_t Rows = 30000;

// How a walk over a layout's rows must read them.
enum class TReads { Scan, ReadThrough, Runs, EachAlone };

// Which rows a layout shows, given the walk's gap (the most records a
// transfer reads through between two rows) and its largest transfer.
struct TLayout {
    const char* Name;
    TReads Reads;
    std::function<bool(int32_t id, int32_t gap, int32_t reach)> Shows;
};

const TLayout Layouts[] = {
    {"every row", TReads::Scan, [](int32_t, int32_t, int32_t) { return true; }},
    {"near: half a gap apart", TReads::ReadThrough,
     [](int32_t id, int32_t gap, int32_t) { return id % std::max(1, gap / 2) == 0; }},
    {"sparse: ten gaps apart", TReads::EachAlone,
     [](int32_t id, int32_t gap, int32_t) { return id % (10 * gap) == 0; }},
    {"sparse: just past the gap", TReads::EachAlone,
     [](int32_t id, int32_t gap, int32_t) { return id % (gap + 2) == 0; }},
    // Runs of 50 rows, each run within a transfer of the next but far
    // beyond the gap.
    {"clustered", TReads::Runs, [](int32_t id, int32_t, int32_t reach) { return id % (reach / 2) < 50; }},
};

std::string LayoutName(const TLayout& layout, int32_t id, int32_t gap, int32_t reach)
{
    return (layout.Shows(id, gap, reach) ? "K" : "N") + std::to_string(id);
}

TFilter* Activate(TDataCursor& cursor, const std::string& expression)
{
    TFilter* filter =
        cursor.AddFilter(true, expression, nullptr, true, nullptr, nullptr, false, true, true, false, false);
    cursor.ActivateFilter(filter);
    return filter;
}

// The ids and names of a whole walk in record order, forwards or backwards.
std::vector<std::pair<int32_t, std::string>> NamedWalk(TDataCursor& cursor, bool forwards)
{
    std::vector<std::pair<int32_t, std::string>> rows;
    std::vector<uint8_t> buffer(cursor.RecordBufferSize);
    if (forwards) {
        cursor.SetToBegin();
        while (cursor.GetNextRecord(buffer.data()) == 0)
            rows.emplace_back(IdOf(cursor, buffer), NameOf(cursor, buffer));
    } else {
        cursor.SetToEnd();
        while (cursor.GetPriorRecord(buffer.data()) == 0)
            rows.emplace_back(IdOf(cursor, buffer), NameOf(cursor, buffer));
    }
    return rows;
}

// The rows a walk of the whole table shows whose name starts with K.
std::vector<std::pair<int32_t, std::string>> PlainKRows(TDatabase& db)
{
    auto cursor = db.Open("T");
    cursor->SetIndexNumber(RecordOrderIndex);
    std::vector<std::pair<int32_t, std::string>> rows;
    for (auto& row : NamedWalk(*cursor, true))
        if (row.second.starts_with("K"))
            rows.push_back(std::move(row));
    return rows;
}

TEST(TarnStorageSpeedWalkSpan, AgreesWithALookAtEachRecordFromEveryMemberBothWays)
{
    // Members in runs, alone, at word borders, just within and just beyond
    // the gap and the largest transfer of each other; the set held in its
    // words, as a list and as every record.
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("T", PeopleTable());
    auto cursor = db.Open("T");
    const TDataFile& data = cursor->Table->DataFile();
    const int32_t gap = data.WalkGap(), reach = data.LargestWalkTransfer();
    ASSERT_GT(gap, 2);
    const int32_t size = 4 * reach;
    std::vector<std::vector<int32_t>> layouts;
    std::vector<int32_t> members;
    for (int32_t n = 1; n <= size; ++n)
        members.push_back(n);
    layouts.push_back(members);
    for (int32_t step : {gap - 1, gap, gap + 1, gap + 2, 2 * gap, reach - 1, reach, reach + 1}) {
        members.clear();
        for (int32_t n = 1; n <= size; n += step)
            members.push_back(n);
        layouts.push_back(members);
    }
    members.clear();
    for (int32_t start : {1, 32, 33, gap + 40, 3 * gap, reach - 5, reach + gap, 2 * reach + 3 * gap})
        for (int32_t n = start; n < start + 40 && n <= size; n += 1 + n % 3)
            members.push_back(n);
    members.push_back(size);
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    layouts.push_back(members);
    layouts.push_back({5, 5 + gap, 5 + 2 * gap + 1, 5 + 3 * gap + 1});
    for (const std::vector<int32_t>& layout : layouts)
        for (bool fromAll : {false, true}) {
            // Set bit by bit a short set stays a list; every record cleared
            // but the members, the set is in its words unless it is whole.
            TPooledRecordsBitmap set(AllocRecordsBitmap());
            set->SetSize(size);
            if (fromAll) {
                set->SetAll();
                for (int32_t n = 1; n <= size; ++n)
                    if (!std::binary_search(layout.begin(), layout.end(), n))
                        set->ClearBit(n);
            } else {
                set->ClearAll();
                for (int32_t n : layout)
                    set->SetBit(n);
            }
            for (int32_t direction : {1, -1})
                for (int32_t n : layout) {
                    int32_t reached = n;
                    for (int32_t k = 1; k < reach; ++k) {
                        const int32_t record = n + direction * k;
                        if (std::abs(record - reached) > gap)
                            break;
                        if (set->IsBitSet(record))
                            reached = record;
                    }
                    ASSERT_EQ(data.WalkSpan(*set, n, direction), std::abs(reached - n) + 1)
                        << "member " << n << " of " << layout.size() << ", direction " << direction
                        << (fromAll ? ", cleared from every record" : ", set bit by bit");
                }
        }
}

class TarnStorageSpeedSetWalkReads : public ::testing::TestWithParam<TLayout> {
protected:
    // Fills the table in the layout; some rows deleted, shown ones among
    // them, and a block of hidden ones.
    void Fill()
    {
        Db.Create("T", PeopleTable());
        auto writer = Db.Open("T");
        const TDataFile& data = writer->Table->DataFile();
        Gap = data.WalkGap();
        Reach = data.LargestWalkTransfer();
        ASSERT_GT(Gap, 2);
        ASSERT_GT(Reach, 10 * Gap);
        Db.Directory.BeginTransaction();
        for (int32_t id = 1; id <= Rows; ++id) {
            std::vector<uint8_t> row = Row(*writer, id, LayoutName(GetParam(), id, Gap, Reach));
            writer->AppendRecord(row.data());
        }
        Db.Directory.CommitTransaction(true, false);
        int32_t shown = 0;
        for (int32_t id = 1; id <= Rows; ++id)
            if (GetParam().Shows(id, Gap, Reach) && ++shown % 7 == 3)
                StorageDelete(*writer, id);
        for (int32_t id = 20001; id <= 20100; ++id)
            if (!GetParam().Shows(id, Gap, Reach))
                StorageDelete(*writer, id);
        FileBytes = int64_t{Rows} * data.GetRecordSize();
        RecordSize = data.GetRecordSize();
    }

    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
    int32_t Gap = 0;
    int32_t Reach = 0;
    int64_t FileBytes = 0;
    int32_t RecordSize = 0;
};

TEST_P(TarnStorageSpeedSetWalkReads, ReadsTheRowsByHowFarApartTheyLieAndShowsThoseOfAPlainWalk)
{
    Fill();
    const auto expected = PlainKRows(Db);
    ASSERT_FALSE(expected.empty());
    const auto backwards = decltype(expected)(expected.rbegin(), expected.rend());
    // A fresh session: nothing of the table is cached yet.
    TDatabase reader(Folder.Path());
    auto cursor = reader.Open("T");
    cursor->SetIndexNumber(RecordOrderIndex);
    const TDataFile& data = cursor->Table->DataFile();
    const int64_t transfersBefore = data.RecordTransfers, bytesBefore = data.RecordBytes;
    TFilter* filter = Activate(*cursor, "NAME LIKE 'K%'");
    EXPECT_EQ(NamedWalk(*cursor, true), expected);
    const int64_t transfers = data.RecordTransfers - transfersBefore, bytes = data.RecordBytes - bytesBefore;
    const int64_t shown = static_cast<int64_t>(expected.size());
    const std::string figures = std::to_string(transfers) + " transfers, " + std::to_string(bytes) + " bytes for " +
                                std::to_string(shown) + " rows of " + std::to_string(FileBytes) + " bytes";
    std::printf("%s: %s\n", GetParam().Name, figures.c_str());
    const int32_t batchBytes = 8192;
    switch (GetParam().Reads) {
    case TReads::Scan:
        // The largest transfers, nothing read twice.
        EXPECT_LE(transfers, FileBytes / (Reach * RecordSize) + 8) << figures;
        EXPECT_LE(bytes, FileBytes + batchBytes) << figures;
        break;
    case TReads::ReadThrough:
        // Far fewer transfers than rows.
        EXPECT_LE(transfers, shown / 8) << figures;
        EXPECT_LE(bytes, FileBytes + batchBytes) << figures;
        break;
    case TReads::Runs: {
        // Each run in one or two transfers of its own, nothing of the gaps
        // between runs.
        const int64_t runs = Rows / (Reach / 2) + 1;
        EXPECT_LE(transfers, 2 * runs + 2) << figures;
        EXPECT_LE(bytes, runs * (50 + Gap) * RecordSize) << figures;
        break;
    }
    case TReads::EachAlone:
        // Each row read on its own: nothing of the gaps, and no batch of
        // neighbours for a set no earlier walk came near.
        EXPECT_LE(transfers, shown + 2) << figures;
        EXPECT_LE(bytes, 2 * shown * RecordSize) << figures;
        break;
    }
    // Again, with what the first walk left in the cache, and backwards.
    EXPECT_EQ(NamedWalk(*cursor, false), backwards);
    EXPECT_EQ(NamedWalk(*cursor, true), expected);
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(expected.size()));
    cursor->DropFilter(filter);
}

TEST_P(TarnStorageSpeedSetWalkReads, ChangesThroughAnotherCursorAheadOfTheWalkAreSeenWhereTheWalkComesToThem)
{
    Fill();
    const auto before = PlainKRows(Db);
    ASSERT_GE(before.size(), 12u);
    auto writer = Db.Open("T");
    auto walker = Db.Open("T");
    walker->SetIndexNumber(RecordOrderIndex);
    TFilter* filter = Activate(*walker, "NAME LIKE 'K%'");
    std::vector<uint8_t> buffer(walker->RecordBufferSize);
    walker->SetToBegin();
    const size_t walked = before.size() / 3;
    for (size_t i = 0; i < walked; ++i) {
        ASSERT_EQ(walker->GetNextRecord(buffer.data()), 0);
        ASSERT_EQ(IdOf(*walker, buffer), before[i].first);
    }
    // Ahead of the walk: a shown row renamed (still shown), one deleted,
    // a hidden one between them made shown, and one changed inside a
    // transaction the walk meets first.
    const int32_t renamed = before[walked + 1].first;
    const int32_t deleted = before[walked + 3].first;
    const int32_t later = before[before.size() - 2].first;
    int32_t madeShown = deleted + 1;
    while (madeShown < later && GetParam().Shows(madeShown, Gap, Reach))
        ++madeShown;
    StorageGoTo(*writer, renamed);
    std::vector<uint8_t> row = Row(*writer, renamed, "Kchanged");
    writer->ModifyRecord(row.data());
    StorageDelete(*writer, deleted);
    if (madeShown < later) {
        StorageGoTo(*writer, madeShown);
        row = Row(*writer, madeShown, "Knew");
        writer->ModifyRecord(row.data());
    }
    Db.Directory.BeginTransaction();
    StorageGoTo(*writer, later);
    row = Row(*writer, later, "Klater");
    writer->ModifyRecord(row.data());
    std::map<int32_t, std::string> names;
    while (walker->GetNextRecord(buffer.data()) == 0)
        names[IdOf(*walker, buffer)] = NameOf(*walker, buffer);
    Db.Directory.CommitTransaction(true, false);
    EXPECT_EQ(names[renamed], "Kchanged");
    EXPECT_EQ(names.count(deleted), 0u);
    EXPECT_EQ(names[later], "Klater");
    // Whether a hidden row made shown joins the filter's rows is the
    // filter's business, not the reads': it is left out of the comparison.
    std::map<int32_t, std::string> expected;
    for (size_t i = walked; i < before.size(); ++i)
        expected[before[i].first] = before[i].second;
    expected[renamed] = "Kchanged";
    expected.erase(deleted);
    expected[later] = "Klater";
    if (madeShown < later)
        names.erase(madeShown);
    EXPECT_EQ(names, expected);
    walker->DropFilter(filter);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TarnStorageSpeedSetWalkReads, ::testing::ValuesIn(Layouts), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.Name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
});

} // namespace
} // namespace tarn::test
