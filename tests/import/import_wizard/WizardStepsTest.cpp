// The wizard window's step machine: the paths of each group of source kinds
// both ways, the validation messages, Alt+digit, the two closing questions,
// user access and the steps it empties, the import modes, the table-type
// group's columns and the description band.
#include "import/KVIRadioGroup.h"
#include "import/import_wizard/WizardTestSupport.h"
#include "platform/access/ado/ConnectionString.h"
#include "platform/ui/StringGrid.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <gmock/gmock.h>

namespace tavix::importer::test {
namespace {

using Steps = std::vector<int>;

// Drives the wizard window by script and checks which step it stands on, what its controls show
// and how it closes. A test first sets properties on the fixture's Wizard, then calls Run, whose
// script clicks buttons on the open window and closes it at its end. An expected message is
// registered with Dialogs before the click that raises it, because the message comes up while that
// click is being handled. GoogleTest builds a new fixture for each test, but inside one test the
// Wizard settings carry over from one Run to the next.
class ImportWizardSteps : public WizardTest {};

// The walks stop when a press leaves the step unchanged, so each expected list holds the starting
// step, the steps entered and nothing after the end of the path. The groups differ in steps 3 to
// 5: fixed-width text visits all three, delimited text and the clipboard drop 5, spreadsheets,
// HTML and Word keep only 4, and database sources go from 2 straight to 6.
TEST_F(ImportWizardSteps, EachGroupOfSourcesWalksItsOwnPath)
{
    struct Case {
        TTableTypeImport type;
        // Makes a difference for text: with true the path gains step 5.
        bool fixed;
        Steps forward;
        // The same steps as forward, reversed and written out, so a step skipped in one direction
        // only would show up.
        Steps back;
    };
    const Case cases[] = {
        {TTableTypeImport::teText, false, {1, 2, 3, 4, 6, 7, 8, 9}, {9, 8, 7, 6, 4, 3, 2, 1}},
        {TTableTypeImport::teText, true, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {TTableTypeImport::teClipboard, false, {1, 2, 3, 4, 6, 7, 8, 9}, {9, 8, 7, 6, 4, 3, 2, 1}},
        {TTableTypeImport::teXLS, false, {1, 2, 4, 6, 7, 8, 9}, {9, 8, 7, 6, 4, 2, 1}},
        {TTableTypeImport::teHTML, false, {1, 2, 4, 6, 7, 8, 9}, {9, 8, 7, 6, 4, 2, 1}},
        {TTableTypeImport::teWord, false, {1, 2, 4, 6, 7, 8, 9}, {9, 8, 7, 6, 4, 2, 1}},
        {TTableTypeImport::teAccess, false, {1, 2, 6, 7, 8, 9}, {9, 8, 7, 6, 2, 1}},
        {TTableTypeImport::teADO, false, {1, 2, 6, 7, 8, 9}, {9, 8, 7, 6, 2, 1}},
        {TTableTypeImport::teDBase, false, {1, 2, 6, 7, 8, 9}, {9, 8, 7, 6, 2, 1}},
        {TTableTypeImport::teTarn, false, {1, 2, 6, 7, 8, 9}, {9, 8, 7, 6, 2, 1}},
        {TTableTypeImport::teClarion, false, {1, 2, 6, 7, 8, 9}, {9, 8, 7, 6, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        Wizard.TableType = c.type;
        Wizard.Fixed = c.fixed;
        // Step 2 has to accept the source or the walk would end there. ADO is given a connection
        // string in place of a path; the other kinds get a file that really exists.
        Wizard.SourceFileName =
            c.type == TTableTypeImport::teADO ? "Provider=MSDASQL;Data Source=x" : TouchFile("source.dat");
        Wizard.TableName = "T";
        // One mapped field is enough to let Next leave step 7; with none the walk would stop there
        // with a message.
        Wizard.SetMappings({"A=Field1"});
        Wizard.ConfirmCancelExit = false;
        Run([&](TfrmKVIWizard& form) {
            EXPECT_EQ(form.SelectedTableType(), c.type);
            EXPECT_EQ(WalkForward(form), c.forward);
            // The Cancel button doubles as the button that starts the import on step 9. The
            // caption is Execute here because SetupSpecificationOnly is not set; with it the
            // caption is &OK.
            EXPECT_EQ(form.btnCancel->text(), "Execute");
            EXPECT_FALSE(form.btnNext->isEnabled());
            EXPECT_EQ(WalkBack(form), c.back);
            EXPECT_FALSE(form.btnPrev->isEnabled());
            form.btnCancel->click();
        });
    }
}

TEST_F(ImportWizardSteps, OnlyTheCurrentPanelIsShownWithItsTexts)
{
    Wizard.SourceFileName = TouchFile("a.csv");
    Wizard.SetMappings({"A=Field1"});
    Wizard.ConfirmCancelExit = false;
    Run([](TfrmKVIWizard& form) {
        EXPECT_EQ(form.lblStep->text(), "Step 1 of 9  ");
        EXPECT_THAT(form.lblStepInfo->text().toStdString(), ::testing::StartsWith("This wizard allows you"));
        form.btnNext->click();
        // Panels counts from zero while steps count from one, so step 2 is index 1. Panels that
        // are not current must be disabled as well as hidden.
        for (std::size_t i = 0; i < form.Panels.size(); ++i) {
            EXPECT_EQ(form.Panels[i]->isVisibleTo(&form), i == 1) << i;
            EXPECT_EQ(form.Panels[i]->isEnabled(), i == 1) << i;
        }
        EXPECT_EQ(form.Panels[1]->objectName(), "pnlStep2");
        EXPECT_EQ(form.lblStepInfo->text(), "Select the file that contains the data you would like to import.");
        // The ampersand marks the keyboard mnemonic in Qt and is part of the text being compared.
        EXPECT_EQ(form.btnCancel->text(), "&Cancel");
        // The jump to step 9 works because the file exists and a mapping was set above.
        form.btnLast->click();
        EXPECT_EQ(form.CurrentStep(), 9);
        EXPECT_EQ(form.lblCaption->text(), "Summary");
        form.btnFirst->click();
        EXPECT_EQ(form.CurrentStep(), 1);
        form.btnCancel->click();
    });
}

// Step 2 needs the name of an existing file and step 7 needs at least one usable mapping. A
// refused press shows the message and leaves CurrentStep as it was.
TEST_F(ImportWizardSteps, ValidationMessagesKeepTheUserOnTheStep)
{
    Wizard.ConfirmCancelExit = false;
    Run([this](TfrmKVIWizard& form) {
        form.btnNext->click();
        ASSERT_EQ(form.CurrentStep(), 2);
        form.edFileName->setText("");
        Dialogs.ExpectMessage(TMsgDlgType::mtError, "Property File Name wasn't specified.", TModalResult::mrOk);
        form.btnNext->click();
        EXPECT_EQ(form.CurrentStep(), 2);
        // File only builds the path and creates nothing, so this name is filled in but leads
        // nowhere. It gets the same message as an empty name.
        form.edFileName->setText(QString::fromStdString(File("missing.csv")));
        Dialogs.ExpectMessage(TMsgDlgType::mtError, "Property File Name wasn't specified.", TModalResult::mrOk);
        form.btnNext->click();
        EXPECT_EQ(form.CurrentStep(), 2);
        // TouchFile writes the file first, and now the same press goes through.
        form.edFileName->setText(QString::fromStdString(TouchFile("here.csv")));
        form.btnNext->click();
        EXPECT_EQ(form.CurrentStep(), 3);
        // No mapping yet: step 8 is refused.
        AltDigit(form, 7);
        // Getting as far as step 7 takes no mapping; the check comes on leaving it.
        ASSERT_EQ(form.CurrentStep(), 7);
        Dialogs.ExpectMessage(TMsgDlgType::mtError, "You did not map any fields.", TModalResult::mrOk);
        form.btnNext->click();
        EXPECT_EQ(form.CurrentStep(), 7);
        // An entry whose field name is only blanks counts as no mapping, although the list itself
        // is not empty.
        form.MappingList = {"A=  "};
        Dialogs.ExpectMessage(TMsgDlgType::mtError, "You did not map any fields.", TModalResult::mrOk);
        form.btnNext->click();
        form.MappingList = {"A=Field1"};
        form.btnNext->click();
        EXPECT_EQ(form.CurrentStep(), 8);
        form.btnCancel->click();
    });
}

// The clipboard accepts a name that matches no file but still refuses an empty one. Access needs a
// table name in addition to its file.
TEST_F(ImportWizardSteps, ClipboardAndAccessCheckTheirOwnFields)
{
    Wizard.ConfirmCancelExit = false;
    Wizard.TableType = TTableTypeImport::teClipboard;
    Wizard.SourceFileName = "no such file";
    Run([this](TfrmKVIWizard& form) {
        form.btnNext->click();
        // The user cannot type here for the clipboard, yet the script can still change the text,
        // since setText works on a disabled edit. That is how the empty case below is reached.
        EXPECT_FALSE(form.edFileName->isEnabled());
        form.btnNext->click();
        EXPECT_EQ(form.CurrentStep(), 3);
        form.btnPrev->click();
        form.edFileName->setText("");
        Dialogs.ExpectMessage(TMsgDlgType::mtError, "Property File Name wasn't specified.", TModalResult::mrOk);
        form.btnNext->click();
        EXPECT_EQ(form.CurrentStep(), 2);
        form.btnCancel->click();
    });
    Wizard.TableType = TTableTypeImport::teAccess;
    Wizard.SourceFileName = TouchFile("orders.mdb");
    Wizard.TableName = "";
    // The file exists this time, so the missing table name is the only thing that can hold step 2.
    Run([this](TfrmKVIWizard& form) {
        form.btnNext->click();
        EXPECT_TRUE(form.cbTableNames->isEnabled());
        Dialogs.ExpectMessage(TMsgDlgType::mtError, "Property Table Name wasn't specified.", TModalResult::mrOk);
        form.btnNext->click();
        EXPECT_EQ(form.CurrentStep(), 2);
        form.cbTableNames->setEditText("ORDERS");
        form.btnNext->click();
        // Access skips the text and sheet steps, so the step after 2 is 6.
        EXPECT_EQ(form.CurrentStep(), 6);
        form.btnCancel->click();
    });
}

// Alt+digit travels over the source's own path and applies its checks on the way. A digit that
// names a skipped step ends on the next step beyond it.
TEST_F(ImportWizardSteps, AltDigitMovesTowardsTheStepAndStopsWhereItCannotGo)
{
    Wizard.SourceFileName = TouchFile("a.csv");
    Wizard.ConfirmCancelExit = false;
    Run([this](TfrmKVIWizard& form) {
        AltDigit(form, 4);
        EXPECT_EQ(form.CurrentStep(), 4);
        // Delimited text has no step 5: the way there ends on 6.
        AltDigit(form, 5);
        EXPECT_EQ(form.CurrentStep(), 6);
        // The target lies behind the current step, so the same key now walks backwards, from 6 to
        // 2.
        AltDigit(form, 2);
        EXPECT_EQ(form.CurrentStep(), 2);
        // Without a mapping the way to 9 stops at 7.
        Dialogs.ExpectMessage(TMsgDlgType::mtError, "You did not map any fields.", TModalResult::mrOk);
        AltDigit(form, 9);
        EXPECT_EQ(form.CurrentStep(), 7);
        form.btnCancel->click();
    });
}

// Which question appears depends on whether the execute button was pressed on the last step, and
// not on how the window is closed. No keeps the window open; Yes ends Run with mrOk after the
// start question and with mrCancel after the unfinished one.
TEST_F(ImportWizardSteps, ClosingAsksTheUnfinishedOrTheStartQuestion)
{
    const QString unfinished = "The Import Wizard has not completed.";
    const QString start = "Do you want to start the import process?";
    // Gives the button on the last step the caption &OK, checked below.
    Wizard.SetupSpecificationOnly = true;
    Wizard.ConfirmExecuteStart = true;
    Wizard.SetMappings({"A=Field1"});
    Wizard.SourceFileName = TouchFile("a.csv");
    EXPECT_EQ(Run([&](TfrmKVIWizard& form) {
                  Dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, unfinished, TModalResult::mrNo);
                  form.btnCancel->click();
                  EXPECT_TRUE(form.isVisible());
                  // The title bar's close asks the same.
                  Dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, unfinished, TModalResult::mrNo);
                  form.close();
                  EXPECT_TRUE(form.isVisible());
                  form.btnLast->click();
                  ASSERT_EQ(form.CurrentStep(), 9);
                  EXPECT_EQ(form.btnCancel->text(), "&OK");
                  Dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, start, TModalResult::mrNo);
                  form.btnCancel->click();
                  EXPECT_TRUE(form.isVisible());
                  // After a press on the last step the title bar asks the start question.
                  Dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, start, TModalResult::mrYes);
                  form.close();
              }),
              TModalResult::mrOk);
    // A new run begins with the unfinished question again; the press made in the previous window
    // has no effect on it.
    EXPECT_EQ(Run([&](TfrmKVIWizard& form) {
                  Dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, unfinished, TModalResult::mrYes);
                  form.btnCancel->click();
              }),
              TModalResult::mrCancel);
    // Without the confirmations nothing is asked.
    Wizard.ConfirmCancelExit = false;
    Wizard.ConfirmExecuteStart = false;
    EXPECT_EQ(Run([](TfrmKVIWizard& form) { form.btnCancel->click(); }), TModalResult::mrCancel);
    // The result still tells the two exits apart when nothing is asked: the same button gives
    // mrCancel on step 1 and mrOk on step 9.
    EXPECT_EQ(Run([](TfrmKVIWizard& form) {
                  form.btnLast->click();
                  form.btnCancel->click();
              }),
              TModalResult::mrOk);
}

