// The word-processor writer against the recording double: paragraphs for a
// single column, the table's size and borders, points, band merges, colour
// indexes, footer paragraphs, detail tables and failures.
#include "AutomationFixture.h"

#include "export/KVE2OLE.h"

namespace tavix::exporter::test {

namespace {

// Path of the object that Tables.Add returns; calls on a table are recorded below it. Two tables
// in one document share the path, so the tests tell them apart by the order of the calls.
constexpr const char* kTable = "Word.Application.ActiveDocument.Range.Tables.Add";

// WideData and WordWriter have to be given matching column counts, because the writer's columns
// name the fields F1 to Fn that WideData creates. Options, bands and failures are set before
// Execute, and the transcript is read after it.
class ExportAutomationDbWord : public AutomationFixture {
protected:
    std::shared_ptr<RecordingAutomationHost> InstallWord()
    {
        auto host = RecordingAutomationHost::Install({"Word.Application"});
        host->Answer("Word.Application.ActiveDocument.Content.End", Variant(1));
        return host;
    }
    // Fields F1 .. Fn of short texts, `records` rows.
    void WideData(int columns, int records)
    {
        for (int c = 1; c <= columns; ++c)
            data_.FieldDefs().Add("F" + std::to_string(c), TFieldType::ftString, 10);
        data_.Open();
        for (int r = 1; r <= records; ++r) {
            std::vector<Variant> row;
            // Each text spells out its own record and column, so r2c1 in a transcript can only be
            // the second record's first field.
            for (int c = 1; c <= columns; ++c)
                row.push_back(Variant("r" + std::to_string(r) + "c" + std::to_string(c)));
            data_.AppendRecord(row);
        }
        data_.First();
    }
    std::unique_ptr<TKVExportToWord> WordWriter(int columns)
    {
        auto writer = MakeWriter<TKVExportToWord>("out.doc");
        for (int c = 1; c <= columns; ++c)
            AddColumn(*writer, ("F" + std::to_string(c)).c_str());
        return writer;
    }
};

} // namespace

// With a single column the writer skips the table and writes each text as a paragraph: the caption
// F1 and two records make three. The exact count also shows that no further paragraph is inserted.
TEST_F(ExportAutomationDbWord, OneColumnGivesParagraphsAndNoTable)
{
    WideData(1, 2);
    auto host = InstallWord();
    auto writer = WordWriter(1);
    writer->AddTitle = true;
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const auto lines = host->Transcript();
    EXPECT_TRUE(Starting(lines, kTable).empty()) << Joined(lines);
    for (const char* text : {"F1", "r1c1", "r2c1"})
        EXPECT_TRUE(Has(lines, std::string("Word.Application.ActiveDocument.Range.InsertAfter(\"") + text + "\")"))
                << text;
    EXPECT_EQ(CountOf(lines, "Word.Application.ActiveDocument.Range.InsertParagraphAfter()"), 3);
    EXPECT_TRUE(Has(lines, "Word.Application.Visible := False"));
    EXPECT_TRUE(Has(lines, "Word.Application.Options.CheckSpellingAsYouType := False"));
    EXPECT_TRUE(Has(lines, "Word.Application.ActiveDocument.SaveAs(\"" + Path("out.doc") + "\")"));
    EXPECT_TRUE(Has(lines, "Word.Application.ScreenUpdating := True"));
    EXPECT_TRUE(Has(lines, "Word.Application.Quit()"));
}

// The table is cut at 62 columns, and fields F63 to F70 get no cell. Both sides of the limit are
// checked, in the cell addresses and in the texts.
TEST_F(ExportAutomationDbWord, SeventyColumnsGiveATableOfSixtyTwo)
{
    WideData(70, 1);
    auto host = InstallWord();
    auto writer = WordWriter(70);
    writer->Execute();
    const auto lines = host->Transcript();
    EXPECT_TRUE(Has(lines, "Word.Application.ActiveDocument.Range.Tables.Add(Range := "
                           "Word.Application.ActiveDocument.Range, NumRows := 1, NumColumns := 62)"))
            << Joined(lines);
    EXPECT_TRUE(Has(lines, std::string(kTable) + ".Cell(1, 62)"));
    EXPECT_FALSE(Has(lines, std::string(kTable) + ".Cell(1, 63)"));
    EXPECT_FALSE(Has(lines, std::string(kTable) + ".Cell.Range.InsertAfter(\"r1c63\")"));
    EXPECT_TRUE(Has(lines, std::string(kTable) + ".Cell.Range.InsertAfter(\"r1c62\")"));
}

// The table is created with one row and grows by Rows.Add, so 1 caption + 10 records = 11 rows
// take ten additions. The check on cell (12, 1) would catch a spare row filled after the last
// record.
TEST_F(ExportAutomationDbWord, ACaptionRowAndTenRecordsGiveElevenRows)
{
    WideData(2, 10);
    auto host = InstallWord();
    auto writer = WordWriter(2);
    writer->AddTitle = true;
    writer->Execute();
    const auto lines = host->Transcript();
    EXPECT_EQ(CountOf(lines, std::string(kTable) + ".Rows.Add()"), 10) << Joined(lines);
    EXPECT_TRUE(Has(lines, std::string(kTable) + ".Cell(11, 2)"));
    EXPECT_FALSE(Has(lines, std::string(kTable) + ".Cell(12, 1)"));
    // Both kinds of lines: all six borders single.
    EXPECT_EQ(CountOf(lines, std::string(kTable) + ".Borders.Item.LineStyle := 1"), 6);
}

TEST_F(ExportAutomationDbWord, BordersFollowTheLineOptions)
{
    struct Case {
        bool rows;
        bool cols;
        std::vector<int> styles; // left, right, inner vertical, top, bottom, inner horizontal
    };
    // Column lines govern left, right and inner vertical, row lines the other three. Both on is
    // covered by the test above, where the untouched options give six single borders.
    const Case cases[] = {{false, false, {0, 0, 0, 0, 0, 0}},
                          {true, false, {0, 0, 0, 1, 1, 1}},
                          {false, true, {1, 1, 1, 0, 0, 0}}};
    WideData(2, 1);
    for (const Case& item : cases) {
        auto host = InstallWord();
        auto writer = WordWriter(2);
        // Both options are on in a new writer, so they are taken out before the case puts its own
        // back.
        writer->Options.Exclude(TKVOption::soRowLines).Exclude(TKVOption::soColLines);
        if (item.rows)
            writer->Options.Include(TKVOption::soRowLines);
        if (item.cols)
            writer->Options.Include(TKVOption::soColLines);
        writer->Execute();
        std::vector<int> styles;
        for (const std::string& line : Starting(host->Transcript(), std::string(kTable) + ".Borders.Item.LineStyle"))
            styles.push_back(line.back() - '0');
        std::vector<std::string> items;
        for (const std::string& line : Starting(host->Transcript(), std::string(kTable) + ".Borders.Item("))
            items.push_back(line.substr(line.find('(')));
        EXPECT_EQ(styles, item.styles);
        // The numbers are Word's own: -2 left, -4 right, -6 vertical, -1 top, -3 bottom, -5
        // horizontal. Checking their order ties each style to its border, since the LineStyle
        // lines carry no index.
        EXPECT_EQ(items, (std::vector<std::string>{"(-2)", "(-4)", "(-6)", "(-1)", "(-3)", "(-5)"}));
    }
}

TEST_F(ExportAutomationDbWord, MarginsInPoints)
{
    WideData(2, 1);
    auto host = InstallWord();
    auto writer = WordWriter(2);
    writer->PageSetup.UseDefault = false;
    writer->PageSetup.Measure = TKVEMeasure::emInch;
    writer->PageSetup.TopMargin = 1;
    writer->PageSetup.Orientation = TKVEOrientation::emLandscape;
    writer->Execute();
    EXPECT_TRUE(Has(host->Transcript(), "Word.Application.ActiveDocument.PageSetup.TopMargin := 72"))
            << Joined(host->Transcript());
    EXPECT_TRUE(Has(host->Transcript(), "Word.Application.ActiveDocument.PageSetup.Orientation := 1"));
    // A margin that was not set causes no call, so Word's own value stays in force.
    EXPECT_TRUE(Starting(host->Transcript(), "Word.Application.ActiveDocument.PageSetup.LeftMargin").empty());
    TKVExportToWord word;
    EXPECT_EQ(word.ToPoints(TKVEMeasure::emInch, 1), 72);
    EXPECT_NEAR(word.ToPoints(TKVEMeasure::emCentimeters, 2.54), 72.009, 1e-9);
    EXPECT_EQ(word.ToPoints(TKVEMeasure::emPoint, 13), 13);
}

// Merging three cells into one renumbers the rest of that row: five cells become three. The second
// band covers columns 4 and 5, and with two cells gone these are 4 - 2 = 2 and 5 - 2 = 3. Without
// that shift the writer would address cells the row no longer has.
TEST_F(ExportAutomationDbWord, BandsMergeTheirCellsCountingEarlierMerges)
{
    WideData(5, 1);
    auto host = InstallWord();
    auto writer = WordWriter(5);
    for (int c = 0; c < 5; ++c)
        writer->Columns[c].BandIndex = c < 3 ? 0 : 1;
    writer->Bands.Add().Caption = "First";
    writer->Bands.Add().Caption = "Second";
    writer->Options.Include(TKVOption::soExportBands);
    writer->AddTitle = true;
    writer->Execute();
    const auto lines = host->Transcript();
    const std::string cell = std::string(kTable) + ".Cell";
    // Cell objects are recorded here without their coordinates, so both merges give the same line.
    // The coordinates come from the Cell calls just before it, which is why the checks below look
    // for whole sequences of adjoining lines.
    const std::string merge = cell + ".Merge(MergeTo := " + cell + ")";
    // The first band: its caption in cell 1, cells 1 to 3 merged; the second:
    // its caption in cell 2 (two cells gone), cells 2 to 3 of what is left.
    auto sequence = [&lines](const std::vector<std::string>& wanted) {
        return std::search(lines.begin(), lines.end(), wanted.begin(), wanted.end()) != lines.end();
    };
    EXPECT_TRUE(sequence({cell + "(1, 1)", cell + ".Range"})) << Joined(lines);
    EXPECT_TRUE(sequence({cell + "(1, 1)", cell + "(1, 3)", merge}));
    EXPECT_TRUE(sequence({cell + "(1, 2)", cell + ".Range"}));
    EXPECT_TRUE(sequence({cell + "(1, 2)", cell + "(1, 3)", merge}));
    EXPECT_EQ(CountOf(lines, merge), 2);
    EXPECT_TRUE(Has(lines, cell + ".Range.InsertAfter(\"Second\")"));
    // The caption row below is addressed without the merges.
    EXPECT_TRUE(Has(lines, cell + "(2, 5)"));
}

// Word takes these colours as numbers from a fixed list. A colour that is not in the list maps to
// 0, and the export then makes no ColorIndex call at all, so the text keeps the colour it had.
TEST_F(ExportAutomationDbWord, ColourIndexesOfTheNamedColours)
{
    using namespace tavix::ui;
    EXPECT_EQ(TKVExportToWord::WordColorIndex(clNavy), 9);
    EXPECT_EQ(TKVExportToWord::WordColorIndex(clBlack), 1);
    EXPECT_EQ(TKVExportToWord::WordColorIndex(clSilver), 16);
    EXPECT_EQ(TKVExportToWord::WordColorIndex(0x123456), 0);

    WideData(2, 1);
    for (TColor fontColor : {clNavy, TColor(0x123456)}) {
        auto host = InstallWord();
        auto writer = WordWriter(2);
        writer->Options.Include(TKVOption::soColorsFonts);
        for (int c = 0; c < 2; ++c) {
            writer->Columns[c].Font.SetColor(ToQColor(fontColor));
            // The cell colour is unlisted in both passes, so no highlight is expected in either;
            // only the font colour varies.
            writer->Columns[c].Color = 0x123456;
        }
        writer->Execute();
        const auto lines = host->Transcript();
        const bool listed = fontColor == clNavy;
        EXPECT_EQ(Has(lines, std::string(kTable) + ".Cell.Range.Font.ColorIndex := 9"), listed) << Joined(lines);
        EXPECT_EQ(Starting(lines, std::string(kTable) + ".Cell.Range.Font.ColorIndex").empty(), !listed);
        EXPECT_TRUE(Starting(lines, std::string(kTable) + ".Cell.Range.HighlightColorIndex").empty());
    }
}

TEST_F(ExportAutomationDbWord, FooterLinesFollowTheTableAsParagraphs)
{
    WideData(2, 2);
    auto host = InstallWord();
    auto writer = WordWriter(2);
    writer->Header = QStringList{"Report"};
    writer->Footer = QStringList{"Total: 2"};
    writer->Execute();
    const auto lines = host->Transcript();
    const auto table = std::find(lines.begin(), lines.end(),
                                 "Word.Application.ActiveDocument.Range.Tables.Add(Range := "
                                 "Word.Application.ActiveDocument.Range, NumRows := 1, NumColumns := 2)");
    ASSERT_NE(table, lines.end()) << Joined(lines);
    const auto header = std::find(lines.begin(), lines.end(),
                                  "Word.Application.ActiveDocument.Range.InsertAfter(\"Report\")");
    const auto footer = std::find(lines.begin(), lines.end(),
                                  "Word.Application.ActiveDocument.Range.InsertAfter(\"Total: 2\")");
    // A missing header would be lines.end() and fail this comparison, so it needs no check of its
    // own. A missing footer would pass the later comparison, hence the ASSERT_NE before that.
    EXPECT_LT(header, table);
    ASSERT_NE(footer, lines.end());
    EXPECT_GT(footer, table);
    // Two records: the table has rows 1 and 2 only.
    EXPECT_FALSE(Has(lines, std::string(kTable) + ".Cell(3, 2)"));
    EXPECT_EQ(CountOf(lines, std::string(kTable) + ".Rows.Add()"), 1);
}

// A detail block ends the master's table, so the next master record begins another. With two
// master records that gives master, detail, master, detail. The detail set is not linked to the
// master here: both of its records come out under each master record, which is why e3 appears
// twice.
TEST_F(ExportAutomationDbWord, EachDetailBlockGetsATableOfItsOwn)
{
    WideData(2, 2);
    // Declared before the writer and so destroyed after it; SetDataSet is given only its address.
    tavix::db::TCachedDataSet detail;
    detail.FieldDefs().Add("D1", TFieldType::ftString, 10);
    detail.FieldDefs().Add("D2", TFieldType::ftString, 10);
    detail.FieldDefs().Add("D3", TFieldType::ftString, 10);
    detail.Open();
    detail.AppendRecord({Variant("d1"), Variant("d2"), Variant("d3")});
    detail.AppendRecord({Variant("e1"), Variant("e2"), Variant("e3")});
    detail.First();
    auto host = InstallWord();
    auto writer = WordWriter(2);
    TKVEDataLevel& level = writer->DetailSources.Add();
    // The level is given no columns here; they come from the data set's three fields, hence the
    // three table columns.
    level.ColumnSource = TColumnSource::csDataSet;
    level.SetDataSet(&detail);
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const auto lines = host->Transcript();
    // The master's table, a detail table, the master's rows going on in a
    // new table, the second detail table.
    const auto tables = Starting(lines, std::string(kTable) + "(");
    EXPECT_EQ(tables, (std::vector<std::string>{
                              std::string(kTable) + "(Range := Word.Application.ActiveDocument.Range, NumRows := 1, NumColumns := 2)",
                              std::string(kTable) + "(Range := Word.Application.ActiveDocument.Range, NumRows := 1, NumColumns := 3)",
                              std::string(kTable) + "(Range := Word.Application.ActiveDocument.Range, NumRows := 1, NumColumns := 2)",
                              std::string(kTable) + "(Range := Word.Application.ActiveDocument.Range, NumRows := 1, NumColumns := 3)"}))
            << Joined(lines);
    // Every table is addressed from its own first row: none goes past row 2.
    for (const std::string& line : Starting(lines, std::string(kTable) + ".Cell("))
        EXPECT_TRUE(line.rfind(std::string(kTable) + ".Cell(1, ", 0) == 0 ||
                    line.rfind(std::string(kTable) + ".Cell(2, ", 0) == 0)
                << line;
    EXPECT_EQ(CountOf(lines, std::string(kTable) + ".Cell.Range.InsertAfter(\"e3\")"), 2);
}

TEST_F(ExportAutomationDbWord, AfterAFailureTheDocumentIsClosedUnsavedAndWordQuits)
{
    WideData(2, 2);
    auto host = InstallWord();
    // The first record fits the row the table was created with, so Rows is first needed for the
    // second record. The failure therefore comes when the document already has content, and it
    // takes two records to reach it.
    host->Fail(std::string(kTable) + ".Rows", "The server is busy");
    auto writer = WordWriter(2);
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    const auto lines = host->Transcript();
    EXPECT_TRUE(Has(lines, "Word.Application.ActiveDocument.Close(SaveChanges := False)")) << Joined(lines);
    EXPECT_TRUE(Has(lines, "Word.Application.Quit()"));
    EXPECT_TRUE(Starting(lines, "Word.Application.ActiveDocument.SaveAs").empty());
}

TEST_F(ExportAutomationDbWord, ThePasswordReachesTheServerOnly)
{
    WideData(2, 1);
    auto host = InstallWord();
    // The mask in the Protect line stands where the secret stood, so it shows that the password
    // was sent, and the search through the whole transcript shows that it is not written out in
    // another call.
    host->HideSecret("pa55word");
    auto writer = WordWriter(2);
    writer->Password = "pa55word";
    writer->Execute();
    EXPECT_TRUE(Has(host->Transcript(), "Word.Application.ActiveDocument.Protect(Password := \"***\")"));
    EXPECT_EQ(Joined(host->Transcript()).find("pa55word"), std::string::npos);
}

} // namespace tavix::exporter::test
