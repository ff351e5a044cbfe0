// The Symbolic Link writer: one text line per item, numbers and dates as
// numeric cells, other cells quoted strings, each with its alignment; the
// export's generator text names the producer.
#pragma once

#include "export/KVECellFile.h"

#include <optional>

namespace tavix::exporter {

class TKVExportToSYLK : public TKVExportToCellFile {
    Q_OBJECT
public:
    explicit TKVExportToSYLK(QObject* parent = nullptr);

    void GetDefaultExt(std::string& ext) override { ext = ".SLK"; }

protected:
    void BeginExport() override;
    void EndExport() override;
    // Every text written ends its line.
    void WriteString(const std::string& text) override;
    void WriteFileBegin() override;
    void WriteFileEnd() override;
    void WriteDimension(int rowCount, int colCount) override;
    void WriteColumnWidth(int col, int width) override;
    void WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col, const std::string& text,
                   TAlignment alignment, const TFont* font, TColor color) override;

private:
    // The text as one field value: encoded, ";" doubled, line breaks escaped.
    std::string FieldValue(const std::string& text, int col);

    std::optional<TKVETextEncoder> encoder_;
    std::string line_;
};

} // namespace tavix::exporter
