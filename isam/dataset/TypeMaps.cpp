// The type tables of the dataset components, in the framework's ordinal order.
#include "isam/dataset/TypeMaps.h"

namespace tarn {

using tavix::db::TFieldType;

const std::array<uint8_t, tavix::db::FieldTypeCount> FieldTypeToDataType = {
    0,  // ftUnknown
    1,  // ftString
    5,  // ftSmallint
    6,  // ftInteger
    12, // ftWord
    4,  // ftBoolean
    7,  // ftFloat
    7,  // ftCurrency
    8,  // ftBCD
    2,  // ftDate
    10, // ftTime
    11, // ftDateTime
    9,  // ftBytes
    15, // ftVarBytes
    6,  // ftAutoInc
    3,  // ftBlob
    3,  // ftMemo
    3,  // ftGraphic
    3,  // ftFmtMemo
    3,  // ftParadoxOle
    3,  // ftDBaseOle
    3,  // ftTypedBinary
    17, // ftCursor
    1,  // ftFixedChar
    1,  // ftWideString
    18, // ftLargeint
    20, // ftADT
    21, // ftArray
    22, // ftReference
    23, // ftDataSet
    3,  // ftOraBlob
    3,  // ftOraClob
    0,  // ftVariant
    0,  // ftInterface
    0,  // ftIDispatch
    1,  // ftGuid
};

const std::array<uint16_t, tavix::db::FieldTypeCount> FieldTypeToSubType = {
    0, 0, 0, 0, 0, 0, 0,
    21, // ftCurrency: money
    0, 0, 0, 0, 0, 0,
    29, // ftAutoInc
    0,
    22, // ftMemo
    26, // ftGraphic
    24, // ftFmtMemo
    0, 0,
    28, // ftTypedBinary
    0,
    31, // ftFixedChar
    32, // ftWideString
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

const std::array<TFieldType, 24> DataTypeToFieldType = {
    TFieldType::ftUnknown,  TFieldType::ftString,   TFieldType::ftDate,      TFieldType::ftBlob,
    TFieldType::ftBoolean,  TFieldType::ftSmallint, TFieldType::ftInteger,   TFieldType::ftFloat,
    TFieldType::ftBCD,      TFieldType::ftBytes,    TFieldType::ftTime,      TFieldType::ftDateTime,
    TFieldType::ftWord,     TFieldType::ftInteger,  TFieldType::ftUnknown,   TFieldType::ftVarBytes,
    TFieldType::ftUnknown,  TFieldType::ftUnknown,  TFieldType::ftLargeint,  TFieldType::ftLargeint,
    TFieldType::ftADT,      TFieldType::ftArray,    TFieldType::ftReference, TFieldType::ftDataSet,
};

const std::array<TFieldType, 15> SubTypeToFieldType = {
    TFieldType::ftMemo,        // 22
    TFieldType::ftBlob,        // 23
    TFieldType::ftFmtMemo,     // 24
    TFieldType::ftBlob,        // 25
    TFieldType::ftGraphic,     // 26
    TFieldType::ftBlob,        // 27
    TFieldType::ftTypedBinary, // 28
    TFieldType::ftBlob,        // 29
    TFieldType::ftBlob,        // 30
    TFieldType::ftBlob,        // 31
    TFieldType::ftBlob,        // 32
    TFieldType::ftMemo,        // 33
    TFieldType::ftBlob,        // 34
    TFieldType::ftBlob,        // 35
    TFieldType::ftBlob,        // 36
};

} // namespace tarn
