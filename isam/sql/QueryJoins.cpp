// Join structure and WHERE conditions of a statement over several tables:
// comparisons between two tables become join links, conditions across
// tables are evaluated per joined row, single-table conditions become
// cursor filters (index-served ones before the driving table is chosen),
// and the table whose walk reads the least may take the lead.
#include "isam/base/CompiledExpression.h"
#include "isam/base/Evaluator.h"
#include "isam/base/FilterPrepare.h"
#include "isam/base/StringUtils.h"
#include "isam/base/ValueStorage.h"
#include "isam/engine/DataCursor.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/JoinBatch.h"
#include "isam/sql/KeyCountJoin.h"
#include "isam/sql/JoinOrder.h"
#include "isam/sql/QueryTrees.h"
#include "isam/sql/SqlParser.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace tarn {

namespace {

using enum TExpTokenKind;
using enum TExpOperator;

bool IsLogical(const TExpToken* node)
{
    return node->Kind == xkBinary && (node->Operator == xoAnd || node->Operator == xoOr);
}

void SetParents(TExpToken* node, TExpToken* parent)
{
    if (!node)
        return;
    node->Parent = parent;
    SetParents(node->Left, node);
    SetParents(node->Right, node);
    for (TExpToken* argument : node->Arguments)
        SetParents(argument, node);
}

// Frees a node whose operands were taken elsewhere.
void ReleaseShell(TExpToken* node)
{
    node->Left = node->Right = nullptr;
    node->Arguments.clear();
    ReleaseExpToken(node);
}

// True when the links with a condition lead from one table to the other.
bool ReachesByJoins(const TSourceTable* from, const TSourceTable* to, std::vector<const TSourceTable*>& seen)
{
    if (from == to)
        return true;
    if (std::find(seen.begin(), seen.end(), from) != seen.end())
        return false;
    seen.push_back(from);
    for (const auto& join : from->Joins)
        if (join->Kind != TJoinKind::jkNone && ReachesByJoins(join->Other, to, seen))
            return true;
    return false;
}

// An inner join's condition selects the same rows when it is tested on each
// joined row, so a link that would make the join structure other than a
// tree hands its condition to the per-row join filter instead. It joins the
// filter with its former parent's operator (AND without one).
void JoinConditionPerRow(TDataQuery& query, TExpToken* condition, const TExpToken* formerParent = nullptr)
{
    GrowCondition(query.JoinRowCondition, condition, formerParent);
}

[[noreturn]] void RaiseMultipleTargets(const TSourceTable& inner)
{
    RaiseSqlError("Internal join error - table correlation name \"" + inner.CorrelationName +
                  "\" is target of multiple join conditions in WHERE or JOIN clause");
}

// The walk reads each table once per row of its outer table: every table
// but the driving one must be reached by exactly one link, and all of them
// from the driving table.
bool JoinsFormTree(const TDataQuery& query)
{
    if (query.SourceTables.empty())
        return true;
    const TSourceTable* driving = query.SourceTables.front().get();
    for (const auto& table : query.SourceTables) {
        size_t incoming = 0;
        for (const auto& each : query.SourceTables)
            for (const auto& join : each->Joins)
                if (join->Other == table.get())
                    ++incoming;
        if (incoming != (table.get() == driving ? 0u : 1u))
            return false;
    }
    std::vector<const TSourceTable*> reached{driving};
    for (size_t i = 0; i < reached.size(); ++i)
        for (const auto& join : reached[i]->Joins)
            if (std::find(reached.begin(), reached.end(), join->Other) == reached.end())
                reached.push_back(join->Other);
    return reached.size() == query.SourceTables.size();
}

// Links without a condition only make a cross product. When the ones left
// by the chain and the pruning do not join every table into one tree, they
// are made again: the tables no join reaches are chained in list order, the
// first of them driving.
void RechainUnjoinedTables(TDataQuery& query)
{
    for (auto& table : query.SourceTables)
        std::erase_if(table->Joins, [](const auto& join) { return join->Kind == TJoinKind::jkNone; });
    std::vector<TSourceTable*> roots;
    for (auto& table : query.SourceTables)
        if (!LinkInto(query, table.get()))
            roots.push_back(table.get());
    if (roots.empty())
        RaiseSqlError("Internal join optimization error");
    for (size_t i = 0; i + 1 < roots.size(); ++i)
        roots[i]->Joins.push_back(std::make_unique<TTableJoin>(roots[i], roots[i + 1], nullptr, TJoinKind::jkNone));
    for (auto& table : query.SourceTables)
        table->JoinLevel = 0;
    std::vector<TSourceTable*> reached{roots.front()};
    roots.front()->JoinLevel = 1;
    for (size_t i = 0; i < reached.size(); ++i)
        for (const auto& join : reached[i]->Joins)
            if (join->Other->JoinLevel == 0) {
                join->Other->JoinLevel = static_cast<uint16_t>(reached[i]->JoinLevel + 1);
                reached.push_back(join->Other);
            }
    if (reached.size() != query.SourceTables.size())
        RaiseSqlError("Internal join optimization error");
    query.SortSourceTables();
}

} // namespace

