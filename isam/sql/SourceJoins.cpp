// The join links between source tables and the nested-loop walk over them:
// each link narrows its inner table's cursor with a filter that carries the
// outer tables' current values as constants, so the cursor's optimiser can
// serve the join from the inner table's indexes.
#include "isam/base/ErrorCodes.h"
#include "isam/base/FilterPrepare.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/StoredColumns.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/HashJoin.h"
#include "isam/sql/IndexLookup.h"
#include "isam/sql/JoinBatch.h"
#include "isam/sql/KeyCountJoin.h"
#include "isam/sql/QueryTrees.h"
#include "isam/sql/SourceTable.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {

using enum TExpTokenKind;

// The condition for the current outer row: (inner column) op' (outer value).
TExpToken* BuildInnerCondition(const TExpToken* node, TDataQuery& query)
{
    if (!node)
        return nullptr;
    TExpTreePtr copy(AllocExpToken());
    copy->CopyFrom(*node);
    copy->Left = copy->Right = nullptr;
    if (IsComparison(node->Operator) && node->Kind == xkBinary) {
        copy->Arguments.clear();
        copy->Left = CopyExpressionTree(node->Right);
        copy->Right = EvaluateConstantOperand(*node->Right, *node->Left, &query, &TDataQuery::GetSourceColumnValue,
                                              TLanguageId{query.LanguageId}, TSortId{query.SortId});
        copy->Operator = MirroredOperator(node->Operator);
        copy->Left->Parent = copy.get();
        copy->Right->Parent = copy.get();
        return copy.release();
    }
    copy->Arguments.assign(node->Arguments.size(), nullptr);
    const auto take = [&](const TExpToken* operand) -> TExpToken* {
        if (!operand)
            return nullptr;
        TExpToken* made = node->Kind == xkFunction && !HasColumn(operand)
                              ? EvaluateConstantOperand(*operand, *operand, &query, &TDataQuery::GetSourceColumnValue,
                                                        TLanguageId{query.LanguageId}, TSortId{query.SortId})
                              : BuildInnerCondition(operand, query);
        made->Parent = copy.get();
        return made;
    };
    copy->Left = take(node->Left);
    copy->Right = take(node->Right);
    for (size_t i = 0; i < node->Arguments.size(); ++i)
        copy->Arguments[i] = take(node->Arguments[i]);
    return copy.release();
}

} // namespace

TColumnLocator SourceRowColumns(const TSourceTable& table)
{
    const TSourceTable* source = &table;
    TColumnLocator stored = StoredColumnLocator(table.DataCursor->TableFields());
    // The provider hands these types over as their stored bytes; a BCD is
    // checked for damage as it is read, and a blob is not in the record.
    const auto asStored = [](TEngineDataType type) {
        return IsWholeNumberType(type) || type == TEngineDataType::edtDate || type == TEngineDataType::edtTime ||
               type == TEngineDataType::edtString;
    };
    return [source, stored, asStored](const TExpToken& column, TStoredColumn& place) {
        return column.SourceTable == source && !column.BoundFromString && asStored(column.DataType) &&
               column.SubType != TEngineSubType::estAutoInc && stored(column, place) && place.Nullable &&
               place.Type == column.DataType;
    };
}

const TExpToken* OuterSideValue(const TTableJoin& link, std::unique_ptr<TCompiledExpression>& program)
{
    const TSourceTable& outer = *link.Owner;
    if (outer.AtEnd || !outer.DataCursor || (outer.RecordBuffer.empty() && !outer.HeldRow))
        return nullptr;
    const TExpToken* outerSide = link.Condition ? link.Condition->Left : nullptr;
    if (!outerSide)
        return nullptr;
    TDataQuery& query = *outer.Query;
    if (!program || program->Tree() != outerSide)
        program = std::make_unique<TCompiledExpression>(outerSide, SourceRowColumns(outer), query.LanguageId,
                                                        query.SortId);
    return program->Evaluate(outer.Row(), &query, &TDataQuery::GetSourceColumnValue);
}

TTableJoin::~TTableJoin() { DropFilter(); }

void TTableJoin::AddCondition(TJoinKind kind, TExpTreePtr condition)
{
    if (!condition)
        return;
    if (Kind == TJoinKind::jkNone || !Condition) {
        Kind = kind;
        Condition = std::move(condition);
        return;
    }
    const TExpToken* parent = condition->Parent;
    GrowCondition(Condition, condition.release(), parent);
}

void TTableJoin::MirrorCondition() { MirrorComparisons(Condition.get()); }

