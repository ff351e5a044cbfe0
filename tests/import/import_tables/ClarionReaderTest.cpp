// The Clarion reader on struct-written files (make_clarion.py, from the
// layout the reader describes: no tool here reads them) against the values the
// script meant to store; field names, encryption and a hostile table.
#include "import/KVClarion.h"
#include "support/BuildPaths.h"

#include "platform/sys/Exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

using namespace tavix::importer;
using tavix::sys::TVarType;
using tavix::sys::Variant;

namespace {

// Loads Clarion tables through TClarion and compares sheets, field lists and error texts with
// stored expectations. CheckRows does the cell-by-cell comparison and serves both the plain and
// the password-protected table, which therefore have to hold the same rows. The damage tests patch
// good table and memo bytes in memory, then pass them to LoadError, which puts the pair on disk,
// loads it and returns the exception text. Options, handlers and the password are set on a reader
// before its load.
const std::string DataDir = tavix::test::SourcePath("/tests/data/import/tables/");

// A file that cannot be opened gives an empty string rather than an error. Binary mode keeps the
// bytes as they are on disk.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Returns void because ASSERT_NE leaves by a plain return; after such a failure the calling test
// still runs on. Row r of the sheet is matched with entry r of the JSON, so live records must be
// numbered without gaps where deleted ones were skipped.
void CheckRows(TClarion& reader)
{
    const std::string json = ReadFile(DataDir + "customers.dat.expected.json");
    const QJsonObject expected = QJsonDocument::fromJson(QByteArray(json.data(), qsizetype(json.size()))).object();
    const QJsonArray rows = expected["rows"].toArray();
    const TSpreadSheetCells& cells = reader.Sheets.Items(0).Cells;
    EXPECT_EQ(cells.RowObjects(), rows.size()) << "deleted records, one of them last, are not rows";
    for (int r = 0; r < rows.size(); ++r) {
        const QJsonObject row = rows[r].toObject();
        for (size_t c = 0; c < reader.Fields().size(); ++c) {
            const TClarionField& field = reader.Fields()[c];
            const std::string where = std::to_string(r) + "," + field.Name;
            const TKVICell* got = cells.Cell(r, int(c));
            if (field.Type == 7) {
                EXPECT_EQ(got, nullptr) << where << ": groups are not reported";
                continue;
            }
            // The reader's field name is the JSON key, so this works only with prefixes stripped,
            // as they are by default: "NAME" is found, "CUS:NAME" would not be.
            const QJsonValue want = row[QString::fromStdString(field.Name)];
            ASSERT_NE(got, nullptr) << where;
            // Types 3 and 4 trim only the expected text, so padding left in by the reader shows up
            // as a difference. A null memo is expected as a cell holding an empty string, not as a
            // missing cell.
            switch (field.Type) {
            case 3:
            case 4: EXPECT_EQ(got->Value.AsString(), want.toString().trimmed().toStdString()) << where; break;
            case 9: EXPECT_EQ(got->Value.AsString(), want.isNull() ? "" : want.toString().toStdString()) << where; break;
            case 2:
            case 8: EXPECT_DOUBLE_EQ(got->Value.AsDouble(), want.toDouble()) << where; break;
            default: EXPECT_EQ(got->Value.AsInt64(), want.toInteger()) << where;
            }
        }
    }
}

TEST(ImportTablesClarion, RowsAgreeWithTheWritersValues)
{
    TClarion reader;
    std::vector<int> widths;
    // Widths are reported during the load, so the handler has to be in place before LoadFromFile.
    reader.OnColumnWidth = [&](TSpreadSheetFile*, int, int, int width) { widths.push_back(width); };
    reader.LoadFromFile(DataDir + "customers.dat");
    std::vector<std::string> names;
    for (const TClarionField& field : reader.Fields())
        names.push_back(field.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"NUMBER", "NAME", "RATE", "LEVEL", "DELTA", "BALANCE", "GROUP", "CODE",
                                               "NOTES"}))
        << "prefixes patched away; the memo as the last column";
    EXPECT_EQ(widths, (std::vector<int>{4, 20, 6, 1, 2, 4, 2, 6, 4}));
    EXPECT_EQ(reader.Fields().back().Type, 9);
    CheckRows(reader);
    const TSpreadSheetCells& cells = reader.Sheets.Items(0).Cells;
    EXPECT_EQ(cells.Cell(0, 4)->Value.AsInteger(), -3) << "Short is signed";
    // The lowest 16-bit value; read as unsigned it would come out as 32768.
    EXPECT_EQ(cells.Cell(2, 4)->Value.AsInteger(), -32768);
    EXPECT_EQ(cells.Cell(0, 3)->Value.AsInteger(), 200) << "Byte is unsigned";
    // A 256-byte memo block starts with a four-byte link to the next, leaving 252 for text, so a
    // longer text proves that the chain was followed.
    EXPECT_GT(cells.Cell(1, 8)->Value.AsString().size(), 252u) << "a memo over several blocks";
    EXPECT_STREQ(ClarionTypeName(9), "MEMO");
    EXPECT_STREQ(ClarionTypeName(42), "Unknow");
}

TEST(ImportTablesClarion, FieldNamesKeepTheirPrefixOnRequest)
{
    TClarion reader;
    reader.AutoPatchFieldNames = false;
    reader.LoadFromFile(DataDir + "customers.dat");
    EXPECT_EQ(reader.Fields()[1].Name, "CUS:NAME");
    EXPECT_EQ(reader.Fields().back().Name, "NOTES");
}

