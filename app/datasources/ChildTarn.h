// TfrmDBTarn: the datasource window of a folder of the embedded engine's
// tables, opened in the engine's default session with no server. It lists,
// opens, describes, renames, empties, packs and deletes tables and shows the
// connection's properties.
#pragma once

#include "app/datasources/ChildDS.h"
#include "app/settings/Reopen.h"
#include "isam/dataset/ComponentOwner.h"
#include "isam/dataset/TarnDatabase.h"
#include "isam/dataset/TarnQuery.h"
#include "isam/dataset/TarnSession.h"
#include "isam/dataset/TarnTable.h"

#include <functional>
#include <optional>
#include <string>

namespace tavix::ui {
class TColumn;
}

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

    // The table grid's title click: the table is ordered by an index that
    // begins with the column's field; for a column no index begins with the
    // order stays as it is and a hint says why.
    void KVDBGridInfoTitleClick(ui::TColumn& column) override;
    QString CurrentOrder() override;

    // Whether the folder was found read-only on opening: the window then
    // offers nothing that writes.
    bool ReadOnlyFolder() const { return FReadOnlyFolder; }
    bool DataReadOnly() const override { return FReadOnlyFolder; }

private:
    // Closes the shown table, runs a maintenance operation on it and opens it
    // again. When another user's hold refuses the operation, that is said in
    // one message and the table is shown again where it stood. The work
    // shows its progress under the text `doing` (%1: the table).
    void MaintainTable(const char* refusedWork, const char* doing, const std::function<void()>& operation);
    // Opens the shown table again at the record of the bookmark, when it is
    // still there.
    void ReopenTable(const db::TBookmark& place);
    // Whether the Queries page's statement, prepared, alters the shown table.
    bool AltersShownTable();
    // The index SetOrder is to choose for a text: an index named so, else the
    // index whose first field is the named field ("" for the primary index);
    // a text that names neither is passed on for the engine to refuse.
    std::string OrderIndexName(const QString& Value);
    // The index whose first field is the given one; none when no index
    // begins with it.
    std::optional<std::string> IndexLeadingWith(const std::string& fieldName);

    bool FReadOnlyFolder = false;
    // The names of the open database's tables, as the engine lists them.
    QStringList TableNames();
    // The field names of a table of the folder, read without opening it.
    QStringList FieldNamesOf(const QString& tableName);
};

} // namespace tavix::app
