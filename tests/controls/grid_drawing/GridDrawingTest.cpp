// The enhanced grid's painting, checked on the pixels of offscreen grabs:
// row colours of a style (also after a scroll), "<No data to display>",
// sort markers, bands and Boolean check boxes on both theme paths.
#include "../grid_model/GridModelFixture.h"

#include "controls/FilterBar.h"
#include "controls/GridPaint.h"
#include "controls/GridThemes.h"

#include <QFontDatabase>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QTest>
#include <QPainter>
#include <QStyle>

namespace tavix::controls::test {
namespace {

using tavix::ui::ToQColor;

// Holds the global theme switch at classic for each test and restores it afterwards. Most checks
// compare single pixels or small rectangles of a viewport grab with an expected colour, so
// CellRect results can be used directly as image coordinates. What lies outside the viewport, such
// as the footer, needs a grab of the whole grid instead.
class GridDrawing : public GridModelFixture {
protected:
    void SetUp() override
    {
        // Saved before it is changed, because the switch is shared with whatever test runs next.
        themes_ = UseThemes();
        SetUseThemes(false);
    }
    void TearDown() override
    {
        SetUseThemes(themes_);
        GridModelFixture::TearDown();
    }
    void UseFixedFont() { grid_->SetFont(tavix::ui::TFont(QFontDatabase::systemFont(QFontDatabase::FixedFont))); }
    QImage Grab() { return grid_->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The colour well inside a cell, right of any left-aligned text.
    static QColor Inside(const QImage& image, const QRect& cell) { return image.pixelColor(cell.right() - 3, cell.center().y()); }
    // Pixels in the rectangle that differ from the colour.
    static int Differing(const QImage& image, const QRect& rect, const QColor& colour)
    {
        int count = 0;
        // Both ends are inclusive, as QRect's right() and bottom() lie inside. A result of 0 means
        // that the rectangle is filled evenly with the colour.
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                count += image.pixelColor(x, y).rgb() != colour.rgb();
        return count;
    }
    // Bounding box of dark pixels in the rectangle.
    static QRect DarkBox(const QImage& image, const QRect& rect)
    {
        // Starts as a null rectangle, and uniting with a null one yields the other, so the first
        // dark pixel sets the box. With no dark pixel it stays null, which callers test with
        // isEmpty().
        QRect box;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (image.pixelColor(x, y).lightness() < 100)
                    box |= QRect(x, y, 1, 1);
        return box;
    }
    bool themes_ = false;
};

TEST_F(GridDrawing, StyleRowColoursBelongToTheVisibleRows)
{
    Build(60);
    UseFixedFont();
    grid_->GridStyle().SetStyle(TKVGridStyle::gsMSMoney);
    if (qEnvironmentVariableIsSet("TAVIX_GRID_GRAB")) {
        // The saved picture shows the themed look; the switch goes back to classic straight after,
        // so the pixel checks run the same with or without the variable.
        SetUseThemes(true);
        grid_->grab().save(qEnvironmentVariable("TAVIX_GRID_GRAB"));
        SetUseThemes(false);
    }
    QColor odd = ToQColor(grid_->GridStyle().OddColor());
    QColor even = ToQColor(grid_->GridStyle().EvenColor());
    // With equal colours the alternation below could not be seen at all.
    ASSERT_NE(odd.rgb(), even.rgb());
    const int nameCol = 2;  // indicator, ID, Name
    QImage image = Grab();
    EXPECT_EQ(Inside(image, grid_->CellRect(nameCol, 1)).rgb(), odd.rgb());
    EXPECT_EQ(Inside(image, grid_->CellRect(nameCol, 2)).rgb(), even.rgb());
    EXPECT_EQ(Inside(image, grid_->CellRect(nameCol, 3)).rgb(), odd.rgb());

    // One record further than the visible rows scrolls by exactly one record.
    int visible = grid_->VisibleDataRowCount();
    ASSERT_GT(visible, 3);
    // With 10 visible rows this goes from record 1 to record 11, and the rows then show records 2
    // to 11. Row 1 holds record 2 and still has to take the odd colour, so the colour follows the
    // place on screen and not the record number.
    dataSet_->MoveBy(visible);
    QApplication::processEvents();
    image = Grab();
    EXPECT_EQ(Inside(image, grid_->CellRect(nameCol, 1)).rgb(), odd.rgb()) << "first visible row";
    EXPECT_EQ(Inside(image, grid_->CellRect(nameCol, 2)).rgb(), even.rgb());
}

TEST_F(GridDrawing, CellParamsHandlerChangesTheColour)
{
    Build();
    grid_->OnGetCellParams = [](TKVDBGrid&, tavix::db::TField* field, tavix::ui::TFont&, tavix::ui::TColor& background,
                                bool) {
        // The field is checked for null before its name is read, as the handler receives it as a
        // pointer.
        if (field && field->FieldName() == "Amount")
            background = RGB(0, 0, 255);
    };
    grid_->update();
    QImage image = Grab();
    // Sampled 3 pixels from the left edge, because Inside looks near the right edge, which is
    // clear only beside left-aligned text.
    EXPECT_EQ(image.pixelColor(grid_->CellRect(3, 2).left() + 3, grid_->CellRect(3, 2).center().y()).rgb(),
              QColor(0, 0, 255).rgb());
    EXPECT_NE(Inside(image, grid_->CellRect(2, 2)).rgb(), QColor(0, 0, 255).rgb());
}

TEST_F(GridDrawing, NoDataTextIsCentred)
{
    // No dataset is opened or attached, so the grid has nothing to show but its text.
    Create();
    grid_->Loaded();
    Show();
    QImage image = Grab();
    QPoint centre = grid_->viewport()->rect().center();
    // Covers 20 pixels above and below the centre line, which keeps the titles at the top out of
    // the search.
    QRect band(0, centre.y() - 20, image.width(), 41);
    QRect text = DarkBox(image, band);
    // Stops here on an empty box, whose centre would say nothing about the text.
    ASSERT_FALSE(text.isEmpty()) << "no text drawn";
    // A few pixels of play are allowed because the box encloses the inked glyphs, not the full
    // text line.
    EXPECT_LE(std::abs(text.center().x() - centre.x()), 2);
    EXPECT_LE(std::abs(text.center().y() - centre.y()), 3);
    // A stray mark could be centred too; the width shows that a longer text was drawn.
    EXPECT_GT(text.width(), 60);
}

TEST_F(GridDrawing, SortMarkerNeedsACaption)
{
    Build();
    TKVDBColumn* name = grid_->Columns().Items(1);
    // The wider of the two arrows is taken, so the box has room for either sort direction.
    int w = std::max(GetCellBitmap(cbArrowAsc).width(), GetCellBitmap(cbArrowDesc).width());
    auto markerBox = [&] {
        QRect cell = grid_->CellRect(2, 0);
        // With the cell's right edge at 99 and w at 8, the box covers x from 88 to 95 and leaves 4
        // pixels free at the edge.
        return QRect(cell.right() + 1 - w - 4, cell.top() + 2, w, cell.height() - 4);
    };
    name->SetSortType(TKVSortType::stAscending);
    struct Case {
        const char* caption;
        const char* sortCaption;
        bool marker;
    };
    int withMarker = 0;
    // The order matters: the second case stores the pixel count of the bare marker, and the third
    // compares its own count with it.
    for (Case c : {Case{"", "", false}, Case{"Name", "", true}, Case{"Name", "1", true}}) {
        SCOPED_TRACE(c.caption);
        name->Title().SetCaption(c.caption);
        name->SetSortCaption(c.sortCaption);
        grid_->update();
        QImage image = Grab();
        // Measured against the title's background, so anything drawn in the box counts, whatever
        // its colour.
        int differing = Differing(image, markerBox(), name->Title().Color());
        if (!c.marker) {
            EXPECT_EQ(differing, 0);
        } else if (*c.sortCaption == 0) {
            EXPECT_GT(differing, 0);
            withMarker = differing;
        } else {
            // Only a difference is asked for, since the added text may raise or lower the number
            // of pixels changed inside this box.
            EXPECT_NE(differing, withMarker) << "the sort caption adds its text";
        }
    }
}

TEST_F(GridDrawing, BandsSpanConsecutiveColumnsAndLowerTheCaption)
{
    Create();
    // Options and bands are set before Loaded(), while the band indexes wait until the dataset is
    // open and the columns can be reached.
    grid_->SetExOptions(grid_->ExOptions().Include(TExOption::eoDrawBands));
    grid_->SetBands({"Group"});
    grid_->Loaded();
    Open();
    Show();
    grid_->Columns().Items(0)->SetBandIndex(0);
    grid_->Columns().Items(2)->SetBandIndex(0);
    grid_->Columns().Items(1)->SetBandIndex(5);  // not a line of Bands
    QRect first = grid_->CellRect(1, 0);
    QRect second = grid_->CellRect(2, 0);
    for (int column : {0, 2}) {
        QRect band = grid_->GetBandRect(column);
        EXPECT_EQ(band.left(), first.left()) << column;
        // Asking for either column of the band must give the same rectangle. With first.right() at
        // 60 and second.width() at 100 the right edge is 161.
        EXPECT_EQ(band.right(), first.right() + second.width() + 1) << column;
    }
    EXPECT_EQ(grid_->GetBandRect(1), second) << "a band index outside Bands spans its own column";

    grid_->update();
    QImage image = Grab();
    if (qEnvironmentVariableIsSet("TAVIX_GRID_GRAB"))
        grid_->grab().save(qEnvironmentVariable("TAVIX_GRID_GRAB"));
    QRect title = grid_->CellRect(2, 0);
    // Two pixels are cut from each side, so that the title's dark edges are not taken for caption
    // text.
    QRect caption = DarkBox(image, title.adjusted(2, 2, -2, -2));
    ASSERT_FALSE(caption.isEmpty());
    // The band takes one default row height at the top. With a title starting at 0 and rows 17
    // high, the caption's ink may not begin above 20.
    EXPECT_GE(caption.top(), title.top() + grid_->DefaultRowHeight() + 3);
    // The band's raised bottom edge runs under the first column; the column
    // whose band index is outside Bands has none.
    int edgeY = first.top() + grid_->DefaultRowHeight();
    QColor titleColour = grid_->Columns().Items(0)->Title().Color();
    // The probe is one pixel high and stays 3 pixels away from the column's sides, so vertical
    // edges cannot add to the count.
    EXPECT_GT(Differing(image, QRect(first.left() + 3, edgeY, first.width() - 6, 1), titleColour), 0);
    EXPECT_EQ(Differing(image, QRect(second.left() + 3, edgeY, second.width() - 6, 1), titleColour), 0);
}

// A dataset with a Boolean column: true, false, null.
void FillFlags(TCachedDataSet& dataSet)
{
    // The field definitions have to be in place before Open(), which creates the dataset's fields
    // from them.
    dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
    dataSet.FieldDefs().Add("Flag", TFieldType::ftBoolean);
    dataSet.Open();
    dataSet.AppendRecord({Variant(1), Variant(true)});
    dataSet.AppendRecord({Variant(2), Variant(false)});
    dataSet.AppendRecord({Variant(3), Variant()});
    // Appending leaves the cursor at the end; going back to the first record makes grid rows 1, 2
    // and 3 show true, false and null.
    dataSet.First();
}

TEST_F(GridDrawing, BooleansAsCheckBoxesOnBothThemePaths)
{
    Create();
    grid_->SetExOptions(grid_->ExOptions().Include(TExOption::eoBooleanAsCheckBox));
    grid_->Loaded();
    FillFlags(*dataSet_);
    source_.SetDataSet(dataSet_.get());
    grid_->SetDataSource(&source_);
    Show();
    int boxSize = grid_->style()->pixelMetric(QStyle::PM_IndicatorWidth);
    auto box = [&](int row) {
        QRect cell = grid_->CellRect(2, row);
        QPoint c = cell.center();
        // Only the inside of the box is compared, 3 pixels in from its frame. For a box size of 13
        // that is 7 by 7 pixels, from 3 left of the centre to 3 right of it.
        return QRect(c.x() - boxSize / 2 + 3, c.y() - boxSize / 2 + 3, boxSize - 6, boxSize - 6);
    };
    std::vector<QImage> cells;
    // Classic comes first, so cells[0] is the classic check mark and cells[1] the themed one.
    for (bool themed : {false, true}) {
        SCOPED_TRACE(themed ? "themed" : "classic");
        SetUseThemes(themed);
        grid_->update();
        QImage image = Grab();
        QImage checked = image.copy(box(1));
        QImage unchecked = image.copy(box(2));
        EXPECT_NE(checked, unchecked);
        EXPECT_EQ(unchecked, image.copy(box(3))) << "null draws an unchecked box";
        // Dark pixels are counted only on the classic path, as the colours of a themed check mark
        // are up to the platform style.
        if (!themed) {
            EXPECT_GT(DarkBox(image, box(1)).width(), 2) << "the check mark";
            EXPECT_TRUE(DarkBox(image, box(2)).isEmpty());
        }
        cells.push_back(checked);
    }
    EXPECT_NE(cells[0], cells[1]) << "flipping the switch changes the next paint";
}

TEST_F(GridDrawing, ThemeSwitchChangesTheTitles)
{
    Build();
    QRect title = grid_->CellRect(1, 0);
    SetUseThemes(false);
    grid_->update();
    // Only the title cell is compared, so changes elsewhere in the grid cannot make the test pass.
    QImage classic = Grab().copy(title);
    SetUseThemes(true);
    grid_->update();
    QImage themed = Grab().copy(title);
    EXPECT_NE(classic, themed);
}

TEST_F(GridDrawing, FooterBelowTheRowsWithItsValues)
{
    Build(60);
    // Both sizes are taken before the footer is switched on, as the later checks compare against
    // them.
    int rowsBefore = grid_->VisibleDataRowCount();
    int viewportBefore = grid_->viewport()->height();
    grid_->SetFooterColor(RGB(0, 200, 0));
    grid_->Columns().Items(2)->SetFooterValue(Variant("9999"));
    grid_->SetExOptions(grid_->ExOptions().Include(TExOption::eoShowFooter));
    QApplication::processEvents();

    QRect footer = grid_->GetFooterRect();
    EXPECT_EQ(footer.height(), grid_->DefaultRowHeight() + 4);
    // Both rectangles are in the grid's coordinates. bottom() is the last line inside the
    // viewport, so with 199 there the footer starts at 200.
    EXPECT_EQ(footer.top(), grid_->viewport()->geometry().bottom() + 1) << "below the viewport";
    // The footer's height is taken from the viewport, so the two together fill the same space as
    // before.
    EXPECT_EQ(grid_->viewport()->height(), viewportBefore - footer.height());
    EXPECT_LT(grid_->VisibleDataRowCount(), rowsBefore) << "the rows see the smaller client area";

    // The whole grid is grabbed, because the footer lies outside the viewport and Grab() would
    // miss it.
    QImage image = grid_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (qEnvironmentVariableIsSet("TAVIX_GRID_GRAB"))
        image.save(qEnvironmentVariable("TAVIX_GRID_GRAB"));
    QColor green(0, 200, 0);
    auto cellInFooter = [&](int col) {
        QRect cell = grid_->CellRect(col, 1);
        // CellRect gives viewport coordinates; adding footer.left() moves the column's x into the
        // grab of the whole grid. The margins keep the cell's edges out of the count.
        return QRect(footer.left() + cell.left() + 3, footer.top() + 4, cell.width() - 6, footer.height() - 8);
    };
    EXPECT_EQ(Differing(image, cellInFooter(2), green), 0) << "an empty footer cell shows only its background";
    EXPECT_GT(Differing(image, cellInFooter(3), green), 0) << "the footer value";

    grid_->SetExOptions(grid_->ExOptions().Exclude(TExOption::eoShowFooter));
    QApplication::processEvents();
    EXPECT_TRUE(grid_->GetFooterRect().isEmpty());
    // Switching the footer off has to give back exactly the space it took.
    EXPECT_EQ(grid_->viewport()->height(), viewportBefore);
}

TEST_F(GridDrawing, GraphicFieldsAsPicturesAndACorruptOneAsItsKindAndSize)
{
    QImage red(8, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // PNG keeps colours without loss, so the drawn picture can be compared with pure red. The
    // buffer has to be open for writing before save() is called.
    red.save(&buffer, "PNG");
    Create();
    grid_->SetExOptions(grid_->ExOptions().Include(TExOption::eoDrawGraphicField));
    grid_->Loaded();
    dataSet_->FieldDefs().Add("ID", TFieldType::ftInteger);
    dataSet_->FieldDefs().Add("Picture", TFieldType::ftGraphic);
    dataSet_->Open();
    // The field holds the encoded file bytes, not pixels. toStdString() copies by length, so zero
    // bytes within the PNG are kept.
    dataSet_->AppendRecord({Variant(1), Variant(png.toStdString())});
    // Starts with the first bytes of a PNG signature but has no image after them, so decoding has
    // to fail.
    dataSet_->AppendRecord({Variant(2), Variant(std::string("\x89PNG broken"))});
    dataSet_->First();
    source_.SetDataSet(dataSet_.get());
    grid_->SetDataSource(&source_);
    Show();
    QImage image = Grab();
    QRect good = grid_->CellRect(2, 1);
    EXPECT_EQ(image.pixelColor(good.center()).rgb(), QColor(Qt::red).rgb());
    QRect bad = grid_->CellRect(2, 2);
    // A value that is no picture is drawn as its kind and size, so it does
    // not look like an empty value.
    EXPECT_GT(Differing(image, bad.adjusted(1, 1, -1, -1), grid_->Columns().Items(1)->Color()), 0)
        << "a corrupt picture shows its kind and size";
}

TEST_F(GridDrawing, GroupingRowsTakeTheGroupingsColour)
{
    Build();
    TKVGrouping* grouping = grid_->Groupings().Add();
    grouping->SetExpression("second");
    grouping->SetColor(RGB(255, 0, 0));
    TKVGrouping* unused = grid_->Groupings().Add();  // no expression: passed over
    (void)unused;
    std::vector<QString> asked;
    grid_->OnExpression = [&](TKVDBGrid&, const QString& expression, QString& text, bool& value) {
        asked.push_back(expression);
        // The handler answers through value. It says yes only for the text "Name 2", which belongs
        // to the second record, so just one row may turn red.
        value = text == "Name 2";
    };
    grid_->update();
    QImage image = Grab();
    EXPECT_EQ(Inside(image, grid_->CellRect(2, 2)).rgb(), QColor(Qt::red).rgb()) << "the matching row";
    EXPECT_NE(Inside(image, grid_->CellRect(2, 1)).rgb(), QColor(Qt::red).rgb());
    // Without at least one call the loop below would check nothing. With calls, it shows that the
    // grouping without an expression was never passed to the handler.
    ASSERT_FALSE(asked.empty());
    for (const QString& expression : asked)
        EXPECT_EQ(expression, "second");
}

// Names and codes for the filter bar.
void FillNames(TCachedDataSet& dataSet)
{
    dataSet.FieldDefs().Add("Name", TFieldType::ftString, 20);
    dataSet.FieldDefs().Add("Code", TFieldType::ftString, 10);
    dataSet.Open();
    // The names differ in case, in acute accents and in letters that must stay distinct (ñ, ü).
    // Code "110" contains "10" without being equal to it, which tells a substring match from an
    // exact one.
    for (auto [name, code] : std::initializer_list<std::pair<const char*, const char*>>{
             {"Ána", "10"}, {"MARIANA", "20"}, {"banana", "110"}, {"aña", "10"}, {"ü", "10"}, {"Otto", "10"}})
        dataSet.AppendRecord({Variant(std::string(name)), Variant(std::string(code))});
    dataSet.First();
}

std::vector<std::string> Names(TCachedDataSet& dataSet)
{
    std::vector<std::string> names;
    // Walks the dataset under whatever filter is active, so the result lists the accepted records
    // in order. The cursor is left at the end.
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
        names.push_back(dataSet.FieldByName("Name")->AsString());
    return names;
}

TEST_F(GridDrawing, FoldingKeepsAllButCaseAndAcuteAccents)
{
    // Plain letters and ñ become capitals and acute vowels lose their accent, so "aña" gives "AÑA"
    // and "Éé" gives "EE". The letters ü, à and ç come out as they went in, not even capitalised.
    EXPECT_EQ(FoldFilterText(QString::fromUtf8("Ána aña ü ÉéÍíÓóÚú àç")),
              QString::fromUtf8("ANA AÑA ü EEIIOOUU àç"));
}

class GridDrawingFilter : public GridDrawing {
protected:
    void BuildNames(TExOptions extra = {})
    {
        Create();
        TExOptions options = grid_->ExOptions().Include(TExOption::eoShowFilterBar);
        // Only the options listed here are taken over from extra; a test that needs another one
        // has to add it to this list.
        for (TExOption o : {TExOption::eoAnyKeyFilter})
            if (extra.Contains(o))
                options.Include(o);
        grid_->SetExOptions(options);
        grid_->Loaded();
        FillNames(*dataSet_);
        source_.SetDataSet(dataSet_.get());
        grid_->SetDataSource(&source_);
        Show();
    }
};

TEST_F(GridDrawingFilter, SubstringsOfFoldedTextsAndTogether)
{
    BuildNames();
    // Folded, the value is "ANA". "Ána", "MARIANA" and "banana" contain it once folded, while
    // "aña" becomes "AÑA" and does not.
    grid_->Columns().Items(0)->SetFilterValue("ana");
    grid_->FilterAgain();
    EXPECT_EQ(Names(*dataSet_), (std::vector<std::string>{"Ána", "MARIANA", "banana"}));
    grid_->Columns().Items(0)->SetFilterValue("u");
    grid_->FilterAgain();
    EXPECT_TRUE(Names(*dataSet_).empty()) << "u does not find ü";
    grid_->Columns().Items(0)->SetFilterValue("ana");
    // The filter values of different columns must all match: of the three names above, MARIANA
    // drops out with code "20", and banana stays because "110" contains "10".
    grid_->Columns().Items(1)->SetFilterValue("10");
    grid_->FilterAgain();
    EXPECT_EQ(Names(*dataSet_), (std::vector<std::string>{"Ána", "banana"}));
}

TEST_F(GridDrawingFilter, ComboBoxAppliesPerKeyOrOnEnterAndExit)
{
    for (bool anyKey : {true, false}) {
        SCOPED_TRACE(anyKey ? "eoAnyKeyFilter" : "on Enter");
        BuildNames(anyKey ? TExOptions{TExOption::eoAnyKeyFilter} : TExOptions{});
        grid_->OpenFilterCombo(0);
        QComboBox* combo = grid_->FilterCombo();
        ASSERT_TRUE(combo->isVisible());
        // The title cell includes the filter strip at its bottom, so the combo box has to end on
        // the cell's last line.
        EXPECT_EQ(combo->geometry().bottom(), grid_->CellRect(1, 0).bottom());
        QTest::keyClicks(combo, "mar");
        // Only MARIANA contains "mar". With eoAnyKeyFilter the typing alone leaves that one
        // record; otherwise all six remain until Return is pressed.
        EXPECT_EQ(Names(*dataSet_).size(), anyKey ? 1u : 6u);
        QTest::keyClick(combo, Qt::Key_Return);
        EXPECT_EQ(Names(*dataSet_), (std::vector<std::string>{"MARIANA"}));
        // Clears the fixture so that the next pass can build a new grid. The test framework calls
        // TearDown once more after the body, so it has to bear repeated calls.
        TearDown();
    }
}

TEST_F(GridDrawingFilter, LeavingTheComboBoxApplies)
{
    BuildNames();
    grid_->OpenFilterCombo(0);
    QTest::keyClicks(grid_->FilterCombo(), "otto");
    EXPECT_EQ(Names(*dataSet_).size(), 6u);
    // The event is sent by hand, so the test does not depend on the window really holding the
    // keyboard focus.
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(grid_->FilterCombo(), &out);
    // Lets any work posted on leaving the box run before the results are checked.
    QApplication::processEvents();
    EXPECT_FALSE(grid_->FilterCombo()->isVisible());
    EXPECT_EQ(Names(*dataSet_), (std::vector<std::string>{"Otto"}));
}

TEST_F(GridDrawingFilter, TheOwnersFilterIsChainedAndGivenBack)
{
    Create();
    FillNames(*dataSet_);
    int ownerCalls = 0;
    // Set before the grid is attached to the dataset, so the grid meets a handler that is already
    // there and has to keep calling it.
    dataSet_->SetOnFilterRecord([&](tavix::db::TDataSet& sender, bool& accept) {
        ++ownerCalls;
        accept = sender.FieldByName("Code")->AsString() == "10";
    });
    grid_->SetExOptions(grid_->ExOptions().Include(TExOption::eoShowFilterBar));
    grid_->Loaded();
    source_.SetDataSet(dataSet_.get());
    grid_->SetDataSource(&source_);
    Show();
    // By itself "a" finds four names: Ána, MARIANA, banana and aña. The owner accepts only code
    // "10" exactly, which leaves two of them.
    grid_->Columns().Items(0)->SetFilterValue("a");
    grid_->FilterAgain();
    EXPECT_EQ(Names(*dataSet_), (std::vector<std::string>{"Ána", "aña"})) << "both must accept";
    EXPECT_GT(ownerCalls, 0);

    // The dataset outlives the grid, so the grid's own filter handler must be gone from it by the
    // time the window is destroyed.
    window_.reset();  // destroys the grid
    // The owner had set a handler but never turned filtering on, so this is the state to return
    // to.
    EXPECT_FALSE(dataSet_->Filtered());
    // Reset, so that the later count proves calls made after the grid was destroyed.
    ownerCalls = 0;
    dataSet_->SetFiltered(true);
    // The four are the records with code "10": Ána, aña, ü and Otto. The grid's filter for "a" no
    // longer takes part, or ü and Otto would be missing.
    EXPECT_EQ(Names(*dataSet_).size(), 4u) << "the owner's handler alone";
    EXPECT_GT(ownerCalls, 0);
}

} // namespace
} // namespace tavix::controls::test
