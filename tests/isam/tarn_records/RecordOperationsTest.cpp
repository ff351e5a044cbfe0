// Appending and deleting records through a cursor: every index and "Sys
// Deleted" follow the data file, duplicates of a unique index are refused
// with the table unchanged, deleted slots are reused, a failed write leaves
// clean files, and the independent inspector agrees with what was written.
#include "isam/tarn_records/RecordsTestSupport.h"
#include "support/FaultyFiles.h"

#include "isam/base/KeyEncoding.h"
#include "isam/engine/DataFile.h"
#include "isam/base/ErrorCodes.h"
#include "isam/engine/IndexKey.h"

#include <cstring>
#include <map>
#include <random>
#include <set>

namespace tarn::test {
namespace {

// The tests here change tables through a cursor and compare the outcome with a model kept in
// memory, usually a sorted set or map of the ids written. Row builds a record buffer,
// EngineErrorOf turns a refused call into its error code with 0 for success, and LeafEntries lists
// the keys and record numbers stored in one index slot. Slot 0 is the primary index, secondary
// indexes follow from 1, and DeletedIndexSlot tracks live and deleted records. Many tests end by
// running InspectTable on the files, in most cases after the cursor has closed. Each test gets its
// own folder and database.
class TarnRecordsOperations : public ::testing::Test {
protected:
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

TEST_F(TarnRecordsOperations, AppendsKeepEveryIndexInStepAndTheInspectorAgrees)
{
    Db.Create("PEOPLE", PeopleTable());
    std::map<int32_t, std::string> rows;
    {
        auto cursor = Db.Open("PEOPLE", true);
        // A fixed seed repeats the same rows in every run, so a failure can be reproduced.
        std::mt19937 random(7);
        while (rows.size() < 3000) {
            // Ids run from -50000 to 49999, which also tests that negative keys sort before
            // positive ones. With 3000 rows drawn from 100000 values some ids repeat, and these
            // exercise the refusal below.
            const int32_t id = static_cast<int32_t>(random() % 100000) - 50000;
            // Names have 0 to 5 letters out of three, so many rows share a name and some have an
            // empty one.
            std::string name(random() % 6, 'a');
            for (char& c : name)
                c = static_cast<char>('a' + random() % 3);
            std::vector<uint8_t> buffer = Row(*cursor, id, name);
            const bool duplicate = rows.count(id) > 0;
            const int error = EngineErrorOf([&] { cursor->AppendRecord(buffer.data()); });
            if (duplicate) {
                ASSERT_EQ(error, TARN_KEYVIOL);
                continue;
            }
            ASSERT_EQ(error, 0);
            // The model changes only after a successful append, so a refused row can't slip into
            // the expected contents.
            rows[id] = name;
        }
        EXPECT_EQ(cursor->GetRecordCount(), 3000);
        // The primary index holds the ids in order with their records.
        const auto primary = LeafEntries(*cursor, 0);
        ASSERT_EQ(primary.size(), rows.size());
        auto it = rows.begin();
        for (const auto& [key, recordNo] : primary) {
            // A primary key is 5 bytes: a leading 1, then the four bytes IntegerToKey writes. The
            // map runs through the ids in ascending order, so comparing entry by entry checks both
            // the bytes and the order of the index.
            uint8_t expected[5] = {1};
            IntegerToKey(it->first, expected + 1);
            ASSERT_EQ(std::vector<uint8_t>(expected, expected + 5), key);
            ++it;
        }
        // Every live record needs one entry in both secondary indexes and in the deleted-records
        // index, whatever its name.
        EXPECT_EQ(LeafEntries(*cursor, 1).size(), rows.size());
        EXPECT_EQ(LeafEntries(*cursor, 2).size(), rows.size());
        EXPECT_EQ(LeafEntries(*cursor, DeletedIndexSlot).size(), rows.size());
    }
    // The block above has closed the cursor, so the inspector reads the table as it was left on
    // disk. The output is cut to 3000 characters to keep a failure message readable.
    const TCommandResult inspected = InspectTable(Folder, "PEOPLE");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 3000);
    // A fresh cursor shows that the count was stored in the files and not just kept by the first
    // cursor.
    auto reopened = Db.Open("PEOPLE");
    EXPECT_EQ(reopened->GetRecordCount(), 3000);
}

TEST_F(TarnRecordsOperations, DuplicateKeysAreRefusedAndLeaveTheTableUnchanged)
{
    Db.Create("PEOPLE", PeopleTable());
    auto cursor = Db.Open("PEOPLE", true);
    std::vector<uint8_t> first = Row(*cursor, 5, "ann");
    cursor->AppendRecord(first.data());
    struct TCase {
        const char* Label;
        int32_t Id;
        const char* Name;
        int Error;
    };
    // The cases run in order on one table that already holds id 5, "ann". Id 5 is refused whatever
    // its name. Id 6 may reuse "ann" because the name is unique only together with the id. Two
    // empty names are accepted as well, so the table ends these cases with four records.
    const TCase cases[] = {
        {"same primary key", 5, "bob", TARN_KEYVIOL},
        {"same unique name and id under another id", 6, "ann", 0},
        {"null name", 7, "", 0},
        {"second null name", 8, "", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        const int32_t before = cursor->GetRecordCount();
        // The physical count is compared too: a refused append must not leave an unused slot in
        // the data file.
        const int32_t physical = cursor->GetPhysicalRecordCount();
        std::vector<uint8_t> buffer = Row(*cursor, c.Id, c.Name);
        EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(buffer.data()); }), c.Error);
        // For the refused case the count stays at 1; each of the three accepted cases then adds
        // one.
        EXPECT_EQ(cursor->GetRecordCount(), before + (c.Error ? 0 : 1));
        EXPECT_EQ(cursor->GetPhysicalRecordCount(), physical + (c.Error ? 0 : 1));
    }
    // The table numbers its records: the last one carries the last number.
    std::vector<uint8_t> numbered = Row(*cursor, 100, "zed");
    cursor->AppendRecord(numbered.data());
    // Comparing the two values with each other, not with a fixed number, leaves open whether the
    // refused append used up a number.
    EXPECT_EQ(cursor->CurrentRecordId, cursor->GetLastAutoIncValue());
    // Closes the table before the inspector reads its files.
    cursor.reset();
    const TCommandResult inspected = InspectTable(Folder, "PEOPLE");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 3000);
}

