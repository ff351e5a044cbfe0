// The "Queries" page of the datasource window: the SQL editor with its
// completion list, the statement history, Run, the editor's pop-up commands,
// the five statement generators, the visual SQL builder and the scheme window.
#include "app/datasources/ChildDS.h"

#include "app/datasources/SQLPageText.h"
#include "app/datasources/frameData.h"
#include "controls/KVDBGrid.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/ui/SynCompletion.h"
#include "platform/ui/SynEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavix::app {

namespace {

// Makes a menu item whose number travels in the action's data, so one handler can serve a whole
// menu by reading item->data(). The tag is what handlers act on; the caption may change at run
// time, as pmSelectSQLPopup does. Without a shortcut argument the item gets an empty key.
QAction* AddTagged(QMenu* menu, const char* name, const QString& caption, int tag, const QKeySequence& shortcut = {})
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setData(tag);
    action->setShortcut(shortcut);
    // The key answers only while the focus is in a widget the action was added to, or in a child
    // of it. An item placed in a pop-up menu alone is therefore not reachable by its key from the
    // editor; the end of CreateSQLPage adds the needed ones to memoSQL and to the window.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return action;
}

const char* const QueryFilter = "SQL files (*.sql)|*.sql|All files (*.*)|*.*";

} // namespace

