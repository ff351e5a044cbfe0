// The wizard window's own rules, on a window filled by the component: the
// steps Next and Back visit per target, Alt+digit, pages without an enabled
// control, the per-target controls, the file-name rules and the colour boxes.
#include "export/export_wizard/WizardFixture.h"

#include "export/KVERadioGroup.h"
#include "export/ExCnst.h"
#include "export/ExportWriters.h"
#include "export/KVEWiz.h"
#include "platform/ui/DialogScript.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QAbstractItemDelegate>

namespace tavix::exporter::test {

namespace {

using T = TTableTypeExport;
using Steps = std::vector<int>;

// Drives the wizard window directly, without Execute. Open fills a window from wizard_, so a test
// sets options, columns and user access on the component first, then works the controls and reads
// their state. The window is mostly not shown, which is why the tests ask isHidden: isVisible
// would be false for every control of an unshown window.
class ExportWizardSteps : public WizardFixture {
protected:
    // A window filled from the wizard, showing the target.
    TfrmKVEWizard& Open(T target)
    {
        // The grid and the target must be set before the window is filled, since FillWindow takes
        // its contents from the component.
        wizard_.SetDBGrid(grid_.get());
        wizard_.SetTableType(target);
        // Replaces the window of an earlier call, so a reference returned by that call must not be
        // used any more.
        window_ = std::make_unique<TfrmKVEWizard>();
        // User access is applied before the values are filled in, and PageUpdate comes last so the
        // controls reflect both.
        wizard_.ApplyUserAccess(*window_);
        wizard_.FillWindow(*window_);
        window_->PageUpdate();
        EXPECT_EQ(window_->SelectedTarget(), target);
        return *window_;
    }
    // Records the step reached after each click, so the starting step is not in the list. It
    // relies on Next moving forward from each step before the last.
    Steps WalkNext(TfrmKVEWizard& w)
    {
        Steps steps;
        while (w.Step < TfrmKVEWizard::StepCount) {
            w.btnNext->click();
            steps.push_back(w.Step);
        }
        return steps;
    }
    // The counterpart for Back: the list ends with step 1 and leaves out the step it started from.
    Steps WalkBack(TfrmKVEWizard& w)
    {
        Steps steps;
        while (w.Step > 1) {
            w.btnPrev->click();
            steps.push_back(w.Step);
        }
        return steps;
    }

