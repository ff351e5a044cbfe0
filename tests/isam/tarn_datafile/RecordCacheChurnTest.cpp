// The record cache of a data file far smaller than the table, under churn:
// random reads (lone ones and walks that fill the read stream), changes,
// appends, records held across other steps, flushes that write dirty
// records before their buffers are reused, and another opener's changes
// that make this one drop what it cached. Every read must give what an
// unbounded model of the table says the record holds, and the file must
// end holding the model's records.
#include "DataFileTestSupport.h"

#include <map>
#include <random>
#include <vector>

namespace tarn::test {
namespace {

struct TChurnCase {
    const char* Name;
    // Inside a transaction the cache grows instead of writing, and no
    // other opener writes.
    bool Transaction;
};

class TarnDatafileRecordCacheChurn : public ::testing::TestWithParam<TChurnCase> {
protected:
    TScratchDir dir;
    TTestTable table, otherTable;
};

TEST_P(TarnDatafileRecordCacheChurn, EveryReadGivesWhatTheModelHolds)
{
    const auto fields = HundredByteFields();
    const TChurnCase& churn = GetParam();
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const std::string name = dir.File("CHURN" + std::to_string(seed) + ".DAT");
        TDataFile file(&table);
        CreateTable(file, name, fields);
        // Several times the cache's room, so that misses recycle buffers.
        const int32_t start = file.CacheLimit() * 4;
        std::vector<int32_t> model(1, 0);
        AppendRecords(file, start, [&](TRecord& r, int32_t i) {
            SetIntField(r, fields[0], i * 7);
            model.push_back(i * 7);
        });
        file.Close();
        file.Open();
        TDataFile other(&otherTable);
        other.FileName = name;
        other.Open();
        table.Transaction = churn.Transaction;
        // Appends held in the cache are past the file's end, as after a
        // transaction's first write.
        table.Written = churn.Transaction;

        std::map<int32_t, TRecord*> held;
        const auto count = [&] { return static_cast<int32_t>(model.size()) - 1; };
        const auto check = [&](TRecord* record, int32_t n) {
            ASSERT_EQ(record->RecordNo, n);
            ASSERT_EQ(record->GetStatus(), RecordLive) << n;
            ASSERT_EQ(GetIntField(*record, fields[0]), model[static_cast<size_t>(n)]) << n;
        };
        const auto releaseAll = [&] {
            for (const auto& [n, record] : held) {
                check(record, n);
                file.ReleaseRecord(record);
            }
            held.clear();
        };
        int32_t value = 1000000;
        for (int step = 0; step < 1500; ++step) {
            const uint32_t pick = random() % 100;
            const int32_t n = static_cast<int32_t>(random() % static_cast<uint32_t>(count())) + 1;
            TRecord* record = nullptr;
            if (pick < 30) {
                // A lone read: from the stream a walk left, or a miss.
                ASSERT_TRUE(file.GetRecord(nullptr, n, false, false, 1, record));
                check(record, n);
                if (held.size() < 4 && !held.count(n) && random() % 4 == 0)
                    held[n] = record;
                else
                    file.ReleaseRecord(record);
            } else if (pick < 45) {
                // A walk either way, read ahead through the stream or in
                // batches into the cache.
                const int direction = random() % 2 ? 1 : -1;
                const bool byCursor = random() % 2 == 0;
                for (int32_t k = n; k >= 1 && k <= count() && std::abs(k - n) < 40; k += direction) {
                    ASSERT_TRUE(file.GetRecord(nullptr, k, true, byCursor, direction, record));
                    check(record, k);
                    file.ReleaseRecord(record);
                }
            } else if (pick < 70) {
                ASSERT_TRUE(file.GetRecord(nullptr, n, false, false, 1, record));
                check(record, n);
                SetIntField(*record, fields[0], ++value);
                model[static_cast<size_t>(n)] = value;
                file.ReleaseRecord(record);
            } else if (pick < 82) {
                record = file.GetFreeRecord(nullptr);
                ASSERT_NE(record, nullptr);
                ASSERT_EQ(record->RecordNo, count() + 1);
                record->Clear(true);
                record->SetStatus(RecordLive);
                SetIntField(*record, fields[0], ++value);
                model.push_back(value);
                file.ReleaseRecord(record);
                // Outside a transaction an append reaches the file before
                // the next statement reads past it.
                if (!churn.Transaction) {
                    file.FlushRecords();
                    file.WriteHeader(false);
                }
            } else if (pick < 90 && !churn.Transaction) {
                file.FlushRecords();
                file.WriteHeader(false);
            } else if (!churn.Transaction) {
                // Another opener changes and appends: this one writes its
                // own changes first (the lock between them would make it),
                // then drops what it cached once it sees the other's.
                releaseAll();
                file.FlushRecords();
                file.WriteHeader(false);
                if (other.CheckHeaderChanged())
                    other.DropRecords();
                ASSERT_EQ(other.GetRecordCount(), count());
                for (int i = 0; i < 3; ++i) {
                    const int32_t m = static_cast<int32_t>(random() % static_cast<uint32_t>(count())) + 1;
                    ASSERT_TRUE(other.GetRecord(nullptr, m, false, false, 1, record));
                    check(record, m);
                    SetIntField(*record, fields[0], ++value);
                    model[static_cast<size_t>(m)] = value;
                    other.ReleaseRecord(record);
                }
                AppendRecords(other, 1, [&](TRecord& r, int32_t) {
                    SetIntField(r, fields[0], ++value);
                    model.push_back(value);
                });
                other.MarkHeaderChanged();
                other.WriteHeader(false);
                ASSERT_TRUE(file.CheckHeaderChanged());
                file.DropRecords();
            }
            ASSERT_GE(file.CacheLimit(), 1);
        }
        releaseAll();
        table.Transaction = false;
        file.FlushRecords();
        file.WriteHeader(false);
        file.TrimCache();
        if (!churn.Transaction) {
            ASSERT_LE(file.CachedRecordCount(), static_cast<size_t>(file.CacheLimit()));
        }
        // A fresh opener reads the model's records from the file.
        other.Close();
        TTestTable readerTable;
        TDataFile reader(&readerTable);
        reader.FileName = name;
        reader.Open();
        ASSERT_EQ(reader.GetRecordCount(), count());
        for (int32_t n = 1; n <= count(); ++n) {
            TRecord* record = nullptr;
            ASSERT_TRUE(reader.GetRecord(nullptr, n, true, false, 1, record));
            ASSERT_EQ(record->GetStatus(), RecordLive) << n;
            ASSERT_EQ(GetIntField(*record, fields[0]), model[static_cast<size_t>(n)]) << n;
            reader.ReleaseRecord(record);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TarnDatafileChurn, TarnDatafileRecordCacheChurn,
                         ::testing::Values(TChurnCase{"OutsideATransaction", false},
                                           TChurnCase{"InsideATransaction", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace tarn::test
