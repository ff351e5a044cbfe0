// The builder window's frame: tool bar, design area, table list, pages and
// the component that runs the window, rebuilding the drawing from its last
// SQL text first.
#include "controls/querybuilder/SQLBuilder.h"

#include "controls/querybuilder/SqlParser.h"
#include "platform/db/DataSource.h"
#include "platform/sys/Exception.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/StringGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavix::controls {

namespace {

// Runs the visual SQL builder. TSQLBuilderDialog::Execute creates the window, hands it the engine
// and the owner's handlers, then rebuilds the drawing from the SQL text: the parser's table list
// gives the items, and its walk through the select clause ticks their fields. In the window,
// tables come from the list by drag or double click, and changing to the SQL or Results page
// generates or runs the text. SQLMemo is the shared end point: Results runs its content, and OK
// returns it. Engine and handlers must be set before items are added, because AreaAddItem uses
// both.
const QString SchemaFilter = QStringLiteral("Schema files (*.sch)|*.sch|All files (*.*)|*.*");

// The builder's two pictures: a table and a field.
std::unique_ptr<ui::TImageList> CreateBuilderImages()
{
    // The position in this list is the picture's index: DrawTableItem paints 0 for a table, and
    // the area's OnAddSubItem handler gives fields index 1.
    std::vector<QIcon> icons;
    for (int kind = 0; kind < 2; ++kind) {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        if (kind == 0) {
            painter.setPen(QColor(0, 0, 128));
            painter.setBrush(Qt::white);
            painter.drawRect(1, 2, 13, 11);
            painter.fillRect(2, 3, 12, 3, QColor(0, 0, 128));
            painter.drawLine(1, 9, 14, 9);
            painter.drawLine(6, 6, 6, 13);
        } else {
            painter.setPen(QColor(0, 96, 0));
            painter.setBrush(QColor(208, 240, 208));
            painter.drawRect(2, 5, 11, 6);
        }
        icons.emplace_back(pixmap);
    }
    return std::make_unique<ui::TImageList>(std::move(icons));
}

// A speed button of the tool bar.
QToolButton* SpeedButton(QWidget* parent, const char* name, const QString& hint, const QIcon& icon)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    button->setIcon(icon);
    button->setAutoRaise(true);
    // CreateToolbar steps by the same 25 pixels, so a change here needs one there.
    button->setFixedSize(25, 25);
    return button;
}

QIcon StandardIcon(QWidget* widget, QStyle::StandardPixmap pixmap)
{
    return widget->style()->standardIcon(pixmap);
}

// A failure of the results page: to the owner's handler, else in the
// standard error box; the silent abort stays silent.
void ReportFailure(const TBuilderExceptionEvent& handler, const std::exception_ptr& error)
{
    // An owner's handler gets any failure, the silent abort included, and no box is shown after
    // it.
    if (handler) {
        handler(error);
        return;
    }
    try {
        // Thrown again just to sort it by type. The abort is caught ahead of std::exception so
        // that it cannot reach the message box; anything that is not a std::exception is dropped
        // without a message.
        std::rethrow_exception(error);
    } catch (const sys::EAbort&) {
    } catch (const std::exception& e) {
        ui::MessageDlg(QString::fromUtf8(e.what()), ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
    } catch (...) {
    }
}

} // namespace

// The table list's own drawing, or the owner's OnDrawTableItem.
class TTableListDelegate : public QStyledItemDelegate {
public:
    // A Qt view does not own its delegate, so the list is made its parent and deletes it. The list
    // must therefore exist before the delegate is created.
    explicit TTableListDelegate(TfrmKVSQLBuilder* form) : QStyledItemDelegate(form->lbTables), FForm(form) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        FForm->DrawTableItem(*painter, option, index.row());
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The width follows the text, but the row height is fixed at 19 pixels, whatever the font.
        return {QStyledItemDelegate::sizeHint(option, index).width(), 19};
    }

private:
    TfrmKVSQLBuilder* FForm;
};

