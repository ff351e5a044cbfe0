// The small items a parsed SQL statement keeps its clauses in: select-list
// columns, ORDER BY and GROUP BY entries, INSERT/UPDATE targets and values,
// and the column and index definitions of CREATE TABLE and ALTER TABLE. The
// parser fills them, the binder completes them, the owning query frees them.
#pragma once

#include "isam/base/CompiledExpression.h"
#include "isam/base/ExpDataTypes.h"
#include "isam/base/ExpToken.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace tarn {

class TSourceTable;

// Puts the items in place of the list's entry at `at` (a "*" expanded to
// its table's columns); the index of the last one put, after which a walk
// of the list goes on (at - 1, wrapping, when there are none).
template <typename T>
size_t ReplaceEntry(std::vector<T>& list, size_t at, std::vector<T> items)
{
    const size_t count = items.size();
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(items.begin()),
                std::make_move_iterator(items.end()));
    return at + count - 1;
}

enum class TAggregateKind : uint8_t { akNone = 0, akSum = 1, akRunSum = 2, akMin = 3, akMax = 4, akAvg = 5, akCount = 6 };

// The type of an aggregate's result column for its value's type: sums of
// SMALLINT and WORD are INTEGER, of INTEGER LARGEINT, averages of whole
// numbers FLOAT and counts INTEGER; any other keeps the value's type.
constexpr TEngineDataType AggregateResultType(TAggregateKind kind, TEngineDataType type)
{
    using enum TEngineDataType;
    const bool small = type == edtSmallInt || type == edtWord;
    switch (kind) {
    case TAggregateKind::akSum:
    case TAggregateKind::akRunSum: return small ? edtInteger : type == edtInteger ? edtLargeInt : type;
    case TAggregateKind::akAvg: return small || type == edtInteger || type == edtLargeInt ? edtFloat : type;
    case TAggregateKind::akCount: return edtInteger;
    default: return type;
    }
}

// A column a clause names, or the expression it gives in its place: a
// select-list column, an INSERT target or an UPDATE SET column.
class TColumnItem {
public:
    TSourceTable* SourceTable = nullptr; // bound table
    std::string ColumnName;              // as written; "*" for all columns
    int16_t FieldNumber = 0;
    std::string TableName; // correlation name that qualified the column
    TEngineDataType DataType = TEngineDataType::edtUnknown;
    TEngineSubType SubType = TEngineSubType::estNone;
    uint8_t Size = 0;
    uint8_t Scale = 0;
    std::string SourceText;
    TExpTreePtr Expression;
};

// One select-list column.
class TResultField : public TColumnItem {
public:
    std::string ResultName; // the alias, else the column name
    bool DefaultName = true;
    int16_t ResultNumber = 0;
    TEngineDataType ResultDataType = TEngineDataType::edtUnknown;
    TEngineSubType ResultSubType = TEngineSubType::estNone;
    uint8_t ResultSize = 0;
    uint8_t ResultScale = 0;
    bool IsExpression = false;
    TAggregateKind Aggregate = TAggregateKind::akNone;
    int16_t AvgCountColumn = 0;
    bool CountAll = false;
    // The expression (an aggregate's argument) compiled for the run at hand.
    std::unique_ptr<TCompiledExpression> Program;

    // A new name replaces the column name; the result name takes it too
    // while it is still empty, unless the name is "*".
    void SetColumnName(const std::string& name);
};

// One GROUP BY entry: a column name (with its correlation name) or a
// 1-based select-list position.
class TGroupByField {
public:
    std::string ColumnName; // empty when a number was given
    std::string TableName;
    int16_t ColumnNumber = 0; // 0 when a name was given
};

// One ORDER BY entry: a GROUP BY entry with its direction.
class TOrderByField : public TGroupByField {
public:
    bool Descending = false;
};

// One target column of INSERT ("*": all columns of the table) or one SET
// column of UPDATE.
class TUpdateField : public TColumnItem {};

// One value of VALUES or SET.
class TUpdateValue {
public:
    std::string SourceText;
    TExpTreePtr Expression;
    // The expression compiled for the run at hand.
    std::unique_ptr<TCompiledExpression> Program;
};

enum class TCharCase : uint8_t { ccNoChange = 0, ccLower = 1, ccUpper = 2 };

// One column definition of CREATE TABLE, or one ADD, REDEFINE or DROP
// column item of ALTER TABLE. The "Given" flags matter to ALTER TABLE only,
// which changes an attribute only when its flag is set.
class TCreateField {
public:
    std::string Name;    // for REDEFINE: the existing column
    std::string NewName; // REDEFINE with a second name
    int16_t FieldNumber = 0;
    TEngineDataType DataType = TEngineDataType::edtUnknown;
    TEngineSubType SubType = TEngineSubType::estNone;
    uint8_t Size = 0;
    uint8_t Scale = 0;
    std::string Description;
    bool DescriptionGiven = false;
    bool Required = false;
    bool RequiredGiven = false;
    TCharCase CharCase = TCharCase::ccNoChange;
    bool CharCaseGiven = false;
    std::string MinValue;
    bool MinGiven = false;
    std::string MaxValue;
    bool MaxGiven = false;
    std::string DefaultValue;
    bool DefaultGiven = false;
    bool IsAdd = false;
    bool IsRedefine = false;
    bool IsDrop = false;
    int16_t Position = 0; // AT n; 0 when not given
    std::string SourceText;
    // The column node with name and type; for REDEFINE with two names its
    // left operand is the node of the first name.
    TExpTreePtr Token;

    // Takes name, type, size and scale from the node, called by the DDL
    // execution with the column's field number.
    void FillFromToken(int16_t fieldNumber);
};

enum class TIndexCompression : uint8_t { icNone = 0, icDupByte = 1, icTrailByte = 2, icFull = 3 };

// One index definition: a PRIMARY KEY constraint, CREATE INDEX, an ALTER
// TABLE index item or a TEXT INDEX.
class TCreateIndex {
public:
    std::string Name; // empty for a primary key
    bool Descending = false;
    bool Unique = false;
    bool NoCase = false;
    TIndexCompression Compression = TIndexCompression::icNone;
    bool IsAdd = false;
    bool IsRedefine = false;
    bool IsDrop = false;
    std::string SourceText; // the last column as written
    // The first column node; each further column hangs on the left operand
    // of the one before it.
    TExpTreePtr Columns;

    // The names the chain gives, in order: a column's name, or the value of
    // a string constant that is not a parameter.
    std::vector<std::string> ChainColumnNames() const;
    // Hangs the node at the end of the column chain.
    void AppendColumn(TExpTreePtr column);

private:
    TExpToken* lastColumn_ = nullptr; // so that appending stays linear
};

} // namespace tarn
