// The data file: what it writes (checked by the independent inspector), the
// record cache's batch reads and growth in transactions, the deleted-record
// chain, the append limits, counters, locks, and damaged files.
#include "DataFileTestSupport.h"

#include "isam/base/EngineErrors.h"

#include <filesystem>

namespace tarn::test {
namespace {

// GoogleTest builds a new fixture for each test, so each starts with an empty directory and
// default table settings. A test's own TDataFile objects are locals of its body and are destroyed
// before dir and table, which they depend on.
class TarnDatafileDataFile : public ::testing::Test {
protected:
    // Calling it twice with the same base gives the same path, which is how a test writes with one
    // TDataFile and reopens the file with another.
    std::string Name(const std::string& base = "TABLE.DAT") const { return dir.File(base); }

    TScratchDir dir;
    TTestTable table;
};

// Creates 30 records, deletes 7 and then 12, and lets the writer go out of scope, so that all
// later checks work on what a second TDataFile reads back from the file.
TEST_F(TarnDatafileDataFile, WrittenFileReopensVerifiesAndPassesTheInspector)
{
    const auto fields = MakeFields({{"ID", TEngineDataType::edtInteger, 0, TEngineSubType::estAutoInc},
                                    {"NAME", TEngineDataType::edtString, 20},
                                    {"AMOUNT", TEngineDataType::edtInteger}});
    {
        TDataFile file(&table);
        CreateTable(file, Name(), fields, false, "Customers");
        AppendRecords(file, 30, [&](TRecord& r, int32_t i) {
            SetStringField(r, fields[1], "name " + std::to_string(i));
            SetIntField(r, fields[2], i * 10);
        });
        for (int32_t n : {7, 12}) {
            TRecord* record = nullptr;
            ASSERT_TRUE(file.GetRecord(nullptr, n, false, false, 1, record));
            file.DeleteRecord(record);
            file.ReleaseRecord(record);
        }
        // Records go out before the header, so the header on disk describes records that are
        // already there.
        file.FlushRecords();
        file.WriteHeader(false);
    }
    TDataFile file(&table);
    file.FileName = Name();
    file.Open();
    EXPECT_NO_THROW(file.VerifyStructure());
    EXPECT_EQ(file.GetRecordCount(), 30);
    // The last record deleted heads the free chain: 7 was deleted first, so 12 is the head. The
    // braces copy the header field into a temporary, and the macro binds its reference to that.
    EXPECT_EQ(int32_t{file.GetHeader().FreeRecordHead}, 12);
    EXPECT_EQ(file.GetDescription(), "Customers");
    // 9 bytes precede the stored fields, a string of 20 takes 22 and an integer 5, 36 in all. The
    // auto-increment ID adds no term of its own; its value is read through GetRecordId below.
    EXPECT_EQ(file.GetRecordSize(), 9 + 22 + 5);
    TRecord* record = nullptr;
    ASSERT_TRUE(file.GetRecord(nullptr, 20, true, false, 1, record));
    EXPECT_EQ(GetIntField(*record, fields[2]), 200);
    EXPECT_EQ(record->GetRecordId(), 20);
    file.ReleaseRecord(record);
    TFieldDescriptor found;
    // The look-up ignores case and surrounding blanks: " name " finds NAME. The position it
    // reports counts from 1, so the second field gives 2.
    ASSERT_TRUE(file.FindDescriptorByName(" name ", found));
    EXPECT_EQ(uint16_t{found.FieldPosition}, 2);
    file.Close();

    TARN_REQUIRE_INSPECTOR();
    const TInspection inspection = Inspect({Name()});
    EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
}

// One record layout with the sizes it must lead to. RecordSize is asserted before anything else,
// because PerBatch only makes sense for that size.
struct TBatchCase {
    const char* Label;
    std::vector<TFieldSpec> Fields;
    int32_t RecordSize;
    int32_t PerBatch;
};

class TarnDatafileBatchRead : public ::testing::TestWithParam<TBatchCase> {};

// Builds a record of exactly 9000 bytes: 9 in front of the fields, 35 strings of 250 at 252 bytes
// each (8820), and a last string of 169 at 171.
std::vector<TFieldSpec> NineThousandByteFields()
{
    std::vector<TFieldSpec> specs;
    for (int i = 0; i < 35; ++i)
        specs.push_back({"F" + std::to_string(i), TEngineDataType::edtString, 250});
    specs.push_back({"LAST", TEngineDataType::edtString, 169});
    return specs;
}

// Counts what one miss brings into an empty cache, then checks both edges of the batch, so that a
// batch of the right size but in the wrong place fails too.
TEST_P(TarnDatafileBatchRead, AReadAheadMissLoadsOneBatchOfRecords)
{
    const TBatchCase& c = GetParam();
    TScratchDir dir;
    TTestTable table;
    TDataFile file(&table);
    CreateTable(file, dir.File("T.DAT"), MakeFields(c.Fields));
    ASSERT_EQ(file.GetRecordSize(), c.RecordSize);
    EXPECT_EQ(file.RecordsPerBuffer(), c.PerBatch);
    AppendRecords(file, 200, [](TRecord&, int32_t) {});
    // Empties the cache, so that the next read has to go to the file. AppendRecords has stored the
    // records by then, and dropping the cached ones loses nothing.
    file.DropRecords();

    TRecord* record = nullptr;
    ASSERT_TRUE(file.GetRecord(nullptr, 1, true, false, 1, record));
    EXPECT_EQ(record->RecordNo, 1);
    file.ReleaseRecord(record);
    EXPECT_EQ(file.CachedRecordCount(), static_cast<size_t>(c.PerBatch));
    EXPECT_NE(file.PeekCachedRecord(c.PerBatch), nullptr);
    // With 100-byte records the batch is 1 to 81 and record 82 must be absent; with 9000-byte
    // records it is record 1 alone.
    EXPECT_EQ(file.PeekCachedRecord(c.PerBatch + 1), nullptr);

    // Backwards from the last record the batch ends at the record asked for.
    file.DropRecords();
    // The direction -1 makes the batch reach back from 200. For 81 records it covers 120 to 200,
    // so 120 is cached and 119 is not.
    ASSERT_TRUE(file.GetRecord(nullptr, 200, true, false, -1, record));
    file.ReleaseRecord(record);
    EXPECT_EQ(file.CachedRecordCount(), static_cast<size_t>(c.PerBatch));
    EXPECT_NE(file.PeekCachedRecord(200 - c.PerBatch + 1), nullptr);
    EXPECT_EQ(file.PeekCachedRecord(200 - c.PerBatch), nullptr);
}

// 81 records of 100 bytes make a batch of 8100 bytes. The 9000-byte record is bigger than that
// whole batch and covers the other end: a batch never holds less than one record.
INSTANTIATE_TEST_SUITE_P(TarnDatafileSizes, TarnDatafileBatchRead,
                         ::testing::Values(TBatchCase{"size100", HundredByteSpecs(), 100, 81},
                                           TBatchCase{"size9000", NineThousandByteFields(), 9000, 1}),
                         [](const auto& info) { return std::string(info.param.Label); });

// The chain works as a stack: deleting 5 and then 9 makes 9 the head, links 9 to 5 and ends with
// link 0 at 5. Taking three records therefore gives 9, 5 and, once the chain is empty, the new
// number 13 behind the 12 existing ones.
TEST_F(TarnDatafileDataFile, DeletedChainIsReusedNewestFirst)
{
    const auto fields = HundredByteFields();
    TDataFile file(&table);
    CreateTable(file, Name(), fields);
    AppendRecords(file, 12, [&](TRecord& r, int32_t i) { SetIntField(r, fields[1], i); });
    for (int32_t n : {5, 9}) {
        TRecord* record = nullptr;
        ASSERT_TRUE(file.GetRecord(nullptr, n, false, false, 1, record));
        file.DeleteRecord(record);
        file.ReleaseRecord(record);
    }
    EXPECT_EQ(int32_t{file.GetHeader().FreeRecordHead}, 9);
    EXPECT_EQ(file.PeekCachedRecord(9)->GetLink(), 5);
    EXPECT_EQ(file.PeekCachedRecord(5)->GetLink(), 0);
    // The file stays open while the inspector reads it, so both the cached records and the free
    // chain's head must be on disk first.
    file.FlushRecords();
    file.WriteHeader(false);

    {
        ASSERT_TRUE(InspectorReady());
        const TInspection inspection = Inspect({Name()});
        EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
    }

    std::vector<int32_t> taken;
    for (int i = 0; i < 3; ++i) {
        TRecord* record = file.GetFreeRecord(nullptr);
        ASSERT_NE(record, nullptr);
        taken.push_back(record->RecordNo);
        // A record taken from the chain still belongs to a deleted row. Clearing it and setting it
        // live turns it into a row before it is released.
        record->Clear(true);
        record->SetStatus(RecordLive);
        file.ReleaseRecord(record);
    }
    EXPECT_EQ(taken, (std::vector<int32_t>{9, 5, 13}));
    EXPECT_EQ(int32_t{file.GetHeader().FreeRecordHead}, 0);
}

// The same deletions as in the test above, but with PrimaryIndex off GetFreeRecord leaves the
// chain alone. The new rows become 13 and 14, while the head stays 9 and 9 still links to 5.
TEST_F(TarnDatafileDataFile, WithoutPrimaryIndexAppendsTakeNewNumbersAndTheChainStays)
{
    table.PrimaryIndex = false;
    const auto fields = HundredByteFields();
    TDataFile file(&table);
    CreateTable(file, Name(), fields);
    AppendRecords(file, 12, [](TRecord&, int32_t) {});
    for (int32_t n : {5, 9}) {
        TRecord* record = nullptr;
        ASSERT_TRUE(file.GetRecord(nullptr, n, false, false, 1, record));
        file.DeleteRecord(record);
        file.ReleaseRecord(record);
    }
    for (int32_t expected : {13, 14}) {
        TRecord* record = file.GetFreeRecord(nullptr);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->RecordNo, expected);
        record->Clear(true);
        record->SetStatus(RecordLive);
        file.ReleaseRecord(record);
    }
    EXPECT_EQ(int32_t{file.GetHeader().FreeRecordHead}, 9);
    EXPECT_EQ(file.PeekCachedRecord(9)->GetStatus(), RecordDeleted);
    EXPECT_EQ(file.PeekCachedRecord(9)->GetLink(), 5);
    file.FlushRecords();
    file.WriteHeader(false);
    TARN_REQUIRE_INSPECTOR();
    const TInspection inspection = Inspect({Name()});
    EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
}

// A 12-byte record: 200,000,001 of them would still stay below 4,000,000,000 bytes.
std::vector<TFieldDescriptor> SmallRecordFields() { return MakeFields({{"SMALL", TEngineDataType::edtSmallInt}}); }

// NextRecordNo is both the number patched into the header and the number the test then asks for.
// Wide selects the 9000-byte record instead of the 12-byte one.
struct TFullCase {
    const char* Label;
    bool Wide;
    int32_t NextRecordNo;
};

class TarnDatafileTableFull : public ::testing::TestWithParam<TFullCase> {};

// Makes a huge table without writing one: only the next record number in the header is raised, and
// Open accepts a count the file does not back. Asking for that next number is an append, and it
// must fail before a record is handed out, the count changes or anything is stored.
TEST_P(TarnDatafileTableFull, AppendPastTheLimitRaisesWithoutGrowingTheFile)
{
    const TFullCase& c = GetParam();
    TScratchDir dir;
    TTestTable table;
    const std::string name = dir.File("FULL.DAT");
    {
        TDataFile file(&table);
        CreateTable(file, name, c.Wide ? MakeFields(NineThousandByteFields()) : SmallRecordFields());
    }
    // Offset 13 of the header holds the number the next appended record gets, so the record count
    // is one less. The creating TDataFile is gone by now and cannot write its own header over the
    // patch.
    PatchValue<int32_t>(name, 13, c.NextRecordNo);
    const auto sizeBefore = std::filesystem::file_size(name);

    TDataFile file(&table);
    file.FileName = name;
    file.Open();
    TRecord* record = nullptr;
    EXPECT_EQ(EngineErrorOf([&] { file.GetRecord(nullptr, c.NextRecordNo, false, false, 1, record); }),
              TARN_TABLEFULL);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(file.GetRecordCount(), c.NextRecordNo - 1);
    // Gives a record left behind by the refused append the chance to reach the file; the unchanged
    // size then shows there was none.
    file.FlushRecords();
    file.Close();
    EXPECT_EQ(std::filesystem::file_size(name), sizeBefore);
}

// Each case meets one limit only. 200,000,001 records of 12 bytes are 2,400,000,012 bytes, well
// below the size limit. 444,444 records of 9000 bytes are 3,999,996,000 bytes, and it is the
// header and the 36 field descriptors in front of the first record that carry the file over
// 4,000,000,000.
INSTANTIATE_TEST_SUITE_P(TarnDatafileLimits, TarnDatafileTableFull,
                         ::testing::Values(TFullCase{"record200000001", false, 200000001},
                                           // 444,444 records of 9000 bytes pass 4,000,000,000 bytes.
                                           TFullCase{"bytes", true, 444444}),
                         [](const auto& info) { return std::string(info.param.Label); });

// The counterpart of the refused append: record 200,000,000 is the last number allowed, and taking
// it raises the count from 199,999,999.
TEST_F(TarnDatafileDataFile, TheLastAppendBelowTheLimitsIsAccepted)
{
    {
        TDataFile file(&table);
        CreateTable(file, Name(), SmallRecordFields());
    }
    PatchValue<int32_t>(Name(), 13, 200000000);
    TDataFile file(&table);
    file.FileName = Name();
    file.Open();
    TRecord* record = nullptr;
    ASSERT_TRUE(file.GetRecord(nullptr, 200000000, false, false, 1, record));
    file.ReleaseRecord(record);
    EXPECT_EQ(file.GetRecordCount(), 200000000);
    // Discards the new record, so that nothing is left in the cache to be stored. Its place is
    // 199,999,999 times 12 bytes behind the first record, and writing it would stretch the file to
    // about 2.4 GB.
    file.DropRecords();
}

// A cursor with fixed answers: Changed is what the data file hears when it asks about other
// processes, Ahead is the read-ahead count whatever the arguments, and Checks counts how often it
// asked.
class TTestCursor : public TFileCursor {
public:
    bool TableChanged() override
    {
        ++Checks;
        return Changed;
    }
    int32_t CountRecordsAhead(int32_t, int) override { return Ahead; }

