// Appends against damaged deleted-record chains must stop with the corruption
// error before touching a live row; the inspector must report each damage.
// Also the negative blob field count, pooled buffers that grew past the
// record size, and an append that fails after taking its slot.
#include "isam/tarn_datafile/DataFileTestSupport.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorTable.h"

#include <filesystem>

namespace tarn::test {
namespace {

constexpr int32_t RecordCount = 12;
constexpr int64_t RecordSize = 100;
// The hundred-byte layout has three descriptors.
constexpr int64_t FirstRecord = 127 + 3 * 768;

int64_t RecordOffset(int32_t n) { return FirstRecord + (n - 1) * RecordSize; }

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> RecordBytes(const std::vector<uint8_t>& file, int32_t n)
{
    const auto at = static_cast<std::ptrdiff_t>(RecordOffset(n));
    if (file.size() < static_cast<size_t>(at + RecordSize))
        return {};
    return std::vector<uint8_t>(file.begin() + at, file.begin() + at + RecordSize);
}

class HardeningTarnFilesTable : public ::testing::Test {
protected:
    std::string Name() const { return dir.File("CHAIN.DAT"); }

    // Twelve live records, then 5 and 9 deleted: the chain runs 9 -> 5 -> 0.
    void MakeTable()
    {
        TDataFile file(&table);
        CreateTable(file, Name(), fields);
        AppendRecords(file, RecordCount, [&](TRecord& r, int32_t i) { SetIntField(r, fields[1], i); });
        for (int32_t n : {5, 9}) {
            TRecord* record = nullptr;
            ASSERT_TRUE(file.GetRecord(nullptr, n, false, false, 1, record));
            file.DeleteRecord(record);
            file.ReleaseRecord(record);
        }
        file.FlushRecords();
        file.WriteHeader(false);
    }

    // One append as the engine's cursor makes it: a free buffer overwritten
    // whole, then records and header written.
    static void Append(TDataFile& file, const TFieldDescriptor& payload, int32_t value)
    {
        TRecord* record = file.GetFreeRecord(nullptr);
        ASSERT_NE(record, nullptr);
        record->Clear(true);
        record->SetStatus(RecordLive);
        SetIntField(*record, payload, value);
        file.ReleaseRecord(record);
        file.FlushRecords();
        file.WriteHeader(false);
    }

