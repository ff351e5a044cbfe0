// The Lotus 1-2-3 and Quattro Pro readers on struct-written fixtures (the
// committed make_lotus_quattro.py), checked against wks2csv's and olefile's
// output, plus the edge cases of the record table and a hostile table.
#include "import/KVWKS.h"
#include "support/BuildPaths.h"
#include "import/KVWQ.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace tavix::importer;
using tavix::sys::Variant;
using tavix::sys::TVarType;

namespace {

const std::string DataDir = tavix::test::SourcePath("/tests/data/import/sheets/");

// Reads in binary so that no byte is translated. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Code and length are both written low byte first, and the length always matches the body. Cases
// that need a header lying about its length spell out the four bytes by hand.
std::string Rec(uint16_t code, const std::string& body)
{
    std::string out;
    out += char(code & 0xFF);
    out += char(code >> 8);
    out += char(body.size() & 0xFF);
    out += char((body.size() >> 8) & 0xFF);
    return out + body;
}

std::string U16(uint16_t v)
{
    return std::string{char(v & 0xFF), char(v >> 8)};
}

// Reads bytes through a file, the path on which a reader tells plain record
// streams from compound documents.
void LoadBytes(TSpreadSheetFile& reader, const std::string& bytes)
{
    // The name differs from the one the Excel tests use, and the process id separates parallel
    // runs, so neither can remove the other's file.
    const std::string path = testing::TempDir() + std::to_string(getpid()) + "_import_sheets_case.bin";
    {
        // The block ends before the load so that the bytes are on disk and the file is closed when
        // the reader opens it.
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << bytes;
    }
    try {
        reader.LoadFromFile(path);
    } catch (...) {
        // Cleans up and passes the original exception on, because ExpectCleanError tells errors
        // apart by their type.
        std::remove(path.c_str());
        throw;
    }
    std::remove(path.c_str());
}

const TKVICell* CellAt(TSpreadSheetFile& reader, int sheet, int row, int column)
{
    return reader.Sheets.Items(sheet).Cells.Cell(row, column);
}

// Compares type, text and alignment. The type check separates a smallint 5 from a double 5, which
// may print alike. A missing cell ends only this helper, not the calling test, so the remaining
// cells are still checked.
void ExpectCell(TSpreadSheetFile& reader, int sheet, int row, int column, const Variant& value, TAlignment alignment)
{
    const TKVICell* cell = CellAt(reader, sheet, row, column);
    ASSERT_NE(cell, nullptr) << sheet << ":" << row << "," << column;
    EXPECT_EQ(cell->Value.VarType(), value.VarType()) << sheet << ":" << row << "," << column;
    EXPECT_EQ(cell->Value.AsString(), value.AsString()) << sheet << ":" << row << "," << column;
    EXPECT_EQ(cell->Alignment, alignment) << sheet << ":" << row << "," << column;
}

TEST(ImportSheetsLotus, Wk1FixtureReadsEveryCell)
{
    TLotus123 reader;
    // The label's accented byte needs a page to decode it; the expected text further down is its
    // UTF-8 form, C3 A9. The next test reads the same file with page 850.
    reader.CodePage = 1252;
    std::vector<int> widths;
    reader.LoadFromFile(DataDir + "lotus.wk1");
    EXPECT_EQ(reader.Version, TWKSVersion::wvWKS1);
    using A = TAlignment;
    ExpectCell(reader, 0, 0, 0, Variant::FromSmallint(-42), A::taRightJustify);
    ExpectCell(reader, 0, 0, 1, Variant(3.25), A::taRightJustify);
    // One text under three alignments: whatever marks the alignment in the file must set the
    // cell's property and not remain in the text.
    ExpectCell(reader, 0, 1, 0, Variant("Total"), A::taCenter);
    ExpectCell(reader, 0, 1, 1, Variant("Total"), A::taRightJustify);
    ExpectCell(reader, 0, 1, 2, Variant("Total"), A::taLeftJustify);
    ExpectCell(reader, 0, 1, 3, Variant("Caf\xC3\xA9"), A::taLeftJustify);
    ExpectCell(reader, 0, 2, 0, Variant(7.5), A::taLeftJustify);
    ExpectCell(reader, 0, 2, 1, Variant::FromInteger(0), A::taLeftJustify); // not-a-number result
    EXPECT_EQ(CellAt(reader, 0, 2, 2), nullptr);                            // blank, LoadNULLs off
    ExpectCell(reader, 0, 4, 3, Variant::FromSmallint(9), A::taRightJustify);
    const TSpreadSheetCells& cells = reader.Sheets.Items(0).Cells;
    // Both are zero-based positions, not counts, and come from the cell at row 4, column 3.
    EXPECT_EQ(cells.LastRow, 4);
    EXPECT_EQ(cells.LastColumn, 3);
    EXPECT_EQ(reader.Sheets.Items(0).ColumnWidths, (std::vector<int>{12, 12}));
}

// wks2csv (libwps) read the same file; its numbers and texts agree with ours
// (it prints the not-a-number result as "nan" and decodes labels with the DOS
// page, so the reader is given that page here).
TEST(ImportSheetsLotus, Wk1AgreesWithWks2csv)
{
    std::istringstream oracle(ReadFile(DataDir + "lotus.wk1.wks2csv.csv"));
    std::string line;
    // Dropping the header makes the next line row 0, in step with the reader's zero-based rows.
    std::getline(oracle, line); // column header
    TLotus123 reader;
    reader.CodePage = 850;
    reader.LoadFromFile(DataDir + "lotus.wk1");
    int row = 0;
    // The listing ends at an empty line or at the end of the file, whichever comes first.
    while (std::getline(oracle, line) && !line.empty()) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        // Takes the quotes off each field: a quoted 7.5 has five characters, and substr(1, 3)
        // leaves 7.5. Splitting at commas works only while no field contains one, which a new
        // label in the fixture must respect.
        while (std::getline(split, field, ','))
            fields.push_back(field.substr(1, field.size() - 2));
        for (int col = 0; col < int(fields.size()); ++col) {
            const TKVICell* cell = CellAt(reader, 0, row, col);
            const std::string& expected = fields[size_t(col)];
            // An empty field means the reader must have no cell there. A "nan" field is not
            // compared, because the reader delivers the integer 0 for that result.
            if (expected.empty() || expected == "nan") {
                if (expected.empty()) {
                    EXPECT_EQ(cell, nullptr) << row << "," << col;
                }
                continue;
            }
            ASSERT_NE(cell, nullptr) << row << "," << col;
            // Texts are compared as they are, numbers by value, since the two programs need not
            // format a number the same way.
            if (cell->Value.VarType() == TVarType::varString) {
                EXPECT_EQ(cell->Value.AsString(), expected);
            } else {
                EXPECT_DOUBLE_EQ(cell->Value.AsDouble(), std::stod(expected)) << row << "," << col;
            }
        }
        ++row;
    }
    // Without this count the test would pass on an absent or empty listing, because the loop would
    // compare nothing.
    EXPECT_EQ(row, 5);
}

