// TfrmDBTarn: the datasource window of a folder of the embedded engine's
// tables, opened in the engine's default session with no server. It lists,
// opens, describes, renames, empties, packs and deletes tables and shows the
// connection's properties.
#pragma once

#include "app/ChildDS.h"
#include "app/Reopen.h"
#include "isam/dataset/ComponentOwner.h"
#include "isam/dataset/TarnDatabase.h"
#include "isam/dataset/TarnQuery.h"
#include "isam/dataset/TarnSession.h"
#include "isam/dataset/TarnTable.h"

namespace tavix::app {

class TfrmDBTarn : public TfrmDBChild {
    Q_OBJECT
public:
    explicit TfrmDBTarn(QWidget* parent = nullptr);
    ~TfrmDBTarn() override;

    // What the window holds of its engine components; declared first, so it
    // outlives them.
    tarn::TTarnComponentOwner Components;
    tarn::TTarnSession TarnSession;
    tarn::TTarnDatabase TarnDatabase;
    tarn::TTarnTable tblData;
    tarn::TTarnQuery qrySQL;

    // The opening routine's part for this kind: closes the database, names
    // the folder, touches the session's name and state, connects.
    void OpenDatasource(const TDBPickItem& item);

    void cbDBIServerChange(QObject* sender) override;
    void GetIndexList(QStringList& List) override;
    void SetOrder(const QString& Value) override;
    void FillItemList(int ItemType, QStringList& List, bool SelectFirst) override;
    void FillMetadata(const QString& ItemName, int Tab, QStringList* List) override;
    void ExecuteSQL() override;
    void DeleteTable() override;
    void EmptyTable() override;
    void RenameTable(const QString& NewName) override;
    void PackTable() override;
    void GetProperties(QStringList& List) override;
    db::TDataSet* SchemaDEExecSQL(const QString& SQL) override;
    TDBChildOps Overrides() const override;

private:
    // The names of the open database's tables, as the engine lists them.
    QStringList TableNames();
    // The field names of a table of the folder, read without opening it.
    QStringList FieldNamesOf(const QString& tableName);
};

} // namespace tavix::app
