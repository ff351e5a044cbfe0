// The datasource window base: its layout, the kind change, the page change and
// the item-panel close box. The layers' windows fill in the item lists,
// metadata and connection properties through the virtual operations.
#include "app/datasources/ChildDS.h"

#include "app/dialogs/DataFillOut.h"
#include "app/program/Screen.h"
#include "app/datasources/Statement.h"
#include "app/datasources/frameData.h"
#include "controls/FramePanel.h"
#include "controls/KVDBGrid.h"
#include "platform/ui/Dialogs.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/IndexDefs.h"
#include "platform/sys/Exception.h"
#include "platform/ui/GridCanvas.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/SynCompletion.h"
#include "platform/ui/SynEdit.h"
#include "app/dialogs/Filter.h"
#include "app/settings/Options.h"
#include "app/dialogs/Order.h"
#include "app/dialogs/RenameDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyleOptionButton>
#include <QToolBar>
#include <QToolButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QThread>
#include <QTabBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace tavix::app {

namespace {

// The item list. Moving its selection with the keyboard chooses the item as a
// click does: otherwise the grid and the table commands would go on acting on
// the table opened before while the list shows another one selected.
class TItemList : public QListWidget {
public:
    using QListWidget::QListWidget;
    // Left empty it does nothing; CreateComponents points it at cbDBIServerChange, the same
    // handler a mouse click reaches.
    std::function<void()> OnKeyMove;

protected:
    // The base class handles the key first, so comparing rows afterwards shows whether the
    // selection really moved. Down on the last row leaves the row as it was and calls nothing, and
    // a row of -1 (nothing current) is never reported.
    void keyPressEvent(QKeyEvent* event) override
    {
        const int before = currentRow();
        QListWidget::keyPressEvent(event);
        if (currentRow() != before && currentRow() >= 0 && OnKeyMove)
            OnKeyMove();
    }
};

// The metadata tab strip. The layers set its tabs while its page is hidden,
// and a hidden tab bar does not tell the page's layout that its height
// changed: the layout would keep the height of the empty bar, none at all.
class TMetadataTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    // The base class does its own work first; updateGeometry then makes the page's layout ask for
    // the new size hint. Both this and tabRemoved are needed, since SetMetadataTabs empties the
    // strip before filling it again.
    void tabInserted(int index) override
    {
        QTabBar::tabInserted(index);
        updateGeometry();
    }
    void tabRemoved(int index) override
    {
        QTabBar::tabRemoved(index);
        updateGeometry();
    }
};

// Length of FieldTypeNames and the upper limit FieldTypeName checks ordinals against; a name added
// to the table must raise it too.
constexpr int FieldTypeCountNames = 36;

// Creates a menu entry whose shortcut works only while the focus is in a widget holding the action
// or in one of its children. CreateComponents later adds these actions to the window itself, so
// Ctrl+F in one datasource window does not reach, or clash with, another one.
QAction* AddItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut = {})
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return action;
}

// The position is the ordinal of db::TFieldType, so the order must follow that enumeration:
// ordinal 3 gives "Integer". Several ordinals share "Blob", so a name cannot be turned back into a
// type.
const char* const FieldTypeNames[FieldTypeCountNames] = {"?Unknown?", "Char", "Smallint", "Integer", "Word",
    "Boolean", "Float", "Currency", "BCD", "Date", "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob",
    "Memo", "Graphic", "Blob", "Blob", "Blob", "Blob", "Cursor", "FixedChar", "WideString", "Largeint", "ADT",
    "Array", "Reference", "DataSet", "OraBlob", "OraClob", "Variant", "Interface", "IDispatch", "Guid"};

// Indexed by the ordinal of the dataset state in DataStatusText; a state added to the enumeration
// needs its name at the same position.
const char* const StateNames[] = {"Inactive", "Browse", "Edit", "Insert", "SetKey", "CalcFields", "Filter",
    "NewValue", "OldValue", "CurValueUnmodified", "BlockRead", "InternalCalc", "Opening"};

// The metadata pages write flags with these words because MetaCellMark recognises them and
// DrawMetaCell then paints a check box instead of text.
QString TrueFalse(bool value)
{
    return value ? "True" : "False";
}

} // namespace

namespace {
// What the user sees in place of the primary index's name. IndexNameOfEntry and EntryOfIndexName
// translate it to and from the empty index name.
const char PrimaryIndexEntry[] = "<Primary>";
}

// Keeps the order of the definitions. An index marked primary appears as "<Primary>" even if it
// has a name of its own: a primary "PK1" followed by "ByCity" gives "<Primary>", "ByCity".
QStringList IndexListEntries(const db::TIndexDefs& defs)
{
    QStringList entries;
    for (int i = 0; i < defs.Count(); ++i)
        entries << (defs[i].Options.Contains(db::TIndexOption::ixPrimary) ? QString(PrimaryIndexEntry)
                                                                          : QString::fromStdString(defs[i].Name));
    return entries;
}

// "<Primary>" becomes the empty name and any other entry is returned unchanged, so this undoes
// EntryOfIndexName.
std::string IndexNameOfEntry(const QString& entry)
{
    return entry == PrimaryIndexEntry ? std::string() : entry.toStdString();
}

// The empty name stands for the primary index, which also makes it the entry shown when no other
// index is named.
QString EntryOfIndexName(const std::string& indexName)
{
    return indexName.empty() ? QString(PrimaryIndexEntry) : QString::fromStdString(indexName);
}

// Rethrows the stored exception just to learn its type. The pointer must not be null, as
// rethrowing a null one is undefined; callers pass std::current_exception() from inside a catch
// block. Anything not derived from std::exception gets the fixed text.
QString ExceptionText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        return "Unknown error";
    }
}

// Goes by the text alone, in any letter case: "True" and "TRUE" both give a checked mark, while
// "Yes" or an empty cell stays text. A field value that happens to read "false" is therefore drawn
// as an empty check box as well.
TMetaCellMark MetaCellMark(const QString& text)
{
    const QString upper = text.toUpper();
    if (upper == "TRUE")
        return TMetaCellMark::mcChecked;
    if (upper == "FALSE")
        return TMetaCellMark::mcUnchecked;
    return TMetaCellMark::mcText;
}

QString FieldTypeName(int ordinal)
{
    // Ordinals outside 0 to 35 fall back to entry 0, so -1 and 36 both give "?UNKNOWN?", while 3
    // gives "INTEGER".
    if (ordinal < 0 || ordinal >= FieldTypeCountNames)
        ordinal = 0;
    return QString(FieldTypeNames[ordinal]).toUpper();
}

QString FieldTypeName(db::TFieldType type)
{
    return FieldTypeName(static_cast<int>(type));
}

