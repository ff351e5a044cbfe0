// The BIFF records of the Excel writer: file begin with code page and the
// number formats, extent, widths, the cell records chosen by kind, and at the
// file's end the fonts, the drawing group of the pictures and EOF.

#include "export/KVE2XLS.h"

#include "export/KVESheetRecords.h"
#include "platform/db/BlobFields.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/StrConv.h"
#include "platform/sys/TempFiles.h"

#include <QBuffer>
#include <QImage>

#include <cmath>
#include <functional>
#include <iterator>
#include <unistd.h>

namespace tavix::exporter {

namespace {

// The records of the first worksheet format throughout: its cells carry
// their format in attribute bytes, which readers apply only in a file that
// declares itself of that format and gives every cell an XF record.
constexpr unsigned kBof = 0x0009;
constexpr unsigned kBiff2 = 0x0002;
constexpr unsigned kCodePage = 0x0042;
constexpr unsigned kFormat = 0x001E;
constexpr unsigned kXf = 0x0043;
constexpr unsigned kDimensions = 0x0000;
constexpr unsigned kColWidth = 0x0024;
constexpr unsigned kBlank = 0x0001;
constexpr unsigned kInteger = 0x0002;
constexpr unsigned kNumber = 0x0003;
constexpr unsigned kLabel = 0x0004;
constexpr unsigned kFont = 0x0031;
constexpr unsigned kDrawingGroup = 0x00EC;
constexpr unsigned kContinue = 0x003C;
constexpr unsigned kEof = 0x000A;
// The longest record body readers accept; longer drawing groups go on in
// CONTINUE records.
constexpr std::size_t kMaxRecordBody = 8224;

// WriteCell packs the font index into the top two bits of a cell attribute byte, so a file has
// room for indexes 0 to 3 and no more.
constexpr int kFontListSize = 4;
// The length of a label goes into a single byte ahead of its text, which sets this bound.
constexpr int kLabelLimit = 255;
constexpr int kMaxColumn = 255;
// AddPicture drops this many bytes from the front of each saved BMP, because the drawing group
// stores the bitmap without its file header.
constexpr int kBitmapFileHeader = 14;
constexpr unsigned kBlipBitmap = 7;

const char* const kRowLimitMessage = "MS Excel spreadsheet can not contain more than 65536 rows";

// Builds format 7 from the current currency settings. With "$" as the currency string, setting 0
// gives "$00.00", 2 gives "$ 00.00", 3 gives "00.00 $", and the default, which takes in 1, gives
// "00.00$".
std::string CurrencyFormat()
{
    const tavix::sys::TFormatSettings& settings = tavix::sys::FormatSettings();
    const std::string& currency = settings.CurrencyString;
    switch (settings.CurrencyFormat) {
    case 0: return currency + "00.00";
    case 2: return currency + " 00.00";
    case 3: return "00.00 " + currency;
    default: return "00.00" + currency;
    }
}

// The number formats cells use, in the order of their XF records: a cell's
// XF index is its format's place here.
constexpr int kCellFormats[] = {0, 1, 2, 7, 14, 18, 22};

// Turns a format index into its place in kCellFormats, so 14 gives 4 and 22 gives 6. A format
// missing from the list falls back to XF 0, the General format, so a format newly used by cells
// must be added there too.
unsigned XfIndexOf(int formatIndex)
{
    for (unsigned k = 0; k < std::size(kCellFormats); ++k)
        if (kCellFormats[k] == formatIndex)
            return k;
    return 0;
}

// Each index returned here must also stand in kCellFormats, or the cell's XF record and its
// attribute byte would name different formats. Types without a case of their own get General.
int FormatIndexOf(TCellType cellType)
{
    switch (cellType) {
    case TCellType::ctInteger: return 1;
    case TCellType::ctDouble: return 2;
    case TCellType::ctDateTime: return 22;
    case TCellType::ctDate: return 14;
    case TCellType::ctCurrency: return 7;
    case TCellType::ctTime: return 18;
    default: return 0;
    }
}

unsigned AlignmentByte(TAlignment alignment)
{
    switch (alignment) {
    case TAlignment::taRightJustify: return 3;
    case TAlignment::taCenter: return 2;
    default: return 1;
    }
}

int ReadInteger(const std::string& text)
{
    std::int32_t value = 0;
    return tavix::sys::TryStrToInt(text, value) ? value : 0;
}

// The drawing-record header: version in the low 4 bits, instance above.
void AppendDrawingHeader(std::string& out, unsigned version, unsigned instance, unsigned type, std::uint32_t length)
{
    // Version 2 with instance 5, for example, is written as 0x52. The length counts what follows
    // this 8-byte header, not the header itself.
    AppendUInt16(out, (instance << 4) | version);
    AppendUInt16(out, type);
    AppendUInt32(out, length);
}

// A picture's part of the group: its FBSE record holding the blip record, and
// the blip's body: a 16-byte identifier, a tag byte, then the bitmap data.
constexpr std::uint32_t kBlipPrefix = 17;
constexpr std::uint32_t kFbseBody = 36;
constexpr std::uint32_t PictureBytes(std::uint32_t size)
{
    // Two 8-byte headers, the FBSE body and the blip prefix add 69 bytes to the bitmap, so 100
    // bytes of bitmap take 169. WriteDrawingGroup relies on this sum to announce lengths before it
    // writes any data, so it must change together with the fields written there.
    return 8 + kFbseBody + 8 + kBlipPrefix + size;
}

} // namespace

TKVExportToXLS::TKVExportToXLS(QObject* parent) : TKVExportToCellFile(parent)
{
    SetTableType(TTableTypeExport::teXLS);
}

TKVExportToXLS::~TKVExportToXLS() = default;

void TKVExportToXLS::BeginExport()
{
    // The encoder has to exist before a file is begun, since WriteFileBegin, WriteFont and the
    // label cells dereference it without a check.
    encoder_.emplace(CharacterSet, OutputCodePage());
    fonts_.clear();
    pictures_.clear();
    TKVExportToCellFile::BeginExport();
}

void TKVExportToXLS::EndExport()
{
    // The base class finishes first, while the encoder and the picture store are still there for
    // anything it may write.
    TKVExportToCellFile::EndExport();
    fonts_.clear();
    pictures_.clear();
    pictureData_.reset();
    encoder_.reset();
}

// Frames a body with its type and its 16-bit length. The body must not be record_ itself, which is
// emptied before the body is copied; callers build theirs in body_. The drawing group can outgrow
// one record and goes through TContinuedRecord instead.
void TKVExportToXLS::WriteRecord(unsigned type, const std::string& body)
{
    record_.clear();
    AppendUInt16(record_, type);
    AppendUInt16(record_, unsigned(body.size()));
    record_ += body;
    WriteString(record_);
}

void TKVExportToXLS::WriteFileBegin()
{
    TKVExportToCellFile::WriteFileBegin();
    // These members describe a single file, so they start afresh with each one. A last row and
    // column of -1 mean that no cell has been written yet.
    rowLimitReached_ = false;
    dimensionAt_.reset();
    lastRow_ = -1;
    lastCol_ = -1;
    body_.clear();
    AppendUInt16(body_, kBiff2);
    AppendUInt16(body_, 0x0010);
    WriteRecord(kBof, body_);
    // Labels are code-page bytes: say which page, so readers need not guess.
    // The EBCDIC table of the export matches no page a reader knows.
    if (CharacterSet != TCharacterSet::csEBCDIC) {
        body_.clear();
        AppendUInt16(body_, OutputCodePage());
        WriteRecord(kCodePage, body_);
    }
    const tavix::sys::TFormatSettings& settings = tavix::sys::FormatSettings();
    // Entries 7, 14, 18 and 22 follow the current settings, the rest are fixed. The order matters
    // as much as the numbers: up to 22 each entry stands at the place its index names, while 37
    // already stands at place 23. Inserting or removing an entry before 22 would shift the formats
    // of the cells.
    const std::pair<int, std::string> formats[] = {
        {0, "General"},
        {1, "0"},
        {2, "0.00"},
        {3, "#,##0"},
        {4, "#,##0.00"},
        {5, "($#,##0_);($#,##0)"},
        {6, "($#,##0_);[Red]($#,##0)"},
        {7, CurrencyFormat()},
        {8, "$#,##0.00_);[Red]($#,##0.00)"},
        {9, "0%"},
        {10, "0.00%"},
        {11, "0.00E+00"},
        {12, "# ?/?"},
        {13, "# ?\?/??"},
        {14, settings.ShortDateFormat},
        {15, "d-mmm-yy"},
        {16, "d-mmm"},
        {17, "mmm-yy"},
        {18, settings.ShortTimeFormat},
        {19, "h:mm:ss AM/PM"},
        {20, "h:mm"},
        {21, "h:mm:ss"},
        {22, settings.ShortDateFormat},
        {37, "(#,##0_);(#,##0)"},
        {38, "(#,##0_);[Red](#,##0)"},
        {39, "(#,##0.00_);(#,##0.00)"},
        {40, "(#,##0.00_);[Red](#,##0.00)"},
        {41, "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
        {42, "_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)"},
        {43, "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)"},
        {44, "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)"},
        {45, "mm:ss"},
        {46, "[h]:mm:ss"},
        {47, "mm:ss.0"},
        {48, "##0.0E+0"},
        {49, "@"},
    };
    for (const auto& [index, format] : formats)
        WriteFormat(index, format);
    // The default font comes before the XF records that name it; fonts met
    // in the cells follow at the file's end.
    fonts_.clear();
    // This puts the default font in slot 0, the slot that the XF records below and cells without a
    // font of their own refer to.
    WriteFont(fonts_.emplace_back(DefaultFont()));
    // The records follow kCellFormats one for one, which is what makes the result of XfIndexOf
    // valid: the fourth record, index 3, carries format 7.
    for (int format : kCellFormats) {
        body_.clear();
        AppendUInt8(body_, 0); // font 0
        AppendUInt8(body_, 0);
        AppendUInt8(body_, unsigned(format));
        AppendUInt8(body_, 0);
        WriteRecord(kXf, body_);
    }
}

// The index is not part of the record; it is merely handed to the encoder as a position. The limit
// of 255 matches the one-byte length in front of the format text.
void TKVExportToXLS::WriteFormat(int index, const std::string& format)
{
    // Readers number these records in order; the table's indices up to 22,
    // the last one a cell uses, are their places.
    std::string bytes = EncodeCellText(*encoder_, format, 255, 0, index);
    body_.clear();
    AppendUInt8(body_, unsigned(bytes.size()));
    body_ += bytes;
    WriteRecord(kFormat, body_);
}

void TKVExportToXLS::WriteDimension(int rowCount, int colCount)
{
    TKVExportToCellFile::WriteDimension(rowCount, colCount);
    // The end row lies 6 bytes past the record's start: 4 bytes of type and length, then the
    // 2-byte first row. WriteFileEnd overwrites the three fields from there on, so the layout
    // below and this offset must change together.
    if (OutputStream)
        dimensionAt_ = OutputStream->Position() + 6;
    body_.clear();
    AppendUInt16(body_, 0);
    AppendUInt16(body_, unsigned(rowCount));
    AppendUInt16(body_, 0);
    AppendUInt16(body_, colCount < 256 ? unsigned(colCount - 1) : 254u);
    WriteRecord(kDimensions, body_);
}

void TKVExportToXLS::WriteColumnWidth(int col, int width)
{
    TKVExportToCellFile::WriteColumnWidth(col, width);
    // The record holds column numbers in one byte each, so a column past 255 cannot be named, and
    // a width below 1 leaves the reader's default in force.
    if (width < 1 || col > kMaxColumn)
        return;
    if (width == 10)
        width = 12;
    // The column is written twice because the record covers a first and a last column. The width
    // is scaled by 256, so a width of 12 is stored as 3072.
    body_.clear();
    AppendUInt8(body_, unsigned(col));
    AppendUInt8(body_, unsigned(col));
    AppendUInt16(body_, unsigned(width * 256));
    WriteRecord(kColWidth, body_);
}

void TKVExportToXLS::RaiseRowLimit()
{
    // The flag must be set before the throw: WriteFooter reads it afterwards to decide whether the
    // footer lines may still be written.
    rowLimitReached_ = true;
    throw tavix::sys::Exception(kRowLimitMessage);
}

void TKVExportToXLS::WriteRowBegin()
{
    TKVExportToCellFile::WriteRowBegin();
    // Rows count from 0 and the row field of a cell is 16 bits wide, so a row at the limit would
    // wrap round onto the first one.
    if (Statistic.CurrentRow >= kSheetRowLimit)
        RaiseRowLimit();
}

void TKVExportToXLS::WriteFooter()
{
    // Past the row limit the footer lines would not fit either; the file
    // still ends properly.
    if (!rowLimitReached_) {
        TKVExportToCellFile::WriteFooter();
        return;
    }
    // With the base class's footer skipped, this path ends the file itself, so the fonts,
    // pictures, EOF record and corrected extent are still written.
    Statistic.Section = 4;
    WriteFileEnd();
}

TFont TKVExportToXLS::DefaultFont()
{
    TFont arial;
    arial.setFamily("Arial");
    arial.setPointSize(8);
    return arial;
}

// Returns the slot of a font, adding it when it is new and there is room. The list only gathers
// fonts; WriteFileEnd writes the added ones, so a slot's position must not change once a cell has
// used it.
int TKVExportToXLS::FontIndex(const TFont* font)
{
    // Slot 0 must be the default font, because WriteFileEnd starts at slot 1 and would leave out
    // another font stored here.
    if (fonts_.empty())
        fonts_.push_back(DefaultFont());
    if (!font)
        return 0;
    // The comparison covers the properties that WriteFont stores. Fonts that differ in anything
    // else share a slot, which saves room in the short list.
    auto same = [font](const TFont& entry) {
        return entry.family() == font->family() && entry.pointSizeF() == font->pointSizeF() &&
               entry.bold() == font->bold() && entry.italic() == font->italic() &&
               entry.underline() == font->underline() && entry.strikeOut() == font->strikeOut();
    };
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (same(fonts_[i]))
            return int(i);
    // Once the default and three other fonts are listed, each further new font is shown in the
    // default font; the export goes on without an error.
    if (int(fonts_.size()) >= kFontListSize)
        return 0;
    fonts_.push_back(*font);
    return int(fonts_.size()) - 1;
}

// Writes one cell in stages: pictures are set aside, the kind of value is settled, the kind picks
// a record type, and then the common 7-byte cell head and the value are written. The colour is
// passed to the base class but has no place in the record.
void TKVExportToXLS::WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col,
                               const std::string& text, TAlignment alignment, const TFont* font, TColor color)
{
    if (col > kMaxColumn)
        return;
    TKVExportToCellFile::WriteCell(field, cellType, row, col, text, alignment, font, color);
    // A reversed or tabular layout puts a record's cells on rows of their
    // own, so a row can pass the limit before the line count does.
    if (row >= kSheetRowLimit)
        RaiseRowLimit();
    auto* blob = field && field->IsBlob() ? static_cast<tavix::db::TBlobField*>(field) : nullptr;
    // A picture gets no cell record and does not widen the extent; it is kept for the drawing
    // group at the file's end. A NULL graphic blob does not count as a picture unless the cell
    // type itself is ctGraphic.
    if (cellType == TCellType::ctGraphic || (blob && !blob->IsNull() && blob->BlobType() == tavix::db::TFieldType::ftGraphic)) {
        AddPicture(field, text);
        return;
    }
    // The kind decides how the value is stored and may change below, while cellType stays as it
    // came and still decides the number format.
    TCellType kind = cellType;
    int integer = 0;
    // With a field mask the formatted text is what counts, so each value becomes a label, even an
    // empty one, which therefore is not dropped as a blank.
    if (Options.Contains(TKVOption::soFieldMask)) {
        kind = TCellType::ctString;
    } else if (text.empty()) {
        kind = TCellType::ctBlank;
    } else if (kind == TCellType::ctInteger) {
        integer = ReadInteger(text);
        // Whole numbers from 0 to 255 take the INTEGER record and others a NUMBER record. A value
        // of 300 is stored as a double but keeps format 1, so it still shows without decimals.
        if (integer > 255 || integer < 0)
            kind = TCellType::ctDouble;
    }
    // A blank that is not asked for leaves no record and no trace in the extent. An empty text, as
    // a NULL value gives, ends here whatever its type.
    if (kind == TCellType::ctBlank && !Options.Contains(TKVOption::soExportBlankValues))
        return;

    int formatIndex = FormatIndexOf(cellType);
    unsigned type = kLabel;
    double number = 0;
    switch (kind) {
    case TCellType::ctBlank:
        type = kBlank;
        break;
    case TCellType::ctInteger:
        type = kInteger;
        break;
    case TCellType::ctDate: {
        // The INTEGER record holds whole days, so a fraction of a day is dropped before the range
        // is checked.
        double day = std::floor(tavix::sys::StrToDate(text));
        // Days outside 0..65535 do not fit the INTEGER record; they keep their
        // value in a NUMBER record with the date format.
        if (day >= 0 && day <= 65535) {
            type = kInteger;
            integer = int(day);
        } else {
            type = kNumber;
            number = day;
            formatIndex = 14;
        }
        break;
    }
    case TCellType::ctDouble:
    case TCellType::ctCurrency:
        type = kNumber;
        number = ParseFloat(text, 0);
        break;
    case TCellType::ctDateTime: {
        tavix::sys::TDateTime value = 0;
        type = kNumber;
        // Text that cannot be read as a date and time is stored as 0 and does not stop the export;
        // times are treated the same way below.
        number = tavix::sys::TryStrToDateTime(text, value) ? value : 0;
        break;
    }
    case TCellType::ctTime: {
        tavix::sys::TDateTime value = 0;
        type = kNumber;
        number = tavix::sys::TryStrToTime(text, value) ? value : 0;
        break;
    }
    default:
        break;
    }

    int fontIndex = Options.Contains(TKVOption::soColorsFonts) ? FontIndex(font) : 0;
    body_.clear();
    AppendUInt16(body_, unsigned(row));
    AppendUInt16(body_, unsigned(col));
    // The format is stated twice, here through the XF index and in the next byte directly. Both
    // come from formatIndex, which must have its final value by now.
    AppendUInt8(body_, XfIndexOf(formatIndex));
    // The font takes the top two bits and the format the lower six: font 2 with format 14 gives 2
    // * 64 + 14 = 142. Format indexes must therefore stay below 64.
    AppendUInt8(body_, unsigned(fontIndex * 64 + formatIndex));
    AppendUInt8(body_, AlignmentByte(alignment));
    switch (type) {
    case kInteger:
        AppendUInt16(body_, unsigned(integer));
        break;
    case kNumber:
        AppendDouble(body_, number);
        break;
    case kLabel: {
        std::string bytes = EncodeCellText(*encoder_, text, std::string::npos, Statistic.CurrentRow + 1, col + 1);
        // A longer text would be cut; the format has no record that holds more.
        if (bytes.size() > std::size_t(kLabelLimit)) {
            // A field's cell is reported by record number and field name, which the user can look
            // up in the data; titles, headers and other cells without a field are reported by line
            // and column, counted from 1.
            const std::string where = field ? "record " + std::to_string(RecordsWritten()) + ", field \"" +
                                                  field->FieldName() + "\""
                                            : "line " + std::to_string(Statistic.CurrentRow + 1) + ", column " +
                                                  std::to_string(col + 1);
            throw tavix::sys::Exception("The text of " + where + " is " + std::to_string(bytes.size()) +
                                        " characters long; an Excel worksheet cell holds at most " +
                                        std::to_string(kLabelLimit) + ". Nothing was cut: choose another target "
                                        "for texts this long.");
        }
        AppendUInt8(body_, unsigned(bytes.size()));
        body_ += bytes;
        break;
    }
    default:
        break;
    }
    WriteRecord(type, body_);
    // Cells count towards the extent only after their record is written, so skipped blanks,
    // pictures and refused labels do not enlarge it.
    lastRow_ = std::max(lastRow_, row);
    lastCol_ = std::max(lastCol_, col);
}

// Converts a picture of any format Qt can load to BMP and puts its data in a temporary file, so
// that memory holds just an offset and a size per picture until the file's end. Data that cannot
// be loaded or saved as BMP is passed over without an error.
void TKVExportToXLS::AddPicture(tavix::db::TField* field, const std::string& text)
{
    std::string source = field ? field->AsString() : text;
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(source.data()), int(source.size())))
        return;
    QByteArray bitmap;
    QBuffer buffer(&bitmap);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP") || bitmap.size() <= kBitmapFileHeader)
        return;
    // The temporary file is created with the first picture, so an export without pictures never
    // makes one.
    if (!pictureData_)
        pictureData_ = std::make_unique<tavix::sys::TempFile>(tavix::sys::TempDirectory(), "tavix-xls-", ".tmp");
    auto picture = std::make_unique<TXLSPicture>();
    // The offset is the sum of the sizes stored before: after a first picture of 1000 bytes the
    // second starts at 1000. WriteDrawingGroup reads each picture back from there.
    picture->Offset = pictureBytes_;
    picture->Size = std::uint32_t(bitmap.size() - kBitmapFileHeader);
    pictureData_->Write(bitmap.constData() + kBitmapFileHeader, picture->Size);
    pictureBytes_ += picture->Size;
    pictures_.push_back(std::move(picture));
}

