// Finding by whole, partial and field-count keys, ranges given by field
// counts against a model of the rows, where the cursor stands after its own
// changes inside a range, and the statement read lock against another
// process's writes.
#include "isam/tarn_records/RecordsTestSupport.h"

#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataTable.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <chrono>

namespace tarn::test {
namespace {

class TarnRecordsFind : public ::testing::Test {
protected:
    // PEOPLE with the rows given as (id, name).
    std::unique_ptr<TDataCursor> Filled(const std::vector<std::pair<int32_t, std::string>>& rows,
                                        bool descendingCopy = false)
    {
        TTableDefinition definition = PeopleTable();
        if (descendingCopy) {
            AddIndex(definition, "DOWN", {2, 1}, true);
            definition.Indexes[definition.IndexCount].Descending = 1;
        }
        Db.Create("PEOPLE", std::move(definition));
        auto cursor = Db.Open("PEOPLE");
        for (const auto& [id, name] : rows) {
            std::vector<uint8_t> row = Row(*cursor, id, name);
            cursor->AppendRecord(row.data());
        }
        return cursor;
    }

    static int32_t CurrentId(TDataCursor& cursor)
    {
        if (cursor.Bof || cursor.Eof)
            return -1;
        bool isNull = true;
        int32_t id = 0;
        cursor.GetFieldValue(1, cursor.CurrentRecord->Data(), isNull, &id);
        return id;
    }

