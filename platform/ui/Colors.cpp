// TColor to and from the screen's colours.
#include "platform/ui/Colors.h"

#include <QApplication>
#include <QPalette>

namespace tavix::ui {

namespace {

// The palette roles of the system colour indices, as far as Qt has them.
QPalette::ColorRole SystemColourRole(int index)
{
    switch (index) {
    case 4: return QPalette::Window;            // menu background
    case 5: return QPalette::Base;              // window background
    case 7: return QPalette::WindowText;        // menu text
    case 8: return QPalette::WindowText;        // window text
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button;           // button face
    case 16: return QPalette::Dark;             // button shadow
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;            // button highlight
    case 21: return QPalette::Shadow;           // 3-D dark shadow
    case 22: return QPalette::Midlight;         // 3-D light
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    default: return QPalette::WindowText;
    }
}

} // namespace

QColor ToQColor(TColor color)
{
    const auto value = static_cast<std::uint32_t>(color);
    if (IsSystemColor(color)) {
        const QPalette palette = QApplication::palette();
        // Grey text is the palette's disabled text.
        if ((value & 0xFF) == 17)
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        return palette.color(SystemColourRole(static_cast<int>(value & 0xFF)));
    }
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

TColor FromQColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return static_cast<TColor>(rgb.red() | rgb.green() << 8 | rgb.blue() << 16);
}

} // namespace tavix::ui
