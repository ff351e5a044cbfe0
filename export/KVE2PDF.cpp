// The PDF writer's hooks: pages in intermediate nodes of ten, their
// contents, resources and images, the cells' text, backgrounds and grid
// lines, the font objects, the information object and the cross reference.

#include "export/KVE2PDF.h"

#include "platform/db/Field.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/TextEncoding.h"
#include "platform/ui/TrueTypeSubset.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QRawFont>

#include <cmath>
#include <cstdio>
#include <tuple>

#include <zlib.h>

namespace tavix::exporter {

namespace {

// These three are compared and passed by value throughout; black is the fill colour and white the
// stroke colour that Rectangle treats as needing no colour line of their own.
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kSilver(192, 192, 192);

// Maps 0..255 to 0.000..1.000 in whole thousandths, so 192 gives 753 and "0.753", and 255 gives
// "1.000". Integer formatting keeps the decimal point a dot whatever the C locale, which PDF
// numbers require.
std::string Thousandths(int component)
{
    int value = int(std::lround(component * 1000.0 / 255.0));
    char text[16];
    std::snprintf(text, sizeof text, "%d.%03d", value / 1000, value % 1000);
    return text;
}

// A colour line: "r g b rg" for filling, "RG" for stroking.
std::string ColorLine(const QColor& color, bool fill)
{
    return Thousandths(color.red()) + " " + Thousandths(color.green()) + " " + Thousandths(color.blue()) +
           (fill ? " rg" : " RG");
}

// Decides the page only when the page setup leaves the orientation to the default. Without a
// default printer there is no layout to ask, and portrait is taken.
bool PortraitByDefault()
{
    QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return true;
    QPrinter printer(info);
    return printer.pageLayout().orientation() == QPageLayout::Portrait;
}

// A page setup margin in points.
int MarginPoints(float value, TKVEMeasure measure)
{
    double points = value;
    switch (measure) {
    case TKVEMeasure::emPoint: break;
    case TKVEMeasure::emInch: points = value * 72.0; break;
    case TKVEMeasure::emCentimeters: points = value * 72.0 / 2.54; break;
    case TKVEMeasure::emPicas: points = value * 12.0; break;
    }
    // Rounded to whole points because all page coordinates here are integers: 2 cm is 56.69 and
    // becomes 57. A negative margin counts as none.
    return std::max(0, int(std::lround(points)));
}

// Half an inch around the page when the page setup leaves it to the writer.
constexpr int kDefaultMargin = 36;

// Fills on the left and never shortens: 1234 at width 10 with '0' becomes "0000001234", while a
// value longer than the width comes back whole.
std::string Padded(long long value, int width, char fill)
{
    std::string text = std::to_string(value);
    if (int(text.size()) < width)
        text.insert(0, std::size_t(width) - text.size(), fill);
    return text;
}

// An embedded font file packed for /FlateDecode: font files are most of a
// short document's bytes.
std::string Deflated(const std::string& data)
{
    // compressBound gives the worst case for this input, so the buffer cannot be too small.
    // compress2 then puts the real size into the same variable, and the string is cut to it below.
    uLongf size = compressBound(uLong(data.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  uLong(data.size()), 6) != Z_OK)
        throw tavix::sys::Exception("Cannot compress a font for the PDF document");
    packed.resize(size);
    return packed;
}

} // namespace

TKVExportToPDF::TKVExportToPDF(QObject* parent) : TKVExportToCellFile(parent)
{
    SetTableType(TTableTypeExport::tePDF);
}

// Escapes a byte string for use between parentheses, which the caller adds. Brackets and
// backslashes get a backslash; bytes from 128 up pass unchanged, since they are characters of the
// output code page.
std::string TKVExportToPDF::PDFString(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() + 8);
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 32 || c == 127) {
            // Three digits are written even for small codes, so a digit that follows in the text
            // is not read as part of the escape: a byte 10 before "5" gives "\0125".
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        } else {
            out += ch;
        }
    }
    return out;
}

void TKVExportToPDF::BeginExport()
{
    // Built once for the whole export from the output code page. TextCell uses it both to find
    // characters the page lacks and to convert the lines that fit.
    converter_.emplace(OutputCodePage());
    TKVExportToCellFile::BeginExport();
}

void TKVExportToPDF::EndExport()
{
    // The base class finishes first; only then are the converter, bitmaps and font lists dropped,
    // so that they also go when a file did not reach WriteFileEnd.
    TKVExportToCellFile::EndExport();
    converter_.reset();
    pageImages_.clear();
    Fonts.Clear();
    composites_.clear();
}

// Adds to the file and counts what it added. fileBytes_ must equal the file's length at every
// moment, because object offsets and startxref are taken from it; bytes written around this method
// would shift the whole cross reference.
void TKVExportToPDF::WriteRaw(const std::string& bytes)
{
    TKVExportToCellFile::WriteString(bytes);
    fileBytes_ += (long long)bytes.size();
}

// In buffer mode a line joins the page's contents and is not counted yet; EndPage sends the buffer
// through WriteRaw, which counts it. Otherwise the line goes straight to the file. Both ways add
// CR LF.
void TKVExportToPDF::WriteString(const std::string& text)
{
    if (BufferMode)
        pageBuffer_ += text + "\r\n";
    else
        WriteRaw(text + "\r\n");
}

// Notes where the object begins before its header line is written. Call it only with BufferMode
// off: in buffer mode the header would land in the page contents and the noted offset would point
// at something else.
void TKVExportToPDF::StartObject(int number)
{
    offsets_[number] = fileBytes_;
    WriteString(std::to_string(number) + " 0 obj");
}