// Builds the text of the status label. An empty dataset says only "(empty) ", whatever its state.
// Browsing with no field given adds the position, as in "Browse : 3 of 120 ", or just the count
// when the dataset is not sequenced. With a field its name follows the state, as in "Edit City".
QString DataStatusText(db::TDataSet& dataSet, const db::TField* field)
{
    if (dataSet.IsEmpty())
        return "(empty) ";
    QString text = QString(StateNames[static_cast<int>(dataSet.State())]) + " ";
    if (dataSet.State() == db::TDataSetState::dsBrowse && !field) {
        if (dataSet.IsSequenced())
            text += ": " + QString::asprintf("%d of %d ", dataSet.RecNo(), dataSet.RecordCount());
        else
            text += ": " + QString::asprintf("%d ", dataSet.RecordCount());
    }
    if (field)
        text += QString::fromStdString(field->FieldName());
    return text;
}

// Starting values for each window's import settings, kept in KVIWizardDlg and handed over with
// every import request.
TImportWizardSettings DefaultImportWizardSettings()
{
    TImportWizardSettings settings;
    settings.AbortOnProblem = true;
    settings.AnimatedStatus = true;
    settings.TitleStatus = "Importing...";
    settings.UseDisplayNames = false;
    settings.Fixed = false;
    settings.WizardStyle = "wsWindows2000";
    settings.SourceFileName = "KVImport.KVI";
    settings.RecordSeparatorCustom = "\r\n";
    // Every source kind but SPSS.
    settings.Formats = {"teParadox", "teDBase", "teText", "teHTML", "teXLS", "teWKS", "teQuattro", "teXML",
        "teAccess", "teWord", "teADO", "teADT", "teTarn", "teClarion", "teClipboard", "teWAB"};
    settings.UserAccess = {"Specification", "SpecificationSave", "SpecificationLoad", "SpecificationDelete"};
    TImportDataFormats& formats = settings.DataFormats;
    formats.DateOrder = "doDMY";
    formats.DateSeparator = "/";
    formats.TimeSeparator = ":";
    formats.FourDigitYear = false;
    formats.LeadingZerosInDate = true;
    // U+00A0 is the no-break space, which is a different character from the ordinary space when
    // numbers are parsed.
    formats.ThousandSeparator = QString(QChar(0xA0));
    formats.DecimalSeparator = ".";
    formats.CurrencyString = "$";
    formats.BooleanTrue = "True";
    formats.BooleanFalse = "False";
    formats.UseRegionalSettings = false;
    return settings;
}

// The order of the steps matters: the images must exist before CreateComponents asks for their
// size, and the menu actions must exist before UpdateItemCommands enables or disables them.
TfrmDBChild::TfrmDBChild(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle("Connecting to database...");
    setAttribute(Qt::WA_DeleteOnClose);
    const QStyle* style = QApplication::style();
    // The positions are used as numbers elsewhere: FillItemList takes image 0 for list entries and
    // DrawMetaCell picks images 1 to 6 by metadata tab. Inserting an image in the middle would
    // shift them.
    FImgDBItems = TImageList({style->standardIcon(QStyle::SP_FileIcon),
                                 style->standardIcon(QStyle::SP_FileDialogDetailedView),
                                 style->standardIcon(QStyle::SP_FileDialogListView),
                                 style->standardIcon(QStyle::SP_ArrowRight),
                                 style->standardIcon(QStyle::SP_DirIcon),
                                 style->standardIcon(QStyle::SP_DialogApplyButton),
                                 style->standardIcon(QStyle::SP_DialogYesButton)});
    CreateComponents();
    KVIWizardDlg = DefaultImportWizardSettings();
    dSrcSysInfo.SetName("dSrcSysInfo");
    dSrcSQL.SetName("dSrcSQL");
    dSrcSysInfo.OnDataChange = [this](db::TDataSource&, db::TField* field) { dSrcSysInfoDataChange(field); };
    // A closed table has no state to show: the label must not go on naming
    // the table shown before.
    dSrcSysInfo.OnStateChange = [this](db::TDataSource& source) {
        if (source.State() == db::TDataSetState::dsInactive)
            lblStatusDS->clear();
    };
    // Overrides is virtual, and while the base is being constructed a layer's version is not yet
    // reachable, so this first pass uses the base's answer. SetConnected runs it again once the
    // layer's window exists.
    UpdateItemCommands();
}

TfrmDBChild::~TfrmDBChild() = default;

