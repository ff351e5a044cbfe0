// The Lotus 1-2-3 and Quattro Pro writers: ssconvert reads the Lotus files
// back, LibreOffice the Quattro files (ssconvert has no reader
// for them), and a record walker of our own checks every record's length,
// kind, format byte, label and the range of the cells written.
#include "SheetFixture.h"

#include "export/KVE2WKS.h"
#include "platform/ui/DialogScript.h"

#include <QFile>

#include <filesystem>

namespace tavix::exporter::test {

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The last member is the amount as the converters are expected to show it: 1e6 comes back as
// 1000000, without the thousand separator set in the fixture.
struct Source {
    int id;
    const char* name;
    double amount;
    const char* amountText;
};

// The ids lie on both sides of a limit. 32767 and -32767 are expected as records of type 13, 32768
// and -32768 as type 14, although -32768 would still fit a signed 16-bit integer.
const std::vector<Source> kSource = {
    {32767, "plain", 1.5, "1.5"},
    {-32767, "a;b,c", -0.25, "-0.25"},
    {32768, "say \"hi\"", 1e6, "1000000"},
    {-32768, "=1+2", 0, "0"},
    {5, "line1\r\nline2", 2, "2"},
};

// Both formats export the same sheet: row 0 is the header line, row 1 the titles, rows 2 to 6 the
// five records of kSource and row 7 the footer. Expected() and CheckRecords() rely on this layout,
// so a new source row means changing the range and perhaps the cells checked there.
class ExportSheetsLotus : public SheetFixture {
protected:
    void SetUp() override
    {
        data_.FieldDefs().Add("Id", TFieldType::ftInteger);
        data_.FieldDefs().Add("Name", TFieldType::ftString, 20);
        data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
        data_.Open();
        for (const Source& s : kSource)
            data_.AppendRecord({Variant(s.id), Variant(s.name), Variant(s.amount)});
        data_.First();
    }
    template <class Writer>
    void Run(Writer& writer)
    {
        AddColumns(writer, {"Id", "Name", "Amount"}, 10);
        // Set after AddColumns has given every column the width 10, so the Quattro test can tell a
        // width that is kept from one that is changed.
        writer.Columns[1].Width = 7;
        writer.Columns[1].Alignment = TAlignment::taCenter;
        writer.AddTitle = true;
        writer.Header = QStringList{"Top"};
        writer.Footer = QStringList{"Bottom"};
        writer.Execute();
        // In a helper a failed ASSERT returns only from the helper; the calling test goes on with
        // its own checks.
        ASSERT_EQ(writer.Statistic.Result, TKVEResult::erCompleted);
    }
    static Rows Expected()
    {
        Rows rows = {{"", "Top", ""}, {"Id", "Name", "Amount"}};
        for (const Source& s : kSource)
            rows.push_back({std::to_string(s.id), s.name, s.amountText});
        rows.push_back({"", "Bottom", ""});
        return rows;
    }
    // Checks the cell records shared by both formats; answers the records.
    static QJsonArray CheckRecords(const QString& path, unsigned version, bool lotusFormats)
    {
        const QJsonArray records = Oracle({"lotus-records", path})["records"].toArray();
        // The file must open with a record of type 0 that carries the version and close with one
        // of type 1.
        EXPECT_EQ(records.first()["type"].toInt(), 0);
        EXPECT_EQ(records.first()["value"].toInt(), int(version));
        EXPECT_EQ(records.last()["type"].toInt(), 1);
        for (const QJsonValue& record : records) {
            // The range written: rows 0..7, columns 0..2.
            if (record["type"].toInt() == 6) {
                // The column comes before the row in each corner: from column 0, row 0 to column
                // 2, row 7.
                EXPECT_EQ(Ints(record["value"]), (std::vector<int>{0, 0, 2, 7}));
            }
        }
        struct Cell {
            int row, col, type, format;
            double value;
        };
        // A row here is the index in kSource plus 2, for the header and title rows: 32768 has
        // index 2 and is in row 4. The last cell is the amount 1.5 of the first record.
        const Cell cells[] = {
            {2, 0, 13, 0x82, 32767}, {3, 0, 13, 0x82, -32767}, {4, 0, 14, 0xF1, 32768},
            {5, 0, 14, 0xF1, -32768}, {2, 2, 14, 0xF1, 1.5},
        };
        for (const Cell& c : cells) {
            bool found = false;
            for (const QJsonValue& record : records) {
                // A record without a row or column answers -1 and so matches no cell; the usual
                // default of 0 could pass for column 0.
                if (record["row"].toInt(-1) != c.row || record["col"].toInt(-1) != c.col)
                    continue;
                found = true;
                EXPECT_EQ(record["type"].toInt(), c.type) << c.row << "," << c.col;
                // The format byte is compared with the table only for Lotus files; in Quattro
                // files it must be 0.
                EXPECT_EQ(record["format"].toInt(), lotusFormats ? c.format : 0) << c.row << "," << c.col;
                EXPECT_EQ(record["value"].toDouble(), c.value) << c.row << "," << c.col;
            }
            EXPECT_TRUE(found) << c.row << "," << c.col;
        }
        for (const QJsonValue& record : records) {
            if (record["type"].toInt() != 15)
                continue;
            // A label begins with a character for its alignment: the centred Name column has ^ and
            // the header line the apostrophe. Row 3, column 1 is the name in the second source
            // row.
            QString text = record["value"].toString();
            if (record["row"].toInt() == 3 && record["col"].toInt() == 1) {
                EXPECT_EQ(text, "^a;b,c"); // centred
            }
            if (record["row"].toInt() == 0) {
                EXPECT_EQ(text, "'Top");
            }
        }
        return records;
    }
};

TEST_F(ExportSheetsLotus, SsconvertReadsTheLotusFileBack)
{
    auto writer = MakeWriter<TKVExportToWKS>("sheet.wk1");
    Run(*writer);
    EXPECT_EQ(ConvertedRows("ssconvert", Path("sheet.wk1")), Expected());
    const QJsonArray records = CheckRecords(Path("sheet.wk1"), 0x0404, true);
    for (const QJsonValue& record : records) {
        EXPECT_NE(record["type"].toInt(), 8) << "Lotus files have no width records";
    }
}

TEST_F(ExportSheetsLotus, LibreOfficeReadsTheQuattroFileBack)
{
    auto writer = MakeWriter<TKVExportToQuattro>("sheet.wq1");
    Run(*writer);
    // Every label whole: the length byte after its prefix is where
    // Quattro Pro's readers look for it. (LibreOffice keeps a label's line
    // break as LF alone.)
    Rows expected = Expected();
    // Each pass finds a CR LF pair and erases its CR, so "line1\r\nline2" becomes "line1\nline2".
    // The inner loop ends when no pair is left.
    for (auto& row : expected)
        for (std::string& cell : row)
            for (std::size_t at; (at = cell.find("\r\n")) != std::string::npos;)
                cell.erase(at, 1);
    EXPECT_EQ(ConvertedRows("soffice", Path("sheet.wq1")), expected);
    const QJsonArray records = CheckRecords(Path("sheet.wq1"), 0x5120, false);
    // The pairs are kept in file order, so the comparison also fixes the order of the width
    // records and that there is just one per column.
    std::vector<std::pair<int, int>> widths;
    for (const QJsonValue& record : records)
        if (record["type"].toInt() == 8)
            widths.emplace_back(record["col"].toInt(), record["value"].toInt());
    const std::vector<std::pair<int, int>> expectedWidths = {{0, 12}, {1, 7}, {2, 12}}; // 10 is stored as 12
    EXPECT_EQ(widths, expectedWidths);
}

TEST_F(ExportSheetsLotus, LabelsHold253CharactersWholeAndBlanksKeepTheirPrefix)
{
    auto writer = MakeWriter<TKVExportToWKS>("labels.wk1");
    // This reference is used again after another Add and after an export, so the collection must
    // not move its columns when it grows.
    TKVEColumn& longText = writer->Columns.Add();
    // For a constant column FieldName is the text to write and not the name of a field, which is
    // why the empty column below leaves it unset.
    longText.ColumnKind = TKVEColumnKind::ckConstant;
    longText.FieldName = std::string(253, 'x');
    longText.DataType = TCellType::ctString;
    longText.Alignment = TAlignment::taRightJustify;
    TKVEColumn& empty = writer->Columns.Add();
    empty.ColumnKind = TKVEColumnKind::ckConstant;
    empty.DataType = TCellType::ctString;
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const QJsonArray records = Oracle({"lotus-records", Path("labels.wk1")})["records"].toArray();
    int labels = 0;
    for (const QJsonValue& record : records) {
        // There is no header or title here, so row 0 is already the first record; the constants
        // repeat in the later rows and are not checked again.
        if (record["type"].toInt() != 15 || record["row"].toInt() != 0)
            continue;
        ++labels;
        if (record["col"].toInt() == 0) {
            EXPECT_EQ(record["value"].toString().toStdString(), "\"" + std::string(253, 'x'));
            // The 255 bytes are the alignment prefix, the 253 characters and a closing zero byte;
            // the five before them hold the format byte and the 16-bit column and row.
            EXPECT_EQ(record["length"].toInt(), 5 + 255);
        } else {
            EXPECT_EQ(record["value"].toString(), "'");
        }
    }
    // Without this count the loop would also pass if a label were missing.
    EXPECT_EQ(labels, 2);
    Rows rows = ConvertedRows("ssconvert", Path("labels.wk1"));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0][0], std::string(253, 'x'));
    // One character more is refused before a file exists, not cut.
    std::filesystem::remove(Path("labels.wk1").toStdString());
    // The file of the first export has just been removed, so the existence check below speaks only
    // about this second run.
    longText.FieldName = std::string(254, 'x');
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    EXPECT_FALSE(QFile::exists(Path("labels.wk1")));
}