// Object numbers, offsets and font entries belong to one file, so all of them start afresh here.
// The byte count is zeroed just before the header line, which makes that line offset 0.
void TKVExportToPDF::WriteFileBegin()
{
    TKVExportToCellFile::WriteFileBegin();
    offsets_.clear();
    fileBytes_ = 0;
    Fonts.Clear();
    composites_.clear();
    nodes_.clear();
    imageObjects_.clear();
    pageImages_.clear();
    pageBuffer_.clear();
    BufferMode = false;
    pageCount_ = 0;
    // Numbers 1 to 3 are fixed: the catalog written here, and the information object and the root
    // of the page tree, both written by WriteFileEnd. The catalog can therefore name object 3 long
    // before it exists.
    nextObject_ = 4;
    mergedSpan_ = 0;
    WriteString("%PDF-1.2");
    StartObject(1);
    WriteString("<< /Type /Catalog ");
    WriteString("/Pages 3 0 R >> ");
    WriteString("endobj");
}

// Settles page size and margins, which WriteColumnWidth needs to turn widths into positions, so it
// has to run before the first width arrives.
void TKVExportToPDF::WriteDimension(int rowCount, int colCount)
{
    TKVExportToCellFile::WriteDimension(rowCount, colCount);
    columnPositions_.assign(std::size_t(std::max(0, colCount)), 0);
    bool portrait = PageSetup.Orientation == TKVEOrientation::emPortrait ||
                    (PageSetup.Orientation == TKVEOrientation::emDefault && PortraitByDefault());
    // Letter paper at 72 points to the inch: 8.5 by 11 inches is 612 by 792.
    pageWidth_ = portrait ? 612 : 792;
    pageHeight_ = portrait ? 792 : 612;
    basePageWidth_ = pageWidth_;
    // At least 72 points must remain in each direction. On a portrait page, left and right margins
    // adding up to more than 540 reset all four margins to 36, not just those two.
    if (PageSetup.UseDefault) {
        marginLeft_ = marginTop_ = marginRight_ = marginBottom_ = kDefaultMargin;
    } else {
        marginLeft_ = MarginPoints(PageSetup.LeftMargin, PageSetup.Measure);
        marginTop_ = MarginPoints(PageSetup.TopMargin, PageSetup.Measure);
        marginRight_ = MarginPoints(PageSetup.RightMargin, PageSetup.Measure);
        marginBottom_ = MarginPoints(PageSetup.BottomMargin, PageSetup.Measure);
    }
    // Margins that leave no room for a line fall back to the writer's own.
    if (marginLeft_ + marginRight_ > pageWidth_ - 72 || marginTop_ + marginBottom_ > pageHeight_ - 72)
        marginLeft_ = marginTop_ = marginRight_ = marginBottom_ = kDefaultMargin;
}

// Collects widths first and converts them to left edges once the last but one entry is there.
// Until then columnPositions_ holds widths, so no cell may be placed before that.
void TKVExportToPDF::WriteColumnWidth(int col, int width)
{
    TKVExportToCellFile::WriteColumnWidth(col, width);
    if (col < 0 || col >= int(columnPositions_.size()))
        throw tavix::sys::Exception("List index out of bounds (" + std::to_string(col) + ")");
    // Each unit of width asks for 8 points before any narrowing.
    columnPositions_[std::size_t(col)] = width * 8;
    if (col + 1 != int(columnPositions_.size()) - 1)
        return;
    // The columns keep to the chosen paper: a table wider than the room
    // between the margins is narrowed in proportion (its cells then wrap),
    // never drawn on a page wider than the paper.
    long long total = 0;
    for (int i = 0; i <= col; ++i)
        total += columnPositions_[std::size_t(i)];
    const int room = pageWidth_ - marginLeft_ - marginRight_;
    // Tables are narrowed but never stretched. With three entries, widths 50 and 40 and margins of
    // 36 on a 612 point page, 400 + 320 = 720 exceeds the room of 540, the scale is 0.75, and the
    // edges become 36, 336 and 576.
    const double scale = total > room ? double(room) / double(total) : 1.0;
    double x = marginLeft_;
    for (int i = 0; i <= col; ++i) {
        const double w = columnPositions_[std::size_t(i)] * scale;
        columnPositions_[std::size_t(i)] = int(std::lround(x));
        // The running edge stays unrounded and only the stored copies are rounded, so rounding
        // errors do not add up across many columns.
        x += w;
    }
    columnPositions_.back() = int(std::lround(x));
}

void TKVExportToPDF::WriteHeader()
{
    // The first page has to be open before the base class writes any header cell, since drawing
    // needs a vertical position and a page buffer.
    BeginPage();
    TKVExportToCellFile::WriteHeader();
}

// Writes the page object at once, although what it refers to is written later, then opens the
// resources object and switches to buffering. Each BeginPage needs its EndPage, which completes
// that object and writes the contents.
void TKVExportToPDF::BeginPage()
{
    rowsOnPage_ = 0;
    currentY_ = marginTop_;
    pageBuffer_.clear();
    // A new node starts at pages 1, 11, 21 and so on. The nodes themselves are written by
    // WriteFileEnd, because their kids and counts keep growing until then.
    if (pageCount_ % 10 == 0)
        nodes_.push_back({NextObject(), std::string(), 0});
    ++pageCount_;
    int page = NextObject();
    nodes_.back().kids += std::to_string(page) + " 0 R ";
    ++nodes_.back().count;
    // The numbers are reserved now because the page dictionary names two of them and the later
    // objects refer to the others. A reserved number must be written before the file ends, or
    // WriteFileEnd raises.
    contentsObject_ = NextObject();
    lengthObject_ = NextObject();
    procSetObject_ = NextObject();
    resourcesObject_ = NextObject();
    StartObject(page);
    WriteString("<< /Type /Page ");
    WriteString("/Parent " + std::to_string(nodes_.back().number) + " 0 R ");
    WriteString("/MediaBox [0 0 " + std::to_string(pageWidth_) + " " + std::to_string(pageHeight_) + "] ");
    WriteString("/Resources " + std::to_string(resourcesObject_) + " 0 R");
    WriteString("/Contents " + std::to_string(contentsObject_) + " 0 R >> ");
    WriteString("endobj");
    // Only the header goes to the file here; the dictionary follows in EndPage. Buffering from the
    // next line on keeps the two adjacent, as nothing drawn in between reaches the file.
    StartObject(resourcesObject_);
    BufferMode = true;
}

