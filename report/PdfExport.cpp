// PDF writing in the document's object numbering: catalog 1, information 2,
// page-tree root 3, the rest numbered as the writer needs them, every object
// in the cross-reference table with its byte offset. The document is written
// page by page into a spool file, since the file's name comes only at Save.
#include "report/PdfExport.h"

#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"
#include "platform/sys/TextEncoding.h"
#include "report/emf/EmfFormat.h"

#include <QFont>
#include <QFontMetricsF>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tavix::report {
namespace {

std::string N(long long value) { return std::to_string(value); }

// Scales each 0 to 255 channel to 0 to 1 and appends the operator that uses it: "rg" for fills and
// texts, "RG" for strokes. Red 255, green 128, blue 0 with "rg" gives "1.000 0.502 0.000 rg".
std::string Colour(ui::TColor c, const char* op) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f %.3f %.3f %s", RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0,
                  op);
    return text;
}

// A length in page units (96 per inch) as PDF points.
std::string Points(int units) {
    // A point is 1/72 inch, hence the factor 72 / 96 = 0.75: 816 units (8.5 inches) become
    // "612.00".
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", units * 0.75);
    return text;
}

// The document's bytes are moved into the spool file in pieces of about
// this size.
constexpr std::size_t kSpoolBytes = 1 << 20;

int Modulo(int value, int divisor) {
    // A divisor of zero or less leaves the value as it is, which also keeps the division below
    // from dividing by zero.
    if (divisor <= 0)
        return value;
    // The % operator keeps the dividend's sign, so a negative remainder is lifted into
    // 0..divisor-1: Modulo(-3, 10) goes from -3 to 7.
    const int m = value % divisor;
    return m < 0 ? m + divisor : m;
}

} // namespace

// The tests run in order without else, so the last one that matches decides. "MS Sans Serif"
// matches only SANS and gives Helvetica; a name that matches none keeps Times-Roman.
std::string PdfBaseFont(const QString& name, bool bold) {
    const QString upper = name.toUpper();
    std::string base = "Times-Roman";
    // The faces here that share the standard fonts' widths count as them, so
    // texts take the room they take in the preview.
    if (upper.contains(QStringLiteral("COURIER")) || upper.contains(QStringLiteral("LIBERATION MONO")))
        base = bold ? "Courier-Bold" : "Courier";
    if (upper.contains(QStringLiteral("ARIAL")) || upper.contains(QStringLiteral("HELVETICA")) ||
        upper.contains(QStringLiteral("SANS")))
        base = bold ? "Helvetica-Bold" : "Helvetica";
    if (upper.contains(QStringLiteral("TIMES")) || upper.contains(QStringLiteral("LIBERATION SERIF")))
        base = bold ? "Times-Bold" : "Times-Roman";
    return base;
}

std::string TKVRExportToPDF::InfoString(const QString& text) {
    char32_t c = 0;
    if (!sys::FindUnmappable(sys::CodePageConverter(1252), text.toStdString(), c))
        return "(" + PdfString(text) + ")";
    // FEFF is the byte order mark that tells a reader the string is UTF-16, high byte first. A
    // text of the single character U+03A9 becomes <FEFF03A9>; a character beyond U+FFFF is written
    // as its two surrogate units.
    std::string hex = "<FEFF";
    char digits[8];
    for (const char16_t unit : text.toStdU16String()) {
        std::snprintf(digits, sizeof digits, "%04X", unsigned(unit));
        hex += digits;
    }
    return hex + ">";
}

