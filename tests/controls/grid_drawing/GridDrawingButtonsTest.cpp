// The enhanced grid's buttons and pictures, checked on offscreen grabs: the
// background picture beyond the cells, the indicator's row pictures, the
// drop-down and ellipsis buttons of eoShowLookup, title buttons with
// OnGetTitleParams and a column class that paints its own cells.
#include "../grid_model/GridModelFixture.h"

#include "controls/GridThemes.h"

#include <QImage>
#include <QPainter>

namespace tavix::controls::test {
namespace {

using tavix::ui::ToQColor;

// Runs each test with the classic look: SetUp saves the global theme switch and turns it off, and
// TearDown puts the saved value back. The tests then judge painting by counting pixels of an exact
// or a dark colour within cell rectangles of a grab, so they depend on CellRect and the image
// sharing the viewport's coordinates.
class GridDrawingButtons : public GridModelFixture {
protected:
    void SetUp() override
    {
        // The switch lives outside the fixture, so it has to be read before it is overwritten;
        // otherwise the classic setting would leak into later tests.
        themes_ = UseThemes();
        SetUseThemes(false);
    }
    void TearDown() override
    {
        SetUseThemes(themes_);
        GridModelFixture::TearDown();
    }
    QImage Grab()
    {
        grid_->viewport()->update();
        // RGB32 has no transparency, so QColor::rgb() values of the image and of an opaque
        // expected colour compare exactly.
        QImage image = grid_->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Each grab writes to the same path, so the picture left after a run is the last one
        // taken.
        if (qEnvironmentVariableIsSet("TAVIX_GRID_GRAB"))
            image.save(qEnvironmentVariable("TAVIX_GRID_GRAB"));
        return image;
    }
    static int Count(const QImage& image, const QRect& rect, const std::function<bool(QColor)>& test)
    {
        int count = 0;
        // QRect's right() and bottom() are the last pixels inside, hence the <= in both loops. A
        // 10 by 10 rectangle tests 100 pixels, an empty one none.
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                count += test(image.pixelColor(x, y));
        return count;
    }
    static int Dark(const QImage& image, const QRect& rect)
    {
        // Lightness is the HSL value from 0 to 255. Text in black counts, while a strong colour
        // such as (0, 160, 0) has lightness 80 and does not.
        return Count(image, rect, [](QColor c) { return c.lightness() < 60; });
    }
    static int Of(const QImage& image, const QRect& rect, QColor colour)
    {
        // Only exact matches count, so pixels blended by antialiasing are left out.
        return Count(image, rect, [&](QColor c) { return c.rgb() == colour.rgb(); });
    }
    // The square a lookup or ellipsis button takes at a cell's right edge.
    static QRect ButtonSquare(const QRect& cell)
    {
        // The side is the cell's height less 2. A cell 20 high gives x from right - 18 to right -
        // 1 and y from top + 1 to top + 18, which is 18 by 18.
        return QRect(QPoint(cell.right() + 2 - cell.height(), cell.top() + 1), QPoint(cell.right() - 1, cell.bottom() - 1));
    }
    bool themes_ = false;
};

TEST_F(GridDrawingButtons, BackgroundPictureShowsBeyondTheCells)
{
    Build(2);
    QRect lastCell = grid_->CellRect(grid_->ColCount() - 1, 0);
    // Only the x comes from the title cell. The y is taken near the viewport's bottom, below the
    // few rows of two records.
    QPoint beyond(lastCell.right() + 20, grid_->viewport()->height() - 3);
    // A point outside the viewport would have no pixel to read, so the test stops here if the
    // columns fill the width.
    ASSERT_LT(beyond.x(), grid_->viewport()->width());
    EXPECT_EQ(Grab().pixelColor(beyond).rgb(), grid_->Color().rgb());

    QImage tile(8, 8, QImage::Format_RGB32);
    // With a single colour it does not matter which pixel of the tile falls on the sampled point.
    tile.fill(QColor(200, 0, 0));
    grid_->GridStyle().SetBackground(tile);
    QImage image = Grab();
    EXPECT_EQ(image.pixelColor(beyond).rgb(), QColor(200, 0, 0).rgb());
    // The cells still paint over it.
    EXPECT_NE(image.pixelColor(grid_->CellRect(2, 1).center()).rgb(), QColor(200, 0, 0).rgb());
}

TEST_F(GridDrawingButtons, IndicatorShowsTheRowState)
{
    Build(5);
    QImage browse = Grab();
    QRect current = grid_->CellRect(0, 1);
    EXPECT_GT(Dark(browse, current), 0) << "the current row's arrow";
    EXPECT_EQ(Dark(browse, grid_->CellRect(0, 2)), 0) << "another row has no picture";

    dataSet_->Edit();
    QApplication::processEvents();
    QImage editing = Grab();
    EXPECT_GT(Dark(editing, current), 0);
    // Both pictures have dark pixels, so counting cannot tell them apart; the cell's pixels are
    // compared as a whole.
    EXPECT_NE(browse.copy(current), editing.copy(current)) << "editing has its own picture";
    dataSet_->Cancel();
}

TEST_F(GridDrawingButtons, LookupButtonsStandAtTheCellsRightEdge)
{
    Build(3);
    // Column items count from 0 while grid column 0 is the indicator, so Items(1) is drawn in
    // CellRect column 2 and Items(2) in column 3.
    grid_->Columns().Items(1)->SetPickList({"a", "b"});
    grid_->Columns().Items(2)->SetButtonStyle(tavix::ui::TColumnButtonStyle::cbsEllipsis);
    QColor face = ToQColor(tavix::ui::clBtnFace);
    QRect id = ButtonSquare(grid_->CellRect(1, 2));
    QRect name = ButtonSquare(grid_->CellRect(2, 2));
    QRect amount = ButtonSquare(grid_->CellRect(3, 2));

    QImage plain = Grab();
    // This also shows that the cell's own background is not the button face colour, without which
    // the counts below would prove nothing.
    EXPECT_EQ(Of(plain, name, face), 0) << "no buttons without eoShowLookup";

    grid_->SetExOptions(grid_->ExOptions().Include(TExOption::eoShowLookup));
    QImage classic = Grab();
    // More than one full line of pixels is asked for, so a lone edge in the face colour is not
    // enough.
    EXPECT_GT(Of(classic, name, face), name.width()) << "the drop-down button's face";
    EXPECT_GT(Dark(classic, name), 2) << "its arrow";
    EXPECT_GT(Of(classic, amount, face), amount.width()) << "the ellipsis button's face";
    // Three dots across the middle of the ellipsis button.
    int dots = 0;
    bool inDot = false;
    // The scan keeps two pixels away from each side, so the button's dark edges are not taken for
    // dots.
    for (int x = amount.left() + 2; x < amount.right() - 1; ++x) {
        bool dark = classic.pixelColor(x, amount.center().y()).lightness() < 60;
        // Only a change from light to dark adds to the count, so a dot several pixels wide counts
        // once: light, dark, dark, light, dark gives 2.
        dots += dark && !inDot;
        inDot = dark;
    }
    EXPECT_EQ(dots, 3);
    EXPECT_EQ(Of(classic, id, face), 0) << "a column without a list or an ellipsis gets no button";

    SetUseThemes(true);
    // The themed look depends on the platform style, so the test asks only that it differs from
    // the classic one.
    EXPECT_NE(Grab().copy(name), classic.copy(name)) << "the themed drop-down button";
}

TEST_F(GridDrawingButtons, TitleButtonsTakeTheTitleParams)
{
    Build(3);
    std::vector<std::pair<std::string, bool>> asked;
    grid_->OnGetTitleParams = [&](TKVDBGrid&, tavix::db::TField* field, tavix::ui::TFont&,
                                  tavix::ui::TColor& background, bool highlight) {
        asked.emplace_back(field->FieldName(), highlight);
        // The background comes in by reference; titles of other fields keep the colour they were
        // given.
        if (field->FieldName() == "Name")
            background = RGB(0, 0, 255);
    };
    QColor blue(0, 0, 255);
    QRect name = grid_->CellRect(2, 0).adjusted(3, 3, -3, -3);
    // The grab has to come before the check of asked, because painting is what would call the
    // handler.
    EXPECT_EQ(Of(Grab(), name, blue), 0) << "not asked without eoTitleButtons";
    EXPECT_TRUE(asked.empty());

    grid_->SetExOptions(grid_->ExOptions().Include(TExOption::eoTitleButtons));
    QImage image = Grab();
    // Half the area is enough, as the caption covers part of the face.
    EXPECT_GT(Of(image, name, blue), name.width() * name.height() / 2);
    EXPECT_EQ(Of(image, grid_->CellRect(1, 0).adjusted(3, 3, -3, -3), blue), 0);
    // An empty list would let the loop below pass without checking a single call.
    ASSERT_FALSE(asked.empty());
    for (const auto& [field, highlight] : asked)
        EXPECT_FALSE(highlight) << field << ": no title is pressed";
}

TEST_F(GridDrawingButtons, CaptionsStandAboveTheFilterStrip)
{
    Build(3);
    grid_->SetExOptions(grid_->ExOptions().Include(TExOption::eoShowFilterBar));
    QRect title = grid_->CellRect(2, 0);
    // If the title covered rows 0 to 49 and kFilterBarHeight were 20, this strip would cover rows
    // 31 to 48 and the area above it rows 1 to 29. Row 30, between them, belongs to neither.
    QRect strip(title.left() + 1, title.bottom() + 2 - kFilterBarHeight, title.width() - 2, kFilterBarHeight - 2);
    QRect above(title.left() + 1, title.top() + 1, title.width() - 2, title.height() - kFilterBarHeight - 1);
    QImage image = Grab();
    EXPECT_GT(Dark(image, above), 5) << "the caption";
    EXPECT_EQ(Dark(image, strip), 0) << "an empty strip: nothing of the caption in it";
}

// A column that paints cells of even IDs itself and fails on the third record.
class MarkingColumn : public TKVDBColumn {
public:
    using TKVDBColumn::TKVDBColumn;
    // The hook reports through drawn: set to true, the cell is finished; left alone, or when the
    // hook throws, the grid paints the cell itself.
    void PaintCell(tavix::ui::TCanvas& canvas, const QRect& rect, bool& drawn, tavix::ui::TGridDrawState,
                   const QColor& background, const Variant& value) override
    {
        // Recorded before any return or throw, so each call leaves one entry whatever its outcome.
        backgrounds.push_back(background);
        // Values of other types, null included, go back to the grid before AsInteger is asked for
        // a number.
        if (value.VarType() != tavix::sys::TVarType::varInteger)
            return;
        // Thrown before anything is painted and while drawn is still untouched.
        if (value.AsInteger() == 3)
            throw std::runtime_error("cannot paint");
        if (value.AsInteger() % 2 == 0) {
            canvas.Painter().fillRect(rect, QColor(0, 160, 0));
            drawn = true;
        }
    }
    std::vector<QColor> backgrounds;
};

// Makes the collection create MarkingColumn items, so columns the grid adds by itself carry the
// paint hook too.
class MarkingColumns : public TKVDBGridColumns {
public:
    using TKVDBGridColumns::TKVDBGridColumns;

protected:
    std::unique_ptr<tavix::ui::TColumn> NewItem() override { return std::make_unique<MarkingColumn>(*this); }
};

class MarkingGrid : public TKVDBGrid {
public:
    using TKVDBGrid::TKVDBGrid;

protected:
    // Being virtual, this takes effect only when called after TKVDBGrid's constructor has
    // finished; a call from within that constructor would reach the base version.
    std::unique_ptr<tavix::ui::TDBGridColumns> CreateColumns() override
    {
        return std::make_unique<MarkingColumns>(*this);
    }
};

TEST_F(GridDrawingButtons, ColumnPaintCellHookDrawsOrFallsBack)
{
    // The steps of the fixture's own grid creation are spelled out here because the grid has to be
    // a MarkingGrid. The window is its Qt parent and deletes it.
    window_ = std::make_unique<QWidget>();
    window_->resize(440, 260);
    grid_ = new MarkingGrid(window_.get());
    grid_->setGeometry(10, 10, 420, 240);
    grid_->GridStyle().SetStyle(TKVGridStyle::gsMSMoney);
    grid_->Loaded();
    Open(4);
    Show();
    auto* id = dynamic_cast<MarkingColumn*>(grid_->Columns().Items(0));
    ASSERT_NE(id, nullptr) << "the grid's own column class";
    grid_->SetSelectedIndex(1);  // the current cell is not in the ID column
    // Showing the grid may already have painted cells. Clearing here makes entries 0 and 1 belong
    // to the first two rows of the grab below.
    id->backgrounds.clear();
    QImage image = Grab();
    QColor green(0, 160, 0);
    // Two pixels are cut from each side so that grid lines do not disturb the exact area counts.
    auto inside = [&](int row) { return grid_->CellRect(1, row).adjusted(2, 2, -2, -2); };
    QRect row2 = inside(2);
    EXPECT_EQ(Of(image, row2, green), row2.width() * row2.height()) << "the hook drew record 2";
    EXPECT_EQ(Of(image, inside(4), green), inside(4).width() * inside(4).height());
    EXPECT_EQ(Of(image, inside(1), green), 0) << "record 1 drawn by the grid";
    EXPECT_EQ(Of(image, inside(3), green), 0) << "a failing hook leaves the cell to the grid";
    // The hook's green is too light to count as dark, so dark pixels here can only come from the
    // grid's own drawing.
    EXPECT_GT(Dark(image, inside(3)), 0) << "the grid wrote record 3's text";
    ASSERT_GE(id->backgrounds.size(), 2u);
    EXPECT_EQ(id->backgrounds[0].rgb(), ToQColor(grid_->GridStyle().OddColor()).rgb()) << "the row colour";
    EXPECT_EQ(id->backgrounds[1].rgb(), ToQColor(grid_->GridStyle().EvenColor()).rgb());
}

} // namespace
} // namespace tavix::controls::test