// Builds the item panel on the left and, on the right, the caption bar, a stack of four pages and
// the page tabs below them, then the popup menu. The signals connected here lead to virtual
// operations, so nothing may trigger them before the layer's window is complete.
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
    // The clicked signal comes from the user only; setting the box from code does not refill the
    // list.
    connect(cbSystemTables, &QCheckBox::clicked, this, [this] { rgDBIServerClick(); });
    cbTypeDBI = new QComboBox(pnlDBItems);
    cbTypeDBI->setObjectName("cbTypeDBI");
    QFont bold = cbTypeDBI->font();
    bold.setBold(true);
    cbTypeDBI->setFont(bold);
    cbTypeDBI->addItems({"tables", "stored procedures", "files", "functions"});
    cbTypeDBI->setCurrentIndex(0);
    // Unlike currentIndexChanged, activated fires for the user's choice only, and also when the
    // same kind is chosen again, which then rereads the list. The setCurrentIndex call above
    // therefore starts nothing.
    connect(cbTypeDBI, &QComboBox::activated, this, [this] { rgDBIServerClick(); });
    auto* itemList = new TItemList(pnlDBItems);
    itemList->OnKeyMove = [this] { cbDBIServerChange(lbDBIServer); };
    lbDBIServer = itemList;
    lbDBIServer->setObjectName("lbDBIServer");
    // The list sorts itself, so row numbers need not match the order of the names a layer
    // delivers.
    lbDBIServer->setSortingEnabled(true);
    lbDBIServer->setUniformItemSizes(true);
    lbDBIServer->setIconSize(FImgDBItems.Size());
    lbDBIServer->setContextMenuPolicy(Qt::CustomContextMenu);
    // A click on the entry already selected counts too, so the item can be loaded again that way.
    connect(lbDBIServer, &QListWidget::itemClicked, this, [this] { cbDBIServerChange(lbDBIServer); });
    // The signal gives a position relative to the list's viewport, which has to be mapped to the
    // screen for the menu to open under the pointer.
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
    pnlTableName->setStyleSheet("QLabel#pnlTableName { background: gray; color: white; font-weight: bold; }");
    pnlTableName->setMinimumHeight(22);
    // The label draws its own text on the left, while a layout placed inside it pushes the status
    // label to the right end of the same bar.
    auto* nameLayout = new QHBoxLayout(pnlTableName);
    nameLayout->setContentsMargins(4, 0, 4, 0);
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
    // The grid and navigator follow the window's sources; a layer that
    // assigns a dataset later binds the frame again for the record details.
    frameTableData->SetDataSource(&dSrcSysInfo);
    // Titles order the table; printing and grid setup are the tool bar's.
    frameTableData->dbgData->OnTitleClick = [this](ui::TCustomDBGrid&, ui::TColumn& column) {
        KVDBGridInfoTitleClick(column);
    };
    frameTableData->dbgData->OnPrintData = nullptr;
    frameTableData->dbgData->OnSetupGrid = nullptr;

    tsMetaData = new QWidget(pcNotebook);
    tsMetaData->setObjectName("tsMetaData");
    tcSysInfo = new TMetadataTabBar(tsMetaData);
    tcSysInfo->setObjectName("tcSysInfo");
    // Adding the first tab to an empty strip already emits this signal, so sgMetaData, created
    // just below, must exist before any tab is added.
    connect(tcSysInfo, &QTabBar::currentChanged, this, [this] { tcSysInfoChange(); });
    sgMetaData = new ui::TStringGrid(tsMetaData);
    sgMetaData->setObjectName("sgMetaData");
    // Column 0 holds only the icon drawn by DrawMetaCell; the values of every metadata page start
    // at column 1.
    sgMetaData->SetColCount(2);
    sgMetaData->SetDefaultRowHeight(20);
    sgMetaData->SetColWidths(0, 32);
    sgMetaData->SetColWidths(1, 100);
    sgMetaData->SetColor(QToolTip::palette().color(QPalette::ToolTipBase));
    sgMetaData->SetOptions(sgMetaData->Options().Include(ui::TGridOption::goColSizing));
    // With default drawing off, DrawMetaCell has to paint everything in a cell, background
    // included.
    sgMetaData->SetDefaultDrawing(false);
    sgMetaData->OnDrawCell = [this](ui::TCustomGrid&, ui::TCanvas& canvas, int col, int row, const QRect& rect,
                                 ui::TGridDrawState) { DrawMetaCell(canvas.Painter(), col, row, rect); };
    auto* metaLayout = new QVBoxLayout(tsMetaData);
    metaLayout->addWidget(tcSysInfo);
    metaLayout->addWidget(sgMetaData, 1);

    tsQueries = new QWidget(pcNotebook);
    tsQueries->setObjectName("tsQueries");
    CreateSQLPage();

    tsCode = new QWidget(pcNotebook);
    tsCode->setObjectName("tsCode");
    CreateCodePage();

    // Pages are later chosen by widget, not by number, because the first tab of tsInfo may show
    // either tsData or tsCode.
    for (QWidget* page : {tsData, tsMetaData, tsQueries, tsCode})
        pcNotebook->addWidget(page);
    pagesLayout->addWidget(pcNotebook, 1);

    tsInfo = new QTabBar(pages);
    tsInfo->setObjectName("tsInfo");
    tsInfo->setShape(QTabBar::RoundedSouth);
    tsInfo->addTab("Data");
    tsInfo->addTab("Metadata");
    tsInfo->addTab("Queries");
    // This fires on every click, so clicking the current tab refreshes its page. The index is set
    // first because tsInfoClick reads it from the tab bar. A click beside the tabs reports -1,
    // which setCurrentIndex ignores, so the current page is simply shown again.
    connect(tsInfo, &QTabBar::tabBarClicked, this, [this](int index) {
        tsInfo->setCurrentIndex(index);
        tsInfoClick();
    });
    pagesLayout->addWidget(tsInfo);
    // Extra width goes to the pages; the item panel keeps its size when the window grows.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({169, 600});

    pmDatabase = new QMenu(this);
    pmDatabase->setObjectName("pmDatabase");
    miRefresh = AddItem(pmDatabase, "miRefresh", "Refresh");
    connect(miRefresh, &QAction::triggered, this, [this] { miRefreshClick(); });
    miTableMask = AddItem(pmDatabase, "miTableMask", "Table mask...", QKeySequence("Ctrl+M"));
    connect(miTableMask, &QAction::triggered, this, [this] { miTableMaskClick(); });
    pmDatabase->addSeparator();
    miNew = AddItem(pmDatabase, "miNew", "New table");
    miNew->setEnabled(false);
    miDelete = AddItem(pmDatabase, "miDelete", "Delete table");
    connect(miDelete, &QAction::triggered, this, [this] { miDeleteClick(); });
    miRename = AddItem(pmDatabase, "miRename", "Rename table...");
    connect(miRename, &QAction::triggered, this, [this] { miRenameClick(); });
    pmDatabase->addSeparator();
    miEmptyTable = AddItem(pmDatabase, "miEmptyTable", "Empty table");
    connect(miEmptyTable, &QAction::triggered, this, [this] { miEmptyTableClick(); });
    miPackTable = AddItem(pmDatabase, "miPackTable", "Pack table");
    connect(miPackTable, &QAction::triggered, this, [this] { miPackTableClick(); });
    miFillOut = AddItem(pmDatabase, "miFillOut", "Data fill out...");
    connect(miFillOut, &QAction::triggered, this, [this] { miFillOutClick(miFillOut); });
    pmDatabase->addSeparator();
    miPrint = AddItem(pmDatabase, "miPrint", "Print", QKeySequence("Ctrl+P"));
    // Print and Export act on the table frame as the main window's tool bar does.
    connect(miPrint, &QAction::triggered, this, [this] { frameTableData->KVDBNavigatorPrintData(miPrint); });
    miExport = AddItem(pmDatabase, "miExport", "Export", QKeySequence("Ctrl+E"));
    connect(miExport, &QAction::triggered, this, [this] { frameTableData->dbgDataExportData(miExport); });
    miImport = AddItem(pmDatabase, "miImport", "Import", QKeySequence("Ctrl+I"));
    connect(miImport, &QAction::triggered, this, [this] { KVDBGridInfoImportData(miImport); });
    pmDatabase->addSeparator();
    miOrder = AddItem(pmDatabase, "miOrder", "Order...", QKeySequence("Ctrl+O"));
    connect(miOrder, &QAction::triggered, this, [this] { miOrderClick(miOrder); });
    miRange = AddItem(pmDatabase, "miRange", "Range...", QKeySequence("Ctrl+R"));
    miRange->setEnabled(false);
    miFilter = AddItem(pmDatabase, "miFilter", "Filter...", QKeySequence("Ctrl+F"));
    connect(miFilter, &QAction::triggered, this, [this] { miFilterClick(); });
    // An action that sits only in a popup menu would not react to its shortcut while the window
    // has the focus, so the window takes the actions as well.
    addActions(pmDatabase->actions());

    pmPlugIns = new QMenu(this);
    pmPlugIns->setObjectName("pmPlugIns");
}