// The title strip above the table list: a close box at its right end.
class TTableGrabber : public QWidget {
public:
    explicit TTableGrabber(TfrmKVSQLBuilder* form, QWidget* parent) : QWidget(parent), FForm(form)
    {
        setObjectName(QStringLiteral("pbTableGrabber"));
        setFixedHeight(14);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QPalette& pal = palette();
        // Keeps the last 14 pixels free for the close box, the same width that mouseReleaseEvent
        // tests.
        const int right = width() - 14;
        // Two grooves, each a light line with a dark one right below it: rows 4 and 5, then 8 and
        // 9.
        for (int y : {4, 8}) {
            painter.setPen(pal.color(QPalette::Light));
            painter.drawLine(2, y, right - 2, y);
            painter.setPen(pal.color(QPalette::Dark));
            painter.drawLine(2, y + 1, right - 2, y + 1);
        }
        const QRect box(width() - 12, 2, 10, 10);
        painter.fillRect(box, pal.color(QPalette::Button));
        painter.setPen(pal.color(QPalette::Dark));
        // With a one pixel pen drawRect reaches one pixel past the rectangle's size, so it is
        // shrunk to keep the frame on the filled box.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        painter.setPen(pal.color(QPalette::ButtonText));
        painter.drawLine(box.left() + 2, box.top() + 2, box.right() - 2, box.bottom() - 2);
        painter.drawLine(box.right() - 2, box.top() + 2, box.left() + 2, box.bottom() - 2);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Unchecks the tool button instead of hiding the panel directly; its toggled handler hides
        // the panel, so button and panel stay in step. The hit area is a little larger than the
        // drawn box: at a width of 155 it starts at 141, the box at 143.
        if (event->position().x() >= width() - 14)
            FForm->btnShowTables->setChecked(false);
    }

private:
    TfrmKVSQLBuilder* FForm;
};

