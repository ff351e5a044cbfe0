// The key-matching modes find destination records through a key index built
// once per run: on a table of cases (duplicates on either side, NULL keys,
// several key fields, text compared with its case, key values of another
// type than the field) every mode leaves the same rows and counts as a run
// that searches each record with the dataset's own Locate.
#include "import/import_pipeline/PipelineSupport.h"

#include "platform/sys/VariantArray.h"

#include <gtest/gtest.h>

namespace tavix::importer::test {
namespace {

// Imports each case twice, once with every search answered by the dataset's Locate through
// OnLocateRecord and once with the importer's own search, and compares the rows and counts left
// behind. A second test counts how often the destination is scanned. This helper builds records
// for both sides, so they have the same three fields; ID and NAME are Variants so that a case can
// pass NULL or a value of another type.
Row R(const Variant& id, const Variant& name, int qty)
{
    return {{"ID", id}, {"NAME", name}, {"QTY", Variant(qty)}};
}

// Keys is the list of key fields, separated by semicolons. There is no expected result in a case:
// the run with Locate supplies it.
struct KeyCase {
    std::string Title;
    std::string Keys;
    std::vector<Row> Destination;
    std::vector<Row> Source;
};

// The values are chosen so that a wrong match changes the rows. The NULL case also holds an ID of
// 0, which would be hit if NULL were read as zero, and the text case holds "ANN " with a trailing
// blank beside a source key "ANN". Where a source key has another type, such as "03" or 2.5 for an
// integer, Locate decides whether it matches.
std::vector<KeyCase> Cases()
{
    const Variant null = Variant::Null();
    return {
        {"single key", "ID", {R(1, "a", 1), R(2, "b", 2), R(3, "c", 3)}, {R(2, "B", 20), R(4, "d", 40), R(1, "A", 10)}},
        {"duplicates in the destination: the first one is found",
         "ID",
         {R(1, "a", 1), R(2, "b", 2), R(1, "a2", 3), R(2, "b2", 4)},
         {R(1, "x", 10), R(2, "y", 20), R(1, "z", 30)}},
        {"duplicates in the source: the second finds the first one's record",
         "ID",
         {R(9, "i", 9)},
         {R(5, "e", 50), R(5, "f", 60), R(6, "g", 70), R(5, "h", 80), R(6, "k", 90)}},
        {"NULL keys match NULL fields only",
         "ID",
         {R(null, "none", 1), R(1, "one", 2), R(0, "zero", 3)},
         {R(null, "n1", 10), R(0, "z1", 20), R(null, "n2", 30), R(7, "s", 40)}},
        {"several key fields",
         "ID;NAME",
         {R(1, "a", 1), R(1, "b", 2), R(2, "a", 3), R(1, null, 4)},
         {R(1, "b", 10), R(2, "b", 20), R(1, "a", 30), R(1, null, 40), R(2, "a", 50)}},
        {"text keys keep their case",
         "NAME",
         {R(1, "Ann", 1), R(2, "ann", 2), R(3, "ANN ", 3)},
         {R(10, "ann", 10), R(11, "ANN", 20), R(12, "Ann", 30), R(13, "ANN ", 40)}},
        {"key values of another type than the field",
         "ID",
         {R(1, "a", 1), R(2, "b", 2), R(3, "c", 3)},
         {R(Variant("2"), "s", 10), R(Variant(3.0), "d", 20), R(Variant(int64_t(1)), "l", 30), R(Variant("x"), "q", 40),
          R(Variant("03"), "t", 50), R(Variant("1.0"), "u", 60), R(Variant(" 2"), "v", 70), R(Variant(true), "w", 80),
          R(Variant(2.5), "y", 90)}},
        {"lower-case key names and blanks", "id", {R(1, "a", 1)}, {R(1, "x", 10), R(2, "y", 20)}},
    };
}

// Plain text, so that a failed comparison prints both results in full.
struct Outcome {
    std::string Rows;
    std::string Counts;
};

// One run; with byLocate the dataset's own Locate answers every search, as
// it did before the key index.
Outcome RunCase(const KeyCase& c, TImportMode mode, bool byLocate, const std::string& indexOrder)
{
    // Built anew for each run, because the import changes the records it is compared by.
    auto destination = MakeOrders(c.Destination);
    // In QTY order an update can move a record. In the case with duplicates in the destination,
    // writing QTY 10 to the first record of ID 1 puts it behind the other one, whose QTY is 3, so
    // which of them comes first changes during the run.
    if (!indexOrder.empty())
        destination->SetIndexFieldNames(indexOrder);
    TTestImporter importer;
    importer.Rows = c.Source;
    importer.SetDataSet(destination.get());
    importer.SetMappings({"ID=ID", "NAME=NAME", "QTY=QTY"});
    importer.Mode = mode;
    importer.DatasetKeys = c.Keys;
    if (byLocate)
        importer.OnLocateRecord = [](TKVImportBaseComponent& sender, const std::string& keys, const Variant& values,
                                     bool& exist, bool& executeLocate) {
            db::TVariantArray list;
            // Several key fields arrive as one array and a single key as a bare value; Locate
            // takes a list in both cases. The upper bound is inclusive.
            if (sys::VarIsArray(values))
                for (int i = sys::VarArrayLowBound(values, 1); i <= sys::VarArrayHighBound(values, 1); ++i)
                    list.push_back(sys::VarArrayGet(values, {i}));
            else
                list.push_back(values);
            exist = sender.DataSet()->Locate(keys, list, {});
            // Tells the importer that the search has been answered; exist carries the result, and
            // Locate has already moved to the record found.
            executeLocate = false;
        };
    importer.Execute();
    const TKVIStatistic& s = importer.Statistic();
    return {RowsText(*destination), std::to_string(s.TotalAdded) + "/" + std::to_string(s.TotalUpdated) + "/" +
                                        std::to_string(s.TotalDeleted) + "/" + std::to_string(s.TotalErrors)};
}

// Eight cases, four modes and two orders give 64 pairs of runs. The empty order leaves the index
// fields unset.
TEST(PipelineSpeedKeyMatching, EveryModeLeavesTheRowsALocatePerRecordLeaves)
{
    for (const KeyCase& c : Cases())
        for (TImportMode mode : {TImportMode::imUpdate, TImportMode::imAppendUpdate, TImportMode::imDelete,
                                 TImportMode::imAppendNewOnly})
            for (const std::string order : {"", "QTY"}) {
                SCOPED_TRACE(c.Title + ", mode " + std::to_string(int(mode)) + ", order '" + order + "'");
                const Outcome expected = RunCase(c, mode, true, order);
                const Outcome indexed = RunCase(c, mode, false, order);
                EXPECT_EQ(indexed.Rows, expected.Rows);
                EXPECT_EQ(indexed.Counts, expected.Counts);
            }
}

// Counts the searches that scan the rows.
class TScanCountingDataSet : public db::TCachedDataSet {
public:
    int Scans = 0;

protected:
    bool LocateRecord(const std::string& keyFields, const db::TVariantArray& keyValues, db::TLocateOptions options,
                      bool moveTo) override
    {
        // Counts the call and passes it on unchanged, so results stay those of the base class.
        ++Scans;
        return TCachedDataSet::LocateRecord(keyFields, keyValues, options, moveTo);
    }
};

// Keys read from text (as a text file's columns arrive) and typed keys alike
// are answered by the index: no record scans the destination.
TEST(PipelineSpeedKeyMatching, NoRecordScansTheDestination)
{
    for (bool textKeys : {false, true}) {
        TScanCountingDataSet destination;
        destination.FieldDefs().Add("ID", db::TFieldType::ftInteger);
        destination.FieldDefs().Add("NAME", db::TFieldType::ftString, 20);
        destination.FieldDefs().Add("QTY", db::TFieldType::ftInteger);
        destination.CreateDataSet();
        // Even keys only, 1000 records. The source below has the keys 1 to 2000, so the 1000 odd
        // ones are added, the 1000 even ones are updated and 2000 rows remain.
        for (int id = 2; id <= 2000; id += 2)
            destination.AppendRecord({Variant(id), Variant("held"), Variant(0)});
        TTestImporter importer;
        for (int id = 1; id <= 2000; ++id)
            importer.Rows.push_back(R(textKeys ? Variant(std::to_string(id)) : Variant(id), "new", id));
        importer.SetDataSet(&destination);
        importer.SetMappings({"ID=ID", "NAME=NAME", "QTY=QTY"});
        importer.Mode = TImportMode::imAppendUpdate;
        importer.DatasetKeys = "ID";
        importer.Execute();
        EXPECT_EQ(importer.Statistic().TotalAdded, 1000);
        EXPECT_EQ(importer.Statistic().TotalUpdated, 1000);
        EXPECT_EQ(destination.RowCount(), 2000);
        // The value printed on failure tells the pass with text keys from the one with integers.
        EXPECT_EQ(destination.Scans, 0) << textKeys;
    }
}

} // namespace
} // namespace tavix::importer::test
