// OnFilterRecord filtering: what Filtered shows and counts, FindFirst and
// friends (which filter even when Filtered is off), and a failing handler.
#include "DataSetFixture.h"

#include <gtest/gtest.h>

using namespace tavix::db;
using namespace tavix::db::test;

namespace {

// Reads from the current record. The filter handlers use it too, as the record being judged is the
// current one while they run.
int CurrentId(TDataSet& dataSet)
{
    return dataSet.FieldByName("ID")->AsInteger();
}

// Moves the data set and leaves it at the end, so callers must position it again. Eof is tested
// before the first read, so no visible records give an empty list.
std::vector<int> Walk(TDataSet& dataSet)
{
    std::vector<int> ids;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
        ids.push_back(CurrentId(dataSet));
    return ids;
}

// Assigns accept in both cases and so does not depend on the value it comes in with.
void EvenOnly(TDataSet& dataSet, bool& accept)
{
    accept = CurrentId(dataSet) % 2 == 0;
}

} // namespace

TEST(Filter, FilteredShowsOnlyAcceptedRecords)
{
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 9);
    dataSet.SetOnFilterRecord(EvenOnly);
    EXPECT_EQ(Walk(dataSet).size(), 9u) << "the handler alone filters nothing";
    // Starts from record 9, so that the move to record 2 is visible.
    dataSet.Last();
    dataSet.SetFiltered(true);
    EXPECT_EQ(CurrentId(dataSet), 2) << "filtering moves to the first record";
    EXPECT_EQ(Walk(dataSet), (std::vector<int>{2, 4, 6, 8}));
    EXPECT_EQ(dataSet.RecordCount(), 4);
    dataSet.Last();
    EXPECT_EQ(CurrentId(dataSet), 8);
    // The number counts accepted records only: ID 8 is the fourth of 2, 4, 6 and 8.
    EXPECT_EQ(dataSet.RecNo(), 4);
    dataSet.Prior();
    EXPECT_EQ(CurrentId(dataSet), 6);
    // Setting the same value again still goes to the first record.
    dataSet.SetFiltered(true);
    EXPECT_EQ(CurrentId(dataSet), 2);
    dataSet.SetFiltered(false);
    EXPECT_EQ(dataSet.RecordCount(), 9);
}

TEST(Filter, FindFirstAndNextFilterWithoutFiltered)
{
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 9);
    // Accepts 3, 6 and 9 out of the nine records.
    dataSet.SetOnFilterRecord([](TDataSet& ds, bool& accept) { accept = CurrentId(ds) % 3 == 0; });
    EXPECT_TRUE(dataSet.FindFirst());
    EXPECT_EQ(CurrentId(dataSet), 3);
    EXPECT_TRUE(dataSet.FindNext());
    EXPECT_EQ(CurrentId(dataSet), 6);
    EXPECT_TRUE(dataSet.FindNext());
    EXPECT_TRUE(dataSet.Found());
    EXPECT_EQ(CurrentId(dataSet), 9);
    // A failed search clears Found and stays on record 9.
    EXPECT_FALSE(dataSet.FindNext());
    EXPECT_FALSE(dataSet.Found());
    EXPECT_EQ(CurrentId(dataSet), 9);
    EXPECT_TRUE(dataSet.FindPrior());
    EXPECT_EQ(CurrentId(dataSet), 6);
    EXPECT_TRUE(dataSet.FindLast());
    EXPECT_EQ(CurrentId(dataSet), 9);
    // Browsing itself stays unfiltered.
    dataSet.Prior();
    // The handler refuses 8, so landing on it shows that Prior did not filter.
    EXPECT_EQ(CurrentId(dataSet), 8);
}

TEST(Filter, FailingHandlerGoesToTheApplicationHandler)
{
    int reported = 0;
    // The handler outlives this test and the new one refers to a local counter, so the old one is
    // put back at the end.
    auto saved = ApplicationExceptionHandler();
    ApplicationExceptionHandler() = [&reported](std::exception_ptr) { ++reported; };
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 4);
    dataSet.SetOnFilterRecord([](TDataSet& ds, bool& accept) {
        // Refuses first, so that the exception leaves record 3 refused.
        accept = false;
        if (CurrentId(ds) == 3)
            throw EDatabaseError("broken");
        accept = true;
    });
    dataSet.SetFiltered(true);
    // Record 3 raised after refusing itself, so it stays out.
    EXPECT_EQ(Walk(dataSet), (std::vector<int>{1, 2, 4}));
    // The handler may judge a record more than once, during SetFiltered and again in Walk, so no
    // exact count is expected.
    EXPECT_GE(reported, 1);
    ApplicationExceptionHandler() = saved;
}

// The data set is not opened here; the properties have to hold their values without records.
TEST(Filter, FilterTextAndOptionsAreKept)
{
    TCachedDataSet dataSet;
    dataSet.SetFilter("ID > 2");
    dataSet.SetFilterOptions({TFilterOption::foCaseInsensitive});
    EXPECT_EQ(dataSet.Filter(), "ID > 2");
    EXPECT_TRUE(dataSet.FilterOptions().Contains(TFilterOption::foCaseInsensitive));
    EXPECT_FALSE(dataSet.FilterOptions().Contains(TFilterOption::foNoPartialCompare));
    dataSet.SetFiltered(true);
    EXPECT_TRUE(dataSet.Filtered());
}
