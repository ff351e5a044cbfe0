// The Lotus 1-2-3 and Quattro Pro worksheet writers: a beginning record, the
// sheet range, (Quattro only) column widths, one record per cell and an end
// record, in the Lotus record format.
#pragma once

#include "export/KVECellFile.h"

#include <cstdint>
#include <optional>

namespace tavix::exporter {

class TKVExportToWKS : public TKVExportToCellFile {
    Q_OBJECT
public:
    explicit TKVExportToWKS(QObject* parent = nullptr);

    void GetDefaultExt(std::string& ext) override { ext = ".WK1"; }

protected:
    // What tells the two formats apart, set by the constructors.
    struct TWorksheetFlavour {
        unsigned Version;
        bool FormatBytes;
        const char* RowLimitMessage;
        // Quattro Pro's labels carry the text's length after the prefix;
        // its readers take the byte there for it.
        bool LabelLength = false;
    };
    TKVExportToWKS(QObject* parent, const TWorksheetFlavour& flavour);

    void BeginExport() override;
    void EndExport() override;
    void WriteFileBegin() override;
    void WriteFileEnd() override;
    void WriteFooter() override;
    // Refuses, while nothing is written, a source past the row limit and a
    // text longer than a label holds.
    void ReadAhead(TKVECustomDataEngine& source) override;
    void WriteDimension(int rowCount, int colCount) override;
    void WriteRowBegin() override;
    void WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col, const std::string& text,
                   TAlignment alignment, const TFont* font, TColor color) override;

    void WriteRecord(unsigned opcode, const std::string& body);

private:
    [[noreturn]] void RaiseRowLimit();
    // The bytes a label's text may take after its prefix (and length byte).
    std::size_t LabelTextLimit() const;
    [[noreturn]] void RaiseLabelTooLong(std::size_t bytes, int line, int col) const;

    TWorksheetFlavour flavour_;
    std::optional<TKVETextEncoder> encoder_;
    // Where the range's end column and row lie, rewritten at the file's end
    // with the cells actually written.
    std::optional<std::uint64_t> rangeAt_;
    int lastRow_ = -1;
    int lastCol_ = -1;
    bool rowLimitReached_ = false;
    std::string record_;
    std::string body_;
};

class TKVExportToQuattro : public TKVExportToWKS {
    Q_OBJECT
public:
    explicit TKVExportToQuattro(QObject* parent = nullptr);

    void GetDefaultExt(std::string& ext) override { ext = ".WQ1"; }

protected:
    void WriteColumnWidth(int col, int width) override;
};

} // namespace tavix::exporter
