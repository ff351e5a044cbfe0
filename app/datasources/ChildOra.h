// TfrmDBOracle: the datasource window of an Oracle database over the Oracle
// pack. It lists thirteen kinds of schema objects (invalid ones on red),
// shows table and view data with their ROWIDs and the stored source of
// PL/SQL objects, fills the metadata pages from the data dictionary, runs
// SQL with query variables and offers the DBA reports behind "PlugIns".
// Every name reaches the dictionary as a bound value; names written into a
// statement are quoted per part.
#pragma once

#include "app/datasources/MaskedChild.h"
#include "app/settings/Reopen.h"
#include "app/datasources/SQLParams.h"
#include "platform/access/oci/OracleSession.h"

#include <QHash>
#include <QPair>

namespace tavix::app {

// The query variables dialog's view of an Oracle dataset.
class TOracleQueryVariables : public TQueryVariables {
public:
    explicit TOracleQueryVariables(access::oci::TOracleDataSet& dataSet) : FDataSet(dataSet) {}
    QString SQLText() const override;
    int VariableCount() const override;
    QString VariableName(int index) const override;
    int VariableType(int index) const override;
    void DeleteVariables() override;
    void DeclareVariable(const QString& name, int typeCode) override;
    void SetVariable(const QString& name, const QVariant& value) override;

private:
    access::oci::TOracleDataSet& FDataSet;
};

// The object type keywords by item kind ("TABLE" .. "SYNONYM").
const QStringList& OracleObjectTypes();
// The statement of a report item's tag, lines joined by CR LF; empty for a
// tag without one.
QString OracleReportSQL(int tag);
// A name as a quoted identifier, inner quotes doubled.
QString OracleQuotedIdentifier(const QString& name);

class TfrmDBOracle : public TfrmDBMaskedChild {
    Q_OBJECT
public:
    explicit TfrmDBOracle(QWidget* parent = nullptr);
    ~TfrmDBOracle() override;

    access::oci::TOracleSession OracleSession;
    access::oci::TOracleDataSet tblData;
    access::oci::TOracleDataSet qrySQL;
    access::oci::TOracleDataSet OracleDataSet;
    access::oci::TOracleDataSet qryMetadata;

    // The opening routine's part for this kind: logs off, sets the logon
    // database, user name and password, and logs on.
    void OpenDatasource(const TDBPickItem& item);

    void cbDBIServerChange(QObject* sender) override;
    void SetOrder(const QString& Value) override;
    void FillItemList(int ItemType, QStringList& List, bool SelectFirst) override;
    void FillMetadata(const QString& ItemName, int Tab, QStringList* List) override;
    void ExecuteSQL() override;
    void DeleteTable() override;
    void EmptyTable() override;
    void RenameTable(const QString& NewName) override;
    void GetProperties(QStringList& List) override;
    QString GetPlugInsCaption() override;
    TDBChildOps Overrides() const override;
    db::TDataSet* SchemaDEExecSQL(const QString& SQL) override;
    int SchemaSQLSubType() const override { return 2; }

    void miRefreshClick();
    void btnSaveClick();
    void btnCompileClick();
    void tblDataAfterDelete();
    // Every report item: runs the statement of its tag in the SQL page.
    void miActiveTransactionsClick(QAction* item);

    // The item's name as a statement writes it: owner and name quoted apart.
    QString QuotedItem(const QString& Item) const;
    // The order field: the column table and view data are ordered by.
    const QString& OrderField() const { return FOrderField; }

private:
    void CreatePlugIns();
    // Opens the selected item as the Part's item-list click does.
    void OpenItem();
    void ExecMetadataSQL(const QString& SQL);
    QString LogonUser() const;
    // Owner and object name of an entry: listed with its owner or split
    // at its first ".", the logon user otherwise.
    QPair<QString, QString> ItemParts(const QString& Item) const;

    QString FOrderField;
    QHash<QString, QPair<QString, QString>> FItemParts;
};

} // namespace tavix::app