    static std::vector<int32_t> Walk(TDataCursor& cursor)
    {
        std::vector<int32_t> ids;
        cursor.SetToBegin();
        while (cursor.GetNextRecord() == 0)
            ids.push_back(CurrentId(cursor));
        return ids;
    }

    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

TEST_F(TarnRecordsFind, FindKeyByFieldCountsPrefixesAndNearest)
{
    auto cursor = Filled({{10, "anna"}, {20, "bob"}, {30, "bob"}, {40, "bobby"}, {50, "carl"}, {60, "dora"}});
    std::vector<uint8_t> out(cursor->GetRecordSize());
    struct TCase {
        const char* Name;
        const char* Index;
        int32_t StartId;   // where the cursor stands first
        int32_t Id;        // the record the key is built from
        const char* Text;
        uint16_t FieldCount;
        uint8_t PartialLength;
        bool Nearest;
        bool Found;
        int32_t LandsOn;
    };
    const TCase cases[] = {
        {"exact hit", "", 60, 30, "", 0, 0, false, true, 30},
        {"exact miss without nearest stays", "", 60, 35, "", 0, 0, false, false, 60},
        {"exact miss with nearest goes on", "", 10, 35, "", 0, 0, true, false, 40},
        {"above every key ends on the last", "", 10, 99, "", 0, 0, true, false, 60},
        {"non-unique whole key: first of the name", "BYNAME", 60, 99, "bob", 0, 0, false, true, 20},
        {"non-unique missing name goes to the next", "BYNAME", 10, 99, "bz", 0, 0, false, false, 50},
        {"one field of two", "UNIQUENAME", 10, 99, "bob", 1, 0, false, true, 20},
        {"prefix of the first field", "UNIQUENAME", 10, 0, "bo", 0, 2, false, true, 20},
        {"prefix of another name", "UNIQUENAME", 10, 0, "ca", 0, 2, true, true, 50},
        {"prefix that no name has", "UNIQUENAME", 10, 0, "bz", 0, 2, true, false, 50},
        {"prefix past every name", "UNIQUENAME", 10, 0, "zz", 0, 2, true, false, 60},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        cursor->SetIndexName("");
        ASSERT_TRUE(cursor->FindKey(false, Row(*cursor, c.StartId, "").data(), nullptr, 0, false, 0));
        cursor->SetIndexName(c.Index);
        // SetIndexName goes before the first record; stand on the start again.
        {
            auto primary = Db.Open("PEOPLE");
            ASSERT_TRUE(primary->FindKey(false, Row(*primary, c.StartId, "").data(), nullptr, 0, false, 0));
            ASSERT_EQ(cursor->SetToCursor(*primary), 0);
        }
        ASSERT_EQ(CurrentId(*cursor), c.StartId);
        std::fill(out.begin(), out.end(), 0xEE);
        const std::vector<uint8_t> source = Row(*cursor, c.Id, c.Text);
        EXPECT_EQ(cursor->FindKey(false, source.data(), out.data(), c.FieldCount, c.Nearest, c.PartialLength),
                  c.Found);
        EXPECT_EQ(CurrentId(*cursor), c.LandsOn);
        EXPECT_FALSE(cursor->Eof);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()),
                  std::vector<uint8_t>(cursor->CurrentRecord->Data(), cursor->CurrentRecord->Data() + out.size()));
    }
}

TEST_F(TarnRecordsFind, FieldCountRangesCoverExactlyTheirRowsBothWays)
{
    std::mt19937 random(11);
    std::vector<std::pair<int32_t, std::string>> rows;
    std::multimap<std::string, int32_t> byName;
    const std::vector<std::string> names = {"al", "alma", "b", "bea", "bert", "cy", "dan", "dana", "ed", "eve"};
    for (int32_t id = 1; id <= 1500; ++id) {
        const std::string& name = names[random() % names.size()];
        rows.emplace_back(id, name);
        byName.emplace(name, id);
    }
    auto cursor = Filled(rows, true);
    for (const char* index : {"UNIQUENAME", "DOWN", "BYNAME"}) {
        cursor->SetIndexName(index);
        const bool down = std::string(index) == "DOWN";
        const uint16_t fields = std::string(index) == "BYNAME" ? 0 : 1;
        for (size_t a = 0; a < names.size(); ++a) {
            for (size_t b = a; b < std::min(names.size(), a + 3); ++b) {
                SCOPED_TRACE(std::string(index) + " " + names[a] + ".." + names[b]);
                // A descending index runs from the high name to the low one.
                const std::string& low = down ? names[b] : names[a];
                const std::string& high = down ? names[a] : names[b];
                cursor->SetRange(false, Row(*cursor, 0, low).data(), fields, Row(*cursor, 0, high).data(), fields);
                std::vector<int32_t> expected;
                for (auto it = byName.lower_bound(names[a]); it != byName.upper_bound(names[b]); ++it)
                    expected.push_back(it->second);
                ASSERT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(expected.size()));
                std::vector<int32_t> walked = Walk(*cursor);
                std::sort(walked.begin(), walked.end());
                std::sort(expected.begin(), expected.end());
                ASSERT_EQ(walked, expected);
            }
        }
        // A missing bound is open.
        cursor->SetRange(false, nullptr, 0, Row(*cursor, 0, "b").data(), fields);
        const int32_t belowB = static_cast<int32_t>(down ? byName.size() - byName.count("al") - byName.count("alma")
                                                          : byName.count("al") + byName.count("alma") +
                                                                byName.count("b"));
        EXPECT_EQ(cursor->GetRecordCount(), belowB);
        EXPECT_EQ(static_cast<int32_t>(Walk(*cursor).size()), belowB);
        cursor->ResetRange();
        EXPECT_EQ(cursor->GetRecordCount(), 1500);
    }
}