void TKVExportToPDF::EndPage()
{
    // Must come first, or the resources dictionary would be added to the page's own drawing
    // commands.
    BufferMode = false;
    WriteString("<<");
    // Lists the fonts met so far in the file, not just this page's. The names must match those
    // TextCell puts in the contents: /F counts from 0, /C from 1. The font objects are written
    // only at the end of the file, so just their numbers are needed.
    if (Fonts.Count() > 0 || !composites_.empty()) {
        std::string line = "/Font << ";
        for (int i = 0; i < Fonts.Count(); ++i)
            line += "/F" + std::to_string(i) + " " + Fonts[i].ObjectNumber + " 0 R ";
        for (std::size_t i = 0; i < composites_.size(); ++i)
            line += "/C" + std::to_string(i + 1) + " " + std::to_string(composites_[i].Object) + " 0 R ";
        WriteString(line + ">>");
    }
    // The image list also spans the file. When a row with a picture moves to the next page, its
    // bitmap is written along with the page just ended, yet the next page can still draw it
    // because the number stays listed.
    if (!imageObjects_.empty()) {
        std::string line = "/XObject << ";
        for (std::size_t k = 0; k < imageObjects_.size(); ++k)
            line += "/Im" + std::to_string(k + 1) + " " + std::to_string(imageObjects_[k]) + " 0 R ";
        WriteString(line + ">>");
    }
    WriteString("/ProcSet " + std::to_string(procSetObject_) + " 0 R");
    WriteString(">>");
    WriteString("endobj");
    StartObject(contentsObject_);
    // Every buffered line ends with CR LF; the last one is the end-of-line
    // marker before "endstream", not part of the data.
    std::size_t length = pageBuffer_.size() >= 2 ? pageBuffer_.size() - 2 : 0;
    WriteString("<< /Length " + std::to_string(lengthObject_) + " 0 R >> ");
    WriteString("stream");
    // Sent raw because the buffer already ends its lines; WriteString would add another line end
    // that the length does not count.
    WriteRaw(pageBuffer_);
    pageBuffer_.clear();
    WriteString("endstream");
    WriteString("endobj");
    StartObject(lengthObject_);
    WriteString(std::to_string(length));
    WriteString("endobj");
    StartObject(procSetObject_);
    WriteString(imageObjects_.empty() ? "[ /PDF /Text ] " : "[ /PDF /Text /ImageC ] ");
    WriteString("endobj");
    // The images of this page are written now and their bitmaps freed.
    for (auto& [index, image] : pageImages_)
        WriteImage(imageObjects_[std::size_t(index)], index + 1, image);
    pageImages_.clear();
}

// Writes an image under the number WriteCell reserved for it. The index counts from 1 and must
// give the same /Im name that DrawCell uses.
void TKVExportToPDF::WriteImage(int number, int index, const QImage& image)
{
    int length = NextObject();
    StartObject(number);
    WriteString("<< ");
    WriteString("/Type /XObject");
    WriteString("/Subtype /Image");
    WriteString("/Name /Im" + std::to_string(index));
    WriteString("/Width " + std::to_string(image.width()));
    WriteString("/Height " + std::to_string(image.height()));
    WriteString("/BitsPerComponent 8");
    WriteString("/ColorSpace /DeviceRGB");
    WriteString("/Filter /ASCIIHexDecode ");
    WriteString("/Length " + std::to_string(length) + " 0 R >> ");
    WriteString("stream");
    std::string data;
    std::string line;
    char digits[8];
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb pixel = image.pixel(x, y);
            std::snprintf(digits, sizeof digits, "%02X%02X%02X", qRed(pixel), qGreen(pixel), qBlue(pixel));
            line += digits;
            // Six digits per pixel, so a line breaks after 13 pixels, at 78 digits. The decoding
            // filter ignores the line ends.
            if (line.size() > 77) {
                data += line + "\r\n";
                line.clear();
            }
        }
    // ">" marks the end of the hexadecimal data and counts toward the length; the CR LF after it
    // does not. Two pixels in one row give 12 digits and a length of 13.
    data += line + ">";
    WriteRaw(data + "\r\n");
    WriteString("endstream");
    WriteString("endobj");
    StartObject(length);
    WriteString(std::to_string(data.size()));
    WriteString("endobj");
}

// Draws one filled and stroked box from its lower left corner. Fill goes back to black afterwards,
// which is what lets text without a colour of its own rely on black.
void TKVExportToPDF::Rectangle(int x, int y, int w, int h, const QColor& stroke, const QColor& fill)
{
    if (fill != kBlack)
        WriteString(ColorLine(fill, true));
    if (stroke != kWhite)
        WriteString(ColorLine(stroke, false));
    // The stroke adds half a point on every side at the default line width of 1, so a path one
    // smaller covers w by h. A width of 1 gives a path of width 0, whose stroke alone makes a line
    // one point wide.
    WriteString(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w - 1) + " " +
                std::to_string(h - 1) + " re");
    WriteString("B");
    if (stroke != kWhite)
        WriteString(ColorLine(kWhite, false));
    if (fill != kBlack)
        WriteString(ColorLine(kBlack, true));
}

void TKVExportToPDF::WriteRowBegin()
{
    TKVExportToCellFile::WriteRowBegin();
    // The least height of a row. WriteCell raises it to the tallest cell, which is why the cells
    // wait in rowCells_ until the row ends instead of being drawn as they come.
    rowHeight_ = 20;
    rowCells_.clear();
}

void TKVExportToPDF::WriteMergedCell(TCellType cellType, int row, int col, int span, const std::string& text,
                                     TAlignment alignment, const TFont* font, TColor color)
{
    // Handed to WriteCell through this member because its parameters have no room for a span. A
    // span below 2 is treated as an ordinary cell.
    mergedSpan_ = span >= 2 ? span : 0;
    TKVExportToCellFile::WriteMergedCell(cellType, row, col, span, text, alignment, font, color);
}

