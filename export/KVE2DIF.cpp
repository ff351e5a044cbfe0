// The DIF lines: TABLE, VECTORS, TUPLES and DATA with their values, "BOT"
// before every tuple, a numeric or string value per cell and "EOD" at the end.

#include "export/KVE2DIF.h"

#include "export/KVESheetRecords.h"
#include "export/KVESheetText.h"
#include "platform/sys/Exception.h"
#include "platform/sys/TextEncoding.h"

#include <algorithm>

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
    // A quote ends the string unless doubled; a line break inside the
    // quotes belongs to the value, as readers take it.
    std::string doubled;
    doubled.reserve(text.size());
    for (char c : text) {
        doubled += c;
        if (c == '"')
            doubled += c;
    }
    return "\"" + EncodeCellText(*encoder_, doubled, std::string::npos, Statistic.CurrentRow + 1, col + 1) + "\"";
}

void TKVExportToDIF::ReadAhead(TKVECustomDataEngine& source)
{
    TKVExportToCellFile::ReadAhead(source);
    // Readers take a DIF file's bytes in code page 1252, so a choice of
    // UTF-8 would be written in that page all the same.
    if (CharacterSet != TCharacterSet::csASCII_MSDOS && CodePage == tavix::sys::kUtf8CodePage)
        throw tavix::sys::Exception("A DIF file cannot be written in code page " + std::to_string(CodePage) +
                                    ": its readers take code page " + std::to_string(kDifCodePage) +
                                    ". Choose code page " + std::to_string(kDifCodePage) + ". Nothing was written.");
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
    // The count passed holds one column more than there are; header and
    // footer lines take a tuple each besides the rows.
    WriteLine("VECTORS");
    WriteLine("0," + std::to_string(std::max(1, colCount - 1)));
    WriteLine("\"\"");
    WriteLine("TUPLES");
    WriteLine("0," + std::to_string(int(Header.size()) + rowCount + int(Footer.size())));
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
    // Numbers, and dates as their day numbers, are numeric values that a
    // spreadsheet can sum.
    double number = 0;
    if (InTable && SheetNumber(field, cellType, text, Options.Contains(TKVOption::soFieldMask), number) !=
                           TSheetNumberKind::snNone) {
        WriteLine("0," + SheetNumberText(number));
        WriteLine("V");
        return;
    }
    WriteLine("1,0");
    WriteLine(StringValue(text, col));
}

} // namespace tavix::exporter
