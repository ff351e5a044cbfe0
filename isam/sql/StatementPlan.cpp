/*
 * Records which way a run of a statement took and prints it as tab-separated lines. TakeTables
 * notes the source tables with their filter counts and a provisional link, TakeLinks later
 * replaces that link where a join used something better, and Text reads the result. Entries are
 * matched by position, so both calls need the tables in the same order. Tables may be longer than
 * the current run needs, so loops over it stop at TableCount.
 */
#include "isam/sql/StatementPlan.h"

#include "isam/engine/DataCursor.h"
#include "isam/engine/Filter.h"
#include "isam/sql/HashJoin.h"
#include "isam/sql/IndexLookup.h"
#include "isam/sql/SourceTable.h"

#include <cstdio>

namespace tarn {

void TStatementPlan::Clear()
{
    // Recording and the entries of Tables are left alone; at count 0, Text no longer reaches the
    // old entries.
    TableCount = 0;
    Steps.clear();
    SubSelects.clear();
    RowsRead = RowsTested = RowsProduced = 0;
    SetupSeconds = RowSeconds = FinishSeconds = 0;
}

void TStatementPlan::TakeTables(const std::vector<std::unique_ptr<TSourceTable>>& order)
{
    // Entries are overwritten in place: a statement run again keeps its
    // names' room.
    if (Tables.size() < order.size())
        Tables.resize(order.size());
    TableCount = order.size();
    for (size_t i = 0; i < order.size(); ++i) {
        const TSourceTable& table = *order[i];
        TPlanTable& entry = Tables[i];
        // The correlation name comes first, so a table joined to itself shows up under two names.
        entry.Name = table.CorrelationName.empty() ? table.TableName : table.CorrelationName;
        entry.IndexFilters = entry.RowFilters = 0;
        if (table.DataCursor)
            for (const auto& filter : table.DataCursor->Filters)
                if (filter->Active && !filter->IsCallback)
                    ++(filter->OptimizeLevel == TOptimizeLevel::olNone ? entry.RowFilters : entry.IndexFilters);
        entry.Link = i == 0 ? "driving" : "scan";
    }
}

void TStatementPlan::TakeLinks(const std::vector<std::unique_ptr<TSourceTable>>& order)
{
    // A link reaches its inner table through its filter, which an index
    // serves or not, or through the hash table built in its place.
    for (const auto& outer : order)
        for (const auto& join : outer->Joins)
            for (size_t i = 0; i < order.size() && i < TableCount; ++i) {
                // The join's inner table is found by address. The bound on TableCount keeps the
                // write within the recorded entries.
                if (order[i].get() != join->Other)
                    continue;
                const auto* filter = static_cast<const TFilter*>(join->FilterHandle);
                // A hash table outranks the filter it stands in for. A join that fits no case
                // writes nothing, so "scan", or the label from an earlier join to the same table,
                // remains.
                if (join->Other->HashRows)
                    Tables[i].Link = "hash";
                else if (join->Other->KeyCounts)
                    Tables[i].Link = "index count";
                else if (join->Other->LookupRows || (filter && filter->OptimizeLevel != TOptimizeLevel::olNone))
                    Tables[i].Link = "index";
            }
}

std::string TStatementPlan::Text() const
{
    std::string text;
    for (size_t i = 0; i < TableCount; ++i) {
        const TPlanTable& table = Tables[i];
        text += "plan\ttable " + table.Name + "\t" + table.Link + "\tfilters by index " +
                std::to_string(table.IndexFilters) + ", row by row " + std::to_string(table.RowFilters) + "\n";
    }
    for (const std::string& way : SubSelects)
        text += "plan\tstep sub-select " + way + "\n";
    for (const char* step : Steps)
        text += std::string("plan\tstep ") + step + "\n";
    char times[160];
    // Times are held in seconds and printed in milliseconds: 0.0125 becomes 12.500 ms.
    std::snprintf(times, sizeof times, "setup %.3f ms, rows %.3f ms, finish %.3f ms", SetupSeconds * 1000,
                  RowSeconds * 1000, FinishSeconds * 1000);
    text += "plan\trows read " + std::to_string(RowsRead) + ", tested " + std::to_string(RowsTested) +
            ", produced " + std::to_string(RowsProduced) + "\t" + times + "\n";
    return text;
}

} // namespace tarn
