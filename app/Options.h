// TTavixOptions: the program's one options object (fonts, print options,
// recent datasources, filter history, tip switch), owned by the main window,
// read from the settings file at start and written back whole at exit.
#pragma once

#include "app/Reopen.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace tavix::app {

// Colour values as the settings file keeps them: 0x00BBGGRR for plain colours,
// 0x80000000 + a system colour index for the system's colours.
using TColor = std::int32_t;
inline constexpr TColor clWindowText = static_cast<TColor>(0x80000008u);

// Style bits of "FontStyle".
enum TFontStyleBit { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A font as the settings file describes it: the five keys of a font section.
struct TFontSpec {
    QString Name = "MS Sans Serif";
    int CharSet = 1;  // the default character set
    TColor Color = clWindowText;
    int Size = 8;     // points
    int Style = 0;    // TFontStyleBit bits

    bool operator==(const TFontSpec&) const = default;
};

// Font and colour on screen; character set and system colours have no
// counterpart in QFont, so converting back keeps them from the given spec.
QFont ToQFont(const TFontSpec& spec);
TFontSpec FromQFont(const QFont& font, const TFontSpec& keep);
QColor ToQColor(TColor color);

struct TTavixOptions {
    TFontSpec SQLEditorFont;
    TFontSpec GridFont;
    TFontSpec GridTitleFont;
    bool LiveQuery = true;
    bool ThreadQuery = false;
    bool AutoFit = false;
    bool WordWrapHeader = true;
    bool WordWrap = true;
    bool BlankIfZero = true;
    std::int32_t PrintRecNo = 0;
    QString Header = "%A%L%DT%FB";
    // U+2116 is the numero sign, the footer's byte 0xB9 of the Cyrillic code page.
    QString Footer = QString::fromUtf8("%A%R page \u2116%PN/bar \u2116%BN");
    std::vector<TDBPickItem> RecentList;  // most recent first
    QStringList FilterHistory;            // most recent first
    bool ShowTipStartUp = true;
};

} // namespace tavix::app
