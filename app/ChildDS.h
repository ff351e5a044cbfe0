// TfrmDBChild: the datasource window base. Every access layer's window derives
// from it and overrides the virtual operations it supports; the main window
// talks to datasource windows only through the members declared here.
#pragma once

#include "app/MenuImages.h"

#include <QStringList>
#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace tavix::controls {
class TKVFramePanel;
}

namespace tavix::ui {
class TStringGrid;
}

namespace tavix::app {

class TframeGrid;

// Tabs of the bottom tab set.
enum TInfoTab { itData = 0, itMetadata = 1, itQueries = 2 };

class TfrmDBChild : public QWidget {
    Q_OBJECT
public:
    explicit TfrmDBChild(QWidget* parent = nullptr);
    ~TfrmDBChild() override;

    // --- Components the main window reaches ---
    controls::TKVFramePanel* pnlDBItems = nullptr;
    QCheckBox* cbSystemTables = nullptr;
    QComboBox* cbTypeDBI = nullptr;  // item kinds; entry 0 is tables
    QListWidget* lbDBIServer = nullptr;
    QLabel* pnlTableName = nullptr;
    QLabel* lblStatusDS = nullptr;
    QTabBar* tsInfo = nullptr;       // "Data", "Metadata", "Queries"
    QStackedWidget* pcNotebook = nullptr;
    QWidget* tsData = nullptr;
    QWidget* tsMetaData = nullptr;
    QWidget* tsQueries = nullptr;
    QWidget* tsCode = nullptr;
    QTabBar* tcSysInfo = nullptr;    // metadata tabs; the layers add them
    ui::TStringGrid* sgMetaData = nullptr;
    TframeGrid* frameTableData = nullptr;
    TframeGrid* frameSQLData = nullptr;
    QPushButton* btnSelect = nullptr;
    QPushButton* btnUpdate = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnInsert = nullptr;
    QPushButton* btnCreate = nullptr;

    QMenu* pmDatabase = nullptr;
    QMenu* pmSelectSQL = nullptr;
    QMenu* pmPlugIns = nullptr;      // empty in the base
    QAction* miRefresh = nullptr;
    QAction* miTableMask = nullptr;
    QAction* miNew = nullptr;
    QAction* miDelete = nullptr;
    QAction* miRename = nullptr;
    QAction* miEmptyTable = nullptr;
    QAction* miPackTable = nullptr;
    QAction* miFillOut = nullptr;
    QAction* miPrint = nullptr;
    QAction* miExport = nullptr;
    QAction* miImport = nullptr;
    QAction* miOrder = nullptr;
    QAction* miRange = nullptr;
    QAction* miFilter = nullptr;
    QAction* miSQLBuilder = nullptr;

    // The "Data" tab shows the data grid (kinds 0 and 2) rather than the code page.
    bool ShowDataSheet = true;

    // --- Handlers the main window calls ---
    void rgDBIServerClick();
    void tsInfoClick();
    void tcSysInfoChange();
    void pnlDBItemsClose();
    virtual void cbDBIServerChange(QObject* sender);
    virtual void KVDBGridInfoImportData(QObject* sender);
    virtual void miOrderClick(QObject* sender);
    virtual void miSQLBuilderClick(QObject* sender);
    virtual void miFillOutClick(QObject* sender);
    virtual void btnSelectClick(QObject* sender);
    virtual void btnUpdateClick(QObject* sender);
    virtual void btnDeleteClick(QObject* sender);
    virtual void btnInsertClick(QObject* sender);
    virtual void btnCreateClick(QObject* sender);

    // --- Virtual operations (the main window's share of the sixteen) ---
    // Fills List; with SelectFirst the list is the window's item list, which
    // then shows List, selects its first entry and opens it.
    virtual void FillItemList(int ItemType, QStringList& List, bool SelectFirst);
    virtual void FillMetadata(const QString& ItemName, int Tab, QStringList* List);
    // Lines "name=value" describing the connection.
    virtual void GetProperties(QStringList& List);
    virtual QString GetPlugInsCaption();
    virtual void ShowScheme();

    // Item-list and metadata-row images (image 0 marks an item).
    const TImageList& imgDBItems() const { return FImgDBItems; }

private:
    void CreateComponents();

    TImageList FImgDBItems;
};

} // namespace tavix::app
