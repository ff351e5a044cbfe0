// A join whose small outer table drives reads, for each outer row, the
// inner rows an index finds for it: a set of members lying far apart, one
// record here and there. The next outer row's members are the neighbours of
// this one's, so the batches read for one visit serve the next visits from
// the record cache, as long as the batches of a whole visit fit in the cache
// together; when they do not, each batch evicts one still to be used and
// every inner row is read from the disk again. The inner side here has more
// members per visit than the cache holds in full batches, and the join must
// read the data file far less often than once per inner row, with
// sqlite3's rows. The outer rows visit every inner row, so the join reads
// the inner table once, in its order, into a hash table, unless hash tables
// are turned off: the nested loop's reads are those the index serves.
#include "isam/tarn_sql_joins/JoinTestSupport.h"
#include "isam/tarn_sql_speed/OrderedRows.h"

#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/sql/DataQuery.h"

#include <gtest/gtest.h>

namespace tarn::test::sqljoins {
namespace {

constexpr int OuterRows = 300;
constexpr int MembersPerVisit = 8;
constexpr int InnerRows = OuterRows * MembersPerVisit;

struct TInnerReadCase {
    const char* Sql;
    int JoinedRows;
};

void PrintTo(const TInnerReadCase& join, std::ostream* out) { *out << join.Sql; }

class TarnSqlSpeedJoinInnerReads : public ::testing::TestWithParam<TInnerReadCase> {
protected:
    static void SetUpTestSuite()
    {
        Dbs = new TJoinDatabases;
        // 160 records of the inner table's ~260 bytes: five of its 8 KB
        // batches, while one visit's 8 members would want 8. A walk reads
        // through the records between two members up to 64 KB apart, which
        // the 300 records between these exceed.
        Dbs->Db.Session.RecordCacheBytes = 256 * 1024;
        Dbs->Db.Session.RecordCacheLimit = 160;
        Dbs->Both("CREATE TABLE I (ID INTEGER, D INTEGER, V INTEGER, PAD CHAR(240))");
        Dbs->Both("CREATE TABLE J (ID INTEGER, W INTEGER)");
        Dbs->Run("START TRANSACTION");
        // Inner row i joins outer row (i - 1) mod 300 + 1: the members of
        // one outer row lie 300 records apart, each next to the next row's.
        for (int i = 1; i <= InnerRows; ++i) {
            const int d = (i - 1) % OuterRows + 1;
            Dbs->Both("INSERT INTO I VALUES (" + std::to_string(i) + ", " + std::to_string(d) + ", " +
                      std::to_string(i % 3 == 0 ? d % 7 : -1) + ", 'padding')");
        }
        for (int j = 1; j <= OuterRows; ++j)
            Dbs->Both("INSERT INTO J VALUES (" + std::to_string(j) + ", " + std::to_string(j % 7) + ")");
        Dbs->Run("COMMIT");
        Dbs->Both("CREATE INDEX I_D ON I (D)");
        Dbs->Both("CREATE INDEX J_ID ON J (ID)");
    }
    static void TearDownTestSuite()
    {
        delete Dbs;
        Dbs = nullptr;
    }

    // The statement's rows in their order, with or without hash tables,
    // and the inner table's record transfers from the disk meanwhile.
    static TRows Rows(const std::string& sql, bool hashJoins, int64_t& transfers)
    {
        // An open cursor keeps the shared table, and with it the data
        // file's counter and its cache, between the statements.
        TDataCursor holder(Dbs->Db.Directory);
        holder.SetTableName("I");
        holder.OpenCursor();
        const TDataFile& inner = holder.Table->DataFile();
        EXPECT_EQ(inner.CacheLimit(), 160);
        EXPECT_LT(inner.LargestWalkTransfer(), OuterRows);
        const int64_t before = inner.RecordTransfers;
        TLocalQueryStatement statement(Dbs->Db.Directory);
        statement.Options.HashJoins = hashJoins;
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        TRows rows = OrderedRows(*statement.Execute());
        transfers = inner.RecordTransfers - before;
        return rows;
    }

    static inline TJoinDatabases* Dbs = nullptr;
};

TEST_P(TarnSqlSpeedJoinInnerReads, ReadsTheInnerRowsFromTheCacheOnLaterVisits)
{
    const TInnerReadCase& join = GetParam();
    int64_t transfers = 0;
    TRows rows = Rows(join.Sql, false, transfers);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, Dbs->Sqlite(join.Sql));
    EXPECT_EQ(static_cast<int>(rows.size()), join.JoinedRows);
    // Once per inner row when each visit evicts the next one's batches.
    EXPECT_LT(transfers, InnerRows / 4) << transfers << " reads for " << InnerRows << " inner rows";
}

TEST_P(TarnSqlSpeedJoinInnerReads, ReadsTheWholeInnerTableOnceInItsOrder)
{
    const TInnerReadCase& join = GetParam();
    int64_t nestedTransfers = 0;
    const TRows nested = Rows(join.Sql, false, nestedTransfers);
    int64_t transfers = 0;
    EXPECT_EQ(Rows(join.Sql, true, transfers), nested);
    // 2,400 records of ~260 bytes are about 10 walk transfers in file
    // order; the index's members, a few neighbours to a batch, take 240 or
    // more. Where a third of the candidates match, the first outer row's
    // matches foretell visits to less than half the table, and the join
    // stays with the index.
    if (join.JoinedRows == InnerRows) {
        EXPECT_LT(transfers, InnerRows / 80) << transfers << " reads for " << InnerRows << " inner rows";
    }
}

INSTANTIATE_TEST_SUITE_P(
    TarnSqlSpeedCases, TarnSqlSpeedJoinInnerReads,
    ::testing::Values(
        // The smaller J drives; I's members come through I_D.
        TInnerReadCase{"SELECT I.ID, J.W FROM I, J WHERE I.D = J.ID", InnerRows},
        TInnerReadCase{"SELECT I.ID, J.W FROM J INNER JOIN I ON J.ID = I.D", InnerRows},
        // I_D gives the candidates, each read to test V: a third match.
        TInnerReadCase{"SELECT I.ID, J.W FROM I, J WHERE I.D = J.ID AND I.V = J.W", InnerRows / 3}));

} // namespace
} // namespace tarn::test::sqljoins