// irReadOnly leaves a control visible but disabled, while irDisabled hides it. A step left with
// nothing to change drops out of the forward path.
TEST_F(ImportWizardSteps, UserAccessHidesOrDisablesControlsAndEmptiedStepsAreSkipped)
{
    Wizard.SourceFileName = TouchFile("a.csv");
    Wizard.SetMappings({"A=Field1"});
    Wizard.ConfirmCancelExit = false;
    // A reference, so the assignments below, and the reset before the second run, act on the
    // settings the wizard reads.
    TKVIUserAccess& access = Wizard.UserAccess();
    access.TableType = TKVIRestriction::irReadOnly;
    access.TextType = TKVIRestriction::irDisabled;
    access.FieldDelimiter = TKVIRestriction::irDisabled;
    access.TextQualifier = TKVIRestriction::irReadOnly;
    access.RecordSeparator = TKVIRestriction::irDisabled;
    access.SourceFileName = TKVIRestriction::irReadOnly;
    // Hides the specifications button. Together with the read-only table type this leaves step 1
    // with nothing to offer.
    access.Specification = false;
    Run([](TfrmKVIWizard& form) {
        // Step 1 offers nothing to change: the wizard opens on step 2.
        EXPECT_EQ(form.CurrentStep(), 2);
        EXPECT_TRUE(form.rgTableType->isVisibleTo(form.Panels[0]));
        // Step 1 is not current, so its panel is disabled and hidden as a whole. Asking relative
        // to the panel tests the control's own state; plain isEnabled would be false in either
        // case.
        EXPECT_FALSE(form.rgTableType->isEnabledTo(form.Panels[0]));
        EXPECT_FALSE(form.edFileName->isEnabled());
        EXPECT_FALSE(form.btnFileName->isEnabled());
        EXPECT_TRUE(form.lblFileName->isVisibleTo(form.Panels[1]));
        EXPECT_FALSE(form.btnSpecs->isVisibleTo(&form));
        EXPECT_FALSE(form.rbText1->isVisibleTo(form.Panels[2]));
        EXPECT_FALSE(form.lblRecSeparator->isVisibleTo(form.Panels[2]));
        EXPECT_TRUE(form.lblQualifier->isVisibleTo(form.Panels[2]));
        // Step 3 is missing because its text type, delimiter, qualifier and separator are all
        // restricted. Step 2 stays on the path even though its file name is read-only.
        EXPECT_EQ(WalkForward(form), (Steps{2, 4, 6, 7, 8, 9}));
        // Back stops on step 1 all the same: nothing lies before it.
        EXPECT_EQ(WalkBack(form), (Steps{9, 8, 7, 6, 4, 2, 1}));
        form.btnCancel->click();
    });
    // Puts every restriction back to its default, so the second run opens on step 1 again.
    access = TKVIUserAccess();
    access.FieldMapping = TKVIRestriction::irReadOnly;
    access.PreviewData = TKVIRestriction::irDisabled;
    Wizard.TableType = TTableTypeImport::teDBase;
    Run([](TfrmKVIWizard& form) {
        // Read-only mapping removes step 7 and the disabled preview removes step 8. With dBase
        // already skipping 3 to 5, four steps remain.
        EXPECT_EQ(WalkForward(form), (Steps{1, 2, 6, 9}));
        EXPECT_FALSE(form.sgPreview->isVisibleTo(form.Panels[7]));
        form.btnCancel->click();
    });
}

