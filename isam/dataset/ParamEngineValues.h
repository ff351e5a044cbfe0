// Query parameters in the engine's form: their engine type, stored size and
// value, and the field descriptors and value buffer a statement binds them
// from. Long strings and blob values travel as BLOB values that refer to
// their bytes by index into the buffer's blob list.
#pragma once

#include "isam/engine/FieldDescriptor.h"
#include "platform/db/Params.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// Strings longer than this many characters travel as BLOB values.
inline constexpr size_t MaxParamStringLength = 250;
// A BLOB value: an int32 length and a 4-byte reference to the bytes.
inline constexpr int ParamBlobValueSize = 8;
// The value offsets of the descriptors are 16 bits wide.
inline constexpr int64_t MaxParamBufferSize = 65536;

// The parameter's text in the statement's code page (strings, fixed chars,
// memos); a character the page cannot hold raises 11949 naming it.
std::string ParamEngineText(const tavix::db::TParam& param);

// The engine data type of the parameter; 0 when its type has none.
uint8_t GetParamEngineType(const tavix::db::TParam& param);
// The stored size of its value: 8 for a BLOB value.
int GetParamEngineSize(const tavix::db::TParam& param);
// Writes GetParamEngineSize bytes at place; a BLOB value's bytes are
// appended to the blob list and the value carries their length and index.
void GetParamEngineValue(const tavix::db::TParam& param, uint8_t* place, std::vector<std::string>& blobs);

// What ExecuteQuery hands to the statement: one descriptor per parameter,
// the value buffer (a null flag byte, then the value, per parameter) and the
// bytes the BLOB values refer to.
struct TParamBuffer {
    std::vector<std::array<uint8_t, FieldDescriptorSize>> Descriptors;
    std::vector<uint8_t> Values;
    std::vector<std::string> Blobs;
};

// Builds the buffer; raises "No value for parameter '%s'" for a parameter
// without an engine type or value form and a limit error for a buffer past
// the 16-bit offsets. componentName prefixes the messages.
TParamBuffer BuildParamBuffer(const tavix::db::TParams& params, const std::string& componentName);

} // namespace tarn
