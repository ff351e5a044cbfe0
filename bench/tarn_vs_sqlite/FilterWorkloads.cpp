// Expression filters on the bulk table against the same WHERE clause: an
// equality, a range, <>, a LIKE prefix and an OR of two conditions, each once
// on indexed columns (ID, S) and once on columns without an index (I, S2).
#include "Workloads.h"

namespace tarnbench {

namespace {

struct TFilterCase {
    const char* Kind;
    std::string Indexed;
    std::string Plain;
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string Between(const char* column, int64_t low, int64_t high)
{
    return std::string(column) + " BETWEEN " + std::to_string(low) + " AND " + std::to_string(high);
}

TWorkload FilterWorkload(const std::string& name, const std::string& expression)
{
    return {name, 1, [expression](TWorld& w) { return TRun{w.Tarn.SumIdsFiltered(expression), {}}; },
            [expression](TWorld& w) { return TRun{w.Sqlite.Sum("SELECT ID FROM BULK WHERE " + expression, {}), {}}; }};
}

} // namespace

std::vector<TWorkload> FilterWorkloads(int32_t rows)
{
    // Values some row holds, so every equality finds rows on both columns.
    const TRowData sample = Generate(rows / 2, rows);
    const int32_t from = rows / 5;
    const std::vector<TFilterCase> cases = {
        {"=", "S = " + Quoted(sample.S), "S2 = " + Quoted(sample.S2)},
        {"1% range", Between("ID", from, from + rows / 100 - 1), Between("I", 300000, 309999)},
        {"<>", "S <> " + Quoted(sample.S), "S2 <> " + Quoted(sample.S2)},
        {"LIKE prefix", "S LIKE 's12%'", "S2 LIKE 't12%'"},
        {"OR", "S = " + Quoted(sample.S) + " OR " + Between("ID", from, from + rows / 200),
         "S2 = " + Quoted(sample.S2) + " OR " + Between("I", 500000, 504999)},
    };
    std::vector<TWorkload> list;
    for (const TFilterCase& item : cases) {
        list.push_back(FilterWorkload(std::string("filter ") + item.Kind + ", indexed columns", item.Indexed));
        list.push_back(FilterWorkload(std::string("filter ") + item.Kind + ", no index", item.Plain));
    }
    return list;
}

} // namespace tarnbench