    TKVEWizardDlg wizard_;
    std::unique_ptr<TfrmKVEWizard> window_;
};

TEST_F(ExportWizardSteps, NextAndBackVisitTheStepsOfEachTarget)
{
    // The paths begin with 2 because the window opens on step 1. Targets share five patterns; a
    // plain table, for example, goes from 2 to 4 and from 5 straight to 9.
    const Steps table{2, 4, 5, 9}, text{2, 3, 4, 5, 6, 8, 9}, sheet{2, 4, 5, 6, 8, 9}, paged{2, 4, 5, 6, 7, 8, 9},
        plain{2, 4, 5, 6, 9};
    const std::vector<std::pair<T, Steps>> cases = {
        {T::teParadox, table}, {T::teDBase, table},   {T::teText, text},   {T::teHTML, sheet},
        {T::teXLS, sheet},     {T::teExcel, paged},   {T::teWord, paged},  {T::teSYLK, plain},
        {T::teDIF, plain},     {T::teWKS, sheet},     {T::teQuattro, sheet}, {T::teSQL, plain},
        {T::teXML, plain},     {T::teAccess, table},  {T::teClipboard, text}, {T::teRTF, sheet},
        {T::teSPSS, plain},    {T::tePDF, paged},     {T::teLDIF, plain},  {T::teADO, table},
    };
    ASSERT_EQ(cases.size(), 20u);
    for (const auto& [target, forward] : cases) {
        SCOPED_TRACE(TextOf(29 + int(target)));
        TfrmKVEWizard& w = Open(target);
        EXPECT_EQ(WalkNext(w), forward);
        // The pages are counted from 0 and the steps from 1, so step 9 is page 8.
        EXPECT_EQ(w.nbWizard->currentIndex(), 8);
        // The way back is the way forward reversed, without the last step and with step 1 added:
        // 2, 4, 5, 9 gives 5, 4, 2, 1.
        Steps back(forward.rbegin() + 1, forward.rend());
        back.push_back(1);
        EXPECT_EQ(WalkBack(w), back);
    }
}

TEST_F(ExportWizardSteps, AltNineWalksEveryExcelStepFiringStepChange)
{
    TfrmKVEWizard& w = Open(T::teExcel);
    Steps seen;
    // The handler runs before the move, so Step still holds the step being left. The permission
    // arrives as true, and a handler that does nothing lets the move go ahead.
    w.OnStepChange = [&](QObject& sender, bool& allow) {
        EXPECT_EQ(&sender, &w);
        EXPECT_TRUE(allow);
        seen.push_back(w.Step);
    };
    // The key events need a window that is on screen and active.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    // Alt with a digit goes to that step by repeating single moves, which is why the event fires
    // on the way. Excel has no step 3, so getting from 1 to 9 takes seven moves.
    QTest::keyClick(&w, Qt::Key_9, Qt::AltModifier);
    EXPECT_EQ(w.Step, 9);
    // Each move fires once, from the step it leaves.
    EXPECT_EQ(seen, (Steps{1, 2, 4, 5, 6, 7, 8}));
    QTest::keyClick(&w, Qt::Key_2, Qt::AltModifier);
    EXPECT_EQ(w.Step, 2);
    w.btnLast->click();
    EXPECT_EQ(w.Step, 9);
    w.btnFirst->click();
    EXPECT_EQ(w.Step, 1);
    w.hide();
}

TEST_F(ExportWizardSteps, AVetoedStepStaysAndStopsTheRepeat)
{
    TfrmKVEWizard& w = Open(T::teText);
    int calls = 0;
    // Allows the first two moves, 1 to 2 and 2 to 3, and refuses the third. The jump to the last
    // step must then stop at 3 and not ask again, so calls stays at 3.
    w.OnStepChange = [&](QObject&, bool& allow) { allow = ++calls < 3; };
    w.btnLastClick();
    EXPECT_EQ(w.Step, 3);
    EXPECT_EQ(calls, 3);
}

TEST_F(ExportWizardSteps, ReadOnlyDataFormatsSkipTheirStepForAccess)
{
    // Must be set before Open, which applies the user access to the new window.
    wizard_.UserAccess.DataFormats = TKVERestriction::erReadOnly;
    TfrmKVEWizard& w = Open(T::teAccess);
    EXPECT_FALSE(w.gbFormat->isEnabled());
    // Read-only disables the group but does not hide it. A page left without an enabled control is
    // then passed over in both directions: from 2 to 5 and from 5 back to 2.
    EXPECT_FALSE(w.gbFormat->isHidden());
    w.GoToStep(2);
    w.btnNextClick();
    EXPECT_EQ(w.Step, 5);
    w.btnPrevClick();
    EXPECT_EQ(w.Step, 2);
}

TEST_F(ExportWizardSteps, ControlsFollowTheTarget)
{
    struct Case {
        T target;
        // Some columns stand for several controls that follow one rule: titleColor also covers the
        // data font button, and styleShown covers the style box, its label and the radio button
        // for colours and fonts.
        bool addTitle, fieldMask, autofit, titleColor, alignment, reversed, styleShown, tableName, access;
    };
    const Case cases[] = {
        // target        title  mask   autofit colour align  revers style  table  access
        {T::teParadox,   false, true,  false,  false, false, true,  false, false, false},
        {T::teDBase,     false, true,  false,  false, false, true,  false, false, false},
        {T::teText,      true,  false, false,  false, true,  false, false, false, false},
        {T::teHTML,      true,  false, false,  true,  true,  false, true,  false, false},
        {T::teXLS,       true,  true,  false,  true,  true,  true,  true,  false, false},
        {T::teExcel,     true,  true,  true,   true,  true,  true,  true,  false, false},
        {T::teWord,      true,  false, true,   true,  true,  true,  true,  false, false},
        {T::teSYLK,      true,  true,  false,  false, false, true,  false, false, false},
        {T::teSQL,       true,  true,  false,  false, false, false, false, true,  false},
        {T::teAccess,    true,  true,  false,  false, false, true,  false, true,  true},
        {T::teClipboard, true,  false, false,  false, true,  false, false, false, false},
        {T::tePDF,       true,  false, false,  true,  true,  true,  true,  false, false},
        {T::teLDIF,      true,  true,  false,  true,  true,  true,  true,  false, false},
        {T::teADO,       true,  true,  false,  false, false, true,  false, true,  false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TextOf(29 + int(c.target)));
        // Included before the window is filled, so the colour and font controls depend on the
        // target alone.
        wizard_.Options.Include(TKVOption::soColorsFonts);
        TfrmKVEWizard& w = Open(c.target);
        EXPECT_EQ(w.cbAddTitle->isEnabled(), c.addTitle);
        EXPECT_EQ(w.cbWithoutFieldMask->isEnabled(), c.fieldMask);
        EXPECT_EQ(w.chkAutofit->isEnabled(), c.autofit);
        EXPECT_EQ(w.KVColorsCBTitle->isEnabled(), c.titleColor);
        EXPECT_EQ(w.btnDataFont->isEnabled(), c.titleColor);
        EXPECT_EQ(w.cbTitleAlignment->isEnabled(), c.alignment);
        // Button 1 is the reversed layout.
        EXPECT_EQ(w.rgLayout->Button(1)->isEnabled(), c.reversed);
        EXPECT_EQ(!w.cbColorStyle->isHidden(), c.styleShown);
        EXPECT_EQ(!w.lblStyle->isHidden(), c.styleShown);
        EXPECT_EQ(!w.rbColorsFonts->isHidden(), c.styleShown);
        EXPECT_EQ(!w.cbTableNames->isHidden(), c.tableName);
        EXPECT_EQ(!w.lblTableName->isHidden(), c.tableName);
        EXPECT_EQ(!w.cbAccessVersion->isHidden(), c.access);
        // The sheet name box stays hidden while the user access forbids it.
        EXPECT_TRUE(w.edKeyGenerator->isHidden());
        const bool textLike = c.target == T::teText || c.target == T::teClipboard;
        EXPECT_EQ(w.rbText1->isEnabled(), textLike);
        EXPECT_EQ(w.rbText2->isEnabled(), textLike);
        // The width box is hidden for the separated text targets and for SQL. Text gets it back
        // when fixed width is chosen, which another test covers.
        EXPECT_EQ(!w.edWidth->isHidden(), !textLike && c.target != T::teSQL);
    }
}

TEST_F(ExportWizardSteps, TheSheetNameBoxShowsForItsTargetsWhenAllowed)
{
    // The default user access hides the sheet name box for every target, so it has to be opened up
    // first for the target rule to show.
    wizard_.UserAccess.KeyGenerator = TKVERestriction::erReadWrite;
    for (T target : {T::teExcel, T::teSYLK, T::teDIF, T::tePDF, T::teXLS, T::teText}) {
        SCOPED_TRACE(int(target));
        TfrmKVEWizard& w = Open(target);
        const bool shown = target != T::teXLS && target != T::teText;
        EXPECT_EQ(!w.edKeyGenerator->isHidden(), shown);
        EXPECT_EQ(!w.lblKeyGenerator->isHidden(), shown);
    }
}

TEST_F(ExportWizardSteps, FixedWidthShowsTheWidthBoxForText)
{
    TfrmKVEWizard& w = Open(T::teText);
    w.GoToStep(3);
    w.rbText2->click();
    // Choosing fixed width moves the separator group to entry 4. Going back to separated text
    // hides the width box again.
    EXPECT_EQ(w.rgSeparator->ItemIndex(), 4);
    EXPECT_FALSE(w.edWidth->isHidden());
    w.rbText1->click();
    EXPECT_TRUE(w.edWidth->isHidden());
    EXPECT_FALSE(w.edSymbol->isEnabled());
    // In this window entry 5 enables the symbol box, while in the monitor's setup window it is
    // entry 4.
    w.rgSeparator->Button(5)->click();
    EXPECT_TRUE(w.edSymbol->isEnabled());
}

TEST_F(ExportWizardSteps, SwitchingFromAdoToExcelKeepsTheDataSource)
{
    TfrmKVEWizard& w = Open(T::teADO);
    w.edFileName->setText("Provider=X;Data Source=/d/a.mdb;Mode=1");
    // The button is disabled where Excel is not available, and click() does nothing on a disabled
    // button. Enabling it by hand lets the test reach the name rule.
    w.rgTableType->Button(int(T::teExcel))->setEnabled(true);
    w.rgTableType->Button(int(T::teExcel))->click();
    // Of the connection string just the Data Source value is kept, and its extension is replaced:
    // /d/a.mdb becomes /d/a.XLS.
    EXPECT_EQ(w.edFileName->text().toStdString(), "/d/a.XLS");
    EXPECT_EQ(w.FileFilter, "Excel file (*.xls)|*.XLS|All files (*.*)|*.*");

    // Back to ADO, a plain name becomes a data source.
    w.rgTableType->Button(int(T::teADO))->setEnabled(true);
    w.rgTableType->Button(int(T::teADO))->click();
    EXPECT_EQ(w.edFileName->text().toStdString(), "Data Source=\"/d/a.XLS\"");
}

TEST_F(ExportWizardSteps, AnInvalidFileNameIsReportedAndKept)
{
    TfrmKVEWizard& w = Open(T::teText);
    tavix::ui::DialogScript dialogs;
    // The name is checked as soon as the text changes, so the expected message has to be
    // registered before setText. The refused text stays in the box for the user to correct.
    dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtError, "File name a?b is not valid.", tavix::ui::TModalResult::mrOk);
    w.edFileName->setText("a?b");
    EXPECT_EQ(w.edFileName->text(), "a?b");
    for (const char* bad : {"x\"y", "x*y", "x;y", "x<y", "x|y", "x\ty"}) {
        // One expectation per name: each of these characters has to raise its own message.
        dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtError, "is not valid.", tavix::ui::TModalResult::mrOk);
        w.edFileName->setText(bad);
    }
    w.edFileName->setText(Path("good name.txt"));  // no message
}

