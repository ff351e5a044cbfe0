// tarnctl's CSV side: reading RFC 4180 text (quoted fields, doubled quotes,
// CR LF inside quotes) and writing it back with CR LF record ends, and moving
// rows between CSV text and a table's records through a cursor.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace tarn {
class TDataCursor;
}

namespace tarnctl {

using TCsvRow = std::vector<std::string>;

// Every row of the text; a quoted field cut off by the end of the text, or
// a quote inside an unquoted field, raises std::runtime_error.
std::vector<TCsvRow> ReadCsv(const std::string& text);
// One row with its CR LF; fields holding a separator, a quote, CR, LF or
// surrounding blanks are quoted.
std::string CsvLine(const TCsvRow& row);

// Appends the rows after the header row (which names table fields, any case)
// to the cursor's table in one transaction: a text outside the table's code
// page, a value its field cannot take, or a refused record leaves the table
// unchanged and raises. Memo fields are written as blobs. Answers the rows
// added.
int AppendCsv(tarn::TDataCursor& cursor, const std::vector<TCsvRow>& rows);
// The header row and every record in the cursor's current index order.
void DumpCsv(tarn::TDataCursor& cursor, std::ostream& out);
// A record buffer's values, one per cursor field.
TCsvRow RecordRow(tarn::TDataCursor& cursor, const uint8_t* buffer);
// Stores one value per table field that the table does not number itself,
// in field order, into the buffer (memos as blobs); a value its field cannot
// take raises std::runtime_error before anything is stored.
void FillRecord(tarn::TDataCursor& cursor, const TCsvRow& row, uint8_t* buffer);

} // namespace tarnctl
