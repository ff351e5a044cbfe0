// What the storage tests share: a keyed table with a secondary index and a
// memo, rows for it, and a fixed sequence of changes (autocommitted and in
// transactions) whose files the tests weigh and compare.
#pragma once

#include "isam/tarn_records/RecordsTestSupport.h"

#include "isam/base/DiskFiles.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace tarn::test {

inline TTableDefinition StorageTable()
{
    TTableDefinition definition = MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                                  {"NAME", TEngineDataType::edtString, 20},
                                                  {"NOTE", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}},
                                                 {1});
    AddIndex(definition, "BYNAME", {2});
    return definition;
}

// The system calls of a piece of work, for a failure's message.
inline std::string Describe(const TDiskCallCounts& calls)
{
    return "seeks " + std::to_string(calls.Seeks) + ", reads " + std::to_string(calls.Reads) + ", writes " +
           std::to_string(calls.Writes) + ", locks " + std::to_string(calls.Locks) + ", flushes " +
           std::to_string(calls.Flushes) + ", others " + std::to_string(calls.Others);
}

// The ID and NAME of a record buffer of a table with those first fields.
inline int32_t IdOf(TDataCursor& cursor, const std::vector<uint8_t>& buffer)
{
    int32_t id = 0;
    std::memcpy(&id, buffer.data() + cursor.Descriptors[0].ValueOffset + 1, 4);
    return id;
}

inline std::string NameOf(TDataCursor& cursor, const std::vector<uint8_t>& buffer)
{
    return reinterpret_cast<const char*>(buffer.data() + cursor.Descriptors[1].ValueOffset + 1);
}

// The ids of a whole walk in the cursor's order, forwards or backwards.
inline std::vector<int32_t> Walk(TDataCursor& cursor, bool forwards)
{
    std::vector<int32_t> ids;
    std::vector<uint8_t> buffer(cursor.RecordBufferSize);
    if (forwards) {
        cursor.SetToBegin();
        while (cursor.GetNextRecord(buffer.data()) == 0)
            ids.push_back(IdOf(cursor, buffer));
    } else {
        cursor.SetToEnd();
        while (cursor.GetPriorRecord(buffer.data()) == 0)
            ids.push_back(IdOf(cursor, buffer));
    }
    return ids;
}

inline std::string StorageName(int32_t id, int version) { return "N" + std::to_string(id * 37 % 1000 + version); }

// A row of the storage table; a memo only when `note` is not empty.
inline std::vector<uint8_t> StorageRow(TDataCursor& cursor, int32_t id, const std::string& name,
                                       const std::string& note = {})
{
    std::vector<uint8_t> buffer = Row(cursor, id, name);
    if (!note.empty()) {
        int32_t size = 0;
        EXPECT_EQ(cursor.OpenBlob(3, buffer.data(), size, true, false, 2), 0);
        EXPECT_EQ(cursor.PutBlob(3, buffer.data(), 0, static_cast<int32_t>(note.size()), note.data(), false), 0);
    }
    return buffer;
}

inline std::string StorageNote(int32_t id)
{
    std::string text;
    while (text.size() < static_cast<size_t>(600 + id * 53 % 1500))
        text += "memo " + std::to_string(id) + " ";
    return text;
}

// Stands on the row with the id in primary-key order.
inline void StorageGoTo(TDataCursor& cursor, int32_t id)
{
    cursor.SetIndexName("");
    std::vector<uint8_t> row = Row(cursor, id, "");
    std::vector<uint8_t> key(KeyBufferSize + 8);
    cursor.BuildKey(row.data(), 0, key.data());
    ASSERT_TRUE(cursor.FindKey(key.data())) << "no row " << id;
}

inline void StorageModify(TDataCursor& cursor, int32_t id, int version)
{
    StorageGoTo(cursor, id);
    std::vector<uint8_t> buffer(cursor.GetRecordSize());
    ASSERT_EQ(cursor.GetCurRecord(buffer.data(), false), 0);
    char name[21] = {};
    const std::string text = StorageName(id, version);
    std::memcpy(name, text.data(), text.size());
    cursor.SetFieldValue(2, buffer.data(), false, false, name);
    cursor.ModifyRecord(buffer.data());
}

inline void StorageDelete(TDataCursor& cursor, int32_t id)
{
    StorageGoTo(cursor, id);
    cursor.DeleteRecord();
}

// Deletes, in one transaction, every 13th of rows 1..rows, a run across a
// transfer's border (1800 to 2399) and the last row, so that a scan's next
// member is not always the next record; answers the ids deleted.
inline std::set<int32_t> DeleteHoles(TDatabase& db, TDataCursor& cursor, int32_t rows)
{
    std::set<int32_t> gone;
    for (int32_t id = 13; id <= rows; id += 13)
        gone.insert(id);
    for (int32_t id = 1800; id < 2400 && id <= rows; ++id)
        gone.insert(id);
    gone.insert(rows);
    db.Directory.BeginTransaction();
    for (const int32_t id : gone)
        StorageDelete(cursor, id);
    db.Directory.CommitTransaction(true, false);
    return gone;
}

// The fixed sequence: autocommitted appends (every tenth with a memo),
// modifies and deletes, a committed and a rolled-back transaction, then
// appends that reuse deleted records. Answers the ids left.
inline std::set<int32_t> RunStorageSequence(TDatabase& db, TDataCursor& cursor)
{
    std::set<int32_t> live;
    const auto append = [&](int32_t id) {
        std::vector<uint8_t> row =
            StorageRow(cursor, id, StorageName(id, 0), id % 10 == 0 ? StorageNote(id) : std::string());
        cursor.AppendRecord(row.data());
        live.insert(id);
    };
    const auto modify = [&](int32_t id, int version) {
        if (live.count(id))
            StorageModify(cursor, id, version);
    };
    const auto remove = [&](int32_t id) {
        if (live.erase(id))
            StorageDelete(cursor, id);
    };
    for (int32_t id = 1; id <= 300; ++id)
        append(id);
    for (int32_t id = 7; id <= 300; id += 7)
        modify(id, 1);
    for (int32_t id = 11; id <= 300; id += 11)
        remove(id);
    db.Directory.BeginTransaction();
    for (int32_t id = 301; id <= 600; ++id)
        append(id);
    for (int32_t id = 5; id <= 600; id += 13)
        modify(id, 2);
    for (int32_t id = 17; id <= 600; id += 17)
        remove(id);
    db.Directory.CommitTransaction(true, false);
    const std::set<int32_t> committed = live;
    db.Directory.BeginTransaction();
    for (int32_t id = 601; id <= 650; ++id)
        append(id);
    StorageDelete(cursor, 3);
    db.Directory.RollbackTransaction();
    live = committed;
    for (int32_t id = 701; id <= 760; ++id)
        append(id);
    return live;
}

} // namespace tarn::test
