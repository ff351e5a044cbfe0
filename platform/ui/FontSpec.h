// The font text codec: a font as settings, saved grid layouts and
// specification files describe it in text (name, character set, colour, size
// in points, style bits), and its way to and from the screen's QFont.
#pragma once

#include "platform/ui/Colors.h"

#include <QFont>
#include <QString>

namespace tavix::ui {

// Style bits of "FontStyle".
enum TFontStyleBit { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TFontSpec {
    QString Name = "MS Sans Serif";
    int CharSet = 1;  // the default character set
    TColor Color = clWindowText;
    int Size = 8;     // points
    int Style = 0;    // TFontStyleBit bits

    bool operator==(const TFontSpec&) const = default;
};

// Character set and system colours have no counterpart in QFont, so
// converting back keeps them from the given spec.
QFont ToQFont(const TFontSpec& spec);
TFontSpec FromQFont(const QFont& font, const TFontSpec& keep);

// The font text: name, character set, colour (signed decimal: system colours
// are negative), size and style as decimal numbers, joined by ","; a name
// that holds a comma is written between double quotes.
QString FontText(const TFontSpec& font);
// Reads the five fields of a font text from the front of `text` into `font`
// and returns what follows the fifth comma (the owner's own fields). A field
// is taken only when a comma follows it, so reading stops at the first
// missing comma (`complete` false) with what was read before it kept. Each
// field is trimmed of blanks; an empty field, or a number field that is no
// number, leaves its part of the font as it was. A quoted name is read whole,
// commas and all.
QString ReadFontText(const QString& text, TFontSpec& font, bool& complete);

} // namespace tavix::ui
