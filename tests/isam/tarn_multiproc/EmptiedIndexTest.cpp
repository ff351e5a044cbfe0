// One table's trees emptied through one opener while another opener of the
// same files, in this process or in another, holds pages and remembered
// paths of the full trees: every key of a tree of several levels is deleted
// (one change at a time, in a transaction, or the table emptied whole), and
// the other opener then fills, thins and reads the trees again. Each opener
// keeps its own index header image and page cache, and only the change
// count on disk tells it that the other one moved the roots and free
// lists: a stale image would leave a page in no tree, hand one page out
// twice or keep a root over an empty tree. The inspector must find the
// files consistent at every stage, and every index must hold exactly the
// live rows.
#include "TarnCtlProcess.h"

#include "isam/tarn_records/RecordsTestSupport.h"

#include <algorithm>
#include <set>

namespace tarn::test {
namespace {

constexpr int32_t kFilled = 20000;
const char* const kIndexes[] = {"", "BYNAME", "UNIQUENAME"};

// Twenty letters that differ early, so that neither compression folds
// much away and the trees grow several levels from a few thousand rows.
std::string NameOf(int32_t id)
{
    std::string name;
    uint32_t state = static_cast<uint32_t>(id) * 2654435761u;
    for (int i = 0; i < 20; ++i) {
        state = state * 1103515245u + 12345u;
        name += static_cast<char>('a' + (state >> 16) % 26);
    }
    return name;
}

int32_t IdOf(TDataCursor& cursor, const std::vector<uint8_t>& buffer)
{
    int32_t id = 0;
    std::memcpy(&id, buffer.data() + cursor.Descriptors[0].ValueOffset + 1, 4);
    return id;
}

void Append(TDataCursor& cursor, int32_t id)
{
    std::vector<uint8_t> row = Row(cursor, id, NameOf(id));
    cursor.AppendRecord(row.data());
}

// The ids one index order yields, in that order.
std::vector<int32_t> IdsInOrder(TDataCursor& cursor, const std::string& index)
{
    cursor.SetIndexName(index);
    cursor.SetToBegin();
    std::vector<int32_t> ids;
    std::vector<uint8_t> buffer(cursor.GetRecordSize(), 0);
    while (cursor.GetNextRecord(buffer.data()) == 0)
        ids.push_back(IdOf(cursor, buffer));
    return ids;
}

// Every index yields exactly the live ids, each in its own order.
void ExpectRows(TDataCursor& cursor, const std::set<int32_t>& live)
{
    for (const char* index : kIndexes) {
        SCOPED_TRACE(std::string("index '") + index + "'");
        std::vector<int32_t> ids = IdsInOrder(cursor, index);
        std::vector<std::pair<std::string, int32_t>> expected;
        for (int32_t id : live)
            expected.emplace_back(*index ? NameOf(id) : std::string(), id);
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(ids.size(), expected.size());
        for (size_t i = 0; i < ids.size(); ++i)
            ASSERT_EQ(ids[i], expected[i].second) << "entry " << i;
    }
}

// Deletes the live ids that `take` picks, from the first up, each found
// by its primary key.
template <class TTake>
void DeleteFound(TDataCursor& cursor, std::set<int32_t>& live, TTake take)
{
    cursor.SetIndexName("");
    const std::vector<int32_t> ids(live.begin(), live.end());
    for (int32_t id : ids) {
        if (!take(id))
            continue;
        std::vector<uint8_t> probe = Row(cursor, id, NameOf(id));
        ASSERT_TRUE(cursor.FindKey(false, probe.data(), nullptr, 1, false, 0)) << id;
        cursor.DeleteRecord();
        live.erase(id);
    }
}

// PEOPLE filled with the ids 1 to kFilled, and the inspector's view of it.
class TarnMultiprocEmptiedIndex : public ::testing::Test {
protected:
    void SetUp() override
    {
        TDatabase db(Folder.Path());
        db.Create("PEOPLE", PeopleTable());
        auto cursor = db.Open("PEOPLE");
        db.Directory.BeginTransaction();
        for (int32_t id = 1; id <= kFilled; ++id) {
            Append(*cursor, id);
            Live.insert(id);
        }
        db.Directory.CommitTransaction(true, false);
    }

    std::string IndexPath() const { return Folder.Path() + "/PEOPLE.IDX"; }

