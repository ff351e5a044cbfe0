// The cell-source importers run into a cached dataset: the committed
// spreadsheet and table fixtures come out as their oracles read them (xlrd,
// wks2csv, dbfread and the struct writers' own values), with title rows,
// column letters, guessed types, automatic mapping and the value lookup.
#include "import/KVI2ADT.h"
#include "support/BuildPaths.h"
#include "import/KVI2Clarion.h"
#include "import/KVI2DB.h"
#include "import/KVI2DBF.h"
#include "import/KVI2Tarn.h"
#include "import/KVI2WAB.h"
#include "import/KVI2WKS.h"
#include "import/KVI2WQ.h"
#include "import/KVI2XLS.h"
#include "import/KVTarn.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/Exception.h"

#include <unistd.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace tavix::importer;
using tavix::sys::Variant;
namespace db = tavix::db;

namespace {

// Ends with a slash, so tests append fixture names such as "sheets/lotus.wk1" directly.
const std::string SourceDir = tavix::test::SourcePath("/tests/data/import/");

// Reads in binary mode so the bytes arrive unchanged. A file that cannot be opened gives an empty
// string and no error.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A missing or malformed oracle gives a null document whose object() is empty, so the tests see no
// fields and no rows. The checks that compare counts with the imported table are what expose that,
// which is why they come before the value loops.
QJsonDocument Json(const std::string& path)
{
    const std::string text = ReadFile(path);
    return QJsonDocument::fromJson(QByteArray(text.data(), qsizetype(text.size())));
}

// Strips spaces at both ends and leaves other white space alone. For "  ab " the first non-space
// is at 2 and the last at 3, so two characters are taken from 2, giving "ab". Text of spaces
// alone, or empty text, gives "". The tests use it where a fixed-width field may come in with its
// padding.
std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Turns a day number into the year-month-day text the oracles use, dropping the time of day.
std::string DateText(double value)
{
    int y, mo, d;
    // The nudge of 1e-9 day, under a tenth of a millisecond, keeps a value that rounding left just
    // below a whole day from decoding as the day before: 39999.9999999995 becomes
    // 40000.0000000005.
    tavix::sys::DecodeDate(value + 1e-9, y, mo, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, mo, d);
    return text;
}

// One destination field. The default type lets a plain text field be written as {"NAME"}, while
// others name their type as well.
struct FieldSpec {
    std::string Name;
    db::TFieldType Type = db::TFieldType::ftString;
};

// Builds an empty in-memory destination with the given fields, in the given order. The definitions
// have to be in place before CreateDataSet, which creates the table from them. The caller owns the
// result and must keep it alive while an importer points at it.
std::unique_ptr<db::TCachedDataSet> Table(const std::vector<FieldSpec>& fields)
{
    auto table = std::make_unique<db::TCachedDataSet>();
    // Text fields get a width of 2000, wide enough for the memo and note texts of the fixtures;
    // the other types are added with size 0.
    for (const FieldSpec& f : fields)
        table->FieldDefs().Add(f.Name, f.Type, f.Type == db::TFieldType::ftString ? 2000 : 0);
    table->SetPublishedTableName("DEST");
    table->CreateDataSet();
    return table;
}

// Runs a complete import without animation or message boxes, so that no test waits for a user. Row
// limits, title row, character set and callbacks must be set on the importer before the call. The
// ASSERT needs a void function, and when it fails it leaves this helper alone: the calling test
// carries on with its own checks.
void RunImport(TKVImportFromCell& importer, db::TDataSet& table, const std::string& file)
{
    importer.AnimatedStatus = false;
    importer.Options.Exclude(TKVIOption::soShowMessage);
    importer.SetDataSet(&table);
    importer.SourceFileName = file;
    importer.Execute();
    ASSERT_EQ(importer.Statistic().Result, TKVIResult::irExecuted);
}

// Every record as text: Null as "<null>", numbers by AsString.
std::vector<std::vector<std::string>> Texts(db::TDataSet& table)
{
    // Columns follow the destination table's field order, not the source's. The walk leaves the
    // cursor past the last record, so a test that reads a record afterwards has to move first, for
    // example with Last().
    std::vector<std::vector<std::string>> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        std::vector<std::string> row;
        for (int i = 0; i < table.FieldCount(); ++i) {
            db::TField* f = table.Fields()[i];
            // The marker keeps a Null apart from an empty text, which would otherwise both compare
            // as "".
            row.push_back(f->IsNull() ? "<null>" : f->AsString());
        }
        rows.push_back(row);
    }
    return rows;
}

// The importers' protected steps, for the lookup and mapping cases.
template <class Base>
class Probe : public Base {
public:
    using Base::AutoMap;
    using Base::CloseSource;
    using Base::CreateColumns;
    using Base::First;
    using Base::GetSourceValue;
    using Base::HasRecord;
    using Base::Next;
    using Base::OpenSource;
    using Base::ReadRecord;
    using Base::RecordCount;
};

// Low byte first, as dBase headers store numbers: 97 gives the bytes 0x61 0x00. The braces build
// the string from two characters, so a zero byte is kept and does not end the text.
std::string Le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
// The low half goes first, then the high half: 3 records give 03 00 00 00.
std::string Le32(uint32_t v) { return Le16(uint16_t(v)) + Le16(uint16_t(v >> 16)); }

// A dBase III table of character fields; records are texts cut or padded to
// the fields' lengths.
std::string DBaseTable(const std::vector<std::pair<std::string, int>>& fields,
                       const std::vector<std::vector<std::string>>& records)
{
    // Starts at 1 for the deletion mark in front of each record. Widths 6, 8 and 4 therefore give
    // a record size of 19.
    int recordSize = 1;
    for (const auto& f : fields)
        recordSize += f.second;
    std::string out;
    // Version byte of a dBase III table without a memo file.
    out += char(0x03);
    // The date of the last update in three bytes: the year counted from 1900, then month and day.
    out += std::string{char(124), 1, 1};
    out += Le32(uint32_t(records.size()));
    // Header length, which is also where the first record starts: 32 fixed bytes, 32 for each
    // field descriptor and 1 for the terminator. Three fields give 32 + 96 + 1 = 129.
    out += Le16(uint16_t(32 + 32 * fields.size() + 1));
    out += Le16(uint16_t(recordSize));
    // Fills the fixed part of the header up to its 32 bytes: 1 + 3 + 4 + 2 + 2 are written before
    // it, and 20 remain.
    out += std::string(20, '\0');
    for (const auto& [name, length] : fields) {
        // A field descriptor is 32 bytes: the zero-padded name at the start, the type letter at
        // offset 11 and the width at offset 16. Names must stay within ten characters so that a
        // zero still ends them before the type, and widths must fit in one byte.
        std::string d(32, '\0');
        d.replace(0, name.size(), name);
        d[11] = 'C';
        d[16] = char(length);
        out += d;
    }
    // Ends the list of field descriptors; it is the extra byte counted in the header length.
    out += char(0x0D);
    for (const auto& record : records) {
        // A space marks the record as not deleted; it is the byte recordSize started with.
        out += ' ';
        for (size_t i = 0; i < fields.size(); ++i) {
            // Each record must supply a text for every field, as the index is not checked. Padding
            // turns "Ann" in a field of 8 into "Ann" and five spaces, and an empty text into a
            // field of blanks, which the tests expect to be imported as Null.
            std::string text = record[i];
            text.resize(size_t(fields[i].second), ' ');
            out += text;
        }
    }
    // The end-of-file mark that follows the last record.
    out += char(0x1A);
    return out;
}

