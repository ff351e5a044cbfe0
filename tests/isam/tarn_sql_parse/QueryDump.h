// A text dump of a parsed query for the parser tests: its kind, the fields
// the parser set, its items, trees and source tables, one item a line. The
// password never appears in it.
#pragma once

#include <string>

namespace tarn {

class TDataQuery;
class TExpToken;

// Lines end with "\n"; nested queries (INSERT ... SELECT, UNION parts) are
// indented by two blanks per level.
std::string DumpQuery(const TDataQuery& query);
// One tree on one line: (op operand ...), t.a, 'text', 12, NULL, ?; an ON
// comparison shows "!" for JoinMarked and "#kind" for its JoinIndex.
std::string DumpExpression(const TExpToken* tree);

} // namespace tarn