// Modes are identified by their position in the radio group. Without a key field only 0 and 4 can
// be chosen; a key opens 1, 2 and 5, and would open 3 if it were not hidden.
TEST_F(ImportWizardSteps, UpdatingModesNeedAKeyFieldAndHiddenModesStayDisabled)
{
    Wizard.SourceFileName = TouchFile("a.csv");
    Wizard.SetMappings({"ID=Field1", "NAME=Field2"});
    Wizard.ConfirmCancelExit = false;
    // Also checks that each mode stays visible, so a hidden mode is one that is greyed out. The
    // checks inside must be EXPECT, since GoogleTest's ASSERT macros cannot be used in a function
    // that returns a value.
    const auto enabledModes = [](TfrmKVIWizard& form) {
        std::vector<int> modes;
        for (int i = 0; i < form.rgModeType->Count(); ++i) {
            EXPECT_TRUE(form.rgModeType->Buttons(i)->isVisibleTo(form.Panels[8]));
            if (form.rgModeType->Buttons(i)->isEnabled())
                modes.push_back(i);
        }
        return modes;
    };
    Run([&](TfrmKVIWizard& form) {
        form.btnLast->click();
        EXPECT_EQ(enabledModes(form), (std::vector<int>{0, 4}));
        form.btnCancel->click();
    });
    // Written in lower case while the mapping says ID; the updating modes are still enabled.
    Wizard.DatasetKeys = "id";
    Wizard.UserAccess().HiddenImportModes = TImportModes{TImportMode::imDelete};
    Run([&](TfrmKVIWizard& form) {
        form.btnLast->click();
        EXPECT_EQ(enabledModes(form), (std::vector<int>{0, 1, 2, 4, 5}));
        EXPECT_EQ(form.rgModeType->Buttons(3)->text(),
                  "Delete: delete records in destination that match records in source");
        form.btnCancel->click();
    });
}