// A scratch file named after this process and the running test.
class ScratchFile {
public:
    // Must be built inside a running test, since the name is taken from current_test_info(). The
    // process id keeps test processes that run side by side apart. Two scratch files with the same
    // extension in one test would share a path, so a test needs a different extension for a second
    // one.
    ScratchFile(const std::string& extension, const std::string& bytes)
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        path_ = testing::TempDir() + std::to_string(getpid()) + "_" + info->test_suite_name() + "_" + info->name() +
                extension;
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before an importer opens the path.
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
    }
    // Removes the file even when an ASSERT leaves the test early. The tests declare the scratch
    // file before their importers, so the importers are destroyed first and the file goes last.
    ~ScratchFile() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// -- Spreadsheets ---------------------------------------------------------

// xlrd's cells of one sheet by (row, column).
std::map<std::pair<int, int>, QJsonArray> XlrdCells(int sheet)
{
    // Builds a sparse map: a cell the oracle does not list has no entry, so callers test with
    // count() or let at() throw. Rows and columns count from 0, which puts sheet row 2 at key row
    // 1. The whole cell array is kept, and the tests read the value from its element 3.
    const QJsonObject oracle = Json(SourceDir + "excel/workbook.xls.xlrd.json").object();
    std::map<std::pair<int, int>, QJsonArray> cells;
    for (const QJsonValue& cell : oracle["sheets"].toArray()[sheet].toObject()["cells"].toArray()) {
        const QJsonArray c = cell.toArray();
        cells[{c[0].toInt(), c[1].toInt()}] = c;
    }
    return cells;
}

// The destination lists Flag first while the sheet has it fourth, so the values can land correctly
// only if the automatic mapping goes by title and not by position. RowFieldNames keeps its
// default, which takes the titles from the first row.
TEST(ImportTablesCellExcel, TitleRowNamesColumnsAndRowsAgreeWithXlrd)
{
    auto table = Table({{"Flag", db::TFieldType::ftBoolean},
                        {"Name"},
                        {"Amount", db::TFieldType::ftFloat},
                        {"When", db::TFieldType::ftDateTime}});
    TKVImportFromXLS importer;
    // Starts the data below the title row. The title row is not skipped by itself: without this
    // line the titles would come in as the first record.
    importer.RowFirst = 2;
    std::vector<TKVIColumn> columns;
    // Copies the columns while the importer presents them, so the checks after the run do not
    // depend on what the importer still holds then.
    importer.OnCreateStructure = [&](TKVImportBaseComponent&, TKVIColumns& built) {
        for (int i = 0; i < built.Count(); ++i)
            columns.push_back(built.Items(i));
    };
    RunImport(importer, *table, SourceDir + "excel/workbook.xls");

    // Titles name the columns; the first data row's values give the types;
    // the columns without a title keep an empty name.
    ASSERT_EQ(columns.size(), 6u);
    const std::vector<std::string> names = {"Name", "Amount", "When", "Flag", "", ""};
    for (size_t i = 0; i < columns.size(); ++i)
        EXPECT_EQ(columns[i].FieldName, names[i]) << i;
    EXPECT_EQ(columns[0].DataType, TKVIDataType::itString);
    EXPECT_EQ(columns[1].DataType, TKVIDataType::itFloat); // 1.0, stored as a floating-point number
    EXPECT_EQ(columns[2].DataType, TKVIDataType::itDateTime);
    EXPECT_EQ(columns[3].DataType, TKVIDataType::itBoolean);

    // Sheet rows 2 to 8: the empty seventh row and the eighth (a value in an
    // unmapped column only) come in as records without values.
    const auto cells = XlrdCells(0);
    table->First();
    int records = 0;
    // Steps the oracle row and the table record together. Row 1 in the oracle's count from 0 is
    // sheet row 2, where RowFirst begins.
    for (int row = 1; !table->Eof(); ++row, table->Next(), ++records) {
        // A cell missing from the oracle becomes a null JSON value. Its toString() is empty, so it
        // matches the empty string that stands for a Null name in the comparison below.
        auto at = [&](int col) { return cells.count({row, col}) ? cells.at({row, col})[3] : QJsonValue(); };
        EXPECT_EQ(table->FieldByName("Name")->IsNull() ? QString() : QString::fromStdString(
                                                                          table->FieldByName("Name")->AsString()),
                  at(0).toString())
            << row;
        // A number in the Amount column marks a row with data, and then all of its typed fields
        // are compared. In the other rows Amount has to be Null, not 0.
        if (at(1).isDouble()) {
            EXPECT_DOUBLE_EQ(table->FieldByName("Amount")->AsFloat(), at(1).toDouble()) << row;
            // Dates are compared as day numbers. The tolerance of 1e-6 day is about 0.09 seconds,
            // enough to absorb rounding in the time part.
            EXPECT_NEAR(table->FieldByName("When")->AsFloat(), at(2).toDouble(), 1e-6) << row;
            EXPECT_EQ(table->FieldByName("Flag")->AsBoolean(), at(3).toBool()) << row;
        } else {
            EXPECT_TRUE(table->FieldByName("Amount")->IsNull()) << row;
        }
    }
    // Sheet rows 2 to 8 make 8 - 2 + 1 = 7 records, so the rows without values are counted too.
    EXPECT_EQ(records, 7);
}

// Two independent cases: a complete import from a sheet chosen by index, then a sheet chosen by
// caption with the import steps called by hand, so the state between them can be examined.
TEST(ImportTablesCellExcel, SheetByIndexOrByNameAndTitleRowSearch)
{
    // The third sheet by index: no title row, so columns are letters.
    {
        auto table = Table({{"A"}, {"B", db::TFieldType::ftFloat}});
        TKVImportFromXLS importer;
        importer.SetSheetIndex(2);
        // Zero means that no row holds titles. RowFirst keeps its default, so record 0 of the
        // table corresponds to row 0 of the oracle.
        importer.RowFieldNames = 0;
        RunImport(importer, *table, SourceDir + "excel/workbook.xls");
        const auto cells = XlrdCells(2);
        const auto rows = Texts(*table);
        ASSERT_FALSE(rows.empty());
        for (size_t r = 0; r < rows.size(); ++r)
            EXPECT_EQ(rows[r][0], cells.at({int(r), 0})[3].toString().toStdString()) << r;
        // Texts() left the cursor at the end, so the last record has to be selected before B is
        // read. Its oracle row is the number of records less one.
        table->Last();
        EXPECT_DOUBLE_EQ(table->FieldByName("B")->AsFloat(), cells.at({int(rows.size()) - 1, 1})[3].toDouble());
    }
    // The second sheet by its caption; a title row below the first is
    // searched for each column's name.
    {
        auto table = Table({{"only on the second sheet"}});
        Probe<TKVImportFromXLS> importer;
        importer.SetSheetName("Second");
        // Setting a caption drops the index: it stays at -1 until the workbook is open and the
        // caption can be looked up, after which it is 1.
        EXPECT_EQ(importer.SheetIndex(), -1);
        importer.SourceFileName = SourceDir + "excel/workbook.xls";
        importer.RowFieldNames = 1;
        importer.SetDataSet(table.get());
        // The source must be open before CreateColumns can read titles, and AutoMap comes after
        // both because it matches fields with what they found.
        importer.OpenSource();
        importer.CreateColumns();
        EXPECT_EQ(importer.SheetIndex(), 1);
        ASSERT_GE(importer.Columns().Count(), 1);
        EXPECT_EQ(importer.Columns().Items(0).FieldName, "only on the second sheet");
        importer.AutoMap();
        // A mapping reads "field=column", and for sheets the column is given by its letter.
        EXPECT_EQ(importer.Mappings(), (std::vector<std::string>{"only on the second sheet=A"}));
        // Row 3 titles a field of the table: titled fields map to their
        // columns, a field without a title maps to none.
        auto titled = Table({{"42"}, {"absent"}});
        // The open source is kept while the destination and title row change. The expected list
        // holds the new mapping alone, so AutoMap has to replace the earlier entries and not add
        // to them.
        importer.SetDataSet(titled.get());
        importer.RowFieldNames = 3;
        importer.AutoMap();
        EXPECT_EQ(importer.Mappings(), (std::vector<std::string>{"42=B"}));
        // Choosing by index clears the caption, the counterpart of SetSheetName clearing the
        // index, so the two choices cannot contradict each other.
        importer.SetSheetIndex(0);
        EXPECT_EQ(importer.SheetName(), "");
    }
}

