// TTavixOptions: the program's one options object (fonts, print options,
// recent datasources, filter history, tip switch), owned by the main window,
// read from the settings file at start and written back whole at exit.
#pragma once

#include "app/settings/Reopen.h"
#include "platform/ui/FontSpec.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace tavix::app {

// Fonts and colours are kept in the platform's codecs.
using ui::clWindowText;
using ui::FromQFont;
using ui::fsBold;
using ui::fsItalic;
using ui::fsStrikeOut;
using ui::fsUnderline;
using ui::TColor;
using ui::TFontSpec;
using ui::TFontStyleBit;
using ui::ToQColor;
using ui::ToQFont;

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
