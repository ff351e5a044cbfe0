// A table an SQL statement reads or writes (FROM, JOIN, INSERT INTO, UPDATE,
// DELETE FROM, or the table argument of LASTAUTOINC and IDENT_CURRENT), with
// the rule that turns a name written in SQL into a database and a table
// name, and the join link from an outer table to an inner one.
#pragma once

#include "isam/base/CompiledExpression.h"
#include "isam/base/ExpToken.h"
#include "isam/sql/IndexLookup.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class TCursorServices;
class TDataCursor;
class TDataDirectory;
class TDataQuery;
class THashJoinRows;
class TKeyCountRows;
class TJoinBatch;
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
    virtual ~TTableJoin();

    // A nil condition changes nothing; a link without a kind takes both,
    // otherwise the new condition is ANDed (or joined by its parent's
    // operator) to the one it has.
    void AddCondition(TJoinKind kind, TExpTreePtr condition);
    // Swaps the operands of every comparison and mirrors its operator.
    void MirrorCondition();
    void DropFilter();
    // Narrows the inner cursor to the rows matching the outer tables'
    // current values; a link no index serves may instead read its inner
    // table from a hash table built at its first outer row.
    void ApplyFilter();
    // The inner table's first joined row for the current outer row; a left
    // outer link without one keeps the outer row with the inner at its null
    // row.
    bool Advance();

    TSourceTable* Owner; // outer table
    TJoinKind Kind;
    TSourceTable* Other; // inner table
    TExpTreePtr Condition;
    TFilterHandle FilterHandle = nullptr;
    // The choice between the filter, the hash table and the index lookup
    // is made once per execution, at the first outer row.
    bool HashDecided = false;
};

class TSourceTable {
public:
    // The expression engine's test doubles construct tables of their own.
    explicit TSourceTable(TDataQuery* query = nullptr);
    virtual ~TSourceTable();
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
    // The WHERE conditions of the table alone that no index serves, found
    // while its indexed ones are set up; the choice of the join order
    // takes them into account before they are applied.
    uint16_t RowConditionsAhead = 0;
    // The walk reads the table's cursor from its end towards its start.
    bool ReadBackward = false;
    // The rows the walk reads instead of the cursor's while the link into
    // the table is served by a hash table.
    std::unique_ptr<THashJoinRows> HashRows;
    // The lookup that finds the table's row for each outer row while the
    // link into the table is served by a unique index's key.
    std::unique_ptr<TIndexLookup> LookupRows;
    // How many rows each outer row finds, counted from an index while the
    // statement reads nothing of the table but the link's key.
    std::unique_ptr<TKeyCountRows> KeyCounts;
    // The driving table's rows held a batch at a time in the key order of
    // its first link's look-ups; none while the walk reads the cursor.
    std::unique_ptr<TJoinBatch> Batch;
    // The hash table's current row, read where it is held instead of being
    // copied into RecordBuffer for every joined row; nullptr while the
    // record buffer holds the current row.
    const uint8_t* HeldRow = nullptr;
    // The condition the walk decides for each record it hands (the query
    // owns it); the records it refuses are passed over.
    TCompiledExpression* WalkCondition = nullptr;

    // The current row's record: what the walk read last.
    const uint8_t* Row() const { return HeldRow ? HeldRow : RecordBuffer.data(); }

    // The table-name rule: "/" counts as "\", a ".DAT" extension is
    // dropped, and the database is "Memory" for an in-memory table, the
    // path written with the name, or else the statement's own database. An
    // empty correlation name becomes the table name. Nothing changes once
    // the cursor is open.
    virtual void SetTableName(const std::string& tableName);
    // Replaces the correlation name unless the cursor is open.
    void SetCorrelationName(const std::string& name);
    // The table's open cursor; nullptr while it has none.
    virtual TCursorServices* Cursor();

    // The engine cursor the binder opened; nullptr before.
    std::unique_ptr<TDataCursor> DataCursor;

    // Opens the directory and a source cursor on the table, read-only
    // unless live.
    void OpenCursor(bool live);
    // Number of the table field of that name (any case); 0 when absent.
    uint16_t GetFieldNumber(const std::string& name) const;
    // The record buffer, sized for the cursor's records by the first call
    // (an inline test, as the walk's every step asks).
    void AllocRecordBuffer()
    {
        if (RecordBuffer.empty())
            SizeRecordBuffer();
    }

    // The join model and the nested-loop walk.
    void AddJoin(TJoinKind kind, TExpTreePtr condition, TSourceTable* other);
    void SetJoinLevels();
    bool HasJoinTo(const TSourceTable* other) const;
    void First();
    void Next();
    // Next of a walk that decides WalkCondition.
    void NextHolding();
    bool FirstJoined(TJoinKind kind);
    bool NextJoined();
    bool NextOuterJoined();

private:
    void SizeRecordBuffer();
    void TakeHashRow(const uint8_t* row);
    bool NextJoinedFrom(int index);
    // From the row the table stands on, the first that every link joins;
    // at the end, with outerAtEnd, the links advanced to their null rows.
    bool JoinedFromHere(bool outerAtEnd);
    bool AdvanceLinks();
    void AdvanceAllLinks();
};

// Places the table's whole-number columns in its current row's bytes (Row()),
// which hold what the cursor hands the statement's value provider; every
// other column is left to the provider.
TColumnLocator SourceRowColumns(const TSourceTable& table);

// The value of a link's outer side (its condition's left operand) for the
// outer table's current row, read through `program`, which is compiled at
// the first call and again when the side changes; nullptr when the outer
// table stands on no row or the condition has no outer side.
const TExpToken* OuterSideValue(const TTableJoin& link, std::unique_ptr<TCompiledExpression>& program);

} // namespace tarn
