// Engine tables read straight from disk, record by record from the caller's
// stream; every size, offset and blob chain taken from the files is checked
// before use, so a damaged table ends in an error naming it, never a loop.
#include "import/KVTarn.h"

#include "import/ByteOrder.h"
#include "import/SheetRecords.h"
#include "isam/base/LocaleTable.h"

#include "platform/sys/DateTime.h"
#include "platform/sys/Exception.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace tavix::importer {

using tavix::sys::Exception;
using tavix::sys::Variant;

namespace {

// Turns an engine table into sheet cells, one kept record per row. Older headers and field
// descriptors are first rewritten into the current layout, so the code after that reads one set of
// offsets. ReadDescriptors then checks each field against the record, which lets ReadRecord and
// FieldValue fetch values without further bounds checks. ReadRecord moves position_ forward
// through the file, passing over records whose status is not wanted, and BlobBytes follows block
// chains in the side file for blob fields.
constexpr size_t OldHeaderSize = 127, DescriptorSize = 768, OldDescriptorSizeBefore3 = 265;
constexpr uint32_t BlockHeaderSize = 18;
constexpr int TypeBlob = 3, TypeInteger = 6, SubTypeAutoInc = 29;
constexpr double MsPerDay = 86400000.0;

// Writes low byte first whatever the machine's own byte order, to match the LE16 and LE32 reads of
// the rebuilt header and descriptors.
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Copies a length-prefixed string, cutting it to the current layout's room.
void CopyShortString(uint8_t* to, const uint8_t* from, size_t room, size_t fromRoom)
{
    // Both rooms count: a damaged length of 60 in an old 50-byte string is cut to 50, even though
    // the new place has room for 100. The length byte itself comes on top of the room.
    const size_t length = std::min<size_t>({from[0], room, fromRoom});
    to[0] = uint8_t(length);
    std::memcpy(to + 1, from + 1, length);
}

std::string ShortString(const uint8_t* p, size_t room)
{
    // The length byte is capped at the room, so a damaged one cannot pull in the fields that
    // follow.
    return std::string(reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], room));
}

std::string Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    // Text made only of blanks has no first character to start from and becomes empty.
    if (first == std::string_view::npos)
        return "";
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

uint16_t StoredSizeOf(int type, uint16_t size)
{
    switch (type) {
    // A string of size 20 takes 21 bytes, one more for its closing zero. The other listed types
    // have a fixed width whatever size the descriptor gives.
    case 1: return uint16_t(size + 1);
    case 2: return 4;
    case 3: return 8;
    case 4: return 2;
    case 5: return 2;
    case 6: return 4;
    case 7: return 8;
    case 8: return 34;
    case 10: return 4;
    case 11: return 8;
    case 12: return 2;
    case 13: return 4;
    case 18: return 8;
    default: return size;
    }
}

// The bytes a value of the type must have to be read at all.
uint16_t ValueBytesOf(int type)
{
    switch (type) {
    case 2: case 6: case 10: case 13: return 4;
    case 3: case 7: case 11: case 18: return 8;
    case 4: case 5: case 12: return 2;
    case 8: return 34;
    // 0 covers two cases: strings, which may have any length, and types that FieldValue does not
    // read. ReadRecord tells them apart by type 1.
    default: return 0;
    }
}

bool KeepsBlobSubType(int subType)
{
    // 22 and 26 lie inside the range refused below, so they must be let through first. Of the
    // others, 24 is dropped and 38 is kept; ReadDescriptors turns a dropped subtype into 0.
    if (subType == 22 || subType == 26)
        return true;
    return !(subType == 0 || subType == 1 || (subType >= 21 && subType <= 37) || subType == 50 || subType == 100);
}

} // namespace

TTarn::~TTarn()
{
    // Called here because once a base destructor runs, virtual calls no longer reach this class's
    // overrides.
    EndReadOnDemand();
}

std::string TTarn::Description() const
{
    // The length byte is at 71 and the text takes up to 100 bytes after it, ending just before the
    // encryption byte at 172.
    return DecodeText(ShortString(header_.data() + 71, 100), tableCodePage_);
}

void TTarn::BeginRead()
{
    TTableFile::BeginRead();
    NameSheetAfterFile(CodePage);
    // Together with the reset below, makes the first blob value of this read open the side file
    // anew.
    blobTried_ = false;
    blob_.reset();
}