// Three kinds fit in one column and sixteen take two. The buttons follow an order of their own:
// DBase comes first although the set names text first.
TEST_F(ImportWizardSteps, TheSourceKindsFillOneOrTwoColumns)
{
    Wizard.ConfirmCancelExit = false;
    Wizard.Formats = TImportFormatTypes{TTableTypeImport::teText, TTableTypeImport::teXLS, TTableTypeImport::teDBase,
                                        TTableTypeImport::teSPSS};
    Wizard.TableType = TTableTypeImport::teWord;
    Run([](TfrmKVIWizard& form) {
        ASSERT_EQ(form.rgTableType->Count(), 3);  // SPSS is never offered
        EXPECT_EQ(form.rgTableType->Columns(), 1);
        EXPECT_EQ(form.rgTableType->Buttons(0)->text(), "DBase file (*.dbf)");
        // A type the formats lack selects the first one offered.
        EXPECT_EQ(form.SelectedTableType(), TTableTypeImport::teDBase);
        form.btnCancel->click();
    });
    Wizard.Formats = AllImportFormats();
    Run([](TfrmKVIWizard& form) {
        ASSERT_EQ(form.rgTableType->Count(), 16);
        EXPECT_EQ(form.rgTableType->Columns(), 2);
        // The last of the sixteen, index 15. A kind that cannot be used is still listed, but
        // disabled and with a note in its caption.
        QRadioButton* book = form.rgTableType->Buttons(15);
        EXPECT_THAT(book->text().toStdString(), ::testing::StartsWith("Windows Address Book (*.wab)"));
        EXPECT_THAT(book->text().toStdString(), ::testing::HasSubstr("not available"));
        EXPECT_FALSE(book->isEnabled());
        // The source kind is stored in the Tag property, so a button's position need not equal the
        // enum value.
        EXPECT_EQ(form.rgTableType->Buttons(2)->property("Tag").toInt(), int(TTableTypeImport::teText));
        form.btnCancel->click();
    });
}