TEST(ImportSheetsLotus, Wk3FixtureSheetsAndPackedNumbers)
{
    TLotus123 reader;
    reader.LoadFromFile(DataDir + "lotus.wk3");
    EXPECT_EQ(reader.Version, TWKSVersion::wvWKS4);
    // An ASSERT, since the lines below access sheet 1 and make no sense if it is not there.
    ASSERT_EQ(reader.Sheets.Count(), 2);
    EXPECT_EQ(reader.Sheets.Items(0).Caption, u"First");
    EXPECT_EQ(reader.Sheets.Items(1).Caption, u"Second");
    using A = TAlignment;
    ExpectCell(reader, 0, 0, 0, Variant("Head"), A::taCenter);
    ExpectCell(reader, 0, 1, 0, Variant(3.5), A::taRightJustify);
    ExpectCell(reader, 0, 2, 0, Variant(100000.0), A::taRightJustify);
    // The type does not follow from the value being whole: 100000 and 0 are expected as doubles,
    // this 5 as an integer.
    ExpectCell(reader, 0, 4, 0, Variant::FromInteger(5), A::taRightJustify);
    // A tolerance is used because 0.1 has no exact binary form and the packed number need not
    // unpack to the nearest double.
    EXPECT_NEAR(CellAt(reader, 0, 3, 0)->Value.AsDouble(), 0.1, 1e-15);
    ExpectCell(reader, 1, 0, 2, Variant(-1.5), A::taRightJustify);
    ExpectCell(reader, 1, 1, 2, Variant(0.0), A::taRightJustify);
}

