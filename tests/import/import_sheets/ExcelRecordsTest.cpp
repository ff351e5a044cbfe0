// The Excel reader's record table on hand-built plain record files: date
// detection, RK numbers, formula results, shared strings across CONTINUE,
// sheet seeking, dimensions, alignment, code pages and the failures.
#include "import/KVXLS.h"
#include "support/BuildPaths.h"

#include "platform/sys/Exception.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

using namespace tavix::importer;
using tavix::sys::TVarType;
using tavix::sys::Variant;

namespace {

const std::string DataDir = tavix::test::SourcePath("/tests/data/import/excel/");

// Puts the low byte first, so U16(0x0500) gives the bytes 00 05. The braces build the string from
// a list of two characters, which keeps zero bytes that a C string would end at.
std::string U16(uint16_t v)
{
    return std::string{char(v & 0xFF), char(v >> 8)};
}

// Low half first, each half through U16: U32(0x3FF00000) becomes 00 00 F0 3F.
std::string U32(uint32_t v)
{
    return U16(uint16_t(v & 0xFFFF)) + U16(uint16_t(v >> 16));
}

// Copies the double's bytes as they lie in memory, so their order follows the host, whereas U16
// and U32 fix theirs by shifting.
std::string F64(double d)
{
    std::string out(8, '\0');
    std::memcpy(out.data(), &d, 8);
    return out;
}

// The length field is taken from the body, so header and body agree by construction. It has 16
// bits, which limits a body to 65535 bytes.
std::string Rec(uint16_t code, const std::string& body)
{
    return U16(code) + U16(uint16_t(body.size())) + body;
}

// A plain BIFF5 worksheet: BOF, the given records, EOF.
std::string Biff5(const std::string& records)
{
    // The wrapper adds 12 bytes in front, a 4-byte header and 8 bytes of body, and a bare 4-byte
    // header behind. The caller's records stay in the order given, which matters for tables that
    // are indexed by position.
    return Rec(0x0809, U16(0x0500) + U16(0x0010) + U32(0)) + records + Rec(0x000A, "");
}

// The body is 16 bytes with the format number at offset 2 and the alignment at offset 6. It
// carries no index: the first Xf in a stream is XF 0, the next XF 1, so adding or moving one
// renumbers the cells' references.
std::string Xf(uint16_t format, uint8_t alignment = 0)
{
    return Rec(0x00E0, U16(0) + U16(format) + U16(0) + std::string(1, char(alignment)) + std::string(9, '\0'));
}

// The xf argument is a position among the Xf records, not a format number. Reader and test would
// disagree silently if the two were mixed up.
std::string Number(uint16_t row, uint16_t column, uint16_t xf, double value)
{
    return Rec(0x0203, U16(row) + U16(column) + U16(xf) + F64(value));
}

// The length counts bytes, not characters, and the text goes in undecoded. That lets a test pass
// raw code page bytes such as C0 E1 and see what the reader makes of them.
std::string Label(uint16_t row, uint16_t column, const std::string& text)
{
    return Rec(0x0204, U16(row) + U16(column) + U16(0) + U16(uint16_t(text.size())) + text);
}

// The result argument must be exactly eight bytes, either F64 for a number or Special for another
// kind, because the fields behind it have fixed offsets.
std::string Formula(uint16_t row, uint16_t column, uint16_t xf, const std::string& result)
{
    return Rec(0x0006, U16(row) + U16(column) + U16(xf) + result + U16(0) + U32(0) + U16(3) + "\x1E\x01\x00");
}

// The two FF bytes at the end fall on the sign and exponent of a little-endian double, a pattern
// no finite number has, so a reader can tell these results from numeric ones. Byte 0 holds the
// kind and byte 2 the value: Special(2, 7) is error code 7.
std::string Special(uint8_t kind, uint8_t value)
{
    return std::string{char(kind), 0, char(value), 0, 0, 0, char(0xFF), char(0xFF)};
}

// Goes through a real file because LoadFromFile accepts a plain record stream, while this reader's
// LoadFromStream insists on a compound document, as NotAWorkbook checks.
void LoadBytes(TSpreadSheetFile& reader, const std::string& bytes)
{
    // The process id keeps test processes that run side by side from overwriting each other's
    // file. Loads within one process reuse the name, one after the other.
    const std::string path = testing::TempDir() + std::to_string(getpid()) + "_import_sheets_excel.xls";
    {
        // The inner block closes the stream, and so flushes it, before the reader opens the same
        // path. Without it the reader could see an empty or partial file.
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << bytes;
    }
    try {
        reader.LoadFromFile(path);
    } catch (...) {
        // Removes the file on failure too, then rethrows the same exception, so callers can still
        // match its type and message.
        std::remove(path.c_str());
        throw;
    }
    std::remove(path.c_str());
}

// A null result means that no cell is stored at that place, which tests use to prove that a record
// was reported as nothing or not kept.
const TKVICell* At(TSpreadSheetFile& reader, int sheet, int row, int column)
{
    return reader.Sheets.Items(sheet).Cells.Cell(row, column);
}

// An empty string means the load succeeded, so comparing with a message fails both on a wrong
// error and on a missing one. Exceptions of other types pass through and fail the test.
std::string LoadError(TSpreadSheetFile& reader, const std::string& bytes)
{
    try {
        LoadBytes(reader, bytes);
    } catch (const tavix::sys::Exception& e) {
        return e.what();
    }
    return "";
}

// All seven cells hold the same number, 36526, so only the format lookup can decide which of them
// become dates.
TEST(ImportSheetsExcelRecords, DatesFollowTheCellsFormat)
{
    // Four Xf records make up the table: XF 0 has format 14, XF 1 format 2, XF 2 format 0 and XF 3
    // the custom format 164. The cells in rows 3 to 5 name XF 15, 4 and 60, which lie outside it,
    // and the reader then takes the index itself as a format number.
    const std::string records = Xf(14) + Xf(2) + Xf(0) + Rec(0x041E, U16(164) + "\x04yyyy") + Xf(164) +
                                Number(0, 0, 0, 36526) + Number(1, 0, 1, 36526) + Number(2, 0, 2, 36526) +
                                Number(3, 0, 15, 36526) + Number(4, 0, 4, 36526) + Number(5, 0, 60, 36526) +
                                Number(6, 0, 3, 36526);
    TMSExcel reader;
    LoadBytes(reader, Biff5(records));
    const struct {
        int row;
        bool date;
        const char* why;
    } cases[] = {
        {0, true, "XF 0 has format 14, m/d/yy"},
        {1, false, "XF 1 has format 2, 0.00"},
        {2, false, "format 0 is never a date"},
        {3, true, "XF 15 lies beyond the XF table: format 15, d-mmm-yy"},
        {4, false, "XF 4 beyond the table: format 4, #,##0.00"},
        {5, false, "XF 60 beyond both tables"},
        {6, true, "a FORMAT record's own date format"},
    };
    for (const auto& c : cases) {
        const TKVICell* cell = At(reader, 0, c.row, 0);
        ASSERT_NE(cell, nullptr) << c.why;
        // Becoming a date changes only the type. The serial number must come through unaltered,
        // which the next check covers for both kinds.
        EXPECT_EQ(cell->Value.VarType() == TVarType::varDate, c.date) << c.why;
        EXPECT_EQ(cell->Value.AsDouble(), 36526) << c.why;
    }
    EXPECT_EQ(reader.Formats()[164], "yyyy");
    EXPECT_EQ(reader.Formats()[14], "m/d/yy");
    EXPECT_EQ(reader.Formats()[49], "@");
    // The literal is split because two question marks followed by a slash form a trigraph, which a
    // compiler honouring trigraphs would turn into a backslash.
    EXPECT_EQ(reader.Formats()[13], "# ?" "?/??");
    // A number without a known format reads as empty text and does not shift later entries such as
    // 49.
    EXPECT_TRUE(reader.Formats()[30].empty());
}

// Checks the conversion on its own first, then through both records that carry RK values, so a
// failure shows whether the arithmetic or the record parsing broke.
TEST(ImportSheetsExcelRecords, RkNumbers)
{
    // Bit 1 marks an integer in the upper 30 bits and bit 0 asks for division by 100. So (1234 <<
    // 2) | 3 is 1234 / 100 = 12.34. The integer is signed: -7 is stored as 0xFFFFFFE6, and
    // shifting it down must keep the sign. Without bit 1 the value is the upper half of a double
    // whose lower half is zero.
    const struct {
        uint32_t rk;
        double value;
    } cases[] = {
        {2, 0},                                // integer bit only
        {(1234u << 2) | 3, 12.34},             // integer divided by 100
        {(5u << 2) | 2, 5},
        {uint32_t(-7 * 4) | 2, -7},
        {0x3FF00000, 1.0},                     // the upper half of a double
        {0x3FF00001, 0.01},
        {0xC0240000, -10.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TMSExcel::RKToNumber(c.rk), c.value) << std::hex << c.rk;

    TMSExcel reader;
    // The second RK record packs several cells: row 1, first column 2, three pairs of XF and
    // number, then last column 4. Column 3 uses XF 0 with date format 14, and its neighbours use
    // XF 1, so the XF must be read per cell.
    LoadBytes(reader, Biff5(Xf(14) + Xf(0) +
                            Rec(0x027E, U16(0) + U16(0) + U16(1) + U32((1234u << 2) | 3)) +
                            Rec(0x00BD, U16(1) + U16(2) + U16(1) + U32(2) + U16(0) + U32((40000u << 2) | 2) + U16(1) +
                                            U32(0x3FF00000) + U16(4))));
    EXPECT_DOUBLE_EQ(At(reader, 0, 0, 0)->Value.AsDouble(), 12.34);
    EXPECT_EQ(At(reader, 0, 1, 2)->Value.AsDouble(), 0);
    EXPECT_EQ(At(reader, 0, 1, 3)->Value.VarType(), TVarType::varDate) << "MULRK cell with a date XF";
    EXPECT_EQ(At(reader, 0, 1, 3)->Value.AsDouble(), 40000);
    EXPECT_EQ(At(reader, 0, 1, 4)->Value.AsDouble(), 1.0);
    // FormatIndex holds the position in the XF table, not the format number: XF 1 has format 0
    // here, yet 1 is expected.
    EXPECT_EQ(At(reader, 0, 1, 4)->FormatIndex, 1);
}

// A formula's text result is not in the formula record. It follows in a record of its own, so the
// reader has to remember which cell it belongs to.
TEST(ImportSheetsExcelRecords, FormulaResults)
{
    // This record holds a length and the text but no row or column, so only its place behind the
    // formula ties it to a cell.
    const std::string stringRecord = Rec(0x0207, U16(5) + "hello");
    // Row 0 has its string directly behind it, and row 1 has a shared formula in between. Row 5
    // uses XF 1, whose format 14 turns 36526.5 into a date. Row 7 announces a string, but a number
    // follows, so the look-ahead must give that record back.
    const std::string records =
        Xf(0) + Xf(14) + Formula(0, 0, 0, Special(0, 0)) + stringRecord +
        Formula(1, 0, 0, Special(0, 0)) + Rec(0x04BC, std::string(12, '\0')) + Rec(0x0207, U16(6) + "shared") +
        Formula(2, 0, 0, Special(2, 7)) + Formula(3, 0, 0, Special(2, 99)) + Formula(4, 0, 0, Special(1, 1)) +
        Formula(5, 0, 1, F64(36526.5)) + Formula(6, 0, 0, F64(2.5)) +
        Formula(7, 0, 0, Special(0, 0)) + Number(7, 1, 0, 9) + Formula(8, 0, 0, Special(3, 0));
    TMSExcel reader;
    std::vector<uint16_t> seen;
    reader.OnRecord = [&](TSpreadSheetFile*, const TBIFFRecordHeader& header, const uint8_t*) {
        seen.push_back(header.RecType);
    };
    LoadBytes(reader, Biff5(records));
    const struct {
        int row;
        Variant value;
    } cases[] = {
        {0, Variant("hello")},
        {1, Variant("shared")},
        {2, Variant("#DIV/0!")},
        {3, Variant("Unknown error code 99")},
        {4, Variant(true)},
        {5, Variant::FromDate(36526.5)},
        {6, Variant(2.5)},
    };
    for (const auto& c : cases) {
        const TKVICell* cell = At(reader, 0, c.row, 0);
        ASSERT_NE(cell, nullptr) << c.row;
        // The type is compared as well as the text, so a value kept under the wrong type fails
        // even when it prints the same.
        EXPECT_EQ(cell->Value.VarType(), c.value.VarType()) << c.row;
        EXPECT_EQ(cell->Value.AsString(), c.value.AsString()) << c.row;
    }
    EXPECT_EQ(At(reader, 0, 7, 0), nullptr) << "a string result with no STRING record reports nothing";
    EXPECT_EQ(At(reader, 0, 7, 1)->Value.AsDouble(), 9) << "the record after it is read as usual";
    EXPECT_EQ(At(reader, 0, 8, 0), nullptr) << "other special results report nothing";
    // The shared formula and its string are read again as ordinary records.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0x04BC), 1);
    // The stream has two string records but only one is reported through OnRecord. The one
    // directly behind row 0's formula is consumed together with that formula.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0x0207), 1);
}

// The count comes first, then an options byte of zero, which stands for 8-bit characters without
// extra data, then the text.
std::string SstString8(const std::string& text)
{
    return U16(uint16_t(text.size())) + std::string(1, '\0') + text;
}

TEST(ImportSheetsExcelRecords, SharedStringsAcrossContinue)
{
    // String 1 starts with 8-bit characters and goes on in UTF-16 in the
    // CONTINUE record; string 2 carries a rich-text run.
    const std::string sst = U32(3) + U32(3) + SstString8("abc") + U16(6) + std::string(1, '\0') + "def";
    // String 1 declares six characters and "def" used three, so three remain. The new options byte
    // 01 says they are two bytes wide: g, U+03A9 and i, six bytes. String 2 has options 09, wide
    // characters plus formatting runs, so a run count of 1 precedes its text and four bytes of run
    // data follow. Lengths are given explicitly because the literals contain zeros.
    const std::string cont = std::string(1, '\x01') + std::string("g\0\xA9\x03i\0", 6) + U16(2) +
                             std::string(1, '\x09') + U16(1) + std::string("x\0y\0", 4) + U32(0);
    const std::string records = Rec(0x00FC, sst) + Rec(0x003C, cont) + Rec(0x00FD, U16(0) + U16(0) + U16(0) + U32(0)) +
                                Rec(0x00FD, U16(1) + U16(0) + U16(0) + U32(1)) +
                                Rec(0x00FD, U16(2) + U16(0) + U16(0) + U32(2));
    TMSExcel reader;
    LoadBytes(reader, Biff5(records));
    EXPECT_EQ(At(reader, 0, 0, 0)->Value.AsString(), "abc");
    EXPECT_EQ(At(reader, 0, 1, 0)->Value.AsString(), "defg\u03A9i");
    EXPECT_EQ(At(reader, 0, 2, 0)->Value.AsString(), "xy");
    EXPECT_EQ(reader.SharedStrings().size(), 3u);

    // The second case promises four characters and supplies two before a different record. The
    // third claims 0xFFFFFFFF strings and holds one, so the count alone must not be relied on. The
    // last refers to a string without any table, hence "5 of 0".
    const struct {
        std::string records;
        std::string error;
    } failures[] = {
        {Rec(0x00FC, U32(1) + U32(1) + U16(1) + "\x02" + "a"),
         "String in SST (Options byte is 0x02) can not be processed."},
        {Rec(0x00FC, U32(2) + U32(2) + U16(4) + std::string(1, '\0') + "ab") + Rec(0x0203, std::string(14, '\0')),
         "CONTINUE record is not found in the stream"},
        {Rec(0x00FC, U32(0) + U32(0xFFFFFFFF) + SstString8("only")), "CONTINUE record is not found in the stream"},
        {Rec(0x00FD, U16(0) + U16(0) + U16(0) + U32(5)), "LABELSST refers to shared string 5 of 0"},
    };
    for (const auto& f : failures) {
        TMSExcel bad;
        EXPECT_EQ(LoadError(bad, Biff5(f.records)), f.error);
    }
}

TEST(ImportSheetsExcelRecords, SheetToLoadSeeksPastTheOtherSheets)
{
    // The index counts from zero. All three sheets are still listed with their captions whichever
    // one is wanted.
    for (int wanted = 0; wanted < 3; ++wanted) {
        TMSExcel reader;
        reader.SheetToLoad = wanted;
        int labels = 0;
        reader.OnRecord = [&](TSpreadSheetFile*, const TBIFFRecordHeader& header, const uint8_t*) {
            labels += header.RecType == 0x00FD;
        };
        reader.LoadFromFile(DataDir + "workbook.xls");
        ASSERT_EQ(reader.Sheets.Count(), 3) << wanted;
        EXPECT_EQ(reader.Sheets.Items(0).Caption, u"Numbers");
        EXPECT_EQ(reader.Sheets.Items(1).Caption, u"Second");
        EXPECT_EQ(reader.Sheets.Items(2).Caption, u"Third");
        // The counts differ enough to expose a wrong or extra sheet: reading the first two
        // together would give 10 labels.
        const int expectedLabels[] = {9, 1, 900};
        EXPECT_EQ(labels, expectedLabels[wanted]) << "only the wanted sheet's records are read";
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(reader.Sheets.Items(s).Cells.RowCount > 0, s == wanted) << wanted << " " << s;
    }
    // The loaded cells are filed under the sheet's own index, 1, not under 0 as the first sheet
    // loaded.
    TMSExcel reader;
    reader.SheetToLoad = 1;
    reader.LoadFromFile(DataDir + "workbook.xls");
    EXPECT_EQ(At(reader, 1, 0, 0)->Value.AsString(), "only on the second sheet");
    EXPECT_EQ(At(reader, 1, 2, 1)->Value.AsDouble(), 42);
}

TEST(ImportSheetsExcelRecords, DimensionsDeclaredOrComputed)
{
    const struct {
        const char* file;
        std::vector<int> calls;
    } cases[] = {
        {"biff4.xls", {0, 0, 5, 0, 4}},       // the record's counts; nothing added at the end
        {"biff4nodim.xls", {0, 0, 5, 0, 3}},  // highest row and column + 1, at the end
        {"biff2.xls", {0, 0, 4, 0, 3}},       // a BIFF2 Dimensions record is not one the reader knows
    };
    for (const auto& c : cases) {
        TMSExcel reader;
        std::vector<int> calls;
        reader.OnDimensions = [&](TSpreadSheetFile*, int sheet, int r0, int r1, int c0, int c1) {
            // Flattens each call into five numbers, so the comparison also proves that there was
            // exactly one call; a second would add five more. A negative sheet index is counted as
            // 0.
            calls.insert(calls.end(), {sheet < 0 ? 0 : sheet, r0, r1, c0, c1});
        };
        reader.LoadFromFile(DataDir + c.file);
        EXPECT_EQ(calls, c.calls) << c.file;
    }
}

// Every file is checked for at least two different alignments, so a reader returning one fixed
// default would fail on each.
TEST(ImportSheetsExcelRecords, AlignmentFromCellOrXf)
{
    TMSExcel xls;
    xls.LoadFromFile(DataDir + "workbook.xls");
    EXPECT_EQ(At(xls, 0, 1, 0)->Alignment, TAlignment::taRightJustify);
    EXPECT_EQ(At(xls, 0, 2, 0)->Alignment, TAlignment::taCenter);
    EXPECT_EQ(At(xls, 0, 3, 0)->Alignment, TAlignment::taLeftJustify);
    TMSExcel biff2;
    biff2.LoadFromFile(DataDir + "biff2.xls");
    EXPECT_EQ(At(biff2, 0, 0, 1)->Alignment, TAlignment::taRightJustify) << "the cell's own attribute byte";
    EXPECT_EQ(At(biff2, 0, 1, 0)->Alignment, TAlignment::taCenter);
    EXPECT_EQ(At(biff2, 0, 0, 0)->Alignment, TAlignment::taLeftJustify);
    TMSExcel biff4;
    biff4.LoadFromFile(DataDir + "biff4.xls");
    EXPECT_EQ(At(biff4, 0, 1, 0)->Alignment, TAlignment::taRightJustify) << "XF 1";
    EXPECT_EQ(At(biff4, 0, 2, 1)->Alignment, TAlignment::taCenter) << "XF 2";
}

// The same bytes are loaded twice: without a handler the password record ends the load, with one
// the handler decides.
TEST(ImportSheetsExcelRecords, PasswordProtectedFile)
{
    const std::string bytes = Biff5(Rec(0x002F, U16(0) + U32(0)) + Number(0, 0, 0, 5));
    TMSExcel reader;
    EXPECT_EQ(LoadError(reader, bytes), "Could not read the password protected file");
    TMSExcel lenient;
    std::vector<std::string> errors;
    lenient.OnErrorProcess = [&](TSpreadSheetFile*, const std::exception& e, bool& abort) {
        errors.push_back(e.what());
        // Clearing the flag makes the reader carry on with the next record. The number behind the
        // password record is plain in this fixture, so it can still be checked.
        abort = false;
    };
    LoadBytes(lenient, bytes);
    EXPECT_EQ(errors, std::vector<std::string>{"Could not read the password protected file"});
    EXPECT_EQ(At(lenient, 0, 0, 0)->Value.AsDouble(), 5);
}

// One reader goes through all these failures and then loads a good workbook, so a failed load must
// not spoil the next one.
TEST(ImportSheetsExcelRecords, NotAWorkbook)
{
    TMSExcel reader;
    EXPECT_EQ(LoadError(reader, Rec(0x1009, U16(0) + U16(0x10))), "File is not a Excel file");
    EXPECT_EQ(LoadError(reader, Number(0, 0, 0, 1) + Rec(0x000A, "")), "File is not a Excel file");
    // A single byte cannot hold the 4-byte record header. Empty input, checked next, has no record
    // at all and gets the other message.
    EXPECT_EQ(LoadError(reader, "x"), "Record header truncated at offset 0");
    EXPECT_EQ(LoadError(reader, ""), "File is not a Excel file");
    // A good opening record is not enough: the load still fails on what comes behind it.
    EXPECT_EQ(LoadError(reader, Biff5(Rec(0x0009, U16(2) + U16(0x10)) + Rec(0x3309, U16(0)))),
              "File is not a Excel file");
    try {
        reader.LoadFromFile(tavix::test::SourcePath("/tests/data/import/sheets/notebook.wb3"));
        FAIL() << "a compound document without a workbook stream";
    } catch (const tavix::sys::Exception& e) {
        EXPECT_STREQ(e.what(), "File is not valid Excel Workbook");
    }
    std::istringstream plain(Biff5(""));
    EXPECT_THROW(reader.LoadFromStream(plain), tavix::sys::Exception) << "streams must hold a compound document";
    std::ifstream file(DataDir + "workbook.xls", std::ios::binary);
    reader.LoadFromStream(file);
    EXPECT_EQ(reader.Sheets.Count(), 3);
    EXPECT_EQ(reader.Sheets.Items(1).Caption, u"Second");
}

TEST(ImportSheetsExcelRecords, BlanksWidthsHeightsAndCodePages)
{
    // The blanks cover row 0, columns 1 to 3, with one XF index per column and the last column at
    // the end. The width range runs from column 2 to 300, and the height belongs to row 7, which
    // has no cells.
    const std::string records = Xf(0) + Rec(0x00BE, U16(0) + U16(1) + U16(0) + U16(0) + U16(0) + U16(3)) +
                                Rec(0x007D, U16(2) + U16(300) + U16(4000) + U16(0) + U16(0) + U16(0)) +
                                Rec(0x0208, U16(7) + U16(0) + U16(3) + U16(555) + U32(0) + U16(0)) +
                                Label(0, 0, "\xC0\xE1");
    std::vector<std::pair<int, int>> nulls, heights;
    TMSExcel reader;
    reader.LoadNULLs = true;
    reader.CodePage = 1251;
    reader.OnRowHeight = [&](TSpreadSheetFile*, int, int row, int height) { heights.emplace_back(row, height); };
    LoadBytes(reader, Biff5(records));
    // Only the label's row counts: row 7 has a height but that does not create a stored row.
    EXPECT_EQ(reader.Sheets.Items(0).Cells.RowCount, 1) << "Null blanks are reported but not stored";
    EXPECT_EQ(At(reader, 0, 0, 0)->Value.AsString(), "\u0410\u0431") << "the import's code page";
    EXPECT_EQ(heights, (std::vector<std::pair<int, int>>{{7, 555}}));
    const std::vector<int>& widths = reader.Sheets.Items(0).ColumnWidths;
    ASSERT_EQ(widths.size(), 256u) << "a range to column 300 stops at the last column";
    EXPECT_EQ(widths[2], 4000);
    EXPECT_EQ(widths[255], 4000);
    EXPECT_EQ(widths[1], 0);

    TMSExcel reported;
    reported.LoadNULLs = true;
    // Setting OnCellValue hands the values to the handler instead of the model. Blanks arrive
    // there as Null, while the label passes the handler uncounted.
    reported.OnCellValue = [&](TSpreadSheetFile*, int, int row, int column, int, const Variant& v, TAlignment) {
        if (v.IsNull())
            nulls.emplace_back(row, column);
    };
    LoadBytes(reported, Biff5(records));
    EXPECT_EQ(nulls, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {0, 3}}));
    EXPECT_EQ(reported.Sheets.Items(0).Cells.RowCount, 0) << "a consumer's handler replaces storing";

