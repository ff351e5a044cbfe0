// The main window's construction: menus, tool bars, logo, status bar and the
// MDI area, and the create and destroy steps around the settings file.
#include "app/shell/Main.h"

#include "app/shell/About.h"
#include "app/program/AppInfo.h"
#include "app/datasources/ChildDS.h"
#include "app/dialogs/DSExplorer.h"
#include "app/shell/LockWaitNotice.h"
#include "app/program/Screen.h"
#include "app/settings/Settings.h"
#include "platform/ui/ShellOpen.h"
#include "app/log/ExceptionLog.h"
#include "controls/AngleLabel.h"
#include "platform/ui/Dialogs.h"

#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace tavix::app {

namespace {

// Builds the main window in a fixed order: exception log, lock notice, central area, menus, tool
// bars, settings, and last the hooks that follow the active window. NewAction and NewMenu give the
// commands their object names, and actions also carry a tag and image number, so that several
// related commands can share one handler and be told apart by the sender passed to it. Tool bar
// buttons mostly lead to the same handlers as the menu items. The destructor removes the hooks
// before it saves the settings, and the methods at the end run the tip, About and explorer
// windows.
QAction* NewAction(QObject* owner, const char* name, const QString& caption, int image, int tag,
    const TImageList& images)
{
    auto* action = new QAction(caption, owner);
    action->setObjectName(name);
    action->setData(tag);
    action->setProperty("imageIndex", image);
    // A negative number means no picture: miClose passes -1 and gets no icon, while its imageIndex
    // property still records the -1.
    if (image >= 0)
        action->setIcon(images.Icon(image));
    return action;
}

QMenu* NewMenu(QWidget* owner, const char* name, const QString& caption)
{
    auto* menu = new QMenu(caption, owner);
    menu->setObjectName(name);
    // A menu shows up in its parent menu or bar through its menuAction, which is a separate
    // object. Both get the same name, so a search by object name finds the one or the other
    // depending on the type asked for.
    menu->menuAction()->setObjectName(name);
    return menu;
}

} // namespace

// The order of the steps matters. The log comes first because later steps report to it or
// configure it, MDIClient must exist before CreateMenus connects to it, and CreateToolBars uses
// pmRecent and miAbout from CreateMenus.
TfrmMain::TfrmMain(TMainWindowSetup setup, QWidget* parent)
    : QMainWindow(parent), FSetup(std::move(setup)), FImgMenu(MenuImages())
{
    setObjectName("frmMain");
    setWindowTitle("Tavix Navigator v2.8");
    setWindowIcon(FImgMenu.Icon(8));
    // Read from FSetup, not from the parameter: setup was moved from in the initializer list and
    // its contents can no longer be relied on.
    FSettingsFileName = FSetup.SettingsFileName.isEmpty() ? DefaultSettingsFileName() : FSetup.SettingsFileName;

    CreateExceptionLog();
    // The window owns the notice as its child, so no pointer is kept. It is destroyed with the
    // window's other children, and its destructor then clears the engine's watcher.
    new TLockWaitNotice(this);
    CreateWebComponents();

    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    lblLogo = new controls::TAngleLabel(central);
    lblLogo->setObjectName("lblLogo");
    // The text is turned by 90 degrees and runs along the left edge, so this width has to hold the
    // height of the letters. The font below is sized in pixels (21 in a strip of 30) and so does
    // not grow with the screen's DPI setting as a point size would.
    lblLogo->setFixedWidth(30);
    lblLogo->SetAngle(90);
    lblLogo->SetStyle(controls::TStyleLabel::slLowered);
    lblLogo->SetShadowColor(Qt::white);
    // The product's name once: a maker's name before it would repeat it.
    lblLogo->setText("Tavix Navigator");
    QFont logoFont("Comic Sans MS");
    logoFont.setPixelSize(21);
    lblLogo->setFont(logoFont);
    QPalette logoPalette = lblLogo->palette();
    logoPalette.setColor(QPalette::WindowText, Qt::gray);
    lblLogo->setPalette(logoPalette);
    lblLogo->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    layout->addWidget(lblLogo);
    MDIClient = new QMdiArea(central);
    MDIClient->setObjectName("MDIClient");
    MDIClient->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MDIClient->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Stretch 1 against the label's fixed width gives the MDI area all the remaining width when
    // the window is resized.
    layout->addWidget(MDIClient, 1);
    setCentralWidget(central);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    setStatusBar(StatusBar);

    CreateMenus();
    CreateToolBars();
    // The tip window comes from the program block; without it the command
    // would do nothing, so it stays disabled.
    miTips->setEnabled(static_cast<bool>(FSetup.ShowTips));

    // FormCreate. A settings file that cannot be read is reported like any
    // failed command; the window then starts with the defaults.
    try {
        LoadSettings();
    } catch (...) {
        // LoadSettings may have filled some of the options before it threw. Starting again from a
        // fresh object avoids a mix of values read from the file and defaults.
        FOptions = TTavixOptions();
        HandleException(this, std::current_exception());
    }
    RebuildRecentMenus();
    FFirstActivation = true;
    KVExceptionLog1->SendTo().SetScreenshotFormat(TKVLScreenshotFormat::sfJpeg);
    // Hooked only now, so that changes of focus or active window during construction do not call
    // UpdateCommands on a half-built window. Both signals below go through Screen, which calls
    // back here. Since nothing earlier was followed, UpdateCommands is called once by hand at the
    // end.
    Screen().OnActiveFormChange = [this] { UpdateCommands(); };
    connect(MDIClient, &QMdiArea::subWindowActivated, this, [] { Screen().ActiveFormChanged(); });
    connect(qApp, &QApplication::focusChanged, this, [] { Screen().ActiveFormChanged(); });
    UpdateCommands();
}

