// The order in which the dataset and field events fire for each operation,
// as one table of expected sequences.
#include "DataSetFixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tavix::db;
using namespace tavix::db::test;

namespace {

// Records the name of each dataset or field event as it fires and compares the sequence with a
// table. Recorder hooks itself to a dataset and to one field; each table entry gives preparing
// steps, the steps under test and the exact events expected. A separate test checks that
// destruction stays silent. The handlers keep the address of the Recorder, so it must stay in
// place once attached.
struct Recorder {
    std::vector<std::string> events;

    void Attach(TDataSet& dataSet)
    {
        // Builds one handler per event. The handler keeps only a pointer to the name, which holds
        // because string literals are passed in.
        auto record = [this](const char* name) { return [this, name](TDataSet&) { events.push_back(name); }; };
        dataSet.BeforeOpen = record("BeforeOpen");
        dataSet.AfterOpen = record("AfterOpen");
        dataSet.BeforeClose = record("BeforeClose");
        dataSet.AfterClose = record("AfterClose");
        dataSet.BeforeInsert = record("BeforeInsert");
        dataSet.AfterInsert = record("AfterInsert");
        dataSet.BeforeEdit = record("BeforeEdit");
        dataSet.AfterEdit = record("AfterEdit");
        dataSet.BeforePost = record("BeforePost");
        dataSet.AfterPost = record("AfterPost");
        dataSet.BeforeCancel = record("BeforeCancel");
        dataSet.AfterCancel = record("AfterCancel");
        dataSet.BeforeDelete = record("BeforeDelete");
        dataSet.AfterDelete = record("AfterDelete");
        dataSet.BeforeScroll = record("BeforeScroll");
        dataSet.AfterScroll = record("AfterScroll");
        dataSet.BeforeRefresh = record("BeforeRefresh");
        dataSet.AfterRefresh = record("AfterRefresh");
        dataSet.OnNewRecord = record("OnNewRecord");
    }
    // Field events carry the field's name, so an event from another field could not pass for the
    // expected one.
    void AttachField(TField& field)
    {
        field.OnValidate = [this](TField& f) { events.push_back("OnValidate(" + f.FieldName() + ")"); };
        field.OnChange = [this](TField& f) { events.push_back("OnChange(" + f.FieldName() + ")"); };
    }
};

// A ready-made step that changes a value, which makes the record count as modified.
void SetName(TDataSet& dataSet)
{
    dataSet.FieldByName("Name")->SetAsString("changed");
}

} // namespace