    bool Changed = false;
    int32_t Ahead = 1;
    int Checks = 0;
};

// The steps build on each other. The Checks total, the cache contents and the number of the last
// record read carry over from one step to the next, so a step moved or added changes what the
// later ones must expect.
TEST_F(TarnDatafileDataFile, ACacheMissAsksTheCursorFirst)
{
    TDataFile file(&table);
    CreateTable(file, Name(), HundredByteFields());
    AppendRecords(file, 200, [](TRecord&, int32_t) {});
    file.DropRecords();
    TTestCursor cursor;
    TRecord* record = nullptr;

    // Changed by another process: the cursor resynchronises, nothing is read.
    cursor.Changed = true;
    EXPECT_FALSE(file.GetRecord(&cursor, 10, true, true, 1, record));
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(file.CachedRecordCount(), 0u);
    EXPECT_EQ(cursor.Checks, 1);

    // Strict detection leaves the check to the caller.
    table.Session.SetStrictChangeDetection(true);
    // Changed is still true here. The read succeeds only because strict detection keeps GetRecord
    // from asking, which the unchanged Checks confirms.
    ASSERT_TRUE(file.GetRecord(&cursor, 10, false, false, 1, record));
    file.ReleaseRecord(record);
    EXPECT_EQ(cursor.Checks, 1);
    table.Session.SetStrictChangeDetection(false);

    // Read-ahead counted by the cursor: the records it will visit. The read
    // lies behind the last one, so it starts no series of skips.
    cursor.Changed = false;
    cursor.Ahead = 5;
    file.DropRecords();
    ASSERT_TRUE(file.GetRecord(&cursor, 3, true, true, 1, record));
    EXPECT_EQ(record->UseCount, 1);
    file.ReleaseRecord(record);
    // The five records counted by the cursor are 3 to 7, so 7 is the last one cached.
    EXPECT_EQ(file.CachedRecordCount(), 5u);
    EXPECT_NE(file.PeekCachedRecord(7), nullptr);
    // A hit needs no check.
    ASSERT_TRUE(file.GetRecord(&cursor, 5, true, true, 1, record));
    file.ReleaseRecord(record);
    // The read of 3 missed and raised Checks from 1 to 2; the read of 5 was a hit and added
    // nothing.
    EXPECT_EQ(cursor.Checks, 2);

    // A read a few records ahead of the last one, past records the cursor
    // does not want (a look-up by key after another): its batch is read
    // into the stream, not placed in the cache, and the next reads of the
    // series find theirs there, without a check or a read, on either side.
    file.DropRecords();
    // RecordTransfers runs on from the reads above, so only its difference from this point counts.
    const int64_t transfers = file.RecordTransfers;
    ASSERT_TRUE(file.GetRecord(&cursor, 20, true, true, 1, record));
    EXPECT_EQ(record->RecordNo, 20);
    file.ReleaseRecord(record);
    EXPECT_EQ(file.CachedRecordCount(), 0u);
    EXPECT_EQ(file.RecordTransfers - transfers, 1);
    EXPECT_EQ(cursor.Checks, 3);
    // Ahead is still 5. Records 23 and 24 lie past 20, and 21 lies behind the 24 just read; all
    // three must come from the one transfer that fetched 20.
    for (const int32_t n : {23, 24, 21}) {
        ASSERT_TRUE(file.GetRecord(&cursor, n, true, true, 1, record));
        EXPECT_EQ(record->RecordNo, n);
        file.ReleaseRecord(record);
    }
    EXPECT_EQ(file.CachedRecordCount(), 0u);
    EXPECT_EQ(file.RecordTransfers - transfers, 1);
    EXPECT_EQ(cursor.Checks, 3);
}

// Starts both counters at the edge of int32_t, where they behave differently. A blob id after
// 2147483647 raises an error, whereas the auto-increment value goes back to 1 and is stored as the
// last one given.
TEST_F(TarnDatafileDataFile, BlobIdsRaiseInsteadOfWrappingAutoIncrementsStartAgainAtOne)
{
    {
        TDataFile file(&table);
        CreateTable(file, Name(), HundredByteFields());
    }
    // Offset 112 holds the last blob id given out. With 2147483646 there, exactly one more id is
    // left.
    PatchValue<int32_t>(Name(), 112, 2147483646);
    TDataFile file(&table);
    file.FileName = Name();
    file.Open();
    EXPECT_EQ(file.NextBlobId(), 2147483647);
    EXPECT_EQ(EngineErrorOf([&] { file.NextBlobId(); }), TARN_FLDLIMIT);
    file.SetLastAutoInc(2147483647);
    EXPECT_EQ(file.NextAutoInc(), 1);
    EXPECT_EQ(file.GetLastAutoInc(), 1);
}

TEST_F(TarnDatafileDataFile, EmptyFileResetsTheChangeCounter)
{
    TDataFile file(&table);
    CreateTable(file, Name(), HundredByteFields());
    AppendRecords(file, 5, [](TRecord&, int32_t) {});
    // Makes sure the counter has moved beyond 1, so that the 0 and the 1 expected below can only
    // come from the reset and from the single header write after it.
    ASSERT_GT(file.GetChangeCount(), 1);
    // The cached records belong to rows that are about to go. Dropping them first keeps them from
    // being stored in the emptied file.
    file.DropRecords();
    file.EmptyFile(true);
    EXPECT_EQ(file.GetChangeCount(), 0);
    EXPECT_EQ(file.GetRecordCount(), 0);
    ASSERT_TRUE(file.WriteHeader(false));
    EXPECT_EQ(file.GetChangeCount(), 1);
    // Emptying cuts the file back to its header and descriptors: it ends where the first record
    // would start.
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(Name())), file.FirstRecordOffset());
}

