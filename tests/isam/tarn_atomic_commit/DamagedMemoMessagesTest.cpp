// A damaged memo chain, read through the cursor and by SQL: the engine error
// names the table the memo belongs to.
#include "isam/tarn_atomic_commit/AtomicCommitSupport.h"
#include "isam/tarn_sql_select/SqlSelectSupport.h"

#include "isam/base/ErrorCodes.h"
#include "isam/engine/Block.h"
#include "isam/engine/DataFileHeader.h"

#include <cstddef>
#include <fstream>
#include <functional>

namespace tarn::test {
namespace {

// Builds a sound table of four rows with long memos, damages the file bytes behind one memo, then
// reads the table back and checks the error code and the table name in the message. The fixture
// finds where row 3's memo starts, and each test turns that block number into file offsets to
// patch. The parameterized test damages the block chain in the blob file and reads it through a
// cursor and by SQL; the other test changes the block number stored in the data file and reads by
// SQL. Patches go in while no database object of the test is open, and each read opens the table
// afresh.
template <class T> void PatchValue(const std::string& path, int64_t offset, T value)
{
    // Opening for reading as well as writing keeps the other bytes; with out alone the file would
    // be truncated.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T> T ReadValue(const std::string& path, int64_t offset)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(offset);
    // Zeroed first, so a file that cannot be opened gives 0 rather than an indeterminate value.
    T value{};
    file.read(reinterpret_cast<char*>(&value), sizeof value);
    return value;
}

struct TChainDamage {
    // Doubles as the test name's suffix, so it must be unique and hold no spaces or punctuation.
    const char* Label;
    // Given the offsets of the value's first and second blocks in the blob file.
    std::function<void(const std::string& blb, int64_t first, int64_t second)> Apply;
    // Expected both from the cursor's exception and in the ERROR line the SQL command prints.
    uint16_t Code;
};

void PrintTo(const TChainDamage& damage, std::ostream* out) { *out << damage.Label; }

// The TEST_F on this fixture runs without a parameter, so SetUp must not call GetParam.
class TarnDamagedMemo : public ::testing::TestWithParam<TChainDamage> {
protected:
    void SetUp() override
    {
        TDatabase db(Folder.Path());
        db.Create("T", NotedTable());
        auto cursor = db.Open("T");
        for (int32_t id = 1; id <= 4; ++id)
            AppendRow(*cursor, id, {"N" + std::to_string(id), std::string(1500, static_cast<char>('a' + id))});
        ASSERT_TRUE(FindRow(*cursor, 3));
        std::vector<uint8_t> buffer(cursor->GetRecordSize());
        ASSERT_EQ(cursor->GetCurRecord(buffer.data(), false), 0);
        // The value starts one byte past the field's offset, after its flag byte; memcpy avoids an
        // unaligned read.
        std::memcpy(&FirstBlock, buffer.data() + cursor->Descriptors[2].ValueOffset + 1, 4);
        BlockSize = cursor->Table->BlobFile().GetDataSize() + BlockHeaderSize;
    }

    // Blocks are numbered from the start of the file, header included in their size: block 3
    // begins at 3 * BlockSize. Widening first keeps the product out of 32-bit arithmetic.
    int64_t BlockAt(int32_t number) const { return int64_t{number} * BlockSize; }

