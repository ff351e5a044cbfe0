// A CSV file imported into an engine table gives the rows the same file gives
// imported into the in-memory dataset and through sqlite3's .import: numbers,
// empty fields, dates, quoted text with separators and text of the table's
// code page, read back value by value. A row the table's code page cannot
// hold and a row whose text is too long for its field fail as records; with
// abort on problem the engine table keeps only what its commit points made
// final.
#include "import/KVI2TXT.h"
#include "isam/dataset/ComponentOwner.h"
#include "isam/dataset/TarnDatabase.h"
#include "isam/dataset/TarnTable.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/DateTime.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

namespace tavix::importer::test {
namespace {

using tavix::db::TFieldType;
using tavix::test::ScratchFolder;
using Row = std::vector<std::optional<std::string>>;

constexpr int kRows = 1000;
constexpr int kTooLong = 450;     // NAME longer than the field's 40 characters
constexpr int kOutsidePage = 620; // NAME with a letter code page 1252 lacks

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The file's fields of row i, empty for a NULL.
std::vector<std::string> Fields(int i)
{
    char amount[32] = "", day[16] = "";
    if (i % 7 != 0)
        std::snprintf(amount, sizeof amount, "%s%d.%02d", i % 3 == 0 ? "-" : "", i * 37 % 100000, i % 100);
    if (i % 13 != 0)
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", 1899 + i % 130, 1 + i % 12, 1 + i % 28);
    if (i == 29)
        std::snprintf(day, sizeof day, "2000-02-29");
    std::string name = i % 5 == 0 ? "Zoë, \"the " + std::to_string(i) + "th\"" : "Name " + std::to_string(i);
    if (i == kTooLong)
        name = std::string(60, 'x');
    if (i == kOutsidePage)
        name = "Łódź " + std::to_string(i);
    std::string note = i % 11 == 0 ? "" : i % 4 == 0 ? "5 € | tab\tend; \"q\"" : "note " + std::to_string(i);
    return {std::to_string(i * (i % 2 ? 1 : -1)), amount, day, name, note};
}

std::string WriteCsv(const ScratchFolder& folder)
{
    std::string text = "ID,AMOUNT,DAY,NAME,NOTE\r\n";
    for (int i = 1; i <= kRows; ++i) {
        const std::vector<std::string> fields = Fields(i);
        text += fields[0] + "," + fields[1] + "," + fields[2] + "," + Quoted(fields[3]) + "," +
                (fields[4].empty() ? std::string() : Quoted(fields[4])) + "\r\n";
    }
    return folder.Write("rows.csv", text);
}

template <class DataSet> void DefineFields(DataSet& data)
{
    data.FieldDefs().Add("ID", TFieldType::ftInteger);
    data.FieldDefs().Add("AMOUNT", TFieldType::ftFloat);
    data.FieldDefs().Add("DAY", TFieldType::ftDate);
    data.FieldDefs().Add("NAME", TFieldType::ftString, 40);
    data.FieldDefs().Add("NOTE", TFieldType::ftString, 40);
}

void Import(db::TDataSet& destination, const std::string& file, bool abort)
{
    TKVImportFromText importer;
    importer.AnimatedStatus = false;
    importer.Options = {};
    importer.SetDataSet(&destination);
    importer.SourceFileName = file;
    importer.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
    importer.RowFirst = 2;
    importer.Mode = TImportMode::imAppend;
    importer.CommitCount = 300;
    importer.AbortOnProblem = abort;
    importer.OnErrorEvent = [](TKVImportBaseComponent&, const std::exception&, bool&) {};
    TKVIDataFormats& formats = importer.DataFormats();
    formats.DecimalSeparator = '.';
    formats.ThousandSeparator = '\0';
    formats.CurrencyString.clear();
    formats.DateOrder = TKVIDateOrder::doYMD;
    formats.DateSeparator = '-';
    formats.FourDigitYear = true;
    importer.SetMappings({"ID=Field1", "AMOUNT=Field2", "DAY=Field3", "NAME=Field4", "NOTE=Field5"});
    importer.Execute();
}

// A double as sqlite3 prints a REAL.
std::string RealText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    std::string out = text;
    if (out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return out;
}

std::vector<Row> ReadBack(db::TDataSet& data)
{
    std::vector<Row> rows;
    for (data.First(); !data.Eof(); data.Next()) {
        Row row;
        for (const char* name : {"ID", "AMOUNT", "DAY", "NAME", "NOTE"}) {
            db::TField* field = data.FieldByName(name);
            if (field->IsNull()) {
                row.push_back(std::nullopt);
                continue;
            }
            switch (field->DataType()) {
            case TFieldType::ftFloat: row.push_back(RealText(field->AsFloat())); break;
            case TFieldType::ftDate: {
                int year = 0, month = 0, day = 0;
                sys::DecodeDate(field->AsDateTime(), year, month, day);
                char text[16];
                std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
                row.push_back(std::string(text));
                break;
            }
            default: row.push_back(field->AsString());
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// sqlite3's rows of the file, an empty field read as NULL.
std::vector<Row> SqliteRows(const std::string& file)
{
    const auto run = tavix::test::RunProgram(
        "sqlite3", {"-batch", "-ascii", ":memory:",
                    "CREATE TABLE t(ID INTEGER, AMOUNT REAL, DAY TEXT, NAME TEXT, NOTE TEXT);",
                    ".import --csv --skip 1 " + file + " t",
                    "SELECT ID, AMOUNT, DAY, NAME, NOTE FROM t ORDER BY rowid;"});
    EXPECT_TRUE(run.Succeeded()) << run.ErrorOutput;
    std::vector<Row> rows;
    Row row;
    std::string value;
    // -ascii separates values by 0x1F and rows by 0x1E.
    for (char c : run.Output) {
        if (c == '\x1F' || c == '\x1E') {
            row.push_back(value.empty() ? std::nullopt : std::optional<std::string>(value));
            value.clear();
            if (c == '\x1E')
                rows.push_back(std::exchange(row, {}));
        } else {
            value += c;
        }
    }
    return rows;
}

struct Imported {
    std::vector<Row> Tarn, Memory;
};

Imported ImportBoth(const ScratchFolder& folder, const std::string& file, bool abort)
{
    Imported result;
    tarn::TTarnComponentOwner owner;
    tarn::TTarnDatabase database(&owner);
    database.SetDatabaseName("dbImportedRows");
    database.SetDirectory(folder.Path());
    database.SetConnected(true);
    tarn::TTarnTable table(&owner);
    table.SetDatabaseName("dbImportedRows");
    table.SetTableName(abort ? "ABORTED" : "ROWS");
    DefineFields(table);
    table.CreateTable();
    table.Open();
    Import(table, file, abort);
    result.Tarn = ReadBack(table);
    table.Close();

    db::TCachedDataSet memory;
    DefineFields(memory);
    memory.CreateDataSet();
    Import(memory, file, abort);
    result.Memory = ReadBack(memory);
    return result;
}

std::vector<Row> Without(std::vector<Row> rows, std::initializer_list<int> ids)
{
    for (int id : ids)
        rows.erase(std::find_if(rows.begin(), rows.end(), [id](const Row& row) {
            return row[0] == std::to_string(id * (id % 2 ? 1 : -1));
        }));
    return rows;
}

TEST(PipelineSpeedTarnImportRows, TheEngineTableHoldsWhatMemoryAndSqliteHold)
{
    if (!tavix::test::ProgramAvailable("sqlite3"))
        GTEST_SKIP() << "sqlite3 is not installed (scripts/install-deps test)";
    ScratchFolder folder;
    const std::string file = WriteCsv(folder);
    const std::vector<Row> sqlite = SqliteRows(file);
    ASSERT_EQ(sqlite.size(), size_t(kRows));

    const Imported kept = ImportBoth(folder, file, false);
    // Both refuse the name too long for its field; only the engine table,
    // which keeps code page 1252, refuses the Polish letters.
    EXPECT_EQ(kept.Memory, Without(sqlite, {kTooLong}));
    EXPECT_EQ(kept.Tarn, Without(sqlite, {kTooLong, kOutsidePage}));
    ASSERT_EQ(kept.Tarn.size(), size_t(kRows - 2));
    EXPECT_EQ(kept.Tarn[3], (Row{"-4", "148.04", "1903-05-05", "Name 4", "5 € | tab\tend; \"q\""}));
    EXPECT_EQ(kept.Tarn[6], (Row{"7", std::nullopt, "1906-08-08", "Name 7", "note 7"}));
    EXPECT_EQ(kept.Tarn[9], (Row{"-10", "370.1", "1909-11-11", "Zoë, \"the 10th\"", "note 10"}));

    // With abort the run ends at row 450: the in-memory dataset has no
    // transactions and keeps rows 1..449; the engine table keeps the rows
    // before the first commit point (1..299), the batch opened at 300 being
    // undone.
    const Imported aborted = ImportBoth(folder, file, true);
    EXPECT_EQ(aborted.Memory, std::vector<Row>(sqlite.begin(), sqlite.begin() + kTooLong - 1));
    EXPECT_EQ(aborted.Tarn, std::vector<Row>(sqlite.begin(), sqlite.begin() + 299));
}

} // namespace
} // namespace tavix::importer::test
