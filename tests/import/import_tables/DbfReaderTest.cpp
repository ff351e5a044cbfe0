// The dBase and FoxPro table reader on python3-dbf and shapelib fixtures
// (make_dbf.py, make_shapelib.sh), row by row against dbfread's reading, plus
// the record and memo rules and a hostile table of damaged headers, records
// and memo files.
#include "import/KVDBF.h"
#include "support/BuildPaths.h"

#include "platform/sys/DateTime.h"
#include "platform/sys/Exception.h"

#include <unistd.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tavix::importer;
using tavix::sys::TVarType;
using tavix::sys::Variant;

namespace {

// Checks TDBF against stored readings of the same tables, then its record, version and memo rules,
// and finally its errors on damaged input. The parameterized test walks fields and rows beside a
// JSON oracle, while the other tests assert single cells and properties. Tests that need altered
// bytes change a fixture in memory and write it to the temporary directory under a name holding
// the process id, so that parallel test processes do not overwrite each other. On-demand reading
// is driven in its fixed order: header, records, end.
const std::string DataDir = tavix::test::SourcePath("/tests/data/import/tables/");

// A file that cannot be opened yields an empty string, so a missing oracle parses to no rows and
// shows up as a count mismatch instead of a read error.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The stream closes on return, so the bytes are on disk before a reader opens the path. Earlier
// content is truncated, which lets one path be reused for shorter tables.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Strips blanks only, not tabs or line ends. For "  ab " the first kept index is 2 and the last 3,
// giving 3 - 2 + 1 = 2 characters; an all-blank text has no first index and returns empty.
std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

std::string DateText(double value, bool withTime)
{
    int y, mo, d, h, mi, s, ms;
    // The value counts days, so 1e-9 adds about 0.09 milliseconds. That lifts a time stored a hair
    // below a full second over it; otherwise 12:00:00 could print as 11:59:59, as milliseconds are
    // dropped.
    tavix::sys::DecodeDateTime(value + 1e-9, y, mo, d, h, mi, s, ms);
    char text[32];
    if (withTime)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, mo, d);
    return text;
}

class ImportTablesDbfOracle : public testing::TestWithParam<const char*> {};

// Each table has its oracle beside it under the full name plus a suffix, as in
// people3.dbf.dbfread.json. A field entry there is an array of name, type letter and length; a row
// is an array in field order.
TEST_P(ImportTablesDbfOracle, RowsAgreeWithDbfread)
{
    const std::string name = GetParam();
    const std::string json = ReadFile(DataDir + name + ".dbfread.json");
    const QJsonObject oracle = QJsonDocument::fromJson(QByteArray(json.data(), qsizetype(json.size()))).object();
    TDBF reader;
    reader.LoadFromFile(DataDir + name);
    const QJsonArray fields = oracle["fields"].toArray();
    // Fatal, because the loops below index the reader's fields by the oracle's positions.
    ASSERT_EQ(reader.Fields().size(), size_t(fields.size()));
    for (int f = 0; f < fields.size(); ++f) {
        EXPECT_EQ(reader.Fields()[f].Name, fields[f].toArray()[0].toString().toStdString());
        EXPECT_EQ(std::string(1, reader.Fields()[f].Type), fields[f].toArray()[1].toString().toStdString());
        EXPECT_EQ(int(reader.Fields()[f].Length), fields[f].toArray()[2].toInt());
    }
    const TSpreadSheetCells& cells = reader.Sheets.Items(0).Cells;
    EXPECT_EQ(reader.Sheets.Items(0).Caption, QString::fromStdString(name).toStdU16String());
    const QJsonArray rows = oracle["rows"].toArray();
    EXPECT_EQ(cells.RowObjects(), rows.size()) << "deleted records are not rows";
    for (int r = 0; r < rows.size(); ++r) {
        const QJsonArray row = rows[r].toArray();
        for (int c = 0; c < row.size(); ++c) {
            const std::string where = name + " " + std::to_string(r) + "," + std::to_string(c);
            const QJsonValue expected = row[c];
            const TKVICell* cell = cells.Cell(r, c);
            const char type = reader.Fields()[c].Type;
            // Null has to be tested before the type switch: a blank field has no cell at all, so
            // there would be no value to look at.
            if (expected.isNull()) {
                EXPECT_EQ(cell, nullptr) << where << " blank fields are Null";
                continue;
            }
            // For an empty text the oracle does not tell a missing cell from an empty one, so both
            // are accepted.
            if (expected.isString() && expected.toString().isEmpty()) {
                EXPECT_TRUE(cell == nullptr || cell->Value.AsString().empty()) << where << " an empty memo";
                continue;
            }
            ASSERT_NE(cell, nullptr) << where;
            const Variant& v = cell->Value;
            switch (type) {
            case 'D':
                ASSERT_EQ(v.VarType(), TVarType::varDate) << where;
                EXPECT_EQ(DateText(v.AsDouble(), false), expected.toString().toStdString()) << where;
                break;
            case 'T':
                ASSERT_EQ(v.VarType(), TVarType::varDate) << where;
                EXPECT_EQ(DateText(v.AsDouble(), true), expected.toString().toStdString()) << where;
                break;
            case 'L':
                ASSERT_EQ(v.VarType(), TVarType::varBoolean) << where;
                EXPECT_EQ(v.AsBoolean(), expected.toBool()) << where;
                break;
            case 'Y':
                ASSERT_EQ(v.VarType(), TVarType::varCurrency) << where;
                EXPECT_DOUBLE_EQ(v.AsDouble(), expected.toString().toDouble()) << where;
                break;
            case 'C':
            case 'M':
                ASSERT_EQ(v.VarType(), TVarType::varString) << where;
                // Only character fields are trimmed before the comparison. Memo text must match
                // exactly, including blanks at its ends.
                EXPECT_EQ(type == 'C' ? Trim(v.AsString()) : v.AsString(), expected.toString().toStdString())
                    << where;
                break;
            default:
                EXPECT_DOUBLE_EQ(v.AsDouble(), expected.toDouble()) << where;
            }
        }
    }
}