TEST_F(TarnRecordsFind, RangesWalkAsTheWholeIndexWalksTheirRows)
{
    // Names in mixed case over a few thousand rows, so that one name's rows
    // span leaves; every fifth row deleted. A range's walk must be exactly
    // the rows of the whole index's walk whose names lie within the bounds,
    // in the same order, counted and numbered alike, whether it starts
    // afresh or again; and after another cursor's delete between the range
    // and its walk, the walk is the rows that are left.
    TTableDefinition definition = PeopleTable();
    AddIndex(definition, "DOWN", {2, 1}, true);
    definition.Indexes[definition.IndexCount].Descending = 1;
    AddIndex(definition, "NOCASE", {2});
    definition.Indexes[definition.IndexCount].CaseInsensitive = 1;
    Db.Create("PEOPLE", std::move(definition));
    auto cursor = Db.Open("PEOPLE");
    const std::vector<std::string> names = {"Al", "al", "alma", "B", "bea", "Bert", "cy", "dan", "Dana", "ed", "eve"};
    std::mt19937 random(29);
    std::map<int32_t, std::string> nameOf;
    for (int32_t id = 1; id <= 3000; ++id) {
        // Runs of one name, so that a name's rows fill whole leaves.
        const std::string& name = names[(id / 200 + random() % 2) % names.size()];
        std::vector<uint8_t> row = Row(*cursor, id, name);
        cursor->AppendRecord(row.data());
        nameOf[id] = name;
    }
    cursor->SetIndexName("");
    for (int32_t id = 5; id <= 3000; id += 5) {
        ASSERT_TRUE(cursor->FindKey(false, Row(*cursor, id, "").data(), nullptr, 0, false, 0));
        cursor->DeleteRecord();
        nameOf.erase(id);
    }
    const auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    struct TCase {
        const char* Index;
        const char* Low;   // the bound the range starts from, in the index's order
        const char* High;
        uint16_t Fields;
    };
    const TCase cases[] = {
        {"BYNAME", "", "B", 0},         {"BYNAME", "Al", "Al", 0},       {"BYNAME", "eve", "zz", 0},
        {"BYNAME", "Bert", "al", 0},    {"BYNAME", "c", "cz", 0},        {"BYNAME", "cz", "d", 0},
        {"BYNAME", "zz", "zzz", 0},     {"BYNAME", "Dana", "B", 0},      {"UNIQUENAME", "al", "alma", 1},
        {"UNIQUENAME", "", "", 1},      {"UNIQUENAME", "eve", "eve", 1}, {"DOWN", "eve", "dan", 1},
        {"DOWN", "zz", "eve", 1},       {"DOWN", "Al", "", 1},           {"DOWN", "B", "Bert", 1},
        {"NOCASE", "AL", "al", 0},      {"NOCASE", "b", "BERT", 0},      {"NOCASE", "", "alma", 0},
        {"NOCASE", "dana", "ZZ", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Index) + " " + c.Low + ".." + c.High);
        const std::string index = c.Index;
        const bool down = index == "DOWN";
        const bool noCase = index == "NOCASE";
        const auto within = [&](const std::string& name) {
            const std::string n = noCase ? lower(name) : name;
            const std::string low = noCase ? lower(c.Low) : c.Low, high = noCase ? lower(c.High) : c.High;
            return down ? n <= low && n >= high : n >= low && n <= high;
        };
        cursor->SetIndexName(c.Index);
        cursor->ResetRange();
        std::vector<int32_t> expected;
        for (int32_t id : Walk(*cursor))
            if (within(nameOf.at(id)))
                expected.push_back(id);
        for (int change = 0; change < 2; ++change) {
            cursor->SetRange(false, Row(*cursor, 0, c.Low).data(), c.Fields, Row(*cursor, 0, c.High).data(),
                             c.Fields);
            ASSERT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(expected.size()));
            if (change == 1 && !expected.empty()) {
                // The range's first row goes between the range and its walk.
                auto other = Db.Open("PEOPLE");
                ASSERT_TRUE(other->FindKey(false, Row(*other, expected.front(), "").data(), nullptr, 0, false, 0));
                other->DeleteRecord();
                other.reset();
                nameOf.erase(expected.front());
                expected.erase(expected.begin());
                ASSERT_EQ(Walk(*cursor), expected);
                // Having seen the change, the range counts what it walks.
                EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(expected.size()));
                continue;
            }
            for (int pass = 0; pass < 2; ++pass) {
                SCOPED_TRACE(pass == 0 ? "first walk" : "walked again");
                cursor->SetToBegin();
                for (size_t at = 0; at < expected.size(); ++at) {
                    ASSERT_EQ(cursor->GetNextRecord(), 0) << "at " << at;
                    ASSERT_EQ(CurrentId(*cursor), expected[at]) << "at " << at;
                    if (at < 3 || at + 1 == expected.size()) {
                        EXPECT_EQ(cursor->GetRecordNumber(), static_cast<int32_t>(at + 1));
                    }
                }
                EXPECT_NE(cursor->GetNextRecord(), 0);
            }
        }
        cursor->ResetRange();
    }
}

