// The DIF lines: TABLE, VECTORS, TUPLES and DATA with their values, "BOT"
// before every tuple, one string value per cell and "EOD" at the end.

#include "export/KVE2DIF.h"

#include "export/KVESheetRecords.h"
#include "export/KVESheetText.h"

namespace tavix::exporter {

namespace {

// The page DIF readers take.
constexpr int kDifCodePage = 1252;

} // namespace

TKVExportToDIF::TKVExportToDIF(QObject* parent) : TKVExportToCellFile(parent)
{
    SetTableType(TTableTypeExport::teDIF);
}

int TKVExportToDIF::OutputCodePage() const
{
    return CharacterSet == TCharacterSet::csASCII_MSDOS ? TKVETextEncoder::OemCodePage : kDifCodePage;
}

void TKVExportToDIF::BeginExport()
{
    encoder_.emplace(CharacterSet, OutputCodePage());
    TKVExportToCellFile::BeginExport();
}

void TKVExportToDIF::EndExport()
{
    TKVExportToCellFile::EndExport();
    encoder_.reset();
}

void TKVExportToDIF::WriteLine(const std::string& text)
{
    line_.assign(text);
    line_ += "\r\n";
    WriteString(line_);
}

std::string TKVExportToDIF::StringValue(const std::string& text, int col)
{
    // A quote ends the string unless doubled, and a line break ends the value.
    std::string flat;
    FlattenLineBreaks(text, '"', flat);
    return "\"" + EncodeCellText(*encoder_, flat, std::string::npos, Statistic.CurrentRow + 1, col + 1) + "\"";
}

void TKVExportToDIF::WriteFileBegin()
{
    TKVExportToCellFile::WriteFileBegin();
    WriteLine("TABLE");
    WriteLine("0,1");
    WriteLine(StringValue(KeyGenerator, 0));
}

void TKVExportToDIF::WriteFileEnd()
{
    TKVExportToCellFile::WriteFileEnd();
    WriteLine("-1,0");
    WriteLine("EOD");
}

void TKVExportToDIF::WriteDimension(int rowCount, int colCount)
{
    TKVExportToCellFile::WriteDimension(rowCount, colCount);
    WriteLine("VECTORS");
    WriteLine("0," + std::to_string(colCount + 1));
    WriteLine("\"\"");
    WriteLine("TUPLES");
    WriteLine("0," + std::to_string(rowCount + 1));
    WriteLine("\"\"");
    WriteLine("DATA");
    WriteLine("0,0");
    WriteLine("\"\"");
}

void TKVExportToDIF::WriteRowBegin()
{
    TKVExportToCellFile::WriteRowBegin();
    WriteLine("-1,0");
    WriteLine("BOT");
}

void TKVExportToDIF::WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col,
                               const std::string& text, TAlignment alignment, const TFont* font, TColor color)
{
    TKVExportToCellFile::WriteCell(field, cellType, row, col, text, alignment, font, color);
    WriteLine("1,0");
    WriteLine(StringValue(text, col));
}

} // namespace tavix::exporter