TEST(ImportSheetsLotus, BlankWithLoadNullsAndPassword)
{
    TLotus123 reader;
    reader.LoadNULLs = true;
    std::vector<std::pair<int, int>> nulls;
    reader.OnCellValue = [&](TSpreadSheetFile*, int, int row, int col, int, const Variant& v, TAlignment) {
        if (v.IsNull())
            nulls.emplace_back(row, col);
    };
    // In the record the column comes before the row, after one leading byte: column 2, row 7. The
    // handler gets the row first, so the expected pair is 7, 2. This reader takes plain records
    // from a stream, without a compound document around them.
    std::istringstream blank(Rec(0, U16(0x0404)) + Rec(0x0C, std::string("\xFF", 1) + U16(2) + U16(7)));
    reader.LoadFromStream(blank);
    EXPECT_EQ(nulls, (std::vector<std::pair<int, int>>{{7, 2}}));

    // The same reader is used again, so the second load starts from its own BOF and is not helped
    // or hurt by the first.
    std::istringstream locked(Rec(0, U16(0x0404)) + Rec(0x37, "abcd"));
    try {
        reader.LoadFromStream(locked);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Could not read the password protected file");
    }
}

TEST(ImportSheetsLotus, BofDecidesTheVersion)
{
    // The mapping is not one to one: 0x1003 and 0x1005 share a version, as do 0x1002 and 0x8007,
    // so a version cannot be turned back into its BOF value.
    struct Case {
        uint16_t bof;
        TWKSVersion version;
    } cases[] = {{0x0404, TWKSVersion::wvWKS1}, {0x0405, TWKSVersion::wvWKS2}, {0x0406, TWKSVersion::wvWR1},
                 {0x1000, TWKSVersion::wvWKS3}, {0x1002, TWKSVersion::wvWKS4}, {0x1003, TWKSVersion::wv123},
                 {0x1005, TWKSVersion::wv123},  {0x8007, TWKSVersion::wvWKS4}};
    for (const Case& c : cases) {
        // A new reader per case, so a version left over from the case before cannot make this one
        // pass.
        TLotus123 reader;
        std::istringstream s(Rec(0, U16(c.bof)));
        reader.LoadFromStream(s);
        EXPECT_EQ(reader.Version, c.version) << c.bof;
    }
    // 0xBFFF ends reading: the cell after it is never seen.
    TLotus123 reader;
    // The integer record is complete, five bytes and a 16-bit value, so only the end marker can be
    // the reason it is missing. The sheet count of 0 also shows that a BOF alone creates no sheet.
    std::istringstream s(Rec(0, U16(0x0404)) + Rec(0, U16(0xBFFF)) + Rec(0x0D, std::string(5, '\0') + U16(1)));
    reader.LoadFromStream(s);
    EXPECT_EQ(reader.Sheets.Count(), 0);
    // A later unknown BOF is ignored; a first one is not.
    std::istringstream later(Rec(0, U16(0x0404)) + Rec(0, U16(0x4444)));
    reader.LoadFromStream(later);
    std::istringstream first(Rec(0, U16(0x4444)));
    // The reader has already accepted good BOFs in earlier loads, so this proves that "first" is
    // judged anew for each load.
    EXPECT_THROW(reader.LoadFromStream(first), std::exception);
}

// The name appears only in failure messages, where it tells which of the many inputs misbehaved.
struct HostileCase {
    const char* name;
    std::string bytes;
};

// Only the program's own exception type with a non-empty message counts as clean. Any other
// exception leaves the helper and fails the test. A load without error is recorded, and the loop
// goes on to the next case.
void ExpectCleanError(TSpreadSheetFile& reader, const HostileCase& c)
{
    try {
        LoadBytes(reader, c.bytes);
        ADD_FAILURE() << c.name << ": no error";
    } catch (const tavix::sys::Exception& e) {
        EXPECT_FALSE(std::string(e.what()).empty()) << c.name;
    }
}

