// The main window's commands: the command-state update on every change of the
// active form, the menu states computed when a menu opens, the View, data and
// statement-generator commands that act on the active datasource window, the
// recent list, the preferences and the MDI window operations.
#include "app/shell/Main.h"

#include "app/datasources/ChildDS.h"
#include "app/settings/ConnectionText.h"
#include "app/opening/DatasourceOpening.h"
#include "app/settings/OptionsDlg.h"
#include "app/settings/SecretStore.h"
#include "app/settings/Settings.h"
#include "app/datasources/frameData.h"
#include "controls/FramePanel.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/Registry.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <map>

namespace tavix::app {

// --- Datasource windows ---

void TfrmMain::AddChild(TfrmDBChild* child)
{
    // Options are handed over before the window is shown, so the child has them by the time its
    // first show event runs.
    child->SetOptions(&FOptions);
    // addSubWindow wraps the child in a QMdiSubWindow. The MDI area lists the wrappers, so code
    // that walks subWindowList has to go through widget() to get back to the child.
    QMdiSubWindow* window = MDIClient->addSubWindow(child);
    // Closing the wrapper frees it together with the child inside, so a pointer to either must not
    // be kept past a close.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(FImgMenu.Icon(8));
    window->resize(760, 480);
    child->show();
    MDIClient->setActiveSubWindow(window);
}

// Qt reports no active subwindow while a window outside the MDI area, such as a dialog, is active;
// currentSubWindow then still gives the one last used. The result is null when there is no
// subwindow or its widget is not a TfrmDBChild, so callers test it.
TfrmDBChild* TfrmMain::ActiveDBChild() const
{
    QMdiSubWindow* window = MDIClient->activeSubWindow();
    if (!window && !MDIClient->subWindowList().isEmpty())
        window = MDIClient->currentSubWindow();
    return window ? qobject_cast<TfrmDBChild*>(window->widget()) : nullptr;
}

int TfrmMain::MDIChildCount() const
{
    return static_cast<int>(MDIClient->subWindowList().size());
}

// Tries another top-level window of the application first, then the widget of the active or
// current subwindow, and last the main window itself, so the result is never null. When the main
// window is the active one, the choice falls to the MDI area.
QWidget* TfrmMain::ScreenActiveForm() const
{
    QWidget* active = QApplication::activeWindow();
    if (active && active != this)
        return active;
    QMdiSubWindow* window = MDIClient->activeSubWindow();
    if (!window)
        window = MDIClient->currentSubWindow();
    if (window && window->widget())
        return window->widget();
    return const_cast<TfrmMain*>(this);
}

// --- Command-state update ---

void TfrmMain::UpdateCommands()
{
    UpdateCommandsFor(ScreenActiveForm());
}

// Starts from the state that fits no datasource window and then refines it for the child, leaving
// early when there is none or its statement is running. A later call undoes the tool bar states of
// an earlier one, so no caller has to restore them.
void TfrmMain::UpdateCommandsFor(QWidget* activeForm)
{
    // The plug-in menu and the button's drop-down are reset before any early return, so neither
    // keeps showing what belongs to a window that is no longer active.
    miPlugIns->menuAction()->setVisible(false);
    AutoSelectButton()->setMenu(nullptr);
    AutoSelectButton()->setPopupMode(QToolButton::DelayedPopup);

    auto* child = qobject_cast<TfrmDBChild*>(activeForm);
    miView->menuAction()->setEnabled(true);
    for (QAction* button : {btnProperties, btnShowTableList, btnPrint, btnExport, btnImport, btnFind, btnOrder,
             btnFilter, btnGridSetup, btnAutoSelect, btnAutoUpdate, btnAutoDelete, btnAutoInsert, btnAutoCreate,
             btnSQLBuilder, btnDBSchema})
        button->setEnabled(child != nullptr);
    // The builder and the scheme window exist only once their hand-offs are filled.
    btnSQLBuilder->setEnabled(child && Handoffs().SQLBuilder);
    btnDBSchema->setEnabled(child && Handoffs().Scheme);
    // "Tables" pops up the datasource window's item menu: nothing to show without one.
    miTables->setEnabled(child != nullptr);
    // The View items built for the last datasource window stay in the menu here; miViewClick
    // disables them on opening when ActiveDBChild finds no window.
    if (!child)
        return;
    // The hold comes after the buttons were enabled above, as it only switches commands off. The
    // View menu is not rebuilt in this state, since the hold disables it as a whole.
    if (child->StatementRunning()) {
        HoldCommandsWhileRunning();
        return;
    }

    // Print, export and import exist only once their subsystem has filled its hand-off.
    if (TframeGrid* frame = child->frameTableData) {
        btnPrint->setEnabled(frame->KVPrintData != nullptr);
        btnExport->setEnabled(frame->KVEWizardDlg != nullptr);
    }
    btnImport->setEnabled(Handoffs().ImportWizard && !child->DataReadOnly());
    // isHidden tells whether the panel itself was hidden. isVisible would also be false while a
    // parent is not on screen, and the button would then pop up wrongly.
    btnShowTableList->setChecked(!child->pnlDBItems->isHidden());
    // The button only borrows the child's menu: setMenu takes no ownership.
    AutoSelectButton()->setMenu(child->pmSelectSQL);
    AutoSelectButton()->setPopupMode(QToolButton::MenuButtonPopup);

    // Every View item after "Tables" goes; the window's kinds 1 .. n-1 come in.
    const QList<QAction*> viewItems = miView->actions();
    // The loop walks a copy of the action list because removeAction changes the menu's own list.
    for (QAction* item : viewItems) {
        if (item == miViewTables->menuAction())
            continue;
        miView->removeAction(item);
        FViewGroup->removeAction(item);
        // These three items are members of the main window, so they leave the menu but are not
        // freed. The others are freed by the event loop, which keeps an item valid while its own
        // signal is still being handled.
        if (item != miViewSP && item != miViewFiles && item != miViewFunctions)
            item->deleteLater();
    }
    const int kinds = child->cbTypeDBI->count();
    // Kind 0 is what the "Tables" submenu stands for, so it gets no item here. With four entries
    // in the combo box the loop adds miViewKind1 to miViewKind3.
    for (int kind = 1; kind < kinds; ++kind) {
        auto* item = new QAction(child->cbTypeDBI->itemText(kind), miView);
        item->setObjectName(QString("miViewKind%1").arg(kind));
        // The combo box index travels in the item's data: miViewFunctionsClick sets it back on the
        // combo box and miViewClick compares with it to place the check mark.
        item->setData(kind);
        item->setCheckable(true);
        item->setChecked(kind == child->cbTypeDBI->currentIndex());
        FViewGroup->addAction(item);
        miView->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { miViewFunctionsClick(item); });
    }