// CheckHeaderChanged also takes over what it finds. The first call after the append returns true
// and leaves the reader with the new count of 3; the next one has nothing new to report and
// returns false.
TEST_F(TarnDatafileDataFile, AnotherOpenerSeesTheHeaderChange)
{
    TDataFile writer(&table);
    CreateTable(writer, Name(), HundredByteFields());
    // Reopened through Open before the second opener comes, so that both hold the file the same
    // way rather than one of them still as its creator.
    writer.Close();
    writer.Open();
    TDataFile reader(&table);
    reader.FileName = Name();
    reader.Open();
    EXPECT_FALSE(reader.CheckHeaderChanged());
    AppendRecords(writer, 3, [](TRecord&, int32_t) {});
    EXPECT_TRUE(reader.CheckHeaderChanged());
    EXPECT_EQ(reader.GetRecordCount(), 3);
    EXPECT_FALSE(reader.CheckHeaderChanged());
}

// Appends 65 records more than the cache holds while a transaction is open. Writing them to make
// room would put uncommitted rows into the file, so the limit has to rise instead, in steps of 64.
TEST_F(TarnDatafileDataFile, CacheGrowsInsideATransactionInsteadOfWriting)
{
    TDataFile file(&table);
    CreateTable(file, Name(), HundredByteFields());
    const int32_t limit = file.CacheLimit();
    // 16384 / 100 gives 163 records; the fraction is dropped.
    ASSERT_EQ(limit, 16384 / 100);
    const auto emptySize = std::filesystem::file_size(Name());

    table.Transaction = true;
    std::vector<int32_t> limits;
    for (int32_t i = 1; i <= limit + 65; ++i) {
        TRecord* record = nullptr;
        // Asking for the number just behind the last record appends it. Each record is released
        // before the next is asked for, so use by a caller is not what keeps it in the cache.
        ASSERT_TRUE(file.GetRecord(nullptr, i, false, false, 1, record));
        record->Clear(true);
        record->SetStatus(RecordLive);
        file.ReleaseRecord(record);
        // Samples the limit on both sides of each step: 163 at record 163, 227 at 164, still 227
        // at 227, and 291 at 228.
        if (i == limit || i == limit + 1 || i == limit + 64 || i == limit + 65)
            limits.push_back(file.CacheLimit());
    }
    EXPECT_EQ(limits, (std::vector<int32_t>{limit, limit + 64, limit + 64, limit + 128}));
    EXPECT_EQ(std::filesystem::file_size(Name()), emptySize);
    EXPECT_EQ(file.CachedRecordCount(), static_cast<size_t>(limit + 65));

    // Commit writes them; the cache then trims back to its limit.
    table.Transaction = false;
    // The transaction flag is cleared and the records are flushed before the trim, because
    // trimming lets go of 65 of the 228 cached records, which must be in the file by then.
    EXPECT_TRUE(file.FlushRecords());
    file.WriteHeader(false);
    file.TrimCache();
    EXPECT_EQ(file.CacheLimit(), limit);
    EXPECT_EQ(file.CachedRecordCount(), static_cast<size_t>(limit));
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(Name())),
              file.FirstRecordOffset() + int64_t{limit + 65} * 100);
}

