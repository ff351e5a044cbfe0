// TfrmDBChild: the datasource window base. Every access layer's window derives
// from it and overrides the virtual operations it supports; the main window
// talks to datasource windows only through the members declared here.
#pragma once

#include "app/handoffs/Handoffs.h"
#include "app/datasources/OpenOrExecSQL.h"
#include "app/datasources/SQLPageText.h"
#include "platform/db/DataSource.h"
#include "platform/db/DBTypes.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImageList.h"

#include <QStringList>
#include <QWidget>

#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

class QAction;
class QCloseEvent;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QStackedWidget;
class QPainter;
class QRect;
class QSplitter;
class QToolBar;
class QTabBar;
class QPlainTextEdit;
class QToolButton;

namespace tavix::db {
class TDataSet;
class TField;
class TIndexDefs;
}

namespace tavix::controls {
class TKVFramePanel;
}

namespace tavix::ui {
class TColumn;
class TStringGrid;
class TSynCompletionProposal;
class TSynEdit;
class TSynSQLSyn;
}

namespace tavix::app {

using ui::TImageList;

class TframeGrid;
struct TTavixOptions;

// Tabs of the bottom tab set.
enum TInfoTab { itData = 0, itMetadata = 1, itQueries = 2 };

// The virtual operations a layer's window may override. Each window declares
// the ones it supplies, so that commands whose operation the layer lacks are
// disabled instead of pretending to succeed.
enum class TDBChildOp {
    opDBIServerChange, opGetIndexList, opSetOrder, opFillItemList, opFillMetadata, opExecuteSQL,
    opDeleteTable, opEmptyTable, opGetTableFolder, opRenameTable, opPackTable, opGetTableMask,
    opSetTableMask, opGetProperties, opGetPlugInsCaption, opShowScheme,
};
using TDBChildOps = db::TSet<TDBChildOp>;

// How a metadata cell is drawn: text, or a check box for "TRUE"/"FALSE" in any case.
enum class TMetaCellMark { mcText, mcChecked, mcUnchecked };
TMetaCellMark MetaCellMark(const QString& text);

// The upper-case name of a field type; ordinals past the table name entry 0.
QString FieldTypeName(int ordinal);
QString FieldTypeName(db::TFieldType type);

// The status label's text for a data change of the dataset (field: the one
// changed, nullptr for a record move or a whole-record change).
QString DataStatusText(db::TDataSet& dataSet, const db::TField* field);

// The order dialog's index list: each index by name, the primary one, which
// may have none, under "<Primary>".
QStringList IndexListEntries(const db::TIndexDefs& defs);
// The index an entry of that list names; the empty name for the primary order.
std::string IndexNameOfEntry(const QString& entry);
// The entry of that list that names the index (the empty name: the primary).
QString EntryOfIndexName(const std::string& indexName);

// The published properties the window gives the import wizard.
TImportWizardSettings DefaultImportWizardSettings();

// The message of a caught failure; "Unknown error" for one that carries none.
QString ExceptionText(const std::exception_ptr& failure);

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

    // --- The "Queries" page ---
    QToolBar* tbSQL = nullptr;
    QToolButton* btnBack = nullptr;
    QToolButton* btnForward = nullptr;
    QToolButton* btnRunSQL = nullptr;
    QToolButton* btnSelect = nullptr;
    QToolButton* btnUpdate = nullptr;
    QToolButton* btnDelete = nullptr;
    QToolButton* btnInsert = nullptr;
    QToolButton* btnCreate = nullptr;
    // Shown while a statement runs off the window's thread: the running
    // note and the Stop that cancels it on the server.
    QLabel* lblSQLRunning = nullptr;
    QToolButton* btnStopSQL = nullptr;
    ui::TSynEdit* memoSQL = nullptr;
    QSplitter* SplitterSQL = nullptr;
    ui::TSynCompletionProposal* SynCompletionProposal = nullptr;
    ui::TSaveDialog SaveDlg;
    ui::TOpenDialog OpenDlg;
    QMenu* pmSQL = nullptr;
    QAction* miUndo = nullptr;
    QAction* miRedo = nullptr;
    QAction* miCut = nullptr;
    QAction* miCopy = nullptr;
    QAction* miPaste = nullptr;
    QAction* miClear = nullptr;
    QAction* miSelectAll = nullptr;
    QAction* miSaveAs = nullptr;
    QAction* miLoad = nullptr;
    QAction* miPriorSQL = nullptr;
    QAction* miNextSQL = nullptr;
    QAction* miRunSQL = nullptr;
    QMenu* miCopyAs = nullptr;
    QAction* miSelectAsterisk = nullptr;
    QAction* miSelectAsteriskWhere = nullptr;
    QAction* miSelectFields = nullptr;
    QAction* miSelectWhere = nullptr;
    // Each entry a copy of the editor's lines as they were run.
    QList<QStringList> History;
    int HistoryIndex = -1;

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
    virtual void tsInfoClick();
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

