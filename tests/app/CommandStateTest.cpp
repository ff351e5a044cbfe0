// The command-state update and the commands that act on the active
// datasource window: enabled buttons, the rebuilt View menu, the deep copy of
// the PlugIns menu, the menu-open states and the data and SQL tool bars.
#include "MainWindowFixture.h"

#include "controls/FramePanel.h"
#include "platform/ui/StringGrid.h"

#include <QActionGroup>
#include <QComboBox>
#include <QDialog>
#include <QMdiArea>
#include <QTabBar>
#include <QToolButton>

namespace tavix::app::testing {

namespace {

// Drives the main window with TTestChild datasource windows, whose Calls lists record what the
// commands asked of them, and checks which commands are on and where they lead. Most tests create
// the main window, add a child, and then read the state of buttons and menus. Menu item states are
// read after the menu's click handler has been called by hand, as opening the menu would do. An
// update can also be asked for directly, for the current state or for a given active form.
std::vector<QAction*> SixteenButtons(TfrmMain& main)
{
    return {main.btnProperties, main.btnShowTableList, main.btnPrint, main.btnExport, main.btnImport,
        main.btnFind, main.btnOrder, main.btnFilter, main.btnGridSetup, main.btnAutoSelect, main.btnAutoUpdate,
        main.btnAutoDelete, main.btnAutoInsert, main.btnAutoCreate, main.btnSQLBuilder, main.btnDBSchema};
}

// Keeps the menu's order, so comparing the result also checks the order of the kinds.
QStringList ViewCaptions(TfrmMain& main)
{
    QStringList captions;
    for (QAction* item : main.miView->actions())
        captions << item->text();
    return captions;
}

} // namespace

TEST_F(MainWindowTest, WithoutChildTheDataCommandsAreOff)
{
    TfrmMain& main = CreateMain();
    main.UpdateCommands();
    for (QAction* button : SixteenButtons(main))
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    for (QAction* button : {main.btnExit, main.btnOpen, main.btnBDEProperties})
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    // The About box needs no datasource.
    EXPECT_TRUE(main.btnHelp->isEnabled());
    // Called by hand in place of opening the menu, so that the item states read next are those the
    // user would see.
    main.miDatasourcesClick();
    EXPECT_FALSE(main.miClose->isEnabled());
    EXPECT_FALSE(main.miProperties->isEnabled());
    EXPECT_FALSE(main.miReopen->menuAction()->isEnabled());
    EXPECT_EQ(main.OpenButton()->popupMode(), QToolButton::DelayedPopup);
    main.miToolsClick();
    for (QAction* item : {main.miDataFillOut, main.miSQLBuilder, main.miDBScheme, main.miAutoSQL->menuAction()})
        EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
    for (QAction* item : {main.miReopenManager, main.miOptions})
        EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(main.miObjectExplorer->isEnabled());
    // Commands that need a datasource window do nothing without one.
    main.btnPrintClick(main.btnPrint);
    // A disabled QAction ignores trigger(), so the handlers are called directly to reach them
    // without a window. Nothing is compared: the calls only have to return without failing.
    main.miAutoCreateTableClick(main.btnAutoSelect);
    main.miPropertiesClick();
}

TEST_F(MainWindowTest, ChildEnablesCommandsAndRebuildsTheViewMenu)
{
    TfrmMain& main = CreateMain();
    TTestChild* child = AddChild(new TTestChild({"tables", "views", "procedures"}));
    for (QAction* button : SixteenButtons(main))
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    // The first kind appears as the standing "Tables" submenu, with its own capital letter; the
    // other kinds keep the names the window gave them.
    EXPECT_EQ(ViewCaptions(main), QStringList({"Tables", "views", "procedures"}));
    // The button borrows the child's own menu rather than a copy, so it has to let go of it when
    // the child is no longer the active form.
    EXPECT_EQ(main.AutoSelectButton()->menu(), child->pmSelectSQL);
    EXPECT_TRUE(main.btnShowTableList->isChecked());

    main.miDatasourcesClick();
    EXPECT_TRUE(main.miClose->isEnabled());
    EXPECT_TRUE(main.miProperties->isEnabled());
    main.miToolsClick();
    EXPECT_TRUE(main.miDBScheme->isEnabled());

    // Choosing a kind in the View menu switches the window's kind.
    QAction* procedures = main.miView->actions().at(2);
    // The item's data holds the index of the kind in the window's list, here 2 for "procedures".
    // Triggering it moves the combo box to that index and fills the item list for it.
    EXPECT_EQ(procedures->data().toInt(), 2);
    procedures->trigger();
    EXPECT_EQ(child->cbTypeDBI->currentIndex(), 2);
    EXPECT_EQ(child->Calls.last(), "fill 2");
    // The check marks are compared after an update and the menu's click handler, which bring the
    // menu in line with the window's new kind.
    main.UpdateCommandsFor(child);
    main.miViewClick();
    EXPECT_TRUE(main.miView->actions().at(2)->isChecked());
    EXPECT_FALSE(main.miViewTables->menuAction()->isChecked());
}

TEST_F(MainWindowTest, ChildWithOnlyTablesLeavesTablesAlone)
{
    TfrmMain& main = CreateMain();
    AddChild(new TTestChild({"tables", "stored procedures"}));
    EXPECT_EQ(ViewCaptions(main), QStringList({"Tables", "stored procedures"}));
    // The second window has no kind besides tables, so the "stored procedures" entry left by the
    // first one must go.
    AddChild(new TTestChild({"tables"}));
    EXPECT_EQ(ViewCaptions(main), QStringList({"Tables"}));
}

TEST_F(MainWindowTest, ActiveDialogDisablesButtonsAndKeepsTheViewMenu)
{
    TfrmMain& main = CreateMain();
    TTestChild* child = AddChild(new TTestChild({"tables", "views"}));
    // An empty PlugIns menu stays hidden, so it needs an item for its later disappearance to mean
    // anything.
    child->pmPlugIns->addAction("Report");
    main.UpdateCommandsFor(child);
    ASSERT_TRUE(main.miPlugIns->menuAction()->isVisible());
    QDialog dialog;
    // A dialog is not a datasource window, so its activation turns the commands off, hides PlugIns
    // and detaches the Select menu. The View menu alone keeps the entries of the last datasource
    // window.
    main.UpdateCommandsFor(&dialog);
    for (QAction* button : SixteenButtons(main))
        EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(main.miPlugIns->menuAction()->isVisible());
    EXPECT_EQ(main.AutoSelectButton()->menu(), nullptr);
    EXPECT_EQ(ViewCaptions(main), QStringList({"Tables", "views"}));
}

TEST_F(MainWindowTest, PlugInsAreCopiedDeeplyWithTheirState)
{
    TfrmMain& main = CreateMain();
    // The source menu is filled completely before AddChild, because the copies are expected as
    // soon as the window has been added.
    auto* child = new TTestChild;
    child->PlugInsCaption = "DBA";
    int ran = 0;
    QAction* sessions = child->pmPlugIns->addAction("Sessions");
    sessions->setObjectName("miSessions");
    sessions->setData(11);
    sessions->setShortcut(QKeySequence("Ctrl+1"));
    sessions->setCheckable(true);
    sessions->setChecked(true);
    // This handler adds 1 and the one two levels down adds 10, so the total tells which of them
    // ran.
    QObject::connect(sessions, &QAction::triggered, [&] { ++ran; });
    child->pmPlugIns->addSeparator();
    QMenu* storage = child->pmPlugIns->addMenu("Storage");
    QAction* files = storage->addAction("Data files");
    files->setData(21);
    files->setEnabled(false);
    // QActionGroup is exclusive by default, which makes the two modes a radio pair. One is checked
    // and the other is the default action, so a copy that mixed up the two properties would show.
    auto* modes = new QActionGroup(storage);
    QAction* bySize = storage->addAction("By size");
    QAction* byName = storage->addAction("By name");
    for (QAction* mode : {bySize, byName}) {
        mode->setCheckable(true);
        modes->addAction(mode);
    }
    bySize->setChecked(true);
    storage->setDefaultAction(byName);
    QMenu* deeper = storage->addMenu("Segments");
    QAction* big = deeper->addAction("Biggest segments");
    big->setData(31);
    QObject::connect(big, &QAction::triggered, [&] { ran += 10; });
    AddChild(child);

    ASSERT_TRUE(main.miPlugIns->menuAction()->isVisible());
    EXPECT_EQ(main.miPlugIns->title(), "DBA");
    const QList<QAction*> top = main.miPlugIns->actions();
    // Sessions, the separator and Storage.
    ASSERT_EQ(top.size(), 3);
    // The entry must be a new action, not the child's own one placed in a second menu.
    EXPECT_NE(top[0], sessions);
    EXPECT_EQ(top[0]->text(), "Sessions");
    EXPECT_EQ(top[0]->data().toInt(), 11);
    EXPECT_EQ(top[0]->shortcut(), QKeySequence("Ctrl+1"));
    EXPECT_TRUE(top[0]->isChecked());
    EXPECT_TRUE(top[1]->isSeparator());
    ASSERT_NE(top[2]->menu(), nullptr);
    EXPECT_NE(top[2]->menu(), storage);
    const QList<QAction*> second = top[2]->menu()->actions();
    // Data files, By size, By name and the Segments submenu.
    ASSERT_EQ(second.size(), 4);
    EXPECT_EQ(second[0]->text(), "Data files");
    EXPECT_FALSE(second[0]->isEnabled());
    // The radio pair stays a radio pair among the copies, and keeps its default.
    ASSERT_NE(second[1]->actionGroup(), nullptr);
    // The copies need a group of their own: in the source's group, checking a copy would take the
    // mark away from the child's own items.
    EXPECT_NE(second[1]->actionGroup(), modes);
    EXPECT_EQ(second[1]->actionGroup(), second[2]->actionGroup());
    EXPECT_TRUE(second[1]->isChecked());
    EXPECT_EQ(top[2]->menu()->defaultAction(), second[2]);
    // Choosing the copy of By name must clear the copy of By size, which shows that the new group
    // is exclusive too.
    second[2]->trigger();
    EXPECT_FALSE(second[1]->isChecked());
    ASSERT_NE(second[3]->menu(), nullptr);
    const QList<QAction*> third = second[3]->menu()->actions();
    ASSERT_EQ(third.size(), 1);
    EXPECT_EQ(third[0]->data().toInt(), 31);

    // A copy runs its source item's handler.
    top[0]->trigger();
    third[0]->trigger();
    // 1 from Sessions plus 10 from Biggest segments: each handler ran exactly once, at the top
    // level and in the nested menu.
    EXPECT_EQ(ran, 11);

    // The next update replaces the copies rather than adding to them.
    main.UpdateCommandsFor(child);
    // Appending instead of replacing would give 6 entries here.
    EXPECT_EQ(main.miPlugIns->actions().size(), 3);
}

TEST_F(MainWindowTest, EmptyPlugInsStayHidden)
{
    TfrmMain& main = CreateMain();
    AddChild();
    EXPECT_FALSE(main.miPlugIns->menuAction()->isVisible());
}

TEST_F(MainWindowTest, PrintAndExportNeedTheirHandoffs)
{
    // The handoffs are cleared before the window is created, so the three buttons must stay off
    // although a datasource window is open. Find needs none of them and stays on.
    Handoffs().PrintData = nullptr;
    Handoffs().ExportWizard = nullptr;
    Handoffs().ImportWizard = nullptr;
    TfrmMain& main = CreateMain();
    AddChild();
    EXPECT_FALSE(main.btnPrint->isEnabled());
    EXPECT_FALSE(main.btnExport->isEnabled());
    EXPECT_FALSE(main.btnImport->isEnabled());
    EXPECT_TRUE(main.btnFind->isEnabled());
}

TEST_F(MainWindowTest, BuilderAndSchemeNeedTheirHandoffs)
{
    TfrmMain& main = CreateMain();
    AddChild();
    main.UpdateCommands();
    main.miToolsClick();
    for (QAction* item : {main.btnSQLBuilder, main.btnDBSchema, main.miSQLBuilder, main.miDBScheme})
        EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
    // Clearing the handoffs while the window is open shows that they are looked at again on a
    // later update, not just once at creation. Both the buttons and the menu items must follow.
    Handoffs().Scheme = nullptr;
    Handoffs().SQLBuilder = nullptr;
    main.UpdateCommands();
    main.miToolsClick();
    for (QAction* item : {main.btnSQLBuilder, main.btnDBSchema, main.miSQLBuilder, main.miDBScheme})
        EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
    // Filling out data depends on neither of the two handoffs.
    EXPECT_TRUE(main.miDataFillOut->isEnabled());
}

TEST_F(MainWindowTest, DataToolBarActsOnTheTableFrame)
{
    TfrmMain& main = CreateMain();
    TTestChild* child = AddChild();
    // The Queries page is shown: Import follows the page, and so does Export
    // (it exports the statement's result there), so Export is tried on the
    // Data page.
    struct Case {
        QAction* button;
        // Exactly one of the two names is set in each case. It says whether the frame or the
        // window must receive the command, and the loop also checks that the other one received
        // nothing.
        const char* frameCall;
        const char* childCall;
        // The sender the handler must see is the window's own menu item or the frame, not the tool
        // bar button that was clicked.
        QObject* sender;
        int page = itQueries;
    };
    const Case cases[] = {
        {main.btnPrint, "print", nullptr, child->miPrint},
        {main.btnExport, "export", nullptr, child->miExport, itData},
        {main.btnImport, nullptr, "import", child->miImport},
        {main.btnFind, "find", nullptr, child->Frame},
        {main.btnOrder, nullptr, "order", child->miOrder},
        {main.btnFilter, "filter", nullptr, child->Frame},
        {main.btnGridSetup, "setup", nullptr, child->Frame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        child->tsInfo->setCurrentIndex(c.page);
        // Cleared after the page change, so that calls caused by the change itself are not
        // counted.
        child->Frame->Calls.clear();
        child->Calls.clear();
        c.button->trigger();
        if (c.frameCall) {
            EXPECT_EQ(child->Frame->Calls, QStringList({c.frameCall}));
            EXPECT_EQ(child->Frame->LastSender, c.sender);
            EXPECT_TRUE(child->Calls.isEmpty());
        } else {
            EXPECT_EQ(child->Calls, QStringList({c.childCall}));
            EXPECT_EQ(child->LastSender, c.sender);
            EXPECT_TRUE(child->Frame->Calls.isEmpty());
        }
    }
    QAction stranger;
    // An action whose data is 9 matches no command of the handler, so nothing may reach the frame
    // even though a window is open.
    stranger.setData(9);
    child->Frame->Calls.clear();
    main.btnPrintClick(&stranger);
    EXPECT_TRUE(child->Frame->Calls.isEmpty());
}

TEST_F(MainWindowTest, StatementGeneratorsShowTheQueriesPage)
{
    TfrmMain& main = CreateMain();
    TTestChild* child = AddChild();
    const std::pair<QAction*, const char*> cases[] = {{main.miAutoSelect, "select"},
        {main.miAutoUpdate, "update"}, {main.miAutoDelete, "delete"}, {main.miAutoInsert, "insert"},
        {main.miAutoCreateTable, "create"}, {main.btnAutoSelect, "select"}, {main.btnAutoCreate, "create"}};
    for (const auto& [item, call] : cases) {
        // Each round starts on the Data page, so that ending on Queries is the command's own
        // doing. The log is cleared after the switch and must then hold the one generator call.
        child->tsInfo->setCurrentIndex(itData);
        child->tsInfoClick();
        child->Calls.clear();
        item->trigger();
        EXPECT_EQ(child->Calls, QStringList({call})) << item->objectName().toStdString();
        EXPECT_EQ(child->tsInfo->currentIndex(), itQueries);
        EXPECT_EQ(child->pcNotebook->currentWidget(), child->tsQueries);
    }
    child->Calls.clear();
    main.btnSQLBuilder->trigger();
    main.btnDBSchema->trigger();
    main.miDataFillOut->trigger();
    // The log was cleared once before the three triggers, so it must hold one entry for each, in
    // the order they were clicked.
    EXPECT_EQ(child->Calls, QStringList({"sqlbuilder", "scheme", "fillout"}));
}

TEST_F(MainWindowTest, ItemPanelAndListButtonFollowEachOther)
{
    TfrmMain& main = CreateMain();
    TTestChild* child = AddChild();
    child->show();
    ASSERT_TRUE(main.btnShowTableList->isChecked());
    main.btnShowTableList->trigger();
    EXPECT_FALSE(main.btnShowTableList->isChecked());
    // isHidden() reads the panel's own state; isVisible() would also depend on whether its parents
    // are on screen.
    EXPECT_TRUE(child->pnlDBItems->isHidden());
    main.btnShowTableList->trigger();
    EXPECT_FALSE(child->pnlDBItems->isHidden());

    // The panel's close box hides it and releases the button.
    child->pnlDBItemsClose();
    EXPECT_TRUE(child->pnlDBItems->isHidden());
    // If the button stayed checked, the next click would uncheck it instead of bringing the panel
    // back.
    EXPECT_FALSE(main.btnShowTableList->isChecked());
}

TEST_F(MainWindowTest, ViewTablesItemsSelectDataOrMetadataPages)
{
    TfrmMain& main = CreateMain();
    TTestChild* child = AddChild();
    for (const char* tab : {"Fields", "Indices", "Checks", "References", "Security", "Family"})
        child->tcSysInfo->addTab(tab);
    // Starts on another kind, so that the Indices command has to switch back to tables (index 0)
    // as well as open the metadata page.
    child->cbTypeDBI->setCurrentIndex(1);
    child->rgDBIServerClick();
    main.miIndices->trigger();
    EXPECT_EQ(child->cbTypeDBI->currentIndex(), 0);
    EXPECT_EQ(child->tsInfo->currentIndex(), itMetadata);
    // Indices is the second tab added above, hence index 1.
    EXPECT_EQ(child->tcSysInfo->currentIndex(), 1);
    EXPECT_EQ(child->pcNotebook->currentWidget(), child->tsMetaData);
    // Puts the mark on the wrong item first, so that miViewClick has to set it again from the page
    // the window really shows.
    main.miData->setChecked(true);
    main.miViewClick();
    EXPECT_TRUE(main.miIndices->isChecked());
    main.miData->trigger();
    EXPECT_EQ(child->tsInfo->currentIndex(), itData);
    EXPECT_EQ(child->pcNotebook->currentWidget(), child->tsData);
}

TEST_F(MainWindowTest, KindChangeChoosesDataOrCodePageAndGenerators)
{
    CreateMain();
    TTestChild* child = AddChild();
    struct Case {
        int kind;
        bool dataSheet;
        bool generators;
    };
    // The two flags vary independently: kind 0 has both a data sheet and the generators, kind 1
    // only the generators, kind 2 only the data sheet, and kind 3 neither. Create stays on for all
    // four.
    for (const Case c : {Case{0, true, true}, Case{1, false, true}, Case{2, true, false}, Case{3, false, false}}) {
        child->cbTypeDBI->setCurrentIndex(c.kind);
        // The same tab is chosen each time, so whether the notebook shows the data or the code
        // page depends on the kind alone.
        child->tsInfo->setCurrentIndex(itData);
        child->rgDBIServerClick();
        EXPECT_EQ(child->ShowDataSheet, c.dataSheet) << c.kind;
        EXPECT_EQ(child->pcNotebook->currentWidget(), c.dataSheet ? child->tsData : child->tsCode);
        EXPECT_EQ(child->btnSelect->isEnabled(), c.generators);
        EXPECT_EQ(child->btnInsert->isEnabled(), c.generators);
        EXPECT_TRUE(child->btnCreate->isEnabled());
    }
    child->cbTypeDBI->setCurrentIndex(0);
    child->rgDBIServerClick();
    // The caption is the item's name with a space in front.
    EXPECT_EQ(child->pnlTableName->text(), " CUSTOMER");
    // With an empty name the caption must be empty too, not a lone space.
    child->Items[0].clear();
    child->rgDBIServerClick();
    EXPECT_EQ(child->pnlTableName->text(), "");
}

TEST_F(MainWindowTest, CloseFreesTheActiveChildAtOnce)
{
    TfrmMain& main = CreateMain();
    // A QPointer turns null when its object is destroyed. No events are processed between the
    // click and the check, so a deletion merely put off with deleteLater() would be noticed. The
    // window added last is the active one and the one closed.
    QPointer<TTestChild> first = AddChild();
    QPointer<TTestChild> second = AddChild();
    EXPECT_EQ(main.MDIChildCount(), 2);
    main.miCloseClick();
    EXPECT_TRUE(second.isNull());
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(main.MDIChildCount(), 1);
}

TEST_F(MainWindowTest, WindowMenuListsOpenWindows)
{
    TfrmMain& main = CreateMain();
    AddChild()->setWindowTitle("Connected to ORDERS");
    AddChild()->setWindowTitle("Connected to A&B as SYSDBA");
    // The list is built when the menu is about to show, so the signal is sent by hand.
    emit main.miWindow->aboutToShow();
    QStringList captions;
    const QList<QAction*> items = main.miWindow->actions();
    // The window entries come after the menu's fixed items, so the last two actions belong to the
    // two windows.
    for (auto at = items.size() - 2; at < items.size(); ++at)
        captions << items[at]->text();
    // The ampersand before the number makes it the entry's access key. One in a title is doubled
    // so that it is shown as a character: A&B becomes A&&B.
    EXPECT_EQ(captions, QStringList({"&1 Connected to ORDERS", "&2 Connected to A&&B as SYSDBA"}));
    emit main.miWindow->aboutToShow();
    // Showing the menu again must replace the window entries, not add two more.
    EXPECT_EQ(main.miWindow->actions().size(), items.size());
    items.last()->trigger();
    EXPECT_EQ(main.MDIClient->activeSubWindow(), main.MDIClient->subWindowList().last());
}

TEST_F(MainWindowTest, ConnectionPropertiesShowNameValueRows)
{
    TfrmMain& main = CreateMain();
    TTestChild* child = AddChild();
    child->setWindowTitle("Connected to ORDERS");
    // Each text is split at its first equals sign, so "Options=a=b" gives the value "a=b". A text
    // without one still takes a row, but both of its cells stay empty.
    child->Properties = {"Server=localhost", "no separator", "Options=a=b"};
    // Registered before the click that opens the dialog, because the checks run while it is open
    // and accept() then ends it.
    Dialogs.ExpectWindow("frmDSProperties", [](QDialog& dialog) {
        auto& window = static_cast<TfrmDSProperties&>(dialog);
        EXPECT_EQ(window.windowTitle(), "DataSource Properties: Connected to ORDERS");
        // One heading row and three properties.
        ASSERT_EQ(window.sgProperties->RowCount(), 4);
        // Cells takes the column first; the helper turns this round so that the checks read row by
        // row.
        auto text = [&](int row, int column) { return window.sgProperties->Cells(column, row); };
        EXPECT_EQ(text(0, 0), "Parameter");
        EXPECT_EQ(text(0, 1), "Value");
        EXPECT_EQ(text(1, 0), "Server");
        EXPECT_EQ(text(1, 1), "localhost");
        EXPECT_EQ(text(2, 0), "");
        EXPECT_EQ(text(2, 1), "");
        EXPECT_EQ(text(3, 0), "Options");
        EXPECT_EQ(text(3, 1), "a=b");
        window.accept();
    });
    main.miPropertiesClick();
}

} // namespace tavix::app::testing
