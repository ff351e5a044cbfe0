// The short statement that ends a clean export or import: the main window's
// status bar says what was done, since a progress window that closes by
// itself leaves the user no word of it.
#pragma once

#include <QString>

class QWidget;

namespace tavix::app {

// Shows `text` in the status bar of the main window that holds `from` (or
// of the program's one main window); does nothing without a main window.
void ShowStatement(QWidget* from, const QString& text);

} // namespace tavix::app