TfrmMain::~TfrmMain()
{
    // FormDestroy: unhook, then write the whole settings file.
    Screen().OnActiveFormChange = nullptr;
    // Destroying the child widgets can still move the focus. Without this, focusChanged would go
    // on reaching the lambda connected for this window while it is being torn down.
    disconnect(qApp, nullptr, this, nullptr);
    // An exception that left a destructor would end the program, so a failed save is reported here
    // instead. The save runs in the destructor's body, while the child widgets and options still
    // exist.
    try {
        SaveSettings();
    } catch (...) {
        HandleException(this, std::current_exception());
    }
}

// The logger comes into being with the window, before the create handler,
// and remembers whatever exception handler was installed before it.
void TfrmMain::CreateExceptionLog()
{
    KVExceptionLog1 = new TKVExceptionLog(this);
    KVExceptionLog1->setObjectName("KVExceptionLog1");
    KVExceptionLog1->SetLogFile("kvevents.log");
    KVExceptionLog1->SetFormats({TKVLFormat::lfDate, TKVLFormat::lfTime, TKVLFormat::lfPhysAddress,
        TKVLFormat::lfMessage, TKVLFormat::lfSeparator, TKVLFormat::lfSourceLine});
    KVExceptionLog1->SetOptions(
        {TKVLAOption::laShowSendEMail, TKVLAOption::laShowSupportLink, TKVLAOption::laShowSourceLine});
    TKVLSendTo& sendTo = KVExceptionLog1->SendTo();
    sendTo.SetEMail(SupportMailAddress);
    sendTo.SetEMailSubject("Tavix bug report");
    // The two %s places stay in the text as they are; this method does not fill them. The line of
    // 74 hyphens separates the fixed text from the space for the user's comment.
    sendTo.SetEMailBody(
        "This message contain technical information about program execution error.\r\n"
        "Please, press the \"Send\" button in your mailer to send this message to on-line product support. "
        "If \"Send\" button is disabled, please forward this message to %s. Also, you can send this file %s as "
        "attachment in your message to us. We will be glad to receive this bug report from you in any form. "
        "This report does NOT contain any CONFIDENTIAL information. You can insert your comment in this message "
        "after horisontal line below.\r\n"
        + QString(74, '-') + "\r\nPLEASE, INSERT YOUR COMMENT HERE: ");
    sendTo.SetEMailOpenBeforeSend(true);
    sendTo.SetWWW(ProductWebPage);
    sendTo.SetAttachScreenShot(true);
    sendTo.SetAttachLog(false);
    // Switched on last, when the file name, formats, options and mail settings are all in place.
    KVExceptionLog1->SetActive(true);
}