    TMSExcel declared;
    declared.CodePage = 1251;
    // The code page record comes before the label, and the same two bytes now decode as Western
    // letters although the caller asked for 1251.
    LoadBytes(declared, Biff5(Rec(0x0042, U16(1252)) + Label(0, 0, "\xC0\xE1")));
    EXPECT_EQ(At(declared, 0, 0, 0)->Value.AsString(), "\u00C0\u00E1") << "the workbook's CODEPAGE wins";
}

TEST(ImportSheetsExcelRecords, FontsNamesAndErrorTexts)
{
    // The height is in twentieths of a point, so 240 gives size 12. The two option bits are italic
    // and strike-out. Weight 701 must read as bold, and the second font's 400 must not.
    const std::string font = Rec(0x0031, U16(240) + U16(0x0002 | 0x0008) + U16(0x7FFF) + U16(700 + 1) + U16(0) +
                                             std::string{1, 0, char(204), 0} + std::string(1, '\x05') +
                                             "Arial");
    const std::string colored = Rec(0x0031, U16(200) + U16(0) + std::string{6, 0} + U16(400) + U16(0) +
                                                std::string{0, 0, 0, 0} + std::string(1, '\x02') + "Ab");
    // The name's length is the single byte 4 and the definition's length is the 16-bit 3; the name
    // and then the definition follow after eight zero bytes. The definition is returned as raw
    // bytes, zeros included.
    const std::string name = Rec(0x0018, U16(0x0020) + std::string{0, 4} + U16(3) + std::string(8, '\0') + "Data" +
                                             std::string("\x3B\x00\x00", 3));
    TMSExcel reader;
    LoadBytes(reader, Biff5(font + colored + name));
    ASSERT_EQ(reader.Fonts().size(), 2u);
    const TXLSFont& f = reader.Fonts()[0];
    EXPECT_EQ(f.Name, "Arial");
    EXPECT_EQ(f.Size, 12);
    EXPECT_TRUE(f.Italic);
    EXPECT_TRUE(f.StrikeOut);
    EXPECT_TRUE(f.Bold);
    EXPECT_TRUE(f.Underline) << "the underline byte";
    EXPECT_EQ(f.Charset, 204);
    EXPECT_EQ(reader.Fonts()[1].Color, (TXLSColor{255, 0, 0})) << "palette colour 6";
    EXPECT_FALSE(reader.Fonts()[1].Bold);
    ASSERT_EQ(reader.Names().size(), 1u);
    EXPECT_EQ(reader.Names()[0].Name, "Data");
    EXPECT_EQ(reader.Names()[0].Definition, std::string("\x3B\x00\x00", 3));
    EXPECT_EQ(reader.Names()[0].Options, 0x20);

    // ErrorText returns a C string and is given this buffer. It lives outside the loop so that a
    // text built in it is still readable when compared.
    std::string buffer;
    const std::pair<int, const char*> texts[] = {{0, "#NULL!"}, {7, "#DIV/0!"}, {15, "#VALUE!"}, {23, "#REF!"},
                                                 {29, "#NAME?"}, {36, "#NUM!"},  {42, "#N/A"},
                                                 {1, "Unknown error code 1"}};
    for (const auto& [code, text] : texts)
        EXPECT_STREQ(TMSExcel::ErrorText(code, buffer), text);
}

// Loading the same file twice makes leftovers visible: tables that were appended to instead of
// cleared would double in size.
TEST(ImportSheetsExcelRecords, SecondLoadStartsFromEmptyTables)
{
    TMSExcel reader;
    reader.LoadFromFile(DataDir + "workbook.xls");
    const size_t strings = reader.SharedStrings().size();
    const size_t xfs = reader.XFs().size();
    reader.LoadFromFile(DataDir + "workbook.xls");
    EXPECT_EQ(reader.SharedStrings().size(), strings);
    EXPECT_EQ(reader.XFs().size(), xfs);
    // Rows count from zero, so row 899 is the last of the third sheet's 900 strings. SheetIndex is
    // left on the last sheet read.
    EXPECT_EQ(At(reader, 2, 899, 0)->Value.AsString().substr(0, 11), "string 0899");
    EXPECT_EQ(reader.SheetIndex, 2);
}

} // namespace