TEST_F(TarnRecordsOperations, DeletedSlotsAreReusedAndSysDeletedFollows)
{
    Db.Create("PEOPLE", PeopleTable());
    {
        auto cursor = Db.Open("PEOPLE", true);
        for (int32_t id = 1; id <= 10; ++id) {
            std::vector<uint8_t> buffer = Row(*cursor, id, "n" + std::to_string(id));
            cursor->AppendRecord(buffer.data());
        }
        // The cursor still stands on the record it appended last, so this deletes id 10 in record
        // slot 10.
        cursor->DeleteRecord();
        EXPECT_EQ(cursor->GetRecordCount(), 9);
        EXPECT_EQ(LeafEntries(*cursor, 0).size(), 9u);
        // Deleting takes the key out of the primary index but keeps the slot's entry here, now
        // marked as deleted. That entry sorts after the live ones, so it is expected at the back,
        // with record number 10.
        const auto deleted = LeafEntries(*cursor, DeletedIndexSlot);
        ASSERT_EQ(deleted.size(), 10u);
        EXPECT_EQ(deleted.back().first[0], RecordDeleted);
        EXPECT_EQ(deleted.back().second, 10u);
        // The same key can come back, and takes the deleted slot.
        std::vector<uint8_t> again = Row(*cursor, 10, "again");
        cursor->AppendRecord(again.data());
        // Without reuse of the free slot the physical count would be 11.
        EXPECT_EQ(cursor->GetPhysicalRecordCount(), 10);
        EXPECT_EQ(cursor->GetRecordCount(), 10);
        const auto after = LeafEntries(*cursor, DeletedIndexSlot);
        ASSERT_EQ(after.size(), 10u);
        // Reusing the slot must also turn its mark back to live; a stale mark would leave one
        // deleted entry among the ten.
        for (const auto& entry : after)
            EXPECT_EQ(entry.first[0], RecordLive);
    }
    const TCommandResult inspected = InspectTable(Folder, "PEOPLE");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 3000);
}

