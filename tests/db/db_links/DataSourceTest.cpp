// The data source between a dataset and its links: its own events, AutoEdit,
// Enabled, rebinding, the circularity check, the detaching of each side when
// the other is destroyed, and the single-field link built on it.
#include "LinksFixture.h"

#include "platform/db/FieldDataLink.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tavix::db;
using namespace tavix::db::test;

namespace {

std::string FieldLabel(TField* field)
{
    return field ? field->FieldName() : "(record)";
}

} // namespace

TEST(DbLinksDataSource, EventsTellFieldChangesFromRecordMovesAndStates)
{
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 5);
    TDataSource source;
    std::vector<std::string> heard;
    source.OnDataChange = [&](TDataSource&, TField* field) { heard.push_back("data " + FieldLabel(field)); };
    source.OnStateChange = [&](TDataSource& sender) { heard.push_back("state " + std::to_string(int(sender.State()))); };
    source.OnUpdateData = [&](TDataSource&) { heard.push_back("update"); };
    source.SetDataSet(&dataSet);
    EXPECT_EQ(heard, (std::vector<std::string>{"state 1", "data (record)"}));
    heard.clear();

    dataSet.Next();
    dataSet.Edit();
    dataSet.FieldByName("Name")->SetAsString("x");
    dataSet.Post();
    dataSet.Close();
    EXPECT_EQ(heard, (std::vector<std::string>{"data (record)", "state 2", "data (record)", "data Name", "update",
                                               "state 1", "data (record)", "state 0"}));
}

TEST(DbLinksDataSource, AutoEditEnabledAndReadOnlyDecideWhetherALinkEdits)
{
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 3);
    TDataSource source;
    source.SetDataSet(&dataSet);
    FullRecordingLink link;
    link.SetDataSource(&source);

    source.SetAutoEdit(false);
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
    source.SetAutoEdit(true);
    link.SetReadOnly(true);
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
    link.SetReadOnly(false);
    EXPECT_TRUE(link.Edit());
    EXPECT_EQ(dataSet.State(), TDataSetState::dsEdit);
    // A dataset edited by the program stays in edit whatever AutoEdit says.
    source.SetAutoEdit(false);
    EXPECT_TRUE(link.Edit());
    dataSet.Cancel();

    source.SetEnabled(false);
    EXPECT_EQ(source.State(), TDataSetState::dsInactive);
    EXPECT_FALSE(link.Active());
    source.SetAutoEdit(true);
    EXPECT_FALSE(link.Edit()) << "a disabled source edits nothing";
    EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
    source.SetEnabled(true);
    EXPECT_TRUE(link.Active());
    EXPECT_EQ(source.State(), TDataSetState::dsBrowse);
}

TEST(DbLinksDataSource, RebindingMovesTheLinksAndTheirRing)
{
    TCachedDataSet first, second;
    FillNumbered(first, 8);
    FillNumbered(second, 8);
    second.Last();
    TDataSource source;
    source.SetDataSet(&first);
    FullRecordingLink link;
    link.SetDataSource(&source);
    link.SetBufferCount(4);
    ASSERT_EQ(first.BufferCount(), 4);
    link.calls.clear();

    source.SetDataSet(&second);
    EXPECT_EQ(link.calls, (std::vector<std::string>{"ActiveChanged", "ActiveChanged"}));
    EXPECT_EQ(first.BufferCount(), 1) << "the old dataset's ring shrinks back";
    EXPECT_EQ(second.BufferCount(), 4);
    EXPECT_EQ(link.WindowIds(), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(link.ActiveRecord(), 3);
    EXPECT_EQ(first.DataSources().size(), 0u);
    source.SetDataSet(nullptr);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(second.BufferCount(), 1);
}

TEST(DbLinksDataSource, CircularLinksAreRefused)
{
    // orders follows customers, items follows orders.
    DetailDataSet customers, orders, items;
    for (DetailDataSet* dataSet : {&customers, &orders, &items})
        FillNumbered(*dataSet, 2);
    TDataSource customerSource, orderSource, itemSource;
    customerSource.SetDataSet(&customers);
    orderSource.SetDataSet(&orders);
    itemSource.SetDataSet(&items);
    orders.SetMasterSource(&customerSource);
    items.SetMasterSource(&orderSource);

    EXPECT_TRUE(customerSource.IsLinkedTo(&items));
    EXPECT_TRUE(orderSource.IsLinkedTo(&items));
    EXPECT_FALSE(itemSource.IsLinkedTo(&customers));
    EXPECT_TRUE(customers.IsLinkedTo(&itemSource)) << "items depend on customers";
    EXPECT_FALSE(items.IsLinkedTo(&customerSource));

    auto expectCircular = [](const std::function<void()>& action) {
        try {
            action();
            ADD_FAILURE() << "a circular link was accepted";
        } catch (const EDatabaseError& error) {
            EXPECT_EQ(error.Message(), "Circular data links are not allowed.");
        }
    };
    // customers would follow items, which follow customers.
    expectCircular([&] { customers.SetMasterSource(&itemSource); });
    expectCircular([&] { items.SetMasterSource(&itemSource); });
    EXPECT_EQ(customers.GetDataSource(), nullptr);
    // The customer source rebound to items would show a dataset that
    // follows the customer source itself.
    expectCircular([&] { customerSource.SetDataSet(&items); });
    EXPECT_EQ(customerSource.DataSet(), &customers);
    // customers may follow an unrelated dataset, whose source then cannot
    // be rebound to items.
    TCachedDataSet regions;
    FillNumbered(regions, 2);
    TDataSource regionSource;
    regionSource.SetDataSet(&regions);
    customers.SetMasterSource(&regionSource);
    EXPECT_EQ(customers.GetDataSource(), &regionSource);
    expectCircular([&] { regionSource.SetDataSet(&items); });
    EXPECT_EQ(regionSource.DataSet(), &regions);
    customers.SetMasterSource(nullptr);
}

TEST(DbLinksDataSource, EachSideLetsGoWhenTheOtherIsDestroyed)
{
    // The dataset goes first: its sources and their links become inactive.
    TDataSource source;
    FullRecordingLink link;
    link.SetDataSource(&source);
    int stateChanges = 0;
    source.OnStateChange = [&](TDataSource&) { ++stateChanges; };
    {
        TCachedDataSet dataSet;
        FillNumbered(dataSet, 3);
        source.SetDataSet(&dataSet);
        EXPECT_TRUE(link.Active());
        link.calls.clear();
        stateChanges = 0;
    }
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_EQ(source.State(), TDataSetState::dsInactive);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(link.calls, (std::vector<std::string>{"ActiveChanged"}));
    EXPECT_EQ(stateChanges, 1);

    // The source goes first: the dataset forgets it, its links lose it,
    // and the ring shrinks.
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 6);
    FullRecordingLink other;
    {
        auto temporary = std::make_unique<TDataSource>();
        temporary->SetDataSet(&dataSet);
        other.SetDataSource(temporary.get());
        other.SetBufferCount(4);
        EXPECT_EQ(dataSet.BufferCount(), 4);
        temporary->OnStateChange = [](TDataSource&) { FAIL() << "an event reached a dying source's owner"; };
    }
    EXPECT_EQ(other.DataSource(), nullptr);
    EXPECT_FALSE(other.Active());
    EXPECT_TRUE(dataSet.DataSources().empty());
    EXPECT_EQ(dataSet.BufferCount(), 1);

    // A link goes first: its source drops it and the ring follows.
    source.SetDataSet(&dataSet);
    {
        FullRecordingLink shortLived;
        shortLived.SetDataSource(&source);
        shortLived.SetBufferCount(5);
        EXPECT_EQ(source.DataLinks().size(), 2u);
        EXPECT_EQ(dataSet.BufferCount(), 5);
    }
    EXPECT_EQ(source.DataLinks().size(), 1u);
    EXPECT_EQ(dataSet.BufferCount(), 1);
}

