// The Lotus 1-2-3 worksheet reader: a record loop over the stream that turns
// cell, range, column-width and sheet-name records into the reader events.
#pragma once

#include "import/KVCells.h"

namespace tavix::importer {

class TRecordBody;

enum class TWKSVersion { wvUnknown, wvWKS1, wvWKS2, wvWR1, wv123, wvWKS3, wvWKS4 };

class TLotus123 : public TSpreadSheetFile {
public:
    TWKSVersion Version = TWKSVersion::wvUnknown;
    // The code page the 8-bit labels are written in (the import's).
    int CodePage = 1252;

    void LoadFromFile(const std::string& fileName) override;
    void LoadFromStream(std::istream& stream) override;

private:
    // False when the record ends reading.
    bool HandleRecord(const TRecordBody& body);
    void Cell(const TRecordBody& body, const tavix::sys::Variant& value, TAlignment alignment);
};

// The alignment a label prefix character stands for.
TAlignment LabelPrefixAlignment(uint8_t prefix);
// True for the 8-byte pattern Lotus-family files store for a result that is no number.
bool IsLotusNaN(uint64_t bits);

} // namespace tavix::importer
