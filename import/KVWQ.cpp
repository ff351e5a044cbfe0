// Quattro Pro reader: one record dispatcher shared by plain worksheet files
// and the "_MAIN" stream of notebooks kept in a compound document.
#include "import/KVWQ.h"

#include "import/CompoundFile.h"
#include "import/SheetRecords.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tavix::importer {

using tavix::sys::Exception;
using tavix::sys::Variant;

// Reads Quattro Pro sheets from a plain record file or from the compound document stream whose
// name contains "_MAIN", and raises the reader events. LoadFromFile chooses the form from the
// file's bytes, while LoadFromStream treats its input as a compound document. Both record loops go
// through Dispatch, which wraps HandleRecord with the error callback. The version taken from the
// record with code 0 selects the cell and text offsets, and sheetIndex_, set by record 0xCA, tells
// Cell which sheet to report, so both records must precede the cells they govern.
TAlignment LabelPrefixAlignment(uint8_t prefix);

namespace {

std::string ReadWhole(std::istream& stream)
{
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return std::move(bytes).str();
}

} // namespace

void TQuattroPro::LoadFromFile(const std::string& fileName)
{
    TSpreadSheetFile::LoadFromFile(fileName);
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        throw Exception("Cannot open file \"" + fileName + "\"");
    std::string bytes = ReadWhole(file);
    if (TCompoundFile::IsCompoundFile(bytes)) {
        ReadStorage(bytes);
        return;
    }
    TRecordStream records(std::move(bytes));
    ReadPlain(records);
}

void TQuattroPro::LoadFromStream(std::istream& stream)
{
    TSpreadSheetFile::LoadFromStream(stream);
    ReadStorage(ReadWhole(stream));
}

void TQuattroPro::ReadPlain(TRecordStream& records)
{
    // A plain file without a 0xCA record reports its cells on sheet 0.
    sheetIndex_ = 0;
    while (!records.AtEnd()) {
        TRecordBody body = records.Next();
        if (body.Size() != 0)
            Dispatch(body);
    }
}

void TQuattroPro::ReadStorage(const std::string& bytes)
{
    TCompoundFile storage(bytes);
    std::string mainName;
    // The match ignores case, and when several names contain "_MAIN" the last one listed is used.
    for (const std::string& name : storage.StreamNames()) {
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        if (upper.find("_MAIN") != std::string::npos)
            mainName = name;
    }
    if (mainName.empty())
        throw Exception("File is not valid QuattroPro Workbook");
    TRecordStream records(storage.ReadStream(mainName));
    storagePosition_ = 0;
    while (!records.AtEnd()) {
        ReportProgress(int(records.Position()), int(records.Size()));
        TRecordBody body = records.Next();
        ReportProgress(int(records.Position()), int(records.Size()));
        Dispatch(body);
        storagePosition_ = int64_t(records.Position());
    }
}

bool TQuattroPro::Dispatch(const TRecordBody& body)
{
    if (OnRecord) {
        TBIFFRecordHeader header{body.Code(), uint16_t(body.Size())};
        OnRecord(this, header, body.Data());
    }
    try {
        return HandleRecord(body);
    } catch (const std::exception& error) {
        // Without a handler the failure ends the load. A handler that clears abort lets reading go
        // on with the next record, since the loop has already taken this one whole from the
        // stream.
        bool abort = true;
        if (OnErrorProcess)
            OnErrorProcess(this, error, abort);
        if (abort)
            throw;
        return true;
    }
}

void TQuattroPro::Cell(const TRecordBody& body, const Variant& value, TAlignment alignment)
{
    if (!OnCellValue)
        return;
    int row = 0, column = 0;
    // The first group has the column in byte 1 and the row as a word at 3. The other layout starts
    // with two words, column then row.
    if (Version == TWQVersion::qvWQ1 || Version == TWQVersion::qvWKQ) {
        column = body.U8(1);
        row = body.U16(3);
    } else {
        column = body.U16(0);
        row = body.U16(2);
    }
    OnCellValue(this, sheetIndex_, row, column, body.U8(4), value, alignment);
}

