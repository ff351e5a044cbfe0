// The dBase/FoxPro table and its memo file: header and descriptors, records
// written cell by cell, memo values appended in 512-byte blocks in the form
// the memo file's readers expect.

#include "export/KVE2DBF.h"

#include "export/KVESheetRecords.h"
#include "export/KVEUtils.h"
#include "platform/access/bde/DbfFile.h"
#include "platform/db/BlobFields.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/FormatFloat.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/StrConv.h"
#include "platform/sys/TextRoutines.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tavix::exporter {

namespace {

using tavix::db::TFieldType;

// The lookup throws for a page that has no driver. Catching that here turns it into 0, so an
// unusual output page does not stop the export.
unsigned LanguageDriverByte(int codePage)
{
    try {
        return tavix::access::bde::LanguageDriverOfCodePage(codePage);
    } catch (const tavix::sys::Exception&) {
        return 0;
    }
}

constexpr int kBlockSize = 512;
constexpr int kMaxNameLength = 10;
// Visual FoxPro tables keep a 263-byte backlink after the descriptors.
constexpr int kBacklinkSize = 263;

// Plain dBase III and dBase IV tables share 0x03; their bytes differ only once a memo file belongs
// to the table. WriteDimension therefore switches DBFVersion to its memo variant before it takes
// the byte for the header.
std::uint8_t VersionByte(TDBFVersion version)
{
    switch (version) {
    case TDBFVersion::dBase3: return 0x03;
    case TDBFVersion::dBase3Memo: return 0x83;
    case TDBFVersion::FoxPro: return 0x05;
    case TDBFVersion::FoxProMemo: return 0xF5;
    case TDBFVersion::dBase4: return 0x03;
    case TDBFVersion::dBase4Memo: return 0x8B;
    case TDBFVersion::VFP3: return 0x30;
    }
    return 0x03;
}

// Puts the highest byte first, whatever the byte order of the machine: 512 becomes 00 00 02 00.
// The FoxPro memo file needs this order, while the table itself is written through AppendUInt32.
void AppendUInt32BigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xFF);
}

// WriteDimension asks this to decide whether the memo file is kept, and WriteColumnWidth asks it
// to type a column 'M'. Both must use the same list, or an 'M' column could hold block numbers
// into a file that CloseFile removes.
bool IsMemoFieldType(TFieldType type)
{
    switch (type) {
    case TFieldType::ftVarBytes: case TFieldType::ftBlob: case TFieldType::ftMemo: case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo: case TFieldType::ftParadoxOle: case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary: case TFieldType::ftCursor:
        return true;
    default:
        return false;
    }
}

bool IsFractionType(TFieldType type)
{
    return type == TFieldType::ftFloat || type == TFieldType::ftCurrency || type == TFieldType::ftBCD;
}

// Together with IsFractionType this covers the types that WriteColumnWidth describes as 'N'. A
// type made numeric there but not listed in either function would go unmeasured, and its longer
// values could be refused in WriteCell.
bool IsWholeNumberType(TFieldType type)
{
    switch (type) {
    case TFieldType::ftSmallint: case TFieldType::ftWord: case TFieldType::ftInteger: case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
        return true;
    default:
        return false;
    }
}

// The most significant digits a double carries; more would write noise.
constexpr int kSignificantDigits = 15;

// Decimals of the value's shortest text at the double's precision: 1.5 has 1,
// 2.0E-7 has 7.
int DecimalsOf(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", kSignificantDigits, value);
    const std::string digits = text;
    const std::size_t exponentAt = digits.find_first_of("eE");
    const std::string mantissa = digits.substr(0, exponentAt);
    const std::size_t point = mantissa.find('.');
    int decimals = point == std::string::npos ? 0 : int(mantissa.size() - point - 1);
    // The exponent shifts the decimal point: 2e-07 has no decimals in its mantissa, and 0 - (-7)
    // gives 7. A large value goes the other way: 1.25e+20 gives 2 - 20 = -18, which the clamp
    // below raises to 0.
    if (exponentAt != std::string::npos)
        decimals -= std::atoi(digits.c_str() + exponentAt + 1);
    return std::clamp(decimals, 0, kSignificantDigits);
}

} // namespace

TKVExportToDBF::TKVExportToDBF(QObject* parent) : TKVExportToCellFile(parent)
{
    SetTableType(TTableTypeExport::teDBase);
}

TKVExportToDBF::~TKVExportToDBF() = default;

