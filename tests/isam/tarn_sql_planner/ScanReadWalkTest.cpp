// Whole-table walks in record order take most of their records straight
// from the bytes the walk read ahead. The answers stay sqlite3's over tables
// with deleted records, and another session's changes reach a walk under
// way where the engine's change detection says: at the walk's next read
// from the disk, and with strict detection at its next step.
#include "isam/tarn_sql_planner/DifferentialSupport.h"

#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataCursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

// Enough rows of F for a walk to read them in several transfers.
TShape ScanShape()
{
    TShape shape;
    shape.FactRows = 4000;
    shape.DimensionRows = 40;
    shape.SecondFactRows = 50;
    return shape;
}

TEST(TarnSqlPlannerScanRead, WalksOverDeletedRecordsAnswerAsSqlite)
{
    TDifferentialDatabases dbs;
    dbs.Load(ScanShape(), 1161);
    const TDialects scans[] = {
        {"SELECT COUNT(*), SUM(V), SUM(ID) FROM FW", "SELECT COUNT(*), SUM(V), SUM(ID) FROM FW"},
        {"SELECT COUNT(*) FROM FW WHERE V + B * 2 > G", "SELECT COUNT(*) FROM FW WHERE V + B * 2 > G"},
        {"SELECT SUM(IF(B = 3 THEN V ELSE A)) FROM FW", "SELECT SUM(CASE WHEN B = 3 THEN V ELSE A END) FROM FW"},
        {"SELECT COUNT(*), SUM(ID) FROM FW WHERE C LIKE '%a1%'", "SELECT COUNT(*), SUM(ID) FROM FW WHERE C LIKE '%a1%'"},
        {"SELECT ID, V FROM FW ORDER BY V DESC, ID TOP 20", "SELECT ID, V FROM FW ORDER BY V DESC, ID LIMIT 20", true},
        {"SELECT DISTINCT B, G FROM FW", "SELECT DISTINCT B, G FROM FW"},
        {"SELECT G, COUNT(*), SUM(V) FROM FW GROUP BY G", "SELECT G, COUNT(*), SUM(V) FROM FW GROUP BY G"},
        {"SELECT SUM(V * 2 + B), MIN(V - B), MAX(B * 3) FROM FW WHERE G = 7",
         "SELECT SUM(V * 2 + B), MIN(V - B), MAX(B * 3) FROM FW WHERE G = 7"},
    };
    // Deleted records at both ends of the file, in a long run and scattered.
    const char* const deletes[] = {
        "DELETE FROM FW WHERE ID < 40",
        "DELETE FROM FW WHERE ID > 7900",
        "DELETE FROM FW WHERE ID BETWEEN 3000 AND 3600",
        "DELETE FROM FW WHERE V < -150",
    };
    for (const char* change : deletes) {
        SCOPED_TRACE(change);
        dbs.Both(change);
        for (const TDialects& scan : scans) {
            SCOPED_TRACE(scan.Tarn);
            TRows tarn = dbs.Tarn(scan.Tarn);
            TRows sqlite = dbs.Sqlite(scan.Sqlite);
            if (!scan.Ordered) {
                std::sort(tarn.begin(), tarn.end());
                std::sort(sqlite.begin(), sqlite.end());
            }
            EXPECT_EQ(tarn, sqlite);
        }
    }
}

