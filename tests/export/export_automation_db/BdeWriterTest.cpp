// The BDE table writer: dBase and FoxPro tables read back by python3-dbfread,
// Paradox tables by gnumeric's ssconvert (through pxlib) and our own reader,
// ASCII tables by Python's csv module; merged rows, fields taken by
// position, auto-increment fields left to the table.
#include "AutomationFixture.h"

#include "export/KVE2BDE.h"
#include "platform/access/bde/DbfFile.h"
#include "platform/access/bde/ParadoxFile.h"
#include "platform/sys/DateTime.h"

#include "support/RunProgram.h"

#include <paradox.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavix::exporter::test {

namespace {

using tavix::access::bde::TDbfFile;
using tavix::access::bde::TParadoxField;
using tavix::access::bde::TParadoxFile;

// One line per field ("NAME TYPE LENGTH DECIMALS"), then one per record
// (values joined by "|"), as python3-dbfread reads the file.
constexpr const char* kDbfOracle = R"(
import sys, dbfread
table = dbfread.DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict')
for f in table.fields:
    print(f.name, f.type, f.length, f.decimal_count)
for record in table:
    print('|'.join('' if v is None else str(v) for v in record.values()))
)";

// Splits program output at line feeds, drops empty lines and removes one trailing carriage return,
// so LF and CRLF output compare equal. A line holding only a carriage return is not empty when it
// is tested and therefore stays as an empty string.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line.back() == '\r' ? line.substr(0, line.size() - 1) : line);
    return lines;
}

// A failed run is reported here but does not stop the test; the caller's comparison then fails as
// well, on whatever output there was.
std::vector<std::string> DbfOracle(const std::string& file)
{
    auto run = tavix::test::RunPython({"-c", kDbfOracle, file});
    EXPECT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
    return Lines(run.Output);
}

// The rows ssconvert makes of a Paradox table (its first row: each field's
// name, type and length). Its Paradox import now and then refuses a file it
// reads on the next try, so it gets a few tries.
std::vector<std::string> ParadoxOracle(const std::string& file, const std::string& folder)
{
    const std::string csv = folder + "/paradox.csv";
    tavix::test::ProgramRun run;
    // The loop relies on a newly made ProgramRun not counting as succeeded, or ssconvert would
    // never be started. Only the last attempt is judged afterwards, so refusals before a success
    // leave no trace.
    for (int attempt = 0; attempt < 10 && !run.Succeeded(); ++attempt)
        run = tavix::test::RunProgram("ssconvert", {"--import-type=Gnumeric_paradox:paradox", file, csv});
    EXPECT_EQ(run.ExitStatus, 0) << run.ErrorOutput << run.Output;
    std::ifstream in(csv);
    std::stringstream text;
    // If no CSV file was written, the text stays empty and no rows are returned, which is why
    // callers assert the number of rows before they index them.
    text << in.rdbuf();
    return Lines(text.str());
}

// Supplies two orders covering text, integer, float, date and boolean fields, and a writer that
// exports all five. The values are picked for their edges: a comma and quotes inside a text, an
// accented letter, a negative number and a leap day. Tests that append to an existing table build
// their own writer with fewer columns.
class ExportAutomationDbBde : public AutomationFixture {
protected:
    void OrdersData()
    {
        data_.FieldDefs().Add("Name", TFieldType::ftString, 20);
        data_.FieldDefs().Add("Qty", TFieldType::ftInteger);
        data_.FieldDefs().Add("Price", TFieldType::ftFloat);
        data_.FieldDefs().Add("Day", TFieldType::ftDate);
        data_.FieldDefs().Add("Paid", TFieldType::ftBoolean);
        data_.Open();
        data_.AppendRecord({Variant("Tea, \"green\""), Variant(10), Variant(3.5),
                            Variant::FromDate(tavix::sys::EncodeDate(2024, 2, 29)), Variant(true)});
        data_.AppendRecord({Variant("Caf\xC3\xA9"), Variant(-2), Variant(12.25),
                            Variant::FromDate(tavix::sys::EncodeDate(1999, 12, 31)), Variant(false)});
        data_.First();
    }
    // The columns get no captions, so the table's fields take the dataset's field names.
    std::unique_ptr<TKVExportToBDE> OrdersWriter(const char* name, TTableType type)
    {
        auto writer = MakeWriter<TKVExportToBDE>(name);
        writer->SetTableType(type);
        for (const char* field : {"Name", "Qty", "Price", "Day", "Paid"})
            AddColumn(*writer, field);
        return writer;
    }
};

} // namespace

