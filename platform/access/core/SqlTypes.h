// The values the SQL cursor interface speaks in: a described result column
// as a field type with size and precision, a fetched row of variants, and
// the settings of one connection.
#pragma once

#include "platform/db/DBTypes.h"
#include "platform/sys/Variant.h"

#include <string>
#include <vector>

namespace tavix::access {

using tavix::db::TFieldType;
using tavix::sys::Variant;

struct TSqlColumn {
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    // Characters of a text, bytes of a binary value, digits after the point
    // of a BCD; 0 where the type has no size.
    int Size = 0;
    // Total digits of a BCD.
    int Precision = 0;
    bool Required = false;
};

// One fetched row: a value per column (Null for SQL NULL). Text is UTF-8,
// binary values are Bytes, numerics BCD, dates TDateTime.
using TSqlRow = std::vector<Variant>;

struct TConnectionParams {
    std::string Host;
    int Port = 0; // 0: the library's default
    std::string User;
    std::string Password;
    std::string Database;
    // Seconds a connect may take before it fails.
    int ConnectTimeout = 15;
    // The SQL dialect of a server that speaks several (Firebird: 1 or 3);
    // others ignore it.
    int SqlDialect = 3;
    // "user@host:port/database", never the password: for captions and logs.
    std::string Description() const;
};

} // namespace tavix::access