    // A figure of each user index as the inspector reads the file, e.g.
    // "3 3 3" for their depths.
    std::string Figures(const char* figure) const
    {
        // Double quotes only: the script goes to the shell in single ones.
        const std::string script = std::string("import json,subprocess,sys;"
                                               "out=subprocess.run(sys.argv[1:],capture_output=True,text=True).stdout;"
                                               "r=json.JSONDecoder().raw_decode(out.strip())[0];"
                                               "print(\" \".join(str(i[\"") +
                                   figure +
                                   "\"]) for i in r[\"indexes\"] if i[\"role\"] in (\"primary\",\"secondary\")))";
        const std::string command =
            "/usr/bin/python3 -c " + Quoted(script) + " " + InspectorCommand() + " --json " + Quoted(IndexPath());
        std::string text = RunCommand(command).Output;
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    void ExpectConsistent(const char* stage)
    {
        SCOPED_TRACE(stage);
        const TCommandResult run = InspectTable(Folder, "PEOPLE");
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
    }

    static std::string Three(size_t figure)
    {
        const std::string one = std::to_string(figure);
        return one + " " + one + " " + one;
    }

    TTablesFolder Folder;
    std::set<int32_t> Live;
};

// How the first opener empties the trees.
enum class TEmptying { OneChangeEach, InATransaction, RolledBack };

struct TEmptiedCase {
    const char* Name;
    bool OtherSession;  // else a second cursor of the emptying session
    TEmptying Emptying;
    bool RefillInTransaction;
};

class TarnMultiprocEmptiedIndexCases : public TarnMultiprocEmptiedIndex,
                                       public ::testing::WithParamInterface<TEmptiedCase> {};

TEST_P(TarnMultiprocEmptiedIndexCases, TheOtherOpenerRefillsAndReadsTreesAnotherOneEmptied)
{
    const TEmptiedCase& c = GetParam();
    {
        TDatabase first(Folder.Path());
        std::unique_ptr<TDatabase> second = c.OtherSession ? std::make_unique<TDatabase>(Folder.Path()) : nullptr;
        TDataDirectory& otherDirectory = second ? second->Directory : first.Directory;
        auto emptier = first.Open("PEOPLE");
        auto other = second ? second->Open("PEOPLE") : first.Open("PEOPLE");

        // The other opener holds the full trees' upper pages and the path
        // to their right ends.
        Append(*other, kFilled + 1);
        Live.insert(kFilled + 1);
        for (const char* index : kIndexes) {
            other->SetIndexName(index);
            std::vector<uint8_t> probe = Row(*other, kFilled / 2, NameOf(kFilled / 2));
            ASSERT_TRUE(other->FindKey(false, probe.data(), nullptr, 1, false, 0));
        }
        ExpectConsistent("filled");
        // The text indexes have three levels (the primary one two).
        const std::string depths = Figures("Depth");
        ASSERT_GE(depths.back(), '3') << depths;

        std::set<int32_t> kept = Live;
        switch (c.Emptying) {
        case TEmptying::OneChangeEach:
            DeleteFound(*emptier, Live, [](int32_t) { return true; });
            break;
        case TEmptying::InATransaction:
        case TEmptying::RolledBack:
            first.Directory.BeginTransaction();
            DeleteFound(*emptier, Live, [](int32_t) { return true; });
            if (c.Emptying == TEmptying::RolledBack) {
                first.Directory.RollbackTransaction();
                Live = kept;
            } else {
                first.Directory.CommitTransaction(true, false);
            }
            break;
        }
        ExpectConsistent("emptied");
        EXPECT_EQ(Figures("LeafEntries"), Three(Live.size()));
        if (Live.empty()) {
            EXPECT_EQ(Figures("Depth"), Three(0)) << "a root kept over an empty tree";
        }
        ExpectRows(*other, Live);

        // The other opener grows the trees again over the freed pages and
        // thins them, then both read and change them.
        if (c.RefillInTransaction)
            otherDirectory.BeginTransaction();
        for (int32_t id = kFilled + 2; id < kFilled + 2 + kFilled / 4; ++id) {
            Append(*other, id);
            Live.insert(id);
        }
        DeleteFound(*other, Live, [](int32_t id) { return id % 3 == 0; });
        if (c.RefillInTransaction)
            otherDirectory.CommitTransaction(true, false);
        ExpectRows(*emptier, Live);
        for (int32_t id = 3 * kFilled; id < 3 * kFilled + 500; ++id) {
            Append(*emptier, id);
            Live.insert(id);
        }
        DeleteFound(*emptier, Live, [](int32_t id) { return id % 7 == 0; });
        ExpectRows(*other, Live);
        ExpectRows(*emptier, Live);
    }
    ExpectConsistent("refilled");
    EXPECT_EQ(Figures("LeafEntries"), Three(Live.size()));
}

INSTANTIATE_TEST_SUITE_P(
    TarnMultiprocEmptiedIndexCases, TarnMultiprocEmptiedIndexCases,
    ::testing::Values(TEmptiedCase{"SessionsOneChangeEach", true, TEmptying::OneChangeEach, false},
                      TEmptiedCase{"SessionsInATransaction", true, TEmptying::InATransaction, false},
                      TEmptiedCase{"SessionsRolledBack", true, TEmptying::RolledBack, false},
                      TEmptiedCase{"SessionsRefilledInATransaction", true, TEmptying::OneChangeEach, true},
                      TEmptiedCase{"CursorsOneChangeEach", false, TEmptying::OneChangeEach, false},
                      TEmptiedCase{"CursorsInATransaction", false, TEmptying::InATransaction, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// The same across processes: a tarnctl process and this one each open the
// table; one empties the trees, the other refills and thins them, and the
// first reads and changes them again.
struct TProcessCase {
    const char* Name;
    bool ProcessEmpties;  // else this process empties and tarnctl refills
    bool InATransaction;
};

class TarnMultiprocEmptiedIndexProcesses : public TarnMultiprocEmptiedIndex,
                                           public ::testing::WithParamInterface<TProcessCase> {};

TEST_P(TarnMultiprocEmptiedIndexProcesses, TheOtherProcessRefillsAndReadsTreesOneEmptied)
{
    const TProcessCase& c = GetParam();
    TTarnCtlProcess process(Folder.Path(), "PEOPLE");
    ASSERT_EQ(process.Ask("open"), "ok");
    const auto ask = [&](const std::string& command) { ASSERT_EQ(process.Ask(command), "ok") << command; };
    const auto count = [&] { return process.Ask("count"); };
    {
        TDatabase db(Folder.Path());
        auto cursor = db.Open("PEOPLE");
        // Both hold the full trees' upper pages.
        ASSERT_EQ(count(), "count " + std::to_string(kFilled));
        const std::string depths = Figures("Depth");
        ASSERT_GE(depths.back(), '3') << depths;
        for (const char* index : kIndexes) {
            cursor->SetIndexName(index);
            std::vector<uint8_t> probe = Row(*cursor, kFilled / 2, NameOf(kFilled / 2));
            ASSERT_TRUE(cursor->FindKey(false, probe.data(), nullptr, 1, false, 0));
        }
        if (c.ProcessEmpties) {
            if (c.InATransaction)
                ask("begin");
            for (int32_t i = 0; i < kFilled && !HasFailure(); ++i)
                ask("delete 1");
            if (c.InATransaction)
                ask("commit");
            Live.clear();
        } else {
            if (c.InATransaction)
                db.Directory.BeginTransaction();
            DeleteFound(*cursor, Live, [](int32_t) { return true; });
            if (c.InATransaction)
                db.Directory.CommitTransaction(true, false);
        }
        ExpectConsistent("emptied");
        EXPECT_EQ(Figures("Depth"), Three(0)) << "a root kept over an empty tree";
        ASSERT_EQ(count(), "count 0");
        ExpectRows(*cursor, Live);

        // The other side refills and thins.
        constexpr int32_t refill = kFilled / 4;
        if (c.ProcessEmpties) {
            if (c.InATransaction)
                db.Directory.BeginTransaction();
            for (int32_t id = kFilled + 1; id <= kFilled + refill; ++id) {
                Append(*cursor, id);
                Live.insert(id);
            }
            DeleteFound(*cursor, Live, [](int32_t id) { return id % 3 == 0; });
            if (c.InATransaction)
                db.Directory.CommitTransaction(true, false);
        } else {
            if (c.InATransaction)
                ask("begin");
            for (int32_t id = kFilled + 1; id <= kFilled + refill && !HasFailure(); ++id) {
                ask("append " + std::to_string(id) + "," + NameOf(id));
                Live.insert(id);
            }
            // Every third row goes, from the end of the primary order back.
            std::vector<int32_t> ids(Live.begin(), Live.end());
            for (size_t at = ids.size(); at-- > 0 && !HasFailure();)
                if (ids[at] % 3 == 0) {
                    ask("delete " + std::to_string(at + 1));
                    Live.erase(ids[at]);
                }
            if (c.InATransaction)
                ask("commit");
        }
        EXPECT_EQ(count(), "count " + std::to_string(Live.size()));
        ExpectRows(*cursor, Live);
        // Both change them again: this process appends, tarnctl deletes
        // from the front of the primary order.
        for (int32_t id = 3 * kFilled; id < 3 * kFilled + 300; ++id) {
            Append(*cursor, id);
            Live.insert(id);
        }
        for (int i = 0; i < 60 && !HasFailure(); ++i) {
            ask("delete 1");
            Live.erase(Live.begin());
        }
        EXPECT_EQ(count(), "count " + std::to_string(Live.size()));
        ExpectRows(*cursor, Live);
    }
    EXPECT_EQ(process.Ask("exit"), "bye");
    ExpectConsistent("refilled");
    EXPECT_EQ(Figures("LeafEntries"), Three(Live.size()));
}

INSTANTIATE_TEST_SUITE_P(TarnMultiprocEmptiedIndexProcesses, TarnMultiprocEmptiedIndexProcesses,
                         ::testing::Values(TProcessCase{"ProcessOneChangeEach", true, false},
                                           TProcessCase{"ProcessInATransaction", true, true},
                                           TProcessCase{"HereOneChangeEach", false, false},
                                           TProcessCase{"HereInATransaction", false, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace tarn::test
