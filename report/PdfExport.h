// The PDF exporter: the arranged cells as a PDF 1.2 document, one PDF page
// per report page (its bars side by side), texts in the standard Type 1
// fonts (WinAnsiEncoding) or, where they hold characters outside it, in an
// embedded composite font, lines as strokes of their pen, pictures as RGB
// image objects in hexadecimal or compressed. The page is the sheet in points
// (its page units are 96 per inch), texts stand where the sheet has them.
#pragma once

#include "platform/ui/PdfCompositeFont.h"
#include "report/ExportAttributes.h"

#include <QDateTime>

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
    void BeginObject(int number);
    void EndObject() { Line("endobj"); }
    int NextObject() { return nextObject_++; }
    void BeginPage();
    void EndPage();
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

    std::string out_;      // the file
    std::string content_;  // the current page's content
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
    std::vector<TPicture> pictures_;
    std::vector<TNode> nodes_;
    int contents_ = 0, length_ = 0, procSet_ = 0, resources_ = 0;
};

// The standard font a font name maps to.
std::string PdfBaseFont(const QString& name, bool bold);

} // namespace tavix::report
