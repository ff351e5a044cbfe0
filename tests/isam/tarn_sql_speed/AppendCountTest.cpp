// Appends and deletes through a cursor in record-number order keep the
// cursor's count of the records before it: a count from record 1 per
// append reads the whole visible-records bitmap each time, which makes
// filling a result table of n rows cost n squared. The answers of the
// statements that fill result tables stay those of sqlite3.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/base/RecordsBitmap.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

constexpr int kRows = 20000;
// Counts from record 1 a statement may make whatever its size: opening,
// filtering and positioning its cursors.
constexpr uint64_t kCountsPerStatement = 50;

class TarnSqlSpeedAppendCount : public ::testing::Test {
protected:
    void SetUp() override
    {
        // T has no primary key, so its cursor keeps record-number order.
        Dbs.Create({"T", {"ID", "G", "V"}, {}}, false);
        Dbs.Create({"T2", {"ID", "G", "V"}, {}}, false);
        sqlite3_exec(Dbs.Oracle, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 1; i <= kRows; ++i)
            sqlite3_exec(Dbs.Oracle,
                         ("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i % 97) + ", " +
                          std::to_string(i * 7 % 1000) + ")")
                             .c_str(),
                         nullptr, nullptr, nullptr);
        sqlite3_exec(Dbs.Oracle, "COMMIT", nullptr, nullptr, nullptr);
    }

    TJoinDatabases Dbs;
};

TEST_F(TarnSqlSpeedAppendCount, AppendsAndDeletesInRecordOrderCountOnFromTheirOwnPosition)
{
    auto cursor = Dbs.Db.Open("T", true);
    std::vector<uint8_t> record(cursor->RecordBufferSize);
    const uint64_t before = TRecordsBitmap::FullCounts();
    for (int32_t i = 1; i <= kRows; ++i) {
        const int32_t values[] = {i, i % 97, i * 7 % 1000};
        cursor->InitNewRecord(record.data());
        for (uint16_t f = 0; f < 3; ++f)
            cursor->SetFieldValue(static_cast<uint16_t>(f + 1), record.data(), false, false, &values[f]);
        cursor->AppendRecord(record.data());
        // The count carried along is the count from record 1.
        if (i % 1000 == 0) {
            ASSERT_EQ(cursor->GetRecordNumber(), i);
        }
    }
    EXPECT_LE(TRecordsBitmap::FullCounts() - before, kCountsPerStatement) << "appends counted from record 1";

    // Every third record deleted in record order; the positions stay those
    // of the records left.
    const uint64_t beforeDeletes = TRecordsBitmap::FullCounts();
    int32_t deleted = 0;
    for (int32_t n = 3; n <= kRows; n += 3) {
        if (n % 999 == 0) {
            cursor->SetToRecordId(n - 2);
            ASSERT_EQ(cursor->GetRecordNumber(), n - 2 - deleted);
        }
        cursor->SetToRecordId(n);
        cursor->DeleteRecord();
        ++deleted;
    }
    cursor->SetToRecordId(kRows - 1);
    EXPECT_EQ(cursor->GetRecordNumber(), kRows - 1 - deleted);
    EXPECT_EQ(cursor->GetRecordCount(), kRows - deleted);
    EXPECT_LE(TRecordsBitmap::FullCounts() - beforeDeletes, kCountsPerStatement) << "deletes counted from record 1";
    cursor->CloseCursor();
}

TEST_F(TarnSqlSpeedAppendCount, ResultTablesFilledByGroupingAndInsertSelectAnswerAsBefore)
{
    {
        auto cursor = Dbs.Db.Open("T", true);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        for (int32_t i = 1; i <= kRows; ++i) {
            const int32_t values[] = {i, i % 97, i * 7 % 1000};
            cursor->InitNewRecord(record.data());
            for (uint16_t f = 0; f < 3; ++f)
                cursor->SetFieldValue(static_cast<uint16_t>(f + 1), record.data(), false, false, &values[f]);
            cursor->AppendRecord(record.data());
        }
        cursor->CloseCursor();
    }
    // One result row per ID (kRows appends to the result table), then per G.
    const std::vector<std::string> queries = {
        "SELECT ID, COUNT(*), SUM(V) FROM T GROUP BY ID",
        "SELECT G, COUNT(*), SUM(V), MIN(ID), MAX(ID) FROM T GROUP BY G",
    };
    for (const std::string& sql : queries) {
        const uint64_t before = TRecordsBitmap::FullCounts();
        const TRows rows = Dbs.Tarn(sql);
        EXPECT_LE(TRecordsBitmap::FullCounts() - before, kCountsPerStatement) << sql;
        EXPECT_EQ(rows, Dbs.Sqlite(sql)) << sql;
    }
    const std::string insert = "INSERT INTO T2 SELECT * FROM T WHERE V < 900";
    const uint64_t before = TRecordsBitmap::FullCounts();
    Dbs.Tarn(insert);
    EXPECT_LE(TRecordsBitmap::FullCounts() - before, kCountsPerStatement) << insert;
    sqlite3_exec(Dbs.Oracle, insert.c_str(), nullptr, nullptr, nullptr);
    const std::string check = "SELECT ID, G, V FROM T2";
    const TRows copied = Dbs.Tarn(check);
    EXPECT_EQ(copied.size(), static_cast<size_t>(kRows * 9 / 10));
    EXPECT_EQ(copied, Dbs.Sqlite(check));
}

} // namespace
} // namespace tarn::test::sqljoins
