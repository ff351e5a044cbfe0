// tarnctl's CSV side: reading RFC 4180 text (quoted fields, doubled quotes,
// CR LF inside quotes) and writing it back with CR LF record ends, and moving
// rows between CSV text and a table's records through a cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <istream>
#include <string>
#include <vector>

namespace tarn {
class TDataCursor;
}

namespace tarnctl {

using TCsvRow = std::vector<std::string>;

// Reads CSV rows one at a time from a stream, so a file of any length takes
// the memory of one row.
class TCsvReader {
public:
    explicit TCsvReader(std::istream& in);
    // The next row into `row`; false at the end of the text. A quoted field
    // cut off by the end of the text, or a quote inside an unquoted field,
    // raises std::runtime_error.
    bool Next(TCsvRow& row);

private:
    std::streambuf& buffer_;
    size_t line_ = 1;
};

// Every row of the text, read as TCsvReader reads them.
std::vector<TCsvRow> ReadCsv(const std::string& text);
// One row with its CR LF; fields holding a separator, a quote, CR, LF or
// surrounding blanks are quoted.
std::string CsvLine(const TCsvRow& row);

// Appends the rows after the header row (which names table fields, any case)
// to the cursor's table. The stream is read twice: first every value is
// converted, and a text outside the table's code page or a value its field
// cannot take raises before anything is written; then the records go in as
// they are read, in transactions of a bounded size, so memory stays flat
// however long the file. A record the engine refuses rolls back its own
// transaction and raises, naming the row and the records appended before.
// Memo fields are written as blobs. Answers the records added.
int AppendCsv(tarn::TDataCursor& cursor, std::istream& in);
// The header row and every record in the cursor's current index order.
void DumpCsv(tarn::TDataCursor& cursor, std::ostream& out);
// A record buffer's values, one per cursor field.
TCsvRow RecordRow(tarn::TDataCursor& cursor, const uint8_t* buffer);
// Stores one value per table field that the table does not number itself,
// in field order, into the buffer (memos as blobs); a value its field cannot
// take raises std::runtime_error before anything is stored.
void FillRecord(tarn::TDataCursor& cursor, const TCsvRow& row, uint8_t* buffer);

} // namespace tarnctl
