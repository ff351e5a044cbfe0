// The worksheet exporters: the arranged cells as labels and blanks of a
// BIFF (Excel) worksheet, texts in the exporter's 8-bit code page named by
// the CODEPAGE record, or a WK1 (Lotus 1-2-3) or WQ1 (Quattro Pro) worksheet,
// texts in DOS page 850, which those formats' readers take. A grid the
// format cannot address, or a text its page cannot hold, is refused before
// the file is made.
#pragma once

#include "report/SpreadsheetExport.h"

namespace tavix::report {

class TKVRExportToExcel : public TKVRExportToSpreadsheet {
public:
    static constexpr int kMaxRows = 16384, kMaxColumns = 256;

protected:
    void BeginFile() override;
    void EndFile() override;
    void WriteDimensions(int rows, int columns) override;
    void WriteCell(TCellContent kind, const TKVRMFERecord* cell, int row, int column, const QString& text,
                   std::uint8_t alignment, ui::TColor color) override;
    void CheckGrid(int rows, int columns) const override;
    void CheckText(const QString& text) const override;
};

class TKVRExportToLotus : public TKVRExportToSpreadsheet {
public:
    static constexpr int kMaxRows = 8192, kMaxColumns = 256;
    // The files name no page; their readers take the default group of the
    // Lotus character set, DOS page 850.
    static constexpr int kLotusCodePage = 850;

protected:
    void BeginFile() override;
    void EndFile() override;
    void WriteDimensions(int rows, int columns) override;
    void WriteCell(TCellContent kind, const TKVRMFERecord* cell, int row, int column, const QString& text,
                   std::uint8_t alignment, ui::TColor color) override;
    void CheckGrid(int rows, int columns) const override;
    void CheckText(const QString& text) const override;
    const char* FormatName() const { return Version() == 0x0404 ? "WK1" : "WQ1"; }
    // What tells the two formats apart.
    virtual std::uint32_t Version() const { return 0x0404; }
    virtual std::uint8_t BlankFormat() const { return 0x22; }
    virtual std::uint8_t LabelFormat() const { return 0xF1; }
    // Quattro Pro's labels carry the text's length after the prefix.
    virtual bool LabelLength() const { return false; }
};

class TKVRExportToQuattroPro : public TKVRExportToLotus {
protected:
    std::uint32_t Version() const override { return 0x5120; }
    std::uint8_t BlankFormat() const override { return 0; }
    std::uint8_t LabelFormat() const override { return 0; }
    bool LabelLength() const override { return true; }
};

// The label prefix of an alignment (0 left, 1 right, 2 centre).
char LabelPrefix(std::uint8_t alignment);

} // namespace tavix::report
