// The table document exporters' common walk: the arranged cells row by row
// and cell by cell through seven operations a format fills in (file begin
// and end, dimensions, row begin and end, one cell, a record header).
#pragma once

#include "report/ExportAttributes.h"

#include <QString>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace tavix::report {

enum class TCellContent : std::uint8_t { Empty = 0, Text = 3 };

class TKVRExportToSpreadsheet : public TKVRExportAttributes {
public:
    // Arranges the cells and writes the file through the operations below;
    // EndFile runs also when a step fails, before the failure goes on.
    void Save(const std::string& fileName) override;

    // A cell's alignment as the walk hands it on: 0 left, 1 right, 2 centre,
    // from the text-align mode recorded with the cell.
    static std::uint8_t CellAlignment(std::uint8_t textAlign);

protected:
    virtual void WriteRecordHeader(int id, int length);
    virtual void BeginFile() {}
    virtual void EndFile() {}
    virtual void WriteDimensions(int /*rows*/, int /*columns*/) {}
    virtual void BeginRow() {}
    virtual void EndRow() {}
    // `cell` is null for the blanks that complete the last row; `text` is at
    // most 255 characters.
    virtual void WriteCell(TCellContent /*kind*/, const TKVRMFERecord* /*cell*/, int /*row*/, int /*column*/,
                           const QString& /*text*/, std::uint8_t /*alignment*/, ui::TColor /*color*/) {}
    // Raises before the file is made when the grid passes the format's
    // limits; the base has none.
    virtual void CheckGrid(int /*rows*/, int /*columns*/) const {}
    // Raises before the file is made for a text the format cannot hold; the
    // base holds every text.
    virtual void CheckText(const QString& /*text*/) const {}

    void WriteText(std::string_view bytes);
    void Write16(std::uint32_t value);
    const std::string& FileName() const { return fileName_; }

private:
    void WriteCells();

    std::ofstream out_;
    std::string fileName_;
};

// Raised for a grid a format cannot hold.
std::string GridLimitMessage(const char* format, int rows, int columns, int maxRows, int maxColumns);

} // namespace tavix::report
