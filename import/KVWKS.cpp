// Lotus 1-2-3 reader: BOF decides the version and with it the cell address
// layout; labels decode from the import's code page.
#include "import/KVWKS.h"

#include "import/SheetRecords.h"

#include <fstream>

namespace tavix::importer {

using tavix::sys::Exception;
using tavix::sys::Variant;

// Turns a Lotus 1-2-3 record stream into reader events. The load methods reset the version and
// take one record at a time, HandleRecord chooses the event by record code, and Cell works out the
// address and raises OnCellValue. The record with code 0 has to come before the cells, because the
// version it sets decides where Cell finds row, column and sheet. Two small helpers map a label's
// prefix character to an alignment and recognise the pattern stored for a result that is no
// number.
TAlignment LabelPrefixAlignment(uint8_t prefix)
{
    if (prefix == '^')
        return TAlignment::taCenter;
    if (prefix == '"')
        return TAlignment::taRightJustify;
    return TAlignment::taLeftJustify;
}

// Only the upper 32 bits are tested and the sign bit is ignored: bits 23 to 30 must all be set,
// and at least one bit below them. The pattern 0x7FF0000000000000 has the upper half 0x7FF00000
// and passes both tests.
bool IsLotusNaN(uint64_t bits)
{
    const uint32_t h = uint32_t(bits >> 32);
    return (h & 0x7F800000u) == 0x7F800000u && (h & 0x007FFFFFu) != 0;
}

void TLotus123::LoadFromFile(const std::string& fileName)
{
    TSpreadSheetFile::LoadFromFile(fileName);
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        throw Exception("Cannot open file \"" + fileName + "\"");
    LoadFromStream(file);
}

void TLotus123::LoadFromStream(std::istream& stream)
{
    TSpreadSheetFile::LoadFromStream(stream);
    // Reset so that a second load does not keep the last file's version, since HandleRecord
    // rejects an unlisted version value only while this is unknown.
    Version = TWKSVersion::wvUnknown;
    TRecordStream records = TRecordStream::FromStream(stream);
    while (!records.AtEnd()) {
        TRecordBody body = records.Next();
        // Empty records are dropped before OnRecord, so neither the callback nor HandleRecord sees
        // a record without a body.
        if (body.Size() == 0)
            continue;
        if (OnRecord) {
            TBIFFRecordHeader header{body.Code(), uint16_t(body.Size())};
            OnRecord(this, header, body.Data());
        }
        if (!HandleRecord(body))
            break;
    }
}

void TLotus123::Cell(const TRecordBody& body, const Variant& value, TAlignment alignment)
{
    if (!OnCellValue)
        return;
    int sheet = 0, row = 0, column = 0;
    // The first layout has the column as a word at 1 and the row as a word at 3, with the sheet
    // left at 0. The other layouts pack row, sheet and column into bytes 0 to 3, so their values
    // start at 4 instead of 5.
    if (Version == TWKSVersion::wvWKS1) {
        column = body.U16(1);
        row = body.U16(3);
    } else {
        row = body.U16(0);
        sheet = body.U8(2);
        column = body.U8(3);
    }
    OnCellValue(this, sheet, row, column, 0, value, alignment);
}

bool TLotus123::HandleRecord(const TRecordBody& body)
{
    auto text = [this](std::string_view bytes) {
        return Variant(DecodeText(bytes, CodePage));
    };
    const long long length = static_cast<long long>(body.Size());
    switch (body.Code()) {
    case 0x00: {
        const uint16_t v = body.U16(0);
        switch (v) {
        case 0x0404: Version = TWKSVersion::wvWKS1; break;
        case 0x0405: Version = TWKSVersion::wvWKS2; break;
        case 0x0406: Version = TWKSVersion::wvWR1; break;
        case 0x1000: Version = TWKSVersion::wvWKS3; break;
        case 0x1002: Version = TWKSVersion::wvWKS4; break;
        case 0x1003:
        case 0x1005: Version = TWKSVersion::wv123; break;
        case 0x8007: Version = TWKSVersion::wvWKS4; break;
        // The one case that returns false, which ends the loop in LoadFromStream without an error.
        case 0xBFFF: return false;
        default:
            if (Version == TWKSVersion::wvUnknown)
                throw Exception("File is not a Lotus 1-2-3 file");
        }
        break;
    }
    case 0x06:
        if (OnDimensions)
            OnDimensions(this, 0, body.U16(2), body.U16(6), body.U16(0), body.U16(4));
        break;
    case 0x0C:
        if (LoadNULLs)
            Cell(body, Variant::Null(), TAlignment::taLeftJustify);
        break;
    case 0x0D: Cell(body, Variant::FromSmallint(body.I16(5)), TAlignment::taRightJustify); break;
    case 0x0E: Cell(body, Variant(body.F64(5)), TAlignment::taRightJustify); break;
    case 0x0F: {
        const uint8_t prefix = body.U8(5);
        // Six bytes precede the text and the last byte is left out, so a body of 10 bytes gives
        // the 3 bytes at offsets 6 to 8.
        Cell(body, text(body.Bytes(6, length - 7)), LabelPrefixAlignment(prefix));
        break;
    }
    case 0x10: {
        const uint64_t bits = body.U64(5);
        Cell(body, IsLotusNaN(bits) ? Variant::FromInteger(0) : Variant(body.F64(5)), TAlignment::taLeftJustify);
        break;
    }
    case 0x16: {
        const uint8_t prefix = body.U8(4);
        Cell(body, text(body.Bytes(5, length - 6)), LabelPrefixAlignment(prefix));
        break;
    }
    // The number is stored doubled: a stored 7 is reported as 3.5.
    case 0x18: Cell(body, Variant(double(body.I16(4)) / 2), TAlignment::taRightJustify); break;
    case 0x23: {
        const uint8_t index = body.U8(2);
        const std::u16string name = DecodeWide(body.Bytes(4, length - 5), CodePage);
        if (OnSheet) {
            bool skip = false;
            OnSheet(this, name, index, skip);
        }
        break;
    }
    case 0x24:
        if (OnColumnWidth) {
            const int first = body.U8(0), last = body.U8(1), width = body.U8(3);
            for (int c = first; c <= last; ++c)
                OnColumnWidth(this, 0, c, width);
        }
        break;
    case 0x25: {
        const uint32_t v = body.U32(4);
        // The low three bits count decimal places to shift and the upper 26 bits hold the digits.
        // For v = 78994 the digits are 1234, the count is 2 and bit 4 asks for division, which
        // gives 12.34.
        const uint32_t mantissa = v >> 6;
        const int count = int(v & 7);
        if (count == 0) {
            Cell(body, Variant::FromInteger(int32_t(mantissa)), TAlignment::taRightJustify);
        } else {
            double value = mantissa;
            const bool divide = (v & 0x30) != 0;
            for (int i = 0; i < count; ++i)
                value = divide ? value / 10 : value * 10;
            Cell(body, Variant(value), TAlignment::taRightJustify);
        }
        break;
    }
    case 0x28: {
        const uint64_t bits = body.U64(4);
        Cell(body, Variant(IsLotusNaN(bits) ? 0.0 : body.F64(4)), TAlignment::taRightJustify);
        break;
    }
    case 0x33: break;
    case 0x37: throw Exception("Could not read the password protected file");
    default: break;
    }
    return true;
}

} // namespace tavix::importer
