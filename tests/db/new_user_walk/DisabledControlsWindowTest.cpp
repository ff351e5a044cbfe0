// While the controls are disabled the dataset fetches only the current
// record on Append, Post, Delete and Cancel; the last EnableControls refills
// the ring. Every walk below runs twice, once with the controls enabled all
// along and once inside DisableControls, and the links must end up seeing the
// same rows, the same current record and the same row of their window.
#include "../DataSetFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tavix::db::test {
namespace {

// Counts the records fetched into the ring and the spare slot.
class CountingDataSet : public ProbeDataSet {
public:
    // Tests set this to zero just before the stretch they measure, since filling and positioning
    // the dataset fetch records too.
    int fetched = 0;

protected:
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override
    {
        // Counted before the base call, so a fetch that returns no record counts as well. The
        // limits in the tests allow twice the expected number.
        ++fetched;
        return ProbeDataSet::GetRecord(buffer, mode, doCheck);
    }
};

// What a control sees of the dataset.
struct View {
    std::vector<int> rows;
    // Index into the link's window, counted from 0: with a window of 20 rows and the cursor on the
    // last record it is 19.
    int activeRow = 0;
    int linkRecords = 0;
    // 0 stands for an empty dataset; the numbered records start at 1, so no real ID clashes with
    // it.
    int currentId = 0;
    int recordCount = 0;
    int recNo = 0;
    bool eof = false;
    bool bof = false;
    TDataSetState state = TDataSetState::dsInactive;

