// The field type to ADO type code table of the automation servers'
// recordsets.
#include "platform/access/ado/TypeCodes.h"

namespace tavix::access::ado {

// Different field types can share a code, so the mapping cannot be reversed: ftAutoInc reports the
// same adInteger as ftInteger, and ftBytes the same adVarBinary as ftVarBytes.
int AdoTypeOfField(tavix::db::TFieldType type)
{
    using T = tavix::db::TFieldType;
    switch (type) {
    case T::ftFixedChar: return adWChar;
    case T::ftMemo: return adLongVarWChar;
    case T::ftSmallint: return adSmallInt;
    case T::ftInteger:
    case T::ftAutoInc: return adInteger;
    case T::ftLargeint: return adBigInt;
    case T::ftFloat: return adDouble;
    case T::ftCurrency: return adCurrency;
    case T::ftBCD: return adNumeric;
    case T::ftBoolean: return adBoolean;
    case T::ftDate: return adDBDate;
    case T::ftTime: return adDBTime;
    case T::ftDateTime: return adDBTimeStamp;
    case T::ftBytes:
    case T::ftVarBytes: return adVarBinary;
    case T::ftBlob:
    case T::ftGraphic: return adLongVarBinary;
    // ftString has no case of its own and gets its adVarWChar here, together with the types not
    // listed.
    default: return adVarWChar;
    }
}

} // namespace tavix::access::ado