// The same appends without a transaction: the limit stays at 163 and room is made by writing.
TEST_F(TarnDatafileDataFile, OutsideATransactionAFullCacheWritesToMakeRoom)
{
    TDataFile file(&table);
    CreateTable(file, Name(), HundredByteFields());
    const int32_t limit = file.CacheLimit();
    for (int32_t i = 1; i <= limit + 10; ++i) {
        TRecord* record = nullptr;
        ASSERT_TRUE(file.GetRecord(nullptr, i, false, false, 1, record));
        record->Clear(true);
        record->SetStatus(RecordLive);
        file.ReleaseRecord(record);
    }
    EXPECT_EQ(file.CacheLimit(), limit);
    EXPECT_LE(file.CachedRecordCount(), static_cast<size_t>(limit));
    // The test never calls FlushRecords. When record 164 needs a place, the cache is full of 163
    // unwritten records, and at least that many must have reached the file by the end.
    EXPECT_GE(static_cast<int64_t>(std::filesystem::file_size(Name())), file.FirstRecordOffset() + int64_t{limit} * 100);
}

// The appended record 5 exists only in the cache and in the header in memory. Dropping the records
// removes the first, and reading the header again brings the count back from 5 to 4.
TEST_F(TarnDatafileDataFile, RollbackDropsTheTransactionsRecords)
{
    TDataFile file(&table);
    CreateTable(file, Name(), HundredByteFields());
    AppendRecords(file, 4, [](TRecord&, int32_t) {});
    table.Transaction = true;
    TRecord* record = nullptr;
    ASSERT_TRUE(file.GetRecord(nullptr, 5, false, false, 1, record));
    record->SetStatus(RecordLive);
    file.ReleaseRecord(record);
    file.DropRecords();
    file.TrimCache();
    file.ReadHeader();
    // Cleared last, so that the whole rollback runs while the table still counts as being in a
    // transaction.
    table.Transaction = false;
    EXPECT_EQ(file.GetRecordCount(), 4);
    EXPECT_EQ(file.CachedRecordCount(), 0u);
}

