// Font descriptions to and from QFont.
#include "platform/ui/FontSpec.h"

namespace tavix::ui {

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

} // namespace tavix::ui
