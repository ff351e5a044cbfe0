// Pop-up menus through the dialog service: answered by script (the chosen
// item triggered and returned), dismissed, and refused at once when no
// script expects them or a script names an item the menu cannot offer.
#include "platform/ui/DialogScript.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace tavix::ui;

namespace {

// Drives menus through RunPopupMenu while a DialogScript in scope supplies the answers. Each
// expectation names a menu and an item or a dismissal, and calls use them up in order. A choice
// must trigger the action as well as return it, which the counter in the shared menu makes
// visible. Refusals are reported as GoogleTest failures, so those tests catch the failure and look
// for its text.
struct Menu {
    Menu()
    {
        menu.setObjectName("pmGrid");
        copy = menu.addAction("&Copy");
        copy->setObjectName("miCopy");
        menu.addSeparator();
        QMenu* sub = menu.addMenu("&Export");
        sub->addAction("To &CSV")->setObjectName("miCSV");
        locked = menu.addAction("Delete");
        locked->setEnabled(false);
        // Counting the signal tells an item that was triggered from one that was merely returned.
        QObject::connect(copy, &QAction::triggered, [this] { ++copies; });
    }
    QMenu menu;
    QAction* copy;
    QAction* locked;
    int copies = 0;
};

} // namespace

TEST(PlatformSharedPopupMenu, ScriptChoosesAnItem)
{
    Menu m;
    DialogScript script;
    // An item matches by object name or by caption without its '&', as "To CSV" does for "To
    // &CSV". An empty menu name accepts the menu, and std::nullopt dismisses it.
    script.ExpectPopupMenu("pmGrid", QString("miCopy"))
        .ExpectPopupMenu("", QString("To CSV"))
        .ExpectPopupMenu("pmGrid", std::nullopt);
    EXPECT_EQ(RunPopupMenu(m.menu, QPoint(10, 20)), m.copy);
    EXPECT_EQ(m.copies, 1);
    QAction* csv = RunPopupMenu(m.menu, QPoint(10, 20));
    ASSERT_NE(csv, nullptr);
    EXPECT_EQ(csv->objectName(), "miCSV");
    EXPECT_EQ(RunPopupMenu(m.menu, QPoint(10, 20)), nullptr);
    EXPECT_EQ(m.copies, 1);
    EXPECT_TRUE(script.Log().last().contains("pop-up menu pmGrid"));
}

TEST(PlatformSharedPopupMenu, TheMenuFillsItselfBeforeTheChoice)
{
    QMenu menu;
    // The menu starts empty, so the item can be found only if aboutToShow is emitted before the
    // lookup.
    QObject::connect(&menu, &QMenu::aboutToShow, [&menu] {
        menu.clear();
        menu.addAction("Late")->setObjectName("miLate");
    });
    DialogScript script;
    script.ExpectPopupMenu("", QString("miLate"));
    QAction* chosen = RunPopupMenu(menu, QPoint());
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->objectName(), "miLate");
}

TEST(PlatformSharedPopupMenu, UnscriptedMenusFailAtOnce)
{
    Menu m;
    // The macro passes only when the block reports exactly one non-fatal failure containing this
    // text.
    EXPECT_NONFATAL_FAILURE(
        {
            DialogScript script;
            EXPECT_EQ(RunPopupMenu(m.menu, QPoint(5, 5)), nullptr);
        },
        "Unexpected pop-up menu pmGrid");
    // "Delete" exists but is disabled, so its message differs from that of a missing item.
    EXPECT_NONFATAL_FAILURE(
        {
            DialogScript script;
            script.ExpectPopupMenu("pmGrid", QString("Delete"));
            EXPECT_EQ(RunPopupMenu(m.menu, QPoint(5, 5)), nullptr);
        },
        "cannot be chosen");
    EXPECT_NONFATAL_FAILURE(
        {
            DialogScript script;
            script.ExpectPopupMenu("pmGrid", QString("Paste"));
            EXPECT_EQ(RunPopupMenu(m.menu, QPoint(5, 5)), nullptr);
        },
        "has no such item");
    // The script waits for a message box. VerifyAllConsumed must add no second failure, since the
    // macro accepts just one.
    EXPECT_NONFATAL_FAILURE(
        {
            DialogScript script;
            script.ExpectMessage(TMsgDlgType::mtConfirmation, "", TModalResult::mrYes);
            RunPopupMenu(m.menu, QPoint(5, 5));
            script.VerifyAllConsumed();
        },
        "expected message box");
    EXPECT_EQ(m.copies, 0);
}

// QMenu::exec runs its own event loop and returns nullptr when closed without a choice. The 5000
// ms timer keeps the test from hanging, and its context object cancels it if the menu is destroyed
// first.
TEST(PlatformSharedPopupMenu, MenusOpenedBehindTheServiceAreClosed)
{
    Menu m;
    EXPECT_NONFATAL_FAILURE(
        {
            DialogScript script;
            // QMenu::exec waits for a click; the watchdog closes it instead.
            QTimer::singleShot(5000, &m.menu, [&m] { m.menu.close(); });
            EXPECT_EQ(m.menu.exec(QPoint(5, 5)), nullptr);
        },
        "outside the dialog service");
}
