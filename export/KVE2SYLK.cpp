// The SYLK lines: ID, extent, widths, one cell line with its format line per
// cell, and the end line.

#include "export/KVE2SYLK.h"

#include "export/KVESheetRecords.h"
#include "export/KVESheetText.h"

namespace tavix::exporter {

TKVExportToSYLK::TKVExportToSYLK(QObject* parent) : TKVExportToCellFile(parent)
{
    SetTableType(TTableTypeExport::teSYLK);
}

void TKVExportToSYLK::BeginExport()
{
    encoder_.emplace(CharacterSet, OutputCodePage());
    TKVExportToCellFile::BeginExport();
}

void TKVExportToSYLK::EndExport()
{
    TKVExportToCellFile::EndExport();
    encoder_.reset();
}

std::string TKVExportToSYLK::FieldValue(const std::string& text, int col)
{
    // A ";" ends a field unless doubled, and a line break ends the record.
    std::string flat;
    FlattenLineBreaks(text, ';', flat);
    return EncodeCellText(*encoder_, flat, std::string::npos, Statistic.CurrentRow + 1, col + 1);
}

void TKVExportToSYLK::WriteString(const std::string& text)
{
    line_.assign(text);
    line_ += "\r\n";
    TKVExportToCellFile::WriteString(line_);
}

void TKVExportToSYLK::WriteFileBegin()
{
    TKVExportToCellFile::WriteFileBegin();
    WriteString("ID;P" + FieldValue(KeyGenerator, 0) + ";N;E");
}

void TKVExportToSYLK::WriteFileEnd()
{
    TKVExportToCellFile::WriteFileEnd();
    WriteString("E");
}

void TKVExportToSYLK::WriteDimension(int rowCount, int colCount)
{
    TKVExportToCellFile::WriteDimension(rowCount, colCount);
    WriteString("B;Y" + std::to_string(rowCount + 1) + ";X" + std::to_string(colCount + 1));
}

void TKVExportToSYLK::WriteColumnWidth(int col, int width)
{
    TKVExportToCellFile::WriteColumnWidth(col, width);
    std::string column = std::to_string(col + 1);
    WriteString("F;W" + column + " " + column + " " + std::to_string(width));
}

void TKVExportToSYLK::WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col,
                                const std::string& text, TAlignment alignment, const TFont* font, TColor color)
{
    TKVExportToCellFile::WriteCell(field, cellType, row, col, text, alignment, font, color);
    WriteString("C;Y" + std::to_string(row + 1) + ";X" + std::to_string(col + 1) + ";K\"" + FieldValue(text, col) +
                "\"");
    char side = alignment == TAlignment::taRightJustify ? 'R' : alignment == TAlignment::taCenter ? 'C' : 'L';
    WriteString(std::string("F;FG0") + side);
}

} // namespace tavix::exporter