void TTableJoin::DropFilter()
{
    if (HashDecided && Other) {
        Other->HashRows.reset();
        Other->HeldRow = nullptr;
    }
    HashDecided = false;
    if (Other && Other->LookupRows) {
        // The row a probe found is the inner cursor's, held until it moves.
        Other->HeldRow = nullptr;
        Other->LookupRows.reset();
    }
    if (Other)
        Other->KeyCounts.reset();
    if (FilterHandle && Other && Other->DataCursor) {
        TFilter* filter = static_cast<TFilter*>(FilterHandle);
        FilterHandle = nullptr;
        try {
            Other->DataCursor->DropFilter(filter);
        } catch (...) {
            // The cursor dropped it already (closed or all filters gone).
        }
    }
    FilterHandle = nullptr;
}

void TTableJoin::ApplyFilter()
{
    // A hash table keyed by the whole condition finds the rows from the
    // outer row's value alone, without the condition built for it.
    if (Other->HashRows && Other->HashRows->ProbeOuterRow(*this))
        return;
    if (Other->LookupRows) {
        if (Other->LookupRows->Probe(*this))
            return;
        // A value the key cannot find: this run goes on with the filter.
        Other->LookupRows.reset();
        Other->HeldRow = nullptr;
    }
    if (Other->KeyCounts) {
        if (Other->KeyCounts->Probe(*this))
            return;
        Other->KeyCounts.reset();
    }
    TDataQuery& query = *Owner->Query;
    if (!HashDecided && !FilterHandle) {
        // Counted from an index, the rows need neither a hash table nor a
        // filter: decided before either is made.
        Other->KeyCounts = TKeyCountRows::Build(*this);
        if (Other->KeyCounts) {
            if (Other->KeyCounts->Probe(*this)) {
                HashDecided = true;
                return;
            }
            Other->KeyCounts.reset();
        }
    }
    TExpTreePtr inner(BuildInnerCondition(Condition.get(), query));
    if (!HashDecided && !FilterHandle) {
        HashDecided = true;
        Other->HashRows = THashJoinRows::Build(*this, *inner);
        if (!Other->HashRows && query.StatementKind == TStatementKind::skSelect) {
            Other->LookupRows = TIndexLookup::Build(*this);
            if (Other->LookupRows && Other->LookupRows->Probe(*this))
                return;
            Other->LookupRows.reset();
        }
    }
    if (Other->HashRows) {
        Other->HashRows->Probe(std::move(inner));
        return;
    }
    TDataCursor& cursor = *Other->DataCursor;
    if (!FilterHandle) {
        TFilter* filter =
            cursor.AddFilter(false, std::string(), inner.get(), true, nullptr, nullptr, true, false, false, false, false);
        inner.release();
        FilterHandle = filter;
        cursor.ActivateFilter(filter);
    } else {
        cursor.RefineFilter(inner.release(), static_cast<TFilter*>(FilterHandle));
    }
}

bool TTableJoin::Advance()
{
    if (Kind != TJoinKind::jkNone)
        ApplyFilter();
    const bool found = Other->FirstJoined(Kind);
    if (!found && Kind == TJoinKind::jkLeftOuter)
        return true;
    return found;
}

void TSourceTable::AddJoin(TJoinKind kind, TExpTreePtr condition, TSourceTable* other)
{
    for (auto& join : Joins)
        if (join->Other == other && (join->Kind == TJoinKind::jkNone || join->Kind == kind)) {
            join->AddCondition(kind, std::move(condition));
            return;
        }
    Joins.push_back(std::make_unique<TTableJoin>(this, other, std::move(condition), kind));
}

void TSourceTable::SetJoinLevels()
{
    for (auto& join : Joins)
        if (join->Kind != TJoinKind::jkNone) {
            join->Other->JoinLevel = static_cast<uint16_t>(JoinLevel + 1);
            join->Other->SetJoinLevels();
        }
}

bool TSourceTable::HasJoinTo(const TSourceTable* other) const
{
    for (const auto& join : Joins)
        if (join->Kind != TJoinKind::jkNone && join->Other == other)
            return true;
    return false;
}

void TSourceTable::TakeHashRow(const uint8_t* row)
{
    AllocRecordBuffer();
    AtEnd = row == nullptr;
    HeldRow = nullptr;
    if (!row)
        // As a read past the end leaves it: every column of the row reads
        // NULL.
        std::memset(RecordBuffer.data(), 0, RecordBuffer.size());
    else if (HashRows->RowsReadInPlace())
        HeldRow = row;
    else
        std::memcpy(RecordBuffer.data(), row, RecordBuffer.size());
}

