// The record loop's edge cases as one table: for each case the events in
// order, the counters, the result and the destination's rows afterwards.
#include "PipelineSupport.h"

#include "platform/sys/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace tavix::importer::test {
namespace {

// The keys are at once the ORDERS fields and the default SourceColumns, so the same helper builds
// destination rows and source rows.
Row R(int id, const std::string& name, int qty)
{
    return {{"ID", Variant(id)}, {"NAME", Variant(name)}, {"QTY", Variant(qty)}};
}

// Ids start at 1, so id, source position and TotalImported agree: Numbered(2) gives 1:n1:10 and
// 2:n2:20.
std::vector<Row> Numbered(int count)
{
    std::vector<Row> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back(R(i, "n" + std::to_string(i), i * 10));
    return rows;
}

// Each pair reads destination=source, which only shows where the names differ, as in "ID=CODE"
// further down.
const std::vector<std::string> kByName{"ID=ID", "NAME=NAME", "QTY=QTY"};

// One run of the importer and all that is expected of it. The cases fill the members by position,
// so a new member belongs at the end or every case has to change with it.
struct PipelineCase {
    std::string title;
    std::vector<Row> destination;
    std::vector<Row> source;
    // Runs after the dataset, the rows and the recording handlers are in place, so it can replace
    // any of them. It may be empty.
    std::function<void(TTestImporter&)> setup;
    // Only log entries starting with one of these; empty: the whole log.
    std::vector<std::string> logFilter;
    // The entries that pass logFilter, joined by commas.
    std::string log;
    std::string counters; // count/imported/added/updated/deleted/errors
    TKVIResult result;
    // The destination after the run in the form RowsText gives; it is compared for raising cases
    // too.
    std::string rows;
    // The exact message Execute must throw; empty means that it must not throw.
    std::string raises;
};

// The order here is the order of the numbers in each case: "2/2/1/1/0/0" is two counted, two
// imported, one added and one updated.
std::string Counters(const TKVIStatistic& s)
{
    return std::to_string(s.TotalCount) + "/" + std::to_string(s.TotalImported) + "/" +
           std::to_string(s.TotalAdded) + "/" + std::to_string(s.TotalUpdated) + "/" +
           std::to_string(s.TotalDeleted) + "/" + std::to_string(s.TotalErrors);
}

std::string Joined(const std::vector<std::string>& log, const std::vector<std::string>& filter)
{
    std::string out;
    for (const std::string& entry : log) {
        bool keep = filter.empty();
        // A prefix matches only at the start of an entry, but may match several kinds: "After"
        // keeps both After1 and AfterExecute.
        for (const std::string& prefix : filter)
            keep = keep || entry.rfind(prefix, 0) == 0;
        if (keep)
            out += (out.empty() ? "" : ",") + entry;
    }
    return out;
}

// The table is a local static, built on the first call, so the references handed out stay valid
// for the whole program.
const std::vector<PipelineCase>& Cases()
{
    using M = TImportMode;
    static const std::vector<PipelineCase> cases{
        {"empty source", {}, {}, [](TTestImporter& i) { i.SetMappings(kByName); }, {},
         "BeforeExecute,OpenSource,CloseSource,AfterExecute", "0/0/0/0/0/0", TKVIResult::irExecuted, "", ""},
        {"append", {}, {R(1, "Ann", 5), R(2, "Bob", 7)}, [](TTestImporter& i) { i.SetMappings(kByName); }, {},
         "BeforeExecute,OpenSource,BeforeUpdate,After1,BeforeUpdate,After2,CloseSource,AfterExecute",
         "2/2/2/0/0/0", TKVIResult::irExecuted, "1:Ann:5|2:Bob:7", ""},
        {"update, key not found", {R(1, "Ann", 5)}, {R(2, "Zed", 9)},
         [](TTestImporter& i) {
             // ID 2 is not in the destination. The record still counts as imported and still
             // raises BeforeUpdate, but nothing is updated or added.
             i.SetMappings(kByName);
             i.Mode = M::imUpdate;
             i.DatasetKeys = "ID";
         },
         {}, "BeforeExecute,OpenSource,Locate ID=2,BeforeUpdate,After1,CloseSource,AfterExecute", "1/1/0/0/0/0",
         TKVIResult::irExecuted, "1:Ann:5", ""},
        {"update, key found", {R(1, "Ann", 5), R(2, "Bob", 7)}, {R(2, "Bea", 8)},
         [](TTestImporter& i) {
             i.SetMappings(kByName);
             i.Mode = M::imUpdate;
             i.DatasetKeys = "ID";
         },
         {"Locate"}, "Locate ID=2", "1/1/0/1/0/0", TKVIResult::irExecuted, "1:Ann:5|2:Bea:8", ""},
        {"append new only", {R(1, "Ann", 5)}, {R(1, "Xx", 1), R(3, "Cy", 3)},
         [](TTestImporter& i) {
             // ID 1 exists, so Ann keeps her name and quantity and only ID 3 is added. Both
             // records count as imported.
             i.SetMappings(kByName);
             i.Mode = M::imAppendNewOnly;
             i.DatasetKeys = "ID";
         },
         {"Locate"}, "Locate ID=1,Locate ID=3", "2/2/1/0/0/0", TKVIResult::irExecuted, "1:Ann:5|3:Cy:3", ""},
        {"append-update keyed by another column",
         {R(1, "Ann", 5)},
         {{{"CODE", Variant(1)}, {"NAME", Variant("Amy")}}, {{"CODE", Variant(4)}, {"NAME", Variant("Dan")}}},
         [](TTestImporter& i) {
             // The key ID takes its value from CODE, and the Locate entry names the destination
             // field. QTY has no mapping, so the updated row keeps its 5 and the added row has
             // null.
             i.SetMappings({"ID=CODE", "NAME=NAME"});
             i.Mode = M::imAppendUpdate;
             i.DatasetKeys = "ID";
         },
         {"Locate"}, "Locate ID=1,Locate ID=4", "2/2/1/1/0/0", TKVIResult::irExecuted, "1:Amy:5|4:Dan:null", ""},
        {"delete", {R(1, "Ann", 5), R(2, "Bob", 7)}, {R(1, "", 0), R(9, "", 0)},
         [](TTestImporter& i) {
             // ID 1 is found and deleted. ID 9 is not found, which is no error: it counts as
             // imported but not as deleted.
             i.SetMappings(kByName);
             i.Mode = M::imDelete;
             i.DatasetKeys = "ID";
         },
         {"Locate"}, "Locate ID=1,Locate ID=9", "2/2/0/0/1/0", TKVIResult::irExecuted, "2:Bob:7", ""},
        {"copy empties the destination first", {R(7, "Old", 1), R(8, "Old", 2)}, {R(1, "Ann", 5)},
         [](TTestImporter& i) {
             // The 2 in the deleted counter is the two old rows, cleared without a Locate or an
             // event of their own.
             i.SetMappings(kByName);
             i.Mode = M::imCopy;
         },
         {}, "BeforeExecute,OpenSource,BeforeUpdate,After1,CloseSource,AfterExecute", "1/1/1/0/2/0",
         TKVIResult::irExecuted, "1:Ann:5", ""},
        {"update without keys raises before the source opens", {}, {R(1, "Ann", 5)},
         [](TTestImporter& i) {
             // With neither OpenSource nor AfterExecute in the log, the check falls right after
             // BeforeExecute. The exception leaves the result at irUnknown, unlike a failing open,
             // which sets irFailed.
             i.SetMappings(kByName);
             i.Mode = M::imUpdate;
         },
         {}, "BeforeExecute", "0/0/0/0/0/0", TKVIResult::irUnknown, "", "Property DatasetKeys wasn't specified."},
        {"no dataset raises", {}, {}, [](TTestImporter& i) { i.SetDataSet(nullptr); }, {}, "BeforeExecute",
         "0/0/0/0/0/0", TKVIResult::irUnknown, "", "Property DataSet wasn't specified."},
        {"commit points every 3 of 7", {}, Numbered(7),
         [](TTestImporter& i) {
             i.SetMappings(kByName);
             // No Start comes at 0; the first is at record 3. Record 6 finishes that transaction
             // and starts the next, and the end of the run finishes the last one at 7.
             i.CommitCount = 3;
         },
         {"Start", "Finish"}, "Start@3,Finish@6,Start@6,Finish@7", "7/7/7/0/0/0", TKVIResult::irExecuted,
         "1:n1:10|2:n2:20|3:n3:30|4:n4:40|5:n5:50|6:n6:60|7:n7:70", ""},
        {"negative commit count counts by its size", {}, Numbered(4),
         [](TTestImporter& i) {
             i.SetMappings(kByName);
             // -2 acts as 2. Four records are an exact multiple, so the transaction started at 4
             // is finished at 4 with no records in it.
             i.CommitCount = -2;
         },
         {"Start", "Finish"}, "Start@2,Finish@4,Start@4,Finish@4", "4/4/4/0/0/0", TKVIResult::irExecuted,
         "1:n1:10|2:n2:20|3:n3:30|4:n4:40", ""},
        {"commit count 0 makes no commit points", {}, Numbered(2),
         [](TTestImporter& i) {
             i.SetMappings(kByName);
             i.CommitCount = 0;
         },
         {"Start", "Finish"}, "", "2/2/2/0/0/0", TKVIResult::irExecuted, "1:n1:10|2:n2:20", ""},
        {"a skipped record still ends with the after-record event", {}, {R(1, "Ann", 5), R(2, "Bob", 70)},
         [](TTestImporter& i) {
             i.SetMappings(kByName);
             // Only the 70 of record 2 is above 50. That record is counted as imported but not
             // added, and there is no BeforeUpdate between After1 and After2.
             i.LoadCondition().SkipIf = "QTY>50";
         },
         {}, "BeforeExecute,OpenSource,BeforeUpdate,After1,After2,CloseSource,AfterExecute", "2/2/1/0/0/0",
         TKVIResult::irExecuted, "1:Ann:5", ""},
        {"abort at record 5 cancels", {}, Numbered(8),
         [](TTestImporter& i) {
             i.SetMappings(kByName);
             // This takes the place of the recording handler, so the numbered After entries are
             // gone and the filter finds only AfterExecute.
             i.OnAfterRecordEvent = [](TKVImportBaseComponent& s, bool& abort) {
                 // The event comes after the write, so record 5 is already in the table when the
                 // run stops. TotalCount still shows all 8 source records.
                 abort = s.Statistic().TotalImported == 5;
             };
         },
         {"After"}, "AfterExecute", "8/5/5/0/0/0", TKVIResult::irCanceled,
         "1:n1:10|2:n2:20|3:n3:30|4:n4:40|5:n5:50", ""},
        {"a failing write is cancelled, counted and passed over", {},
         {R(1, "Ann", 5), R(2, "a name far longer than twenty", 7), R(3, "Cy", 3)},
         [](TTestImporter& i) { i.SetMappings(kByName); }, {"After"},
         "After1,After2,After3,AfterExecute", "3/3/2/0/0/1", TKVIResult::irExecuted, "1:Ann:5|3:Cy:3", ""},
        {"abort on problem ends the run at the first failure", {},
         {R(1, "Ann", 5), R(2, "a name far longer than twenty", 7), R(3, "Cy", 3)},
         [](TTestImporter& i) {
             i.SetMappings(kByName);
             // The handler is the only difference in setup from the case before, which runs on
             // past the same bad name. It leaves its bool argument alone, and the run ends with
             // irFailed, no After2 and record 3 never read.
             i.OnErrorEvent = [&log = i.Log](TKVImportBaseComponent&, const std::exception&, bool&) {
                 log.push_back("Error");
             };
         },
         {"After", "Error"}, "After1,Error,AfterExecute", "3/2/1/0/0/1", TKVIResult::irFailed, "1:Ann:5", ""},
        {"a failed read counts as an error and the run goes on", {}, Numbered(3),
         [](TTestImporter& i) {
             i.SetMappings(kByName);
             // Record 2 fails before anything is written, so it has no BeforeUpdate, yet After2
             // still comes and it counts among the 3 imported.
             i.FailReadAt = 2;
         },
         {"After", "BeforeUpdate"}, "BeforeUpdate,After1,After2,BeforeUpdate,After3,AfterExecute", "3/3/2/0/0/1",
         TKVIResult::irExecuted, "1:n1:10|3:n3:30", ""},
        {"RowLast caps the count and the records", {}, Numbered(5),
         [](TTestImporter& i) {
             i.SetMappings(kByName);
             // RecordCount still answers 5, so the 2 in TotalCount shows that the importer applies
             // the cap to the count as well as to the loop.
             i.RowLast = 2;
         },
         {"After"}, "After1,After2,AfterExecute", "2/2/2/0/0/0", TKVIResult::irExecuted, "1:n1:10|2:n2:20", ""},
        {"without mappings columns map by name", {}, {R(1, "Ann", 5)}, {}, {}, 
         "BeforeExecute,OpenSource,BeforeUpdate,After1,CloseSource,AfterExecute", "1/1/1/0/0/0",
         TKVIResult::irExecuted, "1:Ann:5", ""},
        {"without matching names columns map by position", {},
         {{{"A", Variant(4)}, {"B", Variant("Dee")}, {"C", Variant(2)}}},
         [](TTestImporter& i) { i.SourceColumns = {"A", "B", "C"}; }, {"After"}, "After1,AfterExecute",
         "1/1/1/0/0/0", TKVIResult::irExecuted, "4:Dee:2", ""},
    };
    return cases;
}

class ImportPipelineTable : public ::testing::TestWithParam<size_t> {};

// Builds a fresh dataset and importer for each case, runs Execute once and then makes the same
// checks whether or not it threw.
TEST_P(ImportPipelineTable, EventsCountersResultAndRows)
{
    const PipelineCase& c = Cases()[GetParam()];
    SCOPED_TRACE(c.title);
    // Declared before the importer, so it is destroyed after it and outlives the pointer given to
    // SetDataSet.
    auto orders = MakeOrders(c.destination);
    TTestImporter importer;
    importer.SetDataSet(orders.get());
    importer.Rows = c.source;
    // Has to come before setup: a case that installs its own handler would otherwise have it
    // overwritten by the recording one.
    RecordEvents(importer);
    if (c.setup)
        c.setup(importer);
    if (c.raises.empty()) {
        EXPECT_NO_THROW(importer.Execute());
    } else {
        try {
            importer.Execute();
            // Reached only if Execute returns normally, which is a failure for a case that names a
            // message.
            ADD_FAILURE() << "no exception";
        } catch (const sys::Exception& e) {
            EXPECT_EQ(e.Message(), c.raises);
        }
    }
    EXPECT_EQ(Joined(importer.Log, c.logFilter), c.log);
    EXPECT_EQ(Counters(importer.Statistic()), c.counters);
    EXPECT_EQ(importer.Statistic().Result, c.result);
    EXPECT_EQ(RowsText(*orders), c.rows);
    // Checked after raising runs as well, so no way out of Execute may leave the dataset's
    // controls disabled.
    EXPECT_FALSE(orders->ControlsDisabled());
}

// The range follows the size of the table, so an added case runs without further changes. Tests
// are numbered by position, and a case inserted in the middle shifts the numbers after it.
INSTANTIATE_TEST_SUITE_P(ImportPipeline, ImportPipelineTable, ::testing::Range(size_t(0), Cases().size()));

TEST(ImportPipeline, AFailingOpenRaisesWithResultFailedAndNoClose)
{
    auto orders = MakeOrders();
    TTestImporter importer;
    importer.SetDataSet(orders.get());
    importer.SetMappings(kByName);
    importer.FailOpen = true;
    RecordEvents(importer);
    EXPECT_THROW(importer.Execute(), sys::Exception);
    EXPECT_EQ(importer.Statistic().Result, TKVIResult::irFailed);
    // The log stops at OpenSource: a source that did not open gets no CloseSource, and
    // AfterExecute is not raised either.
    EXPECT_EQ(Joined(importer.Log, {}), "BeforeExecute,OpenSource");
}

TEST(ImportPipeline, MappingsMadeForTheRunAreRemovedAlsoAfterAFailure)
{
    auto orders = MakeOrders();
    TTestImporter importer;
    importer.SetDataSet(orders.get());
    importer.Rows = {R(1, "Ann", 5)};
    // No mappings are set, so the run makes its own by name. The throw comes after the first
    // record, while they are in use.
    importer.OnAfterRecordEvent = [](TKVImportBaseComponent&, bool&) { throw sys::Exception("broken handler"); };
    // Called without a guard: the handler's exception must not leave Execute but show up only as
    // irFailed.
    importer.Execute();
    EXPECT_EQ(importer.Statistic().Result, TKVIResult::irFailed);
    EXPECT_TRUE(importer.Mappings().empty());
    // The columns stay after the run although the mappings go. The assertion stops the test before
    // Items(1) is asked of a shorter list.
    ASSERT_EQ(importer.Columns().Count(), 3);
    EXPECT_EQ(importer.Columns().Items(1).FieldName, "NAME");
}

TEST(ImportPipeline, ExecuteFromStreamKeepsTheStream)
{
    auto orders = MakeOrders();
    TTestImporter importer;
    importer.SetDataSet(orders.get());
    importer.Rows = {R(1, "Ann", 5)};
    // The importer takes its records from Rows, so the text in the stream does not matter; only
    // the pointer is compared.
    std::istringstream stream("source");
    importer.ExecuteFromStream(&stream);
    EXPECT_EQ(importer.Stream(), &stream);
    EXPECT_EQ(importer.Statistic().Result, TKVIResult::irExecuted);
    EXPECT_EQ(RowsText(*orders), "1:Ann:5");
}

TEST(ImportPipeline, KeysTakeTheirColumnsPlaceAndUnmappedKeysAreAppended)
{
    auto orders = MakeOrders({R(1, "Ann", 5)});
    TTestImporter importer;
    importer.SetDataSet(orders.get());
    // Spaces around names and differences in case are accepted, and an entry with a blank source
    // binds nothing, which is why two fields remain of three.
    importer.SetMappings({" name = NAME ", "id=ID", "Qty=  "});
    importer.Mode = TImportMode::imAppendUpdate;
    importer.DatasetKeys = "Id";
    importer.Rows = {R(1, "Amy", 0)};
    importer.Execute();
    ASSERT_EQ(importer.BoundFields().size(), 2u);
    EXPECT_EQ(importer.BoundFields()[0].Name, "NAME");
    // Index is the field's position in the dataset, where NAME is second, not its place in the
    // mappings, where it is first.
    EXPECT_EQ(importer.BoundFields()[0].Index, 1);
    EXPECT_EQ(importer.BoundFields()[1].Name, "ID");
    EXPECT_EQ(importer.BoundFields()[1].Source, "ID");
    // The source offers 0 for QTY, but with no source bound to it the old 5 stays.
    EXPECT_EQ(RowsText(*orders), "1:Amy:5");
}

} // namespace
} // namespace tavix::importer::test
