// Every enabled menu command and tool button of the main window, driven with
// no datasource open, either acts or shows a message: none does nothing.
#include "app/MainWindowFixture.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QToolBar>

namespace tavix::app::testing {

namespace {

class HardeningShellCommands : public MainWindowTest {};

// Notes close events, which is how Exit acts.
class CloseWatch : public QObject {
public:
    int closes = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            ++closes;
            event->ignore();
            return true;
        }
        return false;
    }
};

// Whether the user can reach the action: on a tool bar, on the menu bar, or
// in a menu that is itself reachable and enabled.
bool Reachable(const QAction* action, int depth = 0)
{
    if (depth > 8)
        return false;
    for (QObject* holder : action->associatedObjects()) {
        if (qobject_cast<QToolBar*>(holder) || qobject_cast<QMenuBar*>(holder))
            return true;
        if (auto* menu = qobject_cast<QMenu*>(holder)) {
            const QAction* opener = menu->menuAction();
            if (opener->isEnabled() && opener->isVisible() && Reachable(opener, depth + 1))
                return true;
        }
    }
    return false;
}

// A modeless window the command opened (the explorer) counts as acting.
int VisibleWindows()
{
    int visible = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        visible += widget->isVisible() ? 1 : 0;
    return visible;
}

} // namespace

TEST_F(HardeningShellCommands, EveryEnabledCommandActsOrShowsAMessage)
{
    int tips = 0;
    TMainWindowSetup setup;
    setup.SettingsFileName = SettingsPath();
    setup.ShowTips = [&tips](bool&, QWidget*) { ++tips; };
    Main = std::make_unique<TfrmMain>(std::move(setup));
    TfrmMain& main = *Main;
    CloseWatch watch;
    main.installEventFilter(&watch);

    // What the user sees: every menu opened once, so its states are current.
    main.UpdateCommands();
    for (QMenu* menu : main.findChildren<QMenu*>())
        emit menu->aboutToShow();

    // Commands that act without a dialog, and how that shows.
    const QStringList arrangeWindows = {"miCascade", "miTileHorizontal", "miTileVertical", "miArrangeIcons",
                                        "miMinimizeAll"};
    // Handing an address to the desktop is tested with the shell-open routine,
    // and the update and news transfers against a loopback server; here they
    // would start a browser or reach out to the maker's server.
    const QStringList desktop = {"miVorlane", "miTavix", "miTavixUpdate", "miTavixDirect"};

    QStringList silent;
    for (QAction* action : main.findChildren<QAction*>()) {
        const QString name = action->objectName();
        if (!(name.startsWith("mi") || name.startsWith("btn")) || action->menu() || action->isSeparator() ||
            !action->isEnabled() || !action->isVisible() || !Reachable(action))
            continue;
        if (desktop.contains(name) || arrangeWindows.contains(name))
            continue;
        ui::ScriptedDialogsScope dialogs([](const QString&) {}); // answers every dialog Cancel, noting it
        const int closesBefore = watch.closes;
        const int tipsBefore = tips;
        const int windowsBefore = VisibleWindows();
        action->trigger();
        const bool acted = !dialogs.Log().isEmpty() || watch.closes > closesBefore || tips > tipsBefore ||
                           VisibleWindows() > windowsBefore;
        if (!acted)
            silent << name;
    }
    EXPECT_TRUE(silent.isEmpty()) << "enabled but doing nothing: " << silent.join(", ").toStdString();

    // The window commands act on the datasource windows there are.
    for (const QString& name : arrangeWindows) {
        AddChild();
        AddChild();
        auto* action = main.findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name.toStdString();
        action->trigger();
    }
}

TEST_F(HardeningShellCommands, CommandsWithoutTheirWindowAreOff)
{
    TfrmMain& main = CreateMain();
    // No tip window was handed over: the command is off.
    EXPECT_FALSE(main.miTips->isEnabled());
}

} // namespace tavix::app::testing