// Changing the source kind converts the text of the file name box between a plain path and a
// connection string.
TEST_F(ImportWizardSteps, SwitchingToADOQuotesTheOldNameAndBackGivesItAgain)
{
    Wizard.ConfirmCancelExit = false;
    Run([](TfrmKVIWizard& form) {
        // The semicolon would end a connection string value and the quotes would confuse its
        // quoting, so this name survives only if it is quoted properly.
        const QString name = "/data/a;b \"x\".csv";
        form.edFileName->setText(name);
        const int ado = 10;
        // Guards the fixed position 10: if the order of the buttons changes, the test stops here
        // and does not click another kind.
        ASSERT_EQ(form.rgTableType->Buttons(ado)->property("Tag").toInt(), int(TTableTypeImport::teADO));
        form.rgTableType->Buttons(ado)->click();
        const std::string text = form.edFileName->text().toStdString();
        EXPECT_THAT(text, ::testing::StartsWith("Data Source="));
        const auto parsed = access::ado::TConnectionString::Parse(text);
        // Exactly one pair shows that the semicolon inside the name did not split the value.
        ASSERT_EQ(parsed.Pairs().size(), 1u);
        EXPECT_EQ(parsed.Value("Data Source"), name.toStdString());
        EXPECT_TRUE(form.cbTableNames->isEnabledTo(form.Panels[1]));
        // A fuller string than the one the wizard made. Going back to text must keep only the data
        // source, without its quotes and without the provider or user, and the extension comes out
        // in upper case.
        form.edFileName->setText("Provider=MSDASQL;Data Source=\"/data/a;b.csv\";User ID=u");
        form.rgTableType->Buttons(2)->click();  // text
        EXPECT_EQ(form.edFileName->text(), "/data/a;b.CSV");
        EXPECT_FALSE(form.cbTableNames->isEnabledTo(form.Panels[1]));
        form.btnCancel->click();
    });
}

