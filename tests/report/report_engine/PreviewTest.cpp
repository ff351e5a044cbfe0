// The preview control, window and find dialog offscreen: the layout
// arithmetic, sheet tabs, the page box, zoom by click, the scale list, Find
// on the sheet shown, and page and zoom kept across the dialogs.
#include "EngineFixture.h"

#include "report/KVRFind.h"
#include "report/KVRPESet.h"
#include "report/KVRPreview.h"
#include "report/KVRView.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

namespace tavix::report {
namespace {

using testing::TestReport;

TEST(ReportEnginePreviewLayoutTest, PagePanelArithmetic)
{
    struct Case {
        int clientWidth, clientHeight, sheetWidth, sheetHeight, zoom, edge, leftOffset;
        QRect panel;
    };
    // A sheet needs its zoomed size plus the edge plus 5: 400 + 20 + 5 = 425 wide and 300 + 20 + 5
    // = 325 high. If that is less than the room, half the rest goes before it, so the first case
    // has left 20 + 375 / 2 = 207 and top 275 / 2 = 137. Otherwise the margin is edge / 2 = 10.
    // The width test also adds the left offset: 425 + 40 is more than 440. At zoom 50, 793 becomes
    // 396 and 1123 becomes 561. Both directions are decided separately.
    const Case cases[] = {
        // Fits both ways: centred (left offset counted once).
        {800, 600, 400, 300, 100, 20, 20, {20 + (800 - 425) / 2, (600 - 325) / 2, 400, 300}},
        // Too tall and too wide: half the edge margin.
        {300, 200, 400, 300, 100, 20, 20, {30, 10, 400, 300}},
        // Zoom 50 of an odd sheet truncates.
        {1000, 1000, 793, 1123, 50, 3, 3, {3 + (1000 - 404) / 2, (1000 - 569) / 2, 396, 561}},
        // The left offset pushes a fitting page into the too-wide branch.
        {440, 600, 400, 300, 100, 20, 40, {50, (600 - 325) / 2, 400, 300}},
        // Exactly at the limit is not less: half the edge margin.
        {800, 325, 400, 300, 100, 20, 20, {20 + (800 - 425) / 2, 10, 400, 300}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PagePanelRect(c.clientWidth, c.clientHeight, c.sheetWidth, c.sheetHeight, c.zoom, c.edge,
                                c.leftOffset),
                  c.panel)
            << c.clientWidth << "x" << c.clientHeight << " zoom " << c.zoom;
}

class ReportEnginePreviewTest : public ::testing::Test {
protected:
    FakePrinterDevice printer;
    CurrentPrinter current{printer};
    ui::ScriptedDialogsScope dialogs{testing::FailTest()};
    // A scripted window that never opened fails the test here. TearDown runs while the members
    // still exist, so the check comes before the scope and the printer go.
    void TearDown() override { dialogs.VerifyAllConsumed(); }
};

// Only the press is sent, straight to the widget, so the controls have to act on the press without
// waiting for a release. The button is given twice, as the one that changed and as the one held
// down.
void Click(QWidget* widget, QPoint at, Qt::MouseButton button)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), widget->mapToGlobal(QPointF(at)), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

TEST_F(ReportEnginePreviewTest, TabsFollowBars)
{
    for (const int bars : {1, 3}) {
        TestReport report(2, bars);
        report.Prepare();
        TfrmKVPreview window(report);
        // TakeReport fills the window from the report without showing it, which is enough for
        // tests that need no layout.
        window.TakeReport();
        if (bars == 1) {
            // isHidden tells whether the widget itself was hidden. isVisible would be false for
            // every child here, because the window is never shown.
            EXPECT_TRUE(window.tsSheets->isHidden());
            EXPECT_FALSE(window.tsSheets->isEnabled());
            continue;
        }
        ASSERT_EQ(window.tsSheets->count(), 3);
        for (int tab = 0; tab < 3; ++tab)
            EXPECT_EQ(window.tsSheets->tabText(tab), QStringLiteral("Sheet %1").arg(tab + 1));
        // The signal is emitted by hand with a tab index from 0. The preview counts bars from 1
        // and the report from 0, so tab 2 becomes BarNumber 3 and BarIndex 2.
        emit window.tsSheets->tabBarClicked(2);
        EXPECT_EQ(window.KVRPreview->BarNumber(), 3);
        EXPECT_EQ(report.BarIndex(), 2);
        EXPECT_TRUE(window.btnHelp->isHidden());
        EXPECT_EQ(window.windowTitle(), "Report preview mode / ");
        EXPECT_EQ(window.lblNumPages->text(), "of 2");
    }
}

TEST_F(ReportEnginePreviewTest, PageBoxAndNavigation)
{
    TestReport report(4, 1);
    report.Prepare();
    TfrmKVPreview window(report);
    window.TakeReport();
    struct Step {
        const char* typed;
        int page;
    };
    // The steps run in order, each from the page the last one left. Numbers outside 1 to 4 keep
    // the current page, so "0" and "9" stay on 3, while text that is no number goes to page 1.
    const Step steps[] = {{"3", 3}, {"0", 3}, {"9", 3}, {"x", 1}, {"4", 4}};
    for (const Step& step : steps) {
        window.edNumPage->setText(step.typed);
        // setText does not raise editingFinished, so the signal is sent as if the user had left
        // the box.
        emit window.edNumPage->editingFinished();
        EXPECT_EQ(window.KVRPreview->PageNumber(), step.page) << step.typed;
        EXPECT_EQ(report.PageIndex(), step.page - 1);
    }
    // The last step ended on page 4, the last one, so there is nothing to go forward to. The
    // matching check for the first page follows after the Home key.
    EXPECT_FALSE(window.btnNextPage->isEnabled());
    window.btnPrevPage->click();
    EXPECT_EQ(window.KVRPreview->PageNumber(), 3);
    EXPECT_EQ(window.edNumPage->text(), "3");
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    // The key goes to the window itself, not to the page box, so it must be handled there.
    QApplication::sendEvent(&window, &home);
    EXPECT_EQ(window.KVRPreview->PageNumber(), 1);
    EXPECT_FALSE(window.btnPrevPage->isEnabled());
}

TEST_F(ReportEnginePreviewTest, ZoomByClickAndScaleList)
{
    TestReport report(1, 1);
    report.Prepare();
    TfrmKVPreview window(report);
    window.resize(900, 700);
    // The window is shown at a fixed size, since fit to width depends on the room the preview
    // really has.
    window.show();
    TKVRPreview& preview = *window.KVRPreview;
    preview.SetZoom(100);
    EXPECT_EQ(window.cbScale->currentText(), "100%");
    EXPECT_TRUE(window.btnZoomTo100->isChecked());
    // The button only chooses what a click on the sheet will do; the zoom stays at 100 until the
    // sheet is clicked.
    window.btnZoomIn->click();
    EXPECT_EQ(preview.ZoomByClick(), TZoomByClick::zcInc);
    Click(preview.PaintBox(), {40, 40}, Qt::LeftButton);
    EXPECT_EQ(preview.Zoom(), 150);
    EXPECT_EQ(window.cbScale->currentText(), "150%");
    // The right button goes the other way from the chosen mode, here from 150 back to 100.
    Click(preview.PaintBox(), {40, 40}, Qt::RightButton);
    EXPECT_EQ(preview.Zoom(), 100);
    window.btnZoomOut->click();
    // The two zoom modes exclude each other, so choosing one must release the other button.
    EXPECT_FALSE(window.btnZoomIn->isChecked());
    Click(preview.PaintBox(), {10, 10}, Qt::LeftButton);
    // Two thirds of 100 is cut to 66. That value is not in the scale list, so the list moves to
    // its custom entry.
    EXPECT_EQ(preview.Zoom(), 66);
    EXPECT_EQ(window.cbScale->currentIndex(), 11);  // custom

    // "custom" returns to the zoom last chosen from the list.
    emit window.cbScale->activated(6);  // 50%
    EXPECT_EQ(preview.Zoom(), 50);
    emit window.cbScale->activated(9);  // fit to width
    // The fitted zoom depends on the window, so it is compared with the preview's own figure and
    // not with a fixed number.
    EXPECT_EQ(preview.Zoom(), preview.ZoomToWidth());
    EXPECT_TRUE(window.btnZoomToWidth->isChecked());
    emit window.cbScale->activated(11);
    // Fit to width was chosen in between but is not remembered; the zoom that comes back is the 50
    // picked before it.
    EXPECT_EQ(preview.Zoom(), 50);
    window.close();
}

TEST_F(ReportEnginePreviewTest, FindHighlightsTheShownSheetOnly)
{
    TestReport report(2, 1);
    // The texts are drawn while the sheet is being built, as only then is there a page canvas.
    // Page 1 has three spellings of the word; page 2 has one more, which would raise the counts if
    // Find looked beyond the sheet shown.
    report.onSheet = [](TestReport& r) {
        emf::TMetafileCanvas& canvas = *r.PageCanvas();
        if (r.PageIndex() == 0) {
            canvas.TextOut(100, 200, "Total");
            canvas.TextOut(100, 240, "subtotal 12");
            canvas.TextOut(100, 280, "TOTAL");
            canvas.TextOut(100, 320, "Other");
            canvas.TextOut(100, 360, "   ");
        } else {
            canvas.TextOut(100, 200, "Total on page 2");
        }
    };
    report.Prepare();
    TfrmKVPreview window(report);
    window.TakeReport();
    TKVRPreview& preview = *window.KVRPreview;
    struct Case {
        const char* text;
        int mode;
        bool caseSensitive;
        int found;
    };
    // Mode 2 also finds the text inside a longer one, so "total" matches "Total", "subtotal 12"
    // and "TOTAL". Modes 0 and 1 leave out "subtotal 12" and give 2. With case respected one match
    // remains, as "subtotal" has a small t.
    const Case cases[] = {
        {"total", 2, false, 3}, {"Total", 2, true, 1}, {"total", 0, false, 2},
        {"total", 1, false, 2}, {"TOTAL", 1, true, 1}, {"missing", 2, false, 0},
    };
    for (const Case& c : cases) {
        // The answer has to be scripted before Find, because Find opens the dialog and returns
        // only after it has closed. The cast relies on the window name, which tells the class.
        dialogs.ExpectWindow("frmKVRFind", [&](QDialog& dialog) {
            auto& find = static_cast<TfrmKVRFind&>(dialog);
            EXPECT_EQ(find.windowTitle(), "Find Text");
            EXPECT_FALSE(find.rbGlobal->isEnabled());
            find.edTextValue->setText(c.text);
            find.cbMode->setCurrentIndex(c.mode);
            find.chkCaseSensitive->setChecked(c.caseSensitive);
            find.btnOK->click();
        });
        preview.Find();
        // Each search replaces the highlights of the one before. The last case follows one that
        // found a match and must end with none.
        EXPECT_EQ(int(preview.HighlightRects().size()), c.found) << c.text << " mode " << c.mode;
    }
    // The highlight is the text's bounds grown by one, in yellow.
    dialogs.ExpectWindow("frmKVRFind", [](QDialog& dialog) {
        auto& find = static_cast<TfrmKVRFind&>(dialog);
        find.edTextValue->setText("Other");
        find.cbMode->setCurrentIndex(1);
        find.btnOK->click();
    });
    preview.Find();
    ASSERT_EQ(preview.HighlightRects().size(), 1u);
    EXPECT_EQ(preview.HighlightRects()[0].Color, QColor(Qt::yellow));
    // The text was drawn at (100, 320), so a rectangle grown by one starts at 99 and 319.
    EXPECT_EQ(preview.HighlightRects()[0].Rect.left(), 99);
    EXPECT_EQ(preview.HighlightRects()[0].Rect.top(), 319);
    // Cancel clears the highlights and finds nothing.
    dialogs.ExpectWindow("frmKVRFind", ui::TModalResult::mrCancel);
    preview.Find();
    EXPECT_TRUE(preview.HighlightRects().empty());
}

TEST_F(ReportEnginePreviewTest, PageAndZoomKeptAfterDialogs)
{
    TestReport report(3, 1);
    report.Prepare();
    TfrmKVPreview window(report);
    window.resize(900, 700);
    window.show();
    // Page 2 and zoom 150 are neither the first page nor 100%, so a dialog that reset the view
    // would be noticed.
    window.KVRPreview->SetPageNumber(2);
    window.KVRPreview->SetZoom(150);
    dialogs.ExpectWindow("frmPrintSetup", ui::TModalResult::mrCancel);
    window.btnPrint->click();
    dialogs.ExpectWindow("frmKVRFind", ui::TModalResult::mrCancel);
    window.btnFindText->click();
    // Printing and saving both go through the setup window. Each use needs its own scripted
    // answer.
    dialogs.ExpectWindow("frmPrintSetup", ui::TModalResult::mrCancel);
    window.btnSaveToFile->click();
    EXPECT_EQ(window.KVRPreview->PageNumber(), 2);
    EXPECT_EQ(window.KVRPreview->Zoom(), 150);
    EXPECT_EQ(window.cbScale->currentText(), "150%");
    window.close();
}

TEST_F(ReportEnginePreviewTest, ShowPreviewGoesThroughTheDialogService)
{
    TestReport report(2, 2);
    bool shown = false;
    dialogs.ExpectWindow("frmKVPreview", [&](QDialog& dialog) {
        auto& window = static_cast<TfrmKVPreview&>(dialog);
        // The result is kept in a variable because the script runs inside Preview. If the window
        // never opened, shown would stay false and the last check would fail. Two tabs show that
        // the window has taken over the two bars of a report nobody prepared beforehand.
        shown = window.KVRPreview->Report() == &report && window.tsSheets->count() == 2;
        window.btnClose->click();
    });
    report.Preview();
    EXPECT_TRUE(shown);
}

} // namespace
} // namespace tavix::report

