// TfrmInterbase: the datasource window of a Firebird or InterBase database.
// It reads the system tables to list tables, procedures, files and
// functions, shows a procedure's source, fills seven metadata pages from
// catalog queries, runs SQL, orders, empties, drops and renames tables.
#pragma once

#include "app/datasources/ChildDS.h"
#include "app/settings/Reopen.h"
#include "platform/access/fb/IBDatabase.h"

#include <QHash>

namespace tavix::app {

class TfrmInterbase : public TfrmDBChild {
    Q_OBJECT
public:
    explicit TfrmInterbase(QWidget* parent = nullptr);
    ~TfrmInterbase() override;

    access::fb::TIBDatabase dbIB;
    access::fb::TIBTransaction IBTransaction;
    access::fb::TIBTable tblData;
    access::fb::TIBQuery qrySQL;
    access::fb::TIBQuery qryMetadata;

    // The opening routine's part for this kind: disconnects dbIB, sets the
    // database name, "USER_NAME", "PASSWORD" and (when 0 or more) the SQL
    // dialect, and connects.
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
    void GetProperties(QStringList& List) override;
    TDBChildOps Overrides() const override;

    // The stored name of a listed entry: the entry without its "OWNER." part.
    QString ItemObjectName(const QString& Item) const;

private:
    // Entry text to stored name, for the entries listed with their owner.
    QHash<QString, QString> FOwnedItems;
};

} // namespace tavix::app