    // --- SQL page handlers ---
    void btnRunSQLClick();
    void btnBackClick();
    void btnForwardClick();
    void UpdateHistoryButtons();
    void miSelectAsteriskClick(int tag);
    void pmSelectSQLPopup();
    // Chooses the command by the item's tag (1 .. 20).
    void pmSQLClick(QAction* item);
    void pmSQLPopup();
    void SynCompletionProposalPaintItem(const QString& entry, QPainter& painter, const QRect& rect, bool selected);
    void SynCompletionProposalCodeCompletion(QString& value);
    // How the generators write an item or field name. The base follows the
    // common rule (QuotedName); a layer whose dialect folds or quotes names
    // differently writes them its own way so that the statements run there.
    virtual QString SQLName(const QString& Name) const;
    // The SQL dialect the schema engine reports (0 standard, 1 local, 2 Oracle, 3 MS SQL).
    virtual int SchemaSQLSubType() const { return 0; }
    // The builder's own text, kept between its runs.
    const QString& SQLBuilderText() const { return FSQLBuilderText; }

    // --- Virtual operations ---
    virtual void GetIndexList(QStringList& List);
    // The entry of GetIndexList the shown table is ordered by; empty when
    // the window does not know it.
    virtual QString CurrentOrder() { return QString(); }
    virtual void SetOrder(const QString& Value);
    virtual void ExecuteSQL();
    virtual void DeleteTable();
    virtual void EmptyTable();
    virtual QString GetTableFolder();
    virtual void RenameTable(const QString& NewName);
    virtual void PackTable();
    virtual QString GetTableMask();
    virtual void SetTableMask(const QString& Mask);
    // Fills List; with SelectFirst the list is the window's item list, which
    // then shows List, selects its first entry and opens it.
    virtual void FillItemList(int ItemType, QStringList& List, bool SelectFirst);
    virtual void FillMetadata(const QString& ItemName, int Tab, QStringList* List);
    // Lines "name=value" describing the connection.
    virtual void GetProperties(QStringList& List);
    virtual QString GetPlugInsCaption();
    virtual void ShowScheme();

    // The operations this window's layer overrides; the base overrides none.
    virtual TDBChildOps Overrides() const { return {}; }
    // Whether the layer's data cannot be changed at all (a folder the user
    // may not write): import and data fill-out are then not offered.
    virtual bool DataReadOnly() const { return false; }
    // Whether the opening routine connected the layer; a window left
    // unconnected keeps its components and answers every command with
    // "Not connected".
    bool Connected() const { return FConnected; }
    void SetConnected(bool value);
    // The layer's connection lost its link to the server: the caption says
    // so until the next action has connected again (ConnectionRestored).
    void ConnectionLost();
    void ConnectionRestored();
    // Enables the item commands by connection and by the layer's overrides.
    void UpdateItemCommands();

    // --- Item commands ---
    virtual void miRefreshClick();
    void miTableMaskClick();
    void miDeleteClick();
    void miRenameClick();
    void miEmptyTableClick();
    void miPackTableClick();
    void miFilterClick();
    void btnRevertClick();

