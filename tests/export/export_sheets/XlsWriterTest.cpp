// The Excel worksheet writer against python3-xlrd and a record walker of our
// own written from the format: values, kinds, limits, fonts, pictures and the
// extent of the cells written.
#include "SheetFixture.h"

#include "export/KVE2XLS.h"
#include "platform/sys/DateTime.h"
#include "platform/ui/DialogScript.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

namespace tavix::exporter::test {

namespace {

using tavix::sys::EncodeDate;
using tavix::sys::EncodeTime;

constexpr int kText = 1, kNumber = 2, kDate = 3; // xlrd cell kinds

// One cell as the xls-cells oracle reports it. The value stays a QJsonValue because it holds a
// number or a string depending on kind.
struct Cell {
    int row;
    int col;
    int kind;
    QJsonValue value;
};

// Each cell arrives as an array of row, column, kind and value. The reported order is kept, so
// back() is the last cell the oracle listed.
std::vector<Cell> CellsOf(const QJsonObject& sheet)
{
    std::vector<Cell> cells;
    for (const QJsonValue& item : sheet["cells"].toArray()) {
        QJsonArray a = item.toArray();
        cells.push_back({a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3]});
    }
    return cells;
}

// Returns the first match, or null when the sheet has no such cell, which the blank-value test
// treats as a result of its own. The pointer goes into the vector passed in, so that vector must
// outlive it.
const Cell* Find(const std::vector<Cell>& cells, int row, int col)
{
    for (const Cell& cell : cells)
        if (cell.row == row && cell.col == col)
            return &cell;
    return nullptr;
}

// The cell records (BLANK, INTEGER, NUMBER, LABEL) of a walked file.
std::vector<QJsonObject> CellRecords(const QJsonObject& walk)
{
    std::vector<QJsonObject> cells;
    // A record of type 0, the sheet extent, falls outside the range and is left out together with
    // the format, font and width records.
    for (const QJsonValue& record : walk["records"].toArray())
        if (int type = record["type"].toInt(); type >= 1 && type <= 4)
            cells.push_back(record.toObject());
    return cells;
}

// The pointer goes into the caller's vector and is null when no cell record sits at that position.
const QJsonObject* RecordAt(const std::vector<QJsonObject>& records, int row, int col)
{
    for (const QJsonObject& record : records)
        if (record["row"].toInt() == row && record["col"].toInt() == col)
            return &record;
    return nullptr;
}

// Encodes a picture in memory. The pixels depend only on their position, so a second call with the
// same size and another format encodes the same picture; the picture test uses this to work out
// expected bitmap sizes. Pixel (40, 2), for example, has red 280 % 256 = 24, green 26 and blue 42.
std::string Image(int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

class ExportSheetsXls : public SheetFixture {
protected:
    // Three records shared by two tests: plain values, then values at the edges of what a cell
    // record can hold, then mostly nulls. The writers' columns refer to these field names, and the
    // row numbers in the tests follow this order.
    void FillTypes()
    {
        data_.FieldDefs().Add("Id", TFieldType::ftInteger);
        data_.FieldDefs().Add("Name", TFieldType::ftString, 255);
        data_.FieldDefs().Add("Day", TFieldType::ftDate);
        data_.FieldDefs().Add("When", TFieldType::ftDateTime);
        data_.FieldDefs().Add("At", TFieldType::ftTime);
        data_.FieldDefs().Add("Price", TFieldType::ftCurrency);
        data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
        data_.Open();
        // Id 255 is the largest value the records test expects in an INTEGER record. The name
        // fills its 255-character field completely.
        data_.AppendRecord({Variant(255), Variant(longName_), Variant::FromDate(EncodeDate(2024, 2, 29)),
                            Variant::FromDate(EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 0)),
                            Variant::FromDate(EncodeTime(6, 30, 15, 0)), Variant(tavix::sys::Currency::FromDouble(12.34)),
                            Variant(1.5)});
        // The text is an accented e and a euro sign in UTF-8, both of which code page 1252 holds.
        // The date lies before day 0 and so has a negative serial number, while the timestamp is
        // day 0 plus one second, a serial of 1/86400.
        data_.AppendRecord({Variant(256), Variant("\xC3\xA9\xE2\x82\xAC"), Variant::FromDate(EncodeDate(1850, 1, 1)),
                            Variant::FromDate(EncodeDate(1899, 12, 30) + EncodeTime(0, 0, 1, 0)),
                            Variant::FromDate(EncodeTime(23, 59, 59, 0)), Variant(tavix::sys::Currency::FromDouble(-0.5)),
                            Variant(-2.25)});
        // Only Id and Day are set. The five nulls are columns 1, 3, 4, 5 and 6, the list the
        // blank-cell check walks through.
        data_.AppendRecord({Variant(-1), Variant::Null(), Variant::FromDate(EncodeDate(2100, 1, 1)), Variant::Null(),
                            Variant::Null(), Variant::Null(), Variant::Null()});
        data_.First();
    }
    // The alphabet repeats rather than one letter, so text that was shifted or cut would compare
    // unequal. The last character, at i = 254, is 'u' because 254 % 26 is 20.
    std::string longName_ = [] {
        std::string text;
        // The longest text a cell holds.
        for (int i = 0; i < 255; ++i)
            text += char('a' + i % 26);
        return text;
    }();
};

TEST_F(ExportSheetsXls, XlrdReadsEveryCellBackEqualToTheSource)
{
    FillTypes();
    // Both passes write the same file name with a fresh writer. The data set is not rewound here
    // between them, yet the second pass expects the same three records.
    for (bool blanks : {false, true}) {
        SCOPED_TRACE(blanks ? "with soExportBlankValues" : "without soExportBlankValues");
        auto writer = MakeWriter<TKVExportToXLS>("types.xls");
        AddColumns(*writer, {"Id", "Name", "Day", "When", "At", "Price", "Amount"});
        writer->AddTitle = true;
        writer->Header = QStringList{"Orders \xC3\xA9"};
        writer->Footer = QStringList{"End; \"of\" list"};
        if (blanks)
            writer->Options.Include(TKVOption::soExportBlankValues);
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);

        QJsonObject sheet = Oracle({"xls-cells", Path("types.xls")});
        EXPECT_EQ(sheet["encoding"].toString(), "cp1252");
        std::vector<Cell> cells = CellsOf(sheet);
        // A failed ASSERT_NE leaves only this lambda, so the remaining cells are still checked.
        // The type of the expected value selects the comparison: numbers within a tolerance,
        // anything else as text.
        auto expect = [&](int row, int col, int kind, QJsonValue value) {
            SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(col));
            const Cell* cell = Find(cells, row, col);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->kind, kind);
            if (value.isDouble()) {
                // A second is about 1.16e-5 of a day, so a tolerance of 1e-9 still tells
                // neighbouring seconds apart while allowing for rounding of the day fraction.
                EXPECT_NEAR(cell->value.toDouble(), value.toDouble(), 1e-9);
            }
            else
                EXPECT_EQ(cell->value.toString().toStdString(), value.toString().toStdString());
        };
        // Rows here are the header line at 0, the captions at 1, the records at 2 to 4 and the
        // footer at 5. Header and footer lines start in column 1, not column 0.
        expect(0, 1, kText, QStringLiteral("Orders \u00e9"));
        const char* captions[] = {"Id", "Name", "Day", "When", "At", "Price", "Amount"};
        for (int col = 0; col < 7; ++col)
            expect(1, col, kText, QString(captions[col]));
        // Dates are compared as serial day numbers; 29 February 2024 is 45351.
        double day2024 = EncodeDate(2024, 2, 29);
        expect(2, 0, kNumber, 255.0);
        expect(2, 1, kText, QString::fromStdString(longName_));
        expect(2, 2, kDate, day2024);
        // The time is the fraction of the day: 13:45:30 is 49530 of 86400 seconds, so the cell
        // holds about 45351.57326.
        expect(2, 3, kDate, day2024 + EncodeTime(13, 45, 30, 0));
        expect(2, 4, kDate, EncodeTime(6, 30, 15, 0));
        expect(2, 5, kNumber, 12.34);
        expect(2, 6, kNumber, 1.5);
        expect(3, 0, kNumber, 256.0);
        expect(3, 1, kText, QStringLiteral("\u00e9\u20ac"));
        expect(3, 2, kDate, double(EncodeDate(1850, 1, 1)));
        // The source date is 30 December 1899, which counts as day 0, so only the fraction for one
        // second remains.
        expect(3, 3, kDate, EncodeTime(0, 0, 1, 0));
        expect(3, 4, kDate, EncodeTime(23, 59, 59, 0));
        expect(3, 5, kNumber, -0.5);
        expect(3, 6, kNumber, -2.25);
        expect(4, 0, kNumber, -1.0);
        expect(4, 2, kDate, double(EncodeDate(2100, 1, 1)));
        expect(5, 1, kText, QStringLiteral("End; \"of\" list"));
        // The empty values of the third record: blank cells only when asked for.
        for (int col : {1, 3, 4, 5, 6}) {
            // Without the option a null leaves no cell at all, so here the absence itself is what
            // is checked.
            const Cell* cell = Find(cells, 4, col);
            if (blanks) {
                ASSERT_NE(cell, nullptr) << "column " << col;
                EXPECT_EQ(cell->kind, 6) << "column " << col; // XL_CELL_BLANK
            } else {
                EXPECT_EQ(cell, nullptr) << "column " << col;
            }
        }
        // The sum is header, captions, two full records, the two set values of the third record
        // and the footer: 25 cells, or 30 with blanks. The lookups above cannot notice a surplus
        // cell; this count can.
        EXPECT_EQ(cells.size(), std::size_t(1 + 7 + 7 + 7 + 2 + 1 + (blanks ? 5 : 0)));
    }
}

