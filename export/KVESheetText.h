// The line-based interchange formats: a value on one line, ended by a line
// break, so such breaks become blanks or the format's own escape; numbers
// and dates as numeric cells, which a spreadsheet can sum and sort.
#pragma once

#include "export/KVEEngine.h"

#include <string>

namespace tavix::exporter {

enum class TSheetNumberKind { snNone, snNumber, snDate, snDateTime, snTime };

// Whether the cell goes as a number, and its value: numbers as they are,
// dates and times as days since 30 December 1899. The field's own value is
// taken where there is one, so nothing is lost to a display format; an
// empty or unreadable text stays a text cell.
TSheetNumberKind SheetNumber(tavix::db::TField* field, TCellType cellType, const std::string& text, bool asText,
                             double& value);
// The shortest decimal text that reads back as the same double, with a point.
std::string SheetNumberText(double value);

// A SYLK field's text: ";" doubled, and CR LF, CR and LF each written as the
// format's escaped line feed.
void EscapeSylkText(const std::string& text, std::string& result);

} // namespace tavix::exporter