void TfrmMain::CreateMenus()
{
    const TImageList& img = FImgMenu;
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu");

    miDatasources = NewMenu(this, "miDatasources", "&Datasources");
    miOpen = NewAction(this, "miOpen", "&Open", 8, 0, img);
    miReopen = NewMenu(this, "miReopen", "&Reopen");
    miClose = NewAction(this, "miClose", "&Close", -1, 0, img);
    miProperties = NewAction(this, "miProperties", "Connection properties...", 9, 0, img);
    miBDEConfig = NewAction(this, "miBDEConfig", "BDE Information...", 10, 0, img);
    miExit = NewAction(this, "miExit", "&Exit", 7, 0, img);
    miExit->setShortcut(QKeySequence("Alt+X"));
    miDatasources->addAction(miOpen);
    miDatasources->addMenu(miReopen);
    miDatasources->addAction(miClose);
    miDatasources->addSeparator();
    miDatasources->addAction(miProperties);
    miDatasources->addAction(miBDEConfig);
    miDatasources->addSeparator();
    miDatasources->addAction(miExit);
    bar->addMenu(miDatasources);

    miTables = NewAction(this, "miTables", "T&ables", -1, 0, img);
    bar->addAction(miTables);

    miView = NewMenu(this, "miView", "&View");
    miViewTables = NewMenu(this, "miViewTables", "Tables");
    miData = NewAction(this, "miData", "&Data", -1, 0, img);
    miFields = NewAction(this, "miFields", "Fields", -1, 2, img);
    miIndices = NewAction(this, "miIndices", "Indices", -1, 3, img);
    miChecks = NewAction(this, "miChecks", "Checks", -1, 4, img);
    miReferences = NewAction(this, "miReferences", "References", -1, 5, img);
    miSecurity = NewAction(this, "miSecurity", "Security", -1, 6, img);
    miFamily = NewAction(this, "miFamily", "Family", -1, 7, img);
    FTablesGroup = new QActionGroup(this);
    miViewTables->addAction(miData);
    miViewTables->addSeparator();
    // The seven views form one exclusive group and share miFamilyClick, which receives the clicked
    // action as sender. Their tags are 0 for miData and 2 to 7 for the others; 1 is not used.
    // miData already stands above the separator, so it is not added to the menu a second time.
    for (QAction* item : {miData, miFields, miIndices, miChecks, miReferences, miSecurity, miFamily}) {
        item->setCheckable(true);
        FTablesGroup->addAction(item);
        if (item != miData)
            miViewTables->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { miFamilyClick(item); });
    }
    // setChecked does not emit triggered, so the initial choice is marked without running
    // miFamilyClick.
    miData->setChecked(true);
    FViewGroup = new QActionGroup(this);
    // The submenu's own action takes part in the exclusive view group with the three items below,
    // so checking Stored procedures, for example, unchecks Tables. The tags in this group run from
    // 0 (Tables) to 3 (Functions) and overlap those of the tables group, so a tag has a meaning
    // only together with its group.
    miViewTables->menuAction()->setCheckable(true);
    miViewTables->menuAction()->setChecked(true);
    miViewTables->menuAction()->setData(0);
    FViewGroup->addAction(miViewTables->menuAction());
    miView->addMenu(miViewTables);
    miViewSP = NewAction(this, "miViewSP", "Stored procedures", -1, 1, img);
    miViewFiles = NewAction(this, "miViewFiles", "Files", -1, 2, img);
    miViewFunctions = NewAction(this, "miViewFunctions", "Functions", -1, 3, img);
    for (QAction* item : {miViewSP, miViewFiles, miViewFunctions}) {
        item->setCheckable(true);
        FViewGroup->addAction(item);
        miView->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { miViewFunctionsClick(item); });
    }
    bar->addMenu(miView);

    miTools = NewMenu(this, "miTools", "&Tools");
    miObjectExplorer = NewAction(this, "miObjectExplorer", "Object Explorer", 13, 0, img);
    miSQLBuilder = NewAction(this, "miSQLBuilder", "Visual SQL Builder", 20, 0, img);
    miSQLBuilder->setShortcut(QKeySequence("Ctrl+B"));
    miDBScheme = NewAction(this, "miDBScheme", "Database scheme", 35, 0, img);
    miAutoSQL = NewMenu(this, "miAutoSQL", "Auto SQL");
    miAutoSelect = NewAction(this, "miAutoSelect", "SELECT-statement", 29, 1, img);
    miAutoUpdate = NewAction(this, "miAutoUpdate", "UPDATE-statement", 30, 2, img);
    miAutoDelete = NewAction(this, "miAutoDelete", "DELETE-statement", 31, 3, img);
    miAutoInsert = NewAction(this, "miAutoInsert", "INSERT-statement", 32, 4, img);
    miAutoCreateTable = NewAction(this, "miAutoCreateTable", "CREATE TABLE", 33, 5, img);
    miAutoSQL->addActions({miAutoSelect, miAutoUpdate, miAutoDelete, miAutoInsert});
    miAutoSQL->addSeparator();
    miAutoSQL->addAction(miAutoCreateTable);
    // These five items and the five buttons of tbSQL call the same handler with tags 1 to 5 in the
    // same order: SELECT, UPDATE, DELETE, INSERT, CREATE TABLE. A tag changed here must be changed
    // in CreateToolBars too.
    for (QAction* item : {miAutoSelect, miAutoUpdate, miAutoDelete, miAutoInsert, miAutoCreateTable})
        connect(item, &QAction::triggered, this, [this, item] { miAutoCreateTableClick(item); });
    miDataFillOut = NewAction(this, "miDataFillOut", "Data fill out", -1, 0, img);
    miPlugIns = NewMenu(this, "miPlugIns", "PlugIns");
    // NewMenu takes no image, so the icon and the imageIndex property that NewAction would set are
    // given by hand.
    miPlugIns->setIcon(img.Icon(19));
    miPlugIns->menuAction()->setProperty("imageIndex", 19);
    miReopenManager = NewAction(this, "miReopenManager", "Recent manager", -1, 0, img);
    miOptions = NewAction(this, "miOptions", "&Preferences...", -1, 0, img);
    miTools->addActions({miObjectExplorer, miSQLBuilder, miDBScheme});
    miTools->addMenu(miAutoSQL);
    miTools->addSeparator();
    miTools->addAction(miDataFillOut);
    miTools->addMenu(miPlugIns);
    // The submenu is empty at this point, so its entry starts out hidden.
    miPlugIns->menuAction()->setVisible(false);
    miTools->addSeparator();
    miTools->addActions({miReopenManager, miOptions});
    bar->addMenu(miTools);

    miWindow = NewMenu(this, "miWindow", "&Window");
    miCascade = NewAction(this, "miCascade", "&Cascade", 15, 0, img);
    miTileHorizontal = NewAction(this, "miTileHorizontal", "Tile &Horizontal", 18, 0, img);
    miTileVertical = NewAction(this, "miTileVertical", "Tile &Vertical", 17, 0, img);
    miArrangeIcons = NewAction(this, "miArrangeIcons", "&Arrange Icons", 14, 0, img);
    miMinimizeAll = NewAction(this, "miMinimizeAll", "&Minimize All", 16, 0, img);
    miWindow->addActions({miCascade, miTileHorizontal, miTileVertical});
    miWindow->addSeparator();
    miWindow->addActions({miArrangeIcons, miMinimizeAll});
    // The fixed entries end at this separator. It is kept in a field so that code outside this
    // method can find the place again.
    FWindowListSeparator = miWindow->addSeparator();
    bar->addMenu(miWindow);

    miHelp = NewMenu(this, "miHelp", "&Help");
    miTips = NewAction(this, "miTips", "Daily tips...", 12, 0, img);
    miVorlane = NewAction(this, "miVorlane", "&Vorlane Software home page", -1, 0, img);
    miTavix = NewAction(this, "miTavix", "Tavix home &page", -1, 0, img);
    miTavixUpdate = NewAction(this, "miTavixUpdate", "Download a new version from internet...", -1, 0, img);
    miTavixDirect = NewAction(this, "miTavixDirect", "Online news (Tavix Direct)...", -1, 0, img);
    miAbout = NewAction(this, "miAbout", "&About ...", 11, 0, img);
    miHelp->addAction(miTips);
    miHelp->addSeparator();
    miHelp->addActions({miVorlane, miTavix});
    miHelp->addSeparator();
    miHelp->addActions({miTavixUpdate, miTavixDirect});
    miHelp->addSeparator();
    miHelp->addAction(miAbout);
    bar->addMenu(miHelp);

    // This menu is not on the menu bar; CreateToolBars attaches it to the Open button.
    pmRecent = new QMenu(this);
    pmRecent->setObjectName("pmRecent");

    // Shortcuts work while an MDI child has the focus.
    addActions({miExit, miSQLBuilder});

    // aboutToShow fires each time before the menu appears, so these handlers can bring the entries
    // up to date at the last moment.
    connect(miDatasources, &QMenu::aboutToShow, this, &TfrmMain::miDatasourcesClick);
    connect(pmRecent, &QMenu::aboutToShow, this, &TfrmMain::pmRecentPopup);
    connect(miTools, &QMenu::aboutToShow, this, &TfrmMain::miToolsClick);
    connect(miView, &QMenu::aboutToShow, this, &TfrmMain::miViewClick);
    connect(miWindow, &QMenu::aboutToShow, this, &TfrmMain::RebuildWindowList);
    connect(miOpen, &QAction::triggered, this, &TfrmMain::miOpenClick);
    connect(miClose, &QAction::triggered, this, &TfrmMain::miCloseClick);
    connect(miProperties, &QAction::triggered, this, &TfrmMain::miPropertiesClick);
    connect(miBDEConfig, &QAction::triggered, this, &TfrmMain::miBDEConfigClick);
    // Exit closes the window the ordinary way, so it passes through closeEvent just as the title
    // bar's close button does. btnExit is connected to the same slot.
    connect(miExit, &QAction::triggered, this, &QWidget::close);
    connect(miTables, &QAction::triggered, this, &TfrmMain::miTablesClick);
    connect(miSQLBuilder, &QAction::triggered, this, &TfrmMain::miSQLBuilderClick);
    connect(miDBScheme, &QAction::triggered, this, &TfrmMain::miDBSchemeClick);
    connect(miDataFillOut, &QAction::triggered, this, &TfrmMain::miDataFillOutClick);
    connect(miReopenManager, &QAction::triggered, this, &TfrmMain::miReopenManagerClick);
    connect(miOptions, &QAction::triggered, this, &TfrmMain::miOptionsClick);
    connect(miTips, &QAction::triggered, this, &TfrmMain::miTipsClick);
    connect(miAbout, &QAction::triggered, this, &TfrmMain::miAboutClick);
    connect(miObjectExplorer, &QAction::triggered, this, &TfrmMain::miObjectExplorerClick);
    connect(miVorlane, &QAction::triggered, this, [] { ui::ShellOpen(MakerHomePage); });
    connect(miTavix, &QAction::triggered, this, [] { ui::ShellOpen(ProductWebPage); });
    connect(miTavixUpdate, &QAction::triggered, this, &TfrmMain::miTavixUpdateClick);
    connect(miTavixDirect, &QAction::triggered, this, &TfrmMain::miTavixDirectClick);
    connect(miCascade, &QAction::triggered, MDIClient, &QMdiArea::cascadeSubWindows);
    connect(miTileHorizontal, &QAction::triggered, this, [this] { Tile(Qt::Horizontal); });
    connect(miTileVertical, &QAction::triggered, this, [this] { Tile(Qt::Vertical); });
    connect(miArrangeIcons, &QAction::triggered, this, &TfrmMain::ArrangeIcons);
    connect(miMinimizeAll, &QAction::triggered, this, &TfrmMain::miMinimizeAllClick);
}