// The generator cuts the name at the dot because test names may hold only letters, digits and
// underscores: "people3.dbf" becomes "people3".
INSTANTIATE_TEST_SUITE_P(ImportTablesDbf, ImportTablesDbfOracle,
                         testing::Values("people3.dbf", "peoplefp.dbf", "vfp.dbf", "cp850.dbf", "shapes.dbf"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

TEST(ImportTablesDbf, RecordRules)
{
    TDBF reader;
    reader.LoadFromFile(DataDir + "people3.dbf");
    EXPECT_EQ(reader.DBFVersion, TDBFVersion::dBase3Memo);
    const TSpreadSheetCells& cells = reader.Sheets.Items(0).Cells;
    EXPECT_EQ(cells.Cell(0, 0)->Value.AsString(), "Smith") << "a character field's padding is dropped";
    EXPECT_EQ(cells.Cell(2, 0)->Value.AsString().substr(0, 5), "Brown") << "the deleted record is passed over";
    // Five records are declared and three are live, so rows 0 to 2 exist and row 3 has no object,
    // while RowCount stays at 5.
    EXPECT_EQ(cells.Row(3), nullptr) << "a deleted record at the end leaves no stale row";
    EXPECT_EQ(cells.RowCount, 5) << "the declared record count";
    EXPECT_EQ(cells.ColCount, 6);
    EXPECT_EQ(cells.Cell(0, 5)->Value.VarType(), TVarType::varInt64) << "N without decimals is an integer";
    EXPECT_EQ(cells.Cell(0, 1)->Value.VarType(), TVarType::varDouble);
    // Widths equal the field lengths in the table; the memo column's 10 is the size of its block
    // reference, not of its text.
    EXPECT_EQ(reader.Sheets.Items(0).ColumnWidths, (std::vector<int>{10, 8, 8, 1, 10, 6}));

    TDBF fox;
    fox.LoadFromFile(DataDir + "peoplefp.dbf");
    EXPECT_EQ(fox.DBFVersion, TDBFVersion::FoxProMemo);
    EXPECT_EQ(fox.Sheets.Items(0).Cells.Cell(1, 4)->Value.AsString().size(), 640u) << "a memo across blocks";

    TDBF dos;
    dos.LoadFromFile(DataDir + "cp850.dbf");
    EXPECT_EQ(dos.TableCodePage(), 850) << "the language-driver byte";
}

// Layouts python3-dbf does not write, from make_dbf_struct.py. dbfread reads
// the dBase IV memo texts alike (with the 8 bytes its length rule adds as
// padding); it cannot read level 7 descriptors, so the writer's values are
// the oracle there.
TEST(ImportTablesDbf, DbaseFourMemosAndLevelSeven)
{
    for (const char* name : {"level4.dbf", "level7.dbf"}) {
        const std::string json = ReadFile(DataDir + name + std::string(".expected.json"));
        const QJsonArray rows =
            QJsonDocument::fromJson(QByteArray(json.data(), qsizetype(json.size()))).object()["rows"].toArray();
        TDBF reader;
        reader.LoadFromFile(DataDir + name);
        const TSpreadSheetCells& cells = reader.Sheets.Items(0).Cells;
        EXPECT_EQ(cells.RowObjects(), rows.size()) << name;
        for (int r = 0; r < rows.size(); ++r) {
            // An entry is an array of column, kind and value. Only the listed cells are compared,
            // so blank ones need separate checks such as the one on the level 7 date below. A kind
            // other than text, number or bool is taken as a date.
            for (const QJsonValue& entry : rows[r].toArray()) {
                const QJsonArray cell = entry.toArray();
                const TKVICell* got = cells.Cell(r, cell[0].toInt());
                const std::string where = std::string(name) + " " + std::to_string(r) + "," +
                                          std::to_string(cell[0].toInt());
                ASSERT_NE(got, nullptr) << where;
                const QString kind = cell[1].toString();
                if (kind == "text")
                    EXPECT_EQ(got->Value.AsString(), cell[2].toString().toStdString()) << where;
                else if (kind == "number")
                    EXPECT_DOUBLE_EQ(got->Value.AsDouble(), cell[2].toDouble()) << where;
                else if (kind == "bool")
                    EXPECT_EQ(got->Value.AsBoolean(), cell[2].toBool()) << where;
                else
                    EXPECT_EQ(DateText(got->Value.AsDouble(), false), cell[2].toString().toStdString()) << where;
            }
        }
    }
    TDBF seven;
    seven.LoadFromFile(DataDir + "level7.dbf");
    ASSERT_EQ(seven.Fields().size(), 5u);
    // The name has 28 characters, more than the 11-byte name slot of the older descriptors could
    // hold.
    EXPECT_EQ(seven.Fields()[0].Name, "CUSTOMER_NAME_LONGER_THAN_11") << "level 7 names run to 32 bytes";
    EXPECT_EQ(seven.Sheets.Items(0).Cells.Cell(1, 3), nullptr) << "a blank date is Null";
    TDBF four;
    four.LoadFromFile(DataDir + "level4.dbf");
    EXPECT_EQ(four.DBFVersion, TDBFVersion::dBase4Memo);
}

// Only byte 0 of one good table changes, so its three rows must still load whichever version is
// recognized. An unlisted value such as 0x77 falls back to dBase3. No memo file is written beside
// the copy, so versions that imply one, such as 0x83, must load without it.
TEST(ImportTablesDbf, VersionBytes)
{
    const std::string base = ReadFile(DataDir + "cp850.dbf");
    const std::pair<uint8_t, TDBFVersion> cases[] = {
        {0x03, TDBFVersion::dBase3},   {0x83, TDBFVersion::dBase3Memo}, {0x05, TDBFVersion::FoxPro},
        {0xF5, TDBFVersion::FoxProMemo}, {0x8B, TDBFVersion::dBase4Memo}, {0x30, TDBFVersion::VFP3},
        {0x31, TDBFVersion::VFP3AutoIncrement}, {0x02, TDBFVersion::FoxBASE1}, {0xFB, TDBFVersion::FoxBASE2},
        {0xE5, TDBFVersion::HyperSix}, {0x77, TDBFVersion::dBase3},
    };
    const std::string path = testing::TempDir() + std::to_string(getpid()) + "_import_tables_version.dbf";
    for (const auto& [byte, version] : cases) {
        std::string bytes = base;
        bytes[0] = char(byte);
        WriteFile(path, bytes);
        TDBF reader;
        reader.LoadFromFile(path);
        EXPECT_EQ(reader.DBFVersion, version) << int(byte);
        EXPECT_EQ(reader.Sheets.Items(0).Cells.RowObjects(), 3) << int(byte);
    }
    std::remove(path.c_str());
}

TEST(ImportTablesDbf, ReadOnDemandWithAConsumer)
{
    // Declared before the reader so that it is destroyed after it; the records are still read from
    // this stream once LoadFromStream has returned.
    std::ifstream table(DataDir + "people3.dbf", std::ios::binary);
    TDBF reader;
    reader.ReadOnDemand = true;
    // A stream carries no path, so the name is supplied by hand.
    reader.FileName = DataDir + "people3.dbf";
    std::vector<std::string> names;
    // Called per cell, so only column 0 is collected. The five ReadRecord calls below deliver
    // three names, as deleted records do not reach the handler.
    reader.OnCellValue = [&](TSpreadSheetFile*, int, int, int column, int, const Variant& v, TAlignment) {
        if (column == 0)
            names.push_back(Trim(v.AsString()));
    };
    reader.LoadFromStream(table);
    EXPECT_TRUE(names.empty()) << "only the header is read";
    for (int j = 0; j < 5; ++j)
        reader.ReadRecord(j);
    reader.EndRead();
    EXPECT_EQ(names, (std::vector<std::string>{"Smith", "Jones", "Brown"}));
    EXPECT_EQ(reader.Sheets.Items(0).Cells.RowObjects(), 0) << "the consumer's handler replaces storing";
}

// Writes low byte first whatever the host's order: 0x1234 is stored as 34 12.
void PutU16(std::string& b, size_t at, uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

// The low half goes first, so 0x12345678 is stored as 78 56 34 12.
void PutU32(std::string& b, size_t at, uint32_t v)
{
    PutU16(b, at, uint16_t(v & 0xFFFF));
    PutU16(b, at + 2, uint16_t(v >> 16));
}

// Returns an empty string when the table loads. An empty memo means no memo file is written, and
// removing the absent file at the end merely fails unnoticed. The memo takes the table's base name
// with the given extension, since the reader receives only the table's path.
std::string LoadError(const std::string& table, const std::string& memo = "", const char* memoExt = ".dbt")
{
    const std::string path = testing::TempDir() + std::to_string(getpid()) + "_import_tables_hostile.dbf";
    const std::string memoPath = testing::TempDir() + std::to_string(getpid()) + "_import_tables_hostile" + memoExt;
    WriteFile(path, table);
    if (!memo.empty())
        WriteFile(memoPath, memo);
    std::string error;
    try {
        TDBF reader;
        reader.LoadFromFile(path);
    } catch (const tavix::sys::Exception& e) {
        error = e.what();
    }
    std::remove(path.c_str());
    std::remove(memoPath.c_str());
    return error;
}

TEST(ImportTablesDbfHostile, DamagedTablesAndMemos)
{
    const std::string table = ReadFile(DataDir + "people3.dbf");
    const std::string memo = ReadFile(DataDir + "people3.dbt");
    // The undamaged pair must load from the temporary path first; otherwise the errors below could
    // stem from the copying rather than the damage.
    ASSERT_EQ(LoadError(table, memo), "");
    const size_t descriptors = 32;
    // The patches use these header positions: record count at byte 4, header size at 8, record
    // size at 10. The first field descriptor starts at 32 with its length at byte 16, so 250 there
    // makes the field longer than the whole record.
    const struct {
        const char* what;
        std::function<void(std::string&, std::string&)> damage;
        const char* error;
    } cases[] = {
        {"record size 0", [](std::string& t, std::string&) { PutU16(t, 10, 0); }, "the record size is 0"},
        {"header past the end", [](std::string& t, std::string&) { PutU16(t, 8, 0xFFFF); }, "lies beyond the end"},
        {"count beyond the file", [](std::string& t, std::string&) { PutU32(t, 4, 0xFFFFFFFF); }, "more than the file holds"},
        {"field past the record", [&](std::string& t, std::string&) { t[descriptors + 16] = char(250); },
         "past the record size"},
        {"memo block past the end",
         [&](std::string& t, std::string&) {
             // The header size is also the offset of the first record. The uint8_t casts stop a
             // byte of 0x80 or more from turning negative where char is signed.
             const size_t record = size_t(uint8_t(t[8]) | (uint8_t(t[9]) << 8));
             // Skips the deletion flag and the first four fields, 1 + 10 + 8 + 8 + 1 = 28 bytes,
             // to reach the memo reference. The replacement is exactly 10 characters, so nothing
             // after it moves.
             t.replace(record + 1 + 10 + 8 + 8 + 1, 10, "    999999");
         },
         "lies past the end of its memo file"},
        {"header cut off", [](std::string& t, std::string&) { t.resize(20); }, "header is cut off"},
    };
    for (const auto& c : cases) {
        std::string t = table, m = memo;
        c.damage(t, m);
        // The second load runs only when the check fails, to put the actual error into the
        // message.
        EXPECT_NE(LoadError(t, m).find(c.error), std::string::npos) << c.what << ": " << LoadError(t, m);
    }
    // A counted memo block claiming more than its file.
    const std::string fox = ReadFile(DataDir + "peoplefp.dbf");
    // In an FPT block, bytes 4 to 7 hold the text length, high byte first. Setting byte 4 to 0x7F
    // claims at least 0x7F000000 = 2130706432 bytes, far more than the file has.
    std::string fpt = ReadFile(DataDir + "peoplefp.fpt");
    // The first memo block follows the 512-byte header.
    fpt[512 + 4] = char(0x7F);
    EXPECT_NE(LoadError(fox, fpt, ".fpt").find("more than its memo file holds"), std::string::npos);
    // Truncation anywhere never reads past the file.
    for (size_t cut = 1; cut < table.size(); ++cut)
        LoadError(table.substr(0, cut), memo);
    // Starts at 1 because LoadError treats an empty memo as none and would write no file. Results
    // are ignored, as a shortened memo may load or raise the reader's own exception.
    for (size_t cut = 1; cut < memo.size(); cut += 7)
        LoadError(table, memo.substr(0, cut));
}

} // namespace
