// What filters cost, read off the index page and record read counters: an
// indexed comparison reads no record, a partly served AND reads only the
// records the index left, a wide range scans the index's two outer parts,
// and a table without deleted records needs no look at "Sys Deleted".
#include "isam/tarn_filters/FilterTestSupport.h"

#include "isam/engine/IndexFile.h"

namespace tarn::test {
namespace {

using enum TEngineDataType;

class TarnFiltersReadCounters : public ::testing::Test {
protected:
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};

    // ID primary, PRICE and A indexed, B a text without index.
    std::unique_ptr<TDataCursor> Items(int32_t rows)
    {
        TTableDefinition definition =
            MakeDefinition({{"ID", edtInteger}, {"PRICE", edtInteger}, {"A", edtInteger}, {"B", edtString, 10}}, {1});
        AddIndex(definition, "BYPRICE", {2});
        AddIndex(definition, "BYA", {3});
        Db.Create("ITEMS", definition);
        {
            auto cursor = Db.Open("ITEMS", true);
            for (int64_t id = 1; id <= rows; ++id) {
                auto row = MakeRow(*cursor, {id, id % 40, id % 5, std::string(id % 3 == 0 ? "abx" : "aby")});
                cursor->AppendRecord(row.data());
            }
        }
        return Db.Open("ITEMS");
    }

    static int64_t RecordReads(TDataCursor& cursor) { return cursor.Table->DataFile().RecordReads; }
    static int32_t PageRequests(TDataCursor& cursor)
    {
        return cursor.Table->IndexFile().GetStatistics().PageReadsAsked;
    }
};

TEST_F(TarnFiltersReadCounters, AnIndexedComparisonReadsNoRecord)
{
    auto cursor = Items(2000);
    TFilter* filter = AddTextFilter(*cursor, "PRICE > 10");
    const int64_t before = RecordReads(*cursor);
    cursor->ActivateFilter(filter);
    EXPECT_EQ(RecordReads(*cursor), before);
    EXPECT_EQ(cursor->GetRecordCount(), 2000 / 40 * 29);
    EXPECT_EQ(cursor->VisibleRecords->CountSet(), 2000 / 40 * 29);
}

TEST_F(TarnFiltersReadCounters, APartlyServedAndTestsOnlyTheRecordsTheIndexLeft)
{
    auto cursor = Items(2000);
    TFilter* filter = AddTextFilter(*cursor, "(A > 1) AND (B LIKE '%x')");
    EXPECT_EQ(filter->OptimizeLevel, TOptimizeLevel::olPartial);
    const int64_t before = RecordReads(*cursor);
    cursor->ActivateFilter(filter);
    EXPECT_EQ(RecordReads(*cursor) - before, 2000 * 3 / 5); // A in 2, 3, 4
    const std::vector<int32_t> shown = ShownIds(*cursor);
    EXPECT_EQ(std::set<int32_t>(shown.begin(), shown.end()), EvaluatedIds(*cursor, filter->Expression));

    // The same with A unserved visits every record.
    auto plain = Db.Open("ITEMS");
    TFilter* unserved = AddTextFilter(*plain, "(A + 0 > 1) AND (B LIKE '%x')");
    EXPECT_EQ(unserved->OptimizeLevel, TOptimizeLevel::olNone);
    const int64_t start = RecordReads(*plain);
    plain->ActivateFilter(unserved);
    EXPECT_EQ(RecordReads(*plain) - start, 2000);
    EXPECT_EQ(plain->GetRecordCount(), static_cast<int32_t>(shown.size()));
}

TEST_F(TarnFiltersReadCounters, AWideRangeScansTheTwoOuterParts)
{
    auto cursor = Items(20000);
    // PRICE > 7 holds 80 percent of the table.
    const auto pagesFor = [&](bool countOptimized, std::vector<int32_t>& shown) {
        TFilter* filter = AddTextFilter(*cursor, "PRICE > 7", countOptimized);
        const int32_t before = PageRequests(*cursor);
        cursor->ActivateFilter(filter);
        const int32_t pages = PageRequests(*cursor) - before;
        EXPECT_EQ(cursor->GetRecordCount(), 20000 / 40 * 32);
        shown = ShownIds(*cursor);
        cursor->DropFilter(filter);
        return pages;
    };
    std::vector<int32_t> direct, outer;
    const int32_t directPages = pagesFor(false, direct);
    const int32_t outerPages = pagesFor(true, outer);
    EXPECT_EQ(direct, outer);
    // The outer 20 percent take about a quarter of the direct scan's pages.
    EXPECT_LT(outerPages * 2, directPages) << outerPages << " against " << directPages;
}

TEST_F(TarnFiltersReadCounters, ATableWithoutDeletedRecordsFillsLiveRecordsWithoutTheDeletedIndex)
{
    auto cursor = Items(500);
    cursor->SetIndexNumber(RecordOrderIndex);
    const int32_t before = PageRequests(*cursor);
    cursor->RefreshFilters();
    cursor->CombineFilters();
    EXPECT_EQ(PageRequests(*cursor), before);
    EXPECT_EQ(cursor->LiveRecords->CountSet(), 500);
    EXPECT_EQ(cursor->GetRecordCount(), 500);

    // With a deleted record "Sys Deleted" is read, and the record is gone.
    {
        auto writer = Db.Open("ITEMS");
        ASSERT_EQ(writer->GetNextRecord(), 0);
        writer->DeleteRecord();
    }
    cursor->RefreshFilters();
    cursor->CombineFilters();
    EXPECT_GT(PageRequests(*cursor), before);
    EXPECT_EQ(cursor->LiveRecords->CountSet(), 499);
    EXPECT_FALSE(cursor->LiveRecords->IsBitSet(1));
    EXPECT_EQ(cursor->GetRecordCount(), 499);
}

} // namespace
} // namespace tarn::test