// Record buffers keep their bytes in their own heap block until they grow
// past it (a cursor's current record does). After a rollback returns a
// transaction's buffers to the pool, the buffers reused for reads, grown
// ones among them, hold exactly the records on disk: nothing of the
// rolled-back rows, of a bigger record once held, or of another buffer.
TEST_F(TarnDatafileDataFile, PooledBuffersReusedAfterARollbackReadTheRecordsOnDisk)
{
    const auto fields = HundredByteFields();
    TDataFile file(&table);
    CreateTable(file, Name(), fields);
    AppendRecords(file, 300, [&](TRecord& r, int32_t i) {
        SetIntField(r, fields[0], i);
        SetStringField(r, fields[2], "row " + std::to_string(i));
    });
    file.DropRecords();
    // Buffers grown past their own block go back to the pool first.
    for (int i = 0; i < 8; ++i) {
        std::unique_ptr<TRecord> grown = file.TakePooledRecord();
        // Seven times the record size and a little more, 700 to 707 bytes, each filled with 0xAB.
        // Bytes left over from such a buffer would stand out against the rows read later.
        grown->SetSize(static_cast<uint16_t>(file.GetRecordSize() * 7 + i));
        std::memset(grown->Data(), 0xAB, static_cast<size_t>(file.GetRecordSize()) * 7 + i);
        file.ReturnPooledRecord(grown);
    }
    table.Transaction = true;
    // 200 new records are more than the 163 the cache normally holds, so it has to grow and the
    // pool gets many buffers back. The negative values and the text mark any row that outlives the
    // rollback.
    for (int32_t n = 301; n <= 500; ++n) {
        TRecord* record = nullptr;
        ASSERT_TRUE(file.GetRecord(nullptr, n, false, false, 1, record));
        record->Clear(true);
        record->SetStatus(RecordLive);
        SetIntField(*record, fields[0], -n);
        SetStringField(*record, fields[2], "rolled back");
        file.ReleaseRecord(record);
    }
    file.DropRecords();
    file.TrimCache();
    file.ReadHeader();
    table.Transaction = false;
    ASSERT_EQ(file.GetRecordCount(), 300);
    std::vector<uint8_t> onDisk(file.GetRecordSize());
    std::ifstream in(Name(), std::ios::binary);
    // Takes both ends, the middle and jumps back and forth, so that the reads fall into different
    // batches and reuse buffers in changing order.
    for (int32_t n : {1, 2, 150, 299, 300, 7, 64, 65, 200}) {
        TRecord* record = nullptr;
        ASSERT_TRUE(file.GetRecord(nullptr, n, true, false, 1, record));
        // Record numbers start at 1, so record n lies n - 1 records behind the first. The table is
        // not encrypted, which is why the bytes of the file can be compared with the buffer
        // directly.
        in.seekg(file.FirstRecordOffset() + int64_t{n - 1} * file.GetRecordSize());
        in.read(reinterpret_cast<char*>(onDisk.data()), static_cast<std::streamsize>(onDisk.size()));
        EXPECT_EQ(GetIntField(*record, fields[0]), n);
        EXPECT_EQ(std::memcmp(record->Data(), onDisk.data(), onDisk.size()), 0) << n;
        EXPECT_TRUE(record->SameAs(onDisk.data())) << n;
        file.ReleaseRecord(record);
    }
    // A taken buffer is zero over the record (its link field aside, which
    // names its number), whatever it held before.
    std::unique_ptr<TRecord> taken = file.TakePooledRecord();
    for (uint16_t i = 0; i < file.GetRecordSize(); ++i)
        if (i < RecordLinkOffset || i >= RecordIdOffset) {
            ASSERT_EQ(taken->Data()[i], 0) << i;
        }
    file.ReturnPooledRecord(taken);
}