void TDataQuery::LinkSourceTables()
{
    for (auto& table : SourceTables)
        table->AllocRecordBuffer();
    for (size_t i = 0; i + 1 < SourceTables.size(); ++i)
        SourceTables[i]->AddJoin(TJoinKind::jkNone, nullptr, SourceTables[i + 1].get());
    ExtractJoinConditions();
}

bool TDataQuery::IsInnerOfJoin(const TSourceTable* table) const
{
    for (const auto& each : SourceTables)
        if (each->HasJoinTo(table))
            return true;
    return false;
}

bool TDataQuery::IsInnerOfLeftOuter(const TSourceTable* table) const
{
    for (const auto& each : SourceTables)
        for (const auto& join : each->Joins)
            if (join->Other == table && join->Kind == TJoinKind::jkLeftOuter)
                return true;
    return false;
}

void TDataQuery::MakeJoin(TExpToken* comparison)
{
    std::string leftName, rightName;
    ExpressionTables(comparison->Left, leftName);
    ExpressionTables(comparison->Right, rightName);
    TSourceTable* q = FindSourceTable(leftName);
    TSourceTable* r = FindSourceTable(rightName);
    if (!q || !r || leftName.empty() || rightName.empty())
        RaiseSqlError("Internal join error attempting to validate table correlation names involved in join");
    TJoinKind kind = comparison->JoinIndex == 0   ? TJoinKind::jkInner
                     : comparison->JoinIndex == 3 ? TJoinKind::jkLeftOuter
                                                  : static_cast<TJoinKind>(comparison->JoinIndex);
    bool reverse = false;
    if (q->HasJoinTo(r)) {
        if (r->JoinLevel < q->JoinLevel) {
            r->JoinLevel = static_cast<uint16_t>(q->JoinLevel + 1);
            r->SetJoinLevels();
        }
    } else if (r->HasJoinTo(q)) {
        if (q->JoinLevel < r->JoinLevel) {
            q->JoinLevel = static_cast<uint16_t>(r->JoinLevel + 1);
            q->SetJoinLevels();
        }
        reverse = true;
    } else if (r->JoinLevel < q->JoinLevel) {
        if (kind == TJoinKind::jkInner && IsInnerOfJoin(q)) {
            r->JoinLevel = static_cast<uint16_t>(q->JoinLevel + 1);
            r->SetJoinLevels();
        } else {
            reverse = true;
        }
    } else if (IsInnerOfJoin(r) && kind == TJoinKind::jkInner && !IsInnerOfJoin(q)) {
        q->JoinLevel = static_cast<uint16_t>(r->JoinLevel + 1);
        q->SetJoinLevels();
        reverse = true;
    }
    if (reverse) {
        std::swap(q, r);
        MirrorComparison(*comparison);
    }
    comparison->Parent = nullptr;
    std::vector<const TSourceTable*> seen;
    if (!q->HasJoinTo(r) && ReachesByJoins(r, q, seen)) {
        // A link from q to r would close a circle of joins, which the walk
        // would follow without end.
        if (kind != TJoinKind::jkInner)
            RaiseMultipleTargets(*r);
        JoinConditionPerRow(*this, comparison);
        return;
    }
    q->AddJoin(kind, TExpTreePtr(comparison), r);
}

