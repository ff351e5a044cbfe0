// Value evaluation and conversion by field type under pinned DataFormats,
// name resolution (brackets, SUBSTITUTE, LOOKUP, parameters, statistics) and
// the date and time patterns.
#include "PipelineSupport.h"

#include "platform/sys/DateTime.h"
#include "platform/sys/FormatSettings.h"

#include <gtest/gtest.h>

namespace tavix::importer::test {
namespace {

// Checks how a source value becomes a field value by sending single records through a whole
// import. Each table entry names a field type, a mapping source and an input; ReadThrough builds a
// one-field dataset around it, runs the importer and catches the value in the event before the
// record is written. Describe turns that value into type and text for comparison. The later tests
// leave the table behind: they check the date patterns and regional settings directly, and decode
// encoded fields into a real dataset.
struct ConversionCase {
    db::TFieldType type;
    std::string source; // the mapping's source
    Variant input;      // the value of source column S
    // Runs after the pinned formats and the source row are in place, so it can override either;
    // left empty, it is skipped.
    std::function<void(TTestImporter&)> setup;
    std::string expected; // VarTypeAsText ":" text, or "Null"
};

// Puts the type in front of the text so that results which print alike stay distinct, such as a
// number 0 and a text "0". Null is tested first and has no type prefix.
std::string Describe(const Variant& value)
{
    if (value.IsNull())
        return "Null";
    return sys::VarTypeAsText(value.VarType()) + ":" + sys::VarToStr(value);
}

// Sets the formats the cases depend on, so that the expected values do not change with the
// machine's locale.
void Pin(TTestImporter& importer)
{
    TKVIDataFormats& f = importer.DataFormats();
    f.DateOrder = TKVIDateOrder::doDMY;
    f.DateSeparator = '.';
    f.TimeSeparator = ':';
    f.FourDigitYear = true;
    f.ThousandSeparator = ',';
    f.DecimalSeparator = '.';
    f.CurrencyString = "$";
    f.BooleanTrue = "Yes";
    f.BooleanFalse = "No";
    // A custom format would replace the pattern built from the order and separators above, as the
    // pattern test below shows.
    f.CustomDateTimeFormat.clear();
}

// Runs one record through a field of the type and answers the value read.
Variant ReadThrough(const ConversionCase& c)
{
    // Declared before the importer, which is given its address, so the table is still there when
    // the importer is destroyed.
    db::TCachedDataSet table;
    // Only the string field gets a length; the other types are added with size 0.
    table.FieldDefs().Add("F", c.type, c.type == db::TFieldType::ftString ? 30 : 0);
    table.CreateDataSet();
    TTestImporter importer;
    importer.SetDataSet(&table);
    Pin(importer);
    importer.SetMappings({"F=" + c.source});
    // The second column has a space in its name, which the cases with brackets and double quotes
    // need.
    importer.SourceColumns = {"S", "Order Date"};
    importer.Rows = {{{"S", c.input}, {"Order Date", Variant("d")}}};
    if (c.setup)
        c.setup(importer);
    Variant read = Variant::Unassigned();
    importer.OnBeforeRecordEvent = [&read](TKVImportBaseComponent&, const std::string&,
                                           std::vector<TKVIMapping>& values, bool& accept) {
        // The single mapping F is entry 0; at() would throw if the importer passed no values.
        read = values.at(0).Value;
        // Refuses the record once its value is taken, so what is tested is the conversion and not
        // the write into the table.
        accept = false;
    };
    importer.Execute();
    // Text that does not convert, such as "12x" for an integer, is passed on as a String and must
    // not count as an error.
    EXPECT_EQ(importer.Statistic().TotalErrors, 0);
    return read;
}

using F = db::TFieldType;
// Days are counted from 30 December 1899, with the time of day as the fraction: 0.5625 of 24 hours
// is 13.5 hours, the 13:30:00 expected of the time case.
const double kDec31 = 37986; // 31 December 2003

// The table pins the edges of each conversion. "$1,234.50" loses its currency sign and thousands
// separator and becomes 1234.5, but "1,234.50 $" keeps the space before the sign and stays the
// String "1234.50 ". Boolean words are case-sensitive, so "yes" stays text while "Yes" is True. A
// date that does not exist, 31.02.2003, stays text as well, and blank input for a number gives
// Integer 0.
const std::vector<ConversionCase> kCases{
    {F::ftBoolean, "S", Variant("Yes"), {}, "Boolean:True"},
    {F::ftBoolean, "S", Variant("1"), {}, "Boolean:True"},
    {F::ftBoolean, "S", Variant("T"), {}, "Boolean:True"},
    {F::ftBoolean, "S", Variant("Y"), {}, "Boolean:True"},
    {F::ftBoolean, "S", Variant("No"), {}, "Boolean:False"},
    {F::ftBoolean, "S", Variant("N"), {}, "Boolean:False"},
    {F::ftBoolean, "S", Variant("yes"), {}, "String:yes"},
    {F::ftBoolean, "S", Variant("-1"), {}, "Null"},
    {F::ftFloat, "S", Variant("$1,234.50"), {}, "Double:1234.5"},
    {F::ftFloat, "S", Variant(".5"), {}, "Double:0.5"},
    {F::ftFloat, "S", Variant("null"), {}, "Null"},
    {F::ftFloat, "S", Variant("1,234.50 $"), {}, "String:1234.50 "},
    {F::ftFloat, "S", Variant("  "), {}, "Integer:0"},
    {F::ftCurrency, "S", Variant(2.25), {}, "Double:2.25"},
    {F::ftInteger, "S", Variant("  "), {}, "Integer:0"},
    {F::ftInteger, "S", Variant("12x"), {}, "String:12x"},
    {F::ftInteger, "S", Variant("f"), {}, "Integer:0"},
    {F::ftDate, "S", Variant("31.12.2003"), {}, "Date:" + sys::VarToStr(Variant::FromDate(kDec31))},
    {F::ftDate, "S", Variant("31.02.2003"), {}, "String:31.02.2003"},
    {F::ftDateTime, "S", Variant("31.12.2003"),
     [](TTestImporter& i) { i.DataFormats().FourDigitYear = false; },
     "Date:" + sys::VarToStr(Variant::FromDate(kDec31))},
    {F::ftDate, "S", Variant("f"), {}, "Null"},
    {F::ftTime, "S", Variant("13:30:00"), {}, "Date:" + sys::VarToStr(Variant::FromDate(0.5625))},
    {F::ftTime, "S", Variant("abc"), {}, "String:abc"},
    {F::ftString, "S", Variant("f"), {}, "Null"},
    {F::ftString, "NOSUCH", Variant("x"), {}, "Null"},
    {F::ftString, "[Order Date]", Variant("x"), {}, "String:d"},
    {F::ftString, "\"Order Date\"", Variant("x"), {}, "String:d"},
    {F::ftString, "SUBSTITUTE(S, 'M;F', 'Male;Female')", Variant("F"), {}, "String:Female"},
    {F::ftString, "SUBSTITUTE(S, 'M;F', 'Male;Female')", Variant("X"), {}, "Null"},
    {F::ftString, "S", Variant("  "),
     [](TTestImporter& i) { i.TrimSpaces = TKVITrimSpaces::tsTrimLeftRight; }, "Null"},
    {F::ftString, "S", Variant(" a "), [](TTestImporter& i) { i.TrimSpaces = TKVITrimSpaces::tsTrimRight; },
     "String: a"},
    {F::ftString, "STATTOTALIMPORTED", Variant(""), {}, "Integer:1"},
    {F::ftString, "P + S", Variant("b"),
     [](TTestImporter& i) {
         TKVIParameter& p = i.Parameters().Add();
         p.SetName("P");
         // The inner quotes make this a text constant, so P + S joins 'a' and the input "b" to
         // "ab".
         p.SetExpression("'a'");
         p.SetParameterMode(TKVIParameterMode::ipmCalculate);
     },
     "String:ab"},
    {F::ftString, "LOOKUP('Customers', 'ID', S, '~NAME~')", Variant(2), {}, "String:Bob"},
    {F::ftString, "LOOKUP('Nobody', 'ID', S, 'NAME')", Variant(2), {}, "Null"},
};

// The parameter is an index into kCases, not the case itself.
class ImportPipelineConversion : public ::testing::TestWithParam<size_t> {};

TEST_P(ImportPipelineConversion, ValueReadForTheField)
{
    // A copy, because the shared table is const and setup is replaced below.
    ConversionCase c = kCases[GetParam()];
    db::TCachedDataSet customers;
    customers.FieldDefs().Add("ID", F::ftInteger);
    customers.FieldDefs().Add("NAME", F::ftString, 10);
    customers.CreateDataSet();
    customers.AppendRecord({Variant(1), Variant("Ann")});
    customers.AppendRecord({Variant(2), Variant("Bob")});
    // Saved before c.setup is overwritten; the new function calls this copy, where calling c.setup
    // would call itself without end.
    auto setup = c.setup;
    c.setup = [&customers, setup](TTestImporter& i) {
        // Knows a single table name. LOOKUP with ID 2 finds Bob in it, and the null pointer
        // returned for Nobody has to end in Null, not in an error.
        i.LookupResolver = [&customers](const std::string& name) {
            return name == "Customers" ? &customers : nullptr;
        };
        if (setup)
            setup(i);
    };
    // In force before the import and Describe run, because numbers are compared as text and 1234.5
    // is expected with a point.
    sys::FormatSettingsGuard english(sys::TFormatSettings::English());
    // Test names carry only the index, so this line tells which source and input failed.
    SCOPED_TRACE(c.source + " <- " + Describe(c.input));
    EXPECT_EQ(Describe(ReadThrough(c)), c.expected);
}

// The range excludes its end, so the indexes run from 0 to the last entry, and a new entry in
// kCases becomes a test without a change here.
INSTANTIATE_TEST_SUITE_P(ImportPipeline, ImportPipelineConversion, ::testing::Range(size_t(0), kCases.size()));

TEST(ImportPipelinePatterns, DateTimeAndTimePatterns)
{
    TTestImporter importer;
    Pin(importer);
    EXPECT_EQ(importer.DateTimePattern(), "DD.MM.YYYY HH:NN:SS");
    importer.DataFormats().DateOrder = TKVIDateOrder::doYDM;
    importer.DataFormats().FourDigitYear = false;
    // A zero character stands for no separator: the parts run together, while the space between
    // date and time remains.
    importer.DataFormats().DateSeparator = '\0';
    importer.DataFormats().TimeSeparator = '\0';
    EXPECT_EQ(importer.DateTimePattern(), "YYDDMM HHNNSS");
    importer.TableType = TTableTypeImport::teXML;
    EXPECT_EQ(importer.TimePattern(), "THHNNSS");
    // A custom format wins over order, year length and separators. It is returned in upper case
    // and gets no time part added.
    importer.DataFormats().CustomDateTimeFormat = "yyyy-mm-dd";
    EXPECT_EQ(importer.DateTimePattern(), "YYYY-MM-DD");
}

TEST(ImportPipelinePatterns, RegionalSettingsGiveOrderYearAndZeros)
{
    sys::TFormatSettings german = sys::TFormatSettings::English();
    german.ShortDateFormat = "dd.MM.yyyy";
    german.DateSeparator = ".";
    german.DecimalSeparator = ",";
    german.ThousandSeparator = ".";
    german.CurrencyString = "EUR";
    sys::FormatSettingsGuard guard(german);
    TKVIDataFormats formats;
    // These two show what reading the regional settings touches: the boolean word is kept, the
    // custom format is cleared.
    formats.BooleanTrue = "Ja";
    formats.CustomDateTimeFormat = "x";
    formats.ReadRegionalSettings();
    // All three results come from "dd.MM.yyyy": the order of its parts, the four y and the doubled
    // d and M.
    EXPECT_EQ(formats.DateOrder, TKVIDateOrder::doDMY);
    EXPECT_TRUE(formats.FourDigitYear);
    EXPECT_TRUE(formats.LeadingZerosInDate);
    EXPECT_EQ(formats.DecimalSeparator, ',');
    EXPECT_EQ(formats.CurrencyString, "EUR");
    EXPECT_EQ(formats.BooleanTrue, "Ja");
    EXPECT_EQ(formats.CustomDateTimeFormat, "");

    // Changes the settings in force, not the local german copy, and reads them into the same
    // object again, so the order found before has to be replaced each time.
    sys::FormatSettings().ShortDateFormat = "yyyyMMdd";
    formats.ReadRegionalSettings();
    EXPECT_EQ(formats.DateOrder, TKVIDateOrder::doMDY);
    sys::FormatSettings().ShortDateFormat = "yyyy.d.M";
    formats.ReadRegionalSettings();
    EXPECT_EQ(formats.DateOrder, TKVIDateOrder::doYDM);
}

} // namespace
} // namespace tavix::importer::test

