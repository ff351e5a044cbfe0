// The ADO importer: TKVImportFromADO reads a table or the rows of a SELECT
// statement through "ADODB.Connection" and "ADODB.Recordset" (the import's
// host serves them over the ODBC binding); the routines the wizard uses to
// open recordsets, list a connection's tables and edit a connection string.
#pragma once

#include "import/KVI2OLE.h"
#include "import/KVIADOConnection.h"

#include <string>
#include <vector>

namespace tavix::importer {

// Opens the connection and, with a source, a static read-only recordset on
// it (command text when the source begins with "SELECT ", without regard to
// case; a table otherwise). A connection or recordset that cannot be opened
// raises its cause; nothing is left open then.
void OpenADORecordset(Variant& connection, Variant& recordset, const std::string& connectionString,
                      const std::string& source);
// Closes the recordset (when set) and lets go of both.
void CloseADORecordset(Variant& connection, Variant& recordset);

// The connection's tables and views ("SYSTEM TABLE"s too when asked), in
// the order of its tables schema. Raises "Property ConnectionString wasn't
// specified." for an empty string; failures while listing are passed over.
void ListADOTables(std::vector<std::string>& list, const std::string& connectionString, bool includeSystemTables);

class TKVImportFromADO : public TKVImportFromADODOA {
public:
    TKVImportFromADO();
    ~TKVImportFromADO() override;

    // SourceFileName holds the connection string.
    // A table name, or a statement beginning with "SELECT ".
    std::string SQL;

    std::string GetDefaultExt() const override { return std::string(); }
    std::string GetFileFilter() const override { return TKVImportBaseComponent::GetFileFilter(); }

protected:
    bool GetMissingProperty(std::string& name) override;
    void OpenSource() override;
    void CloseSource() override;
    void CreateColumns() override;

private:
    Variant FConnection;
};

} // namespace tavix::importer