// Splits at CR LF, a lone CR or a lone LF and keeps empty lines, so "a\r\n\r\nb" gives three. Even
// an empty text gives one line, so the result is never empty.
std::vector<std::string> TKVExportToPDF::CellLines(const std::string& text)
{
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines.emplace_back();
        } else {
            lines.back() += c == '\t' ? ' ' : c;
        }
    }
    return lines;
}

// Breaks one line at blanks, filling each piece as far as the room allows, and cuts words that are
// too long by themselves. A line that fits comes back untouched, with all its blanks; at least one
// piece is returned.
std::vector<std::string> TKVExportToPDF::Wrapped(const TFont& font, int size, const std::string& line, double room)
{
    // Measured at 1000 units per em, as the widths the file gives its fonts
    // are: advances at the cell's small size are hinted to whole pixels and
    // would let a line run past its column in the reader.
    QRawFont raw = QRawFont::fromFont(font);
    raw.setPixelSize(1000);
    const auto width = [&raw, size](const QString& text) {
        double advance = 0;
        // Each advance is rounded to a whole unit before adding, like integer widths in a font
        // dictionary. Without a usable raw font every width is 0, and the line stays unwrapped.
        if (raw.isValid())
            for (const QPointF& a : raw.advancesForGlyphIndexes(raw.glyphIndexesForString(text)))
                advance += std::lround(a.x());
        return advance * size / 1000.0;
    };
    const QString text = QString::fromStdString(line);
    std::vector<std::string> lines;
    if (width(text) <= room) {
        lines.push_back(line);
        return lines;
    }
    QString current;
    const auto flush = [&] {
        lines.push_back(current.toStdString());
        current.clear();
    };
    for (const QString& word : text.split(' ')) {
        const QString joined = current.isEmpty() ? word : current + ' ' + word;
        if (width(joined) <= room) {
            current = joined;
            continue;
        }
        if (!current.isEmpty())
            flush();
        // A word longer than the room is cut where the room ends.
        QString rest = word;
        while (width(rest) > room && rest.size() > 1) {
            // Takes at least one character per piece, even when that one is wider than the room;
            // otherwise the loop would never shorten the rest.
            qsizetype fits = 1;
            while (fits < rest.size() && width(rest.left(fits + 1)) <= room)
                ++fits;
            if (fits < rest.size() && rest[fits - 1].isHighSurrogate())
                --fits;
            current = rest.left(std::max<qsizetype>(1, fits));
            flush();
            rest = rest.mid(std::max<qsizetype>(1, fits));
        }
        // The tail of a cut word stays open, so the next word can still join it on the same line.
        current = rest;
    }
    flush();
    return lines;
}

// Lays out a text cell without drawing it: wraps the text, registers the fonts it needs and builds
// the show commands and the height. DrawCell supplies the position later, when the row's place on
// the page is known.
TKVExportToPDF::TPendingCell TKVExportToPDF::TextCell(const TFont& used, const std::string& text, int left, int right,
                                                      int col)
{
    TPendingCell cell;
    cell.Left = left;
    cell.Right = right;
    // A font draws no tab or line break: a tab becomes a blank, so words
    // stay apart, and each line of the value goes on lines of the cell,
    // wrapped to the column. A line with characters the output page lacks
    // is drawn through a composite font that holds them, chosen per line.
    const int size = used.pointSize() > 0 ? used.pointSize() : 10;
    cell.Size = size;
    // Two points are kept free on each side, matching the offset at which DrawCell starts the
    // text. Very narrow columns still count as 4 points wide.
    const double room = std::max(4, right - left - 4);
    // Measured with the font the file's widths come from: fonts of one PDF
    // name share one entry, whose face may measure wider than this one.
    const QFont measured = Fonts[Fonts.IndexOf(used, OutputCodePage(), [this] { return NextObject(); })].Font;
    std::vector<std::string> lines;
    for (const std::string& line : CellLines(text))
        for (std::string& piece : Wrapped(measured, size, line, room))
            lines.push_back(std::move(piece));
    std::string current;
    try {
        for (std::size_t k = 0; k < lines.size(); ++k) {
            std::string resource, glyphs;
            char32_t outside = 0;
            // Decided per wrapped line: one character missing from the output code page sends the
            // whole line to a composite font, while its neighbours keep the normal one.
            if (converter_ && tavix::sys::FindUnmappable(*converter_, lines[k], outside)) {
                std::tie(resource, glyphs) = CompositeText(used, lines[k]);
            } else {
                int index = Fonts.IndexOf(used, OutputCodePage(), [this] { return NextObject(); });
                resource = "/F" + std::to_string(index);
                if (Fonts[index].IsCID) {
                    glyphs = "<" + Fonts.GlyphString(index, lines[k]) + ">";
                } else {
                    // Remembers the characters drawn so that EmbeddedFile can reduce the font to
                    // them at the end of the file.
                    for (char32_t c : QString::fromStdString(lines[k]).toUcs4())
                        Fonts[index].UsedChars.insert(c);
                    glyphs = "(" + PDFString(converter_ ? converter_->FromUtf8(lines[k]) : lines[k]) + ")";
                }
            }
            // The first font choice is kept apart because DrawCell writes it before the position.
            // Later lines start with T*, and name a font only when it changes: two lines "a" and
            // "b" in one font give "(a) Tj T* (b) Tj".
            if (k == 0)
                cell.FontLine = resource + " " + std::to_string(size) + " Tf";
            else
                cell.Shown += " T* ";
            if (k > 0 && resource != current)
                cell.Shown += resource + " " + std::to_string(size) + " Tf ";
            current = resource;
            cell.Shown += glyphs + " Tj";
        }
    } catch (const tavix::sys::Exception& error) {
        // Adds the place in the data, both numbers counted from 1, since the original message
        // names only the character or font trouble.
        throw tavix::sys::Exception(error.Message() + " (line " + std::to_string(Statistic.CurrentRow + 1) +
                                    ", column " + std::to_string(col + 1) + ")");
    }
    const int count = std::max<int>(1, int(lines.size()));
    // Lines are size + 2 apart, the same leading DrawCell sets. At size 10, one line needs 6 + 12
    // + 2 = 20 and three lines need 6 + 36 + 2 = 44.
    cell.Height = std::max(20, 6 + count * (size + 2) + size / 4);
    return cell;
}

