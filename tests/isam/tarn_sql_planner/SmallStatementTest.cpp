// Small statements run one after another: a sub-select narrowed by a column
// no index serves decides its rows in place in the read-ahead buffer, yet a
// row deleted or changed meanwhile, by this session or by another session on
// the same folder, is seen by the next statement; and a bounded TOP, an
// indexed count and a LIKE prefix count follow another session's changes.
#include "isam/tarn_sql_planner/DifferentialSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace tarn::test::sqlplanner {
namespace {

class TarnSqlPlannerSmallStatement : public ::testing::Test {
protected:
    void SetUp() override
    {
        Run(mine, "CREATE TABLE T (ID INTEGER, K INTEGER, V INTEGER, NAME CHAR(12), PRIMARY KEY (ID))");
        Run(mine, "CREATE INDEX TK ON T (K)");
        Run(mine, "CREATE INDEX TNAME ON T (NAME)");
        Run(mine, "CREATE TABLE H (FID INTEGER, HV INTEGER)");
        Run(mine, "START TRANSACTION");
        for (int i = 1; i <= 600; ++i)
            Run(mine, "INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i * 7 % 100) + ", " +
                          std::to_string(i % 50) + ", 'Key" + std::to_string(i) + "')");
        // Enough rows of H for the walk to read them in transfers.
        for (int i = 1; i <= 3000; ++i)
            Run(mine, "INSERT INTO H VALUES (" + std::to_string(i * 13 % 600 + 1) + ", " + std::to_string(i % 100) +
                          ")");
        Run(mine, "COMMIT");
    }

    static void Run(TDatabase& db, const std::string& sql)
    {
        TLocalQueryStatement statement(db.Directory);
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        statement.Execute();
    }

    std::string Answer(TDatabase& db, const std::string& sql)
    {
        TLocalQueryStatement statement(db.Directory);
        statement.SetMaxRowCount(-1);
        statement.Prepare(sql);
        TDataCursor* result = statement.Execute();
        std::string text;
        std::vector<uint8_t> record(std::max<size_t>(result->GetRecordSize(), result->RecordBufferSize));
        std::vector<uint8_t> value(256);
        result->SetToBegin();
        while (result->GetNextRecord(record.data()) == 0)
            for (uint16_t n = 1; n <= result->FieldCount; ++n) {
                std::fill(value.begin(), value.end(), 0);
                bool isNull = false;
                result->GetFieldValue(n, record.data(), isNull, value.data());
                int64_t number = 0;
                if (result->Descriptors[n - 1].DataType == TEngineDataType::edtLargeInt)
                    std::memcpy(&number, value.data(), 8);
                else {
                    int32_t small = 0;
                    std::memcpy(&small, value.data(), 4);
                    number = small;
                }
                text += (text.empty() ? "" : " ") + (isNull ? std::string("NULL") : std::to_string(number));
            }
        return text;
    }

    TTablesFolder tables{ScratchBase()};
    TDatabase mine{tables.Path()};
    TDatabase other{tables.Path()};
};

constexpr const char* kNarrowed = "SELECT COUNT(*), SUM(ID) FROM T WHERE ID IN (SELECT FID FROM H WHERE HV = 7)";

// The same answer worked out from the rows H holds.
std::string NarrowedAnswer(const std::vector<std::pair<int, int>>& h)
{
    std::vector<bool> in(601, false);
    for (const auto& [fid, hv] : h)
        if (hv == 7 && fid >= 1 && fid <= 600)
            in[size_t(fid)] = true;
    int64_t count = 0, sum = 0;
    for (int id = 1; id <= 600; ++id)
        if (in[size_t(id)]) {
            ++count;
            sum += id;
        }
    return std::to_string(count) + " " + std::to_string(sum);
}

TEST_F(TarnSqlPlannerSmallStatement, ANarrowedSubSelectSeesEveryChangeBetweenStatements)
{
    std::vector<std::pair<int, int>> h;
    for (int i = 1; i <= 3000; ++i)
        h.emplace_back(i * 13 % 600 + 1, i % 100);
    EXPECT_EQ(Answer(mine, kNarrowed), NarrowedAnswer(h));
    // Another session deletes some of the matching rows and turns others
    // into matches.
    Run(other, "DELETE FROM H WHERE HV = 7 AND FID < 300");
    Run(other, "UPDATE H SET HV = 7 WHERE HV = 8 AND FID > 500");
    std::erase_if(h, [](const auto& row) { return row.second == 7 && row.first < 300; });
    for (auto& row : h)
        if (row.second == 8 && row.first > 500)
            row.second = 7;
    EXPECT_EQ(Answer(mine, kNarrowed), NarrowedAnswer(h));
    // This session's own change, then the other's again.
    Run(mine, "DELETE FROM H WHERE FID > 550");
    std::erase_if(h, [](const auto& row) { return row.first > 550; });
    EXPECT_EQ(Answer(mine, kNarrowed), NarrowedAnswer(h));
    Run(other, "INSERT INTO H VALUES (599, 7)");
    h.emplace_back(599, 7);
    EXPECT_EQ(Answer(mine, kNarrowed), NarrowedAnswer(h));
}

TEST_F(TarnSqlPlannerSmallStatement, TopAndCountsFollowAnotherSessionsChanges)
{
    EXPECT_EQ(Answer(mine, "SELECT ID, V FROM T ORDER BY V DESC, ID TOP 3"), "49 49 99 49 149 49");
    EXPECT_EQ(Answer(mine, "SELECT COUNT(*) FROM T WHERE K BETWEEN 10 AND 19"), "60");
    EXPECT_EQ(Answer(mine, "SELECT COUNT(*) FROM T WHERE NAME LIKE 'KEY12%'"), "11");
    Run(other, "UPDATE T SET V = 99 WHERE ID = 300");
    Run(other, "DELETE FROM T WHERE ID = 49 OR ID = 120");
    Run(other, "UPDATE T SET K = 15 WHERE ID = 1");
    EXPECT_EQ(Answer(mine, "SELECT ID, V FROM T ORDER BY V DESC, ID TOP 3"), "300 99 99 49 149 49");
    EXPECT_EQ(Answer(mine, "SELECT COUNT(*) FROM T WHERE K BETWEEN 10 AND 19"), "61");
    EXPECT_EQ(Answer(mine, "SELECT COUNT(*) FROM T WHERE NAME LIKE 'KEY12%'"), "10");
}

} // namespace
} // namespace tarn::test::sqlplanner
