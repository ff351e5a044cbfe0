// Bookmarks of the in-memory dataset find their rows however the rows came
// and moved: appended, fetched, inserted before others, deleted, reordered by
// an index, edited into another place, emptied. The dataset's own walk is
// the reference for where each row stands.
#include "db/DataSetFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace tavix::db;
using namespace tavix::db::test;

namespace {

// Exposes the fetch of rows at the end, as a cursor-backed dataset adds them.
class FetchingDataSet : public TCachedDataSet {
public:
    // Adds a row without Append and Post. The calls must come in this order, and the column
    // numbers 0 and 1 rely on the test defining K first and Name second.
    void Fetch(int key, const std::string& name)
    {
        BeginFetchedRow();
        FetchedInteger(0, key);
        FetchedText(1, name);
        EndFetchedRow();
    }
};

// Keys in the order the dataset shows them.
std::vector<int> Walk(TDataSet& dataSet)
{
    // The index in the result is the row's position counted from 0. The walk moves the cursor and
    // leaves it at the end, so callers must position it again.
    std::vector<int> keys;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
        keys.push_back(dataSet.FieldByName("K")->AsInteger());
    return keys;
}

// Every held bookmark of a present row finds it, at its number, and orders
// as the rows stand; those of removed rows are not valid.
void ExpectBookmarksFindTheirRows(TCachedDataSet& dataSet, const std::map<int, TBookmark>& bookmarks,
                                  const std::string& step)
{
    // The reference is taken afresh on each call, so the check knows nothing of the current index
    // or of how rows with equal names are ordered.
    const std::vector<int> keys = Walk(dataSet);
    std::map<int, int> position;
    for (int i = 0; i < int(keys.size()); ++i)
        position[keys[size_t(i)]] = i;
    for (const auto& [key, bookmark] : bookmarks) {
        auto found = position.find(key);
        // Validity is checked both ways. Keys are never reused, so a key missing from the walk
        // means its row is gone for good.
        ASSERT_EQ(dataSet.BookmarkValid(bookmark), found != position.end()) << step << ", key " << key;
        if (found == position.end())
            continue;
        dataSet.GotoBookmark(bookmark);
        ASSERT_EQ(dataSet.FieldByName("K")->AsInteger(), key) << step;
        ASSERT_EQ(dataSet.RecNo(), found->second + 1) << step << ", key " << key;
        // Covers each pair in both directions and each bookmark against itself, so a comparison
        // that ignores the order of its arguments fails too.
        for (const auto& [other, otherBookmark] : bookmarks) {
            auto otherFound = position.find(other);
            if (otherFound == position.end())
                continue;
            // Positions 2 and 5 give -1, 5 and 2 give 1 (the bool converted to int), and equal
            // positions give 0.
            const int expected = found->second < otherFound->second ? -1 : found->second > otherFound->second;
            ASSERT_EQ(dataSet.CompareBookmarks(bookmark, otherBookmark), expected)
                << step << ", keys " << key << " and " << other;
        }
    }
}

} // namespace

