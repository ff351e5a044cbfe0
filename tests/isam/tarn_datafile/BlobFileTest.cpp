// The blob file and the open-blob buffer: chain layout, rewriting over a
// chain and the free list, read-ahead, ids that reveal a replaced value, and
// damaged files that must end in engine errors.
#include "DataFileTestSupport.h"

#include "isam/base/EngineErrors.h"
#include "isam/engine/BlobBuffer.h"
#include "isam/engine/BlobFile.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <numeric>

namespace tarn::test {
namespace {

// Byte i is seed + 7 * i modulo 256, so the content repeats every 256 bytes. A block holds 494
// bytes, which is no multiple of 256: the second block of a value starts 130 higher than the
// first, so blocks read twice, skipped or swapped show up in a comparison.
std::vector<uint8_t> Pattern(int32_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// A table with one memo field: its data file, whose records hold the blob
// references, and its blob file.
class TarnDatafileBlobFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        fields = MakeFields({{"ID", TEngineDataType::edtInteger}, {"NOTES", TEngineDataType::edtBlob, 0,
                                                                    TEngineSubType::estMemo}});
        // The data file comes first because the blob file takes its block size from it.
        data = std::make_unique<TDataFile>(&table);
        CreateTable(*data, DataName(), fields);
        blobs = std::make_unique<TBlobFile>(&table);
        blobs->FileName = BlobName();
        blobs->SetBlockSize(data->GetBlobBlockSize());
        blobs->CreateNew();
        blobs->WriteHeader(true);
    }

    std::string DataName() const { return dir.File("MEMO.DAT"); }
    std::string BlobName() const { return dir.File("MEMO.BLB"); }

    // Saves a value as a new record's memo; returns the buffer's state.
    TBlobReference StoreValue(const std::vector<uint8_t>& value)
    {
        // No value is loaded here: FirstBlock is left as the new buffer has it, and Save writes a
        // chain of its own and sets it.
        TBlobBuffer buffer(*blobs, nullptr);
        // The id has to be set before Save, which stamps it into every block of the chain; a later
        // load compares the two.
        buffer.BlobId = data->NextBlobId();
        // SetSize makes the room that the copy through GetData fills, so it has to come first.
        buffer.SetSize(static_cast<int32_t>(value.size()));
        std::copy(value.begin(), value.end(), buffer.GetData());
        buffer.Save();
        // Taken after Save, since the number of the first block is known only then.
        const TBlobReference reference{buffer.FirstBlock, buffer.BlobId};
        // Each call appends one record, so the first value stored in a test belongs to record 1,
        // the second to record 2.
        AppendRecords(*data, 1, [&](TRecord& r, int32_t) {
            SetIntField(r, fields[0], r.RecordNo);
            // The byte at ValueOffset is a flag in front of the value, 1 for a field that is not
            // empty; the reference itself starts one byte later.
            r.Data()[fields[1].ValueOffset] = 1;
            std::memcpy(r.Data() + fields[1].ValueOffset + 1, &reference, sizeof reference);
        });
        return reference;
    }

    // Overwrites the reference in a record already appended. Saving a blob buffer changes the blob
    // file alone, so a test that frees or moves a value has to bring the record in line itself.
    void SetReference(int32_t recordNo, const TBlobReference& reference)
    {
        TRecord* record = nullptr;
        ASSERT_TRUE(data->GetRecord(nullptr, recordNo, false, false, 1, record));
        std::memcpy(record->Data() + fields[1].ValueOffset + 1, &reference, sizeof reference);
        // Marked before the release, so that FlushRecords in WriteAll writes the change.
        record->MarkDirty();
        data->ReleaseRecord(record);
    }

    // Brings both files on disk up to the state in memory. The inspector and any second opener
    // read the files, so this has to run before either of them; blocks and records go ahead of the
    // headers that count them.
    void WriteAll()
    {
        blobs->FlushBlocks();
        blobs->WriteHeader(false);
        data->FlushRecords();
        data->WriteHeader(false);
    }