TEST(DbLinksDataSource, FieldLinkFollowsItsFieldOnly)
{
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 3);
    TDataSource source;
    source.SetDataSet(&dataSet);
    TFieldDataLink link;
    std::vector<std::string> heard;
    std::string controlText;
    link.OnDataChange = [&](TFieldDataLink& sender) {
        controlText = sender.Field() ? sender.Field()->AsString() : "";
        heard.push_back("data");
    };
    link.OnEditingChange = [&](TFieldDataLink& sender) { heard.push_back(sender.Editing() ? "editing" : "browsing"); };
    link.OnActiveChange = [&](TFieldDataLink& sender) { heard.push_back(sender.Active() ? "active" : "inactive"); };
    link.OnUpdateData = [&](TFieldDataLink& sender) {
        heard.push_back("update");
        sender.Field()->SetAsString(controlText);
    };
    link.SetFieldName("Name");
    link.SetDataSource(&source);
    EXPECT_EQ(link.Field(), dataSet.FieldByName("Name"));
    EXPECT_EQ(controlText, "R1");
    EXPECT_EQ(heard, (std::vector<std::string>{"data", "active"}));
    heard.clear();

    // Another field's change is not this control's business.
    dataSet.Edit();
    dataSet.FieldByName("ID")->SetAsInteger(100);
    EXPECT_EQ(heard, (std::vector<std::string>{"editing", "data"}));
    heard.clear();
    // The control's typing comes back into the field at post.
    controlText = "typed";
    link.Modified();
    dataSet.Post();
    EXPECT_EQ(heard, (std::vector<std::string>{"update", "browsing", "data"}));
    EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "typed");
    EXPECT_FALSE(link.IsModified());
    heard.clear();

    // Unmodified controls are not asked; record moves show the new value.
    dataSet.Edit();
    dataSet.Post();
    dataSet.Next();
    EXPECT_EQ(controlText, "R2");
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "update"), 0);

    // A read-only field never puts the control into editing.
    dataSet.FieldByName("Name")->SetReadOnly(true);
    heard.clear();
    dataSet.Edit();
    EXPECT_FALSE(link.Editing());
    EXPECT_FALSE(link.CanModify());
    dataSet.Cancel();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "editing"), 0);
    dataSet.FieldByName("Name")->SetReadOnly(false);

    // Closing drops the field (default fields die with the cursor); reopening finds the new one.
    dataSet.Close();
    EXPECT_EQ(link.Field(), nullptr);
    dataSet.Open();
    EXPECT_EQ(link.Field(), dataSet.FieldByName("Name"));
    EXPECT_EQ(controlText, "typed");

    // An unknown name is the dataset's error.
    try {
        link.SetFieldName("Missing");
        FAIL() << "an unknown field was accepted";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), "Field 'Missing' not found");
    }
    EXPECT_EQ(link.Field(), nullptr);
}