// Builds the page's widgets, menus and dialogs and wires them to their handlers. Qt parents own
// what is created here with new, so nothing is deleted by hand. The other methods of the page use
// these pointers unchecked, so this has to run before any of them.
void TfrmDBChild::CreateSQLPage()
{
    auto* layout = new QVBoxLayout(tsQueries);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tbSQL = new QToolBar(tsQueries);
    tbSQL->setObjectName("tbSQL");
    tbSQL->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbSQL->setIconSize(QSize(16, 16));
    const QStyle* style = QApplication::style();
    // Creates a button that tbSQL owns and has already laid out; the caller only stores the
    // pointer and connects it. Buttons appear in the order of the calls.
    auto makeButton = [&](const char* name, const char* caption, const char* hint, QStyle::StandardPixmap icon) {
        auto* button = new QToolButton(tbSQL);
        button->setObjectName(name);
        button->setText(caption);
        button->setToolTip(hint);
        button->setIcon(style->standardIcon(icon));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        // Never smaller than the tool bar was drawn with, wider for a caption
        // that a larger font makes longer.
        button->setMinimumSize(57, 36);
        tbSQL->addWidget(button);
        return button;
    };
    btnBack = makeButton("btnBack", "&Back", "", QStyle::SP_ArrowBack);
    btnForward = makeButton("btnForward", "&Forward", "", QStyle::SP_ArrowForward);
    btnRunSQL = makeButton("btnRunSQL", "&Run", "run a current SQL-statement", QStyle::SP_MediaPlay);
    btnStopSQL = makeButton("btnStopSQL", "S&top", "stop the running SQL-statement", QStyle::SP_MediaStop);
    // Beside Stop, where it is seen however narrow the window; empty until
    // a statement runs.
    lblSQLRunning = new QLabel(tbSQL);
    lblSQLRunning->setObjectName("lblSQLRunning");
    tbSQL->addWidget(lblSQLRunning);
    tbSQL->addSeparator();
    btnSelect = makeButton("btnSelect", "&SELECT", "generate a SELECT-statement", QStyle::SP_FileDialogContentsView);
    btnUpdate = makeButton("btnUpdate", "&UPDATE", "generate a UPDATE-statement", QStyle::SP_BrowserReload);
    btnDelete = makeButton("btnDelete", "&DELETE", "generate a DELETE-statement", QStyle::SP_TrashIcon);
    btnInsert = makeButton("btnInsert", "&INSERT", "generate a INSERT-statement", QStyle::SP_FileDialogNewFolder);
    btnCreate = makeButton("btnCreate", "&CREATE", "generate a SQL-statement for create of the current table",
                           QStyle::SP_FileIcon);
    // The history is empty and nothing runs yet. UpdateHistoryButtons takes over Back and Forward,
    // and RunStatementOffThread switches Stop on for the length of a run.
    btnBack->setEnabled(false);
    btnForward->setEnabled(false);
    btnStopSQL->setEnabled(false);
    // FCancelStatement is set only while RunStatementOffThread waits for its worker and is cleared
    // afterwards, so it is tested before the call.
    connect(btnStopSQL, &QToolButton::clicked, this, [this] {
        if (FCancelStatement)
            FCancelStatement();
    });

    connect(btnBack, &QToolButton::clicked, this, [this] { btnBackClick(); });
    connect(btnForward, &QToolButton::clicked, this, [this] { btnForwardClick(); });
    connect(btnRunSQL, &QToolButton::clicked, this, [this] { btnRunSQLClick(); });
    connect(btnSelect, &QToolButton::clicked, this, [this] { btnSelectClick(btnSelect); });
    connect(btnUpdate, &QToolButton::clicked, this, [this] { btnUpdateClick(btnUpdate); });
    connect(btnDelete, &QToolButton::clicked, this, [this] { btnDeleteClick(btnDelete); });
    connect(btnInsert, &QToolButton::clicked, this, [this] { btnInsertClick(btnInsert); });
    connect(btnCreate, &QToolButton::clicked, this, [this] { btnCreateClick(btnCreate); });
    layout->addWidget(tbSQL);

    pmSelectSQL = new QMenu(this);
    pmSelectSQL->setObjectName("pmSelectSQL");
    miSelectAsterisk = AddTagged(pmSelectSQL, "miSelectAsterisk", "select * from ", 0);
    miSelectAsteriskWhere = AddTagged(pmSelectSQL, "miSelectAsteriskWhere", "select * from where", 1);
    miSelectFields = AddTagged(pmSelectSQL, "miSelectFields", "select <field list> from ", 2);
    miSelectWhere = AddTagged(pmSelectSQL, "miSelectWhere", "select <field list> from where", 3);
    // The tags 0 to 3 go unchanged to SelectStatement as the form of the statement, so they must
    // keep the meaning that function gives them.
    for (QAction* item : pmSelectSQL->actions())
        connect(item, &QAction::triggered, this, [this, item] { miSelectAsteriskClick(item->data().toInt()); });
    connect(pmSelectSQL, &QMenu::aboutToShow, this, [this] { pmSelectSQLPopup(); });
    btnSelect->setMenu(pmSelectSQL);
    // A click on the button itself writes the plain form through btnSelectClick; only the arrow
    // opens the menu with the other forms.
    btnSelect->setPopupMode(QToolButton::MenuButtonPopup);
    // The drop-down arrow comes on top of the button's width.
    btnSelect->setFixedWidth(57 + style->pixelMetric(QStyle::PM_MenuButtonIndicator) + 4);

    SplitterSQL = new QSplitter(Qt::Vertical, tsQueries);
    SplitterSQL->setObjectName("SplitterSQL");
    SplitterSQL->setChildrenCollapsible(false);
    memoSQL = new ui::TSynEdit(SplitterSQL);
    memoSQL->setObjectName("memoSQL");
    QFont font("Courier New");
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // The editor control sizes its styles in points: 13 pixels at 96 dots per inch.
    font.setPointSizeF(9.75);
    memoSQL->SetEditorFont(font);
    // Each editor keeps a highlighter of its own: a lexer serves one editor.
    memoSQL->SetHighlighter(new ui::TSynSQLSyn(memoSQL));
    memoSQL->SetGutterShowLineNumbers(true);
    frameSQLData = new TframeGrid(SplitterSQL);
    frameSQLData->setObjectName("frameSQLData");
    frameSQLData->SetDataSource(&dSrcSQL);
    frameSQLData->dbgData->OnPrintData = nullptr;
    // Only the result grid has a stretch factor, so height gained by enlarging the window goes to
    // it and the editor keeps its own.
    SplitterSQL->setStretchFactor(1, 1);
    SplitterSQL->setSizes({150, 300});
    layout->addWidget(SplitterSQL, 1);

    SynCompletionProposal = new ui::TSynCompletionProposal(this);
    SynCompletionProposal->setObjectName("SynCompletionProposal");
    SynCompletionProposal->NbLinesInWindow = 6;
    SynCompletionProposal->Width = 262;
    SynCompletionProposal->EndOfTokenChr = "()[].";
    SynCompletionProposal->SetEditor(memoSQL);
    SynCompletionProposal->OnPaintItem = [this](int, const QString& entry, QPainter& painter, const QRect& rect,
                                                bool selected) {
        SynCompletionProposalPaintItem(entry, painter, rect, selected);
    };
    SynCompletionProposal->OnCodeCompletion = [this](QString& value, int) {
        SynCompletionProposalCodeCompletion(value);
    };

    SaveDlg.SetTitle("Save query");
    SaveDlg.SetDefaultExt("sql");
    SaveDlg.SetFileName("*.sql");
    SaveDlg.SetFilter(QueryFilter);
    SaveDlg.SetOptions({ui::TOpenOption::ofOverwritePrompt});
    OpenDlg.SetTitle("Load query");
    OpenDlg.SetDefaultExt("sql");
    OpenDlg.SetFileName("*.sql");
    OpenDlg.SetFilter(QueryFilter);
    OpenDlg.SetOptions({ui::TOpenOption::ofFileMustExist});

    pmSQL = new QMenu(this);
    pmSQL->setObjectName("pmSQL");
    // These tags are the case numbers in pmSQLClick: 1 to 7 edit the text, 8 and 9 save and load,
    // 10 and 11 walk the history, 12 runs. Changing a number here needs the same change there.
    miUndo = AddTagged(pmSQL, "miUndo", "&Undo", 1);
    miRedo = AddTagged(pmSQL, "miRedo", "&Redo", 2);
    miRedo->setEnabled(false);
    pmSQL->addSeparator();
    miCut = AddTagged(pmSQL, "miCut", "Cu&t", 3);
    miCopy = AddTagged(pmSQL, "miCopy", "&Copy", 4);
    miPaste = AddTagged(pmSQL, "miPaste", "&Paste", 5);
    miClear = AddTagged(pmSQL, "miClear", "Clear", 6);
    pmSQL->addSeparator();
    miSelectAll = AddTagged(pmSQL, "miSelectAll", "Select &All", 7, QKeySequence("Ctrl+A"));
    pmSQL->addSeparator();
    miSaveAs = AddTagged(pmSQL, "miSaveAs", "&Save as...", 8, QKeySequence("F2"));
    miLoad = AddTagged(pmSQL, "miLoad", "&Load...", 9, QKeySequence("F3"));
    miPriorSQL = AddTagged(pmSQL, "miPriorSQL", "Prior SQL", 10);
    miNextSQL = AddTagged(pmSQL, "miNextSQL", "Next SQL", 11);
    miRunSQL = AddTagged(pmSQL, "miRunSQL", "Exec SQL", 12, QKeySequence("F9"));
    pmSQL->addSeparator();
    // The main window owns Ctrl+B and calls miSQLBuilderClick; the item only shows the key.
    miSQLBuilder = AddTagged(pmSQL, "miSQLBuilder", "Visual SQL Builder", 0, QKeySequence("Ctrl+B"));
    // The builder has tag 0 and so its own connection: the loop below passes over it, and
    // pmSQLClick does nothing for 0.
    connect(miSQLBuilder, &QAction::triggered, this, [this] { miSQLBuilderClick(miSQLBuilder); });
    miCopyAs = pmSQL->addMenu("Copy to clipboard as");
    miCopyAs->setObjectName("miCopyAs");
    // pmSQLClick recognises the copy formats as the range caPascal to caVC, after its cases 1 to
    // 12. A new format has to lie inside that range and must not reuse one of those numbers.
    AddTagged(miCopyAs, "miCopyAsPascalString", "as &Pascal string", caPascal);
    AddTagged(miCopyAs, "miCopyAsCSharpString", "as &C# string", caCSharp);
    AddTagged(miCopyAs, "miCopyAsCSharpStringBuilder", "as C# &StringBuilder", caCSharpStringBuilder);
    AddTagged(miCopyAs, "miCopyAsJavaString", "as &Java string", caJava);
    AddTagged(miCopyAs, "miCopyAsJavaStringBuffer", "as Java String&Buffer", caJavaStringBuffer);
    AddTagged(miCopyAs, "miCopyAsPHPString", "as P&HP string", caPHP);
    AddTagged(miCopyAs, "miCopyAsVBASPString", "as V&B/ASP string", caVBASP);
    AddTagged(miCopyAs, "miCopyAsVCString", "as &VC string", caVC);
    // Separators and the submenu's own entry carry no data, which reads as 0, so the test leaves
    // them unconnected along with the builder item.
    for (QMenu* menu : {pmSQL, miCopyAs})
        for (QAction* item : menu->actions())
            if (item->data().toInt() > 0)
                connect(item, &QAction::triggered, this, [this, item] { pmSQLClick(item); });
    connect(pmSQL, &QMenu::aboutToShow, this, [this] { pmSQLPopup(); });
    memoSQL->SetPopupMenu(pmSQL);
    // The editor's keys; Run answers F9 anywhere in the window.
    memoSQL->addActions({miSelectAll, miSaveAs, miLoad});
    // Added to the window rather than the editor, so F9 also works with the focus in the item list
    // or on another page; btnRunSQLClick then brings the Queries page forward.
    addAction(miRunSQL);
}

