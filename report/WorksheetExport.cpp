// Worksheet records. Every text is a label, also one that looks like a
// number; texts meet the code page here, every one checked before the file
// is made.
#include "report/WorksheetExport.h"

#include "platform/sys/Exception.h"

namespace tavix::report {

// The limits are counts: 16384 rows pass, with 16383 as the last index, and 16385 raise.
void TKVRExportToExcel::CheckGrid(int rows, int columns) const {
    if (rows > kMaxRows || columns > kMaxColumns)
        throw sys::Exception(GridLimitMessage("BIFF", rows, columns, kMaxRows, kMaxColumns));
}

// Checks against the same page WriteCell converts to; the two must stay in step.
void TKVRExportToExcel::CheckText(const QString& text) const { CheckCodePage(text, CodePage, "XLS"); }

void TKVRExportToExcel::BeginFile() {
    // The length given to a record header must equal the bytes written after it, here three 16-bit
    // values.
    WriteRecordHeader(0x0809, 6);
    Write16(0);
    Write16(0x0010);
    Write16(0);
    // CODEPAGE: readers decode the labels' bytes with it.
    WriteRecordHeader(0x0042, 2);
    Write16(std::uint32_t(CodePage));
}

void TKVRExportToExcel::EndFile() { WriteRecordHeader(0x000A, 0); }

// BIFF takes the first index and one past the last for rows and columns, so the counts go in
// unchanged.
void TKVRExportToExcel::WriteDimensions(int rows, int columns) {
    WriteRecordHeader(0x0200, 10);
    Write16(0);
    Write16(std::uint32_t(rows));
    Write16(0);
    Write16(std::uint32_t(columns));
    Write16(0);
}

void TKVRExportToExcel::WriteCell(TCellContent kind, const TKVRMFERecord*, int row, int column, const QString& text,
                                  std::uint8_t alignment, ui::TColor) {
    // The third byte holds the alignment: 1 left, 2 centre, 3 right, so the walk's 1 (right)
    // becomes 3.
    const char attributes[3] = {0, 0, char(alignment == 1 ? 3 : alignment == 2 ? 2 : 1)};
    if (kind == TCellContent::Empty) {
        WriteRecordHeader(0x0001, 7);
        Write16(std::uint32_t(row));
        Write16(std::uint32_t(column));
        // The explicit length matters: the leading zero bytes would end a C string at once.
        WriteText(std::string_view(attributes, 3));
        return;
    }
    std::string bytes = ToCodePage(text.toStdU16String(), CodePage);
    // The label's length is a single byte, and a multi-byte page can turn 255 characters into more
    // bytes than that.
    bytes.resize(std::min<std::size_t>(bytes.size(), 255));
    // Row, column, attributes and length byte make 8, so the text "AB" gives 10.
    WriteRecordHeader(0x0004, 8 + int(bytes.size()));
    Write16(std::uint32_t(row));
    Write16(std::uint32_t(column));
    WriteText(std::string_view(attributes, 3));
    WriteText(std::string(1, char(bytes.size())));
    WriteText(bytes);
}

// Any value other than 1 or 2 gets the left prefix.
char LabelPrefix(std::uint8_t alignment) { return alignment == 1 ? '"' : alignment == 2 ? '^' : '\''; }

void TKVRExportToLotus::CheckGrid(int rows, int columns) const {
    if (rows > kMaxRows || columns > kMaxColumns)
        throw sys::Exception(GridLimitMessage(FormatName(), rows, columns, kMaxRows, kMaxColumns));
}

// Uses the fixed DOS page, not the exporter's CodePage, because WriteCell converts with it too.
void TKVRExportToLotus::CheckText(const QString& text) const { CheckCodePage(text, kLotusCodePage, FormatName()); }

void TKVRExportToLotus::BeginFile() {
    WriteRecordHeader(0x0000, 2);
    Write16(Version());
}

void TKVRExportToLotus::EndFile() { WriteRecordHeader(0x0001, 0); }

void TKVRExportToLotus::WriteDimensions(int rows, int columns) {
    WriteRecordHeader(0x0006, 8);
    Write16(0);
    Write16(0);
    // Here the range ends at the last index, column before row: 10 rows by 4 columns write 3 and
    // 9. An empty grid is held at 0, since -1 would be written as 65535.
    Write16(std::uint32_t(std::max(columns - 1, 0)));
    Write16(std::uint32_t(std::max(rows - 1, 0)));
}

void TKVRExportToLotus::WriteCell(TCellContent kind, const TKVRMFERecord*, int row, int column, const QString& text,
                                  std::uint8_t alignment, ui::TColor) {
    if (kind == TCellContent::Empty) {
        WriteRecordHeader(0x000C, 5);
        WriteText(std::string(1, char(BlankFormat())));
        // Column comes before row, the reverse of the BIFF records.
        Write16(std::uint32_t(column));
        Write16(std::uint32_t(row));
        return;
    }
    // The prefix, (Quattro Pro) the length and the text together stay
    // within 255 bytes.
    const std::size_t length = LabelLength() ? 1 : 0;
    std::string bytes = ToCodePage(text.toStdU16String(), kLotusCodePage);
    bytes.resize(std::min<std::size_t>(bytes.size(), 254 - length));
    // Format byte, column, row, prefix and closing NUL make 7. The text "AB" gives 9 in WK1 and 10
    // in WQ1, which adds the length byte.
    WriteRecordHeader(0x000F, 7 + int(length + bytes.size()));
    WriteText(std::string(1, char(LabelFormat())));
    Write16(std::uint32_t(column));
    Write16(std::uint32_t(row));
    std::string label(1, LabelPrefix(alignment));
    // Counts the text alone, without the prefix or the NUL.
    if (length)
        label += char(bytes.size());
    WriteText(label + bytes + std::string(1, '\0'));
}

} // namespace tavix::report