    // Reads through a new buffer each time, so the bytes come from the block chain and not from
    // the buffer that saved them. Engine errors pass through to the caller, which the damage tests
    // rely on.
    std::vector<uint8_t> LoadValue(const TBlobReference& reference)
    {
        TBlobBuffer buffer(*blobs, nullptr);
        buffer.FirstBlock = reference.FirstBlock;
        buffer.BlobId = reference.BlobId;
        buffer.Load();
        return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.Size);
    }

    // A copy of a block's header fields that EXPECT_EQ can compare in one go. Blocks are numbered
    // from 1, so 0 in Prev or Next means no neighbour; Length is the length of the whole value and
    // stands in its first block only.
    struct TBlockView {
        uint32_t Prev, Next;
        uint16_t Used;
        int32_t Id, Length;
        bool operator==(const TBlockView&) const = default;
    };

    TBlockView ViewBlock(int32_t n)
    {
        TBlock* block = nullptr;
        EXPECT_TRUE(blobs->GetBlock(nullptr, n, false, 1, block));
        // The fields are copied while the block is still held; after ReleaseBlock the pointer is
        // no longer used.
        const TBlockView view{block->GetPrevBlock(), block->GetNextBlock(), block->GetBytesUsed(),
                              block->GetBlobId(), block->GetBlobLength()};
        blobs->ReleaseBlock(block);
        return view;
    }

    // Runs the inspector over both files as they are on disk, so WriteAll has to come before it,
    // or it would judge an older state.
    void ExpectInspectorClean()
    {
        ASSERT_TRUE(InspectorReady());
        const TInspection inspection = Inspect({DataName(), BlobName()});
        EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
    }

    // The folder and the table are declared ahead of the two files, which are given a pointer to
    // the table: members are destroyed in reverse order, so the files go first.
    TScratchDir dir;
    TTestTable table;
    std::vector<TFieldDescriptor> fields;
    std::unique_ptr<TDataFile> data;
    std::unique_ptr<TBlobFile> blobs;
};

TEST_F(TarnDatafileBlobFile, AThousandByteValueTakesThreeBlocks)
{
    const auto value = Pattern(1000, 3);
    const TBlobReference reference = StoreValue(value);
    EXPECT_EQ(reference.FirstBlock, 1);
    // A block of 512 bytes spends 18 on the fields seen in TBlockView (4 + 4 + 2 + 4 + 4), which
    // leaves 494. The 1000 bytes are therefore split into 494, 494 and 12.
    EXPECT_EQ(blobs->GetDataSize(), 494);
    EXPECT_EQ(blobs->GetBlockCount(), 3);
    const int32_t id = reference.BlobId;
    EXPECT_EQ(ViewBlock(1), (TBlockView{0, 2, 494, id, 1000}));
    EXPECT_EQ(ViewBlock(2), (TBlockView{1, 3, 494, id, 0}));
    EXPECT_EQ(ViewBlock(3), (TBlockView{2, 0, 12, id, 0}));
    WriteAll();
    // The header takes 512 bytes and the three blocks 512 each, 2048 in all; the last block is
    // written full size although it uses 12 bytes.
    EXPECT_EQ(std::filesystem::file_size(BlobName()), 512u + 3 * 512);

    // A fresh opener reads the value back from disk.
    blobs->Close();
    TBlobFile reader(&table);
    reader.FileName = BlobName();
    reader.Open();
    EXPECT_NO_THROW(reader.VerifyHeader());
    TBlobBuffer buffer(reader, nullptr);
    buffer.FirstBlock = reference.FirstBlock;
    buffer.BlobId = id;
    buffer.Load();
    ASSERT_EQ(buffer.Size, 1000);
    EXPECT_TRUE(std::equal(value.begin(), value.end(), buffer.GetData()));
    EXPECT_FALSE(buffer.Modified);
    reader.Close();
    ExpectInspectorClean();
}