TEST_F(ExportSheetsXls, RecordsCountTheirBodiesAndKindsFollowTheValues)
{
    FillTypes();
    auto writer = MakeWriter<TKVExportToXLS>("records.xls");
    AddColumns(*writer, {"Id", "Name", "Day", "When", "At", "Price", "Amount"});
    // Width and alignments are set here because the checks below read them back from the column
    // width records and from the third attribute byte of the cells.
    writer->Columns[0].Width = 10;
    writer->Columns[0].Alignment = TAlignment::taRightJustify;
    writer->Columns[1].Alignment = TAlignment::taCenter;
    writer->Footer = QStringList{"F"};
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);

    QJsonObject walk = Oracle({"biff-records", Path("records.xls")});
    const QJsonArray records = walk["records"].toArray();
    // The fixed indexes below follow the order of the stream: the opening record at 0, the code
    // page at 1, 36 FORMAT records at 2 to 37, the font at 38, seven XF records at 39 to 45, the
    // extent at 46, then the column widths. One more record near the front shifts all the later
    // indexes.
    ASSERT_GE(records.size(), 40);
    EXPECT_EQ(records[0]["type"].toInt(), 0x0009);
    EXPECT_EQ(Ints(records[0]["value"]), (std::vector<int>{2, 0x10}));
    EXPECT_EQ(records[1]["type"].toInt(), 0x0042);
    EXPECT_EQ(records[1]["value"].toInt(), 1252);
    // FORMAT records are numbered by their order: the table's first 23.
    for (int i = 2; i < 38; ++i)
        EXPECT_EQ(records[i]["type"].toInt(), 0x001E);
    // A format's number is its record index minus 2. Index 9 is therefore format 7, which the
    // Price cell uses, and indexes 16 and 24 are formats 14 and 22, used by Day and When.
    EXPECT_EQ(records[2]["value"].toString(), "General");
    EXPECT_EQ(records[9]["value"].toString(), "$00.00");
    // The date format of the export's Data Formats settings (month, day, year).
    EXPECT_EQ(records[16]["value"].toString(), "M/D/YYYY");
    EXPECT_EQ(records[24]["value"].toString(), "M/D/YYYY");
    // The default font, then one XF record per format a cell uses.
    EXPECT_EQ(records[38]["type"].toInt(), 0x0031);
    EXPECT_EQ(records[38]["name"].toString(), "Arial");
    // Collects the format number of each XF record in file order, so a cell's XF index can be
    // looked up in it further down.
    std::vector<int> xfFormats;
    for (int i = 39; i < 46; ++i) {
        EXPECT_EQ(records[i]["type"].toInt(), 0x0043);
        xfFormats.push_back(records[i]["format"].toInt());
    }
    // The Name and footer cells use format 0, Id uses 1, Amount 2, Price 7, Day 14, At 18 and When
    // 22. Formats that no cell needs get no XF record.
    EXPECT_EQ(xfFormats, (std::vector<int>{0, 1, 2, 7, 14, 18, 22}));
    // The extent is stored as first row, row end, first column and column end, with each end one
    // past the last index in use.
    EXPECT_EQ(records[46]["type"].toInt(), 0x0000);
    // Three records and the footer line: rows 0..3, columns 0..6.
    EXPECT_EQ(Ints(records[46]["value"]), (std::vector<int>{0, 4, 0, 7}));
    EXPECT_EQ(records[47]["type"].toInt(), 0x0024);
    // Column widths are stored in 1/256 of a character, so 12 characters become 3072.
    EXPECT_EQ(records[47]["value"].toInt(), 12 * 256); // a width of 10 is stored as 12
    EXPECT_EQ(records[48]["value"].toInt(), 8 * 256);
    EXPECT_EQ(records.last()["type"].toInt(), 0x000A);

    std::vector<QJsonObject> cells = CellRecords(walk);
    // The type is the record type, 2 for INTEGER and 3 for NUMBER; the format is the number from
    // the FORMAT table.
    struct Expected {
        int row, col, type, format;
        double value;
    };
    // This writer has no header and no captions, so rows equal record numbers counted from 0. The
    // integer limit differs by kind: Id 256 already needs a NUMBER record, while the date 45351
    // still goes into an INTEGER record. 1 January 2100 is day 73051 and no longer fits.
    const Expected expected[] = {
        {0, 0, 2, 1, 255},  // 255 still fits the INTEGER record
        {1, 0, 3, 1, 256},  // 256 and -1 do not: NUMBER, integer format kept
        {2, 0, 3, 1, -1},
        {0, 2, 2, 14, EncodeDate(2024, 2, 29)},
        {1, 2, 3, 14, EncodeDate(1850, 1, 1)}, // before day 0
        {2, 2, 3, 14, EncodeDate(2100, 1, 1)}, // after day 65535
        {0, 3, 3, 22, EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 0)},
        {0, 4, 3, 18, EncodeTime(6, 30, 15, 0)},
        {0, 5, 3, 7, 12.34},
        {0, 6, 3, 2, 1.5},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE("row " + std::to_string(e.row) + " column " + std::to_string(e.col));
        const QJsonObject* record = RecordAt(cells, e.row, e.col);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ((*record)["type"].toInt(), e.type);
        // The attributes are three bytes: the XF index, the format number with the font index in
        // its two upper bits, and the alignment. This export uses font 0 only, so the second byte
        // equals the format number.
        EXPECT_EQ((*record)["attr"].toArray()[1].toInt(), e.format);
        // The XF record of the same format.
        EXPECT_EQ(xfFormats[std::size_t((*record)["attr"].toArray()[0].toInt())], e.format);
        EXPECT_NEAR((*record)["value"].toDouble(), e.value, 1e-9);
    }
    // The last byte follows the column alignment: 3 for right, 2 for centred in the next check,
    // and 1 for the left-aligned footer below.
    EXPECT_EQ(Ints((*RecordAt(cells, 0, 0))["attr"]), (std::vector<int>{1, 1, 3}));
    EXPECT_EQ(Ints((*RecordAt(cells, 0, 1))["attr"]), (std::vector<int>{0, 0, 2}));
    // A label's body is two bytes each for row and column, three attribute bytes and one length
    // byte, followed by the text. The single length byte is why text stops at 255 characters.
    EXPECT_EQ((*RecordAt(cells, 0, 1))["length"].toInt(), 8 + 255);
    const QJsonObject* footer = RecordAt(cells, 3, 1);
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ((*footer)["value"].toString(), "F");
    EXPECT_EQ(Ints((*footer)["attr"]), (std::vector<int>{0, 0, 1}));
    int fonts = 0;
    for (const QJsonValue& record : records)
        fonts += record["type"].toInt() == 0x0031;
    EXPECT_EQ(fonts, 1) << "the default font alone without soColorsFonts";
}