// wks2csv's rows of lotus.wk1 (its "nan" is the reader's 0 for a result that
// is no number).
std::vector<std::vector<std::string>> Wks2csvRows()
{
    // Reads the oracle into the same form Texts() gives, so whole tables can be compared at once.
    // This works for a plain file: every field stands in quotes, and none may contain a comma,
    // because lines are split at commas without regard to quotes.
    std::istringstream oracle(ReadFile(SourceDir + "sheets/lotus.wk1.wks2csv.csv"));
    std::string line;
    // Reads the heading line and drops it; the rows start on the next one.
    std::getline(oracle, line);
    std::vector<std::vector<std::string>> rows;
    // Stops at the first blank line as well as at the end of the file.
    while (std::getline(oracle, line) && !line.empty()) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        // Drops the first and last character, which are the quotes: "-42" in quotes gives -42, and
        // an empty pair of quotes gives "".
        while (std::getline(split, field, ','))
            fields.push_back(field.substr(1, field.size() - 2));
        for (std::string& f : fields)
            f = f.empty() ? "<null>" : f == "nan" ? "0" : f;
        rows.push_back(fields);
    }
    return rows;
}

// All destination fields are text, so numbers and labels alike are compared by the text they come
// in as.
TEST(ImportTablesCellLotus, LettersNameTheColumnsAndRowsAgreeWithWks2csv)
{
    auto table = Table({{"A"}, {"B"}, {"C"}, {"D"}});
    Probe<TKVImportFromWKS> importer;
    importer.RowFieldNames = 0;
    // The labels are read as DOS text in code page 850. Both settings have to be made before the
    // run, since the labels are converted while the sheet is imported.
    importer.CharacterSet = TKVICharacterSet::csiASCII_MSDOS;
    importer.OemCodePage = 850;
    std::vector<TKVIColumn> columns;
    importer.OnCreateStructure = [&](TKVImportBaseComponent&, TKVIColumns& built) {
        for (int i = 0; i < built.Count(); ++i)
            columns.push_back(built.Items(i));
    };
    RunImport(importer, *table, SourceDir + "sheets/lotus.wk1");
    ASSERT_EQ(columns.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // The names run from "A" to "D", one letter for each position.
        EXPECT_EQ(columns[i].FieldName, std::string(1, char('A' + i)));
        EXPECT_EQ(columns[i].DataType, TKVIDataType::itString); // only the Excel importer guesses types
        // Sheet widths are divided by 230 to get a size in characters. This is integer division,
        // so a width of 12 gives 0, and the columns without a stored width also have 0.
        EXPECT_EQ(columns[i].Size, i < 2 ? 12 / 230 : 0);
    }
    EXPECT_EQ(Texts(*table), Wks2csvRows());
}

// Covers the row window first, then titles taken from a sheet whose first row holds numbers.
TEST(ImportTablesCellLotus, RowWindowAndTitleRow)
{
    // RowLast = 4 with RowFirst = 2 imports sheet rows 2 to 4.
    auto table = Table({{"A"}, {"D"}});
    TKVImportFromWKS importer;
    importer.RowFieldNames = 0;
    importer.RowFirst = 2;
    importer.RowLast = 4;
    RunImport(importer, *table, SourceDir + "sheets/lotus.wk1");
    const auto oracle = Wks2csvRows();
    const auto rows = Texts(*table);
    // Both limits are included: 4 - 2 + 1 = 3 records. Record 0 is sheet row 2, which is row 1 of
    // the oracle's list, hence the r + 1 in the loop below.
    ASSERT_EQ(rows.size(), 3u);
    for (size_t r = 0; r < 3; ++r)
        EXPECT_EQ(rows[r][0], oracle[r + 1][0]);

    // The first row as titles: "-42" and "3.25" name the columns; a value
    // that starts with a digit is mapped in brackets, so it reads as a name.
    auto titled = Table({{"-42"}, {"3.25"}});
    // RowFieldNames is left at its default here, so the first row supplies the names. The steps
    // are called one by one because the columns and mappings are what is checked, not the imported
    // records.
    Probe<TKVImportFromWKS> probe;
    probe.SourceFileName = SourceDir + "sheets/lotus.wk1";
    probe.SetDataSet(titled.get());
    probe.OpenSource();
    probe.CreateColumns();
    ASSERT_EQ(probe.Columns().Count(), 4);
    EXPECT_EQ(probe.Columns().Items(0).FieldName, "-42");
    // A column whose title cell is empty is still counted and keeps its position, with an empty
    // name.
    EXPECT_EQ(probe.Columns().Items(2).FieldName, "");
    probe.AutoMap();
    // The fields take the columns their titles name.
    EXPECT_EQ(probe.Mappings(), (std::vector<std::string>{"-42=A", "3.25=B"}));
}

// This fixture has no oracle file; the expected cells are written out here. They are texts because
// the destination fields are text, even where the sheet holds numbers.
TEST(ImportTablesCellQuattro, RowsOfTheFixture)
{
    auto table = Table({{"A"}, {"B"}, {"C"}});
    TKVImportFromQuattro importer;
    importer.RowFieldNames = 0;
    RunImport(importer, *table, SourceDir + "sheets/quattro.wq1");
    const auto rows = Texts(*table);
    // Guards the indexes below; a shorter result would otherwise be read past its end.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "12");
    EXPECT_EQ(rows[0][1], "2.5");
    EXPECT_EQ(rows[1][0], "Label");
    EXPECT_EQ(rows[1][1], "4");
    EXPECT_EQ(rows[1][2], "<null>");
}