TEST_F(TarnRecordsOperations, AnAppendThatFailsToWriteLeavesCleanFilesWithoutTheRecord)
{
    for (const char* suffix : {".DAT"}) {
        SCOPED_TRACE(suffix);
        Db.Create("PEOPLE", PeopleTable());
        auto plan = std::make_shared<TFaultPlan>();
        // The plan's faults apply to files with this suffix, here the data file.
        plan->Suffix = suffix;
        {
            // Declared before the cursor, so the injection is in place when the files are opened
            // and is removed only after the cursor has closed.
            TFaultInjection injection(plan);
            auto cursor = Db.Open("PEOPLE", true);
            std::vector<uint8_t> kept = Row(*cursor, 1, "kept");
            cursor->AppendRecord(kept.data());
            // The counts start again here, so the writes for creating the table and for "kept"
            // don't count, and FailWriteAt = 0 hits the first data-file write of the next append.
            plan->ResetCounts();
            plan->FailWriteAt = 0;
            std::vector<uint8_t> lost = Row(*cursor, 2, "lost");
            EXPECT_NE(EngineErrorOf([&] { cursor->AppendRecord(lost.data()); }), 0);
            // Switches the fault off before the checks, since the retry below has to succeed.
            plan->FailWriteAt = -1;
            // The failed append must be undone everywhere: in the record count, the primary index,
            // the deleted-records index and the length of the data file. Each still shows just
            // "kept".
            EXPECT_EQ(cursor->GetRecordCount(), 1);
            EXPECT_EQ(LeafEntries(*cursor, 0).size(), 1u);
            EXPECT_EQ(LeafEntries(*cursor, DeletedIndexSlot).size(), 1u);
            EXPECT_EQ(cursor->GetPhysicalRecordCount(), 1);
            // Inspected while the cursor is still open, so the files must already be consistent
            // after the failure, not only once closing has written them out.
            const TCommandResult midway = InspectTable(Folder, "PEOPLE");
            EXPECT_EQ(midway.ExitCode, 0) << midway.Output.substr(0, 3000);
            // The key of the lost record is free again.
            EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(lost.data()); }), 0);
        }
        const TCommandResult inspected = InspectTable(Folder, "PEOPLE");
        EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 3000);
        auto reopened = Db.Open("PEOPLE");
        // These are "kept" and the retried "lost". The physical count of 2 shows that the failed
        // attempt left no extra slot behind.
        EXPECT_EQ(reopened->GetRecordCount(), 2);
        EXPECT_EQ(reopened->GetPhysicalRecordCount(), 2);
        // Closed first, so that the files can be deleted and the next pass could create the table
        // afresh.
        reopened.reset();
        Db.Directory.DeleteTableFiles("PEOPLE", false);
    }
}

} // namespace
} // namespace tarn::test

namespace tarn::test {
namespace {

TEST_F(TarnRecordsOperations, MovesFollowEachIndexAndRecordNumbersCountWithoutScans)
{
    Db.Create("PEOPLE", PeopleTable());
    auto cursor = Db.Open("PEOPLE", true);
    std::mt19937 random(11);
    std::set<int32_t> ids;
    // Names with the record ids the table gave.
    std::set<std::pair<std::string, int32_t>> byName;
    while (ids.size() < 5000) {
        const int32_t id = static_cast<int32_t>(random() % 1000000);
        if (!ids.insert(id).second)
            continue;
        // One to four letters out of five allow at most 780 names, so 5000 rows are sure to repeat
        // some and the order among equal names gets tested.
        std::string name(1 + random() % 4, 'a');
        for (char& c : name)
            c = static_cast<char>('a' + random() % 5);
        std::vector<uint8_t> buffer = Row(*cursor, id, name);
        cursor->AppendRecord(buffer.data());
        // Right after an append, CurrentRecordId is the id the table gave the new record. The set
        // sorts by name and then by that id, which is the order expected of the index.
        byName.emplace(name, cursor->CurrentRecordId);
    }
    // Reads the integer behind the one byte that precedes each value. It needs a current record,
    // so call it only after a successful move.
    const auto idOf = [&] {
        int32_t id;
        std::memcpy(&id, cursor->CurrentRecord->Data() + cursor->Descriptors[0].ValueOffset + 1, 4);
        return id;
    };
    // Forward by primary key, with the record number of every row.
    cursor->SetIndexName("");
    // Choosing an index also puts the cursor before its first record, so the first GetNextRecord
    // must return the smallest id, although the cursor last stood on an appended row.
    int32_t position = 0;
    for (int32_t id : ids) {
        ASSERT_EQ(cursor->GetNextRecord(), 0);
        ASSERT_EQ(idOf(), id);
        ASSERT_EQ(cursor->GetRecordNumber(), ++position);
    }
    // Moving past the last record returns an error code and sets Eof; the walk back below does the
    // same with Bof.
    EXPECT_NE(cursor->GetNextRecord(), 0);
    EXPECT_TRUE(cursor->Eof);
    // Backward from the end.
    cursor->SetToEnd();
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        ASSERT_EQ(cursor->GetPriorRecord(), 0);
        ASSERT_EQ(idOf(), *it);
    }
    EXPECT_NE(cursor->GetPriorRecord(), 0);
    EXPECT_TRUE(cursor->Bof);
    // The non-unique index orders equal names by record id.
    cursor->SetIndexName(" byname ");
    // The index was created as BYNAME, so the lookup must ignore case and surrounding spaces.
    position = 0;
    for (const auto& [name, recordId] : byName) {
        ASSERT_EQ(cursor->GetNextRecord(), 0);
        ASSERT_EQ(cursor->CurrentRecordId, recordId) << name;
        ASSERT_EQ(cursor->GetRecordNumber(), ++position);
    }
    // An unknown name raises an error instead of falling back to another order.
    EXPECT_EQ(EngineErrorOf([&] { cursor->SetIndexName("NOSUCH"); }), TARN_INVALIDINDEXNAME);
}

} // namespace
} // namespace tarn::test