TEST(ImportSheetsLotus, HostileInputEndsWithCleanErrors)
{
    std::vector<HostileCase> cases;
    const std::string file = ReadFile(DataDir + "lotus.wk1");
    // Truncated at every byte that is not a record boundary: inside a header or a body.
    std::vector<size_t> boundaries;
    // Steps from record to record by adding the 4-byte header and the stored length: a 2-byte body
    // moves p from 0 to 6. The casts to uint8_t matter where char is signed, since a length byte
    // of 0x80 or more would otherwise count as negative.
    for (size_t p = 0; p + 4 <= file.size();) {
        boundaries.push_back(p);
        p += 4 + (uint8_t(file[p + 2]) | (uint8_t(file[p + 3]) << 8));
    }
    // A cut on a boundary leaves a shorter but well-formed stream of whole records, for which no
    // error can be demanded, so those cuts are left out.
    for (size_t cut = 1; cut < file.size(); ++cut)
        if (std::find(boundaries.begin(), boundaries.end(), cut) == boundaries.end())
            cases.push_back({"truncated", file.substr(0, cut)});
    // The header announces 65535 bytes and only 100 follow.
    cases.push_back({"body 0xFFFF", Rec(0, U16(0x0404)) + std::string("\x0E\x00\xFF\xFF", 4) + std::string(100, 'x')});
    // Here all 0x8001 bytes are present, so the error cannot come from missing data.
    cases.push_back({"body 0x8001", Rec(0, U16(0x0404)) + std::string("\x0E\x00\x01\x80", 4) + std::string(0x8001, 'x')});
    // The record cases need a valid BOF in front, or they would fail for lacking one and never
    // reach the record under test.
    const std::string wk1 = Rec(0, U16(0x0404));
    const std::string wk3 = Rec(0, U16(0x1002));
    // Every cell record one byte shorter than the fields it names.
    cases.push_back({"short integer", wk1 + Rec(0x0D, std::string(6, '\0'))});
    cases.push_back({"short number", wk1 + Rec(0x0E, std::string(12, '\0'))});
    cases.push_back({"short label", wk1 + Rec(0x0F, std::string(6, '\0'))});
    // Holds just the five bytes that precede a label's text, so there is nothing left for the text
    // itself.
    cases.push_back({"label length 5", wk1 + Rec(0x0F, std::string(5, '\0'))});
    cases.push_back({"short formula", wk1 + Rec(0x10, std::string(12, '\0'))});
    cases.push_back({"short range", wk1 + Rec(0x06, std::string(7, '\0'))});
    cases.push_back({"short widths", wk1 + Rec(0x24, std::string(3, '\0'))});
    cases.push_back({"short wide label", wk3 + Rec(0x16, std::string(5, '\0'))});
    cases.push_back({"short small number", wk3 + Rec(0x18, std::string(5, '\0'))});
    cases.push_back({"short sheet name", wk3 + Rec(0x23, std::string(4, '\0'))});
    cases.push_back({"short packed", wk3 + Rec(0x25, std::string(7, '\0'))});
    cases.push_back({"short wide number", wk3 + Rec(0x28, std::string(11, '\0'))});
    // One byte where the version needs two, and in the very first record, before any version is
    // known.
    cases.push_back({"short bof", Rec(0, "\x04")});
    for (const HostileCase& c : cases) {
        TLotus123 reader;
        ExpectCleanError(reader, c);
    }
}

// Covers the single-sheet format, which the notebook tests below do not touch.
TEST(ImportSheetsQuattro, Wq1FixtureReadsEveryCell)
{
    TQuattroPro reader;
    reader.LoadFromFile(DataDir + "quattro.wq1");
    EXPECT_EQ(reader.Version, TWQVersion::qvWQ1);
    using A = TAlignment;
    ExpectCell(reader, 0, 0, 0, Variant::FromSmallint(12), A::taRightJustify);
    ExpectCell(reader, 0, 0, 1, Variant(2.5), A::taRightJustify);
    ExpectCell(reader, 0, 1, 0, Variant("Label"), A::taCenter);
    ExpectCell(reader, 0, 1, 1, Variant(4.0), A::taLeftJustify);
    EXPECT_EQ(CellAt(reader, 0, 1, 2), nullptr);
    // The last row is 3, below the cells checked one by one, so it also shows that reading went on
    // to the lower part of the sheet.
    EXPECT_EQ(reader.Sheets.Items(0).Cells.LastRow, 3);
    EXPECT_EQ(reader.Sheets.Items(0).ColumnWidths, (std::vector<int>{9, 9, 9}));
}

