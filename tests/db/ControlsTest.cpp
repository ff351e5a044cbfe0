// What data links hear: nested DisableControls holds every event back and
// the last EnableControls reports one change; block reads keep links quiet.
#include "DataSetFixture.h"

#include <gtest/gtest.h>

using namespace tavix::db;
using namespace tavix::db::test;

// Compares the notifications a data link receives with exact lists. SetUp fills the dataset first,
// then attaches source and link, and clears what attaching recorded, so each list holds only what
// the test itself caused. The tests clear the list again wherever preparation would add to it.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FillNumbered(dataSet, 6);
        source.SetDataSet(&dataSet);
        link.SetDataSource(&source);
        link.calls.clear();
    }
    TCachedDataSet dataSet;
    TDataSource source;
    RecordingLink link;
};

TEST_F(ControlsTest, NestedDisableControlsReportsOnceAtTheEnd)
{
    dataSet.DisableControls();
    dataSet.DisableControls();
    EXPECT_TRUE(dataSet.ControlsDisabled());
    dataSet.Next();
    dataSet.Edit();
    dataSet.FieldByName("Name")->SetAsString("x");
    dataSet.Post();
    dataSet.Last();
    // Calls are counted: this one takes the depth from 2 to 1, so links still hear nothing.
    dataSet.EnableControls();
    EXPECT_TRUE(link.calls.empty());
    EXPECT_TRUE(dataSet.ControlsDisabled());
    dataSet.EnableControls();
    EXPECT_FALSE(dataSet.ControlsDisabled());
    // The edit began and ended while controls were disabled, so the state is browsing again and no
    // EditingChanged is due.
    EXPECT_EQ(link.calls, (std::vector<std::string>{"DataSetChanged"}));
    dataSet.EnableControls();
    EXPECT_EQ(link.calls.size(), 1u) << "an extra EnableControls does nothing";
}

TEST_F(ControlsTest, StateChangeWhileDisabledIsReportedOnEnable)
{
    dataSet.DisableControls();
    dataSet.Edit();
    dataSet.EnableControls();
    // Here the state at the enable differs from the one at the disable, so the links learn of the
    // edit before the general change.
    EXPECT_EQ(link.calls, (std::vector<std::string>{"EditingChanged", "DataSetChanged"}));
    EXPECT_TRUE(link.Editing());
    dataSet.Cancel();
    link.calls.clear();
    dataSet.DisableControls();
    dataSet.Close();
    dataSet.EnableControls();
    // A close outranks the rest: the link hears that it is inactive and gets no DataSetChanged.
    EXPECT_EQ(link.calls, (std::vector<std::string>{"ActiveChanged"}));
    EXPECT_FALSE(link.Active());
}

TEST_F(ControlsTest, BlockReadKeepsLinksQuiet)
{
    dataSet.SetBlockReadSize(10);
    EXPECT_EQ(dataSet.State(), TDataSetState::dsBlockRead);
    link.calls.clear();
    std::vector<int> ids;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
        ids.push_back(dataSet.FieldByName("ID")->AsInteger());
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(link.calls.empty());
    // Size 0 ends the block read, and one report stands for all the scrolling done meanwhile.
    dataSet.SetBlockReadSize(0);
    EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(link.calls, (std::vector<std::string>{"DataSetChanged"}));

    // Editing ends the block read, so that the controls see the edit.
    dataSet.SetBlockReadSize(5);
    link.calls.clear();
    dataSet.Edit();
    EXPECT_EQ(dataSet.State(), TDataSetState::dsEdit);
    EXPECT_EQ(dataSet.BlockReadSize(), 0);
    // The first entry comes from leaving the block read, the other two from the edit that follows.
    EXPECT_EQ(link.calls, (std::vector<std::string>{"DataSetChanged", "EditingChanged", "RecordChanged"}));
    dataSet.Cancel();
}