// Turns a cell into a pending picture or text with its left and right edges, and queues it for
// DrawRow. The reversed layout is the exception and draws straight away.
void TKVExportToPDF::WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col,
                               const std::string& text, TAlignment alignment, const TFont* font, TColor color)
{
    TKVExportToCellFile::WriteCell(field, cellType, row, col, text, alignment, font, color);
    const bool band = mergedSpan_ > 0;
    auto position = [&](int c) {
        return c >= 0 && c < int(columnPositions_.size()) ? columnPositions_[std::size_t(c)] : marginLeft_;
    };
    const int x = position(col);
    const int last = band ? col + mergedSpan_ - 1 : col;
    // A cell reaches to the left edge of the column after it, or for a span the column after the
    // last one covered: column 1 with span 3 ends where column 4 starts. The last visible column
    // runs to the right margin instead.
    const int right = last >= VisibleColumnCount() - 1 ? pageWidth_ - marginRight_ : position(last + 1);
    // Cleared as soon as it has been used, so the next ordinary cell is not taken for a merged
    // one.
    mergedSpan_ = 0;
    bool graphicField = field && field->IsBlob() && field->DataType() == TFieldType::ftGraphic && !field->IsNull();
    QImage picture;
    // A graphic field supplies its own bytes; a graphic cell without one carries them in the text.
    // Bytes that cannot be loaded leave the picture null, and the cell is then written as text.
    if (cellType == TCellType::ctGraphic || graphicField) {
        std::string bytes = graphicField ? field->AsString() : text;
        picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
    }
    TPendingCell cell;
    if (!picture.isNull()) {
        QImage bitmap = picture.convertToFormat(QImage::Format_RGB888);
        // The number is reserved now, but the pixels are written by the next EndPage. cell.Image
        // counts from 1, so that 0 can mean no picture.
        int number = NextObject();
        imageObjects_.push_back(number);
        pageImages_.emplace_back(int(imageObjects_.size()) - 1, bitmap);
        cell.Left = x;
        cell.Right = right;
        cell.Image = int(imageObjects_.size());
        // A picture wider than its column is drawn smaller, keeping its shape.
        const int room = std::max(1, right - x - 2);
        // One pixel is taken as one point and pictures are never enlarged. A 200 by 100 picture in
        // a column 102 points wide has room for 100, so it is drawn 100 by 50 and asks for a
        // height of 54.
        cell.ImageWidth = std::min(bitmap.width(), room);
        cell.ImageHeight = std::max(1, int(std::lround(double(bitmap.height()) * cell.ImageWidth / bitmap.width())));
        cell.Height = std::max(20, cell.ImageHeight + 4);
    } else {
        // Every text needs a font: a cell without one takes the export's default font.
        TFont fallback = DefaultExportFont();
        const TFont& used = font ? *font : fallback;
        cell = TextCell(used, text, x, right, col);
        // Colour is stored only when it differs from black, as black is already the fill colour in
        // force.
        if (Options.Contains(TKVOption::soColorsFonts) && font && used.Color() != kBlack)
            cell.TextColor = used.Color();
    }
    cell.Band = band;
    if (Options.Contains(TKVOption::soColorsFonts))
        cell.Background = tavix::ui::ToQColor(color);
    if (Layout == TKVELayout::elReversedColumnar) {
        // Reversed, a row of the sheet is a column of the table: its cells
        // come one record at a time and are drawn where they belong.
        DrawCell(cell, marginTop_ + row * 20, std::max(20, cell.Height));
        return;
    }
    rowHeight_ = std::max(rowHeight_, cell.Height);
    rowCells_.push_back(std::move(cell));
}

// Draws into the current page buffer. top counts down from the upper edge of the page, and height
// is that of the whole row, so backgrounds and column lines of short cells reach as far down as
// the tallest one.
void TKVExportToPDF::DrawCell(const TPendingCell& cell, int top, int height)
{
    const int h = pageHeight_;
    // PDF counts y from the bottom of the page: on a 792 point page, a row at 36 with height 20
    // has its lower edge at 736.
    const int bottom = h - top - height;
    // Painted first because later drawing covers it. Rectangle takes one off both measures, hence
    // the one added here.
    if (cell.Background)
        Rectangle(cell.Left, bottom, cell.Right - cell.Left + 1, height + 1, *cell.Background, *cell.Background);
    if (cell.Image > 0) {
        // The matrix stretches the unit square of an image to its drawn size and would scale
        // everything after it as well; q and Q confine it to this picture.
        WriteString("q");
        WriteString(std::to_string(cell.ImageWidth) + " 0 0 " + std::to_string(cell.ImageHeight) + " " +
                    std::to_string(cell.Left + 1) + " " + std::to_string(h - top - 2 - cell.ImageHeight) + " cm");
        WriteString("/Im" + std::to_string(cell.Image) + " Do");
        WriteString("Q");
    } else if (!cell.FontLine.empty()) {
        WriteString("BT");
        if (cell.TextColor)
            WriteString(ColorLine(*cell.TextColor, true));
        WriteString(cell.FontLine);
        WriteString(std::to_string(cell.Size + 2) + " TL");
        // Td places the baseline of the first line: at size 10 and top 36 on a 792 point page, 792
        // - 36 - 3 - 10 = 743. Each T* in Shown then moves down by the leading set just before.
        WriteString(std::to_string(cell.Left + 2) + " " + std::to_string(h - top - 3 - cell.Size) + " Td " +
                    cell.Shown + " ");
        if (cell.TextColor)
            WriteString(ColorLine(kBlack, true));
        WriteString("ET");
    }
    // Drawn last so that the background does not hide it, and left out for merged cells, whose
    // span would otherwise show a line of the grid.
    if (Options.Contains(TKVOption::soColLines) && !cell.Band)
        Rectangle(cell.Left, bottom, 1, height + 1, kSilver, kSilver);
}

