// dBase and FoxPro tables read record by record from the caller's stream, so
// memory does not grow with the table; every size and offset taken from the
// table or its memo file is checked before it is used.
#include "import/KVDBF.h"

#include "import/ByteOrder.h"
#include "import/SheetRecords.h"

#include "platform/access/bde/DbfFile.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tavix::importer {

using tavix::sys::Exception;
using tavix::sys::Variant;

namespace {

constexpr uint32_t DescriptorSize = 32, Level7DescriptorSize = 48, Level7HeaderSize = 68;

// Each byte is widened before the shift; as an int, a first byte of 0x80 or more would be shifted
// into the sign bit.
uint32_t BE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t BE64(const uint8_t* p)
{
    return (uint64_t(BE32(p)) << 32) | BE32(p + 4);
}

// Unlisted bytes, among them 0x32 and 0x8C, come out as dBase3. The result is therefore only a
// label: layout and field decoding go by versionByte_, through IsVisualFoxPro and IsLevel7.
TDBFVersion VersionOf(uint8_t byte)
{
    switch (byte) {
    case 0x83: return TDBFVersion::dBase3Memo;
    case 0x05: return TDBFVersion::FoxPro;
    case 0xF5: return TDBFVersion::FoxProMemo;
    case 0x8B: return TDBFVersion::dBase4Memo;
    case 0x30: return TDBFVersion::VFP3;
    case 0x04: return TDBFVersion::dBase5;
    case 0x02: return TDBFVersion::FoxBASE1;
    case 0xFB: return TDBFVersion::FoxBASE2;
    case 0x31: return TDBFVersion::VFP3AutoIncrement;
    case 0xE5: return TDBFVersion::HyperSix;
    default: return TDBFVersion::dBase3;
    }
}

bool IsVisualFoxPro(uint8_t byte)
{
    return byte >= 0x30 && byte <= 0x32;
}

// Level 7 tables describe each field in 48 bytes after a 68-byte header.
bool IsLevel7(uint8_t byte)
{
    return byte == 0x04 || byte == 0x8C;
}

// True for a length of 0 as well, so a zero-length field reads as Null.
bool AllBlank(const uint8_t* p, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] != ' ')
            return false;
    return true;
}