// Shared by the three ways of loading below, so they are held to the same values and a difference
// points at the container, not at the records.
void ExpectNotebook(TQuattroPro& reader)
{
    EXPECT_EQ(reader.Version, TWQVersion::qvWQ2);
    ASSERT_EQ(reader.Sheets.Count(), 2);
    EXPECT_EQ(reader.Sheets.Items(0).Caption, u"Alpha");
    EXPECT_EQ(reader.Sheets.Items(1).Caption, u"Beta");
    using A = TAlignment;
    ExpectCell(reader, 0, 0, 0, Variant::FromSmallint(5), A::taRightJustify);
    ExpectCell(reader, 0, 0, 1, Variant(1.25), A::taRightJustify);
    EXPECT_EQ(CellAt(reader, 0, 0, 1)->FormatIndex, 3);
    ExpectCell(reader, 0, 0, 2, Variant("Right"), A::taRightJustify);
    ExpectCell(reader, 1, 3, 0, Variant(8.0), A::taLeftJustify);
}

TEST(ImportSheetsQuattro, PlainAndNotebookReadTheSameRecords)
{
    TQuattroPro plain;
    plain.LoadFromFile(DataDir + "quattro.wq2");
    ExpectNotebook(plain);

    // The compound file holds "_MAIN" after another stream (olefile's listing).
    EXPECT_EQ(ReadFile(DataDir + "notebook.wb3.olefile.txt"), "Other 4096\n_MAIN 4110\n");
    TQuattroPro storage;
    int progress = 0;
    // Only the fact that progress is reported is checked. The number of calls is left open, so the
    // step size can change.
    storage.ProgressProc = [&](int, int) { ++progress; };
    storage.LoadFromFile(DataDir + "notebook.wb3");
    ExpectNotebook(storage);
    EXPECT_GT(progress, 0);

    // The compound document is read here from memory, which shows that the container is recognised
    // without a file path.
    TQuattroPro fromStream;
    std::istringstream s(ReadFile(DataDir + "notebook.wb3"));
    fromStream.LoadFromStream(s);
    ExpectNotebook(fromStream);
}

// Each block uses its own reader, because the handlers and errors of one would affect the next.
TEST(ImportSheetsQuattro, EdgeCases)
{
    TQuattroPro reader;
    try {
        reader.LoadFromFile(DataDir + "nomain.wb3");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "File is not valid QuattroPro Workbook");
    }
    // Any BOF outside the table, not only the first, stops the load.
    std::string bad = Rec(0, U16(0x5120)) + Rec(0, U16(0x7777));
    TQuattroPro second;
    try {
        LoadBytes(second, bad);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "File is not a QuattroPro file");
    }
    // A blank is reported as Null without LoadNULLs; the model stores nothing.
    int nulls = 0;
    TQuattroPro blanks;
    // IsNull adds 1 for a Null and 0 for a value, so the total would also reveal a blank reported
    // twice.
    blanks.OnCellValue = [&](TSpreadSheetFile*, int, int, int, int, const Variant& v, TAlignment) { nulls += v.IsNull(); };
    LoadBytes(blanks, Rec(0, U16(0x5121)) + Rec(0x0C, std::string(6, '\0')));
    EXPECT_EQ(nulls, 1);
    // A name record for a sheet that does not exist yet changes nothing.
    TQuattroPro names;
    // The byte 2 selects a sheet counted from zero, while default captions count from one: 2 + 1
    // gives Sheet3. The list still has a single entry, so no empty sheets are filled in before it.
    LoadBytes(names, Rec(0, U16(0x5121)) + Rec(0xCA, std::string(1, '\x02')) + Rec(0xCC, "Late"));
    ASSERT_EQ(names.Sheets.Count(), 1);
    EXPECT_EQ(names.Sheets.Items(0).Caption, u"Sheet3");
    // OnErrorProcess may clear Abort: the damaged record is passed over.
    TQuattroPro lenient;
    lenient.OnErrorProcess = [](TSpreadSheetFile*, const std::exception&, bool& abort) { abort = false; };
    // The one-byte body is too short for its record and raises the error. The record behind it is
    // complete, with column 1 and row 2, and the cell found at row 2, column 1 proves that the
    // reader resumed at the right offset.
    LoadBytes(lenient, Rec(0, U16(0x5121)) + Rec(0x0E, "x") + Rec(0x0D, U16(1) + U16(2) + std::string(1, '\0') + U16(3)));
    ASSERT_NE(CellAt(lenient, 0, 2, 1), nullptr);
}

