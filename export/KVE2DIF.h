// The Data Interchange Format writer: a header of table, vectors and tuples,
// then one tuple per line with every cell a numeric or string value.
#pragma once

#include "export/KVECellFile.h"

#include <optional>

namespace tavix::exporter {

class TKVExportToDIF : public TKVExportToCellFile {
    Q_OBJECT
public:
    explicit TKVExportToDIF(QObject* parent = nullptr);

    void GetDefaultExt(std::string& ext) override { ext = ".DIF"; }

protected:
    // DIF names no code page and its readers take Windows 1252; the OEM
    // choice writes the OEM page.
    int OutputCodePage() const override;
    void BeginExport() override;
    void EndExport() override;
    // Refuses a code page the format's readers do not take.
    void ReadAhead(TKVECustomDataEngine& source) override;
    void WriteFileBegin() override;
    void WriteFileEnd() override;
    void WriteDimension(int rowCount, int colCount) override;
    void WriteRowBegin() override;
    void WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col, const std::string& text,
                   TAlignment alignment, const TFont* font, TColor color) override;

private:
    void WriteLine(const std::string& text);
    // The text as one string value: encoded, quotes doubled, between double quotes.
    std::string StringValue(const std::string& text, int col);

    std::optional<TKVETextEncoder> encoder_;
    std::string line_;
};

} // namespace tavix::exporter
