// Blob fields through the cursor: open handles and their counts, reads past
// the end, growing and cutting, the open-blob limit and wrong handles, and
// values written with their records (a 1 MiB memo among them), changed,
// copied and freed with a deleted record, the inspector agreeing throughout.
#include "isam/tarn_records/RecordsTestSupport.h"

#include "isam/base/ErrorCodes.h"

#include <random>

namespace tarn::test {
namespace {

// Drives the memo field of a small table through the cursor's blob calls. A row buffer carries the
// state: its memo field holds a positive reference for a stored value and a negative handle while
// that value is open, so later calls must get the same buffer. The usual path is to open the blob,
// write or cut it, and then append or modify the record with the blob still open, which stores the
// value. AppendMemo and ReadMemo wrap that path and its reverse for the tests. Field numbers count
// from 1, so the memo is field 2, but Descriptors count from 0.
TTableDefinition MemoTable()
{
    return MakeDefinition({{"ID", TEngineDataType::edtInteger},
                           {"MEMO", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo},
                           {"NAME", TEngineDataType::edtString, 10}},
                          {1});
}

class TarnRecordsBlobs : public ::testing::Test {
protected:
    std::vector<uint8_t> NewRow(TDataCursor& cursor, int32_t id)
    {
        std::vector<uint8_t> row(cursor.RecordBufferSize);
        cursor.InitNewRecord(row.data());
        cursor.SetFieldValue(1, row.data(), false, false, &id);
        return row;
    }
    static int32_t Reference(TDataCursor& cursor, const std::vector<uint8_t>& row)
    {
        bool isNull = true;
        int32_t reference = 0;
        cursor.GetFieldValue(2, row.data(), isNull, &reference);
        return reference;
    }
    static bool IsNull(TDataCursor& cursor, const std::vector<uint8_t>& row)
    {
        bool isNull = true;
        cursor.GetFieldValue(2, row.data(), isNull, nullptr);
        return isNull;
    }
    // Writes the text as the memo of a new record and appends it.
    void AppendMemo(TDataCursor& cursor, int32_t id, const std::string& text)
    {
        std::vector<uint8_t> row = NewRow(cursor, id);
        // Starts at -1 so that the 0 below must have come from OpenBlob.
        int32_t size = -1;
        ASSERT_EQ(cursor.OpenBlob(2, row.data(), size, true, false, 2), 0);
        ASSERT_EQ(size, 0);
        ASSERT_EQ(cursor.PutBlob(2, row.data(), 0, static_cast<int32_t>(text.size()), text.data(), false), 0);
        // The blob is still open here; the append stores its value with the record. An empty text
        // leaves the memo null, as the third record of the last test shows.
        cursor.AppendRecord(row.data());
    }
    std::string ReadMemo(TDataCursor& cursor)
    {
        // A buffer of its own keeps the handle out of the caller's row, and freeing the blob at
        // the end leaves no open handle behind to count against the limit.
        std::vector<uint8_t> row(cursor.RecordBufferSize);
        EXPECT_EQ(cursor.GetCurRecord(row.data()), 0);
        if (IsNull(cursor, row))
            return "<null>";
        int32_t size = 0, count = 0;
        EXPECT_EQ(cursor.OpenBlob(2, row.data(), size, false, false, 1), 0);
        std::string text(static_cast<size_t>(size), '\0');
        EXPECT_EQ(cursor.GetBlob(2, row.data(), 0, text.data(), size, count, false), 0);
        EXPECT_EQ(cursor.FreeBlob(2, row.data(), false), 0);
        return text;
    }