TEST(PipelineSpeedRowPositions, BookmarksFollowTheirRowsThroughEveryChangeOfTheRowList)
{
    FetchingDataSet dataSet;
    dataSet.FieldDefs().Add("K", TFieldType::ftInteger);
    dataSet.FieldDefs().Add("Name", TFieldType::ftString, 12);
    dataSet.Open();
    // A fixed seed repeats the same sequence of steps on each run, so the step number in a failure
    // message can be reproduced.
    std::mt19937 random(93);
    std::map<int, TBookmark> bookmarks;
    int nextKey = 1;
    // Only fifty different names, so rows with equal names turn up and the orders by Name have
    // ties to settle.
    auto name = [&random] { return "n" + std::to_string(random() % 50); };
    auto goToRandomRow = [&] {
        const int count = dataSet.RecordCount();
        if (count == 0)
            return false;
        // Record numbers start at 1: with 5 rows this picks 1 to 5. An empty dataset has no row to
        // pick, so the lambda returns false before the modulo by zero.
        dataSet.SetRecNo(1 + int(random() % unsigned(count)));
        return true;
    };
    for (int step = 0; step < 400; ++step) {
        std::string what;
        switch (random() % 10) {
        case 0:
        case 1:
            what = "append";
            dataSet.AppendRecord({Variant(nextKey), Variant(name())});
            // Relies on the new record being current after the append, wherever the index in force
            // has placed it.
            bookmarks[nextKey++] = dataSet.GetBookmark();
            break;
        case 2:
            what = "fetch";
            // The key is used up but no bookmark is taken; a fetched row gets one only if a later
            // "bookmark" step lands on it.
            dataSet.Fetch(nextKey++, name());
            break;
        case 3:
            what = "insert";
            // The result is ignored on purpose: an insert works on an empty dataset too.
            goToRandomRow();
            dataSet.InsertRecord({Variant(nextKey), Variant(name())});
            bookmarks[nextKey++] = dataSet.GetBookmark();
            break;
        case 4:
        case 5:
            what = "delete";
            // The bookmark of the deleted row stays in the map, so every later check also expects
            // it to be invalid.
            if (goToRandomRow())
                dataSet.Delete();
            break;
        case 6:
            what = "edit";
            if (goToRandomRow()) {
                dataSet.Edit();
                // Under an order by Name the new value can move the row to another place, and its
                // bookmark must follow.
                dataSet.FieldByName("Name")->SetAsString(name());
                dataSet.Post();
            }
            break;
        case 7:
            what = "bookmark";
            if (goToRandomRow())
                bookmarks[dataSet.FieldByName("K")->AsInteger()] = dataSet.GetBookmark();
            break;
        case 8: {
            static const char* const orders[] = {"", "Name", "K", "Name;K"};
            const char* order = orders[random() % 4];
            what = std::string("order by '") + order + "'";
            // Bookmarks taken under the previous order are kept and must find the same rows in the
            // new one.
            dataSet.SetIndexFieldNames(order);
            break;
        }
        case 9:
            what = "empty";
            // Empties in one of eight such cases, about five times in 400 steps, so the table has
            // time to grow in between. The other cases just repeat the check.
            if (random() % 8 == 0)
                dataSet.EmptyDataSet();
            break;
        }
        ExpectBookmarksFindTheirRows(dataSet, bookmarks, "step " + std::to_string(step) + " (" + what + ")");
        // A failed ASSERT returns only from the helper; without this test the loop would go on and
        // report follow-up failures.
        if (HasFatalFailure())
            return;
    }
    // Guards against a run that checks next to nothing. Appends and inserts are three cases in
    // ten, about 120 bookmarks in 400 steps, and the map never shrinks.
    EXPECT_GT(bookmarks.size(), 100u);
}

TEST(PipelineSpeedRowPositions, ABookmarkOutlivesAppendsAndDeletesOfOtherRows)
{
    TCachedDataSet dataSet;
    dataSet.FieldDefs().Add("K", TFieldType::ftInteger);
    dataSet.Open();
    std::vector<TBookmark> bookmarks;
    for (int key = 1; key <= 6; ++key) {
        dataSet.AppendRecord({Variant(key)});
        bookmarks.push_back(dataSet.GetBookmark());
    }
    // bookmarks[i] belongs to key i + 1, so this is the row with key 3.
    dataSet.GotoBookmark(bookmarks[2]);
    dataSet.Delete();
    EXPECT_FALSE(dataSet.BookmarkValid(bookmarks[2]));
    EXPECT_EQ(dataSet.FieldByName("K")->AsInteger(), 4) << "the row that followed is current";
    dataSet.AppendRecord({Variant(7)});
    dataSet.GotoBookmark(bookmarks[4]);
    EXPECT_EQ(dataSet.FieldByName("K")->AsInteger(), 5);
    // The rows are now 1, 2, 4, 5, 6, 7, so key 5 has moved up from fifth to fourth place.
    EXPECT_EQ(dataSet.RecNo(), 4);
    EXPECT_EQ(dataSet.CompareBookmarks(bookmarks[5], bookmarks[0]), 1);
    // BookmarkValid answers false for a removed row, while GotoBookmark throws.
    EXPECT_THROW(dataSet.GotoBookmark(bookmarks[2]), EDatabaseError);
    EXPECT_FALSE(dataSet.BookmarkValid(TBookmark{1, 2}));
    dataSet.Close();
    EXPECT_FALSE(dataSet.BookmarkValid(bookmarks[0])) << "a closed dataset holds no valid bookmark";
}
