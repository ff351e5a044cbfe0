// The RTF writer: document information, page header, margins and paper,
// header lines as paragraphs, the data as one bordered table, footer lines.
// The font and colour tables must precede the body but are known only at
// the end, so the body waits in an exclusive temporary file meanwhile.
#pragma once

#include "export/KVECellFile.h"

#include "platform/sys/DateTime.h"

#include <optional>
#include <vector>

namespace tavix::exporter {

class TKVExportToRTF : public TKVExportToCellFile {
    Q_OBJECT
public:
    explicit TKVExportToRTF(QObject* parent = nullptr);
    ~TKVExportToRTF() override;

    void GetDefaultExt(std::string& ext) override { ext = ".RTF"; }

    // "yr…\mo…\dy…" and, unless at midnight, "\hr…\min…".
    static std::string CreationStamp(tavix::sys::TDateTime stamp);
    // A margin in the page setup's measure as whole twips.
    static int MarginTwips(double value, TKVEMeasure measure);
    // The width the page leaves the table between its margins.
    int TextWidthTwips() const;
    // Text as RTF in the code page: control characters of RTF escaped, bytes
    // above 127 as \'hh, characters the page lacks as \uN? (under \uc1).
    std::string Escaped(const std::string& text) const;

protected:
    // Characters outside the page become Unicode control words.
    bool WritesEveryCharacter() const override { return true; }
    void BeginExport() override;
    void EndExport() override;
    void WriteString(const std::string& text) override;
    void WriteFileBegin() override;
    void WriteFileEnd() override;
    void WriteDimension(int rowCount, int colCount) override;
    void WriteColumnWidth(int col, int width) override;
    void WriteDataBegin() override;
    void WriteDataEnd() override;
    void WriteRowEnd() override;
    void WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col, const std::string& text,
                   TAlignment alignment, const TFont* font, TColor color) override;

    bool BodyBuffered = false;
    std::vector<std::string> FontList;
    std::vector<int> ColorList;
    std::vector<std::optional<int>> ColumnWidths;

private:
    int FontIndex(const std::string& name);
    int ColorIndex(int rgb);
    void OpenBody();
    void CloseBody();
    void FlushBody();
    std::optional<tavix::sys::CodePageConverter> converter_;
    int bodyFd_ = -1;
    std::string body_;
};

} // namespace tavix::exporter