std::string TKVRExportToPDF::PdfString(const QString& text) {
    // The standard fonts declare WinAnsiEncoding, so the bytes are 1252's;
    // other texts go through a composite font before they come here.
    const std::string bytes = ToCodePage(text.toStdU16String(), 1252);
    std::string out;
    for (const char c : bytes) {
        // Unescaped, a parenthesis or backslash in the text could end the literal string early or
        // change its meaning: a(b) is written as a\(b\).
        if (c == '\\' || c == '(' || c == ')')
            out += '\\';
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

void TKVRExportToPDF::Line(const std::string& line) {
    // While a page is open its drawing operators gather in content_; everything else goes to out_.
    // Code that writes objects must therefore run with contentMode_ off, or the object lands
    // inside the page's drawing.
    std::string& target = contentMode_ ? content_ : out_;
    target += line;
    target += "\r\n";
}

void TKVRExportToPDF::Spool() {
    if (out_.empty())
        return;
    // A short write raises before spooled_ and out_ change. On success the bytes move from one
    // count to the other, so Offset() is the same before and after, and spooling may happen
    // between any two writes.
    if (spool_->write(out_.data(), qint64(out_.size())) != qint64(out_.size()))
        throw sys::Exception("Cannot write the temporary file of the PDF document: " +
                             spool_->errorString().toStdString());
    spooled_ += out_.size();
    out_.clear();
}

void TKVRExportToPDF::BeginObject(int number) {
    // The offset is taken before the header line is added, so it points at the first digit of the
    // object's number, where the cross-reference table has to lead.
    xref_.emplace_back(number, Offset());
    Line(N(number) + " 0 obj");
}

// Returns the font's place counted from 1, the number in its /F resource name. First use only
// reserves an object number; the font's dictionary is written once for the whole document by
// Finish.
int TKVRExportToPDF::FontIndex(const TKVRFont& font) {
    const std::string base = PdfBaseFont(font.Name, font.Bold);
    const auto found = std::find(baseFonts_.begin(), baseFonts_.end(), base);
    if (found != baseFonts_.end())
        return int(found - baseFonts_.begin()) + 1;
    baseFonts_.push_back(base);
    fontObjects_.push_back(NextObject());
    return int(baseFonts_.size());
}

std::size_t TKVRExportToPDF::CompositeFor(const TKVRFont& font, const QString& text) {
    // Takes the first composite font made so far that has every character of the text, and looks
    // for an installed one only when there is none. The index counts from 0; the /C resource names
    // add 1.
    std::size_t index = 0;
    while (index < composites_.size() && !composites_[index].Font->Covers(text))
        ++index;
    if (index == composites_.size()) {
        auto found = ui::TPdfCompositeFont::Covering(font.Name, font.Bold, font.Italic, text);
        if (!found) {
            char32_t c = 0;
            // Run again only to name a character in the message. The exception leaves through
            // NewPage or Save, which both discard the document before any output file is opened.
            sys::FindUnmappable(sys::CodePageConverter(1252), text.toStdString(), c);
            throw sys::Exception("No installed font has a glyph for the character " + sys::CharacterName(c) +
                                 " of the text \"" + text.toStdString() + "\"; nothing was written");
        }
        composites_.push_back({NextObject(), std::move(found)});
    }
    return index;
}

void TKVRExportToPDF::PageFor(const TKVRMFERecord& cell) {
    // A cell below the pages begun starts the next page. Lines and pictures
    // do too, not only texts: a page's lines drawn ahead of its first text
    // (the table's top border) belong on that page, not at the same place on
    // the page before.
    if (pageOpen_ && std::int64_t(cell.Top) < std::int64_t(PageHeight) * pagesBegun_)
        return;
    // With PageHeight 1000 and one page begun, a cell at Top 999 stays on that page and one at Top
    // 1000 ends it and begins the second. This relies on the cells coming in reading order, since
    // an ended page can't be reopened.
    if (pageOpen_)
        EndPage();
    BeginPage();
}

void TKVRExportToPDF::BeginPage() {
    // Pages hang in groups of kPagesPerNode under intermediate nodes, so the 1st, 11th and 21st
    // pages each open a new one. The node itself is written in Finish, when all its pages are
    // known.
    if (pagesBegun_ % kPagesPerNode == 0)
        nodes_.push_back({NextObject(), {}});
    ++pagesBegun_;
    const int page = NextObject();
    nodes_.back().Pages.push_back(page);
    BeginObject(page);
    Line("<< /Type /Page ");
    Line("/Parent " + N(nodes_.back().Object) + " 0 R ");
    // These numbers are reserved now because the page object refers to them, while the objects
    // follow later. In a new document the first node is 4, its page 5, and these four are 6, 7, 8
    // and 9.
    contents_ = NextObject();
    length_ = NextObject();
    procSet_ = NextObject();
    resources_ = NextObject();
    // The sheets' page units are 96 per inch: the page is the paper in points.
    Line("/MediaBox [0 0 " + Points(OutputWidth) + " " + Points(PageHeight) + "] ");
    Line("/Resources " + N(resources_) + " 0 R ");
    Line("/Contents " + N(contents_) + " 0 R >> ");
    EndObject();
    // The resources object is opened here but its dictionary is written only in EndPage, when the
    // page's fonts and pictures are known. Until then nothing else may go to out_, or it would end
    // up inside this object; the drawing methods only reserve numbers and write to content_.
    BeginObject(resources_);
    content_.clear();
    contentMode_ = true;
    pageOpen_ = true;
    // The content is drawn in page units.
    Line("0.75 0 0 0.75 0 0 cm");
}

void TKVRExportToPDF::EndPage() {
    // Content mode has to end first, so that the dictionary below goes to out_ and completes the
    // resources object BeginPage left open.
    contentMode_ = false;
    pageOpen_ = false;
    Line("<<");
    // The lists cover the whole document so far, not just this page, so a font or picture keeps
    // one resource name on every page.
    if (!baseFonts_.empty() || !composites_.empty()) {
        std::string fonts = "/Font << ";
        for (std::size_t i = 0; i < baseFonts_.size(); ++i)
            fonts += "/F" + N(long(i) + 1) + " " + N(fontObjects_[i]) + " 0 R ";
        for (std::size_t i = 0; i < composites_.size(); ++i)
            fonts += "/C" + N(long(i) + 1) + " " + N(composites_[i].Object) + " 0 R ";
        Line(fonts + ">>");
    }
    if (!pictures_.empty()) {
        std::string objects = "/XObject << ";
        for (std::size_t i = 0; i < pictures_.size(); ++i)
            objects += "/Im" + N(long(i) + 1) + " " + N(pictures_[i].Object) + " 0 R ";
        Line(objects + ">>");
    }
    Line("/ProcSet " + N(procSet_) + " 0 R ");
    Line(">>");
    EndObject();
    BeginObject(contents_);
    Line("<< /Length " + N(length_) + " 0 R >> ");
    Line("stream");
    out_ += content_;
    Line("endstream");
    EndObject();
    BeginObject(length_);
    // The last byte of the content is the line end before "endstream".
    Line(N(std::max<long long>(0, static_cast<long long>(content_.size()) - 1)));
    EndObject();
    BeginObject(procSet_);
    Line(anyPictures_ ? "[ /PDF /Text /ImageC ] " : "[ /PDF /Text ] ");
    EndObject();
    content_.clear();
    // The page's pictures follow it, and their images go.
    for (; picturesWritten_ < pictures_.size(); ++picturesWritten_) {
        WritePictureObject(picturesWritten_);
        // Only the image is released. The entry stays, because later pages still list the picture
        // by its index and object number.
        pictures_[picturesWritten_].Image = QImage();
        if (out_.size() >= kSpoolBytes)
            Spool();
    }
}

void TKVRExportToPDF::WriteText(const TKVRMFERecord& cell) {
    const int height = PageHeight;
    // This comes before any Line call: it may end the open page and begin another, and the
    // operators below must go to the page the cell belongs to.
    PageFor(cell);
    const TKVRFont font = cell.Font ? *cell.Font : TKVRFont{};
    // The font's em in page units, and its ascent: the text's top is where
    // the sheet put it.
    const int size = std::max(1, std::abs(font.Height));
    QFont measured(font.Name);
    measured.setPixelSize(size);
    measured.setBold(font.Bold);
    measured.setItalic(font.Italic);
    const double ascent = QFontMetricsF(measured).ascent();
    char32_t outside = 0;
    std::string resource, shown;
    double advance = 0;
    // A single character outside code page 1252 sends the whole text to a composite font, so each
    // text is shown with one font and one operator.
    if (sys::FindUnmappable(sys::CodePageConverter(1252), cell.Text.toStdString(), outside)) {
        const std::size_t index = CompositeFor(font, cell.Text);
        ui::TPdfCompositeFont& composite = *composites_[index].Font;
        resource = "/C" + N(long(index) + 1);
        shown = composite.GlyphString(cell.Text);
        // The composite font gives its advance in thousandths of the em: 2500 at size 12 is 30
        // page units.
        advance = composite.Advance(cell.Text) * size / 1000.0;
    } else {
        resource = "/F" + N(FontIndex(font));
        shown = "(" + PdfString(cell.Text) + ")";
        // The standard font's own widths (its metric twin here measures them).
        const std::string base = PdfBaseFont(font.Name, font.Bold);
        // The family is the part before the hyphen, "Helvetica" for "Helvetica-Bold". Plain
        // "Courier" has none, and substr then takes the whole name.
        QFont standard(QString::fromLatin1(base.substr(0, base.find('-')).c_str()));
        standard.setPixelSize(size);
        standard.setBold(font.Bold);
        advance = QFontMetricsF(standard).horizontalAdvance(cell.Text);
    }
    // Right-aligned and centred texts keep their right edge or centre where
    // the sheet has it, whatever the font's widths.
    double x = cell.Left + 1;
    // TA_CENTER (6) contains the bit of TA_RIGHT (2), so it is compared in full and tested first;
    // otherwise centred texts would be taken for right-aligned ones.
    if ((cell.TextAlign & emf::TA_CENTER) == emf::TA_CENTER)
        x = cell.Left + (cell.Width + 1) / 2.0 - advance / 2;
    else if (cell.TextAlign & emf::TA_RIGHT)
        x = cell.Left + cell.Width - advance;
    Line("BT");
    Line(Colour(font.Color, "rg"));
    Line(resource + " " + N(size) + " Tf");
    Line(N(size + 2) + " TL");
    char place[64];
    // PDF counts upwards from the bottom of the page and places the baseline, not the top. With
    // height 1000, Top 1199 and ascent 12, the text's top is 200 down its page and the baseline is
    // at 1000 - 200 - 12 = 788. Only the numbers go through the fixed buffer; the text, of any
    // length, is appended after it.
    std::snprintf(place, sizeof place, "%.2f %.2f Td ", x, height - Modulo(cell.Top + 1, height) - ascent);
    Line(place + shown + " Tj ");
    Line(Colour(ui::clBlack, "RG"));
    Line("ET");
}

void TKVRExportToPDF::WriteLine(const TKVRMFERecord& cell) {
    // A line of the pen's width and colour through the middle of the pixels
    // it covers, as the preview draws it.
    const double half = cell.PenWidth / 2.0;
    const double top = PageHeight - Modulo(cell.Top, PageHeight);
    char path[128];
    // With a page height of 1000, a pen of width 1 at Left 10, Top 20, Width 100 and Height 0
    // gives "10.5 979.5 m 110.5 979.5 l S".
    std::snprintf(path, sizeof path, "%.1f %.1f m %.1f %.1f l S", cell.Left + half, top - half,
                  cell.Left + cell.Width + half, top - cell.Height - half);
    // The q and Q pair restores the graphics state, so this line's colour and width don't carry
    // over to what is drawn next.
    Line("q");
    Line(Colour(cell.PenColor, "RG"));
    Line(N(cell.PenWidth) + " w");
    Line(path);
    Line("Q");
}

void TKVRExportToPDF::WritePicture(const TKVRMFERecord& cell) {
    // Only the object number is reserved here; EndPage has the image data written after the page's
    // own objects. The picture's place in this list, counted from 1, is its /Im name.
    pictures_.push_back({NextObject(), cell.Picture});
    anyPictures_ = true;
    const QImage& p = cell.Picture;
    Line("q");
    // An image fills the unit square, so the matrix scales it to its size in pixels, one page unit
    // each. The origin is the lower left corner, which is why the picture's height is subtracted
    // as well.
    Line(N(p.width()) + " 0 0 " + N(p.height()) + " " + N(cell.Left + 1) + " " +
         N(PageHeight - Modulo(cell.Top + 1, PageHeight) - p.height()) + " cm");
    Line("/Im" + N(long(pictures_.size())) + " Do");
    Line("Q");
}

void TKVRExportToPDF::WritePictureObject(std::size_t index) {
    const TPicture& picture = pictures_[index];
    const QImage rgb = picture.Image.convertToFormat(QImage::Format_RGB888);
    const int length = NextObject();
    BeginObject(picture.Object);
    Line("<< ");
    Line("/Type /XObject");
    Line("/Subtype /Image");
    Line("/Name /Im" + N(long(index) + 1));
    Line("/Width " + N(rgb.width()));
    Line("/Height " + N(rgb.height()));
    Line("/BitsPerComponent 8");
    Line("/ColorSpace /DeviceRGB");
    Line(Compression == TKVRECompression::seFlate ? "/Filter /FlateDecode " : "/Filter /ASCIIHexDecode ");
    Line("/Length " + N(length) + " 0 R >> ");
    Line("stream");
    // Taken after the "stream" line, so that the difference at the end counts the data alone.
    const std::size_t start = Offset();
    std::string rows;
    rows.reserve(std::size_t(rgb.width()) * 3 * std::size_t(rgb.height()));
    // Rows are copied one by one because QImage pads each scan line to a multiple of four bytes:
    // at width 5 a row holds 15 bytes of colour in 16. The padding must not reach the stream.
    for (int y = 0; y < rgb.height(); ++y)
        rows.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), std::size_t(rgb.width()) * 3);
    std::size_t data = 0;
    if (Compression == TKVRECompression::seFlate) {
        const int level = CompressionMethod == TKVRECompressionMethod::cmFastest       ? 1
                          : CompressionMethod == TKVRECompressionMethod::cmMaxCompress ? 9
                                                                                       : 6;
        // compressBound gives the largest size the result can have; compress2 then sets size to
        // the bytes really used, and only those are appended.
        uLongf size = compressBound(uLong(rows.size()));
        std::string packed(size, '\0');
        if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
                      uLong(rows.size()), level) != Z_OK)
            throw sys::Exception("Cannot compress a picture of the PDF document");
        out_.append(packed.data(), size);
        data = size;
        out_ += "\r\n";
    } else {
        static const char digits[] = "0123456789ABCDEF";
        std::string line;
        for (const char byte : rows) {
            const auto b = static_cast<unsigned char>(byte);
            line += digits[b >> 4];
            line += digits[b & 15];
            // Each byte adds two digits, so a line is written when it reaches 78 digits, which is
            // 39 bytes.
            if (line.size() > 77) {
                Line(line);
                line.clear();
            }
        }
        // The ">" marks the end of hexadecimal data and is written even when no digits are left
        // over.
        Line(line + ">");
        data = Offset() - start;
    }
    Line("endstream");
    EndObject();
    // The length is an object of its own because it is known only after the data, when the
    // dictionary that refers to it is already in the buffer.
    BeginObject(length);
    Line(N(long(data)));
    EndObject();
}