// The base copies the source's title setting, so it is switched off after the copy. A title line
// has no place among records of fixed length.
void TKVExportToDBF::Assign(const TKVECustomBaseComponent& source)
{
    TKVExportToCellFile::Assign(source);
    AddTitle = false;
}

// The encoder must exist before the first name or cell is encoded. Dropping the old extents makes
// WriteDimension measure again, since the new run may have other columns or data. Header, footer
// and title are cleared after the base call, so nothing it sets up can put free text into the
// table.
void TKVExportToDBF::BeginExport()
{
    encoder_.emplace(CharacterSet, OutputCodePage());
    numberExtents_.reset();
    TKVExportToCellFile::BeginExport();
    Header.clear();
    Footer.clear();
    AddTitle = false;
}

void TKVExportToDBF::EndExport()
{
    TKVExportToCellFile::EndExport();
    encoder_.reset();
}

// Names the block layout that AppendMemo writes. The plain and the memo variant of dBase III give
// the same answer, so the switch made in WriteDimension does not change the form in the middle of
// a file.
TKVExportToDBF::TMemoForm TKVExportToDBF::MemoForm() const
{
    if (fpt_)
        return TMemoForm::mfFoxPro;
    // Readers take a .dbt as dBase III only beside a dBase III memo table
    // (0x83); beside any other table they read dBase IV blocks.
    if (DBFVersion == TDBFVersion::dBase3 || DBFVersion == TDBFVersion::dBase3Memo)
        return TMemoForm::mfDBase3;
    return TMemoForm::mfDBase4;
}

void TKVExportToDBF::CreateFileStream(const std::string& fileName)
{
    TKVExportToCellFile::CreateFileStream(fileName);
    // The memo file takes its name from the table's, so a stream supplied from outside or an empty
    // name gets none. AppendMemo then throws at the first memo value instead of storing a number
    // that points nowhere.
    if (!OwnsStream || fileName.empty())
        return;
    fpt_ = DBFVersion == TDBFVersion::FoxPro || DBFVersion == TDBFVersion::FoxProMemo ||
           DBFMemoType == TDBFMemoType::dmFPT;
    memoName_ = tavix::sys::ChangeFileExt(fileName, fpt_ ? ".fpt" : ".dbt");
    memo_ = std::make_unique<TKVEOutputStream>(memoName_, false);
    // Block 0 is the memo file's header, so the first value goes to block 1.
    nextBlock_ = 1;
    std::string header(kBlockSize, '\0');
    if (fpt_) {
        // The FoxPro memo header is big-endian: next free block, block size at 6.
        header[0] = header[1] = header[2] = 0;
        header[3] = 1;
        header[6] = char(kBlockSize >> 8);
        header[7] = char(kBlockSize & 0xFF);
    } else {
        // Here the numbers are little-endian, unlike the FoxPro branch: the next free block starts
        // at byte 0, and the block size of 512 becomes 00 02 at bytes 20 and 21.
        header[0] = 1;
        header[16] = char(VersionByte(DBFVersion));
        header[20] = char(kBlockSize & 0xFF);
        header[21] = char(kBlockSize >> 8);
    }
    memo_->Write(header);
}

// Finishes the memo file or throws it away. A kept file first gets the next free block written
// over the start of its header, in the byte order of its form, because CreateFileStream could only
// put 1 there.
void TKVExportToDBF::CloseMemo(bool keep)
{
    if (!memo_)
        return;
    // Moving the stream out leaves memo_ null, so a second call returns at the check above.
    std::unique_ptr<TKVEOutputStream> memo = std::move(memo_);
    if (keep) {
        std::string next;
        if (fpt_)
            AppendUInt32BigEndian(next, nextBlock_);
        else
            AppendUInt32(next, nextBlock_);
        memo->WriteAt(0, next);
        memo->Close();
        return;
    }
    // The stream is closed before the removal, because some platforms refuse to delete an open
    // file.
    memo.reset();
    std::remove(memoName_.c_str());
}

// The memo file is created along with the table, so a table without memo columns has an empty one
// by now, and this is where it goes. If closing the table fails, its memo file is removed as well
// and the exception travels on.
void TKVExportToDBF::CloseFile()
{
    try {
        TKVExportToCellFile::CloseFile();
    } catch (...) {
        CloseMemo(false);
        throw;
    }
    // A cancelled run's table is removed after this, or kept under a name
    // that says it is incomplete; its memo file follows it.
    const bool canceled = Canceled();
    CloseMemo(hasMemo_ && (!canceled || KeepCanceledFiles));
    if (canceled && KeepCanceledFiles && hasMemo_) {
        // A failed rename is ignored: the memo file then keeps its ordinary name, and closing goes
        // on.
        std::error_code ignored;
        std::filesystem::rename(memoName_, IncompleteFileName(memoName_), ignored);
    }
}

