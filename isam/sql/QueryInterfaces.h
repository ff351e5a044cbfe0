// The SQL statement and query objects as the expression parser and the
// expression engine see them. The SQL engine derives its statement and query
// classes from these; a sub-select inside IN ( ) is parsed through them.
#pragma once

#include "isam/base/ExpOwner.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tarn {

class TCursorServices;
class TExpToken;

// A table of an SQL statement. Expression nodes only refer to it; the
// evaluator reaches the table's cursor through it (TEXTSEARCH, TEXTOCCURS,
// LASTAUTOINC, IDENT_CURRENT).
class TSourceTable {
public:
    virtual ~TSourceTable() = default;
    // Sets the table from a name in SQL text (a ".DAT" extension dropped,
    // the database taken from a path in the name or from the statement) and
    // makes the name its correlation name.
    virtual void SetTableName(const std::string& tableName) = 0;
    // The table's open cursor; nullptr while it has none.
    virtual TCursorServices* Cursor() = 0;
};

// One query of a statement: a UNION part or a sub-query.
class TDataQuery {
public:
    virtual ~TDataQuery() = default;

    // Reads the statement's first keyword from the owning statement's
    // expression parser at its current token and parses the whole statement
    // with that parser. A sub-select is parsed with (1, 0, nullptr): it starts
    // at SELECT and returns with the first token after the SELECT current.
    virtual void ParseStatement(int subQuery, int reserved, TDataQuery* query) = 0;

    // The live-result flag: a SELECT takes it from the query component's
    // request; the parser sets it on every sub-select before parsing it.
    bool RequestLive = false;

    // What the expression engine needs of a sub-select's query. The defaults
    // describe a query that has no result yet: no columns to bind, no cursor.

    // Columns of the query's result; more than one is a type error.
    virtual int32_t ResultFieldCount() const { return 0; }
    // Gives the sub-select node the table, field number, name, DataType,
    // SubType, Size and Scale of the one selected column; false when it
    // cannot bind it.
    virtual bool BindColumnToken(TExpToken& /*node*/) { return false; }
    // Narrows the result with the condition (xoEqual, the outer value on the
    // left, the sub-select column on the right): a filter is added and
    // activated on the first call and narrowed on later ones. The query
    // copies what it keeps; the caller still owns the condition.
    virtual void ApplyFilterCondition(const TExpToken& /*condition*/) {}
    // The cursor over the query's result; nullptr while there is none.
    virtual TCursorServices* ResultCursor() { return nullptr; }
};

// An SQL statement of the engine: owns its queries and keeps the "?"
// parameter nodes in text order (references; the nodes stay in their trees).
class TQueryStatement : public TExpressionOwner {
public:
    virtual ~TQueryStatement() = default;

    // A new query whose owner is this statement (not yet registered).
    virtual std::unique_ptr<TDataQuery> CreateQuery() = 0;

    // Registers a query; from then on the statement owns and frees it.
    virtual void AddQuery(std::unique_ptr<TDataQuery> query) = 0;

    // Appends a "?" constant node to the parameter list.
    virtual void AddParameter(TExpToken* node) = 0;

    // For LASTAUTOINC and IDENT_CURRENT: a new source table of this statement,
    // kept (and owned) in the statement's list of extra tables, given the
    // table name. nullptr from a statement that keeps no source tables.
    virtual TSourceTable* CreateExtraSourceTable(const std::string& /*tableName*/) { return nullptr; }
};

} // namespace tarn