TEST_F(ExportSheetsXls, NothingPastColumn255)
{
    data_.FieldDefs().Add("Id", TFieldType::ftInteger);
    data_.Open();
    data_.AppendRecord({Variant(1)});
    data_.First();
    auto writer = MakeWriter<TKVExportToXLS>("wide.xls");
    // Columns 0 to 257 are requested, two more than the format can address. A constant column
    // takes its cell text from FieldName, so each cell's text names its column.
    for (int i = 0; i < 258; ++i) {
        TKVEColumn& column = writer->Columns.Add();
        column.ColumnKind = TKVEColumnKind::ckConstant;
        column.FieldName = "c" + std::to_string(i);
        column.DataType = TCellType::ctString;
        column.Width = 5;
    }
    writer->Execute();
    // Columns beyond the limit are dropped quietly: the export still counts as completed.
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    QJsonObject walk = Oracle({"biff-records", Path("wide.xls")});
    int widths = 0, cells = 0;
    for (const QJsonValue& record : walk["records"].toArray()) {
        if (record["type"].toInt() == 0x0024) {
            ++widths;
            EXPECT_LE(record["col"].toInt(), 255);
        }
        if (record["type"].toInt() == 0x0004) {
            ++cells;
            EXPECT_LE(record["col"].toInt(), 255);
        }
    }
    // The bound inside the loop and the exact count work together: the first catches a column past
    // the edge, the second catches one lost before it.
    EXPECT_EQ(widths, 256);
    EXPECT_EQ(cells, 256);
    std::vector<Cell> read = CellsOf(Oracle({"xls-cells", Path("wide.xls")}));
    ASSERT_EQ(read.size(), 256u);
    EXPECT_EQ(read.back().col, 255);
    EXPECT_EQ(read.back().value.toString(), "c255");
}