void TKVExportToDBF::WriteDimension(int rowCount, int colCount)
{
    TKVExportToCellFile::WriteDimension(rowCount, colCount);
    // A visible memo or BLOB field also needs the memo file: its cells hold
    // block numbers into it.
    hasMemo_ = false;
    // Memo and graphic columns count whether visible or not; other columns count only when they
    // are visible and backed by a field of a memo type. The field type is asked last, for columns
    // that passed the earlier tests.
    for (int i = 0; i < Columns.Count(); ++i) {
        const TKVEColumn& column = Columns[i];
        if (column.DataType == TCellType::ctMEMO || column.DataType == TCellType::ctGraphic ||
            (column.Visible && column.ColumnKind == TKVEColumnKind::ckField &&
             IsMemoFieldType(Engine().GetFieldType(column))))
            hasMemo_ = true;
    }
    if (hasMemo_) {
        switch (DBFVersion) {
        case TDBFVersion::dBase3: DBFVersion = TDBFVersion::dBase3Memo; break;
        case TDBFVersion::FoxPro: DBFVersion = TDBFVersion::FoxProMemo; break;
        case TDBFVersion::dBase4: DBFVersion = TDBFVersion::dBase4Memo; break;
        default: break;
        }
    }
    versionByte_ = VersionByte(DBFVersion);
    // Measured once per run, at the first file, while the source still stands
    // on its first record; later files of the run share the descriptors.
    if (!numberExtents_)
        MeasureNumbers();
    // Starts each file with blank descriptors, which WriteColumnWidth then fills. UniqueName
    // searches the same list, so names left from the previous file would otherwise count as taken.
    fields_.assign(std::size_t(std::max(0, colCount - 1)), TFieldDescriptor{});
    recordsWritten_ = 0;
}

// Reads through the source to find how wide each numeric column must be, since the header fixes
// the widths before the first record is written. The results are indexed by position in Columns,
// hidden columns included. With soFieldMask they stay zero, because WriteColumnWidth then makes no
// numeric fields.
void TKVExportToDBF::MeasureNumbers()
{
    numberExtents_.emplace(std::size_t(Columns.Count()));
    if (Options.Contains(TKVOption::soFieldMask))
        return;
    TKVECustomDataEngine& source = Engine();
    ForEachFieldValue(source, [this](int, int i, tavix::db::TField& field) {
        TNumberExtent& extent = (*numberExtents_)[std::size_t(i)];
        if (IsWholeNumberType(field.DataType())) {
            extent.Length = std::max(extent.Length, int(std::to_string(field.AsLargeInt()).size()));
        } else if (IsFractionType(field.DataType())) {
            const double value = field.AsFloat();
            const int decimals = DecimalsOf(value);
            char whole[64];
            std::snprintf(whole, sizeof whole, "%.0f", std::trunc(value));
            // The printed whole part normally carries its own minus sign, even for -0.5, which
            // prints as -0. The extra place is added only if it does not.
            const int sign = value < 0 && whole[0] != '-' ? 1 : 0;
            extent.Decimals = std::max(extent.Decimals, decimals);
            extent.Length = std::max(extent.Length, sign + int(std::strlen(whole)));
        }
    });
    // The whole part and the decimals may come from different values.
    for (TNumberExtent& extent : *numberExtents_)
        if (extent.Decimals > 0)
            extent.Length += extent.Decimals + 1;
    // The scan has moved the source, so it goes back to the first record for the export itself.
    source.First();
}

// Field names must differ, and cutting them to ten characters can make two alike. The number takes
// the place of the last characters when there is no room left: a second CUSTOMERNA becomes
// CUSTOMERN1.
std::string TKVExportToDBF::UniqueName(std::string name) const
{
    auto taken = [this](const std::string& candidate) {
        for (const TFieldDescriptor& field : fields_)
            if (field.Name == candidate)
                return true;
        return false;
    };
    while (taken(name)) {
        std::size_t digits = name.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
            --digits;
        long counter = digits < name.size() ? std::stol(name.substr(digits)) : 0;
        std::string number = std::to_string(counter + 1);
        name = name.substr(0, std::min(name.size(), kMaxNameLength - number.size())) + number;
    }
    return name;
}