// Searches the raw file for the description, the password, a row's text and a field name, then
// reopens it to show that the engine still gives all of them back in clear.
TEST_F(TarnDatafileDataFile, EncryptedTableHidesItsTextsAndRecordsOnDisk)
{
    const auto fields = HundredByteFields();
    {
        TDataFile file(&table);
        CreateTable(file, Name(), fields, true, "Payroll");
        AppendRecords(file, 3, [&](TRecord& r, int32_t i) {
            SetStringField(r, fields[2], "visible text");
            SetIntField(r, fields[1], i);
        });
    }
    std::ifstream in(Name(), std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a string.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("Payroll"), std::string::npos);
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    EXPECT_EQ(bytes.find("visible text"), std::string::npos);
    EXPECT_EQ(bytes.find("PAYLOAD"), std::string::npos);

    // A new TDataFile that is given only the file name, so what it returns below was not left over
    // from the writer.
    TDataFile file(&table);
    file.FileName = Name();
    file.Open();
    EXPECT_TRUE(file.IsEncrypted());
    EXPECT_EQ(file.GetDescription(), "Payroll");
    EXPECT_EQ(file.GetPassword(), "secret");
    // GetDescriptor counts from 0, so 2 is the third field, the one the text was stored in through
    // fields[2].
    EXPECT_EQ(file.GetDescriptor(2).FieldName.Get(), "PAYLOAD");
    EXPECT_NO_THROW(file.VerifyStructure());
    TRecord* record = nullptr;
    ASSERT_TRUE(file.GetRecord(nullptr, 3, false, false, 1, record));
    EXPECT_EQ(GetIntField(*record, fields[1]), 3);
    file.ReleaseRecord(record);
}