void TKVExportToXLS::WriteFont(const TFont& font)
{
    std::string name = EncodeCellText(*encoder_, font.family().toStdString(), 255, 0, 0);
    // The styles are separate bits, so a bold and underlined font gives 1 + 4 = 5.
    unsigned attributes = (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) |
                          (font.strikeOut() ? 8 : 0);
    body_.clear();
    // The size is stored in twentieths of a point, which keeps fractions: 8 points become 160 and
    // 8.5 become 170.
    AppendUInt16(body_, unsigned(std::lround(font.pointSizeF() * 20)));
    AppendUInt16(body_, attributes);
    AppendUInt8(body_, unsigned(name.size()));
    body_ += name;
    WriteRecord(kFont, body_);
}

namespace {

// Writes one logical record as a first record and CONTINUE records, each
// body at most kMaxRecordBody bytes; the total length is known in advance.
class TContinuedRecord {
public:
    // The total must equal the bytes appended later, because each record's length is written ahead
    // of its data. With too small a total, Open would find no room left and Append could not
    // advance.
    TContinuedRecord(std::function<void(const std::string&)> write, unsigned type, std::uint64_t total)
        : write_(std::move(write)), type_(type), left_(total)
    {
    }
    void Append(const char* data, std::size_t size)
    {
        while (size > 0) {
            // A record is opened only when there are bytes to put in it, so data ending exactly at
            // the limit leaves no empty CONTINUE record behind.
            if (room_ == 0)
                Open();
            std::size_t part = std::min(size, room_);
            write_(std::string(data, part));
            data += part;
            size -= part;
            room_ -= part;
            left_ -= part;
        }
    }
    void Append(const std::string& bytes) { Append(bytes.data(), bytes.size()); }

private:
    void Open()
    {
        // For a total of 20000 bytes the bodies come out as 8224, 8224 and 3552. The records are
        // cut purely by size, so a cut may fall inside a drawing header or a bitmap.
        room_ = std::size_t(std::min<std::uint64_t>(left_, kMaxRecordBody));
        std::string header;
        AppendUInt16(header, first_ ? type_ : kContinue);
        AppendUInt16(header, unsigned(room_));
        write_(header);
        first_ = false;
    }
    std::function<void(const std::string&)> write_;
    unsigned type_;
    std::uint64_t left_;
    std::size_t room_ = 0;
    bool first_ = true;
};

} // namespace

