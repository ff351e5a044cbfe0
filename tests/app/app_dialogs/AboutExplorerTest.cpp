// The About box (its title and both links handed to the desktop) and the
// main window's help, About, tip and explorer commands.
#include "app/MainWindowFixture.h"

#include "app/shell/About.h"
#include "app/program/AppInfo.h"
#include "app/dialogs/DSExplorer.h"
#include "app/shell/Tip.h"
#include "controls/AngleLabel.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

namespace tavix::app::testing {

// QDesktopServices finds the handler by its method name through the meta-object. Open must
// therefore stay a slot taking a QUrl, and the class needs Q_OBJECT and the moc include at the end
// of the file.
class AppDialogsUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    void Open(const QUrl& url) { Opened.append(url); }
};

TEST(AppDialogsAbout, TitleAndLinksReachTheDesktop)
{
    TfrmAbout about;
    EXPECT_EQ(about.windowTitle(), "About...");
    EXPECT_EQ(about.lblProductName->text(), "Tavix Navigator ");
    EXPECT_EQ(about.lblProductName->Angle(), 0);
    EXPECT_EQ(about.lblProductName->Style(), controls::TStyleLabel::slLowered);
    EXPECT_TRUE(about.lblProductName->font().bold());
    EXPECT_EQ(about.lblProductName->font().family(), "Comic Sans MS");
    EXPECT_TRUE(about.lblProductName->alignment() & Qt::AlignRight);
    EXPECT_EQ(about.lblEMail1->text(), QString("mailto:") + SupportMailAddress);
    EXPECT_EQ(about.lblEMail3->text(), QString(MakerHomePage));
    // Both labels must look and behave like links: underlined, with a hand cursor, and aligned to
    // the right.
    for (QLabel* link : {about.lblEMail1, about.lblEMail3}) {
        EXPECT_TRUE(link->font().underline());
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_TRUE(link->alignment() & Qt::AlignRight);
    }
    EXPECT_EQ(about.btnOk->text(), "&OK");
    EXPECT_TRUE(about.btnOk->isDefault());

    AppDialogsUrlCatcher catcher;
    // Handlers are chosen by scheme, so this pair catches the mail link and a home page that
    // starts with https. An address with another scheme would go to the real desktop.
    QDesktopServices::setUrlHandler("mailto", &catcher, "Open");
    QDesktopServices::setUrlHandler("https", &catcher, "Open");
    about.show();
    QTest::mouseClick(about.lblEMail1, Qt::LeftButton);
    QTest::mouseClick(about.lblEMail3, Qt::LeftButton);
    // The handlers are registered for the whole process and point at a local object. They are
    // removed ahead of the ASSERT below, whose early return would otherwise leave them registered.
    QDesktopServices::unsetUrlHandler("mailto");
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.Opened.size(), 2);
    EXPECT_EQ(catcher.Opened[0], QUrl(QString("mailto:") + SupportMailAddress));
    EXPECT_EQ(catcher.Opened[1], QUrl(MakerHomePage));
}