namespace tarn::test {
namespace {

// Reads the ID field of the cursor's current record, skipping the byte before the value. It copies
// with memcpy because the value need not be aligned in the record. The cursor must stand on a
// record.
int32_t IdOf(TDataCursor& cursor)
{
    int32_t id;
    std::memcpy(&id, cursor.CurrentRecord->Data() + cursor.Descriptors[0].ValueOffset + 1, 4);
    return id;
}

TEST_F(TarnRecordsOperations, ModifyReplacesOnlyChangedKeysAndRefusesDuplicates)
{
    Db.Create("PEOPLE", PeopleTable());
    auto cursor = Db.Open("PEOPLE", true);
    // Ids go up in tens, which leaves free keys between them, and the names repeat from "p0" to
    // "p6".
    for (int32_t id = 1; id <= 300; ++id) {
        std::vector<uint8_t> buffer = Row(*cursor, id * 10, "p" + std::to_string(id % 7));
        cursor->AppendRecord(buffer.data());
    }
    cursor->SetIndexName("");
    // Five moves in primary order reach id 50, the fifth row, whose name is "p5" because 5 % 7 is
    // 5. The cases below build on this record.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(cursor->GetNextRecord(), 0);
    ASSERT_EQ(IdOf(*cursor), 50);
    struct TCase {
        const char* Label;
        int32_t Id;
        const char* Name;
        int Error;
    };
    // Each case edits the record as the one before left it: 50 to 60 is refused, then the name
    // becomes "zz", the key moves to the unused 55, and both return to their first values.
    const TCase cases[] = {
        {"primary key taken", 60, "p5", TARN_KEYVIOL},
        {"name only", 50, "zz", 0},
        {"new primary key", 55, "zz", 0},
        {"back to a free key", 50, "p5", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        std::vector<uint8_t> buffer = Row(*cursor, c.Id, c.Name);
        EXPECT_EQ(EngineErrorOf([&] { cursor->ModifyRecord(buffer.data()); }), c.Error);
        EXPECT_EQ(cursor->GetRecordCount(), 300);
        // A changed key must replace its old entry. If the old one stayed behind, an index would
        // hold 301 entries.
        EXPECT_EQ(LeafEntries(*cursor, 0).size(), 300u);
        EXPECT_EQ(LeafEntries(*cursor, 1).size(), 300u);
        // After a refusal the cursor is still on id 50; after a success it follows the record to
        // its new key.
        EXPECT_EQ(IdOf(*cursor), c.Error ? 50 : c.Id);
    }
    // The name index moved the record: "zz" went and "p5" came back.
    cursor->SetIndexName("BYNAME");
    // "zz" would sort after every "p" name, so a leftover entry for it would be last and lead to
    // id 50. The last name is now "p6", which id 50 doesn't have.
    cursor->SetToEnd();
    ASSERT_EQ(cursor->GetPriorRecord(), 0);
    EXPECT_NE(IdOf(*cursor), 50);
    cursor.reset();
    const TCommandResult inspected = InspectTable(Folder, "PEOPLE");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 3000);
}

TEST_F(TarnRecordsOperations, OptimisticConflictHoldsUntilCancelled)
{
    Db.Create("PEOPLE", PeopleTable());
    {
        // The rows are written in a scope of their own, so this cursor is closed before the lock
        // protocol changes.
        auto writer = Db.Open("PEOPLE", true);
        for (int32_t id = 1; id <= 3; ++id) {
            std::vector<uint8_t> buffer = Row(*writer, id, "n");
            writer->AppendRecord(buffer.data());
        }
    }
    // Set before the two cursors open, so both work under optimistic locking.
    Db.Session.SetLockProtocol(TLockProtocol::lpOptimistic);
    auto first = Db.Open("PEOPLE");
    auto second = Db.Open("PEOPLE");
    first->SetIndexName("");
    second->SetIndexName("");
    // Both cursors read record 1 before either changes it. The edit through the second then makes
    // the first one's copy out of date, and its own edit must be refused.
    ASSERT_EQ(first->GetNextRecord(), 0);
    ASSERT_EQ(second->GetNextRecord(), 0);
    std::vector<uint8_t> byFirst = Row(*first, 1, "first");
    std::vector<uint8_t> bySecond = Row(*second, 1, "second");
    second->ModifyRecord(bySecond.data());
    EXPECT_EQ(EngineErrorOf([&] { first->ModifyRecord(byFirst.data()); }), TARN_KEYORRECDELETED);
    // The same edit keeps failing, even though nothing changed since.
    EXPECT_EQ(EngineErrorOf([&] { first->ModifyRecord(byFirst.data()); }), TARN_KEYORRECDELETED);
    // Cancelling gives up the conflicting edit. Moving to the start and reading again fetches the
    // second cursor's version, after which the same buffer is accepted.
    first->CancelRecord();
    first->SetToBegin();
    ASSERT_EQ(first->GetNextRecord(), 0);
    EXPECT_EQ(EngineErrorOf([&] { first->ModifyRecord(byFirst.data()); }), 0);
    // The second cursor has to read the record again as well, and now sees the edit that was
    // written last.
    second->SetToBegin();
    ASSERT_EQ(second->GetNextRecord(), 0);
    const TFieldDescriptor& name = second->Descriptors[1];
    EXPECT_STREQ(reinterpret_cast<const char*>(second->CurrentRecord->Data() + name.ValueOffset + 1), "first");
}

} // namespace
} // namespace tarn::test