// Locks go by record number alone: the table is empty, yet 5 and 6 can be locked. A lock held by
// the other opener makes LockRecord return false rather than raise an error.
TEST_F(TarnDatafileDataFile, RecordLocksExcludeOtherOpeners)
{
    TDataFile first(&table);
    CreateTable(first, Name(), HundredByteFields());
    first.Close();
    first.Open();
    TDataFile second(&table);
    second.FileName = Name();
    second.Open();
    EXPECT_TRUE(first.LockRecord(5));
    EXPECT_FALSE(second.LockRecord(5));
    EXPECT_TRUE(second.LockRecord(6));
    EXPECT_TRUE(first.UnlockRecord(5));
    EXPECT_TRUE(second.LockRecord(5));
    EXPECT_TRUE(first.LockHeader());
    EXPECT_TRUE(first.UnlockHeader());
    // The header lock was given back on the line above, so there is nothing left to release and
    // the call reports false.
    EXPECT_FALSE(first.UnlockHeader());
}

// Both layouts must be refused before a file is created, so one check at the end covers them
// together.
TEST_F(TarnDatafileDataFile, CreateRefusesTooManyBlobFieldsAndTooBigRecords)
{
    std::vector<TFieldSpec> blobs;
    for (int i = 0; i < 129; ++i)
        blobs.push_back({"B" + std::to_string(i), TEngineDataType::edtBlob, 0, TEngineSubType::estMemo});
    TDataFile file(&table);
    file.FileName = Name();
    const auto blobFields = MakeFields(blobs);
    EXPECT_EQ(EngineErrorOf([&] { CreateTable(file, Name(), blobFields); }), TARN_BLOBLIMIT);
    std::vector<TFieldSpec> wide;
    // 261 strings at 252 bytes and the 9 bytes in front make 65,781, more than the 65,535 a 16-bit
    // record size can express. With 260 it would be 65,529 and still fit.
    for (int i = 0; i < 261; ++i)
        wide.push_back({"S" + std::to_string(i), TEngineDataType::edtString, 250});
    const auto wideFields = MakeFields(wide);
    EXPECT_EQ(EngineErrorOf([&] { CreateTable(file, Name(), wideFields); }), TARN_RECTOOBIG);
    EXPECT_FALSE(std::filesystem::exists(Name()));
}

// Damaged files: every case must end in an engine error, never a crash or a
// huge allocation.
struct TDamageCase {
    const char* Label;
    std::function<void(const std::string&)> Damage;
    bool OnVerify; // the damage shows in VerifyStructure rather than in Open
    uint16_t Code;
};

class TarnDatafileDamagedFile : public ::testing::TestWithParam<TDamageCase> {};

