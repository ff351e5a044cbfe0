#include "isam/sql/StatementPlan.h"

#include "isam/engine/DataCursor.h"
#include "isam/engine/Filter.h"
#include "isam/sql/HashJoin.h"
#include "isam/sql/SourceTable.h"

#include <cstdio>

namespace tarn {

void TStatementPlan::TakeTables(const std::vector<TSourceTable*>& order)
{
    Tables.clear();
    for (const TSourceTable* table : order) {
        TPlanTable entry;
        entry.Name = table->CorrelationName.empty() ? table->TableName : table->CorrelationName;
        if (table->DataCursor)
            for (const auto& filter : table->DataCursor->Filters)
                if (filter->Active && !filter->IsCallback)
                    ++(filter->OptimizeLevel == TOptimizeLevel::olNone ? entry.RowFilters : entry.IndexFilters);
        entry.Link = Tables.empty() ? "driving" : "scan";
        Tables.push_back(entry);
    }
}

void TStatementPlan::TakeLinks(const std::vector<TSourceTable*>& order)
{
    // A link reaches its inner table through its filter, which an index
    // serves or not, or through the hash table built in its place.
    for (const TSourceTable* outer : order)
        for (const auto& join : outer->Joins)
            for (size_t i = 0; i < order.size() && i < Tables.size(); ++i) {
                if (order[i] != join->Other)
                    continue;
                const auto* filter = static_cast<const TFilter*>(join->FilterHandle);
                if (join->Other->HashRows)
                    Tables[i].Link = "hash";
                else if (filter && filter->OptimizeLevel != TOptimizeLevel::olNone)
                    Tables[i].Link = "index";
            }
}

std::string TStatementPlan::Text() const
{
    std::string text;
    for (const TPlanTable& table : Tables)
        text += "plan\ttable " + table.Name + "\t" + table.Link + "\tfilters by index " +
                std::to_string(table.IndexFilters) + ", row by row " + std::to_string(table.RowFilters) + "\n";
    for (const std::string& step : Steps)
        text += "plan\tstep " + step + "\n";
    char times[160];
    std::snprintf(times, sizeof times, "setup %.3f ms, rows %.3f ms, finish %.3f ms", SetupSeconds * 1000,
                  RowSeconds * 1000, FinishSeconds * 1000);
    text += "plan\trows read " + std::to_string(RowsRead) + ", tested " + std::to_string(RowsTested) +
            ", produced " + std::to_string(RowsProduced) + "\t" + times + "\n";
    return text;
}

} // namespace tarn
