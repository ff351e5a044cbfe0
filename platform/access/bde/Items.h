// The item lists of a database as datasets: TDatabaseItems lists its tables,
// stored procedures, files or functions (fields "NAME", "EXTENSION",
// "FILENAME"), TTableItems one kind of information about one table (each
// with a "Name" field). A desktop database answers from its folder and what
// the table files hold; a server alias from the server's catalogs.
#pragma once

#include "platform/access/bde/Session.h"
#include "platform/db/CachedDataSet.h"

#include <string>
#include <vector>

namespace tavix::access::bde {

enum class TDBItemType { dtTables, dtStoredProcs, dtFiles, dtFunctions };
enum class TTabItemType { dtFields, dtIndices, dtValChecks, dtRefInt, dtSecurity, dtFamily };

// What both lists share: read-only rows of text columns, filled on open.
class TItemDataSet : public tavix::db::TCachedDataSet {
public:
    TItemDataSet() { SetReadOnly(true); }

protected:
    void FillRows(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows);
};

class TDatabaseItems : public TItemDataSet {
public:
    explicit TDatabaseItems(TDatabase& database);
    ~TDatabaseItems() override;

    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& name) { databaseName_ = name; }
    TDBItemType ItemType() const { return itemType_; }
    void SetItemType(TDBItemType type);
    bool SystemItems() const { return systemItems_; }
    void SetSystemItems(bool value);
    // A wildcard mask ("*.DBF", "C*") the listed names must match, in any
    // case; empty lists every item.
    const std::string& FileMask() const { return fileMask_; }
    void SetFileMask(const std::string& mask);
    bool ExtendedInfo() const { return extendedInfo_; }
    void SetExtendedInfo(bool value) { extendedInfo_ = value; }

protected:
    void InternalOpen() override;

private:
    TDatabase& database_;
    std::string databaseName_;
    TDBItemType itemType_ = TDBItemType::dtTables;
    bool systemItems_ = false;
    std::string fileMask_;
    bool extendedInfo_ = false;
};

class TTableItems : public TItemDataSet {
public:
    explicit TTableItems(TDatabase& database);
    ~TTableItems() override;

    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& name) { databaseName_ = name; }
    const std::string& TableName() const { return tableName_; }
    void SetTableName(const std::string& name);
    TTabItemType ItemType() const { return itemType_; }
    void SetItemType(TTabItemType type);

protected:
    void InternalOpen() override;

private:
    TDatabase& database_;
    std::string databaseName_;
    std::string tableName_;
    TTabItemType itemType_ = TTabItemType::dtFields;
};

// Whether a name matches a wildcard mask ("*", "?"), in any case.
bool MatchesMask(const std::string& name, const std::string& mask);

} // namespace tavix::access::bde