// Walks the node and takes out what involves more than one table; the
// result is what stays (nullptr when nothing does). The node is owned by
// the walk from here on.
void TDataQuery::ExtractFrom(TExpToken* node, bool& taken)
{
    taken = false;
    if (!node)
        return;
    std::string name;
    const bool multi = ExpressionTables(node, name);
    // What cannot become a join link is tested per row; an OR or a NOT over
    // an outer join's comparison cannot be (`under` names it).
    const auto moveToRows = [&](const char* under) {
        if (under && HasOuterJoinComparison(node))
            RaiseSqlError(std::string(under) + " cannot join the tables of an outer join in WHERE or JOIN clause");
        JoinConditionPerRow(*this, node, node->Parent);
        taken = true;
    };
    if (IsLogical(node)) {
        if (multi && node->Operator == xoOr) {
            moveToRows("OR");
            return;
        }
        TExpToken* left = node->Left;
        TExpToken* right = node->Right;
        bool leftTaken = false, rightTaken = false;
        ExtractFrom(left, leftTaken);
        ExtractFrom(right, rightTaken);
        if (leftTaken && rightTaken) {
            ReleaseShell(node);
            taken = true;
        } else if (leftTaken || rightTaken) {
            // The node becomes the side that stays.
            TExpToken* stays = leftTaken ? right : left;
            TExpToken* parent = node->Parent;
            node->CopyFrom(*stays);
            ReleaseShell(stays);
            SetParents(node, parent);
        }
        return;
    }
    if (node->Kind == xkUnary && node->Operator == xoNot) {
        // A negated condition across tables stays whole: taking a join or an
        // OR out from under the NOT would lose the negation.
        if (multi)
            moveToRows("NOT");
        return;
    }
    if (IsColumnComparison(node) && HasJoins) {
        std::string leftName, rightName;
        if (ExpressionTables(node->Left, leftName) || ExpressionTables(node->Right, rightName))
            RaiseSqlError("The join condition cannot contain multiple table correlation names in either the left or "
                          "right operand in WHERE or JOIN clause");
        if (SameAsciiText(leftName, rightName))
            return;
        MakeJoin(node);
        taken = true;
        return;
    }
    if (node->Kind == xkBinary && IsComparison(node->Operator) && !HasColumn(node->Left) && HasColumn(node->Right)) {
        MirrorComparison(*node);
        return;
    }
    if (multi && (node->Kind == xkFunction || node->Kind == xkPredicate || node->Kind == xkColumn ||
                  node->Kind == xkBinary || node->Kind == xkUnary))
        moveToRows(nullptr);
}

void TDataQuery::ExtractJoinConditions()
{
    if (!Condition)
        return;
    TExpToken* root = Condition.release();
    SetParents(root, nullptr);
    bool taken = false;
    try {
        ExtractFrom(root, taken);
    } catch (...) {
        if (!taken)
            Condition.reset(root);
        throw;
    }
    if (!taken) {
        SetParents(root, nullptr);
        Condition.reset(root);
    }
}

void TDataQuery::SortSourceTables()
{
    std::stable_sort(SourceTables.begin(), SourceTables.end(),
                     [](const auto& a, const auto& b) { return a->JoinLevel < b->JoinLevel; });
    for (size_t i = 0; i < SourceTables.size(); ++i)
        SourceTables[i]->JoinLevel = static_cast<uint16_t>(i + 1);
    DrivingTable = SourceTables.empty() ? nullptr : SourceTables.front().get();
}