TEST_F(TarnDatafileBlobFile, RewritingShorterFreesTheSecondThenTheThirdBlock)
{
    const TBlobReference reference = StoreValue(Pattern(1000, 1));
    WriteAll();
    TBlobBuffer buffer(*blobs, nullptr);
    buffer.FirstBlock = reference.FirstBlock;
    buffer.BlobId = reference.BlobId;
    buffer.Load();
    // Shrinking keeps the front of the loaded bytes, so nothing has to be copied back before Save.
    buffer.SetSize(400);
    const auto kept = std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + 400);
    const auto original = Pattern(1000, 1);
    EXPECT_EQ(kept, std::vector<uint8_t>(original.begin(), original.begin() + 400));
    buffer.Save();
    EXPECT_EQ(buffer.FirstBlock, 1);

    // Freed in chain order, so the third block heads the free list.
    EXPECT_EQ(int32_t{blobs->GetHeader().FreeBlockHead}, 3);
    // Each freed block is put in front of the list: block 2 goes in first and ends it with 0, then
    // block 3 goes in and links to 2.
    EXPECT_EQ(ViewBlock(3).Next, 2u);
    EXPECT_EQ(ViewBlock(2).Next, 0u);
    EXPECT_EQ(ViewBlock(1), (TBlockView{0, 0, 400, reference.BlobId, 400}));
    EXPECT_EQ(LoadValue(reference), kept);
    WriteAll();
    ExpectInspectorClean();

    // Allocation takes the free list from its head, 3 and then 2, and only when it is empty adds
    // block 4 at the end of the file. This follows the inspection because the blocks taken here
    // belong to no value.
    std::vector<int32_t> allocated;
    for (int i = 0; i < 3; ++i) {
        TBlock* block = blobs->AllocateBlock(nullptr);
        ASSERT_NE(block, nullptr);
        allocated.push_back(block->BlockNo);
        // A reused block must not keep its link in the free list, or a new chain would run on into
        // free blocks.
        EXPECT_EQ(block->GetNextBlock(), 0u);
        EXPECT_EQ(block->GetBytesUsed(), 0);
        blobs->ReleaseBlock(block);
    }
    EXPECT_EQ(allocated, (std::vector<int32_t>{3, 2, 4}));
    EXPECT_EQ(int32_t{blobs->GetHeader().FreeBlockHead}, 0);
}

TEST_F(TarnDatafileBlobFile, GrowingAValueReusesItsChainAndAppends)
{
    // 600 bytes take two blocks (494 + 106) and 1500 take four (3 * 494 + 18), so the rewrite
    // keeps blocks 1 and 2 and adds two.
    const TBlobReference reference = StoreValue(Pattern(600, 9));
    const auto longer = Pattern(1500, 4);
    TBlobBuffer buffer(*blobs, nullptr);
    buffer.FirstBlock = reference.FirstBlock;
    buffer.BlobId = reference.BlobId;
    // The old value is not loaded first: Save finds the chain to write over by FirstBlock and
    // BlobId alone. Both stay the same, so the old reference still reads the longer value.
    buffer.SetSize(1500);
    std::copy(longer.begin(), longer.end(), buffer.GetData());
    buffer.Save();
    EXPECT_EQ(blobs->GetBlockCount(), 4);
    EXPECT_EQ(LoadValue(reference), longer);
    WriteAll();
    ExpectInspectorClean();
}

