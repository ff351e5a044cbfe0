// A SELECT by key finds one record: the set its cursor walks has that one
// member, and the record is read alone, without a batch of neighbours that
// would only evict as many records. Where the look-up before it asked for a
// record within a batch of this one, the neighbours are read with it, as the
// next look-ups are likely near too. The rows stay sqlite3's whatever the
// table went through: deletes and inserts of this session, changes made by
// another session to records this one holds in its cache, and the first and
// last records of the table.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

// The look-ups below name the last rows (4990 to 5002) by number.
constexpr int32_t kRows = 5000;

class TarnSqlSpeedLoneRecordReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dbs.Create({"T", {"ID", "V"}, {}}, true);
        auto cursor = Dbs.Db.Open("T", true);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        for (int32_t i = 1; i <= kRows; ++i) {
            const int32_t values[] = {i, i * 3};
            cursor->InitNewRecord(record.data());
            for (uint16_t f = 0; f < 2; ++f)
                cursor->SetFieldValue(static_cast<uint16_t>(f + 1), record.data(), false, false, &values[f]);
            cursor->AppendRecord(record.data());
        }
        cursor->CloseCursor();
        Oracle("WITH RECURSIVE C(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM C WHERE I < " + std::to_string(kRows) +
               ") INSERT INTO T SELECT I, I * 3 FROM C");
        // Holds the shared table, and with it the record cache, between
        // the statements, as an open dataset does.
        Holder = Dbs.Db.Open("T");
        Statement = std::make_unique<TLocalQueryStatement>(Dbs.Db.Directory);
        Statement->SetMaxRowCount(-1);
        Statement->Prepare("SELECT V FROM T WHERE ID = ?");
    }

    void Oracle(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(Dbs.Oracle, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error ? error : "");
            sqlite3_free(error);
        }
    }

    // The rows of the prepared look-up, as sqlite3's rows are given.
    TRows Select(int32_t id)
    {
        TDataCursor* result = Statement->Execute({IntegerParameter(id)});
        TRows rows;
        std::vector<uint8_t> record(std::max<size_t>(result->GetRecordSize(), result->RecordBufferSize));
        result->SetToBegin();
        while (result->GetNextRecord(record.data()) == 0) {
            int32_t value = 0;
            bool isNull = false;
            result->GetFieldValue(1, record.data(), isNull, reinterpret_cast<uint8_t*>(&value));
            rows.push_back(isNull ? "NULL" : std::to_string(value));
        }
        return rows;
    }

    const TDataFile& Data() const { return Holder->Table->DataFile(); }

    TJoinDatabases Dbs;
    std::unique_ptr<TDataCursor> Holder;
    std::unique_ptr<TLocalQueryStatement> Statement;
};

TEST_F(TarnSqlSpeedLoneRecordReads, ScatteredLookUpsReadTheirRecordsAlone)
{
    ASSERT_GT(Data().RecordsPerBuffer(), 100);
    // Far apart, the table's first and last records among them.
    const int32_t ids[] = {2500, 1, kRows, 1200, 3700, 600};
    const int64_t before = Data().RecordTransfers;
    for (const int32_t id : ids) {
        ASSERT_EQ(Select(id), TRows{std::to_string(id * 3)}) << id;
        EXPECT_NE(Data().PeekCachedRecord(id), nullptr) << id;
        for (const int32_t neighbour : {id - 1, id + 1}) {
            if (neighbour >= 1 && neighbour <= kRows) {
                EXPECT_EQ(Data().PeekCachedRecord(neighbour), nullptr) << neighbour;
            }
        }
    }
    EXPECT_EQ(Data().RecordTransfers - before, static_cast<int64_t>(std::size(ids)));
    // Cached now, so asked again they cost no read.
    for (const int32_t id : ids)
        ASSERT_EQ(Select(id), TRows{std::to_string(id * 3)}) << id;
    EXPECT_EQ(Data().RecordTransfers - before, static_cast<int64_t>(std::size(ids)));
}

TEST_F(TarnSqlSpeedLoneRecordReads, LookUpsNearTheLastOneReadTheNeighboursWithIt)
{
    // 3000 alone; 2960, near it but behind, with a batch from it on, which
    // holds those asked for next.
    ASSERT_EQ(Select(3000), TRows{"9000"});
    const int64_t before = Data().RecordTransfers;
    ASSERT_EQ(Select(2960), TRows{"8880"});
    EXPECT_NE(Data().PeekCachedRecord(2961), nullptr);
    for (const int32_t id : {2975, 2962, 2990})
        ASSERT_EQ(Select(id), TRows{std::to_string(id * 3)}) << id;
    EXPECT_EQ(Data().RecordTransfers - before, 1);
}

TEST_F(TarnSqlSpeedLoneRecordReads, LookUpsKeepSqlitesRowsThroughChanges)
{
    TDatabase other(Dbs.Tables.Path());
    other.Session.SetPrivateDirectory(Dbs.Results.Path());
    const auto byOther = [&](const std::string& sql) {
        TLocalQueryStatement statement(other.Directory);
        statement.Prepare(sql);
        statement.Execute();
    };
    struct TStep {
        const char* Sql;
        bool ByOther;
    };
    // Every id is looked up before the first step, so that each change
    // meets records this session holds in its cache.
    const std::vector<int32_t> ids = {1, 2, 3, 1999, 2000, 2001, kRows - 1, kRows, kRows + 1, kRows + 2};
    const TStep steps[] = {
        {"DELETE FROM T WHERE ID = 2000", false},
        {"DELETE FROM T WHERE ID = 1", true},
        {"UPDATE T SET V = -7 WHERE ID = 2001", true},
        {"UPDATE T SET V = -8 WHERE ID = 2", false},
        {"DELETE FROM T WHERE ID = 5000", true},
        {"INSERT INTO T VALUES (5001, 1)", true},
        {"UPDATE T SET V = -9 WHERE ID = 4999", true},
        {"INSERT INTO T VALUES (5002, 2)", false},
        {"UPDATE T SET ID = 2000 WHERE ID = 1999", true},
        {"DELETE FROM T WHERE ID > 4990", true},
    };
    const auto expectSqlitesRows = [&](const std::string& after) {
        for (const int32_t id : ids)
            EXPECT_EQ(Select(id), Dbs.Sqlite("SELECT V FROM T WHERE ID = " + std::to_string(id)))
                << id << " after " << after;
    };
    expectSqlitesRows("loading");
    for (const TStep& step : steps) {
        if (step.ByOther)
            byOther(step.Sql);
        else
            Dbs.Run(step.Sql);
        Oracle(step.Sql);
        expectSqlitesRows(step.Sql);
    }
}

} // namespace
} // namespace tarn::test::sqljoins