void TTarn::EndRead()
{
    blob_.reset();
    TTableFile::EndRead();
}

void TTarn::ReadHeader()
{
    fields_.clear();
    // Has to run first: the descriptors need the rebuilt header, the record size and the code
    // page, and are read from where this call leaves the stream.
    ReadFileHeader();
    ReadDescriptors();
}

void TTarn::ReadFileHeader()
{
    // Bytes that an older header has no counterpart for stay zero.
    header_.fill(0);
    // The version is at byte 8 in both header layouts, so nine bytes decide which one to read; the
    // stream then goes back to the start to read it whole.
    uint8_t probe[9];
    if (!table_->read(reinterpret_cast<char*>(probe), 9))
        Fail("the header is cut off");
    table_->seekg(0);
    const int version = probe[8];
    uint8_t* h = header_.data();
    if (version == 6) {
        if (!table_->read(reinterpret_cast<char*>(h), HeaderSize))
            Fail("the 512-byte header is cut off");
        position_ = HeaderSize;
    } else {
        uint8_t o[OldHeaderSize];
        if (!table_->read(reinterpret_cast<char*>(o), OldHeaderSize))
            Fail("the 127-byte header is cut off");
        position_ = OldHeaderSize;
        std::memcpy(h + 0, o + 0, 4);
        h[8] = o[8];
        std::memcpy(h + 25, o + 9, 4);
        std::memcpy(h + 29, o + 13, 4);
        // The old header's number is one above the record count: 11 means 10 records. A stored 0
        // wraps to 0xFFFFFFFF, which the check for a negative count below turns away.
        Put32(h + 41, LE32(o + 13) - 1);
        std::memcpy(h + 33, o + 17, 4);
        std::memcpy(h + 45, o + 21, 2);
        std::memcpy(h + 47, o + 23, 2);
        std::memcpy(h + 49, o + 25, 2);
        std::memcpy(h + 51, o + 4, 4);
        if (version == 4 || version == 5)
            std::memcpy(h + 55, o + 112, 4);
        else
            Put32(h + 55, uint32_t(LE16(o + 25)) - LE32(o + 13) - 1);
        Put32(h + 59, 4096);
        std::memcpy(h + 63, o + 27, 8);
        CopyShortString(h + 71, o + 35, 100, 50);
        h[172] = o[86];
        std::memcpy(h + 189, o + 103, 4);
        std::memcpy(h + 193, o + 107, 5);
    }
    // A scrambled table would import as garbage.
    if (h[172] != 0)
        throw Exception("This file is encrypted.");
    double stamp;
    std::memcpy(&stamp, h + 63, 8);
    lastUpdate_ = stamp + 693594;
    recordCount_ = LE32(h + 41);
    recordSize_ = LE16(h + 45);
    blockSize_ = LE32(h + 51);
    const uint16_t language = LE16(h + 189);
    const int languagePage = language == 0 ? 0 : tarn::LanguageCodePage(language);
    // A table that names no language, or one without a known code page, is decoded with the
    // caller's CodePage.
    tableCodePage_ = languagePage != 0 ? languagePage : CodePage;

    const uint32_t fieldCount = LE16(h + 47);
    const size_t descriptorSize = version >= 3 ? DescriptorSize : OldDescriptorSizeBefore3;
    // Where the first record starts. An old table of version 2 with 4 fields gives 127 + 4 * 265 =
    // 1187.
    const uint64_t dataStart = position_ + uint64_t(fieldCount) * descriptorSize;
    if (recordSize_ == 0)
        Fail("the record size is 0");
    if (int32_t(recordCount_) < 0)
        Fail("the header counts " + std::to_string(int32_t(recordCount_)) + " records");
    // Must precede the next check, which subtracts dataStart from the file size in unsigned
    // arithmetic. The product there is taken in 64 bits, as count times size can exceed 32.
    if (dataStart > tableSize_)
        Fail("the header claims " + std::to_string(fieldCount) + " fields, more than the file holds");
    if (uint64_t(recordCount_) * recordSize_ > tableSize_ - dataStart)
        Fail("the header claims " + std::to_string(recordCount_) + " records of " + std::to_string(recordSize_) +
             " bytes, more than the file holds");
    // As the engine opens its own tables: fields to show, and records that
    // fill the file exactly, so no row is dropped or made up.
    if (fieldCount == 0)
        Fail("the header claims no fields");
    if (version == 5 && uint64_t(recordCount_) * recordSize_ != tableSize_ - dataStart)
        Fail("the header claims " + std::to_string(recordCount_) + " records of " + std::to_string(recordSize_) +
             " bytes, the file holds " + std::to_string((tableSize_ - dataStart) / recordSize_));
    if (OnDimensions)
        OnDimensions(this, 0, 0, int(recordCount_), 0, int(fieldCount));
}