// A reader whose one sheet holds a title row and one row of every value type.
class TypedSheet : public TSpreadSheetFile {
public:
    // Ignores the file name and fills sheet 0 from memory, so a test can use all value types
    // without a fixture that contains them.
    void LoadFromFile(const std::string&) override
    {
        Prepare();
        // The order matters: the list of guessed types in the test below is matched to it by
        // position, so a value added here needs its type added there.
        const std::vector<Variant> values = {
            Variant::FromSmallint(-3), Variant::FromInteger(70000),     Variant::FromSingle(1.5f),
            Variant(2.25),             Variant(tavix::sys::Currency()), Variant::FromDate(40000.5),
            Variant(true),             Variant("text"),                 Variant::FromInt64(1)};
        TSpreadSheet& sheet = Sheets.Items(0);
        // Titles are centred and values left-aligned on purpose. The test expects centred columns,
        // which shows that the alignment comes from the title row and not from the data.
        for (int c = 0; c < int(values.size()); ++c) {
            sheet.Cells.Store(0, c, Variant("T" + std::to_string(c)), TAlignment::taCenter, 0);
            sheet.Cells.Store(1, c, values[size_t(c)], TAlignment::taLeftJustify, 0);
        }
        // Widths for the first two columns only: 2300 / 230 = 10 and 460 / 230 = 2 characters. The
        // remaining columns show what happens when a sheet stores no width.
        sheet.ColumnWidths = {2300, 460};
    }
};

// Replaces the importer's own reader with TypedSheet while the column building stays that of Base.
// The source name given in the tests therefore need not exist as a file.
template <class Base>
class TypedImporter : public Probe<Base> {
protected:
    std::unique_ptr<TSpreadSheetFile> CreateReader() override { return std::make_unique<TypedSheet>(); }
};

// Feeds the same sheet to two importers, so a difference in the column types comes from the
// importer and not from the data.
TEST(ImportTablesCellSheets, TypesAreGuessedFromTheFirstDataRowByTheExcelImporterOnly)
{
    TypedImporter<TKVImportFromXLS> excel;
    excel.SourceFileName = "typed";
    excel.OpenSource();
    excel.CreateColumns();
    using D = TKVIDataType;
    // Follows the order of the values in TypedSheet. Both integer sizes give itInteger, single,
    // double and currency give itFloat, and a date gives itDateTime. A 64-bit integer is not among
    // the guessed types and falls back to itString, like text.
    const std::vector<D> guessed = {D::itInteger, D::itInteger,  D::itFloat,  D::itFloat, D::itFloat,
                                    D::itDateTime, D::itBoolean, D::itString, D::itString};
    ASSERT_EQ(excel.Columns().Count(), int(guessed.size()));
    for (int c = 0; c < excel.Columns().Count(); ++c) {
        EXPECT_EQ(excel.Columns().Items(c).DataType, guessed[size_t(c)]) << c;
        EXPECT_EQ(excel.Columns().Items(c).FieldName, "T" + std::to_string(c));
        EXPECT_EQ(excel.Columns().Items(c).Alignment, TAlignment::taCenter);
    }
    EXPECT_EQ(excel.Columns().Items(0).Size, 10);
    EXPECT_EQ(excel.Columns().Items(1).Size, 2);
    // No width is stored for the third column, so its size is 0.
    EXPECT_EQ(excel.Columns().Items(2).Size, 0);

    TypedImporter<TKVImportFromQuattro> quattro;
    quattro.SourceFileName = "typed";
    quattro.OpenSource();
    quattro.CreateColumns();
    for (int c = 0; c < quattro.Columns().Count(); ++c)
        EXPECT_EQ(quattro.Columns().Items(c).DataType, D::itString) << c;
}

// -- Database tables ------------------------------------------------------

TEST(ImportTablesCellDbf, RowsAgreeWithDbfread)
{
    // The order differs from the file's, where COUNT comes last, so the fields have to be matched
    // by name.
    auto table = Table({{"COUNT", db::TFieldType::ftInteger},
                        {"NAME"},
                        {"AMOUNT", db::TFieldType::ftFloat},
                        {"BORN", db::TFieldType::ftDate},
                        {"OK", db::TFieldType::ftBoolean},
                        {"NOTES"}});
    TKVImportFromDBF importer;
    std::vector<TKVIColumn> columns;
    importer.OnCreateStructure = [&](TKVImportBaseComponent&, TKVIColumns& built) {
        for (int i = 0; i < built.Count(); ++i)
            columns.push_back(built.Items(i));
    };
    RunImport(importer, *table, SourceDir + "tables/people3.dbf");

    const QJsonObject oracle = Json(SourceDir + "tables/people3.dbf.dbfread.json").object();
    const QJsonArray fields = oracle["fields"].toArray();
    ASSERT_EQ(columns.size(), size_t(fields.size()));
    // Listed in the file's order: NAME, AMOUNT, BORN, OK, NOTES, COUNT. COUNT is itFloat although
    // it holds whole numbers; the value becomes an integer when it is stored in the destination's
    // integer field.
    const std::vector<TKVIDataType> types = {TKVIDataType::itString, TKVIDataType::itFloat, TKVIDataType::itDate,
                                             TKVIDataType::itBoolean, TKVIDataType::itMEMO, TKVIDataType::itFloat};
    for (size_t i = 0; i < columns.size(); ++i) {
        // In each oracle field, element 0 is the name, 2 the length and 3 the number of decimals.
        const QJsonArray f = fields[int(i)].toArray();
        EXPECT_EQ(columns[i].FieldName, f[0].toString().toStdString());
        EXPECT_EQ(columns[i].Size, f[2].toInt());
        EXPECT_EQ(columns[i].Precision, f[3].toInt());
        EXPECT_EQ(columns[i].DataType, types[i]) << i;
    }

    const QJsonArray rows = oracle["rows"].toArray();
    // Checked with ASSERT because the loop below steps table and oracle together and would
    // otherwise run past the shorter one.
    ASSERT_EQ(table->RecordCount(), rows.size());
    table->First();
    for (const QJsonValue& value : rows) {
        const QJsonArray r = value.toArray();
        // Character fields have a fixed width, so padding is removed before the comparison.
        EXPECT_EQ(Trim(table->FieldByName("NAME")->AsString()), r[0].toString().toStdString());
        EXPECT_DOUBLE_EQ(table->FieldByName("AMOUNT")->AsFloat(), r[1].toDouble());
        EXPECT_EQ(DateText(table->FieldByName("BORN")->AsDateTime()), r[2].toString().toStdString());
        EXPECT_EQ(table->FieldByName("OK")->AsBoolean(), r[3].toBool());
        // A Null note counts as equal to the oracle's empty text.
        EXPECT_EQ(table->FieldByName("NOTES")->IsNull() ? "" : table->FieldByName("NOTES")->AsString(),
                  r[4].toString().toStdString());
        EXPECT_EQ(table->FieldByName("COUNT")->AsInteger(), r[5].toInt());
        table->Next();
    }
}