namespace tarn::test {
namespace {

// Builds a primary key as the index stores it: a leading 1 and then the id from IntegerToKey. The
// buffer is larger than the key and filled with zeros, so FindKey and SetRange can be given its
// data pointer.
std::vector<uint8_t> IdKey(int32_t id)
{
    std::vector<uint8_t> key(KeyBufferSize + 8, 0);
    key[0] = 1;
    IntegerToKey(id, key.data() + 1);
    return key;
}

TEST_F(TarnRecordsOperations, RangesCountAndWalkExactlyTheirKeys)
{
    Db.Create("PEOPLE", PeopleTable());
    auto cursor = Db.Open("PEOPLE", true);
    std::mt19937 random(5);
    std::set<int32_t> ids;
    while (ids.size() < 3000) {
        const int32_t id = static_cast<int32_t>(random() % 20000) - 10000;
        if (!ids.insert(id).second)
            continue;
        std::vector<uint8_t> buffer = Row(*cursor, id, "x");
        cursor->AppendRecord(buffer.data());
    }
    cursor->SetIndexName("");
    for (int trial = 0; trial < 200; ++trial) {
        // The bounds reach from -12000 to 11999 while ids stay within -10000 to 9999, so some
        // ranges begin or end outside the stored keys.
        int32_t lo = static_cast<int32_t>(random() % 24000) - 12000;
        int32_t hi = static_cast<int32_t>(random() % 24000) - 12000;
        // A null pointer leaves that side of the range open. In every ten trials, number 1 has no
        // start and number 2 has no end.
        const bool openStart = trial % 10 == 1, openEnd = trial % 10 == 2;
        if (trial % 10 == 3)
            std::swap(lo, hi = lo - 1); // an empty range: end before start
        SCOPED_TRACE(std::to_string(lo) + ".." + std::to_string(hi));
        const std::vector<uint8_t> start = IdKey(lo), end = IdKey(hi);
        cursor->SetRange(openStart ? nullptr : start.data(), openEnd ? nullptr : end.data());
        // Plain comparisons over the sorted ids give the expected rows, with both bounds included.
        // When both sides are bounded and lo is above hi, no id passes, so the count must be 0 and
        // both walks empty.
        std::vector<int32_t> expected;
        for (int32_t id : ids)
            if ((openStart || id >= lo) && (openEnd || id <= hi))
                expected.push_back(id);
        // Asked before any move, so the count can't come from a walk through the range.
        ASSERT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(expected.size()));
        std::vector<int32_t> walked;
        while (cursor->GetNextRecord() == 0) {
            walked.push_back(IdOf(*cursor));
            // Inside a range, record numbers count from the first row of the range and not from
            // the first row of the table.
            ASSERT_EQ(cursor->GetRecordNumber(), static_cast<int32_t>(walked.size()));
        }
        ASSERT_EQ(walked, expected);
        // The range must also limit moves from the far end. The ids come back in descending order
        // and are reversed before comparing.
        cursor->SetToEnd();
        std::vector<int32_t> back;
        while (cursor->GetPriorRecord() == 0)
            back.push_back(IdOf(*cursor));
        std::reverse(back.begin(), back.end());
        ASSERT_EQ(back, expected);
    }
    cursor->ResetRange();
    EXPECT_EQ(cursor->GetRecordCount(), 3000);
    // FindKey: an equal key, a key between two, a key past the last.
    const int32_t some = *std::next(ids.begin(), 1234);
    // The id is 1234 steps after the first, so its record number is 1235.
    EXPECT_TRUE(cursor->FindKey(IdKey(some).data()));
    EXPECT_EQ(IdOf(*cursor), some);
    EXPECT_EQ(cursor->GetRecordNumber(), 1235);
    // Finds the smallest unused id above the first. With -10000, -9999 and -9997 stored, it would
    // be -9998.
    int32_t gap = *ids.begin() + 1;
    while (ids.count(gap))
        ++gap;
    // A missing key returns false but leaves the cursor on the next higher record. Past the last
    // key there is none, so Eof is set.
    EXPECT_FALSE(cursor->FindKey(IdKey(gap).data()));
    EXPECT_EQ(IdOf(*cursor), *ids.upper_bound(gap));
    EXPECT_FALSE(cursor->FindKey(IdKey(*ids.rbegin() + 1).data()));
    EXPECT_TRUE(cursor->Eof);
    // A partial key of the name index finds the first record of that name.
    cursor->SetIndexName("BYNAME");
    // After the leading 1 and the letter the buffer holds only zeros. All rows are named "x", yet
    // the search reports no exact match and still stops on the first of them.
    std::vector<uint8_t> partial(KeyBufferSize + 8, 0);
    partial[0] = 1;
    partial[1] = 'x';
    EXPECT_FALSE(cursor->FindKey(partial.data()));
    EXPECT_EQ(cursor->GetRecordNumber(), 1);
}

} // namespace
} // namespace tarn::test