TfrmKVSQLBuilder::TfrmKVSQLBuilder(QWidget* owner) : QDialog(owner), imgSQL(CreateBuilderImages())
{
    setObjectName(QStringLiteral("frmKVSQLBuilder"));
    setWindowTitle(QStringLiteral("Visual SQL Builder"));
    resize(654, 453);
    // Centres on the owner's screen, or on the primary one without an owner, within the area that
    // task bars leave free.
    if (const QScreen* screen = owner ? owner->screen() : QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Must exist before CreatePages, which connects the results grid to it.
    dSrcResult = std::make_unique<db::TDataSource>();
    dSrcResult->SetName("dSrcResult");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    CreateToolbar();
    layout->addWidget(pnlToolbar);

    FMainSplitter = new QSplitter(Qt::Vertical, this);
    FTopSplitter = new QSplitter(Qt::Horizontal, FMainSplitter);
    SchemaDesignArea = new TSchemaDesignArea(FTopSplitter);
    SchemaDesignArea->setObjectName(QStringLiteral("SchemaDesignArea"));
    SchemaDesignArea->SetColor(Qt::white);
    SchemaDesignArea->SetImages(imgSQL.get());
    SchemaDesignArea->SetReadOnly(false);
    // Drag events arrive at the canvas, not at this window, so the canvas accepts drops and
    // eventFilter handles them here.
    SchemaDesignArea->Canvas()->setAcceptDrops(true);
    SchemaDesignArea->Canvas()->installEventFilter(this);
    SchemaDesignArea->OnAddItem = [this](QObject*, TSchemaItem* item) { AreaAddItem(item); };
    SchemaDesignArea->OnAddSubItem = [](QObject*, TSchemaSubItem* sub) { sub->SetIndexProperty(0, 1); };
    SchemaDesignArea->OnDeleteItem = [this](QObject*, TSchemaItem* item) { AreaDeleteItem(item); };
    // Needs FTopSplitter, which becomes the panel's parent.
    CreateTablePanel();
    // Adding the area first and the panel second fixes their indexes as 0 and 1, which the stretch
    // factors and sizes below depend on. With factor 0 the table list keeps its width while the
    // area takes up a resize.
    FTopSplitter->addWidget(SchemaDesignArea);
    FTopSplitter->addWidget(pnlTables);
    FTopSplitter->setStretchFactor(0, 1);
    FTopSplitter->setStretchFactor(1, 0);
    FTopSplitter->setSizes({654 - 155, 155});
    CreatePages();
    FMainSplitter->addWidget(FTopSplitter);
    FMainSplitter->addWidget(pcSQL);
    FMainSplitter->setStretchFactor(0, 1);
    FMainSplitter->setStretchFactor(1, 0);
    // Splits the starting height of 453: 31 for the tool bar, 165 for the pages and the remaining
    // 257 for the area.
    FMainSplitter->setSizes({453 - 31 - 165, 165});
    layout->addWidget(FMainSplitter, 1);

    OpenDialog = std::make_unique<ui::TOpenDialog>();
    SaveDialog = std::make_unique<ui::TSaveDialog>();
    for (ui::TOpenDialog* dialog : {OpenDialog.get(), static_cast<ui::TOpenDialog*>(SaveDialog.get())}) {
        dialog->SetFilter(SchemaFilter);
        dialog->SetDefaultExt(QStringLiteral("sch"));
    }
}

TfrmKVSQLBuilder::~TfrmKVSQLBuilder()
{
    // Raised before the items are cleared, so code that runs during Clear() can tell that the
    // window is going.
    FDestroying = true;
    // The grid is a child widget and dies in the base class destructor, after dSrcResult, which is
    // a member. It has to let go of the source now or it would be left with a dangling pointer.
    DBGrid1->SetDataSource(nullptr);
    dSrcResult->SetDataSet(nullptr);
    // The items go while the window still stands; their delete handling
    // only tells the owner.
    SchemaDesignArea->Clear();
}

void TfrmKVSQLBuilder::CreateToolbar()
{
    pnlToolbar = new QWidget(this);
    pnlToolbar->setObjectName(QStringLiteral("pnlToolbar"));
    pnlToolbar->setFixedHeight(31);
    btnNew = SpeedButton(pnlToolbar, "btnNew", QStringLiteral("New SQL"), StandardIcon(this, QStyle::SP_FileIcon));
    btnOpen = SpeedButton(pnlToolbar, "btnOpen", QStringLiteral("Open SQL from file"),
                          StandardIcon(this, QStyle::SP_DialogOpenButton));
    btnSave = SpeedButton(pnlToolbar, "btnSave", QStringLiteral("Save a current SQl into file"),
                          StandardIcon(this, QStyle::SP_DialogSaveButton));
    btnShowGrid = SpeedButton(pnlToolbar, "btnShowGrid", QStringLiteral("Show grid with columns"),
                              StandardIcon(this, QStyle::SP_FileDialogDetailedView));
    btnShowTables = SpeedButton(pnlToolbar, "btnShowTables", QStringLiteral("Show list of tables"),
                                StandardIcon(this, QStyle::SP_FileDialogListView));
    btnGenSQL = SpeedButton(pnlToolbar, "btnGenSQL", QStringLiteral("Generate SQL-statement"),
                            StandardIcon(this, QStyle::SP_FileDialogContentsView));
    btnExecSQL = SpeedButton(pnlToolbar, "btnExecSQL", QStringLiteral("Execute SQL and show results"),
                             StandardIcon(this, QStyle::SP_MediaPlay));
    for (QToolButton* toggle : {btnShowGrid, btnShowTables}) {
        toggle->setCheckable(true);
        // Checked before the toggled handlers are connected further down; those handlers use pcSQL
        // and pnlTables, which are not built yet.
        toggle->setChecked(true);
    }
    // The positions come out as 4, 29 and 54 for the file buttons, 87 and 112 for the toggles, 145
    // and 170 for the SQL commands.
    int x = 4;
    for (QToolButton* button : {btnNew, btnOpen, btnSave, btnShowGrid, btnShowTables, btnGenSQL, btnExecSQL}) {
        // A gap separates the file commands, the view toggles and the SQL commands.
        if (button == btnShowGrid || button == btnGenSQL)
            x += 8;
        button->move(x, 3);
        x += 25;
    }
    btnOK = new QPushButton(QStringLiteral("OK"), pnlToolbar);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), pnlToolbar);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* button : {btnOK, btnCancel}) {
        button->setFixedSize(75, 25);
        // A dialog makes its push buttons auto-default; switched off, so that Enter pressed
        // elsewhere in the window does not trigger OK or Cancel.
        button->setAutoDefault(false);
    }
    connect(btnNew, &QToolButton::clicked, this, [this] { btnNewClick(); });
    connect(btnOpen, &QToolButton::clicked, this, [this] { btnOpenClick(); });
    connect(btnSave, &QToolButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnGenSQL, &QToolButton::clicked, this, [this] { btnGenSQLClick(); });
    connect(btnExecSQL, &QToolButton::clicked, this, [this] { btnExecSQLClick(); });
    connect(btnShowGrid, &QToolButton::toggled, this, [this](bool on) { pcSQL->setVisible(on); });
    connect(btnShowTables, &QToolButton::toggled, this, [this](bool on) { pnlTables->setVisible(on); });
    // Ends with the dialog service's own OK value, which TSQLBuilderDialog::Execute compares
    // against.
    connect(btnOK, &QPushButton::clicked, this, [this] { done(int(ui::TModalResult::mrOk)); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    PlaceToolbarButtons();
}

void TfrmKVSQLBuilder::PlaceToolbarButtons()
{
    // Cancel is placed first because OK is measured from it. At the starting width of 654 Cancel
    // stands at 569 and OK at 489.
    btnCancel->move(width() - 10 - btnCancel->width(), 3);
    btnOK->move(btnCancel->x() - 5 - btnOK->width(), 3);
}

void TfrmKVSQLBuilder::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The two buttons are in no layout, so they have to be moved by hand on a resize. The
    // constructor's resize() comes before they exist, but Qt holds back a hidden window's resize
    // event until it is shown.
    PlaceToolbarButtons();
}

