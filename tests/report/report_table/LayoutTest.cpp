// The table layout over an in-memory dataset and a data grid: bars, fixed
// columns, record numbers, title rows, row styles, blank zeros, grid lines,
// selected rows, group totals (checked against sqlite3) and the failures.
#include "TableFixture.h"

#include "platform/db/DBError.h"
#include "platform/ui/DBGridColumns.h"
#include "platform/ui/DialogScript.h"
#include "report/KVProces.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <set>

namespace tavix::report::testing {
namespace {

// Captions and field names are the same here, so the list serves both as expected title row and as
// field list. The order counts too: the calculations below address Amount as column 3, counted
// from 0.
const QStringList kCaptions = {"ID", "Region", "Name", "Amount", "Sold", "Paid"};

// The tests build the report, read its texts back from the recorded sheets and compare them with
// what Expected reads straight from the dataset. Captions are filtered out first, because the
// number of title rows depends on pages and bars while the record texts do not.
class ReportTableLayout : public TableFixture {
protected:
    // The texts each record shows in the given fields, in record order;
    // zero amounts left out when they print blank.
    std::vector<QString> Expected(const QStringList& fields, bool blankIfZero = false,
                                  const std::vector<int>& only = {})
    {
        // Record numbers in only count from 1, and an empty list means all records. The result
        // follows the dataset's order whatever the order of the list, so it cannot stand for a
        // selection made in another order.
        std::vector<QString> texts;
        data_.First();
        int number = 0;
        while (!data_.Eof()) {
            ++number;
            if (only.empty() || std::find(only.begin(), only.end(), number) != only.end())
                for (const QString& name : fields) {
                    db::TField* field = data_.FindField(name.toStdString());
                    // Float fields alone count as zero amounts; an integer 0 or a False keeps its
                    // text.
                    const bool zero = field->DataType() == TFieldType::ftFloat && field->AsFloat() == 0;
                    const QString text = QString::fromStdString(field->DisplayText());
                    // A blank cell leaves no text on the sheet, so it must leave no entry here
                    // either, or the later entries would shift.
                    if (!(blankIfZero && zero) && !text.isEmpty())
                        texts.push_back(text);
                }
            data_.Next();
        }
        // Moves the dataset back to its first record for the code that runs next.
        data_.First();
        return texts;
    }

    // Drops any text equal to a caption, wherever it stands. A record value spelled like a caption
    // would vanish as well, so the test data must not contain one.
    static std::vector<QString> WithoutCaptions(const std::vector<QString>& texts)
    {
        std::vector<QString> rest;
        for (const QString& t : texts)
            if (!kCaptions.contains(t))
                rest.push_back(t);
        return rest;
    }

    // Clear removes the old columns along with what was set on them, so the tests call Widths
    // after this and not before.
    void KeepColumns(const QStringList& fields)
    {
        ui::TDBGridColumns& columns = grid_->Columns();
        columns.Clear();
        for (const QString& name : fields)
            columns.Add()->SetFieldName(name);
    }