void TTarn::ReadDescriptors()
{
    const int version = FileVersion();
    const uint32_t fieldCount = LE16(header_.data() + 47);
    const size_t oldSize = version >= 3 ? DescriptorSize : OldDescriptorSizeBefore3;
    // Sized for the larger descriptor; the older 265-byte one fills only its front.
    std::vector<uint8_t> raw(DescriptorSize);
    for (uint32_t i = 0; i < fieldCount; ++i) {
        uint8_t d[DescriptorSize] = {};
        const size_t size = version == 6 ? DescriptorSize : oldSize;
        if (!table_->read(reinterpret_cast<char*>(raw.data()), std::streamsize(size)))
            Fail("field descriptor " + std::to_string(i + 1) + " is cut off");
        if (version == 6) {
            std::memcpy(d, raw.data(), DescriptorSize);
        } else {
            const uint8_t* o = raw.data();
            // Moves each old descriptor part to its place in the current layout. Strings grow from
            // 30 or 50 bytes of room to 60 or 100, which is why the offsets drift apart.
            std::memcpy(d + 0, o + 0, 2);
            CopyShortString(d + 2, o + 2, 60, 30);
            CopyShortString(d + 63, o + 33, 100, 50);
            d[164] = o[84];
            d[165] = o[85];
            Put16(d + 166, o[86]);
            d[168] = d[171] = o[87];
            std::memcpy(d + 172, o + 90, 2);
            d[174] = o[92];
            d[175] = version == 4 || version == 5 ? o[93] : 0;
            CopyShortString(d + 176, o + 94, 100, 50);
            CopyShortString(d + 277, o + 145, 100, 50);
            CopyShortString(d + 378, o + 196, 100, 50);
            if (d[164] == TypeBlob && !KeepsBlobSubType(d[165]))
                d[165] = 0;
            // For old layouts the stored size is worked out from type and size; it does not
            // include the flag byte in front of the value.
            Put16(d + 169, StoredSizeOf(d[164], LE16(d + 166)));
        }
        TTarnField field;
        field.Number = LE16(d);
        field.Name = DecodeText(ShortString(d + 2, 60), tableCodePage_);
        field.Type = d[164];
        field.SubType = d[165];
        field.Size = LE16(d + 166);
        field.Scale = d[168];
        field.StoredSize = LE16(d + 169);
        field.Offset = LE16(d + 172);
        const bool autoInc = field.Type == TypeInteger && field.SubType == SubTypeAutoInc;
        // An auto-increment field is four bare bytes, while others have a flag byte before the
        // value. A string of size 20 at offset 1 has its flag at 1 and its 21 bytes at 2 to 22, so
        // end is 23.
        const uint64_t end = autoInc ? uint64_t(field.Offset) + 4 : uint64_t(field.Offset) + 1 + field.StoredSize;
        // Byte 0 is the record's status; values never share it.
        if (field.Offset < 1 || end > recordSize_)
            Fail("field \"" + field.Name + "\" lies outside the " + std::to_string(recordSize_) + "-byte record");
        // FieldValue reads a fixed number of bytes for these types, so a smaller stored size would
        // let it run into the next field or past the record.
        if (!autoInc && field.StoredSize < ValueBytesOf(field.Type))
            Fail("field \"" + field.Name + "\" stores " + std::to_string(field.StoredSize) +
                 " bytes, too few for its type");
        if (OnColumnWidth)
            OnColumnWidth(this, 0, int(i), int(field.StoredSize));
        fields_.push_back(std::move(field));
    }
    record_.assign(recordSize_, 0);
    // Leaves position_ at the first record, from where ReadRecord goes on.
    position_ += uint64_t(fieldCount) * (version == 6 ? DescriptorSize : oldSize);
}

