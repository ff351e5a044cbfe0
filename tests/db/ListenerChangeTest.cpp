// A walk with nobody listening takes shorter ways than one a control
// follows. A listener (a data source with a link) attached or detached
// between two operations must see, from then on, exactly what a listener
// attached all along sees, in the same order among the dataset's own events;
// and the dataset itself (its events, cursor and current record) must not
// depend on whether anyone listens.
#include "DataSetFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace tavix::db;
using namespace tavix::db::test;

namespace {

using Log = std::vector<std::string>;

std::string EventName(TDataEvent event)
{
    switch (event) {
    case TDataEvent::deFieldChange: return "FieldChange";
    case TDataEvent::deRecordChange: return "RecordChange";
    case TDataEvent::deDataSetChange: return "DataSetChange";
    case TDataEvent::deDataSetScroll: return "DataSetScroll";
    case TDataEvent::deLayoutChange: return "LayoutChange";
    case TDataEvent::deUpdateRecord: return "UpdateRecord";
    case TDataEvent::deUpdateState: return "UpdateState";
    case TDataEvent::deCheckBrowseMode: return "CheckBrowseMode";
    default: return "event " + std::to_string(int(event));
    }
}

// A source that writes each data event it receives into the shared log.
class LoggingSource : public TDataSource {
public:
    explicit LoggingSource(Log& log) : log_(log) {}

    void DataEvent(TDataEvent event, intptr_t info) override
    {
        std::string entry = "source " + EventName(event);
        if (event == TDataEvent::deDataSetScroll)
            entry += "(" + std::to_string(info) + ")";
        log_.push_back(entry);
        TDataSource::DataEvent(event, info);
    }

private:
    Log& log_;
};

// One dataset of eight numbered rows with its events logged, and a source
// and link that listen while attached.
struct Walk {
    TCachedDataSet dataSet;
    Log log;
    LoggingSource source{log};
    RecordingLink link;
    size_t linkCallsSeen = 0;

    Walk()
    {
        FillNumbered(dataSet, 8);
        const char* names[] = {"BeforeScroll", "AfterScroll", "BeforeInsert", "AfterInsert", "BeforePost",
                               "AfterPost",    "BeforeEdit",  "AfterEdit",    "BeforeDelete", "AfterDelete",
                               "BeforeCancel", "AfterCancel"};
        TDataSet::TDataSetNotifyEvent* events[] = {
            &dataSet.BeforeScroll, &dataSet.AfterScroll, &dataSet.BeforeInsert, &dataSet.AfterInsert,
            &dataSet.BeforePost,   &dataSet.AfterPost,   &dataSet.BeforeEdit,   &dataSet.AfterEdit,
            &dataSet.BeforeDelete, &dataSet.AfterDelete, &dataSet.BeforeCancel, &dataSet.AfterCancel};
        for (size_t i = 0; i < std::size(events); ++i)
            *events[i] = [this, name = std::string(names[i])](TDataSet&) { log.push_back(name); };
        link.SetDataSource(&source);
    }

    void Attach() { source.SetDataSet(&dataSet); }
    void Detach() { source.SetDataSet(nullptr); }
    bool Listening() const { return source.DataSet() != nullptr; }

    // What an operation logged, with the link's calls of that operation
    // after the source's events.
    Log Take()
    {
        Log taken;
        taken.swap(log);
        for (; linkCallsSeen < link.calls.size(); ++linkCallsSeen)
            taken.push_back("link " + link.calls[linkCallsSeen]);
        return taken;
    }

