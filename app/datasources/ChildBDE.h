// TfrmDBBDE: the datasource window of a desktop-table alias or folder, or of
// a server alias, in a session of its own. It lists tables, stored
// procedures and files through its item list, opens, orders, empties,
// renames, packs and deletes tables, shows six metadata pages, runs local or
// server SQL and shows the alias's parameters.
#pragma once

#include "app/datasources/ChildDS.h"
#include "app/dialogs/DSProperties.h"
#include "app/settings/Reopen.h"
#include "platform/access/bde/Items.h"
#include "platform/access/bde/Query.h"
#include "platform/access/bde/Session.h"
#include "platform/access/bde/Table.h"

#include <QMap>

namespace tavix::app {

// An item's name as the list shows it: an empty extension gives the name
// alone, one beginning with "." is appended as it is, any other after ".".
QString JoinItemName(const QString& name, const QString& extension);

// The parameters of an alias of the alias file, "PASSWORD" masked; a name
// that is no alias gives none.
QList<QPair<QString, QString>> BDEAliasParams(const QString& alias);

// The information page's values from the substitute (the alias file as the
// configuration file); 0, as the engine reports success.
int ReadBDEInformation(TBDEInformation& info);

class TfrmDBBDE : public TfrmDBChild {
    Q_OBJECT
public:
    explicit TfrmDBBDE(QWidget* parent = nullptr);
    ~TfrmDBBDE() override;

    // Declared in the order they depend on each other: the session first.
    access::bde::TSession DBSession;
    access::bde::TDatabase dbServer;
    access::bde::TDatabaseItems dbiServer;
    access::bde::TTableItems tbiServer;
    access::bde::TTable tblData;
    access::bde::TQuery qrySQL;

    // The opening routine's part for this kind: disconnects, names the
    // database, gives it the login, connects, and points the datasets at it.
    void OpenDatasource(const TDBPickItem& item);

    void cbDBIServerChange(QObject* sender) override;
    void GetIndexList(QStringList& List) override;
    void SetOrder(const QString& Value) override;
    void FillItemList(int ItemType, QStringList& List, bool SelectFirst) override;
    void FillMetadata(const QString& ItemName, int Tab, QStringList* List) override;
    void ExecuteSQL() override;
    void DeleteTable() override;
    void EmptyTable() override;
    QString GetTableFolder() override;
    void RenameTable(const QString& NewName) override;
    void PackTable() override;
    QString GetTableMask() override;
    void SetTableMask(const QString& Mask) override;
    void GetProperties(QStringList& List) override;
    void tsInfoClick() override;
    void miRefreshClick() override;
    db::TDataSet* SchemaDEExecSQL(const QString& SQL) override;
    int SchemaSQLSubType() const override { return 1; }   // local SQL
    TDBChildOps Overrides() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A table open read-only says why: the data status carries the reason,
    // and the first attempt to type into the grid shows it once.
    void ShowReadOnlyStatus();
    bool FReadOnlyTold = false;
    // Reopening the table closes it, and the base's close handler clears
    // the order through SetOrder: that inner call must not undo the order
    // being set.
    bool FSettingOrder = false;
};

} // namespace tavix::app