TEST_F(ExportAutomationDbBde, DBaseAndFoxProTablesReadBackByDbfread)
{
    OrdersData();
    for (TTableType type : {TTableType::ttDBase, TTableType::ttFoxPro}) {
        auto writer = OrdersWriter(type == TTableType::ttDBase ? "orders.dbf" : "fox.dbf", type);
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        const auto lines = DbfOracle(writer->FileName);
        // Both table types must give the same structure and rows. Name is 20 long because the
        // dataset field is, not 8 like the column's default width. Price has four decimals in the
        // file, yet dbfread turns it into a number and prints 3.5.
        EXPECT_EQ(lines, (std::vector<std::string>{"Name C 20 0", "Qty N 11 0", "Price N 20 4", "Day D 8 0",
                                                   "Paid L 1 0", "Tea, \"green\"|10|3.5|2024-02-29|True",
                                                   "Caf\xC3\xA9|-2|12.25|1999-12-31|False"}));
        auto file = TDbfFile::Open(writer->FileName, true);
        EXPECT_EQ(file->RecordCount(), 2u);
        // Records and fields count from 0, so this is the Name of the second record, converted
        // back to UTF-8.
        EXPECT_EQ(file->Get(1, 0), std::optional<std::string>("Caf\xC3\xA9"));
    }
    std::ifstream fox(Path("fox.dbf"), std::ios::binary);
    EXPECT_EQ(fox.get(), 0x03);
}

TEST_F(ExportAutomationDbBde, ParadoxTypeGivesTheDbExtensionAndSsconvertReadsIt)
{
    OrdersData();
    auto writer = OrdersWriter("orders", TTableType::ttParadox);
    // The writer's file name has no extension; the one reported here is what Execute must add,
    // giving orders.DB.
    std::string ext;
    writer->GetDefaultExt(ext);
    EXPECT_EQ(ext, ".DB");
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const std::string file = Path("orders.DB");
    std::string listing;
    // The folder's contents go into the failure message, so a file written under another name or
    // another case is seen at once.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path().toStdString()))
        listing += entry.path().filename().string() + " ";
    ASSERT_TRUE(std::filesystem::exists(file)) << listing;
    const auto rows = ParadoxOracle(file, dir_.path().toStdString());
    ASSERT_EQ(rows.size(), 3u);
    // The header holds each field's name, type and length.
    EXPECT_EQ(rows[0], "\"Name,A,20\",\"Qty,I,4\",\"Price,N,8\",\"Day,D,4\",\"Paid,L,1\"");
    // Compares only the first two values. The quoted name with its comma fills positions 0 to 15
    // and its separator is at 16, so the search from 17 skips both and stops at the comma after
    // 10, at position 19.
    EXPECT_EQ(rows[1].substr(0, rows[1].find(',', 17)), "\"Tea, \"\"green\"\"\",10");
    auto table = TParadoxFile::Open(file, true);
    ASSERT_EQ(table->RecordCount(), 2);
    EXPECT_EQ(table->Get(1, 0), std::optional<std::string>("Caf\xC3\xA9"));
    EXPECT_EQ(table->Get(1, 1), std::optional<std::string>("-2"));
    // The reader returns values as text, with a date as year, month and day without separators.
    EXPECT_EQ(table->Get(0, 3), std::optional<std::string>("20240229"));
}

TEST_F(ExportAutomationDbBde, DefaultExtensionsByTableType)
{
    const std::pair<TTableType, const char*> cases[] = {{TTableType::ttParadox, ".DB"},
                                                        {TTableType::ttDBase, ".DBF"},
                                                        {TTableType::ttASCII, ".TXT"},
                                                        {TTableType::ttFoxPro, ""},
                                                        {TTableType::ttDefault, ""}};
    TKVExportToBDE writer;
    for (const auto& [type, wanted] : cases) {
        writer.SetTableType(type);
        // The initial text proves that GetDefaultExt overwrites its argument even when the table
        // type has no extension.
        std::string ext = "x";
        writer.GetDefaultExt(ext);
        EXPECT_EQ(ext, wanted);
    }
    TKVExportToBDE copy;
    // The loop ended with ttDefault, so another type is set to make the copied value recognisable.
    writer.SetTableType(TTableType::ttFoxPro);
    copy.Assign(writer);
    EXPECT_EQ(copy.TableType(), TTableType::ttFoxPro);
}

// The existing table has an extra field in front, upper-case names and other lengths than the
// dataset. Columns must find their fields by name whatever the case, and the lengths 30 and 5 must
// survive. NOTE is never filled, hence the leading bar in each row.
TEST_F(ExportAutomationDbBde, MergeAppendsWithoutChangingTheStructure)
{
    OrdersData();
    tavix::access::bde::TDbfField extra{"NOTE", 'C', 10};
    tavix::access::bde::TDbfField name{"NAME", 'C', 30};
    tavix::access::bde::TDbfField qty{"QTY", 'N', 5};
    TDbfFile::Create(Path("merge.dbf"), tavix::access::bde::TDbfKind::dBase3, {extra, name, qty}, 1252);
    auto writer = MakeWriter<TKVExportToBDE>("merge.dbf");
    writer->SetTableType(TTableType::ttDBase);
    AddColumn(*writer, "Name");
    AddColumn(*writer, "Qty");
    writer->Options.Include(TKVOption::soMergeData);
    // The second run must add to the rows of the first, so the table ends with four records and
    // not two.
    for (int run = 0; run < 2; ++run) {
        data_.First();
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    }
    EXPECT_EQ(DbfOracle(Path("merge.dbf")),
              (std::vector<std::string>{"NOTE C 10 0", "NAME C 30 0", "QTY N 5 0", "|Tea, \"green\"|10",
                                        "|Caf\xC3\xA9|-2", "|Tea, \"green\"|10", "|Caf\xC3\xA9|-2"}));
}