    // What any observer can read of the dataset after an operation.
    std::string Position()
    {
        std::string text = "RecNo " + std::to_string(dataSet.RecNo()) + (dataSet.Bof() ? " bof" : "") +
                           (dataSet.Eof() ? " eof" : "") + " rows " + std::to_string(dataSet.RecordCount()) +
                           " buffered " + std::to_string(dataSet.BufferedRecordCount()) + " active " +
                           std::to_string(dataSet.ActiveRecord());
        if (!dataSet.IsEmpty())
            text += " current " + dataSet.FieldByName("ID")->AsString() + "/" +
                    dataSet.FieldByName("Name")->AsString();
        return text;
    }
};

struct Operation {
    const char* name;
    std::function<void(TDataSet&)> run;
};

const std::vector<Operation>& Script()
{
    static const std::vector<Operation> script = {
        {"Next", [](TDataSet& ds) { ds.Next(); }},
        {"Next again", [](TDataSet& ds) { ds.Next(); }},
        {"Prior", [](TDataSet& ds) { ds.Prior(); }},
        {"MoveBy 3", [](TDataSet& ds) { ds.MoveBy(3); }},
        {"MoveBy -2", [](TDataSet& ds) { ds.MoveBy(-2); }},
        {"Last", [](TDataSet& ds) { ds.Last(); }},
        {"Next at the end", [](TDataSet& ds) { ds.Next(); }},
        {"First", [](TDataSet& ds) { ds.First(); }},
        {"Prior at the start", [](TDataSet& ds) { ds.Prior(); }},
        {"Append and Post",
         [](TDataSet& ds) {
             ds.Append();
             ds.FieldByName("ID")->SetAsInteger(9);
             ds.FieldByName("Name")->SetAsString("R9");
             ds.Post();
         }},
        {"Prior after the append", [](TDataSet& ds) { ds.Prior(); }},
        {"Edit and Post",
         [](TDataSet& ds) {
             ds.Edit();
             ds.FieldByName("Name")->SetAsString("edited");
             ds.Post();
         }},
        {"Delete", [](TDataSet& ds) { ds.Delete(); }},
        {"Insert and Cancel",
         [](TDataSet& ds) {
             ds.Insert();
             ds.Cancel();
         }},
        {"MoveBy past the end", [](TDataSet& ds) { ds.MoveBy(100); }},
        {"MoveBy past the start", [](TDataSet& ds) { ds.MoveBy(-100); }},
        {"Next after the start", [](TDataSet& ds) { ds.Next(); }},
    };
    return script;
}

// Each operation's log and position with the listener attached throughout.
struct Reference {
    std::vector<Log> logs;
    std::vector<std::string> positions;
};

Reference ListenedThroughout()
{
    Walk walk;
    walk.Attach();
    walk.Take();
    Reference reference;
    for (const Operation& operation : Script()) {
        operation.run(walk.dataSet);
        reference.logs.push_back(walk.Take());
        reference.positions.push_back(walk.Position());
    }
    return reference;
}

// The reference log without what only a listener hears.
Log WithoutListener(const Log& log)
{
    Log kept;
    for (const std::string& entry : log)
        if (entry.rfind("source ", 0) != 0 && entry.rfind("link ", 0) != 0)
            kept.push_back(entry);
    return kept;
}

} // namespace

TEST(ListenerChange, ListenerAttachedOrDetachedBetweenOperationsSeesWhatAConstantOneSees)
{
    const Reference reference = ListenedThroughout();
    const size_t count = Script().size();
    // Every operation shows up in the listener's log: none is silent.
    for (size_t i = 0; i < count; ++i)
        EXPECT_NE(reference.logs[i], WithoutListener(reference.logs[i])) << Script()[i].name;

    struct Mode {
        const char* name;
        bool listeningAtStart;
    };
    const Mode modes[] = {{"attached at", false}, {"detached at", true}};
    for (const Mode& mode : modes) {
        // At count the listener never changes: the walk entirely with or
        // entirely without one.
        for (size_t change = 0; change <= count; ++change) {
            Walk walk;
            if (mode.listeningAtStart)
                walk.Attach();
            for (size_t i = 0; i < count; ++i) {
                SCOPED_TRACE(std::string(mode.name) + " operation " + std::to_string(change) + ", running " +
                             Script()[i].name);
                if (i == change) {
                    if (mode.listeningAtStart)
                        walk.Detach();
                    else
                        walk.Attach();
                }
                walk.Take();
                Script()[i].run(walk.dataSet);
                const Log expected =
                    walk.Listening() ? reference.logs[i] : WithoutListener(reference.logs[i]);
                EXPECT_EQ(walk.Take(), expected);
                EXPECT_EQ(walk.Position(), reference.positions[i]);
            }
        }
    }
}

