// Reads a table definition from an INI file for tarnctl: [Table] with the
// table's settings and primary key, [Field.n] per field (numbered from 1),
// [Index.n] per secondary index and [TextIndex]. Every fault names its
// section and key; a password never comes from the file.
#pragma once

#include "isam/engine/TableDefinition.h"

#include <stdexcept>
#include <string>

namespace tarnctl {

class TDefinitionError : public std::runtime_error {
public:
    TDefinitionError(const std::string& section, const std::string& key, const std::string& problem);
};

tarn::TTableDefinition ReadDefinitionFile(const std::string& fileName);

} // namespace tarnctl