TEST_F(TarnDatafileBlobFile, FreeingAValueEmptiesItsReferenceAndFeedsTheFreeList)
{
    const TBlobReference first = StoreValue(Pattern(1000, 2));
    const TBlobReference second = StoreValue(Pattern(100, 5));
    TBlobBuffer buffer(*blobs, nullptr);
    buffer.FirstBlock = first.FirstBlock;
    buffer.BlobId = first.BlobId;
    // Saving an empty value frees the whole chain, blocks 1 to 3, and sets FirstBlock to 0. The
    // second value in block 4 must not be touched.
    buffer.SetSize(0);
    buffer.Save();
    EXPECT_EQ(buffer.FirstBlock, 0);
    EXPECT_EQ(int32_t{blobs->GetHeader().FreeBlockHead}, 3);
    // Record 1 still names block 1, which is now in the free list; without this the inspector
    // would be shown a reference to a freed chain.
    SetReference(1, TBlobReference{0, 0});
    EXPECT_EQ(LoadValue(second), Pattern(100, 5));
    WriteAll();
    ExpectInspectorClean();
}

TEST_F(TarnDatafileBlobFile, AReplacedValueIsDetectedThroughItsId)
{
    const TBlobReference reference = StoreValue(Pattern(1000, 6));
    TBlock* block = nullptr;
    ASSERT_TRUE(blobs->GetBlock(nullptr, 2, false, 1, block));
    // Only the middle block gets another id, so loading passes block 1 and fails at block 2. The
    // next load below has a wrong id in the reference itself and fails at block 1 already.
    block->SetBlobId(reference.BlobId + 100);
    blobs->ReleaseBlock(block);

    EXPECT_EQ(EngineErrorOf([&] { LoadValue(reference); }), TARN_KEYORRECDELETED);
    EXPECT_EQ(EngineErrorOf([&] { LoadValue(TBlobReference{reference.FirstBlock, reference.BlobId + 1}); }),
              TARN_KEYORRECDELETED);
    // A copy, because FreeBlobChain takes the number by reference and sets it to 0 once the chain
    // is freed. The refused call has to leave it usable for the call with repair.
    int32_t firstBlock = reference.FirstBlock;
    EXPECT_EQ(EngineErrorOf([&] { blobs->FreeBlobChain(nullptr, firstBlock, reference.BlobId, false); }),
              TARN_MEMOCORRUPT);
    // With repair the chain is taken as the value's own and freed whole.
    EXPECT_TRUE(blobs->FreeBlobChain(nullptr, firstBlock, reference.BlobId, true));
    EXPECT_EQ(firstBlock, 0);
    EXPECT_EQ(int32_t{blobs->GetHeader().FreeBlockHead}, 3);
}

TEST_F(TarnDatafileBlobFile, ReadAheadFetchesWhatTheRestOfTheValueNeeds)
{
    const auto value = Pattern(3000, 8); // 7 blocks
    const TBlobReference reference = StoreValue(value);
    // Ten more blocks right behind the first value. A batch may take 32 blocks, so read-ahead that
    // did not stop at the end of the value would bring some of these into the cache too.
    StoreValue(Pattern(494 * 10, 1));
    WriteAll();
    // Empties the cache after everything is on disk, so the count below shows only what the load
    // fetched: 3000 bytes need six full blocks and 36 bytes of a seventh.
    blobs->DropBlocks();
    EXPECT_EQ(LoadValue(reference), value);
    EXPECT_EQ(blobs->CachedBlockCount(), 7u);
}