// Places the waiting cells now that the row's final height is known. With margins of 36 on a 792
// point page the limit is 756, so 36 rows of 20 fill a page exactly and the next one opens
// another.
void TKVExportToPDF::DrawRow()
{
    // A row that does not fit below the last one begins the next page; a
    // row taller than a whole page is drawn at the top of one all the same.
    if (rowsOnPage_ > 0 && currentY_ + rowHeight_ > pageHeight_ - marginBottom_) {
        EndPage();
        BeginPage();
    }
    for (const TPendingCell& cell : rowCells_)
        DrawCell(cell, currentY_, rowHeight_);
    rowCells_.clear();
    if (Options.Contains(TKVOption::soRowLines))
        Rectangle(marginLeft_, pageHeight_ - currentY_ - rowHeight_, pageWidth_ - marginLeft_ - marginRight_, 1,
                  kSilver, kSilver);
    currentY_ += rowHeight_;
}

void TKVExportToPDF::WriteRowEnd()
{
    if (Layout == TKVELayout::elReversedColumnar) {
        if (Options.Contains(TKVOption::soRowLines) && Statistic.CurrentRow < VisibleColumnCount())
            Rectangle(marginLeft_, pageHeight_ - currentY_ - rowHeight_, pageWidth_ - marginLeft_ - marginRight_, 1,
                      kSilver, kSilver);
        currentY_ += rowHeight_;
        if (currentY_ + rowHeight_ > pageHeight_ - marginBottom_) {
            EndPage();
            BeginPage();
        }
    } else {
        DrawRow();
    }
    // Counted after drawing: if DrawRow began a new page, BeginPage has zeroed the counter and
    // this row becomes the first on it. DrawRow relies on that to avoid leaving a page without
    // rows.
    ++rowsOnPage_;
    TKVExportToCellFile::WriteRowEnd();
}

// Returns the resource name and the glyph string for a line. It reuses the first composite font
// that covers all its characters and looks for a new one only if none does. converter_ must be
// set, as TextCell checks before calling.
std::pair<std::string, std::string> TKVExportToPDF::CompositeText(const TFont& font, const std::string& text)
{
    const QString chars = QString::fromStdString(text);
    std::size_t index = 0;
    while (index < composites_.size() && !composites_[index].Font->Covers(chars))
        ++index;
    if (index == composites_.size()) {
        auto found = tavix::ui::TPdfCompositeFont::Covering(font.family(), font.bold(), font.italic(), chars);
        if (!found) {
            char32_t c = 0;
            tavix::sys::FindUnmappable(*converter_, text, c);
            throw tavix::sys::Exception("No installed font has a glyph for the character " +
                                        tavix::sys::CharacterName(c));
        }
        // The list only grows within a file, so an index, and the /C name made from it, stays
        // valid in pages already drawn.
        composites_.push_back({NextObject(), std::move(found)});
    }
    return {"/C" + std::to_string(index + 1), composites_[index].Font->GlyphString(chars)};
}

// Runs after the last page, when the characters and glyphs used are complete and each font can be
// cut down to them. Pages refer to the fonts by numbers reserved earlier, so the late position
// does no harm.
void TKVExportToPDF::WriteFontObjects()
{
    for (const TComposite& composite : composites_)
        for (const tavix::ui::TPdfObject& object :
             composite.Font->Objects(composite.Object, [this] { return NextObject(); })) {
            if (object.HasStream) {
                StartObject(object.Number);
                WriteString(object.Dictionary);
                WriteString("stream");
                WriteRaw(object.Stream + "\r\n");
                WriteString("endstream");
                WriteString("endobj");
            } else {
                StartObject(object.Number);
                WriteString(object.Dictionary);
                WriteString("endobj");
            }
        }
    for (int i = 0; i < Fonts.Count(); ++i) {
        const TPDFFont& font = Fonts[i];
        if (font.IsCID) {
            WriteCIDFont(i, font);
            continue;
        }
        std::string fullName = PDFFullName(font.BaseName, font.CharSet);
        bool standard = IsStandardPDFFont(fullName);
        std::string encodingName = PDFEncodingName(font.FaceName, font.CharSet);
        // An empty result means the font is only named, not embedded; the tag, the /FontFile2
        // entry and the stream then all fall away together.
        const std::string file = !standard && font.CharSet != 0 ? EmbeddedFile(font) : std::string();
        const std::string tag = file.empty() ? std::string() : tavix::ui::SubsetTag(QByteArray::fromStdString(file));
        StartObject(std::stoi(font.ObjectNumber));
        WriteString("<< /Type /Font ");
        WriteString("/Name /F" + std::to_string(i) + " ");
        WriteString("/BaseFont /" + tag + font.BaseName + " ");
        int encoding = 0;
        if (standard) {
            WriteString("/Encoding /" + encodingName + " ");
        } else {
            // Reserved only on this path, because a standard font names its encoding directly and
            // an unused number would make the cross reference fail.
            encoding = NextObject();
            WriteString("/Encoding " + std::to_string(encoding) + " 0 R");
        }
        int descriptor = 0;
        TPDFFontMetrics metrics;
        if (standard || !font.IsTrueType) {
            WriteString("/Subtype /Type1 >>");
        } else {
            metrics = TPDFFonts::Metrics(font.Font, OutputCodePage());
            WriteString("/Subtype /TrueType ");
            WriteString("/FirstChar " + std::to_string(metrics.First));
            WriteString("/LastChar " + std::to_string(metrics.Last));
            std::string line = "/Widths [";
            for (int width : metrics.Widths) {
                line += std::to_string(width) + " ";
                // The array is spread over several lines merely to keep them short; a break
                // between two widths has no meaning in PDF.
                if (line.size() > 80) {
                    WriteString(line);
                    line.clear();
                }
            }
            WriteString(line + "]");
            descriptor = NextObject();
            WriteString("/FontDescriptor " + std::to_string(descriptor) + " 0 R >>");
        }
        if (!standard) {
            WriteString("endobj");
            StartObject(encoding);
            WriteString("<</Type /Encoding ");
            WriteString("/BaseEncoding /" + encodingName + " ");
            std::span<const TPDFGlyph> glyphs = GlyphList(font.CharSet);
            if (!glyphs.empty()) {
                WriteString("/Differences [");
                for (const TPDFGlyph& glyph : glyphs)
                    WriteString(std::to_string(glyph.Code) + " /" + glyph.Name);
                WriteString("]");
            }
            WriteString(">>");
        }
        // Closes the font object for a standard font, but the encoding object for the others,
        // whose font object was closed above.
        WriteString("endobj");
        if (standard || !font.IsTrueType)
            continue;
        int fontFile = file.empty() ? 0 : NextObject();
        // Estimates the stem width from the weight: 400 / 65 is 6.15, squared and rounded 38, plus
        // 50 gives 88; a weight of 700 gives 166.
        double stem = double(metrics.Weight) / 65.0;
        StartObject(descriptor);
        WriteString("<< /Type /FontDescriptor ");
        WriteString("/FontName /" + tag + fullName);
        WriteString("/FontBBox [ 0 0 0 0 ] ");
        WriteString("/Flags " + std::to_string(font.Flags));
        WriteString("/StemV " + std::to_string(std::lround(stem * stem) + 50));
        WriteString("/ItalicAngle 0");
        WriteString("/CapHeight " + std::to_string(metrics.CapHeight));
        WriteString("/Ascent " + std::to_string(metrics.Ascent));
        WriteString("/Descent " + std::to_string(metrics.Descent));
        WriteString("/MaxWidth 1000");
        if (fontFile)
            WriteString("/FontFile2 " + std::to_string(fontFile) + " 0 R");
        WriteString(">>");
        WriteString("endobj");
        if (!fontFile)
            continue;
        // Length1 is the size of the font file before packing, while WriteStream notes the packed
        // size as the stream's length.
        WriteStream(fontFile, "/Filter /FlateDecode /Length1 " + std::to_string(file.size()) + " ", Deflated(file));
    }
}