void TTarn::ReadRecord(int index)
{
    TSpreadSheetFile::ReadRecord(index);
    if (!table_)
        return;
    ReportProgress(index, int(recordCount_));
    while (true) {
        // The min keeps the unsigned subtraction from wrapping if position_ is past the end. A
        // remainder shorter than a record ends the rows.
        if (tableSize_ - std::min(tableSize_, position_) < recordSize_)
            return;
        table_->seekg(std::streamoff(position_));
        if (!table_->read(reinterpret_cast<char*>(record_.data()), std::streamsize(recordSize_)))
            return;
        position_ += recordSize_;
        const uint8_t status = record_[0];
        // Records with an unwanted status are passed over within the same call, so they leave no
        // gap in the rows; the last calls may then find no record and report no cells. The status
        // is compared with 2 before it is cast to the enum.
        if (status <= 2 && RecordStatuses.count(TTarnRecordStatus(status)))
            break;
    }
    if (!OnCellValue)
        return;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const TTarnField& field = fields_[i];
        const bool autoInc = field.Type == TypeInteger && field.SubType == SubTypeAutoInc;
        TAlignment alignment = TAlignment::taLeftJustify;
        Variant value;
        if (autoInc) {
            alignment = TAlignment::taRightJustify;
            value = Variant::FromInteger(int32_t(LE32(record_.data() + field.Offset)));
        } else if (record_[field.Offset] != 1) {
            // Types without a reader give no cell when filled, so they give none when empty
            // either.
            if (ValueBytesOf(field.Type) == 0 && field.Type != 1)
                continue;
            value = Variant::Null();
        } else {
            value = FieldValue(field, record_.data() + field.Offset + 1, alignment);
            if (value.IsEmpty())
                continue;
        }
        OnCellValue(this, 0, index, int(i), 0, value, alignment);
    }
}

uint64_t TTarn::BlockPosition(uint32_t block) const
{
    // The current engine numbers its blocks from 1 after the file header;
    // the other layouts by block size, the oldest by byte position.
    const int version = FileVersion();
    if (version == 5)
        return HeaderSize + uint64_t(block - 1) * blockSize_;
    if (version >= 4)
        return uint64_t(block) * blockSize_;
    return block;
}

std::string TTarn::BlobBytes(uint32_t block)
{
    // One attempt per read: if the side file is missing, later blob values do not search for it
    // again.
    if (!blobTried_) {
        blobTried_ = true;
        blob_ = OpenSideFile(".blb", blobSize_);
    }
    // A missing side file, or a reference that cannot lie in it, gives an empty value and not an
    // error, so the other fields are still imported.
    if (!blob_ || block >= blobSize_)
        return "";
    if (FileVersion() >= 4 && blockSize_ <= BlockHeaderSize)
        Fail("the blob block size " + std::to_string(blockSize_) + " leaves no room for data");
    const auto readHeader = [&](uint32_t number, uint8_t* header) {
        // Checks that the whole 18-byte block header lies in the file before reading it. In it,
        // the next block is at 4, the bytes used at 8 and the total length at 14.
        const uint64_t at = BlockPosition(number);
        if (at > blobSize_ || blobSize_ - at < BlockHeaderSize)
            Fail("blob block " + std::to_string(number) + " lies past the end of the blob file");
        blob_->clear();
        blob_->seekg(std::streamoff(at));
        blob_->read(reinterpret_cast<char*>(header), BlockHeaderSize);
    };
    uint8_t header[BlockHeaderSize];
    readHeader(block, header);
    // The total is taken from the chain's first block only. Bounding it by the file size also
    // bounds the memory reserved below.
    const uint32_t total = LE32(header + 14);
    if (int32_t(total) < 0 || total > blobSize_)
        Fail("blob block " + std::to_string(block) + " claims " + std::to_string(int32_t(total)) +
             " bytes, more than the blob file holds");
    std::string bytes;
    bytes.reserve(total);
    std::set<uint32_t> visited{block};
    uint32_t current = block;
    // With 512-byte blocks each holds up to 494 bytes, so a 1000-byte blob is taken as 494, 494
    // and 12. A chain that ends early gives a shorter value.
    while (bytes.size() < total) {
        const uint32_t used = LE16(header + 8);
        const uint32_t room = FileVersion() >= 4 ? blockSize_ - BlockHeaderSize : used;
        const uint32_t take = std::min<uint32_t>({used, room, uint32_t(total - bytes.size())});
        const uint64_t at = BlockPosition(current) + BlockHeaderSize;
        if (take > blobSize_ - std::min(blobSize_, at))
            Fail("blob block " + std::to_string(current) + " lies past the end of the blob file");
        const size_t before = bytes.size();
        bytes.resize(before + take);
        blob_->seekg(std::streamoff(at));
        blob_->read(bytes.data() + before, std::streamsize(take));
        const uint32_t next = LE32(header + 4);
        if (bytes.size() >= total || int32_t(next) <= 0)
            break;
        // A block met twice would keep the loop going round, for instance where the blocks claim
        // no used bytes.
        if (!visited.insert(next).second)
            Fail("the blob chain from block " + std::to_string(block) + " returns to block " + std::to_string(next));
        current = next;
        readHeader(current, header);
    }
    return bytes;
}

