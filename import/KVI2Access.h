// The Access importer: TKVImportFromAccess reads a table or a stored query
// of an Access database through "DAO.DBEngine.36" (the import's host serves
// it over mdbtools), and the routines the wizard uses to open such a
// recordset and list a database's tables and queries.
#pragma once

#include "import/KVI2OLE.h"

#include <string>
#include <vector>

namespace tavix::importer {

// Opens the database and, with a table name, the stored query of that name
// (queries first), else the table. A database or recordset that cannot be
// opened raises its cause; nothing is left open then. The user name is not
// used.
void OpenDAORecordset(Variant& engine, Variant& database, Variant& recordset, const std::string& password,
                      const std::string& userName, const std::string& tableName, const std::string& fileName);
// Closes the recordset (when asked and set) and the database, and lets go
// of all three.
void CloseDAORecordset(Variant& engine, Variant& database, Variant& recordset, bool closeRecordset);

// The database's tables without the system flag, then its queries that
// return records, in collection order. Raises "Property DatabaseName wasn't
// specified." for an empty name; failures while listing are passed over.
void ListAccessTables(std::vector<std::string>& list, const std::string& fileName, const std::string& userName,
                      const std::string& password);

class TKVImportFromAccess : public TKVImportFromADODOA {
public:
    TKVImportFromAccess();
    ~TKVImportFromAccess() override;

    // Kept for the settings; opening the database does not use it.
    std::string UserName;
    // The database password, held for the run only and never shown.
    std::string Password;

    std::string GetDefaultExt() const override { return ".MDB"; }
    std::string GetFileFilter() const override;

protected:
    bool GetMissingProperty(std::string& name) override;
    void OpenSource() override;
    void CloseSource() override;
    void CreateColumns() override;

private:
    Variant FEngine, FDatabase;
};

} // namespace tavix::importer