TEST_F(TarnDatafileBlobFile, AnEncryptedTablesBlocksHideTheValue)
{
    // The file from SetUp was created plain, and encryption has to be set before CreateNew, so it
    // is replaced by a new one.
    blobs->Close();
    blobs->Delete();
    blobs = std::make_unique<TBlobFile>(&table);
    blobs->FileName = BlobName();
    blobs->SetEncrypted(true);
    blobs->CreateNew();
    const std::string text = "a memo nobody should read in the file, long enough for two blocks. ";
    std::vector<uint8_t> value;
    for (int i = 0; i < 10; ++i)
        value.insert(value.end(), text.begin(), text.end());
    const TBlobReference reference = StoreValue(value);
    blobs->FlushBlocks();
    blobs->WriteHeader(false);
    blobs->Close();

    // Read past the engine, as raw bytes. The word searched for occurs ten times in the value, so
    // a block boundary falling inside one of them could not hide the others.
    std::ifstream in(BlobName(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("nobody"), std::string::npos);

    blobs->Open();
    EXPECT_NO_THROW(blobs->VerifyHeader());
    EXPECT_EQ(blobs->GetBlockCount(), 2);
    EXPECT_EQ(LoadValue(reference), value);
}

// A block size of 0 stands for the default and gives the same batch as 512. Blocks of 20000 bytes
// are each larger than 32 blocks of 512 together (16384), and still one is read at a time, never
// none.
struct TBatchSizeCase {
    uint32_t BlockSize;
    int32_t PerBatch;
};

class TarnDatafileBlocksPerBatch : public ::testing::TestWithParam<TBatchSizeCase> {};

TEST_P(TarnDatafileBlocksPerBatch, FollowsTheBlockSize)
{
    TScratchDir dir;
    TTestTable table;
    TBlobFile file(&table);
    file.FileName = dir.File("B.BLB");
    file.SetBlockSize(GetParam().BlockSize);
    file.CreateNew();
    EXPECT_EQ(file.BlocksPerBatch(), GetParam().PerBatch);
}

INSTANTIATE_TEST_SUITE_P(TarnDatafileSizes, TarnDatafileBlocksPerBatch,
                         ::testing::Values(TBatchSizeCase{0, 32}, TBatchSizeCase{512, 32},
                                           TBatchSizeCase{20000, 1}));

TEST_F(TarnDatafileBlobFile, ReaderAndWriterRangesNest)
{
    blobs->Close();
    blobs->Open();
    int32_t id = 0;
    // LockRead hands back the id the range was taken under, and UnlockRead needs that same id.
    // Giving it back a second time returns false because it is no longer held.
    ASSERT_TRUE(blobs->LockRead(id));
    EXPECT_GE(id, 1);
    EXPECT_LE(id, 65535);
    EXPECT_TRUE(blobs->UnlockRead(id));
    EXPECT_FALSE(blobs->UnlockRead(id));
    ASSERT_TRUE(blobs->LockWrite());
    EXPECT_TRUE(blobs->UnlockWrite());
}

// Damaged blob files: engine errors, never a crash, an endless walk or a
// buffer sized from a damaged length.
struct TBlobDamageCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* Label;
    // Damages the stored value of 1000 bytes (blocks 1 to 3) and the file.
    std::function<void(TBlobFile&, const std::string&)> Damage;
    // When this is not 0 the test ends after Open, and the two codes below are not looked at.
    uint16_t OpenCode;  // from Open, else 0
    uint16_t LoadCode;  // from loading the value
    uint16_t FreeCode;  // from freeing it without repair
};

class TarnDatafileDamagedBlob : public TarnDatafileBlobFile,
                                public ::testing::WithParamInterface<TBlobDamageCase> {};

// Relinks a block in the cache; the damage reaches the file with the next WriteAll.
void SetBlockNext(TBlobFile& file, int32_t n, uint32_t next)
{
    TBlock* block = nullptr;
    file.GetBlock(nullptr, n, false, 1, block);
    block->SetNextBlock(next);
    file.ReleaseBlock(block);
}