// Record-order walks of table R by one session while another changes it.
class TarnSqlPlannerScanReadChanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbs.Both("CREATE TABLE R (ID INTEGER, V INTEGER, PAD CHAR(60), PRIMARY KEY (ID))");
        for (int i = 1; i <= Rows; ++i)
            dbs.Both("INSERT INTO R VALUES (" + std::to_string(i) + ", " + std::to_string(i) + ", 'x')");
    }

    void Change(const std::string& sql, TDataDirectory& directory)
    {
        TLocalQueryStatement statement(directory);
        statement.Prepare(sql);
        statement.Execute();
    }
    void Change(const std::string& sql) { Change(sql, other.Directory); }

    // The walk's (ID, V) pairs from its next record to the end, and how
    // many steps failed: the step whose read from the disk meets another
    // opener's change catches up with it and reads again, so none should.
    static std::vector<std::pair<int32_t, int32_t>> Rest(TDataCursor& cursor, std::vector<uint8_t>& record,
                                                         int* failed = nullptr)
    {
        std::vector<std::pair<int32_t, int32_t>> rows;
        for (int16_t result = 0, failures = 0; result == 0 && failures <= 3;) {
            try {
                result = cursor.GetNextRecord(record.data());
            } catch (const ETarnEngineError& error) {
                EXPECT_EQ(error.ErrorCode, TARN_KEYORRECDELETED);
                ++failures;
                if (failed)
                    ++*failed;
                continue;
            }
            if (result == 0)
                rows.push_back(Row(cursor, record));
        }
        return rows;
    }
    static std::pair<int32_t, int32_t> Row(TDataCursor& cursor, const std::vector<uint8_t>& record)
    {
        int32_t id = 0, v = 0;
        bool isNull = false;
        cursor.GetFieldValue(1, record.data(), isNull, &id);
        cursor.GetFieldValue(2, record.data(), isNull, &v);
        return {id, v};
    }

    static constexpr int Rows = 3000;
    TDifferentialDatabases dbs;
    TDatabase other{dbs.Tables.Path()};
};

TEST_F(TarnSqlPlannerScanReadChanges, AnotherSessionsChangeFarAheadIsSeenWhenTheWalkReadsThere)
{
    auto cursor = dbs.Db.Open("R");
    cursor->SetIndexNumber(RecordOrderIndex);
    std::vector<uint8_t> record(cursor->RecordBufferSize);
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    ASSERT_EQ(Row(*cursor, record).first, 1);
    // Far beyond what the walk has read: two records changed, two deleted.
    Change("UPDATE R SET V = -1 WHERE ID = 2900 OR ID = 2999");
    Change("DELETE FROM R WHERE ID = 2950 OR ID = 2990");
    int failed = 0;
    const auto rest = Rest(*cursor, record, &failed);
    EXPECT_EQ(failed, 0);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back().first, Rows);
    int32_t last = 1;
    for (const auto& [id, v] : rest) {
        EXPECT_EQ(id, last + 1 + (last + 1 == 2950 || last + 1 == 2990 ? 1 : 0));
        last = id;
        EXPECT_EQ(v, id == 2900 || id == 2999 ? -1 : id) << "record " << id;
    }
    EXPECT_EQ(rest.size(), static_cast<size_t>(Rows - 1 - 2));
}

TEST_F(TarnSqlPlannerScanReadChanges, WithStrictDetectionTheNextStepSeesAChangeAtOnce)
{
    dbs.Db.Session.SetStrictChangeDetection(true);
    auto cursor = dbs.Db.Open("R");
    cursor->SetIndexNumber(RecordOrderIndex);
    std::vector<uint8_t> record(cursor->RecordBufferSize);
    for (int i = 1; i <= 10; ++i)
        ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    // The very next records, read ahead with the ones before them.
    Change("UPDATE R SET V = -5 WHERE ID = 11");
    Change("DELETE FROM R WHERE ID = 12");
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(Row(*cursor, record), std::make_pair(11, -5));
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(Row(*cursor, record).first, 13);
}

TEST_F(TarnSqlPlannerScanReadChanges, ThisSessionsOwnChangeMidWalkIsSeenAtTheNextStep)
{
    // A change through another statement of the same session forgets the
    // bytes read ahead, whatever the detection setting.
    auto cursor = dbs.Db.Open("R");
    cursor->SetIndexNumber(RecordOrderIndex);
    std::vector<uint8_t> record(cursor->RecordBufferSize);
    for (int i = 1; i <= 10; ++i)
        ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    Change("UPDATE R SET V = -7 WHERE ID = 11 OR ID = 2000", dbs.Db.Directory);
    Change("DELETE FROM R WHERE ID = 12", dbs.Db.Directory);
    const auto rest = Rest(*cursor, record);
    ASSERT_GE(rest.size(), 2u);
    EXPECT_EQ(rest[0], std::make_pair(11, -7));
    EXPECT_EQ(rest[1].first, 13);
    for (const auto& [id, v] : rest) {
        if (id == 2000) {
            EXPECT_EQ(v, -7);
        }
    }
    EXPECT_EQ(rest.size(), static_cast<size_t>(Rows - 10 - 1));
}

} // namespace
} // namespace tarn::test::sqlplanner
