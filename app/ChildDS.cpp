// The datasource window base: its layout, the kind change, the page change and
// the item-panel close box. The layers' windows fill in the item lists,
// metadata and connection properties through the virtual operations.
#include "app/ChildDS.h"

#include "app/Screen.h"
#include "app/frameData.h"
#include "controls/FramePanel.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StringGrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace tavix::app {

namespace {

// The shortcut context limits a key to the widgets the action belongs to and their children, so
// two datasource windows can both use Ctrl+F without a clash. On a menu alone that would not reach
// the window; CreateComponents adds the actions to the window as well.
QAction* AddItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut = {})
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return action;
}

} // namespace

TfrmDBChild::TfrmDBChild(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle("Connecting to database...");
    // Closing destroys the window, so it must be created with new and no pointer to it may be used
    // afterwards. A close that closeEvent ignores, as it does during a running statement, destroys
    // nothing.
    setAttribute(Qt::WA_DeleteOnClose);
    const QStyle* style = QApplication::style();
    FImgDBItems = TImageList({style->standardIcon(QStyle::SP_FileIcon),
                                 style->standardIcon(QStyle::SP_FileDialogDetailedView),
                                 style->standardIcon(QStyle::SP_FileDialogListView),
                                 style->standardIcon(QStyle::SP_ArrowRight),
                                 style->standardIcon(QStyle::SP_DirIcon),
                                 style->standardIcon(QStyle::SP_DialogApplyButton),
                                 style->standardIcon(QStyle::SP_DialogYesButton)});
    CreateComponents();
}

TfrmDBChild::~TfrmDBChild() = default;