// What the page offers depends on the concrete window: Run needs a window that lists opExecuteSQL
// among its overrides, because ExecuteSQL does nothing in this class, and the builder needs a
// handoff to be installed.
void TfrmDBChild::EnableSQLCommands()
{
    const bool runs = Overrides().Contains(TDBChildOp::opExecuteSQL);
    btnRunSQL->setEnabled(runs);
    miRunSQL->setEnabled(runs);
    miSQLBuilder->setEnabled(static_cast<bool>(Handoffs().SQLBuilder));
}

// The generators pass table and column names through here before building a statement, which keeps
// the quoting rule in one place.
QString TfrmDBChild::SQLName(const QString& Name) const
{
    return QuotedName(Name);
}

// --- History and Run ---

void TfrmDBChild::btnRunSQLClick()
{
    // Run can be called from any page, so the Queries tab is selected first and tsInfoClick called
    // to bring the window in line with it.
    tsInfo->setCurrentIndex(itQueries);
    tsInfoClick();
    // Text of blanks only is neither recorded in the history nor executed.
    if (memoSQL->Text().trimmed().isEmpty())
        return;
    // On the newest entry, or past it, a run adds an entry; on an older one it overwrites that
    // entry in place. With three entries, running at index 2 appends and moves to index 3, while
    // running at index 1 replaces entry 1 and keeps the size at three.
    if (HistoryIndex >= History.size() - 1) {
        History.append(QStringList());
        HistoryIndex = int(History.size()) - 1;
    }
    // Recorded before the execution, so a statement that fails can still be recalled and
    // corrected.
    History[HistoryIndex] = memoSQL->Lines();
    // Done ahead of ExecuteSQL because an exception from there would skip it and leave Back and
    // Forward showing the old state.
    UpdateHistoryButtons();
    ExecuteSQL();
}

