// The XML importer: records of data packets (FIELDS metadata, ROWDATA
// rows), of record containers and of elements named after the table, found
// by a small tag scanner of its own and kept as record texts from which
// values are cut by name; and the wizard's preview of an XML file.
#pragma once

#include "import/KVI2HTML.h"
#include "import/KVIBase.h"

#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::importer {

enum class TKVIBLOBEncoding { ibeNone, ibeEncode64 };

class TKVIXMLTags {
public:
    std::string RecordsTag = "RECORDS";
    std::string RecordTag = "RECORD";
    std::string RowTag = "ROW";
    void Assign(const TKVIXMLTags& source) { *this = source; }
};

// One FIELD of a packet's metadata.
struct TXMLFldAttr {
    TKVIDataType DataType = TKVIDataType::itString;
    int32_t Width = 0;
};

// A field name, with its metadata when the document carries FIELDS.
struct TXMLFieldName {
    std::string Name;
    std::optional<TXMLFldAttr> Attr;
};
using TXMLFieldNames = std::vector<TXMLFieldName>;

// The next tag's name from position on; the position is left on the
// character that ended the name (a blank, ">" or the end).
std::string NextXMLTag(std::string_view text, std::size_t& position);

// The characters from position on: with a name, through "/>" or "/" name
// ">" (ignoring case); without, through the next ">". The answer ends with
// ">", the position is left on its last character.
std::string CollectXMLTag(std::string_view text, std::size_t& position, std::string_view name);

// Walks a document: records firstRow..lastRow into records, field names
// (with FIELDS metadata, or the first record's element names) into
// fieldNames, the declared encoding into encoding (empty when the
// declaration names none). Either list may be absent.
void ScanXMLRecords(bool preview, TXMLFieldNames* fieldNames, std::vector<std::string>* records,
                    std::string_view text, const std::string& tableName, std::string& encoding, int firstRow,
                    int lastRow, int previewCount, const TKVIXMLTags& tags);

// The value of an attribute or element of a record text; the name itself
// when the record has none.
std::string GetXMLValue(const std::string& name, std::string_view record);

TKVIDataType MapXMLFieldType(const std::string& fieldType, const std::string& subType);

// The document from the stream's position, decoded by its mark, then its
// declaration, else as UTF-8, then scanned.
void LoadXMLStream(bool preview, TXMLFieldNames* fieldNames, std::vector<std::string>* records,
                   std::istream& stream, const std::string& tableName, std::string& encoding, int firstRow,
                   int lastRow, int previewCount, const TKVIXMLTags& tags);
void LoadXMLFile(bool preview, TXMLFieldNames* fieldNames, std::vector<std::string>* records,
                 const std::string& fileName, const std::string& tableName, std::string& encoding, int firstRow,
                 int lastRow, int previewCount, const TKVIXMLTags& tags);

// Fills the wizard's preview: columns are the field names found, or the
// names of columnNames (cut at ";") when it is not empty; each record's
// values go to the callback undecoded.
void PreviewXMLFile(QObject* owner, const std::string& columnNames, const std::string& fileName,
                    const std::string& tableName, int firstRow, int lastRow, int previewCount, bool flag,
                    TXMLFieldNames& columns, const TKVIPreviewRow& onRow, const TKVIXMLTags& tags);

class TKVImportFromXML : public TKVImportBaseComponent {
public:
    TKVImportFromXML();

    const TKVIXMLTags& XMLTags() const { return xmlTags_; }
    TKVIXMLTags& XMLTags() { return xmlTags_; }
    void SetXMLTags(const TKVIXMLTags& value) { xmlTags_.Assign(value); }
    // The encoding the last opened document declares.
    std::string Encoding;
    TKVIBLOBEncoding BLOBEncoding = TKVIBLOBEncoding::ibeEncode64;

    std::string GetDefaultExt() const override { return ".XML"; }
    std::string GetFileFilter() const override;

protected:
    bool GetMissingProperty(std::string& name) override;
    void OpenSource() override;
    void CloseSource() override;
    void First() override { index_ = 0; }
    void Next() override { ++index_; }
    bool HasRecord() override;
    int RecordCount() override { return int(records_.size()); }
    bool ReadRecord() override;
    Variant GetSourceValue(const Variant& name) override;
    void CreateColumns() override;
    bool HasEncodedBLOBs() override { return BLOBEncoding == TKVIBLOBEncoding::ibeEncode64; }

private:
    TKVIXMLTags xmlTags_;
    std::vector<std::string> records_;
    TXMLFieldNames fieldNames_;
    // Whether some record of a file without metadata holds a value of the
    // name, by the name's upper case: asked once a name is missing.
    std::map<std::string, bool> namesInRecords_;
    int index_ = 0;
    std::string record_;
};

} // namespace tavix::importer