void TfrmMain::CreateToolBars()
{
    const TImageList& img = FImgMenu;
    auto makeBar = [this](const char* name, const QString& caption) {
        auto* bar = new QToolBar(caption, this);
        // QMainWindow's saveState and restoreState recognize a tool bar by its object name, so
        // each bar needs one that is unique and stays the same.
        bar->setObjectName(name);
        bar->setIconSize(QSize(24, 24));
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        bar->setMovable(true);
        addToolBar(Qt::TopToolBarArea, bar);
        return bar;
    };
    // The bars show icons only, so the hint reaches the user as the tool tip and as the status bar
    // text. The action's owner is the window, not the bar.
    auto button = [&](QToolBar* bar, const char* name, const QString& hint, int image, int tag) {
        QAction* action = NewAction(this, name, QString(), image, tag, img);
        action->setText(hint);
        action->setToolTip(hint);
        action->setStatusTip(hint);
        action->setIconText(QString());
        bar->addAction(action);
        return action;
    };

    tbMain = makeBar("tbMain", "Tavix main actions");
    btnExit = button(tbMain, "btnExit", "Close application", 7, 0);
    tbMain->addSeparator();
    btnOpen = button(tbMain, "btnOpen", "New datasource", 8, 0);
    tbMain->addSeparator();
    btnProperties = button(tbMain, "btnProperties", "Properties of current connection/database", 9, 0);
    btnBDEProperties = button(tbMain, "btnBDEProperties", "View the BDE properties", 10, 0);
    tbMain->addSeparator();
    btnHelp = button(tbMain, "btnHelp", "About program", 11, 0);
    // This works only after btnOpen has been added to tbMain, because the bar creates the tool
    // button at that moment; before it, OpenButton would return null.
    OpenButton()->setMenu(pmRecent);

    tbDBAction = makeBar("tbDBAction", "Database actions");
    btnShowTableList = button(tbDBAction, "btnShowTableList", "Show/Hide a list of database items", 28, 0);
    btnShowTableList->setCheckable(true);
    // Checked to begin with, and set before the click handler is connected below.
    btnShowTableList->setChecked(true);
    tbDBAction->addSeparator();
    btnPrint = button(tbDBAction, "btnPrint", "Print a data from selected table", 21, 1);
    btnExport = button(tbDBAction, "btnExport", "Export a data from selected table", 22, 2);
    btnImport = button(tbDBAction, "btnImport", "Import a data into selected table", 23, 3);
    tbDBAction->addSeparator();
    btnFind = button(tbDBAction, "btnFind", "Find a record", 24, 4);
    btnOrder = button(tbDBAction, "btnOrder", "Change the sort order", 25, 5);
    btnFilter = button(tbDBAction, "btnFilter", "Filter a data", 26, 6);
    btnGridSetup = button(tbDBAction, "btnGridSetup", "Change the grid settings", 27, 7);

    tbSQL = makeBar("tbSQL", "SQL generator");
    btnAutoSelect = button(tbSQL, "btnAutoSelect", "Generate the SELECT-statement", 29, 1);
    btnAutoUpdate = button(tbSQL, "btnAutoUpdate", "Generate the UPDATE-statement", 30, 2);
    btnAutoDelete = button(tbSQL, "btnAutoDelete", "Generate the DELETE-statement", 31, 3);
    btnAutoInsert = button(tbSQL, "btnAutoInsert", "Generate the INSERT-statement", 32, 4);
    btnAutoCreate = button(tbSQL, "btnAutoCreate", "Generate the CREATE TABLE-statement", 33, 5);
    tbSQL->addSeparator();
    btnSQLBuilder = button(tbSQL, "btnSQLBuilder", "Visual SQL Builder", 20, 6);
    btnDBSchema = button(tbSQL, "btnDBSchema", QString(), 35, 0);

    connect(btnExit, &QAction::triggered, this, &QWidget::close);
    connect(btnOpen, &QAction::triggered, this, &TfrmMain::miOpenClick);
    connect(btnProperties, &QAction::triggered, this, &TfrmMain::miPropertiesClick);
    connect(btnBDEProperties, &QAction::triggered, this, &TfrmMain::miBDEConfigClick);
    // Goes through the menu action instead of calling the handler, so the button does nothing
    // while miAbout is disabled.
    connect(btnHelp, &QAction::triggered, miAbout, &QAction::trigger);
    connect(btnShowTableList, &QAction::triggered, this, &TfrmMain::btnShowTableListClick);
    // The seven actions share btnPrintClick and differ by their tags, from 1 for Print to 7 for
    // the grid settings.
    for (QAction* item : {btnPrint, btnExport, btnImport, btnFind, btnOrder, btnFilter, btnGridSetup})
        connect(item, &QAction::triggered, this, [this, item] { btnPrintClick(item); });
    for (QAction* item : {btnAutoSelect, btnAutoUpdate, btnAutoDelete, btnAutoInsert, btnAutoCreate})
        connect(item, &QAction::triggered, this, [this, item] { miAutoCreateTableClick(item); });
    connect(btnSQLBuilder, &QAction::triggered, this, &TfrmMain::miSQLBuilderClick);
    connect(btnDBSchema, &QAction::triggered, this, &TfrmMain::miDBSchemeClick);
}

