// Two edges of a record change: a memo set to null through the cursor gives
// its blocks back to the blob file as an UPDATE to NULL does, and an append
// after the largest auto-increment value is refused instead of wrapping into
// negative ids.
#include "isam/tarn_atomic_commit/AtomicCommitSupport.h"

#include "isam/base/ErrorCodes.h"
#include "isam/engine/BlobFile.h"
#include "isam/tarn_sql_select/SqlSelectSupport.h"

#include <climits>

namespace tarn::test {
namespace {

class TarnNullMemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        TDatabase db(Folder.Path());
        db.Create("T", NotedTable());
        auto cursor = db.Open("T");
        for (int32_t id = 1; id <= 6; ++id)
            AppendRow(*cursor, id, RowOf(id, 0));
    }

    // Blocks on the blob file's free list.
    static int32_t FreeBlocks(TDataCursor& cursor)
    {
        TBlobFile& blobs = cursor.Table->BlobFile();
        int32_t count = 0;
        for (int32_t block = blobs.GetHeader().FreeBlockHead; block != 0 && count <= blobs.GetBlockCount(); ++count) {
            TBlock* held = nullptr;
            if (!blobs.GetBlock(&cursor, block, false, 1, held) || !held)
                return -1;
            block = static_cast<int32_t>(held->GetNextBlock());
            blobs.ReleaseBlock(held);
        }
        return count;
    }

    TTablesFolder Folder;
};

// The memo's field cleared in the record buffer, as a caller that sets
// a column to null does, and the record written.
void ClearNote(TDataCursor& cursor, int32_t id)
{
    ASSERT_TRUE(FindRow(cursor, id));
    std::vector<uint8_t> buffer(cursor.GetRecordSize());
    ASSERT_EQ(cursor.GetCurRecord(buffer.data(), false), 0);
    cursor.SetTableFieldValue(3, buffer.data(), true, nullptr);
    cursor.ModifyRecord(buffer.data());
}

TEST_F(TarnNullMemo, AMemoSetToNullThroughTheCursorFreesItsBlocks)
{
    const int64_t blobBytes = static_cast<int64_t>(FileBytes(Folder.File("T.BLB")).size());
    int32_t freedBefore = 0, freedAfter = 0;
    {
        TDatabase db(Folder.Path());
        auto cursor = db.Open("T");
        freedBefore = FreeBlocks(*cursor);
        ClearNote(*cursor, 2);
        ClearNote(*cursor, 5);
        freedAfter = FreeBlocks(*cursor);
        const TNotedRows rows = ReadNotedRows(*cursor);
        ASSERT_EQ(rows.size(), 6u);
        for (const auto& [id, row] : rows)
            EXPECT_EQ(row.Note, id == 2 || id == 5 ? std::string() : NoteOf(id, 0)) << id;
    }
    // A 512-byte block holds 494 bytes of a memo.
    const auto blocksOf = [](int32_t id) { return static_cast<int32_t>((NoteOf(id, 0).size() + 493) / 494); };
    EXPECT_EQ(freedAfter - freedBefore, blocksOf(2) + blocksOf(5));
    const TCommandResult inspected = InspectTable(Folder, "T");
    EXPECT_EQ(inspected.ExitCode, 0) << InspectorFaults(inspected.Output);
    // The freed blocks take the next memos: the file does not grow.
    {
        TDatabase db(Folder.Path());
        auto cursor = db.Open("T");
        AppendRow(*cursor, 7, {"N7", NoteOf(2, 0)});
    }
    EXPECT_EQ(static_cast<int64_t>(FileBytes(Folder.File("T.BLB")).size()), blobBytes);
    const TCommandResult again = InspectTable(Folder, "T");
    EXPECT_EQ(again.ExitCode, 0) << InspectorFaults(again.Output);
}

