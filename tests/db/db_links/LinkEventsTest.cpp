// What a data link hears: the hook sequence for each dataset operation with
// the rows its window shows afterwards, reading other rows of the window by
// switching ActiveRecord, and BufferCount changed while the dataset is open.
#include "LinksFixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tavix::db;
using namespace tavix::db::test;

namespace {

// Drives a cached dataset of ten numbered rows through its operations and compares the hooks a
// recording link heard, and the rows its window holds, with fixed expectations. The table test
// builds a fresh Rig for each case, brings it to a starting state, clears the recorded calls and
// then performs the operation, so the setup leaves no trace in the expected lists. The later tests
// use the same rig to switch the active row, to resize the window while the dataset is open, and
// to attach and drop further links, since the largest buffer count among the links decides the
// dataset's own.
constexpr int RowTotal = 10;
constexpr int WindowRows = 3;

int CurrentId(TDataSet& dataSet)
{
    return dataSet.FieldByName("ID")->AsInteger();
}

struct Rig {
    Rig()
    {
        // The dataset is left open on record 1, and the positions in the tests are counted from
        // there: MoveBy(6) lands on record 7.
        FillNumbered(dataSet, RowTotal);
        source.SetDataSet(&dataSet);
        link.SetDataSource(&source);
        link.SetBufferCount(WindowRows);
    }
    // Leaves the record in edit state with an unposted change; the post and cancel cases start
    // from exactly this point.
    void Rename(const std::string& name)
    {
        dataSet.Edit();
        dataSet.FieldByName("Name")->SetAsString(name);
    }
    // Declaration order matters: members are destroyed in reverse, so the link goes before its
    // source and the source before the dataset it points to.
    TCachedDataSet dataSet;
    TDataSource source;
    FullRecordingLink link;
};

} // namespace