    // The copies of the previous window are cleared even when this one has no plug-ins; otherwise
    // they would pile up with each update.
    miPlugIns->clear();
    const bool hasPlugIns = !child->pmPlugIns->actions().isEmpty();
    miPlugIns->menuAction()->setVisible(hasPlugIns);
    if (hasPlugIns) {
        miPlugIns->setTitle(child->GetPlugInsCaption());
        CopyPlugIns(child->pmPlugIns, miPlugIns);
    }
}

// Only disables. The tool bar buttons, miTables and the View menu come back with the next
// UpdateCommandsFor, the remaining menu items when miDatasourcesClick or miToolsClick runs.
// btnShowTableList is left out, so the table panel can still be toggled during a statement.
void TfrmMain::HoldCommandsWhileRunning()
{
    for (QAction* command : {btnProperties, btnPrint, btnExport, btnImport, btnFind, btnOrder, btnFilter,
             btnGridSetup, btnAutoSelect, btnAutoUpdate, btnAutoDelete, btnAutoInsert, btnAutoCreate, btnSQLBuilder,
             btnDBSchema, miTables, miView->menuAction(), miProperties, miDataFillOut, miAutoSQL->menuAction(),
             miSQLBuilder, miDBScheme})
        command->setEnabled(false);
}

// Each datasource window is told to abandon its statement before the base class handles the close,
// whether or not one is running.
void TfrmMain::closeEvent(QCloseEvent* event)
{
    for (QMdiSubWindow* window : MDIClient->subWindowList())
        if (auto* child = qobject_cast<TfrmDBChild*>(window->widget()))
            child->AbandonStatement();
    QMainWindow::closeEvent(event);
}

