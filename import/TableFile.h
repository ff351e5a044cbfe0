// The shared frame of the single-table readers of the sheet-model family
// (dBase and FoxPro, Advantage, Tarn, Clarion): the table opened from a file
// or taken as a stream, its header read, then every record unless records are
// read on demand.
#pragma once

#include "import/KVCells.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace tavix::importer {

class TTableFile : public TSpreadSheetFile {
public:
    void LoadFromFile(const std::string& fileName) override;
    void LoadFromStream(std::istream& stream) override;
    void EndRead() override;

    uint32_t RecordCount() const { return recordCount_; }

protected:
    // Reads what precedes the records; sets the record count and table size.
    virtual void ReadHeader() = 0;
    // Whether the whole-table loop may stop after this record.
    virtual bool PastWantedRows(int /*index*/) const { return false; }
    // For the readers' destructors: a reader left reading on demand ends its
    // read there. The base destructor cannot do it, as EndRead is theirs.
    void EndReadOnDemand() noexcept;
    // The one sheet takes the file's name, decoded in the given code page.
    void NameSheetAfterFile(int codePage);
    // Opens the file's companion memo or blob file, named with the given
    // lower-case extension or its upper case; null when there is none.
    // size receives its length.
    std::unique_ptr<std::ifstream> OpenSideFile(const std::string& extension, uint64_t& size) const;
    [[noreturn]] void Fail(const std::string& message) const;

    std::istream* table_ = nullptr;
    std::unique_ptr<std::ifstream> ownTable_;
    uint32_t recordCount_ = 0;
    uint64_t tableSize_ = 0;
    uint64_t position_ = 0;
};

} // namespace tavix::importer
