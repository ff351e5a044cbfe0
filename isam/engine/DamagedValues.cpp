/*
 * Tries the conversion to currency on each flagged BCD field of a record, in field order, and
 * turns the first one that fails into a file-corrupt error, which ends the scan.
 */
#include "isam/engine/DamagedValues.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/Rounding.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "platform/sys/Bcd.h"

#include <cstring>

namespace tarn {

bool StoredBcdSound(const uint8_t* value)
{
    tavix::sys::TBcd bcd;
    // Copied out because a value inside a record buffer need not be aligned for TBcd.
    std::memcpy(&bcd, value, sizeof bcd);
    try {
        BcdToCurrency(bcd);
    } catch (const tavix::sys::EBcdException&) {
        // Only a BCD exception counts as damage; others pass through to the caller.
        return false;
    }
    return true;
}

void CheckStoredValues(const TDataCursor& cursor, const uint8_t* record)
{
    if (!record || !cursor.Table || !cursor.Table->FilesOpen())
        return;
    // A zero byte at ValueOffset skips the field; otherwise the value follows it: with offset 10,
    // the flag is byte 10 and the BCD starts at 11.
    for (const TFieldDescriptor& field : cursor.TableFields())
        if (field.DataType == TEngineDataType::edtBCD && record[field.ValueOffset] != 0 &&
            !StoredBcdSound(record + field.ValueOffset + 1))
            RaiseDamagedValue(cursor.GetDatabaseName(), cursor.TableName, field.FieldName.Get(),
                              TDataCursor::GetBufferRecordNumber(record));
}

void RaiseDamagedValue(const std::string& database, const std::string& table, const std::string& field,
                       int32_t recordNumber)
{
    RaiseEngineError(TARN_FILECORRUPT,
                     EngineErrorContext{.Database = database,
                                        .Table = table,
                                        .Field = field,
                                        .Extra = "field '" + field + "' of record " + std::to_string(recordNumber)});
}

} // namespace tarn
