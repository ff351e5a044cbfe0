// Clarion data files read record by record from the caller's stream. Sizes,
// offsets and memo chains from the files are checked before use; an
// encrypted file is read only with a key under which its descriptors make
// sense, never decoded into garbage.
#include "import/KVClarion.h"

#include "import/ByteOrder.h"
#include "import/SheetRecords.h"

#include "platform/sys/Exception.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>

namespace tavix::importer {

using tavix::sys::Exception;
using tavix::sys::Variant;

namespace {

// Each DescriptorSize and RecordHeaderSize byte counts in the position arithmetic below. The
// 5-byte record header is never deciphered, and stored field offsets start counting after it.
constexpr size_t HeaderSize = 85, DescriptorSize = 27, RecordHeaderSize = 5;
constexpr uint16_t Signature = 0x3343, MemoSignature = 0x334D, EncryptedAttribute = 0x04;
constexpr int TypeMemo = 9;
// A memo block is 256 bytes: a 4-byte number of the next block, then 252 bytes of text. The 6-byte
// memo header precedes block 1, so blocks do not start at multiples of 256.
constexpr uint32_t MemoBlockSize = 256, MemoTextSize = 252, MemoHeaderSize = 6;

// Strips blanks only, at both ends; zero bytes and tabs stay. Text that is empty or all blanks
// gives an empty string, which ReadHeader takes to mean that the table has no memo field.
std::string Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return "";
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The 6-byte real: exponent with bias 129 (0 is zero), 39 mantissa bits
// under an implied leading one, the sign in the top bit of the last byte.
double RealOf(const uint8_t* p)
{
    // The zero exponent must be caught first, since the formula below would turn it into a tiny
    // nonzero number.
    if (p[0] == 0)
        return 0;
    // The low 32 mantissa bits come from bytes 1 to 4 and the top seven from byte 5. With p[0] =
    // 130, p[5] = 0x40 and the rest zero, the mantissa is 2^38, half of 2^39, so the value is 1.5
    // * 2^1 = 3.
    const uint64_t mantissa = (uint64_t(p[5] & 0x7F) << 32) | LE32(p + 1);
    const double value = std::ldexp(1.0 + std::ldexp(double(mantissa), -39), int(p[0]) - 129);
    return (p[5] & 0x80) ? -value : value;
}

// A field name as the files hold it: an identifier (letters, digits, ':' and
// '_', 8-bit letters) padded with blanks or zeros. A wrong key turns the
// padding and most letters into other characters.
bool PlausibleName(const std::string& name)
{
    // The parameter is unsigned because isalnum is undefined for negative char values, which 8-bit
    // letters would be where char is signed.
    const auto isNameChar = [](uint8_t c) {
        return std::isalnum(c) || c == ':' || c == '_' || c >= 0x80;
    };
    size_t length = 0;
    while (length < name.size() && isNameChar(uint8_t(name[length])))
        ++length;
    if (length == 0 || std::isdigit(uint8_t(name[0])))
        return false;
    // After the identifier only padding may follow: "CUS:NAME" with eight blanks passes, while "A
    // B" fails at the B.
    return std::all_of(name.begin() + long(length), name.end(), [](char c) { return c == ' ' || c == 0; });
}

} // namespace

// The type number indexes the table directly, so the order of the names is fixed by the file's
// type codes. A number outside 0 to 9 gets the first name.
const char* ClarionTypeName(int type)
{
    static const char* const names[] = {"Unknow", "Long", "Real",  "String",  "String with picture",
                                        "Byte",   "Short", "Group", "Decimal", "MEMO"};
    return type >= 0 && type < int(std::size(names)) ? names[type] : names[0];
}

// For "ABC" the words are 0x4241 and 0x0043: 0x3E91 + 0x4241 + 0x0043 = 0x8115. An empty password
// gives 0x3E91. The sum is kept in 32 bits and cut to 16 at the end.
uint16_t ClarionKeyOf(const std::string& password)
{
    uint32_t key = 0x3E91;
    for (size_t i = 0; i < password.size(); i += 2) {
        const uint8_t low = uint8_t(password[i]);
        const uint8_t high = i + 1 < password.size() ? uint8_t(password[i + 1]) : 0;
        key += uint32_t(low | (high << 8));
    }
    return uint16_t(key);
}

// Reading is ended here, while the memo stream still exists and virtual calls still reach this
// class's EndRead; in the base destructor neither would hold.
TClarion::~TClarion()
{
    EndReadOnDemand();
}

// The key must be set before ReadHeader runs, because the descriptors are deciphered and judged
// there. Changing the password later does not decode again what was already read.
void TClarion::SetPassword(const std::string& password)
{
    if (password == password_)
        return;
    password_ = password;
    key_ = ClarionKeyOf(password);
}

// XORs byte pairs with the key, low byte first, and starts afresh at the low byte on each call. A
// last odd byte stays as it is: of a 27-byte descriptor, 26 bytes change. Callers must therefore
// pass whole structures; joining or splitting the reads would shift the pairs.
void TClarion::Decrypt(uint8_t* bytes, size_t size) const
{
    if (!encrypted_)
        return;
    for (size_t i = 0; i + 1 < size; i += 2) {
        bytes[i] ^= uint8_t(key_);
        bytes[i + 1] ^= uint8_t(key_ >> 8);
    }
}

// Reads one structure, moves position_ past it and deciphers it on its own. position_ has to
// follow every read of the header part, because the place of the first record is known only by
// adding these sizes up.
void TClarion::ReadDecrypted(uint8_t* bytes, size_t size, const char* what)
{
    if (!table_->read(reinterpret_cast<char*>(bytes), std::streamsize(size)))
        Fail(std::string(what) + " is cut off");
    position_ += size;
    Decrypt(bytes, size);
}

// Forgets the memo file of an earlier read, so that MemoText looks for the one belonging to the
// current table.
void TClarion::BeginRead()
{
    TTableFile::BeginRead();
    NameSheetAfterFile(CodePage);
    memoTried_ = false;
    memo_.reset();
}

void TClarion::EndRead()
{
    memo_.reset();
    TTableFile::EndRead();
}

// Walks the file from the start to the first record: the 85-byte header in plain bytes, then
// descriptors, keys, pictures and arrays. It leaves position_ at the first record, fields_ in
// column order and record_ sized for one record. Failures are thrown before any row is read.
void TClarion::ReadHeader()
{
    fields_.clear();
    uint8_t h[HeaderSize];
    if (!table_->read(reinterpret_cast<char*>(h), HeaderSize) || LE16(h) != Signature)
        throw Exception("Invalid file version or Clarion file format.");
    position_ = HeaderSize;
    encrypted_ = (LE16(h + 2) & EncryptedAttribute) != 0;
    const uint32_t keyCount = h[4];
    recordCount_ = LE32(h + 5);
    const uint32_t storedFields = LE16(h + 13);
    const uint32_t pictureCount = LE16(h + 15);
    const uint32_t arrayCount = LE16(h + 17);
    recordLength_ = LE16(h + 19);
    memoLength_ = LE16(h + 67);
    const std::string memoName = Trimmed(std::string_view(reinterpret_cast<const char*>(h + 49), 12));
    // ReadRecord subtracts the 5-byte record header from this length, so a smaller value would
    // wrap around there.
    if (recordLength_ <= RecordHeaderSize)
        Fail("the record length " + std::to_string(recordLength_) + " leaves no room for fields");
    // The products are formed in 64 bits, since 32 bits could overflow and let an impossible count
    // through.
    if (HeaderSize + uint64_t(storedFields) * DescriptorSize > tableSize_)
        Fail("the header claims " + std::to_string(storedFields) + " fields, more than the file holds");
    if (uint64_t(recordCount_) * recordLength_ > tableSize_)
        Fail("the header claims " + std::to_string(recordCount_) + " records of " + std::to_string(recordLength_) +
             " bytes, more than the file holds");
    // The memo has no stored descriptor; a memo name in the header adds one more column after the
    // stored fields.
    const uint32_t fieldCount = storedFields + (memoName.empty() ? 0 : 1);
    if (OnDimensions)
        OnDimensions(this, 0, 0, int(recordCount_), 0, int(fieldCount));

    for (uint32_t i = 0; i < storedFields; ++i) {
        uint8_t d[DescriptorSize];
        ReadDecrypted(d, DescriptorSize, "a field descriptor");
        TClarionField field;
        field.Type = d[0];
        // Stored offsets count from the end of the record header: a stored 0 becomes 5.
        field.Offset = uint32_t(LE16(d + 17)) + RecordHeaderSize;
        field.Length = LE16(d + 19);
        field.Places = d[21];
        field.FurtherDigits = d[22];
        std::string name(reinterpret_cast<const char*>(d + 1), 16);
        // This check is what lets FieldValue read a field's bytes without testing the record's
        // bounds again. In an encrypted file a failure is taken as a key that does not fit; in a
        // plain file, as a damaged descriptor.
        const bool plausible = field.Type >= 1 && field.Type <= 8 && PlausibleName(name) &&
                               uint64_t(field.Offset) + field.Length <= recordLength_;
        if (!plausible) {
            if (encrypted_)
                throw Exception("Unknown encryption for Clarion data file.");
            Fail("field descriptor " + std::to_string(i + 1) + " does not describe a field of the " +
                 std::to_string(recordLength_) + "-byte record");
        }
        // Drops the first four characters, such as a "CUS:" prefix, so "CUS:NAME" becomes "NAME".
        // The name is 16 bytes long here, and the added blanks keep that length.
        if (AutoPatchFieldNames)
            name = name.substr(4) + std::string(4, ' ');
        // Blanks become zeros so that c_str() ends the name at the first padding byte.
        std::replace(name.begin(), name.end(), ' ', '\0');
        field.Name = DecodeText(std::string_view(name.c_str()), CodePage);
        fields_.push_back(std::move(field));
    }
    if (!memoName.empty()) {
        TClarionField memo;
        memo.Type = TypeMemo;
        memo.Name = DecodeText(memoName, CodePage);
        // The memo's first block number lies in bytes 1 to 4 of the record, inside the 5-byte
        // header that Decrypt is not applied to.
        memo.Offset = 1;
        memo.Length = 4;
        fields_.push_back(std::move(memo));
    }
    for (size_t i = 0; i < fields_.size(); ++i)
        if (OnColumnWidth)
            OnColumnWidth(this, 0, int(i), int(fields_[i].Length));

    // Keys, pictures and arrays lie between the descriptors and the records.
    for (uint32_t k = 0; k < keyCount; ++k) {
        uint8_t key[19];
        ReadDecrypted(key, sizeof key, "a key");
        // The component count is the key's first byte after deciphering, so with the wrong key the
        // walk would lose its place.
        for (uint32_t c = 0; c < key[0]; ++c) {
            uint8_t component[6];
            ReadDecrypted(component, sizeof component, "a key component");
        }
    }
    for (uint32_t p = 0; p < pictureCount; ++p) {
        uint8_t picture[258];
        ReadDecrypted(picture, sizeof picture, "a picture");
    }
    for (uint32_t a = 0; a < arrayCount; ++a) {
        uint8_t array[6];
        // Arrays are read without deciphering. Each has 6 bytes and then 4 per counted entry, so a
        // count of 3 takes 18 bytes. The entries are skipped by a seek after the end of the file
        // is checked.
        if (!table_->read(reinterpret_cast<char*>(array), 6))
            Fail("an array is cut off");
        position_ += 6 + uint64_t(LE16(array + 2)) * 4;
        if (position_ > tableSize_)
            Fail("an array runs past the end of the file");
        table_->seekg(std::streamoff(position_));
    }
    record_.assign(recordLength_, 0);
}

// Reads the next record that is not deleted, whatever the index says: position_ alone decides the
// place, and index only labels the row. Rows must therefore be asked for in order. At the end of
// the file it returns without reporting cells.
void TClarion::ReadRecord(int index)
{
    TSpreadSheetFile::ReadRecord(index);
    if (!table_)
        return;
    ReportProgress(index, int(recordCount_));
    while (true) {
        // std::min keeps the unsigned subtraction from wrapping when position_ lies past the end;
        // the remainder is then 0.
        if (tableSize_ - std::min(tableSize_, position_) < recordLength_)
            return;
        table_->seekg(std::streamoff(position_));
        if (!table_->read(reinterpret_cast<char*>(record_.data()), std::streamsize(recordLength_)))
            return;
        position_ += recordLength_;
        // Bit 0x10 of the first byte marks a record to pass over. That byte is outside the
        // enciphered part, so it can be tested before Decrypt.
        if ((record_[0] & 0x10) == 0)
            break;
    }
    Decrypt(record_.data() + RecordHeaderSize, recordLength_ - RecordHeaderSize);
    // Without a listener the record has still been consumed, so the following rows keep their
    // places.
    if (!OnCellValue)
        return;
    // Type 7, a group, yields no value but keeps its column number, so later columns do not shift.
    // Empty values are not reported either.
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].Type == 7)
            continue;
        TAlignment alignment = TAlignment::taLeftJustify;
        const Variant value = FieldValue(fields_[i], record_.data() + fields_[i].Offset, alignment);
        if (!value.IsEmpty())
            OnCellValue(this, 0, index, int(i), 0, value, alignment);
    }
}