// Reloads everything for the chosen kind: tables (0), stored procedures (1), files (2) or
// functions (3). The check box, the combo box, Refresh, a rename and the base's SetTableMask all
// end up here.
void TfrmDBChild::rgDBIServerClick()
{
    const int kind = cbTypeDBI->currentIndex();
    // The four statement buttons are enabled for tables and stored procedures only.
    const bool statementKinds = kind == 0 || kind == 1;
    for (QToolButton* button : {btnSelect, btnUpdate, btnDelete, btnInsert})
        button->setEnabled(statementKinds);
    lbDBIServer->clear();
    // Flags belong to one filling of the list; FillItemList reads them while it creates the
    // entries, so a layer must set them before it calls the base version.
    FlaggedItems.clear();
    // Tables and files have rows for the grid, the other kinds show the code page. This must be
    // set before FillItemList, which selects the first entry and so already reaches tsInfoClick.
    ShowDataSheet = kind == 0 || kind == 2;
    QStringList items;
    try {
        FillItemList(kind, items, true);
    } catch (...) {
        // The list is filled even when its first entry fails to open: the
        // page still follows the kind, and the failure is reported once.
        tsInfoClick();
        throw;
    }
    tsInfoClick();
}

void TfrmDBChild::tsInfoClick()
{
    // The label speaks of the table's data: beside a query's result or
    // the metadata it would name another dataset's state.
    lblStatusDS->setVisible(tsInfo->currentIndex() == itData);
    // The Data tab has two faces, grid or code, depending on the kind last chosen in
    // rgDBIServerClick.
    switch (tsInfo->currentIndex()) {
    case itData:
        pcNotebook->setCurrentWidget(ShowDataSheet ? tsData : tsCode);
        break;
    case itMetadata:
        // DrawMetaCell paints the icon 2 pixels in from the left, so 4 extra pixels leave an equal
        // margin on both sides: a 16 pixel icon gives a column of 20.
        sgMetaData->SetColWidths(0, FImgDBItems.Width() + 4);
        pcNotebook->setCurrentWidget(tsMetaData);
        // Metadata is read when its page is shown, so selecting an item while another page is in
        // front does not fetch it.
        tcSysInfoChange();
        break;
    case itQueries:
        pcNotebook->setCurrentWidget(tsQueries);
        break;
    default:
        break;
    }
}

// The null list asks FillMetadata to fill the grid rather than return names. The item name may be
// empty, and the tab is -1 while the strip has no tabs, which happens inside SetMetadataTabs; a
// layer's version must accept both.
void TfrmDBChild::tcSysInfoChange()
{
    QListWidgetItem* selected = lbDBIServer->currentItem();
    FillMetadata(selected ? selected->text() : QString(), tcSysInfo->currentIndex(), nullptr);
    sgMetaData->viewport()->update();
}

// Hides the panel only; the window and its connection stay as they are.
void TfrmDBChild::pnlDBItemsClose()
{
    pnlDBItems->hide();
    Screen().ActiveFormChanged();
}

// The part common to all layers: shows the page for the selected item, puts its name on the
// caption bar and rebuilds the field names offered by completion. The base does not look at the
// sender, so clicks, key moves and direct calls are treated alike.
void TfrmDBChild::cbDBIServerChange(QObject*)
{
    // Cleared first, so that an empty list, or a page that fails to load, does not leave the
    // previous item's name in the bar.
    pnlTableName->setText(QString());
    if (lbDBIServer->count() == 0)
        return;
    tsInfoClick();
    QListWidgetItem* selected = lbDBIServer->currentItem();
    pnlTableName->setText(" " + (selected ? selected->text() : QString()));
    FFieldCompletions.clear();
    // One entry per field of the open table, for example "field CITY (CHAR)". Without a dataset
    // the completion list ends up empty.
    if (db::TDataSet* data = dSrcSysInfo.DataSet()) {
        for (int i = 0; i < data->FieldCount(); ++i) {
            const db::TField* field = data->Fields()[i];
            FFieldCompletions << "field " + QString::fromStdString(field->FieldName()) + " ("
                    + FieldTypeName(field->DataType()) + ")";
        }
    }
    SynCompletionProposal->ItemList = FFieldCompletions;
}

// The closing step of a layer's version, which has put the names into List by then. With
// SelectFirst false the names are only returned and the window stays untouched;
// SchemaDEGetItemList relies on that.
void TfrmDBChild::FillItemList(int, QStringList& List, bool SelectFirst)
{
    if (!SelectFirst)
        return;
    // Override cursors are stacked, so each one set must be restored exactly once; the outer catch
    // and the normal end each do it for their own way out.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        lbDBIServer->clear();
        for (const QString& name : List) {
            auto* item = new QListWidgetItem(FImgDBItems.Icon(0), name);
            // The hint shows the whole name of an entry too narrow for the list.
            item->setToolTip(name);
            // The name is looked up among the flagged items; the mark is kept in the entry's user
            // data, where ItemFlagged reads it, and shown as a red background.
            if (FlaggedItems.contains(name)) {
                item->setData(Qt::UserRole, true);
                item->setBackground(Qt::red);
            }
            lbDBIServer->addItem(item);
        }
        // Row 0 is the first name in sorted order. Setting the row from code emits no itemClicked,
        // which is why the change handler is called explicitly afterwards.
        if (lbDBIServer->count() > 0)
            lbDBIServer->setCurrentRow(0);
        try {
            // The virtual call reaches the layer's version; the fallback below names the base
            // version explicitly, so the failed opening is not tried a second time by the layer's
            // code.
            cbDBIServerChange(lbDBIServer);
        } catch (...) {
            // A first entry the layer cannot open (a broken view) must not
            // leave the window half set up: the caption bar and the page
            // still follow the selection, and another entry can be chosen.
            TfrmDBChild::cbDBIServerChange(lbDBIServer);
            throw;
        }
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

// The closing step after a layer has filled the grid: it fixes the header row and sizes the
// columns. A caller that passed a list wants names only, so the grid is left alone.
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
    // Each column starts as wide as its widest text, so that no header or
    // value is cut off; the user may still size it.
    const QFontMetrics metrics(sgMetaData->font());
    // Column 0 is skipped because tsInfoClick sets its width from the icons. The other columns
    // take the default width or the widest text plus 8 pixels, whichever is larger: with a default
    // of 64, a text of 90 pixels gives 98 and one of 40 gives 64.
    for (int col = 1; col < sgMetaData->ColCount(); ++col) {
        int width = sgMetaData->DefaultColWidth();
        for (int row = 0; row < sgMetaData->RowCount(); ++row)
            width = std::max(width, metrics.horizontalAdvance(sgMetaData->Cells(col, row)) + 8);
        sgMetaData->SetColWidths(col, width);
    }
}