TEST_F(ExportWizardSteps, TheClipboardsLastStepHasNoFile)
{
    TfrmKVEWizard& w = Open(T::teClipboard);
    w.GoToStep(9);
    ASSERT_EQ(w.Step, 9);
    EXPECT_FALSE(w.edFileName->isEnabled());
    EXPECT_FALSE(w.btnFileName->isEnabled());
    EXPECT_TRUE(w.cbRowsPerFile->isHidden());
    EXPECT_TRUE(w.edRowsPerFile->isHidden());
    // Merging does not need a file here, unlike the file targets in the next test.
    EXPECT_TRUE(w.cbMerged->isEnabled());
    // On the last step the button that otherwise cancels becomes Execute and the default button,
    // and Next has nowhere to go.
    EXPECT_EQ(w.btnCancel->text().toStdString(), "&Execute");
    EXPECT_FALSE(w.btnNext->isEnabled());
    EXPECT_TRUE(w.btnCancel->isDefault());
}

TEST_F(ExportWizardSteps, MergeNeedsAnExistingFileForFileTargets)
{
    TfrmKVEWizard& w = Open(T::teText);
    // The box checks the disk whenever the name changes: merging is offered just when the named
    // file is there. The second name is set after the file has been created, since creating it
    // alone would not trigger the check.
    w.edFileName->setText(Path("absent.txt"));
    EXPECT_FALSE(w.cbMerged->isEnabled());
    QFile file(Path("present.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    w.edFileName->setText(Path("present.txt"));
    EXPECT_TRUE(w.cbMerged->isEnabled());
}

TEST_F(ExportWizardSteps, AColourOffTheListShowsEntryZero)
{
    // A colour that is not in the list cannot be selected, so the box falls back to entry 0 and
    // reads as black.
    wizard_.Columns.Add().Title.Color = 0x123456;
    wizard_.Columns[0].FieldName = "ID";
    wizard_.Columns[0].Color = tavix::ui::clBtnFace;
    TfrmKVEWizard& w = Open(T::teHTML);
    EXPECT_EQ(w.KVColorsCBTitle->count(), 44);
    EXPECT_EQ(w.KVColorsCBTitle->currentIndex(), 0);
    EXPECT_EQ(w.KVColorsCBTitle->Color(), tavix::ui::clBlack);
    EXPECT_EQ(w.KVColorsCBData->currentIndex(), 16 + 15);
    // The box draws swatches: the chosen entry's colour fills its middle.
    w.KVColorsCBData->setCurrentIndex(9);  // red
    // Paints one entry through the box's own delegate into an image, which needs no window on
    // screen. The option carries the box's palette because the swatch's frame is drawn in its text
    // colour.
    QImage image(60, 16, QImage::Format_RGB32);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.palette = w.KVColorsCBData->palette();
    w.KVColorsCBData->itemDelegate()->paint(&painter, option, w.KVColorsCBData->model()->index(9, 0));
    // The painter has to finish before the pixels are read. In the 60 by 16 image, (30, 8) is the
    // middle of the swatch and (2, 8) lies on its frame.
    painter.end();
    EXPECT_EQ(QColor(image.pixel(30, 8)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(2, 8)), w.KVColorsCBData->palette().color(QPalette::WindowText));
}

TEST_F(ExportWizardSteps, TheColumnEditorStoresAndInsertsColumns)
{
    for (const char* name : {"ID", "Customer", "Qty"}) {
        TKVEColumn& column = wizard_.Columns.Add();
        column.FieldName = column.Title.Caption = name;
    }
    TfrmKVEWizard& w = Open(T::teHTML);
    ASSERT_EQ(w.ColumnCount(), 3);
    // Selecting a column loads it into the edit controls; what is typed there reaches the column
    // through StoreColumn.
    w.SelectColumn(1);
    EXPECT_EQ(w.edTitleCaption->text().toStdString(), "Customer");
    w.edTitleCaption->setText("Buyer");
    w.edWidth->setText("x");
    w.StoreColumn();
    EXPECT_EQ(w.ColumnAt(1).Title.Caption, "Buyer");
    // A width that is not a number is stored as 0 and raises no error.
    EXPECT_EQ(w.ColumnAt(1).Width, 0);
    // The list entry shows the field name and the title, so storing a column has to refresh its
    // entry too.
    EXPECT_EQ(w.clbFields->item(1)->text().toStdString(), "Customer  :  Buyer");

    // Mode 1 clears the ticks, and mode 2 on the cleared list leaves the columns ticked.
    w.SetAllTicks(1);
    EXPECT_FALSE(w.ColumnTicked(0));
    w.SetAllTicks(2);
    EXPECT_TRUE(w.ColumnTicked(2));

    // Column 1 is the selected one, and the row number column is inserted at that index. It comes
    // in ticked and becomes the current row, ready for editing.
    w.InsertSystemVariable(0);
    ASSERT_EQ(w.ColumnCount(), 4);
    const TKVEColumn& rowNo = w.ColumnAt(1);
    EXPECT_EQ(rowNo.FieldName, "ROWNO");
    EXPECT_EQ(rowNo.ColumnKind, TKVEColumnKind::ckSysVar);
    EXPECT_EQ(rowNo.Title.Caption, "row number");
    EXPECT_EQ(rowNo.Title.Alignment, TAlignment::taRightJustify);
    EXPECT_EQ(rowNo.DataType, TCellType::ctInteger);
    EXPECT_EQ(rowNo.Width, 10);
    EXPECT_TRUE(w.ColumnTicked(1));
    EXPECT_EQ(w.clbFields->currentRow(), 1);
}

TEST_F(ExportWizardSteps, TargetsWithoutTheirServerAreDisabledInTheList)
{
    TfrmKVEWizard& w = Open(T::teText);
    ASSERT_EQ(w.rgTableType->Count(), 20);
    EXPECT_EQ(w.rgTableType->Columns(), 2);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(w.rgTableType->Button(i)->isEnabled(), ExportWriterAvailable(T(i))) << i;

    // The second Open destroys the first window, so from here on just the new reference is used.
    wizard_.Formats = TExportFormatTypes{T::teXLS, T::teHTML};
    TfrmKVEWizard& two = Open(T::teXLS);
    ASSERT_EQ(two.rgTableType->Count(), 2);
    EXPECT_EQ(two.rgTableType->Columns(), 1);
    EXPECT_EQ(two.rgTableType->Button(0)->text().toStdString(), "HTML file (*.htm)");
    // The entries follow the target order, not the order in which the formats were listed: HTML
    // comes first, so XLS is at index 1. Two entries fit in one column, while the full list uses
    // two.
    EXPECT_EQ(two.rgTableType->ItemIndex(), 1);
}

} // namespace

} // namespace tavix::exporter::test

