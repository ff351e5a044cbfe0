// TTable: a table of a desktop database as a framework dataset, so grids show
// and edit it: the records are read through the table file in the chosen
// order and every post or delete is written to the file before the row
// changes. A table of a server alias is read through its binding, read-only.
#pragma once

#include "platform/access/bde/Session.h"
#include "platform/access/bde/TableFile.h"
#include "platform/db/CachedDataSet.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace tavix::access::bde {

class TTable : public tavix::db::TCachedDataSet {
public:
    explicit TTable(TDatabase& database);
    ~TTable() override;

    TDatabase& Database() { return database_; }
    // The name the opening routine gives it: the database it works in.
    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& name) { databaseName_ = name; }

    const std::string& TableName() const { return tableName_; }
    void SetTableName(const std::string& name);
    std::string PublishedTableName() const override { return tableName_; }
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool value);

    // The order: the fields "A;B", or an index listed in IndexDefs whose
    // key is a list of fields (the last one set wins; both empty: the
    // records' own order). An open table reopens in the new order.
    const std::string& IndexName() const { return indexName_; }
    void SetIndexName(const std::string& name);
    const std::string& IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const std::string& names);
    void UpdateIndexDefs() override;
    bool IsIndexField(const tavix::db::TField* field) override;

    // Whether the open table is a desktop table (a file of the folder).
    bool IsDesktopTable() const { return file_ != nullptr; }
    // Why the open table cannot be changed; empty when it can.
    const std::string& ReadOnlyReason() const { return readOnlyReason_; }
    // The open desktop table's file; raises for a closed or server table.
    TTableFile& File();

    // Table operations; the table must be closed for the first three.
    // Emptying needs exclusive use (SetExclusive before).
    void EmptyTable();
    void DeleteTable();
    void RenameTable(const std::string& newName);
    // Packs the open desktop table (dBase and Paradox) and shows it again.
    void PackTable();

    // A desktop table shows only the records that meet its filter text
    // (read as a condition on its fields when set) while Filtered is on.
    void SetFilter(const std::string& text) override;
    void SetFiltered(bool value) override;
    void SetFilterOptions(tavix::db::TFilterOptions options) override;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool GetCanModify() override;
    std::string GetReadOnlyReason() override;
    void InternalPost() override;
    void InternalDelete() override;
    void InternalEdit() override;
    void InternalCancel() override;

private:
    void OpenDesktop();
    void OpenServer();
    void LoadRows();
    void Reopen();
    void ReopenForFilter();
    // Raises for a filter text the open desktop table cannot read.
    void CheckFilterText(const std::string& text, tavix::db::TFilterOptions options);
    // Raises unless the table accepts changes.
    void CheckWritable();

    TDatabase& database_;
    std::string databaseName_;
    std::string tableName_;
    bool exclusive_ = false;
    std::string indexName_;
    std::string indexFieldNames_;
    std::unique_ptr<TTableFile> file_;
    std::string readOnlyReason_;
    // The file's record of each row the dataset holds.
    std::unordered_map<int32_t, uint32_t> records_;
    bool serverTable_ = false;
};

} // namespace tavix::access::bde
