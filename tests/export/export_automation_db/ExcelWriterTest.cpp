// The spreadsheet writer against the recording double: the calls it makes
// for merged workbooks, formula-like texts, widths and number formats, file
// formats, failures, and what the export's own host makes available.
#include "AutomationFixture.h"

#include "export/KVE2OLE.h"
#include "platform/sys/Automation.h"

#include <fstream>

namespace tavix::exporter::test {

namespace {

// Each test fills data_, installs a recording double in place of the export's host, builds a
// writer, runs Execute and reads the calls from the transcript. Answers, failures and a running
// state are given to the double before Execute.
class ExportAutomationDbExcel : public AutomationFixture {
protected:
    std::shared_ptr<RecordingAutomationHost> InstallExcel()
    {
        auto host = RecordingAutomationHost::Install({"Excel.Application"});
        // Both ways of getting a workbook, Add and Open, report no sheets, so by default the
        // writer adds its own. A test that needs an existing sheet answers the same path again and
        // so replaces this value.
        host->Answer("Excel.Application.WorkBooks.Add.Sheets.Count", Variant(0));
        host->Answer("Excel.Application.WorkBooks.Open.Sheets.Count", Variant(0));
        return host;
    }
    void NamesData(const std::vector<std::string>& names)
    {
        data_.FieldDefs().Add("Name", TFieldType::ftString, 40);
        data_.Open();
        for (const std::string& name : names)
            data_.AppendRecord({Variant(name)});
        data_.First();
    }
};

} // namespace

TEST_F(ExportAutomationDbExcel, OnlyAdoIsAvailableThroughTheExportsOwnHost)
{
    EXPECT_FALSE(ExcelAvailable());
    EXPECT_FALSE(WordAvailable());
    EXPECT_FALSE(DAOAvailable());
    EXPECT_TRUE(ADOAvailable());
    // Until here the export's own host answered. Now the list given to Install decides: Excel and
    // DAO are named and become available, Word is not.
    auto host = RecordingAutomationHost::Install({"Excel.Application", "DAO.DBEngine.35"});
    EXPECT_TRUE(ExcelAvailable());
    EXPECT_TRUE(DAOAvailable());
    EXPECT_FALSE(WordAvailable());
}

// Execute does not throw when there is no Excel to start; the failure has to be read from
// Statistic.Result.
TEST_F(ExportAutomationDbExcel, WithoutAServerTheExportFailsAndStartsNothing)
{
    NamesData({"Ann"});
    auto writer = MakeWriter<TKVExportToExcel>("none.xls");
    AddColumn(*writer, "Name");
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
}

TEST_F(ExportAutomationDbExcel, MergedSheetWithTenUsedRowsContinuesAtRowElevenPlusStartRow)
{
    NamesData({"Ann", "Bob"});
    const std::string file = Path("merge.xls");
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the writer runs. Its content is no workbook, but the double answers in place of a
    // real Open.
    std::ofstream(file) << "existing";
    auto host = InstallExcel();
    // Replaces the zero count from InstallExcel: one sheet, already bearing the name the writer
    // gives its own. The writer therefore activates that sheet, where a count of zero would make
    // it add one.
    host->Answer("Excel.Application.WorkBooks.Open.Sheets.Count", Variant(1));
    host->Answer("Excel.Application.WorkBooks.Open.Sheets.Item.Name", Variant("KVExport 4.88"));
    host->Answer("Excel.Application.ActiveSheet.UsedRange.Rows.Count", Variant(10));
    auto writer = MakeWriter<TKVExportToExcel>("merge.xls");
    AddColumn(*writer, "Name");
    writer->Options.Include(TKVOption::soMergeData);
    writer->StartRow = 2;
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const auto lines = host->Transcript();
    EXPECT_TRUE(Has(lines, "Excel.Application.WorkBooks.Open(\"" + file + "\")")) << Joined(lines);
    EXPECT_TRUE(Has(lines, "Excel.Application.WorkBooks.Open.Sheets.Item.Activate()"));
    EXPECT_FALSE(Has(lines, "Excel.Application.WorkBooks.Open.Sheets.Add()"));
    // Ten used rows and two free ones: the records go to rows 13 and 14,
    // one range assignment each.
    EXPECT_TRUE(Has(lines, "Excel.Application.ActiveSheet.Range(\"A13\", \"A13\")")) << Joined(lines);
    EXPECT_TRUE(Has(lines, "Excel.Application.ActiveSheet.Range(\"A14\", \"A14\")"));
    EXPECT_EQ(Starting(lines, "Excel.Application.ActiveSheet.Range.Value := ").size(), 2u);
    // The array holds one element more than there are columns, and that last element stays Null.
    // The range is one cell wide, so the extra element has no cell to go to.
    EXPECT_TRUE(Has(lines, "Excel.Application.ActiveSheet.Range.Value := [\"Ann\", Null]"));
    EXPECT_TRUE(Has(lines, "Excel.Application.WorkBooks.Open.SaveAs(\"" + file + "\")"));
    EXPECT_TRUE(Has(lines, "Excel.Application.Quit()"));
}

// The sheet count of zero leads the writer through Add for the book and Add for the sheet. The new
// sheet's name is the one the merge test offers as already present.
TEST_F(ExportAutomationDbExcel, NewWorkbookGetsTheExportSheet)
{
    NamesData({"Ann"});
    auto host = InstallExcel();
    auto writer = MakeWriter<TKVExportToExcel>("new.xls");
    AddColumn(*writer, "Name");
    writer->Execute();
    const auto lines = host->Transcript();
    EXPECT_TRUE(Has(lines, "Excel.Application.DisplayAlerts := False")) << Joined(lines);
    EXPECT_TRUE(Has(lines, "Excel.Application.WorkBooks.Add()"));
    EXPECT_TRUE(Has(lines, "Excel.Application.WorkBooks.Add.Sheets.Add()"));
    EXPECT_TRUE(Has(lines, "Excel.Application.ActiveSheet.Name := \"KVExport 4.88\""));
    EXPECT_TRUE(Has(lines, "Excel.Application.ActiveSheet.Range(\"A1\", \"A1\")"));
    // Top and bottom edges of each row range, no vertical lines.
    EXPECT_TRUE(Has(lines, "Excel.Application.ActiveSheet.Range.Borders(8)"));
    EXPECT_TRUE(Has(lines, "Excel.Application.ActiveSheet.Range.Borders(9)"));
    EXPECT_FALSE(Has(lines, "Excel.Application.ActiveSheet.Range.Borders(7)"));
}

// Excel reads an entered text that begins with =, +, - or @ as a formula. The writer puts an
// apostrophe in front, which Excel takes as the mark of plain text and does not show in the cell.
TEST_F(ExportAutomationDbExcel, FormulaLikeTextsGoInAsText)
{
    struct Case {
        const char* text;
        const char* stored;
    };
    // The first character decides: a=b has its sign in the middle and goes in unchanged, while
    // =A1*2 gets the apostrophe.
    const Case cases[] = {
        {"=SUM(A1:A3)", "'=SUM(A1:A3)"}, {"@x", "'@x"},   {"=A1*2", "'=A1*2"},        {"+1", "'+1"},
        {"-cmd|' /C calc'!A0", "'-cmd|' /C calc'!A0"}, {"plain", "plain"}, {"a=b", "a=b"}};
    std::vector<std::string> names;
    for (const Case& item : cases)
        names.push_back(item.text);
    NamesData(names);
    auto host = InstallExcel();
    auto writer = MakeWriter<TKVExportToExcel>("formula.xls");
    AddColumn(*writer, "Name");
    writer->Execute();
    const auto lines = host->Transcript();
    for (const Case& item : cases) {
        const std::string stored = tavix::test::AutomationValueText(Variant(std::string(item.stored)));
        EXPECT_TRUE(Has(lines, "Excel.Application.ActiveSheet.Range.Value := [" + stored + ", Null]"))
                << item.text << "\n" << Joined(lines);
    }
}

// A column's DataType sets the format of the whole column. Name, Amount and Price agree with their
// fields; Skipped is an integer field in a column left at the initial text type, so its single
// value 3 causes the one cell format.
TEST_F(ExportAutomationDbExcel, ColumnWidthsAndNumberFormats)
{
    data_.FieldDefs().Add("Name", TFieldType::ftString, 80);
    data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
    data_.FieldDefs().Add("Price", TFieldType::ftCurrency);
    data_.FieldDefs().Add("Skipped", TFieldType::ftInteger);
    data_.Open();
    data_.AppendRecord({Variant("x"), Variant(1.5), Variant(2.25), Variant(3)});
    data_.First();
    auto host = InstallExcel();
    auto writer = MakeWriter<TKVExportToExcel>("widths.xls");
    // Width 80 lies above the writer's limit and arrives as 50, while 12 goes through unchanged.
    // Width 0 causes no ColumnWidth call, so four columns give three assignments.
    AddColumn(*writer, "Name", 80);
    TKVEColumn& amount = AddColumn(*writer, "Amount", 12);
    amount.Precision = 3;
    amount.DataType = TCellType::ctDouble;
    TKVEColumn& price = AddColumn(*writer, "Price", 10);
    price.Precision = 2;
    price.DataType = TCellType::ctCurrency;
    AddColumn(*writer, "Skipped", 0);
    // The separator shows in the currency format alone: Price with precision 2 becomes 0,00EUR,
    // while Amount with precision 3 keeps the point in 0.000.
    writer->DataFormats.DecimalSeparator = ",";
    writer->DataFormats.CurrencyString = "EUR";
    writer->Execute();
    const auto lines = host->Transcript();
    EXPECT_TRUE(Has(lines, "Excel.Application.ActiveSheet.Columns.ColumnWidth := 50")) << Joined(lines);
    EXPECT_TRUE(Has(lines, "Excel.Application.ActiveSheet.Columns.ColumnWidth := 12"));
    // The zero-wide column keeps its width; every column is shown at the end.
    EXPECT_EQ(Starting(lines, "Excel.Application.ActiveSheet.Columns.ColumnWidth").size(), 3u);
    EXPECT_TRUE(Has(lines, "Excel.Application.ActiveSheet.Columns(4).Hidden := False") ||
                Has(lines, "Excel.Application.ActiveSheet.Columns(4)"));
    EXPECT_TRUE(Has(lines, "Excel.Application.ActiveSheet.Columns.NumberFormat := \"@\""));
    EXPECT_TRUE(Has(lines, "Excel.Application.ActiveSheet.Columns.NumberFormat := \"0.000\"")) << Joined(lines);
    EXPECT_TRUE(Has(lines, "Excel.Application.ActiveSheet.Columns.NumberFormat := \"0,00EUR\""));
    // Cells of the column's own type need no format of their own; the
    // integer cell of a text column does.
    EXPECT_EQ(Starting(lines, "Excel.Application.ActiveSheet.Cells.NumberFormat"),
              std::vector<std::string>{"Excel.Application.ActiveSheet.Cells.NumberFormat := \"0\""});
}

// GetNumberFormat works from the field type, the precision and the writer's DataFormats, so a bare
// writer without server or data is enough.
TEST_F(ExportAutomationDbExcel, NumberFormatOfEachFieldType)
{
    TKVExportToExcel writer;
    writer.DataFormats.DecimalSeparator = ".";
    writer.DataFormats.CurrencyString = "$";
    struct Case {
        TFieldType type;
        int precision;
        const char* format;
    };
    // Integer kinds ignore the precision, so ftAutoInc with 2 still gives 0. A float with
    // precision 0 gets an empty format, while currency with precision 0 keeps one decimal. Dates
    // get an empty format too, and texts get @, Excel's text format.
    const Case cases[] = {{TFieldType::ftInteger, 0, "0"},     {TFieldType::ftAutoInc, 2, "0"},
                          {TFieldType::ftFloat, 3, "0.000"},   {TFieldType::ftBCD, 1, "0.0"},
                          {TFieldType::ftFloat, 0, ""},        {TFieldType::ftCurrency, 2, "0.00$"},
                          {TFieldType::ftCurrency, 0, "0.0$"}, {TFieldType::ftDate, 0, ""},
                          {TFieldType::ftString, 0, "@"},      {TFieldType::ftMemo, 0, "@"}};
    for (const Case& item : cases)
        EXPECT_EQ(writer.GetNumberFormat(item.type, item.precision), item.format) << int(item.type);
}

TEST_F(ExportAutomationDbExcel, ColumnLettersAndFileFormats)
{
    // Letters count from 1 in base 26 without a zero digit. 28 is 1 * 26 + 2, which gives AB; 702
    // is 26 * 26 + 26, the last pair ZZ; 703 therefore needs a third letter.
    const std::pair<int, const char*> letters[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {28, "AB"}, {702, "ZZ"},
                                                   {703, "AAA"}};
    for (const auto& [number, text] : letters)
        EXPECT_EQ(ColumnLetters(number), text);
    EXPECT_EQ(ExcelFileFormat(TMSExcelVersion::evExcel7), 39);
    EXPECT_EQ(ExcelFileFormat(TMSExcelVersion::evExcel5), 39);
    EXPECT_EQ(ExcelFileFormat(TMSExcelVersion::evExcel9597), 43);
    EXPECT_EQ(ExcelFileFormat(TMSExcelVersion::evExcel2FarEast), 27);
}

TEST_F(ExportAutomationDbExcel, SaveAsCarriesTheFileFormatNumber)
{
    NamesData({"Ann"});
    auto host = InstallExcel();
    auto writer = MakeWriter<TKVExportToExcel>("v7.xls");
    AddColumn(*writer, "Name");
    // Choosing Excel 7 adds its number from ExcelFileFormat as a second argument after the path;
    // the merge test shows the call without it.
    writer->ExcelVersion = TMSExcelVersion::evExcel7;
    writer->Execute();
    EXPECT_TRUE(Has(host->Transcript(), "Excel.Application.WorkBooks.Add.SaveAs(\"" + Path("v7.xls") + "\", 39)"))
            << Joined(host->Transcript());
}

// B, C and D carry BandIndex 0, the first entry in Bands, and A carries -1 for no band. The merge
// therefore starts at the second column and is given as one address, where record ranges are given
// as two corners.
TEST_F(ExportAutomationDbExcel, ABandOverColumnsTwoToFourIsMergedAsOneRange)
{
    data_.FieldDefs().Add("A", TFieldType::ftString, 5);
    data_.FieldDefs().Add("B", TFieldType::ftString, 5);
    data_.FieldDefs().Add("C", TFieldType::ftString, 5);
    data_.FieldDefs().Add("D", TFieldType::ftString, 5);
    data_.Open();
    data_.AppendRecord({Variant("1"), Variant("2"), Variant("3"), Variant("4")});
    data_.First();
    auto host = InstallExcel();
    auto writer = MakeWriter<TKVExportToExcel>("band.xls");
    for (const char* name : {"A", "B", "C", "D"})
        AddColumn(*writer, name).BandIndex = std::string(name) == "A" ? -1 : 0;
    writer->Bands.Add().Caption = "Group";
    writer->Options.Include(TKVOption::soExportBands);
    writer->AddTitle = true;
    writer->Execute();
    EXPECT_TRUE(Has(host->Transcript(), "Excel.Application.ActiveSheet.Range(\"B1:D1\")"))
            << Joined(host->Transcript());
    EXPECT_TRUE(Has(host->Transcript(), "Excel.Application.ActiveSheet.Range.Merge()"));
}

TEST_F(ExportAutomationDbExcel, MarginsInOtherMeasuresGoInPoints)
{
    NamesData({"Ann"});
    auto host = InstallExcel();
    auto writer = MakeWriter<TKVExportToExcel>("margins.xls");
    AddColumn(*writer, "Name");
    writer->PageSetup.UseDefault = false;
    writer->PageSetup.Measure = TKVEMeasure::emInch;
    writer->PageSetup.LeftMargin = 1;
    writer->PageSetup.Orientation = TKVEOrientation::emLandscape;
    writer->Execute();
    const auto lines = host->Transcript();
    EXPECT_TRUE(Has(lines, "Excel.Application.ActiveSheet.PageSetup.LeftMargin := 72")) << Joined(lines);
    EXPECT_TRUE(Has(lines, "Excel.Application.ActiveSheet.PageSetup.Orientation := 2"));
    // A centimetre counts as 28.35 points, and 2.54 * 28.35 = 72.009, not quite the 72 of an inch.
    // A pica is 12 points.
    EXPECT_NEAR(MeasureToPoints(TKVEMeasure::emCentimeters, 2.54), 72.009, 1e-9);
    EXPECT_EQ(MeasureToPoints(TKVEMeasure::emPicas, 2), 24);
}

TEST_F(ExportAutomationDbExcel, AfterAFailureTheWorkbookIsClosedUnsavedAndAStartedApplicationQuits)
{
    NamesData({"Ann", "Bob"});
    auto host = InstallExcel();
    // The failure strikes at the first range, when the application has been started and the
    // workbook added, so the writer has both to clean up.
    host->Fail("Excel.Application.ActiveSheet.Range", "The server is busy");
    auto writer = MakeWriter<TKVExportToExcel>("fail.xls");
    AddColumn(*writer, "Name");
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    const auto lines = host->Transcript();
    EXPECT_TRUE(Has(lines, "Excel.Application.WorkBooks.Add.Close(SaveChanges := False)")) << Joined(lines);
    EXPECT_TRUE(Has(lines, "Excel.Application.Quit()"));
    EXPECT_TRUE(Starting(lines, "Excel.Application.WorkBooks.Add.SaveAs").empty());
}

// The writer does not quit an application it merely attached to. One that was already open may
// hold other workbooks, so it is left running after success and after failure alike.
TEST_F(ExportAutomationDbExcel, AnAttachedApplicationIsLeftRunning)
{
    NamesData({"Ann"});
    for (bool fail : {false, true}) {
        auto host = InstallExcel();
        host->SetRunning("Excel.Application");
        if (fail)
            host->Fail("Excel.Application.ActiveSheet.Range", "The server is busy");
        auto writer = MakeWriter<TKVExportToExcel>("attached.xls");
        AddColumn(*writer, "Name");
        writer->UseCurrentInstance = true;
        writer->Execute();
        const auto lines = host->Transcript();
        // The attempt to attach comes before every other call; creating an instance first would
        // miss the running one.
        EXPECT_EQ(lines.front(), "GetActiveObject Excel.Application");
        EXPECT_FALSE(Has(lines, "Excel.Application.Quit()")) << Joined(lines);
    }
}

TEST_F(ExportAutomationDbExcel, ThePasswordReachesTheServerOnly)
{
    NamesData({"Ann"});
    auto host = InstallExcel();
    // HideSecret masks the text in the transcript, while Calls keeps the arguments as they were
    // sent. The test needs both views: Calls to prove that the real password went to Protect, the
    // transcript to prove that it is not written out.
    host->HideSecret("s3cret!");
    auto writer = MakeWriter<TKVExportToExcel>("protected.xls");
    AddColumn(*writer, "Name");
    writer->Password = "s3cret!";
    writer->Execute();
    bool sent = false;
    for (const auto& call : host->Calls())
        for (const auto& argument : call.Named)
            sent = sent || (call.Member == "Protect" && argument.Name == "Password" &&
                            argument.Value.AsString() == "s3cret!");
    EXPECT_TRUE(sent);
    EXPECT_TRUE(Has(host->Transcript(), "Excel.Application.ActiveSheet.Protect(Password := \"***\")"));
    EXPECT_EQ(Joined(host->Transcript()).find("s3cret!"), std::string::npos);
}

} // namespace tavix::exporter::test