TEST_F(ExportSheetsLotus, RowsPastTheSixteenBitFieldAreRefusedBeforeAFileExists)
{
    tavix::db::TCachedDataSet many;
    many.FieldDefs().Add("Id", TFieldType::ftInteger);
    many.Open();
    // One record more than the 65536 rows a sheet can hold, with no title or header to add to the
    // count.
    for (int id = 1; id <= 65537; ++id)
        many.AppendRecord({Variant(id)});
    many.First();
    struct Case {
        const char* file;
        // Both factories share one return type, which works because a unique_ptr to a derived
        // writer converts to one to its base.
        std::function<std::unique_ptr<TKVExportToWKS>()> make;
        const char* message;
    };
    const Case cases[] = {
        {"many.wk1", [] { return std::make_unique<TKVExportToWKS>(); },
         "Lotus 1-2-3 spreadsheet can not contain more than 65536 rows"},
        {"many.wq1", [] { return std::make_unique<TKVExportToQuattro>(); },
         "Quattro Pro spreadsheet can not contain more than 65536 rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // MakeWriter does not fit here: it attaches data_ and switches off soShowMessage, while
        // this test exports another dataset and expects the message.
        std::unique_ptr<TKVExportToWKS> writer = c.make();
        writer->AnimatedStatus = false;
        writer->ColumnSource = TColumnSource::csDataSet;
        writer->SetDataSet(&many);
        writer->FileName = Path(c.file).toStdString();
        writer->Footer = QStringList{"never written"};
        AddColumns(*writer, {"Id"});
        // The script must have its expected message before Execute raises it, and a new one is
        // made for each case.
        tavix::ui::DialogScript dialogs;
        dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation, c.message, tavix::ui::TModalResult::mrOk);
        writer->Execute();
        EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
        // A sheet cut at the limit would pass for the whole export.
        EXPECT_FALSE(QFile::exists(Path(c.file)));
        // Puts the shared dataset back at its first record for the next writer.
        many.First();
    }
}

} // namespace

} // namespace tavix::exporter::test
