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

inline std::vector<std::string> OrderedRows(TDataCursor& cursor)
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
            if (isNull) {
                row += "NULL";
                continue;
            }
            char text[64];
            switch (cursor.Descriptors[n - 1].DataType) {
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
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace tarn::test::sqljoins
