// The preferences dialog and the BDE information page.
#include "MainWindowFixture.h"

#include "app/settings/OptionsDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>

namespace tavix::app::testing {

TEST_F(MainWindowTest, PreferencesOkStoresEveryValue)
{
    TfrmMain& main = CreateMain();
    main.TavixOptions().Header = "%L old";
    // The script is registered before miOptionsClick(), which runs the dialog. By the time the
    // click returns, the handler has edited the fields and pressed OK.
    Dialogs.ExpectWindow("frmOptions", [](QDialog& dialog) {
        auto& options = static_cast<TfrmOptions&>(dialog);
        EXPECT_EQ(options.windowTitle(), "Preferences");
        EXPECT_FALSE(options.cbSQLThread->isEnabled());
        EXPECT_TRUE(options.rgRecNoItems[0]->isChecked());
        EXPECT_TRUE(options.cbWordWrap->isChecked());
        EXPECT_EQ(options.edHeader->text(), "%L old");
        options.cbAutoFit->setChecked(true);
        options.cbWordWrapHeader->setChecked(false);
        options.cbWordWrap->setChecked(false);
        options.cbBlankIfZero->setChecked(false);
        options.cbLiveQuery->setChecked(false);
        // The position of the checked radio button is what gets stored: index 2 becomes PrintRecNo
        // 2.
        options.rgRecNoItems[2]->setChecked(true);
        options.edHeader->setText("%C Report");
        options.edFooter->setText("%R %PN");
        options.btnOK->click();
    });
    main.miOptionsClick();
    const TTavixOptions& after = main.TavixOptions();
    EXPECT_TRUE(after.AutoFit);
    EXPECT_FALSE(after.WordWrapHeader);
    EXPECT_FALSE(after.WordWrap);
    EXPECT_FALSE(after.BlankIfZero);
    EXPECT_FALSE(after.LiveQuery);
    EXPECT_EQ(after.PrintRecNo, 2);
    EXPECT_EQ(after.Header, "%C Report");
    EXPECT_EQ(after.Footer, "%R %PN");
}

TEST_F(MainWindowTest, PreferencesCancelLeavesEverythingUnchanged)
{
    TfrmMain& main = CreateMain();
    // A copy, not a reference; a reference would follow later changes and the comparisons at the
    // end could never fail.
    const TTavixOptions before = main.TavixOptions();
    QFont chosen("Courier New");
    chosen.setPointSize(14);
    Dialogs.ExpectWindow("frmOptions", [](QDialog& dialog) {
        auto& options = static_cast<TfrmOptions&>(dialog);
        // Opens the font dialog from inside the preferences; its answer is the ExpectFont below,
        // already registered when the handler runs.
        options.btnFontClick();
        // The new font is held by the dialog itself until OK, which is why Cancel can still drop
        // it.
        EXPECT_EQ(options.WorkingFont(0).Name, "Courier New");
        options.cbAutoFit->setChecked(true);
        options.edFooter->setText("changed");
        options.btnCancel->click();
    });
    Dialogs.ExpectFont(chosen);
    main.miOptionsClick();
    const TTavixOptions& after = main.TavixOptions();
    EXPECT_EQ(after.SQLEditorFont, before.SQLEditorFont);
    EXPECT_EQ(after.AutoFit, before.AutoFit);
    EXPECT_EQ(after.Footer, before.Footer);
}

TEST_F(MainWindowTest, PreferencesFontGoesToTheChosenKind)
{
    TfrmMain& main = CreateMain();
    // Set beforehand because the dialog's thread switch is disabled: if OK wrote the switch back
    // blindly, true would be lost.
    main.TavixOptions().ThreadQuery = true;
    QFont chosen("Courier New");
    chosen.setPointSize(14);
    chosen.setItalic(true);
    Dialogs.ExpectWindow("frmOptions", [](QDialog& dialog) {
        auto& options = static_cast<TfrmOptions&>(dialog);
        // Selects which font the next font dialog changes. Index 2 ends up in GridTitleFont, while
        // SQLEditorFont must keep its default value.
        options.rgFont[2]->click();
        options.btnFontClick();
        options.rgRecNoItems[1]->setChecked(true);
        options.btnOK->click();
    });
    Dialogs.ExpectFont(chosen);
    main.miOptionsClick();
    const TTavixOptions& after = main.TavixOptions();
    EXPECT_EQ(after.GridTitleFont.Name, "Courier New");
    EXPECT_EQ(after.GridTitleFont.Size, 14);
    EXPECT_EQ(after.GridTitleFont.Style, fsItalic);
    EXPECT_EQ(after.GridTitleFont.CharSet, 1);
    EXPECT_EQ(after.SQLEditorFont, TFontSpec{});
    EXPECT_EQ(after.PrintRecNo, 1);
    EXPECT_TRUE(after.ThreadQuery) << "the disabled switch keeps its stored value";
}

// Needs no main window: BDEInformationRows turns a filled structure into pairs of label and text.
TEST(AppMainBDEInformation, RowsShowTheEngineFigures)
{
    TBDEInformation info;
    // Two paths joined by a semicolon; the first row must show only the part before it.
    info.ConfigFile = "C:\\BDE\\IDAPI.CFG;D:\\other.cfg";
    // Versions are held in hundredths: 500 is shown as "5.00" and 401 as "4.01".
    info.EngineVersion = 500;
    info.InterfaceLevel = 401;
    info.Year = 2001;
    info.Month = 3;
    info.Day = 5;
    info.Hour = 14;
    info.Minute = 7;
    info.LocalShare = true;
    info.Drivers = 3;
    const auto rows = BDEInformationRows(info);
    // Stops here if the count is off, because the checks below index rows up to 15.
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[0], std::make_pair(QString("CFG File Path"), QString("C:\\BDE\\IDAPI.CFG")));
    EXPECT_EQ(rows[1].second, "5.00");
    EXPECT_EQ(rows[2].second, "4.01");
    // The weekday is not among the fields set above, so it has to be worked out from the date.
    // Day, hour and minute are padded to two digits: 5 becomes "05" and 7 becomes "07".
    EXPECT_EQ(rows[3].second, "Monday, March 05, 2001 14:07");
    EXPECT_EQ(rows[4].second, "ON");
    EXPECT_EQ(rows[6].second, "OFF");
    EXPECT_EQ(rows[9], std::make_pair(QString("Active Drivers"), QString("3")));
    EXPECT_EQ(rows[15].first, "Heap Size");
    // Without a semicolon the whole path is kept, and an empty path gives an empty cell instead of
    // an error.
    info.ConfigFile = "C:\\BDE\\IDAPI.CFG";
    EXPECT_EQ(BDEInformationRows(info)[0].second, "C:\\BDE\\IDAPI.CFG");
    info.ConfigFile.clear();
    EXPECT_EQ(BDEInformationRows(info)[0].second, "");
}

TEST_F(MainWindowTest, BDEInitializationFailureShowsItsCode)
{
    TfrmMain& main = CreateMain();
    // Registered before the click because the message appears during it. The number in brackets is
    // the code of the failed initialization.
    Dialogs.ExpectMessage(ui::TMsgDlgType::mtError, "Error of BDE initialization (1).", ui::TModalResult::mrOk);
    main.miBDEConfigClick();
}

} // namespace tavix::app::testing
