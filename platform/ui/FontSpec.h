// The font text codec: a font as settings and specification files describe
// it in text (name, character set, colour, size in points, style bits), and
// its way to and from the screen's QFont.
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

} // namespace tavix::ui
