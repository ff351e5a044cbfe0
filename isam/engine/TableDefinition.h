// The items with which a table is created: language, versions, encryption,
// field and index descriptors and the text index's word rules. Cursors check
// a definition before anything is written; the shared table builds its
// files from a checked one.
#pragma once

#include "isam/base/WordSplitter.h"
#include "isam/engine/FieldDescriptor.h"
#include "isam/engine/IndexHeader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn {

constexpr size_t MaxTablePasswordLength = 15;
constexpr uint16_t MinBlobBlockSize = 64;

struct TTableDefinition {
    TTableDefinition() = default;
    TTableDefinition(const TTableDefinition& other) = default;
    TTableDefinition& operator=(const TTableDefinition& other) = default;
    // The password is a secret: its bytes are wiped when the definition goes.
    ~TTableDefinition();

    uint16_t LanguageId = 0;
    uint16_t SortId = 0;
    uint16_t UserMajorVersion = 0;
    uint16_t UserMinorVersion = 0;
    bool Encrypted = false;
    std::string Password;
    std::string Description;
    uint16_t BlobBlockSize = 512;
    std::vector<TFieldDescriptor> Fields;
    // Secondary indexes in slots 1..IndexCount; slot 0 is the primary index,
    // slot 32 the text index "Sys Text".
    uint8_t IndexCount = 0;
    std::array<TIndexDescriptor, IndexSlotCount> Indexes{};
    bool AllowNoPrimaryKey = true;
    // Text-index word rules; none (or an empty set) keeps the defaults.
    std::optional<std::vector<std::string>> StopWords;
    TCharSet SpaceChars{};
    TCharSet IncludeChars{};
    bool Overwrite = false;
    // Restructuring passes the table's value; creation starts at 0.
    int32_t LastAutoInc = 0;
};

} // namespace tarn
