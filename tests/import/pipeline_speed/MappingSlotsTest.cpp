// A plain mapping name ("Field2") is resolved to its field of the record once
// per run; the rows it gives are the rows of the same name written in
// brackets ("[Field2]"), which the expression language resolves for every
// record, under settings that change what a name yields: a parameter of
// that name, the parsed-value event, trimming, short records, numbers beyond
// a record's last field, sources changed by the record event. A user
// function of a plain name's name still wins.
#include "import/KVI2TXT.h"
#include "import/import_text/ImportTextSupport.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace tavix::importer::test {
namespace {

// Imports this one text once with plain mapping names and once with bracketed ones, and compares
// the two outcomes; only the user function test names a value of its own. Import builds a new
// table and importer for each run, so nothing carries over between them. The records are uneven on
// purpose: blanks around a name, a quoted value with a comma and doubled quotes, empty fields, a
// record with a single field, an exponent, dates in two notations and a last record that repeats
// title words.
constexpr const char* kCsv = "ID,AMOUNT,DAY,NAME\r\n"
                             "1,12.5,2020-01-02,  Ann  \r\n"
                             "2,-0.25,2021-12-31,\"Bob, \"\"the\"\" 2nd\"\r\n"
                             "3,,,\r\n"
                             "4\r\n"
                             "5,1e3,31.12.2003,Eve\r\n"
                             ",x,ID,NAME\r\n";

// Typed fields make the comparison cover the conversion as well: the same text has to become the
// same number or date, or fail in the same way, with either form of name.
std::unique_ptr<db::TCachedDataSet> Destination()
{
    auto data = std::make_unique<db::TCachedDataSet>();
    data->FieldDefs().Add("ID", db::TFieldType::ftInteger);
    data->FieldDefs().Add("AMOUNT", db::TFieldType::ftFloat);
    data->FieldDefs().Add("DAY", db::TFieldType::ftDate);
    data->FieldDefs().Add("NAME", db::TFieldType::ftString, 40);
    data->CreateDataSet();
    return data;
}

struct Outcome {
    Rows rows;
    int added = 0;
    int errors = 0;
};

Outcome Import(const std::string& file, const std::vector<std::string>& sources,
               const std::function<void(TKVImportFromText&)>& setUp)
{
    auto data = Destination();
    TKVImportFromText importer;
    Quiet(importer);
    importer.SetDataSet(data.get());
    importer.SourceFileName = file;
    importer.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
    importer.RowFirst = 2;
    importer.Options.Include(TKVIOption::soSkipEmptyRow);
    // "31.12.2003" in the text has this order and separator, while the dates with hyphens do not.
    importer.DataFormats().DateOrder = TKVIDateOrder::doDMY;
    importer.DataFormats().DateSeparator = '.';
    importer.DataFormats().FourDigitYear = true;
    // Paired with sources by position, so a caller may pass four sources at most. The sources
    // Field1 and Field7 become "ID=Field1" and "AMOUNT=Field7".
    const char* fields[] = {"ID", "AMOUNT", "DAY", "NAME"};
    std::vector<std::string> mappings;
    for (size_t i = 0; i < sources.size(); ++i)
        mappings.push_back(std::string(fields[i]) + "=" + sources[i]);
    importer.SetMappings(mappings);
    // Called after the common settings and the mappings so that a case can override them, and
    // before Execute so that the run sees the change.
    setUp(importer);
    importer.Execute();
    // Everything is taken out as values here, as the table and the importer end with this
    // function.
    return {ReadRows(*data), importer.Statistic().TotalAdded, importer.Statistic().TotalErrors};
}

// The setUp function is applied to both runs of a case, so the form of the names remains the only
// difference between them.
struct SlotCase {
    std::string title;
    std::vector<int> fields; // the record's field numbers the four mappings read
    std::function<void(TKVImportFromText&)> setUp;
};

TEST(PipelineSpeedMappingSlots, PlainNamesGiveTheRowsOfNamesResolvedPerRecord)
{
    const SlotCase cases[] = {
        {"the usual mapping", {1, 2, 3, 4}, [](TKVImportFromText&) {}},
        {"columns in another order, one read twice", {1, 2, 3, 1}, [](TKVImportFromText&) {}},
        {"numbers beyond the record's last field", {1, 7, 3, 12}, [](TKVImportFromText&) {}},
        {"a parameter of a column's name is taken before the column",
         {1, 2, 3, 4},
         [](TKVImportFromText& importer) {
             // The parameter has the name of the fourth column but a fixed text as its value, so
             // the NAME field shows which of the two was used.
             TKVIParameter& parameter = importer.Parameters().Add();
             parameter.SetName("Field4");
             parameter.SetExpression("'from the parameter'");
             parameter.SetParameterMode(TKVIParameterMode::ipmCalculate);
         }},
        {"the parsed-value event sees and changes every value",
         {1, 2, 3, 4},
         [](TKVImportFromText& importer) {
             // Only text for NAME is altered: "Eve" becomes "<Eve>". A value that skipped the
             // event in one of the runs would lack the brackets.
             importer.OnParsedValue = [](TKVImportBaseComponent&, db::TField* field, Variant& value) {
                 if (field && field->FieldName() == "NAME" && sys::VarIsStr(value))
                     value = Variant("<" + value.RawString() + ">");
             };
         }},
        {"trimmed on both sides", {1, 2, 3, 4},
         [](TKVImportFromText& importer) { importer.TrimSpaces = TKVITrimSpaces::tsTrimLeftRight; }},
        {"numbers with a decimal comma", {1, 2, 3, 4},
         [](TKVImportFromText& importer) { importer.DataFormats().DecimalSeparator = ','; }},
        {"the record event swaps two fields' sources for the records after it",
         {1, 2, 3, 4},
         [](TKVImportFromText& importer) {
             importer.OnBeforeRecordEvent = [](TKVImportBaseComponent&, const std::string&,
                                               std::vector<TKVIMapping>& values, bool&) {
                 // Positions 1 and 3 are the mappings of AMOUNT and NAME. A field resolved once
                 // and kept after this swap would go on reading the old column, and the rows would
                 // differ from those of the bracketed names.
                 std::swap(values[1].Source, values[3].Source);
             };
         }},
    };
    tavix::test::ScratchFolder folder;
    const std::string file = folder.File("slots.csv");
    // Binary mode keeps the line ends as written. The stream is a temporary, so the file is closed
    // at the end of this statement, before the first import opens it.
    std::ofstream(file, std::ios::binary) << kCsv;
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<std::string> plain, bracketed;
        // Builds both forms from the same number: 7 gives "Field7" and "[Field7]".
        for (int n : c.fields) {
            plain.push_back("Field" + std::to_string(n));
            bracketed.push_back("[Field" + std::to_string(n) + "]");
        }
        const Outcome bySlot = Import(file, plain, c.setUp);
        const Outcome byName = Import(file, bracketed, c.setUp);
        EXPECT_EQ(bySlot.rows, byName.rows);
        EXPECT_EQ(bySlot.added, byName.added);
        EXPECT_EQ(bySlot.errors, byName.errors);
        // Two runs that added nothing would also be equal, so at least one record has to arrive.
        EXPECT_GT(bySlot.added, 0);
    }
}

// ID is mapped to Field1, which here is both a column and a function. The column would give 1, 2,
// 3 and so on; the function gives 42 for each record.
TEST(PipelineSpeedMappingSlots, AUserFunctionOfTheNameStillAnswersIt)
{
    TKVIParserFunctions& functions = ParserFunctions();
    functions.Add("Field1=40+2");
    // A destructor does the removal because the ASSERT below may leave the test early, and the
    // function would otherwise stay in the shared list for later imports. It deletes the last
    // entry, so nothing may be added after Field1.
    struct Remove {
        TKVIParserFunctions& functions;
        ~Remove() { functions.Delete(functions.Count() - 1); }
    } remove{functions};
    tavix::test::ScratchFolder folder;
    const std::string file = folder.File("function.csv");
    std::ofstream(file, std::ios::binary) << kCsv;
    const Outcome outcome =
        Import(file, {"Field1", "Field2", "Field3", "Field4"}, [](TKVImportFromText&) {});
    // Without rows the loop below would check nothing and pass.
    ASSERT_FALSE(outcome.rows.empty());
    for (const auto& row : outcome.rows)
        EXPECT_EQ(row[0], "42");
}

} // namespace
} // namespace tavix::importer::test