TEST(ImportTablesClarion, EncryptedFileNeedsItsPassword)
{
    struct Case {
        const char* password;
        bool reads;
    };
    // The wrong keys cover no password, one changed character and a change of case only. Each must
    // be refused with the exact message, not decoded into garbage rows.
    for (const Case c : {Case{"tiger7", true}, Case{"", false}, Case{"tiger8", false}, Case{"TIGER7", false}}) {
        TClarion reader;
        reader.SetPassword(c.password);
        if (c.reads) {
            reader.LoadFromFile(DataDir + "secret.dat");
            EXPECT_TRUE(reader.Encrypted());
            CheckRows(reader);
        } else {
            try {
                reader.LoadFromFile(DataDir + "secret.dat");
                ADD_FAILURE() << c.password << ": read with the wrong key";
            } catch (const tavix::sys::Exception& e) {
                EXPECT_STREQ(e.what(), "Unknown encryption for Clarion data file.") << c.password;
            }
        }
    }
    EXPECT_EQ(ClarionKeyOf(""), 0x3E91);
    // Characters are added in pairs, the first as the low byte: 0x3E91 + 0x6261 = 0xA0F2. An odd
    // last character is added alone, so "abc" gives 0xA0F2 + 0x63 = 0xA155.
    EXPECT_EQ(ClarionKeyOf("ab"), uint16_t(0x3E91 + ('a' | ('b' << 8))));
    EXPECT_EQ(ClarionKeyOf("abc"), uint16_t(0x3E91 + ('a' | ('b' << 8)) + 'c'));
}

// An empty result means the pair loaded. The memo shares the table's base name because only the
// table's path is handed to the reader. Exceptions of other types are not caught here and fail the
// calling test.
std::string LoadError(const std::string& table, const std::string& memo)
{
    // Named after the running test: ctest runs tests of other readers at once.
    const std::string base = testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string path = base + "_hostile.dat";
    const std::string memoPath = base + "_hostile.mem";
    WriteFile(path, table);
    WriteFile(memoPath, memo);
    std::string error;
    try {
        TClarion reader;
        reader.LoadFromFile(path);
    } catch (const tavix::sys::Exception& e) {
        error = e.what();
    }
    std::remove(path.c_str());
    std::remove(memoPath.c_str());
    return error;
}

// Overwrites two bytes in the host's byte order; at + 2 must not exceed the string's size.
void Put16(std::string& b, size_t at, uint16_t v)
{
    std::memcpy(b.data() + at, &v, 2);
}

void Put32(std::string& b, size_t at, uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

TEST(ImportTablesClarionHostile, DamagedFilesAndMemoChains)
{
    const std::string table = ReadFile(DataDir + "customers.dat");
    const std::string memo = ReadFile(DataDir + "customers.mem");
    struct Case {
        const char* name;
        std::function<void(std::string&, std::string&)> damage;
        const char* error;
    };
    // Each error is a fragment to be found in the message. Field descriptors start at byte 85 and
    // take 27 bytes each, so 85 + 27 + 17 = 129 is byte 17 of the second one. Memo blocks follow a
    // 6-byte header and count from 1: offset 6 + 256 is the link of block 2, which is made to
    // point to itself.
    const Case cases[] = {
        {"signature", [](std::string& t, std::string&) { t[0] = 'X'; },
         "Invalid file version or Clarion file format."},
        {"header cut off", [](std::string& t, std::string&) { t.resize(40); },
         "Invalid file version or Clarion file format."},
        {"memo header", [](std::string&, std::string& m) { m[0] = 'X'; }, "Memo file is not valid"},
        {"record length 0", [](std::string& t, std::string&) { Put16(t, 19, 0); }, "leaves no room"},
        {"record count beyond the file", [](std::string& t, std::string&) { Put32(t, 5, 100000); }, "records of"},
        {"field count beyond the file", [](std::string& t, std::string&) { Put16(t, 13, 5000); },
         "fields, more than the file holds"},
        {"field past the record", [](std::string& t, std::string&) { Put16(t, 85 + 27 + 17, 900); },
         "does not describe a field"},
        {"field type unknown", [](std::string& t, std::string&) { t[85] = 42; }, "does not describe a field"},
        {"memo chain returning to itself", [](std::string&, std::string& m) { Put32(m, 6 + 256, 2); },
         "returns to block 2"},
        {"array past the file", [](std::string& t, std::string&) { Put16(t, 85 + 8 * 27 + 19 + 12 + 258 + 2, 60000); },
         "past the end of the file"},
    };
    for (const Case& c : cases) {
        std::string t = table, m = memo;
        c.damage(t, m);
        const std::string error = LoadError(t, m);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
    // A memo block beyond the memo file ends the text; cut anywhere, the
    // files load or fail cleanly.
    std::string shortMemo = memo.substr(0, 6 + 256 + 100);
    // The cut keeps the header, one whole block and 100 bytes of the second.
    EXPECT_EQ(LoadError(table, shortMemo), "");
    // The returned text is ignored, since either outcome is allowed; a crash or a foreign
    // exception is what fails here. Size 0 covers the empty file.
    for (size_t size = 0; size < table.size(); size += 7)
        LoadError(table.substr(0, size), memo);
    for (size_t size = 0; size < memo.size(); size += 13)
        LoadError(table, memo.substr(0, size));
}

} // namespace