// Copies every item with its state; a copy's click runs the source item, so
// the source's handler and sender stay what the datasource window expects.
// Radio groups and the default item are rebuilt among the copies.
void TfrmMain::CopyPlugIns(QMenu* source, QMenu* target)
{
    // Maps a source radio group to its copy. The map lives for one call and a submenu is copied by
    // its own call, so a group that spans two menu levels becomes one separate group per level.
    std::map<QActionGroup*, QActionGroup*> groups;
    for (QAction* item : source->actions()) {
        if (item->isSeparator()) {
            target->addSeparator();
            continue;
        }
        QAction* copy = nullptr;
        // An item with a submenu is represented by the new menu's own action, which is why it gets
        // no trigger connection; its contents are copied by recursion.
        if (QMenu* sub = item->menu()) {
            QMenu* copyMenu = target->addMenu(item->icon(), item->text());
            copy = copyMenu->menuAction();
            CopyPlugIns(sub, copyMenu);
        } else {
            copy = new QAction(item->icon(), item->text(), target);
            // The source item is the connection's context, so Qt drops the connection when that
            // item is destroyed and a leftover copy then does nothing.
            connect(copy, &QAction::triggered, item, [item] { item->trigger(); });
            target->addAction(copy);
        }
        copy->setObjectName(item->objectName());
        // Checkable is set before checked because only a checkable action can show a check. Both
        // precede joining the group, which takes a checked action as its current one when it is
        // added.
        copy->setCheckable(item->isCheckable());
        copy->setChecked(item->isChecked());
        copy->setEnabled(item->isEnabled());
        copy->setVisible(item->isVisible());
        copy->setShortcut(item->shortcut());
        copy->setData(item->data());
        copy->setProperty("imageIndex", item->property("imageIndex"));
        copy->setFont(item->font());
        if (QActionGroup* group = item->actionGroup()) {
            // Looking up a new group inserts a null pointer, and the reference lets the next lines
            // fill that slot. Later items of the same group find the copy already made.
            QActionGroup*& copyGroup = groups[group];
            if (!copyGroup) {
                copyGroup = new QActionGroup(target);
                copyGroup->setExclusionPolicy(group->exclusionPolicy());
            }
            copyGroup->addAction(copy);
        }
        if (source->defaultAction() == item)
            target->setDefaultAction(copy);
    }
}

// --- Menu states computed when a menu opens ---

