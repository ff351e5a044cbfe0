// The tip of the day at start-up opens over the main window once that is on
// the screen, not from inside its showing while it is not there yet.
#include "app/MainWindowFixture.h"

#include "app/shell/Tip.h"

#include <QCoreApplication>

namespace tavix::app::testing {

class WindowsFitMain : public MainWindowTest {};

TEST_F(WindowsFitMain, StartUpTipOpensOverTheShownMainWindow)
{
    TMainWindowSetup setup;
    setup.SettingsFileName = SettingsPath();
    setup.ShowTips = [](bool& showOnStartUp, QWidget* owner) { ShowDailyTips(showOnStartUp, owner); };
    Main = std::make_unique<TfrmMain>(std::move(setup));
    Main->TavixOptions().ShowTipStartUp = true;
    bool opened = false;
    Dialogs.ExpectWindow("frmTip", [this, &opened](QDialog& tip) {
        opened = true;
        EXPECT_EQ(tip.parentWidget(), Main.get());
        EXPECT_TRUE(Main->isVisible());
        tip.reject();
    });
    Main->show();
    EXPECT_FALSE(opened) << "not from inside the main window's show event";
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened);
    Dialogs.VerifyAllConsumed();
}

} // namespace tavix::app::testing
