// A walk in record order takes its next record straight from the bytes its
// last transfer read ahead; while the cache holds changes of this opener's
// not yet written (the rows a statement changed since its last interval
// commit, or the rows of a caller's transaction's earlier statements), a
// record the cache holds comes from there instead, as the usual read takes
// it. Checked here: sequences of changing statements whose later walks pass
// records the earlier ones changed and did not write, in a caller's
// transaction (committed and rolled back) and at interval commits, against
// sqlite3, with every index's answers and counts and the inspector.
#include "isam/tarn_sql_planner/DifferentialSupport.h"

#include <gtest/gtest.h>

namespace tarn::test::sqlplanner {
namespace {

constexpr int CachedWalkRows = 1200;

// Row i of R: K one of 25, V spread over 0..999, D a day of the first
// hundred of 2021, S a short text.
std::string CachedWalkRow(int i)
{
    const char* words[] = {"ash", "birch", "cedar", "elm"};
    const int day = i * 37 % 100;
    const int month = day < 31 ? 1 : day < 59 ? 2 : day < 90 ? 3 : 4;
    const int first = month == 1 ? 0 : month == 2 ? 31 : month == 3 ? 59 : 90;
    const std::string dayText = std::to_string(day - first + 1);
    return "(" + std::to_string(i) + ", " + std::to_string(i * 7 % 25) + ", " + std::to_string(i * 7919 % 1000) +
           ", '2021-0" + std::to_string(month) + "-" + (dayText.size() == 1 ? "0" : "") + dayText + "', '" +
           words[i * 11 % 4] + "')";
}

// Each later statement's condition reads a column an earlier one set, over
// records the earlier one changed ahead of the later walk's place.
struct TSequence {
    const char* Name;
    std::vector<std::string> Statements;
};

const TSequence Sequences[] = {
    {"update, then delete by the updated column",
     {"UPDATE R SET V = V + 1000 WHERE K < 5", "DELETE FROM R WHERE V >= 1000 OR V < 50"}},
    {"delete a tenth by a date range, then update and delete by a text set",
     {"DELETE FROM R WHERE D BETWEEN '2021-01-01' AND '2021-01-10'",
      "UPDATE R SET S = 'moved' WHERE D < '2021-02-15' AND V > 300", "DELETE FROM R WHERE S = 'moved' AND K > 12"}},
    {"update a key column, then delete through it and update what is left",
     {"UPDATE R SET K = 99 WHERE V BETWEEN 200 AND 499", "DELETE FROM R WHERE K = 99 AND S <> 'elm'",
      "UPDATE R SET V = 0 WHERE K = 99"}},
    {"delete about half the rows, then half of the rest",
     {"DELETE FROM R WHERE K IN (1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23)", "DELETE FROM R WHERE V < 500"}},
};

// Without a caller's transaction: the session's interval, then intervals
// of one row, of a few and of some hundred.
const char* const Intervals[] = {"", " COMMIT INTERVAL 1", " COMMIT INTERVAL 7", " COMMIT INTERVAL 250"};

class TarnSqlPlannerChangeWalkCachedRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* table : {"R0", "R"})
            Dbs.Both(std::string("CREATE TABLE ") + table +
                     " (ID INTEGER, K INTEGER, V INTEGER, D DATE, S CHAR(8), PRIMARY KEY (ID))");
        Dbs.Both("CREATE INDEX RK ON R (K)");
        Dbs.Both("CREATE INDEX RV ON R (V)");
        Dbs.Both("CREATE INDEX RS ON R (S)");
        Dbs.Tarn("START TRANSACTION");
        for (int i = 1; i <= CachedWalkRows; ++i)
            Dbs.Both("INSERT INTO R0 VALUES " + CachedWalkRow(i));
        Dbs.Tarn("COMMIT");
    }

    void Reset()
    {
        Dbs.Both("DELETE FROM R");
        Dbs.Both("INSERT INTO R SELECT * FROM R0");
    }

    void ExpectSound(const std::string& what)
    {
        const std::string all = "SELECT ID, K, V, S FROM R ORDER BY ID";
        EXPECT_EQ(Dbs.Tarn(all), Dbs.Sqlite(all)) << what;
        for (const std::string& condition :
             {std::string("K = 3"), std::string("K BETWEEN 10 AND 14"), std::string("K = 99"),
              std::string("V >= 1000"), std::string("V BETWEEN 100 AND 180"), std::string("S = 'moved'"),
              std::string("S LIKE 'c%'")}) {
            const std::string sql = "SELECT ID, K, V FROM R WHERE " + condition + " ORDER BY ID";
            EXPECT_EQ(Dbs.Tarn(sql), Dbs.Sqlite(sql)) << what << ": " << sql;
            const std::string count = "SELECT COUNT(*) FROM R WHERE " + condition;
            EXPECT_EQ(Dbs.Tarn(count), Dbs.Sqlite(count)) << what << ": " << count;
        }
        const TCommandResult inspected = InspectTable(Dbs.Tables, "R");
        EXPECT_EQ(inspected.ExitCode, 0) << what << ": " << inspected.Output;
    }

    TDifferentialDatabases Dbs;
};

// The caller's transaction keeps every change in the cache up to its end:
// each later walk passes the earlier statements' records, changed in the
// cache and not on disk. A scan no index serves reads the table in record
// order between the statements, as the next statement's walk finds it.
TEST_F(TarnSqlPlannerChangeWalkCachedRecords, CallersTransactionSequencesAgreeWithSqlite)
{
    const std::string scan = "SELECT COUNT(*), SUM(V), SUM(K) FROM R WHERE V + K >= 0";
    for (const TSequence& sequence : Sequences)
        for (const bool commit : {false, true}) {
            SCOPED_TRACE(std::string(sequence.Name) + (commit ? ", committed" : ", rolled back"));
            Reset();
            Dbs.Tarn("START TRANSACTION");
            for (const std::string& statement : sequence.Statements) {
                const TRows done = Dbs.Tarn(statement);
                ASSERT_TRUE(done.empty() || !done.front().starts_with("ERROR")) << statement << ": " << done.front();
                Dbs.Sqlite(statement);
                EXPECT_EQ(Dbs.Tarn(scan), Dbs.Sqlite(scan)) << statement;
            }
            Dbs.Tarn(commit ? "COMMIT" : "ROLLBACK");
            if (!commit) {
                Dbs.Sqlite("DELETE FROM R");
                Dbs.Sqlite("INSERT INTO R SELECT * FROM R0");
            }
            ExpectSound(sequence.Name);
            if (HasFailure())
                return;
        }
}

// At interval commits each statement's walk passes only its own changes
// since the last commit; the next statement starts from what is on disk.
TEST_F(TarnSqlPlannerChangeWalkCachedRecords, IntervalSequencesAgreeWithSqlite)
{
    for (const TSequence& sequence : Sequences)
        for (const char* interval : Intervals) {
            SCOPED_TRACE(std::string(sequence.Name) + interval);
            Reset();
            for (const std::string& statement : sequence.Statements) {
                const TRows done = Dbs.Tarn(statement + interval);
                ASSERT_TRUE(done.empty() || !done.front().starts_with("ERROR")) << statement << ": " << done.front();
                Dbs.Sqlite(statement);
            }
            ExpectSound(std::string(sequence.Name) + interval);
            if (HasFailure())
                return;
        }
}

} // namespace
} // namespace tarn::test::sqlplanner