TEST_F(ExportSheetsXls, FontListHoldsArial8BeforeAndThreeMoreAfterTheCells)
{
    data_.FieldDefs().Add("A", TFieldType::ftInteger);
    data_.Open();
    data_.AppendRecord({Variant(7)});
    data_.First();
    auto writer = MakeWriter<TKVExportToXLS>("fonts.xls");
    writer->Options.Include(TKVOption::soColorsFonts);
    // The index is the position in the file's font list that a cell in this font must refer to.
    struct FontCase {
        const char* family;
        int size;
        bool bold, italic, underline;
        int index;
    };
    // Two bits hold the font index, so the list ends at 3. Arial 8 matches the default font and
    // keeps index 0, the repeated Courier reuses index 1, and Verdana falls back to 0 because 1 to
    // 3 are taken.
    const FontCase fonts[] = {
        {"Courier", 10, true, false, false, 1},
        {"Arial", 8, false, false, false, 0},
        {"Times", 12, false, true, false, 2},
        {"Courier", 10, true, false, false, 1},
        {"Helvetica", 9, false, false, true, 3},
        {"Verdana", 11, false, false, false, 0}, // a fifth font finds the list full
    };
    for (const FontCase& f : fonts) {
        TKVEColumn& column = writer->Columns.Add();
        column.ColumnKind = TKVEColumnKind::ckConstant;
        column.FieldName = f.family;
        column.DataType = TCellType::ctString;
        column.Font.setFamily(f.family);
        column.Font.setPointSize(f.size);
        column.Font.setBold(f.bold);
        column.Font.setItalic(f.italic);
        column.Font.setUnderline(f.underline);
    }
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const QJsonArray records = Oracle({"biff-records", Path("fonts.xls")})["records"].toArray();
    // The value -1 means not seen yet. After the loop these hold positions in the record stream,
    // which the order checks compare.
    int lastCell = -1, firstFont = -1, secondFont = -1;
    std::vector<QJsonObject> fontRecords;
    for (int i = 0; i < records.size(); ++i) {
        int type = records[i]["type"].toInt();
        if (type == 0x0004) {
            int col = records[i]["col"].toInt();
            // Shifting by 6 drops the format number and leaves the font index. Column n was made
            // from fonts[n], so the column number selects the expected entry.
            EXPECT_EQ(records[i]["attr"].toArray()[1].toInt() >> 6, fonts[col].index) << "column " << col;
            lastCell = i;
        }
        if (type == 0x0031) {
            if (firstFont < 0)
                firstFont = i;
            else if (secondFont < 0)
                secondFont = i;
            fontRecords.push_back(records[i].toObject());
        }
    }
    // The default font precedes the XF records that name it; the others follow the cells.
    EXPECT_LT(firstFont, lastCell);
    EXPECT_GT(secondFont, lastCell);
    ASSERT_EQ(fontRecords.size(), 4u);
    // Heights are in twentieths of a point, so 8 points become 160 and 9 points 180. The attribute
    // bits are 1 for bold, 2 for italic and 4 for underline. Verdana is absent because it never
    // entered the list.
    const std::tuple<const char*, int, int> expected[] = {
        {"Arial", 160, 0}, {"Courier", 200, 1}, {"Times", 240, 2}, {"Helvetica", 180, 4}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fontRecords[i]["name"].toString().toStdString(), std::get<0>(expected[i]));
        EXPECT_EQ(fontRecords[i]["height"].toInt(), std::get<1>(expected[i]));
        EXPECT_EQ(fontRecords[i]["attributes"].toInt(), std::get<2>(expected[i]));
    }
    // The Verdana column loses its font but not its cell: all six are still read.
    EXPECT_EQ(Oracle({"xls-cells", Path("fonts.xls")})["cells"].toArray().size(), 6);
}