void TKVRExportToPDF::NewPage(int pageIndex, int barIndex) {
    TKVRExportAttributes::NewPage(pageIndex, barIndex);
    // Sheets with the same page index are the bars of one report page and are collected together.
    // The first sheet finds no cells and writes nothing; the last page's cells are written by
    // Save.
    if (pageIndex != cellsPage_ && !Cells().empty()) {
        try {
            WriteCells();
        } catch (...) {
            // A failure can leave a page half written, so the whole document is dropped before the
            // exception goes on. The next cells written then begin a new one.
            Discard();
            throw;
        }
    }
    cellsPage_ = pageIndex;
}

void TKVRExportToPDF::Discard() {
    ClearCells();
    cellsPage_ = -1;
    ResetDocument();
}

void TKVRExportToPDF::ResetDocument() {
    // Swapping with an empty string gives the buffer's memory back, which clear() need not do.
    std::string().swap(out_);
    std::string().swap(content_);
    spool_.reset();
    spooled_ = 0;
    documentOpen_ = false;
    xref_.clear();
    baseFonts_.clear();
    fontObjects_.clear();
    composites_.clear();
    pictures_.clear();
    picturesWritten_ = 0;
    nodes_.clear();
}

void TKVRExportToPDF::BeginDocument() {
    if (documentOpen_)
        return;
    // Clears whatever an earlier document left behind. The flags and counters that ResetDocument
    // doesn't touch are set below, before the first Line call.
    ResetDocument();
    spool_ = std::make_unique<QTemporaryFile>();
    if (!spool_->open())
        throw sys::Exception("Cannot make a temporary file for the PDF document: " +
                             spool_->errorString().toStdString());
    documentOpen_ = true;
    contentMode_ = pageOpen_ = anyPictures_ = false;
    // Numbers 1 to 3 are fixed for the catalog, the information and the page-tree root; the last
    // two are written in Finish.
    nextObject_ = 4;
    pagesBegun_ = 0;
    Line("%PDF-1.2");
    BeginObject(1);
    Line("<< /Type /Catalog ");
    Line("/Pages 3 0 R >> ");
    EndObject();
}