TEST_F(TarnRecordsFind, ARangeUnderAFilterWalksBothWaysTheRowsOfBoth)
{
    // Ids 1 to 3000 over many leaves, every seventh deleted. Each entry a
    // walk meets is held against the range's bounds and the filter: rows
    // the filter hides at the range's ends, or leaves of them inside it, are
    // passed over, and no row beyond a bound shows. Halfway through the
    // walk forward another cursor deletes the row that comes next.
    std::vector<std::pair<int32_t, std::string>> rows;
    for (int32_t id = 1; id <= 3000; ++id)
        rows.emplace_back(id, "n" + std::to_string(id % 13));
    auto cursor = Filled(rows);
    cursor->SetIndexName("");
    std::set<int32_t> left;
    for (int32_t id = 1; id <= 3000; ++id)
        left.insert(id);
    for (int32_t id = 7; id <= 3000; id += 7) {
        ASSERT_TRUE(cursor->FindKey(false, Row(*cursor, id, "").data(), nullptr, 0, false, 0));
        cursor->DeleteRecord();
        left.erase(id);
    }
    struct TCase {
        const char* Filter;
        int32_t Low, High;
        std::function<bool(int32_t)> Shows;
    };
    const TCase cases[] = {
        {"ID > 0", 1, 3000, [](int32_t) { return true; }},
        {"(ID > 1000) AND (ID < 2000)", 1000, 2000, [](int32_t id) { return id > 1000 && id < 2000; }},
        {"(ID < 1200) OR (ID > 1800)", 1000, 2000, [](int32_t id) { return id < 1200 || id > 1800; }},
        {"ID > 2500", 1, 2600, [](int32_t id) { return id > 2500; }},
        {"ID < 10", 5, 3000, [](int32_t id) { return id < 10; }},
        {"ID > 2990", 2995, 5000, [](int32_t id) { return id > 2990; }},
        {"ID = 1500", 1000, 2000, [](int32_t id) { return id == 1500; }},
        {"ID > 3000", 1, 3000, [](int32_t) { return false; }},
        {"ID < 900", 1000, 2000, [](int32_t id) { return id < 900; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Filter) + " in " + std::to_string(c.Low) + ".." + std::to_string(c.High));
        cursor->SetRange(false, Row(*cursor, c.Low, "").data(), 1, Row(*cursor, c.High, "").data(), 1);
        TFilter* filter = cursor->AddFilter(true, c.Filter, nullptr, true, nullptr, nullptr, false, true, true,
                                            false, false);
        cursor->ActivateFilter(filter);
        std::vector<int32_t> expected;
        for (int32_t id : left)
            if (id >= c.Low && id <= c.High && c.Shows(id))
                expected.push_back(id);
        std::vector<int32_t> forward;
        cursor->SetToBegin();
        while (cursor->GetNextRecord() == 0) {
            forward.push_back(CurrentId(*cursor));
            const size_t at = forward.size();
            if (at == expected.size() / 2 && at < expected.size()) {
                auto other = Db.Open("PEOPLE");
                ASSERT_TRUE(other->FindKey(false, Row(*other, expected[at], "").data(), nullptr, 0, false, 0));
                other->DeleteRecord();
                left.erase(expected[at]);
                expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        EXPECT_EQ(forward, expected);
        std::vector<int32_t> backward;
        cursor->SetToEnd();
        while (cursor->GetPriorRecord() == 0)
            backward.push_back(CurrentId(*cursor));
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, expected);
        // A walk ends at the first entry beyond the range's far bound even
        // while the filter hides what follows: its leaf reads stay within
        // about one per entry of the range.
        const int32_t entries = static_cast<int32_t>(
            std::distance(left.lower_bound(c.Low), left.upper_bound(std::min(c.High, 3000))));
        const int32_t askedBefore = cursor->Table->IndexFile().GetStatistics().PageReadsAsked;
        EXPECT_EQ(Walk(*cursor), expected);
        const int32_t asked = cursor->Table->IndexFile().GetStatistics().PageReadsAsked - askedBefore;
        EXPECT_LE(asked, entries + entries / 4 + 30);
        cursor->DropFilter(filter);
        cursor->ResetRange();
    }
}

TEST_F(TarnRecordsFind, OwnChangesKeepTheRangeCountAndStandWhereAsked)
{
    auto cursor = Filled({{10, "anna"}, {20, "bob"}, {30, "carl"}, {40, "dora"}, {50, "emil"}});
    cursor->SetIndexName("BYNAME");
    cursor->SetRange(false, Row(*cursor, 0, "b").data(), 0, Row(*cursor, 0, "d").data(), 0);
    // "b" to "d" padded: bob and carl, not dora.
    ASSERT_EQ(Walk(*cursor), (std::vector<int32_t>{20, 30}));
    ASSERT_EQ(cursor->GetNextRecord(), TARN_EOF);

    // Appended inside the range: counted, and the cursor stands on it.
    std::vector<uint8_t> row = Row(*cursor, 25, "bz");
    cursor->AppendRecord(row.data());
    EXPECT_EQ(cursor->GetRecordCount(), 3);
    EXPECT_EQ(CurrentId(*cursor), 25);
    EXPECT_EQ(cursor->GetRecordNumber(), 2);
    // Appended past the range's end: the cursor goes to the range's last.
    row = Row(*cursor, 70, "zed");
    cursor->AppendRecord(row.data());
    EXPECT_EQ(cursor->GetRecordCount(), 3);
    EXPECT_EQ(CurrentId(*cursor), 30);
    // Below its start: to the range's first.
    row = Row(*cursor, 5, "aaron");
    cursor->AppendRecord(row.data());
    EXPECT_EQ(CurrentId(*cursor), 20);
    // Without moveTo the cursor keeps its place.
    row = Row(*cursor, 26, "c");
    cursor->AppendRecord(row.data(), false);
    EXPECT_EQ(CurrentId(*cursor), 20);
    EXPECT_EQ(cursor->GetRecordCount(), 4);
    EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{20, 25, 26, 30}));

    // A modify taking the record out of the range moves to the nearest one.
    ASSERT_TRUE(cursor->FindKey(false, Row(*cursor, 0, "bz").data(), nullptr, 0, false, 0));
    row = Row(*cursor, 25, "xavier");
    cursor->ModifyRecord(row.data());
    EXPECT_EQ(cursor->GetRecordCount(), 3);
    EXPECT_EQ(CurrentId(*cursor), 30);
    // Without moveTo it keeps the old place: the next record follows it.
    ASSERT_TRUE(cursor->FindKey(false, Row(*cursor, 0, "c").data(), nullptr, 0, false, 0));
    ASSERT_EQ(CurrentId(*cursor), 26);
    row = Row(*cursor, 26, "dd");
    cursor->ModifyRecord(row.data(), true, false);
    EXPECT_EQ(cursor->GetRecordCount(), 2);
    ASSERT_EQ(cursor->GetNextRecord(), 0);
    EXPECT_EQ(CurrentId(*cursor), 30);

    // A delete with moveTo stands on the next record, at the end the one before.
    ASSERT_TRUE(cursor->FindKey(false, Row(*cursor, 0, "bob").data(), nullptr, 0, false, 0));
    cursor->DeleteRecord(nullptr, true);
    EXPECT_EQ(CurrentId(*cursor), 30);
    EXPECT_EQ(cursor->GetRecordCount(), 1);
    cursor->DeleteRecord(nullptr, true);
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    EXPECT_TRUE(cursor->Bof && cursor->Eof);
    cursor->ResetRange();
    EXPECT_EQ(cursor->GetRecordCount(), 7);

    // After ResetRange the cursor stays on the record it was on.
    cursor->SetRange(false, Row(*cursor, 0, "dd").data(), 0, Row(*cursor, 0, "zed").data(), 0);
    ASSERT_EQ(cursor->GetNextRecord(), 0);
    ASSERT_EQ(cursor->GetNextRecord(), 0);
    const int32_t standing = CurrentId(*cursor);
    cursor->ResetRange();
    EXPECT_EQ(CurrentId(*cursor), standing);
    EXPECT_EQ(cursor->GetRecordCount(), 7);
}

