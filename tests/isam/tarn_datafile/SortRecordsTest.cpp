// The record sort: order against std::stable_sort, the runs a lowered cache
// forces, distinct, limit and grouping, and clean-up of the ".TMP" run files
// when the file layer fails at any step.
#include "DataFileTestSupport.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/FileList.h"
#include "isam/base/LibraryStartup.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>

namespace tarn::test {
namespace {

// Where the file layer fails: the n-th call (1-based) of a kind; 0 never.
struct TFaultPlan {
    int RunCreate = 0;
    int RunWrite = 0;
    int RunRead = 0;
    int DataRead = 0;
    int DataWrite = 0;
};

// One probe is shared by a data file and the run files it makes, so the counts go on from one run
// file to the next. A plan of RunRead 20 means the twentieth read over all the runs together, not
// within one of them.
struct TSortProbe {
    TFaultPlan Plan;
    int RunCreates = 0, RunWrites = 0, RunReads = 0, DataReads = 0, DataWrites = 0;
    // Holds back only the data file's counters and faults, so filling the table uses up none of
    // the planned calls. Run files count whether or not it is set.
    bool Armed = false;
    // The size of each run write that was not made to fail, in order. The run tests read one run
    // from each entry, which relies on a run going out in a single write.
    std::vector<int64_t> RunBytes;
    std::vector<std::string> RunNames;
};

// Counts each call before passing it on, and raises in place of the planned one. The counter is
// raised first and then compared, so the first call is 1 and a plan of 0 never matches.
class TProbedRunFile : public TFileHandler {
public:
    explicit TProbedRunFile(TSortProbe& probe) : probe_(probe) {}

    void CreateNew() override
    {
        // Noted before the fault check, so that a create that fails still leaves its name here.
        probe_.RunNames.push_back(FileName);
        if (++probe_.RunCreates == probe_.Plan.RunCreate)
            RaiseEngineError(TARN_WRITEERR, EngineErrorContext{.Table = FileName});
        TFileHandler::CreateNew();
    }
    void Write(const void* buffer, int32_t count) override
    {
        if (++probe_.RunWrites == probe_.Plan.RunWrite)
            RaiseEngineError(TARN_WRITEERR, EngineErrorContext{.Table = FileName});
        probe_.RunBytes.push_back(count);
        TFileHandler::Write(buffer, count);
    }
    int32_t Read(void* buffer, int32_t count, bool allowShort) override
    {
        if (++probe_.RunReads == probe_.Plan.RunRead)
            RaiseEngineError(TARN_READERR, EngineErrorContext{.Table = FileName});
        return TFileHandler::Read(buffer, count, allowShort);
    }

private:
    TSortProbe& probe_;
};

// The data file under test, with the same counting on its own reads and writes. It also supplies
// the run files, so a sort's temporary files report to the same probe.
class TProbedDataFile : public TDataFile {
public:
    TProbedDataFile(TTableFileOwner* table, TSortProbe& probe) : TDataFile(table), probe_(probe) {}

    int32_t Read(void* buffer, int32_t count, bool allowShort) override
    {
        // The test of Armed comes first and cuts the expression short, so the counter stands still
        // until the probe is armed. DataRead 3 is then the third read after arming.
        if (probe_.Armed && ++probe_.DataReads == probe_.Plan.DataRead)
            RaiseEngineError(TARN_READERR, EngineErrorContext{.Table = FileName});
        return TDataFile::Read(buffer, count, allowShort);
    }
    void Write(const void* buffer, int32_t count) override
    {
        if (probe_.Armed && ++probe_.DataWrites == probe_.Plan.DataWrite)
            RaiseEngineError(TARN_WRITEERR, EngineErrorContext{.Table = FileName});
        TDataFile::Write(buffer, count);
    }
    void WriteAt(int64_t offset, const void* buffer, int32_t count) override
    {
        // Shares its counter with Write, so a planned data write is found whichever of the two
        // calls the file makes.
        if (probe_.Armed && ++probe_.DataWrites == probe_.Plan.DataWrite)
            RaiseEngineError(TARN_WRITEERR, EngineErrorContext{.Table = FileName});
        TDataFile::WriteAt(offset, buffer, count);
    }

protected:
    // The sort gets its run files from this hook; without the override they would be plain
    // handlers and neither counts nor faults would reach them.
    std::unique_ptr<TFileHandler> NewRunFile() override { return std::make_unique<TProbedRunFile>(probe_); }

private:
    TSortProbe& probe_;
};

// Keys with many duplicates, so the order of equal keys shows.
int32_t KeyOf(int32_t i) { return (i * 7919) % 97 - 40; }

// Keeps a fresh table of 100-byte records for each test. Fill numbers the payloads 1 to n in the
// order of appending, so after a sort the payloads tell where each record came from and can be
// compared with StableOrder.
class TarnDatafileSort : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Run files have to land in the scratch folder: the tests look there for leftovers and
        // check that each run's name starts with its path.
        table.Session.SetPrivateDirectory(dir.Path());
        file = std::make_unique<TProbedDataFile>(&table, probe);
        CreateTable(*file, Name(), fields);
    }