// Builds the whole window once, from the constructor. Widgets and menus get a Qt parent and are
// freed with it, so the member pointers own nothing. The handlers are lambdas that call through
// this when a signal arrives, so the virtual ones reach a derived window's override and may read
// members assigned further down, such as pmDatabase.
void TfrmDBChild::CreateComponents()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName("SplitterPnl");
    layout->addWidget(splitter, 1);

    pnlDBItems = new controls::TKVFramePanel(splitter);
    pnlDBItems->setObjectName("pnlDBItems");
    pnlDBItems->resize(169, pnlDBItems->height());
    pnlDBItems->OnClose = [this](QObject*) { pnlDBItemsClose(); };
    auto* itemsLayout = new QVBoxLayout(pnlDBItems);
    itemsLayout->setContentsMargins(pnlDBItems->contentsMargins());
    itemsLayout->setSpacing(2);
    cbSystemTables = new QCheckBox("include system information", pnlDBItems);
    cbSystemTables->setObjectName("cbSystemTables");
    // Reacts to clicked, which setChecked does not emit, so code can preset the box without
    // reloading the list.
    connect(cbSystemTables, &QCheckBox::clicked, this, [this] { rgDBIServerClick(); });
    cbTypeDBI = new QComboBox(pnlDBItems);
    cbTypeDBI->setObjectName("cbTypeDBI");
    QFont bold = cbTypeDBI->font();
    bold.setBold(true);
    cbTypeDBI->setFont(bold);
    cbTypeDBI->addItems({"tables", "stored procedures", "files", "functions"});
    cbTypeDBI->setCurrentIndex(0);
    // The activated signal comes from a user's choice only, even of the same entry again; code
    // that sets the index must call rgDBIServerClick itself.
    connect(cbTypeDBI, &QComboBox::activated, this, [this] { rgDBIServerClick(); });
    lbDBIServer = new QListWidget(pnlDBItems);
    lbDBIServer->setObjectName("lbDBIServer");
    lbDBIServer->setSortingEnabled(true);
    lbDBIServer->setContextMenuPolicy(Qt::CustomContextMenu);
    // This covers mouse clicks only. A row selected by code emits no itemClicked, which is why
    // FillItemList calls cbDBIServerChange directly.
    connect(lbDBIServer, &QListWidget::itemClicked, this, [this] { cbDBIServerChange(lbDBIServer); });
    connect(lbDBIServer, &QListWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { ui::RunPopupMenu(*pmDatabase, lbDBIServer->viewport()->mapToGlobal(at)); });
    itemsLayout->addWidget(cbSystemTables);
    itemsLayout->addWidget(cbTypeDBI);
    itemsLayout->addWidget(lbDBIServer, 1);

    auto* pages = new QWidget(splitter);
    auto* pagesLayout = new QVBoxLayout(pages);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    pagesLayout->setSpacing(0);
    pnlTableName = new QLabel(pages);
    pnlTableName->setObjectName("pnlTableName");
    pnlTableName->setFrameShape(QFrame::Panel);
    pnlTableName->setFrameShadow(QFrame::Sunken);
    // The selector names this label's object name, so the gray background stays off lblStatusDS, a
    // label inside it. Changing the object name means changing the selector too.
    pnlTableName->setStyleSheet("QLabel#pnlTableName { background: gray; color: white; font-weight: bold; }");
    pnlTableName->setMinimumHeight(22);
    auto* nameLayout = new QHBoxLayout(pnlTableName);
    nameLayout->setContentsMargins(4, 0, 4, 0);
    // The label paints the table name itself at the left; the stretch pushes the status text to
    // the right end of the same strip.
    nameLayout->addStretch(1);
    lblStatusDS = new QLabel(pnlTableName);
    lblStatusDS->setObjectName("lblStatusDS");
    lblStatusDS->setStyleSheet("color: lime; font-weight: bold;");
    nameLayout->addWidget(lblStatusDS);
    pagesLayout->addWidget(pnlTableName);

    pcNotebook = new QStackedWidget(pages);
    pcNotebook->setObjectName("pcNotebook");
    tsData = new QWidget(pcNotebook);
    tsData->setObjectName("tsData");
    frameTableData = new TframeGrid(tsData);
    frameTableData->setObjectName("frameTableData");
    (new QVBoxLayout(tsData))->addWidget(frameTableData);

    tsMetaData = new QWidget(pcNotebook);
    tsMetaData->setObjectName("tsMetaData");
    tcSysInfo = new QTabBar(tsMetaData);
    tcSysInfo->setObjectName("tcSysInfo");
    // Adding the first tab to an empty bar moves its index from -1 to 0 and emits this signal,
    // which runs FillMetadata. Tabs may therefore be added only once sgMetaData exists.
    connect(tcSysInfo, &QTabBar::currentChanged, this, [this] { tcSysInfoChange(); });
    sgMetaData = new ui::TStringGrid(tsMetaData);
    sgMetaData->setObjectName("sgMetaData");
    sgMetaData->SetColCount(2);
    sgMetaData->SetDefaultRowHeight(20);
    sgMetaData->SetColWidths(0, 32);
    sgMetaData->SetColWidths(1, 100);
    sgMetaData->SetColor(QToolTip::palette().color(QPalette::ToolTipBase));
    sgMetaData->SetOptions(sgMetaData->Options().Include(ui::TGridOption::goColSizing));
    auto* metaLayout = new QVBoxLayout(tsMetaData);
    metaLayout->addWidget(tcSysInfo);
    metaLayout->addWidget(sgMetaData, 1);

    tsQueries = new QWidget(pcNotebook);
    tsQueries->setObjectName("tsQueries");
    auto* queriesLayout = new QVBoxLayout(tsQueries);
    auto* generators = new QHBoxLayout;
    // Buttons join the row in the order of the calls below. The ampersands give each one its own
    // Alt letter.
    auto makeButton = [&](const char* name, const char* caption) {
        auto* button = new QPushButton(caption, tsQueries);
        button->setObjectName(name);
        generators->addWidget(button);
        return button;
    };
    btnSelect = makeButton("btnSelect", "&SELECT");
    btnUpdate = makeButton("btnUpdate", "&UPDATE");
    btnDelete = makeButton("btnDelete", "&DELETE");
    btnInsert = makeButton("btnInsert", "&INSERT");
    btnCreate = makeButton("btnCreate", "&CREATE");
    generators->addStretch(1);
    connect(btnSelect, &QPushButton::clicked, this, [this] { btnSelectClick(btnSelect); });
    connect(btnUpdate, &QPushButton::clicked, this, [this] { btnUpdateClick(btnUpdate); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(btnDelete); });
    connect(btnInsert, &QPushButton::clicked, this, [this] { btnInsertClick(btnInsert); });
    connect(btnCreate, &QPushButton::clicked, this, [this] { btnCreateClick(btnCreate); });
    queriesLayout->addLayout(generators);
    frameSQLData = new TframeGrid(tsQueries);
    frameSQLData->setObjectName("frameSQLData");
    queriesLayout->addWidget(frameSQLData, 1);

    tsCode = new QWidget(pcNotebook);
    tsCode->setObjectName("tsCode");

    // Pages are chosen by widget, not by index, so this order is free. There are four pages for
    // three tabs: tsCode shares the Data tab with tsData.
    for (QWidget* page : {tsData, tsMetaData, tsQueries, tsCode})
        pcNotebook->addWidget(page);
    pagesLayout->addWidget(pcNotebook, 1);

    tsInfo = new QTabBar(pages);
    tsInfo->setObjectName("tsInfo");
    tsInfo->setShape(QTabBar::RoundedSouth);
    tsInfo->addTab("Data");
    tsInfo->addTab("Metadata");
    tsInfo->addTab("Queries");
    // The signal arrives before the bar has moved to the clicked tab, so the index is set first;
    // tsInfoClick reads it. A click on the tab already current emits it too and so refreshes the
    // page.
    connect(tsInfo, &QTabBar::tabBarClicked, this, [this](int index) {
        tsInfo->setCurrentIndex(index);
        tsInfoClick();
    });
    pagesLayout->addWidget(tsInfo);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({169, 600});

    pmDatabase = new QMenu(this);
    pmDatabase->setObjectName("pmDatabase");
    miRefresh = AddItem(pmDatabase, "miRefresh", "Refresh");
    connect(miRefresh, &QAction::triggered, this, [this] { rgDBIServerClick(); });
    miTableMask = AddItem(pmDatabase, "miTableMask", "Table mask...", QKeySequence("Ctrl+M"));
    pmDatabase->addSeparator();
    miNew = AddItem(pmDatabase, "miNew", "New table");
    miNew->setEnabled(false);
    miDelete = AddItem(pmDatabase, "miDelete", "Delete table");
    miRename = AddItem(pmDatabase, "miRename", "Rename table...");
    pmDatabase->addSeparator();
    miEmptyTable = AddItem(pmDatabase, "miEmptyTable", "Empty table");
    miPackTable = AddItem(pmDatabase, "miPackTable", "Pack table");
    miFillOut = AddItem(pmDatabase, "miFillOut", "Data fill out...");
    connect(miFillOut, &QAction::triggered, this, [this] { miFillOutClick(miFillOut); });
    pmDatabase->addSeparator();
    miPrint = AddItem(pmDatabase, "miPrint", "Print", QKeySequence("Ctrl+P"));
    miExport = AddItem(pmDatabase, "miExport", "Export", QKeySequence("Ctrl+E"));
    miImport = AddItem(pmDatabase, "miImport", "Import", QKeySequence("Ctrl+I"));
    connect(miImport, &QAction::triggered, this, [this] { KVDBGridInfoImportData(miImport); });
    pmDatabase->addSeparator();
    miOrder = AddItem(pmDatabase, "miOrder", "Order...", QKeySequence("Ctrl+O"));
    connect(miOrder, &QAction::triggered, this, [this] { miOrderClick(miOrder); });
    miRange = AddItem(pmDatabase, "miRange", "Range...", QKeySequence("Ctrl+R"));
    miRange->setEnabled(false);
    miFilter = AddItem(pmDatabase, "miFilter", "Filter...", QKeySequence("Ctrl+F"));
    // Takes the same path as the filter button of the data grid's navigator, and acts on that grid
    // whichever page is in front.
    connect(miFilter, &QAction::triggered, this,
        [this] { frameTableData->KVDBNavigatorClick(miFilter, controls::TKVNavigateBtn::sbFilter); });
    // Gives the window the menu's actions so that their shortcuts work while focus is inside it.
    // Only actions already in the menu are taken, so this has to follow the last AddItem.
    addActions(pmDatabase->actions());

    pmSelectSQL = new QMenu(this);
    pmSelectSQL->setObjectName("pmSelectSQL");
    pmPlugIns = new QMenu(this);
    pmPlugIns->setObjectName("pmPlugIns");
    miSQLBuilder = new QAction("Visual SQL Builder", this);
    miSQLBuilder->setObjectName("miSQLBuilder");
    connect(miSQLBuilder, &QAction::triggered, this, [this] { miSQLBuilderClick(miSQLBuilder); });
}