    // Folder comes first because Db is built from its path, and members are destroyed in reverse,
    // Db before the folder.
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
};

TEST_F(TarnRecordsBlobs, HandlesCountTheirOpenersAndRefuseWhatIsNotTheirs)
{
    Db.Create("MEMOS", MemoTable());
    auto cursor = Db.Open("MEMOS");
    AppendMemo(*cursor, 1, "stored text");
    std::vector<uint8_t> row(cursor->RecordBufferSize);
    ASSERT_EQ(cursor->GetCurRecord(row.data()), 0);
    const int32_t stored = Reference(*cursor, row);
    EXPECT_GT(stored, 0);
    int32_t size = 0, count = 0;
    // Opened twice, freed once: still open; the second free gives the
    // stored reference back.
    ASSERT_EQ(cursor->OpenBlob(2, row.data(), size, false, false, 1), 0);
    EXPECT_EQ(size, 11);
    EXPECT_LT(Reference(*cursor, row), 0);
    ASSERT_EQ(cursor->OpenBlob(2, row.data(), size, false, false, 1), 0);
    EXPECT_EQ(cursor->FreeBlob(2, row.data(), false), 0);
    EXPECT_LT(Reference(*cursor, row), 0);
    char text[32] = {};
    // A read past the end delivers the bytes up to it.
    EXPECT_EQ(cursor->GetBlob(2, row.data(), 0, text, 32, count, false), TARN_ENDOFBLOB);
    EXPECT_EQ(count, 11);
    EXPECT_STREQ(text, "stored text");
    // Offset 7 plus 4 ends exactly at 11, the size, so this is a full read and not an end of blob.
    EXPECT_EQ(cursor->GetBlob(2, row.data(), 7, text, 4, count, false), 0);
    EXPECT_EQ(std::string(text, 4), "text");
    EXPECT_EQ(cursor->GetBlob(2, row.data(), 20, text, 4, count, false), TARN_ENDOFBLOB);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cursor->FreeBlob(2, row.data(), false), 0);
    EXPECT_EQ(Reference(*cursor, row), stored);