    std::string Name() const { return dir.File("RESULT.DAT"); }

    // The payload starts again at 1 on each call, while records are appended after those present.
    // Payload and original record number agree only when the table was empty before.
    void Fill(int32_t count)
    {
        AppendRecords(*file, count, [&](TRecord& r, int32_t i) {
            SetIntField(r, fields[0], KeyOf(i));
            SetIntField(r, fields[1], i);
            SetStringField(r, fields[2], "row " + std::to_string(i));
        });
    }

    // The direction travels in the descriptor, so a copy is changed and the table's own fields
    // stay as they are.
    TFieldDescriptor SortField(bool descending) const
    {
        TFieldDescriptor field = fields[0];
        field.SortDescending = descending ? 1 : 0;
        return field;
    }

    // A limit of -1 keeps all rows, while 0 keeps none. The fixture is passed as the callbacks'
    // context, which the callbacks here ignore. The flush and the header write follow so that
    // tests may look at the file's size and bytes directly.
    void Sort(bool descending = false, bool distinct = false, const TSortAggregate& aggregate = {},
              const TSortFilter& filter = {}, int32_t limit = -1)
    {
        const TFieldDescriptor field = SortField(descending);
        file->SortRecords(1, &field, false, distinct, this, aggregate, {}, filter, limit);
        file->FlushRecords();
        file->WriteHeader(false);
    }

    // Payloads in stored order, checking each record's own number and id.
    std::vector<int32_t> StoredPayloads()
    {
        std::vector<int32_t> payloads;
        for (int32_t n = 1; n <= file->GetRecordCount(); ++n) {
            TRecord* record = nullptr;
            EXPECT_TRUE(file->GetRecord(nullptr, n, true, false, 1, record));
            EXPECT_EQ(record->GetStatus(), RecordLive);
            EXPECT_EQ(record->GetRecordId(), n);
            // A live record carries its own number at this offset. The sort moves records to new
            // places, so a number left from the old place shows up here.
            int32_t own;
            std::memcpy(&own, record->Data() + RecordLinkOffset, 4);
            EXPECT_EQ(own, n);
            payloads.push_back(GetIntField(*record, fields[1]));
            file->ReleaseRecord(record);
        }
        return payloads;
    }

    // The expected payloads for a table filled by Fill. Keys repeat every 97 records: 1 and 98
    // both have 22, since 7919 % 97 is 62 and 62 - 40 is 22. Descending turns the comparison round
    // rather than reversing the result, so 1 comes before 98 in both directions.
    static std::vector<int32_t> StableOrder(int32_t count, bool descending)
    {
        std::vector<int32_t> order(static_cast<size_t>(count));
        std::iota(order.begin(), order.end(), 1);
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
            return descending ? KeyOf(a) > KeyOf(b) : KeyOf(a) < KeyOf(b);
        });
        return order;
    }

    TScratchDir dir;
    TTestTable table;
    TSortProbe probe;
    const std::vector<TFieldDescriptor> fields = HundredByteFields();
    // Declared last and so destroyed first, while the folder, the table and the probe it refers to
    // still exist.
    std::unique_ptr<TProbedDataFile> file;
};

struct TRunCase {
    const char* Label;
    int32_t RecordCacheLimit;
    bool Descending;
    // Records expected in each run, in the order the runs are written.
    std::vector<int64_t> RunRecords;
};

// The fixture is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class TarnDatafileSortRuns : public TarnDatafileSort, public ::testing::WithParamInterface<TRunCase> {};