// Writes the pictures as one nested group: a block of counts, the container with an entry per
// picture, and two closing blocks of fixed values. Every length is worked out first, since the
// output is streamed and not corrected afterwards.
void TKVExportToXLS::WriteDrawingGroup()
{
    std::uint32_t count = std::uint32_t(pictures_.size());
    std::uint64_t stored = 0;
    for (const auto& picture : pictures_)
        stored += PictureBytes(picture->Size);
    constexpr std::uint32_t kDggBody = 24, kOptBody = 18, kColorsBody = 16;
    // The four blocks and their headers add 90 bytes to the stored pictures. One picture with 100
    // bytes of bitmap stores 169, which makes a total of 259.
    std::uint64_t total = (8 + kDggBody) + (8 + stored) + (8 + kOptBody) + (8 + kColorsBody);
    TContinuedRecord group([this](const std::string& bytes) { WriteString(bytes); }, kDrawingGroup, total);

    std::string part;
    AppendDrawingHeader(part, 0, 0, 0xF006, kDggBody);
    // These six values fill the 24 bytes announced as kDggBody; with two pictures they are 1027,
    // 2, 3, 1, 1 and 3.
    for (std::uint32_t value : {count + 1025, 2u, count + 1, 1u, 1u, count + 1})
        AppendUInt32(part, value);
    AppendDrawingHeader(part, 15, 2, 0xF001, std::uint32_t(stored));
    group.Append(part);

    std::string data;
    for (const auto& picture : pictures_) {
        // For 100 bytes of bitmap the blip takes 125 with its header, and the FBSE length becomes
        // 36 + 125 = 161. With the FBSE header that is 169, the figure PictureBytes added to the
        // total.
        std::uint32_t blip = 8 + kBlipPrefix + picture->Size;
        part.clear();
        AppendDrawingHeader(part, 2, 5, 0xF007, kFbseBody + blip);
        AppendUInt8(part, kBlipBitmap);
        AppendUInt8(part, kBlipBitmap);
        part.append(16, '\0');
        AppendUInt16(part, 0x00FF);
        AppendUInt32(part, blip);
        AppendUInt32(part, 1);
        AppendUInt32(part, 0);
        AppendUInt8(part, 0);
        AppendUInt8(part, 0);
        AppendUInt16(part, 0x023E);
        // This header opens the blip inside the FBSE record. Its length covers the 16 identifier
        // bytes, the tag byte and the bitmap, which follow in that order.
        AppendDrawingHeader(part, 0, 0x046A, 0xF018 + kBlipBitmap, kBlipPrefix + picture->Size);
        part.append(16, '\0');
        AppendUInt8(part, 0xFF);
        group.Append(part);
        // One buffer serves all the pictures, so memory holds a single bitmap at a time, however
        // many there are.
        data.resize(picture->Size);
        std::size_t done = 0;
        while (done < data.size()) {
            // pread may return fewer bytes than asked for, so the loop goes on from where it
            // stopped. An end of file counts as a failure too, because the announced length has to
            // be filled.
            ssize_t n = ::pread(pictureData_->Fd(), data.data() + done, data.size() - done,
                                off_t(picture->Offset + done));
            if (n <= 0)
                throw tavix::sys::Exception("Cannot read the pictures of the export from \"" +
                                            pictureData_->Path() + "\"");
            done += std::size_t(n);
        }
        group.Append(data);
    }

    part.clear();
    // The three properties below take 6 bytes each, a 2-byte id and a 4-byte value, which makes
    // the 18 bytes of kOptBody.
    AppendDrawingHeader(part, 3, 3, 0xF00B, kOptBody);
    for (auto [id, value] : {std::pair<unsigned, std::uint32_t>{0x00BF, 0x00080008},
                             {0x0181, 0x08000009},
                             {0x01C0, 0x08000040}}) {
        AppendUInt16(part, id);
        AppendUInt32(part, value);
    }
    AppendDrawingHeader(part, 0, 4, 0xF11E, kColorsBody);
    for (std::uint32_t value : {0x0800000Du, 0x0800000Cu, 0x08000017u, 0x100000F7u})
        AppendUInt32(part, value);
    group.Append(part);
}