namespace tavix::importer::test {
namespace {

// Differs from the plain test importer only in reporting that its source holds encoded data.
class TEncodedImporter : public TTestImporter {
protected:
    bool HasEncodedBLOBs() override { return true; }
};

TEST(ImportPipelinePatterns, EncodedBlobsAreDecoded)
{
    db::TCachedDataSet table;
    table.FieldDefs().Add("S", db::TFieldType::ftString, 20);
    table.FieldDefs().Add("B", db::TFieldType::ftBlob);
    table.CreateDataSet();
    TEncodedImporter importer;
    importer.SetDataSet(&table);
    importer.SetMappings({"S=X", "B=Y"});
    importer.SourceColumns = {"X", "Y"};
    // "QUJD" is base64 for ABC and "QUJDRA==" for ABCD. The string field is decoded out of its
    // CDATA wrapper, and the blob without one. In the second row, text that is neither wrapped nor
    // valid base64 has to arrive unchanged.
    importer.Rows = {{{"X", Variant("[CDATA[QUJD]")}, {"Y", Variant("QUJDRA==")}},
                     {{"X", Variant("plain")}, {"Y", Variant("not base64!")}}};
    importer.Execute();
    // These records are really written, so the check reads the dataset, with a colon between
    // fields and a bar between rows.
    EXPECT_EQ(RowsText(table), "ABC:ABCD|plain:not base64!");
}

} // namespace
} // namespace tavix::importer::test