TEST_P(TarnDatafileSortRuns, MergedRunsGiveTheStableOrderAndLeaveNoTempFiles)
{
    const TRunCase& c = GetParam();
    const int32_t count = 20971;
    Fill(count);
    table.Session.RecordCacheLimit = c.RecordCacheLimit;
    // The sort goes through runs only if the cache does not hold the whole table, so this is
    // checked before sorting.
    ASSERT_LT(file->CachedRecordCount(), static_cast<size_t>(count));

    Sort(c.Descending);
    // A run holds each record followed by its sort key.
    const int64_t entryBytes = 100 + SortKeyLength({SortField(c.Descending)});
    // With one write for each run, the bytes divided by the entry size give its record count. At a
    // limit of 5000, the 20971 records make four full runs and one of 971.
    std::vector<int64_t> runRecords;
    for (int64_t bytes : probe.RunBytes)
        runRecords.push_back(bytes / entryBytes);
    EXPECT_EQ(runRecords, c.RunRecords);
    for (const std::string& name : probe.RunNames) {
        EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
        // A search from position 0 only: it answers 0 when the name starts with the folder's path.
        EXPECT_EQ(name.rfind(dir.Path(), 0), 0u) << name;
    }
    EXPECT_TRUE(dir.FilesWithExtension(".TMP").empty());
    EXPECT_EQ(file->GetRecordCount(), count);
    // Equal keys lie in different runs, so this order also needs the merge to take the earlier run
    // first on a tie.
    EXPECT_EQ(StoredPayloads(), StableOrder(count, c.Descending));

    TARN_REQUIRE_INSPECTOR();
    const TInspection inspection = Inspect({Name()});
    EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
}

INSTANTIATE_TEST_SUITE_P(
    TarnDatafileCases, TarnDatafileSortRuns,
    ::testing::Values(TRunCase{"defaultLimit", 8192, false, {8192, 8192, 4587}},
                      TRunCase{"descending", 8192, true, {8192, 8192, 4587}},
                      TRunCase{"lowered", 5000, false, {5000, 5000, 5000, 5000, 971}}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(TarnDatafileSort, ACachedTableSortsInMemoryWithoutRunFiles)
{
    Fill(60);
    // The other side of the choice between memory and runs: all 60 records must still be cached
    // when the sort starts.
    ASSERT_EQ(file->CachedRecordCount(), 60u);
    Sort();
    EXPECT_EQ(probe.RunCreates, 0);
    EXPECT_EQ(StoredPayloads(), StableOrder(60, false));
}

// An encrypted table's runs and output hold its records scrambled, as the
// file does, while the keys are built from the plain values.
TEST_F(TarnDatafileSort, AnEncryptedTableSortsThroughRunsAndStaysScrambled)
{
    // Takes the place of the plain table from SetUp. No sort has run yet, so the shared probe
    // still has no runs counted.
    file = std::make_unique<TProbedDataFile>(&table, probe);
    const std::string name = dir.File("SECRET.DAT");
    CreateTable(*file, name, fields, true);
    const int32_t count = 20971;
    Fill(count);
    table.Session.RecordCacheLimit = 5000;
    Sort(true);
    EXPECT_EQ(probe.RunCreates, 5);
    // Read through the file object, which gives plain values; the check after it reads the raw
    // bytes instead.
    EXPECT_EQ(StoredPayloads(), StableOrder(count, true));
    std::ifstream stored(name, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(stored), std::istreambuf_iterator<char>()};
    // Fill writes "row 1" into the first record and as the start of many others, so a single
    // record stored plain would be found.
    EXPECT_EQ(bytes.find("row 1"), std::string::npos);
}

TEST_F(TarnDatafileSort, LimitCutsTheFile)
{
    Fill(60);
    Sort(false, false, {}, {}, 10);
    EXPECT_EQ(file->GetRecordCount(), 10);
    // The next number to give out is one past the ten records kept.
    EXPECT_EQ(int32_t{file->GetHeader().NextRecordNo}, 11);
    EXPECT_EQ(table.RecordCount, 10);
    // The 50 records beyond the limit must be gone from the disk as well: what remains is the
    // space before the first record and ten records of 100 bytes.
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(Name())), file->FirstRecordOffset() + 10 * 100);
    // The limit applies to the sorted order, so the ten are the first of all 60 sorted and not the
    // first ten appended.
    auto expected = StableOrder(60, false);
    expected.resize(10);
    EXPECT_EQ(StoredPayloads(), expected);
}

