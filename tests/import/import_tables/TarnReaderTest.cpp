// The engine-table reader on struct-written tables of the current, the
// 512-byte-header and the oldest layout (make_tarn.py; tools/tarn_inspect.py
// decodes the same files to the same values), record statuses, a Russian
// table, encrypted tables and a hostile table of damaged headers and chains.
#include "import/KVTarn.h"
#include "support/BuildPaths.h"

#include "platform/sys/DateTime.h"
#include "platform/sys/Exception.h"

#include <unistd.h>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

using namespace tavix::importer;
using tavix::sys::TVarType;
using tavix::sys::Variant;

namespace {

const std::string DataDir = tavix::test::SourcePath("/tests/data/import/tables/");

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

// Rows in this JSON are objects keyed by field name. Text that does not parse gives an empty
// object, so the count checks in the test fail.
QJsonObject Expected(const std::string& table)
{
    const std::string json = ReadFile(DataDir + table + ".expected.json");
    return QJsonDocument::fromJson(QByteArray(json.data(), qsizetype(json.size()))).object();
}

// Stored dates count 0001-01-01 as day 1, so a stored day n is DayOne() + n - 1 in the reader's
// values: 1 gives DayOne() itself and 32 gives the first of February in year 1.
double DayOne()
{
    return tavix::sys::EncodeDate(1, 1, 1);
}

// Copies exactly four bytes in the host's byte order; memcpy also allows odd offsets such as 13.
// Nothing extends the string, so at + 4 must not exceed its size.
void Put32(std::string& b, size_t at, int32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

void Put16(std::string& b, size_t at, uint16_t v)
{
    std::memcpy(b.data() + at, &v, 2);
}

// Checks one cell against the value the writer stored, by the field's type.
void ExpectCell(const TKVICell* got, const TTarnField& field, const QJsonValue& want, const std::string& where)
{
    if (want.isNull()) {
        if (field.Type == 3)
            return; // a memo of another row may be null while this one is not
        // Null may show as no cell or as a cell holding Null; both pass.
        EXPECT_TRUE(got == nullptr || got->Value.IsNull()) << where;
        return;
    }
    ASSERT_NE(got, nullptr) << where;
    const Variant& v = got->Value;
    switch (field.Type) {
    case 1:
        // The reader trims strings on both sides while the JSON may keep the writer's blanks, so
        // the expected text is trimmed first. Memos, below, are compared untouched.
        EXPECT_EQ(v.AsString(), want.toString().trimmed().toStdString()) << where;
        EXPECT_EQ(got->Alignment, TAlignment::taLeftJustify) << where;
        break;
    case 3: EXPECT_EQ(v.AsString(), want.toString().toStdString()) << where; break;
    case 2:
        ASSERT_EQ(v.VarType(), TVarType::varDate) << where;
        EXPECT_DOUBLE_EQ(v.AsDouble(), DayOne() + want.toDouble() - 1) << where;
        break;
    case 4:
        ASSERT_EQ(v.VarType(), TVarType::varBoolean) << where;
        EXPECT_EQ(v.AsBoolean(), want.toBool()) << where;
        break;
    case 8: {
        // The value is an array of digits, scale and negative flag: "12345", 2 and true stand for
        // -123.45.
        const QJsonArray bcd = want.toArray();
        const double amount = bcd[0].toString().toDouble() / std::pow(10.0, bcd[1].toInt());
        EXPECT_DOUBLE_EQ(v.AsDouble(), bcd[2].toBool() ? -amount : amount) << where;
        break;
    }
    case 10: EXPECT_DOUBLE_EQ(v.AsDouble(), want.toDouble() / 86400000.0) << where; break;
    case 11:
        // A count of 86400000 ms is one day, and taking 1 off puts it at DayOne(), the same
        // numbering as for dates. The tolerance is about 0.09 ms, since the day number uses up
        // part of the double's precision.
        EXPECT_NEAR(v.AsDouble(), DayOne() + want.toDouble() / 86400000.0 - 1, 1e-9) << where;
        break;
    case 7: EXPECT_DOUBLE_EQ(v.AsDouble(), want.toDouble()) << where; break;
    default:
        EXPECT_EQ(v.AsInt64(), want.toInteger()) << where;
        EXPECT_EQ(got->Alignment, TAlignment::taRightJustify) << where;
    }
}

TEST(ImportTablesTarn, RowsOfEveryLayoutAgreeWithTheWritersValues)
{
    for (const char* table : {"tarn5", "tarn6", "tarn2"}) {
        SCOPED_TRACE(table);
        const QJsonObject expected = Expected(table);
        TTarn reader;
        reader.LoadFromFile(DataDir + table + ".dat");
        const QJsonArray names = expected["fields"].toArray();
        ASSERT_EQ(reader.Fields().size(), size_t(names.size()));
        for (int f = 0; f < names.size(); ++f)
            EXPECT_EQ(reader.Fields()[f].Name, names[f].toString().toStdString());
        EXPECT_EQ(reader.RecordCount(), 5u) << "older headers count the next record number less one";
        EXPECT_EQ(reader.Description(), "People table");
        EXPECT_NEAR(reader.LastUpdate(), 46000.5, 1e-9);
        EXPECT_EQ(reader.Fields()[1].StoredSize, 21) << "a string of size 20 takes 21 bytes";
        const TSpreadSheetCells& cells = reader.Sheets.Items(0).Cells;
        const QJsonArray rows = expected["rows"].toArray();
        // The record count of 5 includes deleted records, while the sheet has rows for the valid
        // ones alone. Rows close up over the gaps, which is why record 3 is found at row 1 further
        // down.
        EXPECT_EQ(cells.RowObjects(), rows.size()) << "deleted records, one of them last, are not rows";
        for (int r = 0; r < rows.size(); ++r) {
            const QJsonObject row = rows[r].toObject();
            for (size_t c = 0; c < reader.Fields().size(); ++c) {
                const TTarnField& field = reader.Fields()[c];
                ExpectCell(cells.Cell(r, int(c)), field, row[QString::fromStdString(field.Name)],
                           std::string(table) + " " + std::to_string(r) + "," + field.Name);
            }
        }
        // The extremes of each integer type: signed ones sign-extend, WORD
        // and CARDINAL stay unsigned, LARGEINT keeps 64 bits.
        EXPECT_EQ(cells.Cell(0, 3)->Value.AsInt64(), -2);
        EXPECT_EQ(cells.Cell(0, 4)->Value.AsInt64(), -70000);
        // Read as signed 16 bits, 65000 would come out as -536; read as signed 32 bits, the
        // 4000000000 below would be -294967296.
        EXPECT_EQ(cells.Cell(0, 5)->Value.AsInt64(), 65000);
        EXPECT_EQ(cells.Cell(0, 6)->Value.AsInt64(), 4000000000LL);
        EXPECT_EQ(cells.Cell(0, 7)->Value.AsInt64(), -9000000000123LL);
        EXPECT_EQ(cells.Cell(0, 1)->Value.AsString(), "Ann Smith") << "trimmed on both sides";
        EXPECT_EQ(cells.Cell(1, 0)->Value.AsInteger(), 3) << "auto-increment has no null flag";
    }
    TTarn reader;
    reader.LoadFromFile(DataDir + "tarn5.dat");
    EXPECT_GT(reader.Sheets.Items(0).Cells.Cell(1, 13)->Value.AsString().size(), 1000u)
        << "a memo chained over several blocks";
}

// engine.dat is written by the engine itself (make_tarn_engine.sh, tarnctl
// create and append); tools/tarn_inspect.py decoded the same file.
TEST(ImportTablesTarn, EngineWrittenTableAgreesWithTheInspector)
{
    TTarn reader;
    reader.LoadFromFile(DataDir + "engine.dat");
    EXPECT_EQ(reader.TableCodePage(), 1251);
    EXPECT_EQ(reader.Description(), "Written by the engine");
    const std::string json = ReadFile(DataDir + "engine.inspect.json");
    // Just the first line of the inspector's output is parsed. If it had no newline, find() would
    // give npos, which turns into -1, and QByteArray then takes the text up to its terminating
    // zero.
    const QJsonObject inspected =
        QJsonDocument::fromJson(QByteArray(json.data(), qsizetype(json.find('\n')))).object();
    const QJsonArray records = inspected["records"].toArray();
    const TSpreadSheetCells& cells = reader.Sheets.Items(0).Cells;
    ASSERT_EQ(cells.RowObjects(), records.size());
    // Rebuilds the long memo of the second record: 40 numbered sentences of 19 characters joined
    // by 39 spaces, 799 characters in all. A piece takes at most 34 bytes in UTF-8 plus the
    // terminator, so it fits the buffer.
    std::string longNote;
    for (int i = 0; i < 40; ++i) {
        char piece[64];
        std::snprintf(piece, sizeof piece, "%sДлинная заметка %02d.", i ? " " : "", i);
        longNote += piece;
    }
    // Indexed by row, so a further record with a memo in engine.dat needs a further entry here.
    // For memos the inspector's JSON serves just to tell Null from not Null.
    const std::string notes[] = {"короткая", longNote, ""};
    for (int r = 0; r < records.size(); ++r) {
        const QJsonObject values = records[r].toObject()["values"].toObject();
        for (size_t c = 0; c < reader.Fields().size(); ++c) {
            const TTarnField& field = reader.Fields()[c];
            const QJsonValue want = values[QString::fromStdString(field.Name)];
            const TKVICell* got = cells.Cell(r, int(c));
            const std::string where = std::to_string(r) + "," + field.Name;
            if (want.isNull()) {
                EXPECT_TRUE(got == nullptr || got->Value.IsNull()) << where;
                continue;
            }
            ASSERT_NE(got, nullptr) << where;
            // The whole days after DayOne() are added to the same date in QDate, giving the ISO
            // text the inspector prints: a difference of 31 is 0001-02-01. The memo test has to
            // come before the string test, or a memo given as a string would be compared with the
            // inspector's value instead of notes.
            if (field.Type == 2)
                EXPECT_EQ(QDate(1, 1, 1).addDays(qint64(got->Value.AsDouble() - DayOne())).toString(Qt::ISODate),
                          want.toString())
                    << where;
            else if (field.Type == 3)
                EXPECT_EQ(got->Value.AsString(), notes[r]) << where << ": a chain of blocks";
            else if (want.isString())
                EXPECT_EQ(got->Value.AsString(), want.toString().toStdString()) << where;
            else if (want.isBool())
                EXPECT_EQ(got->Value.AsBoolean(), want.toBool()) << where;
            else
                EXPECT_DOUBLE_EQ(got->Value.AsDouble(), want.toDouble()) << where;
        }
    }
    EXPECT_EQ(cells.Cell(0, 7)->Value.AsInt64(), -9000000000123LL);
}

TEST(ImportTablesTarn, RecordStatusesChooseTheRecords)
{
    struct Case {
        TTarnRecordStatuses statuses;
        std::vector<int> ids;
    };
    // Records 2 and 5 of tarn5.dat are deleted and none has the error status, so asking for two
    // statuses gives the union of their records in file order.
    const Case cases[] = {
        {{TTarnRecordStatus::drsValid}, {1, 3, 4}},
        {{TTarnRecordStatus::drsValid, TTarnRecordStatus::drsDeleted}, {1, 2, 3, 4, 5}},
        {{TTarnRecordStatus::drsDeleted}, {2, 5}},
        {{TTarnRecordStatus::drsError}, {}},
    };
    for (const Case& c : cases) {
        TTarn reader;
        // Has to be set before the load, which is when the records are chosen.
        reader.RecordStatuses = c.statuses;
        reader.LoadFromFile(DataDir + "tarn5.dat");
        const TSpreadSheetCells& cells = reader.Sheets.Items(0).Cells;
        std::vector<int> ids;
        for (int r = 0; r < 5; ++r)
            if (const TKVICell* cell = cells.Cell(r, 0))
                ids.push_back(cell->Value.AsInteger());
        EXPECT_EQ(ids, c.ids);
    }
}

TEST(ImportTablesTarn, ReadOnDemandFeedsTheConsumer)
{
    TTarn reader;
    reader.ReadOnDemand = true;
    std::vector<std::string> names;
    reader.OnCellValue = [&](TSpreadSheetFile*, int, int, int column, int, const Variant& value, TAlignment) {
        if (column == 1 && !value.IsNull())
            names.push_back(value.AsString());
    };
    std::vector<int> widths;
    reader.OnColumnWidth = [&](TSpreadSheetFile*, int, int, int width) { widths.push_back(width); };
    reader.LoadFromFile(DataDir + "tarn6.dat");
    // RecordCount() counts deleted records too, so some of these calls must deliver no name.
    for (int i = 0; i < int(reader.RecordCount()); ++i)
        reader.ReadRecord(i);
    reader.EndRead();
    EXPECT_EQ(names, (std::vector<std::string>{"Ann Smith", "Bob"}));
    ASSERT_EQ(widths.size(), reader.Fields().size());
    EXPECT_EQ(widths[1], 21);
    EXPECT_EQ(widths[10], 34);
}

TEST(ImportTablesTarn, RussianTableDecodesByItsLanguage)
{
    TTarn reader;
    reader.LoadFromFile(DataDir + "russian.dat");
    // No code page is set on the reader here. Description, field names and cell texts must each
    // come out decoded to UTF-8.
    EXPECT_EQ(reader.TableCodePage(), 1251);
    EXPECT_EQ(reader.Description(), "Люди");
    ASSERT_EQ(reader.Fields().size(), 3u);
    EXPECT_EQ(reader.Fields()[1].Name, "ИМЯ");
    EXPECT_EQ(reader.Fields()[2].Name, "ГОРОД");
    const TSpreadSheetCells& cells = reader.Sheets.Items(0).Cells;
    EXPECT_EQ(cells.Cell(0, 1)->Value.AsString(), "Иван Петров");
    EXPECT_EQ(cells.Cell(1, 2)->Value.AsString(), "Санкт-Петербург");
}

// Writes the table and its blob file, loads them and returns the exception's text, or an empty
// string when the load succeeds. An empty blob argument writes no blob file at all, so the load
// then runs without one. With statusesAll the deleted records are read too, so their memo
// references are followed as well.
std::string LoadError(const std::string& table, const std::string& blob, bool statusesAll = false)
{
    // Named after the running test: ctest runs tests of other readers at once.
    const std::string base = testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string path = base + "_hostile.dat";
    const std::string blobPath = base + "_hostile.blb";
    WriteFile(path, table);
    if (!blob.empty())
        WriteFile(blobPath, blob);
    std::string error;
    try {
        TTarn reader;
        if (statusesAll)
            reader.RecordStatuses = {TTarnRecordStatus::drsValid, TTarnRecordStatus::drsDeleted};
        reader.LoadFromFile(path);
    } catch (const tavix::sys::Exception& e) {
        error = e.what();
    }
    // The names repeat from call to call within a test, so a blob file left behind would be picked
    // up by a later call that passes none.
    std::remove(path.c_str());
    std::remove(blobPath.c_str());
    return error;
}

// The first record's NOTES reference in tarn5.dat: header, 14 descriptors,
// then the null flag at the field's offset.
size_t NotesReference()
{
    TTarn reader;
    reader.LoadFromFile(DataDir + "tarn5.dat");
    // A descriptor takes 768 bytes, so the first record starts at 127 + 14 * 768 = 10879. One more
    // byte after the field's offset skips the null flag and lands on the reference.
    return 127 + 14 * 768 + reader.Fields()[13].Offset + 1;
}

TEST(ImportTablesTarn, NegativeBlobReferenceReadsItsAbsoluteBlock)
{
    std::string table = ReadFile(DataDir + "tarn5.dat");
    Put32(table, NotesReference(), -1);
    const std::string path = testing::TempDir() + std::to_string(getpid()) + "_import_tables_negative.dat";
    const std::string blobPath = testing::TempDir() + std::to_string(getpid()) + "_import_tables_negative.blb";
    WriteFile(path, table);
    WriteFile(blobPath, ReadFile(DataDir + "tarn5.blb"));
    TTarn reader;
    reader.LoadFromFile(path);
    EXPECT_EQ(reader.Sheets.Items(0).Cells.Cell(0, 13)->Value.AsString(), "short note");
    // Both files go away here, so that the second load below finds no blob file under the same
    // stem.
    std::remove(path.c_str());
    std::remove(blobPath.c_str());
    // Without its blob file the table still loads, with empty texts.
    TTarn alone;
    WriteFile(path, table);
    alone.LoadFromFile(path);
    EXPECT_EQ(alone.Sheets.Items(0).Cells.Cell(0, 1)->Value.AsString(), "Ann Smith");
    std::remove(path.c_str());
}

TEST(ImportTablesTarnHostile, EncryptedTablesAreRefused)
{
    std::string v5 = ReadFile(DataDir + "tarn5.dat");
    // The flag sits at offset 86 in this layout and at 172 in the one with the 512-byte header.
    v5[86] = 1;
    EXPECT_EQ(LoadError(v5, ""), "This file is encrypted.");
    std::string v6 = ReadFile(DataDir + "tarn6.dat");
    v6[172] = 1;
    EXPECT_EQ(LoadError(v6, ""), "This file is encrypted.");
}

TEST(ImportTablesTarnHostile, DamagedTablesAndBlobChains)
{
    const std::string table = ReadFile(DataDir + "tarn5.dat");
    const std::string blob = ReadFile(DataDir + "tarn5.blb");
    const size_t notes = NotesReference();
    // Descriptors start here and take 768 bytes each, with the field's offset in the record at
    // byte 90; the third one's is at 127 + 1536 + 90 = 1753.
    const size_t descriptors = 127;
    struct Case {
        const char* name;
        std::function<void(std::string&, std::string&)> damage;
        // A fragment of the expected message; an empty one means that the load must succeed.
        const char* error;
    };
    // This header keeps one more than the record count, so writing 0 gives -1 and 1000001 gives
    // 1000000 records. Within a blob block, byte 4 holds the number of the next block and byte 14
    // the length, here set to 1073741824. The two cases that change the memo's block number end
    // differently: 5000 gives an empty text, 7 an error.
    const Case cases[] = {
        {"record size 0", [](std::string& t, std::string&) { Put16(t, 21, 0); }, "the record size is 0"},
        {"record count beyond the file", [](std::string& t, std::string&) { Put32(t, 13, 1000001); },
         "records of"},
        {"negative record count", [](std::string& t, std::string&) { Put32(t, 13, 0); }, "records"},
        {"field count beyond the file", [](std::string& t, std::string&) { Put16(t, 23, 60000); },
         "fields, more than the file holds"},
        {"field past the record",
         [&](std::string& t, std::string&) { Put16(t, descriptors + 768 * 2 + 90, 4000); }, "lies outside the"},
        {"field on the status byte",
         [&](std::string& t, std::string&) { Put16(t, descriptors + 768 * 2 + 90, 0); }, "lies outside the"},
        {"blob block size 0", [](std::string& t, std::string&) { Put32(t, 4, 0); }, "leaves no room"},
        {"blob chain returning to its start",
         [](std::string&, std::string& b) {
             // The third record's memo starts at block 2 and runs on to 5.
             Put32(b, 512 + 3 * 512 + 4, 2);
         },
         "returns to block 2"},
        {"blob length beyond the blob file",
         [](std::string&, std::string& b) { Put32(b, 512 + 14, 1 << 30); }, "more than the blob file holds"},
        {"blob block number beyond the blob file's size",
         [&](std::string& t, std::string&) { Put32(t, notes, 5000); }, ""},
        {"blob block past the end of the blob file", [&](std::string& t, std::string&) { Put32(t, notes, 7); },
         "past the end of the blob file"},
        {"blob chain past the blob file",
         [](std::string&, std::string& b) { Put32(b, 512 + 512 + 4, 90); }, "past the end of the blob file"},
        {"header cut off", [](std::string& t, std::string&) { t.resize(100); }, "header is cut off"},
    };
    for (const Case& c : cases) {
        std::string t = table, b = blob;
        c.damage(t, b);
        const std::string error = LoadError(t, b);
        if (*c.error == 0) {
            EXPECT_EQ(error, "") << c.name << ": a block number beyond the blob file gives an empty text";
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
            // The message must also name the table file, even when the damage lies in the blob
            // file.
            EXPECT_NE(error.find("_hostile.dat"), std::string::npos) << c.name << ": " << error;
        }
    }
    // Cut at every length, the table loads or fails cleanly.
    for (size_t size = 0; size < table.size(); size += 37)
        LoadError(table.substr(0, size), blob);
    // Size 0 is the case without a blob file, since LoadError writes none for an empty string.
    // Deleted records are included so that their memo references meet the shortened file too. The
    // returned text is ignored; an exception other than sys::Exception would still fail the test.
    for (size_t size = 0; size < blob.size(); size += 29)
        LoadError(table, blob.substr(0, size), true);
}

} // namespace
