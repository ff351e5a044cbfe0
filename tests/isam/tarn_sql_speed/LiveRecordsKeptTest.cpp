// After a large DELETE the live records come from scanning every deleted
// key: statements on a table that has not changed since (held open between
// them, or closed and opened again over files nobody wrote) take the live
// records the last scan found instead, and any change (a delete, an append,
// a rollback, a re-read of the files) makes the next statement scan again.
// The answers stay those of sqlite3.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/engine/DataTable.h"
#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tarn::test::sqljoins {
namespace {

constexpr int kRows = 4000;

class TarnSqlSpeedLiveRecordsKept : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dbs.Create({"T", {"ID", "V", "P"}, {}}, true);
        auto cursor = Dbs.Db.Open("T", true);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        for (int32_t i = 1; i <= kRows; ++i) {
            const int32_t values[] = {i, i * 3, i % 2};
            cursor->InitNewRecord(record.data());
            for (uint16_t f = 0; f < 3; ++f)
                cursor->SetFieldValue(static_cast<uint16_t>(f + 1), record.data(), false, false, &values[f]);
            cursor->AppendRecord(record.data());
        }
        cursor->CloseCursor();
        Run("DELETE FROM T WHERE P = 0");
        // Holds the shared table open between statements, as an open
        // dataset does, and gives the test its counter.
        Holder = Dbs.Db.Open("T");
    }

    void Run(const std::string& sql)
    {
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.Prepare(sql);
        statement.Execute();
    }

    // V of the row with the id, -1 when there is none.
    int64_t PointSelect(TLocalQueryStatement& statement, int32_t id)
    {
        TDataCursor* result = statement.Execute({IntegerParameter(id)});
        std::vector<uint8_t> record(std::max<size_t>(result->GetRecordSize(), result->RecordBufferSize));
        result->SetToBegin();
        if (result->GetNextRecord(record.data()) != 0)
            return -1;
        int32_t value = 0;
        bool isNull = false;
        result->GetFieldValue(1, record.data(), isNull, reinterpret_cast<uint8_t*>(&value));
        return value;
    }

    uint64_t Scans() const { return Holder->Table->LiveRecordsKept(); }

    TJoinDatabases Dbs;
    std::unique_ptr<TDataCursor> Holder;
};

TEST_F(TarnSqlSpeedLiveRecordsKept, PointSelectsOnAnUnchangedTableScanTheDeletedKeysOnce)
{
    TLocalQueryStatement statement(Dbs.Db.Directory);
    statement.SetMaxRowCount(-1);
    statement.Prepare("SELECT V FROM T WHERE ID = ?");
    ASSERT_EQ(PointSelect(statement, 1), 3);
    const uint64_t scans = Scans();
    for (int32_t id = 1; id <= 200; ++id)
        ASSERT_EQ(PointSelect(statement, id), id % 2 == 0 ? -1 : id * 3) << id;
    // A statement of its own on the same table takes them too.
    EXPECT_EQ(Dbs.Tarn("SELECT COUNT(*) FROM T"), TRows{std::to_string(kRows / 2)});
    EXPECT_EQ(Scans(), scans);
}

TEST_F(TarnSqlSpeedLiveRecordsKept, EveryChangeMakesTheNextStatementScanAgain)
{
    TLocalQueryStatement statement(Dbs.Db.Directory);
    statement.SetMaxRowCount(-1);
    statement.Prepare("SELECT V FROM T WHERE ID = ?");
    ASSERT_EQ(PointSelect(statement, 7), 21);

    // Each step changes the table; the select after it sees the change.
    struct TStep {
        const char* Sql;
        int32_t Id;
        int64_t Value;
    };
    const TStep steps[] = {
        {"DELETE FROM T WHERE ID = 7", 7, -1},
        {"INSERT INTO T VALUES (7, 70, 1)", 7, 70},
        {"UPDATE T SET V = 71 WHERE ID = 7", 7, 71},
        {"DELETE FROM T WHERE ID = 9", 9, -1},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Sql);
        const uint64_t before = Scans();
        Run(step.Sql);
        EXPECT_EQ(PointSelect(statement, step.Id), step.Value);
        EXPECT_EQ(PointSelect(statement, 11), 33);
        EXPECT_LE(Scans() - before, 2u);
    }

    // A rolled-back delete is back for the next statement, though the
    // change counters are again those of before the transaction.
    Dbs.Db.Directory.BeginTransaction();
    Run("DELETE FROM T WHERE ID = 11");
    EXPECT_EQ(PointSelect(statement, 11), -1);
    Dbs.Db.Directory.RollbackTransaction();
    EXPECT_EQ(PointSelect(statement, 11), 33);
    Run("DELETE FROM T WHERE ID = 13");
    EXPECT_EQ(PointSelect(statement, 11), 33);
    EXPECT_EQ(PointSelect(statement, 13), -1);
}

TEST_F(TarnSqlSpeedLiveRecordsKept, ATableOpenedAgainOverUnwrittenFilesTakesTheKeptLiveRecords)
{
    // Nothing holds the table once the holder goes: each statement opens it
    // and closes it again. Files written within the last second cannot
    // prove themselves unwritten by their times: the holder's close keeps
    // the table's contents once they have settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    Holder.reset();
    struct TSeen {
        int64_t Value = 0;
        const TDataTable* Table = nullptr;
        uint64_t Scans = 0;
    };
    const auto select = [&](int32_t id) {
        TLocalQueryStatement statement(Dbs.Db.Directory);
        statement.SetMaxRowCount(-1);
        statement.Prepare("SELECT V FROM T WHERE ID = ?");
        TSeen seen;
        seen.Value = PointSelect(statement, id);
        seen.Table = statement.MasterQuery()->SourceTables.front()->DataCursor->Table;
        seen.Scans = seen.Table->LiveRecordsKept();
        return seen;
    };
    const TSeen first = select(1);
    ASSERT_EQ(first.Value, 3);
    const TSeen second = select(3);
    EXPECT_EQ(second.Value, 9);
    EXPECT_EQ(select(4).Value, -1);
    // The same table, kept between the statements, scanned no more.
    EXPECT_EQ(second.Table, first.Table);
    EXPECT_EQ(second.Scans, first.Scans);

    // Another process's delete and insert are there for the next statement.
    Dbs.OtherProcess("DELETE FROM T WHERE ID = 5");
    Dbs.OtherProcess("INSERT INTO T VALUES (4, 40, 0)");
    EXPECT_EQ(select(5).Value, -1);
    EXPECT_EQ(select(4).Value, 40);
    EXPECT_EQ(select(7).Value, 21);
    EXPECT_EQ(Dbs.Tarn("SELECT COUNT(*) FROM T"), TRows{std::to_string(kRows / 2)});
}

} // namespace
} // namespace tarn::test::sqljoins