// Turns one visible column into its field descriptor. Columns must arrive in ascending order,
// because each offset is computed from the descriptor before it. The result is used twice:
// WriteDataBegin puts it in the header, and WriteCell pads or checks each cell against its length.
void TKVExportToDBF::WriteColumnWidth(int col, int width)
{
    TKVExportToCellFile::WriteColumnWidth(col, width);
    if (col < 0 || col >= int(fields_.size()))
        return;
    const TKVEColumn* column = nullptr;
    TNumberExtent extent;
    // Here k counts visible columns and i counts all of them. The column number passed in matches
    // k, while the measured extents are stored under i.
    for (int i = 0, k = 0; i < Columns.Count(); ++i) {
        if (!Columns[i].Visible)
            continue;
        if (k++ == col) {
            column = &Columns[i];
            if (numberExtents_)
                extent = (*numberExtents_)[std::size_t(i)];
            break;
        }
    }
    if (!column)
        return;
    std::string name = Options.Contains(TKVOption::soUseFieldNameAsCaption) ? column->Title.Caption
                                                                             : column->FieldName;
    name = CutToChars(name, kMaxNameLength);
    for (char& c : name)
        if (c == ' ')
            c = '_';
    // The name is cut by characters first and limited again in encoding, because a character can
    // take several bytes in the output page and the descriptor has room for ten plus a zero.
    name = EncodeCellText(*encoder_, name, kMaxNameLength, 0, col + 1);
    TFieldDescriptor field;
    field.Name = UniqueName(name);
    field.Length = std::min(width == 0 ? 10 : width, 255);
    if (!Options.Contains(TKVOption::soFieldMask)) {
        switch (Engine().GetFieldType(*column)) {
        case TFieldType::ftSmallint:
            // -32768 takes six places.
            field.Type = 'N';
            field.Length = 6;
            break;
        case TFieldType::ftWord:
            field.Type = 'N';
            field.Length = 5;
            break;
        case TFieldType::ftInteger: case TFieldType::ftAutoInc:
            field.Type = 'N';
            // A width of 10 or 0 gives way to 11, the places that -2147483648 takes. Another width
            // is kept here and can still grow by the measured extent below.
            field.Length = width == 10 || width == 0 ? 11 : field.Length;
            break;
        case TFieldType::ftLargeint:
            field.Type = 'N';
            field.Length = width == 10 || width == 0 ? 18 : field.Length;
            break;
        case TFieldType::ftFloat: case TFieldType::ftCurrency: case TFieldType::ftBCD:
            field.Type = 'N';
            if (width == 10 && column->ColumnKind == TKVEColumnKind::ckField)
                field.Length = 15;
            else if (width == 0)
                field.Length = 15;
            // The larger of the two wins, so a column set to 2 decimals that holds 0.125 gets 3
            // and the value is not rounded.
            field.Decimals = std::max(column->Precision, extent.Decimals);
            break;
        case TFieldType::ftBoolean:
            field.Type = 'L';
            field.Length = 1;
            break;
        case TFieldType::ftDate: case TFieldType::ftDateTime:
            // The field holds eight digits for year, month and day, so the time of an ftDateTime
            // value is not stored.
            field.Type = 'D';
            field.Length = 8;
            break;
        case TFieldType::ftTime:
            field.Type = 'C';
            field.Length = 11;
            break;
        default:
            if (IsMemoFieldType(Engine().GetFieldType(*column))) {
                field.Type = 'M';
                // The cell holds the block number as text, right-aligned in ten places.
                field.Length = 10;
            } else if (tavix::db::TField* source = Engine().FindField(*column)) {
                // The column's width on screen is no limit of the data: the
                // field's own size holds every value it has.
                field.Length = std::min(std::max(field.Length, source->Size()), 255);
            }
            break;
        }
        // Measured data can widen a number but not narrow it: a Largeint column set to 18 places
        // grows to 20 if it holds -9223372036854775808.
        if (field.Type == 'N')
            field.Length = std::min(std::max(field.Length, extent.Length), 255);
    }
    // Offsets start at 1 because byte 0 of a record is its deletion mark. Fields of length 6, 15
    // and 8 lie at 1, 7 and 22.
    field.Offset = col == 0 ? 1 : fields_[std::size_t(col - 1)].Offset + fields_[std::size_t(col - 1)].Length;
    fields_[std::size_t(col)] = field;
}

