// The enhanced grid's options and size rules: its own multi-select switch,
// the deferred always-show editor, the indicator width, fixed data columns,
// the footer height, titles with line breaks, automatic widths and row sizing.
#include "GridModelFixture.h"

#include "controls/FilterBar.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

namespace tavix::controls::test {
namespace {

using tavix::ui::TCustomDBGrid;
using tavix::ui::TCustomGrid;
using tavix::ui::TGridOption;
using tavix::ui::TScrollStyle;

// The set is taken by value, so the caller's own options stay as they are.
TDBGridOptions With(TDBGridOptions options, TDBGridOption option)
{
    return options.Include(option);
}

using GridModelOptions = GridModelFixture;

TEST_F(GridModelOptions, MultiSelectIsTheGridsOwnAndSwitchingItOffClearsTheSelection)
{
    Build();
    TDBGridOptions defaults = grid_->Options();
    grid_->SetOptions(With(defaults, TDBGridOption::dgMultiSelect));

    // The call through a base reference still reaches the enhanced grid's answer, while the
    // qualified call below skips it and reads what the base grid itself was told. The two are
    // meant to differ for multi-select.
    TCustomDBGrid& base = *grid_;
    EXPECT_TRUE(base.Options().Contains(TDBGridOption::dgMultiSelect)) << "read through the base";
    EXPECT_FALSE(grid_->TCustomDBGrid::Options().Contains(TDBGridOption::dgMultiSelect))
        << "the base grid must not select by itself";

    grid_->SelectedRows().SetCurrentRowSelected(true);
    // Selection works on the data set's current row, so moving on is what makes the second call
    // add another row.
    dataSet_->Next();
    grid_->SelectedRows().SetCurrentRowSelected(true);
    ASSERT_EQ(grid_->SelectedRows().Count(), 2);

    struct Step {
        bool multiSelect;
        int selectedAfter;
    };
    // The order matters: setting the options again with multi-select still on must keep both rows,
    // and only then is it switched off to see them cleared.
    for (Step step : {Step{true, 2}, Step{false, 0}}) {
        TDBGridOptions options = defaults;
        if (step.multiSelect)
            options.Include(TDBGridOption::dgMultiSelect);
        base.SetOptions(options);
        EXPECT_EQ(grid_->Options().Contains(TDBGridOption::dgMultiSelect), step.multiSelect);
        EXPECT_EQ(grid_->SelectedRows().Count(), step.selectedAfter) << "multi-select " << step.multiSelect;
    }
}

// An always-open editor needs a grid that is ready, so the option is held back while the grid
// loads. Both ways of ending the loading, Loaded and the first showing, have to pass it on.
TEST_F(GridModelOptions, AlwaysShowEditorWaitsUntilLoaded)
{
    struct Case {
        const char* name;
        bool callLoaded;  // else the first showing ends the loading
    };
    for (Case c : {Case{"Loaded", true}, Case{"first showing", false}}) {
        SCOPED_TRACE(c.name);
        Create();
        Open();
        grid_->SetOptions(With(grid_->Options(), TDBGridOption::dgAlwaysShowEditor));
        // The qualified call shows that the base grid has not been given the option yet.
        EXPECT_FALSE(grid_->TCustomDBGrid::Options().Contains(TDBGridOption::dgAlwaysShowEditor));
        EXPECT_FALSE(grid_->EditorMode());
        if (c.callLoaded)
            grid_->Loaded();
        Show();
        EXPECT_FALSE(grid_->Loading());
        EXPECT_TRUE(grid_->Options().Contains(TDBGridOption::dgAlwaysShowEditor));
        // Checked two classes down, because that is the flag the underlying grid works with.
        EXPECT_TRUE(grid_->TCustomGrid::Options().Contains(TGridOption::goAlwaysShowEditor));
        TearDown();
    }
}

TEST_F(GridModelOptions, IndicatorWidthHasItsMinimums)
{
    Build();
    // The check box size depends on the style in use, so the expected widths are worked out from
    // it instead of being fixed.
    int box = grid_->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, grid_);
    int image = 8;  // the indicator pictures' width
    TDBGridOptions lines = grid_->Options();
    TDBGridOptions noRowLines = lines;
    noRowLines.Exclude(TDBGridOption::dgRowLines);