TEST(AppDialogsAbout, EscapeClosesWithOk)
{
    ui::DialogScript dialogs;
    // The answer has to be queued before Execute, which does not return until the dialog is
    // closed.
    dialogs.ExpectWindow("frmAbout", [](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    TfrmAbout about;
    // Escape yields the same result as the OK button, not a cancel.
    EXPECT_EQ(ui::Execute(about), ui::TModalResult::mrOk);
}

// Adds nothing to the main window fixture but a suite name of its own.
class AppDialogsMain : public MainWindowTest {};

TEST_F(AppDialogsMain, AboutOpensFromTheMenuAndTheHelpButton)
{
    TfrmMain& main = CreateMain();
    main.UpdateCommands();
    for (QAction* command : {main.miAbout, main.btnHelp, main.miObjectExplorer})
        EXPECT_TRUE(command->isEnabled()) << command->objectName().toStdString();
    // This form answers the dialog with a fixed result; the one further down runs a function on
    // the open dialog, which can inspect it and press its button.
    Dialogs.ExpectWindow("frmAbout", ui::TModalResult::mrOk);
    main.miAbout->trigger();
    // An empty queue shows that the command really opened the window, since an expected window
    // that does not appear stays pending.
    EXPECT_EQ(Dialogs.Pending(), 0u);
    Dialogs.ExpectWindow("frmAbout", [&main](QDialog& dialog) {
        EXPECT_EQ(dialog.parentWidget(), &main);
        static_cast<TfrmAbout&>(dialog).btnOk->click();
    });
    main.btnHelp->trigger();
    EXPECT_EQ(Dialogs.Pending(), 0u);
    EXPECT_TRUE(main.findChildren<TfrmAbout*>().isEmpty());  // freed after showing
}

TEST_F(AppDialogsMain, ExplorerIsCreatedOnceHiddenOnCloseAndCreatedAnewAfterDestruction)
{
    TfrmMain& main = CreateMain();
    main.show();
    // The explorer is built by the first use of its command, not together with the main window.
    EXPECT_EQ(main.ObjectExplorer(), nullptr);
    main.miObjectExplorer->trigger();
    // A QPointer becomes null when its object is destroyed, which lets the check after close tell
    // a hidden explorer from a deleted one.
    QPointer<QWidget> first = main.ObjectExplorer();
    ASSERT_NE(first, nullptr);
    auto* explorer = qobject_cast<TfrmDSExplorer*>(first.data());
    ASSERT_NE(explorer, nullptr);
    EXPECT_TRUE(explorer->isVisible());
    EXPECT_EQ(explorer->parentWidget(), &main);
    EXPECT_TRUE(explorer->windowFlags() & Qt::Tool);
    EXPECT_EQ(explorer->windowTitle(), "DataSource Explorer");
    EXPECT_EQ(explorer->size(), QSize(481, 274));
    EXPECT_EQ(explorer->tv->topLevelItemCount(), 0);
    EXPECT_EQ(explorer->lv->count(), 0);
    EXPECT_NE(explorer->StatusBar, nullptr);

    // Triggering the command again while the explorer is open must return the same window, not a
    // second one.
    main.miObjectExplorer->trigger();
    EXPECT_EQ(main.ObjectExplorer(), first);
    explorer->close();
    ASSERT_FALSE(first.isNull());
    EXPECT_FALSE(explorer->isVisible());
    main.miObjectExplorer->trigger();
    EXPECT_EQ(main.ObjectExplorer(), first);
    EXPECT_TRUE(explorer->isVisible());

    // The explorer is deleted behind the main window's back. The main window must then report
    // null, or the next trigger would use a dangling pointer.
    delete explorer;
    EXPECT_EQ(main.ObjectExplorer(), nullptr);
    main.miObjectExplorer->trigger();
    ASSERT_NE(main.ObjectExplorer(), nullptr);
    EXPECT_TRUE(main.ObjectExplorer()->isVisible());
    // The destroyed explorer is gone from the children, so the new one is the sole match.
    EXPECT_EQ(main.findChildren<TfrmDSExplorer*>().size(), 1);
}

TEST_F(AppDialogsMain, TipWindowAtFirstActivationOnlyWithTheSwitchOn)
{
    for (bool showTips : {true, false}) {
        SCOPED_TRACE(showTips);
        TMainWindowSetup setup;
        setup.SettingsFileName = SettingsPath();
        // The switch is passed by reference, so what the user ticks in the tip window gets back to
        // the main window's options.
        setup.ShowTips = [](bool& showOnStartUp, QWidget* owner) { ShowDailyTips(showOnStartUp, owner); };
        Main = std::make_unique<TfrmMain>(std::move(setup));
        // Set before the first show, because that is when the switch is consulted.
        Main->TavixOptions().ShowTipStartUp = showTips;
        if (showTips)
            Dialogs.ExpectWindow("frmTip", [](QDialog& dialog) {
                auto& tip = static_cast<TfrmTip&>(dialog);
                EXPECT_TRUE(tip.cbStartup->isChecked());
                tip.btnClose->click();
            });
        Main->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(Dialogs.Pending(), 0u);
        // Later activations open nothing by themselves.
        Main->hide();
        // No window is queued for this second show, so the tip belongs to the first activation
        // alone.
        Main->show();
        QCoreApplication::processEvents();
        // Closing the tip window with its box still ticked leaves the switch as it was.
        EXPECT_TRUE(Main->TavixOptions().ShowTipStartUp == showTips);
        // "Daily tips..." always opens it and carries the switch back.
        Dialogs.ExpectWindow("frmTip", [](QDialog& dialog) {
            // The box is cleared and the window closed without its button, and the new value must
            // still arrive in the options.
            static_cast<TfrmTip&>(dialog).cbStartup->setChecked(false);
            dialog.close();
        });
        Main->miTips->trigger();
        EXPECT_EQ(Dialogs.Pending(), 0u);
        EXPECT_FALSE(Main->TavixOptions().ShowTipStartUp);
        // Assigning a new window at the top of the loop would build it before the old one is
        // destroyed; the reset keeps the two from existing together.
        Main.reset();
    }
}

} // namespace tavix::app::testing

#include "AboutExplorerTest.moc"