TEST(EventOrder, TableOfOperations)
{
    using Step = std::function<void(TDataSet&)>;
    // Both step lists run against the same dataset; only the events of the second are compared.
    struct Case {
        const char* name;
        std::vector<Step> before; // not recorded
        std::vector<Step> action;
        std::vector<std::string> expected;
    };
    // Steps needed by several entries get a name; the rest are written in the table.
    const Step edit = [](TDataSet& ds) { ds.Edit(); };
    const Step insert = [](TDataSet& ds) { ds.Insert(); };
    const Step last = [](TDataSet& ds) { ds.Last(); };
    const Step close = [](TDataSet& ds) { ds.Close(); };
    // BeforeScroll fires before it is known whether the cursor can move, so Next at the end, Prior
    // at the start and a failed Locate have it without AfterScroll. An insert nests: the scroll
    // begins inside BeforeInsert and ends after AfterInsert. Leaving a modified record posts it
    // first, while an unmodified edit is cancelled. Lookup reads another row without any event,
    // and closing during an edit reports neither a post nor a cancel.
    const std::vector<Case> cases = {
        {"Open", {close}, {[](TDataSet& ds) { ds.Open(); }}, {"BeforeOpen", "AfterOpen", "AfterScroll"}},
        {"Close", {}, {close}, {"BeforeClose", "AfterClose"}},
        {"Next", {}, {[](TDataSet& ds) { ds.Next(); }}, {"BeforeScroll", "AfterScroll"}},
        {"Next at the end", {last}, {[](TDataSet& ds) { ds.Next(); }}, {"BeforeScroll"}},
        {"Prior at the start", {}, {[](TDataSet& ds) { ds.Prior(); }}, {"BeforeScroll"}},
        {"First", {last}, {[](TDataSet& ds) { ds.First(); }}, {"BeforeScroll", "AfterScroll"}},
        {"Last", {}, {last}, {"BeforeScroll", "AfterScroll"}},
        {"Insert", {}, {insert}, {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
        {"Append", {}, {[](TDataSet& ds) { ds.Append(); }},
         {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
        {"Edit", {}, {edit}, {"BeforeEdit", "AfterEdit"}},
        {"Set a field", {edit}, {SetName}, {"OnValidate(Name)", "OnChange(Name)"}},
        {"Post an edit", {edit, SetName}, {[](TDataSet& ds) { ds.Post(); }}, {"BeforePost", "AfterPost"}},
        {"Post an insert", {insert, SetName}, {[](TDataSet& ds) { ds.Post(); }}, {"BeforePost", "AfterPost"}},
        {"Cancel an edit", {edit, SetName}, {[](TDataSet& ds) { ds.Cancel(); }}, {"BeforeCancel", "AfterCancel"}},
        {"Cancel an insert", {insert}, {[](TDataSet& ds) { ds.Cancel(); }},
         {"BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"}},
        {"Delete", {}, {[](TDataSet& ds) { ds.Delete(); }},
         {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
        {"Delete while inserting cancels", {insert}, {[](TDataSet& ds) { ds.Delete(); }},
         {"BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"}},
        {"Next posts a modified edit", {edit, SetName}, {[](TDataSet& ds) { ds.Next(); }},
         {"BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}},
        {"Next cancels an unmodified edit", {edit}, {[](TDataSet& ds) { ds.Next(); }},
         {"BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}},
        {"Insert posts a modified edit first", {edit, SetName}, {insert},
         {"BeforePost", "AfterPost", "BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
        {"Refresh", {}, {[](TDataSet& ds) { ds.Refresh(); }}, {"BeforeRefresh", "AfterRefresh"}},
        {"Locate found", {}, {[](TDataSet& ds) { ds.Locate("ID", Variant(3), {}); }},
         {"BeforeScroll", "AfterScroll"}},
        {"Locate not found", {}, {[](TDataSet& ds) { ds.Locate("ID", Variant(9), {}); }}, {"BeforeScroll"}},
        {"Lookup", {}, {[](TDataSet& ds) { ds.Lookup("ID", {Variant(3)}, "Name"); }}, {}},
        {"GotoBookmark", {}, {[](TDataSet& ds) {
                                  // The bookmark is that of the current row, so the jump goes
                                  // nowhere, and the scroll pair is expected all the same.
                                  TBookmark bookmark = ds.GetBookmark();
                                  ds.GotoBookmark(bookmark);
                              }},
         {"BeforeScroll", "AfterScroll"}},
        {"Close while editing", {edit, SetName}, {close}, {"BeforeClose", "AfterClose"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each entry starts with a fresh dataset of three rows on the first one. That is why Prior
        // needs no preparation, ID 3 can be located and ID 9 cannot.
        TCachedDataSet dataSet;
        FillNumbered(dataSet, 3);
        Recorder recorder;
        recorder.Attach(dataSet);
        // The field exists only once the dataset is open, so this has to follow FillNumbered. The
        // entry that closes and opens again sets no field, so it does not depend on these
        // handlers.
        recorder.AttachField(*dataSet.FieldByName("Name"));
        for (const Step& step : c.before)
            step(dataSet);
        // Drops what the preparing steps fired, such as BeforeEdit and AfterEdit ahead of a post.
        recorder.events.clear();
        for (const Step& step : c.action)
            step(dataSet);
        // Whole lists are compared, so an extra event, a lacking one or a changed order fails the
        // entry.
        EXPECT_EQ(recorder.events, c.expected);
    }
}

TEST(EventOrder, DestroyingAnOpenDatasetFiresNoCloseEvents)
{
    // Declared outside the block because the handlers hold a reference to it and it is read after
    // the dataset is gone.
    std::vector<std::string> events;
    {
        TCachedDataSet dataSet;
        FillNumbered(dataSet, 2);
        dataSet.BeforeClose = [&events](TDataSet&) { events.push_back("BeforeClose"); };
        dataSet.AfterClose = [&events](TDataSet&) { events.push_back("AfterClose"); };
        // The dataset is destroyed while open and in the middle of an edit, which is more than a
        // plain open one has to cope with.
        dataSet.Edit();
    }
    EXPECT_TRUE(events.empty());
}