    struct TCase {
        const char* Label;
        std::function<int16_t()> Call;
        int16_t Code;
    };
    // Copied while the row's blob is closed, then given a made-up negative handle. The value
    // starts one byte after ValueOffset; the byte at ValueOffset itself is set to 1 so that the
    // field does not read as null.
    std::vector<uint8_t> foreign = row;
    const int32_t otherHandle = -12345;
    std::memcpy(foreign.data() + cursor->Descriptors[1].ValueOffset + 1, &otherHandle, 4);
    foreign[cursor->Descriptors[1].ValueOffset] = 1;
    // The calls run in the loop below, on row as it stands then: both openings have been freed, so
    // its memo counts as not open.
    const TCase cases[] = {
        {"open a field that is no blob", [&] { return cursor->OpenBlob(3, row.data(), size, false, false, 1); },
         TARN_NOTABLOB},
        {"read a blob that is not open", [&] { return cursor->GetBlob(2, row.data(), 0, text, 1, count, false); },
         TARN_INVALIDBLOBHANDLE},
        {"free a blob that is not open", [&] { return cursor->FreeBlob(2, row.data(), false); },
         TARN_INVALIDBLOBHANDLE},
        {"size of a field that is no blob", [&] { return cursor->GetBlobSize(1, row.data(), false, size); },
         TARN_NOTABLOB},
        {"open another cursor's handle", [&] { return cursor->OpenBlob(2, foreign.data(), size, false, false, 1); },
         TARN_INVALIDBLOBOFFSET},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        EXPECT_EQ(c.Call(), c.Code);
    }
}

TEST_F(TarnRecordsBlobs, GrowingCuttingAndTheOpenLimit)
{
    Db.Create("MEMOS", MemoTable());
    auto cursor = Db.Open("MEMOS");
    std::vector<uint8_t> row = NewRow(*cursor, 1);
    int32_t size = 0;
    ASSERT_EQ(cursor->OpenBlob(2, row.data(), size, false, false, 2), 0);
    EXPECT_TRUE(IsNull(*cursor, row));
    // Writing past the end grows the value, the gap zero.
    ASSERT_EQ(cursor->PutBlob(2, row.data(), 4, 3, "xyz", false), 0);
    ASSERT_EQ(cursor->GetBlobSize(2, row.data(), false, size), 0);
    EXPECT_EQ(size, 7);
    EXPECT_FALSE(IsNull(*cursor, row));
    char bytes[7];
    int32_t count = 0;
    ASSERT_EQ(cursor->GetBlob(2, row.data(), 0, bytes, 7, count, false), 0);
    // The length is given because the literal's leading zeros would end it at once: four gap
    // bytes, then xyz, 7 in all.
    EXPECT_EQ(std::string(bytes, 7), std::string("\0\0\0\0xyz", 7));
    // Two zero bytes remain, which is a value; only the cut to 0 further down makes the field
    // null.
    ASSERT_EQ(cursor->TruncateBlob(2, row.data(), false, 2), 0);
    ASSERT_EQ(cursor->GetBlobSize(2, row.data(), false, size), 0);
    EXPECT_EQ(size, 2);
    EXPECT_FALSE(IsNull(*cursor, row));
    ASSERT_EQ(cursor->TruncateBlob(2, row.data(), false, 0), 0);
    EXPECT_TRUE(IsNull(*cursor, row));
    EXPECT_EQ(cursor->FreeBlob(2, row.data(), false), 0);
    EXPECT_EQ(Reference(*cursor, row), 0);

    // 128 open blobs at once, and not one more.
    std::vector<std::vector<uint8_t>> rows;
    // The buffers are kept, since each holds the handle needed to free its blob. The blob opened
    // above was freed, so the count starts at none.
    for (int i = 0; i < 128; ++i) {
        rows.push_back(NewRow(*cursor, i));
        ASSERT_EQ(cursor->OpenBlob(2, rows.back().data(), size, false, false, 2), 0) << i;
    }
    std::vector<uint8_t> extra = NewRow(*cursor, 200);
    EXPECT_EQ(cursor->OpenBlob(2, extra.data(), size, false, false, 2), TARN_OPENBLOBLIMIT);
    EXPECT_EQ(cursor->FreeBlob(2, rows[5].data(), false), 0);
    EXPECT_EQ(cursor->OpenBlob(2, extra.data(), size, false, false, 2), 0);
    cursor->FreeAllBlobs(true);
    // The buffer still carries its old handle, which must no longer be accepted.
    EXPECT_EQ(cursor->GetBlobSize(2, extra.data(), false, size), TARN_INVALIDBLOBHANDLE);
}

// Writes anywhere in an open value, and cuts, against a plain text: bytes
// a write skips over are zero, also where a cut value held other bytes.
TEST_F(TarnRecordsBlobs, WritesAndCutsFollowAPlainText)
{
    Db.Create("MEMOS", MemoTable());
    auto cursor = Db.Open("MEMOS");
    std::vector<uint8_t> row = NewRow(*cursor, 1);
    int32_t size = 0;
    ASSERT_EQ(cursor->OpenBlob(2, row.data(), size, false, false, 2), 0);
    // The steps build on one another. After the cut to abX, Q at 6 gives 7 bytes with zeros at 3
    // to 5, and the empty write at 10 grows the value to 10 although it brings no bytes. Later
    // 3000 m's are cut to one, and w at 2000 must leave zeros at 1 to 1999, not the old m's.
    struct TStep {
        int32_t Offset; // a write's offset, or -1 for a cut to Text's length
        std::string Text;
    } steps[] = {
        {0, "abcdef"}, {2, "XY"},   {5, "123"},     {8, "end"},     {-1, "abc"}, {6, "Q"},
        {10, ""},      {-1, "ab"},  {2, "joined"},  {-1, ""},       {3, "x"},    {0, std::string(3000, 'm')},
        {-1, "m"},     {2000, "w"}, {0, "start"},
    };
    std::string model;
    for (const TStep& step : steps) {
        SCOPED_TRACE(std::to_string(step.Offset) + " " + step.Text.substr(0, 10));
        if (step.Offset < 0) {
            ASSERT_EQ(cursor->TruncateBlob(2, row.data(), false, static_cast<int32_t>(step.Text.size())), 0);
            model.resize(step.Text.size());
        } else {
            ASSERT_EQ(cursor->PutBlob(2, row.data(), step.Offset, static_cast<int32_t>(step.Text.size()),
                                      step.Text.data(), false),
                      0);
            const size_t end = static_cast<size_t>(step.Offset) + step.Text.size();
            // Grown first, as replace throws when the offset lies past the end of the string.
            if (model.size() < end)
                model.resize(end, '\0');
            model.replace(static_cast<size_t>(step.Offset), step.Text.size(), step.Text);
        }
        ASSERT_EQ(cursor->GetBlobSize(2, row.data(), false, size), 0);
        ASSERT_EQ(size, static_cast<int32_t>(model.size()));
        // Filled with question marks, so bytes that GetBlob did not deliver show up as a
        // difference.
        std::string bytes(model.size(), '?');
        int32_t count = 0;
        if (size > 0) {
            ASSERT_EQ(cursor->GetBlob(2, row.data(), 0, bytes.data(), size, count, false), 0);
        }
        EXPECT_EQ(bytes, model);
    }
    // Stored and read back, the value must still be what the open blob held: start, 1995 zeros and
    // w, 2001 bytes.
    cursor->AppendRecord(row.data());
    EXPECT_EQ(ReadMemo(*cursor), model);
}

TEST_F(TarnRecordsBlobs, ValuesAreWrittenChangedCopiedAndFreedWithTheirRecords)
{
    Db.Create("MEMOS", MemoTable());
    std::string large(1 << 20, '\0');
    std::mt19937 random(3);
    for (char& c : large)
        c = static_cast<char>('a' + random() % 26);
    {
        auto cursor = Db.Open("MEMOS");
        AppendMemo(*cursor, 1, "short");
        AppendMemo(*cursor, 2, large);
        AppendMemo(*cursor, 3, "");
    }
    TCommandResult inspected = InspectTable(Folder, "MEMOS");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);
    auto cursor = Db.Open("MEMOS");
    const std::string expected[] = {"short", large, "<null>"};
    cursor->SetToBegin();
    for (const std::string& text : expected) {
        ASSERT_EQ(cursor->GetNextRecord(), 0);
        EXPECT_TRUE(ReadMemo(*cursor) == text);
    }
    // Kept for the end of the test, where the count must not have grown.
    const int32_t blocks = cursor->GetBlobBlockCount();
    EXPECT_GT(blocks, 1000);