void TfrmDBChild::btnBackClick()
{
    // Index 0 is the oldest statement; there is nothing before it.
    if (HistoryIndex <= 0)
        return;
    --HistoryIndex;
    memoSQL->SetLines(History.at(HistoryIndex));
    UpdateHistoryButtons();
}

void TfrmDBChild::btnForwardClick()
{
    // HistoryIndex may equal History.size(): that is the blank position after the newest entry,
    // and the furthest Forward goes.
    if (HistoryIndex >= History.size())
        return;
    ++HistoryIndex;
    // With three entries and the index at 2, Forward moves to 3, where no entry exists, so the
    // editor is emptied instead of read from the list. Back then returns to entry 2.
    if (HistoryIndex == History.size())
        memoSQL->Clear();
    else
        memoSQL->SetLines(History.at(HistoryIndex));
    UpdateHistoryButtons();
}

// Has to follow every change of HistoryIndex or of the history's size; the pop-up's Prior and Next
// items copy their state from these two buttons.
void TfrmDBChild::UpdateHistoryButtons()
{
    btnBack->setEnabled(HistoryIndex > 0);
    btnForward->setEnabled(HistoryIndex < History.size());
}

// Deliberately empty: a window that can run statements overrides it and lists opExecuteSQL in
// Overrides, which is what enables Run.
void TfrmDBChild::ExecuteSQL() {}

// --- The editor's pop-up ---