TEST_F(TarnDatafileSort, ALimitOfNoRowsLeavesTheFileEmpty)
{
    Fill(60);
    Sort(false, false, {}, {}, 0);
    EXPECT_EQ(file->GetRecordCount(), 0);
    EXPECT_EQ(table.RecordCount, 0);
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(Name())), file->FirstRecordOffset());
    // Grouped, no group either.
    Fill(60);
    // Refilled first, since the sort before left the file empty. The callback does nothing because
    // a limit of 0 leaves no group to keep.
    Sort(false, false, [](void*, bool, uint8_t*, uint8_t*) {}, {}, 0);
    EXPECT_EQ(file->GetRecordCount(), 0);
}

TEST_F(TarnDatafileSort, DistinctKeepsTheFirstRecordOfEachKey)
{
    Fill(300);
    // 300 records at 64 to a run make five runs. Key 22 belongs to records 1, 98, 195 and 292,
    // which fall into four different runs, so its duplicates meet only in the merge.
    table.Session.RecordCacheLimit = 64; // through runs
    Sort(false, true);
    std::vector<int32_t> expected;
    // Equal keys are neighbours in this order, so comparing with the last one kept is enough. Of
    // 1, 98, 195 and 292 only 1 stays.
    for (int32_t i : StableOrder(300, false))
        if (expected.empty() || KeyOf(expected.back()) != KeyOf(i))
            expected.push_back(i);
    EXPECT_EQ(StoredPayloads(), expected);
    EXPECT_EQ(table.RecordCount, static_cast<int32_t>(expected.size()));
    EXPECT_TRUE(dir.FilesWithExtension(".TMP").empty());
}

TEST_F(TarnDatafileSort, GroupsFoldThroughTheCallbacksAndTheFilterDropsRows)
{
    Fill(300);
    const TFieldDescriptor payload = fields[1];
    int32_t starts = 0;
    // Here b is the group's row and a is the row being added. A call with start set opens a group
    // and leaves b as given; later calls add a's payload to the total in b. Records 2, 99, 196 and
    // 293 share key -13 and must end as one row with 590.
    const TSortAggregate sum = [&](void*, bool start, uint8_t* a, uint8_t* b) {
        if (start) {
            ++starts;
            return;
        }
        int32_t total, add;
        std::memcpy(&total, b + payload.ValueOffset + 1, 4);
        std::memcpy(&add, a + payload.ValueOffset + 1, 4);
        total += add;
        std::memcpy(b + payload.ValueOffset + 1, &total, 4);
    };
    const int32_t droppedKey = KeyOf(1);
    // Answering false drops the row. It sees groups already folded: the dropped key still counts
    // among the starts below but has no row in the result.
    const TSortFilter filter = [&](void*, uint8_t* row) {
        int32_t key;
        std::memcpy(&key, row + fields[0].ValueOffset + 1, 4);
        return key != droppedKey;
    };
    Sort(false, false, sum, filter, -1);

    std::vector<int32_t> expected;
    // Lies outside the range of KeyOf, -40 to 56, so the first record is sure to open a group.
    int32_t lastKey = INT32_MIN;
    for (int32_t i : StableOrder(300, false)) {
        if (KeyOf(i) != lastKey)
            expected.push_back(0);
        lastKey = KeyOf(i);
        expected.back() += i;
    }
    // Each key once in sorted order, in step with the sums in expected, so a position found here
    // is the position to erase there.
    std::vector<int32_t> keys;
    for (int32_t i : StableOrder(300, false))
        if (keys.empty() || keys.back() != KeyOf(i))
            keys.push_back(KeyOf(i));
    // All 97 keys from -40 to 56 occur, so key 22 sits at position 62.
    const auto dropped = std::find(keys.begin(), keys.end(), droppedKey) - keys.begin();
    expected.erase(expected.begin() + dropped);
    EXPECT_EQ(starts, static_cast<int32_t>(keys.size()));
    EXPECT_EQ(StoredPayloads(), expected);
}

TEST_F(TarnDatafileSort, ALimitOnGroupsCountsWholeGroups)
{
    Fill(300);
    const TFieldDescriptor payload = fields[1];
    // Counts the rows of a group: the start sets 1 for the row that opens it, and each later call
    // adds one.
    const TSortAggregate count = [&](void*, bool start, uint8_t*, uint8_t* b) {
        if (start) {
            const int32_t one = 1;
            std::memcpy(b + payload.ValueOffset + 1, &one, 4);
            return;
        }
        int32_t total;
        std::memcpy(&total, b + payload.ValueOffset + 1, 4);
        ++total;
        std::memcpy(b + payload.ValueOffset + 1, &total, 4);
    };
    Sort(false, false, count, {}, 5);
    // A limit on rows would show here. The two lowest keys have three records each, so five rows
    // would give only two groups, the second cut to two.
    ASSERT_EQ(file->GetRecordCount(), 5);
    for (int32_t group : StoredPayloads())
        EXPECT_GE(group, 3); // 300 keys over 97 values: no group is cut short
}

