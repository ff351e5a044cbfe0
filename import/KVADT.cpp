// Advantage tables read record by record from the caller's stream; every size
// and offset taken from the table or its memo file is checked before use.
#include "import/KVADT.h"

#include "import/ByteOrder.h"
#include "import/SheetRecords.h"

#include "platform/sys/Exception.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace tavix::importer {

using tavix::sys::Exception;
using tavix::sys::Variant;

namespace {

// Decodes fixed-width records into sheet cells. ReadHeader turns the header and descriptors into
// the field list, the record size and the position of the first record. ReadRecord moves that
// position on, loads one record into a shared buffer and passes its fields through FieldValue to
// OnCellValue. Memo fields hold only a block number and a length, which MemoBytes looks up in the
// side file. ReadHeader has to succeed first, because field offsets are checked there and not
// again per record.
constexpr uint32_t HeaderSize = 400, DescriptorSize = 200;

// High byte first: 00 0A gives 10. Descriptors mix byte orders, with type and length read this way
// but offset and decimals through LE16.
uint16_t BE16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

std::string Trimmed(std::string_view text)
{
    // Only spaces are cut, so a field filled with zero bytes does not count as blank.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return "";
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

bool TrimmedEmpty(const uint8_t* p, uint32_t n)
{
    return Trimmed(std::string_view(reinterpret_cast<const char*>(p), n)).empty();
}

} // namespace

const char* ADTTypeName(int type)
{
    static const char* const names[] = {"Unknow",  "Logical",     "Numeric", "Date",    "String",    "Memo",
                                        "Binary",  "Image",       "VarChar", "CompactDate", "Double", "Integer",
                                        "ShortInt", "Time",       "TimeStamp", "AutoInc", "RAW",      "Currency"};
    return type >= 0 && type < int(std::size(names)) ? names[type] : names[0];
}

TADT::~TADT()
{
    // Done here and not left to the base destructor, where a virtual call would no longer reach
    // this class's overrides.
    EndReadOnDemand();
}

void TADT::BeginRead()
{
    TTableFile::BeginRead();
    NameSheetAfterFile(CodePage);
    // Forgets the last table's memo file, so that the next memo value looks for this table's own.
    memoTried_ = false;
    memo_.reset();
}

void TADT::EndRead()
{
    memo_.reset();
    TTableFile::EndRead();
}

void TADT::ReadHeader()
{
    fields_.clear();
    uint8_t h[HeaderSize];
    if (!table_->read(reinterpret_cast<char*>(h), HeaderSize))
        Fail("the 400-byte header is cut off");
    recordCount_ = LE32(h + 24);
    recordSize_ = LE32(h + 36);
    const uint32_t fieldCount = LE16(h + 358);
    // One more byte follows the descriptors: with 3 fields the records start at 400 + 600 + 1 =
    // 1001.
    const uint64_t dataStart = HeaderSize + uint64_t(DescriptorSize) * fieldCount + 1;
    if (recordSize_ == 0)
        Fail("the record size is 0");
    if (recordSize_ > tableSize_)
        Fail("the record size " + std::to_string(recordSize_) + " is larger than the file");
    // Has to precede the record count check, whose subtraction would wrap if the data started past
    // the end of the file.
    if (dataStart > tableSize_)
        Fail("the header claims " + std::to_string(fieldCount) + " fields, more than the file holds");
    if (uint64_t(recordCount_) * recordSize_ > tableSize_ - dataStart)
        Fail("the header claims " + std::to_string(recordCount_) + " records of " + std::to_string(recordSize_) +
             " bytes, more than the file holds");
    if (OnDimensions)
        OnDimensions(this, 0, 0, int(std::min<uint32_t>(recordCount_, INT32_MAX)), 0, int(fieldCount));
    uint8_t d[DescriptorSize];
    for (uint32_t i = 0; i < fieldCount; ++i) {
        if (!table_->read(reinterpret_cast<char*>(d), DescriptorSize))
            Fail("field descriptor " + std::to_string(i + 1) + " is cut off");
        TADTField field;
        // A name ends at its first zero byte or fills all 128 bytes.
        const size_t nameLength = size_t(std::find(d, d + 128, uint8_t(0)) - d);
        field.Name = DecodeText(std::string_view(reinterpret_cast<const char*>(d), nameLength), CodePage);
        field.Type = BE16(d + 128);
        field.Offset = LE16(d + 131);
        field.Length = BE16(d + 134);
        field.Decimals = LE16(d + 137);
        // Offsets count from 1: in a 20-byte record, offset 11 with length 10 ends exactly at 20
        // and passes, while length 11 fails. ReadRecord relies on this when it points into the
        // buffer.
        if (field.Offset < 1 || uint64_t(field.Offset) - 1 + field.Length > recordSize_)
            Fail("field \"" + field.Name + "\" lies outside the " + std::to_string(recordSize_) + "-byte record");
        if (OnColumnWidth)
            OnColumnWidth(this, 0, int(i), int(field.Length));
        fields_.push_back(std::move(field));
    }
    record_.assign(recordSize_, 0);
    position_ = dataStart;
}

// Reads the next undeleted record; index only labels the row, and position_ decides what is read.
// Rows must be requested in order, as repeating an index yields a later record.
void TADT::ReadRecord(int index)
{
    TSpreadSheetFile::ReadRecord(index);
    if (!table_)
        return;
    ReportProgress(index, int(std::min<uint32_t>(recordCount_, INT32_MAX)));
    // Deleted records are passed over; when only deleted ones remain, the
    // table has no record for this row and nothing is reported.
    while (true) {
        // The min keeps the subtraction from wrapping when the position is past the end. A
        // remainder shorter than one record ends the table.
        if (tableSize_ - std::min(tableSize_, position_) < recordSize_)
            return;
        table_->seekg(std::streamoff(position_));
        if (!table_->read(reinterpret_cast<char*>(record_.data()), std::streamsize(recordSize_)))
            return;
        // Advanced before the deletion test, or the loop would read the same deleted record
        // forever.
        position_ += recordSize_;
        if (record_[0] != '*')
            break;
    }
    if (!OnCellValue)
        return;
    for (size_t i = 0; i < fields_.size(); ++i) {
        // These types have no decoding. Skipping them leaves their column empty, and later fields
        // keep their own column numbers.
        if (fields_[i].Type == 0 || fields_[i].Type == 16 || fields_[i].Type > 17)
            continue;
        TAlignment alignment = TAlignment::taLeftJustify;
        const Variant value = FieldValue(fields_[i], record_.data() + fields_[i].Offset - 1, alignment);
        OnCellValue(this, 0, index, int(i), 0, value, alignment);
    }
}

std::string TADT::MemoBytes(uint32_t block, uint32_t length)
{
    // The flag records the attempt, not its success, so a missing memo file is looked for once per
    // read and its memos come back empty.
    if (!memoTried_) {
        memoTried_ = true;
        memo_ = OpenSideFile(".adm", memoSize_);
    }
    if (!memo_)
        return "";
    // Blocks are 8 bytes long: block 100 starts at byte 800. The 64-bit product cannot overflow.
    const uint64_t start = uint64_t(block) * 8;
    if (start > memoSize_ || length > memoSize_ - start)
        Fail("memo block " + std::to_string(block) + " of " + std::to_string(length) +
             " bytes lies past the end of its memo file");
    std::string bytes(length, '\0');
    // A failed read leaves the stream's fail flag set, and seekg would then do nothing.
    memo_->clear();
    memo_->seekg(std::streamoff(start));
    memo_->read(bytes.data(), std::streamsize(length));
    return bytes;
}

Variant TADT::FieldValue(const TADTField& field, const uint8_t* p, TAlignment& alignment)
{
    const uint32_t n = field.Length;
    const std::string_view raw(reinterpret_cast<const char*>(p), n);
    const auto need = [&](uint32_t bytes) { return n >= bytes; };
    switch (field.Type) {
    // A blank field gives False, not Null.
    case 1: return Variant(raw == "T");
    case 2: {
        alignment = TAlignment::taRightJustify;
        const std::string t = Trimmed(raw);
        if (t.empty())
            return Variant::Null();
        // With decimals declared, "12.50" becomes 12.5; with none, it is read as an integer and
        // stops at 12.
        if (field.Decimals != 0)
            return Variant(std::strtod(t.c_str(), nullptr));
        return Variant::FromInt64(std::strtoll(t.c_str(), nullptr, 10));
    }
    case 3: {
        // Blank bytes mark an empty date; a blank byte inside a binary day
        // number is just part of the number.
        if (!need(1) || TrimmedEmpty(p, n))
            return Variant::Null();
        // A field of one byte leaves the day at 0 and so gives Null.
        int32_t day = 0;
        if (n >= 4)
            day = int32_t(LE32(p));
        else if (n >= 2)
            day = LE16(p);
        if (day == 0)
            return Variant::Null();
        // Day 1721426 is 1 January of year 1, so 1721427 gives 2 January. Other widths go through
        // the calendar arithmetic of JulianDayToDate.
        if (n == 4)
            return Variant::FromDate(tavix::sys::EncodeDate(1, 1, 1) + (int64_t(day) - 1721426));
        return Variant::FromDate(JulianDayToDate(day));
    }
    case 4: return Variant(DecodeText(Trimmed(raw), CodePage));
    case 5:
    case 6:
    case 7:
    case 8: {
        if (!need(8))
            return Variant::Null();
        const uint32_t block = LE32(p);
        const int32_t length = int32_t(LE32(p + 4));
        // Read as signed, so a length with its top bit set also gives Null and never becomes a
        // huge allocation.
        if (length <= 0)
            return Variant::Null();
        const std::string bytes = MemoBytes(block, uint32_t(length));
        // Types 5 and 8 are text and go through the code page; types 6 and 7 keep their bytes
        // unchanged.
        return Variant(field.Type == 5 || field.Type == 8 ? DecodeText(bytes, CodePage) : bytes);
    }
    case 9: {
        const std::string t = Trimmed(raw);
        tavix::sys::TDateTime date;
        // "20240315" splits into 2024, 3 and 15. The length test comes first because substr throws
        // when its start is past the end.
        if (t.size() < 8 || !tavix::sys::TryEncodeDate(std::atoi(t.substr(0, 4).c_str()),
                                                       std::atoi(t.substr(4, 2).c_str()),
                                                       std::atoi(t.substr(6, 2).c_str()), date))
            return Variant::Null();
        return Variant::FromDate(date);
    }
    case 10:
    case 17: {
        alignment = TAlignment::taRightJustify;
        // Matched on the raw bytes, so only this exact pattern means Null and a stored zero
        // remains a value.
        static const uint8_t nullMark[8] = {0x20, 0, 0, 0, 0, 0, 0, 0x80};
        if (!need(8) || TrimmedEmpty(p, n) || std::memcmp(p, nullMark, 8) == 0)
            return Variant::Null();
        double d;
        // Copied because the field may start at an address not aligned for a double.
        std::memcpy(&d, p, 8);
        return Variant(d);
    }
    case 11:
    case 15: {
        alignment = TAlignment::taRightJustify;
        // The lowest 32-bit value marks Null; 0 is an ordinary value.
        if (!need(4) || int32_t(LE32(p)) == INT32_MIN)
            return Variant::Null();
        return Variant::FromInteger(int32_t(LE32(p)));
    }
    case 12:
        // A signed 16-bit value; its lowest one marks Null.
        alignment = TAlignment::taRightJustify;
        if (!need(2) || LE16(p) == 0x8000)
            return Variant::Null();
        return Variant::FromSmallint(int16_t(LE16(p)));
    case 13:
        if (!need(4) || TrimmedEmpty(p, n))
            return Variant::Null();
        // Milliseconds become a fraction of a day: 43200000 gives 0.5, which is noon.
        return Variant::FromDate(LE32(p) / 86400000.0);
    case 14: {
        if (!need(8) || TrimmedEmpty(p, n) || LE32(p) == 0)
            return Variant::Null();
        // The first four bytes are the day number and the next four the milliseconds: 21600000
        // adds 0.25, or 06:00.
        return Variant::FromDate(JulianDayToDate(int(LE32(p))) + LE32(p + 4) / 86400000.0);
    }
    default: return Variant::Null();
    }
}

} // namespace tavix::importer