    TTablesFolder Folder;
    int32_t FirstBlock = 0;
    int32_t BlockSize = 0;
};

TEST_P(TarnDamagedMemo, TheErrorNamesTheTable)
{
    const std::string blb = Folder.File("T.BLB");
    const int64_t first = BlockAt(FirstBlock);
    const auto next = ReadValue<uint32_t>(blb, first + 4);
    // With no second block, the damage aimed at it would land on block 0.
    ASSERT_NE(next, 0u);
    GetParam().Apply(blb, first, BlockAt(static_cast<int32_t>(next)));
    std::string message;
    int code = 0;
    try {
        TDatabase db(Folder.Path());
        auto cursor = db.Open("T");
        ReadNotedRows(*cursor);
    } catch (const ETarnEngineError& error) {
        code = error.ErrorCode;
        message = error.what();
    }
    // The code stays 0 when nothing was thrown, so a read that succeeds fails here too.
    EXPECT_EQ(code, GetParam().Code) << message;
    EXPECT_NE(message.find("table 'T'"), std::string::npos) << message;
    TTablesFolder scratch;
    // The memos hold only the letters b to e, so the search for z matches nowhere and cannot stop
    // early at a hit.
    for (const char* sql : {"SELECT ID, NOTE FROM T", "SELECT ID, NAME, NOTE FROM T ORDER BY NAME DESC",
                            "SELECT COUNT(*) FROM T WHERE NOTE LIKE '%z%'"}) {
        const std::string script = scratch.File("read.sql");
        sqlselect::WriteText(script, sql);
        const TCommandResult run =
            RunCommand(Quoted(TarnCtlPath()) + " sql " + Quoted(Folder.Path()) + " " + Quoted(script) + " </dev/null");
        // The tab after the code keeps it from matching the start of a longer number.
        EXPECT_NE(run.Output.find("ERROR\t" + std::to_string(GetParam().Code) + "\t"), std::string::npos)
            << sql << "\n" << run.Output;
        EXPECT_NE(run.Output.find("table 'T'"), std::string::npos) << sql << "\n" << run.Output;
    }
}

// A record whose memo field names no block of the file but a negative one,
// which only an open value of a cursor may be: reading it is refused with the
// engine's blob offset error, which names the table, whichever statement reads.
TEST_F(TarnDamagedMemo, ARecordNamingANegativeBlockIsRefusedNamingTheTable)
{
    int64_t at = 0;
    {
        TDatabase db(Folder.Path());
        auto cursor = db.Open("T");
        ASSERT_TRUE(FindRow(*cursor, 3));
        std::vector<uint8_t> buffer(cursor->GetRecordSize());
        ASSERT_EQ(cursor->GetCurRecord(buffer.data(), false), 0);
        const int64_t records =
            DataHeaderSize + int64_t{FieldDescriptorSize} * cursor->Table->DataFile().GetFieldCount();
        // Record numbers start at 1: record 3 lies two record sizes past the first.
        at = records + int64_t{cursor->GetRecordSize()} * (TDataCursor::GetBufferRecordNumber(buffer.data()) - 1) +
             cursor->Descriptors[2].ValueOffset + 1;
    }
    const std::string dat = Folder.File("T.DAT");
    // Proves the computed offset hits the memo's block number before it is overwritten.
    ASSERT_EQ(ReadValue<int32_t>(dat, at), FirstBlock);
    PatchValue<int32_t>(dat, at, -7);
    TTablesFolder scratch;
    for (const char* sql :
         {"SELECT ID, NOTE FROM T", "SELECT ID, NAME, NOTE FROM T ORDER BY NAME DESC", "SELECT UPPER(NOTE) FROM T"}) {
        const std::string script = scratch.File("read.sql");
        sqlselect::WriteText(script, sql);
        const TCommandResult run =
            RunCommand(Quoted(TarnCtlPath()) + " sql " + Quoted(Folder.Path()) + " " + Quoted(script) + " </dev/null");
        EXPECT_NE(run.Output.find("ERROR\t" + std::to_string(TARN_INVALIDBLOBOFFSET) + "\t"), std::string::npos)
            << sql << "\n" << run.Output;
        EXPECT_NE(run.Output.find("into the table 'T' specified"), std::string::npos) << sql << "\n" << run.Output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chains, TarnDamagedMemo,
    ::testing::Values(
        TChainDamage{"SecondBlockOfAnotherValue",
                     [](const std::string& blb, int64_t, int64_t second) {
                         // Adding to the stored number makes it differ whatever it was.
                         PatchValue<int32_t>(blb, second + 10, ReadValue<int32_t>(blb, second + 10) + 1000);
                     },
                     TARN_KEYORRECDELETED},
        TChainDamage{"NextBlockPastTheFile",
                     [](const std::string& blb, int64_t first, int64_t) {
                         PatchValue<uint32_t>(blb, first + 4, 1000000);
                     },
                     TARN_MEMOCORRUPT},
        TChainDamage{"ChainShorterThanItsLength",
                     [](const std::string& blb, int64_t first, int64_t second) {
                         // The chain now ends at its second block, while the length claims 5000
                         // bytes instead of the 1500 written.
                         PatchValue<uint32_t>(blb, second + 4, 0);
                         PatchValue<int32_t>(blb, first + 14, 5000);
                     },
                     TARN_ENDOFBLOB}),
    [](const ::testing::TestParamInfo<TChainDamage>& info) { return std::string(info.param.Label); });

} // namespace
} // namespace tarn::test