// The number of the text's convertible prefix, as the Part's conversion
// leaves it; 0 when nothing converts.
double LeadingNumber(std::string_view text)
{
    // The copy supplies the terminating zero that strtod needs. In the record the next field
    // follows at once, and its digits would be read as part of this number. Text past 63 bytes is
    // ignored.
    char buffer[64];
    const size_t n = std::min(text.size(), sizeof buffer - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return std::strtod(buffer, nullptr);
}

// Base 10 is fixed, so "010" is 10 and not octal 8; leading blanks are skipped. A number too large
// for 64 bits stops at the limit of the type.
int64_t LeadingInteger(std::string_view text)
{
    char buffer[64];
    const size_t n = std::min(text.size(), sizeof buffer - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return std::strtoll(buffer, nullptr, 10);
}

// Any character but a digit gives -1, a value no valid year, month or day can have, so the date
// built from it is refused.
int Digits(const uint8_t* p, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

bool ValidDate(int y, int m, int d, tavix::sys::TDateTime& date)
{
    return tavix::sys::TryEncodeDate(y, m, d, date);
}

} // namespace

// Ends the reading while the members of this class still exist and its EndRead override can still
// be reached.
TDBF::~TDBF()
{
    EndReadOnDemand();
}

void TDBF::BeginRead()
{
    TTableFile::BeginRead();
    // A CodePage of 65001, which is UTF-8, is replaced by 1252 for the sheet name alone; the
    // table's texts can still be decoded with it.
    NameSheetAfterFile(65001 == CodePage ? 1252 : CodePage);
    memoTried_ = false;
    memo_.reset();
}

void TDBF::EndRead()
{
    memo_.reset();
    TTableFile::EndRead();
}

// Reads the 32 fixed bytes, checks the sizes they claim, then reads the whole header again in one
// piece to walk the descriptors. It ends with fields_ filled, record_ sized for one record and
// position_ at the first record.
void TDBF::ReadHeader()
{
    fields_.clear();
    uint8_t h[32];
    if (!table_->read(reinterpret_cast<char*>(h), sizeof h))
        Fail("the 32-byte header is cut off");
    versionByte_ = h[0];
    DBFVersion = VersionOf(h[0]);
    recordCount_ = LE32(h + 4);
    headerSize_ = uint32_t(h[8] | (h[9] << 8));
    recordSize_ = uint32_t(h[10] | (h[11] << 8));
    // The code page the table names in byte 29 wins over CodePage, which serves only when the
    // lookup gives 0.
    const int declared = tavix::access::bde::CodePageOfLanguageDriver(h[29]);
    tableCodePage_ = declared != 0 ? declared : CodePage;
    converter_ = std::make_unique<tavix::sys::CodePageConverter>(tableCodePage_, tavix::sys::TUnmappable::umSubstitute);
    // No record position equals this value, so the first ReadRecord is sure to seek. The stream
    // will then stand at the end of the header read, or wherever the caller moved it.
    streamAt_ = UINT64_MAX;
    if (recordSize_ == 0)
        Fail("the record size is 0");
    // Must come before the next check, which subtracts the header size from the file size and
    // would wrap around otherwise.
    if (headerSize_ > tableSize_)
        Fail("the header size " + std::to_string(headerSize_) + " lies beyond the end of the file");
    if (uint64_t(recordCount_) * recordSize_ > tableSize_ - headerSize_)
        Fail("the header claims " + std::to_string(recordCount_) + " records of " + std::to_string(recordSize_) +
             " bytes, more than the file holds");

    std::vector<uint8_t> header(headerSize_);
    table_->seekg(0);
    if (!table_->read(reinterpret_cast<char*>(header.data()), std::streamsize(headerSize_)))
        Fail("the header is cut off");
    const bool level7 = IsLevel7(versionByte_);
    const uint32_t size = level7 ? Level7DescriptorSize : DescriptorSize;
    uint32_t at = level7 ? Level7HeaderSize : 32;
    // The first field starts at byte 1, after the deletion flag. Descriptors are added up in
    // order: lengths 10 and 5 give displacements 1 and 11, and a record of at least 16 bytes.
    uint32_t displacement = 1;
    // The size test stands first so that header[at] is read only inside the buffer. The list ends
    // at a 0x0D byte or where no whole descriptor fits.
    while (at + size <= headerSize_ && header[at] != 0x0D) {
        const uint8_t* d = header.data() + at;
        TDBFField field;
        const size_t nameBytes = level7 ? 32 : 11;
        // The name ends at its first zero byte, or fills all 11 or 32 bytes when there is none.
        const size_t nameLength = size_t(std::find(d, d + nameBytes, uint8_t(0)) - d);
        field.Name = DecodeText(std::string_view(reinterpret_cast<const char*>(d), nameLength), tableCodePage_);
        field.Type = char(d[level7 ? 32 : 11]);
        field.Length = d[level7 ? 33 : 16];
        field.Decimals = d[level7 ? 34 : 17];
        field.Displacement = displacement;
        displacement += field.Length;
        // Here displacement is already the end of the field. Equal to the record size is allowed;
        // beyond it, ReadRecord would hand FieldValue bytes outside record_.
        if (displacement > recordSize_)
            Fail("field \"" + field.Name + "\" ends at byte " + std::to_string(displacement) +
                 ", past the record size " + std::to_string(recordSize_));
        fields_.push_back(std::move(field));
        at += size;
    }
    // A header too short for its own descriptors, or with none, leaves rows
    // without columns: the table cannot be read as it was written.
    if (fields_.empty())
        Fail("the header size " + std::to_string(headerSize_) + " holds no field descriptors");
    // The count is unsigned 32-bit in the file; it is capped so that the int does not turn
    // negative.
    if (OnDimensions)
        OnDimensions(this, 0, 0, int(std::min<uint32_t>(recordCount_, INT32_MAX)), 0, int(fields_.size()));
    if (OnColumnWidth)
        for (size_t i = 0; i < fields_.size(); ++i)
            OnColumnWidth(this, 0, int(i), int(fields_[i].Length));
    record_.assign(recordSize_, 0);
    position_ = headerSize_;
}

// Takes the next undeleted record from position_ and reports it under the given index. The index
// does not choose the record, so the rows have to be requested in ascending order, one call each.
void TDBF::ReadRecord(int index)
{
    TSpreadSheetFile::ReadRecord(index);
    if (!table_)
        return;
    ReportProgress(index, int(std::min<uint32_t>(recordCount_, INT32_MAX)));
    // Deleted records are passed over; when only deleted ones remain, the
    // table has no record for this row and nothing is reported.
    while (true) {
        // Less than one whole record left ends the table. std::min makes the remainder 0 when
        // position_ is past the end, where a plain subtraction would wrap around.
        if (tableSize_ - std::min(tableSize_, position_) < recordSize_)
            return;
        if (streamAt_ != position_)
            table_->seekg(std::streamoff(position_));
        if (!table_->read(reinterpret_cast<char*>(record_.data()), std::streamsize(recordSize_))) {
            // After a failed read the stream's place is unknown, so the next call has to seek.
            streamAt_ = UINT64_MAX;
            return;
        }
        // Advanced before the deletion test, so that a deleted record is left behind as well.
        position_ += recordSize_;
        streamAt_ = position_;
        if (record_[0] != '*')
            break;
    }
    if (!OnCellValue)
        return;
    // Every field is reported, Null values included. Each starts out left-aligned unless
    // FieldValue changes it.
    for (size_t i = 0; i < fields_.size(); ++i) {
        TAlignment alignment = TAlignment::taLeftJustify;
        const Variant value = FieldValue(fields_[i], record_.data() + fields_[i].Displacement, alignment);
        OnCellValue(this, 0, index, int(i), 0, value, alignment);
    }
}

// Decodes one field by its type letter. A field of nothing but blanks is Null whatever its type,
// and so is a binary type with fewer bytes than it needs; the length tests come before the bytes
// are touched.
Variant TDBF::FieldValue(const TDBFField& field, const uint8_t* p, TAlignment& alignment)
{
    const uint32_t n = field.Length;
    const std::string_view raw(reinterpret_cast<const char*>(p), n);
    if (AllBlank(p, n))
        return Variant::Null();
    const auto text = [&] { return converter_->ToUtf8(raw); };
    switch (field.Type) {
    case 'N':
    case 'F':
        // Asterisks fill a numeric field that holds no value (as written by
        // shapelib); read as a number they would give 0.
        if (raw.find_first_not_of("* ") == std::string_view::npos)
            return Variant::Null();
        // Without decimals the number is taken as a 64-bit integer, which keeps digits a double
        // would round beyond 2^53.
        if (field.Decimals != 0)
            return Variant(LeadingNumber(raw));
        return Variant::FromInt64(LeadingInteger(raw));
    case 'D': {
        tavix::sys::TDateTime date;
        // The date is eight digits, year first: "20240229" is read as 2024, 2 and 29. The length
        // test stands first because Digits reads all eight bytes.
        if (n < 8 || !ValidDate(Digits(p, 4), Digits(p + 4, 2), Digits(p + 6, 2), date))
            return Variant::Null();
        return Variant::FromDate(date);
    }
    case 'L':
        // "?" is a logical that was never set: Null, not False.
        if (raw == "?")
            return Variant::Null();
        return Variant(raw == "T");
    case 'B':
        // Visual FoxPro's "B" is a double, not a binary memo.
        if (IsVisualFoxPro(versionByte_)) {
            if (n < 8)
                return Variant::Null();
            double d;
            std::memcpy(&d, p, 8);
            return Variant(d);
        }
        return Variant(MemoText(field, p));
    case 'M':
    case 'G':
    case 'P': return Variant(MemoText(field, p));
    case 'I': {
        if (n < 4)
            return Variant::Null();
        // FoxPro tables store a plain little-endian integer. The others store it big-endian with
        // the sign bit flipped: 80 00 00 05 is 5 and 7F FF FF FF is -1. Stored zeros stay 0
        // instead of becoming the lowest integer.
        if (versionByte_ == 0x05 || versionByte_ == 0xF5 || IsVisualFoxPro(versionByte_))
            return Variant::FromInteger(int32_t(LE32(p)));
        const uint32_t v = BE32(p);
        return Variant::FromInteger(int32_t(v != 0 ? v ^ 0x80000000u : 0));
    }
    case '+': return n < 4 ? Variant::Null() : Variant::FromInteger(int32_t(LE32(p)));
    case '2': return n < 2 ? Variant::Null() : Variant::FromWord(uint16_t(p[0] | (p[1] << 8)));
    case '4': return n < 4 ? Variant::Null() : Variant::FromLongWord(LE32(p));
    case '8': {
        if (n < 8)
            return Variant::Null();
        double d;
        std::memcpy(&d, p, 8);
        return Variant(d);
    }
    case 'Y': {
        if (n < 8)
            return Variant::Null();
        // Copied with memcpy because a field may start at any byte of the record, where an int64_t
        // could not be read directly. The integer goes to Currency as its raw count, without
        // scaling here.
        int64_t v;
        std::memcpy(&v, p, 8);
        alignment = TAlignment::taRightJustify;
        return Variant(tavix::sys::Currency::FromRaw(v));
    }
    case 'O': {
        if (n < 8)
            return Variant::Null();
        // The double is big-endian with its sign bit changed: a set top bit means positive and is
        // cleared, otherwise all bits are inverted. C0 00 and six zero bytes give
        // 0x4000000000000000, which is 2.0; 3F followed by seven FF bytes gives -2.0.
        uint64_t bits = BE64(p);
        bits = (bits & 0x8000000000000000ULL) ? bits & 0x7FFFFFFFFFFFFFFFULL : ~bits;
        double d;
        std::memcpy(&d, &bits, 8);
        alignment = TAlignment::taRightJustify;
        return Variant(d);
    }
    case '@': {
        if (n < 8)
            return Variant::Null();
        uint64_t bits = BE64(p);
        bits = (bits & 0x8000000000000000ULL) ? bits & 0x7FFFFFFFFFFFFFFFULL : ~bits;
        // After the same bit change as for "O", the double counts milliseconds from 1 January of
        // year 1. Rounded and divided by the 86,400,000 of a day, 129,600,000 is 1.5 days, noon on
        // 2 January.
        double ms;
        std::memcpy(&ms, &bits, 8);
        return Variant::FromDate(tavix::sys::EncodeDate(1, 1, 1) + std::round(ms) / 86400000.0);
    }
    case 'T': {
        if (p[0] == ' ')
            return Variant::Null();
        // Six bytes are a time as text: "134530" is 13:45:30. The pieces are cut out first, as
        // atoi would otherwise read on through the following digits.
        if (n == 6) {
            const std::string t(raw);
            tavix::sys::TDateTime time;
            if (!tavix::sys::TryEncodeTime(std::atoi(t.substr(0, 2).c_str()), std::atoi(t.substr(2, 2).c_str()),
                                           std::atoi(t.substr(4, 2).c_str()), 0, time))
                return Variant::Null();
            return Variant::FromDate(time);
        }
        if (n < 8)
            return Variant::Null();
        // The eight-byte form holds a day number and the milliseconds of that day, both
        // little-endian; 43,200,000 ms adds 0.5, which is noon.
        const int64_t day = int32_t(LE32(p));
        const uint32_t ms = LE32(p + 4);
        return Variant::FromDate(JulianDayToDate(int(day)) + ms / 86400000.0);
    }
    case '0': return Variant::Null();
    case 'C': {
        // A character field is padded with blanks to its length; the padding
        // is the format's, not the value's, as every dBase reader has it.
        const size_t end = raw.find_last_not_of(std::string_view(" \0", 2));
        // For "AB" and two blanks, end is 1 and two bytes are kept; leading blanks stay. A field
        // of zero bytes only has no such position: npos + 1 wraps to 0 and the text is empty.
        return Variant(converter_->ToUtf8(raw.substr(0, end + 1)));
    }
    default: return Variant(text());
    }
}

// Opens the memo file at the first memo, finds the block named by the field and reads its text in
// one of three layouts: a FoxPro block with a length, a marked dBase block with a length, or text
// up to an end mark.
std::string TDBF::MemoText(const TDBFField& field, const uint8_t* p)
{
    if (!memoTried_) {
        // Set before opening, so a memo file that is not there is looked for once and not at every
        // record.
        memoTried_ = true;
        fpt_ = versionByte_ == 0x05 || versionByte_ == 0xF5 || IsVisualFoxPro(versionByte_) ||
               DBFMemoType == TDBFMemoType::dmFPT;
        const char* extension = fpt_ ? ".fpt" : DBFMemoType == TDBFMemoType::dmSMT ? ".smt" : ".dbt";
        memo_ = OpenSideFile(extension, memoSize_);
        if (memo_) {
            uint8_t h[512] = {};
            memo_->read(reinterpret_cast<char*>(h), sizeof h);
            // A memo file shorter than 512 bytes leaves the stream failed after this read. The
            // bytes not read stay 0 in h, and a block size of 0 becomes 512 below.
            memo_->clear();
            // The size is big-endian at byte 6 in a ".fpt" file and little-endian at byte 20 in
            // the others.
            memoBlockSize_ = fpt_ ? uint32_t(h[6] << 8 | h[7]) : uint32_t(h[20] | (h[21] << 8));
            if (memoBlockSize_ == 0)
                memoBlockSize_ = 512;
        }
    }
    // In fields of other lengths the block number is decimal text: "        12" names block 12.
    // Text without a number, or with a negative one, gives 0, which means no memo.
    const std::string_view raw(reinterpret_cast<const char*>(p), field.Length);
    // A four-byte memo field holds the block number in binary.
    const uint64_t block = field.Length == 4 ? LE32(p)
                                              : uint64_t(std::max<int64_t>(0, LeadingInteger(raw)));
    // A memo of a table file that names a block of a memo file that is not
    // beside it would be imported empty, its text lost without a word. A
    // table read from a stream has no files beside it: its memos stay empty.
    if (!memo_) {
        if (block != 0 && !FileName.empty())
            Fail("the memo file of the table is missing");
        return "";
    }
    if (block < 1)
        return "";
    // Blocks are counted from the start of the memo file, its header included: block 3 of 512
    // bytes starts at 1536.
    const uint64_t start = block * memoBlockSize_;
    if (start >= memoSize_)
        Fail("memo block " + std::to_string(block) + " lies past the end of its memo file");
    memo_->clear();
    memo_->seekg(std::streamoff(start));
    std::string bytes;
    // Stays zero when fewer than 8 bytes are left, so the block then matches no marker, and a
    // FoxPro length is 0.
    uint8_t head[8] = {};
    const uint64_t left = memoSize_ - start;
    if (left >= 8) {
        memo_->read(reinterpret_cast<char*>(head), 8);
        memo_->seekg(std::streamoff(start));
    }
    uint64_t length = 0;
    bool counted = true;
    if (fpt_) {
        // In the FoxPro layout the big-endian length in bytes 4 to 7 counts the text alone, which
        // begins after the 8-byte head.
        length = BE32(head + 4);
        memo_->seekg(std::streamoff(start + 8));
    } else if (head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0x00) {
        // Later dBase memo blocks: a marker and a length that counts itself.
        length = LE32(head + 4) >= 8 ? LE32(head + 4) - 8 : 0;
        // A stored length of 20 means 12 bytes of text after the 8-byte head; a stored length
        // below 8 gives an empty memo.
        memo_->seekg(std::streamoff(start + 8));
    } else {
        counted = false;
    }
    if (counted) {
        // Checked before the buffer is sized, so a damaged length cannot ask for huge memory. With
        // 100 bytes left, a length of 92 passes and 93 fails.
        if (length > left - std::min<uint64_t>(left, 8))
            Fail("memo block " + std::to_string(block) + " claims " + std::to_string(length) +
                 " bytes, more than its memo file holds");
        bytes.resize(size_t(length));
        memo_->read(bytes.data(), std::streamsize(length));
    } else {
        // The first dBase memos end at two end-of-file marks.
        std::string chunk(memoBlockSize_, '\0');
        // The last read usually comes up short and fails the stream, yet gcount() shows that it
        // delivered bytes, which still belong to the text. Without an end mark the text runs to
        // the end of the file.
        while (memo_->read(chunk.data(), std::streamsize(chunk.size())) || memo_->gcount() > 0) {
            const size_t got = size_t(memo_->gcount());
            const std::string_view piece(chunk.data(), got);
            const size_t mark = piece.find("\x1A\x1A");
            if (mark != std::string_view::npos) {
                bytes.append(piece.substr(0, mark));
                break;
            }
            bytes.append(piece);
        }
    }
    return DecodeText(bytes, tableCodePage_);
}

} // namespace tavix::importer
