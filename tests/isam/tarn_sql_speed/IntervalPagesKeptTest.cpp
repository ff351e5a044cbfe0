// A long change commits every few hundred rows and goes on. The index pages
// it read stay cached over those commits where the next intervals use them
// again (an index whose keys the walk meets scattered: each interval changes
// most of its leaves), while an index whose leaves the walk passes once (the
// primary key of a change walked in record order) gives its pages back, so
// that what a change holds does not grow with the table. The rows left are
// sqlite3's either way.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/engine/DataTable.h"
#include "isam/engine/IndexFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace tarn::test::sqljoins {
namespace {

constexpr int32_t kRows = 20000;
// K spread out of ID order over a range as wide as the table.
int32_t KOf(int32_t i) { return static_cast<int32_t>((int64_t{i} * 7919) % 20011); }

class TarnSqlSpeedIntervalPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dbs.Both("CREATE TABLE T (ID INTEGER, K INTEGER, PRIMARY KEY (ID))");
        Dbs.Both("CREATE INDEX T_K ON T (K)");
        ASSERT_EQ(sqlite3_exec(Dbs.Oracle, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
        auto cursor = Dbs.Db.Open("T", true);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        for (int32_t i = 1; i <= kRows; ++i) {
            const int32_t k = KOf(i);
            cursor->InitNewRecord(record.data());
            cursor->SetFieldValue(1, record.data(), false, false, &i);
            cursor->SetFieldValue(2, record.data(), false, false, &k);
            cursor->AppendRecord(record.data());
            const std::string insert = "INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(k) + ")";
            ASSERT_EQ(sqlite3_exec(Dbs.Oracle, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        cursor->CloseCursor();
        ASSERT_EQ(sqlite3_exec(Dbs.Oracle, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    }

    TJoinDatabases Dbs;
};

// Every tenth row deleted in record order, a commit every 150 deletions that
// keeps the transaction going (some seven leaves of the primary key an
// interval): after the first few intervals the primary key's slot holds no
// more than an interval's changed leaves at each commit (a walk that kept
// them all held every leaf it passed, some seventy at the end), while the
// scattered index, whose every interval changes most of its leaves, keeps
// them all.
TEST_F(TarnSqlSpeedIntervalPages, APassedIndexGivesItsPagesBackAScatteredOneKeepsThem)
{
    auto cursor = Dbs.Db.Open("T");
    cursor->SetIndexNumber(255);
    TIndexFile& index = cursor->Table->IndexFile();
    std::vector<uint8_t> record(cursor->RecordBufferSize);
    Dbs.Db.Directory.BeginTransaction();
    cursor->SetToBegin();
    int32_t deleted = 0, commits = 0;
    size_t mostPrimaryPages = 0, leastScatteredPages = SIZE_MAX;
    while (cursor->GetNextRecord(record.data()) == 0) {
        int32_t id = 0;
        bool isNull = false;
        cursor->GetFieldValue(1, record.data(), isNull, &id);
        if (id % 10 != 0)
            continue;
        cursor->DeleteRecord();
        if (++deleted % 150 != 0)
            continue;
        Dbs.Db.Directory.CommitTransaction(false, false);
        ++commits;
        if (commits >= 6) {
            mostPrimaryPages = std::max(mostPrimaryPages, index.CachedPageCount(0));
            leastScatteredPages = std::min(leastScatteredPages, index.CachedPageCount(1));
        }
    }
    Dbs.Db.Directory.CommitTransaction(true, false);
    ASSERT_EQ(deleted, kRows / 10);
    ASSERT_GE(commits, 12);
    EXPECT_LE(mostPrimaryPages, 16u) << "the primary key's passed leaves stay cached";
    EXPECT_GE(leastScatteredPages, 60u) << "the scattered index's leaves were given back";
    cursor->CloseCursor();

    ASSERT_EQ(sqlite3_exec(Dbs.Oracle, "DELETE FROM T WHERE ID % 10 = 0", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const char* check : {"SELECT ID, K FROM T WHERE ID BETWEEN 1 AND 20000",
                              "SELECT ID, K FROM T WHERE K BETWEEN 100 AND 900", "SELECT COUNT(*), SUM(K) FROM T"})
        EXPECT_EQ(Dbs.Tarn(check), Dbs.Sqlite(check)) << check;
}

} // namespace
} // namespace tarn::test::sqljoins
