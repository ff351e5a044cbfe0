// Each picture is a small pictogram on a tile: simple shapes and a short
// legend, distinct enough to tell the kinds apart in a drawing.
#include "controls/querybuilder/SchemaPictures.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace tavix::controls {

namespace {

// Looks up a picture by name, draws it with QPainter on first use and keeps it. SchemaPicture is
// the entry: on a miss it calls Draw, which tries the icon table, then the tool bar names, then
// the item icon, and hands over to the matching drawing function. What comes back goes into one
// hash shared by later calls. Drawing and measuring need a running QApplication, and pixmaps
// belong to the GUI thread.
struct IconLook {
    const char* name;
    // Written as 0xRRGGBB; QColor ignores the alpha byte of a QRgb, so the tile is opaque.
    QRgb tile;
    const char* legend;
};

// In the order of TSCIconType.
const IconLook IconLooks[] = {
    {"SIT_DEFAULT", 0x808080, ""},   {"SIT_COMPUTER", 0x008080, "PC"}, {"SIT_DRIVE", 0x808000, "HD"},
    {"SIT_CALCULATOR", 0x000080, "+-"}, {"SIT_CALENDAR", 0x800000, "31"}, {"SIT_DESIGN", 0x800080, "Dz"},
    {"SIT_FAX", 0x404040, "FX"},     {"SIT_RECYCLE", 0x008000, "Rc"}, {"SIT_CONNECTION", 0x0000C0, "<>"},
    {"SIT_CROSS", 0xC00000, "X"},    {"SIT_PASSWORD", 0x806000, "**"}, {"SIT_DATABASE", 0x0060A0, "DB"},
    {"SIT_PAPER", 0xA0A0A0, "Pp"},   {"SIT_LINK", 0x2060C0, "Ln"},    {"SIT_RELATION", 0x604080, "1:n"},
    {"SIT_SETTINGS", 0x606060, "St"}, {"SIT_FOLDERBOX", 0xC0A000, "Fd"}, {"SIT_FONT", 0x000000, "Aa"},
    {"SIT_FORM", 0x3060A0, "Fm"},    {"SIT_GRAPH", 0x20A020, "Gr"},   {"SIT_MAIL", 0xC06000, "@"},
    {"SIT_NETWORK", 0x206080, "Nw"}, {"SIT_NOTE", 0xC0C000, "Nt"},    {"SIT_WEBDATA", 0x0080C0, "www"},
    {"SIT_PRINTER", 0x505050, "Pr"}, {"SIT_SERVER", 0x303080, "Sv"},  {"SIT_SIGNAL", 0xC02020, "!"},
    {"SIT_STOPLIGHT", 0x202020, "..."}, {"SIT_TIME", 0x206020, "12"}, {"SIT_UPDATE", 0x2080C0, "Up"},
    {"SIT_USER", 0x805020, "U"},
};

void DrawLegend(QPainter& painter, const QRect& rect, const char* legend, int pixelSize)
{
    // Sized in pixels, so the legend keeps its proportion to the fixed-size pixmap whatever the
    // screen's resolution.
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(rect, Qt::AlignCenter, QString::fromLatin1(legend));
}

QPixmap DrawIcon(const IconLook& look)
{
    QPixmap pixmap(32, 32);
    // A new pixmap holds undefined pixels; without this the corners around the tile would show
    // them.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(Qt::black));
    painter.setBrush(QColor(look.tile));
    // The one-pixel pen adds to the size: 27 wide from 2 covers pixels 2 to 29, matching the
    // 28-pixel legend rectangle.
    painter.drawRoundedRect(QRect(2, 2, 27, 27), 4, 4);
    painter.setPen(QColor(Qt::white));
    if (*look.legend)
        DrawLegend(painter, QRect(2, 2, 28, 28), look.legend, 11);
    else
        painter.drawRect(QRect(9, 9, 13, 13));
    return pixmap;
}

// The tool bar's five item kinds, each a miniature of the item control.
QPixmap DrawToolBitmap(int kind)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(Qt::black));
    painter.setBrush(QColor(Qt::white));
    painter.drawRect(1, 1, 13, 13);
    switch (kind) {
    case 0:
        for (int y = 4; y < 13; y += 3)
            painter.drawLine(3, y, 12, y);
        break;
    case 1:
        // y takes 3, 7 and 11; a box spans three pixels with its pen, so the line at y + 1 is
        // level with its middle.
        for (int y = 3; y < 12; y += 4) {
            painter.drawRect(3, y, 2, 2);
            painter.drawLine(7, y + 1, 12, y + 1);
        }
        break;
    case 2:
        painter.drawLine(4, 3, 4, 11);
        painter.drawLine(4, 7, 8, 7);
        painter.drawLine(4, 11, 8, 11);
        painter.drawLine(3, 3, 10, 3);
        break;
    case 3:
        DrawLegend(painter, QRect(1, 1, 14, 14), "T", 11);
        break;
    default:
        painter.setBrush(QColor(0x808080));
        painter.drawEllipse(QRect(4, 4, 7, 7));
        break;
    }
    return pixmap;
}

QPixmap DrawItemIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(Qt::black));
    painter.setBrush(QColor(0xFFFFE0));
    painter.drawRect(1, 2, 13, 11);
    painter.fillRect(2, 3, 12, 3, QColor(0x000080));
    return pixmap;
}

QPixmap Draw(const QString& name)
{
    for (const IconLook& look : IconLooks)
        if (name == QLatin1String(look.name))
            return DrawIcon(look);
    static const char* const toolNames[] = {"STB_LISTBOX", "STB_CHECKLISTBOX", "STB_TREEVIEW", "STB_TEXT",
                                            "STB_ICON"};
    // The position in toolNames is the kind DrawToolBitmap switches on, so the two orders must
    // change together.
    for (int i = 0; i < 5; ++i)
        if (name == QLatin1String(toolNames[i]))
            return DrawToolBitmap(i);
    if (name == QLatin1String("SD_ITEM"))
        return DrawItemIcon();
    return QPixmap();
}

} // namespace

QPixmap SchemaPicture(const QString& name)
{
    static QHash<QString, QPixmap> drawn;
    auto found = drawn.find(name);
    // An unknown name is stored too, as a null pixmap, so the tables are searched for it once.
    if (found == drawn.end())
        found = drawn.insert(name, Draw(name));
    return found.value();
}

QSize CheckBoxCell()
{
    // A style set after the first call does not change the cell, so the row heights and the check
    // strip derived from it keep the old measure.
    static const QSize cell = [] {
        QStyle* style = QApplication::style();
        return QSize(style->pixelMetric(QStyle::PM_IndicatorWidth), style->pixelMetric(QStyle::PM_IndicatorHeight));
    }();
    return cell;
}

} // namespace tavix::controls
