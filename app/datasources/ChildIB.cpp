// The InterBase window's ten operations over the InterBase components. Item
// names reach the catalog queries as bound parameters, and the statements
// that name a table write it as the dialect quotes it.
#include "app/datasources/ChildIB.h"

#include "platform/db/Field.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/SynEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTabBar>

namespace tavix::app {

namespace {

// These are both the positions in cbTypeDBI and the ItemType values of FillItemList, so the combo
// box must list its kinds in this order.
constexpr int kindTables = 0, kindProcedures = 1, kindFiles = 2, kindFunctions = 3;

// The catalog query of a metadata tab; the item's name is the parameter NAME.
QString MetadataSql(int tab)
{
    // The common head of three tabs. It ends in a blank because the callers below append their
    // clause directly.
    const QString constraints = "SELECT * FROM RDB$RELATION_CONSTRAINTS WHERE (RDB$RELATION_NAME = :NAME) ";
    switch (tab) {
    case 0:
        return "SELECT * FROM RDB$RELATION_FIELDS R WHERE (R.RDB$RELATION_NAME = :NAME) "
               "ORDER BY R.RDB$FIELD_POSITION";
    case 1: return "SELECT * FROM RDB$INDICES WHERE (RDB$RELATION_NAME = :NAME) ORDER BY RDB$INDEX_ID";
    case 2: return constraints + "  AND (RDB$CONSTRAINT_TYPE = 'UNIQUE') ORDER BY RDB$CONSTRAINT_NAME";
    case 3: return constraints + "  AND (RDB$CONSTRAINT_TYPE <> 'UNIQUE') ORDER BY RDB$CONSTRAINT_NAME";
    case 4: return constraints + "ORDER BY RDB$CONSTRAINT_NAME";
    case 5:
        return "SELECT * FROM RDB$USER_PRIVILEGES WHERE (RDB$RELATION_NAME = :NAME) "
               "ORDER BY RDB$USER, RDB$PRIVILEGE";
    // Looks both ways: what the item depends on and what depends on it.
    case 6:
        return "SELECT * FROM RDB$DEPENDENCIES WHERE (RDB$DEPENDENT_NAME = :NAME) "
               "   OR (RDB$DEPENDED_ON_NAME = :NAME) ";
    default: return QString();
    }
}

// The catalog keeps names in blank-padded CHAR columns. Left untrimmed, a name would reach the
// item list and the owner comparison with its padding.
QString Trimmed(const std::string& text)
{
    return QString::fromStdString(text).trimmed();
}

} // namespace

// Ties the database, its transaction and the three data sets together and attaches tblData and
// qrySQL to the window's data sources. No connection is made here; OpenDatasource does that.
TfrmInterbase::TfrmInterbase(QWidget* parent) : TfrmDBChild(parent)
{
    setObjectName("frmInterbase");
    // The user name and password are set by OpenDatasource, so the component must not ask for
    // them.
    dbIB.LoginPrompt = false;
    dbIB.DefaultTransaction = &IBTransaction;
    dbIB.IdleTimer = 0;
    // The dialect used unless the opened item names its own.
    dbIB.SQLDialect = 1;
    IBTransaction.DefaultDatabase = &dbIB;
    dbIB.OnConnectionLost = [this] { ConnectionLost(); };
    dbIB.AfterConnect = [this] { ConnectionRestored(); };
    for (access::fb::TIBQuery* query : {&qrySQL, &qryMetadata}) {
        query->SetDatabase(&dbIB);
        query->Transaction = &IBTransaction;
    }
    tblData.SetName("tblData");
    tblData.SetDatabase(&dbIB);
    tblData.Transaction = &IBTransaction;
    qrySQL.SetName("qrySQL");
    qryMetadata.SetName("qryMetadata");
    dSrcSysInfo.SetDataSet(&tblData);
    dSrcSQL.SetDataSet(&qrySQL);
    // Rebuilding the tabs must not ask an unconnected database for a page.
    const QSignalBlocker quiet(tcSysInfo);
    // A caption's position is the tab number MetadataSql switches on, 0 to 6, so inserting a tab
    // means renumbering its cases.
    SetMetadataTabs({"Fields", "Indexes", "Checks", "Referential constraints", "Any constraints", "Permissions",
                     "Dependencies"});
}

TfrmInterbase::~TfrmInterbase()
{
    // The base outlives these members: nothing may reach them once gone.
    dSrcSysInfo.SetDataSet(nullptr);
    dSrcSQL.SetDataSet(nullptr);
    // Destructors are noexcept by default: an exception leaving this one would end the program.
    try {
        dbIB.Close();
    } catch (...) {
        // A connection that fails while closing dies with the window.
    }
}

void TfrmInterbase::OpenDatasource(const TDBPickItem& item)
{
    // The old connection is closed before its name, user and password are replaced, so the new
    // values apply to a fresh one.
    dbIB.Close();
    dbIB.DatabaseName = item.DBName.toStdString();
    dbIB.SetParam("USER_NAME", item.UserName.toStdString());
    dbIB.SetParam("PASSWORD", item.Password.toStdString());
    // A negative dialect means the item has none: -1 keeps the current value, while 3 replaces it.
    if (item.SQLDialect >= 0)
        dbIB.SQLDialect = item.SQLDialect;
    dbIB.Open();
}

// Lists the operations this window really implements. The base consults it, for instance to enable
// Run, so a new override has to be entered here as well.
TDBChildOps TfrmInterbase::Overrides() const
{
    return {TDBChildOp::opDBIServerChange, TDBChildOp::opGetIndexList, TDBChildOp::opSetOrder,
            TDBChildOp::opFillItemList, TDBChildOp::opFillMetadata, TDBChildOp::opExecuteSQL,
            TDBChildOp::opDeleteTable, TDBChildOp::opEmptyTable, TDBChildOp::opRenameTable,
            TDBChildOp::opGetProperties};
}

QString TfrmInterbase::ItemObjectName(const QString& Item) const
{
    // Only entries listed with their owner carry one: a name of the user's
    // own that holds a "." keeps it.
    auto found = FOwnedItems.find(Item);
    // Turns a displayed entry back into the catalog name: with "SYSDBA.ORDERS" recorded for
    // "ORDERS" it returns "ORDERS". An entry not in the map is already the plain name and comes
    // back unchanged.
    return found == FOwnedItems.end() ? Item : found.value();
}

// Serves two callers: with SelectFirst it rebuilds the window's own list, without it the names are
// only collected into List. An unknown ItemType leaves List empty.
void TfrmInterbase::FillItemList(int ItemType, QStringList& List, bool SelectFirst)
{
    List.clear();
    qryMetadata.Close();
    // Upper case, because the comparison with the catalog's owner names below is case-sensitive
    // and unquoted user names are stored that way.
    const QString user = QString::fromStdString(dbIB.Param("USER_NAME")).toUpper();
    QString sql;
    switch (ItemType) {
    case kindTables:
        sql = cbSystemTables->isChecked()
                  ? "SELECT RDB$RELATION_NAME, RDB$OWNER_NAME FROM RDB$RELATIONS WHERE (RDB$VIEW_BLR is NULL)"
                  : "SELECT RDB$RELATION_NAME, RDB$OWNER_NAME FROM RDB$RELATIONS WHERE (RDB$VIEW_BLR is NULL) "
                    "AND (RDB$SYSTEM_FLAG = 0)";
        break;
    case kindProcedures: sql = "SELECT RDB$PROCEDURE_NAME, RDB$OWNER_NAME FROM RDB$PROCEDURES"; break;
    case kindFiles: sql = "SELECT RDB$FILE_NAME FROM RDB$FILES"; break;
    case kindFunctions: sql = "SELECT RDB$FUNCTION_NAME FROM RDB$FUNCTIONS"; break;
    default: break;
    }
    if (!sql.isEmpty()) {
        // Only a rebuild of the visible list may forget the old entries. A call that just collects
        // names must leave them, as ItemObjectName still needs them for what is on screen.
        if (SelectFirst)
            FOwnedItems.clear();
        qryMetadata.SetSQL(sql.toStdString());
        qryMetadata.Open();
        // The file and function queries do not select RDB$OWNER_NAME, so it must not be looked up
        // for them.
        const bool owned = ItemType == kindTables || ItemType == kindProcedures;
        while (!qryMetadata.Eof()) {
            const QString name = Trimmed(qryMetadata.Fields()[0]->AsString());
            const QString owner = owned ? Trimmed(qryMetadata.FieldByName("RDB$OWNER_NAME")->AsString()) : QString();
            // Another user's item is shown with its owner: for user "ANNA", a table "ORDERS" of
            // "SYSDBA" is listed as "SYSDBA.ORDERS", and her own "ORDERS" without a prefix.
            if (owned && owner != user) {
                const QString entry = owner + "." + name;
                FOwnedItems.insert(entry, name);
                List << entry;
            } else {
                List << name;
            }
            qryMetadata.Next();
        }
        qryMetadata.Close();
    }
    if (SelectFirst)
        TfrmDBChild::FillItemList(ItemType, List, SelectFirst);
}

void TfrmInterbase::cbDBIServerChange(QObject* sender)
{
    // Closed and stripped of its filter before the name changes, since a filter written for the
    // old table could name columns the new one lacks. For kinds other than tables it stays closed.
    tblData.Close();
    tblData.SetFilter(std::string());
    tblData.SetFiltered(false);
    if (lbDBIServer->count() > 0) {
        QListWidgetItem* selected = lbDBIServer->currentItem();
        // Without a current row the name is empty; otherwise the owner prefix is removed, because
        // the catalog knows only the plain name.
        const std::string name = ItemObjectName(selected ? selected->text() : QString()).toStdString();
        switch (cbTypeDBI->currentIndex()) {
        case kindTables:
            tblData.SetTableName(name);
            tblData.Open();
            break;
        case kindProcedures:
            qryMetadata.Close();
            qryMetadata.SetSQL("SELECT RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES WHERE (RDB$PROCEDURE_NAME = :NAME)");
            qryMetadata.ParamByName("NAME").SetAsString(name);
            qryMetadata.Open();
            // A procedure not found in the catalog empties the code view, so the previous
            // procedure's source does not stay.
            memoCode->SetText(qryMetadata.Eof() ? QString()
                                                : QString::fromStdString(qryMetadata.Fields()[0]->AsString()));
            qryMetadata.Close();
            break;
        default: break;
        }
    }
    // Called last, when the table or the source is already loaded.
    TfrmDBChild::cbDBIServerChange(sender);
}

void TfrmInterbase::GetIndexList(QStringList& List)
{
    AddIndexEntries(tblData, List);
}

void TfrmInterbase::SetOrder(const QString& Value)
{
    const std::string value = IndexNameOfEntry(Value);
    // An entry of the order list is either a list of fields or the name of an index, and each goes
    // to a different property.
    if (IsFieldOrder(tblData, value)) {
        tblData.SetIndexFieldNames(value);
    } else {
        // The field order is cleared first, so one chosen earlier does not remain beside the
        // index.
        tblData.SetIndexFieldNames(std::string());
        tblData.SetIndexName(value);
    }
    TfrmDBChild::SetOrder(Value);
}

// Works in two modes: without List the result fills the metadata grid, with List it gives back the
// field names and leaves the grid alone.
void TfrmInterbase::FillMetadata(const QString& ItemName, int Tab, QStringList* List)
{
    const std::string name = ItemObjectName(ItemName).toStdString();
    if (List) {
        List->clear();
    } else {
        // Reduced before the query runs, so after a failure the grid does not show the previous
        // item's rows.
        sgMetaData->SetColCount(1);
        sgMetaData->SetRowCount(1);
    }
    try {
        qryMetadata.Close();
        qryMetadata.SetSQL(MetadataSql(Tab).toStdString());
        // A text without parameters, such as the empty one for an unknown tab, has no NAME to set.
        if (qryMetadata.Params().Count() > 0)
            qryMetadata.ParamByName("NAME").SetAsString(name);
        qryMetadata.Open();
        // Every row now, so a failure while reading them shows here too.
        qryMetadata.Last();
    } catch (...) {
        // The failure is shown here and not passed on: the caller gets an empty List or grid, and
        // the base method is not called.
        ui::MessageDlg(ExceptionText(std::current_exception()), ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
        return;
    }
    // Last has left the cursor at the end, so the List branch goes back with First. A result
    // without RDB$FIELD_NAME leaves List empty.
    if (!List) {
        ShowDataSetInMetadata(qryMetadata);
        FixMetadataHeaders();
    } else if (db::TField* field = qryMetadata.FindField("RDB$FIELD_NAME")) {
        // The schema engine asks for the table's field names.
        for (qryMetadata.First(); !qryMetadata.Eof(); qryMetadata.Next())
            *List << Trimmed(field->AsString());
    }
    qryMetadata.Close();
    TfrmDBChild::FillMetadata(ItemName, Tab, List);
}

void TfrmInterbase::ExecuteSQL()
{
    ExecuteSQLPage(qrySQL);
}

void TfrmInterbase::DeleteTable()
{
    // The table is closed first, so the window's own cursor does not hold it while it is dropped.
    // It stays closed afterwards.
    tblData.Close();
    tblData.DeleteTable();
}

void TfrmInterbase::EmptyTable()
{
    tblData.Close();
    tblData.EmptyTable();
    // Reopened, so the data page shows the table without its rows.
    tblData.Open();
}

void TfrmInterbase::RenameTable(const QString& NewName)
{
    QListWidgetItem* selected = lbDBIServer->currentItem();
    // Held in a local because the dialect below is a reference obtained through it.
    auto connection = dbIB.Connection();
    const access::TSqlDialect& dialect = connection->Dialect();
    // Identifiers cannot be bound as parameters, so both names are quoted into the text. The old
    // one loses its owner prefix first; otherwise the prefix would be quoted as part of the name.
    const std::string sql = "ALTER TABLE " +
                            dialect.QuoteIdentifier(ItemObjectName(selected ? selected->text() : QString()).toStdString()) +
                            " RENAME TO " + dialect.QuoteIdentifier(NewName.toStdString());
    qryMetadata.Close();
    qryMetadata.SetSQL(sql);
    // A statement without rows: run, not opened, so the server's answer is its own.
    qryMetadata.ExecSQL();
    qryMetadata.Close();
}

void TfrmInterbase::GetProperties(QStringList& List)
{
    // Each line has the form name=value and is appended; what List already holds stays.
    List << "Database name=" + QString::fromStdString(dbIB.DatabaseName);
    List << "Idle timer=" + QString::number(dbIB.IdleTimer);
    List << "SQL dialect=" + QString::number(dbIB.SQLDialect);
}

} // namespace tavix::app
