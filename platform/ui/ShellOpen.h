// Handing a document, web page or mail address to the desktop: only http,
// https and mailto addresses and existing local files are passed on, so no
// text can make the desktop run a program.
#pragma once

#include <QString>
#include <QUrl>

namespace tavix::ui {

// The address the desktop would be given, or an invalid QUrl when the text is
// refused.
QUrl ShellOpenTarget(const QString& text);

// Asks the desktop to open the text; false when refused or not opened.
bool ShellOpen(const QString& text);

} // namespace tavix::ui