void TfrmKVSQLBuilder::CreateTablePanel()
{
    pnlTables = new QWidget(FTopSplitter);
    pnlTables->setObjectName(QStringLiteral("pnlTables"));
    pnlTables->resize(155, pnlTables->height());
    auto* layout = new QVBoxLayout(pnlTables);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pbTableGrabber = new TTableGrabber(this, pnlTables);
    lbTables = new QListWidget(pnlTables);
    lbTables->setObjectName(QStringLiteral("lbTables"));
    // The rows are in alphabetical order, not the engine's, so a row number says nothing about the
    // engine's list.
    lbTables->setSortingEnabled(true);
    lbTables->setDragEnabled(true);
    // The list can start a drag but takes no drops; the design area is the target.
    lbTables->setDragDropMode(QAbstractItemView::DragOnly);
    lbTables->setUniformItemSizes(true);
    lbTables->setItemDelegate(new TTableListDelegate(this));
    layout->addWidget(pbTableGrabber);
    layout->addWidget(lbTables, 1);
    connect(lbTables, &QListWidget::itemDoubleClicked, this, [this] { lbTablesDblClick(); });
}

void TfrmKVSQLBuilder::DrawTableItem(QPainter& Painter, const QStyleOptionViewItem& Option, int Index)
{
    const bool selected = Option.state.testFlag(QStyle::State_Selected);
    // The owner's handler draws the whole row, background and selection included; nothing is
    // painted before or after it.
    if (OnDrawTableItem) {
        OnDrawTableItem(*lbTables, Index, Painter, Option.rect, selected);
        return;
    }
    const QPalette& pal = Option.palette;
    Painter.fillRect(Option.rect, pal.color(selected ? QPalette::Highlight : QPalette::Base));
    const int imageWidth = imgSQL->Width();
    // The picture is inset by 2 pixels and the text starts at its width plus 4, so a 16 pixel
    // picture puts the text at 20.
    imgSQL->Icon(0).paint(&Painter, QRect(Option.rect.topLeft() + QPoint(2, 2), imgSQL->Size()));
    Painter.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
    Painter.drawText(Option.rect.adjusted(imageWidth + 4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     lbTables->item(Index)->text());
}

void TfrmKVSQLBuilder::CreatePages()
{
    pcSQL = new QTabWidget(FMainSplitter);
    pcSQL->setObjectName(QStringLiteral("pcSQL"));
    pcSQL->setTabPosition(QTabWidget::South);
    pcSQL->setMinimumHeight(60);
    pcSQL->resize(pcSQL->width(), 165);

    // The pages are made without a parent; addTab below gives them to the tab widget, which then
    // owns them.
    tsColumns = new QWidget;
    tsColumns->setObjectName(QStringLiteral("tsColumns"));
    auto* columnsLayout = new QVBoxLayout(tsColumns);
    columnsLayout->setContentsMargins(0, 0, 0, 0);
    CreateColumnGrid();
    columnsLayout->addWidget(sgColumnGrid);
    CreateEditors();

    tsOptions = new QWidget;
    tsOptions->setObjectName(QStringLiteral("tsOptions"));
    cbDistinct = new QCheckBox(QStringLiteral("select the unique records only"), tsOptions);
    cbDistinct->setObjectName(QStringLiteral("cbDistinct"));
    cbDistinct->move(8, 8);

    tsSQL = new QWidget;
    tsSQL->setObjectName(QStringLiteral("tsSQL"));
    auto* sqlLayout = new QVBoxLayout(tsSQL);
    sqlLayout->setContentsMargins(0, 0, 0, 0);
    SQLMemo = new QPlainTextEdit(tsSQL);
    SQLMemo->setObjectName(QStringLiteral("SQLMemo"));
    SQLMemo->setReadOnly(true);
    SQLMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    sqlLayout->addWidget(SQLMemo);

    tsResults = new QWidget;
    tsResults->setObjectName(QStringLiteral("tsResults"));
    auto* resultsLayout = new QVBoxLayout(tsResults);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    DBGrid1 = new ui::TDBGrid(tsResults);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // The grid stays tied to this source for the window's life; ShowResults changes just the data
    // set behind it.
    DBGrid1->SetDataSource(dSrcResult.get());
    resultsLayout->addWidget(DBGrid1);

    pcSQL->addTab(tsColumns, QStringLiteral("Columns"));
    pcSQL->addTab(tsOptions, QStringLiteral("Options"));
    pcSQL->addTab(tsSQL, QStringLiteral("SQL"));
    pcSQL->addTab(tsResults, QStringLiteral("Results"));
    // Connected after the tabs are in, since adding the first tab already changes the current page
    // and would run PageChanged in a half-built window.
    connect(pcSQL, &QTabWidget::currentChanged, this, [this](int index) { PageChanged(index); });
}

void TfrmKVSQLBuilder::PageChanged(int Index)
{
    HideEditors();
    if (Index == pcSQL->indexOf(tsSQL)) {
        // Opening this page replaces the memo's text with one generated from the drawing,
        // including the text Execute put there.
        SQLMemo->setPlainText(GenerateSQL());
    } else if (Index == pcSQL->indexOf(tsResults)) {
        // A query that fails is reported here, so the exception does not escape into Qt's signal
        // delivery.
        try {
            ShowResults();
        } catch (...) {
            ReportFailure(OnException, std::current_exception());
        }
    }
}

void TfrmKVSQLBuilder::ShowResults()
{
    // Text already in the memo is run as it stands; it is generated here just when the memo is
    // empty, as when Results is opened first in a new builder.
    if (SQLMemo->toPlainText().isEmpty())
        SQLMemo->setPlainText(GenerateSQL());
    // Without an engine there is nothing to run; the grid stays as it is.
    if (!FDataEngine)
        return;
    // If this throws, the next line is not reached and PageChanged reports the failure.
    db::TDataSet* result = FDataEngine->ExecSQL(SQLMemo->toPlainText());
    dSrcResult->SetDataSet(result);
}

void TfrmKVSQLBuilder::btnGenSQLClick()
{
    // Selecting the page that is already current emits no currentChanged, so the text is refreshed
    // by a direct call. btnExecSQLClick does the same for the results.
    if (pcSQL->currentWidget() == tsSQL)
        PageChanged(pcSQL->currentIndex());
    else
        pcSQL->setCurrentWidget(tsSQL);
}

void TfrmKVSQLBuilder::btnExecSQLClick()
{
    if (pcSQL->currentWidget() == tsResults)
        PageChanged(pcSQL->currentIndex());
    else
        pcSQL->setCurrentWidget(tsResults);
}

void TfrmKVSQLBuilder::SetDataEngine(TSchemaDataEngine* value)
{
    // Setting the same engine again does not reload the table list. A null engine is allowed and
    // leaves the list empty.
    if (value == FDataEngine)
        return;
    FDataEngine = value;
    SchemaDesignArea->SetDataEngine(value);
    lbTables->clear();
    if (value) {
        QStringList tables;
        value->GetItemList(tables);
        lbTables->addItems(tables);
    }
    // Finds the widest name and allows 19 pixels more. With a widest name of 180 and a viewport of
    // 150 the bar runs from 0 to 49; with 60 the range is 0.
    int widest = 0;
    for (int i = 0; i < lbTables->count(); ++i)
        widest = std::max(widest, lbTables->fontMetrics().horizontalAdvance(lbTables->item(i)->text()));
    if (lbTables->count() > 0)
        lbTables->horizontalScrollBar()->setRange(0, std::max(0, widest + 19 - lbTables->viewport()->width()));
}

// ---- tables onto the area ----

TSchemaItem* TfrmKVSQLBuilder::AddTable(const QString& Table, QPoint At)
{
    // The area may refuse the table and return null, and nothing further happens. Otherwise
    // AreaAddItem, set as its OnAddItem, gives the item its rows.
    TSchemaItem* item = SchemaDesignArea->AddItem(Table, ctCheckListBox);
    if (!item)
        return nullptr;
    // Moved first, because the relation lines and the canvas size are worked out for the item's
    // new place.
    item->move(At);
    SchemaDesignArea->LayoutItemRelations(item);
    SchemaDesignArea->UpdateCanvasSize();
    // Row 0 is the "*" that AreaAddItem puts ahead of the fields, so a newly placed table starts
    // with all its columns selected.
    if (TSchemaSubItem* star = item->GetSubItem(0))
        star->SetChecked(true);
    return item;
}

void TfrmKVSQLBuilder::SchemaDesignAreaDragOver(QObject* Source, QPoint, bool& Accept) const
{
    // Drags from anything but this window's table list are refused.
    Accept = Source == lbTables;
}

void TfrmKVSQLBuilder::SchemaDesignAreaDragDrop(QObject* Source, QPoint Point)
{
    if (Source != lbTables || !lbTables->currentItem())
        return;
    // The table is the list's current item, not read from the drag data, so the drop handler needs
    // a current row.
    AddTable(lbTables->currentItem()->text(), Point);
}

void TfrmKVSQLBuilder::lbTablesDblClick()
{
    // Uses the same spot for each double click, so tables added this way lie on top of one another
    // until they are moved.
    if (lbTables->currentItem())
        AddTable(lbTables->currentItem()->text(), {10, 10});
}

bool TfrmKVSQLBuilder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == SchemaDesignArea->Canvas()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // The cast holds for both event types, as QDragEnterEvent derives from QDragMoveEvent.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            bool accept = false;
            SchemaDesignAreaDragOver(drag->source(), drag->position().toPoint(), accept);
            if (accept)
                drag->acceptProposedAction();
            else
                drag->ignore();
            // Returning true keeps the event from the canvas, whose own handling could change the
            // answer given here.
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            SchemaDesignAreaDragDrop(drop->source(), drop->position().toPoint());
            drop->acceptProposedAction();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmKVSQLBuilder::AreaAddItem(TSchemaItem* Item)
{
    // Set for loaded and new items alike, so later ticks reach SubItemCheck in both cases.
    Item->OnSubItemCheck = [this](QObject* sender) { SubItemCheck(static_cast<TSchemaSubItem*>(sender)); };
    // A file brings its own rows, so adding the engine's fields during a load would list them
    // twice. Without an engine a new item has the "*" row alone.
    if (!FLoading) {
        Item->AddSubItem(QStringLiteral("*"), -1, false);
        if (FDataEngine) {
            QStringList fields;
            FDataEngine->GetSubItemList(Item, fields);
            for (const QString& field : fields)
                Item->AddSubItem(field, -1, false);
        }
        Item->AdjustHeight();
        Item->AdjustWidth();
    }
    cbTables->addItem(Item->Caption());
    // The owner is told last and finds the item with its rows and size in place.
    if (OnAddItem)
        OnAddItem(SchemaDesignArea, Item);
}

// ---- schema files ----

void TfrmKVSQLBuilder::btnNewClick()
{
    SchemaDesignArea->Clear();
}

void TfrmKVSQLBuilder::btnOpenClick()
{
    if (!OpenDialog->Execute())
        return;
    // Tells AreaAddItem to leave the rows to the file. It must be lowered again on failure too, or
    // tables added later would come up without fields.
    FLoading = true;
    try {
        SchemaDesignArea->LoadFromFile(OpenDialog->FileName());
    } catch (...) {
        FLoading = false;
        throw;
    }
    FLoading = false;
    // The file's ticks arrive without the tick handling: each ticked field
    // gets its column as a tick gives it, so the generated text selects it.
    for (int i = 0; i < SchemaDesignArea->ItemCount(); ++i) {
        TSchemaItem* item = SchemaDesignArea->GetItem(i);
        for (int s = 0; s < item->SubItemCount(); ++s)
            if (TSchemaSubItem* field = item->GetSubItem(s); field->Checked())
                SubItemCheck(field);
    }
}

void TfrmKVSQLBuilder::btnSaveClick()
{
    if (SaveDialog->Execute())
        SchemaDesignArea->SaveToFile(SaveDialog->FileName());
}

// ---- the component ----

TSQLBuilderDialog::TSQLBuilderDialog(QObject* owner) : QObject(owner) {}

TSQLBuilderDialog::~TSQLBuilderDialog() = default;

bool TSQLBuilderDialog::Execute(QWidget* Owner)
{
    TfrmKVSQLBuilder form(Owner);
    // Makes the design area reachable through the component while the window is open.
    FDesignArea = form.SchemaDesignArea;
    // Clears the pointer however Execute ends, by return or exception. Declared after form, it is
    // destroyed first, so owner handlers called while the form is torn down no longer find the
    // area.
    struct Forget {
        QPointer<TSchemaDesignArea>& area;
        ~Forget() { area = nullptr; }
    } forget{FDesignArea};
    form.SchemaDesignArea->Clear();
    // Comes before the tables are added, because AreaAddItem asks the engine for their fields.
    form.SetDataEngine(FDataEngine);
    if (!FCaption.isEmpty())
        form.setWindowTitle(FCaption);
    form.SQLMemo->setPlainText(FSQL);
    // The handlers are copied ahead of the rebuild, so the owner also hears of the tables taken
    // from the SQL text.
    form.OnDrawTableItem = OnDrawTableItem;
    form.OnGetTableName = OnGetTableName;
    form.OnGetFieldName = OnGetFieldName;
    form.OnAddItem = OnAddItem;
    form.OnDeleteItem = OnDeleteItem;
    form.OnException = OnException;

    TSQLParser parser(FSQL);
    QStringList tables;
    parser.GetTableList(tables);
    // Lines the tables up from left to right with a gap of 20. QRect::right() is one less than the
    // true edge, hence the + 1: an item 120 wide at 20 has right() 139, and the next one starts at
    // 160. A table that was not added takes no space.
    int left = 20;
    for (const QString& table : tables) {
        TSchemaItem* item = form.SchemaDesignArea->AddItem(table, ctCheckListBox);
        if (!item)
            continue;
        item->move(left, 20);
        left = item->geometry().right() + 1 + 20;
    }
    form.SchemaDesignArea->UpdateCanvasSize();
    // Set once all the items exist, so that a field can be matched to any table, wherever the
    // table stands in the text.
    parser.OnToken = [&form](TSQLParser&, TSQLTokenKind kind, const QString& token, TSQLClause clause) {
        if (clause != TSQLClause::scSelect || (kind != TSQLTokenKind::ttWord && kind != TSQLTokenKind::ttSymbol))
            return;
        TSchemaDesignArea* area = form.SchemaDesignArea;
        const qsizetype point = token.indexOf(u'.');
        // "Orders.Total" is cut at the first dot, at 6, into item "Orders" and field "Total". A
        // name without a dot is looked up in the first table alone, and one that matches no item
        // or field is passed over.
        TSchemaItem* item = point < 0 ? (area->ItemCount() > 0 ? area->GetItem(0) : nullptr)
                                      : area->FindItem(token.left(point));
        const QString field = point < 0 ? token : token.mid(point + 1);
        if (!item)
            return;
        if (TSchemaSubItem* sub = item->FindSubItem(field))
            sub->SetChecked(true);
    };
    // Ticks set before a parsing error stay in place.
    try {
        parser.WalkClauses();
    } catch (...) {
        // The window opens with what was rebuilt.
    }
    form.pcSQL->setCurrentWidget(form.tsColumns);

    const bool ok = ui::Execute(form) == ui::TModalResult::mrOk;
    // Takes the memo's text as it is at that moment. On Cancel the component keeps its earlier
    // SQL.
    if (ok)
        FSQL = form.SQLMemo->toPlainText();
    return ok;
}

} // namespace tavix::controls
