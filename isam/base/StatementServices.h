// What the expression layer asks of an SQL statement and of its queries: the
// parser has the statement create and register the query of a sub-select
// and hand it the parse; the type checker binds the sub-select's column and
// has the binding query (or the statement) keep a table LASTAUTOINC reads;
// the evaluator asks the sub-select whether it holds a value. The SQL layer
// implements these, as the storage layer implements TCursorServices.
#pragma once

#include "isam/base/ExpOwner.h"

#include <cstdint>
#include <string>

namespace tarn {

class TCursorServices;
class TExpToken;
class TInValues;
class TSourceTable;

// A query of a statement: a sub-select inside IN ( ), or the query whose
// expressions are being bound.
class TQueryServices : public TExpressionOwner {
public:
    // Parses the sub-select from the statement parser's current token (its
    // SELECT), leaving the token after it current.
    virtual void ParseSubSelect() = 0;
    // Columns of the query's result; more than one is a type error.
    virtual int32_t ResultFieldCount() const = 0;
    // Gives the sub-select node the query's one selected column; false when
    // it cannot bind it.
    virtual bool BindColumnToken(TExpToken& node) = 0;
    // Narrows the result with the condition (xoEqual, the outer value on the
    // left, the sub-select column on the right); the caller still owns it.
    virtual void ApplyFilterCondition(const TExpToken& condition) = 0;
    // The same question answered from the result's values; false when the
    // query cannot answer so and the caller filters and counts.
    virtual bool FindSubSelectValue(const TExpToken& condition, bool& found) = 0;
    // The sub-select's values for the outer filter's index to look up,
    // where the statement chose that way; nullptr to decide row by row.
    virtual const TInValues* IndexedValues(const TExpToken& /*column*/) { return nullptr; }
    // The sub-select's values, read once per run, for a row's value to be
    // looked up in; nullptr while the query has no result to read them from.
    virtual const TInValues* ProbedValues(const TExpToken& /*column*/) { return nullptr; }
    // The cursor over the query's result; nullptr while there is none.
    virtual TCursorServices* ResultCursor() = 0;
    // The table that LASTAUTOINC('name') or IDENT_CURRENT('name') reads,
    // kept by the query.
    virtual TSourceTable* AddFunctionTable(const std::string& tableName) = 0;
};

// The statement that owns the parser, its queries and its "?" parameters.
class TStatementServices : public TExpressionOwner {
public:
    // A new query of the statement for a sub-select, registered (the
    // statement owns it) and asked for a live result.
    virtual TQueryServices* AddSubQuery() = 0;
    // Appends a "?" constant node to the parameter list.
    virtual void AddParameter(TExpToken* node) = 0;
    // For LASTAUTOINC and IDENT_CURRENT bound by the statement itself: a new
    // source table kept in the statement's extra tables; nullptr from a
    // statement that keeps none.
    virtual TSourceTable* CreateExtraSourceTable(const std::string& /*tableName*/) { return nullptr; }
};

// The open cursor of a statement's source table (nullptr while it has none),
// answered by the SQL layer that defines source tables.
TCursorServices* SourceTableCursor(const TSourceTable* table);

} // namespace tarn
