// The RTF writer's hooks: the opening and information group, page settings,
// the bordered table and its cells, pictures, and the font and colour tables
// written ahead of the body when the file ends.

#include "export/KVE2RTF.h"

#include "export/MarkupText.h"
#include "platform/db/Field.h"
#include "platform/sys/TempFiles.h"
#include "platform/sys/TextEncoding.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <unistd.h>
#include <vector>

namespace tavix::exporter {

namespace {

const char* const kCrLf = "\r\n";
// Serves twice: WriteString flushes the body once this many bytes are waiting, and WriteFileEnd
// reads the body back in pieces of this size.
constexpr std::size_t kBodyChunk = 64 * 1024;
// The page named in a document whose texts all go as ASCII or Unicode words.
constexpr int kPlainPage = 1252;
// Twips of the page when the export names none: US Letter with the
// format's own default margins of an inch and a quarter.
constexpr int kDefaultPaperWidth = 12240, kDefaultPaperMargin = 1800;
// The literal \trleft36 in WriteDataBegin repeats this value, so the two must change together or
// the cell edges no longer start where the row does.
constexpr int kTableLeft = 36;

std::string Hex2(unsigned char byte)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02x", byte);
    return text;
}

std::string UnicodeWord(long c)
{
    return "\\u" + std::to_string(c > 0x7FFF ? c - 0x10000 : c) + "?";
}

// Reads errno, so it must be called straight after the failing call, before anything else can
// overwrite it.
[[noreturn]] void RaiseBodyError()
{
    throw tavix::sys::Exception(std::string("Cannot write the temporary RTF body: ") + std::strerror(errno));
}

} // namespace

TKVExportToRTF::TKVExportToRTF(QObject* parent) : TKVExportToCellFile(parent)
{
    SetTableType(TTableTypeExport::teRTF);
}

// An export that ends early by an exception still gives its descriptor back here.
TKVExportToRTF::~TKVExportToRTF() { CloseBody(); }

// The result lacks its leading backslash, which WriteFileBegin supplies after \creatim. A stamp at
// exact midnight carries the date alone; 5 March 2024 14:07 gives yr2024\mo3\dy5\hr14\min7.
std::string TKVExportToRTF::CreationStamp(tavix::sys::TDateTime stamp)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    tavix::sys::DecodeDateTime(stamp, year, month, day, hour, minute, second, msec);
    std::string text = "yr" + std::to_string(year) + "\\mo" + std::to_string(month) + "\\dy" + std::to_string(day);
    if (hour || minute || second || msec)
        text += "\\hr" + std::to_string(hour) + "\\min" + std::to_string(minute);
    return text;
}

// Rounds to the nearest twip rather than cutting off: 2.54 centimetres is 1440.18 and gives 1440,
// the same as one inch.
int TKVExportToRTF::MarginTwips(double value, TKVEMeasure measure)
{
    // Twips are 1/20 point; a pica is 12 points, a centimetre 567 twips.
    double factor = 20;
    switch (measure) {
    case TKVEMeasure::emInch: factor = 1440; break;
    case TKVEMeasure::emCentimeters: factor = 567; break;
    case TKVEMeasure::emPicas: factor = 240; break;
    case TKVEMeasure::emPoint: factor = 20; break;
    }
    return int(std::lround(value * factor));
}

// Turns UTF-8 text into RTF that is pure ASCII. Characters beyond ASCII are tried in the export
// code page first and become Unicode words when there is no converter or it refuses them.
std::string TKVExportToRTF::Escaped(const std::string& text) const
{
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        // Kept because NextCodePoint moves i past the character, and the converter below needs
        // that character's original bytes.
        std::size_t start = i;
        long c = NextCodePoint(text, i);
        if (c < 0) {
            out += '?';
            continue;
        }
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            // The blank ends the control word and is not shown; without it a following letter
            // would be read as part of the word.
            out += "\\line ";
        } else if (c == '\r') {
            // Dropped so that a CR LF pair yields a single \line.
            continue;
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c < 0x20) {
            out += "\\'" + Hex2(static_cast<unsigned char>(c));
        } else if (c < 0x80) {
            out += char(c);
        } else {
            std::string bytes;
            bool mapped = false;
            if (converter_) {
                try {
                    bytes = converter_->FromUtf8(std::string_view(text).substr(start, i - start));
                    mapped = true;
                } catch (const tavix::sys::Exception&) {
                }
            }
            if (mapped) {
                // A character may take several bytes in the code page, and each byte gets its own
                // \' escape.
                for (char b : bytes)
                    out += "\\'" + Hex2(static_cast<unsigned char>(b));
            } else if (c > 0xFFFF) {
                long v = c - 0x10000;
                out += UnicodeWord(0xD800 + (v >> 10)) + UnicodeWord(0xDC00 + (v & 0x3FF));
            } else {
                out += UnicodeWord(c);
            }
        }
    }
    return out;
}

