// The Excel workbook reader: the record loops of plain files and of compound
// documents, the record dispatch, and the tables (formats, XFs, fonts, names,
// shared strings) cells are read against.
#include "import/KVXLS.h"

#include "import/CompoundFile.h"
#include "import/SheetRecords.h"
#include "import/WideText.h"

#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

namespace tavix::importer {

using tavix::sys::Exception;
using tavix::sys::Variant;

namespace {

// Reads Excel workbooks, both plain BIFF record files and compound documents, and raises events
// for sheets, cells, sizes and dimensions. ReadPlain and ReadWorkbook walk the records and pass
// them through Dispatch to HandleRecord, which fills the format, XF and shared-string tables or
// reports cells against them, so the tables must come before the cells that index them. Version
// and the workbook code page decide field offsets and text decoding. The formula and shared-string
// handlers move the common Stream themselves, which is why each loop sets its resume point before
// dispatching.
constexpr uint16_t BOF_MASK = 0x00FF, BOF_LOW = 0x09;
constexpr uint16_t EOF_RECORD = 0x000A, CONTINUE = 0x003C, SST = 0x00FC;
constexpr uint16_t STRING = 0x0207, STRING_BIFF2 = 0x0007, SHRFMLA = 0x00BC, SHRFMLA_OLD = 0x04BC;
constexpr uint16_t SHEET_WORKBOOK = 0x0005, SHEET_WORKSHEET = 0x0010, SHEET_MACRO = 0x0040;
constexpr int MaxRows = 65536, MaxColumns = 256;

const char* const BuiltInFormats[50] = {
    "General", "0", "0.00", "#,##0", "#,##0.00", "($#,##0_);($#,##0)", "($#,##0_);[Red]($#,##0)",
    "($#,##0.00_);($#,##0.00)", "($#,##0.00_);[Red]($#,##0.00)", "0%", "0.00%", "0.00E+00", "# ?/?", "# ?" "?/??",
    "m/d/yy", "d-mmm-yy", "d-mmm", "mmm-yy", "h:mm AM/PM", "h:mm:ss AM/PM", "h:mm", "h:mm:ss", "m/d/yy h:mm",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, "(#,##0_);(#,##0)", "(#,##0_);[Red](#,##0)", "(#,##0.00_);(#,##0.00)",
    "(#,##0.00_);[Red](#,##0.00)", "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)",
    "_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)", "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)",
    "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", "mm:ss", "[h]:mm:ss", "mm:ss.0", "##0.0E+0", "@"};

// Entries 0 and 1 only keep the positions aligned with the stored colour index; PaletteColor does
// not return them.
const TXLSColor Palette[17] = {{0, 0, 0},       {0, 0, 0},       {0, 0, 255},     {0, 255, 255}, {0, 255, 0},
                               {255, 0, 255},   {255, 0, 0},     {255, 255, 0},   {255, 255, 255}, {0, 0, 128},
                               {0, 128, 128},   {0, 128, 0},     {128, 0, 128},   {128, 0, 0},   {128, 128, 0},
                               {128, 128, 128}, {192, 192, 192}};

// Indexes outside 2 to 16 give the default colour instead of reading past the table.
TXLSColor PaletteColor(int index)
{
    return index >= 2 && index <= 16 ? Palette[index] : TXLSColor{};
}

// Only the low two bits count, so callers may pass a value with other bits set: 6 has the low bits
// 2 and means centred, while 0 and 4 both fall back to left.
TAlignment AlignmentOf(int bits)
{
    if ((bits & 3) == 3)
        return TAlignment::taRightJustify;
    if ((bits & 3) == 2)
        return TAlignment::taCenter;
    return TAlignment::taLeftJustify;
}

std::string ReadWhole(std::istream& stream)
{
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return std::move(bytes).str();
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

} // namespace

// The workbook's records held in memory, read header by header. Every read
// is checked against the bytes left; a record is never read past the end.
struct TMSExcel::Stream {
    explicit Stream(const std::string& bytes) : data(bytes) {}

    // A reference and not a copy: the string handed to the constructor must outlive the Stream.
    const std::string& data;
    size_t pos = 0;
    // Where reading goes on when a record's failure is passed over.
    size_t resume = 0;