namespace tavix::report {
namespace {

// The window as drawn: the sheet's fill shows inside the paint box, the
// margins in green with the ruler on. TAVIX_PREVIEW_SHOT names a file to
// keep the picture in for a look.
TEST_F(ReportEnginePreviewTest, WindowDrawsTheSheet)
{
    TestReport report(2, 2);
    report.Prepare();
    TfrmKVPreview window(report);
    window.resize(900, 700);
    window.show();
    window.btnRuler->click();
    window.btnGrid->click();
    // Pending layout and paint events are handled first, so that the picture shows the sheet with
    // ruler and grid already switched on.
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    if (const char* path = std::getenv("TAVIX_PREVIEW_SHOT"))
        shot.save(QString::fromLocal8Bit(path));
    QWidget* box = window.KVRPreview->PaintBox();
    // The point is given in the paint box and mapped to the window, because the picture is of the
    // whole window.
    const QPoint middle = box->mapTo(&window, QPoint(box->width() / 2, box->height() / 3));
    const ui::TColor fill = testing::SheetColor(0, 0);
    // The picture is in device pixels and the point in logical ones, so on a screen with ratio 2
    // the point (100, 50) is read at (200, 100). The colour keeps red in its lowest byte, then
    // green, then blue, and is taken apart in that order for QColor.
    EXPECT_EQ(shot.pixelColor(middle * shot.devicePixelRatio()),
              QColor(fill & 0xFF, (fill >> 8) & 0xFF, (fill >> 16) & 0xFF));
    window.close();
}

} // namespace
} // namespace tavix::report

