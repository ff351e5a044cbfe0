// The Quattro Pro worksheet reader: plain record streams, and notebooks whose
// records sit in the "_MAIN" stream of a compound document.
#pragma once

#include "import/KVCells.h"

#include <cstdint>

namespace tavix::importer {

class TRecordBody;
class TRecordStream;

enum class TWQVersion { qvUnknown, qvWQ1, qvWQ2, qvWKQ };

class TQuattroPro : public TSpreadSheetFile {
public:
    TWQVersion Version = TWQVersion::qvUnknown;
    // The code page the 8-bit labels and sheet names are written in.
    int CodePage = 1252;

    void LoadFromFile(const std::string& fileName) override;
    // Reads a compound document held in the stream.
    void LoadFromStream(std::istream& stream) override;

private:
    void ReadPlain(TRecordStream& records);
    void ReadStorage(const std::string& bytes);
    // True when the record's code is one the reader knows.
    bool Dispatch(const TRecordBody& body);
    bool HandleRecord(const TRecordBody& body);
    void Cell(const TRecordBody& body, const tavix::sys::Variant& value, TAlignment alignment);

    int sheetIndex_ = 0;
    int64_t storagePosition_ = 0;
};

} // namespace tavix::importer
