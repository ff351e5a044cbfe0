// What the atomic-commit tests share: a keyed table with a memo and a
// secondary index, rows whose name and memo depend on an id and a version,
// a model of the rows, the engine-level steps of a transaction, and the
// inspector's list of faults.
#pragma once

#include "isam/tarn_records/RecordsTestSupport.h"

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn::test {

struct TNotedRow {
    std::string Name;
    std::string Note;
    bool operator==(const TNotedRow&) const = default;
};
using TNotedRows = std::map<int32_t, TNotedRow>;

inline TTableDefinition NotedTable()
{
    TTableDefinition definition = MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                                  {"NAME", TEngineDataType::edtString, 20},
                                                  {"NOTE", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}},
                                                 {1});
    AddIndex(definition, "BYNAME", {2});
    return definition;
}

// A memo of 200 bytes to 6 KB (several blocks) whose bytes depend on the
// id and a version.
inline std::string NoteOf(int32_t id, int version)
{
    std::string text;
    const int64_t spread = (int64_t{id} * 977 + int64_t{version} * 1319) % 6000;
    const size_t length = 200 + static_cast<size_t>(spread < 0 ? -spread : spread);
    while (text.size() < length)
        text += "note " + std::to_string(id) + "/" + std::to_string(version) + " ";
    text.resize(length);
    return text;
}

inline TNotedRow RowOf(int32_t id, int version)
{
    return {"N" + std::to_string(id) + "v" + std::to_string(version), NoteOf(id, version)};
}

inline std::vector<uint8_t> NewRecord(TDataCursor& cursor, int32_t id, const TNotedRow& row)
{
    std::vector<uint8_t> buffer = Row(cursor, id, row.Name);
    int32_t size = 0;
    if (cursor.OpenBlob(3, buffer.data(), size, true, false, 2) != 0)
        throw std::runtime_error("memo not opened");
    cursor.PutBlob(3, buffer.data(), 0, static_cast<int32_t>(row.Note.size()), row.Note.data(), false);
    return buffer;
}

// Positions the cursor on the row with the id (primary order).
inline bool FindRow(TDataCursor& cursor, int32_t id)
{
    cursor.SetIndexName("");
    std::vector<uint8_t> row = Row(cursor, id, "");
    std::vector<uint8_t> key(KeyBufferSize + 8);
    cursor.BuildKey(row.data(), 0, key.data());
    return cursor.FindKey(key.data());
}

inline void AppendRow(TDataCursor& cursor, int32_t id, const TNotedRow& row)
{
    std::vector<uint8_t> buffer = NewRecord(cursor, id, row);
    cursor.AppendRecord(buffer.data());
}

// The row's name and memo replaced (the memo cut and written again).
inline void ChangeRow(TDataCursor& cursor, int32_t id, const TNotedRow& row)
{
    if (!FindRow(cursor, id))
        throw std::runtime_error("no row " + std::to_string(id));
    std::vector<uint8_t> buffer(cursor.GetRecordSize());
    cursor.GetCurRecord(buffer.data(), false);
    char name[21] = {};
    std::memcpy(name, row.Name.data(), std::min<size_t>(row.Name.size(), 20));
    cursor.SetFieldValue(2, buffer.data(), false, false, name);
    int32_t size = 0;
    cursor.OpenBlob(3, buffer.data(), size, true, false, 2);
    cursor.TruncateBlob(3, buffer.data(), false, 0);
    cursor.PutBlob(3, buffer.data(), 0, static_cast<int32_t>(row.Note.size()), row.Note.data(), false);
    cursor.ModifyRecord(buffer.data());
}

inline void DeleteRow(TDataCursor& cursor, int32_t id)
{
    if (!FindRow(cursor, id))
        throw std::runtime_error("no row " + std::to_string(id));
    cursor.DeleteRecord();
}

// Every row in primary order, memos read whole.
inline TNotedRows ReadNotedRows(TDataCursor& cursor)
{
    TNotedRows rows;
    cursor.SetIndexName("");
    cursor.SetToBegin();
    std::vector<uint8_t> buffer(cursor.GetRecordSize());
    while (cursor.GetNextRecord(buffer.data()) == 0) {
        bool isNull = false;
        int32_t id = 0;
        cursor.GetFieldValue(1, buffer.data(), isNull, &id);
        char name[21] = {};
        cursor.GetFieldValue(2, buffer.data(), isNull, name);
        TNotedRow& row = rows[id];
        row.Name = isNull ? "" : name;
        int32_t size = 0;
        if (cursor.OpenBlob(3, buffer.data(), size, false, false, 1) == 0) {
            row.Note.resize(static_cast<size_t>(size));
            int32_t count = 0;
            if (size > 0)
                cursor.GetBlob(3, buffer.data(), 0, row.Note.data(), size, count, false);
            cursor.FreeBlob(3, buffer.data(), false);
        }
    }
    return rows;
}

// The rows in secondary order must be the same rows.
inline size_t CountByName(TDataCursor& cursor)
{
    cursor.SetIndexName("BYNAME");
    cursor.SetToBegin();
    std::vector<uint8_t> buffer(cursor.GetRecordSize());
    size_t count = 0;
    while (cursor.GetNextRecord(buffer.data()) == 0)
        ++count;
    cursor.SetIndexName("");
    return count;
}

// The inspector's list of what it found wrong.
inline std::string InspectorFaults(const std::string& report)
{
    std::string found;
    size_t at = 0;
    while ((at = report.find("inconsistencies:\n", at)) != std::string::npos) {
        const size_t end = report.find("\n== ", at);
        found += report.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at += 1;
    }
    return found.substr(0, 4000);
}

inline std::string Describe(const TNotedRows& rows)
{
    std::string text;
    for (const auto& [id, row] : rows)
        text += std::to_string(id) + ":" + row.Name + "(" + std::to_string(row.Note.size()) + ") ";
    return text;
}

} // namespace tarn::test
