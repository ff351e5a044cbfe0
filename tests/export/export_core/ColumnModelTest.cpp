// The export column model: initial values, field look-up, band spans,
// display texts and the two cell-kind mappings.
#include "export/KVEEngine.h"

#include <gtest/gtest.h>

namespace tavix::exporter {
namespace {

using tavix::db::TFieldType;

// These are the settings a column has before a program touches it. BandIndex -1 stands for no
// band, as real bands count from 0.
TEST(ExportCoreColumns, NewColumnHasTheInitialValues)
{
    TKVEColumns columns;
    TKVEColumn& column = columns.Add();
    EXPECT_TRUE(column.Visible);
    EXPECT_EQ(column.BandIndex, -1);
    EXPECT_EQ(column.DataType, TCellType::ctString);
    EXPECT_EQ(column.Color, tavix::ui::clWhite);
    EXPECT_EQ(column.Title.Color, tavix::ui::clSilver);
    EXPECT_EQ(column.ColumnKind, TKVEColumnKind::ckField);
    TKVEColumnBands bands;
    EXPECT_EQ(bands.Add().Color, tavix::ui::clSilver);
    TKVEPageSetup page;
    EXPECT_TRUE(page.UseDefault);
    EXPECT_EQ(page.Orientation, TKVEOrientation::emDefault);
}

// A name that differs only in case counts as not found and gives -1. An index equal to the number
// of columns is already out of range and throws.
TEST(ExportCoreColumns, IndexOfFieldIsCaseSensitive)
{
    TKVEColumns columns;
    columns.Add().FieldName = "Name";
    columns.Add().FieldName = "City";
    EXPECT_EQ(columns.IndexOfField("City"), 1);
    EXPECT_EQ(columns.IndexOfField("NAME"), -1);
    EXPECT_THROW(columns.Items(2), tavix::sys::Exception);
}

// BandSpan(band, index) counts from the given column to the right. With bands 0 0 1 1 1 and column
// 3 hidden, a start at 2 gives 1, and column 4 makes a run of its own. A start past the last
// column, or on a column of another band, gives 0.
TEST(ExportCoreColumns, BandSpanStopsAtAnInvisibleColumnOrAnotherBand)
{
    TKVEColumns columns;
    for (int band : {0, 0, 1, 1, 1})
        columns.Add().BandIndex = band;
    columns[3].Visible = false;
    EXPECT_EQ(columns.BandSpan(1, 2), 1);
    EXPECT_EQ(columns.BandSpan(0, 0), 2);
    EXPECT_EQ(columns.BandSpan(0, 5), 0);
    EXPECT_EQ(columns.BandSpan(1, 4), 1);
    EXPECT_EQ(columns.BandSpan(0, 2), 0);
}

// The text argument is overwritten by each call, not appended to. dfFull joins field name and
// caption, but shows a caption equal to the name just once.
TEST(ExportCoreColumns, DisplayTextByFormat)
{
    TKVEColumn column;
    column.FieldName = "CUST_NO";
    column.Title.Caption = "Customer";
    std::string text;
    column.GetDisplayText(TKVEFieldDisplayFormat::dfFull, text);
    EXPECT_EQ(text, "CUST_NO  :  Customer");
    column.GetDisplayText(TKVEFieldDisplayFormat::dfFieldCaption, text);
    EXPECT_EQ(text, "Customer");
    column.GetDisplayText(TKVEFieldDisplayFormat::dfFieldName, text);
    EXPECT_EQ(text, "CUST_NO");
    column.Title.Caption = "CUST_NO";
    column.GetDisplayText(TKVEFieldDisplayFormat::dfFull, text);
    EXPECT_EQ(text, "CUST_NO");
}

TEST(ExportCoreColumns, AssignCopiesFontsByValue)
{
    TKVEColumns source;
    source.Add().Title.Font.setBold(true);
    source[0].FieldName = "A";
    TKVEColumns copy;
    copy.Assign(source);
    // The source changes after Assign; a copy that shared its title font with the source would
    // lose its bold face here.
    source[0].Title.Font.setBold(false);
    EXPECT_TRUE(copy[0].Title.Font.bold());
    EXPECT_EQ(copy[0].FieldName, "A");
}

struct CellCase {
    TFieldType type;
    Variant value;
    bool check;
    TCellType expected;
};

// With check set, a number that is null, unassigned or zero becomes ctBlank, and one with a value
// becomes ctString: integer 5 gives ctString with check and ctInteger without. Booleans and memos
// keep their kind with check set, and the string "0" is a text, not an empty number.
TEST(ExportCoreColumns, FieldTypeToCellType)
{
    const CellCase cases[] = {
        {TFieldType::ftInteger, Variant(0), true, TCellType::ctBlank},
        {TFieldType::ftInteger, Variant(5), true, TCellType::ctString},
        {TFieldType::ftInteger, Variant(0), false, TCellType::ctInteger},
        {TFieldType::ftInteger, Variant(5), false, TCellType::ctInteger},
        {TFieldType::ftLargeint, Variant::Null(), true, TCellType::ctBlank},
        {TFieldType::ftFloat, Variant(), true, TCellType::ctBlank},
        {TFieldType::ftFloat, Variant(0.0), true, TCellType::ctBlank},
        {TFieldType::ftBCD, Variant(2.5), false, TCellType::ctDouble},
        {TFieldType::ftCurrency, Variant(1.0), false, TCellType::ctCurrency},
        {TFieldType::ftDate, Variant(1.0), false, TCellType::ctDate},
        {TFieldType::ftTime, Variant(0.5), false, TCellType::ctTime},
        {TFieldType::ftDateTime, Variant(2.0), true, TCellType::ctString},
        {TFieldType::ftBoolean, Variant(false), true, TCellType::ctBoolean},
        {TFieldType::ftBoolean, Variant(true), false, TCellType::ctBoolean},
        {TFieldType::ftMemo, Variant(), true, TCellType::ctMEMO},
        {TFieldType::ftTypedBinary, Variant(), false, TCellType::ctMEMO},
        {TFieldType::ftGraphic, Variant(), true, TCellType::ctGraphic},
        {TFieldType::ftWideString, Variant("x"), true, TCellType::ctString},
        {TFieldType::ftGuid, Variant(), false, TCellType::ctString},
        {TFieldType::ftString, Variant("0"), true, TCellType::ctString},
    };
    for (const CellCase& c : cases)
        EXPECT_EQ(FieldTypeToCellType(c.type, c.value, c.check), c.expected)
            << int(c.type) << " check " << c.check;
}

// The bit 0x80 is left out of the look-up, so 0x80 combined with ctDate is still a date. A number
// that matches no kind, such as 11, falls back to ftString, as ctBlank does.
TEST(ExportCoreColumns, CellTypeToFieldTypeLooksAtSevenBits)
{
    EXPECT_EQ(CellTypeToFieldType(TCellType::ctInteger), TFieldType::ftInteger);
    EXPECT_EQ(CellTypeToFieldType(TCellType::ctMEMO), TFieldType::ftMemo);
    EXPECT_EQ(CellTypeToFieldType(TCellType::ctBlank), TFieldType::ftString);
    EXPECT_EQ(CellTypeToFieldType(TCellType::ctBoolean), TFieldType::ftBoolean);
    EXPECT_EQ(CellTypeToFieldType(0x80 | int(TCellType::ctDate)), TFieldType::ftDate);
    EXPECT_EQ(CellTypeToFieldType(11), TFieldType::ftString);
}

TEST(ExportCoreColumns, BaseSourceYieldsNoRecordsButFiresItsEvents)
{
    TKVECustomDataEngine engine;
    int firsts = 0;
    engine.OnFirst = [&](QObject&) { ++firsts; };
    // The count comes from the event and need not agree with Eof, which is true although seven
    // records are reported.
    engine.OnCount = [](QObject&, int& count) { count = 7; };
    engine.OnFillColumns = [](TKVEColumns& columns) { columns.Add().FieldName = "X"; };
    engine.First();
    EXPECT_EQ(firsts, 1);
    EXPECT_TRUE(engine.Eof());
    EXPECT_EQ(engine.GetRecordCount(), 7);
    TKVEColumns columns;
    TKVEColumnBands bands;
    // One column and one band are put in beforehand to show that FillColumns empties both lists
    // before OnFillColumns adds to them; otherwise the count would be 2 and the old band would
    // remain.
    columns.Add();
    bands.Add();
    engine.FillColumns(columns, bands, false);
    ASSERT_EQ(columns.Count(), 1);
    EXPECT_EQ(columns[0].FieldName, "X");
    EXPECT_EQ(bands.Count(), 0);
    // Starts as 1 so that a GetValue that left its argument alone would be noticed.
    Variant value(1);
    engine.GetValue(columns[0], value);
    EXPECT_TRUE(value.IsNull());
    columns[0].DataType = TCellType::ctCurrency;
    EXPECT_EQ(engine.GetFieldType(columns[0]), TFieldType::ftCurrency);
}

} // namespace
} // namespace tavix::exporter