// Looks at the mapping by itself first, then runs a real import with the same file, which shows
// that a bracketed name still finds its column.
TEST(ImportTablesCellDbf, DigitLeadingNamesAreMappedInBrackets)
{
    ScratchFile file(".dbf", DBaseTable({{"1ST", 6}, {"NAME", 8}, {"LAST", 4}},
                                        {{"12", "Ann", "x"}, {"7", "", "y"}, {"", "Bob", "z"}}));
    Probe<TKVImportFromDBF> probe;
    probe.SourceFileName = file.Path();
    probe.OpenSource();
    probe.CreateColumns();
    // No destination has been set, so every source column is mapped to its own name, LAST
    // included.
    probe.AutoMap();
    EXPECT_EQ(probe.Mappings(), (std::vector<std::string>{"1ST=[1ST]", "NAME=NAME", "LAST=LAST"}));
    probe.CloseSource();

    // LAST has no destination field and is left out. The texts "12" and "7" are converted to
    // integers, while a blank number comes in as Null and not as 0.
    auto table = Table({{"1ST", db::TFieldType::ftInteger}, {"NAME"}});
    TKVImportFromDBF importer;
    RunImport(importer, *table, file.Path());
    EXPECT_EQ(Texts(*table), (std::vector<std::vector<std::string>>{
                                 {"12", "Ann"}, {"7", "<null>"}, {"<null>", "Bob"}}));
}

// Walks two records by hand, in the order First, HasRecord, ReadRecord, Next. GetSourceValue
// answers from the record last read, so ReadRecord has to follow each move.
TEST(ImportTablesCellDbf, ValueLookupByFieldName)
{
    ScratchFile file(".dbf", DBaseTable({{"NAME", 8}, {"CITY", 6}}, {{"Ann", ""}, {"", "Rome"}}));
    auto table = Table({{"X"}});
    Probe<TKVImportFromDBF> probe;
    probe.SetDataSet(table.get());
    probe.SourceFileName = file.Path();
    probe.OpenSource();
    EXPECT_EQ(probe.RecordCount(), 2);
    probe.First();
    ASSERT_TRUE(probe.HasRecord());
    probe.ReadRecord();
    // The lookup ignores case: "name" finds the field NAME.
    EXPECT_EQ(probe.GetSourceValue(Variant("name")).AsString(), "Ann");
    // Upper-cased, the first ten characters are compared.
    EXPECT_EQ(probe.GetSourceValue(Variant("NAMExxxxxxTAIL")).AsString(), "NAMExxxxxxTAIL");
    EXPECT_TRUE(probe.GetSourceValue(Variant("CITY")).IsNull()); // no value in this row: Null, not the name
    EXPECT_EQ(probe.GetSourceValue(Variant("B")).AsString(), "B"); // not a field: the name itself
    probe.Next();
    ASSERT_TRUE(probe.HasRecord());
    probe.ReadRecord();
    // The first record had "Ann" here. Null shows that nothing is left over from the previous
    // record when a field is blank.
    EXPECT_TRUE(probe.GetSourceValue(Variant("NAME")).IsNull());
    EXPECT_EQ(probe.GetSourceValue(Variant("City")).AsString(), "Rome");
    probe.Next();
    EXPECT_FALSE(probe.HasRecord());
    probe.CloseSource();
    // Closing releases the reader. From then on no name can be a field, so a lookup returns the
    // text it was given.
    EXPECT_EQ(probe.Reader(), nullptr);
    EXPECT_EQ(probe.GetSourceValue(Variant("NAME")).AsString(), "NAME");
}

// The sheet counterpart of the lookup by field name: here a value is addressed by column letters,
// in either case.
TEST(ImportTablesCellSheets, ValueLookupByLetters)
{
    auto table = Table({{"X"}});
    Probe<TKVImportFromWKS> probe;
    probe.SetDataSet(table.get());
    probe.SourceFileName = SourceDir + "sheets/lotus.wk1";
    probe.OpenSource();
    // RowFirst is at its default, so the walk starts on sheet row 1, although that same row
    // supplies the titles by default.
    probe.First();
    ASSERT_TRUE(probe.HasRecord());
    probe.ReadRecord();
    EXPECT_EQ(probe.GetSourceValue(Variant("a")).AsInteger(), -42);
    // C is one of the sheet's four columns but has no value in this row, so the result is Null and
    // not the letter.
    EXPECT_TRUE(probe.GetSourceValue(Variant("C")).IsNull());
    EXPECT_EQ(probe.GetSourceValue(Variant("E")).AsString(), "E");     // beyond the sheet's columns
    EXPECT_EQ(probe.GetSourceValue(Variant("A1")).AsString(), "A1");   // not letters
    // Made of letters only, yet it is no column of this sheet, so the text itself comes back.
    EXPECT_EQ(probe.GetSourceValue(Variant("Price")).AsString(), "Price");
}

// The destination takes six of the file's fields, while the column checks cover every field of the
// file.
TEST(ImportTablesCellParadox, RowsAgreeWithPxlib)
{
    auto table = Table({{"NAME"},
                        {"SHORTV", db::TFieldType::ftInteger},
                        {"NUM", db::TFieldType::ftFloat},
                        {"BORN", db::TFieldType::ftDate},
                        {"NOTES"},
                        {"ID", db::TFieldType::ftInteger}});
    TKVImportFromParadox importer;
    std::vector<TKVIColumn> columns;
    importer.OnCreateStructure = [&](TKVImportBaseComponent&, TKVIColumns& built) {
        for (int i = 0; i < built.Count(); ++i)
            columns.push_back(built.Items(i));
    };
    RunImport(importer, *table, SourceDir + "tables/people.db");
    const QJsonObject oracle = Json(SourceDir + "tables/people.db.pxlib.json").object();
    const QJsonArray fields = oracle["fields"].toArray();
    ASSERT_EQ(columns.size(), size_t(fields.size()));
    // Keyed by the type number the oracle gives for each field. A number missing here makes at()
    // throw and fails the test, so a fixture with a new field type needs an entry.
    const std::map<int, TKVIDataType> types = {
        {1, TKVIDataType::itString},  {2, TKVIDataType::itDate},      {3, TKVIDataType::itInteger},
        {4, TKVIDataType::itInteger}, {5, TKVIDataType::itFloat},     {6, TKVIDataType::itFloat},
        {9, TKVIDataType::itBoolean}, {12, TKVIDataType::itMEMO},     {13, TKVIDataType::itBLOB},
        {20, TKVIDataType::itTime},   {21, TKVIDataType::itDateTime}, {22, TKVIDataType::itInteger}};
    for (size_t i = 0; i < columns.size(); ++i) {
        const QJsonArray f = fields[int(i)].toArray();
        EXPECT_EQ(columns[i].FieldName, f[0].toString().toStdString());
        EXPECT_EQ(columns[i].Size, f[2].toInt());
        EXPECT_EQ(columns[i].DataType, types.at(f[1].toInt())) << i;
    }
    const QJsonArray rows = oracle["rows"].toArray();
    ASSERT_EQ(table->RecordCount(), rows.size());
    table->First();
    for (const QJsonValue& value : rows) {
        // Oracle rows list values in the file's field order: 0 is NAME, 1 SHORTV, 3 NUM, 5 BORN, 9
        // NOTES and 11 ID. The positions between belong to fields the destination does not have.
        const QJsonArray r = value.toArray();
        const std::string name = table->FieldByName("NAME")->IsNull() ? "" : table->FieldByName("NAME")->AsString();
        EXPECT_EQ(name, r[0].toString().toStdString()); // blanks kept, as pxlib reads them
        // A null SHORTV marks the record left without values, where BORN has to be Null too. NOTES
        // and ID are compared in every record.
        if (r[1].isNull()) {
            EXPECT_TRUE(table->FieldByName("SHORTV")->IsNull());
            EXPECT_TRUE(table->FieldByName("BORN")->IsNull());
        } else {
            EXPECT_EQ(table->FieldByName("SHORTV")->AsInteger(), r[1].toInt());
            EXPECT_DOUBLE_EQ(table->FieldByName("NUM")->AsFloat(), r[3].toDouble());
            EXPECT_EQ(DateText(table->FieldByName("BORN")->AsDateTime()), r[5].toString().toStdString());
        }
        EXPECT_EQ(table->FieldByName("NOTES")->IsNull() ? "" : table->FieldByName("NOTES")->AsString(),
                  r[9].toString().toStdString());
        EXPECT_EQ(table->FieldByName("ID")->AsInteger(), r[11].toInt());
        table->Next();
    }
}

