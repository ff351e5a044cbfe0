// The key look-ups a join makes for each outer row, at the engine's depth:
// with the default cache of two pages per index, a look-up in a tree three
// levels deep reads its leaf alone once the upper levels have been read,
// and a change another session makes meanwhile (splitting leaves, moving
// keys between pages, removing keys), or that this process makes through
// another cursor, is still seen by the next look-ups and positions, with
// and without strict change detection.
#include "isam/tarn_records/RecordsTestSupport.h"

#include "isam/engine/DataTable.h"
#include "isam/engine/IndexFile.h"

#include <algorithm>
#include <string>

namespace tarn::test {
namespace {

// Enough rows for three levels of the name index at 4 KB pages.
constexpr int32_t kRows = 30000;

std::string NameOf(int32_t id) { return "name" + std::to_string((static_cast<int64_t>(id) * 7919) % 1000003); }

struct TSession {
    TSession(const std::string& folder, bool strict) : Directory(Session.OpenDirectory("Shared", folder + "/"))
    {
        Session.SetStrictChangeDetection(strict);
        Cursor = std::make_unique<TDataCursor>(Directory);
        Cursor->SetTableName("PEOPLE");
        Cursor->OpenCursor();
        Cursor->SetIndexName("BYNAME");
    }
    // Whether the name's row is found through the index, and with the id.
    bool Finds(int32_t id, const std::string& name)
    {
        std::vector<uint8_t> probe = Row(*Cursor, id, name);
        std::vector<uint8_t> found(Cursor->GetRecordSize(), 0);
        if (!Cursor->FindKey(false, probe.data(), found.data(), 1, false, 0))
            return false;
        const TFieldDescriptor& idField = Cursor->Descriptors[0];
        return std::memcmp(found.data() + idField.ValueOffset, probe.data() + idField.ValueOffset, 5) == 0;
    }
    int32_t PagesRead() { return Cursor->Table->IndexFile().GetStatistics().PageReadsDone; }

    TDataSession Session;
    TDataDirectory& Directory;
    std::unique_ptr<TDataCursor> Cursor;
};

void FillPeople(const std::string& folder)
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
    for (int32_t id = 1; id <= kRows; ++id) {
        std::vector<uint8_t> row = Row(cursor, id, NameOf(id));
        cursor.AppendRecord(row.data());
    }
    directory.CommitTransaction(true, false);
}

// The ids a walk of look-ups visits: spread over the whole key range.
int32_t IdAt(int i) { return 1 + static_cast<int32_t>((static_cast<int64_t>(i) * 104729) % kRows); }

class TarnSqlPlannerJoinLookupUpperLevels : public ::testing::TestWithParam<bool> {};

TEST_P(TarnSqlPlannerJoinLookupUpperLevels, ALookUpReadsOnlyItsLeafOnceTheUpperLevelsAreRead)
{
    StartEngine();
    TTablesFolder folder;
    FillPeople(folder.Path());
    TSession reader(folder.Path(), GetParam());
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(reader.Finds(IdAt(i), NameOf(IdAt(i))));
    const int32_t before = reader.PagesRead();
    constexpr int kLookups = 500;
    for (int i = 2000; i < 2000 + kLookups; ++i)
        ASSERT_TRUE(reader.Finds(IdAt(i), NameOf(IdAt(i))));
    // Each look-up far from the last one misses its leaf in a two-page cache
    // (and now and then the leaf beside it, for a key at a leaf's end); the
    // pages above it are not read again.
    EXPECT_LE(reader.PagesRead() - before, kLookups + kLookups / 20);
}

TEST_P(TarnSqlPlannerJoinLookupUpperLevels, AnotherSessionsChangesAreSeenByTheNextLookUps)
{
    StartEngine();
    TTablesFolder folder;
    FillPeople(folder.Path());
    TSession reader(folder.Path(), GetParam());
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(reader.Finds(IdAt(i), NameOf(IdAt(i))));

    // Another session adds rows whose names fall all over the key range
    // (splitting leaves and changing the pages above them) and removes some.
    {
        TSession writer(folder.Path(), false);
        writer.Cursor->SetIndexName("");
        for (int32_t id = kRows + 1; id <= kRows + 3000; ++id) {
            std::vector<uint8_t> row = Row(*writer.Cursor, id, NameOf(id) + "x");
            writer.Cursor->AppendRecord(row.data());
        }
        writer.Cursor->SetIndexName("BYNAME");
        for (int i = 0; i < 300; ++i) {
            ASSERT_TRUE(writer.Finds(IdAt(i), NameOf(IdAt(i))));
            writer.Cursor->DeleteRecord();
        }
    }

    int missed = 0, stale = 0;
    for (int32_t id = kRows + 1; id <= kRows + 3000; ++id)
        missed += reader.Finds(id, NameOf(id) + "x") ? 0 : 1;
    for (int i = 0; i < 300; ++i)
        stale += reader.Finds(IdAt(i), NameOf(IdAt(i))) ? 1 : 0;
    for (int i = 300; i < 3000; ++i)
        missed += reader.Finds(IdAt(i), NameOf(IdAt(i))) ? 0 : 1;
    EXPECT_EQ(missed, 0) << "rows the other session added, or that it left, not found";
    EXPECT_EQ(stale, 0) << "rows the other session deleted still found";
}

TEST_P(TarnSqlPlannerJoinLookupUpperLevels, ThisProcessesOwnChangesReachTheLookUpsAndCounts)
{
    StartEngine();
    TTablesFolder folder;
    FillPeople(folder.Path());
    TSession session(folder.Path(), GetParam());
    TDataCursor writer(session.Directory);
    writer.SetTableName("PEOPLE");
    writer.OpenCursor();
    writer.SetIndexName("BYNAME");
    std::vector<std::string> names;
    for (int32_t id = 1; id <= kRows; ++id)
        names.push_back(NameOf(id));
    std::sort(names.begin(), names.end());
    // Removals all over the tree change the subtree counts of the pages
    // above the leaves, which the reader's look-ups pass through between
    // them; the writer's changed pages are written and leave the two-page
    // cache as it goes.
    for (int round = 0; round < 6; ++round) {
        for (int i = round * 100; i < round * 100 + 100; ++i) {
            std::vector<uint8_t> probe = Row(writer, IdAt(i), NameOf(IdAt(i)));
            ASSERT_TRUE(writer.FindKey(false, probe.data(), nullptr, 1, false, 0));
            writer.DeleteRecord();
            names.erase(std::lower_bound(names.begin(), names.end(), NameOf(IdAt(i))));
        }
        int wrong = 0;
        for (int i = 1000; i < 1400; ++i) {
            const std::string name = NameOf(IdAt(i));
            const auto position = std::lower_bound(names.begin(), names.end(), name) - names.begin() + 1;
            wrong += session.Finds(IdAt(i), name) && session.Cursor->GetRecordNumber() == position ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0) << "after round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(TarnSqlPlannerJoinLookup, TarnSqlPlannerJoinLookupUpperLevels, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Strict" : "Default"; });

} // namespace
} // namespace tarn::test