// Writes the table header once the descriptors are complete; a nested detail level must not write
// another in the middle of the records. The lengths announced here have to match the bytes that
// follow, since readers find records by them.
void TKVExportToDBF::WriteDataBegin()
{
    TKVExportToCellFile::WriteDataBegin();
    if (Statistic.DetailLevel != 0)
        return;
    int recordLength = 1;
    for (const TFieldDescriptor& field : fields_)
        recordLength += field.Length;
    bool backlink = DBFVersion == TDBFVersion::VFP3;
    // The header block and each descriptor take 32 bytes, and one byte ends the list. Three fields
    // give 32 * 4 + 1 = 129, or 392 with the backlink.
    int headerLength = 32 * (int(fields_.size()) + 1) + 1 + (backlink ? kBacklinkSize : 0);
    int year = 0, month = 0, day = 0;
    tavix::sys::DecodeDate(tavix::sys::Date(), year, month, day);
    std::string header;
    AppendUInt8(header, versionByte_);
    AppendUInt8(header, unsigned(year - 1900));
    AppendUInt8(header, unsigned(month));
    AppendUInt8(header, unsigned(day));
    AppendUInt32(header, 0); // the records written, set at the file's end
    AppendUInt16(header, unsigned(headerLength));
    AppendUInt16(header, unsigned(recordLength));
    // Byte 29 names the code page of the texts, so readers decode them
    // without being told; a page without a driver byte leaves it 0.
    header.append(17, '\0');
    AppendUInt8(header, LanguageDriverByte(OutputCodePage()));
    header.append(2, '\0');
    for (const TFieldDescriptor& field : fields_) {
        std::string descriptor = field.Name;
        // Padding the name to 11 bytes, and the end of the descriptor with 14, brings each one to
        // exactly 32 bytes.
        descriptor.resize(11, '\0');
        descriptor += field.Type;
        AppendUInt32(descriptor, std::uint32_t(field.Offset));
        AppendUInt8(descriptor, unsigned(field.Length));
        AppendUInt8(descriptor, unsigned(field.Decimals));
        descriptor.append(14, '\0');
        header += descriptor;
    }
    header += '\x0D';
    if (backlink)
        header.append(kBacklinkSize, '\0');
    WriteString(header);
}

void TKVExportToDBF::WriteRowBegin()
{
    TKVExportToCellFile::WriteRowBegin();
    if (!InTable)
        return;
    // The count is raised before the cells are written, so error texts in WriteCell name the
    // record counting from 1. The space written next is the deletion mark of a live record.
    ++recordsWritten_;
    WriteString(" ");
}

void TKVExportToDBF::WriteFileEnd()
{
    // The count was written as 0 in WriteDataBegin and is now replaced in place at byte 4. Without
    // this, readers would see an empty table.
    TKVExportToCellFile::WriteFileEnd();
    // The header announced the records before any was refused or cancelled.
    if (OutputStream) {
        std::string count;
        AppendUInt32(count, std::uint32_t(recordsWritten_));
        OutputStream->WriteAt(4, count);
    }
}

// Appends one value as whole blocks and moves nextBlock_ past them. The caller must take the block
// number beforehand, as WriteCell does.
void TKVExportToDBF::AppendMemo(const std::string& value)
{
    if (!memo_)
        throw tavix::sys::Exception("A memo value cannot be exported without a memo file");
    std::string block;
    switch (MemoForm()) {
    case TMemoForm::mfDBase3:
        block = value + "\x1A\x1A";
        break;
    case TMemoForm::mfDBase4:
        block = "\xFF\xFF\x08";
        block += '\0';
        // In this form the length includes the 8 bytes of the block's own head, while the FoxPro
        // form below counts the value alone.
        AppendUInt32(block, std::uint32_t(value.size() + 8));
        block += value;
        break;
    case TMemoForm::mfFoxPro:
        AppendUInt32BigEndian(block, 1); // text
        AppendUInt32BigEndian(block, std::uint32_t(value.size()));
        block += value;
        break;
    }
    // Rounds up to whole blocks: a dBase III value of 510 bytes plus its two end bytes fills one
    // block, and a value of 511 needs two. The zero padding keeps the next value on a block
    // boundary.
    std::size_t blocks = (block.size() + kBlockSize - 1) / kBlockSize;
    block.resize(blocks * kBlockSize, '\0');
    memo_->Write(block);
    nextBlock_ += std::uint32_t(blocks);
}