// Reloads the item list after a change of kind, the system box or Refresh. Kind 0 enables the four
// statement buttons and shows the grid; 1 enables them but shows the code page; 2 disables them
// and shows the grid; 3 disables them and shows the code page. An index of -1 acts like 3.
void TfrmDBChild::rgDBIServerClick()
{
    const int kind = cbTypeDBI->currentIndex();
    const bool statementKinds = kind == 0 || kind == 1;
    for (QPushButton* button : {btnSelect, btnUpdate, btnDelete, btnInsert})
        button->setEnabled(statementKinds);
    lbDBIServer->clear();
    // Must be set before FillItemList, which can reach tsInfoClick through cbDBIServerChange and
    // there picks the page by this flag.
    ShowDataSheet = kind == 0 || kind == 2;
    QStringList items;
    FillItemList(kind, items, true);
    // Needed for an empty list: cbDBIServerChange then returns early, and the page of the former
    // kind would stay in front.
    tsInfoClick();
}

// Brings the page of the current bottom tab to the front. Metadata is the only one filled here, so
// it is read when looked at, not for every item clicked under another tab.
void TfrmDBChild::tsInfoClick()
{
    switch (tsInfo->currentIndex()) {
    case itData:
        pcNotebook->setCurrentWidget(ShowDataSheet ? tsData : tsCode);
        break;
    case itMetadata:
        // Makes the first column fit an item image with 4 pixels to spare: 16-pixel images give
        // 20.
        sgMetaData->SetColWidths(0, FImgDBItems.Width() + 4);
        pcNotebook->setCurrentWidget(tsMetaData);
        tcSysInfoChange();
        break;
    case itQueries:
        pcNotebook->setCurrentWidget(tsQueries);
        break;
    default:
        break;
    }
}

