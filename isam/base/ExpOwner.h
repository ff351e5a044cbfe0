// The owner of an expression tree as the type checker and the evaluator see
// it: a table cursor or an SQL statement, with the routines through which it
// binds column names and hands out column values of a record.
#pragma once

namespace tarn {

class TExpToken;

// Common base of every object that owns expressions. It carries no
// behaviour; the checker and the evaluator tell the owners apart by class.
class TExpressionOwner {
public:
    virtual ~TExpressionOwner() = default;
};

// Binds a column node whose ColumnName and TableName are set: fills FieldNo,
// DataType, SubType, Size and Scale (SQL binders also SourceTable and
// TableName) and answers true, or answers false for an unknown column.
using TColumnBinder = bool (*)(TExpressionOwner* owner, TExpToken& node);

// Stores the column's value of the record in the node's value buffer and
// sets IsNull; a string gets Size = length + 1, a BLOB its length (+ 1 for a
// memo). The record reference is opaque to the expression engine.
using TColumnValueProvider = void (*)(TExpressionOwner* owner, const void* record, TExpToken& node);

} // namespace tarn