TEST(ImportTablesCellAdvantage, RowsAgreeWithTheWriter)
{
    auto table = Table({{"NAME"},
                        {"COUNT", db::TFieldType::ftInteger},
                        {"SMALL", db::TFieldType::ftInteger},
                        {"AMOUNT", db::TFieldType::ftFloat},
                        {"FLAG", db::TFieldType::ftBoolean},
                        {"NOTES"}});
    TKVImportFromAdvantage importer;
    std::vector<TKVIColumn> columns;
    importer.OnCreateStructure = [&](TKVImportBaseComponent&, TKVIColumns& built) {
        for (int i = 0; i < built.Count(); ++i)
            columns.push_back(built.Items(i));
    };
    RunImport(importer, *table, SourceDir + "tables/people.adt");
    const QJsonObject oracle = Json(SourceDir + "tables/people.adt.expected.json").object();
    const QJsonArray fields = oracle["fields"].toArray();
    ASSERT_EQ(columns.size(), size_t(fields.size()));
    // As with Paradox, keyed by the file's own type numbers; an unlisted number throws and fails
    // the test. Several numbers share one column type, for example 11, 12 and 15 are all
    // itInteger.
    const std::map<int, TKVIDataType> types = {
        {1, TKVIDataType::itBoolean}, {2, TKVIDataType::itFloat},    {3, TKVIDataType::itDate},
        {4, TKVIDataType::itString},  {5, TKVIDataType::itMEMO},     {9, TKVIDataType::itDate},
        {10, TKVIDataType::itFloat},  {11, TKVIDataType::itInteger}, {12, TKVIDataType::itInteger},
        {13, TKVIDataType::itTime},   {14, TKVIDataType::itDateTime}, {15, TKVIDataType::itInteger},
        {17, TKVIDataType::itFloat}};
    for (size_t i = 0; i < columns.size(); ++i) {
        const QJsonArray f = fields[int(i)].toArray();
        EXPECT_EQ(columns[i].FieldName, f[0].toString().toStdString());
        EXPECT_EQ(columns[i].Size, f[2].toInt());
        EXPECT_EQ(columns[i].DataType, types.at(f[1].toInt())) << i;
    }
    const QJsonArray rows = oracle["rows"].toArray();
    ASSERT_EQ(table->RecordCount(), rows.size());
    table->First();
    for (const QJsonValue& row : rows) {
        // An oracle row lists just the fields that have a value, each as an array with the field's
        // position in element 0 and the value in element 2. Indexing this map with a missing
        // position adds a null value, which reads as false or 0.
        std::map<int, QJsonValue> values;
        for (const QJsonValue& v : row.toArray())
            values[v.toArray()[0].toInt()] = v.toArray()[2];
        // Tests with count() first, so a missing field gives "" without adding an entry to the
        // map.
        auto text = [&](int i) { return values.count(i) ? values[i].toString().toStdString() : std::string(); };
        EXPECT_EQ(table->FieldByName("FLAG")->AsBoolean(), values[0].toBool());
        EXPECT_EQ(table->FieldByName("NAME")->IsNull() ? "" : table->FieldByName("NAME")->AsString(), text(3));
        EXPECT_EQ(table->FieldByName("NOTES")->IsNull() ? "" : table->FieldByName("NOTES")->AsString(), text(4));
        EXPECT_EQ(table->FieldByName("COUNT")->AsInteger(), values[7].toInt());
        // Position 1 is AMOUNT and 8 is SMALL. The two are filled or empty together in the
        // fixture, so AMOUNT decides for both, and when it is missing both fields must be Null.
        if (values.count(1)) {
            EXPECT_DOUBLE_EQ(table->FieldByName("AMOUNT")->AsFloat(), values[1].toDouble());
            EXPECT_EQ(table->FieldByName("SMALL")->AsInteger(), values[8].toInt());
        } else {
            EXPECT_TRUE(table->FieldByName("AMOUNT")->IsNull());
            EXPECT_TRUE(table->FieldByName("SMALL")->IsNull());
        }
        table->Next();
    }
}

// Field names come from the oracle and are used unchanged for the destination, so the automatic
// mapping and FieldByName have to work with names outside ASCII.
TEST(ImportTablesCellTarn, RussianTableByItsFieldNames)
{
    const QJsonObject oracle = Json(SourceDir + "tables/russian.expected.json").object();
    std::vector<FieldSpec> fields;
    // ID becomes an integer field and the others become text. The branch on isDouble() in the row
    // loop depends on this choice.
    for (const QJsonValue& name : oracle["fields"].toArray())
        fields.push_back({name.toString().toStdString(),
                          name.toString() == "ID" ? db::TFieldType::ftInteger : db::TFieldType::ftString});
    auto table = Table(fields);
    TKVImportFromTarn importer;
    std::vector<TKVIColumn> columns;
    importer.OnCreateStructure = [&](TKVImportBaseComponent&, TKVIColumns& built) {
        for (int i = 0; i < built.Count(); ++i)
            columns.push_back(built.Items(i));
    };
    RunImport(importer, *table, SourceDir + "tables/russian.dat");
    ASSERT_EQ(columns.size(), fields.size());
    EXPECT_EQ(columns[1].FieldName, fields[1].Name);
    EXPECT_EQ(columns[1].DataType, TKVIDataType::itString);
    const QJsonArray rows = oracle["rows"].toArray();
    ASSERT_EQ(table->RecordCount(), rows.size());
    table->First();
    for (const QJsonValue& row : rows) {
        const QJsonObject r = row.toObject();
        for (const FieldSpec& f : fields) {
            // Rows are objects keyed by field name, so the order of the fields does not matter. A
            // value that is no number is compared as text.
            const QJsonValue v = r[QString::fromStdString(f.Name)];
            if (v.isDouble())
                EXPECT_EQ(table->FieldByName(f.Name)->AsInteger(), v.toInt());
            else
                EXPECT_EQ(table->FieldByName(f.Name)->AsString(), v.toString().toStdString());
        }
        table->Next();
    }
}

