// How the wizard's grids look and follow the user: mapped columns shaded,
// the header's arrow and destination caption (the header row growing for a
// long one), the key column's check boxes and icon, the field editor
// following its cell when the grid scrolls, the break editor's scroll bars,
// and the mapping list made by OnCreateStructure or given by OnGetFieldList.
#include "import/KVI2DBF.h"
#include "support/BuildPaths.h"
#include "import/import_mapping/MappingTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QScrollBar>

#include <gmock/gmock.h>

namespace tavix::importer::test {
namespace {

// Drives the wizard's form in-process and checks both its state and the pixels it draws. The
// fixture adds nothing to MappingTest, whose Wizard, Target, Dialogs and Run the tests use. A test
// sets the wizard's properties first, then hands Run a callback that walks the form to a step,
// acts on its grids and ends by clicking Cancel. Panels counts from 0 and steps from 1, so step 7
// is Panels[6]. An ASSERT inside a callback leaves only that callback; the lines after Run still
// execute.
class ImportMappingGrids : public MappingTest {};

TEST_F(ImportMappingGrids, MappedColumnsAreShadedAndHeadedByTheirDestination)
{
    // Long enough that it cannot fit on one line of a column held to 150 pixels, which is what
    // forces the header row to grow.
    Target->FieldByName("FULL NAME")->SetDisplayLabel("The full name of the customer as written on the contract");
    Wizard.UseDisplayNames = true;
    Wizard.SourceFileName = TouchFile("people.csv", "1,Ann Lee,Oslo\r\n2,Bo Ek,Riga\r\n");
    Wizard.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
    Run([](TfrmKVIWizard& form) {
        AltDigit(form, 6);
        ASSERT_EQ(form.CurrentStep(), 6);
        ui::TStringGrid& grid = *form.sgPreviewFile;
        // Field3 unmapped through its header's title item.
        form.PopupColumn = 3;
        // Acts on PopupColumn, so that must be set first. Grid column 3 is the third source field,
        // because column 0 is the narrow marker column, and CITY is entry 2 of the mapping list.
        form.ColumnMapped(0);
        ASSERT_EQ(form.MappingList[2], "CITY=");
        grid.resize(600, 300);
        // Read before the first grab: by the end of that drawing the row has grown, and there
        // would be nothing left to compare with.
        const int defaultHeight = grid.RowHeights(0);
        grid.viewport()->grab();
        // The wrapped caption of FULL NAME needs several lines.
        EXPECT_GT(grid.RowHeights(0), defaultHeight + QFontMetrics(grid.font()).height());
        EXPECT_LE(grid.ColWidths(2), 150);
        EXPECT_EQ(grid.ColWidths(0), 30);
        // A second picture, taken once the row heights have settled, so that the CellRect
        // positions below match what was drawn.
        const QImage image = grid.viewport()->grab().toImage();
        // The selected cell may be painted in another colour, so the shaded sample must not lie in
        // the current column.
        ASSERT_NE(grid.Col(), 2);
        const QRect mapped = grid.CellRect(2, 2);
        const QRect unmapped = grid.CellRect(3, 3);
        // Sampled two pixels inside the right edge at mid-height, to stay clear of the grid line.
        EXPECT_EQ(image.pixelColor(mapped.right() - 2, mapped.center().y()), QColor(0xEF, 0xEF, 0xEF));
        EXPECT_EQ(image.pixelColor(unmapped.right() - 2, unmapped.center().y()), grid.Color());
        // The pop-up's arrow in the header's top right corner.
        const QRect header = grid.CellRect(3, 0);
        // The middle of a bitmap that ends one pixel short of the header's right edge: with the
        // edge at x = 200 and a bitmap 8 wide, x is 200 - 1 - 4 = 195.
        const QPoint arrow(header.right() - 1 - form.ArrowBitmap.width() / 2, header.top() + 3);
        EXPECT_EQ(image.pixelColor(arrow), QColor(Qt::black));
        // Row 1 separates the header from the records.
        EXPECT_EQ(grid.RowHeights(1), 4);
        EXPECT_FALSE(form.imgAutoArrange->pixmap().isNull());
        form.btnCancel->click();
    });
}

TEST_F(ImportMappingGrids, KeyMarksDrawAsCheckBoxesUnderTheKeyIcon)
{
    Wizard.SourceFileName = TouchFile("people.csv", "1,Ann Lee,Oslo\r\n");
    Wizard.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
    Wizard.DatasetKeys = "ID";
    Run([](TfrmKVIWizard& form) {
        AltDigit(form, 7);
        ASSERT_EQ(form.CurrentStep(), 7);
        ui::TStringGrid& grid = *form.sgMappings;
        grid.resize(500, 200);
        // Column 3 holds the key mark as text, "1" for a key field and empty otherwise; the
        // pictures below show how that text is drawn.
        ASSERT_EQ(grid.Cells(3, 1), "1");
        ASSERT_EQ(grid.Cells(3, 2), "");
        const QImage image = grid.viewport()->grab().toImage();
        const auto cell = [&](int col, int row) {
            const QRect rect = grid.CellRect(col, row);
            // One pixel is trimmed from each side so that grid lines don't take part in the
            // comparison. QImage compares size as well as pixels, so equal cells must also have
            // equal dimensions.
            return image.copy(rect.adjusted(1, 1, -1, -1));
        };
        EXPECT_NE(cell(3, 1), cell(3, 2));  // checked and unchecked
        EXPECT_EQ(cell(3, 2), cell(3, 3));
        // The key icon heads the column: more than the background there.
        const QImage icon = cell(3, 0);
        // The lower left corner stands for the background, which relies on the icon not reaching
        // it.
        const QColor background = icon.pixelColor(1, icon.height() - 2);
        int marked = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                marked += icon.pixelColor(x, y) != background;
        // A threshold well above zero, so that a few stray pixels don't pass for an icon.
        EXPECT_GT(marked, 20);
        form.btnCancel->click();
    });
}

TEST_F(ImportMappingGrids, TheFieldEditorFollowsItsCellWhenTheGridScrolls)
{
    std::vector<std::string> names;
    // Forty fields make more rows than the grid can show, so it has room to scroll.
    for (int i = 1; i <= 40; ++i)
        names.push_back("F" + std::to_string(i));
    auto wide = Destination(names);
    Wizard.SetDataSet(wide.get());
    Wizard.SourceFileName = TouchFile("people.csv", "1,Ann Lee,Oslo\r\n");
    Wizard.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
    Run([](TfrmKVIWizard& form) {
        AltDigit(form, 7);
        ASSERT_EQ(form.CurrentStep(), 7);
        ui::TStringGrid& grid = *form.sgMappings;
        grid.SetCol(2);
        grid.SetRow(12);
        // Called directly to place the editor over the cell; the moves above set the current cell
        // it belongs to.
        form.sgMappingsSelectCell(2, 12);
        ASSERT_TRUE(form.pnlFields->isVisibleTo(form.Panels[6]));
        const int before = form.pnlFields->y();
        grid.SetTopRow(grid.TopRow() + 3);
        const QRect cell = grid.CellRect(2, 12);
        // Row 12 must still be in view after scrolling three rows, or the editor would be hidden
        // and its position would mean nothing.
        ASSERT_FALSE(cell.isEmpty());
        // The editor is a child of the step's panel, not of the grid, so the cell's corner is
        // converted from viewport to panel coordinates. The extra pixel keeps it inside the cell's
        // border.
        EXPECT_EQ(form.pnlFields->y(), grid.viewport()->mapTo(form.Panels[6], cell.topLeft()).y() + 1);
        EXPECT_LT(form.pnlFields->y(), before);
        // The builder button keeps to the panel's right edge.
        EXPECT_EQ(form.btnExpBuilder->geometry().right(), form.pnlFields->width() - 1);
        // QRect's right edge is inclusive, so this leaves a gap of one pixel: with the button at x
        // = 100 the combo box ends at 98 and 99 stays free.
        EXPECT_EQ(form.cbFields->geometry().right(), form.btnExpBuilder->x() - 2);
        // Scrolled out of sight, the editor hides.
        grid.SetTopRow(30);
        EXPECT_FALSE(form.pnlFields->isVisibleTo(form.Panels[6]));
        form.btnCancel->click();
    });
}

TEST_F(ImportMappingGrids, TheBreakEditorScrollsItsSample)
{
    std::string text;
    // Twelve lines of 205 or 206 characters, wider than the view. The vertical maximum below
    // equals the line count, while the horizontal one, 1000, lies far beyond the text.
    for (int i = 0; i < 12; ++i)
        text += "line" + std::to_string(i) + std::string(200, '.') + "\r\n";
    Wizard.SourceFileName = TouchFile("fixed.txt", text);
    Wizard.Fixed = true;
    Run([](TfrmKVIWizard& form) {
        AltDigit(form, 5);
        ASSERT_EQ(form.CurrentStep(), 5);
        // Breaks already present on entering the step would mix with the one clicked below.
        form.Breaks.clear();
        EXPECT_EQ(form.sbBreakHorz->maximum(), 1000);
        EXPECT_EQ(form.sbBreakVert->maximum(), 12);
        form.sbBreakHorz->setValue(10);
        EXPECT_EQ(form.HorizontalOffset, 10);
        // The click's x counts from the scrolled view: three characters in, plus the offset of 10,
        // gives a break at 13.
        form.pbBreaksMouseDown(3 * form.BreakCharWidth(), false);
        EXPECT_EQ(form.Breaks, std::vector<int>{13});
        form.sbBreakHorz->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_EQ(form.HorizontalOffset, 10 + form.VisibleBreakColumns());
        form.sbBreakHorz->triggerAction(QAbstractSlider::SliderToMaximum);
        EXPECT_EQ(form.HorizontalOffset, 1000);
        form.sbBreakVert->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_EQ(form.VerticalOffset, 5);
        // Beyond the range, so the scroll bar clamps it to its maximum of 12.
        form.sbBreakVert->setValue(99);
        EXPECT_EQ(form.VerticalOffset, 12);
        // Paints with both offsets at their maximum, past the end of the longest line; drawing
        // must cope with having no text there.
        form.pbBreaks->grab();
        // Back and in again: both offsets return to the start.
        form.btnPrev->click();
        form.btnNext->click();
        ASSERT_EQ(form.CurrentStep(), 5);
        EXPECT_EQ(form.HorizontalOffset, 0);
        EXPECT_EQ(form.VerticalOffset, 0);
        form.btnCancel->click();
    });
}

TEST_F(ImportMappingGrids, OnCreateStructureMakesTheMappingsThroughATemporaryImporter)
{
    auto target = Destination({"NAME", "COUNT", "OTHER"});
    Wizard.SetDataSet(target.get());
    Wizard.TableType = TTableTypeImport::teDBase;
    Wizard.SourceFileName = tavix::test::SourcePath("/tests/data/import/tables/people3.dbf");
    std::vector<std::string> seenColumns;
    int calls = 0;
    Wizard.OnCreateStructure = [&](TKVImportBaseComponent& sender, TKVIColumns& columns) {
        ++calls;
        // The handler gets a separate importer, of the class that matches TableType, already tied
        // to the destination dataset.
        EXPECT_NE(&sender, &Wizard);
        EXPECT_NE(dynamic_cast<TKVImportFromDBF*>(&sender), nullptr);
        EXPECT_EQ(sender.DataSet(), target.get());
        for (int i = 0; i < columns.Count(); ++i)
            seenColumns.push_back(columns.Items(i).FieldName);
        // Two sources are left empty on purpose, to tell the handler's own list from the one the
        // form completes. Wizard.Mappings() keeps the blanks, while the form's list fills NAME and
        // COUNT by name and leaves the explicit AMOUNT alone.
        sender.SetMappings({"NAME=", "COUNT=", "OTHER=AMOUNT"});
    };
    Run([&](TfrmKVIWizard& form) {
        AltDigit(form, 6);
        ASSERT_EQ(form.CurrentStep(), 6);
        EXPECT_EQ(calls, 1);
        // The handler's list, then the source's names where they match.
        EXPECT_EQ(form.MappingList, (std::vector<std::string>{"NAME=NAME", "COUNT=COUNT", "OTHER=AMOUNT"}));
        EXPECT_EQ(Wizard.Mappings(), (std::vector<std::string>{"NAME=", "COUNT=", "OTHER=AMOUNT"}));
        form.btnCancel->click();
    });
    EXPECT_THAT(seenColumns, ::testing::Contains("AMOUNT"));

    // A handler that fails: the step is not entered and the message says why.
    Wizard.OnCreateStructure = [](TKVImportBaseComponent&, TKVIColumns&) {
        throw sys::Exception("no structure today");
    };
    Run([this](TfrmKVIWizard& form) {
        // Registered before the jump, because the message appears while the step is being entered.
        Dialogs.ExpectMessage(TMsgDlgType::mtError, "no structure today", TModalResult::mrOk);
        AltDigit(form, 6);
        EXPECT_NE(form.CurrentStep(), 7);
        form.btnCancel->click();
    });
}

TEST_F(ImportMappingGrids, OnGetFieldListGivesTheDestinationFields)
{
    Wizard.SourceFileName = TouchFile("people.csv", "1,Ann Lee,Oslo\r\n");
    Wizard.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
    TfrmKVIWizard* sender = nullptr;
    Wizard.OnGetFieldList = [&](TfrmKVIWizard& form, std::vector<std::string>& list) {
        sender = &form;
        list = {"CITY=", "ID="};
    };
    Run([&](TfrmKVIWizard& form) {
        AltDigit(form, 6);
        ASSERT_EQ(form.CurrentStep(), 6);
        EXPECT_EQ(sender, &form);
        // Neither name occurs among the source columns, so the blanks are filled by position in
        // the handler's order: CITY takes Field1, although that column holds the number.
        EXPECT_EQ(form.MappingList, (std::vector<std::string>{"CITY=Field1", "ID=Field2"}));
        form.btnCancel->click();
    });
}

// Every step of a fixed-width import drawn as the user sees it; with
// TAVIX_WIZARD_SHOTS naming a folder the pictures are kept there.
TEST_F(ImportMappingGrids, EveryStepDraws)
{
    // Each record has fields of 4, 10 and 8 characters, so they end at 4, 14 and 22, the breaks
    // set at step 5.
    Wizard.SourceFileName = TouchFile("fixed.txt", "0001Ann Lee   Oslo    \r\n0002Bo Ek     Zurich  \r\n"
                                                   "0003Cy Nil    Riga    \r\n");
    Wizard.Fixed = true;
    Wizard.RowFirst = 1;
    const QString folder = qEnvironmentVariable("TAVIX_WIZARD_SHOTS");
    Run([&](TfrmKVIWizard& form) {
        form.resize(640, 480);
        std::vector<int> steps;
        // Ends when Next no longer changes the step, as on the last one; the guard stops a wizard
        // that cycles after ten rounds.
        for (int guard = 0; guard < 10 && (steps.empty() || steps.back() != form.CurrentStep()); ++guard) {
            steps.push_back(form.CurrentStep());
            if (form.CurrentStep() == 5)
                form.Breaks = {4, 14, 22};
            // Lets pending layout and paint events run before the picture is taken.
            QApplication::processEvents();
            const QImage shot = form.grab().toImage();
            EXPECT_FALSE(shot.isNull());
            EXPECT_TRUE(form.Panels[std::size_t(form.CurrentStep() - 1)]->isVisible());
            if (!folder.isEmpty())
                shot.save(QString("%1/wizard-step%2.png").arg(folder).arg(form.CurrentStep()));
            form.btnNext->click();
        }
        EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        form.btnCancel->click();
    });
}

} // namespace
} // namespace tavix::importer::test