TEST_F(TarnNullMemo, ANullMemoLeftNullAndAnOpenMemoKeepTheirBlocks)
{
    TDatabase db(Folder.Path());
    auto cursor = db.Open("T");
    ClearNote(*cursor, 3);
    const int32_t freed = FreeBlocks(*cursor);
    // A record whose memo was null already, changed again.
    ClearNote(*cursor, 3);
    // A memo rewritten through its open value reuses its own chain.
    ChangeRow(*cursor, 4, {"N4v1", NoteOf(4, 0)});
    EXPECT_EQ(FreeBlocks(*cursor), freed);
    const TNotedRows rows = ReadNotedRows(*cursor);
    EXPECT_EQ(rows.at(3).Note, "");
    EXPECT_EQ(rows.at(4), (TNotedRow{"N4v1", NoteOf(4, 0)}));
    cursor.reset();
    const TCommandResult inspected = InspectTable(Folder, "T");
    EXPECT_EQ(inspected.ExitCode, 0) << InspectorFaults(inspected.Output);
}

TTableDefinition CountedTable()
{
    return MakeDefinition({{"ID", TEngineDataType::edtInteger, 0, TEngineSubType::estAutoInc},
                           {"NAME", TEngineDataType::edtString, 20}},
                          {1});
}

void AppendName(TDataCursor& cursor, const std::string& name)
{
    std::vector<uint8_t> buffer(cursor.RecordBufferSize);
    cursor.InitNewRecord(buffer.data());
    cursor.SetTableFieldValue(2, buffer.data(), false, name.c_str());
    cursor.AppendRecord(buffer.data());
}

std::vector<int32_t> Ids(TDataCursor& cursor)
{
    std::vector<int32_t> ids;
    cursor.SetToBegin();
    std::vector<uint8_t> buffer(cursor.RecordBufferSize);
    while (cursor.GetNextRecord(buffer.data()) == 0) {
        bool isNull = false;
        int32_t id = 0;
        cursor.GetTableFieldValue(1, buffer.data(), isNull, &id);
        ids.push_back(id);
    }
    return ids;
}

TEST(TarnAutoIncLimit, AnAppendAfterTheLargestValueIsRefusedAndChangesNothing)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("C", CountedTable());
    auto cursor = db.Open("C");
    cursor->SetLastAutoIncValue(INT32_MAX - 2);
    AppendName(*cursor, "a");
    AppendName(*cursor, "b");
    ASSERT_EQ(cursor->GetLastAutoIncValue(), INT32_MAX);
    std::string message;
    try {
        AppendName(*cursor, "c");
        ADD_FAILURE() << "the append past the largest value was taken";
    } catch (const ETarnEngineError& error) {
        EXPECT_EQ(error.ErrorCode, TARN_FLDLIMIT);
        message = error.what();
    }
    EXPECT_NE(message.find("auto-increment field value"), std::string::npos) << message;
    EXPECT_NE(message.find("'C'"), std::string::npos) << message;
    EXPECT_EQ(cursor->GetLastAutoIncValue(), INT32_MAX);
    EXPECT_EQ(cursor->GetRecordCount(), 2);
    EXPECT_EQ(Ids(*cursor), (std::vector<int32_t>{INT32_MAX - 1, INT32_MAX}));
    cursor.reset();
    const TCommandResult inspected = InspectTable(folder, "C");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output;
}

TEST(TarnAutoIncLimit, AnSqlInsertAfterTheLargestValueFailsWithTheSameError)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("C", CountedTable());
    {
        auto cursor = db.Open("C");
        // The append writes the header with the largest value in it.
        cursor->SetLastAutoIncValue(INT32_MAX - 1);
        AppendName(*cursor, "a");
    }
    TTablesFolder scratch;
    const std::string script = scratch.File("insert.sql");
    sqlselect::WriteText(script, "INSERT INTO C (NAME) VALUES ('z')");
    const TCommandResult run =
        RunCommand(Quoted(TarnCtlPath()) + " sql " + Quoted(folder.Path()) + " " + Quoted(script) + " </dev/null");
    EXPECT_NE(run.Output.find("ERROR\t9492\t"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("Maximum or minimum limits on number of fields, auto-increment field "
                              "value, or field size exceeded in the table 'C'"),
              std::string::npos)
        << run.Output;
    auto cursor = db.Open("C");
    EXPECT_EQ(Ids(*cursor), std::vector<int32_t>{INT32_MAX});
}

} // namespace
} // namespace tarn::test