TEST(ListenerChange, DisabledControlsHoldBackEventsWithOrWithoutAListener)
{
    for (bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "listening" : "alone");
        Walk walk;
        if (listening)
            walk.Attach();
        walk.Take();
        walk.dataSet.DisableControls();
        walk.dataSet.Next();
        walk.dataSet.MoveBy(2);
        walk.dataSet.Last();
        EXPECT_EQ(walk.Take(), (Log{"BeforeScroll", "AfterScroll", "BeforeScroll", "AfterScroll", "BeforeScroll",
                                    "AfterScroll"}));
        walk.dataSet.EnableControls();
        const Log expected = listening ? Log{"source DataSetChange", "link DataSetChanged"} : Log{};
        EXPECT_EQ(walk.Take(), expected);
        EXPECT_EQ(walk.Position(), "RecNo 8 eof rows 8 buffered 1 active 0 current 8/R8");
    }
}

Log SourceEntries(const Log& log)
{
    Log kept;
    for (const std::string& entry : log)
        if (entry.rfind("source ", 0) == 0)
            kept.push_back(entry);
    return kept;
}

// A source that says it is quiet while inactive is passed by with every event
// but the state's while disabled, hears the same as any source once enabled,
// and is still told when its dataset is freed.
TEST(ListenerChange, QuietSourceIsPassedByOnlyWhileInactive)
{
    const Reference reference = ListenedThroughout();
    struct Case {
        const char* name;
        bool quiet;
        bool enabled;
    };
    const Case cases[] = {
        {"quiet and enabled", true, true},
        {"quiet and disabled", true, false},
        {"disabled, not quiet", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walk walk;
        walk.source.SetQuietWhileInactive(c.quiet);
        walk.source.SetEnabled(c.enabled);
        walk.Attach();
        walk.Take();
        for (size_t i = 0; i < Script().size(); ++i) {
            SCOPED_TRACE(Script()[i].name);
            Script()[i].run(walk.dataSet);
            const Log log = walk.Take();
            if (c.enabled) {
                EXPECT_EQ(log, reference.logs[i]);
                continue;
            }
            // A disabled source tells its link nothing, quiet or not; a quiet
            // one is called with the state's events alone.
            EXPECT_EQ(WithoutListener(log), WithoutListener(reference.logs[i]));
            Log expected;
            for (const std::string& entry : reference.logs[i])
                if (entry.rfind("source ", 0) == 0 && (!c.quiet || entry == "source UpdateState"))
                    expected.push_back(entry);
            EXPECT_EQ(SourceEntries(log), expected);
            EXPECT_EQ(walk.Position(), reference.positions[i]);
        }
        // Enabled again, the state reaches it; from then on it hears all.
        walk.source.SetEnabled(true);
        EXPECT_EQ(walk.source.State(), TDataSetState::dsBrowse);
        walk.Take();
        walk.dataSet.First();
        walk.dataSet.Next();
        const Log heard = walk.Take();
        auto heardOne = [&heard](const std::string& prefix) {
            return std::any_of(heard.begin(), heard.end(),
                               [&prefix](const std::string& entry) { return entry.rfind(prefix, 0) == 0; });
        };
        EXPECT_TRUE(heardOne("source DataSetScroll"));
        EXPECT_TRUE(heardOne("link DataSetScrolled"));
    }
    // Freed while a quiet, disabled source watches it: the source forgets it.
    TDataSource watcher;
    watcher.SetEnabled(false);
    watcher.SetQuietWhileInactive(true);
    auto dataSet = std::make_unique<TCachedDataSet>();
    FillNumbered(*dataSet, 3);
    watcher.SetDataSet(dataSet.get());
    dataSet->Next();
    EXPECT_EQ(watcher.DataSet(), dataSet.get());
    dataSet.reset();
    EXPECT_EQ(watcher.DataSet(), nullptr);
}