void TSourceTable::First()
{
    if (HashRows) {
        TakeHashRow(HashRows->First());
        return;
    }
    if (KeyCounts) {
        // The rows are counted, not read: nothing of them is asked for.
        AtEnd = !KeyCounts->First();
        return;
    }
    if (LookupRows) {
        // The probe found the one row the key finds, held where the inner
        // cursor reads it, or put the null row in the record buffer.
        AtEnd = !LookupRows->Found();
        return;
    }
    if (Batch) {
        Batch->First(*this);
        return;
    }
    if (ReadBackward)
        DataCursor->SetToEnd();
    else
        DataCursor->SetToBegin();
    Next();
}

namespace {

// The cursor's usual step, which copies the record into the buffer.
void StepCopying(TSourceTable& table)
{
    table.HeldRow = nullptr;
    table.AtEnd = table.ReadBackward ? table.DataCursor->GetPriorRecord(table.RecordBuffer.data()) == TARN_BOF
                                     : table.DataCursor->GetNextRecord(table.RecordBuffer.data()) == TARN_EOF;
}

} // namespace

void TSourceTable::Next()
{
    if (HashRows) {
        TakeHashRow(HashRows->Next());
        return;
    }
    if (KeyCounts) {
        AtEnd = !KeyCounts->Next();
        return;
    }
    if (LookupRows) {
        AtEnd = true;
        return;
    }
    if (Batch) {
        Batch->Next(*this);
        return;
    }
    AllocRecordBuffer();
    if (WalkCondition) {
        NextHolding();
        return;
    }
    // A statement that only reads takes most records of a forward walk
    // where the cursor holds them: the copy into the record buffer is all
    // the step would add, and every reader of the row goes through Row().
    if (!ReadBackward && DataCursor->ReadOnly) {
        if (const uint8_t* row = DataCursor->NextRecordInPlace()) {
            HeldRow = row;
            AtEnd = false;
            return;
        }
    }
    StepCopying(*this);
}

void TSourceTable::NextHolding()
{
    for (;;) {
        if (!ReadBackward) {
            const uint8_t* row = nullptr;
            try {
                row = DataCursor->NextHoldingInPlace(*WalkCondition);
            } catch (...) {
                // The statement's error names the row its table stands on:
                // the record whose test failed.
                HeldRow = DataCursor->CurrentRecord->Data();
                throw;
            }
            if (row) {
                AtEnd = false;
                // A change writes the record the cursor stands on: the row
                // it changes and reads its values from is a copy, as a
                // usual step gives it (a table with computed fields never
                // steps in place).
                if (DataCursor->ReadOnly) {
                    HeldRow = row;
                } else {
                    HeldRow = nullptr;
                    DataCursor->CopyCurrentRecord(RecordBuffer.data());
                }
                return;
            }
        }
        StepCopying(*this);
        bool isNull = false;
        if (AtEnd ||
            (WalkCondition->Holds(RecordBuffer.data(), DataCursor.get(), CursorGetFilterColumnValue, &isNull) &&
             !isNull))
            return;
    }
}

bool TSourceTable::AdvanceLinks()
{
    for (auto& join : Joins)
        if (!join->Advance())
            return false;
    return true;
}

void TSourceTable::AdvanceAllLinks()
{
    for (auto& join : Joins)
        join->Advance();
}

// Inlined into its three callers, which every joined row passes.
[[gnu::always_inline]] inline bool TSourceTable::JoinedFromHere(bool outerAtEnd)
{
    if (AtEnd) {
        if (outerAtEnd)
            AdvanceAllLinks();
        return false;
    }
    if (Joins.empty())
        return true;
    while (!AtEnd) {
        if (AdvanceLinks())
            return true;
        Next();
    }
    return false;
}

bool TSourceTable::FirstJoined(TJoinKind kind)
{
    First();
    return JoinedFromHere(kind == TJoinKind::jkLeftOuter);
}

bool TSourceTable::NextJoinedFrom(int index)
{
    if (index < 0)
        return false;
    TTableJoin& join = *Joins[static_cast<size_t>(index)];
    if (join.Other->NextJoined())
        return true;
    return NextJoinedFrom(index - 1) && join.Advance();
}

bool TSourceTable::NextJoined()
{
    if (AtEnd)
        return false;
    if (Joins.empty()) {
        Next();
        return !AtEnd;
    }
    if (NextJoinedFrom(static_cast<int>(Joins.size()) - 1))
        return true;
    Next();
    return JoinedFromHere(false);
}

bool TSourceTable::NextOuterJoined()
{
    Next();
    return JoinedFromHere(true);
}

} // namespace tarn