    // A change of the large value: cut to a few bytes, then grown again.
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(), 0);
    // SetToBegin stands before the first record, so the second step reaches record 2, the large
    // one.
    ASSERT_EQ(cursor->GetNextRecord(), 0);
    std::vector<uint8_t> row(cursor->RecordBufferSize);
    ASSERT_EQ(cursor->GetCurRecord(row.data()), 0);
    int32_t size = 0;
    ASSERT_EQ(cursor->OpenBlob(2, row.data(), size, true, false, 2), 0);
    ASSERT_EQ(size, 1 << 20);
    ASSERT_EQ(cursor->TruncateBlob(2, row.data(), false, 5), 0);
    ASSERT_EQ(cursor->PutBlob(2, row.data(), 5, 4, "-end", false), 0);
    cursor->ModifyRecord(row.data());
    EXPECT_EQ(ReadMemo(*cursor), large.substr(0, 5) + "-end");

    // A copy gets its own value; the original keeps its own.
    std::vector<uint8_t> copy(cursor->RecordBufferSize);
    ASSERT_EQ(cursor->CloneCurRecord(copy.data()), 0);
    const int32_t id = 9;
    cursor->SetFieldValue(1, copy.data(), false, false, &id);
    cursor->AppendRecord(copy.data());
    EXPECT_EQ(ReadMemo(*cursor), large.substr(0, 5) + "-end");
    // The append left the cursor on record 9, so one step back is record 3, whose memo is null.
    ASSERT_EQ(cursor->GetPriorRecord(), 0);
    EXPECT_EQ(ReadMemo(*cursor), "<null>");
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(), 0);
    ASSERT_EQ(cursor->GetNextRecord(), 0);
    std::vector<uint8_t> original(cursor->RecordBufferSize);
    ASSERT_EQ(cursor->GetCurRecord(original.data()), 0);
    EXPECT_EQ(ReadMemo(*cursor), large.substr(0, 5) + "-end");
    EXPECT_NE(Reference(*cursor, copy), Reference(*cursor, original));

    // Deleting the records gives their blocks back: new values reuse them.
    cursor->DeleteRecord();
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(), 0);
    cursor->DeleteRecord();
    AppendMemo(*cursor, 20, large.substr(0, 100000));
    // The 100000 bytes fit in the room the 1 MiB value gave up, so the block count must equal the
    // one taken before the changes.
    EXPECT_EQ(cursor->GetBlobBlockCount(), blocks);
    EXPECT_EQ(ReadMemo(*cursor), large.substr(0, 100000));
    cursor.reset();
    inspected = InspectTable(Folder, "MEMOS");
    EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output.substr(0, 2000);
}

} // namespace
} // namespace tarn::test
