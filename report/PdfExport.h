// The PDF exporter: the arranged cells as a PDF 1.2 document, one PDF page
// per report page (its bars side by side), texts in the standard Type 1
// fonts (WinAnsiEncoding) or, where they hold characters outside it, in an
// embedded composite font, lines as strokes of their pen, pictures as RGB
// image objects in hexadecimal or compressed. The page is the sheet in points
// (its page units are 96 per inch), texts stand where the sheet has them.
// Each report page is written as soon as its sheets are read, into a spool
// file that becomes the document at Save: the memory held is one page's.
#pragma once

#include "platform/ui/PdfCompositeFont.h"
#include "report/ExportAttributes.h"

#include <QDateTime>
#include <QTemporaryFile>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavix::report {

enum class TKVRECompression { seNone, seFlate };
enum class TKVRECompressionMethod { cmFastest, cmNormal, cmMaxCompress };

class TKVRExportToPDF : public TKVRExportAttributes {
public:
    TKVRExportToPDF() { Collect = kCollectTexts | kCollectLines | kCollectPictures; }

    TKVRECompression Compression = TKVRECompression::seNone;
    TKVRECompressionMethod CompressionMethod = TKVRECompressionMethod::cmNormal;
    static constexpr int kPagesPerNode = 10;

    // The creation date written into the document; the clock unless a test
    // sets it.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    // A sheet of another page than the sheets read so far first writes
    // their page.
    void NewPage(int pageIndex, int barIndex) override;
    void Save(const std::string& fileName) override;

private:
    struct TNode {
        int Object;
        std::vector<int> Pages;
    };
    struct TPicture {
        int Object;
        QImage Image;
    };

    void Line(const std::string& line);
    // Where the next byte of the document goes.
    std::size_t Offset() const { return spooled_ + out_.size(); }
    // Moves what the buffer holds into the spool file.
    void Spool();
    // The header and catalog, and the spool, before the first page.
    void BeginDocument();
    // Writes the cells read so far (one report page's sheets, in reading
    // order) and lets them go.
    void WriteCells();
    // The spool and the rest of the document into the file.
    void WriteFile(const std::string& fileName);
    void BeginObject(int number);
    void EndObject() { Line("endobj"); }
    int NextObject() { return nextObject_++; }
    // Ends the open page and begins the next when the cell lies below the
    // pages begun, or begins the first.
    void PageFor(const TKVRMFERecord& cell);
    void BeginPage();
    // Ends the page's content and writes the objects it needs, its
    // pictures' too.
    void EndPage();
    // Lets go of the document: cells, buffers, spool, objects.
    void Discard();
    // The document's buffers, spool and objects, the cells kept.
    void ResetDocument();
    void WriteText(const TKVRMFERecord& cell);
    void WriteLine(const TKVRMFERecord& cell);
    void WritePicture(const TKVRMFERecord& cell);
    void WritePictureObject(std::size_t index);
    int FontIndex(const TKVRFont& font);
    // The composite font (its index) for a text that WinAnsiEncoding cannot
    // hold, one with all its characters; raises when no installed font has
    // them.
    std::size_t CompositeFor(const TKVRFont& font, const QString& text);
    // A text as a PDF string's contents: WinAnsiEncoding bytes with "\",
    // "(" and ")" and line ends escaped.
    static std::string PdfString(const QString& text);
    // A document information text: a literal string in WinAnsiEncoding, or
    // UTF-16 in hex when it holds other characters.
    static std::string InfoString(const QString& text);
    void Finish();

    std::string out_;      // the document's bytes not yet spooled
    std::string content_;  // the current page's content
    std::unique_ptr<QTemporaryFile> spool_;
    std::size_t spooled_ = 0;
    bool documentOpen_ = false;
    int cellsPage_ = -1;  // the report page whose cells are held
    bool contentMode_ = false, pageOpen_ = false, anyPictures_ = false;
    int nextObject_ = 4, pagesBegun_ = 0;
    std::vector<std::pair<int, std::size_t>> xref_;
    std::vector<std::string> baseFonts_;
    std::vector<int> fontObjects_;
    struct TComposite {
        int Object;
        std::unique_ptr<ui::TPdfCompositeFont> Font;
    };
    std::vector<TComposite> composites_;
    // The pictures of the document: their objects and, until their page
    // is written, their images.
    std::vector<TPicture> pictures_;
    std::size_t picturesWritten_ = 0;
    std::vector<TNode> nodes_;
    int contents_ = 0, length_ = 0, procSet_ = 0, resources_ = 0;
};

// The standard font a font name maps to.
std::string PdfBaseFont(const QString& name, bool bold);

} // namespace tavix::report
