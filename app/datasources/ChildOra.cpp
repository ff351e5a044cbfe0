// The Oracle window's twelve operations over the Oracle pack. Owner, item
// and type names reach the item list, the dictionary and the source query
// as bound variables; names a statement must spell are quoted per part.
#include "app/datasources/ChildOra.h"

#include "app/datasources/OpenOrExecSQL.h"
#include "platform/db/DBError.h"
#include "platform/db/Field.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/SynEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTabBar>
#include <QToolButton>

namespace tavix::app {

namespace {

using access::oci::SettingName;
using tavix::sys::Variant;

// These are positions in cbTypeDBI and in OracleObjectTypes() alike. The two kinds open as data
// grids; a higher index opens as source text.
constexpr int kindTables = 0, kindViews = 1;

// The first half finds objects reached through synonyms of the four owners, the second the owners'
// own objects, and UNION drops rows that come out of both alike. All four owner variables have to
// be bound even when one owner is wanted, so FillItemList then repeats the logon user.
const char* const ItemListSQL =
    "SELECT DISTINCT s.synonym_name, s.table_name object_name, \n"
    "                                s.table_owner object_owner, o.status\n"
    "FROM all_objects o, all_synonyms s\n"
    "WHERE (o.object_type = :varObjType)\n"
    "  AND (s.table_name = o.object_name)\n"
    "  AND (s.table_owner = o.owner)\n"
    "  AND (s.owner IN (:varUser1, :varUser2, :varUser3, :varUser4))\n"
    "UNION\n"
    "SELECT object_name synonym_name, object_name, owner object_owner, status\n"
    "FROM all_objects\n"
    "WHERE (owner IN (:varUser1, :varUser2, :varUser3, :varUser4))\n"
    "  AND (object_type = :varObjType)";

// The dictionary holds one row per source line, so LINE order is what lets OpenItem join the rows
// back into the text. The TYPE condition keeps a package apart from its body, which has the same
// name.
const char* const SourceSQL = "SELECT TEXT FROM ALL_SOURCE WHERE (TYPE = :TYPE) AND (NAME = :NAME) ORDER BY LINE";

const char* const ErrorsSQL =
    "SELECT LINE || '/' || POSITION pos, TEXT FROM USER_ERRORS WHERE (NAME = :NAME) ORDER BY LINE";

// The dictionary query of a metadata tab; empty for "Security" and beyond.
QString MetadataSql(int tab)
{
    // The trailing space matters, because the cases below append ORDER BY or a further AND
    // directly. FillMetadata binds both variables for each tab.
    const QString condition = "WHERE (TABLE_NAME = :NAME)  AND (OWNER = :OWNER) ";
    switch (tab) {
    case 0: return "SELECT * FROM ALL_TAB_COLUMNS " + condition;
    case 1: return "SELECT * FROM ALL_INDEXES " + condition + "ORDER BY INDEX_NAME";
    // Type C also covers NOT NULL columns, which Oracle stores as check constraints.
    case 2: return "SELECT * FROM ALL_CONSTRAINTS " + condition + "  AND (CONSTRAINT_TYPE = 'C') ORDER BY CONSTRAINT_NAME";
    case 3:
        // U, P and R are unique, primary key and foreign key constraints, so this page shows a
        // table's keys as well as its references.
        return "SELECT * FROM ALL_CONSTRAINTS " + condition +
               "  AND (CONSTRAINT_TYPE IN ('U', 'P', 'R')) ORDER BY CONSTRAINT_NAME";
    default: return QString();
    }
}

std::string Str(const QString& text)
{
    return text.toStdString();
}

// A column the result lacks reads as empty text instead of raising an error.
QString FieldText(db::TDataSet& dataSet, const char* name)
{
    db::TField* field = dataSet.FindField(name);
    return field ? QString::fromStdString(field->AsString()) : QString();
}

// Only a plain identifier may follow "RENAME TO": anything else would change
// what the statement does.
bool IsPlainIdentifier(const QString& name)
{
    // One letter plus up to 127 further characters allows names of 1 to 128 characters. "ORDERS_2"
    // passes; "2ORDERS", "A B" and the empty name do not.
    static const QRegularExpression plain("^[A-Za-z][A-Za-z0-9_$#]{0,127}$");
    return plain.match(name).hasMatch();
}

} // namespace

// ---- The variables dialog's view ----

QString TOracleQueryVariables::SQLText() const
{
    // The text comes from the dataset and not from the editor, so ExecuteSQL has to set the SQL
    // before it hands this view to the dialog.
    return QString::fromStdString(FDataSet.SQL());
}

int TOracleQueryVariables::VariableCount() const
{
    return FDataSet.VariableCount();
}

QString TOracleQueryVariables::VariableName(int index) const
{
    return QString::fromStdString(FDataSet.VariableName(index));
}

int TOracleQueryVariables::VariableType(int index) const
{
    return FDataSet.VariableType(index);
}

void TOracleQueryVariables::DeleteVariables()
{
    FDataSet.DeleteVariables();
}

void TOracleQueryVariables::DeclareVariable(const QString& name, int typeCode)
{
    FDataSet.DeclareVariable(Str(name), typeCode);
}

// A null value is bound as a database null, not as the text of an empty value.
void TOracleQueryVariables::SetVariable(const QString& name, const QVariant& value)
{
    // The dialog's values are texts; the binding converts them to the
    // variable's type code.
    FDataSet.SetVariable(Str(name), value.isNull() ? Variant::Null() : Variant(Str(value.toString())));
}

// ---- Names ----

const QStringList& OracleObjectTypes()
{
    // The position in this list is the item kind, so it must keep the order of the captions the
    // constructor puts in cbTypeDBI. The words serve three uses: bound as object_type for the item
    // list, bound as TYPE for the source, and written into the DROP statement. The list is static,
    // so the returned reference stays valid.
    static const QStringList types = {"TABLE", "VIEW", "PROCEDURE", "FUNCTION", "PACKAGE", "PACKAGE BODY", "TYPE",
                                      "TYPE BODY", "TRIGGER", "JAVA SOURCE", "LIBRARY", "SEQUENCE", "SYNONYM"};
    return types;
}

QString OracleQuotedIdentifier(const QString& name)
{
    QString quoted = name;
    // Inner quotes are doubled before the outer ones are added, or the outer ones would be doubled
    // too: A"B becomes "A""B". Oracle takes a quoted name with its exact case, so the name must be
    // spelled as the dictionary stores it.
    quoted.replace("\"", "\"\"");
    return "\"" + quoted + "\"";
}

// ---- Window ----

TfrmDBOracle::TfrmDBOracle(QWidget* parent) : TfrmDBMaskedChild(parent)
{
    setObjectName("frmDBOracle");
    tblData.SetName("tblData");
    qrySQL.SetName("qrySQL");
    OracleDataSet.SetName("OracleDataSet");
    qryMetadata.SetName("qryMetadata");
    // All four datasets share one session and therefore one transaction. That is why a COMMIT run
    // through qryMetadata also makes permanent what was changed through tblData.
    for (access::oci::TOracleDataSet* dataSet : {&tblData, &qrySQL, &OracleDataSet, &qryMetadata})
        dataSet->SetSession(&OracleSession);
    dSrcSysInfo.SetDataSet(&tblData);
    dSrcSQL.SetDataSet(&qrySQL);
    HookDataSetEvents(tblData, qrySQL);
    tblData.AfterDelete = [this](db::TDataSet&) { tblDataAfterDelete(); };
    {
        // Filling the box changes its index, which must not start a listing before the session is
        // logged on.
        const QSignalBlocker quiet(cbTypeDBI);
        cbTypeDBI->clear();
        // Same order as OracleObjectTypes(): "stored procedures" at index 2 stands for PROCEDURE.
        // A kind added or moved here has to be added or moved there.
        cbTypeDBI->addItems({"tables", "views", "stored procedures", "functions", "packages", "package bodies",
                             "types", "type bodies", "triggers", "JAVA sources", "libraries", "sequences",
                             "synonyms"});
        cbTypeDBI->setCurrentIndex(0);
    }
    {
        // Rebuilding the tabs must not ask an unconnected session for a page.
        const QSignalBlocker quiet(tcSysInfo);
        // A tab's position is the number MetadataSql switches on, from 0 for "Fields" to 4 for
        // "Security".
        SetMetadataTabs({"Fields", "Indices", "Checks", "References", "Security"});
    }
    // This window's refresh logs on anew before listing.
    disconnect(miRefresh, nullptr, this, nullptr);
    // miRefreshClick ends by calling the base's refresh itself, so the earlier connection is
    // removed first; keeping both would refresh twice.
    connect(miRefresh, &QAction::triggered, this, [this] { miRefreshClick(); });
    connect(btnSave, &QToolButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnCompile, &QToolButton::clicked, this, [this] { btnCompileClick(); });
    CreatePlugIns();
}

TfrmDBOracle::~TfrmDBOracle()
{
    // The base outlives these members: nothing may reach them once gone.
    dSrcSysInfo.SetDataSet(nullptr);
    dSrcSQL.SetDataSet(nullptr);
    UnhookDataSetEvents(tblData, qrySQL);
    // The handlers come off before the log off, so nothing it sets in motion can call back into a
    // window that is half gone.
    tblData.AfterDelete = nullptr;
    // An exception that leaves a destructor ends the program, so a failing log off has to be
    // caught here.
    try {
        OracleSession.LogOff();
    } catch (...) {
        // A session that fails while logging off dies with the window.
    }
}

// Builds one submenu per group from the table below. Each action carries its tag as data, and
// miActiveTransactionsClick turns that tag into a statement through OracleReportSQL, so a new
// report needs an entry here and a statement there under the same number.
void TfrmDBOracle::CreatePlugIns()
{
    struct Item {
        int Tag;
        const char* Caption;
    };
    struct Menu {
        const char* Caption;
        std::vector<Item> Items;
    };
    // Tags must be unique across all the menus, since the tag alone selects the report. A group
    // without items, such as "Backup", still gets its submenu.
    const std::vector<Menu> menus = {
        {"Activity",
         {{11, "Active transactions"}, {12, "Current sessions"}, {13, "Executed scripts"}, {14, "Most used objects"},
          {15, "Locked objects"}, {16, "Cumulative logons"}, {17, "Sessions on database"},
          {18, "Track long-running DDL statements"}, {19, "User Hit Ratios"}, {20, "Database uptime"}}},
        {"Analyze",
         {{21, "Table partitions"}, {22, "Index partitions"}, {23, "Not analyzed indexes"}, {24, "Chained rows"},
          {25, "Unused columns"}, {26, "SQL: High parse calls"}, {27, "High watermark of tables"},
          {28, "Advanced WAIT detail"}}},
        {"Statistics",
         {{31, "Database growth per month"}, {32, "List of tablespaces"},
          {33, "Segments that will cause extent errors"}, {34, "Segments with more than 200 Meg of free DB Blocks"},
          {35, "Frequency of log switches"}, {36, "High disk sorts"}, {37, "Database locks and latches"},
          {38, "Performance of INSERTs"}, {39, "Current processes"}, {40, "System statistic"},
          {41, "Objects, created in last 2 weeks"}, {42, "TableSpace usage"}, {43, "TableSpace sizes"},
          {44, "Rollback segments"}}},
        {"General",
         {{51, "INIT.ORA parameters"}, {52, "Un-supported INIT.ORA parameters"}, {53, "Supported INIT.ORA parameters"},
          {54, "Allocated space and quota by user"}, {55, "&Oracle version"}, {56, "Instance information"},
          {57, "NLS database parameters"}, {58, "NLS Session Parameters"}}},
        {"Security Audit",
         {{61, "Roles"}, {62, "Granted roles"}, {63, "Granted System Privileges"}, {64, "Users"},
          {65, "Users with ADMIN_OPTION"}, {66, "Users with system privileges"},
          {67, "non-DBA roles granted with ADMIN_OPTION"}, {68, "User Priviledges"}, {69, "User activity by starttime"}}},
        {"Tables",
         {{71, "Tables without PK"}, {72, "Tables without indexes"}, {73, "Large objects"},
          {74, "Recently anylized tables"}, {75, "Cached tables"}, {76, "FK without index in child table"},
          {77, "Disabled Constraints"}}},
        {"Backup", {}},
    };
    for (const Menu& menu : menus) {
        QMenu* sub = pmPlugIns->addMenu(menu.Caption);
        for (const Item& item : menu.Items) {
            QAction* action = sub->addAction(item.Caption);
            action->setData(item.Tag);
            // The action is captured by value because the loop variable is gone by the time the
            // item is clicked.
            connect(action, &QAction::triggered, this, [this, action] { miActiveTransactionsClick(action); });
        }
    }
}

void TfrmDBOracle::OpenDatasource(const TDBPickItem& item)
{
    // The old session ends before the logon fields change. The fields stay set afterwards:
    // miRefreshClick logs on again with them, and LogonUser reads the user name from them.
    OracleSession.LogOff();
    OracleSession.LogonDatabase = Str(item.DBName);
    OracleSession.LogonUsername = Str(item.UserName);
    OracleSession.SetLogonPassword(Str(item.Password));
    OracleSession.LogOn();
}

TDBChildOps TfrmDBOracle::Overrides() const
{
    // This set is kept by hand, and an operation overridden or removed in this class has to be
    // added or taken out here as well.
    return {TDBChildOp::opDBIServerChange, TDBChildOp::opSetOrder,       TDBChildOp::opFillItemList,
            TDBChildOp::opFillMetadata,    TDBChildOp::opExecuteSQL,     TDBChildOp::opDeleteTable,
            TDBChildOp::opEmptyTable,      TDBChildOp::opRenameTable,    TDBChildOp::opGetTableMask,
            TDBChildOp::opSetTableMask,    TDBChildOp::opGetProperties,  TDBChildOp::opGetPlugInsCaption};
}

QString TfrmDBOracle::LogonUser() const
{
    // Oracle stores unquoted names in upper case, so a logon typed as "scott" has to become
    // "SCOTT" to equal the owner names the dictionary returns.
    return QString::fromStdString(OracleSession.LogonUsername).toUpper();
}

QPair<QString, QString> TfrmDBOracle::ItemParts(const QString& Item) const
{
    // Recorded parts come first because they are exact: an owner or object name may itself contain
    // a dot, which splitting the text would cut in the wrong place.
    auto found = FItemParts.find(Item);
    if (found != FItemParts.end())
        return found.value();
    // Fallback for entries FillItemList did not record. "EMP" gives the logon user and "EMP";
    // "hr.EMP" gives "HR" and "EMP". Only the owner is put in upper case, the object name keeps
    // its spelling.
    const int dot = Item.indexOf('.');
    if (dot < 0)
        return {LogonUser(), Item};
    return {Item.left(dot).toUpper(), Item.mid(dot + 1)};
}

QString TfrmDBOracle::QuotedItem(const QString& Item) const
{
    // An entry listed without an owner belongs to the logon user and is written without one, so
    // EMP becomes "EMP", while SYS.DUAL becomes "SYS"."DUAL". Quoting the whole entry at once
    // would make the dot part of a single name.
    if (!FItemParts.contains(Item) && Item.indexOf('.') < 0)
        return OracleQuotedIdentifier(Item);
    const QPair<QString, QString> parts = ItemParts(Item);
    return OracleQuotedIdentifier(parts.first) + "." + OracleQuotedIdentifier(parts.second);
}

void TfrmDBOracle::FillItemList(int ItemType, QStringList& List, bool SelectFirst)
{
    List.clear();
    const QString user = LogonUser();
    const bool system = cbSystemTables->isChecked();
    // There are four entries either way, one for each owner variable of ItemListSQL. Repeating the
    // user in the IN list adds no rows.
    const QStringList owners = system ? QStringList{user, "SYS", "SYSTEM", "PUBLIC"}
                                      : QStringList{user, user, user, user};
    OracleDataSet.Close();
    OracleDataSet.SetSQL(ItemListSQL);
    // btnCompileClick uses this dataset too, so variables left from its query have to go before
    // these are declared.
    OracleDataSet.DeleteVariables();
    OracleDataSet.DeclareVariable(":VAROBJTYPE", otString);
    OracleDataSet.SetVariable(":VAROBJTYPE", Variant(Str(OracleObjectTypes().value(ItemType))));
    for (int i = 0; i < owners.size(); ++i) {
        // Gives :VARUSER1 to :VARUSER4. Oracle ignores case in bind names, so they match :varUser1
        // to :varUser4 in the statement.
        const std::string name = ":VARUSER" + std::to_string(i + 1);
        OracleDataSet.DeclareVariable(name, otString);
        OracleDataSet.SetVariable(name, Variant(Str(owners[i])));
    }
    OracleDataSet.Open();
    while (!OracleDataSet.Eof()) {
        const QString name = FieldText(OracleDataSet, "SYNONYM_NAME");
        const QString owner = FieldText(OracleDataSet, "OBJECT_OWNER");
        QString entry = name;
        // Only objects of other owners carry the "OWNER." prefix. Their parts are recorded so that
        // ItemParts can later return them without splitting the entry.
        if (owner != user) {
            entry = owner + "." + name;
            FItemParts.insert(entry, {owner, name});
        }
        List << entry;
        // Only a fill that also selects an item flags entries; a caller that just wants the names
        // leaves the flags alone.
        if (SelectFirst && FieldText(OracleDataSet, "STATUS") != "VALID")
            FlaggedItems << entry;
        OracleDataSet.Next();
    }
    OracleDataSet.Close();
    if (SelectFirst)
        TfrmDBChild::FillItemList(ItemType, List, SelectFirst);
}

// Opens the selected entry in tblData in one of two ways. Tables and views get a SELECT over their
// data, with the current order field; other kinds get their stored source, which is then copied
// into memoCode. Both cbDBIServerChange and SetOrder come through here, and both close tblData
// first.
void TfrmDBOracle::OpenItem()
{
    const int kind = cbTypeDBI->currentIndex();
    QListWidgetItem* selected = lbDBIServer->currentItem();
    const QString item = selected ? selected->text() : QString();
    // A source query leaves :TYPE and :NAME declared, and a table's SELECT has neither.
    tblData.DeleteVariables();
    if (kind == kindTables || kind == kindViews) {
        const QString name = QuotedItem(item);
        // Oracle accepts a star beside another column only when it is qualified, hence the name
        // before it: SELECT ROWID, "EMP".* FROM "EMP". The ROWID identifies each table row for
        // editing; views are read without it.
        QString sql = kind == kindTables ? "SELECT ROWID, " + name + ".* FROM " + name : "SELECT * FROM " + name;
        if (!FOrderField.isEmpty())
            sql += "\n ORDER BY " + OracleQuotedIdentifier(FOrderField);
        // Only a table is named as the target of updates. For a view the name is emptied, so that
        // the table opened before does not stay the target.
        tblData.UpdatingTable = kind == kindTables ? Str(name) : std::string();
        tblData.SetSQL(Str(sql));
        tblData.Open();
        return;
    }
    tblData.UpdatingTable.clear();
    tblData.SetSQL(SourceSQL);
    tblData.DeclareVariable(":TYPE", otString);
    tblData.SetVariable(":TYPE", Variant(Str(OracleObjectTypes().value(kind))));
    tblData.DeclareVariable(":NAME", otString);
    tblData.SetVariable(":NAME", Variant(Str(ItemParts(item).second)));
    tblData.Open();
    QStringList lines;
    // Bound controls would otherwise follow the cursor through every source line. Each disable
    // needs its enable, so the handler below restores them before passing the error on.
    tblData.DisableControls();
    try {
        for (; !tblData.Eof(); tblData.Next()) {
            QString line = QString::fromStdString(tblData.Fields()[0]->AsString());
            // Each stored line keeps its own line break.
            if (line.endsWith('\n'))
                line.chop(1);
            lines << line;
        }
    } catch (...) {
        tblData.EnableControls();
        throw;
    }
    tblData.EnableControls();
    // An object without source rows leaves the editor empty.
    memoCode->SetText(lines.join('\n'));
    memoCode->SetCaretXY(1, 1);
}

void TfrmDBOracle::cbDBIServerChange(QObject* sender)
{
    tblData.Close();
    // The filter belongs to the item shown before and may name columns the next one lacks, so it
    // goes while the dataset is closed.
    tblData.SetFilter(std::string());
    tblData.SetFiltered(false);
    const int kind = cbTypeDBI->currentIndex();
    if (lbDBIServer->count() > 0) {
        // The old source is cleared before opening, so a failed open cannot leave one object's
        // code standing under another's name.
        if (kind != kindTables && kind != kindViews)
            memoCode->SetText(QString());
        OpenItem();
    }
    TfrmDBChild::cbDBIServerChange(sender);
    ShowDataSheet = kind == kindTables || kind == kindViews;
    tsInfoClick();
}

void TfrmDBOracle::SetOrder(const QString& Value)
{
    // Reopens only for a new field on an open dataset; choosing the current order again costs no
    // query. An empty value clears the order only while the dataset is closed, and in any other
    // case the field stays as it is.
    if (tblData.Active() && !Value.isEmpty() && Value != FOrderField) {
        // Set before the reopen, because OpenItem builds its ORDER BY from this field.
        FOrderField = Value;
        // The reopen must not clear the order it is made for.
        auto afterClose = std::move(tblData.AfterClose);
        tblData.AfterClose = nullptr;
        try {
            tblData.Close();
            OpenItem();
        } catch (...) {
            // The handler was moved out, so it has to be put back on failure too, or later closes
            // would no longer reach it.
            tblData.AfterClose = std::move(afterClose);
            throw;
        }
        tblData.AfterClose = std::move(afterClose);
    } else if (!tblData.Active() && Value.isEmpty()) {
        FOrderField.clear();
    }
    TfrmDBChild::SetOrder(Value);
}

// Works in two modes. With a List it returns the item's column names; without one it fills the
// metadata grid for the given tab. A failed query is shown in a message and ends the call before
// the base's part.
void TfrmDBOracle::FillMetadata(const QString& ItemName, int Tab, QStringList* List)
{
    if (List) {
        List->clear();
    } else {
        // The grid is emptied before the query, so after a failure it does not show the previous
        // item's rows.
        sgMetaData->SetColCount(1);
        sgMetaData->SetRowCount(1);
    }
    const QPair<QString, QString> parts = ItemParts(ItemName);
    try {
        qryMetadata.Close();
        // A request for names uses the column query whatever the tab, since COLUMN_NAME is read
        // from it below.
        qryMetadata.SetSQL(Str(MetadataSql(List ? 0 : Tab)));
        qryMetadata.DeleteVariables();
        qryMetadata.DeclareVariable(":NAME", otString);
        qryMetadata.SetVariable(":NAME", Variant(Str(parts.second)));
        qryMetadata.DeclareVariable(":OWNER", otString);
        qryMetadata.SetVariable(":OWNER", Variant(Str(parts.first.toUpper())));
        qryMetadata.Open();
        // Every row now, so a failure while reading them shows here too.
        qryMetadata.Last();
    } catch (...) {
        ui::MessageDlg(ExceptionText(std::current_exception()), ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
        return;
    }
    if (!List) {
        ShowDataSetInMetadata(qryMetadata);
        FixMetadataHeaders();
    } else {
        // Last() has left the cursor on the final row, so the loop has to go back to the first.
        for (qryMetadata.First(); !qryMetadata.Eof(); qryMetadata.Next())
            *List << FieldText(qryMetadata, "COLUMN_NAME");
    }
    qryMetadata.Close();
    TfrmDBChild::FillMetadata(ItemName, Tab, List);
}

void TfrmDBOracle::ExecuteSQL()
{
    // The function passed in returns true once the statement has run and false when the user
    // cancelled; errors leave it as exceptions.
    ReportSQLRun([this] {
        qrySQL.Close();
        qrySQL.SetFilter(std::string());
        const QString text = SQLPageText();
        qrySQL.SetSQL(Str(text));
        // Variables of the previous statement go before the dialog looks at the dataset, so it
        // does not offer names the new text no longer uses.
        qrySQL.DeleteVariables();
        // A rough test: a literal such as '10:30' contains a colon too, so AskQueryVariables is
        // also called for some statements without variables.
        if (text.contains(':')) {
            TOracleQueryVariables variables(qrySQL);
            // A cancelled dialog ends the command without a word.
            if (!AskQueryVariables(&variables, this))
                return false;
        }
        OpenOrExecSQL(qrySQL);
        return true;
    });
}

void TfrmDBOracle::ExecMetadataSQL(const QString& SQL)
{
    qryMetadata.Close();
    // FillMetadata leaves :NAME and :OWNER declared on this dataset, and the statements run here
    // have no variables.
    qryMetadata.DeleteVariables();
    qryMetadata.SetSQL(Str(SQL));
    qryMetadata.ExecSQL();
    qryMetadata.Close();
}

void TfrmDBOracle::DeleteTable()
{
    QListWidgetItem* selected = lbDBIServer->currentItem();
    // The window gives up its own cursor on the object before dropping it.
    tblData.Close();
    // Drops whatever kind is listed, not only tables: the type words become part of the statement,
    // as in DROP PACKAGE BODY "PKG".
    ExecMetadataSQL("DROP " + OracleObjectTypes().value(cbTypeDBI->currentIndex()) + " " +
                    QuotedItem(selected ? selected->text() : QString()));
}

void TfrmDBOracle::EmptyTable()
{
    QListWidgetItem* selected = lbDBIServer->currentItem();
    ExecMetadataSQL("DELETE FROM " + QuotedItem(selected ? selected->text() : QString()));
    // DELETE, unlike TRUNCATE, leaves its work uncommitted. If it fails, the exception skips this
    // commit.
    ExecMetadataSQL("COMMIT");
}

void TfrmDBOracle::RenameTable(const QString& NewName)
{
    // Checked before anything is sent, because the new name goes into the statement unquoted.
    if (!IsPlainIdentifier(NewName))
        db::DatabaseError("'" + Str(NewName) + "' is not a valid table name");
    QListWidgetItem* selected = lbDBIServer->currentItem();
    // Unquoted, the new name is stored in upper case: "orders2" becomes ORDERS2. It takes no
    // owner, as a renamed table stays in its schema.
    ExecMetadataSQL("ALTER TABLE " + QuotedItem(selected ? selected->text() : QString()) + " RENAME TO " + NewName);
}

void TfrmDBOracle::GetProperties(QStringList& List)
{
    auto text = [](const std::string& value) { return QString::fromStdString(value); };
    auto flag = [](bool value) { return QString(value ? "True" : "False"); };
    const access::oci::TSessionPreferences& preferences = OracleSession.Preferences;
    // Each entry is a "name=value" text. The user name is listed, the password is not.
    List << "DATABASE=" + text(OracleSession.LogonDatabase) << "User=" + text(OracleSession.LogonUsername)
         << "ConnectedAs=" + text(SettingName(OracleSession.ConnectAs))
         << "IsolationLevel=" + text(SettingName(OracleSession.IsolationLevel))
         << "OptimizerGoal=" + text(SettingName(OracleSession.OptimizerGoal))
         << "NullValue=" + text(SettingName(OracleSession.NullValue))
         << "Pooling=" + text(SettingName(OracleSession.Pooling))
         << "SQLTrace=" + text(SettingName(OracleSession.SQLTrace)) << "ThreadSafe=" + flag(preferences.ThreadSafe)
         << "Use OCI7=" + flag(preferences.UseOCI7)
         << "Float Precision=" + QString::number(preferences.FloatPrecision)
         << "Integer Precision=" + QString::number(preferences.IntegerPrecision)
         << "Convert CRLF=" + flag(preferences.ConvertCRLF);
}

QString TfrmDBOracle::GetPlugInsCaption()
{
    return "Oracle";
}

void TfrmDBOracle::miRefreshClick()
{
    // Logs on again with the fields OpenDatasource stored, so the listing that follows runs in a
    // new session. A window that is not connected goes straight to the base's refresh.
    if (Connected()) {
        OracleSession.LogOff();
        OracleSession.LogOn();
    }
    TfrmDBChild::miRefreshClick();
}

void TfrmDBOracle::btnSaveClick()
{
    // The dictionary stores source from its type word on, as in "PROCEDURE P IS", so the editor's
    // text lacks these leading words.
    ExecMetadataSQL("CREATE OR REPLACE " + memoCode->Text());
}

void TfrmDBOracle::btnCompileClick()
{
    // In Oracle, CREATE OR REPLACE also compiles, and errors in the PL/SQL text do not fail the
    // statement but are recorded in USER_ERRORS. They are therefore queried after the save.
    btnSaveClick();
    memoErrors->clear();
    QListWidgetItem* selected = lbDBIServer->currentItem();
    OracleDataSet.Close();
    OracleDataSet.SetSQL(ErrorsSQL);
    OracleDataSet.DeleteVariables();
    OracleDataSet.DeclareVariable(":NAME", otString);
    OracleDataSet.SetVariable(":NAME", Variant(Str(ItemParts(selected ? selected->text() : QString()).second)));
    OracleDataSet.Open();
    for (; !OracleDataSet.Eof(); OracleDataSet.Next()) {
        // One message per error, for example "12/5" followed by its text, with a line of 31 equal
        // signs after each.
        memoErrors->appendPlainText(FieldText(OracleDataSet, "POS") + "  " + FieldText(OracleDataSet, "TEXT"));
        memoErrors->appendPlainText(QString(31, '='));
    }
    OracleDataSet.Close();
}

void TfrmDBOracle::tblDataAfterDelete()
{
    // Runs after each row deleted through tblData. The shared session makes the deletion permanent
    // at once, together with any other change still pending in it.
    ExecMetadataSQL("COMMIT");
}

db::TDataSet* TfrmDBOracle::SchemaDEExecSQL(const QString& SQL)
{
    // Uses the same dataset as the SQL page, so a statement of the schema engine replaces the
    // result shown there.
    return OpenSchemaQuery(qrySQL, SQL);
}

void TfrmDBOracle::miActiveTransactionsClick(QAction* item)
{
    // A missing action counts as tag 0. A tag without a statement returns early and leaves the
    // user's SQL text untouched.
    const QString sql = OracleReportSQL(item ? item->data().toInt() : 0);
    if (sql.isEmpty())
        return;
    // The report replaces the text in the SQL editor and then runs through the page's own run
    // command, so the user can see and change the statement afterwards.
    memoSQL->SetText(sql);
    btnRunSQLClick();
}

} // namespace tavix::app