namespace tavix::exporter::test {

namespace {

TEST_F(ExportWizardSteps, ThePreviewAndTheOrientationPicturesAreDrawn)
{
    // The options, the style and the columns must be set before Open, because the preview is drawn
    // from what the window was filled with.
    wizard_.Options.Include(TKVOption::soColorsFonts);
    wizard_.ExportStyle.SetStyle(TKVEStyle::esBrick);
    for (const char* name : {"ID", "Customer", "Qty"}) {
        TKVEColumn& column = wizard_.Columns.Add();
        column.FieldName = column.Title.Caption = name;
        column.Title.Color = tavix::ui::clSilver;
    }
    TfrmKVEWizard& w = Open(T::teExcel);
    w.GoToStep(8);
    ASSERT_EQ(w.Step, 8);
    // Takes a new picture on each call, so it shows the state after the latest click. grab()
    // renders the control even though the window is not shown.
    const auto pixel = [&](int x, int y) { return QColor(w.pbLayout->grab().toImage().pixel(x, y)); };
    // Columnar: the caption bars, the grid lines and the style's row colours.
    EXPECT_EQ(pixel(12, 7), QColor(Qt::black));
    EXPECT_EQ(pixel(8, 60), QColor(Qt::black));
    // The offsets are the grid's origin at (8, 18), columns 20 wide and rows 6 high. Point (30,
    // 26) is therefore in the second column and second row, which has the odd colour; (30, 20) is
    // in the first row, which has the even one.
    EXPECT_EQ(pixel(8 + 20 + 2, 18 + 6 + 2), tavix::ui::ToQColor(w.pbLayout->OddColor));
    EXPECT_EQ(pixel(8 + 20 + 2, 18 + 2), tavix::ui::ToQColor(w.pbLayout->EvenColor));
    EXPECT_EQ(w.pbLayout->OddColor, TColor(0x00CFDFDF));
    EXPECT_EQ(pixel(8 + 20 + 6, 18 + 3), QColor(Qt::black));  // caption bar in the first row
    EXPECT_EQ(pixel(8 + 6, 18 + 6 + 3), QColor(Qt::gray));    // data bar below it

    w.rgLayout->Button(1)->click();  // reversed: captions down the first column
    // The same point was a grey data bar before the click. In the reversed layout the captions run
    // down the first column, so it is now black.
    EXPECT_EQ(pixel(8 + 6, 18 + 6 + 3), QColor(Qt::black));
    // Exporting data only makes styles meaningless: the style box is disabled and the preview
    // returns to the plain window colour.
    w.rbDataOnly->click();
    EXPECT_FALSE(w.cbColorStyle->isEnabled());
    EXPECT_EQ(w.pbLayout->OddColor, tavix::ui::clWindow);

    for (int orientation = 0; orientation < 3; ++orientation) {
        w.gbOrientation->Button(orientation)->click();
        ASSERT_FALSE(w.imgOrientation->pixmap().isNull());
        EXPECT_EQ(w.imgOrientation->pixmap().size(), QSize(48, 48));
    }
    // Reviewers may ask for pictures of the pages.
    if (const QByteArray folder = qgetenv("TAVIX_WIZARD_SCREENSHOTS"); !folder.isEmpty()) {
        // Runs just when the environment variable names a folder, so a normal test run opens no
        // window here and writes no pictures.
        w.show();
        for (int step : {5, 8}) {
            w.GoToStep(step);
            // Lets the new page be laid out and painted before its picture is taken.
            QApplication::processEvents();
            w.grab().save(QString("%1/wizard-step%2.png").arg(QString::fromLocal8Bit(folder)).arg(step));
        }
        w.hide();
    }
}

} // namespace

} // namespace tavix::exporter::test