TEST(DbLinksEvents, EachOperationReportsItsHooksInOrder)
{
    struct Case {
        const char* name;
        // Runs before the recorder is cleared, so whatever hooks it causes are not part of the
        // expected calls.
        std::function<void(Rig&)> prepare;
        std::function<void(Rig&)> action;
        std::vector<std::string> calls;
        // IDs of the window's rows (0 for a new record) and the active row.
        std::vector<int> window;
        // An index into window, not a record number; it stays 0 in the cases where the window is
        // empty.
        int activeRow;
    };
    auto none = [](Rig&) {};
    // Distance 0 means that the cursor moved to another row while the window kept its rows.
    const std::string scrolled0 = "DataSetScrolled(0)";
    // The scroll distance is how far the window shifts, not how far the cursor moves. From record
    // 1 in window 1..3, MoveBy(5) reaches record 6: two steps fit in the window, so it shifts by 3
    // to 4..6. From record 10 in 8..10, MoveBy(-4) reaches 6 and shifts by -2. Jumps with First
    // and Last report DataSetChanged instead. Insert on record 2 puts the new row before it,
    // giving 1, 0, 2, while Append gives 9, 10, 0.
    const Case cases[] = {
        {"open", [](Rig& r) { r.dataSet.Close(); }, [](Rig& r) { r.dataSet.Open(); },
         {"ActiveChanged"}, {1, 2, 3}, 0},
        {"close", none, [](Rig& r) { r.dataSet.Close(); }, {"ActiveChanged"}, {}, 0},
        {"next inside the window", none, [](Rig& r) { r.dataSet.Next(); },
         {"CheckBrowseMode", scrolled0}, {1, 2, 3}, 1},
        {"next beyond the window", [](Rig& r) { r.dataSet.MoveBy(2); }, [](Rig& r) { r.dataSet.Next(); },
         {"CheckBrowseMode", "DataSetScrolled(1)"}, {2, 3, 4}, 2},
        {"prior beyond the window", [](Rig& r) { r.dataSet.Last(); r.dataSet.MoveBy(-2); },
         [](Rig& r) { r.dataSet.Prior(); }, {"CheckBrowseMode", "DataSetScrolled(-1)"}, {7, 8, 9}, 0},
        {"move by five from the top", none, [](Rig& r) { r.dataSet.MoveBy(5); },
         {"CheckBrowseMode", "DataSetScrolled(3)"}, {4, 5, 6}, 2},
        {"move back by four from the bottom", [](Rig& r) { r.dataSet.Last(); },
         [](Rig& r) { r.dataSet.MoveBy(-4); }, {"CheckBrowseMode", "DataSetScrolled(-2)"}, {6, 7, 8}, 0},
        {"next at the end", [](Rig& r) { r.dataSet.Last(); }, [](Rig& r) { r.dataSet.Next(); },
         {"CheckBrowseMode"}, {8, 9, 10}, 2},
        {"first", [](Rig& r) { r.dataSet.Last(); }, [](Rig& r) { r.dataSet.First(); },
         {"CheckBrowseMode", "DataSetChanged"}, {1, 2, 3}, 0},
        {"last", none, [](Rig& r) { r.dataSet.Last(); }, {"CheckBrowseMode", "DataSetChanged"}, {8, 9, 10}, 2},
        {"insert", [](Rig& r) { r.dataSet.Next(); }, [](Rig& r) { r.dataSet.Insert(); },
         {"CheckBrowseMode", "EditingChanged", "DataSetChanged"}, {1, 0, 2}, 1},
        {"append", none, [](Rig& r) { r.dataSet.Append(); },
         {"CheckBrowseMode", "EditingChanged", "DataSetChanged"}, {9, 10, 0}, 2},
        {"edit", [](Rig& r) { r.dataSet.Next(); }, [](Rig& r) { r.dataSet.Edit(); },
         {"CheckBrowseMode", "EditingChanged", "RecordChanged"}, {1, 2, 3}, 1},
        {"field change while editing", [](Rig& r) { r.dataSet.Edit(); },
         [](Rig& r) { r.dataSet.FieldByName("Name")->SetAsString("x"); }, {"RecordChanged(Name)"}, {1, 2, 3}, 0},
        {"post", [](Rig& r) { r.Rename("x"); }, [](Rig& r) { r.dataSet.Post(); },
         {"UpdateData", "CheckBrowseMode", "EditingChanged", "DataSetChanged"}, {1, 2, 3}, 0},
        {"post of an append", [](Rig& r) { r.dataSet.Append(); r.dataSet.FieldByName("ID")->SetAsInteger(11); },
         [](Rig& r) { r.dataSet.Post(); },
         {"UpdateData", "CheckBrowseMode", "EditingChanged", "DataSetChanged"}, {9, 10, 11}, 2},
        {"cancel", [](Rig& r) { r.Rename("x"); }, [](Rig& r) { r.dataSet.Cancel(); },
         {"CheckBrowseMode", "EditingChanged", "DataSetChanged"}, {1, 2, 3}, 0},
        {"cancel of an insert", [](Rig& r) { r.dataSet.Next(); r.dataSet.Insert(); },
         [](Rig& r) { r.dataSet.Cancel(); }, {"CheckBrowseMode", "EditingChanged", "DataSetChanged"}, {1, 2, 3}, 1},
        {"next while editing posts first", [](Rig& r) { r.Rename("x"); }, [](Rig& r) { r.dataSet.Next(); },
         {"CheckBrowseMode", "UpdateData", "UpdateData", "CheckBrowseMode", "EditingChanged", "DataSetChanged",
          scrolled0},
         {1, 2, 3}, 1},
        {"delete", [](Rig& r) { r.dataSet.Next(); }, [](Rig& r) { r.dataSet.Delete(); },
         {"CheckBrowseMode", "DataSetChanged"}, {1, 3, 4}, 1},
        {"delete of the last record", [](Rig& r) { r.dataSet.Last(); }, [](Rig& r) { r.dataSet.Delete(); },
         {"CheckBrowseMode", "DataSetChanged"}, {7, 8, 9}, 2},
        {"refresh", [](Rig& r) { r.dataSet.Next(); }, [](Rig& r) { r.dataSet.Refresh(); },
         {"CheckBrowseMode", "DataSetChanged"}, {1, 2, 3}, 1},
        {"moves with controls disabled", none,
         [](Rig& r) {
             // Three moves take the cursor from record 1 to 4, but the link hears a single
             // DataSetChanged after them and no scroll distances. The window has still followed
             // the cursor to 2..4.
             r.dataSet.DisableControls();
             r.dataSet.Next();
             r.dataSet.Next();
             r.dataSet.Next();
             r.dataSet.EnableControls();
         },
         {"DataSetChanged"}, {2, 3, 4}, 2},
        {"edit with controls disabled", none,
         [](Rig& r) {
             // Unlike the plain edit case, no CheckBrowseMode and no RecordChanged are expected
             // here: the state change is still reported, and a general DataSetChanged stands in
             // for the record's own hook.
             r.dataSet.DisableControls();
             r.dataSet.Edit();
             r.dataSet.EnableControls();
         },
         {"EditingChanged", "DataSetChanged"}, {1, 2, 3}, 0},
        {"reopen with controls disabled", none,
         [](Rig& r) {
             // Closing and opening would report ActiveChanged twice; inside the disabled section
             // the pair comes down to one LayoutChanged.
             r.dataSet.DisableControls();
             r.dataSet.Close();
             r.dataSet.Open();
             r.dataSet.EnableControls();
         },
         {"LayoutChanged"}, {1, 2, 3}, 0},
        {"focus a field", none, [](Rig& r) { r.dataSet.FieldByName("Name")->FocusControl(); },
         {"FocusControl(Name)"}, {1, 2, 3}, 0},
        {"source disabled", none, [](Rig& r) { r.source.SetEnabled(false); }, {"ActiveChanged"}, {}, 0},
        {"moves while the source is disabled", [](Rig& r) { r.source.SetEnabled(false); },
         [](Rig& r) {
             // The dataset really moves and changes state here, yet the expected list is empty
             // because a link behind a disabled source is cut off from it.
             r.dataSet.Next();
             r.dataSet.Edit();
             r.dataSet.Cancel();
         },
         {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.prepare(rig);
        // Drops the hooks caused by attaching the link and by prepare; without this the lists
        // would start with setup calls.
        rig.link.calls.clear();
        c.action(rig);
        // The whole list is compared, so an extra, missing or reordered hook fails the case.
        EXPECT_EQ(rig.link.calls, c.calls);
        EXPECT_EQ(rig.link.WindowIds(), c.window);
        EXPECT_EQ(rig.link.ActiveRecord(), c.activeRow);
        // A closed dataset or a disabled source has an empty expected window, and indexing it with
        // activeRow would read out of bounds.
        if (rig.link.Active() && !rig.dataSet.IsEmpty()) {
            EXPECT_EQ(c.window[size_t(c.activeRow)], CurrentId(rig.dataSet)) << "the active row is the current record";
        }
    }
}

TEST(DbLinksEvents, SwitchingTheActiveRecordReadsOtherRowsWithoutMovingOrEvents)
{
    Rig rig;
    rig.link.SetBufferCount(5);
    rig.dataSet.MoveBy(6); // record 7 on the last row of the window 3..7
    ASSERT_EQ(rig.link.WindowIds(), (std::vector<int>{3, 4, 5, 6, 7}));
    int scrolls = 0;
    int dataChanges = 0;
    // The counters are attached after the MoveBy above, so that move is not counted.
    rig.dataSet.BeforeScroll = [&](TDataSet&) { ++scrolls; };
    rig.dataSet.AfterScroll = [&](TDataSet&) { ++scrolls; };
    rig.source.OnDataChange = [&](TDataSource&, TField*) { ++dataChanges; };
    rig.link.calls.clear();

    // Code that switches rows must put this value back, because field reads follow the active row,
    // not the cursor.
    int saved = rig.link.ActiveRecord();
    ASSERT_EQ(saved, 4);
    for (int row = 0; row < rig.link.RecordCount(); ++row) {
        rig.link.SetActiveRecord(row);
        EXPECT_EQ(rig.link.ActiveRecord(), row);
        // Row 0 holds record 3 and row 4 holds record 7, so the ID is the row plus 3. Name and
        // RecNo have to follow the same switch.
        EXPECT_EQ(CurrentId(rig.dataSet), 3 + row);
        EXPECT_EQ(rig.dataSet.FieldByName("Name")->AsString(), "R" + std::to_string(3 + row));
        EXPECT_EQ(rig.dataSet.RecNo(), 3 + row);
    }
    // The loop ended on row 4, which is also the saved row. Stepping to row 1 first makes the
    // restore below a real switch.
    rig.link.SetActiveRecord(1);
    rig.link.SetActiveRecord(saved);
    EXPECT_TRUE(rig.link.calls.empty());
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(dataChanges, 0);
    EXPECT_EQ(CurrentId(rig.dataSet), 7);

    // The cursor stayed on record 7: the next record is 8, the prior 6.
    rig.dataSet.Next();
    EXPECT_EQ(CurrentId(rig.dataSet), 8);
    rig.dataSet.MoveBy(-2);
    EXPECT_EQ(CurrentId(rig.dataSet), 6);

    // A smaller second window reads its own rows the same way.
    FullRecordingLink small;
    small.SetDataSource(&rig.source);
    small.SetBufferCount(2);
    std::vector<int> smallRows = small.WindowIds();
    ASSERT_EQ(smallRows.size(), 2u);
    // The test does not fix which two rows the small window shows, just that its own active row is
    // record 6. The larger link must agree, although its row index may differ.
    EXPECT_EQ(smallRows[size_t(small.ActiveRecord())], 6);
    EXPECT_EQ(rig.link.WindowIds()[size_t(rig.link.ActiveRecord())], 6);
}

TEST(DbLinksEvents, BufferCountChangedWhileOpenKeepsTheWindowOnTheCurrentRecord)
{
    struct Case {
        int start;                // record made current first
        int grownTo;              // new BufferCount
        std::vector<int> grown;   // window after growing: the ring fills forward first
        std::vector<int> shrunk;  // window after going back to 3
    };
    // Starting at 5, the three-row window is 3..5. Growing to 6 keeps those rows and adds 6, 7 and
    // 8 after them; shrinking cuts back to 3..5, which still holds record 5. Starting at 10
    // nothing follows, so the window grows backwards to 5..10. With 20 slots it stops at the ten
    // records there are.
    const Case cases[] = {
        {1, 6, {1, 2, 3, 4, 5, 6}, {1, 2, 3}},
        {5, 6, {3, 4, 5, 6, 7, 8}, {3, 4, 5}},
        {10, 6, {5, 6, 7, 8, 9, 10}, {8, 9, 10}},
        {10, 20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {8, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Rig rig;
        rig.dataSet.MoveBy(c.start - 1);
        rig.link.calls.clear();
        rig.link.SetBufferCount(c.grownTo);
        // BufferCount is the capacity asked for and RecordCount the rows actually held: 20 against
        // 10 in the last case.
        EXPECT_EQ(rig.dataSet.BufferCount(), c.grownTo);
        EXPECT_EQ(rig.link.WindowIds(), c.grown);
        EXPECT_EQ(rig.link.RecordCount(), int(c.grown.size()));
        EXPECT_EQ(CurrentId(rig.dataSet), c.start);
        rig.link.SetBufferCount(WindowRows);
        EXPECT_EQ(rig.dataSet.BufferCount(), WindowRows);
        EXPECT_EQ(rig.link.WindowIds(), c.shrunk);
        EXPECT_EQ(CurrentId(rig.dataSet), c.start);
        EXPECT_TRUE(rig.link.calls.empty()) << "resizing the window is not a data event";
        // Scrolling still works on the resized ring.
        rig.dataSet.First();
        // From record 1 a move by 10 would pass the end by one; it stops on record 10, with 8..10
        // in the window.
        rig.dataSet.MoveBy(RowTotal);
        EXPECT_EQ(rig.link.WindowIds(), (std::vector<int>{8, 9, 10}));
    }
}

TEST(DbLinksEvents, RingFollowsTheLargestLinkAndShrinksWhenLinksGo)
{
    Rig rig;
    rig.dataSet.MoveBy(4);
    {
        // The block limits the lifetime of the extra links. At its end they are destroyed, and the
        // ring must drop from 9 back to the 3 rows that the rig's link needs, with record 5 still
        // current.
        FullRecordingLink big;
        big.SetDataSource(&rig.source);
        big.SetBufferCount(7);
        EXPECT_EQ(rig.dataSet.BufferCount(), 7);
        EXPECT_EQ(big.RecordCount(), 7);
        // A link on a second source of the same dataset counts as well.
        TDataSource second;
        second.SetDataSet(&rig.dataSet);
        FullRecordingLink bigger;
        bigger.SetDataSource(&second);
        bigger.SetBufferCount(9);
        EXPECT_EQ(rig.dataSet.BufferCount(), 9);
    }
    EXPECT_EQ(rig.dataSet.BufferCount(), WindowRows);
    EXPECT_EQ(CurrentId(rig.dataSet), 5);

    // A link whose source is disabled still sizes the ring, so that the
    // window is complete when the source comes back.
    rig.source.SetEnabled(false);
    rig.link.SetBufferCount(5);
    EXPECT_EQ(rig.dataSet.BufferCount(), 5);
    rig.source.SetEnabled(true);
    EXPECT_EQ(rig.link.RecordCount(), 5);
    std::vector<int> rows = rig.link.WindowIds();
    // The active row is looked up instead of assumed: what counts is that record 5 survived both
    // the resize and the disabled source.
    EXPECT_EQ(rows[size_t(rig.link.ActiveRecord())], 5);
}