// Returns the font file reduced to the glyphs in use, or nothing when the font may not be
// embedded, is not TrueType or has no file. Callers must treat an empty result as a font that is
// only named.
std::string TKVExportToPDF::EmbeddedFile(const TPDFFont& font) const
{
    if (!font.Embeddable || !font.IsTrueType)
        return {};
    const QByteArray file = QByteArray::fromStdString(TPDFFonts::FontFile(font.Font));
    if (file.isEmpty())
        return {};
    // The glyph numbers are those of the very file embedded.
    std::set<std::uint32_t> glyphs;
    for (const auto& entry : font.UsedGlyphs)
        glyphs.insert(entry.first);
    // Characters of single-byte fonts are looked up in the file itself, whereas UsedGlyphs already
    // holds glyph numbers. The set merges both without duplicates.
    if (!font.UsedChars.empty()) {
        const QRawFont raw(file, 1000);
        std::u32string chars(font.UsedChars.begin(), font.UsedChars.end());
        for (quint32 glyph : raw.glyphIndexesForString(QString::fromUcs4(chars.data(), qsizetype(chars.size()))))
            glyphs.insert(glyph);
    }
    return tavix::ui::SubsetTrueType(file, glyphs).toStdString();
}

// For streams whose data is complete beforehand, so the length stands directly in the dictionary.
// It leaves out the CR LF before "endstream".
void TKVExportToPDF::WriteStream(int number, const std::string& dictionary, const std::string& data)
{
    StartObject(number);
    WriteString("<< " + dictionary + "/Length " + std::to_string(data.size()) + " >> ");
    WriteString("stream");
    WriteRaw(data + "\r\n");
    WriteString("endstream");
    WriteString("endobj");
}