namespace tarn::test {
namespace {

TEST_F(TarnRecordsOperations, TablesWithoutPrimaryKeyKeepTheirSecondaryIndexes)
{
    // The empty last list means no primary key, so the index added here is the only sorted order.
    TTableDefinition definition =
        MakeDefinition({{"ID", TEngineDataType::edtInteger}, {"NAME", TEngineDataType::edtString, 20}}, {});
    AddIndex(definition, "BYNAME", {2});
    Db.Create("LOOSE", std::move(definition));
    {
        auto cursor = Db.Open("LOOSE", true);
        for (int32_t id = 1; id <= 500; ++id) {
            // Names run against the ids, from "n499" for id 1 to "n0" for id 500, so the two
            // orders below can't be confused.
            std::vector<uint8_t> buffer = Row(*cursor, id, "n" + std::to_string(500 - id));
            cursor->AppendRecord(buffer.data());
        }
        EXPECT_EQ(cursor->GetRecordCount(), 500);
        EXPECT_EQ(LeafEntries(*cursor, 1).size(), 500u);
        // Record-number order moves through the records as appended.
        cursor->SetIndexName("");
        // With no primary key, the empty index name selects record-number order, which begins with
        // the first row appended.
        ASSERT_EQ(cursor->GetNextRecord(), 0);
        EXPECT_EQ(IdOf(*cursor), 1);
        cursor->SetIndexName("BYNAME");
        ASSERT_EQ(cursor->GetNextRecord(), 0);
        EXPECT_EQ(IdOf(*cursor), 500); // "n0"
        // Deletes the record reached through the name index, so the row must also go from there.
        cursor->DeleteRecord();
        EXPECT_EQ(cursor->GetRecordCount(), 499);
    }
    const TCommandResult inspected = InspectTable(Folder, "LOOSE");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 3000);
}

} // namespace
} // namespace tarn::test

