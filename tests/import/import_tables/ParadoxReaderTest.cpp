// The Paradox table reader on the pxlib-written fixture (make_paradox.c),
// field by field against pxlib's reading, plus blocks, blobs, the encryption
// test and a hostile table of damaged headers, blocks and blob references.
#include "import/KVParadox.h"
#include "support/BuildPaths.h"

#include "platform/sys/DateTime.h"
#include "platform/sys/Exception.h"

#include <unistd.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tavix::importer;
using tavix::sys::TVarType;
using tavix::sys::Variant;

namespace {

const std::string DataDir = tavix::test::SourcePath("/tests/data/import/tables/");

// A file that cannot be opened gives an empty string and no error, so a missing fixture shows up
// as a failed check further on.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The stream is a temporary that closes at the end of the statement, so a reader opened afterwards
// sees the whole content. Truncation lets a test write the same scratch file again, even with
// shorter contents.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The nudge of 1e-9 days, about 0.09 ms, keeps a value that rounding left just under a whole day
// from decoding as the day before. A four-digit year gives ten characters plus the terminator,
// which fits the buffer.
std::string DateText(double value)
{
    int y, mo, d;
    tavix::sys::DecodeDate(value + 1e-9, y, mo, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, mo, d);
    return text;
}

// The loop variable is unsigned because a negative char would widen to a negative int and print as
// ffffff81 instead of 81, of which the three-byte buffer would keep just "ff". Byte 0x0A gives
// "0a", so every input byte yields two digits.
std::string Hex(const std::string& bytes)
{
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// Scratch files named after this process and the running test; the table
// and its blob file share the stem.
class Scratch {
public:
    Scratch()
    {
        // current_test_info() returns null outside a running test, so a Scratch has to be created
        // within a test body.
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        stem_ = testing::TempDir() + std::to_string(getpid()) + "_" + info->test_suite_name() + "_" + info->name();
    }
    ~Scratch()
    {
        // Either file may be absent, as several tests write just the table; std::remove then fails
        // without effect. Being in the destructor, this also runs when an ASSERT leaves the test
        // early.
        std::remove(Table().c_str());
        std::remove(Blob().c_str());
    }
    std::string Table() const { return stem_ + ".db"; }
    std::string Blob() const { return stem_ + ".mb"; }

private:
    std::string stem_;
};

// Row and column count from 0. The result is null where the sheet has no cell, which is how Null
// fields other than alpha ones come out. It points into the reader's sheet, so it must not outlive
// the reader.
const TKVICell* CellAt(TDBParadox& reader, int row, int col) { return reader.Sheets.Items(0).Cells.Cell(row, col); }

TEST(ImportTablesParadox, RowsAgreeWithPxlib)
{
    const std::string json = ReadFile(DataDir + "people.db.pxlib.json");
    const QJsonObject oracle = QJsonDocument::fromJson(QByteArray(json.data(), qsizetype(json.size()))).object();
    TDBParadox reader;
    reader.LoadFromFile(DataDir + "people.db");
    EXPECT_EQ(reader.TableLevel(), 70);
    EXPECT_EQ(reader.FileType(), 2);
    EXPECT_EQ(reader.TableCodePage(), 1252);
    EXPECT_EQ(reader.Sheets.Items(0).Caption, u"people.db");
    const QJsonArray fields = oracle["fields"].toArray();
    ASSERT_EQ(reader.Fields().size(), size_t(fields.size()));
    for (int f = 0; f < fields.size(); ++f) {
        EXPECT_EQ(reader.Fields()[size_t(f)].Name, fields[f].toArray()[0].toString().toStdString());
        EXPECT_EQ(reader.Fields()[size_t(f)].Type, fields[f].toArray()[1].toInt());
        EXPECT_EQ(reader.Fields()[size_t(f)].Size, fields[f].toArray()[2].toInt());
    }
    const TSpreadSheetCells& cells = reader.Sheets.Items(0).Cells;
    EXPECT_EQ(cells.RowCount, 3);
    EXPECT_EQ(cells.ColCount, 12);

    const QJsonArray rows = oracle["rows"].toArray();
    // The loop runs over the JSON rows, so without this check a shorter list would pass with rows
    // left uncompared.
    ASSERT_EQ(rows.size(), 3);
    for (int r = 0; r < rows.size(); ++r) {
        const QJsonArray row = rows[r].toArray();
        for (int c = 0; c < row.size(); ++c) {
            const QJsonValue expected = row[c];
            const TKVICell* cell = CellAt(reader, r, c);
            const int type = reader.Fields()[size_t(c)].Type;
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            if (expected.isNull() && type == 1) {
                // An empty alpha field is an empty text.
                ASSERT_NE(cell, nullptr);
                EXPECT_EQ(cell->Value.AsString(), "");
                continue;
            }
            // For the other types Null means no cell at all, so a cell holding a Null value would
            // fail here.
            if (expected.isNull()) {
                EXPECT_EQ(cell, nullptr);
                continue;
            }
            ASSERT_NE(cell, nullptr);
            const Variant& v = cell->Value;
            switch (type) {
            // Blanks around an alpha value are the value's own, as pxlib reads them.
            case 1: EXPECT_EQ(v.AsString(), expected.toString().toStdString()); break;
            case 3:
                EXPECT_EQ(v.VarType(), TVarType::varSmallint);
                EXPECT_EQ(v.AsInteger(), expected.toInt());
                EXPECT_EQ(cell->Alignment, TAlignment::taRightJustify);
                break;
            case 4:
            case 22: EXPECT_EQ(v.AsInteger(), expected.toInt()); break;
            case 5:
            case 6: EXPECT_DOUBLE_EQ(v.AsDouble(), expected.toDouble()); break;
            case 2: EXPECT_EQ(DateText(v.AsDouble()), expected.toString().toStdString()); break;
            case 9: EXPECT_EQ(v.AsBoolean(), expected.toBool()); break;
            // A time is a fraction of a day, so multiplying by the milliseconds in a day gives
            // pxlib's figure: 0.5 becomes 43200000. The tolerance covers rounding in the fraction.
            case 20: EXPECT_NEAR(v.AsDouble() * 86400000.0, expected.toDouble(), 0.5); break;
            // The reader and the JSON count days from different starting points, 693594 days
            // apart, so the shift comes before the scaling to milliseconds: 0.25 becomes 693594.25
            // days.
            case 21: EXPECT_NEAR((v.AsDouble() + 693594) * 86400000.0, expected.toDouble(), 1.0); break;
            case 12: EXPECT_EQ(v.AsString(), expected.toString().toStdString()); break;
            case 13: EXPECT_EQ(Hex(v.RawString()), expected.toString().toStdString()); break;
            // A non-null value of a type without a case fails the test, so a column of a new type
            // in the fixture needs its own comparison here.
            default: ADD_FAILURE() << "type " << type;
            }
        }
    }
    // Midnight is a value (stored as the bare sign bit), not Null.
    ASSERT_NE(CellAt(reader, 1, 7), nullptr);
    EXPECT_EQ(CellAt(reader, 1, 7)->Value.AsDouble(), 0.0);
}

TEST(ImportTablesParadox, BlobsComeFromTheRecordOrTheBlobFile)
{
    Scratch scratch;
    // Just the table is copied, so the first load finds no blob file next to it.
    WriteFile(scratch.Table(), ReadFile(DataDir + "people.db"));
    // Without the blob file: the short memo held in the record still reads,
    // the others come out empty.
    {
        TDBParadox reader;
        reader.LoadFromFile(scratch.Table());
        EXPECT_EQ(CellAt(reader, 0, 9)->Value.AsString(), "short");
        EXPECT_EQ(CellAt(reader, 1, 9)->Value.AsString(), "");
        EXPECT_EQ(CellAt(reader, 0, 10)->Value.AsString(), "");
    }
    // A blob file cut short: a clean error, not a read past its end.
    WriteFile(scratch.Blob(), ReadFile(DataDir + "people.mb").substr(0, 4200));
    TDBParadox reader;
    try {
        reader.LoadFromFile(scratch.Table());
        ADD_FAILURE() << "no error";
    } catch (const tavix::sys::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("past the end of the blob file"), std::string::npos) << e.what();
    }
}

TEST(ImportTablesParadox, RangeAndOnDemandReading)
{
    TDBParadox reader;
    // Rows in Range count from 1, so 2 leaves out the first record. The record after it keeps its
    // place at row 1 of the sheet and does not move up.
    reader.Range.FirstRow = 2;
    reader.LoadFromFile(DataDir + "people.db");
    EXPECT_EQ(CellAt(reader, 0, 0), nullptr);
    EXPECT_EQ(CellAt(reader, 1, 0)->Value.AsString(), "  Jones  ");

    TDBParadox onDemand;
    onDemand.ReadOnDemand = true;
    std::vector<std::string> names;
    onDemand.OnCellValue = [&](TSpreadSheetFile*, int, int, int column, int, const Variant& value, TAlignment) {
        if (column == 0)
            names.push_back(value.AsString());
    };
    onDemand.LoadFromFile(DataDir + "people.db");
    EXPECT_TRUE(names.empty());
    // The loop asks for four records where the table has three, and the extra call must add
    // nothing. The third name is empty but is still delivered, so it appears in the list.
    for (int i = 0; i < 4; ++i)
        onDemand.ReadRecord(i);
    onDemand.EndRead();
    EXPECT_EQ(names, (std::vector<std::string>{"Smith", "  Jones  ", ""}));
}

TEST(ImportTablesParadox, TextsDecodeByTheHeadersCodePage)
{
    std::string bytes = ReadFile(DataDir + "people.db");
    bytes[0x6A] = char(0x52); // code page 850
    bytes[0x6B] = char(0x03);
    // The header takes 2048 bytes and the block's own head 6, so the first record starts at 2054
    // and the character after "Smith" is at 2059.
    bytes[2048 + 6 + 5] = char(0x81); // "Smith" + u-umlaut in code page 850
    Scratch scratch;
    WriteFile(scratch.Table(), bytes);
    TDBParadox reader;
    reader.CodePage = 1251;
    reader.LoadFromFile(scratch.Table());
    EXPECT_EQ(reader.TableCodePage(), 850);
    EXPECT_EQ(CellAt(reader, 0, 0)->Value.AsString(), "Smith\xC3\xBC");

    // A header without a code page leaves the reader's.
    bytes[0x6A] = bytes[0x6B] = 0;
    WriteFile(scratch.Table(), bytes);
    TDBParadox fallback;
    fallback.CodePage = 1251;
    fallback.LoadFromFile(scratch.Table());
    EXPECT_EQ(fallback.TableCodePage(), 1251);
    EXPECT_EQ(CellAt(fallback, 0, 0)->Value.AsString(), "Smith\xD0\x83"); // 0x81 in code page 1251
}

TEST(ImportTablesParadox, TableLevelsAndEncryption)
{
    // Pairs of version byte and expected level. Several versions share a level, as 10 and 11 do
    // with 50, and 13 yields 65535 and no error.
    const std::vector<std::pair<int, int>> levels = {{1, 30}, {3, 30}, {4, 35}, {5, 40}, {9, 40},
                                                     {10, 50}, {11, 50}, {12, 70}, {13, 65535}};
    for (const auto& [version, level] : levels)
        EXPECT_EQ(ParadoxTableLevel(uint8_t(version)), level) << version;

    const std::string table = ReadFile(DataDir + "people.db");
    Scratch scratch;
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // Each case changes one byte in a fresh copy, so a nonzero value in either word must be enough
    // for refusal.
    for (const Case& c : {Case{"second word", 0x5C, 1}, Case{"first word", 0x25, 7}}) {
        std::string bytes = table;
        bytes[c.at] = char(c.value);
        WriteFile(scratch.Table(), bytes);
        TDBParadox reader;
        try {
            reader.LoadFromFile(scratch.Table());
            ADD_FAILURE() << c.what;
        } catch (const tavix::sys::Exception& e) {
            EXPECT_STREQ(e.what(), "This file is encrypted.") << c.what;
        }
    }
}

TEST(ImportTablesParadox, HostileTableEndsWithCleanErrors)
{
    const std::string table = ReadFile(DataDir + "people.db");
    Scratch scratch;
    auto patched = [&](std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
        std::string out = table;
        for (const auto& [at, value] : bytes)
            out[at] = char(value);
        return out;
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // Numbers are stored low byte first: 0xFF, 0x0F at offset 0 makes a record size of 4095, and
    // 0xFF, 0x03 at 0x21 makes 1023 fields. The case of names without ends fills bytes 457 to 2047
    // with letters, which leaves no zero to end a name while the file keeps its length.
    const std::vector<Case> cases = {
        {"record size 0", patched({{0, 0}, {1, 0}}), "record size is 0"},
        {"block size 0", patched({{5, 0}}), "block size is 0"},
        {"header past the end", patched({{3, 0x7F}}), "past the end of the file"},
        {"record larger than a block", patched({{0, 0xFF}, {1, 0x0F}}), "does not fit"},
        {"records beyond the file", patched({{8, 0x01}}), "more than the file holds"},
        {"fields beyond the header", patched({{0x21, 0xFF}, {0x22, 0x03}}), "more than it holds"},
        {"fields beyond the record", patched({{0, 20}}), "more than the 20-byte record"},
        {"names without their ends", table.substr(0, 457) + std::string(2048 - 457, 'A') + table.substr(2048),
         "name of field 1 is cut off"},
        {"header cut off", table.substr(0, 60), "cut off"},
    };
    for (const Case& c : cases) {
        WriteFile(scratch.Table(), c.bytes);
        TDBParadox reader;
        try {
            reader.LoadFromFile(scratch.Table());
            ADD_FAILURE() << c.what;
        } catch (const tavix::sys::Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // The table cut anywhere and blocks with nonsense offsets: an error or
    // fewer rows, never a crash or a hang.
    for (size_t cut = 0; cut < table.size(); cut += 13) {
        // The first pass writes an empty file; the step of 13 then puts cuts inside the header as
        // well as inside the blocks.
        WriteFile(scratch.Table(), table.substr(0, cut));
        TDBParadox reader;
        try {
            reader.LoadFromFile(scratch.Table());
        } catch (const tavix::sys::Exception&) {
        }
    }
    std::string block = table;
    // The two bytes make 0x0BF0, or 3056. The header is left intact, so the load must return
    // normally, with no rows from this block.
    block[2048 + 4] = char(0xF0); // last-record offset beyond the block
    block[2048 + 5] = char(0x0B);
    WriteFile(scratch.Table(), block);
    TDBParadox reader;
    reader.LoadFromFile(scratch.Table());
    EXPECT_EQ(reader.Sheets.Items(0).Cells.RowObjects(), 0);
}

} // namespace
