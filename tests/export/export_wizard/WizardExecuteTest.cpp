// The wizard component's Execute answered by script: its three results, the
// settings copied back or left alone, the run through a monitor with the
// output read back by Python, and a specification loaded into the window.
#include "export/export_wizard/WizardFixture.h"

#include "export/KVERadioGroup.h"
#include "export/KVESpecs.h"
#include "export/KVEWiz.h"
#include "platform/ui/DialogScript.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

namespace tavix::exporter::test {

namespace {

using T = TTableTypeExport;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

// The cast is unchecked, so it must be given a window that the script matched as frmKVEWizard.
TfrmKVEWizard& Wizard(QDialog& dialog) { return static_cast<TfrmKVEWizard&>(dialog); }

// Execute opens the wizard window and returns a number: 1 when it was finished, 2 when it was
// cancelled and 3 when it failed. The tests script the window first, call Execute, then compare
// the settings left in wizard_ and the output file. The setup is a comma-separated text export of
// the fixture's grid.
class ExportWizardExecute : public WizardFixture {
protected:
    void SetUp() override
    {
        // Has to come first, because the base creates the grid and the scratch folder that the
        // lines below use.
        WizardFixture::SetUp();
        wizard_.AnimatedStatus = false;
        // Without this a run would report its outcome in a message box that the script must
        // expect. The test of the failing margin switches it back on for that purpose.
        wizard_.Options.Exclude(TKVOption::soShowMessage);
        wizard_.SetDBGrid(grid_.get());
        wizard_.SetTableType(T::teText);
        wizard_.FileName = Path("orders.txt").toStdString();
        // Comma and double quote are what the csv reader in ReadBack expects.
        wizard_.Separator = ',';
        wizard_.TextQualifier = '"';
        wizard_.AddTitle = true;
    }
    // Walks to the last step and presses Execute.
    static void Finish(QDialog& dialog)
    {
        TfrmKVEWizard& w = Wizard(dialog);
        w.btnLastClick();
        // Stops here if a step refused to be left. Before the last step the same button would ask
        // whether to abort the wizard instead of finishing it.
        ASSERT_EQ(w.Step, 9);
        // On the last step the Cancel button takes the part of Execute, or of OK when only a
        // specification is being set up.
        w.btnCancel->click();
    }

    TKVEWizardDlg wizard_;
};

TEST_F(ExportWizardExecute, FinishingRunsTheExportThroughAMonitor)
{
    DialogScript dialogs;
    dialogs.ExpectWindow("frmKVEWizard", [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Export Wizard");
        Finish(dialog);
    });
    // The export itself has already run when Execute returns, so the result, the statistics and
    // the file can be checked straight away.
    EXPECT_EQ(wizard_.Execute(), 1);
    EXPECT_EQ(wizard_.Statistic.Result, TKVEResult::erCompleted);
    EXPECT_EQ(ReadBack("csv", Path("orders.txt")), ExpectedRows(true));
    // The columns came from the grid for this run only.
    EXPECT_EQ(wizard_.Columns.Count(), 0);
}

// Changes two settings in the window and then leaves it, to show that edits stay in the window
// until it is finished.
TEST_F(ExportWizardExecute, CancelConfirmedLeavesTheSettingsAlone)
{
    DialogScript dialogs;
    dialogs.ExpectWindow("frmKVEWizard", [&](QDialog& dialog) {
        TfrmKVEWizard& w = Wizard(dialog);
        w.btnNextClick();
        w.cbAddTitle->setChecked(false);
        w.rgSeparator->SetItemIndex(2);
        // The two expectations match different parts of the question and answer it differently: No
        // keeps the window open with LeftFlag false, Yes sets the flag and ends it with result 2.
        dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, "Wizard is incomplete.", TModalResult::mrNo);
        w.btnCancel->click();
        EXPECT_FALSE(w.LeftFlag);
        dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, "Abort wizard?", TModalResult::mrYes);
        w.btnCancel->click();
        EXPECT_TRUE(w.LeftFlag);
    });
    EXPECT_EQ(wizard_.Execute(), 2);
    // The window had the title unticked and another separator selected, yet the component still
    // has the values from SetUp.
    EXPECT_TRUE(wizard_.AddTitle);
    EXPECT_EQ(wizard_.Separator, ',');
    EXPECT_FALSE(QFile::exists(Path("orders.txt")));
}

