// The Advantage table reader on the struct-written fixture (make_adt.py, from
// the format as the reader describes it: no tool here reads these tables),
// checked against the values the script meant to store; the record rules and
// a hostile table of damaged headers, descriptors and memo references.
#include "import/KVADT.h"
#include "support/BuildPaths.h"

#include "platform/sys/DateTime.h"
#include "platform/sys/Exception.h"

#include <unistd.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

using namespace tavix::importer;
using tavix::sys::TVarType;
using tavix::sys::Variant;

namespace {

// Ends in a slash because file names are appended to it directly.
const std::string DataDir = tavix::test::SourcePath("/tests/data/import/tables/");

// Binary mode keeps the table's bytes unchanged. A file that cannot be opened gives an empty
// string, not an error, so the callers notice it only through their own checks.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Truncation matters because the damaged cases reuse one path: bytes left from a longer table
// would hide a cut-off one. The stream closes on return, before the reader opens the file.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Drops the time of day, so a stamp's date can be compared apart from its fraction.
std::string DateText(double value)
{
    int y, mo, d;
    tavix::sys::DecodeDate(value, y, mo, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, mo, d);
    return text;
}

TEST(ImportTablesAdt, RowsAgreeWithTheWritersValues)
{
    const std::string json = ReadFile(DataDir + "people.adt.expected.json");
    const QJsonObject expected = QJsonDocument::fromJson(QByteArray(json.data(), qsizetype(json.size()))).object();
    TADT reader;
    reader.LoadFromFile(DataDir + "people.adt");
    // Each entry is an array of name, type, length and decimals, in the order of the table's
    // fields.
    const QJsonArray fields = expected["fields"].toArray();
    ASSERT_EQ(reader.Fields().size(), size_t(fields.size()));
    for (int f = 0; f < fields.size(); ++f) {
        const QJsonArray field = fields[f].toArray();
        EXPECT_EQ(reader.Fields()[f].Name, field[0].toString().toStdString());
        EXPECT_EQ(reader.Fields()[f].Type, field[1].toInt());
        EXPECT_EQ(int(reader.Fields()[f].Length), field[2].toInt());
        EXPECT_EQ(int(reader.Fields()[f].Decimals), field[3].toInt());
    }
    const TSpreadSheetCells& cells = reader.Sheets.Items(0).Cells;
    // A row lists only its filled fields, each as column, kind and value. A field missing from the
    // list must have no cell.
    const QJsonArray rows = expected["rows"].toArray();
    EXPECT_EQ(cells.RowObjects(), rows.size()) << "deleted records, one of them last, are not rows";
    // Rows are numbered without gaps: the records that follow a deleted one move up, which is why
    // r serves as an index for both the list and the sheet.
    EXPECT_EQ(cells.RowCount, 5);
    for (int r = 0; r < rows.size(); ++r) {
        const QJsonArray row = rows[r].toArray();
        int stored = 0;
        for (int c = 0; c < 14; ++c)
            stored += cells.Cell(r, c) != nullptr;
        EXPECT_EQ(stored, row.size()) << "row " << r << ": every other field is Null";
        for (const QJsonValue& entry : row) {
            const QJsonArray cell = entry.toArray();
            const int column = cell[0].toInt();
            const QString kind = cell[1].toString();
            const std::string where = std::to_string(r) + "," + std::to_string(column);
            const TKVICell* got = cells.Cell(r, column);
            ASSERT_NE(got, nullptr) << where;
            const Variant& v = got->Value;
            if (kind == "bool") {
                ASSERT_EQ(v.VarType(), TVarType::varBoolean) << where;
                EXPECT_EQ(v.AsBoolean(), cell[2].toBool()) << where;
            } else if (kind == "number") {
                EXPECT_DOUBLE_EQ(v.AsDouble(), cell[2].toDouble()) << where;
                // The right alignment is required of column 11 alone.
                EXPECT_EQ(got->Alignment, column == 11 ? TAlignment::taRightJustify : got->Alignment);
            } else if (kind == "text") {
                EXPECT_EQ(v.AsString(), cell[2].toString().toStdString()) << where;
            } else if (kind == "date") {
                ASSERT_EQ(v.VarType(), TVarType::varDate) << where;
                EXPECT_EQ(DateText(v.AsDouble()), cell[2].toString().toStdString()) << where;
            } else if (kind == "time") {
                // The script stores milliseconds since midnight and the cell a fraction of a day,
                // so noon is 43200000 / 86400000 = 0.5.
                EXPECT_DOUBLE_EQ(v.AsDouble(), cell[2].toDouble() / 86400000.0) << where;
            } else if (kind == "stamp") {
                const QStringList parts = cell[2].toString().split(' ');
                EXPECT_EQ(DateText(v.AsDouble()), parts[0].toStdString()) << where;
                // Subtracting the whole days costs some of the double's digits, so an exact
                // comparison would be too strict. The tolerance of 1e-9 day is about 0.09
                // milliseconds.
                EXPECT_NEAR(v.AsDouble() - std::floor(v.AsDouble()), parts[1].toDouble() / 86400000.0, 1e-9);
            }
        }
    }
    EXPECT_EQ(cells.Cell(0, 8)->Value.AsInteger(), -2) << "ShortInt is signed";
    EXPECT_EQ(cells.Cell(1, 4)->Value.AsString().size(), 300u) << "a memo of several 8-byte blocks";
    EXPECT_STREQ(ADTTypeName(17), "Currency");
    EXPECT_STREQ(ADTTypeName(0), "Unknow");
    EXPECT_STREQ(ADTTypeName(99), "Unknow");
}

// Writes the table and its memo file side by side under one base name, since the reader is given
// only the table's path. The result is the error's message, or an empty string when the load
// succeeds. Only the library's own exception type is caught; another kind would escape and fail
// the test.
std::string LoadError(const std::string& table, const std::string& memo)
{
    const std::string path = testing::TempDir() + std::to_string(getpid()) + "_import_tables_hostile.adt";
    const std::string memoPath = testing::TempDir() + std::to_string(getpid()) + "_import_tables_hostile.adm";
    WriteFile(path, table);
    WriteFile(memoPath, memo);
    std::string error;
    try {
        // The reader lives inside the try block, so it is gone before the files are removed.
        TADT reader;
        reader.LoadFromFile(path);
    } catch (const tavix::sys::Exception& e) {
        error = e.what();
    }
    std::remove(path.c_str());
    std::remove(memoPath.c_str());
    return error;
}

// Overwrites bytes in place and never lengthens the string; the caller must keep the position
// inside it. Numbers are written low byte first, so 0, 0, 0, 0x80 stands for 0x80000000, which is
// 2 GiB.
void Put(std::string& b, size_t at, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t v : bytes)
        b[at++] = char(v);
}

