// ADO's data type codes (DataTypeEnum) as the ADO substitute and its
// automation servers hand them out: a field's Type and a schema rowset's
// DATA_TYPE.
#pragma once

#include "platform/db/DBTypes.h"

namespace tavix::access::ado {

// The DataTypeEnum values the substitute reports.
enum TAdoDataType : int {
    adSmallInt = 2, adInteger = 3, adSingle = 4, adDouble = 5, adCurrency = 6, adBoolean = 11, adDecimal = 14,
    adTinyInt = 16, adBigInt = 20, adGUID = 72, adBinary = 128, adChar = 129, adWChar = 130, adNumeric = 131,
    adDBDate = 133, adDBTime = 134, adDBTimeStamp = 135, adVarChar = 200, adLongVarChar = 201, adVarWChar = 202,
    adLongVarWChar = 203, adVarBinary = 204, adLongVarBinary = 205,
};

// The type code of a field of the given type, as a recordset's Field.Type
// reports it; a type without a closer counterpart is variable-length text.
int AdoTypeOfField(tavix::db::TFieldType type);

} // namespace tavix::access::ado