TEST_F(TarnDatafileSort, DeletedRecordsAreLeftOutAndTheFileCut)
{
    Fill(400);
    // One record near the start, one in the middle and one just before the end, so live records
    // follow each gap.
    for (int32_t n : {3, 150, 399}) {
        TRecord* record = nullptr;
        ASSERT_TRUE(file->GetRecord(nullptr, n, false, false, 1, record));
        file->DeleteRecord(record);
        file->ReleaseRecord(record);
    }
    file->FlushRecords();
    Sort();
    std::vector<int32_t> expected;
    for (int32_t i : StableOrder(400, false))
        if (i != 3 && i != 150 && i != 399)
            expected.push_back(i);
    EXPECT_EQ(file->GetRecordCount(), 397);
    // The sort leaves no gaps, so the chain of free records must be empty; a head left over would
    // offer a live record for reuse.
    EXPECT_EQ(int32_t{file->GetHeader().FreeRecordHead}, 0);
    EXPECT_EQ(StoredPayloads(), expected);
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(Name())), file->FirstRecordOffset() + 397 * 100);
}

// The same sort with no folder behind it. The table and probe are its own, and the private
// directory is left unset.
TEST_F(TarnDatafileSort, AnInMemoryTableSortsThroughMemoryRunFiles)
{
    TTestTable memoryTable;
    TSortProbe memoryProbe;
    TProbedDataFile memoryFile(&memoryTable, memoryProbe);
    // Set before CreateTable, so that the file is made in memory from the start.
    memoryFile.InMemory = true;
    CreateTable(memoryFile, "SORTED.DAT", fields);
    AppendRecords(memoryFile, 1000, [&](TRecord& r, int32_t i) {
        SetIntField(r, fields[0], KeyOf(i));
        SetIntField(r, fields[1], i);
    });
    memoryTable.Session.RecordCacheLimit = 300;
    const TFieldDescriptor field = SortField(false);
    memoryFile.SortRecords(1, &field, false, false, nullptr, {}, {}, {}, -1);
    // 1000 records at 300 to a run give 300, 300, 300 and 100.
    EXPECT_EQ(memoryProbe.RunCreates, 4);
    // A listing of the scratch folder would not show files held in memory, so each run is looked
    // up by its name.
    for (const std::string& name : memoryProbe.RunNames)
        EXPECT_FALSE(EngineFileExists(name, true)) << name;
    std::vector<int32_t> payloads;
    for (int32_t n = 1; n <= 1000; ++n) {
        TRecord* record = nullptr;
        ASSERT_TRUE(memoryFile.GetRecord(nullptr, n, true, false, 1, record));
        payloads.push_back(GetIntField(*record, fields[1]));
        memoryFile.ReleaseRecord(record);
    }
    EXPECT_EQ(payloads, StableOrder(1000, false));
    // No scratch folder clears this file away, so it is closed and deleted here.
    memoryFile.Close();
    memoryFile.Delete();
}

struct TLanguageCase {
    const char* Label;
    uint16_t LanguageId;
    // Read only by the descending text test; the cases that compare the two sort paths leave it
    // empty.
    std::vector<int32_t> Order; // payloads
};

// The base library is started and ended around each test. The tables and files are locals of the
// test body, so they are gone before TearDown ends the library.
class TarnDatafileSortLanguage : public ::testing::TestWithParam<TLanguageCase> {
protected:
    void SetUp() override { InitBaseLibrary(); }
    void TearDown() override { DoneBaseLibrary(); }
};

