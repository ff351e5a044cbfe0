// The grid frame: its layout, the binding to a data source, the record-details
// panel and the navigator's and grid's handlers that hand the grid on to the
// print component, the export wizard, the find and grid-setup dialogs, the
// BLOB viewer and the code generator.
#include "app/datasources/frameData.h"

#include "app/dialogs/BlobView/BlobViewDlg.h"
#include "app/dialogs/Filter.h"
#include "app/dialogs/GenCode/GenDataLayerDlg.h"
#include "app/settings/Options.h"
#include "app/datasources/Statement.h"
#include "controls/DBNavigator.h"
#include "controls/FindDialog.h"
#include "controls/FramePanel.h"
#include "controls/GridSetupDialog.h"
#include "controls/GridStyle.h"
#include "controls/KVDBGrid.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/Colors.h"
#include "platform/ui/StringGrid.h"

#include <algorithm>

#include <QEvent>
#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>

namespace tavix::app {

namespace {

using controls::TKVNavigateBtn;
using db::TDataSetState;
using db::TFieldType;

// Builds a database grid with its navigator and side panel, and routes their commands to dialogs
// and components. The constructor makes the print and export components first, because their
// presence decides which buttons and handlers exist. SetDataSource then ties grid, navigator and
// dataset events together, so that moving to another record refills the details panel while it is
// shown. Handlers look up the grid's data source when they run, so they follow a later rebinding.
// Showing and hiding the panel goes through ToggleRecordDetails, which keeps menu item, splitter
// handle and panel in step.
QFont PixelFont(const QString& family, int pixels)
{
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// Runs before the grid's Loaded() call in the constructor. Fonts are sized in pixels, like the row
// height of 18 and the title height of 24, so text and rows keep their proportion whatever the
// screen's point scaling.
void SetUpGrid(controls::TKVDBGrid& grid)
{
    using controls::TExOption;
    using ui::TDBGridOption;
    grid.SetFont(ui::TFont(PixelFont("Arial", 11)));
    QFont title = PixelFont("Arial", 11);
    title.setUnderline(true);
    grid.SetTitleFont(ui::TFont(title, ui::ToQColor(ui::clNavy)));
    grid.SetOptions({TDBGridOption::dgEditing, TDBGridOption::dgTitles, TDBGridOption::dgIndicator,
        TDBGridOption::dgColumnResize, TDBGridOption::dgColLines, TDBGridOption::dgRowLines,
        TDBGridOption::dgTabs, TDBGridOption::dgConfirmDelete, TDBGridOption::dgCancelOnExit,
        TDBGridOption::dgMultiSelect});
    // Without eoKeepSelection: a plain click leaves only the clicked record
    // selected, as in every grid, so Delete never removes records the user
    // clicked on long before; Ctrl+click adds and Shift+click extends.
    grid.SetExOptions({TExOption::eoBooleanAsCheckBox, TExOption::eoCheckBoxSelect, TExOption::eoCellHint,
        TExOption::eoDrawGraphicField, TExOption::eoENTERlikeTAB, TExOption::eoRowSizing, TExOption::eoShowRecNo,
        TExOption::eoStandardPopup, TExOption::eoBLOBEditor, TExOption::eoTitleWordWrap});
    grid.TitleHeight().SetKind(controls::TKVDBGTitleHeightKind::hkPixelCount);
    grid.TitleHeight().SetPixelCount(24);
    grid.SetFooterColor(ui::clBtnFace);
    grid.SetWidthOfIndicator(23);
    grid.SetDefaultRowHeight(18);
    grid.SetScrollBars(ui::TScrollStyle::ssHorizontal);
    // Key and section are constants, so the grid of each frame names the same place.
    grid.SetRegistryKey("Software\\Vorlane Software\\Tavix");
    grid.SetRegistrySection("DataGrid");
}

// Returns null both when no factory is registered and when the factory makes nothing; the
// constructor treats the two alike and leaves printing out.
std::unique_ptr<TPrintData> CreatePrintData(QObject* owner)
{
    if (!Handoffs().PrintData)
        return nullptr;
    std::unique_ptr<TPrintData> print = Handoffs().PrintData(owner);
    if (!print)
        return nullptr;
    // These are starting values. KVDBNavigatorPrintData overwrites the header, footer, fitting,
    // wrapping, blank-zero and record-number settings from the options before each preview, while
    // fonts, margins, paper size, colours and gaps stay as set here.
    TPrintDataSettings& s = print->Settings;
    s.ColumnsFromGrid = true;
    s.PrintFixedCols = true;
    s.PrintFixedRows = true;
    s.NormalRowStyle = true;
    s.OddColor = Qt::white;
    s.EvenColor = Qt::white;
    s.MacroChar = u'%';
    s.Header = QStringList{"%L%DT%FB", " "};
    s.Footer = QStringList{"%R page. %PN/sheet %BN"};
    s.HeaderFont = s.FooterFont = s.Font = PixelFont("MS Sans Serif", 11);
    s.Margins = QMargins();
    s.PaperSize = QSize(793, 1122);
    s.Collation = false;
    s.BlankIfZero = s.WordWrap = s.WordWrapHeader = true;
    s.AutoFit = false;
    s.PrintRecNo = TPrintRecNo::rnNone;
    s.SelectedRecord = false;
    s.GapHorizontal = s.GapVertical = 2;
    s.GridLineColor = ui::ToQColor(ui::clBtnShadow);
    return print;
}

// Follows the same null rule as CreatePrintData: without a wizard there is neither an export
// button nor an export handler.
std::unique_ptr<TExportWizard> CreateExportWizard(QObject* owner)
{
    if (!Handoffs().ExportWizard)
        return nullptr;
    std::unique_ptr<TExportWizard> wizard = Handoffs().ExportWizard(owner);
    if (!wizard)
        return nullptr;
    TExportWizardSettings& s = wizard->Settings;
    s.AllTargets = true;
    s.AnimatedStatus = true;
    s.KeyGenerator = "KVExport 4.89";
    s.ColumnsFromGrid = true;
    s.FileName = "KVExport.EXP";
    // Delimited text starts as CSV; a data file carries no line of its own
    // unless the user writes one, since every reader takes it for a record.
    s.Separator = QChar(',');
    s.TextQualifier = QChar('"');
    s.RecordSeparator = "\r\n";
    s.SpecificationAccess = true;
    return wizard;
}

// Field types listed here open in the hex viewer on a double click; any other type, a plain memo
// for example, is left to the grid's own editor.
bool OpensBlobViewer(TFieldType type)
{
    switch (type) {
    case TFieldType::ftBlob:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
        return true;
    default:
        return false;
    }
}

} // namespace

// The order matters: child widgets first, then the optional components, then the navigator and
// grid set-up that depends on them, and last the panel, which starts hidden.
TframeGrid::TframeGrid(QWidget* parent)
    : QFrame(parent)
{
    setObjectName("frameGrid");
    KVDBNavigator = new controls::TKVDBNavigator(this);
    KVDBNavigator->setObjectName("KVDBNavigator");
    splitterOI = new QSplitter(Qt::Horizontal, this);
    splitterOI->setObjectName("splitterOI");
    dbgData = new controls::TKVDBGrid(splitterOI);
    dbgData->setObjectName("dbgData");
    pnlOI = new controls::TKVFramePanel(splitterOI);
    pnlOI->setObjectName("pnlOI");
    sgOI = new ui::TStringGrid(pnlOI);
    sgOI->setObjectName("sgOI");
    // Adding the widgets in this order fixes their indexes, grid 0 and panel 1. The stretch
    // factors, the sizes and handle(1) all count on that.
    splitterOI->addWidget(dbgData);
    splitterOI->addWidget(pnlOI);
    // With stretch 1 against 0, extra width from a growing window goes to the grid and the panel
    // keeps its own.
    splitterOI->setStretchFactor(0, 1);
    splitterOI->setStretchFactor(1, 0);
    splitterOI->setSizes({width() - 270, 270});
    splitterOI->setChildrenCollapsible(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(KVDBNavigator);
    layout->addWidget(splitterOI, 1);
    auto* panelLayout = new QVBoxLayout(pnlOI);
    // The left margin keeps the string grid off the strip at the panel's edge.
    panelLayout->setContentsMargins(controls::TKVFramePanel::StripRoom, 0, 0, 0);
    panelLayout->addWidget(sgOI);

    KVPrintData = CreatePrintData(this);
    KVEWizardDlg = CreateExportWizard(this);

    using B = TKVNavigateBtn;
    controls::TKVButtonSet buttons{B::sbFirst, B::sbPrior, B::sbNext, B::sbLast, B::sbInsert, B::sbCopy,
        B::sbDelete, B::sbEdit, B::sbFilter, B::sbFind, B::sbPost, B::sbCancel, B::sbRefresh};
    // Print and export join the set only when their component exists, so no button is shown that
    // could do nothing.
    if (KVPrintData)
        buttons.Include(B::sbPrint);
    if (KVEWizardDlg)
        buttons.Include(B::sbExport);
    KVDBNavigator->SetAlign(controls::TAlign::alTop);
    KVDBNavigator->SetFlat(true);
    KVDBNavigator->SetLayout(controls::TButtonLayout::blGlyphLeft);
    KVDBNavigator->SetShowCaption(false);
    KVDBNavigator->SetVisibleButtons(buttons);
    // The lambdas only adapt the controls' callback signatures to the published virtual handlers,
    // so an override in a derived class is reached from here too.
    KVDBNavigator->OnClick = [this](controls::TKVDBNavigator& sender, B button) {
        KVDBNavigatorClick(&sender, button);
    };
    KVDBNavigator->OnDeleteRecord = [this](controls::TKVDBNavigator& sender) { KVDBNavigatorDeleteRecord(&sender); };
    KVDBNavigator->OnRefreshData = [this](controls::TKVDBNavigator& sender) { KVDBNavigatorRefreshData(&sender); };
    if (KVPrintData)
        KVDBNavigator->OnPrintData = [this](controls::TKVDBNavigator& sender) { KVDBNavigatorPrintData(&sender); };
    if (KVEWizardDlg)
        KVDBNavigator->OnExportData = [this](controls::TKVDBNavigator& sender) { dbgDataExportData(&sender); };
    // Called after the properties and handlers are in place; the height fixed below is read after
    // it.
    KVDBNavigator->Loaded();
    // Docked at the top: the frame's width, the navigator's own height.
    KVDBNavigator->setFixedHeight(KVDBNavigator->height());

    SetUpGrid(*dbgData);
    dbgData->OnDblClick = [this](ui::TCustomGrid& sender) { dbgDataDblClick(&sender); };
    dbgData->OnRefreshData = [this](controls::TKVDBGrid& sender) { KVDBNavigatorRefreshData(&sender); };
    if (KVPrintData)
        dbgData->OnPrintData = [this](controls::TKVDBGrid& sender) { KVDBNavigatorPrintData(&sender); };
    if (KVEWizardDlg)
        dbgData->OnExportData = [this](controls::TKVDBGrid& sender) { dbgDataExportData(&sender); };
    dbgData->OnSetupGrid = [this](controls::TKVDBGrid& sender) { dbgDataSetupGrid(&sender); };
    dbgData->Loaded();
    dbgData->GridStyle().SetStyle(controls::TKVGridStyle::gsMSMoney);

    QMenu* popup = dbgData->StandardPopupMenu();
    popup->addSeparator();
    miRecordDetails = popup->addAction("View record details");
    miRecordDetails->setObjectName("miRecordDetails");
    miRecordDetails->setCheckable(true);
    popup->addSeparator();
    miGenerateCode = popup->addAction("Generate code unit (data access layer)");
    miGenerateCode->setObjectName("miGenerateCode");
    // Qt flips a checkable action before it emits triggered. On a first click the item arrives
    // checked, is set back to unchecked, and ToggleRecordDetails then checks it and shows the
    // panel. Without the step back the two flips would cancel out and the panel would stay hidden.
    connect(miRecordDetails, &QAction::triggered, this, [this] {
        // The action has already toggled itself; the toggle is the handler's.
        miRecordDetails->setChecked(!miRecordDetails->isChecked());
        ToggleRecordDetails(miRecordDetails);
    });
    connect(miGenerateCode, &QAction::triggered, this, [this] { GenerateCodeUnit(); });

    sgOI->SetColCount(2);
    sgOI->SetDefaultColWidth(120);
    sgOI->SetDefaultRowHeight(19);
    // Row 0 is only a thin strip; the columns' captions and values start at row 1, as
    // RefreshRecordDetails fills them.
    sgOI->SetRowHeights(0, 6);
    sgOI->SetOptions(ui::TGridOptions(sgOI->Options()).Include(ui::TGridOption::goEditing));
    sgOI->SetCol(1);
    // The details columns follow the grid's client width, which is known
    // only once the panel's layout has placed the grid.
    sgOI->viewport()->installEventFilter(this);
    pnlOI->OnClose = [this](QObject* sender) { pnlOIClose(sender); };
    // Panel and splitter handle are hidden together, matching the unchecked menu item.
    // ToggleRecordDetails relies on the three agreeing from the start.
    pnlOI->setVisible(false);
    splitterOI->handle(1)->setVisible(false);

    KVDBFindDlg = new controls::TKVDBFindDialog(this);
    KVDBFindDlg->SetCaption("Record search");
    KVDBFindDlg->SetShowDialog(true);
    KVDBFindDlg->SetFindMode(controls::TKVFindMode::fmBeginPart);
    KVDBFindDlg->SetFindScore(controls::TKVFindScore::fsFromFirst);
    // A search from the grid's Find button that finds nothing must say so:
    // the record stays where it was, and without the message nothing shows
    // that the search ran at all.
    KVDBFindDlg->SetSayResult(true);
    KVSetDBGridDlg = new controls::TKVSetDBGridDialog(this);
    KVSetDBGridDlg->SetCaption("Grid setup");
}

TframeGrid::~TframeGrid() = default;

// Only watches the resize and never consumes it: the event goes on to the base class, so the
// viewport still handles it.
bool TframeGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sgOI->viewport() && event->type() == QEvent::Resize)
        pnlOIResize();
    return QFrame::eventFilter(watched, event);
}

// The fallback is one static object shared by all frames without options of their own. It is
// returned as a modifiable reference, so a change made through one such frame is seen by the
// others.
TTavixOptions& TframeGrid::CurrentOptions() const
{
    if (Options)
        return *Options;
    static TTavixOptions defaults;
    return defaults;
}

// Defined here because the conversion needs the grid's full type, which the header only
// forward-declares.
QAbstractScrollArea* TframeGrid::GridView() const
{
    return dbgData;
}

// Null unbinds the grid and the navigator and stops there. The dataset events are hooked only if
// the source already has its dataset, so give it one before calling this.
void TframeGrid::SetDataSource(db::TDataSource* value)
{
    dbgData->SetDataSource(value);
    KVDBNavigator->SetDataSource(value);
    if (!value || !value->DataSet())
        return;
    db::TDataSet& dataSet = *value->DataSet();
    // AfterScroll is replaced outright, while an AfterOpen set by someone else is kept. Both
    // handlers capture this frame, so the dataset must not fire them once the frame is gone.
    dataSet.AfterScroll = [this](db::TDataSet&) { RefreshRecordDetails(); };
    if (!dataSet.AfterOpen)
        dataSet.AfterOpen = [this](db::TDataSet&) { RefreshRecordDetails(); };
}

// Writes one row per grid column, caption left and value right. A hidden panel is skipped to spare
// the work on each scroll; ToggleRecordDetails calls this again when the panel appears.
void TframeGrid::RefreshRecordDetails()
{
    if (!pnlOI->isVisible())
        return;
    controls::TKVDBGridColumns& columns = dbgData->Columns();
    const int count = columns.Count();
    // One more than the columns, for the strip in row 0: five columns give six rows, and column 0
    // lands in row 1.
    sgOI->SetRowCount(count + 1);
    // The strip is fixed only when a row remains below it; with no columns the grid has just one
    // row and is left alone.
    if (sgOI->RowCount() > 1 && sgOI->FixedRows() == 0)
        sgOI->SetFixedRows(1);
    for (int i = 0; i < count; ++i) {
        controls::TKVDBColumn& column = *columns.Items(i);
        db::TField* field = column.Field();
        sgOI->SetCells(0, i + 1, column.Title().Caption());
        // A column not bound to a field shows an empty value, which also wipes what an earlier
        // layout left in that cell.
        sgOI->SetCells(1, i + 1, field ? QString::fromStdString(field->DisplayText()) : QString());
    }
}

// Flips the item, then makes the panel follow it. setChecked emits toggled but not triggered, so
// the menu's handler is not entered again.
void TframeGrid::ToggleRecordDetails(QAction* item)
{
    item->setChecked(!item->isChecked());
    const bool shown = item->isChecked();
    splitterOI->handle(1)->setVisible(shown);
    // The panel must be made visible before the refresh below, which returns at once for a hidden
    // panel.
    pnlOI->setVisible(shown);
    if (shown) {
        // The panel asks for 270 and the grid for the rest: a splitter 800 wide gives 530 and 270,
        // one 200 wide asks for 0 and 270 instead of a negative size.
        splitterOI->setSizes({std::max(splitterOI->width() - 270, 0), 270});
        RefreshRecordDetails();
    }
}

// The panel can be closed only while shown, when the item is checked, so a toggle always means
// hiding here.
void TframeGrid::pnlOIClose(QObject*)
{
    ToggleRecordDetails(miRecordDetails);
}

// Each column gets half the viewport less 10 pixels: 260 gives 120 each, and 16 gives -2, which
// becomes 0.
void TframeGrid::pnlOIResize()
{
    // A negative width would hide the column; a panel too narrow for both
    // keeps them at no width until it grows.
    const int width = std::max(sgOI->viewport()->width() / 2 - 10, 0);
    sgOI->SetColWidths(0, width);
    sgOI->SetColWidths(1, width);
}

// Only the filter and the search are done here. The other buttons fall to the default; deleting,
// refreshing, printing and exporting have callbacks of their own.
void TframeGrid::KVDBNavigatorClick(QObject*, controls::TKVNavigateBtn button)
{
    db::TDataSource* source = dbgData->DataSource();
    switch (button) {
    case TKVNavigateBtn::sbFilter: {
        db::TDataSet* dataSet = source ? source->DataSet() : nullptr;
        if (!dataSet)
            return;
        // The dialog starts from the current expression only if it is in force; a filter that is
        // switched off starts it empty.
        QString text = dataSet->Filtered() ? QString::fromStdString(dataSet->Filter()) : QString();
        if (ShowFilterDialog(dataSet, false, text, CurrentOptions().FilterHistory, this)) {
            // The expression is set before the switch, so filtering is not turned on with an old
            // one. Cancelling the dialog leaves both as they were.
            dataSet->SetFilter(text.toStdString());
            dataSet->SetFiltered(true);
        }
        break;
    }
    case TKVNavigateBtn::sbFind:
        // Set at each search, since the grid may have been bound to another source since the last
        // one.
        KVDBFindDlg->SetDataSource(source);
        KVDBFindDlg->Execute();
        break;
    default:
        break;
    }
}

// The deletion goes through the grid, not the dataset, because the grid holds the selection of
// several records.
void TframeGrid::KVDBNavigatorDeleteRecord(QObject*)
{
    dbgData->DeleteRecords();
}

void TframeGrid::KVDBNavigatorRefreshData(QObject*)
{
    dbgData->RefreshDataSet();
}

// Tests for the component itself although the button is missing without it, because the handler is
// public and can be called directly.
void TframeGrid::KVDBNavigatorPrintData(QObject*)
{
    if (!KVPrintData)
        return;
    db::TDataSource* source = dbgData->DataSource();
    KVPrintData->SetDBGrid(dbgData);
    KVPrintData->SetDataSet(source ? source->DataSet() : nullptr);
    const TTavixOptions& options = CurrentOptions();
    TPrintDataSettings& s = KVPrintData->Settings;
    s.AutoFit = options.AutoFit;
    s.WordWrapHeader = options.WordWrapHeader;
    s.WordWrap = options.WordWrap;
    // The clamp keeps the cast within the enumeration whatever the options hold: -1 becomes 0 and
    // 7 becomes 2.
    s.BlankIfZero = options.BlankIfZero;
    // The settings file keeps the value within the three kinds.
    s.PrintRecNo = static_cast<TPrintRecNo>(std::clamp(options.PrintRecNo, 0, 2));
    s.Header = QStringList{options.Header};
    s.Footer = QStringList{options.Footer};
    KVPrintData->Preview();
}

void TframeGrid::dbgDataExportData(QObject*)
{
    if (!KVEWizardDlg)
        return;
    KVEWizardDlg->SetDBGrid(dbgData);
    KVEWizardDlg->Execute();
    // An empty outcome shows nothing; any other text is shown once the wizard has returned.
    if (!KVEWizardDlg->Outcome.isEmpty())
        ShowStatement(this, KVEWizardDlg->Outcome);
}

void TframeGrid::dbgDataSetupGrid(QObject* sender)
{
    auto* grid = qobject_cast<ui::TCustomDBGrid*>(sender);
    // The main window's tool bar names the frame as the sender: it means the
    // frame's own grid, and a command that silently did nothing would fail it.
    if (!grid && sender == this)
        grid = dbgData;
    // Reached with a null sender or one that is neither a database grid nor this frame; the call
    // is then ignored.
    if (!grid)
        return;
    KVSetDBGridDlg->SetDBGrid(grid);
    KVSetDBGridDlg->Execute();
}

// Opens the viewer or editor for the selected cell, after ruling out a missing source, an
// unsuitable state and a cell outside the data columns.
void TframeGrid::dbgDataDblClick(QObject*)
{
    db::TDataSource* source = dbgData->DataSource();
    if (!source)
        return;
    const TDataSetState state = source->State();
    if (state != TDataSetState::dsBrowse && state != TDataSetState::dsEdit && state != TDataSetState::dsInsert)
        return;
    db::TField* field = dbgData->SelectedField();
    const int index = dbgData->SelectedIndex();
    // With one fixed column and four columns in all, indexes 1 to 3 pass, while 0 and 4 are
    // ignored.
    if (!field || index < dbgData->FixedCols() || index >= dbgData->Columns().Count())
        return;
    // The dataset is dereferenced here, so the state and field tests above must stay in front.
    if (OpensBlobViewer(field->DataType()))
        ViewBlob(*source->DataSet(), field->FieldName(), this);
    else
        dbgData->ShowBlobEditor();
    // The viewer can empty the field while it is open, so the cells are redrawn afterwards.
    dbgData->viewport()->update();
}

void TframeGrid::GenerateCodeUnit()
{
    db::TDataSource* source = dbgData->DataSource();
    // The namespace is needed: inside the class the plain name finds this member, which hides the
    // free function. That function is also called with a null dataset when there is no source.
    app::GenerateCodeUnit(source ? source->DataSet() : nullptr, this);
}

} // namespace tavix::app
