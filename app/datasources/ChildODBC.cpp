// The ODBC window's four operations over the pack's components, and the
// schema engine's SQL in its query.
#include "app/datasources/ChildODBC.h"

#include "app/datasources/TableMask.h"

namespace tavix::app {

TfrmDBODBC::TfrmDBODBC(QWidget* parent) : TfrmDBMaskedChild(parent)
{
    setObjectName("frmDBODBC");
    mDataBase.SetSession(&mSession);
    tblData.SetName("tblData");
    tblData.SetDataBase(&mDataBase);
    qrySQL.SetName("qrySQL");
    qrySQL.SetDataBase(&mDataBase);
    HookDataSetEvents(tblData, qrySQL);
    mDataBase.OnConnectionLost = [this] { ConnectionLost(); };
    mDataBase.AfterConnect = [this] { ConnectionRestored(); };
    dSrcSysInfo.SetDataSet(&tblData);
    dSrcSQL.SetDataSet(&qrySQL);
    SetMetadataTabs({"Fields", "Indices", "Checks", "References", "Security"});
}

TfrmDBODBC::~TfrmDBODBC()
{
    // The base outlives these members: nothing may reach them once gone.
    UnhookDataSetEvents(tblData, qrySQL);
    dSrcSysInfo.SetDataSet(nullptr);
    dSrcSQL.SetDataSet(nullptr);
    try {
        mDataBase.Close();
    } catch (...) {
        // A connection that fails while closing dies with the window.
    }
}

void TfrmDBODBC::OpenDatasource(const TDBPickItem& item)
{
    mDataBase.Close();
    mDataBase.SetDatabaseName(item.DBName.toStdString());
    mDataBase.SetUserName(item.UserName.toStdString());
    mDataBase.SetPassword(item.Password.toStdString());
    mDataBase.Open();
    SetConnected(true);
}

TDBChildOps TfrmDBODBC::Overrides() const
{
    return {TDBChildOp::opDBIServerChange, TDBChildOp::opFillItemList, TDBChildOp::opGetTableMask,
            TDBChildOp::opSetTableMask};
}

void TfrmDBODBC::cbDBIServerChange(QObject* sender)
{
    OpenSelectedTable(tblData);
    TfrmDBChild::cbDBIServerChange(sender);
}

void TfrmDBODBC::FillItemList(int ItemType, QStringList& List, bool SelectFirst)
{
    if (ItemType == 0) {
        std::vector<std::string> names;
        mDataBase.GetTableNames(names);
        List << FilterByTableMask(names, FTableMask);
    }
    if (SelectFirst)
        TfrmDBChild::FillItemList(ItemType, List, SelectFirst);
}

db::TDataSet* TfrmDBODBC::SchemaDEExecSQL(const QString& SQL)
{
    return OpenSchemaQuery(qrySQL, SQL);
}

} // namespace tavix::app