void TKVRExportToPDF::WriteCells() {
    BeginDocument();
    // Each cell stands where the sheet has it: reading order is all the
    // arrangement the document needs, no grid.
    SortCells();
    for (const TKVRMFERecord& cell : Cells()) {
        const bool text = cell.Kind == TCellKind::Text && !IsBlank(cell.Text.toStdString());
        if (text) {
            WriteText(cell);
            continue;
        }
        // Blank texts and pictures without an image are passed over before PageFor, so they never
        // start a page.
        if (cell.Kind != TCellKind::Line && !(cell.Kind == TCellKind::Picture && !cell.Picture.isNull()))
            continue;
        PageFor(cell);
        if (cell.Kind == TCellKind::Line)
            WriteLine(cell);
        else
            WritePicture(cell);
    }
    // The PDF page stays open here. It ends when a later cell lies below it or when Finish runs,
    // so its content stays in content_ while out_ may already be spooled.
    ClearCells();
    if (out_.size() >= kSpoolBytes)
        Spool();
}

void TKVRExportToPDF::Save(const std::string& fileName) {
    // The offsets go back to 0; the cells are placed as they stand, so the
    // grid of Arrange is not made.
    TKVRExport::Save(fileName);
    struct TRelease {
        TKVRExportToPDF& Self;
        // Runs on success and on an exception alike, so each Save leaves the exporter without
        // cells or a document.
        ~TRelease() { Self.Discard(); }
    } release{*this};
    // Makes sure there is a document even when no cell was read; when one is open this does
    // nothing. The target file is opened only after Finish, so a failure while composing leaves an
    // existing file as it was.
    BeginDocument();
    WriteCells();
    Finish();
    WriteFile(fileName);
}