namespace tarn::test {
namespace {

TEST_F(TarnRecordsOperations, DescendingIndexesWalkAndRangeFromHighToLow)
{
    TTableDefinition definition = PeopleTable();
    // The count goes up before it is used, so the new descriptor lands behind the two indexes of
    // the people table, in slot 3, the slot used further down.
    TIndexDescriptor& down = definition.Indexes[++definition.IndexCount];
    down.Name.Set("DOWN");
    down.Descending = 1;
    // Field numbers start at 1, so this is the ID field.
    down.KeyFieldNumbers[0] = 1;
    Db.Create("PEOPLE", std::move(definition));
    auto cursor = Db.Open("PEOPLE", true);
    std::mt19937 random(3);
    std::set<int32_t> ids;
    while (ids.size() < 2000) {
        const int32_t id = static_cast<int32_t>(random() % 10000) - 5000;
        if (!ids.insert(id).second)
            continue;
        std::vector<uint8_t> buffer = Row(*cursor, id, "d");
        cursor->AppendRecord(buffer.data());
    }
    cursor->SetIndexName("down");
    std::vector<int32_t> walked;
    while (cursor->GetNextRecord() == 0)
        walked.push_back(IdOf(*cursor));
    EXPECT_EQ(walked, std::vector<int32_t>(ids.rbegin(), ids.rend()));
    // In a descending index a range starts at its high key.
    const TIndexDescriptor descriptor = cursor->Table->IndexFile().GetDescriptor(3);
    // Lets the cursor build the key for slot 3, so the test needn't know how a descending key is
    // laid out. The name in the row is just filler.
    auto key = [&](int32_t id) {
        std::vector<uint8_t> buffer = Row(*cursor, id, "d");
        std::vector<uint8_t> built(KeyBufferSize + 8, 0);
        cursor->BuildKey(buffer.data(), 3, built.data());
        return built;
    };
    const std::vector<uint8_t> high = key(1000), low = key(-1000);
    // The start comes first in index order, so it is the higher id: the range runs from 1000 down
    // to -1000, both included.
    cursor->SetRange(high.data(), low.data());
    std::vector<int32_t> expected;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
        if (*it <= 1000 && *it >= -1000)
            expected.push_back(*it);
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(expected.size()));
    walked.clear();
    while (cursor->GetNextRecord() == 0)
        walked.push_back(IdOf(*cursor));
    EXPECT_EQ(walked, expected);
    // An open start means the highest id in this index, so the range holds the ids from 1000
    // upwards.
    cursor->SetRange(nullptr, high.data());
    EXPECT_EQ(cursor->GetRecordCount(),
              static_cast<int32_t>(std::count_if(ids.begin(), ids.end(), [](int32_t id) { return id >= 1000; })));
    EXPECT_EQ(descriptor.Descending, 1);
}

} // namespace
} // namespace tarn::test

