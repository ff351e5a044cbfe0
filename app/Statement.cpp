// Finding the main window from one of its MDI children or frames.
#include "app/Statement.h"

#include "app/Main.h"

#include <QApplication>
#include <QStatusBar>

namespace tavix::app {

void ShowStatement(QWidget* from, const QString& text)
{
    TfrmMain* main = nullptr;
    for (QWidget* w = from; w && !main; w = w->parentWidget())
        main = qobject_cast<TfrmMain*>(w);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!main)
            main = qobject_cast<TfrmMain*>(w);
    if (main && main->StatusBar)
        main->StatusBar->showMessage(text);
}

} // namespace tavix::app
