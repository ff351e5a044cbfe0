// The sheet model and reader base: default handlers, the storing rule, range
// limits, sheet creation and the shared conversion routines.
#include "import/KVCells.h"

#include "platform/sys/DateTime.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tavix::importer;
using tavix::sys::Variant;

namespace {

// Adds nothing to the base, so the tests run the base's own load and handlers. They call the
// handlers themselves, with the reader as sender, in place of a file format's parser.
struct Reader : TSpreadSheetFile {};

TEST(ImportSheetsModel, DefaultHandlersStoreCellsAndGrowDimensions)
{
    Reader reader;
    std::istringstream empty;
    reader.LoadFromStream(empty);
    // Sheet 0, row 5, column 3, format index 7. Rows and columns count from zero, so this one cell
    // makes the sheet 6 rows by 4 columns.
    reader.OnCellValue(&reader, 0, 5, 3, 7, Variant(1.5), TAlignment::taRightJustify);
    const TSpreadSheetCells& cells = reader.Sheets.Items(0).Cells;
    EXPECT_EQ(cells.RowCount, 6);
    EXPECT_EQ(cells.ColCount, 4);
    ASSERT_NE(cells.Cell(5, 3), nullptr);
    EXPECT_EQ(cells.Cell(5, 3)->FormatIndex, 7);
    EXPECT_EQ(cells.Cell(5, 3)->Alignment, TAlignment::taRightJustify);
    EXPECT_DOUBLE_EQ(cells.Cell(5, 3)->Value.AsDouble(), 1.5);

    Variant v;
    reader.OnGetCellValue(&reader, 0, 5, 3, v);
    EXPECT_DOUBLE_EQ(v.AsDouble(), 1.5);
    // Row 4 holds no cell. The variant still carries 1.5 from the call before, so the handler has
    // to overwrite it with Null, not merely leave it alone.
    reader.OnGetCellValue(&reader, 0, 4, 3, v);
    EXPECT_TRUE(v.IsNull());

    // Null values change nothing.
    reader.OnCellValue(&reader, 0, 9, 9, 0, Variant::Null(), TAlignment::taLeftJustify);
    EXPECT_EQ(cells.RowCount, 6);
    EXPECT_EQ(cells.ColCount, 4);
    EXPECT_EQ(cells.Cell(9, 9), nullptr);
}

TEST(ImportSheetsModel, RowsAreSparse)
{
    TSpreadSheetCells cells;
    // One cell in row 65535 makes RowCount 65536 yet allocates a single row object. Code that
    // walks the rows must therefore expect Row() to return null for the gaps.
    cells.Store(65535, 0, Variant(1), TAlignment::taLeftJustify, 0);
    EXPECT_EQ(cells.RowObjects(), 1);
    EXPECT_EQ(cells.RowCount, 65536);
    ASSERT_NE(cells.Row(65535), nullptr);
    EXPECT_EQ(cells.Row(65535)->Index, 65535);
    cells.Clear();
    EXPECT_EQ(cells.RowObjects(), 0);
    EXPECT_EQ(cells.RowCount, 0);
    EXPECT_TRUE(cells.AutoDimensions);
}

TEST(ImportSheetsModel, RangeLimitsWhatIsStored)
{
    Reader reader;
    std::istringstream empty;
    // Both limits are inclusive and zero-based: rows 0 to 2 and columns 0 to 1 are kept.
    reader.Range.LastRow = 2;
    reader.Range.LastCol = 1;
    reader.LoadFromStream(empty);
    // Row 3 is one past the row limit, and the next call's column 2 is one past the column limit.
    // Only the third cell, on both limits at once, is stored.
    reader.OnCellValue(&reader, 0, 3, 0, 0, Variant(1), TAlignment::taLeftJustify);
    reader.OnCellValue(&reader, 0, 0, 2, 0, Variant(1), TAlignment::taLeftJustify);
    reader.OnCellValue(&reader, 0, 2, 1, 0, Variant(1), TAlignment::taLeftJustify);
    const TSpreadSheetCells& cells = reader.Sheets.Items(0).Cells;
    EXPECT_EQ(cells.RowObjects(), 1);
    EXPECT_NE(cells.Cell(2, 1), nullptr);
    // The sheet is announced with rows 0 to 10 and columns 0 to 5. The column end is cut to the
    // range's 1, while the row end stays 10 although the range stops at row 2.
    reader.OnDimensions(&reader, 0, 0, 10, 0, 5);
    EXPECT_EQ(cells.LastRow, 10);
    EXPECT_EQ(cells.LastColumn, 1);
}

TEST(ImportSheetsModel, ConsumerHandlerReplacesStoring)
{
    Reader reader;
    int seen = 0;
    // Assigned before the load, and the load must leave it in place.
    reader.OnCellValue = [&](TSpreadSheetFile*, int, int, int, int, const Variant&, TAlignment) { ++seen; };
    std::istringstream empty;
    reader.LoadFromStream(empty);
    reader.OnCellValue(&reader, 0, 0, 0, 0, Variant(1), TAlignment::taLeftJustify);
    EXPECT_EQ(seen, 1);
    // The sheet is created by the default storing, so a consumer's own handler leaves the list
    // empty.
    EXPECT_EQ(reader.Sheets.Count(), 0);
}

TEST(ImportSheetsModel, SheetsAndSheetToLoad)
{
    TSpreadSheets sheets;
    // Asking for index 2 of an empty list creates sheets 0, 1 and 2, each captioned with its index
    // plus one.
    sheets.Items(2);
    ASSERT_EQ(sheets.Count(), 3);
    EXPECT_EQ(sheets.Items(0).Caption, u"Sheet1");
    EXPECT_EQ(sheets.Items(2).Caption, u"Sheet3");
    EXPECT_EQ(sheets.Find(u"Sheet2"), 1);
    // The search respects case and gives -1 when nothing matches.
    EXPECT_EQ(sheets.Find(u"sheet2"), -1);
    sheets.Delete(0);
    EXPECT_EQ(sheets.Find(u"Sheet2"), 0);

    Reader reader;
    reader.SheetToLoad = 1;
    std::istringstream empty;
    reader.LoadFromStream(empty);
    bool skip = false;
    reader.OnSheet(&reader, u"A", 0, skip);
    EXPECT_TRUE(skip);
    // The flag still holds true from sheet 0, so the handler must clear it for the wanted sheet.
    reader.OnSheet(&reader, u"B", 1, skip);
    EXPECT_FALSE(skip);
    // Sheet B keeps its own index 1, so a place for the skipped sheet 0 exists as well.
    ASSERT_EQ(reader.Sheets.Count(), 2);
    EXPECT_EQ(reader.Sheets.Items(1).Caption, u"B");

    // Setting column 3 fills the widths of columns 0 to 2 with zero.
    reader.OnColumnWidth(&reader, 1, 3, 12);
    EXPECT_EQ(reader.Sheets.Items(1).ColumnWidths, (std::vector<int>{0, 0, 0, 12}));
}

TEST(ImportSheetsModel, LoadFromFileChecksTheName)
{
    Reader reader;
    struct Case {
        std::string name;
        const char* message;
    } cases[] = {{"", "File is not defined."}, {"   ", "File is not defined."},
                 {"/nonexistent/file.wk1", "File is not exists."}};
    for (const Case& c : cases) {
        try {
            reader.LoadFromFile(c.name);
            ADD_FAILURE() << c.name;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(ImportSheetsModel, ColumnLetters)
{
    // The letters are base-26 digits with A as 1, made zero-based at the end: AB is 1 * 26 + 2 - 1
    // = 27. An index outside the count gives -1, and so does the long run of Z, whose value would
    // not fit an int.
    struct Case {
        const char* text;
        int count;
        int expected;
    } cases[] = {{"A", 100, 0}, {"AB", 100, 27}, {"AB", 20, -1}, {"A1", 100, -1}, {"ab", 100, 27},
                 {"AA", 100, 26}, {"", 100, -1}, {"ZZZZZZZZZZZZZZ", 2147483647, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(ColumnLettersToIndex(c.text, c.count), c.expected) << c.text << " " << c.count;
    // This direction counts from one: 27 gives AA, while the reverse call gives 26 for AA.
    EXPECT_EQ(ColumnIndexToLetters(1), "A");
    EXPECT_EQ(ColumnIndexToLetters(27), "AA");
    EXPECT_EQ(ColumnIndexToLetters(28), "AB");
    EXPECT_EQ(ColumnIndexToLetters(0), "");
}

TEST(ImportSheetsModel, BcdToCurrency)
{
    // The first byte is the number of digits, the second the decimals with 0x80 as the sign, then
    // two digits follow per byte. Raw values are ten-thousandths, so 1.23 is 12300.
    struct Case {
        std::vector<uint8_t> bcd;
        bool stored;
        int64_t raw;
    } cases[] = {
        {{3, 2, 0x12, 0x30}, true, 12300},           // 1.23
        {{3, 0x82, 0x12, 0x30}, true, -12300},       // -1.23
        {{4, 0, 0x00, 0x00}, true, 0},
        {{2, 6, 0x15, 0x00}, true, 0},               // 0.000015 rounds to 0
        {{2, 5, 0x15, 0x00}, true, 2},               // 0.00015 rounds to 2 ten-thousandths
        {{0, 0, 0x12}, false, 777},
        {{5, 0, 0x12}, false, 777},                  // too short for its digits
        {{20, 0, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99}, false, 777},
    };
    for (const Case& c : cases) {
        // A marker value: when the conversion refuses its input, the result must still be 777.
        tavix::sys::Currency result = tavix::sys::Currency::FromRaw(777);
        EXPECT_EQ(BCDToCurrency(c.bcd.data(), c.bcd.size(), result), c.stored);
        EXPECT_EQ(result.Raw(), c.raw);
    }
}

TEST(ImportSheetsModel, JulianDays)
{
    // The distance to the next case is 2451545 - 2415019 = 36526 days, from 30 December 1899 to 1
    // January 2000.
    EXPECT_EQ(JulianDayToDate(2451545), tavix::sys::EncodeDate(2000, 1, 1));
    EXPECT_EQ(JulianDayToDate(2415019), tavix::sys::EncodeDate(1899, 12, 30));
    EXPECT_EQ(JulianDayToDate(2460311), tavix::sys::EncodeDate(2024, 1, 1));
}

} // namespace
