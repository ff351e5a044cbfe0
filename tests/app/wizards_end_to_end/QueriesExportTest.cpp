// The main window's Export button while the engine window shows its Queries
// page: the file holds the statement's result, read back by Python's csv
// module, not the table of the Data page.
#include "app/wizards_end_to_end/WizardsSupport.h"

#include "app/shell/Main.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/ui/SynEdit.h"

#include <QAction>
#include <QRadioButton>
#include <QTabBar>
#include <QToolButton>

namespace tavix::app::testing {

namespace {

// Holds the main window that takes over the engine window opened by the base fixture. After the
// hand-over the inherited Window pointer is null.
class WizardsEndToEndQueries : public WizardsWindow {
protected:
    void SetUp() override
    {
        WizardsWindow::SetUp();
        // QTemporaryDir::path() has no trailing separator, so one is added here.
        sys::SetProgramFolder(Out.path().toStdString() + "/");
    }
    void TearDown() override
    {
        // Main goes first, while the hand-offs and the program folder are still the ones it ran
        // with; the next two lines put both back.
        Main.reset();
        WizardsWindow::TearDown();
        sys::SetProgramFolder("");
    }
    std::unique_ptr<TfrmMain> Main;
};

TEST_F(WizardsEndToEndQueries, TheToolBarExportsTheQueryResult)
{
    TMainWindowSetup setup;
    setup.SettingsFileName = Out.filePath("tavix.INI");
    Main = std::make_unique<TfrmMain>(std::move(setup));
    // release() gives the window up without destroying it, so the base TearDown's Window.reset()
    // has nothing left to delete. From here on the test reaches the window through child.
    TfrmDBTarn* child = Window.release();
    Main->AddChild(child);
    Main->UpdateCommandsFor(child);

    child->memoSQL->SetLines({"SELECT NAME, CITY FROM CUSTOMER WHERE COUNTRY = 'Germany' ORDER BY NAME"});
    // The expected message is queued before the click, because the click runs the statement and
    // raises the message.
    Dialogs.ExpectMessage(ui::TMsgDlgType::mtInformation, "The query is executed successfully.",
                          ui::TModalResult::mrOk);
    child->btnRunSQL->click();
    Dialogs.VerifyAllConsumed();
    ASSERT_EQ(child->tsInfo->currentIndex(), itQueries);

    ASSERT_TRUE(Main->btnExport->isEnabled());
    const QString csv = OutFile("result.csv");
    // Answer runs this lambda after the target is chosen and before the file name is set. The
    // title row comes back as the first row read, and any footer text would come back as further
    // rows.
    Dialogs.ExpectWindow("frmKVEWizard", Answer(TTableTypeExport::teText, csv, [](TfrmKVEWizard& w) {
                             w.cbAddTitle->setChecked(true);
                             w.rgSeparator->SetItemIndex(3);
                             w.cbQualifier->setCurrentIndex(1);
                             w.memoFooter->clear();
                         }));
    Main->btnExport->trigger();
    Dialogs.VerifyAllConsumed();
    EXPECT_EQ(Python(R"(
import csv, io, json, sys
data = open(sys.argv[1], 'rb').read()
# The wizard writes text in the locale's character set: UTF-8 where the
# locale is, the ANSI page otherwise.
try:
    text = data.decode('utf-8-sig')
except UnicodeDecodeError:
    text = data.decode('cp1252')
print(json.dumps(list(csv.reader(io.StringIO(text, newline='')))))
)",
                     {csv}),
              R"([["NAME", "CITY"], ["Anna Berg", "Berlin"], ["Frank M\u00fcller", "Munich"]])");
}

} // namespace

} // namespace tavix::app::testing
