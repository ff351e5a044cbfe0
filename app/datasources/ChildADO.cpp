// The ADO window's nine operations over the ADO components, its metadata
// pages from schema rowsets, and the schema engine's SQL in its query.
#include "app/datasources/ChildADO.h"

#include "app/datasources/TableMask.h"
#include "platform/access/ado/ConnectionString.h"
#include "platform/db/Field.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/SynEdit.h"

#include <QComboBox>
#include <QListWidget>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTabBar>

namespace tavix::app {

namespace {

using access::ado::TSchemaInfo;
using sys::Variant;

TSchemaInfo SchemaOfTab(int tab)
{
    switch (tab) {
    case 0: return TSchemaInfo::siColumns;
    case 1: return TSchemaInfo::siIndexes;
    case 2: return TSchemaInfo::siCheckConstraints;
    case 3: return TSchemaInfo::siAsserts;
    case 4: return TSchemaInfo::siTablePrivileges;
    case 5: return TSchemaInfo::siCatalogs;
    default: return TSchemaInfo::siCharacterSets;
    }
}

} // namespace

QString ADODataTypeName(int value)
{
    struct Entry {
        int value;
        const char* name;
    };
    static const Entry names[] = {
        {0, "adEmpty"}, {2, "adSmallInt"}, {3, "adInteger"}, {4, "adSingle"}, {5, "adDouble"},
        {6, "adCurrency"}, {7, "adDate"}, {8, "adBSTR"}, {9, "adIDispatch"}, {10, "adError"},
        {11, "adBoolean"}, {12, "adVariant"}, {13, "adIUnknown"}, {14, "adDecimal"}, {16, "adTinyInt"},
        {17, "adUnsignedTinyInt"}, {18, "adUnsignedSmallInt"}, {19, "adUnsignedInt"}, {20, "adBigInt"},
        {21, "adUnsignedBigInt"}, {64, "adFileTime"}, {72, "adGUID"}, {128, "adBinary"}, {129, "adChar"},
        {130, "adWChar"}, {131, "adNumeric"}, {132, "adUserDefined"}, {133, "adDBDate"}, {134, "adDBTime"},
        {135, "adDBTimeStamp"}, {136, "adChapter"}, {137, "adDBFileTime"}, {138, "adPropVariant"},
        {139, "adVarNumeric"}, {200, "adVarChar"}, {201, "adLongVarChar"}, {202, "adVarWChar"},
        {203, "adLongVarWChar"}, {204, "adVarBinary"}, {205, "adLongVarBinary"},
    };
    for (const Entry& entry : names)
        if (entry.value == value)
            return entry.name;
    return "<Unknown>";
}

QString ADOConnectionStringOf(const TDBPickItem& item)
{
    const std::string name = item.DBName.toStdString();
    // A name that holds a password key keeps its own.
    const bool addPassword = !item.Password.isEmpty() && access::ado::HidePasswords(name, "***") == name;
    if (!addPassword && item.UserName.isEmpty())
        return item.DBName;
    access::ado::TConnectionString text;
    try {
        text = access::ado::TConnectionString::Parse(name);
    } catch (const std::exception&) {
        // Opening the connection reports the malformed string in ADO's words.
        return item.DBName;
    }
    // Likewise a name that names its user keeps it; otherwise the login's
    // user name goes with the password the login gave.
    const bool namesUser = text.Has("User ID") || text.Has("UID") || text.Has("User");
    if (!item.UserName.isEmpty() && !namesUser)
        text.Set("User ID", item.UserName.toStdString());
    if (addPassword)
        text.Set("Password", item.Password.toStdString());
    return QString::fromStdString(text.Text());
}

TfrmDBADO::TfrmDBADO(QWidget* parent) : TfrmDBMaskedChild(parent)
{
    setObjectName("frmDBADO");
    ADOConnection.SetLoginPrompt(false);
    tblData.SetName("tblData");
    tblData.SetConnection(&ADOConnection);
    qrySQL.SetName("qrySQL");
    qrySQL.SetConnection(&ADOConnection);
    HookDataSetEvents(tblData, qrySQL);
    ADOConnection.OnConnectionLost = [this] { ConnectionLost(); };
    ADOConnection.AfterConnect = [this] { ConnectionRestored(); };
    ADOMetaData.SetName("ADOMetaData");
    dSrcSysInfo.SetDataSet(&tblData);
    dSrcSQL.SetDataSet(&qrySQL);
    // Building the tabs is no tab change to fill a page for.
    const QSignalBlocker quiet(tcSysInfo);
    SetMetadataTabs({"Fields", "Indices", "Checks", "References", "Security"});
}

TfrmDBADO::~TfrmDBADO()
{
    // The base outlives these members: nothing may reach them once gone.
    UnhookDataSetEvents(tblData, qrySQL);
    dSrcSysInfo.SetDataSet(nullptr);
    dSrcSQL.SetDataSet(nullptr);
    try {
        ADOMetaData.Close();
        ADOConnection.Close();
    } catch (...) {
        // A connection that fails while closing dies with the window.
    }
}

void TfrmDBADO::OpenDatasource(const TDBPickItem& item)
{
    ADOConnection.Close();
    ADOConnection.SetConnectionString(ADOConnectionStringOf(item).toStdString());
    ADOConnection.Open();
    SetConnected(true);
}

TDBChildOps TfrmDBADO::Overrides() const
{
    return {TDBChildOp::opDBIServerChange, TDBChildOp::opGetIndexList, TDBChildOp::opSetOrder,
            TDBChildOp::opFillItemList,    TDBChildOp::opFillMetadata, TDBChildOp::opExecuteSQL,
            TDBChildOp::opGetTableMask,    TDBChildOp::opSetTableMask, TDBChildOp::opGetProperties};
}

void TfrmDBADO::cbDBIServerChange(QObject* sender)
{
    OpenSelectedTable(tblData);
    TfrmDBChild::cbDBIServerChange(sender);
}

void TfrmDBADO::GetIndexList(QStringList& List)
{
    AddIndexEntries(tblData, List);
}

void TfrmDBADO::SetOrder(const QString& Value)
{
    // Reopening the table closes it, and the base's close handler clears the
    // order through this very operation: that inner call must not undo the
    // order being set.
    if (FSettingOrder)
        return;
    FSettingOrder = true;
    const auto done = qScopeGuard([this] { FSettingOrder = false; });
    const std::string name = IndexNameOfEntry(Value);
    const bool byField = IsFieldOrder(tblData, name);
    const auto order = [&] {
        if (byField) {
            tblData.SetIndexFieldNames(name);
            return;
        }
        tblData.SetIndexFieldNames(std::string());
        tblData.SetIndexName(name);
    };
    try {
        order();
    } catch (...) {
        // The provider refuses to change the index of an open table.
        tblData.Close();
        order();
        tblData.Open();
    }
    tblDataAfterOpen();
    TfrmDBChild::SetOrder(Value);
}

void TfrmDBADO::FillItemList(int ItemType, QStringList& List, bool SelectFirst)
{
    std::vector<std::string> names;
    if (ItemType == 0) {
        ADOConnection.GetTableNames(names, false);
        List << FilterByTableMask(names, FTableMask);
    } else if (ItemType == 1) {
        ADOConnection.GetProcedureNames(names);
        for (const std::string& name : names)
            List << QString::fromStdString(name);
    }
    if (SelectFirst)
        TfrmDBChild::FillItemList(ItemType, List, SelectFirst);
}

void TfrmDBADO::FillMetadata(const QString& ItemName, int Tab, QStringList* List)
{
    ADOMetaData.Close();
    if (!List) {
        sgMetaData->SetColCount(1);
        sgMetaData->SetRowCount(1);
        sgMetaData->SetCells(0, 0, QString());
    }
    // A window left unconnected by a failed connect has no rowsets to show.
    if (!Connected())
        return;
    // The index rowset's third restriction is the index name: the table
    // goes into its fifth, TABLE_NAME; every other rowset takes the table
    // (or the constraint) as the third.
    const Variant item(ItemName.toStdString());
    std::vector<Variant> restrictions = {Variant(std::string()), Variant(std::string()), item, Variant(std::string())};
    const TSchemaInfo schema = SchemaOfTab(Tab);
    if (schema == TSchemaInfo::siIndexes)
        restrictions = {Variant(std::string()), Variant(std::string()), Variant(std::string()), Variant(std::string()),
                        item};
    try {
        ADOConnection.OpenSchema(schema, restrictions, Variant(), ADOMetaData);
    } catch (const std::exception& e) {
        ui::MessageDlg(QString::fromStdString(e.what()), ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
        return;
    }
    const int fieldCount = ADOMetaData.FieldCount();
    if (!List) {
        sgMetaData->SetColCount(fieldCount + 1);
        if (sgMetaData->ColCount() > 1)
            sgMetaData->SetFixedCols(1);
        sgMetaData->SetRowCount(ADOMetaData.RecordCount() + 1);
        if (sgMetaData->RowCount() > 1)
            sgMetaData->SetFixedRows(1);
        for (int i = 0; i < fieldCount; ++i)
            sgMetaData->SetCells(i + 1, 0, QString::fromStdString(ADOMetaData.Fields()[i]->FieldName()));
    }
    ADOMetaData.First();
    while (!ADOMetaData.Eof()) {
        if (List) {
            if (db::TField* column = ADOMetaData.FindField("Column_Name"))
                *List << QString::fromStdString(column->AsString());
        } else {
            const int row = ADOMetaData.RecNo();
            for (int i = 0; i < fieldCount; ++i) {
                db::TField* field = ADOMetaData.Fields()[i];
                const bool dataType = QString::fromStdString(field->FieldName()).toUpper() == "DATA_TYPE";
                sgMetaData->SetCells(i + 1, row,
                                     dataType && !field->IsNull() ? ADODataTypeName(field->AsInteger())
                                                                  : QString::fromStdString(field->DisplayText()));
            }
        }
        ADOMetaData.Next();
    }
    TfrmDBChild::FillMetadata(ItemName, Tab, List);
}

void TfrmDBADO::ExecuteSQL()
{
    ExecuteSQLPage(qrySQL);
}

void TfrmDBADO::GetProperties(QStringList& List)
{
    // The connection string names the password in the clear; it is shown masked.
    List << "ConnectionString=" + QString::fromStdString(access::ado::HidePasswords(ADOConnection.ConnectionString(), "***"));
    List << "Provider=" + QString::fromStdString(ADOConnection.Provider());
    for (const access::ado::TADOProperty& property : ADOConnection.Properties())
        List << QString::fromStdString(property.Name) + "=" + QString::fromStdString(property.Value);
}

db::TDataSet* TfrmDBADO::SchemaDEExecSQL(const QString& SQL)
{
    return OpenSchemaQuery(qrySQL, SQL);
}

} // namespace tavix::app