void TfrmMain::RebuildRecentMenus()
{
    // clear() deletes the items the menus own.
    miReopen->clear();
    pmRecent->clear();
    int index = 0;
    for (const TDBPickItem& entry : FOptions.RecentList) {
        // Each menu gets its own action, because clear() deletes what a menu owns and a shared
        // action would vanish from the other menu too.
        for (QMenu* menu : {miReopen, pmRecent}) {
            auto* item = new QAction(FImgMenu.Icon(entry.DBType), RecentCaption(entry), menu);
            // DBName can be a whole connection string, so it passes through StripPasswordKeys
            // before it appears in the tips.
            const QString name = StripPasswordKeys(entry.DBName);
            item->setStatusTip(name);
            item->setToolTip(name);
            item->setData(index);
            item->setProperty("imageIndex", int(entry.DBType));
            // The index is the entry's position at the time of building. Any change to the list
            // makes it stale, so the menus are rebuilt on each opening.
            connect(item, &QAction::triggered, this, [this, index] { miRecentItemClick(index); });
            menu->addAction(item);
        }
        ++index;
    }
    const bool any = !FOptions.RecentList.empty();
    miReopen->menuAction()->setEnabled(any);
    // With an empty list the button loses its arrow and menu and acts as a plain Open button.
    OpenButton()->setPopupMode(any ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
    OpenButton()->setMenu(any ? pmRecent : nullptr);
}

// The items are first enabled by window count and the running check comes last, since it has to
// override them.
void TfrmMain::miDatasourcesClick()
{
    RebuildRecentMenus();
    const bool anyChild = MDIChildCount() > 0;
    miClose->setEnabled(anyChild);
    miProperties->setEnabled(anyChild);
    if (TfrmDBChild* child = ActiveDBChild(); child && child->StatementRunning())
        HoldCommandsWhileRunning();
}

// The drop-down of the Open button needs the same fresh list and states as the menu.
void TfrmMain::pmRecentPopup()
{
    miDatasourcesClick();
}

void TfrmMain::miToolsClick()
{
    const bool anyChild = MDIChildCount() > 0;
    for (QAction* item : {miDataFillOut, miSQLBuilder, miDBScheme, miAutoSQL->menuAction()})
        item->setEnabled(anyChild);
    // Narrows the loop's result: these two also need their hand-off filled, not just an open
    // window.
    miSQLBuilder->setEnabled(anyChild && Handoffs().SQLBuilder);
    miDBScheme->setEnabled(anyChild && Handoffs().Scheme);
    if (TfrmDBChild* child = ActiveDBChild(); child && child->StatementRunning())
        HoldCommandsWhileRunning();
}

// Enables the items that apply and then checks the one that matches what the window shows, read
// from its combo box and tabs. Nothing is remembered here, so a change made inside the window is
// picked up too.
void TfrmMain::miViewClick()
{
    TfrmDBChild* child = ActiveDBChild();
    for (QAction* item : miView->actions())
        item->setEnabled(child != nullptr && !child->StatementRunning());
    if (!child || child->StatementRunning())
        return;
    // A metadata item whose tab the window's layer does not have would do
    // nothing (an engine folder keeps no checks, references, rights or family).
    for (QAction* item : FTablesGroup->actions()) {
        // An item's tag is its metadata tab index plus 2. With five tabs, tags 2 to 6 give 0 to 4
        // and stay enabled, while tag 7 gives 5 and is disabled. Tag 0, the data page, gives -2
        // and passes for any count.
        const int tab = item->data().toInt() - 2;
        item->setEnabled(tab < child->tcSysInfo->count());
    }
    const int kind = child->cbTypeDBI->currentIndex();
    if (kind == 0) {
        miViewTables->menuAction()->setChecked(true);
        if (child->tsInfo->currentIndex() == itData) {
            miData->setChecked(true);
        } else {
            // The inverse of the step above: tab 0 is looked up as tag 2.
            const int tag = child->tcSysInfo->currentIndex() + 2;
            for (QAction* item : FTablesGroup->actions())
                if (item != miData && item->data().toInt() == tag)
                    item->setChecked(true);
        }
    } else {
        for (QAction* item : miView->actions())
            if (item != miViewTables->menuAction() && item->data().toInt() == kind)
                item->setChecked(true);
    }
}

// --- View commands ---

void TfrmMain::miViewFunctionsClick(QObject* sender)
{
    TfrmDBChild* child = ActiveDBChild();
    auto* item = qobject_cast<QAction*>(sender);
    if (!child || !item)
        return;
    // The index is set first, then the child's click handler is run to act on the new kind.
    child->cbTypeDBI->setCurrentIndex(item->data().toInt());
    child->rgDBIServerClick();
}

// Brings the window back to kind 0 if needed, then opens either the data page (tag 0) or a
// metadata tab. The kind must be switched first, as the pages chosen afterwards belong to it.
void TfrmMain::miFamilyClick(QObject* sender)
{
    TfrmDBChild* child = ActiveDBChild();
    auto* item = qobject_cast<QAction*>(sender);
    if (!child || !item)
        return;
    if (child->cbTypeDBI->currentIndex() != 0) {
        child->cbTypeDBI->setCurrentIndex(0);
        child->rgDBIServerClick();
    }
    const int tag = item->data().toInt();
    if (tag == 0) {
        child->tsInfo->setCurrentIndex(itData);
        child->tsInfoClick();
        return;
    }
    // Blocks the tab bar's signals until the method returns, so selecting the tab does not start
    // its connected handlers; the tsInfoClick call below does the work once. Tag 5, for example,
    // selects tab 3.
    const QSignalBlocker quiet(child->tcSysInfo);
    child->tcSysInfo->setCurrentIndex(tag - 2);
    child->tsInfo->setCurrentIndex(itMetadata);
    child->tsInfoClick();
}

// --- Data tool bar and statement generators ---

void TfrmMain::btnPrintClick(QObject* sender)
{
    TfrmDBChild* child = ActiveDBChild();
    auto* button = qobject_cast<QAction*>(sender);
    if (!child || !button)
        return;
    TframeGrid* frame = child->frameTableData;
    switch (button->data().toInt()) {
    case 1: frame->KVDBNavigatorPrintData(child->miPrint); break;
    case 2: {
        // On the Queries page the user looks at the statement's result: that
        // is what Export means there, as the result grid's own menu has it.
        TframeGrid* shown = child->tsInfo->currentIndex() == itQueries && child->frameSQLData
                                ? child->frameSQLData
                                : frame;
        shown->dbgDataExportData(child->miExport);
        break;
    }
    case 3: child->KVDBGridInfoImportData(child->miImport); break;
    case 4: frame->KVDBNavigatorClick(frame, controls::TKVNavigateBtn::sbFind); break;
    case 5: child->miOrderClick(child->miOrder); break;
    case 6: frame->KVDBNavigatorClick(frame, controls::TKVNavigateBtn::sbFilter); break;
    case 7: frame->dbgDataSetupGrid(frame); break;
    default: break;
    }
}

void TfrmMain::miAutoCreateTableClick(QObject* sender)
{
    TfrmDBChild* child = ActiveDBChild();
    auto* item = qobject_cast<QAction*>(sender);
    if (!child || !item)
        return;
    // The Queries page is brought up before the generator runs, so the user is on the page when
    // the handler chosen by the item's data, 1 to 5, does its work.
    child->tsInfo->setCurrentIndex(itQueries);
    child->tsInfoClick();
    switch (item->data().toInt()) {
    case 1: child->btnSelectClick(item); break;
    case 2: child->btnUpdateClick(item); break;
    case 3: child->btnDeleteClick(item); break;
    case 4: child->btnInsertClick(item); break;
    case 5: child->btnCreateClick(item); break;
    default: break;
    }
}

// Goes by ScreenActiveForm, the same choice UpdateCommands makes when it sets this button's check,
// so a click while another form is active changes no panel.
void TfrmMain::btnShowTableListClick()
{
    // The action has already toggled its own down state.
    auto* child = qobject_cast<TfrmDBChild*>(ScreenActiveForm());
    if (child)
        child->pnlDBItems->setVisible(btnShowTableList->isChecked());
}

void TfrmMain::miSQLBuilderClick()
{
    if (TfrmDBChild* child = ActiveDBChild())
        child->miSQLBuilderClick(child->miSQLBuilder);
}

void TfrmMain::miDBSchemeClick()
{
    if (TfrmDBChild* child = ActiveDBChild())
        child->ShowScheme();
}

void TfrmMain::miDataFillOutClick()
{
    if (TfrmDBChild* child = ActiveDBChild())
        child->miFillOutClick(child->miFillOut);
}

// Uses the active form rather than ActiveDBChild, matching how UpdateCommandsFor enables the item.
void TfrmMain::miTablesClick()
{
    if (auto* child = qobject_cast<TfrmDBChild*>(ScreenActiveForm()))
        ui::RunPopupMenu(*child->pmDatabase, QCursor::pos());
}

// --- Datasources ---

void TfrmMain::miOpenClick()
{
    if (!FSetup.Opening) {
        ui::MessageDlg("Selected database type is not supported now.", ui::TMsgDlgType::mtWarning,
            {ui::TMsgDlgBtn::mbOK});
        return;
    }
    TDBPickItem choice;
    // These values are the starting point for the login. If it is confirmed, the choice is opened
    // by the same path as a recent entry; if not, nothing changes.
    choice.DBType = dkADO;
    choice.SQLDialect = -1;
    if (FSetup.Opening->ExecuteDBLogin(choice))
        OpenDatasource(choice);
}

// The common end of miOpenClick and miRecentItemClick. Only a datasource that really opened enters
// the recent list, so a failed attempt leaves the list as it was.
void TfrmMain::OpenDatasource(const TDBPickItem& item)
{
    // The comparison relies on the order of the enumerators: a kind placed after dkDriverPack is
    // refused until this test is changed.
    if (!FSetup.Opening || item.DBType == dkAdvantage || item.DBType > dkDriverPack) {
        ui::MessageDlg("Selected database type is not supported now.", ui::TMsgDlgType::mtWarning,
            {ui::TMsgDlgBtn::mbOK});
        return;
    }
    if (FSetup.Opening->OpenDatasource(*this, item))
        AddRecent(item);
}

void TfrmMain::AddRecent(const TDBPickItem& item)
{
    // The namespace is needed: inside the class the plain name finds this method and not the free
    // function. The new entry must end up at the front, where the next step takes it from.
    app::AddRecent(FOptions.RecentList, item);
    // The password is kept only where the desktop keeps secrets; without a
    // store the entry asks for it when reopened.
    TDBPickItem& entry = FOptions.RecentList.front();
    // After a successful write the password also stays in the entry in memory, so reopening it in
    // this session does not have to ask the store.
    if (!FSetup.Secrets || !FSetup.Secrets->WriteSecret(RecentSecretKey(entry), entry.Password))
        entry.Password.clear();
}

void TfrmMain::miRecentItemClick(int index)
{
    // The index comes from a menu item built earlier, so it is checked against the list as it is
    // now.
    if (index < 0 || index >= static_cast<int>(FOptions.RecentList.size()))
        return;
    // A copy, not a reference: opening leads to AddRecent, which changes the list while the entry
    // is still in use.
    TDBPickItem entry = FOptions.RecentList[static_cast<std::size_t>(index)];
    // A password may belong to an entry without a user name too (a
    // connection string's, a protected table's): the store is asked whatever
    // the user name. Only a datasource whose login needs one asks the user
    // when the store has none; an engine folder opens without.
    if (entry.Password.isEmpty()) {
        std::optional<QString> kept;
        if (FSetup.Secrets)
            kept = FSetup.Secrets->ReadSecret(RecentSecretKey(entry));
        // A stored empty password counts as an answer too, and no prompt follows. Only a missing
        // secret leads to the question.
        if (kept) {
            entry.Password = *kept;
        } else if (OpensWithPassword(entry)) {
            QString password;
            const QString prompt = entry.UserName.isEmpty() ? QString("Password:") : "Password for " + entry.UserName + ":";
            // Cancelling the prompt gives up the reopening.
            if (!ui::InputQuery("Reopen " + RecentCaption(entry), prompt, password, true))
                return;
            entry.Password = password;
        }
    }
    OpenDatasource(entry);
}

void TfrmMain::miReopenManagerClick()
{
    TfrmReopenList dialog(FOptions.RecentList, FImgMenu, this);
    // The secret is deleted under the same key it was written with, so removing an entry leaves no
    // password behind in the store. The callback must be set before the dialog runs.
    dialog.OnDeleted = [this](const TDBPickItem& removed) {
        if (FSetup.Secrets)
            FSetup.Secrets->DeleteSecret(RecentSecretKey(removed));
    };
    ui::Execute(dialog);
}

void TfrmMain::miCloseClick()
{
    if (QMdiSubWindow* window = MDIClient->activeSubWindow()) {
        // A statement still running works on the window's query: the
        // window's own close asks the server to stop it, and stays.
        if (TfrmDBChild* child = ActiveDBChild(); child && child->StatementRunning()) {
            child->close();
            return;
        }
        // Freed at once, not at the next turn of the event loop, so the
        // command state that follows no longer sees it.
        MDIClient->removeSubWindow(window);
        // Destroys the child along with its wrapper and sends no close event.
        delete window;
        UpdateCommands();
    }
}

// The child describes itself as text lines, and the dialog shows them modally.
void TfrmMain::miPropertiesClick()
{
    TfrmDBChild* child = ActiveDBChild();
    if (MDIChildCount() == 0 || !child)
        return;
    QStringList lines;
    child->GetProperties(lines);
    TfrmDSProperties window(this);
    window.setWindowTitle("DataSource Properties: " + child->windowTitle());
    window.ShowLines(lines);
    ui::Execute(window);
}

void TfrmMain::miBDEConfigClick()
{
    // The engine reports this when it is not installed at all.
    constexpr int EngineMissing = 1;
    TfrmDSProperties window(this);
    window.setWindowTitle("BDE properties");
    TBDEInformation info;
    {
        sys::Registry registry;
        registry.SetRootKey(sys::HKEY_LOCAL_MACHINE);
        // A missing key or value is no error: ConfigFile keeps its initial value and the engine is
        // still queried.
        if (registry.OpenKeyReadOnly("SOFTWARE\\Borland\\Database Engine") && registry.ValueExists("CONFIGFILE01"))
            info.ConfigFile = QString::fromStdString(registry.ReadString("CONFIGFILE01"));
    }
    // Without a reader the result is 1, so the user gets the same message as when the engine
    // reports itself missing. Only 0 leads to the property window.
    const int result = FSetup.ReadBDEInformation ? FSetup.ReadBDEInformation(info) : EngineMissing;
    if (result != 0) {
        ui::MessageBox("Error of BDE initialization (" + QString::number(result) + ").", "Error",
            ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    window.ShowRows(BDEInformationRows(info));
    ui::Execute(window);
}

// --- Preferences and settings ---

void TfrmMain::miOptionsClick()
{
    // The dialog is filled from the options and writes them back only on OK, so cancelling leaves
    // FOptions untouched.
    TfrmOptions dialog(this);
    dialog.LoadFrom(FOptions);
    if (ui::Execute(dialog) == ui::TModalResult::mrOk)
        dialog.StoreTo(FOptions);
}

void TfrmMain::LoadSettings()
{
    sys::IniFile ini(FSettingsFileName.toStdString());
    ReadSettings(ini, FOptions);
    // A password an old file kept goes to the secret store, or is dropped.
    for (TDBPickItem& entry : FOptions.RecentList) {
        if (entry.Password.isEmpty())
            continue;
        // The same rule as in AddRecent: without a store, or when the write fails, the password is
        // cleared from the entry.
        if (!FSetup.Secrets || !FSetup.Secrets->WriteSecret(RecentSecretKey(entry), entry.Password))
            entry.Password.clear();
    }
}

void TfrmMain::SaveSettings()
{
    sys::IniFile ini(FSettingsFileName.toStdString());
    // It names databases, hosts and users: for its owner's eyes only.
    ini.SetOwnerOnly(true);
    WriteSettings(ini, FOptions);
}

// --- Window menu ---

void TfrmMain::RebuildWindowList()
{
    const QList<QAction*> items = miWindow->actions();
    // Whatever follows the separator belongs to the window list, and the fixed commands stand
    // before it. The separator must be in the menu: otherwise indexOf gives -1 and the loop,
    // starting at 0, would take out every item.
    const auto first = items.indexOf(FWindowListSeparator);
    for (auto at = first + 1; at < items.size(); ++at) {
        miWindow->removeAction(items[at]);
        items[at]->deleteLater();
    }
    const QList<QMdiSubWindow*> windows = MDIClient->subWindowList();
    FWindowListSeparator->setVisible(!windows.isEmpty());
    int number = 1;
    for (QMdiSubWindow* window : windows) {
        QString caption = window->windowTitle();
        // A single ampersand would be taken as a shortcut mark, so "A&B" becomes "A&&B" and is
        // displayed as typed.
        caption.replace('&', "&&");
        // The first nine windows get their digit as the shortcut key. The caption is put in last,
        // so a "%1" inside it is not taken for a placeholder.
        auto* item = new QAction(number < 10 ? QString("&%1 %2").arg(number).arg(caption) : caption, miWindow);
        item->setCheckable(true);
        item->setChecked(window == MDIClient->activeSubWindow());
        // The item holds a plain pointer to the window, so the list has to be rebuilt once a
        // window is gone.
        connect(item, &QAction::triggered, this, [this, window] { MDIClient->setActiveSubWindow(window); });
        miWindow->addAction(item);
        ++number;
    }
}

// Horizontal stacks the windows as full-width strips, the other orientation sets them side by side
// as full-height columns. Minimized and hidden windows take no share of the area.
void TfrmMain::Tile(Qt::Orientation orientation)
{
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* window : MDIClient->subWindowList())
        if (!window->isMinimized() && window->isVisible())
            windows.append(window);
    // Also keeps the divisions below from dividing by zero.
    if (windows.isEmpty())
        return;
    const QRect area = MDIClient->viewport()->rect();
    const int count = static_cast<int>(windows.size());
    for (int i = 0; i < count; ++i) {
        QMdiSubWindow* window = windows[i];
        // A maximized window must return to its normal state before it can take the given
        // geometry.
        window->showNormal();
        if (orientation == Qt::Horizontal) {
            // Integer division: 500 pixels for three windows give 166 each, with tops at 0, 166
            // and 332, and the last 2 pixels stay free.
            const int height = area.height() / count;
            window->setGeometry(0, i * height, area.width(), height);
        } else {
            const int width = area.width() / count;
            window->setGeometry(i * width, 0, width, area.height());
        }
    }
}

// Lines up the minimized windows along the bottom edge from left to right, each starting where the
// one before ends. There is no second row when they exceed the width.
void TfrmMain::ArrangeIcons()
{
    const QRect area = MDIClient->viewport()->rect();
    int x = 0;
    for (QMdiSubWindow* window : MDIClient->subWindowList()) {
        if (!window->isMinimized())
            continue;
        window->move(x, area.height() - window->height());
        x += window->width();
    }
}

void TfrmMain::miMinimizeAllClick()
{
    const QList<QMdiSubWindow*> windows = MDIClient->subWindowList();
    // Counts down from the last window to index 0; the test precedes the decrement's use, so an
    // empty list skips the loop.
    for (auto at = windows.size(); at-- > 0;)
        windows[at]->showMinimized();
}

// --- Web component texts ---

QString TfrmMain::WebActionText(int action)
{
    // The position is the numeric value of the action, so the texts must keep the order of its
    // enumerators: 7 gives "Comparing...". A new text also needs the bound 11 below raised.
    static const char* const texts[] = {"Idle", "Connecting...", "Connected.", "Disconnecting...",
        "Disconnected.", "File search...", "File found.", "Comparing...", "Compared.", "Downloading...",
        "Downloaded."};
    return action >= 0 && action < 11 ? texts[action] : QString();
}

QString TfrmMain::WebStatusText(int status)
{
    static const char* const texts[] = {"In progress...", "Completed.", "Failed.", "Skipped",
        "Remote file is not found"};
    // The bound is the number of texts, and a value outside it gives an empty string, which blanks
    // the status bar message.
    return status >= 0 && status < 5 ? texts[status] : QString();
}

QString TfrmMain::WebProgressText(qint64 current, qint64 total)
{
    // Without a total size there is no percentage to give.
    if (total <= 0)
        return QString("Downloaded %1 bytes").arg(current);
    // Multiplying before dividing keeps the fraction that integer division would lose: 512 of 2048
    // gives 51200 / 2048 = 25. The percentage is rounded down, so 999 of 1000 shows 99.
    return QString("Downloaded %1 of %2 bytes (%3%)").arg(current).arg(total).arg(current * 100 / total);
}

// The abort flag is left unnamed because this handler never stops a transfer.
void TfrmMain::KVWebDirectProgress(qint64 current, qint64 total, bool&)
{
    StatusBar->showMessage(WebProgressText(current, total));
    // Lets the status bar repaint during the transfer. Pending user input is handled here as well,
    // so other commands can run before this call returns.
    QApplication::processEvents();
}

} // namespace tavix::app