void TKVExportToRTF::BeginExport()
{
    // UTF-8 is no page of RTF's own: every character beyond ASCII then goes
    // as a Unicode word, which needs no page at all.
    if (OutputCodePage() != tavix::sys::kUtf8CodePage)
        converter_.emplace(OutputCodePage());
    TKVExportToCellFile::BeginExport();
}

void TKVExportToRTF::EndExport()
{
    CloseBody();
    TKVExportToCellFile::EndExport();
    // BeginExport sets the converter but does not clear it, so a later UTF-8 export would
    // otherwise inherit this one's page.
    converter_.reset();
}

void TKVExportToRTF::OpenBody()
{
    CloseBody();
    std::string name;
    bodyFd_ = tavix::sys::CreateExclusiveFile(tavix::sys::TempDirectory(), "KVE", ".rtf", name);
    // Only this process holds the body: the name is gone at once, the data with the descriptor.
    ::unlink(name.c_str());
    body_.clear();
}

// May be called repeatedly, since the descriptor is -1 after the first time. Text not yet flushed
// is discarded, and later strings go straight to the output again.
void TKVExportToRTF::CloseBody()
{
    if (bodyFd_ >= 0)
        ::close(bodyFd_);
    bodyFd_ = -1;
    body_.clear();
    BodyBuffered = false;
}

// A write may take only part of the data, so the loop continues from where it stopped and retries
// after a signal. The buffer is emptied only once all of it is written.
void TKVExportToRTF::FlushBody()
{
    std::size_t done = 0;
    while (done < body_.size()) {
        ssize_t n = ::write(bodyFd_, body_.data() + done, body_.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseBodyError();
        }
        done += std::size_t(n);
    }
    body_.clear();
}

// The switch between the two destinations: while BodyBuffered is set, text collects for the
// temporary body; otherwise it goes directly to the output. The buffer can pass the chunk size by
// the length of one text, such as a large picture.
void TKVExportToRTF::WriteString(const std::string& text)
{
    if (!BodyBuffered) {
        TKVExportToCellFile::WriteString(text);
        return;
    }
    body_ += text;
    if (body_.size() >= kBodyChunk)
        FlushBody();
}

// Returns the font's place in order of first use, which is the number the cells name as \f. The
// list must therefore keep its order until WriteFileEnd writes the table from it.
int TKVExportToRTF::FontIndex(const std::string& name)
{
    auto it = std::find(FontList.begin(), FontList.end(), name);
    if (it != FontList.end())
        return int(it - FontList.begin());
    FontList.push_back(name);
    return int(FontList.size()) - 1;
}

// The place returned counts from 0, while the written colour table has an empty entry in front, so
// callers add 1.
int TKVExportToRTF::ColorIndex(int rgb)
{
    auto it = std::find(ColorList.begin(), ColorList.end(), rgb);
    if (it != ColorList.end())
        return int(it - ColorList.begin());
    ColorList.push_back(rgb);
    return int(ColorList.size()) - 1;
}

void TKVExportToRTF::WriteFileBegin()
{
    OpenBody();
    FontList.clear();
    ColorList.clear();
    // The opening line has to reach the output ahead of the font and colour tables, so it bypasses
    // the body.
    BodyBuffered = false;
    const int page = converter_ ? OutputCodePage() : kPlainPage;
    WriteString("{\\rtf1\\ansi\\ansicpg" + std::to_string(page) + "\\uc1" + kCrLf);
    // From here on everything waits in the body, because the fonts and colours are known only
    // after the last cell.
    BodyBuffered = true;
    std::string generator = Escaped(KeyGenerator);
    WriteString("{\\*\\generator " + generator + ";}" + "{\\info{\\operator " + generator + "}" +
                "{\\*\\company Vorlane Software}" + "{\\creatim\\" + CreationStamp(tavix::sys::Now()) + "}" +
                "{\\title " + generator + "}" + "}" + kCrLf);
    WriteString("{\\header \\pard\\plain {" + generator + " \\par }}" + kCrLf);
    if (!PageSetup.UseDefault)
        WriteString("\\margl" + std::to_string(MarginTwips(PageSetup.LeftMargin, PageSetup.Measure)) + "\\margr" +
                    std::to_string(MarginTwips(PageSetup.RightMargin, PageSetup.Measure)) + "\\margt" +
                    std::to_string(MarginTwips(PageSetup.TopMargin, PageSetup.Measure)) + "\\margb" +
                    std::to_string(MarginTwips(PageSetup.BottomMargin, PageSetup.Measure)) + kCrLf);
    // A4 at 567 twips to the centimetre: 21 x 567 = 11907. Other orientations write no paper size.
    // TextWidthTwips uses the same widths and must stay in step.
    if (PageSetup.Orientation == TKVEOrientation::emPortrait)
        WriteString(std::string("\\paperw11907\\paperh16840") + kCrLf);
    else if (PageSetup.Orientation == TKVEOrientation::emLandscape)
        WriteString(std::string("\\paperw16840\\paperh11907") + kCrLf);
    TKVExportToCellFile::WriteFileBegin();
}

