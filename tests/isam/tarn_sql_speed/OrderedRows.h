// A result's rows in the order the result holds them, every column as
// text (floats to 17 digits, so sums must match to the last bit): what the
// speed tests compare between a fast path and the form it replaces.
#pragma once

#include "isam/engine/DataCursor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tarn::test::sqljoins {

// The rows in the result's order, columns apart by tabs, NULL as "NULL"
// and every other value as `format` (descriptor, value bytes, row) adds it.
template <class TFormat> std::vector<std::string> RowsAsText(TDataCursor& cursor, TFormat format)
{
    std::vector<std::string> rows;
    std::vector<uint8_t> record(std::max<size_t>(cursor.GetRecordSize(), cursor.RecordBufferSize));
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
        std::string row;
        for (uint16_t n = 1; n <= cursor.FieldCount; ++n) {
            row += n > 1 ? "\t" : "";
            uint8_t value[256] = {};
            bool isNull = false;
            cursor.GetFieldValue(n, record.data(), isNull, value);
            if (isNull)
                row += "NULL";
            else
                format(cursor.Descriptors[n - 1], value, row);
        }
        rows.push_back(row);
    }
    return rows;
}

inline std::vector<std::string> OrderedRows(TDataCursor& cursor)
{
    return RowsAsText(cursor, [](const TFieldDescriptor& field, const uint8_t* value, std::string& row) {
        char text[64];
        switch (field.DataType) {
        case TEngineDataType::edtString: row += reinterpret_cast<const char*>(value); break;
        case TEngineDataType::edtFloat: {
            double number;
            std::memcpy(&number, value, 8);
            std::snprintf(text, sizeof text, "%.17g", number);
            row += text;
            break;
        }
        case TEngineDataType::edtLargeInt: {
            int64_t number;
            std::memcpy(&number, value, 8);
            row += std::to_string(number);
            break;
        }
        case TEngineDataType::edtSmallInt: {
            int16_t number;
            std::memcpy(&number, value, 2);
            row += std::to_string(number);
            break;
        }
        default: {
            int32_t number;
            std::memcpy(&number, value, 4);
            row += std::to_string(number);
        }
        }
    });
}

// Every column as its null flag and stored bytes, so that a value copied
// differently in any byte, or a sum differing in its last bit, shows.
inline std::vector<std::string> RawRows(TDataCursor& cursor)
{
    return RowsAsText(cursor, [](const TFieldDescriptor& field, const uint8_t* value, std::string& row) {
        // The value buffer holds 256 bytes.
        const size_t size = std::min<size_t>(field.StoredSize, 256);
        for (size_t i = 0; i < size; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", value[i]);
            row += hex;
        }
    });
}

// Every column read as a 32-bit integer, for results of integer columns.
inline std::vector<std::string> IntegerRows(TDataCursor& cursor)
{
    return RowsAsText(cursor, [](const TFieldDescriptor&, const uint8_t* value, std::string& row) {
        int32_t number;
        std::memcpy(&number, value, 4);
        row += std::to_string(number);
    });
}

} // namespace tarn::test::sqljoins
