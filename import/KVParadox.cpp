// Paradox tables read block by block from the caller's stream; every size and
// offset taken from the table or its blob file is checked before use.
#include "import/KVParadox.h"

#include "import/ByteOrder.h"
#include "import/SheetRecords.h"

#include "platform/sys/DateTime.h"
#include "platform/sys/Exception.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace tavix::importer {

using tavix::sys::Exception;
using tavix::sys::Variant;

namespace {

// Turns a Paradox table into sheet cells, one record per row. ReadHeader checks the header, lays
// out the fields and loads the first block. Each ReadRecord then reports the record at inBlock_,
// steps on, and has LoadBlock fetch another block once the current one is used up. FieldValue
// decodes a field by its type and turns to BlobBytes for long values, which opens the side file on
// first need. The calls share block_, inBlock_ and haveBlock_, so records are read forward only,
// after the header.
constexpr uint32_t HeaderPrefix = 88, ExtendedHeader = 32, BlockHeader = 6;
constexpr uint8_t TypeBCD = 23;
// Days from 1 January of year 1 (day 1) to the date-time's day 0.
constexpr int64_t DayOffset = 693594;

// A big-endian number stored with its sign bit inverted, as an unsigned
// value of n bytes with the sign bit put back: two's complement for integers.
uint64_t SignFlipped(const uint8_t* p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    // Bytes 80 05 give 0x8005 and, with the top bit flipped, 5; bytes 7F FF give 0xFFFF, which
    // SignedOf reads as -1. n must be 1 to 8 for the shift to be valid.
    return v ^ (uint64_t(1) << (8 * n - 1));
}

int64_t SignedOf(uint64_t bits, size_t n)
{
    // Moves the value's sign bit up to bit 63, so that the signed shift back down copies it into
    // the upper bytes: 0xFFFF with n = 2 is shifted by 48 and becomes -1.
    const unsigned shift = unsigned(64 - 8 * n);
    return int64_t(bits << shift) >> shift;
}

// Doubles keep their sign in the stored top bit: a positive one has it set,
// a negative one is stored with every bit inverted.
double StoredDouble(const uint8_t* p)
{
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    // 1.0 is 3FF0... and is stored as BFF0...; -1.0 is BFF0... and is stored as 400FFF.... The top
    // bit as stored therefore tells which of the two ways to undo.
    v = (v & 0x8000000000000000ULL) ? v & 0x7FFFFFFFFFFFFFFFULL : ~v;
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

// Zero bytes can mark an empty value because the number 0 is stored with its top bit set, as 80 00
// for two bytes.
bool AllZero(const uint8_t* p, size_t n) { return std::all_of(p, p + n, [](uint8_t b) { return b == 0; }); }

} // namespace

uint16_t ParadoxTableLevel(uint8_t fileVersion)
{
    // The bounds are upper limits tested in rising order, so 0 to 3 give 30 and 5 to 9 give 40. A
    // version above 12 gives 65535, which ReadHeader's test for levels below 70 treats like level
    // 70.
    if (fileVersion <= 3)
        return 30;
    if (fileVersion == 4)
        return 35;
    if (fileVersion <= 9)
        return 40;
    if (fileVersion <= 11)
        return 50;
    if (fileVersion == 12)
        return 70;
    return 65535;
}

TDBParadox::~TDBParadox() { EndReadOnDemand(); }

void TDBParadox::BeginRead()
{
    TTableFile::BeginRead();
    NameSheetAfterFile(CodePage);
    // Lets the next blob value look for the side file again, since it belongs to the table now
    // being read.
    blobTried_ = false;
    blob_.reset();
}

void TDBParadox::EndRead()
{
    blob_.reset();
    block_.clear();
    block_.shrink_to_fit();
    // Makes a later ReadRecord return before it touches the freed block.
    haveBlock_ = false;
    TTableFile::EndRead();
}

void TDBParadox::ReadHeader()
{
    fields_.clear();
    sortOrder_.clear();
    uint8_t h[HeaderPrefix];
    if (!table_->read(reinterpret_cast<char*>(h), HeaderPrefix))
        Fail("the 88-byte header is cut off");
    recordSize_ = LE16(h);
    headerSize_ = LE16(h + 0x02);
    fileType_ = h[0x04];
    // The byte counts kilobytes: 4 means blocks of 4096 bytes.
    blockSize_ = uint32_t(h[0x05]) * 1024;
    recordCount_ = LE32(h + 0x06);
    const uint32_t firstBlock = LE16(h + 0x0E);
    const uint32_t fieldCount = LE16(h + 0x21);
    fileVersion_ = h[0x39];
    tableLevel_ = ParadoxTableLevel(fileVersion_);
    tableCodePage_ = CodePage;

    if (recordSize_ == 0)
        Fail("the record size is 0");
    if (blockSize_ == 0)
        Fail("the block size is 0");
    // Must come before the block count below, whose unsigned subtraction would wrap for a header
    // longer than the file.
    if (headerSize_ > tableSize_)
        Fail("the header size " + std::to_string(headerSize_) + " lies past the end of the file");
    if (blockSize_ - BlockHeader < recordSize_)
        Fail("a " + std::to_string(recordSize_) + "-byte record does not fit a " + std::to_string(blockSize_) +
             "-byte block");
    // Each record lies inside a block after the header.
    const uint64_t blocks = (tableSize_ - headerSize_) / blockSize_ + 1;
    // The extra block allows for one cut by the end of the file. With 8192 bytes after the header,
    // 4096-byte blocks and 100-byte records, the limit is 3 blocks of 40 records, or 120.
    if (recordCount_ > blocks * ((blockSize_ - BlockHeader) / recordSize_))
        Fail("the header claims " + std::to_string(recordCount_) + " records, more than the file holds");
    if (OnDimensions)
        OnDimensions(this, 0, 0, int(std::min<uint32_t>(recordCount_, INT32_MAX)), 0, int(fieldCount));

    position_ = HeaderPrefix;
    // The encryption word at 0x25; tables with the longer header write
    // 0xFF00FF00 there and keep the word at 0x5C.
    const uint32_t encryption1 = LE32(h + 0x25);
    // Only noted here: the exception is thrown once the field list, names and sort order have been
    // read, so these are filled in even for an encrypted table.
    bool encrypted = encryption1 != 0 && encryption1 != 0xFF00FF00u;
    // These tables have 32 more header bytes, so their field list starts at 120 instead of 88.
    if (fileVersion_ > 4 && (fileType_ == 0 || fileType_ == 2 || fileType_ == 3 || fileType_ == 5)) {
        uint8_t extended[ExtendedHeader];
        if (!table_->read(reinterpret_cast<char*>(extended), ExtendedHeader))
            Fail("the header is cut off");
        // The DOS code page of the table's texts, at 0x6A of the header.
        if (const uint16_t page = LE16(extended + (0x6A - HeaderPrefix)); page != 0)
            tableCodePage_ = page;
        encrypted = encrypted || LE32(extended + (0x5C - HeaderPrefix)) != 0;
        position_ += ExtendedHeader;
    }
    // The bytes between the field list and the field names, which are skipped unread. Three fields
    // at level 50 give 4 + 12 + 79 = 95. The check below also keeps headerSize_ - position_ from
    // wrapping when the names are read.
    const uint64_t nameArea = 4 + 4 * uint64_t(fieldCount) + (tableLevel_ < 70 ? 79 : 261);
    if (position_ + 2 * uint64_t(fieldCount) + nameArea > headerSize_)
        Fail("the header claims " + std::to_string(fieldCount) + " fields, more than it holds");

    std::vector<uint8_t> list(2 * size_t(fieldCount));
    if (!table_->read(reinterpret_cast<char*>(list.data()), std::streamsize(list.size())))
        Fail("the field list is cut off");
    uint32_t offset = 0;
    for (uint32_t i = 0; i < fieldCount; ++i) {
        TParadoxField field;
        field.Type = list[2 * i];
        field.Size = list[2 * i + 1];
        field.Offset = offset;
        // Fields lie one after another in the record, and a BCD field takes 17 bytes whatever its
        // size byte says. Sizes 4, BCD and 8 thus start at 0, 4 and 21.
        offset += field.Type == TypeBCD ? 17 : field.Size;
        fields_.push_back(field);
    }
    // FieldValue reads at these offsets without checking them again, so the whole list has to fit
    // the record.
    if (offset > recordSize_)
        Fail("the fields take " + std::to_string(offset) + " bytes, more than the " + std::to_string(recordSize_) +
             "-byte record");
    position_ += list.size() + nameArea;

    // Field names, each ending with a zero byte; then the field numbers and
    // the sort order's name.
    std::string rest(size_t(headerSize_ - position_), '\0');
    table_->seekg(std::streamoff(position_));
    if (!table_->read(rest.data(), std::streamsize(rest.size())))
        Fail("the field names are cut off");
    size_t at = 0;
    for (uint32_t i = 0; i < fieldCount; ++i) {
        const size_t end = rest.find('\0', at);
        if (end == std::string::npos)
            Fail("the name of field " + std::to_string(i + 1) + " is cut off");
        fields_[i].Name = DecodeText(std::string_view(rest).substr(at, std::min<size_t>(end - at, 25)),
                                     tableCodePage_);
        // Steps over the full name even if only its first 25 bytes were kept, or the next name
        // would start inside this one.
        at = end + 1;
        if (OnColumnWidth)
            OnColumnWidth(this, 0, int(i), fields_[i].Size);
    }
    // Skips the field numbers, two bytes each; the sort order's name may be missing, and then
    // stays empty.
    at += 2 * size_t(fieldCount);
    if (at < rest.size())
        sortOrder_ = std::string(rest.c_str() + at);

    // Encrypted tables hold scrambled records: reading them would import
    // garbage.
    if (encrypted)
        throw Exception("This file is encrypted.");

    block_.assign(blockSize_ - BlockHeader, 0);
    // The header numbers blocks from 1 and LoadBlock from 0, so 5 becomes 4; both 0 and 1 mean the
    // first block.
    LoadBlock(firstBlock < 2 ? 0 : firstBlock - 1);
}

bool TDBParadox::LoadBlock(uint32_t block)
{
    haveBlock_ = false;
    for (uint64_t k = block;; ++k) {
        const uint64_t start = headerSize_ + k * blockSize_;
        if (start + BlockHeader > tableSize_) {
            position_ = tableSize_;
            return false;
        }
        uint8_t header[BlockHeader];
        // An earlier read that ran into the end of the file leaves the stream in a failed state,
        // in which the next read would fetch nothing.
        table_->clear();
        table_->seekg(std::streamoff(start));
        if (!table_->read(reinterpret_cast<char*>(header), BlockHeader)) {
            position_ = tableSize_;
            return false;
        }
        // A block cut by the end of the file keeps zeros where it ends.
        std::fill(block_.begin(), block_.end(), uint8_t(0));
        table_->read(reinterpret_cast<char*>(block_.data()), std::streamsize(block_.size()));
        table_->clear();
        nextBlock_ = LE16(header);
        lastRecordOffset_ = LE16(header + 4);
        inBlock_ = 0;
        position_ = start + BlockHeader;
        // The offset is that of the block's last record, counted from the end of the block header.
        // With 2048-byte blocks and 100-byte records, 1900 is accepted because 2000 fits into 2042
        // bytes; 65436, which is -100 in 16 bits, marks a block without records and the loop goes
        // on.
        if (lastRecordOffset_ < blockSize_ && lastRecordOffset_ + recordSize_ <= block_.size()) {
            haveBlock_ = true;
            nextBlock_ = uint32_t(k + 1);
            return true;
        }
    }
}

void TDBParadox::ReadRecord(int index)
{
    TSpreadSheetFile::ReadRecord(index);
    // Past the last block, rows are read without error but yield no cells.
    if (!table_ || !haveBlock_)
        return;
    ReportProgress(index, int(std::min<uint32_t>(recordCount_, INT32_MAX)));
    const uint8_t* record = block_.data() + inBlock_;
    // Range counts rows from 1 and index from 0. Rows outside it report nothing, but the steps
    // below still run, as the next record is found only by passing this one.
    if (OnCellValue && index >= Range.FirstRow - 1 && index <= Range.LastRow - 1) {
        for (size_t i = 0; i < fields_.size(); ++i) {
            TAlignment alignment = TAlignment::taLeftJustify;
            const Variant value = FieldValue(fields_[i], record + fields_[i].Offset, alignment);
            if (!value.IsEmpty())
                OnCellValue(this, 0, index, int(i), 0, value, alignment);
        }
    }
    inBlock_ += recordSize_;
    position_ += recordSize_;
    // With 100-byte records and a last offset of 200, the records at 0, 100 and 200 are read; the
    // step to 300 loads another block.
    if (inBlock_ > lastRecordOffset_)
        LoadBlock(nextBlock_);
}

std::string TDBParadox::BlobBytes(const TParadoxField& field, const uint8_t* p, uint32_t length)
{
    // The last 10 bytes of the field are the blob reference, with the offset first and the length
    // 4 bytes on. FieldValue has made sure that the field has at least 10 bytes.
    const uint8_t* reference = p + field.Size - 10;
    if (!blobTried_) {
        blobTried_ = true;
        blob_ = OpenSideFile(".mb", blobSize_);
    }
    // Without a blob file the long values come out empty and the rest of the table is still
    // imported.
    if (!blob_)
        return "";
    const uint32_t offset = LE32(reference);
    // The low byte is an entry number, the rest the start of a 256-byte aligned block. Offset
    // 0x1203 means entry 3 of the block at 0x1200, whose 5-byte slot lies at 0x1200 + 12 + 15 =
    // 0x121B. A first slot byte of 20 then puts the data at 0x1200 + 320. Entry 0xFF stands for a
    // blob that follows the block's first 9 bytes.
    const uint32_t entry = offset & 0xFF;
    const uint64_t blockStart = offset & 0xFFFFFF00u;
    uint64_t start = blockStart + 9;
    if (entry != 0xFF) {
        const uint64_t at = blockStart + 12 + 5 * uint64_t(entry);
        if (at + 5 > blobSize_)
            Fail("blob entry " + std::to_string(entry) + " lies past the end of the blob file");
        uint8_t slot[5];
        blob_->clear();
        blob_->seekg(std::streamoff(at));
        blob_->read(reinterpret_cast<char*>(slot), 5);
        start = blockStart + 16 * uint64_t(slot[0]);
    }
    // Compares by subtraction after start is known to be inside the file, so neither side can
    // wrap.
    if (start > blobSize_ || length > blobSize_ - start)
        Fail("a blob of " + std::to_string(length) + " bytes lies past the end of the blob file");
    std::string bytes(length, '\0');
    blob_->clear();
    blob_->seekg(std::streamoff(start));
    blob_->read(bytes.data(), std::streamsize(length));
    return bytes;
}

Variant TDBParadox::FieldValue(const TParadoxField& field, const uint8_t* p, TAlignment& alignment)
{
    const size_t n = field.Size;
    switch (field.Type) {
    case 1: {
        // The field's bytes up to its zero fill: blanks at either end are
        // the value's own, as every reader of the table takes them.
        const std::string_view raw(reinterpret_cast<const char*>(p), std::find(p, p + n, uint8_t(0)) - p);
        return Variant(DecodeText(raw, tableCodePage_));
    }
    case 2:
    case 20:
        // A day or a time of day; all zero bytes mark an empty value, so day
        // 693594 and midnight are values, not Null.
        if (n != 4 || AllZero(p, n))
            return Variant::Null();
        // Stored day 719163, 1 January 1970, becomes 25569.
        if (field.Type == 2)
            return Variant::FromDate(double(SignedOf(SignFlipped(p, 4), 4) - DayOffset));
        return Variant::FromDate(double(SignedOf(SignFlipped(p, 4), 4)) / 86400000.0);
    case 21:
        if (n != 8 || AllZero(p, n))
            return Variant::Null();
        // Milliseconds counted on the same day scale as dates: they are divided into days first,
        // then moved to the date-time's day 0.
        return Variant::FromDate(StoredDouble(p) / 86400000.0 - double(DayOffset));
    case 3:
    case 4:
    case 22:
        alignment = TAlignment::taRightJustify;
        if ((n != 2 && n != 4) || AllZero(p, n))
            return Variant::Null();
        if (n == 2)
            return Variant::FromSmallint(int16_t(SignedOf(SignFlipped(p, 2), 2)));
        return Variant::FromInteger(int32_t(SignedOf(SignFlipped(p, 4), 4)));
    case 5:
    case 6:
        alignment = TAlignment::taRightJustify;
        if (n != 8 || AllZero(p, n))
            return Variant::Null();
        return Variant(StoredDouble(p));
    case 9:
        if (n != 1 || p[0] == 0)
            return Variant::Null();
        // Both logical values have the top bit set, 0x81 for true and 0x80 for false, which leaves
        // the zero byte free to mean empty.
        return Variant((p[0] & 0x7F) == 1);
    case 12:
    case 13:
    case 14:
    case 15:
    case 16: {
        if (n < 10)
            return Variant::Null();
        const int32_t length = int32_t(LE32(p + n - 10 + 4));
        if (length <= 0)
            return Variant::Null();
        // A value short enough sits in the field itself, before the reference. A field of 20 bytes
        // holds 10, so a length of 8 is taken from the record and one of 300 from the blob file.
        std::string bytes = uint32_t(length) <= n - 10 ? std::string(reinterpret_cast<const char*>(p), size_t(length))
                                                       : BlobBytes(field, p, uint32_t(length));
        if (field.Type == 12 || field.Type == 14) {
            if (field.Type == 12)
                bytes.erase(bytes.find_last_not_of('\0') + 1);
            return Variant(DecodeText(bytes, tableCodePage_));
        }
        return Variant(bytes);
    }
    // Types without a reader here leave the value empty, and ReadRecord reports no cell for them.
    default: return Variant::Unassigned();
    }
}

} // namespace tavix::importer
