// The PDF writer: every cell drawn as text (or an image) within its column
// on Letter pages inside the page setup's margins, wrapped to the column's
// width with each row as tall as its tallest cell, with optional backgrounds
// and grid lines; the objects are written one by one and indexed by a
// cross-reference table. Embedded fonts hold only the glyphs drawn.
// Cell texts are written in the export code page with fonts from the
// registry of PDFFonts.h; a text the page cannot hold goes through an
// embedded composite font that has all its characters.
#pragma once

#include "export/KVECellFile.h"
#include "export/PDFFonts.h"
#include "platform/ui/PdfCompositeFont.h"

#include <QImage>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tavix::exporter {

class TKVExportToPDF : public TKVExportToCellFile {
    Q_OBJECT
public:
    explicit TKVExportToPDF(QObject* parent = nullptr);

    void GetDefaultExt(std::string& ext) override { ext = ".PDF"; }
    // A PDF string's inside: "(", ")" and "\" escaped, control bytes as octal.
    static std::string PDFString(const std::string& bytes);
    // The lines a cell shows of a value: split at its line breaks, tabs as blanks.
    static std::vector<std::string> CellLines(const std::string& text);

protected:
    // A composite font shows what the code page cannot hold.
    bool WritesEveryCharacter() const override { return true; }
    void BeginExport() override;
    void EndExport() override;
    void WriteString(const std::string& text) override;
    void WriteFileBegin() override;
    void WriteFileEnd() override;
    void WriteHeader() override;
    void WriteDimension(int rowCount, int colCount) override;
    void WriteColumnWidth(int col, int width) override;
    void WriteRowBegin() override;
    void WriteRowEnd() override;
    void WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col, const std::string& text,
                   TAlignment alignment, const TFont* font, TColor color) override;
    void WriteMergedCell(TCellType cellType, int row, int col, int span, const std::string& text,
                         TAlignment alignment, const TFont* font, TColor color) override;
    virtual void BeginPage();
    virtual void EndPage();

    bool BufferMode = false;
    TPDFFonts Fonts;

private:
    struct PageNode {
        int number = 0;
        std::string kids;
        int count = 0;
    };
    int NextObject() { return nextObject_++; }
    void StartObject(int number);
    void WriteRaw(const std::string& bytes);
    void Rectangle(int x, int y, int w, int h, const QColor& stroke, const QColor& fill);
    void WriteImage(int number, int index, const QImage& image);
    void WriteFontObjects();
    void WriteCIDFont(int index, const TPDFFont& font);
    void WriteStream(int number, const std::string& dictionary, const std::string& data);
    // A font's file cut down to the characters drawn with it, or empty.
    std::string EmbeddedFile(const TPDFFont& font) const;

    // One cell of the row being written. Cells are drawn when the row ends,
    // once its tallest cell has given the row its height and the row is
    // known to fit on the page.
    struct TPendingCell {
        int Left = 0, Right = 0;
        bool Band = false;
        std::optional<QColor> Background;
        std::optional<QColor> TextColor;
        std::string FontLine;  // the first line's font and size
        std::string Shown;     // the lines' text operators
        int Size = 10;
        int Image = 0;         // the image's number (from 1), 0 for text
        int ImageWidth = 0, ImageHeight = 0;
        int Height = 0;
    };
    TPendingCell TextCell(const TFont& font, const std::string& text, int left, int right, int col);
    void DrawCell(const TPendingCell& cell, int top, int height);
    void DrawRow();
    // The text's lines broken at blanks (or anywhere in a word longer than
    // the room) so that each fits `room` points in the font at `size`.
    static std::vector<std::string> Wrapped(const TFont& font, int size, const std::string& line, double room);
    std::vector<TPendingCell> rowCells_;
    int marginLeft_ = 36, marginTop_ = 36, marginRight_ = 36, marginBottom_ = 36;
    // The resource name and glyph string of a text in a composite font with
    // all its characters; raises when no installed font has them.
    std::pair<std::string, std::string> CompositeText(const TFont& font, const std::string& text);

    struct TComposite {
        int Object;
        std::unique_ptr<tavix::ui::TPdfCompositeFont> Font;
    };
    std::vector<TComposite> composites_;

    int nextObject_ = 4;
    std::map<int, long long> offsets_;
    long long fileBytes_ = 0;
    std::string pageBuffer_;
    std::vector<PageNode> nodes_;
    int pageCount_ = 0;
    int contentsObject_ = 0, lengthObject_ = 0, procSetObject_ = 0, resourcesObject_ = 0;
    std::vector<int> imageObjects_;                  // every image of the document, by index
    std::vector<std::pair<int, QImage>> pageImages_; // drawn on this page, written when it ends
    std::vector<int> columnPositions_;
    int pageWidth_ = 612, basePageWidth_ = 612, pageHeight_ = 792;
    int currentY_ = 36, rowHeight_ = 20, rowsOnPage_ = 0;
    int mergedSpan_ = 0;
    std::optional<tavix::sys::CodePageConverter> converter_;
};

} // namespace tavix::exporter
