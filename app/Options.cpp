// Fonts and colours between the settings file's encoding and the screen.
#include "app/Options.h"

#include <QApplication>
#include <QPalette>

namespace tavix::app {

namespace {

// System colour indices of the settings file's colour values, as far as the
// Qt palette has a counterpart; the rest fall back to the window text colour.
QPalette::ColorRole SystemColourRole(int index)
{
    switch (index) {
    case 5: return QPalette::Base;              // window background
    case 8: return QPalette::WindowText;        // window text
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button;           // button face
    case 16: return QPalette::Dark;             // button shadow
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;            // button highlight
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    default: return QPalette::WindowText;
    }
}

} // namespace

QColor ToQColor(TColor color)
{
    const auto value = static_cast<std::uint32_t>(color);
    if (value & 0x80000000u)
        return QApplication::palette().color(SystemColourRole(static_cast<int>(value & 0xFF)));
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QFont ToQFont(const TFontSpec& spec)
{
    QFont font(spec.Name);
    font.setPointSize(spec.Size > 0 ? spec.Size : 8);
    font.setBold(spec.Style & fsBold);
    font.setItalic(spec.Style & fsItalic);
    font.setUnderline(spec.Style & fsUnderline);
    font.setStrikeOut(spec.Style & fsStrikeOut);
    return font;
}

TFontSpec FromQFont(const QFont& font, const TFontSpec& keep)
{
    TFontSpec spec = keep;
    spec.Name = font.family();
    if (font.pointSize() > 0)
        spec.Size = font.pointSize();
    spec.Style = (font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) | (font.underline() ? fsUnderline : 0)
        | (font.strikeOut() ? fsStrikeOut : 0);
    return spec;
}

} // namespace tavix::app