namespace tarn::test {
namespace {

// Describes a secondary index on the given fields, numbered from 1, in key order. An empty list
// sets no key field at all, which the test below uses to get a refusal.
TIndexDescriptor IndexOn(const std::string& name, std::vector<int16_t> fields, bool unique)
{
    TIndexDescriptor descriptor;
    descriptor.Name.Set(name);
    descriptor.Unique = unique ? 1 : 0;
    for (size_t i = 0; i < fields.size(); ++i)
        descriptor.KeyFieldNumbers[i] = fields[i];
    return descriptor;
}

TEST_F(TarnRecordsOperations, SecondaryIndexesAddedOverExistingRows)
{
    Db.Create("PEOPLE", PeopleTable());
    {
        auto cursor = Db.Open("PEOPLE", true);
        for (int32_t id = 1; id <= 800; ++id) {
            // The 800 rows share 100 names, eight rows each, so a unique index on the name alone
            // has to fail.
            std::vector<uint8_t> buffer = Row(*cursor, id, "n" + std::to_string(id % 100));
            cursor->AppendRecord(buffer.data());
        }
        // Delete one so that a deleted record is skipped.
        cursor->DeleteRecord();
        // Kept to show later that neither the refused index nor the deleted one still counts.
        const uint8_t before = cursor->Table->IndexFile().GetSecondaryIndexCount();
        // A unique index over duplicate names is refused and leaves no trace.
        EXPECT_EQ(EngineErrorOf([&] { cursor->AddSecondaryIndex(IndexOn("UNAME", {2}, true)); }), TARN_KEYVIOL);
        EXPECT_EQ(cursor->Table->IndexFile().GetSecondaryIndexCount(), before);
        EXPECT_EQ(cursor->GetRecordCount(), 799);
        EXPECT_EQ(EngineErrorOf([&] { cursor->SetIndexName("UNAME"); }), TARN_INVALIDINDEXNAME);
        // Key sizes: no field, and a field that does not exist.
        EXPECT_EQ(EngineErrorOf([&] { cursor->AddSecondaryIndex(IndexOn("NONE", {}, false)); }), TARN_INVALIDKEY);
        EXPECT_EQ(EngineErrorOf([&] { cursor->AddSecondaryIndex(IndexOn("BAD", {9}, false)); }), TARN_INVALIDKEY);
        // A non-unique one holds every live record in name order.
        cursor->AddSecondaryIndex(IndexOn("NAMES", {2, 1}, false));
        // A new index goes behind the existing ones, so the count is also its slot.
        const uint8_t slot = cursor->Table->IndexFile().GetSecondaryIndexCount();
        EXPECT_EQ(LeafEntries(*cursor, slot).size(), 799u);
        cursor->SetIndexName("names");
        // Walking through the index checks that its entries lead to records, beyond the number of
        // leaf entries.
        int32_t count = 0;
        while (cursor->GetNextRecord() == 0)
            ++count;
        EXPECT_EQ(count, 799);
        // Its pages come back with DeleteIndex and serve the next index.
        const int32_t pages = cursor->Table->IndexFile().GetLastPageNumber();
        cursor->DeleteIndex("NAMES", true);
        EXPECT_EQ(cursor->Table->IndexFile().GetSecondaryIndexCount(), before);
        cursor->AddSecondaryIndex(IndexOn("IDS", {1}, true));
        // The index on the id alone has shorter keys than the one on name and id, so it fits into
        // the freed pages. If they weren't reused, the last page number would grow.
        EXPECT_EQ(cursor->Table->IndexFile().GetLastPageNumber(), pages);
        EXPECT_EQ(EngineErrorOf([&] { cursor->DeleteIndex("NOSUCH", true); }), TARN_INVALIDINDEXNAME);
    }
    const TCommandResult inspected = InspectTable(Folder, "PEOPLE");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 3000);
}

} // namespace
} // namespace tarn::test

namespace tarn::test {
namespace {

// The auto-increment field keeps its value without a null flag; its keys
// must come from that value, or every append after the first collides.
TEST_F(TarnRecordsOperations, AnAutoIncrementPrimaryKeyTakesEveryAppend)
{
    // The serial number is both the auto-increment field and the primary key, so every append
    // depends on a fresh number.
    Db.Create("SERIALS", MakeDefinition({{"SERIAL", TEngineDataType::edtInteger, 0, TEngineSubType::estAutoInc},
                                         {"NAME", TEngineDataType::edtString, 20}},
                                        {1}));
    auto cursor = Db.Open("SERIALS", true);
    std::vector<uint8_t> row(cursor->RecordBufferSize);
    for (int32_t n = 1; n <= 300; ++n) {
        // Prepares the buffer afresh each time. The test never sets the serial itself; the table
        // has to supply it.
        cursor->InitNewRecord(row.data());
        ASSERT_EQ(EngineErrorOf([&] { cursor->AppendRecord(row.data()); }), 0) << n;
    }
    EXPECT_EQ(cursor->GetRecordCount(), 300);
    cursor->SetToBegin();
    int32_t expected = 0;
    while (cursor->GetNextRecord(row.data()) == 0) {
        // Starts from values that GetFieldValue must overwrite; a serial left at 0 would fail the
        // comparison.
        bool isNull = true;
        int32_t serial = 0;
        cursor->GetFieldValue(1, row.data(), isNull, &serial);
        // In primary key order the serials must be 1, 2, 3 and so on, without gaps.
        ASSERT_EQ(serial, ++expected);
    }
    // The loop would also end without complaint on an early error, so this checks that it reached
    // the last row.
    EXPECT_EQ(expected, 300);
}

} // namespace
} // namespace tarn::test
