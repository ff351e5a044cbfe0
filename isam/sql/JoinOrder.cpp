#include "isam/sql/JoinOrder.h"

#include "isam/engine/DataCursor.h"
#include "isam/engine/IndexHeader.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/HashJoin.h"
#include "isam/sql/KeyCountJoin.h"
#include "isam/sql/SourceTable.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarn {

namespace {

using enum TExpTokenKind;
using enum TExpOperator;

// The costs are in rows read or keys looked up; only their ratios matter.
// An index lookup walks a few pages' keys before it reaches its rows; a
// hash table's probe costs about a row, its building about two per row
// held, and one more for each row beyond those the processor's caches
// keep: there each row copied and chained misses them, where the probes
// of a small table stay in them. An equality that no unique index makes a
// lookup of one row is taken to pair each row of the larger table with
// about one of the smaller (a foreign key's shape), and any other
// comparison to keep a third of the pairs.
constexpr double IndexLookup = 4;
constexpr double HashBuildPerRow = 2;
constexpr double HashRowsInCache = 262144;
constexpr double RangeShare = 1.0 / 3;

struct TTableFacts {
    const TSourceTable* Table = nullptr;
    double Rows = 0;      // after its own filters
    double Kept = 1;      // share of its records the filters keep
    std::vector<uint16_t> UniqueFields;  // alone in a unique index
    std::vector<uint16_t> IndexedFields; // first in some index
};

struct TEdge {
    const TTableJoin* Link = nullptr;
    const TSourceTable* A = nullptr; // as linked: outer
    const TSourceTable* B = nullptr; // inner
};

// What one row of the outer table finds through the link, and what
// finding it costs.
struct TReach {
    double Fanout = 0;
    double ProbeCost = 0; // per outer row
    double BuildCost = 0; // once
    bool Hashable = false; // the walk may hold the inner rows in a hash table
};

// An equality of the link's condition between a column of each table.
struct TEquality {
    uint16_t OuterField = 0;
    uint16_t InnerField = 0;
    const TExpToken* InnerColumn = nullptr;
};

double HashBuildCost(double rows)
{
    return HashBuildPerRow * rows + std::max(0.0, rows - HashRowsInCache);
}

bool Contains(const std::vector<uint16_t>& fields, uint16_t field)
{
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

TTableFacts FactsOf(const TSourceTable& table)
{
    TTableFacts facts;
    facts.Table = &table;
    TDataCursor* cursor = table.DataCursor.get();
    if (!cursor)
        return facts;
    facts.Rows = std::max(0, cursor->GetRecordCount());
    // Each condition tested row by row later is taken to keep a third of
    // the rows, as a link's comparison is.
    facts.Rows *= std::pow(RangeShare, std::min<int>(table.RowConditionsAhead, 3));
    const double stored = std::max(0, cursor->GetPhysicalRecordCount());
    facts.Kept = stored > 0 ? std::min(1.0, facts.Rows / stored) : 1.0;
    if (cursor->IsRemote())
        return facts;
    for (const uint8_t slot : cursor->Keys.KeyedSlots()) {
        const TIndexDescriptor index = cursor->IndexDescriptor(slot);
        if (index.IndexFieldCount == 0 || index.KeyFieldNumbers[0] <= 0)
            continue;
        const auto field = static_cast<uint16_t>(index.KeyFieldNumbers[0]);
        facts.IndexedFields.push_back(field);
        if (index.Unique != 0 && index.IndexFieldCount == 1)
            facts.UniqueFields.push_back(field);
    }
    return facts;
}

// The column of the table on one side of a comparison; 0 for none.
uint16_t FieldOf(const TExpToken* side, const TSourceTable* table)
{
    return side && side->Kind == xkColumn && side->SourceTable == table ? side->FieldNo : 0;
}

// The pairs of columns the condition's equalities (under AND only) compare,
// a's first; `others` tells whether it holds anything else.
void Equalities(const TExpToken* node, const TSourceTable* a, const TSourceTable* b, std::vector<TEquality>& pairs,
                bool& others)
{
    if (!node)
        return;
    if (node->Kind == xkBinary && node->Operator == xoAnd) {
        Equalities(node->Left, a, b, pairs, others);
        Equalities(node->Right, a, b, pairs, others);
        return;
    }
    if (node->Kind == xkBinary && node->Operator == xoEqual) {
        if (FieldOf(node->Left, a) != 0 && FieldOf(node->Right, b) != 0) {
            pairs.push_back({node->Left->FieldNo, node->Right->FieldNo, node->Right});
            return;
        }
        if (FieldOf(node->Right, a) != 0 && FieldOf(node->Left, b) != 0) {
            pairs.push_back({node->Right->FieldNo, node->Left->FieldNo, node->Left});
            return;
        }
    }
    others = true;
}

// How the rows of `inner` are found for each row of `outer` through the
// link between them (in either direction).
TReach ReachOf(const TTableJoin& link, const TTableFacts& outer, const TTableFacts& inner)
{
    TReach reach;
    std::vector<TEquality> pairs;
    bool others = !link.Condition;
    Equalities(link.Condition.get(), outer.Table, inner.Table, pairs, others);
    bool innerUnique = false, outerUnique = false, indexed = false;
    for (const TEquality& pair : pairs) {
        innerUnique = innerUnique || Contains(inner.UniqueFields, pair.InnerField);
        outerUnique = outerUnique || Contains(outer.UniqueFields, pair.OuterField);
        indexed = indexed || Contains(inner.IndexedFields, pair.InnerField);
        reach.Hashable = reach.Hashable || THashJoinRows::MayHold(link, *inner.Table, *pair.InnerColumn);
    }
    if (pairs.empty()) {
        // Each outer row reads the table through whatever its filter gives.
        reach.Fanout = link.Condition ? inner.Rows * RangeShare : inner.Rows;
        reach.ProbeCost = inner.Rows;
        return reach;
    }
    double pairsFound = std::max(outer.Rows, inner.Rows);
    if (innerUnique)
        pairsFound = outer.Rows * inner.Kept;
    else if (outerUnique)
        pairsFound = inner.Rows * outer.Kept;
    reach.Fanout = pairsFound / std::max(1.0, outer.Rows);
    if (indexed) {
        reach.ProbeCost = IndexLookup + reach.Fanout;
        return reach;
    }
    if (!reach.Hashable) {
        // The whole table tested for each outer row.
        reach.ProbeCost = inner.Rows;
        return reach;
    }
    reach.ProbeCost = 1 + reach.Fanout;
    reach.BuildCost = HashBuildCost(inner.Rows);
    return reach;
}

class TJoinCosts {
public:
    explicit TJoinCosts(const TDataQuery& query)
    {
        for (const auto& table : query.SourceTables) {
            Facts.push_back(FactsOf(*table));
            for (const auto& join : table->Joins)
                Edges.push_back({join.get(), join->Owner, join->Other});
        }
    }

    // The rows and lookups of the walk the table would drive: the links
    // turned round to lead away from it, each table reached once per row
    // of its outer table (a left outer link keeps at least that row).
    double CostFrom(const TSourceTable* root) const
    {
        double cost = FactsFor(root).Rows;
        Visit(root, nullptr, FactsFor(root).Rows, cost);
        return cost;
    }

    double RowsOf(const TSourceTable* table) const { return FactsFor(table).Rows; }

private:
    const TTableFacts& FactsFor(const TSourceTable* table) const
    {
        for (const TTableFacts& facts : Facts)
            if (facts.Table == table)
                return facts;
        return Facts.front();
    }

    void Visit(const TSourceTable* table, const TEdge* from, double rows, double& cost) const
    {
        for (const TEdge& edge : Edges) {
            if (&edge == from || (edge.A != table && edge.B != table))
                continue;
            const TSourceTable* next = edge.A == table ? edge.B : edge.A;
            const TReach reach = ReachOf(*edge.Link, FactsFor(table), FactsFor(next));
            // An index lookup per outer row or, where that costs more, the
            // hash table the walk builds in its place. Lookups that would
            // reach most of the inner table are made through the hash
            // table whatever they cost (the walk's own rule), and are
            // estimated as such.
            const double innerRows = FactsFor(next).Rows;
            const double hashCost = HashBuildCost(innerRows) + rows * (1 + reach.Fanout);
            double linkCost = rows * reach.ProbeCost + reach.BuildCost;
            if (reach.Hashable && reach.BuildCost == 0 && rows * reach.Fanout * 2 >= innerRows)
                linkCost = hashCost;
            else if (reach.Hashable && reach.BuildCost == 0 && reach.ProbeCost > 1 + reach.Fanout)
                linkCost = std::min(linkCost, hashCost);
            // A table at the end of the walk that is read for nothing but
            // the link's key has each outer row's matches counted.
            if (EdgesOf(next) == 1 && TKeyCountRows::CountedColumn(*edge.Link, *next))
                linkCost = std::min(linkCost, rows * TKeyCountRows::CountedProbeCost);
            cost += linkCost;
            double reached = rows * reach.Fanout;
            if (edge.Link->Kind == TJoinKind::jkLeftOuter)
                reached = std::max(reached, rows);
            Visit(next, &edge, reached, cost);
        }
    }

    size_t EdgesOf(const TSourceTable* table) const
    {
        return static_cast<size_t>(std::count_if(Edges.begin(), Edges.end(), [&](const TEdge& edge) {
            return edge.A == table || edge.B == table;
        }));
    }

    std::vector<TTableFacts> Facts;
    std::vector<TEdge> Edges;
};

// Whether the links on the way up from the table to the driving one may
// be turned round and keep the rows: inner joins and cross products only.
bool CanDrive(const TDataQuery& query, const TSourceTable* table)
{
    const TSourceTable* at = table;
    for (size_t steps = 0; at != query.DrivingTable; ++steps) {
        const TTableJoin* link = LinkInto(query, at);
        if (!link || link->Kind == TJoinKind::jkLeftOuter || steps > query.SourceTables.size())
            return false;
        at = link->Owner;
    }
    return true;
}

} // namespace

const TTableJoin* LinkInto(const TDataQuery& query, const TSourceTable* table)
{
    for (const auto& each : query.SourceTables)
        for (const auto& join : each->Joins)
            if (join->Other == table)
                return join.get();
    return nullptr;
}

double EstimateInnerRowsReached(const TTableJoin& link)
{
    const TTableFacts outer = FactsOf(*link.Owner), inner = FactsOf(*link.Other);
    std::vector<TEquality> pairs;
    bool others = false;
    Equalities(link.Condition.get(), outer.Table, inner.Table, pairs, others);
    // The tables' filters are taken to keep their shares of the pairs
    // independently of each other.
    double reached = std::max(outer.Rows / std::max(outer.Kept, 1e-9), inner.Rows / std::max(inner.Kept, 1e-9)) *
                     outer.Kept * inner.Kept;
    for (const TEquality& pair : pairs) {
        if (Contains(inner.UniqueFields, pair.InnerField))
            reached = std::min(reached, outer.Rows * inner.Kept);
        else if (Contains(outer.UniqueFields, pair.OuterField))
            reached = std::min(reached, inner.Rows * outer.Kept);
    }
    return reached;
}

TSourceTable* ChooseDrivingTable(const TDataQuery& query)
{
    TSourceTable* driving = query.DrivingTable;
    if (!driving || query.SourceTables.size() < 2)
        return driving;
    const TJoinCosts costs(query);
    double best = costs.CostFrom(driving);
    TSourceTable* chosen = driving;
    for (const auto& table : query.SourceTables) {
        if (table.get() == driving || !CanDrive(query, table.get()))
            continue;
        // Of walks estimated alike, the one the smaller table drives.
        const double cost = costs.CostFrom(table.get());
        const bool alike = std::abs(cost - best) <= best * 1e-9;
        if ((!alike && cost < best) || (alike && costs.RowsOf(table.get()) < costs.RowsOf(chosen))) {
            best = cost;
            chosen = table.get();
        }
    }
    return chosen;
}

} // namespace tarn
