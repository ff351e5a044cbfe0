// A failed write of the record cache must not lose the changes it was writing:
// the records stay dirty, and the next flush stores them.
#include "DataFileTestSupport.h"

#include "isam/base/EngineErrors.h"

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

        // Records 2 and 8 are not neighbours, so they go out in two runs.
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

} // namespace
} // namespace tarn::test