    TScratchDir dir;
    TTestTable table;
    const std::vector<TFieldDescriptor> fields = HundredByteFields();
};

struct TChainDamage {
    const char* Label;
    std::function<void(const std::string&)> Damage;
    // What the inspector says about it.
    const char* Finding;
};

class HardeningTarnFilesChain : public HardeningTarnFilesTable,
                                public ::testing::WithParamInterface<TChainDamage> {};

TEST_P(HardeningTarnFilesChain, AppendsRaiseTheCorruptionErrorAndLeaveLiveRowsAlone)
{
    const TChainDamage& c = GetParam();
    MakeTable();
    c.Damage(Name());
    const std::vector<uint8_t> before = FileBytes(Name());
    std::vector<int32_t> live;
    for (int32_t n = 1; n <= RecordCount; ++n) {
        const std::vector<uint8_t> bytes = RecordBytes(before, n);
        if (!bytes.empty() && bytes[0] == RecordLive)
            live.push_back(n);
    }

    ASSERT_TRUE(InspectorReady());
    const TInspection inspection = Inspect({Name()});
    EXPECT_EQ(inspection.ExitCode, 1) << inspection.Output;
    EXPECT_NE(inspection.Output.find(c.Finding), std::string::npos) << inspection.Output;

    TDataFile file(&table);
    file.FileName = Name();
    file.Open();
    // A damaged chain may still hand out its genuinely deleted records
    // before it reaches the damage; it must never hand out more.
    int code = 0;
    int appends = 0;
    while (code == 0 && appends < 3) {
        code = EngineErrorOf([&] { Append(file, fields[1], 1000 + appends); });
        if (code == 0)
            ++appends;
    }
    EXPECT_EQ(code, TARN_FILECORRUPT) << "after " << appends << " appends";
    EXPECT_EQ(GetEngineErrorContext(eckTable), "TESTTABLE");
    EXPECT_FALSE(file.FlushRecords()) << "the refused append left nothing to write";
    EXPECT_EQ(file.GetHeader().HeaderDirty, 0);
    file.Close();

    const std::vector<uint8_t> after = FileBytes(Name());
    for (int32_t n : live)
        EXPECT_EQ(RecordBytes(after, n), RecordBytes(before, n)) << "live record " << n;
}

void PatchLink(const std::string& path, int32_t record, int32_t link)
{
    PatchValue<int32_t>(path, RecordOffset(record) + 1, link);
}

INSTANTIATE_TEST_SUITE_P(
    HardeningTarnFilesCases, HardeningTarnFilesChain,
    ::testing::Values(
        TChainDamage{"loop", [](const std::string& n) { PatchLink(n, 5, 9); }, "deleted chain loops back to record 9"},
        TChainDamage{"liveHead", [](const std::string& n) { PatchValue<int32_t>(n, 9, 3); },
                     "deleted chain reaches record 3, whose status is 0"},
        TChainDamage{"liveLink", [](const std::string& n) { PatchLink(n, 9, 7); },
                     "deleted chain reaches record 7, whose status is 0"},
        TChainDamage{"selfLink", [](const std::string& n) { PatchLink(n, 9, 9); },
                     "deleted chain loops back to record 9"},
        TChainDamage{"headAtTheEnd", [](const std::string& n) { PatchValue<int32_t>(n, 9, RecordCount + 1); },
                     "FreeRecordHead 13 outside 0 to 12"},
        TChainDamage{"headPastTheEnd", [](const std::string& n) { PatchValue<int32_t>(n, 9, 40); },
                     "FreeRecordHead 40 outside 0 to 12"},
        TChainDamage{"linkPastTheEnd", [](const std::string& n) { PatchLink(n, 9, 40); },
                     "deleted-chain link 40 outside 0 to 12"},
        TChainDamage{"cutFile", [](const std::string& n) { CutFile(n, RecordOffset(9)); },
                     "header counts 12 records, the file holds 8"}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(HardeningTarnFilesTable, ASoundChainIsStillReusedNewestFirst)
{
    MakeTable();
    TDataFile file(&table);
    file.FileName = Name();
    file.Open();
    for (int i = 0; i < 3; ++i)
        Append(file, fields[1], 100 + i);
    const int32_t freeHead = file.GetHeader().FreeRecordHead;  // a packed field: copied before comparing
    EXPECT_EQ(freeHead, 0);
    EXPECT_EQ(file.GetRecordCount(), RecordCount + 1);
    EXPECT_NO_THROW(file.VerifyStructure());
    file.Close();
    const std::vector<uint8_t> bytes = FileBytes(Name());
    int32_t value = 0;
    std::memcpy(&value, RecordBytes(bytes, 9).data() + fields[1].ValueOffset + 1, 4);
    EXPECT_EQ(value, 100);
    std::memcpy(&value, RecordBytes(bytes, 5).data() + fields[1].ValueOffset + 1, 4);
    EXPECT_EQ(value, 101);
    TARN_REQUIRE_INSPECTOR();
    const TInspection inspection = Inspect({Name()});
    EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
}

TEST_F(HardeningTarnFilesTable, ANegativeBlobFieldCountIsDamage)
{
    MakeTable();
    PatchValue<int16_t>(Name(), 25, -1);
    TDataFile file(&table);
    file.FileName = Name();
    EXPECT_EQ(EngineErrorOf([&] {
                  file.Open();
                  file.VerifyStructure();
              }),
              TARN_HEADERCORRUPT);
    file.Close();
    TARN_REQUIRE_INSPECTOR();
    const TInspection inspection = Inspect({Name()});
    EXPECT_NE(inspection.Output.find("BlobFieldCount -1"), std::string::npos) << inspection.Output;
}

TEST_F(HardeningTarnFilesTable, APooledBufferLargerThanTheRecordStoresOnlyTheRecord)
{
    MakeTable();
    TDataFile file(&table);
    file.FileName = Name();
    file.Open();
    // A cursor sized this buffer to its record buffer size and gave it back.
    std::unique_ptr<TRecord> grown = file.TakePooledRecord();
    grown->SetSize(6100);
    std::memset(grown->Data(), 0xEE, 6100);
    file.ReturnPooledRecord(grown);

    // The next append takes it from the pool; its run buffer is 4096 bytes.
    TRecord* record = nullptr;
    ASSERT_TRUE(file.GetRecord(nullptr, RecordCount + 1, false, false, 1, record));
    EXPECT_EQ(record->Size, 6100) << "the buffer is the grown one";
    record->Clear(true);
    record->SetStatus(RecordLive);
    SetIntField(*record, fields[1], 77);
    file.ReleaseRecord(record);
    file.FlushRecords();
    file.WriteHeader(false);

    const std::vector<uint8_t> bytes = FileBytes(Name());
    EXPECT_EQ(bytes.size(), static_cast<size_t>(RecordOffset(RecordCount + 2)));
    const std::vector<uint8_t> stored = RecordBytes(bytes, RecordCount + 1);
    // Exactly one record's bytes, so that reading or comparing past them trips the sanitizers.
    std::vector<uint8_t> exact(stored.begin(), stored.end());
    EXPECT_TRUE(record->SameAs(exact.data()));
    record->LoadFrom(exact.data());
    EXPECT_EQ(GetIntField(*record, fields[1]), 77);
    file.Close();
    TARN_REQUIRE_INSPECTOR();
    const TInspection inspection = Inspect({Name()});
    EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
}

TEST_F(HardeningTarnFilesTable, AnAppendFailingAfterTakingItsSlotLeavesAFileThatVerifies)
{
    MakeTable();
    table.PrimaryIndex = false; // appends take new slots
    {
        TDataFile file(&table);
        file.FileName = Name();
        file.Open();
        TRecord* record = file.GetFreeRecord(nullptr);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->RecordNo, RecordCount + 1);
        // The key check (or anything after the slot was taken) fails here;
        // the table still writes what is due, as at the end of any change.
        file.ReleaseRecord(record);
        file.FlushRecords();
        file.WriteHeader(false);
    }
    TDataFile file(&table);
    file.FileName = Name();
    file.Open();
    EXPECT_NO_THROW(file.VerifyStructure());
    EXPECT_EQ(file.GetRecordCount(), RecordCount + 1);
    TRecord* record = nullptr;
    ASSERT_TRUE(file.GetRecord(nullptr, RecordCount + 1, false, false, 1, record));
    EXPECT_EQ(record->GetStatus(), RecordDeleted) << "an unfilled slot reads as deleted";
    file.ReleaseRecord(record);
    Append(file, fields[1], 5);
    EXPECT_NO_THROW(file.VerifyStructure());
    file.Close();
    TARN_REQUIRE_INSPECTOR();
    const TInspection inspection = Inspect({Name()});
    EXPECT_EQ(inspection.ExitCode, 0) << inspection.Output;
}

} // namespace
} // namespace tarn::test
