// The SQL statement and query objects as the expression parser and the
// expression engine see them. The SQL engine derives its statement and query
// classes from these; a sub-select inside IN ( ) is parsed through them.
#pragma once

#include <memory>

namespace tarn {

class TExpToken;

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
};

// An SQL statement of the engine: owns its queries and keeps the "?"
// parameter nodes in text order (references; the nodes stay in their trees).
class TQueryStatement {
public:
    virtual ~TQueryStatement() = default;

    // A new query whose owner is this statement (not yet registered).
    virtual std::unique_ptr<TDataQuery> CreateQuery() = 0;

    // Registers a query; from then on the statement owns and frees it.
    virtual void AddQuery(std::unique_ptr<TDataQuery> query) = 0;

    // Appends a "?" constant node to the parameter list.
    virtual void AddParameter(TExpToken* node) = 0;
};

// A table of an SQL statement; expression nodes only refer to it.
class TSourceTable;

} // namespace tarn
