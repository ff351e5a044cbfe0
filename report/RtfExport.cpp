// RTF writing: the header into the file, the body gathered in memory while
// fonts and colours are met, then the font and colour tables and the body.
#include "report/RtfExport.h"

#include "report/BmpWriter.h"

#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavix::report {

// Turns the collected cells into an RTF document by filling the hooks that the base class calls
// from its Save. BeginFile writes the opening of the document at once, while the row definition,
// cells and row ends go into body_, and each new font or colour is added to its list as a cell
// first uses it. EndFile can therefore write complete tables before the body that refers to them
// by position. Sizes pass through Twips, where 100 page units become 1440 twips.
int Twips(double value) { return int(std::lround(value * 14.4)); }

namespace {

// Adds an entry to a table, starting a new line before it would pass 254
// characters.
void TableEntry(std::string& table, std::size_t& lineStart, const std::string& entry) {
    // lineStart is the offset of the current line within the table and is carried by the caller
    // from entry to entry. A line of 250 characters and an entry of 10 would make 260, so the
    // entry moves to a new line. Entries are not split: one longer than the limit stands on a line
    // of its own.
    if (table.size() - lineStart + entry.size() > 254) {
        table += "\r\n";
        lineStart = table.size();
    }
    table += entry;
}

} // namespace

std::string TKVRExportToRTF::Escaped(const QString& text) const {
    std::string out;
    // Works on whole code points, so a surrogate pair is looked up in the code page as one
    // character.
    for (const char32_t c : text.toUcs4()) {
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += char(c);
            continue;
        }
        if (c >= 32 && c < 128) {
            out += char(c);
            continue;
        }
        std::string bytes;
        try {
            // umRaise is needed here: with substitution a character outside the code page would
            // become a replacement and never reach the Unicode form below.
            bytes = sys::Utf8ToCodePage(QString::fromUcs4(&c, 1).toStdString(), CodePage, sys::TUnmappable::umRaise);
        } catch (const sys::EConvertError&) {
            // Not in the code page: its UTF-16 units as signed 16-bit
            // numbers, "?" for readers without Unicode.
            for (const QChar unit : QString::fromUcs4(&c, 1))
                out += "\\u" + std::to_string(std::int16_t(unit.unicode())) + "?";
            continue;
        }
        for (const char byte : bytes) {
            char hex[8];
            // The byte is made unsigned first, so E9 prints as \'e9 and is not widened with
            // leading ff digits.
            std::snprintf(hex, sizeof hex, "\\'%02x", unsigned(static_cast<unsigned char>(byte)));
            out += hex;
        }
    }
    return out;
}

void TKVRExportToRTF::Save(const std::string& fileName) {
    fonts_.clear();
    colors_.clear();
    body_.clear();
    // Empties the lists and gives up the body's memory on leaving Save, also when the export
    // throws.
    struct TRelease {
        TKVRExportToRTF& Self;
        ~TRelease() {
            Self.fonts_.clear();
            Self.colors_.clear();
            Self.body_.clear();
            Self.body_.shrink_to_fit();
        }
    } release{*this};
    TKVRExportToSpreadsheet::Save(fileName);
}

void TKVRExportToRTF::BeginFile() {
    // The brace opened here encloses the whole document and is closed by the last text EndFile
    // adds to the body.
    WriteText("{\\rtf1\\ansi\\ansicpg" + std::to_string(CodePage) + "\\uc1\r\n");
    body_ += "{\\*\\generator KVReport Designer;}";
    body_ += "{\\info{\\operator " + Escaped(GetVersionText()) + "}";
    body_ += "{\\*\\company Vorlane Software}";
    const QDateTime now = Now();
    body_ += "{\\creatim\\yr" + std::to_string(now.date().year()) + "\\mo" + std::to_string(now.date().month()) +
             "\\dy" + std::to_string(now.date().day());
    // A time of exactly midnight is taken as a date without a time, and hour and minute are left
    // out.
    if (now.time() != QTime(0, 0))
        body_ += "\\hr" + std::to_string(now.time().hour()) + "\\min" + std::to_string(now.time().minute());
    body_ += "}";
    const TKVProperty& properties = Properties();
    if (!properties.Title.isEmpty())
        body_ += "{\\title " + Escaped(properties.Title) + "}";
    if (!properties.Author.isEmpty())
        body_ += "{\\author " + Escaped(properties.Author) + "}";
    body_ += "}\r\n";
    if (!properties.Title.isEmpty())
        body_ += "{\\header \\pard\\plain {" + Escaped(properties.Title) + " \\par }}\r\n";
}