namespace tavix::exporter::test {

namespace {

// Uses a real SQLite database through its ODBC driver, so the machine needs the sqlite3 program
// and that driver.
TEST_F(ExportWizardSteps, TheTableListDropsDownWithTheConnectionsTables)
{
    const QString file = Path("shop.sqlite");
    QProcess sqlite;
    sqlite.start("sqlite3", {file, "CREATE TABLE goods (id INTEGER); CREATE TABLE orders (id INTEGER);"});
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    ASSERT_EQ(sqlite.exitCode(), 0);

    TfrmKVEWizard& w = Open(T::teADO);
    w.edFileName->setText("Provider=MSDASQL;Extended Properties=\"DRIVER={SQLite3};Database=" + file + "\"");
    // Typed before the list is loaded, to check that filling the box does not overwrite the user's
    // table name.
    w.cbTableNames->setEditText("orders");
    // The table names are fetched when the list drops down, so the popup must open once before the
    // entries can be read.
    w.cbTableNames->showPopup();
    w.cbTableNames->hidePopup();
    QStringList names;
    for (int i = 0; i < w.cbTableNames->count(); ++i)
        names << w.cbTableNames->itemText(i);
    // Sorted because the test does not depend on the order in which the connection reports its
    // tables.
    names.sort();
    EXPECT_EQ(names.join(",").toStdString(), "goods,orders");
    EXPECT_EQ(w.cbTableNames->currentText().toStdString(), "orders");

    // A new connection empties the list for the next drop-down.
    w.edFileName->setText("Provider=MSDASQL;DSN=other");
    EXPECT_EQ(w.cbTableNames->count(), 0);
}

} // namespace

} // namespace tavix::exporter::test