void TKVExportToRTF::WriteFileEnd()
{
    // Still goes to the body: the brace closes the group opened by {\rtf1 and so must come last in
    // the file.
    WriteString("\\par}");
    BodyBuffered = false;
    std::string fonts = "{\\fonttbl";
    for (std::size_t i = 0; i < FontList.size(); ++i)
        fonts += "{\\f" + std::to_string(i) + " " + Escaped(FontList[i]) + "}";
    WriteString(fonts + "}" + kCrLf);
    // The lone semicolon is entry 0, the reader's automatic colour; the colours of ColorList
    // follow from entry 1.
    std::string colors = "{\\colortbl;";
    for (int rgb : ColorList)
        colors += "\\red" + std::to_string((rgb >> 16) & 0xFF) + "\\green" + std::to_string((rgb >> 8) & 0xFF) +
                  "\\blue" + std::to_string(rgb & 0xFF) + ";";
    WriteString(colors + "}" + kCrLf);
    // The tail of the body, smaller than a chunk, is still in memory and must be on disk before
    // the read starts.
    FlushBody();
    // The file has no name any more, so it is reread through the same descriptor from its
    // beginning.
    if (::lseek(bodyFd_, 0, SEEK_SET) < 0)
        RaiseBodyError();
    std::string chunk(kBodyChunk, '\0');
    for (;;) {
        ssize_t n = ::read(bodyFd_, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseBodyError();
        }
        if (n == 0)
            break;
        TKVExportToCellFile::WriteString(chunk.substr(0, std::size_t(n)));
    }
    CloseBody();
    FontList.clear();
    ColorList.clear();
    TKVExportToCellFile::WriteFileEnd();
}

void TKVExportToRTF::WriteDimension(int rowCount, int colCount)
{
    TKVExportToCellFile::WriteDimension(rowCount, colCount);
    // Sizes the list that WriteColumnWidth checks its index against, so this must run first. A
    // column stays empty until its width arrives.
    ColumnWidths.assign(std::size_t(std::max(0, colCount)), std::nullopt);
}

void TKVExportToRTF::WriteColumnWidth(int col, int width)
{
    TKVExportToCellFile::WriteColumnWidth(col, width);
    if (col < 0 || col >= int(ColumnWidths.size()))
        throw tavix::sys::Exception("List index out of bounds (" + std::to_string(col) + ")");
    // WriteDataBegin multiplies this by 20 and adds 10: a width of 20 becomes 260 here and 5210
    // twips there.
    ColumnWidths[std::size_t(col)] = width * 13;
}

// The row's layout is written once, ahead of the data; WriteRowEnd adds just \row, so the rows
// share these cell edges.
void TKVExportToRTF::WriteDataBegin()
{
    TKVExportToCellFile::WriteDataBegin();
    std::string text = std::string("\\par") + kCrLf + "\\trowd\\irow\\trautofit1\\trql\\trgaph0\\trleft36" + kCrLf;
    std::vector<int> widths;
    for (int i = 0; i + 1 < int(ColumnWidths.size()); ++i)
        if (ColumnWidths[std::size_t(i)])
            widths.push_back(*ColumnWidths[std::size_t(i)] * 20 + 10);
    // A table wider than the page would be squeezed by whatever prints it,
    // most columns to a few characters: the columns shrink together to fit.
    const long total = std::accumulate(widths.begin(), widths.end(), 0L);
    const long room = TextWidthTwips() - kTableLeft;
    int x = kTableLeft;
    for (int width : widths) {
        // \cellx takes a cell's right edge, not its width, hence the running sum. On the default
        // page the room is 8604 twips, so four widths of 5210, 20840 in all, shrink to 2151 each
        // and the last edge falls at 8640. Rounding down keeps the sum within the room, and the
        // minimum of 1 keeps the edges rising.
        x += total > room && total > 0 ? int(std::max(1L, long(width) * room / total)) : width;
        text += "\\clbrdrl\\brdrth \\clbrdrr\\brdrth \\clbrdrt\\brdrth \\clbrdrb\\brdrth \\cellx" + std::to_string(x) +
                kCrLf;
    }
    WriteString(text);
}

