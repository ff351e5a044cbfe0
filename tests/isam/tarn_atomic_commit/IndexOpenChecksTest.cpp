// Index files that pass the header's layout checks yet cannot serve the
// table: option bytes out of range, another table's index file, counts that
// disagree with the data file, and a leaf whose link to its neighbour was
// lost. Each is made from a sound table; opening refuses the first three
// (the files left as they were), and a walk that meets the lost link raises
// an error instead of ending early with fewer rows.
#include "isam/tarn_atomic_commit/AtomicCommitSupport.h"

#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataFileHeader.h"
#include "isam/engine/IndexHeader.h"
#include "isam/sql/QueryStatement.h"

#include <cstddef>
#include <filesystem>
#include <fstream>

namespace tarn::test {
namespace {

void PatchFile(const std::string& path, std::streamoff offset, const void* bytes, size_t count)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

std::streamoff DescriptorOffset(int slot)
{
    return static_cast<std::streamoff>(offsetof(TIndexHeader, Descriptors) + slot * sizeof(TIndexDescriptor));
}

// A keyed table with a secondary index on NAME and no memo, rows 1..count.
void MakeTable(TDatabase& db, const std::string& name, int32_t count)
{
    TTableDefinition definition =
        MakeDefinition({{"ID", TEngineDataType::edtInteger}, {"NAME", TEngineDataType::edtString, 20}}, {1});
    AddIndex(definition, "BYNAME", {2});
    db.Create(name, definition);
    auto cursor = db.Open(name);
    for (int32_t id = 1; id <= count; ++id) {
        std::vector<uint8_t> row = Row(*cursor, id, "N" + std::to_string(100000 + id));
        cursor->AppendRecord(row.data());
    }
}

// Ids in the order of the cursor's current index, forwards or backwards.
std::vector<int32_t> WalkIds(TDataCursor& cursor, int direction)
{
    std::vector<int32_t> ids;
    std::vector<uint8_t> buffer(cursor.GetRecordSize());
    if (direction > 0)
        cursor.SetToBegin();
    else
        cursor.SetToEnd();
    while ((direction > 0 ? cursor.GetNextRecord(buffer.data()) : cursor.GetPriorRecord(buffer.data())) == 0) {
        bool isNull = false;
        int32_t id = 0;
        cursor.GetFieldValue(1, buffer.data(), isNull, &id);
        ids.push_back(id);
    }
    return ids;
}

class TarnAtomicCommitIndexOpenChecks : public ::testing::Test {
protected:
    std::vector<std::vector<uint8_t>> Files(const std::string& name = "T") const
    {
        std::vector<std::vector<uint8_t>> files;
        for (const char* extension : {".DAT", ".IDX"})
            files.push_back(FileBytes(Folder.File(name + extension)));
        return files;
    }

    // The open's engine error (0 when it opened) and its message.
    std::pair<int, std::string> OpenError(const std::string& name = "T")
    {
        try {
            TDatabase db(Folder.Path());
            auto cursor = db.Open(name);
            WalkIds(*cursor, 1);
        } catch (const ETarnEngineError& error) {
            return {error.ErrorCode, error.what()};
        }
        return {0, {}};
    }