// Runs Open and VerifyStructure in one go, so the code compared is that of whichever raises first.
TEST_P(TarnDatafileDamagedFile, GivesTheCorruptionCode)
{
    const TDamageCase& c = GetParam();
    TScratchDir dir;
    TTestTable table;
    const std::string name = dir.File("BAD.DAT");
    {
        TDataFile file(&table);
        CreateTable(file, name, HundredByteFields());
        AppendRecords(file, 10, [](TRecord&, int32_t) {});
    }
    c.Damage(name);
    TDataFile file(&table);
    file.FileName = name;
    const int code = EngineErrorOf([&] {
        file.Open();
        file.VerifyStructure();
    });
    EXPECT_EQ(code, c.Code);
    // Shows which of the two raised: a failed Open leaves the file closed, whereas a failed
    // VerifyStructure leaves it open.
    EXPECT_EQ(file.IsOpen, c.OnVerify);
}

// The patched offsets are places in the header: 8 the version, 9 the free chain's head, 13 the
// next record number, 21 the record size, 23 the field count. Descriptors start at 127 and are 768
// bytes apart, so 127 + 768 is the second one. Its name begins at 2 with a length byte, hence \x06
// before KEYVAL and 7 bytes in all. The escape ends there only because K is not a hex digit. The
// free head 11 is just one past the ten records.
INSTANTIATE_TEST_SUITE_P(
    TarnDatafileCases, TarnDatafileDamagedFile,
    ::testing::Values(
        TDamageCase{"cutHeader", [](const std::string& n) { CutFile(n, 60); }, false, TARN_HEADERCORRUPT},
        TDamageCase{"cutDescriptors", [](const std::string& n) { CutFile(n, 127 + 768 + 100); }, false,
                    TARN_HEADERCORRUPT},
        TDamageCase{"tooManyFields", [](const std::string& n) { PatchValue<uint16_t>(n, 23, 5000); }, false,
                    TARN_HEADERCORRUPT},
        TDamageCase{"recordSizeZero", [](const std::string& n) { PatchValue<uint16_t>(n, 21, 0); }, false,
                    TARN_HEADERCORRUPT},
        TDamageCase{"wrongRecordSize", [](const std::string& n) { PatchValue<uint16_t>(n, 21, 101); }, true,
                    TARN_HEADERCORRUPT},
        TDamageCase{"partialRecord", [](const std::string& n) { CutFile(n, std::filesystem::file_size(n) - 30); },
                    true, TARN_HEADERCORRUPT},
        TDamageCase{"countBeyondFile", [](const std::string& n) { PatchValue<int32_t>(n, 13, 5000); }, true,
                    TARN_HEADERCORRUPT},
        TDamageCase{"freeHeadBeyondFile", [](const std::string& n) { PatchValue<int32_t>(n, 9, 11); }, true,
                    TARN_HEADERCORRUPT},
        TDamageCase{"fieldOffset", [](const std::string& n) { PatchValue<uint16_t>(n, 127 + 768 + 90, 20); }, true,
                    TARN_HEADERCORRUPT},
        TDamageCase{"duplicateName",
                    [](const std::string& n) { PatchBytes(n, 127 + 768 + 2, "\x06KEYVAL", 7); }, true,
                    TARN_HEADERCORRUPT},
        TDamageCase{"oldVersion", [](const std::string& n) { PatchValue<uint8_t>(n, 8, 4); }, true,
                    TARN_OLDVERSION}),
    [](const auto& info) { return std::string(info.param.Label); });

// Cutting 300 bytes removes records 8 to 10, while the header still counts ten. Record 9 is a
// valid number without bytes behind it and gives a read error. 0 and 12 are not valid at all: 11
// would be the next append, and 12 would leave a gap.
TEST_F(TarnDatafileDataFile, ARecordBeyondTheFileGivesAnErrorNotGarbage)
{
    {
        TDataFile file(&table);
        CreateTable(file, Name(), HundredByteFields());
        AppendRecords(file, 10, [](TRecord&, int32_t) {});
    }
    CutFile(Name(), std::filesystem::file_size(Name()) - 300);
    TDataFile file(&table);
    file.FileName = Name();
    file.Open();
    TRecord* record = nullptr;
    EXPECT_EQ(EngineErrorOf([&] { file.GetRecord(nullptr, 9, false, false, 1, record); }), TARN_READERR);
    EXPECT_EQ(EngineErrorOf([&] { file.GetRecord(nullptr, 0, false, false, 1, record); }), TARN_FILECORRUPT);
    EXPECT_EQ(EngineErrorOf([&] { file.GetRecord(nullptr, 12, false, false, 1, record); }), TARN_FILECORRUPT);
    // The failed reads must not spoil the open file: record 2 lies before the cut and can still be
    // read.
    ASSERT_TRUE(file.GetRecord(nullptr, 2, false, false, 1, record));
    file.ReleaseRecord(record);
}

} // namespace
} // namespace tarn::test
