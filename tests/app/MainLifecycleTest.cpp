// The main window's life: the tip of the day at the first activation only, the
// active-form hook installed and removed, and the MDI window operations.
#include "MainWindowFixture.h"

#include "app/program/Screen.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <QMdiArea>
#include <QMdiSubWindow>

namespace tavix::app::testing {

TEST_F(MainWindowTest, TipOpensOnceAtFirstActivationWhenSwitchedOn)
{
    for (bool showTips : {true, false}) {
        SCOPED_TRACE(showTips);
        TMainWindowSetup setup;
        setup.SettingsFileName = SettingsPath();
        int tips = 0;
        setup.ShowTips = [&](bool& showOnStartUp, QWidget*) {
            ++tips;
            showOnStartUp = false;  // the user unticks "Show on startup"
        };
        Main = std::make_unique<TfrmMain>(std::move(setup));
        Main->TavixOptions().ShowTipStartUp = showTips;
        Main->show();
        QCoreApplication::processEvents();
        Main->hide();
        Main->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(tips, showTips ? 1 : 0);
        EXPECT_FALSE(Main->TavixOptions().ShowTipStartUp);
        Main->miTips->trigger();
        EXPECT_EQ(tips, showTips ? 2 : 1);
        Main.reset();
    }
}

TEST_F(MainWindowTest, ActiveFormHookLivesWithTheWindow)
{
    TfrmMain& main = CreateMain();
    ASSERT_TRUE(static_cast<bool>(Screen().OnActiveFormChange));
    TTestChild* child = AddChild();
    main.UpdateCommandsFor(&main);
    EXPECT_FALSE(main.btnPrint->isEnabled());
    Screen().ActiveFormChanged();
    EXPECT_EQ(main.ScreenActiveForm(), child);
    EXPECT_TRUE(main.btnPrint->isEnabled());
    Main.reset();
    EXPECT_FALSE(static_cast<bool>(Screen().OnActiveFormChange));
}

TEST_F(MainWindowTest, TileAndMinimizeArrangeTheChildren)
{
    TfrmMain& main = CreateMain();
    main.resize(1000, 700);
    main.show();
    AddChild();
    AddChild();
    const QRect area = main.MDIClient->viewport()->rect();
    const QList<QMdiSubWindow*> windows = main.MDIClient->subWindowList();

    main.miTileHorizontal->trigger();
    EXPECT_EQ(windows[0]->geometry(), QRect(0, 0, area.width(), area.height() / 2));
    EXPECT_EQ(windows[1]->geometry(), QRect(0, area.height() / 2, area.width(), area.height() / 2));
    main.miTileVertical->trigger();
    EXPECT_EQ(windows[0]->geometry(), QRect(0, 0, area.width() / 2, area.height()));
    EXPECT_EQ(windows[1]->geometry(), QRect(area.width() / 2, 0, area.width() / 2, area.height()));

    main.miMinimizeAll->trigger();
    EXPECT_TRUE(windows[0]->isMinimized());
    EXPECT_TRUE(windows[1]->isMinimized());
    main.miArrangeIcons->trigger();
    EXPECT_EQ(windows[0]->y(), windows[1]->y());
    EXPECT_EQ(windows[0]->x() + windows[0]->width(), windows[1]->x());
}

} // namespace tavix::app::testing

namespace tavix::app::testing {

// A settings file that cannot be read or written is reported through the
// exception logger, and the window still works with the defaults.
TEST_F(MainWindowTest, UnreadableSettingsAreReportedAndDefaultsKept)
{
    ASSERT_TRUE(QDir().mkpath(SettingsPath()));  // a folder where the file should be
    // The logger writes its log to the user's state folder.
    const QByteArray previous = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", Folder.path().toUtf8());
    Dialogs.ExpectWindow("frmKVLogErrorDialog", ui::TModalResult::mrOk);
    TfrmMain& main = CreateMain();
    EXPECT_TRUE(main.TavixOptions().ShowTipStartUp);
    EXPECT_TRUE(main.TavixOptions().RecentList.empty());
    Dialogs.ExpectWindow("frmKVLogErrorDialog", ui::TModalResult::mrOk);
    Main.reset();
    EXPECT_TRUE(QFile::exists(Folder.filePath("tavix/kvevents.log")));
    if (previous.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", previous);
}

} // namespace tavix::app::testing