bool TQuattroPro::HandleRecord(const TRecordBody& body)
{
    const long long length = static_cast<long long>(body.Size());
    switch (body.Code()) {
    case 0x00:
        switch (body.U16(0)) {
        case 0x0101:
        case 0x1001:
        case 0x5120: Version = TWQVersion::qvWQ1; break;
        case 0x0102:
        case 0x1002:
        case 0x5121: Version = TWQVersion::qvWQ2; break;
        case 0x0A0B: Version = TWQVersion::qvWKQ; break;
        // An unlisted value is an error even after a valid version has been set, unlike in the
        // Lotus reader.
        default: throw Exception("File is not a QuattroPro file");
        }
        return true;
    case 0x06:
        if (OnDimensions)
            OnDimensions(this, 0, body.U16(2), body.U16(6), body.U8(0), body.U8(4));
        return true;
    case 0x08:
        if (OnColumnWidth && length == 3) {
            // The worksheet form: the column as a word and the width in characters.
            OnColumnWidth(this, 0, body.U16(0), body.U8(2));
        } else if (OnColumnWidth) {
            const int first = body.U8(0), last = body.U8(1), width = body.U8(3);
            for (int c = first; c <= last; ++c)
                OnColumnWidth(this, 0, c, width);
        }
        return true;
    case 0x0C: Cell(body, Variant::Null(), TAlignment::taLeftJustify); return true;
    case 0x0D: Cell(body, Variant::FromSmallint(body.I16(5)), TAlignment::taRightJustify); return true;
    case 0x0E:
        // In qvWQ2 records the number starts one byte later than in the others.
        Cell(body, Variant(body.F64(Version == TWQVersion::qvWQ2 ? 6 : 5)), TAlignment::taRightJustify);
        return true;
    case 0x0F:
    case 0x33: {
        std::string_view bytes;
        // The text starts at a different offset in each layout, and only the last branch leaves
        // out a final byte. A body of 12 bytes yields 5 text bytes for qvWQ1, 4 for qvWQ2 and 5
        // otherwise.
        if (Version == TWQVersion::qvWQ1)
            bytes = body.Bytes(7, length - 7);
        else if (Version == TWQVersion::qvWQ2)
            bytes = body.Bytes(8, length - 8);
        else
            bytes = body.Bytes(6, length - 7);
        Cell(body, Variant(DecodeText(bytes, CodePage)), LabelPrefixAlignment(body.U8(5)));
        return true;
    }
    case 0x10:
        Cell(body, Variant(body.F64(Version == TWQVersion::qvWQ2 ? 6 : 5)), TAlignment::taLeftJustify);
        return true;
    case 0xCA: {
        // The stored index counts from zero, so index 2 is announced as "Sheet3". Cells that
        // follow belong to this sheet until the next 0xCA record.
        sheetIndex_ = body.U8(0);
        if (OnSheet) {
            const std::string caption = "Sheet" + std::to_string(sheetIndex_ + 1);
            bool skip = false;
            OnSheet(this, std::u16string(caption.begin(), caption.end()), sheetIndex_, skip);
        }
        return true;
    }
    case 0xCB:
    case 0xCE: return true;
    case 0xCC: {
        size_t size = body.Size();
        // A closing zero byte is not part of the name: four bytes "Jan" plus zero give a caption
        // of three characters.
        if (size > 0 && body.Data()[size - 1] == 0)
            --size;
        // The name goes to the sheet chosen by the last 0xCA record, and is passed over when the
        // sheet list has no such entry.
        if (sheetIndex_ < Sheets.Count())
            Sheets.Items(sheetIndex_).Caption = DecodeWide(body.Bytes(0, (long long)size), CodePage);
        return true;
    }
    default: return false;
    }
}

} // namespace tavix::importer