void TDataQuery::PruneJoins()
{
    for (auto& table : SourceTables) {
        for (size_t i = table->Joins.size(); i-- > 0;) {
            TTableJoin& join = *table->Joins[i];
            bool another = false;
            bool anotherOuter = false;
            for (const auto& each : SourceTables)
                for (const auto& other : each->Joins)
                    if (other.get() != &join && other->Other == join.Other && other->Kind != TJoinKind::jkNone) {
                        another = true;
                        anotherOuter = anotherOuter || other->Kind == TJoinKind::jkLeftOuter;
                    }
            if (another) {
                // Of several joins into one table only one can be its link;
                // an outer join must be that one.
                if (join.Kind == TJoinKind::jkInner)
                    JoinConditionPerRow(*this, join.Condition.release());
                else if (join.Kind != TJoinKind::jkNone && anotherOuter)
                    RaiseMultipleTargets(*join.Other);
                if (join.Kind != TJoinKind::jkLeftOuter)
                    table->Joins.erase(table->Joins.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (join.Kind == TJoinKind::jkNone && join.Other->JoinLevel == 1) {
                table->Joins.erase(table->Joins.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    if (!JoinsFormTree(*this))
        RechainUnjoinedTables(*this);
}

void TDataQuery::MakeDrivingTable(TSourceTable* table)
{
    // The candidate's way up holds inner joins and links without a
    // condition (a cross product reads the same both ways round).
    const TTableJoin* link = LinkInto(*this, table);
    if (!link)
        return;
    TSourceTable* outer = link->Owner;
    MakeDrivingTable(outer);
    const bool several = outer->Joins.size() > 1;
    auto found = std::find_if(outer->Joins.begin(), outer->Joins.end(),
                              [&](const auto& join) { return join->Other == table; });
    if (found == outer->Joins.end())
        RaiseSqlError("Internal join optimization error");
    std::unique_ptr<TTableJoin> join = std::move(*found);
    outer->Joins.erase(found);
    join->DropFilter();
    join->Owner = table;
    join->Other = outer;
    join->MirrorCondition();
    table->Joins.push_back(std::move(join));
    const auto position = [&](const TSourceTable* wanted) {
        return std::find_if(SourceTables.begin(), SourceTables.end(),
                            [&](const auto& each) { return each.get() == wanted; });
    };
    auto outerAt = position(outer);
    auto tableAt = position(table);
    if (outerAt == SourceTables.end() || tableAt == SourceTables.end())
        RaiseSqlError("Internal join optimization error");
    if (several) {
        std::unique_ptr<TSourceTable> moved = std::move(*tableAt);
        SourceTables.erase(tableAt);
        outerAt = position(outer);
        SourceTables.insert(outerAt, std::move(moved));
    } else {
        std::swap(*outerAt, *tableAt);
    }
}

void TDataQuery::ReorderJoins()
{
    // The table UPDATE and DELETE change drives their walk: every inner
    // join's chain of outer tables leads up to it, so none may take its place.
    if (NoJoinOptimize || !DrivingTable || StatementKind == TStatementKind::skUpdate ||
        StatementKind == TStatementKind::skDelete)
        return;
    TSourceTable* chosen = ChooseDrivingTable(*this);
    if (!chosen || chosen == DrivingTable)
        return;
    MakeDrivingTable(chosen);
    for (size_t i = 0; i < SourceTables.size(); ++i)
        SourceTables[i]->JoinLevel = static_cast<uint16_t>(i + 1);
    DrivingTable = SourceTables.front().get();
}

bool TDataQuery::FirstJoinedRow()
{
    for (auto& table : SourceTables)
        table->Batch.reset();
    DrivingTable->Batch = TJoinBatch::Build(*this);
    if (DrivingTable->Batch)
        Plan.Step("driving rows taken a batch at a time in the key order of the first look-up");
    return DrivingTable->FirstJoined(TJoinKind::jkNone);
}

bool TDataQuery::NextJoinedRow() { return DrivingTable->NextJoined(); }

int64_t TDataQuery::RowWeight() const
{
    if (!RowsMayWeigh)
        return 1;
    // A left join's row without partners stands for itself alone. A
    // product past any count held stops there: the folds would not end.
    int64_t weight = 1;
    for (const auto& table : SourceTables)
        if (table->KeyCounts && !table->AtEnd && __builtin_mul_overflow(weight, table->KeyCounts->Matches(), &weight))
            return INT64_MAX;
    return weight;
}

namespace {

// The table whose row a condition's program reads its columns from: the
// one table it reads, when it reads one that has rows (an inner table's
// test on the joined row, the unmatched rows of an outer join included);
// else the driving table. Columns of any other table go through the
// provider.
const TSourceTable& ConditionTable(const TDataQuery& query, const TExpToken* condition)
{
    // The one table met so far (null while none is); a column of no table
    // or of a second one ends the walk.
    const TSourceTable* table = nullptr;
    const bool readsOne = !AnyNode(condition, [&](const TExpToken& each) {
        if (each.Kind != xkColumn)
            return false;
        if (!each.SourceTable || (table && table != each.SourceTable))
            return true;
        table = each.SourceTable;
        return false;
    });
    if (readsOne && table && table->DataCursor && !table->RecordBuffer.empty())
        return *table;
    return *query.DrivingTable;
}

// A row of every field NULL (a zero null flag), of any table's size: the
// bytes an unmatched outer join row reads as.
const uint8_t* NullRow(size_t size)
{
    static thread_local std::vector<uint8_t> nulls;
    if (nulls.size() < size)
        nulls.resize(size, 0);
    return nulls.data();
}

// The condition without a row to read bytes from: the provider gives its
// NULLs. Apart from ConditionHolds, as is the program's compiling, so that
// the test every row passes keeps a light call.
[[gnu::noinline]] bool ConditionWalked(TDataQuery& query, const TExpToken* condition)
{
    TExpResultPtr result(EvaluateExpression(condition, nullptr, &query, &TDataQuery::GetSourceColumnValue,
                                            TLanguageId{query.LanguageId}, TSortId{query.SortId}));
    return !result->IsNull && NormalizeBoolean(ReadNodeValue<int16_t>(*result)) != 0;
}

// The table is chosen once, with the program: finding it walks the whole
// tree, which would cost each row more than the test itself.
[[gnu::noinline]] void CompileCondition(TDataQuery& query, const TExpToken* condition,
                                        std::unique_ptr<TCompiledExpression>& program,
                                        const TSourceTable*& programTable)
{
    query.ProgramsCompiled = true;
    programTable = &ConditionTable(query, condition);
    program = std::make_unique<TCompiledExpression>(condition, SourceRowColumns(*programTable), query.LanguageId,
                                                    query.SortId, TCompiledUse::Condition);
}

// Takes the tree where the query holds it: the caller's test whether there is
// one then reads no more than its pointer, on every row.
bool ConditionHolds(TDataQuery& query, const TExpTreePtr& tree, std::unique_ptr<TCompiledExpression>& program,
                    const TSourceTable*& programTable)
{
    const TExpToken* condition = tree.get();
    const TSourceTable& driving = *query.DrivingTable;
    if (driving.AtEnd || driving.RecordBuffer.empty() || !driving.DataCursor)
        return ConditionWalked(query, condition);
    if (!program || program->Tree() != condition)
        CompileCondition(query, condition, program, programTable);
    const TSourceTable& table = *programTable;
    // Only nullable columns are read from the bytes: the null row's zero
    // flags read as the provider's NULLs.
    const uint8_t* row = table.AtEnd ? NullRow(table.RecordBuffer.size()) : table.Row();
    bool isNull = false;
    const bool holds = program->Holds(row, &query, &TDataQuery::GetSourceColumnValue, &isNull);
    return holds && !isNull;
}

} // namespace

const TExpToken* TDataQuery::FirstRowValue(const TExpToken* tree, std::unique_ptr<TCompiledExpression>& program)
{
    const TSourceTable* driving = DrivingTable;
    if (!driving || driving->AtEnd || driving->RecordBuffer.empty() || !driving->DataCursor) {
        WalkedValue.reset(EvaluateExpression(tree, nullptr, this, &TDataQuery::GetSourceColumnValue,
                                             TLanguageId{LanguageId}, TSortId{SortId}));
        return WalkedValue.get();
    }
    if (!program || program->Tree() != tree) {
        ProgramsCompiled = true;
        program = std::make_unique<TCompiledExpression>(tree, SourceRowColumns(*DrivingTable), LanguageId, SortId);
    }
    return program->Evaluate(driving->Row(), this, &TDataQuery::GetSourceColumnValue);
}

bool TDataQuery::RowPasses()
{
    if (JoinRowCondition && !ConditionHolds(*this, JoinRowCondition, JoinRowProgram, JoinRowProgramTable))
        return false;
    return !(RowCondition && !WalkProgram && !ConditionHolds(*this, RowCondition, RowProgram, RowProgramTable));
}

void TDataQuery::ForgetCompiledExpressions()
{
    if (!ProgramsCompiled)
        return;
    ProgramsCompiled = false;
    JoinRowProgram.reset();
    RowProgram.reset();
    HavingProgram.reset();
    for (const auto& field : ResultFields)
        field->Program.reset();
    for (const auto& value : UpdateValues)
        value->Program.reset();
}

// WHERE conditions of single tables.

void TDataQuery::ApplyTableCondition(bool firstPass, TExpToken* condition, TSourceTable* table)
{
    if (!firstPass && !LiveResult && !CountStarOnly && !condition->JoinMarked &&
        std::find(FirstPassFilters.begin(), FirstPassFilters.end(), condition) != FirstPassFilters.end())
        return;
    TExpTreePtr copy(PrepareFilterTree(condition, this, &TDataQuery::GetSourceColumnValue, LanguageId, SortId, false,
                                       false));
    // The copy lives for this execution only, when every "?" holds its
    // value: an index may serve it like any other constant.
    VisitTree(copy.get(), [](TExpToken& node) { node.IsParameter = 0; });
    if (!LiveResult)
        ChooseSemiJoins(copy.get(), *table);
    TDataCursor& cursor = *table->DataCursor;
    const auto addFilter = [&] {
        TFilter* filter =
            cursor.AddFilter(false, std::string(), copy.get(), true, nullptr, nullptr, false, false, false, false, false);
        copy.release();
        cursor.ActivateFilter(filter);
    };
    if (LiveResult || CountStarOnly || condition->JoinMarked) {
        // A count that an index gives needs neither the filter's bitmaps
        // nor the records.
        if (firstPass && CountStarOnly && !LiveResult && !condition->JoinMarked && condition == Condition.get() &&
            cursor.CountFromIndex(copy.get(), CountedRows))
            return;
        // Both passes run for a canned result; the first one places it.
        if (firstPass || LiveResult)
            addFilter();
        return;
    }
    const TOptimizeLevel level = cursor.GetOptimizeLevel(xoAnd, copy.get(), true, true);
    if (firstPass) {
        if (level == TOptimizeLevel::olNone) {
            // Tested row by row once the order is chosen; until then the
            // table's count does not show it.
            ++table->RowConditionsAhead;
            return;
        }
        if (IsInnerOfLeftOuter(table)) {
            GrowCondition(RowCondition, copy.release(), nullptr);
        } else {
            addFilter();
            FirstPassFilters.push_back(condition);
        }
        return;
    }
    if (level != TOptimizeLevel::olNone)
        return;
    if (SourceTables.size() == 1 || IsInnerOfJoin(table) || IsInnerOfLeftOuter(table)) {
        GrowCondition(RowCondition, copy.release(), nullptr);
    } else {
        addFilter();
    }
}

void TDataQuery::WalkWhere(TExpToken* node, bool firstPass)
{
    if (!node)
        return;
    const auto tableOf = [&](const std::string& name) {
        TSourceTable* table = FindSourceTable(name);
        if (!table)
            RaiseSqlError("Table correlation name '" + name + "'" +
                          " referenced in WHERE clause is not defined in the FROM clause");
        return table;
    };
    std::string name;
    if (node->Kind == xkUnary && node->Operator == xoNot) {
        if (!ExpressionTables(node->Left, name) && !HasTwoTableComparison(node->Left))
            ApplyTableCondition(firstPass, node, tableOf(name));
        else
            WalkWhere(node->Left, firstPass);
        return;
    }
    if (IsLogical(node)) {
        std::string leftName, rightName;
        const bool leftMulti = ExpressionTables(node->Left, leftName) || HasTwoTableComparison(node->Left);
        const bool rightMulti = ExpressionTables(node->Right, rightName) || HasTwoTableComparison(node->Right);
        const bool sameTable = leftName.empty() || rightName.empty() || FindSourceTable(leftName) == FindSourceTable(rightName);
        // An ON condition and a WHERE condition on one table stay apart:
        // the first narrows an outer join's inner rows before the join, the
        // second tests the joined row, its unmatched rows included.
        const bool sameClause =
            node->JoinMarked == node->Left->JoinMarked && node->JoinMarked == node->Right->JoinMarked;
        if (!leftMulti && !rightMulti && sameTable && sameClause) {
            ApplyTableCondition(firstPass, node, tableOf(leftName.empty() ? rightName : leftName));
        } else {
            WalkWhere(node->Left, firstPass);
            WalkWhere(node->Right, firstPass);
        }
        return;
    }
    if (node->Kind == xkBinary && IsComparison(node->Operator)) {
        if (ExpressionTables(node, name))
            RaiseSqlError("Internal table filter error");
        ApplyTableCondition(firstPass, node, tableOf(name));
        return;
    }
    if (node->Kind == xkPredicate) {
        for (const TExpToken* argument : node->Arguments)
            if (ExpressionTables(argument, name))
                RaiseSqlError("Internal table filter error");
        ExpressionTables(node->GetArgument(0), name);
        ApplyTableCondition(firstPass, node, tableOf(name));
        return;
    }
    // A bare Boolean column or a function call: a condition of its table, or
    // one evaluated per joined row when it reaches several tables.
    if (ExpressionTables(node, name)) {
        if (firstPass)
            GrowCondition(RowCondition, CopyExpressionTree(node), nullptr);
        return;
    }
    ApplyTableCondition(firstPass, node, tableOf(name));
}

void TDataQuery::ApplyWhereFilters(bool firstPass)
{
    const auto forgetFirstPass = [this] {
        FirstPassFilters.clear();
        for (auto& table : SourceTables)
            table->RowConditionsAhead = 0;
    };
    if (firstPass)
        forgetFirstPass();
    WalkWhere(Condition.get(), firstPass);
    // Applied now: the counts show what the filters keep.
    if (!firstPass)
        forgetFirstPass();
}

} // namespace tarn