TEST_F(ExportSheetsXls, PicturesFormADrawingGroupWhoseLengthsCountTheirBytes)
{
    data_.FieldDefs().Add("Id", TFieldType::ftInteger);
    data_.FieldDefs().Add("Photo", TFieldType::ftGraphic);
    data_.Open();
    std::string small = Image(8, 6, "PNG");
    std::string large = Image(90, 90, "PNG"); // more than one record of bitmap data
    data_.AppendRecord({Variant(1), Variant::FromBytes(tavix::sys::Bytes(small.begin(), small.end()))});
    data_.AppendRecord({Variant(2), Variant::FromBytes(tavix::sys::Bytes(large.begin(), large.end()))});
    data_.AppendRecord({Variant(3), Variant::FromBytes(tavix::sys::Bytes{'n', 'o', 't'})}); // unreadable: skipped
    data_.First();
    auto writer = MakeWriter<TKVExportToXLS>("pictures.xls");
    AddColumns(*writer, {"Id", "Photo"});
    // Without a field the picture comes from the cell's bytes.
    TKVEColumn& stamp = writer->Columns.Add();
    stamp.ColumnKind = TKVEColumnKind::ckConstant;
    stamp.DataType = TCellType::ctGraphic;
    // For a constant graphic column FieldName carries the encoded picture itself, so the same
    // stamp appears on each of the three rows.
    stamp.FieldName = Image(4, 4, "PNG");
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);

    QJsonObject walk = Oracle({"biff-records", Path("pictures.xls")});
    const QJsonArray records = walk["records"].toArray();
    // The pictures share one drawing record of type 0x00EC. Data too long for one record runs on
    // in records of type 0x003C, which the 90 by 90 bitmap forces at least once.
    int groups = 0, continues = 0;
    for (const QJsonValue& record : records) {
        groups += record["type"].toInt() == 0x00EC;
        continues += record["type"].toInt() == 0x003C;
        if (int type = record["type"].toInt(); type >= 1 && type <= 4) {
            // Only Id, in column 0, may have cell records; columns 1 and 2 exist solely as
            // pictures.
            EXPECT_EQ(record["col"].toInt(), 0) << "no cell record for a picture";
        }
    }
    EXPECT_EQ(groups, 1);
    EXPECT_GE(continues, 1);
    EXPECT_EQ(records.last()["type"].toInt(), 0x000A);

    // The drawing is a tree listed parent first, so the sequence of types with their depths
    // describes its whole structure.
    std::vector<std::pair<int, int>> shape; // type, depth
    std::vector<int> blipLengths;
    for (const QJsonValue& item : walk["drawing"].toArray()) {
        shape.emplace_back(item["type"].toInt(), item["depth"].toInt());
        // This is type 0xF01F, the same one the expected list places at depth 2 inside each
        // picture entry.
        if (item["type"].toInt() == 0xF018 + 7)
            blipLengths.push_back(item["length"].toInt());
    }
    std::vector<std::pair<int, int>> expected = {{0xF006, 0}, {0xF001, 0}};
    // The unreadable third photo adds no entry, but the stamp on its row is still drawn, which
    // gives 2 + 3 = 5.
    for (int picture = 0; picture < 5; ++picture) // two from the field, three stamps
        expected.insert(expected.end(), {{0xF007, 1}, {0xF01F, 2}});
    expected.insert(expected.end(), {{0xF00B, 0}, {0xF11E, 0}});
    EXPECT_EQ(shape, expected);
    // The blip holds an identifier and a tag (17 bytes) and the bitmap
    // without its 14-byte file header.
    ASSERT_EQ(blipLengths.size(), 5u);
    // Pictures follow the rows: photo, stamp, photo, stamp, stamp. Each length is therefore the
    // BMP size plus 3, that is minus 14 and plus 17.
    EXPECT_EQ(blipLengths[0], int(Image(8, 6, "BMP").size()) - 14 + 17);
    EXPECT_EQ(blipLengths[1], int(Image(4, 4, "BMP").size()) - 14 + 17);
    EXPECT_EQ(blipLengths[2], int(Image(90, 90, "BMP").size()) - 14 + 17);
    EXPECT_EQ(CellsOf(Oracle({"xls-cells", Path("pictures.xls")})).size(), 3u);
}