    TTablesFolder Folder;
};

TEST_F(TarnAtomicCommitIndexOpenChecks, OptionBytesOutOfRangeAreRefusedAtOpenWithTheFilesUntouched)
{
    {
        TDatabase db(Folder.Path());
        MakeTable(db, "T", 20);
    }
    std::filesystem::copy_file(Folder.File("T.IDX"), Folder.File("SOUND.IDX"));
    struct TCase {
        const char* What;
        int Slot;
        size_t Offset;
        uint8_t Value;
    };
    const TCase cases[] = {
        {"primary Descending 2", 0, offsetof(TIndexDescriptor, Descending), 2},
        {"secondary Descending 16", 1, offsetof(TIndexDescriptor, Descending), 16},
        {"secondary CaseInsensitive 2", 1, offsetof(TIndexDescriptor, CaseInsensitive), 2},
        {"secondary Unique 255", 1, offsetof(TIndexDescriptor, Unique), 255},
        {"secondary NoCounts 3", 1, offsetof(TIndexDescriptor, NoCounts), 3},
        {"first FieldDescending 2", 1, offsetof(TIndexDescriptor, FieldDescending), 2},
        {"last FieldDescending 16", 0, offsetof(TIndexDescriptor, FieldDescending) + 15, 16},
        {"text index Descending 2", TextIndexSlot, offsetof(TIndexDescriptor, Descending), 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::filesystem::copy_file(Folder.File("SOUND.IDX"), Folder.File("T.IDX"),
                                   std::filesystem::copy_options::overwrite_existing);
        PatchFile(Folder.File("T.IDX"), DescriptorOffset(c.Slot) + static_cast<std::streamoff>(c.Offset), &c.Value,
                  1);
        const auto before = Files();
        const auto [code, message] = OpenError();
        EXPECT_EQ(code, TARN_HEADERCORRUPT) << message;
        EXPECT_NE(message.find("'T'"), std::string::npos) << message;
        EXPECT_TRUE(Files() == before) << "the refused open changed the files";
    }
    // The sound file still opens: the check refuses only the damage.
    std::filesystem::copy_file(Folder.File("SOUND.IDX"), Folder.File("T.IDX"),
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(OpenError().first, 0);
}

TEST_F(TarnAtomicCommitIndexOpenChecks, AnIndexFileWhoseCountsDisagreeWithTheDataFileIsRefusedAtOpen)
{
    {
        TDatabase db(Folder.Path());
        // T: 100 records, 10 of them deleted; two tables of the same layout
        // with more and with fewer records.
        MakeTable(db, "T", 100);
        auto cursor = db.Open("T");
        for (int32_t id = 10; id <= 100; id += 10) {
            std::vector<uint8_t> row = Row(*cursor, id, "");
            std::vector<uint8_t> key(KeyBufferSize + 8);
            cursor->BuildKey(row.data(), 0, key.data());
            ASSERT_TRUE(cursor->FindKey(key.data()));
            cursor->DeleteRecord();
        }
        cursor.reset();
        MakeTable(db, "MORE", 200);
        MakeTable(db, "FEWER", 50);
    }
    std::filesystem::copy_file(Folder.File("T.IDX"), Folder.File("SOUND.IDX"));
    // Sound: 90 active records of 100.
    EXPECT_EQ(OpenError().first, 0);

    struct TCase {
        const char* What;
        std::string IndexFrom;
        int32_t RecordCount; // patched into the header when not 0
    };
    const TCase cases[] = {
        {"another table's index, 200 records against 100", "MORE.IDX", 0},
        {"another table's index, 50 records against 100", "FEWER.IDX", 0},
        {"RecordCount above the records the data file holds", "SOUND.IDX", 101},
        {"RecordCount below the entries the indexes hold", "SOUND.IDX", 80},
        {"RecordCount counting the deleted records", "SOUND.IDX", 100},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::filesystem::copy_file(Folder.File(c.IndexFrom), Folder.File("T.IDX"),
                                   std::filesystem::copy_options::overwrite_existing);
        if (c.RecordCount != 0)
            PatchFile(Folder.File("T.IDX"), offsetof(TIndexHeader, RecordCount), &c.RecordCount,
                      sizeof c.RecordCount);
        const auto before = Files();
        const auto [code, message] = OpenError();
        EXPECT_EQ(code, TARN_HEADERCORRUPT) << message;
        EXPECT_NE(message.find("'T'"), std::string::npos) << message;
        EXPECT_TRUE(Files() == before) << "the refused open changed the files";
    }
}

// The pages of an index's leaf level (its keys 5 bytes long), left to
// right, read from the file: the root is an inner page over them (the table
// has several leaves).
std::vector<int32_t> LeavesOf(const std::string& indexFile, int slot = PrimaryIndexSlot)
{
    const std::vector<uint8_t> bytes = FileBytes(indexFile);
    int32_t root = 0;
    std::memcpy(&root, bytes.data() + DescriptorOffset(slot) + offsetof(TIndexDescriptor, RootPage), 4);
    const uint8_t* page = bytes.data() + static_cast<size_t>(root) * IndexPageSize;
    uint16_t entries = 0;
    std::memcpy(&entries, page + 1, 2);
    // Inner entries of a 5-byte key: key, child page, subtree count.
    std::vector<int32_t> leaves;
    for (uint16_t n = 0; page[0] == 0 && n < entries; ++n) {
        int32_t child = 0;
        std::memcpy(&child, page + 13 + n * (5 + 8) + 5, 4);
        leaves.push_back(child);
    }
    return leaves;
}

TEST_F(TarnAtomicCommitIndexOpenChecks, AWalkThatMeetsALostLeafLinkRaisesIndexCorruptInsteadOfEndingEarly)
{
    constexpr int32_t Rows = 2000;
    {
        TDatabase db(Folder.Path());
        MakeTable(db, "T", Rows);
    }
    const std::vector<int32_t> leaves = LeavesOf(Folder.File("T.IDX"));
    ASSERT_GE(leaves.size(), 3u);
    std::filesystem::copy_file(Folder.File("T.IDX"), Folder.File("SOUND.IDX"));
    {
        TDatabase db(Folder.Path());
        auto cursor = db.Open("T");
        ASSERT_EQ(WalkIds(*cursor, 1).size(), static_cast<size_t>(Rows));
        ASSERT_EQ(WalkIds(*cursor, -1).size(), static_cast<size_t>(Rows));
    }
    struct TCase {
        const char* What;
        int32_t Page;
        std::streamoff LinkOffset; // 3 PriorPage, 7 NextPage
        int Direction;
    };
    const TCase cases[] = {
        {"the first leaf's next link zeroed, walked forwards", leaves.front(), 7, 1},
        {"a middle leaf's next link zeroed, walked forwards", leaves[1], 7, 1},
        {"the last leaf's prior link zeroed, walked backwards", leaves.back(), 3, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::filesystem::copy_file(Folder.File("SOUND.IDX"), Folder.File("T.IDX"),
                                   std::filesystem::copy_options::overwrite_existing);
        const uint32_t zero = 0;
        PatchFile(Folder.File("T.IDX"), std::streamoff{c.Page} * IndexPageSize + c.LinkOffset, &zero, sizeof zero);
        const auto before = Files();
        int code = 0;
        std::string message;
        size_t walked = 0;
        try {
            TDatabase db(Folder.Path());
            auto cursor = db.Open("T");
            walked = WalkIds(*cursor, c.Direction).size();
        } catch (const ETarnEngineError& error) {
            code = error.ErrorCode;
            message = error.what();
        }
        EXPECT_EQ(code, TARN_INDEXCORRUPT) << "walked " << walked << " of " << Rows << " rows " << message;
        EXPECT_NE(message.find("'T'"), std::string::npos) << message;
        EXPECT_TRUE(Files() == before) << "the walk changed the files";
    }
}

// The deleted records are found by a scan of "Sys Deleted" from the first
// deleted entry on; a lost link in that scan would show deleted records as
// live to every reader in record order.
TEST_F(TarnAtomicCommitIndexOpenChecks, AScanOfTheDeletedRecordsThatMeetsALostLinkRaisesIndexCorrupt)
{
    constexpr int32_t Rows = 2000;
    {
        TDatabase db(Folder.Path());
        MakeTable(db, "T", Rows);
        auto cursor = db.Open("T");
        for (int32_t id = 2; id <= Rows; id += 2) {
            std::vector<uint8_t> row = Row(*cursor, id, "");
            std::vector<uint8_t> key(KeyBufferSize + 8);
            cursor->BuildKey(row.data(), 0, key.data());
            ASSERT_TRUE(cursor->FindKey(key.data()));
            cursor->DeleteRecord();
        }
    }
    // Live entries come first, then the deleted ones: the link from the
    // leaf where the deleted entries begin to the next one is lost.
    const std::vector<int32_t> leaves = LeavesOf(Folder.File("T.IDX"), DeletedIndexSlot);
    ASSERT_GE(leaves.size(), 4u);
    const uint32_t zero = 0;
    PatchFile(Folder.File("T.IDX"), std::streamoff{leaves[leaves.size() / 2]} * IndexPageSize + 7, &zero,
              sizeof zero);
    const auto before = Files();
    TDatabase db(Folder.Path());
    int64_t counted = -1;
    const int code = EngineErrorOf([&] {
        TLocalQueryStatement statement(db.Directory);
        statement.SetMaxRowCount(-1);
        statement.Prepare("SELECT COUNT(*) FROM T WHERE ID > 0");
        TDataCursor* result = statement.Execute();
        std::vector<uint8_t> buffer(std::max<size_t>(result->GetRecordSize(), result->RecordBufferSize));
        result->SetToBegin();
        if (result->GetNextRecord(buffer.data()) == 0) {
            bool isNull = false;
            uint8_t value[16] = {};
            result->GetFieldValue(1, buffer.data(), isNull, value);
            int32_t small = 0;
            std::memcpy(&small, value, 4);
            counted = small;
        }
    });
    EXPECT_EQ(code, TARN_INDEXCORRUPT) << "counted " << counted << " of " << Rows / 2 << " rows";
    EXPECT_TRUE(Files() == before) << "the read changed the files";
}

} // namespace
} // namespace tarn::test
