// What one run of a statement did, kept on the statement for whoever wants
// to see which way it took: the tables in driving order with how each was
// narrowed and reached, how the rows were gathered, and per phase the rows
// and the time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class TSourceTable;

struct TPlanTable {
    std::string Name;
    // WHERE filters on the table: served by an index, decided row by row.
    int32_t IndexFilters = 0;
    int32_t RowFilters = 0;
    // "driving", or how an outer row reaches the table's rows: "index",
    // "hash" (a hash table built at the first outer row) or "scan".
    const char* Link = "scan";
};

struct TStatementPlan {
    // Whether this run records anything: a plan nobody prints costs a run
    // neither its tables' names nor its clock reads.
    bool Recording = false;
    // Only the first TableCount entries are this run's: the others keep
    // their names' room for the next run of the statement.
    std::vector<TPlanTable> Tables;
    size_t TableCount = 0;
    // How the rows were gathered, in the order the run took the ways; each
    // a text that lives as long as the program, so that a run of a point
    // query allocates nothing for its plan.
    std::vector<const char*> Steps;
    // How each table's IN (SELECT ...) was decided: "T: semi-join through
    // index X" or "T: set probe".
    std::vector<std::string> SubSelects;
    int64_t RowsRead = 0;     // joined rows walked
    int64_t RowsTested = 0;   // of them, tested against a row condition
    int64_t RowsProduced = 0; // result rows, groups' rows or changed rows
    double SetupSeconds = 0;
    double RowSeconds = 0;
    double FinishSeconds = 0;

    // Empties the plan for the next run; the lists keep their room.
    void Clear();
    bool Ran() const { return TableCount != 0 || !Steps.empty(); }
    // The tables of a statement as its setup left them; the links' ways are
    // read once the rows have been walked.
    void TakeTables(const std::vector<std::unique_ptr<TSourceTable>>& order);
    void TakeLinks(const std::vector<std::unique_ptr<TSourceTable>>& order);
    void Step(const char* step)
    {
        if (Recording)
            Steps.push_back(step);
    }
    // One line per part, each starting "plan".
    std::string Text() const;
};

} // namespace tarn
