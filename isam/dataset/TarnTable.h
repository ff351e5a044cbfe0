// TTarnTable: the dataset component of one engine table. It opens the table
// named by TableName in the database named by DatabaseName, orders it by an
// index, restricts it to a master dataset's current record, reports field
// and index definitions also while closed, serves Locate and Lookup on other
// fields through a lookup cursor, and offers the table maintenance
// operations (create, delete, empty, rename, optimise).
#pragma once

#include "isam/dataset/TarnDBDataSet.h"
#include "platform/db/MasterDataLink.h"

#include <functional>
#include <memory>
#include <string>

namespace tarn {

// Keeps the settings of a table component and plugs them into the life cycle run by its base
// class. The base class calls the protected overrides to create and free the cursor, apply the
// master range and find a lookup cursor. Setters for exclusive, read-only and table name demand a
// closed table, while the index may also change during browsing. The maintenance methods can be
// called directly and open the cursors they need themselves.
class TTarnTable : public TTarnDBDataSet {
public:
    using TProgressEvent = std::function<void(TTarnTable& sender, uint16_t percentDone)>;

    explicit TTarnTable(TTarnComponentOwner* owner = nullptr);
    ~TTarnTable() override;

    std::string EngineVersion() const;
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    bool InMemory() const { return inMemory_; }
    const std::string& TableName() const { return tableName_; }
    void SetTableName(const std::string& name);
    // Index name and field list share one stored text, so setting one clears the other.
    std::string IndexName() const { return indexByFields_ ? std::string() : indexText_; }
    void SetIndexName(const std::string& name) { SetIndex(name, false); }
    std::string IndexFieldNames() const { return indexByFields_ ? indexText_ : std::string(); }
    // An empty list is stored as an empty name, so clearing through either property ends in the
    // same state.
    void SetIndexFieldNames(const std::string& names) { SetIndex(names, !names.empty()); }
    bool StoreDefs() const { return storeDefs_; }
    void SetStoreDefs(bool value) { storeDefs_ = value; }
    tavix::db::TDataSource* MasterSource() const { return masterLink_->DataSource(); }
    void SetMasterSource(tavix::db::TDataSource* source);
    const std::string& MasterFields() const { return masterLink_->FieldNames(); }
    void SetMasterFields(const std::string& names) { masterLink_->SetFieldNames(names); }
    std::string PublishedTableName() const override { return tableName_; }

    // May be left unassigned; it is called with the percentage while CompactTable runs.
    TProgressEvent OnOptimizeProgress;

    void CreateTable();
    void RemoveTable();
    void ClearTable();
    void ChangeTableName(const std::string& newName);
    void CompactTable(const std::string& indexName, bool noBackup);
    uint16_t ReadLanguageId();
    uint16_t ReadSortId();
    bool CheckTableExists();

    void UpdateIndexDefs() override;
    tavix::db::TDataSource* GetDataSource() const override { return masterLink_->DataSource(); }
    void ListMasterDetailFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) override;
    void DataEvent(tavix::db::TDataEvent event, intptr_t info) override;

protected:
    TDataCursor* CreateEngineCursor() override;
    void FreeEngineCursor() override;
    void FreeLookupCursor() override;
    TDataCursor* GetLookupCursor(const std::string& fieldNames, bool caseInsensitive) override;
    void ApplyMasterRange() override;
    void PrepareNewRecordValues() override;
    void InternalInitFieldDefs() override;
    void InternalRefresh() override;
    bool GetCanModify() override;
    void DatabaseNameChanged() override;

private:
    std::unique_ptr<TDataCursor> OpenTempCursor(bool open, bool exclusive);
    void ConfigureCursor(TDataCursor& cursor, bool exclusive);
    std::string ResolveIndexName(const std::string& text, bool byFields);
    void SetIndex(const std::string& text, bool byFields);
    void ApplyMasterLink();
    void MasterChanged();
    void MasterDisabled();
    tavix::db::TIndexDef* FindLookupIndex(const std::string& fieldNames, bool caseInsensitive);
    static void TableProgressHandler(void* owner, int32_t percent);

    bool storeDefs_ = false;
    // Created in the constructor and never null afterwards, which is why the accessors use it
    // unchecked.
    std::unique_ptr<tavix::db::TMasterDataLink> masterLink_;
    bool exclusive_ = false;
    // Opening overwrites this with the mode the cursor reports, and the value stays after closing.
    bool readOnly_ = false;
    // Derived from the database name, so there is no setter.
    bool inMemory_ = false;
    bool indexByFields_ = false;
    std::string tableName_;
    // An index name or a semicolon-separated field list, as indexByFields_ tells. Empty means that
    // no index is selected on opening.
    std::string indexText_;
    // Clone of the main cursor, null when no index fits the last search; it must be freed before
    // the main cursor.
    std::unique_ptr<TDataCursor> lookupCursor_;
    std::string lookupFields_;
    bool lookupCaseInsensitive_ = false;
    // Tells "searched, nothing fits" from "not searched yet", as lookupCursor_ is null in both
    // cases. The two members above count only while this is true.
    bool lookupAsked_ = false;
};

} // namespace tarn