void TfrmDBChild::pmSQLPopup()
{
    // The states are worked out afresh each time the menu is about to open, so editing code need
    // not keep the items up to date.
    miUndo->setEnabled(memoSQL->CanUndo());
    miRedo->setEnabled(memoSQL->CanRedo());
    miCut->setEnabled(memoSQL->SelAvail());
    miCopy->setEnabled(memoSQL->SelAvail());
    miPaste->setEnabled(memoSQL->CanPaste());
    const bool lines = !memoSQL->Lines().isEmpty();
    miClear->setEnabled(lines);
    miSelectAll->setEnabled(lines);
    miSaveAs->setEnabled(lines);
    miRunSQL->setEnabled(lines && btnRunSQL->isEnabled());
    // Copied from the buttons, so the history limits are decided only in UpdateHistoryButtons.
    miPriorSQL->setEnabled(btnBack->isEnabled());
    miNextSQL->setEnabled(btnForward->isEnabled());
}

void TfrmDBChild::pmSQLClick(QAction* item)
{
    // A null item counts as tag 0, which matches no case and does nothing.
    const int tag = item ? item->data().toInt() : 0;
    switch (tag) {
    case 1: memoSQL->Undo(); break;
    case 2: memoSQL->Redo(); break;
    case 3: memoSQL->CutToClipboard(); break;
    case 4: memoSQL->CopyToClipboard(); break;
    case 5: memoSQL->PasteFromClipboard(); break;
    case 6: memoSQL->Clear(); break;
    case 7: memoSQL->SelectAll(); break;
    case 8:
        if (SaveDlg.Execute()) {
            // Remembers the chosen folder, so the next save starts there; Load keeps a folder of
            // its own in OpenDlg.
            SaveDlg.SetInitialDir(QFileInfo(SaveDlg.FileName()).absolutePath());
            WriteQueryFile(SaveDlg.FileName(), memoSQL->Lines());
        }
        break;
    case 9:
        if (OpenDlg.Execute()) {
            OpenDlg.SetInitialDir(QFileInfo(OpenDlg.FileName()).absolutePath());
            memoSQL->SetLines(ReadQueryFile(OpenDlg.FileName()));
            memoSQL->SetModified(true);
        }
        break;
    case 10: btnBackClick(); break;
    case 11: btnForwardClick(); break;
    case 12:
        // The button decides, not the menu item: RunStatementOffThread disables btnRunSQL during a
        // run but leaves miRunSQL alone, so without this test F9 could start a second statement on
        // the same query.
        if (btnRunSQL->isEnabled())
            btnRunSQLClick();
        break;
    default:
        // The tag itself is handed on as the format of the string literal. Any other number falls
        // through without touching the clipboard.
        if (tag >= caPascal && tag <= caVC)
            QApplication::clipboard()->setText(CopyAsStringLiteral(memoSQL->Lines(), tag));
        break;
    }
}

// --- Completion ---