// Follows the chain of blocks from the given one, joining their texts, until a next number of 0, a
// block past the end or a short read. Block 0 means no memo. The file is opened at the first memo
// needed.
std::string TClarion::MemoText(uint32_t block)
{
    if (block == 0)
        return "";
    if (!memoTried_) {
        // Set before the attempt, so a table without a memo file is not searched for again at
        // every record.
        memoTried_ = true;
        memo_ = OpenSideFile(".mem", memoSize_);
        if (memo_) {
            uint8_t header[MemoHeaderSize] = {};
            memo_->read(reinterpret_cast<char*>(header), MemoHeaderSize);
            if (!*memo_ || LE16(header) != MemoSignature) {
                memo_.reset();
                throw Exception("Memo file is not valid");
            }
        }
    }
    if (!memo_)
        return "";
    std::string text;
    // Blocks already read are remembered because a chain that returns to one of them would never
    // end.
    std::set<uint32_t> visited;
    uint8_t buffer[MemoBlockSize];
    for (uint32_t current = block; current != 0;) {
        if (!visited.insert(current).second)
            Fail("the memo chain from block " + std::to_string(block) + " returns to block " + std::to_string(current));
        // Blocks are numbered from 1: block 1 starts at byte 6, block 2 at 262.
        const uint64_t at = MemoHeaderSize + uint64_t(current - 1) * MemoBlockSize;
        if (at >= memoSize_)
            break;
        // An earlier short read leaves the stream in a failed state, in which seeking and reading
        // would do nothing.
        memo_->clear();
        memo_->seekg(std::streamoff(at));
        memo_->read(reinterpret_cast<char*>(buffer), MemoBlockSize);
        const std::streamsize got = memo_->gcount();
        // Fewer than 4 bytes hold no complete link, and got - 4 below would be negative.
        if (got < 4)
            break;
        text.append(reinterpret_cast<const char*>(buffer + 4), size_t(std::min<std::streamsize>(got - 4, MemoTextSize)));
        // A block read short ends the text.
        if (got < std::streamsize(MemoBlockSize))
            break;
        current = LE32(buffer);
    }
    // The memo holds at most its declared length; the rest of its last
    // block is padding.
    if (memoLength_ != 0 && text.size() > memoLength_)
        text.resize(memoLength_);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// Converts one field's bytes by its type. A field too short for its type gives an empty Variant,
// which ReadRecord does not report. Numbers set right alignment; texts leave the caller's left
// alignment.
Variant TClarion::FieldValue(const TClarionField& field, const uint8_t* p, TAlignment& alignment)
{
    const uint32_t n = field.Length;
    switch (field.Type) {
    case 1:
        if (n < 4)
            return Variant();
        alignment = TAlignment::taRightJustify;
        return Variant::FromInteger(int32_t(LE32(p)));
    case 2:
        if (n < 6)
            return Variant();
        alignment = TAlignment::taRightJustify;
        return Variant(RealOf(p));
    case 3:
    case 4: return Variant(DecodeText(Trimmed(std::string_view(reinterpret_cast<const char*>(p), n)), CodePage));
    case 5:
        if (n < 1)
            return Variant();
        alignment = TAlignment::taRightJustify;
        return Variant::FromByte(p[0]);
    case 6:
        if (n < 2)
            return Variant();
        alignment = TAlignment::taRightJustify;
        return Variant::FromSmallint(int16_t(LE16(p)));
    case 8: {
        alignment = TAlignment::taRightJustify;
        // The field's nibbles: a sign nibble, then the digits, the last
        // `Places` of them after the point.
        uint8_t bcd[34] = {};
        // The first two bytes of the buffer are the BCD head, leaving room for 32 bytes of digits;
        // longer fields are cut.
        const size_t bytes = std::min<size_t>(n, 32);
        std::memcpy(bcd + 2, p, bytes);
        const bool negative = (bcd[2] >> 4) != 0;
        // The sign moves to bcd[1], so its nibble must become a leading zero or it would count as
        // a digit.
        bcd[2] &= 0x0F;
        // The digit count includes that leading zero, hence the + 1, but never exceeds the nibbles
        // copied. Bytes F1 23 45 67 with Places 2 and FurtherDigits 5 give 8 digits, 01234567, two
        // of them after the point, and negative: -12345.67.
        bcd[0] = uint8_t(std::min<int>(field.Places + field.FurtherDigits + 1, int(bytes * 2)));
        bcd[1] = uint8_t((field.Places & 0x3F) | (negative ? 0x80 : 0));
        tavix::sys::Currency amount;
        if (!BCDToCurrency(bcd, sizeof bcd, amount))
            return Variant::FromInteger(0);
        return Variant(amount);
    }
    case TypeMemo:
        if (n < 4)
            return Variant();
        return Variant(DecodeText(MemoText(LE32(p)), CodePage));
    default: return Variant();
    }
}

} // namespace tavix::importer
