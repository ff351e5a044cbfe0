// The Excel worksheet writer: a flat sequence of BIFF records written cell by
// cell through the cell-file loop, with the font list and the pictures of the
// file appended after the cells. Pictures wait in a temporary file.
#pragma once

#include "export/KVECellFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tavix::sys {
class TempFile;
}

namespace tavix::exporter {

class TXLSObject {
public:
    virtual ~TXLSObject() = default;
};

// One picture of the drawing group: where its bitmap bytes (without the
// bitmap file header) lie in the writer's temporary file.
class TXLSPicture : public TXLSObject {
public:
    std::uint64_t Offset = 0;
    std::uint32_t Size = 0;
};

class TKVExportToXLS : public TKVExportToCellFile {
    Q_OBJECT
public:
    explicit TKVExportToXLS(QObject* parent = nullptr);
    ~TKVExportToXLS() override;

    void GetDefaultExt(std::string& ext) override { ext = ".XLS"; }

protected:
    // Appends one FONT record; the records follow the cells.
    virtual void WriteFont(const TFont& font);
    // Writes one FORMAT record to the file.
    virtual void WriteFormat(int index, const std::string& format);

    void BeginExport() override;
    void EndExport() override;
    void WriteFileBegin() override;
    void WriteFileEnd() override;
    void WriteFooter() override;
    void WriteDimension(int rowCount, int colCount) override;
    void WriteColumnWidth(int col, int width) override;
    void WriteRowBegin() override;
    void WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col, const std::string& text,
                   TAlignment alignment, const TFont* font, TColor color) override;

private:
    void WriteRecord(unsigned type, const std::string& body);
    [[noreturn]] void RaiseRowLimit();
    // The font's place in the list (Arial 8 first), 0 when the list is full.
    int FontIndex(const TFont* font);
    static TFont DefaultFont();
    void AddPicture(tavix::db::TField* field, const std::string& text);
    void WriteDrawingGroup();

    std::optional<TKVETextEncoder> encoder_;
    std::vector<TFont> fonts_;
    std::vector<std::unique_ptr<TXLSPicture>> pictures_;
    std::unique_ptr<tavix::sys::TempFile> pictureData_;
    std::uint64_t pictureBytes_ = 0;
    // Where the extent's row count lies, rewritten at the file's end with
    // the cells actually written.
    std::optional<std::uint64_t> dimensionAt_;
    int lastRow_ = -1;
    int lastCol_ = -1;
    bool rowLimitReached_ = false;
    std::string record_;
    std::string body_;
};

} // namespace tavix::exporter