    size_t Left() const { return data.size() - pos; }
    const uint8_t* At(size_t at) const { return reinterpret_cast<const uint8_t*>(data.data()) + at; }
    // False at the end of the stream; a header cut off is an error.
    bool Header(TBIFFRecordHeader& header)
    {
        if (Left() == 0)
            return false;
        // No bytes left is the normal end of the stream, while one to three bytes are a header cut
        // short.
        if (Left() < 4)
            throw Exception("Record header truncated at offset " + std::to_string(pos));
        const uint8_t* p = At(pos);
        // Both header words are stored low byte first, so the bytes 09 08 read as type 0x0809.
        header.RecType = uint16_t(p[0] | (p[1] << 8));
        header.RecLen = uint16_t(p[2] | (p[3] << 8));
        pos += 4;
        return true;
    }
    // Takes the body whole and leaves pos at the next header. The length is checked against the
    // buffer limit and against the bytes left before pos moves, so a refused record leaves pos
    // just after its header.
    TRecordBody Body(const TBIFFRecordHeader& header)
    {
        if (header.RecLen > RecordBufferSize)
            throw Exception(RecordName(header.RecType) + " body of " + std::to_string(header.RecLen) +
                            " bytes is longer than the 32768-byte record buffer");
        if (Left() < header.RecLen)
            throw Exception(RecordName(header.RecType) + " is truncated: body of " +
                            std::to_string(header.RecLen) + " bytes runs past the end of the stream");
        TRecordBody body(header.RecType, At(pos), header.RecLen);
        pos += header.RecLen;
        return body;
    }
    // Passes over a body without building a record. It has no buffer limit, so it also serves the
    // oversized records and the shared-string table, whose length may exceed what Body accepts.
    void Skip(const TBIFFRecordHeader& header)
    {
        if (Left() < header.RecLen)
            throw Exception(RecordName(header.RecType) + " is truncated: body of " +
                            std::to_string(header.RecLen) + " bytes runs past the end of the stream");
        pos += header.RecLen;
    }
};

// Known codes return a literal, but the default case returns a pointer into the caller's buffer.
// The result is therefore good only while that buffer lives unchanged, and the callers here copy
// it into a string at once.
const char* TMSExcel::ErrorText(int code, std::string& buffer)
{
    switch (code) {
    case 0: return "#NULL!";
    case 7: return "#DIV/0!";
    case 15: return "#VALUE!";
    case 23: return "#REF!";
    case 29: return "#NAME?";
    case 36: return "#NUM!";
    case 42: return "#N/A";
    default: buffer = "Unknown error code " + std::to_string(code); return buffer.c_str();
    }
}

double TMSExcel::RKToNumber(uint32_t rk)
{
    double number;
    // Bit 1 marks a 30-bit signed integer and bit 0 a division by 100. Clearing the two flag bits
    // first makes the division by 4 exact for negative values too. For rk = 4939 both flags are
    // set: 4936 / 4 is 1234, and the result is 12.34.
    if (rk & 2) {
        number = double(int32_t(rk & ~3u) / 4);
    } else {
        // Otherwise the value is the top of a double whose lower 34 bits are zero: 0x3FF00000
        // becomes 0x3FF0000000000000, which is 1.0.
        const uint64_t bits = uint64_t(rk & ~3u) << 32;
        std::memcpy(&number, &bits, sizeof number);
    }
    return (rk & 1) ? number / 100 : number;
}

// Clears what an earlier load left in the tables. Formats, XFs and sheets are found by position,
// so a leftover entry would shift the meaning of every index in the next workbook.
void TMSExcel::Prepare()
{
    TSpreadSheetFile::Prepare();
    SummaryInformation.Clear();
    projectText_.clear();
    macroText_.clear();
    formats_.assign(std::size(BuiltInFormats), std::string());
    // Null entries stay empty strings, which IsDateFormat takes as no date. Assigning a null
    // pointer to a string would be undefined.
    for (size_t i = 0; i < std::size(BuiltInFormats); ++i)
        if (BuiltInFormats[i])
            formats_[i] = BuiltInFormats[i];
    xfs_.clear();
    fonts_.clear();
    names_.clear();
    vbaItems_.clear();
    sheets_.clear();
    // A second load's LABELSST indexes count from the start of its own table.
    sst_.clear();
    // Zero stands for no code page record seen yet, and TextCodePage then falls back to the
    // import's CodePage.
    workbookCodePage_ = 0;
    // ReadWorkbook raises the index at each sheet's BOF, so starting at -1 makes the first sheet
    // 0.
    SheetIndex = -1;
}

namespace {

// A workbook of Excel 2007 and later is a zip archive of XML parts; its
// first part names lie uncompressed in the archive's local headers.
void RefuseOpenXml(const std::string& bytes)
{
    // Both signs are needed: the zip signature alone would also match archives that are not
    // workbooks. The search through the bytes runs only when the signature matches.
    if (bytes.compare(0, 4, "PK\x03\x04") == 0 && bytes.find("xl/") != std::string::npos)
        throw Exception("The file is an Excel 2007 or later workbook (.xlsx), which this import does not read. "
                        "Save it as an Excel 97-2003 workbook (.xls) and import that file.");
}

} // namespace

void TMSExcel::LoadFromFile(const std::string& fileName)
{
    TSpreadSheetFile::LoadFromFile(fileName);
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        throw Exception("Cannot open file \"" + fileName + "\"");
    const std::string bytes = ReadWhole(file);
    // Done before the file form is chosen, because a zip archive would otherwise end in the
    // general message that the file is not an Excel file.
    RefuseOpenXml(bytes);
    if (TCompoundFile::IsCompoundFile(bytes))
        ReadStorage(bytes);
    else
        ReadPlain(bytes);
}

void TMSExcel::LoadFromStream(std::istream& stream)
{
    TSpreadSheetFile::LoadFromStream(stream);
    const std::string bytes = ReadWhole(stream);
    RefuseOpenXml(bytes);
    // A stream must hold a compound document. The plain record form is accepted only by
    // LoadFromFile.
    if (!TCompoundFile::IsCompoundFile(bytes))
        throw Exception("File is not valid Excel Workbook");
    ReadStorage(bytes);
}

// Maps the stored code page to one the decoder can use. 1200 is passed on as a mark for ByteText,
// 367 is ASCII and so a subset of 1252, and a missing or unsupported page gives way to the
// import's CodePage.
int TMSExcel::TextCodePage() const
{
    switch (workbookCodePage_) {
    case 0: return CodePage;
    case 1200: return 1200;
    case 367:
    case 0x8001: return 1252;
    default: return tavix::sys::IsSupportedCodePage(workbookCodePage_) ? workbookCodePage_ : CodePage;
    }
}

std::u16string TMSExcel::ByteText(std::string_view bytes) const
{
    const int codePage = TextCodePage();
    if (codePage != 1200)
        return DecodeWide(bytes, codePage);
    // Unicode workbooks store 8-bit characters with their high byte dropped.
    std::u16string text;
    text.reserve(bytes.size());
    // Going through uint8_t keeps the byte's value: 0xE9 becomes U+00E9, where a signed char would
    // be extended to U+FFE9.
    for (char c : bytes)
        text += char16_t(uint8_t(c));
    return text;
}

// Reads a BIFF8 string whose option byte is at optionAt, with count in characters and not bytes.
// Bits 0x08 and 0x04 announce a 2-byte and a 4-byte size field that stand before the characters
// and are stepped over. With optionAt 8, options 0x09 and count 5, the text is the 10 bytes from
// offset 11. The formatting runs and extension data behind the text are not read.
std::u16string TMSExcel::Biff8Text(const TRecordBody& body, size_t optionAt, size_t count) const
{
    const uint8_t options = body.U8(optionAt);
    size_t at = optionAt + 1;
    if (options & 0x08)
        at += 2;
    if (options & 0x04)
        at += 4;
    if ((options & 0x01) == 0)
        return ByteText(body.Bytes(at, (long long)count));
    return LittleEndianUtf16(body.Bytes(at, 2 * (long long)count));
}

bool TMSExcel::IsDateFormat(int xf) const
{
    // BIFF2 cells that pass -1 have no XF entry, so their numbers are not taken for dates.
    if (xf < 0)
        return false;
    // An XF index beyond the table is used as the format index itself. A known XF supplies its own
    // format, where 0 is "General" and -1 means that the record named none.
    int format = xf;
    if (size_t(xf) < xfs_.size()) {
        format = xfs_[size_t(xf)].FormatIndex;
        if (format <= 0)
            return false;
    }
    if (size_t(format) >= formats_.size())
        return false;
    std::string text = formats_[size_t(format)];
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Any doubled d, m or y counts, without regard to case. Format 15, "d-mmm-yy", matches, and so
    // does the pure time "h:mm" through its "mm".
    return text.find("dd") != std::string::npos || text.find("mm") != std::string::npos ||
           text.find("yy") != std::string::npos;
}

TAlignment TMSExcel::XFAlignment(int xf) const
{
    return xf >= 0 && size_t(xf) < xfs_.size() ? xfs_[size_t(xf)].Alignment : TAlignment::taLeftJustify;
}

// The column argument is an offset added to the column stored in the record, which lets records
// holding several cells share this method: with stored column 3 and offset 2 the cell is in column
// 5. The highest row and column are noted for ReadPlain's closing dimensions, and only when a cell
// handler is set.
void TMSExcel::Report(const TRecordBody& body, int column, int xf, const Variant& value, TAlignment alignment)
{
    if (!OnCellValue)
        return;
    const int row = body.U16(0);
    column += body.U16(2);
    if (column >= MaxColumns)
        throw Exception(RecordName(body.Code()) + " addresses column " + std::to_string(column) +
                        ", beyond the workbook's " + std::to_string(MaxColumns) + " columns");
    OnCellValue(this, SheetIndex, row, column, xf, value, alignment);
    highestRow_ = std::max(highestRow_, row);
    highestColumn_ = std::max(highestColumn_, column);
}

// A number is reported as a date purely because of its cell's format, so the XF and format records
// must have been read by now.
void TMSExcel::ReportNumber(const TRecordBody& body, int column, int xf, double number)
{
    Report(body, column, xf, IsDateFormat(xf) ? Variant::FromDate(number) : Variant(number), XFAlignment(xf));
}

// Returns false only for a code without a handler, which is how BOF and EOF records reach the
// loops. A failure that the callback passes over counts as handled.
bool TMSExcel::Dispatch(const TRecordBody& body, Stream* stream)
{
    if (OnRecord) {
        const TBIFFRecordHeader header{body.Code(), uint16_t(body.Size())};
        OnRecord(this, header, body.Data());
    }
    try {
        return HandleRecord(body, stream);
    } catch (const std::exception& error) {
        bool abort = true;
        if (OnErrorProcess)
            OnErrorProcess(this, error, abort);
        if (abort)
            throw;
        // The formula and shared-string handlers may have failed with the stream partway through a
        // record. Going back to resume makes the next read start on a header again.
        if (stream)
            stream->pos = stream->resume;
        return true;
    }
}

bool TMSExcel::HandleRecord(const TRecordBody& body, Stream* stream)
{
    const size_t length = body.Size();
    // Cells of BIFF2 records carry their alignment themselves.
    const auto biff2Alignment = [&] { return AlignmentOf(body.U8(6)); };
    std::string buffer;
    switch (body.Code()) {
    case 0x0001:
        if (LoadNULLs)
            Report(body, 0, body.U16(4), Variant::Null(), biff2Alignment());
        return true;
    // These BIFF2 cells keep three attribute bytes at 4 to 6, so the value starts at 7. The -1
    // says that there is no XF index.
    case 0x0002: Report(body, 0, -1, Variant::FromInteger(body.U16(7)), biff2Alignment()); return true;
    case 0x0003: Report(body, 0, -1, Variant(body.F64(7)), biff2Alignment()); return true;
    case 0x0004:
        Report(body, 0, -1, Variant(WideToUtf8(ByteText(body.Bytes(8, body.U8(7))))), biff2Alignment());
        return true;
    case 0x0005:
    case 0x0205: {
        const int xf = body.U16(4);
        const TAlignment alignment = Version <= TExcelVersion::evExcel2 ? biff2Alignment() : XFAlignment(xf);
        // Byte 7 tells whether byte 6 is an error code or a truth value: 42 with the flag set
        // gives "#N/A", and 1 without it gives true.
        if (body.U8(7) != 0)
            Report(body, 0, xf, Variant(std::string(ErrorText(body.U8(6), buffer))), alignment);
        else
            Report(body, 0, xf, Variant(body.U8(6) != 0), alignment);
        return true;
    }
    case 0x0006:
    case 0x0206:
    case 0x0406:
        // Without a cell handler the formula is not read at all. A STRING record behind it then
        // comes to the loop, where it has no handler and is passed over.
        if (OnCellValue)
            ReadFormula(body, stream);
        return true;
    case 0x0018:
    case 0x0218: ReadName(body); return true;
    case 0x0024:
        if (OnColumnWidth)
            for (int c = body.U8(0), last = body.U8(1); c <= last; ++c)
                OnColumnWidth(this, SheetIndex, c, body.U8(3));
        return true;
    case 0x002F: throw Exception("Could not read the password protected file");
    case 0x0031:
    case 0x0231: ReadFont(body); return true;
    // Affects only texts decoded from here on; those already stored in the tables are not decoded
    // again.
    case 0x0042: workbookCodePage_ = body.U16(0); return true;
    case 0x0043:
    case 0x00E0:
    case 0x0243:
    case 0x0443: ReadXF(body); return true;
    case 0x007D:
        if (OnColumnWidth) {
            // Writers mark "to the last column" with 256; columns stop at 255.
            const int last = std::min<int>(body.U16(2), MaxColumns - 1);
            const int width = body.U16(4);
            for (int c = body.U16(0); c <= last; ++c)
                OnColumnWidth(this, SheetIndex, c, width);
        }
        return true;
    case 0x007E:
    case 0x027E: ReportNumber(body, 0, body.U16(4), RKToNumber(body.U32(6))); return true;
    case 0x0085: {
        SheetEntry entry;
        // The stream offset of the sheet's BOF, which ReadWorkbook jumps to when the sheet before
        // it is skipped. Entries keep the record order, because SheetIndex is used to look them
        // up.
        entry.Position = body.U32(0);
        const size_t count = body.U8(6);
        entry.Name = Biff8() ? Biff8Text(body, 7, count) : ByteText(body.Bytes(7, (long long)count));
        sheets_.push_back(std::move(entry));
        return true;
    }
    case 0x00BD: {
        // Four address bytes stand before the cells and a last-column word behind them, with six
        // bytes per cell. A body of 24 bytes holds 3 cells, with XF words at 4, 10 and 16. The
        // length test keeps the unsigned subtraction from wrapping.
        const size_t count = length >= 6 ? (length - 6) / 6 : 0;
        for (size_t i = 0; i < count; ++i)
            ReportNumber(body, int(i), body.U16(4 + 6 * i), RKToNumber(body.U32(6 + 6 * i)));
        return true;
    }
    case 0x00BE:
        if (LoadNULLs) {
            // Three words are not XF indexes: the row, the first column and the last column. A
            // body of 12 bytes has 6 words and so 3 blank cells; a shorter body than three words
            // gives none.
            const size_t count = length / 2 >= 3 ? length / 2 - 3 : 0;
            for (size_t i = 0; i < count; ++i) {
                const int xf = body.U16(4 + 2 * i);
                Report(body, int(i), xf, Variant::Null(), XFAlignment(xf));
            }
        }
        return true;
    case SST:
        // The table can run on into CONTINUE records, so its handler reads from the stream and not
        // from the body it was dispatched with.
        if (!stream)
            throw Exception("SST record outside a workbook stream");
        ReadSST(*stream);
        return true;
    case 0x00FD: {
        const int xf = body.U16(4);
        const uint32_t index = body.U32(6);
        // The table has to be read before the cells that refer to it. An index equal to its size
        // is already out of range.
        if (index >= sst_.size())
            throw Exception("LABELSST refers to shared string " + std::to_string(index) + " of " +
                            std::to_string(sst_.size()));
        Report(body, 0, xf, Variant(WideToUtf8(sst_[index])), XFAlignment(xf));
        return true;
    }
    case 0x01C0: Version = TExcelVersion::evExcel9; return true;
    case 0x0200: {
        int64_t firstRow = 0, lastRow, firstColumn = 0, lastColumn;
        if (Biff8()) {
            firstRow = body.U32(0);
            lastRow = body.U32(4);
            firstColumn = body.U16(8);
            lastColumn = body.U16(10);
        } else {
            // Before BIFF8 only the last row and column are read, and the first ones stay 0. A
            // stored last row of 9 becomes 10, one past the last.
            lastRow = int64_t(body.U16(2)) + 1;
            lastColumn = int64_t(body.U16(6)) + 1;
        }
        // Before BIFF8 the stored last column is already one past the last, and one more is added to it.
        const int64_t columnLimit = Biff8() ? MaxColumns : MaxColumns + 1;
        // A BIFF8 last column may be at most 256; in older files a stored 256 becomes 257 and
        // still passes. The check works on 64-bit values, because the 32-bit row fields may not
        // fit the int they are narrowed to afterwards.
        if (lastRow > MaxRows || lastColumn > columnLimit || firstRow > lastRow || firstColumn > lastColumn)
            throw Exception("Dimensions record declares rows " + std::to_string(firstRow) + " to " +
                            std::to_string(lastRow) + " and columns " + std::to_string(firstColumn) + " to " +
                            std::to_string(lastColumn) + ", beyond the workbook's limits");
        // Kept so that ReadPlain can tell at the end whether the declared range covers the cells
        // it met.
        dimensionsSeen_ = true;
        declaredRows_ = int(lastRow);
        declaredColumns_ = int(lastColumn);
        if (OnDimensions)
            OnDimensions(this, SheetIndex, int(firstRow), int(lastRow), int(firstColumn), int(lastColumn));
        return true;
    }
    case 0x0203: ReportNumber(body, 0, body.U16(4), body.F64(6)); return true;
    case 0x0204: {
        const int xf = body.U16(4);
        const size_t count = body.U16(6);
        const std::u16string text = Biff8() ? Biff8Text(body, 8, count) : ByteText(body.Bytes(8, (long long)count));
        Report(body, 0, xf, Variant(WideToUtf8(text)), XFAlignment(xf));
        return true;
    }
    case 0x0208:
        if (OnRowHeight)
            OnRowHeight(this, SheetIndex, body.U16(0), body.U16(6));
        return true;
    case 0x041E: {
        const size_t index = body.U16(0);
        const std::u16string text = Biff8() ? Biff8Text(body, 4, body.U16(2)) : ByteText(body.Bytes(3, body.U8(2)));
        // Gaps are filled with empty texts: with 50 entries, index 164 grows the table to 165. An
        // index below the current size replaces the text there, built-in ones included.
        if (index >= formats_.size())
            formats_.resize(index + 1);
        formats_[index] = WideToUtf8(text);
        return true;
    }
    default: return false;
    }
}

// Brings the four XF layouts into one form. Each record must add exactly one entry, in file order,
// because cells name their XF by its position.
void TMSExcel::ReadXF(const TRecordBody& body)
{
    TXLSFormat xf;
    switch (body.Code()) {
    case 0x0043:
        xf.FontIndex = body.U8(0);
        xf.FormatIndex = body.U8(2) & 0x3F;
        xf.Alignment = AlignmentOf(body.U8(3) & 0x07);
        break;
    case 0x0243:
        xf.FontIndex = body.U8(0);
        // No format index is taken from this layout. The -1 makes IsDateFormat answer false for
        // its cells.
        xf.FormatIndex = -1;
        xf.Alignment = AlignmentOf(body.U16(4) & 0x07);
        break;
    case 0x0443:
        xf.FontIndex = body.U8(0);
        xf.FormatIndex = body.U8(1);
        xf.Alignment = AlignmentOf(body.U8(4) & 0x07);
        break;
    default:
        xf.FontIndex = body.U16(0);
        xf.FormatIndex = body.U16(2);
        xf.Alignment = AlignmentOf(body.U8(6) & 0x07);
        break;
    }
    xfs_.push_back(xf);
}

void TMSExcel::ReadFont(const TRecordBody& body)
{
    TXLSFont font;
    // Heights are stored in twentieths of a point, so 200 is a size of 10.
    font.Size = body.U16(0) / 20.0;
    const uint16_t options = body.U16(2);
    font.Italic = options & 0x02;
    font.Underline = options & 0x04;
    font.StrikeOut = options & 0x08;
    if (Version <= TExcelVersion::evExcel2) {
        // The first font records hold only height, options and name.
        font.Bold = options & 0x01;
        font.Name = WideToUtf8(ByteText(body.Bytes(5, body.U8(4))));
    } else if (body.Code() == 0x0231) {
        font.Color = PaletteColor(body.U16(4));
        font.Name = WideToUtf8(ByteText(body.Bytes(7, body.U8(6))));
    } else {
        font.Charset = body.U8(12);
        // The colour index is a word. A non-zero high byte puts it above 255, outside the palette,
        // so the default colour is used.
        font.Color = body.U8(5) != 0 ? TXLSColor{} : PaletteColor(body.U8(4));
        font.Bold = body.U16(6) > 700;
        // Underlining may come from the option bit or from the separate style byte; either is
        // enough.
        font.Underline = font.Underline || body.U8(10) != 0;
        const size_t count = body.U8(14);
        font.Name = WideToUtf8(Biff8() ? Biff8Text(body, 15, count) : ByteText(body.Bytes(15, (long long)count)));
    }
    fonts_.push_back(std::move(font));
}

// The length byte for the name sits at 3 in each layout, while the version decides where the name
// and definition start. The definition is kept as raw bytes and not decoded.
void TMSExcel::ReadName(const TRecordBody& body)
{
    TXLSName name;
    const size_t length = body.U8(3);
    if (Version <= TExcelVersion::evExcel2) {
        name.Options = body.U8(0);
        name.Name = WideToUtf8(ByteText(body.Bytes(5, (long long)length)));
        name.Definition = std::string(body.Bytes(6 + length, body.U8(4)));
    } else if (Version <= TExcelVersion::evExcel4) {
        name.Options = body.U16(0);
        name.Name = WideToUtf8(ByteText(body.Bytes(6, (long long)length)));
        name.Definition = std::string(body.Bytes(8 + length, body.U16(4)));
    } else if (!Biff8()) {
        name.Options = body.U16(0);
        name.Name = WideToUtf8(ByteText(body.Bytes(14, (long long)length)));
        name.Definition = std::string(body.Bytes(14 + length, body.U16(4)));
    } else {
        // The name is a Unicode string whose option byte comes first.
        name.Options = body.U16(0);
        const bool wide = body.U8(14) & 0x01;
        name.Name = WideToUtf8(Biff8Text(body, 14, length));
        // The name's width decides where the definition starts: a wide name of 4 characters fills
        // bytes 15 to 22, so the definition starts at 23.
        name.Definition = std::string(body.Bytes(15 + length * (wide ? 2 : 1), body.U16(4)));
    }
    names_.push_back(std::move(name));
}

// Reports the stored result of a formula; nothing is calculated. Numbers, truth values and errors
// are in the record itself, but a text result is in a STRING record further on, so the method
// reads ahead and must leave the stream where the loop can continue.
void TMSExcel::ReadFormula(const TRecordBody& body, Stream* stream)
{
    if (Version <= TExcelVersion::evExcel2) {
        // The first formula records hold the cell attributes in three bytes, so the result starts one later.
        Report(body, 0, -1, Variant(body.F64(7)), AlignmentOf(body.U8(6)));
        return;
    }
    const int xf = body.U16(4);
    // The eight bytes from 6 to 13 are a double unless the last two are both 0xFF. In that case
    // byte 6 gives the kind of result and byte 8 its value.
    if (body.U8(12) != 0xFF || body.U8(13) != 0xFF) {
        ReportNumber(body, 0, xf, body.F64(6));
        return;
    }
    std::string buffer;
    switch (body.U8(6)) {
    case 1: Report(body, 0, xf, Variant(body.U8(8) == 1), XFAlignment(xf)); return;
    case 2: Report(body, 0, xf, Variant(std::string(ErrorText(body.U8(8), buffer))), XFAlignment(xf)); return;
    case 0: break;
    // Other kinds report no cell.
    default: return;
    }
    if (!stream)
        return;
    // The place to go back to when the next record turns out not to belong to this formula.
    const size_t afterFormula = stream->pos;
    TBIFFRecordHeader header;
    if (!stream->Header(header))
        return;
    size_t sharedFormula = 0;
    bool sawShared = false;
    if (header.RecType == SHRFMLA || header.RecType == SHRFMLA_OLD) {
        // A shared formula record may stand between the formula and its text. Its header start,
        // four bytes back, is kept so that the loop still gets to see the record.
        sharedFormula = stream->pos - 4;
        sawShared = true;
        stream->Skip(header);
        if (!stream->Header(header)) {
            stream->pos = sharedFormula;
            return;
        }
    }
    const size_t maxLength = Biff8() ? 8224 : 2080;
    if (header.RecType == STRING) {
        // Uses the same limit as ReadWorkbook. A longer text is passed over and its cell is not
        // reported.
        if (header.RecLen > maxLength) {
            stream->Skip(header);
        } else {
            const TRecordBody text = stream->Body(header);
            const size_t count = text.U16(0);
            const std::u16string value = Biff8() ? Biff8Text(text, 2, count) : ByteText(text.Bytes(2, (long long)count));
            Report(body, 0, xf, Variant(WideToUtf8(value)), XFAlignment(xf));
        }
        // The loop now meets the shared formula and then the STRING record again. Neither has a
        // handler, so the cell is not reported twice.
        if (sawShared)
            stream->pos = sharedFormula;
    } else if (header.RecType == STRING_BIFF2) {
        const TRecordBody text = stream->Body(header);
        Report(body, 0, 0, Variant(WideToUtf8(ByteText(text.Bytes(1, text.U8(0))))), XFAlignment(0));
        if (sawShared)
            stream->pos = sharedFormula;
    } else {
        // The record read ahead is something else, perhaps the next cell, so it is handed back for
        // the loop to read.
        stream->pos = sawShared ? sharedFormula : afterFormula;
    }
}

// Appends the shared strings in stored order, following the table through its CONTINUE records. On
// success the stream is left behind the last record used. If a failure is passed over, Dispatch
// goes back to the end of the first record, and the CONTINUE records that follow are ignored by
// the loop.
void TMSExcel::ReadSST(Stream& stream)
{
    // stream.pos is just past the SST header; its body is read here.
    size_t recordEnd = stream.resume;
    const auto nextContinue = [&] {
        // Jumps to the end of the current record, so bytes still unread there are dropped, and
        // then insists on a CONTINUE record. Afterwards recordEnd bounds the new body.
        stream.pos = recordEnd;
        TBIFFRecordHeader header;
        if (!stream.Header(header) || header.RecType != CONTINUE)
            throw Exception("CONTINUE record is not found in the stream");
        if (stream.Left() < header.RecLen)
            throw Exception("CONTINUE record is truncated: body of " + std::to_string(header.RecLen) +
                            " bytes runs past the end of the stream");
        recordEnd = stream.pos + header.RecLen;
    };
    // Guards fields that must lie within one record. The subtraction relies on pos never being
    // beyond recordEnd, which the other helpers keep to.
    const auto need = [&](size_t count) {
        if (recordEnd - stream.pos < count)
            throw Exception("SST record is too short: " + std::to_string(count) + " bytes needed, " +
                            std::to_string(recordEnd - stream.pos) + " present");
    };
    const auto u8 = [&] {
        need(1);
        return *stream.At(stream.pos++);
    };
    const auto u16 = [&] {
        need(2);
        const uint8_t* p = stream.At(stream.pos);
        stream.pos += 2;
        return uint16_t(p[0] | (p[1] << 8));
    };
    const auto u32 = [&] {
        // The low word is read in a statement of its own, because two u16 calls in one expression
        // could run in either order.
        const uint32_t low = u16();
        return low | (uint32_t(u16()) << 16);
    };
    // Rich-text runs and extension bytes may run on into the next CONTINUE.
    const auto skip = [&](uint64_t count) {
        while (count > 0) {
            if (recordEnd == stream.pos)
                nextContinue();
            const size_t step = size_t(std::min<uint64_t>(count, recordEnd - stream.pos));
            stream.pos += step;
            count -= step;
        }
    };
    need(8);
    // The first four bytes are not used; the next four give the number of strings that follow.
    stream.pos += 4;
    const uint32_t count = u32();
    for (uint32_t i = 0; i < count; ++i) {
        // The character count and the option byte take three bytes together. When they no longer
        // fit, the string starts in the next CONTINUE record.
        if (recordEnd - stream.pos < 3)
            nextContinue();
        const size_t characters = u16();
        uint8_t options = u8();
        // Apart from the width bit, an option byte is accepted only with a run or extension bit
        // set: 0x02 is refused, while 0x05 is read.
        if (options > 1 && (options & 0x0C) == 0) {
            char text[80];
            std::snprintf(text, sizeof text, "String in SST (Options byte is 0x%.2x) can not be processed.", options);
            throw Exception(text);
        }
        // The run count is stored before the extension size, so these two reads must keep their
        // order.
        const uint64_t runs = (options & 0x08) ? u16() : 0;
        const uint64_t extension = (options & 0x04) ? u32() : 0;
        std::u16string text;
        size_t left = characters;
        while (true) {
            const size_t width = (options & 0x01) ? 2 : 1;
            // Whole characters only: with 5 bytes left, 2 wide characters fit.
            const size_t fits = std::min(left, (recordEnd - stream.pos) / width);
            const uint8_t* p = stream.At(stream.pos);
            if (width == 2) {
                text += LittleEndianUtf16(std::string_view(reinterpret_cast<const char*>(p), 2 * fits));
            } else {
                text += ByteText(std::string_view(reinterpret_cast<const char*>(p), fits));
            }
            stream.pos += fits * width;
            left -= fits;
            if (left == 0)
                break;
            nextContinue();
            // A continued string starts its new record with a fresh option byte, so the width may
            // change midway: the first 6 of 10 characters can be 8-bit and the last 4 wide. This
            // byte must be read before any more characters.
            options = u8();
        }
        // Empty strings are stored too, since LABELSST finds its text by position.
        sst_.push_back(std::move(text));
        // Each run takes 4 bytes. The sum is 64-bit because the extension size alone may fill 32
        // bits.
        skip(4 * runs + extension);
    }
    // Whatever follows the last string in its record is not a record header.
    stream.pos = recordEnd;
}

void TMSExcel::ReadPlain(const std::string& bytes)
{
    Stream stream(bytes);
    dimensionsSeen_ = false;
    declaredRows_ = declaredColumns_ = 0;
    // With -1 as the start, a file without reported cells yields 0 rows and 0 columns in the
    // closing event.
    highestRow_ = highestColumn_ = -1;
    TBIFFRecordHeader header;
    bool first = true;
    while (stream.Header(header)) {
        // The low byte 0x09 identifies a BOF in each BIFF generation, such as 0x0009, 0x0209,
        // 0x0409 and 0x0809. The first record must be one of these.
        if (first && (header.RecType & BOF_MASK) != BOF_LOW)
            throw Exception("File is not a Excel file");
        first = false;
        ReportProgress(int(stream.pos), int(bytes.size()));
        bool handled = false;
        if (header.RecLen != 0) {
            if (header.RecType == SST) {
                stream.Skip(header); // only checks that the body is all there
                // Moves back to the start of the body, because ReadSST reads it from the stream,
                // while resume already points behind it.
                stream.pos -= header.RecLen;
                stream.resume = stream.pos + header.RecLen;
                handled = Dispatch(TRecordBody(SST, stream.At(stream.pos), header.RecLen), &stream);
            } else {
                const TRecordBody body = stream.Body(header);
                stream.resume = stream.pos;
                ReportProgress(int(stream.pos), int(bytes.size()));
                handled = Dispatch(body, &stream);
            }
        }
        // HandleRecord has no case for BOF, so a BOF record arrives here unhandled and its high
        // byte sets the version for the records that follow.
        if (handled || (header.RecType & BOF_MASK) != BOF_LOW)
            continue;
        const uint16_t code = header.RecType;
        if (code < 0x0100)
            Version = TExcelVersion::evExcel2;
        else if (code >= 0x0200 && code <= 0x02FF)
            Version = TExcelVersion::evExcel3;
        else if (code >= 0x0400 && code <= 0x04FF)
            Version = TExcelVersion::evExcel4;
        else if (code >= 0x0800 && code <= 0x08FF)
            Version = TExcelVersion::evExcel5;
        else
            throw Exception("File is not a Excel file");
    }
    if (first)
        throw Exception("File is not a Excel file");
    // Sent after the loop because only then are the highest cells known. If no dimensions record
    // came and the furthest cells are in row 9 and column 3, the event gives 10 rows and 4
    // columns.
    if (OnDimensions && (!dimensionsSeen_ || declaredRows_ < highestRow_ || declaredColumns_ < highestColumn_))
        OnDimensions(this, SheetIndex, 0, highestRow_ + 1, 0, highestColumn_ + 1);
}

void TMSExcel::ReadStorage(const std::string& bytes)
{
    TCompoundFile storage(bytes);
    std::string workbook;
    std::string vbaStorage;
    for (const TCompoundFile::TElement& element : storage.Elements("")) {
        const std::string upper = Upper(element.Name);
        // A "Workbook" stream wins over "Book" in whatever order the two are listed, because
        // "Book" is taken only while nothing else has been found.
        if (upper == "WORKBOOK")
            workbook = element.Name;
        else if (upper == "BOOK" && workbook.empty())
            workbook = element.Name;
        else if (element.Name == "_VBA_PROJECT_CUR" && ParseVBA)
            vbaStorage = element.Name;
        else if (element.Name.size() > 1 && element.Name.substr(1) == "SummaryInformation")
            ReadPropertySet(storage.ReadStream(element.Name), TPropertySetKind::psSummary, CodePage,
                            SummaryInformation);
        else if (element.Name.size() > 1 && element.Name.substr(1) == "DocumentSummaryInformation")
            ReadPropertySet(storage.ReadStream(element.Name), TPropertySetKind::psDocumentSummary, CodePage,
                            SummaryInformation);
    }
    if (workbook.empty())
        throw Exception("File is not valid Excel Workbook");
    // Set before any record is read: ReadWorkbook does not take the version from the BOF, and both
    // the record limit and the string layout depend on it.
    Version = workbook == "Book" ? TExcelVersion::evExcel7 : TExcelVersion::evExcel8;
    const std::string records = storage.ReadStream(workbook);
    // Every workbook stream opens with a BOF record; an empty or cut one
    // would otherwise read as a workbook without sheets.
    if (records.size() < 4 ||
        ((uint8_t(records[0]) | uint16_t(uint8_t(records[1])) << 8) & BOF_MASK) != BOF_LOW)
        throw Exception("File is not valid Excel Workbook");
    Stream stream(records);
    ReadWorkbook(stream);
    // Must follow ReadWorkbook, because the code page for the project texts comes from a record in
    // the workbook stream.
    if (ParseVBA && !vbaStorage.empty())
        // Project texts are 8-bit even in Unicode workbooks.
        macroText_ = ReadVBAProject(storage, vbaStorage, TextCodePage() == 1200 ? CodePage : TextCodePage(), vbaItems_,
                                    projectText_);
}

void TMSExcel::ReadWorkbook(Stream& stream)
{
    // Progress is reported as int, so a larger size is capped.
    const int size = int(std::min<size_t>(stream.data.size(), INT32_MAX));
    bool skip = false;
    TBIFFRecordHeader header;
    while (stream.Header(header)) {
        ReportProgress(int(stream.pos), size);
        // Worked out again for each record, since a record may change Version during the loop.
        const size_t maxLength = Biff8() ? 8224 : 2080;
        std::optional<TRecordBody> body;
        if (header.RecType == SST) {
            stream.Skip(header); // only checks that the body is all there
            stream.pos -= header.RecLen;
            stream.resume = stream.pos + header.RecLen;
            body.emplace(SST, stream.At(stream.pos), header.RecLen);
        } else if (header.RecLen > maxLength) {
            // An oversized record is stepped over without reaching OnRecord or a handler; body
            // stays empty and the loop moves on.
            stream.Skip(header);
        } else {
            body.emplace(stream.Body(header));
            stream.resume = stream.pos;
        }
        ReportProgress(int(stream.pos), size);
        if (!body)
            continue;
        // While a sheet is being skipped nothing is dispatched, but the EOF and BOF checks below
        // still run, so the next sheet is noticed.
        if (!skip && Dispatch(*body, &stream))
            continue;
        // The shared-string table's body is read only by its handler.
        if (header.RecType == SST)
            stream.pos = stream.resume;
        if (header.RecType == EOF_RECORD) {
            // Stops at the end of the last listed sheet: with 3 sheets, at the EOF met while
            // SheetIndex is 2. The EOF of the opening workbook part comes while the index is still
            // -1 and does not stop the loop.
            if (SheetIndex >= 0 && SheetIndex >= int(sheets_.size()) - 1)
                break;
            continue;
        }
        if ((header.RecType & BOF_MASK) != BOF_LOW)
            continue;
        const uint16_t type = body->U16(2);
        if (type == SHEET_WORKBOOK)
            continue;
        if (type != SHEET_WORKSHEET && type != SHEET_MACRO) {
            // Other kinds of substream are passed over until a worksheet or macro BOF clears the
            // flag.
            skip = true;
            continue;
        }
        ++SheetIndex;
        skip = false;
        if (OnSheet) {
            std::u16string caption;
            // The names come from the records read before the first sheet. Without one, a numbered
            // name is made up: index 0 gives "Sheet1".
            if (size_t(SheetIndex) < sheets_.size()) {
                caption = sheets_[size_t(SheetIndex)].Name;
            } else {
                const std::string name = "Sheet" + std::to_string(SheetIndex + 1);
                caption.assign(name.begin(), name.end());
            }
            OnSheet(this, caption, SheetIndex, skip);
        }
        if (!skip)
            continue;
        // The skipped sheet was the last, so nothing is left to jump to.
        if (SheetIndex >= int(sheets_.size()) - 1)
            break;
        const uint64_t next = sheets_[size_t(SheetIndex) + 1].Position;
        // The target must lie ahead of the current position, or the loop could read the same
        // sheets again and never end. The message counts sheets from one, so skipping index 0
        // names sheet 2.
        if (next <= stream.pos || next >= stream.data.size())
            throw Exception("BOUNDSHEET position " + std::to_string(next) + " of sheet " +
                            std::to_string(SheetIndex + 2) + (next <= stream.pos ? " points back" : " lies past the end") +
                            " of the workbook stream");
        // Lands on the next sheet's BOF. Skip is still set, so that record is not dispatched but
        // goes straight to the BOF check, which clears the flag.
        stream.pos = size_t(next);
    }
}

} // namespace tavix::importer