void TKVExportToPDF::WriteCIDFont(int index, const TPDFFont& font)
{
    // A composite font: the strings are glyph numbers (Identity-H), the
    // descendant TrueType font maps them to its glyphs one to one, and the
    // ToUnicode map gives readers the characters back.
    int descendant = NextObject();
    int toUnicode = NextObject();
    int descriptor = NextObject();
    const std::string file = EmbeddedFile(font);
    const std::string name =
        (file.empty() ? std::string() : tavix::ui::SubsetTag(QByteArray::fromStdString(file))) + font.BaseName;
    StartObject(std::stoi(font.ObjectNumber));
    WriteString("<< /Type /Font ");
    WriteString("/Name /F" + std::to_string(index) + " ");
    WriteString("/BaseFont /" + name + " ");
    WriteString("/Subtype /Type0 ");
    WriteString("/Encoding /Identity-H ");
    WriteString("/DescendantFonts [ " + std::to_string(descendant) + " 0 R ] ");
    WriteString("/ToUnicode " + std::to_string(toUnicode) + " 0 R >> ");
    WriteString("endobj");
    std::vector<std::uint32_t> glyphs;
    for (const auto& entry : font.UsedGlyphs)
        glyphs.push_back(entry.first);
    // Widths come back in the order of the glyphs given, and the loop below pairs the two lists by
    // index.
    std::vector<int> widths = TPDFFonts::GlyphWidths(font.Font, glyphs);
    StartObject(descendant);
    WriteString("<< /Type /Font ");
    WriteString("/Subtype /CIDFontType2 ");
    WriteString("/BaseFont /" + name + " ");
    WriteString("/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> ");
    WriteString("/FontDescriptor " + std::to_string(descriptor) + " 0 R ");
    WriteString("/DW 1000 ");
    std::string line = "/W [";
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
        // Every entry names one glyph and its width, such as "36 [667]". Glyphs not listed take
        // the default of 1000 given by /DW.
        line += " " + std::to_string(glyphs[k]) + " [" + std::to_string(widths[k]) + "]";
        if (line.size() > 80) {
            WriteString(line);
            line.clear();
        }
    }
    WriteString(line + " ] ");
    WriteString("/CIDToGIDMap /Identity >> ");
    WriteString("endobj");
    std::string cmap = "/CIDInit /ProcSet findresource begin\r\n12 dict begin\r\nbegincmap\r\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\r\n"
                       "/CMapName /Adobe-Identity-UCS def\r\n/CMapType 2 def\r\n"
                       "1 begincodespacerange\r\n<0000> <FFFF>\r\nendcodespacerange\r\n";
    char text[64];
    // A CMap block may hold at most 100 entries, so 250 glyphs are written as blocks of 100, 100
    // and 50.
    for (std::size_t start = 0; start < glyphs.size(); start += 100) {
        std::size_t end = std::min(glyphs.size(), start + 100);
        cmap += std::to_string(end - start) + " beginbfchar\r\n";
        for (std::size_t k = start; k < end; ++k) {
            // Characters above U+FFFF are written as a UTF-16 surrogate pair: U+1F600 less 0x10000
            // is 0xF600, which splits into D83D and DE00.
            char32_t c = font.UsedGlyphs.at(glyphs[k]);
            if (c > 0xFFFF)
                std::snprintf(text, sizeof text, "<%04X> <%04X%04X>\r\n", unsigned(glyphs[k]),
                              unsigned(0xD800 + ((c - 0x10000) >> 10)), unsigned(0xDC00 + ((c - 0x10000) & 0x3FF)));
            else
                std::snprintf(text, sizeof text, "<%04X> <%04X>\r\n", unsigned(glyphs[k]), unsigned(c));
            cmap += text;
        }
        cmap += "endbfchar\r\n";
    }
    cmap += "endcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend\r\nend";
    WriteStream(toUnicode, "", cmap);
    int fontFile = file.empty() ? 0 : NextObject();
    // Only the weight and the vertical measures are used from this result; the glyph widths are
    // already in the /W array.
    TPDFFontMetrics metrics = TPDFFonts::Metrics(font.Font, 1252);
    double stem = double(metrics.Weight) / 65.0;
    StartObject(descriptor);
    WriteString("<< /Type /FontDescriptor ");
    WriteString("/FontName /" + name);
    WriteString("/FontBBox [ 0 0 0 0 ] ");
    WriteString("/Flags 4");
    WriteString("/StemV " + std::to_string(std::lround(stem * stem) + 50));
    WriteString("/ItalicAngle 0");
    WriteString("/CapHeight " + std::to_string(metrics.CapHeight));
    WriteString("/Ascent " + std::to_string(metrics.Ascent));
    WriteString("/Descent " + std::to_string(metrics.Descent));
    WriteString("/MaxWidth 1000");
    if (fontFile)
        WriteString("/FontFile2 " + std::to_string(fontFile) + " 0 R");
    WriteString(">>");
    WriteString("endobj");
    if (fontFile)
        WriteStream(fontFile, "/Filter /FlateDecode /Length1 " + std::to_string(file.size()) + " ", Deflated(file));
}

// Closes the last page, then writes everything that had to wait for the whole document: fonts,
// information, page tree and cross reference. The cross reference must stay last, since it needs
// the offset of every object.
void TKVExportToPDF::WriteFileEnd()
{
    // Cells still waiting, because their row was not ended, are drawn before the last page closes.
    if (!rowCells_.empty())
        DrawRow();
    EndPage();
    WriteFontObjects();
    StartObject(2);
    // Characters that code page 1252 lacks are substituted, so an unusual title does not stop the
    // export at its very end.
    std::string title = tavix::sys::Utf8ToCodePage(KeyGenerator, 1252, tavix::sys::TUnmappable::umSubstitute);
    WriteString("<< /Creator (Vorlane KVExport suite)");
    WriteString("/CreationDate (D:" + tavix::sys::FormatDateTime("yyyymmddhhnnss", tavix::sys::Now()) + ")");
    WriteString("/Title (" + PDFString(title) + ")");
    WriteString("/Author (KVExport)");
    WriteString("/Producer (Vorlane KVExport suite, https://www.vorlane.example)");
    WriteString("/Keywords ()");
    WriteString("/Subject () >>");
    WriteString("endobj");
    StartObject(3);
    WriteString("<< /Type /Pages ");
    std::string kids = "/Kids [ ";
    for (const PageNode& node : nodes_)
        kids += std::to_string(node.number) + " 0 R ";
    WriteString(kids + " ] ");
    // The root counts the pages, not its nodes: 23 pages give three nodes with counts of 10, 10
    // and 3, and 23 here.
    WriteString("/Count " + std::to_string(pageCount_) + " >> ");
    WriteString("endobj");
    for (const PageNode& node : nodes_) {
        StartObject(node.number);
        WriteString("<< /Type /Pages ");
        WriteString("/Kids [" + node.kids + " ] ");
        WriteString("/Count " + std::to_string(node.count) + " ");
        WriteString("/Parent 3 0 R >> ");
        WriteString("endobj");
    }
    // Taken before the "xref" line is written, since startxref must point at that keyword.
    long long xref = fileBytes_;
    // One more than the highest number in use, as the table also counts entry 0. No object may be
    // numbered or written after this point.
    int size = nextObject_;
    WriteString("xref");
    WriteString("0 " + std::to_string(size));
    WriteString("0000000000 65535 f");
    for (int number = 1; number < size; ++number) {
        auto it = offsets_.find(number);
        // A gap would leave readers with a broken reference, so a number reserved but not written
        // fails the export instead.
        if (it == offsets_.end())
            throw tavix::sys::Exception("PDF object " + std::to_string(number) + " was never written");
        // Each entry must be exactly 20 bytes: ten digits, the 8 characters of " 00000 n" and the
        // CR LF that WriteString adds.
        WriteString(Padded(it->second, 10, '0') + " 00000 n");
    }
    WriteString("trailer");
    WriteString("<< /Root 1 0 R ");
    WriteString("/Info 2 0 R ");
    WriteString("/Size " + std::to_string(size) + " >> ");
    WriteString("startxref");
    WriteString(std::to_string(xref));
    WriteString("%%EOF");
    Fonts.Clear();
    composites_.clear();
    TKVExportToCellFile::WriteFileEnd();
}

} // namespace tavix::exporter
