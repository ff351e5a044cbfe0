// UPDATE and DELETE whose rows an IN picks out, walked in record order over
// records that lie apart. Where they are many, one range lock covers them;
// where fewer than that are left before the end of the rows or before a
// long run, each is locked alone. The rows left are sqlite3's at every
// commit interval, another session finds exactly the covered range and the
// changed records locked, and the walk asks whether the records ahead are
// many enough once for such a stretch, not again at every row of it.
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tarn::test::sqlplanner {
namespace {

using sqljoins::TJoinDatabases;
using sqljoins::TRows;

constexpr int32_t kRows = 4000;

std::vector<int32_t> Every(int32_t first, int32_t step, int32_t count)
{
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < count; ++i)
        ids.push_back(first + i * step);
    return ids;
}

std::vector<int32_t> Joined(std::vector<std::vector<int32_t>> parts)
{
    std::vector<int32_t> ids;
    for (const auto& part : parts)
        ids.insert(ids.end(), part.begin(), part.end());
    return ids;
}

// The IDs an IN picks out (record n holds ID n), and the records a range
// covers while a statement without interval commits changes them.
struct TShape {
    const char* Name;
    std::vector<int32_t> Ids;
    std::vector<std::pair<int32_t, int32_t>> Covered;
};

std::vector<TShape> Shapes()
{
    return {
        // Fewer than a range is worth, spread over the whole table.
        {"few apart", Every(7, 80, 50), {}},
        // Enough for one range over them all; an interval of 100 rows
        // leaves the last 50 to be locked one by one.
        {"many apart", Every(5, 20, 150), {{5, 2985}}},
        // A few apart, a long run that takes a lock of its own, and a few
        // apart after it.
        {"apart around a run", Joined({Every(3, 50, 40), Every(3001, 1, 40), Every(3100, 40, 20)}), {}},
    };
}

std::string IdList(const std::vector<int32_t>& ids)
{
    std::string list;
    for (const int32_t id : ids)
        list += (list.empty() ? "" : ", ") + std::to_string(id);
    return list;
}

class TarnSqlPlannerScatteredChangeLocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One default interval holds every statement here; the cases name
        // shorter ones.
        Dbs.Db.Session.RecordCacheBytes = 1 << 20;
        Dbs.Both("CREATE TABLE T0 (ID INTEGER, K INTEGER, V INTEGER)");
        auto cursor = Dbs.Db.Open("T0", true);
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        Dbs.OracleOnly("BEGIN");
        for (int32_t i = 1; i <= kRows; ++i)
            Dbs.AppendBoth(*cursor, record, "T0", {i, i * 37 % 101, i % 7});
        Dbs.OracleOnly("COMMIT");
        cursor->CloseCursor();
    }

    // T afresh, record n holding ID n, with an index on ID; H the shape's
    // IDs, H2 every other ID of T.
    void Reset(const TShape& shape)
    {
        for (const char* table : {"T", "H", "H2"})
            if (made_)
                Dbs.Both(std::string("DROP TABLE ") + table);
        made_ = true;
        Dbs.Both("CREATE TABLE T (ID INTEGER, K INTEGER, V INTEGER)");
        Dbs.Both("INSERT INTO T SELECT ID, K, V FROM T0");
        Dbs.Both("CREATE INDEX T_ID ON T (ID)");
        Dbs.Both("CREATE TABLE H (FID INTEGER)");
        for (const int32_t id : shape.Ids)
            Dbs.Both("INSERT INTO H VALUES (" + std::to_string(id) + ")");
        Dbs.Both("CREATE INDEX H_FID ON H (FID)");
        Dbs.Both("CREATE TABLE H2 (FID INTEGER)");
        Dbs.Both("INSERT INTO H2 SELECT ID FROM T0 WHERE ID NOT IN (SELECT FID FROM H)");
        Dbs.Both("CREATE INDEX H2_FID ON H2 (FID)");
    }

    TJoinDatabases Dbs;

private:
    bool made_ = false;
};