namespace tavix::report {
namespace {

TEST_F(ReportEnginePreviewTest, ThumbnailsAndOutlines)
{
    TestReport report(3, 2);
    report.Prepare();
    // The entry names page index 2 and bar index 1, both from 0. Clicking it must therefore lead
    // to page number 3 and bar number 2.
    report.Outlines.push_back({"Totals", 2, 1, 0});
    TfrmKVPreview window(report);
    window.KVRPreview->SetEnableOutlines(true);
    window.resize(900, 700);
    window.show();
    TKVRPreview& preview = *window.KVRPreview;
    const int before = preview.PagePanel()->x();

    window.btnThumbnails->click();
    ASSERT_TRUE(preview.ShowThumbnails());
    // There is one thumbnail for each page, not for each sheet: 3 pages on 2 bars give 3.
    ASSERT_EQ(preview.ThumbnailLabels().size(), 3u);
    EXPECT_TRUE(preview.ThumbnailLabels()[0]->font().bold());
    // Bold marks the page shown, so the click must move it from the first label to the third as
    // well as change the page.
    Click(preview.ThumbnailLabels()[2], {5, 5}, Qt::LeftButton);
    EXPECT_EQ(preview.PageNumber(), 3);
    EXPECT_FALSE(preview.ThumbnailLabels()[0]->font().bold());
    EXPECT_TRUE(preview.ThumbnailLabels()[2]->font().bold());
    EXPECT_EQ(window.edNumPage->text(), "3");

    window.btnOutlines->click();
    ASSERT_TRUE(preview.ShowOutlines());
    ASSERT_EQ(preview.OutlineList()->count(), 1);
    EXPECT_EQ(preview.OutlineList()->item(0)->text(), "Totals");
    // The page is 3 already because of the thumbnail click. The change that proves the jump is the
    // bar, which goes from 1 to 2 and takes the sheet tab with it.
    emit preview.OutlineList()->itemClicked(preview.OutlineList()->item(0));
    EXPECT_EQ(preview.PageNumber(), 3);
    EXPECT_EQ(preview.BarNumber(), 2);
    EXPECT_EQ(window.tsSheets->currentIndex(), 1);
    // The side panels push the page to the right while they are shown.
    EXPECT_GT(preview.PagePanel()->x(), before);

    window.btnThumbnails->click();
    window.btnOutlines->click();
    EXPECT_FALSE(preview.ShowThumbnails());
    EXPECT_FALSE(preview.ShowOutlines());
    // Without EnableOutlines the outline panel stays off.
    preview.SetEnableOutlines(false);
    // The request to show the panel is ignored while outlines are disabled.
    preview.SetShowOutlines(true);
    EXPECT_FALSE(preview.ShowOutlines());
    window.close();
}

} // namespace
} // namespace tavix::report