void TfrmDBChild::miFillOutClick(QObject*)
{
    // The main window's menu reaches here too, whatever the window offers.
    if (DataReadOnly() || !CheckConnected())
        return;
    db::TDataSet* table = dSrcSysInfo.DataSet();
    if (!table)
        return;
    // Emptying first is offered only where the layer can empty a table.
    std::function<void()> emptyTable;
    // Stays an empty function for a layer without this operation, so the dialog must test it
    // before calling it.
    if (Overrides().Contains(TDBChildOp::opEmptyTable))
        emptyTable = [this] { EmptyTable(); };
    ShowDataFillOut(*table, SelectedItem(), emptyTable, this);
}
void TfrmDBChild::GetProperties(QStringList&) {}

QString TfrmDBChild::GetPlugInsCaption()
{
    return QString();
}

// Fills tsCode, which must already exist: a tool bar above a splitter holding the code editor and
// a read-only box for errors.
void TfrmDBChild::CreateCodePage()
{
    auto* layout = new QVBoxLayout(tsCode);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tools = new QToolBar(tsCode);
    tools->setObjectName("tbCode");
    auto makeTool = [&](const char* name, const char* caption) {
        auto* button = new QToolButton(tools);
        button->setObjectName(name);
        button->setText(caption);
        tools->addWidget(button);
        return button;
    };
    btnSave = makeTool("btnSave", "Save");
    btnCompile = makeTool("btnCompile", "Compile");
    btnRevert = makeTool("btnRevert", "Revert");
    // Reverting means selecting the current item again, which leads back through
    // cbDBIServerChange.
    connect(btnRevert, &QToolButton::clicked, this, [this] { btnRevertClick(); });
    layout->addWidget(tools);
    auto* split = new QSplitter(Qt::Vertical, tsCode);
    memoCode = new ui::TSynEdit(split);
    memoCode->setObjectName("memoCode");
    SynSQLSyn = new ui::TSynSQLSyn(this);
    memoCode->SetEditorFont(QFont("Courier"));
    memoCode->SetHighlighter(SynSQLSyn);
    memoCode->SetGutterShowLineNumbers(true);
    memoErrors = new QPlainTextEdit(split);
    memoErrors->setObjectName("memoErrors");
    memoErrors->setReadOnly(true);
    // Height gained by the window goes to the editor rather than to the error box.
    split->setStretchFactor(0, 1);
    layout->addWidget(split, 1);
}

// A row outside the list has no item and counts as not flagged.
bool TfrmDBChild::ItemFlagged(int row) const
{
    QListWidgetItem* item = lbDBIServer->item(row);
    return item && item->data(Qt::UserRole).toBool();
}

// Only the pointer is kept, here and in the frames, so the options must outlive the window. Null
// is allowed; miTableMaskClick then works without a stored history.
void TfrmDBChild::SetOptions(TTavixOptions* options)
{
    FOptions = options;
    for (TframeGrid* frame : {frameTableData, frameSQLData})
        if (frame)
            frame->Options = options;
}

// The empty string means that nothing is selected.
QString TfrmDBChild::SelectedItem() const
{
    QListWidgetItem* selected = lbDBIServer->currentItem();
    return selected ? selected->text() : QString();
}

// Records the state a layer reports and refreshes the commands; it neither opens nor closes a
// connection itself.
void TfrmDBChild::SetConnected(bool value)
{
    FConnected = value;
    UpdateItemCommands();
}

// Shows the loss in the window title: "Connected to Sales" becomes "Connection lost to Sales", and
// a title without that beginning is used whole. ConnectionRestored puts the old title back.
void TfrmDBChild::ConnectionLost()
{
    // A statement on the page's own thread may be the one that found it out.
    if (QThread::currentThread() != thread()) {
        // Widgets may be touched only on the thread they live in, so the call is repeated there
        // through the event queue. With the window as context, it is dropped if the window is
        // destroyed first.
        QMetaObject::invokeMethod(this, [this] { ConnectionLost(); }, Qt::QueuedConnection);
        return;
    }
    // A saved title means that the loss is already shown. Without this test a second report would
    // save the "Connection lost" title, and the original could not be restored.
    if (!FCaptionBeforeLoss.isEmpty())
        return;
    FCaptionBeforeLoss = windowTitle();
    QString target = FCaptionBeforeLoss;
    if (target.startsWith("Connected to "))
        target.remove(0, int(qstrlen("Connected to ")));
    setWindowTitle("Connection lost to " + target);
}

void TfrmDBChild::ConnectionRestored()
{
    // Same rule as in ConnectionLost: the title may be changed on the window's own thread only.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { ConnectionRestored(); }, Qt::QueuedConnection);
        return;
    }
    if (FCaptionBeforeLoss.isEmpty())
        return;
    setWindowTitle(FCaptionBeforeLoss);
    // An empty saved title marks the connection as good again, so the next loss will be shown.
    FCaptionBeforeLoss.clear();
}

// Offers just what the layer says it overrides. It must run again whenever that answer or the
// read-only state changes, since the actions keep their last setting.
void TfrmDBChild::UpdateItemCommands()
{
    const TDBChildOps ops = Overrides();
    miDelete->setEnabled(ops.Contains(TDBChildOp::opDeleteTable));
    miRename->setEnabled(ops.Contains(TDBChildOp::opRenameTable));
    miEmptyTable->setEnabled(ops.Contains(TDBChildOp::opEmptyTable));
    miPackTable->setEnabled(ops.Contains(TDBChildOp::opPackTable));
    miTableMask->setEnabled(ops.Contains(TDBChildOp::opSetTableMask));
    // Ordering takes two operations: one to list the indexes for the dialog and one to apply the
    // choice.
    miOrder->setEnabled(ops.Contains(TDBChildOp::opGetIndexList) && ops.Contains(TDBChildOp::opSetOrder));
    miImport->setEnabled(Handoffs().ImportWizard && !DataReadOnly());
    miFillOut->setEnabled(!DataReadOnly());
    EnableSQLCommands();
}

// Tells the user when there is no connection, so it belongs in handlers of user commands. Those
// that also depend on DataReadOnly test that first, and so end without a message in a read-only
// window.
bool TfrmDBChild::CheckConnected()
{
    if (FConnected)
        return true;
    ui::ShowMessage("Not connected");
    return false;
}

void TfrmDBChild::miRefreshClick()
{
    if (CheckConnected())
        rgDBIServerClick();
}

