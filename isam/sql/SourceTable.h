// A table an SQL statement reads or writes (FROM, JOIN, INSERT INTO, UPDATE,
// DELETE FROM, or the table argument of LASTAUTOINC and IDENT_CURRENT), with
// the rule that turns a name written in SQL into a database and a table
// name, and the join link from an outer table to an inner one.
#pragma once

#include "isam/base/ExpToken.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class TCursorServices;
class TDataDirectory;
class TDataQuery;
class TSourceTable;

// Handle of a filter kept on a cursor; nullptr when there is none.
using TFilterHandle = void*;

enum class TJoinKind : uint8_t { jkNone = 0, jkInner = 1, jkLeftOuter = 2, jkRightOuter = 3 };

// A link from an outer source table to an inner one, with the condition
// that joins them.
class TTableJoin {
public:
    TTableJoin(TSourceTable* owner, TSourceTable* other, TExpTreePtr condition, TJoinKind kind)
        : Owner(owner), Kind(kind), Other(other), Condition(std::move(condition))
    {
    }
    virtual ~TTableJoin() = default;

    TSourceTable* Owner; // outer table
    TJoinKind Kind;
    TSourceTable* Other; // inner table
    TExpTreePtr Condition;
    TFilterHandle FilterHandle = nullptr;
};

class TSourceTable {
public:
    // The expression engine's test doubles construct tables of their own.
    explicit TSourceTable(TDataQuery* query = nullptr) : Query(query) {}
    virtual ~TSourceTable() = default;
    TSourceTable(const TSourceTable&) = delete;
    TSourceTable& operator=(const TSourceTable&) = delete;

    TDataQuery* Query;
    TDataDirectory* Directory = nullptr;
    bool InMemory = false;
    uint16_t JoinLevel = 0;
    uint16_t TableNumber = 0; // 1-based order of appearance in the statement
    std::string DatabaseName; // a directory path, a database name, or "Memory"
    std::string TableName;    // without path and without ".DAT"
    std::string CorrelationName;
    uint16_t RecordBufferSize = 0;
    std::vector<uint8_t> RecordBuffer;
    std::vector<std::unique_ptr<TTableJoin>> Joins;
    bool AtEnd = false;

    // The table-name rule: "/" counts as "\", a ".DAT" extension is
    // dropped, and the database is "Memory" for an in-memory table, the
    // path written with the name, or else the statement's own database. An
    // empty correlation name becomes the table name. Nothing changes once
    // the cursor is open.
    virtual void SetTableName(const std::string& tableName);
    // Replaces the correlation name unless the cursor is open.
    void SetCorrelationName(const std::string& name);
    // The table's open cursor; nullptr while it has none.
    virtual TCursorServices* Cursor() { return nullptr; }
};

} // namespace tarn