// The bar makes a QToolButton for each plain action added to it, and this looks up the one made
// for btnOpen. tbMain is dereferenced without a test, so call it only after the bar has been
// created.
QToolButton* TfrmMain::OpenButton() const
{
    return qobject_cast<QToolButton*>(tbMain->widgetForAction(btnOpen));
}

// Finds the button in the same way as OpenButton, but in tbSQL, and so also needs CreateToolBars
// to have run.
QToolButton* TfrmMain::AutoSelectButton() const
{
    return qobject_cast<QToolButton*>(tbSQL->widgetForAction(btnAutoSelect));
}

// A window can be shown several times, and each show queues another FormActivate; the flag tested
// there lets only the first one through. The timer is bound to this, so a call still pending when
// the window is destroyed is dropped.
void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The show event comes before the window is on the screen: a modal tip
    // opened from here would stand alone on an empty desktop. Once the
    // events of the showing are through, it opens over the main window.
    QTimer::singleShot(0, this, &TfrmMain::FormActivate);
}

// The tip of the day opens by itself at most once per run.
void TfrmMain::FormActivate()
{
    if (!FFirstActivation)
        return;
    // Cleared before the tip opens, so that a further activation while the tip window is up cannot
    // open a second one. It is cleared even when the option is off: turning the option on later
    // takes effect at the next run, not in this one.
    FFirstActivation = false;
    if (FOptions.ShowTipStartUp)
        miTipsClick();
}

// Serves both the menu command and the first activation. ShowTips receives the option by
// reference, so a change made in the tip window lands directly in FOptions.
void TfrmMain::miTipsClick()
{
    // Calling an empty std::function would throw, and FormActivate can get here without a tip
    // window having been supplied.
    if (FSetup.ShowTips)
        FSetup.ShowTips(FOptions.ShowTipStartUp, this);
}

// The dialog lives on the stack, so it is destroyed when Execute returns and a new one is built
// for each call.
void TfrmMain::miAboutClick()
{
    TfrmAbout about(this);
    ui::Execute(about);
}

void TfrmMain::miObjectExplorerClick()
{
    // The explorer is a convenience; whatever goes wrong while showing it is
    // not worth an error box.
    try {
        // FObjectExplorer is a QPointer and turns null by itself when the explorer is deleted, so
        // the next call creates a new one. While it exists, the same window is shown again and
        // brought to the front. If the constructor throws, the pointer stays null and the next
        // click tries again.
        if (!FObjectExplorer)
            FObjectExplorer = new TfrmDSExplorer(this);
        FObjectExplorer->show();
        FObjectExplorer->raise();
        FObjectExplorer->activateWindow();
    } catch (...) {
    }
}

} // namespace tavix::app