void TfrmDBChild::miTableMaskClick()
{
    if (!CheckConnected())
        return;
    QString mask = GetTableMask();
    QStringList scratch;
    // The dialog works on the history of the options, so new masks are remembered there; without
    // options a local list takes its place and is lost on return.
    QStringList& history = FOptions ? FOptions->FilterHistory : scratch;
    // The mask goes in as the current value and comes back as the edited one; it is applied only
    // if the dialog was accepted.
    if (ShowFilterDialog(nullptr, true, mask, history, this))
        SetTableMask(mask);
}

// Deletes the selected table after a confirmation and moves on to the first remaining entry,
// without rereading the list.
void TfrmDBChild::miDeleteClick()
{
    if (!CheckConnected() || !lbDBIServer->currentItem())
        return;
    const QString name = SelectedItem();
    if (ui::MessageDlg(QString("Do you really want to delete a table %1?").arg(name), ui::TMsgDlgType::mtWarning,
            ui::mbYesNo)
        != ui::TModalResult::mrYes)
        return;
    // This comes before the entry is removed: if the layer throws, the list still shows the table.
    DeleteTable();
    // takeItem hands the entry over to the caller, which has to delete it.
    delete lbDBIServer->takeItem(lbDBIServer->currentRow());
    if (lbDBIServer->count() > 0)
        lbDBIServer->setCurrentRow(0);
    // Also called when the list has become empty, as it then clears the caption bar.
    cbDBIServerChange(lbDBIServer);
}

void TfrmDBChild::miEmptyTableClick()
{
    if (!CheckConnected() || !lbDBIServer->currentItem())
        return;
    if (ui::MessageDlg(QString("Do you really want to empty a table %1?").arg(SelectedItem()),
            ui::TMsgDlgType::mtWarning, ui::mbYesNo)
        == ui::TModalResult::mrYes)
        EmptyTable();
}

// Asks for a new name, then rereads the whole list, because the renamed table may sort elsewhere
// or no longer fit the layer's mask. If RenameTable throws, the list stays as it was.
void TfrmDBChild::miRenameClick()
{
    if (!CheckConnected() || !lbDBIServer->currentItem())
        return;
    QString newName;
    if (!ExecuteRenameDialog(SelectedItem(), GetTableFolder(), newName, this))
        return;
    RenameTable(newName);
    rgDBIServerClick();
}

void TfrmDBChild::miPackTableClick()
{
    if (CheckConnected())
        PackTable();
}

// Goes through the frame's navigator handler, so the menu entry and the navigator's filter button
// behave alike.
void TfrmDBChild::miFilterClick()
{
    if (CheckConnected())
        frameTableData->KVDBNavigatorClick(miFilter, controls::TKVNavigateBtn::sbFilter);
}

// The current order is passed in as the preselected entry and replaced by the user's choice;
// cancelling leaves the order alone.
void TfrmDBChild::miOrderClick(QObject*)
{
    if (!CheckConnected())
        return;
    QStringList indexes;
    GetIndexList(indexes);
    QString indexName = CurrentOrder();
    if (ShowOrderDialog(indexes, indexName, this))
        SetOrder(indexName);
}

void TfrmDBChild::btnRevertClick()
{
    cbDBIServerChange(btnRevert);
}

void TfrmDBChild::KVDBGridInfoImportData(QObject*)
{
    // The shortcut and other callers can get here whatever the menu shows, so the conditions of
    // UpdateItemCommands are tested again.
    if (DataReadOnly() || !CheckConnected() || !Handoffs().ImportWizard)
        return;
    TImportRequest request;
    request.Owner = this;
    // On the Queries page the rows go into the query's dataset, on any other page into the
    // table's.
    request.DataSet = tsInfo->currentIndex() == itQueries ? dSrcSQL.DataSet() : dSrcSysInfo.DataSet();
    request.Settings = KVIWizardDlg;
    // The wizard writes its result into the request. An outcome left empty means there is nothing
    // to report.
    Handoffs().ImportWizard(request);
    if (!request.Outcome.isEmpty())
        ShowStatement(this, request.Outcome);
}

// Paints one metadata cell: the background, then an icon in column 0, an underlined heading in row
// 0, and a text or check box elsewhere.
void TfrmDBChild::DrawMetaCell(QPainter& painter, int col, int row, const QRect& rect)
{
    const bool fixed = row == 0 || col == 0;
    painter.fillRect(rect, fixed ? sgMetaData->FixedColor() : sgMetaData->Color());
    // The corner cell is left out here and falls through to the heading branch, so no icon appears
    // beside the headings.
    if (col == 0 && row > 0) {
        // Indexed by metadata tab, with values that are positions in FImgDBItems: tab 2 shows
        // image 6. An index outside 0 to 5, such as -1 for no tab, uses image 1.
        static const int images[] = {1, 2, 6, 3, 5, 4};
        const int tab = tcSysInfo->currentIndex();
        const int image = tab >= 0 && tab < 6 ? images[tab] : 1;
        FImgDBItems.Icon(image).paint(&painter, QRect(rect.topLeft() + QPoint(2, 2), FImgDBItems.Size()));
        return;
    }
    const QString text = sgMetaData->Cells(col, row);
    if (row == 0) {
        QFont font = painter.font();
        font.setUnderline(true);
        // The underlined font and blue pen must not carry over into the cells drawn next with the
        // same painter.
        painter.save();
        painter.setFont(font);
        painter.setPen(QColor(0, 0, 128));
        painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
        painter.restore();
        return;
    }
    const TMetaCellMark mark = MetaCellMark(text);
    if (mark == TMetaCellMark::mcText) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        return;
    }
    QStyleOptionButton option;
    const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth);
    const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight);
    // Centres the indicator at the size the style asks for. In a cell of 100 by 20 pixels at 0,0
    // the centre is 49,9, so a 16 pixel box starts at 41,1.
    option.rect = QRect(rect.center().x() - w / 2, rect.center().y() - h / 2, w, h);
    option.state = QStyle::State_Enabled | (mark == TMetaCellMark::mcChecked ? QStyle::State_On : QStyle::State_Off);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
}

// Writes one row per field definition, under a heading row and beside the icon column; hence seven
// columns for six headings. It resizes the grid first, because the cells it writes must exist.
void TfrmDBChild::ShowFieldDefs(db::TDataSet& dataSet)
{
    const db::TFieldDefs& defs = dataSet.FieldDefs();
    sgMetaData->SetColCount(7);
    sgMetaData->SetRowCount(defs.Count() + 1);
    const char* headers[] = {"FieldNo", "Name", "Type", "Size", "Precision", "Required"};
    for (int c = 0; c < 6; ++c)
        sgMetaData->SetCells(c + 1, 0, headers[c]);
    for (int i = 0; i < defs.Count(); ++i) {
        const db::TFieldDef& def = defs[i];
        const int row = i + 1;
        sgMetaData->SetCells(1, row, QString::number(def.FieldNo));
        sgMetaData->SetCells(2, row, QString::fromStdString(def.Name));
        sgMetaData->SetCells(3, row, FieldTypeName(def.DataType));
        // A size or precision of 0 is shown as an empty cell.
        sgMetaData->SetCells(4, row, def.Size ? QString::number(def.Size) : QString());
        sgMetaData->SetCells(5, row, def.Precision ? QString::number(def.Precision) : QString());
        sgMetaData->SetCells(6, row, TrueFalse(def.Required));
    }
}