    struct Case {
        const char* name;
        TDBGridOptions options;
        bool checkBoxes;
        int value;
        int expected;
    };
    // Without check boxes the floor is 11. With them it is the box, the picture and a margin of 4,
    // or 8 without row lines: a 13 pixel box gives 13 + 4 + 8 = 25, or 29. A value above the floor
    // is kept.
    const Case cases[] = {
        {"below 11", lines, false, 5, 11},
        {"exactly 11", lines, false, 11, 11},
        {"wide", lines, false, 40, 40},
        {"check boxes, both lines", lines, true, 5, box + 4 + image},
        {"check boxes, no row lines", noRowLines, true, 5, box + 8 + image},
        {"check boxes, wider", lines, true, box + 30, box + 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid_->SetOptions(c.options);
        TExOptions ex = kDefaultExOptions;
        if (c.checkBoxes)
            ex.Include(TExOption::eoCheckBoxSelect);
        grid_->SetExOptions(ex);
        // A different width is set first, so the value under test is always a real change and
        // cannot pass just because an earlier case left the same width behind.
        grid_->SetWidthOfIndicator(77);
        grid_->SetWidthOfIndicator(c.value);
        EXPECT_EQ(grid_->WidthOfIndicator(), c.expected);
        EXPECT_EQ(grid_->ColWidths(0), c.expected);
    }
}

TEST_F(GridModelOptions, CheckBoxSelectWidensAndNarrowsTheIndicator)
{
    Build();
    int boxed = grid_->CheckBoxIndicatorWidth();
    // If the two widths were equal, the widening and narrowing below would prove nothing.
    ASSERT_GT(boxed, kMinIndicatorWidth);
    TExOptions on = kDefaultExOptions;
    on.Include(TExOption::eoCheckBoxSelect);

    grid_->SetExOptions(on);
    EXPECT_EQ(grid_->WidthOfIndicator(), boxed);
    EXPECT_EQ(grid_->ColWidths(0), boxed);
    grid_->SetExOptions(kDefaultExOptions);
    EXPECT_EQ(grid_->WidthOfIndicator(), kMinIndicatorWidth);

    // An indicator the owner widened keeps its width both ways.
    grid_->SetWidthOfIndicator(boxed + 10);
    grid_->SetExOptions(on);
    grid_->SetExOptions(kDefaultExOptions);
    EXPECT_EQ(grid_->WidthOfIndicator(), boxed + 10);
}

TEST_F(GridModelOptions, FixedColsCountDataColumnsBeforeAndAfterTheLinkOpens)
{
    // The grid is loaded but has no data link yet, so there are no data columns to hold the number
    // against.
    Create();
    grid_->Loaded();
    grid_->SetFixedCols(2);
    EXPECT_EQ(grid_->FixedCols(), 2) << "stored while inactive";
    Open();
    Show();
    ASSERT_EQ(grid_->ColCount(), 4) << "indicator and three fields";
    EXPECT_EQ(grid_->FixedCols(), 2);
    // The enhanced grid counts data columns while the base grid counts the indicator too, hence 2
    // against 3. Grid columns 1 and 2 are the fixed ones and lose their tab stops.
    EXPECT_EQ(grid_->TCustomGrid::FixedCols(), 3) << "indicator and two data columns";
    EXPECT_FALSE(grid_->TabStops(1));
    EXPECT_FALSE(grid_->TabStops(2));
    EXPECT_TRUE(grid_->TabStops(3));
    EXPECT_GE(grid_->Col(), 3) << "the focus left the fixed columns";

    struct Case {
        int value;
        int expected;
    };
    // The value is held between 0 and one less than the number of data columns, so that one column
    // can still scroll: with three fields, 9 becomes 2 and -3 becomes 0.
    for (Case c : {Case{-3, 0}, Case{1, 1}, Case{9, 2}, Case{0, 0}}) {
        grid_->SetFixedCols(c.value);
        EXPECT_EQ(grid_->FixedCols(), c.expected) << "FixedCols = " << c.value;
    }
}

// The upper limit needs columns, but the lower one holds without them.
TEST_F(GridModelOptions, NegativeFixedColsOnAnInactiveGridStoreZero)
{
    Create();
    grid_->SetFixedCols(-3);
    EXPECT_EQ(grid_->FixedCols(), 0);
}

TEST_F(GridModelOptions, FooterHeightIsNeverNegative)
{
    Build();
    struct Case {
        int value;
        int expected;
    };
    for (Case c : {Case{-5, 0}, Case{0, 0}, Case{12, 12}}) {
        grid_->SetFooterHeight(c.value);
        EXPECT_EQ(grid_->FooterHeight(), c.expected) << c.value;
    }
}

TEST_F(GridModelOptions, ABarInATitleBecomesALineBreakAndTheTitleRowGrows)
{
    Build();
    auto* column = grid_->Columns()[1];
    column->Title().SetCaption("Net");
    // The height is measured after a layout with a single line, to have something to compare the
    // two-line title with.
    grid_->LayoutChanged();
    int oneLine = grid_->RowHeights(0);

    column->Title().SetCaption("Net|Gross");
    grid_->LayoutChanged();
    EXPECT_EQ(column->Title().Caption(), "Net\rGross");
    int lineHeight = QFontMetrics(column->Title().Font()).lineSpacing();
    // The row has to grow by one text line, with a pixel of slack either way for font rounding.
    EXPECT_GE(grid_->RowHeights(0), oneLine + lineHeight - 1);
    EXPECT_LE(grid_->RowHeights(0), oneLine + lineHeight + 1);
}

TEST_F(GridModelOptions, TitleHeightKinds)
{
    Build();
    int lineHeight = QFontMetrics(grid_->TitleFont()).boundingRect("W").height();
    int lines = 3;  // dgRowLines
    struct Case {
        const char* name;
        TKVDBGTitleHeightKind kind;
        int lineCount;
        int pixelCount;
        TExOptions extra;
        int expected;
    };
    TExOptions filterBar = kDefaultExOptions;
    filterBar.Include(TExOption::eoShowFilterBar);
    TExOptions buttons = kDefaultExOptions;
    buttons.Include(TExOption::eoTitleButtons);
    // Both kinds add 3 for the row line setting and 2 more. Thirty pixels give 30 + 3 + 2 = 35,
    // title buttons make it 37, and a filter bar adds its own height to the 35. In the pixel cases
    // the line count plays no part.
    const Case cases[] = {
        {"two lines", TKVDBGTitleHeightKind::hkLineCount, 2, 0, kDefaultExOptions, 2 * lineHeight + lines + 2},
        {"pixels", TKVDBGTitleHeightKind::hkPixelCount, 1, 30, kDefaultExOptions, 30 + lines + 2},
        {"pixels, title buttons", TKVDBGTitleHeightKind::hkPixelCount, 1, 30, buttons, 30 + lines + 2 + 2},
        {"pixels, filter bar", TKVDBGTitleHeightKind::hkPixelCount, 1, 30, filterBar,
         30 + lines + 2 + kFilterBarHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one grid, so each sets the options, both counts and the kind, and
        // nothing carries over from the case before.
        grid_->SetExOptions(c.extra);
        grid_->TitleHeight().SetLineCount(c.lineCount);
        grid_->TitleHeight().SetPixelCount(c.pixelCount);
        grid_->TitleHeight().SetKind(c.kind);
        EXPECT_EQ(grid_->RowHeights(0), c.expected);
    }
}

TEST_F(GridModelOptions, AutoWidthSharesTheWidthAndHidesTheHorizontalBar)
{
    for (int width : {200, 420, 900}) {
        SCOPED_TRACE(width);
        Build(5, width, 200);
        grid_->SetScrollBars(TScrollStyle::ssBoth);
        TExOptions ex = kDefaultExOptions;
        ex.Include(TExOption::eoAutoWidth);
        grid_->SetExOptions(ex);
        QApplication::processEvents();

        int frame = grid_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, grid_);
        // What the columns may share is the grid's width less both frame edges, one line more than
        // there are columns, and the indicator. For a width of 420, with frame and lines of 1
        // pixel, 4 grid columns and an indicator of 11, that is 420 - 2 - 5 - 11 = 402.
        int available = grid_->width() - 2 * frame - grid_->GridLineWidth() * (grid_->ColCount() + 1) -
                        grid_->WidthOfIndicator();
        // The vertical bar takes room from the columns when it is shown.
        if (grid_->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
            available -= grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid_);
        int sum = 0;
        for (int i = 0; i < grid_->Columns().Count(); ++i)
            sum += grid_->Columns()[i]->Width();
        EXPECT_LE(sum, available);
        // Rounding down costs each column less than a pixel, so three columns sharing 402 must add
        // up to 400, 401 or 402.
        EXPECT_GT(sum, available - grid_->Columns().Count()) << "only truncation may be lost";
        // The bar is hidden through the scroll area's policy, leaving the owner's ScrollBars
        // setting as it was.
        EXPECT_EQ(grid_->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(grid_->ScrollBars(), TScrollStyle::ssBoth) << "the setting itself is kept";

        // A column made very wide is fitted again.
        grid_->Columns()[0]->SetWidth(2000);
        EXPECT_EQ(grid_->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        TearDown();
    }
}

TEST_F(GridModelOptions, DraggedRowHeights)
{
    struct Case {
        const char* name;
        bool autofit;
        int dragged;
    };
    // A dragged height applies to all data rows unless row autofit is on, when it stays with the
    // one row. In both modes it cannot go below the height of the text.
    const Case cases[] = {
        {"all rows follow", false, 30},
        {"only that row", true, 30},
        {"springs back to the floor", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build();
        TExOptions ex = kDefaultExOptions;
        ex.Include(TExOption::eoRowSizing);
        if (c.autofit)
            ex.Include(TExOption::eoRowHeightAutofit);
        grid_->SetExOptions(ex);
        ASSERT_TRUE(grid_->TCustomGrid::Options().Contains(TGridOption::goRowSizing));
        // These heights are taken before the drag, as the drag may change them all.
        int before = grid_->DefaultRowHeight();
        int firstRow = grid_->RowHeights(1);
        int title = grid_->RowHeights(0);
        int floor = QFontMetrics(grid_->font()).boundingRect("Wg").height() + 2;
        // The last case drags to 3, which tests the floor only if the floor is higher.
        ASSERT_GT(floor, 3);

        grid_->SetRowHeights(2, c.dragged);
        // Dragging to 30 gives 30 unless the font needs more; dragging to 3 gives the floor.
        int expected = std::max(c.dragged, floor);
        EXPECT_EQ(grid_->RowHeights(2), expected);
        EXPECT_EQ(grid_->RowHeights(0), title) << "the title row keeps its height";
        if (c.autofit) {
            EXPECT_EQ(grid_->DefaultRowHeight(), before);
            EXPECT_EQ(grid_->RowHeights(1), firstRow);
        } else {
            EXPECT_EQ(grid_->DefaultRowHeight(), expected);
            // Starts at 1 because row 0 is the title, which must not follow the others.
            for (int row = 1; row < grid_->RowCount(); ++row)
                EXPECT_EQ(grid_->RowHeights(row), expected) << "row " << row;
            grid_->LayoutChanged();
            EXPECT_EQ(grid_->DefaultRowHeight(), expected) << "a new layout keeps the dragged height";
        }
        TearDown();
    }
}

TEST_F(GridModelOptions, AFilterBarComboSwallowsTitleClicks)
{
    Build();
    int clicks = 0;
    grid_->OnTitleClick = [&](TCustomDBGrid&, tavix::ui::TColumn&) { ++clicks; };
    TExOptions ex = kDefaultExOptions;
    ex.Include(TExOption::eoShowFilterBar);
    grid_->SetExOptions(ex);
    // Column 0 is the indicator, so this is the first data column's title. The 3 pixels move the
    // point off the cell's edge.
    QPoint title = grid_->CellRect(1, 0).topLeft() + QPoint(3, 3);

    grid_->FilterCombo()->setVisible(true);
    // The same point is clicked twice, with the combo shown and then hidden. The second click
    // counts, which proves that the first one did hit a title and was held back by the combo.
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, title);
    EXPECT_EQ(clicks, 0);
    grid_->FilterCombo()->setVisible(false);
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, title);
    EXPECT_EQ(clicks, 1);
}

TEST_F(GridModelOptions, TheGridsOwnEventsFire)
{
    // The grid is narrow so that LeftCol has room to move by one.
    Build(5, 160, 200);
    int widths = 0, topLeft = 0, footer = 0;
    grid_->OnColWidthsChanged = [&](TKVDBGrid&) { ++widths; };
    grid_->OnTopLeftChanged = [&](TKVDBGrid&) { ++topLeft; };
    grid_->OnUpdateFooter = [&](TKVDBGrid&) { ++footer; };

    grid_->SetColWidths(2, grid_->ColWidths(2) + 5);
    EXPECT_GE(widths, 1);
    // Grid column 2 is the collection's item 1, because the indicator takes grid column 0.
    EXPECT_EQ(grid_->Columns()[1]->Width(), grid_->ColWidths(2)) << "the column keeps the width";
    grid_->SetLeftCol(grid_->LeftCol() + 1);
    // Exactly one call is expected here, whereas a width change may report more than once.
    EXPECT_EQ(topLeft, 1);
    EXPECT_EQ(footer, 0) << "the grid never updates the footer by itself";
    grid_->UpdateFooter();
    EXPECT_EQ(footer, 1);
}

TEST_F(GridModelOptions, IndicatorAndOptionsOnAGridThatWasNeverLaidOut)
{
    // There is no Loaded, no data link and no showing, so the setters below have to work without
    // any layout to rely on.
    Create();
    TExOptions ex = kDefaultExOptions;
    ex.Include(TExOption::eoCheckBoxSelect);
    grid_->SetExOptions(ex);
    grid_->SetWidthOfIndicator(3);
    // The check box minimum already applies at this stage and raises the 3.
    EXPECT_EQ(grid_->WidthOfIndicator(), grid_->CheckBoxIndicatorWidth());
    // Setting options and widths must not end the loading state by itself.
    EXPECT_TRUE(grid_->Loading());
    grid_->SetDefaultRowHeight(0);
    grid_->SetScrollBars(TScrollStyle::ssNone);
    EXPECT_EQ(grid_->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

} // namespace
} // namespace tavix::controls::test