// The wizard can be used just to collect settings. The result is still 1 and the choices are
// copied back, but no export follows and no file appears.
TEST_F(ExportWizardExecute, SetupOnlyCollectsTheSettingsWithoutAMonitor)
{
    wizard_.SetupSpecificationOnly = true;
    DialogScript dialogs;
    dialogs.ExpectWindow("frmKVEWizard", [](QDialog& dialog) {
        TfrmKVEWizard& w = Wizard(dialog);
        // Entry 2 of the separator group is the semicolon, as the check after Execute shows.
        w.rgSeparator->SetItemIndex(2);
        w.btnLastClick();
        EXPECT_EQ(w.btnCancel->text().toStdString(), "&OK");
        w.btnCancel->click();
    });
    EXPECT_EQ(wizard_.Execute(), 1);
    EXPECT_EQ(wizard_.Separator, ';');
    EXPECT_FALSE(QFile::exists(Path("orders.txt")));
}

TEST_F(ExportWizardExecute, OnCloseCanCancelTheRun)
{
    int seen = 0;
    // OnClose runs after the window is finished but before the export. It gets the result by
    // reference, here 1, and may replace it: 2 turns a finished wizard into a cancelled one, so
    // nothing is written.
    wizard_.OnClose = [&](QObject& sender, int& action) {
        EXPECT_EQ(&sender, &wizard_);
        seen = action;
        action = 2;
    };
    DialogScript dialogs;
    dialogs.ExpectWindow("frmKVEWizard", [](QDialog& dialog) { Finish(dialog); });
    EXPECT_EQ(wizard_.Execute(), 2);
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(QFile::exists(Path("orders.txt")));
}

// The margin text is not refused while the window is being walked through; the failure surfaces as
// result 3 and as a message, and no file is written.
TEST_F(ExportWizardExecute, AMarginThatIsNoNumberFailsTheWizard)
{
    DialogScript dialogs;
    dialogs.ExpectWindow("frmKVEWizard", [](QDialog& dialog) {
        Wizard(dialog).edMarginLeft->setText("abc");
        Finish(dialog);
    });
    // SetUp excluded this option, so it must be included again before Execute for the error
    // message to appear.
    wizard_.Options.Include(TKVOption::soShowMessage);
    dialogs.ExpectMessage(TMsgDlgType::mtCustom, "Error of data export.", TModalResult::mrOk);
    EXPECT_EQ(wizard_.Execute(), 3);
    EXPECT_FALSE(QFile::exists(Path("orders.txt")));
}

TEST_F(ExportWizardExecute, AnUntickedColumnIsLeftOut)
{
    DialogScript dialogs;
    dialogs.ExpectWindow("frmKVEWizard", [](QDialog& dialog) {
        TfrmKVEWizard& w = Wizard(dialog);
        // Item 1 is the second column, Customer. The expected rows below lose the same index, in
        // the title row as well as in the three orders.
        w.clbFields->item(1)->setCheckState(Qt::Unchecked);
        Finish(dialog);
    });
    EXPECT_EQ(wizard_.Execute(), 1);
    Rows expected = ExpectedRows(true);
    for (auto& row : expected)
        row.erase(row.begin() + 1);
    EXPECT_EQ(ReadBack("csv", Path("orders.txt")), expected);
}

// A bare file name is resolved against InitialDir, and the full path is written back to FileName
// with its case unchanged. The folder is created first, as the export needs an existing place to
// write to.
TEST_F(ExportWizardExecute, ARelativeNameGoesIntoTheInitialFolder)
{
    const QString out = Path("out");
    ASSERT_TRUE(QDir().mkpath(out));
    wizard_.InitialDir = out.toStdString();
    wizard_.SetTableType(T::teXLS);
    wizard_.FileName = "Orders.xls";
    DialogScript dialogs;
    dialogs.ExpectWindow("frmKVEWizard", [](QDialog& dialog) { Finish(dialog); });
    EXPECT_EQ(wizard_.Execute(), 1);
    EXPECT_EQ(wizard_.FileName, (out + "/Orders.xls").toStdString());
    EXPECT_EQ(ReadBack("xls", out + "/Orders.xls"), ExpectedRows(true));
}