// Asks FillMetadata for the grid by passing a null list. Overrides must accept an empty item name,
// sent when nothing is selected, and tab -1, sent while the bar has no tabs.
void TfrmDBChild::tcSysInfoChange()
{
    QListWidgetItem* selected = lbDBIServer->currentItem();
    FillMetadata(selected ? selected->text() : QString(), tcSysInfo->currentIndex(), nullptr);
    sgMetaData->viewport()->update();
}

// The panel is hidden, not destroyed, so the list and its current item still serve tsInfoClick and
// tcSysInfoChange.
void TfrmDBChild::pnlDBItemsClose()
{
    pnlDBItems->hide();
    Screen().ActiveFormChanged();
}

// Opens the current item on the page in front. The caption is emptied first and set last, so an
// empty list or an exception from tsInfoClick leaves no name of an earlier item above the page.
void TfrmDBChild::cbDBIServerChange(QObject*)
{
    pnlTableName->setText(QString());
    if (lbDBIServer->count() == 0)
        return;
    tsInfoClick();
    QListWidgetItem* selected = lbDBIServer->currentItem();
    pnlTableName->setText(" " + (selected ? selected->text() : QString()));
}

// Shows the names already in List and ignores the kind, so an override has to fill List before
// calling this. Without SelectFirst the window is left untouched.
void TfrmDBChild::FillItemList(int, QStringList& List, bool SelectFirst)
{
    if (!SelectFirst)
        return;
    // Override cursors stack, so each set needs one restore on both ways out; otherwise the wait
    // cursor would stay after an exception.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        lbDBIServer->clear();
        lbDBIServer->addItems(List);
        if (lbDBIServer->count() > 0)
            lbDBIServer->setCurrentRow(0);
        // Called for an empty list as well, to clear the caption. The list widget sorts, so row 0
        // is the first name in sort order: from "b", "a" it opens "a".
        cbDBIServerChange(lbDBIServer);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

// Finishes the grid after an override has filled it, judging by the row count alone, so the rows
// must be in place before the call. With a List the caller wants names, not the grid, and nothing
// is touched.
void TfrmDBChild::FillMetadata(const QString&, int, QStringList* List)
{
    if (List)
        return;
    // A grid with data rows keeps its first row as the header; one left with a
    // single row has nothing to head (and keeps one unfixed row).
    if (sgMetaData->RowCount() > 1)
        sgMetaData->SetFixedRows(1);
    else
        sgMetaData->SetRowCount(0);
}

// The commands below belong to the SQL page, the order and fill-out dialogs,
// the import wizard and the scheme window; the base window offers them with
// nothing to act on until a layer's window supplies its datasets.
void TfrmDBChild::KVDBGridInfoImportData(QObject*) {}
void TfrmDBChild::miOrderClick(QObject*) {}
void TfrmDBChild::miSQLBuilderClick(QObject*) {}
void TfrmDBChild::miFillOutClick(QObject*) {}
void TfrmDBChild::btnSelectClick(QObject*) {}
void TfrmDBChild::btnUpdateClick(QObject*) {}
void TfrmDBChild::btnDeleteClick(QObject*) {}
void TfrmDBChild::btnInsertClick(QObject*) {}
void TfrmDBChild::btnCreateClick(QObject*) {}
void TfrmDBChild::ShowScheme() {}

void TfrmDBChild::GetProperties(QStringList&) {}

QString TfrmDBChild::GetPlugInsCaption()
{
    return QString();
}

} // namespace tavix::app
