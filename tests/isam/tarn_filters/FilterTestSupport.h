// Helpers of the filter tests: record buffers built from typed cell values,
// the records a cursor shows (walked and counted), and the records a filter's
// expression accepts when it is evaluated record by record over the table.
#pragma once

#include "isam/tarn_tables/TablesTestSupport.h"

#include "isam/engine/DataFile.h"
#include "isam/engine/Filter.h"
#include "isam/engine/Record.h"

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace tarn::test {

// A cell: null, a whole number, a float or a text.
using TCell = std::variant<std::monostate, int64_t, double, std::string>;

// A record buffer of the cursor's table with the cells in field order.
inline std::vector<uint8_t> MakeRow(TDataCursor& cursor, const std::vector<TCell>& cells)
{
    std::vector<uint8_t> buffer(cursor.GetRecordSize(), 0);
    for (size_t i = 0; i < cells.size(); ++i) {
        const TFieldDescriptor& field = cursor.Descriptors[i];
        if (std::holds_alternative<std::monostate>(cells[i]))
            continue;
        uint8_t* at = buffer.data() + field.ValueOffset;
        *at = 1;
        switch (field.DataType) {
        case TEngineDataType::edtInteger: {
            const auto value = static_cast<int32_t>(std::get<int64_t>(cells[i]));
            std::memcpy(at + 1, &value, 4);
            break;
        }
        case TEngineDataType::edtSmallInt:
        case TEngineDataType::edtBoolean: {
            const auto value = static_cast<int16_t>(std::get<int64_t>(cells[i]));
            std::memcpy(at + 1, &value, 2);
            break;
        }
        case TEngineDataType::edtFloat: {
            const double value = std::get<double>(cells[i]);
            std::memcpy(at + 1, &value, 8);
            break;
        }
        case TEngineDataType::edtString: {
            const std::string& text = std::get<std::string>(cells[i]);
            std::memcpy(at + 1, text.data(), std::min<size_t>(text.size(), field.StoredSize - 1u));
            break;
        }
        default: ADD_FAILURE() << "no test cells for field type"; break;
        }
    }
    return buffer;
}

// The integer field 1 (the row id) of the current record.
inline int32_t CurrentId(TDataCursor& cursor)
{
    int32_t id;
    std::memcpy(&id, cursor.CurrentRecord->Data() + cursor.Descriptors[0].ValueOffset + 1, 4);
    return id;
}

// The ids of the records the cursor shows, walked from the start.
inline std::vector<int32_t> ShownIds(TDataCursor& cursor)
{
    std::vector<int32_t> ids;
    cursor.SetToBegin();
    while (cursor.GetNextRecord() == 0)
        ids.push_back(CurrentId(cursor));
    return ids;
}

// The same walked from the end, in forward order.
inline std::vector<int32_t> ShownIdsBackwards(TDataCursor& cursor)
{
    std::vector<int32_t> ids;
    cursor.SetToEnd();
    while (cursor.GetPriorRecord() == 0)
        ids.insert(ids.begin(), CurrentId(cursor));
    return ids;
}

// The ids of the live records the expression accepts, each record read and
// evaluated on its own; an optional callback filter must accept them too.
inline std::set<int32_t> EvaluatedIds(TDataCursor& cursor, const TExpToken* expression,
                                      const TFilter* callback = nullptr)
{
    std::set<int32_t> ids;
    TDataFile& data = cursor.Table->DataFile();
    TRecordsBitmap bitmap;
    bitmap.SetSize(data.GetRecordCount());
    bitmap.SetAll();
    for (int32_t n = 1; n <= data.GetRecordCount(); ++n) {
        TRecord* record = nullptr;
        EXPECT_TRUE(data.GetRecord(nullptr, n, false, false, 1, record));
        if (record->GetStatus() == RecordLive) {
            cursor.EvaluateFilterRecord(record->Data(), n, expression, nullptr, bitmap);
            if (callback)
                cursor.EvaluateFilterRecord(record->Data(), n, nullptr, callback, bitmap);
            if (bitmap.IsBitSet(n)) {
                int32_t id;
                std::memcpy(&id, record->Data() + cursor.Descriptors[0].ValueOffset + 1, 4);
                ids.insert(id);
            }
        }
        data.ReleaseRecord(record);
    }
    return ids;
}

// The filter text with every "@" replaced by the column name.
inline std::string ReplaceColumn(std::string text, const std::string& column)
{
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@'))
        text.replace(at, 1, column);
    return text;
}

inline TFilter* AddTextFilter(TDataCursor& cursor, const std::string& text, bool countOptimized = true,
                              bool caseInsensitive = false)
{
    return cursor.AddFilter(true, text, nullptr, true, nullptr, nullptr, false, true, countOptimized,
                            caseInsensitive, false);
}

// The engine error's message and extra text of a call ("" for none).
inline std::string EngineMessageOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const ETarnEngineError& error) {
        return std::string(error.what()) + " | " + error.ErrorExtra + " | " + error.ExtraText;
    }
    return {};
}

} // namespace tarn::test
