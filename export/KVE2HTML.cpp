// The HTML writer's hooks: the page template around the export, the table,
// its rows and cells with colours, fonts, widths and spans, nested tables
// for detail levels and the pictures of graphic fields.

#include "export/KVE2HTML.h"

#include "platform/db/Field.h"
#include "platform/sys/FormatDateTime.h"

#include <QFile>
#include <QImage>

#include <cmath>
#include <cstdio>

namespace tavix::exporter {

namespace {

const char* const kCrLf = "\r\n";

std::string AlignmentText(TAlignment alignment)
{
    switch (alignment) {
    case TAlignment::taRightJustify: return "align=\"right\"";
    case TAlignment::taCenter: return "align=\"center\"";
    default: return std::string();
    }
}

std::size_t FindBodyEnd(const QString& line)
{
    qsizetype at = line.indexOf(QStringLiteral("</BODY>"), 0, Qt::CaseInsensitive);
    return at < 0 ? std::string::npos : std::size_t(at);
}

// The kind of picture the bytes hold, by their signature.
TKVEGraphicKind KindOf(const std::string& bytes)
{
    if (bytes.size() >= 4 && bytes.compare(0, 4, std::string("\0\0\1\0", 4)) == 0)
        return TKVEGraphicKind::gkIcon;
    if (bytes.size() >= 44 && bytes.compare(40, 4, " EMF") == 0)
        return TKVEGraphicKind::gkEnhancedMetafile;
    if (bytes.size() >= 4 && bytes.compare(0, 4, "\xD7\xCD\xC6\x9A") == 0)
        return TKVEGraphicKind::gkMetafile;
    return TKVEGraphicKind::gkBitmap;
}

} // namespace

TKVExportToHTML::TKVExportToHTML(QObject* parent) : TKVExportToCellFile(parent)
{
    AddTitle = true;
    SetTableType(TTableTypeExport::teHTML);
}

void TKVExportToHTML::GetFieldText(tavix::db::TField* field, std::string& text)
{
    TKVExportToCellFile::GetFieldText(field, text);
    if (!Options.Contains(TKVOption::soFieldMask) || !field || field->IsNull())
        return;
    FormatDateText(field, text);
}

void TKVExportToHTML::BeginExport()
{
    encoder_.emplace(OutputCodePage());
    PictureNumber = 1;
    TKVExportToCellFile::BeginExport();
}

void TKVExportToHTML::EndExport()
{
    TKVExportToCellFile::EndExport();
    encoder_.reset();
}

void TKVExportToHTML::WriteString(const std::string& text)
{
    TKVExportToCellFile::WriteString(encoder_ ? encoder_->Encode(text) : text);
}

std::string TKVExportToHTML::ColorAttribute(TColor color, bool background) const
{
    QColor rgb = tavix::ui::ToQColor(color);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%.2X%.2X%.2X", rgb.red() & 0xFF, rgb.green() & 0xFF, rgb.blue() & 0xFF);
    if (std::string(digits) == "000000")
        return std::string();
    return std::string(background ? "bg" : "") + "color=\"#" + digits + "\"";
}

std::string TKVExportToHTML::FontSizeCode(int pointSize)
{
    if (pointSize >= 6 && pointSize <= 7)
        return "1";
    if (pointSize >= 8 && pointSize <= 9)
        return "2";
    if (pointSize >= 14 && pointSize <= 17)
        return "4";
    if (pointSize >= 18 && pointSize <= 23)
        return "5";
    if (pointSize >= 24 && pointSize <= 35)
        return "6";
    return "-1";
}

std::string TKVExportToHTML::FontMarkup(const std::string& text, const TFont* font) const
{
    if (!font || !Options.Contains(TKVOption::soColorsFonts))
        return text;
    std::string t = text;
    if (font->underline())
        t = "<u>" + t + "</u>";
    if (font->italic())
        t = "<i>" + t + "</i>";
    if (font->bold())
        t = "<b>" + t + "</b>";
    std::string result = "<font ";
    std::string name = font->family().toStdString();
    if (name != "MS Sans Serif") {
        std::string escaped;
        EscapeEntities(name, escaped);
        result += "face=\"" + escaped + "\" ";
    }
    std::string size = FontSizeCode(font->pointSize());
    if (size != "-1")
        result += "size=" + size;
    std::string color = ColorAttribute(tavix::ui::FromQColor(font->Color()), false);
    result += color.empty() ? ">" : " " + color + ">";
    return result + t + "</font>";
}

void TKVExportToHTML::WriteFileBegin()
{
    TKVExportToCellFile::WriteFileBegin();
    PendingColSpan.clear();
    PatternLine = 0;
    if (HTMLPattern.isEmpty()) {
        PatternIsDefault = true;
        std::string page = std::string("<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\"\r\n") +
                           "content=\"text/html; charset=" + CharsetName(OutputCodePage()) + "\">\r\n" +
                           "<meta name=\"GENERATOR\" content=\"KVExport 4.88\">\r\n" + "<title>" +
                           LanguageString(6) + "</title>\r\n</head>\r\n\r\n<body bgcolor=\"#FFFFFF\">\r\n" +
                           "</body>\r\n</html>";
        HTMLPattern.append(QString::fromStdString(page));
    }
    for (; PatternLine < HTMLPattern.size(); ++PatternLine) {
        const QString& line = HTMLPattern[PatternLine];
        std::size_t at = FindBodyEnd(line);
        if (at == std::string::npos) {
            WriteString(line.toStdString() + kCrLf);
            continue;
        }
        WriteString(line.left(qsizetype(at)).toStdString() + kCrLf);
        break;
    }
}

void TKVExportToHTML::WriteFileEnd()
{
    TKVExportToCellFile::WriteFileEnd();
    for (; PatternLine < HTMLPattern.size(); ++PatternLine) {
        const QString& line = HTMLPattern[PatternLine];
        std::size_t at = FindBodyEnd(line);
        WriteString((at == std::string::npos ? line : line.mid(qsizetype(at))).toStdString() + kCrLf);
    }
    if (PatternIsDefault) {
        HTMLPattern.clear();
        PatternIsDefault = false;
    }
}

void TKVExportToHTML::WriteDimension(int rowCount, int colCount)
{
    TKVExportToCellFile::WriteDimension(rowCount, colCount);
    ColumnWidths.assign(std::size_t(std::max(0, colCount)), 0);
}

void TKVExportToHTML::WriteColumnWidth(int col, int width)
{
    TKVExportToCellFile::WriteColumnWidth(col, width);
    if (col < 0 || col >= int(ColumnWidths.size()))
        throw tavix::sys::Exception("List index out of bounds (" + std::to_string(col) + ")");
    ColumnWidths[std::size_t(col)] = width;
}

void TKVExportToHTML::WriteDataBegin()
{
    TKVExportToCellFile::WriteDataBegin();
    std::string attributes = Options.Contains(TKVOption::soColLines) || Options.Contains(TKVOption::soRowLines)
                                 ? "border=\"1\""
                                 : "border=\"0\"";
    if (OnGetExtHTMLTableParamsEvent)
        OnGetExtHTMLTableParamsEvent(*this, attributes);
    if (TKVEDataLevel* level = Statistic.CurrentLevel) {
        std::string text = "<tr>";
        for (int i = 0; i < level->ShiftCount; ++i)
            text += "<td>&nbsp;</td>";
        text += "<td colspan=" + std::to_string(Columns.Count() - level->ShiftCount) + ">" + kCrLf;
        WriteString(text);
    }
    WriteString("<table " + attributes + ">" + kCrLf);
}

void TKVExportToHTML::WriteDataEnd()
{
    TKVExportToCellFile::WriteDataEnd();
    WriteString("</table>\r\n\r\n");
    if (Statistic.CurrentLevel)
        WriteString("</td></tr>\r\n");
}

void TKVExportToHTML::WriteRowBegin()
{
    TKVExportToCellFile::WriteRowBegin();
    if (!InTable)
        return;
    std::string text;
    if (OnGetExtHTMLRowParamsEvent)
        OnGetExtHTMLRowParamsEvent(*this, text);
    WriteString("<tr" + text + ">" + kCrLf);
}

void TKVExportToHTML::WriteRowEnd()
{
    if (InTable)
        WriteString("</tr>\r\n");
    TKVExportToCellFile::WriteRowEnd();
}

void TKVExportToHTML::WriteMergedCell(TCellType cellType, int row, int col, int span, const std::string& text,
                                      TAlignment alignment, const TFont* font, TColor color)
{
    if (span >= 2)
        PendingColSpan = "colspan=\"" + std::to_string(span) + "\"";
    else
        PendingColSpan.clear();
    TKVExportToCellFile::WriteMergedCell(cellType, row, col, span, text, alignment, font, color);
}

bool TKVExportToHTML::SavePicture(tavix::db::TField* field, std::string& name, int& width, int& height)
{
    std::string bytes = field->AsString();
    QImage picture;
    picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
    TKVEGraphicKind kind = KindOf(bytes);
    if (picture.isNull() && kind == TKVEGraphicKind::gkBitmap)
        return false;
    GraphicFileName(FileName, PictureNumber, kind, name);
    ++PictureNumber;
    bool saved = false;
    if (kind == TKVEGraphicKind::gkBitmap) {
        saved = picture.save(QString::fromStdString(name), "BMP");
    } else {
        // Icons and metafiles keep their own bytes under their own extension.
        QFile file(QString::fromStdString(name));
        saved = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
    }
    if (!saved)
        throw tavix::sys::Exception("Cannot write file \"" + name + "\"");
    width = picture.width();
    height = picture.height();
    return true;
}

void TKVExportToHTML::WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col,
                                const std::string& text, TAlignment alignment, const TFont* font, TColor color)
{
    TKVExportToCellFile::WriteCell(field, cellType, row, col, text, alignment, font, color);
    // Only lines outside the table are the user's markup; table cells hold data.
    bool raw = HeaderFooterWithHTML && !InTable;
    std::string content;
    if (raw) {
        content = text;
    } else {
        std::string escaped;
        if (text.empty())
            escaped = "&nbsp;";
        else
            EscapeEntities(text, escaped);
        content = FontMarkup(escaped, font);
    }
    std::string attributes;
    if (color != -1 && Options.Contains(TKVOption::soColorsFonts)) {
        std::string background = ColorAttribute(color, true);
        if (!background.empty())
            attributes = background + " ";
    }
    if (InTable && Statistic.DetailLevel == 0 && col >= 0 && col < int(ColumnWidths.size()) &&
        ColumnWidths[std::size_t(col)] > 0)
        attributes += "width=\"" + std::to_string(16 * ColumnWidths[std::size_t(col)]) + "\" ";
    if (!PendingColSpan.empty()) {
        attributes += PendingColSpan + " ";
        PendingColSpan.clear();
    }
    if (OnGetExtHTMLCellParamsEvent && col >= 0 && col < Columns.Count())
        OnGetExtHTMLCellParamsEvent(*this, Columns[col], attributes);
    std::string align = AlignmentText(alignment);
    if (InTable) {
        std::string cell = attributes + align;
        if (!cell.empty())
            cell.insert(0, 1, ' ');
        if (field && field->IsBlob() && field->DataType() == TFieldType::ftGraphic && !field->IsNull()) {
            std::string name;
            int width = 0;
            int height = 0;
            if (SavePicture(field, name, width, height)) {
                std::string src;
                EscapeEntities(name, src);
                WriteString("  <td" + cell + "><img src=\"" + src + "\" width=\"" + std::to_string(width) +
                            "\" height=\"" + std::to_string(height) + "\"></td>" + kCrLf);
                return;
            }
        }
        WriteString("  <td" + cell + ">" + content + "</td>" + kCrLf);
        return;
    }
    if (raw)
        WriteString(content + kCrLf);
    else
        WriteString("<p " + attributes + align + ">" + content + "</p>" + kCrLf);
}

} // namespace tavix::exporter
