// The tables between the dataset framework's field types and the engine's
// field types and subtypes, indexed by ordinal as the components read them.
#pragma once

#include "platform/db/DBTypes.h"

#include <array>
#include <cstdint>

namespace tarn {

extern const std::array<uint8_t, tavix::db::FieldTypeCount> FieldTypeToDataType;
// Only the low byte of an entry is read.
extern const std::array<uint16_t, tavix::db::FieldTypeCount> FieldTypeToSubType;
// Engine types 0 to 23; 24 and above have no field type.
extern const std::array<tavix::db::TFieldType, 24> DataTypeToFieldType;
// Blob subtypes 22 to 36.
extern const std::array<tavix::db::TFieldType, 15> SubTypeToFieldType;

inline uint8_t EngineTypeOf(tavix::db::TFieldType type) { return FieldTypeToDataType[size_t(type)]; }
inline uint8_t EngineSubTypeOf(tavix::db::TFieldType type)
{
    return static_cast<uint8_t>(FieldTypeToSubType[size_t(type)] & 0xFF);
}

} // namespace tarn
