// An append leaves the cursor on the record it has just written without
// reading it back: in record-number order, the cursor already holds the
// record's bytes and only counts its place. Appends through the cursor and
// INSERT ... SELECT whose keys cannot wait (an index that admits a key once,
// its keys out of order) read no record of the target per row, and the
// cursor stands where reading the record back left it: on the new record,
// or, where a filter hides it, on the nearest visible one.
#include "isam/tarn_sql_joins/JoinTestSupport.h"

#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/tarn_filters/FilterTestSupport.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

constexpr int32_t kRows = 2000;
// Reads a statement or a run of appends may make whatever its size:
// opening, positioning and the odd record a commit looks at.
constexpr int64_t kReadsPerRun = 200;

int32_t IdOf(TDataCursor& cursor, std::vector<uint8_t>& record)
{
    cursor.GetCurRecord(record.data());
    bool isNull = true;
    int32_t id = 0;
    cursor.GetFieldValue(1, record.data(), isNull, &id);
    return isNull ? -1 : id;
}

class TarnSqlSpeedAppendReadBack : public ::testing::Test {
protected:
    TJoinDatabases Dbs;
};

TEST_F(TarnSqlSpeedAppendReadBack, CursorAppendsInRecordOrderReadNothingBack)
{
    struct TCase {
        const char* Name;
        // A filter on the appending cursor (empty: none); rows whose V it
        // hides leave the cursor on the last visible record before them.
        const char* Filter;
        bool InTransaction;
    };
    const TCase cases[] = {
        {"each append its own change", "", false},
        {"appends in one transaction", "", true},
        {"a filter hides every third", "V <> 0", false},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        // No primary key: the cursor keeps record-number order.
        Dbs.Create({"A", {"ID", "V"}, {}}, false);
        auto cursor = Dbs.Db.Open("A", true);
        const bool filtered = *item.Filter != 0;
        if (filtered)
            cursor->ActivateFilter(AddTextFilter(*cursor, item.Filter));
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        const TDataFile& file = cursor->Table->DataFile();
        if (item.InTransaction)
            Dbs.Db.Directory.BeginTransaction();
        const int64_t before = file.RecordReads;
        int64_t checkReads = 0;
        for (int32_t i = 1; i <= kRows; ++i) {
            Dbs.AppendBoth(*cursor, record, "A", {i, i % 3});
            // Every 100th only, and what the look itself reads is not the
            // appends'.
            if (filtered || i % 100 != 0)
                continue;
            const int64_t looked = file.RecordReads;
            ASSERT_EQ(cursor->GetRecordNumber(), i);
            ASSERT_EQ(IdOf(*cursor, record), i);
            checkReads += file.RecordReads - looked;
        }
        if (!filtered) {
            EXPECT_LE(file.RecordReads - before - checkReads, kReadsPerRun) << "appended records read back";
        }
        if (filtered) {
            // The last row (kRows % 3 == 2) is visible; one that is hidden
            // leaves the cursor on it.
            EXPECT_EQ(cursor->GetRecordNumber(), kRows - kRows / 3);
            EXPECT_EQ(IdOf(*cursor, record), kRows);
            Dbs.AppendBoth(*cursor, record, "A", {kRows + 1, 0});
            EXPECT_EQ(cursor->GetRecordNumber(), kRows - kRows / 3);
            EXPECT_EQ(IdOf(*cursor, record), kRows);
        }
        if (item.InTransaction)
            Dbs.Db.Directory.CommitTransaction(true, false);
        // The steps go on from the record stood on, as from one read there.
        const auto stepTo = [&](int16_t result) {
            bool isNull = true;
            int32_t id = 0;
            if (result == 0)
                cursor->GetFieldValue(1, record.data(), isNull, &id);
            return isNull ? -1 : id;
        };
        EXPECT_EQ(stepTo(cursor->GetPriorRecord(record.data())), kRows - 1);
        EXPECT_EQ(stepTo(cursor->GetNextRecord(record.data())), kRows);
        EXPECT_EQ(stepTo(cursor->GetNextRecord(record.data())), -1);
        cursor->CloseCursor();
        EXPECT_EQ(Dbs.Tarn("SELECT ID, V FROM A"), Dbs.Sqlite("SELECT ID, V FROM A"));
    }
}

TEST_F(TarnSqlSpeedAppendReadBack, InsertSelectWhoseKeysCannotWaitReadsNoTargetRecord)
{
    std::vector<std::vector<int>> rows;
    for (int i = 1; i <= kRows; ++i)
        rows.push_back({i, (i * 7919) % 10007});
    Dbs.Create({"S", {"ID", "K"}, rows}, false);
    struct TCase {
        const char* Name;
        const char* Index;
    };
    // Neither target has a primary key, so its cursor walks record order.
    const TCase cases[] = {
        {"unique keys out of order", "CREATE UNIQUE INDEX D_K ON D (K)"},
        {"no index: the keys wait", ""},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        Dbs.Create({"D", {"ID", "K"}, {}}, false);
        if (*item.Index)
            Dbs.Both(item.Index);
        auto holder = Dbs.Db.Open("D");
        const TDataFile& file = holder->Table->DataFile();
        const int64_t before = file.RecordReads;
        const std::string insert = "INSERT INTO D SELECT ID, K FROM S";
        Dbs.Tarn(insert);
        const int64_t reads = file.RecordReads - before;
        holder->CloseCursor();
        Dbs.OracleOnly(insert);
        EXPECT_LE(reads, kReadsPerRun) << "appended records read back";
        EXPECT_EQ(Dbs.Tarn("SELECT ID, K FROM D"), Dbs.Sqlite("SELECT ID, K FROM D"));
    }
}

} // namespace
} // namespace tarn::test::sqljoins
