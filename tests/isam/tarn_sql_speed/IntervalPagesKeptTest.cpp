// A long change commits every few hundred rows and goes on. The index pages
// it read stay cached over those commits where later intervals use them
// again (an index whose keys the walk meets scattered: each interval changes
// most of its leaves, or leaves that come round some intervals on), while an
// index whose leaves the walk passes once (the primary key of a change
// walked in record order) gives its pages back, so that what a change holds
// does not grow with the table. The rows left are sqlite3's either way.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/engine/DataTable.h"
#include "isam/engine/IndexFile.h"
#include "isam/engine/IndexHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tarn::test::sqljoins {
namespace {

constexpr int32_t kRows = 20000;
// K spread out of ID order over a range as wide as the table.
int32_t KOf(int32_t i) { return static_cast<int32_t>((int64_t{i} * 7919) % 20011); }
// K one of 50 values, each held by 400 rows (some two leaves of the
// index); the tenth rows of a run of 80 take 8 of them, far apart, and the
// rows that follow take other ones, the same again only some intervals on.
int32_t GroupOf(int32_t i) { return (i / 10 * 19) % 50; }

class TarnSqlSpeedIntervalPages : public ::testing::Test {
protected:
    void Load(int32_t (*kOf)(int32_t))
    {
        Dbs.Both("CREATE TABLE T (ID INTEGER, K INTEGER, PRIMARY KEY (ID))");
        Dbs.Both("CREATE INDEX T_K ON T (K)");
        ASSERT_EQ(sqlite3_exec(Dbs.Oracle, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
        auto cursor = Dbs.Db.Open("T", true);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        for (int32_t i = 1; i <= kRows; ++i) {
            const int32_t k = kOf(i);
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

    // Deletes every tenth row in record order inside one transaction, with
    // a commit that keeps it going after every `perInterval` deletions;
    // after each commit from the sixth on, `atCommit` looks at the index
    // file. Then the rows left against sqlite3's.
    void DeleteEveryTenthRow(int32_t perInterval, const std::function<void(TIndexFile&)>& atCommit)
    {
        auto cursor = Dbs.Db.Open("T");
        cursor->SetIndexNumber(255);
        TIndexFile& index = cursor->Table->IndexFile();
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        Dbs.Db.Directory.BeginTransaction();
        cursor->SetToBegin();
        int32_t deleted = 0, commits = 0;
        while (cursor->GetNextRecord(record.data()) == 0) {
            int32_t id = 0;
            bool isNull = false;
            cursor->GetFieldValue(1, record.data(), isNull, &id);
            if (id % 10 != 0)
                continue;
            cursor->DeleteRecord();
            if (++deleted % perInterval != 0)
                continue;
            Dbs.Db.Directory.CommitTransaction(false, false);
            if (++commits >= 6)
                atCommit(index);
        }
        Dbs.Db.Directory.CommitTransaction(true, false);
        ASSERT_EQ(deleted, kRows / 10);
        ASSERT_GE(commits, 12);
        cursor->CloseCursor();

        ASSERT_EQ(sqlite3_exec(Dbs.Oracle, "DELETE FROM T WHERE ID % 10 = 0", nullptr, nullptr, nullptr), SQLITE_OK);
        for (const char* check : {"SELECT ID, K FROM T WHERE ID BETWEEN 1 AND 20000",
                                  "SELECT ID, K FROM T WHERE K BETWEEN 10 AND 900", "SELECT COUNT(*), SUM(K) FROM T"})
            EXPECT_EQ(Dbs.Tarn(check), Dbs.Sqlite(check)) << check;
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
    Load(KOf);
    size_t mostPrimaryPages = 0, leastScatteredPages = SIZE_MAX;
    DeleteEveryTenthRow(150, [&](TIndexFile& index) {
        mostPrimaryPages = std::max(mostPrimaryPages, index.CachedPageCount(0));
        leastScatteredPages = std::min(leastScatteredPages, index.CachedPageCount(1));
    });
    EXPECT_LE(mostPrimaryPages, 16u) << "the primary key's passed leaves stay cached";
    EXPECT_GE(leastScatteredPages, 60u) << "the scattered index's leaves were given back";
}

// Every tenth row deleted, a commit every 8 deletions: each interval
// changes 8 leaves of K's index, apart from each other and from the next
// interval's, and changes them again some intervals on. Judged by the next
// interval's hits alone, the index gave its pages back and each interval
// read its leaves again, some eight times the pages the file holds over the
// change; kept, each page is read about once (the primary key's and "Sys
// Deleted"'s leaves, passed and given back, once more at most).
TEST_F(TarnSqlSpeedIntervalPages, LeavesThatComeRoundIntervalsLaterStayCached)
{
    Load(GroupOf);
    const int64_t filePages =
        static_cast<int64_t>(std::filesystem::file_size(Dbs.Tables.File("T.IDX"))) / IndexPageSize;
    int32_t readsBefore = -1, readsAfter = 0;
    DeleteEveryTenthRow(8, [&](TIndexFile& index) {
        if (readsBefore < 0)
            readsBefore = index.GetStatistics().PageReadsDone;
        readsAfter = index.GetStatistics().PageReadsDone;
    });
    EXPECT_LE(readsAfter - readsBefore, 2 * filePages)
        << "pages read " << readsAfter - readsBefore << " times, for " << filePages << " pages in the file";
}

} // namespace
} // namespace tarn::test::sqljoins