// In the Windows 2000 style the description band replaces the step counter, and the caption in the
// band names the current step.
TEST_F(ImportWizardSteps, DescriptionBandAndTitle)
{
    Wizard.ConfirmCancelExit = false;
    Wizard.WizardStyle = TKVIWizardStyle::wsWindows2000;
    Wizard.Title = "Load customers";
    Run([](TfrmKVIWizard& form) {
        EXPECT_EQ(form.windowTitle(), "Load customers");
        EXPECT_TRUE(form.pnlDescription->isVisibleTo(&form));
        EXPECT_FALSE(form.lblStep->isVisibleTo(&form));
        EXPECT_EQ(form.lblCaption->text(), "File Format");
        EXPECT_EQ(form.imgLogo->y(), form.Panels[0]->y());
        EXPECT_EQ(form.minimumWidth(), form.MinimumWidth);
        // Without this the comparison above could pass with both values at zero.
        EXPECT_GT(form.MinimumWidth, 0);
        // Growing the window moves the buttons with its right edge.
        form.resize(form.width() + 100, form.height() + 40);
        // The button keeps a margin of 10 to the right edge and the panel one of 5. Both are
        // measured after the resize, so a control left at its old place would be 100 pixels off.
        EXPECT_EQ(form.btnCancel->x() + form.btnCancel->width(), form.width() - 10);
        EXPECT_EQ(form.Panels[0]->x() + form.Panels[0]->width(), form.width() - 5);
        // Runs only when the environment variable is set; its value is the file the picture of
        // step 2 is saved to. Nothing is checked here, so the outcome of the test does not depend
        // on it.
        if (const char* shots = std::getenv("TAVIX_WIZARD_SCREENSHOT")) {
            form.GoToStep(2);
            form.grab().save(shots);
        }
        form.btnCancel->click();
    });
}

} // namespace
} // namespace tavix::importer::test