    // Compares every field, so a new field takes part by itself. The output operator below has to
    // be extended by hand, or a mismatch in that field prints two equal texts.
    bool operator==(const View&) const = default;
};

// GoogleTest prints both views through this operator when EXPECT_EQ fails.
std::ostream& operator<<(std::ostream& out, const View& view)
{
    out << "rows";
    for (int id : view.rows)
        out << ' ' << id;
    return out << ", active row " << view.activeRow << ", link records " << view.linkRecords << ", current "
               << view.currentId << ", count " << view.recordCount << ", RecNo " << view.recNo << ", eof "
               << view.eof << ", bof " << view.bof << ", state " << int(view.state);
}

// A dataset of `rows` numbered records shown by a link of `window` rows.
struct Shown {
    Shown(int rows, int window)
    {
        FillNumbered(dataSet, rows);
        source.SetDataSet(&dataSet);
        link.SetBufferCount(window);
        link.SetDataSource(&source);
        // Attaching the link may already have notified it; clearing here leaves just the calls
        // made after construction.
        link.calls.clear();
    }
    View Seen()
    {
        View view;
        view.rows = link.WindowIds();
        view.activeRow = link.ActiveRecord();
        view.linkRecords = link.RecordCount();
        // The field is read only when there is a record to read.
        view.currentId = dataSet.IsEmpty() ? 0 : dataSet.FieldByName("ID")->AsInteger();
        view.recordCount = dataSet.RecordCount();
        view.recNo = dataSet.RecNo();
        view.eof = dataSet.Eof();
        view.bof = dataSet.Bof();
        view.state = dataSet.State();
        return view;
    }
    // Members are destroyed in reverse order: the link goes first, then the source, and the
    // dataset they refer to last.
    CountingDataSet dataSet;
    TDataSource source;
    RecordingLink link;
};

// Appends and posts `count` records with consecutive IDs: from 100 with a count of 3 gives 100,
// 101 and 102. The cursor ends on the last of them.
void AppendRows(TDataSet& dataSet, int from, int count)
{
    for (int id = from; id < from + count; ++id)
        dataSet.AppendRecord({Variant(id), Variant("N" + std::to_string(id))});
}

void Rename(TDataSet& dataSet, const std::string& name)
{
    dataSet.Edit();
    dataSet.FieldByName("Name")->SetAsString(name);
    dataSet.Post();
}

// One scenario. Both callbacks run on two separate datasets, so they must do the same thing each
// time and keep no state between calls.
struct Walk {
    const char* name;
    int rows;
    int window;
    // Runs before the controls are disabled: where the user stood.
    std::function<void(TDataSet&)> before;
    // May leave the dataset in an edit or insert state; the test compares that state and calls
    // CheckBrowseMode before it moves on.
    std::function<void(TDataSet&)> walk;
};

const std::vector<Walk>& Walks()
{
    static const std::vector<Walk> walks = {
        {"append many at the end", 30, 8, [](TDataSet& d) { d.MoveBy(12); },
         [](TDataSet& d) { AppendRows(d, 100, 200); }},
        {"append into a table shorter than the window", 2, 8, [](TDataSet&) {},
         [](TDataSet& d) { AppendRows(d, 100, 3); }},
        {"append into an empty table", 0, 8, [](TDataSet&) {}, [](TDataSet& d) { AppendRows(d, 100, 40); }},
        {"edit and post in the middle", 40, 7,
         [](TDataSet& d) {
             // From record 1 to 21, then back to 18. The step back is shorter than the window of
             // 7, so the current record can stand inside the window and not just at its edge.
             d.MoveBy(20);
             d.MoveBy(-3);
         },
         [](TDataSet& d) { Rename(d, "changed"); }},
        {"delete in the middle", 40, 7, [](TDataSet& d) { d.MoveBy(15); }, [](TDataSet& d) { d.Delete(); }},
        {"delete the last record", 40, 7, [](TDataSet& d) { d.Last(); }, [](TDataSet& d) { d.Delete(); }},
        {"append then cancel", 40, 7, [](TDataSet& d) { d.MoveBy(10); },
         [](TDataSet& d) {
             d.Append();
             d.FieldByName("ID")->SetAsInteger(500);
             d.Cancel();
         }},
        {"insert and post", 40, 7, [](TDataSet& d) { d.MoveBy(10); },
         [](TDataSet& d) {
             d.Insert();
             d.FieldByName("ID")->SetAsInteger(500);
             d.Post();
         }},
        {"edit, cancel, then moves", 40, 7, [](TDataSet& d) { d.MoveBy(4); },
         [](TDataSet& d) {
             d.Edit();
             d.FieldByName("Name")->SetAsString("dropped");
             d.Cancel();
             // After the cancel the cursor is on record 5, which becomes "kept". The moves then go
             // to 7 and back to 2, which becomes "again", and end on 11.
             Rename(d, "kept");
             d.MoveBy(2);
             d.MoveBy(-5);
             Rename(d, "again");
             d.MoveBy(9);
         }},
        {"posts then a walk to the end", 40, 7, [](TDataSet& d) { d.MoveBy(3); },
         [](TDataSet& d) {
             AppendRows(d, 100, 5);
             while (!d.Eof())
                 d.Next();
         }},
        {"locate and update", 40, 7, [](TDataSet&) {},
         [](TDataSet& d) {
             // The targets lie forward, back and forward again, so the window has to follow jumps
             // both ways. ASSERT_TRUE needs a function returning void, and a failure leaves just
             // this lambda, not the test.
             for (int id : {33, 5, 21}) {
                 ASSERT_TRUE(d.Locate("ID", Variant(id), {}));
                 Rename(d, "found");
             }
         }},
        {"left in insert state", 40, 7, [](TDataSet& d) { d.MoveBy(10); },
         [](TDataSet& d) {
             AppendRows(d, 100, 3);
             d.Append();
             d.FieldByName("ID")->SetAsInteger(600);
         }},
    };
    return walks;
}

// The run with controls enabled is the reference, so no expected rows are written down and a new
// scenario needs only an entry in Walks().
TEST(NewUserWalkDisabledControls, RefilledWindowMatchesAWalkWithControlsEnabled)
{
    for (const Walk& walk : Walks()) {
        SCOPED_TRACE(walk.name);
        Shown enabled(walk.rows, walk.window);
        walk.before(enabled.dataSet);
        walk.walk(enabled.dataSet);

        Shown disabled(walk.rows, walk.window);
        walk.before(disabled.dataSet);
        // Drops the notifications from `before`, so that the check for an empty list covers the
        // disabled stretch alone.
        disabled.link.calls.clear();
        disabled.dataSet.DisableControls();
        walk.walk(disabled.dataSet);
        EXPECT_TRUE(disabled.link.calls.empty());
        disabled.dataSet.EnableControls();

        EXPECT_EQ(disabled.Seen(), enabled.Seen());
        ASSERT_FALSE(disabled.link.calls.empty());
        EXPECT_EQ(disabled.link.calls.back(), "DataSetChanged");
        // The refilled ring also moves on as the one never cut.
        enabled.dataSet.CheckBrowseMode();
        // A walk may end in insert state, so both datasets return to browse mode before they are
        // moved.
        disabled.dataSet.CheckBrowseMode();
        // The steps add up and may run into an end. After "append many at the end" the cursor is
        // on record 230 of 230: -3 gives 227, 5 stops at 230, and -9 gives 221.
        for (int step : {-3, 5, -9}) {
            enabled.dataSet.MoveBy(step);
            disabled.dataSet.MoveBy(step);
            EXPECT_EQ(disabled.Seen(), enabled.Seen()) << "after MoveBy(" << step << ")";
        }
    }
}

TEST(NewUserWalkDisabledControls, PostsFetchNoNeighboursWhileDisabled)
{
    Shown shown(50, 20);
    shown.dataSet.MoveBy(25);
    shown.dataSet.DisableControls();
    // Reset after DisableControls, so only the appends and renames are counted: 300 + 100 = 400
    // posts, hence a limit of 800. Refilling twenty rows per post would come to about 8000.
    shown.dataSet.fetched = 0;
    AppendRows(shown.dataSet, 100, 300);
    // The cursor does not move between these, so all hundred renames hit the last appended record,
    // ID 399.
    for (int i = 0; i < 100; ++i)
        Rename(shown.dataSet, "R" + std::to_string(i));
    // One fetch of the posted record each; a ring refilled per post would
    // fetch the window's twenty records every time.
    EXPECT_LE(shown.dataSet.fetched, 2 * 400);
    shown.dataSet.fetched = 0;
    shown.dataSet.EnableControls();
    EXPECT_LE(shown.dataSet.fetched, 2 * 20) << "the refill fetches one window";
    EXPECT_EQ(shown.link.RecordCount(), 20);
    EXPECT_EQ(shown.link.ActiveRecord(), 19);
    EXPECT_EQ(shown.dataSet.FieldByName("ID")->AsInteger(), 399);
    EXPECT_EQ(shown.dataSet.RecordCount(), 350);
}

// Two disables need two enables. The inner one must neither notify the link nor refill the ring,
// and work done between the two enables still counts as disabled.
TEST(NewUserWalkDisabledControls, NestedDisableRefillsOnlyAtTheOutermostEnable)
{
    Shown shown(30, 6);
    shown.dataSet.DisableControls();
    shown.dataSet.DisableControls();
    AppendRows(shown.dataSet, 100, 10);
    shown.dataSet.EnableControls();
    EXPECT_TRUE(shown.link.calls.empty());
    EXPECT_EQ(shown.dataSet.BufferedRecordCount(), 1) << "still one record while disabled";
    AppendRows(shown.dataSet, 200, 2);
    shown.dataSet.EnableControls();
    EXPECT_EQ(shown.link.calls, (std::vector<std::string>{"DataSetChanged"}));
    // The window of 6 ends at the last record: the last four of the first batch, 106 to 109, then
    // 200 and 201.
    EXPECT_EQ(shown.link.WindowIds(), (std::vector<int>{106, 107, 108, 109, 200, 201}));
    EXPECT_EQ(shown.link.ActiveRecord(), 5);
}

// With no link attached there is no window to refill, so a single buffered record remains even
// after EnableControls.
TEST(NewUserWalkDisabledControls, DataSetWithoutControls)
{
    CountingDataSet dataSet;
    FillNumbered(dataSet, 5);
    dataSet.DisableControls();
    AppendRows(dataSet, 100, 20);
    dataSet.First();
    Rename(dataSet, "first");
    dataSet.Next();
    dataSet.Delete();
    dataSet.EnableControls();
    // 5 filled and 20 appended, less the one deleted: 24. The deleted record is ID 2, so ID 3
    // moves up and becomes current.
    EXPECT_EQ(dataSet.RecordCount(), 24);
    EXPECT_EQ(dataSet.BufferedRecordCount(), 1);
    EXPECT_EQ(dataSet.FieldByName("ID")->AsInteger(), 3);
    dataSet.First();
    EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "first");
}

} // namespace
} // namespace tavix::db::test
