#include "isam/sql/JoinOrder.h"

#include "isam/engine/DataCursor.h"
#include "isam/engine/IndexHeader.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/SourceTable.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarn {

namespace {

using enum TExpTokenKind;
using enum TExpOperator;

// The costs are in rows read or keys looked up; only their ratios matter.
// An index lookup walks a few pages' keys before it reaches its rows; a
// hash table's probe costs about a row, its building about two per row
// held. Without a distinct count, an equality on a column no unique index
// keeps is taken to find one in a hundred of the table's rows, any other
// comparison a third.
constexpr double IndexLookup = 4;
constexpr double HashBuildPerRow = 2;
constexpr double EqualityShare = 0.01;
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

// How the link reaches a table from the other side: the inner column of an
// equality, whether an index serves it, and the rows one outer row finds.
struct TReach {
    double Fanout = 0;
    double ProbeCost = 0; // per outer row
    double BuildCost = 0; // once
};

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
    const double stored = std::max(0, cursor->GetPhysicalRecordCount());
    facts.Kept = stored > 0 ? std::min(1.0, facts.Rows / stored) : 1.0;
    if (cursor->IsRemote())
        return facts;
    for (const uint8_t slot : cursor->Keys.KeyedSlots()) {
        uint8_t bytes[IndexDescriptorSize];
        cursor->GetIndexDescriptor(slot, bytes);
        TIndexDescriptor index;
        std::memcpy(&index, bytes, sizeof index);
        if (index.IndexFieldCount == 0 || index.KeyFieldNumbers[0] <= 0)
            continue;
        const auto field = static_cast<uint16_t>(index.KeyFieldNumbers[0]);
        facts.IndexedFields.push_back(field);
        if (index.Unique != 0 && index.IndexFieldCount == 1)
            facts.UniqueFields.push_back(field);
    }
    return facts;
}

// The fields of the table that the condition's equalities (under AND only)
// compare with the other table's values; `others` tells whether it holds
// any other comparison.
void InnerEqualities(const TExpToken* node, const TSourceTable* table, std::vector<uint16_t>& fields, bool& others)
{
    if (!node)
        return;
    if (node->Kind == xkBinary && node->Operator == xoAnd) {
        InnerEqualities(node->Left, table, fields, others);
        InnerEqualities(node->Right, table, fields, others);
        return;
    }
    if (node->Kind == xkBinary && node->Operator == xoEqual && node->Left && node->Right) {
        for (const TExpToken* side : {node->Left, node->Right})
            if (side->Kind == xkColumn && side->SourceTable == table && side->FieldNo != 0) {
                fields.push_back(side->FieldNo);
                return;
            }
    }
    others = true;
}

TReach ReachOf(const TEdge& edge, const TTableFacts& inner)
{
    TReach reach;
    std::vector<uint16_t> fields;
    bool others = false;
    if (edge.Link->Condition)
        InnerEqualities(edge.Link->Condition.get(), inner.Table, fields, others);
    else
        others = true;
    const bool unique = std::any_of(fields.begin(), fields.end(),
                                    [&](uint16_t field) { return Contains(inner.UniqueFields, field); });
    const bool indexed = std::any_of(fields.begin(), fields.end(),
                                     [&](uint16_t field) { return Contains(inner.IndexedFields, field); });
    if (fields.empty()) {
        // Each outer row reads the table through whatever its filter gives.
        reach.Fanout = edge.Link->Condition ? inner.Rows * RangeShare : inner.Rows;
        reach.ProbeCost = inner.Rows;
        return reach;
    }
    reach.Fanout = unique ? inner.Kept : std::max(1.0, inner.Rows * EqualityShare);
    if (indexed) {
        reach.ProbeCost = IndexLookup + reach.Fanout;
        return reach;
    }
    reach.ProbeCost = 1 + reach.Fanout;
    reach.BuildCost = HashBuildPerRow * inner.Rows;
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
            const TReach reach = ReachOf(edge, FactsFor(next));
            // An index lookup per outer row or, where that costs more, the
            // hash table the walk builds in its place.
            double linkCost = rows * reach.ProbeCost + reach.BuildCost;
            if (reach.BuildCost == 0 && reach.ProbeCost > 1 + reach.Fanout)
                linkCost = std::min(linkCost, HashBuildPerRow * FactsFor(next).Rows + rows * (1 + reach.Fanout));
            cost += linkCost;
            double reached = rows * reach.Fanout;
            if (edge.Link->Kind == TJoinKind::jkLeftOuter)
                reached = std::max(reached, rows);
            Visit(next, &edge, reached, cost);
        }
    }

    std::vector<TTableFacts> Facts;
    std::vector<TEdge> Edges;
};

const TTableJoin* LinkInto(const TDataQuery& query, const TSourceTable* table)
{
    for (const auto& each : query.SourceTables)
        for (const auto& join : each->Joins)
            if (join->Other == table)
                return join.get();
    return nullptr;
}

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
        const double cost = costs.CostFrom(table.get());
        if (cost < best) {
            best = cost;
            chosen = table.get();
        }
    }
    return chosen;
}

} // namespace tarn