// Same layout as ShowFieldDefs, with eight headings after the icon column.
void TfrmDBChild::ShowIndexDefs(db::TIndexDefs& indexDefs)
{
    // Marking the definitions as out of date makes Update read them again, so an index created
    // since the last look is included.
    indexDefs.SetUpdated(false);
    indexDefs.Update();
    sgMetaData->SetColCount(9);
    sgMetaData->SetRowCount(indexDefs.Count() + 1);
    const char* headers[] = {"Name", "Primary", "Unique", "Descending", "CaseSensitive", "Fields", "Expression",
        "Source"};
    for (int c = 0; c < 8; ++c)
        sgMetaData->SetCells(c + 1, 0, headers[c]);
    for (int i = 0; i < indexDefs.Count(); ++i) {
        const db::TIndexDef& def = indexDefs[i];
        const int row = i + 1;
        // Here an empty name decides on "<Primary>", not the primary option as in
        // IndexListEntries: a primary index that has a name is listed under it, and the next
        // column marks it as primary.
        sgMetaData->SetCells(1, row, def.Name.empty() ? QString(PrimaryIndexEntry) : QString::fromStdString(def.Name));
        sgMetaData->SetCells(2, row, TrueFalse(def.Options.Contains(db::TIndexOption::ixPrimary)));
        sgMetaData->SetCells(3, row, TrueFalse(def.Options.Contains(db::TIndexOption::ixUnique)));
        sgMetaData->SetCells(4, row, TrueFalse(def.Options.Contains(db::TIndexOption::ixDescending)));
        // The definition stores the opposite, case-insensitive, so the flag is turned round for
        // this heading.
        sgMetaData->SetCells(5, row, TrueFalse(!def.Options.Contains(db::TIndexOption::ixCaseInsensitive)));
        sgMetaData->SetCells(6, row, QString::fromStdString(def.Fields));
        sgMetaData->SetCells(7, row, QString::fromStdString(def.Expression));
        // Writing an empty text removes whatever the cell held from an earlier page.
        sgMetaData->SetCells(8, row, QString());
    }
}

// Copies a whole open dataset into the grid as text. Two fields and three records give three
// columns, counting the icon column, and four rows, counting the headings. The dataset is left at
// its end.
void TfrmDBChild::ShowDataSetInMetadata(db::TDataSet& dataSet)
{
    sgMetaData->SetColCount(dataSet.FieldCount() + 1);
    // The rows are collected first because the grid's row count must be set before its cells are
    // written, and the number of records is known only once Eof is reached.
    QList<QStringList> rows;
    dataSet.First();
    while (!dataSet.Eof()) {
        QStringList values;
        for (int i = 0; i < dataSet.FieldCount(); ++i)
            values << QString::fromStdString(dataSet.Fields()[i]->AsString());
        rows << values;
        dataSet.Next();
    }
    sgMetaData->SetRowCount(int(rows.size()) + 1);
    for (int i = 0; i < dataSet.FieldCount(); ++i)
        sgMetaData->SetCells(i + 1, 0, QString::fromStdString(dataSet.Fields()[i]->FieldName()));
    for (int r = 0; r < rows.size(); ++r)
        for (int i = 0; i < rows[r].size(); ++i)
            sgMetaData->SetCells(i + 1, r + 1, rows[r][i]);
}

// The tests keep at least one ordinary row or column beside the fixed ones; a grid with a single
// row or column is left as it is.
void TfrmDBChild::FixMetadataHeaders()
{
    if (sgMetaData->ColCount() > 1)
        sgMetaData->SetFixedCols(1);
    if (sgMetaData->RowCount() > 1)
        sgMetaData->SetFixedRows(1);
}

// Replaces the tabs. Their order matters, since FillMetadata receives the position and
// DrawMetaCell picks the icon by it. Removing tabs and adding the first one emit currentChanged,
// so FillMetadata can run several times during this call.
void TfrmDBChild::SetMetadataTabs(std::initializer_list<const char*> tabs)
{
    while (tcSysInfo->count() > 0)
        tcSysInfo->removeTab(0);
    for (const char* tab : tabs)
        tcSysInfo->addTab(tab);
}

QString TfrmDBChild::SQLPageText() const
{
    return memoSQL->Lines().join("\n");
}