TEST_F(ExportSheetsXls, RefusedRecordsDoNotCountInTheExtent)
{
    data_.FieldDefs().Add("Id", TFieldType::ftInteger);
    data_.Open();
    for (int id = 1; id <= 6; ++id)
        data_.AppendRecord({Variant(id)});
    data_.First();
    auto writer = MakeWriter<TKVExportToXLS>("refused.xls");
    AddColumns(*writer, {"Id"});
    // The handler captures this counter by reference and raises it before comparing, so the first
    // record is number 1.
    int seen = 0;
    // Records 5 and 6 refused: the sheet ends after record 4.
    writer->OnBeforeRecord = [&](QObject&, bool& accept) { accept = ++seen <= 4; };
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const QJsonArray records = Oracle({"biff-records", Path("refused.xls")})["records"].toArray();
    for (const QJsonValue& record : records) {
        if (record["type"].toInt() == 0x0000) {
            // The extent record precedes the cells in the stream, yet it has to give the accepted
            // rows, 0 to 3, and not the six records of the source.
            EXPECT_EQ(Ints(record["value"]), (std::vector<int>{0, 4, 0, 1}));
        }
    }
    EXPECT_EQ(Oracle({"xls-cells", Path("refused.xls")})["nrows"].toInt(), 4);
}