void TfrmDBChild::SynCompletionProposalPaintItem(const QString& entry, QPainter& painter, const QRect& rect,
                                                 bool selected)
{
    // The entry is split into three pieces drawn side by side, with only the name in bold. Each
    // piece starts where the one before it ended.
    const TCompletionParts parts = CompletionParts(entry);
    painter.setPen(selected ? palette().color(QPalette::HighlightedText) : QColor(Qt::black));
    QFont normal = memoSQL->font();
    QFont bold = normal;
    bold.setBold(true);
    int x = rect.left() + 2;
    for (const auto& [text, font] : {std::pair{parts.Lead, normal}, {parts.Name, bold}, {parts.Rest, normal}}) {
        painter.setFont(font);
        painter.drawText(QRect(x, rect.top(), rect.right() - x, rect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        // Measured with the font just used for drawing: bold text is usually wider, and the normal
        // font's width would let the rest run into the name.
        x += QFontMetrics(font).horizontalAdvance(text);
    }
}

void TfrmDBChild::SynCompletionProposalCodeCompletion(QString& value)
{
    // The value is replaced in place: the list shows the full entry, and the editor receives only
    // the part meant for insertion.
    value = CompletionInsertText(value);
}

// --- Generators ---

TStatementFields TfrmDBChild::StatementFields()
{
    // The columns come from the data set behind dSrcSysInfo, not from a catalog query, so they
    // describe whatever is attached there at the moment. Without a data set the list is empty.
    TStatementFields fields;
    db::TDataSet* data = dSrcSysInfo.DataSet();
    if (!data)
        return fields;
    try {
        for (int i = 0; i < data->FieldCount(); ++i) {
            const db::TField* field = data->Fields()[i];
            TStatementField item;
            // Label keeps the bare column name, while Name holds the form written into SQL.
            item.Label = QString::fromStdString(field->FieldName());
            item.Name = SQLName(item.Label);
            item.TypeName = FieldTypeName(field->DataType());
            item.Size = field->Size();
            const db::TFieldType type = field->DataType();
            // Only these three types count as strings; memo and other text-like types do not.
            item.IsString = type == db::TFieldType::ftString || type == db::TFieldType::ftFixedChar
                            || type == db::TFieldType::ftWideString;
            item.Required = field->Required();
            fields << item;
        }
    } catch (const std::exception&) {
        // A dataset whose fields cannot be read leaves the statement without them.
        fields.clear();
    }
    return fields;
}

// Replaces the whole editor text. The history is not touched here; a generated statement enters it
// only when it is run.
void TfrmDBChild::PutStatement(const QStringList& lines)
{
    memoSQL->Clear();
    memoSQL->SetLines(lines);
}

void TfrmDBChild::miSelectAsteriskClick(int tag)
{
    // With no item listed there is no name to generate for, so the editor's text stays. The other
    // generators make the same test.
    if (lbDBIServer->count() == 0)
        return;
    PutStatement(SelectStatement(SQLName(SelectedItem()), StatementFields(), tag));
}

void TfrmDBChild::pmSelectSQLPopup()
{
    if (lbDBIServer->count() == 0)
        return;
    const QStringList captions = SelectMenuCaptions(SelectedItem());
    // The order must match the captions SelectMenuCaptions returns, since they are paired by
    // position and at least four are expected.
    const QList<QAction*> items{miSelectAsterisk, miSelectAsteriskWhere, miSelectFields, miSelectWhere};
    for (int i = 0; i < items.size(); ++i)
        items[i]->setText(captions[i]);
}

void TfrmDBChild::btnSelectClick(QObject*)
{
    // Form 0 is the select * without a where clause.
    miSelectAsteriskClick(0);
}

void TfrmDBChild::btnUpdateClick(QObject*)
{
    if (lbDBIServer->count() > 0)
        PutStatement(UpdateStatement(SQLName(SelectedItem()), StatementFields()));
}

void TfrmDBChild::btnDeleteClick(QObject*)
{
    if (lbDBIServer->count() > 0)
        PutStatement(DeleteStatement(SQLName(SelectedItem()), StatementFields()));
}

void TfrmDBChild::btnInsertClick(QObject*)
{
    if (lbDBIServer->count() > 0)
        PutStatement(InsertStatement(SQLName(SelectedItem()), StatementFields()));
}

void TfrmDBChild::btnCreateClick(QObject*)
{
    // Built from the fields of the attached data set, with their type names, sizes and required
    // flags. Anything those do not carry, such as indexes, is not passed on.
    if (lbDBIServer->count() > 0)
        PutStatement(CreateStatement(SQLName(SelectedItem()), StatementFields()));
}

// --- Builder and scheme ---

void TfrmDBChild::miSQLBuilderClick(QObject*)
{
    // The handoff is tested first, so a program without a builder does not go through the
    // connection check.
    if (!Handoffs().SQLBuilder || !CheckConnected())
        return;
    TSQLBuilderRequest request;
    request.Owner = this;
    request.Source = SchemaDE();
    // The builder resumes from its own last result, not from the editor: changes typed into
    // memoSQL since then are not passed to it.
    request.SQL = FSQLBuilderText;
    // A false answer leaves the remembered text, the current page and the editor as they were.
    if (!Handoffs().SQLBuilder(request))
        return;
    FSQLBuilderText = request.SQL;
    tsInfo->setCurrentIndex(itQueries);
    tsInfoClick();
    // The line ends are changed on a copy, because replace works in place; FSQLBuilderText keeps
    // the builder's text exactly as it came.
    memoSQL->SetText(QString(request.SQL).replace("\r\n", "\n"));
}

void TfrmDBChild::ShowScheme()
{
    if (!Handoffs().Scheme || !CheckConnected())
        return;
    TSchemeRequest request;
    request.Owner = this;
    request.Source = SchemaDE();
    // The request carries a pointer to the window's image list, not a copy of it.
    request.Images = &imgDBItems();
    Handoffs().Scheme(request);
}

} // namespace tavix::app