void TKVRExportToRTF::WriteDimensions(int, int) {
    // The row definition is written once, ahead of the cells. EndRow adds only \row, so the rows
    // share these borders and column edges.
    body_ += "\\par\r\n\\paperw" + std::to_string(Twips(OutputWidth)) + "\\paperh" +
             std::to_string(Twips(OutputHeight)) + "\r\n";
    body_ += "\\trowd\\irow\\trautofit1\\trql\\trgaph0\\trleft" + std::to_string(Twips(OffsetX)) + "\r\n";
    // A cell's \cellx is its right edge: the next column's left, the last
    // one's the output's width.
    const std::vector<int>& columns = Columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // With columns at 0 and 100 and an output width of 300, the edges are 100 and 300, written
        // as \cellx1440 and \cellx4320. The max keeps the last cell at least one unit wide when
        // the output ends at or before its left edge.
        const int right = i + 1 < columns.size() ? columns[i + 1] : std::max(OutputWidth, columns[i] + 1);
        body_ += "\\clbrdrl\\brdrth \\clbrdrr\\brdrth \\clbrdrt\\brdrth \\clbrdrb\\brdrth \\cellx" +
                 std::to_string(Twips(right)) + "\r\n";
    }
}

void TKVRExportToRTF::EndRow() { body_ += "\\row\r\n"; }

void TKVRExportToRTF::WriteCell(TCellContent kind, const TKVRMFERecord* cell, int, int, const QString& text,
                                std::uint8_t alignment, ui::TColor) {
    std::string content;
    if (kind == TCellContent::Text && cell) {
        const TKVRFont font = cell->Font ? *cell->Font : TKVRFont{};
        content += alignment == 1 ? "\\qr" : alignment == 2 ? "\\qc" : "";
        // A font's position in the list is its \f number. New names go to the end, so numbers
        // already written into the body stay right.
        auto found = std::find(fonts_.begin(), fonts_.end(), font.Name);
        if (found == fonts_.end())
            found = fonts_.insert(fonts_.end(), font.Name);
        // \fs counts half points, so a 10 point font is written as \fs20.
        content += "{\\f" + std::to_string(found - fonts_.begin()) + "\\fs" + std::to_string(2 * FontPoints(font));
        content += std::string(font.Italic ? "\\i" : "") + (font.Bold ? "\\b" : "") + (font.Underline ? "\\ul" : "");
        if (font.Color != ui::clWhite) {
            auto colour = std::find(colors_.begin(), colors_.end(), font.Color);
            if (colour == colors_.end())
                colour = colors_.insert(colors_.end(), font.Color);
            // The colour table begins with an empty entry 0, so the first colour in the list is
            // \cf1. White text gets no \cf and does not enter the table.
            content += "\\cf" + std::to_string(colour - colors_.begin() + 1);
        }
        // The space ends the last control word; without it, letters or digits at the start of the
        // text would be read as part of that word.
        content += " " + Escaped(text) + "}";
    } else if (cell && cell->Kind == TCellKind::Picture && !cell->Picture.isNull()) {
        const std::vector<std::uint8_t> file = BmpBytes(cell->Picture, 24);
        static const char digits[] = "0123456789abcdef";
        content += "{\\pict\\dibitmap ";
        content.reserve(content.size() + 2 * file.size() + 2);
        for (std::size_t i = 14; i < file.size(); ++i) {  // the DIB: the file without its file header
            content += digits[file[i] >> 4];
            content += digits[file[i] & 15];
        }
        content += " }";
    }
    // \pard resets the paragraph for each cell, so the alignment of one cell does not carry over
    // to the next. An empty cell still writes \cell, which keeps the row's cells in step with its
    // column edges.
    body_ += "\\pard\\intbl\\li30\\ri30" + content + "\\cell ";
}

// Runs after the last cell, when both lists are complete. The order of the writes matters: the
// tables must stand between the header already in the file and the body.
void TKVRExportToRTF::EndFile() {
    body_ += "\\pard\\par}";
    if (!fonts_.empty()) {
        std::string table = "{\\fonttbl";
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < fonts_.size(); ++i)
            TableEntry(table, lineStart, "{\\f" + std::to_string(i) + " " + Escaped(fonts_[i]) + "}");
        TableEntry(table, lineStart, "}");
        WriteText(table + "\r\n");
    }
    if (!colors_.empty()) {
        std::string table = "{\\colortbl;";
        std::size_t lineStart = 0;
        for (const ui::TColor c : colors_)
            TableEntry(table, lineStart,
                       "\\red" + std::to_string(RedOf(c)) + "\\green" + std::to_string(GreenOf(c)) + "\\blue" +
                           std::to_string(BlueOf(c)) + ";");
        TableEntry(table, lineStart, "}");
        WriteText(table + "\r\n");
    }
    WriteText(body_);
}

} // namespace tavix::report