// A descending string field: language 0 inverts the key bytes, other
// languages let the collation decide and turn its answer round. Both put
// nulls last and keep equal texts in record-id order.
TEST_P(TarnDatafileSortLanguage, DescendingTextsFollowTheTableLanguage)
{
    const TLanguageCase& c = GetParam();
    TScratchDir dir;
    TTestTable table;
    TDataFile file(&table);
    const auto fields = MakeFields({{"NAME", TEngineDataType::edtString, 10}, {"PAYLOAD", TEngineDataType::edtInteger}});
    file.FileName = dir.File("LANG.DAT");
    file.CreateDataFile(c.LanguageId, 0, 0, 0, false, "", "", 0, 2, fields.data());
    const std::vector<const char*> texts{"a", "b", nullptr, "\xE4", "a"}; // a umlaut in Windows-1252
    AppendRecords(file, 5, [&](TRecord& r, int32_t i) {
        // For the null entry the set is skipped, and the field stays null as the cleared record
        // left it.
        if (const char* text = texts[static_cast<size_t>(i - 1)])
            SetStringField(r, fields[0], text);
        SetIntField(r, fields[1], i);
    });
    TFieldDescriptor field = fields[0];
    field.SortDescending = 1;
    file.SortRecords(1, &field, false, false, nullptr, {}, {}, {}, -1);
    std::vector<int32_t> order;
    for (int32_t n = 1; n <= 5; ++n) {
        TRecord* record = nullptr;
        ASSERT_TRUE(file.GetRecord(nullptr, n, false, false, 1, record));
        order.push_back(GetIntField(*record, fields[1]));
        file.ReleaseRecord(record);
    }
    // By bytes, \xE4 is the highest and puts record 4 first, then b (2), the two a's (1, 5) and
    // the null (3). With the German collation b leads, and 1, 4 and 5 tie and keep their record
    // order.
    EXPECT_EQ(order, c.Order);
}

INSTANTIATE_TEST_SUITE_P(TarnDatafileCases, TarnDatafileSortLanguage,
                         ::testing::Values(TLanguageCase{"bytes", 0, {4, 2, 1, 5, 3}},
                                           // The collation ignores the accent: the umlaut ties
                                           // with a, and record ids order the three.
                                           TLanguageCase{"german", 0x0407, {2, 1, 4, 5, 3}}),
                         [](const auto& info) { return std::string(info.param.Label); });

// The sort of a table the cache holds whole and the sort through runs of
// one the cache cannot hold give one order, for several fields in mixed
// directions, texts with and without a language, ties and nulls.
class TarnDatafileSortPaths : public ::testing::TestWithParam<TLanguageCase> {
protected:
    void SetUp() override { InitBaseLibrary(); }
    void TearDown() override { DoneBaseLibrary(); }

    // Lies between the two cache limits used below, 500 and 8192, so one call sorts in memory and
    // the other through runs.
    static constexpr int32_t Rows = 3000;

    // The payloads in sorted order, with the cache limited to cacheLimit
    // records while the table is filled and sorted.
    static std::vector<int32_t> SortedPayloads(uint16_t languageId, int32_t cacheLimit,
                                               const std::vector<std::pair<int, bool>>& order, bool& inMemory)
    {
        TScratchDir dir;
        TTestTable table;
        table.Session.RecordCacheLimit = cacheLimit;
        // The byte limit follows the record limit so that it does not take effect first. A record
        // here takes 31 bytes: 9 ahead of the fields, then 12, 5 and 5. At 64 bytes each, the
        // count is what limits the cache.
        table.Session.RecordCacheBytes = cacheLimit * 64;
        TDataFile file(&table);
        const auto fields = MakeFields({{"NAME", TEngineDataType::edtString, 10},
                                        {"NUM", TEngineDataType::edtInteger},
                                        {"PAYLOAD", TEngineDataType::edtInteger}});
        file.FileName = dir.File("PATHS.DAT");
        file.CreateDataFile(languageId, 0, 0, 0, false, "", "", 0, 3, fields.data());
        // Mixes case, accents, a prefix and a null, so that byte order and collation disagree. 7
        // and 9 have no common factor, so i * 7 % 9 passes through all nine names in turn.
        const std::vector<const char*> names{"a", "B", "b", "\xE4", "A", "ab", nullptr, "\xC4b", "z"};
        AppendRecords(file, Rows, [&](TRecord& r, int32_t i) {
            if (const char* name = names[static_cast<size_t>(i * 7 % 9)])
                SetStringField(r, fields[0], name);
            // Each eleventh row has a null number. The others run from -8 to 8, which leaves many
            // ties on both fields among 3000 rows.
            if (i % 11 != 0)
                SetIntField(r, fields[1], (i * 31) % 17 - 8);
            SetIntField(r, fields[2], i);
        });
        // Taken after the fill and before the sort, since it tells which way the sort is about to
        // go.
        inMemory = file.CachedRecordCount() == static_cast<size_t>(Rows);
        std::vector<TFieldDescriptor> sortFields;
        // Each pair is a position in fields and whether that field sorts descending; the order of
        // the pairs is the order of significance.
        for (const auto& [field, descending] : order) {
            sortFields.push_back(fields[static_cast<size_t>(field)]);
            sortFields.back().SortDescending = descending ? 1 : 0;
        }
        file.SortRecords(static_cast<uint16_t>(sortFields.size()), sortFields.data(), false, false, nullptr, {}, {},
                         {}, -1);
        std::vector<int32_t> payloads;
        for (int32_t n = 1; n <= Rows; ++n) {
            TRecord* record = nullptr;
            EXPECT_TRUE(file.GetRecord(nullptr, n, true, false, 1, record));
            payloads.push_back(GetIntField(*record, fields[2]));
            file.ReleaseRecord(record);
        }
        return payloads;
    }
};

