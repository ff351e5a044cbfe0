// The HTML writer: the rows as one table inside a page template (or a
// default page), header and footer lines as paragraphs, pictures of graphic
// fields saved beside the page. The page is written in the export's code
// page, which it declares; characters the page lacks become references.
#pragma once

#include "export/KVECellFile.h"
#include "export/MarkupText.h"

#include <optional>
#include <vector>

namespace tavix::exporter {

class TKVExportToHTML : public TKVExportToCellFile {
    Q_OBJECT
public:
    using TKVEGetExtHTMLTableParamsEvent = std::function<void(QObject& sender, std::string& extTableText)>;
    using TKVEGetExtHTMLRowParamsEvent = std::function<void(QObject& sender, std::string& extRowText)>;
    using TKVEGetExtHTMLCellParamsEvent =
        std::function<void(QObject& sender, TKVEColumn& column, std::string& extTDText)>;

    explicit TKVExportToHTML(QObject* parent = nullptr);

    // Page template: the export goes in before the first "</BODY>".
    QStringList HTMLPattern;
    // Header and footer lines are written as markup, unchanged. Cells of the
    // table are always escaped: database text never becomes markup.
    bool HeaderFooterWithHTML = false;
    TKVEGetExtHTMLTableParamsEvent OnGetExtHTMLTableParamsEvent;
    TKVEGetExtHTMLRowParamsEvent OnGetExtHTMLRowParamsEvent;
    TKVEGetExtHTMLCellParamsEvent OnGetExtHTMLCellParamsEvent;

    void GetFieldText(tavix::db::TField* field, std::string& text) override;
    void GetDefaultExt(std::string& ext) override { ext = ".HTM"; }

    std::string ColorAttribute(TColor color, bool background) const;
    static std::string FontSizeCode(int pointSize);
    std::string FontMarkup(const std::string& text, const TFont* font) const;

protected:
    // Characters outside the page become character references.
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
    void WriteRowBegin() override;
    void WriteRowEnd() override;
    void WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col, const std::string& text,
                   TAlignment alignment, const TFont* font, TColor color) override;
    void WriteMergedCell(TCellType cellType, int row, int col, int span, const std::string& text,
                         TAlignment alignment, const TFont* font, TColor color) override;

    std::vector<int> ColumnWidths;
    bool PatternIsDefault = false;
    int PatternLine = 0;
    std::string PendingColSpan;
    // Numbered across the whole export, so the numbered files of one export
    // never overwrite each other's pictures.
    int PictureNumber = 1;

private:
    // Saves the picture of a graphic field beside the page; false when the
    // value holds no picture.
    bool SavePicture(tavix::db::TField* field, std::string& name, int& width, int& height);
    std::optional<TKVEMarkupEncoder> encoder_;
};

} // namespace tavix::exporter
