// Font descriptions to and from QFont.
#include "platform/ui/FontSpec.h"

namespace tavix::ui {

// Converts font descriptions to and from QFont and to and from comma-separated text. ToQFont uses
// 8 points for a size that is not positive, as QFont takes only positive ones. ReadFontText
// changes the given font in place, so the caller fills it with the wanted defaults first.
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
    // QFont reports -1 for a font sized in pixels; the kept size then stands.
    if (font.pointSize() > 0)
        spec.Size = font.pointSize();
    // Bold with underline gives 1 + 4 = 5.
    spec.Style = (font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) | (font.underline() ? fsUnderline : 0)
        | (font.strikeOut() ? fsStrikeOut : 0);
    return spec;
}

QString FontText(const TFontSpec& font)
{
    const QString name = font.Name.contains(QLatin1Char(',')) ? QLatin1Char('"') + font.Name + QLatin1Char('"')
                                                                : font.Name;
    // No comma follows the style, but ReadFontText takes a field only with one, so a caller that
    // wants to read the text back must append it.
    return QStringLiteral("%1,%2,%3,%4,%5").arg(name).arg(font.CharSet).arg(font.Color).arg(font.Size).arg(font.Style);
}

QString ReadFontText(const QString& text, TFontSpec& font, bool& complete)
{
    complete = false;
    qsizetype pos = 0;
    // The next field and the position after its comma; false without a comma.
    auto next = [&](QString& field, bool quotable) {
        qsizetype start = pos;
        while (start < text.size() && text[start] == QLatin1Char(' '))
            ++start;
        qsizetype searchFrom = pos;
        if (quotable && start < text.size() && text[start] == QLatin1Char('"')) {
            // The comma search starts at the closing quote: in "A, B", with its quotes, the comma
            // inside is passed over. Without a closing quote the first comma ends the name.
            const qsizetype close = text.indexOf(QLatin1Char('"'), start + 1);
            if (close >= 0)
                searchFrom = close;
        }
        const qsizetype comma = text.indexOf(QLatin1Char(','), searchFrom);
        if (comma < 0)
            return false;
        field = text.mid(pos, comma - pos).trimmed();
        if (quotable && field.size() >= 2 && field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"')))
            field = field.mid(1, field.size() - 2);
        pos = comma + 1;
        return true;
    };
    auto number = [](const QString& field, int& target) {
        bool ok = false;
        const int value = field.toInt(&ok);
        // A failed conversion, overflow included, yields 0, which must not replace the present
        // value.
        if (ok)
            target = value;
    };
    QString field;
    if (!next(field, true))
        return {};
    if (!field.isEmpty())
        font.Name = field;
    // The order must match the one FontText writes.
    int* numbers[] = {&font.CharSet, &font.Color, &font.Size, &font.Style};
    for (int* target : numbers) {
        if (!next(field, false))
            return {};
        number(field, *target);
    }
    complete = true;
    // The rest may be empty after a full read, so `complete`, not the returned text, tells
    // success.
    return text.mid(pos);
}

} // namespace tavix::ui
