// The export wizard's "Keep if cancelled" box: ticked on its last page, a run
// the user cancels keeps its file under a name marked incomplete, with the
// records written before the cancel; left unticked, the file is removed.
#include "export/export_wizard/WizardFixture.h"

#include "export/KVEWiz.h"
#include "platform/ui/DialogScript.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>

namespace tavix::exporter::test {
namespace {

class WizardsEndToEndKeepCanceled : public WizardFixture {};

TEST_F(WizardsEndToEndKeepCanceled, TheBoxKeepsACancelledFileMarkedIncomplete)
{
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        TKVEWizardDlg wizard;
        wizard.AnimatedStatus = false;
        wizard.Options.Exclude(TKVOption::soShowMessage);
        wizard.SetDBGrid(grid_.get());
        wizard.SetTableType(TTableTypeExport::teText);
        wizard.Separator = ',';
        wizard.FileName = Path("orders.txt").toStdString();
        // The user cancels after the second record.
        int written = 0;
        wizard.OnAfterRecord = [&written](QObject&, bool& abort) { abort = ++written == 2; };
        tavix::ui::DialogScript dialogs;
        dialogs.ExpectWindow("frmKVEWizard", [keep](QDialog& dialog) {
            auto& w = static_cast<TfrmKVEWizard&>(dialog);
            w.btnLastClick();
            ASSERT_FALSE(w.cbKeepCanceled->isHidden());
            w.cbKeepCanceled->setChecked(keep);
            w.btnCancel->click();
        });
        wizard.Execute();
        dialogs.VerifyAllConsumed();
        EXPECT_EQ(wizard.Statistic.Result, TKVEResult::erCanceled);
        const QStringList files = QDir(folder_.path()).entryList(QDir::Files);
        if (keep) {
            EXPECT_EQ(files, QStringList{"orders (incomplete).txt"});
            EXPECT_EQ(ReadBack("csv", Path("orders (incomplete).txt")).size(), 2u);
            QFile::remove(Path("orders (incomplete).txt"));
        } else {
            EXPECT_TRUE(files.isEmpty()) << files.join(",").toStdString();
        }
    }
}

} // namespace
} // namespace tavix::exporter::test