    // --- Services for the layers ---
    void ShowFieldDefs(db::TDataSet& dataSet);
    void ShowIndexDefs(db::TIndexDefs& indexDefs);
    void dSrcSysInfoDataChange(db::TField* field);
    // Orders the table by the clicked column's field and marks that column;
    // a column without a field falls back to the default order without a
    // word, one the layer cannot order by falls back to it with a message.
    virtual void KVDBGridInfoTitleClick(ui::TColumn& column);
    void ClearSortMarkers();
    void tblDataAfterOpen();
    void tblDataAfterClose();
    void qrySQLAfterClose();
    // Routes the layer's table and query events to the handlers above; the
    // layer's destructor unhooks them, since the base outlives its datasets.
    void HookDataSetEvents(db::TDataSet& table, db::TDataSet& query);
    void UnhookDataSetEvents(db::TDataSet& table, db::TDataSet& query);
    // What a layer listing plain tables does on a change of the item list's
    // entry: closes the table, drops its filter and, while the list shows
    // tables, opens the selected one.
    template <class Table> void OpenSelectedTable(Table& table)
    {
        table.Close();
        table.SetFilter(std::string());
        table.SetFiltered(false);
        if (const std::optional<std::string> name = SelectedTableName()) {
            // An order chosen for one table names that table's index; another
            // table opens in its own default order.
            if constexpr (requires { table.SetIndexName(std::string()); }) {
                if (*name != table.TableName()) {
                    table.SetIndexFieldNames(std::string());
                    table.SetIndexName(std::string());
                }
            }
            table.SetTableName(*name);
            table.Open();
        }
    }
    // The rule every generic metadata page shares: column 0 for the row
    // image, field i in column i + 1, field names in row 0, record r in row r.
    void ShowDataSetInMetadata(db::TDataSet& dataSet);
    // Fixes the metadata grid's first column and first row, each only when
    // the grid has more than that one.
    void FixMetadataHeaders();
    // The layer's metadata tabs in place of the ones shown.
    void SetMetadataTabs(std::initializer_list<const char*> tabs);
    // The order dialog's entries for the table's indexes, read anew.
    template <class Table> void AddIndexEntries(Table& table, QStringList& List)
    {
        table.UpdateIndexDefs();
        List << IndexListEntries(table.IndexDefs());
    }
    // Whether SetOrder's text is a field name from a title click rather than
    // an entry of the order dialog: it names a field of the open table and
    // no index read for the dialog. A server table orders by such a field
    // itself (its SELECT gets an ORDER BY on it).
    template <class Table> bool IsFieldOrder(Table& table, const std::string& value)
    {
        return !value.empty() && table.Active() && table.FindField(value) && table.IndexDefs().IndexOf(value) < 0;
    }
    // The SQL page's text, its lines joined by line breaks.
    QString SQLPageText() const;
    // Runs the SQL page's statement and says how it ended: the success
    // message (with the rows the statement changed, when the run counted
    // them in *rowsAffected), or the error with its message. A run that
    // answers false was called off by the user and says nothing.
    void ReportSQLRun(const std::function<bool()>& run, const int64_t* rowsAffected = nullptr);
    // The common run of the SQL page: the layer's query, unfiltered, takes
    // the page's text and runs it once.
    template <class Query> void ExecuteSQLPage(Query& query)
    {
        // One statement at a time: Run's key still reaches the window while
        // one runs, and the query is that statement's until it ends.
        if (StatementRunning())
            return;
        int64_t rowsAffected = -1;
        ReportSQLRun(
            [&] {
                query.Close();
                query.SetFilter(std::string());
                query.SetSQL(SQLPageText().toStdString());
                auto run = [&] {
                    OpenOrExecSQL(query);
                    if (!query.Active())
                        rowsAffected = query.RowsAffected();
                };
                // A server statement may run for minutes: it runs off the
                // window's thread, and Stop cancels it on the server.
                if constexpr (requires { query.CancelStatement(); })
                    RunStatementOffThread(query, run, [&] { return query.CancelStatement(); });
                else
                    run();
                return true;
            },
            &rowsAffected);
    }
    // Runs the page's statement in the query on a thread of its own while
    // this thread's event loop goes on (the rest of the program stays
    // usable): the page shows that it runs and offers Stop, which calls
    // cancel; the window's other commands wait for the end. The query is
    // off the result grid meanwhile, so no control is reached from the
    // other thread. Rethrows what the run threw.
    void RunStatementOffThread(db::TDataSet& query, const std::function<void()>& run,
                               const std::function<bool()>& cancel);
    // Whether a statement of the SQL page runs now.
    bool StatementRunning() const { return FStatementRunning; }
    // The program ends under the running statement: asks the server to
    // stop it, as Stop does, and lets its run end without a word.
    void AbandonStatement();
    // A statement run on the window's own thread, whose progress turns the
    // event loop: Stop and a close of the window call cancel until the run
    // ends with an empty one.
    void SetRunningStatement(std::function<bool()> cancel)
    {
        FStatementRunning = static_cast<bool>(cancel);
        FCancelStatement = std::move(cancel);
    }
    // The schema engine's statement opened in the layer's query.
    template <class Query> db::TDataSet* OpenSchemaQuery(Query& query, const QString& SQL)
    {
        query.Close();
        query.SetSQL(SQL.toStdString());
        query.Open();
        return &query;
    }
    // The completion entries "field NAME (TYPE)" of the table data, for the SQL page.
    const QStringList& FieldCompletions() const { return FFieldCompletions; }