// Runs a statement and tells the user how it ended. A false result or an EAbort ends it silently,
// on the view that nothing remains to be said; other errors are shown in a message and not passed
// on to the caller.
void TfrmDBChild::ReportSQLRun(const std::function<bool()>& run, const int64_t* rowsAffected)
{
    // The count is read through the pointer only after run has returned, so run may fill it in. A
    // null pointer or a negative count leaves the line out, while 0 is reported as "Rows affected:
    // 0".
    try {
        if (!run())
            return;
    } catch (const sys::EAbort&) {
        return;
    } catch (...) {
        ui::MessageDlg("The query is interrupted with error:\r\r" + ExceptionText(std::current_exception()),
                       ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
        return;
    }
    QString text = "The query is executed successfully.";
    // A statement that changed rows says how many; the table's status
    // below speaks of the table, not of this statement.
    if (rowsAffected && *rowsAffected >= 0)
        text += QString("\r\rRows affected: %1").arg(*rowsAffected);
    ui::MessageDlg(text, ui::TMsgDlgType::mtInformation, {ui::TMsgDlgBtn::mbOK});
}

// Called when the record or the field changes. Without a dataset the label is left alone, and
// tsInfoClick decides whether it can be seen.
void TfrmDBChild::dSrcSysInfoDataChange(db::TField* field)
{
    if (db::TDataSet* data = dSrcSysInfo.DataSet())
        lblStatusDS->setText(DataStatusText(*data, field));
}

namespace {

// Shows or removes the mark of the ordering column: a bold title, plus an ascending arrow on
// columns of the grid's own type. Any other column gets the bold title alone.
void SetSortMarker(ui::TColumn& column, bool sorted)
{
    ui::TFont font = column.Title().Font();
    font.setBold(sorted);
    column.Title().SetFont(font);
    if (auto* kvColumn = dynamic_cast<controls::TKVDBColumn*>(&column))
        kvColumn->SetSortType(sorted ? controls::TKVSortType::stAscending : controls::TKVSortType::stNone);
}

void MarkSorted(ui::TColumn& column)
{
    SetSortMarker(column, true);
}

} // namespace

void TfrmDBChild::ClearSortMarkers()
{
    controls::TKVDBGridColumns& columns = frameTableData->dbgData->Columns();
    for (int i = 0; i < columns.Count(); ++i)
        SetSortMarker(*columns[i], false);
}

// Orders the table by the clicked column, or returns to the default order when the column shows no
// field. Markers are cleared first and set again only after the order has been accepted.
void TfrmDBChild::KVDBGridInfoTitleClick(ui::TColumn& column)
{
    ClearSortMarkers();
    const db::TField* field = column.Field();
    if (!field) {
        SetOrder(QString());
        return;
    }
    // The name is copied because SetOrder may rebuild the columns, after which the column passed
    // in can no longer be relied on.
    const QString fieldName = QString::fromStdString(field->FieldName());
    db::TDataSet* table = dSrcSysInfo.DataSet();
    // Remembered beforehand, since a layer may close the table to reorder it; after a failure only
    // a table that was open before is opened again.
    const bool wasOpen = table && table->Active();
    try {
        SetOrder(fieldName);
        // Ordering may have rebuilt the columns: find the one showing the field again.
        controls::TKVDBGridColumns& columns = frameTableData->dbgData->Columns();
        for (int i = 0; i < columns.Count(); ++i)
            if (columns[i]->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0) {
                MarkSorted(*columns[i]);
                break;
            }
    } catch (...) {
        // A refused order (a server that cannot sort the column's type, a
        // lost connection) must neither empty the grid nor pass unnoticed:
        // the rows come back in the default order and the user hears why.
        const QString why = ExceptionText(std::current_exception());
        // A second failure is swallowed so that the message about the first one, whose text is
        // already saved, is still shown.
        try {
            SetOrder(QString());
            if (wasOpen && !table->Active())
                table->Open();
        } catch (...) {
            // The message below already tells what went wrong.
        }
        ui::MessageDlg(QString("The rows cannot be ordered by %1:\r\r%2").arg(fieldName, why),
                       ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
    }
}

void TfrmDBChild::tblDataAfterOpen()
{
    // The grid keeps its default columns over a close and gives them back
    // here with the markers of the order before it (a filter's reopen drops
    // a title click's order): each column shows whether the rows are ordered
    // by it now.
    controls::TKVDBGridColumns& columns = frameTableData->dbgData->Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        const db::TField* field = columns[i]->Field();
        // A column without a field is never marked; the test also keeps a null field from being
        // asked.
        SetSortMarker(*columns[i], field && field->IsIndexField());
    }
    frameTableData->RefreshRecordDetails();
}

// Drops the order, since it belongs to the table just closed. A layer whose SetOrder closes and
// reopens the table gets this call nested inside its own and has to ignore it, or the order being
// set would be lost.
void TfrmDBChild::tblDataAfterClose()
{
    SetOrder(QString());
}

// The next statement may return other fields, so the columns of the last result must not stay
// behind.
void TfrmDBChild::qrySQLAfterClose()
{
    frameSQLData->dbgData->Columns().Clear();
}

// The handlers capture the window and replace any set before. A layer calls this with its own
// datasets, which the base does not own.
void TfrmDBChild::HookDataSetEvents(db::TDataSet& table, db::TDataSet& query)
{
    table.AfterOpen = [this](db::TDataSet&) { tblDataAfterOpen(); };
    table.AfterClose = [this](db::TDataSet&) { tblDataAfterClose(); };
    query.AfterClose = [this](db::TDataSet&) { qrySQLAfterClose(); };
}

// To be called before a layer's datasets are destroyed: closing one at that point would otherwise
// call back into a window already being taken apart.
void TfrmDBChild::UnhookDataSetEvents(db::TDataSet& table, db::TDataSet& query)
{
    table.AfterOpen = nullptr;
    table.AfterClose = nullptr;
    query.AfterClose = nullptr;
}

// No value means that the list is empty or shows something other than tables; an empty string
// means a list of tables with none selected. Callers must tell the two apart.
std::optional<std::string> TfrmDBChild::SelectedTableName() const
{
    if (lbDBIServer->count() == 0 || cbTypeDBI->currentIndex() != 0)
        return std::nullopt;
    const QListWidgetItem* selected = lbDBIServer->currentItem();
    return selected ? selected->text().toStdString() : std::string();
}

// Fetches table names for the schema without touching the window's list or selection, by passing
// SelectFirst as false.
void TfrmDBChild::SchemaDEGetItemList(QStringList& List)
{
    FillItemList(0, List, false);
}

// Uses metadata tab 0 in its list form, so a layer must have the names of an item's parts
// available under that tab.
void TfrmDBChild::SchemaDEGetSubItemList(const QString& Item, QStringList& List)
{
    FillMetadata(Item, 0, &List);
}

// Null means that this kind of window runs no schema statements; a layer that can run them
// overrides it.
db::TDataSet* TfrmDBChild::SchemaDEExecSQL(const QString&)
{
    return nullptr;
}

// Bundles the window's schema operations as callbacks. They capture the window, so the result must
// not be used after it is gone; the calls inside are virtual and reach the layer's versions.
TSchemaSource TfrmDBChild::SchemaDE()
{
    TSchemaSource source;
    source.SQLSubType = SchemaSQLSubType();
    source.GetItemList = [this](QStringList& items) { SchemaDEGetItemList(items); };
    source.GetSubItemList = [this](const QString& item, QStringList& subItems) {
        SchemaDEGetSubItemList(item, subItems);
    };
    source.ExecSQL = [this](const QString& sql) { return SchemaDEExecSQL(sql); };
    return source;
}

void TfrmDBChild::GetIndexList(QStringList&) {}

// The visual half of a change of order: it removes the markers and returns the grid to its default
// columns. The name is not used here; a layer's version applies the order itself.
void TfrmDBChild::SetOrder(const QString&)
{
    ClearSortMarkers();
    frameTableData->dbgData->Columns().SetState(ui::TDBGridColumnsState::csDefault);
}

// These operations do nothing in the base. UpdateItemCommands enables the matching commands only
// where the layer's Overrides lists them, so an override must be listed there to be reachable from
// the menu.
void TfrmDBChild::DeleteTable() {}
void TfrmDBChild::EmptyTable() {}

QString TfrmDBChild::GetTableFolder()
{
    return QString();
}

void TfrmDBChild::RenameTable(const QString&) {}
void TfrmDBChild::PackTable() {}

QString TfrmDBChild::GetTableMask()
{
    return QString();
}

// Only rereads the list. A layer that supports masks has to store the new one first, so that the
// list is filled with it.
void TfrmDBChild::SetTableMask(const QString&)
{
    rgDBIServerClick();
}

} // namespace tavix::app
