// The values the SQL cursor interface speaks in: a described result column
// as a field type with size and precision, a fetched row of variants, and
// the settings of one connection.
#pragma once

#include "platform/db/DBTypes.h"
#include "platform/sys/Variant.h"

#include <cstdint>
#include <string>
#include <string_view>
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

// Takes fetched rows value by value, in the forms a client library holds
// them, so that a reader stores each where it keeps it without building a
// row of variants first. A row starts with every value NULL; columns are
// numbered from 0. The forms are those of TSqlRow: text UTF-8, numerics
// BCD, dates TDateTime.
class TRowSink {
public:
    virtual ~TRowSink() = default;
    virtual void BeginRow() = 0;
    virtual void PutInteger(int column, int64_t value) = 0;
    virtual void PutFloat(int column, double value) = 0;
    virtual void PutBcd(int column, const tavix::sys::TBcd& value) = 0;
    virtual void PutDateTime(int column, tavix::sys::TDateTime value) = 0;
    virtual void PutText(int column, std::string_view text) = 0;
    virtual void PutBytes(int column, std::string_view bytes) = 0;
    // Any value, as a TSqlRow holds it.
    virtual void PutValue(int column, const Variant& value) = 0;
    virtual void EndRow() = 0;
};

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