TEST(ImportTablesAdtHostile, DamagedTablesAndMemos)
{
    const std::string table = ReadFile(DataDir + "people.adt");
    const std::string memo = ReadFile(DataDir + "people.adm");
    // The undamaged pair must load first; otherwise an error below could not be put down to the
    // damage.
    ASSERT_EQ(LoadError(table, memo), "");
    // The header takes 400 bytes and each descriptor 200, so the descriptor of field 4 starts at
    // 1200.
    const size_t notes = 400 + 4 * 200;   // the memo field's descriptor
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        // A fragment of the message, as the full text can also carry names and numbers.
        const char* error;
    } cases[] = {
        {"record size 0", [](std::string& t) { Put(t, 36, {0, 0, 0, 0}); }, "the record size is 0"},
        // Found by fuzzing: no records, but a record size of 2 GiB to allocate.
        {"record larger than the file", [](std::string& t) { Put(t, 24, {0, 0, 0, 0}); Put(t, 36, {0, 0, 0, 0x80}); },
         "is larger than the file"},
        {"records beyond the file", [](std::string& t) { Put(t, 24, {0xFF, 0xFF, 0xFF, 0x0F}); },
         "more than the file holds"},
        {"fields beyond the file", [](std::string& t) { Put(t, 358, {0xFF, 0xFF}); }, "fields, more than the file"},
        {"field past the record", [&](std::string& t) { Put(t, notes + 134, {0x7F, 0xFF}); },
         "lies outside the"},
        {"field offset 0", [&](std::string& t) { Put(t, notes + 131, {0, 0}); }, "lies outside the"},
        {"header cut off", [](std::string& t) { t.resize(300); }, "header is cut off"},
        {"memo past its file",
         [&](std::string& t) {
             // The 14 descriptors end at 400 + 2800 = 3200. With the added 1 taken off again
             // below, the write begins at 3200 + offset + 4.
             const size_t firstRecord = 400 + 14 * 200 + 1;
             // The field's offset is stored low byte first. The casts to uint8_t stop a byte above
             // 0x7F from being extended as a negative char.
             const size_t offset = size_t(uint8_t(t[notes + 131]) | (uint8_t(t[notes + 132]) << 8));
             Put(t, firstRecord + offset - 1 + 4, {0xFF, 0xFF, 0xFF, 0x7F});
         },
         "lies past the end of its memo file"},
    };
    for (const auto& c : cases) {
        // Each case damages a fresh copy, so one case's changes cannot cause the next one's error.
        std::string t = table;
        c.damage(t);
        const std::string error = LoadError(t, memo);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
    // Cuts the table at lengths 1, 4, 7 and so on. The message is ignored, because a short table
    // may load or be refused; what counts is that the load ends in one of these two ways.
    for (size_t cut = 1; cut < table.size(); cut += 3)
        LoadError(table.substr(0, cut), memo);
}

} // namespace
