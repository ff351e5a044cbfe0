// The Clarion data file reader of the sheet-model family: the 85-byte
// header, 27-byte field descriptors, one record per row, memo texts from the
// table's ".mem" file; encrypted files are read with the key of `Password`.
#pragma once

#include "import/TableFile.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tavix::importer {

struct TClarionField {
    int Type = 0;
    std::string Name;
    // Offset within the record, the 5-byte record header included.
    uint32_t Offset = 0;
    uint32_t Length = 0;
    uint8_t Places = 0;
    uint8_t FurtherDigits = 0;
};

const char* ClarionTypeName(int type);

// The table key of a password: 0x3E91 plus the sum of the password's bytes
// taken as little-endian 16-bit words (a last odd byte counts alone), modulo
// 65,536. A key fits a file when every decrypted descriptor is plausible: a
// known stored type, a printable name and bytes inside the record.
uint16_t ClarionKeyOf(const std::string& password);

class TClarion : public TTableFile {
public:
    TClarion() { NameKind = TKVIColumnNameKind::nkFieldName; }
    ~TClarion() override;

    bool AutoPatchFieldNames = true;
    // The code page of the file's 8-bit texts.
    int CodePage = 1252;

    const std::string& Password() const { return password_; }
    void SetPassword(const std::string& password);

    void BeginRead() override;
    void EndRead() override;
    void ReadRecord(int index) override;

    const std::vector<TClarionField>& Fields() const { return fields_; }
    uint32_t RecordLength() const { return recordLength_; }
    bool Encrypted() const { return encrypted_; }

private:
    void ReadHeader() override;
    void Decrypt(uint8_t* bytes, size_t size) const;
    void ReadDecrypted(uint8_t* bytes, size_t size, const char* what);
    tavix::sys::Variant FieldValue(const TClarionField& field, const uint8_t* bytes, TAlignment& alignment);
    std::string MemoText(uint32_t block);

    std::string password_;
    uint16_t key_ = ClarionKeyOf("");
    bool encrypted_ = false;
    std::unique_ptr<std::ifstream> memo_;
    bool memoTried_ = false;
    uint64_t memoSize_ = 0;
    std::vector<TClarionField> fields_;
    std::vector<uint8_t> record_;
    uint32_t recordLength_ = 0;
    uint32_t memoLength_ = 0;
};

} // namespace tavix::importer