TEST_F(ExportWizardExecute, ConfirmationsGuardTheStartAndTheOverwrite)
{
    QFile existing(Path("orders.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    wizard_.ConfirmExecuteStart = true;
    wizard_.ConfirmFileOverwrite = true;
    DialogScript dialogs;
    dialogs.ExpectWindow("frmKVEWizard", [&](QDialog& dialog) {
        TfrmKVEWizard& w = Wizard(dialog);
        w.btnLastClick();
        // Answering No to the start question returns to the window without reaching the overwrite
        // question, so just one message is expected for this click.
        dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, "Do you want to start the export process?",
                              TModalResult::mrNo);
        w.btnCancel->click();
        EXPECT_EQ(w.result(), 0);
        // One click raises both questions in this order, so both answers have to be registered
        // before it.
        dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, "start the export", TModalResult::mrYes);
        dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, "file exists. To overwrite this file?", TModalResult::mrYes);
        w.btnCancel->click();
    });
    EXPECT_EQ(wizard_.Execute(), 1);
    // The file was empty beforehand, so finding the rows in it shows that it was overwritten after
    // the second Yes.
    EXPECT_EQ(ReadBack("csv", Path("orders.txt")), ExpectedRows(true));
}

TEST_F(ExportWizardExecute, ALoadedSpecificationRefillsTheWindow)
{
    // A specification saved by another wizard with other choices.
    TKVEWizardDlg other;
    // These values differ from those in SetUp on purpose: each check after loading would fail if
    // the window had kept its own settings.
    other.SetTableType(T::teHTML);
    other.Separator = ';';
    other.AddTitle = false;
    other.FileName = Path("from-spec.htm").toStdString();
    const std::string specFile = Path("orders.kve").toStdString();
    other.SaveSpecification("Orders to HTML", specFile, false);
    ASSERT_TRUE(QFile::exists(Path("orders.kve")));

    // The specification window lists what it finds in this folder, so it must be the one the file
    // was saved to. The folder is new for each test, which is why exactly one entry is expected.
    wizard_.SpecificationDir = folder_.path().toStdString();
    // Finishing would otherwise start the HTML export; here just the settings copied back are of
    // interest.
    wizard_.SetupSpecificationOnly = true;
    DialogScript dialogs;
    dialogs.ExpectWindow("frmKVEWizard", [&](QDialog& dialog) {
        TfrmKVEWizard& w = Wizard(dialog);
        EXPECT_EQ(w.SelectedTarget(), T::teText);
        // The specification window opens from inside the wizard window, so its expectation is
        // registered in the outer callback, before the click on btnSpecs that opens it.
        dialogs.ExpectWindow("frmKVESpecs", [](QDialog& specs) {
            auto& list = static_cast<TfrmKVESpecs&>(specs);
            ASSERT_EQ(list.lbSpecs->count(), 1);
            EXPECT_EQ(list.lbSpecs->item(0)->text().toStdString(), "Orders to HTML");
            list.btnLoad->click();
        });
        w.btnSpecs->click();
        EXPECT_EQ(w.SelectedTarget(), T::teHTML);
        EXPECT_EQ(w.rgSeparator->ItemIndex(), 2);
        EXPECT_FALSE(w.cbAddTitle->isChecked());
        // Reading the target back gives the name the target's extension.
        EXPECT_EQ(w.edFileName->text().toStdString(), Path("from-spec.HTM").toStdString());
        Finish(dialog);
    });
    EXPECT_EQ(wizard_.Execute(), 1);
    // Loading fills the window alone; the component gets the loaded values when the window is
    // finished.
    EXPECT_EQ(wizard_.TableType(), T::teHTML);
    EXPECT_EQ(wizard_.Separator, ';');
}

// A wizard without a grid has no columns to offer, so Execute throws. The script expects no
// window, so one opened before the exception would fail the test.
TEST_F(ExportWizardExecute, AMissingGridRaisesBeforeTheWindow)
{
    TKVEWizardDlg bare;
    DialogScript dialogs;
    EXPECT_THROW(bare.Execute(), tavix::sys::Exception);
}

} // namespace

} // namespace tavix::exporter::test