    // --- Schema data engine ---
    void SchemaDEGetItemList(QStringList& List);
    void SchemaDEGetSubItemList(const QString& Item, QStringList& List);
    // Runs SQL in the layer's query dataset for the schema engine; none in the base.
    virtual db::TDataSet* SchemaDEExecSQL(const QString& SQL);
    // What the schema designer and the SQL builder are given in place of the engine.
    TSchemaSource SchemaDE();

    db::TDataSource dSrcSysInfo;
    db::TDataSource dSrcSQL;
    TImportWizardSettings KVIWizardDlg;
    ui::TSynEdit* memoCode = nullptr;
    ui::TSynSQLSyn* SynSQLSyn = nullptr;
    QPlainTextEdit* memoErrors = nullptr;
    QToolButton* btnSave = nullptr;
    QToolButton* btnCompile = nullptr;
    QToolButton* btnRevert = nullptr;

    // Entries a layer marks while filling the item list (drawn on red; the
    // Oracle window marks invalid objects); the base clears it on a kind change.
    QStringList FlaggedItems;
    // Whether the item list's entry carries the layer's mark.
    bool ItemFlagged(int row) const;

    // Item-list and metadata-row images (image 0 marks an item).
    const TImageList& imgDBItems() const { return FImgDBItems; }

    // The program's options, handed over by the window that shows this one
    // and passed on to the grid frames; the filter history lives there.
    // None: a window on its own, whose frames use the defaults and whose
    // table mask dialog keeps no history.
    void SetOptions(TTavixOptions* options);

private:
    void closeEvent(QCloseEvent* event) override;
    void CreateComponents();
    void CreateCodePage();
    void CreateSQLPage();
    // The table grid's fields as the generators write them; none when they cannot be read.
    TStatementFields StatementFields();
    // Empties the editor and writes a generated statement, for the selected item.
    void PutStatement(const QStringList& lines);
    void EnableSQLCommands();
    void DrawMetaCell(QPainter& painter, int col, int row, const QRect& rect);
    // False (after saying "Not connected") when the window has no connection.
    bool CheckConnected();
    QString SelectedItem() const;
    // The entry to open when the item list shows tables and holds any (empty
    // with no entry selected); none otherwise.
    std::optional<std::string> SelectedTableName() const;

    bool FConnected = false;
    bool FStatementRunning = false;
    bool FStatementAbandoned = false;
    // Stop of the running statement; empty when none runs.
    std::function<bool()> FCancelStatement;
    // The caption the window had before its connection was lost; empty while connected.
    QString FCaptionBeforeLoss;
    QString FSQLBuilderText;
    QStringList FFieldCompletions;
    TTavixOptions* FOptions = nullptr;

    TImageList FImgDBItems;
};

} // namespace tavix::app