namespace tavix::report {
namespace {

TEST_F(ReportEnginePreviewTest, LensShowsTheSheetAroundThePointer)
{
    TestReport report(1, 1);
    report.Prepare();
    TfrmKVPreview window(report);
    window.resize(900, 700);
    window.show();
    window.btnLens->click();
    ASSERT_NE(window.LensWindow(), nullptr);
    EXPECT_TRUE(window.LensWindow()->isVisible());
    EXPECT_TRUE(window.btnLens->isChecked());
    EXPECT_EQ(window.LensWindow()->windowTitle(), "Lens");
    // The slider holds the factor itself: 2 stands for 200%.
    EXPECT_EQ(window.LensTrackBar()->value(), 2);
    EXPECT_EQ(window.LensLabel()->text(), "Scale:  200%");
    QWidget* box = window.KVRPreview->PaintBox();
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 300), box->mapToGlobal(QPointF(200, 300)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // The lens follows the pointer without a button being held. The picture is taken only after
    // this event, as it depends on the position.
    QApplication::sendEvent(box, &move);
    const QImage& lens = window.LensPicture();
    ASSERT_FALSE(lens.isNull());
    const ui::TColor fill = testing::SheetColor(0, 0);
    // The middle of the lens shows the spot under the pointer, which here is plain sheet fill.
    EXPECT_EQ(lens.pixelColor(lens.width() / 2, lens.height() / 2),
              QColor(fill & 0xFF, (fill >> 8) & 0xFF, (fill >> 16) & 0xFF));
    // The button works as a switch. The second click hides the lens window but does not delete it,
    // so it can still be asked whether it is visible.
    window.btnLens->click();
    EXPECT_FALSE(window.LensWindow()->isVisible());
    EXPECT_FALSE(window.btnLens->isChecked());
    window.close();
}

} // namespace
} // namespace tavix::report