// Builds the columns without importing any record and compares them with the field list of the
// reader itself, so no oracle file is needed.
TEST(ImportTablesCellTarn, EngineTableColumnTypes)
{
    Probe<TKVImportFromTarn> probe;
    probe.SourceFileName = SourceDir + "tables/engine.dat";
    probe.OpenSource();
    probe.CreateColumns();
    // The cast throws if the importer created a different reader. The reference points into the
    // importer's reader, so it must not be used after CloseSource.
    const auto& reader = dynamic_cast<const TTarn&>(*probe.Reader());
    ASSERT_EQ(probe.Columns().Count(), int(reader.Fields().size()));
    for (int i = 0; i < probe.Columns().Count(); ++i) {
        const TTarnField& field = reader.Fields()[size_t(i)];
        const TKVIColumn& column = probe.Columns().Items(i);
        EXPECT_EQ(column.FieldName, field.Name);
        EXPECT_EQ(column.Size, field.Size);
        // For type 3 the subtype decides: 22 gives a memo and any other a BLOB. Field types that
        // match no branch have just their name and size checked.
        if (field.Type == 3) {
            EXPECT_EQ(column.DataType, field.SubType == 22 ? TKVIDataType::itMEMO : TKVIDataType::itBLOB);
        } else if (field.Type == 5 || field.Type == 18) {
            EXPECT_EQ(column.DataType, TKVIDataType::itInteger);
        } else if (field.Type == 1) {
            EXPECT_EQ(column.DataType, TKVIDataType::itString);
        }
    }
}

// The oracle's rows are objects keyed by field name, so each comparison names its field instead of
// a position.
TEST(ImportTablesCellClarion, RowsAgreeWithTheWriter)
{
    auto table = Table({{"NUMBER", db::TFieldType::ftInteger},
                        {"NAME"},
                        {"RATE", db::TFieldType::ftFloat},
                        {"DELTA", db::TFieldType::ftInteger},
                        {"CODE"},
                        {"NOTES"}});
    TKVImportFromClarion importer;
    RunImport(importer, *table, SourceDir + "tables/customers.dat");
    const QJsonArray rows = Json(SourceDir + "tables/customers.dat.expected.json").object()["rows"].toArray();
    ASSERT_EQ(table->RecordCount(), rows.size());
    table->First();
    for (const QJsonValue& row : rows) {
        const QJsonObject r = row.toObject();
        EXPECT_EQ(table->FieldByName("NUMBER")->AsInteger(), r["NUMBER"].toInt());
        // Trimmed on both sides, so padding may differ between the oracle and the import. For CODE
        // the imported text alone is trimmed, and the oracle has to hold it without padding.
        EXPECT_EQ(Trim(table->FieldByName("NAME")->IsNull() ? "" : table->FieldByName("NAME")->AsString()),
                  Trim(r["NAME"].toString().toStdString()));
        EXPECT_DOUBLE_EQ(table->FieldByName("RATE")->AsFloat(), r["RATE"].toDouble());
        EXPECT_EQ(table->FieldByName("DELTA")->AsInteger(), r["DELTA"].toInt());
        EXPECT_EQ(table->FieldByName("CODE")->IsNull() ? "" : Trim(table->FieldByName("CODE")->AsString()),
                  r["CODE"].toString().toStdString());
        EXPECT_EQ(table->FieldByName("NOTES")->IsNull() ? "" : table->FieldByName("NOTES")->AsString(),
                  r["NOTES"].toString().toStdString());
        table->Next();
    }
}

// -- The family -----------------------------------------------------------

TEST(ImportTablesCellFamily, ExtensionsFiltersAndTableTypes)
{
    // Owns its importer through a unique_ptr, so a Case can be moved but not copied. That is why
    // the list below is filled with push_back and not from an initializer list, which would copy.
    struct Case {
        std::unique_ptr<TKVImportFromCell> importer;
        TTableTypeImport type;
        std::string ext;
        std::string filterStart;
    };
    // Tarn and Clarion share the extension .DAT, so the extension alone does not identify the
    // importer; TableType does.
    std::vector<Case> cases;
    cases.push_back({std::make_unique<TKVImportFromXLS>(), TTableTypeImport::teXLS, ".XLS",
                     "Excel spreadsheet (*.xls)|*.XLS|Excel file (*.xls)|*.XLS|"});
    cases.push_back({std::make_unique<TKVImportFromWKS>(), TTableTypeImport::teWKS, ".WK1",
                     "Lotus 1-2-3 file (*.wk1)|*.WK1|Lotus 1-2-3 file (*.wk2)|*.WK2|"});
    cases.push_back({std::make_unique<TKVImportFromQuattro>(), TTableTypeImport::teQuattro, ".WQ1",
                     "QuattroPro file (*.wq1)|*.WQ1|"});
    cases.push_back(
        {std::make_unique<TKVImportFromDBF>(), TTableTypeImport::teDBase, ".DBF", "DBase file (*.dbf)|*.DBF|"});
    cases.push_back({std::make_unique<TKVImportFromAdvantage>(), TTableTypeImport::teADT, ".ADT",
                     "Advantage table (*.adt)|*.ADT|"});
    cases.push_back(
        {std::make_unique<TKVImportFromTarn>(), TTableTypeImport::teTarn, ".DAT", "Tarn table (*.dat)|*.DAT|"});
    cases.push_back({std::make_unique<TKVImportFromClarion>(), TTableTypeImport::teClarion, ".DAT",
                     "Clarion table (*.dat)|*.DAT|"});
    cases.push_back({std::make_unique<TKVImportFromParadox>(), TTableTypeImport::teParadox, ".DB",
                     "Paradox file (*.db)|*.DB|"});
    cases.push_back({std::make_unique<TKVImportFromWAB>(), TTableTypeImport::teWAB, ".WAB",
                     "Windows Address Book (*.wab)|*.WAB|"});
    for (const Case& c : cases) {
        EXPECT_EQ(c.importer->TableType, c.type) << c.ext;
        EXPECT_EQ(c.importer->GetDefaultExt(), c.ext);
        // A new importer already has a source name, for example "KVImport.XLS". A test for a
        // missing name therefore has to clear it first.
        EXPECT_EQ(c.importer->SourceFileName, "KVImport" + c.ext);
        const std::string filter = c.importer->GetFileFilter();
        // Searching backwards from position 0 can match at the start alone, so this tests a
        // prefix. Further entries may follow it in the filter.
        EXPECT_EQ(filter.rfind(c.filterStart, 0), 0u) << filter;
        // "All files (*.*)|*.*" is 19 characters long, so this compares the end of the filter.
        EXPECT_EQ(filter.substr(filter.size() - 19), "All files (*.*)|*.*");
        EXPECT_EQ(c.importer->SheetIndex(), 0);
    }
}

