// The XML writer: the rows as an XML document in one of five dialects, with
// metadata or an inline schema, an optional style sheet beside the file,
// and header and footer lines as comments. The document is written in the
// export's code page, which it declares; characters the page lacks become
// references.
#pragma once

#include "export/KVECellFile.h"
#include "export/MarkupText.h"

#include <optional>

namespace tavix::exporter {

enum class TKVEXMLFormat : unsigned char { xmlIE, xmlIECompact, xmlClientDataset, xmlElement, xmlMSSQL };
enum class TKVEBLOBEncoding { beNone, beEncode64 };

class TKVEXMLTags {
public:
    std::string RecordsTag = "RECORDS";
    std::string RecordTag = "RECORD";
    std::string RowTag = "ROW";
    std::string ParamsTag = "PARAMS";
    bool TableNameAsRecordsTag = false;
    void Assign(const TKVEXMLTags& source) { *this = source; }
};

inline const char* const kDefaultXMLParams = "DEFAULT_ORDER=\"1\" PRIMARY_KEY=\"1\" LCID=\"1033\"";

class TKVExportToXML : public TKVExportToCellFile {
    Q_OBJECT
public:
    explicit TKVExportToXML(QObject* parent = nullptr);

    TKVEXMLFormat Format = TKVEXMLFormat::xmlIE;
    bool GenerateXSL = false;
    std::string XMLParams = kDefaultXMLParams;
    TKVEBLOBEncoding BLOBEncoding = TKVEBLOBEncoding::beEncode64;
    TKVEXMLTags XMLTags;
    char QuoteTerm = '"';

    void GetFieldText(tavix::db::TField* field, std::string& text) override;
    void GetDefaultExt(std::string& ext) override { ext = ".XML"; }

    // Element and attribute names, always valid XML names.
    std::string RecordsTagName() const;
    static std::string XMLName(const std::string& text) { return ValidXMLName(text); }
    static std::string ZeroPad(int value, int length);
    std::string XMLFieldType(TFieldType type, int width, bool required, bool readOnly) const;
    // The style sheet of the current dialect, naming the current elements.
    std::string StyleSheet() const;

protected:
    // Characters outside the page become character references.
    bool WritesEveryCharacter() const override { return true; }
    bool SupportsTitle() override { return false; }
    void BeginExport() override;
    void EndExport() override;
    void WriteString(const std::string& text) override;
    void WriteFileBegin() override;
    void WriteFileEnd() override;
    void WriteDataBegin() override;
    void WriteDataEnd() override;
    void WriteRowBegin() override;
    void WriteRowEnd() override;
    void WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col, const std::string& text,
                   TAlignment alignment, const TFont* font, TColor color) override;

private:
    std::string Indent() const { return std::string(std::size_t((Statistic.DetailLevel + 1) * 2), ' '); }
    void WriteMetadata();
    std::optional<TKVEMarkupEncoder> encoder_;
};

} // namespace tavix::exporter
