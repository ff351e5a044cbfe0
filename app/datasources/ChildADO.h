// TfrmDBADO: the datasource window of a database reached by an ADO
// connection string. It lists tables (through the table mask) and stored
// procedures, opens tables, orders them by index, fills its metadata pages
// from the provider's schema rowsets, runs SQL and shows the connection's
// properties.
#pragma once

#include "app/datasources/MaskedChild.h"
#include "app/settings/Reopen.h"
#include "platform/access/ado/DataSets.h"

namespace tavix::app {

// The name of an ADO data type code (adInteger, adVarWChar, ...);
// "<Unknown>" for a code ADO does not define.
QString ADODataTypeName(int value);

// The connection string of a datasource: its name, with the login's user
// name and password put in where the name holds none (a recent entry keeps
// the password apart from the name).
QString ADOConnectionStringOf(const TDBPickItem& item);

class TfrmDBADO : public TfrmDBMaskedChild {
    Q_OBJECT
public:
    explicit TfrmDBADO(QWidget* parent = nullptr);
    ~TfrmDBADO() override;

    access::ado::TADOConnection ADOConnection;
    access::ado::TADOTable tblData;
    access::ado::TADOQuery qrySQL;
    access::ado::TADODataSet ADOMetaData;

    // The opening routine's part for this kind: disconnects, sets the
    // connection string, connects.
    void OpenDatasource(const TDBPickItem& item);

    void cbDBIServerChange(QObject* sender) override;
    void GetIndexList(QStringList& List) override;
    void SetOrder(const QString& Value) override;
    void FillItemList(int ItemType, QStringList& List, bool SelectFirst) override;
    void FillMetadata(const QString& ItemName, int Tab, QStringList* List) override;
    void ExecuteSQL() override;
    void GetProperties(QStringList& List) override;
    db::TDataSet* SchemaDEExecSQL(const QString& SQL) override;
    TDBChildOps Overrides() const override;

private:
    bool FSettingOrder = false;
};

} // namespace tavix::app
