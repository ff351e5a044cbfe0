// The cell walk of the table document exporters. A sheet set without texts
// has no columns: every cell then stands in a row of its own.
#include "report/SpreadsheetExport.h"

#include "platform/sys/Exception.h"
#include "report/emf/EmfFormat.h"

#include <algorithm>

namespace tavix::report {

// Runs the export of a table document: Save lets the base class collect the cells, checks them
// against the format's limits, opens the file and calls the hooks of the derived exporter in a
// fixed order. WriteCells lays the cells out row by row and passes each one on as text or as
// empty. The write helpers share one output stream and throw as soon as it fails.
std::uint8_t TKVRExportToSpreadsheet::CellAlignment(std::uint8_t textAlign) {
    // TA_CENTER contains the TA_RIGHT bit, so it is compared as a whole and first; otherwise
    // centred text would count as right-aligned.
    if ((textAlign & emf::TA_CENTER) == emf::TA_CENTER)
        return 2;
    return (textAlign & emf::TA_RIGHT) ? 1 : 0;
}

std::string GridLimitMessage(const char* format, int rows, int columns, int maxRows, int maxColumns) {
    return "The report's cells make " + std::to_string(rows) + " rows and " + std::to_string(columns) +
           " columns; a " + format + " file holds at most " + std::to_string(maxRows) + " rows and " +
           std::to_string(maxColumns) + " columns: export the pages to separate files";
}

void TKVRExportToSpreadsheet::WriteRecordHeader(int id, int length) {
    Write16(std::uint32_t(id));
    Write16(std::uint32_t(length));
}

void TKVRExportToSpreadsheet::WriteText(std::string_view bytes) {
    out_.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out_)
        throw sys::Exception("Cannot write the file " + fileName_);
}

// Low byte first: 0x0102 is written as 02 01. Bits above the lowest sixteen are dropped.
void TKVRExportToSpreadsheet::Write16(std::uint32_t value) {
    const char bytes[2] = {char(value & 0xFF), char((value >> 8) & 0xFF)};
    WriteText(std::string_view(bytes, 2));
}

void TKVRExportToSpreadsheet::Save(const std::string& fileName) {
    TKVRExportAttributes::Save(fileName);
    struct TFreeCells {
        TKVRExportToSpreadsheet& Self;
        ~TFreeCells() { Self.ClearCells(); }
    } freeCells{*this};
    const int columns = ColumnCount();
    // Limits and texts are checked before the file is opened for truncation, so a report the
    // format cannot hold leaves an existing file as it was. Without columns each cell is a row,
    // hence the cell count.
    CheckGrid(columns ? RowCount() : int(Cells().size()), std::max(columns, 1));
    for (const TKVRMFERecord& cell : Cells())
        if (cell.Kind == TCellKind::Text)
            CheckText(cell.Text);
    fileName_ = fileName;
    out_ = std::ofstream(fileName, std::ios::binary | std::ios::trunc);
    if (!out_)
        throw sys::Exception("Cannot create the file " + fileName);
    try {
        BeginFile();
        WriteDimensions(RowCount(), columns);
        WriteCells();
    } catch (...) {
        // EndFile is still called after a failure, and an error it raises is swallowed so that the
        // first one reaches the caller.
        try {
            EndFile();
        } catch (...) {
            // The first failure is the one to report.
        }
        out_.close();
        throw;
    }
    EndFile();
    out_.close();
    // Closing flushes the buffered bytes, so a full disk may show only here.
    if (!out_)
        throw sys::Exception("Cannot write the file " + fileName);
}

void TKVRExportToSpreadsheet::WriteCells() {
    const int columns = ColumnCount();
    int p = 0, r = 0;
    bool rowOpen = false;
    for (const TKVRMFERecord& cell : Cells()) {
        // A full row is closed only when another cell arrives, which leaves the last row to the
        // code after the loop. Five cells in three columns make one full row and a second one
        // padded with one empty cell.
        if (p >= columns && rowOpen) {
            EndRow();
            rowOpen = false;
            ++r;
            p = 0;
        } else if (p >= columns) {
            p = 0;  // no columns: the cell starts the first row
        }
        if (p == 0) {
            BeginRow();
            rowOpen = true;
        }
        if (cell.Kind == TCellKind::Text && !IsBlank(cell.Text.toStdString())) {
            QString text = cell.Text.left(255);
            // The cut at 255 counts UTF-16 units and can split a surrogate pair; the lone first
            // half is dropped, leaving 254.
            if (!text.isEmpty() && text.back().isHighSurrogate())
                text.chop(1);
            WriteCell(TCellContent::Text, &cell, r, p, text, CellAlignment(cell.TextAlign), cell.Color);
        } else {
            // The record is passed along with the empty kind, so an exporter can still draw a
            // picture from it.
            WriteCell(TCellContent::Empty, &cell, r, p, QString(), 0, ui::clWhite);
        }
        ++p;
    }
    if (rowOpen) {
        for (; p < columns; ++p)
            WriteCell(TCellContent::Empty, nullptr, r, p, QString(), 0, ui::clWhite);
        EndRow();
    }
}

} // namespace tavix::report