// Writes one cell at exactly the length its descriptor announces, because a single byte more or
// less would shift the rest of the table. Memo and graphic cells store their value in the memo
// file and only its block number here.
void TKVExportToDBF::WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col,
                               const std::string& text, TAlignment alignment, const TFont* font, TColor color)
{
    TKVExportToCellFile::WriteCell(field, cellType, row, col, text, alignment, font, color);
    if (!InTable || col < 0 || col >= int(fields_.size()))
        return;
    const TFieldDescriptor& descriptor = fields_[std::size_t(col)];
    std::size_t length = std::size_t(descriptor.Length);
    record_.clear();
    bool blobField = field && field->IsBlob();
    if (blobField || cellType == TCellType::ctMEMO || cellType == TCellType::ctGraphic) {
        // A null field, or a text of nothing but white space, takes no block: blanks in place of a
        // number mean there is no memo.
        if ((field && field->IsNull()) || tavix::sys::Trim(text).empty()) {
            record_.assign(10, ' ');
        } else {
            std::string number = std::to_string(nextBlock_);
            record_.assign(10 - std::min<std::size_t>(10, number.size()), ' ');
            record_ += number;
            bool binary = field && field->DataType() != TFieldType::ftMemo && field->DataType() != TFieldType::ftFmtMemo;
            // The full field value is stored, not the cell's display text. Memo text is converted
            // to the output page, while bytes of other BLOB types go in unchanged.
            std::string value = field ? field->AsString() : text;
            if (!binary)
                value = EncodeCellText(*encoder_, value, std::string::npos, recordsWritten_, col + 1);
            // Readers end a dBase III memo at its first 1A byte: a value holding
            // one would come back cut.
            if (MemoForm() == TMemoForm::mfDBase3 && value.find('\x1A') != std::string::npos)
                throw tavix::sys::Exception("The memo value of field " + descriptor.Name + " in record " +
                                            std::to_string(recordsWritten_) +
                                            " holds the byte 1A, which ends a dBase III memo");
            AppendMemo(value);
        }
        // The descriptor of a memo column not typed as one keeps its own length.
        record_.resize(length, ' ');
        WriteString(record_);
        return;
    }
    switch (descriptor.Type) {
    case 'D':
        if (text.empty()) {
            record_.assign(8, ' ');
        } else {
            int year = 0, month = 0, day = 0;
            tavix::sys::DecodeDate(tavix::sys::StrToDateTime(text), year, month, day);
            char digits[16];
            std::snprintf(digits, sizeof digits, "%04d%02d%02d", year, month, day);
            record_ = digits;
        }
        break;
    case 'L':
        // Only these exact spellings count; another text leaves the field blank, which means
        // undefined.
        record_ = text == "True" ? "T" : text == "False" ? "F" : " ";
        break;
    case 'N': {
        // An empty text is a null (or a zero the user blanked): every reader
        // takes a blank numeric field for null.
        std::string number = tavix::sys::Trim(text);
        // The text is read and formatted again so that it has the descriptor's number of decimals
        // and a point, as the table requires. With a decimal comma and 2 decimals, 2,5 is read as
        // 2.5, formatted as 2,50 and stored as 2.50. Without decimals the trimmed text is stored
        // as it stands.
        if (!number.empty() && descriptor.Decimals > 0) {
            double value = tavix::sys::StrToFloat(number);
            number = tavix::sys::FormatFloat("0." + std::string(std::size_t(descriptor.Decimals), '0'), value);
            const std::string& separator = tavix::sys::FormatSettings().DecimalSeparator;
            if (auto at = number.find(separator); !separator.empty() && at != std::string::npos)
                number.replace(at, separator.size(), ".");
        }
        // Keeping the rightmost digits would store a different number.
        if (number.size() > length)
            throw tavix::sys::Exception("The value " + number + " does not fit the numeric field " +
                                        descriptor.Name + " of width " + std::to_string(length));
        // Numbers are right-aligned, so the padding goes in front.
        record_.assign(length - number.size(), ' ');
        record_ += number;
        break;
    }
    default:
        if (cellType != TCellType::ctBlank)
            record_ = EncodeCellText(*encoder_, text, length, recordsWritten_, col + 1);
        break;
    }
    // Fills up short texts and dates with blanks; a blank cell, whose record_ is still empty,
    // becomes blanks over its full length.
    record_.resize(length, ' ');
    WriteString(record_);
}

} // namespace tavix::exporter