TEST_F(TarnSqlPlannerScatteredChangeLocks, RowsAgreeWithSqliteAndTheWalkAsksOncePerStretch)
{
    const char* const statements[] = {
        "UPDATE T SET V = V + 1 WHERE ID IN (SELECT FID FROM H)",
        "DELETE FROM T WHERE ID IN (SELECT FID FROM H)",
        "UPDATE T SET V = V + 2 WHERE ID IN (@list)",
        "DELETE FROM T WHERE ID IN (@list)",
        "UPDATE T SET V = 9 WHERE ID NOT IN (SELECT FID FROM H2)",
        "DELETE FROM T WHERE ID NOT IN (SELECT FID FROM H2)",
    };
    const int32_t intervals[] = {0, 7, 100};
    for (const TShape& shape : Shapes())
        for (const std::string statement : statements)
            for (const int32_t interval : intervals) {
                std::string sql = statement;
                if (const size_t at = sql.find("@list"); at != std::string::npos)
                    sql.replace(at, 5, IdList(shape.Ids));
                const std::string tail = interval ? " COMMIT INTERVAL " + std::to_string(interval) : "";
                SCOPED_TRACE(std::string(shape.Name) + ": " + statement + tail);
                Reset(shape);
                const uint64_t scansBefore = TDataCursor::ScatteredScans();
                TLocalQueryStatement tarnStatement(Dbs.Db.Directory);
                tarnStatement.Prepare(sql + tail);
                tarnStatement.Execute();
                const uint64_t scans = TDataCursor::ScatteredScans() - scansBefore;
                sqlite3_exec(Dbs.Oracle, sql.c_str(), nullptr, nullptr, nullptr);
                const auto rows = static_cast<int32_t>(shape.Ids.size());
                EXPECT_EQ(tarnStatement.RowsAffected, rows);
                EXPECT_EQ(Dbs.Tarn("SELECT ID, K, V FROM T"), Dbs.Sqlite("SELECT ID, K, V FROM T"));
                // Each interval asks at most twice: where a range may begin,
                // and where the records left are too few; never at every
                // row (an interval of 7 rows is too short for any range).
                const uint64_t commits = interval ? static_cast<uint64_t>(rows / interval) : 0;
                EXPECT_LE(scans, interval == 7 ? 0 : 2 * (commits + 1)) << rows << " rows";
            }
}

TEST_F(TarnSqlPlannerScatteredChangeLocks, AnotherSessionFindsTheCoveredRangeAndTheChangedRecordsLocked)
{
    for (const TShape& shape : Shapes())
        for (const char* sql :
             {"UPDATE T SET V = V + 1 WHERE ID IN (SELECT FID FROM H)", "DELETE FROM T WHERE ID IN (SELECT FID FROM H)"}) {
            SCOPED_TRACE(std::string(shape.Name) + ": " + sql);
            Reset(shape);
            TDatabase other(Dbs.Tables.Path());
            auto probe = other.Open("T");
            TDataFile& data = probe->Table->DataFile();
            const auto covered = [&](int32_t n) {
                for (const auto& [first, last] : shape.Covered)
                    if (first <= n && n <= last)
                        return true;
                return false;
            };
            const auto member = [&](int32_t n) {
                return std::find(shape.Ids.begin(), shape.Ids.end(), n) != shape.Ids.end();
            };
            int reports = 0;
            std::vector<std::string> wrong;
            TLocalQueryStatement statement(Dbs.Db.Directory);
            statement.ProgressHandler = [&](int32_t percent, bool&) {
                if (percent >= 100)
                    return;
                ++reports;
                // Every record the statement does not change: free, unless
                // a range covers it.
                for (int32_t n = 1; n <= kRows; ++n) {
                    if (member(n))
                        continue;
                    const bool taken = data.LockRecord(n);
                    if (taken)
                        data.UnlockRecord(n);
                    if (taken == covered(n))
                        wrong.push_back(std::to_string(percent) + "%: record " + std::to_string(n) +
                                        (taken ? " free" : " locked"));
                }
                // The first changed record stays locked until the commit;
                // the last one, not reached yet, is locked only by a range.
                if (data.LockRecord(shape.Ids.front())) {
                    data.UnlockRecord(shape.Ids.front());
                    wrong.push_back(std::to_string(percent) + "%: first changed record free");
                }
                const bool lastTaken = data.LockRecord(shape.Ids.back());
                if (lastTaken)
                    data.UnlockRecord(shape.Ids.back());
                if (lastTaken == covered(shape.Ids.back()))
                    wrong.push_back(std::to_string(percent) + "%: last record " + (lastTaken ? "free" : "locked"));
            };
            statement.Prepare(sql);
            statement.Execute();
            sqlite3_exec(Dbs.Oracle, sql, nullptr, nullptr, nullptr);
            EXPECT_EQ(statement.RowsAffected, static_cast<int32_t>(shape.Ids.size()));
            EXPECT_GT(reports, 2);
            EXPECT_EQ(wrong, std::vector<std::string>{});
            // Committed: every record is free again.
            for (const int32_t n : {shape.Ids.front(), shape.Ids.back(), kRows}) {
                EXPECT_TRUE(data.LockRecord(n)) << n;
                data.UnlockRecord(n);
            }
            EXPECT_EQ(Dbs.Tarn("SELECT ID, K, V FROM T"), Dbs.Sqlite("SELECT ID, K, V FROM T"));
            probe->CloseCursor();
        }
}

} // namespace
} // namespace tarn::test::sqlplanner