    // A build that succeeds returns "no error", so a failure that did not happen shows up as a
    // readable text mismatch.
    std::string BuildError()
    {
        try {
            report_->Prepare();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }
};

TEST_F(ReportTableLayout, GridTableIsOneBarWithEveryRecordOnceInOrder)
{
    Widths(80);
    report_->Prepare();
    ASSERT_TRUE(report_->Ready());
    EXPECT_EQ(report_->BarCount(), 1);
    EXPECT_EQ(report_->PageCount(), 1);
    const std::vector<QString> texts = TextsOf(SheetTexts(*report_));
    // Guards the iterator arithmetic on the next line, which would run past the end with fewer
    // than six texts.
    ASSERT_GE(texts.size(), 6u);
    EXPECT_EQ(std::vector<QString>(texts.begin(), texts.begin() + 6), std::vector<QString>(kCaptions.begin(), kCaptions.end()));
    EXPECT_EQ(WithoutCaptions(texts), Expected(kCaptions));
    // The build leaves the dataset where it was, its controls enabled.
    EXPECT_EQ(data_.RecNo(), 1);
    EXPECT_FALSE(data_.ControlsDisabled());
}

TEST_F(ReportTableLayout, ThreeColumnsAutoFitScaleAndStretchTheLastToTheMargin)
{
    KeepColumns({"ID", "Name", "Amount"});
    Widths(100);
    report_->Prepare();
    const std::vector<TColumnInfo>& plain = report_->ColumnList();
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(report_->BarCount(), 1);
    // A column takes its width plus 2 on either side, so the left edges step by 104: 2, 106, 210.
    EXPECT_EQ(plain[0].Left, 2);
    EXPECT_EQ(plain[1].Left, 106);
    EXPECT_EQ(plain[2].Left, 210);
    EXPECT_EQ(plain[2].Width, 100);

    report_->AutoFit = true;
    report_->Prepare();
    const std::vector<TColumnInfo>& fit = report_->ColumnList();
    const TPageInfo& page = report_->Pages()[0];
    const int available = page.Width - page.LeftMargin - page.RightMargin;
    // 312 is the unscaled table, 3 * (100 + 4). With 624 available the scale would be 2, the first
    // two columns 200 wide and the second starting at 206.
    const double scale = available / 312.0;
    // The scaled width is cut to a whole number and the gaps of 4 are not scaled.
    EXPECT_EQ(fit[0].Width, int(100 * scale));
    EXPECT_EQ(fit[1].Width, int(100 * scale));
    EXPECT_EQ(fit[1].Left, fit[0].Width + 4 + 2);
    // The last column is measured by its right edge and not by the scale, since it takes up
    // whatever rounding and unscaled gaps leave over.
    EXPECT_EQ(fit[2].Left + fit[2].Width + 2, available);
    EXPECT_EQ(report_->BarCount(), 1);
    // The last column's texts are right-aligned at the printable edge.
    const std::vector<TSeen> seen = SheetTexts(*report_);
    const auto amount = std::find_if(seen.begin(), seen.end(), [](const TSeen& s) { return s.Text == "10.5"; });
    // The iterator is dereferenced next, so a missing text has to stop the test.
    ASSERT_NE(amount, seen.end());
    EXPECT_GT(amount->X, fit[2].Left);

    // A single column keeps its own width.
    KeepColumns({"Name"});
    // AutoFit is still on from above, so the width of 100 checked below shows that a lone column
    // is not stretched.
    Widths(100);
    report_->Prepare();
    ASSERT_EQ(report_->ColumnList().size(), 1u);
    EXPECT_EQ(report_->ColumnList()[0].Width, 100);
    EXPECT_EQ(report_->ColumnList()[0].Left, 2);
}

TEST_F(ReportTableLayout, FrozenColumnRepeatsOnTheSecondBar)
{
    // Four columns take 4 * 154 = 616 units and a fifth would need 770, so the table breaks after
    // Amount.
    Widths(150);
    // The grid's fixed columns include its indicator column, so the offset is added to freeze one
    // real column, ID.
    grid_->SetFixedCols(grid_->IndicatorOffset() + 1);
    report_->Prepare();
    EXPECT_EQ(report_->BarCount(), 2);
    const std::vector<TSeen> seen = SheetTexts(*report_);
    const QStringList firstBar = {"ID", "Region", "Name", "Amount"};
    const QStringList secondBar = {"ID", "Sold", "Paid"};
    std::vector<QString> bar0, bar1;
    for (const TSeen& s : seen)
        (s.Bar == 0 ? bar0 : bar1).push_back(s.Text);
    // A bar holds all records for its own columns, so each is compared with a full pass over the
    // dataset.
    EXPECT_EQ(WithoutCaptions(bar0), Expected(firstBar));
    EXPECT_EQ(WithoutCaptions(bar1), Expected(secondBar));
    // Every cell of the second bar lies within the page.
    for (const TSeen& s : seen)
        EXPECT_LT(s.X, 700) << s.Text.toStdString();

    // Without Style.FixedCols the frozen column prints once.
    report_->Style.FixedCols = false;
    report_->Prepare();
    std::vector<QString> again;
    for (const TSeen& s : SheetTexts(*report_))
        if (s.Bar == report_->BarCount() - 1)
            again.push_back(s.Text);
    // Looking for the caption is enough: on the last bar it would appear only if the ID column
    // were printed there again.
    EXPECT_EQ(std::count(again.begin(), again.end(), QString("ID")), 0);
}

TEST_F(ReportTableLayout, RecordNumbersOnTheFirstBarOrOnEach)
{
    // With ID left out, digit-only texts at the left edge are record numbers and not ids.
    KeepColumns({"Region", "Name", "Amount", "Sold", "Paid"});
    Widths(150);
    // Equal to the indicator offset, so no real column is frozen and nothing but the number column
    // can repeat on the second bar.
    grid_->SetFixedCols(grid_->IndicatorOffset());
    for (const TPrintRecNo kind : {TPrintRecNo::rnFirstCol, TPrintRecNo::rnFirstColOnEachBar}) {
        report_->PrintRecNo = kind;
        report_->Prepare();
        ASSERT_EQ(report_->BarCount(), 2);
        // The number column is entry 0 of the list, ahead of the five fields.
        const int numberRight = report_->ColumnList()[0].Left + report_->ColumnList()[0].Width;
        // Right-aligned numbers end at the number column's right edge.
        const QRegularExpression digits("^[0-9]+$");
        // Texts are sorted out by position and by content, since a whole amount further right also
        // consists of digits only.
        std::map<int, std::vector<QString>> numbers;
        for (const TSeen& s : SheetTexts(*report_))
            if (s.X <= numberRight && digits.match(s.Text).hasMatch())
                numbers[s.Bar].push_back(s.Text);
        std::vector<QString> oneToTwelve;
        for (int i = 1; i <= 12; ++i)
            oneToTwelve.push_back(QString::number(i));
        // A bar without any numbers is absent from the map and reads as an empty list, which the
        // check for the second bar relies on.
        EXPECT_EQ(numbers[0], oneToTwelve);
        if (kind == TPrintRecNo::rnFirstColOnEachBar)
            EXPECT_EQ(numbers[1], oneToTwelve);
        else
            EXPECT_TRUE(numbers[1].empty());
    }
}

TEST_F(ReportTableLayout, TitleRowOnEveryPageOrOnlyOnEachBarsFirst)
{
    Widths(80);
    // The low page forces the one bar over more than two pages, so there are pages that do not
    // start it.
    Page(700, 120);
    for (const bool fixedRows : {true, false}) {
        report_->Style.FixedRows = fixedRows;
        report_->Prepare();
        ASSERT_GT(report_->PageCount(), 2);
        std::map<int, int> captions;
        const std::vector<TSeen> seen = SheetTexts(*report_);
        for (const TSeen& s : seen)
            if (s.Text == "Region")
                ++captions[s.Page];
        // The condition groups as (fixedRows or first page) ? 1 : 0. With a single bar, page 0 is
        // the one page that begins a bar.
        for (int page = 0; page < report_->PageCount(); ++page)
            EXPECT_EQ(captions[page], fixedRows || page == 0 ? 1 : 0) << "page " << page << " fixed " << fixedRows;
        // Each record once, whatever the page breaks.
        EXPECT_EQ(WithoutCaptions(TextsOf(seen)), Expected(kCaptions));
    }
}

TEST_F(ReportTableLayout, PriceListRowsAlternateFromEvenColour)
{
    Widths(80);
    report_->Style.SetRowStyle(TKVRRowStyle::rsPriceList);
    EXPECT_EQ(report_->Style.OddColor, ui::cl3DLight);
    EXPECT_EQ(report_->Style.EvenColor, ui::clWhite);
    std::map<QString, ui::TColor> fills;
    // The handler also runs for measuring, marked by kDrawCalcRect. Those calls are skipped so
    // that the recorded brush is the one used for the actual drawing.
    report_->OnDrawText = [&](emf::TMetafileCanvas& canvas, QString& text, const emf::TRect32&, std::uint16_t& flags,
                              int&, bool&) {
        if (!(flags & kDrawCalcRect))
            fills[text] = canvas.Brush.Color;
    };
    report_->Prepare();
    // Rows count from 0 for colouring: Anvil is row 0 and even, Bolt row 1 and odd, Chain row 2
    // and even again.
    EXPECT_EQ(fills["Anvil"], ui::clWhite);
    EXPECT_EQ(fills["Bolt"], ui::cl3DLight);
    EXPECT_EQ(fills["Chain"], ui::clWhite);

    // The table of styles: a new style sets both colours, rsNormal keeps them.
    report_->Style.SetRowStyle(TKVRRowStyle::rsBrick);
    // The colour packs its three parts from the low byte up: 223, then 223, then 207.
    EXPECT_EQ(report_->Style.OddColor, ui::TColor(223 | 223 << 8 | 207 << 16));
    EXPECT_EQ(report_->Style.EvenColor, ui::TColor(191 | 191 << 8 | 160 << 16));
    report_->Style.SetRowStyle(TKVRRowStyle::rsNormal);
    // Still the odd colour set by rsBrick.
    EXPECT_EQ(report_->Style.OddColor, ui::TColor(223 | 223 << 8 | 207 << 16));
    report_->Style.SetRowStyle(TKVRRowStyle::rsMSMoney);
    EXPECT_EQ(report_->Style.EvenColor, ui::clWindow);
}

TEST_F(ReportTableLayout, BlankIfZeroBlanksZeroAmountsButNotDatesOrBooleans)
{
    Widths(80);
    report_->BlankIfZero = true;
    report_->Prepare();
    const std::vector<QString> texts = WithoutCaptions(TextsOf(SheetTexts(*report_)));
    // Expected leaves out the zero amounts, so the rest must match in order, dates and booleans
    // included.
    EXPECT_EQ(texts, Expected(kCaptions, true));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QString("0")), 0);
    // Five records are unpaid, and False must not be taken for a zero.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QString("False")), 5);
}

TEST_F(ReportTableLayout, GridLinesFollowTheGridOptions)
{
    Widths(80);
    // Counts the lines with equal Y that have some length; a line whose two ends coincide counts
    // in neither direction.
    const auto horizontal = [this] {
        int count = 0;
        for (const TPageInfo& page : report_->Pages())
            for (const TLine& line : SheetLines(page))
                count += line.Y1 == line.Y2 && line.X1 != line.X2;
        return count;
    };
    const auto vertical = [this] {
        int count = 0;
        for (const TPageInfo& page : report_->Pages())
            for (const TLine& line : SheetLines(page))
                count += line.X1 == line.X2 && line.Y1 != line.Y2;
        return count;
    };
    report_->Prepare();
    EXPECT_EQ(horizontal(), 2 + 12);  // title top and bottom, one under each row
    EXPECT_GT(vertical(), 0);

    ui::TDBGridOptions options = grid_->Options();
    options.Exclude(ui::TDBGridOption::dgRowLines);
    grid_->SetOptions(options);
    report_->Prepare();
    // Switching off the row lines also removes the two lines around the title row.
    EXPECT_EQ(horizontal(), 0);
    EXPECT_GT(vertical(), 0);
    options.Exclude(ui::TDBGridOption::dgColLines);
    options.Exclude(ui::TDBGridOption::dgTitles);
    grid_->SetOptions(options);
    report_->Prepare();
    EXPECT_EQ(vertical(), 0);
    // Filtering out the captions changes nothing, which means that no title row was printed.
    EXPECT_EQ(WithoutCaptions(TextsOf(SheetTexts(*report_))), TextsOf(SheetTexts(*report_)));

    // The dataset's own fields always show their lines and titles.
    report_->ColumnSource = TKVRColumnSource::csDataSet;
    report_->Prepare();
    // Each bar draws its own title and row lines, 14 in all, so the count grows with the number of
    // bars.
    EXPECT_EQ(horizontal(), (2 + 12) * report_->BarCount());
}

TEST_F(ReportTableLayout, ThreeSelectedRowsPrintNumberedInSelectionOrder)
{
    Widths(80);
    // SetRecNo moves to the record first, because the selection call marks whichever row is
    // current.
    for (const int recNo : {3, 7, 10}) {
        data_.SetRecNo(recNo);
        grid_->SelectedRows().SetCurrentRowSelected(true);
    }
    // The dataset is back on record 1, so the printed rows must come from the selection and not
    // from the current position.
    data_.First();
    ASSERT_EQ(grid_->SelectedRows().Count(), 3);
    report_->SelectedRecord = true;
    report_->PrintRecNo = TPrintRecNo::rnFirstCol;
    report_->Prepare();
    std::vector<QString> texts = TextsOf(SheetTexts(*report_));
    texts.erase(texts.begin(), texts.begin() + 6);  // the title row; the number column has no caption
    std::vector<QString> expected;
    // Gives 18 texts that are cut into slices of six below, row 1 being 6 to 11. The picked
    // records must therefore have no blank cell, or the slices would shift.
    const std::vector<QString> values = Expected(kCaptions, false, {3, 7, 10});
    for (int row = 0; row < 3; ++row) {
        // The number is the position in the selection: records 3, 7 and 10 are printed as 1, 2 and
        // 3.
        expected.push_back(QString::number(row + 1));
        expected.insert(expected.end(), values.begin() + row * 6, values.begin() + row * 6 + 6);
    }
    EXPECT_EQ(texts, expected);

    // An outside selection source wins, also in dataset mode.
    report_->ColumnSource = TKVRColumnSource::csDataSet;
    std::vector<db::TBookmark> marks;
    // Taken against the dataset's order, so the result shows that the order of the handler counts
    // and not that of the records.
    for (const int recNo : {12, 1}) {
        data_.SetRecNo(recNo);
        marks.push_back(data_.GetBookmark());
    }
    // The grid's three selected rows are still there and must be ignored. Both handlers refer to
    // marks, which has to live until Prepare returns; the index they are asked for counts from 0.
    report_->OnGetSelectedCount = [&](TKVPrintBaseComponent&, int& count) { count = int(marks.size()); };
    report_->OnGetNextSelected = [&](TKVPrintBaseComponent&, int index, db::TBookmark& mark) { mark = marks[index]; };
    report_->Prepare();
    std::vector<QString> names;
    // Bolt is not selected and is in the filter so that an unwanted row would be noticed.
    for (const QString& t : TextsOf(SheetTexts(*report_)))
        if (t == "Ladder" || t == "Anvil" || t == "Bolt")
            names.push_back(t);
    EXPECT_EQ(names, (std::vector<QString>{"Ladder", "Anvil"}));
}

TEST_F(ReportTableLayout, GroupTotalsEqualSqliteOverTheSameRows)
{
    Widths(80);
    TKVRACalculation sum;
    // An expression, not a plain field name, hence the brackets.
    sum.FieldName = "[Amount]";
    sum.Calculation.CalcType = TCalcType::ctSum;
    sum.Calculation.ResetType = TResetType::rtEndGroup;
    sum.Calculation.ResetGroup = "Region";
    // Value and caption share column 3 and come out as one text such as "Total: 5". The count
    // below uses two columns, so its value and its caption are separate texts.
    sum.FieldColNum = 3;
    sum.CaptionColNum = 3;
    sum.Caption = "Total: ";
    sum.Alignment = db::TAlignment::taRightJustify;
    TKVRACalculation count;
    count.FieldName = "[ID]";
    count.Calculation.CalcType = TCalcType::ctCount;
    count.Calculation.ResetType = TResetType::rtEndGroup;
    // Written in lower case on purpose of the check after Prepare, which expects the report's own
    // copy of the name in capitals.
    count.Calculation.ResetGroup = "region";
    count.FieldColNum = 0;
    count.CaptionColNum = 1;
    count.Caption = "Rows";
    report_->Calculations = {sum, count};
    Page(700, 160);  // several pages, so that totals also meet page breaks
    report_->Prepare();
    EXPECT_EQ(report_->Calculations[1].Calculation.ResetGroup, "REGION");
    const std::vector<QString> texts = TextsOf(SheetTexts(*report_));
    std::vector<QString> totals;
    std::vector<QString> counts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The value is what follows the 7 characters of "Total: ".
        if (texts[i].startsWith("Total: "))
            totals.push_back(texts[i].mid(7));
        // The count stands in column 0 and its caption in column 1, so the value is the text just
        // before. The title row comes first, so i is above 0 here.
        if (texts[i] == "Rows")
            counts.push_back(texts[i - 1]);
    }
    // The same rows through sqlite3.
    QTemporaryDir folder;
    QString sql = "CREATE TABLE sales(id INTEGER, region TEXT, amount REAL);";
    for (const TSale& s : Sales())
        sql += QStringLiteral("INSERT INTO sales VALUES(%1,'%2',%3);").arg(s.Id).arg(s.Region).arg(s.Amount);
    // Ordering by the lowest id lists the regions as the report meets them; without it the rows
    // could not be paired by position. The match also needs each region's records to be adjacent,
    // because the report totals a run of equal values.
    sql += "SELECT region, SUM(amount), COUNT(*) FROM sales GROUP BY region ORDER BY MIN(id);";
    QProcess sqlite;
    sqlite.start("sqlite3", {folder.filePath("sales.db"), sql});
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    const QStringList rows = QString::fromUtf8(sqlite.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    ASSERT_EQ(totals.size(), 3u);
    ASSERT_EQ(counts.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // sqlite3 separates its columns with a bar by default: region, sum, count.
        const QStringList cells = rows[i].split(u'|');
        EXPECT_DOUBLE_EQ(totals[i].toDouble(), cells[1].toDouble()) << cells[0].toStdString();
        EXPECT_EQ(counts[i], cells[2]) << cells[0].toStdString();
    }
    // Each totals row follows its group's last record.
    const auto at = [&](const QString& t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
    EXPECT_LT(at("Drill"), at("Total: " + totals[0]));
    EXPECT_LT(at("Total: " + totals[0]), at("Easel"));
    EXPECT_LT(at("Iron"), at("Total: " + totals[1]));
    EXPECT_LT(at("Ladder"), at("Total: " + totals[2]));
}

TEST_F(ReportTableLayout, EndOfReportTotalsAndAFailingExpression)
{
    Widths(80);
    TKVRACalculation highest;
    // Subtracting 200 makes the results negative. The expected -100 therefore shows that the
    // highest value starts from the first record and not from 0.
    highest.FieldName = "[Amount] - 200";
    highest.Calculation.CalcType = TCalcType::ctHighest;
    highest.FieldColNum = 3;
    highest.CaptionColNum = 2;
    highest.Caption = "Highest";
    report_->Calculations = {highest};
    report_->Prepare();
    const std::vector<QString> texts = TextsOf(SheetTexts(*report_));
    ASSERT_GE(texts.size(), 2u);
    // A set, because the check is about which two texts end the report and not which of them comes
    // first.
    const std::set<QString> last{texts[texts.size() - 2], texts.back()};
    EXPECT_EQ(last, (std::set<QString>{"Highest", "-100"}));

    // The parse error passes through Prepare with the expression's own message. The report is then
    // not ready, and the dataset's controls must be enabled again, or controls bound to it would
    // stay frozen.
    report_->Calculations[0].FieldName = "[Amount] +";
    EXPECT_EQ(BuildError(), "Expression expected but nothing found");
    EXPECT_FALSE(report_->Ready());
    EXPECT_FALSE(data_.ControlsDisabled());
}

TEST_F(ReportTableLayout, MissingGridDatasetAndInactiveDataset)
{
    report_->SetDBGrid(nullptr);
    EXPECT_EQ(BuildError(), "Property DBGrid wasn't specified.");
    QWidget plain;
    report_->SetDBGrid(&plain);  // fails the probe: ignored
    EXPECT_EQ(report_->DBGrid(), nullptr);
    EXPECT_EQ(BuildError(), "Property DBGrid wasn't specified.");

    report_->SetDBGrid(grid_.get());
    // The grid is present but leads to no dataset, so the message changes from the missing grid to
    // the missing dataset.
    grid_->SetDataSource(nullptr);
    EXPECT_EQ(BuildError(), "Property DataSet wasn't specified.");
    grid_->SetDataSource(&source_);

    // In this mode the report asks for its own dataset, although the grid is connected again.
    report_->ColumnSource = TKVRColumnSource::csDataSet;
    report_->SetDataSet(nullptr);
    EXPECT_EQ(BuildError(), "Property DataSet wasn't specified.");
    report_->SetDataSet(&data_);
    data_.Close();
    EXPECT_EQ(BuildError(), "Dataset is not active.");
    EXPECT_FALSE(report_->Ready());

    // A destroyed grid and a destroyed dataset are forgotten.
    report_->ColumnSource = TKVRColumnSource::csDBGrid;
    // The report holds plain pointers to objects it does not own, so it has to drop them when they
    // are destroyed; a stale one would be used by the next Prepare.
    auto other = std::make_unique<db::TCachedDataSet>();
    report_->SetDataSet(other.get());
    other.reset();
    EXPECT_EQ(report_->DataSet(), nullptr);
    grid_.reset();
    EXPECT_EQ(report_->DBGrid(), nullptr);
    EXPECT_EQ(BuildError(), "Property DBGrid wasn't specified.");
}

TEST_F(ReportTableLayout, GridModeReadsTheGridsDatasetWhateverDataSetHolds)
{
    Widths(80);
    db::TCachedDataSet other;
    // Has a field that the grid also shows, so reading from the wrong dataset would put "Stranger"
    // on the sheet.
    other.FieldDefs().Add("Name", TFieldType::ftString, 20);
    other.Open();
    other.AppendRecord({Variant("Stranger")});
    report_->SetDataSet(&other);
    report_->Prepare();
    const std::vector<QString> texts = TextsOf(SheetTexts(*report_));
    EXPECT_EQ(WithoutCaptions(texts), Expected(kCaptions));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QString("Stranger")), 0);
}

