// The SYLK lines: ID, the date pictures, extent, widths, one cell line with
// its format line per cell, and the end line.

#include "export/KVE2SYLK.h"

#include "export/KVESheetRecords.h"
#include "export/KVESheetText.h"

#include <algorithm>

namespace tavix::exporter {

namespace {

// The pictures written after the ID line, by their index in the file.
constexpr int kDatePicture = 0, kDateTimePicture = 1, kTimePicture = 2;
const char* const kPictures[] = {"yyyy\\-mm\\-dd", "yyyy\\-mm\\-dd hh:mm:ss", "hh:mm:ss"};

} // namespace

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
    std::string escaped;
    EscapeSylkText(text, escaped);
    return EncodeCellText(*encoder_, escaped, std::string::npos, Statistic.CurrentRow + 1, col + 1);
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
    for (const char* picture : kPictures)
        WriteString(std::string("P;P") + picture);
}

void TKVExportToSYLK::WriteFileEnd()
{
    TKVExportToCellFile::WriteFileEnd();
    WriteString("E");
}

void TKVExportToSYLK::WriteDimension(int rowCount, int colCount)
{
    TKVExportToCellFile::WriteDimension(rowCount, colCount);
    // The count passed holds one column more than there are; header and
    // footer lines take a row each besides the rows.
    WriteString("B;Y" + std::to_string(int(Header.size()) + rowCount + int(Footer.size())) + ";X" +
                std::to_string(std::max(1, colCount - 1)));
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
    const std::string place = "C;Y" + std::to_string(row + 1) + ";X" + std::to_string(col + 1) + ";K";
    const char side = alignment == TAlignment::taRightJustify ? 'R' : alignment == TAlignment::taCenter ? 'C' : 'L';
    // Numbers, and dates as their day numbers shown through a picture, are
    // numeric cells that a spreadsheet can sum.
    double number = 0;
    const TSheetNumberKind kind =
            InTable ? SheetNumber(field, cellType, text, Options.Contains(TKVOption::soFieldMask), number)
                    : TSheetNumberKind::snNone;
    if (kind == TSheetNumberKind::snNone) {
        WriteString(place + "\"" + FieldValue(text, col) + "\"");
        WriteString(std::string("F;FG0") + side);
        return;
    }
    WriteString(place + SheetNumberText(number));
    const int picture = kind == TSheetNumberKind::snDate       ? kDatePicture
                        : kind == TSheetNumberKind::snDateTime ? kDateTimePicture
                        : kind == TSheetNumberKind::snTime     ? kTimePicture
                                                               : -1;
    if (picture < 0)
        WriteString(std::string("F;FG0") + side);
    else
        WriteString("F;P" + std::to_string(picture) + ";FG0" + side);
}

} // namespace tavix::exporter