void TKVRExportToPDF::WriteFile(const std::string& fileName) {
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (!file)
        throw sys::Exception("Cannot create the file " + fileName);
    if (spooled_ > 0) {
        if (!spool_->flush() || !spool_->seek(0))
            throw sys::Exception("Cannot read the temporary file of the PDF document");
        std::string piece(kSpoolBytes, '\0');
        qint64 read = 0;
        // Copies the spooled bytes piece by piece. A count of 0 ends the loop normally and -1
        // reports an error, told apart below. The unspooled rest in out_ has to follow, as the
        // recorded offsets assume that order.
        while ((read = spool_->read(piece.data(), qint64(piece.size()))) > 0)
            file.write(piece.data(), std::streamsize(read));
        if (read < 0)
            throw sys::Exception("Cannot read the temporary file of the PDF document");
    }
    file.write(out_.data(), std::streamsize(out_.size()));
    // Closing flushes the stream's buffer, so the check comes after it to catch a write that fails
    // only then, such as on a full disk.
    file.close();
    if (!file)
        throw sys::Exception("Cannot write the file " + fileName);
}

void TKVRExportToPDF::Finish() {
    // A document has at least one page, empty when nothing was drawn.
    if (!pageOpen_)
        BeginPage();
    EndPage();
    for (std::size_t i = 0; i < baseFonts_.size(); ++i) {
        BeginObject(fontObjects_[i]);
        Line("<< /Type /Font ");
        Line("/Subtype /Type1 ");
        Line("/Name /F" + N(long(i) + 1) + " ");
        Line("/BaseFont /" + baseFonts_[i] + " ");
        Line("/FirstChar 32 ");
        Line("/LastChar 255 ");
        Line("/Encoding /WinAnsiEncoding >> ");
        EndObject();
    }
    for (const TComposite& composite : composites_)
        for (const ui::TPdfObject& object : composite.Font->Objects(composite.Object, [this] { return NextObject(); })) {
            BeginObject(object.Number);
            Line(object.Dictionary);
            if (object.HasStream) {
                Line("stream");
                out_ += object.Stream;
                Line("");
                Line("endstream");
            }
            EndObject();
        }
    const TKVProperty& properties = Properties();
    BeginObject(2);
    Line("<< /Creator " + InfoString(GetVersionText()));
    Line("/CreationDate (D:" + Now().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() + ")");
    Line("/Title " + InfoString(properties.Title));
    Line("/Author " + InfoString(properties.Author));
    Line("/Producer (Vorlane KVReport)");
    Line("/Keywords " + InfoString(properties.Keywords));
    Line("/Subject " + InfoString(properties.Subject) + " >>");
    EndObject();
    BeginObject(3);
    Line("<< /Type /Pages ");
    // The page tree has two levels: 23 pages make three nodes of 10, 10 and 3, and the root counts
    // all 23.
    std::string kids = "/Kids [ ";
    for (const TNode& node : nodes_)
        kids += N(node.Object) + " 0 R ";
    Line(kids + " ] ");
    Line("/Count " + N(pagesBegun_) + " >> ");
    EndObject();
    for (const TNode& node : nodes_) {
        BeginObject(node.Object);
        Line("<< /Type /Pages ");
        std::string pages = "/Kids [ ";
        for (const int page : node.Pages)
            pages += N(page) + " 0 R ";
        Line(pages + " ] ");
        Line("/Count " + N(long(node.Pages.size())) + " ");
        Line("/Parent 3 0 R >> ");
        EndObject();
    }
    // Objects are written out of order, but the table below is one run in which an entry's
    // position is its object number. It holds only if every number handed out by NextObject was
    // written exactly once.
    std::sort(xref_.begin(), xref_.end());
    const std::size_t xref = Offset();
    Line("xref");
    Line("0 " + N(long(xref_.size()) + 1));
    Line("0000000000 65535 f");
    for (const auto& [number, offset] : xref_) {
        char entry[32];
        // Entries have a fixed width so that readers can jump to one: 18 characters here and the
        // two of the line end make the required 20 bytes.
        std::snprintf(entry, sizeof entry, "%010llu 00000 n", static_cast<unsigned long long>(offset));
        Line(entry);
    }
    Line("trailer");
    Line("<< /Root 1 0 R ");
    Line("/Info 2 0 R ");
    // One more than the number of objects, because the free entry 0 at the head of the table
    // counts too.
    Line("/Size " + N(long(xref_.size()) + 1) + " >> ");
    Line("startxref");
    Line(N(long(xref)));
    Line("%%EOF");
}

} // namespace tavix::report
