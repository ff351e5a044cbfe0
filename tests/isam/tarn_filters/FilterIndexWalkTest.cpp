// A walk in index order under a filter that hides long runs of entries: the
// records shown, forward and backward, with and without a range, are those
// of the unfiltered walk that the filter keeps, and the entries hidden are
// passed over leaf by leaf rather than each asked for on its own.
#include "isam/tarn_filters/FilterTestSupport.h"

#include "isam/engine/IndexFile.h"

#include <algorithm>

namespace tarn::test {
namespace {

using enum TEngineDataType;

class TarnFiltersIndexWalk : public ::testing::Test {
protected:
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
    static constexpr int32_t Rows = 20000;

    // ID primary, PRICE and A indexed.
    void MakeItems()
    {
        TTableDefinition definition = MakeDefinition({{"ID", edtInteger}, {"PRICE", edtInteger}, {"A", edtInteger}}, {1});
        AddIndex(definition, "BYPRICE", {2});
        AddIndex(definition, "BYA", {3});
        Db.Create("ITEMS", definition);
        auto cursor = Db.Open("ITEMS", true);
        for (int64_t id = 1; id <= Rows; ++id) {
            auto row = MakeRow(*cursor, {id, id % 40, id % 5});
            cursor->AppendRecord(row.data());
        }
    }

    static int32_t PageRequests(TDataCursor& cursor)
    {
        return cursor.Table->IndexFile().GetStatistics().PageReadsAsked;
    }
};

TEST_F(TarnFiltersIndexWalk, HiddenRunsArePassedOverInBothDirections)
{
    MakeItems();
    struct TCase {
        const char* Order;
        const char* Filter;
    };
    const TCase cases[] = {
        {"", "ID > 15000"},                   // the visible records after a long hidden run
        {"", "ID <= 3000"},                   // and before one, met first walking backward
        {"BYPRICE", "ID > 19990"},            // a few visible records spread over the index
        {"BYPRICE", "(A = 3) AND (ID < 400)"}, // two indexes, short and long runs
        {"BYA", "PRICE = 39"},                // every run shorter than a leaf
        {"BYPRICE", "ID > 99999"},            // nothing visible
    };
    for (const TCase& each : cases) {
        SCOPED_TRACE(std::string(each.Order) + " / " + each.Filter);
        auto all = Db.Open("ITEMS");
        auto filtered = Db.Open("ITEMS");
        if (*each.Order) {
            all->SetIndexName(each.Order);
            filtered->SetIndexName(each.Order);
        }
        TFilter* filter = AddTextFilter(*filtered, each.Filter);
        filtered->ActivateFilter(filter);
        const std::set<int32_t> kept = EvaluatedIds(*filtered, filter->Expression);
        std::vector<int32_t> expected;
        for (int32_t id : ShownIds(*all))
            if (kept.count(id))
                expected.push_back(id);
        EXPECT_EQ(ShownIds(*filtered), expected);
        EXPECT_EQ(ShownIdsBackwards(*filtered), expected);
    }
}

TEST_F(TarnFiltersIndexWalk, TheFirstVisibleRecordAsksForTheLeavesNotEachHiddenEntry)
{
    MakeItems();
    auto cursor = Db.Open("ITEMS");
    TFilter* filter = AddTextFilter(*cursor, "ID > 15000");
    cursor->ActivateFilter(filter);
    // Forward, the first visible record lies past the hidden 15,000.
    int32_t before = PageRequests(*cursor);
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(), 0);
    EXPECT_EQ(CurrentId(*cursor), 15001);
    // About 15,000 entries of 9 bytes lie in some 50 leaves.
    EXPECT_LT(PageRequests(*cursor) - before, 200);
    // Backward, the step after the last visible record crosses them to the
    // start.
    cursor->SetToEnd();
    for (int32_t id = Rows; id > 15000; --id)
        ASSERT_EQ(cursor->GetPriorRecord(), 0);
    EXPECT_EQ(CurrentId(*cursor), 15001);
    before = PageRequests(*cursor);
    EXPECT_NE(cursor->GetPriorRecord(), 0);
    EXPECT_LT(PageRequests(*cursor) - before, 200);
}

TEST_F(TarnFiltersIndexWalk, ARangeEndsTheWalkPastHiddenEntries)
{
    MakeItems();
    auto cursor = Db.Open("ITEMS");
    cursor->SetIndexName("BYPRICE");
    const auto low = MakeRow(*cursor, {std::monostate{}, int64_t{10}});
    const auto high = MakeRow(*cursor, {std::monostate{}, int64_t{12}});
    cursor->SetRange(false, low.data(), 1, high.data(), 1);
    // PRICE 10 to 12 is 1,500 records; the filter keeps those of ID above
    // 19,900 and hides the rest, runs within the range and past its end.
    TFilter* filter = AddTextFilter(*cursor, "ID > 19900");
    cursor->ActivateFilter(filter);
    std::vector<int32_t> expected;
    for (int32_t price = 10; price <= 12; ++price)
        for (int32_t id = 19901; id <= Rows; ++id)
            if (id % 40 == price)
                expected.push_back(id);
    EXPECT_EQ(ShownIds(*cursor), expected);
    EXPECT_EQ(ShownIdsBackwards(*cursor), expected);
}

} // namespace
} // namespace tarn::test
