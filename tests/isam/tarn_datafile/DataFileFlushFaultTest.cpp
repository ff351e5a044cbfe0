// A failed write of the record cache must not lose the changes it was writing:
// the records stay dirty, and the next flush stores them.
#include "DataFileTestSupport.h"

#include "isam/base/EngineErrors.h"

#include <algorithm>

namespace tarn::test {
namespace {

// Fails the data file's n-th write that carries bytes, counting from FailAt's
// setting.
class TFaultyDataFile : public TDataFile {
public:
    using TDataFile::TDataFile;
    void Write(const void* buffer, int32_t count) override
    {
        if (count > 0 && Writes++ == FailAt)
            RaiseEngineError(TARN_WRITEERR);
        TDataFile::Write(buffer, count);
    }
    void WriteAt(int64_t offset, const void* buffer, int32_t count) override
    {
        if (Writes++ == FailAt)
            RaiseEngineError(TARN_WRITEERR);
        TDataFile::WriteAt(offset, buffer, count);
    }
    int FailAt = -1;
    int Writes = 0;
};

TEST(TarnDatafileFlushFault, AFailedRunKeepsItsRecordsDirtyAndTheNextFlushStoresThem)
{
    TScratchDir dir;
    TTestTable table;
    const auto fields = MakeFields({{"AMOUNT", TEngineDataType::edtInteger}});
    const std::string name = dir.File("FAULT.DAT");
    {
        TFaultyDataFile file(&table);
        CreateTable(file, name, fields);
        AppendRecords(file, 10, [&](TRecord& r, int32_t i) { SetIntField(r, fields[0], i); });

        // Records 2 and 8 are not neighbours; a few bytes apart, they go out
        // in one write, the records between them written back as they stand.
        for (int32_t n : {2, 8}) {
            TRecord* record = nullptr;
            ASSERT_TRUE(file.GetRecord(nullptr, n, false, false, 1, record));
            SetIntField(*record, fields[0], 100 + n);
            record->MarkDirty();
            file.ReleaseRecord(record);
        }
        file.Writes = 0;
        file.FailAt = 0;
        EXPECT_EQ(EngineErrorOf([&] { file.FlushRecords(); }), TARN_WRITEERR);
        EXPECT_TRUE(file.PeekCachedRecord(2)->IsDirty()) << "its run failed";
        EXPECT_TRUE(file.PeekCachedRecord(8)->IsDirty()) << "its run was not written";

        file.FailAt = -1;
        file.FlushRecords();
        EXPECT_FALSE(file.PeekCachedRecord(2)->IsDirty());
        file.WriteHeader(true);
    }
    TDataFile file(&table);
    file.FileName = name;
    file.Open();
    for (int32_t n : {2, 8}) {
        TRecord* record = nullptr;
        ASSERT_TRUE(file.GetRecord(nullptr, n, false, false, 1, record));
        EXPECT_EQ(GetIntField(*record, fields[0]), 100 + n) << "record " << n;
        file.ReleaseRecord(record);
    }
}

// However the records were dirtied, a flush writes records that lie a few
// kilobytes apart at most (here all twelve) in one write, and every record
// reads back with its own value, the ones between them unchanged.
TEST(TarnDatafileFlushRuns, RecordsDirtiedInAnyOrderGoOutInOneWritePerSpanOfNearNeighbours)
{
    struct TCase {
        const char* Name;
        std::vector<int32_t> Dirtied;
        int Runs;
    };
    const std::vector<TCase> cases = {
        {"ascending", {2, 3, 4, 5, 9, 10}, 1},
        {"descending", {10, 9, 5, 4, 3, 2}, 1},
        {"scattered", {4, 10, 2, 9, 3, 5}, 1},
        {"alone", {7}, 1},
        {"every record backwards", {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 1},
    };
    const auto fields = MakeFields({{"AMOUNT", TEngineDataType::edtInteger}});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScratchDir dir;
        TTestTable table;
        const std::string name = dir.File("RUNS.DAT");
        {
            TFaultyDataFile file(&table);
            CreateTable(file, name, fields);
            AppendRecords(file, 12, [&](TRecord& r, int32_t i) { SetIntField(r, fields[0], i); });
            for (int32_t n : c.Dirtied) {
                TRecord* record = nullptr;
                ASSERT_TRUE(file.GetRecord(nullptr, n, false, false, 1, record));
                SetIntField(*record, fields[0], 100 + n);
                record->MarkDirty();
                file.ReleaseRecord(record);
            }
            file.Writes = 0;
            file.FlushRecords();
            EXPECT_EQ(file.Writes, c.Runs);
            file.WriteHeader(true);
        }
        TDataFile file(&table);
        file.FileName = name;
        file.Open();
        for (int32_t n = 1; n <= 12; ++n) {
            TRecord* record = nullptr;
            ASSERT_TRUE(file.GetRecord(nullptr, n, false, false, 1, record));
            const bool dirtied = std::find(c.Dirtied.begin(), c.Dirtied.end(), n) != c.Dirtied.end();
            EXPECT_EQ(GetIntField(*record, fields[0]), dirtied ? 100 + n : n) << "record " << n;
            file.ReleaseRecord(record);
        }
    }
}

} // namespace
} // namespace tarn::test
