// The ADO table writer and the routines the wizard's window uses to edit a
// connection string and list a connection's tables. The writer creates a
// missing table with names quoted as the connection's server quotes them and
// appends rows through a recordset, values never spliced into SQL.
#pragma once

#include "export/KVE2OLE.h"

#include <string>
#include <vector>

class QWidget;

namespace tavix::exporter {

class TKVExportToADO : public TKVExportToADODOA {
    Q_OBJECT
public:
    explicit TKVExportToADO(QObject* parent = nullptr);

    void GetDefaultExt(std::string& ext) override { ext.clear(); }

protected:
    void Connect() override;
    void Disconnect() override;
    void OpenDatabase(const std::string& name) override;
    bool TableExists(const std::string& tableName) override;
    void DropTable(const std::string&) override {}
    void CreateTable() override;
    void OpenTable() override;
    void AppendRecord() override;
    void SetFieldValue(int position, tavix::db::TField* field, const std::string& text) override;
    void PostRecord() override;
    std::string TargetName(const TKVEColumn& column) const override;

    Variant ADOConnection;
    Variant ADORecordset;

private:
    // A name as the connection's server quotes it.
    std::string QuotedName(const std::string& name) const;
};

// The column type of CREATE TABLE: "CHAR(20) NULL", "DECIMAL(10,2) NOT NULL".
std::string ADOTypeText(TFieldType fieldType, int width, int precision, bool required);

// Runs the connection-string window on the string; the result (password
// included) when confirmed, the given string unchanged on cancel.
std::string PromptConnectionString(QWidget* parent, const std::string& connectionString);
// Opens a connection, and a recordset when sql is given; any failure leaves
// both empty.
void OpenADOConnection(Variant& connection, Variant& recordset, const std::string& connectionString,
                       const std::string& sql);
void CloseADOConnection(Variant& connection, Variant& recordset);
// The tables and views of a connection (system tables when asked); an empty
// connection string raises, other failures leave the list as far as read.
void GetADOTableNames(std::vector<std::string>& list, const std::string& connectionString, bool systemTables);

} // namespace tavix::exporter