Variant TTarn::FieldValue(const TTarnField& field, const uint8_t* p, TAlignment& alignment)
{
    switch (field.Type) {
    case 1: {
        // Strings end at their zero byte.
        const size_t n = size_t(std::find(p, p + field.StoredSize, uint8_t(0)) - p);
        return Variant(DecodeText(Trimmed(std::string_view(reinterpret_cast<const char*>(p), n)), tableCodePage_));
    }
    case 2: {
        alignment = TAlignment::taRightJustify;
        const int32_t day = int32_t(LE32(p));
        if (day == 0)
            return Variant::Null();
        // Day 1 is 1 January of year 1, hence the -1; day 0 marks an empty date.
        return Variant::FromDate(tavix::sys::EncodeDate(1, 1, 1) + (double(day) - 1));
    }
    case 3: {
        // The sign of the reference is ignored. Widening to 64 bits first keeps the lowest 32-bit
        // value from overflowing when its sign is dropped.
        const int64_t block = std::llabs(int64_t(int32_t(LE32(p))));
        if (block < 1)
            return Variant::Null();
        const std::string bytes = BlobBytes(uint32_t(block));
        // Memo texts are 8-bit text; other blobs stay bytes.
        if (field.SubType == 22 || field.SubType == 24)
            return Variant(DecodeText(bytes, tableCodePage_));
        return Variant(bytes);
    }
    case 4: return Variant(p[0] != 0);
    case 5: alignment = TAlignment::taRightJustify; return Variant::FromSmallint(int16_t(LE16(p)));
    case 6: alignment = TAlignment::taRightJustify; return Variant::FromInteger(int32_t(LE32(p)));
    case 12: alignment = TAlignment::taRightJustify; return Variant::FromWord(LE16(p));
    case 13: alignment = TAlignment::taRightJustify; return Variant::FromLongWord(LE32(p));
    case 18: {
        alignment = TAlignment::taRightJustify;
        int64_t v;
        std::memcpy(&v, p, 8);
        return Variant::FromInt64(v);
    }
    case 7: {
        alignment = TAlignment::taRightJustify;
        double d;
        std::memcpy(&d, p, 8);
        return Variant(d);
    }
    case 8: {
        alignment = TAlignment::taRightJustify;
        tavix::sys::Currency amount;
        // An amount that does not convert is reported as the integer 0, so the cell is still
        // there.
        if (!BCDToCurrency(p, 34, amount))
            return Variant::FromInteger(0);
        return Variant(amount);
    }
    case 10:
        alignment = TAlignment::taRightJustify;
        // Milliseconds since midnight as a fraction of a day: 43200000 is 0.5, or noon.
        return Variant::FromDate(LE32(p) / MsPerDay);
    case 11: {
        alignment = TAlignment::taRightJustify;
        double ms;
        std::memcpy(&ms, p, 8);
        // Infinities and NaN would pass through the arithmetic below and give no usable date, so
        // they count as empty.
        if (!std::isfinite(ms))
            return Variant::Null();
        // Day 1 of the stamp is 1 January of year 1, as for dates.
        return Variant::FromDate(tavix::sys::EncodeDate(1, 1, 1) + std::round(ms) / MsPerDay - 1);
    }
    // An empty value, for which ReadRecord reports no cell.
    default: return Variant();
    }
}

} // namespace tavix::importer