TEST_P(TarnDatafileSortPaths, RunsAndMemoryGiveOneOrder)
{
    const std::vector<std::vector<std::pair<int, bool>>> orders{
        {{0, false}, {1, true}}, {{1, false}, {0, true}}, {{0, true}}, {{1, true}, {0, false}}, {{1, false}}};
    for (const auto& order : orders) {
        // Both flags start with the value that fails the checks below, so a call that did not set
        // them would be noticed.
        bool cached = false;
        bool runs = true;
        const std::vector<int32_t> inMemory = SortedPayloads(GetParam().LanguageId, 8192, order, cached);
        const std::vector<int32_t> throughRuns = SortedPayloads(GetParam().LanguageId, 500, order, runs);
        ASSERT_TRUE(cached);
        ASSERT_FALSE(runs);
        EXPECT_EQ(inMemory, throughRuns) << "fields " << order.size() << ", first " << order[0].first;
    }
}

INSTANTIATE_TEST_SUITE_P(TarnDatafileCases, TarnDatafileSortPaths,
                         ::testing::Values(TLanguageCase{"bytes", 0, {}}, TLanguageCase{"german", 0x0407, {}}),
                         [](const auto& info) { return std::string(info.param.Label); });

class TarnDatafileSortFault : public TarnDatafileSort, public ::testing::WithParamInterface<std::pair<const char*, TFaultPlan>> {};

TEST_P(TarnDatafileSortFault, AFailedSortLeavesNoTempFiles)
{
    Fill(20971);
    // Set after the fill, so that the planned data reads and writes are counted from the start of
    // the sort.
    probe.Plan = GetParam().second;
    probe.Armed = true;
    const TFieldDescriptor field = SortField(false);
    const int code = EngineErrorOf([&] { file->SortRecords(1, &field, false, false, nullptr, {}, {}, {}, -1); });
    probe.Armed = false;
    // The plans include read and write faults, so either code will do. A sort that raised nothing
    // gives 0 and fails here.
    EXPECT_TRUE(code == TARN_READERR || code == TARN_WRITEERR) << code;
    // Shows that the sort had begun making runs; otherwise finding no temporary files would prove
    // nothing.
    EXPECT_FALSE(probe.RunNames.empty());
    EXPECT_TRUE(dir.FilesWithExtension(".TMP").empty());
    // The file object stays usable and a second sort succeeds.
    file->Close();
    file->Open();
    // The plan is still in place, but a fault fires only when its counter equals the planned
    // number. The run counters are already past it, and the data counters stand still once
    // disarmed.
    EXPECT_NO_THROW(file->SortRecords(1, &field, false, false, nullptr, {}, {}, {}, -1));
    EXPECT_TRUE(dir.FilesWithExtension(".TMP").empty());
}

INSTANTIATE_TEST_SUITE_P(TarnDatafileCases, TarnDatafileSortFault,
                         ::testing::Values(std::make_pair("runCreate", TFaultPlan{.RunCreate = 3}),
                                           std::make_pair("runWrite", TFaultPlan{.RunWrite = 2}),
                                           std::make_pair("mergeRead", TFaultPlan{.RunRead = 20}),
                                           std::make_pair("dataRead", TFaultPlan{.DataRead = 3}),
                                           std::make_pair("outputWrite", TFaultPlan{.DataWrite = 2})),
                         [](const auto& info) { return std::string(info.param.first); });

} // namespace
} // namespace tarn::test