TEST_F(TarnRecordsFind, TheStatementReadLockKeepsOtherProcessesFromWriting)
{
    Filled({{10, "anna"}, {20, "bob"}});
    TProcessPair pair;
    pair.Start([&](TProcessPair& child) {
        TDatabase db(Folder.Path());
        auto writer = db.Open("PEOPLE");
        for (int32_t id : {30, 40}) {
            child.FromParent();
            std::vector<uint8_t> row = Row(*writer, id, "w");
            child.TellParent(std::to_string(EngineErrorOf([&] { writer->AppendRecord(row.data()); })));
        }
        return 0;
    });
    TDatabase db(Folder.Path());
    auto cursor = db.Open("PEOPLE");
    ASSERT_TRUE(cursor->FindKey(false, Row(*cursor, 20, "").data(), nullptr, 0, false, 0));
    pair.TellChild("append");
    EXPECT_EQ(pair.FromChild(), "0");
    // Taking the lock sees the other process's record and keeps the place.
    cursor->BeginReadLock();
    EXPECT_TRUE(cursor->Table->StatementReadLockHeld());
    EXPECT_EQ(cursor->GetRecordCount(), 3);
    EXPECT_EQ(CurrentId(*cursor), 20);
    EXPECT_EQ(cursor->GetRecordNumber(), 2);
    // The other process's next append waits for the lock: meanwhile the
    // files stay as they are, and this cursor's reads go on, leaving the
    // lock held.
    const std::vector<uint8_t> data = FileBytes(Folder.File("PEOPLE.DAT"));
    const std::vector<uint8_t> index = FileBytes(Folder.File("PEOPLE.IDX"));
    pair.TellChild("append");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_TRUE(cursor->Table->StatementReadLockHeld());
    EXPECT_EQ(FileBytes(Folder.File("PEOPLE.DAT")), data);
    EXPECT_EQ(FileBytes(Folder.File("PEOPLE.IDX")), index);
    cursor->EndReadLock();
    cursor->EndReadLock();
    EXPECT_FALSE(cursor->Table->StatementReadLockHeld());
    EXPECT_EQ(pair.FromChild(), "0");
    EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{10, 20, 30, 40}));
    EXPECT_EQ(pair.Wait(), 0);
}

TEST_F(TarnRecordsFind, WriteAllBuffersKeepsATransactionsChanges)
{
    auto cursor = Filled({{1, "one"}});
    cursor->WriteAllBuffers(false, true);
    Db.Directory.BeginTransaction();
    std::vector<uint8_t> row = Row(*cursor, 2, "two");
    cursor->AppendRecord(row.data());
    // Invalidating inside a transaction would drop its only copy.
    cursor->WriteAllBuffers(true, true);
    Db.Directory.CommitTransaction(true, false);
    EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{1, 2}));
    cursor->CloseCursor();
    cursor = Db.Open("PEOPLE");
    EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{1, 2}));
    cursor->CloseCursor();
    EXPECT_EQ(InspectTable(Folder, "PEOPLE").ExitCode, 0);
}

} // namespace
} // namespace tarn::test
