// TfrmMain: the MDI main window. It owns the options, reads the settings file
// at creation and writes it at destruction, hosts the datasource windows and
// mirrors the active one's state into its menus and tool bars.
#pragma once

#include "app/dialogs/DSProperties.h"
#include "app/opening/DatasourceWindowHost.h"
#include "app/shell/MenuImages.h"
#include "app/settings/Options.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QMdiArea;
class QMenu;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace tavix::controls {
class TAngleLabel;
}

namespace tavix::app {

class TfrmDBChild;
class TDatasourceOpening;
class TSecretStore;
class TKVExceptionLog;
class TKVWebDirect;
class TKVWebUpdater;

// What the main window is given from outside; tests give their own.
struct TMainWindowSetup {
    QString SettingsFileName;                    // empty: the settings file beside the program
    std::shared_ptr<TSecretStore> Secrets;       // null: passwords are not kept
    std::shared_ptr<TDatasourceOpening> Opening; // null: no access layer can open datasources
    // The tip of the day at first activation, opened over the owner (the
    // main window); empty: no tip window to show.
    std::function<void(bool& showOnStartUp, QWidget* owner)> ShowTips;
    // The BDE substitute's information page: fills info and returns 0, or
    // returns the engine's initialization error code. Empty: no engine.
    std::function<int(TBDEInformation& info)> ReadBDEInformation;
};

class TfrmMain : public QMainWindow, public TDatasourceWindowHost {
    Q_OBJECT
public:
    explicit TfrmMain(TMainWindowSetup setup = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    TTavixOptions& TavixOptions() { return FOptions; }
    const TImageList& imgMenu() const { return FImgMenu; }
    QString SettingsFileName() const { return FSettingsFileName; }

    // --- Components ---
    controls::TAngleLabel* lblLogo = nullptr;
    QStatusBar* StatusBar = nullptr;
    QMdiArea* MDIClient = nullptr;
    QToolBar* tbMain = nullptr;
    QToolBar* tbDBAction = nullptr;
    QToolBar* tbSQL = nullptr;
    QMenu* pmRecent = nullptr;
    TKVExceptionLog* KVExceptionLog1 = nullptr;
    TKVWebDirect* KVWebDirect = nullptr;
    TKVWebUpdater* KVWebUpdater = nullptr;

    QMenu* miDatasources = nullptr;
    QAction* miOpen = nullptr;
    QMenu* miReopen = nullptr;
    QAction* miClose = nullptr;
    QAction* miProperties = nullptr;
    QAction* miBDEConfig = nullptr;
    QAction* miExit = nullptr;
    QAction* miTables = nullptr;
    QMenu* miView = nullptr;
    QMenu* miViewTables = nullptr;
    QAction* miData = nullptr;
    QAction* miFields = nullptr;
    QAction* miIndices = nullptr;
    QAction* miChecks = nullptr;
    QAction* miReferences = nullptr;
    QAction* miSecurity = nullptr;
    QAction* miFamily = nullptr;
    QAction* miViewSP = nullptr;
    QAction* miViewFiles = nullptr;
    QAction* miViewFunctions = nullptr;
    QMenu* miTools = nullptr;
    QAction* miObjectExplorer = nullptr;
    QAction* miSQLBuilder = nullptr;
    QAction* miDBScheme = nullptr;
    QMenu* miAutoSQL = nullptr;
    QAction* miAutoSelect = nullptr;
    QAction* miAutoUpdate = nullptr;
    QAction* miAutoDelete = nullptr;
    QAction* miAutoInsert = nullptr;
    QAction* miAutoCreateTable = nullptr;
    QAction* miDataFillOut = nullptr;
    QMenu* miPlugIns = nullptr;
    QAction* miReopenManager = nullptr;
    QAction* miOptions = nullptr;
    QMenu* miWindow = nullptr;
    QAction* miCascade = nullptr;
    QAction* miTileHorizontal = nullptr;
    QAction* miTileVertical = nullptr;
    QAction* miArrangeIcons = nullptr;
    QAction* miMinimizeAll = nullptr;
    QMenu* miHelp = nullptr;
    QAction* miTips = nullptr;
    QAction* miVorlane = nullptr;
    QAction* miTavix = nullptr;
    QAction* miTavixUpdate = nullptr;
    QAction* miTavixDirect = nullptr;
    QAction* miAbout = nullptr;

    QAction* btnExit = nullptr;
    QAction* btnOpen = nullptr;
    QAction* btnProperties = nullptr;
    QAction* btnBDEProperties = nullptr;
    QAction* btnHelp = nullptr;
    QAction* btnShowTableList = nullptr;
    QAction* btnPrint = nullptr;
    QAction* btnExport = nullptr;
    QAction* btnImport = nullptr;
    QAction* btnFind = nullptr;
    QAction* btnOrder = nullptr;
    QAction* btnFilter = nullptr;
    QAction* btnGridSetup = nullptr;
    QAction* btnAutoSelect = nullptr;
    QAction* btnAutoUpdate = nullptr;
    QAction* btnAutoDelete = nullptr;
    QAction* btnAutoInsert = nullptr;
    QAction* btnAutoCreate = nullptr;
    QAction* btnSQLBuilder = nullptr;
    QAction* btnDBSchema = nullptr;

    // The tool buttons behind the two drop-down actions.
    QToolButton* OpenButton() const;
    QToolButton* AutoSelectButton() const;

    // --- Datasource windows ---
    // Shows a datasource window as an MDI child of this window, with this
    // window's options.
    void AddChild(TfrmDBChild* child) override;
    // The active MDI child when it is a datasource window.
    TfrmDBChild* ActiveDBChild() const;
    int MDIChildCount() const;
    // The window the screen counts as active: a dialog or other top-level
    // window when one is active, else the active MDI child, else this window.
    QWidget* ScreenActiveForm() const;

    // --- Commands ---
    void UpdateCommands();
    void UpdateCommandsFor(QWidget* activeForm);
    void miDatasourcesClick();
    void pmRecentPopup();
    void miToolsClick();
    void miViewClick();
    void miOpenClick();
    void miCloseClick();
    void miPropertiesClick();
    void miBDEConfigClick();
    void miTablesClick();
    void miViewFunctionsClick(QObject* sender);
    void miFamilyClick(QObject* sender);
    void btnPrintClick(QObject* sender);
    void miAutoCreateTableClick(QObject* sender);
    void btnShowTableListClick();
    void miSQLBuilderClick();
    void miDBSchemeClick();
    void miDataFillOutClick();
    void miRecentItemClick(int index);
    void miReopenManagerClick();
    void miOptionsClick();
    void miTipsClick();
    void miAboutClick();
    // Shows the datasource explorer, creating it when there is none.
    void miObjectExplorerClick();
    QWidget* ObjectExplorer() const { return FObjectExplorer; }
    void miMinimizeAllClick();
    // Horizontal: full-width strips one above another; vertical: columns.
    void Tile(Qt::Orientation orientation);
    void ArrangeIcons();

    // Opens a datasource through the access layers; a successful open enters
    // it at the top of the recent list.
    void OpenDatasource(const TDBPickItem& item);
    // AddRecent with the secret of the entry handed to the secret store.
    void AddRecent(const TDBPickItem& item);

    void LoadSettings();
    void SaveSettings();

    // The web components' state texts, by action and status value.
    static QString WebActionText(int action);
    static QString WebStatusText(int status);
    static QString WebProgressText(qint64 current, qint64 total);
    void KVWebDirectProgress(qint64 current, qint64 total, bool& abort);
    void KVWebDirectActionChange(QObject* sender);
    void KVWebDirectStatusChange(QObject* sender);
    void KVWebUpdaterFileCompare(QObject* sender, bool& equal);
    void miTavixUpdateClick();
    void miTavixDirectClick();

protected:
    void showEvent(QShowEvent* event) override;
    // Exit: a statement still running in a datasource window is stopped on
    // its server first, so the program ends at once and leaves no session
    // working for it.
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateExceptionLog();
    void CreateWebComponents();
    void CreateMenus();
    void CreateToolBars();
    void RebuildRecentMenus();
    void RebuildWindowList();
    void CopyPlugIns(QMenu* source, QMenu* target);
    // While the active window's statement runs, every command that would
    // reach its connection is off; they come back when it ends.
    void HoldCommandsWhileRunning();
    void FormActivate();

    TMainWindowSetup FSetup;
    QString FSettingsFileName;
    TTavixOptions FOptions;
    TImageList FImgMenu;
    bool FFirstActivation = true;
    QActionGroup* FViewGroup = nullptr;
    QActionGroup* FTablesGroup = nullptr;
    QAction* FWindowListSeparator = nullptr;
    QPointer<QWidget> FObjectExplorer;
};

} // namespace tavix::app