// Paper less left and right margins: with no orientation and default margins, 12240 - 3600 = 8640.
// The lower limit leaves WriteDataBegin at least one twip of room even when the margins exceed the
// paper.
int TKVExportToRTF::TextWidthTwips() const
{
    int paper = kDefaultPaperWidth;
    if (PageSetup.Orientation == TKVEOrientation::emPortrait)
        paper = 11907;
    else if (PageSetup.Orientation == TKVEOrientation::emLandscape)
        paper = 16840;
    int margins = 2 * kDefaultPaperMargin;
    if (!PageSetup.UseDefault)
        margins = MarginTwips(PageSetup.LeftMargin, PageSetup.Measure) +
                  MarginTwips(PageSetup.RightMargin, PageSetup.Measure);
    return std::max(kTableLeft + 1, paper - margins);
}

void TKVExportToRTF::WriteDataEnd()
{
    // Resets the paragraph properties, or the text after the table would still carry \intbl from
    // the last cell.
    WriteString(std::string("\\pard") + kCrLf);
    TKVExportToCellFile::WriteDataEnd();
}

void TKVExportToRTF::WriteRowEnd()
{
    WriteString(InTable ? std::string("\\row") + kCrLf : std::string(" \\par") + kCrLf);
    TKVExportToCellFile::WriteRowEnd();
}

// Outside the table the text goes out without font, colour or alignment. In the table a cell is a
// picture or a formatted group, and a picture that cannot be decoded or saved as a bitmap falls
// through to the text form.
void TKVExportToRTF::WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col,
                               const std::string& text, TAlignment alignment, const TFont* font, TColor color)
{
    TKVExportToCellFile::WriteCell(field, cellType, row, col, text, alignment, font, color);
    if (!InTable) {
        WriteString(Escaped(text));
        return;
    }
    bool graphicField = field && field->IsBlob() && field->DataType() == TFieldType::ftGraphic && !field->IsNull();
    if (cellType == TCellType::ctGraphic || graphicField) {
        // A graphic field supplies the picture's bytes itself; otherwise the text passed in is
        // taken as the image data.
        std::string bytes = graphicField ? field->AsString() : text;
        QImage picture;
        picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
        QByteArray bitmap;
        QBuffer buffer(&bitmap);
        if (!picture.isNull() && buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "BMP") &&
            bitmap.size() > 14) {
            // The device-independent bitmap is the file less its 14-byte file header.
            WriteString("{\\pict\\dibitmap " + bitmap.mid(14).toHex().toStdString() + " }\\cell");
            return;
        }
    }
    // \pard clears the previous cell's alignment, which is why left alignment needs no word of its
    // own.
    std::string cell = "\\pard\\intbl\\li30\\ri30";
    if (alignment == TAlignment::taRightJustify)
        cell += "\\qr";
    else if (alignment == TAlignment::taCenter)
        cell += "\\qc";
    // The group confines font, style and colours to this cell.
    cell += "{";
    if (Options.Contains(TKVOption::soColorsFonts)) {
        if (font) {
            // \fs counts in half points, so a 10-point font is written as \fs20.
            cell += "\\f" + std::to_string(FontIndex(font->family().toStdString())) + "\\fs" +
                    std::to_string(font->pointSize() * 2);
            if (font->italic())
                cell += "\\i";
            if (font->bold())
                cell += "\\b";
            if (font->underline())
                cell += "\\ul";
        }
        // White counts as no background and adds no colour. The mask below drops the alpha byte,
        // leaving the red, green and blue that WriteFileEnd takes apart.
        QColor background = tavix::ui::ToQColor(color);
        if (background.rgb() != QColor(Qt::white).rgb())
            cell += "\\highlight" + std::to_string(ColorIndex(int(background.rgb() & 0xFFFFFF)) + 1);
        if (font && font->Color().rgb() != QColor(Qt::white).rgb())
            cell += "\\cf" + std::to_string(ColorIndex(int(font->Color().rgb() & 0xFFFFFF)) + 1);
    }
    // A blank only ends a control word; right after the brace it would be
    // the value's first character.
    if (cell.back() != '{')
        cell += ' ';
    WriteString(cell + Escaped(text) + "}\\cell");
}

} // namespace tavix::exporter
