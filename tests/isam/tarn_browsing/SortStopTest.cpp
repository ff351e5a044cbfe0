// A result too large for the record cache is sorted through run files: the
// sort reports its progress through the statement's progress handler, and a
// stop asked for in the middle of it ends the statement with 11949 and
// leaves no run file behind. A stop while rows are still read keeps its
// meaning: the rows read are sorted and returned, without another question.
#include "isam/tarn_tables/TablesTestSupport.h"

#include "isam/base/ErrorCodes.h"
#include "isam/sql/QueryStatement.h"
#include "isam/sql/SqlParser.h"

#include <cstring>

namespace tarn::test {
namespace {

constexpr int32_t RowCount = 3000;

double AmountOf(int32_t id) { return (id * 7919 % 10007) * 0.5; }

class TarnBrowsingSortStop : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.Session.SetPrivateDirectory(Temp.Path());
        Db.Session.SetProgressSteps(10);
        // Runs of 500 records: the result sorts through six run files.
        Db.Session.RecordCacheLimit = 500;
        Db.Create("BIG", MakeDefinition({{"ID", TEngineDataType::edtInteger}, {"AMOUNT", TEngineDataType::edtFloat}},
                                        {1}));
        auto cursor = Db.Open("BIG", true);
        std::vector<uint8_t> row(cursor->RecordBufferSize);
        for (int32_t id = 1; id <= RowCount; ++id) {
            cursor->InitNewRecord(row.data());
            cursor->SetFieldValue(1, row.data(), false, false, &id);
            const double amount = AmountOf(id);
            cursor->SetFieldValue(2, row.data(), false, false, &amount);
            cursor->AppendRecord(row.data());
        }
    }

    std::unique_ptr<TLocalQueryStatement> Prepared(const std::string& sql)
    {
        auto statement = std::make_unique<TLocalQueryStatement>(Db.Directory);
        statement->SetMaxRowCount(-1);
        statement->Prepare(sql);
        return statement;
    }

    std::vector<std::string> RunFiles() const
    {
        std::vector<std::string> runs;
        for (const std::string& name : Temp.Files())
            if (name.size() > 4 && name.substr(name.size() - 4) == ".TMP")
                runs.push_back(name);
        return runs;
    }

    static std::vector<int32_t> Ids(TDataCursor& cursor)
    {
        std::vector<int32_t> ids;
        std::vector<uint8_t> record(cursor.RecordBufferSize);
        cursor.SetToBegin();
        while (cursor.GetNextRecord(record.data()) == 0) {
            uint8_t value[8] = {};
            bool isNull = false;
            cursor.GetFieldValue(1, record.data(), isNull, value);
            int32_t id = 0;
            std::memcpy(&id, value, 4);
            ids.push_back(id);
        }
        return ids;
    }

    static std::vector<int32_t> ByAmountDescending(int32_t count)
    {
        std::vector<int32_t> ids(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            ids[static_cast<size_t>(i)] = i + 1;
        std::stable_sort(ids.begin(), ids.end(), [](int32_t a, int32_t b) { return AmountOf(a) > AmountOf(b); });
        return ids;
    }

    TTablesFolder Folder;
    TTablesFolder Temp;
    TDatabase Db{Folder.Path()};
};

TEST_F(TarnBrowsingSortStop, TheSortOfALargeResultReportsItsProgress)
{
    auto statement = Prepared("SELECT * FROM BIG ORDER BY AMOUNT DESC");
    std::vector<int32_t> reports;
    statement->ProgressHandler = [&](int32_t percent, bool&) { reports.push_back(percent); };
    TDataCursor* result = statement->Execute();
    EXPECT_EQ(Ids(*result), ByAmountDescending(RowCount));
    // Reading the rows goes up to 100, then the sort again, in steps of 10.
    const auto sortStart = std::find(reports.begin(), reports.end(), 100);
    ASSERT_NE(sortStart, reports.end());
    const std::vector<int32_t> sortReports(sortStart + 1, reports.end());
    ASSERT_GE(sortReports.size(), 5u) << ::testing::PrintToString(reports);
    EXPECT_TRUE(std::is_sorted(sortReports.begin(), sortReports.end())) << ::testing::PrintToString(reports);
    EXPECT_EQ(sortReports.back(), 100);
    EXPECT_EQ(RunFiles(), std::vector<std::string>{});
}

TEST_F(TarnBrowsingSortStop, AStopDuringTheSortEndsTheStatementAndLeavesNoRunFile)
{
    auto statement = Prepared("SELECT * FROM BIG ORDER BY AMOUNT DESC");
    bool rowsRead = false;
    int32_t stoppedAt = -1;
    statement->ProgressHandler = [&](int32_t percent, bool& abort) {
        if (rowsRead && stoppedAt < 0 && percent >= 50) {
            stoppedAt = percent;
            abort = true;
        }
        rowsRead = rowsRead || percent == 100;
    };
    try {
        statement->Execute();
        ADD_FAILURE() << "the statement ran to its end";
    } catch (const ETarnEngineError& error) {
        EXPECT_EQ(error.ErrorCode, TARN_SQLPARSE);
        EXPECT_NE(std::string(error.what()).find(StatementStoppedText), std::string::npos) << error.what();
    }
    EXPECT_GE(stoppedAt, 50);
    EXPECT_EQ(RunFiles(), std::vector<std::string>{});

    // The statement runs again to a whole answer.
    statement->ProgressHandler = nullptr;
    EXPECT_EQ(Ids(*statement->Execute()), ByAmountDescending(RowCount));
    EXPECT_EQ(RunFiles(), std::vector<std::string>{});
}

TEST_F(TarnBrowsingSortStop, AStopWhileReadingStillSortsTheRowsRead)
{
    auto statement = Prepared("SELECT * FROM BIG ORDER BY AMOUNT DESC");
    std::vector<int32_t> reports;
    statement->ProgressHandler = [&](int32_t percent, bool& abort) {
        reports.push_back(percent);
        if (percent >= 50)
            abort = true;
    };
    TDataCursor* result = statement->Execute();
    EXPECT_EQ(reports, (std::vector<int32_t>{10, 20, 30, 40, 50, 100}));
    // The first half of the table, read in its primary order, then sorted.
    EXPECT_EQ(Ids(*result), ByAmountDescending(RowCount / 2));
}

} // namespace
} // namespace tarn::test