TEST_P(TarnDatafileDamagedBlob, GivesTheCorruptionCode)
{
    const TBlobDamageCase& c = GetParam();
    const TBlobReference reference = StoreValue(Pattern(1000, 7));
    StoreValue(Pattern(10, 1)); // block 4, so chains can point past their own blocks
    // Everything is on disk before the damage, so a case that cuts the file cuts a complete one.
    // The second WriteAll writes the damage that other cases make in cached blocks.
    WriteAll();
    c.Damage(*blobs, BlobName());
    WriteAll();
    blobs->Close();
    {
        // The inspector has to see the damage too, which proves that the case really changed the
        // files before the engine is tried on them.
        ASSERT_TRUE(InspectorReady());
        const TInspection inspection = Inspect({DataName(), BlobName()});
        EXPECT_NE(inspection.ExitCode, 0) << "the inspector missed the damage:\n" << inspection.Output;
    }
    TBlobFile file(&table);
    file.FileName = BlobName();
    const int openCode = EngineErrorOf([&] { file.Open(); });
    EXPECT_EQ(openCode, c.OpenCode);
    if (openCode != 0)
        return;
    TBlobBuffer buffer(file, nullptr);
    buffer.FirstBlock = reference.FirstBlock;
    buffer.BlobId = reference.BlobId;
    EXPECT_EQ(EngineErrorOf([&] { buffer.Load(); }), c.LoadCode);
    int32_t firstBlock = reference.FirstBlock;
    // Freeing follows the links and does not need the length, so it can succeed where loading
    // fails, and the other way round.
    EXPECT_EQ(EngineErrorOf([&] { file.FreeBlobChain(nullptr, firstBlock, reference.BlobId, false); }),
              c.FreeCode);
    // The free list stays a finite list of the file's blocks.
    int32_t steps = 0;
    // The bound lets a list of all the blocks pass and stops a circular one: with 4 blocks a loop
    // leaves steps at 5, and the check below fails instead of the test hanging.
    for (int32_t n = file.GetHeader().FreeBlockHead; n != 0 && steps <= file.GetBlockCount(); ++steps) {
        TBlock* block = nullptr;
        ASSERT_TRUE(file.GetBlock(nullptr, n, false, 1, block));
        n = static_cast<int32_t>(block->GetNextBlock());
        file.ReleaseBlock(block);
    }
    EXPECT_LE(steps, file.GetBlockCount());
}

// Four blocks are stored, three of them the value's. Cutting to 512 + 2 * 512 bytes leaves two
// while the header counts four, and 99 lies past the count. With block 2 as the last one, 988 of
// the 1000 bytes are there: loading runs out, but freeing finds a proper chain of two.
INSTANTIATE_TEST_SUITE_P(
    TarnDatafileCases, TarnDatafileDamagedBlob,
    ::testing::Values(
        TBlobDamageCase{"cutHeader", [](TBlobFile&, const std::string& n) { CutFile(n, 300); }, TARN_HEADERCORRUPT,
                        0, 0},
        TBlobDamageCase{"countBeyondFile",
                        [](TBlobFile&, const std::string& n) { CutFile(n, 512 + 2 * 512); },
                        TARN_HEADERCORRUPT, 0, 0},
        TBlobDamageCase{"loopBackToFirst", [](TBlobFile& f, const std::string&) { SetBlockNext(f, 2, 1); }, 0,
                        TARN_MEMOCORRUPT, TARN_MEMOCORRUPT},
        // The value is whole before the loop, so it loads; freeing walks on.
        TBlobDamageCase{"loopAfterTheValue", [](TBlobFile& f, const std::string&) { SetBlockNext(f, 3, 2); }, 0, 0,
                        TARN_MEMOCORRUPT},
        TBlobDamageCase{"selfLoop", [](TBlobFile& f, const std::string&) { SetBlockNext(f, 2, 2); }, 0,
                        TARN_MEMOCORRUPT, TARN_MEMOCORRUPT},
        TBlobDamageCase{"nextBeyondCount", [](TBlobFile& f, const std::string&) { SetBlockNext(f, 2, 99); }, 0,
                        TARN_MEMOCORRUPT, TARN_MEMOCORRUPT},
        TBlobDamageCase{"hugeLength",
                        [](TBlobFile& f, const std::string&) {
                            // Four blocks hold at most 1976 bytes, so the length is refused before
                            // a buffer of that size is made. The links are sound, and freeing
                            // works.
                            TBlock* block = nullptr;
                            f.GetBlock(nullptr, 1, false, 1, block);
                            block->SetBlobLength(2000000000);
                            f.ReleaseBlock(block);
                        },
                        0, TARN_MEMOCORRUPT, 0},
        TBlobDamageCase{"chainEndsEarly", [](TBlobFile& f, const std::string&) { SetBlockNext(f, 2, 0); }, 0,
                        TARN_ENDOFBLOB, 0}),
    [](const auto& info) { return std::string(info.param.Label); });