TEST_F(ReportTableLayout, CancelEndsTheRecordLoopButKeepsTheClosingLinesAndBars)
{
    // Two bars again, as with the frozen column above, so the test also covers a bar that starts
    // after the cancel.
    Widths(150);
    grid_->SetFixedCols(grid_->IndicatorOffset() + 1);
    report_->AnimatedStatus = true;
    report_->Header = QStringList{"Opening"};
    report_->Footer = QStringList{"Closing"};
    ui::DialogScript dialogs;
    // The handler keeps events running while the progress window is visible. The limit of 10
    // seconds stops a window that never closes from hanging the test.
    dialogs.ExpectWindow("frmKVRProcess", [](QDialog& dialog) {
        QElapsedTimer clock;
        clock.start();
        while (dialog.isVisible() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    });
    // Stop is pressed while the third record is drawn.
    report_->OnDrawText = [](emf::TMetafileCanvas&, QString& text, const emf::TRect32&, std::uint16_t& flags, int&,
                             bool&) {
        // Reacts to the real drawing and not to the measuring call, and only while a progress
        // window exists.
        if (text == "Chain" && !(flags & kDrawCalcRect) && ProgressWindow())
            ProgressWindow()->btnCancel->click();
    };
    report_->Prepare();
    dialogs.VerifyAllConsumed();
    ASSERT_TRUE(report_->Ready());
    ASSERT_EQ(report_->BarCount(), 2);
    std::vector<QString> bar0, bar1;
    for (const TSeen& s : SheetTexts(*report_))
        (s.Bar == 0 ? bar0 : bar1).push_back(s.Text);
    std::vector<QString> expected{"Opening", "ID", "Region", "Name", "Amount"};
    // The third record is printed in full, Amount included, although Stop was pressed at its Name
    // cell: the loop ends between records and not inside one.
    const std::vector<QString> rows = Expected({"ID", "Region", "Name", "Amount"}, false, {1, 2, 3});
    expected.insert(expected.end(), rows.begin(), rows.end());
    expected.push_back("Closing");
    EXPECT_EQ(bar0, expected);
    // The second bar is still made, with the opening and closing lines but without titles or
    // records.
    EXPECT_EQ(bar1, (std::vector<QString>{"Opening", "Closing"}));
}

// A control that is no data grid but offers its fields.
class FieldList : public QWidget, public TKVRFieldListControl {
public:
    explicit FieldList(db::TDataSource* source) : source_(source) {}
    db::TDataSource* DataSource() const override { return source_; }
    // Offers one of two kinds: a text list the report may fill and read through this pointer, or
    // the column list from Fields. The flag makes sure that exactly one of them is present.
    QStringList* Selected() override { return selectedKind ? &selected : nullptr; }
    std::optional<std::vector<TKVRListColumn>> Fields() const override
    {
        if (selectedKind)
            return std::nullopt;
        // Name brings its own width and caption. Amount leaves everything open, and the report
        // then uses the field's name as its caption.
        return std::vector<TKVRListColumn>{{"Name", 90, QString("Article"), std::nullopt, std::nullopt, std::nullopt},
                                           {"Amount", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt}};
    }
    bool selectedKind = false;
    QStringList selected;

private:
    db::TDataSource* source_;
};

TEST_F(ReportTableLayout, FieldsAndSelectedKindsOfOtherControls)
{
    FieldList fields(&source_);
    report_->SetDBGrid(&fields);
    // Unlike the plain widget in the test above, this control offers its fields and is accepted.
    ASSERT_EQ(report_->DBGrid(), &fields);
    report_->Prepare();
    std::vector<QString> texts = TextsOf(SheetTexts(*report_));
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Article");
    EXPECT_EQ(texts[1], "Amount");
    EXPECT_EQ(std::vector<QString>(texts.begin() + 2, texts.end()), Expected({"Name", "Amount"}));
    EXPECT_EQ(report_->ColumnList()[0].Width, 90);
    int horizontal = 0;
    for (const TLine& line : SheetLines(report_->Pages()[0]))
        horizontal += line.Y1 == line.Y2;
    // Such a control has no grid options, yet the title row and the 14 horizontal lines are
    // printed.
    EXPECT_EQ(horizontal, 2 + 12);

    FieldList list(&source_);
    list.selectedKind = true;
    report_->SetDBGrid(&list);
    report_->Prepare();
    // An empty list is filled during Prepare with one entry per field, the parts separated by tabs
    // and the field name first.
    ASSERT_EQ(list.selected.size(), 6);  // filled with the visible fields
    EXPECT_TRUE(list.selected[0].startsWith("ID\t"));
    // The third part is the caption. Nope is no field of the dataset and is left out without an
    // error, and the list's order decides the columns.
    list.selected = QStringList{"Region\t5\tArea", "Nope\t5\tX", "Paid\t5\tPaid?"};
    report_->Prepare();
    texts = TextsOf(SheetTexts(*report_));
    EXPECT_EQ(texts[0], "Area");
    EXPECT_EQ(texts[1], "Paid?");
    EXPECT_EQ(std::vector<QString>(texts.begin() + 2, texts.end()), Expected({"Region", "Paid"}));
}

} // namespace
} // namespace tavix::report::testing
