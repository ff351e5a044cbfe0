// tarnctl sql: runs the statements of a UTF-8 SQL file in a database folder
// and prints one block per statement (result rows, OK with the row count, or
// the engine error), so tests can compare results with another database.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tarn {
class TDataCursor;
class TDataSession;
} // namespace tarn

namespace tarnctl {

// The statements of the text, split at the tokenizer's ";" tokens (a ";"
// inside a string or a comment splits nothing); blank pieces are dropped.
std::vector<std::string> SplitStatements(const std::string& text);

// The result cursor's visible columns as a header line and one
// TAB-separated line per row in cursor order.
void PrintResult(tarn::TDataCursor& cursor, std::ostream& out);

// Runs every statement in the folder and prints its block, with `plan`
// followed by the plan of each of its parts that ran; true when all ran
// without an engine error.
bool RunSqlScript(tarn::TDataSession& session, const std::string& folder, const std::string& text, bool live,
                  std::ostream& out, bool plan = false);

} // namespace tarnctl
