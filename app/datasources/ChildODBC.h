// TfrmDBODBC: the datasource window of an ODBC data source. It lists the
// source's tables (views included, system tables left out) through a table
// mask and shows a table's data; it runs no SQL from its SQL page and has
// empty metadata pages, but the schema engine's SQL runs in its query.
#pragma once

#include "app/datasources/MaskedChild.h"
#include "app/settings/Reopen.h"
#include "platform/access/odbc/DataSets.h"

namespace tavix::app {

class TfrmDBODBC : public TfrmDBMaskedChild {
    Q_OBJECT
public:
    explicit TfrmDBODBC(QWidget* parent = nullptr);
    ~TfrmDBODBC() override;

    access::odbc::TmSession mSession;
    access::odbc::TmDataBase mDataBase;
    access::odbc::TmTable tblData;
    access::odbc::TmQuery qrySQL;

    // The opening routine's part for this kind: closes mDataBase, names the
    // data source (or listed driver) with the user and password, connects.
    void OpenDatasource(const TDBPickItem& item);

    void cbDBIServerChange(QObject* sender) override;
    void FillItemList(int ItemType, QStringList& List, bool SelectFirst) override;
    db::TDataSet* SchemaDEExecSQL(const QString& SQL) override;
    TDBChildOps Overrides() const override;
};

} // namespace tavix::app