// A long chain that comes back into itself is damaged wherever the link
// points (the first block, one in the middle, the block itself); a chain that
// ends early leaves the part it did not read zero, as a value sized anew has.
TEST_F(TarnDatafileBlobFile, ALongChainThatComesBackIsDamagedAndAShortOneLeavesZeros)
{
    const int32_t blocks = 40;
    const auto value = Pattern(blocks * 494, 5);
    for (const int32_t back : {1, 20, 38, 39}) {
        SCOPED_TRACE(back);
        // A new value each time, as the chain before it stays damaged. Nothing is freed, so its 40
        // blocks are appended in a row and can be reached by adding to the first number.
        const TBlobReference reference = StoreValue(value);
        const int32_t first = reference.FirstBlock;
        WriteAll();
        // The 39th block is linked back, with one block of the value still to read. In the second
        // round the value starts at block 41, so block 79 points to block 60; with 39 the block
        // points to itself.
        SetBlockNext(*blobs, first + 38, static_cast<uint32_t>(first + back - 1));
        TBlobBuffer buffer(*blobs, nullptr);
        buffer.FirstBlock = first;
        buffer.BlobId = reference.BlobId;
        EXPECT_EQ(EngineErrorOf([&] { buffer.Load(); }), TARN_MEMOCORRUPT);
    }
    const TBlobReference reference = StoreValue(value);
    WriteAll();
    // The third block becomes the last, so 1482 of the 19760 bytes can be read.
    SetBlockNext(*blobs, reference.FirstBlock + 2, 0);
    TBlobBuffer buffer(*blobs, nullptr);
    buffer.FirstBlock = reference.FirstBlock;
    buffer.BlobId = reference.BlobId;
    EXPECT_EQ(EngineErrorOf([&] { buffer.Load(); }), TARN_ENDOFBLOB);
    // The buffer keeps its full size although Load threw, so the part not read is visible to a
    // caller and has to be zero.
    ASSERT_EQ(buffer.Size, blocks * 494);
    EXPECT_TRUE(std::equal(value.begin(), value.begin() + 3 * 494, buffer.GetData()));
    EXPECT_TRUE(std::all_of(buffer.GetData() + 3 * 494, buffer.GetData() + buffer.Size,
                            [](uint8_t b) { return b == 0; }));
}

TEST_F(TarnDatafileBlobFile, ATooSmallBlockSizeIsRefused)
{
    blobs->WriteHeader(true);
    blobs->Close();
    TBlobFile file(&table);
    file.FileName = BlobName();
    // Ten bytes could not even hold the 18 bytes of a block's own fields. Open has to refuse and
    // leave the file closed.
    file.SetBlockSize(10);
    EXPECT_EQ(EngineErrorOf([&] { file.Open(); }), TARN_HEADERCORRUPT);
    EXPECT_FALSE(file.IsOpen);
}

TEST_F(TarnDatafileBlobFile, VerifyHeaderChecksTheFreeListHead)
{
    StoreValue(Pattern(1000, 1));
    WriteAll();
    blobs->Close();
    // Writes 7 as the head of the free list of a file with three blocks. The file is closed first,
    // and a new object opens it, so that the header is read from disk.
    PatchValue<int32_t>(BlobName(), 9, 7);
    TBlobFile file(&table);
    file.FileName = BlobName();
    // Open itself lets the bad head pass; VerifyHeader finds it, and an allocation without that
    // check still ends in an error when it follows the head.
    file.Open();
    EXPECT_EQ(EngineErrorOf([&] { file.VerifyHeader(); }), TARN_HEADERCORRUPT);
    EXPECT_EQ(EngineErrorOf([&] { file.AllocateBlock(nullptr); }), TARN_MEMOCORRUPT);
}

} // namespace
} // namespace tarn::test
