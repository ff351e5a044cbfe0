// UPDATEs and DELETEs of many rows in their own transaction,
// committing every few rows, against the death of their process at each of
// their writes: the table a fresh opener finds holds every interval that
// finished and nothing of the one cut short, each index holds exactly the
// records, and the inspector finds the files sound. The journal's images of
// index pages come from the pages as read; a wrong image would show here as
// an index that disagrees with its records after the restore.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_planner/KilledWriter.h"
#include "support/FaultyFiles.h"

#include "isam/sql/QueryStatement.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace tarn::test::sqlplanner {
namespace {

constexpr int TableRows = 240;
constexpr int Interval = 16;

// Row i: K spread over the index's pages, P the parity, V a value.
int KOf(int i) { return (i * 7919) % 10007; }

// ID -> (K, V) as record order shows them, and as each index shows them.
using TRowMap = std::map<int32_t, std::pair<int32_t, int32_t>>;

TRowMap RowsThrough(TDatabase& db, int index, const char* indexName = nullptr)
{
    auto cursor = db.Open("T");
    if (indexName)
        cursor->SetIndexName(indexName);
    else
        cursor->SetIndexNumber(static_cast<uint8_t>(index));
    TRowMap rows;
    std::vector<uint8_t> record(std::max<size_t>(cursor->GetRecordSize(), cursor->RecordBufferSize));
    int32_t lastKey = INT32_MIN;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
        int32_t values[3] = {};
        for (uint16_t n = 1; n <= 3; ++n) {
            bool isNull = false;
            cursor->GetFieldValue(n, record.data(), isNull, &values[n - 1]);
        }
        // Each index walks its own key in order.
        const int32_t key = indexName ? values[1] : index == 0 ? values[0] : lastKey;
        EXPECT_GE(key, lastKey) << "index out of order at record " << values[0];
        lastKey = key;
        EXPECT_TRUE(rows.emplace(values[0], std::make_pair(values[1], values[2])).second)
            << "record " << values[0] << " twice";
    }
    return rows;
}

struct TKillCase {
    const char* Name;
    const char* Statement;
    // The rows after the first `changed` rows of record order were changed.
    TRowMap (*After)(int changed);
};

TRowMap Loaded()
{
    TRowMap rows;
    for (int i = 1; i <= TableRows; ++i)
        rows[i] = {KOf(i), i % 7};
    return rows;
}

const TKillCase Cases[] = {
    {"UPDATE of an indexed key", "UPDATE T SET K = K + 20000, V = V + 1 COMMIT INTERVAL 16",
     [](int changed) {
         TRowMap rows = Loaded();
         for (int i = 1; i <= changed; ++i)
             rows[i] = {KOf(i) + 20000, i % 7 + 1};
         return rows;
     }},
    {"DELETE of every other row", "DELETE FROM T WHERE P = 0 COMMIT INTERVAL 16",
     [](int changed) {
         TRowMap rows = Loaded();
         for (int i = 2; i <= TableRows && changed > 0; i += 2, --changed)
             rows.erase(i);
         return rows;
     }},
    // Keys of a range of BYK, taken out with the records' deleted keys
    // going into "Sys Deleted" at each commit.
    {"DELETE of an index range", "DELETE FROM T WHERE K < 5000 COMMIT INTERVAL 16",
     [](int changed) {
         TRowMap rows = Loaded();
         for (int i = 1; i <= TableRows && changed > 0; ++i)
             if (KOf(i) < 5000) {
                 rows.erase(i);
                 --changed;
             }
         return rows;
     }},
    {"UPDATE of an unindexed column", "UPDATE T SET V = V + 1 WHERE ID > 40 COMMIT INTERVAL 16",
     [](int changed) {
         TRowMap rows = Loaded();
         for (int i = 41; i <= TableRows && changed > 0; ++i, --changed)
             rows[i].second += 1;
         return rows;
     }},
    // Records here and there: each interval's images are the records
    // alone, while its writes join them with the bytes between.
    {"UPDATE of rows here and there", "UPDATE T SET V = V + 1 WHERE K < 1500 COMMIT INTERVAL 16",
     [](int changed) {
         TRowMap rows = Loaded();
         for (int i = 1; i <= TableRows && changed > 0; ++i)
             if (KOf(i) < 1500) {
                 rows[i].second += 1;
                 --changed;
             }
         return rows;
     }},
};

class TarnSqlPlannerChangeWriteKill : public ::testing::TestWithParam<TKillCase> {
protected:
    void SetUp() override
    {
        {
            TDatabase db(Pristine.Path());
            RunSql(db, "CREATE TABLE T (ID INTEGER, K INTEGER, V INTEGER, P INTEGER, PAD CHAR(40), PRIMARY KEY (ID))");
            RunSql(db, "CREATE INDEX BYK ON T (K)");
            RunSql(db, "START TRANSACTION");
            for (int i = 1; i <= TableRows; ++i)
                RunSql(db, "INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(KOf(i)) + ", " +
                            std::to_string(i % 7) + ", " + std::to_string(i % 2) + ", 'pad')");
            RunSql(db, "COMMIT");
        }
        ASSERT_TRUE(Pristine.Has("T.IDX"));
    }

    void Restore() { RestoreFolder(Pristine, Folder); }

    int RunChild(const std::string& sql, int n) { return RunEndedAtWrite(Folder, sql, n); }

    TTablesFolder Pristine;
    TTablesFolder Folder;
};

TEST_P(TarnSqlPlannerChangeWriteKill, EveryFinishedIntervalIsWholeAndNothingElse)
{
    const TKillCase& kill = GetParam();
    int n = 0, seen = 0;
    std::vector<int> intervalsSeen;
    for (;; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        Restore();
        const int exitCode = RunChild(kill.Statement, n);
        ASSERT_TRUE(exitCode == 0 || exitCode == TFaultPlan::EndExitCode) << "the writer failed: " << exitCode;
        TRowMap rows;
        {
            TDatabase db(Folder.Path());
            rows = RowsThrough(db, 255);
            EXPECT_EQ(RowsThrough(db, 0), rows) << "the primary index differs from the records";
            EXPECT_EQ(RowsThrough(db, 0, "BYK"), rows) << "BYK differs from the records";
        }
        const TCommandResult inspected = InspectTable(Folder, "T");
        EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output;
        // Whole intervals only: some multiple of the interval, or all.
        int changed = -1;
        for (int k = 0; k * Interval <= TableRows && changed < 0; ++k)
            if (rows == kill.After(k * Interval))
                changed = k * Interval;
        if (changed < 0 && rows == kill.After(TableRows))
            changed = TableRows;
        ASSERT_GE(changed, 0) << "the table holds a part of an interval";
        if (intervalsSeen.empty() || intervalsSeen.back() != changed)
            intervalsSeen.push_back(changed);
        ++seen;
        if (exitCode == 0) {
            EXPECT_EQ(rows, kill.After(TableRows));
            break;
        }
    }
    // The sweep ended the writer inside several intervals, not only before
    // its first or after its last commit.
    EXPECT_GT(intervalsSeen.size(), 3u) << seen << " ends";
    EXPECT_TRUE(std::is_sorted(intervalsSeen.begin(), intervalsSeen.end()));
}

INSTANTIATE_TEST_SUITE_P(TarnSqlPlannerChangeWriteKillCases, TarnSqlPlannerChangeWriteKill, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TKillCase>& info) {
                             std::string name;
                             for (const char* c = info.param.Name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

} // namespace
} // namespace tarn::test::sqlplanner
