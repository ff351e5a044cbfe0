// A folder of tables the user may not write: the window says so once, opens
// the tables read-only and offers none of the commands that would write.
#include "app/app_tarn/TarnWindowSupport.h"

#include "platform/ui/DialogScript.h"

#include <QAction>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace tavix::app;
using namespace tavix::app::testing;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

TEST(TarnBrowsingReadOnlyFolder, SaysSoOnceAndOffersNothingThatWrites)
{
    if (geteuid() == 0) {
        // Root may write into any folder: a folder is read-only only to
        // another user, as whom this test runs again.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const tarn::test::TCommandResult result = tarn::test::RunCommand(
            "setpriv --reuid=65534 --regid=65534 --clear-groups " + tarn::test::Quoted(self)
            + " --gtest_filter=TarnBrowsingReadOnlyFolder.* </dev/null");
        EXPECT_EQ(result.ExitCode, 0) << result.Output;
        EXPECT_NE(result.Output.find("[  PASSED  ] 1 test"), std::string::npos) << result.Output;
        return;
    }
    tarn::test::TTablesFolder tables;
    MakeSampleTable(tables.Path(), "CUSTOMER");
    MakeSampleTable(tables.Path(), "ORDERS");
    ASSERT_EQ(chmod(tables.Path().c_str(), 0555), 0);
    const THandoffs saved = Handoffs();
    Handoffs().ImportWizard = [](TImportRequest&) { return 2; };
    {
        tavix::ui::DialogScript dialogs;
        dialogs.ExpectMessage(TMsgDlgType::mtInformation,
            QString::fromStdString("The folder " + tables.Path()
                + " is read-only: its tables can be viewed but not changed."),
            TModalResult::mrOk);
        auto window = OpenWindow(tables.Path());
        dialogs.VerifyAllConsumed();
        ASSERT_TRUE(window->tblData.Active());
        EXPECT_EQ(DataSetRows(window->tblData).size(), 8u);
        EXPECT_FALSE(window->tblData.CanModify());
        for (QAction* command : {window->miDelete, window->miRename, window->miEmptyTable, window->miPackTable,
                 window->miFillOut, window->miImport})
            EXPECT_FALSE(command->isEnabled()) << command->objectName().toStdString();
        EXPECT_TRUE(window->miOrder->isEnabled());
        EXPECT_TRUE(window->miFilter->isEnabled());

        // Only once: another table opens with no further word.
        window->lbDBIServer->setCurrentRow(1);
        window->cbDBIServerChange(window->lbDBIServer);
        EXPECT_EQ(window->tblData.TableName(), "ORDERS");
        EXPECT_FALSE(window->tblData.CanModify());
    }
    Handoffs() = saved;
    ASSERT_EQ(chmod(tables.Path().c_str(), 0755), 0);
}
