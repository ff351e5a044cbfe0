// A desktop table of a database folder, its type taken from its extension:
// records read and edited through the codec, index files the layer does not
// maintain listed and making the table read-only, orders sorted in memory.
#pragma once

#include "platform/access/bde/DbfFile.h"
#include "platform/access/bde/ParadoxFile.h"
#include "platform/access/bde/ParadoxRecords.h"
#include "platform/access/bde/Session.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavix::access::bde {

struct TIndexDef {
    std::string Name;     // the tag's name; a single-index file's own name
    std::string Fields;   // its key: field names, or the key expression as stored
    std::string File;     // the index file holding it
};

class TTableFile {
public:
    explicit TTableFile(TDatabase& database) : database_(database) {}
    ~TTableFile();

    std::string TableName;          // with its extension: "CUST.DBF"
    bool Exclusive = false;
    bool ReadOnly = false;
    std::string IndexFieldNames;    // "NAME;CITY": the order records are visited in
    // Or the order of a listed index whose key names fields ("NAME",
    // "NAME+CITY"); IndexFieldNames wins when both are set.
    std::string IndexName;

    // Tables open in the process, and the bytes of their files held in memory.
    static int OpenCount();
    static long long BufferedBytes();

    void Open();
    void Close();
    bool Active() const { return file_ != nullptr || paradox_ != nullptr; }
    bool IsParadox() const { return paradox_ != nullptr; }
    std::string FileName() const;

    // Why the table cannot be changed, empty when it can.
    const std::string& ReadOnlyReason() const { return readOnlyReason_; }
    const std::vector<TIndexDef>& IndexDefs() const { return indexDefs_; }
    TDbfFile& File();
    // The open Paradox table; raises for any other.
    const TParadoxFile& Paradox() const;
    uint32_t RecordCount() const;
    // dBase records stay in the file, marked, until a pack; Paradox ones go
    // at once, but keep their numbers here, marked, until the table closes.
    bool IsDeleted(uint32_t record) const {
        return file_ ? file_->IsDeleted(record) : records_ && records_->IsDeleted(record);
    }

    // The records in the current order (dBase: deleted ones included; check IsDeleted).
    std::vector<uint32_t> Order() const;
    TDbfValue Value(uint32_t record, const std::string& field) const;
    void SetValue(uint32_t record, const std::string& field, const TDbfValue& value);
    // The changed cells of one record, written together or not at all.
    void SetValues(uint32_t record, const std::vector<std::pair<std::string, TDbfValue>>& cells);
    // A record held by an edit until its post or cancel (refused when
    // another user holds it or changed it since it was read).
    void LockRecord(uint32_t record);
    void UnlockRecord(uint32_t record);
    uint32_t AppendRecord(const std::vector<TDbfValue>& values);
    void DeleteRecord(uint32_t record);

    void EmptyTable();
    void DeleteTable();
    void RenameTable(const std::string& newName);
    void Pack();

private:
    void CheckCanModify() const;
    void Relock();
    void ParadoxChange(const std::function<void()>& change);
    std::string SecondaryIndexKey(const std::string& indexFile) const;
    std::string OrderFieldNames() const;
    std::vector<std::string> Companions() const;

    TDatabase& database_;
    std::unique_ptr<TDbfFile> file_;
    std::unique_ptr<TParadoxFile> paradox_;
    std::unique_ptr<TParadoxRecords> records_;   // the open Paradox table's records
    TDbfValue Cell(uint32_t record, int field) const;
    int FieldOf(const std::string& name) const;
    int lockFd_ = -1;
    std::string readOnlyReason_;
    bool onlyKeyKeepsReadOnly_ = false;   // a keyed Paradox table: edits refused, a pack allowed
    std::vector<TIndexDef> indexDefs_;
};

} // namespace tavix::access::bde
