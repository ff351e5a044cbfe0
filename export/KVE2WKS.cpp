// The records of the Lotus and Quattro writers. Dates, times and Booleans
// arrive as labels holding their formatted text.

#include "export/KVE2WKS.h"

#include "export/KVESheetRecords.h"
#include "platform/sys/StrConv.h"

namespace tavix::exporter {

namespace {

constexpr unsigned kBof = 0, kEof = 1, kRange = 6, kColW1 = 8, kBlank = 12, kInteger = 13, kNumber = 14, kLabel = 15;
constexpr int kMaxColumn = 255;
// Prefix, (Quattro) length, text and the closing zero take at most 255 bytes.
constexpr std::size_t kLabelLimit = 253;
// The worksheet files name no code page: their readers take 8-bit text as
// the Lotus character set's default group, DOS page 850. A page the user
// chooses is written as chosen.
constexpr int kLotusCodePage = 850;

unsigned LotusFormatByte(unsigned opcode)
{
    switch (opcode) {
    case kBlank: return 0x22;
    case kInteger: return 0x82;
    default: return 0xF1;
    }
}

char LabelPrefix(TAlignment alignment)
{
    switch (alignment) {
    case TAlignment::taRightJustify: return '"';
    case TAlignment::taCenter: return '^';
    default: return '\'';
    }
}

} // namespace

TKVExportToWKS::TKVExportToWKS(QObject* parent)
    : TKVExportToWKS(parent, {0x0404, true, "Lotus 1-2-3 spreadsheet can not contain more than 65536 rows"})
{
    SetTableType(TTableTypeExport::teWKS);
}

TKVExportToWKS::TKVExportToWKS(QObject* parent, const TWorksheetFlavour& flavour)
    : TKVExportToCellFile(parent), flavour_(flavour)
{
    CodePage = kLotusCodePage;
}

TKVExportToQuattro::TKVExportToQuattro(QObject* parent)
    : TKVExportToWKS(parent, {0x5120, false, "Quattro Pro spreadsheet can not contain more than 65536 rows", true})
{
    SetTableType(TTableTypeExport::teQuattro);
}

void TKVExportToWKS::BeginExport()
{
    encoder_.emplace(CharacterSet, OutputCodePage());
    TKVExportToCellFile::BeginExport();
}

void TKVExportToWKS::EndExport()
{
    TKVExportToCellFile::EndExport();
    encoder_.reset();
}

void TKVExportToWKS::WriteRecord(unsigned opcode, const std::string& body)
{
    record_.clear();
    AppendUInt16(record_, opcode);
    AppendUInt16(record_, unsigned(body.size()));
    record_ += body;
    WriteString(record_);
}

void TKVExportToWKS::WriteFileBegin()
{
    TKVExportToCellFile::WriteFileBegin();
    rowLimitReached_ = false;
    rangeAt_.reset();
    lastRow_ = -1;
    lastCol_ = -1;
    WriteRecord(kBof, UInt16Bytes(flavour_.Version));
}

void TKVExportToWKS::WriteFileEnd()
{
    TKVExportToCellFile::WriteFileEnd();
    WriteRecord(kEof, {});
    // Refused and cancelled records leave the announced range too large, and
    // header and footer lines lie outside it: the range becomes what was written.
    if (rangeAt_ && OutputStream)
        OutputStream->WriteAt(*rangeAt_, UInt16Bytes(unsigned(std::max(lastCol_, 0))) +
                                             UInt16Bytes(unsigned(std::max(lastRow_, 0))));
    rangeAt_.reset();
}

void TKVExportToWKS::WriteFooter()
{
    // Past the row limit the footer lines would not fit either; the file
    // still ends properly.
    if (!rowLimitReached_) {
        TKVExportToCellFile::WriteFooter();
        return;
    }
    Statistic.Section = 4;
    WriteFileEnd();
}

void TKVExportToWKS::WriteDimension(int rowCount, int colCount)
{
    TKVExportToCellFile::WriteDimension(rowCount, colCount);
    if (OutputStream)
        rangeAt_ = OutputStream->Position() + 8;
    body_.clear();
    AppendUInt16(body_, 0);
    AppendUInt16(body_, 0);
    AppendUInt16(body_, unsigned(std::min(colCount, kMaxColumn) - 1));
    AppendUInt16(body_, unsigned(rowCount - 1));
    WriteRecord(kRange, body_);
}

void TKVExportToQuattro::WriteColumnWidth(int col, int width)
{
    TKVExportToWKS::WriteColumnWidth(col, width);
    if (width < 1 || col > 255)
        return;
    std::string body = UInt16Bytes(unsigned(col));
    AppendUInt8(body, unsigned(width == 10 ? 12 : width));
    WriteRecord(kColW1, body);
}

std::size_t TKVExportToWKS::LabelTextLimit() const
{
    return kLabelLimit - (flavour_.LabelLength ? 1 : 0);
}

void TKVExportToWKS::RaiseLabelTooLong(std::size_t bytes, int line, int col) const
{
    throw tavix::sys::Exception("The text of line " + std::to_string(line) + ", column " + std::to_string(col) +
                                " takes " + std::to_string(bytes) + " bytes; a cell of this format holds at most " +
                                std::to_string(LabelTextLimit()) + ". Nothing was written.");
}

void TKVExportToWKS::ReadAhead(TKVECustomDataEngine& source)
{
    RefuseLinesPast(kSheetRowLimit, flavour_.RowLimitMessage);
    // A label cut short would pass for the whole text.
    auto check = [this](const std::string& text, int line, int col) {
        const std::string bytes = encoder_->Encode(text);
        if (bytes.size() > LabelTextLimit())
            RaiseLabelTooLong(bytes.size(), line, col);
    };
    for (int i = 0; i < int(Header.size()); ++i)
        check(Header[i].toStdString(), i + 1, 1);
    for (int i = 0; i < int(Footer.size()); ++i)
        check(Footer[i].toStdString(), i + 1, 1);
    if (OnBeforeRecord)
        return;
    std::vector<int> place(std::size_t(Columns.Count()), 0);
    for (int i = 0, k = 0; i < Columns.Count(); ++i)
        if (Columns[i].Visible)
            place[std::size_t(i)] = ++k;
    std::string text;
    ForEachFieldValue(source, [&](int recNo, int i, tavix::db::TField& field) {
        GetFieldText(&field, text);
        check(text, int(Header.size()) + TitleRowCount + recNo, place[std::size_t(i)]);
    });
}

void TKVExportToWKS::RaiseRowLimit()
{
    rowLimitReached_ = true;
    throw tavix::sys::Exception(flavour_.RowLimitMessage);
}

void TKVExportToWKS::WriteRowBegin()
{
    TKVExportToCellFile::WriteRowBegin();
    // The row field is 16 bits wide: later rows would wrap onto the first ones.
    if (Statistic.CurrentRow >= kSheetRowLimit)
        RaiseRowLimit();
}

void TKVExportToWKS::WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col,
                               const std::string& text, TAlignment alignment, const TFont* font, TColor color)
{
    if (col > kMaxColumn)
        return;
    TKVExportToCellFile::WriteCell(field, cellType, row, col, text, alignment, font, color);
    // The loop's line counter also advances over refused records, so a row
    // can pass the limit before the line count does.
    if (row >= kSheetRowLimit)
        RaiseRowLimit();
    TCellType kind = cellType;
    std::int32_t integer = 0;
    if (Options.Contains(TKVOption::soFieldMask)) {
        kind = TCellType::ctString;
    } else if (text.empty() && (kind == TCellType::ctInteger || kind == TCellType::ctDouble ||
                                kind == TCellType::ctCurrency)) {
        // A NULL number stays an empty cell, not a zero.
        kind = TCellType::ctBlank;
    } else if (kind == TCellType::ctInteger) {
        if (!tavix::sys::TryStrToInt(text, integer))
            integer = 0;
        if (integer < -32767 || integer > 32767)
            kind = TCellType::ctDouble;
    }
    unsigned opcode = kLabel;
    switch (kind) {
    case TCellType::ctBlank: opcode = kBlank; break;
    case TCellType::ctInteger: opcode = kInteger; break;
    case TCellType::ctDouble:
    case TCellType::ctCurrency: opcode = kNumber; break;
    default: break;
    }
    body_.clear();
    AppendUInt8(body_, flavour_.FormatBytes ? LotusFormatByte(opcode) : 0);
    AppendUInt16(body_, unsigned(col));
    AppendUInt16(body_, unsigned(row));
    switch (opcode) {
    case kInteger:
        AppendUInt16(body_, unsigned(std::uint16_t(std::int16_t(integer))));
        break;
    case kNumber:
        AppendDouble(body_, ParseFloat(text, 0));
        break;
    case kLabel: {
        body_ += LabelPrefix(alignment);
        const std::string bytes =
                EncodeCellText(*encoder_, text, std::string::npos, Statistic.CurrentRow + 1, col + 1);
        // Where the read-ahead could not look (records a handler lets
        // through), the run stops here and its file goes.
        if (bytes.size() > LabelTextLimit())
            RaiseLabelTooLong(bytes.size(), Statistic.CurrentRow + 1, col + 1);
        if (flavour_.LabelLength)
            AppendUInt8(body_, unsigned(bytes.size()));
        body_ += bytes;
        body_ += '\0';
        break;
    }
    default:
        break;
    }
    WriteRecord(opcode, body_);
    lastRow_ = std::max(lastRow_, row);
    lastCol_ = std::max(lastCol_, col);
}

} // namespace tavix::exporter
