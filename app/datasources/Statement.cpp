// Finding the main window from one of its MDI children or frames. The main
// window is known here by its class name only: the shell includes the
// datasource windows, so they must not include the shell back.
#include "app/datasources/Statement.h"

#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>

namespace tavix::app {

namespace {

QMainWindow* AsMainWindow(QWidget* w)
{
    return w && w->inherits("tavix::app::TfrmMain") ? qobject_cast<QMainWindow*>(w) : nullptr;
}

} // namespace

void ShowStatement(QWidget* from, const QString& text)
{
    QMainWindow* main = nullptr;
    for (QWidget* w = from; w && !main; w = w->parentWidget())
        main = AsMainWindow(w);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!main)
            main = AsMainWindow(w);
    if (main && main->statusBar())
        main->statusBar()->showMessage(text);
}

} // namespace tavix::app