TEST(ImportTablesCellFamily, SourcesThatDoNotLoadFailTheRun)
{
    // Twelve bytes that begin like a dBase header but end well before its 32 fixed bytes. The
    // explicit lengths keep the zero bytes in the file.
    ScratchFile notATable(".dbf", std::string("\x03\x7c\x01\x01", 4) + std::string(8, '\0'));
    struct Case {
        std::string name;
        std::string file;
    };
    // One name that does not exist and one file that is too short: opening and loading fail at
    // different points, yet the importer must end in the same state.
    for (const Case& c : {Case{"missing", notATable.Path() + ".gone"}, Case{"cut header", notATable.Path()}}) {
        auto table = Table({{"NAME"}});
        Probe<TKVImportFromDBF> importer;
        importer.AnimatedStatus = false;
        importer.Options.Exclude(TKVIOption::soShowMessage);
        importer.SetDataSet(table.get());
        importer.SourceFileName = c.file;
        // The exception reaches the caller and the result is set to irFailed as well, so both ways
        // of noticing a failure work. The reader is released and no record has been added.
        EXPECT_THROW(importer.Execute(), tavix::sys::Exception) << c.name;
        EXPECT_EQ(importer.Statistic().Result, TKVIResult::irFailed) << c.name;
        EXPECT_EQ(importer.Reader(), nullptr) << c.name;
        EXPECT_EQ(table->RecordCount(), 0) << c.name;
        // Without a reader nothing is offered.
        importer.First();
        EXPECT_FALSE(importer.HasRecord());
        EXPECT_EQ(importer.RecordCount(), 0);
        importer.CreateColumns();
        EXPECT_EQ(importer.Columns().Count(), 0);
    }
    auto table = Table({{"NAME"}});
    TKVImportFromXLS importer;
    importer.SetDataSet(table.get());
    // Needed because the importer starts with a default file name; without clearing it, the run
    // would try that file and not reach this message.
    importer.SourceFileName.clear();
    // Caught by hand because EXPECT_THROW does not check the message. ADD_FAILURE covers the case
    // where nothing is thrown.
    try {
        importer.Execute();
        ADD_FAILURE() << "no error";
    } catch (const tavix::sys::Exception& e) {
        EXPECT_STREQ(e.what(), "Property SourceFileName wasn't specified.");
    }
}

// The same steps as RunImport, except that the data come from an open stream and no file name is
// set. The stream must be opened in binary mode and stay open until the call returns.
TEST(ImportTablesCellFamily, ImportFromAStream)
{
    std::ifstream stream(SourceDir + "tables/people3.dbf", std::ios::binary);
    auto table = Table({{"NAME"}});
    TKVImportFromDBF importer;
    importer.AnimatedStatus = false;
    importer.Options.Exclude(TKVIOption::soShowMessage);
    importer.SetDataSet(table.get());
    importer.ExecuteFromStream(&stream);
    ASSERT_EQ(importer.Statistic().Result, TKVIResult::irExecuted);
    EXPECT_EQ(table->RecordCount(), 3);
}

// -- Preview --------------------------------------------------------------

struct PreviewRow {
    // The number of values in the row, one for each preview column.
    int count;
    // Counts the previewed rows from 1. It is not the sheet row: a preview that starts at sheet
    // row 2 reports 1 first.
    int number;
    std::vector<TCellPreviewValue> values;
};

TEST(ImportTablesCellPreview, SpreadsheetByLettersAndByNames)
{
    std::vector<std::string> sheets;
    std::vector<TCellPreviewColumn> columns;
    std::vector<PreviewRow> rows;
    // The values arrive by reference and are copied into the list, so they can be checked after
    // the preview has returned.
    auto onRow = [&](QObject*, int count, int number, bool flag, const std::vector<TCellPreviewValue>& values) {
        EXPECT_TRUE(flag);
        rows.push_back({count, number, values});
    };
    const std::string file = SourceDir + "excel/workbook.xls";
    // Previews the first sheet from row 2 with no effective last row, so the limit of 3 rows ends
    // it. An empty name list asks for the sheet's own columns.
    PreviewCellFile(TTableTypeImport::teXLS, nullptr, "", file, 0, 2, INT_MAX, 3, sheets, true, columns, onRow,
                    nullptr);
    ASSERT_FALSE(sheets.empty());
    EXPECT_EQ(sheets[0], "Numbers");
    // Only the rows previewed are read: the value in column F, further down,
    // is not, so the sheet has four columns.
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_EQ(columns[0].Name, "A");
    EXPECT_EQ(columns[3].Name, "D");
    // Without a name list, D has the number 4, counted from 1. With names, as below, the numbers
    // count from 0: A is 0 and B is 1.
    EXPECT_EQ(columns[3].Column, 4);
    ASSERT_EQ(rows.size(), 3u);
    const auto cells = XlrdCells(0);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(rows[size_t(r)].number, r + 1);
        EXPECT_EQ(rows[size_t(r)].count, 4);
        // Preview row r is sheet row r + 2, which is row r + 1 in the oracle's count from 0.
        EXPECT_EQ(rows[size_t(r)].values[0].Value.AsString(), cells.at({r + 1, 0})[3].toString().toStdString());
        EXPECT_EQ(rows[size_t(r)].values[3].Value.AsBoolean(), cells.at({r + 1, 3})[3].toBool());
    }

    // Names given: each read as column letters; "ZZ" is no column.
    rows.clear();
    PreviewCellFile(TTableTypeImport::teXLS, nullptr, "B;A;ZZ", file, 0, 1, 2, 10, sheets, true, columns, onRow,
                    nullptr);
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].Column, 1);
    EXPECT_EQ(columns[1].Column, 0);
    EXPECT_EQ(columns[2].Column, -1);
    ASSERT_EQ(rows.size(), 2u); // the last row stops the preview
    // The preview starts at row 1 here, so the titles appear as ordinary values, in the order the
    // names were given: B, then A.
    EXPECT_EQ(rows[0].values[0].Value.AsString(), "Amount");
    EXPECT_EQ(rows[0].values[1].Value.AsString(), "Name");
    // A name that is no column keeps its place with the number -1 and gives Null, so the other
    // values stay aligned with their columns.
    EXPECT_TRUE(rows[0].values[2].Value.IsNull());
}

// For a table the columns come from the file's fields and the name list has no effect, as the
// argument "ignored" shows.
TEST(ImportTablesCellPreview, TableByFieldNamesAndUnknownType)
{
    std::vector<std::string> sheets;
    std::vector<TCellPreviewColumn> columns;
    std::vector<PreviewRow> rows;
    auto onRow = [&](QObject*, int count, int number, bool, const std::vector<TCellPreviewValue>& values) {
        rows.push_back({count, number, values});
    };
    PreviewCellFile(TTableTypeImport::teDBase, nullptr, "ignored", SourceDir + "tables/people3.dbf", 0, 1, INT_MAX,
                    2, sheets, false, columns, onRow, nullptr);
    // A table has no sheets, so the list holds the file name without its directory.
    EXPECT_EQ(sheets, (std::vector<std::string>{"people3.dbf"}));
    ASSERT_EQ(columns.size(), 6u);
    EXPECT_EQ(columns[0].Name, "NAME");
    EXPECT_EQ(columns[5].Name, "COUNT");
    EXPECT_EQ(columns[5].Column, 5);
    // The limit of 2 rows ends the preview before the third record of the file.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].number, 2);
    EXPECT_EQ(Trim(rows[1].values[0].Value.AsString()), "Jones");
    EXPECT_EQ(rows[1].values[5].Value.AsInteger(), -7);

    // A text file is not a cell source, so its type is refused, although the file named here is
    // one that can be read as dBase.
    try {
        PreviewCellFile(TTableTypeImport::teText, nullptr, "", SourceDir + "tables/people3.dbf", 0, 1, INT_MAX, 2,
                        sheets, false, columns, onRow, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const tavix::sys::Exception& e) {
        EXPECT_STREQ(e.what(), "Incorrect type of spreadsheet");
    }
}

} // namespace