TEST_F(ExportSheetsXls, The65537thLineIsRefusedBeforeAFileExists)
{
    data_.FieldDefs().Add("Id", TFieldType::ftInteger);
    data_.Open();
    // A sheet has rows 0 to 65535, so the last of these records is one too many even without the
    // footer.
    for (int id = 1; id <= 65537; ++id)
        data_.AppendRecord({Variant(id)});
    data_.First();
    auto writer = MakeWriter<TKVExportToXLS>("limit.xls");
    AddColumns(*writer, {"Id"});
    writer->Footer = QStringList{"never written"};
    // With this option the failure is reported in a message box, which the script below expects
    // and answers.
    writer->Options.Include(TKVOption::soShowMessage);
    tavix::ui::DialogScript dialogs;
    dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation,
                          "MS Excel spreadsheet can not contain more than 65536 rows", tavix::ui::TModalResult::mrOk);
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    // A sheet cut at the limit would pass for the whole export.
    EXPECT_FALSE(QFile::exists(Path("limit.xls")));
}

TEST_F(ExportSheetsXls, TheCodePageRecordNamesThePageOfTheLabels)
{
    data_.FieldDefs().Add("Name", TFieldType::ftString, 10);
    data_.Open();
    data_.AppendRecord({Variant("\xC3\xA9\xC3\xBC")}); // éü
    data_.First();
    struct Case {
        TCharacterSet characterSet;
        int codePage;
        const char* encoding;
    };
    // The two test letters exist in all three pages, but page 437 encodes them with other bytes
    // than the Windows pages, so a wrong page record would read back as different text. In the
    // last case the character set decides: CodePage is 1252, but the file must say 437.
    const Case cases[] = {
        {TCharacterSet::csANSI_WINDOWS, 1252, "cp1252"},
        {TCharacterSet::csANSI_WINDOWS, 1250, "cp1250"},
        {TCharacterSet::csASCII_MSDOS, 1252, "cp437"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        auto writer = MakeWriter<TKVExportToXLS>("page.xls");
        AddColumns(*writer, {"Name"});
        writer->CharacterSet = c.characterSet;
        writer->CodePage = c.codePage;
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        QJsonObject sheet = Oracle({"xls-cells", Path("page.xls")});
        EXPECT_EQ(sheet["encoding"].toString(), c.encoding);
        std::vector<Cell> cells = CellsOf(sheet);
        ASSERT_EQ(cells.size(), 1u);
        EXPECT_EQ(cells[0].value.toString(), QStringLiteral("\u00e9\u00fc"));
    }
}

TEST_F(ExportSheetsXls, ACharacterTheCodePageLacksFailsNamingTheCell)
{
    data_.FieldDefs().Add("Name", TFieldType::ftString, 10);
    data_.Open();
    // The character is U+65E5, which code page 1252 does not contain.
    data_.AppendRecord({Variant("\xE6\x97\xA5")});
    data_.First();
    auto writer = MakeWriter<TKVExportToXLS>("cjk.xls");
    AddColumns(*writer, {"Name"});
    writer->Options.Include(TKVOption::soShowMessage);
    tavix::ui::DialogScript dialogs;
    // The message counts records from 1 and also names a page that does hold the character. No
    // code page is set on this writer, so the 1252 in the text is its default.
    dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation,
                          "Error of data export.: The character '\xE6\x97\xA5' (U+65E5) of record 1, field "
                          "\"Name\", cannot be represented in code page 1252. Code page 932 holds it",
                          tavix::ui::TModalResult::mrOk);
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    // The refusal comes before the file is begun.
    EXPECT_FALSE(QFile::exists(Path("cjk.xls")));
}

} // namespace

} // namespace tavix::exporter::test