void TKVExportToXLS::WriteFileEnd()
{
    // The order counts: fonts are complete only once the last cell is written, and EOF must follow
    // the fonts and the drawing group. The extent is corrected last, in place, without adding to
    // the file.
    TKVExportToCellFile::WriteFileEnd();
    // The default font was written at the file's begin.
    for (std::size_t i = 1; i < fonts_.size(); ++i)
        WriteFont(fonts_[i]);
    fonts_.clear();
    if (!pictures_.empty()) {
        WriteDrawingGroup();
        pictures_.clear();
        pictureBytes_ = 0;
        if (::ftruncate(pictureData_->Fd(), 0) != 0)
            throw tavix::sys::Exception("Cannot empty \"" + pictureData_->Path() + "\"");
    }
    WriteRecord(kEof, {});
    // Refused and cancelled records leave the announced extent too large, and
    // header and footer lines lie outside it: the extent becomes what was written.
    if (dimensionAt_ && OutputStream)
        OutputStream->WriteAt(*dimensionAt_, UInt16Bytes(unsigned(std::min(lastRow_ + 1, 0xFFFF))) +
                                                 UInt16Bytes(0) + UInt16Bytes(unsigned(lastCol_ + 1)));
    dimensionAt_.reset();
}

} // namespace tavix::exporter