// Works on a new copy of the good notebook each time, so a case differs from a loadable file only
// by its own damage.
std::string CompoundWith(const std::function<void(std::string&)>& damage)
{
    std::string bytes = ReadFile(DataDir + "notebook.wb3");
    damage(bytes);
    return bytes;
}

// Overwrites four bytes in place, low byte first. It does not extend the string, so the offset
// must lie at least four bytes before the end.
void Put32(std::string& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

TEST(ImportSheetsQuattro, HostileInputEndsWithCleanErrors)
{
    std::vector<HostileCase> cases;
    const std::string wq2 = ReadFile(DataDir + "quattro.wq2");
    for (size_t cut = 1; cut < wq2.size(); cut += 1) {
        std::string part = wq2.substr(0, cut);
        // only cuts inside a header or body
        size_t p = 0;
        // Follows the stored lengths as far as whole headers fit. If the first record is six
        // bytes, a cut at 6 ends with p equal to the size and is skipped, while a cut at 5 jumps
        // to 6, past the end, and is kept.
        while (p + 4 <= part.size())
            p += 4 + (uint8_t(wq2[p + 2]) | (uint8_t(wq2[p + 3]) << 8));
        if (p != part.size())
            cases.push_back({"truncated", part});
    }
    // A valid start for the record cases, so that the error comes from the short body and not from
    // a missing BOF.
    const std::string bof = Rec(0, U16(0x5121));
    cases.push_back({"body 0xFFFF", bof + std::string("\x0E\x00\xFF\xFF", 4) + std::string(16, 'x')});
    // The number record is longer here than in the Lotus format: 13 bytes are already too few,
    // where the Lotus test has to go down to 12.
    cases.push_back({"short number", bof + Rec(0x0E, std::string(13, '\0'))});
    cases.push_back({"short label", bof + Rec(0x0F, std::string(7, '\0'))});
    cases.push_back({"short dimensions", bof + Rec(0x06, std::string(7, '\0'))});
    cases.push_back({"short integer", bof + Rec(0x0D, std::string(6, '\0'))});
    // Compound-file damage: a cyclic FAT, a stream past the file's end, a stream
    // claiming more than the file holds, a directory sector past the end.
    cases.push_back({"cyclic FAT", CompoundWith([](std::string& b) { Put32(b, 512 + 4 * 14, 10); })});
    // Table entries are four bytes wide and start at offset 512, so 512 + 4 * 11 = 556 is entry
    // 11. Made to point at itself, it gives a chain without an end, and the reader must stop by
    // its own check.
    cases.push_back({"FAT self loop", CompoundWith([](std::string& b) { Put32(b, 512 + 4 * 11, 11); })});
    // Entry 12 now names sector 4000, far outside this small file.
    cases.push_back({"sector past end", CompoundWith([](std::string& b) { Put32(b, 512 + 4 * 12, 4000); })});
    // Directory entries are 128 bytes and start at offset 1024 here. This is the size field, at
    // offset 120, of the third one, so the claimed size must be checked against the data that is
    // really there.
    cases.push_back({"stream size huge", CompoundWith([](std::string& b) { Put32(b, 1024 + 128 * 2 + 120, 0x7FFFFFF0); })});
    // Offset 48 in the header holds the first directory sector, so the load fails before any
    // stream name can be looked up.
    cases.push_back({"directory past end", CompoundWith([](std::string& b) { Put32(b, 48, 9999); })});
    // With 512-byte sectors behind a 512-byte header, 6000 falls inside a sector, 368 bytes into
    // it, so the last one is incomplete.
    cases.push_back({"truncated compound", CompoundWith([](std::string& b) { b.resize(6000); })});
    for (const HostileCase& c : cases) {
        TQuattroPro reader;
        ExpectCleanError(reader, c);
    }
}

} // namespace