TEST_F(ExportAutomationDbBde, AColumnNotAmongTheFieldsTakesTheFieldAtItsPosition)
{
    OrdersData();
    tavix::access::bde::TDbfField a{"A", 'C', 30};
    tavix::access::bde::TDbfField b{"B", 'N', 5};
    TDbfFile::Create(Path("position.dbf"), tavix::access::bde::TDbfKind::dBase3, {a, b}, 1252);
    auto writer = MakeWriter<TKVExportToBDE>("position.dbf");
    AddColumn(*writer, "Name");
    // Hidden columns do not count towards the position. Qty is the third column but the second
    // visible one, so it goes to B; counting Price would send it past the end of this two-field
    // table.
    AddColumn(*writer, "Price").Visible = false;
    AddColumn(*writer, "Qty");
    writer->Options.Include(TKVOption::soMergeData);
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    EXPECT_EQ(DbfOracle(Path("position.dbf")),
              (std::vector<std::string>{"A C 30 0", "B N 5 0", "Tea, \"green\"|10", "Caf\xC3\xA9|-2"}));
}

// The dataset's Qty values are 10 and -2, but the table must hold 1 and 2, the numbers it assigns
// itself. Name still has to reach the second field, so skipping Qty must not shift the columns
// after it.
TEST_F(ExportAutomationDbBde, AnAutoIncrementFieldIsNeverWritten)
{
    OrdersData();
    const std::string file = Path("auto.db");
    TParadoxFile::Create(file, {TParadoxField{"Qty", pxfAutoInc, 4}, TParadoxField{"Name", pxfAlpha, 30}}, 1252);
    auto writer = MakeWriter<TKVExportToBDE>("auto.db");
    AddColumn(*writer, "Qty");
    AddColumn(*writer, "Name");
    writer->Options.Include(TKVOption::soMergeData);
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const auto rows = ParadoxOracle(file, dir_.path().toStdString());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "\"Qty,+,4\",\"Name,A,30\"");
    EXPECT_EQ(rows[1], "1,\"Tea, \"\"green\"\"\"");
    EXPECT_EQ(rows[2].substr(0, 2), "2,");
    auto table = TParadoxFile::Open(file, true);
    EXPECT_EQ(table->Get(1, 0), std::optional<std::string>("2"));
    EXPECT_EQ(table->Get(1, 1), std::optional<std::string>("Caf\xC3\xA9"));
}

TEST_F(ExportAutomationDbBde, AsciiTablesHaveTheirLayoutFileAndQuotedValues)
{
    OrdersData();
    // With ttDefault the kind of table follows from the file name, here .txt for an ASCII table.
    // Its layout goes to orders.SCH next to it, in a section named after the table.
    auto writer = OrdersWriter("orders.txt", TTableType::ttDefault);
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    auto run = tavix::test::RunPython(
            {"-c",
             "import csv, sys, configparser\n"
             "c = configparser.ConfigParser(); c.optionxform = str; c.read(sys.argv[2], encoding='cp1252')\n"
             "s = c['orders']\n"
             "print(s['FILETYPE'], s['Field1'], s['Field3'])\n"
             "for row in csv.reader(open(sys.argv[1], encoding='cp1252', newline='')): print('|'.join(row))\n",
             Path("orders.txt"), Path("orders.SCH")});
    ASSERT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
    // The first line comes from the layout file, the others from the data. The layout gives Price
    // four decimals, so 3.5 is written as 3.5000, and booleans are written as T and F.
    EXPECT_EQ(Lines(run.Output), (std::vector<std::string>{"VARYING Name,CHAR,20,00,00 Price,FLOAT,20,04,00",
                                                           "Tea, \"green\"|10|3.5000|2024-02-29|T",
                                                           "Caf\xC3\xA9|-2|12.2500|1999-12-31|F"}));
}

// The text is a euro sign and a Chinese character. Windows code page 1252 has the first but not
// the second, and the export must end as failed instead of completing with a replacement character
// in the table.
TEST_F(ExportAutomationDbBde, ATextTheTableCannotHoldFailsTheExport)
{
    data_.FieldDefs().Add("Name", TFieldType::ftString, 20);
    data_.Open();
    data_.AppendRecord({Variant("\xE2\x82\xAC \xE4\xB8\xAD")});
    data_.First();
    auto writer = MakeWriter<TKVExportToBDE>("refused.dbf");
    writer->SetTableType(TTableType::ttDBase);
    AddColumn(*writer, "Name");
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
}

} // namespace tavix::exporter::test
